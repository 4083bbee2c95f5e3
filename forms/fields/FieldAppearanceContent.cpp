#include "forms/fields/FieldAppearanceContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/Conversions.h"
#include "core/PDString.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/fields/FieldTextMeasure.h"
#include "platform/Rounding.h"
#include "platform/SystemColors.h"

namespace qz::forms::field_content {

namespace {

// The width a line of a changed multiline value may take: the box less the
// margins on both sides.
constexpr double kLineBreakMargin = 8.0 / 3.0;
// Colour values with this high byte stand for a screen element's colour.
constexpr platform::TColor kSystemColorMark = 0xFF000000u;
// Field font sizes as drawn: a record beyond them (from a hostile /DA) is
// held to them so that lines and positions stay finite and short.
constexpr int32_t kMaxFontSize = 10000;

int32_t HeldSize(int32_t size) { return std::clamp(size, -kMaxFontSize, kMaxFontSize); }

std::string Pair(double a, double b) { return Num(a) + " " + Num(b); }

// `ops` painted with `color`, or nothing for no colour.
std::string PaintWith(const TqzPDColorValue& color, bool stroke, const std::string& ops) {
    const std::string paint = Paint(color, stroke);
    return paint.empty() ? std::string() : paint + ops;
}

// The text head every state with text shares.
std::string TextHead(const TqzStateStyle& style, std::string_view sizeText) {
    return "BT /" + style.FontTag + " " + std::string(sizeText) + " Tf " + FontColorText(style.FontColor) + " rg ";
}

// The value's width in points at the size it is drawn at (0.75 of the
// field font's size).
double DrawnWidth(std::string_view text, const TqzStateStyle& style) {
    platform::PlatformFont drawn = style.Font;
    drawn.Size = DrawnSize(style.FontSize);
    return TextSize(text, drawn).Width * kPointsPerPixel;
}

// The start of a one-line value placed by the justification between `left`
// and `right`.
double JustifiedX(std::string_view value, double left, double right, const TqzStateStyle& style) {
    switch (style.Justification) {
        case TqzFieldJustification::fjCentered: return (left + right - DrawnWidth(value, style)) / 2;
        case TqzFieldJustification::fjRightJustified: return right - DrawnWidth(value, style);
        case TqzFieldJustification::fjLeftJustified: break;
    }
    return left;
}

// A one-line value from (x, y) on, shown whole or, in a comb field, one
// character centred in each cell of the box's width `w`.
std::string ShowLine(std::string_view value, double x, double y, double w, const TqzStateStyle& style) {
    if (style.CombCells <= 0 || value.empty()) return Pair(x, y) + " Td (" + Shown(value) + ") Tj";
    const double cell = w / style.CombCells;
    std::string text;
    double at = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string_view c = value.substr(i, 1);
        const double start = cell * static_cast<double>(i) + (cell - DrawnWidth(c, style)) / 2;
        text += (i == 0 ? Pair(start, y) : Pair(start - at, 0)) + " Td (" + Shown(c) + ") Tj ";
        at = start;
    }
    text.pop_back();
    return text;
}

std::string DropTrailingBlank(std::string text) {
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The check box's and radio item's frame: the background inset 0.6, the
// border 0.5 in.
std::string MarkFrame(double w, double h, const TqzStateStyle& style) {
    return PaintWith(style.Background, false, " 0 w 0.6 0.6 " + Pair(w - 2, h - 2) + " re f ") +
           PaintWith(style.Border, true, " 1 w 0.5 0.5 " + Pair(w - 1, h - 1) + " re s ");
}

std::string Mark(double w, double h, const TqzStateStyle& style, char symbol, std::string_view sizeText) {
    return "q 1 1 " + Pair(w - 2, h - 2) + " re W n " + TextHead(style, sizeText) + " 1 0 0 1 0.77 1.405 Tm (" +
           Shown(std::string_view(&symbol, 1)) + ") Tj ET Q";
}

// The radio item's pressed frame: the box filled and a black border.
std::string PressedFrame(double w, double h, const TqzStateStyle& style) {
    std::string text = PaintWith(style.Background, false, " 0 w 0.6 0.6 " + Pair(w - 2, h - 2) + " re f ");
    text += PaintWith(style.Border, true, " ");
    if (!Paint(style.Background, false).empty()) text += "0 0 " + Pair(w, h) + " re f ";
    return text + "0 G 1 w 0.5 0.5 " + Pair(w - 1, h - 1) + " re s ";
}

bool IsWhite(const TqzPDColorValue& color) {
    switch (color.ColorSpace) {
        case document::TqzPDColorSpaceType::DeviceGray: return color.Value[0] == 1;
        case document::TqzPDColorSpaceType::DeviceCMYK:
            return color.Value[0] == 0 && color.Value[1] == 0 && color.Value[2] == 0 && color.Value[3] == 0;
        default: return color.Value[0] == 1 && color.Value[1] == 1 && color.Value[2] == 1;
    }
}

// A changed text field's colour: no colour, or a black one, counts as white.
TqzPDColorValue WhiteWhenUnset(const TqzPDColorValue& color) {
    if (color.ColorSpace == document::TqzPDColorSpaceType::Transparent ||
        (color.Value[0] == 0 && color.Value[1] == 0 && color.Value[2] == 0 &&
         color.ColorSpace != document::TqzPDColorSpaceType::DeviceCMYK)) {
        TqzPDColorValue white;
        white.ColorSpace = document::TqzPDColorSpaceType::DeviceRGB;
        white.Value[0] = white.Value[1] = white.Value[2] = 1;
        return white;
    }
    return color;
}

}  // namespace

std::string Num(double value) { return core::FloatToStringLocale(value); }

int32_t DrawnSize(int32_t size) { return platform::RoundHalfEven(static_cast<double>(HeldSize(size)) * 0.75); }

std::string ScaledSize(int32_t size) { return core::IntegerToString(DrawnSize(size)); }

std::string FontColorText(platform::TColor color) {
    if ((color & kSystemColorMark) == kSystemColorMark) color = platform::GetSysColor(color & 0xFFu);
    return core::ColorToPDFColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color));
}

std::string Paint(const TqzPDColorValue& color, bool stroke) {
    switch (color.ColorSpace) {
        case document::TqzPDColorSpaceType::Transparent: return {};
        case document::TqzPDColorSpaceType::DeviceGray: return Num(color.Value[0]) + (stroke ? " G" : " g");
        case document::TqzPDColorSpaceType::DeviceCMYK:
            return Num(color.Value[0]) + " " + Num(color.Value[1]) + " " + Num(color.Value[2]) + " " +
                   Num(color.Value[3]) + (stroke ? " K" : " k");
        case document::TqzPDColorSpaceType::DeviceRGB: break;
    }
    return Num(color.Value[0]) + " " + Num(color.Value[1]) + " " + Num(color.Value[2]) + (stroke ? " RG" : " rg");
}

std::string Shown(std::string_view bytes) { return core::EscapeLiteral(bytes); }

std::string PushButtonContent(double x, double y, double w, double h, const TqzStateStyle& style,
                              std::string_view caption) {
    std::string text = PaintWith(style.Background, false, " 0 0 " + Pair(w, h) + " re f ");
    text += PaintWith(style.Border, true, " 0 w 1 1 " + Pair(w - 2, h - 2) + " re s ");
    text += "1 g 2 2 m 2 " + Num(h - 2) + " l " + Pair(w - 2, h - 2) + " l " + Pair(w - 4, h - 4) + " l 4 " +
            Num(h - 4) + " l 4 4 l f 0.502 g " + Pair(w - 2, h - 2) + " m " + Num(w - 2) + " 2 l 2 2 l 4 4 l " +
            Num(w - 4) + " 4 l " + Pair(w - 4, h - 4) + " l f q 4 4 " + Pair(w - 8, h - 8) + " re W n ";
    text += TextHead(style, ScaledSize(style.FontSize)) + " 1 0 0 1 " + Pair(x, y) + " Tm (" + Shown(caption) +
            ") Tj ET Q";
    return text;
}

std::string CheckBoxContent(double w, double h, const TqzStateStyle& style, int32_t state, char symbol,
                            std::string_view sizeText) {
    if (state == kStateNormal) return MarkFrame(w, h, style) + Mark(w, h, style, symbol, sizeText);
    if (state == kStateRollover) return DropTrailingBlank(MarkFrame(w, h, style));
    return {};
}

std::string RadioItemContent(double w, double h, const TqzStateStyle& style, int32_t state, char symbol, bool down) {
    const std::string sizeText = core::IntegerToString(HeldSize(style.FontSize));
    if (!down) return CheckBoxContent(w, h, style, state, symbol, sizeText);
    if (state == kStateNormal) return PressedFrame(w, h, style) + Mark(w, h, style, symbol, sizeText);
    if (state == kStateRollover) return DropTrailingBlank(PressedFrame(w, h, style));
    return {};
}

std::string PageTextFieldContent(double y, double w, double h, const TqzStateStyle& style, int32_t state,
                                 std::string_view value) {
    const int32_t size = HeldSize(style.FontSize);
    std::string text = PaintWith(style.Background, false, " 0 0 " + Pair(w, h) + " re f ");
    text += PaintWith(style.Border, true, " 0.5 0.5 " + Pair(w - 1, h - 1) + " re S ");
    text += "/Tx BMC q 1 1 " + Pair(w - 2, h - 2) + " re W n " + TextHead(style, ScaledSize(size));
    if (state != kStateNormal) {
        return text + ShowLine(value, JustifiedX(value, 2, w - 2, style), y, w, style) + " ET Q EMC";
    }
    // Multiline: the value's own lines, broken where they reach the box's
    // width, one below the other while they fit.
    const std::vector<std::string> lines = page_annots::SplitLines(InsertLineBreakByWidth(value, w - kLineBreakMargin, style.Font));
    text += " 2 " + Num(h - size - 2) + " Td (" + Shown(lines.front()) + ") Tj";
    double used = size;
    for (size_t i = 1; i < lines.size(); ++i) {
        used += size;
        if (used > h) break;
        text += " 0 " + core::IntegerToString(-static_cast<int64_t>(size)) + " Td (" + Shown(lines[i]) + ") Tj";
    }
    return text + " ET Q EMC";
}

std::string PageChoiceContent(double w, double h, const TqzStateStyle& style, std::string_view value) {
    std::string text = PaintWith(style.Background, false, " 0 0 " + Pair(w, h) + " re f ");
    text += PaintWith(style.Border, true, " 1 w 0.5 0.5 " + Pair(w - 1, h - 1) + " re s ");
    text += "0.502 g 1 1 m 1 " + Num(h - 1) + " l " + Pair(w - 1, h - 1) + " l " + Pair(w - 2, h - 2) + " l 2 " +
            Num(h - 2) + " l 2 2 l f 0.7529 g " + Pair(w - 1, h - 1) + " m " + Num(w - 1) + " 1 l 1 1 l 2 2 l " +
            Num(w - 2) + " 2 l " + Pair(w - 2, h - 2) + " l f /Tx BMC q 2 2 " + Pair(w - 4, h - 4) + " re W n ";
    return text + TextHead(style, ScaledSize(style.FontSize)) + " 1 0 0 1 " +
           Pair(JustifiedX(value, 4, w - 4, style), 4.59) + " Tm (" + Shown(value) + ") Tj ET Q EMC";
}

std::string ComboBoxContent(double w, double h, const TqzStateStyle& style, std::string_view value) {
    std::string text = PaintWith(style.Background, false, " 0 0 " + Pair(w, h) + " re f ");
    text += "/Tx BMC q 2 2 " + Pair(w - 4, h - 4) + " re W n " + TextHead(style, ScaledSize(style.FontSize));
    return text + " 1 0 0 1 " + Pair(JustifiedX(value, 4, w - 4, style), 4.59) + " Tm (" + Shown(value) +
           ") Tj ET Q EMC";
}

std::string TextFieldContent(double w, double h, const TqzStateStyle& style, int32_t state, std::string_view value,
                             const platform::PlatformFont& font) {
    const int32_t size = HeldSize(style.FontSize);
    const TqzPDColorValue border = WhiteWhenUnset(style.Border);
    const TqzPDColorValue background = WhiteWhenUnset(style.Background);
    std::string text;
    // A white box draws neither background nor border.
    if (!IsWhite(background)) {
        text = Paint(background, false) + " 0 0 " + Pair(w, h) + " re f " + Paint(border, true) + " 0.5 0.5 " +
               Pair(w - 1, h - 1) + " re S ";
    }
    text += "/Tx BMC q 1 1 " + Pair(w - 2, h - 2) + " re W n " + TextHead(style, ScaledSize(size));
    if (state != kStateNormal) {
        return text + " " + ShowLine(value, JustifiedX(value, 2, w - 2, style), h - size - 2, w, style) + " ET Q EMC";
    }

    text += " 2 " + Num(h - size - 2) + " TD ";
    const std::vector<std::string> lines = page_annots::SplitLines(InsertLineBreakByWidth(value, w - kLineBreakMargin, font));
    double used = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        used += size;
        if (used > h) break;
        // '(' a character, not a literal: GCC 12 warns falsely of a literal copied before a temporary.
        text += '(' + Shown(lines[i]) + ") Tj ";
        if (i + 1 < lines.size()) text += "0 " + core::IntegerToString(-static_cast<int64_t>(size)) + " TD ";
    }
    return text + "ET Q EMC";
}

std::string SignatureContent(double w, double h, double textHeight, const TqzStateStyle& style,
                             const std::vector<std::string>& lines) {
    // Saved and restored as a pair: a lone Q would pop a state the page
    // never pushed.
    std::string text = "q " + PaintWith(style.Background, false, " 0 0 " + Pair(w, h) + " re f ");
    text += Paint(style.Border, true) + "  BT /" + style.FontTag + " " + ScaledSize(style.FontSize) + " Tf " +
            FontColorText(style.FontColor) + " rg  1 0 0 1 " + Pair(0, textHeight - 2) + " Tm 0 -" +
            ScaledSize(style.FontSize) + " TD ";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // '(' a character, not a literal: GCC 12 warns falsely of a literal copied before a temporary.
        text += '(' + Shown(lines[i]) + ") Tj ";
        if (i + 1 < lines.size()) text += "T* ";
    }
    return text + "ET Q";
}

std::string InsertLineBreakByWidth(std::string_view value, double width, const platform::PlatformFont& font) {
    platform::PlatformFont smaller = font;
    smaller.Size = HeldSize(font.Size) - 2;
    std::string result;
    std::string word;
    double lineWidth = 0;
    double wordWidth = 0;
    bool lineHasText = false;  // the result's last line holds text
    bool endsInBreak = false;
    // Each byte is measured once however long the value.
    std::array<int32_t, 256> widths;
    widths.fill(-1);
    for (const char c : value) {
        int32_t& known = widths[static_cast<uint8_t>(c)];
        if (known < 0) known = TextSize(std::string_view(&c, 1), smaller).Width;
        const double charWidth = known;
        lineWidth += charWidth;
        wordWidth += charWidth;
        word += c;
        endsInBreak = false;
        if (c == '\r') {
            result += word;
            word.clear();
            wordWidth = lineWidth = 0;
            lineHasText = false;
        } else if (c == ' ' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';') {
            result += word;
            word.clear();
            wordWidth = 0;
            lineHasText = true;
        }
        if (lineWidth < width) continue;
        if (lineHasText && !word.empty()) {
            // The word started on this line moves whole to the next one.
            result += "\r\n";
            lineWidth = wordWidth;
        } else {
            // A word as long as the line is broken where the line ends.
            result += word + "\r\n";
            word.clear();
            wordWidth = lineWidth = 0;
            endsInBreak = true;
        }
        lineHasText = false;
    }
    if (endsInBreak) result.resize(result.size() - 2);
    return result + word;
}

}  // namespace qz::forms::field_content
