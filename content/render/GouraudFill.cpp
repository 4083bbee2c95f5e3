#include "content/render/GouraudFill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qz::content {

namespace {

// Colour channels are stepped along a row in 16.16 fixed point.
constexpr double kFixedOne = 65536;
constexpr int32_t kFixedHalf = 0x8000;

// The pixels first..end-1 of 0..size that the span low..high meets, each
// pixel holding its left (or top) border and not its right; none for a
// span not a number.
void Touched(double low, double high, int32_t size, int32_t& first, int32_t& end) {
    first = 0;
    end = 0;
    if (!(low <= high)) return;
    first = static_cast<int32_t>(std::clamp(std::floor(low), 0.0, static_cast<double>(size)));
    end = static_cast<int32_t>(std::clamp(std::floor(high) + 1, 0.0, static_cast<double>(size)));
}

// The triangle's edges top to bottom: the long one from the top corner to
// the bottom one, and the two short ones through the middle corner, their
// slopes worked out once.
struct Edges {
    const TqzGouraudVertex* Top;
    const TqzGouraudVertex* Middle;
    const TqzGouraudVertex* Bottom;
    double LongSlope = 0, UpperSlope = 0, LowerSlope = 0;

    explicit Edges(const TqzGouraudVertex (&v)[3]) : Top(&v[0]), Middle(&v[1]), Bottom(&v[2]) {
        if (Middle->Y < Top->Y) std::swap(Top, Middle);
        if (Bottom->Y < Middle->Y) std::swap(Middle, Bottom);
        if (Middle->Y < Top->Y) std::swap(Top, Middle);
        LongSlope = (Bottom->X - Top->X) / (Bottom->Y - Top->Y);
        UpperSlope = (Middle->X - Top->X) / (Middle->Y - Top->Y);
        LowerSlope = (Bottom->X - Middle->X) / (Bottom->Y - Middle->Y);
    }
    // Where the long edge and the short ones cross the height y, from the
    // top corner's down to the bottom one's.
    double LongX(double y) const {
        if (y == Top->Y) return Top->X;
        if (y == Bottom->Y) return Bottom->X;
        return Top->X + (y - Top->Y) * LongSlope;
    }
    double ShortX(double y) const {
        if (y < Middle->Y) return y == Top->Y ? Top->X : Top->X + (y - Top->Y) * UpperSlope;
        if (y > Middle->Y) return y == Bottom->Y ? Bottom->X : Middle->X + (y - Middle->Y) * LowerSlope;
        return Middle->X;
    }
};

// A channel (within 0..kMaxGouraudTableSize) in 16.16 fixed point, plus
// a half so that cutting off the fraction rounds it.
int32_t Fixed(double channel) { return static_cast<int32_t>(channel * kFixedOne + 0.5) + kFixedHalf; }

// The channels over the triangle as planes c = c0 + a (x - x0) + b (y - y0),
// held to the corners' own range: a sliver's steep planes never step past
// its corners' colours.
template <int32_t Channels>
struct Planes {
    double X0 = 0, Y0 = 0;
    double C0[3]{}, A[3]{}, B[3]{}, Low[3]{}, High[3]{};
    // In 16.16: the step from one pixel to the next along a row, cut toward
    // zero, and the range held to.
    int32_t Step[3]{}, LowFixed[3]{}, HighFixed[3]{};

    Planes(const TqzGouraudVertex (&v)[3], double top) {
        X0 = v[0].X;
        Y0 = v[0].Y;
        const double x1 = v[1].X - X0, y1 = v[1].Y - Y0, x2 = v[2].X - X0, y2 = v[2].Y - Y0;
        const double det = x1 * y2 - x2 * y1;
        for (int32_t k = 0; k < Channels; ++k) {
            const double c1 = v[1].C[k] - v[0].C[k], c2 = v[2].C[k] - v[0].C[k];
            A[k] = (c1 * y2 - c2 * y1) / det;
            B[k] = (x1 * c2 - x2 * c1) / det;
            C0[k] = v[0].C[k];
            Low[k] = std::clamp(std::min({v[0].C[k], v[1].C[k], v[2].C[k]}), 0.0, top);
            High[k] = std::clamp(std::max({v[0].C[k], v[1].C[k], v[2].C[k]}), 0.0, top);
            // Too thin for a plane: the corners' mean colour.
            if (!std::isfinite(A[k]) || !std::isfinite(B[k]) || !std::isfinite(C0[k])) {
                A[k] = B[k] = 0;
                C0[k] = (Low[k] + High[k]) / 2;
            }
            // A step past the whole range never shows: a sliver's rows hold
            // a pixel or two.
            const double range = High[k] - Low[k];
            Step[k] = static_cast<int32_t>(std::clamp(A[k], -range, range) * kFixedOne);
            LowFixed[k] = Fixed(Low[k]);
            HighFixed[k] = Fixed(High[k]);
        }
    }

    // The channels at (x, y), in 16.16.
    void At(double x, double y, int32_t* c) const {
        for (int32_t k = 0; k < Channels; ++k) {
            const double value = C0[k] + A[k] * (x - X0) + B[k] * (y - Y0);
            c[k] = Fixed(std::isfinite(value) ? std::clamp(value, Low[k], High[k]) : Low[k]);
        }
    }

    // Paints pixels first..end-1 of the row `out` at the height y, whose
    // centres inside the triangle are inFirst..inEnd-1: those stepped along
    // the planes, the ones about the edges (whose centres lie outside) held
    // to the corners' range as well.
    template <typename Pack>
    void Row(uint32_t* out, int32_t first, int32_t end, int32_t inFirst, int32_t inEnd, double y, Pack&& pack) const {
        const int32_t from = inEnd > inFirst ? inFirst : first;
        int32_t base[3]{};
        At(from + 0.5, y, base);
        const auto held = [&](int32_t x0, int32_t x1) {
            int32_t c[3]{};
            for (int32_t x = x0; x < x1; ++x) {
                for (int32_t k = 0; k < Channels; ++k) {
                    c[k] = static_cast<int32_t>(
                        std::clamp<int64_t>(base[k] + int64_t{Step[k]} * (x - from), LowFixed[k], HighFixed[k]));
                }
                out[x] = pack(c);
            }
        };
        // Inside, the planes stay within range (the steps cut toward zero
        // lag behind them); where rounding would take the last pixel past
        // it, the row is held throughout.
        bool within = inEnd > inFirst;
        for (int32_t k = 0; k < Channels && within; ++k) {
            const int64_t last = base[k] + int64_t{Step[k]} * (inEnd - 1 - from);
            within = last >= LowFixed[k] && last <= HighFixed[k];
        }
        if (!within) {
            held(first, end);
            return;
        }
        held(first, inFirst);
        held(inEnd, end);
        // Local steps: the pixels written cannot alias them.
        int32_t c[3] = {base[0], base[1], base[2]};
        const int32_t step[3] = {Step[0], Step[1], Step[2]};
        for (int32_t x = inFirst; x < inEnd; ++x) {
            out[x] = pack(c);
            for (int32_t k = 0; k < Channels; ++k) c[k] += step[k];
        }
    }
};

}  // namespace

TqzGouraudRaster::TqzGouraudRaster(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                   const uint32_t* table, int32_t tableSize) {
    if (pixels == nullptr || width < 0 || height < 0 || width > kMaxGouraudRasterSide ||
        height > kMaxGouraudRasterSide || stride < width ||
        (table != nullptr && (tableSize < 1 || tableSize > kMaxGouraudTableSize)))
        return;
    FPixels = pixels;
    FWidth = width;
    FHeight = height;
    FStride = stride;
    FTable = table;
    FTableSize = table != nullptr ? tableSize : 0;
}

int64_t TqzGouraudRaster::Measure(const TqzGouraudVertex (&v)[3]) {
    FSpans.clear();
    if (!Usable()) return 0;
    std::copy_n(v, 3, FMeasured);
    const double det = (v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[2].X - v[0].X) * (v[1].Y - v[0].Y);
    if (!(det != 0) || !std::isfinite(det)) return 0;
    const Edges edges(FMeasured);
    const double top = edges.Top->Y, middle = edges.Middle->Y, bottom = edges.Bottom->Y;
    int32_t end = 0;
    Touched(top, bottom, FHeight, FFirstRow, end);
    int64_t pixels = 0;
    for (int32_t row = FFirstRow; row < end; ++row) {
        // The triangle's part within the row is convex: it reaches furthest
        // left and right where its edges cross the row's borders, or at its
        // middle corner.
        const double y0 = std::max<double>(row, top), y1 = std::min<double>(row + 1, bottom);
        const double xs[4] = {edges.LongX(y0), edges.LongX(y1), edges.ShortX(y0), edges.ShortX(y1)};
        double left = HUGE_VAL, right = -HUGE_VAL;
        for (const double x : xs) {
            if (x < left) left = x;
            if (x > right) right = x;
        }
        if (y0 < middle && middle < y1) {
            left = std::min(left, edges.Middle->X);
            right = std::max(right, edges.Middle->X);
        }
        int32_t first = 0, last = 0;
        Touched(left, right, FWidth, first, last);
        FSpans.push_back({first, last});
        pixels += std::max(last - first, 0);
    }
    return pixels;
}

void TqzGouraudRaster::FillMeasured() {
    if (FSpans.empty()) return;
    const Edges edges(FMeasured);
    // Each row's pixels, packed by `pack` from the channels of `planes`.
    const auto rows = [&](const auto& planes, auto&& pack) {
        for (size_t i = 0; i < FSpans.size(); ++i) {
            const auto [first, end] = FSpans[i];
            if (end <= first) continue;
            const int32_t row = FFirstRow + static_cast<int32_t>(i);
            const double y = row + 0.5;
            uint32_t* out = FPixels + static_cast<ptrdiff_t>(row) * FStride;
            // A row whose centres all lie above or below the triangle takes
            // the colours of its nearest height.
            if (y < edges.Top->Y || y > edges.Bottom->Y) {
                planes.Row(out, first, end, end, end, std::clamp(y, edges.Top->Y, edges.Bottom->Y), pack);
                continue;
            }
            // The pixels whose centres lie inside, within those painted.
            int32_t inFirst = end, inEnd = end;
            const double a = edges.LongX(y), b = edges.ShortX(y);
            const double low = std::ceil(std::min(a, b) - 0.5), high = std::floor(std::max(a, b) - 0.5) + 1;
            if (low < high) {
                inFirst = static_cast<int32_t>(std::clamp<double>(low, first, end));
                inEnd = static_cast<int32_t>(std::clamp<double>(high, inFirst, end));
            }
            planes.Row(out, first, end, inFirst, inEnd, y, pack);
        }
    };
    if (FTable != nullptr) {
        const uint32_t* table = FTable;
        rows(Planes<1>(FMeasured, FTableSize - 1), [table](const int32_t* c) { return table[static_cast<uint32_t>(c[0]) >> 16]; });
        return;
    }
    rows(Planes<3>(FMeasured, 255), [](const int32_t* c) {
        return 0xFF000000u | (static_cast<uint32_t>(c[0]) >> 16) << 16 | (static_cast<uint32_t>(c[1]) >> 16) << 8 |
               static_cast<uint32_t>(c[2]) >> 16;
    });
}

}  // namespace qz::content
