// The page model: rotation, boxes, duration and transitions, annotation
// objects, resources added to a page, thumbnails.

#include "document/PDPage.h"

#include <gtest/gtest.h>

#include <string>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPageTree.h"
#include "document/PDResource.h"
#include "document/tests/DocumentTestSupport.h"
#include "document/tests/PlainAnnotElements.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

using qz::testing::PdfBuilder;

// One page (object 3) under a root (object 2) with `root` entries; the page
// dictionary's entries are `page`.
std::unique_ptr<TqzPDDocument> OnePage(const std::string& page, const std::string& root = "") {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root + " >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R " + page + " >>");
    // Object 4 is a font that no page refers to; tests that need an existing object to point a
    // resource at fetch it by number.
    b.Set(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto doc = std::make_unique<TqzPDDocument>();
    // The caller gets the document itself, and every page pointer taken from it is used only while
    // that document lives.
    doc->LoadDocument(MemoryFile(b.Write()));
    return doc;
}

TEST(PageTest, RotationOwnInheritedAndNormalised) {
    struct Case {
        const char* page;
        const char* root;
        int32_t rotate;
    };
    // Worked values: an own -90 reads as 270, 450 as 90 and -810 as 270 (the remainder -90 plus
    // 360). An own entry beats the root's, and an own entry that is a name reads as 0 rather than
    // falling back to the root's 90.
    const Case cases[] = {
        {"", "/Rotate 90", 90},         {"/Rotate 180", "/Rotate 90", 180}, {"/Rotate -90", "", 270},
        {"/Rotate 450", "", 90},        {"", "", 0},                        {"/Rotate /Ninety", "/Rotate 90", 0},
        {"/Rotate -810", "", 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.root);
        auto doc = OnePage(c.page, c.root);
        EXPECT_EQ(doc->GetPage(1)->GetRotate(), c.rotate);
    }
    auto doc = OnePage("");
    TqzPDPage* page = doc->GetPage(1);
    page->SetRotate(-90);
    // The entry is read back from the page dictionary itself, so this checks what a save would
    // write, not a cached value.
    auto* written = page->GetDict()->LookUp("Rotate");
    ASSERT_TRUE(written && written->IsInteger());
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(written)->GetValue(), -90);  // the remainder keeps its sign
    // A second page object over the same dictionary reads the stored -90 afresh and normalises it
    // to 270.
    TqzPDPage fresh(doc.get(), nullptr, page->GetDict());
    EXPECT_EQ(fresh.GetRotate(), 270);
}

TEST(PageTest, Boxes) {
    {
        // The page has no box of its own and inherits the root's 400 by 600 box.
        auto doc = OnePage("", "/MediaBox [0 0 400 600]");
        TqzPDPage* page = doc->GetPage(1);
        EXPECT_EQ(page->GetMediaBox()->GetRight(), 400);
        EXPECT_TRUE(page->IsInheritedMediaBox());
        // Writing the box gives the page an entry of its own, so it no longer counts as inherited,
        // and the root's array (checked below) keeps 400.
        page->SetMediaBox(0, 0, 595, 842);
        EXPECT_FALSE(page->IsInheritedMediaBox());
        auto* own = static_cast<core::TqzPDArray*>(page->GetDict()->LookUp("MediaBox"));
        ASSERT_TRUE(own && own->IsArray());
        // The written coordinates come back as reals, while the root's untouched array still holds
        // integers.
        EXPECT_EQ(static_cast<core::TqzPDReal*>(own->Get(3))->GetValue(), 842);
        // The root keeps its own box.
        auto* rootBox = static_cast<core::TqzPDArray*>(doc->GetCatalog()->GetPageTree()->GetRoot()->LookUp("MediaBox"));
        EXPECT_EQ(static_cast<core::TqzPDInteger*>(rootBox->Get(2))->GetValue(), 400);
        // The crop box when there is one, else the media box.
        EXPECT_EQ(page->GetPageSize().Height, 842);
        // Width and height are differences of the corners: 110 - 10 = 100 and 60 - 10 = 50. The
        // crop box now wins over the 595 by 842 media box.
        page->SetCropBox(10, 10, 110, 60);
        EXPECT_EQ(page->GetPageSize().Width, 100);
        EXPECT_EQ(page->GetPageSize().Height, 50);
    }
    {
        auto doc = OnePage("");
        TqzPDPage* page = doc->GetPage(1);
        // With no box on the page or the root, the media box getter gives null, yet the page size
        // still falls back to 612 by 792.
        EXPECT_EQ(page->GetMediaBox(), nullptr);
        EXPECT_EQ(page->GetPageSize().Width, 612);
        EXPECT_EQ(page->GetPageSize().Height, 792);
        // A bleed box with nothing to inherit or fall back on is expected to read with -1 for its
        // left and bottom.
        const core::TqzPDRect* bleed = page->GetBleedBox();
        EXPECT_EQ(bleed->GetLeft(), -1);
        EXPECT_EQ(bleed->GetBottom(), -1);
    }
    {
        // A box shared by two pages through one indirect array: setting one
        // page's box leaves the other's alone and keeps fractions.
        PdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R >>");
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R >>");
        b.Set(5, "[0 0 400 600]");
        TqzPDDocument doc;
        doc.LoadDocument(MemoryFile(b.Write()));
        // The pointer taken before the change must still be the page's box afterwards, because
        // setting updates the held rectangle in place.
        const core::TqzPDRect* held = doc.GetPage(1)->GetMediaBox();
        doc.GetPage(1)->SetMediaBox(0, 0, 300.5, 500.25);
        EXPECT_EQ(held, doc.GetPage(1)->GetMediaBox());
        EXPECT_EQ(held->GetRight(), 300.5);
        // Page 2 still reads 400 because setting page 1's box does not write into the shared
        // object 5.
        EXPECT_EQ(doc.GetPage(2)->GetMediaBox()->GetRight(), 400);
        TqzPDPage fresh(&doc, nullptr, doc.GetPage(1)->GetDict());
        EXPECT_EQ(fresh.GetMediaBox()->GetRight(), 300.5);
        // GetBottom gives the fourth array element here, so 500.25 is the fourth value passed to
        // SetMediaBox, kept with its fraction.
        EXPECT_EQ(fresh.GetMediaBox()->GetBottom(), 500.25);
    }
    // Each entry has the wrong kind for a box. Whichever getter meets it first must throw
    // ExBadPage, and reaching ADD_FAILURE means none did.
    for (const char* bad : {"/MediaBox 5", "/CropBox /Letter", "/BleedBox (x)"}) {
        SCOPED_TRACE(bad);
        auto doc = OnePage(bad);
        TqzPDPage* page = doc->GetPage(1);
        try {
            page->GetMediaBox();
            page->GetCropBox();
            page->GetBleedBox();
            ADD_FAILURE() << "no exception";
        } catch (const ExBadPage& e) {
            EXPECT_STREQ(e.what(), "Bad Page object");
        }
    }
}

TEST(PageTest, DisplayBoxCorrectsBoxesWithoutChangingThem) {
    struct Case {
        const char* page;
        const char* root;
        double left, top, right, bottom;
    };
    // The four numbers are the array's elements in order. In the second case, crop [100 50 600
    // 700] is clipped to media [0 0 300 200], giving 100, 50, 300, 200. In the third, the
    // inherited media box pulls the left of -10 up to 0. A crop box 10.5 - 10 = 0.5 wide counts as
    // unusable, and a crop box with no media box at all is used as it stands.
    const Case cases[] = {
        // The crop box within the media box.
        {"/MediaBox [0 0 306 396] /CropBox [0 0 612 792]", "", 0, 0, 306, 396},
        {"/MediaBox [0 0 300 200] /CropBox [100 50 600 700]", "", 100, 50, 300, 200},
        {"/CropBox [-10 20 100 90]", "/MediaBox [0 0 300 200]", 0, 20, 100, 90},
        // Boxes given corner to corner the other way are normalised.
        {"/MediaBox [300 200 0 0] /CropBox [250 150 50 40]", "", 50, 40, 250, 150},
        // An unusable crop box falls back to the media box: empty, one point
        // thin, outside the media box, or not an array.
        {"/MediaBox [0 0 300 200] /CropBox [0 0 0 0]", "", 0, 0, 300, 200},
        {"/MediaBox [0 0 300 200] /CropBox [10 10 10.5 90]", "", 0, 0, 300, 200},
        {"/MediaBox [0 0 300 200] /CropBox [400 400 500 500]", "", 0, 0, 300, 200},
        {"/MediaBox [0 0 300 200] /CropBox /Letter", "", 0, 0, 300, 200},
        // No usable media box: US Letter.
        {"", "", 0, 0, 612, 792},
        {"/MediaBox [0 0 0 0]", "", 0, 0, 612, 792},
        {"/MediaBox 5", "", 0, 0, 612, 792},
        {"/MediaBox [0 0 (x) 200]", "", 0, 0, 612, 792},
        {"/CropBox [0 0 100 100]", "", 0, 0, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.root);
        auto doc = OnePage(c.page, c.root);
        TqzPDPage* page = doc->GetPage(1);
        // The display box comes back by value, a corrected copy that leaves the stored arrays
        // alone.
        const core::TqzPDRect shown = page->GetDisplayBox();
        EXPECT_EQ(shown.GetLeft(), c.left);
        EXPECT_EQ(shown.GetTop(), c.top);
        EXPECT_EQ(shown.GetRight(), c.right);
        EXPECT_EQ(shown.GetBottom(), c.bottom);
    }
    // What is stored (and saved) stays as the file has it.
    auto doc = OnePage("/MediaBox [0 0 306 396] /CropBox [0 0 612 792]");
    TqzPDPage* page = doc->GetPage(1);
    page->GetDisplayBox();
    EXPECT_EQ(page->GetCropBox()->GetRight(), 612);
    auto* crop = static_cast<core::TqzPDArray*>(page->GetDict()->LookUp("CropBox"));
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(crop->Get(3))->GetValue(), 792);
    // The page size still follows the stored crop box's 612, not the corrected 306 of the display
    // box.
    EXPECT_EQ(page->GetPageSize().Width, 612);
}

TEST(PageTest, DurationReadsWhatTheTransitionWrites) {
    auto doc = OnePage("");
    TqzPDPage* page = doc->GetPage(1);
    // A page without a /Dur entry reads as 0.
    EXPECT_EQ(page->GetDuration(), 0);
    page->SetPageTransitionEffect(TqzPDTransitionEffect::teWipeBottomToTop, 2);
    // The second call, with a fractional duration, must replace the first call's entry; the loop
    // below counts keys named Dur to show that no duplicate was appended.
    page->SetPageTransitionEffect(TqzPDTransitionEffect::teWipeBottomToTop, 2.5f);
    core::TqzPDDictionary* dict = page->GetDict();
    int32_t durs = 0;
    for (int32_t i = 0; i < dict->GetLength(); ++i) durs += dict->GetKey(i) == "Dur" ? 1 : 0;
    EXPECT_EQ(durs, 1);
    TqzPDPage fresh(doc.get(), nullptr, dict);
    // Read through a fresh page, the stored duration is exactly 2.5, so the float was not rounded
    // to an integer.
    EXPECT_EQ(fresh.GetDuration(), 2.5);
    auto* trans = static_cast<core::TqzPDDictionary*>(dict->LookUp("Trans"));
    ASSERT_TRUE(trans);
    EXPECT_TRUE(trans->LookUp("Type")->IsName("Trans"));
    EXPECT_TRUE(trans->LookUp("S")->IsName("Wipe"));
    // For this wipe, the transition dictionary carries direction 90.
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(trans->LookUp("Di"))->GetValue(), 90);

    EXPECT_EQ(OnePage("/Dur 3")->GetPage(1)->GetDuration(), 3);
    // A /Dur that is a string is not read as 0 but throws ExBadPage.
    EXPECT_THROW(OnePage("/Dur (long)")->GetPage(1)->GetDuration(), ExBadPage);
}

TEST(PageTest, AnnotationListKeepsDirectOnesApart) {
    // 5 is listed twice, two direct annotations are alike, 60 does not exist.
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 5 0 R << /Subtype /Text /Rect [0 0 1 1] >> "
             "<< /Subtype /Text /Rect [0 0 1 1] >> 60 0 R] >>");
    b.Set(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>");
    const PlainAnnotElements plain;
    TqzPDDocument withAnnots;
    withAnnots.LoadDocument(MemoryFile(b.Write()));
    const auto* annots = withAnnots.GetPage(1)->GetAnnots();
    ASSERT_TRUE(annots);
    // Three annotations result. Object 5, listed twice, gives one; the two alike direct
    // dictionaries give two; and the reference to the missing object 60 gives none.
    EXPECT_EQ(annots->size(), 3u);
    EXPECT_EQ(OnePage("")->GetPage(1)->GetAnnots(), nullptr);
    // Without /Annots the list is null, while an /Annots that is not an array gives an empty list.
    EXPECT_TRUE(OnePage("/Annots 7")->GetPage(1)->GetAnnots()->empty());
}

TEST(PageTest, AddResourceGivesAPageWithoutResourcesItsOwn) {
    auto doc = OnePage("");
    TqzPDPage* page = doc->GetPage(1);
    core::TqzPDBaseObject* font = doc->GetBaseDoc()->GetObject(4);
    // The page has no /Resources, so adding a font must create a resource dictionary for it.
    page->AddResource(TqzPDResourceType::resFont, "F9", font);
    const core::TqzPDBaseObject* stored = page->GetDict()->LookupRefObj("Resources");
    // The new resource dictionary is stored as an indirect object of its own, found through the
    // page's reference.
    ASSERT_TRUE(stored && stored->IsIndirectRef());
    auto* resources = static_cast<core::TqzPDDictionary*>(doc->GetBaseDoc()->GetObject(stored->GetObjNumber()));
    ASSERT_TRUE(resources && resources->IsDict());
    auto* fonts = static_cast<core::TqzPDDictionary*>(resources->LookUp("Font"));
    ASSERT_TRUE(fonts);
    const core::TqzPDBaseObject* entry = fonts->LookupRefObj("F9");
    ASSERT_TRUE(entry && entry->IsIndirectRef());
    // The font entry refers to object 4 by reference rather than holding a copy of its dictionary.
    EXPECT_EQ(entry->GetObjNumber(), 4u);
    // Pattern resources cannot be added this way and throw ExUnsupportedFeature.
    EXPECT_THROW(page->AddResource(TqzPDResourceType::resPattern, "P1", font), core::ExUnsupportedFeature);
}

TEST(PageTest, ThumbnailAndActionRemoval) {
    auto doc = OnePage("/AA << /O << /S /JavaScript /JS (a) >> /C << /S /JavaScript /JS (b) >> >>");
    TqzPDPage* page = doc->GetPage(1);
    // Removing the before-open trigger deletes only /O from the additional actions; the close
    // action /C stays.
    page->RemoveAction(TqzPageActionTrigger::atBeforePageOpen);
    auto* actions = static_cast<core::TqzPDDictionary*>(page->GetDict()->LookUp("AA"));
    EXPECT_EQ(actions->LookupRefObj("O"), nullptr);
    EXPECT_NE(actions->LookupRefObj("C"), nullptr);
    // The eighteen bytes are 2 by 3 pixels at 3 bytes each for the DeviceRGB image checked below,
    // and the stored /Length equals that raw size.
    page->AddThumbnail(std::string(2 * 3 * 3, '\x7f'), 2, 3);
    auto* thumb = page->GetDict()->LookUp("Thumb");
    ASSERT_TRUE(thumb && thumb->IsStream());
    auto* dict = static_cast<core::TqzPDStream*>(thumb)->GetDict();
    EXPECT_TRUE(dict->LookUp("Subtype")->IsName("Image"));
    EXPECT_TRUE(dict->LookUp("ColorSpace")->IsName("DeviceRGB"));
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(dict->LookUp("Length"))->GetValue(), 18);
}


// What the first /Contents of page `index` of `pdf` holds, element by
// element: "stream", "null" (an element that names no object, or null),
// "other".
std::string SavedContentsKinds(const std::string& pdf, int32_t index) {
    TqzPDDocument doc;
    doc.LoadDocument(MemoryFile(pdf));
    const core::TqzPDBaseObject* contents = doc.GetPage(index)->GetDict()->LookUp("Contents");
    // A lone stream reads as "stream", and an absent /Contents, or one of any other kind, reads as
    // "none".
    if (contents == nullptr || !contents->IsArray()) return contents && contents->IsStream() ? "stream" : "none";
    const auto& array = static_cast<const core::TqzPDArray&>(*contents);
    std::string kinds;
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const core::TqzPDBaseObject* element = array.Get(i);
        // Elements are joined with single spaces, so two streams give "[stream stream]".
        kinds += std::string(kinds.empty() ? "" : " ") +
                 (element == nullptr || element->IsNull() ? "null" : element->IsStream() ? "stream" : "other");
    }
    return "[" + kinds + "]";
}

// A page whose /Contents array names a second stream that is not there,
// in every way a file can have it: saved in full, saved as an update after
// the page changed, and merged after another file, the array keeps what is
// there and leaves the rest out. Written as null, such an element made
// readers drop the page's whole content.
TEST(PageTest, SavesLeaveContentsThatAreNotThereOut) {
    // The marker content becomes object 6's data in every case that gives object 6 a stream.
    const std::string second = qz::testing::MarkerPageContent("SECOND", 1);
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ";
    const struct {
        const char* name;
        std::string contents;  // the page's /Contents
        bool freeSecond;       // an update frees object 6
        bool nullSecond;       // object 6 is null
        const char* saved;
    } cases[] = {
        {"freed by an update", "[5 0 R 6 0 R]", true, false, "[stream]"},
        {"freed by an update, the array an object of its own", "7 0 R", true, false, "[stream]"},
        {"listed by no section", "[5 0 R 60 0 R]", false, false, "[stream]"},
        {"null in the array", "[5 0 R null]", false, false, "[stream]"},
        {"an object that is null", "[5 0 R 6 0 R]", false, true, "[stream]"},
        {"every element there", "[5 0 R 6 0 R]", false, false, "[stream stream]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = qz::testing::MinimalDocument(1);
        // Object 4 becomes the page; its /Parent and /F1 name objects 2 and 3.
        b.Set(4, page + "/Contents " + c.contents + " >>");
        if (c.nullSecond) {
            b.Set(6, "null");
        } else {
            b.SetStream(6, "<< >>", second);
        }
        // Object 7 holds the array for the case whose /Contents is the reference 7 0 R; other
        // cases leave it unreferenced.
        b.Set(7, "[5 0 R 6 0 R]");
        if (c.freeSecond) {
            // Freeing object 6 in a later revision leaves its stream in the first section but
            // marks it free in the newest one.
            b.NewRevision();
            b.Free(6);
        }
        const std::string input = b.Write();
        for (const char* save : {"full", "update", "merged"}) {
            SCOPED_TRACE(save);
            auto out = std::make_shared<platform::MemoryStream>();
            TqzPDSaveFlags flags;
            // "full" and "merged" write the whole file; only "update" appends an incremental
            // section.
            flags.Full = std::string(save) != "update";
            flags.Incremental = !flags.Full;
            TqzPDDocument doc;
            TqzPDDocument source;
            if (std::string(save) == "merged") {
                doc.LoadDocument(MemoryFile(qz::testing::MinimalDocument(1, "FIRST").Write()));
                source.LoadDocument(MemoryFile(input));
                // Merging appends the source's page after the one FIRST page, so the page under
                // test is the last one, which is why the check reads page GetPageCount().
                doc.MergeDocs(source, TqzPageInsertFlages::InsertAll);
            } else {
                doc.LoadDocument(MemoryFile(input));
                // Rotating changes the page, so an incremental save must write its dictionary, and
                // with it the /Contents array, again.
                doc.GetPage(1)->SetRotate(90);
            }
            doc.SaveDocument(*out, flags);
            // In every save, only the streams that exist may be written into the array.
            EXPECT_EQ(SavedContentsKinds(out->Bytes(), doc.GetPageCount()), c.saved);
        }
    }
}

}  // namespace
}  // namespace qz::document
