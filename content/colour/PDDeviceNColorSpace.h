#pragma once
// The DeviceN colour space: up to 32 tint components of named colorants,
// shown through an alternate space and a tint transform. The space owns its
// alternate space and its function; it borrows the array it was made from.

#include <array>
#include <memory>
#include <string>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDDeviceNColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/DeviceN names alternate tintTransform attributes]
    // array (attributes optional and not read).
    explicit TqzPDDeviceNColorSpace(core::TqzPDBaseObject* baseObject);

    // "" for an index without a name.
    const std::string& GetColorantName(int32_t AIndex) const;
    TqzPDColorSpace* GetAlt() const { return FAlt.get(); }
    TqzPDFunction* GetFunction() const { return FFunc.get(); }
    bool IsNonMarking() const { return FIsNonMarking; }

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return FNoOfComps; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csDeviceN; }
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    // The alternate colour: the function's outputs, all 0 without one.
    TqzColor AltColor(const TqzColor& color) const;

    int32_t FNoOfComps = 0;
    std::array<std::string, ColorMapMaxComps + 1> FNames{};
    std::unique_ptr<TqzPDColorSpace> FAlt;
    std::unique_ptr<TqzPDFunction> FFunc;
    bool FIsNonMarking = false;
};

}  // namespace qz::content
