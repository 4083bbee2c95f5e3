// Upright rectangles filled on a mask without Cairo give Cairo's pixels:
// random rectangles laid over each other, reaching past every side, are
// filled both ways and compared byte for byte.

#include "content/render/BoxFill.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qz::content
