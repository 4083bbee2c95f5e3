// Upright rectangles filled on a mask without Cairo give Cairo's pixels:
// random rectangles laid over each other, reaching past every side, are
// filled both ways and compared byte for byte. Turned polygons cover each
// pixel by the cells of it they hold, within a few levels of Cairo's.

#include "content/render/BoxFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "content/state/PDPath.h"

namespace qz::content {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface Mask(int width, int height) {
    return {cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), &cairo_surface_destroy};
}

bool SamePixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int rows = cairo_image_surface_get_height(a), width = cairo_image_surface_get_width(a);
    for (int y = 0; y < rows; ++y) {
        const unsigned char* ra = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const unsigned char* rb = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        if (std::memcmp(ra, rb, static_cast<size_t>(width)) != 0) return false;
    }
    return true;
}

TEST(BoxFill, LaysRectanglesAsCairoFillsThem) {
    constexpr int kWidth = 13, kHeight = 11;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-3, 15), size(-6, 6);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int trial = 0; trial < 3000; ++trial) {
        Surface ours = Mask(kWidth, kHeight), cairos = Mask(kWidth, kHeight);
        cairo_t* cr = cairo_create(cairos.get());
        for (int k = 0; k < 4; ++k) {
            // Sides on whole pixels, on halves and anywhere; some boxes of
            // no width or a sliver of one.
            auto at = [&](double v) {
                switch (pick(random)) {
                    case 0: return std::floor(v);
                    case 1: return std::floor(v * 2) / 2;
                    default: return v;
                }
            };
            const double x = at(place(random)), y = at(place(random));
            const double w = pick(random) == 0 ? at(size(random)) / 40 : at(size(random));
            const double h = at(size(random));
            // The corners in either turn, and some coming back to the first,
            // appended to Cairo as the device appends them.
            std::vector<std::pair<double, double>> corners{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            if (pick(random) == 0) std::swap(corners[1], corners[3]);
            if (pick(random) == 0) corners.push_back(corners[0]);
            TqzPDPath path;
            path.MoveTo(corners[0].first, corners[0].second);
            cairo_move_to(cr, corners[0].first, corners[0].second);
            for (size_t i = 1; i < corners.size(); ++i) {
                path.LineTo(corners[i].first, corners[i].second);
                cairo_line_to(cr, corners[i].first, corners[i].second);
            }
            path.Close();
            cairo_close_path(cr);
            TqzFixedBox box;
            ASSERT_TRUE(UprightBox(path, {1, 0, 0, 1, 0, 0}, box));
            FillBoxOnMask(ours.get(), box);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_mark_dirty(ours.get());
        ASSERT_TRUE(SamePixels(ours.get(), cairos.get())) << "trial " << trial;
    }
}

TEST(BoxFill, OnlyUprightRectanglesAreBoxes) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        cairo_matrix_t m;
        bool box;
    };
    const std::vector<std::pair<double, double>> square{{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    const Case cases[] = {
        {"upright", square, {1, 0, 0, 1, 0, 0}, true},
        {"mirrored and scaled", square, {2.5, 0, 0, -1.5, 3, 40}, true},
        {"a quarter turn", square, {0, 1, -1, 0, 20, 0}, true},
        {"turned a little", square, {1, 0.01, -0.01, 1, 0, 0}, false},
        {"turned below what Cairo holds", square, {1, 1e-5, -1e-5, 1, 0, 0}, false},
        {"a triangle", {{1, 1}, {5, 1}, {5, 4}}, {1, 0, 0, 1, 0, 0}, false},
        {"a bow", {{1, 1}, {5, 4}, {5, 1}, {1, 4}}, {1, 0, 0, 1, 0, 0}, false},
        {"five corners", {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 2}}, {1, 0, 0, 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqzPDPath path;
        path.MoveTo(c.points[0].first, c.points[0].second);
        for (size_t i = 1; i < c.points.size(); ++i) path.LineTo(c.points[i].first, c.points[i].second);
        path.Close();
        TqzFixedBox box;
        EXPECT_EQ(UprightBox(path, c.m, box), c.box);
    }
    // Two rectangles, or one with a curve, are not one box.
    TqzPDPath two;
    two.MoveTo(0, 0);
    two.LineTo(1, 0);
    two.LineTo(1, 1);
    two.LineTo(0, 1);
    two.MoveTo(3, 3);
    two.LineTo(4, 3);
    two.LineTo(4, 4);
    two.LineTo(3, 4);
    TqzFixedBox box;
    EXPECT_FALSE(UprightBox(two, {1, 0, 0, 1, 0, 0}, box));
    TqzPDPath curved;
    curved.MoveTo(0, 0);
    curved.LineTo(1, 0);
    curved.CurveTo(1, 0.5, 1, 0.5, 1, 1);
    curved.LineTo(0, 1);
    EXPECT_FALSE(UprightBox(curved, {1, 0, 0, 1, 0, 0}, box));
}

TqzPDPath Polygon(const std::vector<std::pair<double, double>>& points) {
    TqzPDPath path;
    path.MoveTo(points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) path.LineTo(points[i].first, points[i].second);
    path.Close();
    return path;
}

TEST(BoxFill, LaysTurnedPolygonsByTheCellsTheyCover) {
    constexpr int kSide = 24;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(2, 22), size(0.1, 9), angle(0, 6.3);
    std::uniform_int_distribution<int> corners(3, 8);
    for (int trial = 0; trial < 2000; ++trial) {
        // A turned rectangle, or a regular polygon of 3 to 8 corners, of a
        // fraction of a pixel to several, laid twice over part of itself.
        const double cx = place(random), cy = place(random), r = size(random), turn = angle(random);
        const int n = trial % 2 == 0 ? 4 : corners(random);
        std::vector<std::pair<double, double>> points;
        for (int k = 0; k < n; ++k) {
            const double a = turn + k * 2 * M_PI / n + (n == 4 ? (k % 2) * 0.7 : 0);
            double y = std::clamp(cy + r * std::sin(a), 0.0, 24.0);
            // Corners on the rows of cells' centres, where sides meet.
            if (trial % 5 == 0) y = std::min(std::round(y * kGlyphCells) / kGlyphCells + 0.5 / kGlyphCells, 24.0);
            points.emplace_back(std::clamp(cx + r * std::cos(a), 0.0, 24.0), y);
        }
        if (trial % 3 == 0) std::reverse(points.begin(), points.end());
        const TqzPDPath path = Polygon(points);
        TqzFixedPolygon polygon;
        ASSERT_TRUE(ConvexPolygon(path, {1, 0, 0, 1, 0, 0}, polygon)) << "trial " << trial;
        Surface ours = Mask(kSide, kSide), cairos = Mask(kSide, kSide), once = Mask(kSide, kSide);
        FillPolygonOnMask(once.get(), polygon);
        for (int k = 0; k < 2; ++k) FillPolygonOnMask(ours.get(), polygon);
        cairo_t* cr = cairo_create(cairos.get());
        for (int k = 0; k < 2; ++k) {
            cairo_move_to(cr, points[0].first, points[0].second);
            for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(cairos.get());
        // Once: the levels add up to the polygon's area, each pixel's level
        // the cells whose centres it holds, the whole 255; within a cell at
        // each end of each row of cells.
        double area = 0, top = HUGE_VAL, bottom = -HUGE_VAL;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& [x0, y0] = points[i];
            const auto& [x1, y1] = points[(i + 1) % points.size()];
            area += (x0 * y1 - x1 * y0) / 2;
            top = std::min(top, y0);
            bottom = std::max(bottom, y0);
        }
        double levels = 0;
        int worst = 0, touched = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const int at = y * cairo_image_surface_get_stride(ours.get()) + x;
                const int level = cairo_image_surface_get_data(once.get())[at];
                levels += level == 255 ? 256 : level;
                touched += level != 0;
                worst = std::max(worst, std::abs(cairo_image_surface_get_data(ours.get())[at] -
                                                 cairo_image_surface_get_data(cairos.get())[at]));
            }
        }
        const double cellRows = (bottom - top) * kGlyphCells + 1;
        EXPECT_NEAR(levels / 256, std::fabs(area), 0.01 + (touched + 2 * cellRows) / 256.0) << "trial " << trial;
        // Cairo measures on 15 rows a pixel: within a fifteenth, both laid.
        EXPECT_LE(worst, 2 * 256 / 15 + 2) << "trial " << trial;
    }
}

TEST(BoxFill, OnlyConvexPolygonsOfFewCornersAreLaid) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        bool laid;
    };
    const Case cases[] = {
        {"a triangle", {{1, 1}, {5, 1}, {3, 4}}, true},
        {"a turned square coming back to its start", {{3, 0}, {6, 3}, {3, 6}, {0, 3}, {3, 0}}, true},
        {"corners on one line", {{1, 1}, {3, 1}, {5, 1}, {5, 4}, {1, 4}}, true},
        {"a line", {{1, 1}, {5, 4}}, true},
        {"a notch", {{1, 1}, {5, 1}, {3, 2}, {5, 4}, {1, 4}}, false},
        {"a bow", {{1, 1}, {5, 4}, {5, 1}, {1, 4}}, false},
        {"a star going round twice", {{10, 0}, {16, 18}, {1, 7}, {19, 7}, {4, 18}}, false},
        {"wide", {{0, 0}, {70, 0}, {70, 2}}, true},
        {"tall", {{0, 0}, {2, 0}, {2, 40}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqzFixedPolygon polygon;
        EXPECT_EQ(ConvexPolygon(Polygon(c.points), {1, 0, 0, 1, 0, 0}, polygon), c.laid);
    }
    std::vector<std::pair<double, double>> many;
    for (int k = 0; k < kMaxPolygonCorners + 1; ++k) {
        many.emplace_back(10 + 9 * std::cos(k * 2 * M_PI / 17), 10 + 9 * std::sin(k * 2 * M_PI / 17));
    }
    TqzFixedPolygon polygon;
    EXPECT_FALSE(ConvexPolygon(Polygon(many), {1, 0, 0, 1, 0, 0}, polygon));
    // Past the mask's side it is left to Cairo, which clips it.
    ASSERT_TRUE(ConvexPolygon(Polygon({{1, 1}, {12, 1}, {6, 5}}), {1, 0, 0, 1, 0, 0}, polygon));
    EXPECT_TRUE(polygon.Within(12, 5));
    EXPECT_FALSE(polygon.Within(11, 5));
}

// Whether (x, y) lies within `reach` of the convex polygon `points` by
// each side's line, and of each corner sharper than square by the line
// halfway between its sides' normals.
bool WithinSpread(const std::vector<std::pair<double, double>>& points, double x, double y, double reach) {
    const size_t n = points.size();
    double twice = 0;
    for (size_t i = 0; i < n; ++i) {
        twice += points[i].first * points[(i + 1) % n].second - points[(i + 1) % n].first * points[i].second;
    }
    std::vector<std::pair<double, double>> normals;
    for (size_t i = 0; i < n; ++i) {
        const double dx = points[(i + 1) % n].first - points[i].first, dy = points[(i + 1) % n].second - points[i].second;
        const double length = std::hypot(dx, dy) * (twice > 0 ? 1 : -1);
        normals.emplace_back(dy / length, -dx / length);
        if ((x - points[i].first) * normals.back().first + (y - points[i].second) * normals.back().second >= reach) {
            return false;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const auto& [ax, ay] = normals[(i + n - 1) % n];
        const auto& [bx, by] = normals[i];
        if (ax * bx + ay * by >= 0) continue;
        const double ux = ax + bx, uy = ay + by, length = std::hypot(ux, uy);
        const double along = ((x - points[i].first) * ux + (y - points[i].second) * uy) / length;
        if (along >= reach * std::sqrt((1 + ax * bx + ay * by) / 2)) return false;
    }
    return true;
}

// A glyph's shapes have each side pushed out half a cell and ink the cells
// whose centres they then hold, by one rule whichever filler lays them: an
// upright rectangle put onto the cells and laid as a box, and laid as a
// spread polygon, give the same levels, slivers and rectangles taller and
// wider than a glyph of a few points alike; a turned polygon's pixels count
// the cells its spread holds. Shapes of no area stay unpainted.
TEST(BoxFill, GlyphShapesInkTheCellsTheirSpreadHoldsWhicheverFillerLaysThem) {
    constexpr int kSide = 48;
    constexpr double kCell = 1.0 / kGlyphCells;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(1, 8), size(0.02, 38), angle(0, 6.3);
    const auto level = [](cairo_surface_t* mask, int x, int y) {
        return static_cast<int>(cairo_image_surface_get_data(mask)[y * cairo_image_surface_get_stride(mask) + x]);
    };
    for (int trial = 0; trial < 500; ++trial) {
        const double x = place(random), y = place(random), w = size(random) / (trial % 3 == 0 ? 30 : 1),
                     h = size(random) / (trial % 5 == 0 ? 30 : 1);
        const std::vector<std::pair<double, double>> corners{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        TqzFixedBox box;
        TqzFixedPolygon polygon;
        ASSERT_TRUE(UprightBox(Polygon(corners), {1, 0, 0, 1, 0, 0}, box));
        ASSERT_TRUE(ConvexPolygon(Polygon(corners), {1, 0, 0, 1, 0, 0}, polygon));
        Surface asBox = Mask(kSide, kSide), asPolygon = Mask(kSide, kSide);
        FillBoxOnMask(asBox.get(), box.OntoCells());
        FillPolygonOnMask(asPolygon.get(), polygon.Spread(kGlyphHalfCell));
        EXPECT_TRUE(SamePixels(asBox.get(), asPolygon.get())) << "trial " << trial;
    }
    for (int trial = 0; trial < 80; ++trial) {
        // Turned triangles and quadrilaterals, corners on 1/256 of a pixel.
        const double cx = 12 + place(random), cy = 12 + place(random), r = size(random) / 10, turn = angle(random);
        const int n = 3 + trial % 2;
        std::vector<std::pair<double, double>> points;
        for (int k = 0; k < n; ++k) {
            const double a = turn + k * 2 * M_PI / n + (n == 4 ? (k % 2) * 0.5 : 0);
            points.emplace_back(std::round((cx + r * std::cos(a)) * 256) / 256,
                                std::round((cy + r * std::sin(a)) * 256) / 256);
        }
        TqzFixedPolygon polygon;
        ASSERT_TRUE(ConvexPolygon(Polygon(points), {1, 0, 0, 1, 0, 0}, polygon));
        const TqzFixedPolygon spread = polygon.Spread(kGlyphHalfCell);
        // Its corners lie on the spread's edge, held to 1/256 of a pixel.
        std::vector<std::pair<double, double>> corners;
        for (int32_t k = 0; k < spread.Count; ++k) {
            corners.emplace_back(static_cast<double>(spread.X[k]) / 256, static_cast<double>(spread.Y[k]) / 256);
            EXPECT_TRUE(WithinSpread(points, corners.back().first, corners.back().second, kCell / 2 + 1.0 / 128));
            EXPECT_FALSE(WithinSpread(points, corners.back().first, corners.back().second, kCell / 2 - 1.0 / 128));
        }
        // Each pixel counts the cells whose centres lie inside the spread.
        Surface mask = Mask(kSide, kSide);
        FillPolygonOnMask(mask.get(), spread);
        cairo_surface_flush(mask.get());
        for (int py = 0; py < kSide; ++py) {
            for (int px = 0; px < kSide; ++px) {
                int cells = 0;
                const bool near = std::abs(px + 0.5 - cx) < r + 1 && std::abs(py + 0.5 - cy) < r + 1;
                for (int k = 0; near && k < kGlyphCells * kGlyphCells; ++k) {
                    cells += WithinSpread(corners, px + (static_cast<double>(k % kGlyphCells) + 0.5) * kCell,
                                          py + (static_cast<double>(k / kGlyphCells) + 0.5) * kCell, 0);
                }
                // A centre on an edge may go either way.
                ASSERT_LE(std::abs(level(mask.get(), px, py) - std::min(cells, 255)), 1)
                    << "trial " << trial << " at " << px << ", " << py;
            }
        }
    }
    // Nothing to spread: a box of no width and a polygon on one line.
    TqzFixedBox flat;
    ASSERT_TRUE(UprightBox(Polygon({{2, 2}, {2.5, 2}, {2.5, 2}, {2, 2}}), {1, 0, 0, 1, 0, 0}, flat));
    TqzFixedPolygon line;
    ASSERT_TRUE(ConvexPolygon(Polygon({{1, 1}, {3, 2}, {7, 4}}), {1, 0, 0, 1, 0, 0}, line));
    Surface empty = Mask(kSide, kSide), untouched = Mask(kSide, kSide);
    FillBoxOnMask(empty.get(), flat.OntoCells());
    FillPolygonOnMask(empty.get(), line.Spread(kGlyphHalfCell));
    EXPECT_TRUE(SamePixels(empty.get(), untouched.get()));
}

}  // namespace
}  // namespace qz::content
