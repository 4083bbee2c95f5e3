#include "platform/CairoCanvas.h"

#include <cairo.h>

#include <cstring>
#include <string>

namespace qz::platform {

CairoCanvas::CairoCanvas(int32_t width, int32_t height, bool withAlpha)
    : FWidth(width), FHeight(height), FWithAlpha(withAlpha) {
    if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
        throw Exception("Canvas size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is out of range");
    }
    FSurface = cairo_image_surface_create(withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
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
        fresh = cairo_image_surface_create(FWithAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, FWidth, FHeight);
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

struct PngSink {
    Stream* Target;
    bool Failed = false;
};

cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PngSink*>(closure);
    try {
        if (sink->Target->Write(data, length) != static_cast<int64_t>(length)) sink->Failed = true;
    } catch (...) {
        sink->Failed = true;
    }
    return sink->Failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

}  // namespace

void CairoCanvas::WritePNG(Stream& stream) const {
    cairo_surface_flush(FSurface);
    PngSink sink{&stream};
    const cairo_status_t status = cairo_surface_write_to_png_stream(FSurface, WriteChunk, &sink);
    if (status != CAIRO_STATUS_SUCCESS || sink.Failed) {
        throw EStreamError(std::string("Cannot write the picture as PNG: ") + cairo_status_to_string(status));
    }
}

}  // namespace qz::platform
