#pragma once
// Decoding an image XObject (or inline image) to 8-bit RGBA pixels for the
// devices that draw or inspect images: the samples go through the image's
// filters, /Decode and colour space; alpha comes from /SMask, /Mask (stencil
// or colour key) and /ImageMask. The raster owns its pixels; the image is
// only read.

#include <cstdint>
#include <vector>

namespace qz::content {

class TqzPDImage;

// Pixels an image may decode to: a 100-megapixel scan, not a hostile 2^31.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 27;

struct TqzImageRaster {
    int32_t Width = 0, Height = 0;  // in image samples
    std::vector<uint8_t> RGBA;      // 4 bytes per pixel, not premultiplied, rows from the top of the image
    bool IsStencil = false;         // an image mask: only alpha counts, painted in the fill colour
};

// Decodes the image's samples through its filters, /Decode and colour space,
// with alpha from /SMask, /Mask (stencil or colour key) and /ImageMask; false
// (raster empty) when it cannot be decoded. Masks of another size are scaled
// to the image's size.
bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster);

}  // namespace qz::content
