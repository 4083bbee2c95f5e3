#pragma once
// The CalGray colour space: one calibrated component. The calibration is
// read and kept; colours convert as DeviceGray.

#include "content/colour/PDColorSpace.h"

namespace qz::content {

class TqzPDCalGrayColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/CalGray dict] array, borrowed.
    explicit TqzPDCalGrayColorSpace(core::TqzPDBaseObject* baseObject);

    double GetWhiteX() const { return FWhiteX; }
    double GetWhiteY() const { return FWhiteY; }
    double GetWhiteZ() const { return FWhiteZ; }
    double GetBlackX() const { return FBlackX; }
    double GetBlackY() const { return FBlackY; }
    double GetBlackZ() const { return FBlackZ; }
    double GetGamma() const { return FGamma; }

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return 1; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csCalGray; }
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    double FWhiteX = 0, FWhiteY = 0, FWhiteZ = 0;
    double FBlackX = 0, FBlackY = 0, FBlackZ = 0;
    double FGamma = 0;
};

}  // namespace qz::content
