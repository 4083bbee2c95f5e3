#pragma once
// The Indexed colour space: one component, an index into a table of colours
// of a base space. The space owns its base space and its table; it borrows
// the array it was made from.

#include <memory>
#include <string>

#include "content/colour/PDColorSpace.h"

namespace qz::content {

// The highest index an Indexed space may have: the table has at most 256
// entries.
inline constexpr int32_t kMaxIndexHigh = 255;

class TqzPDIndexedColorSpace : public TqzPDColorSpace {
  public:
    // `baseObject` is the [/Indexed base hival lookup] array, borrowed.
    explicit TqzPDIndexedColorSpace(core::TqzPDBaseObject* baseObject);

    TqzPDColorSpace* GetBase() const { return FBase.get(); }
    int32_t GetIndexHigh() const { return FIndexHigh; }
    // n·(hival + 1) bytes, n the base's component count; empty when the
    // array was malformed.
    const std::string& GetLookup() const { return FLookup; }
    // The lookup string as it stood in the array ("" when it was a stream).
    const std::string& GetIndexArray() const { return FIndexArray; }
    // The base colour of index colour `color`; components past the base's
    // count are those of `baseColor`. An index outside 0..hival takes the
    // nearest entry; without a table the base's default colour is given.
    TqzColor MapColorToBase(const TqzColor& color, const TqzColor& baseColor) const;

    void GetDefaultColor(TqzColor& color) const override;
    int32_t GetNoOfComps() const override { return 1; }
    TqzColorSpaceMode GetMode() const override { return TqzColorSpaceMode::csIndexed; }
    void GetDefaultRanges(TqzImageDecodeArray& decodeLow, TqzImageDecodeArray& decodeRange,
                          double maxImgPixel) const override;
    void GetGray(const TqzColor& color, int64_t& gray) const override;
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override;
    void GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const override;
    std::unique_ptr<TqzPDColorSpace> Copy() const override;

  private:
    std::unique_ptr<TqzPDColorSpace> FBase;
    int32_t FIndexHigh = 0;
    std::string FLookup;
    std::string FIndexArray;
};

}  // namespace qz::content
