// The first file of a merge gives the output its trailer: whatever its
// trailer holds (entries by reference, missing, null, of the wrong kind or
// length, chains of references), the merge writes a file readers take
// without a warning, or ends with an error that names the file. Each file is
// merged both first and second.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "component/ComponentExceptions.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::integration {
namespace {

using testing::MinimalDocument;
using testing::PdfBuilder;

// pdfinfo's complaints about a file's syntax, empty when it has none.
std::string PdfInfoSyntaxErrors(const fs::path& path) {
    const testing::RunResult r = testing::RunProgram({"pdfinfo", path.string()});
    std::string errors;
    for (const std::string& line : Lines(r.err)) {
        if (line.find("Syntax Error") != std::string::npos) errors += line + "\n";
    }
    return errors;
}

// The trailer of `path` as qpdf shows it.
std::string QpdfTrailer(const fs::path& path) {
    const testing::RunResult r = testing::RunProgram({"qpdf", "--show-object=trailer", path.string()});
    EXPECT_TRUE(r.Succeeded()) << r.Describe();
    return r.out;
}

// Merges `file` (of `pages` pages) before and after a one-page file and
// checks both outputs: qpdf without a warning, pdfinfo without a syntax error
// and with every page. Returns the trailer of the output it came first in.
std::string MergeBothWays(const fs::path& file, int32_t pages, testing::TempDir& dir) {
    const Fixture& other = GetFixture("text");
    std::string firstTrailer;
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "merged first" : "merged second");
        const fs::path out = dir.File(first ? "first.pdf" : "second.pdf");
        const std::vector<fs::path> inputs =
            first ? std::vector<fs::path>{file, other.path} : std::vector<fs::path>{other.path, file};
        EXPECT_NO_THROW(MergeLikeTheWindow(inputs, out));
        if (!fs::exists(out)) continue;
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_EQ(PdfInfoSyntaxErrors(out), "");
        EXPECT_EQ(testing::PdfInfoPages(out), pages + other.pages);
        if (first) firstTrailer = QpdfTrailer(out);
    }
    return firstTrailer;
}

// Merges `file` before and after a one-page file, expecting both merges to
// end with an error naming it; no output is written.
void MergeBothWaysFails(const fs::path& file, testing::TempDir& dir) {
    const fs::path other = GetFixture("text").path;
    for (const auto& inputs : {std::vector<fs::path>{file, other}, std::vector<fs::path>{other, file}}) {
        const fs::path out = dir.File("merged.pdf");
        try {
            MergeLikeTheWindow(inputs, out);
            ADD_FAILURE() << "the merge succeeded";
        } catch (const component::EMergeError& e) {
            EXPECT_EQ(e.Source(), file.string());
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(TrailerEntries, AnIdGivenByReferenceIsWrittenAsTwoStrings) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdfinfo");
    testing::TempDir dir("qz-trailer");
    // The exiftool documentation's file gives its /ID as "131 0 R".
    const fs::path mie = "/usr/share/doc/libimage-exiftool-perl/html/MIE1.1-20070121.pdf";
    if (fs::exists(mie)) {
        SCOPED_TRACE(mie.string());
        const std::string trailer = MergeBothWays(mie, testing::PdfInfoPages(mie), dir);
        EXPECT_NE(trailer.find("/ID [ <40c0a5ce71df559780ac7d5ebb16fce8> <40c0a5ce71df559780ac7d5ebb16fce8> ]"),
                  std::string::npos)
            << trailer;
    }
    PdfBuilder b = MinimalDocument(2, "ID");
    const int32_t id = b.Add("[<0102> <0304>]");
    b.TrailerExtra("/ID " + std::to_string(id) + " 0 R");
    const fs::path file = dir.Write("indirect-id.pdf", b.Write({.writeId = false}));
    const std::string trailer = MergeBothWays(file, 2, dir);
    EXPECT_NE(trailer.find("/ID [ <0102> <0304> ]"), std::string::npos) << trailer;
}

TEST(TrailerEntries, EveryKindGivesAValidFileOrAnErrorNamingTheFile) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdfinfo");
    struct Case {
        const char* name;
        // Trailer entries; "{0}", "{1}" stand for the numbers of `objects`.
        std::string entries;
        std::vector<std::string> objects;
        bool valid = true;
    };
    const Case cases[] = {
        {"no /ID", "", {}},
        {"/ID null", "/ID null", {}},
        {"/ID of one string", "/ID [<01>]", {}},
        {"/ID of three strings", "/ID [<01> <02> <03>]", {}},
        {"/ID of numbers", "/ID [1 2]", {}},
        {"/ID a string", "/ID <0102>", {}},
        {"/ID to nothing", "/ID 90 0 R", {}},
        {"/ID to a stream", "/ID {0} 0 R", {"stream"}},
        {"/ID a chain", "/ID {0} 0 R", {"{1} 0 R", "{2} 0 R", "[<0A> <0B>]"}},
        {"/ID a loop", "/ID {0} 0 R", {"{1} 0 R", "{0} 0 R"}},
        {"/ID strings by reference", "/ID [{0} 0 R {1} 0 R]", {"<0A>", "<0B>"}},
        {"/Info null", "/Info null", {}},
        {"/Info to nothing", "/Info 90 0 R", {}},
        {"/Info to a stream", "/Info {0} 0 R", {"stream"}},
        {"/Info to an array", "/Info {0} 0 R", {"[1 2]"}},
        {"/Info direct", "/Info << /Title (Direct) >>", {}},
        {"/Info a chain", "/Info {0} 0 R", {"{1} 0 R", "<< /Title (Chained) >>"}},
        {"/Encrypt null", "/Encrypt null", {}},
        {"/Encrypt to nothing", "/Encrypt 90 0 R", {}},
        {"other entries of every kind", "/Size null /DocChecksum 90 0 R /Extra {0} 0 R /Prev (x)", {"stream"}},
        {"/Root a chain", "/Root {0} 0 R", {"{1} 0 R", "1 0 R"}},
        {"/Root to nothing", "/Root 90 0 R", {}, false},
        {"/Root null", "/Root null", {}, false},
        {"/Root to a stream", "/Root {0} 0 R", {"stream"}, false},
        {"/Root a loop", "/Root {0} 0 R", {"{0} 0 R"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir("qz-trailer");
        PdfBuilder b = MinimalDocument(1, "TRAILER");
        const auto fill = testing::AddMarkedObjects(b, c.objects);
        // After the builder's own /Root, which a second one replaces.
        b.TrailerExtra(fill(c.entries));
        const fs::path file = dir.Write("trailer.pdf", b.Write({.writeId = false}));
        if (c.valid) {
            MergeBothWays(file, 1, dir);
        } else {
            MergeBothWaysFails(file, dir);
        }
    }
}

}  // namespace
}  // namespace qz::integration
