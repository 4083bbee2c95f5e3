#pragma once
// The CalRGB colour space: three calibrated components. The calibration is
// read and kept; colours convert as DeviceRGB, gray with luma weights.

#include <array>

#include "content/colour/PDColorSpace.h"

namespace qz::content {

class TqzPDCalRGBColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/CalRGB dict] array, borrowed.
    explicit TqzPDCalRGBColorSpace(core::TqzPDBaseObject* baseObject);

    double GetWhiteX() const { return FWhiteX; }
    double GetWhiteY() const { return FWhiteY; }
    double GetWhiteZ() const { return FWhiteZ; }
    double GetBlackX() const { return FBlackX; }
    double GetBlackY() const { return FBlackY; }
    double GetBlackZ() const { return FBlackZ; }
    double GetGammaR() const { return FGammaR; }
    double GetGammaG() const { return FGammaG; }
    double GetGammaB() const { return FGammaB; }
    // Row by row as in /Matrix.
    const std::array<double, 9>& GetMatrix() const { return FMatrix; }

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return 3; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csCalRGB; }
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    double FWhiteX = 0, FWhiteY = 0, FWhiteZ = 0;
    double FBlackX = 0, FBlackY = 0, FBlackZ = 0;
    double FGammaR = 0, FGammaG = 0, FGammaB = 0;
    std::array<double, 9> FMatrix{};
};

}  // namespace qz::content
