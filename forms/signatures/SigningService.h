#pragma once
// TqzPKCS7SigningService: the signature services the writer calls while it
// saves a document marked for signing: it checks the signing certificate
// before anything is written, finds the placeholder signature dictionary in
// the written file and signs the file's byte ranges. One process-wide
// object; it holds nothing between calls.

#include "core/WriterDocument.h"

namespace qz::forms {

// The name key of the placeholder signature dictionary a signature field
// leaves as its /V until the writer fills it.
inline constexpr const char* kSignaturePlaceholderKey = "Veltrano";

class TqzPKCS7SigningService : public core::TqzSigningService {
public:
    size_t PrepareSigning(const core::TqzSignature& settings) override;
    bool FindSignatureDictionary(platform::Stream& output, const std::string& password, uint32_t& objNumber,
                                 uint32_t& genNumber) override;
    std::string Sign(const std::string& signedBytes, const core::TqzSignature& settings) override;

    static TqzPKCS7SigningService& Instance();
};

}  // namespace qz::forms
