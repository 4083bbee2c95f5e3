#include "content/render/BoxFill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "content/render/CairoLimits.h"
#include "content/state/PDPath.h"

namespace qz::content {

namespace {

constexpr int64_t kOne = 256;
constexpr int64_t kSubCells = kGlyphCells;
constexpr int64_t kSubCell = kOne / kSubCells;
// Runs of pixels covered whole longer than this are filled by the C
// library; shorter ones pixel by pixel (a library fill of a few bytes costs
// more than it saves, and its wide stores hold up the reads of the next
// row's edges).
constexpr int64_t kShortRun = 32;

// Coverage a (at most 255) over a pixel holding d: Cairo's
// a + d * (255 - a) / 255, its division rounded as pixman's.
uint8_t Over(uint8_t d, uint32_t a) {
    const uint32_t t = d * (255 - a) + 0x7f;
    return static_cast<uint8_t>(a + (((t >> 8) + t) >> 8));
}

// The coverage of `across` by `down` of a pixel, in 1/256 of a pixel each
// way: a pixel covered whole takes 255.
uint32_t Coverage(uint32_t across, uint32_t down) { return std::min<uint32_t>(across * down / 256, 255); }

int64_t FloorDiv(int64_t v) { return v >= 0 ? v / kOne : -((-v + kOne - 1) / kOne); }
int64_t CeilDiv(int64_t v) { return -FloorDiv(-v); }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// The floor and the ceiling of `v`, which lies well within the range of
// int64_t, without the library's calls: a turned glyph's polygon takes two
// a sub-row.
int64_t FloorOf(double v) {
    const auto t = static_cast<int64_t>(v);
    return t - (v < static_cast<double>(t) ? 1 : 0);
}
int64_t CeilOf(double v) {
    const auto t = static_cast<int64_t>(v);
    return t + (v > static_cast<double>(t) ? 1 : 0);
}

// The first and last rows of cells whose centres lie strictly between the
// top and the bottom of `box`.
std::pair<int64_t, int64_t> CellRowsWithin(const TqzFixedBox& box) {
    return {FloorDiv((box.Y0 - kSubCell / 2) * kSubCells) + 1, CeilDiv((box.Y1 - kSubCell / 2) * kSubCells) - 1};
}

// The corner after corner `i` of `count`, going round.
int32_t After(int32_t i, int32_t count) { return i + 1 == count ? 0 : i + 1; }

// How often the sign of the steps from corner to corner changes, once
// round: twice for a polygon that goes round once.
int SignChanges(const int64_t* v, int32_t count) {
    int last = 0;
    for (int32_t i = count; i-- > 0 && last == 0;) last = Sign(v[After(i, count)] - v[i]);
    int changes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int sign = Sign(v[After(i, count)] - v[i]);
        if (sign == 0) continue;
        changes += sign != last;
        last = sign;
    }
    return changes;
}

// Whether every turn at a corner goes the same way.
bool TurnsOneWay(const TqzFixedPolygon& p) {
    int turn = 0;
    for (int32_t i = 0; i < p.Count; ++i) {
        const int32_t j = After(i, p.Count), k = After(j, p.Count);
        const int sign = Sign((p.X[j] - p.X[i]) * (p.Y[k] - p.Y[j]) - (p.Y[j] - p.Y[i]) * (p.X[k] - p.X[j]));
        if (sign == 0) continue;
        if (turn != 0 && sign != turn) return false;
        turn = sign;
    }
    return true;
}

}  // namespace

TqzFixedBox TqzFixedBox::OntoCells() const {
    if (!(X1 > X0 && Y1 > Y0)) return *this;
    const auto down = [](int64_t v) { return FloorDiv(v * kSubCells) * kSubCell; };
    const auto up = [](int64_t v) { return CeilDiv(v * kSubCells) * kSubCell; };
    return {down(X0), down(Y0), up(X1), up(Y1)};
}

TqzFixedBox TqzFixedBox::Spread(int64_t by) const {
    if (!(X1 > X0 && Y1 > Y0)) return *this;
    return {X0 - by, Y0 - by, X1 + by, Y1 + by};
}

TqzPixelBox TqzFixedBox::Around() const {
    return {static_cast<double>(FloorDiv(X0) - 1), static_cast<double>(FloorDiv(Y0) - 1),
            static_cast<double>(CeilDiv(X1) + 1), static_cast<double>(CeilDiv(Y1) + 1)};
}

int64_t TqzFixedBox::Rows() const { return Y1 > Y0 ? CeilDiv(Y1) - FloorDiv(Y0) : 0; }

int64_t TqzFixedPolygon::CellRows() const {
    const auto [first, last] = CellRowsWithin(Bounds);
    return std::max<int64_t>(last - first + 1, 0);
}

int64_t TqzFixedBox::PixelsLaidOneByOne() const {
    if (!(X1 > X0 && Y1 > Y0)) return 0;
    const int64_t columns = CeilDiv(X1) - FloorDiv(X0);
    return Rows() * (std::min(columns, kShortRun + 2) + 2) + 2 * columns;
}

bool UprightBox(const TqzPDPath& path, const cairo_matrix_t& m, TqzFixedBox& box) {
    // Only a matrix that keeps the axes upright or swaps them is looked at:
    // a turned one, however little, is left to Cairo.
    const bool kept = m.xy == 0 && m.yx == 0, swapped = m.xx == 0 && m.yy == 0;
    if ((!kept && !swapped) || path.GetSubPathCount() != 1) return false;
    const TqzPDSubPath* sub = path.GetSubPath(0);
    if (sub == nullptr) return false;
    const int32_t n = sub->GetPointCount();
    if (n != 4 && n != 5) return false;
    // Sides alternate across and down, starting either way.
    int64_t xs[5] = {}, ys[5] = {};
    bool across = true, down = true;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && sub->Curve(i)) return false;
        const double ux = sub->X(i), uy = sub->Y(i);
        xs[i] = CairoFixed(m.xx * ux + m.xy * uy + m.x0);
        ys[i] = CairoFixed(m.yx * ux + m.yy * uy + m.y0);
        if (i == 0) continue;
        const bool level = ys[i - 1] == ys[i], upright = xs[i - 1] == xs[i];
        across = across && ((i % 2 == 1) ? level : upright);
        down = down && ((i % 2 == 1) ? upright : level);
        if (i == 4 && (xs[4] != xs[0] || ys[4] != ys[0])) return false;
        if (!across && !down) return false;
    }
    if (n == 4) {
        across = across && xs[3] == xs[0];
        down = down && ys[3] == ys[0];
    }
    if (!across && !down) return false;
    box = {std::min(xs[0], xs[2]), std::min(ys[0], ys[2]), std::max(xs[0], xs[2]), std::max(ys[0], ys[2])};
    return true;
}

void FillBoxOnMask(cairo_surface_t* mask, const TqzFixedBox& box) {
    if (cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8) return;
    unsigned char* data = cairo_image_surface_get_data(mask);
    if (data == nullptr) return;
    const int64_t width = cairo_image_surface_get_width(mask), height = cairo_image_surface_get_height(mask);
    const int64_t stride = cairo_image_surface_get_stride(mask);
    const int64_t x0 = std::clamp<int64_t>(box.X0, 0, width * kOne), x1 = std::clamp<int64_t>(box.X1, 0, width * kOne);
    const int64_t y0 = std::clamp<int64_t>(box.Y0, 0, height * kOne), y1 = std::clamp<int64_t>(box.Y1, 0, height * kOne);
    if (x0 >= x1 || y0 >= y1) return;
    // Columns wholly inside the box take the row's coverage alone.
    const int64_t first = x0 / kOne, last = (x1 - 1) / kOne;
    const auto firstAcross = static_cast<uint32_t>(std::min(x1, (first + 1) * kOne) - x0);
    const auto lastAcross = static_cast<uint32_t>(x1 - last * kOne);
    for (int64_t row = y0 / kOne; row * kOne < y1; ++row) {
        const auto down = static_cast<uint32_t>(std::min(y1, (row + 1) * kOne) - std::max(y0, row * kOne));
        unsigned char* line = data + row * stride;
        line[first] = Over(line[first], Coverage(firstAcross, down));
        if (last == first) continue;
        const uint32_t middle = Coverage(kOne, down);
        if (middle == 255 && last - first > kShortRun) {
            std::memset(line + first + 1, 255, static_cast<size_t>(last - first - 1));
        } else if (middle == 255) {
            // Covered whole, the pixel takes 255 whatever it held.
            for (int64_t column = first + 1; column < last; ++column) line[column] = 255;
        } else {
            for (int64_t column = first + 1; column < last; ++column) line[column] = Over(line[column], middle);
        }
        line[last] = Over(line[last], Coverage(lastAcross, down));
    }
}

bool TqzFixedPolygon::Within(int64_t width, int64_t height) const {
    return Bounds.X0 >= 0 && Bounds.Y0 >= 0 && Bounds.X1 <= width * kOne && Bounds.Y1 <= height * kOne;
}

TqzFixedPolygon TqzFixedPolygon::Spread(int64_t by) const {
    // Twice the signed area: its sign says which way round the corners go,
    // and a polygon of none has nothing to spread.
    int64_t twice = 0;
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t j = After(i, Count);
        twice += X[i] * Y[j] - X[j] * Y[i];
    }
    if (twice == 0 || Count > kMaxPolygonCorners) return *this;
    const double outward = twice > 0 ? 1 : -1, reach = static_cast<double>(by);
    // Each side's outward normal, of length one.
    std::array<double, kMaxPolygonCorners> nx{}, ny{};
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t j = After(i, Count);
        const auto dx = static_cast<double>(X[j] - X[i]), dy = static_cast<double>(Y[j] - Y[i]);
        const double scale = outward / std::sqrt(dx * dx + dy * dy);
        nx[static_cast<size_t>(i)] = dy * scale;
        ny[static_cast<size_t>(i)] = -dx * scale;
    }
    TqzFixedPolygon spread;
    // Held to the nearest 1/256, the coordinates being far inside int64_t.
    const auto nearest = [](double v) { return static_cast<int64_t>(v + (v >= 0 ? 0.5 : -0.5)); };
    const auto add = [&](double x, double y) {
        spread.X[spread.Count] = nearest(x);
        spread.Y[spread.Count] = nearest(y);
        ++spread.Count;
    };
    for (int32_t i = 0; i < Count; ++i) {
        // The corner between the side before and the side after it: where
        // both sides, moved out, meet; a corner sharper than square is cut
        // there, so that no spike reaches far.
        const auto before = static_cast<size_t>(i == 0 ? Count - 1 : i - 1), after = static_cast<size_t>(i);
        const double cosine = nx[before] * nx[after] + ny[before] * ny[after];
        const auto x = static_cast<double>(X[i]), y = static_cast<double>(Y[i]);
        if (cosine >= 0) {
            const double scale = reach / (1 + cosine);
            add(x + (nx[before] + nx[after]) * scale, y + (ny[before] + ny[after]) * scale);
        } else {
            add(x + nx[before] * reach, y + ny[before] * reach);
            add(x + nx[after] * reach, y + ny[after] * reach);
        }
    }
    TqzFixedBox& bounds = spread.Bounds;
    bounds = {spread.X[0], spread.Y[0], spread.X[0], spread.Y[0]};
    for (int32_t i = 1; i < spread.Count; ++i) {
        bounds = {std::min(bounds.X0, spread.X[i]), std::min(bounds.Y0, spread.Y[i]),
                  std::max(bounds.X1, spread.X[i]), std::max(bounds.Y1, spread.Y[i])};
    }
    return spread;
}

bool ConvexPolygon(const TqzPDPath& path, const cairo_matrix_t& m, TqzFixedPolygon& polygon) {
    if (path.GetSubPathCount() != 1) return false;
    const TqzPDSubPath* sub = path.GetSubPath(0);
    if (sub == nullptr) return false;
    const int32_t n = sub->GetPointCount();
    if (n < 1 || n > kMaxPolygonCorners + 1) return false;
    polygon.Count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && sub->Curve(i)) return false;
        const double ux = sub->X(i), uy = sub->Y(i);
        const int64_t x = CairoFixed(m.xx * ux + m.xy * uy + m.x0), y = CairoFixed(m.yx * ux + m.yy * uy + m.y0);
        // A corner held where the last one is adds nothing.
        const int32_t count = polygon.Count;
        if (count > 0 && x == polygon.X[count - 1] && y == polygon.Y[count - 1]) continue;
        if (count == kMaxPolygonCorners) return false;
        polygon.X[count] = x;
        polygon.Y[count] = y;
        ++polygon.Count;
    }
    while (polygon.Count > 1 && polygon.X[polygon.Count - 1] == polygon.X[0] &&
           polygon.Y[polygon.Count - 1] == polygon.Y[0]) {
        --polygon.Count;
    }
    TqzFixedBox& bounds = polygon.Bounds;
    bounds = {polygon.X[0], polygon.Y[0], polygon.X[0], polygon.Y[0]};
    for (int32_t i = 1; i < polygon.Count; ++i) {
        bounds = {std::min(bounds.X0, polygon.X[i]), std::min(bounds.Y0, polygon.Y[i]),
                  std::max(bounds.X1, polygon.X[i]), std::max(bounds.Y1, polygon.Y[i])};
    }
    return TurnsOneWay(polygon) && SignChanges(polygon.X, polygon.Count) <= 2 &&
           SignChanges(polygon.Y, polygon.Count) <= 2;
}

void FillPolygonOnMask(cairo_surface_t* mask, const TqzFixedPolygon& polygon) {
    if (polygon.Count < 3 || cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8) return;
    unsigned char* data = cairo_image_surface_get_data(mask);
    if (data == nullptr) return;
    const int64_t stride = cairo_image_surface_get_stride(mask);
    if (!polygon.Within(cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask))) return;
    const TqzFixedBox& bounds = polygon.Bounds;
    const int64_t left = FloorDiv(bounds.X0), top = FloorDiv(bounds.Y0);
    const int64_t columns = CeilDiv(bounds.X1) - left, rows = bounds.Rows();
    if (rows <= 0 || columns <= 0) return;
    // Each side's slope across per 1/256 down, once.
    std::array<double, kMaxSpreadCorners> slope{};
    for (int32_t i = 0; i < polygon.Count; ++i) {
        const int32_t j = After(i, polygon.Count);
        if (polygon.Y[i] != polygon.Y[j]) {
            slope[static_cast<size_t>(i)] = static_cast<double>(polygon.X[j] - polygon.X[i]) /
                                            static_cast<double>(polygon.Y[j] - polygon.Y[i]);
        }
    }
    // The sides a sub-row's centre crosses are the same from one corner's
    // row to the next: found once a band, not for each sub-row among all
    // sides. A sub-row through a corner's row takes every side reaching it.
    std::array<int64_t, kMaxSpreadCorners> cornerRows{};
    std::copy(polygon.Y, polygon.Y + polygon.Count, cornerRows.begin());
    std::sort(cornerRows.begin(), cornerRows.begin() + polygon.Count);
    std::array<int32_t, kMaxSpreadCorners> crossing{};
    int32_t crossings = 0, above = 0, bandAbove = -1;
    // The polygon's span across the sub-row whose centre is `y`, as the
    // sides crossing it give it.
    const auto span = [&](int64_t y, double& from, double& to) {
        from = HUGE_VAL;
        to = -HUGE_VAL;
        const auto reach = [&](int32_t i) {
            const double x = static_cast<double>(polygon.X[i]) +
                             slope[static_cast<size_t>(i)] * static_cast<double>(y - polygon.Y[i]);
            from = std::min(from, x);
            to = std::max(to, x);
        };
        const auto reaches = [&](int32_t i, bool ends) {
            const int64_t y0 = polygon.Y[i], y1 = polygon.Y[After(i, polygon.Count)];
            return y0 != y1 && (ends ? y >= std::min(y0, y1) && y <= std::max(y0, y1)
                                     : y > std::min(y0, y1) && y < std::max(y0, y1));
        };
        while (above < polygon.Count && cornerRows[static_cast<size_t>(above)] < y) ++above;
        if (above < polygon.Count && cornerRows[static_cast<size_t>(above)] == y) {
            for (int32_t i = 0; i < polygon.Count; ++i) {
                if (reaches(i, true)) reach(i);
            }
            return;
        }
        if (above != bandAbove) {
            bandAbove = above;
            crossings = 0;
            for (int32_t i = 0; i < polygon.Count; ++i) {
                if (reaches(i, false)) crossing[static_cast<size_t>(crossings++)] = i;
            }
        }
        for (int32_t k = 0; k < crossings; ++k) reach(crossing[static_cast<size_t>(k)]);
    };
    // The cells a pixel row's sub-rows reach, counted per pixel; the mask's
    // pixels at most, kept for the thread's next fill.
    thread_local std::vector<uint32_t> counts;
    counts.resize(static_cast<size_t>(columns));
    const double origin = static_cast<double>(left * kOne + kSubCell / 2);
    const auto [firstSub, lastSub] = CellRowsWithin(bounds);
    for (int64_t row = 0; row < rows; ++row) {
        std::fill(counts.begin(), counts.end(), 0);
        const int64_t rowSub = (top + row) * kSubCells;
        for (int64_t sub = std::max(rowSub, firstSub); sub <= std::min(rowSub + kSubCells - 1, lastSub); ++sub) {
            // The polygon's span across the sub-row's centre: every cell
            // whose centre lies strictly inside it.
            double from = 0, to = 0;
            span(sub * kSubCell + kSubCell / 2, from, to);
            if (from > to) continue;
            const int64_t first = std::max<int64_t>(FloorOf((from - origin) / kSubCell) + 1, 0);
            const int64_t last = std::min<int64_t>(CeilOf((to - origin) / kSubCell) - 1, columns * kSubCells - 1);
            if (first > last) continue;
            // Cells of the span's first and last pixels one by one, those
            // between whole.
            const int64_t firstPixel = first / kSubCells, lastPixel = last / kSubCells;
            if (firstPixel == lastPixel) {
                counts[static_cast<size_t>(firstPixel)] += static_cast<uint32_t>(last - first + 1);
                continue;
            }
            counts[static_cast<size_t>(firstPixel)] += static_cast<uint32_t>((firstPixel + 1) * kSubCells - first);
            for (int64_t pixel = firstPixel + 1; pixel < lastPixel; ++pixel) {
                counts[static_cast<size_t>(pixel)] += kSubCells;
            }
            counts[static_cast<size_t>(lastPixel)] += static_cast<uint32_t>(last - lastPixel * kSubCells + 1);
        }
        unsigned char* line = data + (top + row) * stride + left;
        for (int64_t column = 0; column < columns; ++column) {
            // As a rectangle's coverage: 256 levels a pixel, the whole 255.
            const uint32_t a = std::min<uint32_t>(counts[static_cast<size_t>(column)], 255);
            if (a != 0) line[column] = Over(line[column], a);
        }
    }
}

}  // namespace qz::content
