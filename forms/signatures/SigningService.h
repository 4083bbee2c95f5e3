#pragma once
// TqzPKCS7SigningService: the signature services the writer calls while it
// saves a document marked for signing: it checks the signing certificate
// before anything is written, finds the placeholder signature dictionary in
// the written file and signs the file's byte ranges: a detached CMS
// message with SHA-256 (adbe.pkcs7.detached), or, when the settings name
// adbe.pkcs7.sha1, a PKCS #7 message carrying their SHA-1 digest. One
// process-wide object; it holds nothing between calls.

#include "core/WriterDocument.h"

namespace qz::forms {

class TqzPKCS7;
class TqzSigningCertificate;

// The name key of the placeholder signature dictionary a signature field
// leaves as its /V until the writer fills it.
inline constexpr const char* kSignaturePlaceholderKey = "Veltrano";

class TqzPKCS7SigningService : public core::TqzSigningService {
public:
    size_t PrepareSigning(const core::TqzSignature& settings) override;
    bool FindSignatureDictionary(platform::Stream& output, const std::string& password, uint32_t& objNumber,
                                 uint32_t& genNumber) override;
    std::string Sign(const std::string& signedBytes, const core::TqzSignature& settings) override;
    std::string SubFilter(const core::TqzSignature& settings) override;

    static TqzPKCS7SigningService& Instance();

private:
    static std::string SignWith(TqzPKCS7& pkcs7, const TqzSigningCertificate& certificate,
                                const std::string& signedBytes, const core::TqzSignature& settings);
};

}  // namespace qz::forms
