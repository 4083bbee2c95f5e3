#include "content/render/TilingPaint.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "content/colour/PDPattern.h"
#include "content/device/DrawingBudget.h"
#include "content/render/CairoLimits.h"

namespace qz::content {

namespace {

// Longest side of a cell's surface. Cairo makes image surfaces up to 32767
// pixels, but repeats one of that width or height as nothing at all
// (pixman's 16.16 coordinates of its period overflow); half is safe.
constexpr int64_t kMaxCellSide = 16384;

thread_local int32_t tilingDepth = 0;
thread_local int32_t cellsDrawn = 0;

// Takes one of the cells an outermost fill may draw; past the last, the
// page is marked drawn in part, so the cut is never silent.
bool TakeCellDraw() {
    if (cellsDrawn < kMaxTileCellDraws) {
        ++cellsDrawn;
        return true;
    }
    if (TqzDrawingBudget* budget = CurrentPageBudget()) budget->MarkCut();
    return false;
}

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
    return std::clamp(std::ceil(step * perUnit), 1.0, static_cast<double>(kMaxCellSide));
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

// The device box of the path set on `cr` within its clip; false when empty.
bool FillArea(cairo_t* cr, double area[4]) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_fill_extents(cr, &area[0], &area[1], &area[2], &area[3]);
    double clip[4] = {0, 0, 0, 0};
    cairo_clip_extents(cr, &clip[0], &clip[1], &clip[2], &clip[3]);
    cairo_restore(cr);
    area[0] = std::max(area[0], clip[0]);
    area[1] = std::max(area[1], clip[1]);
    area[2] = std::min(area[2], clip[2]);
    area[3] = std::min(area[3], clip[3]);
    return area[2] > area[0] && area[3] > area[1];
}

// The lattice positions (i, j) whose cell box, moved by i steps along x and
// j along y, meets the device area x0..x1 x y0..y1 (`fromDevice` takes it
// to pattern space); false when they are more than kMaxDirectCells.
struct CellRange {
    double FirstI = 0, LastI = -1, FirstJ = 0, LastJ = -1;
};

bool VisibleCells(const cairo_matrix_t& fromDevice, const double area[4], double bx0, double by0, double bx1,
                  double by1, double xStep, double yStep, CellRange& range) {
    double px0 = HUGE_VAL, py0 = HUGE_VAL, px1 = -HUGE_VAL, py1 = -HUGE_VAL;
    for (const double x : {area[0], area[2]}) {
        for (const double y : {area[1], area[3]}) {
            double u = x, v = y;
            cairo_matrix_transform_point(&fromDevice, &u, &v);
            px0 = std::min(px0, u);
            px1 = std::max(px1, u);
            py0 = std::min(py0, v);
            py1 = std::max(py1, v);
        }
    }
    // Cells that only touch the area's edge are left out.
    range.FirstI = std::floor((px0 - bx1) / xStep) + 1;
    range.LastI = std::ceil((px1 - bx0) / xStep) - 1;
    range.FirstJ = std::floor((py0 - by1) / yStep) + 1;
    range.LastJ = std::ceil((py1 - by0) / yStep) - 1;
    for (const double v : {range.FirstI, range.LastI, range.FirstJ, range.LastJ}) {
        if (!std::isfinite(v)) return false;
    }
    range.LastI = std::max(range.LastI, range.FirstI - 1);
    range.LastJ = std::max(range.LastJ, range.FirstJ - 1);
    return (range.LastI - range.FirstI + 1) * (range.LastJ - range.FirstJ + 1) <= kMaxDirectCells;
}

// Undoes what PaintCellsDirectly set on the target if a cell's drawing
// throws: the caller's context stays as it was handed over.
class DirectState {
public:
    explicit DirectState(cairo_t* cr) : FCr(cr) { cairo_save(cr); }
    ~DirectState() {
        if (FGroup) cairo_pattern_destroy(cairo_pop_group(FCr));
        cairo_restore(FCr);
    }
    DirectState(const DirectState&) = delete;
    DirectState& operator=(const DirectState&) = delete;
    void PushGroup() {
        cairo_push_group(FCr);
        FGroup = true;
    }
    cairo_pattern_t* PopGroup() {
        FGroup = false;
        return cairo_pop_group(FCr);
    }

private:
    cairo_t* FCr;
    bool FGroup = false;
};

// Draws the cells of `range` straight onto the device, each clipped to its
// box: a cell far larger than its pixels can be held on one surface is
// drawn at the device's resolution, as sharp as any other drawing.
void PaintCellsDirectly(cairo_t* cr, TqzPDTilingPattern& pattern, const cairo_matrix_t& toDevice,
                        const CellRange& range, const double box[4], double xStep, double yStep,
                        const TqzCellDrawer& drawCell, bool evenOdd) {
    DirectState state(cr);
    cairo_identity_matrix(cr);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    // An uncoloured cell's coverage lets the current colour through.
    cairo_pattern_t* colour = cairo_pattern_reference(cairo_get_source(cr));
    const std::unique_ptr<cairo_pattern_t, decltype(&cairo_pattern_destroy)> keepColour(colour,
                                                                                       &cairo_pattern_destroy);
    const bool uncoloured = pattern.GetPaintType() == 2;
    if (uncoloured) state.PushGroup();
    {
        DepthGuard guard;
        // Counted in integers: far off, a step is below a double's precision.
        const auto columns = static_cast<int32_t>(range.LastI - range.FirstI + 1);
        const auto rows = static_cast<int32_t>(range.LastJ - range.FirstJ + 1);
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t column = 0; column < columns; ++column) {
                if (!TakeCellDraw()) break;
                const double i = range.FirstI + column, j = range.FirstJ + row;
                cairo_matrix_t cellToDevice;
                cairo_matrix_init_translate(&cellToDevice, i * xStep, j * yStep);
                cairo_matrix_multiply(&cellToDevice, &cellToDevice, &toDevice);
                cairo_save(cr);
                ClipToBox(cr, cellToDevice, box[0], box[1], box[2], box[3]);
                cairo_set_matrix(cr, &cellToDevice);
                try {
                    drawCell(cr, false);
                } catch (...) {
                    cairo_restore(cr);
                    throw;
                }
                cairo_restore(cr);
            }
        }
    }
    if (uncoloured) {
        cairo_pattern_t* coverage = state.PopGroup();
        cairo_set_source(cr, colour);
        cairo_mask(cr, coverage);
        cairo_pattern_destroy(coverage);
    }
}

// A surface of `cell`'s blocks of fx x fy pixels, each averaged into one:
// the coverage of content drawn finer than the device shows.
cairo_surface_t* BoxAveraged(cairo_surface_t* cell, int fx, int fy) {
    const int width = cairo_image_surface_get_width(cell) / fx;
    const int height = cairo_image_surface_get_height(cell) / fy;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
    cairo_surface_flush(cell);
    cairo_surface_flush(out);
    const unsigned char* in = cairo_image_surface_get_data(cell);
    const int inStride = cairo_image_surface_get_stride(cell);
    unsigned char* to = cairo_image_surface_get_data(out);
    const int toStride = cairo_image_surface_get_stride(out);
    const auto samples = static_cast<uint32_t>(fx * fy);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toStride);
        for (int x = 0; x < width; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < fy; ++sy) {
                const auto* source =
                    reinterpret_cast<const uint32_t*>(in + static_cast<ptrdiff_t>(y * fy + sy) * inStride) + x * fx;
                for (int sx = 0; sx < fx; ++sx) {
                    for (unsigned k = 0; k < 4; ++k) sum[k] += source[sx] >> (8 * k) & 0xFFu;
                }
            }
            uint32_t pixel = 0;
            for (unsigned k = 0; k < 4; ++k) pixel |= ((sum[k] + samples / 2) / samples) << (8 * k);
            row[x] = pixel;
        }
    }
    cairo_surface_mark_dirty(out);
    return out;
}

// Times the cell is drawn finer than its pixels along an axis `side`
// pixels long: a cell of one pixel holds content below a pixel, which shows
// as its coverage. Larger cells are drawn at the device's resolution, so
// that their hairlines stay a pixel wide as elsewhere on the page.
int Supersampling(double side) { return side > 1 ? 1 : static_cast<int>(kMinCellSamples); }

}  // namespace

void PaintTiling(cairo_t* cr, TqzPDTilingPattern& pattern, const core::TqzPDMatrix& patternToDevice,
                 const std::function<void(cairo_t* cell)>& drawCell, bool evenOdd) {
    PaintTiling(cr, pattern, patternToDevice, TqzCellDrawer([&](cairo_t* cell, bool) { drawCell(cell); }), evenOdd);
}

void PaintTiling(cairo_t* cr, TqzPDTilingPattern& pattern, const core::TqzPDMatrix& patternToDevice,
                 const TqzCellDrawer& drawCell, bool evenOdd) {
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
    const double unitX = std::hypot(toDevice.xx, toDevice.yx), unitY = std::hypot(toDevice.xy, toDevice.yy);
    double width = CellSide(xStep, unitX, std::hypot(fromDevice.xx, fromDevice.xy));
    double height = CellSide(yStep, unitY, std::hypot(fromDevice.yx, fromDevice.yy));
    // A cell too large for one surface at the device's resolution, of which
    // few show: drawn where they show, not shrunk and blurred.
    if (width * height > static_cast<double>(kMaxTileCellPixels) || xStep * unitX > static_cast<double>(kMaxCellSide) ||
        yStep * unitY > static_cast<double>(kMaxCellSide)) {
        double area[4] = {0, 0, 0, 0};
        CellRange range;
        if (!FillArea(cr, area)) {
            cairo_new_path(cr);
            return;
        }
        if (VisibleCells(fromDevice, area, bx0, by0, bx1, by1, xStep, yStep, range)) {
            const double box[4] = {bx0, by0, bx1, by1};
            PaintCellsDirectly(cr, pattern, toDevice, range, box, xStep, yStep, drawCell, evenOdd);
            cairo_new_path(cr);
            return;
        }
    }
    if (width * height > static_cast<double>(kMaxTileCellPixels)) {
        const double shrink = std::sqrt(static_cast<double>(kMaxTileCellPixels) / (width * height));
        width = std::max(1.0, std::floor(width * shrink));
        height = std::max(1.0, std::floor(height * shrink));
    }
    const int fx = Supersampling(width), fy = Supersampling(height);
    // Owned through the drawing: the caller's drawCell may throw.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> cellSurface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width) * fx, static_cast<int>(height) * fy),
        &cairo_surface_destroy);
    cairo_surface_t* cell = cellSurface.get();
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_new_path(cr);
        return;
    }
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cellContext(cairo_create(cell), &cairo_destroy);
    cairo_t* cellCr = cellContext.get();
    cairo_scale(cellCr, width * fx / xStep, height * fy / yStep);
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
                if (!TakeCellDraw()) continue;
                cairo_save(cellCr);
                cairo_translate(cellCr, dx, dy);
                cairo_rectangle(cellCr, bx0, by0, bx1 - bx0, by1 - by0);
                cairo_clip(cellCr);
                cairo_new_path(cellCr);
                drawCell(cellCr, fx > 1 || fy > 1);
                cairo_restore(cellCr);
            }
        }
    }
    cellContext.reset();
    cairo_surface_flush(cell);
    if (fx > 1 || fy > 1) {
        cellSurface.reset(BoxAveraged(cell, fx, fy));
        cell = cellSurface.get();
        if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
            cairo_new_path(cr);
            return;
        }
    }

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
