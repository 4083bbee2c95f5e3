// The page rendering device: pages of small files drawn through the
// interpreter, checked by reading pixels of the canvas.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDContents.h"
#include "content/render/PDImageDevice.h"
#include "content/state/PDState.h"
#include "core/PDRect.h"
#include "core/PDDictionary.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

// A one-page file: object 3 the page (MediaBox 0 0 200 100 unless `box`),
// object 4 its content, further objects as given.
class RenderFile {
public:
    RenderFile(const std::string& content, const std::string& resources = "<< >>",
               const std::string& box = "[0 0 200 100]", const std::string& pageExtra = "") {
        RegisterContentFactories();
        filters::RegisterFilters();
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Resources " + resources +
                           " /Contents 4 0 R " + pageExtra + " >>");
        Builder.SetStream(4, "<< >>", content);
    }

    // Draws the page at `dpi`; the canvas stays with the device.
    const platform::CairoCanvas& Render(double dpi = 72) {
        RenderWithin(kMaxPageDrawingWork, dpi);
        return *Device.GetCanvas();
    }
    // Draws the page at `dpi` with `limit` work for what its nested streams
    // draw (DrawingBudget.h); whether it was drawn whole.
    bool RenderWithin(int64_t limit, double dpi = 72) {
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
        document::TqzPDPage& page = *Document.GetPage(1);
        TqzPDContents* contents = GetContents(page);
        EXPECT_NE(contents, nullptr);
        int32_t rotate = page.GetRotate();
        contents->SetWorkLimit(limit);
        const bool whole = contents->Display(Device, dpi, dpi, 1, rotate, nullptr, page.GetMediaBox(), false);
        EXPECT_NE(Device.GetCanvas(), nullptr);
        EXPECT_EQ(cairo_status(Device.GetCanvas()->Context()), CAIRO_STATUS_SUCCESS);
        return whole;
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;
    platform::MemoryStream Png;
    TqzPDImageDevice Device{&Png, false, false, true};
};

// Channels of 0xRRGGBB within `tolerance` of each other.
bool Near(uint32_t actual, uint32_t expected, int tolerance = 3) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) return false;
    }
    return true;
}

::testing::AssertionResult PixelIs(const platform::CairoCanvas& canvas, int32_t x, int32_t y, uint32_t expected,
                                   int tolerance = 3) {
    const uint32_t actual = canvas.Pixel(x, y);
    if (Near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, expected %06X", x, y, actual, expected);
    return ::testing::AssertionFailure() << text;
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

TEST(PDImageDevice, PageSizeFollowsResolutionAndRotation) {
    {
        RenderFile file("");
        const auto& canvas = file.Render(150);
        // 200 x 100 points at 150 dpi: 416.67 x 208.33 pixels, every
        // partly covered pixel counted.
        EXPECT_EQ(canvas.GetWidth(), 417);
        EXPECT_EQ(canvas.GetHeight(), 209);
        EXPECT_TRUE(PixelIs(canvas, 10, 10, kWhite));
        EXPECT_FALSE(file.Png.Bytes().empty());
        EXPECT_EQ(file.Png.Bytes().substr(1, 3), "PNG");
    }
    {
        // A red square in the lower-left corner of a page turned by 90
        // degrees lands in the upper-left corner of the picture.
        RenderFile file("1 0 0 rg 0 0 20 20 re f", "<< >>", "[0 0 200 100]", "/Rotate 90");
        const auto& canvas = file.Render();
        EXPECT_EQ(canvas.GetWidth(), 100);
        EXPECT_EQ(canvas.GetHeight(), 200);
        EXPECT_TRUE(PixelIs(canvas, 5, 5, kRed));
        EXPECT_TRUE(PixelIs(canvas, 5, 195, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 95, 5, kWhite));
    }
}

TEST(PDImageDevice, FillsInEachDeviceColourSpace) {
    struct Case {
        std::string colour;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"1 0 0 rg", kRed}, {"0.5 g", 0x808080}, {"0 0 0 1 k", 0x231F20}, {"/DeviceRGB cs 0 0 1 sc", kBlue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        // y up in the file, down in the picture: the rectangle 10..60 x
        // 10..40 covers rows 60..90.
        RenderFile file(c.colour + " 10 10 50 30 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 35, 75, c.expected));
        EXPECT_TRUE(PixelIs(canvas, 35, 50, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 65, 75, kWhite));
    }
}

TEST(PDImageDevice, ClipsWithBothRules) {
    // Two nested squares as clip: non-zero keeps the inner one, even-odd
    // makes it a hole.
    const std::string squares = "20 20 60 60 re 40 40 20 20 re ";
    {
        RenderFile file(squares + "W n 0 0 1 rg 0 0 200 100 re f", "<< >>", "[0 0 100 100]");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, kBlue));
        EXPECT_TRUE(PixelIs(canvas, 30, 50, kBlue));
        EXPECT_TRUE(PixelIs(canvas, 10, 50, kWhite));
    }
    {
        RenderFile file(squares + "W* n 0 0 1 rg 0 0 200 100 re f", "<< >>", "[0 0 100 100]");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 30, 50, kBlue));
    }
    {
        // The clip ends with the Q that pops it.
        RenderFile file("q 0 0 10 10 re W n Q 1 0 0 rg 50 50 20 20 re f", "<< >>", "[0 0 100 100]");
        EXPECT_TRUE(PixelIs(file.Render(), 60, 40, kRed));
    }
}

TEST(PDImageDevice, StrokesWithWidthCapsAndHairlines) {
    {
        // A 10-unit line at 2x: 20 pixels thick around y = 50 (row 100 of 200).
        RenderFile file("0 g 10 w 20 50 m 180 50 l S");
        const auto& canvas = file.Render(144);
        EXPECT_TRUE(PixelIs(canvas, 200, 91, kBlack));
        EXPECT_TRUE(PixelIs(canvas, 200, 108, kBlack));
        EXPECT_TRUE(PixelIs(canvas, 200, 88, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 200, 112, kWhite));
        // Butt caps end at the end points.
        EXPECT_TRUE(PixelIs(canvas, 36, 100, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 44, 100, kBlack));
    }
    {
        // Square caps reach half the width beyond.
        RenderFile file("0 g 10 w 2 J 20 50 m 180 50 l S");
        EXPECT_TRUE(PixelIs(file.Render(144), 36, 100, kBlack));
    }
    {
        // A zero-width line is still one pixel wide.
        RenderFile file("0 g 0 w 20 50.5 m 180 50.5 l S");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 100, 49, kBlack, 40));
    }
    {
        // So it is under a matrix that squeezes y a hundredfold: a slanted
        // line from (20, 10) to (180, 90) crosses x = 100 at y = 50 about a
        // pixel thick, not widened along x.
        RenderFile file("q 1 0 0 0.01 0 0 cm 0 g 0 w 20 1000 m 180 9000 l S Q");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 100, 49, kBlack, 40) || PixelIs(canvas, 100, 50, kBlack, 40));
        EXPECT_TRUE(PixelIs(canvas, 100, 47, kWhite, 0));
        EXPECT_TRUE(PixelIs(canvas, 100, 52, kWhite, 0));
    }
    {
        // A dash of 10 on, 10 off.
        RenderFile file("0 g 4 w [10 10] 0 d 0 50 m 200 50 l S");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 5, 50, kBlack));
        EXPECT_TRUE(PixelIs(canvas, 15, 50, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 25, 50, kBlack));
    }
}

TEST(PDImageDevice, ThinRulesAndRectanglesSnapToWholePixels) {
    // Thin lines along the grid and rectangles land on whole pixels, sharp,
    // in the columns pdftoppm gives them: a 0.2-wide line at x = 20.8 in
    // column 21, a zero-width one at 40.8 in column 40.
    RenderFile file("0 g 0.2 w 20.8 10 m 20.8 90 l S 0 w 40.8 10 m 40.8 90 l S "
                    "1 0 0 rg 100.3 10.6 30.4 20.8 re f");
    const auto& canvas = file.Render();
    EXPECT_TRUE(PixelIs(canvas, 21, 50, kBlack, 0));
    EXPECT_TRUE(PixelIs(canvas, 20, 50, kWhite, 0));
    EXPECT_TRUE(PixelIs(canvas, 40, 50, kBlack, 0));
    EXPECT_TRUE(PixelIs(canvas, 41, 50, kWhite, 0));
    // The rectangle 100.3..130.7 x 10.6..31.4 covers columns 100..130 and
    // rows 69..88 fully and nothing else.
    for (const auto& [x, y, colour] : std::vector<std::tuple<int32_t, int32_t, uint32_t>>{
             {100, 80, kRed}, {130, 80, kRed}, {99, 80, kWhite}, {131, 80, kWhite},
             {110, 69, kRed}, {110, 88, kRed}, {110, 68, kWhite}, {110, 89, kWhite}}) {
        EXPECT_TRUE(PixelIs(canvas, x, y, colour, 0));
    }
}

TEST(PDImageDevice, ShapesOfNoWidthAndThinGlyphStrokesStayFaint) {
    // A filled rectangle of no height shows as a faint line in its row, not
    // a solid rule; glyph outlines stroked with a 0.1 line keep that width
    // (the current path, empty during text, says nothing of them).
    {
        RenderFile file("0 g 20 50 160 0 re f");
        const auto& canvas = file.Render();
        const uint32_t pixel = canvas.Pixel(100, 50);
        EXPECT_GT(pixel & 0xFF, 0xC0u);
        EXPECT_LT(pixel & 0xFF, 0xF8u);
        EXPECT_TRUE(PixelIs(canvas, 100, 49, kWhite, 0));
        EXPECT_TRUE(PixelIs(canvas, 100, 51, kWhite, 0));
    }
    {
        const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
        RenderFile file("BT 0 G 0.1 w 1 Tr /F1 80 Tf 10 10 Td (I) Tj ET", font);
        const auto& canvas = file.Render();
        uint32_t darkest = 0xFF;
        for (int32_t x = 0; x < 60; ++x) {
            for (int32_t y = 20; y < 90; ++y) darkest = std::min(darkest, canvas.Pixel(x, y) & 0xFF);
        }
        EXPECT_LT(darkest, 0xF8u);  // the stem's edges are drawn
        EXPECT_GT(darkest, 0x80u);  // and faint, not a solid pixel
    }
}

TEST(PDImageDevice, HostileStateNeverStopsTheDrawing) {
    // Each of these would put a Cairo context into an error state for good
    // if passed on as they stand; the red square after them must still be
    // drawn. The nearly flat matrices would go to Cairo as pattern matrices
    // past what pixman holds, and the page's surface would fail with them.
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true]"
                              " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >> >>";
    const std::string resources =
        "<< /Shading << /S0 " + axial + " >> /Pattern << /Sh << /PatternType 2 /Matrix [6 0 0 0.00001 0 0]"
        " /Shading " + axial + " >> >> /XObject << /Im 5 0 R >> >>";
    const std::vector<std::string> cases = {
        "q 6 0 0 0.00002 0 0 cm /S0 sh Q",                         // a shading under a flat matrix
        "q /Pattern cs /Sh scn 0 0 100 100 re f Q",                // a shading pattern's flat matrix
        "q 150 1 149.99 1 20 20 cm /Im Do Q",                      // a skewed image, far thinner than a pixel
        "q 0 0 0 0 0 0 cm 0 0 10 10 re f 0 w 0 0 m 5 5 l S Q",  // singular matrix
        "Q Q Q q Q Q",                                          // restores without saves
        "q [0 0] 0 d 0 0 m 50 50 l S Q",                        // a dash of nothing
        "q [-1 2] 0 d 0 0 m 50 50 l S Q",                       // a negative dash
        "q 1e30 0 0 1e30 0 0 cm 0 0 1 1 re f Q",                // coordinates far off the canvas
        "q -5 M 0 j 10 w 0 0 m 50 50 l 0 100 l S Q",            // a miter limit below 1
        "q [0.0001 0.0001] 0 d 0 0 m 1000000 1 l S Q",          // millions of dashes
    };
    for (const std::string& hostile : cases) {
        SCOPED_TRACE(hostile);
        RenderFile file(hostile + " 1 0 0 rg 150 50 20 20 re f", resources);
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8"
                               " /ColorSpace /DeviceGray >>",
                               std::string("\x00\x80\xc0\xff", 4));
        EXPECT_TRUE(PixelIs(file.Render(), 160, 40, kRed));
        EXPECT_EQ(file.Device.GetContextFailures(), 0);
    }
}

// A device whose images fail inside Cairo: each paints a gradient whose
// pattern matrix is past what pixman holds, which puts the canvas's context
// and surface into an error state for good, as any drawing Cairo cannot
// take would.
class FailingImageDevice : public TqzPDImageDevice {
public:
    using TqzPDImageDevice::TqzPDImageDevice;
    void DrawImage(TqzPDState& /*State*/, TqzPDImage& /*Image*/) override {
        cairo_t* cr = GetCanvas()->Context();
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 100, 0);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 0, 1);
        const cairo_matrix_t squeezed = {1, 0, 0, 1e5, 0, 0};
        cairo_pattern_set_matrix(gradient, &squeezed);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    }
};

TEST(PDImageDevice, AFailedOperationNeverEmptiesTheRestOfThePage) {
    // Red, then the failing image, then blue over the left half, then green
    // over the right quarter. On the page's own level the blue still shows,
    // cut by the clip in force (columns 100 to 149 stay bare); inside a form
    // the rest of the form is lost, the page after it is not.
    struct Case {
        const char* what;
        std::string content;
        uint32_t left, middle;  // at columns 50 and 125
        // The page says what the broken context left out.
        bool whole;
    };
    const Case cases[] = {
        {"on the page", "q 0 0 100 100 re W n 1 0 0 rg 0 0 200 100 re f /Im Do 0 0 1 rg 0 0 150 100 re f Q", kBlue,
         kWhite, true},
        {"in a form", "/F Do", kRed, kWhite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file(c.content + " 0 1 0 rg 150 0 50 100 re f", "<< /XObject << /Im 5 0 R /F 6 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceGray >>",
                               std::string(1, '\0'));
        file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                               " /Resources << /XObject << /Im 5 0 R >> >> >>",
                               "1 0 0 rg 0 0 100 100 re f /Im Do 0 0 1 rg 100 0 50 100 re f");
        file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
        document::TqzPDPage& page = *file.Document.GetPage(1);
        platform::MemoryStream png;
        FailingImageDevice device(&png, false, false, true);
        EXPECT_EQ(GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false), c.whole);
        EXPECT_EQ(LastPageDrawing().Fired, c.whole ? 0u : 1u << static_cast<uint32_t>(TqzDrawingBound::DrawingFailures));
        ASSERT_NE(device.GetCanvas(), nullptr);
        EXPECT_EQ(device.GetContextFailures(), 1);
        EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
        const platform::CairoCanvas& canvas = *device.GetCanvas();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, c.left));
        EXPECT_TRUE(PixelIs(canvas, 125, 50, c.middle));
        EXPECT_TRUE(PixelIs(canvas, 175, 50, 0x00FF00));
    }
}

// The page `content` drawn by a FailingImageDevice, with /Im a one-pixel image.
void RenderFailing(const std::string& content, FailingImageDevice& device) {
    RenderFile file(content, "<< /XObject << /Im 5 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                           " /ColorSpace /DeviceGray >>",
                           std::string(1, '\0'));
    file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
    document::TqzPDPage& page = *file.Document.GetPage(1);
    GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
    ASSERT_NE(device.GetCanvas(), nullptr);
}

TEST(PDImageDevice, FailedOperationsReplaceThePageContextABoundedNumberOfTimes) {
    // Each image breaks the context and each fill after it would replace it,
    // copying the canvas and laying the clip again: past the bound the page
    // draws nothing more, and the picture is still written with what came
    // before.
    std::string content = "0 0 200 100 re W n 1 0 0 rg 0 0 200 100 re f 0 0 1 rg";
    for (int32_t i = 0; i < kMaxPageRenewals + 8; ++i) content += " /Im Do 0 0 50 100 re f";
    platform::MemoryStream png;
    FailingImageDevice device(&png, false, false, true);
    RenderFailing(content, device);
    // The bound, and once more to write the picture; the page says it was
    // drawn in part, naming the bound.
    EXPECT_EQ(device.GetContextFailures(), kMaxPageRenewals + 1);
    EXPECT_EQ(LastPageDrawing().Fired, 1u << static_cast<uint32_t>(TqzDrawingBound::DrawingFailures));
    EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
    EXPECT_TRUE(PixelIs(*device.GetCanvas(), 150, 50, kRed));
}

TEST(PDImageDevice, ClipsPastTheBoundAreNotKeptAndHoldTheContextBackUntilRestored) {
    // More clips in force than are kept: after the failing image the blue
    // would draw without them, so nothing draws until Q drops them; the
    // green after it draws on a fresh context.
    std::string content = "1 0 0 rg 0 0 200 100 re f q";
    for (size_t i = 0; i <= kMaxPageClips; ++i) content += " 1 0 198 100 re W n";
    content += " /Im Do 0 0 1 rg 0 0 100 100 re f Q 0 1 0 rg 150 0 50 100 re f";
    FailingImageDevice device(nullptr, false, false, true);
    RenderFailing(content, device);
    EXPECT_EQ(device.GetContextFailures(), 1);
    EXPECT_EQ(LastPageDrawing().Fired, 1u << static_cast<uint32_t>(TqzDrawingBound::DrawingFailures));
    EXPECT_TRUE(PixelIs(*device.GetCanvas(), 50, 50, kRed));
    EXPECT_TRUE(PixelIs(*device.GetCanvas(), 175, 50, 0x00FF00));
}

TEST(PDImageDevice, OpacityFromExtGState) {
    RenderFile file("/A gs 1 0 0 rg 10 10 50 50 re f 0 0 1 RG 20 w 100 50 m 190 50 l S",
                    "<< /ExtGState << /A << /ca 0.5 /CA 0.25 >> >> >>");
    const auto& canvas = file.Render();
    EXPECT_TRUE(PixelIs(canvas, 30, 60, 0xFF8080));
    EXPECT_TRUE(PixelIs(canvas, 150, 50, 0xBFBFFF));
}

// A pixel of ours expected to be `expected` and pdftoppm's alike.
struct Probe {
    const char* what;
    int32_t x, y;
    uint32_t expected;
};

template <size_t N>
void ExpectProbes(const platform::CairoCanvas& canvas, const qz::testing::RgbImage& theirs, const Probe (&probes)[N]) {
    for (const Probe& p : probes) {
        EXPECT_TRUE(PixelIs(canvas, p.x, p.y, p.expected, 8)) << p.what;
        EXPECT_TRUE(PixelIs(canvas, p.x, p.y, theirs.At(p.x, p.y), 8)) << p.what << " against pdftoppm";
    }
}

// A transfer function set by gs adjusts every colour painted while it is
// in force (fills, images, shadings; /TR2 before /TR, /Identity and Q
// ending it), as pdftoppm and Ghostscript draw them. An array of four
// adjusts red, green and blue each by its own, as Ghostscript does
// (pdftoppm takes the first function for all when one is /Identity).
TEST(PDImageDevice, TransferFunctionsAdjustWhatIsPainted) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    const std::string invert = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
    const std::string half = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >>";
    RenderFile file("q /Inv gs 0.25 g 0 0 50 50 re f 1 0 0 rg 50 0 50 50 re f q 50 0 0 50 100 0 cm /Im Do Q "
                    "q 150 0 50 50 re W n /Sh sh Q Q "
                    "q /Both gs 0.25 g 0 50 50 50 re f Q q /Four gs 0.2 0.4 0.6 rg 50 50 50 50 re f Q "
                    "q /Inv gs /Id gs 0.25 g 100 50 50 50 re f Q 0.25 g 150 50 50 50 re f",
                    "<< /ExtGState << /Inv << /TR " + invert + " >> /Both << /TR " + invert + " /TR2 " + half +
                        " >> /Four << /TR [" + invert + " /Identity " + half +
                        " /Identity] >> /Id << /TR /Identity >> >> /XObject << /Im 5 0 R >> "
                        "/Shading << /Sh 6 0 R >> >>");
    file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 >>",
                           std::string("\x40\x80\xc0\xff\x00\x00", 6));
    file.Builder.Set(6, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [150 0 200 0] /Function << "
                        "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> /Extend [true true] >>");
    qz::testing::TempDir dir("qz-transfer");
    const qz::testing::RgbImage theirs = qz::testing::RenderPageRgb(dir.Write("page.pdf", file.Builder.Write()), 1, 72);
    const auto& canvas = file.Render();
    const Probe probes[] = {
        {"grey inverted", 25, 75, 0xBFBFBF}, {"red inverted", 75, 75, 0x00FFFF},
        {"image", 110, 75, 0xBF7F3F},        {"image's red", 140, 75, 0x00FFFF},
        {"shading", 160, 75, 0xC9C9C9},      {"shading's end", 190, 75, 0x303030},
        {"TR2 before TR", 25, 25, 0x202020}, {"identity", 125, 25, 0x404040},
        {"after Q", 175, 25, 0x404040},
    };
    ExpectProbes(canvas, theirs, probes);
    EXPECT_TRUE(PixelIs(canvas, 75, 25, 0xCC664D, 3)) << "four functions";
}

// Pictures kept for being put down again (Type 3 glyphs in colours of their
// own, transparency groups) are drawn through the transfer in force: one
// drawn under none is not put down under an inverting one, nor the other
// way round, and the plain glyph shown a third time is put down from the
// picture its second showing kept (its procedure measured once, then drawn
// three times).
TEST(PDImageDevice, KeptPicturesAreKeptPerTransfer) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    const std::string show = "BT /T 40 Tf (a) Tj ET ";
    RenderFile file("q 1 0 0 1 10 10 cm " + show + "Q q /Inv gs 1 0 0 1 60 10 cm " + show + "Q q 1 0 0 1 110 10 cm " +
                        show + "Q q 1 0 0 1 160 10 cm " + show + "Q q /Half gs /G Do Q q /Half gs /Inv gs 1 0 0 1 50 0 cm /G Do Q "
                        "q /Half gs 1 0 0 1 100 0 cm /G Do Q",
                    "<< /ExtGState << /Inv << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> "
                    "/Half << /ca 0.5 >> >> /Font << /T 5 0 R >> /XObject << /G 7 0 R >> >>");
    file.Builder.Set(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                        "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                        "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << >> >>");
    file.Builder.SetStream(6, "<< >>", "1000 0 d0 0 0 1 rg 0 0 1000 1000 re f");
    file.Builder.SetStream(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [1 0 0 1 10 55] "
                              "/Group << /S /Transparency >> >>",
                           "0 0 1 rg 0 0 40 40 re f");
    qz::testing::TempDir dir("qz-kept-transfer");
    const qz::testing::RgbImage theirs = qz::testing::RenderPageRgb(dir.Write("page.pdf", file.Builder.Write()), 1, 72);
    const auto& canvas = file.Render();
    const Probe probes[] = {
        {"glyph", 30, 70, 0x0000FF},       {"glyph inverted", 80, 70, 0xFFFF00}, {"glyph again", 130, 70, 0x0000FF},
        {"glyph kept", 180, 70, 0x0000FF},
        {"group", 30, 25, 0x8080FF},       {"group inverted", 80, 25, 0xFFFF80}, {"group again", 130, 25, 0x8080FF},
    };
    ExpectProbes(canvas, theirs, probes);
    // Measured, then drawn once without the transfer and once with it.
    EXPECT_EQ(file.Device.GetCounts().Type3ProceduresRun, 3);
}

TEST(PDImageDevice, FormXObjectsWithMatrixBoxAndGroupOpacity) {
    {
        // The form draws a red square at its origin, moved by its matrix to
        // (100, 20) and cut by its box to 10 x 10.
        RenderFile file("/F Do", "<< /XObject << /F 5 0 R >> >>");
        file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 100 20] >>",
                               "1 0 0 rg 0 0 40 40 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 105, 75, kRed));
        EXPECT_TRUE(PixelIs(canvas, 115, 75, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 105, 65, kWhite));
    }
    {
        // A transparency group at half opacity is composed once: its two
        // overlapping squares show one shade, not two.
        RenderFile file("/A gs /F Do", "<< /ExtGState << /A << /ca 0.5 >> >> /XObject << /F 5 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                               "0 0 1 rg 10 10 50 50 re f 30 10 50 50 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 20, 60, 0x8080FF));
        EXPECT_TRUE(PixelIs(canvas, 45, 60, 0x8080FF));
    }
    {
        // In a knockout group the half-transparent blue square replaces the
        // red one where they overlap instead of being laid over it.
        RenderFile file("/F Do", "<< /XObject << /F 5 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                               " /Group << /S /Transparency /K true >>"
                               " /Resources << /ExtGState << /A << /ca 0.5 >> >> >> >>",
                               "/A gs 1 0 0 rg 10 10 50 50 re f 0 0 1 rg 30 10 50 50 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 20, 60, 0xFF8080));
        EXPECT_TRUE(PixelIs(canvas, 45, 60, 0x8080FF));
        EXPECT_TRUE(PixelIs(canvas, 70, 60, 0x8080FF));
    }
}

TEST(PDImageDevice, KnockoutGroupsKnockOutByShape) {
    // A knockout group draws a red bar, then an object over its right part:
    // where the object shows, the red goes; where it does not, the red stays.
    struct Case {
        const char* what;
        std::string object;
        uint32_t overRed, pastRed;  // at x 80 (over the red bar) and 130
    };
    const std::vector<Case> cases = {
        {"a half-opaque knockout group", "/C Do", 0x8080FF, 0x8080FF},
        {"an image whose soft mask hides its left half", "q 100 0 0 50 60 10 cm /Im Do Q", kRed, kBlue},
        // A soft mask in the graphics state knocks out as far as it lets
        // the object show, as other readers draw it.
        {"a rectangle under a soft mask of one half", "/H gs 0 0 1 rg 60 10 100 50 re f", 0x800080, 0x8080FF},
        {"a rectangle under a soft mask hiding its left part", "/L gs 0 0 1 rg 60 10 100 50 re f", kRed, kBlue},
        // Faded to nothing an object keeps its shape: under it the group's
        // initial backdrop (the clear page) shows again.
        {"a rectangle faded to nothing", "/Z gs 0 0 1 rg 60 10 100 50 re f", kWhite, kWhite},
        {"a group faded to nothing", "/Z gs /E Do", kWhite, kWhite},
        // An opaque object hides the red wholly (drawn in place); a
        // half-opaque one shows the initial backdrop through it.
        {"an opaque rectangle", "0 0 1 rg 60 10 100 50 re f", kBlue, kBlue},
        {"a half-opaque rectangle", "/Hf gs 0 0 1 rg 60 10 100 50 re f", 0x8080FF, 0x8080FF},
        // Blended with the initial backdrop (white), not with the red: by
        // the stroke's own coverage, not the fill of its path.
        {"a half-opaque thick stroke", "/Hs gs 0 0 1 RG 20 w 60 35 m 160 35 l S", 0x8080FF, 0x8080FF},
        {"a multiplied rectangle", "/Mu gs 0 1 1 rg 60 10 100 50 re f", 0x00FFFF, 0x00FFFF},
        {"an image faded to nothing", "/Z gs q 100 0 0 50 60 10 cm /Pl Do Q", kWhite, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file("/F Do", "<< /XObject << /F 5 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                               " /Group << /S /Transparency /K true >>"
                               " /Resources << /XObject << /C 6 0 R /Im 7 0 R /E 11 0 R /Pl 12 0 R >>"
                               " /ExtGState << /H << /SMask << /S /Luminosity /G 9 0 R >> >>"
                               " /L << /SMask << /S /Luminosity /G 10 0 R /BC [0] >> >> /Z << /ca 0 >>"
                               " /Hf << /ca 0.5 >> /Hs << /CA 0.5 >> /Mu << /BM /Multiply >> >> >> >>",
                               "1 0 0 rg 10 10 100 50 re f " + c.object);
        file.Builder.SetStream(9, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                               "0.5 g 0 0 200 100 re f");
        file.Builder.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                               "1 g 100 0 100 100 re f");
        file.Builder.SetStream(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                               "0 0 1 rg 60 10 100 50 re f");
        file.Builder.SetStream(12,
                               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceRGB >>",
                               std::string("\x00\x00\xff", 3));
        file.Builder.SetStream(6,
                               "<< /Type /XObject /Subtype /Form /BBox [50 0 200 100]"
                               " /Group << /S /Transparency /K true >>"
                               " /Resources << /ExtGState << /A << /ca 0.5 >> >> >> >>",
                               "/A gs 0 0 1 rg 60 10 100 50 re f");
        file.Builder.SetStream(7,
                               "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceRGB /SMask 8 0 R >>",
                               std::string("\x00\x00\xff\x00\x00\xff", 6));
        file.Builder.SetStream(8,
                               "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceGray >>",
                               std::string("\x00\xff", 2));
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 30, 60, kRed));
        EXPECT_TRUE(PixelIs(canvas, 80, 60, c.overRed));
        EXPECT_TRUE(PixelIs(canvas, 130, 60, c.pastRed));
    }
}

TEST(PDImageDevice, ObjectsDrawnApartTakeSurfacesOfTheirOwnSize) {
    // In a knockout group that is not isolated, and under a soft mask, each
    // object is drawn apart on surfaces of its own. Those take in what the
    // object can touch, however far its stroke, glyphs, image or shading
    // reach, not the whole clip: the object shows whole over the red page,
    // and the pixels of the surfaces made follow the object's size.
    struct Case {
        const char* what;
        std::string object;
        int32_t x, y;  // a pixel the object paints blue, near its reach
        int64_t area;  // pixels the object can touch, generously
    };
    std::string squares;
    constexpr int32_t kSquares = 300;
    for (int32_t i = 0; i < kSquares; ++i) {
        squares += std::to_string(10 + i % 180) + " " + std::to_string(10 + (i * 7) % 80) + " 1 1 re f ";
    }
    const std::vector<Case> cases = {
        {"a square", "0 0 1 rg 90 40 20 20 re f", 100, 50, 30 * 30},
        {"a thick stroke", "0 0 1 RG 20 w 1 j 100 40 m 100 60 l S", 108, 50, 70 * 90},
        // Twenty pixels wide across, a tenth of one along: the width
        // reaches far past what the matrix's area scale tells.
        {"a stroke stretched by its matrix", "q 20 0 0 0.1 0 0 cm 0 0 1 RG 1 w 1 M 5 400 m 5 600 l S Q", 108, 50,
         50 * 70},
        // An 80-point I of Helvetica has its stem at x 96..104.
        {"a stroked glyph", "BT /F1 80 Tf 1 Tr 10 w 1 j 0 0 1 RG 90 10 Td (I) Tj ET", 107, 50, 45 * 90},
        {"an image", "q 40 0 0 40 80 30 cm /Im Do Q", 100, 50, 45 * 45},
        {"a shading in a clip", "q 80 30 40 40 re W n /Sh sh Q", 100, 50, 45 * 45},
        {"a rectangle filled with a shading pattern", "/Pattern cs /P scn 80 30 40 40 re f", 100, 50, 45 * 45},
        {"a square under a soft mask", "/SM gs 0 0 1 rg 90 40 20 20 re f", 100, 50, 30 * 30},
        {"three hundred small squares", "0 0 1 rg " + squares, 10, 89, kSquares * 6 * 6},
    };
    const std::string blue = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >>";
    const std::string shading =
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function " + blue + " /Extend [true true] >>";
    const std::string resources =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
        " /XObject << /K 5 0 R /Im 6 0 R >> /Shading << /Sh " + shading + " >>"
        " /Pattern << /P << /PatternType 2 /Shading " + shading + " >> >>"
        " /ExtGState << /SM << /SMask << /S /Luminosity /G 7 0 R >> >> >> >>";
    // The knockout group's own surface and the copy of its backdrop, each
    // as large as the page.
    constexpr int64_t kGroupSurfaces = 2 * 200 * 100;
    for (const Case& c : cases) {
        for (const bool knockout : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (knockout ? " in a knockout group" : " under a soft mask"));
            RenderFile file("1 0 0 rg 0 0 200 100 re f " + (knockout ? "/K Do" : "/SM gs " + c.object), resources);
            file.Builder.SetStream(5,
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                                   " /Group << /S /Transparency /K true >> /Resources " + resources + " >>",
                                   c.object);
            file.Builder.SetStream(6,
                                   "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                                   " /ColorSpace /DeviceRGB >>",
                                   std::string("\x00\x00\xff", 3));
            file.Builder.SetStream(7,
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                                   "1 g 0 0 200 100 re f");
            const auto& canvas = file.Render();
            EXPECT_TRUE(PixelIs(canvas, c.x, c.y, kBlue));
            EXPECT_TRUE(PixelIs(canvas, 2, 2, kRed));
            const int64_t made = file.Device.GetSurfacePixelsMade();
            EXPECT_GT(made, 0);
            // Each object of the knockout group takes three surfaces: its
            // own, its shape and what shows of it over the backdrop.
            EXPECT_LE(made, knockout ? kGroupSurfaces + 3 * c.area : c.area);
        }
    }
}

TEST(PDImageDevice, KnockoutObjectsThatAreNotOpaqueTakeNoSurfacesOfThePagesSize) {
    // A hundred objects, each drawn twice in one place, half-opaque or
    // blended, in a knockout group over a red page: the second replaces
    // the first, blended with the red (initial) backdrop. Fills of whole
    // pixels take no surface of their own; other objects surfaces of their
    // own bounds.
    struct Case {
        const char* what;
        std::string state;
        const char* object;  // at (x, y)
        double shift;        // of the objects off whole pixels
        uint32_t colour;     // at the middle of the first object
        int64_t each;        // surface pixels one drawing may take
    };
    const std::vector<Case> cases = {
        {"half-opaque squares", "/H gs 0 0 1 rg", "%g %g 4 4 re f ", 0, 0x800080, 0},
        {"half-opaque multiplied squares", "/HM gs 0 0 1 rg", "%g %g 4 4 re f ", 0, 0x800000, 0},
        {"half-opaque squares off whole pixels", "/H gs 0 0 1 rg", "%g %g 4 4 re f ", 0.5, 0x800080, 2 * 9 * 9},
        {"half-opaque strokes", "/H gs 0 0 1 RG 4 w 1 j", "q 1 0 0 1 %g %g cm 0 2 m 4 2 l S Q ", 0, 0x800080, 2 * 16 * 16},
    };
    constexpr int32_t kObjects = 100;
    // The knockout group's own surface and the copy of its backdrop.
    constexpr int64_t kGroupSurfaces = 2 * 200 * 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string objects = c.state + " ";
        for (int32_t i = 0; i < kObjects; ++i) {
            char one[64];
            std::snprintf(one, sizeof one, c.object, 10 + (i % 20) * 9 + c.shift, 10 + (i / 20) * 16 + c.shift);
            objects += std::string(one) + one;
        }
        RenderFile file("1 0 0 rg 0 0 200 100 re f /K Do", "<< /XObject << /K 5 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /K true >>"
                               " /Resources << /ExtGState << /H << /ca 0.5 /CA 0.5 >>"
                               " /HM << /ca 0.5 /BM /Multiply >> >> >> >>",
                               objects);
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 12, 88, c.colour));
        EXPECT_TRUE(PixelIs(canvas, 5, 5, kRed));
        EXPECT_LE(file.Device.GetSurfacePixelsMade(), kGroupSurfaces + kObjects * 2 * c.each);
    }
}

TEST(PDImageDevice, BlendModesOfTheGraphicsState) {
    // Inside a transparency group, cyan then magenta multiplied give blue
    // where they overlap; a screened yellow over the group's clear backdrop
    // stays yellow. The device reads /BM from the dictionary the interpreter
    // hands over with a gs's opacities.
    RenderFile file("/G Do", "<< /XObject << /G 5 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >>"
                           " /Resources << /ExtGState 6 0 R >> >>",
                           "/M gs 0 1 1 rg 10 10 60 60 re f 1 0 1 rg 40 30 60 60 re f /S gs 1 1 0 rg 120 10 60 60 re f");
    file.Builder.Set(6, "<< /M << /BM /Multiply >> /S << /BM [/Unknown /Screen] >> >>");
    file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
    document::TqzPDPage& page = *file.Document.GetPage(1);
    struct HandingOver : TqzPDImageDevice {
        using TqzPDImageDevice::TqzPDImageDevice;
        core::TqzPDDictionary* States = nullptr;
        int32_t Calls = 0;
        void UpdateFillOpacity(TqzPDState& State) override {
            // The first call comes from the start of the page, then one per gs.
            static const char* const kNames[] = {"", "M", "S"};
            if (FCurrentExtGStateDict == nullptr && States != nullptr && Calls >= 1 && Calls <= 2) {
                FCurrentExtGStateDict = document::AsDictionary(States->LookUp(kNames[Calls]));
                TqzPDImageDevice::UpdateFillOpacity(State);
                FCurrentExtGStateDict = nullptr;
            } else {
                TqzPDImageDevice::UpdateFillOpacity(State);
            }
            ++Calls;
        }
    } device(nullptr, false, false, true);
    device.States = document::AsDictionary(file.Document.GetBaseDoc()->GetObject(6));
    ASSERT_NE(device.States, nullptr);
    GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
    const auto& canvas = *device.GetCanvas();
    EXPECT_TRUE(PixelIs(canvas, 20, 80, 0x00FFFF));
    EXPECT_TRUE(PixelIs(canvas, 55, 50, kBlue));
    EXPECT_TRUE(PixelIs(canvas, 90, 30, 0xFF00FF));
    EXPECT_TRUE(PixelIs(canvas, 150, 60, 0xFFFF00));
}

TEST(PDImageDevice, GroupsComposeWithWhatLiesUnderThem) {
    // A grey band (0.5) under a group whose yellow rectangle multiplies.
    // Where the group is not isolated the multiply acts on the band; where
    // the page holds nothing the page's own clear backdrop leaves yellow.
    struct Case {
        const char* what;
        std::string group, inside, atDo;
        uint32_t onBand, offBand;
    };
    const std::string multiply = "/M gs 1 1 0 rg 20 20 160 60 re f";
    const std::vector<Case> cases = {
        {"not isolated: the highlight shows the band", "", multiply, "", 0x808000, 0xFFFF00},
        {"isolated: nothing under the multiply", "/I true", multiply, "", 0xFFFF00, 0xFFFF00},
        {"not isolated at half opacity", "", multiply, "/H gs", 0x808040, 0xFFFF80},
        {"under a soft mask of one half", "", multiply, "/S gs", 0x808040, 0xFFFF80},
        // The group multiplied as one object: its half-opaque yellow,
        // without the band it was drawn over, is what multiplies.
        {"blended as one object", "", "/H gs 1 1 0 rg 20 20 160 60 re f", "/M gs", 0x808040, 0xFFFF80},
        // Darken takes the darker of each component: the green's red and
        // blue, the band's green.
        {"darkening as one object", "", "0 1 0 rg 20 20 160 60 re f", "/D gs", 0x008000, 0x00FF00},
        // Knocked out, the blue replaces the red and multiplies with the
        // band alone; composed, it multiplies with the red too.
        {"knockout, not isolated", "/K true", "1 0 0 rg 20 20 160 60 re f /M gs 0 0 1 rg 20 20 160 60 re f",
         "", 0x000080, 0x0000FF},
        // Faded to nothing, the blue still knocks the red out: the band
        // under the group shows there.
        {"knockout, not isolated, the blue faded to nothing", "/K true",
         "1 0 0 rg 20 20 160 60 re f /Z gs 0 0 1 rg 20 20 160 60 re f", "", 0x808080, kWhite},
        {"neither knockout nor isolated", "", "1 0 0 rg 20 20 160 60 re f /M gs 0 0 1 rg 20 20 160 60 re f", "",
         kBlack, kBlack},
        {"knockout and isolated", "/K true /I true",
         "1 0 0 rg 20 20 160 60 re f /M gs 0 0 1 rg 20 20 160 60 re f", "", kBlue, kBlue},
    };
    const std::string states =
        "/ExtGState << /M << /BM /Multiply >> /D << /BM /Darken >> /H << /ca 0.5 >> /Z << /ca 0 >>"
        " /S << /SMask << /S /Luminosity /G 6 0 R >> >> >>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file("0.5 g 0 40 200 20 re f " + c.atDo + " /G Do", "<< /XObject << /G 5 0 R >> " + states + " >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency " +
                                   c.group + " >> /Resources << " + states + " >> >>",
                               c.inside);
        file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "0.5 g 0 0 200 100 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 100, 50, c.onBand));
        EXPECT_TRUE(PixelIs(canvas, 100, 30, c.offBand));
        EXPECT_TRUE(PixelIs(canvas, 10, 50, 0x808080));
    }
}

TEST(PDImageDevice, ScreenOnAnEmptyPageShowsTheColour) {
    // The page is its own group over a clear backdrop, laid on the paper
    // at the end: a screened red where nothing was painted is red, not the
    // paper's white; over the grey square it lightens.
    RenderFile file("0.5 g 40 10 50 50 re f /S gs 1 0 0 rg 10 10 50 50 re f",
                    "<< /ExtGState << /S << /BM /Screen >> >> >>");
    const auto& canvas = file.Render();
    EXPECT_TRUE(PixelIs(canvas, 30, 70, kRed));
    EXPECT_TRUE(PixelIs(canvas, 50, 70, 0xFF8080));
    EXPECT_TRUE(PixelIs(canvas, 80, 70, 0x808080));
    EXPECT_TRUE(PixelIs(canvas, 150, 70, kWhite));
}

TEST(PDImageDevice, PartPixelsAtThePageEdgeArePainted) {
    // Pages of 30 x 20.25 and 3.84 x 3.84 points: the canvas takes in the
    // last, partly covered row and column, and a page-filling image or
    // shape paints them whole, not faded by the clip to the page's box.
    struct Case {
        std::string box, content;
        int32_t width, height;
    };
    const std::vector<Case> cases = {
        {"[0 0 30 20.25]", "q 30 0 0 20.25 0 0 cm /Im Do Q", 30, 21},
        {"[0 0 30 20.25]", "0 0 1 rg -5 -5 m 40 -5 l 40 30 l -5 30 l -8 10 l h f", 30, 21},
        {"[0 0 3.84 3.84]", "q 3.84 0 0 3.84 0 0 cm /Im Do Q", 4, 4},
        {"[0 0 3.84 3.84]", "0 0 1 rg -5 -5 m 9 -5 l 9 9 l -5 9 l -8 2 l h f", 4, 4},
        // A form whose box is the page's clips to it as the page does.
        {"[0 0 30 20.25]", "/Fm Do", 30, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box + " " + c.content);
        RenderFile file(c.content, "<< /XObject << /Im 5 0 R /Fm 6 0 R >> >>", c.box);
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceRGB >>",
                               std::string("\x00\x00\xff", 3));
        file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 30 20.25] >>",
                               "0 0 1 rg -5 -5 50 50 re f");
        const auto& canvas = file.Render();
        ASSERT_EQ(canvas.GetWidth(), c.width);
        ASSERT_EQ(canvas.GetHeight(), c.height);
        for (int32_t x = 0; x < c.width; ++x) EXPECT_TRUE(PixelIs(canvas, x, c.height - 1, kBlue));
        for (int32_t y = 0; y < c.height; ++y) EXPECT_TRUE(PixelIs(canvas, c.width - 1, y, kBlue));
    }
    {
        // A clip that leaves a quarter of the top row out still cuts there.
        RenderFile file("0 0 30 20 re W n 0 0 1 rg 0 0 30 20.25 re f", "<< >>", "[0 0 30 20.25]");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 10, 0, 0x4040FF, 8));
        EXPECT_TRUE(PixelIs(canvas, 10, 10, kBlue));
    }
}

TEST(PDImageDevice, LuminositySoftMask) {
    // The mask's group paints white on the left half only, directly or
    // through a form of its own (an ordinary form, not a mask again): the
    // blue fill shows there and nowhere else.
    const std::vector<std::string> groups = {"1 g 0 0 100 100 re f", "/Half Do"};
    for (const std::string& group : groups) {
        SCOPED_TRACE(group);
        RenderFile file("/M gs 0 0 1 rg 0 0 200 100 re f",
                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >>"
                               " /Resources << /XObject << /Half 6 0 R >> >> >>",
                               group);
        file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "1 g 0 0 100 100 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, kBlue));
        EXPECT_TRUE(PixelIs(canvas, 150, 50, kWhite));
    }
    {
        // The transfer function maps each luminosity to the mask's value,
        // its results held to 0..1; outside the group's box the mask is the
        // backdrop's luminosity mapped the same way. The group is black on
        // its left half, white on its right; its box is the page's left half.
        struct Case {
            const char* what;
            std::string entries;
            uint32_t underBlack, underWhite, pastBox;  // at x 25, 75 and 150
        };
        const std::vector<Case> cases = {
            {"narrowed to 0.25 .. 0.75, white backdrop",
             "/BC [1] /TR << /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>", 0xBFBFFF, 0x4040FF,
             0x4040FF},
            {"reaching past 0 and 1, grey backdrop",
             "/BC [0.5] /TR << /FunctionType 2 /Domain [0 1] /C0 [-1] /C1 [2] /N 1 >>", kWhite, kBlue, 0x8080FF},
            {"inverted, black backdrop by default", "/TR 6 0 R", kBlue, kWhite, kBlue},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            RenderFile file("/M gs 0 0 1 rg 0 0 200 100 re f",
                            "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R " + c.entries + " >> >> >> >>");
            file.Builder.SetStream(5,
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                                   " /Group << /S /Transparency /CS /DeviceGray >> >>",
                                   "0 g 0 0 50 100 re f 1 g 50 0 50 100 re f");
            file.Builder.SetStream(6, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{1 exch sub}");
            const auto& canvas = file.Render();
            EXPECT_TRUE(PixelIs(canvas, 25, 50, c.underBlack));
            EXPECT_TRUE(PixelIs(canvas, 75, 50, c.underWhite));
            EXPECT_TRUE(PixelIs(canvas, 150, 50, c.pastBox));
        }
    }
    {
        // An alpha mask takes the group's coverage, whatever its colour.
        RenderFile file("/M gs 0 0 1 rg 0 0 200 100 re f",
                        "<< /ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> >> >>");
        file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "0 g 0 0 100 100 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, kBlue));
        EXPECT_TRUE(PixelIs(canvas, 150, 50, kWhite));
    }
}

TEST(PDImageDevice, SoftMasksComeFromTheirGroupsAsDrawnFromTheStateAtTheDo) {
    // The mask's group, its box [60 20 100 60] away from the origin, paints
    // white in its colour space over the box's left half and ends with the
    // matrix, the clip or the colour changed (a Do puts them back). The
    // blue fill shows where the group paints; in the box's right half and
    // past the box the mask is the backdrop's: black in the group's space
    // unless /BC gives another colour, which an alpha mask ignores. Drawn
    // over nothing and, blending, over the backdrop alike.
    struct Space {
        const char* name;
        std::string white, black, bcBlack, bcWhite;
        // The page through a backdrop of the space's black: full black ink
        // is a dark grey, through which an eighth of the fill shows.
        uint32_t throughBlack;
    };
    const std::vector<Space> spaces = {
        {"DeviceGray", "1 g", "0 g", "[0]", "[1]", kWhite},
        {"DeviceRGB", "1 1 1 rg", "0 0 0 rg", "[0 0 0]", "[1 1 1]", kWhite},
        {"DeviceCMYK", "0 0 0 0 k", "0 0 0 1 k", "[0 0 0 1]", "[0 0 0 0]", 0xDFDFFF},
    };
    enum class Backdrop { None, Black, White };
    struct Tail {
        const char* what;
        // The content, given the white and the black of the space.
        std::string (*content)(const Space&);
    };
    const std::vector<Tail> tails = {
        {"restored", [](const Space& s) { return "q " + s.white + " 20 0 0 40 60 20 cm 0 0 1 1 re f Q"; }},
        {"matrix left changed", [](const Space& s) { return s.white + " 20 0 0 40 60 20 cm 0 0 1 1 re f"; }},
        {"clip left changed", [](const Space& s) { return s.white + " 60 20 20 40 re W n 0 0 200 100 re f"; }},
        {"colour left changed", [](const Space& s) { return s.white + " 60 20 20 40 re f " + s.black; }},
        {"all three left changed",
         [](const Space& s) { return s.white + " 1 0 0 2 60 20 cm 0 0 20 20 re W n -60 -20 200 100 re f " + s.black; }},
    };
    struct Way {
        const char* what;
        std::string group, before;
    };
    const std::vector<Way> ways = {
        {"isolated", " /I true", ""},
        {"not isolated", "", ""},
        // Screen leaves white white and the backdrop as it was.
        {"blending with the backdrop", "", "/Sc gs "},
    };
    for (const bool alpha : {false, true}) {
        for (const Space& space : spaces) {
            for (const Backdrop backdrop : {Backdrop::None, Backdrop::Black, Backdrop::White}) {
                const std::string bc = backdrop == Backdrop::None    ? ""
                                       : backdrop == Backdrop::Black ? " /BC " + space.bcBlack
                                                                     : " /BC " + space.bcWhite;
                for (const Tail& tail : tails) {
                    for (const Way& way : ways) {
                        SCOPED_TRACE(std::string(alpha ? "alpha" : "luminosity") + ", " + space.name + "," +
                                     (bc.empty() ? " no /BC" : bc) + ", " + tail.what + ", " + way.what);
                        const std::string mask = std::string("<< /S /") + (alpha ? "Alpha" : "Luminosity") +
                                                 " /G 5 0 R" + bc + " >>";
                        RenderFile file("/M gs 0 0 1 rg 0 0 200 100 re f",
                                        "<< /ExtGState << /M << /SMask " + mask + " >> >> >>");
                        file.Builder.SetStream(5,
                                               "<< /Type /XObject /Subtype /Form /BBox [60 20 100 60]"
                                               " /Group << /S /Transparency /CS /" + std::string(space.name) +
                                                   way.group + " >> /Resources << /ExtGState << /Sc << /BM /Screen >> >> >> >>",
                                               way.before + tail.content(space));
                        const auto& canvas = file.Render();
                        const uint32_t unpainted = alpha                           ? kWhite
                                                   : backdrop == Backdrop::White ? kBlue
                                                                                 : space.throughBlack;
                        EXPECT_TRUE(PixelIs(canvas, 70, 60, kBlue));
                        EXPECT_TRUE(PixelIs(canvas, 90, 60, unpainted));
                        EXPECT_TRUE(PixelIs(canvas, 150, 50, unpainted));
                        EXPECT_TRUE(PixelIs(canvas, 30, 50, unpainted));
                    }
                }
            }
        }
    }
}

TEST(PDImageDevice, AnImageWithASoftMaskOfItsOwnTakesItInPlaceOfTheStates) {
    // The graphics state's soft mask lets nothing through (its group paints
    // nothing over a black backdrop); an image with /SMask shows through
    // its own mask alone, any other image not at all.
    struct Case {
        const char* what;
        std::string image;
        uint32_t shown;
    };
    const std::vector<Case> cases = {
        {"a soft mask of its own, opaque", "/SMask 7 0 R", kRed},
        {"a soft mask of its own, half", "/SMask 8 0 R", 0xFF8080},
        {"no mask", "", kWhite},
        {"a colour-key mask", "/Mask [0 0 0 0 0 0]", kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file("/M gs q 100 0 0 100 0 0 cm /Im Do Q 0 0 1 rg 150 50 10 10 re f",
                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Im 6 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                               " /Group << /S /Transparency /CS /DeviceGray >> >>",
                               "q Q");
        file.Builder.SetStream(6,
                               "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                               " /ColorSpace /DeviceRGB " + c.image + " >>",
                               std::string("\xff\x00\x00", 3));
        const std::string gray = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                                 " /ColorSpace /DeviceGray >>";
        file.Builder.SetStream(7, gray, std::string("\xff", 1));
        file.Builder.SetStream(8, gray, std::string("\x80", 1));
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 50, 50, c.shown));
        // What follows the image is under the state's mask again.
        EXPECT_TRUE(PixelIs(canvas, 155, 45, kWhite));
    }
}

TEST(PDImageDevice, ASoftMaskSetAgainIsDrawnOnceAtTheSizeOfItsBox) {
    // The mask's group is white over its box (20 x 20 at (10, 10)): the
    // blue fill shows there and nowhere else. A mask set again under the
    // same matrix, clip box and colours is not drawn again, however often;
    // one that differs in any of them is. Each drawing takes surfaces of
    // the box's size, not the page's.
    struct Case {
        const char* what;
        std::string sets;
        int32_t drawn;
    };
    std::string again;
    std::string saved;
    for (int i = 0; i < 200; ++i) {
        again += "/M gs ";
        saved += "q /M gs Q ";
    }
    const std::vector<Case> cases = {
        {"set once", "/M gs", 1},
        {"set 200 times", again, 1},
        {"set and restored 200 times", saved + "/M gs", 1},
        {"under another matrix", "q 1 0 0 1 50 0 cm /M gs Q /M gs", 2},
        {"under a clip that cuts its box", "q 15 15 50 50 re W n /M gs Q /M gs", 2},
        {"under a clip that leaves its box whole", "q 5 5 100 50 re W n /M gs Q /M gs", 1},
        {"with another fill colour", "q 1 0 0 rg /M gs Q /M gs", 2},
        {"through another dictionary alike", "/N gs /M gs", 2},
    };
    // The group over its box and the mask with a pixel around it; the fill
    // drawn apart through the mask takes its own size.
    constexpr int32_t kMask = 20 * 20 + 22 * 22;
    constexpr int64_t kFill = 102 * 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file(c.sets + " 0 0 1 rg 0 0 100 100 re f",
                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >>"
                        " /N << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [10 10 30 30] /Group << /S /Transparency >> >>",
                               "1 g 0 0 200 100 re f");
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 20, 80, kBlue));
        EXPECT_TRUE(PixelIs(canvas, 35, 80, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 50, 50, kWhite));
        EXPECT_EQ(file.Device.GetSoftMasksDrawn(), c.drawn);
        EXPECT_LE(file.Device.GetMaskPixelsMade(), c.drawn * kMask);
        EXPECT_LE(file.Device.GetSurfacePixelsMade(), kFill);
    }
}

TEST(PDImageDevice, SoftMaskBoxesPastAnyPageAreCutToTheClip) {
    // Boxes of a billion units, of numbers past what a double holds, and a
    // box under a matrix as large: the mask takes the clip's pixels at most
    // (40 x 40 here) and the page draws on.
    const std::string huge(400, '9');
    struct Case {
        const char* what;
        std::string form;
        // The white group covers the clip and the fill shows; a box or matrix
        // past any double is no box, as the other readers take it.
        bool shows;
    };
    const std::vector<Case> cases = {
        {"a box of a billion", "/BBox [0 0 1000000000 1000000000]", true},
        {"a box past any double", "/BBox [-" + huge + " -" + huge + " " + huge + " " + huge + "]", false},
        {"a matrix past any double", "/BBox [0 0 1 1] /Matrix [" + huge + " 0 0 " + huge + " 0 0]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file("10 10 40 40 re W n /M gs 0 0 1 rg 0 0 200 100 re f",
                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form " + c.form + " /Group << /S /Transparency >> >>",
                               "1 g -1000 -1000 2000 2000 re f");
        const auto& canvas = file.Render();
        if (c.shows) {
            EXPECT_TRUE(PixelIs(canvas, 30, 70, kBlue));
        }
        EXPECT_TRUE(PixelIs(canvas, 100, 50, kWhite));
        EXPECT_LE(file.Device.GetSoftMasksDrawn(), 1);
        EXPECT_LE(file.Device.GetMaskPixelsMade(), 40 * 40 + 42 * 42);
        EXPECT_LE(file.Device.GetSurfacePixelsMade(), 40 * 40);
    }
}

TEST(PDImageDevice, NestedSoftMasksTakeWorkLinearInTheirDepth) {
    // Groups nested `depth` deep, each drawing the next twice: as its
    // luminosity soft mask and, through that mask, as content; each level
    // adds a square of its own (x 5 + 12 level). Drawn as written this
    // doubles at each level; each mask is drawn once (and once more taken
    // with the mask of a group drawn straight), and the page is what the
    // mask values give (grey 0.8 at alpha 0.8 through a mask of 0.8 is
    // 214 over white; deeper the masks fade everything but the last
    // squares).
    struct Case {
        int32_t depth;
        std::vector<std::tuple<int32_t, int32_t, uint32_t>> pixels;
    };
    const std::vector<Case> cases = {
        {1, {{20, 20, 0xD6D6D6}, {100, 50, 0xE3E3FF}, {10, 90, kBlack}}},
        {2, {{20, 20, 0xE5E5E5}, {100, 50, kWhite}, {22, 90, 0x800000}, {10, 90, kWhite}}},
        {3, {{20, 20, 0xF4F4F4}, {34, 90, 0xAB0000}, {22, 90, 0xEEE6E6}}},
        {8, {{20, 20, kWhite}, {100, 50, kWhite}, {94, 90, 0xE00000}, {82, 90, 0xF1C6C6}, {70, 90, kWhite}}},
        // Past the depth of groups drawn apart: groups drawn straight take
        // the masks they set with the one at their Do.
        {16, {{20, 20, kWhite}, {100, 50, kWhite}, {190, 90, 0xEF0000}, {178, 90, 0xF7BCBC}, {166, 90, 0xFEFBFB}}},
    };
    const std::string group =
        "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceRGB >>";
    const auto nest = [&](int32_t depth) {
        auto file = std::make_unique<RenderFile>("q /F Do Q",
                                                 "<< /XObject << /F " + std::to_string(5 + depth) + " 0 R >> >>");
        file->Builder.SetStream(5, "<< " + group + " >>", "0.8 g 0 0 200 100 re f 0 0 1 rg 50 25 100 50 re f");
        for (int32_t level = 0; level < depth; ++level) {
            const std::string next = std::to_string(5 + level) + " 0 R";
            char square[64];
            std::snprintf(square, sizeof square, " %.2f 0 0 rg %d 5 10 10 re f", double(level) / depth,
                          5 + 12 * level);
            file->Builder.SetStream(6 + level,
                                    "<< " + group + " /Resources << /ExtGState << /M << /SMask << /S /Luminosity /G " +
                                        next + " >> >> >> /XObject << /N " + next + " >> >> >>",
                                    std::string("q /M gs /N Do Q") + square);
        }
        return file;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::unique_ptr<RenderFile> nested = nest(c.depth);
        RenderFile& file = *nested;
        const auto& canvas = file.Render();
        for (const auto& [x, y, colour] : c.pixels) EXPECT_TRUE(PixelIs(canvas, x, y, colour));
        EXPECT_GE(file.Device.GetSoftMasksDrawn(), c.depth);
        EXPECT_LE(file.Device.GetSoftMasksDrawn(), 2 * c.depth);
        // Each drawing: the group over the page, the mask with a pixel
        // around it, and its product with a mask it is taken with.
        EXPECT_LE(file.Device.GetMaskPixelsMade(), 2 * c.depth * (200 * 100 + 2 * 202 * 102));
    }
    // At every depth each mask and each group is drawn once (a group is
    // met as a mask's content and again as content through that mask), each
    // level takes one surface of the page's size beside its mask's, and the
    // page's drawing budget is never cut.
    for (int32_t depth = 1; depth <= 16; ++depth) {
        SCOPED_TRACE(depth);
        const std::unique_ptr<RenderFile> file = nest(depth);
        TqzDrawingBudget budget;
        {
            const TqzPageDrawingScope scope(budget);
            file->Render();
        }
        EXPECT_FALSE(budget.Cut());
        EXPECT_EQ(file->Device.GetSoftMasksDrawn(), depth);
        EXPECT_EQ(file->Device.GetGroupsDrawnApart(), depth);
        EXPECT_LE(file->Device.GetMaskPixelsMade(), depth * (200 * 100 + 202 * 102));
        EXPECT_LE(file->Device.GetSurfacePixelsMade(), depth * 200 * 100);
    }
    {
        // Past the depth streams may nest: what is cut there is kept for the
        // depth it was drawn at, where each level meets its mask and group.
        const std::unique_ptr<RenderFile> file = nest(kMaxDrawNesting + 8);
        TqzDrawingBudget budget;
        {
            const TqzPageDrawingScope scope(budget);
            file->Render();
        }
        EXPECT_FALSE(budget.Cut());
        EXPECT_LE(file->Device.GetSoftMasksDrawn(), 2 * kMaxDrawNesting);
    }
}

TEST(PDImageDevice, AGroupDrawnAgainIsPutDownFromWhatWasKept) {
    // A group (a square in the colour it inherits, a blue one) put down at
    // half opacity, and one whose square multiplies cyan with what lies
    // under it, over a yellow page. A group met again under the same matrix,
    // clip box and inherited state is put down from what was kept, through
    // the clip in force then; one that blends with its backdrop is drawn
    // over it each time.
    struct Case {
        const char* what;
        std::string content;
        int32_t drawn;
        std::vector<std::tuple<int32_t, int32_t, uint32_t>> pixels;
    };
    const std::vector<Case> cases = {
        {"twice in one place", "/H gs /G Do /G Do", 1, {{25, 75, 0x404040}, {65, 75, 0x4040FF}, {150, 50, kWhite}}},
        {"under another colour", "/H gs /G Do 1 0 0 rg /G Do", 2, {{25, 75, 0xBF4040}, {65, 75, 0x4040FF}}},
        {"under another matrix", "/H gs /G Do 1 0 0 1 100 0 cm /G Do", 2,
         {{25, 75, 0x808080}, {125, 75, 0x808080}, {165, 75, 0x8080FF}}},
        {"through two halves of its box",
         "/H gs q 0 0 m 100 0 l 0 100 l h W n /G Do Q q 100 0 m 100 100 l 0 100 l h W n /G Do Q", 1,
         {{15, 85, 0x808080}, {55, 85, 0x8080FF}, {75, 65, 0x8080FF}}},
        {"blending with its backdrop", "1 1 0 rg 0 0 200 100 re f /H gs /B Do 1 0 0 1 100 0 cm /B Do", 3,
         {{25, 75, 0x80FF00}, {125, 75, 0x80FF00}, {75, 50, 0xFFFF00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file(c.content, "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /G 5 0 R /B 6 0 R >> >>");
        const std::string group = "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>";
        file.Builder.SetStream(5, "<< " + group + " >>", "10 10 30 30 re f 0 0 1 rg 50 10 30 30 re f");
        file.Builder.SetStream(6, "<< " + group + " /Resources << /ExtGState << /M << /BM /Multiply >> >> >> >>",
                               "/M gs 0 1 1 rg 10 10 30 30 re f");
        const auto& canvas = file.Render();
        for (const auto& [x, y, colour] : c.pixels) EXPECT_TRUE(PixelIs(canvas, x, y, colour));
        EXPECT_EQ(file.Device.GetGroupsDrawnApart(), c.drawn);
    }
}

TEST(PDImageDevice, ImagesLandOnTheirRectangle) {
    // A 2 x 2 image (red, green / blue, white, rows from the top) stretched
    // over 100 x 50 at (50, 25); a 1-bit stencil painted in the fill colour
    // where its samples are 0.
    RenderFile file("q 100 0 0 50 50 25 cm /Im Do Q q 0 0 1 rg 20 0 0 20 10 10 cm /Mk Do Q",
                    "<< /XObject << /Im 5 0 R /Mk 6 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8"
                           " /ColorSpace /DeviceRGB >>",
                           std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    file.Builder.SetStream(6,
                           "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true"
                           " /BitsPerComponent 1 >>",
                           std::string("\x40", 1));
    const auto& canvas = file.Render();
    // Page y 25..75 is rows 25..75; the image's top row is the upper one.
    EXPECT_TRUE(PixelIs(canvas, 60, 35, kRed));
    EXPECT_TRUE(PixelIs(canvas, 140, 35, 0x00FF00));
    EXPECT_TRUE(PixelIs(canvas, 60, 65, kBlue));
    EXPECT_TRUE(PixelIs(canvas, 140, 65, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 45, 50, kWhite));
    // The stencil's first sample (0) paints blue, its second (1) nothing.
    EXPECT_TRUE(PixelIs(canvas, 14, 80, kBlue));
    EXPECT_TRUE(PixelIs(canvas, 26, 80, kWhite));
}

// The canvas's pixels, every byte.
std::string CanvasBytes(const platform::CairoCanvas& canvas) {
    cairo_surface_t* surface = canvas.Surface();
    cairo_surface_flush(surface);
    const auto* bytes = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
    return {bytes, static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                       static_cast<size_t>(cairo_image_surface_get_height(surface))};
}

TEST(PDImageDevice, AnImageDrawnAgainLooksAsOneDrawnOnce) {
    // The same image drawn at several places, sizes and turns, against the
    // same page whose every drawing names a copy of its own: what is kept
    // of an image, or decoded again for a drawing after its first, gives
    // the pixels of a first decoding. Large rasters are kept only from
    // their second drawing on, small ones at once while the cache is small.
    // At 288 dpi every place spans whole pixels, so that a kept raster is
    // drawn over exactly the pixels a fresh one is.
    struct Case {
        const char* what;
        int32_t width, height;
        std::vector<std::string> places;
    };
    const std::vector<Case> cases = {
        {"a small image five times", 24, 12,
         {"20 0 0 10 5 5", "40 0 0 20 30 5", "20 0 0 10 80 60", "0 20 -10 0 150 10", "20 0 0 10 5 5"}},
        {"a large image at two sizes", 900, 450, {"200 0 0 100 0 0", "100 0 0 50 50 25", "200 0 0 100 0 0"}},
        {"a large image four times at one size", 900, 450,
         {"100 0 0 50 0 0", "100 0 0 50 100 50", "100 0 0 50 0 50", "100 0 0 50 100 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string samples;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) samples.push_back(static_cast<char>((x * 7 + y * 13) % 256));
        }
        const std::string image = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(c.width) +
                                  " /Height " + std::to_string(c.height) +
                                  " /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>";
        const std::string data = qz::testing::FlateCompress(samples);
        std::vector<std::string> pictures;
        for (const bool copies : {false, true}) {
            std::string content, names;
            for (size_t i = 0; i < c.places.size(); ++i) {
                const std::string name = copies ? "/I" + std::to_string(i) : "/I0";
                content += "q " + c.places[i] + " cm " + name + " Do Q ";
                if (copies || i == 0) names += name + " " + std::to_string(5 + i) + " 0 R ";
            }
            RenderFile file(content, "<< /XObject << " + names + ">> >>");
            for (size_t i = 0; i < (copies ? c.places.size() : 1); ++i) {
                file.Builder.SetStream(static_cast<int32_t>(5 + i), image, data);
            }
            pictures.push_back(CanvasBytes(file.Render(288)));
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

TEST(PDImageDevice, AScanHeldAByteAPixelPaintsAsItsColours) {
    // A bilevel scan drawn small is held as greys, a byte a pixel, and made
    // ARGB a band of rows at a time where it lies on the pixels one to one;
    // its twin, under a soft mask that hides nothing, is held as RGBA. Both
    // give the same bytes in every place and state. At 300 dpi the page is
    // 833 pixels wide, painted in bands of 78 rows (of the clip's columns
    // only, under a clip).
    std::string bits;
    for (int32_t y = 0; y < 1200; ++y)
        for (int32_t x = 0; x < 250; ++x) bits.push_back(static_cast<char>((x * 37 + y * 11 + x * y) % 256));
    const std::string head = "<< /Type /XObject /Subtype /Image /Width 2000 /Height 1200 /BitsPerComponent 1"
                             " /ColorSpace /DeviceGray /Filter /FlateDecode";
    const std::string data = qz::testing::FlateCompress(bits);
    const std::string states = "/ExtGState << /Half << /ca 0.5 >> /Mul << /BM /Multiply >> /Inv << /TR 7 0 R >> >>";
    struct Case {
        const char* what;
        std::string before, place;
    };
    const std::vector<Case> cases = {
        {"upright", "", "200 0 0 100 0 0"},
        {"flipped", "", "-200 0 0 -100 200 100"},
        {"turned", "", "0 100 -100 0 150 0"},
        {"at fractions of a point", "", "130.3 0 0 70.7 10.2 5.1"},
        {"skewed", "", "150 30 -20 60 30 5"},
        {"at half opacity over red", "1 0 0 rg 0 0 200 100 re f /Half gs", "200 0 0 100 0 0"},
        {"multiplied over red", "1 0 0 rg 0 0 200 100 re f /Mul gs", "200 0 0 100 0 0"},
        {"through a transfer", "/Inv gs", "200 0 0 100 0 0"},
        {"under a small clip", "25.3 20.7 60 40 re W n", "200 0 0 100 0 0"},
        // Kept from its second drawing on, then made ARGB once and kept so.
        {"four times", "q 200 0 0 100 0 0 cm /Im Do Q q 200 0 0 100 0 0 cm /Im Do Q q 200 0 0 100 0 0 cm /Im Do Q",
         "200 0 0 100 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> pictures;
        for (const bool masked : {false, true}) {
            RenderFile file(c.before + " q " + c.place + " cm /Im Do Q",
                            "<< /XObject << /Im 5 0 R >> " + states + " >>");
            file.Builder.SetStream(5, head + (masked ? " /SMask 6 0 R >>" : " >>"), data);
            file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                                      " /ColorSpace /DeviceGray >>",
                                   std::string(1, '\xff'));
            file.Builder.SetStream(7, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{1 exch sub}");
            pictures.push_back(CanvasBytes(file.Render(300)));
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

TEST(PDImageDevice, ImagesCoverThePixelsTheyTouchAndMasksTheNearest) {
    // A black image and a black image mask of 1 x 16 samples over device
    // x 5.3..15.7 (mask: 105.3..115.7) and rows 10.3..12.22: the image
    // covers every pixel it touches, columns 5..15 and rows 10..12, so that
    // the strips of a banded scan meet; the mask, like a glyph of a bitmap
    // font, the pixels between the nearest edges, columns 105..115 and
    // rows 10..11.
    RenderFile file("q 10.4 0 0 1.92 5.3 87.78 cm /Im Do Q q 10.4 0 0 1.92 105.3 87.78 cm /Mk Do Q",
                    "<< /XObject << /Im 5 0 R /Mk 6 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Image /Width 1 /Height 16 /BitsPerComponent 8"
                           " /ColorSpace /DeviceGray >>",
                           std::string(16, '\0'));
    file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Image /Width 1 /Height 16 /ImageMask true >>",
                           std::string(16, '\0'));
    const auto& canvas = file.Render();
    for (const int32_t y : {10, 11, 12}) {
        EXPECT_TRUE(PixelIs(canvas, 5, y, kBlack)) << y;
        EXPECT_TRUE(PixelIs(canvas, 15, y, kBlack)) << y;
    }
    EXPECT_TRUE(PixelIs(canvas, 4, 11, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 16, 11, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 10, 9, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 10, 13, kWhite));
    for (const int32_t y : {10, 11}) {
        EXPECT_TRUE(PixelIs(canvas, 105, y, kBlack)) << y;
        EXPECT_TRUE(PixelIs(canvas, 115, y, kBlack)) << y;
    }
    EXPECT_TRUE(PixelIs(canvas, 104, 11, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 116, 11, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 110, 12, kWhite));
}

TEST(PDImageDevice, ImagesFarFinerThanTheirPlaceAreAveragedDown) {
    // Left: a black image wider than a Cairo surface may be. Right: a black
    // pixel under a 1-bit soft mask of 2000 x 2000 whose lines, 2 rows in
    // every 64, are far thinner than a device pixel (40 rows each): they
    // show as their share of ink, 1/32, wherever they fall.
    RenderFile file("q 80 0 0 40 10 30 cm /Wide Do Q q 50 0 0 50 120 25 cm /Lined Do Q",
                    "<< /XObject << /Wide 5 0 R /Lined 6 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Image /Width 40000 /Height 2 /BitsPerComponent 8"
                           " /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                           qz::testing::FlateZeros(80000));
    file.Builder.SetStream(6,
                           "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
                           " /ColorSpace /DeviceGray /SMask 7 0 R >>",
                           std::string(1, '\0'));
    std::string rows;
    for (int32_t y = 0; y < 2000; ++y) rows += std::string(250, y % 64 < 2 ? '\xff' : '\0');
    file.Builder.SetStream(7,
                           "<< /Type /XObject /Subtype /Image /Width 2000 /Height 2000 /BitsPerComponent 1"
                           " /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                           qz::testing::FlateCompress(rows));
    const auto& canvas = file.Render();
    EXPECT_TRUE(PixelIs(canvas, 50, 50, kBlack));
    int64_t ink = 0;
    for (int32_t y = 26; y < 74; ++y)
        for (int32_t x = 121; x < 169; ++x) ink += 255 - static_cast<int64_t>(canvas.Pixel(x, y) & 0xFF);
    const double share = static_cast<double>(ink) / (48.0 * 48.0 * 255.0);
    EXPECT_NEAR(share, 1.0 / 32, 0.25 / 32);
}

TEST(PDImageDevice, TextFillsAndClipsByItsRenderingMode) {
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    {
        // An 80-point I of Helvetica: its stem near x = 16..24 from y = 10 up.
        RenderFile file("BT /F1 80 Tf 10 10 Td (I) Tj ET", font);
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 20, 60, kBlack));
        EXPECT_TRUE(PixelIs(canvas, 40, 60, kWhite));
    }
    {
        // Mode 7 adds the glyph to the clip at ET; the red page-wide fill
        // after it shows only inside the I.
        RenderFile file("BT /F1 80 Tf 7 Tr 10 10 Td (I) Tj ET 1 0 0 rg 0 0 200 100 re f", font);
        const auto& canvas = file.Render();
        EXPECT_TRUE(PixelIs(canvas, 20, 60, kRed));
        EXPECT_TRUE(PixelIs(canvas, 40, 60, kWhite));
        EXPECT_TRUE(PixelIs(canvas, 150, 20, kWhite));
    }
    {
        // Mode 3 draws nothing.
        RenderFile file("BT /F1 80 Tf 3 Tr 10 10 Td (I) Tj ET", font);
        EXPECT_TRUE(PixelIs(file.Render(), 20, 60, kWhite));
    }
}

TEST(PDImageDevice, TextClipsOfManyGlyphsShowWhatTheirFillShows) {
    // Thousands of glyphs squeezed into a few pixels, upright (H, whose
    // edges run along the axes) or curved (O): a page fill through their
    // clip shows what filling them shows, at every resolution (to Cairo's
    // rounding of a paint through a clip of boxes, and a few levels where
    // glyphs made into the clip a batch at a time share a pixel).
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    for (const char glyph : {'H', 'O'}) {
        const std::string text = "(" + std::string(1500, glyph) + ") Tj ET ";
        for (const double dpi : {72.0, 150.0}) {
            SCOPED_TRACE(std::string(1, glyph) + " at " + std::to_string(dpi));
            RenderFile clipped("BT /F1 90 Tf 0.4 Tz 7 Tr 10 10 Td " + text + "1 0 0 rg 0 0 200 100 re f", font);
            RenderFile filled("BT /F1 90 Tf 0.4 Tz 1 0 0 rg 10 10 Td " + text, font);
            const auto& a = clipped.Render(dpi);
            const auto& b = filled.Render(dpi);
            int32_t differing = 0, inked = 0;
            for (int32_t y = 0; y < a.GetHeight(); ++y) {
                for (int32_t x = 0; x < a.GetWidth(); ++x) {
                    differing += Near(a.Pixel(x, y), b.Pixel(x, y), 12) ? 0 : 1;
                    inked += a.Pixel(x, y) != kWhite ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(inked, a.GetHeight() * 5);
        }
    }
}

// The page of `content` (with a font, a form /F filling the page red, a
// form /T clipping to 1,200 O then drawing /F, a soft mask /M of 0.6 left
// of x = 120 and 1 right of it, and a fill opacity /H of 0.6) drawn at `dpi` with
// clips of many pieces drawn as layers or as paths: its pixels, and
// whether it was drawn whole with `limit` work.
struct LayeredPage {
    std::vector<uint32_t> Pixels;
    int64_t Layers = 0;
    bool Whole = false;
};
LayeredPage DrawnWithClipLayers(const std::string& content, bool layers, double dpi = 72,
                                int64_t limit = kMaxPageDrawingWork) {
    RenderFile file(content,
                    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
                    " /XObject << /F 5 0 R /T 7 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 R >> >> /H << /ca 0.6 >> >> >>");
    file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "1 0 0 rg 0 0 200 100 re f");
    file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                           "0.6 g 0 0 120 100 re f 1 g 120 0 80 100 re f");
    file.Builder.SetStream(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>",
                           "BT /F1 90 Tf 0.2 Tz 7 Tr 10 10 Td (" + std::string(1200, 'O') + ") Tj ET /F Do");
    file.Device.SetClipLayers(layers);
    LayeredPage page;
    page.Whole = file.RenderWithin(limit, dpi);
    const platform::CairoCanvas& canvas = *file.Device.GetCanvas();
    for (int32_t y = 0; y < canvas.GetHeight(); ++y)
        for (int32_t x = 0; x < canvas.GetWidth(); ++x) page.Pixels.push_back(canvas.Pixel(x, y));
    page.Layers = file.Device.GetClipLayersOpened();
    return page;
}

TEST(PDImageDeviceClipLayers, ClipsOfManyPiecesDrawnAsLayersShowThePathClipsPixels) {
    // Text clips of thousands of glyphs set upon one another (upright H,
    // whose edges run along the axes; H turned; curved O) are made once
    // into a mask: a page fill through them shows the very pixels of the
    // fill through the path clip, whatever else is in force, and paints set
    // upon one another cover the clip's smoothed edges once, as the last of
    // them alone through the path clip does; through a soft mask the layer
    // covers them once too, as a fill of the mask's opacity does. Glyphs
    // made into the mask a batch at a time join their coverage where they
    // share a pixel, and where the page is not whole pixels (150 dpi) the
    // fill's last column is not either, and Cairo scans the path clip met
    // with the fill's polygon: each puts edge pixels a few levels apart.
    const std::string upright = "BT /F1 90 Tf 0.4 Tz 7 Tr 10 10 Td (" + std::string(3000, 'H') + ") Tj ET ";
    const std::string turned = "BT /F1 90 Tf 0.4 Tz 7 Tr 0.956 0.292 -0.292 0.956 40 5 Tm (" +
                               std::string(1200, 'H') + ") Tj ET ";
    const std::string curved = "BT /F1 90 Tf 0.2 Tz 7 Tr 10 10 Td (" + std::string(1200, 'O') + ") Tj ET ";
    // Glyphs wholly outside the clip in force add nothing to the new one:
    // these all lie within the rectangle below.
    const std::string turnedWithin = "BT /F1 90 Tf 0.1 Tz 7 Tr 0.956 0.292 -0.292 0.956 40 5 Tm (" +
                                     std::string(1200, 'H') + ") Tj ET ";
    const std::string fill = "1 0 0 rg 0 0 200 100 re f ";
    const std::string blue = "0 0 1 rg 0 0 120 60 re f ";
    std::string draws;
    for (int i = 0; i < 40; ++i) draws += "/F Do ";
    const struct {
        const char* name;
        std::string content;
        // Drawn with path clips, when not the content itself.
        std::string reference;
        // Smoothed edges of two clips cross: the layer covers them by the
        // product of their coverages, the path clip by their intersection.
        bool crossing = false;
    } cases[] = {
        {"upright", upright + fill, ""},
        {"turned", turned + fill, ""},
        {"curved", curved + fill, ""},
        {"over what was drawn before it", blue + upright + fill, ""},
        {"within a rectangle clip", "30 20 100 50 re W n " + turnedWithin + fill, "", true},
        {"one inside another", turned + curved + fill, "", true},
        {"in a save left open", "q " + turned + "q " + fill, ""},
        {"restored, then a fill outside it", "q " + curved + fill + "Q 0 1 0 rg 0 0 60 30 re f", ""},
        {"through a soft mask", turned + "/M gs " + fill,
         turned + "q 0 0 120 100 re W n /H gs " + fill + "Q 120 0 80 100 re W n " + fill},
        {"by a form drawn once", curved + "/F Do ", ""},
        {"laid by a form, then a fill after it", "/T Do 0 1 0 rg 0 0 60 30 re f", ""},
        {"a fill over another", curved + blue + fill, curved + fill},
        {"a form drawn many times", turned + draws, turned + "/F Do "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double dpi : {72.0, 150.0}) {
            const LayeredPage layered = DrawnWithClipLayers(c.content, true, dpi);
            const LayeredPage paths =
                DrawnWithClipLayers(c.reference.empty() ? c.content : c.reference, false, dpi);
            EXPECT_EQ(paths.Layers, 0);
            EXPECT_GT(layered.Layers, 0);
            EXPECT_TRUE(layered.Whole);
            ASSERT_EQ(layered.Pixels.size(), paths.Pixels.size());
            int32_t differing = 0;
            for (size_t i = 0; i < layered.Pixels.size(); ++i) {
                differing += Near(layered.Pixels[i], paths.Pixels[i], c.crossing ? 64 : 12) ? 0 : 1;
            }
            EXPECT_EQ(differing, 0) << "at " << dpi << " dpi";
        }
    }
    // A few glyphs stay a path clip.
    EXPECT_EQ(DrawnWithClipLayers("BT /F1 90 Tf 7 Tr 10 10 Td (HO) Tj ET " + fill, true).Layers, 0);
}

TEST(PDImageDeviceClipLayers, PaintsUnderAClipOfManyPiecesCostTheirPixels) {
    // A form filling the page drawn many times under a clip of thousands
    // of glyphs: the layer covers the clip's smoothed edges once, as one
    // fill through the path clip does, however many paints are made (the
    // path clip covers them again at each), and each paint pays for its
    // pixels, not for the clip's pieces again.
    for (const char* glyphs : {"0.4 Tz 10 10 Td (", "0.4 Tz 0.956 0.292 -0.292 0.956 40 5 Tm ("}) {
        SCOPED_TRACE(glyphs);
        const std::string clip = std::string("BT /F1 90 Tf 7 Tr ") + glyphs + std::string(1500, 'H') + ") Tj ET ";
        std::string draws;
        for (int i = 0; i < 100; ++i) draws += "/F Do\n";
        const LayeredPage once = DrawnWithClipLayers(clip + "/F Do", false);
        const LayeredPage many = DrawnWithClipLayers(clip + draws, true);
        EXPECT_TRUE(many.Whole);
        EXPECT_EQ(many.Layers, 1);
        ASSERT_EQ(many.Pixels.size(), once.Pixels.size());
        for (size_t i = 0; i < many.Pixels.size(); ++i) ASSERT_TRUE(Near(many.Pixels[i], once.Pixels[i], 12)) << i;
        // The least work each is drawn whole within.
        const auto least = [](const std::string& content, bool layers) {
            int64_t low = 0, high = kMaxPageDrawingWork;
            while (high - low > 16384) {
                const int64_t middle = low + (high - low) / 2;
                (DrawnWithClipLayers(content, layers, 72, middle).Whole ? high : low) = middle;
            }
            return high;
        };
        const int64_t plain = least(draws, true);
        const int64_t layered = least(clip + draws, true) - plain;
        const int64_t paths = least(clip + draws, false) - plain;
        // Opening it, once: far less than the clip's pieces at each paint,
        // which the path clip pays for a hundred times (upright glyphs
        // clip as boxes, cheaper than pieces, but as often).
        EXPECT_LT(layered, least(clip + "/F Do", true) + 32768);
        EXPECT_GT(paths, 40 * std::max(layered, int64_t{16384}));
    }
}

TEST(PDImageDeviceClipLayers, TextClipsCostTheirGlyphsNotTheirSquare) {
    // Turned and curved glyphs set upon one another in a clipping mode
    // are made into the mask a batch at a time, each batch's pieces
    // crowding only each other: four times the glyphs, about four times
    // the work, and drawn whole.
    const struct {
        const char* at;
        char glyph;
    } cases[] = {{"0.956 0.292 -0.292 0.956 40 5 Tm", 'S'}, {"10 10 Td", 'O'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glyph);
        const auto work = [&](int count) {
            const std::string text = std::string("BT /F1 90 Tf 0.1 Tz 7 Tr ") + c.at + " (" +
                                     std::string(static_cast<size_t>(count), c.glyph) +
                                     ") Tj ET 1 0 0 rg 0 0 200 100 re f";
            const LayeredPage page = DrawnWithClipLayers(text, true);
            EXPECT_TRUE(page.Whole);
            EXPECT_EQ(page.Layers, 1);
            return LastPageDrawing().Work;
        };
        const int64_t few = work(2000), many = work(8000);
        EXPECT_LT(many, 5 * few);
    }
}

TEST(PDImageDeviceClipLayers, TextClipsGatherABoundedNumberOfItems) {
    // A few kilobytes of packed content can show millions of glyphs in a
    // clipping mode: past kMaxTextClipItems the clip is none of them, and
    // the page says it was drawn in part, by the pieces bound.
    const std::string text =
        "BT /F1 10 Tf 0.001 Tz 7 Tr 10 10 Td (" + std::string(kMaxTextClipItems / 12, 'S') + ") Tj ET 1 0 0 rg 0 0 200 100 re f";
    const LayeredPage page = DrawnWithClipLayers(text, true);
    EXPECT_FALSE(page.Whole);
    EXPECT_EQ(LastPageDrawing().Fired, 1u << static_cast<uint32_t>(TqzDrawingBound::Pieces));
    EXPECT_EQ(page.Layers, 0);
    for (const uint32_t pixel : page.Pixels) ASSERT_EQ(pixel, kWhite);
}

// A page whose content lays `clips`, then draws a form filling a square
// `draws` times.
std::unique_ptr<RenderFile> ClippedDraws(const std::string& clips, int32_t draws) {
    std::string content = clips;
    for (int32_t i = 0; i < draws; ++i) content += "/F Do\n";
    auto file = std::make_unique<RenderFile>(content, "<< /XObject << /F 5 0 R >> >>");
    file->Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "1 0 0 rg 90 40 20 20 re f");
    return file;
}

// The least work within which the page is drawn whole.
int64_t WorkOf(const std::string& clips, int32_t draws) {
    int64_t low = 0, high = kMaxPageDrawingWork;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (ClippedDraws(clips, draws)->RenderWithin(middle) ? high : low) = middle;
    }
    return high;
}

TEST(PDImageDevice, PaintsPayForTheClipsInForce) {
    // Each run of the form pays for every clip path in force, and for the
    // boxes a clip along the axes is kept as.
    std::string triangles, stripes;
    for (int i = 0; i < 50; ++i) triangles += "0 0 m 200 0 l 100 100 l h W n\n";
    for (int i = 0; i < 40; ++i) stripes += std::to_string(i * 5) + " 0 2 100 re\n";
    stripes += "W n\n";
    constexpr int32_t kDraws = 20;
    const int64_t plain = WorkOf("", kDraws);
    EXPECT_GE(WorkOf(triangles, kDraws) - plain, kDraws * 50 * (kClipPathWork + 3 * kClipEdgeWork));
    EXPECT_GE(WorkOf(stripes, kDraws) - plain, kDraws * 40 * kClipBoxWork / 1024);
    // Within the budget the page is drawn whole; clips a hundred times
    // deeper, paid at every run, stop it.
    const struct {
        int32_t nesting;
        bool whole;
    } cases[] = {{50, true}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nesting);
        std::string deep;
        for (int32_t i = 0; i < c.nesting; ++i) deep += "0 0 m 200 0 l 100 100 l h W n\n";
        const std::unique_ptr<RenderFile> file = ClippedDraws(deep, 200);
        EXPECT_EQ(file->RenderWithin(kMaxPageDrawingWork / 64), c.whole);
        if (c.whole) {
            EXPECT_TRUE(PixelIs(*file->Device.GetCanvas(), 101, 50, kRed));
        }
    }
}

TEST(PDImageDevice, ClipsOfTooManyBoxesClipEverythingAway) {
    // Two thousand stripes across two thousand others would be kept as
    // millions of boxes, and a path of both filled would fill as many: the
    // page is drawn in part, what the clip holds or the path fills is not
    // drawn, and what follows is.
    std::string upright, lying;
    for (int i = 0; i < 2000; ++i) upright += std::to_string(i * 0.1) + " 0 0.05 100 re\n";
    for (int i = 0; i < 2000; ++i) lying += "0 " + std::to_string(i * 0.05) + " 200 0.02 re\n";
    const std::string after = "0 0 1 rg 150 40 20 20 re f";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"clips crossing", "q " + upright + "W n " + lying + "W n 1 0 0 rg 0 0 200 100 re f Q " + after},
        {"one clip", "q " + upright + lying + "W n 1 0 0 rg 0 0 200 100 re f Q " + after},
        {"a fill", "1 0 0 rg " + upright + lying + "f " + after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFile file(c.content);
        EXPECT_FALSE(file.RenderWithin(kMaxPageDrawingWork));
        EXPECT_TRUE(PixelIs(*file.Device.GetCanvas(), 50, 50, kWhite));
        EXPECT_TRUE(PixelIs(*file.Device.GetCanvas(), 160, 50, kBlue));
        EXPECT_GE(file.Device.GetCounts().BoundsMet, 1);
    }
}

TEST(PDImageDevice, VerticalGlyphsHangByTheirPositionVectors) {
    // An 80-point I of a vertical font without program (its stand-in's stem
    // near 0.09 to 0.19 em from its horizontal origin), shown at (100, 90):
    // /W2 puts the horizontal origin 0.3 em left of the current point and
    // 0.5 em below it, so the stem stands near x = 83..91, y = 50 to 100.
    const std::string font =
        "<< /Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-V "
        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo "
        "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Flags 32 >> "
        "/W [73 [278]] /W2 [73 [-1000 300 500]] >>] >> >> >>";
    RenderFile file("BT /F1 80 Tf 1 0 0 1 100 90 Tm <0049> Tj ET", font);
    const auto& canvas = file.Render();
    EXPECT_TRUE(PixelIs(canvas, 87, 30, kBlack));
    EXPECT_TRUE(PixelIs(canvas, 100, 30, kWhite));
    EXPECT_TRUE(PixelIs(canvas, 87, 70, kWhite));
}

TEST(PDImageDevice, NestedMasksAndGroupsStayBounded) {
    // Forty saved soft masks (each under a matrix of its own, so none is
    // the one before set again) would hold forty canvases; the device keeps
    // at most kMaxLiveSoftMasks and still draws what follows.
    std::string content;
    for (int i = 0; i < 40; ++i) content += "q 1 0 0 1 1 0 cm /M gs ";
    content += "0 0 1 rg 0 0 100 100 re f ";
    RenderFile file(content, "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>");
    file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>", "1 g 0 0 200 100 re f");
    file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
    document::TqzPDPage& page = *file.Document.GetPage(1);
    int32_t peak = 0;
    struct PeakDevice : TqzPDImageDevice {
        using TqzPDImageDevice::TqzPDImageDevice;
        int32_t* Peak = nullptr;
        void Fill(TqzPDState& State) override {
            *Peak = GetLiveSoftMasks();
            TqzPDImageDevice::Fill(State);
        }
    } device(nullptr, false, false, true);
    device.Peak = &peak;
    EXPECT_FALSE(GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false));
    EXPECT_EQ(LastPageDrawing().Fired, 1u << static_cast<uint32_t>(TqzDrawingBound::SoftMasks));
    EXPECT_EQ(peak, kMaxLiveSoftMasks);
    EXPECT_TRUE(PixelIs(*device.GetCanvas(), 50, 50, kBlue));
    EXPECT_EQ(device.GetLiveSoftMasks(), 0);
}

// Notes the most pixels of group surfaces alive at any fill.
struct PeakGroupDevice : TqzPDImageDevice {
    using TqzPDImageDevice::TqzPDImageDevice;
    int64_t Peak = 0;
    void Fill(TqzPDState& State) override {
        Peak = std::max(Peak, GetGroupPixels());
        TqzPDImageDevice::Fill(State);
    }
};

TEST(PDImageDevice, HostileGroupsStayBounded) {
    // Twenty groups inside one another, each not isolated and drawn at 0.9
    // opacity (a surface, a copy of its backdrop and its alpha each), their
    // boxes enormous, or empty: the surfaces alive stay within the group
    // depth and the canvas, an empty box draws nothing, and the page ends.
    struct Case {
        const char* what;
        std::string box;
        bool paints;
    };
    const std::vector<Case> cases = {
        {"enormous boxes", "[-999999999 -999999999 999999999 999999999]", true},
        {"empty boxes", "[0 0 0 0]", false},
    };
    // Past the group depth, within the depth of forms drawn at all.
    constexpr int32_t kNest = 20;
    static_assert(kNest > kMaxGroupDepth && kNest < kMaxDrawNesting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderFile file("/A gs /F5 Do", "<< /XObject << /F5 5 0 R >> /ExtGState << /A << /ca 0.9 >> >> >>");
        for (int32_t k = 5; k < 5 + kNest; ++k) {
            const std::string next = "/F" + std::to_string(k + 1);
            const bool last = k == 4 + kNest;
            file.Builder.SetStream(k,
                                   "<< /Type /XObject /Subtype /Form /BBox " + c.box +
                                       " /Group << /S /Transparency >> /Resources << /XObject << " + next + " " +
                                       std::to_string(k + 1) + " 0 R >> /ExtGState << /A << /ca 0.9 >> >> >> >>",
                                   last ? "0 0 1 rg 0 0 200 100 re f" : "/A gs " + next + " Do");
        }
        file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
        document::TqzPDPage& page = *file.Document.GetPage(1);
        PeakGroupDevice device(nullptr, false, false, true);
        GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
        // An empty box takes no surface at all.
        EXPECT_EQ(device.Peak > 0, c.paints);
        EXPECT_LE(device.Peak, int64_t{kMaxGroupDepth} * 3 * 200 * 100);
        EXPECT_EQ(device.GetGroupPixels(), 0);
        const uint32_t centre = device.GetCanvas()->Pixel(100, 50);
        EXPECT_EQ(centre != kWhite, c.paints) << std::hex << centre;
    }
    {
        // Groups that multiply as one object, not isolated, each drawn a
        // second time for its alpha: nested, the drawings of the innermost
        // would double at each level.
        RenderFile file("/M gs /F5 Do", "<< /XObject << /F5 5 0 R >> /ExtGState << /M << /BM /Multiply >> >> >>");
        for (int32_t k = 5; k < 5 + kNest; ++k) {
            const std::string next = "/F" + std::to_string(k + 1);
            const bool last = k == 4 + kNest;
            file.Builder.SetStream(k,
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >>"
                                   " /Resources << /XObject << " + next + " " + std::to_string(k + 1) +
                                       " 0 R >> /ExtGState << /M << /BM /Multiply >> >> >> >>",
                                   last ? "1 1 0 rg 0 0 200 100 re f" : "/M gs " + next + " Do");
        }
        file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
        document::TqzPDPage& page = *file.Document.GetPage(1);
        struct CountingDevice : TqzPDImageDevice {
            using TqzPDImageDevice::TqzPDImageDevice;
            int32_t Fills = 0;
            void Fill(TqzPDState& State) override {
                ++Fills;
                TqzPDImageDevice::Fill(State);
            }
        } device(nullptr, false, false, true);
        GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
        // Each drawing again adds one drawing of the innermost: 2^8 without
        // a bound.
        EXPECT_GT(device.Fills, 1);
        EXPECT_LE(device.Fills, kMaxGroupRedraws + 1);
        EXPECT_TRUE(PixelIs(*device.GetCanvas(), 100, 50, 0xFFFF00));
    }
}

TEST(PDImageDevice, HostileKnockoutGroupsStayBounded) {
    // Knockout groups that are not isolated: one of three hundred
    // page-sized objects, each of which would take three page-sized
    // surfaces; and
    // groups nested in knockout groups nested in groups (or in groups
    // alone), twenty deep, drawn again and again, each multiplied at an
    // opacity that draws it apart and again for its alpha. The surfaces
    // made stay within the page's bound, those alive within the group
    // depth, and the page shows what was drawn: cyan multiplied over white
    // and over cyan is cyan, however the limits cut the nesting short, as
    // long as each group's two drawings agree.
    constexpr int64_t kCanvas = 200 * 100;
    const int64_t bound = std::max(kMinApartPixels, kMaxApartCanvases * kCanvas);
    {
        std::string objects;
        constexpr int32_t kObjects = 300;
        static_assert(kObjects * 3 * kCanvas > std::max(kMinApartPixels, kMaxApartCanvases * kCanvas));
        for (int32_t i = 1; i < kObjects; ++i) objects += (i % 2 != 0 ? "1 g" : "0 1 0 rg") + std::string(" 0 0 200 100 re f ");
        objects += "0 0 1 rg 0 0 200 100 re f";
        RenderFile file("1 0 0 rg 0 0 200 100 re f /K Do", "<< /XObject << /K 5 0 R >> >>");
        file.Builder.SetStream(5,
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                               " /Group << /S /Transparency /K true >> >>",
                               objects);
        const auto& canvas = file.Render();
        EXPECT_LE(file.Device.GetSurfacePixelsMade(), bound);
        EXPECT_TRUE(PixelIs(canvas, 100, 50, kBlue));
    }
    for (const bool knockouts : {true, false}) {
        SCOPED_TRACE(knockouts ? "knockout groups between" : "no knockout group");
        constexpr int32_t kNest = 20;
        constexpr int32_t kDraws = 40;
        std::string page;
        for (int32_t i = 0; i < kDraws; ++i) page += "/A gs /F5 Do ";
        const std::string states = "/ExtGState << /A << /ca 0.9 /BM /Multiply >> >>";
        RenderFile file(page, "<< /XObject << /F5 5 0 R >> " + states + " >>");
        for (int32_t k = 5; k < 5 + kNest; ++k) {
            const std::string next = "/F" + std::to_string(k + 1);
            const bool last = k == 4 + kNest;
            file.Builder.SetStream(k,
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency" +
                                       std::string(knockouts && k % 2 != 0 ? " /K true" : "") +
                                       " >> /Resources << /XObject << " + next + " " + std::to_string(k + 1) +
                                       " 0 R >> " + states + " >> >>",
                                   last ? "0 1 1 rg 0 0 200 100 re f" : "0 1 1 rg 0 0 20 20 re f /A gs " + next + " Do");
        }
        file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
        document::TqzPDPage& page1 = *file.Document.GetPage(1);
        PeakGroupDevice device(nullptr, false, false, true);
        GetContents(page1)->Display(device, 72, 72, 1, 0, nullptr, page1.GetMediaBox(), false);
        EXPECT_LE(device.GetSurfacePixelsMade(), bound);
        EXPECT_GT(device.Peak, 0);
        EXPECT_LE(device.Peak, int64_t{kMaxGroupDepth} * 3 * kCanvas);
        EXPECT_EQ(device.GetGroupPixels(), 0);
        EXPECT_TRUE(PixelIs(*device.GetCanvas(), 100, 50, 0x00FFFF));
    }
}

TEST(PDImageDevice, KnockoutObjectsUnderASoftMaskStayWithinTheBound) {
    // A soft mask set inside an isolated knockout group: each page-sized
    // object knocked out apart takes its own surface, the one drawn through
    // the mask and its shape. Those stay within the page's bound; past it
    // the objects are composed as in any group, through the mask alone.
    constexpr int64_t kCanvas = 200 * 100;
    const int64_t bound = std::max(kMinApartPixels, kMaxApartCanvases * kCanvas);
    constexpr int32_t kObjects = 150;
    static_assert(kObjects * 2 * kCanvas > std::max(kMinApartPixels, kMaxApartCanvases * kCanvas));
    std::string objects = "/SM gs";
    for (int32_t i = 1; i < kObjects; ++i) objects += i % 2 != 0 ? " 1 g 0 0 200 100 re f" : " 0 1 0 rg 0 0 200 100 re f";
    objects += " 0 0 1 rg 0 0 200 100 re f";
    RenderFile file("1 0 0 rg 0 0 200 100 re f /K Do", "<< /XObject << /K 5 0 R >> >>");
    file.Builder.SetStream(5,
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]"
                           " /Group << /S /Transparency /I true /K true >>"
                           " /Resources << /ExtGState << /SM << /SMask << /S /Luminosity /G 6 0 R >> >> >> >> >>",
                           objects);
    file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                           "1 g 0 0 200 100 re f");
    file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
    document::TqzPDPage& page = *file.Document.GetPage(1);
    struct ApartDevice : TqzPDImageDevice {
        using TqzPDImageDevice::TqzPDImageDevice;
        // Surfaces made by fills that took more than the mask's one.
        int64_t Apart = 0;
        int32_t KnockedOutApart = 0;
        void Fill(TqzPDState& State) override {
            const int64_t before = GetSurfacePixelsMade();
            TqzPDImageDevice::Fill(State);
            const int64_t made = GetSurfacePixelsMade() - before;
            if (made > kCanvas) {
                Apart += made;
                ++KnockedOutApart;
            }
        }
    } device(nullptr, false, false, true);
    GetContents(page)->Display(device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
    EXPECT_GT(device.KnockedOutApart, 0);
    EXPECT_LE(device.Apart, bound);
    EXPECT_TRUE(PixelIs(*device.GetCanvas(), 100, 50, kBlue));
}

TEST(PDImageDevice, RefusesPagesBeyondTheLimit) {
    // 200 x 200 inches at 600 dpi: 120000 pixels a side.
    RenderFile file("0 g 0 0 10 10 re f", "<< >>", "[0 0 14400 14400]");
    file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
    document::TqzPDPage& page = *file.Document.GetPage(1);
    EXPECT_THROW(GetContents(page)->Display(file.Device, 600, 600, 1, 0, nullptr, page.GetMediaBox(), false),
                 ERenderTooLarge);
    EXPECT_EQ(file.Device.GetCanvas(), nullptr);
    EXPECT_TRUE(file.Png.Bytes().empty());
    EXPECT_NO_THROW(TqzPDImageDevice::CheckRenderSize(4961, 7016));  // A4 at 600 dpi
}

}  // namespace
}  // namespace qz::content
