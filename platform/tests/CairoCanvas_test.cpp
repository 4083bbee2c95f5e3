#include "platform/CairoCanvas.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::platform {
namespace {

TEST(CairoCanvas, RefusesSidesCairoCannotAddress) {
    EXPECT_THROW(CairoCanvas(0, 10, false), Exception);
    EXPECT_THROW(CairoCanvas(10, kMaxCanvasSide + 1, false), Exception);
    EXPECT_NO_THROW(CairoCanvas(1, 1, true));
}

// A stream that takes nothing.
class RefusingStream final : public Stream {
  public:
    int64_t Read(void* /*buffer*/, int64_t /*count*/) override { return 0; }
    int64_t Write(const void* /*buffer*/, int64_t /*count*/) override { return 0; }
    int64_t Seek(int64_t /*offset*/, SeekOrigin /*origin*/) override { return 0; }
    int64_t Size() override { return 0; }
    void SetSize(int64_t /*size*/) override {}
};

Bitmap ReadBack(const CairoCanvas& canvas) {
    MemoryStream png;
    canvas.WritePNG(png);
    EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
    png.Seek(0, SeekOrigin::Beginning);
    Bitmap back;
    back.LoadFromStream(png);
    EXPECT_EQ(back.GetWidth(), canvas.GetWidth());
    EXPECT_EQ(back.GetHeight(), canvas.GetHeight());
    return back;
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

        // The file holds the canvas's own samples: RGB as read, or red at
        // half alpha and clear beside it, no longer premultiplied.
        const Bitmap back = ReadBack(canvas);
        ASSERT_EQ(back.GetPixelFormat(), alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
        const uint8_t* row = back.ScanLine(5);
        if (alpha) {
            EXPECT_EQ(std::vector<uint8_t>(row + 5 * 4, row + 6 * 4), (std::vector<uint8_t>{255, 0, 0, 128}));
            EXPECT_EQ(std::vector<uint8_t>(row + 15 * 4, row + 16 * 4), (std::vector<uint8_t>{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(std::vector<uint8_t>(row, row + 20 * 3),
                      std::vector<uint8_t>(rgb.begin() + 5 * 20 * 3, rgb.begin() + 6 * 20 * 3));
        }
    }
}

// Canvases of a page's size take whole huge pages of their own, and every
// canvas starts transparent even where its memory was used before.
TEST(CairoCanvas, PageSizedCanvasesStartAHugePageAndEveryCanvasStartsClear) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    struct Case {
        int32_t Width, Height;
        bool Alpha, OnHugePage;
    };
    const Case cases[] = {
        {612, 792, true, true},     // a letter page at 72 dpi, 1.9 MB of 2
        {1275, 1650, false, true},  // at 150 dpi, 8.4 MB of 10
        {500, 500, true, false},    // 1 MB: left to the allocator
        {20, 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        // Memory written and given back, which the canvas may be given.
        for (size_t size : {size_t{10} << 20, size_t{2} << 20, size_t{1} << 20}) {
            void* used = std::malloc(size);
            ASSERT_NE(used, nullptr);
            std::memset(used, 0xA5, size);
            std::free(used);
        }
        CairoCanvas canvas(c.Width, c.Height, c.Alpha);
        cairo_surface_t* surface = canvas.Surface();
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        if (c.OnHugePage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % kHugePage, 0u);
        }
        const size_t bytes =
            static_cast<size_t>(cairo_image_surface_get_stride(surface)) * static_cast<size_t>(c.Height);
        EXPECT_TRUE(std::all_of(data, data + bytes, [](unsigned char b) { return b == 0; }));
        // Drawn on and read back through the stride Cairo chose.
        cairo_set_source_rgb(canvas.Context(), 0, 0, 1);
        cairo_rectangle(canvas.Context(), c.Width - 2, c.Height - 2, 2, 2);
        cairo_fill(canvas.Context());
        EXPECT_EQ(canvas.Pixel(c.Width - 1, c.Height - 1), 0x0000FFu);
        EXPECT_EQ(canvas.Pixel(c.Width - 3, c.Height - 1), c.Alpha ? 0xFFFFFFu : 0u);
    }
}

TEST(CairoCanvas, AnOpaquePictureIsWrittenWithoutAlphaAndAFailedWriteIsReported) {
    CairoCanvas canvas(7, 3, true);
    canvas.Clear(0.2, 0.4, 0.6);
    const Bitmap back = ReadBack(canvas);
    ASSERT_EQ(back.GetPixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(std::vector<uint8_t>(back.ScanLine(2) + 6 * 3, back.ScanLine(2) + 7 * 3),
              (std::vector<uint8_t>{51, 102, 153}));
    RefusingStream refusing;
    EXPECT_THROW(canvas.WritePNG(refusing), EStreamError);
}

}  // namespace
}  // namespace qz::platform
