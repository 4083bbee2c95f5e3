// The page tree: reading (order, cycles, /Count, depth), inherited
// attributes, list operations, and the flat write-back.

#include "document/PDPageTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReader.h"
#include "core/PDString.h"
#include "core/PDXRef.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::document {
namespace {

namespace fs = std::filesystem;
using qz::testing::MarkerPageContent;
using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;

// Every save in this file uses these flags, with only Full set. The flat page trees checked after
// reloading come from saves written this way.
TqzPDSaveFlags FullSaveFlags() {
    TqzPDSaveFlags flags;
    flags.Full = true;
    return flags;
}

// Page k (1-based) of a builder document made here: object 100 + 2k with
// contents 101 + 2k showing "<marker>-k" in /F1 (object 9, Helvetica).
std::string Page(int32_t k, int32_t parent, const std::string& extra = "") {
    // The extra attributes are placed inside the page dictionary. For example, Page(2, 3, "/Rotate
    // 270") gives "<< /Type /Page /Parent 3 0 R /Contents 105 0 R /Rotate 270 >>".
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + std::to_string(101 + 2 * k) +
           " 0 R " + extra + " >>";
}
// This uses the same numbering as Page and AddPage, so PageRef(1) is "102 0 R" and PageRef(5) is
// "110 0 R".
std::string PageRef(int32_t k) { return std::to_string(100 + 2 * k) + " 0 R"; }
// Each page takes two objects. For k = 3, the page dictionary is object 106 and its marker content
// stream is object 107, so pages never share a number with each other.
void AddPage(PdfBuilder& b, int32_t k, int32_t parent, const std::string& marker, const std::string& extra = "") {
    b.Set(100 + 2 * k, Page(k, parent, extra));
    b.SetStream(101 + 2 * k, "<< >>", MarkerPageContent(marker, k));
}
// The font that kRootAttributes names as /F1 is object 9. Each test still has to set object 2, the
// root node that the catalog points to.
PdfBuilder Base() {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b;
}
// These attributes are put on the root node. Any page, or intermediate node, without its own
// /MediaBox or /Resources inherits a 612-wide box and /F1 from them.
const char* kRootAttributes = "/MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >>";

class PageTreeTest : public ::testing::Test {
protected:
    qz::testing::TempDir dir_{"qz-pagetree"};

    // This loads from bytes held in memory, so no file is written to dir_.
    std::unique_ptr<TqzPDDocument> Load(const std::string& bytes) {
        auto doc = std::make_unique<TqzPDDocument>();
        doc->LoadDocument(MemoryFile(bytes));
        return doc;
    }
    // The markers of the pages' contents, in page order.
    static std::vector<uint32_t> PageNumbers(TqzPDDocument& doc) {
        // The list holds page object numbers, read through the page tree. It also checks that each
        // page's own number matches its position, so list operations that reorder pages keep both
        // in step.
        std::vector<uint32_t> numbers;
        for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
            numbers.push_back(doc.GetCatalog()->GetPageTree()->GetPageObjectNumber(n));
            EXPECT_EQ(doc.GetPage(n)->GetPageNum(), n);
        }
        return numbers;
    }
};

TEST_F(PageTreeTest, TwoLevelTreeReadsInOrderAndSavesFlatWithWhatPagesInherited) {
    PdfBuilder b = Base();
    // The root's /Rotate 180 and 612-wide box reach only node 4's pages, because node 3 sets its
    // own /Rotate and /MediaBox.
    b.Set(2, std::string("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /Rotate 180 ") + kRootAttributes + " >>");
    b.Set(3, "<< /Type /Pages /Parent 2 0 R /Kids [" + PageRef(1) + " " + PageRef(2) + " " + PageRef(3) +
                 "] /Count 3 /Rotate 90 /MediaBox [0 0 300 400] /Resources << /Font << /F1 10 0 R >> >> >>");
    b.Set(4, "<< /Type /Pages /Parent 2 0 R /Kids [" + PageRef(4) + " " + PageRef(5) + "] /Count 2 >>");
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // Pages 1 to 3 hang under node 3 and pages 4 and 5 under node 4. Only page 2 gets a /Rotate of
    // its own.
    for (int32_t k = 1; k <= 5; ++k) AddPage(b, k, k <= 3 ? 3 : 4, "TREE", k == 2 ? "/Rotate 270" : "");
    const fs::path input = dir_.Write("tree.pdf", b.Write());
    const fs::path output = dir_.File("tree-saved.pdf");
    {
        TqzPDDocument doc;
        doc.LoadDocument(input);
        // Reading order follows the /Kids arrays depth-first, which gives 100 + 2k for k = 1 to 5.
        EXPECT_EQ(PageNumbers(doc), (std::vector<uint32_t>{102, 104, 106, 108, 110}));
        // A node's own /Rotate wins over the root's; a page's own over both.
        EXPECT_EQ(doc.GetPage(1)->GetRotate(), 90);
        EXPECT_EQ(doc.GetPage(2)->GetRotate(), 270);
        EXPECT_EQ(doc.GetPage(4)->GetRotate(), 180);
        EXPECT_EQ(doc.GetPage(1)->GetMediaBox()->GetRight(), 300);
        // Page 1's 300-wide box is reported as inherited, because it comes from node 3 and not
        // from the page dictionary.
        EXPECT_TRUE(doc.GetPage(1)->IsInheritedMediaBox());
        EXPECT_EQ(doc.GetPage(4)->GetMediaBox()->GetRight(), 612);
        doc.SaveDocument(output, FullSaveFlags());
    }
    TqzPDDocument saved;
    saved.LoadDocument(output);
    auto* root = saved.GetCatalog()->GetPageTree()->GetRoot();
    // After the save, all five pages sit directly under the root.
    ASSERT_EQ(static_cast<core::TqzPDArray*>(root->LookUp("Kids"))->GetLength(), 5);
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(root->LookUp("Count"))->GetValue(), 5);
    // The intermediate nodes are gone; their attributes live in the pages.
    EXPECT_EQ(platform::ReadFileBytes(output).find("/Count 3"), std::string::npos);
    for (int32_t n = 1; n <= 5; ++n) {
        core::TqzPDDictionary* page = saved.GetPage(n)->GetDict();
        // Each page's /Parent is compared as the same object as the root, not an equal copy.
        EXPECT_EQ(page->LookUp("Parent"), root);
        // LookupRefObj sees only keys stored in the page itself. Pages 1 to 3 must have received
        // node 3's /Rotate and /MediaBox, since that node no longer exists. Pages 4 and 5 must
        // not, because the root still carries their values.
        EXPECT_EQ(page->LookupRefObj("Rotate") != nullptr, n <= 3) << n;
        EXPECT_EQ(page->LookupRefObj("MediaBox") != nullptr, n <= 3) << n;
    }
    EXPECT_EQ(saved.GetPage(1)->GetRotate(), 90);
    EXPECT_EQ(saved.GetPage(2)->GetRotate(), 270);
    EXPECT_EQ(saved.GetPage(4)->GetRotate(), 180);
    // The external tools are optional, and these checks are skipped when any tool is missing.
    // SameRenders compares the input's rendering with the output's.
    if (qz::testing::HaveTool("pdftoppm") && qz::testing::HaveTool("qpdf")) {
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
        EXPECT_TRUE(qz::testing::SameRenders(input, output));
    }
}

TEST_F(PageTreeTest, CyclesEndAndRepeatedPagesAppearAgain) {
    PdfBuilder b = Base();
    // The claimed /Count 9 is ignored. Only the pages actually reached count.
    b.Set(2, std::string("<< /Type /Pages /Kids [3 0 R 3 0 R 2 0 R " + PageRef(1) + "] /Count 9 ") + kRootAttributes + " >>");
    b.Set(3, "<< /Type /Pages /Parent 2 0 R /Kids [" + PageRef(2) + " 2 0 R 3 0 R " + PageRef(2) + " 4 0 R] >>");
    // Node 4's /Parent points to node 3, which lists it, while the other kids point back to nodes
    // already entered.
    b.Set(4, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R " + PageRef(1) + " 2 0 R] >>");
    AddPage(b, 1, 2, "CYCLE");
    AddPage(b, 2, 3, "CYCLE");
    const std::string cyclic = b.Write();
    auto doc = Load(cyclic);
    // Nodes are entered once, so the cycles end; a page listed again is shown
    // again, as a page object of its own over the same contents.
    const std::vector<uint32_t> numbers = PageNumbers(*doc);
    // Trace: root 2 enters node 3, which yields page 104. It skips 2 and 3, then yields 104 again
    // as a new object. Entering node 4 yields 102 after skipping 3. Back at the root, node 3 and
    // node 2 are skipped and 102 is yielded once more, as a new object. That makes four pages in
    // all.
    ASSERT_EQ(numbers.size(), 4U);
    EXPECT_EQ(numbers[0], 104U);
    EXPECT_EQ(numbers[2], 102U);
    EXPECT_GT(numbers[1], 104U);
    EXPECT_GT(numbers[3], numbers[1]);
    // The copy made for page 2 keeps page 104's contents, object 105. The copy on page 4 keeps
    // 102's contents, object 103.
    EXPECT_EQ(doc->GetPage(2)->GetDict()->LookupRefObj("Contents")->GetObjNumber(), 105U);
    EXPECT_EQ(doc->GetPage(4)->GetDict()->LookupRefObj("Contents")->GetObjNumber(), 103U);
    // Saved flat, and merged into another document, it is a sound tree.
    const fs::path flat = dir_.File("cycle-flat.pdf");
    doc->SaveDocument(flat, FullSaveFlags());
    auto target = Load(MinimalDocument(1, "T").Write());
    // The source is loaded again from the cyclic bytes, so the merge starts from an unchanged
    // document.
    auto source = Load(cyclic);
    target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
    const fs::path merged = dir_.File("cycle-merged.pdf");
    target->SaveDocument(merged, FullSaveFlags());
    if (qz::testing::HaveTool("qpdf") && qz::testing::HaveTool("pdfinfo")) {
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(flat));
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(merged));
        EXPECT_EQ(qz::testing::PdfInfoPages(flat), 4);
        // The merged document holds 1 target page plus 4 source pages, for 5 in all.
        EXPECT_EQ(qz::testing::PdfInfoPages(merged), 5);
    }
}

TEST_F(PageTreeTest, RepeatsCannotMultiplyWhatTheFileHolds) {
    // Cheap to list, costly to read: one /Kids array shared by many nodes,
    // and a large page listed many times. Each is read in bounded time and
    // memory, with the page shown at least once.
    struct Case {
        const char* what;
        int32_t nodes;    // nodes under the root sharing /Kids 50 0 R
        int32_t repeats;  // times 50 0 R lists the page
        int32_t bigArray; // direct integers in the page
        // These are the bounds that GetPageCount must fall within for the case.
        int32_t fewest, most;
    };
    // Expanded naively, the first case would give 2000 × 2000 = 4,000,000 pages. The second would
    // give 20000 copies of 20000 values, or 400,000,000 integers.
    const Case cases[] = {
        {"a /Kids array shared by 2000 nodes", 2000, 2000, 0, 2000, 2000},
        {"a page of 20000 values listed 20000 times", 1, 20000, 20000, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b = Base();
        std::string big;
        for (int32_t i = 0; i < c.bigArray; ++i) big += "0 ";
        // The page declares the root as its /Parent even though it is reached only through the
        // nodes. /Big holds bigArray zeros.
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Big [" + big + "] >>");
        std::string refs;
        for (int32_t i = 0; i < c.repeats; ++i) refs += "3 0 R ";
        b.Set(50, "[" + refs + "]");
        std::string nodes;
        for (int32_t i = 0; i < c.nodes; ++i) {
            b.Set(100 + i, "<< /Type /Pages /Parent 2 0 R /Kids 50 0 R >>");
            nodes += std::to_string(100 + i) + " 0 R ";
        }
        // The root claims /Count 1 in both cases. The checks go by the pages found, not this
        // claim.
        b.Set(2, "<< /Type /Pages /Kids [" + nodes + "] /Count 1 >>");
        auto doc = Load(b.Write());
        EXPECT_GE(doc->GetPageCount(), c.fewest);
        EXPECT_LE(doc->GetPageCount(), c.most);
    }
}

TEST_F(PageTreeTest, CountIsThePagesFound) {
    // The claims include values above, below and equal to zero, plus a name that is not an
    // integer. None of them changes the five pages found.
    for (const char* claimed : {"7", "2", "0", "/Seven"}) {
        SCOPED_TRACE(claimed);
        PdfBuilder b = MinimalDocument(5, "COUNT");
        // This replaces the root that MinimalDocument wrote, keeping its five pages at objects 4,
        // 6, 8, 10 and 12.
        b.Set(2, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 10 0 R 12 0 R] /Count " + std::string(claimed) + " >>");
        auto doc = Load(b.Write());
        EXPECT_EQ(doc->GetPageCount(), 5);
        EXPECT_NE(doc->GetPage(5), nullptr);
        // Page numbers are 1-based, and anything outside 1 to 5 gives null.
        EXPECT_EQ(doc->GetPage(6), nullptr);  // no wrap-around onto page 1
        EXPECT_EQ(doc->GetPage(0), nullptr);
        EXPECT_EQ(doc->GetPage(-1), nullptr);
        // Appending goes after the last page found.
        auto source = Load(MinimalDocument(2, "ADDED").Write());
        doc->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
        const fs::path out = dir_.File("count.pdf");
        doc->SaveDocument(out, FullSaveFlags());
        TqzPDDocument saved;
        saved.LoadDocument(out);
        // The saved file has the 5 pages found plus the 2 merged, and its written /Count is 7
        // whatever the original claimed.
        EXPECT_EQ(saved.GetPageCount(), 7);
        auto* root = saved.GetCatalog()->GetPageTree()->GetRoot();
        EXPECT_EQ(static_cast<core::TqzPDInteger*>(root->LookUp("Count"))->GetValue(), 7);
    }
}

// Each page dictionary packed beside a note the walk does not read, a
// stream each: the walk lets go of what it decoded, and an object of a
// stream let go is read again when asked for.
TEST_F(PageTreeTest, TheWalkHoldsNoObjectStreamsItDecoded) {
    PdfBuilder b = Base();
    std::string kids;
    const int32_t pages = 200;
    for (int32_t k = 1; k <= pages; ++k) {
        // Page k is object 1000 + 2k, its note is the next object, and its contents are 5000 + k.
        const int32_t page = 1000 + 2 * k;
        b.Set(page, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5000 + k) + " 0 R /Annots [" +
                        std::to_string(page + 1) + " 0 R] >>");
        b.Set(page + 1, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (" + std::string(500, 'n') +
                            std::to_string(k) + ") >>");
        b.SetStream(5000 + k, "<< >>", MarkerPageContent("WALK", k));
        kids += std::to_string(page) + " 0 R ";
    }
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " " + kRootAttributes + " >>");
    // With two objects per object stream, the pages, notes and contents are all stored in
    // compressed object streams.
    auto doc = Load(b.Write({.form = qz::testing::XrefForm::ObjectStreams, .objectsPerStream = 2}));
    ASSERT_EQ(doc->GetPageCount(), pages);
    const core::TqzPDXRef& xref = *doc->GetBaseDoc()->GetReader()->GetXRef();
    // After the page walk, no decoded object-stream bytes remain cached in the cross-reference
    // table.
    EXPECT_EQ(xref.GetCachedObjectStreamBytes(), 0);
    // Page 150 is object 1300, and its note is object 1301.
    auto* page = static_cast<core::TqzPDDictionary*>(doc->GetCatalog()->GetPageTree()->GetPageBaseObject(150));
    const core::TqzPDBaseObject* annots = page->LookUp("Annots");
    ASSERT_TRUE(annots != nullptr && annots->IsArray());
    const core::TqzPDBaseObject* listed = static_cast<const core::TqzPDArray*>(annots)->GetRefObj(0);
    ASSERT_TRUE(listed != nullptr && listed->IsIndirectRef());
    // Asking for the note makes the base document read its object stream again.
    core::TqzPDBaseObject* note = doc->GetBaseDoc()->GetObject(listed->GetObjNumber());
    ASSERT_TRUE(note != nullptr && note->IsDict());
    const core::TqzPDBaseObject* text = static_cast<core::TqzPDDictionary*>(note)->LookUp("Contents");
    ASSERT_TRUE(text != nullptr && text->IsString());
    // The note's text is 500 'n' characters followed by the page number, here "150".
    EXPECT_EQ(static_cast<const core::TqzPDString*>(text)->GetString(), std::string(500, 'n') + "150");
}

TEST_F(PageTreeTest, RootWithoutTypeIsFlattenedWithTheInsertedPages) {
    PdfBuilder b = MinimalDocument(2, "UNTYPED");
    // The replacement root has no /Type /Pages, only /Kids and /Count.
    b.Set(2, "<< /Kids [4 0 R 6 0 R] /Count 2 >>");
    auto doc = Load(b.Write());
    auto source = Load(MinimalDocument(3, "ADDED").Write());
    // Merging adds 3 pages after the 2 already present, which the saved file must show as 5.
    doc->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
    const fs::path out = dir_.File("untyped.pdf");
    doc->SaveDocument(out, FullSaveFlags());
    TqzPDDocument saved;
    saved.LoadDocument(out);
    EXPECT_EQ(saved.GetPageCount(), 5);
    if (qz::testing::HaveTool("pdfinfo")) {
        EXPECT_EQ(qz::testing::PdfInfoPages(out), 5);
    }
}

TEST_F(PageTreeTest, RootStoredInTheCatalogGetsANumberOfItsOwn) {
    PdfBuilder b = MinimalDocument(2, "DIRECT");
    // Here /Pages is a dictionary written inside the catalog, not a reference to object 2.
    b.Set(1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >> >>");
    auto doc = Load(b.Write());
    ASSERT_EQ(doc->GetPageCount(), 2);
    const fs::path out = dir_.File("direct-root.pdf");
    doc->SaveDocument(out, FullSaveFlags());
    TqzPDDocument saved;
    saved.LoadDocument(out);
    ASSERT_EQ(saved.GetPageCount(), 2);
    // LookupRefObj returns the entry as stored, so this checks that /Pages became a reference to a
    // numbered object.
    EXPECT_TRUE(saved.GetBaseDoc()->GetDocRoot()->LookupRefObj("Pages")->IsIndirectRef());
    // The page's /Parent must resolve to the same root that the page tree holds.
    EXPECT_EQ(saved.GetPage(1)->GetDict()->LookUp("Parent"), saved.GetCatalog()->GetPageTree()->GetRoot());
    if (qz::testing::HaveTool("qpdf")) {
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
    }
}

TEST_F(PageTreeTest, TenThousandLevelsDeepReadsWithoutRecursion) {
    // The page is nested 10000 nodes deep, so a walk needing one call per level would need 10000
    // nested calls.
    constexpr int32_t kDepth = 10000;
    PdfBuilder b = Base();
    // Node n (object 1000 + n) holds node n + 1; the deepest holds the page.
    // One node half-way down rotates everything below it.
    b.Set(2, std::string("<< /Type /Pages /Kids [1001 0 R] /Count 1 ") + kRootAttributes + " >>");
    for (int32_t n = 1; n <= kDepth; ++n) {
        // Node 1 is object 1001, with child "1002 0 R" and parent "2". Node 10000 is object 11000,
        // with child "102 0 R" (page 1) and parent "10999".
        const std::string kid = n < kDepth ? std::to_string(1001 + n) + " 0 R" : PageRef(1);
        const std::string parent = n == 1 ? "2" : std::to_string(999 + n);
        b.Set(1000 + n, "<< /Type /Pages /Parent " + parent + " 0 R /Kids [" + kid + "] /Count 1" +
                            (n == kDepth / 2 ? " /Rotate 90" : "") + " >>");
    }
    AddPage(b, 1, 1000 + kDepth, "DEEP");
    const fs::path input = dir_.Write("deep.pdf", b.Write());
    const fs::path out = dir_.File("deep-merged.pdf");
    {
        TqzPDDocument doc;
        doc.LoadDocument(dir_.Write("deep-target.pdf", MinimalDocument(1, "T").Write()));
        TqzPDDocument deep;
        deep.LoadDocument(input);
        ASSERT_EQ(deep.GetPageCount(), 1);
        // The page has no /Rotate of its own. Its 90 comes from node 5000, 5000 levels up.
        EXPECT_EQ(deep.GetPage(1)->GetRotate(), 90);
        // The deep page becomes page 2 of the one-page target and must keep its inherited
        // rotation.
        doc.MergeDocs(deep, TqzPageInsertFlages::InsertAll);
        doc.SaveDocument(out, FullSaveFlags());
        // The deep document is saved too: its one page takes what the nodes gave.
        deep.SaveDocument(dir_.File("deep-saved.pdf"), FullSaveFlags());
    }
    TqzPDDocument saved;
    saved.LoadDocument(out);
    ASSERT_EQ(saved.GetPageCount(), 2);
    EXPECT_EQ(saved.GetPage(2)->GetRotate(), 90);
    TqzPDDocument flattened;
    flattened.LoadDocument(dir_.File("deep-saved.pdf"));
    EXPECT_EQ(flattened.GetPage(1)->GetRotate(), 90);
    if (qz::testing::HaveTool("qpdf")) {
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(dir_.File("deep-saved.pdf")));
    }
}

TEST_F(PageTreeTest, DeleteMoveAndCreate) {
    // MinimalDocument(4) puts the root at object 2 and page k at object 2 + 2k.
    const std::string four = MinimalDocument(4, "L").Write();  // pages are objects 4, 6, 8, 10
    {
        auto doc = Load(four);
        TqzPDPageTree& tree = *doc->GetCatalog()->GetPageTree();
        core::TqzPDDictionary* second = tree.GetPage(2)->GetDict();
        // The range is 1-based and inclusive at both ends, so pages 2 and 3 (objects 6 and 8) go.
        tree.DeletePages(2, 3);
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{4, 10}));
        // The removed page dictionary remains readable but no longer names a parent.
        EXPECT_EQ(second->LookupRefObj("Parent"), nullptr);
        tree.DeletePages(3, 3);  // out of range: nothing
        // Page 0 is out of the 1-based range, so nothing is deleted and the count stays 2.
        tree.DeletePage(0);
        EXPECT_EQ(tree.GetCount(), 2);
        tree.DeletePage(1);
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{10}));
    }
    {
        auto doc = Load(four);
        TqzPDPageTree& tree = *doc->GetCatalog()->GetPageTree();
        // The first argument is a 0-based slot in the list with the page already taken out. From
        // [4, 6, 8, 10], taking page 3 (object 8) out and putting it in slot 0 gives [8, 4, 6,
        // 10].
        tree.MovePage(0, 3);
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{8, 4, 6, 10}));
        // Taking page 2 (object 4) out leaves [8, 6, 10], and slot 3 is after 10.
        tree.MovePage(3, 2);
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{8, 6, 10, 4}));
        tree.MovePage(4, 1);  // past the end after taking the page out: last
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{6, 10, 4, 8}));
        // Slot 5 is beyond the four pages, so the list is unchanged.
        tree.MovePage(5, 1);  // out of range: nothing
        EXPECT_EQ(PageNumbers(*doc), (std::vector<uint32_t>{6, 10, 4, 8}));
    }
    {
        auto doc = Load(four);
        TqzPDPageTree& tree = *doc->GetCatalog()->GetPageTree();
        // For four pages, the valid positions run from 1 to 5. Position 5 appends, and positions 0
        // and 6 give null without adding a page.
        EXPECT_EQ(tree.CreatePage(0, {0, 0, 100, 100}), nullptr);
        EXPECT_EQ(tree.CreatePage(6, {0, 0, 100, 100}), nullptr);
        TqzPDPage* made = tree.CreatePage(5, {0, 0, 200, 300});
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(tree.GetCount(), 5);
        EXPECT_EQ(made->GetPageNum(), 5);
        // The width comes from the rectangle {0, 0, 200, 300}: 200 minus 0.
        EXPECT_EQ(made->GetPageSize().Width, 200);
        const fs::path out = dir_.File("created.pdf");
        doc->SaveDocument(out, FullSaveFlags());
        if (qz::testing::HaveTool("qpdf")) {
            EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
            EXPECT_EQ(qz::testing::PdfInfoPages(out), 5);
        }
    }
}

}  // namespace
}  // namespace qz::document
