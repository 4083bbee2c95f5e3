// Page stitching through the document component, judged by pdftoppm's
// renders: a page stitched beside another shows, left and right, what each
// page shows alone (for every pair of rotations, pages of different sizes,
// and LaTeX text pages), and a page stitched over another shows what qpdf's
// overlay of the two shows; bad
// page numbers and sizes are refused before anything changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "component/PageRange.h"
#include "document/PageStitch.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;
using testing::RgbImage;

// A stitched half may differ from its page alone by anti-aliasing at the
// seam and little else; a misplaced or turned page differs by tens of levels.
constexpr double kMeanLimit = 1.5;
constexpr double kTileLimit = 40.0;

// Asymmetric marks, so that a page turned or mirrored shows: a filled
// arrow pointing up the page, a red block at the lower left, a green bar
// along the top and a line of text.
std::string Marks(const std::string& label, double width, double height) {
    const auto n = [](double v) { return std::to_string(static_cast<int32_t>(v)); };
    return "0.9 0.2 0.1 rg 10 10 60 30 re f\n"
           "0.1 0.6 0.2 rg 10 " + n(height - 25) + " " + n(width - 20) + " 15 re f\n"
           "0.2 0.4 0.9 rg " + n(width / 2 - 20) + " 40 m " + n(width / 2 + 20) + " 40 l " + n(width / 2 + 20) +
           " " + n(height / 2) + " l " + n(width / 2 + 50) + " " + n(height / 2) + " l " + n(width / 2) + " " +
           n(height - 60) + " l " + n(width / 2 - 50) + " " + n(height / 2) + " l " + n(width / 2 - 20) + " " +
           n(height / 2) + " l f\n"
           "0 g BT /F1 20 Tf 20 " + n(height - 55) + " Td (" + label + ") Tj ET\n";
}

struct SourcePage {
    double Width, Height;
    int32_t Rotate;
    const char* Font;  // the font /F1 names on the page
};

// One page per entry, each with its own resources naming its font /F1.
std::string SourceDocument(const std::vector<SourcePage>& pages) {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    int32_t number = 10;
    for (size_t i = 0; i < pages.size(); ++i) {
        const SourcePage& p = pages[i];
        const int32_t font = b.Add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + p.Font +
                                   " /Encoding /WinAnsiEncoding >>");
        const int32_t content = b.AddStream("<< >>", Marks("Page " + std::to_string(i + 1), p.Width, p.Height), true);
        number = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(static_cast<int32_t>(p.Width)) +
                       " " + std::to_string(static_cast<int32_t>(p.Height)) + "] /Rotate " + std::to_string(p.Rotate) +
                       " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
                       std::to_string(content) + " 0 R >>");
        kids += std::to_string(number) + " 0 R ";
    }
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    return b.Write();
}

// The part of `image` from (x, y), `width` by `height`, white beyond it.
RgbImage Crop(const RgbImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    RgbImage part;
    part.width = width;
    part.height = height;
    part.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 255);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t col = 0; col < width; ++col) {
            const int32_t sx = x + col;
            const int32_t sy = y + row;
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
            const size_t from = (static_cast<size_t>(sy) * static_cast<size_t>(image.width) + static_cast<size_t>(sx)) * 3;
            const size_t to = (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 3;
            std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                        part.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return part;
}

::testing::AssertionResult LooksAlike(const RgbImage& got, const RgbImage& want, const std::string& what) {
    if (std::abs(got.width - want.width) > testing::kRenderSizeSlack ||
        std::abs(got.height - want.height) > testing::kRenderSizeSlack) {
        return ::testing::AssertionFailure() << what << ": " << got.width << "x" << got.height << ", expected "
                                             << want.width << "x" << want.height;
    }
    const testing::RenderDifference d = testing::CompareRenders(got, want);
    if (d.mean > kMeanLimit || d.worstTile > kTileLimit) {
        return ::testing::AssertionFailure() << what << ": mean " << d.mean << ", worst tile " << d.worstTile
                                             << " at " << d.worstX << "," << d.worstY;
    }
    return ::testing::AssertionSuccess();
}

class StitchTest : public ::testing::Test {
protected:
    testing::TempDir dir_{"qz-stitch"};

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_.File(name);
        platform::WriteFileBytes(path, bytes);
        return path;
    }

    // Stitches page `from` of `source` beside (or over) page `to` through
    // the component, saves, and renders the stitched page.
    RgbImage Stitched(const fs::path& source, int32_t to, int32_t from, bool beside) {
        const fs::path out = dir_.File("out-" + std::to_string(to) + "-" + std::to_string(from) + ".pdf");
        TqzPDFDocument doc;
        EXPECT_TRUE(doc.LoadFromFile(source, ""));
        if (beside) {
            doc.StitchSideBySide(to, from);
        } else {
            doc.Stitch(to, from);
        }
        doc.SaveToFile(out, false, false);
        const testing::RunResult check = testing::RunProgram({"qpdf", "--check", out.string()});
        EXPECT_TRUE(check.Succeeded()) << check.Describe();
        return testing::RenderPageRgb(out, to, testing::kCompareDpi);
    }

    // The page beside shows each page as it shows alone, the to-page at the
    // left and the from-page right of it, top edges level.
    ::testing::AssertionResult ShowsSideBySide(const fs::path& source, int32_t to, int32_t from) {
        const RgbImage left = testing::RenderPageRgb(source, to, testing::kCompareDpi);
        const RgbImage right = testing::RenderPageRgb(source, from, testing::kCompareDpi);
        const RgbImage both = Stitched(source, to, from, true);
        const std::string pair = "page " + std::to_string(from) + " beside page " + std::to_string(to);
        const int32_t height = std::max(left.height, right.height);
        if (std::abs(both.width - (left.width + right.width)) > testing::kRenderSizeSlack ||
            std::abs(both.height - height) > testing::kRenderSizeSlack) {
            return ::testing::AssertionFailure() << pair << ": " << both.width << "x" << both.height << ", expected "
                                                 << left.width + right.width << "x" << height;
        }
        auto result = LooksAlike(Crop(both, 0, 0, left.width, left.height), left, pair + ", left");
        if (!result) return result;
        return LooksAlike(Crop(both, both.width - right.width, 0, right.width, right.height), right, pair + ", right");
    }
};

TEST_F(StitchTest, EveryPairOfRotationsShowsBothPagesUprightSideBySide) {
    QZ_REQUIRE_TOOLS("pdftoppm", "qpdf");
    // Landscape-sized pages, so that a side taken for the other shows.
    const fs::path source = Write("rotations.pdf", SourceDocument({{420, 300, 0, "Helvetica"},
                                                                   {420, 300, 90, "Helvetica"},
                                                                   {420, 300, 180, "Helvetica"},
                                                                   {420, 300, 270, "Helvetica"}}));
    for (int32_t to = 1; to <= 4; ++to) {
        for (int32_t from = 1; from <= 4; ++from) EXPECT_TRUE(ShowsSideBySide(source, to, from));
    }
}

TEST_F(StitchTest, PagesOfDifferentSizesAndCollidingFontNamesStayThemselves) {
    QZ_REQUIRE_TOOLS("pdftoppm", "qpdf");
    // Each page names its own font /F1: Helvetica on the one, Courier on
    // the others. Stitched, each text keeps its own font.
    const fs::path source = Write("sizes.pdf", SourceDocument({{300, 500, 0, "Helvetica"},
                                                               {420, 300, 90, "Courier"},
                                                               {500, 260, 0, "Courier"}}));
    for (const auto& [to, from] : std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 1}, {1, 3}, {3, 2}}) {
        EXPECT_TRUE(ShowsSideBySide(source, to, from));
    }
}

TEST_F(StitchTest, LatexPagesSideBySideAndOverEachOther) {
    QZ_REQUIRE_TOOLS("pdftoppm", "qpdf", "pdflatex");
    const Fixture& latex = GetFixture("content-pdftex");
    ASSERT_GE(latex.pages, 2);
    EXPECT_TRUE(ShowsSideBySide(latex.path, 1, 2));
    EXPECT_TRUE(ShowsSideBySide(latex.path, 2, 1));

    // Over each other as qpdf overlays them.
    const fs::path reference = dir_.File("overlay.pdf");
    const testing::RunResult overlay = testing::RunProgram(
        {"qpdf", latex.path.string(), "--pages", latex.path.string(), "1", "--", "--overlay", latex.path.string(),
         "--from=2", "--", reference.string()});
    ASSERT_TRUE(overlay.Succeeded()) << overlay.Describe();
    EXPECT_TRUE(LooksAlike(Stitched(latex.path, 1, 2, false),
                           testing::RenderPageRgb(reference, 1, testing::kCompareDpi), "page 2 over page 1"));
}

TEST_F(StitchTest, RotatedFixturePagesSideBySide) {
    QZ_REQUIRE_TOOLS("pdftoppm", "qpdf", "gs");
    const Fixture& rotated = GetFixture("render-rotated");
    ASSERT_EQ(rotated.pages, 3);
    EXPECT_TRUE(ShowsSideBySide(rotated.path, 1, 3));
    EXPECT_TRUE(ShowsSideBySide(rotated.path, 2, 1));
}

TEST_F(StitchTest, BadPagesAreRefusedBeforeAnythingChanges) {
    const fs::path source = Write("bad.pdf", SourceDocument({{420, 300, 0, "Helvetica"},
                                                             {14400, 300, 0, "Helvetica"},
                                                             {0, 0, 0, "Helvetica"}}));
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(source, ""));
    for (const auto& [to, from] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 4}, {-7, 2}, {1, 2147483647}}) {
        EXPECT_THROW(doc.StitchSideBySide(to, from), component::EInvalidPageError);
        EXPECT_THROW(doc.Stitch(to, from), component::EInvalidPageError);
    }
    EXPECT_THROW(doc.StitchSideBySide(1, 2), document::ExStitchError);
    EXPECT_THROW(doc.StitchSideBySide(3, 1), document::ExStitchError);
    EXPECT_THROW(doc.Stitch(1, 3), document::ExStitchError);
    const fs::path out = dir_.File("unchanged.pdf");
    doc.SaveToFile(out, false, false);
    const RgbImage before = testing::RenderPageRgb(source, 1, testing::kCompareDpi);
    EXPECT_TRUE(LooksAlike(testing::RenderPageRgb(out, 1, testing::kCompareDpi), before, "page 1 after refusals"));

    // Without a document nothing happens.
    TqzPDFDocument empty;
    EXPECT_NO_THROW(empty.Stitch(1, 2));
    EXPECT_NO_THROW(empty.StitchSideBySide(1, 2));
}

}  // namespace
}  // namespace qz::integration
