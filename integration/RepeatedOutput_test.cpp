// The same input gives the same output every time: a page drawn again, its
// text exported again and a merge made again. The page is made of what
// lives only for one drawing: field appearances remade in several fonts
// (one of them named by no resource, so each widget makes its own), check
// boxes on and off, and soft masks whose text has fonts of their own. A
// cache that knew such a font by its address would show the next one made
// there through the glyphs of the last.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/FileMerge.h"
#include "component/PDFDocument.h"
#include "content/ContentSetup.h"
#include "content/device/PDRendering.h"
#include "content/render/PDImageDevice.h"
#include "core/WideStrings.h"
#include "document/PDDocument.h"
#include "filters/Registration.h"
#include "forms/FormsSetup.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Each drawing and export is repeated this often: enough for a freed
// font's address to be taken again, cheap at the resolution used.
constexpr int32_t kRepeats = 4;
constexpr double kDpi = 36;

// A 300 x 200 page: text in two fonts, two soft masks drawn from text in
// fonts of their own, and five widgets of a form that asks for remade
// appearances.
std::string FormPage() {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
             "/Resources << /Font << /F1 30 0 R /F2 31 0 R >> /ExtGState << /M1 40 0 R /M2 41 0 R >> >> "
             "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>");
    b.SetStream(4, "<< >>",
                "BT /F1 12 Tf 10 180 Td (Plain words) Tj ET BT /F2 12 Tf 150 180 Td (Serif words) Tj ET\n"
                "q /M1 gs 0 0 1 rg 10 10 130 60 re f Q q /M2 gs 1 0 0 rg 150 10 130 60 re f Q");
    const auto widget = [](const std::string& entries) {
        return "<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 " + entries + " >>";
    };
    b.Set(5, widget("/FT /Tx /T (regular) /V (Regular text) /DA (/Helv 11 Tf 0 g) /Rect [10 140 140 160]"));
    b.Set(6, widget("/FT /Tx /T (bold) /V (Bold text) /DA (/HeBo 11 Tf 0 0 1 rg) /Rect [150 140 290 160]"));
    b.Set(7, widget("/FT /Tx /T (unnamed) /V (No such font) /DA (/TiRo 11 Tf 0 g) /Rect [10 110 140 130]"));
    b.Set(8, widget("/FT /Btn /T (on) /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) /Rect [150 105 175 130]"));
    b.Set(9, widget("/FT /Btn /T (off) /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) /Rect [190 105 215 130]"));
    b.Set(20, "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
              "/DR << /Font << /Helv 21 0 R /HeBo 22 0 R /ZaDb 23 0 R >> >> >>");
    b.Set(21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Set(22, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    b.Set(23, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    b.Set(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(31, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    // Luminosity masks: white glyphs on black let the fill show through
    // the glyphs' shapes only.
    const auto mask = [&b](int32_t number, int32_t group, const std::string& font, const std::string& text) {
        b.Set(number, "<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(group) + " 0 R >> >>");
        b.SetStream(group,
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency /CS /DeviceRGB "
                    ">> /Resources << /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /" +
                        font + " >> >> >> >>",
                    "0 g 0 0 300 200 re f 1 g BT /F 40 Tf 12 22 Td (" + text + ") Tj ET");
    };
    mask(40, 42, "Helvetica-Bold", "MASK");
    mask(41, 43, "ZapfDingbats", "4444");
    return b.Write();
}

// Page 1 as bench/render draws it: PNG bytes, annotations included.
std::string Render(document::TqzPDDocument& doc) {
    platform::MemoryStream png;
    content::TqzPDImageDevice device(&png, false, false, true);
    content::DisplayPage(doc, device, 1, kDpi, kDpi, 0, false, true, false, true);
    return png.Bytes();
}

std::string ExportText(component::TqzPDFDocument& component) {
    std::string text;
    const auto lines = component.ExtractTextFromPage(1, false);
    for (int32_t i = 0; lines != nullptr && i < lines->GetCount(); ++i) {
        text += platform::Utf16ToUtf8(lines->Get(i)) + "\n";
    }
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RepeatedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        filters::RegisterFilters();
        content::RegisterContentFactories();
        forms::RegisterFormsFactories();
        form = dir.Write("form.pdf", FormPage());
    }
    testing::TempDir dir{"qz-repeated"};
    fs::path form;
};

TEST_F(RepeatedOutput, PagesDrawnAgainAreTheSamePicture) {
    // Drawn again from one loaded document, and from documents loaded anew.
    document::TqzPDDocument kept;
    kept.LoadDocument(form, "");
    const std::string first = Render(kept);
    ASSERT_FALSE(first.empty());
    for (int32_t i = 1; i < kRepeats; ++i) {
        EXPECT_EQ(Render(kept), first) << "drawing " << i + 1 << " of one document";
        document::TqzPDDocument fresh;
        fresh.LoadDocument(form, "");
        EXPECT_EQ(Render(fresh), first) << "drawing " << i + 1 << " of a document loaded anew";
    }
}

TEST_F(RepeatedOutput, TextExportedAgainIsTheSameText) {
    component::TqzPDFDocument kept;
    ASSERT_TRUE(kept.LoadFromFile(form, ""));
    const std::string first = ExportText(kept);
    EXPECT_NE(first.find("Plain words"), std::string::npos) << first;
    for (int32_t i = 1; i < kRepeats; ++i) {
        EXPECT_EQ(ExportText(kept), first);
        component::TqzPDFDocument fresh;
        ASSERT_TRUE(fresh.LoadFromFile(form, ""));
        EXPECT_EQ(ExportText(fresh), first);
    }
}

TEST_F(RepeatedOutput, MergesMadeAgainAreTheSameBytes) {
    // Two copies of the form: their fields share names, which the merge
    // must make unique the same way each time. Only the dates may differ.
    const fs::path copy = dir.Write("copy.pdf", ReadFile(form));
    const testing::Regex date(R"(\(D:[0-9+\-Z' ]*\))");
    std::vector<std::string> merged;
    for (const char* name : {"one.pdf", "two.pdf"}) {
        component::MergeFiles({form, copy}, dir.File(name));
        merged.push_back(date.ReplaceAll(ReadFile(dir.File(name)), "(D:)"));
    }
    ASSERT_FALSE(merged[0].empty());
    EXPECT_TRUE(merged[0] == merged[1]) << "the two merges differ beyond their dates";
}

}  // namespace
}  // namespace qz
