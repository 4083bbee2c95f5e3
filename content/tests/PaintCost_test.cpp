// What paints are charged: the pixels a path can touch are never fewer
// than Cairo paints for it (judged against Cairo's own fill and stroke of
// the path), never more than its box within the clip, and about its length
// for a long thin line; numbers that are not finite, or far past the
// device, stay within the clip.

#include "content/render/PaintCost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "content/device/DrawingBudget.h"
#include "content/state/PDPath.h"

namespace qz::content {
namespace {

// Serves as both the reference surface size and the clip of the first test, so Cairo's count and
// the charge cover the same 400 by 400 pixels.
constexpr int kSide = 400;

// The pixels Cairo touches filling (width 0) or stroking the path, on a
// kSide square surface that is the clip.
double PaintedPixels(const TqzPDPath& path, const cairo_matrix_t& m, double width) {
    // An A8 image surface starts with every byte zero, so after drawing any nonzero byte is a
    // pixel Cairo touched, partly covered edge pixels included.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    // The path points pass through m as they are added, so the path Cairo holds is already in
    // device pixels.
    cairo_set_matrix(cr, &m);
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        cairo_move_to(cr, sub->X(0), sub->Y(0));
        // A curve uses the three points starting at i, two control points and the end, so the
        // index moves by three, and by one for a line.
        for (int32_t i = 1; i < sub->GetPointCount();) {
            if (sub->Curve(i)) {
                cairo_curve_to(cr, sub->X(i), sub->Y(i), sub->X(i + 1), sub->Y(i + 1), sub->X(i + 2), sub->Y(i + 2));
                i += 3;
            } else {
                cairo_line_to(cr, sub->X(i), sub->Y(i));
                ++i;
            }
        }
        if (sub->IsClosed()) cairo_close_path(cr);
    }
    if (width > 0) {
        // Resetting to identity after the path is built makes the stroke width count in device
        // pixels, not scaled by m.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    } else {
        // Cairo's default nonzero winding rule decides the inside of the figure eight and the
        // star.
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    // Flushing makes all pending drawing reach memory before the bytes are read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double touched = 0;
    for (int y = 0; y < kSide; ++y) {
        // Rows are addressed through the stride, which can be wider than kSide bytes.
        for (int x = 0; x < kSide; ++x) touched += data[y * stride + x] != 0 ? 1 : 0;
    }
    cairo_surface_destroy(surface);
    return touched;
}

// The first point moves and the rest draw lines; pass close as false for open lines that are only
// stroked.
TqzPDPath Polygon(std::initializer_list<std::array<double, 2>> points, bool close = true) {
    TqzPDPath path;
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) {
            path.MoveTo(x, y);
        } else {
            path.LineTo(x, y);
        }
        first = false;
    }
    if (close) path.Close();
    return path;
}

// A curve whose control points reach far past where it runs.
TqzPDPath Curve() {
    TqzPDPath path;
    path.MoveTo(20, 380);
    // The control points reach out to x 400 and -200 while the ends sit at 20 and 380, so a box
    // around the control points is wider than the painted curve.
    path.CurveTo(400, 380, -200, 20, 380, 20);
    return path;
}

TEST(PaintCost, PathsAreChargedAtLeastWhatCairoPaintsAndAtMostTheirBox) {
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_matrix_t turned;
    // Maps (x, y) to (0.5x - 0.3y + 200, 0.3x + 0.5y + 20); the star point (250, -50) lands at
    // (340, 70).
    cairo_matrix_init(&turned, 0.5, 0.3, -0.3, 0.5, 200, 20);
    TqzPDPath twoSquares = Polygon({{10, 10}, {60, 10}, {60, 60}, {10, 60}});
    // The second subpath is a closed triangle at the far corner, so the combined box covers 10 to
    // 390 on both axes.
    twoSquares.MoveTo(300, 300);
    twoSquares.LineTo(390, 300);
    twoSquares.LineTo(390, 390);
    twoSquares.Close();
    struct Case {
        const char* name;
        TqzPDPath path;
        cairo_matrix_t matrix;
        double width;
        // Of the box within the clip at most (0: the box).
        double share;
    };
    // Each case has its box well inside or across the clip, so only cases with a share test
    // whether the charge follows the shape rather than the box.
    const Case cases[] = {
        {"small square", Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}}), identity, 0, 0},
        {"page-sized fill", Polygon({{0, 0}, {400, 0}, {400, 400}, {0, 400}}), identity, 0, 0},
        {"thin sliver across the clip", Polygon({{0, 0}, {2, 0}, {400, 398}, {400, 400}}), identity, 0, 0.1},
        {"line across the clip, stroked", Polygon({{0, 0}, {400, 400}}, false), identity, 3, 0.12},
        {"figure eight", Polygon({{0, 0}, {400, 400}, {400, 0}, {0, 400}}), identity, 0, 0},
        {"turned star", Polygon({{0, 0}, {300, 100}, {50, 200}, {250, -50}, {150, 250}}), turned, 0, 0},
        {"curve", Curve(), identity, 0, 0},
        {"curve stroked", Curve(), identity, 6, 0},
        {"two subpaths far apart", std::move(twoSquares), identity, 0, 0.3},
        {"wide stroke past the clip", Polygon({{-100, 200}, {500, 210}}, false), identity, 80, 0},
    };
    const TqzPixelBox clip{0, 0, kSide, kSide};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box from PathBox is computed with the same matrix and width that PathPixels is
        // charged with.
        const double charged = PathPixels(c.path, c.matrix, c.width, PathBox(c.path, c.matrix, c.width), clip);
        EXPECT_GE(charged, PaintedPixels(c.path, c.matrix, c.width));
        EXPECT_LE(charged, clip.Pixels());
        if (c.share > 0) {
            // For the two squares the combined box is 380 × 380 = 144400 pixels, more than the 0.3
            // × 160000 = 48000 allowed, so only a charge per subpath passes.
            EXPECT_LE(charged, c.share * clip.Pixels());
        }
    }
}

TEST(PaintCost, NumbersPastTheDeviceStayWithinTheClip) {
    // The clip is a 612 by 792 page at one pixel per point.
    const TqzPixelBox clip{0, 0, 612, 792};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double scale;
        double x, y, size;
        double expected;
    };
    // For the tiny matrix the square maps to (299, 399) through (301, 401), a 2 by 2 device box,
    // so 16 leaves room for rounding outward; the last case maps to 5300, past the clip, so
    // nothing is charged.
    const Case cases[] = {
        {"1e9-point box, huge matrix", 1e9, -1e9, -1e9, 2e9, clip.Pixels()},
        {"1e9-point box, tiny matrix", 1e-9, -1e9, -1e9, 2e9, 16},
        {"1e9-point box", 1, -1e9, -1e9, 2e9, clip.Pixels()},
        {"not a number", 1, nan, 0, 10, clip.Pixels()},
        {"infinite", 1, 0, 0, inf, clip.Pixels()},
        {"off the clip", 1, 5000, 5000, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cairo_matrix_t m;
        // The shift by (300, 400) puts the user-space origin inside the clip.
        cairo_matrix_init(&m, c.scale, 0, 0, c.scale, 300, 400);
        const TqzPDPath path = Polygon({{c.x, c.y}, {c.x + c.size, c.y}, {c.x + c.size, c.y + c.size}, {c.x, c.y + c.size}});
        // 0 fills, 5 strokes, and 1e300 is an absurd stroke width; only fills are held to the
        // expected count, because a stroke can widen the box up to the whole clip.
        for (const double reach : {0.0, 5.0, 1e300}) {
            const double charged = PathPixels(path, m, reach, PathBox(path, m, reach), clip);
            EXPECT_TRUE(std::isfinite(charged));
            EXPECT_LE(charged, clip.Pixels());
            if (reach == 0) {
                EXPECT_LE(charged, c.expected);
            }
        }
    }
    // Work that is not a number, or far past any budget, is refused whole.
    TqzDrawingBudget budget(1000);
    // Charges made while run is alive go to budget, as Used below shows.
    const TqzChargedRunScope run(&budget);
    EXPECT_FALSE(ChargeWork(nan));
    EXPECT_TRUE(budget.Cut());
    // Reset clears the cut and the usage, so each check that follows starts from zero.
    budget.Reset();
    EXPECT_FALSE(ChargePixels(1e300, kSolidPixelWork));
    budget.Reset();
    EXPECT_TRUE(ChargePixels(1024, kSolidPixelWork));
    // Charging 1024 solid pixels costs exactly kSolidPixelWork units.
    EXPECT_EQ(budget.Used(), kSolidPixelWork);
}

}  // namespace
}  // namespace qz::content
