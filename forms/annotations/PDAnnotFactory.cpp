#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/PDDocument.h"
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

TqzPDAnnot* TqzPDAnnot::MakeAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                  core::TqzPDBaseObject* ABaseObject) {
    // The store that owns every element made here is the document's.
    if (ABaseObject == nullptr || AParentDoc == nullptr) return nullptr;
    // Without a /Subtype name the dictionary counts as a widget; widgets are
    // the form fields' and get no element here.
    if (!ABaseObject->IsDict()) return nullptr;
    const core::TqzPDBaseObject* subtype = static_cast<core::TqzPDDictionary*>(ABaseObject)->LookUp("Subtype");
    if (subtype == nullptr || !subtype->IsName()) return nullptr;
    const std::string& name = static_cast<const core::TqzPDName*>(subtype)->GetValue();
    for (const KindMaker& maker : kMakers) {
        if (name == maker.Name) {
            return static_cast<TqzPDAnnot*>(AParentDoc->AdoptElement(maker.Make(AParentDoc, AParentElement, ABaseObject)));
        }
    }
    return nullptr;
}

}  // namespace qz::forms
