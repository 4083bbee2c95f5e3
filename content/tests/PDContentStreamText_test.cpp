/*
 * Tests the content writer's text output: plain, clipped, turned and vertical blocks, composite
 * and shaped text, the fonts it adds, and the arguments it refuses. WriterFile registers the
 * filters and content factories, builds an in-memory file whose pages each point at an empty
 * content stream, and loads it. Writer keeps one TqzPDContentStream per page, so later calls on a
 * page append to the same stream. Tests write through TextOut, TextOutEx or UniCodeTextOut, then
 * read the decoded stream back with Data, or with Normalised, which hides generated font keys and
 * Tc operands so text can be compared exactly. Fonts gives the page's /Font dictionary for
 * checking which fonts were added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDRect.h"
#include "core/PDStream.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"

namespace qz::content {
namespace {

using platform::TqzGlyphInfo;
using platform::TqzGlyphInfoList;

// A loaded file whose pages (one per entry of `pages`, the entry added to
// the page dictionary) each have an empty content stream to write into.
class WriterFile {
public:
    // `extra` objects are numbered from 20.
    explicit WriterFile(const std::vector<std::string>& pages, const std::vector<std::string>& extra = {}) {
        // Both registrations run before LoadDocument in every constructor, since each test builds
        // its own file.
        filters::RegisterFilters();
        RegisterContentFactories();
        std::string kids;
        // Page i is object 3 + 2i and its content stream the next number: two pages give kids "3 0
        // R 5 0 R " and streams 4 and 6. Eight pages end at object 18, below the extras that start
        // at 20.
        for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto page = static_cast<int32_t>(3 + 2 * i);
            Builder.Set(page, "<< /Type /Page /Parent 2 0 R " + pages[i] + " /Contents " +
                                  std::to_string(page + 1) + " 0 R >>");
            // Each stream starts empty, so Data shows only what the test's calls wrote.
            Builder.SetStream(page + 1, "<< >>", "");
        }
        for (size_t i = 0; i < extra.size(); ++i) Builder.Set(static_cast<int32_t>(20 + i), extra[i]);
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
    }
    document::TqzPDPage& Page(int32_t number = 1) { return *Document.GetPage(number); }
    core::TqzPDStream& Stream(int32_t number = 1) {
        return *static_cast<core::TqzPDStream*>(Page(number).GetDict()->LookUp("Contents"));
    }
    // Created on a page's first use and kept in writers_, so every call on that page goes through
    // one writer over the page's /Contents stream.
    TqzPDContentStream& Writer(int32_t number = 1) {
        auto& slot = writers_[number];
        if (!slot) slot = std::make_unique<TqzPDContentStream>(&Document, &Page(number), &Stream(number));
        return *slot;
    }
    // Rewinds, sizes a buffer from the underlying stream's size, and keeps only as many bytes as
    // Read returns. A negative result leaves the empty string.
    std::string Data(int32_t number = 1) {
        core::TqzPDStream& stream = Stream(number);
        stream.Reset();
        std::string data(static_cast<size_t>(stream.GetStream()->GetSize()), '\0');
        data.resize(static_cast<size_t>(std::max(0, stream.Read(data, static_cast<uint32_t>(data.size())))));
        return data;
    }
    // The page's /Font dictionary, or none.
    core::TqzPDDictionary* Fonts(int32_t number = 1) {
        document::TqzPDResource* resource = Page(number).GetResource();
        if (resource == nullptr || resource->GetDict() == nullptr) return nullptr;
        core::TqzPDBaseObject* fonts = resource->GetDict()->LookUp("Font");
        return fonts != nullptr && fonts->IsDict() ? static_cast<core::TqzPDDictionary*>(fonts) : nullptr;
    }
    // The written text with the font tag as TAG and every Tc operand as TC.
    std::string Normalised(int32_t number = 1) {
        std::string data = Data(number);
        if (core::TqzPDDictionary* fonts = Fonts(number); fonts != nullptr) {
            for (int32_t i = 0; i < fonts->GetLength(); ++i) {
                data = qz::testing::Regex('/' + fonts->GetKey(i) + ' ').ReplaceAll(data, "/TAG ");
            }
        }
        return qz::testing::Regex("-?[0-9]+\\.[0-9]{8} Tc").ReplaceAll(data, "TC Tc");
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;

private:
    std::map<int32_t, std::unique_ptr<TqzPDContentStream>> writers_;
};

const std::string kLetterBox = "/MediaBox [0 0 612 792]";

// In red.
TqzFont Font(const std::string& name = "Helvetica", int32_t size = 12, platform::TFontStyles style = 0) {
    // The colour value keeps red in its low byte, which the underline test finds as 1.0000 0.0000
    // 0.0000 RG.
    return TqzFont(name, size, style, 0x0000FF);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Counts non-overlapping matches by restarting the search just past each one.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Lines end at CR LF, a lone CR or a lone LF. So a, then CR, then CR LF, then b gives a, an empty
// line and b, and a trailing LF leaves an empty last line. A tab becomes eight spaces, form feed
// and backspace are dropped, and parentheses and backslashes gain a backslash. The returned string
// joins the lines with nothing between them.
TEST(TextWriter, LinesAreSplitAndEscaped) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {u"", {}},
        {u"a(b)\\", {u"a\\(b\\)\\\\"}},
        {u"ab\r\ncd", {u"ab", u"cd"}},
        {u"ab\rcd", {u"ab", u"cd"}},
        {u"w\n", {u"w", u""}},
        {u"\n", {u"", u""}},
        {u"a\tb", {u"a        b"}},
        {u"x\fy\bz", {u"xyz"}},
        {u"a\r\r\nb", {u"a", u"", u"b"}},
    };
    for (const Case& c : cases) {
        // count and lines start with stale values, so the call must overwrite both: count becomes
        // the number of lines, and the old entry is gone.
        int32_t count = -1;
        std::vector<std::u16string> lines{u"stale"};
        const std::u16string joined = TqzPDContentStream::StringToEscapeWideString(c.text, count, lines);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(count, static_cast<int32_t>(c.lines.size()));
        std::u16string expected;
        for (const auto& line : c.lines) expected += line;
        EXPECT_EQ(joined, expected);
    }
}

TEST(TextWriter, SimpleBlocksAreWrittenLineByLine) {
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // The first Td y is 700 less Helvetica's 0.718 em ascent at 12 points, 700 - 8.616 = 691.384.
    // The next line is one 12-point leading lower, at 679.384. Each line is its own BT ... ET
    // block.
    file.Writer().TextOut(u"a(b\r\nc", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    EXPECT_EQ(file.Normalised(),
              "BT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n10 691.384 Td\r\n(a\\(b) Tj\r\nET\r\n"
              "BT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n10 679.384 Td\r\n(c) Tj\r\nET\r\n");
    // One font, written by us, in the page's resources.
    ASSERT_NE(file.Fonts(), nullptr);
    EXPECT_EQ(file.Fonts()->GetLength(), 1);
}

TEST(TextWriter, EmptyTextAddsTheFontAndNothingElse) {
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // Empty text writes no operators at all, yet the font resource is still added.
    file.Writer().TextOut(u"", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    EXPECT_EQ(file.Data(), "");
    ASSERT_NE(file.Fonts(), nullptr);
    EXPECT_EQ(file.Fonts()->GetLength(), 1);
}

TEST(TextWriter, UnderlineFollowsEveryNonEmptyLine) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("Helvetica", 12, platform::fsUnderline | platform::fsStrikeOut);
    // "w\n" makes two lines, the second empty. Both get a text block, but only the first gets its
    // underline and strike-out: two stroked lines in the font's red, both before the second block
    // begins.
    file.Writer().TextOut(u"w\n", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    const std::string data = file.Data();
    EXPECT_EQ(Count(data, "BT\r\n"), 2u);
    // Underline and strike-out of the first line only, in the font colour.
    EXPECT_EQ(Count(data, "S\r\n"), 2u);
    EXPECT_EQ(Count(data, "1.0000 0.0000 0.0000 RG\r\n"), 2u);
    EXPECT_LT(data.find("S\r\n"), data.rfind("BT\r\n"));
}

// The y operand of every Td, in order.
std::vector<double> TdYs(const std::string& data) {
    std::vector<double> ys;
    const qz::testing::Regex td("([-0-9.]+) ([-0-9.]+) Td");
    // Takes the second number of each x y Td.
    for (const qz::testing::RegexMatch& m : td.FindAll(data)) ys.push_back(std::stod(m[2]));
    return ys;
}

TEST(TextWriter, VerticalTextIsOneBlockPerCharacter) {
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // Each character gets its own block with a zero Tc. The first sits at 691.384, the same as
    // horizontal text, and the next lies lower by the glyph's advance height.
    file.Writer().TextOut(u"ab", font, 10, 700, TqzWritingMode::wmVertical, 0);
    const std::string data = file.Data();
    EXPECT_EQ(Count(data, "0.00000000 Tc"), 2u) << data;
    EXPECT_NE(data.find("(a) Tj"), std::string::npos);
    EXPECT_NE(data.find("(b) Tj"), std::string::npos);
    const std::vector<double> ys = TdYs(data);
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_DOUBLE_EQ(ys[0], 691.384);
    // One advance height down: about a line of a 12-point font.
    EXPECT_GT(ys[0] - ys[1], 8);
    EXPECT_LT(ys[0] - ys[1], 20);
}

TEST(TextWriter, TurnedTextRotatesAboutItsTopLeftCorner) {
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // A 90-degree turn writes a Tm of cos, sin, -sin, cos about the corner (10, 700). The ascent
    // drop of 8.616 turns into 8.616 to the right, giving 18.616 700.000. No Tc, Tw or Td line is
    // written.
    file.Writer().TextOut(u"ab", font, 10, 700, TqzWritingMode::wmHorizontal, 90);
    EXPECT_EQ(file.Normalised(), "BT\r\n/TAG 12 Tf\r\n0.000 1.000 -1.000 0.000 18.616 700.000 Tm \r\n(ab) Tj\r\nET\r\n");
}

TEST(TextWriter, RotatedPagesDrawInTheirOwnFrame) {
    struct Case {
        std::string page;
        std::string prefix;
    };
    // Text at 10 from the left and 500 up; the baseline Helvetica's ascent,
    // 0.718 em, lower.
    const Case cases[] = {
        {"/Rotate 90", "0.000 1.000 -1.000 0.000 120.616 10.000 cm"},
        {"/Rotate 180", "-1.000 0.000 0.000 -1.000 602.000 300.616 cm"},
        {"/Rotate 270", "0.000 -1.000 1.000 0.000 491.384 782.000 cm"},
        {"/Rotate -90", "0.000 -1.000 1.000 0.000 491.384 782.000 cm"},
        // The box's lower-left corner is added once.
        {"/Rotate 90 /CropBox [10 20 622 812]", "0.000 1.000 -1.000 0.000 130.616 30.000 cm"},
    };
    // Each call on a turned page is wrapped in q ... Q with a cm that places and turns the text
    // frame, and the text is then drawn at 0 0, so the second call starts from the same matrix.
    // For /Rotate 90 the baseline point (10, 491.384) lands at (612 - 491.384, 10) = (120.616,
    // 10). 180 gives (602, 792 - 491.384), and 270 gives (491.384, 792 - 10).
    for (const Case& c : cases) {
        WriterFile file({kLetterBox + " " + c.page});
        TqzFont font = Font();
        file.Writer().TextOut(u"x", font, 10, 500, TqzWritingMode::wmHorizontal, 0);
        file.Writer().TextOut(u"y", font, 10, 500, TqzWritingMode::wmHorizontal, 0);
        const std::string block = "BT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n0 0 Td\r\n(";
        const std::string call = "q\r\n" + c.prefix + "\r\n" + block;
        EXPECT_EQ(file.Normalised(), call + "x) Tj\r\nET\r\nQ\r\n" + call + "y) Tj\r\nET\r\nQ\r\n") << c.page;
    }
}

TEST(TextWriter, DecorationsOnARotatedPageStayInTheTextFrame) {
    WriterFile file({kLetterBox + " /Rotate 90"});
    TqzFont font = Font("Helvetica", 10, platform::fsUnderline);
    file.Writer().TextOut(u"ab", font, 10, 500, TqzWritingMode::wmHorizontal, 0);
    const std::string data = file.Data();
    // The underline is drawn inside the same q ... Q that ends the stream. Its m starts at x 0 of
    // the turned frame, less than half the 10-point em below the baseline.
    ASSERT_EQ(data.rfind("Q\r\n"), data.size() - 3);
    // From the baseline's start, half an em below it at most.
    const std::optional<qz::testing::RegexMatch> m =
        qz::testing::Regex("\r\n(-?[0-9.]+) (-?[0-9.]+) m\r\n").Search(data);
    ASSERT_TRUE(m) << data;
    EXPECT_EQ(std::stod((*m)[1]), 0);
    EXPECT_LT(std::stod((*m)[2]), 0);
    EXPECT_GT(std::stod((*m)[2]), -5);
}

TEST(TextWriter, ClippedTextSitsInsideItsRectangle) {
    WriterFile file({"/MediaBox [0 0 612 792] /CropBox [10 20 622 812]"});
    TqzFont font = Font();
    // Left, top, right, bottom; y upwards from the visible lower-left corner.
    core::TqzPDRect clip(5, 720, 100, 690);
    // The crop box's corner (10, 20) is added to the clip and the text alike: the clip's corner
    // becomes 15 710, with sides 95 and 30. The baseline becomes 700 - 8.616 + 20 = 711.384, at x
    // 20. The clip is set inside a q ... Q that closes after ET.
    file.Writer().TextOut(u"a", font, 10, 700, clip, TqzWritingMode::wmHorizontal, 0);
    EXPECT_EQ(file.Normalised(),
              "q 15 710 95 30 re W n\r\nBT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n20 711.384 Td\r\n(a) Tj\r\nET Q\r\n");
}

TEST(TextWriter, WriterFontsAreReusedAcrossCallsAndPages) {
    WriterFile file({kLetterBox, kLetterBox});
    TqzFont font = Font("Liberation Sans");
    file.Writer(1).TextOut(u"one", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    file.Writer(1).TextOut(u"two", font, 10, 600, TqzWritingMode::wmHorizontal, 0);
    file.Writer(2).TextOut(u"three", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    ASSERT_NE(file.Fonts(1), nullptr);
    ASSERT_NE(file.Fonts(2), nullptr);
    ASSERT_EQ(file.Fonts(1)->GetLength(), 1);
    ASSERT_EQ(file.Fonts(2)->GetLength(), 1);
    core::TqzPDBaseObject* dict = file.Fonts(1)->GetValue(0);
    // Page 2 must list the very same font object as page 1, compared by pointer.
    EXPECT_EQ(file.Fonts(2)->GetValue(0), dict);
    const auto* fontDict = static_cast<core::TqzPDDictionary*>(dict);
    const auto* widths = static_cast<core::TqzPDArray*>(fontDict->LookUp("Widths"));
    ASSERT_NE(widths, nullptr);
    ASSERT_EQ(widths->GetLength(), 224);
    for (int32_t i = 0; i < widths->GetLength(); ++i) EXPECT_TRUE(widths->Get(i)->IsInteger());
    // The key's first appearance on page 1 must be in a Tf, and page 1's two calls give two such
    // Tf operators under one key.
    EXPECT_EQ(file.Data(1).find("/" + file.Fonts(1)->GetKey(0) + " 12 Tf"),
              file.Data(1).find("/" + file.Fonts(1)->GetKey(0)));
    EXPECT_EQ(Count(file.Data(1), "/" + file.Fonts(1)->GetKey(0) + " 12 Tf"), 2u);
}

TEST(TextWriter, FontsOfTheDocumentAreNeverTakenOver) {
    // The page already uses a font of the name asked for, with its own widths.
    WriterFile file({kLetterBox + " /Resources << /Font << /F1 20 0 R >> >>"},
                    {"<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FirstChar 97 /LastChar 97 "
                     "/Widths [123] >>"});
    TqzFont font = Font();
    file.Writer().TextOut(u"a", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    ASSERT_NE(file.Fonts(), nullptr);
    // The page's own /F1, object 20, keeps its single width and is never used; the writer adds a
    // second font of its own.
    EXPECT_EQ(file.Fonts()->GetLength(), 2);
    const auto* own = static_cast<core::TqzPDDictionary*>(file.Fonts()->LookUp("F1"));
    EXPECT_EQ(static_cast<core::TqzPDArray*>(own->LookUp("Widths"))->GetLength(), 1);
    EXPECT_EQ(file.Data().find("/F1 "), std::string::npos);
}

TEST(TextWriter, BadArgumentsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::u16string text;
        int32_t size;
        double x, y;
        const char* what;
    };
    // Cases: text of 2^20 + 1 units; sizes of 0, 1e9 and below zero; and a NaN, infinite or 1e300
    // position. Each runs all four entry points on a fresh file, and none may write a byte or add
    // a /Font dictionary.
    const Case cases[] = {
        {std::u16string(size_t{1} << 20 | 1, u'a'), 12, 10, 10, "text over a megabyte"},
        {u"a", 0, 10, 10, "size 0"},
        {u"a", 1000000000, 10, 10, "size 1e9"},
        {u"a", -12, 10, 10, "negative size"},
        {u"a", 12, nan, 10, "NaN x"},
        {u"a", 12, 10, std::numeric_limits<double>::infinity(), "infinite y"},
        {u"a", 12, 1e300, 10, "huge x"},
    };
    for (const Case& c : cases) {
        WriterFile file({kLetterBox});
        TqzFont font = Font("Helvetica", c.size);
        core::TqzPDRect clip(0, 0, 10, 10);
        TqzWritingMode horizontal = TqzWritingMode::wmHorizontal;
        EXPECT_THROW(file.Writer().TextOut(c.text, font, c.x, c.y, horizontal, 0), ExInvalidDrawing) << c.what;
        EXPECT_THROW(file.Writer().TextOut(c.text, font, c.x, c.y, clip, horizontal, 0), ExInvalidDrawing) << c.what;
        EXPECT_THROW(file.Writer().UniCodeTextOut(c.text, font, c.x, c.y, horizontal, 0), ExInvalidDrawing)
            << c.what;
        EXPECT_THROW(file.Writer().TextOutEx(c.text, font, c.x, c.y, false, {}, horizontal, 0), ExInvalidDrawing)
            << c.what;
        EXPECT_EQ(file.Data(), "") << c.what;
        EXPECT_EQ(file.Fonts(), nullptr) << c.what;
    }
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // A clip with a NaN edge is refused before any font is added.
    core::TqzPDRect clip(nan, 0, 10, 10);
    EXPECT_THROW(file.Writer().TextOut(u"a", font, 1, 1, clip, TqzWritingMode::wmHorizontal, 0), ExInvalidDrawing);
    EXPECT_EQ(file.Fonts(), nullptr);
}

TEST(TextWriter, AFontWithoutMetricsIsRefused) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("Nowhere");
    // A font file that cannot be opened gives no metrics, so both entry points throw before
    // anything is written or any font is added.
    font.SetFileName("/nonexistent/font.ttf");
    EXPECT_THROW(file.Writer().TextOut(u"a", font, 10, 700, TqzWritingMode::wmHorizontal, 0), ExInvalidDrawing);
    EXPECT_THROW(file.Writer().TextOutEx(u"a", font, 10, 700, false, {}, TqzWritingMode::wmHorizontal, 0),
                 ExInvalidDrawing);
    EXPECT_EQ(file.Data(), "");
    EXPECT_EQ(file.Fonts(), nullptr);
}

// Each glyph gets a 500 advance, the given index and cluster, and one font name. The tests use the
// cluster as the offset of the character the glyph shows in the text.
TqzGlyphInfoList Glyphs(std::initializer_list<std::pair<uint16_t, int32_t>> indexAndCluster) {
    TqzGlyphInfoList list;
    for (const auto& [index, cluster] : indexAndCluster) {
        TqzGlyphInfo glyph;
        glyph.FGlyphIndex = index;
        glyph.FAdvWidth = 500;
        glyph.FCluster = cluster;
        glyph.FFontName = "DejaVu Sans";
        list.push_back(glyph);
    }
    return list;
}

TEST(TextWriter, CompositeBlocksShowEachLineItsOwnGlyphs) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    // Glyph 3 sits on the line break's cluster 2 and is shown on neither line. 0x44 and 0x45 fill
    // the first line and 0x46 and 0xABC the second, as four-digit hex codes. The baseline is 700 -
    // 0.928 × 12 = 688.864, then 12 lower. The font's record maps glyph 0xABC to the text d, from
    // cluster 4.
    file.Writer().TextOutEx(u"ab\ncd", font, 10, 700, false, Glyphs({{0x44, 0}, {0x45, 1}, {3, 2}, {0x46, 3}, {0xABC, 4}}),
                            TqzWritingMode::wmHorizontal, 0);
    EXPECT_EQ(file.Normalised(),
              "BT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n10 688.864 Td\r\n<00440045> Tj\r\nET\r\n"
              "BT\r\nTC Tc\r\n0 Tw 100 Tz 12 TL\r\n/TAG 12 Tf\r\n10 676.864 Td\r\n<00460ABC> Tj\r\nET\r\n");
    EXPECT_EQ(Count(file.Data(), "0.00000000 Tc"), 2u);
    auto* written = dynamic_cast<TqzPDCIDFont*>(file.Page().GetResource()->LookUpFont(file.Fonts()->GetKey(0)));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(written->GetRecord(), nullptr);
    EXPECT_EQ(written->GetRecord()->at(0xABC).Text, u"d");
}

TEST(TextWriter, VerticalCompositeTextShowsOneCharacterPerBlock) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    // The second glyph of the first character (a mark) stays with it.
    file.Writer().TextOutEx(u"ab", font, 10, 700, false, Glyphs({{7, 0}, {8, 0}, {9, 1}}), TqzWritingMode::wmVertical,
                            0);
    const std::string data = file.Data();
    EXPECT_NE(data.find("<00070008> Tj"), std::string::npos) << data;
    EXPECT_NE(data.find("<0009> Tj"), std::string::npos) << data;
    EXPECT_EQ(Count(data, "BT\r\n"), 2u);
}

TEST(TextWriter, TextTheCodePageCannotHoldGoesThroughACompositeFont) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    file.Writer().TextOut(u"Ωμέγα", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    const std::string data = file.Data();
    // No character may fall back to ?, and the text must be shown as hex glyph codes.
    EXPECT_EQ(data.find("?"), std::string::npos) << data;
    EXPECT_NE(data.find("> Tj"), std::string::npos) << data;
    // A DejaVu Sans ascent (0.928 em) below the top.
    EXPECT_NE(data.find("10 688.864 Td"), std::string::npos) << data;
    ASSERT_NE(file.Fonts(), nullptr);
    const auto* dict = static_cast<core::TqzPDDictionary*>(file.Fonts()->GetValue(0));
    EXPECT_TRUE(dict->LookUp("Subtype")->IsName("Type0"));
}

}  // namespace
}  // namespace qz::content

namespace qz::content {
namespace {

struct ShownBlock {
    std::string tag;
    double x = 0, y = 0;
    std::string hex;
};

// The composite blocks written, in order.
std::vector<ShownBlock> HexBlocks(const std::string& data) {
    std::vector<ShownBlock> blocks;
    // Matches only a Tf followed directly by a Td and a hex Tj, so parenthesised simple-font
    // blocks are skipped. It captures the font key, the Td position and the hex digits.
    const qz::testing::Regex block("/(\\S+) \\d+ Tf\r\n(-?[0-9.]+) (-?[0-9.]+) Td\r\n<([0-9A-F]*)> Tj");
    for (const qz::testing::RegexMatch& m : block.FindAll(data)) {
        blocks.push_back({m[1], std::stod(m[2]), std::stod(m[3]), m[4]});
    }
    return blocks;
}

TEST(TextWriter, ShapedTextIsWrittenStretchByStretch) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    file.Writer().UniCodeTextOut(u"Latin", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    std::vector<ShownBlock> blocks = HexBlocks(file.Data());
    ASSERT_EQ(blocks.size(), 1u) << file.Data();
    // Five letters at one glyph each and four hex digits per glyph make 20 digits.
    EXPECT_EQ(blocks[0].hex.size(), 5u * 4);

    // A fallback font for the middle: three stretches on one baseline, each
    // starting where the one before ends.
    file.Writer().UniCodeTextOut(u"ab中文cd", font, 10, 600, TqzWritingMode::wmHorizontal, 0);
    blocks = HexBlocks(file.Data());
    ASSERT_EQ(blocks.size(), 4u) << file.Data();
    EXPECT_EQ(blocks[1].tag, blocks[3].tag);
    EXPECT_NE(blocks[1].tag, blocks[2].tag);
    EXPECT_DOUBLE_EQ(blocks[1].x, 10);
    EXPECT_EQ(blocks[1].y, blocks[2].y);
    EXPECT_EQ(blocks[2].y, blocks[3].y);
    // Two Latin letters are narrower than two CJK ideographs (one em each).
    EXPECT_GT(blocks[2].x - blocks[1].x, 8);
    EXPECT_LT(blocks[2].x - blocks[1].x, 16);
    EXPECT_NEAR(blocks[3].x - blocks[2].x, 24, 0.5);
    // The caller's font is left as it was given.
    EXPECT_EQ(font.GetName(), "DejaVu Sans");
}

TEST(TextWriter, ShapedLinesFollowOneAnother) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    // CR LF ends the first line: the two blocks share an x and lie 12 apart, and each holds three
    // glyphs of four hex digits.
    file.Writer().UniCodeTextOut(u"one\r\ntwo", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    const std::vector<ShownBlock> blocks = HexBlocks(file.Data());
    ASSERT_EQ(blocks.size(), 2u) << file.Data();
    EXPECT_EQ(blocks[0].x, blocks[1].x);
    EXPECT_DOUBLE_EQ(blocks[0].y - blocks[1].y, 12);
    EXPECT_EQ(blocks[0].hex.size(), 12u);
    EXPECT_EQ(blocks[1].hex.size(), 12u);
}

}  // namespace
}  // namespace qz::content

namespace qz::content {
namespace {

TEST(TextWriter, AFaceOfACollectionIsEmbeddedAsAFontOfItsOwn) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("Noto Sans CJK SC");
    file.Writer().UniCodeTextOut(u"中文", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    ASSERT_NE(file.Fonts(), nullptr);
    const auto* type0 = static_cast<core::TqzPDDictionary*>(file.Fonts()->GetValue(0));
    const auto* descendant =
        static_cast<core::TqzPDDictionary*>(static_cast<core::TqzPDArray*>(type0->LookUp("DescendantFonts"))->Get(0));
    ASSERT_NE(descendant, nullptr);
    EXPECT_TRUE(descendant->LookUp("Subtype")->IsName("CIDFontType0"));
    const auto* descriptor = static_cast<core::TqzPDDictionary*>(descendant->LookUp("FontDescriptor"));
    // The descendant must be CIDFontType0, with a /FontFile3 program whose bytes begin with OTTO,
    // so it holds one face taken out of the collection.
    auto* program = static_cast<core::TqzPDStream*>(descriptor->LookUp("FontFile3"));
    ASSERT_NE(program, nullptr);
    program->Reset();
    std::string bytes(static_cast<size_t>(program->GetStream()->GetSize()), '\0');
    bytes.resize(static_cast<size_t>(std::max(0, program->Read(bytes, static_cast<uint32_t>(bytes.size())))));
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "OTTO");
    // FreeType reads it as one font with the collection's glyphs.
    platform::MemoryStream stream(bytes);
    ErrorCodes error = ErrorCodes::Success;
    // Opened at 12 points and 96 dpi each way. Glyph 0 would mean that 中 is missing from the
    // embedded program.
    TqzFontProcessor processor(stream, 12, 96, 96, error);
    EXPECT_EQ(error, ErrorCodes::Success);
    uint32_t glyph = 0;
    double advance = 0;
    EXPECT_EQ(processor.GetUnicodeGlyph(U'中', glyph, advance), ErrorCodes::Success);
    EXPECT_NE(glyph, 0u);
}

}  // namespace
}  // namespace qz::content

namespace qz::content {
namespace {

TEST(TextWriter, TextNearThePageBottomIsNotMirrored) {
    WriterFile file({kLetterBox});
    TqzFont font = Font();
    // The baseline falls below the page edge and stays there.
    file.Writer().TextOut(u"low", font, 10, 5, TqzWritingMode::wmHorizontal, 0);
    // The baseline is 5 - 8.616 = -3.616, and it is written as it is rather than turned into a
    // positive y.
    EXPECT_NE(file.Data().find("10 -3.616 Td"), std::string::npos) << file.Data();
}

TEST(TextWriter, RunsOfOneFontKeepTheirOwnText) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    // Latin and Greek are shaped as two runs of one font and written as one
    // stretch: each glyph keeps the character it shows.
    file.Writer().UniCodeTextOut(u"abψω", font, 10, 700, TqzWritingMode::wmHorizontal, 0);
    // a, b, ψ and ω come out as one hex block in one font. The record's texts, sorted, must hold
    // exactly those four characters, so no glyph took another run's text.
    ASSERT_EQ(HexBlocks(file.Data()).size(), 1u) << file.Data();
    auto* written = dynamic_cast<TqzPDCIDFont*>(file.Page().GetResource()->LookUpFont(file.Fonts()->GetKey(0)));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(written->GetRecord(), nullptr);
    std::u16string texts;
    for (const auto& [glyph, use] : *written->GetRecord()) texts += use.Text;
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, u"abψω");
}

}  // namespace
}  // namespace qz::content

namespace qz::content {
namespace {

TEST(TextWriter, ShapedVerticalTextIsOneColumn) {
    WriterFile file({kLetterBox});
    TqzFont font = Font("DejaVu Sans");
    // The CR LF does not start a new column. All three characters, one glyph each, stand at x 10,
    // with y falling from each block to the next.
    file.Writer().UniCodeTextOut(u"ab\r\nc", font, 10, 700, TqzWritingMode::wmVertical, 0);
    const std::vector<ShownBlock> blocks = HexBlocks(file.Data());
    ASSERT_EQ(blocks.size(), 3u) << file.Data();
    for (const ShownBlock& block : blocks) {
        EXPECT_EQ(block.hex.size(), 4u);
        EXPECT_EQ(block.x, 10);
    }
    EXPECT_GT(blocks[0].y, blocks[1].y);
    EXPECT_GT(blocks[1].y, blocks[2].y);
}

}  // namespace
}  // namespace qz::content
