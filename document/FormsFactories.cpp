#include "document/FormsFactories.h"

#include "core/PDBaseObject.h"

namespace qz::document {

TqzFormsFactories& FormsFactories() {
    static TqzFormsFactories factories;
    return factories;
}

core::TqzPDElement* MakeAnnotElement(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject) {
    if (annotObject == nullptr || annotObject->IsNull()) return nullptr;
    const auto& maker = FormsFactories().Annot;
    return maker ? maker(document, page, annotObject) : nullptr;
}

}  // namespace qz::document
