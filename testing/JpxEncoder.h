#pragma once
// A test-only JPEG 2000 encoder over OpenJPEG, for fixtures whose pixels
// are known: lossless (the reversible wavelet) unless asked otherwise, so
// a decoder must give back the very samples written. Makes a JP2 file or a
// bare codestream from planes of samples of any precision, sign and
// subsampling, with an opacity channel and the colour space a JP2 file
// declares.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qz::testing {

struct JpxPlane {
    int32_t Precision = 8;
    bool Signed = false;
    int32_t XSubsampling = 1, YSubsampling = 1;
    // Declared an opacity channel (a JP2 file's channel definition).
    bool Opacity = false;
    // ceil(width / XSubsampling) x ceil(height / YSubsampling) samples,
    // rows from the top.
    std::vector<int32_t> Samples;
};

struct JpxEncoding {
    int32_t Width = 0, Height = 0;
    std::vector<JpxPlane> Planes;
    bool Jp2 = true;
    // The colour space a JP2 file declares: OpenJPEG's OPJ_COLOR_SPACE
    // (1 sRGB, 2 grey, 3 sYCC; 0 none).
    int32_t ColourSpace = 0;
    // When not 0, the enumerated colour space written into the JP2 file's
    // colour box in place of the one above (12 is CMYK, which OpenJPEG does
    // not write).
    uint32_t EnumeratedSpace = 0;
    // Resolution levels (each halves the size once more).
    int32_t Resolutions = 1;
    // Tiles of this size (0: one tile).
    int32_t TileWidth = 0, TileHeight = 0;
    // The components' colour transform when the first three match.
    bool ColourTransform = false;
    // A compression ratio for the irreversible wavelet (0: lossless).
    float Ratio = 0;
};

// The encoded file or codestream; std::runtime_error when OpenJPEG refuses.
std::string EncodeJpx(const JpxEncoding& encoding);

// A plane of width x height samples, sample(x, y) each.
JpxPlane SampledPlane(int32_t width, int32_t height, const std::function<int32_t(int32_t, int32_t)>& sample,
                      int32_t precision = 8, bool isSigned = false);
// An encoding of width x height pixels made of `planes`.
JpxEncoding JpxOf(int32_t width, int32_t height, std::vector<JpxPlane> planes, bool jp2 = true,
                  int32_t colourSpace = 0);

// Planes of `channels` 8-bit samples interleaved a pixel at a time.
JpxEncoding JpxFromPixels(int32_t width, int32_t height, int32_t channels, const std::vector<uint8_t>& pixels);

}  // namespace qz::testing
