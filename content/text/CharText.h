#pragma once
// The Unicode text of one shown character code of a font: through the
// font's ToUnicode map first, then (simple fonts) its glyph name through the
// glyph lists, then the byte itself read in the platform's 8-bit code page.

#include <cstdint>
#include <string>

namespace qz::content {

class TqzPDFont;

// The code points of the character that takes the `length` bytes of `str`
// from `pos`; `charName` is the glyph name the font gave for it (may be
// empty). Empty when nothing tells what the character is.
std::u32string CharacterText(const TqzPDFont& font, const std::string& str, size_t pos, size_t length,
                             const std::string& charName);

}  // namespace qz::content
