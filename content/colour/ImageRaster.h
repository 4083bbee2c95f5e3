#pragma once
// Decoding an image XObject (or inline image) to 8-bit RGBA pixels for the
// devices that draw or inspect images: the samples go through the image's
// filters (JPEG 2000 data is decoded whole), /Decode and colour space;
// alpha comes from /SMask, /Mask (stencil or colour key), /ImageMask and a
// JPEG 2000 opacity channel. The raster owns its pixels; the image is only
// read.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Limits.h"

namespace qz::content {

class TqzPDImage;

// Pixels a raster may hold: an image of 100 megapixels at its own size
// (exported), or the picture a drawing averages a larger one down to; not a
// hostile 2^31. A drawn image's own size is bounded by its data instead.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 27;
// Decoded bytes a drawing may read through to average an image down, a
// band of rows at a time: the decoders' own ceiling, so that an image whose
// data could never be read whole is refused before any of it is decoded. A
// 1200-dpi letter scan takes 17 MB in black and white, 400 MB in colour.
inline constexpr int64_t kMaxDrawnImageBytes = core::kMaxDecodedStreamSize;
// Pixels of an image other than bilevel that a drawing converts to colour
// to average down: a 2400-dpi letter scan has 539 million; more, packed a
// few bits a sample, would only keep a page from finishing.
inline constexpr int64_t kMaxConvertedImagePixels = int64_t{1} << 30;
// Pixels a raster may grow to so that a mask finer than its image keeps its
// detail (a 2 x 2 image under a mask of 35,000 x 4,000): 16 MiB of pixels
// is sharp at any size a page shows; a finer mask is averaged down to it.
inline constexpr int64_t kMaxMaskDetailPixels = int64_t{1} << 22;

struct TqzImageRaster {
    int32_t Width = 0, Height = 0;  // in image samples, unless Reduced
    std::vector<uint8_t> RGBA;      // 4 bytes per pixel, not premultiplied, rows from the top of the image
    bool IsStencil = false;         // an image mask: only alpha counts, painted in the fill colour
    bool Reduced = false;           // averaged down to the bounds asked for: fewer pixels than the image or mask has
    bool IsGrey = false;            // RGBA holds one byte a pixel, the grey of an opaque pixel (TqzRasterForm)
};

// The bytes a raster's pixels take.
enum class TqzRasterForm : uint8_t {
    Rgba,
    // A byte a pixel where the image, without a mask, is of one component
    // whose every sample value gives an opaque grey (averaged down, only
    // bilevel images or samples of a byte in linear colours): a scan held at
    // a quarter of the room. Any other image is RGBA.
    GreyWherePossible,
};

// The most pixels a raster may have each way; 0 leaves a side as the image
// (or the finer mask) has it. A larger image is averaged down while its
// rows are read, never held whole: each pixel is the mean of the samples
// its cell covers, colours weighted by their alpha, so that thin lines keep
// their share of the cell instead of vanishing between picked samples.
// Bilevel images are averaged from their packed bits. JPEG data at least
// four times finer than the bounds is decoded at 1/2, 1/4 or 1/8 of its
// size first, never to fewer than twice the bounds' samples each way, and
// JPEG 2000 data at a lower resolution, never to fewer than four times
// them; samples whose means are no colour
// (palette indices, colour keys, a /Decode past the space's ranges) are
// decoded in full and averaged once they are colours.
struct TqzRasterBounds {
    int32_t Width = 0, Height = 0;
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
// out of its own bounds. The raster keeps within `bounds`.
bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size = TqzRasterSize::Image,
                       TqzRasterBounds bounds = {}, TqzRasterForm form = TqzRasterForm::Rgba);

// The image's own colours as stored, without its /SMask or /Mask (a colour
// key still gives alpha): what a picture of the image alone shows. A soft
// mask's /Matte is not undone, since undoing it divides by the mask's alpha
// and makes the compression noise of nearly transparent pixels glare.
bool DecodeImageColours(TqzPDImage& image, TqzImageRaster& raster);

// A mask image read as alpha bytes row by row, never held whole: a
// stencil's painted samples as 255, or a grey mask's decoded grey (where 1
// is 255). The reader borrows the mask image.
class TqzMaskRows {
public:
    TqzMaskRows(TqzPDImage& mask, bool stencil);
    ~TqzMaskRows();
    TqzMaskRows(const TqzMaskRows&) = delete;
    TqzMaskRows& operator=(const TqzMaskRows&) = delete;

    // Prepares the reading; false when the mask cannot be read (no data,
    // JPEG 2000, a bad depth or colour space, more than kMaxMaskSamples).
    bool Open();
    int32_t Width() const;
    int32_t Height() const;
    // The next row's alpha bytes (Width() of them). Rows past the end of
    // the data read as if their samples were all 1 bits.
    const uint8_t* Next();
    // Whether the data has ended.
    bool Ended() const;
    // Whether any byte of data was read.
    bool Read() const;
    // Done reading: lets the decoders free their buffers (see
    // TqzPDImageStream::Finish).
    void Finish();

private:
    struct State;
    std::unique_ptr<State> FState;
};

// Samples a mask may have: twice the largest image, as a mask far finer
// than its image is averaged down row by row and never held whole; beyond
// it the image is drawn unmasked rather than spending seconds on one mask.
inline constexpr int64_t kMaxMaskSamples = int64_t{1} << 28;

}  // namespace qz::content
