/*
 * Checks how the component stamps pages: where a watermark lands for each alignment, angle and
 * unit, how watermark text is split into lines and has its placeholders filled, how tagged text
 * becomes font runs, and which templates, pages and images are refused. Loaded builds a component
 * from an in-memory minimal document and Saved writes it back to bytes, so a refused stamp can be
 * compared with an untouched twin. FixedClockScope pins the clock the date placeholders read.
 * Thumbnails are read back from the saved file by a Python process using pikepdf.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "component/MeasurementUnits.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "content/writer/WriterTypes.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"

namespace qz::component {
namespace {

using content::ExInvalidDrawing;

// A component holding a document of `pages` marked pages.
std::unique_ptr<TqzPDFDocument> Loaded(int32_t pages) {
    // Loaded from memory with an empty password, so these tests need no file on disk.
    auto component = std::make_unique<TqzPDFDocument>();
    platform::MemoryStream stream(testing::MinimalDocument(pages, "PAGE").Write());
    component->LoadFromStream(stream, "");
    return component;
}

// Returns the bytes of a save into memory, so two components loaded alike can be compared byte for
// byte.
std::string Saved(TqzCustomPDFDocument& component) {
    platform::MemoryStream out;
    component.SaveToStream(out, false);
    return out.Bytes();
}

TEST(WatermarkPlacement, GetXYFollowsAlignmentAngleAndUnit) {
    // Centred with no turn, x = (600 - 100) / 2 = 250 and y = (800 - 20) / 2 = 390; right and
    // bottom give 600 - 100 = 500 and 800 - 20 = 780. A turn of 270 moves these to 310, 300 and to
    // 600, -20.
    struct Case {
        TqzHorizontalPosition h;
        TqzVerticalPosition v;
        int32_t angle;
        double x, y;
    };
    // Page 600 x 800, placed item 100 x 20.
    const Case cases[] = {
        {TqzHorizontalPosition::hpLeft, TqzVerticalPosition::vpTop, 0, 0, 0},
        {TqzHorizontalPosition::hpCenter, TqzVerticalPosition::vpMiddle, 0, 250, 390},
        {TqzHorizontalPosition::hpCenter, TqzVerticalPosition::vpMiddle, 45, 300 - 100 / 4.5, 410},
        {TqzHorizontalPosition::hpCenter, TqzVerticalPosition::vpMiddle, 270, 310, 300},
        {TqzHorizontalPosition::hpRight, TqzVerticalPosition::vpBottom, 0, 500, 780},
        {TqzHorizontalPosition::hpRight, TqzVerticalPosition::vpBottom, 270, 600, -20},
        {TqzHorizontalPosition::hpLeft, TqzVerticalPosition::vpTop, -30, 40, 56},  // negative: up to 90
        {TqzHorizontalPosition::hpCenter, TqzVerticalPosition::vpTop, 300, 250, 0},  // no case: unturned
    };
    for (const Case& c : cases) {
        TqzTextWatermarkTemplate t;
        t.SetHorizPos(c.h);
        t.SetVertPos(c.v);
        // Both start at -1, so a call that left either output unset would fail the row.
        double x = -1, y = -1;
        t.GetXY(600, 800, x, y, 100, 20, TqzMeasurementUnit::muPoints, c.angle);
        EXPECT_NEAR(x, c.x, 1e-9) << static_cast<int>(c.h) << " angle " << c.angle;
        EXPECT_NEAR(y, c.y, 1e-9) << static_cast<int>(c.v) << " angle " << c.angle;
    }
    // X and Y are read in the unit passed, so 1 inch gives 72 points and 10 inches 720.
    TqzImageWatermarkTemplate custom;
    custom.SetX(1);
    custom.SetY(10);
    double x = 0, y = 0;
    custom.GetXY(600, 800, x, y, 100, 20, TqzMeasurementUnit::muInches, 0);
    EXPECT_DOUBLE_EQ(x, 72);
    EXPECT_DOUBLE_EQ(y, 720);
}

TEST(WatermarkText, ProcessControlStringsSplitsAtEveryKindOfLineBreak) {
    struct Case {
        std::string text;
        bool broken;
        std::vector<std::string> lines;
    };
    // A \r\n pair counts as one break while a lone \r or \n each break, a break at the end leaves
    // an empty last line, and the flag tells whether any break was found; empty text gives no
    // lines.
    const Case cases[] = {
        {"A\r\nB\rC", true, {"A", "B", "C"}},
        {"A\n", true, {"A", ""}},
        {"\r\r\n", true, {"", "", ""}},
        {"plain", false, {"plain"}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Starts with a stale entry, so each row also shows the output is cleared rather than
        // appended to.
        std::vector<std::string> lines{"stale"};
        EXPECT_EQ(TqzCustomPDFDocument::ProcessControlStrings(c.text, lines), c.broken) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// Installs a fixed clock for as long as it lives and sets the clock back to null when destroyed,
// so later tests are not left with it.
class FixedClockScope {
public:
    explicit FixedClockScope(std::chrono::system_clock::time_point when) : clock_(when) { platform::SetClock(&clock_); }
    ~FixedClockScope() { platform::SetClock(nullptr); }

private:
    platform::FixedClock clock_;
};

TEST(WatermarkText, BuiltInPlaceholdersInAnyCase) {
    auto component = Loaded(5);
    // 2026-03-04 05:06:07 UTC.
    FixedClockScope clock(std::chrono::system_clock::time_point(std::chrono::seconds(1772600767)));
    // Names match in any case; TotPage is the document's five pages.
    EXPECT_EQ(component->ReplacePlaceHolders(u"Page <%pageno%> of <%TotPage%>", 2), u"Page 2 of 5");
    EXPECT_EQ(component->ReplacePlaceHolders(u"<%SHORTDATE%>|<%ShortTime%>|<%LongDate%>|<%longtime%>", 1),
              u"2026-03-04|05:06|4 March 2026|05:06:07");
    EXPECT_EQ(component->ReplacePlaceHolders(u"", 1), u"");
    // Without a handler other placeholders stay.
    EXPECT_EQ(component->ReplacePlaceHolders(u"<%Client%> <%%>", 1), u"<%Client%> <%%>");
}

TEST(WatermarkText, CalculatedPlaceholdersAskTheHandlerOncePerName) {
    auto component = Loaded(3);
    std::map<std::u16string, int> asked;
    // Client builds its digit as '0' + page, which holds only for pages 1 to 9.
    component->OnCalcVariables = [&](TqzCustomPDFDocument*, const std::u16string& name, std::u16string& value,
                                     int32_t page) {
        ++asked[name];
        if (name == u"Client") value = u"ACME p" + std::u16string(1, static_cast<char16_t>(u'0' + page));
        // A value that holds its own placeholder must not make the scan loop.
        if (name == u"Loop") value = u"x<%Loop%>";
    };
    // Client and client share one handler call and <%%> is left alone. In <%a<%Loop%> only the
    // inner <%Loop%> is a name, so <%a stays as text, and Loop's value goes in once without being
    // scanned again.
    EXPECT_EQ(component->ReplacePlaceHolders(u"<%Client%>, <%client%> <%%> <%a<%Loop%> <%PageNo%>", 3),
              u"ACME p3, ACME p3 <%%> <%ax<%Loop%> 3");
    // Keyed by the first spelling met: the lower-case client added no second entry.
    EXPECT_EQ(asked, (std::map<std::u16string, int>{{u"Client", 1}, {u"Loop", 1}}));
}

TEST(TaggedText, RunsFontsAndUnknownTags) {
    // Tags are read in any case and with a space before >, nested u and s add their styles
    // together, and stretches with no text between tags make no run, which leaves five.
    const auto runs = ParseHtmlText(u"ab<B>cd</B>ef<i>g</I><u><S >h</s></U>");
    ASSERT_EQ(runs.size(), 5u);
    const std::pair<std::u16string, platform::TFontStyles> expected[] = {
        {u"ab", 0},
        {u"cd", platform::fsBold},
        {u"ef", 0},
        {u"g", platform::fsItalic},
        {u"h", platform::fsUnderline | platform::fsStrikeOut}};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].Text, expected[i].first) << i;
        EXPECT_EQ(runs[i].Font.Style, expected[i].second) << i;
        EXPECT_EQ(runs[i].Font.Name, "Arial");
        EXPECT_EQ(runs[i].Font.Size, 12);
    }
    // P and br are not tags the parser knows, so they stay in the text and the input is one run.
    const auto plain = ParseHtmlText(u"x<P>y<br/>z");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].Text, u"x<P>y<br/>z");
}

TEST(TaggedText, FontAttributes) {
    // Attributes are read in any case, quoted or not, and an unknown one such as x is skipped.
    const auto runs = ParseHtmlText(
        u"<b><FONT size=20 COLOR=\"#102030\" face=\"Times New Roman\" charset=\"GREEK_CHARSET\" x=1>a"
        u"<font color=Navy>b</FONT>c</font>d<font color=#zz>e");
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].Font.Size, 20);
    // #102030 comes back with its first and last bytes swapped, as 0x302010; Navy below is
    // 0x800000 in the same order.
    EXPECT_EQ(runs[0].Font.Color, 0x302010u);
    EXPECT_EQ(runs[0].Font.Name, "Times New Roman");
    EXPECT_EQ(runs[0].Charset, 161);
    EXPECT_EQ(runs[0].Font.Style, platform::fsBold);
    // A new font starts Arial 12 black again, keeping the style.
    EXPECT_EQ(runs[1].Font.Color, 0x800000u);
    EXPECT_EQ(runs[1].Font.Size, 12);
    EXPECT_EQ(runs[1].Font.Style, platform::fsBold);
    // Closing the inner font brings back the outer one, so c is size 20 again, and closing the
    // outer one brings back Arial for d.
    EXPECT_EQ(runs[2].Font.Size, 20);
    EXPECT_EQ(runs[3].Font.Name, "Arial");
    EXPECT_EQ(runs[4].Font.Color, 0u);  // not a colour: black

    // An unreadable size throws, where an unreadable colour fell back to black.
    EXPECT_THROW(ParseHtmlText(u"<FONT SIZE=big>x"), platform::EConvertError);
}

TEST(TaggedText, TagsAndQuotesLeftOpenEndTheText) {
    // Each text leaves a tag, attribute or quote unfinished; the parser still returns a first run
    // that starts with the text's first character.
    for (const std::u16string text :
         {u"a<", u"a<B", u"a<FONT", u"a<FONT SIZE", u"a<FONT SIZE=", u"a<FONT FACE=\"Cour", u"a</FONT",
          u"a<FONT COLOR=\"", u"a</B x", u"<<<>>>", u"a<FONT \"\"\"\"=\"=\">b"}) {
        const auto runs = ParseHtmlText(text);
        ASSERT_FALSE(runs.empty()) << platform::Utf16ToUtf8(text);
        EXPECT_EQ(runs[0].Text.substr(0, 1), text.substr(0, 1)) << platform::Utf16ToUtf8(text);
    }
}

TEST(WatermarkImage, SetImageTakesBitmapsAndJpegsOnly) {
    // A graphic that reports the class name TMetafile, which SetImage refuses.
    class OtherGraphic final : public platform::Graphic {
    public:
        std::string ClassName() const override { return "TMetafile"; }
        int32_t GetWidth() const override { return 1; }
        int32_t GetHeight() const override { return 1; }
        std::unique_ptr<platform::Graphic> Clone() const override { return std::make_unique<OtherGraphic>(); }
        void SaveToStream(platform::Stream&) const override {}
        void LoadFromStream(platform::Stream&) override {}
    };
    TqzImageWatermarkTemplate t;
    OtherGraphic other;
    try {
        t.SetImage(&other);
        FAIL() << "accepted a metafile";
    } catch (const EUnsupportedImageError& e) {
        EXPECT_STREQ(e.what(), "Unsupported image format (TMetafile)");
    }
    // The refused image is not kept.
    EXPECT_EQ(t.GetImage(), nullptr);
}

// Every template is checked for every page before any page changes.
TEST(Stamping, BadTemplatesLeaveEveryPageAsItWas) {
    // Saving ends the component's hold on its document: compare with an
    // untouched twin.
    const std::string before = Saved(*Loaded(3));
    auto component = Loaded(3);

    std::vector<std::unique_ptr<TqzWatermarkTemplate>> bad;
    // Builds a template that stamps Stamp, applies one bad change to it and adds it to the list.
    const auto text = [&](auto change) {
        auto t = std::make_unique<TqzTextWatermarkTemplate>();
        t->SetText(u"Stamp");
        change(*t);
        bad.push_back(std::move(t));
    };
    // 1 << 20 is 1,048,576, so one character more is refused.
    text([](TqzTextWatermarkTemplate& t) { t.SetText(std::u16string((1 << 20) + 1, u'x')); });
    text([](TqzTextWatermarkTemplate& t) {
        platform::PlatformFont font;
        font.Size = 0;
        t.SetFont(font);
    });
    text([](TqzTextWatermarkTemplate& t) {
        platform::PlatformFont font;
        font.Size = 1'000'000'000;
        t.SetFont(font);
    });
    text([](TqzTextWatermarkTemplate& t) { t.SetX(std::numeric_limits<double>::quiet_NaN()); });
    text([](TqzTextWatermarkTemplate& t) { t.SetY(std::numeric_limits<double>::infinity()); });
    bad.push_back(std::make_unique<TqzImageWatermarkTemplate>());  // no image
    auto jpeg = std::make_unique<TqzImageWatermarkTemplate>();
    platform::JpegImage empty;  // 0 x 0
    jpeg->SetImage(&empty);
    bad.push_back(std::move(jpeg));
    // Sides of 0, 1, 2 and -5 are refused, and so is a billion, each with a side of 10.
    for (int32_t sides : {0, 1, 2, -5, 1'000'000'000}) {
        auto polygon = std::make_unique<TqzPolygonWatermark>();
        polygon->SetNoOfSides(sides);
        polygon->SetSideLength(10);
        bad.push_back(std::move(polygon));
    }
    auto line = std::make_unique<TqzLineWatermarkTemplate>();
    line->EndPoint().FX = std::numeric_limits<double>::infinity();
    bad.push_back(std::move(line));
    auto circle = std::make_unique<TqzCircleWaterMarkTemplate>();
    circle->SetRadius(1e300);
    bad.push_back(std::move(circle));
    auto pen = std::make_unique<TqzRectangleWatermarkTemplate>();
    pen->SetPenWidth(std::numeric_limits<double>::quiet_NaN());
    bad.push_back(std::move(pen));

    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(component->InsertWatermark(*bad[i]), ExInvalidDrawing) << "template " << i;
    }
    // A text whose placeholder grows past the limit on the last page only.
    TqzTextWatermarkTemplate late;
    late.SetText(u"<%Big%>");
    // On pages 1 and 2 the handler leaves the value as it was, so only page 3 grows too long.
    component->OnCalcVariables = [](TqzCustomPDFDocument*, const std::u16string&, std::u16string& value, int32_t page) {
        if (page == 3) value.assign((1 << 20) + 1, u'y');
    };
    EXPECT_THROW(component->InsertWatermark(late), ExInvalidDrawing);
    // The list 1,9 names page 9 of three and AddTextWaterMark is given page 0; both are refused as
    // pages.
    EXPECT_THROW(component->InsertWatermark(late, "1,9"), EInvalidPageError);
    EXPECT_THROW(component->AddTextWaterMark(late, 0), EInvalidPageError);
    // The bytes match the twin's, so no refusal above left a mark on any page.
    EXPECT_EQ(Saved(*component), before);
}

// With no document every call returns without throwing, even for pages that could not exist, and
// no redraw flag is kept.
TEST(Stamping, WithoutADocumentNothingHappens) {
    TqzPDFDocument component;
    TqzTextWatermarkTemplate text;
    text.SetText(u"x");
    component.InsertWatermark(text);
    component.AddTextWaterMark(text, 3);
    component.MaskRect(7, {0, 0, 10, 10}, 0);
    component.TextOut(u"<B>x", 1, 1);
    platform::Bitmap bitmap(2, 2, platform::TPixelFormat::pf24bit);
    component.AddThumbnail(1, &bitmap);
    EXPECT_TRUE(component.GetNeedsRedraw().empty());
    EXPECT_EQ(component.GetPDDocument(), nullptr);
}

TEST(Stamping, MaskRectMarksOnlyPagesThatExist) {
    // A linked control that records each message it is sent.
    struct Recorder : TqzLinkedControl {
        std::vector<uint32_t> messages;
        void Perform(uint32_t message, TqzCustomPDFDocument&) override { messages.push_back(message); }
    } recorder;
    auto component = Loaded(8);
    component->RegisterLinkedControl(&recorder);
    // Masking page 7 flags it for redraw and sends the registered control one kPageMaskedMessage.
    component->MaskRect(7, {10, 10, 50, 50}, 0x8000000F);
    // One flag per page; the flag read at index 7 is set, while index 3 stays clear.
    ASSERT_EQ(component->GetNeedsRedraw().size(), 8u);
    EXPECT_TRUE(component->GetNeedsRedraw()[7]);
    EXPECT_FALSE(component->GetNeedsRedraw()[3]);
    EXPECT_EQ(recorder.messages, std::vector<uint32_t>{kPageMaskedMessage});
    // 0, -1, 9 and both int32 ends lie outside 1 to 8; each is refused and the flag vector keeps
    // its size.
    for (int32_t page : {0, -1, 9, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        EXPECT_THROW(component->MaskRect(page, {0, 0, 1, 1}, 0), EInvalidPageError) << page;
    }
    EXPECT_EQ(component->GetNeedsRedraw().size(), 8u);
    component->UnRegisterLinkedControl(&recorder);
}

TEST(Stamping, TextOutKeepsTheMeasurementUnit) {
    auto component = Loaded(2);
    component->SetMeasurementUnit(TqzMeasurementUnit::muMM);
    // Page 5 of a two-page document is refused, and afterwards the unit still reads millimetres.
    EXPECT_THROW(component->TextOut(u"a<B>b", "5", 10, 10), EInvalidPageError);
    EXPECT_EQ(component->GetMeasurementUnit(), TqzMeasurementUnit::muMM);
    // A parse error thrown partway through also leaves the unit as it was.
    EXPECT_THROW(component->TextOut(u"a<FONT SIZE=x>b", 10, 10), platform::EConvertError);
    EXPECT_EQ(component->GetMeasurementUnit(), TqzMeasurementUnit::muMM);
}

// The thumbnail stream's samples, width and height, read back by pikepdf.
std::string ThumbnailOf(const fs::path& pdf, int32_t page) {
    // pikepdf numbers pages from 0, hence page - 1; the script prints none when the page has no
    // /Thumb, otherwise width, height, colour space and samples in hex.
    const testing::RunResult r = testing::RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys, pikepdf\n"
         "pdf = pikepdf.open(sys.argv[1])\n"
         "p = pdf.pages[int(sys.argv[2])].obj\n"
         "t = p.get('/Thumb')\n"
         "print('none' if t is None else '%d %d %s %s' % (int(t.Width), int(t.Height), t.ColorSpace, "
         "t.read_bytes().hex()))\n",
         pdf.string(), std::to_string(page - 1)});
    if (!r.Succeeded()) throw testing::ToolError("pikepdf: " + r.Describe());
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
}

TEST(Stamping, ThumbnailsHoldTheImagesRgbSamples) {
    auto component = Loaded(3);
    platform::Bitmap bitmap(3, 2, platform::TPixelFormat::pf24bit);
    // Row one is pure red, green and blue, row two the bytes 1 to 9; the expected hex below shows
    // them stored in the order written.
    const uint8_t rows[2][9] = {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (int32_t row = 0; row < 2; ++row) std::copy(rows[row], rows[row] + 9, bitmap.ScanLine(row));
    // An 8-bit grey pixel of 0x80 is expected back as the RGB triple 80 80 80.
    platform::Bitmap grey(1, 1, platform::TPixelFormat::pf8bit);
    grey.ScanLine(0)[0] = 0x80;
    // The list form gives the first image to page 1 and the second to page 2, leaving page 3 with
    // none.
    component->AddThumbnail({&bitmap, &grey});
    // Page 4 of 3 is refused as a page, and a null image as a drawing.
    EXPECT_THROW(component->AddThumbnail(4, &bitmap), EInvalidPageError);
    EXPECT_THROW(component->AddThumbnail(3, nullptr), ExInvalidDrawing);

    testing::TempDir dir;
    const fs::path out = dir.File("thumbs.pdf");
    component->SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheck(out).ok);
    EXPECT_EQ(ThumbnailOf(out, 1), "3 2 /DeviceRGB ff000000ff000000ff010203040506070809");
    EXPECT_EQ(ThumbnailOf(out, 2), "1 1 /DeviceRGB 808080");
    EXPECT_EQ(ThumbnailOf(out, 3), "none");
}

}  // namespace
}  // namespace qz::component
