#include <algorithm>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDMediaAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"

namespace qz::forms {

namespace {

using Maker = std::unique_ptr<TqzPDAnnot> (*)(document::TqzPDDocument*, core::TqzPDElement*, core::TqzPDBaseObject*);

template <class T>
std::unique_ptr<TqzPDAnnot> Make(document::TqzPDDocument* doc, core::TqzPDElement* parent,
                                 core::TqzPDBaseObject* object) {
    return std::make_unique<T>(doc, parent, object);
}

struct KindMaker {
    std::string_view Name;
    Maker Make;
};

// Compared exactly: /square is no square.
constexpr KindMaker kMakers[] = {
    {"Polygon", Make<TqzPDPolygonAnnot>},
    {"PolyLine", Make<TqzPDPolyLineAnnot>},
    {"Square", Make<TqzPDSquareAnnot>},
    {"Circle", Make<TqzPDCircleAnnot>},
    {"Highlight", Make<TqzPDHighlightAnnot>},
    {"Squiggly", Make<TqzPDSquigglyAnnot>},
    {"StrikeOut", Make<TqzPDStrikeOutAnnot>},
    {"Underline", Make<TqzPDUnderlineAnnot>},
    {"Caret", Make<TqzPDCaretAnnot>},
    {"FileAttachment", Make<TqzPDFileAttachmentAnnot>},
    {"Sound", Make<TqzPDSoundAnnot>},
    {"Movie", Make<TqzPDMovieAnnot>},
    {"Screen", Make<TqzPDScreenAnnot>},
    {"Popup", Make<TqzPDPopUpAnnot>},
    {"Stamp", Make<TqzPDRubberStampAnnot>},
    {"Line", Make<TqzPDLineAnnot>},
    {"Link", Make<TqzPDLinkAnnot>},
    {"Text", Make<TqzPDTextAnnot>},
    {"FreeText", Make<TqzPDFreeTextAnnot>},
    {"Ink", Make<TqzPDInkAnnot>},
};

}  // namespace

TqzPDAnnot* TqzPDAnnot::WidgetField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                    core::TqzPDBaseObject* ABaseObject) {
    // A widget stands for its field: the field element the form's walk made
    // (a widget of no field gets none).
    document::TqzPDCatalog* catalog = AParentDoc->GetCatalog();
    auto* field = dynamic_cast<TqzPDAnnot*>(catalog != nullptr ? catalog->GetAcroFormField(ABaseObject) : nullptr);
    if (field == nullptr) return nullptr;
    auto* page = dynamic_cast<document::TqzPDPage*>(AParentElement);
    if (page != nullptr) {
        // A field is listed once per page, however many of its widgets lie
        // there; the list being filled is the one handed back here.
        if (const std::vector<core::TqzPDElement*>* listed = page->GetAnnots()) {
            if (std::find(listed->begin(), listed->end(), field) != listed->end()) return nullptr;
        }
        // A field without /P lies on the first page that lists it.
        if (field->GetPage() == nullptr) field->FPage = page;
    }
    return field;
}

TqzPDAnnot* TqzPDAnnot::MakeAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                  core::TqzPDBaseObject* ABaseObject) {
    // The store that owns every element made here is the document's.
    if (ABaseObject == nullptr || AParentDoc == nullptr) return nullptr;
    if (!ABaseObject->IsDict()) return nullptr;
    const core::TqzPDBaseObject* subtype = static_cast<core::TqzPDDictionary*>(ABaseObject)->LookUp("Subtype");
    // Without a /Subtype name the dictionary counts as a widget.
    if (subtype == nullptr || !subtype->IsName() || static_cast<const core::TqzPDName*>(subtype)->GetValue() == "Widget") {
        return WidgetField(AParentDoc, AParentElement, ABaseObject);
    }
    const std::string& name = static_cast<const core::TqzPDName*>(subtype)->GetValue();
    for (const KindMaker& maker : kMakers) {
        if (name == maker.Name) {
            return static_cast<TqzPDAnnot*>(AParentDoc->AdoptElement(maker.Make(AParentDoc, AParentElement, ABaseObject)));
        }
    }
    return nullptr;
}

}  // namespace qz::forms
