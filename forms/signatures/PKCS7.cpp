#include "forms/signatures/PKCS7.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/CodePage.h"

namespace qz::forms {

namespace {

// A PFX holds a key and a few certificates: a few KiB. Anything far larger
// is not one, and is not read into memory.
constexpr std::streamoff kMaxPFXBytes = 16 << 20;

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using PKCS12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using PKCS7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CMSPtr = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>>;

void FreeCertStack(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }

// Reads the whole PFX file. Raises ExInvalidPassword naming the file when
// it is missing, cannot be read, or is far too large to be one.
std::string ReadPFXFile(const std::string& fileName) {
    std::error_code error;
    if (!std::filesystem::exists(fileName, error) && !error) {
        throw ExInvalidPassword(TqzPKCS7::kCertificateFileMissing + fileName);
    }
    std::ifstream in(fileName, std::ios::binary);
    std::streamoff size = -1;
    if (in && std::filesystem::is_regular_file(fileName, error)) {
        in.seekg(0, std::ios::end);
        size = in.tellg();
        in.seekg(0, std::ios::beg);
    }
    if (size < 0) throw ExInvalidPassword(TqzPKCS7::kCertificateFileUnreadable + fileName);
    if (size > kMaxPFXBytes) throw ExInvalidPassword(TqzPKCS7::kNotCertificateFile + fileName);
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (in.gcount() != size) throw ExInvalidPassword(TqzPKCS7::kCertificateFileUnreadable + fileName);
    return bytes;
}

// PFX files written by older systems use RC2 or 3DES, which OpenSSL 3 keeps
// in its legacy provider. Loading it means the default provider must be
// loaded explicitly too, or the default ciphers would be gone. Both stay
// loaded until the process ends.
class LegacyProviders {
public:
    LegacyProviders()
        : FLegacy(OSSL_PROVIDER_load(nullptr, "legacy")), FDefault(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~LegacyProviders() {
        if (FLegacy) OSSL_PROVIDER_unload(FLegacy);
        if (FDefault) OSSL_PROVIDER_unload(FDefault);
    }
    LegacyProviders(const LegacyProviders&) = delete;
    LegacyProviders& operator=(const LegacyProviders&) = delete;

private:
    OSSL_PROVIDER* FLegacy;
    OSSL_PROVIDER* FDefault;
};

void LoadLegacyProvider() { static const LegacyProviders providers; }

struct ParsedPFX {
    KeyPtr Key;
    X509Ptr Certificate;
    std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), FreeCertStack>> Others;
};

// The PKCS #12 structure of the file's bytes; none when they are not one.
PKCS12Ptr DecodePFX(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
    PKCS12Ptr p12(d2i_PKCS12(nullptr, &data, static_cast<long>(bytes.size())));
    ERR_clear_error();
    return p12;
}

bool ParsePFX(PKCS12* p12, const std::string& password, ParsedPFX& out) {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const int ok = PKCS12_parse(p12, password.c_str(), &key, &certificate, &others);
    out.Key.reset(key);
    out.Certificate.reset(certificate);
    out.Others.reset(others);
    return ok == 1;
}

// The first entry of `nid` in the certificate's subject as UTF-8.
std::string SubjectEntry(X509* certificate, int nid) {
    X509_NAME* name = X509_get_subject_name(certificate);
    if (!name) return {};
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

struct DigestKind {
    TqzDigestAlgorithm Algorithm;
    int Nid;
    const char* Name;
    size_t Length;
    const EVP_MD* (*Md)();
};

constexpr DigestKind kDigestKinds[] = {
    {TqzDigestAlgorithm::daSha1, NID_sha1, "SHA-1", 20, EVP_sha1},
    {TqzDigestAlgorithm::daSha256, NID_sha256, "SHA-256", 32, EVP_sha256},
    {TqzDigestAlgorithm::daSha384, NID_sha384, "SHA-384", 48, EVP_sha384},
    {TqzDigestAlgorithm::daSha512, NID_sha512, "SHA-512", 64, EVP_sha512},
};

const DigestKind& DigestOf(TqzDigestAlgorithm algorithm) {
    for (const DigestKind& kind : kDigestKinds) {
        if (kind.Algorithm == algorithm) return kind;
    }
    return kDigestKinds[0];
}

const DigestKind* DigestOfNid(int nid) {
    for (const DigestKind& kind : kDigestKinds) {
        if (kind.Nid == nid) return &kind;
    }
    return nullptr;
}

// Why a /Contents message is no detached signature of the kind checked.
constexpr const char* kNotCms = "the signature value is not a CMS message";
constexpr const char* kNotDetached = "the signature value is not a detached signed-data message over data";
constexpr const char* kNotOneSigner = "the signature value does not have exactly one signer";
constexpr const char* kUnknownDigest = "the signature's digest algorithm is not SHA-1, SHA-256, SHA-384 or SHA-512";
constexpr const char* kNoSignerCertificate = "the signature value does not carry its signer's certificate";
constexpr const char* kDigestNotNamed =
    "the signer's digest algorithm is not among the digest algorithms the signature value names";
constexpr const char* kNoMessageDigest = "the signature's signed attributes hold no single message-digest attribute";
constexpr const char* kDigestLengthWrong = "the signature's message-digest attribute has the wrong length";

// The DER bytes of `cms`; empty when they cannot be made.
std::string ToDer(CMS_ContentInfo* cms) {
    std::string out;
    const int length = i2d_CMS_ContentInfo(cms, nullptr);
    if (length <= 0) return out;
    out.resize(static_cast<size_t>(length));
    auto* at = reinterpret_cast<unsigned char*>(out.data());
    if (i2d_CMS_ContentInfo(cms, &at) != length) out.clear();
    return out;
}

// The one signer of a detached signed-data message over data, or none
// with `problem` set.
CMS_SignerInfo* OnlySigner(CMS_ContentInfo* cms, const char*& problem) {
    problem = kNotDetached;
    if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed || CMS_is_detached(cms) != 1 ||
        OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_pkcs7_data) {
        return nullptr;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    problem = kNotOneSigner;
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1) return nullptr;
    problem = nullptr;
    return sk_CMS_SignerInfo_value(signers, 0);
}

// Steps into the DER (or BER) element at `at`, which must end by `end` and
// have that tag and class: `at` becomes the start of its content and
// `contentEnd` its end (`end` for an indefinite length). False for anything
// else.
bool EnterElement(const unsigned char*& at, const unsigned char* end, int tag, int tagClass,
                  const unsigned char*& contentEnd) {
    const unsigned char* content = at;
    long length = 0;
    int foundTag = 0, foundClass = 0;
    const int kind = ASN1_get_object(&content, &length, &foundTag, &foundClass, end - at);
    if ((kind & 0x80) != 0 || foundTag != tag || foundClass != tagClass) return false;
    // Bit 0: an indefinite length, ended by two zero bytes inside.
    contentEnd = (kind & 1) != 0 ? end : content + length;
    if (contentEnd > end) return false;
    at = content;
    return true;
}

// Passes over the primitive element at `at`; false when there is none.
bool SkipPrimitive(const unsigned char*& at, const unsigned char* end) {
    const unsigned char* content = at;
    long length = 0;
    int tag = 0, tagClass = 0;
    const int kind = ASN1_get_object(&content, &length, &tag, &tagClass, end - at);
    if ((kind & 0x80) != 0 || (kind & V_ASN1_CONSTRUCTED) != 0 || content + length > end) return false;
    at = content + length;
    return true;
}

bool AtEndOfContents(const unsigned char* at, const unsigned char* end) {
    return at == end || (end - at >= 2 && at[0] == 0 && at[1] == 0);
}

// The digest algorithms the signed-data message names for its signers
// (SignedData's digestAlgorithms), in its order; none when the message
// cannot be read so far. Read from the bytes: OpenSSL keeps them to itself
// for CMS, and its PKCS #7 reader refuses signers named by key identifier.
std::optional<std::vector<int>> NamedDigestNids(const std::string& message) {
    const auto* at = reinterpret_cast<const unsigned char*>(message.data());
    const unsigned char* end = at + message.size();
    const unsigned char* contentEnd = nullptr;
    // ContentInfo { contentType, [0] SignedData { version, digestAlgorithms ... } }
    if (!EnterElement(at, end, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, contentEnd) || !SkipPrimitive(at, contentEnd) ||
        !EnterElement(at, contentEnd, 0, V_ASN1_CONTEXT_SPECIFIC, contentEnd) ||
        !EnterElement(at, contentEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, contentEnd) ||
        !SkipPrimitive(at, contentEnd) || !EnterElement(at, contentEnd, V_ASN1_SET, V_ASN1_UNIVERSAL, contentEnd)) {
        return std::nullopt;
    }
    std::vector<int> nids;
    const unsigned char* setEnd = contentEnd;
    while (!AtEndOfContents(at, setEnd)) {
        const unsigned char* algorithmEnd = nullptr;
        if (!EnterElement(at, setEnd, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, algorithmEnd)) return std::nullopt;
        const unsigned char* oid = at;
        ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &oid, algorithmEnd - at);
        if (object == nullptr) return std::nullopt;
        nids.push_back(OBJ_obj2nid(object));
        ASN1_OBJECT_free(object);
        at = oid;
        // The parameters of a digest algorithm are none or a null.
        while (!AtEndOfContents(at, algorithmEnd)) {
            if (!SkipPrimitive(at, algorithmEnd)) return std::nullopt;
        }
        if (at != algorithmEnd) at += 2;
    }
    return nids;
}

// The algorithm and message-digest attribute of the signer; a reason text
// when either is not as a signature over a file's bytes needs.
const char* ReadSignerDigest(const std::string& message, CMS_SignerInfo* signer, TqzDetachedSignature& out) {
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
    const ASN1_OBJECT* oid = nullptr;
    if (digestAlgorithm) X509_ALGOR_get0(&oid, nullptr, nullptr, digestAlgorithm);
    const DigestKind* kind = oid ? DigestOfNid(OBJ_obj2nid(oid)) : nullptr;
    if (!kind) return kUnknownDigest;
    // The message names the algorithms its signers digest the content with.
    // A signer whose own is not among them signs a digest other than the
    // one those give: the content is digested as the message says (as
    // other validators do), and the signed digest cannot match it.
    // A message whose list cannot be read is taken to name the signer's.
    const std::optional<std::vector<int>> named = NamedDigestNids(message);
    const bool ownNamed = !named || std::find(named->begin(), named->end(), kind->Nid) != named->end();
    const DigestKind* used = kind;
    for (size_t i = 0; !ownNamed && i < named->size() && used == kind; ++i) {
        if (const DigestKind* other = DigestOfNid((*named)[i])) used = other;
    }
    if (!ownNamed && used == kind) return kDigestNotNamed;
    out.Algorithm = used->Algorithm;
    // Without signed attributes the signature is over the content's digest
    // itself, which must be of the algorithm the message names.
    out.SignedAttributes = CMS_signed_get_attr_count(signer) >= 0;
    if (!out.SignedAttributes) return ownNamed ? nullptr : kDigestNotNamed;
    // A message that has signed attributes must name the digest among them.
    // -3: exactly one such attribute with exactly one value.
    const auto* digest = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (!digest) return kNoMessageDigest;
    if (static_cast<size_t>(ASN1_STRING_length(digest)) != kind->Length) return kDigestLengthWrong;
    out.MessageDigest.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)), kind->Length);
    return nullptr;
}

}  // namespace

TqzSigningCertificate::TqzSigningCertificate(X509* certificate, EVP_PKEY* key, stack_st_X509* chain)
    : FCertificate(certificate), FKey(key), FChain(chain) {}

TqzSigningCertificate::~TqzSigningCertificate() {
    X509_free(FCertificate);
    EVP_PKEY_free(FKey);
    if (FChain) FreeCertStack(FChain);
}

const char* DigestAlgorithmName(TqzDigestAlgorithm algorithm) { return DigestOf(algorithm).Name; }

size_t DigestLength(TqzDigestAlgorithm algorithm) { return DigestOf(algorithm).Length; }

TqzDigest::TqzDigest(TqzDigestAlgorithm algorithm) : FContext(EVP_MD_CTX_new()) {
    FFailed = !FContext || EVP_DigestInit_ex(FContext, DigestOf(algorithm).Md(), nullptr) != 1;
}

TqzDigest::~TqzDigest() { EVP_MD_CTX_free(FContext); }

void TqzDigest::Update(const char* buffer, size_t count) {
    if (!FFailed && EVP_DigestUpdate(FContext, buffer, count) != 1) FFailed = true;
}

std::string TqzDigest::Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (FFailed || EVP_DigestFinal_ex(FContext, digest, &length) != 1) return {};
    FFailed = true;
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string TqzPKCS7::ComputeHash(const char* buffer, size_t count) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(buffer, count, digest, &length, EVP_sha1(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::unique_ptr<TqzSigningCertificate> TqzPKCS7::GetPFXCertWithPvtKey(const std::string& PFXFileName,
                                                                      const std::string& password) {
    const PKCS12Ptr p12 = DecodePFX(ReadPFXFile(PFXFileName));
    if (!p12) throw ExInvalidPassword(kNotCertificateFile + PFXFileName);
    // The password is 8-bit text; PKCS #12 passwords are UTF-8.
    const std::string utf8Password = platform::CodePageToUtf8(password);
    ParsedPFX pfx;
    if (!ParsePFX(p12.get(), utf8Password, pfx)) {
        LoadLegacyProvider();
        pfx = ParsedPFX{};
        if (!ParsePFX(p12.get(), utf8Password, pfx)) {
            ERR_clear_error();
            throw ExInvalidPassword();
        }
    }
    ERR_clear_error();
    if (!pfx.Key || !pfx.Certificate || X509_check_private_key(pfx.Certificate.get(), pfx.Key.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return std::make_unique<TqzSigningCertificate>(pfx.Certificate.release(), pfx.Key.release(),
                                                   pfx.Others.release());
}

std::string TqzPKCS7::GetCertificateName(const TqzSigningCertificate& certificate) {
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        std::string name = SubjectEntry(certificate.Certificate(), nid);
        if (!name.empty()) return platform::Utf8ToCodePage(name);
    }
    return {};
}

void TqzPKCS7::CheckCanSign(const TqzSigningCertificate& certificate) {
    X509* x509 = certificate.Certificate();
    // A date that cannot be compared counts as outside the validity.
    if (X509_cmp_current_time(X509_get0_notBefore(x509)) >= 0) throw ExSigningCertificate(kNotYetValid);
    if (X509_cmp_current_time(X509_get0_notAfter(x509)) <= 0) throw ExSigningCertificate(kExpired);
    // Without a key-usage extension every use is allowed.
    if ((X509_get_extension_flags(x509) & EXFLAG_KUSAGE) != 0 &&
        (X509_get_key_usage(x509) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0) {
        throw ExSigningCertificate(kNotForSigning);
    }
}

std::string TqzPKCS7::SignMessage(const TqzSigningCertificate& certificate, const std::string& message,
                                  bool detached) {
    if (message.size() > static_cast<size_t>(INT_MAX)) throw ExSigningCertificate(kSigningFailed);
    BioPtr content(BIO_new_mem_buf(message.data(), static_cast<int>(message.size())));
    const int flags = PKCS7_BINARY | PKCS7_NOATTR | (detached ? PKCS7_DETACHED : 0);
    // Made in parts so that the digest is SHA-1 whatever OpenSSL's default.
    PKCS7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
    std::string out;
    if (content && p7 &&
        PKCS7_sign_add_signer(p7.get(), certificate.Certificate(), certificate.Key(), EVP_sha1(), flags) &&
        PKCS7_final(p7.get(), content.get(), flags) == 1) {
        const int length = i2d_PKCS7(p7.get(), nullptr);
        if (length > 0) {
            out.resize(static_cast<size_t>(length));
            auto* at = reinterpret_cast<unsigned char*>(out.data());
            if (i2d_PKCS7(p7.get(), &at) != length) out.clear();
        }
    }
    ERR_clear_error();
    if (out.empty()) throw ExSigningCertificate(kSigningFailed);
    return out;
}

std::string TqzPKCS7::SignDetached(const TqzSigningCertificate& certificate, const std::string& content) {
    if (content.size() > static_cast<size_t>(INT_MAX)) throw ExSigningCertificate(kSigningFailed);
    BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // No S/MIME capabilities: they say nothing to a PDF reader and take room.
    const unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    CMSPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    bool made = data && cms &&
                CMS_add1_signer(cms.get(), certificate.Certificate(), certificate.Key(),
                                DigestOf(kDetachedDigest).Md(), flags | CMS_PARTIAL) != nullptr;
    // The chain lets a validator reach a trusted issuer without looking it
    // up. A certificate the message holds already (a PFX file may list one
    // twice) is refused by OpenSSL and left out.
    for (int i = 0; made && certificate.Chain() && i < sk_X509_num(certificate.Chain()); ++i) {
        CMS_add1_cert(cms.get(), sk_X509_value(certificate.Chain(), i));
    }
    std::string out;
    if (made && CMS_final(cms.get(), data.get(), nullptr, flags) == 1) out = ToDer(cms.get());
    ERR_clear_error();
    if (out.empty()) throw ExSigningCertificate(kSigningFailed);
    return out;
}

const char* TqzWinCrypt::ReadDetachedSignature(const std::string& message, TqzDetachedSignature& out) {
    out = TqzDetachedSignature{};
    if (message.empty() || message.size() > static_cast<size_t>(LONG_MAX)) return kNotCms;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    CMSPtr cms(d2i_CMS_ContentInfo(nullptr, &data, static_cast<long>(message.size())));
    const char* problem = kNotCms;
    CMS_SignerInfo* signer = cms ? OnlySigner(cms.get(), problem) : nullptr;
    if (signer) problem = ReadSignerDigest(message, signer, out);
    // Finds the signer's certificate among those the message carries.
    if (!problem && CMS_set1_signers_certs(cms.get(), nullptr, 0) != 1) problem = kNoSignerCertificate;
    if (!problem && out.SignedAttributes) out.SignatureVerifies = CMS_SignerInfo_verify(signer) == 1;
    ERR_clear_error();
    if (problem) out = TqzDetachedSignature{};
    return problem;
}

bool TqzWinCrypt::VerifyContentSignature(const std::string& message, const TqzDigest& digest) {
    if (message.empty() || message.size() > static_cast<size_t>(LONG_MAX) || digest.FFailed) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    CMSPtr cms(d2i_CMS_ContentInfo(nullptr, &data, static_cast<long>(message.size())));
    const char* problem = nullptr;
    CMS_SignerInfo* signer = cms ? OnlySigner(cms.get(), problem) : nullptr;
    bool verifies = false;
    // OpenSSL verifies a signature without signed attributes over the digest
    // it finishes from a digest filter of the content: one is given a copy
    // of the digest made so far.
    BioPtr filter(BIO_new(BIO_f_md()));
    EVP_MD_CTX* copy = nullptr;
    if (signer && CMS_signed_get_attr_count(signer) < 0 && CMS_set1_signers_certs(cms.get(), nullptr, 0) == 1 &&
        filter && BIO_set_md(filter.get(), EVP_MD_CTX_get0_md(digest.FContext)) == 1 &&
        BIO_get_md_ctx(filter.get(), &copy) == 1 && copy && EVP_MD_CTX_copy_ex(copy, digest.FContext) == 1) {
        verifies = CMS_SignerInfo_verify_content(signer, filter.get()) == 1;
    }
    ERR_clear_error();
    return verifies;
}

size_t TqzWinCrypt::VerifySignatureValue(const std::string& message, std::string& content) {
    content.clear();
    if (message.empty() || message.size() > static_cast<size_t>(LONG_MAX)) return 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    PKCS7Ptr p7(d2i_PKCS7(nullptr, &data, static_cast<long>(message.size())));
    size_t length = 0;
    // Only signed data with its content inside can give the content.
    if (p7 && PKCS7_type_is_signed(p7.get()) && !PKCS7_is_detached(p7.get())) {
        BioPtr out(BIO_new(BIO_s_mem()));
        if (out && PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, out.get(), PKCS7_NOVERIFY | PKCS7_BINARY) == 1) {
            char* bytes = nullptr;
            const long size = BIO_get_mem_data(out.get(), &bytes);
            if (size > 0) {
                content.assign(bytes, static_cast<size_t>(size));
                length = content.size();
            }
        }
    }
    ERR_clear_error();
    return length;
}

}  // namespace qz::forms
