// The appearances made for new annotations: the drawn kinds byte for byte,
// the form around them, the simply drawn kinds' resources, and numbers that
// stay plain PDF numbers whatever the values and the locale.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/tests/PageAnnotTestSupport.h"
#include "testing/CommaLocale.h"
#include "testing/Regex.h"

namespace qz::forms {
namespace {

using testing::Keys;
using testing::NameOf;
using testing::Numbers;
using testing::StreamData;

const TqzPDColorValue kRed{TqzPDColorSpaceType::DeviceRGB, {1, 0, 0, 0}};
const TqzPDColorValue kBlue{TqzPDColorSpaceType::DeviceRGB, {0, 0, 1, 0}};

TqzPDColorValue Grey(double level) { return {TqzPDColorSpaceType::DeviceRGB, {level, level, level, 0}}; }

// The square of the examples: 100,100 to 200,150 from the page's top, border
// 1, red, interior blue.
template <class Annot>
void Prepare(Annot& annot) {
    annot.SetRect(core::TqzPDRect(100, 100, 200, 150));
    annot.SetBorderWidth(1);
    annot.SetColor(kRed);
}

class Appearance : public testing::PageAnnotsTest {};

TEST_F(Appearance, DrawnKindsWriteTheirContentByteForByte) {
    struct Case {
        const char* what;
        std::function<std::string(TqzPDPageAnnots&)> make;
        std::string content;
    };
    const auto square = [](std::function<void(TqzPDSquareAnnot&)> adjust) {
        return [adjust](TqzPDPageAnnots& annots) {
            TqzPDSquareAnnot annot;
            Prepare(annot);
            annot.SetInteriorColor(kBlue);
            adjust(annot);
            return annots.CreateSquareAnnotStream(annot);
        };
    };
    const auto polygon = [](const std::string& vertices, bool hollow) {
        return [vertices, hollow](TqzPDPageAnnots& annots) {
            TqzPDPolygonAnnot annot;
            Prepare(annot);
            annot.SetInteriorColor(kBlue);
            annot.SetVertices(vertices);
            annot.SetTransparantInterior(hollow);
            return annots.CreatePolygonAnnotStream(annot);
        };
    };
    const std::vector<Case> cases = {
        {"square", square([](TqzPDSquareAnnot&) {}), "1 w 1 0 0 RG 0 0 1 rg 101 643 98 48 re B \r\n"},
        // A grey fills with its own level, black included, not white.
        {"grey square", square([](TqzPDSquareAnnot& a) { a.SetInteriorColor(Grey(0.5)); }),
         "1 w 1 0 0 RG  0.5 g 101 643 98 48 re B \r\n"},
        {"black square", square([](TqzPDSquareAnnot& a) { a.SetInteriorColor(Grey(0)); }),
         "1 w 1 0 0 RG  0 g 101 643 98 48 re B \r\n"},
        // A transparent interior is not filled at all.
        {"hollow square", square([](TqzPDSquareAnnot& a) { a.SetTransparantInterior(true); }),
         "1 w 1 0 0 RG 101 643 98 48 re S \r\n"},
        // Colours in their own spaces: a grey border, a CMYK interior.
        {"grey and CMYK square",
         square([](TqzPDSquareAnnot& a) {
             a.SetColor({TqzPDColorSpaceType::DeviceGray, {0.25, 0, 0, 0}});
             a.SetInteriorColor({TqzPDColorSpaceType::DeviceCMYK, {0, 0.5, 0, 1}});
         }),
         "1 w 0.25 G 0 0.5 0 1 k 101 643 98 48 re B \r\n"},
        {"dashed square", square([](TqzPDSquareAnnot& a) { a.SetBorderStyle(TqzAnnotBorderStyle::absDashed); }),
         "1 w  [3 2] 0 d 1 0 0 RG 0 0 1 rg 101 643 98 48 re B \r\n"},
        // Never an exponent: 1E-6 is no PDF number.
        {"hairline square", square([](TqzPDSquareAnnot& a) { a.SetBorderWidth(0.000001); }),
         "0.000001 w 1 0 0 RG 0 0 1 rg 101 643 98 48 re B \r\n"},
        {"polygon", polygon("10,20,30,40,50,20.5", false),
         "1 w 1 0 0 RG 0 0 1 rg 10 772 m 30 752 l 50 771.5 l  h B "},
        {"polygon without vertices", polygon("", false), "1 w 1 0 0 RG 0 0 1 rg  h B "},
        // An odd last number has no y: that point is left out.
        {"hollow polygon, odd count", polygon("10,20,30", true), "1 w 1 0 0 RG 10 772 m  h S "},
        {"polyline",
         [](TqzPDPageAnnots& annots) {
             TqzPDPolyLineAnnot annot;
             Prepare(annot);
             annot.SetInteriorColor(kBlue);
             annot.SetVertices("10,20,30,40");
             return annots.CreatePolyLineAnnotStream(annot);
         },
         "1 w 1 0 0 RG 0 0 1 rg 10 772 m 30 752 l  S "},
        // From its own start to its own end, here rising to the right.
        {"line",
         [](TqzPDPageAnnots& annots) {
             TqzPDLineAnnot annot;
             Prepare(annot);
             annot.SetTransparantInterior(true);
             annot.SetX1(110);
             annot.SetY1(145);
             annot.SetX2(190);
             annot.SetY2(105);
             return annots.CreateLineAnnotStream(annot);
         },
         "1 w 1 0 0 RG 110 647 m 190 687 l S \r\n"},
        {"stamp",
         [](TqzPDPageAnnots& annots) {
             TqzPDRubberStampAnnot annot;
             Prepare(annot);
             return annots.CreateStampAnnotStream(annot);
         },
         "1 w 1 0 0 RG 101 643 98 48 re S 101 643 m 199 691 l S 199 643  m 101 691 l S\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make(*annots_), c.content) << c.what;

    // Whatever the locale's decimal separator.
    qz::testing::CommaLocale locale;
    ASSERT_FALSE(locale.Name().empty());
    for (const Case& c : cases) EXPECT_EQ(c.make(*annots_), c.content) << c.what << " under " << locale.Name();
}

TEST_F(Appearance, TheFormCoversTheRectangleAndJoinsTheDocument) {
    TqzPDSquareAnnot annot;
    Prepare(annot);
    annot.SetInteriorColor(kBlue);
    const uint32_t before = LastNumber();
    std::unique_ptr<core::TqzPDIndirectRef> ref = annots_->CreateNormalAppearence(annot);
    ASSERT_EQ(ref->GetObjNumber(), before + 1);
    core::TqzPDBaseObject* form = Object(ref->GetObjNumber());
    ASSERT_TRUE(form != nullptr && form->IsStream());
    core::TqzPDDictionary& dict = *static_cast<core::TqzPDStream*>(form)->GetDict();
    EXPECT_EQ(Keys(dict),
              (std::vector<std::string>{"Type", "Subtype", "FormType", "BBox", "Matrix", "Resources", "Length"}));
    EXPECT_EQ(NameOf(dict.LookUp("Type")), "XObject");
    EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "Form");
    EXPECT_EQ(testing::Number(dict.LookUp("FormType")), 1);
    EXPECT_EQ(Numbers(dict.LookUp("BBox")), (std::vector<double>{100, 642, 200, 692}));
    EXPECT_EQ(Numbers(dict.LookUp("Matrix")), (std::vector<double>{1, 0, 0, 1, -100, -642}));
    const std::string content = StreamData(form);
    EXPECT_EQ(content, "1 w 1 0 0 RG 0 0 1 rg 101 643 98 48 re B \r\n");
    EXPECT_EQ(testing::Number(dict.LookUp("Length")), static_cast<double>(content.size()));
    auto* resources = static_cast<core::TqzPDDictionary*>(dict.LookUp("Resources"));
    ASSERT_TRUE(resources != nullptr && resources->IsDict());
    EXPECT_EQ(Keys(*resources), std::vector<std::string>{"ProcSet"});

    std::unique_ptr<core::TqzPDDictionary> ap = annots_->CreateAnnotAppearanceDict(annot);
    EXPECT_EQ(Keys(*ap), std::vector<std::string>{"N"});
    EXPECT_TRUE(ap->LookupRefObj("N")->IsIndirectRef());
}

// The kinds drawn simply: each draws something, and what it draws with is
// in the form's resources.
TEST_F(Appearance, FreeTextDrawsItsLinesInHelveticaAndItsColour) {
    TqzPDFreeTextAnnot annot;
    Prepare(annot);
    annot.SetContents("a (b) c\\\r\nsecond line");
    annot.GetFont().SetSize(12);
    annot.GetFont().SetColor(0x0000FF);  // red in the platform's byte order
    const std::string content = annots_->CreateFreeTextAnnotStream(annot);
    EXPECT_NE(content.find("re W n BT /Helv 12 Tf 1 0 0 rg "), std::string::npos) << content;
    EXPECT_NE(content.find("(a \\(b\\) c\\\\) Tj"), std::string::npos) << content;
    EXPECT_NE(content.find("(second line) Tj"), std::string::npos) << content;
    EXPECT_NE(content.find("ET Q\r\n"), std::string::npos) << content;

    std::unique_ptr<core::TqzPDIndirectRef> ref = annots_->CreateNormalAppearence(annot);
    auto* form = static_cast<core::TqzPDStream*>(Object(ref->GetObjNumber()));
    auto* resources = static_cast<core::TqzPDDictionary*>(form->GetDict()->LookUp("Resources"));
    auto* fonts = static_cast<core::TqzPDDictionary*>(resources->LookUp("Font"));
    ASSERT_TRUE(fonts != nullptr && fonts->IsDict());
    auto* helv = static_cast<core::TqzPDDictionary*>(fonts->LookUp("Helv"));
    ASSERT_TRUE(helv != nullptr && helv->IsDict());
    EXPECT_EQ(NameOf(helv->LookUp("BaseFont")), "Helvetica");
    EXPECT_EQ(NameOf(helv->LookUp("Encoding")), "WinAnsiEncoding");
}

TEST_F(Appearance, HighlightMultipliesItsQuadsAndOtherMarkupsStrokeLines) {
    for (TqzMarkUpType type :
         {TqzMarkUpType::maHighlight, TqzMarkUpType::maUnderline, TqzMarkUpType::maSquiggly, TqzMarkUpType::maStrikeOut}) {
        TqzPDMarkUpAnnot annot(type);
        Prepare(annot);
        annot.SetQuadPoints(110, 110, 190, 110, 110, 130, 190, 130);
        const std::string content = annots_->CreateMarkupAnnotStream(annot);
        std::unique_ptr<core::TqzPDIndirectRef> ref = annots_->CreateNormalAppearence(annot);
        auto* form = static_cast<core::TqzPDStream*>(Object(ref->GetObjNumber()));
        auto* resources = static_cast<core::TqzPDDictionary*>(form->GetDict()->LookUp("Resources"));
        if (type == TqzMarkUpType::maHighlight) {
            EXPECT_EQ(content, "/GS0 gs 1 0 0 rg 110 662 80 20 re f \r\n");
            auto* states = static_cast<core::TqzPDDictionary*>(resources->LookUp("ExtGState"));
            ASSERT_TRUE(states != nullptr && states->IsDict());
            auto* state = static_cast<core::TqzPDDictionary*>(states->LookUp("GS0"));
            ASSERT_TRUE(state != nullptr && state->IsDict());
            EXPECT_EQ(NameOf(state->LookUp("BM")), "Multiply");
        } else {
            EXPECT_EQ(content.rfind("1 0 0 RG ", 0), 0U) << content;
            EXPECT_NE(content.find(" l S "), std::string::npos) << content;
            EXPECT_EQ(resources->LookUp("ExtGState"), nullptr);
        }
    }
}

TEST_F(Appearance, LinkDrawsItsBorderOnlyWhenItHasOne) {
    TqzPDLinkAnnot link;
    Prepare(link);
    link.SetBorderWidth(2);
    EXPECT_EQ(annots_->CreateLinkAnnotStream(link), "2 w 1 0 0 RG 101 643 98 48 re S\r\n");
    link.SetBorderWidth(0);
    EXPECT_EQ(annots_->CreateLinkAnnotStream(link), "\r\n");
}

// Every token that is not an operator, a name or a string is a number with
// at most a sign, digits and a point.
bool OnlyPlainNumbers(const std::string& content) {
    static const qz::testing::Regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    static const qz::testing::Regex word(R"([A-Za-z*']+)");
    std::istringstream in(content);
    std::string token;
    bool inString = false;
    while (in >> token) {
        if (inString || token.front() == '(') {
            inString = token.back() != ')';
            continue;
        }
        if (token.front() == '/' || word.Matches(token)) continue;
        if (!number.Matches(token)) return false;
    }
    return true;
}

// Rectangles, points and widths from a careless caller: every number written
// stays a plain PDF number.
TEST_F(Appearance, HostileNumbersStayPlainNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<core::TqzPDRect> rects = {
        core::TqzPDRect(nan, nan, nan, nan),
        core::TqzPDRect(-inf, inf, 1e300, -1e300),
        core::TqzPDRect(200, 150, 100, 100),  // corners swapped
    };
    for (const core::TqzPDRect& rect : rects) {
        std::vector<std::string> contents;
        TqzPDCircleAnnot circle;
        circle.SetRect(rect);
        circle.SetBorderWidth(1e-9);
        contents.push_back(annots_->CreateCircleAnnotStream(circle));
        TqzPDFreeTextAnnot freeText;
        freeText.SetRect(rect);
        freeText.SetContents("x\ny\nz");
        freeText.GetFont().SetSize(-5);
        contents.push_back(annots_->CreateFreeTextAnnotStream(freeText));
        TqzPDMarkUpAnnot squiggly(TqzMarkUpType::maSquiggly);
        squiggly.SetRect(rect);
        contents.push_back(annots_->CreateMarkupAnnotStream(squiggly));
        TqzPDTextAnnot note;
        note.SetRect(rect);
        contents.push_back(annots_->CreateTextAnnotStream(note));
        for (const std::string& content : contents) {
            EXPECT_TRUE(OnlyPlainNumbers(content)) << content.substr(0, 300);
            EXPECT_LT(content.size(), 200000U);
        }
    }
}

}  // namespace
}  // namespace qz::forms
