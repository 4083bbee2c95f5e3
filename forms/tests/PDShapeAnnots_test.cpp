#include "forms/annotations/PDShapeAnnots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/tests/FormsTestSupport.h"
#include "platform/Exception.h"

namespace qz::forms {
namespace {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

// A document whose one page (612 x 792) lists `annots`, and the dictionary
// of annotation `index` read straight from /Annots, so the kinds are built
// over it by their own reading constructors.
struct ShapeFixture {
    std::unique_ptr<document::TqzPDDocument> doc;
    document::TqzPDPage* page = nullptr;

    explicit ShapeFixture(const std::vector<std::string>& annots) : doc(testing::AnnotDocument(annots)) {
        page = doc->GetPage(1);
    }
    TqzPDDictionary* Dict(int32_t index = 0) const {
        const auto* list = static_cast<const TqzPDArray*>(page->GetDict()->LookUp("Annots"));
        return static_cast<TqzPDDictionary*>(list->Get(index));
    }
    template <class Kind>
    std::unique_ptr<Kind> Read(int32_t index = 0) const {
        return std::make_unique<Kind>(doc.get(), page, Dict(index));
    }
};

// The numbers of an array entry; a non-number shows as NaN so it fails any
// comparison. `reals` tells whether every entry is a real.
std::vector<double> Numbers(const TqzPDDictionary& dict, std::string_view key, bool* reals = nullptr) {
    std::vector<double> out;
    const TqzPDBaseObject* entry = dict.LookUp(key);
    if (reals != nullptr) *reals = true;
    if (entry == nullptr || !entry->IsArray()) return out;
    const auto& array = static_cast<const TqzPDArray&>(*entry);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const TqzPDBaseObject* item = array.Get(i);
        if (reals != nullptr && !item->IsReal()) *reals = false;
        if (item->IsReal()) {
            out.push_back(static_cast<const core::TqzPDReal*>(item)->GetValue());
        } else if (item->IsInteger()) {
            out.push_back(static_cast<double>(static_cast<const core::TqzPDInteger*>(item)->GetValue()));
        } else {
            out.push_back(std::nan(""));
        }
    }
    return out;
}

std::vector<std::string> Names(const TqzPDDictionary& dict, std::string_view key) {
    std::vector<std::string> out;
    const TqzPDBaseObject* entry = dict.LookUp(key);
    if (entry == nullptr || !entry->IsArray()) return out;
    const auto& array = static_cast<const TqzPDArray&>(*entry);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const TqzPDBaseObject* item = array.Get(i);
        out.push_back(item->IsName() ? static_cast<const core::TqzPDName*>(item)->GetValue() : "<not a name>");
    }
    return out;
}

TqzPDDictionary* SubDict(const TqzPDDictionary& dict, std::string_view key) {
    TqzPDBaseObject* entry = dict.LookUp(key);
    return entry != nullptr && entry->IsDict() ? static_cast<TqzPDDictionary*>(entry) : nullptr;
}

// ---- comma text ----

TEST(CommaText, SplitsLikeAStringList) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {"100,700,200.5,650", {"100", "700", "200.5", "650"}},
        {"1 2  3", {"1", "2", "3"}},
        {" 1 , 2 ,3 ", {"1", "2", "3"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.items) << "text: " << c.text;
}

TEST(CommaText, JoinQuotesWhatSplitWouldCutAndRoundTrips) {
    EXPECT_EQ(JoinCommaText({"1", "2.5"}), "1,2.5");
    EXPECT_EQ(JoinCommaText({"x y", "a,b", "q\"", ""}), "\"x y\",\"a,b\",\"q\"\"\",\"\"");
    EXPECT_EQ(JoinCommaText({}), "");
    const std::vector<std::vector<std::string>> lists = {{"a b", "", "c,d", "\"q\""}, {"10", "-3.25"}, {""}};
    for (const auto& list : lists) EXPECT_EQ(SplitCommaText(JoinCommaText(list)), list);
}

TEST(CommaText, NumbersRefuseWhatIsNotAFiniteNumber) {
    EXPECT_EQ(CommaTextNumbers("1, 2.5,-3"), (std::vector<double>{1, 2.5, -3}));
    for (const char* bad : {"1,abc", "1,,2", "nan", "inf"}) {
        EXPECT_THROW(CommaTextNumbers(bad), platform::EConvertError) << bad;
    }
}

// ---- kinds and defaults ----

TEST(ShapeAnnots, ConstructorsSetTheKindAndTheDefaults) {
    ShapeFixture f({"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>", "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Polygon /Rect [0 0 10 10] >>", "<< /Type /Annot /Subtype /PolyLine /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] >>", "<< /Type /Annot /Subtype /Ink /Rect [0 0 10 10] >>"});
    EXPECT_EQ(f.Read<TqzPDSquareAnnot>(0)->GetType(), TqzPDAnnotType::annotSquare);
    EXPECT_EQ(f.Read<TqzPDCircleAnnot>(1)->GetType(), TqzPDAnnotType::annotCircle);
    EXPECT_EQ(f.Read<TqzPDPolygonAnnot>(2)->GetType(), TqzPDAnnotType::annotPolygon);
    EXPECT_EQ(f.Read<TqzPDPolyLineAnnot>(3)->GetType(), TqzPDAnnotType::annotPolyLine);
    EXPECT_EQ(f.Read<TqzPDLineAnnot>(4)->GetType(), TqzPDAnnotType::annotLine);
    EXPECT_EQ(f.Read<TqzPDInkAnnot>(5)->GetType(), TqzPDAnnotType::annotInk);
    // A read shape is as opaque as any read annotation.
    EXPECT_EQ(f.Read<TqzPDSquareAnnot>()->GetOpacity(), 100.0);
    EXPECT_EQ(TqzPDCircleAnnot().GetType(), TqzPDAnnotType::annotCircle);
    EXPECT_EQ(TqzPDPolyLineAnnot().GetType(), TqzPDAnnotType::annotPolyLine);
    EXPECT_EQ(TqzPDInkAnnot().GetType(), TqzPDAnnotType::annotInk);

    TqzPDSquareAnnot square;
    EXPECT_EQ(square.GetType(), TqzPDAnnotType::annotSquare);
    const TqzPDColorValue interior = square.GetInteriorColor();
    EXPECT_EQ(interior.ColorSpace, TqzPDColorSpaceType::Transparent);
    EXPECT_EQ(interior.Value[0], 1.0);
    EXPECT_EQ(interior.Value[2], 1.0);
    EXPECT_EQ(square.GetIntensity(), 0.0);
    EXPECT_EQ(square.GetOpacity(), 100.0);

    TqzPDLineAnnot line;
    EXPECT_EQ(line.GetLineBeginningStyle(), TqzLineStyle::laNone);
    EXPECT_EQ(line.GetLineEndingStyle(), TqzLineStyle::laNone);
    EXPECT_EQ(line.GetBorderStyle(), TqzAnnotBorderStyle::absSolid);
    TqzPDPolygonAnnot polygon;
    EXPECT_EQ(polygon.GetLineEndingStyle(), TqzLineStyle::laSquare);

    TqzPDInkAnnot ink;
    ink.SetInkList("10,20,30,40");
    EXPECT_EQ(ink.GetInkList(), "10,20,30,40");
}

// ---- interior colour ----

TEST(ShapeAnnots, InteriorColourReadsEveryNumberKind) {
    struct Case {
        std::string ic;
        TqzPDColorSpaceType space;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"[1 0 0]", TqzPDColorSpaceType::DeviceRGB, {1, 0, 0}},
        {"[0.25 0.5 1.0]", TqzPDColorSpaceType::DeviceRGB, {0.25, 0.5, 1}},
        {"[]", TqzPDColorSpaceType::Transparent, {0, 0, 0}},
        {"[0.5]", TqzPDColorSpaceType::DeviceGray, {0.5, 0.5, 0.5}},
        {"[0 1 0.5 0]", TqzPDColorSpaceType::DeviceCMYK, {0, 1, 0.5}},
        {"[2 -1 (x)]", TqzPDColorSpaceType::DeviceRGB, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        ShapeFixture f({"<< /Type /Annot /Subtype /Polygon /Rect [0 0 10 10] /IC " + c.ic + " >>"});
        // Polygon, square, circle, line and polyline all read integers too.
        std::vector<TqzPDColorValue> read = {f.Read<TqzPDPolygonAnnot>()->GetInteriorColor(),
                                             f.Read<TqzPDSquareAnnot>()->GetInteriorColor(),
                                             f.Read<TqzPDLineAnnot>()->GetInteriorColor(),
                                             f.Read<TqzPDPolyLineAnnot>()->GetInteriorColor()};
        for (const TqzPDColorValue& colour : read) {
            EXPECT_EQ(colour.ColorSpace, c.space) << c.ic;
            EXPECT_EQ(std::vector<double>(colour.Value, colour.Value + 3), c.values) << c.ic;
        }
    }
}

TEST(ShapeAnnots, InteriorColourWritesThreeReals) {
    TqzPDColorValue red;
    red.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
    red.Value[0] = 1;
    const std::vector<std::string> ics = {"", "/IC [1 /x]", "/IC 5"};
    for (const std::string& ic : ics) {
        ShapeFixture f({"<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] " + ic + " >>"});
        auto circle = f.Read<TqzPDCircleAnnot>();
        circle->SetInteriorColor(red);
        bool reals = false;
        EXPECT_EQ(Numbers(*f.Dict(), "IC", &reals), (std::vector<double>{1, 0, 0})) << ic;
        EXPECT_TRUE(reals) << ic;
        EXPECT_EQ(f.Dict()->GetLength(), 4) << "one /IC entry: " << ic;
    }
}

// ---- border effect ----

TEST(ShapeAnnots, BorderEffectIsAddedOnceAndWrittenInPlace) {
    ShapeFixture f({"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /BE << /S /C /I 2 >> >>"});
    auto cloudy = f.Read<TqzPDSquareAnnot>(0);
    EXPECT_FALSE(cloudy->GetIsCloudy());
    cloudy->SetIsCloudy(true);
    cloudy->SetIntensity(2);
    TqzPDDictionary* effect = SubDict(*f.Dict(0), "BE");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->LookUp("S")->IsName("C"));
    ASSERT_TRUE(effect->LookUp("I")->IsReal());
    EXPECT_EQ(static_cast<core::TqzPDReal*>(effect->LookUp("I"))->GetValue(), 2.0);
    EXPECT_EQ(effect->GetLength(), 2);

    auto circle = f.Read<TqzPDCircleAnnot>(1);
    EXPECT_EQ(circle->GetIntensity(), -1.0);  // nothing to read yet
    circle->SetIntensity(1);
    EXPECT_EQ(SubDict(*f.Dict(1), "BE")->GetLength(), 1);  // /CA 0 only in a square's new /BE

    auto read = f.Read<TqzPDSquareAnnot>(2);
    EXPECT_TRUE(read->GetIsCloudy());
    EXPECT_EQ(read->GetIntensity(), 2.0);
    read->SetIntensity(3);  // the integer becomes a real, in place
    effect = SubDict(*f.Dict(2), "BE");
    EXPECT_EQ(effect->GetLength(), 2);
    EXPECT_TRUE(effect->LookUp("I")->IsReal());

    ShapeFixture g({"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"});
    g.Read<TqzPDSquareAnnot>()->SetIntensity(1);
    effect = SubDict(*g.Dict(), "BE");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(static_cast<core::TqzPDReal*>(effect->LookUp("I"))->GetValue(), 1.0);
    ASSERT_NE(effect->LookUp("CA"), nullptr);
    EXPECT_TRUE(effect->LookUp("CA")->IsReal());
}

// ---- line endings ----

TEST(ShapeAnnots, LineEndingsRead) {
    struct Case {
        std::string le;
        TqzLineStyle begin;
        TqzLineStyle end;
    };
    const std::vector<Case> cases = {
        {"/LE [/OpenArrow /ClosedArrow]", TqzLineStyle::laOpenArrow, TqzLineStyle::laClosedArrow},
        {"/LE [/ROpenArrow /None]", TqzLineStyle::laROpenArrow, TqzLineStyle::laNone},
        {"/LE [/Slash /Butt]", TqzLineStyle::laSlash, TqzLineStyle::laButt},
        {"", TqzLineStyle::laSquare, TqzLineStyle::laSquare},
        {"/LE [/Bogus 5]", TqzLineStyle::laSquare, TqzLineStyle::laSquare},
        {"/LE [/Circle]", TqzLineStyle::laCircle, TqzLineStyle::laSquare},
        {"/LE /Circle", TqzLineStyle::laSquare, TqzLineStyle::laSquare},
    };
    for (const Case& c : cases) {
        ShapeFixture f({"<< /Type /Annot /Subtype /PolyLine /Rect [0 0 10 10] " + c.le + " >>"});
        auto polyline = f.Read<TqzPDPolyLineAnnot>();
        EXPECT_EQ(polyline->GetLineBeginningStyle(), c.begin) << c.le;
        EXPECT_EQ(polyline->GetLineEndingStyle(), c.end) << c.le;
        auto line = f.Read<TqzPDLineAnnot>();
        EXPECT_EQ(line->GetLineEndingStyle(), c.end) << c.le;
    }
}

TEST(ShapeAnnots, LineEndingsWrite) {
    ShapeFixture f({"<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /LE [/Square 7] >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /LE [/Square] >>"});
    f.Read<TqzPDLineAnnot>(0)->SetLineEndingStyle(TqzLineStyle::laCircle);
    EXPECT_EQ(Names(*f.Dict(0), "LE"), (std::vector<std::string>{"None", "Circle"}));
    f.Read<TqzPDLineAnnot>(1)->SetLineBeginningStyle(TqzLineStyle::laCircle);
    EXPECT_EQ(Names(*f.Dict(1), "LE"), (std::vector<std::string>{"Circle", "None"}));
    auto replaced = f.Read<TqzPDLineAnnot>(2);
    replaced->SetLineEndingStyle(TqzLineStyle::laDiamond);
    EXPECT_EQ(Names(*f.Dict(2), "LE"), (std::vector<std::string>{"Square", "Diamond"}));
    EXPECT_EQ(replaced->GetLineEndingStyle(), TqzLineStyle::laDiamond);
    // Too short for the entry: left as it is, the value still held.
    auto shortArray = f.Read<TqzPDLineAnnot>(3);
    shortArray->SetLineEndingStyle(TqzLineStyle::laSlash);
    EXPECT_EQ(Names(*f.Dict(3), "LE"), (std::vector<std::string>{"Square"}));
    EXPECT_EQ(shortArray->GetLineEndingStyle(), TqzLineStyle::laSlash);
}

// ---- vertices ----

TEST(ShapeAnnots, VerticesReadAsStoredAndWriteFromTheTop) {
    ShapeFixture f({"<< /Type /Annot /Subtype /Polygon /Rect [0 0 300 800] /Vertices [100 700 200.5 650] >>",
               "<< /Type /Annot /Subtype /PolyLine /Rect [0 0 300 800] /Vertices [1 2 (x) 4] >>"});
    auto polygon = f.Read<TqzPDPolygonAnnot>(0);
    EXPECT_EQ(polygon->GetVertices(), "100,700,200.5,650");
    EXPECT_EQ(polygon->GetVertices(), "100,700,200.5,650");  // replaced, not appended
    polygon->SetVertices("100,92,200.5,142");
    bool reals = false;
    EXPECT_EQ(Numbers(*f.Dict(0), "Vertices", &reals), (std::vector<double>{100, 700, 200.5, 650}));
    EXPECT_TRUE(reals);

    // More items than entries: the array is not lengthened; fewer: the rest
    // stays. Entries of another kind are left.
    auto polyline = f.Read<TqzPDPolyLineAnnot>(1);
    polyline->SetVertices("10 20 30 40 50 60");
    EXPECT_EQ(Numbers(*f.Dict(1), "Vertices").size(), 4u);
    EXPECT_EQ(Numbers(*f.Dict(1), "Vertices")[1], 772.0);
    EXPECT_TRUE(f.Dict(1)->LookUp("Vertices") != nullptr);
    const auto* vertices = static_cast<const TqzPDArray*>(f.Dict(1)->LookUp("Vertices"));
    EXPECT_TRUE(vertices->Get(2)->IsString());
    polyline->SetVertices("5");
    EXPECT_EQ(Numbers(*f.Dict(1), "Vertices")[0], 5.0);
    EXPECT_EQ(Numbers(*f.Dict(1), "Vertices")[1], 772.0);

    // Text that is not a point list changes nothing.
    EXPECT_THROW(polygon->SetVertices("1,2,oops"), platform::EConvertError);
    EXPECT_EQ(Numbers(*f.Dict(0), "Vertices"), (std::vector<double>{100, 700, 200.5, 650}));
    EXPECT_EQ(polygon->GetVertices(), "100,700,200.5,650");

    // A new object gives back exactly what it was given.
    TqzPDPolyLineAnnot fresh;
    EXPECT_EQ(fresh.GetVertices(), "");
    fresh.SetVertices("10, 20 ,30,40");
    EXPECT_EQ(fresh.GetVertices(), "10,20,30,40");
}

// ---- line coordinates ----

TEST(ShapeAnnots, LineCoordinatesTurnAroundWithThePageHeight) {
    ShapeFixture f({"<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /L [10 20 30 40] /LL 15 >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /L [5 6] >>",
               "<< /Type /Annot /Subtype /Line /Rect [0 0 10 10] /L [99999999999999999999 0 0 0] >>"});
    auto line = f.Read<TqzPDLineAnnot>(0);
    EXPECT_EQ(line->GetX1(), 10.0);
    EXPECT_EQ(line->GetY1(), 772.0);
    EXPECT_EQ(line->GetX2(), 30.0);
    EXPECT_EQ(line->GetY2(), 752.0);
    EXPECT_EQ(line->GetLeaderLines(), 15.0);  // an integer /LL counts
    line->SetY2(100);
    bool reals = false;
    const std::vector<double> written = Numbers(*f.Dict(0), "L", &reals);
    EXPECT_EQ(written, (std::vector<double>{10, 20, 30, 692}));
    EXPECT_EQ(line->GetY2(), 100.0);

    // Short /L: nothing beyond it is read or written; the value is held.
    auto shortLine = f.Read<TqzPDLineAnnot>(1);
    EXPECT_EQ(shortLine->GetX2(), 0.0);
    shortLine->SetX2(50);
    EXPECT_EQ(Numbers(*f.Dict(1), "L").size(), 2u);
    EXPECT_EQ(shortLine->GetX2(), 50.0);

    // A hostile number is clamped, never carried into later conversions.
    EXPECT_LE(f.Read<TqzPDLineAnnot>(2)->GetX1(), 1.0e9);

    TqzPDLineAnnot fresh;
    fresh.SetX1(1);
    fresh.SetY1(2);
    EXPECT_EQ(fresh.GetX1(), 1.0);
    EXPECT_EQ(fresh.GetY1(), 2.0);
    EXPECT_EQ(fresh.GetLeaderLines(), 0.0);
}

}  // namespace
}  // namespace qz::forms
