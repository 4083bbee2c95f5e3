#pragma once
// What the document structure uses of the annotations and forms layer: the
// class-level factory that makes the model element of an annotation
// dictionary (MakeAnnot). Like the content factories it is a registry that
// the forms layer fills at start-up (RegisterFormsFactories); until then it
// makes nothing, as it makes nothing for a kind it does not know.
//
// The elements it makes are owned by the document model's one store
// (TqzPDDocument::AdoptElement); the page's annotation list and every other
// list only point at them.

#include <functional>

namespace qz::core {
class TqzPDBaseObject;
class TqzPDElement;
}  // namespace qz::core

namespace qz::document {

class TqzPDDocument;
class TqzPDPage;

struct TqzFormsFactories {
    // The element of `annotObject` (a resolved annotation dictionary) on
    // `page`, kept in the document's store; none for a kind without a class.
    std::function<core::TqzPDElement*(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject)>
        Annot;
};

// The process-wide registry, empty until the forms layer fills it.
TqzFormsFactories& FormsFactories();

// None for a null object or before a maker is registered.
core::TqzPDElement* MakeAnnotElement(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject);

}  // namespace qz::document
