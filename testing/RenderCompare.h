#pragma once
// Compares page renders the way a reader's eye does: by the averages of small
// blocks, so that anti-aliasing and sub-pixel placement count little and a
// missing or misplaced shape counts much. Renders come from our render tool,
// pdftoppm and pdftocairo, all in RGB; each colour channel is compared on its
// own, in levels of 0..255, so a colour drawn wrong at the right lightness
// counts as much as a wrong grey.

#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/Tools.h"

namespace qz::testing {

// Pixels per side of the blocks whose means are compared.
constexpr int32_t kCompareBlock = 8;
// Pixels per side of the tiles the worst local difference is measured over.
constexpr int32_t kCompareTile = 16;
// Renderers round a page's size in pixels differently; a difference of this
// many pixels or fewer is compared over the common area, more is a fault.
constexpr int32_t kRenderSizeSlack = 2;

// The resolution of the render comparison: one pixel a point.
constexpr int32_t kCompareDpi = 72;

// How far one render is from another.
struct RenderDifference {
    // Mean over all blocks of the absolute difference of the block means,
    // in levels of 0..255 (of the channel that differs most in the block).
    double mean = 0;
    // The same mean over the blocks of the worst tile.
    double worstTile = 0;
    // The worst tile's top-left pixel.
    int32_t worstX = 0;
    int32_t worstY = 0;
};

// Compares `a` with `b` block by block; blocks and tiles cut by the edge use
// the pixels they have. std::invalid_argument naming both sizes when they
// differ by more than kRenderSizeSlack in either direction.
RenderDifference CompareRenders(const GrayImage& a, const GrayImage& b);
RenderDifference CompareRenders(const RgbImage& a, const RgbImage& b);

// A PNG file's pixels composited over white; ToolError when the file cannot
// be read as PNG.
RgbImage ReadPng(const std::filesystem::path& png);

// One page (1-based) by pdftocairo (pdftoppm's is RenderPageRgb).
RgbImage RenderPageCairo(const std::filesystem::path& pdf, int32_t page, int32_t dpi = kCompareDpi);
// One page (1-based) by mutool draw: the reference for pages that poppler
// itself draws wrong.
RgbImage RenderPageMutool(const std::filesystem::path& pdf, int32_t page,
                          int32_t dpi = kCompareDpi);
// One page (1-based) by Ghostscript: the reference for pages where poppler
// and MuPDF agree with each other but not with the format's rule.
RgbImage RenderPageGhostscript(const std::filesystem::path& pdf, int32_t page, int32_t dpi = kCompareDpi);
// One page (1-based) by our render tool (`tool PAGE.pdf N DPI OUT.png`),
// written to `png` and read back; ToolError with the tool's messages when
// it fails.
RgbImage RenderPageWithTool(const std::filesystem::path& tool, const std::filesystem::path& pdf,
                            int32_t page, int32_t dpi, const std::filesystem::path& png);

// Our render's acceptable distance from pdftoppm's: the larger of a fixed
// allowance and half again as far as pdftocairo strays on the same page.
constexpr double kMeanAllowance = 2.0;
constexpr double kTileAllowance = 32.0;
constexpr double kCairoFactor = 1.5;

struct RenderVerdict {
    bool ok = true;
    std::string why;  // which measure failed, with both numbers; "" when ok
};
// Judges `ours` (our render against pdftoppm's) by `cairo` (pdftocairo's
// render against pdftoppm's).
RenderVerdict JudgeRender(const RenderDifference& ours, const RenderDifference& cairo);

// Writes `image` as a binary PPM, for a look at a failing page.
void WritePpm(const RgbImage& image, const std::filesystem::path& path);
// The absolute difference of two renders, channel by channel over their
// common area, stretched so that small differences show (x4, capped at 255)
// and inverted (white where they agree).
RgbImage DifferenceImage(const RgbImage& a, const RgbImage& b);

}  // namespace qz::testing
