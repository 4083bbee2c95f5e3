#include "testing/RenderCompare.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/TempDir.h"

using namespace qz::testing;

namespace {

GrayImage Blank(int32_t w, int32_t h, uint8_t grey = 255) {
    GrayImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), grey);
    return image;
}

void FillRect(GrayImage& image, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t grey) {
    for (int32_t y = y0; y < y0 + h; ++y) {
        for (int32_t x = x0; x < x0 + w; ++x) {
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(x)] = grey;
        }
    }
}

TEST(RenderCompare, MeasuresBlockMeansAndTheWorstTile) {
    const GrayImage white = Blank(64, 64);
    EXPECT_EQ(CompareRenders(white, white).mean, 0.0);

    // A missing 16 x 16 square: 4 of 64 blocks differ fully, one tile wholly.
    GrayImage square = white;
    FillRect(square, 32, 16, 16, 16, 0);
    const RenderDifference d = CompareRenders(square, white);
    EXPECT_DOUBLE_EQ(d.mean, 255.0 * 4 / 64);
    EXPECT_DOUBLE_EQ(d.worstTile, 255.0);
    EXPECT_EQ(d.worstX, 32);
    EXPECT_EQ(d.worstY, 16);

    // A fine checkerboard against mid-grey: every pixel differs by half the
    // range, the block means hardly at all; anti-aliasing must not count.
    GrayImage checker = Blank(64, 64, 0);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = (y % 2); x < 64; x += 2)
            checker.pixels[static_cast<size_t>(y * 64 + x)] = 255;
    }
    EXPECT_LT(CompareRenders(checker, Blank(64, 64, 128)).mean, 1.0);

    // A difference in the partial blocks at the right edge still counts.
    GrayImage edge = Blank(20, 20);
    FillRect(edge, 16, 0, 4, 20, 0);
    const RenderDifference e = CompareRenders(edge, Blank(20, 20));
    EXPECT_DOUBLE_EQ(e.mean, 255.0 * 3 / 9);
    EXPECT_DOUBLE_EQ(e.worstTile, 255.0);
    EXPECT_EQ(e.worstX, 16);
}

TEST(RenderCompare, ToleratesRoundedSizesButNotOtherPages) {
    GrayImage wide = Blank(66, 64);
    FillRect(wide, 64, 0, 2, 64, 0);  // outside the common area
    EXPECT_EQ(CompareRenders(wide, Blank(64, 65)).mean, 0.0);
    // A page turned the other way, or drawn at another size, is not compared.
    EXPECT_THROW(CompareRenders(Blank(60, 80), Blank(80, 60)), std::invalid_argument);
    EXPECT_THROW(CompareRenders(Blank(64, 64), Blank(60, 64)), std::invalid_argument);
}

TEST(RenderCompare, JudgesByTheLargerOfTheAllowanceAndPdftocairosDifference) {
    struct Case {
        double mean, tile, cairoMean, cairoTile;
        bool ok;
    };
    const Case cases[] = {
        {1.9, 30, 0.1, 5, true},    // within the fixed allowances
        {2.1, 30, 0.1, 5, false},   // mean over 2
        {1.0, 33, 0.1, 5, false},   // tile over 32
        {4.4, 60, 3.0, 41, true},   // pdftocairo strays too: 1.5 times its figures
        {4.6, 60, 3.0, 41, false},  // ... and no more
        {2.0, 62, 3.0, 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mean) + " / " + std::to_string(c.tile));
        const RenderVerdict v =
            JudgeRender({c.mean, c.tile, 8, 16}, {c.cairoMean, c.cairoTile, 0, 0});
        EXPECT_EQ(v.ok, c.ok) << v.why;
        EXPECT_EQ(v.why.empty(), c.ok);
    }
    EXPECT_NE(JudgeRender({1, 40, 0, 0}, {}).why.find("at (0,0)"), std::string::npos);
}

TEST(RenderCompare, ComparesEachColourOnItsOwn) {
    // Red and a green of nearly the same lightness: a grey comparison would
    // call them alike.
    RgbImage red, green;
    for (RgbImage* image : {&red, &green}) {
        image->width = 16;
        image->height = 16;
    }
    for (int32_t i = 0; i < 256; ++i) {
        red.pixels.insert(red.pixels.end(), {200, 0, 0});
        green.pixels.insert(green.pixels.end(), {0, 102, 0});
    }
    const RenderDifference d = CompareRenders(red, green);
    EXPECT_DOUBLE_EQ(d.mean, 200.0);
    EXPECT_DOUBLE_EQ(d.worstTile, 200.0);
}

TEST(RenderCompare, ReadsPngOverWhite) {
    TempDir dir("qz-render-compare");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    row[0] = 0xFFFF0000;  // opaque red
    row[1] = 0x00000000;  // transparent: white below
    row[2] = 0x80000080;  // half-transparent blue, premultiplied
    cairo_surface_mark_dirty(surface);
    const auto path = dir.File("t.png");
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    const RgbImage image = ReadPng(path);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(image.At(0, 0), 0xFF0000u);
    EXPECT_EQ(image.At(1, 0), 0xFFFFFFu);
    EXPECT_NEAR(image.pixels[6], 127, 1);
    EXPECT_EQ(image.pixels[8], 255);
    EXPECT_THROW(ReadPng(dir.Write("bad.png", "not a png")), ToolError);
}

}  // namespace
