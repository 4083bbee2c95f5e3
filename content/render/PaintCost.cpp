/*
 * Measures what a paint costs and charges it to the drawing budget of the stream now running.
 * PathBox bounds a path's device pixels from its transformed points. For boxes larger than
 * kBoxChargedPixels, PathPixels narrows that bound by walking the same path into Bands, which
 * track how far each band of rows is reached. ClipBox and PathBoxWithinClip read Cairo's extents
 * with the matrix set to the identity for the call. Rates from PixelWork, ScanWork and the shading
 * functions become charges through ChargeWork and ChargePixels, which charge nothing while no
 * budget is current.
 */
#include "content/render/PaintCost.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "content/colour/PDFunction.h"
#include "content/colour/PDPattern.h"
#include "content/device/DrawingBudget.h"
#include "content/render/ShadingPaint.h"
#include "content/state/PDPath.h"

namespace qz::content {

namespace {

// When either box is empty the result is the zero box. Boxes that do not overlap give a box whose
// min falls below its max, so Empty() is true.
TqzPixelBox Meet(const TqzPixelBox& a, const TqzPixelBox& b) {
    if (a.Empty() || b.Empty()) return {};
    return {std::max(a.X0, b.X0), std::max(a.Y0, b.Y0), std::min(a.X1, b.X1), std::min(a.Y1, b.Y1)};
}

// The rows of the box that a path's pieces reach, band by band, and how far
// along each band they reach.
class Bands {
public:
    Bands(const TqzPixelBox& box, double reach) : FBox(box), FReach(reach) {
        const double rows = box.Y1 - box.Y0;
        // There is one band per row, up to kPathBands. For example, 10 rows give 10 bands one row
        // high, and 1,000 rows give 64 bands of 15.625 rows.
        FCount = static_cast<int32_t>(std::clamp(std::ceil(rows), 1.0, static_cast<double>(kPathBands)));
        FHeight = rows / FCount;
        // Bands start inverted, so one that no piece widens fails Pixels' high > low test and adds
        // nothing.
        FLow.assign(static_cast<size_t>(FCount), HUGE_VAL);
        FHigh.assign(static_cast<size_t>(FCount), -HUGE_VAL);
    }

    // A straight piece from (x0, y0) to (x1, y1).
    void Line(double x0, double y0, double x1, double y1) {
        // Ordering by y lets the slope run downward, and the clamps below need y0 <= y1.
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const auto [first, last] = Spanned(y0 - FReach, y1 + FReach);
        for (int32_t band = first; band <= last; ++band) {
            // The piece's points whose pen can reach the band's rows.
            const double top = Top(band) - FReach, bottom = Top(band + 1) + FReach;
            double xa = x0, xb = x1;
            // A horizontal piece keeps its ends' x. Otherwise x is read where the band's top and
            // bottom, grown by the reach, cut the piece, clamped to its ends. For (0,0) to (10,10)
            // with no reach and bands 4 rows high, band 1 gets 4..8, and Widen turns that into
            // 3..9.
            if (y1 > y0) {
                const double slope = (x1 - x0) / (y1 - y0);
                xa = x0 + slope * (std::clamp(top, y0, y1) - y0);
                xb = x0 + slope * (std::clamp(bottom, y0, y1) - y0);
            }
            Widen(band, std::min(xa, xb), std::max(xa, xb));
        }
    }

    // A piece known only to lie within a box (a curve within its control
    // points).
    void Box(double x0, double y0, double x1, double y1) {
        const auto [first, last] = Spanned(y0 - FReach, y1 + FReach);
        // A curve's x in each band is not worked out, so every band its grown rows meet takes the
        // whole box width.
        for (int32_t band = first; band <= last; ++band) Widen(band, x0, x1);
    }

    double Pixels() const {
        double pixels = 0;
        for (int32_t band = 0; band < FCount; ++band) {
            const double low = std::max(FLow[static_cast<size_t>(band)], FBox.X0);
            const double high = std::min(FHigh[static_cast<size_t>(band)], FBox.X1);
            // Widened ranges are cut to the box before they count, so a pen reaching past the
            // box's sides is not charged.
            if (high > low) pixels += (high - low) * FHeight;
        }
        return pixels;
    }

private:
    double Top(int32_t band) const { return FBox.Y0 + band * FHeight; }
    // The bands rows y0..y1 meet; first > last for none.
    std::pair<int32_t, int32_t> Spanned(double y0, double y1) const {
        // The offset from the box's top, divided by band height and floored, gives the band index.
        // With bands of 15.625 rows, y = 40 falls in band 2.
        const double first = std::floor((y0 - FBox.Y0) / FHeight);
        const double last = std::floor((y1 - FBox.Y0) / FHeight);
        if (last < 0 || first > FCount - 1) return {1, 0};
        // Bands that are partly outside are clamped to 0 and FCount - 1.
        return {static_cast<int32_t>(std::max(first, 0.0)), static_cast<int32_t>(std::min(last, FCount - 1.0))};
    }
    // Whole pixels, one more each side for smoothed edges.
    void Widen(int32_t band, double low, double high) {
        auto& l = FLow[static_cast<size_t>(band)];
        auto& h = FHigh[static_cast<size_t>(band)];
        // With low 10.3 and reach 2, this gives floor(8.3) - 1 = 7.
        l = std::min(l, std::floor(low - FReach) - 1);
        h = std::max(h, std::ceil(high + FReach) + 1);
    }

    TqzPixelBox FBox;
    double FReach;
    int32_t FCount = 1;
    double FHeight = 1;
    std::vector<double> FLow, FHigh;
};

// Calls `line(x0, y0, x1, y1)` for each straight piece of the path in
// device pixels and `box(x0, y0, x1, y1)` for the control box of each
// curve; for a fill each subpath is closed. False when a point is not
// finite.
template <typename Line, typename Box>
bool Walk(const TqzPDPath& path, const cairo_matrix_t& m, bool fill, Line&& line, Box&& box) {
    // Applies the affine matrix to point i. The caller stops the walk when either coordinate is
    // not finite.
    auto at = [&](const TqzPDSubPath& sub, int32_t i, double& x, double& y) {
        const double ux = sub.X(i), uy = sub.Y(i);
        x = m.xx * ux + m.xy * uy + m.x0;
        y = m.yx * ux + m.yy * uy + m.y0;
        return std::isfinite(x) && std::isfinite(y);
    };
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr || sub->GetPointCount() < 1) continue;
        double sx = 0, sy = 0;
        if (!at(*sub, 0, sx, sy)) return false;
        double px = sx, py = sy;
        const int32_t n = sub->GetPointCount();
        for (int32_t i = 1; i < n;) {
            // A curve needs two control points and an end after its flagged point. With fewer
            // points left, the point is taken as a line's end.
            if (sub->Curve(i) && i + 2 < n) {
                // The curve starts at the previous point, and slots 1 to 3 take the next three
                // points.
                double xs[4] = {px}, ys[4] = {py};
                for (int32_t k = 1; k < 4; ++k) {
                    if (!at(*sub, i + k - 1, xs[k], ys[k])) return false;
                }
                box(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                    *std::max_element(ys, ys + 4));
                px = xs[3];
                py = ys[3];
                i += 3;
                continue;
            }
            double x = 0, y = 0;
            if (!at(*sub, i, x, y)) return false;
            line(px, py, x, y);
            px = x;
            py = y;
            ++i;
        }
        // A lone point still paints a dot with round caps or a stroke's
        // dash of no length.
        if (n == 1 || fill || sub->IsClosed()) line(px, py, sx, sy);
    }
    return true;
}


// Runs `measure` with the context's matrix the identity (as it mostly is
// between paints: setting a matrix again costs its inverse).
template <typename Measure>
void InPixels(cairo_t* cr, Measure&& measure) {
    cairo_matrix_t matrix;
    // cairo_clip_extents and cairo_path_extents answer in user space, so an identity matrix makes
    // them device pixels. The matrix is put back only when it was changed.
    cairo_get_matrix(cr, &matrix);
    const bool identity =
        matrix.xx == 1 && matrix.yx == 0 && matrix.xy == 0 && matrix.yy == 1 && matrix.x0 == 0 && matrix.y0 == 0;
    if (!identity) cairo_identity_matrix(cr);
    measure();
    if (!identity) cairo_set_matrix(cr, &matrix);
}

}  // namespace

TqzPixelBox ClipBox(cairo_t* cr) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    InPixels(cr, [&] { cairo_clip_extents(cr, &x0, &y0, &x1, &y1); });
    // Rounded outward, so a partly covered pixel counts.
    return {std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1)};
}

TqzPixelBox WithinClip(cairo_t* cr, const TqzPixelBox& box) { return Meet(ClipBox(cr), box); }

TqzPixelBox PathBoxWithinClip(cairo_t* cr) {
    // Without a current point there is no path to measure.
    if (!cairo_has_current_point(cr)) return {};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    InPixels(cr, [&] { cairo_path_extents(cr, &x0, &y0, &x1, &y1); });
    // Smoothed edges touch the pixels around.
    return WithinClip(cr, {std::floor(x0) - 1, std::floor(y0) - 1, std::ceil(x1) + 1, std::ceil(y1) + 1});
}

TqzPixelBox PathBox(const TqzPDPath& path, const cairo_matrix_t& toDevice, double reach) {
    // Catches a negative reach and NaN alike.
    if (!(reach >= 0)) reach = 0;
    // The box starts inverted so the first piece sets every side. If it is still inverted after
    // the walk, there were no points.
    TqzPixelBox extent{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    auto grow = [&](double x0, double y0, double x1, double y1) {
        extent.X0 = std::min(extent.X0, std::min(x0, x1));
        extent.Y0 = std::min(extent.Y0, std::min(y0, y1));
        extent.X1 = std::max(extent.X1, std::max(x0, x1));
        extent.Y1 = std::max(extent.Y1, std::max(y0, y1));
    };
    // A reach of 0 means a fill, so subpaths are closed. A point that is not finite could be
    // anywhere, so the whole plane is returned.
    if (!Walk(path, toDevice, reach == 0, grow, grow)) return {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    if (extent.X0 > extent.X1) return {};
    // Points spanning 10.2..20.7 with reach 1.5 grow by 2.5, giving 7..24.
    const double around = reach + 1;
    return {std::floor(extent.X0 - around), std::floor(extent.Y0 - around), std::ceil(extent.X1 + around),
            std::ceil(extent.Y1 + around)};
}

double PathPixels(const TqzPDPath& path, const cairo_matrix_t& toDevice, double reach, const TqzPixelBox& pathBox,
                  const TqzPixelBox& clip) {
    const TqzPixelBox box = Meet(clip, pathBox);
    if (box.Empty()) return 0;
    // A box this small is charged whole rather than walked. An infinite pathBox comes from a
    // non-finite point that the bands could not place.
    if (box.Pixels() <= kBoxChargedPixels || !std::isfinite(pathBox.Pixels())) return box.Pixels();
    if (!(reach >= 0)) reach = 0;
    const bool fill = reach == 0;
    Bands bands(box, reach);
    Walk(
        path, toDevice, fill, [&](double x0, double y0, double x1, double y1) { bands.Line(x0, y0, x1, y1); },
        [&](double x0, double y0, double x1, double y1) { bands.Box(x0, y0, x1, y1); });
    // Widening by the reach and a pixel each side can exceed the box, so the box caps the count.
    return std::min(bands.Pixels(), box.Pixels());
}

double ScanWork(const TqzPixelBox& box, const TqzPixelBox& clip) {
    const TqzPixelBox within = Meet(box, clip);
    const double rows = within.Empty() ? 0 : within.Y1 - within.Y0;
    // A box with 1,024 rows in the clip costs 20 + 1,536 = 1,556.
    return static_cast<double>(kScannedPathWork) + rows * static_cast<double>(kScannedRowWork) / 1024;
}

int64_t PixelWork(cairo_t* cr, double opacity, bool masked, bool knockout) {
    // A soft mask outranks the blended cases.
    if (masked) return kMaskedPixelWork;
    if (knockout || opacity < 1 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return kBlendedPixelWork;
    return kSolidPixelWork;
}

double ShadingColoursWork(TqzPDShadingPattern& shading, double colours) {
    int64_t operations = 0;
    for (const auto& function : shading.GetFunctions()) {
        // Null functions are skipped. The floor of one operation keeps a shading without functions
        // from being free.
        if (function) operations += function->Operations();
    }
    // For 1,024 colours and 3 operations this gives 3 x 680 = 2,040.
    return colours * static_cast<double>(std::max<int64_t>(operations, 1) * kShadingOperationWork) / 1024;
}

double ShadingColourWork(TqzPDShadingPattern& shading, const TqzPixelBox& box) {
    if (box.Empty()) return 0;
    double colours = box.Pixels();
    switch (shading.GetShadingPatternType()) {
        case TqzShadingPatternType::ptSHADING_TYPE_1_FUNCTION_BASED: {
            const double width = box.X1 - box.X0, height = box.Y1 - box.Y0;
            // A side longer than kMaxFunctionShadingSide scales both sides down evenly, and each
            // scaled side is rounded up to count the sampled grid.
            const double scale = std::min({1.0, kMaxFunctionShadingSide / width, kMaxFunctionShadingSide / height});
            colours = std::ceil(width * scale) * std::ceil(height * scale);
            break;
        }
        case TqzShadingPatternType::ptSHADING_TYPE_2_AXIAL:
        case TqzShadingPatternType::ptSHADING_TYPE_3_RADIAL:
            // A gradient samples no more colours than its stops and radial table hold, however
            // many pixels it covers.
            colours = std::min(colours, static_cast<double>(kShadingGradientStops + kRadialTableSize));
            break;
        default:
            // Other types, such as meshes, cost nothing here.
            return 0;
    }
    return ShadingColoursWork(shading, colours);
}

bool PaintsCharged() { return CurrentRunBudget() != nullptr; }

bool PaintingRefused() {
    const TqzDrawingBudget* budget = CurrentRunBudget();
    // Without a budget nothing is refused.
    return budget != nullptr && budget->Spent();
}

bool ChargeWork(double work) {
    if (CurrentRunBudget() == nullptr) return true;
    // Far past any budget (or not a number): refused whole, never
    // overflowing.
    if (!(work < 1e15)) return ChargePainting(int64_t{1} << 62);
    // Negative work charges 0, and a fraction rounds up, so 0.2 charges 1.
    return ChargePainting(static_cast<int64_t>(std::ceil(std::max(work, 0.0))));
}

bool ChargePixels(double pixels, int64_t perKilopixel) {
    // For 4,096 pixels at 20 per 1,024, this charges 80.
    return ChargeWork(pixels * static_cast<double>(perKilopixel) / 1024);
}

}  // namespace qz::content
