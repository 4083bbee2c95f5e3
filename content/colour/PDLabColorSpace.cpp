/*
 * Turns Lab colours into sRGB. The constructor reads the white point, black point and /Range from
 * the CIE parameter dictionary. It also precomputes one factor per channel so that the white point
 * comes out as 1. GetRGB undoes the L*a*b* companding against the white point to get XYZ, applies
 * the XYZ-to-linear-sRGB matrix, scales and clips the result, then takes the square root. Gray and
 * CMYK are both derived from that RGB, and the default colour and image decode ranges come from
 * the stored a* and b* range.
 */
#include "content/colour/PDLabColorSpace.h"

#include <cmath>

#include "content/colour/PDCIEColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"

namespace qz::content {

namespace {

// CIE XYZ (D65) to linear sRGB.
constexpr double XYZRGB[3][3] = {
    {3.240449, -1.537136, -0.498531},
    {-0.969265, 1.876011, 0.041556},
    {0.055643, -0.204026, 1.057229},
};

// The inverse of the L*a*b* companding function.
double LabInverse(double u) {
    // Cubing applies above the 6/29 break point and the linear segment applies below it. For
    // example, u = 1 gives 1, so L* = 100 with a* = b* = 0 yields the white point itself.
    if (u >= 6.0 / 29.0) return u * u * u;
    return (108.0 / 841.0) * (u - 4.0 / 29.0);
}

// A white point the row maps to zero (an all-zero or ill-typed /WhitePoint)
// has no normalisation; 1 leaves the channel as it is instead of dividing by
// zero.
double WhiteFactor(const double row[3], double x, double y, double z) {
    // Each channel's factor is the reciprocal of that matrix row applied to the white point, so
    // white maps to linear 1.
    const double denominator = row[0] * x + row[1] * y + row[2] * z;
    const double factor = 1.0 / denominator;
    return denominator != 0.0 && std::isfinite(factor) ? factor : 1.0;
}

// Picks the value within [min, max] nearest zero. For example, [-100 100] gives 0, [10 50] gives
// DblToCol(10) and [-50 -10] gives DblToCol(-10).
int64_t DefaultComponent(double min, double max) {
    if (min > 0) return DblToCol(min);
    if (max < 0) return DblToCol(max);
    return 0;
}

}  // namespace

TqzPDLabColorSpace::TqzPDLabColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    const core::TqzPDDictionary* dict = CIEParamDict(baseObject);
    // Without the parameter dictionary every field keeps its zero default.
    if (dict == nullptr) return;
    const TqzCIEPoints points = ReadCIEPoints(dict);
    FWhiteX = points.WhiteX;
    FWhiteY = points.WhiteY;
    FWhiteZ = points.WhiteZ;
    FBlackX = points.BlackX;
    FBlackY = points.BlackY;
    FBlackZ = points.BlackZ;
    const std::vector<double> range =
        CIENumbers(dict, "Range", 4).value_or(std::vector<double>{-100, 100, -100, 100});
    FAMin = range[0];
    FAMax = range[1];
    FBMin = range[2];
    FBMax = range[3];
    // For example, L* = 100 with a* = b* = 0 gives x,y,z equal to the white point, so each row
    // times its factor is exactly 1.
    FKR = WhiteFactor(XYZRGB[0], FWhiteX, FWhiteY, FWhiteZ);
    FKG = WhiteFactor(XYZRGB[1], FWhiteX, FWhiteY, FWhiteZ);
    FKB = WhiteFactor(XYZRGB[2], FWhiteX, FWhiteY, FWhiteZ);
}

void TqzPDLabColorSpace::GetDefaultColor(TqzColor& color) const {
    color.Comps[0] = 0;
    color.Comps[1] = DefaultComponent(FAMin, FAMax);
    color.Comps[2] = DefaultComponent(FBMin, FBMax);
}

void TqzPDLabColorSpace::GetDefaultRanges(TqzImageDecodeArray& decodeLow,
                                          TqzImageDecodeArray& decodeRange,
                                          double /*maxImgPixel*/) const {
    // L* always decodes over 0..100, while a* and b* use the stored /Range; maxImgPixel plays no
    // part.
    decodeLow[0] = 0.0;
    decodeRange[0] = 100.0;
    decodeLow[1] = FAMin;
    decodeRange[1] = FAMax - FAMin;
    decodeLow[2] = FBMin;
    decodeRange[2] = FBMax - FBMin;
}

void TqzPDLabColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    const double l = ColToDbl(color.Comps[0]);
    const double a = ColToDbl(color.Comps[1]);
    const double b = ColToDbl(color.Comps[2]);
    const double t = (l + 16.0) / 116.0;
    const double x = FWhiteX * LabInverse(t + a / 500.0);
    const double y = FWhiteY * LabInverse(t);
    const double z = FWhiteZ * LabInverse(t - b / 200.0);
    const double k[3] = {FKR, FKG, FKB};
    int64_t out[3];
    for (int i = 0; i < 3; ++i) {
        const double linear = XYZRGB[i][0] * x + XYZRGB[i][1] * y + XYZRGB[i][2] * z;
        // Clip01 turns the NaN of an overflowing component into 1.
        out[i] = DblToCol(std::pow(Clip01(linear * k[i]), 0.5));
    }
    rgb = {out[0], out[1], out[2]};
}

void TqzPDLabColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    TqzRGB rgb;
    GetRGB(color, rgb);
    // Gray comes from the RGB result, so it follows the same clipping and square root.
    gray = CIELumaGray(rgb);
}

void TqzPDLabColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    TqzRGB rgb;
    GetRGB(color, rgb);
    // CMYK is obtained by handing the RGB triple to the device RGB space's own conversion.
    TqzPDDeviceRGBColorSpace().GetCMYK(TqzColor{{rgb.R, rgb.G, rgb.B}}, cmyk);
}

std::unique_ptr<TqzPDColorSpace> TqzPDLabColorSpace::Copy() const {
    // The space is immutable, so reading the same array again copies it.
    return std::make_unique<TqzPDLabColorSpace>(GetBaseObject());
}

}  // namespace qz::content
