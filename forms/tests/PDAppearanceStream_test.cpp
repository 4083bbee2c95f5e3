// Choosing an annotation's normal appearance (own or parent /AP, state,
// NeedAppearances), its destination rectangle, and drawing it through a
// device, bounded when appearances draw themselves.

#include "forms/annotations/PDAppearanceStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/device/PDXObject.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "forms/tests/FormsTestSupport.h"

namespace qz::forms {
namespace {

using testing::AnnotPageBuilder;
using testing::FormRecordingDevice;
using testing::LoadForms;

// The object number of the chosen appearance; 0 for none.
uint32_t Chosen(TqzPDAppearanceStream& appearance) {
    // GetXObject returns null when no appearance is chosen, and the null check turns that into 0,
    // which no appearance stream in these tests uses as its number.
    content::TqzPDXObject* form = appearance.GetXObject();
    return form != nullptr ? form->GetBaseObject()->GetObjNumber() : 0;
}

// Objects 10 and 11 are appearance streams; 12 a form field.
qz::testing::PdfBuilder WithAppearances(const std::vector<std::string>& annots, const std::string& catalog = "") {
    auto b = AnnotPageBuilder(annots, "", catalog);
    // Object 10 is a full form XObject whose content fills one rectangle; the display test below
    // expects exactly that single fill.
    b.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 10 10 re f");
    // Object 11 has no /Type or /Subtype, yet the cases below still choose it as an appearance, so
    // being a stream is what counts.
    b.SetStream(11, "<< /BBox [0 0 10 10] >>", "0 0 5 5 re f");
    // Object 12 is the parent field a kid without its own /AP falls back to; as a dictionary
    // rather than a stream it is also the unusable /Off target in one case.
    b.Set(12, "<< /FT /Btn /AP << /N << /On 10 0 R /Off 11 0 R >> >> >>");
    return b;
}

// Casts without checking; callers pass only numbers the builder filled with dictionaries.
core::TqzPDDictionary* Object(document::TqzPDDocument& doc, uint32_t number) {
    return static_cast<core::TqzPDDictionary*>(doc.GetBaseDoc()->GetObject(number));
}

TEST(AppearanceStreamTest, StateChoosesFromTheSubdictionary) {
    struct Case {
        const char* widget;
        const char* state;
        uint32_t chosen;
    };
    // /AS names the state and a non-empty state argument overrides it; an /AS missing from /N
    // falls back to /Off, so /Yes gives 11. A subdictionary with no /AS gives nothing. A stream as
    // /N is used whatever the state. An /N that is a name, a state entry that is not a stream, or
    // an /AP that is not a dictionary gives nothing.
    const Case cases[] = {
        {"/AP << /N << /On 10 0 R /Off 11 0 R >> >> /AS /On", "", 10},
        {"/AP << /N << /On 10 0 R /Off 11 0 R >> >> /AS /Yes", "", 11},
        {"/AP << /N << /On 10 0 R /Off 11 0 R >> >> /AS /Off", "On", 10},
        {"/AP << /N << /On 10 0 R >> >>", "", 0},
        {"/AP << /N 10 0 R >>", "", 10},
        {"/AP << /N /On >>", "", 0},
        {"/AP << /N << /On /Name /Off 12 0 R >> >> /AS /On", "", 0},
        {"/AP 10", "", 0},
        // A kid without /AP takes its field's, chosen by its own /AS.
        {"/Parent 12 0 R /AS /On", "", 10},
        {"/Parent 12 0 R /AS /Maybe", "", 11},
        {"/Parent 12 0 R /AS /Off", "On", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.widget) + " | " + c.state);
        // The builder numbers annotations from 4, so each case builds a fresh document with the
        // widget at object 4.
        auto doc = LoadForms(WithAppearances({std::string("<< /Type /Annot /Subtype /Widget ") + c.widget + " >>"}).Write());
        TqzPDAppearanceStream appearance(doc.get(), Object(*doc, 4), c.state);
        EXPECT_EQ(Chosen(appearance), c.chosen);
        // Kept once made.
        if (c.chosen != 0) {
            // Two calls return the same pointer: the chosen form is made once and then held by the
            // appearance object.
            EXPECT_EQ(appearance.GetXObject(), appearance.GetXObject());
        }
    }
}

TEST(AppearanceStreamTest, NeedAppearancesRedoesFieldsOnly) {
    struct Case {
        const char* annot;
        bool need;
        uint32_t chosen;
    };
    // With NeedAppearances, a widget under a field takes the field's appearance, chosen by its own
    // /AS, even over its own /AP. Without it, or for a widget with no /Parent, its own /AP is
    // used. A non-widget with a /Parent and no /AP gets nothing.
    const Case cases[] = {
        {"/Subtype /Square /AP << /N 10 0 R >>", false, 10},
        // Only fields are remade: any other annotation keeps its own.
        {"/Subtype /Square /AP << /N 10 0 R >>", true, 10},
        {"/Subtype /Square /Parent 12 0 R", false, 0},
        {"/Subtype /Widget /AP << /N 11 0 R >> /Parent 12 0 R /AS /On", false, 11},
        {"/Subtype /Widget /AP << /N 11 0 R >> /Parent 12 0 R /AS /On", true, 10},
        {"/Subtype /Widget /AP << /N 11 0 R >>", true, 11},
        {"/AP << /N 11 0 R >>", true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.annot) + (c.need ? " need" : ""));
        // NeedAppearances sits in the catalog's /AcroForm, so it can only be switched on through
        // the catalog text.
        const std::string catalog = c.need ? "/AcroForm << /Fields [] /NeedAppearances true >>" : "";
        auto doc = LoadForms(WithAppearances({std::string("<< /Type /Annot ") + c.annot + " >>"}, catalog).Write());
        // No state argument is given here, so only /AS and the NeedAppearances rule decide.
        TqzPDAppearanceStream appearance(doc.get(), Object(*doc, 4));
        EXPECT_EQ(Chosen(appearance), c.chosen);
    }
}

TEST(AppearanceStreamTest, DestRectMirrorsRect) {
    auto doc = LoadForms(WithAppearances({"<< /Subtype /Square /Rect [1 2 3 4] >>", "<< /Subtype /Square >>"}).Write());
    TqzPDAppearanceStream with(doc.get(), Object(*doc, 4));
    ASSERT_NE(with.GetDestRect(), nullptr);
    // The destination holds the /Rect numbers in their stored order.
    EXPECT_EQ(testing::RectValues(*with.GetDestRect()), (std::vector<double>{1, 2, 3, 4}));
    // A later appearance object built for the same annotation sees this change, so GetDestRect
    // hands back shared state rather than a private copy.
    with.GetDestRect()->SetTop(20);
    TqzPDAppearanceStream again(doc.get(), Object(*doc, 4));
    EXPECT_EQ(again.GetDestRect()->GetTop(), 20);
    TqzPDAppearanceStream without(doc.get(), Object(*doc, 5));
    // Without /Rect there is no destination, and without /AP no form either.
    EXPECT_EQ(without.GetDestRect(), nullptr);
    EXPECT_EQ(without.GetXObject(), nullptr);
}

TEST(AnnotDisplayTest, DrawsTheNormalAppearanceFromTheOrigin) {
    auto doc = LoadForms(WithAppearances({"<< /Type /Annot /Subtype /Square /Rect [100 100 110 110] /AP << /N 10 0 R >> >>",
                                          "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"})
                             .Write());
    const auto annots = testing::PageAnnots(*doc);
    ASSERT_EQ(annots.size(), 2u);
    FormRecordingDevice device;
    // At 72 by 72 dpi the log shows one page wrapping one form with its single fill.
    annots[0]->Display(device, 72, 72);
    EXPECT_EQ(device.Log, (std::vector<std::string>{"StartPage 1", "DrawForm", "Fill 1", "EndForm", "EndPage"}));
    // Though /Rect starts at 100,100, the starting transform has no translation: the appearance is
    // drawn from the origin.
    EXPECT_EQ(device.StartCTM.FDx, 0);
    EXPECT_EQ(device.StartCTM.FDy, 0);

    FormRecordingDevice nothing;
    annots[1]->Display(nothing, 72, 72);
    // An annotation with no appearance makes no device calls at all, not even StartPage.
    EXPECT_TRUE(nothing.Log.empty());
}

TEST(AnnotDisplayTest, AppearancesThatDrawThemselvesEnd) {
    // 10 draws itself; 11 and 12 draw each other.
    auto b = AnnotPageBuilder({"<< /Type /Annot /Subtype /Stamp /AP << /N 10 0 R >> >>",
                               "<< /Type /Annot /Subtype /Stamp /AP << /N 11 0 R >> >>"});
    // Object 10 names itself as /Me, so drawing it without a bound would recurse forever.
    b.SetStream(10, "<< /BBox [0 0 10 10] /Resources << /XObject << /Me 10 0 R >> >> >>", "0 0 1 1 re f /Me Do");
    b.SetStream(11, "<< /BBox [0 0 10 10] /Resources << /XObject << /B 12 0 R >> >> >>", "0 0 1 1 re f /B Do");
    b.SetStream(12, "<< /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /A 11 0 R >> >> >>",
                "0 0 2 2 re f /A Do");
    auto doc = LoadForms(b.Write());
    for (TqzPDAnnot* annot : testing::PageAnnots(*doc)) {
        FormRecordingDevice device;
        annot->Display(device, 96, 96);
        // Counts log lines starting with Fill. The outer fill must appear, and the bound keeps the
        // total at three or fewer for either cycle.
        const auto fills = std::count_if(device.Log.begin(), device.Log.end(),
                                         [](const std::string& line) { return line.rfind("Fill", 0) == 0; });
        EXPECT_GE(fills, 1);
        EXPECT_LE(fills, 3);
        // The page is still ended after the recursion is cut off, so the device sees a closed
        // sequence.
        EXPECT_EQ(device.Log.back(), "EndPage");
    }
}

}  // namespace
}  // namespace qz::forms
