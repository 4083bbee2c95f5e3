#pragma once
// The content texts of field appearance states: the box, bevel, caption,
// value or mark each kind draws, as 8-bit text ready to become a form
// XObject's stream. Pure text building; the states' form XObjects and font
// resources are made in FieldAppearance.cpp.
//
// Sizes are those of the form's box (its /BBox); y grows upwards from the
// box's lower-left corner. Values and captions are 8-bit text and are
// escaped as literal strings, so that a ")" or "\" in a value cannot end
// the string early and break the content.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/PDBookmark.h"
#include "forms/fields/FieldTypes.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"

namespace qz::forms::field_content {

using document::TqzPDColorValue;

// What every state of a field is drawn with.
struct TqzStateStyle {
    TqzPDColorValue Background;
    TqzPDColorValue Border;
    std::string FontTag;            // the font resource name
    int32_t FontSize = 0;           // the field font's size
    platform::TColor FontColor = 0;
    // The field font, to measure values with (at the size drawn).
    platform::PlatformFont Font;
    // Where a one-line value sits between the box's margins.
    TqzFieldJustification Justification = TqzFieldJustification::fjLeftJustified;
    // A comb field's number of cells, one character centred in each; 0
    // for a plain field.
    int32_t CombCells = 0;
};

// The appearance states, as the builders number them.
inline constexpr int32_t kStateNormal = 0;    // normal, on, multiline
inline constexpr int32_t kStateRollover = 1;  // rollover, off, single line
inline constexpr int32_t kStateDown = 2;

// A real as content writes it: at most six decimals, "." as separator.
std::string Num(double value);
// The size text is drawn at: the field font's size times 0.75, rounded
// halves to even (sizes beyond 10000 either way held to it first).
int32_t DrawnSize(int32_t size);
// DrawnSize as text.
std::string ScaledSize(int32_t size);
// The font colour's red, green and blue, each /255 with four decimals.
std::string FontColorText(platform::TColor color);
// A colour's operands and operator: grey "g", CMYK "k", else the three
// first components "rg"; upper case to stroke. Empty for no colour
// (a transparent /MK entry): nothing is painted with it.
std::string Paint(const TqzPDColorValue& color, bool stroke);
// The text between the parentheses of a shown string.
std::string Shown(std::string_view bytes);

// A push button with its caption at (x, y).
std::string PushButtonContent(double x, double y, double w, double h, const TqzStateStyle& style,
                              std::string_view caption);
// A check box's state; `sizeText` is the font size written before Tf.
std::string CheckBoxContent(double w, double h, const TqzStateStyle& style, int32_t state, char symbol,
                            std::string_view sizeText);
// A radio item's state, pressed (`down`) or not.
std::string RadioItemContent(double w, double h, const TqzStateStyle& style, int32_t state, char symbol, bool down);
// A new text field: state 0 (multiline) its value's lines from the top,
// else one line at height y.
std::string PageTextFieldContent(double y, double w, double h, const TqzStateStyle& style, int32_t state,
                                 std::string_view value);
// A new combo or list box: a sunken box and the value.
std::string PageChoiceContent(double w, double h, const TqzStateStyle& style, std::string_view value);
// An existing combo box's value after a change.
std::string ComboBoxContent(double w, double h, const TqzStateStyle& style, std::string_view value);
// An existing text field's (or list box's) value after a change: state 0
// the value broken into lines that fit the box, else one line.
std::string TextFieldContent(double w, double h, const TqzStateStyle& style, int32_t state, std::string_view value,
                             const platform::PlatformFont& font);
// A visible signature: its lines from the top of a box `textHeight` high.
std::string SignatureContent(double w, double h, double textHeight, const TqzStateStyle& style,
                             const std::vector<std::string>& lines);

// `value` with CR LF put in where a line reaches `width` points, after the
// last of " ,-.:;" before it (inside a word longer than the line); widths
// measured in `font` two sizes smaller, as the value is drawn smaller than
// its font's size.
std::string InsertLineBreakByWidth(std::string_view value, double width, const platform::PlatformFont& font);
// Lines of a text split at CR, LF and CR LF.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace qz::forms::field_content
