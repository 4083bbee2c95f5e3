#include "content/render/StrokePieces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "content/render/CairoLimits.h"
#include "content/state/PDPath.h"
#include "content/state/PDState.h"

namespace qz::content {

namespace {

// Dash patterns whose period is shorter than this many pixels look solid
// and would cut a long path into millions of pieces: they stroke solid.
constexpr double kMinDashPeriodPixels = 0.5;

// Counts what a stroke makes of a path whose points come in device pixels,
// measured in the stroke's own space (where its dashes and pen are).
class PieceCounter {
public:
    explicit PieceCounter(const TqzCairoStroke& stroke) : FToStroke(stroke.ToDevice) {
        FUsable = stroke.Sharp || cairo_matrix_invert(&FToStroke) == CAIRO_STATUS_SUCCESS;
        if (stroke.Sharp) cairo_matrix_init_identity(&FToStroke);
        const bool roundJoins = stroke.Join == CAIRO_LINE_JOIN_ROUND;
        const bool roundCaps = stroke.Cap == CAIRO_LINE_CAP_ROUND;
        const double pen = roundJoins || roundCaps ? static_cast<double>(PenVertices(stroke)) : 0;
        FJoinVertices = roundJoins ? pen : 0;
        FCapVertices = roundCaps ? pen / 2 : 0;
        // The pen is made once, a sine and a cosine a vertex.
        FPieces.PenVertices = pen;
        // An odd count of dashes repeats with on and off swapped.
        const size_t count = stroke.Dashes.size();
        const size_t entries = count % 2 == 1 ? 2 * count : count;
        FEnds.reserve(entries);
        double sum = 0;
        for (size_t i = 0; i < entries; ++i) {
            sum += std::max(stroke.Dashes[i % count], 0.0);
            FEnds.push_back(sum);
        }
        FPeriod = sum;
        FOffset = FPeriod > 0 ? std::fmod(std::fabs(stroke.DashOffset), FPeriod) : 0;
    }

    void Move(double x, double y) {
        ToStroke(x, y);
        Begin(x, y);
    }
    void Line(double x, double y) {
        ToStroke(x, y);
        Leg(x, y);
    }
    // A curve lies within its control points, and turns no more than they do.
    void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
        Line(x1, y1);
        Line(x2, y2);
        Line(x3, y3);
    }
    void Close() {
        if (!FOpen) return;
        Leg(FStartX, FStartY);
        if (FHasFirst && FHasDirection) Join(FFirstDX, FFirstDY);
        FClosed = true;
        End();
    }

    TqzStrokePieces Done() {
        End();
        if (!FUsable) return {HUGE_VAL, HUGE_VAL};
        return FPieces;
    }

private:
    void ToStroke(double& x, double& y) const { cairo_matrix_transform_point(&FToStroke, &x, &y); }

    // Starts a subpath at (x, y) in the stroke's space.
    void Begin(double x, double y) {
        End();
        FStartX = FX = x;
        FStartY = FY = y;
        FOpen = true;
    }

    // A straight leg to (x, y) in the stroke's space.
    void Leg(double x, double y) {
        if (!FOpen) Begin(FX, FY);
        FSegments = true;
        const double dx = x - FX, dy = y - FY;
        const double length = std::hypot(dx, dy);
        FX = x;
        FY = y;
        if (!(length > 0)) return;
        FLength += length;
        if (FHasDirection) {
            Join(dx, dy);
        } else {
            FHasFirst = true;
            FFirstDX = dx;
            FFirstDY = dy;
        }
        FHasDirection = true;
        FDX = dx;
        FDY = dy;
    }

    // A round join fans out the pen's vertices between the two directions.
    void Join(double dx, double dy) {
        if (FJoinVertices == 0) return;
        const double turn = std::fabs(std::atan2(FDX * dy - FDY * dx, FDX * dx + FDY * dy));
        FPieces.PenVertices += std::ceil(turn / (2 * std::numbers::pi) * FJoinVertices) + 1;
    }

    // Ends the subpath: its caps, and the dashes its length steps over (the
    // dash pattern starts again at each subpath).
    void End() {
        if (FOpen && FSegments) {
            double caps = FClosed ? 0 : 2;
            if (FPeriod > 0) {
                const double dashes = Boundaries(FOffset + FLength) - Boundaries(FOffset) + 1;
                FPieces.Dashes += dashes;
                // Each dash drawn is capped at both ends.
                caps = dashes + 1;
            }
            FPieces.PenVertices += caps * FCapVertices;
        }
        FOpen = FClosed = FSegments = FHasDirection = FHasFirst = false;
        FLength = 0;
    }

    // Ends of dashes from the pattern's start up to `at`.
    double Boundaries(double at) const {
        const double periods = std::floor(at / FPeriod);
        const double rest = at - periods * FPeriod;
        const auto within = std::upper_bound(FEnds.begin(), FEnds.end(), rest) - FEnds.begin();
        return periods * static_cast<double>(FEnds.size()) + static_cast<double>(within);
    }

    cairo_matrix_t FToStroke;
    bool FUsable = true;
    double FJoinVertices = 0, FCapVertices = 0;
    std::vector<double> FEnds;
    double FPeriod = 0, FOffset = 0;
    TqzStrokePieces FPieces;
    // The subpath being counted.
    bool FOpen = false, FClosed = false, FSegments = false;
    double FStartX = 0, FStartY = 0, FX = 0, FY = 0, FLength = 0;
    bool FHasDirection = false, FHasFirst = false;
    double FDX = 0, FDY = 0, FFirstDX = 0, FFirstDY = 0;
};

bool Counted(const TqzCairoStroke& stroke) {
    return !stroke.Dashes.empty() || stroke.Join == CAIRO_LINE_JOIN_ROUND || stroke.Cap == CAIRO_LINE_CAP_ROUND;
}

}  // namespace

TqzCairoStroke CairoStroke(const TqzPDState& state, const cairo_matrix_t& m, bool alongGrid) {
    TqzCairoStroke stroke;
    stroke.ToDevice = m;
    const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    double most = 0, least = 0;
    StretchRange(m, most, least);
    double width = state.GetLineWidth();
    if (!(width == width) || width < 0) width = 0;
    double dashUnit = 1;
    if (width * scale < 1 && (width == 0 || alongGrid)) {
        // A pixel wide is a width on the device: under a matrix that
        // stretches one way more than the other no width in user space is
        // one pixel every way (a nearly flat one would make it hundreds).
        cairo_matrix_init_identity(&stroke.ToDevice);
        stroke.Sharp = true;
        width = most = 1;
        dashUnit = scale;
    }
    stroke.Width = std::min(width, kMaxPixelCoordinate / most);
    switch (state.GetLineCap()) {
        case 1: stroke.Cap = CAIRO_LINE_CAP_ROUND; break;
        case 2: stroke.Cap = CAIRO_LINE_CAP_SQUARE; break;
        default: stroke.Cap = CAIRO_LINE_CAP_BUTT; break;
    }
    switch (state.GetLineJoin()) {
        case 1: stroke.Join = CAIRO_LINE_JOIN_ROUND; break;
        case 2: stroke.Join = CAIRO_LINE_JOIN_BEVEL; break;
        default: stroke.Join = CAIRO_LINE_JOIN_MITER; break;
    }
    const double miter = state.GetMiterLimit();
    stroke.MiterLimit = miter >= 1 && miter < 1e6 ? miter : (miter >= 1e6 ? 1e6 : 1);

    TqzDashArray dash;
    int32_t count = 0;
    double phase = 0;
    state.GetLineDash(dash, count, phase);
    const size_t n = std::min(dash.size(), static_cast<size_t>(std::max(count, 0)));
    double period = 0;
    bool valid = n > 0 && std::isfinite(phase);
    for (size_t i = 0; i < n; ++i) {
        valid = valid && std::isfinite(dash[i]) && dash[i] >= 0;
        stroke.Dashes.push_back(dash[i] * dashUnit);
        period += dash[i];
    }
    if (n % 2 == 1) period *= 2;
    if (valid && period * scale >= kMinDashPeriodPixels) {
        stroke.DashOffset = phase * dashUnit;
    } else {
        stroke.Dashes.clear();
    }
    return stroke;
}

void SetCairoStroke(cairo_t* cr, const TqzCairoStroke& stroke) {
    if (stroke.Sharp) {
        cairo_identity_matrix(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    cairo_set_line_width(cr, stroke.Width);
    cairo_set_line_cap(cr, stroke.Cap);
    cairo_set_line_join(cr, stroke.Join);
    cairo_set_miter_limit(cr, stroke.MiterLimit);
    if (stroke.Dashes.empty()) {
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        cairo_set_dash(cr, stroke.Dashes.data(), static_cast<int>(stroke.Dashes.size()), stroke.DashOffset);
    }
}

int64_t PenVertices(const TqzCairoStroke& stroke) {
    double most = 0, least = 0;
    StretchRange(stroke.ToDevice, most, least);
    const double axis = stroke.Width / 2 * most;
    if (!(axis > kStrokeTolerance / 4)) return 1;
    if (axis <= kStrokeTolerance) return 4;
    const double vertices = std::ceil(2 * std::numbers::pi / std::acos(1 - kStrokeTolerance / axis));
    // Even, as Cairo makes it; a pen past the widest a stroke is given is
    // counted as that one.
    const auto n = static_cast<int64_t>(std::min(vertices, 1e9));
    return std::max<int64_t>(4, n + n % 2);
}

TqzStrokePieces StrokePieces(const TqzPDPath& path, const cairo_matrix_t& toDevice, const TqzCairoStroke& stroke) {
    if (!Counted(stroke)) return {};
    PieceCounter counter(stroke);
    auto at = [&](const TqzPDSubPath& sub, int32_t i, double& x, double& y) {
        x = sub.X(i);
        y = sub.Y(i);
        cairo_matrix_transform_point(&toDevice, &x, &y);
        // As the device lays the path for Cairo.
        x = ClampPixel(x);
        y = ClampPixel(y);
    };
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr || sub->GetPointCount() < 1) continue;
        double x = 0, y = 0;
        at(*sub, 0, x, y);
        counter.Move(x, y);
        const int32_t n = sub->GetPointCount();
        for (int32_t i = 1; i < n;) {
            if (sub->Curve(i) && i + 2 < n) {
                double x2 = 0, y2 = 0, x3 = 0, y3 = 0;
                at(*sub, i, x, y);
                at(*sub, i + 1, x2, y2);
                at(*sub, i + 2, x3, y3);
                counter.Curve(x, y, x2, y2, x3, y3);
                i += 3;
                continue;
            }
            at(*sub, i, x, y);
            counter.Line(x, y);
            ++i;
        }
        if (sub->IsClosed()) counter.Close();
    }
    return counter.Done();
}

TqzStrokePieces StrokePieces(cairo_t* cr, const TqzCairoStroke& stroke) {
    if (!Counted(stroke)) return {};
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_set_matrix(cr, &matrix);
    PieceCounter counter(stroke);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        for (int32_t i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t* item = &path->data[i];
            switch (item->header.type) {
                case CAIRO_PATH_MOVE_TO: counter.Move(item[1].point.x, item[1].point.y); break;
                case CAIRO_PATH_LINE_TO: counter.Line(item[1].point.x, item[1].point.y); break;
                case CAIRO_PATH_CURVE_TO:
                    counter.Curve(item[1].point.x, item[1].point.y, item[2].point.x, item[2].point.y,
                                  item[3].point.x, item[3].point.y);
                    break;
                case CAIRO_PATH_CLOSE_PATH: counter.Close(); break;
            }
        }
    }
    cairo_path_destroy(path);
    return counter.Done();
}

double StrokePieceWork(const TqzStrokePieces& pieces) {
    return pieces.Dashes * static_cast<double>(kDashPieceWork) +
           pieces.PenVertices * static_cast<double>(kPenVertexWork) / 1024;
}

}  // namespace qz::content
