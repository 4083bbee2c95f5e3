// Every page of the rendering fixtures drawn by our renderer at 72 DPI and
// compared with pdftoppm's render by 8 x 8 block means of each colour, the
// allowance scaled by how far pdftocairo strays from pdftoppm on the same
// page (mutool draw's render stands in for the pages poppler misdraws). QZ_RENDER_DIFF_DIR=DIR
// keeps each page's renders and their difference there as PPM files, for a look at a failing page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "integration/Fixtures.h"
#include "integration/RenderFixtures.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"

#ifndef QZ_RENDER_TOOL
#error "QZ_RENDER_TOOL must name the page render tool"
#endif

namespace qz::integration {
namespace {

class RenderCompare : public ::testing::TestWithParam<std::string> {};

// One page judged; "" when it passes, else why not. Where poppler itself
// draws the page wrong, mutool draw's render is the reference and only the
// fixed allowances apply.
std::string JudgePage(const Fixture& fixture, int32_t page, const fs::path& scratch) {
    using namespace qz::testing;
    const auto misdrawn = PopplerMisdrawnPages().find({fixture.name, page});
    const bool byMutool = misdrawn != PopplerMisdrawnPages().end();
    const std::string label = fixture.name + " page " + std::to_string(page) +
                              (byMutool ? " (against mutool draw: " + misdrawn->second + ")" : "");
    try {
        const RgbImage reference = byMutool ? RenderPageMutool(fixture.path, page)
                                            : RenderPageRgb(fixture.path, page, kCompareDpi);
        const RgbImage cairo = RenderPageCairo(fixture.path, page);
        const fs::path png = scratch / (fixture.name + "-" + std::to_string(page) + ".png");
        const RgbImage ours =
            RenderPageWithTool(QZ_RENDER_TOOL, fixture.path, page, kCompareDpi, png);
        if (const char* keep = std::getenv("QZ_RENDER_DIFF_DIR")) {
            const fs::path base = fs::path(keep) / (fixture.name + "-" + std::to_string(page));
            WritePpm(ours, base.string() + "-ours.ppm");
            WritePpm(reference, base.string() + (byMutool ? "-mutool.ppm" : "-pdftoppm.ppm"));
            WritePpm(cairo, base.string() + "-pdftocairo.ppm");
            WritePpm(DifferenceImage(ours, reference), base.string() + "-diff.ppm");
        }
        const RenderDifference cairoDifference =
            byMutool ? RenderDifference{} : CompareRenders(cairo, reference);
        const RenderDifference ourDifference = CompareRenders(ours, reference);
        const RenderVerdict verdict = JudgeRender(ourDifference, cairoDifference);
        // Every page's figures, for following a page's progress in the test log.
        std::printf("%s: ours %.2f / tile %.1f", label.c_str(), ourDifference.mean,
                    ourDifference.worstTile);
        if (!byMutool)
            std::printf(", pdftocairo %.2f / tile %.1f", cairoDifference.mean,
                        cairoDifference.worstTile);
        std::printf("%s\n", verdict.ok ? "" : "  FAILS");
        return verdict.ok ? "" : label + ": " + verdict.why;
    } catch (const std::exception& e) {
        return label + ": " + e.what();
    }
}

TEST_P(RenderCompare, EveryPageRendersCloseToPdftoppm) {
    QZ_REQUIRE_TOOLS("pdftoppm", "pdftocairo", "mutool");
    ASSERT_TRUE(fs::exists(QZ_RENDER_TOOL))
        << "the render tool " << QZ_RENDER_TOOL << " is not built";
    const Fixture& fixture = GetFixture(GetParam());
    ASSERT_GT(fixture.pages, 0);
    testing::TempDir scratch("qz-render-compare");
    std::ostringstream failures;
    for (int32_t page = 1; page <= fixture.pages; ++page) {
        const std::string why = JudgePage(fixture, page, scratch.Path());
        if (!why.empty()) failures << why << "\n";
    }
    // Every failing page is named, not only the first.
    EXPECT_TRUE(failures.str().empty()) << failures.str();
}

// Pixels as the eye sorts them on a highlighted page.
bool Yellow(uint32_t rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) < 120; }
bool Dark(uint32_t rgb) { return (rgb >> 16 & 0xFF) < 110 && (rgb >> 8 & 0xFF) < 110 && (rgb & 0xFF) < 110; }

TEST(Highlight, WordsUnderItStayReadable) {
    // Four lines of text under a highlight that multiplies: where pdftoppm
    // shows the highlight's yellow, ours shows as much of it and keeps the
    // letters there as dark as pdftoppm does.
    QZ_REQUIRE_TOOLS("pdftoppm", "pdftotext", "pdflatex");
    QZ_REQUIRE_PIKEPDF();
    const Fixture& fixture = GetFixture("render-highlight");
    testing::TempDir scratch("qz-render-highlight");
    using namespace qz::testing;
    const RgbImage reference = RenderPageRgb(fixture.path, 1, kCompareDpi);
    const RgbImage ours = RenderPageWithTool(QZ_RENDER_TOOL, fixture.path, 1, kCompareDpi, scratch.File("ours.png"));
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    int32_t left = reference.width, top = reference.height, right = -1, bottom = -1;
    for (int32_t y = 0; y < reference.height; ++y) {
        for (int32_t x = 0; x < reference.width; ++x) {
            if (!Yellow(reference.At(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GT(right, left) << "pdftoppm shows no highlight";
    struct Counts {
        int32_t yellow = 0, dark = 0;
    };
    const auto count = [&](const RgbImage& image) {
        Counts c;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                c.yellow += Yellow(image.At(x, y));
                c.dark += Dark(image.At(x, y));
            }
        }
        return c;
    };
    const Counts expected = count(reference);
    const Counts got = count(ours);
    ASSERT_GT(expected.dark, 500) << "no words under the highlight";
    EXPECT_GE(got.yellow, expected.yellow * 9 / 10);
    EXPECT_GE(got.dark, expected.dark * 9 / 10);
    EXPECT_LE(got.dark, expected.dark * 11 / 10);
}

// ---- hostile geometry, judged against pdftoppm ----

// Our render of the file's first page against pdftoppm's at `dpi`, by the
// fixed allowances: "" when close, else why not (a failed render says so).
std::string AgainstPdftoppm(const fs::path& pdf, int32_t dpi, const fs::path& png) {
    using namespace qz::testing;
    try {
        const RenderVerdict verdict =
            JudgeRender(CompareRenders(RenderPageWithTool(QZ_RENDER_TOOL, pdf, 1, dpi, png), RenderPageRgb(pdf, 1, dpi)),
                        RenderDifference{});
        return verdict.why;
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(HostileGeometry, AShadingUnderANearlyFlatMatrixCoversThePageAtEveryResolution) {
    // `sh` under `6 0 0 .00009 0 0 cm`: the shading's space is squeezed into
    // a hair, but the shading still fills the clip (the whole page), and the
    // squares after it are drawn. Up to 24 dpi such a matrix used to put
    // Cairo into an error state (no picture at all), above it to leave the
    // shading out.
    QZ_REQUIRE_TOOLS("pdftoppm");
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Shading << /S0"
          " << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /Function"
          " << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> >>");
    b.AddStream("<< >>", "q 6 0 0 .00009 0 0 cm /S0 sh Q 0 0 1 rg 20 20 100 100 re f 0 1 0 rg 100 100 80 80 re f");
    testing::TempDir dir("qz-flat-shading");
    const fs::path pdf = dir.Write("flat.pdf", b.Write());
    for (const int32_t dpi : {9, 18, 72, 300}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        EXPECT_EQ(AgainstPdftoppm(pdf, dpi, dir.File("ours-" + std::to_string(dpi) + ".png")), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderCompare, ::testing::ValuesIn(RenderFixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace qz::integration
