// Upright rectangles filled on a mask without Cairo give Cairo's pixels:
// random rectangles laid over each other, reaching past every side, are
// filled both ways and compared byte for byte. Turned polygons cover each
// pixel by the part of it they cover, within a few levels of Cairo's.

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

TEST(BoxFill, LaysTurnedPolygonsByTheAreaTheyCover) {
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
            points.emplace_back(std::clamp(cx + r * std::cos(a), 0.0, 24.0), std::clamp(cy + r * std::sin(a), 0.0, 24.0));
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
        // its covered part in 256ths, the whole 255.
        double area = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& [x0, y0] = points[i];
            const auto& [x1, y1] = points[(i + 1) % points.size()];
            area += (x0 * y1 - x1 * y0) / 2;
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
        EXPECT_NEAR(levels / 256, std::fabs(area), 0.01 + touched / 256.0) << "trial " << trial;
        // Cairo measures on 15 rows a pixel: within a fifteenth, both laid.
        EXPECT_LE(worst, 2 * 256 / 15 + 2) << "trial " << trial;
    }
}

TEST(BoxFill, OnlySmallConvexPolygonsAreLaid) {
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
        {"wider than laid", {{0, 0}, {70, 0}, {70, 2}}, false},
        {"taller than laid", {{0, 0}, {2, 0}, {2, 40}}, false},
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

}  // namespace
}  // namespace qz::content
