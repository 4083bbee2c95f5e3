#pragma once
// TqzType3GlyphCache: the pictures of Type 3 glyphs the rendering device has
// drawn once, so that a glyph shown again at the same size, turn, sub-pixel
// position and colour is put down as a picture instead of running its
// procedure again. A picture is an alpha mask (the glyph paints with one
// colour that it takes from the text, so any colour fills it) or a picture
// in colour (the glyph sets colours of its own, or paints images).
//
// Beside the pictures the cache keeps, for each glyph procedure, what its
// drawing was seen to depend on (its profile), which decides what a
// picture's key holds. Pictures are bounded in bytes and the least recently
// used go first; profiles are bounded in number.
//
// The cache owns its pictures' surfaces (shared with a caller putting one
// down). Procedures, resources and what the keys hold of the state are
// identified by the addresses of the document's objects (DrawingInputs.h):
// the cache of a document's glyphs is owned by the document (Of), which
// drops it whenever it lets objects go, so pictures are kept from page to
// page and never outlive the objects they were drawn from.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "content/render/DrawingInputs.h"
#include "document/PDBaseDoc.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qz::document {
class TqzPDDocument;
}

namespace qz::content {

// Bytes of glyph pictures kept: thousands of glyphs of body text at print
// resolution fit, and a file asking for millions of sizes keeps within it.
inline constexpr int64_t kMaxType3CacheBytes = int64_t{32} << 20;
// Pixels of the largest glyph picture kept: putting down a larger one costs
// about what drawing its procedure does, and a few would fill the cache, so
// such glyphs are drawn by their procedures each time.
inline constexpr int64_t kMaxType3GlyphPixels = int64_t{1} << 18;
// Glyph procedures whose profile is kept: a font lists a few hundred; past
// this, further procedures are drawn each time without being kept.
inline constexpr size_t kMaxType3Profiles = size_t{1} << 16;
// Glyph keys remembered as shown once: a picture is made for a glyph shown
// a second time; past this many the memory starts afresh.
inline constexpr size_t kMaxType3SeenKeys = size_t{1} << 16;
// Pictures of glyphs shown once held aside, the oldest let go first: a
// glyph shown again soon after its first showing is put down from the
// picture that showing drew, while a chart of markers at thousands of sizes
// holds no more than these.
inline constexpr size_t kType3HeldShownOnce = 16;
// Steps a pixel is divided into for a glyph's position: glyphs placed within
// a quarter pixel of one another share a picture, and none lands more than
// an eighth of a pixel from where its procedure would have drawn it.
inline constexpr int32_t kType3PhaseSteps = 4;

// What a glyph procedure's drawing was seen to depend on.
struct TqzType3Profile {
    // Nothing it does depends on the page beyond its matrix, colours,
    // opacities and line style: it can be kept as a picture.
    bool Keepable = false;
    // It paints with the text's colour alone: kept as an alpha mask.
    bool Mask = false;
    // It paints with the fill colour (fills, image masks), and with the
    // stroke colour (strokes, clips to strokes).
    bool Fills = false;
    bool Strokes = false;
    // It shows Type 3 text of its own, placed by the spacing it inherits.
    bool ShowsText = false;
    // Where its paints reach, in glyph space, as measured once (a pixel
    // around them at the size measured): pictures at other sizes are drawn
    // onto surfaces of this box. None when it paints nothing.
    bool Inks = false;
    std::array<double, 4> Ink{};
};

// What identifies one picture of a glyph: the procedure and its resources,
// the glyph's matrix to pixels without its position, the position's
// fraction of a pixel, and what the profile says the drawing reads of the
// state.
using TqzType3GlyphKey = TqzDrawingInputs;

// One glyph's picture: its pixels (none for a glyph that draws nothing, or
// one too large to keep) and where its top-left pixel lies from the pixel
// of the glyph's origin.
struct TqzType3Picture {
    std::shared_ptr<cairo_surface_t> Surface;
    int32_t Left = 0, Top = 0;
    bool Mask = false;
    // Larger than kMaxType3GlyphPixels: drawn by its procedure each time.
    bool TooLarge = false;
    // Where alone it may be put down again, if anywhere in particular.
    TqzKeptPlace Place;
};

class TqzType3GlyphCache : public document::TqzKeptByObjects {
public:
    // The cache of the glyphs of `document`, made on first need and kept by
    // the document; none for a document not loaded.
    static TqzType3GlyphCache* Of(document::TqzPDDocument& document);
    // The one `document` keeps, if any.
    static TqzType3GlyphCache* KeptBy(const document::TqzPDDocument& document);

    // The profile of a procedure with these resources, or none yet.
    const TqzType3Profile* FindProfile(const void* Procedure, const void* Resources) const;
    // Keeps a profile while fewer than kMaxType3Profiles are kept.
    void AddProfile(const void* Procedure, const void* Resources, const TqzType3Profile& Profile);

    // The picture of `Key`, made the most recently used; none when not kept.
    const TqzType3Picture* Find(const TqzType3GlyphKey& Key);
    // Keeps `Picture` under `Key`, dropping the least recently used ones
    // while the bytes would pass kMaxType3CacheBytes.
    void Add(const TqzType3GlyphKey& Key, TqzType3Picture Picture);

    // Whether a glyph of `Key` was shown before (by its hash: two keys
    // alike in it only make a picture sooner); notes it as shown.
    bool SeenBefore(const TqzType3GlyphKey& Key);

    // Holds the picture a glyph of `Key` drew at its first showing, letting
    // the oldest held go past kType3HeldShownOnce; held pictures are not
    // counted in the bytes kept (at most kMaxType3GlyphPixels each).
    void HoldShownOnce(const TqzType3GlyphKey& Key, TqzType3Picture Picture);
    // The picture held for `Key`, no longer held; none when none is.
    std::optional<TqzType3Picture> TakeShownOnce(const TqzType3GlyphKey& Key);
    // Bytes the pictures and their keys take.
    int64_t GetBytes() const { return FBytes; }
    size_t GetCount() const { return FEntries.size(); }
    // Pictures and profiles are what drawing read of resources and of
    // optional content: they go when either is written.
    bool HoldsDrawings() const override { return true; }

private:
    struct ProfileKeyHash {
        size_t operator()(const std::pair<const void*, const void*>& key) const;
    };
    using Entry = std::pair<TqzType3GlyphKey, TqzType3Picture>;
    static int64_t Bytes(const Entry& entry);

    std::unordered_map<std::pair<const void*, const void*>, TqzType3Profile, ProfileKeyHash> FProfiles;
    // Most recently used first.
    std::list<Entry> FOrder;
    std::unordered_map<TqzType3GlyphKey, std::list<Entry>::iterator, TqzDrawingInputsHash> FEntries;
    std::unordered_set<size_t> FSeen;
    // Oldest first.
    std::deque<Entry> FShownOnce;
    int64_t FBytes = 0;
};

}  // namespace qz::content
