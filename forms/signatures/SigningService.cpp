#include "forms/signatures/SigningService.h"

#include <memory>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/signatures/PKCS7.h"

namespace qz::forms {

namespace {

// A signature's DER integers (ECDSA) can be a few bytes shorter in one
// signing than in the next: the trial's size plus this is what is reserved.
constexpr size_t kSignatureSizeSlack = 16;

// The adbe.pkcs7.sha1 form only when asked for by name: its SHA-1 digest is
// open to collisions.
bool SignsSha1Form(const core::TqzSignature& settings) {
    return settings.Subfilter == SubfilterName(TqzSigSubfilter::sfPkcs7Sha1);
}

// The certificate of the settings' PFX file, checked to sign now.
std::unique_ptr<TqzSigningCertificate> OpenSigner(TqzPKCS7& pkcs7, const core::TqzSignature& settings) {
    auto certificate = pkcs7.GetPFXCertWithPvtKey(settings.PFXFileName, settings.PFXPassWord);
    if (!certificate) throw ExSigningCertificate(TqzPKCS7::kNoPrivateKey);
    pkcs7.CheckCanSign(*certificate);
    return certificate;
}

}  // namespace

TqzPKCS7SigningService& TqzPKCS7SigningService::Instance() {
    static TqzPKCS7SigningService service;
    return service;
}

size_t TqzPKCS7SigningService::PrepareSigning(const core::TqzSignature& settings) {
    TqzPKCS7 pkcs7;
    const auto certificate = OpenSigner(pkcs7, settings);
    // The message over any bytes has the same size: a trial one tells how
    // much room the real one needs.
    return SignWith(pkcs7, *certificate, std::string(), settings).size() + kSignatureSizeSlack;
}

std::string TqzPKCS7SigningService::SubFilter(const core::TqzSignature& settings) {
    return SubfilterName(SignsSha1Form(settings) ? TqzSigSubfilter::sfPkcs7Sha1 : TqzSigSubfilter::sfPkcs7Detached);
}

bool TqzPKCS7SigningService::FindSignatureDictionary(platform::Stream& output, const std::string& password,
                                                     uint32_t& objNumber, uint32_t& genNumber) {
    document::TqzPDBaseDoc written;
    written.LoadDocument(std::shared_ptr<platform::Stream>(&output, [](platform::Stream*) {}), password);
    auto* form = dynamic_cast<core::TqzPDDictionary*>(written.GetDocRoot()->LookUp("AcroForm"));
    auto* fields = form ? dynamic_cast<core::TqzPDArray*>(form->LookUp("Fields")) : nullptr;
    if (!fields) return false;
    // The first placeholder in the array's order is the one to fill.
    for (int32_t i = 0; i < fields->GetLength(); ++i) {
        auto* field = dynamic_cast<core::TqzPDDictionary*>(fields->Get(i));
        if (!field) continue;
        const core::TqzPDBaseObject* type = field->LookUp("FT");
        auto* value = dynamic_cast<core::TqzPDDictionary*>(field->LookUp("V"));
        if (!type || !type->IsName("Sig") || !value || value->IsDirect()) continue;
        if (value->LookupRefObj(kSignaturePlaceholderKey) == nullptr) continue;
        objNumber = value->GetObjNumber();
        genNumber = value->GetGenNumber();
        return true;
    }
    return false;
}

std::string TqzPKCS7SigningService::Sign(const std::string& signedBytes, const core::TqzSignature& settings) {
    TqzPKCS7 pkcs7;
    const auto certificate = OpenSigner(pkcs7, settings);
    return SignWith(pkcs7, *certificate, signedBytes, settings);
}

std::string TqzPKCS7SigningService::SignWith(TqzPKCS7& pkcs7, const TqzSigningCertificate& certificate,
                                             const std::string& signedBytes, const core::TqzSignature& settings) {
    if (!SignsSha1Form(settings)) return pkcs7.SignDetached(certificate, signedBytes);
    const std::string digest = pkcs7.ComputeHash(signedBytes);
    if (digest.empty()) throw ExSigningCertificate(TqzPKCS7::kSigningFailed);
    // The digest travels inside the message: the adbe.pkcs7.sha1 form.
    return pkcs7.SignMessage(certificate, digest, false);
}

}  // namespace qz::forms
