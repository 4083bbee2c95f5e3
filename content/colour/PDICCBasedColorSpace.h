#pragma once
// The ICCBased colour space: the profile is kept but not interpreted; every
// conversion goes to the alternate device space: /Alternate when it names
// one, else the one /N implies (1 gray, 3 RGB, 4 CMYK). A space with neither
// paints its colours black.

#include <array>
#include <memory>

#include "content/colour/PDColorSpace.h"

namespace qz::core {
class TqzPDStream;
}

namespace qz::content {

class TqzPDICCBasedColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/ICCBased stream] array, borrowed.
    explicit TqzPDICCBasedColorSpace(core::TqzPDBaseObject* baseObject);

    // The alternate device space, owned by this one; none when there is none.
    TqzPDColorSpace* GetAlt() const { return FAlt.get(); }
    // The profile stream, borrowed from the document; none when entry 1 is
    // not a stream.
    core::TqzPDStream* GetICCProfileStream() const { return FICCProfileStream; }

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return FNoOfComps; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csICCBased; }
    void GetDefaultRanges(TqzImageDecodeArray& decodeLow, TqzImageDecodeArray& decodeRange,
                          double maxImgPixel) const override;
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    int32_t FNoOfComps = 0;
    std::unique_ptr<TqzPDColorSpace> FAlt;
    // One range per possible component, so that /N up to the colour limit
    // never indexes past them.
    std::array<double, ColorMapMaxComps> FRangeMin{};
    std::array<double, ColorMapMaxComps> FRangeMax{};
    core::TqzPDStream* FICCProfileStream = nullptr;
};

}  // namespace qz::content
