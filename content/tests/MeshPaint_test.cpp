// Painting mesh shadings: patches divided by the size they reach on the
// device agree with Cairo's own rendering of the same patches at every
// scale, leave no seam where patches divided differently meet, and are
// divided no finer than their shape and colours ask.

#include "content/render/MeshPaint.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/colour/PDPattern.h"
#include "content/render/ShadingPaint.h"
#include "content/tests/ShadingTestSupport.h"

namespace qz::content {
namespace {

using testing::BitWriter;
using testing::ParseWithStreams;
using testing::StreamText;

using Rgb8 = std::array<int, 3>;
using Points = std::vector<std::array<double, 2>>;

struct MeshPatch {
    Points points;  // 12 (Coons) or 16, as a patch is written
    std::array<Rgb8, 4> colours;
};

// A patch mesh of `type` 6 or 7 in DeviceRGB, coordinates from -100 in
// 0.01 units.
std::string PatchShading(int type, const std::vector<MeshPatch>& patches) {
    BitWriter bits;
    for (const MeshPatch& patch : patches) {
        bits.Put(0, 8);
        for (const auto& p : patch.points) {
            bits.Put(static_cast<uint64_t>(std::lround((p[0] + 100) * 100)), 16);
            bits.Put(static_cast<uint64_t>(std::lround((p[1] + 100) * 100)), 16);
        }
        for (const Rgb8& c : patch.colours)
            for (const int v : c) bits.Put(static_cast<uint64_t>(v), 8);
        bits.Align();
    }
    return StreamText("/ShadingType " + std::to_string(type) +
                          " /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
                          "/Decode [-100 555.35 -100 555.35 0 1 0 1 0 1]",
                      bits.Data());
}

// A Coons patch over the square 0..100 whose left and right sides bow
// out and in, with red, green, blue and grey corners.
const MeshPatch kBowed = {{{0, 0}, {-15, 33}, {15, 67}, {0, 100}, {33, 100}, {67, 100}, {100, 100}, {85, 67},
                           {115, 33}, {100, 0}, {67, 0}, {33, 0}},
                          {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}}}};
// A tensor patch over the square whose inner points pull its inside.
const MeshPatch kPulled = {{{0, 0}, {0, 33}, {0, 67}, {0, 100}, {33, 100}, {67, 100}, {100, 100}, {100, 67},
                            {100, 33}, {100, 0}, {67, 0}, {33, 0}, {50, 10}, {10, 60}, {60, 90}, {90, 40}},
                           {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}}};
// A flat grey square.
const MeshPatch kFlat = {{{0, 0}, {0, 33}, {0, 67}, {0, 100}, {33, 100}, {67, 100}, {100, 100}, {100, 67},
                          {100, 33}, {100, 0}, {67, 0}, {33, 0}},
                         {{{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}}}};

class Surface {
public:
    explicit Surface(int side) : FSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side)) {
        FCr = cairo_create(FSurface);
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_paint(FCr);
    }
    ~Surface() {
        cairo_destroy(FCr);
        cairo_surface_destroy(FSurface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    cairo_t* Cr() { return FCr; }
    int Side() const { return cairo_image_surface_get_width(FSurface); }
    Rgb8 At(int x, int y) {
        cairo_surface_flush(FSurface);
        const unsigned char* row = cairo_image_surface_get_data(FSurface) + y * cairo_image_surface_get_stride(FSurface);
        const uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
        return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF), static_cast<int>(argb & 0xFF)};
    }

private:
    cairo_surface_t* FSurface;
    cairo_t* FCr;
};

// The patch painted by Cairo's own mesh pattern, `scale` pixels a unit.
void PaintWithCairo(Surface& surface, const MeshPatch& patch, double scale) {
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    cairo_mesh_pattern_begin_patch(mesh);
    const auto& p = patch.points;
    cairo_mesh_pattern_move_to(mesh, p[0][0] * scale, p[0][1] * scale);
    for (size_t side = 0; side < 4; ++side) {
        const size_t q = 3 * side + 1;
        const auto& end = p[(q + 2) % 12];
        cairo_mesh_pattern_curve_to(mesh, p[q][0] * scale, p[q][1] * scale, p[q + 1][0] * scale, p[q + 1][1] * scale,
                                    end[0] * scale, end[1] * scale);
    }
    for (unsigned i = 0; i < 4 && p.size() == 16; ++i)
        cairo_mesh_pattern_set_control_point(mesh, i, p[12 + i][0] * scale, p[12 + i][1] * scale);
    for (unsigned i = 0; i < 4; ++i) {
        const Rgb8& c = patch.colours[i];
        cairo_mesh_pattern_set_corner_color_rgb(mesh, i, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
    }
    cairo_mesh_pattern_end_patch(mesh);
    cairo_set_source(surface.Cr(), mesh);
    cairo_paint(surface.Cr());
    cairo_pattern_destroy(mesh);
}

std::unique_ptr<TqzPDShadingPattern> Shading(const std::string& text, std::unique_ptr<core::TqzPDBaseObject>& keep) {
    keep = ParseWithStreams(text);
    return MakeShaddingPattern(nullptr, nullptr, "Sh", keep.get());
}

TEST(MeshPaint, PatchesAgreeWithCairosOwnRenderingAtEveryScale) {
    struct Case {
        const char* name;
        int type;
        MeshPatch patch;
    };
    const Case cases[] = {{"bowed Coons patch", 6, kBowed}, {"pulled tensor patch", 7, kPulled}};
    for (const Case& c : cases) {
        std::unique_ptr<core::TqzPDBaseObject> keep;
        auto shading = Shading(PatchShading(c.type, {c.patch}), keep);
        ASSERT_NE(shading, nullptr);
        for (const double scale : {0.6, 2.0, 7.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            const int side = static_cast<int>(std::ceil(120 * scale));
            // Placed 10 units in, so that the bowed sides show.
            const cairo_matrix_t place = {scale, 0, 0, scale, 10 * scale, 10 * scale};
            Surface ours(side), theirs(side);
            PaintShading(ours.Cr(), *shading, place, false, false);
            cairo_translate(theirs.Cr(), 10 * scale, 10 * scale);
            PaintWithCairo(theirs, c.patch, scale);
            double total = 0;
            int far = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const Rgb8 a = ours.At(x, y), b = theirs.At(x, y);
                    int worst = 0;
                    for (size_t k = 0; k < 3; ++k) {
                        total += std::abs(a[k] - b[k]);
                        worst = std::max(worst, std::abs(a[k] - b[k]));
                    }
                    far += worst > 24 ? 1 : 0;
                }
            }
            // The colours agree to a step or two; edge pixels may differ.
            EXPECT_LT(total / (3.0 * side * side), 1.0);
            EXPECT_LT(far, 4 * side);
        }
    }
}

// A patch's curved sides are followed to within a small part of a pixel
// at every size: each pixel the outline covers by a fifth or more is
// painted, and none the outline misses by a pixel or more.
TEST(MeshPaint, CurvedSidesAreFollowedCloselyAtEverySize) {
    MeshPatch grey = kBowed;
    grey.colours = {{{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}}};
    std::unique_ptr<core::TqzPDBaseObject> keep;
    auto shading = Shading(PatchShading(6, {grey}), keep);
    ASSERT_NE(shading, nullptr);
    for (const double scale : {0.6, 1.7, 4.0}) {
        SCOPED_TRACE(scale);
        const int side = static_cast<int>(std::ceil(130 * scale));
        Surface ours(side);
        const cairo_matrix_t place = {scale, 0, 0, scale, 15 * scale, 15 * scale};
        PaintShading(ours.Cr(), *shading, place, false, false);
        // The outline's share of each pixel, as Cairo fills it smoothed.
        cairo_surface_t* cover = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
        cairo_t* cr = cairo_create(cover);
        cairo_transform(cr, &place);
        const auto& p = grey.points;
        cairo_move_to(cr, p[0][0], p[0][1]);
        for (size_t q = 1; q < 12; q += 3) {
            const auto& end = p[(q + 2) % 12];
            cairo_curve_to(cr, p[q][0], p[q][1], p[q + 1][0], p[q + 1][1], end[0], end[1]);
        }
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(cover);
        const unsigned char* shares = cairo_image_surface_get_data(cover);
        const int stride = cairo_image_surface_get_stride(cover);
        const auto share = [&](int x, int y) {
            return x < 0 || y < 0 || x >= side || y >= side ? 0 : shares[y * stride + x];
        };
        int missed = 0, strays = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const bool painted = ours.At(x, y) != Rgb8{255, 255, 255};
                missed += !painted && share(x, y) >= 51 ? 1 : 0;
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) near = near || share(x + dx, y + dy) > 0;
                strays += painted && !near ? 1 : 0;
            }
        }
        cairo_surface_destroy(cover);
        EXPECT_EQ(missed, 0);
        EXPECT_EQ(strays, 0);
    }
}

// Two tensor patches share a bowed edge: the left one's inside folds, so
// it is divided far more finely than the flat right one. The edge is
// divided alike for both, and no pixel of the square shows through.
TEST(MeshPaint, PatchesDividedDifferentlyLeaveNoSeam) {
    const MeshPatch left = {{{0, 0}, {0, 33}, {0, 67}, {0, 100}, {17, 100}, {33, 100}, {50, 100}, {80, 67},
                             {20, 33}, {50, 0}, {33, 0}, {17, 0}, {17, 80}, {17, 20}, {33, 20}, {33, 80}},
                            {{{0, 0, 0}, {160, 0, 0}, {0, 0, 0}, {0, 0, 160}}}};
    const MeshPatch right = {{{50, 0}, {20, 33}, {80, 67}, {50, 100}, {67, 100}, {83, 100}, {100, 100}, {100, 67},
                              {100, 33}, {100, 0}, {83, 0}, {67, 0}, {40, 33}, {60, 67}, {83, 67}, {83, 33}},
                             {{{0, 100, 0}, {0, 100, 0}, {0, 100, 0}, {0, 100, 0}}}};
    std::unique_ptr<core::TqzPDBaseObject> keep;
    auto shading = Shading(PatchShading(7, {left, right}), keep);
    ASSERT_NE(shading, nullptr);
    for (const double scale : {1.0, 2.7, 6.3}) {
        SCOPED_TRACE(scale);
        const int side = static_cast<int>(std::ceil(100 * scale));
        Surface surface(side);
        const cairo_matrix_t place = {scale, 0, 0, scale, 0, 0};
        PaintShading(surface.Cr(), *shading, place, false, false);
        int bare = 0;
        for (int y = 1; y < side - 1; ++y) {
            for (int x = 1; x < side - 1; ++x) bare += surface.At(x, y) == Rgb8{255, 255, 255} ? 1 : 0;
        }
        EXPECT_EQ(bare, 0);
    }
}

// A patch is divided as finely as its shape and colours on the device
// ask: a flat square of one colour is two triangles at any size, a
// Gouraud triangle is filled whole whatever its function, and a bowed
// patch takes more pieces the larger it is drawn, within the grid's bound.
TEST(MeshPaint, PiecesFollowTheSizeOnTheDeviceNotAFixedDepth) {
    BitWriter triangle;
    for (const int corner : {0, 1, 2}) {
        const int xy[3][2] = {{0, 0}, {255, 0}, {0, 255}};
        triangle.Put(0, 8).Put(static_cast<uint64_t>(xy[corner][0]), 8).Put(static_cast<uint64_t>(xy[corner][1]), 8);
        triangle.Put(static_cast<uint64_t>(corner * 127), 8).Align();
    }
    const std::string parametric = StreamText(
        "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 100 0 100 0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 3 >>",
        triangle.Data());
    struct Case {
        const char* name;
        std::string shading;
        double scale;
        int64_t least, most;
    };
    const int64_t gridCells = int64_t{1} << (2 * kMaxPatchGridLevel);
    const Case cases[] = {
        {"flat square, small", PatchShading(6, {kFlat}), 0.5, 2, 2},
        {"flat square, large", PatchShading(6, {kFlat}), 9, 2, 2},
        {"triangle through a curved function", parametric, 0.5, 1, 1},
        {"triangle through a curved function, large", parametric, 9, 1, 1},
        {"bowed patch, small", PatchShading(6, {kBowed}), 0.5, 2, 256},
        {"bowed patch, large", PatchShading(6, {kBowed}), 9, 128, 2 * gridCells},
    };
    int64_t smallBowed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<core::TqzPDBaseObject> keep;
        auto shading = Shading(c.shading, keep);
        ASSERT_NE(shading, nullptr);
        Surface surface(static_cast<int>(std::ceil(130 * c.scale)));
        const cairo_matrix_t place = {c.scale, 0, 0, c.scale, 15 * c.scale, 15 * c.scale};
        const int64_t before = MeshWorkDone().Pieces;
        PaintShading(surface.Cr(), *shading, place, false, false);
        const int64_t pieces = MeshWorkDone().Pieces - before;
        EXPECT_GE(pieces, c.least);
        EXPECT_LE(pieces, c.most);
        if (std::string(c.name) == "bowed patch, small") smallBowed = pieces;
        if (std::string(c.name) == "bowed patch, large") {
            EXPECT_GT(pieces, smallBowed);
        }
    }
}

}  // namespace
}  // namespace qz::content
