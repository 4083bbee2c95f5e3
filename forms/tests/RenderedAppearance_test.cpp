// The appearance a page's rendering draws for each annotation: fields
// remade from their values where the form asks for it or they have none,
// the drawn kinds made from their entries where they have none, and the
// document left as it was.

#include "forms/annotations/RenderedAppearance.h"

#include <gtest/gtest.h>

#include <string>

#include "content/device/PDRendering.h"
#include "content/device/PDXObject.h"
#include "content/render/PDImageDevice.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "forms/tests/FormsTestSupport.h"
#include "platform/CairoCanvas.h"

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
        {"a size with a plus sign", false,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (Hello) /DA (/Cour +9. Tf 0 g) /Rect [10 10 110 30] >>",
         "/Cour 9 Tf"},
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

TEST(RenderedAppearance, FreeTextIsDrawnAsItsTextStringReads) {
    struct Case {
        const char* what;
        std::string contents;
        std::string shows;  // in Helvetica, WinAnsi bytes
    };
    const Case cases[] = {
        {"UTF-16 that the code page holds", "<FEFF00480069>", "(Hi) Tj"},
        {"PDFDocEncoding: an em dash", "(a\\204b)", "(a\x97" "b) Tj"},
        {"UTF-8 after its byte-order mark", "(\\357\\273\\277caf\\303\\251)", "(caf\xE9) Tj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = LoadForms(AnnotPageBuilder({"<< /Type /Annot /Subtype /FreeText /Rect [10 10 110 60] "
                                               "/DA (/Helv 10 Tf 0 g) /Contents " + c.contents + " >>"})
                                 .Write());
        const std::string drawn = DrawnContent(*doc, 4);
        EXPECT_NE(drawn.find(c.shows), std::string::npos) << drawn;
    }
}

TEST(RenderedAppearance, FreeTextBeyondTheCodePageIsShapedInFontsThatHaveItsGlyphs) {
    // Arabic (salaam) over a Latin line: no byte of the code page stands
    // for it, and the standard fonts have no glyph for it.
    auto doc = LoadForms(AnnotPageBuilder({"<< /Type /Annot /Subtype /FreeText /Rect [10 700 210 760] "
                                           "/DA (/Helv 12 Tf 1 0 0 rg) "
                                           "/Contents <FEFF00480069000A0633064406270645> >>"})
                             .Write());
    const uint32_t last = doc->GetBaseDoc()->GetLastObjectNumber();
    std::unique_ptr<content::TqzAnnotAppearance> appearance =
        MakeRenderedAppearance(*doc, *doc->GetPage(1), doc->GetBaseDoc()->GetObject(4), "");
    ASSERT_NE(appearance, nullptr);
    ASSERT_NE(appearance->GetXObject(), nullptr);
    const std::string drawn = DrawnContent(*doc, 4);
    // Glyph indices of composite fonts, two lines, in the /DA colour; no
    // byte text.
    EXPECT_EQ(drawn.find(") Tj"), std::string::npos) << drawn;
    EXPECT_GE(Count(drawn, "> Tj"), 2u) << drawn;
    EXPECT_NE(drawn.find("1 0 0 rg"), std::string::npos) << drawn;
    // Each font holds the widths of the glyphs written; the one the Arabic
    // falls back to, its program.
    auto* form = static_cast<core::TqzPDStream*>(appearance->GetXObject()->GetBaseObject());
    const auto* resources = static_cast<const core::TqzPDDictionary*>(form->GetDict()->LookUp("Resources"));
    ASSERT_NE(resources, nullptr);
    const auto* fonts = static_cast<const core::TqzPDDictionary*>(resources->LookUp("Font"));
    ASSERT_NE(fonts, nullptr);
    ASSERT_GE(fonts->GetLength(), 1);
    int32_t programs = 0;
    for (int32_t i = 0; i < fonts->GetLength(); ++i) {
        const auto* font = static_cast<const core::TqzPDDictionary*>(fonts->GetValue(i));
        EXPECT_TRUE(font->LookUp("Subtype")->IsName("Type0"));
        const auto* descendant = static_cast<const core::TqzPDDictionary*>(
            static_cast<const core::TqzPDArray*>(font->LookUp("DescendantFonts"))->Get(0));
        EXPECT_NE(descendant->LookUp("W"), nullptr);
        const auto* descriptor = static_cast<const core::TqzPDDictionary*>(descendant->LookUp("FontDescriptor"));
        if (descriptor->LookUp("FontFile2") != nullptr) ++programs;
    }
    EXPECT_GE(programs, 1);
    // Drawn on the page with its annotations, the Arabic line leaves red ink
    // under the Latin one; the document gains no object.
    content::TqzPDImageDevice device(nullptr, false, false, true);
    content::Display(*doc->GetPage(1), device, 72, 72, 0, true, false, false, false);
    ASSERT_NE(device.GetCanvas(), nullptr);
    int32_t red = 0;
    for (int32_t y = 792 - 746; y < 792 - 726; ++y) {
        for (int32_t x = 10; x < 210; ++x) {
            const uint32_t pixel = device.GetCanvas()->Pixel(x, y);
            if ((pixel >> 16) > 0xC0 && ((pixel >> 8) & 0xFF) < 0x80) ++red;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(doc->GetBaseDoc()->GetLastObjectNumber(), last);
}

TEST(RenderedAppearance, KindsDrawnFromTheirEntriesTakeTheirOpacity) {
    // A square filled mid grey without a border: /CA lightens it over the
    // white page as readers draw it.
    struct Case {
        const char* what;
        const char* opacity;
        int32_t grey;
    };
    const Case cases[] = {
        {"opaque without /CA", "", 128},
        {"half", "/CA 0.5", 191},
        {"a quarter, as a real", "/CA .25", 223},
        {"out of range: clamped", "/CA 7", 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = LoadForms(AnnotPageBuilder({std::string("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] "
                                                           "/IC [0.5] /Border [0 0 0] ") +
                                               c.opacity + " >>"})
                                 .Write());
        content::TqzPDImageDevice device(nullptr, false, false, true);
        content::Display(*doc->GetPage(1), device, 72, 72, 0, true, false, false, false);
        ASSERT_NE(device.GetCanvas(), nullptr);
        const uint32_t pixel = device.GetCanvas()->Pixel(35, 792 - 35);
        for (uint32_t shift : {0u, 8u, 16u}) EXPECT_NEAR(static_cast<int32_t>(pixel >> shift & 0xFF), c.grey, 2);
    }
}

}  // namespace
}  // namespace qz::forms
