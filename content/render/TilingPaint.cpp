#include "content/render/TilingPaint.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "content/colour/PDPattern.h"
#include "content/render/CairoLimits.h"

namespace qz::content {

namespace {

// Cairo's image surfaces are at most this wide and high.
constexpr int64_t kMaxCairoSide = 32767;

thread_local int32_t tilingDepth = 0;
thread_local int32_t cellsDrawn = 0;

struct DepthGuard {
    DepthGuard() {
        if (tilingDepth++ == 0) cellsDrawn = 0;
    }
    ~DepthGuard() { --tilingDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Cell pixels along a cell axis per device pixel, at most, where the
// pattern's matrix squeezes that axis: finer cells show nothing more, and
// Cairo drops a repeated pattern whose coordinates over the filled area pass
// 32767 (its pixels along the axis times the area's device pixels).
constexpr double kMaxCellPixelsPerPixel = 2;

// The cell's pixels along one of its axes: the step's length in device
// pixels (`unit` per pattern unit), at most kMaxCellPixelsPerPixel to a
// device pixel where `gradient` (that axis's pattern units per device
// pixel, across its lines of equal value) squeezes it, and at least one.
double CellSide(double step, double unit, double gradient) {
    const double perUnit = std::min(unit, kMaxCellPixelsPerPixel / gradient);
    return std::clamp(std::ceil(step * perUnit), 1.0, static_cast<double>(kMaxCairoSide));
}

// Device pixels to the cell's pixels. A cell one pixel across along an
// axis shows one colour along it however the device runs over it, so that
// row of the matrix (which a squeezed cell makes far too steep for Cairo)
// is replaced by a gentle one across the other.
cairo_matrix_t DeviceToCell(const cairo_matrix_t& fromDevice, double bx0, double by0, double scaleX,
                            double scaleY, bool flatX, bool flatY) {
    cairo_matrix_t toCell;
    cairo_matrix_init_translate(&toCell, -bx0, -by0);
    cairo_matrix_t scaling;
    cairo_matrix_init_scale(&scaling, scaleX, scaleY);
    cairo_matrix_multiply(&toCell, &toCell, &scaling);
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &fromDevice, &toCell);
    if (flatX && flatY) {
        cairo_matrix_init_identity(&m);
    } else if (flatX) {
        const double length = std::hypot(m.yx, m.yy);
        m.xx = m.yy / length;
        m.xy = -m.yx / length;
        m.x0 = 0;
    } else if (flatY) {
        const double length = std::hypot(m.xx, m.xy);
        m.yx = -m.xy / length;
        m.yy = m.xx / length;
        m.y0 = 0;
    }
    return m;
}

}  // namespace

void PaintTiling(cairo_t* cr, TqzPDTilingPattern& pattern, const core::TqzPDMatrix& patternToDevice,
                 const std::function<void(cairo_t* cell)>& drawCell, bool evenOdd) {
    if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    const core::TqzPDRect* rect = pattern.GetBBox();
    cairo_matrix_t toDevice;
    cairo_matrix_init(&toDevice, patternToDevice.FM11, patternToDevice.FM12, patternToDevice.FM21,
                      patternToDevice.FM22, patternToDevice.FDx, patternToDevice.FDy);
    if (tilingDepth >= kMaxPatternDepth || rect == nullptr || !IsUsableMatrix(toDevice)) {
        cairo_new_path(cr);
        return;
    }
    const double bx0 = std::min(rect->GetLeft(), rect->GetRight());
    const double bx1 = std::max(rect->GetLeft(), rect->GetRight());
    const double by0 = std::min(rect->GetTop(), rect->GetBottom());
    const double by1 = std::max(rect->GetTop(), rect->GetBottom());
    // A missing or zero step repeats at the box's size: the cell then
    // shows once per box, which is what such files mean.
    double xStep = std::fabs(pattern.GetCellXSpacing());
    double yStep = std::fabs(pattern.GetCellYSpacing());
    if (pattern.GetCellXSpacing() == -1 || !(xStep > 0)) xStep = bx1 - bx0;
    if (pattern.GetCellYSpacing() == -1 || !(yStep > 0)) yStep = by1 - by0;
    if (!(xStep > 0) || !(yStep > 0) || !std::isfinite(xStep) || !std::isfinite(yStep) || !std::isfinite(bx0) ||
        !std::isfinite(bx1) || !std::isfinite(by0) || !std::isfinite(by1)) {
        cairo_new_path(cr);
        return;
    }
    cairo_matrix_t fromDevice = toDevice;
    cairo_matrix_invert(&fromDevice);
    // Device pixels per pattern unit along each axis, and pattern units per
    // device pixel across each axis's lines.
    double width = CellSide(xStep, std::hypot(toDevice.xx, toDevice.yx), std::hypot(fromDevice.xx, fromDevice.xy));
    double height = CellSide(yStep, std::hypot(toDevice.xy, toDevice.yy), std::hypot(fromDevice.yx, fromDevice.yy));
    if (width * height > static_cast<double>(kMaxTileCellPixels)) {
        const double shrink = std::sqrt(static_cast<double>(kMaxTileCellPixels) / (width * height));
        width = std::max(1.0, std::floor(width * shrink));
        height = std::max(1.0, std::floor(height * shrink));
    }
    // Owned through the drawing: the caller's drawCell may throw.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> cellSurface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)),
        &cairo_surface_destroy);
    cairo_surface_t* cell = cellSurface.get();
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_new_path(cr);
        return;
    }
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cellContext(cairo_create(cell), &cairo_destroy);
    cairo_t* cellCr = cellContext.get();
    cairo_scale(cellCr, width / xStep, height / yStep);
    cairo_translate(cellCr, -bx0, -by0);
    {
        DepthGuard guard;
        // Content of the neighbouring cells that reaches into this one.
        for (int32_t j = -kMaxTileWrap; j <= kMaxTileWrap; ++j) {
            for (int32_t i = -kMaxTileWrap; i <= kMaxTileWrap; ++i) {
                const double dx = i * xStep;
                const double dy = j * yStep;
                if (bx1 + dx <= bx0 || bx0 + dx >= bx0 + xStep || by1 + dy <= by0 || by0 + dy >= by0 + yStep)
                    continue;
                if (cellsDrawn >= kMaxTileCellDraws) continue;
                ++cellsDrawn;
                cairo_save(cellCr);
                cairo_translate(cellCr, dx, dy);
                cairo_rectangle(cellCr, bx0, by0, bx1 - bx0, by1 - by0);
                cairo_clip(cellCr);
                cairo_new_path(cellCr);
                drawCell(cellCr);
                cairo_restore(cellCr);
            }
        }
    }
    cellContext.reset();
    cairo_surface_flush(cell);

    cairo_pattern_t* tiles = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(tiles, CAIRO_EXTEND_REPEAT);
    const cairo_matrix_t deviceToCell =
        DeviceToCell(fromDevice, bx0, by0, width / xStep, height / yStep, width == 1, height == 1);
    cairo_pattern_set_matrix(tiles, &deviceToCell);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (cairo_pattern_status(tiles) == CAIRO_STATUS_SUCCESS) {
        if (pattern.GetPaintType() == 2) {
            cairo_clip(cr);
            cairo_mask(cr, tiles);
        } else {
            cairo_set_source(cr, tiles);
            cairo_fill(cr);
        }
    }
    cairo_new_path(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(tiles);
}

}  // namespace qz::content
