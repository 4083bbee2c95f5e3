#include "forms/signatures/SignerName.h"

#include "forms/signatures/PKCS7.h"

namespace qz::forms {

std::string SignerNameFromPFX(const std::string& pfxFileName, const std::string& password) {
    TqzPKCS7 pkcs7;
    const auto certificate = pkcs7.GetPFXCertWithPvtKey(pfxFileName, password);
    // A file without a signing certificate shows no name; signing it is
    // refused when the document is saved.
    return certificate ? pkcs7.GetCertificateName(*certificate) : std::string();
}

}  // namespace qz::forms
