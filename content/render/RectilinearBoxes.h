#pragma once
// Paths whose every edge runs along an axis, handed to Cairo as boxes.
// Cairo fills or clips such a path by sweeping its edges into boxes, and
// that sweep takes time in the square of the spans a row of the path
// crosses when they start together: a line of thousands of upright glyphs
// (a string of H clipped to by a text rendering mode, or filled) took
// minutes. A path of boxes alone goes through another of Cairo's sweeps,
// which takes time in the boxes and the rows where they start or end. So
// such a path is swept here into the boxes of its fill, band by band
// between the rows where its vertical edges start or end, each span of a
// band where the fill rule puts a point inside one box; they cover the
// same area to the 1/256 of a pixel Cairo holds points in, so the same
// pixels are painted. The boxes do not overlap: Cairo's sweep of boxes
// skips work that boxes of both directions laid over each other need.
//
// What a path along the axes fills can be far more boxes than the path
// holds (thousands of stripes across thousands of others), as Cairo would
// make them too: the sweep stops past a bound its caller gives. Its work
// (each band walks the edges crossing it) is counted before it starts and
// bounded too, so a path whose count of bands times spans is large but
// whose fill is few boxes (a histogram of thousands of bars of hundreds of
// heights) is swept, not refused.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qz::content {

// Boxes one path along the axes may fill (32 MiB as Cairo keeps them): two
// thousand stripes across two thousand others fill millions, while a line
// of 100,000 glyphs at 300 dpi fills half a million. A path past it is
// neither filled nor clipped to, and the page is drawn in part.
inline constexpr double kMaxPathBoxes = double{int64_t{1} << 21};
// Edges one path's sweep may walk, band after band (4 to 13 ns each):
// 20,000 bars of 600 heights walk 12 million.
inline constexpr double kMaxPathSweepSteps = double{int64_t{1} << 24};

// A box in 1/256 of a pixel, X0 < X1 and Y0 < Y1.
struct TqzGridBox {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// What a path along the axes fills.
struct TqzRectilinearFill {
    // The bands between the rows where its vertical edges start or end,
    // and the most spans one of them crosses: it fills at most Bands x
    // Spans boxes, counted without sweeping.
    double Bands = 0, Spans = 0;
    // The edges its sweep walks, band after band: the work it takes.
    double SweepSteps = 0;
    // The edges walked to fill it: the sweep's, and, for boxes handed to
    // Cairo as they are, Cairo's own sweep of them, which walks as many.
    double StepsWalked() const { return BoxesAlready ? 2 * SweepSteps : SweepSteps; }
    // Every piece of the path is one box already.
    bool BoxesAlready = true;
    // Whether it was swept (within the bounds), and the boxes found.
    bool Swept = false;
    std::vector<TqzGridBox> Boxes;
};

// Whether every edge of `path` (as cairo_copy_path gives it; the closing
// edge of each piece too) runs along an axis and every point lies on
// Cairo's 1/256 grid; then `fill` says what it fills by the even-odd or
// nonzero rule, swept into boxes when its sweep takes at most
// kMaxPathSweepSteps and at most `maxBoxes` come of it.
bool RectilinearFill(const cairo_path_t& path, bool evenOdd, double maxBoxes, TqzRectilinearFill& fill);

// The edges this thread's sweeps have walked so far.
double EdgesSwept();

// Replaces the current path of `cr` by `boxes`.
void LayBoxes(cairo_t* cr, const std::vector<TqzGridBox>& boxes);

enum class TqzBoxing {
    // Not along the axes, or boxes already: left to Cairo as it is.
    AsGiven,
    // Replaced by the boxes of its fill.
    AsBoxes,
    // Along the axes, but it would fill more than `maxBoxes` boxes: left
    // as it is, for the caller to refuse.
    TooMany,
};

// Hands the current path of `cr` (its matrix the identity; left alone
// otherwise) to Cairo as the boxes of its fill by the even-odd or nonzero
// rule when it runs along the axes and is not boxes already; `given`, when
// asked for, takes the path as it was when it was replaced, and
// `sweepSteps` the edges walked to fill it (StepsWalked).
TqzBoxing BoxRectilinearPath(cairo_t* cr, bool evenOdd, double maxBoxes,
                             std::shared_ptr<cairo_path_t>* given = nullptr, double* sweepSteps = nullptr);

}  // namespace qz::content
