#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/PDDocument.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDMediaAnnots.h"

namespace qz::forms {

namespace {

using Maker = std::unique_ptr<TqzPDAnnot> (*)(document::TqzPDDocument*, core::TqzPDElement*, core::TqzPDBaseObject*);

template <class T>
std::unique_ptr<TqzPDAnnot> Make(document::TqzPDDocument* doc, core::TqzPDElement* parent,
                                 core::TqzPDBaseObject* object) {
    return std::make_unique<T>(doc, parent, object);
}

// Kinds whose classes come later are read through the base class with
// their kind set.
template <TqzPDAnnotType Type>
std::unique_ptr<TqzPDAnnot> MakeBase(document::TqzPDDocument* doc, core::TqzPDElement* parent,
                                     core::TqzPDBaseObject* object) {
    auto annot = std::make_unique<TqzPDAnnot>(doc, parent, object);
    annot->SetType(Type);
    return annot;
}

struct KindMaker {
    std::string_view Name;
    Maker Make;
};

// Compared exactly: /square is no square.
constexpr KindMaker kMakers[] = {
    {"Polygon", MakeBase<TqzPDAnnotType::annotPolygon>},
    {"PolyLine", MakeBase<TqzPDAnnotType::annotPolyLine>},
    {"Square", MakeBase<TqzPDAnnotType::annotSquare>},
    {"Circle", MakeBase<TqzPDAnnotType::annotCircle>},
    {"Highlight", MakeBase<TqzPDAnnotType::annotHighlight>},
    {"Squiggly", MakeBase<TqzPDAnnotType::annotSquiggly>},
    {"StrikeOut", MakeBase<TqzPDAnnotType::annotStrikeOut>},
    {"Underline", MakeBase<TqzPDAnnotType::annotUnderline>},
    {"Caret", MakeBase<TqzPDAnnotType::annotCaret>},
    {"FileAttachment", MakeBase<TqzPDAnnotType::annotFileAttachment>},
    {"Sound", Make<TqzPDSoundAnnot>},
    {"Movie", Make<TqzPDMovieAnnot>},
    {"Screen", Make<TqzPDScreenAnnot>},
    {"Popup", Make<TqzPDPopUpAnnot>},
    {"Stamp", MakeBase<TqzPDAnnotType::annotStamp>},
    {"Line", MakeBase<TqzPDAnnotType::annotLine>},
    {"Link", MakeBase<TqzPDAnnotType::annotLink>},
    {"Text", MakeBase<TqzPDAnnotType::annotText>},
    {"FreeText", MakeBase<TqzPDAnnotType::annotFreeText>},
    {"Ink", MakeBase<TqzPDAnnotType::annotInk>},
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
