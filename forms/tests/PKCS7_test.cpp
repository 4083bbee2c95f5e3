#include "forms/signatures/PKCS7.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "forms/signatures/SignerName.h"
#include "forms/tests/SigningTestSupport.h"

namespace qz::forms {
namespace {

using testing::PfxFiles;

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kDigest = "0123456789ABCDEFGHIJ";

TEST(PKCS7Test, ComputeHashGivesTheSha1Vectors) {
    TqzPKCS7 pkcs7;
    EXPECT_EQ(Hex(pkcs7.ComputeHash("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hex(pkcs7.ComputeHash("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(pkcs7.ComputeHash(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(PKCS7Test, OpensModernAndLegacyPfxFiles) {
    const PfxFiles& files = PfxFiles::Get();
    TqzPKCS7 pkcs7;
    for (const std::string& path : {files.Good(), files.Legacy()}) {
        const auto certificate = pkcs7.GetPFXCertWithPvtKey(path, PfxFiles::kPassword);
        ASSERT_NE(certificate, nullptr) << path;
        EXPECT_EQ(pkcs7.GetCertificateName(*certificate), PfxFiles::kSignerName);
        EXPECT_NO_THROW(pkcs7.CheckCanSign(*certificate));
    }
    EXPECT_EQ(SignerNameFromPFX(files.Good(), PfxFiles::kPassword), PfxFiles::kSignerName);
    // A certificate without its key cannot sign: no certificate, no error.
    EXPECT_EQ(pkcs7.GetPFXCertWithPvtKey(files.NoKey(), PfxFiles::kPassword), nullptr);
    EXPECT_EQ(SignerNameFromPFX(files.NoKey(), PfxFiles::kPassword), "");
}

// A wrong password says so; a file that is missing, unreadable or no PFX
// file raises the same class, with a message that names the file and says
// which it is.
TEST(PKCS7Test, UnopenableFilesRaiseInvalidPasswordSayingWhy) {
    const PfxFiles& files = PfxFiles::Get();
    WriteFile(files.Path("not.pfx"), "%PDF-1.4 not a certificate");
    const std::string wrongPassword = "Invalid password!";
    const std::string missing = files.Path("missing.pfx");
    const std::string notPfx = files.Path("not.pfx");
    const std::string folder = files.Path("");
    const struct {
        std::string path;
        std::string password;
        std::string message;
    } cases[] = {
        {files.Good(), "wrong", wrongPassword},
        {files.Legacy(), "", wrongPassword},
        {missing, PfxFiles::kPassword, TqzPKCS7::kCertificateFileMissing + missing},
        {notPfx, PfxFiles::kPassword, TqzPKCS7::kNotCertificateFile + notPfx},
        {files.CertificatePem(), PfxFiles::kPassword, TqzPKCS7::kNotCertificateFile + files.CertificatePem()},
        {folder, PfxFiles::kPassword, TqzPKCS7::kCertificateFileUnreadable + folder},
    };
    TqzPKCS7 pkcs7;
    for (const auto& c : cases) {
        try {
            pkcs7.GetPFXCertWithPvtKey(c.path, c.password);
            ADD_FAILURE() << c.path << " opened";
        } catch (const ExInvalidPassword& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(SignerNameFromPFX(files.Good(), "wrong"), ExInvalidPassword);
}

TEST(PKCS7Test, CheckCanSignRefusesExpiredAndNonSigningCertificates) {
    const PfxFiles& files = PfxFiles::Get();
    const std::pair<std::string, const char*> cases[] = {
        {files.Expired(), TqzPKCS7::kExpired},
        {files.NoSigning(), TqzPKCS7::kNotForSigning},
    };
    TqzPKCS7 pkcs7;
    for (const auto& [path, message] : cases) {
        const auto certificate = pkcs7.GetPFXCertWithPvtKey(path, PfxFiles::kPassword);
        ASSERT_NE(certificate, nullptr) << path;
        try {
            pkcs7.CheckCanSign(*certificate);
            ADD_FAILURE() << path << " may sign";
        } catch (const ExSigningCertificate& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(PKCS7Test, SignedDigestVerifiesHereAndWithOpenssl) {
    const PfxFiles& files = PfxFiles::Get();
    TqzPKCS7 pkcs7;
    const auto certificate = pkcs7.GetPFXCertWithPvtKey(files.Good(), PfxFiles::kPassword);
    ASSERT_NE(certificate, nullptr);
    const std::string message = pkcs7.SignMessage(*certificate, kDigest, false);
    ASSERT_FALSE(message.empty());

    std::string content;
    EXPECT_EQ(TqzWinCrypt().VerifySignatureValue(message, content), 20u);
    EXPECT_EQ(content, kDigest);

    // The outside reading: the content verifies with the certificate carried
    // and the digest algorithm is SHA-1, without signed attributes.
    const std::string in = files.Path("message.p7");
    const std::string out = files.Path("content.bin");
    WriteFile(in, message);
    ASSERT_EQ(std::system(("openssl smime -verify -noverify -binary -inform DER -in " + in + " -out " + out +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(out), kDigest);
    const std::string printed = files.Path("printed.txt");
    ASSERT_EQ(std::system(("openssl cms -cmsout -print -inform DER -in " + in + " > " + printed).c_str()), 0);
    const std::string text = ReadFile(printed);
    EXPECT_NE(text.find("algorithm: sha1 "), std::string::npos);
    EXPECT_NE(text.find("signedAttrs:\n          <ABSENT>"), std::string::npos);
}

// The detached form: SHA-256, the signed attributes a PDF validator looks
// for, the PFX file's chain; openssl verifies it up to the CA, and so do we
// (without the trust chain), until a byte of it changes.
TEST(PKCS7Test, DetachedSignatureCarriesItsChainAndVerifies) {
    const PfxFiles& files = PfxFiles::Get();
    TqzPKCS7 pkcs7;
    const auto certificate = pkcs7.GetPFXCertWithPvtKey(files.Chained(), PfxFiles::kPassword);
    ASSERT_NE(certificate, nullptr);
    const std::string content = "the bytes of a file but its signature";
    const std::string message = pkcs7.SignDetached(*certificate, content);

    const std::string in = files.Path("detached.p7");
    const std::string data = files.Path("data.bin");
    WriteFile(in, message);
    WriteFile(data, content);
    EXPECT_EQ(std::system(("openssl cms -verify -binary -inform DER -in " + in + " -content " + data + " -CAfile " +
                           files.CaPem() + " -purpose any -out /dev/null >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string printed = files.Path("detached.txt");
    ASSERT_EQ(std::system(("openssl cms -cmsout -print -inform DER -in " + in + " > " + printed).c_str()), 0);
    const std::string text = ReadFile(printed);
    for (const char* part : {"algorithm: sha256 ", "eContent: <ABSENT>", "object: contentType",
                             "object: signingTime", "object: messageDigest", "subject: CN=Costurix Test CA"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // The signer's certificate once, though the file lists it twice.
    EXPECT_EQ(text.find("subject: CN=Test Signer"), text.rfind("subject: CN=Test Signer"));
    EXPECT_EQ(text.find("SMIMECapabilities"), std::string::npos);

    TqzDetachedSignature read;
    ASSERT_EQ(TqzWinCrypt().ReadDetachedSignature(message, read), nullptr);
    EXPECT_EQ(read.Algorithm, TqzDigestAlgorithm::daSha256);
    TqzDigest digest(TqzDigestAlgorithm::daSha256);
    digest.Update(content.data(), content.size());
    EXPECT_EQ(read.MessageDigest, digest.Final());
    EXPECT_TRUE(read.SignatureVerifies);
    std::string changed = message;
    changed[message.size() - 5] ^= 1;
    ASSERT_EQ(TqzWinCrypt().ReadDetachedSignature(changed, read), nullptr);
    EXPECT_FALSE(read.SignatureVerifies);
}

TEST(PKCS7Test, VerifyRefusesDamagedAndContentlessMessages) {
    const PfxFiles& files = PfxFiles::Get();
    TqzPKCS7 pkcs7;
    const auto certificate = pkcs7.GetPFXCertWithPvtKey(files.Good(), PfxFiles::kPassword);
    ASSERT_NE(certificate, nullptr);
    const std::string message = pkcs7.SignMessage(*certificate, kDigest, false);
    std::string flippedContent = message;
    flippedContent[message.find(kDigest)] ^= 1;
    std::string flippedSignature = message;
    flippedSignature[message.size() - 5] ^= 1;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"garbage", "not a message at all"},
        {"truncated", message.substr(0, message.size() / 2)},
        {"content changed", flippedContent},
        {"signature changed", flippedSignature},
        {"detached", pkcs7.SignMessage(*certificate, kDigest, true)},
    };
    for (const auto& [name, bytes] : cases) {
        std::string content = "stale";
        EXPECT_EQ(TqzWinCrypt().VerifySignatureValue(bytes, content), 0u) << name;
        EXPECT_EQ(content, "") << name;
    }
}

}  // namespace
}  // namespace qz::forms
