#pragma once
// What the rendering device keeps of its drawing to put down again instead
// of drawing it again: soft masks set again and transparency groups met
// again on a page, and the pictures of Type 3 glyphs shown again, kept for
// their document (Type3GlyphCache.h). Each is kept under the key of what
// its drawing reads (DrawingInputs.h) and bounded in number and pixels; the
// one used longest ago goes first. The device owns one TqzKeptPictures,
// which owns the kept masks and groups (their surfaces shared with a caller
// putting one down) and, for glyphs of no document, glyph pictures of its
// own.

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "content/render/DrawingInputs.h"
#include "content/render/Type3GlyphCache.h"

namespace qz::document {
class TqzPDDocument;
}

namespace qz::content {

// Soft masks of a page kept for being set again (the same mask dictionary
// under the same matrix and clip): a page that sets one mask thousands of
// times draws it once, and masks whose groups set masks, nested as deep as
// forms may be (kMaxDrawNesting), draw each one once.
inline constexpr size_t kMaxCachedSoftMasks = 32;
// Pixels (a byte each) of the soft masks kept for being set again: 64 MiB,
// eight masks of a letter page at 300 dots per inch, and never fewer than
// kKeptCanvases masks of the page; a larger mask is not kept.
inline constexpr int64_t kMaxCachedMaskPixels = int64_t{1} << 26;
// Transparency groups of a page kept, drawn over nothing, for being put
// down again under the same matrix, clip and inherited state: groups that
// draw one another both as soft masks and as content, nested as deep as
// forms may be (kMaxDrawNesting), draw each one once.
inline constexpr size_t kMaxCachedGroups = 32;
// Pixels (4 bytes each) of the groups kept for being put down again:
// 128 MiB, four letter pages at 300 dots per inch, and never fewer than
// kKeptCanvases groups of the page; a larger group is not kept.
inline constexpr int64_t kMaxCachedGroupPixels = int64_t{1} << 25;
// Page-sized masks and groups kept at any resolution: groups nested in one
// another's soft masks use the last two levels drawn, so that drawing them
// takes work linear in their depth at print resolution too.
inline constexpr int64_t kKeptCanvases = 2;

// Surfaces drawn once and kept for being put down again, under the key of
// what made them; the one used longest ago goes first when a new one would
// pass `maxEntries` or the pixels allowed.
template <size_t maxEntries>
struct KeptSurfaces {
    struct Entry {
        TqzDrawingInputs Of;
        size_t Hash = 0;
        TqzKeptPlace Place;
        // Held so that an address in the key names nothing else while kept.
        std::shared_ptr<cairo_surface_t> Held;
        std::shared_ptr<cairo_surface_t> Surface;
        int64_t Pixels = 0;
    };
    std::vector<Entry> Entries;
    int64_t Pixels = 0;
    // The surface kept under `key` for `place`, now the one used last; none
    // when not kept.
    std::shared_ptr<cairo_surface_t> Find(const TqzDrawingInputs& key, const TqzBoundsPlace& place) {
        const size_t hash = key.Hash();
        for (auto it = Entries.begin(); it != Entries.end(); ++it) {
            if (it->Hash == hash && it->Of == key && (!it->Place || *it->Place == place)) {
                std::rotate(it, it + 1, Entries.end());
                return Entries.back().Surface;
            }
        }
        return nullptr;
    }
    void Keep(const TqzDrawingInputs& key, const TqzKeptPlace& place, std::shared_ptr<cairo_surface_t> held,
              std::shared_ptr<cairo_surface_t> surface, int64_t pixels, int64_t maxPixels) {
        if (pixels > maxPixels) return;
        while (!Entries.empty() && (Entries.size() >= maxEntries || Pixels + pixels > maxPixels)) {
            Pixels -= Entries.front().Pixels;
            Entries.erase(Entries.begin());
        }
        Entries.push_back({key, key.Hash(), place, std::move(held), std::move(surface), pixels});
        Pixels += pixels;
    }
    // Surfaces alive only because they are kept here.
    int32_t KeptOnly() const {
        return static_cast<int32_t>(std::count_if(Entries.begin(), Entries.end(),
                                                   [](const Entry& entry) { return entry.Surface.use_count() == 1; }));
    }
    void Clear() {
        Entries.clear();
        Pixels = 0;
    }
};

// The kept pictures of one device, and the switches that turn them off.
class TqzKeptPictures {
public:
    // Whether drawings are kept and put down again (the default), or each
    // drawn where it is met, as a reference to compare with. Either way a
    // drawing is made and put down alike: the switch decides only whether
    // it is kept.
    bool Keeping() const { return FKeeping; }
    void SetKeeping(bool keep) { FKeeping = keep; }
    // The same for Type 3 glyphs alone.
    void SetKeepingGlyphs(bool keep) { FKeepingGlyphs = keep; }
    // Where the pictures of glyphs of `document` are kept: with the
    // document, or for glyphs of none with the device; none while glyphs
    // are not kept.
    TqzType3GlyphCache* GlyphsOf(document::TqzPDDocument* document);
    // Forgets what the page kept.
    void StartPage();
    // The pixels kept masks and groups may take on a page of `width` x
    // `height` pixels; a mask holds a pixel around its box.
    static int64_t MaskPixels(int64_t width, int64_t height) {
        return std::max(kMaxCachedMaskPixels, kKeptCanvases * (width + 2) * (height + 2));
    }
    static int64_t GroupPixels(int64_t width, int64_t height) {
        return std::max(kMaxCachedGroupPixels, kKeptCanvases * width * height);
    }

    // Soft masks of the page kept for being set again (see
    // kMaxCachedSoftMasks), the one set longest ago first; the outer mask a
    // mask was taken with is held with it.
    KeptSurfaces<kMaxCachedSoftMasks> Masks;
    // Transparency groups of the page drawn over nothing, kept for being
    // put down again (see kMaxCachedGroups).
    KeptSurfaces<kMaxCachedGroups> Groups;
    // Blend modes other than Normal set on the page so far, on the target
    // being drawn: a group whose drawing sets none is composed with Normal
    // blending only. Those set inside isolated groups and soft masks act
    // there alone and are not counted.
    int64_t BlendModesSet = 0;
    // Groups not isolated whose content blends with what lies under them,
    // drawn over their backdrop from then on.
    std::unordered_set<const void*> BlendingGroups;

private:
    bool FKeeping = true;
    bool FKeepingGlyphs = true;
    std::unique_ptr<TqzType3GlyphCache> FOwnGlyphs;
};

}  // namespace qz::content
