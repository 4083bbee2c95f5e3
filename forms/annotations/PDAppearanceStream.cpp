/*
 * Resolves the normal appearance of one annotation dictionary and the rectangle it is drawn into.
 * GetXObject decides which /AP dictionary applies: the annotation's own, or its parent field's.
 * That choice depends on whether the dictionary is a widget and whether a loaded document asks for
 * appearances to be remade. FromAppearanceDict then picks the stream inside /N by the appearance
 * state and wraps it as a form XObject. Both the rectangle and the XObject are built on the first
 * call that finds them and are kept; a failed lookup is retried on the next call.
 */
#include "forms/annotations/PDAppearanceStream.h"

#include "content/device/PDXObject.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"

namespace qz::forms {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

TqzPDAppearanceStream::TqzPDAppearanceStream(document::TqzPDDocument* AParentDoc, TqzPDBaseObject* ABaseObject,
                                             std::string AState)
    : core::TqzPDElement(AParentDoc ? AParentDoc->GetBaseDoc() : nullptr, nullptr, ABaseObject),
      FDocument(AParentDoc),
      FValue(std::move(AState)) {}

TqzPDAppearanceStream::~TqzPDAppearanceStream() = default;

TqzPDDictionary* TqzPDAppearanceStream::Dict() const { return document::AsDictionary(FBaseObject); }

core::TqzPDRect* TqzPDAppearanceStream::GetDestRect() {
    // The rectangle is built only when /Rect is an array, so a missing or malformed entry leaves
    // it null and is looked for again next time.
    if (!FDestRect) {
        const TqzPDDictionary* dict = Dict();
        TqzPDBaseObject* rect = dict ? dict->LookUp("Rect") : nullptr;
        if (rect != nullptr && rect->IsArray()) {
            FDestRect = std::make_unique<core::TqzPDRect>(static_cast<core::TqzPDArray*>(rect));
        }
    }
    return FDestRect.get();
}

std::unique_ptr<content::TqzPDXObject> TqzPDAppearanceStream::FromAppearanceDict(TqzPDBaseObject* ap) {
    const TqzPDDictionary* apDict = document::AsDictionary(ap);
    TqzPDBaseObject* normal = apDict ? apDict->LookUp("N") : nullptr;
    if (normal == nullptr) return nullptr;
    TqzPDBaseObject* chosen = normal;
    // /N is either a stream itself or a dictionary of states mapping names to streams; the
    // appearance state only matters in the second case.
    if (const TqzPDDictionary* states = document::AsDictionary(normal)) {
        // The state is the annotation's own /AS, also with its parent's
        // appearances.
        if (FValue.empty()) {
            // FValue is filled from /AS once and then kept, so later calls reuse the state read
            // first.
            const TqzPDBaseObject* as = Dict()->LookUp("AS");
            if (as != nullptr && as->IsName()) FValue = static_cast<const core::TqzPDName*>(as)->GetValue();
        }
        chosen = FValue.empty() ? nullptr : states->LookUp(FValue);
        // Example: with state "On" absent from /N, the "Off" stream is used; if neither exists
        // there is no appearance.
        if (chosen == nullptr) chosen = states->LookUp("Off");
    }
    if (chosen == nullptr || !chosen->IsStream()) return nullptr;
    return content::MakeXObject(FDocument, this, "", chosen, true);
}

content::TqzPDXObject* TqzPDAppearanceStream::GetXObject() {
    if (FXObject) return FXObject.get();
    const TqzPDDictionary* dict = Dict();
    if (dict == nullptr) return nullptr;
    const TqzPDBaseObject* subtype = dict->LookUp("Subtype");
    // A dictionary without /Subtype counts as a widget, as it does when annotations are made.
    const bool isWidget = subtype == nullptr || subtype->IsName("Widget");
    TqzPDBaseObject* own = dict->LookUp("AP");
    const TqzPDDictionary* parent = document::AsDictionary(dict->LookUp("Parent"));
    document::TqzPDBaseDoc* baseDoc = FDocument ? FDocument->GetBaseDoc() : nullptr;
    // The document's NeedAppearances flag only counts once the document is loaded.
    const bool needAppearances = baseDoc != nullptr && FDocument->IsLoaded() && baseDoc->GetNeedAppearance();

    TqzPDBaseObject* chosen = nullptr;
    if (!isWidget) {
        // Only fields have their appearances remade when the form asks for
        // it: any other annotation is drawn from its own, always.
        chosen = own;
    } else if (!needAppearances && document::AsDictionary(own) != nullptr) {
        // A widget draws from its own /AP dictionary unless remaking is asked for. Otherwise its
        // parent field's /AP wins, and its own applies only with no parent. Example: a widget with
        // its own /AP, NeedAppearances on and a parent present draws from the parent's /AP.
        chosen = own;
    } else if (parent != nullptr) {
        chosen = parent->LookUp("AP");
    } else if (needAppearances) {
        chosen = own;
    }
    // A null result leaves FXObject empty, so the next call searches again.
    FXObject = FromAppearanceDict(chosen);
    return FXObject.get();
}

}  // namespace qz::forms
