#pragma once
// Checking a signature against the bytes of the file that carries it: the
// /ByteRange must start the file and leave out exactly the /Contents
// string, the message in /Contents must verify with the certificate it
// carries (whether the signer is trusted is not judged), and the digest it
// signs must be that of the ranged bytes. Three forms are checked:
// adbe.pkcs7.detached and ETSI.CAdES.detached (a detached CMS message whose
// message-digest attribute holds the digest, SHA-1 to SHA-512, or whose
// signer signs that digest directly, without signed attributes) and
// adbe.pkcs7.sha1 (a PKCS #7 message carrying the SHA-1 digest). Anything
// else, and every hostile value, is "not valid".

#include <cstdint>
#include <string>
#include <vector>

namespace qz::platform {
class Stream;
}  // namespace qz::platform

namespace qz::forms {

enum class TqzSignatureVerdict : uint8_t {
    // The message verifies and signs the digest of the ranged bytes.
    svValid,
    // The message is sound but signs another digest: the signed bytes
    // changed after signing.
    svDigestMismatch,
    // The ranges, the /Contents string or the message are unsound, of a form
    // not checked, or the signature does not verify.
    svInvalid,
};

struct TqzSignatureCheck {
    TqzSignatureVerdict Verdict = TqzSignatureVerdict::svInvalid;
    // Why it is not valid; empty when it is.
    std::string Reason;
    // The message's digest algorithm ("SHA-256"), once the message was read.
    std::string DigestAlgorithm;
    // The ranges sign every byte of the file but the /Contents string: they
    // leave out nothing else, and the second ends where the file does
    // (bytes appended by a later update leave an earlier signature valid
    // for the revision it signed, but not covering the file).
    bool CoversWholeFile = false;
};

// "valid", "digest mismatch", "not valid".
const char* SignatureVerdictName(TqzSignatureVerdict verdict);

// Checks the signature whose dictionary names `subFilter`, holds the bytes
// `contents` in /Contents and the numbers `byteRange` in /ByteRange, over
// the bytes of `file`. Reads `file` from wherever it is; leaves its
// position anywhere.
TqzSignatureCheck CheckSignature(platform::Stream& file, const std::string& subFilter, const std::string& contents,
                                 const std::vector<int64_t>& byteRange);

}  // namespace qz::forms
