#include "content/colour/ImageRaster.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "content/colour/ImageSampleColours.h"
#include "content/colour/JpxSamples.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDImageColorMap.h"
#include "content/colour/PDImageStream.h"
#include "content/device/ImageAveraging.h"
#include "content/device/PDImage.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "filters/CodecStreams.h"

namespace qz::content {

namespace {

bool ValidBits(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

core::TqzPDBaseObject* Entry(const core::TqzPDDictionary& dict, std::string_view key, std::string_view alternative) {
    core::TqzPDBaseObject* value = dict.LookUp(key);
    return value != nullptr ? value : dict.LookUp(alternative);
}

// The image's /Decode (else /D); JPEG 2000 samples other than palette
// indices keep their own ranges.
const core::TqzPDBaseObject* DecodeArray(const core::TqzPDDictionary& dict, const TqzJpxSamples* jpx) {
    return jpx != nullptr && !jpx->Indexed ? nullptr : Entry(dict, "Decode", "D");
}

// Whether an image mask paints where its sample is 1: a /Decode of [1 0].
bool MaskPaintsOnes(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* decode = Entry(dict, "Decode", "D");
    if (decode == nullptr || !decode->IsArray()) return false;
    const core::TqzPDBaseObject* first = static_cast<const core::TqzPDArray*>(decode)->Get(0);
    if (first == nullptr) return false;
    if (first->IsInteger()) return static_cast<const core::TqzPDInteger*>(first)->GetValue() == 1;
    if (first->IsReal()) return static_cast<const core::TqzPDReal*>(first)->GetValue() >= 0.5;
    return false;
}

// Undoes a soft mask's premultiplication by its /Matte colour.
void RemoveMatte(TqzImageRaster& raster, TqzPDImage& image) {
    TqzPDColorSpace* space = image.GetColorSpace();
    if (space == nullptr) return;
    const std::array<double, 32>& matte = image.GetSMaskMatteColour();
    TqzColor color;
    for (size_t i = 0; i < static_cast<size_t>(std::clamp(space->GetNoOfComps(), 0, 32)); ++i)
        color.Comps[i] = DblToCol(matte[i]);
    TqzRGB rgb{};
    space->GetRGB(color, rgb);
    const std::array<double, 3> m = {ColourToByte(rgb.R) * 1.0, ColourToByte(rgb.G) * 1.0, ColourToByte(rgb.B) * 1.0};
    for (size_t at = 0; at < raster.RGBA.size(); at += 4) {
        const double a = raster.RGBA[at + 3];
        if (a == 0) continue;
        for (size_t c = 0; c < 3; ++c) {
            const double value = (raster.RGBA[at + c] - m[c]) * 255.0 / a + m[c];
            raster.RGBA[at + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
        }
    }
}

}  // namespace

struct TqzMaskRows::State {
    State(TqzPDImage& mask, bool stencil) : Mask(mask), Stencil(stencil) {}

    uint8_t GreyOf(const uint8_t* pix) const {
        int64_t grey = 0;
        Map->GetGray(pix, 0, grey);
        return ColourToByte(grey);
    }

    TqzPDImage& Mask;
    bool Stencil;
    TqzPDDeviceGrayColorSpace Gray;
    TqzJpxSamples Jpx;
    int32_t Width = 0, Height = 0, Comps = 1;
    std::unique_ptr<TqzPDImageStream> Reader;
    std::unique_ptr<TqzPDImageColorMap> Map;
    std::array<uint8_t, 256> Table{};
    std::vector<uint8_t> Row;
};

TqzMaskRows::TqzMaskRows(TqzPDImage& mask, bool stencil) : FState(std::make_unique<State>(mask, stencil)) {}

TqzMaskRows::~TqzMaskRows() = default;

bool TqzMaskRows::Open() {
    State& m = *FState;
    core::TqzPDStream* stream = m.Mask.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr) return false;
    const bool jpx = NamesJPX(*dict);
    if (jpx && (m.Stencil || !DecodeJpxSamples(m.Mask, m.Jpx))) return false;
    m.Width = jpx ? m.Jpx.Width : m.Mask.GetWidth();
    m.Height = jpx ? m.Jpx.Height : m.Mask.GetHeight();
    if (m.Width <= 0 || m.Height <= 0 || int64_t{m.Width} * m.Height > kMaxMaskSamples) return false;
    int32_t bits = jpx ? m.Jpx.Bits : m.Mask.GetBitsPerComponent();
    if (m.Stencil && bits == -1) bits = 1;
    if (!ValidBits(bits)) return false;
    TqzPDColorSpace* space = m.Stencil ? nullptr : jpx ? m.Jpx.Space : m.Mask.GetColorSpace();
    if (space == nullptr) space = &m.Gray;
    m.Comps = m.Stencil ? 1 : space->GetNoOfComps();
    if (m.Comps < 1 || m.Comps > ColorMapMaxComps || int64_t{m.Width} * m.Comps > kMaxImageRowSamples) return false;
    if (!jpx) stream->Reset();
    m.Reader = jpx ? std::make_unique<TqzPDImageStream>(m.Jpx.Samples, m.Comps, m.Width)
                   : std::make_unique<TqzPDImageStream>(stream, bits, m.Comps, m.Width);
    m.Map = std::make_unique<TqzPDImageColorMap>(bits, space, DecodeArray(*dict, jpx ? &m.Jpx : nullptr));
    const int32_t maxSample = bits == 16 ? 255 : (1 << bits) - 1;
    const uint8_t paint = m.Stencil && MaskPaintsOnes(*dict) ? 1 : 0;
    // One byte per sample value when a pixel is one sample; a pixel of
    // several is converted as a whole.
    for (int32_t s = 0; m.Comps == 1 && s <= maxSample; ++s) {
        const uint8_t sample = static_cast<uint8_t>(s);
        m.Table[sample] = m.Stencil ? (sample == paint ? 255 : 0) : m.GreyOf(&sample);
    }
    m.Row.resize(static_cast<size_t>(m.Width));
    return true;
}

int32_t TqzMaskRows::Width() const { return FState->Width; }
int32_t TqzMaskRows::Height() const { return FState->Height; }
bool TqzMaskRows::Ended() const { return FState->Reader->GetShortRows() > 0; }
void TqzMaskRows::Finish() { FState->Reader->Finish(); }
bool TqzMaskRows::Read() const { return FState->Reader->GetBytesRead() > 0; }

const uint8_t* TqzMaskRows::Next() {
    State& m = *FState;
    const uint8_t* line = m.Reader->GetLine();
    for (size_t x = 0; x < m.Row.size(); ++x) {
        const uint8_t* pix = line + x * static_cast<size_t>(m.Comps);
        m.Row[x] = m.Comps == 1 ? m.Table[pix[0]] : m.GreyOf(pix);
    }
    return m.Row.data();
}

namespace {

// Pixels of `bytes` bytes each, `sw` x `sh` of them, enlarged to `width` x
// `height`: each takes the nearest pixel of the picture.
std::vector<uint8_t> Nearest(const std::vector<uint8_t>& from, int64_t sw, int64_t sh, size_t bytes, int64_t width,
                             int64_t height) {
    std::vector<uint8_t> out(static_cast<size_t>(width * height) * bytes);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = from.data() + static_cast<size_t>(y * sh / height * sw) * bytes;
        uint8_t* to = out.data() + static_cast<size_t>(y * width) * bytes;
        for (int64_t x = 0; x < width; ++x)
            std::copy_n(row + static_cast<size_t>(x * sw / width) * bytes, bytes, to + static_cast<size_t>(x) * bytes);
    }
    return out;
}

// The mask's alpha resampled to `width` x `height`: each cell the average of
// the mask pixels it covers along a side where the mask is finer, the
// nearest pixel along a side where it is coarser.
bool DecodeMaskAlpha(TqzPDImage& mask, bool stencil, int32_t width, int32_t height, std::vector<uint8_t>& alpha) {
    TqzMaskRows rows(mask, stencil);
    if (!rows.Open()) return false;
    const int64_t mw = rows.Width(), mh = rows.Height();
    const int64_t aw = std::min<int64_t>(width, mw), ah = std::min<int64_t>(height, mh);
    alpha.assign(static_cast<size_t>(aw * ah), 0);
    const TqzImageRows source{mw, mh, [&rows] { return rows.Next(); }, [&rows] { return rows.Ended(); }};
    AverageChannels(source, 1, TqzMeanRounding::Down, {alpha.data(), aw, ah});
    rows.Finish();
    if (aw != width || ah != height) alpha = Nearest(alpha, aw, ah, 1, width, height);
    return rows.Read();
}

// `raster` (not yet masked) enlarged to `width` x `height`, nearest sample.
void Enlarge(TqzImageRaster& raster, int32_t width, int32_t height) {
    if (raster.Width == width && raster.Height == height) return;
    raster.RGBA = Nearest(raster.RGBA, raster.Width, raster.Height, 4, width, height);
    raster.Width = width;
    raster.Height = height;
}
// The raster's size for a mask of `mw` x `mh`: the image's own, or the finer
// of the two on each axis, both shrunk alike (never below the image) to stay
// within kMaxMaskDetailPixels.
void MaskedSize(int32_t iw, int32_t ih, int32_t mw, int32_t mh, TqzRasterSize size, int32_t& width,
                int32_t& height) {
    width = iw;
    height = ih;
    if (size != TqzRasterSize::Finer || (mw <= iw && mh <= ih)) return;
    const double w = std::max(iw, mw), h = std::max(ih, mh);
    const double shrink = std::min(1.0, std::sqrt(static_cast<double>(kMaxMaskDetailPixels) / (w * h)));
    const auto finer = [&](double side, int32_t own) { return std::max(own, static_cast<int32_t>(side * shrink)); };
    const int32_t fw = finer(w, iw), fh = finer(h, ih);
    if (int64_t{fw} * fh > kMaxImagePixels) return;
    width = fw;
    height = fh;
}

TqzColourKey ColourKeyOf(TqzPDImage& image) {
    TqzColourKey key;
    key.Present = image.GetHasColorKeyMask();
    key.Min = image.GetColorKeyMin();
    key.Max = image.GetColorKeyMax();
    return key;
}

// The side of a raster within a bound (0: none).
int32_t Bounded(int32_t side, int32_t bound) { return bound > 0 ? std::min(side, bound) : side; }

// Samples a decoder that reduces as it decodes keeps for each pixel of the
// raster, each way, at least: the rest of the way is averaged here over
// whole samples, which keeps the anti-aliasing of edges. Decoded only just
// above the raster's size, a pixel would be one sample of the decoder's own
// reduction, and edges come out hard. JPEG scaled in its DCT keeps its
// edges at twice; a JPEG 2000 resolution level is its wavelet's low-pass
// band, whose edges then lose a sixth of the part-covered pixels the full
// samples give, so it is reduced only where a pixel keeps four samples each
// way.
constexpr int64_t kJpegDecodedPerRasterPixel = 2;
constexpr int64_t kJpxDecodedPerRasterPixel = 4;

// What a reducing decoder keeping `perPixel` samples a pixel keeps at least
// along a side of a raster within `bound` (0: no bound, the full size).
int32_t DecodeTarget(int32_t bound, int64_t perPixel) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{bound} * perPixel, INT32_MAX));
}

// Whether a decoder may average the image's samples before they are looked
// up: where their mean stands for the mean of their colours. Not where a
// colour key picks samples by their exact values, nor through a colour map
// that does not take samples in proportion to colour (palette indices, a
// /Decode reaching past the space's ranges). A JPEG 2000 palette its
// decoder keeps whole.
bool AveragesBeforeLookUp(TqzPDImage& image, const TqzPDImageColorMap* map) {
    return !image.GetHasColorKeyMask() && (map == nullptr || map->IsProportional());
}

// The image's JPEG 2000 samples, decoded at a lower resolution where the
// raster is far smaller and that keeps its colours.
bool DecodeJpx(TqzPDImage& image, TqzRasterBounds bounds, TqzJpxSamples& jpx) {
    if (!AveragesBeforeLookUp(image, nullptr)) bounds = {};
    return DecodeJpxSamples(image, jpx, DecodeTarget(bounds.Width, kJpxDecodedPerRasterPixel),
                            DecodeTarget(bounds.Height, kJpxDecodedPerRasterPixel));
}

// The samples of an image as they are read: their size (JPEG 2000 and
// reduced JPEG data bring their own), depth, components and colour space
// (none for a stencil).
struct SampleForm {
    int32_t Width = 0, Height = 0, Bits = 0, Comps = 1;
    bool Stencil = false;
    TqzPDColorSpace* Space = nullptr;
};

// The form of the image's samples (of `jpx` for JPEG 2000 data); false for
// samples that cannot be read.
bool FormOf(TqzPDImage& image, const TqzJpxSamples* jpx, SampleForm& form) {
    form.Width = jpx != nullptr ? jpx->Width : image.GetWidth();
    form.Height = jpx != nullptr ? jpx->Height : image.GetHeight();
    if (form.Width <= 0 || form.Height <= 0) return false;
    form.Stencil = image.GetImageMask();
    form.Bits = jpx != nullptr ? jpx->Bits : image.GetBitsPerComponent();
    if (form.Stencil && form.Bits == -1) form.Bits = 1;
    if (!ValidBits(form.Bits)) return false;
    if (form.Stencil) return true;
    form.Space = jpx != nullptr ? jpx->Space : image.GetColorSpace();
    if (form.Space == nullptr || form.Space->GetNoOfComps() < 1 || form.Space->GetNoOfComps() > ColorMapMaxComps)
        return false;
    form.Comps = form.Space->GetNoOfComps();
    return int64_t{form.Width} * form.Comps <= kMaxImageRowSamples;
}

// The raster's size: the samples' within the bounds; false past the pixels
// a raster may hold (checked in 64 bits: both sides come from the file).
bool SizeRaster(const SampleForm& form, TqzRasterBounds bounds, TqzImageRaster& raster) {
    raster.Width = Bounded(form.Width, bounds.Width);
    raster.Height = Bounded(form.Height, bounds.Height);
    raster.Reduced = raster.Width < form.Width || raster.Height < form.Height;
    raster.IsStencil = form.Stencil;
    return int64_t{raster.Width} * raster.Height <= kMaxImagePixels;
}

// The largest of 2, 4 and 8 by which JPEG data of `width` x `height` can be
// decoded smaller and still give at least `targetWidth` x `targetHeight`
// samples; 1 when none can.
int32_t JpegScale(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
    int32_t scale = 1;
    for (int32_t s = 2; s <= 8; s *= 2)
        if ((width + s - 1) / s >= targetWidth && (height + s - 1) / s >= targetHeight) scale = s;
    return scale;
}

// The image's JPEG data decoded smaller where the raster is far smaller,
// by a DCT stream of its own over the same stored bytes, so that every
// other reader of the image still reads it whole; the form then takes the
// decoded size. None when the data is not JPEG alone, is not reduced, or
// its frame is not the image's size and depth.
std::shared_ptr<filters::TqzDCTStream> ScaledJpeg(core::TqzPDStream& stream, const TqzImageRaster& raster,
                                                  SampleForm& form) {
    auto* dct = dynamic_cast<filters::TqzDCTStream*>(stream.GetStream());
    const int32_t scale =
        JpegScale(form.Width, form.Height, DecodeTarget(raster.Width, kJpegDecodedPerRasterPixel),
                  DecodeTarget(raster.Height, kJpegDecodedPerRasterPixel));
    if (dct == nullptr || scale == 1) return nullptr;
    auto scaled = std::make_shared<filters::TqzDCTStream>(dct->GetNextStreamPtr(), dct->ColorTransform());
    scaled->Decoder().SetScale(scale);
    scaled->Reset();
    const filters::TqzDCTDecode& decoder = scaled->Decoder();
    if (decoder.Width() != form.Width || decoder.Height() != form.Height || decoder.NumComps() != form.Comps)
        return nullptr;
    form.Width = decoder.OutWidth();
    form.Height = decoder.OutHeight();
    return scaled;
}

// Whether the samples, at the size they are decoded to, keep within what a
// drawing reads through: the data's bytes (JPEG 2000 samples are bounded
// by their decoder), and a colour conversion per pixel for images other
// than bilevel.
bool WithinReadLimits(const SampleForm& form, bool isJpx) {
    const int64_t width = form.Width, height = form.Height;
    const int64_t dataBytes = (width * form.Comps * form.Bits + 7) / 8 * height;
    if (!isJpx && dataBytes > kMaxDrawnImageBytes) return false;
    return (form.Bits == 1 && form.Comps == 1) || width * height <= kMaxConvertedImagePixels;
}

// The pixels a bilevel image's samples 0 and 1 stand for.
void BilevelPixels(TqzSampleColours* colours, uint8_t paint, TqzRgba& zero, TqzRgba& one) {
    zero = {};
    one = {};
    if (colours == nullptr) {
        (paint == 0 ? zero : one)[3] = 255;
        return;
    }
    const uint8_t samples[2] = {0, 1};
    colours->Pixel(samples, zero.data());
    colours->Pixel(samples + 1, one.data());
}

bool OpaqueGrey(const TqzRgba& pixel) { return pixel[3] == 255 && pixel[0] == pixel[1] && pixel[1] == pixel[2]; }

// The grey each of the `values` sample values of a one-component image
// gives, when every one gives an opaque grey.
bool GreyOfSamples(TqzSampleColours& colours, size_t values, std::array<uint8_t, 256>& greys) {
    for (size_t value = 0; value < values && value < greys.size(); ++value) {
        const auto sample = static_cast<uint8_t>(value);
        TqzRgba pixel{};
        colours.Pixel(&sample, pixel.data());
        if (!OpaqueGrey(pixel)) return false;
        greys[value] = pixel[0];
    }
    return true;
}

// A one-component image averaged into a grey raster: the mean samples of
// each cell, then their greys (as a lookup a cell does for RGBA).
void AverageGreySamples(TqzPDImageStream& reader, const SampleForm& form, const std::array<uint8_t, 256>& greys,
                        TqzImageRaster& raster) {
    const TqzImageRows rows{form.Width, form.Height, [&reader] { return reader.GetLine(); },
                            [&reader] { return reader.GetShortRows() > 0; }};
    AverageChannels(rows, 1, TqzMeanRounding::Nearest, {raster.RGBA.data(), raster.Width, raster.Height, 1});
    for (uint8_t& cell : raster.RGBA) cell = greys[cell];
}

// A one-component image at its own size into a grey raster, a lookup a
// sample.
void GreyRows(TqzPDImageStream& reader, const SampleForm& form, const std::array<uint8_t, 256>& greys,
              TqzImageRaster& raster) {
    const auto width = static_cast<size_t>(form.Width);
    for (size_t row = 0; row < static_cast<size_t>(form.Height); ++row) {
        const uint8_t* samples = reader.GetLine();
        uint8_t* out = raster.RGBA.data() + row * width;
        for (size_t x = 0; x < width; ++x) out[x] = greys[samples[x]];
    }
}

// A bilevel image averaged into the raster straight from its packed rows
// (RGBA, or a byte a pixel when the raster is grey): the pixels its two
// sample values give, mixed by each cell's counts.
void AverageBilevel(TqzPDImageStream& reader, const SampleForm& form, const TqzRgba& zero, const TqzRgba& one,
                    TqzImageRaster& raster) {
    const TqzImageRows rows{form.Width, form.Height, [&reader] { return reader.GetPackedLine(); },
                            [&reader] { return reader.GetShortRows() > 0; }};
    AverageBits(rows, zero, one, {raster.RGBA.data(), raster.Width, raster.Height, raster.IsGrey ? 1u : 4u});
}

// The samples averaged into the raster's cells first, each cell's mean
// samples then made a pixel: for colours that follow their samples along
// straight lines, a lookup a cell instead of one a sample.
void AverageSamples(TqzPDImageStream& reader, const SampleForm& form, TqzSampleColours& colours,
                    TqzImageRaster& raster) {
    // The means go where their pixels will be, 4 bytes a cell.
    const TqzImageRows rows{form.Width, form.Height, [&reader] { return reader.GetLine(); },
                            [&reader] { return reader.GetShortRows() > 0; }};
    AverageChannels(rows, static_cast<size_t>(form.Comps), TqzMeanRounding::Nearest,
                    {raster.RGBA.data(), raster.Width, raster.Height, 4});
    const auto cells = static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height);
    colours.Pixels(raster.RGBA.data(), cells, raster.RGBA.data(), 4);
}

// The image's rows as RGBA pixels into the raster, averaged into its cells
// where it is smaller: colours through `colours` (a stencil, without them,
// paints its `paint` samples), a JPEG 2000 opacity channel's `alpha` (a
// byte a sample, or none) folded in.
void DecodePixels(TqzPDImageStream& reader, const SampleForm& form, TqzSampleColours* colours, uint8_t paint,
                  const std::vector<uint8_t>& alpha, TqzImageRaster& raster) {
    const auto width = static_cast<size_t>(form.Width), comps = static_cast<size_t>(form.Comps);
    size_t y = 0;
    // Pixels of few bits are looked up from the row as stored, never
    // unpacked a sample a byte.
    const bool packed = colours != nullptr && colours->ReadsPacked();
    const auto toPixels = [&](uint8_t* out) {
        if (packed) {
            colours->PackedPixels(reader.GetPackedLine(), width, out);
        } else if (colours == nullptr) {
            const uint8_t* samples = reader.GetLine();
            for (size_t x = 0; x < width; ++x) out[x * 4 + 3] = samples[x * comps] == paint ? 255 : 0;
            return;
        } else {
            colours->Pixels(reader.GetLine(), width, out);
        }
        if (alpha.empty()) return;
        const uint8_t* opacity = alpha.data() + y++ * width;
        for (size_t x = 0; x < width; ++x) out[x * 4 + 3] = std::min(out[x * 4 + 3], opacity[x]);
    };
    if (raster.Width == form.Width && raster.Height == form.Height) {
        for (size_t row = 0; row < static_cast<size_t>(form.Height); ++row) toPixels(raster.RGBA.data() + row * width * 4);
        return;
    }
    if (colours != nullptr && colours->Linear() && alpha.empty()) {
        AverageSamples(reader, form, *colours, raster);
        return;
    }
    std::vector<uint8_t> line(width * 4, 0);
    const bool opaque = colours != nullptr && !colours->MayMask() && alpha.empty();
    const TqzImageRows rows{form.Width, form.Height,
                            [&] {
                                toPixels(line.data());
                                return line.data();
                            },
                            [&reader] { return reader.GetShortRows() > 0; }};
    AverageRgba(rows, opaque, {raster.RGBA.data(), raster.Width, raster.Height});
}

bool Decode(TqzPDImage& image, TqzImageRaster& raster, TqzRasterBounds bounds, TqzRasterForm rasterForm) {
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr) return false;
    // JPEG 2000 data brings its own size, depth and perhaps colour space.
    TqzJpxSamples jpx;
    const bool isJpx = NamesJPX(*dict);
    if (isJpx && !DecodeJpx(image, bounds, jpx)) return false;
    SampleForm form;
    if (!FormOf(image, isJpx ? &jpx : nullptr, form) || !SizeRaster(form, bounds, raster)) return false;
    raster.Reduced = raster.Reduced || jpx.Reduced;

    std::optional<TqzPDImageColorMap> map;
    std::optional<TqzSampleColours> colours;
    if (!form.Stencil) {
        map.emplace(form.Bits, form.Space, DecodeArray(*dict, isJpx ? &jpx : nullptr));
        colours.emplace(*map, *form.Space, form.Bits, form.Comps, ColourKeyOf(image));
    }
    std::shared_ptr<filters::TqzDCTStream> scaled;
    if (!isJpx && raster.Reduced && form.Bits == 8 && AveragesBeforeLookUp(image, map ? &*map : nullptr))
        scaled = ScaledJpeg(*stream, raster, form);
    if (!WithinReadLimits(form, isJpx)) return false;
    if (!isJpx && !scaled) stream->Reset();
    TqzPDImageStream reader = isJpx    ? TqzPDImageStream(jpx.Samples, form.Comps, form.Width)
                              : scaled ? TqzPDImageStream(scaled.get(), form.Bits, form.Comps, form.Width)
                                       : TqzPDImageStream(stream, form.Bits, form.Comps, form.Width);
    const uint8_t paint = form.Stencil && MaskPaintsOnes(*dict) ? 1 : 0;
    TqzSampleColours* pixelColours = colours ? &*colours : nullptr;
    const bool averaged = raster.Width < form.Width || raster.Height < form.Height;
    const bool bilevel = averaged && form.Bits == 1 && form.Comps == 1 && !isJpx;
    TqzRgba zero{}, one{};
    if (bilevel) BilevelPixels(pixelColours, paint, zero, one);
    // One-component samples looked up one by one at the image's own size,
    // or (of a byte, in linear colours) averaged before they are looked up,
    // as DecodePixels does for RGBA.
    const bool greySamples = !bilevel && pixelColours != nullptr && form.Comps == 1 && jpx.Alpha.empty() &&
                             (!averaged || (form.Bits >= 8 && pixelColours->Linear()));
    std::array<uint8_t, 256> greys{};
    const size_t values = form.Bits >= 8 ? 256 : size_t{1} << form.Bits;
    raster.IsGrey = rasterForm == TqzRasterForm::GreyWherePossible && !form.Stencil &&
                    image.GetSoftmask() == nullptr && image.GetMask() == nullptr &&
                    ((bilevel && OpaqueGrey(zero) && OpaqueGrey(one)) ||
                     (greySamples && GreyOfSamples(*pixelColours, values, greys)));
    raster.RGBA.assign(static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) * (raster.IsGrey ? 1 : 4),
                       0);
    if (bilevel) {
        AverageBilevel(reader, form, zero, one, raster);
    } else if (raster.IsGrey && averaged) {
        AverageGreySamples(reader, form, greys, raster);
    } else if (raster.IsGrey) {
        GreyRows(reader, form, greys, raster);
    } else {
        DecodePixels(reader, form, pixelColours, paint, jpx.Alpha, raster);
    }
    reader.Finish();
    return reader.GetBytesRead() > 0;
}

// Multiplies `alpha` (one byte a pixel) into the raster's alpha.
void MultiplyAlpha(TqzImageRaster& raster, const std::vector<uint8_t>& alpha) {
    for (size_t i = 0; i < alpha.size(); ++i) {
        uint8_t& a = raster.RGBA[i * 4 + 3];
        a = static_cast<uint8_t>((a * alpha[i] + 127) / 255);
    }
}

// The image's soft mask, else its /Mask image, into the raster's alpha: a
// /Mask flagged /ImageMask is a stencil, any other a grey mask.
void ApplyMasks(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size, TqzRasterBounds bounds) {
    const int32_t iw = raster.Width, ih = raster.Height;
    TqzPDImage* soft = image.GetSoftmask();
    TqzPDImage* mask = soft != nullptr ? soft : image.GetMask();
    if (mask == nullptr) return;
    const bool stencil = soft == nullptr && mask->GetImageMask();
    const int32_t mw = mask->GetWidth(), mh = mask->GetHeight();
    int32_t width = iw, height = ih;
    if (mw > 0 && mh > 0) MaskedSize(iw, ih, mw, mh, size, width, height);
    // Never below the raster, which already keeps within the bounds.
    const int32_t boundedWidth = Bounded(width, bounds.Width), boundedHeight = Bounded(height, bounds.Height);
    const bool reduced = boundedWidth < width || boundedHeight < height;
    width = boundedWidth;
    height = boundedHeight;
    std::vector<uint8_t> alpha;
    try {
        if (!DecodeMaskAlpha(*mask, stencil, width, height, alpha)) return;
    } catch (const std::exception&) {
        // A mask whose data cannot be read leaves the image unmasked.
        return;
    }
    Enlarge(raster, width, height);
    MultiplyAlpha(raster, alpha);
    raster.Reduced = raster.Reduced || reduced;
    // Only where mask and image share their samples, and so their cells
    // when both were averaged down: the averages then undo exactly.
    if (soft != nullptr && image.GetIsSMaskMatteColor() && mw == image.GetWidth() && mh == image.GetHeight() &&
        width == iw && height == ih)
        RemoveMatte(raster, image);
}

}  // namespace

bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size, TqzRasterBounds bounds,
                       TqzRasterForm form) {
    raster = TqzImageRaster{};
    try {
        if (Decode(image, raster, bounds, form)) {
            if (!raster.IsStencil) ApplyMasks(image, raster, size, bounds);
            return true;
        }
    } catch (const std::exception&) {
        // A filter that fails (a corrupt or over-large stream) leaves no image.
    }
    raster = TqzImageRaster{};
    return false;
}

bool DecodeImageColours(TqzPDImage& image, TqzImageRaster& raster) {
    raster = TqzImageRaster{};
    try {
        if (Decode(image, raster, {}, TqzRasterForm::Rgba)) return true;
    } catch (const std::exception&) {
        // As for the raster with its masks.
    }
    raster = TqzImageRaster{};
    return false;
}

}  // namespace qz::content
