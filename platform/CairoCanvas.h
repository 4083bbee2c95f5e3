#pragma once
// CairoCanvas: the stand-in for the desktop's 2D drawing surface, a Cairo
// image surface with its drawing context. It owns both and frees them with
// itself. Pixels come out as 8-bit RGB rows from the top (alpha composed
// onto white), and the picture as PNG into a platform stream.

#include <cstdint>
#include <vector>

#include "platform/Exception.h"
#include "platform/Streams.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace qz::platform {

// Cairo cannot address image surfaces wider or taller than this.
inline constexpr int32_t kMaxCanvasSide = 32767;

class CairoCanvas {
public:
    // An RGB canvas (no alpha) or, with `withAlpha`, a transparent ARGB one.
    // Exception for a side below 1 or above kMaxCanvasSide, or when Cairo
    // cannot make the surface (memory).
    CairoCanvas(int32_t width, int32_t height, bool withAlpha);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    bool HasAlpha() const { return FWithAlpha; }
    cairo_t* Context() const { return FContext; }
    cairo_surface_t* Surface() const { return FSurface; }

    // Puts a fresh context (with Cairo's defaults) in place of one Cairo has
    // put into an error state, which it never leaves, and a fresh surface
    // holding the same pixels in place of a surface in one: one failed
    // drawing operation must not lose the picture. Exception when memory
    // runs out.
    void Renew();

    // Fills the whole canvas with one colour, whatever the clip.
    void Clear(double red, double green, double blue);
    // Row `y` (from the top) as width × 3 bytes of red, green, blue; pixels
    // with alpha are composed onto white.
    void ReadRGBRow(int32_t y, uint8_t* out) const;
    // Every row, top first, width × height × 3 bytes.
    std::vector<uint8_t> RGBPixels() const;
    // One pixel as 0xRRGGBB (composed onto white); out-of-range gives white.
    uint32_t Pixel(int32_t x, int32_t y) const;
    // The picture as PNG (RGB, or RGBA when the canvas has alpha and a pixel
    // is not opaque).
    // EStreamError when the stream or Cairo fails.
    void WritePNG(Stream& stream) const;

private:
    int32_t FWidth;
    int32_t FHeight;
    bool FWithAlpha;
    cairo_surface_t* FSurface = nullptr;
    cairo_t* FContext = nullptr;
};

}  // namespace qz::platform
