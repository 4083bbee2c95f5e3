// Merges that carry the sources' outlines (moIncludeOutlines), read back by
// pikepdf: real outlines written by pdflatex and Ghostscript, and small
// damaged or hostile ones made by the builder.

#include <gtest/gtest.h>

#include <map>

#include "platform/Streams.h"

#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "component/tests/OutlineFixtures.h"
#include "document/tests/OutlineTestSupport.h"

namespace qz::component {
namespace {

using document::OutlineDocument;
using document::OutlineItem;
using document::PageRef;

// Files with real outlines, made once for the whole suite.
class ToolOutlines : public ::testing::Test {
protected:
    // SetUp skips the test when pdflatex, gs, qpdf or pikepdf is missing. The function-local
    // static builds the files on the first test that gets past those checks, and every later test
    // reuses them through files_, so Make runs at most once per process even though SetUp runs for
    // each test.
    void SetUp() override {
        QZ_REQUIRE_TOOLS("pdflatex", "gs", "qpdf");
        QZ_REQUIRE_PIKEPDF();
        static const Files made = Make();
        files_ = &made;
    }

    // Owns the temporary folder, so the generated PDFs live as long as the static that holds them;
    // path maps a short name such as "latexA" to its file.
    struct Files {
        std::unique_ptr<testing::TempDir> dir;
        std::map<std::string, fs::path> path;
    };
    static Files Make() {
        Files files{std::make_unique<testing::TempDir>("qz-outlines"), {}};
        // Sections, a subsection, a bold italic item and a URI; closed items.
        files.path["latexA"] = MakeLatexPdf(*files.dir, "latexA",
                                            "\\section{Alpha}A\\subsection{Alpha one}\\newpage\\section{Beta}B"
                                            "\\bookmark[page=2,bold,italic]{Styled}"
                                            "\\bookmark[uri={http://example.com/a}]{Site}");
        // Three pages, open items, the same destination names as latexA.
        files.path["latexB"] = MakeLatexPdf(*files.dir, "latexB",
                                            "\\section{Gamma}G\\newpage\\section{Delta}D\\subsection{Delta one}"
                                            "\\newpage\\section{Epsilon}E",
                                            "bookmarksopen=true");
        // "marks" gets its outline from Ghostscript pdfmarks, and "plain" is a two-page file with
        // no outline at all, so merges can include a source that contributes no items.
        files.path["marks"] = MakePdfmarkPdf(*files.dir, "marks", "PM");
        files.path["plain"] = files.dir->Write("plain.pdf", testing::MinimalDocument(2, "PLAIN").Write());
        return files;
    }
    // Uses at(), so a name that Make never added throws std::out_of_range instead of yielding an
    // empty path.
    const fs::path& File(const std::string& name) const { return files_->path.at(name); }

    // The items `files` are expected to give when merged in this order
    // without a handler: each file's items as its own reader shows them,
    // their pages raised by the pages before it.
    static std::vector<std::string> Expected(const std::vector<fs::path>& files) {
        // Targets are page indexes counted from 0. For example, if the first file has 2 pages, an
        // item of the second file that targets its page 0 is expected at 2. A file without items
        // still adds its pages to before.
        std::vector<std::string> items;
        int32_t before = 0;
        for (const fs::path& file : files) {
            const OutlineFacts facts = ReadOutline(file);
            for (const OutlineItemFact& item : facts.items) items.push_back(Line(item, before, 0));
            before += facts.pages;
        }
        return items;
    }
    // Only a target that starts with a digit is a page index and gets shifted by pagesBefore; "-"
    // and other targets pass through unchanged. levelsBelow is 1 when the items are expected under
    // a per-file item added by a handler.
    static std::string Line(const OutlineItemFact& item, int32_t pagesBefore, int32_t levelsBelow) {
        std::string target = item.target;
        if (!target.empty() && std::isdigit(static_cast<unsigned char>(target[0])))
            target = std::to_string(std::stoi(target) + pagesBefore);
        return std::to_string(item.level + levelsBelow) + " " + target + " | " + item.Kept();
    }
    // Items are taken by value, so the view can be rewritten on the copy. The title test is a
    // prefix check: rfind at position 0 matches only at the start.
    static std::vector<std::string> Lines(const OutlineFacts& facts) {
        std::vector<std::string> lines;
        for (OutlineItemFact item : facts.items) {
            // A file's item opens its page at the top, however high it is.
            if (item.title.rfind(kFileItem, 0) == 0 && item.view != "-") item.view = "top";
            lines.push_back(Line(item, 0, 0));
        }
        return lines;
    }
    // This prefix must match the "File " that the handler cases put in front of the titles.
    static constexpr const char* kFileItem = "File ";

    // Merges `files` into a new component with outlines and saves the result.
    fs::path Merge(const std::vector<fs::path>& files, const std::string& out,
                   TqzCustomPDFDocument::TqzBookmarkMergeEvent handler = {}) {
        // Each call uses a fresh component, so nothing carries over between merges. An empty
        // handler means no per-file item is made.
        TqzPDFDocument component;
        component.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
        component.OnBookmarkMerge = std::move(handler);
        std::vector<std::string> list;
        for (const fs::path& file : files) list.push_back(file.string());
        component.MergeDocs(list);
        // Every call writes into the same per-test folder, so a repeated out name overwrites the
        // previous result.
        const fs::path path = dir_.File(out);
        component.SaveToFile(path, false, false);
        return path;
    }

    // Set in SetUp to the shared static, so it is valid only inside a test body.
    const Files* files_ = nullptr;
    testing::TempDir dir_{"qz-outline-merge"};
};

// The second order puts the outline-less "plain" between files with outlines, so its pages must
// still shift the targets of the files that follow it.
TEST_F(ToolOutlines, EveryFilesItemsAreTopLevelAndLeadToTheirOwnPages) {
    const std::vector<std::vector<std::string>> orders = {
        {"latexA", "marks", "latexB"},
        {"latexB", "latexA", "plain", "marks"},
    };
    for (const auto& order : orders) {
        std::vector<fs::path> files;
        for (const std::string& name : order) files.push_back(File(name));
        const fs::path out = Merge(files, "merged.pdf");
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        const OutlineFacts facts = ReadOutline(out);
        EXPECT_EQ(Lines(facts), Expected(files)) << order.front();
        // The root counts what a viewer shows.
        const std::string shown = facts.count.substr(facts.count.find(' ') + 1);
        EXPECT_EQ(facts.count, shown + " " + shown) << order.front();
    }
}

// Each case edits the title, action or attribute that the handler receives for a source file.
// Target and action give the per-file item that the case is expected to produce.
TEST_F(ToolOutlines, AHandlersTitleActionAndAttributeMakeOneItemPerFileWithAnOutline) {
    struct Case {
        const char* what;
        std::function<void(std::string&, std::unique_ptr<TqzPDFAction>&, std::unique_ptr<TqzBookmarkAttribute>&)>
            handle;
        std::string target;  // of the file's item, relative to the file's first page; "-" for none
        std::string action;
    };
    const std::vector<Case> cases = {
        {"the go-to action made for the file",
         [](std::string& title, auto&, auto& attribute) {
             title = "File " + title;
             attribute = std::make_unique<TqzBookmarkAttribute>(TqzFontStyles{TqzFontStyle::fsBold},
                                                                RGBColor(255, 0, 0));
         },
         "0", "-"},
        {"its page number moved to the file's second page",
         [](std::string& title, auto& action, auto&) {
             title = "File " + title;
             // SetPageNo(2) counts pages from 1, so the item lands on the file's second page,
             // which is index 1 in the expected target.
             static_cast<TqzPDFGoToAction&>(*action).SetPageNo(2);
         },
         "1", "-"},
        {"a URI action in its place",
         [](std::string& title, auto& action, auto&) {
             title = "File " + title;
             auto uri = std::make_unique<TqzPDFURIAction>();
             uri->SetURI("http://example.com/file");
             action = std::move(uri);
         },
         "-", "URI http://example.com/file"},
    };
    const std::vector<fs::path> files = {File("latexA"), File("marks"), File("plain"), File("latexB")};
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // The lambda records every file name it is given, names the item after the file's stem,
        // and then lets the case change the title, action and attribute.
        const fs::path out = Merge(files, "handled.pdf",
                                   [&](TqzCustomPDFDocument*, std::string& fileName, std::string& title,
                                       std::unique_ptr<TqzPDFAction>& action,
                                       std::unique_ptr<TqzBookmarkAttribute>& attribute) {
                                       names.push_back(fileName);
                                       title = fs::path(fileName).stem().string();
                                       c.handle(title, action, attribute);
                                   });
        // The handler is not called for the first file, but it is called for every later one,
        // including "plain", even though "plain" adds no item.
        EXPECT_EQ(names, (std::vector<std::string>{files[1].string(), files[2].string(), files[3].string()}));
        // The first file is the base: its outline stays as it is; the file
        // without outline adds nothing.
        std::vector<std::string> expected = Expected({files[0]});
        int32_t before = ReadOutline(files[0]).pages;
        for (size_t i = 1; i < files.size(); ++i) {
            const OutlineFacts facts = ReadOutline(files[i]);
            if (!facts.items.empty()) {
                // Example: if latexA has P pages, the item for "marks" with case target "0" is
                // expected at P.
                const std::string target = c.target == "-" ? "-" : std::to_string(std::stoi(c.target) + before);
                // Only the go-to action that the component made itself (the item's action left
                // unreplaced) opens the page at the top; a URI action has neither a target nor a
                // view.
                const bool first = c.target != "-" && c.action == "-";
                // Compares the const char* pointers, which works because c is an element of cases
                // itself. Only the bold red attribute case expects style 2 and colour 1 0 0.
                const std::string style = c.what == cases[0].what ? "2 | 1 0 0" : "0 | 0 0 0";
                expected.push_back("1 " + target + " | " + (first ? "top" : "-") + " | " + style +
                                   " | open | " + c.action + " | File " + files[i].stem().string());
                for (const OutlineItemFact& item : facts.items) expected.push_back(Line(item, before, 1));
            }
            // "plain" adds no item but still moves the pages of every later file.
            before += facts.pages;
        }
        EXPECT_EQ(Lines(ReadOutline(out)), expected) << c.what;
    }
}

// ---- the object-list form ----

// Each item as "TITLE PAGE", depth first.
std::vector<std::string> ItemPages(TqzCustomPDFDocument& component) {
    // Walks the tree depth first with an explicit stack instead of recursion. Children are pushed
    // in reverse, so the first child is popped first and the order matches the outline.
    std::vector<std::string> items;
    std::vector<const TqzBookmarkNode*> work;
    // The nodes are held in a local copy, so the pointers on the stack stay valid for the whole
    // walk.
    const std::vector<TqzBookmarkNode> nodes = component.GetBookMarks();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) work.push_back(&*it);
    while (!work.empty()) {
        const TqzBookmarkNode* node = work.back();
        work.pop_back();
        items.push_back(node->Title + " " + std::to_string(node->PageNumber));
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) work.push_back(&*it);
    }
    return items;
}

// Runs the merge once on an empty component and once after loading a one-page document. The merged
// pages come first, so Own's page moves from 1 to 4 (after 2 + 1 merged pages).
TEST(OutlineMergeOfEntries, ItemsComeInListOrderBeforeTheComponentsOwn) {
    const std::string first = OutlineDocument(2, {{1, "S0 a", "/Dest [" + PageRef(1) + " /Fit]"},
                                                  {2, "S0 b", "/Dest [" + PageRef(2) + " /Fit]"}})
                                  .Write();
    const std::string second = OutlineDocument(1, {{1, "S1", "/Dest [" + PageRef(1) + " /Fit]"}}).Write();
    const std::string own = OutlineDocument(1, {{1, "Own", "/Dest [" + PageRef(1) + " /Fit]"}}).Write();
    for (const bool loaded : {false, true}) {
        // The streams are rebuilt on each pass because reading moves their position.
        platform::MemoryStream a(first);
        platform::MemoryStream b(second);
        TqzPDFDocument component;
        component.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
        if (loaded) {
            platform::MemoryStream start(own);
            ASSERT_TRUE(component.LoadFromStream(start, ""));
        }
        component.MergeDocs(std::vector<TqzMergeEntry>{&a, &b});
        std::vector<std::string> expected = {"S0 a 1", "S0 b 2", "S1 3"};
        if (loaded) expected.push_back("Own 4");
        EXPECT_EQ(ItemPages(component), expected) << loaded;
    }
}

// ---- damaged and hostile outlines ----

class HostileOutlines : public ::testing::Test {
protected:
    void SetUp() override {
        QZ_REQUIRE_TOOLS("qpdf");
        QZ_REQUIRE_PIKEPDF();
    }
    testing::TempDir dir_{"qz-outline-hostile"};
};

TEST_F(HostileOutlines, EndWithoutHangAndNoItemLeadsIntoAnotherFile) {
    // The base defines names the sources define too (theirs are renamed)
    // and names they use without defining: such an item must not lead here.
    const fs::path base = dir_.Write(
        "base.pdf", testing::MinimalDocument(1, "BASE")
                        .Set(1, "<< /Type /Catalog /Pages 2 0 R /Dests << /old [" + PageRef(1) + " /Fit] /old2 [" +
                                    PageRef(1) + " /Fit] >> /Names << /Dests << /Names [(chap) [" + PageRef(1) +
                                    " /Fit] (chap2) [" + PageRef(1) + " /Fit]] >> >> >>")
                        .Write());
    struct Case {
        const char* what;
        std::function<testing::PdfBuilder()> source;
        // "LEVEL TARGET TITLE" of the copies, pages counted in the output
        // (the base's page is 0).
        std::vector<std::string> items;
    };
    // Builds a three-page source with items A, B and C. root receives the outline root's object
    // number, and the items follow it at root+1 to root+3.
    const auto three = [](int32_t& root) {
        return OutlineDocument(3, {{1, "A", "/Dest [" + PageRef(1) + " /Fit]"}, {1, "B", ""}, {1, "C", ""}}, "",
                               &root);
    };
    const std::vector<Case> cases = {
        {"a /Next loop",
         [&] {
             int32_t root = 0;
             testing::PdfBuilder b = three(root);
             // Rewrites C so that its /Next points back to A. A walk that only follows /Next would
             // never end.
             b.Set(root + 3, "<< /Title (C) /Parent " + std::to_string(root) + " 0 R /Prev " +
                                 std::to_string(root + 2) + " 0 R /Next " + std::to_string(root + 1) + " 0 R >>");
             return b;
         },
         {"1 1 A", "1 - B", "1 - C"}},
        {"/First back to an ancestor and to the outline itself",
         [&] {
             int32_t root = 0;
             testing::PdfBuilder b = OutlineDocument(2, {{1, "A", ""}, {2, "A1", ""}}, "", &root);
             // A1's /First leads back to its parent A, and its /Next leads to the outline root.
             // Each item must still appear exactly once.
             b.Set(root + 2, "<< /Title (A1) /Parent " + std::to_string(root + 1) + " 0 R /First " +
                                 std::to_string(root + 1) + " 0 R /Next " + std::to_string(root) + " 0 R >>");
             return b;
         },
         {"1 - A", "2 - A1"}},
        {"a /Count that lies",
         [&] {
             int32_t root = 0;
             testing::PdfBuilder b = OutlineDocument(2, {{1, "A", "/Count -99999"}, {2, "A1", ""}}, "", &root);
             // The root claims 2147483647 items and A claims -99999. The output must still hold
             // just the two real items.
             b.Set(root, "<< /Type /Outlines /First " + std::to_string(root + 1) + " 0 R /Last " +
                             std::to_string(root + 1) + " 0 R /Count 2147483647 >>");
             return b;
         },
         {"1 - A", "2 - A1"}},
        {"targets that are missing or on pages not copied",
         [&] {
             // gone points to a missing object, catalog to a non-page, orphan to a page outside
             // the page tree, index uses a plain page index, and number is neither an array nor a
             // name. Only index resolves: source index 1 becomes output page 2, because the base's
             // page is 0.
             testing::PdfBuilder b = OutlineDocument(
                 2, {{1, "gone", "/Dest [999 0 R /Fit]"},
                     {1, "catalog", "/Dest [1 0 R /Fit]"},
                     {1, "orphan", "/Dest [50 0 R /Fit]"},
                     {1, "orphan go-to", "/A << /S /GoTo /D [50 0 R /XYZ 0 0 0] >>"},
                     {1, "index", "/Dest [1 /Fit]"},
                     {1, "number", "/Dest 7"}});
             // A page that no page-tree node lists: it is not copied.
             b.Set(50, "<< /Type /Page /MediaBox [0 0 100 100] >>");
             return b;
         },
         {"1 - gone", "1 - catalog", "1 - orphan", "1 - orphan go-to", "1 2 index", "1 - number"}},
        {"named destinations the source defines or not",
         [&] {
             // The source defines chap (its page 1) and old (its page 2), but not chap2 or old2.
             // Those two names must not resolve to the base's definitions of the same names.
             return OutlineDocument(2,
                                    {{1, "defined", "/Dest (chap)"},
                                     {1, "defined go-to", "/A << /S /GoTo /D /old >>"},
                                     {1, "undefined", "/Dest (nowhere)"},
                                     {1, "the base's name", "/Dest (chap2)"},
                                     {1, "the base's old name", "/A << /S /GoTo /D /old2 >>"}},
                                    "/Dests << /old [" + PageRef(2) + " /Fit] >> /Names << /Dests << /Names "
                                    "[(chap) [" + PageRef(1) + " /FitH 10]] >> >>");
         },
         {"1 1 defined", "1 2 defined go-to", "1 - undefined", "1 - the base's name", "1 - the base's old name"}},
    };
    // Every case overwrites source.pdf and out.pdf. The qpdf check makes sure the broken input did
    // not leave a broken output.
    for (const Case& c : cases) {
        const fs::path source = dir_.Write("source.pdf", c.source().Write());
        TqzPDFDocument component;
        component.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
        component.MergeDocs(Paths({base, source}));
        const fs::path out = dir_.File("out.pdf");
        component.SaveToFile(out, false, false);
        EXPECT_TRUE(testing::QpdfCheckPasses(out)) << c.what;
        std::vector<std::string> items;
        for (const OutlineItemFact& item : ReadOutline(out).items)
            items.push_back(std::to_string(item.level) + " " + item.target + " " + item.title);
        EXPECT_EQ(items, c.items) << c.what;
    }
}

TEST_F(HostileOutlines, AnOutlineDeeperThanTheModelKeepsIsCutAtItsDepth) {
    // One chain of nested items, far deeper than real outlines go.
    constexpr int32_t kDepth = document::kMaxOutlineDepth + 40;
    std::vector<OutlineItem> items;
    // 'L' + std::to_string(level) builds a std::string such as "L1"; each item is one level deeper
    // than the one before.
    for (int32_t level = 1; level <= kDepth; ++level) items.push_back({level, 'L' + std::to_string(level), ""});
    const fs::path source = dir_.Write("deep.pdf", OutlineDocument(1, items).Write());
    const fs::path base = dir_.Write("base.pdf", testing::MinimalDocument(1, "BASE").Write());
    TqzPDFDocument component;
    component.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
    component.MergeDocs(Paths({base, source}));
    const fs::path out = dir_.File("out.pdf");
    component.SaveToFile(out, false, false);
    const OutlineFacts facts = ReadOutline(out);
    ASSERT_FALSE(facts.items.empty());
    EXPECT_EQ(facts.items.front().title, "L1");
    // The levels must run 1, 2, 3 … without gaps, so the chain may only be cut off, never lifted
    // up to a shallower level.
    EXPECT_LE(facts.items.size(), static_cast<size_t>(document::kMaxOutlineDepth));
    for (size_t i = 0; i < facts.items.size(); ++i)
        EXPECT_EQ(facts.items[i].level, static_cast<int32_t>(i) + 1);
}

}  // namespace
}  // namespace qz::component
