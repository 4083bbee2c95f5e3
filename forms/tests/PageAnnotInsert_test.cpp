// Writing new annotations into a page: the entries every kind shares, those
// of each kind, where the reference goes in /Annots, the page's list kept in
// step, and input refused before anything joins the document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDBoolean.h"
#include "document/PDAction.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/tests/PageAnnotTestSupport.h"
#include "platform/Exception.h"
#include "platform/Fonts.h"
#include "testing/CommaLocale.h"

namespace qz::forms {
namespace {

using testing::BytesOf;
using testing::Keys;
using testing::NameOf;
using testing::Number;
using testing::Numbers;

const TqzPDColorValue kRedValue{TqzPDColorSpaceType::DeviceRGB, {1, 0, 0, 0}};

class Insert : public testing::PageAnnotsTest {
protected:
    template <class Annot>
    core::TqzPDDictionary& Inserted(Annot& annot) {
        if (annot.GetRect()->GetLeft() < 0) annot.SetRect(core::TqzPDRect(100, 100, 200, 150));
        annots_->InsertAnnotation(annot);
        core::TqzPDDictionary* dict = LastAnnot();
        EXPECT_NE(dict, nullptr);
        return *dict;
    }
};

TEST_F(Insert, CommonEntriesInTheirOrder) {
    TqzPDSquareAnnot square;
    square.SetRect(core::TqzPDRect(100, 100, 200, 150));
    square.SetColor(kRedValue);
    square.SetFlags({TqzPDAnnotFlag::afPrint, TqzPDAnnotFlag::afNoZoom});
    square.SetTitle("Author (1)");
    square.SetName("name-1");
    square.SetContents("Some words");
    square.SetBorderStyle(TqzAnnotBorderStyle::absDashed);
    square.SetBorderWidth(1);
    const uint32_t before = LastNumber();
    core::TqzPDDictionary& dict = Inserted(square);

    EXPECT_EQ(dict.GetObjNumber(), before + 1) << "the annotation takes the next number, its appearance after it";
    EXPECT_EQ(dict.GetGenNumber(), 0U);
    EXPECT_EQ(Keys(dict), (std::vector<std::string>{"Subtype", "Rect", "C", "F", "CA", "Type", "T", "NM", "Contents",
                                                    "BS", "AP", "M", "IC", "BE"}));
    EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "Square");
    EXPECT_EQ(Numbers(dict.LookUp("Rect")), (std::vector<double>{100, 692, 200, 642}));
    EXPECT_EQ(Numbers(dict.LookUp("C")), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(Number(dict.LookUp("F")), 12);
    EXPECT_EQ(Number(dict.LookUp("CA")), 1) << "a new annotation is opaque";
    EXPECT_EQ(NameOf(dict.LookUp("Type")), "Annot");
    EXPECT_EQ(BytesOf(dict.LookUp("T")), "Author (1)");
    EXPECT_EQ(BytesOf(dict.LookUp("NM")), "name-1");
    EXPECT_EQ(BytesOf(dict.LookUp("Contents")), "Some words");
    auto* border = static_cast<core::TqzPDDictionary*>(dict.LookUp("BS"));
    ASSERT_TRUE(border != nullptr && border->IsDict());
    EXPECT_EQ(Keys(*border), (std::vector<std::string>{"D", "Type", "S", "W"}));
    EXPECT_EQ(Numbers(border->LookUp("D")), (std::vector<double>{3, 2}));
    EXPECT_EQ(NameOf(border->LookUp("Type")), "Border");
    EXPECT_EQ(NameOf(border->LookUp("S")), "D");
    EXPECT_EQ(Number(border->LookUp("W")), 1);
    auto* ap = static_cast<core::TqzPDDictionary*>(dict.LookUp("AP"));
    ASSERT_TRUE(ap != nullptr && ap->IsDict());
    core::TqzPDBaseObject* normal = ap->LookUp("N");
    ASSERT_TRUE(normal != nullptr && normal->IsStream());
    EXPECT_EQ(BytesOf(dict.LookUp("M")).substr(0, 2), "D:");
    EXPECT_EQ(BytesOf(dict.LookUp("M")).size(), 16U);
}

TEST_F(Insert, OpacityIsWrittenInPdfsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> cases = {
        {100, 1}, {50, 0.5}, {1, 1}, {0.25, 0.25}, {0, 0}, {250, 1}, {-3, 0}, {nan, 1},
    };
    for (const auto& [held, written] : cases) {
        TqzPDCaretAnnot caret;
        caret.SetOpacity(held);
        EXPECT_EQ(Number(Inserted(caret).LookUp("CA")), written) << held;
    }
}

TEST_F(Insert, EachKindWritesItsEntries) {
    const double height = 792;
    {
        TqzPDCircleAnnot circle;
        circle.SetTransparantInterior(true);
        circle.SetIsCloudy(true);
        circle.SetIntensity(2);
        core::TqzPDDictionary& dict = Inserted(circle);
        EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "Circle");
        EXPECT_EQ(dict.LookUp("IC"), nullptr) << "a transparent interior has no colour";
        auto* effect = static_cast<core::TqzPDDictionary*>(dict.LookUp("BE"));
        ASSERT_TRUE(effect != nullptr && effect->IsDict());
        EXPECT_EQ(NameOf(effect->LookUp("S")), "C");
        EXPECT_EQ(Number(effect->LookUp("I")), 2);
    }
    {
        TqzPDPolyLineAnnot polyLine;
        polyLine.SetVertices("10,20,30,40");
        polyLine.SetLineBeginningStyle(TqzLineStyle::laOpenArrow);
        polyLine.SetLineEndingStyle(TqzLineStyle::laSlash);
        core::TqzPDDictionary& dict = Inserted(polyLine);
        EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "PolyLine");
        EXPECT_EQ(Numbers(dict.LookUp("Vertices")), (std::vector<double>{10, 772, 30, 752}));
        EXPECT_EQ(Numbers(dict.LookUp("IC")), (std::vector<double>{1, 1, 1}));
        auto* endings = static_cast<core::TqzPDArray*>(dict.LookUp("LE"));
        ASSERT_TRUE(endings != nullptr && endings->IsArray());
        EXPECT_EQ(NameOf(endings->Get(0)), "OpenArrow");
        EXPECT_EQ(NameOf(endings->Get(1)), "Slash");
    }
    {
        TqzPDPolygonAnnot polygon;
        polygon.SetVertices("10,20,30,40,50,60");
        core::TqzPDDictionary& dict = Inserted(polygon);
        EXPECT_EQ(Numbers(dict.LookUp("Vertices")), (std::vector<double>{10, 772, 30, 752, 50, 732}));
        EXPECT_NE(dict.LookUp("BE"), nullptr);
    }
    {
        TqzPDLineAnnot line;
        line.SetX1(10);
        line.SetY1(20);
        line.SetX2(30);
        line.SetY2(40);
        core::TqzPDDictionary& dict = Inserted(line);
        EXPECT_EQ(Numbers(dict.LookUp("L")), (std::vector<double>{10, height - 20, 30, height - 40}));
        auto* endings = static_cast<core::TqzPDArray*>(dict.LookUp("LE"));
        ASSERT_TRUE(endings != nullptr && endings->IsArray());
        EXPECT_EQ(NameOf(endings->Get(0)), "None");
    }
    {
        TqzPDCaretAnnot caret;
        caret.SetCaretSymbol(TqzCaretSymbol::csParagraph);
        EXPECT_EQ(NameOf(Inserted(caret).LookUp("Sy")), "P");
    }
    {
        TqzPDTextAnnot note;
        note.setOpen(true);
        core::TqzPDBaseObject* open = Inserted(note).LookUp("Open");
        ASSERT_TRUE(open != nullptr && open->IsBoolean());
        EXPECT_TRUE(static_cast<core::TqzPDBoolean*>(open)->GetValue());
    }
    {
        TqzPDInkAnnot ink;
        ink.SetInkList("110,110,150,140,190,110");
        auto* inkList = static_cast<core::TqzPDArray*>(Inserted(ink).LookUp("InkList"));
        ASSERT_TRUE(inkList != nullptr && inkList->IsArray());
        ASSERT_EQ(inkList->GetLength(), 1);
        EXPECT_EQ(Numbers(inkList->Get(0)), (std::vector<double>{110, 682, 150, 652, 190, 682}));
    }
    {
        TqzPDMarkUpAnnot strikeOut(TqzMarkUpType::maStrikeOut);
        strikeOut.SetQuadPoints(10, 20, 110, 20, 10, 40, 110, 40);
        core::TqzPDDictionary& dict = Inserted(strikeOut);
        EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "StrikeOut");
        EXPECT_EQ(Numbers(dict.LookUp("QuadPoints")), (std::vector<double>{10, 772, 110, 772, 10, 752, 110, 752}));
        // A markup object of another kind has no subtype to write.
        TqzPDMarkUpAnnot other(TqzMarkUpType::maHighlight);
        other.SetType(TqzPDAnnotType::annotText);
        EXPECT_EQ(Inserted(other).LookUp("Subtype"), nullptr);
    }
    {
        TqzPDRubberStampAnnot stamp;
        stamp.SetColor({TqzPDColorSpaceType::DeviceGray, {0.5, 0, 0, 0}});
        core::TqzPDDictionary& dict = Inserted(stamp);
        EXPECT_EQ(NameOf(dict.LookUp("Subtype")), "Stamp");
        EXPECT_EQ(Numbers(dict.LookUp("C")), std::vector<double>{0.5}) << "a grey is written as one";
    }
}

TEST_F(Insert, FreeTextStyleNamesFontAlignmentAndColour) {
    struct Case {
        std::string name;
        int32_t size;
        platform::TFontStyles style;
        platform::TColor color;
        TqzFreeTextAllign align;
        std::string style_text;
        int32_t q;
    };
    const std::vector<Case> cases = {
        {"Arial", 12, platform::fsBold, 0x0000FF, TqzFreeTextAllign::ftCentered,
         "font:normal bold 12pt Arial;text-align:center;color:#FF0000", 1},
        {"Times", 9, platform::fsItalic, 0x336699, TqzFreeTextAllign::ftRightJustified,
         "font:italic normal 9pt Times;text-align:right;color:#996633", 2},
        // System colours: button face and window text.
        {"Arial", 10, 0, 0xFF00000F, TqzFreeTextAllign::ftLeftJustified,
         "font:normal normal 10pt Arial;text-align:left;color:#F0F0F0", 0},
        {"Arial", 10, platform::fsBold | platform::fsItalic, 0xFF000008,
         TqzFreeTextAllign::ftLeftJustified,
         "font:italic bold 10pt Arial;text-align:left;color:#000000", 0},
    };
    // The second pass under a locale whose decimal separator is a comma.
    std::unique_ptr<qz::testing::CommaLocale> locale;
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            locale = std::make_unique<qz::testing::CommaLocale>();
            ASSERT_FALSE(locale->Name().empty());
        }
        for (const Case& c : cases) {
            TqzPDFreeTextAnnot freeText;
            freeText.GetFont().SetName(c.name);
            freeText.GetFont().SetSize(c.size);
            freeText.GetFont().SetStyle(c.style);
            freeText.GetFont().SetColor(c.color);
            freeText.SetTextAllign(c.align);
            core::TqzPDDictionary& dict = Inserted(freeText);
            EXPECT_EQ(BytesOf(dict.LookUp("DS")), c.style_text);
            EXPECT_EQ(Number(dict.LookUp("Q")), c.q);
            EXPECT_EQ(
                BytesOf(dict.LookUp("DA")).rfind("/Helv " + std::to_string(c.size) + " Tf ", 0),
                0U);
            if (c.color == 0x336699) {
                EXPECT_EQ(BytesOf(dict.LookUp("DA")), "/Helv 9 Tf 0.6 0.4 0.2 rg") << pass;
            }
        }
    }
}

TEST_F(Insert, SystemColoursAreLookedUpAndOthersKept) {
    const std::vector<std::pair<platform::TColor, platform::TColor>> cases = {
        {0xFF00000F, 0xF0F0F0},  // button face
        {0xFF000005, 0xFFFFFF},  // window
        {0xFF000008, 0x000000},  // window text
        {0xFF0000FF, 0x000000},  // no such element
        {0xFF01000F, 0x000000},  // an index beyond the low byte
        {0x00123456, 0x00123456}, {platform::clNone, platform::clNone}, {0x80000005, 0x80000005},
    };
    for (auto [color, expected] : cases) {
        platform::TColor value = color;
        TqzPDPageAnnots::CheckSysColor(value);
        EXPECT_EQ(value, expected) << std::hex << color;
    }
}

TEST_F(Insert, LinksWriteTheirActionOrNone) {
    TqzPDLinkAnnot bare;
    bare.SetHighLightType(TqzLinkHighlightType::lhPush);
    core::TqzPDDictionary& plain = Inserted(bare);
    EXPECT_EQ(NameOf(plain.LookUp("H")), "P");
    EXPECT_EQ(plain.LookUp("A"), nullptr) << "a link without an action has no /A";

    document::TqzPDURIAction uri("https://example.com/a(b)");
    TqzPDLinkAnnot link;
    link.SetAction(&uri);
    auto* action = static_cast<core::TqzPDDictionary*>(Inserted(link).LookUp("A"));
    ASSERT_TRUE(action != nullptr && action->IsDict());
    EXPECT_TRUE(action->IsDirect());
    EXPECT_EQ(NameOf(action->LookUp("S")), "URI");
    EXPECT_EQ(BytesOf(action->LookUp("URI")), "https://example.com/a(b)");
}

TEST_F(Insert, AnnotsArrayIsMadeThenAppendedAndTheListFollows) {
    ASSERT_EQ(page_->GetAnnots(), nullptr);
    TqzPDSquareAnnot first;
    Inserted(first);
    core::TqzPDBaseObject* stored = PageDict().LookupRefObj("Annots");
    ASSERT_TRUE(stored != nullptr && stored->IsArray() && stored->IsDirect());
    ASSERT_EQ(Annots()->GetLength(), 1);
    ASSERT_TRUE(Annots()->GetRefObj(0)->IsIndirectRef());
    std::vector<TqzPDAnnot*> list = AnnotsOf(*page_);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]->GetBaseObject(), Annots()->Get(0));
    EXPECT_EQ(list[0]->GetType(), TqzPDAnnotType::annotSquare);

    TqzPDTextAnnot second;
    Inserted(second);
    EXPECT_EQ(Annots()->GetLength(), 2);
    list = AnnotsOf(*page_);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[1]->GetBaseObject(), Annots()->Get(1));
}

TEST_F(Insert, AnIndirectAnnotsArrayIsAppendedAndAnythingElseKept) {
    // /Annots through a reference: the array object itself grows.
    auto builder = testing::AnnotPageBuilder({}, "/Annots 4 0 R");
    builder.Set(4, "[5 0 R]");
    builder.Set(5, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    doc_ = testing::LoadForms(builder.Write());
    page_ = doc_->GetPage(1);
    annots_ = std::make_unique<TqzPDPageAnnots>(*page_);
    TqzPDSquareAnnot square;
    Inserted(square);
    EXPECT_TRUE(PageDict().LookupRefObj("Annots")->IsIndirectRef());
    ASSERT_EQ(Annots()->GetLength(), 2);
    EXPECT_EQ(Annots()->GetRefObj(0)->GetObjNumber(), 5U);
    EXPECT_EQ(AnnotsOf(*page_).size(), 2U);

    // /Annots that is no array: what stood there stays, first.
    for (const std::string& odd : {std::string("/Annots 7"), std::string("/Annots << /Subtype /Text >>")}) {
        Open({}, odd);
        TqzPDCaretAnnot caret;
        Inserted(caret);
        ASSERT_NE(Annots(), nullptr) << odd;
        ASSERT_EQ(Annots()->GetLength(), 2) << odd;
        EXPECT_FALSE(Annots()->GetRefObj(0)->IsIndirectRef()) << odd;
        EXPECT_EQ(LastAnnot()->GetObjNumber(), LastNumber() - 1) << odd;
    }
}

TEST_F(Insert, NothingJoinsForAnUnknownClassOrABadPointList) {
    const uint32_t before = LastNumber();
    TqzPDAnnot base;
    base.SetRect(core::TqzPDRect(1, 1, 2, 2));
    annots_->InsertAnnotation(base);
    EXPECT_EQ(LastNumber(), before);
    EXPECT_EQ(PageDict().LookUp("Annots"), nullptr);

    TqzPDPolygonAnnot polygon;
    polygon.SetRect(core::TqzPDRect(1, 1, 2, 2));
    polygon.SetVertices("10,abc");
    EXPECT_THROW(annots_->InsertAnnotation(polygon), platform::EConvertError);
    TqzPDInkAnnot ink;
    ink.SetRect(core::TqzPDRect(1, 1, 2, 2));
    ink.SetInkList("1,2,nan,4");
    EXPECT_THROW(annots_->InsertAnnotation(ink), platform::EConvertError);
    EXPECT_EQ(LastNumber(), before);
    EXPECT_EQ(PageDict().LookUp("Annots"), nullptr);
}

TEST_F(Insert, HostileNumbersAreHeldToFiniteValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TqzPDLineAnnot line;
    line.SetRect(core::TqzPDRect(nan, -inf, inf, 1e300));
    line.SetBorderWidth(inf);
    line.SetX1(nan);
    line.SetY2(-1e300);
    core::TqzPDDictionary& dict = Inserted(line);
    std::vector<double> written = Numbers(dict.LookUp("Rect"));
    const std::vector<double> ends = Numbers(dict.LookUp("L"));
    written.insert(written.end(), ends.begin(), ends.end());
    written.push_back(Number(static_cast<core::TqzPDDictionary*>(dict.LookUp("BS"))->LookUp("W")));
    ASSERT_EQ(written.size(), 9U);
    for (double value : written) EXPECT_TRUE(std::isfinite(value) && std::abs(value) <= 1e7) << value;
}

TEST_F(Insert, StubsMakeNothing) {
    TqzPDSquareAnnot square;
    annots_->AddAnnot(0, &square);
    EXPECT_EQ(annots_->AddNewAnnot(0, TqzPDAnnotType::annotSquare, core::TqzPDRect(1, 1, 2, 2)), nullptr);
    EXPECT_EQ(annots_->CreateAnnot(TqzPDAnnotType::annotSquare, core::TqzPDRect(1, 1, 2, 2)), nullptr);
    EXPECT_EQ(PageDict().LookUp("Annots"), nullptr);
}

}  // namespace
}  // namespace qz::forms
