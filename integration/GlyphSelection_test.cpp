// Which glyph a code draws, judged against pdftoppm's render of the same
// page (against mutool draw's where poppler leaves blank a code the font's
// maps lead to a glyph). Each font is made here: a TrueType program of a
// few bars and boxes, its maps shaped as the files that went wrong have
// them, or broken as hostile files have them. Each code is shown at 50
// points in a cell of its own, so that a glyph drawn for another shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "integration/Fixtures.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"
#include "testing/TrueTypeProgram.h"

#ifndef QZ_RENDER_TOOL
#error "QZ_RENDER_TOOL must name the page render tool"
#endif

namespace qz::integration {
namespace {

using testing::BarGlyph;
using testing::BoxGlyph;
using testing::CmapFormat0;
using testing::CmapFormat4;
using testing::CmapFormat4Segments;
using testing::PdfBuilder;
using testing::TrueTypeGlyph;

constexpr int32_t kCell = 60;

// Glyph 0 a hollow box, 1 empty, 2 to 4 bars 200 to 400 units high.
std::vector<TrueTypeGlyph> Bars() {
    return {BoxGlyph(), {}, BarGlyph(500, 200), BarGlyph(500, 300), BarGlyph(500, 400)};
}

std::string Program(std::vector<testing::TrueTypeSubtable> subtables, std::vector<TrueTypeGlyph> glyphs = Bars(),
                    int32_t maxpGlyphs = -1) {
    testing::TrueTypeProgramSpec spec;
    spec.Glyphs = std::move(glyphs);
    spec.Subtables = std::move(subtables);
    spec.MaxpGlyphs = maxpGlyphs;
    return testing::TrueTypeProgram(spec);
}

const std::string kDescriptor = "<< /Type /FontDescriptor /FontName /ABCDEF+Bars /Flags FLAGS /FontBBox [0 0 600 800] "
                                "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FILE 7 0 R >>";

std::string Descriptor(int32_t flags, const std::string& fileKey = "FontFile2") {
    std::string text = kDescriptor;
    text.replace(text.find("FLAGS"), 5, std::to_string(flags));
    text.replace(text.find("FILE"), 4, fileKey);
    return text;
}

// Object 4 the font, 6 its descriptor, 7 its program.
std::function<void(PdfBuilder&)> SimpleFont(std::string program, std::string encoding, int32_t flags) {
    return [=](PdfBuilder& b) {
        b.Set(4, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Bars /FirstChar 0 /LastChar 255 "
                 "/FontDescriptor 6 0 R " + encoding + " >>");
        b.Set(6, Descriptor(flags));
        b.SetStream(7, "<< >>", program);
    };
}

// Object 4 a Type 0 font over descendant 8, whose /CIDToGIDMap is stream
// 9 when given (even empty); an /Encoding of 10 0 R is the stream `cmap`.
std::function<void(PdfBuilder&)> CompositeFont(std::string program, std::string encoding,
                                               std::optional<std::string> cidToGid,
                                               std::string cmap = "", std::string fileKey = "FontFile2",
                                               std::string programDict = "<< >>") {
    return [=](PdfBuilder& b) {
        b.Set(4, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Bars /Encoding " + encoding +
                     " /DescendantFonts [8 0 R] >>");
        b.Set(8, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Bars /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /DW 600 /W [0 [1000]]" +
                     std::string(cidToGid ? " /CIDToGIDMap 9 0 R" : "") + " >>");
        b.Set(6, Descriptor(4, fileKey));
        b.SetStream(7, programDict, program);
        if (cidToGid) b.SetStream(9, "<< >>", *cidToGid);
        if (!cmap.empty()) b.SetStream(10, "<< /Type /CMap /CMapName /Bytes >>", cmap);
    };
}

std::string GlyphMap(std::initializer_list<uint16_t> glyphs) {
    std::string map;
    for (const uint16_t glyph : glyphs) map += testing::BigEndian16(glyph);
    return map;
}

// One page: each string of hex digits shown as one string in a cell of
// its own.
std::string GlyphPage(const std::function<void(PdfBuilder&)>& font, const std::vector<std::string>& shown) {
    PdfBuilder b;
    const int32_t width = kCell * static_cast<int32_t>(shown.size()) + 20;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                 " 80] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>");
    std::string content = "BT /F1 50 Tf";
    for (size_t i = 0; i < shown.size(); ++i) {
        content += " 1 0 0 1 " + std::to_string(10 + kCell * static_cast<int32_t>(i)) + " 15 Tm <" + shown[i] + "> Tj";
    }
    b.SetStream(5, "<< >>", content + " ET");
    font(b);
    return b.Write();
}

struct GlyphCase {
    const char* what;
    std::function<void(PdfBuilder&)> font;
    std::vector<std::string> shown;
    bool byMutool = false;  // a code poppler leaves blank though a map leads to a glyph
};

std::vector<GlyphCase> Cases() {
    const std::string lowCodes = Program({{0, 0, CmapFormat0({{0x04, 1}, {0x0B, 2}, {0x41, 3}, {0x42, 4}})}});
    const std::string lowCodes4 = Program({{0, 3, CmapFormat4({{0x04, 1}, {0x0B, 2}, {0x41, 3}, {0x42, 4}})}});
    // A subset's real glyph at index 0, reached by a segment's delta.
    std::vector<TrueTypeGlyph> realZero = Bars();
    realZero[0] = BarGlyph(300, 600);
    const std::string deltaToZero = Program(
        {{3, 0, CmapFormat4Segments({{0xF020, 0xF022, static_cast<uint16_t>(0x10000 - 0xF020), {}}})}}, realZero);
    const std::string unicode = Program({{3, 1, CmapFormat4({{0x41, 40}, {0x42, 4}, {0x43, 3}})}});
    // Segments 40..50 onto glyph 2 and 45..60 onto glyph 3: the first
    // whose end is at or above a code holds it.
    const std::string overlapping = Program({{3, 1, CmapFormat4Segments({{0x40, 0x50, 0, std::vector<uint16_t>(17, 2)},
                                                                 {0x45, 0x60, 0, std::vector<uint16_t>(28, 3)}})}});
    const std::string bare = Program({{3, 1, CmapFormat4({{0x41, 2}})}}, realZero);
    // The .notdef a filled square, CID 0's glyph (through the map) a bar.
    std::vector<TrueTypeGlyph> solidNotdef = Bars();
    solidNotdef[0] = BarGlyph(500, 700);
    const std::string solid = Program({{3, 1, CmapFormat4({{0x41, 2}})}}, solidNotdef);
    const std::string oneByte = "begincmap 2 begincodespacerange <20> <7F> <8140> <9FFC> endcodespacerange "
                                "2 begincidrange <20> <7F> 0 <8140> <8142> 1 endcidrange endcmap";
    const std::string lowBytes = "begincmap 1 begincodespacerange <00> <7F> endcodespacerange "
                                 "1 begincidrange <00> <7F> 0 endcidrange endcmap";
    const std::string winAnsi = "/Encoding /WinAnsiEncoding";
    return {
        // A symbolic font without /Encoding over a lone (0,0) subtable whose
        // codes below 32 name the space and the apostrophe.
        {"codes below 32, format 0", SimpleFont(lowCodes, "", 4), {"41", "04", "0B", "42", "01", "43"}},
        {"codes below 32, format 4", SimpleFont(lowCodes4, "", 4), {"41", "04", "0B", "42", "01", "43"}},
        {"codes below 32, not symbolic", SimpleFont(lowCodes, "", 32), {"41", "04", "0B", "01"}},
        // Under a base encoding poppler reads codes by their names: one
        // named nothing that no map holds draws nothing, one that the maps
        // hold draws its glyph (as mutool draws it).
        {"unnamed codes under a base encoding", SimpleFont(lowCodes, winAnsi, 4), {"41", "04", "01", "43"}},
        {"an unnamed code a map holds", SimpleFont(lowCodes, winAnsi, 4), {"41", "0B"}, true},
        {"glyph 0 by a delta", SimpleFont(deltaToZero, "", 4), {"20", "21", "22", "23"}},
        {"a name no map holds", SimpleFont(unicode, "/Encoding << /Differences [67 /foo] >>", 32), {"42", "43"}},
        {"glyphs past the count", SimpleFont(unicode, winAnsi, 32), {"41", "42", "01"}},
        {"fewer glyphs in maxp", SimpleFont(Program({{3, 1, CmapFormat4({{0x41, 3}, {0x42, 4}})}}, Bars(), 4),
                                            winAnsi, 32),
         {"41", "42"}},
        {"an empty subtable", SimpleFont(Program({{3, 1, CmapFormat4({})}}), winAnsi, 32),
         {"41", "01"}},
        {"overlapping segments", SimpleFont(overlapping, winAnsi, 32), {"41", "47", "55", "61"}},
        {"no cmap", SimpleFont(Program({}), "", 4), {"41", "02"}},
        // CID 1 maps to glyph 0: with Identity-H, a one-byte CMap (whose
        // byte is not the glyph index) and an OpenType wrapper.
        {"CIDToGIDMap onto glyph 0", CompositeFont(bare, "/Identity-H", GlyphMap({0, 0, 2, 3, 4})),
         {"0000", "0001", "0002", "0004", "0009"}},
        {"CIDToGIDMap short, odd, past the glyphs",
         CompositeFont(bare, "/Identity-H", GlyphMap({3, 0, 40, 2}) + std::string(1, '\x01')),
         {"0000", "0001", "0002", "0003", "0004", "FFFF"}},
        {"an empty CIDToGIDMap", CompositeFont(bare, "/Identity-H", ""), {"0000", "0002", "0003"}},
        {"one-byte CMap", CompositeFont(bare, "10 0 R", GlyphMap({4, 0, 2, 3}), lowBytes), {"00", "01", "02", "03"}},
        {"OpenType wrapper",
         CompositeFont(bare, "/Identity-H", GlyphMap({0, 0, 2, 3}), "", "FontFile3", "<< /Subtype /OpenType >>"),
         {"0001", "0002", "0003"}},
        // Codes outside the code space are CID 0 (a bar here, not the
        // solid .notdef) and take one byte, or two where their first byte
        // starts a two-byte code (poppler reads two only where the first
        // byte starts a mapped code, as 81 does here).
        {"codes outside the code space", CompositeFont(solid, "10 0 R", GlyphMap({3, 2, 4}), oneByte),
         {"21", "10", "2190", "21A022", "21814022", "812021"}},
        {"no CMap", CompositeFont(bare, "/NoSuchCMap", GlyphMap({0, 0, 2})), {"0001", "0002"}},
    };
}

TEST(GlyphSelection, CodesDrawTheGlyphsOtherReadersDraw) {
    QZ_REQUIRE_TOOLS("pdftoppm", "mutool");
    ASSERT_TRUE(fs::exists(QZ_RENDER_TOOL)) << "the render tool " << QZ_RENDER_TOOL << " is not built";
    testing::TempDir dir("qz-glyph-selection");
    int32_t index = 0;
    for (const GlyphCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(index++);
        const fs::path pdf = dir.Write(name + ".pdf", GlyphPage(c.font, c.shown));
        try {
            const testing::RgbImage reference = c.byMutool ? testing::RenderPageMutool(pdf, 1)
                                                           : testing::RenderPageRgb(pdf, 1, testing::kCompareDpi);
            const testing::RgbImage ours =
                testing::RenderPageWithTool(QZ_RENDER_TOOL, pdf, 1, testing::kCompareDpi, dir.File(name + ".png"));
            const testing::RenderDifference difference = testing::CompareRenders(ours, reference);
            EXPECT_EQ(testing::JudgeRender(difference, {}).why, "")
                << "against " << (c.byMutool ? "mutool draw" : "pdftoppm") << ", worst tile at x "
                << difference.worstX;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
}  // namespace qz::integration
