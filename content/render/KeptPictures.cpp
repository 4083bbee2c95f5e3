#include "content/render/KeptPictures.h"

#include "document/PDDocument.h"

namespace qz::content {

TqzType3GlyphCache* TqzKeptPictures::GlyphsOf(document::TqzPDDocument* document) {
    if (!FKeeping || !FKeepingGlyphs) return nullptr;
    if (document != nullptr) {
        if (TqzType3GlyphCache* kept = TqzType3GlyphCache::Of(*document)) return kept;
    }
    if (!FOwnGlyphs) FOwnGlyphs = std::make_unique<TqzType3GlyphCache>();
    return FOwnGlyphs.get();
}

void TqzKeptPictures::StartPage() {
    Masks.Clear();
    Groups.Clear();
    // Glyphs of no document are known by addresses that live no longer
    // than the page.
    FOwnGlyphs.reset();
    BlendModesSet = 0;
    BlendingGroups.clear();
}

}  // namespace qz::content
