// Fields of every kind created on a page and filled, saved, and read back
// by pypdf and pdftk with the same names and values; their appearances
// rendered by pdftoppm (a ticked check box shows its mark, a text field its
// value) and read by mutool; a value set afterwards shows in the
// regenerated appearance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/PDRect.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "integration/FormFacts.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using integration::FieldsReadBy;


// Rectangles in points, y down from the top of the 612 x 792 page.
struct Box {
    double left, top, right, bottom;
    core::TqzPDRect Rect() const { return core::TqzPDRect(left, top, right, bottom); }
};
constexpr Box kName{72, 100, 272, 124};
constexpr Box kAgree{72, 140, 92, 160};
constexpr Box kSpam{100, 140, 120, 160};
constexpr Box kSizes[] = {{72, 180, 92, 200}, {100, 180, 120, 200}, {128, 180, 148, 200}};
constexpr Box kColour{72, 220, 272, 244};
constexpr Box kFruit{72, 260, 272, 300};
constexpr Box kGo{72, 320, 152, 344};
constexpr Box kSignature{300, 100, 500, 160};

// Renders at two pixels a point, so that small text leaves enough ink.
constexpr int32_t kDpi = 144;
constexpr int32_t kPixelsPerPoint = kDpi / 72;

// Dark pixels inside `box` of a render, two points in from each edge so
// that borders drawn on the edge do not count.
int32_t InkInside(const testing::RgbImage& image, const Box& box) {
    int32_t ink = 0;
    const auto pixel = [](double points) { return static_cast<int32_t>(points) * kPixelsPerPoint; };
    for (int32_t y = pixel(box.top + 2); y < pixel(box.bottom - 2); ++y) {
        for (int32_t x = pixel(box.left + 2); x < pixel(box.right - 2); ++x) {
            const uint32_t rgb = image.At(x, y);
            if ((rgb >> 16 & 0xFF) < 128 && (rgb >> 8 & 0xFF) < 128 && (rgb & 0xFF) < 128) ++ink;
        }
    }
    return ink;
}

// The text mutool finds on page 1, appearances of fields included.
std::string MutoolText(const fs::path& file) {
    const testing::RunResult run = testing::RunProgram({"mutool", "draw", "-q", "-F", "txt", "-o", "-",
                                                         file.string(), "1"});
    if (!run.Succeeded()) throw testing::ToolError("mutool draw: " + run.Describe());
    return run.out;
}

template <class Field>
std::unique_ptr<Field> Named(const std::string& name, const Box& box) {
    auto field = std::make_unique<Field>();
    field->SetFieldName(name);
    field->SetRect(box.Rect());
    return field;
}

void AddFilledFields(document::TqzPDDocument& doc) {
    auto name = Named<forms::TqzPDFormTextField>("name", kName);
    name->SetValue(u"Alice");
    forms::AddFormField(doc, *name, 1);

    auto agree = Named<forms::TqzPDFormCheckBox>("agree", kAgree);
    agree->SetIsChecked(true);
    forms::AddFormField(doc, *agree, 1);
    auto spam = Named<forms::TqzPDFormCheckBox>("spam", kSpam);
    spam->SetIsChecked(false);
    forms::AddFormField(doc, *spam, 1);

    auto size = std::make_unique<forms::TqzPDFormRadioButton>();
    size->SetFieldName("size");
    const char16_t* sizes[] = {u"S", u"M", u"L"};
    for (size_t i = 0; i < 3; ++i) {
        auto item = std::make_unique<forms::TqzPDRadioItem>();
        item->SetRect(kSizes[i].Rect());
        item->SetValue(sizes[i]);
        size->AddRadioItem(std::move(item));
    }
    size->SetSelectedItemIndex(1);
    forms::AddFormField(doc, *size, 1);

    auto colour = Named<forms::TqzPDFormComboBox>("colour", kColour);
    for (const char16_t* option : {u"Red", u"Green", u"Blue"}) colour->AddItem(option);
    colour->SetSelectedItemIndex(1);
    forms::AddFormField(doc, *colour, 1);

    auto fruit = Named<forms::TqzPDFormListBox>("fruit", kFruit);
    for (const char16_t* option : {u"Apple", u"Pear"}) fruit->AddItem(option);
    fruit->SetValue(u"Pear");
    forms::AddFormField(doc, *fruit, 1);

    auto go = Named<forms::TqzPDFormPushButton>("go", kGo);
    go->SetNormalCaption("Go");
    forms::AddFormField(doc, *go, 1);

    // Unsigned: no certificate named.
    auto signature = Named<forms::TqzPDSignatureField>("approval", kSignature);
    forms::AddFormField(doc, *signature, 1);
}

TEST(FieldCreation, EveryKindFilledReadsBackAndShows) {
    QZ_REQUIRE_TOOLS("pdftoppm", "mutool", "qpdf");
    QZ_REQUIRE_FORM_READERS();
    const testing::TempDir dir("qz-field-creation");
    const fs::path in = dir.Write("in.pdf", testing::MinimalDocument(1).Write());
    const fs::path out = dir.File("filled.pdf");
    forms::RegisterFormsFactories();
    {
        document::TqzPDDocument doc;
        doc.LoadDocument(in);
        AddFilledFields(doc);
        doc.SaveDocument(out, document::TqzPDSaveFlags{});
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));

    const std::vector<std::string> expected = {
        "agree\tBtn\tYes", "approval\tSig\t-", "colour\tCh\tGreen", "fruit\tCh\tPear", "go\tBtn\t-",
        "name\tTx\tAlice", "size\tBtn\tM",     "spam\tBtn\tOff",
    };
    EXPECT_EQ(FieldsReadBy("pypdf", out), expected);
    EXPECT_EQ(FieldsReadBy("pdftk", out), expected);

    const testing::RgbImage page = testing::RenderPageRgb(out, 1, kDpi);
    EXPECT_GT(InkInside(page, kName), 40) << "the text field shows no value";
    EXPECT_GT(InkInside(page, kAgree), InkInside(page, kSpam) + 20) << "the ticked box shows no mark";
    EXPECT_GT(InkInside(page, kSizes[1]), InkInside(page, kSizes[0]) + 20) << "the chosen radio shows no mark";
    const std::string text = MutoolText(out);
    for (const char* shown : {"Alice", "Green", "Go"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;

    // A new value, set on the field read back, shows in its regenerated
    // appearance.
    const fs::path changed = dir.File("changed.pdf");
    {
        document::TqzPDDocument doc;
        doc.LoadDocument(out);
        forms::TqzPDFormField* name = forms::FindFormField(doc, "name");
        ASSERT_NE(name, nullptr);
        name->SetValue(u"Bob");
        doc.SaveDocument(changed, document::TqzPDSaveFlags{});
    }
    const std::string after = MutoolText(changed);
    EXPECT_NE(after.find("Bob"), std::string::npos) << after;
    EXPECT_EQ(after.find("Alice"), std::string::npos) << after;
    std::vector<std::string> expectedAfter = expected;
    std::replace(expectedAfter.begin(), expectedAfter.end(), std::string("name\tTx\tAlice"),
                 std::string("name\tTx\tBob"));
    EXPECT_EQ(FieldsReadBy("pypdf", changed), expectedAfter);
}

}  // namespace
}  // namespace qz
