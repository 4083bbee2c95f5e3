// Signing and checking signatures apart from the reading factories, in a
// unit of its own: a program that only reads and draws links none of the
// signing code, nor the cryptography library it calls.
#include "forms/FormsSetup.h"

#include "document/FormsFactories.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/signatures/SignatureCheck.h"
#include "forms/signatures/SignerName.h"
#include "forms/signatures/SigningService.h"

namespace qz::forms {

void RegisterFormsFactories() {
    RegisterFormsReadingFactories();
    document::FormsFactories().SigningService = []() -> core::TqzSigningService* {
        return &TqzPKCS7SigningService::Instance();
    };
    document::FormsFactories().SignerName = SignerNameFromPFX;
    SignatureChecker() = CheckSignature;
}

}  // namespace qz::forms
