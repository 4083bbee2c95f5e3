#pragma once
// What the clips in force cost the rendering device. Cairo keeps a clip
// whose edges do not all run along the axes as the paths it was made of,
// and at every paint under it (a fill, stroke, image, shading, a group or
// glyph put down) turns them into polygons again, intersects them and
// scan-converts the result over the rows the paint meets: a page that
// clips to 30,000 triangles, or sets 100,000 clips one inside another,
// pays for them at every paint. A clip along the axes is kept as boxes,
// which every paint meets row by row and every save copies; two such
// clips crossing can make as many boxes as the product of theirs. What a
// clip holds is measured once, when it is laid (MeasureClip); the device
// keeps what is in force with the state it saves (TqzClipCost) and charges
// each paint's and save's share to the drawing budget of the stream asking
// for it, beside the paint's own (PaintCost.h). Work is counted as
// DrawingBudget.h counts it, about 26 ns a unit of a release build, and
// measured as the constants there were.

#include <array>
#include <cstdint>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct cairo_path cairo_path_t;

namespace qz::content {

struct TqzRectilinearFill;

// A paint pays this for each clip path in force: made a polygon again and
// intersected with the others (0.2 to 0.4 us a triangle, each of 10,000
// set one inside another; 0.5 us under a build beside it).
inline constexpr int64_t kClipPathWork = 38;
// And this for each straight piece of those paths as Cairo flattens them
// (4 to 25 ns, 35 under a build beside it); a curve is flattened only where
// it meets the paint's rows, and counts as one piece elsewhere.
inline constexpr int64_t kClipEdgeWork = 3;
// And this per 1,024 rows within the paint's rows that the pieces of the
// costliest clip path cross (15 to 45 ns each row a piece crosses, 60
// under a build beside it; the paths intersected are no costlier to scan
// than the costliest of them, mostly).
inline constexpr int64_t kClipEdgeRowWork = 4096;
// And this per 1,048,576 of the square of the pieces crossing a row, row
// by row: pieces crowded into a few pixels (a clip of thousands of glyphs
// set upon one another) cost Cairo's scan about 4 ps a row for each pair
// of them (5 ps under a build beside it), most of a paint's time beyond a
// few thousand crossing one row.
inline constexpr int64_t kClipCrowdWork = 200;
// And this per 1,024 pixels the paint reaches: each composed through the
// clip's coverage beside its own (about 0.15 ns a pixel, 0.3 under a build
// beside it: page-sized fills each under a triangle of its own took twice
// what the same fills took under no clip).
inline constexpr int64_t kClipPixelWork = 16;
// A paint under a clip of many boxes pays this per 1,024 boxes, and this
// per 1,024 rows their vertical edges cross within the paint's rows (10 to
// 30 ns a box, 0.1 to 0.3 ns a row an edge crosses: 23 ms a page fill at
// 300 dpi under a line of 10,000 glyphs).
inline constexpr int64_t kClipBoxWork = 1024;
inline constexpr int64_t kClipBoxRowWork = 16;
// A save copies those boxes, and a form's box is met with each of them:
// this per 1,024 boxes (1 to 2 ns a box).
inline constexpr int64_t kClipBoxCopyWork = 64;
// Boxes the clips in force may be kept as (32 MiB): two clips of
// thousands of stripes crossing would take gigabytes. A clip that would
// pass it, or one whose own path fills more than kMaxPathBoxes, clips
// everything away, and the page is drawn in part.
inline constexpr double kMaxClipBoxes = double{int64_t{1} << 21};
// Boxes the saved states may hold copies of at once (128 MiB): each save
// copies the boxes in force, so a thousand saves under a clip of many
// boxes would take gigabytes. A save past it first clips everything away.
inline constexpr double kMaxSavedClipBoxes = double{int64_t{1} << 23};
// Bands of rows a clip's pieces are counted in, so that a small paint pays
// for the pieces near its rows, not for all of the clip's.
inline constexpr int32_t kClipBands = 64;
// Cairo's tolerance for flattening curves, in pixels (its default).
inline constexpr double kClipTolerance = 0.1;

// The rows the pieces of a clip cross, and the pieces its curves are
// flattened into beyond one each, band by band over the rows of the clip
// it was laid within.
struct TqzClipRows {
    double Top = 0, BandHeight = 1;
    std::array<double, kClipBands> Crossed{};
    std::array<double, kClipBands> Flattened{};
    double Total = 0;
    // Those within rows y0..y1 (whole bands: an upper bound).
    double CrossedWithin(double y0, double y1) const;
    double FlattenedWithin(double y0, double y1) const;
    // The sum over those rows of the square of the pieces crossing each
    // (from each band's mean: at least that).
    double CrowdWithin(double y0, double y1) const;
};

// What one clip path holds, as Cairo makes it.
struct TqzClipPieces {
    // Straight pieces, a curve as one, and the closing edge of each piece.
    double Edges = 0;
    // Every edge runs along an axis: Cairo keeps the clip as boxes, as
    // many as Boxes (at most Bands x Spans: the bands between the rows
    // where its vertical edges start or end, and the most spans one
    // crosses).
    bool AlongAxes = false;
    double Bands = 0, Spans = 0, Boxes = 0;
    // The rows its pieces cross (for boxes, their vertical sides).
    std::shared_ptr<const TqzClipRows> Rows;
};

// Measures `path` (in pixels, as cairo_copy_path gives it with the matrix
// the identity) laid as a clip within the rows top..bottom; `fill` is what
// it fills when it runs along the axes (RectilinearFill), none otherwise.
TqzClipPieces MeasureClip(const cairo_path_t& path, const TqzRectilinearFill* fill, double top, double bottom);

// Whether every piece of `path` (closing ones too) runs along an axis.
bool AlongAxes(const cairo_path_t& path);

// The clips in force on the device's target: what each paint and each
// save pays for them. Copied with the state the device saves, the copy
// sharing what it measured.
class TqzClipCost {
public:
    // The boxes the clips in force would be kept as with a clip of
    // `pieces` laid too (at most).
    double BoxesWith(const TqzClipPieces& pieces) const;
    // Work laying a clip of `pieces` takes.
    double LayWork(const TqzClipPieces& pieces) const;
    // A clip of `pieces` was laid.
    void Add(const TqzClipPieces& pieces);
    // Work a paint reaching the rows y0..y1 pays.
    double PaintWork(double y0, double y1) const;
    // Work a save (or a form's box) pays.
    double SaveWork() const;
    // Whether a save may copy the boxes in force when the saves before it
    // hold `held` (see kMaxSavedClipBoxes).
    bool MaySave(double held) const { return Boxes() <= 1 || held + Boxes() <= kMaxSavedClipBoxes; }
    // Boxes the clips in force are kept as (at most; one for none).
    double Boxes() const { return FBoxes; }
    int32_t Paths() const { return FPaths; }

private:
    // The clip paths Cairo keeps and their pieces.
    int32_t FPaths = 0;
    double FEdges = 0;
    // The one whose pieces cross the most rows.
    std::shared_ptr<const TqzClipRows> FCostliest;
    // The boxes Cairo keeps (the page's box stands for none), at most
    // bands x spans, and the rows their vertical sides cross.
    double FBoxes = 1, FBands = 1, FSpans = 1;
    std::shared_ptr<const TqzClipRows> FBoxRows;
};

// A copy of the current path of `cr` in pixels (its matrix the identity
// for the while).
std::shared_ptr<cairo_path_t> CopyPixelPath(cairo_t* cr);

// Charges what the clips in force cost a paint about to be made on `cr`
// (over its current path's rows, or the clip's when it has none) to the
// stream now running; false, and nothing is to be painted, when its budget
// is spent. Always true for content that is not charged.
bool ChargeClipsOfPaint(cairo_t* cr, const TqzClipCost& clips);

}  // namespace qz::content
