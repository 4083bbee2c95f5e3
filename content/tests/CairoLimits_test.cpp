// What matrices go through before Cairo is handed them: a matrix thinner
// than a bound in some direction is widened there and nowhere else.

#include "content/render/CairoLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace qz::content {
namespace {

TEST(CairoLimits, ThickenedWidensOnlyTheThinDirection) {
    struct Case {
        const char* what;
        cairo_matrix_t m;
    };
    const Case cases[] = {
        {"flat upright", {6, 0, 0, 0.00009, 3, 4}},
        {"flat and mirrored", {6, 0, 0, -0.00009, 0, 200}},
        {"flat and turned", {0, 0.00009, 6, 0, 1, 1}},
        {"skewed, both sides long", {50, 1, 49.999, 1, 0, 0}},
        {"singular", {2, 1, 4, 2, 0, 0}},
    };
    constexpr double kLeast = 1.0 / 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double mostBefore = 0, leastBefore = 0;
        StretchRange(c.m, mostBefore, leastBefore);
        ASSERT_LT(leastBefore, kLeast);
        const cairo_matrix_t t = Thickened(c.m, kLeast);
        double most = 0, least = 0;
        StretchRange(t, most, least);
        EXPECT_NEAR(least, kLeast, kLeast * 1e-6);
        EXPECT_NEAR(most, mostBefore, mostBefore * 1e-9);
        EXPECT_TRUE(IsUsableMatrix(t));
        // The long direction and the orientation are kept: the image of the
        // longest unit vector barely moves, and the determinant keeps its sign.
        const double detBefore = c.m.xx * c.m.yy - c.m.xy * c.m.yx;
        const double det = t.xx * t.yy - t.xy * t.yx;
        if (detBefore != 0) {
            EXPECT_EQ(det > 0, detBefore > 0);
        }
        for (const auto& [x, y] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}, std::pair{0.6, 0.8}}) {
            double bx = x, by = y, ax = x, ay = y;
            cairo_matrix_transform_distance(&c.m, &bx, &by);
            cairo_matrix_transform_distance(&t, &ax, &ay);
            EXPECT_LE(std::hypot(ax - bx, ay - by), 2 * kLeast);
        }
        EXPECT_EQ(t.x0, c.m.x0);
        EXPECT_EQ(t.y0, c.m.y0);
    }
    // A matrix thick enough already comes back as it was.
    const cairo_matrix_t plain = {2, 1, -1, 3, 5, 6};
    const cairo_matrix_t same = Thickened(plain, kLeast);
    EXPECT_EQ(same.xx, plain.xx);
    EXPECT_EQ(same.yx, plain.yx);
    EXPECT_EQ(same.xy, plain.xy);
    EXPECT_EQ(same.yy, plain.yy);
}

TEST(CairoLimits, UsableMatricesAreFiniteAndInvertible) {
    EXPECT_TRUE(IsUsableMatrix({6, 0, 0, 1e-300, 0, 0}));
    EXPECT_FALSE(IsUsableMatrix({6, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(IsUsableMatrix({HUGE_VAL, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(IsUsableMatrix({1, 0, 0, 1, NAN, 0}));
    EXPECT_FALSE(IsUsableMatrix({1e200, 0, 0, 1e200, 0, 0}));  // the determinant overflows
}

}  // namespace
}  // namespace qz::content
