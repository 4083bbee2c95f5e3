#include "platform/CairoCanvas.h"

#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qz::platform {

namespace {

// The size of the huge pages the programs' allocator asks for.
constexpr size_t kCanvasHugePage = size_t{2} << 20;
// A canvas whose pixels fill at least this share of the whole huge pages
// they need is given those pages alone: placed anywhere, a page of 72 dpi
// straddled two and held 2.5 MB for 1.9; one that fills less is left to the
// allocator, which fits it beside other objects.
constexpr size_t kCanvasFillNumerator = 3;
constexpr size_t kCanvasFillDenominator = 4;

void FreeCanvasPixels(void* pixels) { std::free(pixels); }

// A clear (transparent) image surface of that size, its pixels starting a
// huge page when they fill most of the huge pages they span; a surface in an
// error state when memory runs out.
cairo_surface_t* MakeCanvasSurface(int32_t width, int32_t height, bool withAlpha) {
    const cairo_format_t format = withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0) return cairo_image_surface_create(format, width, height);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const size_t whole = (bytes + kCanvasHugePage - 1) / kCanvasHugePage * kCanvasHugePage;
    if (bytes * kCanvasFillDenominator < whole * kCanvasFillNumerator) {
        return cairo_image_surface_create(format, width, height);
    }
    void* pixels = std::aligned_alloc(kCanvasHugePage, whole);
    if (pixels == nullptr) return cairo_image_surface_create(format, width, height);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), format, width, height, stride);
    static const cairo_user_data_key_t ownedPixels{};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &ownedPixels, pixels, FreeCanvasPixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(pixels);
        return cairo_image_surface_create(format, width, height);
    }
    // Cleared through Cairo, which then knows the surface clear, as it knows
    // a surface it made: the first drawing on it composites alike.
    cairo_t* clearing = cairo_create(surface);
    cairo_set_operator(clearing, CAIRO_OPERATOR_CLEAR);
    cairo_paint(clearing);
    if (cairo_status(clearing) != CAIRO_STATUS_SUCCESS) std::memset(pixels, 0, bytes);
    cairo_destroy(clearing);
    return surface;
}

}  // namespace

CairoCanvas::CairoCanvas(int32_t width, int32_t height, bool withAlpha)
    : FWidth(width), FHeight(height), FWithAlpha(withAlpha) {
    if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
        throw Exception("Canvas size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is out of range");
    }
    FSurface = MakeCanvasSurface(width, height, withAlpha);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(FSurface);
        throw Exception("Not enough memory for a canvas of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
    }
    FContext = cairo_create(FSurface);
    if (cairo_status(FContext) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(FContext);
        cairo_surface_destroy(FSurface);
        throw Exception("Cannot draw on a canvas of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels");
    }
}

void CairoCanvas::Renew() {
    // Made before anything is let go, so that a failure leaves the canvas as
    // it was.
    cairo_surface_t* fresh = nullptr;
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
        fresh = MakeCanvasSurface(FWidth, FHeight, FWithAlpha);
        if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(fresh);
            throw Exception("Not enough memory for a canvas of " + std::to_string(FWidth) + " x " +
                            std::to_string(FHeight) + " pixels");
        }
        // A surface in an error state still holds its pixels; Cairo only
        // refuses to draw on it. Both have one format and size, so one stride.
        const unsigned char* from = cairo_image_surface_get_data(FSurface);
        cairo_surface_flush(fresh);
        if (from != nullptr && cairo_image_surface_get_stride(fresh) == cairo_image_surface_get_stride(FSurface)) {
            std::memcpy(cairo_image_surface_get_data(fresh), from,
                        static_cast<size_t>(cairo_image_surface_get_stride(fresh)) * static_cast<size_t>(FHeight));
        }
        cairo_surface_mark_dirty(fresh);
    }
    cairo_t* context = cairo_create(fresh != nullptr ? fresh : FSurface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(fresh);
        throw Exception("Cannot draw on a canvas of " + std::to_string(FWidth) + " x " + std::to_string(FHeight) +
                        " pixels");
    }
    cairo_destroy(FContext);
    FContext = context;
    if (fresh != nullptr) {
        cairo_surface_destroy(FSurface);
        FSurface = fresh;
    }
}

CairoCanvas::~CairoCanvas() {
    cairo_destroy(FContext);
    cairo_surface_destroy(FSurface);
}

void CairoCanvas::Clear(double red, double green, double blue) {
    cairo_save(FContext);
    cairo_reset_clip(FContext);
    cairo_identity_matrix(FContext);
    cairo_set_operator(FContext, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(FContext, red, green, blue);
    cairo_paint(FContext);
    cairo_restore(FContext);
}

namespace {

// A premultiplied channel composed onto white.
inline uint8_t OnWhite(uint32_t channel, uint32_t alpha) { return static_cast<uint8_t>(channel + 255 - alpha); }

}  // namespace

void CairoCanvas::ReadRGBRow(int32_t y, uint8_t* out) const {
    cairo_surface_flush(FSurface);
    const unsigned char* data = cairo_image_surface_get_data(FSurface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(FSurface));
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < FWidth; ++x) {
        const uint32_t p = row[x];
        const uint32_t r = (p >> 16) & 0xFF;
        const uint32_t g = (p >> 8) & 0xFF;
        const uint32_t b = p & 0xFF;
        if (FWithAlpha) {
            const uint32_t a = p >> 24;
            out[0] = OnWhite(r, a);
            out[1] = OnWhite(g, a);
            out[2] = OnWhite(b, a);
        } else {
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
        }
        out += 3;
    }
}

std::vector<uint8_t> CairoCanvas::RGBPixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 3);
    const size_t rowBytes = static_cast<size_t>(FWidth) * 3;
    for (int32_t y = 0; y < FHeight; ++y) ReadRGBRow(y, pixels.data() + static_cast<size_t>(y) * rowBytes);
    return pixels;
}

uint32_t CairoCanvas::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0xFFFFFF;
    std::vector<uint8_t> row(static_cast<size_t>(FWidth) * 3);
    ReadRGBRow(y, row.data());
    const size_t i = static_cast<size_t>(x) * 3;
    return (uint32_t{row[i]} << 16) | (uint32_t{row[i + 1]} << 8) | row[i + 2];
}

namespace {

// Deflate level of the pictures written, each row filtered against the one
// above: 2.5 times as fast as Cairo's own writer (every filter tried on each
// row, level 6) on pages of text and drawings, and 4.5 times on
// photographs, for files 3 to 13 % larger (below level 4, deflate stops
// matching lazily and drawings take twice the bytes). Deflate keeps its
// usual strategy, not libpng's for filtered rows, which leaves out short
// matches: pages of text take 22 % fewer bytes and a photograph a third
// less time, for at most a tenth more bytes.
constexpr int kPngLevel = 4;

struct PngOut {
    Stream* Target;
    bool Failed = false;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    try {
        out->Failed = out->Target->Write(data, static_cast<int64_t>(length)) != static_cast<int64_t>(length);
    } catch (...) {
        out->Failed = true;
    }
    if (out->Failed) png_error(png, "the stream refused the data");
}

void PngFlush(png_structp /*png*/) {}

[[noreturn]] void PngFail(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

void PngWarn(png_structp /*png*/, png_const_charp /*message*/) {}

// Row `y` of `data` as PNG samples: RGB, or RGBA with the colours no longer
// premultiplied, rounded as Cairo's own writer rounds them.
void PngRow(const unsigned char* data, size_t stride, int32_t width, bool alpha, int32_t y, uint8_t* out) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = row[x];
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (!alpha) {
            out[0] = static_cast<uint8_t>(r);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(b);
            out += 3;
            continue;
        }
        const uint32_t a = p >> 24;
        if (a == 0) {
            std::memset(out, 0, 4);
        } else {
            out[0] = static_cast<uint8_t>((r * 255 + a / 2) / a);
            out[1] = static_cast<uint8_t>((g * 255 + a / 2) / a);
            out[2] = static_cast<uint8_t>((b * 255 + a / 2) / a);
            out[3] = static_cast<uint8_t>(a);
        }
        out += 4;
    }
}

// Writes the picture through `png`; false when libpng or the stream failed.
// Nothing here has a destructor: a failure jumps back to the setjmp.
bool EncodePng(png_structp png, png_infop info, cairo_surface_t* surface, bool alpha, uint8_t* row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, kPngLevel);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_write_info(png, info);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    for (int32_t y = 0; y < height; ++y) {
        PngRow(data, stride, width, alpha, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// Whether every pixel of an ARGB surface is opaque.
bool Opaque(cairo_surface_t* surface) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    const int32_t width = cairo_image_surface_get_width(surface);
    for (int32_t y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
            if ((row[x] >> 24) != 0xFF) return false;
        }
    }
    return true;
}

}  // namespace

void CairoCanvas::WritePNG(Stream& stream) const {
    cairo_surface_flush(FSurface);
    const cairo_status_t status = cairo_surface_status(FSurface);
    if (status != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_data(FSurface) == nullptr) {
        throw EStreamError(std::string("Cannot write the picture as PNG: ") + cairo_status_to_string(status));
    }
    // An opaque picture is written without alpha, as Cairo's writer does.
    const bool alpha = FWithAlpha && !Opaque(FSurface);
    PngOut out{&stream};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(FWidth) * (alpha ? 4 : 3));
    bool written = false;
    if (info != nullptr) {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        written = EncodePng(png, info, FSurface, alpha, row.data());
    }
    png_destroy_write_struct(&png, &info);
    if (!written || out.Failed) {
        throw EStreamError(out.Failed ? "Cannot write the picture as PNG: the stream refused the data"
                                      : "Cannot write the picture as PNG: out of memory");
    }
}

}  // namespace qz::platform
