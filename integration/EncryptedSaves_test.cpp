// Encrypted documents through every save of the document component: a full
// save, an incremental one, signing once and again over a signature,
// stamping, and a merge with the file first and second, for RC4 40-bit, RC4
// 128-bit and AES-128 files that qpdf made with an owner password and
// restrictions. Each output is judged by qpdf (its encryption values and its
// structure), pdftotext (the input's words), pdfsig (every signature valid)
// and pikepdf (its pages and signature fields). Then encryption dictionaries that disagree with themselves, or
// that an update changed, are refused with the file named or saved soundly;
// and the tools name an input they cannot read.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "core/Conversions.h"
#include "core/PDBaseExceptions.h"
#include "core/PDWriter.h"
#include "core/tests/RawPdf.h"
#include "document/PDBaseDoc.h"
#include "filters/StandardSecurity.h"
#include "forms/tests/SigningTestSupport.h"
#include "integration/ComponentSaves.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;
using testing::QpdfEncryption;

constexpr const char* kOwnerPassword = "secretowner";

// What qpdf reads of a file's encryption with the empty password.
struct EncryptionFacts {
    bool readable = false;  // qpdf opened it
    bool encrypted = false;
    int32_t R = 0;
    int32_t bits = 0;
    int64_t P = 0;
    bool ownerByEmptyPassword = false;  // the empty password is the owner's

    std::string Describe() const {
        if (!readable) return "unreadable";
        if (!encrypted) return "not encrypted";
        return "R " + std::to_string(R) + ", " + std::to_string(bits) + " bits, P " + std::to_string(P) +
               (ownerByEmptyPassword ? ", empty owner password" : "");
    }
    bool operator==(const EncryptionFacts&) const = default;
};

EncryptionFacts ReadEncryption(const fs::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"qpdf", "--json", "--json-key=encrypt", pdf.string()});
    EncryptionFacts facts;
    auto find = [&](const std::string& key) -> std::optional<std::string> {
        const testing::Regex value("\"" + key + "\": (-?[0-9]+|true|false)");
        const auto m = value.Search(run.out);
        if (!m) return std::nullopt;
        return (*m)[1];
    };
    const auto encrypted = find("encrypted");
    if ((run.exitCode != 0 && run.exitCode != 3) || !encrypted) return facts;
    facts.readable = true;
    facts.encrypted = *encrypted == "true";
    if (!facts.encrypted) return facts;
    facts.R = std::stoi(find("R").value_or("0"));
    facts.bits = std::stoi(find("bits").value_or("0"));
    facts.P = std::stoll(find("P").value_or("0"));
    facts.ownerByEmptyPassword = find("ownerpasswordmatched") == "true";
    return facts;
}

// The words pdftotext reads, each with how often it occurs.
std::map<std::string, int> Words(const fs::path& pdf) {
    std::map<std::string, int> words;
    std::istringstream text(testing::PdfToText(pdf));
    for (std::string word; text >> word;) ++words[word];
    return words;
}

// Every word of `sources` occurs in `pdf` at least as often as in them.
::testing::AssertionResult HasTheWordsOf(const fs::path& pdf, const std::vector<fs::path>& sources) {
    // The sources are read once each.
    static std::map<fs::path, std::map<std::string, int>> sourceWords;
    std::map<std::string, int> wanted;
    for (const fs::path& source : sources) {
        auto [it, added] = sourceWords.try_emplace(source);
        if (added) it->second = Words(source);
        for (const auto& [word, count] : it->second) wanted[word] += count;
    }
    const std::map<std::string, int> got = Words(pdf);
    std::string missing;
    for (const auto& [word, count] : wanted) {
        const auto it = got.find(word);
        if (it == got.end() || it->second < count) missing += " " + word;
    }
    if (wanted.empty()) return ::testing::AssertionFailure() << "the sources have no words";
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pdf.filename() << " lacks" << missing;
}

// pdfsig's verdicts, certificate trust left out (a test certificate has no
// issuer anyone trusts): how many signatures, how many valid.
std::pair<int, int> SignatureVerdicts(const fs::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"pdfsig", "-nocert", pdf.string()});
    int total = 0;
    int valid = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Signature Validation:") == std::string::npos) continue;
        ++total;
        if (line.find("Signature is Valid.") != std::string::npos) ++valid;
    }
    return {total, valid};
}

// One save of an encrypted input `in` into `out`; `other` is a plain file.
struct SaveCase {
    const char* name;
    std::function<void(const fs::path& in, const fs::path& other, const fs::path& out)> run;
    int32_t signatures;  // valid signatures the output must carry
    bool merged;         // the output holds `other` too
    bool encrypted;      // the output keeps the input's encryption (else it is plain)
};

const SaveCase kSaveCases[] = {
    {"full save",
     [](const fs::path& in, const fs::path&, const fs::path& out) {
         TqzPDFDocument component;
         ASSERT_TRUE(component.LoadFromFile(in, ""));
         component.SaveToFile(out, false, false);
     },
     0, false, true},
    {"incremental save",
     [](const fs::path& in, const fs::path&, const fs::path& out) {
         TqzPDFDocument component;
         ASSERT_TRUE(component.LoadFromFile(in, ""));
         // A changed string: written under the file's key.
         component.GetDocInfo()->SetTitle("Updated title");
         component.SaveToFile(out, true, false);
     },
     0, false, true},
    {"signed", [](const fs::path& in, const fs::path&, const fs::path& out) { Sign(in, out); }, 1, false, true},
    {"signed again",
     [](const fs::path& in, const fs::path&, const fs::path& out) {
         const fs::path once = out.parent_path() / ("once-" + out.filename().string());
         Sign(in, once);
         Sign(once, out);
     },
     2, false, true},
    {"stamped", [](const fs::path& in, const fs::path&, const fs::path& out) { Stamp(in, out); }, 0, false, true},
    {"merged first",
     [](const fs::path& in, const fs::path& other, const fs::path& out) { MergeLikeTheWindow({in, other}, out); }, 0,
     true, true},
    {"merged second",
     [](const fs::path& in, const fs::path& other, const fs::path& out) { MergeLikeTheWindow({other, in}, out); }, 0,
     true, false},
};

TEST(EncryptedSavesTest, EveryOutputKeepsTheInputsProtectionAndContent) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext", "pdfsig", "openssl");
    const struct {
        const char* name;
        QpdfEncryption level;
        std::vector<std::string> restrictions;
    } levels[] = {
        {"RC4 40-bit", QpdfEncryption::Rc4_40, {"--print=n", "--modify=n"}},
        {"RC4 128-bit", QpdfEncryption::Rc4_128, {"--print=none", "--modify=none", "--extract=n"}},
        {"AES-128", QpdfEncryption::Aes128, {"--modify=none", "--extract=n", "--assemble=y"}},
    };
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-encrypted-saves");
    const fs::path plain = GetFixture("text").path;
    const fs::path other = GetFixture("vector").path;
    PikepdfJudge pikepdf;
    int32_t made = 0;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        const fs::path in = dir.File("in-" + std::to_string(made) + ".pdf");
        testing::QpdfTransform(plain, in, testing::QpdfEncryptArgs("", kOwnerPassword, level.level, level.restrictions));
        const EncryptionFacts input = ReadEncryption(in);
        ASSERT_TRUE(input.encrypted) << input.Describe();
        ASSERT_FALSE(input.ownerByEmptyPassword);
        for (const SaveCase& c : kSaveCases) {
            SCOPED_TRACE(c.name);
            const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
            c.run(in, other, out);
            if (::testing::Test::HasFatalFailure()) return;
            const EncryptionFacts facts = ReadEncryption(out);
            EXPECT_EQ(facts, c.encrypted ? input : EncryptionFacts{true}) << facts.Describe();
            EXPECT_TRUE(testing::QpdfCheckPasses(out));
            EXPECT_TRUE(HasTheWordsOf(out, c.merged ? std::vector<fs::path>{plain, other} : std::vector{plain}));
            if (c.signatures > 0) {
                EXPECT_EQ(SignatureVerdicts(out), std::make_pair(c.signatures, c.signatures));
            }
            pikepdf.Expect(out, c.merged ? std::vector<fs::path>{in, other} : std::vector{in},
                           static_cast<size_t>(c.signatures), std::string(level.name) + ", " + c.name);
        }
    }
    pikepdf.Check();
}

// The text between `open` and the first `close` after it, from `from` on;
// std::runtime_error when either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0) {
    const size_t start = text.find(open, from);
    const size_t stop = start == std::string::npos ? start : text.find(close, start + open.size());
    if (stop == std::string::npos) throw std::runtime_error("no " + open + " ... " + close);
    return text.substr(start + open.size(), stop - start - open.size());
}

// The number of the trailer's /Encrypt in a file qpdf wrote (one trailer,
// no object streams), and the dictionary's text.
std::pair<int32_t, std::string> EncryptObject(const std::string& pdf) {
    const int32_t number = std::stoi(Between(pdf, "/Encrypt ", " 0 R", pdf.rfind("trailer")));
    return {number, "<<" + Between(pdf, '\n' + std::to_string(number) + " 0 obj\n<<", ">>\nendobj") + ">>"};
}

// `pdf` (as EncryptObject takes it) with an update appended that puts
// `object` under `number` (nothing when empty: the update only names it)
// and makes it the trailer's /Encrypt.
std::string WithEncryptUpdate(std::string pdf, int32_t number, const std::string& object) {
    const size_t trailer = pdf.rfind("trailer");
    const std::string entries = Between(pdf, "<<", ">>\nstartxref", trailer);
    const std::string previous = Between(pdf, "startxref\n", "\n", trailer);
    std::string kept;
    // The entries but /Encrypt, /Size and /Prev, which the update gives anew.
    std::istringstream tokens(entries);
    for (std::string token; tokens >> token;) {
        if (token == "/Encrypt") {
            tokens >> token >> token >> token;
        } else if (token == "/Size" || token == "/Prev") {
            tokens >> token;
        } else {
            kept += " " + token;
        }
    }
    std::string listed;
    if (!object.empty()) {
        const size_t offset = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + object + "\nendobj\n";
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        listed = std::to_string(number) + " 1\n" + line;
    }
    const size_t xref = pdf.size();
    pdf += "xref\n" + listed + "trailer\n<<" + kept + " /Size " +
           std::to_string(number + 1) + " /Encrypt " + std::to_string(number) + " 0 R /Prev " + previous +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(EncryptedSavesTest, DamagedOrChangedEncryptionIsRefusedByNameOrSavedSoundly) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-encrypted-bad");
    PikepdfJudge pikepdf;
    const fs::path plain = GetFixture("text").path;
    std::map<QpdfEncryption, std::string> encrypted;
    for (const QpdfEncryption level : {QpdfEncryption::Rc4_40, QpdfEncryption::Aes128, QpdfEncryption::Aes256}) {
        const fs::path path = dir.File("qpdf-" + std::to_string(static_cast<int>(level)) + ".pdf");
        std::vector<std::string> args = {"--object-streams=disable"};
        for (const std::string& a : testing::QpdfEncryptArgs("", kOwnerPassword, level)) args.push_back(a);
        testing::QpdfTransform(plain, path, args);
        encrypted[level] = platform::ReadFileBytes(path);
    }
    // The same encryption dictionary with one change, put in an update
    // under its own number.
    auto changed = [&](QpdfEncryption level, const std::string& pattern, const std::string& with) {
        const auto [number, object] = EncryptObject(encrypted[level]);
        return WithEncryptUpdate(encrypted[level], number, testing::Regex(pattern).ReplaceAll(object, with));
    };
    const struct {
        const char* name;
        std::string pdf;
        std::string password;
        // Empty: saved soundly, at these values; else the error's words.
        std::string refusal;
        int32_t R = 0;
        int32_t bits = 0;
    } cases[] = {
        {"/Length 128 at revision 2", changed(QpdfEncryption::Rc4_40, R"(/Length 40\b)", "/Length 128"), "", "", 2,
         40},
        {"/Length 40 with AESV2", changed(QpdfEncryption::Aes128, R"(/Length 128\b)", "/Length 40"), "", "", 4, 128},
        {"/U of 48 bytes", changed(QpdfEncryption::Aes128, R"(/U <[0-9a-fA-F]{64}(?=>))", "$&00000000000000000000000000000000"),
         "", "", 4, 128},
        {"/CF without /StdCF", changed(QpdfEncryption::Aes128, R"(/StdCF <<)", "/Other <<"), "", "crypt filter /StdCF",
         0, 0},
        {"/O of 31 bytes", changed(QpdfEncryption::Aes128, R"(/O <([0-9a-fA-F]{62})[0-9a-fA-F]{2}>)", "/O <$1>"), "",
         "/O has 31 bytes", 0, 0},
        {"an update changed /Encrypt",
         WithEncryptUpdate(encrypted[QpdfEncryption::Aes128], 900, EncryptObject(encrypted[QpdfEncryption::Rc4_40]).second),
         "", "an update of the file changed its encryption", 0, 0},
        {"a wrong owner password", encrypted[QpdfEncryption::Aes128], "notTheOwner", "Password required", 0, 0},
        {"AES-256", encrypted[QpdfEncryption::Aes256], "", "AES-256", 0, 0},
    };
    int32_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir.Write("bad-" + std::to_string(made) + ".pdf", c.pdf);
        const fs::path out = dir.File("saved-" + std::to_string(made++) + ".pdf");
        try {
            TqzPDFDocument component;
            component.LoadFromFile(in, c.password);
            component.SaveToFile(out, false, false);
            EXPECT_TRUE(c.refusal.empty()) << "saved, not refused";
        } catch (const std::exception& e) {
            EXPECT_NE(c.refusal, "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            EXPECT_FALSE(fs::exists(out));
            if (!c.password.empty()) continue;
            // The merge names the file it stopped at.
            try {
                MergeLikeTheWindow({plain, in}, out);
                ADD_FAILURE() << "merged";
            } catch (const std::exception& merge) {
                EXPECT_NE(std::string(merge.what()).find(in.filename().string()), std::string::npos) << merge.what();
            }
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const EncryptionFacts facts = ReadEncryption(out);
        EXPECT_TRUE(facts.encrypted && facts.R == c.R && facts.bits == c.bits && !facts.ownerByEmptyPassword)
            << facts.Describe();
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_TRUE(HasTheWordsOf(out, {plain}));
        pikepdf.Expect(out, {plain}, 0, c.name);
    }
    pikepdf.Check();
}

TEST(EncryptedSavesTest, SigningOverASignatureRefusesNewEncryption) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "openssl");
    // Signing over a signature appends an update, which cannot encrypt anew:
    // the earlier revision stays under the file's own key.
    testing::TempDir dir("qz-encrypted-resign");
    const fs::path in = dir.File("in.pdf");
    testing::QpdfTransform(GetFixture("text").path, in,
                           testing::QpdfEncryptArgs("", kOwnerPassword, QpdfEncryption::Aes128));
    const fs::path signedOnce = dir.File("signed.pdf");
    Sign(in, signedOnce);
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(signedOnce, ""));
    component.GetEncryption().SetLevel(filters::published::TqzPDFEncryptionLevel::el40bit);
    component.AddSignature(forms::testing::PfxFiles::Get().Good(), forms::testing::PfxFiles::kPassword, "Again",
                           "Office", "", 1, "");
    const fs::path out = dir.File("out.pdf");
    try {
        component.SaveToFile(out, false, false);
        ADD_FAILURE() << "saved";
    } catch (const core::ExUnsupportedFeature& e) {
        EXPECT_STREQ(e.what(), document::TqzPDBaseDoc::kIncrementalReencryption);
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"in.pdf", "signed.pdf"}));
}

TEST(EncryptedSavesTest, ToolsNameAnInputTheyCannotRead) {
    testing::TempDir dir("qz-tool-inputs");
    const fs::path missing = dir.File("missing.pdf");
    for (const char* tool : {QZ_SIGNATURES_TOOL, QZ_CONTENT_TRACE_TOOL}) {
        SCOPED_TRACE(tool);
        for (const auto& [input, words] :
             {std::pair{missing, std::string("File Not Found")}, std::pair{dir.Path(), std::string("is a directory")}}) {
            const testing::RunResult run = testing::RunProgram({tool, input.string()});
            EXPECT_EQ(run.exitCode, 1) << run.Describe();
            EXPECT_NE(run.err.find(input.string() + ": " + words), std::string::npos) << run.err;
        }
    }
}

// qpdf's copy of the text fixture (one table, no object streams),
// encrypted AES-128 with `owner` as owner password unless that is empty.
std::string QpdfMade(const testing::TempDir& dir, const std::string& name, const std::string& owner) {
    const fs::path path = dir.File(name);
    std::vector<std::string> args = {"--object-streams=disable"};
    if (!owner.empty()) {
        for (const std::string& a : testing::QpdfEncryptArgs("", owner, QpdfEncryption::Aes128)) args.push_back(a);
    }
    testing::QpdfTransform(GetFixture("text").path, path, args);
    return platform::ReadFileBytes(path);
}

TEST(EncryptedSavesTest, AnUpdateThatChangesTheEncryptionIsRefusedByName) {
    // Readers decrypt with the newest /Encrypt only: an update that
    // encrypts under another key, adds encryption or drops it leaves the
    // text of earlier revisions unreadable to pdftotext too, and is refused
    // with the file named, whatever sections stand between. An update
    // that writes the same encryption again, in place or as a new object,
    // is saved soundly.
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-encryption-updates");
    PikepdfJudge pikepdf;
    const fs::path plain = GetFixture("text").path;
    const std::string aes = QpdfMade(dir, "aes.pdf", kOwnerPassword);
    const auto [number, dict] = EncryptObject(aes);
    const std::string otherKey = EncryptObject(QpdfMade(dir, "other.pdf", "anotherowner")).second;
    // The newest trailer without its /Encrypt (nothing after it moves).
    auto dropped = [](std::string pdf) {
        const size_t at = pdf.rfind(" /Encrypt ");
        pdf.erase(at, pdf.find(" R", at) + 2 - at);
        return pdf;
    };
    // Sections that only name the new encryption stand between (past a
    // thousand of them in the document model's own tests).
    std::string behind = WithEncryptUpdate(aes, 900, otherKey);
    for (int32_t k = 0; k < 40; ++k) behind = WithEncryptUpdate(std::move(behind), 900, "");
    const std::string changed = "an update of the file changed its encryption";
    const struct {
        const char* name;
        std::string pdf;
        std::string refusal;  // empty: saved soundly
    } cases[] = {
        {"the same number, another key", WithEncryptUpdate(aes, number, otherKey), changed},
        {"the same number, the same values", WithEncryptUpdate(aes, number, dict), ""},
        {"a new object, the same values", WithEncryptUpdate(aes, 900, dict), ""},
        {"/Encrypt added to a plain file", WithEncryptUpdate(QpdfMade(dir, "plain.pdf", ""), 900, dict), changed},
        {"/Encrypt dropped", dropped(WithEncryptUpdate(aes, 900, dict)), changed},
        {"another key behind forty sections", behind, changed},
    };
    int32_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir.Write("in-" + std::to_string(made) + ".pdf", c.pdf);
        const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
        if (c.refusal.empty()) {
            MergeLikeTheWindow({in}, out);
            const EncryptionFacts facts = ReadEncryption(out);
            EXPECT_TRUE(facts.encrypted && facts.R == 4 && facts.bits == 128) << facts.Describe();
            EXPECT_TRUE(testing::QpdfCheckPasses(out));
            EXPECT_TRUE(HasTheWordsOf(out, {plain}));
            pikepdf.Expect(out, {plain}, 0, c.name);
            continue;
        }
        EXPECT_FALSE(HasTheWordsOf(in, {plain}));
        try {
            MergeLikeTheWindow({plain, in}, out);
            ADD_FAILURE() << "merged";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(in.filename().string() + ": Unsupported encryption: " + c.refusal),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(fs::exists(out));
    }
    pikepdf.Check();
}

TEST(EncryptedSavesTest, ToolsNameAFileWhoseEncryptionAnUpdateChanged) {
    // The tools that read a file through the component or the document
    // model name it with the refusal, as the others do.
    QZ_REQUIRE_TOOLS("gs", "qpdf");
    testing::TempDir dir("qz-encryption-update-tools");
    const std::string aes = QpdfMade(dir, "aes.pdf", kOwnerPassword);
    const std::string otherKey = EncryptObject(QpdfMade(dir, "other.pdf", "o")).second;
    const fs::path in = dir.Write("changed.pdf", WithEncryptUpdate(aes, EncryptObject(aes).first, otherKey));
    const std::string out = dir.File("out.pdf").string();
    const std::vector<std::vector<std::string>> runs = {
        {QZ_RENDER_TOOL, in.string(), "1", "72", dir.File("page.png").string()},
        {QZ_TEXT_TOOL, in.string()},
        {QZ_STAMP_TOOL, in.string(), out, "STAMP"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.front());
        const testing::RunResult result = testing::RunProgram(run);
        EXPECT_EQ(result.exitCode, 1) << result.Describe();
        EXPECT_NE(result.err.find(in.string() + ": " + document::TqzPDBaseDoc::kEncryptionChangedByUpdate),
                  std::string::npos)
            << result.err;
    }
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"aes.pdf", "changed.pdf", "other.pdf"}));
}

// ---- encryption changed or damaged sections, read through the repair scan ----

// `pdf` with its last "startxref" naming an offset where no section is.
std::string BrokenStartxref(const std::string& pdf) {
    const size_t keyword = pdf.rfind("startxref");
    const size_t digits = pdf.find_first_of("0123456789", keyword);
    const size_t end = pdf.find_first_not_of("0123456789", digits);
    return pdf.substr(0, digits) + "12345" + pdf.substr(end);
}

// `pdf` with a comment line after its header: every offset is 37 bytes short.
std::string ShiftedOffsets(const std::string& pdf) {
    const size_t line = pdf.find('\n') + 1;
    return pdf.substr(0, line) + "%" + std::string(35, 'x') + "\n" + pdf.substr(line);
}

// `bytes` bytes of junk ending in a newline, then `pdf`.
std::string Behind(size_t bytes, const std::string& pdf) {
    std::string junk(bytes - 1, 'J');
    return junk.append("\n").append(pdf);
}

// The damaged forms a shape is read in; all but the first through the repair scan.
const struct {
    const char* name;
    std::string (*apply)(const std::string&);
} kDamages[] = {
    {"intact", [](const std::string& pdf) { return pdf; }},
    {"startxref broken", BrokenStartxref},
    {"offsets shifted", ShiftedOffsets},
    // The newest trailer, whole, ends the file.
    {"the last startxref removed", [](const std::string& pdf) { return pdf.substr(0, pdf.rfind("startxref")); }},
    {"1,029 bytes before the header", [](const std::string& pdf) { return Behind(1029, pdf); }},
    // What a reader looks for first, in junk before the real header.
    {"a header, a table, a trailer and startxref before the header",
     [](const std::string& pdf) {
         return "%PDF-1.4 junk\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n" +
                pdf;
     }},
};

// `pdf` with the newest trailer's /ID array given as `ids` (empty: none).
std::string WithIds(const std::string& pdf, const std::string& ids) {
    const size_t trailer = pdf.rfind("trailer");
    return pdf.substr(0, trailer) + testing::Regex(R"(/ID \[<[0-9a-fA-F]*>\s*<[0-9a-fA-F]*>\])")
                                        .ReplaceAll(pdf.substr(trailer), ids.empty() ? "" : "/ID " + ids);
}

// `aes` (as QpdfMade makes it, AES-128) with an update that gives it another
// /ID and writes its /Encrypt again with the /U the empty user password
// matches under that /ID: everything earlier stays under the old /ID's key.
std::string WithAnotherId(const std::string& aes) {
    const auto [number, dict] = EncryptObject(aes);
    const std::string newId(16, 'A');
    filters::StandardKeyValues values;
    values.revision = 4;
    values.keyLength = 16;
    values.ownerValue = core::HexToString(Between(dict, "/O <", ">"));
    values.permissions = std::stoi(Between(dict, "/P ", " "));
    values.fileID = newId;
    const std::string user =
        filters::ComputeUserValue(filters::ComputeFileKey(values, ""), values.revision, newId);
    const std::string rewritten =
        testing::Regex(R"(/U <[0-9a-fA-F]+>)").ReplaceAll(dict, "/U <" + core::StringToHex2(user) + ">");
    std::string pdf = WithEncryptUpdate(aes, number, rewritten);
    const size_t trailer = pdf.rfind("trailer");
    const std::string hex = core::StringToHex2(newId);
    return pdf.substr(0, trailer) +
           testing::Regex(R"(/ID \[<[0-9a-fA-F]*>\s*<[0-9a-fA-F]*>\])")
               .ReplaceAll(pdf.substr(trailer), "/ID [<" + hex + "><" + hex + ">]");
}

// One way an input is read and saved; the error's message, empty when
// it succeeded.
struct ReadAndSave {
    const char* name;
    std::function<std::string(const fs::path& in, const fs::path& out)> run;
    bool writesPdf;  // `out` is a PDF the checks read
    // A tool, whose messages name the input; a caller of the component
    // knows which file it loaded.
    bool tool;
    size_t signatures = 0;  // signatures the output carries
};

std::string ToolError(const std::vector<std::string>& argv) {
    const testing::RunResult run = testing::RunProgram(argv);
    return run.exitCode == 0 ? std::string() : "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

template <class Save>
std::string ComponentError(const fs::path& in, Save&& save) {
    try {
        TqzPDFDocument component;
        if (!component.LoadFromFile(in, "")) return "not loaded";
        save(component);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

const ReadAndSave kReadsAndSaves[] = {
    {"text tool", [](const fs::path& in, const fs::path&) { return ToolError({QZ_TEXT_TOOL, in.string()}); }, false,
     true},
    {"stamp tool",
     [](const fs::path& in, const fs::path& out) { return ToolError({QZ_STAMP_TOOL, in.string(), out.string(), "DRAFT"}); },
     true, true},
    {"sign tool",
     [](const fs::path& in, const fs::path& out) {
         return ToolError({QZ_SIGN_TOOL, in.string(), out.string(), forms::testing::PfxFiles::Get().Good(),
                           forms::testing::PfxFiles::kPassword});
     },
     true, true, 1},
    {"incremental save",
     [](const fs::path& in, const fs::path& out) {
         return ComponentError(in, [&](TqzPDFDocument& c) {
             c.GetDocInfo()->SetTitle("Updated title");
             c.SaveToFile(out, true, false);
         });
     },
     true, false},
    {"full save",
     [](const fs::path& in, const fs::path& out) {
         return ComponentError(in, [&](TqzPDFDocument& c) { c.SaveToFile(out, false, false); });
     },
     true, false},
};

// qpdf --check passes, or warns only that the header is not where it looks
// for it: an update keeps the bytes before the input's header.
::testing::AssertionResult QpdfFindsNothingButTheInputsJunk(const fs::path& pdf) {
    const testing::QpdfCheckResult check = testing::QpdfCheck(pdf);
    if (check.ok) return ::testing::AssertionSuccess();
    std::istringstream lines(check.output);
    bool onlyHeader = check.exitCode == 3;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("WARNING") != std::string::npos && line.find("can't find PDF header") == std::string::npos)
            onlyHeader = false;
    }
    if (onlyHeader) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qpdf --check " << pdf << " exit " << check.exitCode << ":\n" << check.output;
}

// Judges one output: every word of `plain` in it, qpdf's structure sound,
// free lines sound, and pikepdf to read its pages and signatures (judged
// when `pikepdf` checks); or, when `refusal` is given, the message says it
// (a tool's names the input too), and nothing was written.
void Judge(const ReadAndSave& how, const std::string& error, const fs::path& in, const fs::path& out,
           const fs::path& plain, const std::string& refusal, PikepdfJudge& pikepdf) {
    SCOPED_TRACE(how.name);
    if (!refusal.empty()) {
        if (how.tool) {
            EXPECT_NE(error.find(in.filename().string()), std::string::npos) << error;
        }
        EXPECT_NE(error.find(refusal), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    ASSERT_EQ(error, "");
    if (!how.writesPdf) return;
    EXPECT_TRUE(HasTheWordsOf(out, {plain}));
    EXPECT_TRUE(QpdfFindsNothingButTheInputsJunk(out));
    EXPECT_TRUE(FreeLinesAreSound(platform::ReadFileBytes(out)));
    pikepdf.Expect(out, {plain}, how.signatures, std::string(how.name) + " of " + in.filename().string());
}

void ReadChangedEncryptionThroughRepair(bool refused) {
    // The repair scan reads the trailers of every revision: an update that
    // changed the encryption is refused there as on an intact file, by
    // every tool and save, with nothing written; one that writes the same
    // encryption again keeps every word.
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext", "openssl");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-encryption-repair");
    PikepdfJudge pikepdf;
    const fs::path plain = GetFixture("text").path;
    const std::string aes = QpdfMade(dir, "aes.pdf", kOwnerPassword);
    const auto [number, dict] = EncryptObject(aes);
    const std::string otherKey = EncryptObject(QpdfMade(dir, "other.pdf", "anotherowner")).second;
    const std::string firstId = Between(aes, "/ID [<", ">", aes.rfind("trailer"));
    std::string dropped = WithEncryptUpdate(aes, 900, dict);
    dropped.erase(dropped.rfind(" /Encrypt "), std::string(" /Encrypt 900 0 R").size());
    const std::string changed = "an update of the file changed its encryption";
    const struct {
        const char* name;
        std::string pdf;
        std::string refusal;  // empty: read and saved soundly
    } shapes[] = {
        {"another /Encrypt object", WithEncryptUpdate(aes, 900, otherKey), changed},
        {"encryption added", WithEncryptUpdate(QpdfMade(dir, "plain.pdf", ""), 900, dict), changed},
        {"encryption dropped", dropped, changed},
        {"another /ID", WithAnotherId(aes), changed},
        {"the same encryption again", WithEncryptUpdate(aes, 900, dict), ""},
        {"the same encryption in two more objects", WithEncryptUpdate(WithEncryptUpdate(aes, 900, dict), 901, dict),
         ""},
        {"another key in the second of two more objects",
         WithEncryptUpdate(WithEncryptUpdate(aes, 900, dict), 901, otherKey), changed},
        {"/ID of one string", WithIds(aes, "[<" + firstId + ">]"), ""},
        {"/ID of three strings", WithIds(aes, "[<" + firstId + "><00><11>]"), ""},
        // The key needs the first identifier: no password opens the file.
        {"no /ID", WithIds(aes, ""), "Password required"},
    };
    int32_t made = 0;
    for (const auto& shape : shapes) {
        if (shape.refusal.empty() == refused) continue;
        SCOPED_TRACE(shape.name);
        for (const auto& damage : kDamages) {
            SCOPED_TRACE(damage.name);
            const fs::path in = dir.Write("in-" + std::to_string(made++) + ".pdf", damage.apply(shape.pdf));
            for (const ReadAndSave& how : kReadsAndSaves) {
                const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
                Judge(how, how.run(in, out), in, out, plain, shape.refusal, pikepdf);
            }
        }
    }
    pikepdf.Check();
}

// The shapes refused and the shapes read run as suites of their own, each
// far inside its time limit.
TEST(EncryptedSavesThroughRepair, ChangedEncryptionIsRefusedByNameThroughTheRepairScanToo) {
    ReadChangedEncryptionThroughRepair(true);
}

TEST(EncryptedSavesKeptThroughRepair, TheSameEncryptionIsReadThroughTheRepairScan) {
    ReadChangedEncryptionThroughRepair(false);
}

TEST(EncryptedSavesCutInTheSection, AnUpdateCutInItsSectionIsReadThroughTheRepairScan) {
    // The newest revision of a file of two lost the end of its section: the
    // sections that remain lead to the revision before it only. Until its
    // trailer is whole, nothing tells how the update's objects are
    // encrypted: every read and save keeps the revision before's words;
    // after it, the newest revision's; or refuses by name.
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext", "openssl");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-cut-update");
    PikepdfJudge pikepdf;
    testing::PdfBuilder b = testing::MinimalDocument(2, "OLDER");
    b.NewRevision();
    b.SetStream(5, "<< >>", testing::MarkerPageContent("NEWEST", 1));
    const std::string aes = QpdfMade(dir, "aes.pdf", kOwnerPassword);
    const struct {
        const char* name;
        std::string whole;
    } shapes[] = {
        {"a page's content changed", b.Write()},
        {"encrypted, /Encrypt written again", WithEncryptUpdate(aes, 900, EncryptObject(aes).second)},
    };
    int32_t made = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string& whole = shape.whole;
        const fs::path intact = dir.Write("intact-" + std::to_string(made++) + ".pdf", whole);
        const fs::path before =
            dir.Write("before-" + std::to_string(made++) + ".pdf", whole.substr(0, whole.find("%%EOF") + 6));
        const size_t table = whole.rfind("\nxref") + 1;
        const size_t trailer = whole.rfind("trailer");
        const size_t keyword = whole.rfind("startxref");
        const struct {
            const char* name;
            size_t at;  // where the file ends
            bool trailerWhole;
        } cuts[] = {
            {"inside the table", table + 12, false},
            {"at the trailer's start", trailer + 10, false},
            {"inside the trailer's /ID", whole.find("/ID", trailer) + 9, false},
            {"before the trailer's end", whole.find(">>", trailer), false},
            {"after the trailer", keyword, true},
            {"after startxref", keyword + 10, true},
        };
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            const fs::path in = dir.Write("in-" + std::to_string(made++) + ".pdf", whole.substr(0, cut.at));
            for (const ReadAndSave& how : kReadsAndSaves) {
                const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
                Judge(how, how.run(in, out), in, out, cut.trailerWhole ? intact : before, "", pikepdf);
            }
        }
    }
    pikepdf.Check();
}

TEST(EncryptedSavesPackedThroughRepair, AnEncryptedFileWithObjectStreamsReadThroughTheRepairScan) {
    // Its object streams are read once the key is known: every save in
    // full keeps every word, and an update, which could not list the
    // packed objects, is refused with the file named.
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext", "openssl");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-encrypted-packed-repair");
    PikepdfJudge pikepdf;
    const fs::path plain = GetFixture("text").path;
    const fs::path packed = dir.File("packed.pdf");
    std::vector<std::string> args = {"--object-streams=generate"};
    for (const std::string& a : testing::QpdfEncryptArgs("", kOwnerPassword, QpdfEncryption::Aes128)) args.push_back(a);
    testing::QpdfTransform(plain, packed, args);
    const std::string pdf = platform::ReadFileBytes(packed);
    int32_t made = 0;
    for (const auto& damage : kDamages) {
        if (damage.apply == kDamages[0].apply) continue;
        SCOPED_TRACE(damage.name);
        const fs::path in = dir.Write("in-" + std::to_string(made++) + ".pdf", damage.apply(pdf));
        for (const ReadAndSave& how : kReadsAndSaves) {
            const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
            // A cross-reference stream that ends the file whole is read as
            // it stands: an update builds on it.
            const bool update = std::string(how.name) == "incremental save" &&
                                std::string(damage.name) != "the last startxref removed";
            Judge(how, how.run(in, out), in, out, plain, update ? core::TqzPDWriter::kRebuiltPackedUpdate : "",
                  pikepdf);
        }
    }
    pikepdf.Check();
}

// A one-page file whose object stream 5 holds the catalog, the page tree,
// the page, the font and an object numbered as the stream itself; the
// cross-reference stream lists the stream at its offset, or inside itself.
std::string SelfNamingObjectStream(bool entryInsideItself) {
    const std::vector<std::string> packed = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "(me)",
    };
    std::string header;
    std::string body;
    for (size_t i = 0; i < packed.size(); ++i) {
        header += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
        body += packed[i] + "\n";
    }
    header += "\n";
    core::testing::RawPdf raw;
    raw.Stream(5, "/Type /ObjStm /N 5 /First " + std::to_string(header.size()), header + body);
    raw.Stream(6, "", testing::MarkerPageContent("SELFNAMED", 1));
    using Row = core::testing::RawPdf::Row;
    const int64_t at = raw.Size();
    std::map<uint32_t, Row> rows = {{0, Row{0, 0, 65535}}};
    for (uint32_t n = 1; n <= 4; ++n) rows[n] = Row{2, 5, n - 1};
    rows[5] = entryInsideItself ? Row{2, 5, 4} : Row{1, static_cast<uint32_t>(raw.Offset(5)), 0};
    rows[6] = Row{1, static_cast<uint32_t>(raw.Offset(6)), 0};
    rows[7] = Row{1, static_cast<uint32_t>(at), 0};
    raw.XRefStream(7, rows, "/Size 8 /Root 1 0 R");
    return raw.Finish(at);
}

TEST(EncryptedSavesTest, AnObjectStreamNamingItselfIsSavedSoundlyOrRefusedByName) {
    // Each read and save keeps the page's words; an update of a file whose
    // packed objects only the repair scan found is refused by name.
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftotext", "openssl");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-self-naming-objstm");
    PikepdfJudge pikepdf;
    const fs::path words = dir.Write("words.pdf", SelfNamingObjectStream(false));
    int32_t made = 0;
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "listed inside itself" : "listed at its offset");
        for (const auto& damage : kDamages) {
            SCOPED_TRACE(damage.name);
            const fs::path in =
                dir.Write("in-" + std::to_string(made++) + ".pdf", damage.apply(SelfNamingObjectStream(inside)));
            // A cross-reference stream that ends the file whole is read as
            // it stands, its "startxref" gone or not.
            const bool rebuilt = inside || (damage.apply != kDamages[0].apply &&
                                            std::string(damage.name) != "the last startxref removed");
            for (const ReadAndSave& how : kReadsAndSaves) {
                const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
                const bool update = std::string(how.name) == "incremental save";
                Judge(how, how.run(in, out), in, out, words,
                      update && rebuilt ? core::TqzPDWriter::kRebuiltPackedUpdate : "", pikepdf);
            }
        }
    }
    pikepdf.Check();
}

}  // namespace
}  // namespace qz::integration
