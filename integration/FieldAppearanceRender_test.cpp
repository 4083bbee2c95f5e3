// Field appearances made by the appearance builders, saved and rendered by
// pdftoppm: a ticked check box shows its mark and an unticked one nothing,
// a text field shows its value, and after a change shows the new one.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "content/fonts/qzFont.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "forms/fields/FieldAppearance.h"
#include "forms/fields/PDFormField.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A 200 x 200 page with two check boxes (on, off) and a text field; no
// interactive form, so readers draw the widgets' own appearances.
std::string SourceFile() {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R] >>");
    b.Set(4, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (on) /P 3 0 R /Rect [20 150 40 170] /V /Yes /AS /Yes "
             "/F 4 >>");
    b.Set(5, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (off) /P 3 0 R /Rect [60 150 80 170] /V /Off /AS /Off "
             "/F 4 >>");
    b.Set(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) /P 3 0 R /Rect [20 60 180 90] /F 4 >>");
    return b.Write();
}

// Pixels darker than light grey inside the rectangle (render pixels, 72 dpi).
int32_t InkIn(const testing::GrayImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t ink = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            if (image.pixels[static_cast<size_t>(y * image.width + x)] < 160) ++ink;
        }
    }
    return ink;
}

// Gives the check boxes their states and the text field `first`, saves
// to `one`, then changes the value to `second` and saves to `two`.
void SaveBoth(const fs::path& in, const std::u16string& first, const fs::path& one, const std::u16string& second,
              const fs::path& two) {
    forms::RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(in, "");
    document::TqzPDPage* page = doc.GetPage(1);
    ASSERT_NE(page, nullptr);
    document::TqzPDBaseDoc& base = *doc.GetBaseDoc();
    for (uint32_t number : {4u, 5u}) {
        std::unique_ptr<forms::TqzPDFormField> box =
            forms::TqzPDFormField::MakeFormField(&doc, page, base.GetObject(number), document::TqzFormFieldVals{});
        ASSERT_NE(box, nullptr);
        box->GetFont().SetSize(16);
        std::string tag;
        box->GetDict()->SetKeyValue("AP", forms::CreatePageFieldAppDict(*page, *box, tag, nullptr));
    }
    std::unique_ptr<forms::TqzPDFormField> text =
        forms::TqzPDFormField::MakeFormField(&doc, page, base.GetObject(6), document::TqzFormFieldVals{});
    ASSERT_NE(text, nullptr);
    text->GetFont().SetName("Arial");
    text->GetFont().SetSize(16);
    text->SetValue(first);
    doc.SaveDocument(one, document::TqzPDSaveFlags{});
    text->SetValue(second);
    doc.SaveDocument(two, document::TqzPDSaveFlags{});
}

TEST(FieldAppearanceRender, MarksAndValuesShowAndFollowChanges) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftoppm");
    const testing::TempDir dir("qz-field-render");
    const fs::path in = dir.Write("in.pdf", SourceFile());
    const fs::path first = dir.File("first.pdf");
    const fs::path second = dir.File("second.pdf");
    SaveBoth(in, u"Hi", first, u"Hello wide world", second);
    for (const fs::path& out : {first, second}) EXPECT_TRUE(testing::QpdfCheckPasses(out)) << out;

    const testing::GrayImage one = testing::RenderPageGray(first, 1, 72);
    const testing::GrayImage two = testing::RenderPageGray(second, 1, 72);
    ASSERT_EQ(one.width, 200);
    ASSERT_EQ(one.height, 200);
    // Check boxes: y 150..170 from the bottom is rows 30..50.
    EXPECT_GT(InkIn(one, 20, 30, 40, 50), 10) << "the ticked box shows no mark";
    EXPECT_EQ(InkIn(one, 60, 30, 80, 50), 0) << "the unticked box shows ink";
    // Text field: rows 110..140; the longer value reaches further right.
    const int32_t shortValue = InkIn(one, 20, 110, 180, 140);
    const int32_t longValue = InkIn(two, 20, 110, 180, 140);
    EXPECT_GT(shortValue, 10);
    EXPECT_GT(longValue, shortValue * 3);
    EXPECT_EQ(InkIn(one, 70, 110, 180, 140), 0) << "the short value reaches too far";
    EXPECT_GT(InkIn(two, 100, 110, 180, 140), 10) << "the new value does not show";
}

}  // namespace
}  // namespace qz
