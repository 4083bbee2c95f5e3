// The bytes a merge writes, pinned: a dozen merges of files made by pdfLaTeX,
// Ghostscript and qpdf, each output's digest against the one recorded when
// the merge was known good. A change to how a merge holds or writes its
// copies must leave every byte where it was.
//
// The tools are run so that they make the same bytes on every run (fixed
// dates, no random identifiers or keys); a tool of another version may
// still make other bytes, so each input's digest is recorded too, and a case
// whose inputs differ is skipped rather than failed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "component/FileMerge.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::component {
namespace {

namespace fs = std::filesystem;

std::string Digest(const fs::path& file) {
    const std::string bytes = platform::ReadFileBytes(file);
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ULL;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return text;
}

// Sections that refer to one another, a footnote, a web link and a table of
// contents on a page numbered apart: links, named destinations, outline
// items and page labels, as manuals have them.
std::string ManualTex(const std::string& name, int sections, const std::string& preamble = "") {
    std::string body;
    for (int s = 1; s <= sections; ++s) {
        const std::string n = std::to_string(s);
        const std::string next = std::to_string(s % sections + 1);
        body += "\\section{" + name + " part " + n + "}\\label{sec" + n + "}\nSee section~\\ref{sec" + next +
                "} on page~\\pageref{sec" + next + "}, \\url{https://example.org/" + name + "/" + n +
                "} and a note\\footnote{Note " + n + ".}.\n\\subsection{Detail " + n + "}\\label{sub" + n +
                "}\nBack to \\hyperlink{sec" + n + "}{the start}.\n\\clearpage\n";
    }
    return "\\pdftrailerid{}\n" + preamble + "\\documentclass{article}\n\\usepackage{hyperref}\n\\usepackage{bookmark}\n"
           "\\begin{document}\n\\pagenumbering{roman}\\tableofcontents\\clearpage\\pagenumbering{arabic}\n" +
           body + "\\end{document}\n";
}

std::string FormTex() {
    return "\\pdftrailerid{}\n\\documentclass{article}\n\\usepackage{hyperref}\n\\begin{document}\n"
           "\\begin{Form}\n\\TextField[name=who,width=6cm]{Name}\\par\n\\CheckBox[name=agree]{Agree}\\par\n"
           "\\ChoiceMenu[name=pick,combo]{Pick}{One,Two,Three}\n\\end{Form}\n\\end{document}\n";
}

// Three pages with an outline and a named destination made by pdfmark.
const char* const kGhostscriptPages = R"(%!PS
/Helvetica findfont 24 scalefont setfont
1 1 3 {
  /p exch def
  72 700 moveto (Ghostscript page ) show p 3 string cvs show
  newpath 72 100 moveto 300 p 100 mul add 400 lineto 0.2 p mul 0 0.5 setrgbcolor 3 setlinewidth stroke
  0 setgray showpage
} for
[ /Title (Second page) /Page 2 /OUT pdfmark
[ /Dest /third /Page 3 /View [ /XYZ null null null ] /DEST pdfmark
[ /Title (Third page) /Dest /third /OUT pdfmark
)";

class MergeDigestsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::HaveTool("pdflatex") || !testing::HaveTool("gs") || !testing::HaveTool("qpdf")) return;
        dir_ = new testing::TempDir("qz-merge-digests");
        // Dates from the environment, not the clock.
        ::setenv("SOURCE_DATE_EPOCH", "1000000000", 1);
        ::setenv("FORCE_SOURCE_DATE", "1", 1);
        try {
            Latex("manual", ManualTex("manual", 8));
            Latex("packed", ManualTex("packed", 5, "\\pdfobjcompresslevel=2\n"));
            Latex("form", FormTex());
            const fs::path ps = dir_->Write("gs.ps", kGhostscriptPages);
            Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dOmitInfoDate", "-dOmitID",
                 "-dOmitXMP", "-dAutoRotatePages=/None", "-o", Path("gs").string(), ps.string()});
            Qpdf("manual", "linear", {"--linearize"});
            Qpdf("packed", "aes", testing::QpdfEncryptArgs("", "owner", testing::QpdfEncryption::Aes128));
            Qpdf("gs", "rc4", testing::QpdfEncryptArgs("", "owner", testing::QpdfEncryption::Rc4_128));
        } catch (const std::exception& e) {
            error_ = new std::string(e.what());
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        delete error_;
        error_ = nullptr;
    }

    static fs::path Path(const std::string& name) { return dir_->File(name + ".pdf"); }

    static void Run(const std::vector<std::string>& argv) {
        const testing::RunResult r = testing::RunProgram(argv);
        if (!r.Succeeded()) throw testing::ToolError(argv.front() + ": " + r.Describe());
    }
    // Run twice: the outline and the references are written on the second.
    static void Latex(const std::string& name, const std::string& tex) {
        const fs::path source = dir_->Write(name + ".tex", tex);
        for (int run = 0; run < 2; ++run)
            Run({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                 "-output-directory=" + dir_->Path().string(), source.string()});
    }
    static void Qpdf(const std::string& from, const std::string& name, std::vector<std::string> args) {
        // Fixed identifier and AES vectors: the same bytes every run.
        args.insert(args.begin(), {"--static-id", "--static-aes-iv"});
        testing::QpdfTransform(Path(from), Path(name), args);
    }

    static testing::TempDir* dir_;
    static std::string* error_;
};

testing::TempDir* MergeDigestsTest::dir_ = nullptr;
std::string* MergeDigestsTest::error_ = nullptr;

// The inputs as the tools made them when the outputs below were recorded.
const std::map<std::string, std::string> kInputDigests = {
    {"manual", "90742:4007400da3c91645"}, {"packed", "83839:36e8e823383364a0"},
    {"form", "27422:5d48ba53d086e8f1"},   {"gs", "2475:f105ff647fbc5233"},
    {"linear", "93791:168e94515f33d8ff"}, {"aes", "85180:eb1d8298451ee88a"},
    {"rc4", "2671:74c86e3a179d63b2"},
};

TEST_F(MergeDigestsTest, EveryMergeWritesTheBytesRecorded) {
    QZ_REQUIRE_TOOLS("pdflatex", "gs", "qpdf");
    ASSERT_EQ(error_, nullptr) << *error_;
    const struct {
        std::vector<std::string> inputs;
        const char* digest;
    } cases[] = {
        {{"manual"}, "114719:6af4a69f87df3527"},
        {{"manual", "manual"}, "226363:6b0f558734a6fc60"},
        {{"manual", "manual", "manual", "manual"}, "451843:34ccafbf09bcc2b7"},
        {{"manual", "packed", "gs"}, "214822:054d5bfad81ac855"},
        {{"gs", "packed", "manual"}, "213992:72388d30e0ecfe42"},
        {{"form", "form"}, "32158:32b016320978df8c"},
        {{"form", "manual", "form"}, "144628:aec44e5b7e3f2817"},
        {{"gs", "gs", "gs"}, "6207:d7ce546e0908bcc4"},
        {{"linear", "aes"}, "213544:6ece578627827ac0"},
        {{"rc4", "gs", "linear"}, "119006:c5e62e3eddf25f46"},
        {{"manual", "packed", "form", "gs", "linear", "aes", "rc4"}, "445943:6b5a02fb2121ce5b"},
        {{"rc4", "aes", "linear", "gs", "form", "packed", "manual"}, "452220:7911dd98cf153446"},
    };
    std::string otherInputs;
    for (const auto& [name, digest] : kInputDigests) {
        if (Digest(Path(name)) != digest) otherInputs += " {\"" + name + "\", \"" + Digest(Path(name)) + "\"}";
    }
    if (!otherInputs.empty()) GTEST_SKIP() << "the tools made other inputs than recorded:" << otherInputs;
    int index = 0;
    for (const auto& c : cases) {
        std::string label = std::to_string(++index) + ":";
        std::vector<fs::path> inputs;
        for (const auto& input : c.inputs) {
            inputs.push_back(Path(input));
            label += " " + input;
        }
        SCOPED_TRACE(label);
        const fs::path out = dir_->File("merged" + std::to_string(index) + ".pdf");
        ASSERT_NO_THROW(MergeFiles(inputs, out));
        EXPECT_EQ(Digest(out), c.digest);
    }
}

}  // namespace
}  // namespace qz::component
