#pragma once
// What the document structure uses of the annotations and forms layer: the
// class-level factories that make the model element of an annotation
// dictionary (MakeAnnot) and of a form-field dictionary (MakeFormField),
// and the signature services the writer calls. Like the content factories it is a registry that
// the forms layer fills at start-up (RegisterFormsFactories); until then it
// makes nothing, as it makes nothing for a kind it does not know.
//
// The elements it makes are owned by the document model's one store
// (TqzPDDocument::AdoptElement); the page's annotation list and every other
// list only point at them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qz::core {
class TqzPDBaseObject;
class TqzPDElement;
class TqzSigningService;
}  // namespace qz::core

namespace qz::document {

class TqzPDDocument;
class TqzPDPage;

// The values a node of the form-field tree hands down to its descendants;
// the walk gives each field it makes a copy.
struct TqzFormFieldVals {
    // The fully qualified name so far.
    std::string FieldName;
    std::string DAValue;
    std::string DefaultValue;
    // /DR /Font in effect, borrowed from the document.
    core::TqzPDBaseObject* FontDict = nullptr;
    int32_t FFlag = 0;
    int32_t FfFlag = 0;
};

struct TqzFormsFactories {
    // The element of `annotObject` (a resolved annotation dictionary) on
    // `page`, kept in the document's store; none for a kind without a class.
    std::function<core::TqzPDElement*(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject)>
        Annot;
    // The field element of `fieldDict` (a resolved field dictionary with its
    // own /FT), kept in the document's store, its fully qualified name and
    // font taken from `values`; none for a kind without a class.
    std::function<core::TqzPDElement*(TqzPDDocument& document, core::TqzPDElement* parentElement,
                                      core::TqzPDBaseObject* fieldDict, const TqzFormFieldVals& values)>
        FormField;
    // The services that sign a written file; none where they are missing.
    std::function<core::TqzSigningService*()> SigningService;
    // Writes the document's field values as an FDF file at the path; true
    // when written.
    std::function<bool(TqzPDDocument& document, const std::filesystem::path& path)> ExportFDF;
    // Reads the signer's name from a PFX file opened with its password; a
    // program that never signs registers none, and leaves the cryptography
    // it takes out.
    std::function<std::string(const std::string& pfxFileName, const std::string& password)> SignerName;
};

// The process-wide registry, empty until the forms layer fills it.
TqzFormsFactories& FormsFactories();

// None for a null object or before a maker is registered.
core::TqzPDElement* MakeAnnotElement(TqzPDDocument& document, TqzPDPage& page, core::TqzPDBaseObject* annotObject);
core::TqzPDElement* MakeFormFieldElement(TqzPDDocument& document, core::TqzPDElement* parentElement,
                                         core::TqzPDBaseObject* fieldDict, const TqzFormFieldVals& values);
core::TqzSigningService* RegisteredSigningService();
// The registered FDF export; kFDFExportUnavailable before the forms layer
// fills it.
bool ExportFDFThroughRegistry(TqzPDDocument& document, const std::filesystem::path& path);
inline constexpr const char* kFDFExportUnavailable = "FDF export is not available: the forms layer is not set up";
// The registered reading of a signer's name; kSigningUnavailable before the
// forms layer registers its signing.
std::string SignerNameThroughRegistry(const std::string& pfxFileName, const std::string& password);
inline constexpr const char* kSigningUnavailable = "signing is not available: the forms layer's signing is not set up";

}  // namespace qz::document
