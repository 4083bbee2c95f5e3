#pragma once
// The Unicode text of the character codes a font shows: through the font's
// ToUnicode map first; for a composite font then through its CIDs (a
// /ToUnicode named Identity, the character collection's map, the embedded
// program's cmap); for a simple font through the glyph name the file's
// encoding, else the embedded program's own encoding, else the model's
// table gives, and at last the byte itself in the platform's 8-bit code
// page.
//
// One decoder per font, made for the page being read: it borrows the font,
// which must outlive it, and keeps what it read of the font's encoding.

#include <cstdint>
#include <memory>
#include <string>

#include "content/fonts/FontCharNames.h"

namespace qz::content {

class TqzPDFont;

class TqzCharText {
public:
    explicit TqzCharText(TqzPDFont& font);

    // The code points of the character that takes the `length` bytes of
    // `str` from `pos`; `charName` is the glyph name the font gave for it
    // (may be empty). Empty when nothing tells what the character is.
    std::u32string Text(const std::string& str, size_t pos, size_t length, const std::string& charName) const;

private:
    std::u32string CompositeText(int64_t code, size_t length) const;
    std::u32string SimpleText(int64_t code, const std::string& charName) const;
    // The program's map, read when a character first needs it: most fonts
    // never do, their ToUnicode map saying it all.
    const TqzProgramCharMap* Program() const;

    TqzPDFont& FFont;
    mutable const TqzProgramCharMap* FProgram = nullptr;
    mutable bool FProgramAsked = false;
    // Simple fonts: the names the file's /Encoding gives.
    std::unique_ptr<TqzFileEncoding> FFileEncoding;
    // Composite fonts whose /ToUnicode is the name Identity-H (or -V): the
    // codes are the characters.
    bool FIdentityToUnicode = false;
    bool FZapfDingbats = false;
};

}  // namespace qz::content
