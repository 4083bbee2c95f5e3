#pragma once
// The characters a text device collects from a page and the lines it groups
// them into: each line's text with one box per UTF-16 unit, so that a search
// can turn a hit's position in the line into a rectangle on the page.
//
// Grouping keeps the content stream's order (what `pdftotext -raw` calls raw
// order): a line ends where the baseline moves, the writing direction turns
// or the text jumps back; a blank stands where the content showed a space
// character or left a gap wider than a fraction of the font size.
//
// Plain values: lines own their texts and boxes.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::content {

// A box in points, y from the top of the (rotated) page.
struct TqzCharRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

// One character as the device measured it. Positions along and across the
// reading direction are in points, in a frame turned by Rot quarter turns
// so that the text runs towards larger Along.
struct TqzTextChar {
    std::u32string Text;  // empty: a space (a word break, nothing to show)
    TqzCharRect Rect;
    double Along = 0;     // where the glyph starts
    double AlongEnd = 0;  // where its advance (without spacing) ends
    double Base = 0;      // the baseline
    double FontSize = 0;  // the font size on the page
    int32_t Rot = 0;      // 0 left to right, 1 top to bottom, 2 upside down, 3 bottom to top
    double OriginX = 0;   // the glyph's origin on the page, y from the top
    double OriginY = 0;
    bool Vertical = false;  // shown in a font of vertical writing
};

struct TqzTextLine {
    std::u16string Text;
    std::vector<TqzCharRect> Rects;  // one per UTF-16 unit of Text
};
using TqzTextLines = std::vector<TqzTextLine>;

struct TqzLineOptions {
    // Blanks in proportion to the gaps and the line's indent, instead of
    // one blank per word break.
    bool Formatting = false;
    // Blanks at the start and end of each line are dropped.
    bool TrimSpaces = false;
    // Each glyph of vertical writing is a line of its own, as the common
    // text extractors give such columns; a search reads a column as one
    // line instead.
    bool VerticalGlyphLines = false;
};

// A gap wider than this share of the font size separates two words.
inline constexpr double kWordGap = 0.15;
// A glyph that starts further than this share of the font size back over
// the previous one begins a new word (overlapping text, not kerning).
inline constexpr double kWordOverlap = 0.2;
// A baseline that moves by more than this share of the font size starts a
// new line.
inline constexpr double kLineShift = 0.5;
// Text that starts this many font sizes before the previous glyph starts a
// new line (a jump back); smaller overlaps are kerning or overprinting.
inline constexpr double kJumpBack = 1.0;
// Width of one blank, as a share of the font size, when gaps are shown as
// blanks in proportion.
inline constexpr double kBlankWidth = 0.3;
// The most blanks one gap or indent becomes: a gap across a wide page must
// not turn into pages of blanks.
inline constexpr int32_t kMaxBlanks = 200;

// Groups the characters, in the order given, into lines.
TqzTextLines BuildTextLines(const std::vector<TqzTextChar>& chars, const TqzLineOptions& options);

// The text of line `index` (0-based); empty outside the lines.
std::u16string linesGetText(const TqzTextLines& lines, int32_t index);
// The box of UTF-16 unit `charIndex` (0-based) of line `line`; false (and a
// zero box) outside them.
bool lineGetCharRect(const TqzTextLines& lines, int32_t line, int32_t charIndex, TqzCharRect& rect);
// Releases the lines.
void freeLines(TqzTextLines& lines);

// Code points to UTF-16.
std::u16string CodePointsToUtf16(const std::u32string& text);

}  // namespace qz::content
