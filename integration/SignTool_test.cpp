// Signing end to end through bench/sign (the component's AddSignature and a
// save), checked by pdfsig: the signature is valid, covers the whole file
// but its own value, names the certificate's signer and shows on page 1; an
// incremental save afterwards keeps it valid; a changed signed byte makes
// it invalid for pdfsig and for our own verification alike; a certificate
// that cannot sign leaves no output file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "component/PDFDocument.h"
#include "forms/signatures/PKCS7.h"
#include "forms/tests/SigningTestSupport.h"
#include "integration/ComponentSaves.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using forms::testing::PfxFiles;
using integration::PdfsigVerdicts;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// `form` empty: the default form.
testing::RunResult Sign(const fs::path& in, const fs::path& out, const std::string& pfx,
                        const std::string& password, const std::string& form = "") {
    std::vector<std::string> argv = {QZ_SIGN_TOOL, in.string(), out.string(), pfx, password};
    if (!form.empty()) argv.push_back(form);
    return testing::RunProgram(argv);
}

// pdfsig's report, certificate trust left out (a test certificate has no
// issuer anyone trusts).
std::string Pdfsig(const fs::path& path) {
    return testing::RunProgram({"pdfsig", "-nocert", path.string()}).out;
}

// The numbers of the last /ByteRange of the file.
std::vector<int64_t> LastByteRange(const std::string& bytes) {
    static const qz::testing::Regex range(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    std::vector<int64_t> numbers;
    for (const qz::testing::RegexMatch& m : range.FindAll(bytes)) {
        numbers.clear();
        for (size_t i = 1; i <= 4; ++i) numbers.push_back(std::stoll(m[i]));
    }
    return numbers;
}

// Our own verdicts on every signature of the file.
std::vector<bool> OurVerdicts(const fs::path& path) {
    component::TqzPDFDocument doc;
    doc.LoadFromFile(path, "");
    std::vector<bool> verdicts;
    for (auto& field : doc.GetSignatureFields()) verdicts.push_back(field->GetIsValid());
    return verdicts;
}

// The same from bench/signatures.
std::map<std::string, std::string> ToolVerdicts(const fs::path& path) {
    const testing::RunResult run = testing::RunProgram({QZ_SIGNATURES_TOOL, path.string()});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> columns;
        std::istringstream parts(line);
        for (std::string column; std::getline(parts, column, '\t');) columns.push_back(column);
        if (columns.size() >= 5) verdicts[columns[0]] = columns[3] + " " + columns[4];
    }
    return verdicts;
}

// Where the signature fields of SignedRevisionsByOpenssl are shown.
enum class FieldsShown {
    // Their widgets are in the page's /Annots.
    OnPage,
    // Only /AcroForm /Fields lists them.
    FormOnly,
    // On the page, then a last revision takes them off it.
    TakenOffPage,
};

// A one-page file signed in one revision per entry of `signers` (a
// /SubFilter and the options of "openssl cms -sign"), each revision adding
// a signature field SigN and a note object "(revision N)", then the
// prepared signature filled in by the openssl program.
std::string SignedRevisionsByOpenssl(const std::vector<std::pair<std::string, std::string>>& signers,
                                     FieldsShown shown = FieldsShown::OnPage) {
    testing::PdfBuilder b = testing::MinimalDocument(1);
    // Every number is in use from the first revision on (null until its
    // revision sets it), so that the builder writes the first revision's
    // table the same however many follow.
    const int32_t first = b.NextNumber();
    for (size_t i = 0; i < 3 * signers.size(); ++i) b.Add("null");
    std::string fields;
    std::string pdf;
    for (size_t i = 0; i < signers.size(); ++i) {
        if (i > 0) b.NewRevision();
        const std::string n = std::to_string(i + 1);
        const int32_t field = first + 3 * static_cast<int32_t>(i);
        const int32_t value = field + 1;
        b.Set(field + 2, "<< /Note (revision " + n + ") >>");
        fields += std::to_string(field) + " 0 R ";
        const std::string prepared = "<< " + forms::testing::PreparedSignatureEntries(signers[i].first) + " >>";
        b.Set(value, prepared);
        b.Set(field, "<< /FT /Sig /T (Sig" + n + ") /V " + std::to_string(value) +
                         " 0 R /Type /Annot /Subtype /Widget /F 4 /P 4 0 R /Rect [0 0 0 0] >>");
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>");
        const std::string annots = shown == FieldsShown::FormOnly ? "" : "/Annots [" + fields + "]";
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                 "/Contents 5 0 R " + annots + " >>");
        const std::string before = pdf;
        pdf = b.Write();
        EXPECT_EQ(pdf.compare(0, before.size(), before), 0) << "revision " << n << " rewrote the earlier ones";
        const size_t at = pdf.find(prepared);
        EXPECT_TRUE(forms::testing::FillSignature(
            pdf, forms::testing::OpensslCmsSigner("-sign " + signers[i].second + " " +
                                                  forms::testing::GoodSignerOptions())))
            << "revision " << n;
        // The builder writes the filled dictionary from now on.
        b.Set(value, pdf.substr(at, prepared.size()));
    }
    if (shown == FieldsShown::TakenOffPage) {
        b.NewRevision();
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                 "/Contents 5 0 R >>");
        const std::string before = pdf;
        pdf = b.Write();
        EXPECT_EQ(pdf.compare(0, before.size(), before), 0) << "the last revision rewrote the signed ones";
    }
    return pdf;
}

class SignTool : public ::testing::Test {
protected:
    void SetUp() override {
        QZ_REQUIRE_TOOLS("pdfsig", "openssl", "pdftoppm", "qpdf");
        in_ = dir_.Write("in.pdf", testing::MinimalDocument(2).Write());
    }
    testing::TempDir dir_{"qz-sign-tool"};
    fs::path in_;
};

// The default form with a modern PFX file, the SHA-1 form asked for by name
// with a legacy one.
TEST_F(SignTool, SignedFileValidatesWithAVisibleFieldCoveringAllButItsValue) {
    struct Case {
        std::string pfx;
        std::string asked;
        std::string subFilter;
        forms::TqzSigSubfilter form;
    };
    const Case cases[] = {
        {PfxFiles::Get().Good(), "", "adbe.pkcs7.detached", forms::TqzSigSubfilter::sfPkcs7Detached},
        {PfxFiles::Get().Legacy(), "adbe.pkcs7.sha1", "adbe.pkcs7.sha1", forms::TqzSigSubfilter::sfPkcs7Sha1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subFilter);
        const std::string& pfx = c.pfx;
        const fs::path out = dir_.File("signed.pdf");
        const testing::RunResult run = Sign(in_, out, pfx, PfxFiles::kPassword, c.asked);
        ASSERT_TRUE(run.Succeeded()) << run.Describe();

        const std::string report = Pdfsig(out);
        EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
        EXPECT_NE(report.find("Signature Type: " + c.subFilter), std::string::npos) << report;
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("Common Name: ") + PfxFiles::kSignerName), std::string::npos) << report;
        EXPECT_NE(report.find("Signature Field Name: Signature"), std::string::npos) << report;
        EXPECT_TRUE(testing::QpdfCheckPasses(out));

        // [0 B C D]: everything but the hexadecimal signature, to the end.
        const std::string bytes = ReadAll(out);
        const std::vector<int64_t> range = LastByteRange(bytes);
        ASSERT_EQ(range.size(), 4U);
        EXPECT_EQ(range[0], 0);
        EXPECT_EQ(range[2] + range[3], static_cast<int64_t>(bytes.size()));
        ASSERT_LT(range[1], range[2]);
        const std::string gap = bytes.substr(static_cast<size_t>(range[1]), static_cast<size_t>(range[2] - range[1]));
        EXPECT_EQ(gap.front(), '<');
        EXPECT_EQ(gap.back(), '>');
        EXPECT_EQ(gap.find_first_not_of("0123456789ABCDEFabcdef", 1), gap.size() - 1);

        EXPECT_EQ(OurVerdicts(out), std::vector<bool>{true});
        component::TqzPDFDocument doc;
        doc.LoadFromFile(out, "");
        EXPECT_EQ(doc.GetSignatureFieldCount(), 1);
        EXPECT_EQ(doc.GetSignatureCount(), 1);
        EXPECT_TRUE(doc.GetIsSigned());
        auto fields = doc.GetSignatureFields();
        ASSERT_EQ(fields.size(), 1U);
        EXPECT_EQ(fields[0]->GetPageNum(), 1);
        EXPECT_EQ(fields[0]->GetSignature().GetReason(), "Approved");
        EXPECT_EQ(fields[0]->GetSignature().GetSubFilter(), c.form);

        // The field shows: ink inside its rectangle (36 to 252 across, 684 to
        // 756 down a 792-point page, one pixel per point at 72 dpi).
        const testing::RgbImage page = testing::RenderPageRgb(out, 1, 72);
        int32_t ink = 0;
        for (int32_t y = 686; y < 754; ++y) {
            for (int32_t x = 38; x < 250; ++x) {
                if ((page.At(x, y) & 0xFF) < 160) ++ink;
            }
        }
        EXPECT_GT(ink, 50);
    }
}

TEST_F(SignTool, IncrementalSaveKeepsTheSignatureAndChangedBytesBreakIt) {
    const fs::path signedFile = dir_.File("signed.pdf");
    const testing::RunResult run = Sign(in_, signedFile, PfxFiles::Get().Good(), PfxFiles::kPassword);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();

    const fs::path updated = dir_.File("updated.pdf");
    {
        component::TqzPDFDocument doc;
        doc.LoadFromFile(signedFile, "");
        component::TqzPDFTextAnnotation note;
        note.SetBounds(300, 300, 320, 320);
        note.SetContents("added after signing");
        doc.InsertAnnotation(note, 2);
        doc.SaveToFile(updated, true, false);
    }
    const std::string original = ReadAll(signedFile);
    const std::string after = ReadAll(updated);
    ASSERT_GT(after.size(), original.size());
    EXPECT_EQ(after.compare(0, original.size(), original), 0) << "the signed bytes were rewritten";
    const std::string report = Pdfsig(updated);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_EQ(OurVerdicts(updated), std::vector<bool>{true});

    // One signed byte changed: a letter of the signature's reason.
    std::string tampered = original;
    const size_t at = tampered.find("(Approved)");
    ASSERT_NE(at, std::string::npos);
    tampered[at + 1] = 'E';
    const fs::path broken = dir_.Write("tampered.pdf", tampered);
    const std::string brokenReport = Pdfsig(broken);
    EXPECT_EQ(brokenReport.find("Signature is Valid."), std::string::npos) << brokenReport;
    EXPECT_EQ(OurVerdicts(broken), std::vector<bool>{false});
}

TEST_F(SignTool, SigningASignedFileAddsASecondSignatureAndKeepsTheFirst) {
    const fs::path once = dir_.File("once.pdf");
    const fs::path twice = dir_.File("twice.pdf");
    for (const auto& [in, out] : {std::pair{in_, once}, std::pair{once, twice}}) {
        const testing::RunResult run = Sign(in, out, PfxFiles::Get().Good(), PfxFiles::kPassword);
        ASSERT_TRUE(run.Succeeded()) << run.Describe();
    }
    const std::string first = ReadAll(once);
    EXPECT_EQ(ReadAll(twice).compare(0, first.size(), first), 0) << "the first signature's bytes were rewritten";
    const std::string report = Pdfsig(twice);
    const size_t second = report.find("Signature #2:");
    ASSERT_NE(second, std::string::npos) << report;
    // The first covers the file as it was signed, the second all of it.
    EXPECT_NE(report.find("Signature Field Name: Signature\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Signature Field Name: Signature_1"), std::string::npos) << report;
    EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed", second), std::string::npos) << report;
    EXPECT_NE(report.find("Signature is Valid."), report.rfind("Signature is Valid.")) << report;
    EXPECT_EQ(OurVerdicts(twice), (std::vector<bool>{true, true}));
}

TEST_F(SignTool, AnEmptySignatureFieldOfAFileSignsThroughItsWrapper) {
    testing::PdfBuilder b = testing::MinimalDocument(1);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [100 0 R] /SigFlags 1 >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [100 0 R] >>");
    b.Set(100, "<< /FT /Sig /T (Empty) /Type /Annot /Subtype /Widget /F 4 /P 4 0 R /Rect [72 600 272 660] >>");
    const fs::path empty = dir_.Write("empty.pdf", b.Write());
    const fs::path out = dir_.File("filled.pdf");
    {
        component::TqzPDFDocument doc;
        doc.LoadFromFile(empty, "");
        auto fields = doc.GetSignatureFields();
        ASSERT_EQ(fields.size(), 1U);
        EXPECT_EQ(fields[0]->GetFieldName(), "Empty");
        fields[0]->Fill(PfxFiles::Get().Good(), PfxFiles::kPassword, "Reviewed", "Lab", "");
        doc.SaveToFile(out, false, false);
    }
    const std::string report = Pdfsig(out);
    EXPECT_NE(report.find("Signature Field Name: Empty"), std::string::npos) << report;
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    EXPECT_EQ(OurVerdicts(out), std::vector<bool>{true});
}

// Four revisions signed by the openssl program over prepared byte ranges
// (both detached forms, SHA-1 to SHA-512), a fifth signature of our own on
// top, then a byte of the third revision changed, or one inserted in the
// first so that every range is off by one: on every signature our
// verdict and coverage are pdfsig's, through bench/signatures and through
// the component's GetIsValid alike.
TEST_F(SignTool, VerdictsOnSignaturesOfOthersAndOursAgreeWithPdfsig) {
    const std::string signedByOthers = SignedRevisionsByOpenssl({{"adbe.pkcs7.detached", "-md sha1"},
                                                                 {"ETSI.CAdES.detached", "-md sha256"},
                                                                 {"adbe.pkcs7.detached", "-md sha384"},
                                                                 {"ETSI.CAdES.detached", "-md sha512"}});
    const fs::path others = dir_.Write("others.pdf", signedByOthers);
    const fs::path both = dir_.File("both.pdf");
    const testing::RunResult run = Sign(others, both, PfxFiles::Get().Good(), PfxFiles::kPassword);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    std::string changedBytes = ReadAll(both);
    const size_t note = changedBytes.find("(revision 3)");
    ASSERT_NE(note, std::string::npos);
    changedBytes[note + 1] = 'R';
    const fs::path changed = dir_.Write("changed.pdf", changedBytes);
    // One byte more in the first revision: every range is off by one.
    std::string shiftedBytes = signedByOthers;
    shiftedBytes.insert(shiftedBytes.find("(revision 1)") + 1, "R");
    const fs::path shifted = dir_.Write("shifted.pdf", shiftedBytes);

    const std::string part = "valid part of file";
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"others.pdf", {{"Sig1", part}, {"Sig2", part}, {"Sig3", part}, {"Sig4", "valid whole file"}}},
        {"both.pdf",
         {{"Sig1", part}, {"Sig2", part}, {"Sig3", part}, {"Sig4", part}, {"Signature", "valid whole file"}}},
        {"changed.pdf",
         {{"Sig1", part},
          {"Sig2", part},
          {"Sig3", "digest mismatch part of file"},
          {"Sig4", "digest mismatch part of file"},
          {"Signature", "digest mismatch whole file"}}},
        {"shifted.pdf",
         {{"Sig1", "digest mismatch part of file"},
          {"Sig2", "digest mismatch part of file"},
          {"Sig3", "digest mismatch part of file"},
          {"Sig4", "digest mismatch part of file"}}},
    };
    for (const fs::path& file : {others, both, changed, shifted}) {
        SCOPED_TRACE(file.filename().string());
        const std::map<std::string, std::string> ours = ToolVerdicts(file);
        EXPECT_EQ(ours, PdfsigVerdicts(file));
        EXPECT_EQ(ours, expected.at(file.filename().string()));
        std::vector<bool> valid;
        for (const auto& [name, verdict] : ours) valid.push_back(verdict.rfind("valid ", 0) == 0);
        std::vector<bool> component = OurVerdicts(file);
        // The component lists fields in page order, which is the order the
        // revisions added them in: Sig1 .. Sig4, then Signature.
        EXPECT_EQ(component, valid);
    }
}

// Signatures without signed attributes (the signer signs the digest of the
// ranges itself, SHA-1 and SHA-256), in fields on the page, listed only in
// the form, or taken off the page by a later revision; then a byte of the
// first revision changed: bench/signatures, the component's GetIsValid and
// pdfsig agree on every one.
TEST_F(SignTool, SignaturesWithoutAttributesAndFieldsNoPageShowsAgreeWithPdfsig) {
    const std::vector<std::pair<std::string, std::string>> signers = {{"adbe.pkcs7.detached", "-noattr -md sha1"},
                                                                      {"ETSI.CAdES.detached", "-noattr -md sha256"}};
    const fs::path onPage = dir_.Write("onpage.pdf", SignedRevisionsByOpenssl(signers));
    const fs::path formOnly = dir_.Write("formonly.pdf", SignedRevisionsByOpenssl(signers, FieldsShown::FormOnly));
    const fs::path takenOff =
        dir_.Write("takenoff.pdf", SignedRevisionsByOpenssl(signers, FieldsShown::TakenOffPage));
    std::string changedBytes = ReadAll(onPage);
    changedBytes[changedBytes.find("(revision 1)") + 1] = 'R';
    const fs::path changed = dir_.Write("changed.pdf", changedBytes);

    const std::string part = "valid part of file";
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"onpage.pdf", {{"Sig1", part}, {"Sig2", "valid whole file"}}},
        {"formonly.pdf", {{"Sig1", part}, {"Sig2", "valid whole file"}}},
        {"takenoff.pdf", {{"Sig1", part}, {"Sig2", part}}},
        // Without attributes a changed byte leaves a signature that does not
        // verify: not valid, for pdfsig too.
        {"changed.pdf", {{"Sig1", "not valid part of file"}, {"Sig2", "not valid whole file"}}},
    };
    for (const fs::path& file : {onPage, formOnly, takenOff, changed}) {
        SCOPED_TRACE(file.filename().string());
        const std::map<std::string, std::string> ours = ToolVerdicts(file);
        EXPECT_EQ(ours, PdfsigVerdicts(file));
        EXPECT_EQ(ours, expected.at(file.filename().string()));
        std::vector<bool> valid;
        for (const auto& [name, verdict] : ours) valid.push_back(verdict.rfind("valid ", 0) == 0);
        EXPECT_EQ(OurVerdicts(file), valid);
    }
}

TEST_F(SignTool, CertificatesThatCannotSignLeaveNoFile) {
    struct Case {
        const char* what;
        std::string pfx;
        std::string password;
        std::string message;  // part of the error bench/sign prints
    };
    const PfxFiles& files = PfxFiles::Get();
    const std::string missing = (dir_.Path() / "missing.pfx").string();
    const std::vector<Case> cases = {
        {"wrong password", files.Good(), "not the password", "Invalid password!"},
        {"missing certificate file", missing, PfxFiles::kPassword,
         forms::TqzPKCS7::kCertificateFileMissing + missing},
        {"no certificate file", files.CertificatePem(), PfxFiles::kPassword,
         forms::TqzPKCS7::kNotCertificateFile + files.CertificatePem()},
        {"expired", files.Expired(), PfxFiles::kPassword, forms::TqzPKCS7::kExpired},
        {"not for signing", files.NoSigning(), PfxFiles::kPassword, forms::TqzPKCS7::kNotForSigning},
        {"no private key", files.NoKey(), PfxFiles::kPassword, forms::TqzPKCS7::kNoPrivateKey},
        {"signature too large for its room", files.Huge(), PfxFiles::kPassword,
         "Signing failed: the signature with its certificate chain needs"},
        {"chain too large for its room", files.LongChain(), PfxFiles::kPassword, "more than the 15000 reserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir_.File("refused.pdf");
        const testing::RunResult run = Sign(in_, out, c.pfx, c.password);
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
        // Nothing half-written beside it either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
    }
    // A missing input and an output that cannot be written are named.
    const fs::path missingIn = dir_.File("absent.pdf");
    const fs::path unwritable = dir_.Path() / "no folder" / "out.pdf";
    const std::pair<testing::RunResult, std::string> named[] = {
        {Sign(missingIn, dir_.File("out.pdf"), files.Good(), PfxFiles::kPassword),
         "cannot read " + missingIn.string() + ": "},
        {Sign(in_, unwritable, files.Good(), PfxFiles::kPassword), "cannot write " + unwritable.string() + ": "},
    };
    for (const auto& [run, message] : named) {
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir_.File("out.pdf")));
}

}  // namespace
}  // namespace qz
