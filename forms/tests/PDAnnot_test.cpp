// The annotation base: rectangle conversion and write-back, text entries,
// colour, flags, border, date, page, actions, optional content, the
// factory's choice of kind and the page's typed list.

#include "forms/annotations/PDAnnot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <set>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "document/DictEntries.h"
#include "document/PDAction.h"
#include "document/PDDocInfo.h"
#include "document/PDModelException.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDMediaAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/tests/FormsTestSupport.h"

namespace qz::forms {
namespace {

using testing::AnnotDocument;
using testing::BytesOf;
using testing::PageAnnots;
using testing::RectValues;

// Hands back the annotation's own dictionary, so a test can inspect the exact entries a setter
// wrote rather than only what the getters report.
core::TqzPDDictionary& DictOf(TqzPDAnnot& annot) { return *annot.GetDict(); }

// The one annotation of a page listing `annot`.
struct OneAnnot {
    // Builds a page that lists `annot` as object 4 and collects that page's elements; `page` adds
    // entries to the page dictionary. `doc` is declared before `annots`, so it is initialised
    // first, which `PageAnnots(*doc)` needs.
    explicit OneAnnot(const std::string& annot, const std::string& page = "")
        : doc(AnnotDocument({annot}, page)), annots(PageAnnots(*doc)) {}
    // Uses at(0), so a dictionary the factory makes no element for throws std::out_of_range here
    // instead of dereferencing nothing.
    TqzPDAnnot& operator*() { return *annots.at(0); }
    TqzPDAnnot* operator->() { return annots.at(0); }
    // The elements in `annots` come from this document's page; the document must stay alive for as
    // long as they are used.
    std::unique_ptr<document::TqzPDDocument> doc;
    std::vector<TqzPDAnnot*> annots;
};

// Counts matching keys by position, so a setter that appended a second entry instead of replacing
// the first shows up as 2; LookUp alone would still find one.
int32_t KeyCount(const core::TqzPDDictionary& dict, const std::string& key) {
    int32_t count = 0;
    for (int32_t i = 0; i < dict.GetLength(); ++i) count += dict.GetKey(i) == key ? 1 : 0;
    return count;
}

// A missing entry or a non-array gives an empty vector, so such a value compares equal to {}.
// Integers are widened to double; any other entry is read as a real, so this is only called on
// arrays of numbers.
std::vector<double> ArrayNumbers(const core::TqzPDBaseObject* value) {
    std::vector<double> numbers;
    if (value == nullptr || !value->IsArray()) return numbers;
    const auto& array = static_cast<const core::TqzPDArray&>(*value);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const core::TqzPDBaseObject* entry = array.Get(i);
        numbers.push_back(entry->IsInteger() ? static_cast<double>(static_cast<const core::TqzPDInteger*>(entry)->GetValue())
                                             : static_cast<const core::TqzPDReal*>(entry)->GetValue());
    }
    return numbers;
}

// The page is 612 x 792, and y is read downward from its top: [300 400 100 200] gives left 100,
// top 792 - 400 = 392, right 300, bottom 792 - 200 = 592, the same result as when the corners are
// given the other way round.
TEST(AnnotRectTest, ReadsYDownAndWritesBackWhatItReadsBack) {
    // The top is the higher edge whichever corner comes first.
    OneAnnot upperFirst("<< /Type /Annot /Subtype /Square /Rect [300 400 100 200] /P 3 0 R >>");
    EXPECT_EQ(RectValues(*upperFirst->GetRect()), (std::vector<double>{100, 392, 300, 592}));
    OneAnnot annot("<< /Type /Annot /Subtype /Square /Rect [100 200 300 400] /P 3 0 R >>");
    EXPECT_EQ(RectValues(*annot->GetRect()), (std::vector<double>{100, 392, 300, 592}));

    // Writing flips each y back in the order given: 20 becomes 792 - 20 = 772 and 40 becomes 752,
    // so the stored array is [10 772 30 752] with no reordering.
    annot->SetRect(core::TqzPDRect(10, 20, 30, 40));
    EXPECT_EQ(ArrayNumbers(DictOf(*annot).LookUp("Rect")), (std::vector<double>{10, 772, 30, 752}));
    // Reads back in the coordinates it was set in.
    EXPECT_EQ(RectValues(*annot->GetRect()), (std::vector<double>{10, 20, 30, 40}));
}

// With a null page the height used is 0, so y only changes sign: stored 200 and 400 read as -200
// and -400, and writing -2 and -4 stores 2 and 4.
TEST(AnnotRectTest, WithoutPageTheHeightIsZeroBothWays) {
    auto doc = AnnotDocument({});
    core::TqzPDDictionary dict;
    auto rect = std::make_unique<core::TqzPDArray>();
    for (double v : {100.0, 200.0, 300.0, 400.0}) rect->Add(std::make_unique<core::TqzPDReal>(v));
    dict.Add("Rect", std::move(rect));
    TqzPDAnnot annot(doc.get(), nullptr, &dict);
    EXPECT_EQ(RectValues(*annot.GetRect()), (std::vector<double>{100, -400, 300, -200}));
    annot.SetRect(core::TqzPDRect(1, -2, 3, -4));
    EXPECT_EQ(ArrayNumbers(dict.LookUp("Rect")), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(RectValues(*annot.GetRect()), (std::vector<double>{1, -2, 3, -4}));
}

TEST(AnnotRectTest, SetBeforeReadAndWithoutRectStillWritesTheDictionary) {
    // Never read first: the value still reaches /Rect.
    OneAnnot read("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>");
    // The annotation has no /P, yet the height of 792 still comes from the page that lists it: 92
    // is written as 700 and 192 as 600.
    read->SetRect(core::TqzPDRect(10, 92, 110, 192));
    EXPECT_EQ(ArrayNumbers(DictOf(*read).LookUp("Rect")), (std::vector<double>{10, 700, 110, 600}));
    // No /Rect at all: one is added.
    OneAnnot none("<< /Type /Annot /Subtype /Square >>");
    // A dictionary with no /Rect reads as an invalid rectangle, but it can still be set.
    EXPECT_FALSE(none->GetRect()->GetIsValid());
    none->SetRect(core::TqzPDRect(10, 92, 110, 192));
    EXPECT_EQ(ArrayNumbers(DictOf(*none).LookUp("Rect")), (std::vector<double>{10, 700, 110, 600}));
    EXPECT_EQ(KeyCount(DictOf(*none), "Rect"), 1);
    // A /Rect that cannot take all four values in place is replaced.
    for (const char* stored : {"[1 2]", "[1 2 3 (x)]", "[1 2 3 9 0 R]"}) {
        SCOPED_TRACE(stored);
        // The three stored values are too short, hold a string, or hold a reference; in each case
        // the whole entry is replaced, and KeyCount shows there is still only one.
        OneAnnot odd(std::string("<< /Type /Annot /Subtype /Square /Rect ") + stored + " >>");
        odd->SetRect(core::TqzPDRect(10, 92, 110, 192));
        EXPECT_EQ(ArrayNumbers(DictOf(*odd).LookUp("Rect")), (std::vector<double>{10, 700, 110, 600}));
        EXPECT_EQ(KeyCount(DictOf(*odd), "Rect"), 1);
    }
    // A new object only holds it.
    TqzPDAnnot fresh;
    // A default-constructed annotation has no dictionary and reads -1 for all four values; SetRect
    // then just keeps the new values on the object.
    EXPECT_EQ(RectValues(*fresh.GetRect()), (std::vector<double>{-1, -1, -1, -1}));
    fresh.SetRect(core::TqzPDRect(5, 6, 7, 8));
    EXPECT_EQ(RectValues(*fresh.GetRect()), (std::vector<double>{5, 6, 7, 8}));
}

TEST(AnnotRectTest, FieldWithoutRectTakesItsLastWidgetOnThisPage) {
    // Kid 5 lies on another page (object 9), kid 6 names none: 6 is taken
    // walking from the last; kid 7 is on this page and is last, so it wins.
    auto b = testing::AnnotPageBuilder({"<< /Type /Annot /Subtype /Text /Kids [5 0 R 6 0 R 7 0 R 8 0 R] >>"});
    // Kids 5 and 7 name object 3, the page that lists the field, as their page.
    b.Set(5, "<< /Rect [1 1 2 2] /P 3 0 R >>");
    b.Set(6, "<< /Rect [3 3 4 4] >>");
    b.Set(7, "<< /Rect [5 5 6 6] /P 3 0 R >>");
    // Kid 8 is the last kid but names object 9, which is not in the page tree, so it is passed
    // over. Walking back from it, kid 7 is the first match.
    b.Set(8, "<< /Rect [7 7 8 8] /P 9 0 R >>");
    b.Set(9, "<< /Type /Page >>");
    auto doc = testing::LoadForms(b.Write());
    // Kid 7's [5 5 6 6] reads as left 5, top 792 - 6 = 786, right 6, bottom 792 - 5 = 787.
    EXPECT_EQ(RectValues(*PageAnnots(*doc).at(0)->GetRect()), (std::vector<double>{5, 786, 6, 787}));
}

// Each value is clamped to ±kMaxAnnotCoordinate and NaN becomes 0. Here x1 = NaN gives 0, y1 =
// -1e300 gives -k, x2 = HUGE_VAL gives k and y2 = INT64_MAX gives k. That yields top 792 - k and
// bottom 792 + k.
TEST(AnnotRectTest, HostileNumbersAreClampedNotPassedOn) {
    // Values a file cannot spell but a modified dictionary can hold.
    auto doc = AnnotDocument({});
    core::TqzPDDictionary dict;
    auto rect = std::make_unique<core::TqzPDArray>();
    rect->Add(std::make_unique<core::TqzPDReal>(std::nan("")));
    rect->Add(std::make_unique<core::TqzPDReal>(-1e300));
    rect->Add(std::make_unique<core::TqzPDReal>(HUGE_VAL));
    auto big = std::make_unique<core::TqzPDInteger>(0);
    big->SetValue(std::numeric_limits<int64_t>::max());
    rect->Add(std::move(big));
    dict.Add("Rect", std::move(rect));
    auto rotate = std::make_unique<core::TqzPDInteger>(0);
    rotate->SetValue(std::numeric_limits<int64_t>::min());
    dict.Add("Rotate", std::move(rotate));
    TqzPDAnnot annot(doc.get(), doc->GetPage(1), &dict);
    EXPECT_EQ(RectValues(*annot.GetRect()),
              (std::vector<double>{0, 792 - kMaxAnnotCoordinate, kMaxAnnotCoordinate, 792 + kMaxAnnotCoordinate}));
    // A 64-bit /Rotate below the int32 range is read as the int32 minimum rather than wrapping.
    EXPECT_EQ(annot.GetRotate(), std::numeric_limits<int32_t>::min());
    annot.SetRect(core::TqzPDRect(std::nan(""), -HUGE_VAL, 1, 2));
    // Setting clamps as well: NaN is stored as 0 and -HUGE_VAL as -kMaxAnnotCoordinate, while 1
    // and 2 pass through unchanged.
    EXPECT_EQ(RectValues(*annot.GetRect()), (std::vector<double>{0, -kMaxAnnotCoordinate, 1, 2}));
}

// The same stored string is placed in /Contents, /NM, /T and /M. The three text getters must agree
// on it, whether it is hex or literal, marked UTF-16 (in either hex case), marked UTF-8, plain
// bytes, or empty.
TEST(AnnotTextTest, DecodesEveryStringForm) {
    struct Case {
        const char* stored;
        std::string text;
    };
    const Case cases[] = {
        {"<FEFF00480069>", "Hi"},
        {"<feff00480069>", "Hi"},
        {"<4869>", "Hi"},
        {"(Hi)", "Hi"},
        {"<FEFF00E920AC>", "\xE9\x80"},                // é and € in the code page
        {"(\\376\\377\\000H\\000i)", "Hi"},            // UTF-16 in a literal string
        {"(\\357\\273\\277H\\303\\251)", "H\xE9"},     // UTF-8 marked as such
        {"<486>", "H`"},                               // odd digits: the last one is a high digit
        {"<>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // In "<486>" the odd last digit is completed as a high nibble, so 6 becomes 0x60.
        OneAnnot annot(std::string("<< /Type /Annot /Subtype /Text /Contents ") + c.stored + " /NM " + c.stored +
                       " /T " + c.stored + " /M " + c.stored + " >>");
        EXPECT_EQ(annot->GetContents(), c.text);
        EXPECT_EQ(annot->GetName(), c.text);
        EXPECT_EQ(annot->GetTitle(), c.text);
    }
}

// The setters write UTF-16 with a BOM when the text needs it or the old entry was marked that way,
// and keep hex or literal as it was. A missing or non-string entry gets a hex string if the text
// is UTF-16 and a literal string otherwise.
TEST(AnnotTextTest, SettersKeepTheEntryFormAndAddHexOrLiteral) {
    OneAnnot annot("<< /Type /Annot /Subtype /Text /NM (old) /T <FEFF0041> /Contents 5 >>");
    annot->SetContents("Hi");
    annot->SetName("N\xE9");
    annot->SetTitle("Ann");
    core::TqzPDDictionary& dict = DictOf(*annot);
    // /Contents was a number: replaced by one hexadecimal string.
    EXPECT_EQ(KeyCount(dict, "Contents"), 1);
    ASSERT_TRUE(dict.LookUp("Contents")->IsString());
    EXPECT_TRUE(static_cast<core::TqzPDString*>(dict.LookUp("Contents"))->IsHexString());
    // "Hi" is stored as the BOM FEFF followed by 0048 0069, replacing the integer 5.
    EXPECT_EQ(static_cast<core::TqzPDString*>(dict.LookUp("Contents"))->GetString(), "FEFF00480069");
    // Existing strings keep their form.
    EXPECT_EQ(BytesOf(dict.LookUp("NM")), "N\xE9");
    // /T was already marked UTF-16, so "Ann" is written as FEFF 0041 006E 006E.
    EXPECT_EQ(static_cast<core::TqzPDString*>(dict.LookUp("T"))->GetString(), "FEFF0041006E006E");
    EXPECT_EQ(annot->GetContents(), "Hi");

    // What was written reads back through a fresh reading of the dictionary.
    TqzPDAnnot again(annot.doc.get(), nullptr, &dict);
    // A second element over the same dictionary, with no page, reads the written bytes back as the
    // same text.
    EXPECT_EQ(again.GetContents(), "Hi");
    EXPECT_EQ(again.GetName(), "N\xE9");
    EXPECT_EQ(again.GetTitle(), "Ann");

    OneAnnot plain("<< /Type /Annot /Subtype /Text >>");
    plain->SetTitle("T");
    const auto* title = static_cast<core::TqzPDString*>(DictOf(*plain).LookUp("T"));
    // With no /T present, plain text is added as a literal string.
    EXPECT_FALSE(title->IsHexString());
}

TEST(AnnotTextTest, TitleThatIsNotAStringIsBadOthersKeepTheHeldText) {
    // Only a non-string /T throws ExBadAnnotation. A name in /Contents and an array in /NM read as
    // empty text instead.
    OneAnnot annot("<< /Type /Annot /Subtype /Text /T 5 /Contents /Name /NM [1] >>");
    EXPECT_THROW(annot->GetTitle(), document::ExBadAnnotation);
    EXPECT_EQ(annot->GetContents(), "");
    EXPECT_EQ(annot->GetName(), "");
}

TEST(AnnotFlagsTest, ReadsMaskedBitsAndWritesOneInteger) {
    struct Case {
        const char* stored;
        uint32_t bits;
    };
    // Only integers count, masked to 0x3FF: 1028 = 1024 + 4 keeps 4, -1 keeps all ten bits, and a
    // string or a real reads as 0.
    const Case cases[] = {{"4", 4}, {"1028", 4}, {"-1", 0x3FF}, {"(4)", 0}, {"4.0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        OneAnnot annot(std::string("<< /Type /Annot /Subtype /Text /F ") + c.stored + " >>");
        EXPECT_EQ(annot->GetFlags().Bits(), c.bits);
        annot->SetFlags({TqzPDAnnotFlag::afInvisible, TqzPDAnnotFlag::afLocked});
        core::TqzPDDictionary& dict = DictOf(*annot);
        EXPECT_EQ(KeyCount(dict, "F"), 1);
        ASSERT_TRUE(dict.LookUp("F")->IsInteger());
        // Invisible and Locked are PDF flag bits 1 and 8, so 1 + 128 = 129 is written as one
        // integer, replacing whatever /F held before.
        EXPECT_EQ(static_cast<core::TqzPDInteger*>(dict.LookUp("F"))->GetValue(), 129);
        EXPECT_TRUE(annot->GetFlags().Contains(TqzPDAnnotFlag::afLocked));
    }
}

TEST(AnnotColorTest, EntryCountNamesTheSpace) {
    struct Case {
        const char* stored;
        TqzPDColorSpaceType space;
        std::vector<double> values;
    };
    // One entry means gray, three mean RGB, four mean CMYK, and none means transparent. Unused
    // slots read 0; a non-number reads 0 and 7 is clamped to 1.
    const Case cases[] = {
        {"[1 0 0]", TqzPDColorSpaceType::DeviceRGB, {1, 0, 0, 0}},
        {"[0.5]", TqzPDColorSpaceType::DeviceGray, {0.5, 0, 0, 0}},
        {"[]", TqzPDColorSpaceType::Transparent, {0, 0, 0, 0}},
        {"[0 0.25 0 1]", TqzPDColorSpaceType::DeviceCMYK, {0, 0.25, 0, 1}},
        {"[0.5 (x) 7]", TqzPDColorSpaceType::DeviceRGB, {0.5, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        OneAnnot annot(std::string("<< /Type /Annot /Subtype /Text /C ") + c.stored + " >>");
        const TqzPDColorValue color = annot->GetColor();
        EXPECT_EQ(color.ColorSpace, c.space);
        EXPECT_EQ((std::vector<double>{color.Value[0], color.Value[1], color.Value[2], color.Value[3]}), c.values);
    }
}

TEST(AnnotColorTest, SetWritesOneArrayOfItsSpace) {
    OneAnnot missing("<< /Type /Annot /Subtype /Text >>");
    missing->SetColor({TqzPDColorSpaceType::DeviceRGB, {0, 0.5, 1, 0}});
    // Only as many entries as the space uses are written, three for RGB, and the 4th value is
    // dropped.
    EXPECT_EQ(ArrayNumbers(DictOf(*missing).LookUp("C")), (std::vector<double>{0, 0.5, 1}));
    // Entries are written as reals even when the value is whole, like 0 or 1.
    EXPECT_TRUE(static_cast<core::TqzPDArray*>(DictOf(*missing).LookUp("C"))->Get(0)->IsReal());

    OneAnnot other("<< /Type /Annot /Subtype /Text /C (red) >>");
    other->SetColor({TqzPDColorSpaceType::DeviceCMYK, {0, 0, 0, 1}});
    EXPECT_EQ(KeyCount(DictOf(*other), "C"), 1);
    EXPECT_EQ(ArrayNumbers(DictOf(*other).LookUp("C")), (std::vector<double>{0, 0, 0, 1}));
    // Transparent writes an empty array, which reads back as Transparent.
    other->SetColor({TqzPDColorSpaceType::Transparent, {}});
    EXPECT_EQ(ArrayNumbers(DictOf(*other).LookUp("C")).size(), 0u);
    EXPECT_EQ(other->GetColor().ColorSpace, TqzPDColorSpaceType::Transparent);
}

TEST(AnnotBorderTest, ReadsStyleAndWidthAndWritesOnlyWhatIsSet) {
    TqzPDAnnot fresh;
    // With no dictionary the defaults are width 1 and opacity 100, while a dictionary without /BS
    // reads width 0.
    EXPECT_EQ(fresh.GetBorderWidth(), 1.0);
    EXPECT_EQ(fresh.GetOpacity(), 100.0);

    OneAnnot none("<< /Type /Annot /Subtype /Square >>");
    EXPECT_EQ(none->GetBorderWidth(), 0.0);
    EXPECT_EQ(none->GetOpacity(), 100.0);
    // Setting only the style creates /BS holding just /S, with inset stored as the name I.
    none->SetBorderStyle(TqzAnnotBorderStyle::absInset);
    const auto* bs = static_cast<core::TqzPDDictionary*>(DictOf(*none).LookUp("BS"));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->GetLength(), 1);
    EXPECT_TRUE(bs->LookUp("S")->IsName("I"));

    OneAnnot read("<< /Type /Annot /Subtype /Square /BS << /W 2 /S /D >> >>");
    EXPECT_EQ(read->GetBorderWidth(), 2.0);
    EXPECT_EQ(read->GetBorderStyle(), TqzAnnotBorderStyle::absDashed);
    read->SetBorderWidth(1.5);
    read->SetBorderStyle(TqzAnnotBorderStyle::absUnderline);
    bs = static_cast<core::TqzPDDictionary*>(DictOf(*read).LookUp("BS"));
    // The width and style setters update the existing /BS in place, giving two entries, and the
    // width is stored as a real.
    EXPECT_EQ(bs->GetLength(), 2);
    EXPECT_TRUE(bs->LookUp("W")->IsReal());
    EXPECT_EQ(read->GetBorderWidth(), 1.5);
    EXPECT_EQ(read->GetBorderStyle(), TqzAnnotBorderStyle::absUnderline);

    // An unknown style name reads as solid, and a non-number /W reads as width 0.
    OneAnnot unknown("<< /Type /Annot /Subtype /Square /BS << /S /Z /W (x) >> >>");
    EXPECT_EQ(unknown->GetBorderStyle(), TqzAnnotBorderStyle::absSolid);
    EXPECT_EQ(unknown->GetBorderWidth(), 0.0);
}

TEST(AnnotEntriesTest, DateRotateAndKind) {
    // /M is parsed as a PDF date string; the offset +01'00 does not change the fields checked
    // here.
    OneAnnot annot("<< /Type /Annot /Subtype /Caret /M (D:20240102030405+01'00) /Rotate 90 >>");
    ASSERT_NE(annot->GetDate(), nullptr);
    EXPECT_EQ(annot->GetDate()->GetYear(), 2024);
    EXPECT_EQ(annot->GetDate()->GetSeconds(), 5);
    EXPECT_EQ(annot->GetRotate(), 90);
    annot->SetRotate(180);
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(DictOf(*annot).LookUp("Rotate"))->GetValue(), 180);
    EXPECT_EQ(annot->GetType(), TqzPDAnnotType::annotCaret);
    // A plain element follows /Subtype; a kind's class keeps its kind.
    core::TqzPDDictionary& dict = DictOf(*annot);
    // A plain element re-reads /Subtype on each GetType call, so it follows the change to Ink. The
    // factory-made Caret element keeps reporting Caret.
    TqzPDAnnot plain(annot.doc.get(), nullptr, &dict);
    EXPECT_EQ(plain.GetType(), TqzPDAnnotType::annotCaret);
    document::PutEntry(dict, "Subtype", std::make_unique<core::TqzPDName>("Ink"));
    EXPECT_EQ(plain.GetType(), TqzPDAnnotType::annotInk);
    EXPECT_EQ(annot->GetType(), TqzPDAnnotType::annotCaret);

    // A non-integer /Rotate reads 0, and a non-string /M gives no date.
    OneAnnot other("<< /Type /Annot /Subtype /Caret /Rotate (r) /M 5 >>");
    EXPECT_EQ(other->GetRotate(), 0);
    EXPECT_EQ(other->GetDate(), nullptr);
}

TEST(AnnotEntriesTest, PageFromPElseTheListingPage) {
    auto b = testing::AnnotPageBuilder({"<< /Type /Annot /Subtype /Text /P 3 0 R >>",
                                        "<< /Type /Annot /Subtype /Text >>",
                                        "<< /Type /Annot /Subtype /Text /P 7 0 R >>"});
    // Object 7 is a font, not a page. The third annotation's /P therefore does not count, and,
    // like the one without /P, it reports the page that lists it.
    b.Set(7, "<< /Type /Font >>");
    auto doc = testing::LoadForms(b.Write());
    document::TqzPDPage* page = doc->GetPage(1);
    for (TqzPDAnnot* annot : PageAnnots(*doc)) EXPECT_EQ(annot->GetPage(), page);
    TqzPDAnnot fresh;
    EXPECT_EQ(fresh.GetPage(), nullptr);
}

TEST(AnnotEntriesTest, ActionsAndOptionalContent) {
    OneAnnot annot(
        "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (http://a.b) >> /AA << /E << /S /URI /URI (x) >> >>"
        " /OC << /Type /OCMD /OCGs [] >> >>");
    // Only /A becomes an action. /AA is a dictionary of triggers, and its /E entry is not
    // returned.
    ASSERT_EQ(annot->GetActions().size(), 1u);
    EXPECT_EQ(annot->GetActions()[0]->GetType(), document::TqzPDActionType::actionURI);
    EXPECT_EQ(annot->GetAdditionalAction(), nullptr);  // an /AA dictionary is no action
    ASSERT_NE(annot->GetOCMD(), nullptr);

    OneAnnot group("<< /Type /Annot /Subtype /Link /OC << /Type /OCG /Name (g) >> >>");
    EXPECT_EQ(group->GetActions().size(), 0u);
    EXPECT_EQ(group->GetOCMD(), nullptr);  // a group is valid, just not a membership dictionary
    OneAnnot bad("<< /Type /Annot /Subtype /Link /OC 5 >>");
    // A group reads as null, but an /OC that is not a dictionary at all throws ExBadAnnotation.
    EXPECT_THROW(bad->GetOCMD(), document::ExBadAnnotation);

    std::vector<std::unique_ptr<document::TqzPDAction>> replaced;
    replaced.push_back(document::TqzPDAction::MakeAction(annot.doc.get(), nullptr, document::TqzPDActionType::actionNamed));
    // setActions replaces the whole list: the URI action is gone and the Named one is the only
    // action left.
    annot->setActions(std::move(replaced));
    ASSERT_EQ(annot->GetActions().size(), 1u);
    EXPECT_EQ(annot->GetActions()[0]->GetType(), document::TqzPDActionType::actionNamed);
}

TEST(AnnotEntriesTest, IsValidNeedsTypeAndRectArray) {
    // Valid needs /Type /Annot and an array /Rect. The Text subtype alone, or a /Rect that is a
    // number, is not enough.
    EXPECT_TRUE(OneAnnot("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>")->IsValid());
    EXPECT_FALSE(OneAnnot("<< /Subtype /Text /Rect [0 0 1 1] >>")->IsValid());
    EXPECT_FALSE(OneAnnot("<< /Type /Annot /Subtype /Text /Rect 5 >>")->IsValid());
    EXPECT_FALSE(TqzPDAnnot().IsValid());
}

TEST(AnnotFactoryTest, ChoosesTheKindByExactSubtype) {
    // The order here fixes the indices used below: 7 is PolyLine, 12 is Stamp and 15 is Popup.
    const std::vector<TqzPDAnnotType> made = {
        TqzPDAnnotType::annotText,      TqzPDAnnotType::annotLink,      TqzPDAnnotType::annotFreeText,
        TqzPDAnnotType::annotLine,      TqzPDAnnotType::annotSquare,    TqzPDAnnotType::annotCircle,
        TqzPDAnnotType::annotPolygon,   TqzPDAnnotType::annotPolyLine,  TqzPDAnnotType::annotHighlight,
        TqzPDAnnotType::annotUnderline, TqzPDAnnotType::annotSquiggly,  TqzPDAnnotType::annotStrikeOut,
        TqzPDAnnotType::annotStamp,     TqzPDAnnotType::annotCaret,     TqzPDAnnotType::annotInk,
        TqzPDAnnotType::annotPopup,     TqzPDAnnotType::annotFileAttachment, TqzPDAnnotType::annotSound,
        TqzPDAnnotType::annotMovie,     TqzPDAnnotType::annotScreen,
    };
    std::vector<std::string> dicts;
    for (TqzPDAnnotType type : made) {
        dicts.push_back("<< /Type /Annot /Subtype /" + std::string(AnnotTypeName(type)) + " /Rect [0 0 1 1] >>");
    }
    // None of these gets an element: widgets (also a dictionary without
    // /Subtype) belong to the fields; the rest have no class.
    for (const char* skipped : {"/Widget", "", "/PrinterMark", "/TrapNet", "/Watermark", "/3D", "/square", "(Text)"}) {
        dicts.push_back(std::string("<< /Type /Annot /Subtype ") + skipped + " /Rect [0 0 1 1] >>");
    }
    dicts.push_back("[1 2 3]");
    dicts.push_back("null");
    auto doc = AnnotDocument(dicts);
    const std::vector<TqzPDAnnot*> annots = PageAnnots(*doc);
    // Skipped entries leave no gaps, so element i lines up with made[i].
    ASSERT_EQ(annots.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(AnnotTypeName(made[i]));
        EXPECT_EQ(annots[i]->GetType(), made[i]);
        EXPECT_EQ(annots[i]->GetPage(), doc->GetPage(1));
        EXPECT_EQ(annots[i]->GetDocument(), doc.get());
    }
    // A null dictionary makes no element.
    EXPECT_EQ(TqzPDAnnot::MakeAnnot(doc.get(), nullptr, nullptr), nullptr);

    // Every kind has a class of its own.
    std::set<std::type_index> classes;
    for (TqzPDAnnot* annot : annots) classes.insert(std::type_index(typeid(*annot)));
    // Twenty distinct dynamic types, none of them the base class, so no kind falls back to plain
    // TqzPDAnnot.
    EXPECT_EQ(classes.size(), made.size());
    EXPECT_EQ(classes.count(std::type_index(typeid(TqzPDAnnot))), 0u);
    EXPECT_NE(dynamic_cast<TqzPDRubberStampAnnot*>(annots[12]), nullptr);
    EXPECT_NE(dynamic_cast<TqzPDPopUpAnnot*>(annots[15]), nullptr);
    EXPECT_NE(dynamic_cast<TqzPDPolyLineAnnot*>(annots[7]), nullptr);
}

TEST(AnnotFactoryTest, TypeNamesRoundTrip) {
    EXPECT_EQ(AnnotTypeName(TqzPDAnnotType::annot3D), "3D");
    EXPECT_EQ(AnnotTypeName(TqzPDAnnotType::annotFileAttachment), "FileAttachment");
    // A value outside the enumeration gives an empty name.
    EXPECT_EQ(AnnotTypeName(static_cast<TqzPDAnnotType>(200)), "");
}

TEST(AnnotFactoryTest, BadAnnotsListsGiveNoElements) {
    for (const char* annots : {"/Annots 5", "/Annots << /A 1 >>", "/Annots [1 (x) /N]"}) {
        SCOPED_TRACE(annots);
        // The page text supplies /Annots itself, and the empty list stops the builder from adding
        // its own. An integer, a dictionary, and an array holding no references all give no
        // elements.
        auto b = testing::AnnotPageBuilder({}, annots);
        auto doc = testing::LoadForms(b.Write());
        EXPECT_TRUE(PageAnnots(*doc).empty());
    }
}

TEST(AnnotSaveTest, WrittenEntriesSurviveASave) {
    // /F holds a string, which SetFlags must replace with an integer.
    OneAnnot annot("<< /Type /Annot /Subtype /Square /Rect [100 200 300 400] /F (x) >>");
    annot->SetRect(core::TqzPDRect(50, 60, 70, 80));
    annot->SetContents("Caf\xE9");
    annot->SetFlags({TqzPDAnnotFlag::afPrint});
    annot->SetColor({TqzPDColorSpaceType::DeviceRGB, {1, 0, 0, 0}});
    annot->SetBorderWidth(3);
    platform::MemoryStream out;
    document::TqzPDSaveFlags flags;
    // A full save rewrites every object, so the reloaded file shows the edited dictionary and not
    // the original bytes.
    flags.Full = true;
    annot.doc->SaveDocument(out, flags);

    auto again = testing::LoadForms(out.Bytes());
    TqzPDAnnot& read = *PageAnnots(*again).at(0);
    // Written as y-down values on a 792-high page, the rectangle reads back in the same
    // coordinates after the round trip.
    EXPECT_EQ(RectValues(*read.GetRect()), (std::vector<double>{50, 60, 70, 80}));
    EXPECT_EQ(read.GetContents(), "Caf\xE9");
    // afPrint is PDF flag bit 3, value 4, and it replaced the string (x).
    EXPECT_EQ(read.GetFlags().Bits(), 4u);
    EXPECT_EQ(read.GetColor().Value[0], 1.0);
    EXPECT_EQ(read.GetBorderWidth(), 3.0);
}

}  // namespace
}  // namespace qz::forms
