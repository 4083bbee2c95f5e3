#include "content/render/TilingPaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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
thread_local TqzTilingWork lastWork;

// Takes one of the cells an outermost fill may draw; past the last, the
// page is marked drawn in part, so the cut is never silent.
bool TakeCellDraw() {
    if (cellsDrawn < kMaxTileCellDraws) {
        ++cellsDrawn;
        return true;
    }
    if (TqzDrawingBudget* budget = CurrentPageBudget()) budget->MarkCut(TqzDrawingBound::PatternCells);
    return false;
}

// A Cairo matrix as the six numbers of a PDF one.
core::TqzPDMatrix PdfMatrix(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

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
    const auto [px0, py0, px1, py1] = core::TransformedBox(PdfMatrix(fromDevice), {area[0], area[1], area[2], area[3]});
    // Cells that only touch the area's edge are left out.
    range.FirstI = std::floor((px0 - bx1) / xStep) + 1;
    range.LastI = std::ceil((px1 - bx0) / xStep) - 1;
    range.FirstJ = std::floor((py0 - by1) / yStep) + 1;
    range.LastJ = std::ceil((py1 - by0) / yStep) - 1;
    for (const double v : {range.FirstI, range.LastI, range.FirstJ, range.LastJ}) {
        if (!std::isfinite(v)) return false;
    }
    // No row, or no column, shows: no cell does, however many the other way.
    if (range.LastI < range.FirstI || range.LastJ < range.FirstJ) {
        range.LastI = range.FirstI - 1;
        range.LastJ = range.FirstJ - 1;
        return true;
    }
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

// Periods of the repeated surface that the filled area spans along each of
// its axes, at most where memory allows: pixman wraps a coordinate into a
// repeated surface one period at a time at every pixel it fetches under a
// turned or skewed matrix, so a small cell repeated across a page would
// cost hundreds of steps a pixel.
constexpr double kMaxPeriodsAcross = 8;
// Pixels of the surface the cell is repeated into, at most (4 MiB): past
// it the area spans more periods.
constexpr double kMaxRepeatPixels = double{1 << 20};

// The cell's surface repeated `across` x `down` times, edge to edge; the
// cell itself when once each way. Null when it cannot be made.
std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> RepeatCell(
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> cell, int across, int down) {
    if (across <= 1 && down <= 1) return cell;
    const int width = cairo_image_surface_get_width(cell.get());
    const int height = cairo_image_surface_get_height(cell.get());
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> tile(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * across, height * down), &cairo_surface_destroy);
    if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) return tile;
    cairo_t* cr = cairo_create(tile.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, cell.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(tile.get());
    return tile;
}

// Repeats the cell so that the device area `area` spans at most
// kMaxPeriodsAcross periods of it each way (within kMaxRepeatPixels), and
// moves `toCell`'s origin by whole periods to the area, so that pixman's
// coordinates stay within a few periods; `periods`: how many the area
// spans along the axis that has more.
std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> RepeatForArea(
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> cell, cairo_matrix_t& toCell,
    const double area[4], double& periods) {
    const auto [x0, y0, x1, y1] = core::TransformedBox(PdfMatrix(toCell), {area[0], area[1], area[2], area[3]});
    const double width = cairo_image_surface_get_width(cell.get());
    const double height = cairo_image_surface_get_height(cell.get());
    // Cells along a side: enough for the span, within a side Cairo repeats.
    const auto repeats = [](double span, double side) {
        const double wanted = std::ceil(span / (kMaxPeriodsAcross * side));
        const double most = std::max(1.0, std::floor(static_cast<double>(kMaxCellSide) / side));
        return wanted >= 1 ? std::min(wanted, most) : 1.0;
    };
    double across = repeats(x1 - x0, width), down = repeats(y1 - y0, height);
    const double cellPixels = width * height;
    if (across * down * cellPixels > kMaxRepeatPixels) {
        const double shrink = std::sqrt(kMaxRepeatPixels / (across * down * cellPixels));
        across = std::max(1.0, std::floor(across * shrink));
        down = std::max(1.0, std::floor(down * shrink));
        // One side held at one cell: the other takes what is left.
        across = std::max(1.0, std::min(across, std::floor(kMaxRepeatPixels / (down * cellPixels))));
        down = std::max(1.0, std::min(down, std::floor(kMaxRepeatPixels / (across * cellPixels))));
    }
    const double periodX = width * across, periodY = height * down;
    periods = std::max((x1 - x0) / periodX, (y1 - y0) / periodY);
    if (std::isfinite(x0) && std::isfinite(y0)) {
        toCell.x0 -= std::floor(x0 / periodX) * periodX;
        toCell.y0 -= std::floor(y0 / periodY) * periodY;
    }
    return RepeatCell(std::move(cell), static_cast<int>(across), static_cast<int>(down));
}

// Turned or skewed cells whose steps on the device are at least this many
// pixels (and whose cells cover at least its square) are drawn in device
// space and put down whole at each place, as other readers put them: the
// copies alike, the page's picture repeats as its cells do, and a pixel
// costs a copy or two, not a look-up through the pattern matrix.
constexpr double kMinCopiedStep = 2;
// Cells with steps of at least this many pixels are drawn at each of two
// fractions of a pixel each way, and each copy is put down from the one
// nearest its place, never more than a quarter of a pixel off: lines
// running from cell to cell stay straight. Smaller cells are drawn once,
// their copies at the nearest whole pixel, where the rounding shows as
// the cells' own texture.
constexpr double kSmoothCopiedStep = 8;
// Cells put down, at most, and pixels they take together (about a second
// of work): past either, the cell is repeated through Cairo instead.
constexpr double kMaxCellCopies = double{1 << 24};
constexpr double kMaxCopiedPixels = double{1 << 28};
// Pixels of the band of the filled area that copies are put down on at a
// time (1 MiB): it stays in the processor's cache while they are, and
// memory stays the band's whatever the area.
constexpr int64_t kMaxCopyBandPixels = int64_t{1} << 18;

// The pattern's lattice on the device: where the cell at (0, 0) lies, its
// steps, and how far its box reaches from there.
struct Lattice {
    double Ox = 0, Oy = 0;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

Lattice DeviceLattice(const cairo_matrix_t& toDevice, const double box[4], double xStep, double yStep) {
    Lattice l;
    l.Ox = toDevice.x0;
    l.Oy = toDevice.y0;
    l.X1 = toDevice.xx * xStep;
    l.Y1 = toDevice.yx * xStep;
    l.X2 = toDevice.xy * yStep;
    l.Y2 = toDevice.yy * yStep;
    const core::TqzPDMatrix linear(toDevice.xx, toDevice.yx, toDevice.xy, toDevice.yy, 0, 0);
    const std::array<double, 4> reach = core::TransformedBox(linear, {box[0], box[1], box[2], box[3]});
    l.Left = reach[0];
    l.Top = reach[1];
    l.Right = reach[2];
    l.Bottom = reach[3];
    return l;
}

// The cell drawn in device space at each of Phases x Phases fractions of a
// pixel, and where a copy's pixel (0, 0) lies from the whole pixel its
// place is rounded down to.
struct CellCopy {
    std::vector<std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>> Surfaces;
    // Of each surface, each row's columns from its first pixel with ink to
    // past its last: a copy is put down over them alone.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> Ink;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t Phases = 1;
};

// Each row's columns with ink, of a surface of premultiplied ARGB.
std::vector<std::pair<int32_t, int32_t>> InkOf(cairo_surface_t* surface) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    const int32_t width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    std::vector<std::pair<int32_t, int32_t>> ink(static_cast<size_t>(height), {0, 0});
    for (int32_t row = 0; row < height; ++row) {
        const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        int32_t first = 0, last = width;
        while (first < width && in[first] == 0) ++first;
        while (last > first && in[last - 1] == 0) --last;
        ink[static_cast<size_t>(row)] = {first, last};
    }
    return ink;
}

// A premultiplied pixel over another: src + dst x (1 - src alpha), two
// channels at a time.
inline uint32_t Over(uint32_t src, uint32_t dst) {
    const uint32_t keep = 255 - (src >> 24);
    uint32_t rb = (dst & 0x00FF00FFu) * keep;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((dst >> 8) & 0x00FF00FFu) * keep;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return src + (rb | ag);
}

// The lattice places (i, j) whose copies can meet the pixels x0..x1 x
// y0..y1, as a range of i and j.
CellRange PlacesMeeting(const Lattice& l, const CellCopy& copy, double x0, double y0, double x1, double y1) {
    // Places whose copy meets the pixels lie within this box.
    const double px0 = x0 - copy.Left - copy.Width - 1, px1 = x1 - copy.Left + 1;
    const double py0 = y0 - copy.Top - copy.Height - 1, py1 = y1 - copy.Top + 1;
    const double det = l.X1 * l.Y2 - l.X2 * l.Y1;
    CellRange range;
    range.FirstI = range.FirstJ = HUGE_VAL;
    range.LastI = range.LastJ = -HUGE_VAL;
    for (const double x : {px0, px1}) {
        for (const double y : {py0, py1}) {
            const double dx = x - l.Ox, dy = y - l.Oy;
            const double i = (dx * l.Y2 - dy * l.X2) / det, j = (l.X1 * dy - l.Y1 * dx) / det;
            range.FirstI = std::min(range.FirstI, std::floor(i));
            range.LastI = std::max(range.LastI, std::ceil(i));
            range.FirstJ = std::min(range.FirstJ, std::floor(j));
            range.LastJ = std::max(range.LastJ, std::ceil(j));
        }
    }
    return range;
}

double PlacesIn(const CellRange& range) {
    return (range.LastI - range.FirstI + 1) * (range.LastJ - range.FirstJ + 1);
}

// Puts `surface`, a copy of the cell, down over `band` (premultiplied
// ARGB) with its pixel (0, 0) at the band's pixel (x, y), composing over
// what is there.
void PutDown(const CellCopy& copy, size_t phase, unsigned char* band, int32_t bandWidth, int32_t bandHeight,
             int32_t bandStride, int32_t x, int32_t y) {
    cairo_surface_t* surface = copy.Surfaces[phase].get();
    const std::vector<std::pair<int32_t, int32_t>>& ink = copy.Ink[phase];
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    const int32_t fromY = std::max(0, -y), toY = std::min(copy.Height, bandHeight - y);
    for (int32_t row = fromY; row < toY; ++row) {
        const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        auto* out = reinterpret_cast<uint32_t*>(band + static_cast<ptrdiff_t>(y + row) * bandStride) + x;
        const auto [first, last] = ink[static_cast<size_t>(row)];
        const int32_t toX = std::min(last, bandWidth - x);
        for (int32_t column = std::max(first, -x); column < toX; ++column) {
            const uint32_t pixel = in[column];
            if (pixel >= 0xFF000000u) {
                out[column] = pixel;
            } else if (pixel != 0) {
                out[column] = Over(pixel, out[column]);
            }
        }
    }
}

// The extent of the copies of the cell; none drawn yet.
CellCopy CopyExtent(const Lattice& l) {
    CellCopy copy;
    // A pixel to spare on each side for the edges' anti-aliasing, and one
    // for the phase.
    copy.Left = static_cast<int32_t>(std::floor(l.Left)) - 1;
    copy.Top = static_cast<int32_t>(std::floor(l.Top)) - 1;
    copy.Width = static_cast<int32_t>(std::ceil(l.Right)) + 2 - copy.Left;
    copy.Height = static_cast<int32_t>(std::ceil(l.Bottom)) + 2 - copy.Top;
    return copy;
}

// Draws the cell in device space at each phase; no surfaces when one
// cannot be made or the cell's drawing is cut.
void DrawCellCopies(CellCopy& copy, const cairo_matrix_t& toDevice, const double box[4],
                    const TqzCellDrawer& drawCell) {
    DepthGuard guard;
    const int32_t phases = copy.Phases;
    for (int32_t phase = 0; phase < phases * phases; ++phase) {
        copy.Surfaces.emplace_back(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, copy.Width, copy.Height),
                                   &cairo_surface_destroy);
        cairo_surface_t* surface = copy.Surfaces.back().get();
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !TakeCellDraw()) {
            copy.Surfaces.clear();
            copy.Ink.clear();
            return;
        }
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface), &cairo_destroy);
        cairo_matrix_t toCopy = toDevice;
        toCopy.x0 = static_cast<double>(phase % phases) / phases - copy.Left;
        toCopy.y0 = static_cast<double>(phase / phases) / phases - copy.Top;
        ClipToBox(cr.get(), toCopy, box[0], box[1], box[2], box[3]);
        cairo_set_matrix(cr.get(), &toCopy);
        drawCell(cr.get(), false);
        cr.reset();
        cairo_surface_flush(surface);
        copy.Ink.push_back(InkOf(surface));
    }
}

// Puts the copies of `range` that meet the band of rows y0..y1 (and the
// columns x0 on) down on it.
void PutDownBand(const Lattice& l, const CellCopy& copy, cairo_surface_t* band, int32_t x0, int32_t y0) {
    unsigned char* data = cairo_image_surface_get_data(band);
    const int32_t width = cairo_image_surface_get_width(band), height = cairo_image_surface_get_height(band);
    const int32_t stride = cairo_image_surface_get_stride(band);
    const CellRange range = PlacesMeeting(l, copy, x0, y0, x0 + width, y0 + height);
    const double phases = copy.Phases;
    for (double j = range.FirstJ; j <= range.LastJ; ++j) {
        for (double i = range.FirstI; i <= range.LastI; ++i) {
            // The place to the nearest phase: its whole pixel and phase.
            const double px = std::floor((l.Ox + i * l.X1 + j * l.X2) * phases + 0.5);
            const double py = std::floor((l.Oy + i * l.Y1 + j * l.Y2) * phases + 0.5);
            const double x = std::floor(px / phases), y = std::floor(py / phases);
            const double left = x + copy.Left - x0, top = y + copy.Top - y0;
            if (left >= width || top >= height || left + copy.Width <= 0 || top + copy.Height <= 0) continue;
            const auto phase = static_cast<size_t>((py - y * phases) * phases + (px - x * phases));
            PutDown(copy, phase, data, width, height, stride, static_cast<int32_t>(left), static_cast<int32_t>(top));
        }
    }
    cairo_surface_mark_dirty(band);
}

// Fills the path set on `cr` (within `area`, device pixels) with copies of
// the cell put down at whole pixels, a band of rows at a time; false (and
// nothing drawn) where the pattern is not one for copies (see
// kMinCopiedStep) or they would pass the bounds.
bool PaintCellCopies(cairo_t* cr, TqzPDTilingPattern& pattern, const cairo_matrix_t& toDevice, const double box[4],
                     double xStep, double yStep, const double area[4], const TqzCellDrawer& drawCell,
                     bool evenOdd) {
    if (toDevice.xy == 0 && toDevice.yx == 0) return false;
    const Lattice l = DeviceLattice(toDevice, box, xStep, yStep);
    const double det = std::fabs(l.X1 * l.Y2 - l.X2 * l.Y1);
    if (!(std::hypot(l.X1, l.Y1) >= kMinCopiedStep && std::hypot(l.X2, l.Y2) >= kMinCopiedStep &&
          det >= kMinCopiedStep * kMinCopiedStep) ||
        !((l.Right - l.Left + 3) * (l.Bottom - l.Top + 3) <= static_cast<double>(kMaxTileCellPixels))) {
        return false;
    }
    const auto x0 = static_cast<int32_t>(std::floor(area[0])), y0 = static_cast<int32_t>(std::floor(area[1]));
    const auto x1 = static_cast<int32_t>(std::ceil(area[2])), y1 = static_cast<int32_t>(std::ceil(area[3]));
    CellCopy copy = CopyExtent(l);
    if (std::min(std::hypot(l.X1, l.Y1), std::hypot(l.X2, l.Y2)) >= kSmoothCopiedStep) copy.Phases = 2;
    const double places = PlacesIn(PlacesMeeting(l, copy, x0, y0, x1, y1));
    if (!(places <= kMaxCellCopies) || !(places * copy.Width * copy.Height <= kMaxCopiedPixels)) return false;
    DrawCellCopies(copy, toDevice, box, drawCell);
    if (copy.Surfaces.empty()) return true;
    std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)> path(nullptr, &cairo_path_destroy);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    path.reset(cairo_copy_path(cr));
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const int32_t width = x1 - x0;
    const auto rows = static_cast<int32_t>(std::max<int64_t>(1, kMaxCopyBandPixels / std::max(width, 1)));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> band(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, std::min(rows, y1 - y0)), &cairo_surface_destroy);
    for (int32_t top = y0; top < y1 && cairo_surface_status(band.get()) == CAIRO_STATUS_SUCCESS; top += rows) {
        if (top > y0) {
            cairo_surface_flush(band.get());
            std::memset(cairo_image_surface_get_data(band.get()), 0,
                        static_cast<size_t>(cairo_image_surface_get_stride(band.get())) *
                            static_cast<size_t>(cairo_image_surface_get_height(band.get())));
        }
        // The last band may reach past the area; the clip keeps to it.
        const int32_t height = std::min(rows, y1 - top);
        PutDownBand(l, copy, band.get(), x0, top);
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, top, width, height);
        cairo_clip(cr);
        cairo_append_path(cr, path.get());
        if (pattern.GetPaintType() == 2) {
            // An uncoloured cell's coverage lets the current colour through.
            cairo_clip(cr);
            cairo_mask_surface(cr, band.get(), x0, top);
        } else {
            cairo_set_source_surface(cr, band.get(), x0, top);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    cairo_restore(cr);
    return true;
}

// Times the cell is drawn finer than its pixels along an axis `side`
// pixels long: a cell of one pixel holds content below a pixel, which shows
// as its coverage. Larger cells are drawn at the device's resolution, so
// that their hairlines stay a pixel wide as elsewhere on the page.
int Supersampling(double side) { return side > 1 ? 1 : static_cast<int>(kMinCellSamples); }

}  // namespace

TqzTilingWork LastTilingWork() { return lastWork; }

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
    if (tilingDepth >= kMaxPatternDepth) {
        // Left out: the page says it was drawn in part.
        MarkDrawnInPart(TqzDrawingBound::Nesting);
        cairo_new_path(cr);
        return;
    }
    if (rect == nullptr || !IsUsableMatrix(toDevice)) {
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
    // Nothing shows where the path and the clip do not meet.
    double area[4] = {0, 0, 0, 0};
    if (!FillArea(cr, area)) {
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
        CellRange range;
        if (VisibleCells(fromDevice, area, bx0, by0, bx1, by1, xStep, yStep, range)) {
            const double box[4] = {bx0, by0, bx1, by1};
            PaintCellsDirectly(cr, pattern, toDevice, range, box, xStep, yStep, drawCell, evenOdd);
            if (tilingDepth == 0) lastWork = {cellsDrawn, 0};
            cairo_new_path(cr);
            return;
        }
    }
    if (width > 1 && height > 1) {
        const double box[4] = {bx0, by0, bx1, by1};
        if (PaintCellCopies(cr, pattern, toDevice, box, xStep, yStep, area, drawCell, evenOdd)) {
            if (tilingDepth == 0) lastWork = {cellsDrawn, 0};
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

    cairo_matrix_t deviceToCell =
        DeviceToCell(fromDevice, bx0, by0, width / xStep, height / yStep, width == 1, height == 1);
    double periods = 0;
    cellSurface = RepeatForArea(std::move(cellSurface), deviceToCell, area, periods);
    if (tilingDepth == 0) lastWork = {cellsDrawn, periods};
    cell = cellSurface.get();
    if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_new_path(cr);
        return;
    }
    cairo_pattern_t* tiles = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(tiles, CAIRO_EXTEND_REPEAT);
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
