#pragma once
// What the rendering device's modules share: its per-save level record, the
// image surface cache, and small helpers over Cairo.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "content/colour/ImageRaster.h"
#include "content/colour/PDTypes.h"
#include "content/render/CairoLimits.h"
#include "content/render/PDImageDevice.h"

#include "content/render/GlyphOutlines.h"
#include "content/render/KeptPictures.h"
#include "content/render/Type3GlyphCache.h"
#include "content/render/Type3Painter.h"

namespace qz::content {

struct TqzPDImageDevice::Level {
    std::shared_ptr<cairo_surface_t> Mask;
    // The clips in force at the save, and the boxes of clips the saves up
    // to this one hold copies of (see kMaxSavedClipBoxes).
    TqzClipCost Clips;
    double SavedClipBoxes = 0;
};

// A clip made at the page's own level: its path in canvas pixels, and the
// number of saves in force when it was made.
struct TqzPDImageDevice::PageClip {
    size_t Level = 0;
    std::shared_ptr<cairo_path_t> Path;
    bool EvenOdd = false;
};

// The state's dash pattern: the lengths in force (none for a solid line)
// and the phase.
struct DashPattern {
    std::vector<double> Lengths;
    double Phase = 0;
    // Every number is finite.
    bool Finite() const {
        return std::isfinite(Phase) &&
               std::all_of(Lengths.begin(), Lengths.end(), [](double v) { return std::isfinite(v); });
    }
};
DashPattern DashOf(const TqzPDState& state);

// A form's state: a copy of the caller's with the form's matrix concatenated.
std::unique_ptr<TqzPDState> FormState(TqzPDState& State, TqzPDForm& Form);
// The whole pixels (x0, y0, x1, y1) the clip of `cr` reaches.
void ClipBox(cairo_t* cr, int32_t (&box)[4]);
// An image surface of 32-bit pixels: all the pixel work of groups and masks
// reads and writes.
inline bool IsArgbImage(cairo_surface_t* surface) {
    return surface != nullptr && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}
// Pixels of an image surface; none for any other.
int64_t SurfacePixels(cairo_surface_t* surface);

// Decoded images of the page, kept while they are drawn again (a logo on
// every form, a pattern of small pictures); bounded in pixels.
struct TqzPDImageDevice::ImageCache {
    static constexpr int64_t kMaxCachedPixels = int64_t{1} << 24;
    // An image drawn for the first time is kept only while the cache holds
    // fewer pixels than this (a megabyte), else from its second drawing on:
    // a scan drawn once in strips held every strip decoded until the page
    // ended, more than the page's own canvas.
    static constexpr int64_t kKeptAtFirstDrawingPixels = int64_t{1} << 18;
    struct Entry {
        std::shared_ptr<cairo_surface_t> Surface;
        bool Stencil = false;
        // The surface (A8) holds opaque greys, a byte a pixel: a scan drawn
        // small, made ARGB a band at a time as it is painted.
        bool Grey = false;
        // Decoded for this drawing, not taken from those kept.
        bool Fresh = false;
        bool Interpolate = false;
        // Averaged down to these bounds while decoded (for the size it was
        // drawn at), or kept whole.
        bool Reduced = false;
        int32_t BoundWidth = 0, BoundHeight = 0;
    };
    std::unordered_map<const void*, Entry> Entries;
    // Images drawn once and not kept.
    std::unordered_set<const void*> DrawnOnce;
    int64_t Pixels = 0;
    // The raster of `Image` for drawing within `bounds`: the cached one
    // when it fits them, else decoded (and kept while the cache has room).
    // False when the image cannot be decoded.
    bool Take(TqzPDImage& Image, const TqzRasterBounds& bounds, TqzRasterForm form, Entry& entry);
    // The kept raster of `Image`, when it is still `grey`, replaced by the
    // same pixels made ARGB: a grey raster drawn again (or filtered) is made
    // ARGB once, not again at each drawing.
    void KeepInstead(TqzPDImage& Image, const std::shared_ptr<cairo_surface_t>& grey,
                     const std::shared_ptr<cairo_surface_t>& argb);
    void Clear() {
        Entries.clear();
        DrawnOnce.clear();
        Pixels = 0;
    }
};

// A fixed-point colour component as 0..1.
inline double ColourUnit(int64_t component) {
    const double v = static_cast<double>(component) / static_cast<double>(kColorOne);
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

// A span of pixels from `lo` to `hi` with both edges rounded to whole
// pixels and at least one pixel between them: how other renderers adjust
// rectangles, thin rules and images so that they stay sharp and never
// vanish.
inline void SnapSpan(double lo, double hi, double& a, double& b) {
    if (lo > hi) std::swap(lo, hi);
    a = std::floor(lo + 0.5);
    b = std::floor(hi + 0.5);
    if (b <= a) b = a + 1;
}

inline double Unit(double v) {
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

inline std::shared_ptr<cairo_surface_t> ShareSurface(cairo_surface_t* surface) {
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

// Clips `cr` to the whole pixels its current path, grown by `margin`
// pixels and two more for anti-aliasing, can touch, and keeps the path: a
// surface pushed then is no larger than what is drawn from the path needs.
// Without a path (or with one of no extent) nothing changes.
inline void ConfineToPath(cairo_t* cr, double margin) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    if (x2 > x1 || y2 > y1) {
        const double grow = std::min(margin, kMaxPixelCoordinate) + 2;
        const double left = std::floor(x1 - grow);
        const double top = std::floor(y1 - grow);
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, left, top, std::ceil(x2 + grow) - left, std::ceil(y2 + grow) - top);
        cairo_clip(cr);
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
    }
    cairo_set_matrix(cr, &matrix);
}

// The context's current path is one rectangle of whole pixels: filled, it
// covers each pixel wholly or not at all.
inline bool IsWholePixelRectangle(cairo_t* cr) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_set_matrix(cr, &matrix);
    std::vector<std::pair<double, double>> corners;
    bool closed = false;
    bool whole = path->status == CAIRO_STATUS_SUCCESS;
    for (int32_t i = 0; whole && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& item = path->data[i];
        if (item.header.type == CAIRO_PATH_CLOSE_PATH && !closed) {
            closed = true;
        } else if (!closed && (item.header.type == CAIRO_PATH_LINE_TO ? !corners.empty()
                                                                       : item.header.type == CAIRO_PATH_MOVE_TO &&
                                                                             corners.empty())) {
            corners.emplace_back(path->data[i + 1].point.x, path->data[i + 1].point.y);
        } else {
            // Past the close only the move to its start that Cairo adds.
            whole = closed && item.header.type == CAIRO_PATH_MOVE_TO && i + item.header.length == path->num_data;
        }
    }
    cairo_path_destroy(path);
    whole = whole && closed && corners.size() == 4;
    for (size_t k = 0; whole && k < 4; ++k) {
        const auto& [x, y] = corners[k];
        const auto& [nx, ny] = corners[(k + 1) % 4];
        whole = x == std::floor(x) && y == std::floor(y) && (x == nx || y == ny);
    }
    return whole;
}

template <typename Draw>
void TqzPDImageDevice::Painted(Draw&& draw, double opacity, double margin, bool bounded, bool fillsPath) {
    if (!ChargeClipsOfPaint(FCr, FClips)) return;
    if (!FKnockout) {
        Masked([&] { draw(opacity); }, margin);
        return;
    }
    // In a knockout group an object bounded by its path (a solid colour)
    // replaces what lies under it in place: over the clear backdrop of an
    // isolated group, and over any backdrop when it is opaque and Normal,
    // as it then hides the backdrop wherever it covers a pixel whole. Any
    // other (not bounded by its path, masked, or blended with a backdrop)
    // is put down apart, then knocks out where it shows; its surfaces take
    // in what it can touch, not the whole clip, so that a group of many
    // small objects costs their sizes, not the group's size once each.
    const bool opaque = opacity >= 1 && cairo_get_operator(FCr) == CAIRO_OPERATOR_OVER;
    // A fill of whole pixels over a backdrop is in place too: the pixels it
    // covers take the group's initial backdrop, which it is then blended
    // with.
    const bool overBackdrop = FKnockoutBackdrop && !opaque && fillsPath && IsWholePixelRectangle(FCr);
    const bool inPlace = bounded && !FMask && (!FKnockoutBackdrop || opaque || overBackdrop);
    cairo_save(FCr);
    if (!inPlace) ConfineToPath(FCr, margin);
    if (!MayKnockOut(inPlace)) {
        // Past the bound the object is composed as in any group.
        cairo_restore(FCr);
        Masked([&] { draw(opacity); }, margin);
        return;
    }
    if (inPlace && overBackdrop) {
        cairo_save(FCr);
        cairo_clip_preserve(FCr);
        cairo_identity_matrix(FCr);
        cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(FCr, FKnockoutBackdrop.get(), 0, 0);
        cairo_paint(FCr);
        cairo_restore(FCr);
        draw(opacity);
    } else if (inPlace) {
        // Over a clear backdrop every blend mode comes to the same; over
        // another, the object's coverage mixes it with what lay under it.
        cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
        draw(opacity);
    } else if (bounded && FKnockoutBackdrop && !FMask) {
        // The object blended with the group's initial backdrop takes the
        // place of what lies under it, weighed by the object's coverage:
        // two surfaces of its bounds and no pass of our own over pixels.
        const cairo_operator_t blend = cairo_get_operator(FCr);
        cairo_path_t* path = cairo_copy_path(FCr);
        cairo_push_group(FCr);
        CountSurface(cairo_get_group_target(FCr));
        cairo_identity_matrix(FCr);
        cairo_set_source_surface(FCr, FKnockoutBackdrop.get(), 0, 0);
        cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(FCr);
        cairo_set_operator(FCr, blend);
        draw(opacity);
        cairo_identity_matrix(FCr);
        cairo_pattern_t* shown = cairo_pop_group(FCr);
        cairo_new_path(FCr);
        cairo_append_path(FCr, path);
        cairo_path_destroy(path);
        cairo_push_group_with_content(FCr, CAIRO_CONTENT_ALPHA);
        CountSurface(cairo_get_group_target(FCr));
        cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
        draw(1.0);
        cairo_identity_matrix(FCr);
        cairo_pattern_t* coverage = cairo_pop_group(FCr);
        cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(FCr, shown);
        cairo_mask(FCr, coverage);
        cairo_pattern_destroy(coverage);
        cairo_pattern_destroy(shown);
    } else {
        // Its shape comes from its pixels, so it is drawn at full opacity:
        // faded to nothing it still knocks out.
        const auto whole = [&] { draw(1.0); };
        cairo_push_group(FCr);
        CountSurface(cairo_get_group_target(FCr));
        cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
        // Over a backdrop the soft mask acts through the object's shape
        // alone (see KnockOut).
        if (FKnockoutBackdrop) {
            whole();
        } else {
            Masked(whole, margin);
        }
        // The object is placed in pixels.
        cairo_identity_matrix(FCr);
        cairo_pattern_t* object = cairo_pop_group(FCr);
        KnockOut(object, opacity);
        cairo_pattern_destroy(object);
    }
    cairo_restore(FCr);
}

// A span of pixels from `lo` to `hi` taking in every pixel it touches, at
// least one: how other renderers place an image, so that an image filling a
// page whose size is not whole pixels reaches its last row and column.
inline void CoverSpan(double lo, double hi, double& a, double& b) {
    // A hair past a pixel's edge from rounding does not touch it.
    constexpr double kTouch = 1e-3;
    if (lo > hi) std::swap(lo, hi);
    a = std::floor(lo + kTouch);
    b = std::ceil(hi - kTouch);
    if (b <= a) b = a + 1;
}

template <typename Draw>
void TqzPDImageDevice::Masked(Draw&& draw, double margin) {
    if (!FMask) {
        draw();
        return;
    }
    // The object is drawn apart, then through the mask. A path already set
    // bounds the group's surface, so that each object under a page-wide
    // mask costs its own size, not the page's.
    cairo_save(FCr);
    ConfineToPath(FCr, margin);
    cairo_push_group(FCr);
    CountSurface(cairo_get_group_target(FCr));
    draw();
    cairo_pop_group_to_source(FCr);
    cairo_identity_matrix(FCr);
    MaskSource(FCr, FMask.get(), 0, 0);
    cairo_restore(FCr);
}

}  // namespace qz::content
