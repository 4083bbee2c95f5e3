#pragma once
// Text measuring for field appearances: captions centred in push buttons,
// values broken into lines, signature texts fitted into their box. Widths
// come from the installed font that stands for the field font (FreeType at
// the screen's 96 DPI); tests put a measurer of fixed widths in its place
// so that positions do not depend on the fonts a machine has.

#include <string_view>

#include "platform/Fonts.h"

namespace qz::forms {

class TqzFieldTextMeasurer {
public:
    virtual ~TqzFieldTextMeasurer() = default;
    // Width and height in pixels at 96 DPI of the 8-bit text drawn in
    // `font`; zero when no font can be opened for it.
    virtual platform::TextExtent TextSize(std::string_view text, const platform::PlatformFont& font) = 0;
};

// Each character `widthPerPoint` pixels per point of the font's size wide,
// every text `heightPerPoint` pixels per point high; a font whose name is
// `missingFont` cannot be opened (zero extent).
class TqzFixedTextMeasurer final : public TqzFieldTextMeasurer {
public:
    TqzFixedTextMeasurer(double widthPerPoint, double heightPerPoint, std::string_view missingFont = {})
        : FWidthPerPoint(widthPerPoint), FHeightPerPoint(heightPerPoint), FMissingFont(missingFont) {}
    platform::TextExtent TextSize(std::string_view text, const platform::PlatformFont& font) override;

private:
    double FWidthPerPoint;
    double FHeightPerPoint;
    std::string_view FMissingFont;
};

// The measurer in use: the system fonts' unless one was set.
TqzFieldTextMeasurer& FieldTextMeasurer();
// Puts `measurer` (not owned) in use; nullptr restores the system fonts'.
void SetFieldTextMeasurer(TqzFieldTextMeasurer* measurer);

// Sets a measurer for the life of the guard (tests).
class TqzScopedTextMeasurer {
public:
    explicit TqzScopedTextMeasurer(TqzFieldTextMeasurer& measurer) { SetFieldTextMeasurer(&measurer); }
    ~TqzScopedTextMeasurer() { SetFieldTextMeasurer(nullptr); }
    TqzScopedTextMeasurer(const TqzScopedTextMeasurer&) = delete;
    TqzScopedTextMeasurer& operator=(const TqzScopedTextMeasurer&) = delete;
};

// Pixel extent of `text` in `font` through the measurer in use.
platform::TextExtent TextSize(std::string_view text, const platform::PlatformFont& font);
// Whether the measurer can open a font for `font` at all.
bool CanMeasureFont(const platform::PlatformFont& font);
// Screen pixels to points.
inline constexpr double kPointsPerPixel = 72.0 / platform::kScreenDpi;

}  // namespace qz::forms
