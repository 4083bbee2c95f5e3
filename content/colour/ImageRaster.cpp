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

// The first pixel of `to` cells of the resampling of `from` cells: cell t
// spans [Cut(t), Cut(t + 1)), at least one cell when `to` <= `from`.
int64_t Cut(int64_t t, int64_t from, int64_t to) { return t * from / to; }

}  // namespace

struct TqzMaskRows::State {
    State(TqzPDImage& mask, bool stencil) : Mask(mask), Stencil(stencil) {}

    uint8_t GreyOf(const uint8_t* pix) const {
        int64_t grey = 0;
        Map->GetGray(pix, 0, grey);
        return ColorToByte(grey);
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

// The mask's alpha resampled to `width` x `height`: each cell the average of
// the mask pixels it covers where the mask is finer, the nearest pixel where
// it is coarser. Rows past the end of the data repeat the last one read
// (the reader's 255 bytes), without being read one by one.
bool DecodeMaskAlpha(TqzPDImage& mask, bool stencil, int32_t width, int32_t height, std::vector<uint8_t>& alpha) {
    TqzMaskRows rows(mask, stencil);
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

// RGBA rows of `sw` x `sh` pixels averaged into `tw` x `th` cells (no more
// than the source on either axis), written to `out` a row of cells at a
// time: each cell's alpha is the mean of its pixels' and its colour their
// mean weighted by alpha, as a premultiplied average would give.
class RowAverager {
public:
    RowAverager(int64_t sw, int64_t sh, int64_t tw, int64_t th, uint8_t* out)
        : FSourceHeight(sh), FHeight(th), FWidth(tw), FOut(out), FCols(static_cast<size_t>(tw) + 1),
          FSums(static_cast<size_t>(tw) * 4) {
        for (int64_t x = 0; x <= tw; ++x) FCols[static_cast<size_t>(x)] = Cut(x, sw, tw);
    }

    // Adds the next source row (RGBA, the source's width).
    void Add(const uint8_t* row) {
        for (size_t x = 0; x < static_cast<size_t>(FWidth); ++x) {
            uint64_t* sum = FSums.data() + x * 4;
            for (int64_t k = FCols[x]; k < FCols[x + 1]; ++k) {
                const uint8_t* p = row + k * 4;
                const uint64_t a = p[3];
                sum[0] += p[0] * a;
                sum[1] += p[1] * a;
                sum[2] += p[2] * a;
                sum[3] += a;
            }
        }
        ++FRows;
        if (FRows < Cut(FCell + 1, FSourceHeight, FHeight)) return;
        const int64_t cellRows = FRows - Cut(FCell, FSourceHeight, FHeight);
        uint8_t* out = FOut + FCell * FWidth * 4;
        for (size_t x = 0; x < static_cast<size_t>(FWidth); ++x, out += 4) {
            uint64_t* sum = FSums.data() + x * 4;
            const auto n = static_cast<uint64_t>((FCols[x + 1] - FCols[x]) * cellRows);
            const uint64_t a = sum[3];
            for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a == 0 ? 0 : (sum[c] + a / 2) / a);
            out[3] = static_cast<uint8_t>((a + n / 2) / n);
            std::fill_n(sum, 4, 0);
        }
        ++FCell;
    }

private:
    int64_t FSourceHeight, FHeight, FWidth;
    uint8_t* FOut;
    std::vector<int64_t> FCols;
    std::vector<uint64_t> FSums;
    int64_t FRows = 0;  // source rows added
    int64_t FCell = 0;  // row of cells being summed
};

// The side of a raster within a bound (0: none).
int32_t Bounded(int32_t side, int32_t bound) { return bound > 0 ? std::min(side, bound) : side; }

bool Decode(TqzPDImage& image, TqzImageRaster& raster, TqzRasterBounds bounds) {
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr) return false;
    // JPEG 2000 data brings its own size, depth and perhaps colour space.
    TqzJpxSamples jpx;
    const bool isJpx = NamesJPX(*dict);
    if (isJpx && !DecodeJpxSamples(image, jpx, bounds.Width, bounds.Height)) return false;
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
    raster.Width = Bounded(width, bounds.Width);
    raster.Height = Bounded(height, bounds.Height);
    raster.Reduced = raster.Width < width || raster.Height < height;
    raster.IsStencil = stencil;
    raster.RGBA.assign(static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) * 4, 0);
    // Rows go straight into the raster, or through one row of the image's
    // width into the averaging of a reduced raster.
    std::vector<uint8_t> line(raster.Reduced ? static_cast<size_t>(width) * 4 : 0);
    std::unique_ptr<RowAverager> averager =
        raster.Reduced ? std::make_unique<RowAverager>(width, height, raster.Width, raster.Height, raster.RGBA.data())
                       : nullptr;
    const auto rowOut = [&](int32_t y) {
        return averager ? line.data() : raster.RGBA.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    };
    const auto rowDone = [&](const uint8_t* row) {
        if (averager) averager->Add(row);
    };

    if (stencil) {
        const uint8_t paint = MaskPaintsOnes(*dict) ? 1 : 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* samples = reader.GetLine();
            uint8_t* const row = rowOut(y);
            uint8_t* out = row;
            for (int32_t x = 0; x < width; ++x, out += 4) out[3] = samples[x] == paint ? 255 : 0;
            rowDone(row);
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
        const uint8_t* samples = reader.GetLine();
        uint8_t* const row = rowOut(y);
        uint8_t* out = row;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t* pix = samples + static_cast<size_t>(x) * static_cast<size_t>(comps);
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
        rowDone(row);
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

bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster, TqzRasterSize size, TqzRasterBounds bounds) {
    raster = TqzImageRaster{};
    try {
        if (Decode(image, raster, bounds)) {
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
        if (Decode(image, raster, {})) return true;
    } catch (const std::exception&) {
        // As for the raster with its masks.
    }
    raster = TqzImageRaster{};
    return false;
}

}  // namespace qz::content
