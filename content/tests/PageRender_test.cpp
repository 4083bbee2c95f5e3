// Page pictures at the document level: the PNG in a stream, drawn onto a
// canvas at each quarter turn, recorded as an SVG and played back.

#include "content/render/PageRender.h"

#include <gtest/gtest.h>

#include "content/device/PDRendering.h"
#include "content/tests/ContentTestSupport.h"
#include "platform/CairoCanvas.h"

namespace qz::content {
namespace {

using testing::OnePageFile;

// A page 200 by 100 points whose left half is red and right half blue.
class HalvesPage : public ::testing::Test {
protected:
    void SetUp() override {
        filters::RegisterFilters();
        file.Builder.SetStream(4, "<< >>", "1 0 0 rg 0 0 100 100 re f 0 0 1 rg 100 0 100 100 re f");
        file.Load();
    }
    // The colour at (x, y) of the canvas: 'r', 'b', 'w' or '?'.
    static char At(const platform::CairoCanvas& canvas, int32_t x, int32_t y) {
        const uint32_t pixel = canvas.Pixel(x, y);
        switch (pixel) {
            case 0xFF0000: return 'r';
            case 0x0000FF: return 'b';
            case 0xFFFFFF: return 'w';
            default: return '?';
        }
    }

    OnePageFile file{"/Contents 4 0 R"};
};

TEST_F(HalvesPage, RenderImageLeavesAPngAtTheStreamsStart) {
    platform::MemoryStream png;
    RenderImage(file.Document, png, 1, 72, 72, 0, false, false);
    EXPECT_EQ(png.Position(), 0);
    EXPECT_EQ(png.Bytes().substr(0, 4), "\x89PNG");
    EXPECT_THROW(RenderImage(file.Document, png, 2, 72, 72, 0, false, false), ExPageNotFound);
}

TEST_F(HalvesPage, QuarterTurnsOnACanvas) {
    struct Case {
        int32_t angle;
        uint32_t width, height;
        // Colours near the top left and the bottom right.
        char topLeft, bottomRight;
    };
    const Case cases[] = {{0, 200, 100, 'r', 'b'},    {90, 100, 200, 'r', 'b'},  {-270, 100, 200, 'r', 'b'},
                          {180, 200, 100, 'b', 'r'},  {270, 100, 200, 'b', 'r'}, {-90, 100, 200, 'b', 'r'},
                          {45, 200, 100, 'w', 'w'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        platform::CairoCanvas canvas(static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), false);
        canvas.Clear(0, 1, 0);
        RenderToCanvas(file.Document, &canvas, 1, c.width, c.height, 72, 72, c.angle, false, false);
        EXPECT_EQ(At(canvas, 5, 5), c.topLeft);
        EXPECT_EQ(At(canvas, static_cast<int32_t>(c.width) - 5, static_cast<int32_t>(c.height) - 5), c.bottomRight);
    }
    // Turned a quarter clockwise, the left (red) half is on top.
    platform::CairoCanvas turned(100, 200, false);
    RenderToCanvas(file.Document, &turned, 1, 100, 200, 72, 72, 90, false, false);
    EXPECT_EQ(At(turned, 90, 5), 'r');
    EXPECT_EQ(At(turned, 5, 195), 'b');
}

TEST_F(HalvesPage, RecordedPicturesPlayBackShiftedOrTurned) {
    platform::MemoryStream recording;
    RenderToMetafile(file.Document, recording, 1, 400, 200, 144, 144, 90, false, false);
    const std::string& svg = recording.Bytes();
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("width=\"400\" height=\"200\""), std::string::npos);
    EXPECT_EQ(PictureOfRecording(svg).substr(0, 4), "\x89PNG");

    // Drawn at 400 by 200 and shifted 150 left: the seam between the
    // halves (at 200) moves to 50.
    platform::CairoCanvas canvas(400, 200, false);
    RenderImageToDC(recording, canvas, 400, 200, 150, 0, 144, 144, 0, false, false);
    EXPECT_EQ(At(canvas, 45, 100), 'r');
    EXPECT_EQ(At(canvas, 55, 100), 'b');
    platform::CairoCanvas turned(200, 400, false);
    RenderImageToDC(recording, turned, 200, 400, 0, 0, 144, 144, 180, false, false);
    // Half a turn puts the blue half on the left, stretched over the box.
    EXPECT_EQ(At(turned, 20, 200), 'b');
    EXPECT_EQ(At(turned, 180, 200), 'r');

    platform::MemoryStream garbage(std::string("<svg>no picture</svg>"));
    EXPECT_THROW(RenderImageToDC(garbage, canvas, 10, 10, 0, 0, 72, 72, 0, false, false), ExNotAPicture);
    platform::MemoryStream badPng(std::string("\x89PNG not really"));
    EXPECT_THROW(RenderImageToDC(badPng, canvas, 10, 10, 0, 0, 72, 72, 0, false, false), ExNotAPicture);
    // A header asking for 60000 by 60000 pixels is refused before decoding.
    std::string huge = PictureOfRecording(svg).substr(0, 33);
    huge.replace(16, 8, std::string("\x00\x00\xea\x60\x00\x00\xea\x60", 8));
    platform::MemoryStream hugePng(RecordedPicture(huge, 10, 10));
    EXPECT_THROW(RenderImageToDC(hugePng, canvas, 10, 10, 0, 0, 72, 72, 0, false, false), ExNotAPicture);
}

}  // namespace
}  // namespace qz::content
