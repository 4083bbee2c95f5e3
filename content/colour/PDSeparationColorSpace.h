#pragma once
// The Separation colour space: one tint component of a named colorant,
// shown through an alternate space and a tint transform. The space owns its
// alternate space and its function; it borrows the array it was made from.

#include <memory>
#include <string>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDSeparationColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/Separation name alternate tintTransform] array.
    explicit TqzPDSeparationColorSpace(core::TqzPDBaseObject* baseObject);

    const std::string& GetColorantName() const { return FName; }
    TqzPDColorSpace* GetAlt() const { return FAlt.get(); }
    // None when the tint transform is missing or not one this system runs.
    TqzPDFunction* GetFunction() const { return FFunc.get(); }
    bool IsNonMarking() const { return FIsNonMarking; }
    // The alternate colour of `tint` (0..1), as the conversions use it;
    // components the function does not give are 0.
    TqzColor AltColor(double tint) const;

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return 1; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csSeparation; }
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    std::string FName;
    std::unique_ptr<TqzPDColorSpace> FAlt;
    std::unique_ptr<TqzPDFunction> FFunc;
    bool FIsNonMarking = false;
};

}  // namespace qz::content
