#pragma once
// JPEG 2000 pictures decoded from memory through OpenJPEG: a JP2 file or a
// bare codestream, told apart by their signatures. The header is read and
// checked against the limits below before any sample is decoded; the
// samples come out as bytes, one per component and pixel, every component
// brought to the picture's size. A decoded picture owns its samples.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"

namespace qz::platform {

// Samples decoded at most, summed over the components at the resolution
// decoded: OpenJPEG holds each in 4 bytes, so half a gigabyte at most. A
// picture larger at full resolution is decoded at a lower one that fits.
inline constexpr int64_t kMaxJpxSamples = kMaxBitmapPixels;
// Components a picture may have: 32 colorants and an opacity channel with
// room to spare, where a header may claim 16384.
inline constexpr int32_t kMaxJpxComponents = 64;
// Tiles times (components + 4): OpenJPEG allocates some kilobytes of coding
// parameters for every tile and tile component as it reads the header, so a
// 100-byte header asking for 65535 tiles would cost hundreds of megabytes.
// A scan of 30,000 x 30,000 pixels in tiles of 512 has room.
inline constexpr int64_t kMaxJpxTileCost = int64_t{1} << 16;
// Pixels of the picture at full resolution, 32768 x 32768: OpenJPEG keeps
// the bookkeeping of every code block of every resolution (some 100 MB for
// a gigapixel), whichever resolution is decoded.
inline constexpr int64_t kMaxJpxFullPixels = int64_t{1} << 30;

// The colour space a file declares; a codestream declares none (Unknown),
// but one with chroma components coarser than its first is sYCC.
enum class JpxColourSpace : uint8_t { Unknown, Grey, SRGB, SYCC, CMYK, ICC };

// What a component holds, as a JP2 file's channel definition says.
enum class JpxChannel : uint8_t { Colour, Opacity, PremultipliedOpacity };

struct JpxComponent {
    int32_t Precision = 8;  // bits of the stored samples
    bool Signed = false;
    int32_t XSubsampling = 1, YSubsampling = 1;
    JpxChannel Channel = JpxChannel::Colour;
};

struct JpxOptions {
    // The size the picture will be shown at: it is decoded at the coarsest
    // resolution its data holds that is at least this large each way (0:
    // the full resolution). A picture of palette indices (with a JP2
    // palette, or Indices) is decoded at its full resolution: a lower one
    // holds means of indices.
    int32_t Width = 0, Height = 0;
    // Palette indices: a JP2 palette is not applied, and the samples keep
    // their stored values (beyond 255 read as 255) instead of being scaled.
    bool Indices = false;
    // Samples decoded at most; a picture decoded at a lower resolution
    // where it must fit, and refused where it cannot (or holds palette
    // indices).
    int64_t MaxSamples = kMaxJpxSamples;
};

struct JpxImage {
    int32_t Width = 0, Height = 0;          // of the samples, after reduction
    int32_t FullWidth = 0, FullHeight = 0;  // at full resolution
    int32_t Reduction = 0;                  // halvings each way
    // As the file declares it; sYCC samples come out as red, green, blue.
    JpxColourSpace ColourSpace = JpxColourSpace::Unknown;
    std::vector<JpxComponent> Components;  // as decoded (after a palette)
    // Components.size() bytes a pixel, rows from the top: samples of other
    // precisions scaled to 0..255, signed ones shifted up, subsampled ones
    // repeated.
    std::vector<uint8_t> Samples;
};

// Whether `data` starts as a JP2 file or a codestream does.
bool IsJpxData(std::string_view data);

// EImageError with a message saying why, for data that is not JPEG 2000,
// cannot be decoded or is beyond the limits. Data cut short or damaged
// decodes to what it holds (the rest mid-grey) where its size keeps that
// cheap. OpenJPEG's messages are kept from the standard error; it decodes
// on the calling thread alone.
JpxImage DecodeJpx(std::string_view data, const JpxOptions& options = {});

}  // namespace qz::platform
