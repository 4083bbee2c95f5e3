#pragma once
// Clips of very many pieces drawn as layers. Cairo keeps a clip that does
// not run along the axes as its paths and, at every paint under it,
// intersects their pieces with the paint's and scans the result: a clip of
// thousands of glyphs set upon one another (a clipping text mode) costs
// each page fill under it the square of the pieces crossing each row. Such
// a clip is instead made once into a coverage mask (an A8 surface filled by
// Cairo's own rasteriser, with the clip's fill rule and anti-aliasing), and
// what is drawn while it is in force goes to a layer that starts as a copy
// of the pixels under the clip's box, unclipped; when the clip leaves force
// the layer is put back through the mask: under x (1 - mask) + layer x
// mask. Each paint under it then costs its own pixels, and the clip its
// box's pixels a few times once. A fill of whole pixels gives the very
// bytes the path clip gives; paints set upon one another over the clip's
// smoothed edges cover them once, not once each, and the clips in force
// when it was laid act on what is drawn in it, not again on the layer. The device owns one TqzClipLayers for all its
// targets; each layer belongs to the context it was opened on and to the
// save level it was opened at, and is closed before the restore that ends
// that level (or before its context is destroyed).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "content/device/DrawingBudget.h"
#include "content/render/ClipCost.h"
#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct cairo_path cairo_path_t;

namespace qz::content {

// Pieces (straight pieces and curves) of a path from which a clip is
// drawn as a layer: Cairo remakes and scans that many at each paint under
// a path clip (about 0.1 us each, more when they crowd onto rows), above
// the cost of a layer's passes over its pixels once a page has a few
// paints under it; a page's ordinary clips (a box, a few words of text)
// stay far below and keep Cairo's pixels exactly.
inline constexpr double kClipLayerPieces = 8192;
// Boxes from which a clip along the axes is drawn as a layer: Cairo meets
// each box of such a clip at every paint under it (a quarter of a
// microsecond each under a page fill, a line of a thousand upright glyphs
// about 2 ms), while a page's ordinary clips hold a few.
inline constexpr double kClipLayerBoxes = 2048;
// Layers open at once: each holds a copy of the pixels of its box (a page
// at 300 dpi is 33 MB), so clips of many pieces laid one inside another
// past it are laid as paths, and paints pay for them as such.
inline constexpr size_t kMaxClipLayers = 8;
// Work per 1,024 pixels of a layer's box: the layer made and the pixels
// under it copied in, the mask made, and the layer put back through it
// (about 8 ns a pixel, measured as DrawingBudget.h counts work).
inline constexpr int64_t kClipLayerPixelWork = 320;
// Work per 1,024 rows a piece of the clip crosses, the mask made by one
// scan of them (9 to 24 ns each row a piece crosses, turned and curved
// glyphs set upon one another: a paint under a path clip pays four times
// that, intersecting them again).
inline constexpr int64_t kClipLayerEdgeRowWork = 1024;
// And this per piece (a curve as one) of a clip not along the axes, as
// Cairo makes it into the polygon it scans, and sorts it among the others
// at each row: 0.5 to 4 us a piece all told, the most for turned curved
// glyphs set upon one another.
inline constexpr int64_t kClipLayerPieceWork = 64;
// Outline items (moves, lines, curves, closes) the glyphs of a clipping
// text mode gather before the text object ends: past it, making the clip's
// mask alone would spend the page's budget, and a few kilobytes of packed
// content gathered gigabytes. The clip then clips everything away, and the
// page says it was drawn in part.
inline constexpr size_t kMaxTextClipItems = static_cast<size_t>(kMaxPageDrawingWork / kClipLayerPieceWork);
// Path items a mask of separate shapes (the glyphs of a clipping text
// mode) is filled in at once: Cairo's scan of pieces crowding a row costs
// the square of their number, so thousands of glyphs set upon one another
// are filled a batch at a time, each batch's coverage joined to the mask's.
inline constexpr int32_t kClipLayerBatchItems = 16384;

// Work per 1,048,576 of the square of the pieces crossing a row, row by
// row, of turned glyphs set upon one another: their order changes from row
// to row (100,000 glyphs turned 17 degrees in one place took 5.6 s at 300
// dpi, upright ones 1.5 s).
inline constexpr int64_t kTurnedCrowdWork = 2048;

// Work of Cairo's one scan of `pieces` pieces (a curve as one) crossing
// `crossed` rows in all, as a fill or a mask is made: each piece made and
// sorted in, each row it crosses, and `crowd` (the sum over rows of the
// square of the pieces crossing each) at `crowdWork` per 1,048,576.
double ScanOnceWork(double pieces, double crossed, double crowd, int64_t crowdWork);
// That of `path` (in pixels, not along the axes) over the rows of `box`,
// as MeasureClip finds it: its curves flattened, its crowd band by band.
double FillScanWork(const cairo_path_t& path, const TqzPixelBox& box, int64_t crowdWork);

// Where each shape of a path starts among its items: shapes filled each on
// its own and joined, as a clipping text mode joins its glyphs.
using TqzPathShapes = std::vector<int32_t>;

class TqzClipLayers {
public:
    // Whether a clip of `pieces` is drawn as a layer (when one may open):
    // along the axes only when swept into boxes (`fill`).
    static bool Wanted(const TqzClipPieces& pieces, const TqzRectilinearFill* fill);
    // Whether one more may open.
    bool MayOpen() const { return FEnabled && FOpen.size() < kMaxClipLayers; }
    // Work opening a layer over `box` for a clip of `pieces` takes: its
    // pieces scanned once (in batches when `shapes` divides `path`) and its
    // pixels.
    static double OpenWork(const TqzClipPieces& pieces, const TqzPixelBox& box, const cairo_path_t& path,
                           const TqzPathShapes* shapes);
    // Opens a layer on `cr` for the clip `path` (in pixels) laid at save
    // level `level`, over `box` (whole pixels, not empty, within the clip
    // of `cr`): the box is laid as a clip and the layer pushed as a group
    // on `cr`. A path along the axes is filled as the boxes `fill` swept
    // it into, as Cairo would clip to them (its own sweep of such a path
    // takes the square of the spans crowding a row); a path of `shapes`
    // is filled a batch of them at a time. False, with nothing changed,
    // when the mask cannot be made.
    bool Open(cairo_t* cr, const cairo_path_t& path, const TqzRectilinearFill* fill, const TqzPathShapes* shapes,
              bool evenOdd, const TqzPixelBox& box, size_t level);
    // Closes the layers opened on `cr` at save level `level` or above,
    // before the restore that ends that level.
    void CloseFrom(cairo_t* cr, size_t level);
    // Closes the layers opened on `cr` past the first `depth`.
    void CloseTo(cairo_t* cr, size_t depth);
    // Forgets the layers of `cr`, which was replaced.
    void Forget(cairo_t* cr);
    size_t Depth() const { return FOpen.size(); }
    // Clips of many pieces are drawn as layers (on by default); off, as
    // paths, as every other clip.
    void SetEnabled(bool enabled) { FEnabled = enabled; }
    int64_t Opened() const { return FOpened; }

private:
    struct Layer {
        cairo_t* Cr = nullptr;
        size_t Level = 0;
        std::shared_ptr<cairo_surface_t> Coverage;
        double X = 0, Y = 0;
    };
    void CloseTop(cairo_t* cr);

    std::vector<Layer> FOpen;
    bool FEnabled = true;
    int64_t FOpened = 0;
};

}  // namespace qz::content
