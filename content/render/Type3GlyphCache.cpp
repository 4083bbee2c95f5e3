/*
 * Keeps Type 3 glyph pictures in a list ordered most recently used first, indexed by a hash map
 * from key to list node, so Find moves an entry to the front and Add evicts from the back until
 * the byte total fits. Profiles live in a separate map keyed by the procedure's and resources'
 * addresses and stop growing at their count limit. Keys seen are remembered only by hash, and
 * pictures shown once sit in a small deque searched in order. FBytes stays the sum of Bytes over
 * the list's entries.
 */
#include "content/render/Type3GlyphCache.h"

#include <cairo.h>

#include <functional>

#include "document/PDDocument.h"

namespace qz::content {

namespace {

// Folds `value` into `seed` with shifts of the seed itself, so swapping the pair's two addresses
// gives a different hash.
void Mix(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// What an entry costs beside its pixels: the key, the list and map nodes.
constexpr int64_t kEntryOverhead = 256;

}  // namespace

TqzType3GlyphCache* TqzType3GlyphCache::Of(document::TqzPDDocument& document) {
    document::TqzPDBaseDoc* base = document.GetBaseDoc();
    return base != nullptr ? &base->Kept<TqzType3GlyphCache>() : nullptr;
}

TqzType3GlyphCache* TqzType3GlyphCache::KeptBy(const document::TqzPDDocument& document) {
    const document::TqzPDBaseDoc* base = document.GetBaseDoc();
    return base != nullptr ? base->FindKept<TqzType3GlyphCache>() : nullptr;
}

size_t TqzType3GlyphCache::ProfileKeyHash::operator()(const std::pair<const void*, const void*>& key) const {
    size_t seed = std::hash<const void*>{}(key.first);
    Mix(seed, std::hash<const void*>{}(key.second));
    return seed;
}

const TqzType3Profile* TqzType3GlyphCache::FindProfile(const void* Procedure, const void* Resources) const {
    const auto found = FProfiles.find({Procedure, Resources});
    return found != FProfiles.end() ? &found->second : nullptr;
}

void TqzType3GlyphCache::AddProfile(const void* Procedure, const void* Resources, const TqzType3Profile& Profile) {
    if (FProfiles.size() < kMaxType3Profiles) FProfiles[{Procedure, Resources}] = Profile;
}

// Fixed overhead, plus the key's stored numbers and addresses, plus the surface's rows; for
// example, stride 64 and height 32 with an empty key is 256 + 2048 = 2304. An entry without a
// surface costs only its overhead and key.
int64_t TqzType3GlyphCache::Bytes(const Entry& entry) {
    int64_t bytes = kEntryOverhead + static_cast<int64_t>(entry.first.Numbers.size() * sizeof(uint64_t) +
                                                          entry.first.Objects.size() * sizeof(void*));
    cairo_surface_t* surface = entry.second.Surface.get();
    if (surface != nullptr) {
        bytes += int64_t{cairo_image_surface_get_stride(surface)} * cairo_image_surface_get_height(surface);
    }
    return bytes;
}

bool TqzType3GlyphCache::SeenBefore(const TqzType3GlyphKey& Key) {
    // Forgetting every hash at once only makes a glyph shown before count as new, which delays its
    // picture by one showing.
    if (FSeen.size() >= kMaxType3SeenKeys) FSeen.clear();
    // The insert fails exactly when the hash was already there, and that is reported as seen.
    return !FSeen.insert(TqzDrawingInputsHash{}(Key)).second;
}

void TqzType3GlyphCache::HoldShownOnce(const TqzType3GlyphKey& Key, TqzType3Picture Picture) {
    // The oldest is dropped before appending, so the deque never holds more than
    // kType3HeldShownOnce.
    if (FShownOnce.size() >= kType3HeldShownOnce) FShownOnce.pop_front();
    FShownOnce.emplace_back(Key, std::move(Picture));
}

std::optional<TqzType3Picture> TqzType3GlyphCache::TakeShownOnce(const TqzType3GlyphKey& Key) {
    for (auto held = FShownOnce.begin(); held != FShownOnce.end(); ++held) {
        // The first held entry equal to `Key` is taken; the scan is short because the deque is
        // bounded.
        if (!(held->first == Key)) continue;
        std::optional<TqzType3Picture> picture = std::move(held->second);
        FShownOnce.erase(held);
        return picture;
    }
    return std::nullopt;
}

const TqzType3Picture* TqzType3GlyphCache::Find(const TqzType3GlyphKey& Key) {
    const auto found = FEntries.find(Key);
    if (found == FEntries.end()) return nullptr;
    // Splicing moves the node to the front without invalidating the iterators FEntries holds.
    FOrder.splice(FOrder.begin(), FOrder, found->second);
    return &found->second->second;
}

void TqzType3GlyphCache::Add(const TqzType3GlyphKey& Key, TqzType3Picture Picture) {
    // An entry already under `Key` is removed with its bytes first, so FBytes stays the sum of the
    // kept entries.
    if (const auto found = FEntries.find(Key); found != FEntries.end()) {
        FBytes -= Bytes(*found->second);
        FOrder.erase(found->second);
        FEntries.erase(found);
    }
    Entry entry{Key, std::move(Picture)};
    const int64_t bytes = Bytes(entry);
    // A picture larger than the whole budget is not kept; any old picture for `Key` is already
    // gone by then.
    if (bytes > kMaxType3CacheBytes) return;
    // Evicts from the back, the least recently used, until the new entry fits or nothing is left.
    while (!FOrder.empty() && FBytes + bytes > kMaxType3CacheBytes) {
        FBytes -= Bytes(FOrder.back());
        FEntries.erase(FOrder.back().first);
        FOrder.pop_back();
    }
    FOrder.push_front(std::move(entry));
    // The map's key is copied from the list node's key, and the iterator stays valid until that
    // node is erased.
    FEntries.emplace(FOrder.front().first, FOrder.begin());
    FBytes += bytes;
}

}  // namespace qz::content
