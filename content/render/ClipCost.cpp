/*
 * Estimates the work Cairo spends on clips so that a paint drawn under them can be charged for it.
 * MeasureClip walks a clip's device-pixel path once, counting its edges and, through RowCounter,
 * the pixel rows its pieces cross in each of kClipBands bands between top and bottom. A clip kept
 * as boxes takes its counts from the given TqzRectilinearFill instead. TqzClipCost gathers
 * measured clips: box clips merge their bands, spans and row profiles, while path clips sum paths
 * and edges and keep only the costliest row profile. PaintWork and SaveWork turn this into work,
 * and ChargeClipsOfPaint charges it for a paint's rows.
 */
#include "content/render/ClipCost.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"

namespace qz::content {

namespace {

// The straight pieces Cairo flattens a curve into at kClipTolerance: as
// many as a uniform split needs to stay that close (Wang's bound), which
// Cairo's halving needs at most twice over.
double CurvePieces(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    // Second differences of the control points; the larger of the two measures how far the curve
    // bends from its chord.
    const double ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
    const double bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
    const double bend = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    const double pieces = std::ceil(std::sqrt(0.75 * bend / kClipTolerance));
    // A straight curve gives a bend of 0 and counts as one piece, as do points whose bend is not
    // finite.
    return std::isfinite(pieces) ? std::max(pieces, 1.0) : 1.0;
}

// Rows a path's pieces cross, band by band.
class RowCounter {
public:
    RowCounter(double top, double bottom) {
        // An empty or inverted range is made one row tall, so the band height stays positive.
        if (!(bottom > top)) bottom = top + 1;
        FRows.Top = top;
        FRows.BandHeight = (bottom - top) / kClipBands;
        FBottom = bottom;
    }
    // A piece whose points lie within rows y0..y1, flattened into
    // `flattened` pieces more.
    void Add(double y0, double y1, double flattened = 0) {
        // Only the part within top..bottom counts; a piece wholly outside the range, or flat, adds
        // nothing.
        if (y0 > y1) std::swap(y0, y1);
        y0 = std::max(y0, FRows.Top);
        y1 = std::min(y1, FBottom);
        if (!(y1 > y0)) return;
        const auto band = [&](double y) {
            return std::clamp(static_cast<int32_t>((y - FRows.Top) / FRows.BandHeight), 0, kClipBands - 1);
        };
        // A row touched at all is scanned: a piece crosses its whole rows.
        const double rows = std::ceil(y1) - std::floor(y0);
        // For a piece from 2.3 to 4.1, rows is 5 - 2 = 3 (rows 2, 3 and 4). A y1 equal to the
        // bottom gives band kClipBands, which is clamped to the last band.
        const int32_t first = band(y0), last = band(y1);
        if (first == last) {
            FRows.Crossed[static_cast<size_t>(first)] += rows;
            FRows.Flattened[static_cast<size_t>(first)] += flattened;
        } else {
            // Shared among the bands by how much of the piece each holds.
            for (int32_t b = first; b <= last; ++b) {
                const double lo = std::max(y0, FRows.Top + b * FRows.BandHeight);
                const double hi = std::min(y1, FRows.Top + (b + 1) * FRows.BandHeight);
                // The shares of the bands a piece meets add up to one, so Total matches the sum of
                // Crossed.
                const double share = std::max(hi - lo, 0.0) / (y1 - y0);
                FRows.Crossed[static_cast<size_t>(b)] += rows * share;
                FRows.Flattened[static_cast<size_t>(b)] += flattened * share;
            }
        }
        FRows.Total += rows;
    }
    // The counts are copied out, so later Adds do not change a profile already handed out.
    std::shared_ptr<const TqzClipRows> Take() { return std::make_shared<const TqzClipRows>(FRows); }

private:
    TqzClipRows FRows;
    double FBottom = 0;
};

}  // namespace

namespace {

// The sum of `values` over the bands rows y0..y1 meet.
double BandsWithin(const TqzClipRows& rows, const std::array<double, kClipBands>& values, double y0, double y1) {
    // Whole bands are summed even where the range meets them only in part. A range wholly above
    // the first band gives first 0 and last -1, and one wholly below gives first kClipBands; both
    // sum to nothing.
    if (!(y1 > y0)) return 0;
    const auto band = [&](double y) {
        const double b = std::floor((y - rows.Top) / rows.BandHeight);
        return static_cast<int32_t>(std::clamp(b, -1.0, static_cast<double>(kClipBands)));
    };
    const int32_t first = std::max(band(y0), 0), last = std::min(band(y1), kClipBands - 1);
    double sum = 0;
    for (int32_t b = first; b <= last; ++b) sum += values[static_cast<size_t>(b)];
    return sum;
}

}  // namespace

double TqzClipRows::CrossedWithin(double y0, double y1) const { return BandsWithin(*this, Crossed, y0, y1); }

double TqzClipRows::FlattenedWithin(double y0, double y1) const { return BandsWithin(*this, Flattened, y0, y1); }

double TqzClipRows::CrowdWithin(double y0, double y1) const {
    // A band's rows each crossed by its mean number of pieces.
    const double rows = std::max(BandHeight, 1.0);
    std::array<double, kClipBands> crowd{};
    // Rows times the square of the mean crossings a row. A band of 10 rows crossed 40 times has 4
    // pieces a row, so 10 x 16 = 160. A band under a row tall counts as one row.
    for (size_t b = 0; b < crowd.size(); ++b) crowd[b] = Crossed[b] * Crossed[b] / rows;
    return BandsWithin(*this, crowd, y0, y1);
}

TqzClipPieces MeasureClip(const cairo_path_t& path, const TqzRectilinearFill* fill, double top, double bottom) {
    TqzClipPieces pieces;
    RowCounter rows(top, bottom);
    double startX = 0, startY = 0, x = 0, y = 0;
    bool open = false;
    // Lines count on rows only when no rectilinear fill is given; with one, the boxes' sides
    // counted below stand for them.
    const auto line = [&](double toX, double toY) {
        pieces.Edges += 1;
        if (fill == nullptr) rows.Add(y, toY);
        x = toX;
        y = toY;
    };
    // A fill closes every piece.
    const auto close = [&] {
        // A subpath already back at its start needs no closing edge.
        if (open && (x != startX || y != startY)) line(startX, startY);
        open = false;
    };
    for (int32_t i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* item = &path.data[i];
        switch (item->header.type) {
            case CAIRO_PATH_MOVE_TO:
                // A new subpath closes the one before it, as a fill does.
                close();
                x = startX = item[1].point.x;
                y = startY = item[1].point.y;
                open = true;
                break;
            case CAIRO_PATH_LINE_TO:
                line(item[1].point.x, item[1].point.y);
                break;
            case CAIRO_PATH_CURVE_TO: {
                const double ys[4] = {y, item[1].point.y, item[2].point.y, item[3].point.y};
                // A curve is one edge to lay, but its flattened pieces beyond the first are
                // counted on its rows. Its rows are taken from the range of its control points,
                // which holds the curve.
                pieces.Edges += 1;
                rows.Add(*std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4),
                         CurvePieces(x, y, item[1].point.x, item[1].point.y, item[2].point.x, item[2].point.y,
                                     item[3].point.x, item[3].point.y) - 1);
                x = item[3].point.x;
                y = item[3].point.y;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                close();
                break;
        }
    }
    close();
    if (fill != nullptr) {
        // Kept as boxes: their number, and the rows their sides cross.
        pieces.AlongAxes = true;
        pieces.Bands = std::max(fill->Bands, 1.0);
        pieces.Spans = std::max(fill->Spans, 1.0);
        // When the fill was not swept into actual boxes, bands times spans bounds how many there
        // are.
        pieces.Boxes = fill->Swept ? static_cast<double>(fill->Boxes.size()) : fill->Bands * fill->Spans;
        for (const TqzGridBox& box : fill->Boxes) {
            const double y0 = static_cast<double>(box.Y0) / 256, y1 = static_cast<double>(box.Y1) / 256;
            // Added twice because a box's left and right sides each cross its rows; its
            // coordinates are held in 1/256 of a pixel.
            rows.Add(y0, y1);
            rows.Add(y0, y1);
        }
    }
    pieces.Rows = rows.Take();
    return pieces;
}

double TqzClipCost::BoxesWith(const TqzClipPieces& pieces) const {
    // A path clip leaves the box count as it is.
    if (!pieces.AlongAxes) return Boxes();
    // A box trims the boxes it meets; two sets of them cross into at most
    // the bands of both times the spans of both.
    if (Boxes() <= 1) return pieces.Boxes;
    if (pieces.Boxes <= 1) return Boxes();
    // For example, 2 bands by 3 spans met by 4 bands by 2 spans gives 6 x 5 = 30 boxes.
    return (FBands + pieces.Bands) * (FSpans + pieces.Spans);
}

double TqzClipCost::LayWork(const TqzClipPieces& pieces) const {
    // Per-path and per-edge work, plus the boxes the clip would leave at a box work taken in
    // 1/1024 parts.
    const double boxes = pieces.AlongAxes ? BoxesWith(pieces) : 0;
    return static_cast<double>(kClipPathWork) + pieces.Edges * static_cast<double>(kClipEdgeWork) +
           boxes * static_cast<double>(kClipBoxWork) / 1024;
}

namespace {

// The rows both cross.
std::shared_ptr<const TqzClipRows> Joined(const std::shared_ptr<const TqzClipRows>& a,
                                          const std::shared_ptr<const TqzClipRows>& b) {
    // When either profile is missing, the other is used as it is.
    if (!a) return b;
    if (!b) return a;
    // Over the bands of the later, each taking the share of the earlier's
    // bands it overlaps.
    auto joined = std::make_shared<TqzClipRows>(*b);
    for (int32_t band = 0; band < kClipBands; ++band) {
        const double y0 = b->Top + band * b->BandHeight, y1 = y0 + b->BandHeight;
        // Starts at a's first band that can overlap this one and stops at the first band of a
        // starting at or below it. Each band of a adds by the fraction of its height inside this
        // band.
        const auto first = static_cast<int32_t>(std::clamp(std::floor((y0 - a->Top) / a->BandHeight), 0.0,
                                                           static_cast<double>(kClipBands - 1)));
        for (int32_t k = first; k < kClipBands; ++k) {
            const double lo = a->Top + k * a->BandHeight;
            if (lo >= y1) break;
            const double overlap = std::min(y1, lo + a->BandHeight) - std::max(y0, lo);
            if (overlap > 0) {
                joined->Crossed[static_cast<size_t>(band)] += a->Crossed[static_cast<size_t>(k)] * overlap / a->BandHeight;
            }
        }
    }
    joined->Total += a->Total;
    return joined;
}

}  // namespace

void TqzClipCost::Add(const TqzClipPieces& pieces) {
    if (pieces.AlongAxes) {
        // A single box clip adds no work of its own.
        if (pieces.Boxes <= 1) return;
        // Computed before the bands and spans change, since BoxesWith reads the current ones.
        const double boxes = BoxesWith(pieces);
        // Against no boxes yet, the new clip's counts and rows are taken as they are; otherwise
        // they are summed and the row profiles joined.
        if (Boxes() <= 1) {
            FBands = pieces.Bands;
            FSpans = pieces.Spans;
            FBoxRows = pieces.Rows;
        } else {
            FBands += pieces.Bands;
            FSpans += pieces.Spans;
            FBoxRows = Joined(FBoxRows, pieces.Rows);
        }
        FBoxes = boxes;
        return;
    }
    // Path clips sum their paths and edges but keep the rows of only the one crossing the most
    // rows in all.
    ++FPaths;
    FEdges += pieces.Edges;
    if (pieces.Rows && (!FCostliest || pieces.Rows->Total > FCostliest->Total)) FCostliest = pieces.Rows;
}

double TqzClipCost::PaintWork(double y0, double y1) const {
    double work = 0;
    if (FPaths > 0) {
        work += static_cast<double>(FPaths) * static_cast<double>(kClipPathWork) +
                FEdges * static_cast<double>(kClipEdgeWork);
        // Row work comes from the costliest path alone, limited to the bands that y0..y1 meets.
        if (FCostliest) {
            work += FCostliest->CrossedWithin(y0, y1) * static_cast<double>(kClipEdgeRowWork) / 1024 +
                    FCostliest->FlattenedWithin(y0, y1) * static_cast<double>(kClipEdgeWork) +
                    FCostliest->CrowdWithin(y0, y1) * static_cast<double>(kClipCrowdWork) / 1048576;
        }
    }
    if (Boxes() > 1) {
        work += Boxes() * static_cast<double>(kClipBoxWork) / 1024;
        if (FBoxRows) work += FBoxRows->CrossedWithin(y0, y1) * static_cast<double>(kClipBoxRowWork) / 1024;
    }
    return work;
}

double TqzClipCost::SaveWork() const {
    // Copying a box clip costs by its boxes; one box or none costs nothing here.
    return Boxes() > 1 ? Boxes() * static_cast<double>(kClipBoxCopyWork) / 1024 : 0;
}

bool AlongAxes(const cairo_path_t& path) {
    double startX = 0, startY = 0, x = 0, y = 0;
    // A segment lies along an axis when it keeps its x or its y, so a segment of no length passes.
    const auto along = [&](double toX, double toY) { return toX == x || toY == y; };
    for (int32_t i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* item = &path.data[i];
        switch (item->header.type) {
            case CAIRO_PATH_MOVE_TO:
                // Checks the implicit closing edge of the subpath before. The first move passes,
                // since every position starts at 0,0.
                if (!along(startX, startY)) return false;
                x = startX = item[1].point.x;
                y = startY = item[1].point.y;
                break;
            case CAIRO_PATH_LINE_TO:
                if (!along(item[1].point.x, item[1].point.y)) return false;
                x = item[1].point.x;
                y = item[1].point.y;
                break;
            case CAIRO_PATH_CURVE_TO: return false;
            case CAIRO_PATH_CLOSE_PATH:
                if (!along(startX, startY)) return false;
                x = startX;
                y = startY;
                break;
        }
    }
    // Checks the last subpath's closing edge; an empty path counts as lying along the axes.
    return along(startX, startY);
}

std::shared_ptr<cairo_path_t> CopyPixelPath(cairo_t* cr) {
    cairo_matrix_t matrix;
    // Cairo copies a path in user space, so the identity matrix is set while copying to get the
    // points in device pixels.
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    // Freed by cairo_path_destroy when the last owner releases it.
    std::shared_ptr<cairo_path_t> path(cairo_copy_path(cr), cairo_path_destroy);
    cairo_set_matrix(cr, &matrix);
    return path;
}

bool ChargeClipsOfPaint(cairo_t* cr, const TqzClipCost& clips) {
    // Nothing is charged when charging is off, or when there are no path clips and at most one
    // box.
    if (!PaintsCharged() || (clips.Paths() == 0 && clips.Boxes() <= 1)) return true;
    // A paint with a path set is charged for the rows of that path within the clip; any other
    // paint is charged for the clip's box.
    const TqzPixelBox rows = cairo_has_current_point(cr) ? PathBoxWithinClip(cr) : ClipBox(cr);
    // Per-pixel coverage work applies only when path clips are present.
    const double coverage = clips.Paths() > 0 ? rows.Pixels() * static_cast<double>(kClipPixelWork) / 1024 : 0;
    return ChargeWork(clips.PaintWork(rows.Y0, rows.Y1) + coverage);
}

}  // namespace qz::content
