#pragma once
// TqzGlyphOutlines: glyph outlines of PDF fonts for a rendering device. It
// opens each font's embedded program with FreeType (Type 1, bare CFF,
// TrueType, OpenType; simple and composite), or, for fonts without a usable
// program, an installed substitute found through fontconfig (characters it
// lacks from another installed face that holds them; vertical text in its
// vertical forms), selects the glyph a shown character names and gives its
// outline in text space for a font size of 1. Type 3 fonts have no
// outlines here: their glyphs are content streams the interpreter runs.
//
// One per document, kept with what it keeps by its objects, so that the
// pages of a file drawn one after another open its fonts once; a device
// keeps its own for fonts of no document. It owns its FreeType library,
// the faces (with a copy of each program's bytes) and the outlines it
// made; fonts are only borrowed for the call and known by their identity,
// never by their address, so that a font freed and another made where it
// was (the fonts of one remade appearance after another's) are never shown
// through each other's glyphs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::document {
class TqzPDDocument;
}

namespace qz::content {

class TqzPDFont;

// Fonts whose faces stay open at once; a page seldom uses more than a few
// dozen, and past this the cache starts again rather than growing.
inline constexpr size_t kMaxCachedFaces = 128;
// Bytes of embedded programs the open faces hold copies of: a page whose
// fonts add up to more starts the cache again rather than holding them all.
inline constexpr size_t kMaxCachedFaceBytes = size_t{256} << 20;
// Outlines kept at once over all fonts: a page of CJK text uses a few
// thousand glyphs; past this the glyph caches start again.
inline constexpr size_t kMaxCachedGlyphs = 20000;
// Points one outline may have: real glyphs have a few hundred, and a
// hostile program must not make one glyph cost megabytes.
inline constexpr size_t kMaxOutlinePoints = 200000;

struct TqzGlyphOutline {
    // 'm' (1 point), 'l' (1 point), 'c' (3 points), 'h' (0 points); points as
    // x,y pairs in text space for a font size of 1 (glyph space through the
    // font matrix, 1000 units = 1.0 for a usual font), y up. Empty ops: the
    // glyph draws nothing (a space).
    std::vector<char> Ops;
    std::vector<double> Points;
};

class TqzGlyphOutlines {
public:
    TqzGlyphOutlines();
    ~TqzGlyphOutlines();
    TqzGlyphOutlines(const TqzGlyphOutlines&) = delete;
    TqzGlyphOutlines& operator=(const TqzGlyphOutlines&) = delete;

    // The outlines of the fonts of `document`, made on first need; none
    // for a document not loaded.
    static TqzGlyphOutlines* Of(document::TqzPDDocument& document);

    // The outline of the glyph that `code` (with `charName`, as DrawChar
    // receives them) selects in `font`; nullptr when the font gives no glyph
    // (nothing is drawn). Valid until the next call. Never throws on a bad
    // font program: a program FreeType cannot open falls back to an
    // installed substitute.
    const TqzGlyphOutline* Find(TqzPDFont& font, uint32_t code, const std::string& charName);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace qz::content
