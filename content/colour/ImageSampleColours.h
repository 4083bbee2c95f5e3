#pragma once
// TqzSampleColours: what the unpacked samples of an image show as RGBA
// bytes: colour through the image's colour map, alpha 0 where a colour key
// masks a pixel out. Where a pixel's colour follows its samples one by one
// (one component, or DeviceRGB) a table per sample value gives the bytes.
// Any other space converts a pixel once for each distinct value it meets:
// pixels of few bits (a 1-bit CMYK pixel has 16 values, a 2-bit one 256)
// through a table over every value, filled as values turn up; deeper ones
// through a cache of the values met most recently. The colours borrow the
// colour map and own their tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/colour/PDTypes.h"

namespace qz::content {

class TqzPDColorSpace;
class TqzPDImageColorMap;

// A fixed-point colour component (0 to 65536) as a byte.
uint8_t ColourToByte(int64_t c);

// Bits of a pixel (its samples' bits added up) below which every value it
// can take has an entry of its own: 64K entries of 4 bytes.
inline constexpr int32_t kMaxPixelTableBits = 16;
// Pixels of deeper samples whose colours are kept for a repeat: a photo in
// CMYK repeats few exact values, a drawing or a scan's flat areas many.
inline constexpr size_t kColourCacheEntries = 4096;

// A colour key mask: samples each within [Min, Max] in every component are
// masked out.
struct TqzColourKey {
    bool Present = false;
    std::array<double, 4> Min{}, Max{};
};

class TqzSampleColours {
public:
    // `map` over `space`, samples of `bits` (16-bit ones unpacked to their
    // high byte) and `comps` components a pixel.
    TqzSampleColours(const TqzPDImageColorMap& map, const TqzPDColorSpace& space, int32_t bits, int32_t comps,
                     const TqzColourKey& key = {});

    // Whether some pixel may come out transparent.
    bool MayMask() const { return FKey.Present; }
    // Whether the colour bytes follow the samples along straight lines, a
    // sample at a time (within a level), at a depth where the mean of
    // samples rounds to within half a level, and no colour key picks
    // samples out: the mean of samples then shows the mean of their
    // pixels, so that samples may be averaged before they are looked up.
    bool Linear() const { return FLinear; }

    // The pixel of the samples at `pix` into out[0..3].
    void Pixel(const uint8_t* pix, uint8_t* out);

    // `count` pixels of samples, `step` bytes apart (0: as many as a pixel
    // has), into RGBA. The samples may be where the pixels go, a pixel's
    // read before it is written.
    void Pixels(const uint8_t* samples, size_t count, uint8_t* out, size_t step = 0);

    // Whether rows may be handed over as stored (PackedPixels): pixels of a
    // whole table whose bits divide a byte, or fill two.
    bool ReadsPacked() const;
    // `count` pixels of a row as stored, packed, into RGBA.
    void PackedPixels(const uint8_t* packed, size_t count, uint8_t* out);

    // Pixels the colour space has converted so far (the per-sample tables
    // of one component or RGB counted once for each entry).
    int64_t Conversions() const { return FConversions; }

private:
    void PerSample(const uint8_t* samples, size_t count, uint8_t* out, size_t step);
    void ThroughTable(const uint8_t* samples, size_t count, uint8_t* out, size_t step);
    const std::array<uint8_t, 4>& TableEntry(uint32_t index);
    void ThroughCache(const uint8_t* samples, size_t count, uint8_t* out, size_t step);
    // The converted colour of one pixel with its key's alpha.
    std::array<uint8_t, 4> Convert(const uint8_t* pix);
    bool TableIsIdentity() const;
    bool TableIsLinear() const;
    bool Keyed(const uint8_t* pix) const;

    struct CachedPixel {
        std::array<uint8_t, ColorMapMaxComps> Samples{};
        std::array<uint8_t, 4> Rgba{};
        bool Filled = false;
    };

    const TqzPDImageColorMap& FMap;
    int32_t FBits, FComps;
    bool FOneComp, FPlainRGB;
    TqzColourKey FKey;
    int32_t FKeyed;
    // One component or DeviceRGB: a colour a sample value.
    std::vector<std::array<uint8_t, 3>> FTable;
    bool FLinear = false;
    // Each sample value is its colour's bytes (DeviceGray, DeviceRGB).
    bool FIdentity = false;
    // Other spaces: a pixel's colour by its samples' bits, packed.
    int32_t FKeyBits = 0;
    std::vector<std::array<uint8_t, 4>> FPixelTable;
    std::vector<uint8_t> FPixelFilled;
    std::vector<CachedPixel> FCache;
    int64_t FConversions = 0;
};

}  // namespace qz::content
