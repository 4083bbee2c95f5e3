// Images drawn at 1/2 to 1/16 of their samples, each kind of data on one
// row of a page made at test time: JPEG 2000 with a palette, in grey and in
// colour, JPEG in grey and in colour, and the colour samples Flate-coded as
// the reference. Each image holds columns of two colours a sample wide
// above a disc. Drawn by our render tool and by pdftoppm (and pdftocairo
// for the allowance of the whole page), each cell must show the mean of the
// columns' colours and as many part-covered pixels on the disc's rim as
// pdftoppm's; the lossless JPEG 2000 cells must match the Flate ones.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "integration/Fixtures.h"
#include "platform/Bitmap.h"
#include "platform/JpegEncoder.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/JpxEncoder.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"

#ifndef QZ_RENDER_TOOL
#error "QZ_RENDER_TOOL must name the page render tool"
#endif

namespace qz::integration {
namespace {

using Rgb = std::array<uint8_t, 3>;

// Points (pixels at 72 dpi) a side of each drawn image.
constexpr int32_t kCell = 32;
// Samples of an image for each pixel it is drawn on, one column a ratio.
constexpr std::array<int32_t, 4> kRatios = {2, 4, 8, 16};

// The colours of the picture: columns of A and B in turn over the top
// half, a disc of D on C below.
struct Palette {
    Rgb a, b, c, d;
};

// One kind of image data: how many components and how the samples are
// stored.
enum class Coding : uint8_t { Flate, Jpx, JpxPalette, Jpeg };

struct Kind {
    const char* name;
    Coding coding;
    int32_t channels;
    Palette colours;
};

constexpr Palette kColour{{0, 0, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 255}};
constexpr Palette kGrey{{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"Flate colour (the reference)", Coding::Flate, 3, kColour},
        {"JPEG 2000 palette", Coding::JpxPalette, 1, kColour},
        {"JPEG 2000 grey", Coding::Jpx, 1, kGrey},
        {"JPEG 2000 colour", Coding::Jpx, 3, kColour},
        {"JPEG grey", Coding::Jpeg, 1, kGrey},
        {"JPEG colour", Coding::Jpeg, 3, kColour},
    };
    return kinds;
}

// Which of the four colours the picture of n x n samples has at (x, y).
int32_t Region(int32_t n, int32_t x, int32_t y) {
    if (y < n / 2) return x % 2;
    const double dx = x + 0.5 - n / 2.0, dy = y + 0.5 - n * 0.75;
    return std::hypot(dx, dy) < n * 0.2 ? 3 : 2;
}

// The samples of the picture: palette indices (0 to 3), else the colours'
// components (grey takes the first).
std::vector<uint8_t> Samples(const Kind& kind, int32_t n) {
    const std::array<Rgb, 4> colours = {kind.colours.a, kind.colours.b, kind.colours.c, kind.colours.d};
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            const int32_t region = Region(n, x, y);
            if (kind.coding == Coding::JpxPalette) {
                // The palette: black, white, red, blue.
                static constexpr std::array<uint8_t, 4> index = {0, 2, 1, 3};
                out.push_back(index[static_cast<size_t>(region)]);
                continue;
            }
            const Rgb& rgb = colours[static_cast<size_t>(region)];
            out.insert(out.end(), rgb.begin(), rgb.begin() + kind.channels);
        }
    }
    return out;
}

std::string Jpeg(const std::vector<uint8_t>& samples, int32_t n, int32_t channels) {
    platform::Bitmap picture(n, n, platform::TPixelFormat::pf24bit);
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            const uint8_t* s = samples.data() + static_cast<size_t>((y * n + x) * channels);
            for (int32_t c = 0; c < 3; ++c) picture.ScanLine(y)[x * 3 + c] = s[channels == 3 ? c : 0];
        }
    }
    return platform::EncodeJpeg(picture, {95, channels == 1}).GetData();
}

// The image XObject of `kind` at n x n samples.
std::pair<std::string, std::string> Image(const Kind& kind, int32_t n) {
    const std::vector<uint8_t> samples = Samples(kind, n);
    std::string dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(n) + " /Height " +
                       std::to_string(n) + " /BitsPerComponent 8 /ColorSpace ";
    dict += kind.coding == Coding::JpxPalette ? "[/Indexed /DeviceRGB 3 <000000FFFFFFFF00000000FF>]"
            : kind.channels == 3              ? "/DeviceRGB"
                                              : "/DeviceGray";
    if (kind.coding == Coding::Flate) return {dict + " >>", std::string(samples.begin(), samples.end())};
    if (kind.coding == Coding::Jpeg) return {dict + " /Filter /DCTDecode >>", Jpeg(samples, n, kind.channels)};
    testing::JpxEncoding e = testing::JpxFromPixels(n, n, kind.channels, samples);
    e.Resolutions = 6;
    return {dict + " /Filter /JPXDecode >>", testing::EncodeJpx(e)};
}

// The page: a row of cells for each kind (the first at the top), a column
// for each ratio.
std::string GridPdf() {
    testing::PdfBuilder b;
    std::string content, xobjects;
    const auto rows = static_cast<int32_t>(Kinds().size());
    for (int32_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < kRatios.size(); ++column) {
            const auto [dict, data] = Image(Kinds()[static_cast<size_t>(row)], kCell * kRatios[column]);
            // The reference's samples Flate-coded, the others as their coder made them.
            const int32_t image = b.AddStream(dict, data, dict.find("/Filter") == std::string::npos);
            const std::string name = "/I" + std::to_string(row) + "_" + std::to_string(column);
            xobjects += name + " " + std::to_string(image) + " 0 R ";
            content += "q " + std::to_string(kCell) + " 0 0 " + std::to_string(kCell) + " " +
                       std::to_string(static_cast<int32_t>(column) * kCell) + " " +
                       std::to_string((rows - 1 - row) * kCell) + " cm " + name + " Do Q\n";
        }
    }
    const int32_t contents = b.AddStream("<< >>", content);
    const int32_t page = b.Reserve();
    const int32_t pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                    std::to_string(kCell * static_cast<int32_t>(kRatios.size())) + " " + std::to_string(kCell * rows) +
                    "] /Contents " + std::to_string(contents) + " 0 R /Resources << /XObject << " + xobjects +
                    ">> >> >>");
    b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.Write();
}

// The mean colour of the pixels of a render in [x0, x1) x [y0, y1).
std::array<double, 3> Mean(const testing::RgbImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::array<double, 3> sum{};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            for (size_t c = 0; c < 3; ++c) sum[c] += image.At(x, y) >> (16 - 8 * c) & 0xFF;
    for (double& s : sum) s /= (x1 - x0) * (y1 - y0);
    return sum;
}

// Pixels of a cell's lower half that are neither the disc's colour nor the
// ground's: the rim, covered in part.
int32_t RimPixels(const testing::RgbImage& image, int32_t x0, int32_t y0, const Palette& colours) {
    const auto far = [](uint32_t pixel, const Rgb& from) {
        int32_t distance = 0;
        for (size_t c = 0; c < 3; ++c) distance = std::max(distance, std::abs(int32_t(pixel >> (16 - 8 * c) & 0xFF) - from[c]));
        return distance > 40;
    };
    int32_t count = 0;
    for (int32_t y = y0 + kCell / 2 + 1; y < y0 + kCell - 1; ++y)
        for (int32_t x = x0 + 1; x < x0 + kCell - 1; ++x)
            count += far(image.At(x, y), colours.c) && far(image.At(x, y), colours.d);
    return count;
}

TEST(ImagesDrawnSmall, KeepTheirColoursAndEdgesAsPdftoppmDraws) {
    QZ_REQUIRE_TOOLS("pdftoppm", "pdftocairo");
    testing::TempDir dir("qz-images-small");
    const fs::path pdf = dir.File("grid.pdf");
    platform::WriteFileBytes(pdf, GridPdf());
    const testing::RgbImage ours = testing::RenderPageWithTool(QZ_RENDER_TOOL, pdf, 1, 72, dir.File("ours.png"));
    const testing::RgbImage theirs = testing::RenderPageRgb(pdf, 1, 72);
    const testing::RgbImage cairo = testing::RenderPageCairo(pdf, 1);
    ASSERT_EQ(ours.width, kCell * static_cast<int32_t>(kRatios.size()));
    ASSERT_EQ(ours.height, kCell * static_cast<int32_t>(Kinds().size()));
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    const testing::RenderVerdict page =
        testing::JudgeRender(testing::CompareRenders(ours, theirs), testing::CompareRenders(cairo, theirs));
    EXPECT_TRUE(page.ok) << page.why;

    for (size_t row = 0; row < Kinds().size(); ++row) {
        const Kind& kind = Kinds()[row];
        for (size_t column = 0; column < kRatios.size(); ++column) {
            SCOPED_TRACE(std::string(kind.name) + " at 1/" + std::to_string(kRatios[column]));
            const int32_t x0 = static_cast<int32_t>(column) * kCell, y0 = static_cast<int32_t>(row) * kCell;
            // The columns: the mean of their two colours. JPEG keeps its
            // colour at half the resolution: decoded whole, its pixels leave
            // the gamut and are clipped before they are averaged, some 20
            // levels from what a reduced decoding (ours, and mutool draw's)
            // averages first.
            const auto mine = Mean(ours, x0 + 3, y0 + 3, x0 + kCell - 3, y0 + kCell / 2 - 3);
            const auto peer = Mean(theirs, x0 + 3, y0 + 3, x0 + kCell - 3, y0 + kCell / 2 - 3);
            for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(mine[c], peer[c], 24) << "channel " << c;
            // The disc's rim: smoothed as much as pdftoppm smooths it.
            const int32_t rim = RimPixels(ours, x0, y0, kind.colours);
            const int32_t peerRim = RimPixels(theirs, x0, y0, kind.colours);
            EXPECT_GE(rim * 4, peerRim * 3) << "ours " << rim << ", pdftoppm " << peerRim;
            // Lossless JPEG 2000 shows what the same samples Flate-coded show,
            // its rim as smooth as theirs however far it is reduced.
            if (kind.coding == Coding::JpxPalette || (kind.coding == Coding::Jpx && kind.channels == 3)) {
                const int32_t flateRim = RimPixels(ours, x0, 0, kind.colours);
                EXPECT_GE(rim * 10, flateRim * 9) << "JPEG 2000 " << rim << ", Flate " << flateRim;
                const auto flate = Mean(ours, x0, 0, x0 + kCell, kCell);
                const auto jpx = Mean(ours, x0, y0, x0 + kCell, y0 + kCell);
                for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(jpx[c], flate[c], 4) << "channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace qz::integration
