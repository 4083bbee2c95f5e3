// Filling Gouraud triangles: triangles that tile an area paint every pixel
// it touches and no other, with no seam; colours are the blend at each
// pixel's centre; hostile corners stay within the raster and the corners'
// colours.

#include "content/render/GouraudFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::content {
namespace {

using Triangle = std::array<TqzGouraudVertex, 3>;

TqzGouraudVertex At(double x, double y, double r = 0, double g = 0, double b = 0) { return {x, y, {r, g, b}}; }

struct GouraudRaster {
    int32_t Width, Height;
    std::vector<uint32_t> Pixels;
    GouraudRaster(int32_t width, int32_t height)
        : Width(width), Height(height), Pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}
    uint32_t& At(int32_t x, int32_t y) { return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)]; }
};

// The area of the convex polygon `corners` (either way round) that lies
// within pixel (x, y) grown by `grow` on every side.
double AreaWithin(std::vector<std::array<double, 2>> polygon, int32_t x, int32_t y, double grow = 0) {
    // Cut by each side of the pixel in turn.
    const double sides[4][3] = {{1, 0, x - grow}, {-1, 0, -(x + 1 + grow)}, {0, 1, y - grow}, {0, -1, -(y + 1 + grow)}};
    for (const auto& side : sides) {
        std::vector<std::array<double, 2>> kept;
        const auto inside = [&](const std::array<double, 2>& p) { return side[0] * p[0] + side[1] * p[1] >= side[2]; };
        for (size_t i = 0; i < polygon.size(); ++i) {
            const auto& a = polygon[i];
            const auto& b = polygon[(i + 1) % polygon.size()];
            if (inside(a)) kept.push_back(a);
            if (inside(a) != inside(b)) {
                const double da = side[0] * a[0] + side[1] * a[1] - side[2];
                const double db = side[0] * b[0] + side[1] * b[1] - side[2];
                const double t = da / (da - db);
                kept.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
            }
        }
        polygon = kept;
    }
    double area = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        area += a[0] * b[1] - a[1] * b[0];
    }
    return std::fabs(area) / 2;
}

// An area (a convex polygon, so that pixels with their centres on its
// border can be told) cut into triangles.
struct Tiling {
    const char* name;
    std::vector<std::array<double, 2>> area;
    std::vector<Triangle> triangles;
};

// A fan of `n` triangles about (cx, cy) over the polygon `area`.
Tiling Fan(const char* name, std::vector<std::array<double, 2>> area, double cx, double cy) {
    Tiling t{name, area, {}};
    for (size_t i = 0; i < area.size(); ++i) {
        const auto& a = area[i];
        const auto& b = area[(i + 1) % area.size()];
        t.triangles.push_back({At(cx, cy), At(a[0], a[1]), At(b[0], b[1])});
    }
    return t;
}

// A rectangle x0..x1 x y0..y1 as a lattice of n x n cells, its inner
// points moved by a fixed jitter, each cell cut on the diagonal.
Tiling Lattice(const char* name, double x0, double y0, double x1, double y1, int n) {
    Tiling t{name, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
    const auto point = [&](int i, int j) {
        double x = x0 + (x1 - x0) * i / n, y = y0 + (y1 - y0) * j / n;
        if (i > 0 && i < n) x += 0.37 * std::sin(i * 7.0 + j * 3.0);
        if (j > 0 && j < n) y += 0.41 * std::cos(i * 5.0 - j * 2.0);
        return At(x, y);
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            t.triangles.push_back({point(i, j), point(i + 1, j), point(i + 1, j + 1)});
            t.triangles.push_back({point(i, j), point(i + 1, j + 1), point(i, j + 1)});
        }
    }
    return t;
}

TEST(GouraudFill, TrianglesThatTileAnAreaPaintEveryPixelItTouches) {
    const Tiling tilings[] = {
        // Corners and edges on pixel centres and pixel borders, where a
        // shared edge decides which side a pixel goes to.
        {"square on its diagonal, on pixel borders", {{2, 2}, {30, 2}, {30, 30}, {2, 30}},
         {{At(2, 2), At(30, 2), At(30, 30)}, {At(2, 2), At(30, 30), At(2, 30)}}},
        {"square on its diagonal, on pixel centres", {{2.5, 2.5}, {30.5, 2.5}, {30.5, 30.5}, {2.5, 30.5}},
         {{At(2.5, 2.5), At(30.5, 2.5), At(30.5, 30.5)}, {At(2.5, 2.5), At(30.5, 30.5), At(2.5, 30.5)}}},
        Fan("fan about an inner point", {{3.3, 1.7}, {28.9, 4.1}, {31.2, 22.6}, {17.5, 31.3}, {2.2, 20.8}}, 14.1, 15.9),
        Fan("fan about a pixel centre", {{0.5, 0.5}, {20.5, 0.5}, {31.5, 12.5}, {20.5, 31.5}, {0.5, 31.5}}, 10.5, 10.5),
        Lattice("jittered lattice", 1.3, 0.8, 30.7, 31.1, 6),
        // Reaching past the raster on every side.
        Lattice("lattice past the raster", -5.5, -7.25, 40.5, 39.75, 4),
    };
    for (const Tiling& tiling : tilings) {
        SCOPED_TRACE(tiling.name);
        GouraudRaster raster(32, 32);
        TqzGouraudRaster fill(raster.Pixels.data(), raster.Width, raster.Height, raster.Width);
        for (const Triangle& t : tiling.triangles) {
            const TqzGouraudVertex v[3] = {t[0], t[1], t[2]};
            const int64_t measured = fill.Measure(v);
            EXPECT_EQ(fill.Fill(v), measured);
        }
        // Every pixel any part of the area covers is painted, none that it
        // does not reach: no seam between the triangles.
        for (int32_t y = 0; y < raster.Height; ++y) {
            for (int32_t x = 0; x < raster.Width; ++x) {
                if (AreaWithin(tiling.area, x, y) > 1e-9) {
                    EXPECT_NE(raster.At(x, y), 0u) << x << "," << y;
                }
                if (AreaWithin(tiling.area, x, y, 1e-6) == 0) {
                    EXPECT_EQ(raster.At(x, y), 0u) << x << "," << y;
                }
            }
        }
    }
}

TEST(GouraudFill, EachPixelTakesTheBlendAtItsCentre) {
    GouraudRaster raster(64, 48);
    TqzGouraudRaster fill(raster.Pixels.data(), raster.Width, raster.Height, raster.Width);
    const TqzGouraudVertex v[3] = {At(1.2, 2.7, 255, 0, 10), At(62.3, 9.1, 0, 255, 40), At(20.4, 46.6, 30, 60, 255)};
    ASSERT_GT(fill.Fill(v), 1000);
    const double det = (v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[2].X - v[0].X) * (v[1].Y - v[0].Y);
    for (int32_t y = 0; y < raster.Height; ++y) {
        for (int32_t x = 0; x < raster.Width; ++x) {
            const uint32_t pixel = raster.At(x, y);
            if (pixel == 0) continue;
            EXPECT_EQ(pixel >> 24, 0xFFu);
            // The centre's barycentric weights.
            const double cx = x + 0.5, cy = y + 0.5;
            const double w1 = ((cx - v[0].X) * (v[2].Y - v[0].Y) - (v[2].X - v[0].X) * (cy - v[0].Y)) / det;
            const double w2 = ((v[1].X - v[0].X) * (cy - v[0].Y) - (cx - v[0].X) * (v[1].Y - v[0].Y)) / det;
            const double w0 = 1 - w1 - w2;
            // Pixels about the edges whose centres lie outside are held to
            // the corners' colours.
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            for (int k = 0; k < 3; ++k) {
                const double want = w0 * v[0].C[k] + w1 * v[1].C[k] + w2 * v[2].C[k];
                const auto got = static_cast<double>(pixel >> (16 - 8 * k) & 0xFF);
                EXPECT_NEAR(got, want, 0.51) << x << "," << y << " channel " << k;
            }
        }
    }

    // Through a table, the entry nearest the blended index.
    std::vector<uint32_t> table(100);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = 0xFF000000u | i;
    GouraudRaster indexed(64, 48);
    TqzGouraudRaster lookUp(indexed.Pixels.data(), indexed.Width, indexed.Height, indexed.Width, table.data(), 100);
    const TqzGouraudVertex t[3] = {At(0, 0, 0), At(64, 0, 99), At(0, 48, 0)};
    ASSERT_GT(lookUp.Fill(t), 1000);
    for (const int32_t x : {0, 10, 31, 50, 56}) {
        const double want = (x + 0.5) / 64 * 99;
        EXPECT_NEAR(static_cast<double>(indexed.At(x, 5) & 0xFFFF), want, 0.51) << x;
    }
}

TEST(GouraudFill, HostileCornersStayWithinTheRasterAndTheirColours) {
    const double huge = 1e300;
    const Triangle cases[] = {
        {At(-huge, -huge, 0, 0, 0), At(huge, -huge, 255, 255, 255), At(0, huge, 128, 0, 255)},
        // A sliver: its colours' planes are steep.
        {At(0, 0, 0, 0, 0), At(40, 40, 255, 255, 255), At(40, 40.000001, 0, 255, 0)},
        {At(-3, 5, 0, 0, 0), At(1e-300, 1e300, 255, 0, 0), At(1e9, -1e9, 0, 0, 255)},
        // Colours past their range are held to it.
        {At(0, 0, -500, 900, 0), At(40, 0, -500, 900, 0), At(0, 40, -500, 900, 0)},
        // No area.
        {At(5, 5, 255, 0, 0), At(10, 10, 255, 0, 0), At(20, 20, 255, 0, 0)},
    };
    for (const Triangle& t : cases) {
        // The raster is a window of a larger buffer: nothing past a row's end.
        std::vector<uint32_t> buffer(static_cast<size_t>(48) * 40, 0);
        TqzGouraudRaster fill(buffer.data(), 40, 40, 48);
        const TqzGouraudVertex v[3] = {t[0], t[1], t[2]};
        const int64_t measured = fill.Measure(v);
        EXPECT_EQ(fill.Fill(v), measured);
        EXPECT_LE(measured, 40 * 40);
        for (size_t y = 0; y < 40; ++y) {
            for (size_t x = 40; x < 48; ++x) EXPECT_EQ(buffer[y * 48 + x], 0u);
            for (size_t x = 0; x < 40; ++x) {
                const uint32_t pixel = buffer[y * 48 + x];
                if (pixel == 0) continue;
                for (int k = 0; k < 3; ++k) {
                    const auto got = static_cast<double>(pixel >> (16 - 8 * k) & 0xFF);
                    const double low = std::clamp(std::min({v[0].C[k], v[1].C[k], v[2].C[k]}), 0.0, 255.0);
                    const double high = std::clamp(std::max({v[0].C[k], v[1].C[k], v[2].C[k]}), 0.0, 255.0);
                    EXPECT_GE(got, std::floor(low));
                    EXPECT_LE(got, std::ceil(high));
                }
            }
        }
    }
    // Rasters larger than fill can step through, or tables past the bound,
    // are refused.
    uint32_t pixel = 0;
    EXPECT_FALSE(TqzGouraudRaster(&pixel, kMaxGouraudRasterSide + 1, 1, kMaxGouraudRasterSide + 1).Usable());
    EXPECT_FALSE(TqzGouraudRaster(&pixel, 1, 1, 1, &pixel, kMaxGouraudTableSize + 1).Usable());
}

}  // namespace
}  // namespace qz::content
