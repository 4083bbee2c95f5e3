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
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// One cell of the form-box page: content drawn in a 100 x 100 square whose
// lower-left corner is the origin, and the objects it names (forms, soft
// masks, patterns, or an annotation whose rectangle is the cell).
struct BoxCase {
    const char* what;
    std::string content;
    std::string resource;    // "" or one kind of resource, e.g. "/XObject << /F{N} {N} 0 R >>"
    std::string object;      // the object numbered {N}: a stream's dictionary, then `data`
    std::string data;
    bool annotation = false;  // `object` is the appearance of an annotation over the cell
};

// The form-box cases: a box empty, inverted, of no width or height, enormous
// or missing, on plain forms, transparency groups, soft masks' groups,
// annotation appearances and tiling patterns; and a clip a form leaves
// waiting at its end, which carries over to the page's next path.
std::vector<BoxCase> BoxCases() {
    const std::string square = "1 0 0 rg 10 10 80 80 re f";
    const auto form = [&](const char* what, const std::string& box, const std::string& extra = "") {
        return BoxCase{what, "/F{N} Do", "/XObject << /F{N} {N} 0 R >>",
                       "<< /Type /XObject /Subtype /Form " + box + extra + " >>", square};
    };
    const auto mask = [&](const char* what, const std::string& box) {
        return BoxCase{what, "/M{N} gs 0 1 0 rg 10 10 80 80 re f",
                       "/ExtGState << /M{N} << /SMask << /S /Luminosity /G {N} 0 R >> >> >>",
                       "<< /Type /XObject /Subtype /Form " + box + " /Group << /S /Transparency /CS /DeviceRGB >> >>",
                       "1 1 1 rg 30 30 40 40 re f"};
    };
    const auto appearance = [&](const char* what, const std::string& box) {
        return BoxCase{what, "", "", "<< /Type /XObject /Subtype /Form " + box + " >>", "1 0 0 rg 0 0 100 100 re f",
                       true};
    };
    const auto tiling = [&](const char* what, const std::string& box) {
        return BoxCase{what, "/Pattern cs /P{N} scn 10 10 80 80 re f", "/Pattern << /P{N} {N} 0 R >>",
                       "<< /PatternType 1 /PaintType 1 /TilingType 1 " + box + " /XStep 20 /YStep 20 /Resources << >> >>",
                       "0 0 1 rg 0 0 10 10 re f"};
    };
    return {
        form("form, empty box", "/BBox [0 0 0 0]"),
        form("form, inverted box", "/BBox [80 80 20 20]"),
        form("form, box of no width", "/BBox [50 10 50 90]"),
        form("form, box of no height", "/BBox [10 50 90 50]"),
        form("form, enormous box", "/BBox [-2000000000 -2000000000 2000000000 2000000000]"),
        form("form, no box", ""),
        form("group, empty box", "/BBox [0 0 0 0]", " /Group << /S /Transparency >>"),
        form("group, no box", "", " /Group << /S /Transparency >>"),
        mask("soft mask, empty box", "/BBox [0 0 0 0]"),
        mask("soft mask, inverted box", "/BBox [70 70 30 30]"),
        mask("soft mask, no box", ""),
        appearance("appearance, empty box", "/BBox [0 0 0 0]"),
        appearance("appearance, box of no width", "/BBox [0 0 0 100]"),
        appearance("appearance, no box", ""),
        tiling("pattern, inverted box", "/BBox [10 10 0 0]"),
        {"a clip left waiting at a form's end", "q /F{N} Do 1 0 0 rg 10 10 40 40 re f 0 0 1 rg 50 50 40 40 re f Q",
         "/XObject << /F{N} {N} 0 R >>", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", "0 g W"},
    };
}

// `text` with every {N} replaced by `number`.
std::string Numbered(std::string text, int32_t number) {
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at))
        text.replace(at, 3, std::to_string(number));
    return text;
}

TEST(HostileGeometry, FormBoxesDrawAsPdftoppmDrawsThem) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    // Every case in a cell of its own on one page, four cells a row, each
    // judged alone.
    constexpr int32_t kColumns = 4;
    constexpr int32_t kCell = 100;
    constexpr int32_t kDpi = 36;
    const std::vector<BoxCase> cases = BoxCases();
    const auto rows = static_cast<int32_t>((cases.size() + kColumns - 1) / kColumns);
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("");  // the page, once its parts are known
    std::string content, resources, annots;
    std::map<std::string, std::string> byKind;  // "/XObject" -> its entries
    for (size_t i = 0; i < cases.size(); ++i) {
        const BoxCase& c = cases[i];
        const auto column = static_cast<int32_t>(i) % kColumns, row = static_cast<int32_t>(i) / kColumns;
        const int32_t x = column * kCell, y = (rows - 1 - row) * kCell;
        const int32_t number = b.AddStream(c.object, c.data);
        if (c.annotation) {
            annots += std::to_string(b.Add("<< /Type /Annot /Subtype /Square /F 4 /Rect [" + std::to_string(x) + " " +
                                           std::to_string(y) + " " + std::to_string(x + kCell) + " " +
                                           std::to_string(y + kCell) + "] /AP << /N " + std::to_string(number) +
                                           " 0 R >> >>")) +
                      " 0 R ";
            continue;
        }
        content += "q 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " cm " + Numbered(c.content, number) +
                   " Q\n";
        const std::string entry = Numbered(c.resource, number);
        const size_t open = entry.find("<<");
        byKind[entry.substr(0, open)] += entry.substr(open + 2, entry.rfind(">>") - open - 2);
    }
    for (const auto& [kind, entries] : byKind) resources += kind + "<<" + entries + ">> ";
    const int32_t contents = b.AddStream("<< >>", content);
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kColumns * kCell) + " " +
                 std::to_string(rows * kCell) + "] /Resources << " + resources + ">> /Contents " +
                 std::to_string(contents) + " 0 R /Annots [" + annots + "] >>");
    testing::TempDir dir("qz-form-boxes");
    const fs::path pdf = dir.Write("boxes.pdf", b.Write());
    using namespace qz::testing;
    const RgbImage reference = RenderPageRgb(pdf, 1, kDpi);
    const RgbImage ours = RenderPageWithTool(QZ_RENDER_TOOL, pdf, 1, kDpi, dir.File("ours.png"));
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    const int32_t side = kCell * kDpi / 72;
    const auto cell = [&](const RgbImage& image, size_t i) {
        RgbImage part{side, side, {}};
        const int32_t left = static_cast<int32_t>(i) % kColumns * side, top = static_cast<int32_t>(i) / kColumns * side;
        for (int32_t yy = 0; yy < side; ++yy) {
            const uint8_t* from = image.pixels.data() + (static_cast<size_t>(top + yy) * static_cast<size_t>(image.width) +
                                                          static_cast<size_t>(left)) * 3;
            part.pixels.insert(part.pixels.end(), from, from + static_cast<size_t>(side) * 3);
        }
        return part;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(JudgeRender(CompareRenders(cell(ours, i), cell(reference, i)), RenderDifference{}).why, "");
    }
}

TEST(SoftMasks, ATransferMapsTheBackdropPastTheGroupsBoxAsGhostscriptDoes) {
    QZ_REQUIRE_TOOLS("gs");
    // A luminosity mask whose group covers the left half of each band, black
    // then white, its values narrowed to 0.25 .. 0.75. The group is put down
    // over a backdrop of its /BC everywhere, so past its box the mask is the
    // backdrop's luminosity through the transfer too: 0.75 in the upper
    // band (white), 0.25 in the lower (black, the default). pdftoppm and
    // mutool leave it unmapped there (1 and 0); Ghostscript maps it.
    testing::PdfBuilder b;
    const int32_t tree = b.Reserve();
    const int32_t group = b.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> >>",
        "0 g 0 0 50 100 re f 1 g 50 0 50 100 re f");
    const std::string mask = "/S /Luminosity /G " + std::to_string(group) +
                             " 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>";
    const int32_t contents = b.AddStream(
        "<< >>", "q 0.9 0.9 0.9 rg 0 0 200 200 re f Q q 1 0 0 1 0 100 cm /W gs 0.8 0.2 0.1 rg 0 0 200 100 re f Q "
                 "q /K gs 0.8 0.2 0.1 rg 0 0 200 100 re f Q");
    const int32_t page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                               std::to_string(contents) + " 0 R /Resources << /ExtGState << /W << /SMask << " + mask +
                               " /BC [1] >> >> /K << /SMask << " + mask + " >> >> >> >> >>");
    b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.SetRoot(b.Add("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>"));
    testing::TempDir dir("qz-mask-transfer");
    const fs::path pdf = dir.Write("mask.pdf", b.Write());
    using namespace qz::testing;
    const RgbImage reference = RenderPageGhostscript(pdf, 1, kCompareDpi);
    const RgbImage ours = RenderPageWithTool(QZ_RENDER_TOOL, pdf, 1, kCompareDpi, dir.File("ours.png"));
    EXPECT_EQ(JudgeRender(CompareRenders(ours, reference), RenderDifference{}).why, "");
    // Past the box, in both bands: 0.8 0.2 0.1 at 0.75 and at 0.25 over 0.9.
    for (const auto& [y, colour] : {std::pair{50, 0xD2604DU}, std::pair{150, 0xDFB9B3U}}) {
        const uint32_t seen = ours.At(150, y);
        const uint32_t reference150 = reference.At(150, y);
        for (const uint32_t shift : {0U, 8U, 16U}) {
            EXPECT_NEAR(static_cast<int>((seen >> shift) & 0xFF), static_cast<int>((colour >> shift) & 0xFF), 3)
                << "at 150, " << y;
            EXPECT_NEAR(static_cast<int>((reference150 >> shift) & 0xFF), static_cast<int>((colour >> shift) & 0xFF), 3)
                << "Ghostscript at 150, " << y;
        }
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
