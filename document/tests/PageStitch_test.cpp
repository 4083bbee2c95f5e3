// Page stitching on the model: the to-page's boxes, its new /Contents and
// resources, the placement texts for rotated pages, colliding resource
// names, and refusals that leave the document as it was.

#include "document/PageStitch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDPageTree.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

using core::TqzPDArray;
using core::TqzPDDictionary;
using qz::testing::PdfBuilder;

// Page k (1 or 2) is object 10k with content 10k+1 "(k) Tj" and its own
// resources; `extra` adds or overrides entries.
struct PageSpec {
    // Spliced as is after /MediaBox, so it must be complete array text; the refusal tests put
    // zero-width and oversized boxes here.
    std::string Box = "[0 0 612 792]";
    std::string Extra;
    // Object 3 is the Helvetica font Build writes, and object 4 is Courier; which object a page
    // names decides whether names collide between pages.
    std::string Resources = "<< /Font << /F1 3 0 R >> >>";
    // Left empty, Build writes a text showing the page's own number with /F1, so each page's
    // stream can be told apart after stitching.
    std::string Content;
};

// Pages are objects 10 and 20 under node 2, and their streams are 11 and 21. Each page dictionary
// is joined from the spec's pieces.
std::string Build(const PageSpec& first, const PageSpec& second) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [10 0 R 20 0 R] /Count 2 >>");
    b.Set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    int32_t k = 1;
    for (const PageSpec* page : {&first, &second}) {
        const std::string content =
            page->Content.empty() ? "BT /F1 12 Tf 72 700 Td (" + std::to_string(k) + ") Tj ET" : page->Content;
        b.Set(10 * k, "<< /Type /Page /Parent 2 0 R /MediaBox " + page->Box + " /Contents " +
                          std::to_string(10 * k + 1) + " 0 R /Resources " + page->Resources + " " + page->Extra +
                          " >>");
        b.SetStream(10 * k + 1, "<< >>", content);
        ++k;
    }
    return b.Write();
}

// Each call parses the bytes into a new document, so a test that loops over cases starts every
// time from the unchanged file.
std::unique_ptr<TqzPDDocument> Load(const std::string& bytes) {
    auto doc = std::make_unique<TqzPDDocument>();
    doc->LoadDocument(MemoryFile(bytes));
    return doc;
}

// Reset rewinds before reading, so reading a stream twice gives the same data. A null or
// non-stream object yields a marker text that no expected value equals.
std::string Data(core::TqzPDBaseObject* object) {
    if (object == nullptr || !object->IsStream()) return "<not a stream>";
    auto& stream = static_cast<core::TqzPDStream&>(*object);
    stream.Reset();
    std::string data;
    uint8_t buffer[4096];
    for (int32_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) data.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    return data;
}

// The data of each stream the page's /Contents lists.
std::vector<std::string> Contents(TqzPDPage& page) {
    std::vector<std::string> data;
    core::TqzPDBaseObject* contents = page.GetDict()->LookUp("Contents");
    if (contents == nullptr) return data;
    if (!contents->IsArray()) return {Data(contents)};
    const auto& array = static_cast<const TqzPDArray&>(*contents);
    for (int32_t i = 0; i < array.GetLength(); ++i) data.push_back(Data(array.Get(i)));
    return data;
}

// Looks only in the page's own dictionary, not in inherited values. The numbers keep the array's
// order, so "[0 0 612 792]" gives {0, 0, 612, 792}; an absent or non-array entry gives an empty
// list.
std::vector<double> Box(TqzPDPage& page, const char* key) {
    core::TqzPDBaseObject* box = page.GetDict()->LookUp(key);
    if (box == nullptr || !box->IsArray()) return {};
    const core::TqzPDRect rect(static_cast<TqzPDArray*>(box));
    return {rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom()};
}

TqzPDDictionary* Category(TqzPDPage& page, const char* key) {
    auto* resources = static_cast<TqzPDDictionary*>(page.GetDict()->LookUp("Resources"));
    core::TqzPDBaseObject* category = resources != nullptr ? resources->LookUp(key) : nullptr;
    return category != nullptr && category->IsDict() ? static_cast<TqzPDDictionary*>(category) : nullptr;
}

TEST(PageStitch, BesideUnrotatedPagesGrowsRightAndFramesTheToPage) {
    PageSpec second;
    second.Resources = "<< /Font << /F2 4 0 R >> /ExtGState << /G1 << /CA 0.5 >> >> >>";
    second.Content = "BT /F2 12 Tf 72 700 Td (2) Tj ET";
    auto doc = Load(Build({}, second));
    doc->StitchPagesSideBySide(1, 2);
    TqzPDPage& page = *doc->GetPage(1);
    // Two 612-wide pages side by side make 612 + 612 = 1224; the height stays 792 because both are
    // equally tall.
    EXPECT_EQ(Box(page, "MediaBox"), (std::vector<double>{0, 0, 1224, 792}));
    // The to-page's stream is wrapped in q and Q, so the translation by 612 that follows acts only
    // on the from-page's stream, which is listed as is.
    EXPECT_EQ(Contents(page), (std::vector<std::string>{"q\r\n", "BT /F1 12 Tf 72 700 Td (1) Tj ET",
                                                        "Q\r\n1 0 0 1  612 0 cm", "BT /F2 12 Tf 72 700 Td (2) Tj ET"}));
    // Both pages' fonts by their names; the direct graphics state is
    // carried over as a copy.
    ASSERT_NE(Category(page, "Font"), nullptr);
    EXPECT_NE(Category(page, "Font")->LookupRefObj("F1"), nullptr);
    EXPECT_NE(Category(page, "Font")->LookupRefObj("F2"), nullptr);
    ASSERT_NE(Category(page, "ExtGState"), nullptr);
    core::TqzPDBaseObject* state = Category(page, "ExtGState")->LookUp("G1");
    ASSERT_TRUE(state != nullptr && state->IsDict());
    // The from-page stays as it was, and in the document.
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_EQ(Contents(*doc->GetPage(2)), (std::vector<std::string>{"BT /F2 12 Tf 72 700 Td (2) Tj ET"}));
}

TEST(PageStitch, UsualTextsStandWhereTheyPlaceThePagesRight) {
    const TqzStitchBox letter{0, 0, 612, 792};
    // From-page turned a quarter: the box grows by its displayed width.
    TqzSideBySidePlan plan = PlanSideBySide(letter, std::nullopt, 0, letter, std::nullopt, 90);
    EXPECT_EQ(plan.MediaBox.Right, 1404);
    EXPECT_EQ(plan.Opening, "q\r\n");
    // Traced: the matrix maps a point (x, y) of the from-page to (y + 612, 792 - x), so its
    // displayed 792 by 612 area fills x from 612 to 1404 and y from 180 to 792, top edge level
    // with the to-page.
    EXPECT_EQ(plan.Closing, "Q\r\n0 -1 1 0    612  792  cm");
    plan = PlanSideBySide(letter, std::nullopt, 0, letter, std::nullopt, 180);
    // Turned half, the point (x, y) lands at (1224 - x, 792 - y), which fills the right half from
    // 612 to 1224 exactly.
    EXPECT_EQ(plan.Closing, "Q\r\n-1 0 0 -1  1224  792 cm");
}

TEST(PageStitch, TurnedPagesArePlacedBesideAndNotOverEachOther) {
    // Where the usual text would draw the from-page over the to-page or on
    // its side, the to-page keeps its content where it is, its box grows on
    // the side shown right (and below, for a taller from-page), and the
    // from-page is turned to stand upright beside it, top edges level.
    const TqzStitchBox letter{0, 0, 612, 792};
    struct Case {
        int32_t To, From;
        TqzStitchBox Media;
        const char* Closing;
    };
    // Traced for 0/270: (x, y) goes to (1404 - y, x + 180), so the upright from-page spans x 612
    // to 1404 and y 180 to 792. For 180/180 the side shown right lies below x = 0, so the box
    // grows to -612.
    const Case cases[] = {
        {90, 0, {0, 0, 792, 1404}, "Q\r\n0 1 -1 0 792 792 cm"},
        {180, 180, {-612, 0, 612, 792}, "Q\r\n1 0 0 1 -612 0 cm"},
        {270, 0, {-180, -612, 612, 792}, "Q\r\n0 -1 1 0 -180 0 cm"},
        {0, 270, {0, 0, 1404, 792}, "Q\r\n0 1 -1 0 1404 180 cm"},
    };
    for (const Case& c : cases) {
        const TqzSideBySidePlan plan = PlanSideBySide(letter, std::nullopt, c.To, letter, std::nullopt, c.From);
        EXPECT_EQ(plan.MediaBox.Left, c.Media.Left) << c.To << "/" << c.From;
        EXPECT_EQ(plan.MediaBox.Top, c.Media.Top) << c.To << "/" << c.From;
        EXPECT_EQ(plan.MediaBox.Right, c.Media.Right) << c.To << "/" << c.From;
        EXPECT_EQ(plan.MediaBox.Bottom, c.Media.Bottom) << c.To << "/" << c.From;
        EXPECT_EQ(plan.Opening, "q\r\n") << c.To << "/" << c.From;
        EXPECT_EQ(plan.Closing, c.Closing) << c.To << "/" << c.From;
    }
}

TEST(PageStitch, OntoNarrowerPageTakesTheWiderBoxAndClosesTheToPageContent) {
    PageSpec first;
    first.Box = "[0 0 595 842]";
    first.Content = "1 0 0 1 50 50 cm BT /F1 12 Tf (1) Tj ET";
    auto doc = Load(Build(first, {}));
    // Same to, from order as the side-by-side call, but the from-page is laid over the to-page:
    // the third stream is a bare Q with no cm.
    doc->Stitch(1, 2);
    TqzPDPage& page = *doc->GetPage(1);
    // The result here is the from-page's 612 by 792 box, although the to-page was 842 tall.
    EXPECT_EQ(Box(page, "MediaBox"), (std::vector<double>{0, 0, 612, 792}));
    // The to-page's own transformation ends at Q, before the from-page.
    EXPECT_EQ(Contents(page), (std::vector<std::string>{"q\r\n", "1 0 0 1 50 50 cm BT /F1 12 Tf (1) Tj ET", "Q\r\n",
                                                        "BT /F1 12 Tf 72 700 Td (2) Tj ET"}));
}

// Page 10 has no /MediaBox of its own and inherits 500 by 700 from node 2, while page 20 sets 600
// by 800.
TEST(PageStitch, InheritedMediaBoxBecomesThePagesOwn) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [10 0 R 20 0 R] /Count 2 /MediaBox [0 0 500 700] >>");
    b.Set(10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    b.SetStream(11, "<< >>", "0 0 m 10 10 l S");
    b.Set(20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 21 0 R >>");
    b.SetStream(21, "<< >>", "0 0 m 20 20 l S");
    auto doc = Load(b.Write());
    doc->Stitch(1, 2);
    EXPECT_EQ(Box(*doc->GetPage(1), "MediaBox"), (std::vector<double>{0, 0, 600, 800}));

    // Beside, the taller from-page also makes the box grow downwards, so
    // that both stand top-aligned.
    doc = Load(b.Write());
    doc->StitchPagesSideBySide(1, 2);
    // Traced: widths 500 + 600 = 1100. The from-page is 800 tall against 700, so with top edges
    // level at 700 the bottom drops to 700 - 800 = -100.
    EXPECT_EQ(Box(*doc->GetPage(1), "MediaBox"), (std::vector<double>{0, -100, 1100, 700}));
    // The node's box, which other pages may inherit, is left alone.
    auto* node = static_cast<TqzPDDictionary*>(doc->GetCatalog()->GetPageTree()->GetRoot());
    core::TqzPDRect nodeBox(static_cast<TqzPDArray*>(node->LookUp("MediaBox")));
    // Still 500, so the grown box was written into page 1's own dictionary.
    EXPECT_EQ(nodeBox.GetRight(), 500);
}

TEST(PageStitch, CollidingNamesKeepEachPageItsOwnResource) {
    PageSpec second;
    second.Resources = "<< /Font << /F1 4 0 R >> >>";
    auto doc = Load(Build({}, second));
    doc->StitchPagesSideBySide(1, 2);
    TqzPDPage& page = *doc->GetPage(1);
    // /F1 still leads to page 1's Helvetica.
    ASSERT_NE(Category(page, "Font"), nullptr);
    EXPECT_EQ(Category(page, "Font")->GetLength(), 1);
    EXPECT_EQ(Category(page, "Font")->LookupRefObj("F1")->GetObjNumber(), 3u);
    // Page 2 is drawn as a form carrying its own resources.
    const std::vector<std::string> contents = Contents(page);
    ASSERT_EQ(contents.size(), 4u);
    EXPECT_EQ(contents[2], "Q\r\n1 0 0 1  612 0 cm");
    ASSERT_EQ(contents[3].rfind(" Do\r\n"), contents[3].size() - 5);
    // Drops the leading slash and the five trailing characters: "/Fm Do\r\n", eight long, gives
    // substr(1, 2) = "Fm".
    const std::string name = contents[3].substr(1, contents[3].size() - 6);
    TqzPDDictionary* xobjects = Category(page, "XObject");
    ASSERT_NE(xobjects, nullptr);
    core::TqzPDBaseObject* form = xobjects->LookUp(name);
    ASSERT_TRUE(form != nullptr && form->IsStream());
    EXPECT_EQ(Data(form), "BT /F1 12 Tf 72 700 Td (2) Tj ET\n");
    auto* formDict = static_cast<core::TqzPDStream*>(form)->GetDict();
    auto* formResources = static_cast<TqzPDDictionary*>(formDict->LookUp("Resources"));
    ASSERT_NE(formResources, nullptr);
    auto* formFonts = static_cast<TqzPDDictionary*>(formResources->LookUp("Font"));
    // Inside the form, /F1 resolves to object 4, so page 2 keeps its Courier while the page's /F1
    // stays Helvetica.
    EXPECT_EQ(formFonts->LookupRefObj("F1")->GetObjNumber(), 4u);
}

// Both pages map /F1 to object 3, so no form is made and page 2's stream is listed unchanged as
// the last entry.
TEST(PageStitch, SameNameForTheSameObjectIsNoCollision) {
    PageSpec second;
    second.Resources = "<< /Font << /F1 3 0 R >> /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 "
                       "/ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /N 1 "
                       ">> >> >> >> >>";
    auto doc = Load(Build({}, second));
    doc->Stitch(1, 2);
    TqzPDPage& page = *doc->GetPage(1);
    EXPECT_EQ(Category(page, "Font")->GetLength(), 1);
    EXPECT_EQ(Contents(page).back(), "BT /F1 12 Tf 72 700 Td (2) Tj ET");
    // A pattern the from-page paints with comes along.
    ASSERT_NE(Category(page, "Pattern"), nullptr);
    EXPECT_NE(Category(page, "Pattern")->LookUp("P1"), nullptr);
}

TEST(PageStitch, OutOfRangePageNumbersChangeNothing) {
    const std::string bytes = Build({}, {});
    // Page numbers count from 1 and the file has two pages, so 0, -1 and 3 are all outside.
    for (const auto& [to, from] : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 0}, {-1, 2}, {3, 1}, {1, 3}}) {
        auto doc = Load(bytes);
        doc->Stitch(to, from);
        doc->StitchPagesSideBySide(to, from);
        // CopyResource takes from before to, the reverse of the two stitch calls. None of the
        // three calls may throw here, since an exception would end the test as a failure.
        doc->GetCatalog()->GetPageTree()->CopyResource(from, to);
        for (int32_t n = 1; n <= 2; ++n) {
            EXPECT_EQ(Contents(*doc->GetPage(n)).size(), 1u) << to << " " << from;
            EXPECT_EQ(Box(*doc->GetPage(n), "MediaBox"), (std::vector<double>{0, 0, 612, 792}));
        }
    }
}

TEST(PageStitch, PagesWithoutAreaOrTooLargeAreRefusedBeforeAnyChange) {
    struct Case {
        const char* FirstBox;
        const char* SecondBox;
        bool Beside;
        const char* Message;
    };
    // A zero box, or zero width as in [10 10 10 500], gives kNoArea. Beside, 14400 + 612 and 8000
    // + 8000 = 16000 give kTooLarge, as does a 14401-wide from-page laid over. A 100000000-high
    // box gives kBadBox.
    const Case cases[] = {
        {"[0 0 0 0]", "[0 0 612 792]", true, ExStitchError::kNoArea},
        {"[0 0 612 792]", "[10 10 10 500]", false, ExStitchError::kNoArea},
        {"[0 0 14400 792]", "[0 0 612 792]", true, ExStitchError::kTooLarge},
        {"[0 0 8000 792]", "[0 0 8000 792]", true, ExStitchError::kTooLarge},
        {"[0 0 612 792]", "[0 0 14401 792]", false, ExStitchError::kTooLarge},
        {"[0 0 612 100000000]", "[0 0 612 792]", true, ExStitchError::kBadBox},
    };
    for (const Case& c : cases) {
        PageSpec first, second;
        first.Box = c.FirstBox;
        second.Box = c.SecondBox;
        auto doc = Load(Build(first, second));
        const auto stitch = [&] {
            if (c.Beside) {
                doc->StitchPagesSideBySide(1, 2);
            } else {
                doc->Stitch(1, 2);
            }
        };
        try {
            stitch();
            ADD_FAILURE() << c.FirstBox << " " << c.SecondBox << " was stitched";
        } catch (const ExStitchError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // The refusal must come before any write: page 1 still has its one stream and its one
        // font.
        EXPECT_EQ(Contents(*doc->GetPage(1)).size(), 1u);
        EXPECT_EQ(Category(*doc->GetPage(1), "Font")->GetLength(), 1);
    }
}

TEST(PageStitch, FromPageCropBoxKeepsHidingWhatItHid) {
    PageSpec second;
    second.Extra = "/CropBox [10 10 310 410]";
    auto doc = Load(Build({}, second));
    doc->StitchPagesSideBySide(1, 2);
    TqzPDPage& page = *doc->GetPage(1);
    // The box grows by the part of page 2 that shows, which is top-aligned
    // with page 1 and clipped to what showed.
    EXPECT_EQ(Box(page, "MediaBox"), (std::vector<double>{0, 0, 912, 792}));
    const std::vector<std::string> contents = Contents(page);
    ASSERT_EQ(contents.size(), 5u);
    // 612 - 10 = 602 puts the crop's left edge at 612, and 792 - 410 = 382 puts its top edge at
    // 792.
    EXPECT_EQ(contents[2], "Q\r\n1 0 0 1 602 382 cm");
    // The clip is its own stream, between the placement and page 2's content and in page 2's
    // coordinates, which is why there are five streams.
    EXPECT_EQ(contents[3], "10 10 300 400 re W n\r\n");
}

TEST(PageStitch, PageBesideItselfShowsTwice) {
    auto doc = Load(Build({}, {}));
    doc->StitchPagesSideBySide(1, 1);
    TqzPDPage& page = *doc->GetPage(1);
    EXPECT_EQ(Box(page, "MediaBox"), (std::vector<double>{0, 0, 1224, 792}));
    EXPECT_EQ(Contents(page), (std::vector<std::string>{"q\r\n", "BT /F1 12 Tf 72 700 Td (1) Tj ET",
                                                        "Q\r\n1 0 0 1  612 0 cm", "BT /F1 12 Tf 72 700 Td (1) Tj ET"}));
}

}  // namespace
}  // namespace qz::document
