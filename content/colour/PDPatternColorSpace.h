#pragma once
// The Pattern colour space: colours are painted by a pattern, so the space
// has no components and converts every colour to black. It borrows the
// colour-space object it was made from (none for a bare /Pattern) and owns
// the underlying space of [/Pattern base], in which uncoloured patterns
// take their colour.

#include "content/colour/PDColorSpace.h"

namespace qz::content {

class TqzPDPatternColorSpace : public TqzPDColorSpace {
  public:
    explicit TqzPDPatternColorSpace(core::TqzPDBaseObject* baseObject);
    ~TqzPDPatternColorSpace() override;

    // The space of uncoloured patterns' colours: the second element of a
    // [/Pattern base] array; none for a bare /Pattern or a base that is not
    // a space with components.
    TqzPDColorSpace* GetUnder() const { return FUnder.get(); }

    int32_t GetNoOfComps() const override { return 0; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csPattern; }
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    std::unique_ptr<TqzPDColorSpace> FUnder;
};

}  // namespace qz::content
