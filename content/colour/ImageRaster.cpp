#include "content/colour/ImageRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "content/colour/JpxSamples.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDImageColorMap.h"
#include "content/colour/PDImageStream.h"
#include "content/device/PDImage.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"

namespace qz::content {

namespace {

uint8_t ColorToByte(int64_t c) {
    return static_cast<uint8_t>((Clip01(c) * 255 + 32768) / 65536);
}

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

// Whether the space converts each component on its own like DeviceRGB, so
// that one table per component gives the bytes.
bool IsPlainRGB(const TqzPDColorSpace& space) {
    if (space.GetMode() == TqzColorSpaceMode::csDeviceRGB) return true;
    if (space.GetMode() != TqzColorSpaceMode::csICCBased) return false;
    const TqzPDColorSpace* alt = static_cast<const TqzPDICCBasedColorSpace&>(space).GetAlt();
    return alt != nullptr && alt->GetMode() == TqzColorSpaceMode::csDeviceRGB;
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
    const std::array<double, 3> m = {ColorToByte(rgb.R) * 1.0, ColorToByte(rgb.G) * 1.0, ColorToByte(rgb.B) * 1.0};
    for (size_t at = 0; at < raster.RGBA.size(); at += 4) {
        const double a = raster.RGBA[at + 3];
        if (a == 0) continue;
        for (size_t c = 0; c < 3; ++c) {
            const double value = (raster.RGBA[at + c] - m[c]) * 255.0 / a + m[c];
            raster.RGBA[at + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
        }
    }
}

// Samples a mask may have: twice the largest image, as a mask far finer
// than its image is averaged down row by row and never held whole; beyond
// it the image is drawn unmasked rather than spending seconds on one mask.
constexpr int64_t kMaxMaskSamples = int64_t{1} << 28;

// The first pixel of `to` cells of the resampling of `from` cells: cell t
// spans [Cut(t), Cut(t + 1)), at least one cell when `to` <= `from`.
int64_t Cut(int64_t t, int64_t from, int64_t to) { return t * from / to; }

// A mask image read as alpha bytes, row by row: a stencil's painted samples,
// or a grey mask's decoded grey (where 1 is opaque).
class MaskRows {
public:
    MaskRows(TqzPDImage& mask, bool stencil) : FMask(mask), FStencil(stencil) {}

    bool Open() {
        core::TqzPDStream* stream = FMask.GetStream();
        core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
        if (dict == nullptr) return false;
        const bool jpx = NamesJPX(*dict);
        if (jpx && (FStencil || !DecodeJpxSamples(FMask, FJpx))) return false;
        FWidth = jpx ? FJpx.Width : FMask.GetWidth();
        FHeight = jpx ? FJpx.Height : FMask.GetHeight();
        if (FWidth <= 0 || FHeight <= 0 || int64_t{FWidth} * FHeight > kMaxMaskSamples) return false;
        int32_t bits = jpx ? FJpx.Bits : FMask.GetBitsPerComponent();
        if (FStencil && bits == -1) bits = 1;
        if (!ValidBits(bits)) return false;
        TqzPDColorSpace* space = FStencil ? nullptr : jpx ? FJpx.Space : FMask.GetColorSpace();
        if (space == nullptr) space = &FGray;
        FComps = FStencil ? 1 : space->GetNoOfComps();
        if (FComps < 1 || FComps > ColorMapMaxComps || int64_t{FWidth} * FComps > kMaxImageRowSamples) return false;
        FReader = jpx ? std::make_unique<TqzPDImageStream>(FJpx.Samples, FComps, FWidth)
                      : std::make_unique<TqzPDImageStream>(stream, bits, FComps, FWidth);
        if (!jpx) stream->Reset();
        FMap = std::make_unique<TqzPDImageColorMap>(bits, space, DecodeArray(*dict, jpx ? &FJpx : nullptr));
        const int32_t maxSample = bits == 16 ? 255 : (1 << bits) - 1;
        const uint8_t paint = FStencil && MaskPaintsOnes(*dict) ? 1 : 0;
        // One byte per sample value when a pixel is one sample; a pixel of
        // several is converted as a whole.
        for (int32_t s = 0; FComps == 1 && s <= maxSample; ++s) {
            const uint8_t sample = static_cast<uint8_t>(s);
            if (FStencil) {
                FTable[sample] = sample == paint ? 255 : 0;
            } else {
                FTable[sample] = GreyOf(&sample);
            }
        }
        FRow.resize(static_cast<size_t>(FWidth));
        return true;
    }

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Whether the data has ended: later rows read as bytes of 255.
    bool Ended() const { return FReader->GetShortRows() > 0; }
    // The next row's alpha bytes (Width() of them).
    const uint8_t* Next() {
        const uint8_t* line = FReader->GetLine();
        for (size_t x = 0; x < FRow.size(); ++x) {
            const uint8_t* pix = line + x * static_cast<size_t>(FComps);
            FRow[x] = FComps == 1 ? FTable[pix[0]] : GreyOf(pix);
        }
        return FRow.data();
    }
    bool Read() const { return FReader->GetBytesRead() > 0; }

private:
    uint8_t GreyOf(const uint8_t* pix) const {
        int64_t grey = 0;
        FMap->GetGray(pix, 0, grey);
        return ColorToByte(grey);
    }

    TqzPDImage& FMask;
    bool FStencil;
    TqzPDDeviceGrayColorSpace FGray;
    TqzJpxSamples FJpx;
    int32_t FWidth = 0, FHeight = 0, FComps = 1;
    std::unique_ptr<TqzPDImageStream> FReader;
    std::unique_ptr<TqzPDImageColorMap> FMap;
    std::array<uint8_t, 256> FTable{};
    std::vector<uint8_t> FRow;
};

// The mask's alpha resampled to `width` x `height`: each cell the average of
// the mask pixels it covers where the mask is finer, the nearest pixel where
// it is coarser. Rows past the end of the data repeat the last one read
// (the reader's 255 bytes), without being read one by one.
bool DecodeMaskAlpha(TqzPDImage& mask, bool stencil, int32_t width, int32_t height, std::vector<uint8_t>& alpha) {
    MaskRows rows(mask, stencil);
    if (!rows.Open()) return false;
    const int64_t mw = rows.Width(), mh = rows.Height(), w = width, h = height;
    alpha.assign(static_cast<size_t>(w * h), 0);
    // The mask's columns of each cell of a row.
    std::vector<int64_t> from(static_cast<size_t>(w) + 1);
    for (int64_t x = 0; x <= w; ++x) from[static_cast<size_t>(x)] = w <= mw ? Cut(x, mw, w) : std::min(x * mw / w, mw - 1);
    std::vector<uint64_t> sum(static_cast<size_t>(w));
    std::vector<uint8_t> cells(static_cast<size_t>(w));
    // One mask row as cells of a row.
    const auto toCells = [&](const uint8_t* row) {
        for (int64_t x = 0; x < w; ++x) {
            const auto i = static_cast<size_t>(x);
            if (w > mw) {
                cells[i] = row[from[i]];
                continue;
            }
            uint64_t total = 0;
            for (int64_t k = from[i]; k < from[i + 1]; ++k) total += row[k];
            cells[i] = static_cast<uint8_t>(total / static_cast<uint64_t>(from[i + 1] - from[i]));
        }
    };
    int64_t read = 0;  // mask rows taken so far
    // Once a row is read after the data ended, every later row equals it.
    bool settled = false;
    const auto take = [&] {
        if (!settled) {
            const bool ended = rows.Ended();
            toCells(rows.Next());
            settled = ended;
        }
        ++read;
    };
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* out = alpha.data() + y * w;
        if (h > mh) {
            // Coarser: the nearest mask row.
            const int64_t wanted = std::min(y * mh / h, mh - 1);
            while (read <= wanted) take();
            std::copy(cells.begin(), cells.end(), out);
            continue;
        }
        const int64_t first = Cut(y, mh, h), last = Cut(y + 1, mh, h);
        std::fill(sum.begin(), sum.end(), 0);
        while (read < last && !(read > first && settled)) {
            take();
            for (size_t x = 0; x < sum.size(); ++x) sum[x] += cells[x];
        }
        // The rows after the end of the data, counted at once.
        const auto repeated = static_cast<uint64_t>(last - read);
        for (size_t x = 0; x < sum.size(); ++x) {
            out[x] = static_cast<uint8_t>((sum[x] + repeated * cells[x]) / static_cast<uint64_t>(last - first));
        }
        read = last;
    }
    return rows.Read();
}

// `raster` (not yet masked) enlarged to `width` x `height`, nearest sample.
void Enlarge(TqzImageRaster& raster, int32_t width, int32_t height) {
    if (raster.Width == width && raster.Height == height) return;
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const int64_t sw = raster.Width, sh = raster.Height;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = raster.RGBA.data() + static_cast<size_t>(y * sh / height * sw * 4);
        uint8_t* to = out.data() + static_cast<size_t>(y * width * 4);
        for (int64_t x = 0; x < width; ++x) std::copy_n(row + x * sw / width * 4, 4, to + x * 4);
    }
    raster.RGBA = std::move(out);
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

bool Decode(TqzPDImage& image, TqzImageRaster& raster) {
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr) return false;
    // JPEG 2000 data brings its own size, depth and perhaps colour space.
    TqzJpxSamples jpx;
    const bool isJpx = NamesJPX(*dict);
    if (isJpx && !DecodeJpxSamples(image, jpx)) return false;
    const int32_t width = isJpx ? jpx.Width : image.GetWidth(), height = isJpx ? jpx.Height : image.GetHeight();
    if (width <= 0 || height <= 0) return false;
    // Checked in 64 bits: both sides come from the file.
    if (int64_t{width} * height > kMaxImagePixels) return false;
    const bool stencil = image.GetImageMask();
    int32_t bits = isJpx ? jpx.Bits : image.GetBitsPerComponent();
    if (stencil && bits == -1) bits = 1;
    if (!ValidBits(bits)) return false;

    TqzPDColorSpace* space = stencil ? nullptr : isJpx ? jpx.Space : image.GetColorSpace();
    if (!stencil && (space == nullptr || space->GetNoOfComps() < 1 || space->GetNoOfComps() > ColorMapMaxComps))
        return false;
    const int32_t comps = stencil ? 1 : space->GetNoOfComps();
    if (int64_t{width} * comps > kMaxImageRowSamples) return false;

    if (!isJpx) stream->Reset();
    TqzPDImageStream reader = isJpx ? TqzPDImageStream(jpx.Samples, comps, width) : TqzPDImageStream(stream, bits, comps, width);
    raster.Width = width;
    raster.Height = height;
    raster.IsStencil = stencil;
    raster.RGBA.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    uint8_t* out = raster.RGBA.data();

    if (stencil) {
        const uint8_t paint = MaskPaintsOnes(*dict) ? 1 : 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* line = reader.GetLine();
            for (int32_t x = 0; x < width; ++x, out += 4) out[3] = line[x] == paint ? 255 : 0;
        }
        return reader.GetBytesRead() > 0;
    }
    const TqzPDImageColorMap map(bits, space, DecodeArray(*dict, isJpx ? &jpx : nullptr));
    const int32_t maxSample = bits == 16 ? 255 : (1 << bits) - 1;
    const auto toBytes = [](const TqzRGB& rgb, uint8_t* p) {
        p[0] = ColorToByte(rgb.R);
        p[1] = ColorToByte(rgb.G);
        p[2] = ColorToByte(rgb.B);
    };
    // Per-sample tables where a pixel's colour depends on its samples one
    // by one; the general path asks the space for every pixel.
    std::vector<std::array<uint8_t, 3>> table;
    const bool oneComp = comps == 1, plainRGB = comps == 3 && IsPlainRGB(*space);
    if (oneComp || plainRGB) {
        table.resize(static_cast<size_t>(maxSample + 1));
        for (int32_t s = 0; s <= maxSample; ++s) {
            const std::array<uint8_t, 3> pix = {static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
            TqzRGB rgb{};
            map.GetRGB(pix.data(), 0, rgb);
            toBytes(rgb, table[static_cast<size_t>(s)].data());
        }
    }

    const bool colorKey = image.GetHasColorKeyMask();
    const std::array<double, 4>& keyMin = image.GetColorKeyMin();
    const std::array<double, 4>& keyMax = image.GetColorKeyMax();
    const int32_t keyed = std::min(comps, 4);
    std::array<uint8_t, ColorMapMaxComps> last{};
    std::array<uint8_t, 3> lastRGB{};
    bool haveLast = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = reader.GetLine();
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t* pix = line + static_cast<size_t>(x) * static_cast<size_t>(comps);
            if (oneComp) {
                std::copy_n(table[std::min<size_t>(pix[0], table.size() - 1)].data(), 3, out);
            } else if (plainRGB) {
                for (size_t c = 0; c < 3; ++c) out[c] = table[std::min<size_t>(pix[c], table.size() - 1)][c];
            } else {
                // Neighbouring pixels often repeat: the last conversion is
                // reused rather than asking the space again.
                if (!haveLast || std::memcmp(last.data(), pix, static_cast<size_t>(comps)) != 0) {
                    TqzRGB rgb{};
                    map.GetRGB(pix, 0, rgb);
                    toBytes(rgb, lastRGB.data());
                    std::memcpy(last.data(), pix, static_cast<size_t>(comps));
                    haveLast = true;
                }
                std::copy_n(lastRGB.data(), 3, out);
            }
            out[3] = jpx.Alpha.empty() ? 255 : jpx.Alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (colorKey) {
                // Raw samples are compared; 16-bit ones by their high byte.
                bool inside = true;
                for (int32_t c = 0; c < keyed && inside; ++c) {
                    const double value = bits == 16 ? pix[c] * 257.0 : pix[c];
                    const double high = bits == 16 ? value + 256.0 : value;
                    inside = value <= keyMax[static_cast<size_t>(c)] && high >= keyMin[static_cast<size_t>(c)];
                }
                if (inside) out[3] = 0;
            }
        }
    }
    if (reader.GetBytesRead() == 0) return false;
    return true;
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
void ApplyMasks(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size) {
    const int32_t iw = raster.Width, ih = raster.Height;
    TqzPDImage* soft = image.GetSoftmask();
    TqzPDImage* mask = soft != nullptr ? soft : image.GetMask();
    if (mask == nullptr) return;
    const bool stencil = soft == nullptr && mask->GetImageMask();
    const int32_t mw = mask->GetWidth(), mh = mask->GetHeight();
    int32_t width = iw, height = ih;
    if (mw > 0 && mh > 0) MaskedSize(iw, ih, mw, mh, size, width, height);
    std::vector<uint8_t> alpha;
    try {
        if (!DecodeMaskAlpha(*mask, stencil, width, height, alpha)) return;
    } catch (const std::exception&) {
        // A mask whose data cannot be read leaves the image unmasked.
        return;
    }
    Enlarge(raster, width, height);
    MultiplyAlpha(raster, alpha);
    if (soft != nullptr && image.GetIsSMaskMatteColor() && mw == iw && mh == ih && width == iw && height == ih)
        RemoveMatte(raster, image);
}

}  // namespace

bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size) {
    raster = TqzImageRaster{};
    try {
        if (Decode(image, raster)) {
            if (!raster.IsStencil) ApplyMasks(image, raster, size);
            return true;
        }
    } catch (const std::exception&) {
        // A filter that fails (a corrupt or over-large stream) leaves no image.
    }
    raster = TqzImageRaster{};
    return false;
}

}  // namespace qz::content
