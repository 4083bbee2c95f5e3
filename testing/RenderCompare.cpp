#include "testing/RenderCompare.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/Streams.h"
#include "testing/TempDir.h"

namespace qz::testing {

namespace {

// Per-channel block means over the top-left width x height pixels of an
// image of `channels` interleaved channels: [block][channel].
std::vector<double> BlockMeans(const std::vector<uint8_t>& pixels, int32_t imageWidth,
                               int32_t channels, int32_t width, int32_t height, int32_t blocksX,
                               int32_t blocksY) {
    const auto c = static_cast<size_t>(channels);
    std::vector<double> sums(static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY) * c, 0.0);
    std::vector<int32_t> counts(sums.size() / c, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row =
            pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(imageWidth) * c;
        const size_t blockRow =
            static_cast<size_t>(y / kCompareBlock) * static_cast<size_t>(blocksX);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = blockRow + static_cast<size_t>(x / kCompareBlock);
            for (size_t k = 0; k < c; ++k) sums[at * c + k] += row[static_cast<size_t>(x) * c + k];
            ++counts[at];
        }
    }
    for (size_t i = 0; i < sums.size(); ++i) sums[i] /= counts[i / c];
    return sums;
}

template <class Image>
std::string SizeOf(const Image& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

template <class Image>
RenderDifference Compare(const Image& a, const Image& b, int32_t channels) {
    if (std::abs(a.width - b.width) > kRenderSizeSlack ||
        std::abs(a.height - b.height) > kRenderSizeSlack) {
        throw std::invalid_argument("renders differ in size: " + SizeOf(a) + " against " +
                                    SizeOf(b));
    }
    const auto c = static_cast<size_t>(channels);
    if (a.pixels.size() != static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * c ||
        b.pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * c) {
        throw std::invalid_argument("a render's pixels do not fill its size");
    }
    RenderDifference result;
    const int32_t width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    if (width <= 0 || height <= 0) return result;
    const int32_t blocksX = (width + kCompareBlock - 1) / kCompareBlock;
    const int32_t blocksY = (height + kCompareBlock - 1) / kCompareBlock;
    const std::vector<double> ma =
        BlockMeans(a.pixels, a.width, channels, width, height, blocksX, blocksY);
    const std::vector<double> mb =
        BlockMeans(b.pixels, b.width, channels, width, height, blocksX, blocksY);
    // A block differs by its channel that differs most: a colour drawn wrong
    // at the right lightness must count.
    std::vector<double> diff(ma.size() / c, 0.0);
    double total = 0;
    for (size_t i = 0; i < diff.size(); ++i) {
        for (size_t k = 0; k < c; ++k)
            diff[i] = std::max(diff[i], std::abs(ma[i * c + k] - mb[i * c + k]));
        total += diff[i];
    }
    result.mean = total / static_cast<double>(diff.size());

    constexpr int32_t perTile = kCompareTile / kCompareBlock;
    result.worstTile = -1;
    for (int32_t ty = 0; ty < blocksY; ty += perTile) {
        for (int32_t tx = 0; tx < blocksX; tx += perTile) {
            double sum = 0;
            int32_t count = 0;
            for (int32_t by = ty; by < std::min(ty + perTile, blocksY); ++by) {
                for (int32_t bx = tx; bx < std::min(tx + perTile, blocksX); ++bx) {
                    sum += diff[static_cast<size_t>(by) * static_cast<size_t>(blocksX) +
                                static_cast<size_t>(bx)];
                    ++count;
                }
            }
            if (sum / count > result.worstTile) {
                result.worstTile = sum / count;
                result.worstX = tx * kCompareBlock;
                result.worstY = ty * kCompareBlock;
            }
        }
    }
    return result;
}

std::string Fixed(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

}  // namespace

RenderDifference CompareRenders(const GrayImage& a, const GrayImage& b) {
    return Compare(a, b, 1);
}

RenderDifference CompareRenders(const RgbImage& a, const RgbImage& b) {
    return Compare(a, b, 3);
}

RgbImage ReadPng(const std::filesystem::path& png) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png(png.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw ToolError("cannot read " + png.string() +
                        " as PNG: " + cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        throw ToolError(png.string() + " is not an RGB PNG");
    }
    cairo_surface_flush(surface.get());
    RgbImage image;
    image.width = cairo_image_surface_get_width(surface.get());
    image.height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    uint8_t* out = image.pixels.data();
    for (int32_t y = 0; y < image.height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = row[x];
            // Premultiplied: over white, each channel gains what alpha leaves.
            const uint32_t rest = format == CAIRO_FORMAT_ARGB32 ? 255 - (p >> 24) : 0;
            *out++ = static_cast<uint8_t>(((p >> 16) & 0xFF) + rest);
            *out++ = static_cast<uint8_t>(((p >> 8) & 0xFF) + rest);
            *out++ = static_cast<uint8_t>((p & 0xFF) + rest);
        }
    }
    return image;
}

RgbImage RenderPageCairo(const std::filesystem::path& pdf, int32_t page, int32_t dpi) {
    TempDir dir("qz-cairo-render");
    const std::string n = std::to_string(page);
    const RunResult r = RunProgram({"pdftocairo", "-png", "-r", std::to_string(dpi), "-f", n, "-l",
                                    n, "-singlefile", pdf.string(), dir.File("page").string()});
    if (!r.Succeeded())
        throw ToolError("pdftocairo failed on page " + n + " of " + pdf.string() + ": " +
                        r.Describe());
    return ReadPng(dir.File("page.png"));
}

RgbImage RenderPageMutool(const std::filesystem::path& pdf, int32_t page, int32_t dpi) {
    TempDir dir("qz-mutool-render");
    const std::string n = std::to_string(page);
    const RunResult r = RunProgram({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-c", "rgb",
                                    "-o", dir.File("page.png").string(), pdf.string(), n});
    if (!r.Succeeded())
        throw ToolError("mutool draw failed on page " + n + " of " + pdf.string() + ": " +
                        r.Describe());
    return ReadPng(dir.File("page.png"));
}

RgbImage RenderPageGhostscript(const std::filesystem::path& pdf, int32_t page, int32_t dpi) {
    TempDir dir("qz-gs-render");
    const std::string n = std::to_string(page);
    const RunResult r = RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dUseCropBox",
                                    "-sDEVICE=png16m", "-r" + std::to_string(dpi), "-dFirstPage=" + n,
                                    "-dLastPage=" + n, "-sOutputFile=" + dir.File("page.png").string(),
                                    pdf.string()});
    if (!r.Succeeded())
        throw ToolError("Ghostscript failed on page " + n + " of " + pdf.string() + ": " + r.Describe());
    return ReadPng(dir.File("page.png"));
}

RgbImage RenderPageWithTool(const std::filesystem::path& tool, const std::filesystem::path& pdf,
                            int32_t page, int32_t dpi, const std::filesystem::path& png) {
    const RunResult r = RunProgram(
        {tool.string(), pdf.string(), std::to_string(page), std::to_string(dpi), png.string()});
    if (!r.Succeeded()) {
        throw ToolError(tool.filename().string() + " failed on page " + std::to_string(page) +
                        ": " + r.Describe());
    }
    return ReadPng(png);
}

RenderVerdict JudgeRender(const RenderDifference& ours, const RenderDifference& cairo) {
    RenderVerdict verdict;
    std::ostringstream why;
    const double meanLimit = std::max(kMeanAllowance, kCairoFactor * cairo.mean);
    const double tileLimit = std::max(kTileAllowance, kCairoFactor * cairo.worstTile);
    if (ours.mean > meanLimit) {
        verdict.ok = false;
        why << "mean block difference " << Fixed(ours.mean) << " > " << Fixed(meanLimit)
            << " (pdftocairo's " << Fixed(cairo.mean) << ")";
    }
    if (ours.worstTile > tileLimit) {
        if (!verdict.ok) why << "; ";
        verdict.ok = false;
        why << "worst tile " << Fixed(ours.worstTile) << " at (" << ours.worstX << ","
            << ours.worstY << ") > " << Fixed(tileLimit) << " (pdftocairo's "
            << Fixed(cairo.worstTile) << ")";
    }
    verdict.why = why.str();
    return verdict;
}

void WritePpm(const RgbImage& image, const std::filesystem::path& path) {
    std::string bytes =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(image.pixels.begin(), image.pixels.end());
    platform::WriteFileBytes(path, bytes);
}

RgbImage DifferenceImage(const RgbImage& a, const RgbImage& b) {
    RgbImage d;
    d.width = std::max(0, std::min(a.width, b.width));
    d.height = std::max(0, std::min(a.height, b.height));
    d.pixels.resize(static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 3);
    for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t x = 0; x < d.width; ++x) {
            for (size_t k = 0; k < 3; ++k) {
                const int32_t pa = a.pixels[(static_cast<size_t>(y) * static_cast<size_t>(a.width) +
                                             static_cast<size_t>(x)) *
                                                3 +
                                            k];
                const int32_t pb = b.pixels[(static_cast<size_t>(y) * static_cast<size_t>(b.width) +
                                             static_cast<size_t>(x)) *
                                                3 +
                                            k];
                d.pixels[(static_cast<size_t>(y) * static_cast<size_t>(d.width) +
                          static_cast<size_t>(x)) *
                             3 +
                         k] = static_cast<uint8_t>(255 - std::min(255, 4 * std::abs(pa - pb)));
            }
        }
    }
    return d;
}

}  // namespace qz::testing
