#include "content/render/BoxFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/render/CairoLimits.h"
#include "content/state/PDPath.h"

namespace qz::content {

namespace {

constexpr int64_t kOne = 256;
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

}  // namespace

TqzPixelBox TqzFixedBox::Around() const {
    return {static_cast<double>(FloorDiv(X0) - 1), static_cast<double>(FloorDiv(Y0) - 1),
            static_cast<double>(CeilDiv(X1) + 1), static_cast<double>(CeilDiv(Y1) + 1)};
}

int64_t TqzFixedBox::Rows() const { return Y1 > Y0 ? CeilDiv(Y1) - FloorDiv(Y0) : 0; }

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

}  // namespace qz::content
