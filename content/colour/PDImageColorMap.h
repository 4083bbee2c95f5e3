#pragma once
// TqzPDImageColorMap: maps unpacked image samples through the /Decode
// ranges and the image's colour space to fixed-point colours. It borrows the
// colour space and owns its tables: one per output component, an entry per
// sample value.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "content/colour/PDColorSpace.h"

namespace qz::core {
class TqzPDBaseObject;
}

namespace qz::content {

class TqzPDImageColorMap {
  public:
    // `aBits` 1, 2, 4, 8 or 16 (−1 stands for 1; 16-bit samples arrive as
    // their high byte); `aDecodeArray` the /Decode entry or none. A /Decode
    // of the wrong length or kind, or other bits, make the map not OK; the
    // tables are then built from the default ranges, so a caller may still
    // draw what the image most likely means.
    TqzPDImageColorMap(int32_t aBits, TqzPDColorSpace* aColorSpace, const core::TqzPDBaseObject* aDecodeArray);

    // Each reads the pixel whose first sample is `line[index]`.
    void GetGray(const uint8_t* line, int32_t index, int64_t& gray) const;
    void GetRGB(const uint8_t* line, int32_t index, TqzRGB& rgb) const;
    void GetCMYK(const uint8_t* line, int32_t index, TqzCMYK& cmyk) const;
    // The decoded components of one pixel, unconverted.
    void GetColor(const uint8_t* pix, TqzColor& color) const;
    double GetDecodeLow(int32_t i) const;
    double GetDecodeHigh(int32_t i) const;
    int32_t GetNumberOfBits() const { return FBits; }
    int32_t GetNumberOfPixelComps() const { return FNComps; }
    TqzPDColorSpace* GetColorSpace() const { return FColorSpace; }
    bool IsOk() const { return FOk; }
    // Whether samples map to colour components in proportion, so that the
    // mean of samples gives the mean of their components: not palette
    // indices, and /Decode ranges within the space's own (nothing clipped).
    bool IsProportional() const;
    std::unique_ptr<TqzPDImageColorMap> Copy() const { return nullptr; }

  private:
    // The colour the tables give one pixel, in the space that converts it.
    TqzColor Lookup(const uint8_t* pix) const;
    void BuildTables();

    int32_t FBits = 1;
    // Largest sample value as unpacked (255 for 16-bit samples).
    int32_t FMaxSample = 1;
    TqzPDColorSpace* FColorSpace = nullptr;
    TqzPDColorSpace* FColorSpace2 = nullptr;
    int32_t FNComps = 1;
    int32_t FNComps2 = 0;
    TqzImageDecodeArray FDecodeLow{};
    TqzImageDecodeArray FDecodeRange{};
    std::vector<std::array<int64_t, 256>> FLookUp;
    bool FOk = false;
};

}  // namespace qz::content
