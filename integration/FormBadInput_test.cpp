// Hostile form files loaded end to end: through the catalog's field walk,
// the page field lists, removal by name, value changes (appearances made
// again), the fields tool and signature verification. Each is bounded,
// refused or reported invalid; nothing crashes or hangs and no signature is
// reported valid.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/tests/SigningTestSupport.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using forms::testing::PfxFiles;

constexpr int32_t kMillion = 1000000;
// Only keeps a hung tool from stopping the run: generous for the sanitizer
// build on a busy two-core machine, where a hang runs far past it.
constexpr auto kBudget = std::chrono::seconds(300);

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Page 1 (object 4) of MinimalDocument with these widgets.
std::string PageWith(const std::string& annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
           "/Contents 5 0 R /Annots [" +
           annots + "] >>";
}

std::string Widget(const std::string& entries, int32_t y) {
    return "<< /Type /Annot /Subtype /Widget /P 4 0 R /Rect [72 " + std::to_string(y) + " 272 " +
           std::to_string(y + 20) + "] /DA (/Helv 10 Tf 0 g) " + entries + " >>";
}

// Millions of small objects stay a small file packed in object streams.
std::string Packed(const testing::PdfBuilder& b) {
    testing::WriteOptions options;
    options.form = testing::XrefForm::ObjectStreams;
    options.objectsPerStream = 2000;
    return b.Write(options);
}

// A sound text field "ok" (object 10) beside whatever hostile tree a file
// holds; its widget is listed first on the page.
testing::PdfBuilder WithSoundField(const std::string& otherFields, const std::string& otherWidgets) {
    testing::PdfBuilder b = testing::MinimalDocument(1);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R " + otherFields +
                 "] /DA (/Helv 10 Tf 0 g) >> >>");
    b.Set(4, PageWith("10 0 R " + otherWidgets));
    b.Set(10, Widget("/FT /Tx /T (ok) /V (fine)", 700));
    return b;
}

// A field tree whose /Kids and /Parent loop, and a field that is its own kid
// and parent.
std::string LoopFile() {
    testing::PdfBuilder b = WithSoundField("11 0 R 14 0 R", "13 0 R 14 0 R");
    b.Set(11, "<< /T (a) /FT /Tx /Kids [12 0 R] /Parent 12 0 R >>");
    b.Set(12, "<< /T (b) /Kids [11 0 R 13 0 R 12 0 R] /Parent 11 0 R >>");
    b.Set(13, Widget("/T (w) /Parent 12 0 R /V (loop)", 600));
    b.Set(14, Widget("/T (self) /FT /Tx /Parent 14 0 R /Kids [14 0 R]", 500));
    return b.Write();
}

// A /Kids chain a million deep whose last node, a widget on page 1, names
// its parent: walks down from /Fields and up from the page both meet it.
std::string DeepChainFile() {
    constexpr int32_t kFirst = 100;
    const int32_t last = kFirst + kMillion - 1;
    testing::PdfBuilder b = WithSoundField(std::to_string(kFirst) + " 0 R", std::to_string(last) + " 0 R");
    b.Set(kFirst, "<</T(n)/FT/Tx/Kids[" + std::to_string(kFirst + 1) + " 0 R]>>");
    for (int32_t n = kFirst + 1; n < last; ++n) {
        b.Set(n, "<</T(n)/Kids[" + std::to_string(n + 1) + " 0 R]/Parent " + std::to_string(n - 1) + " 0 R>>");
    }
    b.Set(last, Widget("/T (leaf) /V (deep) /Parent " + std::to_string(last - 1) + " 0 R", 600));
    return Packed(b);
}

// A combo box and a list box sharing an /Opt of a million entries (pairs in
// the list), values outside and inside the options.
std::string BigOptionsFile() {
    testing::PdfBuilder b = WithSoundField("11 0 R 12 0 R", "11 0 R 12 0 R");
    b.Set(11, Widget("/FT /Ch /T (combo) /Ff 131072 /Opt 20 0 R /V (nowhere)", 600));
    b.Set(12, Widget("/FT /Ch /T (list) /Opt 21 0 R /V (e5) /I [5 999999]", 400));
    std::string plain = "[";
    std::string pairs = "[";
    for (int32_t i = 0; i < kMillion; ++i) {
        plain += "(o)";
        pairs += "[(e" + std::to_string(i % 10) + ")(d)]";
    }
    b.Set(20, plain + "]");
    b.Set(21, pairs + "]");
    // Plain objects: packed, these repeats inflate past what the loader
    // accepts of a file this size (a refusal tested elsewhere).
    return b.Write();
}

// Text fields whose /MaxLen is -1 (plain and comb) or other unusable values.
std::string MaxLenFile() {
    testing::PdfBuilder b = WithSoundField("11 0 R 12 0 R 13 0 R", "11 0 R 12 0 R 13 0 R");
    b.Set(11, Widget("/FT /Tx /T (minus) /MaxLen -1 /V (abc)", 600));
    b.Set(12, Widget("/FT /Tx /T (comb) /Ff 16777216 /MaxLen -1 /V (abc)", 500));
    b.Set(13, Widget("/FT /Tx /T (huge) /Ff 16777216 /MaxLen 2147483647 /V (abc)", 400));
    return b.Write();
}

struct Hostile {
    const char* name;
    const char* file;
    std::string (*make)();
    bool save;  // a save writes every object: a million of them takes minutes
};

const Hostile kFieldFiles[] = {
    {"loop", "loop", LoopFile, true},
    {"deep chain", "deep-chain", DeepChainFile, false},
    {"big options", "big-options", BigOptionsFile, true},
    {"max length", "max-length", MaxLenFile, true},
};

// Made once per build tree: building a million objects costs far more than
// loading them.
fs::path CachedFile(const Hostile& h) {
    const fs::path path = fs::path(QZ_INTEGRATION_CACHE_DIR) / ("form-bad-input-" + std::string(h.file) + ".pdf");
    if (fs::exists(path)) return path;
    fs::create_directories(path.parent_path());
    // Named by the process: suites run side by side may make it at once.
    const fs::path temporary = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        const std::string bytes = h.make();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(temporary, path);
    return path;
}

class FormBadInput : public ::testing::Test {
protected:
    void SetUp() override { forms::RegisterFormsFactories(); }
    testing::TempDir dir_{"qz-form-bad-input"};
};

// Every hostile tree loads, lists its fields, finds the sound one, changes
// values, removes fields by name and saves, its lists within their limits.
TEST_F(FormBadInput, FieldTreesAreBoundedThroughTheModel) {
    for (const Hostile& h : kFieldFiles) {
        SCOPED_TRACE(h.name);
        const fs::path file = CachedFile(h);
        {
            document::TqzPDDocument doc;
            doc.LoadDocument(file);
            const auto& fields = doc.GetCatalog()->GetFormFieldList();
            EXPECT_LE(fields.size(), 2u * static_cast<size_t>(document::kMaxFieldTreeDepth) + 8u);
            const int32_t count = forms::GetFormFieldCount(doc, 1);
            EXPECT_GE(count, 1);
            EXPECT_LE(count, 8);
            forms::TqzPDFormField* ok = forms::FindFormField(doc, "ok");
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->GetValue(), u"fine");
            // Every listed field answers its name, value and, for choices,
            // options; changing the value makes its appearance again.
            for (int32_t i = 1; i <= count; ++i) {
                forms::TqzPDFormField* field = forms::GetFormField(doc, 1, i);
                ASSERT_NE(field, nullptr);
                EXPECT_LE(field->GetFullQualifiedName().size(), 65536u);
                if (auto* choice = dynamic_cast<forms::TqzPDFormChoiceBox*>(field)) {
                    EXPECT_LE(choice->GetOptionCount(), forms::kMaxFieldOptions);
                    EXPECT_EQ(choice->GetOptions(kMillion - 1), u"");
                }
                if (auto* text = dynamic_cast<forms::TqzPDFormTextField*>(field)) {
                    EXPECT_GE(text->GetMaxLength(), 0);
                }
                field->SetValue(u"changed value");
            }
            for (const char* name : {"leaf", "w", "self", "combo", "list", "comb", "a", "b"}) {
                forms::RemoveFormField(doc, 1, name);
            }
            EXPECT_NE(forms::FindFormField(doc, "ok"), nullptr);
            if (h.save) {
                document::TqzPDSaveFlags flags;
                flags.Full = true;
                doc.SaveDocument(dir_.File(std::string(h.file) + "-saved.pdf"), flags);
            }
        }

        const testing::RunResult run = testing::RunProgram({QZ_FIELDS_TOOL, file.string()}, kBudget);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0) << run.Describe();
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.Describe();
        if (run.exitCode == 0) {
            EXPECT_NE(run.out.find("ok\ttext\tfine\n"), std::string::npos) << run.out;
        }
    }
}

// A /MaxLen of -1 is no limit: a comb field without a cell count keeps the
// whole value the file and a change give it.
TEST_F(FormBadInput, MaxLengthMinusOneIsNoLimit) {
    const fs::path file = dir_.Write("maxlen.pdf", MaxLenFile());
    const fs::path saved = dir_.File("maxlen-saved.pdf");
    {
        document::TqzPDDocument doc;
        doc.LoadDocument(file);
        for (const char* name : {"minus", "comb"}) {
            auto* text = dynamic_cast<forms::TqzPDFormTextField*>(forms::FindFormField(doc, name));
            ASSERT_NE(text, nullptr) << name;
            EXPECT_EQ(text->GetMaxLength(), 0) << name;
            EXPECT_EQ(text->GetValue(), u"abc") << name;
            text->SetValue(u"a value longer than any cell count");
        }
        document::TqzPDSaveFlags flags;
        flags.Full = true;
        doc.SaveDocument(saved, flags);
    }
    const testing::RunResult run = testing::RunProgram({QZ_FIELDS_TOOL, saved.string()}, kBudget);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_NE(run.out.find("minus\ttext\ta value longer than any cell count\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("comb\ttext\ta value longer than any cell count\n"), std::string::npos) << run.out;
}

// The signed file with its "/ByteRange [...]" text (and the blanks after
// it) replaced by one of the same length.
std::string WithByteRange(const std::string& pdf, const std::string& numbers) {
    static const qz::testing::Regex range(R"(/ByteRange\s*\[[0-9 ]*\] *)");
    const std::optional<qz::testing::RegexMatch> m = range.Search(pdf);
    if (!m) return {};
    std::string text = "/ByteRange [" + numbers + "]";
    if (text.size() > m->Length()) return {};
    text.resize(m->Length(), ' ');
    return pdf.substr(0, m->Position) + text + pdf.substr(m->Position + m->Length());
}

// A signed file whose /Contents or /ByteRange were made hostile afterwards:
// never valid, through the field model and the component alike.
TEST_F(FormBadInput, HostileSignaturesAreNeverValid) {
    QZ_REQUIRE_TOOLS("openssl");
    const fs::path in = dir_.Write("in.pdf", testing::MinimalDocument(1).Write());
    const fs::path signedFile = dir_.File("signed.pdf");
    const testing::RunResult sign = testing::RunProgram(
        {QZ_SIGN_TOOL, in.string(), signedFile.string(), PfxFiles::Get().Good(), PfxFiles::kPassword});
    ASSERT_TRUE(sign.Succeeded()) << sign.Describe();
    const std::string pdf = ReadAll(signedFile);
    const std::optional<qz::testing::RegexMatch> m =
        qz::testing::Regex(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])").Search(pdf);
    ASSERT_TRUE(m);
    const int64_t r1 = std::stoll((*m)[2]), r2 = std::stoll((*m)[3]), r3 = std::stoll((*m)[4]);
    const int64_t size = static_cast<int64_t>(pdf.size());
    auto n = [](int64_t v) { return std::to_string(v); };

    std::string notHex = pdf;
    notHex[static_cast<size_t>(r1) + 9] = 'x';
    // The DER header claims a message far longer than the file.
    std::string tooLong = pdf;
    tooLong.replace(static_cast<size_t>(r1) + 1, 12, "30847FFFFFFF");

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"as signed", pdf},
        {"contents not hexadecimal", notHex},
        {"contents longer than the file", tooLong},
        {"range past the end", WithByteRange(pdf, "0 " + n(r1) + " " + n(r2) + " " + n(r3 + 1000))},
        {"range from past the end", WithByteRange(pdf, "0 " + n(r1) + " " + n(size + 10) + " 5")},
        {"range overlapping itself", WithByteRange(pdf, "0 " + n(r2) + " " + n(r1) + " " + n(r3))},
        {"range covering the contents", WithByteRange(pdf, "0 " + n(size) + " 0 " + n(size))},
        {"range beyond 32 bits", WithByteRange(pdf, "0 " + n(r1 + 4294967296) + " " + n(r2) + " " + n(r3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), pdf.size());
        const fs::path file = dir_.Write("case.pdf", c.bytes);
        const bool expected = &c == &cases[0];
        {
            document::TqzPDDocument doc;
            doc.LoadDocument(file);
            EXPECT_EQ(doc.GetSignatureFieldCount(), 1);
            auto* field = dynamic_cast<forms::TqzPDSignatureField*>(forms::GetFormField(doc, 1, 1));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->GetIsValid(), expected);
        }
        {
            component::TqzPDFDocument doc;
            doc.LoadFromFile(file, "");
            std::vector<bool> verdicts;
            for (auto& field : doc.GetSignatureFields()) verdicts.push_back(field->GetIsValid());
            EXPECT_EQ(verdicts, std::vector<bool>{expected});
        }
    }
}

}  // namespace
}  // namespace qz::integration
