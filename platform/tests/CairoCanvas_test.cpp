#include "platform/CairoCanvas.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::platform {
namespace {

TEST(CairoCanvas, RefusesSidesCairoCannotAddress) {
    EXPECT_THROW(CairoCanvas(0, 10, false), Exception);
    EXPECT_THROW(CairoCanvas(10, kMaxCanvasSide + 1, false), Exception);
    EXPECT_NO_THROW(CairoCanvas(1, 1, true));
}

TEST(CairoCanvas, PixelsComeOutAsRGBOnWhiteAndRoundTripThroughPNG) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "ARGB" : "RGB");
        // White below an RGB canvas; an ARGB one starts transparent, which
        // reads as white too.
        CairoCanvas canvas(20, 10, alpha);
        if (!alpha) canvas.Clear(1, 1, 1);
        cairo_t* cr = canvas.Context();
        // A half-transparent red square on the left half, rows from the top.
        cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
        cairo_rectangle(cr, 0, 0, 10, 10);
        cairo_fill(cr);
        EXPECT_EQ(canvas.Pixel(5, 5) >> 16, 0xFFu);
        EXPECT_NEAR(static_cast<int>((canvas.Pixel(5, 5) >> 8) & 0xFF), 128, 2);
        EXPECT_EQ(canvas.Pixel(15, 5), 0xFFFFFFu);
        EXPECT_EQ(canvas.Pixel(-1, 0), 0xFFFFFFu);
        const std::vector<uint8_t> rgb = canvas.RGBPixels();
        ASSERT_EQ(rgb.size(), 20u * 10u * 3u);
        EXPECT_EQ(rgb[(5 * 20 + 15) * 3], 255);

        MemoryStream png;
        canvas.WritePNG(png);
        ASSERT_GT(png.Bytes().size(), 8u);
        EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
        png.Seek(0, SeekOrigin::Beginning);
        Bitmap back;
        back.LoadFromStream(png);
        EXPECT_EQ(back.GetWidth(), 20);
        EXPECT_EQ(back.GetHeight(), 10);
    }
}

}  // namespace
}  // namespace qz::platform
