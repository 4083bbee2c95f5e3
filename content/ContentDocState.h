#pragma once
// What the content layer keeps per document between calls: the glyphs
// recorded for the composite fonts it wrote (their /W and ToUnicode map are
// completed at save), and the fonts and images the page writer stored, so
// that a stamp drawn on many pages is stored once and referred to from each.
// Held by the document (TqzPDDocument::SetContentState); entries name
// indirect objects by number and are checked against the document before
// they are reused.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "content/device/OptionalContent.h"
#include "core/Object.h"

namespace qz::document {
class TqzPDDocument;
}

namespace qz::content {

// What one written composite font used: per glyph index its width and text.
struct TqzCIDGlyphUse {
    int32_t Width = 0;
    std::u16string Text;
};
using TqzCIDGlyphRecord = std::map<uint16_t, TqzCIDGlyphUse>;

class TqzContentDocState : public core::TqzObject {
public:
    // By the object number of the Type 0 dictionary.
    std::unordered_map<uint32_t, TqzCIDGlyphRecord> FontRecordings;
    // Writer-made fonts and images, by a key of what was written (the
    // writer's choice) to the object number of the stored dictionary or
    // stream.
    std::unordered_map<std::string, uint32_t> WrittenFonts;
    std::unordered_map<std::string, uint32_t> WrittenImages;
    // The measuring models of the writer's fonts, by the same keys: a font
    // stamped on many pages is opened and measured once.
    std::unordered_map<std::string, std::unique_ptr<core::TqzObject>> WriterFontModels;
    // The forms over annotation appearances that the document's font list
    // read, by the object and generation numbers of the appearance stream
    // (number << 32 | generation): the fonts listed belong to them.
    std::unordered_map<uint64_t, std::unique_ptr<core::TqzObject>> AppearanceForms;
    // Which optional content the default configuration hides, as read at
    // the start of the last page display (or on first need).
    std::unique_ptr<TqzOptionalContent> OptionalContent;
};

// The document's state, made on first need; a slot holding something else
// is replaced only when empty, so this never discards another layer's state.
TqzContentDocState* ContentDocState(document::TqzPDDocument& document);
const TqzContentDocState* FindContentDocState(const document::TqzPDDocument& document);

}  // namespace qz::content
