#pragma once
// TqzPKCS7: SHA-1 digests, the signing certificate of a PFX (PKCS #12) file
// and PKCS #7 / CMS signed-data messages, over OpenSSL. TqzWinCrypt verifies
// such a message with the certificate it carries. Neither holds state; bytes
// travel as std::string. TqzSigningCertificate owns the certificate, key and
// further certificates it was opened with; TqzDigest its digest context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/PDBaseExceptions.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;
struct stack_st_X509;

namespace qz::forms {

// A PFX file that cannot be opened with the password: "Invalid password!"
// for a wrong password; a missing or unreadable file, and one that is not
// PFX, raise it too, with a message that names the file and says which.
QZ_FIXED_MESSAGE_EXCEPTION(ExInvalidPassword, core::EBrevanto, "Invalid password!");

// The certificate of a PFX file cannot sign: no private key, outside its
// validity dates, a key usage without signing, or a failure of the signing
// step itself.
class ExSigningCertificate : public core::EBrevanto {
public:
    using core::EBrevanto::EBrevanto;
};

// A certificate and its private key, opened from a PFX file, with the
// file's other certificates (the chain up to its issuer, when the file
// holds it), none of them owned elsewhere.
class TqzSigningCertificate {
public:
    // Takes over all three; `chain` may be none.
    TqzSigningCertificate(X509* certificate, EVP_PKEY* key, stack_st_X509* chain = nullptr);
    ~TqzSigningCertificate();
    TqzSigningCertificate(const TqzSigningCertificate&) = delete;
    TqzSigningCertificate& operator=(const TqzSigningCertificate&) = delete;

    X509* Certificate() const { return FCertificate; }
    EVP_PKEY* Key() const { return FKey; }
    stack_st_X509* Chain() const { return FChain; }

private:
    X509* FCertificate;
    EVP_PKEY* FKey;
    stack_st_X509* FChain;
};

// The digest algorithms a signature over a file's bytes may name.
enum class TqzDigestAlgorithm : uint8_t { daSha1, daSha256, daSha384, daSha512 };

// "SHA-1", "SHA-256", "SHA-384", "SHA-512".
const char* DigestAlgorithmName(TqzDigestAlgorithm algorithm);
// The digest's length in bytes.
size_t DigestLength(TqzDigestAlgorithm algorithm);

class TqzWinCrypt;

// A digest of bytes given in parts.
class TqzDigest {
public:
    explicit TqzDigest(TqzDigestAlgorithm algorithm);
    ~TqzDigest();
    TqzDigest(const TqzDigest&) = delete;
    TqzDigest& operator=(const TqzDigest&) = delete;
    void Update(const char* buffer, size_t count);
    // The digest's bytes; empty when it could not be made.
    std::string Final();

private:
    // Checks a signature over the digest made so far.
    friend class TqzWinCrypt;
    EVP_MD_CTX* FContext;
    bool FFailed = false;
};

// What a detached CMS signed-data message says about the bytes it signs.
struct TqzDetachedSignature {
    // The algorithm the message names for digesting the content: the
    // signer's own, unless the message names others only.
    TqzDigestAlgorithm Algorithm = TqzDigestAlgorithm::daSha256;
    // The signer signs attributes that hold the digest of the signed bytes.
    // Without them its signature is over that digest directly, and only
    // VerifyContentSignature can tell whether it verifies.
    bool SignedAttributes = true;
    // The message-digest signed attribute: the digest of the signed bytes.
    std::string MessageDigest;
    // The signature over the signed attributes verifies with the signer's
    // certificate that the message carries.
    bool SignatureVerifies = false;
};

class TqzPKCS7 {
public:
    static constexpr const char* kNoPrivateKey = "The certificate file holds no certificate with a private key";
    static constexpr const char* kExpired = "The signing certificate has expired";
    static constexpr const char* kNotYetValid = "The signing certificate is not valid yet";
    static constexpr const char* kNotForSigning = "The signing certificate may not be used for digital signatures";
    static constexpr const char* kSigningFailed = "Signing failed: the certificate's key could not sign";
    // Followed by the file's name.
    static constexpr const char* kCertificateFileMissing = "The certificate file does not exist: ";
    static constexpr const char* kCertificateFileUnreadable = "The certificate file cannot be read: ";
    static constexpr const char* kNotCertificateFile = "The file is not a PKCS #12 (PFX) certificate file: ";
    // The digest of a detached signature.
    static constexpr TqzDigestAlgorithm kDetachedDigest = TqzDigestAlgorithm::daSha256;

    // The SHA-1 digest (20 bytes) of `count` bytes at `buffer`; empty when
    // the digest cannot be made.
    std::string ComputeHash(const char* buffer, size_t count);
    std::string ComputeHash(const std::string& message) { return ComputeHash(message.data(), message.size()); }

    // The certificate of the PFX file that has its private key, or none when
    // no certificate has one. ExInvalidPassword when the file cannot be
    // opened as PFX with the password (8-bit text): "Invalid password!", or
    // kCertificateFileMissing, kCertificateFileUnreadable or
    // kNotCertificateFile followed by the file's name. Files with the old
    // encryptions (RC2, 3DES) are opened too.
    std::unique_ptr<TqzSigningCertificate> GetPFXCertWithPvtKey(const std::string& PFXFileName,
                                                                const std::string& password);
    // The certificate's display name as 8-bit text: its common name, else
    // its organisational unit, organisation or e-mail; empty without one.
    std::string GetCertificateName(const TqzSigningCertificate& certificate);
    // Raises ExSigningCertificate when the certificate cannot sign now:
    // outside its validity dates, or a key usage that allows neither digital
    // signatures nor non-repudiation.
    void CheckCanSign(const TqzSigningCertificate& certificate);
    // The DER PKCS #7 signed-data message over `message`, signed with SHA-1
    // and the certificate's key, the certificate included, no signed
    // attributes; the message is carried inside unless `detached`.
    // ExSigningCertificate when signing fails.
    std::string SignMessage(const TqzSigningCertificate& certificate, const std::string& message, bool detached);
    // The DER CMS signed-data message over `content`, detached (the content
    // is not carried), its digest SHA-256, with the signed attributes
    // content type, signing time (now) and message digest, and the
    // certificate with the rest of the PFX file's certificates.
    // ExSigningCertificate when signing fails.
    std::string SignDetached(const TqzSigningCertificate& certificate, const std::string& content);
};

class TqzWinCrypt {
public:
    // Verifies the DER PKCS #7 signed-data message with the certificate it
    // carries (no trust chain is checked) and gives the content it carries.
    // Returns the content's length; 0, with `content` empty, when the message
    // cannot be decoded, carries no content or does not verify.
    size_t VerifySignatureValue(const std::string& message, std::string& content);
    // Reads a detached CMS signed-data message: one signer, a digest
    // algorithm of TqzDigestAlgorithm that the message names among its
    // digest algorithms (with signed attributes, another that it names
    // will do: the digests then differ), the signer's certificate in the
    // message, and either no signed attributes or exactly one
    // message-digest signed attribute of the signer's algorithm's length
    // among them; checks the signature over the signed attributes (no
    // trust chain). Returns a reason text when the message is not such a
    // message (then `out` says nothing), else none.
    const char* ReadDetachedSignature(const std::string& message, TqzDetachedSignature& out);
    // Whether the one signer of such a message without signed attributes
    // signed the digest of the bytes `digest` has taken in (its Final not
    // yet called), with the certificate the message carries (no trust
    // chain). `digest` must be of the message's digest algorithm; it is
    // left as it was.
    bool VerifyContentSignature(const std::string& message, const TqzDigest& digest);
};

}  // namespace qz::forms
