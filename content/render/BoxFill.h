#pragma once
// Filling one upright rectangle, or one small convex polygon, on a mask
// surface ourselves. Cairo takes about 0.3 us a fill however small the
// shape (its path, gstate and compositor set up each time), and 0.7 us a
// turned one, which is most of the time of a Type 3 glyph drawn from
// thousands of small shapes at each of its sizes or angles. A pixel's
// coverage is the part of it the shape covers, its corners held in 1/256
// of a pixel as Cairo holds coordinates, and is laid over what the pixel
// holds as Cairo's smoothed fill lays it. For a rectangle these are Cairo's
// own pixels. A polygon's coverage is the share of a grid of cells in the
// pixel whose centres it holds.
//
// A glyph's shapes, rectangles and polygons alike and whatever their size,
// have each side pushed out half a cell (see kGlyphCells) and ink the cells
// whose centres they then hold: a rectangle is put out onto the cells.

#include <cairo.h>

#include <cstdint>

#include "content/render/PaintCost.h"

namespace qz::content {

class TqzPDPath;

// Cells a pixel each way on which a shape in a glyph inks, each side pushed
// out half a cell: shapes a fraction of a pixel wide (glyphs at a few
// points) ink as readers ink them, not paler by a third, and sides on whole
// pixels stay.
inline constexpr int64_t kGlyphCells = 16;
// Half a cell, in 1/256 of a pixel: an upright side pushed out by it passes
// the centre of every cell it reached into.
inline constexpr int64_t kGlyphHalfCell = 256 / kGlyphCells / 2;

// A rectangle of device pixels in 1/256 of a pixel, X0 <= X1 and Y0 <= Y1.
struct TqzFixedBox {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    // The whole pixels its fill can touch, and one around for smoothed
    // edges, as the device measures a path it appends.
    TqzPixelBox Around() const;
    // The rows of pixels it reaches.
    int64_t Rows() const;
    // The box with each side pushed out by `by`, or out onto the glyph's
    // cells; one of no area stays as it is, painting nothing.
    TqzFixedBox Spread(int64_t by) const;
    TqzFixedBox OntoCells() const;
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

// Polygons of more corners are left to Cairo.
inline constexpr int32_t kMaxPolygonCorners = 16;
// Spread, a convex polygon gains a corner at each corner sharper than
// square, of which it has three at most.
inline constexpr int32_t kMaxSpreadCorners = kMaxPolygonCorners + 3;

// A convex polygon of device pixels, its corners in 1/256 of a pixel.
struct TqzFixedPolygon {
    int32_t Count = 0;
    int64_t X[kMaxSpreadCorners] = {}, Y[kMaxSpreadCorners] = {};
    // The rectangle that holds it.
    TqzFixedBox Bounds;
    // Whether it lies within a surface of `width` by `height` pixels.
    bool Within(int64_t width, int64_t height) const;
    // The polygon with each side pushed out by `by` along its normal, its
    // corners where the sides meet (cut where sharper than square); one of
    // no area stays as it is, painting nothing.
    TqzFixedPolygon Spread(int64_t by) const;
    // The rows of cells FillPolygonOnMask counts spans on for it.
    int64_t CellRows() const;
};

// Whether `path`, its points taken to device pixels by `toDevice` and held
// as Cairo holds them, is one subpath of lines whose corners turn one way
// once round (a convex polygon, which both fill rules fill alike), of at
// most kMaxPolygonCorners corners; `polygon` is then that polygon.
bool ConvexPolygon(const TqzPDPath& path, const cairo_matrix_t& toDevice, TqzFixedPolygon& polygon);

// Fills `polygon`, which lies within `mask` (an A8 image surface), at full
// strength, each pixel covered by the share of its kGlyphCells x
// kGlyphCells cells whose centres lie inside the polygon (on 256 levels,
// the whole 255). The caller flushes the surface before and marks it dirty
// after. Its work is the polygon's box, a cell's row at a time.
void FillPolygonOnMask(cairo_surface_t* mask, const TqzFixedPolygon& polygon);

}  // namespace qz::content
