/*
 * Places a custom watermark on the page and holds an image template's graphic. GetXY picks X from
 * FHorizPos and Y from FVertPos separately, each by bands of the angle. Custom positions convert
 * the stored X or Y from the given unit and ignore the angle. SetImage accepts only bitmaps and
 * JPEG images and keeps its own copy.
 */
#include "component/WatermarkTemplates.h"

#include "component/MeasurementUnits.h"

namespace qz::component {

// The offsets per angle place a turned text or image so that it stays on the
// page; an angle that no case names falls back to the unturned placement.
void TqzCustomWatermarkTemplate::GetXY(double pageWidth, double pageHeight, double& X, double& Y, double width,
                                       double height, TqzMeasurementUnit unit, int32_t angle) const {
    const double W = pageWidth, H = pageHeight, w = width, h = height;
    const int32_t a = angle;
    switch (FHorizPos) {
        case TqzHorizontalPosition::hpLeft:
            // Angles from 1 to 90, and any negative angle, give 2 * h; for h = 20 at 45 degrees, X
            // is 40.
            X = a == 0 ? 0 : a <= 90 ? 2 * h : a <= 180 ? 1.4 * w : a <= 270 ? h : 0;
            break;
        case TqzHorizontalPosition::hpCenter:
            // For W = 600 and w = 200 at angle 0, X = 300 - 100 = 200, which centres the box.
            X = a == 0    ? W / 2 - w / 2
                : a == 45  ? W / 2 - w / 4.5
                : a <= 90  ? W / 2 - h / 4
                : a <= 180 ? W / 2 + w / 2
                : a == 270 ? W / 2 + h / 2
                           : W / 2 - w / 2;
            break;
        case TqzHorizontalPosition::hpRight:
            X = a == 0 ? W - w : a <= 90 ? W - h : a <= 270 ? W : W - w;
            break;
        case TqzHorizontalPosition::hpCustom: X = ConvertToPDFUnit(unit, FX); break;
    }
    switch (FVertPos) {
        case TqzVerticalPosition::vpTop: Y = a == 0 ? 0 : a <= 90 ? 2.8 * h : a <= 270 ? -h : 0; break;
        case TqzVerticalPosition::vpMiddle:
            Y = a == 0    ? H / 2 - h / 2
                : a <= 90  ? H / 2 + h / 2
                : a <= 180 ? H / 2 - h
                : a == 270 ? H / 2 - w
                           : H / 2 - h / 2;
            break;
        case TqzVerticalPosition::vpBottom: Y = a == 270 ? -h : H - h; break;
        case TqzVerticalPosition::vpCustom: Y = ConvertToPDFUnit(unit, FY); break;
    }
}

void TqzImageWatermarkTemplate::SetImage(const platform::Graphic* value) {
    if (value == nullptr) {
        FImage.reset();
        return;
    }
    // The check comes before the copy, so a refused graphic leaves the held image unchanged.
    if (dynamic_cast<const platform::Bitmap*>(value) == nullptr &&
        dynamic_cast<const platform::JpegImage*>(value) == nullptr) {
        throw EUnsupportedImageError(core::EUnsupportedImage(value->ClassName()).what());
    }
    FImage = value->Clone();
}

}  // namespace qz::component
