// What a stroke is cut into: the dashes counted are the dashes Cairo draws
// (judged on Cairo's own stroke of each line with the style made for it),
// a round join adds the pen's vertices as far as the line turns, and a pen
// grows with its width on the device, not in user space.

#include "content/render/StrokePieces.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "content/state/PDPath.h"
#include "content/state/PDState.h"

namespace qz::content {
namespace {

constexpr int kWidth = 1200;

// The runs of inked pixels along row `y` of an A8 surface.
int32_t Runs(cairo_surface_t* surface, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    int32_t runs = 0;
    bool inside = false;
    for (int x = 0; x < kWidth; ++x) {
        const bool inked = row[x] != 0;
        if (inked && !inside) ++runs;
        inside = inked;
    }
    return runs;
}

TEST(StrokePieces, DashesCountedAreTheDashesCairoDraws) {
    struct Case {
        const char* name;
        std::vector<float> dashes;
        double phase;
        // Horizontal lines on row 2, from x to x + length each, in user
        // space; the matrix scales by `scale`.
        std::vector<std::array<double, 2>> lines;
        double scale;
    };
    const Case cases[] = {
        {"even pattern", {6, 4}, 0, {{0, 1000}}, 1},
        {"odd pattern, on and off swap", {5, 3, 7}, 0, {{0, 1000}}, 1},
        {"phase", {6, 4}, 13, {{0, 1000}}, 1},
        {"each subpath starts the pattern again", {30, 30}, 0, {{0, 40}, {100, 40}, {200, 40}, {300, 40}}, 1},
        {"many short dashes, then a long gap", {2, 2, 2, 2, 2, 2, 2, 20}, 0, {{0, 1000}}, 1},
        {"scaled to the device", {3, 2}, 0, {{0, 500}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TqzPDState state(72, 72, 0, nullptr);
        state.SetLineWidth(1);
        state.SetLineDash(c.dashes, static_cast<int32_t>(c.dashes.size()), c.phase);
        TqzPDPath path;
        for (const auto& [x, length] : c.lines) {
            path.MoveTo(x, 2.5 / c.scale);
            path.LineTo(x + length, 2.5 / c.scale);
        }
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, c.scale, c.scale);
        const TqzCairoStroke stroke = CairoStroke(state, m, false);
        ASSERT_FALSE(stroke.Dashes.empty());
        const TqzStrokePieces pieces = StrokePieces(path, m, stroke);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, 5);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_matrix(cr, &m);
        SetCairoStroke(cr, stroke);
        for (const auto& [x, length] : c.lines) {
            cairo_move_to(cr, x, 2.5 / c.scale);
            cairo_line_to(cr, x + length, 2.5 / c.scale);
        }
        cairo_stroke(cr);
        const int32_t drawn = Runs(surface, 2);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Every dash drawn, and each gap after it, is counted; no more than
        // a dash and a gap more a subpath.
        const auto subpaths = static_cast<double>(c.lines.size());
        EXPECT_GE(pieces.Dashes, 2.0 * drawn - subpaths);
        EXPECT_LE(pieces.Dashes, 2.0 * drawn + 2 * subpaths);
    }
}

// A polyline of `points` points, each `step` on from the last, turning by
// `turn` degrees at each; closed when `closed`.
TqzPDPath Polyline(int32_t points, double step, double turn, bool closed) {
    TqzPDPath path;
    double x = 0, y = 0, angle = 0;
    path.MoveTo(x, y);
    for (int32_t i = 1; i < points; ++i) {
        x += step * std::cos(angle);
        y += step * std::sin(angle);
        path.LineTo(x, y);
        angle += turn * std::numbers::pi / 180;
    }
    if (closed) path.Close();
    return path;
}

TEST(StrokePieces, RoundJoinsAddThePenAsFarAsTheLineTurns) {
    struct Case {
        const char* name;
        TqzPDPath path;
        // The pens' worth of vertices the joins add, and up to a vertex or
        // two a join beside them.
        double pens;
        double slack;
    };
    const Case cases[] = {
        {"straight: no join turns", Polyline(100, 10, 0, false), 0, 2 * 98},
        {"reversing at each of 98 joins: half a pen each", Polyline(100, 10, 180, false), 98 * 0.5, 2 * 98},
        {"a closed square: four quarter turns", Polyline(4, 100, 90, true), 1, 2 * 4},
        {"a fine curve of 999 small turns: one turn in all", Polyline(1001, 1, 0.36, false), 1, 2 * 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TqzPDState state(72, 72, 0, nullptr);
        state.SetLineWidth(1000);
        state.SetLineJoin(1);
        cairo_matrix_t m;
        cairo_matrix_init_identity(&m);
        const TqzCairoStroke stroke = CairoStroke(state, m, false);
        const auto pen = static_cast<double>(PenVertices(stroke));
        // The pen itself is made once.
        const double joins = StrokePieces(c.path, m, stroke).PenVertices - pen;
        EXPECT_GE(joins, c.pens * pen * 0.99);
        EXPECT_LE(joins, c.pens * pen + c.slack) << pen;
    }
}

TEST(StrokePieces, APenGrowsWithItsWidthOnTheDevice) {
    struct Case {
        const char* name;
        double width;
        double scale;
    };
    // The same device width, however user space is scaled, makes the same
    // pen; a pen a million points wide at 300 dpi has tens of thousands of
    // vertices, a line a point wide a handful.
    const Case cases[] = {{"1 pt at 72 dpi", 1, 1}, {"1 pt at 300 dpi", 1, 300.0 / 72},
                          {"1e6 pt at 300 dpi", 1e6, 300.0 / 72}, {"250 units at 1/250", 250, 1.0 / 250}};
    std::vector<int64_t> pens;
    for (const Case& c : cases) {
        TqzPDState state(72, 72, 0, nullptr);
        state.SetLineWidth(c.width);
        state.SetLineCap(1);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, c.scale, -c.scale);
        pens.push_back(PenVertices(CairoStroke(state, m, false)));
    }
    EXPECT_LE(pens[0], 10);
    EXPECT_LT(pens[0], pens[1]);
    EXPECT_GE(pens[2], 10'000);
    EXPECT_EQ(pens[3], pens[0]);
}

}  // namespace
}  // namespace qz::content
