#pragma once
// The document's fonts: the fonts of its pages' resources, a walk over them
// with a handler that can stop it, and the embedding of installed TrueType
// programs into the TrueType fonts a document uses without one. Free
// functions over the model, which cannot reach the font elements itself.
//
// The font elements belong to the resource elements of the pages, forms,
// patterns and fonts (those of annotation appearances to forms the
// document's content state keeps); the lists and the handler's font only
// borrow them, for as long as the model is unchanged.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/fonts/PDFont.h"
#include "platform/Fonts.h"

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::content {

// The handler EnumFonts calls for each font, with its name; clearing
// `Continue` ends the walk.
using TqzPDEnumFontEvent = std::function<void(TqzPDFont& Font, const std::string& Name, bool& Continue)>;

// The fonts of page `APageNo`'s resources (own or inherited), in their
// order; none when the page does not exist or has no fonts.
const std::vector<document::TqzPDFont*>* GetFontList(document::TqzPDDocument& ADocument, int32_t APageNo);
// Every font the pages can draw, in page order: each page's own fonts,
// those of its forms and patterns (nested ones too) and of the glyphs of
// its Type 3 fonts, then those of its annotations' normal appearances (the
// current state's). A font dictionary used in several places is listed
// once, where it is first met.
std::vector<TqzPDFont*> GetFontList(document::TqzPDDocument& ADocument);

// Calls `AHandler` for each font of pages `FirstPage` to `LastPage` (pages
// outside the document are skipped), in page and list order, while it
// leaves Continue set. Nothing without a handler.
void EnumFonts(document::TqzPDDocument& ADocument, int32_t FirstPage, int32_t LastPage,
               const TqzPDEnumFontEvent& AHandler);

// The platform font a document font asks for: its name without blanks,
// "-" and ",", the first "Bold" and "Italic" taken out (case ignored);
// bold and italic as the font is.
platform::PlatformFont PlatformFontFor(const TqzPDFont& AFont);

// Embeds the installed program into each TrueType font of the document
// that has none yet and is chosen: its platform font has the name
// `AFontName` and the styles `AFontStyles` (bold and italic), or every
// such font when both are empty. Only etFull embeds. A font is left as it
// is when no installed face truly stands for it (fontconfig's last-resort
// substitute is not that font), when the installed program is not a
// TrueType outline program (a collection, CFF or Type 1), or when the
// font dictionary has no descriptor. Returns the number of fonts embedded.
int32_t EmbedUsedTrueTypeFonts(document::TqzPDDocument& ADocument, const std::string& AFontName,
                               platform::TFontStyles AFontStyles, TqzPDFFontEmbeddingType AEmbedType);
// Every TrueType font without a program, fully.
int32_t EmbedUsedTrueTypeFonts(document::TqzPDDocument& ADocument);

// Whether `program` is a single TrueType font with glyph outlines (the
// kind a /FontFile2 holds).
bool IsTrueTypeOutlineProgram(const std::string& program);

// The font's type as its embedded program's first bytes show it, where a
// dictionary and its program may disagree (a /TrueType font holding a CFF
// program in OpenType): TrueType outlines (also in OpenType or a
// collection) give TrueType, bare CFF Type 1C, CFF in OpenType Type 1C
// (OT), a Type 1 program Type 1, each its CID kind in a composite font (a
// Type 1 program there is UnknowType). The model's own type when the font
// has no program or the bytes show none of these.
TqzPDFontType EmbeddedProgramFontType(TqzPDFont& AFont);

}  // namespace qz::content
