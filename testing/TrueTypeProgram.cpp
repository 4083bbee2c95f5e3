/*
 * Builds minimal TrueType font files in memory as byte strings for tests. TrueTypeProgram lays out
 * one glyf outline per glyph with matching loca offsets and hmtx metrics. It wraps the caller's
 * ready-made cmap subtables in a cmap table, adds fixed head, hhea, maxp and post tables, and Sfnt
 * packs them all behind a table directory. The CmapFormat functions build those subtables from
 * code-to-glyph maps, and every multi-byte number goes through BigEndian16 or BigEndian32.
 */
#include "testing/TrueTypeProgram.h"

#include <algorithm>

namespace qz::testing {

// Keeps the low 16 bits, high byte first: 0x1234 gives the bytes 0x12 and 0x34, and -1 cast to
// uint32_t gives 0xFF 0xFF.
std::string BigEndian16(uint32_t value) {
    return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string BigEndian32(uint32_t value) { return BigEndian16(value >> 16) + BigEndian16(value & 0xFFFF); }

namespace {

using U = uint32_t;

std::string Glyf(const TrueTypeGlyph& glyph) {
    // A glyph without contours yields empty data, which loca records as a zero-length entry.
    if (glyph.Contours.empty()) return {};
    // The bounds start at 0, so the box always takes in the origin as well as the points.
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    size_t points = 0;
    for (const auto& contour : glyph.Contours) {
        for (const auto& [x, y] : contour) {
            minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
        points += contour.size();
    }
    std::string data = BigEndian16(static_cast<U>(glyph.Contours.size())) + BigEndian16(static_cast<U>(minX)) +
                       BigEndian16(static_cast<U>(minY)) + BigEndian16(static_cast<U>(maxX)) +
                       BigEndian16(static_cast<U>(maxY));
    size_t end = 0;
    // Each contour's end is the index of its last point, counted across all contours: two contours
    // of 4 points give 3 and 7.
    for (const auto& contour : glyph.Contours) {
        end += contour.size();
        data += BigEndian16(static_cast<U>(end - 1));
    }
    // No instructions; every point on the curve, each coordinate a 16-bit delta.
    data += BigEndian16(0) + std::string(points, '\x01');
    // All x deltas come before all y deltas, and each pass starts from 0 and runs through every
    // contour. For example, x values 0, 500, 60 are stored as 0, 500, -440.
    for (const bool xs : {true, false}) {
        int32_t last = 0;
        for (const auto& contour : glyph.Contours) {
            for (const auto& [x, y] : contour) {
                const int32_t value = xs ? x : y;
                data += BigEndian16(static_cast<U>(value - last));
                last = value;
            }
        }
    }
    // Short loca offsets count words.
    if (data.size() % 2 != 0) data += '\0';
    return data;
}

// A 12-byte header is followed by 16 bytes per table (4-byte tag, checksum left at 0, offset,
// length). With 8 tables, the first table's data therefore starts at 12 + 128 = 140.
std::string Sfnt(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::string font = BigEndian32(0x10000) + BigEndian16(static_cast<U>(tables.size())) + BigEndian16(64) +
                       BigEndian16(2) + BigEndian16(static_cast<U>(tables.size() * 16 - 64));
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, data] : tables) {
        font += tag + BigEndian32(0) + BigEndian32(static_cast<U>(offset + body.size())) +
                BigEndian32(static_cast<U>(data.size()));
        // Each table is padded to a multiple of 4 bytes so the next offset stays aligned; the
        // recorded length leaves out the padding.
        body += data + std::string((4 - data.size() % 4) % 4, '\0');
    }
    return font + body;
}

}  // namespace

// One rectangular contour with a corner at the origin, `width` by `height` font units.
TrueTypeGlyph BarGlyph(int32_t width, int32_t height) {
    return {{{{0, 0}, {0, height}, {width, height}, {width, 0}}}};
}

TrueTypeGlyph BoxGlyph() {
    // The inner contour runs the other way: a hole under the non-zero rule.
    return {{{{0, 0}, {0, 700}, {500, 700}, {500, 0}}, {{60, 60}, {440, 60}, {440, 640}, {60, 640}}}};
}

// Codes 256 and up are dropped and glyph ids keep only their low byte, since format 0 stores one
// byte per code; unmapped codes get glyph 0. The length 262 is the 6-byte header plus the
// 256-entry array.
std::string CmapFormat0(const std::map<uint32_t, uint32_t>& glyphs) {
    std::string array(256, '\0');
    for (const auto& [code, glyph] : glyphs) {
        if (code < 256) array[code] = static_cast<char>(glyph & 0xFF);
    }
    return BigEndian16(0) + BigEndian16(262) + BigEndian16(0) + array;
}

// One single-code segment per entry, mapped by a delta modulo 65536. Code 65 to glyph 3 stores
// 0xFFC2, and 65 + 0xFFC2 wraps back to 3. The map's order keeps the segments sorted by code.
std::string CmapFormat4(const std::map<uint32_t, uint32_t>& glyphs) {
    std::vector<CmapSegment> segments;
    for (const auto& [code, glyph] : glyphs) {
        segments.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code),
                            static_cast<uint16_t>((glyph - code) & 0xFFFF), {}});
    }
    return CmapFormat4Segments(std::move(segments));
}

std::string CmapFormat4Segments(std::vector<CmapSegment> segments) {
    // The closing segment at 0xFFFF that format 4 ends with; its delta of 1 maps code 0xFFFF to
    // glyph 0.
    segments.push_back({0xFFFF, 0xFFFF, 1, {}});
    const size_t count = segments.size();
    // searchRange is twice the largest power of two not above the segment count, and selector ends
    // one past its log2, hence the selector - 1 below. With 3 segments, searchRange is 4, the
    // written selector is 1 and rangeShift is 6 - 4 = 2.
    size_t searchRange = 2;
    while (searchRange * 2 <= 2 * count) searchRange *= 2;
    size_t selector = 0;
    while ((size_t{2} << selector) <= searchRange) ++selector;
    std::string ends, starts, deltas, offsets, array;
    for (size_t i = 0; i < count; ++i) {
        const CmapSegment& s = segments[i];
        ends += BigEndian16(s.End);
        starts += BigEndian16(s.Start);
        deltas += BigEndian16(s.Delta);
        if (s.Glyphs.empty()) {
            offsets += BigEndian16(0);
            continue;
        }
        // From this segment's offset field to its first entry in the array.
        offsets += BigEndian16(static_cast<U>(2 * (count - i) + array.size()));
        for (const uint16_t glyph : s.Glyphs) array += BigEndian16(glyph);
    }
    // The 0 between the end codes and the start codes is the reserved pad of format 4.
    const std::string body = BigEndian16(static_cast<U>(2 * count)) + BigEndian16(static_cast<U>(searchRange)) +
                             BigEndian16(static_cast<U>(selector - 1)) +
                             BigEndian16(static_cast<U>(2 * count - searchRange)) + ends + BigEndian16(0) + starts +
                             deltas + offsets + array;
    // The length includes the 6-byte header of format, length and language.
    return BigEndian16(4) + BigEndian16(static_cast<U>(6 + body.size())) + BigEndian16(0) + body;
}

// Maps codes first through first + size - 1 to the listed glyphs; the length is the 10-byte header
// plus 2 bytes per glyph.
std::string CmapFormat6(uint16_t first, const std::vector<uint16_t>& glyphs) {
    std::string data = BigEndian16(6) + BigEndian16(static_cast<U>(10 + 2 * glyphs.size())) + BigEndian16(0) +
                       BigEndian16(first) + BigEndian16(static_cast<U>(glyphs.size()));
    for (const uint16_t glyph : glyphs) data += BigEndian16(glyph);
    return data;
}

// One group per code, with start and end both that code. The length is the 16-byte header plus 12
// bytes per group, so two codes give 40.
std::string CmapFormat12(const std::map<uint32_t, uint32_t>& glyphs) {
    std::string groups;
    for (const auto& [code, glyph] : glyphs) groups += BigEndian32(code) + BigEndian32(code) + BigEndian32(glyph);
    return BigEndian16(12) + BigEndian16(0) + BigEndian32(static_cast<U>(16 + groups.size())) + BigEndian32(0) +
           BigEndian32(static_cast<U>(glyphs.size())) + groups;
}

std::string TrueTypeProgram(const TrueTypeProgramSpec& spec) {
    const auto glyphCount = static_cast<U>(spec.Glyphs.size());
    std::string glyf, loca, hmtx;
    for (const TrueTypeGlyph& glyph : spec.Glyphs) {
        // loca gets each glyph's start in 2-byte words before its data is added, plus one closing
        // entry, glyphCount + 1 entries in all. Glyf pads to an even length, so the halving is
        // exact.
        loca += BigEndian16(static_cast<U>(glyf.size() / 2));
        glyf += Glyf(glyph);
        // Each metric is the glyph's advance followed by a left side bearing of 0.
        hmtx += BigEndian16(glyph.Advance) + BigEndian16(0);
    }
    loca += BigEndian16(static_cast<U>(glyf.size() / 2));
    // Encoding record offsets count from the start of cmap: a 4-byte header, 8 bytes per record,
    // then the earlier subtables. With two subtables the first starts at 20, and the second 20
    // bytes later if the first is 20 bytes long.
    std::string cmap = BigEndian16(0) + BigEndian16(static_cast<U>(spec.Subtables.size()));
    std::string subtables;
    for (const TrueTypeSubtable& subtable : spec.Subtables) {
        cmap += BigEndian16(subtable.Platform) + BigEndian16(subtable.Encoding) +
                BigEndian32(static_cast<U>(4 + 8 * spec.Subtables.size() + subtables.size()));
        subtables += subtable.Data;
    }
    cmap += subtables;
    const std::string head = BigEndian32(0x10000) + BigEndian32(0x10000) + BigEndian32(0) + BigEndian32(0x5F0F3CF5) +
                             BigEndian16(0) + BigEndian16(1000) + std::string(16, '\0') + BigEndian16(0) +
                             BigEndian16(0) + BigEndian16(1000) + BigEndian16(1000) + BigEndian16(0) +
                             BigEndian16(8) + BigEndian16(2) + BigEndian16(0) + BigEndian16(0);
    // Its last field is the number of horizontal metrics, matching the one hmtx entry written per
    // glyph.
    const std::string hhea = BigEndian32(0x10000) + BigEndian16(800) + BigEndian16(0xFF38) + BigEndian16(0) +
                             BigEndian16(1000) + BigEndian16(0) + BigEndian16(0) + BigEndian16(1000) +
                             BigEndian16(1) + BigEndian16(0) + BigEndian16(0) + std::string(8, '\0') +
                             BigEndian16(0) + BigEndian16(glyphCount);
    // A negative MaxpGlyphs takes the real glyph count. Any other value is written as given, even
    // one that disagrees with loca and hmtx.
    const U maxpGlyphs = spec.MaxpGlyphs >= 0 ? static_cast<U>(spec.MaxpGlyphs) : glyphCount;
    const std::string maxp = BigEndian32(0x10000) + BigEndian16(maxpGlyphs) + BigEndian16(8) + BigEndian16(2) +
                             BigEndian16(0) + BigEndian16(0) + BigEndian16(2) + std::string(16, '\0');
    const std::string post = BigEndian32(0x30000) + std::string(28, '\0');
    std::vector<std::pair<std::string, std::string>> tables;
    // Tables go in ascending tag order, as a TrueType directory lists them, with cmap first when
    // HasCmap includes it.
    if (spec.HasCmap) tables.emplace_back("cmap", cmap);
    for (auto& table : std::vector<std::pair<std::string, std::string>>{
             {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp},
             {"post", post}}) {
        tables.push_back(std::move(table));
    }
    return Sfnt(tables);
}

}  // namespace qz::testing
