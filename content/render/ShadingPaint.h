#pragma once
// Painting a shading through Cairo: axial and radial shadings as Cairo
// gradients with sampled colour stops, function-based shadings as a raster
// sampled at device resolution, triangle meshes and patch meshes as Cairo
// mesh patterns; all placed in device pixels. Bounded by the named limits
// below and the mesh's own; a shading that cannot be painted (bad
// coordinates, no colour) draws nothing.

#include <cairo.h>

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
// Halvings of a triangle whose parametric values span more than a colour
// step: 4^6 pieces give a smooth ramp across any triangle.
inline constexpr int32_t kMaxTriangleSplitDepth = 6;
// Halvings of a patch whose parametric values span more than a colour
// step, in both directions: 4^4 pieces.
inline constexpr int32_t kMaxPatchSplitDepth = 4;
// Halvings of a mesh piece too large for Cairo to rasterise quickly: a
// million-pixel patch comes down to clip size in 20.
inline constexpr int32_t kMaxMeshSplitDepth = 20;
// Device size, in pixels, of the largest mesh piece handed to Cairo: twice
// the clip's, within these bounds.
inline constexpr double kMinMeshPieceSide = 64;
inline constexpr double kMaxMeshPieceSide = 2048;
// Cairo mesh patches made for one shading at most, subdivisions included.
inline constexpr int64_t kMaxMeshPaintPatches = int64_t{1} << 18;
// Pieces made by splitting looked at for one shading at most, dropped ones
// included, beyond one per element: splitting stays cheap however hostile
// the mesh.
inline constexpr int64_t kMaxMeshSplitWork = int64_t{1} << 16;
// Times a mesh may cover the painted area over: Cairo's work grows with
// each patch's area, so a mesh of many huge patches would run for hours;
// real meshes cover their area about once.
inline constexpr double kMaxMeshOverdraw = 64;

// Paints `shading` through `cr` in device pixels: `toDevice` maps shading
// space to the device (for a shading pattern: the pattern's matrix applied;
// for the sh operator: the current user space); the context's own matrix
// plays no part. A matrix however flat places the shading without reaching
// Cairo as it stands: an axial shading becomes a gradient along the device,
// a radial one too flat for Cairo is sampled, meshes are handed over in
// device pixels; a singular one paints nothing. With `fillPath` the path set
// on `cr` (in device pixels) is filled (by the even-odd rule when `evenOdd`)
// and the shading's /Background paints first; otherwise the current clip is
// painted. The path is consumed; the context's state is otherwise kept.
void PaintShading(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice, bool fillPath,
                  bool evenOdd);

// Colours this thread's painting has asked shadings' functions and colour
// spaces for so far: the work a shading costs beyond its pixels.
int64_t ShadingColourEvaluations();

}  // namespace qz::content
