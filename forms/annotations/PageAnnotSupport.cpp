/*
 * Gives the page-side annotation writers their shared conversions: numbers to text, coordinates
 * held finite, rectangles and point lists turned from top-measured y to PDF's y-up page space,
 * text split into lines, the /BS border dictionary, in-place key writes and the current date.
 * PageBoxOf and PagePoints both pass every value through Sane, so nothing they return is NaN or
 * beyond kMaxCoordinate. No state is shared, so the functions can be called in any order.
 */
#include "forms/annotations/PageAnnotSupport.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "platform/Clock.h"

namespace qz::forms::page_annots {

namespace {

// Far beyond any page (PDF readers stop at about 32767 units); a hostile or
// mistaken rectangle is held to it so that sums and sizes stay finite.
constexpr double kMaxCoordinate = 1.0e7;

std::string_view BorderStyleName(TqzAnnotBorderStyle style) {
    // A value outside these five cases falls through to the empty name.
    switch (style) {
        case TqzAnnotBorderStyle::absSolid: return "S";
        case TqzAnnotBorderStyle::absDashed: return "D";
        case TqzAnnotBorderStyle::absBeveled: return "B";
        case TqzAnnotBorderStyle::absInset: return "I";
        case TqzAnnotBorderStyle::absUnderline: return "U";
    }
    return "";
}

}  // namespace

double Sane(double value) {
    // NaN is tested first because std::clamp compares and would hand NaN back unchanged;
    // infinities are clamped to plus or minus kMaxCoordinate.
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
}

std::string Num(double value) { return core::FloatToStringLocale(value); }

TqzPageBox PageBoxOf(TqzPDAnnot& annot, double pageHeight) {
    TqzPageBox box;
    const core::TqzPDRect* rect = annot.GetRect();
    if (rect == nullptr) return box;
    const double left = Sane(rect->GetLeft());
    const double right = Sane(rect->GetRight());
    // Each y is clamped both before and after the flip, so a huge page height cannot push the
    // result out of range. For example, a page height of 792 and a top of 72 give 720.
    const double top = Sane(pageHeight - Sane(rect->GetTop()));
    const double bottom = Sane(pageHeight - Sane(rect->GetBottom()));
    // Min and max reorder the corners, so a rectangle stored upside down or mirrored still gives
    // Left <= Right and Bottom <= Top.
    box.Left = std::min(left, right);
    box.Right = std::max(left, right);
    box.Bottom = std::min(top, bottom);
    box.Top = std::max(top, bottom);
    return box;
}

std::vector<double> PagePoints(std::string_view text, double pageHeight) {
    std::vector<double> points = CommaTextNumbers(text);
    // An odd count drops the last number so that x and y stay paired. With height 792, "10,20,30"
    // becomes [10, 772].
    if (points.size() % 2 != 0) points.pop_back();
    for (size_t i = 1; i < points.size(); i += 2) points[i] = pageHeight - points[i];
    for (double& value : points) value = Sane(value);
    return points;
}

std::vector<double> ColorComponents(const TqzPDColorValue& color) {
    switch (color.ColorSpace) {
        // Transparent falls through with RGB to three components, read from Value[0..2].
        case document::TqzPDColorSpaceType::DeviceGray: return {color.Value[0]};
        case document::TqzPDColorSpaceType::DeviceCMYK:
            return {color.Value[0], color.Value[1], color.Value[2], color.Value[3]};
        case document::TqzPDColorSpaceType::Transparent:
        case document::TqzPDColorSpaceType::DeviceRGB: break;
    }
    return {color.Value[0], color.Value[1], color.Value[2]};
}

std::unique_ptr<core::TqzPDName> Name(std::string_view value) {
    return std::make_unique<core::TqzPDName>(std::string(value));
}

std::unique_ptr<core::TqzPDString> Literal(const std::string& bytes) {
    return std::make_unique<core::TqzPDString>(bytes, false);
}

std::vector<std::string> SplitLines(std::string_view text) {
    // The list starts with one empty line, so empty text gives {""} and a trailing break adds an
    // empty last line. CR LF counts as one break, so "a\r\nb" gives {"a","b"}, but "a\n\rb" gives
    // {"a","","b"}.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back() += text[i];
    }
    return lines;
}

std::unique_ptr<core::TqzPDDictionary> BorderDict(core::TqzParentDocument* doc, TqzPDAnnot& annot) {
    auto border = std::make_unique<core::TqzPDDictionary>(doc);
    if (annot.GetBorderStyle() == TqzAnnotBorderStyle::absDashed) {
        auto dash = std::make_unique<core::TqzPDArray>(doc);
        dash->Add(std::make_unique<core::TqzPDInteger>(3));
        dash->Add(std::make_unique<core::TqzPDInteger>(2));
        border->Add("D", std::move(dash));
    }
    border->Add("Type", Name("Border"));
    border->Add("S", Name(BorderStyleName(annot.GetBorderStyle())));
    // A negative width, or one that was NaN, is written as 0.
    border->Add("W", std::make_unique<core::TqzPDReal>(std::max(0.0, Sane(annot.GetBorderWidth()))));
    return border;
}

void PutKey(core::TqzPDDictionary& dict, std::string_view key, std::unique_ptr<core::TqzPDBaseObject> value) {
    // A negative index means the key is absent.
    const int32_t index = dict.GetDict()->Find(key);
    if (index >= 0) {
        dict.SetValue(index, std::move(value));
        return;
    }
    dict.Add(key, std::move(value));
}

std::string NowPDFDate() {
    const platform::LocalDateTime now = platform::GetClock().LocalNow();
    core::TqzDate date;
    // Each clock field is clamped before it is narrowed to uint16_t, so an out-of-range value
    // cannot wrap. The day is held to 1..31 whatever the month.
    date.Year = static_cast<uint16_t>(std::clamp(now.year, 0, 9999));
    date.Month = static_cast<uint16_t>(std::clamp(now.month, 1, 12));
    date.Day = static_cast<uint16_t>(std::clamp(now.day, 1, 31));
    date.Hour = static_cast<uint16_t>(std::clamp(now.hour, 0, 23));
    date.Minute = static_cast<uint16_t>(std::clamp(now.minute, 0, 59));
    date.Second = static_cast<uint16_t>(std::clamp(now.second, 0, 59));
    return core::DateToPDFString(date);
}

}  // namespace qz::forms::page_annots
