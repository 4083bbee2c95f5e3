#include "content/render/ClipLayers.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace qz::content {

namespace {

// The pieces of `path` whose points' box meets `box`: a closed piece (a
// fill closes each) winds no point outside its own box, so the others
// change no pixel of the box, and Cairo need not scan them. A line of
// thousands of glyphs running off the page keeps those on it.
std::vector<cairo_path_data_t> ClipLayerPiecesWithin(const cairo_path_t& path, const TqzPixelBox& box) {
    std::vector<cairo_path_data_t> kept;
    int32_t start = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const auto keep = [&](int32_t end) {
        if (end > start && x1 >= box.X0 && x0 <= box.X1 && y1 >= box.Y0 && y0 <= box.Y1) {
            kept.insert(kept.end(), path.data + start, path.data + end);
        }
    };
    for (int32_t i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t& item = path.data[i];
        if (item.header.type == CAIRO_PATH_MOVE_TO) {
            keep(i);
            start = i;
            x0 = x1 = path.data[i + 1].point.x;
            y0 = y1 = path.data[i + 1].point.y;
        }
        for (int32_t k = 1; k < item.header.length; ++k) {
            const double x = path.data[i + k].point.x, y = path.data[i + k].point.y;
            // A point not finite keeps its piece.
            x0 = std::isfinite(x) ? std::min(x0, x) : -HUGE_VAL;
            x1 = std::isfinite(x) ? std::max(x1, x) : HUGE_VAL;
            y0 = std::isfinite(y) ? std::min(y0, y) : -HUGE_VAL;
            y1 = std::isfinite(y) ? std::max(y1, y) : HUGE_VAL;
        }
    }
    keep(path.num_data);
    return kept;
}

// Calls `fill` with the batches of whole shapes of `path`, each of about
// kClipLayerBatchItems items, in order; with no shapes, the whole path.
template <typename Fill>
void ForEachBatch(const cairo_path_t& path, const TqzPathShapes* shapes, Fill fill) {
    if (shapes == nullptr || shapes->empty()) {
        fill(path);
        return;
    }
    const auto slice = [&](int32_t from, int32_t to) {
        if (to > from) fill(cairo_path_t{CAIRO_STATUS_SUCCESS, path.data + from, to - from});
    };
    int32_t from = 0;
    for (int32_t start : *shapes) {
        if (start <= from || start > path.num_data) continue;
        if (start - from >= kClipLayerBatchItems) {
            slice(from, start);
            from = start;
        }
    }
    slice(from, path.num_data);
}

}  // namespace

double ScanOnceWork(double pieces, double crossed, double crowd, int64_t crowdWork) {
    return pieces * static_cast<double>(kClipEdgeWork) + crossed * static_cast<double>(kClipLayerEdgeRowWork) / 1024 +
           crowd * static_cast<double>(crowdWork) / 1048576;
}

double FillScanWork(const cairo_path_t& path, const TqzPixelBox& box, int64_t crowdWork) {
    if (box.Empty()) return 0;
    const TqzClipPieces pieces = MeasureClip(path, nullptr, box.Y0, box.Y1);
    if (!pieces.Rows) return ScanOnceWork(pieces.Edges, 0, 0, crowdWork);
    const TqzClipRows& rows = *pieces.Rows;
    return ScanOnceWork(pieces.Edges + rows.FlattenedWithin(box.Y0, box.Y1), rows.CrossedWithin(box.Y0, box.Y1),
                        rows.CrowdWithin(box.Y0, box.Y1), crowdWork);
}

bool TqzClipLayers::Wanted(const TqzClipPieces& pieces, const TqzRectilinearFill* fill) {
    if (fill != nullptr) return fill->Swept && pieces.Boxes >= kClipLayerBoxes;
    return pieces.Edges >= kClipLayerPieces;
}

double TqzClipLayers::OpenWork(const TqzClipPieces& pieces, const TqzPixelBox& box, const cairo_path_t& path,
                               const TqzPathShapes* shapes) {
    double work = static_cast<double>(kClipPathWork) + box.Pixels() * static_cast<double>(kClipLayerPixelWork) / 1024;
    // The mask is one fill of the boxes, or of the pieces scanned over
    // their rows once, as a paint under the path clip would scan them.
    if (pieces.AlongAxes) return work + pieces.Boxes * static_cast<double>(kClipBoxWork) / 1024;
    work += pieces.Edges * static_cast<double>(kClipLayerPieceWork);
    const double flattened = pieces.Rows ? pieces.Rows->FlattenedWithin(box.Y0, box.Y1) : 0;
    const double crossed = pieces.Rows ? pieces.Rows->CrossedWithin(box.Y0, box.Y1) : 0;
    // Pieces crowd a row only with those of their own batch.
    double crowd = 0;
    if (shapes == nullptr) {
        crowd = pieces.Rows ? pieces.Rows->CrowdWithin(box.Y0, box.Y1) : 0;
    } else {
        ForEachBatch(path, shapes, [&](const cairo_path_t& batch) {
            const TqzClipPieces part = MeasureClip(batch, nullptr, box.Y0, box.Y1);
            crowd += part.Rows->CrowdWithin(box.Y0, box.Y1);
            work += static_cast<double>(kClipPathWork);
        });
    }
    return work + ScanOnceWork(flattened, crossed, crowd, kClipCrowdWork);
}

bool TqzClipLayers::Open(cairo_t* cr, const cairo_path_t& path, const TqzRectilinearFill* fill,
                         const TqzPathShapes* shapes, bool evenOdd, const TqzPixelBox& box, size_t level) {
    const auto width = static_cast<int>(box.X1 - box.X0), height = static_cast<int>(box.Y1 - box.Y0);
    if (box.Empty() || width <= 0 || height <= 0) return false;
    std::shared_ptr<cairo_surface_t> coverage(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height),
                                              cairo_surface_destroy);
    if (cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* mask = cairo_create(coverage.get());
    cairo_set_antialias(mask, cairo_get_antialias(cr));
    cairo_set_tolerance(mask, cairo_get_tolerance(cr));
    cairo_set_fill_rule(mask, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_translate(mask, -box.X0, -box.Y0);
    // Painted through the path as a clip: the very coverage a page fill
    // under the clip would have. Batches join theirs as coverage does.
    const auto paintThrough = [&] {
        cairo_save(mask);
        cairo_clip(mask);
        cairo_paint(mask);
        cairo_restore(mask);
    };
    if (fill != nullptr && fill->Swept && !fill->BoxesAlready) {
        LayBoxes(mask, fill->Boxes);
        paintThrough();
    } else {
        // Shapes side by side share their edges' pixels: their coverage
        // adds up.
        cairo_set_operator(mask, CAIRO_OPERATOR_ADD);
        ForEachBatch(path, fill == nullptr ? shapes : nullptr, [&](const cairo_path_t& batch) {
            std::vector<cairo_path_data_t> within = ClipLayerPiecesWithin(batch, box);
            if (within.empty()) return;
            const cairo_path_t trimmed{CAIRO_STATUS_SUCCESS, within.data(), static_cast<int>(within.size())};
            cairo_append_path(mask, &trimmed);
            paintThrough();
        });
    }
    const bool made = cairo_status(mask) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(mask);
    if (!made) return false;
    cairo_surface_flush(coverage.get());

    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    // The box, of whole pixels, clips nothing within it: the layer is no
    // larger than the mask.
    cairo_new_path(cr);
    cairo_rectangle(cr, box.X0, box.Y0, width, height);
    cairo_clip(cr);
    cairo_surface_t* under = cairo_get_group_target(cr);
    cairo_push_group(cr);
    // The pixels under it copied in whole, past the clips in force too:
    // where nothing is drawn the layer puts back what it took.
    cairo_save(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, under, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_matrix(cr, &matrix);
    FOpen.push_back({cr, level, std::move(coverage), box.X0, box.Y0});
    ++FOpened;
    return true;
}

void TqzClipLayers::CloseTop(cairo_t* cr) {
    const Layer layer = FOpen.back();
    FOpen.pop_back();
    if (layer.Cr != cr) return;
    cairo_pattern_t* drawn = cairo_pop_group(cr);
    // under x (1 - mask) + layer x mask, in two steps as Cairo rounds a
    // paint's coverage: where nothing was drawn the layer holds what was
    // under it, and those pixels come back exactly. The layer was clipped
    // by the clips in force as it was drawn; they are not laid again.
    cairo_save(cr);
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_mask_surface(cr, layer.Coverage.get(), layer.X, layer.Y);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source(cr, drawn);
    cairo_mask_surface(cr, layer.Coverage.get(), layer.X, layer.Y);
    cairo_restore(cr);
    cairo_pattern_destroy(drawn);
}

void TqzClipLayers::CloseFrom(cairo_t* cr, size_t level) {
    while (!FOpen.empty() && FOpen.back().Cr == cr && FOpen.back().Level >= level) CloseTop(cr);
}

void TqzClipLayers::CloseTo(cairo_t* cr, size_t depth) {
    while (FOpen.size() > depth) CloseTop(cr);
}

void TqzClipLayers::Forget(cairo_t* cr) {
    FOpen.erase(std::remove_if(FOpen.begin(), FOpen.end(), [&](const Layer& layer) { return layer.Cr == cr; }),
                FOpen.end());
}

}  // namespace qz::content
