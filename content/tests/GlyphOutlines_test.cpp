// Glyph outlines of embedded and substituted fonts, checked against the
// installed URW and Liberation fonts they are made from.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/render/GlyphOutlines.h"
#include "content/render/GlyphSubstitutes.h"
#include "content/fonts/FontCharNames.h"
#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDEncoding.h"
#include "content/tests/FontTestSupport.h"
#include "document/PDBaseDoc.h"
#include "testing/TrueTypeProgram.h"

namespace qz::content {
namespace {

using testing::FontFile;

const std::string kUrw = "/usr/share/fonts/type1/urw-base35/";
const std::string kUrwOpenType = "/usr/share/fonts/opentype/urw-base35/";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t BigEndian(const std::string& data, size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes && at + i < data.size(); ++i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
    return value;
}

// The bare CFF program inside an OpenType font.
std::string CffTable(const std::string& openType) {
    const uint32_t tables = BigEndian(openType, 4, 2);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * static_cast<size_t>(i);
        if (openType.compare(record, 4, "CFF ") != 0) continue;
        return openType.substr(BigEndian(openType, record + 8, 4), BigEndian(openType, record + 12, 4));
    }
    return {};
}

// The glyph index of a character in an installed font, through its cmap.
uint32_t GlyphIndex(const std::string& path, uint32_t unicode) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    uint32_t gid = 0;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        gid = FT_Get_Char_Index(face, unicode);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return gid;
}

// Big-endian fields of font tables.
std::string U16(uint32_t value) { return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)}; }
std::string U32(uint32_t value) { return U16(value >> 16) + U16(value & 0xFFFF); }

// A small symbolic TrueType font as producers embed them: a (3,0) cmap only,
// with the bytes at U+F0xx; glyph 1 (code 0x41) a 500-unit square, glyph 2
// (code 0x42) a triangle 700 units high; 1000 units an em. Glyph 0 is an
// empty .notdef, or, as some producers' subsets have it, a 400-unit square
// that code 0x40 maps to.
std::string SymbolicTrueType(bool glyphZeroDrawn = false) {
    const auto glyph = [](const std::vector<std::pair<int, int>>& points) {
        int maxX = 0, maxY = 0;
        for (const auto& [x, y] : points) maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        std::string data = U16(1) + U16(0) + U16(0) + U16(static_cast<uint32_t>(maxX)) + U16(static_cast<uint32_t>(maxY)) +
                           U16(static_cast<uint32_t>(points.size() - 1)) + U16(0) + std::string(points.size(), '\x01');
        int last = 0;
        for (const auto& point : points) data += U16(static_cast<uint32_t>(point.first - last) & 0xFFFF), last = point.first;
        last = 0;
        for (const auto& point : points) data += U16(static_cast<uint32_t>(point.second - last) & 0xFFFF), last = point.second;
        // Short offsets in loca count words.
        return data.size() % 2 != 0 ? data + '\0' : data;
    };
    const std::string square = glyph({{0, 0}, {0, 500}, {500, 500}, {500, 0}});
    const std::string triangle = glyph({{0, 0}, {300, 700}, {600, 0}});
    const std::string zero = glyphZeroDrawn ? glyph({{0, 0}, {0, 400}, {400, 400}, {400, 0}}) : std::string();
    const std::string glyf = zero + square + triangle;
    const std::string loca = U16(0) + U16(static_cast<uint32_t>(zero.size() / 2)) +
                             U16(static_cast<uint32_t>((zero.size() + square.size()) / 2)) +
                             U16(static_cast<uint32_t>(glyf.size() / 2));
    // Format 4: one segment F041..F042 (or F040..F042) onto glyphs 1..2
    // (0..2), and the closing one.
    const uint32_t first = glyphZeroDrawn ? 0xF040 : 0xF041, delta = glyphZeroDrawn ? 0 : 1;
    const std::string subtable = U16(4) + U16(32) + U16(0) + U16(4) + U16(4) + U16(1) + U16(0) + U16(0xF042) +
                                 U16(0xFFFF) + U16(0) + U16(first) + U16(0xFFFF) + U16((delta - first) & 0xFFFF) +
                                 U16(1) + U16(0) + U16(0);
    const std::string cmap = U16(0) + U16(1) + U16(3) + U16(0) + U32(12) + subtable;
    const std::string head = U32(0x10000) + U32(0x10000) + U32(0) + U32(0x5F0F3CF5) + U16(0) + U16(1000) +
                             std::string(16, '\0') + U16(0) + U16(0) + U16(600) + U16(700) + U16(0) + U16(8) +
                             U16(2) + U16(0) + U16(0);
    const std::string hhea = U32(0x10000) + U16(800) + U16(0xFF38) + U16(0) + U16(700) + U16(0) + U16(0) + U16(600) +
                             U16(1) + U16(0) + U16(0) + std::string(8, '\0') + U16(0) + U16(3);
    const std::string hmtx = U16(500) + U16(0) + U16(500) + U16(0) + U16(600) + U16(0);
    const std::string maxp = U32(0x10000) + U16(3) + U16(4) + U16(1) + U16(0) + U16(0) + U16(2) +
                             std::string(16, '\0');
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
    std::string font = U32(0x10000) + U16(static_cast<uint32_t>(tables.size())) + U16(64) + U16(2) + U16(48);
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, data] : tables) {
        font += tag + U32(0) + U32(static_cast<uint32_t>(offset + body.size())) + U32(static_cast<uint32_t>(data.size()));
        body += data + std::string((4 - data.size() % 4) % 4, '\0');
    }
    return font + body;
}

struct Box {
    double MinX = std::numeric_limits<double>::max(), MinY = std::numeric_limits<double>::max();
    double MaxX = -std::numeric_limits<double>::max(), MaxY = -std::numeric_limits<double>::max();
};

Box BoxOf(const TqzGlyphOutline& outline) {
    Box box;
    for (size_t i = 0; i + 1 < outline.Points.size(); i += 2) {
        box.MinX = std::min(box.MinX, outline.Points[i]);
        box.MaxX = std::max(box.MaxX, outline.Points[i]);
        box.MinY = std::min(box.MinY, outline.Points[i + 1]);
        box.MaxY = std::max(box.MaxY, outline.Points[i + 1]);
    }
    return box;
}

// A file whose /F1 is `font`, with object 5 its descriptor and 6 the
// program (when given) under `fileKey`.
std::unique_ptr<FontFile> Embedded(const std::string& font, const std::string& fileKey, const std::string& program,
                                   const std::string& programDict = "<< >>",
                                   const std::string& descriptorExtra = "/Flags 32") {
    auto file = std::make_unique<FontFile>(font);
    file->With(5, "<< /Type /FontDescriptor /FontName /X " + descriptorExtra +
                      (program.empty() ? std::string() : " /" + fileKey + " 6 0 R") + " >>");
    if (!program.empty()) file->WithStream(6, programDict, program);
    return file;
}

// What the interpreter hands DrawChar for the first character of `text`,
// looked up.
const TqzGlyphOutline* Shown(TqzGlyphOutlines& outlines, TqzPDFont& font, const std::string& text) {
    int32_t processed = 1;
    uint32_t code = 0;
    std::string name;
    double dx = 0, dy = 0, ox = 0, oy = 0;
    font.GetNextChar(text, 0, processed, code, name, dx, dy, ox, oy);
    if (code == 0 && name.empty() && !font.IsCIDFont()) code = static_cast<uint8_t>(text[0]);
    return outlines.Find(font, code, name);
}

void ExpectSameBox(const Box& a, const Box& b, const std::string& what) {
    EXPECT_NEAR(a.MinX, b.MinX, 2e-3) << what;
    EXPECT_NEAR(a.MaxX, b.MaxX, 2e-3) << what;
    EXPECT_NEAR(a.MinY, b.MinY, 2e-3) << what;
    EXPECT_NEAR(a.MaxY, b.MaxY, 2e-3) << what;
}

const std::string kSimple = "<< /Type /Font /Subtype /SUBTYPE /BaseFont /ABCDEF+NimbusSans-Regular "
                            "/FirstChar 32 /LastChar 255 /FontDescriptor 5 0 R ENCODING >>";

std::string Simple(const std::string& subtype, const std::string& encoding = "") {
    std::string font = kSimple;
    font.replace(font.find("SUBTYPE"), 7, subtype);
    font.replace(font.find("ENCODING"), 8, encoding);
    return font;
}

TEST(GlyphOutlines, EveryProgramKindGivesTheSameGlyph) {
    const std::string type1 = ReadFile(kUrw + "NimbusSans-Regular.t1");
    const std::string openType = ReadFile(kUrwOpenType + "NimbusSans-Regular.otf");
    ASSERT_FALSE(type1.empty());
    ASSERT_FALSE(openType.empty());
    const uint32_t gidA = GlyphIndex(kLiberation, 'A');
    ASSERT_NE(gidA, 0u);
    const std::string cidText = {static_cast<char>(gidA >> 8), static_cast<char>(gidA & 0xFF)};

    struct Case {
        const char* what;
        std::unique_ptr<FontFile> file;
        std::string text;
    };
    Case cases[] = {
        {"Type 1", Embedded(Simple("Type1"), "FontFile", type1), "A"},
        {"bare CFF", Embedded(Simple("Type1"), "FontFile3", CffTable(openType), "<< /Subtype /Type1C >>"), "A"},
        {"OpenType CFF", Embedded(Simple("Type1"), "FontFile3", openType, "<< /Subtype /OpenType >>"), "A"},
        {"substitute", Embedded(Simple("Type1"), "", ""), "A"},
        {"TrueType", Embedded(Simple("TrueType", "/Encoding /WinAnsiEncoding"), "FontFile2", ReadFile(kLiberation)), "A"},
        {"CID TrueType",
         Embedded("<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
                  "/DescendantFonts [7 0 R] >>",
                  "FontFile2", ReadFile(kLiberation)),
         cidText},
    };
    cases[5].file->With(7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << "
                           "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R "
                           "/CIDToGIDMap /Identity >>");
    TqzGlyphOutlines outlines;
    Box reference;
    for (Case& c : cases) {
        TqzPDFont* font = c.file->Font();
        ASSERT_NE(font, nullptr) << c.what;
        const TqzGlyphOutline* outline = Shown(outlines, *font, c.text);
        ASSERT_NE(outline, nullptr) << c.what;
        ASSERT_FALSE(outline->Ops.empty()) << c.what;
        EXPECT_EQ(outline->Ops.front(), 'm') << c.what;
        EXPECT_EQ(outline->Ops.back(), 'h') << c.what;
        size_t points = 0;
        for (char op : outline->Ops) points += op == 'c' ? 3 : op == 'h' ? 0 : 1;
        EXPECT_EQ(outline->Points.size(), points * 2) << c.what;
        const Box box = BoxOf(*outline);
        // An A of a Helvetica-like face, in ems.
        EXPECT_NEAR(box.MinY, 0, 0.01) << c.what;
        EXPECT_GT(box.MaxY, 0.65) << c.what;
        EXPECT_LT(box.MaxY, 0.75) << c.what;
        EXPECT_GT(box.MaxX, 0.6) << c.what;
        EXPECT_LT(box.MaxX, 0.7) << c.what;
        // The URW programs are one design in three wrappings.
        if (std::string(c.what) == "Type 1") reference = box;
        if (std::string(c.what) == "bare CFF" || std::string(c.what) == "OpenType CFF") {
            ExpectSameBox(box, reference, c.what);
        }
        // A second look-up is the cached outline.
        EXPECT_EQ(Shown(outlines, *font, c.text), outline) << c.what;
    }
}

TEST(GlyphOutlines, EncodingsSelectTheGlyph) {
    const std::string type1 = ReadFile(kUrw + "NimbusSans-Regular.t1");
    TqzGlyphOutlines outlines;
    const auto boxOf = [&](std::unique_ptr<FontFile> file, const std::string& text) {
        const TqzGlyphOutline* outline = Shown(outlines, *file->Font(), text);
        EXPECT_NE(outline, nullptr) << text;
        return outline != nullptr ? BoxOf(*outline) : Box{};
    };
    const Box b = boxOf(Embedded(Simple("Type1"), "FontFile", type1), "B");
    // /Differences name the glyph; without an encoding the program's own
    // (standard) encoding counts, for symbolic fonts too.
    ExpectSameBox(boxOf(Embedded(Simple("Type1", "/Encoding << /Differences [65 /B] >>"), "FontFile", type1), "A"), b,
                  "Differences");
    ExpectSameBox(boxOf(Embedded(Simple("Type1"), "FontFile", type1, "<< >>", "/Flags 4"), "B"), b, "symbolic");
    // A subset's own encoding with A at the code StandardEncoding gives D,
    // /Differences naming D at another code, no base encoding: each code
    // keeps its own glyph, though the standard name of the first is the
    // name the second is given.
    std::string subset = type1;
    const std::string standard = "/Encoding StandardEncoding def";
    ASSERT_NE(subset.find(standard), std::string::npos);
    subset.replace(subset.find(standard), standard.size(),
                   "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 68 /A put dup 70 /D put "
                   "readonly def");
    const std::string differences = "/Encoding << /Differences [200 /D] >>";
    const Box a = boxOf(Embedded(Simple("Type1"), "FontFile", type1), "A");
    const Box d = boxOf(Embedded(Simple("Type1"), "FontFile", type1), "D");
    ExpectSameBox(boxOf(Embedded(Simple("Type1", differences), "FontFile", subset), "D"), a, "own encoding");
    ExpectSameBox(boxOf(Embedded(Simple("Type1", differences), "FontFile", subset), "\xC8"), d, "Differences");
    ExpectSameBox(boxOf(Embedded(Simple("Type1", differences), "FontFile", subset), "F"), d, "own encoding's D");
    // A TrueType font reaches accented letters through the Unicode cmap.
    const std::string liberation = ReadFile(kLiberation);
    const Box e = boxOf(Embedded(Simple("TrueType", "/Encoding /WinAnsiEncoding"), "FontFile2", liberation), "\xE9");
    EXPECT_GT(e.MaxY, 0.65);  // the accent is above an x-height e
    // A Type 3 font has no outlines here.
    FontFile type3("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> "
                   "/Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [500] >>");
    EXPECT_EQ(outlines.Find(*type3.Font(), 97, "a"), nullptr);
}

TEST(GlyphOutlines, SymbolicTrueTypeFontsMapBytesThroughTheSymbolCmap) {
    const std::string program = SymbolicTrueType();
    TqzGlyphOutlines outlines;
    const auto maxY = [&](std::unique_ptr<FontFile> file, const std::string& text) {
        const TqzGlyphOutline* outline = Shown(outlines, *file->Font(), text);
        return outline != nullptr ? BoxOf(*outline).MaxY : -1.0;
    };
    // Flagged symbolic or not, with or without an encoding: the bytes at
    // U+F0xx of the only cmap.
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType"), "FontFile2", program, "<< >>", "/Flags 4"), "A"), 0.5, 1e-9);
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType"), "FontFile2", program, "<< >>", "/Flags 4"), "B"), 0.7, 1e-9);
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType", "/Encoding /WinAnsiEncoding"), "FontFile2", program), "B"), 0.7, 1e-9);
    // Glyph 0 is the program's like any other, as readers draw it: a code
    // the cmap maps there shows it, and a code the font has no glyph for
    // shows its .notdef (empty here).
    const std::string zeroDrawn = SymbolicTrueType(true);
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType"), "FontFile2", zeroDrawn, "<< >>", "/Flags 4"), "@"), 0.4, 1e-9);
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType"), "FontFile2", zeroDrawn, "<< >>", "/Flags 4"), "B"), 0.7, 1e-9);
    EXPECT_NEAR(maxY(Embedded(Simple("TrueType"), "FontFile2", zeroDrawn, "<< >>", "/Flags 4"), "C"), 0.4, 1e-9);
    auto notdef = Embedded(Simple("TrueType"), "FontFile2", program, "<< >>", "/Flags 4");
    const TqzGlyphOutline* missing = Shown(outlines, *notdef->Font(), "C");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->Ops.empty());
    // Composite: the codes are glyph indices.
    auto composite = Embedded("<< /Type /Font /Subtype /Type0 /BaseFont /Sym /Encoding /Identity-H "
                              "/DescendantFonts [7 0 R] >>",
                              "FontFile2", program);
    composite->With(7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sym /CIDSystemInfo << /Registry (Adobe) "
                       "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R >>");
    EXPECT_NEAR(maxY(std::move(composite), std::string("\x00\x02", 2)), 0.7, 1e-9);
}

// What a shown code draws: "-" nothing, "space" an empty glyph, "box" glyph
// 0 of the programs below, gN the bar N tenths of an em high.
std::string OutlineDrawn(const TqzGlyphOutline* outline) {
    if (outline == nullptr) return "-";
    if (outline->Ops.empty()) return "space";
    const double top = BoxOf(*outline).MaxY;
    return top > 0.65 ? "box" : "g" + std::to_string(static_cast<int>(top * 10 + 0.5));
}

// Glyph 0 a box (the .notdef, or a subset's real glyph), 1 empty, 2 to 4
// bars 0.2 to 0.4 em high; the subtables given.
std::string BarsProgram(std::vector<qz::testing::TrueTypeSubtable> subtables, int32_t maxpGlyphs = -1) {
    qz::testing::TrueTypeProgramSpec spec;
    spec.Glyphs = {qz::testing::BoxGlyph(), {}, qz::testing::BarGlyph(500, 200), qz::testing::BarGlyph(500, 300),
                   qz::testing::BarGlyph(500, 400)};
    spec.Subtables = std::move(subtables);
    spec.HasCmap = !spec.Subtables.empty();
    spec.MaxpGlyphs = maxpGlyphs;
    return qz::testing::TrueTypeProgram(spec);
}

TEST(GlyphOutlines, TrueTypeGlyphsAreFoundAsTheProgramsMapsLead) {
    using qz::testing::CmapFormat0;
    using qz::testing::CmapFormat4;
    // The shape of a subset whose codes below 32 name glyphs: one (0,0)
    // subtable, the space at 4 and the apostrophe at 11.
    const std::string lowCodes = BarsProgram({{0, 0, CmapFormat0({{0x04, 1}, {0x0B, 2}, {0x41, 3}, {0x42, 4}})}});
    // A Unicode subtable that maps code 1 to glyph 0 by its delta, A past
    // the glyphs, B to glyph 4 and E to glyph 3.
    const std::string unicode =
        BarsProgram({{3, 1, CmapFormat4({{0x01, 0}, {0x41, 40}, {0x42, 4}, {0x45, 3}})}});
    const std::string fewGlyphs = BarsProgram({{3, 1, CmapFormat4({{0x41, 3}, {0x42, 4}})}}, 4);
    const auto simple = [](const std::string& program, const std::string& encoding, const char* flags) {
        return Embedded(Simple("TrueType", encoding), "FontFile2", program, "<< >>", flags);
    };
    const std::string winAnsi = "/Encoding /WinAnsiEncoding";
    struct Case {
        const char* what;
        std::unique_ptr<FontFile> file;
        std::string codes;
        const char* drawn;  // one word per code
    };
    Case cases[] = {
        {"codes below 32 in a (0,0) subtable", simple(lowCodes, "", "/Flags 4"), "A\x04\x0B\x01" "C",
         "g3 space g2 box box"},
        // Under a base encoding, a code it names nothing that no map holds
        // draws nothing; one a map holds draws its glyph.
        {"a base encoding", simple(lowCodes, winAnsi, "/Flags 4"), "A\x04\x0B\x01" "C", "g3 space g2 - box"},
        {"glyph 0 by a delta", simple(unicode, winAnsi, "/Flags 32"), "\x01\x02", "box -"},
        {"glyphs the program lacks", simple(unicode, winAnsi, "/Flags 32"), "AB", "- g4"},
        {"fewer glyphs in maxp", simple(fewGlyphs, winAnsi, "/Flags 32"), "AB", "g3 -"},
        {"a name no map holds", simple(unicode, "/Encoding << /Differences [69 /foo] >>", "/Flags 32"), "E",
         "g3"},
        {"no cmap", simple(BarsProgram({}), "", "/Flags 4"), "\x02" "A", "box box"},
    };
    TqzGlyphOutlines outlines;
    for (Case& c : cases) {
        TqzPDFont* font = c.file->Font();
        ASSERT_NE(font, nullptr) << c.what;
        std::string drawn;
        for (const char code : c.codes) {
            drawn += (drawn.empty() ? "" : " ") + OutlineDrawn(Shown(outlines, *font, std::string(1, code)));
        }
        EXPECT_EQ(drawn, c.drawn) << c.what;
    }
}

TEST(GlyphOutlines, CompositeTrueTypeGlyphsFollowTheCIDMap) {
    // CID 1 maps to glyph 0, where the subset put a real glyph; CIDs past
    // the map are their own glyph indices.
    const std::string program = BarsProgram({{3, 1, qz::testing::CmapFormat4({{0x41, 2}})}});
    const std::string map = std::string("\0\3\0\0\0\2\0\3", 8);
    const std::string oneByte = "begincmap 1 begincodespacerange <00> <7F> endcodespacerange "
                                "1 begincidrange <00> <7F> 0 endcidrange endcmap";
    const auto composite = [&](const std::string& encoding, const std::string& fileKey, const std::string& dict) {
        auto file = Embedded("<< /Type /Font /Subtype /Type0 /BaseFont /Sub /Encoding " + encoding +
                                 " /DescendantFonts [7 0 R] >>",
                             fileKey, program, dict, "/Flags 4");
        file->With(7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sub /CIDSystemInfo << /Registry (Adobe) "
                      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R /CIDToGIDMap 8 0 R >>");
        file->WithStream(8, "<< >>", map);
        file->WithStream(9, "<< /Type /CMap >>", oneByte);
        return file;
    };
    const auto cid = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    struct Case {
        const char* what;
        std::unique_ptr<FontFile> file;
        std::vector<std::string> codes;
        const char* drawn;
    };
    Case cases[] = {
        {"Identity-H", composite("/Identity-H", "FontFile2", "<< >>"), {cid(0), cid(1), cid(2), cid(4), cid(9)},
         "g3 box g2 g4 -"},
        // A one-byte code whose CID maps to glyph 0 draws glyph 0, not the
        // glyph its byte numbers; a code outside the code space is CID 0.
        {"one-byte CMap", composite("9 0 R", "FontFile2", "<< >>"), {"\x01", "\x02", "\x90"}, "box g2 g3"},
        {"OpenType wrapper", composite("/Identity-H", "FontFile3", "<< /Subtype /OpenType >>"), {cid(1), cid(3)},
         "box g3"},
        {"no CMap", composite("/NoSuchCMap", "FontFile2", "<< >>"), {cid(2)}, "-"},
    };
    TqzGlyphOutlines outlines;
    for (Case& c : cases) {
        TqzPDFont* font = c.file->Font();
        ASSERT_NE(font, nullptr) << c.what;
        std::string drawn;
        for (const std::string& code : c.codes) {
            drawn += (drawn.empty() ? "" : " ") + OutlineDrawn(Shown(outlines, *font, code));
        }
        EXPECT_EQ(drawn, c.drawn) << c.what;
    }
}

TEST(GlyphOutlines, SubstitutesAreStretchedToTheFileWidths) {
    const std::string type1 = ReadFile(kUrw + "NimbusSans-Regular.t1");
    TqzGlyphOutlines outlines;
    FontFile native(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [667] >>");
    FontFile wide(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [1334] >>");
    // A program FreeType refuses falls back to the substitute.
    std::unique_ptr<FontFile> broken = Embedded(Simple("TrueType"), "FontFile2", "not a font program at all");
    const TqzGlyphOutline* a = Shown(outlines, *native.Font(), "A");
    ASSERT_NE(a, nullptr);
    const Box normal = BoxOf(*a);
    const TqzGlyphOutline* stretched = Shown(outlines, *wide.Font(), "A");
    ASSERT_NE(stretched, nullptr);
    const Box doubled = BoxOf(*stretched);
    EXPECT_NEAR(doubled.MaxX, 2 * normal.MaxX, 0.01);
    EXPECT_NEAR(doubled.MaxY, normal.MaxY, 1e-9);
    EXPECT_NE(Shown(outlines, *broken->Font(), "A"), nullptr);
    // A space has an outline with nothing in it, or none.
    std::unique_ptr<FontFile> embedded = Embedded(Simple("Type1"), "FontFile", type1);
    const TqzGlyphOutline* space = Shown(outlines, *embedded->Font(), " ");
    EXPECT_TRUE(space == nullptr || space->Ops.empty());
}

TEST(GlyphOutlines, CompositeFontsWithoutProgramsUseTheirCharacters) {
    // A Japanese font named by a Unicode CMap reaches a CJK face through
    // the characters. Identity CIDs without a ToUnicode map are read as
    // Unicode, as other readers read them; CIDs of a CJK collection whose
    // map is missing name no character and draw nothing rather than another
    // face's glyphs.
    const auto composite = [](const std::string& encoding, const std::string& ordering = "Japan1",
                              const std::string& registry = "Adobe") {
        auto file = std::make_unique<FontFile>("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /" +
                                               encoding + " /DescendantFonts [5 0 R] >>");
        file->With(5, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (" +
                          registry + ") /Ordering (" + ordering + ") /Supplement 2 >> /FontDescriptor 6 0 R >>");
        file->With(6, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 >>");
        return file;
    };
    TqzGlyphOutlines outlines;
    std::unique_ptr<FontFile> unicode = composite("UniJIS-UCS2-H");
    const TqzGlyphOutline* sun = Shown(outlines, *unicode->Font(), "\x65\xE5");  // U+65E5
    ASSERT_NE(sun, nullptr);
    const Box box = BoxOf(*sun);
    EXPECT_GT(box.MaxY - box.MinY, 0.6);
    EXPECT_LT(box.MaxX, 1.0);
    std::unique_ptr<FontFile> identity = composite("Identity-H", "Identity");
    const TqzGlyphOutline* letter = Shown(outlines, *identity->Font(), std::string("\x00\x41", 2));
    ASSERT_NE(letter, nullptr);
    EXPECT_FALSE(letter->Ops.empty());
    std::unique_ptr<FontFile> unmapped = composite("Identity-H", "Japan1", "NoSuchRegistry");
    EXPECT_EQ(Shown(outlines, *unmapped->Font(), std::string("\x00\x41", 2)), nullptr);
}

// A stand-in that lacks a character borrows it from an installed face that
// has it; a character no face holds draws nothing. Vertical text takes the
// stand-in's vertical forms.
TEST(GlyphOutlines, SubstitutesBorrowCharactersAndTakeVerticalForms) {
    TqzGlyphOutlines outlines;
    FontFile simple("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor << /Flags 32 >> "
                    "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /uni024E /uniE000] >> >>");
    const TqzGlyphOutline* borrowed = Shown(outlines, *simple.Font(), "A");
    ASSERT_NE(borrowed, nullptr);
    EXPECT_FALSE(borrowed->Ops.empty());
    EXPECT_EQ(Shown(outlines, *simple.Font(), "B"), nullptr);
    ASSERT_NE(Shown(outlines, *simple.Font(), "C"), nullptr);  // its own C

    const auto composite = [](const std::string& name, const std::string& encoding, const std::string& ordering) {
        auto file = std::make_unique<FontFile>("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" +
                                               encoding + " /DescendantFonts [5 0 R] >>");
        file->With(5, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                          " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                          ") /Supplement 0 >> /FontDescriptor << /Flags 32 >> >>");
        return file;
    };
    std::unique_ptr<FontFile> identity = composite("Arial", "Identity-H", "Identity");
    const TqzGlyphOutline* latinB = Shown(outlines, *identity->Font(), std::string("\x02\x45", 2));
    ASSERT_NE(latinB, nullptr);
    EXPECT_FALSE(latinB->Ops.empty());
    EXPECT_EQ(Shown(outlines, *identity->Font(), std::string("\xE0\x00", 2)), nullptr);
    EXPECT_EQ(Shown(outlines, *identity->Font(), std::string("\x00\x11", 2)), nullptr);

    // The corner bracket stands tall in a line and lies across a column.
    std::unique_ptr<FontFile> across = composite("MS-Gothic", "UniJIS-UCS2-H", "Japan1");
    std::unique_ptr<FontFile> down = composite("MS-Gothic", "UniJIS-UCS2-V", "Japan1");
    const TqzGlyphOutline* horizontal = Shown(outlines, *across->Font(), "\x30\x0C");
    const TqzGlyphOutline* vertical = Shown(outlines, *down->Font(), "\x30\x0C");
    ASSERT_NE(horizontal, nullptr);
    ASSERT_NE(vertical, nullptr);
    const Box tall = BoxOf(*horizontal), wide = BoxOf(*vertical);
    EXPECT_GT(tall.MaxY - tall.MinY, 1.5 * (tall.MaxX - tall.MinX));
    EXPECT_GT(wide.MaxX - wide.MinX, 1.5 * (wide.MaxY - wide.MinY));
    // A character without a vertical form keeps its glyph, as it stands on
    // its horizontal origin: the device hangs it by its position vector.
    const TqzGlyphOutline* sun = Shown(outlines, *down->Font(), "\x65\xE5");
    const TqzGlyphOutline* sunAcross = Shown(outlines, *across->Font(), "\x65\xE5");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sunAcross, nullptr);
    EXPECT_EQ(sun->Points, sunAcross->Points);
    const Box standing = BoxOf(*sun);
    EXPECT_GT(standing.MaxY, 0.6);
    EXPECT_GT(standing.MinX, 0);
}

TEST(GlyphOutlines, AFontMadeWhereAFreedOneWasShowsItsOwnGlyphs) {
    // A remade appearance's fonts are freed once it is drawn, and the next
    // appearance's are often made at the same address: known by address, a
    // check box's mark came out as Helvetica's "4", or a field's text in
    // ZapfDingbats. Here every font is made in the same storage.
    FontFile file("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    file.With(5, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    file.With(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    ASSERT_NE(file.Font(), nullptr);
    document::TqzPDBaseDoc& base = *file.Document.GetBaseDoc();
    const auto outlineOf = [](TqzGlyphOutlines& outlines, TqzPDFont& font) {
        const TqzGlyphOutline* outline = Shown(outlines, font, "4");
        return outline != nullptr ? *outline : TqzGlyphOutline{};
    };
    TqzGlyphOutlines shared;
    alignas(TqzPD8bitFont) unsigned char storage[sizeof(TqzPD8bitFont)];
    std::vector<std::vector<double>> seen;
    const std::pair<uint32_t, const char*> fonts[] = {
        {4, "Helvetica"}, {5, "ZapfDingbats"}, {6, "Helvetica-Bold"}, {5, "ZapfDingbats"}, {4, "Helvetica"}};
    for (const auto& [number, name] : fonts) {
        auto* font = new (storage) TqzPD8bitFont(&file.Document, file.Page().GetResource(), base.GetObject(number),
                                                 "F1", name, TqzPDFontType::Type1);
        const TqzGlyphOutline drawn = outlineOf(shared, *font);
        TqzGlyphOutlines own;
        const TqzGlyphOutline expected = outlineOf(own, *font);
        font->~TqzPD8bitFont();
        ASSERT_FALSE(expected.Ops.empty()) << "object " << number;
        EXPECT_EQ(drawn.Ops, expected.Ops) << "object " << number;
        EXPECT_EQ(drawn.Points, expected.Points) << "object " << number;
        seen.push_back(expected.Points);
    }
    // The three fonts draw three different glyphs for the byte.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_NE(seen[1], seen[2]);
}

TEST(GlyphOutlines, SubstituteFamilies) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool composite;
        const char* ordering;
        const char* family;
        platform::TFontStyles style;
    };
    const Case cases[] = {
        {"Helvetica", 32, false, "", "Nimbus Sans", 0},
        {"ABCDEF+Helvetica-BoldOblique", 32, false, "", "Nimbus Sans", platform::fsBold | platform::fsItalic},
        {"Times-Italic", 32, false, "", "Nimbus Roman", platform::fsItalic},
        {"Courier-Bold", 32, false, "", "Nimbus Mono PS", platform::fsBold},
        {"Symbol", 4, false, "", "Standard Symbols PS", 0},
        {"ZapfDingbats", 4, false, "", "D050000L", 0},
        {"ArialMT", 32, false, "", "Nimbus Sans", 0},
        {"Garamond", 2 | 262144, false, "", "Nimbus Roman", platform::fsBold},
        {"Unknown", 1, false, "", "Nimbus Mono PS", 0},
        {"Unknown", 32, false, "", "Nimbus Sans", 0},
        {"MS-Mincho", 4, true, "Japan1", "Noto Serif CJK JP", 0},
        {"SimHei", 4, true, "GB1", "Noto Sans CJK SC", 0},
        // A collection decides before the flags; the name says serif or
        // sans, not the serif flag that CJK producers set on every face.
        {"MS-Gothic", 1 | 2 | 4 | 32, true, "Japan1", "Noto Sans CJK JP", 0},
        {"Unknown", 2, true, "Japan1", "Noto Sans CJK JP", 0},
        {"\x82l\x82r\x96\xBE\x92\xA9", 2, true, "Japan1", "Noto Serif CJK JP", 0},  // MS Mincho in Shift-JIS
        {"HeiseiKakuGo-W5", 2 | 32, true, "Japan1", "Noto Sans CJK JP", 0},
        {"Batang", 32, true, "Korea1", "Noto Serif CJK KR", 0},
        {"MingLiU", 1, true, "CNS1", "Noto Serif CJK TC", 0},
        {"Arial", 32, true, "GB1", "Noto Sans CJK SC", 0},
        {"MS-Mincho,BoldItalic", 32, true, "Japan1", "Noto Serif CJK JP", platform::fsBold},
        // Without a collection, the usual CJK faces are known by name.
        {"ABCDEF+SimSun", 32, true, "Identity", "Noto Serif CJK SC", 0},
        {"MS Gothic,Bold", 32, true, "Identity", "Noto Sans CJK JP", platform::fsBold},
        {"Courier", 1, true, "Identity", "Nimbus Mono PS", 0},
        {"MS-Gothic", 32, false, "", "Nimbus Sans", 0},
    };
    for (const Case& c : cases) {
        const platform::PlatformFont font = SubstituteFor(c.name, c.flags, c.composite, c.ordering, nullptr);
        EXPECT_EQ(font.Name, c.family) << c.name;
        EXPECT_EQ(font.Style, c.style) << c.name;
    }
}

TEST(GlyphOutlines, SymbolFacesStandOnlyWhereTheGlyphsNeedThem) {
    // Fonts without programs whose names name a symbol face, by the glyph
    // names their files' encodings give ("base" a whole named encoding,
    // else /Differences alone from code 97).
    struct Case {
        const char* name;
        uint32_t flags;
        bool base;
        std::vector<std::string> differences;
        const char* family;
    };
    const Case cases[] = {
        // The standard faces' families read their codes as the faces do.
        {"Symbol", 4, false, {}, "Standard Symbols PS"},
        {"SymbolMT", 32, true, {}, "Standard Symbols PS"},
        {"ABCDEF+Symbol,Bold", 4, false, {"alpha"}, "Standard Symbols PS"},
        {"ZapfDingbats", 4, false, {}, "D050000L"},
        {"ITC-ZapfDingbats", 32, true, {}, "D050000L"},
        // A face with the word in its name showing text is text, symbolic
        // flag or not, with or without an encoding.
        {"SegoeUISymbol", 32, true, {}, "Nimbus Sans"},
        {"SegoeUISymbol", 4, false, {}, "Nimbus Sans"},
        {"SegoeUISymbol", 4, true, {"a", "b"}, "Nimbus Sans"},
        {"OpenSymbol", 2, true, {}, "Nimbus Roman"},
        {"Wingdings", 4, false, {}, "Nimbus Sans"},
        {"Wingdings-Regular", 32, true, {}, "Nimbus Sans"},
        // Symbol names with characters: other faces lend them to text.
        {"SegoeUISymbol", 4, false, {"alpha", "summation", "bullet"}, "Nimbus Sans"},
        // Dingbat names name no character: only the dingbat face has them.
        {"MyDingbats", 4, false, {"a1", "a2"}, "D050000L"},
        {"MyDingbats", 32, true, {}, "Nimbus Sans"},
    };
    for (const Case& c : cases) {
        TqzFileEncoding names;
        for (size_t code = 0; c.base && code < 256; ++code) {
            names.Names[code] = std::string(WinAnsiEncoding[code]);
            names.Given[code] = true;
        }
        for (size_t i = 0; i < c.differences.size(); ++i) {
            names.Names[97 + i] = c.differences[i];
            names.Given[97 + i] = true;
        }
        EXPECT_EQ(SubstituteFor(c.name, c.flags, false, "", &names).Name, c.family)
            << c.name << " flags " << c.flags << " base " << c.base << " names " << c.differences.size();
    }
}

}  // namespace
}  // namespace qz::content
