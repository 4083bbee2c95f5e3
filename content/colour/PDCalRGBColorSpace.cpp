/*
 * Reads a CalRGB array's white and black points, per-channel gamma and 3×3 matrix into fields
 * exposed by getters, then converts colours without them. RGB and CMYK go through a temporary
 * DeviceRGB space, and gray through CIELumaGray on the first three components.
 */
#include "content/colour/PDCalRGBColorSpace.h"

#include <algorithm>

#include "content/colour/PDCIEColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"

namespace qz::content {

TqzPDCalRGBColorSpace::TqzPDCalRGBColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    const core::TqzPDDictionary* dict = CIEParamDict(baseObject);
    // No parameter dictionary leaves every field 0, gammas and matrix included.
    if (dict == nullptr) return;
    const TqzCIEPoints points = ReadCIEPoints(dict);
    FWhiteX = points.WhiteX;
    FWhiteY = points.WhiteY;
    FWhiteZ = points.WhiteZ;
    FBlackX = points.BlackX;
    FBlackY = points.BlackY;
    FBlackZ = points.BlackZ;
    const std::vector<double> gamma =
        CIENumbers(dict, "Gamma", 3).value_or(std::vector<double>(3, 1.0));
    FGammaR = gamma[0];
    FGammaG = gamma[1];
    FGammaB = gamma[2];
    const std::vector<double> matrix =
        CIENumbers(dict, "Matrix", 9).value_or(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1});
    std::copy(matrix.begin(), matrix.end(), FMatrix.begin());
}

void TqzPDCalRGBColorSpace::GetDefaultColor(TqzColor& color) const {
    TqzPDDeviceRGBColorSpace().GetDefaultColor(color);
}

void TqzPDCalRGBColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    gray = CIELumaGray({color.Comps[0], color.Comps[1], color.Comps[2]});
}

void TqzPDCalRGBColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    TqzPDDeviceRGBColorSpace().GetRGB(color, rgb);
}

void TqzPDCalRGBColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    TqzPDDeviceRGBColorSpace().GetCMYK(color, cmyk);
}

std::unique_ptr<TqzPDColorSpace> TqzPDCalRGBColorSpace::Copy() const {
    // The space is immutable, so reading the same array again copies it.
    return std::make_unique<TqzPDCalRGBColorSpace>(GetBaseObject());
}

}  // namespace qz::content
