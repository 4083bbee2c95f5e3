#pragma once
// The samples of a JPEG 2000 image: an image whose filters end in
// JPXDecode, whose data is then the JPEG 2000 file or codestream as stored.
// They are decoded to 8 bits a sample for the drawing and the pixel export,
// in the colour space the image names or, without one, the one its data
// declares; the opacity channel becomes alpha where /SMaskInData asks for
// it and no /SMask is given. The samples own a colour space made from the
// data; the image's own is borrowed.

#include <cstdint>
#include <memory>
#include <vector>

namespace qz::core {
class TqzPDDictionary;
}

namespace qz::content {

class TqzPDColorSpace;
class TqzPDImage;

struct TqzJpxSamples {
    int32_t Width = 0, Height = 0;  // of the samples as decoded
    int32_t Comps = 0;              // samples a pixel: the colour space's components
    std::vector<uint8_t> Samples;   // rows from the top
    std::vector<uint8_t> Alpha;     // a byte a pixel from the opacity channel; empty without
    TqzPDColorSpace* Space = nullptr;
    std::unique_ptr<TqzPDColorSpace> OwnSpace;
    // Palette indices (an /Indexed space): the only samples /Decode applies to.
    bool Indexed = false;
    // The depth whose range the sample values span: 8, or the stored depth
    // of palette indices (1, 2 or 4; their values are not scaled).
    int32_t Bits = 8;
    // Decoded at a lower resolution than the data holds.
    bool Reduced = false;
};

// Whether the image's data is JPEG 2000: /Filter (else /F) names JPXDecode
// anywhere. Only a chain that ends in it can be decoded.
bool NamesJPX(const core::TqzPDDictionary& dict);

// Decodes the image's JPEG 2000 data, at the coarsest resolution it holds
// that is still at least `width` x `height` (0: full resolution; palette
// indices always at full resolution, as their means name no colour). False
// when the image is no JPEG 2000 image or its data cannot hold the colour
// space it names; platform::EImageError when the data cannot be decoded or
// is too large.
bool DecodeJpxSamples(TqzPDImage& image, TqzJpxSamples& samples, int32_t width = 0, int32_t height = 0);

}  // namespace qz::content
