// The text devices: characters with their Unicode text and boxes, grouped
// into lines in content order, and the export device's formatting switches.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/text/SearchDevice.h"
#include "content/text/TextExport.h"
#include "core/PDRect.h"
#include "core/WideStrings.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page of 300 x 200 points showing `content` with the fonts F1 (Helvetica)
// and F2 (`font2`, a direct font dictionary, may be empty).
class TextPage {
public:
    explicit TextPage(const std::string& content, const std::string& font2 = "", const std::string& pageExtra = "",
                      const std::string& resourceExtra = "") {
        filters::RegisterFilters();
        RegisterContentFactories();
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] " + pageExtra +
                           " /Resources << /Font << /F1 " + kHelvetica + (font2.empty() ? "" : " /F2 " + font2) +
                           " >> " + resourceExtra + " >> /Contents 4 0 R >>");
        Builder.SetStream(4, "<< >>", content);
    }
    TextPage& Load() {
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
        return *this;
    }
    void Display(TqzSearchDevice& device) {
        document::TqzPDPage& page = *Document.GetPage(1);
        core::TqzPDRect* crop = page.GetCropBox() != nullptr ? page.GetCropBox() : page.GetMediaBox();
        GetContents(page)->Display(device, 72, 72, 1, page.GetRotate(), page.GetMediaBox(), crop, false);
    }
    std::vector<std::string> Lines(TqzSearchDevice& device) {
        Display(device);
        std::vector<std::string> out;
        for (const TqzTextLine& line : device.GetLines()) out.push_back(platform::Utf16ToUtf8(line.Text));
        return out;
    }
    std::vector<std::string> Lines() {
        TqzSearchDevice device;
        return Lines(device);
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;
};

using Strings = std::vector<std::string>;

TEST(TextDevice, WordsAndLinesInContentOrder) {
    struct Case {
        const char* name;
        std::string content;
        Strings lines;
    };
    const Case cases[] = {
        {"space characters", "BT /F1 12 Tf 10 100 Td (Hello World) Tj ET", {"Hello World"}},
        {"a line per baseline", "BT /F1 12 Tf 10 100 Td (one) Tj 0 -14 Td (two) Tj ET", {"one", "two"}},
        // Kerning keeps a word whole; a gap of a third of the size splits it.
        {"gaps from TJ", "BT /F1 10 Tf 10 100 Td [(Ke) 30 (rn) -333 (next)] TJ ET", {"Kern next"}},
        // Math and tight setting leave gaps up to 0.15 em inside words.
        {"narrow gaps", "BT /F1 10 Tf 10 100 Td [(AB) -140 (CD) -160 (EF)] TJ ET", {"ABCD EF"}},
        // Spacing and adjustments are gaps between glyphs like any other:
        // letters spread by character spacing are words of their own ...
        {"spaced letters", "BT /F1 10 Tf 2 Tc 10 100 Td (spaced out) Tj ET", {"s p a c e d o u t"}},
        {"slightly spaced letters", "BT /F1 10 Tf 1.4 Tc 10 100 Td (spaced out) Tj ET", {"spaced out"}},
        // ... and spacing taken back by the adjustments keeps a word whole
        // (letter-spaced runs written by distillers); a wider gap still parts.
        {"spacing taken back", "BT /F1 1 Tf 20 0 0 20 10 100 Tm 0.5009 Tc [(L)500.4(a)498.7(n)502.9(g)500(u)"
                               "500(a)500(g)500(e)166(O)500(p)500(t)] TJ ET",
         {"Language Opt"}},
        // Leaders of dots set apart by character spacing.
        {"dot leaders", "BT /F1 1 Tf 12 0 0 12 10 100 Tm 0.5052 Tc [(x)81.3(.)12(...)12(..)-939.5(5)] TJ ET",
         {"x . . . . . . 5"}},
        // The gap is measured on the page: horizontal scaling narrows it,
        // the text matrix stretches it, and the font size it is measured
        // against is the text's height.
        {"scaled gaps", "BT /F1 20 Tf 60 Tz 4 Tc 10 150 Td (narrow) Tj 100 Tz 0 -30 Td (spaced) Tj ET",
         {"narrow", "s p a c e d"}},
        {"flattened text", "BT /F1 20 Tf 2 0 0 0.5 10 100 Tm 1.2 Tc (flat) Tj 0.6 Tc ( wide) Tj ET", {"f l a t wide"}},
        // A space character parts words even where an adjustment takes its
        // width back.
        {"space taken back", "BT /F1 10 Tf 10 100 Td [(a ) 278 (b)] TJ 20 0 Td 50 Tw (c d) Tj ET", {"a b c d"}},
        // Separate strings side by side on one baseline stay one line.
        {"strings on one line", "BT /F1 10 Tf 10 100 Td (left) Tj 40 0 Td (right) Tj ET", {"left right"}},
        // Content order, not page order: the second column's line comes
        // where the content shows it.
        {"columns in content order",
         "BT /F1 10 Tf 10 150 Td (a1) Tj 0 -12 Td (a2) Tj ET BT /F1 10 Tf 160 150 Td (b1) Tj ET",
         {"a1", "a2", "b1"}},
        // Text run over by the next string is two words.
        {"overlapping strings", "BT /F1 10 Tf 10 100 Td (over) Tj 12 0 Td (lap) Tj ET", {"over lap"}},
        {"a jump back starts a line", "BT /F1 10 Tf 100 100 Td (after) Tj -90 0 Td (before) Tj ET",
         {"after", "before"}},
        // A superscript moves the baseline by less than half the size.
        {"superscript stays on the line", "BT /F1 10 Tf 10 100 Td (x) Tj 4 Ts (2) Tj ET", {"x2"}},
        {"text off the page is dropped", "BT /F1 10 Tf 10 100 Td (in) Tj 500 0 Td (out) Tj ET", {"in"}},
        {"no font, no text", "BT 10 100 Td (lost) Tj ET", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextPage page(c.content);
        EXPECT_EQ(page.Load().Lines(), c.lines);
    }
}

TEST(TextDevice, UnicodeFromToUnicodeGlyphNamesAndBytes) {
    // F2: a simple font whose Differences name a minus at code 0, a ligature
    // (read as its letters) and an accented letter, with a ToUnicode map for
    // one code.
    TextPage page("BT /F2 10 Tf 10 100 Td <0001024142> Tj ET",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [0 /minus /fi /eacute] >> "
                  "/ToUnicode 5 0 R >>");
    page.Builder.SetStream(5, "<< >>",
                           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "1 begincodespacerange <00> <FF> endcodespacerange\n"
                           "1 beginbfchar <42> <0058> endbfchar\nendcmap CMapName currentdict /CMap defineresource "
                           "pop end end");
    EXPECT_EQ(page.Load().Lines(), Strings{"\xE2\x88\x92" "fi\xC3\xA9" "AX"});
}

TEST(TextDevice, CIDsOfCompositeFontsWithoutProgramOrMap) {
    // Identity CIDs that no map names read as Unicode, as they are drawn;
    // CIDs of a CJK collection whose map is missing read as nothing.
    const auto composite = [](const std::string& registry, const std::string& ordering) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /ArialMT /Encoding /Identity-H /DescendantFonts "
               "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ArialMT /CIDSystemInfo << /Registry (" +
               registry + ") /Ordering (" + ordering + ") /Supplement 0 >> /DW 600 >>] >>";
    };
    const std::string content = "BT /F2 10 Tf 10 100 Td <0048006900200074006800650072011B> Tj ET";
    TextPage identity(content, composite("Adobe", "Identity"));
    EXPECT_EQ(identity.Load().Lines(), Strings{"Hi ther\xC4\x9B"});
    TextPage regional(content, composite("NoSuchRegistry", "Japan1"));
    EXPECT_EQ(regional.Load().Lines(), Strings{});
}

TEST(TextDevice, CharacterBoxesFromAdvancesAndFontExtent) {
    // Helvetica: H 722, i 222; ascent 718, descent -207.
    TextPage page("BT /F1 20 Tf 10 100 Td (Hi) Tj ET");
    page.Load();
    TqzSearchDevice device;
    page.Display(device);
    ASSERT_EQ(device.GetLines().size(), 1u);
    TqzCharRect h, i, none;
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 0, h));
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 1, i));
    EXPECT_FALSE(lineGetCharRect(device.GetLines(), 0, 2, none));
    EXPECT_FALSE(lineGetCharRect(device.GetLines(), 1, 0, none));
    EXPECT_NEAR(h.Left, 10, 1e-9);
    EXPECT_NEAR(h.Right, 10 + 14.44, 1e-9);
    EXPECT_NEAR(i.Left, h.Right, 1e-9);
    EXPECT_NEAR(i.Right, i.Left + 4.44, 1e-9);
    EXPECT_NEAR(h.Top, 200 - (100 + 14.36), 1e-9);
    EXPECT_NEAR(h.Bottom, 200 - (100 - 4.14), 1e-9);
    EXPECT_EQ(linesGetText(device.GetLines(), 0), u"Hi");
    EXPECT_EQ(linesGetText(device.GetLines(), 5), u"");
    freeLines(device.GetLines());
    EXPECT_TRUE(device.GetLines().empty());
}

TEST(TextDevice, TheFontOfAGraphicsStateIsRead) {
    // gs gives Courier at 20 points whose /Differences name H X: the text
    // and the boxes are that font's, not Helvetica's set by Tf.
    TextPage page("BT /F1 10 Tf /G gs 10 100 Td (Hi) Tj ET", "", "",
                  "/ExtGState << /G << /Font [<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding "
                  "<< /Differences [72 /X] >> >> 20] >> >>");
    page.Load();
    TqzSearchDevice device;
    page.Display(device);
    ASSERT_EQ(device.GetLines().size(), 1u);
    EXPECT_EQ(linesGetText(device.GetLines(), 0), u"Xi");
    TqzCharRect x;
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 0, x));
    EXPECT_NEAR(x.Right - x.Left, 12, 1e-9);
    freeLines(device.GetLines());
}

TEST(TextDevice, TurnedTextAndTurnedPages) {
    // Text running up the page reads as one line, with boxes across x.
    TextPage up("BT /F1 10 Tf 0 1 -1 0 100 20 Tm (up) Tj ET");
    up.Load();
    TqzSearchDevice device;
    EXPECT_EQ(up.Lines(device), Strings{"up"});
    TqzCharRect u{};
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 0, u));
    EXPECT_NEAR(u.Left, 100 - 7.18, 1e-9);
    EXPECT_NEAR(u.Right, 100 + 2.07, 1e-9);
    EXPECT_NEAR(u.Bottom, 200 - 20, 1e-9);

    // A page turned a quarter: boxes are on the page as displayed (200 wide).
    TextPage turned("BT /F1 10 Tf 10 100 Td (side) Tj ET", "", "/Rotate 90");
    turned.Load();
    TqzSearchDevice turnedDevice;
    EXPECT_EQ(turned.Lines(turnedDevice), Strings{"side"});
    TqzCharRect s{};
    ASSERT_TRUE(lineGetCharRect(turnedDevice.GetLines(), 0, 0, s));
    EXPECT_NEAR(s.Left, 100 - 2.07, 1e-9);  // the glyphs' tops point right
    EXPECT_NEAR(s.Top, 10, 1e-9);
}

TEST(TextDevice, ExportFormattingAndTrimmedBlanks) {
    const std::string content =
        "BT /F1 10 Tf 10 100 Td (left) Tj 60 0 Td (far) Tj ET BT /F1 10 Tf 40 80 Td (indented) Tj ET";
    TextPage page(content);
    page.Load();
    const auto run = [&](bool formatting, bool trim) {
        core::TqzWideStringList list;
        TqzTextExport device(list, formatting);
        device.SetTrimSpaces(trim);
        page.Display(device);
        Strings out;
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(platform::Utf16ToUtf8(list.Get(i)));
        return out;
    };
    EXPECT_EQ(run(false, false), (Strings{"left far", "indented"}));
    // "left" ends at 23.34; the gap to 70 is 46.66 points, 16 blanks of 3.
    EXPECT_EQ(run(true, false), (Strings{"left" + std::string(16, ' ') + "far", std::string(10, ' ') + "indented"}));
    EXPECT_EQ(run(true, true), (Strings{"left" + std::string(16, ' ') + "far", "indented"}));
}

// A vertical composite font reads down the page, each glyph an em wide.
TEST(TextDevice, VerticalTextReadsDownThePage) {
    TextPage page("BT /F2 10 Tf 100 150 Td <00010002> Tj ET",
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [6 0 R]"
                  " /ToUnicode 5 0 R >>");
    page.Builder.SetStream(5, "<< >>",
                           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                           "2 beginbfchar <0001> <65E5> <0002> <672C> endbfchar\nendcmap end end");
    page.Builder.Set(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry (Adobe)"
                        " /Ordering (Identity) /Supplement 0 >> /DW 1000 >>");
    page.Load();
    TqzSearchDevice device;
    EXPECT_EQ(page.Lines(device), Strings{"\xE6\x97\xA5\xE6\x9C\xAC"});
    TqzCharRect first{}, second{};
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 0, first));
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 0, 1, second));
    EXPECT_NEAR(first.Left, 95, 1e-9);
    EXPECT_NEAR(first.Right, 105, 1e-9);
    EXPECT_NEAR(first.Top, 50, 1e-9);
    EXPECT_NEAR(second.Top, first.Bottom, 1e-9);
}

// The export gives each glyph of vertical writing a line, as other
// extractors do; a search reads the column as one line (above).
TEST(TextDevice, ExportGivesVerticalGlyphsALineEach) {
    TextPage page("BT /F2 10 Tf 100 150 Td <65E5672C> Tj ET BT /F1 10 Tf 10 20 Td (across) Tj ET",
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [6 0 R]"
                  " /ToUnicode /Identity-H >>");
    page.Builder.Set(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry (Adobe)"
                        " /Ordering (Identity) /Supplement 0 >> /DW 1000 >>");
    page.Load();
    core::TqzWideStringList list;
    TqzTextExport device(list, true);
    page.Display(device);
    Strings lines;
    for (int32_t i = 0; i < list.GetCount(); ++i) lines.push_back(platform::Utf16ToUtf8(list.Get(i)));
    EXPECT_EQ(lines, (Strings{"\xE6\x97\xA5", "\xE6\x9C\xAC", "across"}));
}

// A marked-content sequence with /ActualText reads as that text where its
// glyphs stand; the outermost one counts, one without glyphs adds nothing.
TEST(TextDevice, ActualTextStandsForTheGlyphs) {
    struct Case {
        const char* name;
        std::string content;
        Strings lines;
    };
    std::string nested;
    for (int i = 0; i < 3000; ++i) nested += "/X BMC ";
    nested += "BT /F1 10 Tf 10 100 Td (deep) Tj ET";
    for (int i = 0; i < 3000; ++i) nested += " EMC";
    const Case cases[] = {
        {"inline", "BT /F1 10 Tf 10 100 Td (The ) Tj /Span << /ActualText (quick) >> BDC (qu) Tj [(i) -300 (ck)] TJ EMC"
                   " ( fox) Tj ET",
         {"The quick fox"}},
        {"named, UTF-16", "BT /F1 10 Tf 10 100 Td /Span /P1 BDC (e) Tj EMC (t) Tj ET", {"\xC3\xA9t"}},
        {"the outermost counts",
         "BT /F1 10 Tf 10 100 Td /Span << /ActualText (outer) >> BDC /Span << /ActualText (inner) >> BDC (x) Tj EMC"
         " (y) Tj EMC ET",
         {"outer"}},
        // Their place stays a gap, as other readers leave it.
        {"empty text drops the glyphs", "BT /F1 10 Tf 10 100 Td (hy) Tj /Span << /ActualText () >> BDC (-) Tj EMC"
                                        " (phen) Tj ET",
         {"hy phen"}},
        {"no glyphs, no text", "/Span << /ActualText (ghost) >> BDC EMC BT /F1 10 Tf 10 100 Td (seen) Tj ET", {"seen"}},
        {"ends without beginnings", "EMC EMC BT /F1 10 Tf 10 100 Td /Span << /ActualText (kept) >> BDC (k) Tj ET EMC EMC",
         {"kept"}},
        {"a beginning without an end", "BT /F1 10 Tf 10 100 Td /Span << /ActualText (lost) >> BDC (open) Tj ET",
         {"open"}},
        {"nesting past the limit", nested, {"deep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextPage page(c.content, "", "", "/Properties << /P1 << /ActualText <FEFF00E9> >> >>");
        EXPECT_EQ(page.Load().Lines(), c.lines);
    }
}

// A glyph index of a TrueType program, by character.
uint32_t GlyphOf(const std::string& program, char32_t c) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    uint32_t gid = 0;
    if (FT_Init_FreeType(&library) != 0) return 0;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                           static_cast<FT_Long>(program.size()), 0, &face) == 0) {
        gid = FT_Get_Char_Index(face, c);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return gid;
}

std::string Hex4(uint32_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return buffer;
}

// Without a ToUnicode map a character is still known: from a /ToUnicode
// named Identity, from an embedded program's own encoding (Type 1) or its
// cmap (TrueType glyphs of a composite font), from glyph names with
// suffixes and ligature parts.
TEST(TextDevice, CharactersFromWhatTheFontTells) {
    const std::string symbol = platform::ReadFileBytes("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
    const std::string sans =
        platform::ReadFileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    const std::string cidInfo = " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
    struct Case {
        const char* name;
        std::string font2, shown, obj6, obj7, program;
        std::string text;
    };
    const Case cases[] = {
        {"codes that are characters", "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H"
                                      " /DescendantFonts [6 0 R] /ToUnicode /Identity-H >>",
         "<004F006B0020011B>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial" + cidInfo + " >>", "", "", "Ok \xC4\x9B"},
        {"a Type 1 program's own encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sym /FontDescriptor 6 0 R >>",
         "(ab)", "<< /Type /FontDescriptor /FontName /ABCDEF+Sym /Flags 4 /FontFile 7 0 R >>", "<< >>", symbol,
         "\xCE\xB1\xCE\xB2"},
        {"a TrueType program's cmap", "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H"
                                      " /DescendantFonts [6 0 R] >>",
         '<' + Hex4(GlyphOf(sans, U'H')) + Hex4(GlyphOf(sans, U'\u00E9')) + Hex4(GlyphOf(sans, U'y')) + '>',
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans" + cidInfo +
             " /CIDToGIDMap /Identity /FontDescriptor 8 0 R >>",
         "<< >>", sans, "H\xC3\xA9y"},
        {"glyph names", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences"
                        " [65 /one.os /f_f_i /uni00410042 /g7] >> >>",
         "(ABCD)", "", "", "", "1ffiABD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextPage page("BT /F2 10 Tf 10 100 Td " + c.shown + " Tj ET", c.font2);
        if (!c.obj6.empty()) page.Builder.Set(6, c.obj6);
        if (!c.program.empty()) {
            if (c.obj6.find("FontDescriptor 8") != std::string::npos) {
                page.Builder.Set(8, "<< /Type /FontDescriptor /FontName /Sans /Flags 32 /FontFile2 7 0 R >>");
            }
            page.Builder.SetStream(7, c.obj7, c.program);
        }
        EXPECT_EQ(page.Load().Lines(), Strings{c.text});
    }
}

// Text of a form is read where the form is drawn, through its matrix; a
// form that draws itself stops, and a soft mask's text is not shown.
TEST(TextDevice, FormsAreReadWhereTheyAreDrawn) {
    TextPage page("BT /F1 10 Tf 10 100 Td (page) Tj ET /Fm Do", "", "", "/XObject << /Fm 5 0 R >>");
    page.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 0 -40]"
                           " /Resources << /Font << /F1 " + std::string(kHelvetica) + " >> /XObject << /Fm 5 0 R >> >> >>",
                           "BT /F1 10 Tf 10 100 Td (form) Tj ET /Fm Do");
    page.Load();
    TqzSearchDevice device;
    EXPECT_EQ(page.Lines(device), (Strings{"page", "form"}));
    TqzCharRect f{};
    ASSERT_TRUE(lineGetCharRect(device.GetLines(), 1, 0, f));
    EXPECT_NEAR(f.Bottom, 200 - 60 + 2.07, 1e-9);
}

// Content that asks for absurd sizes still gives finite boxes or none.
TEST(TextDevice, DegenerateMatricesGiveNoBrokenBoxes) {
    TextPage page("BT /F1 0 Tf 10 100 Td (zero) Tj /F1 1e30 Tf (huge) Tj 0 0 0 0 0 0 Tm (flat) Tj ET");
    page.Load();
    TqzSearchDevice device;
    page.Display(device);
    for (const TqzTextLine& line : device.GetLines()) {
        for (const TqzCharRect& r : line.Rects) {
            EXPECT_TRUE(std::isfinite(r.Left) && std::isfinite(r.Right) && std::isfinite(r.Top) &&
                        std::isfinite(r.Bottom));
        }
    }
}

}  // namespace
}  // namespace qz::content
