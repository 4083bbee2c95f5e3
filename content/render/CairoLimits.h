#pragma once
// What coordinates and matrices go through before Cairo is handed them. Cairo keeps a
// context's matrix in doubles and copes with any it can invert, but it hands
// the matrix of a pattern (device pixels to the pattern's own space: an
// image's samples, a tiling cell's pixels, a gradient's coordinates) to
// pixman in 16.16 fixed point. A pattern whose space is squeezed far below a
// pixel (a nearly flat matrix) has entries past what that holds, and Cairo
// then fails the drawing and puts the target surface into an error state for
// good: every later operation of the page is lost. The drawing code widens
// such matrices, or paints in device space, before they reach Cairo.

#include <cairo.h>

#include <cmath>
#include <cstdint>

namespace qz::content {

// Pixel coordinates are kept well inside Cairo's 24.8 fixed-point range, so
// hostile coordinates draw off the canvas instead of wrapping around.
inline constexpr double kMaxPixelCoordinate = 4.0e6;

inline double ClampPixel(double v) {
    if (!(v == v)) return 0;  // NaN
    if (v > kMaxPixelCoordinate) return kMaxPixelCoordinate;
    if (v < -kMaxPixelCoordinate) return -kMaxPixelCoordinate;
    return v;
}

// A pixel coordinate (clamped) as Cairo holds it: in 1/256 of a pixel, to
// the nearest, halves to even.
inline int64_t CairoFixed(double v) { return static_cast<int64_t>(std::nearbyint(ClampPixel(v) * 256)); }

// Clips `cr` to the box x0..x1 x y0..y1 of a space that `toDevice` lays on
// the device: its corners placed by us and kept within kMaxPixelCoordinate,
// so however far off a box lies Cairo never takes coordinates past its
// range. The context's matrix must be the identity.
void ClipToBox(cairo_t* cr, const cairo_matrix_t& toDevice, double x0, double y0, double x1, double y1);

// Largest stretch a pattern's matrix (device pixels to the pattern's space)
// may have: pixman takes its entries up to 32767, and Cairo scales some
// further on the way (filters, the range of gradient coordinates).
inline constexpr double kMaxPatternScale = 4096;

// Finite entries and a determinant that is finite, non-zero and not so
// near zero that the inverse overflows: Cairo can invert it.
bool IsUsableMatrix(const cairo_matrix_t& m);

// The longest and shortest lengths the matrix stretches a unit vector to
// (the singular values of its linear part).
void StretchRange(const cairo_matrix_t& m, double& most, double& least);

// `m` made no thinner than `least` in any direction: each singular value of
// its linear part raised to at least `least`, the directions, orientation
// and translation kept. A matrix already that thick comes back as it was.
// `m` must be finite.
cairo_matrix_t Thickened(const cairo_matrix_t& m, double least);

}  // namespace qz::content
