#include "content/fonts/TrueTypeCmap.h"

#include <algorithm>

namespace qz::content {

namespace {

uint32_t BigEndian(std::string_view data, size_t at, size_t bytes) {
    if (at > data.size() || bytes > data.size() - at) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
    return value;
}

// The cmap table of an sfnt program (the first font of a collection); empty
// when there is none.
std::string_view CmapTable(std::string_view program) {
    size_t font = 0;
    if (program.substr(0, 4) == "ttcf" && BigEndian(program, 8, 4) > 0) font = BigEndian(program, 12, 4);
    if (font > program.size()) return {};
    const uint32_t tables = BigEndian(program, font + 4, 2);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = font + 12 + 16 * static_cast<size_t>(i);
        if (record + 16 > program.size()) break;
        if (program.substr(record, 4) != "cmap") continue;
        const size_t offset = BigEndian(program, record + 8, 4);
        if (offset >= program.size()) return {};
        // A length past the program's end is cut to what it holds.
        return program.substr(offset, BigEndian(program, record + 12, 4));
    }
    return {};
}

}  // namespace

TqzTrueTypeCmap::TqzTrueTypeCmap(std::string_view program) : FTable(CmapTable(program)) {
    const uint32_t count = U16(2);
    for (uint32_t i = 0; i < count && FSubtables.size() < kMaxCmapSubtables; ++i) {
        const size_t record = 4 + 8 * static_cast<size_t>(i);
        if (!Holds(record, 8)) break;
        TqzCmapSubtable subtable;
        subtable.Platform = static_cast<uint16_t>(U16(record));
        subtable.Encoding = static_cast<uint16_t>(U16(record + 2));
        subtable.Offset = U32(record + 4);
        if (!Holds(subtable.Offset, 2)) continue;
        subtable.Format = static_cast<uint16_t>(U16(subtable.Offset));
        FSubtables.push_back(subtable);
    }
}

uint32_t TqzTrueTypeCmap::U16(size_t at) const { return BigEndian(FTable, at, 2); }
uint32_t TqzTrueTypeCmap::U32(size_t at) const { return BigEndian(FTable, at, 4); }

bool TqzTrueTypeCmap::Has(uint16_t platform, uint16_t encoding) const {
    return std::any_of(FSubtables.begin(), FSubtables.end(), [&](const TqzCmapSubtable& subtable) {
        return subtable.Platform == platform && subtable.Encoding == encoding;
    });
}

bool TqzTrueTypeCmap::IsUnicode(const TqzCmapSubtable& subtable) {
    if (subtable.Platform == 0) return subtable.Encoding != 5;
    return subtable.Platform == 3 && (subtable.Encoding == 1 || subtable.Encoding == 10);
}

std::optional<uint32_t> TqzTrueTypeCmap::Lookup(uint16_t platform, uint16_t encoding, uint32_t code) const {
    for (size_t i = 0; i < FSubtables.size(); ++i) {
        if (FSubtables[i].Platform == platform && FSubtables[i].Encoding == encoding) return Lookup(i, code);
    }
    return std::nullopt;
}

std::optional<uint32_t> TqzTrueTypeCmap::Lookup(size_t index, uint32_t code) const {
    if (index >= FSubtables.size()) return std::nullopt;
    const size_t at = FSubtables[index].Offset;
    switch (FSubtables[index].Format) {
        case 0: return ByteArray(at, code);
        case 2: return HighByte(at, code);
        case 4: return Segments(at, code);
        case 6: return Trimmed(at, code, false);
        case 10: return Trimmed(at, code, true);
        case 12: return Groups(at, code, false);
        case 13: return Groups(at, code, true);
        default: return std::nullopt;  // 8 (mixed widths) and 14 (variations) map nothing drawn here
    }
}

std::optional<uint32_t> TqzTrueTypeCmap::ByteArray(size_t at, uint32_t code) const {
    if (code > 0xFF || !Holds(at + 6 + code, 1)) return std::nullopt;
    const auto glyph = static_cast<uint8_t>(FTable[at + 6 + code]);
    return glyph != 0 ? std::optional<uint32_t>(glyph) : std::nullopt;
}

// Format 2: a byte is a one-byte code when its key is subheader 0, else the
// first byte of a two-byte code whose second byte its subheader maps.
std::optional<uint32_t> TqzTrueTypeCmap::HighByte(size_t at, uint32_t code) const {
    if (code > 0xFFFF) return std::nullopt;
    const uint32_t high = code > 0xFF ? code >> 8 : code;
    const uint32_t key = U16(at + 6 + 2 * static_cast<size_t>(high));
    if ((code > 0xFF) == (key == 0) || !Holds(at + 6 + 2 * static_cast<size_t>(high), 2)) return std::nullopt;
    const size_t header = at + 518 + static_cast<size_t>(key / 8) * 8;
    if (!Holds(header, 8)) return std::nullopt;
    const uint32_t low = code & 0xFF;
    const uint32_t first = U16(header), count = U16(header + 2);
    if (low < first || low - first >= count) return std::nullopt;
    const size_t entry = header + 6 + U16(header + 6) + 2 * static_cast<size_t>(low - first);
    if (!Holds(entry, 2) || U16(entry) == 0) return std::nullopt;
    return (U16(entry) + U16(header + 4)) & 0xFFFF;
}

// Format 4: the first segment whose end is at or above the code holds it
// when it starts at or below it. A delta alone may lead to glyph 0, as
// subsets that put a real glyph there write it; a zero in the glyph array
// is a code left out.
std::optional<uint32_t> TqzTrueTypeCmap::Segments(size_t at, uint32_t code) const {
    if (code > 0xFFFF) return std::nullopt;
    const size_t segments = U16(at + 6) / 2;
    const size_t ends = at + 14, starts = ends + 2 * segments + 2;
    const size_t deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
    if (!Holds(offsets, 2 * segments)) return std::nullopt;
    // The ends are in order in any real table; in a broken one the search
    // still ends on one segment.
    size_t low = 0, high = segments;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (U16(ends + 2 * middle) < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == segments || code < U16(starts + 2 * low)) return std::nullopt;
    const uint32_t delta = U16(deltas + 2 * low);
    const uint32_t rangeOffset = U16(offsets + 2 * low);
    if (rangeOffset == 0) return (code + delta) & 0xFFFF;
    const size_t entry = offsets + 2 * low + rangeOffset + 2 * static_cast<size_t>(code - U16(starts + 2 * low));
    if (!Holds(entry, 2) || U16(entry) == 0) return std::nullopt;
    return (U16(entry) + delta) & 0xFFFF;
}

// Formats 6 and 10: one run of codes and its glyph array (16-bit first code
// and count, or 32-bit ones after a longer header).
std::optional<uint32_t> TqzTrueTypeCmap::Trimmed(size_t at, uint32_t code, bool wide) const {
    const uint32_t first = wide ? U32(at + 12) : U16(at + 6);
    const uint32_t count = wide ? U32(at + 16) : U16(at + 8);
    if (code < first || code - first >= count) return std::nullopt;
    const size_t entry = at + (wide ? 20 : 10) + 2 * static_cast<size_t>(code - first);
    if (!Holds(entry, 2) || U16(entry) == 0) return std::nullopt;
    return U16(entry);
}

// Formats 12 and 13: groups of codes, in order, each mapped to consecutive
// glyphs or all to one.
std::optional<uint32_t> TqzTrueTypeCmap::Groups(size_t at, uint32_t code, bool manyToOne) const {
    if (!Holds(at, 16)) return std::nullopt;
    const size_t groups = std::min<size_t>(U32(at + 12), (FTable.size() - at - 16) / 12);
    const auto group = [&](size_t i) { return at + 16 + 12 * i; };
    size_t low = 0, high = groups;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (U32(group(middle) + 4) < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == groups) return std::nullopt;
    const uint32_t start = U32(group(low));
    if (code < start) return std::nullopt;
    const uint32_t glyph = U32(group(low) + 8);
    return manyToOne ? glyph : glyph + (code - start);
}

}  // namespace qz::content
