// Signature fields added through the component: name, place in the
// component's unit (no bounds: no width, so nothing shows), display options, refusals; the fields are
// listed back with the document's counts. Signing itself (at the save) is
// checked end to end in integration/SignTool_test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "component/PageRange.h"
#include "component/tests/ComponentTestSupport.h"
#include "core/PDRect.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/signatures/PKCS7.h"
#include "forms/tests/SigningTestSupport.h"

namespace qz::component {
namespace {

using forms::testing::PfxFiles;

constexpr double kPageHeight = 792;  // MinimalDocument's pages

// One row of the placement table: a label for SCOPED_TRACE, the unit, bounds and name handed to
// AddSignature, then the rectangle and name the field must report back.
struct Placement {
    const char* what;
    TqzMeasurementUnit unit;
    core::TqzRect bounds;
    std::string fieldName;
    // What the field holds, in points from the page top.
    double left, top, right, bottom;
    std::string expectedName;
};

TEST(ComponentSignatures, FieldsTakeTheirNameAndPlaceInTheComponentsUnit) {
    // Millimetres go through 72/25.4 points each, so 10 mm is 28.3465 pt and 20 mm is 56.6929 pt,
    // which the 1e-3 tolerance below absorbs. In the last row a zero rectangle in pixels lands
    // with both its top and its bottom at kPageHeight, and an empty name becomes "Signature".
    const std::vector<Placement> cases = {
        {"points", TqzMeasurementUnit::muPoints, {10, 10, 110, 60}, "Approval", 10, 10, 110, 60, "Approval"},
        {"millimetres", TqzMeasurementUnit::muMM, {10, 20, 30, 40}, "Mm", 28.3464, 56.6928, 85.0392, 113.3856, "Mm"},
        {"no bounds, no name", TqzMeasurementUnit::muPixels, {0, 0, 0, 0}, "", 0, kPageHeight, 0, kPageHeight,
         "Signature"},
    };
    const testing::TempDir dir("qz-component-signatures");
    // Two marked pages, so page 2 passed to AddSignature is the last page that exists.
    const fs::path in = WriteMarkedPdf(dir, "in.pdf", 2, "P");
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh component per row, so each row starts with no fields and the count can be
        // checked as exactly 1.
        TqzPDFDocument doc;
        doc.LoadFromFile(in, "");
        // Set before AddSignature, since the bounds are read in the unit current when the field is
        // added.
        doc.SetMeasurementUnit(c.unit);
        doc.AddSignature(PfxFiles::Get().Good(), PfxFiles::kPassword, 0, "Approved", "Office", "me@example.com", 2, c.fieldName, c.bounds,
                         TqzDisplayTextOptions{TqzDisplayTextOption::dtoReason}, platform::clWhite, nullptr);
        EXPECT_EQ(doc.GetSignatureFieldCount(), 1);
        EXPECT_FALSE(doc.GetIsSigned());
        auto fields = doc.GetSignatureFields();
        ASSERT_EQ(fields.size(), 1U);
        EXPECT_EQ(fields[0]->GetPageNum(), 2);
        EXPECT_EQ(fields[0]->GetFieldName(), c.expectedName);
        // GetRect hands back a raw pointer, so it is asserted non-null before it is read.
        core::TqzPDRect* rect = fields[0]->GetField().GetRect();
        ASSERT_NE(rect, nullptr);
        EXPECT_NEAR(rect->GetLeft(), c.left, 1e-3);
        EXPECT_NEAR(rect->GetTop(), c.top, 1e-3);
        EXPECT_NEAR(rect->GetRight(), c.right, 1e-3);
        EXPECT_NEAR(rect->GetBottom(), c.bottom, 1e-3);
        // Not signed yet: the values are those asked for, the verdict False.
        EXPECT_FALSE(fields[0]->GetIsValid());
    }
}

// Three of the four fields get no name: each takes the first free default, Signature, then
// Signature_1, then Signature_2, while a given name such as Mine is kept as it is.
TEST(ComponentSignatures, TheDefaultNameIsOneNoFieldHasYet) {
    const testing::TempDir dir("qz-component-signatures");
    TqzPDFDocument doc;
    doc.LoadFromFile(WriteMarkedPdf(dir, "in.pdf", 1, "P"), "");
    const std::string pfx = PfxFiles::Get().Good();
    // The short overload, with no bounds or display options.
    for (const char* name : {"", "", "Mine", ""}) doc.AddSignature(pfx, PfxFiles::kPassword, "r", "l", "c", 1, name);
    std::vector<std::string> names;
    for (auto& field : doc.GetSignatureFields()) names.push_back(field->GetFieldName());
    // Sorted so the check does not depend on the order the fields are listed in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Signature", "Signature_1", "Signature_2"}));
}

TEST(ComponentSignatures, APageOutsideTheDocumentOrAFileThatDoesNotOpenIsRefusedBeforeAnythingChanges) {
    const testing::TempDir dir("qz-component-signatures");
    TqzPDFDocument doc;
    doc.LoadFromFile(WriteMarkedPdf(dir, "in.pdf", 1, "P"), "");
    // Pages count from 1, so on a one-page file 0, 2 and -1 are all outside.
    for (int32_t page : {0, 2, -1}) {
        EXPECT_THROW(doc.AddSignature(PfxFiles::Get().Good(), PfxFiles::kPassword, "r", "l", "c", page, "S"),
                     EInvalidPageError)
            << page;
    }
    // A field that shows the signer's name opens the file for it.
    doc.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    // A wrong password and a file that does not exist are both reported as ExInvalidPassword.
    for (const auto& [pfx, password] : {std::pair{PfxFiles::Get().Good(), std::string("wrong")},
                                        std::pair{std::string("missing.pfx"), std::string(PfxFiles::kPassword)}}) {
        EXPECT_THROW(doc.AddSignature(pfx, password, 0, "r", "l", "c", 1, "S", core::TqzRect{10, 10, 110, 60},
                                      TqzDisplayTextOptions{TqzDisplayTextOption::dtoName}, platform::clWhite, nullptr),
                     forms::ExInvalidPassword)
            << pfx;
    }
    // No refused call added a field, so each refusal comes before a field is made.
    EXPECT_EQ(doc.GetSignatureFieldCount(), 0);
    EXPECT_TRUE(doc.GetSignatureFields().empty());

    // Without a document nothing happens and nothing is counted.
    TqzPDFDocument empty;
    // With no document loaded the call returns without throwing and adds nothing.
    EXPECT_NO_THROW(empty.AddSignature("a.pfx", "pw", "r", "l", "c", 1, "S"));
    EXPECT_EQ(empty.GetSignatureCount(), 0);
    EXPECT_FALSE(empty.GetIsSigned());
    EXPECT_TRUE(empty.GetSignatureFields().empty());
}

// Each component option maps to the model option of the same name, and an empty set maps to an
// empty set.
TEST(ComponentSignatures, DisplayOptionsMapMemberForMemberAndNeverShowTheLogo) {
    using forms::TqzSigDisplayOption;
    const std::vector<std::pair<TqzDisplayTextOption, TqzSigDisplayOption>> pairs = {
        {TqzDisplayTextOption::dtoReason, TqzSigDisplayOption::sdoReason},
        {TqzDisplayTextOption::dtoName, TqzSigDisplayOption::sdoName},
        {TqzDisplayTextOption::dtoDate, TqzSigDisplayOption::sdoDate},
        {TqzDisplayTextOption::dtoLabels, TqzSigDisplayOption::sdoLabels},
        {TqzDisplayTextOption::dtoLocation, TqzSigDisplayOption::sdoLocation},
    };
    TqzDisplayTextOptions all;
    for (const auto& [option, model] : pairs) {
        forms::TqzSigDisplayOptions expected;
        expected.Include(model);
        EXPECT_EQ(ModelDisplayOptions(TqzDisplayTextOptions{option}), expected);
        all.Include(option);
    }
    // The five together equal All() less the logo, so All() holds no member but these five and
    // sdoLogo.
    forms::TqzSigDisplayOptions withoutLogo = forms::TqzSigDisplayOptions::All();
    withoutLogo.Exclude(TqzSigDisplayOption::sdoLogo);
    EXPECT_EQ(ModelDisplayOptions(all), withoutLogo);
    EXPECT_TRUE(ModelDisplayOptions({}).Empty());
}

// The fields are listed each once, in page order (a field with widgets on
// both pages on the first), then those that no page shows, on page 0.
TEST(ComponentSignatures, FieldsNoPageShowsAreListedAfterThePagesOnPageZero) {
    // Two pages built by hand: objects 4 and 6 are rewritten as the pages, each now with /Annots,
    // and the fields are objects 20 to 24.
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(2, "P");
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ";
    b.Set(4, page + "5 0 R /Annots [21 0 R] >>");
    b.Set(6, page + "7 0 R /Annots [22 0 R 23 0 R] >>");
    // Widgets 21 and 22 share this parent, one on each page.
    b.Set(20, "<< /FT /Sig /T (Both) /Kids [21 0 R 22 0 R] >>");
    for (const int32_t widget : {21, 22}) {
        b.Set(widget, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 0 0] >>");
    }
    // Field and widget in one object, shown on page 2 only.
    b.Set(23, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Second) /Rect [0 0 0 0] >>");
    // No page shows it, and it is the only field with a /V value, which is why the signature count
    // is 1 against 3 fields.
    b.Set(24, "<< /FT /Sig /T (Hidden) /V << /Type /Sig /Contents <3082> >> >>");
    // The Fields array holds them in the opposite order from the expected listing, so the listing
    // order comes from the pages.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [24 0 R 23 0 R 20 0 R] >> >>");
    const testing::TempDir dir("qz-component-hidden-signatures");
    TqzPDFDocument doc;
    doc.LoadFromFile(dir.Write("hidden.pdf", b.Write()), "");
    std::vector<std::pair<std::string, int32_t>> listed;
    for (const auto& field : doc.GetSignatureFields()) listed.emplace_back(field->GetFieldName(), field->GetPageNum());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int32_t>>{{"Both", 1}, {"Second", 2}, {"Hidden", 0}}));
    EXPECT_EQ(doc.GetSignatureFieldCount(), 3);
    EXPECT_EQ(doc.GetSignatureCount(), 1);
}

}  // namespace
}  // namespace qz::component
