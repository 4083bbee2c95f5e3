#pragma once
// The character maps (cmap subtables) of a TrueType or OpenType program,
// read as the program writes them. FreeType gives glyph 0 both for a code a
// subtable maps there and for one no subtable holds, and hides glyph
// indices past the program's glyphs; a look-up here tells the three apart,
// so that a subset's real glyph at index 0 is drawn, a code no map holds
// is drawn as other readers draw it, and a map into glyphs the program
// lacks draws nothing.
//
// A plain value: it keeps a copy of the program's cmap table and borrows
// nothing. Every read is checked against the table's end, so a table that
// is cut short, overlaps itself or counts more entries than it holds gives
// fewer mappings, never a read out of range.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::content {

// Subtables of one cmap read at most: fonts carry a handful, and every
// look-up may try each of them.
inline constexpr size_t kMaxCmapSubtables = 64;

struct TqzCmapSubtable {
    uint16_t Platform = 0;
    uint16_t Encoding = 0;
    uint16_t Format = 0;
    size_t Offset = 0;  // from the start of the cmap table
};

class TqzTrueTypeCmap {
public:
    // The cmap of an sfnt program, or of the first font of a collection;
    // no subtables when the program has none or it cannot be read.
    explicit TqzTrueTypeCmap(std::string_view program);

    const std::vector<TqzCmapSubtable>& Subtables() const { return FSubtables; }
    bool Has(uint16_t platform, uint16_t encoding) const;
    // A subtable whose codes are Unicode: (3,1), (3,10) or any of platform 0
    // but its variation sequences.
    static bool IsUnicode(const TqzCmapSubtable& subtable);

    // The glyph index subtable `index` maps `code` to, as it stands (glyph
    // 0 and indices past the program's glyphs included); none when the code
    // lies outside the subtable's ranges or on a zero of its glyph arrays,
    // which is how subtables leave codes out.
    std::optional<uint32_t> Lookup(size_t index, uint32_t code) const;
    // The same in the first subtable of (platform, encoding); none without one.
    std::optional<uint32_t> Lookup(uint16_t platform, uint16_t encoding, uint32_t code) const;

private:
    uint32_t U16(size_t at) const;
    uint32_t U32(size_t at) const;
    bool Holds(size_t at, size_t bytes) const { return at <= FTable.size() && bytes <= FTable.size() - at; }
    std::optional<uint32_t> ByteArray(size_t at, uint32_t code) const;
    std::optional<uint32_t> HighByte(size_t at, uint32_t code) const;
    std::optional<uint32_t> Segments(size_t at, uint32_t code) const;
    std::optional<uint32_t> Trimmed(size_t at, uint32_t code, bool wide) const;
    std::optional<uint32_t> Groups(size_t at, uint32_t code, bool manyToOne) const;

    std::string FTable;
    std::vector<TqzCmapSubtable> FSubtables;
};

}  // namespace qz::content
