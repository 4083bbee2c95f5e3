#pragma once
// Filling with a tiling pattern through Cairo: one cell is rendered onto a
// surface at device resolution (by the caller, which interprets the
// pattern's content) and repeated across the filled area at the pattern's
// steps: a turned or skewed cell drawn in device space and put down at
// each place, any other repeated under the pattern matrix.

#include <cairo.h>

#include <cstdint>
#include <functional>

#include "core/PDMatrix.h"

namespace qz::content {

class TqzPDTilingPattern;

// Patterns painted inside patterns' cells at most: a cell that fills with
// its own pattern would otherwise recurse without end.
inline constexpr int32_t kMaxPatternDepth = 8;
// Pixels of one rendered cell at most (16 MB); a cell that would be larger
// on the device is rendered more coarsely and scaled up.
inline constexpr int64_t kMaxTileCellPixels = int64_t{1} << 22;
// Cells drawn under one outermost fill, nested patterns' cells included: a
// cell whose content fills with patterns many times would otherwise
// multiply its work at every level of nesting.
inline constexpr int32_t kMaxTileCellDraws = 4096;
// Cells drawn straight onto the device, at most, when a cell is too large
// for one surface at the device's resolution: a huge cell seldom shows more
// than a few times, and each costs its content's drawing.
inline constexpr int32_t kMaxDirectCells = 64;
// Pixels a cell of one device pixel or less is drawn on along that axis,
// then averaged down: content far below a pixel shows as the share it
// covers, not snapped out to whole pixels.
inline constexpr int32_t kMinCellSamples = 16;
// Neighbouring cells drawn on each side when the box is larger than the
// steps, so that overlapping content wraps into the cell; more is cut off.
inline constexpr int32_t kMaxTileWrap = 2;

// What the last outermost fill with a tiling pattern on this thread did:
// the cells it drew (its content's drawings, neighbours reaching into the
// cell included) and how many periods of the surface repeated under the
// pattern matrix its area spans along the axis that has more, which is
// what looking up each of its pixels costs under a turned matrix.
struct TqzTilingWork {
    int32_t CellsDrawn = 0;
    double PeriodsAcross = 0;
};
TqzTilingWork LastTilingWork();

// Draws a cell's content onto `cell`; `fine` when the cell's pixels are
// finer than the device's (a cell of a pixel or less, averaged down after
// it is drawn), where content keeps its exact shape so that its cover shows.
using TqzCellDrawer = std::function<void(cairo_t* cell, bool fine)>;

// Fills the path set on `cr` (device space; by the even-odd rule when
// `evenOdd`) with `pattern`. `patternToDevice` maps pattern space to the
// device. `drawCell` draws the pattern's content onto the context it is
// given, whose matrix is pattern space to the cell surface and whose clip
// is the pattern's box. An uncoloured pattern (PaintType 2) paints `cr`'s
// current source through the cell's coverage. Nothing is drawn for a
// pattern without a box or with a singular matrix, or beyond
// kMaxPatternDepth or kMaxTileCellDraws; the path is consumed in every case.
void PaintTiling(cairo_t* cr, TqzPDTilingPattern& pattern, const core::TqzPDMatrix& patternToDevice,
                 const TqzCellDrawer& drawCell, bool evenOdd);
// The same, for a caller that draws every cell alike.
void PaintTiling(cairo_t* cr, TqzPDTilingPattern& pattern, const core::TqzPDMatrix& patternToDevice,
                 const std::function<void(cairo_t* cell)>& drawCell, bool evenOdd);

}  // namespace qz::content
