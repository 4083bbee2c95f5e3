#pragma once
// Painting the mesh shadings (free-form and lattice triangle meshes, Coons
// and tensor-product patch meshes) in device pixels. Each piece is filled
// as Gouraud triangles (GouraudFill.h) into one raster over the part of the
// clip the mesh can reach, later pieces over earlier ones, and the raster
// is then painted through the clip. A patch is divided into a grid of
// cells as fine as its shape and colours on the device ask, whatever its
// size in the file: a flat patch of one colour is two triangles however
// large it is drawn. A shading with a function takes its colours from a
// table sampled once for the mesh.
//
// Each piece is charged to the drawing budget of the stream painting it
// (PaintCost.h) before it is filled: its pixels and the colours made for
// it. Where the budget or one of the bounds below stops a mesh, the rest
// of it is left out and the page is marked drawn in part.

#include <cairo.h>

#include <cstdint>

namespace qz::content {

class TqzPDShadingPattern;

// Colours a shading's function is sampled at for one mesh, parameter
// values between them taking the nearest: a hard band edge moves by at
// most 1/2046 of the values the mesh spans.
inline constexpr int32_t kMeshColourTableSize = 1024;
// Times a mesh may cover its raster over: the pixels filled bound the time
// a mesh takes, and a real mesh covers its area about once.
inline constexpr double kMaxMeshOverdraw = 128;
// Triangles, cells of patches and pieces off the raster looked at for one
// mesh at most (about 0.1 us each): a mesh of every element the reader
// keeps, each divided as finely as a page-sized patch is, stays within it.
inline constexpr int64_t kMaxMeshPieces = int64_t{1} << 22;
// A patch's grid has at most 2^8 cells a side: cells of a few pixels on a
// patch twice the raster's size.
inline constexpr int32_t kMaxPatchGridLevel = 8;
// A patch larger on the device than twice the raster's longer side (and
// this many pixels) is first halved, and the halves that miss the raster
// dropped, so that its grid is spent on what shows.
inline constexpr double kMinSplitPatchSide = 64;
// Halvings of such a patch: a patch a million times the raster's size
// comes down to it in 20.
inline constexpr int32_t kMaxPatchSplitDepth = 20;
// Pieces made by those halvings for one mesh, beyond one per element.
inline constexpr int64_t kMaxPatchSplitWork = int64_t{1} << 16;
// How far, in device pixels, an edge of a patch may stray from the
// straight sides of its cells: a tenth of a pixel, so that a pixel its
// outline covers by a fifth is painted and the sides show no corners.
inline constexpr double kPatchEdgeFlatness = 0.1;
// How far the inside of a patch may stray from its cells' planes, where
// its colours change by a step over that distance or more.
inline constexpr double kPatchInsideFlatness = 0.5;

// Paints the mesh of `shading` through the clip of `cr`, whose matrix must
// be the identity; `toDevice` takes the shading's space to device pixels.
void PaintMesh(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice);

// What this thread's mesh painting has filled so far: triangles, the rows
// they spanned and the pixels they painted.
struct TqzMeshWork {
    int64_t Pieces = 0;
    int64_t Rows = 0;
    int64_t Pixels = 0;
};
TqzMeshWork MeshWorkDone();

}  // namespace qz::content
