/*
 * Installs this layer's makers into the document model's factory slots, so the model can make
 * annotations, form fields, drawn appearances and FDF exports without naming this layer. Each slot
 * gets a lambda that passes its arguments on to the forms-side maker. The content factories are
 * registered first, since appearances are drawn with them.
 */
#include "forms/FormsSetup.h"

#include "content/ContentSetup.h"
#include "content/device/PDRendering.h"
#include "document/FormsFactories.h"
#include "document/PDPage.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/RenderedAppearance.h"
#include "forms/fields/FDFDocument.h"
#include "forms/fields/PDFormField.h"

namespace qz::forms {

void RegisterFormsReadingFactories() {
    // Appearances are form XObjects: they are made by the content layer.
    content::RegisterContentFactories();
    // The lambda takes the document and page by reference and hands MakeAnnot their addresses; the
    // element comes back borrowed from the document's store.
    document::FormsFactories().Annot = [](document::TqzPDDocument& document, document::TqzPDPage& page,
                                          core::TqzPDBaseObject* annotObject) -> core::TqzPDElement* {
        return TqzPDAnnot::MakeAnnot(&document, &page, annotObject);
    };
    document::FormsFactories().FormField = [](document::TqzPDDocument& document, core::TqzPDElement* parentElement,
                                              core::TqzPDBaseObject* fieldDict,
                                              const document::TqzFormFieldVals& values) -> core::TqzPDElement* {
        return MakeFieldElement(document, parentElement, fieldDict, values);
    };
    // AppearanceMaker is a content-layer slot, not one of FormsFactories, and its maker returns an
    // owned appearance.
    content::AppearanceMaker() = [](document::TqzPDDocument& document, document::TqzPDPage& page,
                                    core::TqzPDBaseObject* annot,
                                    const std::string& state) -> std::unique_ptr<content::TqzAnnotAppearance> {
        return MakeRenderedAppearance(document, page, annot, state);
    };
    // Whatever ExportFieldsToFDF returns is passed back to the caller unchanged.
    document::FormsFactories().ExportFDF = [](document::TqzPDDocument& document, const std::filesystem::path& path) {
        return ExportFieldsToFDF(document, path);
    };
}

}  // namespace qz::forms
