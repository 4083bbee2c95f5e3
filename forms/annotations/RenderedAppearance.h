#pragma once
// The appearance an annotation is drawn with when its page is rendered, as
// readers show it: a field's widget remade from the field's value when the
// form asks for remade appearances or the widget has none; any other
// annotation from its own normal appearance, or, for a kind readers draw
// without one (square, circle, line, polygon, ink, highlight and the other
// markups, free text, stamp, note, caret, link, file attachment), from what
// the page-side appearance makers draw for its entries (free text whose
// characters the code page lacks shaped as text written onto pages is, in
// fonts that have its glyphs). The rendering entry points reach it through
// their appearance maker (RegisterFormsFactories).
//
// What it makes is never joined to the document: rendering leaves the file
// as it was. It borrows the document, the page and the dictionary, and owns
// the forms it made (and the scratch document holding the fonts of shaped
// text).

#include <memory>
#include <string>

namespace qz::core {
class TqzPDBaseObject;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
class TqzPDPage;
}  // namespace qz::document

namespace qz::content {
class TqzAnnotAppearance;
}  // namespace qz::content

namespace qz::forms {

// The appearance of `annot` (an annotation dictionary of `page`) in
// appearance state `state` (empty: its /AS); none when it has nothing to
// show.
std::unique_ptr<content::TqzAnnotAppearance> MakeRenderedAppearance(document::TqzPDDocument& document,
                                                                    document::TqzPDPage& page,
                                                                    core::TqzPDBaseObject* annot,
                                                                    const std::string& state);

}  // namespace qz::forms
