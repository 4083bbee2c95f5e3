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

std::string SizeText(const GrayImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((30 * r + 59 * g + 11 * b + 50) / 100);
}

// Block means over the top-left width x height pixels of `image`.
std::vector<double> BlockMeans(const GrayImage& image, int32_t width, int32_t height,
                               int32_t blocksX, int32_t blocksY) {
    std::vector<double> sums(static_cast<size_t>(blocksX) * static_cast<size_t>(blocksY), 0.0);
    std::vector<int32_t> counts(sums.size(), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
        const size_t blockRow = static_cast<size_t>(y / kCompareBlock) * static_cast<size_t>(blocksX);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = blockRow + static_cast<size_t>(x / kCompareBlock);
            sums[at] += row[x];
            ++counts[at];
        }
    }
    for (size_t i = 0; i < sums.size(); ++i) sums[i] /= counts[i];
    return sums;
}

std::string Fixed(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

}  // namespace

RenderDifference CompareRenders(const GrayImage& a, const GrayImage& b) {
    if (std::abs(a.width - b.width) > kRenderSizeSlack || std::abs(a.height - b.height) > kRenderSizeSlack) {
        throw std::invalid_argument("renders differ in size: " + SizeText(a) + " against " + SizeText(b));
    }
    if (a.pixels.size() != static_cast<size_t>(a.width) * static_cast<size_t>(a.height) ||
        b.pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height)) {
        throw std::invalid_argument("a render's pixels do not fill its size");
    }
    RenderDifference result;
    const int32_t width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    if (width <= 0 || height <= 0) return result;
    const int32_t blocksX = (width + kCompareBlock - 1) / kCompareBlock;
    const int32_t blocksY = (height + kCompareBlock - 1) / kCompareBlock;
    const std::vector<double> ma = BlockMeans(a, width, height, blocksX, blocksY);
    const std::vector<double> mb = BlockMeans(b, width, height, blocksX, blocksY);
    std::vector<double> diff(ma.size());
    double total = 0;
    for (size_t i = 0; i < ma.size(); ++i) {
        diff[i] = std::abs(ma[i] - mb[i]);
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
                    sum += diff[static_cast<size_t>(by) * static_cast<size_t>(blocksX) + static_cast<size_t>(bx)];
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

GrayImage GreyOf(const RgbImage& image) {
    GrayImage grey;
    grey.width = image.width;
    grey.height = image.height;
    grey.pixels.resize(image.pixels.size() / 3);
    for (size_t i = 0; i < grey.pixels.size(); ++i) {
        grey.pixels[i] = Luminance(image.pixels[3 * i], image.pixels[3 * i + 1], image.pixels[3 * i + 2]);
    }
    return grey;
}

GrayImage ReadPngGrey(const std::filesystem::path& png) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png(png.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw ToolError("cannot read " + png.string() + " as PNG: " +
                        cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        throw ToolError(png.string() + " is not an RGB PNG");
    }
    cairo_surface_flush(surface.get());
    GrayImage grey;
    grey.width = cairo_image_surface_get_width(surface.get());
    grey.height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    grey.pixels.resize(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
    for (int32_t y = 0; y < grey.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < grey.width; ++x) {
            const uint32_t p = row[x];
            // Premultiplied: over white, each channel gains what alpha leaves.
            const uint32_t alpha = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
            const uint32_t rest = 255 - alpha;
            grey.pixels[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)] =
                Luminance(((p >> 16) & 0xFF) + rest, ((p >> 8) & 0xFF) + rest, (p & 0xFF) + rest);
        }
    }
    return grey;
}

GrayImage RenderPageCairoGrey(const std::filesystem::path& pdf, int32_t page, int32_t dpi) {
    TempDir dir("qz-cairo-render");
    const std::string n = std::to_string(page);
    const RunResult r = RunProgram({"pdftocairo", "-png", "-r", std::to_string(dpi), "-f", n, "-l", n,
                                    "-singlefile", pdf.string(), dir.File("page").string()});
    if (!r.Succeeded()) throw ToolError("pdftocairo failed on page " + n + " of " + pdf.string() + ": " + r.Describe());
    return ReadPngGrey(dir.File("page.png"));
}

GrayImage RenderPagePopplerGrey(const std::filesystem::path& pdf, int32_t page, int32_t dpi) {
    return GreyOf(RenderPageRgb(pdf, page, dpi));
}

GrayImage RenderPageWithTool(const std::filesystem::path& tool, const std::filesystem::path& pdf,
                             int32_t page, int32_t dpi, const std::filesystem::path& png) {
    const RunResult r =
        RunProgram({tool.string(), pdf.string(), std::to_string(page), std::to_string(dpi), png.string()});
    if (!r.Succeeded()) {
        throw ToolError(tool.filename().string() + " failed on page " + std::to_string(page) + ": " + r.Describe());
    }
    return ReadPngGrey(png);
}

RenderVerdict JudgeRender(const RenderDifference& ours, const RenderDifference& cairo) {
    RenderVerdict verdict;
    std::ostringstream why;
    const double meanLimit = std::max(kMeanAllowance, kCairoFactor * cairo.mean);
    const double tileLimit = std::max(kTileAllowance, kCairoFactor * cairo.worstTile);
    if (ours.mean > meanLimit) {
        verdict.ok = false;
        why << "mean block difference " << Fixed(ours.mean) << " > " << Fixed(meanLimit) << " (pdftocairo's "
            << Fixed(cairo.mean) << ")";
    }
    if (ours.worstTile > tileLimit) {
        if (!verdict.ok) why << "; ";
        verdict.ok = false;
        why << "worst tile " << Fixed(ours.worstTile) << " at (" << ours.worstX << "," << ours.worstY << ") > "
            << Fixed(tileLimit) << " (pdftocairo's " << Fixed(cairo.worstTile) << ")";
    }
    verdict.why = why.str();
    return verdict;
}

void WritePgm(const GrayImage& image, const std::filesystem::path& path) {
    std::string bytes = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(image.pixels.begin(), image.pixels.end());
    platform::WriteFileBytes(path, bytes);
}

GrayImage DifferenceImage(const GrayImage& a, const GrayImage& b) {
    GrayImage d;
    d.width = std::min(a.width, b.width);
    d.height = std::min(a.height, b.height);
    d.pixels.resize(static_cast<size_t>(std::max(d.width, 0)) * static_cast<size_t>(std::max(d.height, 0)));
    for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t x = 0; x < d.width; ++x) {
            const int32_t pa = a.pixels[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)];
            const int32_t pb = b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
            d.pixels[static_cast<size_t>(y) * static_cast<size_t>(d.width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(255 - std::min(255, 4 * std::abs(pa - pb)));
        }
    }
    return d;
}

}  // namespace qz::testing
