/*
 * Reads a standard security handler's encryption dictionary, accepts a password to obtain the file
 * key, and supplies per-object keys to decrypt and encrypt strings and streams; it also sets up
 * security for a document being written and writes the dictionary that describes it.
 * EncryptDictionaryValues::Read collects the entries without judging them, and the
 * DocumentSecurity constructor checks them, throwing ExUnsupportedFeature or ExInvalidPDFFile, and
 * picks the crypt methods and key length. CheckPassword or Authenticate then sets FFileKey. Every
 * method that needs a key goes through GetFileKey, which throws ExInvalidPassword until a password
 * has been accepted. ObjectKeyFor caches the last object key, and each accepted password clears
 * that cache.
 */
#include "filters/DocumentSecurity.h"

#include <cstdio>
#include <random>
#include <utility>

#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "filters/CryptStream.h"
#include "filters/MD5.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace qz::filters {

namespace {

// The generated owner password's number is below this (a 31-bit range).
constexpr uint32_t kOwnerPasswordNumberRange = 2147483647u;
// Security handlers known by name: the standard one, read here, and the
// public-key one, refused as unsupported.
constexpr const char* kKnownSecurityHandlers[] = {"Standard", "Adobe.PubSec"};
// The name of the one crypt filter a save defines.
constexpr const char* kStandardCryptFilter = "StdCF";

// Marked noreturn so that MethodOfFilter can end on a call to it without a return statement.
[[noreturn]] void Unsupported(const std::string& what) {
    throw core::ExUnsupportedFeature("Unsupported encryption: " + what);
}

[[noreturn]] void Missing(const char* key) {
    throw core::ExInvalidPDFFile(std::string(core::ExInvalidPDFFile::kMessage) +
                                 ": the encryption dictionary has no valid /" + key);
}

// The bytes of /O and /U at revisions 2 to 4, and how many of /U a check
// compares from revision 3 on.
constexpr size_t kStoredKeyValueLength = 32;
constexpr size_t kCheckedUserValueLength = 16;

// Returns quietly when the value is long enough; otherwise the message gives both counts, e.g. a
// 12-byte /U at revision 3 reads "has 12 bytes, fewer than 16".
void RequireLength(const char* key, const std::string& value, size_t least) {
    if (value.size() >= least) return;
    throw core::ExInvalidPDFFile(std::string(core::ExInvalidPDFFile::kMessage) + ": the encryption dictionary's /" +
                                 key + " has " + std::to_string(value.size()) + " bytes, fewer than " +
                                 std::to_string(least));
}

// An entry that is absent or of another type both come back as nullopt, so a /V written as a
// string counts as no /V at all.
std::optional<int64_t> IntegerOf(const core::TqzPDBaseObject* object) {
    if (!object || !object->IsInteger()) return std::nullopt;
    return static_cast<const core::TqzPDInteger*>(object)->GetValue();
}

std::optional<std::string> NameOf(const core::TqzPDBaseObject* object) {
    if (!object || !object->IsName()) return std::nullopt;
    return static_cast<const core::TqzPDName*>(object)->GetValue();
}

// Null for anything that is not a string; callers test the pointer rather than the type.
const core::TqzPDString* StringOf(const core::TqzPDBaseObject* object) {
    return object && object->IsString() ? static_cast<const core::TqzPDString*>(object) : nullptr;
}

// Each path either returns a method or throws: "Identity" needs no /CF entry, V2 maps to RC4,
// AESV2 to AES-128, and AESV3, an empty /CFM or any other name is refused.
CryptMethod MethodOfFilter(const EncryptDictionaryValues& values, const std::string& name) {
    // The reserved name needs no definition.
    if (name == "Identity") return CryptMethod::Identity;
    const auto it = values.cryptFilters.find(name);
    if (it == values.cryptFilters.end()) Unsupported("crypt filter /" + name + " is not defined");
    const std::string& method = it->second.method;
    if (method == "V2") return CryptMethod::RC4;
    if (method == "AESV2") return CryptMethod::AESV2;
    if (method == "AESV3") Unsupported("AES-256 (crypt filter /" + name + ")");
    if (method.empty()) Unsupported("crypt filter /" + name + " has no method");
    Unsupported("crypt filter method /" + method);
}

// The RC4 key length in bits the file gives: /Length, else (version 4) the
// /Length of the crypt filter in use, which producers write in bytes or
// bits; none when neither is there.
std::optional<int64_t> GivenKeyBits(const EncryptDictionaryValues& values, int64_t version) {
    // A top-level /Length wins even at version 4, before any crypt filter's /Length is consulted.
    if (values.length) return *values.length;
    if (version < 4) return std::nullopt;
    // /StmF's filter is tried before /StrF's, and the first of them that has a /Length decides.
    for (const auto& name : {values.stmF, values.strF}) {
        if (!name) continue;
        const auto it = values.cryptFilters.find(*name);
        if (it == values.cryptFilters.end() || !it->second.length) continue;
        const int64_t length = *it->second.length;
        // A value no greater than kMaxFileKeyLength is taken as bytes and multiplied by 8; a
        // larger one is taken as bits already.
        return length <= static_cast<int64_t>(kMaxFileKeyLength) ? length * 8 : length;
    }
    return std::nullopt;
}

// Renders /O or /U the way the file wrote it: hex inside angle brackets, or the raw bytes inside
// parentheses.
std::string Bracketed(const std::string& bytes, bool isHex) {
    // Appended, not prepended to a temporary string: GCC 12's optimiser
    // warns falsely (-Wrestrict) on "<" + std::string&& in a release build.
    const std::string inner = isHex ? core::StringToHex2(bytes) : bytes;
    std::string out;
    out.reserve(inner.size() + 2);
    out += isHex ? '<' : '(';
    out += inner;
    out += isHex ? '>' : ')';
    return out;
}

// The true argument marks the string as hex, so /O and /U are always written in hex form.
std::unique_ptr<core::TqzPDString> HexString(const std::string& bytes) {
    return std::make_unique<core::TqzPDString>(core::StringToHex2(bytes), true);
}

// Makes an owner password no one has been told, for settings opened with the user password: a
// fixed prefix, the local time as 14 digits (year % 10000 keeps it to four), and a number below
// kOwnerPasswordNumberRange.
std::string GeneratedOwnerPassword(platform::RandomSource* random) {
    const platform::LocalDateTime now = platform::GetClock().LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year % 10000, now.month, now.day,
                  now.hour, now.minute, now.second);
    uint32_t number = 0;
    // An injected random source is used when one is set; without it the number comes from
    // std::random_device.
    if (random) {
        number = random->Next(kOwnerPasswordNumberRange);
    } else {
        std::random_device entropy;
        // The modulo keeps the device's 32-bit value inside the same range that Next is given.
        number = static_cast<uint32_t>(entropy()) % kOwnerPasswordNumberRange;
    }
    return std::string("Veltrano") + stamp + std::to_string(number);
}

}  // namespace

// ---------------------------------------------------------------------------
// EncryptDictionaryValues

EncryptDictionaryValues EncryptDictionaryValues::Read(const core::TqzPDDictionary& encrypt,
                                                      const core::TqzPDBaseObject* id) {
    // Nothing is checked here: any entry of the wrong type is left empty, and the constructor
    // decides what is missing or refused.
    EncryptDictionaryValues v;
    v.filter = NameOf(encrypt.LookUp("Filter")).value_or("");
    v.V = IntegerOf(encrypt.LookUp("V"));
    v.R = IntegerOf(encrypt.LookUp("R"));
    v.length = IntegerOf(encrypt.LookUp("Length"));
    v.P = IntegerOf(encrypt.LookUp("P"));
    if (const auto* o = StringOf(encrypt.LookUp("O"))) {
        v.O = o->GetBytes();
        v.ownerIsHex = o->IsHexString();
    }
    if (const auto* u = StringOf(encrypt.LookUp("U"))) {
        v.U = u->GetBytes();
        v.userIsHex = u->IsHexString();
    }
    // Set only from a boolean; otherwise the struct's default stands.
    if (const auto* m = encrypt.LookUp("EncryptMetadata"); m && m->IsBoolean()) {
        v.encryptMetadata = static_cast<const core::TqzPDBoolean*>(m)->GetValue();
    }
    if (const auto* cf = encrypt.LookUp("CF"); cf && cf->IsDict()) {
        const auto& filters = *static_cast<const core::TqzPDDictionary*>(cf);
        // Each /CF entry that is a dictionary is recorded under its key name; other entries are
        // skipped, so /StmF naming one of those reads as undefined later.
        for (int32_t i = 0; i < filters.GetLength(); ++i) {
            const auto* entry = filters.GetValue(i);
            if (!entry || !entry->IsDict()) continue;
            const auto& filter = *static_cast<const core::TqzPDDictionary*>(entry);
            CryptFilterValues values;
            values.method = NameOf(filter.LookUp("CFM")).value_or("");
            values.length = IntegerOf(filter.LookUp("Length"));
            v.cryptFilters[filters.GetKey(i)] = values;
        }
    }
    v.stmF = NameOf(encrypt.LookUp("StmF"));
    v.strF = NameOf(encrypt.LookUp("StrF"));
    // Only the first /ID element is used; a missing or non-string one leaves fileID as it was.
    if (id && id->IsArray()) {
        const auto& ids = *static_cast<const core::TqzPDArray*>(id);
        if (ids.GetLength() > 0) {
            if (const auto* first = StringOf(ids.Get(0))) v.fileID = first->GetBytes();
        }
    }
    return v;
}

// ---------------------------------------------------------------------------
// DocumentSecurity: reading

DocumentSecurity::DocumentSecurity(const EncryptDictionaryValues& values) {
    // The checks run in a fixed order, so the first problem found names the exception: handler,
    // revision, AES-256, revision range, version, then the required entries.
    if (values.filter != "Standard") {
        Unsupported(values.filter.empty() ? std::string("no security handler named")
                                          : "security handler /" + values.filter);
    }
    if (!values.R) Unsupported("no revision given");
    const int64_t revision = *values.R;
    // AES-256 is tested before the 2-4 range so that revisions 5 and 6 report AES-256 rather than
    // an unknown revision.
    if (values.V == 5 || revision == 5 || revision == 6) {
        Unsupported("AES-256 (revision " + std::to_string(revision) + ")");
    }
    if (revision < 2 || revision > 4) Unsupported("revision " + std::to_string(revision));
    // Without /V the revision tells: 2 is RC4 of 40 bits, later ones RC4 of /Length.
    const int64_t version = values.V.value_or(revision == 2 ? 1 : 2);
    if (version != 1 && version != 2 && version != 4) {
        Unsupported("algorithm version " + std::to_string(version));
    }
    if (!values.O) Missing("O");
    if (!values.U) Missing("U");
    if (!values.P) Missing("P");

    // At version 4 an absent /StmF or /StrF means Identity, which leaves that kind of data
    // unencrypted.
    if (version == 4) {
        FStreamMethod = MethodOfFilter(values, values.stmF.value_or("Identity"));
        FStringMethod = MethodOfFilter(values, values.strF.value_or("Identity"));
    } else {
        FStreamMethod = FStringMethod = CryptMethod::RC4;
    }

    // Starts at the minimum; only AES or revision 3 or later with version 2 or above can change
    // it.
    uint32_t keyLength = kMinFileKeyLength;
    const bool aes = FStreamMethod == CryptMethod::AESV2 || FStringMethod == CryptMethod::AESV2;
    if (aes) {
        // AESV2 is AES-128: its key length is the method's, whatever /Length says.
        keyLength = kMaxFileKeyLength;
    } else if (revision >= 3 && version >= 2) {
        // Revision 2 and version 1 are 40-bit by definition, whatever
        // /Length says; later ones default to 40 bits too.
        if (const std::optional<int64_t> bits = GivenKeyBits(values, version)) {
            // Example: 44 bits fails the multiple-of-8 test; 128 passes only if it lies between
            // the minimum and maximum lengths in bits.
            if (*bits % 8 != 0 || *bits < kMinFileKeyLength * 8 || *bits > kMaxFileKeyLength * 8) {
                Unsupported("key length of " + std::to_string(*bits) + " bits");
            }
            keyLength = static_cast<uint32_t>(*bits / 8);
        } else {
            // Recorded so that CheckPassword can retry at the maximum length when no length was
            // given.
            FKeyLengthDefaulted = true;
        }
    }

    // /O is 32 bytes, all of which make the key; of /U revision 2 checks
    // all 32, later ones the first 16. Shorter values match no password;
    // bytes past the 32nd count for nothing and are not written back.
    RequireLength("O", *values.O, kStoredKeyValueLength);
    RequireLength("U", *values.U, revision >= 3 ? kCheckedUserValueLength : kStoredKeyValueLength);

    FVersion = static_cast<int32_t>(version);
    FKeyValues.revision = static_cast<int32_t>(revision);
    SetKeyLength(keyLength);
    // substr keeps at most the first 32 bytes, and shorter values were already refused above.
    FKeyValues.ownerValue = values.O->substr(0, kStoredKeyValueLength);
    FKeyValues.userValue = values.U->substr(0, kStoredKeyValueLength);
    // /P is a 32-bit field; files write it signed or unsigned.
    FKeyValues.permissions = static_cast<int32_t>(static_cast<uint32_t>(*values.P & 0xFFFFFFFF));
    FKeyValues.fileID = values.fileID;
    // Only revision 4 knows /EncryptMetadata; earlier ones encrypt all.
    FKeyValues.encryptMetadata = revision >= 4 ? values.encryptMetadata : true;
    FOwnerIsHex = values.ownerIsHex;
    FUserIsHex = values.userIsHex;
}

// AES on either method gives the AES level; otherwise a 5-byte key is the 40-bit level and any
// other length counts as the 128-bit level.
void DocumentSecurity::SetKeyLength(uint32_t keyLength) {
    FKeyValues.keyLength = keyLength;
    if (FStreamMethod == CryptMethod::AESV2 || FStringMethod == CryptMethod::AESV2) {
        FLevel = TqzPDFEncryptionLevel::elAES_128Bit;
    } else {
        FLevel = keyLength == 5 ? TqzPDFEncryptionLevel::elRC4_40Bit : TqzPDFEncryptionLevel::elRC4_128Bit;
    }
}

// Compares the methods, the defaulted-length flag, revision, key length, /O, /P, file ID and
// metadata flag; /U, the version and the hex flags are not compared.
bool DocumentSecurity::DecryptsAlike(const DocumentSecurity& other) const {
    const StandardKeyValues& mine = FKeyValues;
    const StandardKeyValues& theirs = other.FKeyValues;
    return FStringMethod == other.FStringMethod && FStreamMethod == other.FStreamMethod &&
           FKeyLengthDefaulted == other.FKeyLengthDefaulted && mine.revision == theirs.revision &&
           mine.keyLength == theirs.keyLength && mine.ownerValue == theirs.ownerValue &&
           mine.permissions == theirs.permissions && mine.fileID == theirs.fileID &&
           mine.encryptMetadata == theirs.encryptMetadata;
}

// True for either known handler name, including the public-key one that the constructor refuses; a
// missing or non-name /Filter gives false.
bool DocumentSecurity::IsKnownHandlerDictionary(const core::TqzPDDictionary& encrypt) {
    const std::optional<std::string> filter = NameOf(encrypt.LookUp("Filter"));
    if (!filter) return false;
    for (const char* known : kKnownSecurityHandlers) {
        if (*filter == known) return true;
    }
    return false;
}

std::unique_ptr<DocumentSecurity> DocumentSecurity::FromDictionary(const core::TqzPDDictionary& encrypt,
                                                                   const core::TqzPDBaseObject* id) {
    return std::make_unique<DocumentSecurity>(EncryptDictionaryValues::Read(encrypt, id));
}

// Returns 0 and marks the caller as owner when decrypting /O with this password yields a user
// password that authenticates; -1 otherwise, leaving the state unchanged.
int32_t DocumentSecurity::CheckOwnerPassword(const std::string& password, std::string& userPassword) {
    // /O holds the padded user password; checking it whole avoids guessing
    // where the password ends.
    const std::string padded = DecryptOwnerValue(FKeyValues, password);
    auto key = AuthenticateUser(FKeyValues, padded);
    if (!key) return -1;
    FFileKey = std::move(key);
    FIsOwner = true;
    // An object key cached under the previous file key must not be handed out again.
    FLastKey.reset();
    userPassword = StripPadding(padded);
    return 0;
}

// Same result convention as CheckOwnerPassword, but the caller gets only the rights in /P.
int32_t DocumentSecurity::CheckUserPassword(const std::string& password) {
    auto key = AuthenticateUser(FKeyValues, password);
    if (!key) return -1;
    FFileKey = std::move(key);
    FIsOwner = false;
    FLastKey.reset();
    return 0;
}

// Example: a revision 3 file without /Length whose key is really 128-bit fails at the minimum
// length, succeeds at the maximum, and keeps that length and the RC4 128-bit level; on a second
// failure the minimum is restored.
bool DocumentSecurity::CheckPassword(TqzEncryptionSettings& settings, const std::string& password) {
    if (TryPassword(settings, password)) return true;
    if (!FKeyLengthDefaulted) return false;
    // Without a key length the key is 40 bits, but some producers leave
    // /Length out of 128-bit files: the password check tells which.
    SetKeyLength(kMaxFileKeyLength);
    if (TryPassword(settings, password)) return true;
    SetKeyLength(kMinFileKeyLength);
    return false;
}

// The owner check comes first, so a password that is both owner and user password gets full rights
// and keeps itself as the owner password.
bool DocumentSecurity::TryPassword(TqzEncryptionSettings& settings, const std::string& password) {
    std::string userPassword;
    if (CheckOwnerPassword(password, userPassword) == 0) {
        settings.SetEnabled(true);
        settings.SetOwnerPassword(password);
        settings.SetUserPassword(userPassword);
        settings.SetUserPermissions(TqzUserPermissions::All());
        settings.SetLevel(FLevel);
        settings.SetAlgorithm(GetAlgorithm());
        return true;
    }
    if (CheckUserPassword(password) != 0) return false;
    settings.SetEnabled(true);
    settings.SetUserPassword(password);
    settings.SetUserPermissions(GetUserPermissions());
    settings.SetLevel(FLevel);
    settings.SetAlgorithm(GetAlgorithm());
    settings.SetIsOwner(false);
    // A user-password opening has no owner password to report, so a generated one fills that slot.
    settings.SetOwnerPassword(GeneratedOwnerPassword(FRandom));
    return true;
}

void DocumentSecurity::Authenticate(TqzEncryptionSettings& settings, const std::string& password) {
    if (!CheckPassword(settings, password)) throw core::ExInvalidPassword();
}

// The owner gets every right; otherwise the /P bits are read according to the revision.
TqzUserPermissions DocumentSecurity::GetUserPermissions() const {
    if (FIsOwner) return TqzUserPermissions::All();
    return PermissionsFromP(FKeyValues.permissions, FKeyValues.revision);
}

TqzCryptAlgorithm DocumentSecurity::GetAlgorithm() const {
    return FLevel == TqzPDFEncryptionLevel::elAES_128Bit ? TqzCryptAlgorithm::cryptAES : TqzCryptAlgorithm::cryptRC4;
}

// Throws until CheckOwnerPassword or CheckUserPassword has succeeded.
const std::string& DocumentSecurity::GetFileKey() const {
    if (!FFileKey) throw core::ExInvalidPassword();
    return *FFileKey;
}

void DocumentSecurity::FillFileSettings(TqzEncryptionSettings& settings) const {
    settings.SetLevel(FLevel);
    settings.SetAlgorithm(GetAlgorithm());
    settings.SetPermission(FKeyValues.permissions);
    settings.SetFileID(FKeyValues.fileID);
    settings.SetEncryptMetadata(FKeyValues.encryptMetadata);
    settings.SetOwnerPassword(Bracketed(FKeyValues.ownerValue, FOwnerIsHex));
    settings.SetUserPassword(Bracketed(FKeyValues.userValue, FUserIsHex));
}

// Single-entry cache keyed by method, object and generation; the returned reference points into
// FLastKey, so it stays valid only until a call asks for a different key.
const std::string& DocumentSecurity::ObjectKeyFor(CryptMethod method, uint32_t objNumber, uint32_t genNumber) {
    const std::string& fileKey = GetFileKey();
    if (!FLastKey || FLastKey->method != method || FLastKey->objNumber != objNumber ||
        FLastKey->genNumber != genNumber) {
        FLastKey = CachedKey{method, objNumber, genNumber, ObjectKey(fileKey, method, objNumber, genNumber)};
    }
    return FLastKey->key;
}

std::string DocumentSecurity::DecryptString(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) {
    return DecryptWithObjectKey(FStringMethod, ObjectKeyFor(FStringMethod, objNumber, genNumber), bytes);
}

// Identity streams, cross-reference streams, and metadata streams when metadata is not encrypted
// are all left as they are.
bool DocumentSecurity::IsStreamEncrypted(const core::TqzPDDictionary& streamDict) const {
    if (FStreamMethod == CryptMethod::Identity) return false;
    const core::TqzPDBaseObject* type = streamDict.LookUp("Type");
    if (type && type->IsName("XRef")) return false;
    if (type && type->IsName("Metadata") && !FKeyValues.encryptMetadata) return false;
    return true;
}

core::TqzStreamPtr DocumentSecurity::MakeDecryptStream(core::TqzStreamPtr raw, uint32_t objNumber,
                                                       uint32_t genNumber) {
    // Called only for its exception, so an unauthenticated caller fails here even when the method
    // is Identity.
    GetFileKey();
    if (FStreamMethod == CryptMethod::Identity) return raw;
    return std::make_shared<TqzCryptStream>(std::move(raw), FStreamMethod,
                                            ObjectKeyFor(FStreamMethod, objNumber, genNumber));
}

std::string DocumentSecurity::EncryptString(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) {
    return EncryptWithObjectKey(FStringMethod, ObjectKeyFor(FStringMethod, objNumber, genNumber), bytes);
}

std::string DocumentSecurity::EncryptStreamData(const std::string& bytes, uint32_t objNumber,
                                                uint32_t genNumber) {
    return EncryptWithObjectKey(FStreamMethod, ObjectKeyFor(FStreamMethod, objNumber, genNumber), bytes);
}

core::TqzStreamPtr DocumentSecurity::MakeEncryptStream(core::TqzStreamPtr plain, uint32_t objNumber,
                                                       uint32_t genNumber) {
    GetFileKey();
    if (FStreamMethod == CryptMethod::Identity) return plain;
    return std::make_shared<TqzCryptStream>(std::move(plain), FStreamMethod,
                                            ObjectKeyFor(FStreamMethod, objNumber, genNumber));
}

// ---------------------------------------------------------------------------
// DocumentSecurity: writing

std::unique_ptr<DocumentSecurity> DocumentSecurity::ForOutput(const TqzEncryptionSettings& settings,
                                                              const std::string& creationDate) {
    // The level fixes version and revision (40-bit RC4: 1/2, 128-bit RC4: 2/3, AES: 4/4), and one
    // method serves both strings and streams.
    std::unique_ptr<DocumentSecurity> s(new DocumentSecurity());
    const TqzPDFEncryptionLevel level = settings.Level();
    s->FLevel = level;
    switch (level) {
        case TqzPDFEncryptionLevel::elRC4_40Bit:
            s->FVersion = 1;
            s->FKeyValues.revision = 2;
            break;
        case TqzPDFEncryptionLevel::elRC4_128Bit:
            s->FVersion = 2;
            s->FKeyValues.revision = 3;
            break;
        case TqzPDFEncryptionLevel::elAES_128Bit:
            s->FVersion = 4;
            s->FKeyValues.revision = 4;
            break;
    }
    const CryptMethod method =
        level == TqzPDFEncryptionLevel::elAES_128Bit ? CryptMethod::AESV2 : CryptMethod::RC4;
    s->FStreamMethod = s->FStringMethod = method;

    StandardKeyValues& kv = s->FKeyValues;
    kv.keyLength = KeyLength(level);
    // The file ID is the MD5 of a fixed name plus the creation date, so the same date always gives
    // the same 16-byte ID.
    const std::string seed = "Output1.pdf" + creationDate;
    TqzMD5Context md5;
    MD5Init(md5);
    MD5Update(md5, seed.data(), seed.size());
    uint8_t id[16];
    MD5Final(md5, id);
    kv.fileID.assign(reinterpret_cast<const char*>(id), 16);
    kv.permissions = PermissionValue(settings.UserPermissions(), level);
    // Written documents always encrypt their metadata.
    kv.encryptMetadata = true;
    // Order matters: /O comes from both passwords, kv then goes whole to ComputeFileKey with its
    // owner value, permissions and ID already in place, and /U, made from the file key, comes
    // last.
    kv.ownerValue = ComputeOwnerValue(settings.OwnerPassword(), settings.UserPassword(), kv.revision,
                                      kv.keyLength);
    s->FFileKey = ComputeFileKey(kv, settings.UserPassword());
    kv.userValue = ComputeUserValue(*s->FFileKey, kv.revision, kv.fileID);
    // The writer holds the key, so GetUserPermissions reports every right.
    s->FIsOwner = true;
    return s;
}

std::unique_ptr<core::TqzPDDictionary> DocumentSecurity::MakeEncryptDictionary(core::TqzParentDocument* doc) const {
    auto dict = std::make_unique<core::TqzPDDictionary>(doc);
    FillEncryptDictionary(*dict);
    return dict;
}

// Existing entries are cleared first, so refilling a loaded dictionary leaves none of its old keys
// behind.
void DocumentSecurity::FillEncryptDictionary(core::TqzPDDictionary& dict) const {
    dict.GetDict()->Entries().clear();
    dict.Add("Filter", std::make_unique<core::TqzPDName>("Standard"));
    dict.Add("U", HexString(FKeyValues.userValue));
    dict.Add("O", HexString(FKeyValues.ownerValue));
    dict.Add("P", std::make_unique<core::TqzPDInteger>(FKeyValues.permissions));
    dict.Add("V", std::make_unique<core::TqzPDInteger>(FVersion));
    dict.Add("R", std::make_unique<core::TqzPDInteger>(FKeyValues.revision));
    if (FVersion == 4) {
        // One crypt filter serves both kinds of data unless a loaded file
        // encrypted them differently.
        auto filterFor = [&](CryptMethod method) {
            auto filter = std::make_unique<core::TqzPDDictionary>(dict.GetParentDoc());
            filter->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(FKeyValues.keyLength)));
            filter->Add("AuthEvent", std::make_unique<core::TqzPDName>("DocOpen"));
            filter->Add("CFM", std::make_unique<core::TqzPDName>(method == CryptMethod::AESV2 ? "AESV2" : "V2"));
            return filter;
        };
        // Example: streams AESV2 and strings RC4 give StdCF (AESV2) and StrCF (V2), with /StmF
        // StdCF and /StrF StrCF; if both are Identity, /CF stays empty and both names are
        // Identity.
        const CryptMethod main = FStreamMethod != CryptMethod::Identity ? FStreamMethod : FStringMethod;
        const bool second = FStringMethod != CryptMethod::Identity && FStringMethod != main;
        auto filters = std::make_unique<core::TqzPDDictionary>(dict.GetParentDoc());
        if (main != CryptMethod::Identity) filters->Add(kStandardCryptFilter, filterFor(main));
        if (second) filters->Add("StrCF", filterFor(FStringMethod));
        auto nameFor = [&](CryptMethod method, bool isString) -> std::string {
            if (method == CryptMethod::Identity) return "Identity";
            return isString && second ? "StrCF" : kStandardCryptFilter;
        };
        dict.Add("CF", std::move(filters));
        dict.Add("StmF", std::make_unique<core::TqzPDName>(nameFor(FStreamMethod, false)));
        dict.Add("StrF", std::make_unique<core::TqzPDName>(nameFor(FStringMethod, true)));
    }
    if (!FKeyValues.encryptMetadata) dict.Add("EncryptMetadata", std::make_unique<core::TqzPDBoolean>(false));
    // /Length is written in bits, e.g. a 5-byte key is written as 40.
    dict.Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(FKeyValues.keyLength * 8)));
}

}  // namespace qz::filters
