#include "content/render/RectilinearBoxes.h"

#include <algorithm>
#include <cmath>

namespace qz::content {

namespace {

struct BoxGridPoint {
    int64_t X = 0, Y = 0;
    bool operator==(const BoxGridPoint&) const = default;
};

// A vertical edge, Y0 < Y1, counting up or down by its direction.
struct BoxVertical {
    int64_t X = 0, Y0 = 0, Y1 = 0;
    int32_t Direction = 1;
};

thread_local double edgesSwept = 0;

// Past Cairo's fixed point (24 bits of whole pixels) a point is no longer
// one Cairo holds.
constexpr double kGridLimit = double{int64_t{1} << 31};

// A coordinate as the whole number of 1/256 pixels it is; false when it is
// not one.
bool OnGrid(double v, int64_t& k) {
    const double scaled = v * 256;
    if (!(std::fabs(scaled) < kGridLimit) || scaled != std::nearbyint(scaled)) return false;
    k = static_cast<int64_t>(scaled);
    return true;
}

// The vertical edges of each piece of the path (its closing edge too),
// and whether every piece is one box; false when the path has a curve, an
// edge off the axes or a point off the grid.
bool VerticalEdges(const cairo_path_t& path, std::vector<BoxVertical>& edges, bool& boxesAlready) {
    std::vector<BoxGridPoint> piece;
    const auto finish = [&] {
        while (piece.size() > 1 && piece.back() == piece.front()) piece.pop_back();
        if (piece.size() >= 2) {
            boxesAlready = boxesAlready && piece.size() == 4;
            for (size_t i = 0; i < piece.size(); ++i) {
                const BoxGridPoint& a = piece[i];
                const BoxGridPoint& b = piece[(i + 1) % piece.size()];
                if (a.X != b.X && a.Y != b.Y) return false;
                if (a.X == b.X && a.Y != b.Y) {
                    edges.push_back({a.X, std::min(a.Y, b.Y), std::max(a.Y, b.Y), b.Y > a.Y ? 1 : -1});
                }
            }
        }
        piece.clear();
        return true;
    };
    for (int32_t i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t& item = path.data[i];
        switch (item.header.type) {
            case CAIRO_PATH_MOVE_TO:
                if (!finish()) return false;
                [[fallthrough]];
            case CAIRO_PATH_LINE_TO: {
                BoxGridPoint p;
                if (!OnGrid(path.data[i + 1].point.x, p.X) || !OnGrid(path.data[i + 1].point.y, p.Y)) return false;
                if (piece.empty() || !(piece.back() == p)) piece.push_back(p);
                break;
            }
            case CAIRO_PATH_CURVE_TO:
                return false;
            case CAIRO_PATH_CLOSE_PATH:
                break;
        }
    }
    return finish();
}

// The bands between the rows where edges start or end, the most edges one
// of them meets, and the edges all of them meet.
void CountBands(const std::vector<BoxVertical>& edges, TqzRectilinearFill& fill) {
    std::vector<std::pair<int64_t, int32_t>> events;
    events.reserve(edges.size() * 2);
    for (const BoxVertical& edge : edges) {
        events.emplace_back(edge.Y0, 1);
        events.emplace_back(edge.Y1, -1);
    }
    std::sort(events.begin(), events.end());
    double bands = 0, active = 0, most = 0, steps = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        active += events[i].second;
        if (i + 1 == events.size() || events[i + 1].first != events[i].first) {
            bands += 1;
            most = std::max(most, active);
            steps += active;
        }
    }
    fill.Bands = std::max(bands - 1, 0.0);
    fill.Spans = std::ceil(most / 2);
    fill.SweepSteps = steps;
}

// Band by band, the edges meeting it in order of x, and the spans of
// positive width where the edges left of a point put it inside; false,
// stopped, when more than `maxBoxes` come of them.
bool SweepBoxes(std::vector<BoxVertical>& edges, bool evenOdd, double maxBoxes, std::vector<TqzGridBox>& boxes) {
    std::sort(edges.begin(), edges.end(), [](const BoxVertical& a, const BoxVertical& b) { return a.Y0 < b.Y0; });
    std::vector<int64_t> rows;
    rows.reserve(edges.size() * 2);
    for (const BoxVertical& edge : edges) {
        rows.push_back(edge.Y0);
        rows.push_back(edge.Y1);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The edges crossing a band are held by value, in order of x: each band
    // walks them in turn, and pointers into the edges sorted by their tops
    // sent every step to another place in memory.
    const auto byX = [](const BoxVertical& a, const BoxVertical& b) { return a.X < b.X; };
    std::vector<BoxVertical> active, starting, merged;
    // The spans of the band before (boxes by index, in order of x) and of
    // this one.
    std::vector<size_t> above, here;
    std::vector<std::pair<int64_t, int64_t>> spans;
    size_t next = 0;
    for (size_t band = 0; band + 1 < rows.size(); ++band) {
        const int64_t y0 = rows[band], y1 = rows[band + 1];
        // The edges ending here leave; those starting join, in order of x.
        std::erase_if(active, [&](const BoxVertical& edge) { return edge.Y1 <= y0; });
        starting.clear();
        for (; next < edges.size() && edges[next].Y0 <= y0; ++next) starting.push_back(edges[next]);
        std::sort(starting.begin(), starting.end(), byX);
        merged.resize(active.size() + starting.size());
        std::merge(active.begin(), active.end(), starting.begin(), starting.end(), merged.begin(), byX);
        active.swap(merged);
        // The widest spans inside: one ending where the next starts goes on.
        spans.clear();
        int32_t winding = 0;
        int64_t from = 0;
        for (const BoxVertical& edge : active) {
            const bool wasInside = evenOdd ? (winding & 1) != 0 : winding != 0;
            winding += evenOdd ? 1 : edge.Direction;
            const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
            if (!wasInside && inside) {
                if (!spans.empty() && spans.back().second == edge.X) {
                    from = spans.back().first;
                    spans.pop_back();
                } else {
                    from = edge.X;
                }
            } else if (wasInside && !inside && edge.X > from) {
                spans.emplace_back(from, edge.X);
            }
        }
        // A span the band before had the same goes on down, as Cairo's own
        // sweep carries it; any other starts a box.
        here.clear();
        size_t k = 0;
        for (const auto& [x0, x1] : spans) {
            while (k < above.size() && boxes[above[k]].X0 < x0) ++k;
            if (k < above.size() && boxes[above[k]].X0 == x0 && boxes[above[k]].X1 == x1 &&
                boxes[above[k]].Y1 == y0) {
                boxes[above[k]].Y1 = y1;
                here.push_back(above[k]);
            } else {
                if (static_cast<double>(boxes.size()) >= maxBoxes) return false;
                boxes.push_back({x0, y0, x1, y1});
                here.push_back(boxes.size() - 1);
            }
        }
        above.swap(here);
    }
    return true;
}

}  // namespace

bool RectilinearFill(const cairo_path_t& path, bool evenOdd, double maxBoxes, TqzRectilinearFill& fill) {
    fill = {};
    if (path.status != CAIRO_STATUS_SUCCESS) return false;
    std::vector<BoxVertical> edges;
    if (!VerticalEdges(path, edges, fill.BoxesAlready)) return false;
    // One box (a form's box, a clip to a rectangle) fills itself: the
    // sweep's answer without its tables.
    if (edges.size() == 2 && edges[0].Y0 == edges[1].Y0 && edges[0].Y1 == edges[1].Y1 &&
        edges[0].X != edges[1].X && edges[0].Direction != edges[1].Direction && maxBoxes >= 1) {
        fill.Bands = 1;
        fill.Spans = 1;
        fill.SweepSteps = 2;
        fill.Boxes = {{std::min(edges[0].X, edges[1].X), edges[0].Y0, std::max(edges[0].X, edges[1].X), edges[0].Y1}};
        fill.Swept = true;
        edgesSwept += fill.SweepSteps;
        return true;
    }
    CountBands(edges, fill);
    if (fill.SweepSteps > kMaxPathSweepSteps) return true;
    edgesSwept += fill.SweepSteps;
    fill.Swept = SweepBoxes(edges, evenOdd, maxBoxes, fill.Boxes);
    if (!fill.Swept) fill.Boxes = {};
    return true;
}

double EdgesSwept() { return edgesSwept; }

void LayBoxes(cairo_t* cr, const std::vector<TqzGridBox>& boxes) {
    cairo_new_path(cr);
    for (const TqzGridBox& box : boxes) {
        const double x0 = static_cast<double>(box.X0) / 256, x1 = static_cast<double>(box.X1) / 256;
        const double y0 = static_cast<double>(box.Y0) / 256, y1 = static_cast<double>(box.Y1) / 256;
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y0);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, x0, y1);
        cairo_close_path(cr);
    }
}

TqzBoxing BoxRectilinearPath(cairo_t* cr, bool evenOdd, double maxBoxes, std::shared_ptr<cairo_path_t>* given,
                             double* sweepSteps) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (matrix.xx != 1 || matrix.yx != 0 || matrix.xy != 0 || matrix.yy != 1 || matrix.x0 != 0 || matrix.y0 != 0) {
        return TqzBoxing::AsGiven;
    }
    std::shared_ptr<cairo_path_t> path(cairo_copy_path(cr), cairo_path_destroy);
    TqzRectilinearFill fill;
    if (!RectilinearFill(*path, evenOdd, maxBoxes, fill)) return TqzBoxing::AsGiven;
    if (sweepSteps != nullptr && fill.Swept) *sweepSteps = fill.StepsWalked();
    if (!fill.Swept) return TqzBoxing::TooMany;
    if (fill.BoxesAlready) return TqzBoxing::AsGiven;
    LayBoxes(cr, fill.Boxes);
    if (given != nullptr) *given = std::move(path);
    return TqzBoxing::AsBoxes;
}

}  // namespace qz::content
