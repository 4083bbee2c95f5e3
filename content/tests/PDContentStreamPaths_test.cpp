// The page-content writer's paths, colours and graphics state: the exact
// operator text, where points land on boxes away from the origin and on
// turned pages, and the graphics-state dictionaries made for opacity.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "content/tests/ContentTestSupport.h"
#include "content/writer/PDPageDrawing.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/PDPage.h"
#include "testing/CommaLocale.h"

namespace qz::content {
namespace {

using platform::TPenStyle;
using testing::OnePageFile;

// A loaded one-page file whose page dictionary is `page`, with a drawing
// stream opened over its content.
class WriterPage {
public:
    // The default page is 612 by 792 at the origin, with no crop box and no turn. The page text
    // becomes object 3 before Load, so each instance parses its own dictionary. Overlay mode is
    // set on the page's drawing before any test asks Writer() for its current stream.
    explicit WriterPage(const std::string& page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        : file_("") {
        file_.Builder.Set(3, page);
        file_.Load();
        TqzPDPageDrawing::Of(Page()).SetRenderMode(TRenderMode::rmOverLay);
    }
    document::TqzPDPage& Page() { return file_.Page(); }
    TqzPDContentStream& Writer() { return *TqzPDPageDrawing::Of(Page()).GetCurrentCS(); }
    // What was appended after the drawing stream's own line end.
    std::string Written() {
        auto& stream = static_cast<core::TqzPDStream&>(*Writer().GetBaseObject());
        // When only the two line-end bytes are there, substr(2) gives the empty string, which is
        // what the refusal tests compare against. It throws std::out_of_range if fewer were
        // written.
        return static_cast<core::TqzMemoryStream*>(stream.GetStream())->Bytes().substr(2);
    }
    // Looks only in the page's own /Resources entry. It returns null when either level is absent
    // or not a dictionary, so a test can check both that a bare page has no resources and that
    // SetOpacity made them.
    core::TqzPDDictionary* ExtGStates() {
        auto* resources = Page().GetDict()->LookUp("Resources");
        if (resources == nullptr || !resources->IsDict()) return nullptr;
        auto* category = static_cast<core::TqzPDDictionary*>(resources)->LookUp("ExtGState");
        return category != nullptr && category->IsDict() ? static_cast<core::TqzPDDictionary*>(category) : nullptr;
    }

private:
    OnePageFile file_;
};

// The extra text goes in verbatim: PageWith("/Rotate 90") gives "<< /Type /Page /Parent 2 0 R
// /Rotate 90 >>", with no media box unless the caller adds one.
std::string PageWith(const std::string& extra) {
    return "<< /Type /Page /Parent 2 0 R " + extra + " >>";
}

// Reads an integer or a real as a double. A missing or other object gives -1, which no clamped
// alpha between 0 and 1 can equal, so an absent /CA or /ca fails the comparison.
double Number(const core::TqzPDBaseObject* object) {
    if (object == nullptr) return -1;
    if (object->IsReal()) return static_cast<const core::TqzPDReal*>(object)->GetValue();
    if (object->IsInteger()) return static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    return -1;
}

// One row for ExpectWritten: a label that SCOPED_TRACE shows on failure, the page dictionary, the
// calls made on the writer, and the exact text expected after the line end.
struct TextCase {
    const char* what;
    std::string page;
    std::function<void(TqzPDContentStream&)> write;
    std::string expected;
};

// Each case gets a fresh WriterPage, so pen settings and opacity dictionaries never carry from one
// case into the next.
void ExpectWritten(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriterPage page(c.page);
        c.write(page.Writer());
        EXPECT_EQ(page.Written(), c.expected);
    }
}

// With no crop box and no /Rotate, points written on this page come out unchanged.
const std::string kLetter = PageWith("/MediaBox [0 0 612 792]");

TEST(ContentWriterPaths, NumbersAndBoxOffset) {
    ExpectWritten({
        {"media box at the origin", kLetter, [](auto& w) { w.MoveTo(0, 0); }, "0 0 m\r\n"},
        {"crop box away from the origin", PageWith("/MediaBox [0 0 612 792] /CropBox [10 20 600 800]"),
         [](auto& w) { w.MoveTo(0, 0); }, "10 20 m\r\n"},
        {"box given right to left", PageWith("/MediaBox [600 800 10 20]"), [](auto& w) { w.LineTo(1, 2); },
         "11 22 l\r\n"},
        {"six decimals at most, no trailing zeros", kLetter, [](auto& w) { w.MoveTo(1.0 / 3, 12.5); },
         "0.333333 12.5 m\r\n"},
        {"negative and tiny", kLetter, [](auto& w) { w.LineTo(-2.25, -1e-9); }, "-2.25 0 l\r\n"},
        {"curve", kLetter, [](auto& w) { w.CurveTo(1, 2, 3, 4, 5.5, 6); }, "1 2 3 4 5.5 6 c\r\n"},
        {"rectangle, y1 the upper edge", kLetter, [](auto& w) { w.Rectangle(10, 700, 110, 600); },
         "10 600 100 100 re\r\n"},
    });
}

// Every operator maps its points the same way: turned in the box's own
// coordinates, then moved to the box's corner; a quarter turn exchanges a
// rectangle's sides.
TEST(ContentWriterPaths, RotationMapsEveryOperatorAlike) {
    // On a 612 by 792 box turned 90, (x, y) lands at (612 - y, x), so LineTo(100, 50) gives 562
    // 100. Rectangle(10, 700, 60, 600) starts from (10, 700), which lands at -88 10. Its sides, 50
    // wide and 100 high, come out as 100 and 50.
    const std::string r90 = PageWith("/MediaBox [0 0 612 792] /Rotate 90");
    // Turned 180, (x, y) lands at (612 - x, 792 - y), so MoveTo(100, 50) gives 512 742. The
    // rectangle's corner (60, 700) becomes 552 92, and its sides stay 50 and 100.
    const std::string r180 = PageWith("/MediaBox [0 0 612 792] /Rotate 180");
    // Turned 270, (x, y) lands at (y, 792 - x), so LineTo(100, 50) gives 50 692. -90 maps the same
    // way, and 45, not a quarter turn, leaves points where they are.
    const std::string r270 = PageWith("/MediaBox [0 0 612 792] /Rotate 270");
    // This box has the letter size but its corner at (100, 200), which is added after the turn:
    // MoveTo(100, 50) gives 612 - 50 + 100 = 662 and 100 + 200 = 300.
    const std::string offset90 = PageWith("/MediaBox [100 200 712 992] /Rotate 90");
    ExpectWritten({
        {"90 line", r90, [](auto& w) { w.LineTo(100, 50); }, "562 100 l\r\n"},
        {"90 square", r90, [](auto& w) { w.Rectangle(10, 700, 110, 600); }, "-88 10 100 100 re\r\n"},
        {"90 wide rectangle", r90, [](auto& w) { w.Rectangle(10, 700, 60, 600); }, "-88 10 100 50 re\r\n"},
        {"90 curve", r90, [](auto& w) { w.CurveTo(0, 0, 10, 10, 20, 30); }, "612 0 602 10 582 20 c\r\n"},
        {"180 move", r180, [](auto& w) { w.MoveTo(100, 50); }, "512 742 m\r\n"},
        {"180 curve", r180, [](auto& w) { w.CurveTo(100, 50, 0, 0, 612, 792); }, "512 742 612 792 0 0 c\r\n"},
        {"180 rectangle", r180, [](auto& w) { w.Rectangle(10, 700, 60, 600); }, "552 92 50 100 re\r\n"},
        {"270 line", r270, [](auto& w) { w.LineTo(100, 50); }, "50 692 l\r\n"},
        {"270 curve", r270, [](auto& w) { w.CurveTo(100, 50, 0, 0, 1, 2); }, "50 692 0 792 2 791 c\r\n"},
        {"270 rectangle", r270, [](auto& w) { w.Rectangle(10, 700, 60, 600); }, "600 732 100 50 re\r\n"},
        {"-90 is 270", PageWith("/MediaBox [0 0 612 792] /Rotate -90"), [](auto& w) { w.LineTo(100, 50); },
         "50 692 l\r\n"},
        {"45 is no turn", PageWith("/MediaBox [0 0 612 792] /Rotate 45"), [](auto& w) { w.MoveTo(100, 50); },
         "100 50 m\r\n"},
        {"90 box off the origin, move", offset90, [](auto& w) { w.MoveTo(100, 50); }, "662 300 m\r\n"},
        {"90 box off the origin, curve", offset90, [](auto& w) { w.CurveTo(100, 50, 0, 0, 1, 2); },
         "662 300 712 200 710 201 c\r\n"},
        {"90 box off the origin, rectangle", offset90, [](auto& w) { w.Rectangle(10, 700, 60, 600); },
         "12 210 100 50 re\r\n"},
    });
}

// Each colour component is divided by 255 and written with four decimals, so 128 gives 0.5020. The
// pen uses RG and the brush rg. A width is written with the shortest decimal text, and a brush
// style appends nothing.
TEST(ContentWriterPaths, ColoursWidthAndTextRenderMode) {
    ExpectWritten({
        {"pen colour", kLetter, [](auto& w) { w.SetPenColor(255, 128, 0); }, "1.0000 0.5020 0.0000 RG\r\n"},
        {"brush colour", kLetter, [](auto& w) { w.SetBrushColor(0, 0, 0); }, "0.0000 0.0000 0.0000 rg\r\n"},
        {"width", kLetter, [](auto& w) { w.SetPenWidth(0.5); }, "0.5 w\r\n"},
        {"render mode", kLetter, [](auto& w) { w.SetTextRenderMode(TTextRenderMode::trmFillStroke); }, "2 Tr\r\n"},
        {"brush style writes nothing", kLetter, [](auto& w) { w.SetBrushStyle(platform::TBrush{}); }, ""},
    });
}

TEST(ContentWriterPaths, NumbersUseAPointUnderACommaLocale) {
    // The locale stays set for the whole test, so every case is formatted under a decimal comma.
    // The expected text is the same as in the earlier cases.
    qz::testing::CommaLocale locale;
    ASSERT_FALSE(locale.Name().empty()) << "no locale with a decimal comma could be set or built";
    ExpectWritten({
        {"decimals", kLetter, [](auto& w) { w.MoveTo(1.0 / 3, 12.5); }, "0.333333 12.5 m\r\n"},
        {"width", kLetter, [](auto& w) { w.SetPenWidth(0.25); }, "0.25 w\r\n"},
        {"colour", kLetter, [](auto& w) { w.SetBrushColor(128, 255, 0); }, "0.5020 1.0000 0.0000 rg\r\n"},
    });
}

// Only the fill operators f, B and b take the starred even-odd form. Stroking, closing, ending a
// path, save and restore write the same operator whatever FEvenOddFillMode holds.
TEST(ContentWriterPaths, PaintingOperatorsFollowTheFillRule) {
    struct Case {
        std::function<void(TqzPDContentStream&)> paint;
        const char* nonZero;
        const char* evenOdd;
    };
    const Case cases[] = {
        {[](auto& w) { w.FillPath(); }, "f\r\n", "f*\r\n"},
        {[](auto& w) { w.FillAndStrokePath(); }, "B\r\n", "B*\r\n"},
        {[](auto& w) { w.CloseFillAndStrokePath(); }, "b\r\n", "b*\r\n"},
        {[](auto& w) { w.StrokePath(); }, "S\r\n", "S\r\n"},
        {[](auto& w) { w.CloseAndStrokePath(); }, "s\r\n", "s\r\n"},
        {[](auto& w) { w.ClosePath(); }, "h\r\n", "h\r\n"},
        {[](auto& w) { w.EndPath(); }, "n\r\n", "n\r\n"},
        {[](auto& w) { w.Save(); }, "q\r\n", "q\r\n"},
        {[](auto& w) { w.Restore(); }, "Q\r\n", "Q\r\n"},
    };
    for (const Case& c : cases) {
        for (bool evenOdd : {false, true}) {
            WriterPage page;
            page.Writer().FEvenOddFillMode = evenOdd;
            c.paint(page.Writer());
            EXPECT_EQ(page.Written(), evenOdd ? c.evenOdd : c.nonZero);
        }
    }
}

// SetDashPattern reads the pen's style, join and cap fields, and each operator it writes ends in a
// space, not a line end. A clear pen writes nothing and a solid pen an empty dash array. The None
// join and cap write no j or J, and an inside-frame pen writes no dash but still its join. Joins
// map round 1, bevel 2, miter 0; caps map flat 0, round 1, square 2.
TEST(ContentWriterPaths, DashJoinAndCap) {
    const struct {
        TPenStyle style;
        TqzPenJoinStyle join;
        TqzPenCapStyle cap;
        const char* text;
    } cases[] = {
        {TPenStyle::psClear, TqzPenJoinStyle::pjsNone, TqzPenCapStyle::pcsNone, ""},
        {TPenStyle::psSolid, TqzPenJoinStyle::pjsNone, TqzPenCapStyle::pcsNone, "[]0 d "},
        {TPenStyle::psDash, TqzPenJoinStyle::pjsRound, TqzPenCapStyle::pcsFlat, "[16 8]0 d 1 j 0 J "},
        {TPenStyle::psDot, TqzPenJoinStyle::pjsBevel, TqzPenCapStyle::pcsRound, "[3 4]0 d 2 j 1 J "},
        {TPenStyle::psDashDot, TqzPenJoinStyle::pjsMiter, TqzPenCapStyle::pcsSquare, "[8 4 2 4]0 d 0 j 2 J "},
        {TPenStyle::psDashDotDot, TqzPenJoinStyle::pjsNone, TqzPenCapStyle::pcsNone, "[8 4 2 4 2 8]0 d "},
        {TPenStyle::psInsideFrame, TqzPenJoinStyle::pjsRound, TqzPenCapStyle::pcsNone, "1 j "},
    };
    for (const auto& c : cases) {
        WriterPage page;
        page.Writer().FPenStyle = c.style;
        page.Writer().FPenJoinStyle = c.join;
        page.Writer().FPenCapStyle = c.cap;
        page.Writer().SetDashPattern();
        EXPECT_EQ(page.Written(), c.text);
    }
}

TEST(ContentWriterPaths, PatternNamesAndTranslation) {
    using platform::TBrushStyle;
    const std::pair<TBrushStyle, const char*> names[] = {
        {TBrushStyle::bsHorizontal, "PH"}, {TBrushStyle::bsVertical, "PV"}, {TBrushStyle::bsFDiagonal, "PFD"},
        {TBrushStyle::bsBDiagonal, "PBD"}, {TBrushStyle::bsCross, "PC"},    {TBrushStyle::bsDiagCross, "PDC"},
        {TBrushStyle::bsSolid, ""},        {TBrushStyle::bsClear, ""},
    };
    // Each hatch style has its own resource name; solid and clear brushes give the empty string.
    for (const auto& [style, name] : names) EXPECT_EQ(TqzPDContentStream::GetPattern(style), name);
    WriterPage page(PageWith("/MediaBox [0 0 612 792] /CropBox [10 20 600 800]"));
    double x = 1, y = 2;
    // TranslateXY adds the crop box's lower-left corner to its arguments in place, so (1, 2)
    // becomes (11, 22).
    page.Writer().TranslateXY(x, y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 22);
}

// Numbers no page can hold and negative widths are refused before anything
// is appended.
TEST(ContentWriterPaths, RefusesNumbersNoPageHolds) {
    // Each call runs on a fresh page. It must throw ExInvalidDrawing while the stream still holds
    // only its line end: NaN and infinite coordinates, a coordinate of 2e7, a rectangle corner at
    // -1e8, and a negative or infinite pen width.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<void(TqzPDContentStream&)> calls[] = {
        [=](auto& w) { w.MoveTo(nan, 0); },
        [=](auto& w) { w.LineTo(0, inf); },
        [](auto& w) { w.MoveTo(2e7, 0); },
        [=](auto& w) { w.CurveTo(0, 0, 0, 0, 0, nan); },
        [](auto& w) { w.Rectangle(0, 0, -1e8, 0); },
        [](auto& w) { w.SetPenWidth(-1); },
        [=](auto& w) { w.SetPenWidth(inf); },
    };
    for (const auto& call : calls) {
        WriterPage page;
        EXPECT_THROW(call(page.Writer()), ExInvalidDrawing);
        EXPECT_EQ(page.Written(), "");
    }
    // A stream that belongs to no page has nowhere to draw.
    core::TqzPDStream stream(std::make_shared<core::TqzMemoryStream>(std::string()),
                             std::make_unique<core::TqzPDDictionary>());
    // Built with no document and no page, only the stream, so MoveTo has no box to map points
    // into.
    TqzPDContentStream loose(nullptr, nullptr, &stream);
    EXPECT_THROW(loose.MoveTo(0, 0), ExInvalidDrawing);
}

// Text goes after the data of a stream read from the file, which is
// rewritten decoded (filter dropped) so the old operators stay readable,
// and a line end keeps the last operator from running into the new text.
TEST(ContentWriterPaths, AppendsToACompressedPageStream) {
    OnePageFile file("/Contents 4 0 R");
    file.Builder.SetStream(4, "<< >>", "0 0 m 5 5 l S", true);
    file.Load();
    TqzPDContentStream* stream = file.Contents()->GetStream(0);
    ASSERT_NE(stream, nullptr);
    stream->SetPenWidth(2);
    auto& object = static_cast<core::TqzPDStream&>(*stream->GetBaseObject());
    // Once SetPenWidth has written to the loaded stream, its dictionary must have no /Filter.
    EXPECT_EQ(object.GetDict()->LookUp("Filter"), nullptr);
    std::string data;
    // Reset rewinds before reading, and GetChar returns a negative value at the end.
    object.Reset();
    for (int c = object.GetChar(); c >= 0; c = object.GetChar()) data.push_back(static_cast<char>(c));
    EXPECT_EQ(data, "0 0 m 5 5 l S\r\n2 w\r\n");
}

// Alphas are given in percent, stroking first: SetOpacity(60, 30) makes /CA 0.6 and /ca 0.3. Two
// calls with equal values share one dictionary and write its name twice. (30, 60) and (60, 30)
// differ, so each adds its own, making three.
TEST(ContentWriterPaths, OpacityReusesOnlyAMatchingDictionary) {
    WriterPage page;
    TqzPDContentStream& writer = page.Writer();
    writer.SetOpacity(50, 50);
    writer.SetOpacity(50, 50);
    ASSERT_NE(page.ExtGStates(), nullptr);
    ASSERT_EQ(page.ExtGStates()->GetLength(), 1);
    const std::string name = page.ExtGStates()->GetKey(0);
    EXPECT_EQ(page.Written(), "/" + name + " gs\r\n/" + name + " gs\r\n");

    writer.SetOpacity(30, 60);
    writer.SetOpacity(60, 30);
    ASSERT_EQ(page.ExtGStates()->GetLength(), 3);
    // Index 2 is the dictionary added by the last call, which relies on entries keeping the order
    // they were added in.
    auto* last = static_cast<core::TqzPDDictionary*>(page.ExtGStates()->GetValue(2));
    EXPECT_TRUE(last->IsDict("ExtGState"));
    EXPECT_DOUBLE_EQ(Number(last->LookUp("CA")), 0.6);
    EXPECT_DOUBLE_EQ(Number(last->LookUp("ca")), 0.3);
}

TEST(ContentWriterPaths, OpacityIsClampedAndNeverDropped) {
    // A page without resources gets them; alphas beyond 0..1 are clamped.
    WriterPage page;
    EXPECT_EQ(page.Page().GetDict()->LookUp("Resources"), nullptr);
    // 150 percent clamps to 1 and -20 to 0. The page had no /Resources, so it gets one holding an
    // /ExtGState dictionary.
    page.Writer().SetOpacity(150, -20);
    ASSERT_NE(page.ExtGStates(), nullptr);
    auto* made = static_cast<core::TqzPDDictionary*>(page.ExtGStates()->GetValue(0));
    EXPECT_DOUBLE_EQ(Number(made->LookUp("CA")), 1.0);
    EXPECT_DOUBLE_EQ(Number(made->LookUp("ca")), 0.0);

    // The remembered dictionary taken out of the resources: a new one is
    // made rather than a name that no longer resolves written, or nothing.
    const std::string first = page.ExtGStates()->GetKey(0);
    page.ExtGStates()->Remove(first);
    // (100, 0) clamps to the same alphas as (150, -20), so only the removed entry keeps the writer
    // from reusing it. It must make a second dictionary under a new key, and both names appear in
    // the text.
    page.Writer().SetOpacity(100, 0);
    ASSERT_EQ(page.ExtGStates()->GetLength(), 1);
    const std::string second = page.ExtGStates()->GetKey(0);
    EXPECT_NE(second, first);
    EXPECT_EQ(page.Written(), "/" + first + " gs\r\n/" + second + " gs\r\n");
}

}  // namespace
}  // namespace qz::content
