// Text written onto pages through the page drawing interface, saved through
// the document model and read back by poppler: pdftotext -bbox finds each
// text where it was written (top-left corner, in points from the page's top
// left, to one point) and reads the same characters back, in simple fonts and
// in composite fonts of several scripts; turned text, text on turned pages
// and clipped text likewise (the clipped part is checked on a pdftoppm
// render).

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/fonts/qzFont.h"
#include "content/writer/PDPageDrawing.h"
#include "core/PDRect.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/CodePage.h"
#include "testing/GTestSupport.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using content::TqzFont;
using content::TqzPDPageDrawing;
using content::TqzWritingMode;

// Positions are checked to this many points.
constexpr double kTolerance = 1.0;

struct Word {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;  // UTF-8
};

std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
            text.replace(at, std::string(from).size(), to);
        }
    }
    return text;
}

// The words pdftotext -bbox finds on page 1.
std::vector<Word> Words(const std::filesystem::path& path) {
    const testing::RunResult run = testing::RunProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", path.string(), "-"});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<Word> words;
    const qz::testing::Regex word(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (const qz::testing::RegexMatch& m : word.FindAll(run.out)) {
        words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
    }
    return words;
}

std::string Listing(const std::vector<Word>& words) {
    std::string out;
    for (const Word& w : words) {
        out += w.text + " [" + std::to_string(w.xMin) + " " + std::to_string(w.yMin) + " " + std::to_string(w.xMax) +
               " " + std::to_string(w.yMax) + "]\n";
    }
    return out;
}

const Word* Find(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

class TextWriting : public ::testing::Test {
protected:
    void SetUp() override {
        filters::RegisterFilters();
        content::RegisterContentFactories();
        document.NewDocument(0, 0, 612, 792);
    }
    document::TqzPDPage& Page() { return *document.GetPage(1); }
    TqzPDPageDrawing& Drawing() { return TqzPDPageDrawing::Of(Page()); }
    std::filesystem::path Save() {
        const auto path = dir.File("text.pdf");
        document.SaveDocument(path, document::TqzPDSaveFlags{});
        EXPECT_TRUE(testing::QpdfCheckPasses(path));
        return path;
    }

    testing::TempDir dir;
    document::TqzPDDocument document;
};

TEST_F(TextWriting, TextIsFoundWhereItWasWrittenInEveryScript) {
    QZ_REQUIRE_TOOLS("pdftotext", "pdffonts", "qpdf");
    struct Case {
        std::u16string text;
        std::string font;
        double x, y;
        bool composite;
        bool rightToLeft = false;
    };
    const Case cases[] = {
        {u"Simple", "Liberation Sans", 72, 80, false},
        {u"Standard", "Helvetica", 300, 80, false},
        {u"Serif", "DejaVu Serif", 72, 130, false},
        {u"Latin", "DejaVu Sans", 72, 180, true},
        {u"Καλημέρα", "DejaVu Sans", 72, 230, true},
        {u"Привет", "DejaVu Sans", 72, 280, true},
        {u"مرحبا", "DejaVu Sans", 72, 330, true, true},
        {u"你好世界", "Noto Sans CJK SC", 72, 380, true},
        // Greek through the simple writer: what the code page lacks is
        // written in a composite font instead of being lost.
        {u"Ελληνικά", "DejaVu Sans", 300, 230, false},
    };
    for (const Case& c : cases) {
        TqzFont font(c.font, 14, 0, 0);
        if (c.composite) {
            Drawing().UniCodeTextOut(c.text, font, c.x, c.y, TqzWritingMode::wmHorizontal, 0);
        } else {
            Drawing().TextOut(c.text, font, c.x, c.y, TqzWritingMode::wmHorizontal, 0);
        }
    }
    const auto path = Save();
    const std::vector<Word> words = Words(path);
    const std::string reading = testing::PdfToText(path, 1);
    for (const Case& c : cases) {
        const std::string text = platform::Utf16ToUtf8(c.text);
        EXPECT_NE(reading.find(text), std::string::npos) << text << " not in:\n" << reading;
        // The boxes list a right-to-left word's letters as they stand, left
        // to right.
        const Word* w = Find(words, c.rightToLeft ? platform::Utf16ToUtf8(std::u16string(c.text.rbegin(), c.text.rend()))
                                                  : text);
        ASSERT_NE(w, nullptr) << text << " not read back from:\n" << Listing(words);
        EXPECT_NEAR(w->xMin, c.x, kTolerance) << text;
        EXPECT_NEAR(w->yMin, c.y, kTolerance) << text;
    }
    // Every composite font carries the program its glyph indices are of.
    const testing::RunResult fonts = testing::RunProgram({"pdffonts", path.string()});
    ASSERT_TRUE(fonts.Succeeded()) << fonts.Describe();
    std::istringstream lines(fonts.out);
    int32_t composite = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" CID ") == std::string::npos) continue;
        ++composite;
        std::istringstream tokens(line);
        const std::vector<std::string> columns{std::istream_iterator<std::string>(tokens), {}};
        ASSERT_GE(columns.size(), 6u) << line;
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "not embedded: " << line;
    }
    EXPECT_GE(composite, 2) << fonts.out;
}

TEST_F(TextWriting, MixedScriptsShareOneBaselineAndFollowOneAnother) {
    QZ_REQUIRE_TOOLS("pdftotext", "qpdf");
    TqzFont font("DejaVu Sans", 12, 0, 0);
    // The CJK word comes from a fallback font between two Latin words.
    Drawing().UniCodeTextOut(u"left 中文 right", font, 100, 100, TqzWritingMode::wmHorizontal, 0);
    const std::vector<Word> words = Words(Save());
    const Word* left = Find(words, "left");
    const Word* middle = Find(words, "中文");
    const Word* right = Find(words, "right");
    ASSERT_TRUE(left != nullptr && middle != nullptr && right != nullptr) << Listing(words);
    EXPECT_NEAR(left->xMin, 100, kTolerance);
    EXPECT_NEAR(left->yMin, 100, kTolerance);
    // Each after the one before, without overlap and without a gap wider
    // than a blank and a bit.
    EXPECT_GT(middle->xMin, left->xMax);
    EXPECT_LT(middle->xMin - left->xMax, 8);
    EXPECT_GT(right->xMin, middle->xMax);
    EXPECT_LT(right->xMin - middle->xMax, 8);
    EXPECT_NEAR(right->yMax, left->yMax, 2.5);
}

TEST_F(TextWriting, TurnedTextTurnsAboutItsTopLeftCorner) {
    QZ_REQUIRE_TOOLS("pdftotext", "qpdf");
    TqzFont font("Liberation Sans", 20, 0, 0);
    // A quarter turn to the left: the text reads upwards, its top to the left.
    Drawing().TextOut(u"Upwards", font, 200, 400, TqzWritingMode::wmHorizontal, 90);
    const std::vector<Word> words = Words(Save());
    const Word* w = Find(words, "Upwards");
    ASSERT_NE(w, nullptr) << Listing(words);
    EXPECT_NEAR(w->xMin, 200, kTolerance);
    EXPECT_NEAR(w->yMax, 400, kTolerance);
    // Taller than wide: it runs along the page's height.
    EXPECT_GT(w->yMax - w->yMin, 3 * (w->xMax - w->xMin));
}

TEST_F(TextWriting, TextOnTurnedPagesIsWhereTheReaderSeesIt) {
    QZ_REQUIRE_TOOLS("pdftotext", "qpdf");
    for (const int32_t rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        document.NewDocument(0, 0, 612, 792);
        Page().SetRotate(rotate);
        TqzFont simple("Liberation Sans", 16, 0, 0);
        TqzFont composite("DejaVu Sans", 16, 0, 0);
        Drawing().TextOut(u"First", simple, 72, 60, TqzWritingMode::wmHorizontal, 0);
        Drawing().UniCodeTextOut(u"Второй", composite, 72, 120, TqzWritingMode::wmHorizontal, 0);
        // A later call is not moved by an earlier one.
        Drawing().TextOut(u"Third", simple, 72, 180, TqzWritingMode::wmHorizontal, 0);
        const std::vector<Word> words = Words(Save());
        const std::pair<const char*, double> expected[] = {{"First", 60}, {"Второй", 120}, {"Third", 180}};
        for (const auto& [text, y] : expected) {
            const Word* w = Find(words, text);
            ASSERT_NE(w, nullptr) << text << "\n" << Listing(words);
            EXPECT_NEAR(w->xMin, 72, kTolerance) << text;
            EXPECT_NEAR(w->yMin, y, kTolerance) << text;
            // Read across the page as displayed.
            EXPECT_GT(w->xMax - w->xMin, w->yMax - w->yMin) << text;
        }
    }
}

TEST_F(TextWriting, ClippedTextDoesNotShowOutsideItsRectangle) {
    QZ_REQUIRE_TOOLS("pdftoppm", "qpdf");
    TqzFont font("Liberation Sans", 60, 0, 0);
    // Left, top, right, bottom from the page's top left: the upper left part
    // of the word (its capitals stand from about 131 to 174 down).
    core::TqzPDRect clip(100, 100, 200, 150);
    Drawing().TextOut(u"MMMMMM", font, 100, 120, clip, TqzWritingMode::wmHorizontal, 0);
    const testing::GrayImage image = testing::RenderPageGray(Save(), 1, 72);
    ASSERT_EQ(image.width, 612);
    const auto dark = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t count = 0;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                if (image.pixels[static_cast<size_t>(y * image.width + x)] < 128) ++count;
            }
        }
        return count;
    };
    // Inside the rectangle the letters show; right of it, and below it, none.
    EXPECT_GT(dark(101, 131, 199, 149), 300);
    EXPECT_EQ(dark(202, 90, 420, 200), 0);
    EXPECT_EQ(dark(90, 152, 420, 200), 0);
}

}  // namespace
}  // namespace qz::integration
