// Painting shadings and tiling patterns with Cairo: the colours each kind
// leaves at known pixels of a small white surface, whose pixels are the
// shading space, and the limits on hostile patterns.

#include "content/render/ShadingPaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "content/colour/PDPattern.h"
#include "content/device/DrawingBudget.h"
#include "content/render/TilingPaint.h"
#include "content/tests/ContentTestSupport.h"
#include "content/tests/ShadingTestSupport.h"
#include "document/PDResource.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

using testing::BitWriter;
using testing::ParseWithStreams;
using testing::SetEntry;
using testing::StreamText;

using Pixel = std::array<int, 3>;

class Canvas {
public:
    explicit Canvas(int width = 100, int height = 100)
        : FSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), FCr(cairo_create(FSurface)) {
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_paint(FCr);
    }
    ~Canvas() {
        cairo_destroy(FCr);
        cairo_surface_destroy(FSurface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* Cr() { return FCr; }
    // Neither the context nor the surface is in an error state.
    bool Sound() const {
        return cairo_status(FCr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(FSurface) == CAIRO_STATUS_SUCCESS;
    }
    Pixel At(int x, int y) {
        cairo_surface_flush(FSurface);
        const unsigned char* row =
            cairo_image_surface_get_data(FSurface) + y * cairo_image_surface_get_stride(FSurface);
        const auto argb = reinterpret_cast<const uint32_t*>(row)[x];
        return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
                static_cast<int>(argb & 0xFF)};
    }

private:
    cairo_surface_t* FSurface;
    cairo_t* FCr;
};

void ExpectNear(const Pixel& got, const Pixel& want, int tolerance, const std::string& where) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << where << " channel " << i;
}

const Pixel kWhite = {255, 255, 255};
// Shading space as the surface's pixels.
const cairo_matrix_t kPixels = {1, 0, 0, 1, 0, 0};
const char* const kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

struct Probe {
    int x;
    int y;
    Pixel want;
};

struct PaintCase {
    const char* name;
    std::string shading;  // a dictionary, or a stream for the meshes
    std::vector<Probe> probes;
};

// The data of a Gouraud triangle with red, green and blue corners at (0, 0),
// (100, 0) and (0, 100), one byte a value.
std::string CornerTriangle() {
    BitWriter triangle;
    const int corners[3][5] = {{0, 0, 255, 0, 0}, {100, 0, 0, 255, 0}, {0, 100, 0, 0, 255}};
    for (const auto& v : corners) {
        triangle.Put(0, 8);
        for (int k = 0; k < 5; ++k) triangle.Put(static_cast<uint64_t>(v[k]), 8);
        triangle.Align();
    }
    return triangle.Data();
}

TEST(ShadingPaint, EachTypePaintsItsColours) {
    const std::string rgbMesh = "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                                "/Decode [0 255 0 255 0 1 0 1 0 1]";
    // One lattice cell: a 2 x 2 grid of gray vertices, black on the left, white on the right.
    BitWriter lattice;
    for (const int v : {0, 0, 0, 100, 0, 255, 0, 100, 0, 100, 100, 255}) lattice.Put(static_cast<uint64_t>(v), 8);
    // One patch over the whole surface with red, green, blue, white corners.
    auto patch = [](bool tensor) {
        const int points[16][2] = {{0, 0},    {0, 33},   {0, 66},   {0, 100}, {33, 100}, {66, 100},
                                   {100, 100}, {100, 66}, {100, 33}, {100, 0}, {66, 0},   {33, 0},
                                   {33, 33},  {33, 66},  {66, 66},  {66, 33}};
        BitWriter bits;
        bits.Put(0, 8);
        for (int k = 0; k < (tensor ? 16 : 12); ++k)
            bits.Put(static_cast<uint64_t>(points[k][0]), 8).Put(static_cast<uint64_t>(points[k][1]), 8);
        for (const auto& c : {Pixel{255, 0, 0}, Pixel{0, 255, 0}, Pixel{0, 0, 255}, Pixel{255, 255, 255}})
            for (int v : c) bits.Put(static_cast<uint64_t>(v), 8);
        return bits.Data();
    };
    const PaintCase cases[] = {
        {"axial",
         std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 80 0] /Function ") + kRedToBlue + " >>",
         {{21, 50, {252, 0, 3}}, {50, 50, {128, 0, 128}}, {79, 50, {3, 0, 252}}, {5, 50, kWhite}, {95, 50, kWhite}}},
        {"axial extended at the start only",
         std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 80 0] /Extend [true false] /Function ") +
             kRedToBlue + " >>",
         {{5, 50, {255, 0, 0}}, {95, 50, kWhite}}},
        {"axial extended at the end only",
         std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 80 0] /Extend [false true] /Function ") +
             kRedToBlue + " >>",
         {{5, 50, kWhite}, {95, 50, {0, 0, 255}}}},
        {"axial with a hard band edge",
         "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1000 0] /Function << /FunctionType 3 /Domain [0 1] "
         "/Bounds [0.05] /Encode [0 1 0 1] /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >> ] >> >>",
         {{49, 50, {255, 0, 0}}, {50, 50, {0, 0, 255}}}},
        {"radial",
         std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Function ") + kRedToBlue +
             " >>",
         {{50, 50, {252, 0, 3}}, {70, 50, {128, 0, 128}}, {50, 89, {6, 0, 249}}, {95, 95, kWhite}}},
        {"function-based", "", {{10, 50, {26, 26, 26}}, {90, 50, {230, 230, 230}}, {50, 50, {128, 128, 128}}}},
        {"free-form triangles", StreamText("/ShadingType 4 " + rgbMesh, CornerTriangle()),
         {{2, 2, {242, 6, 6}}, {95, 2, {5, 243, 6}}, {2, 95, {5, 6, 243}}, {90, 90, kWhite}}},
        {"lattice",
         StreamText("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/VerticesPerRow 2 /Decode [0 255 0 255 0 1]",
                    lattice.Data()),
         {{2, 50, {6, 6, 6}}, {50, 50, {128, 128, 128}}, {97, 50, {249, 249, 249}}}},
        {"coons patch", StreamText("/ShadingType 6 " + rgbMesh, patch(false)),
         {{1, 1, {251, 7, 4}}, {1, 98, {4, 248, 4}}, {98, 98, {1, 4, 248}}, {98, 1, {251, 248, 251}}}},
        {"tensor patch", StreamText("/ShadingType 7 " + rgbMesh, patch(true)),
         {{1, 1, {251, 7, 4}}, {1, 98, {4, 248, 4}}, {98, 98, {1, 4, 248}}, {98, 1, {251, 248, 251}}}},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<core::TqzPDBaseObject> object;
        if (c.shading.empty()) {
            // x from 0 to 1 across the surface as a gray level.
            object = ParseWithStreams(
                "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] >>");
            SetEntry(*object, "Function",
                     StreamText("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
                                std::string("\x00\xFF\x00\xFF", 4)));
        } else {
            object = ParseWithStreams(c.shading);
        }
        auto shading = MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
        ASSERT_NE(shading, nullptr);
        Canvas canvas;
        PaintShading(canvas.Cr(), *shading, kPixels, false, false);
        EXPECT_EQ(cairo_status(canvas.Cr()), CAIRO_STATUS_SUCCESS);
        for (const Probe& p : c.probes)
            ExpectNear(canvas.At(p.x, p.y), p.want, 8, std::to_string(p.x) + "," + std::to_string(p.y));
    }
}

TEST(ShadingPaint, FilledPathTakesBackgroundAndBox) {
    auto object = ParseWithStreams(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /BBox [0 0 50 100] "
        "/Background [0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >>");
    auto shading = MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
    ASSERT_NE(shading, nullptr);
    Canvas canvas;
    cairo_rectangle(canvas.Cr(), 0, 0, 80, 100);
    PaintShading(canvas.Cr(), *shading, kPixels, true, false);
    ExpectNear(canvas.At(25, 50), {255, 0, 0}, 1, "inside the box");
    ExpectNear(canvas.At(65, 50), {0, 255, 0}, 1, "background");
    ExpectNear(canvas.At(90, 50), kWhite, 1, "outside the path");

    // The sh operator paints the clip, without the background.
    Canvas plain;
    PaintShading(plain.Cr(), *shading, kPixels, false, false);
    ExpectNear(plain.At(25, 50), {255, 0, 0}, 1, "inside the box");
    ExpectNear(plain.At(65, 50), kWhite, 1, "no background");
}

TEST(ShadingPaint, UnpaintableShadingsLeaveTheContextUsable) {
    const char* cases[] = {
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 10 10 10] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0] >>",
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -5 10 10 5] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [0 0 0 0 0 0] >>",
        "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 0 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceRGB >>",
        "<< /ShadingType 2 /Coords [0 0 100 0] /Function 5 >>",
        // A function that cannot be made must not turn parameters into grey levels.
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function << /FunctionType 4 /Domain [0 1] "
        "/Range [0 1] >> >>",
    };
    for (const char* text : cases) {
        auto object = ParseWithStreams(text);
        auto shading = MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
        ASSERT_NE(shading, nullptr) << text;
        Canvas canvas;
        PaintShading(canvas.Cr(), *shading, kPixels, false, false);
        EXPECT_EQ(cairo_status(canvas.Cr()), CAIRO_STATUS_SUCCESS) << text;
        ExpectNear(canvas.At(50, 50), kWhite, 0, text);
    }
}

TEST(ShadingPaint, NearlyFlatMatricesPaintTheClipWithoutBreakingCairo) {
    // Handed to Cairo as they stand, these matrices give pattern matrices
    // past what pixman holds: the surface goes into an error state and
    // nothing more can be drawn on it. The shading's own space only places
    // the colours; they cover the clip.
    const std::string redToBlue = std::string(" /Extend [true true] /Function ") + kRedToBlue + " >>";
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]" + redToBlue;
    // Circles about (50, 0) of radii 0 to 100.
    const std::string radial = "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 0 0 50 0 100]" + redToBlue;
    const std::string mesh = StreamText("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                                        "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
                                        CornerTriangle());
    struct FlatCase {
        PaintCase paint;
        cairo_matrix_t matrix;
    };
    const FlatCase cases[] = {
        // The colour runs along x whatever y: a quarter and three quarters across.
        {{"axial, flat along y", axial, {{25, 10, {191, 0, 64}}, {75, 90, {64, 0, 191}}}}, {1, 0, 0, 1e-5, 0, 50}},
        // The axis runs along y, squeezed into a hair at row 50: red above, blue below.
        {{"axial, axis turned and flat", axial, {{50, 20, {255, 0, 0}}, {50, 80, {0, 0, 255}}}},
         {0, 1e-5, 1, 0, 0, 50}},
        // A hundred times flatter along y than x: sampled. Row 50's centre lies
        // 50 units below the circles' centre, half way out.
        {{"radial, sampled", radial, {{50, 50, {128, 0, 128}}, {50, 10, {0, 0, 255}}}}, {1, 0, 0, 0.01, 0, 50}},
        {{"radial, flat", radial, {{10, 10, {0, 0, 255}}, {90, 90, {0, 0, 255}}}}, {1, 0, 0, 1e-5, 0, 50}},
        {{"mesh, flat", mesh, {{50, 10, kWhite}, {50, 90, kWhite}}}, {1, 0, 0, 1e-5, 0, 50}},
        {{"axial, singular", axial, {{50, 50, kWhite}}}, {1, 0, 0, 0, 0, 50}},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.paint.name);
        auto object = ParseWithStreams(c.paint.shading);
        auto shading = MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
        ASSERT_NE(shading, nullptr);
        Canvas canvas;
        PaintShading(canvas.Cr(), *shading, c.matrix, false, false);
        EXPECT_TRUE(canvas.Sound());
        for (const Probe& p : c.paint.probes)
            ExpectNear(canvas.At(p.x, p.y), p.want, 8, std::to_string(p.x) + "," + std::to_string(p.y));
    }
}

// How far our picture lies from another of the same size, over the pixels
// x0..x1 x y0..y1 (the whole picture by default): the mean channel
// difference, and the pixels with a channel more than 24 apart.
struct Difference {
    double Mean = 0;
    int Far = 0;
};

Difference Compare(Canvas& ours, cairo_surface_t* theirs, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    cairo_surface_flush(theirs);
    const unsigned char* data = cairo_image_surface_get_data(theirs);
    const int stride = cairo_image_surface_get_stride(theirs);
    if (x1 < 0) x1 = cairo_image_surface_get_width(theirs);
    if (y1 < 0) y1 = cairo_image_surface_get_height(theirs);
    double total = 0;
    Difference out;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto argb = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
            const Pixel want = {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
                                static_cast<int>(argb & 0xFF)};
            const Pixel got = ours.At(x, y);
            int worst = 0;
            for (size_t i = 0; i < 3; ++i) {
                total += std::abs(got[i] - want[i]);
                worst = std::max(worst, std::abs(got[i] - want[i]));
            }
            if (worst > 24) ++out.Far;
        }
    }
    out.Mean = total / (3.0 * (x1 - x0) * (y1 - y0));
    return out;
}

// Our painting of a page's `sh` against pdftoppm's render of the same page.
TEST(ShadingPaint, MatchesPdftoppm) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    BitWriter triangle;
    const int corners[3][5] = {{10, 10, 255, 0, 0}, {90, 20, 0, 255, 0}, {30, 90, 0, 0, 255}};
    for (const auto& v : corners) {
        triangle.Put(0, 8);
        for (int k = 0; k < 5; ++k) triangle.Put(static_cast<uint64_t>(v[k]), 8);
        triangle.Align();
    }
    BitWriter patch;
    const int points[12][2] = {{10, 10}, {0, 40}, {20, 70}, {10, 90}, {40, 100}, {60, 80},
                               {90, 90}, {80, 60}, {100, 30}, {90, 10}, {60, 20}, {40, 0}};
    patch.Put(0, 8);
    for (const auto& p : points) patch.Put(static_cast<uint64_t>(p[0]), 8).Put(static_cast<uint64_t>(p[1]), 8);
    for (const int v : {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}) patch.Put(static_cast<uint64_t>(v), 8);
    const std::string rgbMesh = "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                                "/Decode [0 255 0 255 0 1 0 1 0 1]";
    // The same shapes with parametric values 0, 0.5, 1 (and 0.25) at the corners.
    BitWriter parametricTriangle;
    for (int k = 0; k < 3; ++k) {
        parametricTriangle.Put(0, 8).Put(static_cast<uint64_t>(corners[k][0]), 8);
        parametricTriangle.Put(static_cast<uint64_t>(corners[k][1]), 8).Put(static_cast<uint64_t>(k * 127), 8).Align();
    }
    BitWriter parametricPatch;
    parametricPatch.Put(0, 8);
    for (const auto& p : points)
        parametricPatch.Put(static_cast<uint64_t>(p[0]), 8).Put(static_cast<uint64_t>(p[1]), 8);
    for (const int v : {0, 127, 255, 64}) parametricPatch.Put(static_cast<uint64_t>(v), 8);
    const std::string parametricMesh =
        "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.4 1] /N 3 >>";
    // A lattice of 10 by 10 vertices whose values run from 0 to 1 across it,
    // through three linear ramps, as plotting packages write surfaces: each
    // piece is linear, so it is drawn whole, not split until the split work
    // runs out half-way through the lattice.
    BitWriter lattice;
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column) {
            lattice.Put(static_cast<uint64_t>(5 + 10 * column), 8).Put(static_cast<uint64_t>(5 + 10 * row), 8);
            lattice.Put(static_cast<uint64_t>(column * 255 / 9), 8).Align();
        }
    }
    const std::string ramps =
        "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.33333 0.66666] /Encode [0 1 0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 0] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [1 0.5 0] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.5 0] /C1 [1 0 0] /N 1 >> ] >>";
    const std::string stitched =
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.5 1] /C1 [0.2 0 0] /N 2 >> ] >>";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;  // a stream's data, none for a dictionary
    };
    const Case cases[] = {
        {"axial", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 20 90 70] /Extend [false true] /Function " +
                      stitched + " >>",
         ""},
        {"radial", "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [30 40 5 60 50 45] /Extend [true true] /Function " +
                       stitched + " >>",
         ""},
        {"gray axial", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 100] /Function << /FunctionType 2 "
                       "/Domain [0 1] /C0 [0.1] /C1 [0.9] /N 1.5 >> >>",
         ""},
        {"triangle", "<< /ShadingType 4 " + rgbMesh + " >>", triangle.Data()},
        {"coons", "<< /ShadingType 6 " + rgbMesh + " >>", patch.Data()},
        {"parametric triangle", "<< /ShadingType 4 " + parametricMesh + " >>", parametricTriangle.Data()},
        {"parametric coons", "<< /ShadingType 6 " + parametricMesh + " >>", parametricPatch.Data()},
        {"parametric lattice",
         "<< /ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 10 "
         "/Decode [0 255 0 255 0 1] " + ramps + " >>",
         lattice.Data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::OnePageFile file("/MediaBox [0 0 100 100] /Resources << /Shading << /Sh 4 0 R >> >> /Contents 5 0 R");
        file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                            "/Resources << /Shading << /Sh 4 0 R >> >> /Contents 5 0 R >>");
        if (c.data.empty()) {
            file.Builder.Set(4, c.dict);
        } else {
            file.Builder.SetStream(4, c.dict, c.data);
        }
        file.Builder.SetStream(5, "<< >>", "/Sh sh");
        qz::testing::TempDir dir("qz-shading");
        const auto pdf = dir.Write("page.pdf", file.Builder.Write());
        const auto result = qz::testing::RunProgram(
            {"pdftoppm", "-r", "72", "-png", "-singlefile", pdf.string(), dir.File("theirs").string()});
        ASSERT_TRUE(result.Succeeded()) << result.Describe();
        cairo_surface_t* theirs = cairo_image_surface_create_from_png(dir.File("theirs.png").c_str());
        ASSERT_EQ(cairo_surface_status(theirs), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(theirs), 100);

        file.Load();
        auto* shading = dynamic_cast<TqzPDShadingPattern*>(file.Page().GetResource()->LookUpPattern("Sh"));
        ASSERT_NE(shading, nullptr);
        ASSERT_EQ(cairo_image_surface_get_height(theirs), 100);
        Canvas ours;
        cairo_matrix_t page;
        cairo_matrix_init(&page, 1, 0, 0, -1, 0, 100);
        PaintShading(ours.Cr(), *shading, page, false, false);

        const Difference difference = Compare(ours, theirs);
        cairo_surface_destroy(theirs);
        // Edges are anti-aliased differently and the radial's inner circle
        // is sampled differently (pdftoppm and mutool differ by 1.7 there);
        // the colours themselves agree.
        EXPECT_LT(difference.Mean, 3.0);
        EXPECT_LT(difference.Far, 150);
    }
}

// A radial shading whose start circle, of radius 0, lies on its end circle:
// the gradient fills a cone whose edge is the tangent at the start, at
// every resolution; a hair inside or outside would fill the far side too,
// or the whole clip, with the end colour.
TEST(ShadingPaint, TangentCirclesMatchPdftoppmAtEveryResolution) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    const char* const shading = "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [265 237 0 155 237 110] "
                                "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                                "/C1 [0 0 1] /N 1 >> >>";
    const double pageHeight = 390;
    testing::OnePageFile file("");
    file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 290 390] "
                        "/Resources << /Shading << /Sh 4 0 R >> >> /Contents 5 0 R >>");
    file.Builder.Set(4, shading);
    file.Builder.SetStream(5, "<< >>", "q 31 63 248 316 re W n /Sh sh Q");
    qz::testing::TempDir dir("qz-tangent");
    const auto pdf = dir.Write("page.pdf", file.Builder.Write());
    file.Load();
    auto* pattern = dynamic_cast<TqzPDShadingPattern*>(file.Page().GetResource()->LookUpPattern("Sh"));
    ASSERT_NE(pattern, nullptr);
    for (int dpi = 50; dpi <= 300; dpi += 10) {
        SCOPED_TRACE(dpi);
        const std::string name = "theirs" + std::to_string(dpi);
        const auto result = qz::testing::RunProgram({"pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile",
                                                     pdf.string(), dir.File(name).string()});
        ASSERT_TRUE(result.Succeeded()) << result.Describe();
        cairo_surface_t* theirs = cairo_image_surface_create_from_png(dir.File(name + ".png").c_str());
        ASSERT_EQ(cairo_surface_status(theirs), CAIRO_STATUS_SUCCESS);
        const double scale = dpi / 72.0;
        Canvas ours(cairo_image_surface_get_width(theirs), cairo_image_surface_get_height(theirs));
        cairo_matrix_t page;
        cairo_matrix_init(&page, scale, 0, 0, -scale, 0, pageHeight * scale);
        const double left = 31 * scale, top = (pageHeight - 63 - 316) * scale;
        const double right = left + 248 * scale, bottom = top + 316 * scale;
        cairo_rectangle(ours.Cr(), left, top, right - left, bottom - top);
        cairo_clip(ours.Cr());
        PaintShading(ours.Cr(), *pattern, page, false, false);
        // Inside the clip, whose edges are anti-aliased differently. The
        // cone's edge is a line of pixels that may differ; the strip beyond
        // the tangent alone is 5 % of the panel.
        const int x0 = static_cast<int>(left) + 2, y0 = static_cast<int>(top) + 2;
        const int x1 = static_cast<int>(right) - 1, y1 = static_cast<int>(bottom) - 1;
        ASSERT_LE(x1, cairo_image_surface_get_width(theirs));
        ASSERT_LE(y1, cairo_image_surface_get_height(theirs));
        const Difference difference = Compare(ours, theirs, x0, y0, x1, y1);
        cairo_surface_destroy(theirs);
        EXPECT_LT(difference.Mean, 3.0);
        EXPECT_LT(difference.Far, (x1 - x0) * (y1 - y0) / 100);
    }
}

// A radial shading too flat for Cairo is sampled per pixel, but its colours
// come from a table made once, not from its function at every pixel.
TEST(ShadingPaint, FlatRadialEvaluatesItsFunctionOncePerTableEntry) {
    auto object = ParseWithStreams(std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 0 0 50 0 100] "
                                               "/Extend [true true] /Function ") +
                                   kRedToBlue + " >>");
    auto shading = MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
    ASSERT_NE(shading, nullptr);
    Canvas canvas(400, 400);
    const int64_t before = ShadingColourEvaluations();
    // A hundred times flatter along y than along x: past what goes to Cairo.
    const cairo_matrix_t flat = {4, 0, 0, 0.04, 0, 200};
    PaintShading(canvas.Cr(), *shading, flat, false, false);
    EXPECT_LE(ShadingColourEvaluations() - before, kRadialTableSize);
    // Each pixel takes the colour of the circle through its centre.
    for (const int x : {150, 200, 230, 300, 390}) {
        for (const int y : {200, 201, 203}) {
            const double u = (x + 0.5) / 4, v = (y + 0.5 - 200) / 0.04;
            const double t = std::min(1.0, std::hypot(u - 50, v) / 100);
            const int red = static_cast<int>(std::lround(255 * (1 - t)));
            ExpectNear(canvas.At(x, y), {red, 0, 255 - red}, 3, std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// ---- tiling ----

std::unique_ptr<TqzPDTilingPattern> Tiling(const std::string& entries, std::unique_ptr<core::TqzPDBaseObject>& keep) {
    keep = ParseWithStreams(StreamText("/PatternType 1 " + entries, ""));
    auto pattern = MakePattern(nullptr, nullptr, "P", keep.get());
    return std::unique_ptr<TqzPDTilingPattern>(dynamic_cast<TqzPDTilingPattern*>(pattern.release()));
}

TEST(TilingPaint, CellsRepeatAtTheSteps) {
    std::unique_ptr<core::TqzPDBaseObject> keep;
    auto pattern = Tiling("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 20", keep);
    ASSERT_NE(pattern, nullptr);
    Canvas canvas;
    cairo_rectangle(canvas.Cr(), 0, 0, 100, 100);
    int cells = 0;
    // A red square in the cell's lower left quarter.
    PaintTiling(
        canvas.Cr(), *pattern, core::TqzPDMatrix(),
        [&](cairo_t* cell) {
            ++cells;
            cairo_set_source_rgb(cell, 1, 0, 0);
            cairo_rectangle(cell, 0, 0, 5, 5);
            cairo_fill(cell);
        },
        false);
    EXPECT_EQ(cells, 1);
    ExpectNear(canvas.At(2, 2), {255, 0, 0}, 1, "first cell");
    ExpectNear(canvas.At(7, 2), kWhite, 1, "beside the square");
    ExpectNear(canvas.At(52, 42), {255, 0, 0}, 1, "a later cell");
    ExpectNear(canvas.At(52, 12), kWhite, 1, "between rows");

    // Uncoloured: the caller's colour through the cell's coverage, under a
    // pattern matrix that doubles the cell.
    auto uncoloured = Tiling("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", keep);
    Canvas blue;
    cairo_rectangle(blue.Cr(), 0, 0, 100, 100);
    cairo_set_source_rgb(blue.Cr(), 0, 0, 1);
    PaintTiling(
        blue.Cr(), *uncoloured, core::TqzPDMatrix(2, 0, 0, 2, 0, 0),
        [](cairo_t* cell) {
            cairo_set_source_rgb(cell, 0, 0, 0);
            cairo_rectangle(cell, 0, 0, 5, 5);
            cairo_fill(cell);
        },
        false);
    ExpectNear(blue.At(5, 5), {0, 0, 255}, 1, "scaled square");
    ExpectNear(blue.At(15, 5), kWhite, 1, "beside it");
    ExpectNear(blue.At(45, 45), {0, 0, 255}, 1, "a later cell");

    // Page space with y up: cells start at the page's bottom edge, as
    // mutool and pdftocairo place them.
    Canvas page;
    cairo_rectangle(page.Cr(), 0, 0, 100, 100);
    cairo_set_source_rgb(page.Cr(), 0, 0, 1);
    PaintTiling(
        page.Cr(), *uncoloured, core::TqzPDMatrix(1, 0, 0, -1, 0, 100),
        [](cairo_t* cell) {
            cairo_rectangle(cell, 0, 0, 5, 5);
            cairo_fill(cell);
        },
        false);
    ExpectNear(page.At(2, 95), {0, 0, 255}, 1, "bottom row");
    ExpectNear(page.At(2, 94), kWhite, 1, "above it");
    ExpectNear(page.At(2, 89), {0, 0, 255}, 1, "next row");
    ExpectNear(page.At(7, 97), kWhite, 1, "beside it");
}

TEST(TilingPaint, HostilePatternsAreBounded) {
    std::unique_ptr<core::TqzPDBaseObject> keep;
    // A cell that fills with its own pattern stops at the depth limit.
    auto self = Tiling("/PaintType 1 /BBox [-5 -5 15 15] /XStep 10 /YStep 10", keep);
    ASSERT_NE(self, nullptr);
    int calls = 0;
    std::function<void(cairo_t*)> draw = [&](cairo_t* cell) {
        ++calls;
        cairo_rectangle(cell, 0, 0, 10, 10);
        cairo_matrix_t m;
        cairo_get_matrix(cell, &m);
        PaintTiling(cell, *self, core::TqzPDMatrix(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0), draw, false);
    };
    Canvas canvas;
    cairo_rectangle(canvas.Cr(), 0, 0, 100, 100);
    TqzDrawingBudget budget;
    {
        const TqzPageDrawingScope scope(budget);
        PaintTiling(canvas.Cr(), *self, core::TqzPDMatrix(), draw, false);
    }
    EXPECT_GT(calls, 1);
    EXPECT_LE(calls, kMaxTileCellDraws);
    // The cells left out, and the patterns past the depth, make the page
    // one drawn in part, never a silent cut.
    EXPECT_TRUE(BoundFired(budget.Fired(), TqzDrawingBound::PatternCells));
    EXPECT_TRUE(BoundFired(budget.Fired(), TqzDrawingBound::Nesting));
    EXPECT_EQ(cairo_status(canvas.Cr()), CAIRO_STATUS_SUCCESS);

    // A cell whose drawing fails passes the error on and leaves the target usable.
    Canvas failing;
    cairo_rectangle(failing.Cr(), 0, 0, 100, 100);
    EXPECT_THROW(PaintTiling(
                     failing.Cr(), *self, core::TqzPDMatrix(),
                     [](cairo_t*) { throw std::runtime_error("bad cell"); }, false),
                 std::runtime_error);
    EXPECT_EQ(cairo_status(failing.Cr()), CAIRO_STATUS_SUCCESS);

    // Huge and tiny steps, no box, a singular matrix: bounded or nothing.
    // Cells squeezed far below a pixel by a nearly flat matrix (or a skewed
    // one whose sides are long) still show their colour, and leave Cairo
    // sound: as they stand they would give it a pattern matrix past what
    // pixman holds.
    struct Case {
        const char* entries;
        core::TqzPDMatrix matrix;
        bool shows;
    };
    const std::string unitCell = "/BBox [0 0 10 10] /XStep 10 /YStep 10";
    const Case cases[] = {
        {"/BBox [0 0 1e9 1e9] /XStep 1e9 /YStep 1e9", core::TqzPDMatrix(), false},
        {"/BBox [0 0 1e-6 1e-6] /XStep 1e-6 /YStep 1e-6", core::TqzPDMatrix(), false},
        {"/BBox [0 0 10 10] /XStep 0 /YStep -1", core::TqzPDMatrix(), false},
        {"/XStep 10 /YStep 10", core::TqzPDMatrix(), false},
        {unitCell.c_str(), core::TqzPDMatrix(0, 0, 0, 0, 0, 0), false},
        {unitCell.c_str(), core::TqzPDMatrix(6, 0, 0, 1e-5, 0, 0), true},
        {unitCell.c_str(), core::TqzPDMatrix(50, 1, 49.999, 1, 0, 0), true},
        // Cells too large for a surface, so far off that a step is below a
        // double's precision there: still a bounded number of cells.
        {unitCell.c_str(), core::TqzPDMatrix(5000, 0, 0, 5000, 0, -1e22), false},
    };
    for (const Case& c : cases) {
        auto pattern = Tiling(std::string("/PaintType 1 ") + c.entries, keep);
        ASSERT_NE(pattern, nullptr) << c.entries;
        Canvas target;
        cairo_rectangle(target.Cr(), 0, 0, 100, 100);
        PaintTiling(
            target.Cr(), *pattern, c.matrix,
            [](cairo_t* cell) {
                cairo_set_source_rgb(cell, 0, 1, 0);
                cairo_paint(cell);
            },
            false);
        EXPECT_TRUE(target.Sound()) << c.entries;
        EXPECT_FALSE(cairo_has_current_point(target.Cr())) << c.entries;
        if (c.shows) ExpectNear(target.At(50, 50), {0, 255, 0}, 8, c.entries);
    }
}

}  // namespace
}  // namespace qz::content
