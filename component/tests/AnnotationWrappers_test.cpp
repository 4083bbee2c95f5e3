// The component's annotation wrappers and its annotation operations: new
// wrappers filled and inserted, wrappers over the annotations of documents
// built for the case, and what a save of the result holds as pikepdf reads
// it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "component/AnnotationWrappers.h"
#include "component/PDFDocument.h"
#include "component/MeasurementUnits.h"
#include "component/PageRange.h"
#include "component/tests/AnnotFacts.h"
#include "component/tests/ComponentTestSupport.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "platform/Streams.h"

namespace qz::component {
namespace {

constexpr platform::TColor kRed = 0x0000FF;
constexpr platform::TColor kGreen = 0x00FF00;

// A two-page document (612 by 792 points) whose first page lists the
// annotations given as PDF text, each its own object, in order. "PAGE2" in
// a text stands for a reference to the second page.
std::string DocumentWithAnnots(const std::vector<std::string>& annots) {
    // The code relies on this layout: object 4 is the first page, which it rewrites below, and
    // object 6 is the second page, which "PAGE2" becomes. Objects 2, 3 and 5 are the page tree,
    // the font and the first page's contents that the rewritten page points to.
    testing::PdfBuilder b = testing::MinimalDocument(2, "P");
    std::string refs;
    // The text is taken by value, so the replacements change only this copy.
    for (std::string text : annots) {
        // Each search starts again from the beginning. This ends because every replacement removes
        // one "PAGE2" and "6 0 R" cannot form a new one.
        for (auto at = text.find("PAGE2"); at != std::string::npos; at = text.find("PAGE2"))
            text.replace(at, 5, "6 0 R");
        // Add returns the new object's number. The references therefore follow the order of
        // `annots`, and an empty vector leaves /Annots [].
        refs += std::to_string(b.Add(text)) + " 0 R ";
    }
    // Set replaces object 4 whole, so the page dictionary is written out again in full with its
    // /Annots array added.
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" +
                 refs + "] >>");
    return b.Write();
}

// The bytes are read from a memory stream. A load that reports false fails the assertion.
void Load(TqzPDFDocument& component, const std::string& bytes) {
    platform::MemoryStream stream(bytes);
    ASSERT_TRUE(component.LoadFromStream(stream, ""));
}

// Saves `component` into `dir`/`name` and returns the path.
fs::path Save(TqzPDFDocument& component, const testing::TempDir& dir, const std::string& name) {
    // The file lives in the temporary directory, so each test's output goes away with `dir`.
    const fs::path path = dir.File(name);
    component.SaveToFile(path, false, false);
    return path;
}

// Reads whitespace-separated numbers until the first word that is not a number. For example, "1 0
// 0" gives {1, 0, 0}, and an empty string gives an empty vector.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    double value = 0;
    while (in >> value) values.push_back(value);
    return values;
}

// ---- lengths and the measurement unit ----

TEST(AnnotationWrapper, FirstUnitTurnsStoredValuesIntoPointsOnce) {
    // A new wrapper has no unit yet, so SetBounds stores the numbers as given, in the order left,
    // top, right, bottom.
    TqzPDFSquareAnnotation square;
    // Before a unit: the raw numbers, read back as stored.
    square.SetBounds(1, 2, 3, 4);
    square.SetBorderWidth(0.5);
    EXPECT_EQ(square.GetRectTop(), 2);

    // The first unit scales what is stored by 72 points per inch: left 1 becomes 72, top 2 becomes
    // 144, right 3 becomes 216, bottom 4 becomes 288, and the width of 0.5 becomes 36.
    square.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    const core::TqzPDRect* rect = square.GetAnnot()->GetRect();
    EXPECT_DOUBLE_EQ(rect->GetLeft(), 72);
    EXPECT_DOUBLE_EQ(rect->GetTop(), 144);
    EXPECT_DOUBLE_EQ(rect->GetRight(), 216);
    EXPECT_DOUBLE_EQ(rect->GetBottom(), 288);
    EXPECT_DOUBLE_EQ(square.GetAnnot()->GetBorderWidth(), 36);
    // The getters divide by the unit again, so 72 points reads back as 1 inch.
    EXPECT_DOUBLE_EQ(square.GetRectLeft(), 1);
    EXPECT_DOUBLE_EQ(square.GetBorderWidth(), 0.5);

    // Setting a unit again only changes how values read: nothing is scaled
    // a second time.
    square.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    // In points, the model's stored 72 reads back unchanged.
    EXPECT_DOUBLE_EQ(square.GetRectLeft(), 72);
    square.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    // The model still holds 72, so this second inch setting scaled nothing.
    EXPECT_DOUBLE_EQ(square.GetAnnot()->GetRect()->GetLeft(), 72);

    // Once the unit is set, a value written reads back the same.
    square.SetRectRight(5);
    // With inches set, 5 is written to the model as 5 × 72 = 360, and the getter divides it back
    // to 5.
    EXPECT_DOUBLE_EQ(square.GetRectRight(), 5);
    EXPECT_DOUBLE_EQ(square.GetAnnot()->GetRect()->GetRight(), 360);

    // A border width never given is the model's default in points, not an
    // inch wide.
    TqzPDFCircleAnnotation circle;
    // The default width is read before any unit exists. The next lines show that setting a unit
    // does not multiply it.
    const double defaultWidth = circle.GetBorderWidth();
    circle.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    EXPECT_DOUBLE_EQ(circle.GetAnnot()->GetBorderWidth(), defaultWidth);
}

// The same first-unit scaling applies to a line's end points, using millimetres. EXPECT_NEAR is
// used because the product by kPointsPerMillimetre need not round-trip exactly.
TEST(AnnotationWrapper, LinePointsFollowTheFirstUnit) {
    TqzPDFLineAnnotation line;
    line.qzLine(10, 20, 30, 40);
    line.SetMeasurementUnit(TqzMeasurementUnit::muMM);
    auto* model = static_cast<forms::TqzPDLineAnnot*>(line.GetAnnot());
    EXPECT_NEAR(model->GetX1(), 10 * kPointsPerMillimetre, 1e-9);
    EXPECT_NEAR(model->GetY2(), 40 * kPointsPerMillimetre, 1e-9);
    EXPECT_NEAR(line.GetY1(), 20, 1e-9);
    EXPECT_NEAR(line.GetX2(), 30, 1e-9);
}

// An annotation read from a document already holds points, so a unit set later only changes the
// reading. Here the page is 792 high, so top = 792 − 720 = 72 points (1 inch), and bottom = 792 −
// 648 = 144 points (2 inches).
TEST(AnnotationWrapper, UnitOnAnExistingAnnotationChangesOnlyHowItReads) {
    TqzPDFDocument component;
    // /Rect as the page-side creation writes it: y of the top edge first.
    Load(component, DocumentWithAnnots({"<< /Type /Annot /Subtype /Square /Rect [72 720 144 648] /BS << /W 2 >> >>"}));
    auto list = component.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 1);
    TqzPDFAnnotation& square = *list->GetAnnotation(0);
    EXPECT_DOUBLE_EQ(square.GetRectTop(), 72);  // points, y down
    square.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    EXPECT_DOUBLE_EQ(square.GetRectLeft(), 1);
    EXPECT_DOUBLE_EQ(square.GetRectBottom(), 2);
    // The document's annotation keeps its size.
    EXPECT_DOUBLE_EQ(square.GetAnnot()->GetRect()->GetRight(), 144);
    EXPECT_DOUBLE_EQ(square.GetAnnot()->GetBorderWidth(), 2);
}

// ---- colours, flags, styles ----

TEST(AnnotationWrapper, ColoursTravelAsBytes) {
    TqzPDFCircleAnnotation circle;
    // The model keeps the colour as DeviceRGB components between 0 and 1, so the green byte 128
    // becomes 128/255 and reads back as the same byte.
    circle.SetBackgroundColor(RGBColor(255, 128, 0));
    const document::TqzPDColorValue c = circle.GetAnnot()->GetColor();
    EXPECT_EQ(c.ColorSpace, document::TqzPDColorSpaceType::DeviceRGB);
    EXPECT_DOUBLE_EQ(c.Value[1], 128 / 255.0);
    EXPECT_EQ(circle.GetBackgroundColor(), RGBColor(255, 128, 0));

    // No colour marks the interior transparent; a colour after it is the
    // interior again.
    circle.SetCircleInteriorColor(platform::clNone);
    auto* model = static_cast<forms::TqzPDCircleAnnot*>(circle.GetAnnot());
    EXPECT_TRUE(model->GetTransparantInterior());
    EXPECT_EQ(circle.GetCircleInteriorColor(), platform::clNone);
    // A real colour clears the flag again.
    circle.SetCircleInteriorColor(kGreen);
    EXPECT_FALSE(model->GetTransparantInterior());
    EXPECT_EQ(circle.GetCircleInteriorColor(), kGreen);

    TqzPDFLineAnnotation line;
    line.SetLineInteriorColor(platform::clNone);
    EXPECT_TRUE(static_cast<forms::TqzPDLineAnnot*>(line.GetAnnot())->GetTransparantInterior());
}

// The eight annotations are read by index, 0 to 7, in the order listed. Indexes 5 to 7 give /C in
// one, zero and four components.
TEST(AnnotationWrapper, ReadColoursAndFlags) {
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({
                        "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /C [1 0 0] /Name /Paperclip >>",
                        "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /IC [0 1 0] >>",
                        "<< /Type /Annot /Subtype /Circle /Rect [10 10 30 30] >>",
                        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 2 >>",
                        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>",
                        "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [0.5] >>",
                        "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [] >>",
                        "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /C [0 1 0 0] >>",
                    }));
    auto list = component.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 8);
    // /C in any space reads as the colour it stands for; an empty /C as none.
    EXPECT_EQ(list->GetAnnotation(5)->GetBackgroundColor(), RGBColor(128, 128, 128));
    EXPECT_EQ(list->GetAnnotation(6)->GetBackgroundColor(), platform::clNone);
    // The four components /C [0 1 0 0] are CMYK with full magenta, which is expected to read as
    // red 255, green 0, blue 255.
    EXPECT_EQ(list->GetAnnotation(7)->GetBackgroundColor(), RGBColor(255, 0, 255));
    // Clearing the colour writes the Transparent colour space, not an empty array.
    list->GetAnnotation(5)->SetBackgroundColor(platform::clNone);
    EXPECT_EQ(list->GetAnnotation(5)->GetAnnot()->GetColor().ColorSpace, document::TqzPDColorSpaceType::Transparent);
    auto& file = dynamic_cast<TqzPDFFileAttachment&>(*list->GetAnnotation(0));
    EXPECT_EQ(file.GetIconColor(), kRed);
    EXPECT_EQ(file.GetFileAttachmentIcon(), TqzFileAttachmentIcon::faPaperclip);
    EXPECT_EQ(dynamic_cast<TqzPDFSquareAnnotation&>(*list->GetAnnotation(1)).GetInteriorColor(), kGreen);
    // A read shape without /IC has no interior: not black.
    EXPECT_EQ(dynamic_cast<TqzPDFCircleAnnotation&>(*list->GetAnnotation(2)).GetCircleInteriorColor(),
              platform::clNone);

    auto& hidden = dynamic_cast<TqzPDFTextAnnotation&>(*list->GetAnnotation(3));
    // /F 2 is the Hidden bit. Setting the print flag adds bit 4, so the bits become 6. The reading
    // still reports annotHidden, which means Hidden wins over Print when the flag is read back.
    hidden.SetAnnotationFlag(TqzAnnotationFlag::annotPrint);
    EXPECT_EQ(hidden.GetAnnot()->GetFlags().Bits(), 6u);
    EXPECT_EQ(hidden.GetAnnotationFlag(), TqzAnnotationFlag::annotHidden);
    // With no /F at all, the wrapper is expected to report annotInvisible.
    EXPECT_EQ(dynamic_cast<TqzPDFTextAnnotation&>(*list->GetAnnotation(4)).GetAnnotationFlag(),
              TqzAnnotationFlag::annotInvisible);
}

TEST(AnnotationWrapper, LinkHighlightRoundTripsEveryMode) {
    // Each highlight mode is written and read back on a new link. The loaded link's /H /N must
    // read back as laNoHighLight.
    for (auto mode : {TqzLinkHighlightType::laInvert, TqzLinkHighlightType::laOutline, TqzLinkHighlightType::laPush,
                      TqzLinkHighlightType::laNoHighLight}) {
        TqzPDFLinkAnnotation link;
        link.SetLinkHighlightType(mode);
        EXPECT_EQ(link.GetLinkHighlightType(), mode);
    }
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({"<< /Type /Annot /Subtype /Link /Rect [10 10 30 30] /H /N >>"}));
    auto list = component.GetAnnotations(1);
    EXPECT_EQ(dynamic_cast<TqzPDFLinkAnnotation&>(*list->GetAnnotation(0)).GetLinkHighlightType(),
              TqzLinkHighlightType::laNoHighLight);
}

TEST(AnnotationWrapper, FreeTextFontIsThePlatformFontOfTheRecord) {
    TqzPDFFreeTextAnnotation freeText;
    platform::PlatformFont font;
    font.Name = "Times New Roman";
    font.Size = 14;
    font.Style = platform::fsBold | platform::fsItalic;
    font.Color = kRed;
    // The name, size, style bits and colour of the font record must all survive the trip through
    // the model.
    freeText.SetFreeTextFont(font);
    const platform::PlatformFont back = freeText.GetFreeTextFont();
    EXPECT_EQ(back.Name, font.Name);
    EXPECT_EQ(back.Size, 14);
    EXPECT_EQ(back.Style, font.Style);
    EXPECT_EQ(back.Color, kRed);
    freeText.SetFreeTextAllignment(TqzFreeTextAllignment::ftaRightJustified);
    EXPECT_EQ(freeText.GetFreeTextAllignment(), TqzFreeTextAllignment::ftaRightJustified);
}

TEST(AnnotationWrapper, TextIsUtf8HereAndCodePageInTheModel) {
    TqzPDFTextAnnotation note;
    // The wrapper takes UTF-8. The model holds the text in the 8-bit code page, where é is one
    // byte, and the getters convert it back to UTF-8.
    note.SetContents("caf\xC3\xA9");  // café
    note.SetAnnotTitle("Jos\xC3\xA9");
    EXPECT_EQ(note.GetAnnot()->GetContents(), "caf\xE9");
    EXPECT_EQ(note.GetContents(), "caf\xC3\xA9");
    EXPECT_EQ(note.GetAnnotTitle(), "Jos\xC3\xA9");
}

TEST(AnnotationWrapper, WithoutModelAnnotationNothingHappens) {
    // A plain wrapper has no model annotation. Its setters change nothing, and its getters return
    // 0 or empty.
    TqzPDFAnnotation plain;
    plain.SetBounds(1, 2, 3, 4);
    plain.SetContents("x");
    plain.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    EXPECT_EQ(plain.GetRectLeft(), 0);
    EXPECT_EQ(plain.GetContents(), "");
    // A square built over a null model is expected to report exactly 0xFFFF as its interior
    // colour.
    EXPECT_EQ(TqzPDFSquareAnnotation(nullptr).GetInteriorColor(), 0xFFFFu);
}

// ---- link actions and destinations ----

TEST(AnnotationWrapper, LinkActionIsWrappedByItsKind) {
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (http://a.example/) >> >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (run.sh) >> >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Named /N /NextPage >> >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /GoTo /D [PAGE2 /Fit] >> >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [PAGE2 /XYZ 5 6 2] >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>",
                    }));
    auto list = component.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 6);
    auto link = [&](int32_t i) -> TqzPDFLinkAnnotation& {
        return dynamic_cast<TqzPDFLinkAnnotation&>(*list->GetAnnotation(i));
    };
    auto* uri = dynamic_cast<TqzPDFURIAction*>(link(0).GetAction());
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(uri->GetURI(), "http://a.example/");
    // An action read from the document is expected to report GetToFree as false.
    EXPECT_FALSE(uri->GetToFree());
    EXPECT_EQ(link(0).GetAction(), uri);  // kept, not made anew
    EXPECT_NE(dynamic_cast<TqzPDFLaunchAction*>(link(1).GetAction()), nullptr);
    // A named action has no wrapper of its own. It comes back as a plain TqzPDFAction whose type
    // is actionNamed.
    TqzPDFAction* named = link(2).GetAction();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetActionType(), document::TqzPDActionType::actionNamed);
    EXPECT_EQ(dynamic_cast<TqzPDFURIAction*>(named), nullptr);
    auto* goTo = dynamic_cast<TqzPDFGoToAction*>(link(3).GetAction());
    ASSERT_NE(goTo, nullptr);
    // Page numbers are 1-based, so the reference to object 6 (the second page) reads as 2.
    EXPECT_EQ(goTo->GetPageNo(), 2);
    EXPECT_EQ(link(3).GetDestination(), nullptr);  // an action, no /Dest

    // A link with /Dest and no /A gives a destination object instead of an action.
    TqzPDFDestination* destination = link(4).GetDestination();
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->GetPageNo(), 2);
    EXPECT_EQ(destination->GetDestinationType(), TqzPDFDestinationType::dtXYZ);
    EXPECT_EQ(destination->GetZoom(), 100);
    EXPECT_EQ(link(4).GetDestination(), destination);
    // A link with neither /A nor /Dest gives no action.
    EXPECT_EQ(link(5).GetAction(), nullptr);
    // Dropping the list frees the wrappers, never the document's actions.
    list.reset();
    list = component.GetAnnotations(1);
    EXPECT_NE(dynamic_cast<TqzPDFURIAction*>(link(0).GetAction()), nullptr);
}

TEST(AnnotationWrapper, DocumentLinkLetsGoOfAGivenActionWithItsWrapper) {
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots(
                        {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (http://a.example/) >> >>"}));
    auto given = std::make_unique<TqzPDFURIAction>();
    given->SetURI("http://b.example/");
    {
        auto list = component.GetAnnotations(1);
        auto& link = dynamic_cast<TqzPDFLinkAnnotation&>(*list->GetAnnotation(0));
        // The given action is owned by the caller, and the link only points to it.
        link.SetAction(given.get());
        EXPECT_EQ(link.GetAction(), given.get());
    }
    // The action is freed only after the list, and with it the wrapper, is gone. The next read
    // comes from the document.
    given.reset();
    // The document's link reads its own action again, not the freed one.
    auto list = component.GetAnnotations(1);
    auto* uri = dynamic_cast<TqzPDFURIAction*>(dynamic_cast<TqzPDFLinkAnnotation&>(*list->GetAnnotation(0)).GetAction());
    ASSERT_NE(uri, nullptr);
    // The document still holds its own URI, so setting an action on the read link did not write it
    // into the document.
    EXPECT_EQ(uri->GetURI(), "http://a.example/");
}

// ---- the component's operations ----

TEST(AnnotationOperations, ListGivesOneWrapperPerKindAndLeavesWidgetsOut) {
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({
                        "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] /DA (/Helv 12 Tf) >>",
                        "<< /Type /Annot /Subtype /Line /Rect [0 0 9 9] /L [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /Circle /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] >>",
                        "<< /Type /Annot /Subtype /Highlight /Rect [0 0 9 9] /QuadPoints [0 9 9 9 0 0 9 0] >>",
                    }));
    // Nine annotations go in and eight come out: the /Widget is not listed.
    auto list = component.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 8);
    const std::vector<TqzPDAnnotType> types = {
        TqzPDAnnotType::annotText,   TqzPDAnnotType::annotLink,   TqzPDAnnotType::annotFreeText,
        TqzPDAnnotType::annotLine,   TqzPDAnnotType::annotSquare, TqzPDAnnotType::annotCircle,
        TqzPDAnnotType::annotFileAttachment, TqzPDAnnotType::annotHighlight};
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        TqzPDFAnnotation* wrapper = list->GetAnnotation(i);
        EXPECT_EQ(wrapper->GetAnnotType(), types[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(wrapper->GetAnnotIsExternal());
        // Every kind the component makes has its wrapper; others the plain one.
        EXPECT_EQ(wrapper->IsInsertable(), i < 7) << i;
    }
    EXPECT_NE(dynamic_cast<TqzPDFFreeTextAnnotation*>(list->GetAnnotation(2)), nullptr);
    // The list's indexes run from 0 to count − 1. Both 8 and −1 are outside that range and raise
    // EAnnotationIndexError.
    EXPECT_THROW(list->GetAnnotation(8), EAnnotationIndexError);
    EXPECT_THROW(list->GetAnnotation(-1), EAnnotationIndexError);
    EXPECT_EQ(component.GetAnnotations(2)->GetCount(), 0);
}

TEST(AnnotationOperations, PageNumbersAreChecked) {
    // A document with nothing loaded returns no list, and inserts and removals do nothing without
    // raising.
    TqzPDFDocument unloaded;
    TqzPDFTextAnnotation note;
    EXPECT_EQ(unloaded.GetAnnotations(1), nullptr);
    EXPECT_NO_THROW(unloaded.InsertAnnotation(note, 1));
    EXPECT_NO_THROW(unloaded.RemoveAnnotation(1, 0));

    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"}));
    // The loaded document has two pages. Pages 0, 3 and −1 are refused by all four operations.
    for (int32_t page : {0, 3, -1}) {
        EXPECT_THROW(component.GetAnnotations(page), EInvalidPageError) << page;
        EXPECT_THROW(component.InsertAnnotation(note, page), EInvalidPageError) << page;
        EXPECT_THROW(component.RemoveAnnotation(page, 0), EInvalidPageError) << page;
        EXPECT_THROW(component.RemoveAnnotation(page, note), EInvalidPageError) << page;
    }
    // A bad index for a removal raises forms::EAnnotIndexError, which is a different type from the
    // list's EAnnotationIndexError.
    for (int32_t index : {1, -1}) EXPECT_THROW(component.RemoveAnnotation(1, index), forms::EAnnotIndexError);
    // A go-to link to a page the document does not have writes nothing.
    TqzPDFGoToAction nowhere(9, TqzPDFDestinationType::dtFit);
    TqzPDFLinkAnnotation link;
    link.SetAction(&nowhere);
    EXPECT_THROW(component.InsertAnnotation(link, 1), EInvalidPageError);
    EXPECT_EQ(component.GetAnnotations(1)->GetCount(), 1);
}

TEST(AnnotationOperations, InsertedSquareIsWrittenInPointsAndListed) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annots");
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({}));
    component.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    TqzPDFSquareAnnotation square;
    square.SetBounds(1, 1, 3, 2);  // inches, y down
    square.SetInteriorColor(kRed);
    square.SetContents("box");
    component.InsertAnnotation(square, 1);
    // The caller keeps its wrapper, now in the component's unit.
    EXPECT_TRUE(square.GetIsSetMeasurementUnit());
    EXPECT_DOUBLE_EQ(square.GetRectRight(), 3);

    TqzPDFTextAnnotation note;
    note.SetBounds(0.5, 0.5, 0.8, 0.8);
    component.InsertAnnotation(note, 2);
    // A plain wrapper is not written.
    TqzPDFAnnotation plain;
    // A wrapper with no model behind it adds nothing, so page 1 keeps a count of 1.
    component.InsertAnnotation(plain, 1);
    ASSERT_EQ(component.GetAnnotations(1)->GetCount(), 1);

    const fs::path saved = Save(component, dir, "square.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(saved));
    const AnnotFacts facts = ReadAnnotFacts(saved);
    ASSERT_EQ(facts.Of(1).size(), 1u);
    const AnnotFact written = facts.Of(1)[0];
    EXPECT_EQ(written.subtype, "Square");
    EXPECT_EQ(written.rect, (std::vector<double>{72, 720, 216, 648}));
    EXPECT_EQ(Numbers(written.Value("ic")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(written.Value("contents"), "box");
    EXPECT_EQ(written.Value("ap"), "stream");
    ASSERT_EQ(facts.Of(2, "Text").size(), 1u);
    // The note's 0.5 and 0.8 inches give 36 and 57.6 points, and the y values 792 − 36 = 756 and
    // 792 − 57.6 = 734.4.
    EXPECT_EQ(facts.Of(2, "Text")[0].rect, (std::vector<double>{36, 756, 57.6, 734.4}));

    TqzPDFDocument reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(saved, ""));
    auto list = reloaded.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 1);
    auto& back = dynamic_cast<TqzPDFSquareAnnotation&>(*list->GetAnnotation(0));
    // The reloaded document has no unit set, so the top reads as 72 points.
    EXPECT_DOUBLE_EQ(back.GetRectTop(), 72);
    EXPECT_EQ(back.GetInteriorColor(), kRed);
}

TEST(AnnotationOperations, GoToLinkIsWrittenFromAConvertedCopy) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annots");
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({}));
    component.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    // The destination is the second page, with left 1 and top 2 given in inches and a zoom of 150.
    TqzPDFGoToAction goTo(2, TqzPDFDestinationType::dtXYZ, 1, 2, 150);
    TqzPDFLinkAnnotation link;
    link.SetBounds(1, 1, 2, 1.5);
    link.SetAction(&goTo);
    component.InsertAnnotation(link, 1);
    // Inserting the link twice must give the same result both times. That holds only because the
    // conversion works on a copy: the caller's action still has left 1.
    component.InsertAnnotation(link, 1);  // the same again: the action was not changed in place
    EXPECT_EQ(goTo.GetLeft(), 1);
    EXPECT_EQ(link.GetAction(), &goTo);

    TqzPDFURIAction uri;
    uri.SetURI("https://example.org/a b");
    TqzPDFLinkAnnotation web;
    web.SetBounds(1, 3, 2, 3.5);
    web.SetAction(&uri);
    component.InsertAnnotation(web, 1);
    // Without an action the link is written without /A.
    TqzPDFLinkAnnotation bare;
    bare.SetBounds(1, 5, 2, 5.5);
    component.InsertAnnotation(bare, 1);

    const fs::path saved = Save(component, dir, "links.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(saved));
    const std::vector<AnnotFact> links = ReadAnnotFacts(saved).Of(1, "Link");
    ASSERT_EQ(links.size(), 4u);
    // The script reports pages 0-based, so "1" is the second page.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(links[static_cast<size_t>(i)].Value("goto"), "1") << i;
    // The space in the URI is written exactly as given.
    EXPECT_EQ(links[2].Value("uri"), "https://example.org/a b");
    EXPECT_EQ(links[3].Value("goto"), "");
    EXPECT_EQ(links[3].Value("uri"), "");

    TqzPDFDocument reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(saved, ""));
    auto list = reloaded.GetAnnotations(1);
    auto* written = dynamic_cast<TqzPDFGoToAction*>(dynamic_cast<TqzPDFLinkAnnotation&>(*list->GetAnnotation(0)).GetAction());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetPageNo(), 2);
    // In the reloaded file, left 1 inch has become 72 points, and the zoom of 150 is kept.
    EXPECT_DOUBLE_EQ(written->GetLeft(), 72);
    EXPECT_DOUBLE_EQ(written->GetZoom(), 150);
}

TEST(AnnotationOperations, RemovalByIndexAndByWrapper) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annots");
    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({
                        "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (first) >>",
                        "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /Contents (second) >>",
                        "<< /Type /Annot /Subtype /Circle /Rect [0 0 9 9] /Contents (third) >>",
                    }));
    // Removing index 0 drops "first". After that, "second" is at index 0 and "third" is at index
    // 1.
    component.RemoveAnnotation(1, 0);
    auto list = component.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAnnotation(0)->GetContents(), "second");
    // The wrapper at index 1 is the circle holding "third", so only "second" is left.
    component.RemoveAnnotation(1, *list->GetAnnotation(1));
    // A wrapper of an annotation of another page removes nothing here.
    TqzPDFTextAnnotation stranger;
    // A wrapper that is not on this page removes nothing and raises nothing.
    component.RemoveAnnotation(1, stranger);

    const fs::path saved = Save(component, dir, "removed.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(saved));
    const std::vector<AnnotFact> left = ReadAnnotFacts(saved).Of(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Value("contents"), "second");
}

TEST(AnnotationOperations, AttachedFileComesBackThroughItsWrapper) {
    QZ_REQUIRE_TOOLS("qpdf");
    testing::TempDir dir("qz-annots");
    std::string data;
    // 3000 bytes of a repeating pattern, so the content has more than ASCII text and is longer
    // than one short line.
    for (int32_t i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7));
    fs::create_directories(dir.File("from"));
    // A name beyond ASCII: the path is opened as given, the file keeps it.
    const std::string name = "r\xC3\xA9sum\xC3\xA9.txt";
    const fs::path file = dir.Write("from/" + name, data);

    TqzPDFDocument component;
    Load(component, DocumentWithAnnots({}));
    TqzPDFFileAttachment attachment;
    attachment.SetFileName(file.string());
    attachment.SetBounds(100, 100, 120, 130);
    // The file's bytes are read when the attachment is inserted, and the bounds are given in
    // points because no unit is set.
    component.InsertFileAttachment(attachment, 1);
    // A file that cannot be read is refused before anything joins the page.
    TqzPDFFileAttachment missing;
    missing.SetFileName(dir.File("absent.bin").string());
    missing.SetBounds(100, 100, 120, 130);
    // An unreadable path raises EAttachmentError, and the page keeps its single annotation.
    EXPECT_THROW(component.InsertFileAttachment(missing, 1), forms::EAttachmentError);
    EXPECT_EQ(component.GetAnnotations(1)->GetCount(), 1);

    const fs::path saved = Save(component, dir, "attached.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(saved));
    TqzPDFDocument reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(saved, ""));
    auto list = reloaded.GetAnnotations(1);
    ASSERT_EQ(list->GetCount(), 1);
    auto& back = dynamic_cast<TqzPDFFileAttachment&>(*list->GetAnnotation(0));
    // Only the file name is kept, without the "from/" directory or the rest of the path.
    EXPECT_EQ(back.GetFileName(), name);
    // The stream already holds other text. Only the first data.size() bytes are compared, which
    // shows the copy starts at the stream's beginning.
    platform::MemoryStream out("an older and longer content of the stream that the copy starts over");
    back.SaveToStream(out);
    EXPECT_EQ(out.Bytes().substr(0, data.size()), data);
}

}  // namespace
}  // namespace qz::component
