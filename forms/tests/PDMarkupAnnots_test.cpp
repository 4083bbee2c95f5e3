/*
 * Checks the markup-family annotation wrappers (text markups, caret, note, free text, stamp, link,
 * file attachment) against dictionaries loaded from generated one-page PDFs. Each test builds a
 * page whose /Annots array holds literal annotation dictionaries. It wraps one dictionary with a
 * kind's reading constructor, then compares what the getters return and what the setters leave in
 * the dictionary. Other tests cover defaults of objects built without a dictionary, refusal of
 * entries of the wrong PDF type, and the flip between top-down y values and PDF y on the 792-high
 * page. The last test saves the edited document and has qpdf and a pikepdf script confirm the
 * written entries.
 */
#include "forms/annotations/PDMarkupAnnots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "document/PDAction.h"
#include "document/PDDestination.h"
#include "document/PDDocument.h"
#include "document/PDFileSpec.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/tests/FormsTestSupport.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::forms {
namespace {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

// A loaded one-page document (612 x 792) whose page lists `annots`; the
// kinds are built over the dictionaries by their own reading constructors.
struct Fixture {
    // Owns the loaded document; `page` is taken from it and is only valid while it lives.
    std::unique_ptr<document::TqzPDDocument> doc;
    document::TqzPDPage* page = nullptr;

    // Delegates to the builder overload, so both constructors load through the same LoadForms call
    // and take page 1.
    explicit Fixture(const std::vector<std::string>& annots) : Fixture(testing::AnnotPageBuilder(annots)) {}
    explicit Fixture(const qz::testing::PdfBuilder& builder) : doc(testing::LoadForms(builder.Write())) {
        page = doc->GetPage(1);
    }
    // Reads entry `index` of the page's /Annots array with unchecked casts, which assume /Annots
    // is an array and the entry a dictionary. Returning the live dictionary lets a test inspect
    // exactly what a setter wrote.
    TqzPDDictionary* Dict(int32_t index = 0) const {
        const auto* list = static_cast<const TqzPDArray*>(page->GetDict()->LookUp("Annots"));
        return static_cast<TqzPDDictionary*>(list->Get(index));
    }
    // Builds a new wrapper over the same dictionary on each call, so reading again shows what
    // reached the dictionary rather than what one wrapper holds in memory.
    template <class Kind>
    std::unique_ptr<Kind> Read(int32_t index = 0) const {
        return std::make_unique<Kind>(doc.get(), page, Dict(index));
    }
};

// Returns the name's value, or "<not a name>" when the key is missing or holds another PDF type,
// so a setter that wrote a string instead of a name fails the comparison rather than crashing.
std::string NameOf(const TqzPDDictionary& dict, std::string_view key) {
    const TqzPDBaseObject* entry = dict.LookUp(key);
    return entry != nullptr && entry->IsName() ? static_cast<const core::TqzPDName*>(entry)->GetValue()
                                               : "<not a name>";
}

// Walks every key position, so a setter that appended a second entry for a key instead of
// replacing the first shows up as a count of 2.
int32_t CountKey(const TqzPDDictionary& dict, std::string_view key) {
    int32_t count = 0;
    for (int32_t i = 0; i < dict.GetLength(); ++i) count += dict.GetKey(i) == key ? 1 : 0;
    return count;
}

// ---- markups ----

TEST(MarkupAnnots, KindsOfNewAndReadMarkups) {
    // Each markup type paired with the annotation type a new TqzPDMarkUpAnnot of it must report.
    const std::vector<std::pair<TqzMarkUpType, TqzPDAnnotType>> kinds = {
        {TqzMarkUpType::maHighlight, TqzPDAnnotType::annotHighlight},
        {TqzMarkUpType::maUnderline, TqzPDAnnotType::annotUnderline},
        {TqzMarkUpType::maSquiggly, TqzPDAnnotType::annotSquiggly},
        {TqzMarkUpType::maStrikeOut, TqzPDAnnotType::annotStrikeOut},
    };
    for (const auto& [markup, type] : kinds) EXPECT_EQ(TqzPDMarkUpAnnot(markup).GetType(), type);

    // Subtypes sit at indexes 0 to 3, and each is read back with the class of that subtype.
    Fixture f({"<< /Type /Annot /Subtype /StrikeOut /Rect [0 0 10 10] >>", "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Underline /Rect [0 0 10 10] >>", "<< /Type /Annot /Subtype /Squiggly /Rect [0 0 10 10] >>"});
    EXPECT_EQ(f.Read<TqzPDStrikeOutAnnot>(0)->GetType(), TqzPDAnnotType::annotStrikeOut);
    EXPECT_EQ(f.Read<TqzPDHighlightAnnot>(1)->GetType(), TqzPDAnnotType::annotHighlight);
    EXPECT_EQ(f.Read<TqzPDUnderlineAnnot>(2)->GetType(), TqzPDAnnotType::annotUnderline);
    EXPECT_EQ(f.Read<TqzPDSquigglyAnnot>(3)->GetType(), TqzPDAnnotType::annotSquiggly);
}

TEST(MarkupAnnots, QuadPointsWriteFromTheTopAndReadBackAsGiven) {
    Fixture f({"<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 0 0 0 0 0 0 0] >>",
               "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Underline /Rect [0 0 10 10] /QuadPoints [1 2.5 3 4] >>"});
    auto highlight = f.Read<TqzPDHighlightAnnot>(0);
    EXPECT_EQ(highlight->GetQuadPoints(), "0,0,0,0,0,0,0,0");  // as stored, before anything is set
    // The setter takes top-down y values and writes them flipped against the page height of 792,
    // storing each number as a real: y 20 becomes 792 - 20 = 772 and y 40 becomes 752, while x is
    // written unchanged.
    highlight->SetQuadPoints(10, 20, 110, 20, 10, 40, 110, 40);
    const auto& points = static_cast<const TqzPDArray&>(*f.Dict(0)->LookUp("QuadPoints"));
    const std::vector<double> expected = {10, 772, 110, 772, 10, 752, 110, 752};
    ASSERT_EQ(points.GetLength(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(points.Get(i)->IsReal());
        EXPECT_EQ(static_cast<const core::TqzPDReal*>(points.Get(i))->GetValue(), expected[static_cast<size_t>(i)]);
    }
    // The getter returns the top-down values last given, not the flipped ones stored in the
    // dictionary.
    EXPECT_EQ(highlight->GetQuadPoints(), "10,20,110,20,10,40,110,40");

    // /QuadPoints is never made, nor lengthened.
    f.Read<TqzPDHighlightAnnot>(1)->SetQuadPoints(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(f.Dict(1)->LookUp("QuadPoints"), nullptr);
    f.Read<TqzPDUnderlineAnnot>(2)->SetQuadPoints(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(static_cast<const TqzPDArray*>(f.Dict(2)->LookUp("QuadPoints"))->GetLength(), 4);

    // A wrapper built without a dictionary keeps the values itself and formats them with no
    // trailing zeros, e.g. 1 rather than 1.0.
    TqzPDMarkUpAnnot fresh(TqzMarkUpType::maHighlight);
    fresh.SetQuadPoints(0.5, 1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(fresh.GetQuadPoints(), "0.5,1,2,3,4,5,6,7");
}

// ---- caret, note, free text, stamp ----

TEST(MarkupAnnots, CaretSymbol) {
    // Index 0 has no /Sy; index 1 has /Sy /P.
    Fixture f({"<< /Type /Annot /Subtype /Caret /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Caret /Rect [0 0 10 10] /Sy /P >>"});
    auto plain = f.Read<TqzPDCaretAnnot>(0);
    // A missing /Sy reads as csNone.
    EXPECT_EQ(plain->GetCaretSymbol(), TqzCaretSymbol::csNone);
    plain->SetCaretSymbol(TqzCaretSymbol::csParagraph);
    EXPECT_EQ(NameOf(*f.Dict(0), "Sy"), "P");
    auto paragraph = f.Read<TqzPDCaretAnnot>(1);
    EXPECT_EQ(paragraph->GetCaretSymbol(), TqzCaretSymbol::csParagraph);
    paragraph->SetCaretSymbol(TqzCaretSymbol::csNone);
    // csNone is written as the name None rather than by removing /Sy.
    EXPECT_EQ(NameOf(*f.Dict(1), "Sy"), "None");
    EXPECT_EQ(paragraph->GetCaretSymbol(), TqzCaretSymbol::csNone);
    // A caret built without a dictionary still reports the Caret type.
    EXPECT_EQ(TqzPDCaretAnnot().GetType(), TqzPDAnnotType::annotCaret);
}

TEST(MarkupAnnots, NoteEntriesOfTheWrongKindAreRefused) {
    // Each note holds one entry of the wrong PDF type: /Open as a string, /State as an integer,
    // /StateModel as a name.
    Fixture f({"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Open (true) >>",
               "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /State 5 >>",
               "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /StateModel /Review >>"});
    // Getters throw ExBadAnnotation for a wrong-typed entry instead of falling back to a default.
    EXPECT_THROW(f.Read<TqzPDTextAnnot>(0)->GetOpen(), document::ExBadAnnotation);
    EXPECT_THROW(f.Read<TqzPDTextAnnot>(1)->GetState(), document::ExBadAnnotation);
    EXPECT_THROW(f.Read<TqzPDTextAnnot>(2)->GetStateModel(), document::ExBadAnnotation);
    // The setters replace the bad entry, keeping one per key.
    auto note = f.Read<TqzPDTextAnnot>(0);
    note->setOpen(true);
    EXPECT_TRUE(note->GetOpen());
    // Only one /Open key remains after the string entry is replaced by the boolean.
    EXPECT_EQ(CountKey(*f.Dict(0), "Open"), 1);
}

TEST(MarkupAnnots, NoteEntriesReadBackWhatWasWritten) {
    // Index 0 holds a boolean /Open and a literal /State; index 1 holds neither.
    Fixture f({"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Open true /State (Marked) >>",
               "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>"});
    auto read = f.Read<TqzPDTextAnnot>(0);
    EXPECT_TRUE(read->GetOpen());
    EXPECT_EQ(read->GetState(), "Marked");
    read->setOpen(false);
    // The boolean stored in /Open itself changes, not only the wrapper's copy.
    EXPECT_FALSE(static_cast<const core::TqzPDBoolean*>(f.Dict(0)->LookUp("Open"))->GetValue());
    read->SetState("Unmarked");
    EXPECT_EQ(read->GetState(), "Unmarked");

    auto fresh = f.Read<TqzPDTextAnnot>(1);
    // A missing /Open reads as false.
    EXPECT_FALSE(fresh->GetOpen());
    fresh->SetState("Accepted");
    fresh->SetStateModel("Review");
    // Written as FEFF hexadecimal strings, read back as the text set.
    const auto* state = static_cast<const core::TqzPDString*>(f.Dict(1)->LookUp("State"));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->IsHexString());
    // The hex text begins with FEFF, the UTF-16BE byte order mark of PDF text strings.
    EXPECT_EQ(state->GetString().substr(0, 4), "FEFF");
    // New wrappers decode the hex strings back to the text that was set.
    EXPECT_EQ(f.Read<TqzPDTextAnnot>(1)->GetState(), "Accepted");
    EXPECT_EQ(f.Read<TqzPDTextAnnot>(1)->GetStateModel(), "Review");
}

TEST(MarkupAnnots, FreeTextAlignmentAndIntent) {
    // Index 0 has valid /Q and /IT; index 1 has /Q 7, outside the known alignments, and /IT as a
    // string.
    Fixture f({"<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /Q 0 /IT /FreeTextCallout >>",
               "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /Q 7 /IT (x) >>"});
    auto text = f.Read<TqzPDFreeTextAnnot>(0);
    EXPECT_EQ(text->GetTextAllign(), TqzFreeTextAllign::ftLeftJustified);
    text->SetTextAllign(TqzFreeTextAllign::ftCentered);
    ASSERT_TRUE(f.Dict(0)->LookUp("Q")->IsInteger());
    // Alignments are written as integers: 0 left, 1 centered, 2 right, as the checks in this test
    // show.
    EXPECT_EQ(static_cast<const core::TqzPDInteger*>(f.Dict(0)->LookUp("Q"))->GetValue(), 1);
    EXPECT_EQ(text->GetIntent(), TqzFreeTextIntent::ftCallout);
    text->SetIntent(TqzFreeTextIntent::ftTypeWriter);
    // The intent is written as the prefixed name, matching the FreeTextCallout form read above.
    EXPECT_EQ(NameOf(*f.Dict(0), "IT"), "FreeTextTypeWriter");
    text->SetIntent(TqzFreeTextIntent::ftNone);  // no intent: no /IT at all
    EXPECT_EQ(f.Dict(0)->LookUp("IT"), nullptr);
    EXPECT_EQ(text->GetIntent(), TqzFreeTextIntent::ftNone);

    auto odd = f.Read<TqzPDFreeTextAnnot>(1);
    // An unknown /Q falls back to left-justified and a string /IT to ftNone without throwing,
    // unlike the note getters.
    EXPECT_EQ(odd->GetTextAllign(), TqzFreeTextAllign::ftLeftJustified);
    EXPECT_EQ(odd->GetIntent(), TqzFreeTextIntent::ftNone);
    odd->SetTextAllign(TqzFreeTextAllign::ftRightJustified);
    // Setting replaces the out-of-range 7 with 2 for right-justified.
    EXPECT_EQ(static_cast<const core::TqzPDInteger*>(f.Dict(1)->LookUp("Q"))->GetValue(), 2);

    // The font record is the annotation's own and stays the same object.
    TqzPDFreeTextAnnot fresh;
    fresh.GetFont().SetSize(12);
    // GetFont returns a reference to one stored object, so SetSize on it changes what later calls
    // see.
    EXPECT_EQ(&fresh.GetFont(), &fresh.GetFont());
    EXPECT_EQ(fresh.GetFont().GetSize(), 12);
}

TEST(MarkupAnnots, StampIconAndName) {
    // Index 0 names a standard icon, index 1 a name outside the icon set, and index 2 has no
    // /Name.
    Fixture f({"<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /Name /Approved >>",
               "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /Name /OurOwnStamp >>",
               "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] >>"});
    auto approved = f.Read<TqzPDRubberStampAnnot>(0);
    EXPECT_EQ(approved->GetIconName(), TqzRubberStampIcon::riApproved);
    EXPECT_EQ(approved->GetStampName(), "Approved");
    approved->SetIconName(TqzRubberStampIcon::riNotForPublicRelease);
    EXPECT_EQ(NameOf(*f.Dict(0), "Name"), "NotForPublicRelease");
    // GetStampName follows the /Name the icon setter wrote.
    EXPECT_EQ(approved->GetStampName(), "NotForPublicRelease");

    auto custom = f.Read<TqzPDRubberStampAnnot>(1);
    EXPECT_EQ(custom->GetStampName(), "OurOwnStamp");
    // An unknown name keeps its text in GetStampName while the icon falls back to riDraft; a
    // missing /Name also gives riDraft.
    EXPECT_EQ(custom->GetIconName(), TqzRubberStampIcon::riDraft);
    EXPECT_EQ(f.Read<TqzPDRubberStampAnnot>(2)->GetIconName(), TqzRubberStampIcon::riDraft);

    TqzPDRubberStampAnnot fresh;
    EXPECT_EQ(fresh.GetType(), TqzPDAnnotType::annotStamp);
    EXPECT_EQ(fresh.GetIconName(), TqzRubberStampIcon::riDraft);
    // Each value from 0 through riForPublicRelease must have a name that RubberStampIconFromName
    // accepts and maps back to the same icon; the index goes into the failure message.
    for (int32_t i = 0; i <= static_cast<int32_t>(TqzRubberStampIcon::riForPublicRelease); ++i) {
        TqzRubberStampIcon back = TqzRubberStampIcon::riDraft;
        const auto icon = static_cast<TqzRubberStampIcon>(i);
        ASSERT_TRUE(RubberStampIconFromName(RubberStampIconName(icon), back)) << i;
        EXPECT_EQ(back, icon);
    }
}

// ---- link ----

TEST(MarkupAnnots, LinkActionIsReadOnceAndASetOneIsBorrowed) {
    // Index 0 has a URI action and /H /O; index 1 has no /A.
    Fixture f({"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /H /O /A << /S /URI /URI (http://example.org/) >> >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"});
    auto link = f.Read<TqzPDLinkAnnot>(0);
    EXPECT_EQ(link->GetType(), TqzPDAnnotType::annotLink);
    document::TqzPDAction* read = link->GetAction();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), document::TqzPDActionType::actionURI);
    EXPECT_EQ(link->GetAction(), read);  // kept, not made again

    document::TqzPDURIAction mine("http://example.com/");
    // SetAction stores the pointer without taking it over: `mine` lives on the stack and is
    // destroyed by this scope, not by the link.
    link->SetAction(&mine);
    EXPECT_EQ(link->GetAction(), &mine);
    // Clearing the set action makes GetAction return the one read from /A again, so the read
    // action is still held.
    link->SetAction(nullptr);
    EXPECT_EQ(link->GetAction(), read);

    // /H /O reads as outline; lhPush is written as the name P.
    EXPECT_EQ(link->GetHighLightType(), TqzLinkHighlightType::lhOutline);
    link->SetHighLightType(TqzLinkHighlightType::lhPush);
    EXPECT_EQ(NameOf(*f.Dict(0), "H"), "P");

    // Without /A there is no action: nothing to crash on.
    EXPECT_EQ(f.Read<TqzPDLinkAnnot>(1)->GetAction(), nullptr);
    // A link built without a dictionary also has no action.
    EXPECT_EQ(TqzPDLinkAnnot().GetAction(), nullptr);
}

TEST(MarkupAnnots, LinkDestinationOnlyFromAnArray) {
    // Index 0 uses a named destination; index 1 an explicit array naming object 3 with /Fit.
    Fixture f({"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest /Chapter1 >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"});
    // A name in /Dest gives no destination; only the array form is resolved.
    EXPECT_EQ(f.Read<TqzPDLinkAnnot>(0)->GetDestination(), nullptr);
    auto link = f.Read<TqzPDLinkAnnot>(1);
    document::TqzPDDestination* destination = link->GetDestination();
    ASSERT_NE(destination, nullptr);
    // The page reference in the array resolves to the fixture's page, and /Fit maps to FitAll.
    EXPECT_EQ(destination->GetPage(), f.page);
    EXPECT_EQ(destination->GetDisplayOption(), document::TqzPageDisplayOptions::FitAll);
    // A second call returns the same destination object.
    EXPECT_EQ(link->GetDestination(), destination);
}

// ---- file attachment ----

// A page with a file attachment whose /FS is `fs`; when `data` is given,
// object 5 is an embedded file stream holding it (Flate-compressed) that
// `fs` may refer to as 5 0 R.
Fixture AttachmentFixture(const std::string& annotExtra, const std::string& fs, const std::string* data = nullptr) {
    // The annotation is the page's only entry; `annotExtra` is spliced in before /FS as raw text.
    qz::testing::PdfBuilder b = testing::AnnotPageBuilder(
        {"<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] " + annotExtra + " /FS " + fs + " >>"});
    if (data != nullptr) b.AddStream("<< /Type /EmbeddedFile >>", *data, true);
    // Returned by value, moving the document's unique_ptr; the page pointer stays valid because
    // the document itself is on the heap.
    return Fixture(b);
}

TEST(MarkupAnnots, AttachmentNewObjectDefaults) {
    // Built without a dictionary, so every value comes from the class defaults.
    TqzPDFileAttachmentAnnot fresh;
    EXPECT_EQ(fresh.GetType(), TqzPDAnnotType::annotFileAttachment);
    // New attachments default to a push-pin icon in red DeviceRGB (1, 0, 0).
    EXPECT_EQ(fresh.GetAttachmentIcon(), TqzFileAttachmentIcon::faPushPin);
    const TqzPDColorValue colour = fresh.GetIconColor();
    EXPECT_EQ(colour.ColorSpace, TqzPDColorSpaceType::DeviceRGB);
    EXPECT_EQ(std::vector<double>(colour.Value, colour.Value + 3), (std::vector<double>{1, 0, 0}));
    // The full path stays with a new object: the page side reads the file.
    fresh.SetFileName("/tmp/some folder/report.txt");
    EXPECT_EQ(fresh.GetFileName(), "/tmp/some folder/report.txt");
    fresh.SetAttachmentName("report");
    EXPECT_EQ(fresh.GetAttachmentName(), "report");
    platform::MemoryStream out;
    EXPECT_EQ(fresh.SaveToStream(out), 0);  // nothing embedded
    // Nothing is written to the stream either.
    EXPECT_EQ(out.Size(), 0);
}

TEST(MarkupAnnots, AttachmentReadsItsEntries) {
    // The file spec carries both /F and /UF with different names, so the result shows which one
    // wins; /Subj is a UTF-16 hex string.
    Fixture f = AttachmentFixture("/Name /Paperclip /C [0 1 0] /T (Ann) /Subj <FEFF00480069>",
                                  "<< /Type /Filespec /F (old.txt) /UF <FEFF006E00650077002E007400780074> >>");
    auto annot = f.Read<TqzPDFileAttachmentAnnot>();
    EXPECT_EQ(annot->GetAttachmentIcon(), TqzFileAttachmentIcon::faPaperclip);
    // /UF takes precedence over /F.
    EXPECT_EQ(annot->GetFileName(), "new.txt");
    EXPECT_EQ(annot->GetAuthor(), "Ann");
    // The FEFF hex subject is decoded to text.
    EXPECT_EQ(annot->GetSubject(), "Hi");
    const TqzPDColorValue colour = annot->GetIconColor();
    EXPECT_EQ(std::vector<double>(colour.Value, colour.Value + 3), (std::vector<double>{0, 1, 0}));

    // /FS as a plain string is used as the file name itself.
    Fixture plain = AttachmentFixture("", "(plain.txt)");
    EXPECT_EQ(plain.Read<TqzPDFileAttachmentAnnot>()->GetFileName(), "plain.txt");
    // Without /Name a read attachment reports faGraph, unlike the push-pin default of a new
    // object.
    EXPECT_EQ(plain.Read<TqzPDFileAttachmentAnnot>()->GetAttachmentIcon(), TqzFileAttachmentIcon::faGraph);
    // /FS 5 is an integer, neither string nor dictionary, and gives an empty name and no file spec
    // rather than an exception.
    Fixture none = AttachmentFixture("", "5");
    EXPECT_EQ(none.Read<TqzPDFileAttachmentAnnot>()->GetFileName(), "");
    EXPECT_EQ(none.Read<TqzPDFileAttachmentAnnot>()->GetFileSpec(), nullptr);
}

TEST(MarkupAnnots, AttachmentWritesItsEntries) {
    Fixture f = AttachmentFixture("/T (first)", "<< /Type /Filespec /F (old.txt) /UF (old.txt) >>");
    auto annot = f.Read<TqzPDFileAttachmentAnnot>();
    // The second SetAuthor replaces the first /T instead of adding another.
    annot->SetAuthor("Bea");
    annot->SetAuthor("Cid");
    EXPECT_EQ(CountKey(*f.Dict(), "T"), 1);
    EXPECT_EQ(f.Read<TqzPDFileAttachmentAnnot>()->GetAuthor(), "Cid");

    // A name written into the file keeps no folders of the caller's.
    annot->SetFileName("../../secret/evil.txt");
    const auto* spec = static_cast<const TqzPDDictionary*>(f.Dict()->LookUp("FS"));
    // The stripped name also reaches /UF, which the next read takes first.
    EXPECT_EQ(testing::BytesOf(spec->LookUp("F")), "evil.txt");
    EXPECT_EQ(f.Read<TqzPDFileAttachmentAnnot>()->GetFileName(), "evil.txt");  // through /UF

    // Only the colour space and the third component are set; the rest keep the type's defaults.
    TqzPDColorValue blue;
    blue.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
    blue.Value[2] = 1;
    annot->SetIconColor(blue);  // /C was missing: it is added
    EXPECT_EQ(f.Read<TqzPDFileAttachmentAnnot>()->GetIconColor().Value[2], 1.0);
    annot->SetAttachmentIcon(TqzFileAttachmentIcon::faTag);
    EXPECT_EQ(NameOf(*f.Dict(), "Name"), "Tag");
    // The subject stays in the wrapper and is never written to /Subj, so a new wrapper over this
    // dictionary would not see it.
    annot->SetSubject("held only");
    EXPECT_EQ(f.Dict()->LookUp("Subj"), nullptr);
    EXPECT_EQ(annot->GetSubject(), "held only");
}

TEST(MarkupAnnots, SaveToStreamCopiesTheDecodedFileInBlocks) {
    std::string data;
    // A varied byte pattern, so a dropped, repeated or reordered block changes the output.
    for (int32_t i = 0; i < 200000; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
    Fixture f = AttachmentFixture("", "<< /Type /Filespec /F (data.bin) /EF << /F 5 0 R >> >>", &data);
    auto annot = f.Read<TqzPDFileAttachmentAnnot>();

    platform::MemoryStream out;
    // The return value is the count of decoded bytes copied, equal to the original data size.
    EXPECT_EQ(annot->SaveToStream(out), static_cast<int64_t>(data.size()));
    EXPECT_EQ(out.Bytes(), data);

    // From position 0; bytes beyond the written length stay.
    const std::string shortData = "hello";
    // This file spec has no /Type and still resolves its /EF stream.
    Fixture g = AttachmentFixture("", "<< /F (h.txt) /EF << /F 5 0 R >> >>", &shortData);
    platform::MemoryStream longer(std::string("0123456789"));
    longer.SetPosition(7);
    // Writing starts at position 0 although the stream was left at 7, and nothing is truncated
    // afterwards: hello overwrites 01234 and 56789 remains.
    EXPECT_EQ(g.Read<TqzPDFileAttachmentAnnot>()->SaveToStream(longer), 5);
    EXPECT_EQ(longer.Bytes(), "hello56789");

    // Larger than the limit: refused, and no truncated copy is left.
    platform::MemoryStream refused(std::string("previous"));
    // With a limit of 100000 the 200000-byte file is refused with ExLimitExceeded, and the target
    // stream is emptied, losing its previous contents.
    EXPECT_THROW(annot->SaveToStream(refused, 100000), core::ExLimitExceeded);
    EXPECT_EQ(refused.Size(), 0);
    // Exactly at the limit is fine.
    platform::MemoryStream exact;
    // A limit equal to the size is allowed, so only sizes above the limit are refused.
    EXPECT_EQ(annot->SaveToStream(exact, static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
}

// Setters on read annotations of every kind here leave a file that qpdf
// accepts and that an outside reader sees as written.
TEST(MarkupAnnots, WrittenEntriesPassQpdfAndReadBackWithPikepdf) {
    // Needs the qpdf tool and Python with pikepdf.
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    // Each dictionary starts with an entry of the wrong type or one a setter must change or
    // remove: /IC as an integer, /Q as a string, /Open as an integer.
    Fixture f({"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /IC 7 >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /L [1 2 3 4] >>",
               "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 0 0 0 0 0 0 0] >>",
               "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /IT /FreeTextCallout /Q (x) >>",
               "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Open 1 >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"});
    // Value holds four components; for DeviceRGB only the first three are written, as the expected
    // /IC output shows.
    TqzPDColorValue grey{TqzPDColorSpaceType::DeviceRGB, {0.5, 0.5, 0.5, 0}};
    auto square = f.Read<TqzPDSquareAnnot>(0);
    square->SetInteriorColor(grey);
    // A cloudy border is written as /BE with /S /C, and the intensity as its /I.
    square->SetIsCloudy(true);
    square->SetIntensity(1.5);
    auto line = f.Read<TqzPDLineAnnot>(1);
    // Y1 700 is flipped against the page height: 792 - 700 = 92, the second /L value.
    line->SetY1(700);
    // The style set here goes to the second /LE entry; the first is written as /None.
    line->SetLineEndingStyle(TqzLineStyle::laOpenArrow);
    f.Read<TqzPDHighlightAnnot>(2)->SetQuadPoints(10, 20, 110, 20, 10, 40, 110, 40);
    auto freeText = f.Read<TqzPDFreeTextAnnot>(3);
    freeText->SetIntent(TqzFreeTextIntent::ftNone);
    freeText->SetTextAllign(TqzFreeTextAllign::ftRightJustified);
    f.Read<TqzPDTextAnnot>(4)->setOpen(true);
    // A Latin-1 byte is passed in, and pikepdf reads back é, so the text is re-encoded when
    // stored.
    f.Read<TqzPDTextAnnot>(4)->SetState("Caf\xE9");
    // lhNone is written as the name N.
    f.Read<TqzPDLinkAnnot>(5)->SetHighLightType(TqzLinkHighlightType::lhNone);

    qz::testing::TempDir dir;
    const std::filesystem::path path = dir.File("set.pdf");
    document::TqzPDSaveFlags flags;
    flags.Full = true;
    f.doc->SaveDocument(path, flags);
    // qpdf's structural check must pass on the saved file.
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(path));

    // Prints one line per annotation in /Annots order, turning objects into floats and strings so
    // the output is plain text to compare.
    const std::string script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
a = pdf.pages[0].Annots
print([float(x) for x in a[0].IC], str(a[0].BE.S), float(a[0].BE.I))
print([float(x) for x in a[1].L], [str(x) for x in a[1].LE])
print([float(x) for x in a[2].QuadPoints])
print('/IT' in a[3], int(a[3].Q))
print(bool(a[4].Open), str(a[4].State))
print(str(a[5].H))
)";
    const qz::testing::RunResult run = qz::testing::RunProgram({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    // Line four shows /IT removed and /Q as the integer 2; line six shows the link's /H.
    EXPECT_EQ(run.out,
              "[0.5, 0.5, 0.5] /C 1.5\n"
              "[1.0, 92.0, 3.0, 4.0] ['/None', '/OpenArrow']\n"
              "[10.0, 772.0, 110.0, 772.0, 10.0, 752.0, 110.0, 752.0]\n"
              "False 2\n"
              "True Caf\u00e9\n"
              "/N\n");
}

}  // namespace
}  // namespace qz::forms
