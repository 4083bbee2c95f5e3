// The document-level data that comes with inserted pages: named
// destinations, form fields, optional content and page labels, merged into
// the target's catalog beside its own, over small documents of the builder.

#include "document/CatalogMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "document/NameNumberTree.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDPageTree.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::document {
namespace {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;
using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;

// Builds the text of an indirect reference with generation 0, so Ref(101) gives "101 0 R" for
// splicing into object text.
std::string Ref(int32_t n) {
    return std::to_string(n) + " 0 R";
}

// Object number of page k (1-based) of MinimalDocument.
int32_t PageObject(int32_t k) {
    // Page k is object 2k+2, so page 1 is object 4, page 2 is 6 and page 3 is 8; SetAnnots takes
    // the next number (5, 7, 9) as that page's content stream, and the destinations in the tests
    // below, such as "[4 0 R /Fit]", name pages by these numbers.
    return 2 * k + 2;
}

// A MinimalDocument whose catalog holds `catalogExtra` as well.
PdfBuilder Document(int32_t pages, const std::string& catalogExtra,
                    const std::string& marker = "P") {
    // The catalog is rebuilt around `catalogExtra`, so the extra text must be complete key-value
    // pairs of a dictionary.
    PdfBuilder b = MinimalDocument(pages, marker);
    // Object 1 is replaced as a whole; /Pages 2 0 R is restated so the page tree of
    // MinimalDocument stays reachable.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    return b;
}

// Page k of `b` with these annotations.
void SetAnnots(PdfBuilder& b, int32_t k, const std::string& annots) {
    // The page dictionary is written anew, so its resources, media box and content reference are
    // restated to keep the page as it was; `annots` is raw array text and may mix references with
    // inline dictionaries.
    b.Set(PageObject(k),
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
          ">> >> /Contents " +
              std::to_string(PageObject(k) + 1) + " 0 R /Annots [" + annots + "] >>");
}

// Each call parses its own copy of the builder's bytes from memory, so two loads of one builder
// give two independent documents.
std::unique_ptr<TqzPDDocument> Load(const PdfBuilder& b) {
    auto doc = std::make_unique<TqzPDDocument>();
    doc->LoadDocument(MemoryFile(b.Write()));
    return doc;
}

// Yields null both for a missing object and for one that is not a dictionary, so a chain of
// lookups can be guarded by one check instead of casting blindly.
TqzPDDictionary* DictAt(TqzPDBaseObject* object) {
    return object && object->IsDict() ? static_cast<TqzPDDictionary*>(object) : nullptr;
}

// The catalog is the root dictionary of the base document that holds the parsed objects.
TqzPDDictionary& Catalog(TqzPDDocument& doc) {
    return *doc.GetBaseDoc()->GetDocRoot();
}

// A fixed marker stands in for anything that is not a string or name, so a wrong kind of value
// shows up readably in a failed comparison.
std::string Text(const TqzPDBaseObject* object) {
    return NameText(object).value_or("<not a string or name>");
}

// The annotations of page `n` of `doc`, resolved.
std::vector<TqzPDDictionary*> Annots(TqzPDDocument& doc, int32_t n) {
    std::vector<TqzPDDictionary*> result;
    // The cast is unchecked; the loop condition below treats a page without /Annots as having
    // none.
    auto* annots = static_cast<TqzPDArray*>(doc.GetPage(n)->GetDict()->LookUp("Annots"));
    for (int32_t i = 0; annots && i < annots->GetLength(); ++i)
        result.push_back(DictAt(annots->Get(i)));
    return result;
}

// The page number (1-based) an explicit destination of `doc` leads to; 0
// for none.
int32_t PageOf(TqzPDDocument& doc, const TqzPDBaseObject* destination) {
    // A destination may be a dictionary whose /D holds the array (as object 104 in the first test)
    // or the array itself; the dictionary form is unwrapped first.
    if (auto* dict = DictAt(const_cast<TqzPDBaseObject*>(destination)))
        destination = dict->LookUp("D");
    if (!destination || !destination->IsArray()) return 0;
    // Element 0 of an explicit destination is the page reference; only its object number is used
    // below.
    const TqzPDBaseObject* page = static_cast<const TqzPDArray*>(destination)->GetRefObj(0);
    // Pages are compared by object number in page-tree order, so the result is the page's position
    // after any insertion; a destination to a page not in `doc` finds no match and gives 0.
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
        if (doc.GetCatalog()->GetPageTree()->GetPageObjectNumber(n) == page->GetObjNumber())
            return n;
    }
    return 0;
}

// The page a named destination of `doc` leads to, through its name tree.
int32_t NamedPage(TqzPDDocument& doc, const std::string& name) {
    // With no /Names dictionary, null is passed on as the tree to read.
    auto* names = DictAt(Catalog(doc).LookUp("Names"));
    for (const TqzNameTreeEntry& entry : ReadNameTree(names ? names->LookUp("Dests") : nullptr)) {
        // The first entry whose key matches decides the result; an absent name falls through to 0.
        if (entry.Key != name) continue;
        const TqzPDBaseObject* value = entry.Value;
        // A tree value can be a reference to a destination object, resolved here before PageOf
        // reads it.
        if (value->IsIndirectRef()) value = doc.GetBaseDoc()->GetObject(value->GetObjNumber());
        return PageOf(doc, value);
    }
    return 0;
}

// Target pages 1 and 2 stay first and source pages 1 and 2 become pages 3 and 4, so "zeta" (source
// page 1) should lead to page 3 and the source's "shared" (source page 2) to page 4.
TEST(CatalogMergeTest, NamedDestinationsJoinRenamedWhereTheTargetHasTheName) {
    // Target: "intro" and "shared" on its pages 1 and 2; old-style /old.
    PdfBuilder t =
        Document(2,
                 "/Names << /Dests << /Names [(intro) [4 0 R /Fit] (shared) [6 0 R /Fit]] >> >> "
                 "/Dests << /old [4 0 R /Fit] >>",
                 "T");
    // Source: a three-level tree, one of whose leaves lists the root again,
    // naming "shared" (page 2), "zeta" (page 1) and "gone" (page 3, not
    // inserted); old-style /old (page 2). Page 1 links to each by name.
    PdfBuilder s = Document(3, "/Names << /Dests 100 0 R >> /Dests << /old [6 0 R /Fit] >>", "S");
    // The tree's root reaches its leaves only through object 101.
    s.Set(100, "<< /Kids [101 0 R] >>");
    // Listing the root 100 among its own kids makes the tree cyclic; the test expects the merge to
    // finish regardless.
    s.Set(101, "<< /Limits [(gone) (zeta)] /Kids [102 0 R 103 0 R 100 0 R] >>");
    s.Set(102, "<< /Limits [(gone) (shared)] /Names [(gone) [8 0 R /Fit] (shared) 104 0 R] >>");
    s.Set(103, "<< /Limits [(zeta) (zeta)] /Names [(zeta) [4 0 R /XYZ 0 0 0]] >>");
    s.Set(104, "<< /D [6 0 R /Fit] >>");
    SetAnnots(s, 1,
              "<< /Subtype /Link /Rect [0 0 1 1] /Dest (shared) >> "
              "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D (zeta) >> >> "
              "<< /Subtype /Link /Rect [0 0 1 1] /Dest (gone) >> "
              "<< /Subtype /Link /Rect [0 0 1 1] /Dest /old >>");
    auto target = Load(t);
    auto source = Load(s);
    // Inserting after target page 2 the source's pages from 1, two of them, moves source page k to
    // target page k + 2.
    target->InsertPages(2, *source, 1, 2, TqzPageInsertFlages::InsertAll);
    ASSERT_EQ(target->GetPageCount(), 4);

    // The target's names are as they were; the source's take free names.
    EXPECT_EQ(NamedPage(*target, "intro"), 1);
    EXPECT_EQ(NamedPage(*target, "shared"), 2);
    // "shared" is already the target's, so the source's entry takes the first free suffix while
    // the target's keeps page 2.
    EXPECT_EQ(NamedPage(*target, "shared_1"), 4);
    EXPECT_EQ(NamedPage(*target, "zeta"), 3);
    // Only source pages 1 and 2 are inserted, so the entry for source page 3 is dropped instead of
    // pointing at a page the target lacks.
    EXPECT_EQ(NamedPage(*target, "gone"), 0);  // its page was not inserted
    auto* oldNames = DictAt(Catalog(*target).LookUp("Dests"));
    ASSERT_TRUE(oldNames);
    // The old-style /Dests dictionary is merged the same way: the target's /old stays on page 1
    // and the source's becomes /old_1 on page 4.
    EXPECT_EQ(PageOf(*target, oldNames->LookUp("old")), 1);
    EXPECT_EQ(PageOf(*target, oldNames->LookUp("old_1")), 4);
    // The tree lists its keys in order, as readers search it.
    auto* names = DictAt(Catalog(*target).LookUp("Names"));
    std::vector<std::string> keys;
    for (const auto& entry : ReadNameTree(names->LookUp("Dests"))) keys.push_back(entry.Key);
    // Byte order puts "shared" before "shared_1" before "zeta", so the merged keys must come out
    // sorted, not in the order they were added.
    EXPECT_EQ(keys, (std::vector<std::string>{"intro", "shared", "shared_1", "zeta"}));

    // The links use the new names; the one whose page stayed behind lost its
    // destination, nothing else.
    const std::vector<TqzPDDictionary*> links = Annots(*target, 3);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(Text(links[0]->LookUp("Dest")), "shared_1");
    EXPECT_EQ(Text(DictAt(links[1]->LookUp("A"))->LookUp("D")), "zeta");
    // The link to "gone" keeps its place and its /Rect but loses /Dest, as its page was not
    // inserted.
    EXPECT_EQ(links[2]->LookupRefObj("Dest"), nullptr);
    EXPECT_TRUE(links[2]->LookUp("Rect"));
    EXPECT_EQ(Text(links[3]->LookUp("Dest")), "old_1");
    // An old-style destination is named by a name object, and the renamed reference must stay one
    // rather than turn into a string.
    EXPECT_TRUE(links[3]->LookUp("Dest")->IsName());
}

// The chain built here is deeper than kMaxTreeDepth, and the test expects ExLimitExceeded from
// InsertPages instead of an endless walk or a silent skip.
TEST(CatalogMergeTest, DamagedNameTreesAreBounded) {
    // A chain of nodes deeper than any sound tree: refused with a clear
    // error, not walked for ever.
    PdfBuilder s = Document(1, "/Names << /Dests 100 0 R >>");
    // Objects 100 through 101 + kMaxTreeDepth each have exactly one kid, the next object, so
    // kMaxTreeDepth + 2 intermediate nodes sit above the leaf.
    for (int32_t depth = 0; depth <= kMaxTreeDepth + 1; ++depth) {
        s.Set(100 + depth, "<< /Kids [" + Ref(101 + depth) + "] >>");
    }
    // The leaf comes last in the chain, below every intermediate node, so only a walk past the
    // depth limit could reach "deep".
    s.Set(102 + kMaxTreeDepth, "<< /Names [(deep) [4 0 R /Fit]] >>");
    auto target = Load(MinimalDocument(1));
    auto source = Load(s);
    EXPECT_THROW(target->InsertPages(1, *source, 1, 1, TqzPageInsertFlages::InsertAll),
                 core::ExLimitExceeded);
}

// MergeDocs appends the source's pages after the target's single page, so source pages 1 and 2
// become target pages 2 and 3.
TEST(CatalogMergeTest, FieldsKeepTheirChainsValuesAndNames) {
    // Target: field "person" with value "T". Source: "person" > "name"
    // (value on the parent) > widgets on pages 1 and 2, a field "solo" that
    // is its own widget, and a form whose /DA differs and whose /DR has a
    // font the target lacks.
    PdfBuilder t = Document(
        1,
        "/AcroForm << /Fields [100 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 101 0 R "
        ">> >> >>",
        "T");
    // The target's field is its own widget on page 1, so page 1 of the merged document keeps it as
    // its only annotation.
    t.Set(100, "<< /FT /Tx /T (person) /V (T) /Rect [0 0 1 1] /Subtype /Widget /P 4 0 R >>");
    t.Set(101, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    SetAnnots(t, 1, "100 0 R");
    PdfBuilder s = Document(
        2,
        "/AcroForm << /Fields [100 0 R 105 0 R] /DA (/Cour 9 Tf 0 g) /DR << /Font << /Helv "
        "106 0 R /Cour 107 0 R >> >> /CO [105 0 R] >>",
        "S");
    s.Set(100, "<< /T (person) /Kids [101 0 R] >>");
    // The value /V sits on the intermediate field "name", not on the widgets, and must stay there
    // after copying.
    s.Set(101, "<< /T (name) /Parent 100 0 R /FT /Tx /V (S) /Kids [102 0 R 103 0 R] >>");
    s.Set(102, "<< /Subtype /Widget /Parent 101 0 R /P 4 0 R /Rect [0 0 1 1] >>");
    s.Set(103, "<< /Subtype /Widget /Parent 101 0 R /P 6 0 R /Rect [0 0 1 1] >>");
    s.Set(105, "<< /Subtype /Widget /FT /Tx /T (solo) /V (alone) /P 6 0 R /Rect [0 0 1 1] >>");
    s.Set(106, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    s.Set(107, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    SetAnnots(s, 1, "102 0 R");
    // Page 2's first annotation is a widget of "name", which the check on target page 3 relies on;
    // the trailing link belongs to no field.
    SetAnnots(s, 2, "103 0 R 105 0 R << /Subtype /Link /Rect [0 0 1 1] >>");
    auto target = Load(t);
    auto source = Load(s);
    target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);

    auto* form = DictAt(Catalog(*target).LookUp("AcroForm"));
    auto* fields = static_cast<TqzPDArray*>(form->LookUp("Fields"));
    // Two widgets of one field tree must not list "person" twice: the source's top field appears
    // once, renamed, next to the target's own.
    ASSERT_EQ(fields->GetLength(), 3);  // person, person_1 (once for two widgets), solo
    EXPECT_EQ(Text(DictAt(fields->Get(0))->LookUp("T")), "person");
    EXPECT_EQ(Text(DictAt(fields->Get(0))->LookUp("V")), "T");
    TqzPDDictionary* person = DictAt(fields->Get(1));
    EXPECT_EQ(Text(person->LookUp("T")), "person_1");
    auto* name = DictAt(static_cast<TqzPDArray*>(person->LookUp("Kids"))->Get(0));
    // The intermediate field is copied with its value, so the target's "T" and the source's "S"
    // stay apart.
    EXPECT_EQ(Text(name->LookUp("V")), "S");
    // Both widgets hang under the one copy of their field.
    for (int32_t page : {2, 3}) {
        // Each widget's /Parent must be the same copied "name" dictionary, not a separate copy per
        // page.
        EXPECT_EQ(DictAt(Annots(*target, page)[0]->LookUp("Parent")), name) << page;
    }
    EXPECT_EQ(Text(DictAt(fields->Get(2))->LookUp("T")), "solo");
    // The source's appearance defaults go with its fields; the target's stay.
    EXPECT_EQ(Text(form->LookUp("DA")), "/Helv 0 Tf 0 g");
    // The source form's /DA differs from the target's, so it is placed on the source's top field
    // rather than replacing the form-wide default.
    EXPECT_EQ(Text(person->LookUp("DA")), "/Cour 9 Tf 0 g");
    auto* fonts = DictAt(DictAt(form->LookUp("DR"))->LookUp("Font"));
    // /Helv exists in both resource dictionaries; the target's Helvetica wins and the source's
    // font under that name is not taken.
    EXPECT_EQ(Text(DictAt(fonts->LookUp("Helv"))->LookUp("BaseFont")), "Helvetica");
    // /Cour is missing from the target, so the source's font joins the form's resources under its
    // own name.
    EXPECT_EQ(Text(DictAt(fonts->LookUp("Cour"))->LookUp("BaseFont")), "Courier");
    auto* order = static_cast<TqzPDArray*>(form->LookUp("CO"));
    ASSERT_TRUE(order && order->IsArray());
    ASSERT_EQ(order->GetLength(), 1);
    // The source's /CO lists "solo", so the merged order must point at the copy of "solo" now at
    // index 2 of /Fields.
    EXPECT_EQ(order->GetRefObj(0)->GetObjNumber(), fields->GetRefObj(2)->GetObjNumber());
}

// The expected flags are the target's own value with 1 added: 0 becomes 1 with no form and 2
// becomes 3, while the source's further bit is not carried over.
TEST(CatalogMergeTest, SignatureFieldsJoinAndTheFormSaysItHoldsSignatures) {
    // A signed source (signatures exist, append only) into a target without
    // a form, and into one whose own form is append-only.
    struct Case {
        const char* what;
        std::string targetCatalog;
        int64_t sigFlags;
    };
    const std::vector<Case> cases = {
        {"no form", "", 1},
        {"append-only form", "/AcroForm << /Fields [] /SigFlags 2 >>", 3},
    };
    PdfBuilder s = Document(1, "/AcroForm << /Fields [100 0 R] /SigFlags 3 >>", "S");
    // The signature value is a separate object, reached through /V, and must be copied along with
    // the field.
    s.Set(100, "<< /FT /Sig /T (Signature) /V 101 0 R /Subtype /Widget /P 4 0 R /Rect [0 0 0 0] >>");
    s.Set(101, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1 /ByteRange [0 10 20 30] "
               "/Contents <3082> >>");
    SetAnnots(s, 1, "100 0 R");
    // Each case loads a fresh target and source, so one case's merge cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = Load(Document(1, c.targetCatalog));
        auto source = Load(s);
        target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
        auto* form = DictAt(Catalog(*target).LookUp("AcroForm"));
        ASSERT_TRUE(form);
        const TqzPDBaseObject* flags = form->LookUp("SigFlags");
        ASSERT_TRUE(flags && flags->IsInteger());
        EXPECT_EQ(static_cast<const core::TqzPDInteger*>(flags)->GetValue(), c.sigFlags);
        auto* fields = static_cast<TqzPDArray*>(form->LookUp("Fields"));
        ASSERT_EQ(fields->GetLength(), 1);
        // The copied field's /V must resolve to a signature dictionary that still has the source's
        // /SubFilter.
        TqzPDDictionary* value = DictAt(DictAt(fields->Get(0))->LookUp("V"));
        ASSERT_TRUE(value);
        EXPECT_EQ(Text(value->LookUp("SubFilter")), "adbe.pkcs7.sha1");
    }
}

// Only objects 100 and 103 are in /Fields; 101 and 102 are reached solely through the page's
// /Annots, yet all three must still end up under one name.
TEST(CatalogMergeTest, TopFieldsSharingANameInTheSourceKeepSharingIt) {
    // Three buttons of one radio group, each a top field named "pet" and
    // only the first listed (as hyperref writes them), and a field "solo":
    // into a target that has a "pet" of its own, and into one that has none.
    // The group stays one field of one name, listed once.
    PdfBuilder s = Document(1, "/AcroForm << /Fields [100 0 R 103 0 R] >>", "S");
    // Objects 100 to 102 have identical text, so only their object numbers tell the three buttons
    // apart.
    for (int32_t n = 100; n <= 102; ++n) {
        s.Set(n, "<< /FT /Btn /Ff 49152 /T (pet) /V /cat /Subtype /Widget /P 4 0 R /Rect [0 0 1 1] >>");
    }
    s.Set(103, "<< /FT /Tx /T (solo) /Subtype /Widget /P 4 0 R /Rect [0 0 1 1] >>");
    SetAnnots(s, 1, "100 0 R 101 0 R 102 0 R 103 0 R");
    PdfBuilder withPet = Document(1, "/AcroForm << /Fields [100 0 R] >>", "T");
    withPet.Set(100, "<< /FT /Tx /T (pet) /Subtype /Widget /P 4 0 R /Rect [0 0 1 1] >>");
    SetAnnots(withPet, 1, "100 0 R");
    struct Case {
        const char* what;
        PdfBuilder target;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"target has pet", withPet, {"pet", "pet_1", "solo"}},
        {"target has none", MinimalDocument(1), {"pet", "solo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = Load(c.target);
        auto source = Load(s);
        target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
        auto* fields = static_cast<TqzPDArray*>(DictAt(Catalog(*target).LookUp("AcroForm"))->LookUp("Fields"));
        std::vector<std::string> names;
        for (int32_t i = 0; i < fields->GetLength(); ++i) names.push_back(Text(DictAt(fields->Get(i))->LookUp("T")));
        EXPECT_EQ(names, c.names);
        // Every button of the group carries the name its field took.
        const std::string group = c.names[c.names.size() - 2];
        // The last page is the inserted source page, which carries all four widgets; the buttons
        // are told apart from "solo" by /FT.
        for (TqzPDDictionary* annot : Annots(*target, target->GetPageCount())) {
            if (Text(annot->LookUp("FT")) == "Btn") {
                EXPECT_EQ(Text(annot->LookUp("T")), group);
            }
        }
    }
}

// Climbing from widget 102 reaches 100, then 101, whose /Parent leads back to 100; the test
// expects the walk to stop and take 101, named "b", as the one top field.
TEST(CatalogMergeTest, FieldChainsThatLoopEnd) {
    PdfBuilder s = Document(1, "/AcroForm << /Fields [100 0 R] >>");
    s.Set(100, "<< /T (a) /Parent 101 0 R /Kids [102 0 R] >>");
    s.Set(101, "<< /T (b) /Parent 100 0 R /Kids [100 0 R] >>");
    s.Set(102, "<< /Subtype /Widget /Parent 100 0 R /Rect [0 0 1 1] /V (x) >>");
    SetAnnots(s, 1, "102 0 R");
    auto target = Load(MinimalDocument(1));
    auto source = Load(s);
    target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
    auto* form = DictAt(Catalog(*target).LookUp("AcroForm"));
    ASSERT_TRUE(form);
    auto* fields = static_cast<TqzPDArray*>(form->LookUp("Fields"));
    ASSERT_EQ(fields->GetLength(), 1);
    EXPECT_EQ(Text(DictAt(fields->Get(0))->LookUp("T")), "b");
}

TEST(CatalogMergeTest, UniqueNamesKeepTheirEncoding) {
    // With "a" taken the first suffix "_1" is used; with a, a_1 and a_2 all taken the next free
    // one is a_3.
    EXPECT_EQ(UniqueName("a", {"a"}), "a_1");
    EXPECT_EQ(UniqueName("a", {"a", "a_1", "a_2"}), "a_3");
    // The 4-byte base comes back as 8 bytes: each character of the suffix is written in the base's
    // two-byte form, with a zero byte before "_" and before "1".
    EXPECT_EQ(UniqueName(std::string("\xFE\xFF\0a", 4), {}), std::string("\xFE\xFF\0a\0_\0"
                                                                         "1",
                                                                         8));
    // A set hands out each clash's next free suffix, skipping names taken
    // since.
    TqzNameSet names;
    // Take returns the name itself when it is free and records whatever it hands out.
    EXPECT_EQ(names.Take("a"), "a");
    EXPECT_EQ(names.Take("a"), "a_1");
    // Add only records a name, so the next Take of "a" has to skip a_2 and returns a_3.
    names.Add("a_2");
    EXPECT_EQ(names.Take("a"), "a_3");
    // A clash on a name that already has a suffix appends a new one instead of bumping the old
    // one, giving a_1_1.
    EXPECT_EQ(names.Take("a_1"), "a_1_1");
    EXPECT_EQ(names.Take("b"), "b");
    EXPECT_TRUE(names.Contains("a_2"));
    EXPECT_FALSE(names.Contains("a_4"));

    // Thousands of names, clashing and not, the table growing under them:
    // each taken as UniqueName would name it, one at a time or as a batch.
    TqzNameSet many;
    TqzNameSet batch;
    std::unordered_set<std::string> taken;
    std::vector<std::string> bases;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        // i % 700 repeats every 700 steps and i % 3 switches between bare numbers and "page."
        // names, so the 5000 bases clash often, and later names can clash with suffixed ones made
        // earlier.
        bases.push_back((i % 3 == 0 ? "" : "page.") + std::to_string(i % 700));
        // The expected name is the base when it is still free and otherwise what UniqueName makes
        // against every name taken so far.
        expected.push_back(taken.count(bases.back()) ? UniqueName(bases.back(), taken) : bases.back());
        ASSERT_EQ(many.Take(bases.back()), expected.back()) << i;
        taken.insert(expected.back());
    }
    // Every Take adds exactly one new name, so the set's size must equal the count of distinct
    // expected names.
    EXPECT_EQ(many.Size(), taken.size());
    for (const std::string& name : taken) EXPECT_TRUE(many.Contains(name)) << name;
    // Every base number is at most 699, so "page.700" is never a base, and no suffix form can
    // produce it.
    EXPECT_FALSE(many.Contains("page.700"));
    // Slices of 1700 give 0–1700, 1700–3400 and 3400–5000, the last cut short by min; `batch`
    // starts empty, so TakeEach must reproduce clashes inside a single batch as well.
    for (std::ptrdiff_t from = 0; from < std::ssize(bases); from += 1700) {
        const std::ptrdiff_t to = std::min(std::ssize(bases), from + 1700);
        // The views point into `bases`, which outlives the call.
        const std::vector<std::string_view> part(bases.begin() + from, bases.begin() + to);
        const std::vector<std::string> made = batch.TakeEach(part);
        ASSERT_TRUE(std::equal(made.begin(), made.end(), expected.begin() + from, expected.begin() + to)) << from;
    }
}

TEST(CatalogMergeTest, ABatchWritesTheNamesOnceWhenItCloses) {
    // The target names "top" to its page 1, and each source below does the same, so every merge
    // brings in a clashing name.
    auto target = Load(Document(1, "/Names << /Dests << /Names [(top) [4 0 R /Fit]] >> >>", "T"));
    // The loaded sources stay in the vector for the rest of the test rather than being dropped
    // after each merge.
    std::vector<std::unique_ptr<TqzPDDocument>> sources;
    // Between OpenMergeBatch and CloseMergeBatch the merged names are held back instead of written
    // into the tree after each merge.
    target->OpenMergeBatch();
    for (int k = 0; k < 3; ++k) {
        sources.push_back(Load(Document(1, "/Names << /Dests << /Names [(top) [4 0 R /Fit]] >> >>", "S")));
        target->MergeDocs(*sources.back(), TqzPageInsertFlages::InsertAll);
    }
    // Waiting: the tree still holds the target's own name alone.
    auto* names = DictAt(Catalog(*target).LookUp("Names"));
    EXPECT_EQ(ReadNameTree(names->LookUp("Dests")).size(), 1U);
    // Closing writes the held names in one go: the three sources' "top" become top_1 to top_3 on
    // pages 2 to 4.
    target->CloseMergeBatch(true);
    // After closing, no held names remain.
    EXPECT_FALSE(target->HasMergedNames());
    for (const auto& [name, page] : {std::pair{"top", 1}, {"top_1", 2}, {"top_2", 3}, {"top_3", 4}})
        EXPECT_EQ(NamedPage(*target, name), page) << name;
    // The names in use went with the batch; the next merge reads them again
    // from the tree.
    sources.push_back(Load(Document(1, "/Names << /Dests << /Names [(top) [4 0 R /Fit]] >> >>", "S")));
    target->MergeDocs(*sources.back(), TqzPageInsertFlages::InsertAll);
    // top_1 to top_3 are found again in the tree itself, so the fourth source's name becomes top_4
    // on page 5.
    EXPECT_EQ(NamedPage(*target, "top_4"), 5);
    EXPECT_EQ(NamedPage(*target, "top"), 1);
}

// The state and order of the groups in the target's default configuration.
struct LayerState {
    // Each list holds group names in array order; missing arrays leave their list empty.
    std::vector<std::string> on, off, order;
};

LayerState LayersOf(TqzPDDocument& doc) {
    LayerState state;
    auto* properties = DictAt(Catalog(doc).LookUp("OCProperties"));
    // A document without /OCProperties or without a default configuration gives empty lists.
    auto* config = properties ? DictAt(properties->LookUp("D")) : nullptr;
    const auto names = [&](const char* key, std::vector<std::string>& into) {
        auto* array = config ? static_cast<TqzPDArray*>(config->LookUp(key)) : nullptr;
        for (int32_t i = 0; array && i < array->GetLength(); ++i) {
            // Only dictionary entries count, so a nested array inside /Order is skipped here and
            // has to be checked separately.
            if (TqzPDDictionary* group = DictAt(array->Get(i)))
                into.push_back(Text(group->LookUp("Name")));
        }
    };
    names("ON", state.on);
    names("OFF", state.off);
    names("Order", state.order);
    return state;
}

// Each source group's default visibility must come out as in its source, written explicitly into
// the target's ON or OFF list even where the source relied on its base state.
TEST(CatalogMergeTest, LayersShowByDefaultAsInTheirSources) {
    const std::string groups = "100 0 R 101 0 R";
    struct Case {
        const char* what;
        std::string targetProperties;  // "" for none
        std::string sourceConfig;
        LayerState expected;
    };
    // In the third case the target's base state is OFF, so S0 and S1, shown by default in their
    // source, must be listed under ON next to T.
    const Case cases[] = {
        {"target without layers, source hides one",
         "",
         "<< /OFF [100 0 R] /Order [101 0 R 100 0 R] >>",
         {{"S1"}, {"S0"}, {"S1", "S0"}}},
        {"source's base state off",
         "",
         "<< /BaseState /OFF /ON [101 0 R] >>",
         {{"S1"}, {"S0"}, {}}},
        {"target base state off, its order kept first",
         "/OCProperties << /OCGs [102 0 R] /D << /BaseState /OFF /ON [102 0 R] /Order [102 0 R] >> "
         ">>",
         "<< /Order [100 0 R 101 0 R] >>",
         {{"T", "S0", "S1"}, {}, {"T", "S0", "S1"}}},
        {"target with layers but no order",
         "/OCProperties << /OCGs [102 0 R] /D << >> >>",
         "<< /OFF [101 0 R] /Order [100 0 R [101 0 R]] >>",
         {{"S0"}, {"S1"}, {"T", "S0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder t = Document(1, c.targetProperties, "T");
        // Object 102 is written in every case but is referenced only where the target's properties
        // list it.
        t.Set(102, "<< /Type /OCG /Name (T) >>");
        PdfBuilder s = Document(
            1, "/OCProperties << /OCGs [" + groups + "] /D " + c.sourceConfig + " >>", "S");
        s.Set(100, "<< /Type /OCG /Name (S0) >>");
        s.Set(101, "<< /Type /OCG /Name (S1) >>");
        // The page draws in both groups: its references reach the same copies.
        s.Set(PageObject(1),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Properties << "
              "/a 100 0 R /b 101 0 R >> >> /Contents 5 0 R >>");
        auto target = Load(t);
        auto source = Load(s);
        target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
        const LayerState state = LayersOf(*target);
        EXPECT_EQ(state.on, c.expected.on);
        EXPECT_EQ(state.off, c.expected.off);
        // The last case is picked out by comparing the pointer to its label, not the text.
        if (c.what == cases[3].what) {
            // The nested part of the order stays nested.
            auto* order = static_cast<TqzPDArray*>(
                DictAt(DictAt(Catalog(*target).LookUp("OCProperties"))->LookUp("D"))
                    ->LookUp("Order"));
            // T, S0 and the nested array make three entries, the third still an array.
            ASSERT_EQ(order->GetLength(), 3);
            EXPECT_TRUE(order->Get(2)->IsArray());
        } else {
            EXPECT_EQ(state.order, c.expected.order);
        }
        // Page 2 is the inserted source page; both of its /Properties references must resolve to
        // groups that are listed in the target's /OCGs, that is, to the copies.
        auto* properties = DictAt(
            DictAt(target->GetPage(2)->GetDict()->LookUp("Resources"))->LookUp("Properties"));
        auto* groupsArray = static_cast<TqzPDArray*>(
            DictAt(Catalog(*target).LookUp("OCProperties"))->LookUp("OCGs"));
        std::vector<uint32_t> listed;
        for (int32_t i = 0; i < groupsArray->GetLength(); ++i)
            listed.push_back(groupsArray->GetRefObj(i)->GetObjNumber());
        for (const char* key : {"a", "b"}) {
            const uint32_t used = properties->LookupRefObj(key)->GetObjNumber();
            EXPECT_NE(std::find(listed.begin(), listed.end(), used), listed.end()) << key;
        }
    }
}

// The first case reaches each array through a reference; the third merges a document into itself,
// so what it reads also grows, and each length should double from 1 to 2.
TEST(CatalogMergeTest, ArraysOfTheSourceJoinWhereverTheyAreStored) {
    // Layer order, radio groups and calculation order stored as objects of
    // their own; and, in a document merged into itself, scalars where those
    // arrays belong, which the merge replaces in the catalog it reads.
    struct Case {
        const char* what;
        std::string config;  // the source's /D
        std::string order;   // the source's /CO
        bool intoItself;
        int32_t orderLength, radioGroups, calculated;  // in the target afterwards
    };
    // The expected lengths are those of the target's /Order, /RBGroups and /CO after the
    // insertion; for the scalar case none of them is a non-empty array.
    const Case cases[] = {
        {"arrays by reference", "<< /Order 102 0 R /RBGroups 103 0 R >>", "105 0 R", false, 1, 1, 1},
        {"scalars, into itself", "<< /ON 7 /OFF (x) /Order 5 /RBGroups 9 /Locked (y) /AS 3 >>", "7", true, 0, 0, 0},
        {"arrays, into itself", "<< /Order [100 0 R] /RBGroups [[100 0 R]] >>", "[104 0 R]", true, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder s = Document(1, "/OCProperties << /OCGs [100 0 R] /D " + c.config +
                                       " >> /AcroForm << /Fields [104 0 R] /CO " + c.order + " >>",
                                "S");
        s.Set(100, "<< /Type /OCG /Name (S0) >>");
        s.Set(102, "[100 0 R]");
        s.Set(103, "[[100 0 R]]");
        s.Set(104, "<< /Subtype /Widget /FT /Tx /T (f) /P 4 0 R /Rect [0 0 1 1] >>");
        s.Set(105, "[104 0 R]");
        SetAnnots(s, 1, "104 0 R");
        auto source = Load(s);
        // No separate target is loaded when merging into itself; `into` then refers to the source.
        auto target = c.intoItself ? nullptr : Load(MinimalDocument(1, "T"));
        TqzPDDocument& into = c.intoItself ? *source : *target;
        // One page is inserted after page 1 from page 1 of the source, giving two pages either
        // way.
        into.InsertPages(1, *source, 1, 1, TqzPageInsertFlages::InsertAll);
        ASSERT_EQ(into.GetPageCount(), 2);
        // A missing value or a non-array counts as length 0, so scalars left in place and absent
        // keys read alike.
        const auto length = [](TqzPDBaseObject* array) {
            return array && array->IsArray() ? static_cast<TqzPDArray*>(array)->GetLength() : 0;
        };
        auto* config = DictAt(DictAt(Catalog(into).LookUp("OCProperties"))->LookUp("D"));
        EXPECT_EQ(length(config->LookUp("Order")), c.orderLength);
        EXPECT_EQ(length(config->LookUp("RBGroups")), c.radioGroups);
        EXPECT_EQ(length(DictAt(Catalog(into).LookUp("AcroForm"))->LookUp("CO")), c.calculated);
    }
}

// A document's /PageLabels as "index style[ prefix][ start]" entries.
std::string LabelsOf(TqzPDDocument& doc) {
    std::string text;
    // Each key is the 0-based index of the first page of a range; the value is its label
    // dictionary, possibly by reference.
    for (const TqzNumberTreeEntry& entry : ReadNumberTree(Catalog(doc).LookUp("PageLabels"))) {
        const TqzPDBaseObject* value = entry.Value;
        if (value->IsIndirectRef()) value = doc.GetBaseDoc()->GetObject(value->GetObjNumber());
        // The value is taken to be a dictionary, with no check.
        const auto* label = static_cast<const TqzPDDictionary*>(value);
        // Entries are joined with " | ", so a document without labels gives "".
        text += (text.empty() ? "" : " | ") + std::to_string(entry.Key);
        if (label->LookUp("S")) text += " " + Text(label->LookUp("S"));
        if (label->LookUp("P")) text += " P" + Text(label->LookUp("P"));
        if (const TqzPDBaseObject* start = label->LookUp("St")) {
            text +=
                " St" + std::to_string(static_cast<const core::TqzPDInteger*>(start)->GetValue());
        }
    }
    return text;
}

// In the fourth case source page 4 lies in the source's range that starts at index 2 with /St 10,
// so it is numbered 10 + (3 − 2) = 11; the target's second page, now at index 3, resumes its own
// numbering at 2.
TEST(CatalogMergeTest, PageLabelsNumberEachPartAsItsDocument) {
    struct Insert {
        int32_t pages;
        std::string labels;  // the source's /Nums, "" for none
        int32_t after, start, count;
    };
    struct Case {
        const char* what;
        int32_t targetPages;
        std::string targetLabels;
        std::vector<Insert> inserts;
        std::string expected;
    };
    // An unlabelled source after labelled pages is given a plain decimal range starting at 1, "3
    // D".
    const Case cases[] = {
        {"source without labels after labelled pages",
         3,
         "0 << /S /r >>",
         {{2, "", 3, 1, 2}},
         "0 r | 3 D"},
        {"labelled source after pages without",
         3,
         "",
         {{2, "0 << /S /A /P (X-) >>", 3, 1, 2}},
         "0 D | 3 A PX-"},
        {"in the middle: the target's pages after go on",
         4,
         "0 << /S /D >>",
         {{2, "0 << /S /r >>", 2, 1, 2}},
         "0 D | 2 r | 4 D St3"},
        {"partial source from a later page",
         2,
         "0 << /S /D >>",
         {{5, "0 << /S /r >> 2 << /S /D /St 10 >>", 1, 4, 2}},
         "0 D | 1 D St11 | 3 D St2"},
        {"a target range starting where the block goes",
         4,
         "0 << /S /r >> 2 << /S /D >>",
         {{1, "0 << /S /A >>", 2, 1, 1}},
         "0 r | 2 A | 3 D"},
        {"unlabelled source from a later page",
         2,
         "0 << /S /r >>",
         {{5, "", 2, 3, 2}},
         "0 r | 2 D St3"},
        {"labels arriving after documents without",
         2,
         "",
         {{2, "", 2, 1, 2}, {1, "0 << /S /r >>", 4, 1, 1}},
         "0 D | 2 D | 4 r"},
        {"no labels anywhere", 2, "", {{2, "", 2, 1, 2}}, ""},
        {"a range past the last page, a number at the end of the range",
         2,
         "0 << /S /D /St 2147483647 >> 2147483646 << /S /r >>",
         {{1, "", 1, 1, 1}},
         "0 D St2147483647 | 1 D | 2 D St2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = Load(Document(
            c.targetPages,
            c.targetLabels.empty() ? "" : "/PageLabels << /Nums [" + c.targetLabels + "] >>"));
        std::vector<std::unique_ptr<TqzPDDocument>> sources;
        for (const Insert& insert : c.inserts) {
            sources.push_back(Load(Document(
                insert.pages,
                insert.labels.empty() ? "" : "/PageLabels << /Nums [" + insert.labels + "] >>")));
            // Each insert is applied to the target as left by the one before, so later positions
            // count the pages added earlier.
            target->InsertPages(insert.after, *sources.back(), insert.start, insert.count,
                                TqzPageInsertFlages::InsertAll);
        }
        EXPECT_EQ(LabelsOf(*target), c.expected);
    }
}

// Inserting pages 1 and 2 after page 2 makes pages 3 and 4 copies, and each kind of catalog data
// must appear twice, not once and not repeatedly.
TEST(CatalogMergeTest, DocumentIntoItselfGetsASecondSetOfEverything) {
    // Source and target are one catalog: what is read is added to as it is
    // merged, and must be taken once.
    PdfBuilder b = Document(
        2,
        "/Names << /Dests << /Names [(top) [4 0 R /Fit]] >> >> /OCProperties << /OCGs [100 0 R] /D "
        "<< /OFF [100 0 R] /Order [100 0 R] /RBGroups [[100 0 R]] >> >> /AcroForm << /Fields [101 "
        "0 R] "
        "/DR << /Font << /F1 3 0 R >> >> /CO [101 0 R] >> /PageLabels << /Nums [0 << /S /r >>] >>");
    b.Set(100, "<< /Type /OCG /Name (L) >>");
    b.Set(101, "<< /Subtype /Widget /FT /Tx /T (f) /V (v) /Rect [0 0 1 1] /P 4 0 R >>");
    SetAnnots(b, 1, "101 0 R << /Subtype /Link /Rect [0 0 1 1] /Dest (top) >>");
    auto doc = Load(b);
    // The same document is both source and target, and the test expects exactly two copies to be
    // added, as pages 3 and 4.
    doc->InsertPages(2, *doc, 1, 2, TqzPageInsertFlages::InsertAll);
    ASSERT_EQ(doc->GetPageCount(), 4);
    EXPECT_EQ(NamedPage(*doc, "top"), 1);
    EXPECT_EQ(NamedPage(*doc, "top_1"), 3);
    // The original link on page 1 still says "top", while its copy on page 3 says "top_1", the
    // name given to the copied destination.
    EXPECT_EQ(Text(Annots(*doc, 1)[1]->LookUp("Dest")), "top");
    EXPECT_EQ(Text(Annots(*doc, 3)[1]->LookUp("Dest")), "top_1");
    const LayerState layers = LayersOf(*doc);
    // The copied group keeps the name "L", so the off list and the order both name "L" twice.
    EXPECT_EQ(layers.off, (std::vector<std::string>{"L", "L"}));
    EXPECT_EQ(layers.order, (std::vector<std::string>{"L", "L"}));
    auto* fields =
        static_cast<TqzPDArray*>(DictAt(Catalog(*doc).LookUp("AcroForm"))->LookUp("Fields"));
    ASSERT_EQ(fields->GetLength(), 2);
    // The copied field is renamed against the original and keeps its value "v".
    EXPECT_EQ(Text(DictAt(fields->Get(1))->LookUp("T")), "f_1");
    EXPECT_EQ(Text(DictAt(fields->Get(1))->LookUp("V")), "v");
    // The copied pages start a range of their own at index 2, in the same style r.
    EXPECT_EQ(LabelsOf(*doc), "0 r | 2 r");
}

TEST(CatalogMergeTest, AttachedFilesJoinUnderTheirNamesRenamedWhereTaken) {
    // Builds the text of a file specification whose /F and /UF both give `name` and whose /EF
    // points at stream object `stream`.
    const auto fileSpec = [](const std::string& name, int32_t stream) {
        return "<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " + Ref(stream) + " >> >>";
    };
    PdfBuilder a = Document(1, "/Names << /EmbeddedFiles << /Names [(notes.txt) 100 0 R] >> >>", "A");
    a.Set(100, fileSpec("notes.txt", 101));
    a.SetStream(101, "<< /Type /EmbeddedFile >>", "first notes");
    PdfBuilder b = Document(1, "/Names << /EmbeddedFiles 102 0 R >>", "B");
    b.Set(102, "<< /Kids [103 0 R] >>");
    // The source's files sit in a leaf below the root, which the merge must walk to find them.
    b.Set(103, "<< /Names [(data.csv) 100 0 R (notes.txt) 104 0 R] /Limits [(data.csv) (notes.txt)] >>");
    // Source objects 100 and 101 reuse the target's numbers for different content, so copies must
    // not mix up the two documents' objects.
    b.Set(100, fileSpec("data.csv", 101));
    b.SetStream(101, "<< /Type /EmbeddedFile >>", "1,2,3");
    b.Set(104, fileSpec("notes.txt", 105));
    b.SetStream(105, "<< /Type /EmbeddedFile >>", "second notes");
    auto target = Load(a);
    auto source = Load(b);
    target->MergeDocs(*source, TqzPageInsertFlages::InsertAll);
    auto* names = DictAt(Catalog(*target).LookUp("Names"));
    ASSERT_NE(names, nullptr);
    std::vector<std::string> files;
    for (const TqzNameTreeEntry& entry : ReadNameTree(names->LookUp("EmbeddedFiles"))) {
        // Each tree value is taken to be a reference and is read by its object number.
        auto* spec = DictAt(target->GetBaseDoc()->GetObject(entry.Value->GetObjNumber()));
        ASSERT_NE(spec, nullptr) << entry.Key;
        files.push_back(entry.Key + "=" + Text(spec->LookUp("F")));
    }
    // Only the tree key of the clashing file is renamed, to "notes.txt_1"; the file name in its
    // specification stays "notes.txt".
    EXPECT_EQ(files, (std::vector<std::string>{"data.csv=data.csv", "notes.txt=notes.txt",
                                               "notes.txt_1=notes.txt"}));
    // The saved-file check runs only where pdfdetach is available; without it the test ends with
    // the in-memory checks.
    if (qz::testing::HaveTool("pdfdetach")) {
        qz::testing::TempDir dir("qz-attached");
        const auto out = dir.File("merged.pdf");
        TqzPDSaveFlags flags;
        flags.Full = true;
        target->SaveDocument(out, flags);
        // Attachment 3 in pdfdetach's numbering is the third in tree order, "notes.txt_1", whose
        // stream must hold the source's "second notes".
        const auto saved = qz::testing::RunProgram({"pdfdetach", "-save", "3", "-o", dir.File("third").string(),
                                                   out.string()});
        EXPECT_TRUE(saved.Succeeded()) << saved.Describe();
        EXPECT_EQ(platform::ReadFileBytes(dir.File("third")), "second notes");
    }
}

}  // namespace
}  // namespace qz::document
