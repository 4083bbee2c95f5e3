#pragma once
// Builds small TrueType programs for tests: glyphs of straight-edged
// contours and cmap subtables given as they are to be written, so that a
// test can make the maps real fonts carry (and the broken ones hostile
// files carry) and see which glyph a reader draws. 1000 units an em; no
// hinting, checksums left 0 (no reader checks them).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qz::testing {

// One glyph: closed polygons of on-curve points in font units; no contours
// for an empty glyph (a space).
struct TrueTypeGlyph {
    std::vector<std::vector<std::pair<int32_t, int32_t>>> Contours;
    uint16_t Advance = 600;
};

// A filled rectangle from (0, 0) to (width, height).
TrueTypeGlyph BarGlyph(int32_t width, int32_t height);
// A .notdef as fonts draw it: a hollow box 500 x 700.
TrueTypeGlyph BoxGlyph();

struct TrueTypeSubtable {
    uint16_t Platform = 3;
    uint16_t Encoding = 1;
    std::string Data;  // the subtable's bytes, format first
};

// One segment of a format 4 subtable: codes Start..End onto glyphs by
// Delta alone (Glyphs empty) or through the glyph array Glyphs (one per
// code, 0 where a code is left out) plus Delta.
struct CmapSegment {
    uint16_t Start = 0;
    uint16_t End = 0;
    uint16_t Delta = 0;
    std::vector<uint16_t> Glyphs;
};

// Subtables of code -> glyph maps: format 0 (codes below 256), format 4 (a
// segment a code, by delta), format 6 (one run from `first`) and format 12
// (a group a code).
std::string CmapFormat0(const std::map<uint32_t, uint32_t>& glyphs);
std::string CmapFormat4(const std::map<uint32_t, uint32_t>& glyphs);
std::string CmapFormat4Segments(std::vector<CmapSegment> segments);  // the closing 0xFFFF segment is added
std::string CmapFormat6(uint16_t first, const std::vector<uint16_t>& glyphs);
std::string CmapFormat12(const std::map<uint32_t, uint32_t>& glyphs);

struct TrueTypeProgramSpec {
    std::vector<TrueTypeGlyph> Glyphs;
    std::vector<TrueTypeSubtable> Subtables;
    bool HasCmap = true;      // without it the program has no cmap table at all
    int32_t MaxpGlyphs = -1;  // the glyph count maxp gives, when not the glyphs' own
};
std::string TrueTypeProgram(const TrueTypeProgramSpec& spec);

// Big-endian fields of font tables.
std::string BigEndian16(uint32_t value);
std::string BigEndian32(uint32_t value);

}  // namespace qz::testing
