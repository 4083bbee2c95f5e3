/*
 * Tests how a signature field reads its /V dictionary, reserves a placeholder signature
 * dictionary, signs a document through Fill and a later save, and checks signatures, comparing its
 * own verdicts with what the external pdfsig and qpdf programs report. The helpers build a
 * one-page file whose widget, object 4, is a signature field, and load it into a Loaded pair that
 * keeps the document alive beside the field. Fill only records the signing settings on the base
 * document; the signature is made when SaveDocument writes the file. The tests then read the saved
 * bytes, find /ByteRange with a regex and pass them back to CheckSignature. Hostile ranges and
 * hand-built CMS messages exercise the verifier's refusals, and the last tests check how a
 * document lists its signature fields and its signatures.
 */
#include "forms/signatures/PDSignatureField.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "core/PDIndirectRef.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "forms/signatures/DocumentSignature.h"
#include "forms/signatures/PKCS7.h"
#include "forms/tests/FormsTestSupport.h"
#include "forms/tests/SigningTestSupport.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

using testing::PfxFiles;

// A 200 by 50 point area; its non-zero size makes the field visible, and callers append more
// entries after it.
constexpr const char* kFieldRect = "/Rect [100 600 300 650]";

// One page whose only field (object 4) is a signature field with `entries`.
std::string SignatureFieldFile(const std::string& entries = kFieldRect) {
    // The page is object 3, hence /P 3 0 R. In the PDF standard, /SigFlags 3 sets both the
    // signatures-exist and append-only bits.
    return testing::AnnotPageBuilder({"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /P 3 0 R /F 4 " +
                                      entries + " >>"},
                                     "", "/AcroForm << /Fields [4 0 R] /SigFlags 3 >>")
        .Write();
}

// Doc is declared before Field, so Field, which is built over a raw pointer to the document, is
// destroyed first.
struct Loaded {
    std::unique_ptr<document::TqzPDDocument> Doc;
    std::unique_ptr<TqzPDSignatureField> Field;
};

// The document's /AcroForm /Fields.
core::TqzPDArray* FieldsOf(document::TqzPDDocument& doc) {
    auto* form = dynamic_cast<core::TqzPDDictionary*>(doc.GetBaseDoc()->GetDocRoot()->LookUp("AcroForm"));
    // The entries are references to field objects, and callers pick a field by its position here
    // through Get(i).
    return dynamic_cast<core::TqzPDArray*>(form->LookUp("Fields"));
}

// The file loaded, with the signature field over the first field of
// /AcroForm /Fields.
Loaded LoadSigned(const std::string& bytes) {
    Loaded loaded;
    loaded.Doc = testing::LoadForms(bytes);
    // The nullptr is passed as the constructor's second argument. Tests that need a field other
    // than the first build TqzPDSignatureField directly with Get(1) or Get(i).
    loaded.Field = std::make_unique<TqzPDSignatureField>(loaded.Doc.get(), nullptr, FieldsOf(*loaded.Doc)->Get(0));
    return loaded;
}

// In a private folder of this process, removed when it ends.
std::filesystem::path TempPdf(const std::string& name) {
    // The static is created on the first call, so every test in the process shares one folder.
    // File names such as "signed" and "check" are reused, so each test removes its files when it
    // is done with them.
    static const qz::testing::TempDir dir("qz-sig");
    return dir.File(name + ".pdf");
}

// Runs the command through the shell and returns its output.
std::string RunTool(const std::string& command) {
    std::string out;
    // The 2>&1 merges the tool's error output into the returned text, so a failure message appears
    // in the EXPECT diagnostics. If popen fails, the result is empty and the callers' find checks
    // fail.
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// Fills the field of a new copy of the one-field file and saves it; the
// saved bytes.
// The form is the default unless `subfilter` asks for one.
std::string SignNewFile(const std::string& pfx, const std::string& reason = "approved (final) \\ ok",
                        std::optional<TqzSigSubfilter> subfilter = std::nullopt) {
    Loaded loaded = LoadSigned(SignatureFieldFile());
    // SetSubfilter marks the subfilter as chosen, and Fill keeps a chosen one. Without it, Fill
    // uses adbe.pkcs7.detached, as FillTakesTheSafeFormUnlessAskedByName shows.
    if (subfilter) loaded.Field->GetSignature().SetSubfilter(*subfilter);
    // 45000.5 is the date-time value that /M (D:20230315120000) reads as in
    // ReadsTheSignatureDictionary. The arguments are the PFX file, its password, the date, the
    // reason, the location and the contact.
    loaded.Field->Fill(pfx, PfxFiles::kPassword, 45000.5, reason, "Lisbon", "signer@example.org");
    const std::filesystem::path path = TempPdf("signed");
    // Saving to a path is where the signature is made. The bytes are read back and the file is
    // removed, so the shared name can be used again.
    loaded.Doc->SaveDocument(path, {});
    std::string bytes = platform::ReadFileBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

// Returns the four numbers of the first /ByteRange with single spaces between them, or an empty
// vector when there is none; callers therefore assert a size of 4.
std::vector<int64_t> ByteRangeOf(const std::string& pdf) {
    const std::optional<qz::testing::RegexMatch> m =
        qz::testing::Regex(R"(/ByteRange \[(\d+) (\d+) (\d+) (\d+)\])").Search(pdf);
    if (!m) return {};
    return {std::stoll((*m)[1]), std::stoll((*m)[2]), std::stoll((*m)[3]), std::stoll((*m)[4])};
}

TEST(SignatureFieldTest, ReadsTheSignatureDictionary) {
    // Without /V: the defaults.
    Loaded plain = LoadSigned(SignatureFieldFile());
    // A field with no /V still has a signature object that holds the defaults.
    EXPECT_TRUE(plain.Field->GetVisible());
    // The same x and y corners give a zero-height rectangle, so the field is not visible.
    EXPECT_FALSE(LoadSigned(SignatureFieldFile("/Rect [100 600 300 600]")).Field->GetVisible());
    const TqzPDSignature& defaults = plain.Field->GetSignature();
    EXPECT_EQ(defaults.GetFilter(), "Adobe.PPKLite");
    EXPECT_EQ(defaults.GetSubfilter(), TqzSigSubfilter::sfPkcs7Detached);
    EXPECT_FALSE(defaults.GetSubfilterChosen());
    EXPECT_EQ(defaults.GetCerificationLevel(), core::TqzSigCertLevel::clFillFormFields);
    EXPECT_TRUE(defaults.GetSigDispOptions() == TqzSigDisplayOptions::All());
    EXPECT_EQ(defaults.GetSignatureContents(), "");
    EXPECT_FALSE(plain.Field->GetIsValid());

    // Each case gives the /SubFilter and /ByteRange entries, the subfilter expected back, the name
    // that was read, and whether a byte range counts as present.
    struct Case {
        const char* value;
        TqzSigSubfilter subfilter;
        const char* subfilterName;
        bool hasRange;
    };
    // A /ByteRange is accepted only with exactly four non-negative numbers; three numbers, a
    // negative one or a string element each leave GetHasByteRange false. ETSI.CAdES.detached maps
    // to the detached kind but keeps its own name. A /SubFilter written as a string rather than a
    // name gives an empty name and the default kind.
    const Case cases[] = {
        {"/SubFilter /adbe.pkcs7.sha1 /ByteRange [0 10 20 30]", TqzSigSubfilter::sfPkcs7Sha1, "adbe.pkcs7.sha1",
         true},
        {"/SubFilter /adbe.x509.rsa_sha1 /ByteRange [0 10 20]", TqzSigSubfilter::sfX509RsaSha1,
         "adbe.x509.rsa_sha1", false},
        {"/SubFilter /ETSI.CAdES.detached /ByteRange [0 -1 20 30]", TqzSigSubfilter::sfPkcs7Detached,
         "ETSI.CAdES.detached", false},
        {"/SubFilter (adbe.pkcs7.sha1) /ByteRange [0 10 20 (30)]", TqzSigSubfilter::sfPkcs7Detached, "", false},
    };
    for (const Case& c : cases) {
        // The other entries are the same in every case: the reason comes as a hex string that must
        // read as its text, /ContactInfo is a name instead of a string and so reads as empty, and
        // /Contents is hex that must come back as its raw six bytes.
        Loaded loaded = LoadSigned(SignatureFieldFile(
            std::string(kFieldRect) +
            " /V << /Type /Sig /Filter /Adobe.PPKLite /Name (Ann) /Reason <57687921> /Location (Here) "
            "/ContactInfo /NotAString /M (D:20230315120000) /Contents <30820001ABCD> " +
            c.value + " >>"));
        TqzPDSignature& s = loaded.Field->GetSignature();
        // The getter returns the field's own stored signature each time, so changes made through
        // it reach the field.
        EXPECT_EQ(&s, &loaded.Field->GetSignature());
        EXPECT_EQ(s.GetAuthor(), "Ann") << c.value;
        EXPECT_EQ(s.GetReason(), "Why!") << c.value;
        EXPECT_EQ(s.GetLocation(), "Here") << c.value;
        EXPECT_EQ(s.GetContactInfo(), "") << c.value;
        EXPECT_DOUBLE_EQ(s.GetDateTime(), 45000.5) << c.value;
        EXPECT_EQ(s.GetSignatureContents(), std::string("\x30\x82\x00\x01\xAB\xCD", 6)) << c.value;
        EXPECT_EQ(s.GetSubfilter(), c.subfilter) << c.value;
        EXPECT_EQ(s.GetSubfilterName(), c.subfilterName) << c.value;
        EXPECT_FALSE(s.GetSubfilterChosen()) << c.value;
        EXPECT_EQ(s.GetHasByteRange(), c.hasRange) << c.value;
        if (c.hasRange) {
            // GetByteOffset fills four uint32_t out-parameters in /ByteRange order.
            uint32_t o[4] = {};
            s.GetByteOffset(o[0], o[1], o[2], o[3]);
            EXPECT_EQ(std::vector<uint32_t>(o, o + 4), (std::vector<uint32_t>{0, 10, 20, 30}));
        }
        // These /Contents bytes are no signature over the file, so no case is valid.
        EXPECT_FALSE(loaded.Field->GetIsValid()) << c.value;
    }
}

TEST(SignatureFieldTest, CaptionAndAppearanceResources) {
    Loaded withMK = LoadSigned(SignatureFieldFile(std::string(kFieldRect) +
                                                  " /MK << /CA (Sign here) >> /AP << /N 5 0 R >>"));
    EXPECT_EQ(withMK.Field->GetNormalCaption(), "Sign here");
    // The parentheses go into the string as they are and come back unchanged as raw bytes of /MK
    // /CA.
    withMK.Field->SetNormalCaption("Signed (ok)");
    EXPECT_EQ(testing::BytesOf(
                  dynamic_cast<core::TqzPDDictionary*>(withMK.Field->GetDict()->LookUp("MK"))->LookUp("CA")),
              "Signed (ok)");
    // /AP /N is not there: no resources.
    EXPECT_EQ(withMK.Field->GetResource(), nullptr);

    Loaded bare = LoadSigned(SignatureFieldFile());
    EXPECT_EQ(bare.Field->GetNormalCaption(), "");
    // The bare field has no /MK; setting a caption creates one.
    bare.Field->SetNormalCaption("New");
    EXPECT_EQ(bare.Field->GetNormalCaption(), "New");
    EXPECT_NE(bare.Field->GetDict()->LookUp("MK"), nullptr);
    // The copy made by Clone keeps the signature field type.
    EXPECT_EQ(bare.Field->Clone()->GetFormFieldType(), TqzFormFieldType::ftSignature);
}

TEST(SignatureFieldTest, PlaceholderReservesRoomAndCopiesTheSettings) {
    Loaded loaded = LoadSigned(SignatureFieldFile());
    // The constructor takes the author, reason, location and contact info, then a flag.
    TqzPDSignature values("Ann", "Why", "Here", "ann@example.org", false);
    values.SetPFXFileName("/x/y.pfx");
    values.SetPFXPassword("pw");
    values.SetSubfilter(TqzSigSubfilter::sfPkcs7Detached);
    values.SetDateTime(45000.5);
    // CreateSigDictionary copies the values into the base document's signature settings and
    // returns a reference to the new signature dictionary.
    const auto ref = loaded.Field->CreateSigDictionary(values);
    ASSERT_NE(ref, nullptr);
    const core::TqzSignature& settings = loaded.Doc->GetBaseDoc()->GetSignature();
    EXPECT_EQ(settings.Author, "Ann");
    EXPECT_EQ(settings.Reason, "Why");
    EXPECT_EQ(settings.Location, "Here");
    EXPECT_EQ(settings.ContactInfo, "ann@example.org");
    EXPECT_EQ(settings.Filter, "Adobe.PPKLite");
    EXPECT_EQ(settings.PFXFileName, "/x/y.pfx");
    EXPECT_EQ(settings.PFXPassWord, "pw");
    // The enum value is stored as its /SubFilter name.
    EXPECT_EQ(settings.Subfilter, "adbe.pkcs7.detached");
    EXPECT_DOUBLE_EQ(settings.DateTime, 45000.5);

    // Written, the placeholder is the one entry and a name of blanks.
    loaded.Field->GetDict()->SetKeyValue("V", ref->Clone());
    platform::MemoryStream out;
    loaded.Doc->SaveDocument(out, {});
    const std::string pdf = out.Bytes();
    EXPECT_NE(pdf.find("<</Veltrano /" + std::string(TqzPDSignatureField::kPlaceholderBlanks, ' ') + " >>"),
              std::string::npos);

    // Texts too long for the usual room get a longer placeholder.
    values.SetReason(std::string(3000, 'r'));
    const auto longer = loaded.Field->CreateSigDictionary(values);
    // The second call makes a new object, found here by its number.
    auto* dict = dynamic_cast<core::TqzPDDictionary*>(loaded.Doc->GetBaseDoc()->GetObject(longer->GetObjNumber()));
    ASSERT_NE(dict, nullptr);
    const auto* name = dynamic_cast<const core::TqzPDName*>(dict->LookUp("Veltrano"));
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->GetValue().size(), TqzPDSignatureField::kPlaceholderBlanks + 5000);
}

// New signatures are detached CMS with SHA-256 unless adbe.pkcs7.sha1 is
// asked for by name; pdfsig and our check agree on each, and on each after
// a signed byte changed.
TEST(SignatureFieldTest, SignedFileVerifiesHereAndWithPdfsig) {
    const PfxFiles& files = PfxFiles::Get();
    // Each case gives a PFX file, a reason, an optional subfilter to ask for, and the /SubFilter
    // and digest name that pdfsig is expected to report.
    struct Case {
        std::string pfx;
        // The legacy file signs with a reason whose escaped text alone would
        // not fit the usual room.
        std::string reason;
        std::optional<TqzSigSubfilter> asked;
        const char* subFilter;
        const char* digest;
    };
    const Case cases[] = {
        {files.Good(), "approved (final) \\ ok", std::nullopt, "adbe.pkcs7.detached", "SHA-256"},
        {files.Legacy(), std::string(3000, '(') + "approved", TqzSigSubfilter::sfPkcs7Sha1, "adbe.pkcs7.sha1",
         "SHA1"},
        {files.Ec(), "approved", std::nullopt, "adbe.pkcs7.detached", "SHA-256"},
        // A bare RSA signature is not made: the safe form stands in.
        {files.Good(), "approved", TqzSigSubfilter::sfX509RsaSha1, "adbe.pkcs7.detached", "SHA-256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subFilter);
        const std::string pdf = SignNewFile(c.pfx, c.reason, c.asked);
        ASSERT_FALSE(pdf.empty());
        // The writer's header: version 1.5 followed by CR LF.
        EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.5\r\n");
        const std::vector<int64_t> range = ByteRangeOf(pdf);
        ASSERT_EQ(range.size(), 4u);
        // The first part starts the file. The gap of 15002 bytes is the /Contents hex string,
        // 15000 hex digits for 7500 signature bytes plus its two angle brackets. The second part
        // runs to the end of the file, and the gap begins at the '<'.
        EXPECT_EQ(range[0], 0);
        EXPECT_EQ(range[2] - range[1], 15002);
        EXPECT_EQ(range[2] + range[3], static_cast<int64_t>(pdf.size()));
        EXPECT_EQ(pdf[static_cast<size_t>(range[1])], '<');
        EXPECT_NE(pdf.find(std::string("/SubFilter /") + c.subFilter), std::string::npos);

        // Reloading reads back the reason, including the 3000 unbalanced '(' of the legacy case,
        // through the string escaping.
        Loaded loaded = LoadSigned(pdf);
        const TqzSignatureCheck check = loaded.Field->CheckSignature();
        EXPECT_EQ(check.Verdict, TqzSignatureVerdict::svValid) << check.Reason;
        EXPECT_TRUE(check.CoversWholeFile);
        EXPECT_TRUE(loaded.Field->GetIsValid());
        EXPECT_EQ(loaded.Field->GetSignature().GetReason(), c.reason);
        EXPECT_EQ(loaded.Field->GetSignature().GetLocation(), "Lisbon");
        EXPECT_DOUBLE_EQ(loaded.Field->GetSignature().GetDateTime(), 45000.5);

        const std::filesystem::path path = TempPdf("check");
        platform::WriteFileBytes(path, pdf);
        // The same path is rewritten for each case and removed at the end of the loop.
        const std::string report = RunTool("pdfsig " + path.string());
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        EXPECT_NE(report.find("Signer Certificate Common Name: Test Signer"), std::string::npos) << report;
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("Signing Hash Algorithm: ") + c.digest), std::string::npos) << report;
        // qpdf checks the syntax of the saved file, including its placeholder and the filled
        // signature.
        EXPECT_NE(RunTool("qpdf --check " + path.string()).find("No syntax or stream encoding errors"),
                  std::string::npos);

        // One signed byte changed afterwards (a letter of the reason): both
        // see a digest that no longer matches.
        std::string changed = pdf;
        // The first "approved" is part of the reason text in the signed bytes; in the legacy case
        // it follows the 3000 '(' characters.
        const size_t at = changed.find("approved");
        ASSERT_NE(at, std::string::npos);
        changed[at] = 'A';
        EXPECT_EQ(LoadSigned(changed).Field->CheckSignature().Verdict, TqzSignatureVerdict::svDigestMismatch);
        platform::WriteFileBytes(path, changed);
        const std::string changedReport = RunTool("pdfsig " + path.string());
        EXPECT_NE(changedReport.find("Signature Validation: Digest Mismatch."), std::string::npos) << changedReport;
        std::filesystem::remove(path);
    }
}

// A program that registers only the reading factories (the drawing tool)
// links no checking: its signatures read as not valid, saying why.
TEST(SignatureFieldTest, WithoutCheckingSetUpSignaturesReadAsNotValid) {
    const std::string pdf = SignNewFile(PfxFiles::Get().Good(), "approved", std::nullopt);
    ASSERT_FALSE(pdf.empty());
    Loaded loaded = LoadSigned(pdf);
    // SignatureChecker() returns an assignable slot holding the registered checking function.
    const TqzSignatureChecker registered = SignatureChecker();
    ASSERT_TRUE(registered);
    // Clearing the slot makes the field act as if no checker were linked. The slot is restored
    // right after the one check, so the later check and the other tests see the real checker.
    SignatureChecker() = nullptr;
    const TqzSignatureCheck check = loaded.Field->CheckSignature();
    SignatureChecker() = registered;
    EXPECT_EQ(check.Verdict, TqzSignatureVerdict::svInvalid);
    EXPECT_NE(check.Reason.find("not checked"), std::string::npos) << check.Reason;
    EXPECT_EQ(loaded.Field->CheckSignature().Verdict, TqzSignatureVerdict::svValid);
}

// An encrypted file keeps its encryption: the texts are encrypted, the
// signature is not, and the file opens and verifies with its password.
TEST(SignatureFieldTest, EncryptedFileSignsAndVerifies) {
    const std::filesystem::path plain = TempPdf("plain");
    const std::filesystem::path encrypted = TempPdf("encrypted");
    const std::filesystem::path signedPath = TempPdf("encrypted-signed");
    platform::WriteFileBytes(plain, SignatureFieldFile());
    // qpdf encrypts with user password "user", owner password "owner" and 128-bit AES; a status
    // other than zero stops the test.
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 128 --use-aes=y -- " + plain.string() + " " +
                           encrypted.string())
                              .c_str()),
              0);
    // Factories are registered and the password is set before loading, so the encrypted objects
    // can be read.
    auto load = [](const std::string& bytes) {
        RegisterFormsFactories();
        auto doc = std::make_unique<document::TqzPDDocument>();
        doc->SetPassword("user");
        doc->LoadDocument(std::make_shared<platform::MemoryStream>(bytes));
        return doc;
    };
    {
        // The scope ends the document and the field before the saved file is read.
        auto doc = load(platform::ReadFileBytes(encrypted));
        TqzPDSignatureField field(doc.get(), nullptr, FieldsOf(*doc)->Get(0));
        field.Fill(PfxFiles::Get().Good(), PfxFiles::kPassword, 45000.5, "secret reason", "", "");
        doc->SaveDocument(signedPath, {});
    }
    const std::string pdf = platform::ReadFileBytes(signedPath);
    // The reason is written encrypted, so its plain text is not in the file.
    EXPECT_EQ(pdf.find("secret reason"), std::string::npos);
    auto doc = load(pdf);
    TqzPDSignatureField field(doc.get(), nullptr, FieldsOf(*doc)->Get(0));
    EXPECT_EQ(field.GetSignature().GetReason(), "secret reason");
    EXPECT_TRUE(field.GetIsValid());
    const std::string report = RunTool("pdfsig -upw user " + signedPath.string());
    EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    for (const auto& path : {plain, encrypted, signedPath}) std::filesystem::remove(path);
}

// A second signature is added as an update: the first one stays valid and
// covers the first revision only.
TEST(SignatureFieldTest, SecondSignatureIsAnUpdateThatKeepsTheFirst) {
    const PfxFiles& files = PfxFiles::Get();
    const std::string twoFields =
        testing::AnnotPageBuilder(
            {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (First) /P 3 0 R /F 4 /Rect [100 600 300 650] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Second) /P 3 0 R /F 4 /Rect [100 500 300 550] >>"},
            "", "/AcroForm << /Fields [4 0 R 5 0 R] /SigFlags 3 >>")
            .Write();
    const std::filesystem::path first = TempPdf("first");
    const std::filesystem::path second = TempPdf("second");
    {
        Loaded loaded = LoadSigned(twoFields);
        // This Fill overload takes no date.
        loaded.Field->Fill(files.Good(), PfxFiles::kPassword, "first", "", "");
        loaded.Doc->SaveDocument(first, {});
    }
    const std::string firstBytes = platform::ReadFileBytes(first);
    {
        auto doc = testing::LoadForms(firstBytes);
        // The second field is Get(1), object 5 in /Fields.
        TqzPDSignatureField field(doc.get(), nullptr, FieldsOf(*doc)->Get(1));
        field.Fill(files.Legacy(), PfxFiles::kPassword, "second", "", "");
        doc->SaveDocument(second, {});
    }
    const std::string secondBytes = platform::ReadFileBytes(second);
    // The second save leaves the first file's bytes unchanged as its prefix, appending an update
    // that the first signature's byte range does not cover.
    EXPECT_EQ(secondBytes.substr(0, firstBytes.size()), firstBytes);
    const std::string report = RunTool("pdfsig " + second.string());
    // The first "Signature #2" is also the last "Signature #", so pdfsig reports exactly two
    // signatures.
    EXPECT_EQ(report.find("Signature #2"), report.rfind("Signature #"));
    size_t valid = 0;
    // Counts every occurrence of pdfsig's valid line; both signatures must have one.
    for (size_t at = report.find("Signature is Valid."); at != std::string::npos;
         at = report.find("Signature is Valid.", at + 1)) {
        ++valid;
    }
    EXPECT_EQ(valid, 2u) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    // Our own check agrees on both.
    auto doc = testing::LoadForms(secondBytes);
    for (int32_t i = 0; i < 2; ++i) {
        // Each field is built over its own /Fields entry and checked on its own.
        EXPECT_TRUE(TqzPDSignatureField(doc.get(), nullptr, FieldsOf(*doc)->Get(i)).GetIsValid()) << i;
    }
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST(SignatureFieldTest, RefusedSignaturesLeaveNoFile) {
    const PfxFiles& files = PfxFiles::Get();
    // Each case gives a PFX file, the password tried, and the start of the expected error message.
    struct Case {
        std::string pfx;
        std::string password;
        std::string message;
    };
    const Case cases[] = {
        {files.Good(), "wrong", "Invalid password!"},
        {files.Path("missing.pfx"), PfxFiles::kPassword, TqzPKCS7::kCertificateFileMissing},
        {files.NoKey(), PfxFiles::kPassword, TqzPKCS7::kNoPrivateKey},
        {files.Expired(), PfxFiles::kPassword, TqzPKCS7::kExpired},
        {files.NoSigning(), PfxFiles::kPassword, TqzPKCS7::kNotForSigning},
        {files.Huge(), PfxFiles::kPassword, "Signing failed: the signature with its certificate chain needs "},
        {files.LongChain(), PfxFiles::kPassword, "Signing failed: the signature with its certificate chain needs "},
    };
    // The path is removed before each case, so the exists check below shows that this case wrote
    // no file, even a partial one.
    const std::filesystem::path path = TempPdf("refused");
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        Loaded loaded = LoadSigned(SignatureFieldFile());
        try {
            // A visible field names the signer: a file the password does not
            // open is refused while filling already.
            loaded.Field->Fill(c.pfx, c.password, "reason", "", "");
            loaded.Doc->SaveDocument(path, {});
            // Reached only if neither Fill nor the save threw.
            ADD_FAILURE() << c.pfx << ": signed";
        } catch (const std::exception& e) {
            // rfind with a start of 0 tests whether the message begins with the expected text; the
            // size cases are matched only on their fixed prefix.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.pfx << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << c.pfx;
    }
}

// A field signed before in the SHA-1 form is signed anew in the safe form;
// the SHA-1 form only when asked for by name.
TEST(SignatureFieldTest, FillTakesTheSafeFormUnlessAskedByName) {
    // A zero-width rectangle makes the field invisible, so Fill does not need to name the signer.
    // /V already carries the SHA-1 subfilter.
    const std::string signedBefore = SignatureFieldFile(
        "/Rect [100 600 100 650] /V << /Type /Sig /SubFilter /adbe.pkcs7.sha1 /Contents <3082> >>");
    for (const bool asked : {false, true}) {
        Loaded loaded = LoadSigned(signedBefore);
        // The subfilter read from /V is not counted as chosen.
        EXPECT_EQ(loaded.Field->GetSignature().GetSubfilter(), TqzSigSubfilter::sfPkcs7Sha1);
        if (asked) loaded.Field->GetSignature().SetSubfilter(TqzSigSubfilter::sfPkcs7Sha1);
        loaded.Field->Fill(PfxFiles::Get().Good(), PfxFiles::kPassword, "reason", "", "");
        // The base document's settings hold the /SubFilter name that the save will sign with.
        EXPECT_EQ(loaded.Doc->GetBaseDoc()->GetSignature().Subfilter,
                  asked ? "adbe.pkcs7.sha1" : "adbe.pkcs7.detached");
    }
}

TEST(SignatureFieldTest, FillWithoutAreaIsInvisible) {
    // The zero-width rectangle makes the field invisible, and /AP /N points at object 9.
    Loaded loaded = LoadSigned(SignatureFieldFile("/Rect [100 600 100 650] /AP << /N 9 0 R >>"));
    loaded.Field->Fill(PfxFiles::Get().Good(), PfxFiles::kPassword, "reason", "here", "me");
    EXPECT_FALSE(loaded.Field->GetVisible());
    EXPECT_FALSE(loaded.Field->GetSignature().GetVisible());
    EXPECT_FALSE(loaded.Doc->GetBaseDoc()->GetSignature().Visible);
    // The flag that makes the save sign is set even though no appearance is drawn.
    EXPECT_TRUE(loaded.Doc->GetBaseDoc()->GetSignDoc());
    const auto* ap = dynamic_cast<core::TqzPDDictionary*>(loaded.Field->GetDict()->LookupRefObj("AP"));
    ASSERT_NE(ap, nullptr);
    // The existing normal appearance reference is kept as it was.
    ASSERT_NE(ap->LookupRefObj("N"), nullptr);
    EXPECT_EQ(ap->LookupRefObj("N")->GetObjNumber(), 9u);
    const auto* value = dynamic_cast<core::TqzPDDictionary*>(loaded.Field->GetDict()->LookUp("V"));
    ASSERT_NE(value, nullptr);
    // /V now holds the placeholder entry that reserves the room for the signature.
    EXPECT_NE(value->LookupRefObj("Veltrano"), nullptr);
    EXPECT_EQ(loaded.Field->GetSignature().GetPFXFileName(), PfxFiles::Get().Good());
}

constexpr const char* kDetached = "adbe.pkcs7.detached";

// Whether the detached signature verifies.
bool Verdict(platform::Stream& file, const std::string& contents, const std::vector<int64_t>& range) {
    // Calls the free CheckSignature with the detached /SubFilter name and takes only the verdict.
    return CheckSignature(file, kDetached, contents, range).Verdict == TqzSignatureVerdict::svValid;
}

// Every way a hostile /ByteRange or /Contents can point gives false; only
// the range the writer made verifies, and only it covers the whole file.
TEST(SignatureFieldTest, VerificationRefusesHostileRanges) {
    const std::string pdf = SignNewFile(PfxFiles::Get().Good());
    const std::vector<int64_t> r = ByteRangeOf(pdf);
    ASSERT_EQ(r.size(), 4u);
    const int64_t size = static_cast<int64_t>(pdf.size());
    std::string contents;
    {
        Loaded loaded = LoadSigned(pdf);
        contents = loaded.Field->GetSignature().GetSignatureContents();
    }
    std::string shorter = contents;
    shorter.pop_back();
    std::string changedContents = contents;
    // Flipping the lowest bit of byte 10 changes the message while keeping its length.
    changedContents[10] ^= 1;
    struct Case {
        const char* name;
        std::vector<int64_t> range;
        std::string contents;
        bool valid;
    };
    // Each case changes one thing about the written range or the contents: the count of numbers,
    // the start, the ends past the file size, the order of the parts, a gap shifted or widened by
    // one byte, a negative or INT64_MAX value, a shortened, altered or empty /Contents.
    const Case cases[] = {
        {"as written", r, contents, true},
        {"three numbers", {r[0], r[1], r[2]}, contents, false},
        {"not from the start", {1, r[1] - 1, r[2], r[3]}, contents, false},
        {"second part past the end", {0, r[1], r[2], r[3] + 1}, contents, false},
        {"second part from past the end", {0, r[1], size + 1, 0}, contents, false},
        {"overlapping", {0, r[2], r[1], r[3]}, contents, false},
        {"gap shifted", {0, r[1] + 1, r[2] + 1, r[3] - 1}, contents, false},
        {"gap wider than the contents", {0, r[1] - 1, r[2] + 1, r[3] - 1}, contents, false},
        {"negative", {0, -r[1], r[2], r[3]}, contents, false},
        {"huge", {0, r[1], INT64_MAX, INT64_MAX}, contents, false},
        {"contents other than the gap", r, shorter, false},
        {"contents changed", r, changedContents, false},
        {"empty contents", r, "", false},
    };
    // The stream holds exactly the signed file, so only the written range ends at its end.
    platform::MemoryStream file;
    file.WriteBuffer(pdf.data(), size);
    for (const Case& c : cases) {
        const TqzSignatureCheck check = CheckSignature(file, kDetached, c.contents, c.range);
        EXPECT_EQ(check.Verdict == TqzSignatureVerdict::svValid, c.valid) << c.name;
        // Only the range as written signs every byte but the signature.
        EXPECT_EQ(check.CoversWholeFile, c.valid) << c.name;
    }
    // Bytes after the second part (a later update) leave it valid.
    platform::MemoryStream updated;
    updated.WriteBuffer(pdf.data(), size);
    // Appends 12 bytes after the second part.
    updated.WriteBuffer("\r\n% update\r\n", 12);
    EXPECT_TRUE(Verdict(updated, contents, r));
    EXPECT_FALSE(CheckSignature(updated, kDetached, contents, r).CoversWholeFile);
    // A gap that is no hexadecimal string.
    std::string literal = pdf;
    // The gap starts with '<' at r[1], so r[1] + 5 is a hex digit inside it. The contents passed
    // in are unchanged, which shows that the checker also reads the gap itself.
    literal[static_cast<size_t>(r[1]) + 5] = 'x';
    platform::MemoryStream damaged;
    damaged.WriteBuffer(literal.data(), size);
    EXPECT_FALSE(Verdict(damaged, contents, r));
}

using Signer = std::function<std::string(const std::string&)>;

// A one-page file whose signature field holds a prepared signature of
// `subFilter`, filled in with what `sign` makes.
std::string PreparedFile(const std::string& subFilter, const Signer& sign) {
    // PreparedSignatureEntries writes a /V of the given /SubFilter with room reserved for the
    // signature.
    std::string pdf = SignatureFieldFile(std::string(kFieldRect) + " /V << " +
                                         testing::PreparedSignatureEntries(subFilter) + " >>");
    // FillSignature passes the signed bytes to `sign` and writes its result into the reserved
    // room; it returns false if that fails.
    EXPECT_TRUE(testing::FillSignature(pdf, sign)) << subFilter;
    return pdf;
}

// Adapts an OpenSSL free function to a unique_ptr deleter, so each object is released on every
// path out of the function.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};

// A detached CMS message with SHA-256 whose signed attributes are the
// content type and a message-digest attribute holding `digest`: the
// signature over the attributes verifies.
std::string HandMadeAttributesMessage(const std::string& digest) {
    std::unique_ptr<BIO, Freer<BIO, BIO_free_all>> certIn(BIO_new_file(PfxFiles::Get().CertificatePem().c_str(), "r"));
    std::unique_ptr<BIO, Freer<BIO, BIO_free_all>> keyIn(BIO_new_file(PfxFiles::Get().KeyPem().c_str(), "r"));
    std::unique_ptr<X509, Freer<X509, X509_free>> cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    // CMS_PARTIAL leaves the signer unsigned, so the attributes can be added before
    // CMS_SignerInfo_sign. CMS_NOSMIMECAP keeps the S/MIME capabilities attribute out, so only the
    // two attributes below are signed.
    const unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo, CMS_ContentInfo_free>> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo* signer = CMS_add1_signer(cms.get(), cert.get(), key.get(), EVP_sha256(), flags);
    std::string der;
    if (signer &&
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1) &&
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.data(),
                                    static_cast<int>(digest.size())) &&
        CMS_SignerInfo_sign(signer) == 1) {
        // Called with a null output pointer, i2d_CMS_ContentInfo allocates the DER buffer, which
        // OPENSSL_free releases.
        unsigned char* out = nullptr;
        const int length = i2d_CMS_ContentInfo(cms.get(), &out);
        if (length > 0) der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
        OPENSSL_free(out);
    }
    // An empty result means a step failed, and it is reported here instead of being signed in
    // silently.
    EXPECT_FALSE(der.empty());
    return der;
}

// The message-digest attribute holds the 20-byte SHA-1 digest where the
// message names SHA-256.
std::string WrongLengthDigestMessage(const std::string& bytes) {
    // `bytes` are the signed bytes that FillSignature passes in.
    return HandMadeAttributesMessage(TqzPKCS7().ComputeHash(bytes));
}

// A signer for FillSignature: the openssl program's message with the first
// `from` in it made `to` (bytes the signature does not cover, or whose
// change is told before the signature is checked).
Signer Patched(const std::string& options, const std::string& from, const std::string& to) {
    // Captures by value, because the returned signer outlives this call. Only the first occurrence
    // of `from` is replaced.
    return [=](const std::string& bytes) {
        std::string message = testing::OpensslCmsSigner(options)(bytes);
        const size_t at = message.find(from);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) message.replace(at, from.size(), to);
        return message;
    };
}

// The object identifiers of SHA-256 and SHA-384, and of the message-digest
// and extension-request attributes, as DER.
const std::string kSha256Oid = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01";
// Each of these constants is 11 bytes long, the same as kSha256Oid, so Patched swaps one for
// another without changing any DER length.
const std::string kSha384Oid = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02";
const std::string kMessageDigestOid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04";
const std::string kExtensionRequestOid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x0E";

// Signatures made by the openssl program (and a few made by hand) over
// prepared byte ranges: each digest algorithm and key kind verifies, with
// signed attributes or without them (the signature then signs the digest of
// the ranges); every message that is not a detached signature of one
// signer over those ranges, with a sound message-digest attribute when it
// has signed attributes, is "not valid", with the reason.
TEST(SignatureFieldTest, ChecksMessagesMadeOverPreparedRanges) {
    const PfxFiles& files = PfxFiles::Get();
    const std::string good = testing::GoodSignerOptions();
    const std::string ec = "-signer " + files.EcCertificatePem() + " -inkey " + files.EcKeyPem();
    // Makes the message that SignMessage builds over a precomputed hash of the bytes; the last
    // argument is false.
    const auto sha1Form = [](const std::string& bytes) {
        TqzPKCS7 pkcs7;
        const auto certificate = pkcs7.GetPFXCertWithPvtKey(PfxFiles::Get().Good(), PfxFiles::kPassword);
        return pkcs7.SignMessage(*certificate, pkcs7.ComputeHash(bytes), false);
    };
    // The writer's own detached message, made by SignDetached directly over the bytes.
    const auto ours = [](const std::string& bytes) {
        TqzPKCS7 pkcs7;
        const auto certificate = pkcs7.GetPFXCertWithPvtKey(PfxFiles::Get().Good(), PfxFiles::kPassword);
        return pkcs7.SignDetached(*certificate, bytes);
    };
    struct Case {
        const char* name;
        const char* subFilter;
        Signer sign;
        TqzSignatureVerdict verdict;
        const char* reasonOrDigest;  // the digest's name when valid, else a part of the reason
    };
    const TqzSignatureVerdict valid = TqzSignatureVerdict::svValid, invalid = TqzSignatureVerdict::svInvalid;
    // The /SubFilter counts too. The same sha1Form message is valid under adbe.pkcs7.sha1 but not
    // under the detached name, our own detached message fails under the SHA-1 name, and
    // adbe.x509.rsa_sha1 is never checked.
    const Case cases[] = {
        {"sha1", "adbe.pkcs7.detached", testing::OpensslCmsSigner("-sign -md sha1 " + good), valid, "SHA-1"},
        {"sha256", "ETSI.CAdES.detached", testing::OpensslCmsSigner("-sign -md sha256 " + good), valid, "SHA-256"},
        {"sha384", "adbe.pkcs7.detached", testing::OpensslCmsSigner("-sign -md sha384 " + good), valid, "SHA-384"},
        {"sha512", "ETSI.CAdES.detached", testing::OpensslCmsSigner("-sign -md sha512 " + good), valid, "SHA-512"},
        {"ecdsa", "adbe.pkcs7.detached", testing::OpensslCmsSigner("-sign -md sha256 " + ec), valid, "SHA-256"},
        {"our own", "adbe.pkcs7.detached", ours, valid, "SHA-256"},
        {"sha1 form", "adbe.pkcs7.sha1", sha1Form, valid, "SHA-1"},
        {"no signed attributes, sha1", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -noattr -md sha1 " + good), valid, "SHA-1"},
        {"no signed attributes, sha256", "ETSI.CAdES.detached",
         testing::OpensslCmsSigner("-sign -noattr -md sha256 " + good), valid, "SHA-256"},
        {"signer named by key identifier", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -keyid -md sha256 " + good), valid, "SHA-256"},
        {"no signed attributes, signer named by key identifier", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -noattr -keyid -md sha384 " + good), valid, "SHA-384"},
        {"no signed attributes, ecdsa", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -noattr -md sha512 " + ec), valid, "SHA-512"},
        {"no signed attributes, other bytes signed", "adbe.pkcs7.detached",
         [good](const std::string& bytes) {
             return testing::OpensslCmsSigner("-sign -noattr -md sha256 " + good)(bytes + "changed");
         },
         invalid, "does not verify over the digest"},
        {"no signed attributes, sha224", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -noattr -md sha224 " + good), invalid, "digest algorithm"},
        {"no signed attributes, content carried", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign -noattr -nodetach " + good), invalid, "detached"},
        // The first SHA-256 identifier is in the unsigned list of the
        // message's digest algorithms, not the signer's.
        {"no signed attributes, digest the message does not name", "adbe.pkcs7.detached",
         Patched("-sign -noattr -md sha256 " + good, kSha256Oid, kSha384Oid), invalid,
         "not among the digest algorithms"},
        {"digest the message does not name", "adbe.pkcs7.detached",
         Patched("-sign -md sha256 " + good, kSha256Oid, kSha384Oid), TqzSignatureVerdict::svDigestMismatch,
         "differs"},
        {"signed attributes without a message digest", "adbe.pkcs7.detached",
         Patched("-sign " + good, kMessageDigestOid, kExtensionRequestOid), invalid, "message-digest"},
        {"digest of another length", "adbe.pkcs7.detached", WrongLengthDigestMessage, invalid, "wrong length"},
        {"sha224", "adbe.pkcs7.detached", testing::OpensslCmsSigner("-sign -md sha224 " + good), invalid,
         "digest algorithm"},
        {"content carried", "adbe.pkcs7.detached", testing::OpensslCmsSigner("-sign -nodetach " + good), invalid,
         "detached"},
        {"enveloped data", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-encrypt -recip " + files.CertificatePem()), invalid, "detached"},
        {"two signers", "adbe.pkcs7.detached",
         testing::OpensslCmsSigner("-sign " + good + " -signer " + files.CaPem() + " -inkey " + files.CaKeyPem()),
         invalid, "one signer"},
        {"sha1 form named detached", "adbe.pkcs7.detached", sha1Form, invalid, "detached"},
        {"detached named sha1 form", "adbe.pkcs7.sha1", ours, invalid, "does not verify"},
        {"a form not checked", "adbe.x509.rsa_sha1", ours, invalid, "not checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadSigned(PreparedFile(c.subFilter, c.sign));
        const TqzSignatureCheck check = loaded.Field->CheckSignature();
        EXPECT_EQ(check.Verdict, c.verdict) << check.Reason;
        // A valid case must report the digest's name; any other case must give a reason that
        // contains the expected part.
        EXPECT_NE((c.verdict == valid ? check.DigestAlgorithm : check.Reason).find(c.reasonOrDigest),
                  std::string::npos)
            << check.Reason;
        // GetIsValid agrees with CheckSignature in every case.
        EXPECT_EQ(loaded.Field->GetIsValid(), c.verdict == valid);
    }
}

// The document's lists are gathered afresh: a field added later is in them.
// A field without /V has no signature; a text field is no signature field.
TEST(SignatureFieldTest, DocumentListsItsSignatureFieldsAndSignatures) {
    auto doc = testing::LoadForms(
        testing::AnnotPageBuilder(
            {std::string("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signed) /P 3 0 R ") + kFieldRect +
                 " /V << /Type /Sig /Reason (ok) /Contents <3082> >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Text) /P 3 0 R /Rect [0 0 50 20] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Empty) /P 3 0 R /Rect [0 0 0 0] >>"},
            "", "/AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >>")
            .Write());
    // The text field is left out, while the empty signature field, which has no /V, is listed.
    TqzPDSignatureFields fields = GetSigFields(*doc);
    ASSERT_EQ(fields.GetCount(), 2);
    EXPECT_EQ(fields.GetItem(0)->GetFieldName(), "Signed");
    EXPECT_EQ(fields.GetItem(1)->GetFieldName(), "Empty");
    // Only fields with a /V give a signature.
    const std::vector<TqzPDSignature*> signatures = GetSignatures(*doc);
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0]->GetReason(), "ok");
    EXPECT_EQ(doc->GetSignatureFieldCount(), 2);
    EXPECT_EQ(doc->GetSignatureCount(), 1);
    EXPECT_TRUE(doc->GetIsSigned());

    core::TqzPDRect position;
    position.SetValues(0, 0, 0, 0);
    // The request sets only the field name, so it names no PFX file.
    TqzSignatureRequest request;
    request.FieldName = "Added";
    // The zero rectangle adds an invisible field.
    AddSignature(*doc, 1, position, request);
    // Getting the fields again picks up the new field; the earlier list was gathered before it was
    // added.
    fields = GetSigFields(*doc);
    ASSERT_EQ(fields.GetCount(), 3);
    EXPECT_EQ(fields.GetItem(2)->GetFieldName(), "Added");
    // Without a PFX file nothing will sign it: no signature value yet.
    EXPECT_EQ(GetSignatures(*doc).size(), 1u);
}

// Signature fields that no page shows are signatures all the same: one
// listed only in the form, one under a parent node, each once however
// often the form lists it; a /Kids loop and a chain deeper than the walk's
// limit end the walk.
TEST(SignatureFieldTest, DocumentListsSignatureFieldsNoPageShows) {
    // /Fields lists object 10 twice, the loop parent 11, and the head of a deep chain at 20.
    qz::testing::PdfBuilder b = testing::AnnotPageBuilder(
        {std::string("<< /Type /Annot /Subtype /Widget /FT /Sig /T (OnPage) /P 3 0 R ") + kFieldRect +
         " /V << /Type /Sig /Reason (page) /Contents <3082> >> >>"},
        "", "/AcroForm << /Fields [4 0 R 10 0 R 11 0 R 10 0 R 20 0 R] >>");
    b.Set(10, "<< /FT /Sig /T (FormOnly) /V << /Type /Sig /Reason (form) /Contents <3082> >> >>");
    // A parent whose kids name it again.
    b.Set(11, "<< /T (Parent) /Kids [12 0 R 11 0 R] >>");
    // The kid names its parent as one of its own /Kids, closing a loop.
    b.Set(12, "<< /FT /Sig /T (Kid) /Parent 11 0 R /Kids [11 0 R] >>");
    // A chain far deeper than any form nests, a signature field at its end.
    const int32_t depth = document::kMaxFieldTreeDepth + 10;
    for (int32_t i = 0; i < depth; ++i) {
        // Every object links to the next one except the last, which is the signature field.
        const std::string kid = i + 1 < depth ? " /Kids [" + std::to_string(21 + i) + " 0 R]" : " /FT /Sig";
        b.Set(20 + i, "<< /T (d" + std::to_string(i) + ")" + kid + " >>");
    }
    auto doc = testing::LoadForms(b.Write());
    const TqzPDSignatureFields fields = GetSigFields(*doc);
    std::vector<std::string> names;
    for (int32_t i = 0; i < fields.GetCount(); ++i) names.push_back(fields.GetItem(i)->GetFullQualifiedName());
    // Qualified names join a parent's /T and its kid's /T with a dot. FormOnly appears once, and
    // the field at the end of the chain is not reached.
    EXPECT_EQ(names, (std::vector<std::string>{"OnPage", "FormOnly", "Parent.Kid"}));
    const std::vector<TqzPDSignature*> signatures = GetSignatures(*doc);
    ASSERT_EQ(signatures.size(), 2u);
    // The second signature is FormOnly's, in the order the fields are listed.
    EXPECT_EQ(signatures[1]->GetReason(), "form");
    // The two /Contents bytes are no real signature, so a field that no page shows is still
    // checked, and fails.
    EXPECT_EQ(fields.GetItem(1)->CheckSignature().Verdict, TqzSignatureVerdict::svInvalid);
}

}  // namespace
}  // namespace qz::forms
