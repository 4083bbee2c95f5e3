#pragma once
// What a paint costs the rendering device, charged to the drawing budget of
// the page (DrawingBudget.h) before it is painted, whatever stream asks for
// it: the pixels it can reach within the clip, times the work a pixel takes
// (more for blending, opacity and soft masks), an image's samples when they
// are decoded, a shading's colour evaluations, a soft mask's making, and
// the pieces a stroke is cut into (StrokePieces.h). So page-sized fills,
// shadings or images, drawn from a form many times or listed in the page's
// own content, stop within the page's budget at any resolution, while small
// paints cost about what their operators do.

#include <cairo.h>

#include <cstdint>

namespace qz::content {

class TqzPDPath;
class TqzPDShadingPattern;

// Work per 1,024 pixels (work as DrawingBudget.h counts it, about 26 ns of
// a release build) of a paint in one colour composed over what lies below
// (0.15 to 0.3 ns a pixel at 72 and 300 dpi; a stroke's box, 0.1 to 0.3;
// a page-sized fill 0.35 ns at 300 dpi on a loaded machine, 0.45 under a
// build beside it).
inline constexpr int64_t kSolidPixelWork = 20;
// A paint blended with what lies below: at an opacity below one, in a
// blend mode or knockout group, a glyph put down through its mask, an
// image's samples put on the pixels they were decoded for (0.4 to 0.75 ns
// a pixel, 0.55 on a loaded machine, 0.7 under a build beside it).
inline constexpr int64_t kBlendedPixelWork = 50;
// A paint drawn apart and put down through a soft mask: twice over, and
// the mask (2.4 ns a pixel of a page-sized fill at 300 dpi, loaded; 3 ns
// under a build beside it, most of it faulting in the surface apart).
inline constexpr int64_t kMaskedPixelWork = 260;
// A stroke, per pixel of its box: the pen's outline made, then filled
// (0.36 ns a pixel of a 300-point-wide stroke's box at 300 dpi, 0.7 on a
// loaded machine, 0.9 under a build beside it).
inline constexpr int64_t kStrokePixelWork = 44;
// Work per 1,024 pixels of the surfaces a transparency group drawn apart
// takes, beside what it paints and its putting down: each made, then
// faulted in and cleared as its objects are painted (about 2.5 ns a pixel
// of a page-sized group at 300 dpi under a build beside it, where a page of
// 64 such groups took 2 s and pages of 1,600 to 6,400 ran 4 to 8 s uncut).
inline constexpr int64_t kGroupSurfacePixelWork = 200;
// A drawn picture (a transparency group's surface) put down over the page,
// per 1,024 pixels at least: each of its pixels read and composed over
// one of the target's, twice the memory a paint in one colour touches
// (about 2 ns a pixel of a page-sized group at 300 dpi under a build
// beside it, where 219 such groups put down again from what was kept took
// 4 s).
inline constexpr int64_t kPicturePixelWork = 160;
// A paint Cairo is asked for whose scan is not charged (a rectangle on
// whole pixels, a picture put down), beside its pixels: the composite set
// up and its spans handed to pixman (about 0.3 us for a square of a few
// pixels).
inline constexpr int64_t kCairoPaintWork = 12;
// Work per 1,024 pixels of a soft mask made, beside what its group paints:
// its group's surface and the mask's made, cleared, and each pixel turned
// into a mask value (about 12 ns a pixel of a page-sized mask at 300 dpi on
// a loaded machine).
inline constexpr int64_t kSoftMaskPixelWork = 1024;
// A path Cairo scan-converts (any but a rectangle on whole pixels): its
// polygon made and the converter set up (0.5 us for a small turned
// rectangle), beside the rows it spans (work per 1,024 rows, about 40 ns a
// row).
inline constexpr int64_t kScannedPathWork = 20;
inline constexpr int64_t kScannedRowWork = 1536;
// A convex polygon laid on a glyph's mask a cell at a time (BoxFill.h),
// beside the pixels it paints: its sides set up, and per 1,024 rows of
// cells it crosses (sixteen a row of pixels) their spans counted. Its
// setup takes what four rows of cells do: a turned glyph's square of a
// pixel at 300 dpi (21 rows of cells) took 3,400 instructions, one of a
// third of a pixel at 72 (6 rows) 1,400.
inline constexpr int64_t kMaskPolygonWork = 6;
inline constexpr int64_t kMaskPolygonCellRowWork = 1536;
// Work per 1,024 edges a sweep of a path along the axes into boxes walks,
// band after band (RectilinearBoxes.h): 4 to 9 ns an edge, the most where
// every band starts bars (4,000 bars of as many heights walk 16 million
// in 0.15 s), so that a page of such paths stops as soon as other runs of
// work do.
inline constexpr int64_t kSweepStepWork = 1024;
// The work of a sweep that walked `steps` edges.
inline double SweepWork(double steps) { return steps * static_cast<double>(kSweepStepWork) / 1024; }
// A pixel of an upright rectangle filled on a glyph's mask without Cairo
// and laid one at a time (BoxFill.h), beside painting it (about 0.8 ns).
inline constexpr int64_t kBoxPixelWork = 32;
// An image's samples filtered onto pixels of another size or turn (about
// 7 ns a pixel when a 1000-pixel image covers a page at 300 dpi).
inline constexpr int64_t kScaledImagePixelWork = 280;
// Making a Type 3 glyph's picture, beside its procedure's run and the
// pixels it is put down on: its surface made and kept (a few us for a
// marker's glyph; a chart of 100,000 markers at as many turns spends a
// fifth of the budget on them at most).
inline constexpr int64_t kGlyphPictureWork = 256;
// A sample of an image decoded (filters, colour conversion, averaging
// down), about 4 ns.
inline constexpr int64_t kImageSampleWork = 160;
// A colour a shading's function gives, per operation of the function (a
// calculator's operator, a stitching's or sampled function's step), about
// 12 ns, 18 on a loaded machine; shadings sample their colours once a pixel
// at most.
inline constexpr int64_t kShadingOperationWork = 680;
// A pixel of a mesh shading's piece filled with its blended colours
// (GouraudFill.h), beside painting the mesh's raster through the clip
// (0.6 to 1.2 ns; 2 ns under a build beside it, where a form of page-sized
// meshes ran 5 s before the budget cut it).
inline constexpr int64_t kMeshPixelWork = 80;
// A piece of a mesh shading: a triangle or a patch's cell made and set up,
// beside the rows it spans (work per 1,024 rows: its reach on each found
// and its ends' colours worked out, 50 to 100 ns a row; 160 under a
// build beside it).
inline constexpr int64_t kMeshPieceWork = 6;
inline constexpr int64_t kMeshRowWork = 6656;
// Paths whose box within the clip is at most this many pixels are charged
// by their box; larger ones band by band.
inline constexpr double kBoxChargedPixels = 4096;
// Bands of rows a larger path is measured in: a line across the page is
// charged about a 64th of the page, and measuring a path costs at most this
// many steps an edge.
inline constexpr int32_t kPathBands = 64;

// A box of device pixels, x0 <= x1 and y0 <= y1 when not empty.
struct TqzPixelBox {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Empty() const { return !(X1 > X0 && Y1 > Y0); }
    double Pixels() const { return Empty() ? 0 : (X1 - X0) * (Y1 - Y0); }
};

// The device pixels the clip of `cr` leaves (whole pixels).
TqzPixelBox ClipBox(cairo_t* cr);
// The device pixels of `box` within the clip of `cr`.
TqzPixelBox WithinClip(cairo_t* cr, const TqzPixelBox& box);
// The device pixels of the current path of `cr` within its clip.
TqzPixelBox PathBoxWithinClip(cairo_t* cr);

// The whole device pixels that filling `path` (in user space, `toDevice`
// taking it to device pixels) can touch, or with `reach` > 0 that stroking
// it with a pen reaching that far from the path can touch, wherever the
// clip is: its points' box grown by the reach and a pixel for smoothed
// edges. Empty for no path; the whole plane when a point is not finite.
TqzPixelBox PathBox(const TqzPDPath& path, const cairo_matrix_t& toDevice, double reach);
// Of the pixels of `box` (the path's PathBox) within `clip`, those the path
// can touch: an upper bound, measured in bands of rows so that a long thin
// line costs about its length, not its bounding box.
double PathPixels(const TqzPDPath& path, const cairo_matrix_t& toDevice, double reach, const TqzPixelBox& box,
                  const TqzPixelBox& clip);

// Work of scan-converting a path whose pixels lie in `box`, within `clip`.
double ScanWork(const TqzPixelBox& box, const TqzPixelBox& clip);

// Work per 1,024 pixels of painting at `opacity` with the operator of `cr`,
// through a soft mask when `masked`, in a knockout group when `knockout`.
int64_t PixelWork(cairo_t* cr, double opacity, bool masked, bool knockout);

// Work of a shading's colours over `box`, beside painting its pixels: its
// functions' operations for each colour it samples (a function-based
// shading one a pixel, no finer than kMaxFunctionShadingSide a side; a
// gradient its stops). A mesh charges its pieces and their colours as it
// fills them (MeshPaint.h): none here.
double ShadingColourWork(TqzPDShadingPattern& shading, const TqzPixelBox& box);
// Work of `colours` colours of the shading: its functions' operations each.
double ShadingColoursWork(TqzPDShadingPattern& shading, double colours);

// Whether the stream now running is charged: paints are measured only
// then.
bool PaintsCharged();
// Whether its budget is spent: nothing more is painted, and nothing is
// measured.
bool PaintingRefused();

// Charges `work` to the stream now running; false (and nothing is to be
// painted) when its budget is spent. Always true for content that is not
// charged.
bool ChargeWork(double work);
// Charges `pixels` at `perKilopixel` work per 1,024 pixels.
bool ChargePixels(double pixels, int64_t perKilopixel);

}  // namespace qz::content
