#include "content/colour/ImageRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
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
#include "filters/CodecStreams.h"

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
    rows.Finish();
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

// Source rows of `sh` averaged into `th` rows of cells (no more than the
// source has): `sumRow(sums)` adds the next source row's share to each of
// the `values` per-cell sums, and `emit(cell, sums, rows)` turns a row of
// cells' sums into pixels. Once the data has ended (`ended()` before a
// read), every later row reads alike (the reader's 255 bytes): it is summed
// once and counted for the rest, not read one by one.
template <typename Ended, typename SumRow, typename Emit>
void AverageRows(int64_t sh, int64_t th, size_t values, Ended ended, SumRow sumRow, Emit emit) {
    std::vector<uint64_t> sums(values), last(values);
    int64_t read = 0;
    bool settled = false;
    for (int64_t cell = 0; cell < th; ++cell) {
        const int64_t first = Cut(cell, sh, th), end = Cut(cell + 1, sh, th);
        std::fill(sums.begin(), sums.end(), 0);
        while (read < end) {
            if (settled) {
                const auto times = static_cast<uint64_t>(end - read);
                for (size_t i = 0; i < values; ++i) sums[i] += times * last[i];
                read = end;
                break;
            }
            if (ended()) {
                std::fill(last.begin(), last.end(), 0);
                sumRow(last.data());
                for (size_t i = 0; i < values; ++i) sums[i] += last[i];
                settled = true;
            } else {
                sumRow(sums.data());
            }
            ++read;
        }
        emit(cell, sums.data(), end - first);
    }
}

// The columns of `to` cells over `from` samples: cell x spans
// [cols[x], cols[x + 1]).
std::vector<int64_t> CellColumns(int64_t from, int64_t to) {
    std::vector<int64_t> cols(static_cast<size_t>(to) + 1);
    for (int64_t x = 0; x <= to; ++x) cols[static_cast<size_t>(x)] = Cut(x, from, to);
    return cols;
}

// The 1 bits of a word, in plain arithmetic: the build targets processors
// without a population-count instruction, and the library call for it cost
// a tenth of a fax page's drawing.
inline uint64_t Ones(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The 1 bits of a packed row (most significant bit first) from bit `from`
// up to `to`; the row has 8 readable bytes past its last.
uint64_t CountBits(const uint8_t* row, int64_t from, int64_t to) {
    uint64_t count = 0;
    while (from < to) {
        uint64_t word;
        std::memcpy(&word, row + (from >> 3), 8);
        const auto skip = static_cast<uint32_t>(from & 7);
        word = __builtin_bswap64(word) << skip;
        const int64_t take = std::min<int64_t>(to - from, 64 - skip);
        word &= ~uint64_t{0} << (64 - take);
        count += Ones(word);
        from += take;
    }
    return count;
}

// What one sample value (or one pixel's samples) shows: colour through the
// colour map, alpha 0 where a colour key masks it out. Per-sample tables
// where a pixel's colour follows its samples one by one; otherwise the
// space converts each pixel, the last conversion kept for a repeat.
class SampleColours {
public:
    SampleColours(TqzPDImage& image, const TqzPDImageColorMap& map, TqzPDColorSpace& space, int32_t bits,
                  int32_t comps)
        : FMap(map), FBits(bits), FComps(comps), FOneComp(comps == 1),
          FPlainRGB(comps == 3 && IsPlainRGB(space)), FColorKey(image.GetHasColorKeyMask()),
          FKeyMin(image.GetColorKeyMin()), FKeyMax(image.GetColorKeyMax()), FKeyed(std::min(comps, 4)) {
        if (!FOneComp && !FPlainRGB) return;
        const int32_t maxSample = bits == 16 ? 255 : (1 << bits) - 1;
        FTable.resize(static_cast<size_t>(maxSample + 1));
        for (int32_t s = 0; s <= maxSample; ++s) {
            const std::array<uint8_t, 3> pix = {static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
            TqzRGB rgb{};
            map.GetRGB(pix.data(), 0, rgb);
            ToBytes(rgb, FTable[static_cast<size_t>(s)].data());
        }
    }

    // Whether some pixel may come out transparent.
    bool MayMask() const { return FColorKey; }

    // The pixel of the samples at `pix` into out[0..3].
    void Pixel(const uint8_t* pix, uint8_t* out) {
        if (FOneComp) {
            std::copy_n(FTable[std::min<size_t>(pix[0], FTable.size() - 1)].data(), 3, out);
        } else if (FPlainRGB) {
            for (size_t c = 0; c < 3; ++c) out[c] = FTable[std::min<size_t>(pix[c], FTable.size() - 1)][c];
        } else {
            if (!FHaveLast || std::memcmp(FLast.data(), pix, static_cast<size_t>(FComps)) != 0) {
                TqzRGB rgb{};
                FMap.GetRGB(pix, 0, rgb);
                ToBytes(rgb, FLastRGB.data());
                std::memcpy(FLast.data(), pix, static_cast<size_t>(FComps));
                FHaveLast = true;
            }
            std::copy_n(FLastRGB.data(), 3, out);
        }
        out[3] = FColorKey && Keyed(pix) ? 0 : 255;
    }

private:
    static void ToBytes(const TqzRGB& rgb, uint8_t* p) {
        p[0] = ColorToByte(rgb.R);
        p[1] = ColorToByte(rgb.G);
        p[2] = ColorToByte(rgb.B);
    }
    // Raw samples are compared; 16-bit ones by their high byte.
    bool Keyed(const uint8_t* pix) const {
        for (int32_t c = 0; c < FKeyed; ++c) {
            const double value = FBits == 16 ? pix[c] * 257.0 : pix[c];
            const double high = FBits == 16 ? value + 256.0 : value;
            if (!(value <= FKeyMax[static_cast<size_t>(c)] && high >= FKeyMin[static_cast<size_t>(c)])) return false;
        }
        return true;
    }

    const TqzPDImageColorMap& FMap;
    int32_t FBits, FComps;
    bool FOneComp, FPlainRGB, FColorKey;
    const std::array<double, 4>& FKeyMin;
    const std::array<double, 4>& FKeyMax;
    int32_t FKeyed;
    std::vector<std::array<uint8_t, 3>> FTable;
    std::array<uint8_t, ColorMapMaxComps> FLast{};
    std::array<uint8_t, 3> FLastRGB{};
    bool FHaveLast = false;
};

using Rgba = std::array<uint8_t, 4>;

// The mean of `n0` pixels of `zero` and `n1` of `one` into out[0..3]:
// alpha their mean, colour their mean weighted by alpha, as a
// premultiplied average gives.
void MixTwo(const Rgba& zero, const Rgba& one, uint64_t n0, uint64_t n1, uint8_t* out) {
    const uint64_t w0 = n0 * zero[3], w1 = n1 * one[3], a = w0 + w1, n = n0 + n1;
    for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a == 0 ? 0 : (w0 * zero[c] + w1 * one[c] + a / 2) / a);
    out[3] = static_cast<uint8_t>((a + n / 2) / n);
}

// A bilevel image (one 1-bit sample a pixel) averaged into the raster's
// cells straight from its packed rows: each cell counts its 1 bits, and its
// pixel mixes the two values' pixels by those counts.
void AverageBits(TqzPDImageStream& reader, int64_t sw, int64_t sh, const Rgba& zero, const Rgba& one,
                 TqzImageRaster& raster) {
    const int64_t tw = raster.Width;
    const std::vector<int64_t> cols = CellColumns(sw, tw);
    const auto rowBytes = static_cast<size_t>((sw + 7) / 8);
    std::vector<uint8_t> row(rowBytes + 8, 0);
    const auto sumRow = [&](uint64_t* ones) {
        std::memcpy(row.data(), reader.GetPackedLine(), rowBytes);
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x) ones[x] += CountBits(row.data(), cols[x], cols[x + 1]);
    };
    const auto emit = [&](int64_t cell, const uint64_t* ones, int64_t rows) {
        uint8_t* out = raster.RGBA.data() + cell * tw * 4;
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x, out += 4) {
            const auto n = static_cast<uint64_t>((cols[x + 1] - cols[x]) * rows);
            MixTwo(zero, one, n - ones[x], ones[x], out);
        }
    };
    AverageRows(sh, raster.Height, static_cast<size_t>(tw), [&] { return reader.GetShortRows() > 0; }, sumRow, emit);
}

// RGBA rows made by `pixels(row)` averaged into the raster's cells: each
// cell's alpha is the mean of its pixels' and its colour their mean
// weighted by alpha; rows all opaque are summed without the weights.
template <typename Pixels>
void AverageRgba(TqzPDImageStream& reader, int64_t sw, int64_t sh, bool opaque, Pixels pixels,
                 TqzImageRaster& raster) {
    const int64_t tw = raster.Width;
    const std::vector<int64_t> cols = CellColumns(sw, tw);
    const size_t k = opaque ? 3 : 4;
    const auto sumRow = [&](uint64_t* sums) {
        const uint8_t* line = pixels();
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x, sums += k) {
            const uint8_t* p = line + cols[x] * 4;
            const uint8_t* end = line + cols[x + 1] * 4;
            if (opaque) {
                uint64_t r = 0, g = 0, b = 0;
                for (; p < end; p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
                sums[0] += r;
                sums[1] += g;
                sums[2] += b;
                continue;
            }
            for (; p < end; p += 4) {
                const uint64_t a = p[3];
                sums[0] += p[0] * a;
                sums[1] += p[1] * a;
                sums[2] += p[2] * a;
                sums[3] += a;
            }
        }
    };
    const auto emit = [&](int64_t cell, const uint64_t* sums, int64_t rows) {
        uint8_t* out = raster.RGBA.data() + cell * tw * 4;
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x, out += 4, sums += k) {
            const auto n = static_cast<uint64_t>((cols[x + 1] - cols[x]) * rows);
            const uint64_t a = opaque ? n : sums[3];
            for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a == 0 ? 0 : (sums[c] + a / 2) / a);
            out[3] = opaque ? uint8_t{255} : static_cast<uint8_t>((a + n / 2) / n);
        }
    };
    AverageRows(sh, raster.Height, static_cast<size_t>(tw) * k, [&] { return reader.GetShortRows() > 0; }, sumRow, emit);
}

// The side of a raster within a bound (0: none).
int32_t Bounded(int32_t side, int32_t bound) { return bound > 0 ? std::min(side, bound) : side; }

// The largest of 2, 4 and 8 by which JPEG data of `width` x `height` can be
// decoded smaller and still give at least `rasterWidth` x `rasterHeight`
// samples; 1 when none can.
int32_t JpegScale(int64_t width, int64_t height, int64_t rasterWidth, int64_t rasterHeight) {
    int32_t scale = 1;
    for (int32_t s = 2; s <= 8; s *= 2)
        if ((width + s - 1) / s >= rasterWidth && (height + s - 1) / s >= rasterHeight) scale = s;
    return scale;
}

// The image's JPEG data decoded at 1/`scale` of its size, by a DCT stream
// of its own over the same stored bytes, so that every other reader of the
// image still reads it whole. None when the data is not JPEG alone, or its
// frame is not the image's size and depth.
std::shared_ptr<filters::TqzDCTStream> ScaledJpeg(core::TqzPDStream& stream, int32_t width, int32_t height,
                                                  int32_t comps, int32_t scale) {
    auto* dct = dynamic_cast<filters::TqzDCTStream*>(stream.GetStream());
    if (dct == nullptr || scale == 1) return nullptr;
    auto scaled = std::make_shared<filters::TqzDCTStream>(dct->GetNextStreamPtr(), dct->ColorTransform());
    scaled->Decoder().SetScale(scale);
    scaled->Reset();
    const filters::TqzDCTDecode& decoder = scaled->Decoder();
    if (decoder.Width() != width || decoder.Height() != height || decoder.NumComps() != comps) return nullptr;
    return scaled;
}

// Bytes of the decoded data of an image: whole rows of packed samples.
int64_t DataBytes(int64_t width, int64_t height, int64_t comps, int64_t bits) {
    return (width * comps * bits + 7) / 8 * height;
}

bool Decode(TqzPDImage& image, TqzImageRaster& raster, TqzRasterBounds bounds) {
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr) return false;
    // JPEG 2000 data brings its own size, depth and perhaps colour space.
    TqzJpxSamples jpx;
    const bool isJpx = NamesJPX(*dict);
    if (isJpx && !DecodeJpxSamples(image, jpx, bounds.Width, bounds.Height)) return false;
    int32_t width = isJpx ? jpx.Width : image.GetWidth(), height = isJpx ? jpx.Height : image.GetHeight();
    if (width <= 0 || height <= 0) return false;
    const bool stencil = image.GetImageMask();
    int32_t bits = isJpx ? jpx.Bits : image.GetBitsPerComponent();
    if (stencil && bits == -1) bits = 1;
    if (!ValidBits(bits)) return false;

    TqzPDColorSpace* space = stencil ? nullptr : isJpx ? jpx.Space : image.GetColorSpace();
    if (!stencil && (space == nullptr || space->GetNoOfComps() < 1 || space->GetNoOfComps() > ColorMapMaxComps))
        return false;
    const int32_t comps = stencil ? 1 : space->GetNoOfComps();
    if (int64_t{width} * comps > kMaxImageRowSamples) return false;
    raster.Width = Bounded(width, bounds.Width);
    raster.Height = Bounded(height, bounds.Height);
    raster.Reduced = raster.Width < width || raster.Height < height;
    raster.IsStencil = stencil;
    // Checked in 64 bits: both sides come from the file. The raster is what
    // is held; the data is only read through, a band at a time.
    if (int64_t{raster.Width} * raster.Height > kMaxImagePixels) return false;

    // JPEG data far finer than the raster is decoded smaller to begin with.
    std::shared_ptr<filters::TqzDCTStream> scaled;
    if (!isJpx && bits == 8 && raster.Reduced) {
        scaled = ScaledJpeg(*stream, width, height, comps, JpegScale(width, height, raster.Width, raster.Height));
        if (scaled) {
            width = scaled->Decoder().OutWidth();
            height = scaled->Decoder().OutHeight();
        }
    }
    // What is read through, at the size it is decoded to. Bilevel images are
    // counted a byte per eight pixels; others cost a colour conversion per
    // pixel, bounded apart.
    if (!isJpx && DataBytes(width, height, comps, bits) > kMaxDrawnImageBytes) return false;
    if (!(bits == 1 && comps == 1) && int64_t{width} * height > kMaxConvertedImagePixels) return false;
    if (!isJpx && !scaled) stream->Reset();
    TqzPDImageStream reader = isJpx    ? TqzPDImageStream(jpx.Samples, comps, width)
                              : scaled ? TqzPDImageStream(scaled.get(), bits, comps, width)
                                       : TqzPDImageStream(stream, bits, comps, width);
    const bool averaged = raster.Width < width || raster.Height < height;
    raster.RGBA.assign(static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) * 4, 0);

    const uint8_t paint = stencil && MaskPaintsOnes(*dict) ? 1 : 0;
    std::optional<TqzPDImageColorMap> map;
    std::optional<SampleColours> colours;
    if (!stencil) {
        map.emplace(bits, space, DecodeArray(*dict, isJpx ? &jpx : nullptr));
        colours.emplace(image, *map, *space, bits, comps);
    }
    if (averaged && bits == 1 && comps == 1 && !isJpx) {
        Rgba zero{}, one{};
        if (stencil) {
            (paint == 0 ? zero : one)[3] = 255;
        } else {
            const uint8_t samples[2] = {0, 1};
            colours->Pixel(samples, zero.data());
            colours->Pixel(samples + 1, one.data());
        }
        AverageBits(reader, width, height, zero, one, raster);
        reader.Finish();
        return reader.GetBytesRead() > 0;
    }

    // One row of the image as RGBA pixels.
    int64_t y = 0;
    const auto toPixels = [&](const uint8_t* samples, uint8_t* out) {
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t* pix = samples + static_cast<size_t>(x) * static_cast<size_t>(comps);
            if (stencil) {
                out[3] = pix[0] == paint ? 255 : 0;
                continue;
            }
            colours->Pixel(pix, out);
            if (!jpx.Alpha.empty())
                out[3] = std::min(out[3], jpx.Alpha[static_cast<size_t>(y * width + x)]);
        }
        ++y;
    };
    if (averaged) {
        std::vector<uint8_t> line(static_cast<size_t>(width) * 4, 0);
        const bool opaque = !stencil && !colours->MayMask() && jpx.Alpha.empty();
        const auto pixels = [&] {
            toPixels(reader.GetLine(), line.data());
            return line.data();
        };
        AverageRgba(reader, width, height, opaque, pixels, raster);
    } else {
        for (int32_t row = 0; row < height; ++row)
            toPixels(reader.GetLine(), raster.RGBA.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 4);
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
