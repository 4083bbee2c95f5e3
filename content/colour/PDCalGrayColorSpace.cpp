/*
 * Reads a CalGray array's white point, black point and gamma into fields that only the getters
 * expose. The conversions never use them: each colour goes to a temporary DeviceGray space, so a
 * CalGray colour renders exactly as the same DeviceGray value.
 */
#include "content/colour/PDCalGrayColorSpace.h"

#include "content/colour/PDCIEColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "core/PDDictionary.h"

namespace qz::content {

TqzPDCalGrayColorSpace::TqzPDCalGrayColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    const core::TqzPDDictionary* dict = CIEParamDict(baseObject);
    // Without a parameter dictionary every field keeps its 0 default, gamma included.
    if (dict == nullptr) return;
    const TqzCIEPoints points = ReadCIEPoints(dict);
    FWhiteX = points.WhiteX;
    FWhiteY = points.WhiteY;
    FWhiteZ = points.WhiteZ;
    FBlackX = points.BlackX;
    FBlackY = points.BlackY;
    FBlackZ = points.BlackZ;
    const core::TqzPDBaseObject* gamma = dict->LookUp("Gamma");
    // A dictionary that lacks /Gamma gives 1.0, unlike the 0 left when there is no dictionary at
    // all.
    FGamma = gamma == nullptr ? 1.0 : CIENumber(gamma);
}

void TqzPDCalGrayColorSpace::GetDefaultColor(TqzColor& color) const {
    TqzPDDeviceGrayColorSpace().GetDefaultColor(color);
}

void TqzPDCalGrayColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    TqzPDDeviceGrayColorSpace().GetGray(color, gray);
}

void TqzPDCalGrayColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    TqzPDDeviceGrayColorSpace().GetRGB(color, rgb);
}

void TqzPDCalGrayColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    TqzPDDeviceGrayColorSpace().GetCMYK(color, cmyk);
}

std::unique_ptr<TqzPDColorSpace> TqzPDCalGrayColorSpace::Copy() const {
    // The space is immutable, so reading the same array again copies it.
    return std::make_unique<TqzPDCalGrayColorSpace>(GetBaseObject());
}

}  // namespace qz::content
