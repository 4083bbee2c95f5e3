#pragma once
// Painting a shading through Cairo: axial and radial shadings as Cairo
// gradients with sampled colour stops, function-based shadings as a raster
// sampled at device resolution, triangle and patch meshes filled as
// Gouraud triangles (MeshPaint.h); all placed in device pixels. Bounded by
// the named limits below and the mesh's own; a shading that cannot be
// painted (bad coordinates, no colour) draws nothing.

#include <cairo.h>

#include <array>
#include <cstdint>

namespace qz::content {

class TqzPDShadingPattern;

// Colour stops sampled along an axial or radial shading: finer than 8-bit
// colour steps can show over the whole span.
inline constexpr int32_t kShadingGradientStops = 256;
// Colours sampled along a radial shading too flat for Cairo, looked up by
// each pixel's parameter: finer than 8-bit colour steps over the whole span,
// and a hard band edge moves by at most 1/2046 of it.
inline constexpr int32_t kRadialTableSize = 1024;
// Longest side, in pixels, of the raster a function-based shading (or a
// radial one too flat for Cairo) is sampled on; larger areas are sampled
// more coarsely and scaled up.
inline constexpr int32_t kMaxFunctionShadingSide = 1024;

// Paints `shading` through `cr` in device pixels: `toDevice` maps shading
// space to the device (for a shading pattern: the pattern's matrix applied;
// for the sh operator: the current user space); the context's own matrix
// plays no part. A matrix however flat places the shading without reaching
// Cairo as it stands: an axial shading becomes a gradient along the device,
// a radial one too flat for Cairo is sampled, meshes are filled in device
// pixels; a singular one paints nothing. With `fillPath` the path set
// on `cr` (in device pixels) is filled (by the even-odd rule when `evenOdd`)
// and the shading's /Background paints first; otherwise the current clip is
// painted. The path is consumed; the context's state is otherwise kept.
void PaintShading(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice, bool fillPath,
                  bool evenOdd);

// Colours this thread's painting has asked shadings' functions and colour
// spaces for so far: the work a shading costs beyond its pixels.
int64_t ShadingColourEvaluations();

// The shading's colour for `count` values (a parametric value, a point or
// colour components) as RGB in 0..1, counted in ShadingColourEvaluations;
// false when it gives none.
bool EvaluateShadingColour(TqzPDShadingPattern& shading, const double* values, int32_t count,
                           std::array<double, 3>& rgb);

// An opaque pixel of a Cairo ARGB32 surface.
uint32_t OpaquePixel(const std::array<double, 3>& rgb);

}  // namespace qz::content
