// Signatures of a whole file: each field of /AcroForm /Fields whose value is
// a signature dictionary is read as a signature field and verified against
// the file's bytes, whatever its /Contents and /ByteRange hold; then the
// document's signature list (pages and the form's walk) is checked too.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/signatures/DocumentSignature.h"
#include "forms/signatures/PDSignatureField.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Fields looked at in one input at most.
constexpr int32_t kSignatureMaxFields = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz::fuzz::Setup();
    static const bool registered = [] {
        qz::forms::RegisterFormsFactories();
        return true;
    }();
    (void)registered;
    try {
        qz::document::TqzPDDocument doc;
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
        qz::core::TqzPDDictionary* root = doc.GetBaseDoc()->GetDocRoot();
        auto* form = dynamic_cast<qz::core::TqzPDDictionary*>(root->LookUp("AcroForm"));
        auto* fields = form ? dynamic_cast<qz::core::TqzPDArray*>(form->LookUp("Fields")) : nullptr;
        if (!fields) return 0;
        for (int32_t i = 0; i < fields->GetLength() && i < kSignatureMaxFields; ++i) {
            qz::core::TqzPDBaseObject* fieldDict = fields->Get(i);
            if (!fieldDict || !fieldDict->IsDict()) continue;
            qz::forms::TqzPDSignatureField field(&doc, nullptr, fieldDict);
            const qz::forms::TqzPDSignature& signature = field.GetSignature();
            (void)signature.GetSignatureContents().size();
            (void)field.GetIsValid();
        }
        const qz::forms::TqzPDSignatureFields listed = qz::forms::GetSigFields(doc);
        for (int32_t i = 0; i < listed.GetCount() && i < kSignatureMaxFields; ++i) (void)listed.GetItem(i)->CheckSignature();
    } catch (const std::exception&) {
        // Refusing a malformed file is the expected outcome.
    }
    return 0;
}
