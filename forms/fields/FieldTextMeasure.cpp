/*
 * Routes all field text measuring through one process-wide measurer: the system-font one by
 * default, or the TqzFieldTextMeasurer most recently set. TextSize and CanMeasureFont both go
 * through FieldTextMeasurer, so a measurer set with SetFieldTextMeasurer changes every caller at
 * once.
 */
#include "forms/fields/FieldTextMeasure.h"

#include <cmath>
#include <cstdlib>

#include "platform/Rounding.h"

namespace qz::forms {

namespace {

class TqzSystemTextMeasurer final : public TqzFieldTextMeasurer {
public:
    platform::TextExtent TextSize(std::string_view text, const platform::PlatformFont& font) override {
        return platform::MeasureText(font, text);
    }
};

TqzFieldTextMeasurer* gMeasurer = nullptr;

}  // namespace

platform::TextExtent TqzFixedTextMeasurer::TextSize(std::string_view text, const platform::PlatformFont& font) {
    if (!FMissingFont.empty() && font.Name == FMissingFont) return {};
    // The sign of the size is dropped, so a negative font size measures as its magnitude. For
    // example, 5 characters at size 12 with 0.5 per point give a width of 30.
    const double size = std::abs(static_cast<double>(font.Size));
    platform::TextExtent extent;
    extent.Width = platform::RoundHalfEven(static_cast<double>(text.size()) * size * FWidthPerPoint);
    extent.Height = platform::RoundHalfEven(size * FHeightPerPoint);
    return extent;
}

TqzFieldTextMeasurer& FieldTextMeasurer() {
    static TqzSystemTextMeasurer system;
    return gMeasurer != nullptr ? *gMeasurer : system;
}

void SetFieldTextMeasurer(TqzFieldTextMeasurer* measurer) { gMeasurer = measurer; }

platform::TextExtent TextSize(std::string_view text, const platform::PlatformFont& font) {
    return FieldTextMeasurer().TextSize(text, font);
}

bool CanMeasureFont(const platform::PlatformFont& font) {
    // Every opened face has a line height, even for an empty text.
    return FieldTextMeasurer().TextSize({}, font).Height > 0;
}

}  // namespace qz::forms
