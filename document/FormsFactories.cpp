/*
 * Each function forwards to a maker held in one process-wide registry that the forms layer fills.
 * The element makers and the signing-service lookup give null when no maker is set or the input is
 * unusable, while FDF export and signer-name reading throw platform::Exception instead.
 */
#include "document/FormsFactories.h"

#include "core/PDBaseObject.h"
#include "platform/Exception.h"

namespace qz::document {

TqzFormsFactories& FormsFactories() {
    // A function-local static is built on its first call, so registration works no matter which
    // start-up code reaches it first.
    static TqzFormsFactories factories;
    return factories;
}

core::TqzPDElement* MakeAnnotElement(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject) {
    // A missing object or a PDF null gives no element before any maker is asked.
    if (annotObject == nullptr || annotObject->IsNull()) return nullptr;
    const auto& maker = FormsFactories().Annot;
    return maker ? maker(document, page, annotObject) : nullptr;
}

core::TqzPDElement* MakeFormFieldElement(TqzPDDocument& document, core::TqzPDElement* parentElement,
                                         core::TqzPDBaseObject* fieldDict, const TqzFormFieldVals& values) {
    // Only a dictionary can be a field, so anything else gives none.
    if (fieldDict == nullptr || !fieldDict->IsDict()) return nullptr;
    const auto& maker = FormsFactories().FormField;
    return maker ? maker(document, parentElement, fieldDict, values) : nullptr;
}

core::TqzSigningService* RegisteredSigningService() {
    const auto& service = FormsFactories().SigningService;
    return service ? service() : nullptr;
}

bool ExportFDFThroughRegistry(TqzPDDocument& document, const std::filesystem::path& path) {
    const auto& exporter = FormsFactories().ExportFDF;
    // Throwing here keeps a false result for the exporter's own failed write, apart from a layer
    // that was never set up.
    if (!exporter) throw platform::Exception(kFDFExportUnavailable);
    return exporter(document, path);
}

std::string SignerNameThroughRegistry(const std::string& pfxFileName, const std::string& password) {
    const auto& reader = FormsFactories().SignerName;
    if (!reader) throw platform::Exception(kSigningUnavailable);
    return reader(pfxFileName, password);
}

}  // namespace qz::document
