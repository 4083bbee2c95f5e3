#pragma once
// What the rendering device keeps of a page's drawing to put down again
// instead of drawing it again: soft masks set again, transparency groups
// met again and the pictures of Type 3 glyphs shown again
// (Type3GlyphCache.h). Each is kept under the key of what its drawing
// depends on and bounded in number and pixels; the one used longest ago
// goes first. The device owns one TqzKeptPictures, which owns the kept
// surfaces (shared with a caller putting one down).

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "content/render/Type3GlyphCache.h"

namespace qz::content {

class TqzPDState;

// Soft masks of a page kept for being set again (the same mask dictionary
// under the same matrix and clip): a page that sets one mask thousands of
// times draws it once, and masks whose groups set masks, nested as deep as
// forms may be (kMaxDrawNesting), draw each one once.
inline constexpr size_t kMaxCachedSoftMasks = 32;
// Pixels (a byte each) of the soft masks kept for being set again: 64 MiB,
// eight masks of a letter page at 300 dots per inch; a larger mask is not
// kept.
inline constexpr int64_t kMaxCachedMaskPixels = int64_t{1} << 26;
// Transparency groups of a page kept, drawn over nothing, for being put
// down again under the same matrix, clip and inherited state: groups that
// draw one another both as soft masks and as content, nested as deep as
// forms may be (kMaxDrawNesting), draw each one once.
inline constexpr size_t kMaxCachedGroups = 32;
// Pixels (4 bytes each) of the groups kept for being put down again:
// 128 MiB, four letter pages at 300 dots per inch; a larger group is not
// kept.
inline constexpr int64_t kMaxCachedGroupPixels = int64_t{1} << 25;
// What a form's content takes from the state it starts in (colours and
// their spaces and patterns, line and text parameters): two states alike
// in it draw the same content alike under the same matrix and clip. The
// opacities are left out, as groups and masks start at full opacity.
struct InheritedState {
    std::vector<double> Numbers;
    std::array<const void*, 5> Objects{};
    bool operator==(const InheritedState&) const = default;
};
InheritedState InheritedFrom(const TqzPDState& state);

// Surfaces drawn once on a page and kept for being put down again, under
// the key of what made them; the one used longest ago goes first when a
// new one would pass `maxEntries` or `maxPixels`.
template <typename Key, size_t maxEntries, int64_t maxPixels>
struct KeptSurfaces {
    struct Entry {
        Key Of;
        // Held so that an address in the key names nothing else while kept.
        std::shared_ptr<cairo_surface_t> Held;
        std::shared_ptr<cairo_surface_t> Surface;
        int64_t Pixels = 0;
    };
    std::vector<Entry> Entries;
    int64_t Pixels = 0;
    // The surface kept under `key`, now the one used last; none when not kept.
    std::shared_ptr<cairo_surface_t> Find(const Key& key) {
        for (auto it = Entries.begin(); it != Entries.end(); ++it) {
            if (it->Of == key) {
                std::rotate(it, it + 1, Entries.end());
                return Entries.back().Surface;
            }
        }
        return nullptr;
    }
    void Keep(const Key& key, std::shared_ptr<cairo_surface_t> held, std::shared_ptr<cairo_surface_t> surface,
              int64_t pixels) {
        if (pixels > maxPixels) return;
        while (!Entries.empty() && (Entries.size() >= maxEntries || Pixels + pixels > maxPixels)) {
            Pixels -= Entries.front().Pixels;
            Entries.erase(Entries.begin());
        }
        Entries.push_back({key, std::move(held), std::move(surface), pixels});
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

struct SoftMaskKey {
    const void* Dict = nullptr;
    // The mask of a group drawn straight that it is taken with.
    const void* Outer = nullptr;
    // Mask group space to the target's pixels, and the pixels of its box.
    std::array<double, 6> Matrix{};
    std::array<int32_t, 4> Box{};
    InheritedState State;
    bool operator==(const SoftMaskKey&) const = default;
};

// Soft masks of the page kept for being set again (see kMaxCachedSoftMasks),
// the one set longest ago first; the outer mask a mask was taken with is
// held with it.
struct MaskCache : KeptSurfaces<SoftMaskKey, kMaxCachedSoftMasks, kMaxCachedMaskPixels> {};

struct GroupKey {
    const void* Form = nullptr;
    const void* Resources = nullptr;
    // Form space and pattern space to the target's pixels.
    std::array<double, 6> Matrix{};
    std::array<double, 6> PatternSpace{};
    // The whole pixels of the clip it is drawn within.
    std::array<int32_t, 4> Box{};
    bool Knockout = false;
    int32_t Antialias = 0;
    InheritedState State;
    bool operator==(const GroupKey&) const = default;
};

// Transparency groups of the page drawn over nothing, kept for being put
// down again (see kMaxCachedGroups).
struct GroupCache : KeptSurfaces<GroupKey, kMaxCachedGroups, kMaxCachedGroupPixels> {};

// The caches of one device, and the switch that turns them all off.
class TqzKeptPictures {
public:
    // Whether drawings are kept and put down again (the default), or each
    // one drawn where it is met, as a reference to compare with.
    bool Keeping() const { return FKeeping; }
    void SetKeeping(bool keep) { FKeeping = keep; }
    // Forgets what the page kept.
    void StartPage();

    MaskCache Masks;
    GroupCache Groups;
    // Created on the first glyph kept.
    std::unique_ptr<TqzType3GlyphCache> Type3;
    // Blend modes other than Normal set on this page so far: a group whose
    // drawing sets none is composed with Normal blending only.
    int64_t BlendModesSet = 0;
    // Groups not isolated whose content blends with what lies under them,
    // drawn over their backdrop from then on.
    std::unordered_set<const void*> BlendingGroups;

private:
    bool FKeeping = true;
};

}  // namespace qz::content
