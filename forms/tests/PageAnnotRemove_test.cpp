// Taking annotations out of a page: by position and by object, with their
// kids, their pop-ups and their form-field entry, direct entries told apart,
// bad indices refused before any change, and hostile /Kids that loop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/annotations/PageAnnotations.h"
#include "forms/tests/PageAnnotTestSupport.h"

namespace qz::forms {
namespace {

using testing::NameOf;

// Three plain annotations of three keys each (Type, Subtype, Rect). Open makes them objects 4, 5
// and 6 in that order, and the first test checks that key count on the ones kept.
const std::string kText = "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] >>";
const std::string kSquare = "<< /Type /Annot /Subtype /Square /Rect [30 30 60 60] >>";
const std::string kCircle = "<< /Type /Annot /Subtype /Circle /Rect [70 70 90 90] >>";

// Fixture for the removal tests. It adds readers of the page's raw /Annots array and of its
// element list, so each test can check that both stay in step after a removal.
class Remove : public testing::PageAnnotsTest {
protected:
    // The object numbers /Annots refers to, in order (0 for a direct entry).
    std::vector<uint32_t> AnnotNumbers() const {
        // Built afresh on each call from the current page dictionary, so it shows removals at
        // once. An absent or non-array /Annots gives an empty list.
        std::vector<uint32_t> numbers;
        core::TqzPDArray* annots = Annots();
        if (annots == nullptr) return numbers;
        for (int32_t i = 0; i < annots->GetLength(); ++i) {
            const core::TqzPDBaseObject* entry = annots->GetRefObj(i);
            // The entry is taken unresolved and tested with IsIndirectRef. A reference keeps its
            // object number, but a direct dictionary has none and is recorded as 0, so three
            // direct entries read back as {0, 0, 0}.
            numbers.push_back(entry->IsIndirectRef() ? entry->GetObjNumber() : 0);
        }
        return numbers;
    }
    // The /Subtype of each element of the page's list.
    std::vector<std::string> ListKinds() const {
        std::vector<std::string> kinds;
        // Reads the element list the page keeps, not the raw array. A test therefore sees whether
        // removal updated the elements as well as /Annots.
        for (TqzPDAnnot* annot : AnnotsOf(*page_)) kinds.push_back(NameOf(annot->GetDict()->LookUp("Subtype")));
        return kinds;
    }
    // An annotation element over object `number`, as another list would hold.
    std::unique_ptr<TqzPDAnnot> Over(uint32_t number) {
        // A new element over the same dictionary, distinct from the one in the page's list.
        // Removal by object therefore has to match the underlying object, not the element's
        // identity.
        return std::make_unique<TqzPDAnnot>(doc_.get(), page_, Object(number));
    }
};

TEST_F(Remove, ByPositionOrObjectOnlyThatAnnotationGoes) {
    struct Case {
        int32_t index;
        std::vector<uint32_t> left;
        std::vector<std::string> kinds;
    };
    // Each case names a position and what must remain. For index 1 the square (object 5) goes,
    // leaving objects {4, 6} with kinds Text and Circle.
    const std::vector<Case> cases = {
        {0, {5, 6}, {"Square", "Circle"}},
        {1, {4, 6}, {"Text", "Circle"}},
        {2, {4, 5}, {"Text", "Square"}},
    };
    for (const Case& c : cases) {
        // Each position is tried twice on a freshly opened document: once by index and once
        // through an outside element over the same object.
        for (bool byObject : {false, true}) {
            Open({kText, kSquare, kCircle});
            ASSERT_EQ(ListKinds().size(), 3U);
            if (byObject) {
                // Object numbers start at 4, so index i corresponds to object 4 + i.
                std::unique_ptr<TqzPDAnnot> other = Over(4 + static_cast<uint32_t>(c.index));
                annots_->RemoveAnnot(*other);
            } else {
                annots_->RemoveAnnot(c.index);
            }
            EXPECT_EQ(AnnotNumbers(), c.left) << c.index << (byObject ? " by object" : " by position");
            EXPECT_EQ(ListKinds(), c.kinds) << c.index;
            // Nothing is deleted: the dictionary stays in the object table.
            EXPECT_NE(Dict(4 + static_cast<uint32_t>(c.index)), nullptr);
            // Kept annotations still have all three keys, so removal touches only the array and
            // the list, not the dictionaries beside the removed one.
            for (uint32_t kept : c.left) EXPECT_EQ(Dict(kept)->GetLength(), 3) << kept;
        }
    }
}

TEST_F(Remove, BadIndicesAreRefusedBeforeAnyChange) {
    Open({kText, kSquare, kCircle});
    // -1 is below range, 3 equals the length of the three-entry list, and 7 is well past it. Each
    // must throw with the index in the message.
    for (int32_t index : {-1, 3, 7}) {
        try {
            annots_->RemoveAnnot(index);
            ADD_FAILURE() << index;
        } catch (const EAnnotIndexError& error) {
            EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    // After three refused calls the array is still {4, 5, 6}, so the bounds check runs before
    // anything changes.
    EXPECT_EQ(AnnotNumbers(), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(ListKinds().size(), 3U);
    // With no annotations at all, index 0 is out of range too.
    Open();
    EXPECT_THROW(annots_->RemoveAnnot(0), EAnnotIndexError);
}

TEST_F(Remove, AFieldTakesItsWidgetsAndItsFieldEntry) {
    // Object 4 is a text field whose widgets 5 and 6 name it as /Parent, and object 7 is a plain
    // text note. The catalog's form lists only field 4.
    Open({"<< /FT /Tx /T (name) /Kids [5 0 R 6 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [10 10 50 30] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [10 40 50 60] >>", kText},
         "", "/AcroForm << /Fields [4 0 R] >>");
    std::unique_ptr<TqzPDAnnot> field = Over(4);
    // Removing the field by object also takes its kid widgets 5 and 6 off the page, leaving only
    // object 7.
    annots_->RemoveAnnot(*field);
    EXPECT_EQ(AnnotNumbers(), std::vector<uint32_t>{7});
    // Object 1 is the catalog. Its /AcroForm /Fields held [4 0 R] and must end empty.
    auto* form = static_cast<core::TqzPDDictionary*>(Dict(1)->LookUp("AcroForm"));
    auto* fields = static_cast<core::TqzPDArray*>(form->LookUp("Fields"));
    EXPECT_EQ(fields->GetLength(), 0) << "the form no longer lists the removed field";
}

TEST_F(Remove, AnAnnotationFoundInKidsIsTakenOutOfThem) {
    Open({"<< /FT /Tx /T (name) /Kids [5 0 R] >>", kText});
    // /Annots lists only the field; the text annotation is its kid.
    auto array = std::make_unique<core::TqzPDArray>(doc_->GetBaseDoc());
    // /Annots is rebuilt holding only a reference to object 4, so object 5 can be reached only
    // through 4's /Kids.
    array->Add(std::make_unique<core::TqzPDIndirectRef>(4, 0));
    PageDict().SetKeyValue("Annots", std::move(array));
    std::unique_ptr<TqzPDAnnot> kid = Over(5);
    // Removing the kid empties the parent's /Kids but leaves the parent itself in /Annots.
    annots_->RemoveAnnot(*kid);
    EXPECT_EQ(AnnotNumbers(), std::vector<uint32_t>{4});
    EXPECT_EQ(static_cast<core::TqzPDArray*>(Dict(4)->LookUp("Kids"))->GetLength(), 0);
}

TEST_F(Remove, PopUpsGoWithTheirAnnotationAndLeaveNoLinkBehind) {
    // Object 4 is a text note whose /Popup is 5, object 5 is that pop-up naming 4 as /Parent, and
    // object 6 is a square.
    const std::vector<std::string> annots = {
        "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] /Popup 5 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [20 20 80 80] /Parent 4 0 R >>", kSquare};
    Open(annots);
    // Removing the note by position takes its pop-up 5 with it, so only the square 6 remains.
    annots_->RemoveAnnot(0);
    EXPECT_EQ(AnnotNumbers(), std::vector<uint32_t>{6});
    EXPECT_EQ(ListKinds(), std::vector<std::string>{"Square"});

    Open(annots);
    std::unique_ptr<TqzPDAnnot> popup = Over(5);
    // Removing only the pop-up keeps the note but strips its /Popup key, so the kept note holds no
    // reference to the removed object.
    annots_->RemoveAnnot(*popup);
    EXPECT_EQ(AnnotNumbers(), (std::vector<uint32_t>{4, 6}));
    EXPECT_EQ(Dict(4)->LookUp("Popup"), nullptr) << "the text annotation no longer points at the removed pop-up";
}

TEST_F(Remove, DirectEntriesAreToldApart) {
    // The three dictionaries are written inline in /Annots with no objects of their own, so every
    // entry reads as object number 0.
    Open({}, "/Annots [" + kText + " " + kSquare + " " + kCircle + "]");
    ASSERT_EQ(ListKinds().size(), 3U);
    // All entries share number 0, so removal must go by the entry at position 1, the square. The
    // text and circle on either side keep their order.
    annots_->RemoveAnnot(1);
    ASSERT_EQ(Annots()->GetLength(), 2);
    EXPECT_EQ(NameOf(static_cast<core::TqzPDDictionary*>(Annots()->Get(0))->LookUp("Subtype")), "Text");
    EXPECT_EQ(NameOf(static_cast<core::TqzPDDictionary*>(Annots()->Get(1))->LookUp("Subtype")), "Circle");
    EXPECT_EQ(ListKinds(), (std::vector<std::string>{"Text", "Circle"}));
}

TEST_F(Remove, LoopingKidsAndSelfReferencesEndTheSearch) {
    // Object 4's /Kids points at 5, and 5's /Kids points back at 4 and at itself. Object 6 names
    // itself as both /Popup and /Parent.
    Open({"<< /Kids [5 0 R] >>", "<< /Kids [4 0 R 5 0 R] >>",
          "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Popup 6 0 R /Parent 6 0 R >>"});
    // Object 6 stands in no array: nothing changes.
    auto array = std::make_unique<core::TqzPDArray>(doc_->GetBaseDoc());
    array->Add(std::make_unique<core::TqzPDIndirectRef>(4, 0));
    PageDict().SetKeyValue("Annots", std::move(array));
    // The search for object 6 walks 4 and 5 through their /Kids and must stop on meeting them
    // again. Since 6 is in neither array, /Annots stays {4}.
    std::unique_ptr<TqzPDAnnot> absent = Over(6);
    annots_->RemoveAnnot(*absent);
    EXPECT_EQ(AnnotNumbers(), std::vector<uint32_t>{4});

    // Its pop-up and parent are itself.
    Open({"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Popup 4 0 R /Parent 4 0 R >>", kSquare});
    // An annotation whose /Popup and /Parent are itself is removed once, leaving the square,
    // object 5.
    annots_->RemoveAnnot(0);
    EXPECT_EQ(AnnotNumbers(), std::vector<uint32_t>{5});
}

TEST_F(Remove, TheSavedFileDropsWhatWasRemoved) {
    // Indirect entries, then direct ones (which must outlive their entry:
    // the page's list held an element over each).
    for (bool direct : {false, true}) {
        if (direct) {
            Open({}, "/Annots [" + kText + " " + kSquare + " " + kCircle + "]");
        } else {
            Open({kText, kSquare, kCircle});
        }
        // The removed element is read through this copy of the list after the removal.
        std::vector<TqzPDAnnot*> before = AnnotsOf(*page_);
        annots_->RemoveAnnot(1);
        EXPECT_EQ(NameOf(before[1]->GetDict()->LookUp("Subtype")), "Square");
        const std::string saved = testing::SavedBytes(*doc_);
        // The saved bytes must not hold the removed annotation's subtype anywhere. The square is
        // not written even though its dictionary still exists in memory.
        EXPECT_EQ(saved.find("Square"), std::string::npos) << direct;
        // Reloading the saved file shows only the text and circle on the page, for indirect and
        // direct entries alike.
        std::unique_ptr<document::TqzPDDocument> reloaded = testing::LoadForms(saved);
        std::vector<std::string> kinds;
        for (TqzPDAnnot* annot : testing::PageAnnots(*reloaded)) {
            kinds.push_back(NameOf(annot->GetDict()->LookUp("Subtype")));
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"Text", "Circle"})) << direct;
    }
}

}  // namespace
}  // namespace qz::forms
