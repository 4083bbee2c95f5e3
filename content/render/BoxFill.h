#pragma once
// Filling one upright rectangle on a mask surface ourselves. Cairo takes
// about 0.3 us a fill however small the rectangle (its path, gstate and
// compositor set up each time), which is most of the time of a Type 3
// glyph drawn from thousands of small rectangles at each of its sizes. The
// pixels are Cairo's own: a pixel's coverage is the part of it the
// rectangle covers, its sides held in 1/256 of a pixel as Cairo holds
// coordinates, and is laid over what the pixel holds as Cairo's smoothed
// fill lays it.

#include <cairo.h>

#include <cstdint>

#include "content/render/PaintCost.h"

namespace qz::content {

class TqzPDPath;

// Rectangles reaching more rows than this are left to Cairo: past a few
// rows, filling them costs more than Cairo's setting up does.
inline constexpr int64_t kMaxLaidRows = 32;

// A rectangle of device pixels in 1/256 of a pixel, X0 <= X1 and Y0 <= Y1.
struct TqzFixedBox {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // The whole pixels its fill can touch, and one around for smoothed
    // edges, as the device measures a path it appends.
    TqzPixelBox Around() const;
    // The rows of pixels it reaches.
    int64_t Rows() const;
    // What filling it costs beside the pixels it paints: the pixels it lays
    // one at a time (its edges, short rows and the rows it covers in part),
    // and two a row for the row.
    int64_t PixelsLaidOneByOne() const;
};

// Whether `path`, its points taken to device pixels by `toDevice` (a
// matrix that keeps the axes upright or swaps them) and clamped as the
// device clamps them, is one upright rectangle once its corners are held as
// Cairo holds them (one subpath of four corners, or five coming back to the
// first, with no curve); `box` is then that rectangle.
bool UprightBox(const TqzPDPath& path, const cairo_matrix_t& toDevice, TqzFixedBox& box);

// Fills `box` at full strength over the pixels of `mask` (an image surface
// of format A8) it covers, as filling that rectangle with an opaque source
// and smoothed edges does. The caller flushes the surface before and marks
// it dirty after.
void FillBoxOnMask(cairo_surface_t* mask, const TqzFixedBox& box);

}  // namespace qz::content
