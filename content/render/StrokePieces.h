#pragma once
// The pieces Cairo makes of a stroke before it paints a pixel of it, and
// the style it is given to make them. A dashed stroke is cut into a stroke
// a dash, each capped on its own: a dash array of a thousand tiny dashes
// turns a line across the page into a hundred thousand strokes. A round
// join or cap is drawn with the vertices of Cairo's pen, a polygon as fine
// as the drawing tolerance: tens of thousands of vertices for a pen a
// million points wide, added at every join. Both are counted here from the
// path and charged to the drawing budget (DrawingBudget.h) beside the
// pixels the stroke reaches (PaintCost.h) before Cairo makes them; the
// style is made here too, so that what is charged is what is drawn.

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace qz::content {

class TqzPDPath;
class TqzPDState;

// Work (DrawingBudget.h units, about 26 ns) of a dash Cairo steps over: a
// dash drawn, its piece of outline made and scan-converted with its caps,
// or a gap (0.14 us a dash or gap of a line a point wide at 72 dpi, 0.3 us
// at 300 dpi, on a loaded machine).
inline constexpr int64_t kDashPieceWork = 32;
// Work per 1,024 vertices of the pen that round joins and caps add to the
// outline (about 8 ns each on a loaded machine: their edges clipped and
// scan-converted).
inline constexpr int64_t kPenVertexWork = 600;
// Cairo's drawing tolerance (its default, which the device keeps), in
// device pixels: the pen's polygon strays no further from its circle.
inline constexpr double kStrokeTolerance = 0.1;

// A stroke as Cairo is asked to make it.
struct TqzCairoStroke {
    // The space the stroke is made in, to device pixels: the path's user
    // space, or the identity for a line drawn one device pixel wide and
    // sharp.
    cairo_matrix_t ToDevice{1, 0, 0, 1, 0, 0};
    bool Sharp = false;
    // The line width, the dashes and their offset in that space.
    double Width = 0;
    cairo_line_cap_t Cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t Join = CAIRO_LINE_JOIN_MITER;
    double MiterLimit = 10;
    // None: the line is solid.
    std::vector<double> Dashes;
    double DashOffset = 0;
};

// The stroke of the state's path in its line style under `m` (user space to
// device pixels, invertible). Zero-width lines, and thin lines that run
// along the pixel grid (`alongGrid`), are drawn one whole pixel wide and
// sharp, as other renderers do, so hairlines and table rules neither
// vanish nor fade; other thin lines keep their width and show as faint.
TqzCairoStroke CairoStroke(const TqzPDState& state, const cairo_matrix_t& m, bool alongGrid);
// Gives `cr`, whose matrix is the stroke's user space, `stroke`'s style; a
// sharp stroke's space is the device's, drawn without smoothing.
void SetCairoStroke(cairo_t* cr, const TqzCairoStroke& stroke);

// The vertices of Cairo's pen for the stroke: as many as keep its polygon
// within kStrokeTolerance of the circle of the line's width, as Cairo
// counts them.
int64_t PenVertices(const TqzCairoStroke& stroke);

// What stroking a path makes beside its pixels.
struct TqzStrokePieces {
    // Dashes and gaps stepped over.
    double Dashes = 0;
    // Vertices the pen adds at round joins and caps, and the pen itself.
    double PenVertices = 0;
};

// The pieces of stroking `path` (in user space; `toDevice` takes it to
// device pixels) with `stroke`.
TqzStrokePieces StrokePieces(const TqzPDPath& path, const cairo_matrix_t& toDevice, const TqzCairoStroke& stroke);
// The pieces of stroking the current path of `cr` (held in device pixels)
// with `stroke`.
TqzStrokePieces StrokePieces(cairo_t* cr, const TqzCairoStroke& stroke);
// Their work.
double StrokePieceWork(const TqzStrokePieces& pieces);

}  // namespace qz::content
