#pragma once
// What a font says its character codes are, beyond its ToUnicode map, for
// reading text: the glyph names its file's /Encoding gives (base encoding
// and /Differences), and what its embedded program tells: the glyph names
// of a Type 1 or CFF program's own encoding, and the characters of each
// glyph from a TrueType or OpenType program's Unicode cmap or glyph names.
//
// Plain values, made from the dictionary or the program bytes they are
// given; nothing is borrowed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::content {

// The glyph names a simple font's /Encoding gives each byte: the named base
// encoding (itself or /BaseEncoding), then /Differences. `Given` tells the
// codes the file decides (every code when it names a base encoding, where
// the name may be empty); elsewhere the font's own encoding counts.
struct TqzFileEncoding {
    std::array<std::string, 256> Names;
    std::array<bool, 256> Given{};
};
TqzFileEncoding FileEncodingNames(const core::TqzPDDictionary* fontDict);

// Programs with more glyphs than this are not TrueType or CFF programs
// (their glyph indices are 16-bit); anything beyond is never asked for.
inline constexpr size_t kMaxProgramGlyphs = 65536;

struct TqzProgramCharMap {
    // By byte: the glyph name of the program's own encoding; empty where
    // it has none (and for programs without one, as TrueType).
    std::array<std::string, 256> EncodingNames;
    // By glyph index: the character the program's Unicode cmap maps to it
    // (its lowest code), 0 where none does.
    std::vector<char32_t> GlyphUnicodes;
    // By glyph index, for glyphs no cmap maps: what their names spell.
    std::unordered_map<uint32_t, std::u32string> GlyphNameTexts;

    // The text of glyph `gid`; empty when the program does not tell.
    std::u32string GlyphText(uint32_t gid) const;
};

// The map of `program`; none when FreeType cannot open it.
std::unique_ptr<TqzProgramCharMap> ReadProgramCharMap(const std::string& program);

}  // namespace qz::content
