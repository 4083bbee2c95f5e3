#pragma once
// The Lab colour space: L* 0 to 100 and a*, b* within /Range, converted
// through CIE XYZ relative to the white point into sRGB.

#include "content/colour/PDColorSpace.h"

namespace qz::content {

class TqzPDLabColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/Lab dict] array, borrowed.
    explicit TqzPDLabColorSpace(core::TqzPDBaseObject* baseObject);

    double GetWhiteX() const { return FWhiteX; }
    double GetWhiteY() const { return FWhiteY; }
    double GetWhiteZ() const { return FWhiteZ; }
    double GetBlackX() const { return FBlackX; }
    double GetBlackY() const { return FBlackY; }
    double GetBlackZ() const { return FBlackZ; }
    double GetAMin() const { return FAMin; }
    double GetAMax() const { return FAMax; }
    double GetBMin() const { return FBMin; }
    double GetBMax() const { return FBMax; }

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return 3; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csLab; }
    void GetDefaultRanges(TqzImageDecodeArray& decodeLow, TqzImageDecodeArray& decodeRange,
                          double maxImgPixel) const override;
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    double FWhiteX = 0, FWhiteY = 0, FWhiteZ = 0;
    double FBlackX = 0, FBlackY = 0, FBlackZ = 0;
    double FAMin = 0, FAMax = 0, FBMin = 0, FBMax = 0;
    // Scale each linear sRGB channel so that the white point maps to 1.
    double FKR = 0, FKG = 0, FKB = 0;
};

}  // namespace qz::content
