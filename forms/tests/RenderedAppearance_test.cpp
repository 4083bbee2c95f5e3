// The appearance a page's rendering draws for each annotation: fields
// remade from their values where the form asks for it or they have none,
// the drawn kinds made from their entries where they have none, and the
// document left as it was.

#include "forms/annotations/RenderedAppearance.h"

#include <gtest/gtest.h>

#include <string>

#include "content/device/PDRendering.h"
#include "content/device/PDXObject.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "forms/tests/FormsTestSupport.h"

namespace qz::forms {
namespace {

using testing::AnnotPageBuilder;
using testing::LoadForms;

// The content the appearance of object `number` draws; "none" without one.
std::string DrawnContent(document::TqzPDDocument& doc, uint32_t number) {
    std::unique_ptr<content::TqzAnnotAppearance> appearance =
        MakeRenderedAppearance(doc, *doc.GetPage(1), doc.GetBaseDoc()->GetObject(number), "");
    content::TqzPDXObject* form = appearance != nullptr ? appearance->GetXObject() : nullptr;
    if (form == nullptr || appearance->GetDestRect() == nullptr) return "none";
    auto* stream = static_cast<core::TqzPDStream*>(form->GetBaseObject());
    std::string data;
    stream->Reset();
    uint8_t block[4096];
    for (int32_t read; (read = stream->Read(block, sizeof block)) > 0;) {
        data.append(reinterpret_cast<const char*>(block), static_cast<size_t>(read));
    }
    return data;
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(RenderedAppearance, FieldsAreRemadeWhereTheFormAsksOrTheyHaveNone) {
    // Object 10 is a stale appearance; the /DA font /Cour is not in /DR.
    const std::string stale = "/AP << /N 10 0 R >>";
    const std::string text = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Hello) /DA (/Cour 10 Tf 0 g) "
                             "/Rect [10 10 110 30] ";
    struct Case {
        const char* what;
        bool needAppearances;
        std::string widget;
        const char* shows;
    };
    const Case cases[] = {
        {"the form asks for new appearances", true, text + stale + " >>", "(Hello) Tj"},
        {"the stored one stands", false, text + stale + " >>", "0 g 0 0 100 20 re f"},
        {"a field without an appearance", false, text + ">>", "(Hello) Tj"},
        {"a signature keeps its own", true,
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (s) /Rect [10 10 110 30] " + stale + " >>",
         "0 g 0 0 100 20 re f"},
        {"a signature without one shows nothing", false,
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (s) /Rect [10 10 110 30] >>", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string form = std::string("/AcroForm << /Fields [4 0 R] /DR << /Font << >> >>") +
                                 (c.needAppearances ? " /NeedAppearances true" : "") + " >>";
        auto b = AnnotPageBuilder({c.widget}, "", form);
        b.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>", "0 g 0 0 100 20 re f");
        auto doc = LoadForms(b.Write());
        const uint32_t last = doc->GetBaseDoc()->GetLastObjectNumber();
        EXPECT_NE(DrawnContent(*doc, 4).find(c.shows), std::string::npos) << DrawnContent(*doc, 4);
        // Drawing joins nothing to the document, not even the font /DA
        // names that the form lacks.
        EXPECT_EQ(doc->GetBaseDoc()->GetLastObjectNumber(), last);
        const auto* dr = static_cast<core::TqzPDDictionary*>(
            static_cast<core::TqzPDDictionary*>(doc->GetCatalog()->GetAcroFormFieldDict()->LookUp("DR"))->LookUp("Font"));
        EXPECT_EQ(dr->LookUp("Cour"), nullptr);
    }
}

TEST(RenderedAppearance, KindsWithoutAnAppearanceAreDrawnFromTheirEntries) {
    auto doc = LoadForms(AnnotPageBuilder({
        "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [0 0 1] /IC [1 1 0] >>",
        "<< /Type /Annot /Subtype /Circle /Rect [10 10 60 60] /C [1 0 0] >>",
        "<< /Type /Annot /Subtype /Ink /Rect [10 10 60 60] /InkList [[10 10 20 20] [30 30 40 40 50 30]] >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [10 10 60 60] /C [1 1 0] "
        "/QuadPoints [10 60 60 60 10 50 60 50 10 30 40 30 10 20 40 20] >>",
        "<< /Type /Annot /Subtype /Popup /Rect [10 10 60 60] >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] >>",
    }).Write());
    const uint32_t last = doc->GetBaseDoc()->GetLastObjectNumber();
    // Filled only with an interior colour, stroked in /C.
    EXPECT_NE(DrawnContent(*doc, 4).find("1 1 0 rg"), std::string::npos);
    EXPECT_NE(DrawnContent(*doc, 4).find("re B"), std::string::npos);
    EXPECT_NE(DrawnContent(*doc, 5).find("1 0 0 RG"), std::string::npos);
    EXPECT_NE(DrawnContent(*doc, 5).find("h S"), std::string::npos);
    // Each stroke and each quad drawn on its own.
    EXPECT_EQ(Count(DrawnContent(*doc, 6), " m "), 2u);
    EXPECT_EQ(Count(DrawnContent(*doc, 7), "re f"), 2u);
    // A pop-up, and a link given no colour for a border, show nothing.
    EXPECT_EQ(DrawnContent(*doc, 8), "none");
    EXPECT_EQ(DrawnContent(*doc, 9), "none");
    EXPECT_EQ(doc->GetBaseDoc()->GetLastObjectNumber(), last);
}

}  // namespace
}  // namespace qz::forms
