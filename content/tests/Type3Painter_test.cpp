// Type 3 glyphs on the rendering device: text of clipping render modes
// clips to the shapes its glyphs paint, a d1 glyph's strokes take the
// text's fill colour, and small rectangles inside glyphs keep their share
// of a pixel. Judged by the rule and, where the peers agree, against
// pdftoppm's render of the same page.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/render/PDImageDevice.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

// A page `width` x `height` with `content` and a Type 3 font /T whose glyph
// /a (code 97, 1000 units wide, the usual thousandth of an em) is
// `procedure`, its resources holding `glyphResources`.
class Type3Page {
public:
    Type3Page(const std::string& content, const std::string& procedure, int width = 300, int height = 100,
              const std::string& glyphResources = "<< >>") {
        RegisterContentFactories();
        filters::RegisterFilters();
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                           std::to_string(height) + "] /Resources << /Font << /T 5 0 R >> >> /Contents 4 0 R >>");
        Builder.SetStream(4, "<< >>", content);
        Builder.Set(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                       "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                       "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources " +
                           glyphResources + " >>");
        Builder.SetStream(6, "<< >>", procedure);
    }

    // Our picture at `dpi`; glyphs kept as pictures unless `eachTime`.
    const platform::CairoCanvas& Render(double dpi = 72, bool eachTime = false) {
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
        document::TqzPDPage& page = *Document.GetPage(1);
        TqzPDContents* contents = GetContents(page);
        EXPECT_NE(contents, nullptr);
        Device.SetKeepType3Glyphs(!eachTime);
        contents->Display(Device, dpi, dpi, 1, 0, nullptr, page.GetMediaBox(), false);
        EXPECT_NE(Device.GetCanvas(), nullptr);
        return *Device.GetCanvas();
    }

    // pdftoppm's picture of the same page.
    qz::testing::RgbImage Theirs(int dpi = 72) {
        const auto pdf = Dir.Write("page.pdf", Builder.Write());
        return qz::testing::RenderPageRgb(pdf, 1, dpi);
    }

    // mutool's picture of the same page.
    qz::testing::RgbImage Mutools(int dpi = 72) {
        const auto pdf = Dir.Write("page.pdf", Builder.Write());
        return qz::testing::RenderPageMutool(pdf, 1, dpi);
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;
    platform::MemoryStream Png;
    TqzPDImageDevice Device{&Png, false, false, true};
    qz::testing::TempDir Dir{"qz-type3"};
};

constexpr uint32_t kWhitePixel = 0xFFFFFF;
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBluePixel = 0x0000FF;

// Channels of 0xRRGGBB within `tolerance` of each other.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 8) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "%06X, expected %06X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The mean grey (0..255) of the pixels x0..x1 x y0..y1 of an RGB raster.
double MeanGrey(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (size_t k = 0; k < 3; ++k) sum += rgb[static_cast<size_t>(y * width + x) * 3 + k];
        }
    }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

// Text of modes 4 to 7 adds its glyphs to the clip, and a Type 3 glyph's
// shape is what its procedure paints: the red fill after the text shows
// inside the glyph and nowhere else, and mode 7 does not paint the glyph.
// (pdftoppm does not clip, mutool clips to the glyphs.)
TEST(Type3Painter, ClippingModesClipToTheShapesTheGlyphsPaint) {
    struct Case {
        const char* name;
        int mode;
        std::string procedure;
        // Inside the glyph where the red covers it, inside it where the red
        // does not, outside it where the red does.
        uint32_t inRed, inGlyph, outside;
    };
    const std::string square = "1000 0 0 0 1000 1000 d1 100 100 600 600 re f";
    // The same square as an image mask, and stroked (the clip takes the
    // stroke's box).
    const std::string mask = "1000 0 0 0 1000 1000 d1 q 600 0 0 600 100 100 cm BI /IM true /W 1 /H 1 /BPC 1 "
                             "/D [1 0] ID \x80 EI Q";
    const std::string stroke = "1000 0 0 0 1000 1000 d1 50 w 125 125 550 550 re S";
    const Case cases[] = {
        {"fill", 0, square, kRedPixel, kBluePixel, kRedPixel},
        {"fill, clip", 4, square, kRedPixel, kBluePixel, kWhitePixel},
        {"stroke, clip", 5, square, kRedPixel, kBluePixel, kWhitePixel},
        {"fill, stroke, clip", 6, square, kRedPixel, kBluePixel, kWhitePixel},
        {"clip", 7, square, kRedPixel, kWhitePixel, kWhitePixel},
        {"clip to an image mask", 7, mask, kRedPixel, kWhitePixel, kWhitePixel},
        {"clip to a stroke", 7, stroke, kRedPixel, kWhitePixel, kWhitePixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The glyph spans x 104..128 and y 54..78; the red x 80..116.
        Type3Page page("q 0 0 1 rg BT /T 40 Tf " + std::to_string(c.mode) +
                           " Tr 1 0 0 1 100 50 Tm (a) Tj ET 1 0 0 rg 80 40 36 50 re f Q "
                           "1 0 0 rg 200 40 20 20 re f",
                       c.procedure);
        for (const bool eachTime : {false, true}) {
            const platform::CairoCanvas& ours = page.Render(72, eachTime);
            EXPECT_TRUE(Near(ours.Pixel(110, 100 - 66), c.inRed));
            EXPECT_TRUE(Near(ours.Pixel(124, 100 - 66), c.inGlyph));
            EXPECT_TRUE(Near(ours.Pixel(90, 100 - 66), c.outside));
            // The clip ends with the q level it was made in.
            EXPECT_TRUE(Near(ours.Pixel(210, 100 - 50), kRedPixel));
        }
    }
}

// A d1 glyph is a shape painted in the colour of the text: its strokes too
// take the fill colour, drawn each time or put down from a kept picture,
// as pdftoppm, mutool and Ghostscript paint them.
TEST(Type3Painter, UncolouredGlyphsStrokeInTheFillColour) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    // Stroked squares 60 pt wide from 20 and 100 pt: their left sides at
    // x 32 and 112, the stroke 10 pt wide.
    Type3Page page("BT /T 100 Tf 0 0 1 RG 1 0 0 rg 20 20 Td (a) Tj 0 1 0 rg 80 0 Td (a) Tj ET",
                   "1000 0 0 0 1000 1000 d1 100 w 200 200 600 600 re S", 220, 140);
    const qz::testing::RgbImage theirs = page.Theirs();
    for (const bool eachTime : {false, true}) {
        SCOPED_TRACE(eachTime ? "drawn each time" : "kept");
        const platform::CairoCanvas& ours = page.Render(72, eachTime);
        EXPECT_TRUE(Near(ours.Pixel(40, 70), kRedPixel));
        EXPECT_TRUE(Near(ours.Pixel(120, 70), kGreen));
        EXPECT_TRUE(Near(ours.Pixel(40, 70), theirs.At(40, 70)));
        EXPECT_TRUE(Near(ours.Pixel(120, 70), theirs.At(120, 70)));
    }
}

// Rectangles inside glyph procedures keep their exact shape: glyphs of
// rectangles smaller than a pixel show the share of ink they hold, as
// pdftoppm shows them, not rectangles snapped out to whole pixels, which
// darken them (snapped, the squares at whole-pixel places below come out
// black).
TEST(Type3Painter, SmallRectanglesInGlyphsKeepTheirShareOfAPixel) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    struct Case {
        const char* name;
        double size, pitch;
        std::string procedure;
        // The share of the glyphs' area their ink covers.
        double ink;
        // pdftoppm shows that share too (at whole pixels it darkens them a
        // little, mutool lightens them a little).
        bool likePdftoppm;
    };
    // Forty squares 60 units wide, 120 and 190 apart (12 pt glyphs put them
    // at 0.72 pt); one square of 800 (2 pt glyphs 2 pt apart: 1.6 pt, at
    // whole pixels).
    std::string forty = "1000 0 0 0 1000 1000 d1";
    for (int i = 0; i < 40; ++i) {
        forty += " " + std::to_string(i % 8 * 120) + " " + std::to_string(i / 8 * 190) + " 60 60 re f";
    }
    const Case cases[] = {
        {"forty small squares", 12, 12, forty, 40 * 60.0 * 60.0 / (1000.0 * 1000.0), true},
        {"squares at whole pixels", 2, 2, "1000 0 0 0 1000 1000 d1 0 0 800 800 re f", 0.64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of glyphs over the page's middle, 200 x 200 pt.
        std::string content = "BT /T " + std::to_string(c.size) + " Tf";
        for (double y = 20; y < 180; y += c.pitch) {
            content += " 1 0 0 1 20 " + std::to_string(y) + " Tm (";
            for (double x = 20; x < 180; x += c.pitch) content += "a";
            content += ") Tj";
        }
        content += " ET";
        Type3Page page(content, c.procedure, 200, 200);
        const qz::testing::RgbImage theirs = page.Theirs();
        const double pdftoppm = MeanGrey(theirs.pixels, theirs.width, 40, 40, 160, 160);
        for (const bool eachTime : {false, true}) {
            SCOPED_TRACE(eachTime ? "drawn each time" : "kept");
            const double ours = MeanGrey(page.Render(72, eachTime).RGBPixels(), 200, 40, 40, 160, 160);
            EXPECT_NEAR(ours, 255 * (1 - c.ink), 8);
            if (c.likePdftoppm) {
                EXPECT_NEAR(ours, pdftoppm, 8);
            }
        }
    }
}

// Glyphs of shapes a fraction of a pixel wide, shown by the thousand over
// each other at sizes of 3 to 13 pt, upright and turned (rectangles and
// polygons on the glyph's mask): the page is as dark as pdftoppm's and
// mutool's on average, kept or drawn each time.
TEST(Type3Painter, SmallGlyphsInkAsThePeersInkThem) {
    QZ_REQUIRE_TOOLS("pdftoppm", "mutool");
    std::string forty = "1000 0 0 0 1000 1000 d1";
    for (int i = 0; i < 40; ++i) {
        forty += " " + std::to_string(i % 8 * 120) + " " + std::to_string(i / 8 * 190) + " 60 60 re f";
    }
    for (const double turn : {0.0, 0.4}) {
        SCOPED_TRACE(turn);
        std::string content = "BT /T 1 Tf";
        int i = 0;
        for (double y = 2; y < 140; y += 2.13) {
            for (double x = 2; x < 140; x += 2.11, ++i) {
                const double size = 3 + 10 * (i % 997) / 997.0;
                char show[160];
                std::snprintf(show, sizeof show, " %.4f %.4f %.4f %.4f %.3f %.3f Tm (a) Tj", size * std::cos(turn),
                              size * std::sin(turn), -size * std::sin(turn), size * std::cos(turn), x, y);
                content += show;
            }
        }
        content += " ET";
        Type3Page page(content, forty, 150, 150);
        for (const int dpi : {72, 150}) {
            SCOPED_TRACE(dpi);
            const int side = 150 * dpi / 72;
            const qz::testing::RgbImage pdftoppm = page.Theirs(dpi), mutool = page.Mutools(dpi);
            const double peers = (MeanGrey(pdftoppm.pixels, pdftoppm.width, 0, 0, side, side) +
                                  MeanGrey(mutool.pixels, mutool.width, 0, 0, side, side)) /
                                 2;
            for (const bool eachTime : {false, true}) {
                SCOPED_TRACE(eachTime ? "drawn each time" : "kept");
                const platform::CairoCanvas& ours = page.Render(dpi, eachTime);
                EXPECT_NEAR(MeanGrey(ours.RGBPixels(), ours.GetWidth(), 0, 0, side, side), peers, 5);
            }
        }
    }
}

// A d1 glyph's upright rectangles are laid on its mask by us, unless a clip
// bounds them: each is then clipped, whether the clip comes before it or
// was set and ended with a Q.
TEST(Type3Painter, ClipsInGlyphsBoundTheirRectangles) {
    struct Case {
        const char* name;
        std::string procedure;
        // Whether the top and the bottom of the glyph's right half show.
        bool rightTop, rightBottom;
    };
    const Case cases[] = {
        {"no clip", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f", true, true},
        {"a clip to the left half", "1000 0 0 0 1000 1000 d1 0 0 500 1000 re W n 0 0 1000 1000 re f", false, false},
        {"a clip ended", "1000 0 0 0 1000 1000 d1 q 0 0 500 1000 re W n Q 0 0 1000 1000 re f", true, true},
        {"a rectangle, then a clip",
         "1000 0 0 0 1000 1000 d1 0 500 1000 500 re f 0 0 500 1000 re W n 0 0 1000 500 re f", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A glyph 80 pt wide from (10, 10).
        Type3Page page("BT /T 80 Tf 1 0 0 1 10 10 Tm (a) Tj ET", c.procedure, 100, 100);
        for (const bool eachTime : {false, true}) {
            SCOPED_TRACE(eachTime ? "drawn each time" : "kept");
            const platform::CairoCanvas& ours = page.Render(72, eachTime);
            EXPECT_EQ(ours.Pixel(20, 30), 0u);
            EXPECT_EQ(ours.Pixel(20, 70), 0u);
            EXPECT_EQ(ours.Pixel(80, 30), c.rightTop ? 0u : kWhitePixel);
            EXPECT_EQ(ours.Pixel(80, 70), c.rightBottom ? 0u : kWhitePixel);
        }
    }
}

}  // namespace
}  // namespace qz::content
