// The crypt stream and the key algorithms on their own: object keys, block
// reading and writing, AES framing errors, /P values, the password checks'
// side effects and the /Encrypt dictionary a save writes. Interoperation
// with qpdf is in Security_test.cpp.
#include <gtest/gtest.h>
#include <openssl/evp.h>


#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDString.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDXRef.h"
#include "filters/CryptStream.h"
#include "filters/DocumentSecurity.h"
#include "filters/StandardSecurity.h"
#include "filters/tests/TestSupport.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "testing/Regex.h"

using namespace qz;
using namespace qz::filters;
using namespace qz::filters::test;

namespace {

// Computes MD5 with OpenSSL's one-shot EVP_Digest, as a reference independent of the code under
// test; returns as many bytes as OpenSSL reports, 16 for MD5.
std::string Md5ByOpenSsl(const std::string& data) {
    unsigned char d[16];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(d), n);
}

// Serializes an object as a save would, against a fresh cross-reference table, and returns the
// text so tests can match it against a pattern.
std::string SavedText(core::TqzPDBaseObject& object) {
    core::TqzMemoryStream out;
    core::TqzPDXRef xref;
    object.SaveToStream(out, false, xref);
    return out.Bytes();
}

// Labels methods in trace messages; any value other than RC4 and AESV2 reads as "Identity".
const char* MethodName(CryptMethod m) {
    return m == CryptMethod::RC4 ? "RC4" : m == CryptMethod::AESV2 ? "AESV2" : "Identity";
}

}  // namespace

TEST(ObjectKey, MaterialIsFileKeyNumberGenerationAndSaltOnceForAES) {
    const std::string fileKey40("\x01\x02\x03\x04\x05", 5);
    // Object 12, generation 0 of a 40-bit file: ten bytes of MD5(key, 0C 00 00 00 00).
    EXPECT_EQ(ObjectKey(fileKey40, CryptMethod::RC4, 12, 0),
              Md5ByOpenSsl(fileKey40 + std::string("\x0C\x00\x00\x00\x00", 5)).substr(0, 10));
    // A 16-byte key keeps the whole digest, since key length plus five is 21, more than MD5's 16
    // bytes; the 5-byte key above keeps 10.
    const std::string fileKey128 = RandomBytes(16, 7);
    // Object number 0x1234 is three bytes, low first (34 12 00), and generation 7 is two (07 00).
    const std::string material = fileKey128 + std::string("\x34\x12\x00\x07\x00", 5);
    EXPECT_EQ(ObjectKey(fileKey128, CryptMethod::RC4, 0x1234, 7), Md5ByOpenSsl(material));
    // AES appends the four salt bytes after number and generation before hashing.
    EXPECT_EQ(ObjectKey(fileKey128, CryptMethod::AESV2, 0x1234, 7), Md5ByOpenSsl(material + "sAlT"));
    // Identity uses no key, so the result is empty.
    EXPECT_EQ(ObjectKey(fileKey128, CryptMethod::Identity, 1, 0), "");
}

TEST(CryptStream, ReadsInAnyPieceSizeWhatOneCallDecrypts) {
    const std::string key16 = RandomBytes(16, 3);
    for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2, CryptMethod::Identity}) {
        // Lengths 15, 16 and 17 straddle one AES block, and 200003 spans many reads of every chunk
        // size.
        for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{200003}}) {
            SCOPED_TRACE(std::string(MethodName(method)) + " length " + std::to_string(length));
            const std::string plain = RandomBytes(length, static_cast<uint32_t>(length));
            const std::string cipher = EncryptWithObjectKey(method, key16, plain);
            // Asserting the string round trip first means any later mismatch lies in the stream,
            // not in the reference ciphertext.
            ASSERT_TRUE(Same(DecryptWithObjectKey(method, key16, cipher), plain));
            TqzCryptStream stream(Mem(cipher), method, key16);
            EXPECT_EQ(stream.GetType(), core::TqzStreamType::stCrypt);
            // The test expects GetSize 0 from a crypt stream whatever the data's length.
            EXPECT_EQ(stream.GetSize(), 0);
            // Chunk sizes run from 1 byte to more than the data; a Reset before each makes every
            // pass start at the first byte.
            for (uint32_t chunk : {1u, 7u, 4096u, 70000u, 300000u}) {
                stream.Reset();
                EXPECT_TRUE(Same(ReadBlocks(stream, chunk), plain)) << "chunk " << chunk;
            }
            stream.Reset();
            EXPECT_TRUE(Same(GetChars(stream), plain));
        }
    }
}

TEST(CryptStream, WritesInBlocksWhatOneCallEncrypts) {
    const std::string key16 = RandomBytes(16, 4);
    for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2}) {
        for (size_t length : {size_t{0}, size_t{5}, size_t{16}, size_t{65536}, size_t{200003}}) {
            SCOPED_TRACE(std::string(MethodName(method)) + " length " + std::to_string(length));
            const std::string plain = RandomBytes(length, 9);
            TqzCryptStream stream(Mem(plain), method, key16);
            core::TqzMemoryStream out;
            // Count 0 encrypts the whole source; the return is the number of ciphertext bytes
            // written.
            const int32_t written = stream.Write(out, 0);
            const std::string expected = EncryptWithObjectKey(method, key16, plain);
            EXPECT_TRUE(Same(out.Bytes(), expected));
            EXPECT_EQ(written, static_cast<int32_t>(expected.size()));
            // Read as a stream in any piece size, the same bytes.
            for (uint32_t chunk : {1u, 7u, 4096u, 70000u}) {
                // A fresh TqzEncryptingStream for each chunk size, since it is read to the end and
                // never reset.
                TqzEncryptingStream reading(Mem(plain), method, key16);
                EXPECT_TRUE(Same(ReadBlocks(reading, chunk), expected)) << "chunk " << chunk;
            }
            TqzEncryptingStream byChar(Mem(plain), method, key16);
            EXPECT_TRUE(Same(GetChars(byChar), expected));
            // RC4 keeps the length; AES adds the vector and pads to whole blocks.
            const size_t want = method == CryptMethod::RC4 ? length : 16 + (length / 16 + 1) * 16;
            EXPECT_EQ(expected.size(), want);
        }
    }
    // A count takes only that many bytes of the source, from where it stands.
    const std::string plain = RandomBytes(1000, 5);
    auto source = Mem(plain);
    // The stream starts from the source's current position, 100, so a count of 300 covers bytes
    // 100 to 399.
    source->SetPosition(100, platform::SeekOrigin::Beginning);
    TqzCryptStream stream(source, CryptMethod::AESV2, key16);
    core::TqzMemoryStream out;
    stream.Write(out, 300);
    EXPECT_TRUE(Same(out.Bytes(), EncryptWithObjectKey(CryptMethod::AESV2, key16, plain.substr(100, 300))));
    // A failure reaches the caller: nothing is written short in silence.
    TqzCryptStream orphan(nullptr, CryptMethod::RC4, key16);
    // With no source, Write raises ExInvalidStream instead of returning a short count.
    EXPECT_THROW(orphan.Write(out, 0), core::streams::ExInvalidStream);
    // A nine-byte key is refused for AES when the stream is built.
    EXPECT_THROW(TqzCryptStream(Mem("x"), CryptMethod::AESV2, "short key"), core::streams::ExInvalidKeyLen);
}

TEST(CryptStream, DamagedAESDataReadsAsAStringOfItDecrypts) {
    // A stream read in any piece size gives what the string rule gives:
    // whole blocks kept, a piece of a block dropped, nothing raised.
    const std::string key = RandomBytes(16, 11);
    const std::string plain = RandomBytes(100003, 12);
    const std::string good = EncryptWithObjectKey(CryptMethod::AESV2, key, plain);
    for (const std::string& data : {std::string(), good.substr(0, 1), good.substr(0, 16),
                                    good.substr(0, 21), good.substr(0, 70000 + 5), good + "xyz"}) {
        SCOPED_TRACE(data.size());
        const std::string expected = DecryptWithObjectKey(CryptMethod::AESV2, key, data);
        // Whole blocks after the 16-byte vector: 21 bytes give (21 - 16) / 16 * 16 = 0, 70005 give
        // 69984, and the good data plus "xyz" gives 100016.
        const size_t blocks = data.size() < 16 ? 0 : (data.size() - 16) / 16 * 16;
        EXPECT_TRUE(
            Same(expected, (std::string(plain) + std::string(16, '\x0D')).substr(0, blocks)));
        TqzCryptStream stream(Mem(data), CryptMethod::AESV2, key);
        for (uint32_t chunk : {5u, 4096u, 300000u}) {
            // Reset before each chunk size so every pass starts at the vector.
            stream.Reset();
            EXPECT_TRUE(Same(ReadBlocks(stream, chunk), expected)) << "chunk " << chunk;
        }
    }
    // 32 bytes whose block is all padding decrypt to nothing.
    const std::string padOnly = EncryptWithObjectKey(CryptMethod::AESV2, key, "");
    // 16 bytes of vector and one block holding nothing but padding.
    ASSERT_EQ(padOnly.size(), 32u);
    TqzCryptStream stream(Mem(padOnly), CryptMethod::AESV2, key);
    EXPECT_EQ(ReadBlocks(stream, 5), "");
}

TEST(CryptStream, CiphertextBeginningFeFfIsDecryptedAsBytes) {
    // A ciphertext that looks like a UTF-16 marker must still decrypt byte for byte.
    const std::string key = RandomBytes(10, 12);
    // RC4 XORs a keystream into the data, so encrypting zeros yields the keystream itself.
    const std::string keystream = EncryptWithObjectKey(CryptMethod::RC4, key, std::string(8, '\0'));
    std::string plain = "AB\x01\x02xyz!";
    // The first two plaintext bytes are chosen so that XOR with the keystream gives FE FF.
    plain[0] = static_cast<char>(keystream[0] ^ '\xFE');
    plain[1] = static_cast<char>(keystream[1] ^ '\xFF');
    const std::string cipher = EncryptWithObjectKey(CryptMethod::RC4, key, plain);
    ASSERT_EQ(cipher.substr(0, 2), "\xFE\xFF");
    // Decryption must return the bytes as they are, not treat FE FF as a text marker.
    EXPECT_EQ(DecryptWithObjectKey(CryptMethod::RC4, key, cipher), plain);
}

TEST(Permissions, PValueAndRightsFromP) {
    using enum TqzUserPermissionsType;
    struct Case {
        TqzUserPermissions rights;
        TqzPDFEncryptionLevel level;
        int32_t p;
    };
    // -64 is no rights at 40 bits and -3904 no rights at the 128-bit levels; each granted right
    // adds its bit: print 4, form fill 256, assembly 1024, high-resolution print 2048.
    const Case cases[] = {
        {{AllowPrint}, TqzPDFEncryptionLevel::elRC4_40Bit, -60},
        {{}, TqzPDFEncryptionLevel::elRC4_40Bit, -64},
        {TqzUserPermissions::All(), TqzPDFEncryptionLevel::elRC4_40Bit, -4},
        {TqzUserPermissions::All(), TqzPDFEncryptionLevel::elAES_128Bit, -4},
        {{}, TqzPDFEncryptionLevel::elRC4_128Bit, -3904},
        // High-resolution printing needs printing.
        {{AllowHighResPrint}, TqzPDFEncryptionLevel::elRC4_128Bit, -3904},
        {{AllowPrint, AllowHighResPrint}, TqzPDFEncryptionLevel::elRC4_128Bit, -3904 + 4 + 2048},
        {{AllowFormFill, AllowDocAssembly}, TqzPDFEncryptionLevel::elAES_128Bit, -3904 + 256 + 1024},
    };
    // ToByte of the rights is printed on failure to identify the case.
    for (const Case& c : cases) EXPECT_EQ(PermissionValue(c.rights, c.level), c.p) << int(c.rights.ToByte());

    // Revision 2 knows only the four low rights and grants the others.
    EXPECT_EQ(PermissionsFromP(-64, 2).ToByte(), (TqzUserPermissions{AllowFormFill, AllowAccessibility, AllowDocAssembly,
                                                                     AllowHighResPrint})
                                                    .ToByte());
    // -3904 read at revision 3 grants nothing.
    EXPECT_EQ(PermissionsFromP(-3904, 3), TqzUserPermissions{});
    // An AES file whose /P clears 2048 withholds high-resolution printing only.
    TqzUserPermissions allButHighRes = TqzUserPermissions::All();
    allButHighRes.Exclude(AllowHighResPrint);
    // -4 - 2048 = -2052 differs from all rights only in the 2048 bit.
    EXPECT_EQ(PermissionsFromP(-4 - 2048, 4), allButHighRes);
}

TEST(StandardSecurity, PaddingComesOffExactly) {
    for (const std::string& pw : {std::string(), std::string("user"), std::string("x\x28"),
                                  std::string("\x28\xBF"), std::string(32, 'q')}) {
        // Each password, padded and stripped, comes back byte for byte; 32 characters leave no
        // room for padding, and the empty one is all padding.
        EXPECT_EQ(StripPadding(PaddedPassword(pw)), pw);
    }
}

namespace {

// Counts every use of the process-wide generator.
class WatchedRandom final : public platform::RandomSource {
public:
    // Both Seed and Next count as uses; Next always returns 0.
    void Seed(uint32_t) override { ++uses; }
    uint32_t Next(uint32_t) override {
        ++uses;
        return 0;
    }
    int uses = 0;
};

TqzEncryptionSettings OutputSettings(TqzPDFEncryptionLevel level, const std::string& user, const std::string& owner,
                                     TqzUserPermissions rights) {
    // Settings for writing an encrypted file, switched on, with the given level, passwords and
    // rights.
    TqzEncryptionSettings s;
    s.SetEnabled(true);
    s.SetLevel(level);
    s.SetUserPassword(user);
    s.SetOwnerPassword(owner);
    s.SetUserPermissions(rights);
    return s;
}

// The values of a file written with `output`'s dictionary.
EncryptDictionaryValues ValuesOf(const DocumentSecurity& output) {
    // The file ID is wrapped as a hex string in a one-element ID array, as a reader finds it in a
    // saved file, and Read parses both with the dictionary.
    auto dict = output.MakeEncryptDictionary(nullptr);
    core::TqzPDArray id;
    id.Add(std::make_unique<core::TqzPDString>(core::StringToHex2(output.GetFileID()), true));
    return EncryptDictionaryValues::Read(*dict, &id);
}

}  // namespace

TEST(DocumentSecurity, OpensWhatItWroteAtEveryLevel) {
    using enum TqzUserPermissionsType;
    for (auto level : {TqzPDFEncryptionLevel::elRC4_40Bit, TqzPDFEncryptionLevel::elRC4_128Bit,
                       TqzPDFEncryptionLevel::elAES_128Bit}) {
        SCOPED_TRACE(int(level));
        // ForOutput derives the keys from the settings and the date string; input sees only the
        // dictionary values, as when the saved file is opened.
        auto output = DocumentSecurity::ForOutput(OutputSettings(level, "us", "ow", {AllowPrint, AllowCopy}), "D:2024");
        DocumentSecurity input(ValuesOf(*output));
        EXPECT_EQ(input.GetLevel(), level);
        TqzEncryptionSettings settings;
        // A correct user password fills settings, including the rights read from /P.
        ASSERT_TRUE(input.CheckPassword(settings, "us"));
        EXPECT_EQ(input.GetFileKey(), output->GetFileKey());
        EXPECT_EQ(settings.UserPermissions(), input.GetUserPermissions());
        EXPECT_TRUE(settings.UserPermissions().Contains(AllowPrint));
        EXPECT_FALSE(settings.UserPermissions().Contains(AllowModify));
        const std::string cipher = output->EncryptString("text", 4, 0);
        EXPECT_EQ(input.DecryptString(cipher, 4, 0), "text");
        // Object 5 yields a different object key, so the text does not come back.
        EXPECT_NE(input.DecryptString(cipher, 5, 0), "text");
    }
}

TEST(DocumentSecurity, UserPasswordCheckLeavesTheSharedGeneratorAlone) {
    auto output = DocumentSecurity::ForOutput(
        OutputSettings(TqzPDFEncryptionLevel::elRC4_40Bit, "", "owner", {}), "");
    WatchedRandom shared;
    // The watched generator becomes the process-wide source and the clock is fixed; the input gets
    // its own LinearRandom with seed 42 for the owner password.
    platform::SetRandomSource(&shared);
    platform::FixedClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1704164645)));  // 2024-01-02 03:04:05 UTC
    platform::SetClock(&clock);
    platform::LinearRandom own(42);
    DocumentSecurity input(ValuesOf(*output));
    input.SetOwnerPasswordRandom(&own);
    TqzEncryptionSettings settings;
    const bool opened = input.CheckPassword(settings, "");
    // Both globals are restored before the first ASSERT, which returns at once on failure and
    // would otherwise leave them installed for later tests.
    platform::SetClock(nullptr);
    platform::SetRandomSource(nullptr);
    ASSERT_TRUE(opened);
    // The user-password check made no call on the shared generator.
    EXPECT_EQ(shared.uses, 0);
    EXPECT_FALSE(settings.IsOwner());
    EXPECT_TRUE(settings.Enabled());
    platform::LinearRandom replay(42);
    // Owner password is the prefix, the fixed clock's time as 14 digits and the first number of a
    // generator seeded like own, which replay reproduces.
    EXPECT_EQ(settings.OwnerPassword(), "Veltrano20240102030405" + std::to_string(replay.Next(2147483647u)));
    // Without a source of its own the number comes from the system's entropy.
    DocumentSecurity again(ValuesOf(*output));
    TqzEncryptionSettings other;
    ASSERT_TRUE(again.CheckPassword(other, ""));
    // 1 to 10 digits follow, enough for any value up to 2147483647.
    EXPECT_TRUE(qz::testing::Regex("Veltrano[0-9]{14}[0-9]{1,10}").Matches(other.OwnerPassword()));
}

TEST(DocumentSecurity, NothingDecryptsBeforeAPasswordIsAccepted) {
    auto output = DocumentSecurity::ForOutput(OutputSettings(TqzPDFEncryptionLevel::elRC4_128Bit, "u", "o", {}), "");
    DocumentSecurity input(ValuesOf(*output));
    // Before any accepted password the handler has no file key, so both the string and the stream
    // path throw ExInvalidPassword.
    EXPECT_THROW(input.DecryptString("abc", 1, 0), core::ExInvalidPassword);
    EXPECT_THROW(input.MakeDecryptStream(Mem("abc"), 1, 0), core::ExInvalidPassword);
    TqzEncryptionSettings settings;
    // A preset level shows that a failed check writes nothing into settings.
    settings.SetLevel(TqzPDFEncryptionLevel::elAES_128Bit);
    EXPECT_FALSE(input.CheckPassword(settings, "wrong"));
    EXPECT_FALSE(settings.Enabled());  // untouched
    EXPECT_EQ(settings.Level(), TqzPDFEncryptionLevel::elAES_128Bit);
    try {
        // Authenticate reports the same failure by exception where CheckPassword returns false.
        input.Authenticate(settings, "wrong");
        FAIL() << "no exception";
    } catch (const core::ExInvalidPassword& e) {
        EXPECT_STREQ(e.what(), "Invalid password");
    }
}

TEST(DocumentSecurity, SaveValuesAndDictionary) {
    using enum TqzUserPermissionsType;
    auto rc4 = DocumentSecurity::ForOutput(OutputSettings(TqzPDFEncryptionLevel::elRC4_40Bit, "", "", {AllowPrint}), "");
    // Print alone at 40 bits: -64 + 4 = -60.
    EXPECT_EQ(rc4->GetPermissionValue(), -60);
    // No creation date: the identifier is the MD5 of "Output1.pdf" alone.
    EXPECT_EQ(Hex(rc4->GetFileID()), "91c46192d01bc5ef2a13e101cf4ccf84");
    auto dict = rc4->MakeEncryptDictionary(nullptr);
    const std::string text = SavedText(*dict);
    // /U and /O are 32 bytes each, written as 64 hex digits; 40-bit RC4 saves as /V 1 /R 2 /Length
    // 40.
    EXPECT_TRUE(qz::testing::Regex("<</Filter /Standard /U <[0-9A-F]{64}> /O <[0-9A-F]{64}> /P -60 "
                                   "/V 1 /R 2 /Length 40 >>")
                    .Matches(text))
        << text;

    // Same date, same identifier; another date, another one.
    auto a = DocumentSecurity::ForOutput(OutputSettings(TqzPDFEncryptionLevel::elAES_128Bit, "u", "o", {}), "D:2020");
    auto b = DocumentSecurity::ForOutput(OutputSettings(TqzPDFEncryptionLevel::elAES_128Bit, "u", "o", {}), "D:2020");
    auto c = DocumentSecurity::ForOutput(OutputSettings(TqzPDFEncryptionLevel::elAES_128Bit, "u", "o", {}), "D:2021");
    // The file ID depends on the date given to ForOutput: equal dates, equal IDs.
    EXPECT_EQ(a->GetFileID(), b->GetFileID());
    EXPECT_NE(a->GetFileID(), c->GetFileID());

    // An existing dictionary keeps nothing of an earlier encryption.
    core::TqzPDDictionary old;
    old.Add("Filter", std::make_unique<core::TqzPDName>("Standard"));
    old.Add("EncryptMetadata", std::make_unique<core::TqzPDBoolean>(false));
    old.Add("V", std::make_unique<core::TqzPDInteger>(1));
    old.Add("Foo", std::make_unique<core::TqzPDInteger>(7));
    // Filling replaces /V and drops /EncryptMetadata and /Foo, since the pattern allows no other
    // keys; /P -3904 is AES 128 with no rights.
    a->FillEncryptDictionary(old);
    EXPECT_TRUE(qz::testing::Regex("<</Filter /Standard /U <[0-9A-F]{64}> /O <[0-9A-F]{64}> /P -3904 /V 4 /R 4 "
                                            "/CF <</StdCF <</Length 16 /AuthEvent /DocOpen /CFM /AESV2 >> >> "
                                            "/StmF /StdCF /StrF /StdCF /Length 128 >>").Matches(SavedText(old)))
        << SavedText(old);
}

TEST(DocumentSecurity, EncryptionItDoesNotReadIsRefusedClearly) {
    auto base = [] {
        // A revision 3, 128-bit RC4 dictionary that the handler accepts; each case below changes
        // one or two values.
        EncryptDictionaryValues v;
        v.filter = "Standard";
        v.V = 2;
        v.R = 3;
        v.length = 128;
        v.P = -4;
        v.O = std::string(32, 'o');
        v.U = std::string(32, 'u');
        return v;
    };
    auto v4 = [&](const std::string& cfm) {
        // A V 4, R 4 dictionary with no /Length and one crypt filter, StdCF, of the given method
        // and length 16, used for both streams and strings.
        EncryptDictionaryValues v = base();
        v.V = 4;
        v.R = 4;
        v.length.reset();
        v.cryptFilters["StdCF"] = {cfm, 16};
        v.stmF = v.strF = "StdCF";
        return v;
    };
    struct Case {
        EncryptDictionaryValues values;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({base(), nullptr});
    {
        auto v = base();
        v.filter = "Adobe.PubSec";
        cases.push_back({v, "Unsupported encryption: security handler /Adobe.PubSec"});
    }
    {
        auto v = base();
        v.V = 5;
        v.R = 6;
        cases.push_back({v, "Unsupported encryption: AES-256 (revision 6)"});
    }
    {
        auto v = base();
        v.R = 5;
        cases.push_back({v, "Unsupported encryption: AES-256 (revision 5)"});
    }
    {
        auto v = base();
        v.R = 7;
        cases.push_back({v, "Unsupported encryption: revision 7"});
    }
    {
        auto v = base();
        v.V = 3;
        cases.push_back({v, "Unsupported encryption: algorithm version 3"});
    }
    {
        auto v = base();
        v.length = 41;
        cases.push_back({v, "Unsupported encryption: key length of 41 bits"});
    }
    {
        auto v = base();
        v.length = 256;
        cases.push_back({v, "Unsupported encryption: key length of 256 bits"});
    }
    cases.push_back({v4("AESV2"), nullptr});
    cases.push_back({v4("V2"), nullptr});
    cases.push_back({v4("AESV3"), "Unsupported encryption: AES-256 (crypt filter /StdCF)"});
    cases.push_back({v4("None"), "Unsupported encryption: crypt filter method /None"});
    {
        auto v = v4("AESV2");
        v.stmF = "Other";
        cases.push_back({v, "Unsupported encryption: crypt filter /Other is not defined"});
    }
    // A null message marks a case that must construct; the others must throw ExUnsupportedFeature
    // with exactly that text, and successful construction is recorded as a failure.
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_NO_THROW(DocumentSecurity{c.values});
            continue;
        }
        try {
            DocumentSecurity s(c.values);
            ADD_FAILURE() << "accepted; expected " << c.message;
        } catch (const core::ExUnsupportedFeature& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    auto noO = base();
    noO.O.reset();
    // A missing /O means a damaged file, not an unsupported one, so a different exception.
    EXPECT_THROW(DocumentSecurity{noO}, core::ExInvalidPDFFile);
}

TEST(DocumentSecurity, KeyLengthAndMethodsFollowTheDictionary) {
    EncryptDictionaryValues v;
    v.filter = "Standard";
    v.P = -4;
    v.O = std::string(32, 'o');
    v.U = std::string(32, 'u');
    struct Case {
        int64_t V, R;
        std::optional<int64_t> length, cfLength;
        std::string cfm;
        uint32_t keyLength;
        TqzPDFEncryptionLevel level;
    };
    // {2, 3, 56} gives 7 bytes at the 128-bit level because revision 3 selects the variant. A
    // filter length of 128 is read as bits, 16 bytes, and with /Length 128 and a filter length of
    // 5 the test expects 16.
    const Case cases[] = {
        {1, 2, std::nullopt, std::nullopt, "", 5, TqzPDFEncryptionLevel::elRC4_40Bit},
        // Revision 2 is 40-bit whatever /Length says.
        {2, 2, 128, std::nullopt, "", 5, TqzPDFEncryptionLevel::elRC4_40Bit},
        // Revision 3 with a 40-bit key (the variant follows /R, not the key length).
        {2, 3, 40, std::nullopt, "", 5, TqzPDFEncryptionLevel::elRC4_40Bit},
        {2, 3, 56, std::nullopt, "", 7, TqzPDFEncryptionLevel::elRC4_128Bit},
        // Without /Length, 40 bits, whatever the version.
        {2, 3, std::nullopt, std::nullopt, "", 5, TqzPDFEncryptionLevel::elRC4_40Bit},
        {4, 4, std::nullopt, std::nullopt, "V2", 5, TqzPDFEncryptionLevel::elRC4_40Bit},
        // AESV2 is 128 bits whatever /Length says; a crypt filter's length in bytes or bits.
        {4, 4, std::nullopt, std::nullopt, "AESV2", 16, TqzPDFEncryptionLevel::elAES_128Bit},
        {4, 4, 40, 5, "AESV2", 16, TqzPDFEncryptionLevel::elAES_128Bit},
        {4, 4, std::nullopt, 16, "AESV2", 16, TqzPDFEncryptionLevel::elAES_128Bit},
        {4, 4, std::nullopt, 128, "V2", 16, TqzPDFEncryptionLevel::elRC4_128Bit},
        {4, 4, 128, 5, "V2", 16, TqzPDFEncryptionLevel::elRC4_128Bit},
    };
    for (const Case& c : cases) {
        v.V = c.V;
        v.R = c.R;
        v.length = c.length;
        // v is reused, so the previous case's filters and names are cleared; only V 4 cases get
        // StdCF.
        v.cryptFilters.clear();
        v.stmF.reset();
        v.strF.reset();
        if (c.V == 4) {
            v.cryptFilters["StdCF"] = {c.cfm, c.cfLength};
            v.stmF = "StdCF";
            v.strF = "StdCF";
        }
        DocumentSecurity s(v);
        EXPECT_EQ(s.GetKeyLength(), c.keyLength) << c.V << " " << c.R;
        EXPECT_EQ(s.GetLevel(), c.level) << c.V << " " << c.R;
    }
    // Strings and streams may differ; /Identity needs no definition.
    v.V = 4;
    v.R = 4;
    v.length.reset();
    v.cryptFilters.clear();
    v.cryptFilters["StdCF"] = {"AESV2", 16};
    v.stmF = "StdCF";
    v.strF = "Identity";
    DocumentSecurity mixed(v);
    EXPECT_EQ(mixed.StreamMethod(), CryptMethod::AESV2);
    EXPECT_EQ(mixed.StringMethod(), CryptMethod::Identity);
    // With neither /StmF nor /StrF, streams default to Identity too.
    v.stmF.reset();
    v.strF.reset();
    DocumentSecurity identity(v);
    EXPECT_EQ(identity.StreamMethod(), CryptMethod::Identity);
}

TEST(EncryptDictionaryValues, ReadTakesStringsByTheirOwnForm) {
    core::TqzPDDictionary encrypt;
    encrypt.Add("Filter", std::make_unique<core::TqzPDName>("Standard"));
    encrypt.Add("V", std::make_unique<core::TqzPDInteger>(4));
    encrypt.Add("R", std::make_unique<core::TqzPDInteger>(4));
    // /O and /U of the 32 bytes they hold.
    std::string ownerHex;
    // Sixteen copies of 41FE give the 32-byte /O once decoded; /U is a 32-character literal that
    // starts with "(u)".
    for (int i = 0; i < 16; ++i) ownerHex += "41FE";
    const std::string user = "(u)" + std::string(29, 'x');
    encrypt.Add("O", std::make_unique<core::TqzPDString>(ownerHex, true));
    encrypt.Add("U", std::make_unique<core::TqzPDString>(user, false));
    encrypt.Add("P", std::make_unique<core::TqzPDInteger>(-1028));
    encrypt.Add("EncryptMetadata", std::make_unique<core::TqzPDBoolean>(false));
    auto filters = std::make_unique<core::TqzPDDictionary>();
    auto stdcf = std::make_unique<core::TqzPDDictionary>();
    stdcf->Add("CFM", std::make_unique<core::TqzPDName>("AESV2"));
    stdcf->Add("Length", std::make_unique<core::TqzPDInteger>(16));
    filters->Add("StdCF", std::move(stdcf));
    encrypt.Add("CF", std::move(filters));
    encrypt.Add("StmF", std::make_unique<core::TqzPDName>("StdCF"));
    // Identifiers: a literal one of 32 characters is 32 bytes, a short
    // hexadecimal one its decoded bytes; no length rule decides.
    core::TqzPDArray literalId;
    literalId.Add(std::make_unique<core::TqzPDString>("0123456789ABCDEF0123456789ABCDEF", false));
    core::TqzPDArray hexId;
    hexId.Add(std::make_unique<core::TqzPDString>("0A0B", true));

    const auto v = EncryptDictionaryValues::Read(encrypt, &literalId);
    EXPECT_EQ(v.fileID, "0123456789ABCDEF0123456789ABCDEF");
    // A hex ID becomes its 2 decoded bytes; with no ID array the file ID is empty.
    EXPECT_EQ(EncryptDictionaryValues::Read(encrypt, &hexId).fileID, "\x0A\x0B");
    EXPECT_EQ(EncryptDictionaryValues::Read(encrypt, nullptr).fileID, "");
    std::string owner;
    for (int i = 0; i < 16; ++i) owner += "\x41\xFE";
    EXPECT_EQ(*v.O, owner);
    // ownerIsHex and userIsHex keep each string's written form, which FillFileSettings uses below.
    EXPECT_TRUE(v.ownerIsHex);
    EXPECT_EQ(*v.U, user);
    EXPECT_FALSE(v.userIsHex);
    EXPECT_EQ(*v.P, -1028);
    EXPECT_FALSE(v.encryptMetadata);
    EXPECT_EQ(v.cryptFilters.at("StdCF").method, "AESV2");
    EXPECT_EQ(v.stmF, "StdCF");
    // No /StrF, so strings use Identity, as the handler reports further down.
    EXPECT_FALSE(v.strF.has_value());

    DocumentSecurity security(v);
    EXPECT_EQ(security.StreamMethod(), CryptMethod::AESV2);
    EXPECT_EQ(security.StringMethod(), CryptMethod::Identity);
    TqzEncryptionSettings read;
    security.FillFileSettings(read);
    // Passwords come back in their written form: the hex /O inside angle brackets, the literal /U
    // inside parentheses.
    EXPECT_EQ(read.OwnerPassword(), "<" + ownerHex + ">");
    EXPECT_EQ(read.UserPassword(), "(" + user + ")");
    EXPECT_EQ(read.Level(), TqzPDFEncryptionLevel::elAES_128Bit);
    EXPECT_EQ(read.Algorithm(), TqzCryptAlgorithm::cryptAES);
    EXPECT_EQ(read.Permission(), -1028);
    EXPECT_FALSE(read.GetEncryptMetadata());

    // Metadata stays plain when /EncryptMetadata is false; cross-reference
    // streams always do.
    core::TqzPDDictionary metadata, xref, page;
    metadata.Add("Type", std::make_unique<core::TqzPDName>("Metadata"));
    xref.Add("Type", std::make_unique<core::TqzPDName>("XRef"));
    // The metadata stream stays plain because /EncryptMetadata is false; a dictionary with no
    // /Type is encrypted.
    EXPECT_FALSE(security.IsStreamEncrypted(metadata));
    EXPECT_FALSE(security.IsStreamEncrypted(xref));
    EXPECT_TRUE(security.IsStreamEncrypted(page));

    // A fresh dictionary for this handler reads back as the same encryption.
    const auto again = EncryptDictionaryValues::Read(*security.MakeEncryptDictionary(nullptr), &literalId);
    DocumentSecurity reread(again);
    EXPECT_EQ(reread.StreamMethod(), CryptMethod::AESV2);
    EXPECT_EQ(reread.StringMethod(), CryptMethod::Identity);
    EXPECT_EQ(reread.GetKeyLength(), 16u);
    EXPECT_FALSE(reread.GetEncryptMetadata());
}
