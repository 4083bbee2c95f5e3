// The document's fonts: the lists by page and for the document, the walk
// that a handler stops, the platform font a document font asks for, and the
// embedding of installed TrueType programs.

#include "content/fonts/DocumentFonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

// Pages 1 and 2 share font 5 (/F1) through one resource dictionary; page 2
// adds /F2 (font 6); page 3 has no fonts. Fonts 5 and 6 are TrueType
// without programs; `fontName` is font 5's /BaseFont.
std::unique_ptr<document::TqzPDDocument> Load(const std::string& fontName = "Arial,BoldItalic",
                                              const std::string& descriptor = "/FontDescriptor 7 0 R") {
    RegisterContentFactories();
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
    b.Set(5, "<< /Type /Font /Subtype /TrueType /BaseFont /" + fontName + " /Encoding /WinAnsiEncoding " +
                 descriptor + " >>");
    b.Set(6, "<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew /FontDescriptor 8 0 R >>");
    b.Set(7, "<< /Type /FontDescriptor /FontName /" + fontName +
                 " /Flags 262176 /FontBBox [0 -200 1000 900] /ItalicAngle -12 /Ascent 900 /Descent -200 "
                 "/CapHeight 700 /StemV 80 >>");
    b.Set(8, "<< /Type /FontDescriptor /FontName /CourierNew /Flags 32 /FontBBox [0 -200 600 800] /ItalicAngle 0 "
             "/Ascent 800 /Descent -200 /CapHeight 600 /StemV 80 >>");
    b.Set(9, "<< /Font << /F1 5 0 R >> >>");
    b.Set(10, "<< /Type /Page /Parent 2 0 R /Resources 9 0 R >>");
    b.Set(11, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>");
    b.Set(12, "<< /Type /Page /Parent 2 0 R >>");
    auto doc = std::make_unique<document::TqzPDDocument>();
    doc->LoadDocument(std::make_shared<platform::MemoryStream>(b.Write()));
    return doc;
}

TEST(DocumentFonts, ListsByPageAndForTheDocumentOnce) {
    auto doc = Load();
    ASSERT_NE(GetFontList(*doc, 2), nullptr);
    EXPECT_EQ(GetFontList(*doc, 2)->size(), 2u);
    EXPECT_EQ(GetFontList(*doc, 3), nullptr);
    EXPECT_EQ(GetFontList(*doc, 0), nullptr);
    EXPECT_EQ(GetFontList(*doc, 4), nullptr);
    // Font 5 is on pages 1 and 2 and is listed once; a second call gives
    // the same list, not a longer one.
    for (int call = 0; call < 2; ++call) {
        const std::vector<TqzPDFont*> fonts = GetFontList(*doc);
        ASSERT_EQ(fonts.size(), 2u);
        EXPECT_EQ(fonts[0]->GetFontName(), "Arial,BoldItalic");
        EXPECT_EQ(fonts[1]->GetFontName(), "CourierNew");
    }
}

// Fonts a page draws only through its forms (nested, and one that draws
// itself), a tiling pattern, a Type 3 font's glyphs and an annotation's
// current appearance are the document's too; the appearance of another
// state is not, and a form nested past the limit is not read.
TEST(DocumentFonts, ListsTheFontsOfFormsPatternsGlyphsAndAppearances) {
    RegisterContentFactories();
    const auto font = [](const std::string& name) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " >>";
    };
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources ";
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R 21 0 R] /Resources << /Font << /T3 10 0 R >>"
             " /XObject << /Fm 11 0 R /Deep 30 0 R >> /Pattern << /P 13 0 R >> >> >>");
    b.Set(10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0]"
              " /CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0]"
              " /Resources << /Font << /G 200 0 R >> >> >>");
    b.SetStream(11, form + "<< /Font << /A 201 0 R >> /XObject << /In 12 0 R /Me 11 0 R >> >> >>", "");
    b.SetStream(12, form + "<< /Font << /B 202 0 R >> /XObject << /Out 11 0 R >> >> >>", "");
    b.SetStream(13, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5"
                    " /Resources << /Font << /C 203 0 R >> >> >>", "");
    b.Set(20, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /AS /Off /AP << /N << /On 22 0 R /Off 23 0 R >> >> >>");
    b.Set(21, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 23 0 R >> >>");
    b.SetStream(22, form + "<< /Font << /F 204 0 R >> >> >>", "");
    b.SetStream(23, form + "<< /Font << /E 205 0 R >> >> >>", "");
    // A chain of forms, each with a font of its own, deeper than any file.
    constexpr int32_t kChain = 40;
    for (int32_t i = 0; i < kChain; ++i) {
        const std::string next = i + 1 < kChain ? " /XObject << /X " + std::to_string(31 + i) + " 0 R >>" : "";
        b.SetStream(30 + i, form + "<< /Font << /D " + std::to_string(100 + i) + " 0 R >>" + next + " >> >>", "");
        b.Set(100 + i, font("Deep" + std::to_string(i)));
    }
    const char* const names[] = {"Glyphs", "InForm", "Nested", "InPattern", "OtherState", "Shown"};
    for (int32_t i = 0; i < 6; ++i) b.Set(200 + i, font(names[i]));
    document::TqzPDDocument doc;
    doc.LoadDocument(std::make_shared<platform::MemoryStream>(b.Write()));

    std::vector<std::string> listed;
    for (TqzPDFont* f : GetFontList(doc)) listed.push_back(f->GetOrginalName());
    std::vector<std::string> expected = {"", "Glyphs", "InForm", "Nested"};
    for (int32_t i = 0; i < 32; ++i) expected.push_back("Deep" + std::to_string(i));
    expected.insert(expected.end(), {"InPattern", "Shown"});
    EXPECT_EQ(listed, expected);
    // The page's own list is its resources' alone.
    ASSERT_NE(GetFontList(doc, 1), nullptr);
    EXPECT_EQ(GetFontList(doc, 1)->size(), 1u);
}

TEST(DocumentFonts, EnumFontsWalksTheRangeUntilTheHandlerStops) {
    auto doc = Load();
    std::vector<std::string> seen;
    const TqzPDEnumFontEvent all = [&](TqzPDFont&, const std::string& name, bool&) { seen.push_back(name); };
    EnumFonts(*doc, 1, INT_MAX, all);
    EXPECT_EQ(seen, (std::vector<std::string>{"Arial,BoldItalic", "Arial,BoldItalic", "CourierNew"}));
    seen.clear();
    EnumFonts(*doc, 2, 1, all);
    EXPECT_TRUE(seen.empty());
    EnumFonts(*doc, 2, 3, [&](TqzPDFont&, const std::string& name, bool& goOn) {
        seen.push_back(name);
        goOn = false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Arial,BoldItalic"}));
    EXPECT_NO_THROW(EnumFonts(*doc, 1, 3, nullptr));
}

TEST(DocumentFonts, PlatformFontTakesTheNameWithoutStyleWords) {
    struct Case {
        const char* BaseFont;
        const char* Descriptor;
        const char* Name;
        platform::TFontStyles Style;
    };
    // Flags 262144 says bold, 64 italic.
    const Case cases[] = {
        {"Arial,BoldItalic", "/FontDescriptor 7 0 R", "Arial", platform::fsBold | platform::fsItalic},
        {"Times-Italic", "", "TimesNewRoman", 0},
        {"Trebuchet#20MS", "", "TrebuchetMS", 0},
    };
    for (const Case& c : cases) {
        auto doc = Load(c.BaseFont, c.Descriptor);
        const platform::PlatformFont font = PlatformFontFor(*GetFontList(*doc)[0]);
        EXPECT_EQ(font.Name, c.Name) << c.BaseFont;
        if (std::string(c.Descriptor).empty()) continue;
        EXPECT_EQ(font.Style, c.Style) << c.BaseFont;
    }
}

core::TqzPDDictionary& Descriptor(document::TqzPDDocument& doc, uint32_t number) {
    return static_cast<core::TqzPDDictionary&>(*doc.GetBaseDoc()->GetObject(number));
}

TEST(DocumentFonts, EmbedsTheInstalledProgramOfTheChosenFontsOnly) {
    // Arial stands for Liberation Sans, a metric-compatible face.
    auto doc = Load("Arial");
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc, "", 0, TqzPDFFontEmbeddingType::etNone), 0);
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc, "Arial", platform::fsItalic, TqzPDFFontEmbeddingType::etFull), 0);
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc, "Arial", platform::fsBold, TqzPDFFontEmbeddingType::etSubset), 0);
    EXPECT_EQ(Descriptor(*doc, 7).LookUp("FontFile2"), nullptr);
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc, "Arial", platform::fsBold, TqzPDFFontEmbeddingType::etFull), 1);
    core::TqzPDBaseObject* program = Descriptor(*doc, 7).LookUp("FontFile2");
    ASSERT_TRUE(program != nullptr && program->IsStream());
    auto& stream = static_cast<core::TqzPDStream&>(*program);
    stream.Reset();
    std::string head(4, '\0');
    ASSERT_EQ(stream.Read(head, 4), 4);
    EXPECT_EQ(head, std::string("\0\1\0\0", 4));
    // Embedded now: a second run leaves it.
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc), 1);  // only Courier New is left
    EXPECT_NE(Descriptor(*doc, 8).LookUp("FontFile2"), nullptr);
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc), 0);
}

TEST(DocumentFonts, LeavesFontsNoInstalledFaceTrulyStandsFor) {
    // fontconfig answers any name with some face; its last resort is not
    // the font the page asks for.
    auto doc = Load("NoSuchFontAnywhere");
    EmbedUsedTrueTypeFonts(*doc, "NoSuchFontAnywhere", 0, TqzPDFFontEmbeddingType::etFull);
    EXPECT_EQ(Descriptor(*doc, 7).LookUp("FontFile2"), nullptr);
    // Without a descriptor there is nowhere to put a program.
    doc = Load("Arial", "");
    EXPECT_EQ(EmbedUsedTrueTypeFonts(*doc, "Arial", 0, TqzPDFFontEmbeddingType::etFull), 0);
}

TEST(DocumentFonts, OnlySingleTrueTypeOutlineProgramsAreTaken) {
    const std::string pad(12, '\0');
    EXPECT_TRUE(IsTrueTypeOutlineProgram(std::string("\0\1\0\0", 4) + pad));
    EXPECT_TRUE(IsTrueTypeOutlineProgram("true" + pad));
    EXPECT_FALSE(IsTrueTypeOutlineProgram("OTTO" + pad));
    EXPECT_FALSE(IsTrueTypeOutlineProgram("ttcf" + pad));
    EXPECT_FALSE(IsTrueTypeOutlineProgram("%!PS-AdobeFont-1.0"));
    EXPECT_FALSE(IsTrueTypeOutlineProgram(std::string("\0\1\0\0", 4)));
}

TEST(DocumentFonts, StitchedPageIsReadAgainByTheContentLayer) {
    // The contents element made before stitching would still see the page's
    // old single stream.
    RegisterContentFactories();
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.SetStream(4, "<< >>", "1 w");
    b.Set(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
    b.SetStream(6, "<< >>", "2 w");
    document::TqzPDDocument doc;
    doc.LoadDocument(std::make_shared<platform::MemoryStream>(b.Write()));
    ASSERT_NE(GetContents(*doc.GetPage(1)), nullptr);
    EXPECT_EQ(GetContents(*doc.GetPage(1))->GetStreamCount(), 1);
    doc.StitchPagesSideBySide(1, 2);
    ASSERT_NE(GetContents(*doc.GetPage(1)), nullptr);
    EXPECT_EQ(GetContents(*doc.GetPage(1))->GetStreamCount(), 4);
}

}  // namespace
}  // namespace qz::content
