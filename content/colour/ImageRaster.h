#pragma once
// Decoding an image XObject (or inline image) to 8-bit RGBA pixels for the
// devices that draw or inspect images: the samples go through the image's
// filters (JPEG 2000 data is decoded whole, at its own size), /Decode and
// colour space; alpha comes from /SMask, /Mask (stencil or colour key),
// /ImageMask and a JPEG 2000 opacity channel. The raster owns its pixels; the image is
// only read.

#include <cstdint>
#include <vector>

namespace qz::content {

class TqzPDImage;

// Pixels an image may decode to: a 100-megapixel scan, not a hostile 2^31.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 27;
// Pixels a raster may grow to so that a mask finer than its image keeps its
// detail (a 2 x 2 image under a mask of 35,000 x 4,000): 16 MiB of pixels
// is sharp at any size a page shows; a finer mask is averaged down to it.
inline constexpr int64_t kMaxMaskDetailPixels = int64_t{1} << 22;

struct TqzImageRaster {
    int32_t Width = 0, Height = 0;  // in image samples
    std::vector<uint8_t> RGBA;      // 4 bytes per pixel, not premultiplied, rows from the top of the image
    bool IsStencil = false;         // an image mask: only alpha counts, painted in the fill colour
};

// Which size a raster takes when the image's mask is of another size.
enum class TqzRasterSize : uint8_t {
    Image,  // the image's own: the mask is resampled to it
    Finer,  // the finer of the two on each axis (within kMaxMaskDetailPixels)
};

// Decodes the image's samples through its filters, /Decode and colour space,
// with alpha from /SMask (else /Mask: a stencil, a grey mask or a colour
// key) and /ImageMask; false (raster empty) when it cannot be decoded. A
// mask of another size is resampled (averaged where it is finer), never read
// out of its own bounds.
bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size = TqzRasterSize::Image);

}  // namespace qz::content
