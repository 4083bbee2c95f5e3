// Shapes drawn through the page drawing interface, saved, checked by qpdf and
// rendered by pdftoppm: each shape shows its colour where it lies on the page
// as the viewer shows it (unrotated and turned pages, boxes away from the
// origin), the page stays as it was around it, and a drawing under the
// page's content is hidden where the content is opaque.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/writer/PDPageDrawing.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using content::TqzPDPageDrawing;
using platform::clNone;
using platform::TColor;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kMagenta = 0xFF00FF;
constexpr TColor kCyan = 0xFFFF00;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kOrange = 0x0080FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

// 0xBBGGRR as the 0xRRGGBB a render gives.
uint32_t Rgb(TColor color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

// Each page shows a 200 by 200 point box, a green square in its middle
// (points 80 to 120 from the box's corner both ways, the same square seen
// from any side) painted by the page's own content.
struct PageCase {
    const char* what;
    std::string boxes;
    double left, bottom;  // the box's lower-left corner
};

const std::vector<PageCase>& Pages() {
    static const std::vector<PageCase> pages = {
        {"upright", "/MediaBox [0 0 200 200]", 0, 0},
        {"turned 90", "/MediaBox [0 0 200 200] /Rotate 90", 0, 0},
        {"turned 180", "/MediaBox [0 0 200 200] /Rotate 180", 0, 0},
        {"turned 270, crop box off the origin", "/MediaBox [0 0 300 300] /CropBox [50 40 250 240] /Rotate 270",
         50, 40},
    };
    return pages;
}

std::string SourceFile() {
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    const int32_t count = static_cast<int32_t>(Pages().size());
    for (int32_t i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    b.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    for (int32_t i = 0; i < count; ++i) {
        const PageCase& page = Pages()[static_cast<size_t>(i)];
        b.Add("<< /Type /Page /Parent 2 0 R " + page.boxes + " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        b.AddStream("<< >>", "0 1 0 rg " + std::to_string(page.left + 80) + " " + std::to_string(page.bottom + 80) +
                                 " 40 40 re f");
    }
    return b.Write();
}

// A point in top-down page coordinates and the colour it must show.
struct Probe {
    const char* what;
    int32_t x, y;
    uint32_t colour;
};

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int32_t>(a >> shift & 0xFF) - static_cast<int32_t>(b >> shift & 0xFF)) > 3) {
            return false;
        }
    }
    return true;
}

void Draw(TqzPDPageDrawing& drawing) {
    // Under the content: shows beside the green square, hidden by it.
    drawing.SetRenderMode(content::TRenderMode::rmUnderLay);
    drawing.DrawRectangle(60, 60, 140, 140, 0, clNone, kOrange, 100, 100);
    drawing.SetRenderMode(content::TRenderMode::rmOverLay);
    drawing.DrawRectangle(10, 10, 50, 40, 1, kRed, kRed, 100, 100);
    drawing.DrawEllipse(100, 25, 25, 15, 1, clNone, kBlue, 100, 100);
    drawing.DrawLine(140, 12, 190, 12, 6, kMagenta, 100, 100);
    const platform::TBrush cyan{kCyan, platform::TBrushStyle::bsSolid};
    // The quarter from the right (start) counter-clockwise to the top (end).
    drawing.DrawPie(10, 150, 70, 190, 70, 170, 40, 150, nullptr, &cyan, 100, 100);
    drawing.DrawPolygon(core::TPDPoints{{110, 150}, {190, 150}, {150, 195}}, 3, 1, clNone, kYellow, 100, 100);
    // Over the content: hides the green square's middle.
    drawing.DrawRectangle(92, 92, 108, 108, 1, kBlue, kBlue, 100, 100);
}

const std::vector<Probe> kProbes = {
    {"rectangle", 30, 25, Rgb(kRed)},
    {"beside the rectangle", 5, 25, kWhite},
    {"ellipse", 100, 25, Rgb(kBlue)},
    {"inside the ellipse's box, outside the ellipse", 78, 12, kWhite},
    {"line", 165, 12, Rgb(kMagenta)},
    {"beside the line", 165, 22, kWhite},
    {"pie's quarter", 52, 162, Rgb(kCyan)},
    {"the pie's other quarters", 25, 180, kWhite},
    {"polygon", 150, 165, Rgb(kYellow)},
    {"beside the polygon", 115, 190, kWhite},
    {"over the content", 100, 100, Rgb(kBlue)},
    {"content over the underlay", 85, 100, kGreen},
    {"underlay beside the content", 70, 100, Rgb(kOrange)},
    {"page outside everything", 20, 100, kWhite},
};

TEST(Drawing, ShapesShowTheirColoursWhereTheyLie) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftoppm");
    const testing::TempDir dir("qz-drawing");
    const fs::path in = dir.Write("in.pdf", SourceFile());
    const fs::path out = dir.File("out.pdf");
    {
        content::RegisterContentFactories();
        document::TqzPDDocument doc;
        doc.LoadDocument(in);
        for (int32_t n = 1; n <= static_cast<int32_t>(Pages().size()); ++n) {
            document::TqzPDPage* page = doc.GetPage(n);
            ASSERT_NE(page, nullptr);
            Draw(TqzPDPageDrawing::Of(*page));
        }
        doc.SaveDocument(out, document::TqzPDSaveFlags{});
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    for (int32_t n = 1; n <= static_cast<int32_t>(Pages().size()); ++n) {
        SCOPED_TRACE(Pages()[static_cast<size_t>(n - 1)].what);
        const testing::RgbImage image = testing::RenderPageRgb(out, n, 72);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 200);
        for (const Probe& probe : kProbes) {
            const uint32_t seen = image.At(probe.x, probe.y);
            EXPECT_TRUE(Near(seen, probe.colour))
                << probe.what << " at " << probe.x << "," << probe.y << ": " << std::hex << seen << " instead of "
                << probe.colour;
        }
    }
}

}  // namespace
}  // namespace qz
