// Tiling patterns on whole pages: cells far below a pixel, far larger than
// the page, and far apart, drawn through the interpreter and judged by the
// mean colour of regions of the picture.

#include "content/render/TilingPaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/colour/PDPattern.h"
#include "content/render/PageRender.h"
#include "content/tests/ContentTestSupport.h"
#include "content/tests/ShadingTestSupport.h"
#include "filters/Registration.h"
#include "platform/CairoCanvas.h"

namespace qz::content {
namespace {

using Colour = std::array<double, 3>;

// A region of the picture, in pixels from the top left, and the mean colour
// it should have.
struct Region {
    const char* what;
    int x0, y0, x1, y1;
    Colour mean;
};

// The mean of a region of `rgb`, a picture `width` pixels wide.
Colour MeanColour(const std::vector<uint8_t>& rgb, int width, const Region& r) {
    Colour sum{};
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            for (size_t k = 0; k < 3; ++k) sum[k] += rgb[static_cast<size_t>(y * width + x) * 3 + k];
        }
    }
    const double count = static_cast<double>((r.x1 - r.x0) * (r.y1 - r.y0));
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

TEST(TilingPages, CellsOfEverySizeShowWhatTheyHold) {
    filters::RegisterFilters();
    const Colour red = {255, 0, 0}, white = {255, 255, 255}, blue = {0, 0, 255};
    struct Case {
        const char* name;
        int width, height;        // the page's, in points (pixels at 72 dpi)
        std::string pattern;      // the pattern's dictionary entries
        std::string cell;         // its content
        std::string page;         // the page's content
        std::vector<Region> regions;
    };
    const std::string fillPage = "/Pattern cs /P scn 0 0 100 100 re f";
    // 500 rectangles a fiftieth of the cell wide, apart, a quarter of it in
    // all.
    std::string tinySquares = "0 0 1 rg\n";
    for (int i = 0; i < 500; ++i) {
        tinySquares += std::to_string(i % 25 * 0.04) + " " + std::to_string(i / 25 * 0.05) + " 0.02 0.025 re f\n";
    }
    const Case cases[] = {
        // A quarter of each 0.01 pt cell is red: the page averages to pink,
        // not to the red of a square snapped out to a whole pixel.
        {"cells far below a pixel", 100, 100, "/PaintType 1 /BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01",
         "1 0 0 rg 0 0 0.005 0.005 re f", fillPage, {{"the page", 10, 10, 90, 90, {255, 191, 191}}}},
        // Many fills far below a sample of the cell each add their share,
        // not a whole sample: a quarter of the page is blue.
        {"many tiny fills in cells far below a pixel", 100, 100,
         "/PaintType 1 /Matrix [0.01 0 0 0.01 0 0] /BBox [0 0 1 1] /XStep 1 /YStep 1", tinySquares, fillPage,
         {{"the page", 10, 10, 90, 90, {191, 191, 255}}}},
        {"the same, uncoloured", 100, 100,
         "/PaintType 2 /Matrix [0.01 0 0 0.01 0 0] /BBox [0 0 1 1] /XStep 1 /YStep 1", tinySquares,
         "/CS cs 0 0 1 /P scn 0 0 100 100 re f", {{"the page", 10, 10, 90, 90, {191, 191, 255}}}},
        // Red in the lower half of each 10 pt row, across a cell 100,000 wide.
        {"a cell 100,000 units wide", 100, 100, "/PaintType 1 /BBox [0 0 100000 10] /XStep 100000 /YStep 10",
         "1 0 0 rg 0 0 50000 5 re f", fillPage,
         {{"a red row", 0, 96, 100, 99, red}, {"a white row", 0, 91, 100, 94, white},
          {"a red row higher up", 0, 16, 100, 19, red}}},
        // Too many rows to draw each straight onto the page: one surface.
        {"a cell 100,000 units wide on a tall page", 100, 800,
         "/PaintType 1 /BBox [0 0 100000 10] /XStep 100000 /YStep 10", "1 0 0 rg 0 0 50000 5 re f",
         "/Pattern cs /P scn 0 0 100 800 re f",
         {{"a red row", 0, 796, 100, 799, red}, {"a white row", 0, 791, 100, 794, white},
          {"a red row at the top", 0, 6, 100, 9, red}}},
        // The page lies inside the red quarter of one cell 50,000 pt wide.
        {"a cell under a pattern matrix of 5,000", 100, 100,
         "/PaintType 1 /Matrix [5000 0 0 5000 0 0] /BBox [0 0 10 10] /XStep 10 /YStep 10",
         "1 0 0 rg 0 0 5 5 re f", fillPage,
         {{"the left edge", 0, 0, 2, 100, red}, {"the bottom edge", 0, 98, 100, 100, red},
          {"the page", 0, 0, 100, 100, red}}},
        {"an uncoloured cell under a pattern matrix of 5,000", 100, 100,
         "/PaintType 2 /Matrix [5000 0 0 5000 0 0] /BBox [0 0 10 10] /XStep 10 /YStep 10", "0 0 5 5 re f",
         "/CS cs 0 0 1 /P scn 0 0 100 100 re f",
         {{"the left edge", 0, 0, 2, 100, blue}, {"the page", 0, 0, 100, 100, blue}}},
        // One red box with a black edge in a long box, its steps far apart:
        // sharp inside its edge, not a blurred dark frame.
        {"a long box with steps far apart", 4000, 400,
         "/PaintType 1 /BBox [0 0 3950 350] /XStep 90000 /YStep 90000", "1 0 0 rg 50 50 3950 300 re B",
         "50 50 3950 350 re /Pattern cs /P scn f",
         {{"inside the left edge", 53, 60, 90, 340, red}, {"inside the bottom edge", 60, 300, 3900, 346, red},
          {"the middle", 1000, 100, 3000, 300, red}, {"outside the box", 0, 0, 48, 400, white}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::OnePageFile file("/Resources << /Pattern << /P 5 0 R >> >> /Contents 4 0 R");
        file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(c.width) + " " +
                                std::to_string(c.height) + "] /Resources << /Pattern << /P 5 0 R >> /ColorSpace << /CS [/Pattern /DeviceRGB] >> >> "
                                "/Contents 4 0 R >>");
        file.Builder.SetStream(4, "<< >>", c.page);
        file.Builder.SetStream(5, "<< /PatternType 1 /TilingType 1 " + c.pattern + " >>", c.cell);
        file.Load();
        platform::CairoCanvas canvas(c.width, c.height, false);
        RenderToCanvas(file.Document, &canvas, 1, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), 72,
                       72, 0, true, false);
        const std::vector<uint8_t> rgb = canvas.RGBPixels();
        for (const Region& r : c.regions) {
            const Colour got = MeanColour(rgb, c.width, r);
            for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], r.mean[k], 12) << r.what << " channel " << k;
        }
    }
}

// A page of `points` x `points` filled with a pattern whose cell (`cell`,
// `step` pt a side) is turned by `degrees`, drawn at `dpi`; or, when
// `plain`, the same cells drawn one by one as plain content, each clipped
// to its box. An `uncoloured` cell is shown in red.
std::vector<uint8_t> TurnedCellsPage(double step, double degrees, int dpi, int points, const std::string& cell,
                                     bool uncoloured, bool plain) {
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    const std::string matrix = std::to_string(c) + " " + std::to_string(s) + " " + std::to_string(-s) + " " +
                               std::to_string(c) + " 0 0";
    const std::string box = "0 0 " + std::to_string(step) + " " + std::to_string(step);
    const std::string side = std::to_string(points);
    std::string content = (uncoloured ? "/CS cs 1 0 0 /P scn 0 0 " : "/Pattern cs /P scn 0 0 ") + side + " " + side +
                          " re f";
    if (plain) {
        // Every lattice position whose box can meet the page.
        const int reach = static_cast<int>(std::ceil(points * M_SQRT2 / step)) + 1;
        content = "0 0 " + side + " " + side + " re W n 1 0 0 rg 1 0 0 RG " + matrix + " cm\n";
        for (int j = -reach; j <= reach; ++j) {
            for (int i = -reach; i <= reach; ++i) {
                content += "q 1 0 0 1 " + std::to_string(i * step) + " " + std::to_string(j * step) + " cm " + box +
                           " re W n " + cell + " Q\n";
            }
        }
    }
    testing::OnePageFile file("/Resources << /Pattern << /P 5 0 R >> >> /Contents 4 0 R");
    file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
                            "] /Resources << /Pattern << /P 5 0 R >> /ColorSpace << /CS [/Pattern /DeviceRGB] >> >> "
                            "/Contents 4 0 R >>");
    file.Builder.SetStream(4, "<< >>", content);
    file.Builder.SetStream(5, "<< /PatternType 1 /TilingType 1 /PaintType " + std::string(uncoloured ? "2" : "1") +
                                  " /BBox [" + box + "] /XStep " + std::to_string(step) + " /YStep " +
                                  std::to_string(step) + " /Matrix [" + matrix + "] >>",
                           cell);
    file.Load();
    const auto pixels = static_cast<uint32_t>(points * dpi / 72);
    platform::CairoCanvas canvas(static_cast<int32_t>(pixels), static_cast<int32_t>(pixels), false);
    RenderToCanvas(file.Document, &canvas, 1, pixels, pixels, dpi, dpi, 0, true, false);
    return canvas.RGBPixels();
}

// Cells of hatching turned by any angle are drawn once (or once at each of
// a few fractions of a pixel) and put down again, however many the page
// holds, and show what the same cells drawn one by one show; where they
// are repeated through Cairo, each pixel's look-up wraps over a few periods
// of the repeated surface, not over every cell between it and the origin.
TEST(TilingPages, TurnedCellsAreDrawnOnceAndShowWhatTheirCellsHold) {
    filters::RegisterFilters();
    struct Case {
        double step, degrees;
        int dpi;
        bool uncoloured;
        // Drawn one by one too (a cell finer than a pixel would take
        // hundreds of thousands).
        bool compared;
    };
    const Case cases[] = {
        {1, 17, 300, false, true},  {2, 45, 150, false, true},   {5, 30, 300, false, true},
        {1, 17, 150, false, true},  {3, 0, 150, false, true},    {5, 30, 300, true, true},
        {0.2, 60, 300, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " pt at " + std::to_string(c.degrees) + " degrees, " +
                     std::to_string(c.dpi) + " dpi" + (c.uncoloured ? ", uncoloured" : ""));
        const double k = c.step;
        const std::string cell = std::string(c.uncoloured ? "" : "0 0 1 RG ") + std::to_string(0.3 * k) +
                                 " w 0 0 m " + std::to_string(k) + " " + std::to_string(k) + " l S " +
                                 (c.uncoloured ? "" : "1 0 0 rg ") + std::to_string(k / 4) + " " +
                                 std::to_string(k / 2) + " " + std::to_string(k / 5) + " " + std::to_string(k / 5) +
                                 " re f";
        constexpr int kPoints = 30;
        const std::vector<uint8_t> tiled =
            TurnedCellsPage(c.step, c.degrees, c.dpi, kPoints, cell, c.uncoloured, false);
        const TqzTilingWork work = LastTilingWork();
        EXPECT_GE(work.CellsDrawn, 1);
        EXPECT_LE(work.CellsDrawn, 4);
        EXPECT_LE(work.PeriodsAcross, 8);
        if (!c.compared) continue;
        const std::vector<uint8_t> plain = TurnedCellsPage(c.step, c.degrees, c.dpi, kPoints, cell, c.uncoloured, true);
        // The mean colour of blocks of 4 x 4 pixels: a cell put down again
        // lies up to half a pixel off its place, and a cell repeated through
        // Cairo takes whole pixels and snaps its rectangles to them, as on a
        // page; a cell a pixel or more out of place differs by far more.
        constexpr int kBlock = 4;
        const int width = kPoints * c.dpi / 72;
        double worst = 0;
        for (int by = 0; by + kBlock <= width; by += kBlock) {
            for (int bx = 0; bx + kBlock <= width; bx += kBlock) {
                const Region block{"block", bx, by, bx + kBlock, by + kBlock, {}};
                const Colour a = MeanColour(tiled, width, block), b = MeanColour(plain, width, block);
                for (size_t ch = 0; ch < 3; ++ch) worst = std::max(worst, std::fabs(a[ch] - b[ch]));
            }
        }
        EXPECT_LT(worst, 56);
    }
}

// A cell drawn straight onto the target that throws leaves the target as it
// was handed over: no group left open, its state restored.
TEST(TilingPages, AHugeCellThatFailsLeavesTheTargetAsItWas) {
    auto object = testing::ParseWithStreams(
        testing::StreamText("/PatternType 1 /PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""));
    auto made = MakePattern(nullptr, nullptr, "P", object.get());
    auto* pattern = dynamic_cast<TqzPDTilingPattern*>(made.get());
    ASSERT_NE(pattern, nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 0, 0, 50, 50);
    EXPECT_THROW(PaintTiling(
                     cr, *pattern, core::TqzPDMatrix(5000, 0, 0, 5000, 0, 0),
                     [](cairo_t*) { throw std::runtime_error("bad cell"); }, false),
                 std::runtime_error);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_get_group_target(cr), cairo_get_target(cr));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x1 - x0, 50);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace qz::content
