// The page drawing interface: the drawing streams it opens over or under a
// page's content, the y conversion, and the shapes' operator sequences with
// their settings, paths and painting rules, checked before anything is
// written.

#include "content/writer/PDPageDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "content/fonts/qzFont.h"
#include "content/tests/ContentTestSupport.h"
#include "content/writer/PolyShapes.h"
#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "core/PDRect.h"
#include "core/PDStream.h"
#include "document/PDPage.h"
#include "testing/Regex.h"

namespace qz::content {
namespace {

using platform::clNone;
using platform::TBrush;
using platform::TBrushStyle;
using platform::TPen;
using platform::TPenStyle;
using testing::OnePageFile;
using Ops = std::vector<std::string>;

constexpr platform::TColor kRedColour = 0x0000FF;
constexpr platform::TColor kBlueColour = 0xFF0000;

// A loaded one-page file (page 200 by 100 unless given) and its drawing
// interface.
class DrawingPage {
public:
    // Object 3 is the page, and the extra text is spliced verbatim into its dictionary so each
    // case can vary the boxes, rotation or contents. Object 4 is a stream that draws a unit square
    // and has no Length entry; the render-mode cases look for it among the contents. Both objects
    // are set before Load.
    explicit DrawingPage(const std::string& extra = "/MediaBox [0 0 200 100] /Contents 4 0 R") : file_("") {
        file_.Builder.Set(3, "<< /Type /Page /Parent 2 0 R " + extra + " >>");
        file_.Builder.SetStream(4, "<< >>", "0 0 1 1 re f");
        file_.Load();
    }
    document::TqzPDPage& Page() { return file_.Page(); }
    // Of returns the same interface for the same page on every call, so the current stream carries
    // over from one call to the next.
    TqzPDPageDrawing& Drawing() { return TqzPDPageDrawing::Of(Page()); }
    document::TqzPDDocument& Document() { return file_.Document; }

    // These casts hold only while the stream's data sits in a TqzMemoryStream. Bytes returns
    // everything written, the leading line end included.
    static std::string Data(TqzPDContentStream& stream) {
        auto& object = static_cast<core::TqzPDStream&>(*stream.GetBaseObject());
        return static_cast<core::TqzMemoryStream*>(object.GetStream())->Bytes();
    }
    // The drawing stream's data after its own line end.
    std::string Written() {
        TqzPDContentStream* stream = Drawing().GetCurrentCS();
        // A page with no drawing stream yet gives the empty string. Otherwise the two bytes of the
        // line end that start the stream are cut, so after MoveTo(10, 10) on a page 100 high,
        // "\r\n10 90 m\r\n" reads back as "10 90 m\r\n".
        return stream == nullptr ? std::string() : Data(*stream).substr(2);
    }
    // The operators written, operands left out.
    Ops WrittenOps() {
        Ops ops;
        std::istringstream in(Written());
        for (std::string token; in >> token;) {
            // Any token that holds a bracket, slash, digit, point or minus counts as an operand
            // and is dropped. So "/GS gs" keeps only gs, "[] 0 d" keeps only d, and B* and f* are
            // kept.
            if (token.find_first_of("[]/0123456789.-") == std::string::npos) ops.push_back(token);
        }
        return ops;
    }
    // The page's /Contents as stream texts, in order.
    std::vector<std::string> ContentTexts() {
        std::vector<std::string> texts;
        auto* contents = Page().GetDict()->LookUp("Contents");
        // A /Contents that is a single reference rather than an array yields no texts, so only
        // pages already wrapped by a render mode read back.
        if (contents == nullptr || !contents->IsArray()) return texts;
        auto& array = static_cast<core::TqzPDArray&>(*contents);
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            auto& stream = static_cast<core::TqzPDStream&>(*array.Get(i));
            std::string data;
            // Reset rewinds the stream before reading. GetChar returns a negative value at the
            // end, which ends the loop.
            stream.Reset();
            for (int c = stream.GetChar(); c >= 0; c = stream.GetChar()) data.push_back(static_cast<char>(c));
            texts.push_back(data);
        }
        return texts;
    }

private:
    OnePageFile file_;
};

// Graphics-state names are drawn at random: one stand-in name for tests.
std::string SameNames(const std::string& text) {
    // Every name followed by gs becomes /GS, so exact comparisons do not depend on the name drawn.
    static const qz::testing::Regex name("/[A-Za-z0-9]+ gs");
    return name.ReplaceAll(text, "/GS gs");
}

// The native y counts up from the bottom of the visible height. For a 792-high page, 792 - 100 =
// 692. A quarter turn makes the height 612, so 612 - 100 = 512. A 45 degree rotation leaves the
// height as it was. A crop box 400 high gives 400 - 100 = 300.
TEST(PageDrawing, NativeYFromThePageTop) {
    const struct {
        const char* page;
        double y;
        double native;
    } cases[] = {
        {"/MediaBox [0 0 612 792]", 100, 692},
        {"/MediaBox [0 0 612 792] /Rotate 90", 100, 512},
        {"/MediaBox [0 0 612 792] /Rotate 270", 100, 512},
        {"/MediaBox [0 0 612 792] /Rotate 45", 100, 692},
        {"/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", 100, 300},
        // Below the page bottom stays below it: a shape crossing the bottom
        // edge keeps its form.
        {"/MediaBox [0 0 612 792]", 900, -108},
    };
    for (const auto& c : cases) {
        DrawingPage page(c.page);
        EXPECT_DOUBLE_EQ(page.Drawing().GetNativeYPos(c.y), c.native) << c.page;
    }
}

// An overlay puts the old content first and the new stream after it; an underlay does the reverse.
// Each part is wrapped in its own q and Q streams. With no old content its wrapper pair stands
// empty, so five streams come out instead of six. The new stream holds only its line end, so
// nothing is written yet.
TEST(PageDrawing, RenderModeWrapsOldAndNewContent) {
    const struct {
        const char* contents;
        TRenderMode mode;
        std::vector<std::string> texts;
    } cases[] = {
        {"/Contents 4 0 R", TRenderMode::rmOverLay, {"q\r\n", "0 0 1 1 re f", "Q\r\n", "q\r\n", "\r\n", "Q\r\n"}},
        {"/Contents 4 0 R", TRenderMode::rmUnderLay, {"q\r\n", "\r\n", "Q\r\n", "q\r\n", "0 0 1 1 re f", "Q\r\n"}},
        {"/Contents [4 0 R]", TRenderMode::rmUnderLay, {"q\r\n", "\r\n", "Q\r\n", "q\r\n", "0 0 1 1 re f", "Q\r\n"}},
        {"", TRenderMode::rmOverLay, {"q\r\n", "Q\r\n", "q\r\n", "\r\n", "Q\r\n"}},
        {"", TRenderMode::rmUnderLay, {"q\r\n", "\r\n", "Q\r\n", "q\r\n", "Q\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contents) + (c.mode == TRenderMode::rmOverLay ? " over" : " under"));
        DrawingPage page(std::string("/MediaBox [0 0 200 100] ") + c.contents);
        page.Drawing().SetRenderMode(c.mode);
        EXPECT_EQ(page.ContentTexts(), c.texts);
        EXPECT_EQ(page.Written(), "");
        // Each new stream says its length.
        auto& array = static_cast<core::TqzPDArray&>(*page.Page().GetDict()->LookUp("Contents"));
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            auto& stream = static_cast<core::TqzPDStream&>(*array.Get(i));
            // Object 4 is the original stream, built with an empty dictionary, so it has no Length
            // to check.
            if (stream.GetObjNumber() == 4) continue;
            auto* length = stream.GetDict()->LookUp("Length");
            ASSERT_NE(length, nullptr);
            EXPECT_EQ(static_cast<core::TqzPDInteger*>(length)->GetValue(), stream.GetStream()->GetSize());
        }
    }
}

// Contents that can take no stream are refused before anything changes,
// rather than the drawing stream being dropped while still drawn into.
TEST(PageDrawing, ContentsThatAreNoStreamsAreRefused) {
    // Here /Contents is the integer 5, which is neither a stream nor an array of streams.
    DrawingPage page("/MediaBox [0 0 200 100] /Contents 5");
    EXPECT_THROW(page.Drawing().DrawLine(1, 1, 9, 9, 1, kRedColour, 100, 100), ExInvalidDrawing);
    EXPECT_EQ(page.Drawing().GetCurrentCS(), nullptr);
    EXPECT_TRUE(page.Page().GetDict()->LookUp("Contents")->IsInteger());
}

TEST(PageDrawing, EveryCallOpensItsOwnStreamAndKeepsTheLengthCurrent) {
    DrawingPage page;
    // No stream yet: the first call opens an overlay.
    EXPECT_EQ(page.Drawing().GetCurrentCS(), nullptr);
    // The first drawing call opens an overlay by itself. The y of 10 on the 100-high page is
    // written as 90.
    page.Drawing().MoveTo(10, 10);
    TqzPDContentStream* first = page.Drawing().GetCurrentCS();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(page.Written(), "10 90 m\r\n");
    auto& object = static_cast<core::TqzPDStream&>(*first->GetBaseObject());
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(object.GetDict()->LookUp("Length"))->GetValue(),
              static_cast<int64_t>(DrawingPage::Data(*first).size()));
    page.Drawing().LineTo(20, 20);
    // After LineTo(20, 20) the data is "\r\n10 90 m\r\n20 80 l\r\n", which is 2 + 9 + 9 = 20
    // bytes, so Length follows each write.
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(object.GetDict()->LookUp("Length"))->GetValue(), 20);
    // The same interface on every look-up; a new render mode a new stream,
    // the old one staying in the contents.
    EXPECT_EQ(&TqzPDPageDrawing::Of(page.Page()), &page.Drawing());
    page.Drawing().SetRenderMode(TRenderMode::rmOverLay);
    EXPECT_NE(page.Drawing().GetCurrentCS(), first);
    // The first overlay made six streams, as in the render-mode cases, and the second render mode
    // adds five more, giving eleven.
    EXPECT_EQ(page.ContentTexts().size(), 11u);
}

TEST(PageDrawing, ShapesSetFirstThenDrawThenPaint) {
    const TPen pen{2, kRedColour, TPenStyle::psSolid};
    const TPen clearPen{1, kRedColour, TPenStyle::psClear};
    const TBrush brush{kBlueColour, TBrushStyle::bsSolid};
    const TBrush clearBrush{kBlueColour, TBrushStyle::bsClear};
    // Each case lists only operators, in order. The settings come before the path, the painting
    // operator at the end depends on which of pen and brush are used, and each overload orders its
    // settings its own way. Polygons close back to their first point: three points with a count of
    // 10 give three lines, and two points give two. A Bezier chain takes a start point and three
    // points per curve, so 7 points give two curves, and 5 or 3 leave the rest undrawn.
    const struct {
        const char* what;
        std::function<void(TqzPDPageDrawing&)> draw;
        Ops ops;
    } cases[] = {
        {"line with a pen", [&](auto& d) { d.DrawLine(1, 1, 9, 9, &pen, 100, 100); },
         {"RG", "w", "d", "gs", "m", "l", "S"}},
        {"line without a pen ends its path", [](auto& d) { d.DrawLine(1, 1, 9, 9, nullptr, 100, 100); },
         {"gs", "m", "l", "n"}},
        {"line by colour", [](auto& d) { d.DrawLine(1, 1, 9, 9, 3, kRedColour, 50, 50); }, {"RG", "gs", "w", "m", "l", "S"}},
        {"rectangle, pen and brush", [&](auto& d) { d.DrawRectangle(1, 1, 9, 9, &pen, &brush, 100, 100); },
         {"RG", "w", "d", "rg", "gs", "re", "B"}},
        {"rectangle, pen only", [&](auto& d) { d.DrawRectangle(1, 1, 9, 9, &pen, &clearBrush, 100, 100); },
         {"RG", "w", "d", "rg", "gs", "re", "S"}},
        {"rectangle, brush only", [&](auto& d) { d.DrawRectangle(1, 1, 9, 9, nullptr, &brush, 100, 100); },
         {"rg", "gs", "re", "f"}},
        {"rectangle, neither", [&](auto& d) { d.DrawRectangle(1, 1, 9, 9, &clearPen, nullptr, 100, 100); },
         {"RG", "w", "gs", "re", "n"}},
        {"rectangle by colours", [](auto& d) { d.DrawRectangle(1, 1, 9, 9, 1, kRedColour, clNone, 100, 100); },
         {"RG", "rg", "gs", "w", "re", "B"}},
        {"rounded rectangle, neither strokes", [](auto& d) { d.DrawRoundRect(1, 1, 50, 40, 8, 8, nullptr, nullptr, 100, 100); },
         {"gs", "m", "l", "c", "l", "c", "l", "c", "l", "c", "S"}},
        {"ellipse by colours", [](auto& d) { d.DrawEllipse(100, 50, 40, 20, 2, kRedColour, kBlueColour, 100, 100); },
         {"w", "gs", "RG", "rg", "m", "c", "c", "c", "c", "B*"}},
        {"ellipse, no pen colour fills", [](auto& d) { d.DrawEllipse(100, 50, 40, 20, 2, clNone, kBlueColour, 100, 100); },
         {"w", "gs", "RG", "rg", "m", "c", "c", "c", "c", "f*"}},
        {"ellipse, no colours strokes", [](auto& d) { d.DrawEllipse(100, 50, 40, 20, 2, clNone, clNone, 100, 100); },
         {"w", "gs", "RG", "rg", "m", "c", "c", "c", "c", "S"}},
        {"ellipse, pen and brush", [&](auto& d) { d.DrawEllipse(100, 50, 40, 20, &pen, &brush, 100, 100); },
         {"gs", "w", "RG", "d", "rg", "m", "c", "c", "c", "c", "B*"}},
        {"arc from a direction to itself is whole", [&](auto& d) { d.DrawArc(10, 10, 90, 60, 90, 35, 90, 35, &pen); },
         {"w", "RG", "d", "m", "c", "c", "c", "c", "S"}},
        {"quarter chord", [&](auto& d) { d.DrawChord(10, 10, 90, 60, 90, 35, 50, 10, &pen, &brush, 100, 100); },
         {"w", "RG", "d", "rg", "gs", "m", "c", "l", "B*"}},
        {"pie", [&](auto& d) { d.DrawPie(10, 10, 90, 60, 90, 35, 10, 35, nullptr, &brush, 100, 100); },
         {"rg", "gs", "m", "l", "m", "c", "c", "l", "f*"}},
        {"regular polygon", [](auto& d) { d.DrawPolygon(100, 50, 20, 4, 1, kRedColour, kBlueColour, 100, 100); },
         {"w", "gs", "RG", "rg", "m", "l", "l", "l", "l", "B*"}},
        {"polygon of points, count past the points",
         [](auto& d) { d.DrawPolygon({{1, 1}, {9, 1}, {9, 9}}, 10, 1, kRedColour, clNone, 100, 100); },
         {"w", "gs", "RG", "rg", "m", "l", "l", "l", "S"}},
        {"polygon of points, pen only",
         [&](auto& d) { d.DrawPolygon({{1, 1}, {9, 1}, {9, 9}}, 2, &pen, nullptr, 100, 100); },
         {"w", "RG", "d", "gs", "m", "l", "l", "S"}},
        {"polyline", [&](auto& d) { d.DrawPolyline(nullptr, &brush, {{1, 1}, {9, 1}, {9, 9}}, 100, 100); },
         {"rg", "gs", "m", "l", "l", "f*"}},
        {"Bezier chain of 7", [&](auto& d) { d.DrawPolyBezier(core::TPDPoints(7), &pen); },
         {"w", "RG", "d", "m", "c", "c", "S"}},
        {"Bezier chain of 5 draws one curve", [](auto& d) { d.DrawPolyBezier(core::TPDPoints(5), nullptr); },
         {"m", "c", "S"}},
        {"Bezier chain of 3 draws none", [](auto& d) { d.DrawPolyBezier(core::TPDPoints(3), nullptr); },
         {"m", "S"}},
    };
    // Each case runs on a fresh page, so the operators seen are those of one call in the overlay
    // it opens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingPage page;
        c.draw(page.Drawing());
        EXPECT_EQ(page.WrittenOps(), c.ops);
    }
}

TEST(PageDrawing, PolyShapeItems) {
    TqzPolyPolygonItem polygons;
    polygons.FNoPoly = 2;
    polygons.SetNoPoints();
    polygons.FNoPoints = {3, 4};
    // SetPoints sizes FPoints to the sum of the counts, 3 + 4 = 7, so GetPoints answers for
    // indices up to 6 only.
    polygons.SetPoints();
    ASSERT_EQ(polygons.FPoints.size(), 7u);
    EXPECT_FALSE(polygons.GetPoints(7).has_value());
    EXPECT_TRUE(polygons.GetPoints(6).has_value());

    // Traced through the expected output, the six codes become a move, a line, a curve spread over
    // the next three entries, and a line: m l c l, then S.
    TqzPolyDrawItem program;
    program.FNoPoints = 6;
    program.SetPoints();
    program.FOperations = {6, 2, 4, 0, 0, 2};

    TqzPolyShapeItem lines;
    TqzShapeItem line;
    // Both shapes start from this one two-point line with a pen of width 0. The second shape is
    // then widened to 3.
    line.FPen = TPen{0, kRedColour, TPenStyle::psSolid};
    line.FPoints = {{1, 1}, {5, 5}};
    line.FNoPoints = 2;
    lines.FShapes = {line, line};
    lines.FShapes[1].FPen->Width = 3;
    // In the drawn copy the first shape gets width 1 and a count of 9 for its two points. Its
    // output is still m l l like the second shape's, so the count is held to the points there are.
    TqzPolyShapeItem drawn = lines;
    drawn.FShapes[0].FPen->Width = 1;
    drawn.FShapes[0].FNoPoints = 9;  // more than it has

    // With the first pen at width 0 and the shapes left open, nothing at all is written. When
    // painted closed, each shape writes its own w, RG and d, then a path back to its start and S.
    const struct {
        const char* what;
        std::function<void(TqzPDPageDrawing&)> draw;
        Ops ops;
    } cases[] = {
        {"two polygons, each closed", [&](auto& d) { d.DrawPolyPolygon(polygons); },
         {"w", "RG", "d", "rg", "m", "l", "l", "l", "m", "l", "l", "l", "l", "B"}},
        {"program", [&](auto& d) { d.PolyDraw(program); }, {"m", "l", "c", "l", "S"}},
        {"first pen of width 0, open: nothing", [&](auto& d) { d.DrawPolyPolyline(lines, false); }, {}},
        {"polylines, each painted", [&](auto& d) { d.DrawPolyPolyline(drawn, true); },
         {"w", "RG", "d", "m", "l", "l", "S", "w", "RG", "d", "m", "l", "l", "S"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingPage page;
        c.draw(page.Drawing());
        EXPECT_EQ(page.WrittenOps(), c.ops);
    }
}

TEST(PageDrawing, DrawingProgramsStayWithinTheirPoints) {
    const struct {
        std::vector<uint8_t> codes;
        int32_t count;
        Ops ops;
    } cases[] = {
        {{6, 9, 2, 0, 1, 7, 2}, 7, {"m", "l", "l", "S"}},  // unknown codes are skipped
        {{6, 2, 4, 0}, 4, {"m", "l", "S"}},                 // a curve cut short is not drawn
        {{2, 2}, 2, {"m", "l", "S"}},                       // a line with no current point begins one
        {{6, 2, 2}, 99, {"m", "l", "l", "S"}},              // the count is bounded by the arrays
        {{5, 5}, 2, {}},                                    // nothing to draw, nothing written
    };
    for (const auto& c : cases) {
        TqzPolyDrawItem program;
        program.FOperations = c.codes;
        // Every code gets a point, so only the codes and the count decide what is drawn. A count
        // of 99 is cut to the three entries.
        program.FPoints.resize(c.codes.size());
        program.FNoPoints = c.count;
        DrawingPage page;
        page.Drawing().PolyDraw(program);
        EXPECT_EQ(page.WrittenOps(), c.ops);
    }
}

TEST(PageDrawing, ExactPathText) {
    {
        DrawingPage page;
        // The ellipse centred at (100, 50) with radii 40 and 20 starts at native y 30 and is drawn
        // as four Bezier quarters with k = 0.5522847. 40k = 22.09139 gives x 122.09139, and 20k =
        // 11.045695 gives y 38.954305. The clNone brush still sets a white fill colour, but
        // painting is by S alone.
        page.Drawing().DrawEllipse(100, 50, 40, 20, 2, kRedColour, clNone, 100, 100);
        EXPECT_EQ(SameNames(page.Written()),
                  "2 w\r\n/GS gs\r\n1.0000 0.0000 0.0000 RG\r\n1.0000 1.0000 1.0000 rg\r\n"
                  "100 30 m\r\n122.09139 30 140 38.954305 140 50 c\r\n"
                  "140 61.045695 122.09139 70 100 70 c\r\n"
                  "77.90861 70 60 61.045695 60 50 c\r\n"
                  "60 38.954305 77.90861 30 100 30 c\r\nS\r\n");
    }
    {
        // Four sides of 100 around (200, 200): circumradius 70.7107, the
        // first vertex straight above the centre.
        DrawingPage page("/MediaBox [0 0 612 792]");
        // A centre y of 200 is 592 native on the 792-high page. The vertices go top, left, bottom,
        // right and back to the top, each 70.710678 from the centre.
        page.Drawing().DrawPolygon(200, 200, 100, 4, 1, kRedColour, clNone, 100, 100);
        const std::string text = page.Written();
        EXPECT_NE(text.find("200 662.710678 m\r\n129.289322 592 l\r\n200 521.289322 l\r\n"
                            "270.710678 592 l\r\n200 662.710678 l\r\nS\r\n"),
                  std::string::npos)
            << text;
    }
    {
        // A corner wider than the box is cut to the width plus one.
        DrawingPage page;
        // The box runs from x 10 to 30, 20 wide, so the corner width of 50 is cut to 21. The top
        // edge then starts 10.5 in from each side, at 20.5 and 19.5, at top-down y 10, which is
        // native 90.
        page.Drawing().DrawRoundRect(10, 10, 30, 90, 50, 10, nullptr, nullptr, 100, 100);
        EXPECT_NE(page.Written().find("20.5 90 m\r\n19.5 90 l\r\n"), std::string::npos) << page.Written();
    }
}

TEST(PageDrawing, FillRuleOfPolygonSetsIsTheirOwn) {
    TqzPolyPolygonItem polygons;
    polygons.FNoPoints = {3};
    polygons.FPoints = {{1, 1}, {9, 1}, {9, 9}};
    polygons.FPen.Style = TPenStyle::psClear;
    DrawingPage page;
    // The ellipse leaves the even-odd rule on the stream; the set without
    // alternate filling still fills by the non-zero rule.
    page.Drawing().DrawEllipse(100, 50, 40, 20, 2, clNone, kBlueColour, 100, 100);
    // The pen is clear, so each set is only filled, and the last operator shows the fill rule
    // alone.
    page.Drawing().DrawPolyPolygon(polygons);
    EXPECT_EQ(page.WrittenOps().back(), "f");
    polygons.SetFillAlternate(true);
    page.Drawing().DrawPolyPolygon(polygons);
    EXPECT_EQ(page.WrittenOps().back(), "f*");
}

// A call that cannot be written leaves the page as it was: no stream
// opened, nothing appended to one that is.
TEST(PageDrawing, RefusedCallsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TPen widePen{-3, kRedColour, TPenStyle::psSolid};
    // Each call carries one value that the drawing refuses: a NaN coordinate or angle, a radius of
    // 2e7, a y of 1e9, a corner of 1e300, a polygon of 2 or 0 sides, an empty point list, or a
    // negative pen width.
    const std::function<void(TqzPDPageDrawing&)> calls[] = {
        [=](auto& d) { d.DrawEllipse(nan, 50, 40, 20, 2, kRedColour, kBlueColour, 100, 100); },
        [](auto& d) { d.DrawEllipse(100, 50, 2e7, 20, 2, kRedColour, kBlueColour, 100, 100); },
        [](auto& d) { d.DrawPolygon(100, 50, 20, 2, 1, kRedColour, kBlueColour, 100, 100); },
        [](auto& d) { d.DrawPolygon(100, 50, 20, 0, 1, kRedColour, kBlueColour, 100, 100); },
        [](auto& d) { d.DrawPolygon(core::TPDPoints{}, 3, 1, kRedColour, kBlueColour, 100, 100); },
        [](auto& d) { d.DrawPolyline(nullptr, nullptr, core::TPDPoints{}, 100, 100); },
        [&](auto& d) { d.DrawLine(1, 1, 9, 9, &widePen, 100, 100); },
        [](auto& d) { d.DrawLine(1, 1, 9, 1e9, 1, kRedColour, 100, 100); },
        [=](auto& d) { d.DrawArc(10, 10, 90, 60, nan, 35, 90, 35, nullptr); },
        [](auto& d) { d.DrawRoundRect(10, 10, 30, 90, 1e300, 10, nullptr, nullptr, 100, 100); },
        [=](auto& d) { d.MoveTo(nan, 0); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        DrawingPage fresh;
        EXPECT_THROW(calls[i](fresh.Drawing()), ExInvalidDrawing);
        EXPECT_EQ(fresh.Drawing().GetCurrentCS(), nullptr);
        // A /Contents that is still not an array shows that no render-mode wrapping happened
        // either.
        EXPECT_FALSE(fresh.Page().GetDict()->LookUp("Contents")->IsArray());

        DrawingPage open;
        open.Drawing().MoveTo(1, 1);
        EXPECT_THROW(calls[i](open.Drawing()), ExInvalidDrawing);
        // On a page already drawn into, the refused call adds nothing after the earlier MoveTo(1,
        // 1), which was written as 1 99 m.
        EXPECT_EQ(open.Written(), "1 99 m\r\n");
    }
}

TEST(PageDrawing, OpacityIsClampedThroughTheShapes) {
    DrawingPage page;
    // The opacities 250 and -4 come out as 1 for CA and 0 for ca in the one graphics state the
    // line creates, so values outside the range are held to 0 to 1.
    page.Drawing().DrawLine(1, 1, 9, 9, 1, kRedColour, 250, -4);
    auto* resources = static_cast<core::TqzPDDictionary*>(page.Page().GetDict()->LookUp("Resources"));
    auto* states = static_cast<core::TqzPDDictionary*>(resources->LookUp("ExtGState"));
    ASSERT_EQ(states->GetLength(), 1);
    auto* state = static_cast<core::TqzPDDictionary*>(states->GetValue(0));
    EXPECT_EQ(core::FloatToStringLocale(static_cast<core::TqzPDReal*>(state->LookUp("CA"))->GetValue()), "1");
    EXPECT_EQ(core::FloatToStringLocale(static_cast<core::TqzPDReal*>(state->LookUp("ca"))->GetValue()), "0");
}

TEST(PageDrawing, DurationAndHelpers) {
    DrawingPage page;
    // SetDuration writes through to the page and reads back as the page's duration.
    page.Drawing().SetDuration(7);
    EXPECT_DOUBLE_EQ(page.Page().GetDuration(), 7);
    const struct {
        double x, y, angle;
    } angles[] = {{10, 0, 0}, {0, 10, 90}, {-10, 0, 180}, {0, -10, 270}, {10, -10, 315}, {0, 0, 270}};
    for (const auto& a : angles) EXPECT_DOUBLE_EQ(TqzPDPageDrawing::CalculateAngle(0, 0, a.x, a.y), a.angle);
    const TqzEllipseCtrlPoints e = TqzPDPageDrawing::GetEllipseCtrlPts(0, 0, 20, 10);
    // k is the four-arc Bezier constant, about 0.5523. For the box (0, 0, 20, 10) the expected
    // values include 10 - 10k = 4.477 and 5 + 5k = 7.761.
    const double k = (std::sqrt(2.0) - 1) * 4 / 3;
    const TqzEllipseCtrlPoints expected{0, 10 - 10 * k, 10, 10 + 10 * k, 20, 10, 5 + 5 * k, 5, 5 - 5 * k, 0};
    for (size_t i = 0; i < e.size(); ++i) EXPECT_DOUBLE_EQ(e[i], expected[i]) << i;
}


// ---- text through the drawing interface ----

// The Td operands of the text blocks written, in order.
std::vector<std::pair<double, double>> TextPositions(const std::string& text) {
    std::vector<std::pair<double, double>> positions;
    static const qz::testing::Regex td("(-?[0-9.]+) (-?[0-9.]+) Td");
    // Only a pair of signed decimals directly before Td is caught, in text order, and std::stod
    // reads each capture.
    for (const qz::testing::RegexMatch& m : td.FindAll(text)) positions.emplace_back(std::stod(m[1]), std::stod(m[2]));
    return positions;
}

TEST(PageDrawing, TextIsWrittenInTheFontsColour) {
    // All three entry points are checked the same way. The font's colour must be set as the fill
    // before anything else, a Tj must be written, and the stream's Length must match its size.
    const std::function<void(TqzPDPageDrawing&, TqzFont&)> calls[] = {
        [](auto& d, auto& f) { d.TextOut(u"Hello", f, 10, 20, TqzWritingMode::wmHorizontal, 0); },
        [](auto& d, auto& f) { d.UniCodeTextOut(u"Hello", f, 10, 20, TqzWritingMode::wmHorizontal, 0); },
        // Written, not dropped.
        [](auto& d, auto& f) { d.TextOutU(u"Hello", f, 10, 20, TqzWritingMode::wmHorizontal, 0); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        DrawingPage page;
        TqzFont font("Arial", 10, 0, kRedColour);
        calls[i](page.Drawing(), font);
        const std::string text = page.Written();
        // rfind from position 0 can match only at the start, so this checks that the text begins
        // with the fill colour.
        EXPECT_EQ(text.rfind("1.0000 0.0000 0.0000 rg\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("Tj"), std::string::npos) << text;
        auto& object = static_cast<core::TqzPDStream&>(*page.Drawing().GetCurrentCS()->GetBaseObject());
        EXPECT_EQ(static_cast<core::TqzPDInteger*>(object.GetDict()->LookUp("Length"))->GetValue(),
                  object.GetStream()->GetSize());
    }
}

// The clip is the caller's rectangle, top-down like every position, and
// the caller's rectangle is left as it was.
TEST(PageDrawing, ClippedTextKeepsTheCallersRectangle) {
    DrawingPage page;
    TqzFont font("Arial", 10, 0, kBlueColour);
    // The rectangle is given as left, top, right, bottom in top-down units. On the 100-high page
    // its bottom of 60 becomes native y 40, so the clip is 100 wide and 40 high.
    core::TqzPDRect clip(10, 20, 110, 60);
    page.Drawing().TextOut(u"Clipped", font, 12, 25, clip, TqzWritingMode::wmHorizontal, 0);
    EXPECT_EQ(clip.GetTop(), 20);
    EXPECT_EQ(clip.GetBottom(), 60);
    const std::string text = page.Written();
    EXPECT_EQ(text.rfind("0.0000 0.0000 1.0000 rg\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("q 10 40 100 40 re W n\r\n"), std::string::npos) << text;
}

TEST(PageDrawing, AlignedTextIsLaidOutInsideItsRectangle) {
    // The box is 80 high and the two lines take 20 at font size 10, leaving 60 to place. Each call
    // returns the Td positions for one alignment pair.
    const auto lay = [](TqzHAlignment h, TqzVAlignment v) {
        DrawingPage page;
        TqzFont font("Arial", 10, 0, platform::clBlack);
        core::TqzPDRect box(20, 10, 180, 90);
        page.Drawing().TextOut(u"Wide line here\r\nab", box, 0, 0, font, false, false, 0, 0,
                               TqzWritingMode::wmHorizontal, h, v, 0);
        const std::string text = page.Written();
        EXPECT_EQ(TextPositions(text).size(), 2u) << text;
        size_t clips = 0;
        // Every clip sequence in the output is counted, and one is expected per line.
        for (size_t at = text.find(" re W n"); at != std::string::npos; at = text.find(" re W n", at + 1)) ++clips;
        EXPECT_EQ(clips, 2u) << "one clip per line";
        return TextPositions(text);
    };
    const auto left = lay(TqzHAlignment::haLeft, TqzVAlignment::vaTop);
    const auto centre = lay(TqzHAlignment::haCenter, TqzVAlignment::vaCenter);
    const auto right = lay(TqzHAlignment::haRight, TqzVAlignment::vaBottom);
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(centre.size(), 2u);
    ASSERT_EQ(right.size(), 2u);
    // Lines go down the page, one font size apart.
    EXPECT_NEAR(left[0].second - left[1].second, 10, 0.01);
    // Left-aligned lines start at the left edge; centred and right-aligned
    // ones move right by half and all of the room the line leaves, so the
    // short line moves further than the long one.
    EXPECT_NEAR(left[0].first, left[1].first, 0.01);
    EXPECT_GT(centre[1].first - left[1].first, centre[0].first - left[0].first);
    // Right alignment moves each line by all of its spare room and centring by half of it, so the
    // right offset is twice the centred one.
    EXPECT_NEAR(right[1].first - left[1].first, 2 * (centre[1].first - left[1].first), 0.01);
    EXPECT_NEAR(right[0].first - left[0].first, 2 * (centre[0].first - left[0].first), 0.01);
    // Top, centre and bottom: the room below the two lines (60 points) is
    // taken none, half and all of.
    EXPECT_NEAR(left[0].second - centre[0].second, 30, 0.01);
    EXPECT_NEAR(left[0].second - right[0].second, 60, 0.01);
}

TEST(PageDrawing, RefusedTextOpensNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This is one code unit beyond kMaxWrittenTextUnits.
    const std::u16string tooLong(static_cast<size_t>(kMaxWrittenTextUnits) + 1, u'a');
    const struct {
        int32_t size;
        double x;
        std::u16string_view text;
    } cases[] = {{0, 10, u"a"}, {1000000, 10, u"a"}, {10, nan, u"a"}, {10, 1e9, u"a"}, {10, 10, tooLong}};
    for (const auto& c : cases) {
        DrawingPage page;
        TqzFont font("Arial", c.size, 0, kRedColour);
        EXPECT_THROW(page.Drawing().TextOut(c.text, font, c.x, 20, TqzWritingMode::wmHorizontal, 0), ExInvalidDrawing);
        EXPECT_THROW(page.Drawing().UniCodeTextOut(c.text, font, c.x, 20, TqzWritingMode::wmHorizontal, 0),
                     ExInvalidDrawing);
        // Neither of the refused calls leaves a stream open.
        EXPECT_EQ(page.Drawing().GetCurrentCS(), nullptr);
    }
}

}  // namespace
}  // namespace qz::content
