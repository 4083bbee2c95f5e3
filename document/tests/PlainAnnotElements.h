#pragma once
// For the document's own tests, which run without the forms layer: while an
// object of this class lives, every annotation dictionary a page lists gets a
// plain element over it, kept in the document's store.

#include <memory>

#include "core/PDElement.h"
#include "document/FormsFactories.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"

namespace qz::document {

class PlainAnnotElements {
public:
    PlainAnnotElements() {
        FormsFactories().Annot = [](TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* object) {
            return document.AdoptElement(
                std::make_unique<core::TqzPDElement>(document.GetBaseDoc(), &page, object));
        };
    }
    ~PlainAnnotElements() { FormsFactories().Annot = nullptr; }
    PlainAnnotElements(const PlainAnnotElements&) = delete;
    PlainAnnotElements& operator=(const PlainAnnotElements&) = delete;
};

}  // namespace qz::document
