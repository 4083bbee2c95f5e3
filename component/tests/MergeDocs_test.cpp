/*
 * Tests of MergeDocs on a TqzPDFDocument, built on the ThreeMarkedFiles fixture, whose files a_,
 * b_ and c_ have one, two and three pages with the markers A, B and C. The tests cover files,
 * streams and other components merged in list order; the status and progress events; errors that
 * name the source that failed; a password asked for on the merging thread; source data read only
 * when the result is saved; thousands of sources; a low limit on open files; and the exact bytes
 * of strings. Outside tools check each output, and a test that needs a missing tool is skipped.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "component/ComponentExceptions.h"
#include "component/FileMerge.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "document/PDModelException.h"
#include "platform/ReopeningFileStream.h"

namespace qz::component {
namespace {

using testing::PdfBuilder;

using MergeDocsTest = ThreeMarkedFiles;

// The first file in the list is loaded and the two after it are counted as merge sources, so the
// count is 2 and the page total is 2+3+1 = 6.
TEST_F(MergeDocsTest, ThreeFilesGiveTheirPagesInListOrderCheckedByOutsideTools) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo", "pdftoppm");
    const fs::path out = dir_.File("out.pdf");
    {
        TqzPDFDocument component;
        component.MergeDocs(Paths({b_, c_, a_}));
        EXPECT_TRUE(component.GetIsLoaded());
        EXPECT_EQ(component.GetPageCount(), 6);
        EXPECT_EQ(component.GetMergeObjectCount(), 2);
        component.SaveToFile(out, false, false);
        // Saving leaves the component unloaded; the block's end then destroys it before the
        // outside tools read the file.
        EXPECT_FALSE(component.GetIsLoaded());
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    EXPECT_EQ(PageMarkers(out), Concat({Markers("B", 2), Markers("C", 3), Markers("A", 1)}));
    // The page ranges follow the 2+3+1 page counts in list order: output pages 1-2 come from b,
    // 3-5 from c and 6 from a.
    EXPECT_TRUE(testing::SameRenders(out, b_, 1, 2, 1));
    EXPECT_TRUE(testing::SameRenders(out, c_, 3, 5, 1));
    EXPECT_TRUE(testing::SameRenders(out, a_, 6, 6, 1));
}

// Each case lists the exact status and progress events. Into a loaded component the first file is
// reported twice, and every file in the list is appended, so C's 3 pages plus 1 plus 2 give 6. A
// single file into a new component is only loaded: 1 page and no merge sources.
TEST_F(MergeDocsTest, StatusAndProgressFollowTheSteps) {
    const struct {
        const char* what;
        bool loadCFirst;
        std::vector<fs::path> list;
        std::vector<std::string> events;
        int32_t pages;
        int32_t sources;
    } cases[] = {
        {"three files into a new component",
         false,
         {a_, b_, c_},
         {"status: Merging File: a.pdf", "progress 0: 1/3", "status: Merging File: b.pdf", "progress 0: 2/3",
          "status: Merging File: c.pdf", "progress 0: 3/3", "status: 3 documents merged successfully"},
         6,
         2},
        {"two files into a loaded component: the first is merged too",
         true,
         {a_, b_},
         {"status: Merging File: a.pdf", "progress 0: 1/2", "status: Merging File: a.pdf", "progress 0: 1/2",
          "status: Merging File: b.pdf", "progress 0: 2/2", "status: 2 documents merged successfully"},
         6,
         2},
        {"one file into a new component just loads it",
         false,
         {a_},
         {"status: Merging File: a.pdf", "progress 0: 1/1", "status: 1 documents merged successfully"},
         1,
         0},
    };
    for (const auto& c : cases) {
        // A new component for each case, so no events, pages or sources carry over from the case
        // before.
        TqzPDFDocument component;
        if (c.loadCFirst) {
            ASSERT_TRUE(component.LoadFromFile(c_, ""));
        }
        // The log is attached after c is loaded, so only the merge's own events are recorded.
        EventLog log;
        log.Attach(component);
        std::vector<std::string> list;
        for (const auto& p : c.list) list.push_back(p.string());
        component.MergeDocs(list);
        EXPECT_EQ(log.events, c.events) << c.what;
        EXPECT_EQ(component.GetPageCount(), c.pages) << c.what;
        EXPECT_EQ(component.GetMergeObjectCount(), c.sources) << c.what;
    }
}

TEST_F(MergeDocsTest, MergingIntoALoadedComponentAppendsEveryFile) {
    QZ_REQUIRE_TOOLS("pdftotext", "pdfinfo");
    const fs::path out = dir_.File("out.pdf");
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(c_, ""));
    component.MergeDocs(Paths({a_, b_}));
    component.SaveToFile(out, false, false);
    EXPECT_EQ(PageMarkers(out), Concat({Markers("C", 3), Markers("A", 1), Markers("B", 2)}));
}

// An empty list sends no event and loads nothing. The second half merges a (1 page) and b (2
// pages) with outlines included: the bookmark handler runs once, and the title it sets does not
// show up in the bookmark list, which holds only " ".
TEST_F(MergeDocsTest, EmptyListDoesNothingAndFilesWithoutOutlineGiveNoItems) {
    TqzPDFDocument component;
    EventLog log;
    log.Attach(component);
    component.MergeDocs(std::vector<std::string>{});
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(component.GetIsLoaded());
    EXPECT_EQ(component.GetPDDocument(), nullptr);

    component.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
    int32_t bookmarkEvents = 0;
    component.OnBookmarkMerge = [&](TqzCustomPDFDocument*, std::string&, std::string& title, auto&, auto&) {
        ++bookmarkEvents;
        title = "Not made: the file has no outline";
    };
    component.MergeDocs(Paths({a_, b_}));
    EXPECT_TRUE(component.GetIsLoaded());
    EXPECT_EQ(component.GetPageCount(), 3);
    EXPECT_EQ(bookmarkEvents, 1);
    EXPECT_EQ(component.GetBookMarkAsString(), std::vector<std::string>{" "});
}

// The cause nested in a merge error, rethrown.
std::exception_ptr NestedCause(const EMergeError& e) {
    // rethrow_if_nested throws the nested cause only if e carries one; catch(...) captures that
    // cause, and when there is none the function returns null.
    try {
        std::rethrow_if_nested(e);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Six kinds of unusable source, each placed first or second. Placed first, nothing is loaded: 0
// pages, and then c gives 3. Placed second, a's single page stays: 1, and then c gives 1+3 = 4.
// The folder listing taken here shows that no failed merge leaves a file behind.
TEST_F(MergeDocsTest, ASourceThatDoesNotOpenEndsTheMergeNamingItAndTheComponentStaysUsable) {
    QZ_REQUIRE_TOOLS("qpdf");
    const fs::path notPdf = dir_.Write("notes.pdf", "These are not the bytes of a PDF file.\n");
    const fs::path damaged = dir_.Write("damaged.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type");
    const fs::path empty = dir_.Write("empty.pdf", "");
    // A password-protected file with no OnPassword handler set, and an AES-256 copy; each is
    // expected to end the merge like the unreadable files.
    const fs::path locked = Encrypted(dir_, a_, "locked.pdf", testing::QpdfEncryption::Rc4_128, "secret");
    const fs::path aes256 = Encrypted(dir_, a_, "aes256.pdf", testing::QpdfEncryption::Aes256);
    // This path is never written, so the file does not exist.
    const fs::path missing = dir_.File("vanished.pdf");
    const auto before = FolderEntries(dir_.Path());

    for (const fs::path& bad : {notPdf, damaged, empty, locked, aes256, missing}) {
        for (const bool first : {true, false}) {
            SCOPED_TRACE(bad.filename().string() + (first ? " first" : " second"));
            TqzPDFDocument component;
            const auto list = first ? Paths({bad, b_}) : Paths({a_, bad, b_});
            try {
                component.MergeDocs(list);
                // Reached only if MergeDocs returned normally.
                ADD_FAILURE() << "the merge went on";
            } catch (const EMergeError& e) {
                EXPECT_EQ(e.Source(), bad.string());
                EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
                EXPECT_NE(NestedCause(e), nullptr);
            }
            // The pages merged before the failure stay; the component goes on.
            EXPECT_EQ(component.GetIsLoaded(), !first);
            EXPECT_EQ(component.GetPageCount(), first ? 0 : 1);
            component.MergeDocs(Paths({c_}));
            EXPECT_EQ(component.GetPageCount(), first ? 3 : 4);
        }
    }
    EXPECT_EQ(FolderEntries(dir_.Path()), before);

    // A missing file after a: the message has the exact form "Could not merge <path>: File Not
    // Found", and its nested cause is an EFileNotFound.
    TqzPDFDocument component;
    try {
        component.MergeDocs(Paths({a_, missing}));
    } catch (const EMergeError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not merge " + missing.string() + ": File Not Found");
        EXPECT_THROW(std::rethrow_exception(NestedCause(e)), EFileNotFound);
    }
}

// With read-ahead on every file, the handler must run exactly once and on the test's own thread.
// The status message just before "password" must name locked.pdf, which shows the request came in
// that file's turn.
TEST_F(MergeDocsTest, AFileThatAsksForAPasswordIsAskedForInItsTurnOnTheMergingThread) {
    // Each file is read while the one before it is merged; a file that asks
    // for a password is read again in its turn, where the handler is asked.
    QZ_REQUIRE_TOOLS("qpdf");
    const fs::path locked = Encrypted(dir_, b_, "locked.pdf", testing::QpdfEncryption::Aes128, "secret");
    TqzPDFDocument component;
    component.SetReadAhead(TqzReadAhead::EveryFile);
    std::vector<std::string> events;
    std::vector<std::thread::id> askedOn;
    component.OnStatusMessage = [&](TqzCustomPDFDocument*, const std::string& status) { events.push_back(status); };
    component.OnPassword = [&](TqzCustomPDFDocument*, std::string& password, bool&, int32_t) {
        events.push_back("password");
        askedOn.push_back(std::this_thread::get_id());
        password = "secret";
    };
    component.MergeDocs(Paths({a_, locked, c_}));
    EXPECT_EQ(askedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    const auto asked = std::find(events.begin(), events.end(), "password");
    ASSERT_NE(asked, events.end());
    ASSERT_NE(asked, events.begin());
    EXPECT_NE(std::prev(asked)->find("locked.pdf"), std::string::npos) << *std::prev(asked);
    const fs::path out = dir_.File("out.pdf");
    component.SaveToFile(out, false, false);
    EXPECT_EQ(PageMarkers(out), Concat({Markers("A", 1), Markers("B", 2), Markers("C", 3)}));
}

// The merge itself reads no stream data, so cutting the file afterwards only surfaces when the
// result is saved.
TEST_F(MergeDocsTest, ASourceWhoseDataFailsWhileTheResultIsWrittenIsNamed) {
    // A source's stream data is read only when the result is saved. Here the
    // second file is cut short after the merge, in the middle of its page's
    // long content, which stands last before its cross-reference table.
    PdfBuilder builder = testing::MinimalDocument(1, "CUT");
    std::string content = testing::MarkerPageContent("CUT", 1);
    for (int line = 0; line < 20000; ++line) content += "% line " + std::to_string(line) + "\n";
    const int32_t longContent = builder.AddStream("<< >>", content);
    // Object 4 is the page; it is rewritten to use the long stream as its contents.
    builder.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(longContent) + " 0 R >>");
    const testing::PdfFile built = builder.Build();
    const fs::path cut = dir_.Write("cut.pdf", built.bytes);
    const fs::path out = dir_.File("out.pdf");
    const auto before = FolderEntries(dir_.Path());

    TqzPDFDocument component;
    component.MergeDocs(Paths({a_, cut}));
    // Keeps the stream's start and drops the rest of its content and the cross-reference table
    // after it.
    fs::resize_file(cut, static_cast<uintmax_t>(built.offsets.at(longContent) + 1000));
    try {
        component.SaveToFile(out, false, false);
        FAIL() << "the save went on";
    } catch (const std::exception& e) {
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the prefix naming the cut source.
        EXPECT_EQ(std::string(e.what()).rfind("Could not merge " + cut.string() + ": ", 0), 0u) << e.what();
    }
    // Nothing was written.
    EXPECT_EQ(FolderEntries(dir_.Path()), before);
}

// The first save must not use up the sources: the merge count is still 2 after it, and the second
// save produces the same pages again. Only Reset brings the count to 0.
TEST_F(MergeDocsTest, ASecondSaveAfterAMergeReadsTheSourcesAgain) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    const fs::path first = dir_.File("first.pdf");
    const fs::path second = dir_.File("second.pdf");
    TqzPDFDocument component;
    component.MergeDocs(Paths({a_, b_, c_}));
    component.SaveToFile(first, false, false);
    EXPECT_EQ(component.GetMergeObjectCount(), 2);
    component.SaveToFile(second, false, false);
    const auto expected = Concat({Markers("A", 1), Markers("B", 2), Markers("C", 3)});
    for (const fs::path& out : {first, second}) {
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_EQ(PageMarkers(out), expected) << out;
    }
    component.Reset();
    EXPECT_EQ(component.GetMergeObjectCount(), 0);
}

// TqzMergeEntry holds a stream pointer, a component pointer or monostate. The merge works from the
// last entry, which becomes the base, but the pages still come out in list order.
TEST_F(MergeDocsTest, ObjectListMergesFromTheEndAndKeepsListOrder) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    platform::MemoryStream streamA(platform::ReadFileBytes(a_));
    platform::MemoryStream streamB(platform::ReadFileBytes(b_));

    // Two streams into an unloaded component: the last is the base.
    {
        TqzPDFDocument component;
        EventLog log;
        log.Attach(component);
        // Streams have no file name, so the status text ends after "Merging File: ", and progress
        // reports 1/2 twice.
        component.MergeDocs(std::vector<TqzMergeEntry>{&streamA, &streamB});
        EXPECT_EQ(log.events, (std::vector<std::string>{"status: Merging File: ", "progress 0: 1/2",
                                                        "status: Merging File: ", "progress 0: 1/2",
                                                        "status: 2 documents merged successfully"}));
        const fs::path out = dir_.File("streams.pdf");
        component.SaveToFile(out, false, false);
        EXPECT_EQ(PageMarkers(out), Concat({Markers("A", 1), Markers("B", 2)}));
    }

    // The base taken over from a temporary component is owned here: saving
    // twice after the temporary one is gone reads a live model.
    {
        TqzPDFDocument component;
        // A monostate entry is last here and so becomes the base; the model it brings must stay
        // owned by this component across both saves.
        component.MergeDocs(std::vector<TqzMergeEntry>{&streamA, &streamB, std::monostate{}});
        const fs::path once = dir_.File("once.pdf");
        const fs::path twice = dir_.File("twice.pdf");
        component.SaveToFile(once, false, false);
        component.SaveToFile(twice, false, false);
        for (const fs::path& out : {once, twice}) {
            EXPECT_TRUE(testing::QpdfCheckPasses(out));
            EXPECT_EQ(PageMarkers(out), Concat({Markers("A", 1), Markers("B", 2)})) << out;
        }
    }

    // Component entries: inserted when this one is loaded, taken over (and
    // shared, surviving their owner) when it is not.
    {
        TqzPDFDocument component;
        {
            auto other = std::make_unique<TqzPDFDocument>();
            ASSERT_TRUE(other->LoadFromFile(c_, ""));
            // The component entry is last and this component is unloaded, so other's model is
            // taken over and shared: other stays loaded, and the save below still works after
            // other is destroyed.
            component.MergeDocs(std::vector<TqzMergeEntry>{&streamA, other.get()});
            EXPECT_TRUE(other->GetIsLoaded());
        }
        const fs::path out = dir_.File("components.pdf");
        component.SaveToFile(out, false, false);
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_EQ(PageMarkers(out), Concat({Markers("A", 1), Markers("C", 3)}));
    }
    {
        TqzPDFDocument component;
        // Merging a component into itself and merging an unloaded component both throw, and the
        // target stays unloaded.
        EXPECT_THROW(component.MergeDocs(std::vector<TqzMergeEntry>{&component}), EMergeError);
        TqzPDFDocument unloaded;
        EXPECT_THROW(component.MergeDocs(std::vector<TqzMergeEntry>{&unloaded}), EMergeError);
        EXPECT_FALSE(component.GetIsLoaded());
    }
}

// Writes `count` one-page files "f<i>.pdf", page marked "F<i>-1".
std::vector<std::string> ManyFiles(const testing::TempDir& dir, int32_t count) {
    std::vector<std::string> list;
    // The F document is built once and reused for every even index.
    const std::string bytes = testing::MinimalDocument(1, "F").Write();
    for (int32_t i = 0; i < count; ++i) {
        // Same page in every file: the order is read from the file names.
        list.push_back(dir.Write("f" + std::to_string(i) + ".pdf",
                                 i % 2 == 0 ? bytes : testing::MinimalDocument(1, "G").Write())
                           .string());
    }
    return list;
}

// Page count and a pdfinfo/qpdf check on the output, with spot checks of markers at pages 1, 2 and
// 2000 against the F/G alternation.
TEST_F(MergeDocsTest, TwoThousandFilesMergeInOneCall) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    constexpr int32_t kFiles = 2000;
    const auto list = ManyFiles(dir_, kFiles);
    const fs::path out = dir_.File("many.pdf");
    {
        TqzPDFDocument component;
        component.MergeDocs(list);
        EXPECT_EQ(component.GetPageCount(), kFiles);
        component.SaveToFile(out, false, false);
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    EXPECT_EQ(testing::PdfInfoPages(out), kFiles);
    EXPECT_NE(testing::PdfToText(out, 1).find("F-1"), std::string::npos);
    EXPECT_NE(testing::PdfToText(out, 2).find("G-1"), std::string::npos);
    EXPECT_NE(testing::PdfToText(out, kFiles).find("G-1"), std::string::npos);
}

// Runs in a child process: merges `list` into `out` under a hard limit of
// `limit` open files and gives 0 when the output reads back whole.
int MergeUnderOpenFileLimit(const std::vector<std::string>& list, const fs::path& out, rlim_t limit) {
    // The soft and hard limits are both set to limit, so the process cannot raise them back. Exit
    // codes: 2 if setrlimit fails, 3 if the reloaded page count differs from the list size, 4 on
    // an exception, whose message goes to stderr.
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 2;
    try {
        TqzPDFDocument component;
        component.MergeDocs(list);
        component.SaveToFile(out, false, false);
        TqzPDFDocument check;
        check.LoadFromFile(out, "");
        return check.GetPageCount() == static_cast<int32_t>(list.size()) ? 0 : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
}

// With a hard limit on open files far below the number of sources, the
// sources give their descriptors back while idle and the merge completes.
TEST_F(MergeDocsTest, SourcesBeyondTheHardLimitOnOpenFilesStillMerge) {
    QZ_REQUIRE_TOOLS("qpdf", "pdfinfo");
    constexpr int32_t kFiles = 600;
    const auto list = ManyFiles(dir_, kFiles);
    const fs::path out = dir_.File("limited.pdf");
    // EXPECT_EXIT runs the merge in a child process, so the lowered limit never reaches the test
    // process. _Exit hands the result back as the exit code, and 200 descriptors for 600 sources
    // forces sources to give theirs back.
    EXPECT_EXIT(std::_Exit(MergeUnderOpenFileLimit(list, out, 200)), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    EXPECT_EQ(testing::PdfInfoPages(out), kFiles);
}

// Every string of the document information, of annotation /Contents and of
// outline titles, one a line: "info KEY HEX", "annot PAGE HEX", "title HEX",
// the bytes as pikepdf reads them.
constexpr const char* kStringsScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
info = pdf.trailer.get('/Info')
if isinstance(info, pikepdf.Dictionary):
    for key in sorted(info.keys()):
        if key not in ('/Producer', '/ModDate', '/CreationDate'):
            print('info', key, bytes(info[key]).hex() if isinstance(info[key], pikepdf.String) else repr(info[key]))
for number, page in enumerate(pdf.pages):
    for annot in page.obj.get('/Annots', []):
        print('annot', number, bytes(annot.get('/Contents')).hex())
def items(node, depth):
    while isinstance(node, pikepdf.Dictionary) and depth < 20:
        print('title', bytes(node.get('/Title')).hex())
        items(node.get('/First'), depth + 1)
        node = node.get('/Next')
items(pdf.Root.get('/Outlines', {}).get('/First'), 0)
)";

std::vector<std::string> StringFacts(const fs::path& pdf) {
    // Runs kStringsScript with pikepdf and splits its output into one string per line; a failed
    // run throws with the run's description.
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", kStringsScript, pdf.string()});
    if (!run.Succeeded()) throw testing::ToolError("pikepdf strings: " + run.Describe());
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// A merge writes every string it carries with the bytes it had: raw CR and
// CR LF (which read as LF), a backslash before CR, CR LF or LF (which
// continue the line), escapes, octal of every length, bytes of 0x80 and
// above, balanced and escaped parentheses, UTF-16 with its byte order mark
// in literal and hexadecimal strings, hexadecimal digits with white space
// and an odd count; pikepdf reads the output as it reads the source.
TEST(MergeStrings, EveryStringKeepsItsBytes) {
    QZ_REQUIRE_TOOLS("qpdf");
    testing::TempDir dir("qz-merge-strings");
    testing::PdfBuilder b = testing::MinimalDocument(1, "S");
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
    b.Set(4,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
          "/Contents 5 0 R /Annots [9 0 R 10 0 R 11 0 R] >>");
    b.Set(6, "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
    // The title has a backslash before a raw CR (a line continuation), escaped parentheses and a
    // raw CR LF.
    b.Set(7, "<< /Title (Chapter\\\r1 \\(one\\)\r\nend) /Parent 6 0 R /Next 8 0 R /Dest [4 0 R /Fit] >>");
    // A UTF-16 title in hexadecimal, with a byte order mark and a newline between its digits.
    b.Set(8, "<< /Title <FEFF 0043 00e9\n0301> /Parent 6 0 R /Prev 7 0 R /Dest [4 0 R /Fit] >>");
    const std::string annot = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents ";
    b.Set(9, annot + "(first\rsecond\r\nthird\\\nfourth\\\r\nfifth) >>");
    // The explicit length keeps the embedded zero bytes, which would otherwise end the string at
    // the first \x00. The literal is split so that the hex escape \x00 ends before the A.
    b.Set(10, annot + std::string("(\xfe\xff\x00" "A\x00\r\x00(\x00)\x00\\\\) >>", 18));
    // An odd count of hexadecimal digits, with mixed case and a tab between them.
    b.Set(11, annot + "<48 65 6c 6C\t6f 2> >>");
    b.SetInfo(b.Add("<< /Title (Versio\\\rn one) /Subject (a\rb\r\rc\n\rd) /Keywords (\\101\\102\\7\\0537\\777) "
                    "/Author (caf\xe9 (nested (twice)) \\\\ \\t\\b\\f\\n\\r) /Creator (\\q\\8) /Producer (ours) "
                    "/Custom <feff00e900410> /Empty () >>"));
    const fs::path source = dir.Write("strings.pdf", b.Write());
    const std::vector<std::string> before = StringFacts(source);
    // 12 facts: 7 info keys (Producer is left out), 3 annotations and 2 outline titles.
    ASSERT_EQ(before.size(), 12u) << ::testing::PrintToString(before);

    const fs::path out = dir.File("merged.pdf");
    // The same file twice, so the output has two pages and two copies of each annotation and
    // title.
    MergeFiles({source, source}, out);
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    std::vector<std::string> expected;
    // The expected lines follow the script's order: the info strings once, then the annotations
    // page by page for both copies, then the outline titles for both copies.
    for (const std::string& line : before) {
        if (line.starts_with("info")) expected.push_back(line);
    }
    for (const char* kind : {"annot", "title"}) {
        for (int copy = 0; copy < 2; ++copy) {
            for (const std::string& line : before) {
                if (!line.starts_with(kind)) continue;
                // The second copy's annotations are on the second page.
                expected.push_back(copy == 1 && line.starts_with("annot 0") ? "annot 1" + line.substr(7) : line);
            }
        }
    }
    EXPECT_EQ(StringFacts(out), expected);
}

}  // namespace
}  // namespace qz::component
