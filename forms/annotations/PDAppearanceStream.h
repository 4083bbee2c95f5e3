#pragma once
// TqzPDAppearanceStream: finds the normal appearance of one annotation or
// widget: the form XObject drawn for it, chosen from /AP /N (its own, or its
// parent field's) and the appearance state, and the rectangle it is drawn
// into. It only reads; it never writes the dictionary.
//
// It borrows the annotation dictionary and the document; it owns the
// rectangle and the XObject it makes, both made on first use and kept.

#include <memory>
#include <string>

#include "core/PDElement.h"
#include "core/PDRect.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::content {
class TqzPDXObject;
}  // namespace qz::content

namespace qz::forms {

class TqzPDAppearanceStream : public core::TqzPDElement {
public:
    // `AState` names the appearance state to draw; empty: /AS decides.
    TqzPDAppearanceStream(document::TqzPDDocument* AParentDoc, core::TqzPDBaseObject* ABaseObject,
                          std::string AState = {});
    ~TqzPDAppearanceStream() override;
    TqzPDAppearanceStream(const TqzPDAppearanceStream&) = delete;
    TqzPDAppearanceStream& operator=(const TqzPDAppearanceStream&) = delete;

    // /Rect as stored (y up), mirroring the array: setting a value writes the
    // entry. None without a /Rect array.
    core::TqzPDRect* GetDestRect();
    // The chosen appearance form; none when the dictionaries give none (then
    // looked for again on the next call).
    content::TqzPDXObject* GetXObject();
    // The appearance state: the one given, else /AS once an appearance
    // subdictionary has been consulted.
    const std::string& GetValue() const { return FValue; }
    document::TqzPDDocument* GetDocument() const { return FDocument; }

private:
    core::TqzPDDictionary* Dict() const;
    // The appearance of one /AP dictionary, or none.
    std::unique_ptr<content::TqzPDXObject> FromAppearanceDict(core::TqzPDBaseObject* ap);

    document::TqzPDDocument* FDocument;
    std::unique_ptr<core::TqzPDRect> FDestRect;
    std::unique_ptr<content::TqzPDXObject> FXObject;
    std::string FValue;
};

}  // namespace qz::forms
