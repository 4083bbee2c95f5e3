#include "forms/signatures/SignatureCheck.h"

#include <algorithm>

#include "forms/signatures/PKCS7.h"
#include "platform/Streams.h"

namespace qz::forms {

namespace {

// The gap between the two byte ranges holds the /Contents string; a signed
// message is a few KiB, so a far larger gap is not a signature's.
constexpr int64_t kMaxContentsGap = int64_t{1} << 20;
// Blocks in which the signed byte ranges are read and digested.
constexpr int64_t kHashBlock = 64 * 1024;

constexpr const char* kSha1Form = "adbe.pkcs7.sha1";
constexpr const char* kDetachedForms[] = {"adbe.pkcs7.detached", "ETSI.CAdES.detached"};

// Reasons a signature is not valid.
constexpr const char* kNoContents = "the signature has no /Contents";
constexpr const char* kUncheckedForm = "signatures of this /SubFilter are not checked";
constexpr const char* kRangeNotFour = "the /ByteRange does not hold four numbers";
constexpr const char* kRangeOutside = "the /ByteRange points outside the file";
constexpr const char* kRangeUnsound = "the /ByteRange does not start the file, or overlaps itself";
constexpr const char* kGapNotContents = "the bytes the /ByteRange leaves out are not the /Contents string";
constexpr const char* kNoMessage = "the /Contents string holds no signed message";
constexpr const char* kFileShort = "the file is shorter than the /ByteRange says";
constexpr const char* kSha1NotVerified = "the signed message does not verify or carries no content";
constexpr const char* kSha1NotDigest = "the signed message does not carry a SHA-1 digest";
constexpr const char* kSignatureFails = "the signature does not verify with the signer's certificate";
constexpr const char* kDigestDiffers = "the signed digest differs from the digest of the signed bytes";
constexpr const char* kContentSignatureFails =
    "the signature does not verify over the digest of the signed bytes: they changed, or it was not made with "
    "the signer's certificate";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

// The bytes of a hexadecimal string "<...>" (white space allowed, an odd
// last digit taken as followed by 0); false for anything else.
bool DecodeHexString(const std::string& text, std::string& bytes) {
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return false;
    bytes.clear();
    int high = -1;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (IsWhite(text[i])) continue;
        const int value = HexValue(text[i]);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + value));
            high = -1;
        }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high * 16));
    return true;
}

// The length of the DER (or BER) element that starts `bytes`: the signed
// message, without the zeros that pad it to the reserved room. The whole
// input when the length is indefinite; 0 when it is not one element.
size_t MessageLength(const std::string& bytes) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x30) return 0;
    const auto first = static_cast<uint8_t>(bytes[1]);
    if (first < 0x80) return bytes.size() >= 2 + size_t{first} ? 2 + size_t{first} : 0;
    if (first == 0x80) return bytes.size();
    const size_t count = first & 0x7F;
    // Four length bytes cover any message that could stand in a file.
    if (count > 4 || bytes.size() < 2 + count) return 0;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(bytes[2 + i]);
    const size_t total = 2 + count + length;
    return total <= bytes.size() ? total : 0;
}

// Reads `count` bytes at `offset` of `file` into the digest; false when the
// file is shorter.
bool DigestRange(platform::Stream& file, int64_t offset, int64_t count, TqzDigest& digest) {
    std::string block;
    file.SetPosition(offset);
    while (count > 0) {
        const int64_t want = std::min(count, kHashBlock);
        block.resize(static_cast<size_t>(want));
        if (file.Read(block.data(), want) != want) return false;
        digest.Update(block.data(), block.size());
        count -= want;
    }
    return true;
}

// The /ByteRange [0 length1 offset2 length2] checked against the file: it
// starts the file, its second part follows the first after a gap, and both
// stay inside the file. Returns a reason when not.
const char* CheckRanges(int64_t size, const std::vector<int64_t>& byteRange) {
    if (byteRange.size() != 4) return kRangeNotFour;
    // Each number is checked against the file size before any sum is made.
    for (int64_t n : byteRange) {
        if (n < 0 || n > size) return kRangeOutside;
    }
    const int64_t start = byteRange[0], length1 = byteRange[1], offset2 = byteRange[2], length2 = byteRange[3];
    if (length2 > size - offset2) return kRangeOutside;
    if (start != 0 || length1 == 0 || offset2 <= length1) return kRangeUnsound;
    return nullptr;
}

// The gap between the checked ranges is exactly the /Contents string, so
// that every other byte of the file is signed.
bool GapIsContents(platform::Stream& file, const std::string& contents, const std::vector<int64_t>& byteRange) {
    const int64_t gap = byteRange[2] - byteRange[1];
    if (gap > kMaxContentsGap) return false;
    std::string gapText(static_cast<size_t>(gap), '\0');
    file.SetPosition(byteRange[1]);
    if (file.Read(gapText.data(), gap) != gap) return false;
    std::string gapBytes;
    return DecodeHexString(gapText, gapBytes) && gapBytes == contents;
}

// Takes the two ranges into `digest`; false when the file is short.
bool DigestRanges(platform::Stream& file, const std::vector<int64_t>& r, TqzDigest& digest) {
    return DigestRange(file, r[0], r[1], digest) && DigestRange(file, r[2], r[3], digest);
}

// The digest of the two ranges; empty when the file is short.
std::string RangesDigest(platform::Stream& file, const std::vector<int64_t>& r, TqzDigestAlgorithm algorithm) {
    TqzDigest digest(algorithm);
    if (!DigestRanges(file, r, digest)) return {};
    return digest.Final();
}

TqzSignatureCheck Invalid(const char* reason) {
    TqzSignatureCheck check;
    check.Reason = reason;
    return check;
}

// The verdict once the message is read. A changed digest is told before a
// failing signature, as other validators do.
TqzSignatureCheck Judge(platform::Stream& file, const std::vector<int64_t>& r, TqzDigestAlgorithm algorithm,
                        const std::string& signedDigest, bool signatureVerifies) {
    TqzSignatureCheck check;
    check.DigestAlgorithm = DigestAlgorithmName(algorithm);
    const std::string digest = RangesDigest(file, r, algorithm);
    if (digest.empty()) {
        check.Reason = kFileShort;
    } else if (digest != signedDigest) {
        check.Verdict = TqzSignatureVerdict::svDigestMismatch;
        check.Reason = kDigestDiffers;
    } else if (!signatureVerifies) {
        check.Reason = kSignatureFails;
    } else {
        check.Verdict = TqzSignatureVerdict::svValid;
    }
    return check;
}

// The adbe.pkcs7.sha1 form: the message carries the SHA-1 digest itself,
// and verifies only as a whole.
TqzSignatureCheck CheckSha1Form(platform::Stream& file, const std::string& message, const std::vector<int64_t>& r) {
    std::string carried;
    if (TqzWinCrypt().VerifySignatureValue(message, carried) == 0) return Invalid(kSha1NotVerified);
    if (carried.size() != DigestLength(TqzDigestAlgorithm::daSha1)) return Invalid(kSha1NotDigest);
    return Judge(file, r, TqzDigestAlgorithm::daSha1, carried, true);
}

// A signer without signed attributes signs the digest of the ranges
// itself: a changed byte and a wrong signature look alike, and both are
// "not valid" (as other validators report them).
TqzSignatureCheck JudgeContentSignature(platform::Stream& file, const std::string& message,
                                        const std::vector<int64_t>& r, TqzDigestAlgorithm algorithm) {
    TqzSignatureCheck check;
    check.DigestAlgorithm = DigestAlgorithmName(algorithm);
    TqzDigest digest(algorithm);
    if (!DigestRanges(file, r, digest)) {
        check.Reason = kFileShort;
    } else if (!TqzWinCrypt().VerifyContentSignature(message, digest)) {
        check.Reason = kContentSignatureFails;
    } else {
        check.Verdict = TqzSignatureVerdict::svValid;
    }
    return check;
}

// The detached forms: the message signs attributes that hold the digest,
// or the digest itself.
TqzSignatureCheck CheckDetachedForm(platform::Stream& file, const std::string& message,
                                    const std::vector<int64_t>& r) {
    TqzDetachedSignature signature;
    if (const char* problem = TqzWinCrypt().ReadDetachedSignature(message, signature)) return Invalid(problem);
    if (!signature.SignedAttributes) return JudgeContentSignature(file, message, r, signature.Algorithm);
    return Judge(file, r, signature.Algorithm, signature.MessageDigest, signature.SignatureVerifies);
}

}  // namespace

const char* SignatureVerdictName(TqzSignatureVerdict verdict) {
    switch (verdict) {
        case TqzSignatureVerdict::svValid:
            return "valid";
        case TqzSignatureVerdict::svDigestMismatch:
            return "digest mismatch";
        case TqzSignatureVerdict::svInvalid:
            break;
    }
    return "not valid";
}

TqzSignatureCheck CheckSignature(platform::Stream& file, const std::string& subFilter, const std::string& contents,
                                 const std::vector<int64_t>& byteRange) {
    if (contents.empty()) return Invalid(kNoContents);
    const bool sha1Form = subFilter == kSha1Form;
    const bool detached = std::find(std::begin(kDetachedForms), std::end(kDetachedForms), subFilter) !=
                          std::end(kDetachedForms);
    if (!sha1Form && !detached) return Invalid(kUncheckedForm);
    if (const char* problem = CheckRanges(file.Size(), byteRange)) return Invalid(problem);
    const size_t length = MessageLength(contents);
    if (length == 0) return Invalid(kNoMessage);
    const std::string message = contents.substr(0, length);
    TqzSignatureCheck check = sha1Form ? CheckSha1Form(file, message, byteRange)
                                       : CheckDetachedForm(file, message, byteRange);
    const bool gapIsContents = GapIsContents(file, contents, byteRange);
    // Judged after the digest, so that bytes changed after signing read as
    // the digest mismatch they are, as other validators report them.
    if (check.Verdict == TqzSignatureVerdict::svValid && !gapIsContents) {
        check.Verdict = TqzSignatureVerdict::svInvalid;
        check.Reason = kGapNotContents;
    }
    // Bytes left out beside the /Contents string are not signed either.
    check.CoversWholeFile = gapIsContents && byteRange[2] + byteRange[3] == file.Size();
    return check;
}

}  // namespace qz::forms
