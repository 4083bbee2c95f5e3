#include "platform/TextShaping.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using namespace qz::platform;

namespace {

struct ShapedRun {
    std::u16string text;
    int32_t index = 0, count = 0;
    bool complex = false;
    TqzGlyphInfoList glyphs;
};

std::vector<ShapedRun> Shape(std::u16string_view text, const PlatformFont& font) {
    std::vector<ShapedRun> runs;
    StringAnalyze(text, font, [&](std::u16string_view runText, int32_t index, int32_t count, bool complex,
                                  std::unique_ptr<TqzGlyphInfoList>& glyphs) {
        ASSERT_TRUE(glyphs);
        runs.push_back(ShapedRun{std::u16string(runText), index, count, complex, std::move(*glyphs)});
        glyphs.reset();
    });
    return runs;
}

// The face as FreeType alone sees it: nominal glyphs and hmtx advances.
class DirectFace {
public:
    explicit DirectFace(const FontFileRef& ref) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, ref.File.c_str(), ref.Index, &face_), 0) << ref.File;
    }
    ~DirectFace() {
        if (face_ != nullptr) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    DirectFace(const DirectFace&) = delete;
    DirectFace& operator=(const DirectFace&) = delete;

    uint32_t Glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
    int32_t Advance(uint32_t glyph) const {
        EXPECT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE), 0);
        return static_cast<int32_t>(std::nearbyint(static_cast<double>(face_->glyph->metrics.horiAdvance) * 1000.0 /
                                                   face_->units_per_EM));
    }
    std::string Family() const { return face_->family_name; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

bool SameFace(const FontFileRef& a, const FontFileRef& b) { return a.File == b.File && a.Index == b.Index; }

// Every glyph of a run comes from one face, which its family name with the
// caller's style finds again.
void ExpectFontRoundTrips(const ShapedRun& run, const PlatformFont& font) {
    ASSERT_FALSE(run.glyphs.empty());
    const TqzGlyphInfo& first = run.glyphs.front();
    for (const TqzGlyphInfo& glyph : run.glyphs) {
        EXPECT_EQ(glyph.FFontName, first.FFontName);
        EXPECT_TRUE(SameFace(glyph.FFontFile, first.FFontFile));
    }
    PlatformFont again = font;
    again.Name = first.FFontName;
    const auto found = FindSystemFont(again);
    ASSERT_TRUE(found) << first.FFontName;
    EXPECT_TRUE(SameFace(*found, first.FFontFile))
        << first.FFontName << " style " << int{font.Style} << " gives " << found->File << ":" << found->Index
        << " but shaped with " << first.FFontFile.File << ":" << first.FFontFile.Index;
}

// A run of a simple script: one glyph per character, each the face's own
// glyph for it, with the face's own advance.
void ExpectNominalGlyphs(const ShapedRun& run) {
    ASSERT_EQ(run.glyphs.size(), run.text.size());
    const DirectFace face(run.glyphs.front().FFontFile);
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const TqzGlyphInfo& glyph = run.glyphs[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(glyph.FCluster, static_cast<int32_t>(i));
        EXPECT_EQ(glyph.FGlyphIndex, face.Glyph(run.text[i]));
        EXPECT_NE(glyph.FGlyphIndex, 0);
        EXPECT_EQ(glyph.FAdvWidth, face.Advance(glyph.FGlyphIndex));
        EXPECT_NEAR(glyph.FABCWidth[0] + glyph.FABCWidth[1] + glyph.FABCWidth[2], glyph.FAdvWidth, 2);
    }
}

}  // namespace

TEST(TextShaping, OneScriptInOneFontIsOneRunOfItsOwnGlyphs) {
    struct Case {
        std::string font;
        std::u16string text;
        std::string family;  // of the face that must shape it
    };
    const Case cases[] = {
        {"Arial", u"Typography AVAWAY, 0123!", "Liberation Sans"},
        {"Liberation Sans", u"Wolf Tavern", "Liberation Sans"},
        {"Arial", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5", "Liberation Sans"},
        {"Times New Roman", u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440", "Liberation Serif"},
        {"DejaVu Sans", u"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5", "DejaVu Sans"},
        {"DejaVu Serif", u"\u0421\u043E\u0440\u043E\u043A \u0441\u043E\u0440\u043E\u043A", "DejaVu Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const PlatformFont font{c.font, 12, 0, 0};
        const auto runs = Shape(c.text, font);
        ASSERT_EQ(runs.size(), 1u);
        const ShapedRun& run = runs[0];
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(run.index, 0);
        EXPECT_EQ(run.count, 1);
        EXPECT_FALSE(run.complex);
        EXPECT_EQ(run.glyphs.front().FFontName, c.font);
        EXPECT_EQ(DirectFace(run.glyphs.front().FFontFile).Family(), c.family);
        ExpectFontRoundTrips(run, font);
        ExpectNominalGlyphs(run);
        for (size_t i = 0; i < run.glyphs.size(); ++i) EXPECT_EQ(run.glyphs[i].FPosition, static_cast<int32_t>(i));
    }
    EXPECT_TRUE(Shape(u"", PlatformFont{}).empty());
}

TEST(TextShaping, ArabicJoinsAndRunsRightToLeft) {
    const std::u16string text = u"\u0633\u0644\u0627\u0645";  // salaam
    // The oblique faces have no Arabic; the upright face that has it must
    // still be found again by the name reported.
    for (const PlatformFont& font : {PlatformFont{"Arial", 12, 0, 0}, PlatformFont{"DejaVu Sans", 12, 0, 0},
                                     PlatformFont{"DejaVu Sans", 12, fsItalic, 0},
                                     PlatformFont{"Arial", 12, fsBold | fsItalic, 0}}) {
        SCOPED_TRACE(font.Name + " " + std::to_string(font.Style));
        const auto runs = Shape(text, font);
        ASSERT_EQ(runs.size(), 1u);
        const ShapedRun& run = runs[0];
        EXPECT_EQ(run.text, text);
        EXPECT_TRUE(run.complex);
        ExpectFontRoundTrips(run, font);
        // Left to right on the page: the last letter first.
        ASSERT_GE(run.glyphs.size(), 3u);  // lam and alef may form one glyph
        EXPECT_EQ(run.glyphs.front().FCluster, 3);
        EXPECT_EQ(run.glyphs.back().FCluster, 0);
        for (size_t i = 1; i < run.glyphs.size(); ++i) EXPECT_LT(run.glyphs[i].FCluster, run.glyphs[i - 1].FCluster);
        // The joining letters take their initial and medial forms.
        const DirectFace face(run.glyphs.front().FFontFile);
        EXPECT_NE(run.glyphs.back().FGlyphIndex, face.Glyph(U'\u0633'));
        EXPECT_NE(run.glyphs[run.glyphs.size() - 2].FGlyphIndex, face.Glyph(U'\u0644'));
        for (const TqzGlyphInfo& glyph : run.glyphs) {
            EXPECT_NE(glyph.FGlyphIndex, 0);
            EXPECT_EQ(glyph.FAdvWidth, face.Advance(glyph.FGlyphIndex));
        }
    }
}

TEST(TextShaping, BidirectionalRunsComeInVisualOrder) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> runs;  // visual order
        std::vector<bool> complex;
    };
    const Case cases[] = {
        {u"abc \u05E9\u05DC\u05D5\u05DD def", {u"abc ", u"\u05E9\u05DC\u05D5\u05DD", u" def"}, {false, true, false}},
        // A paragraph that starts right to left puts its later Latin word on the left.
        {u"\u05E9\u05DC\u05D5\u05DD abc", {u"abc", u"\u05E9\u05DC\u05D5\u05DD "}, {false, true}},
        {u"\u05D0\u05D1\u05D2 123", {u"123", u"\u05D0\u05D1\u05D2 "}, {false, true}},
    };
    const PlatformFont font{"Arial", 12, 0, 0};
    for (const Case& c : cases) {
        const auto runs = Shape(c.text, font);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].text, c.runs[i]);
            EXPECT_EQ(runs[i].index, static_cast<int32_t>(i));
            EXPECT_EQ(runs[i].count, static_cast<int32_t>(runs.size()));
            EXPECT_EQ(runs[i].complex, c.complex[i]);
            EXPECT_EQ(runs[i].glyphs.front().FFontName, "Arial");  // Liberation Sans has Hebrew
            EXPECT_EQ(runs[i].glyphs.size(), runs[i].text.size());
            if (c.complex[i]) {
                EXPECT_EQ(runs[i].glyphs.back().FCluster, 0);
            }
        }
    }
}

TEST(TextShaping, MissingCharactersComeFromAFallbackThatRoundTrips) {
    const std::u16string text = u"Hello \u4E16\u754C\u3001\u65E5\u672C World";
    for (const TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsBold | fsItalic}}) {
        SCOPED_TRACE(int{style});
        const PlatformFont font{"Arial", 12, style, 0};
        const auto runs = Shape(text, font);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].text, u"Hello ");
        EXPECT_EQ(runs[1].text, u"\u4E16\u754C\u3001\u65E5\u672C ");
        EXPECT_EQ(runs[2].text, u"World");
        EXPECT_EQ(runs[0].glyphs.front().FFontName, "Arial");
        EXPECT_EQ(runs[2].glyphs.front().FFontName, "Arial");
        EXPECT_NE(runs[1].glyphs.front().FFontName, "Arial");
        EXPECT_EQ(runs[1].glyphs.front().FPosition, 6);
        for (const ShapedRun& run : runs) {
            ExpectFontRoundTrips(run, font);
            ExpectNominalGlyphs(run);
        }
    }
}

// The fallbacks of a font are sorted once and kept for later texts, up to a
// bound past which they are sorted again: a text shaped first, again from
// what was kept, and again after many other fonts, comes out the same.
TEST(TextShaping, KeptFallbacksShapeAsFreshOnes) {
    const std::u16string text = u"Text \u4E16\u754C \u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0414\u0436";
    const PlatformFont font{"Times New Roman", 11, TFontStyles{fsItalic}, 0};
    const auto glyphsOf = [&] {
        std::vector<std::tuple<std::u16string, uint16_t, int32_t, std::string>> glyphs;
        for (const ShapedRun& run : Shape(text, font)) {
            for (const TqzGlyphInfo& glyph : run.glyphs) {
                glyphs.emplace_back(run.text, glyph.FGlyphIndex, glyph.FAdvWidth, glyph.FFontName);
            }
        }
        return glyphs;
    };
    const auto first = glyphsOf();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(glyphsOf(), first);
    for (int32_t other = 0; other < 40; ++other) {
        Shape(u"\u65E5", PlatformFont{"Family " + std::to_string(other), 11, TFontStyles{0}, 0});
    }
    EXPECT_EQ(glyphsOf(), first);
}

// Whatever the script, style and font asked for, every face that shapes a
// run is found again by the name reported for it.
TEST(TextShaping, EveryFontUsedIsFoundAgainByItsName) {
    const std::u16string texts[] = {
        u"Latin \u00E9\u0301 \u0391\u03B2\u03B3 \u0414\u0436",
        u"\u05E2\u05D1\u05E8\u05D9\u05EA \u0627\u0644\u0639\u0631\u0628\u064A\u0629",
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \uD55C\uAD6D\uC5B4 \u4E2D\u6587",
        // No font here has Thai, Devanagari or emoji: these may show missing glyphs.
        u"\u2200x \u2203y \u2211 \u2192 \u2603 \u0E44\u0E17\u0E22 \u0939\u093F\u0928\u094D\u0926\u0940 \U0001F600",
    };
    const size_t allCovered = 3;
    for (const char* name : {"Arial", "Times New Roman", "Courier New", "DejaVu Serif", "No Such Family"}) {
        for (const TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsItalic},
                                        TFontStyles{fsBold | fsItalic}}) {
            const PlatformFont font{name, 10, style, 0};
            for (size_t t = 0; t < std::size(texts); ++t) {
                const std::u16string& text = texts[t];
                SCOPED_TRACE(std::string(name) + " " + std::to_string(style) + " text " + std::to_string(t));
                size_t covered = 0;
                for (const ShapedRun& run : Shape(text, font)) {
                    ExpectFontRoundTrips(run, font);
                    covered += run.text.size();
                    for (const TqzGlyphInfo& glyph : run.glyphs) {
                        EXPECT_TRUE(t >= allCovered || glyph.FGlyphIndex != 0) << glyph.FFontName;
                    }
                }
                EXPECT_EQ(covered, text.size());
            }
        }
    }
}

// Characters no font has, and unpaired surrogates, still come out as
// glyphs of the caller's font: nothing is dropped unseen.
TEST(TextShaping, UncoveredAndBrokenTextIsReportedNotDropped) {
    std::u16string text = u"a_b_c_d";
    text[1] = 0x0378;  // unassigned
    text[3] = 0xD800;  // lone high surrogate
    text[5] = 0xDC00;  // lone low surrogate
    const PlatformFont font{"Arial", 12, 0, 0};
    const auto runs = Shape(text, font);
    std::vector<int32_t> clusters;
    for (const ShapedRun& run : runs) {
        const int32_t offset = static_cast<int32_t>(text.find(run.text));
        for (const TqzGlyphInfo& glyph : run.glyphs) clusters.push_back(offset + glyph.FCluster);
    }
    std::sort(clusters.begin(), clusters.end());
    EXPECT_EQ(clusters, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].glyphs[1].FGlyphIndex, 0);  // the missing glyph, in Arial
    EXPECT_EQ(runs[0].glyphs[1].FFontName, "Arial");
}

// A long text of many runs is shaped in one pass and its runs tile it.
TEST(TextShaping, LongMixedTextIsShapedWhole) {
    const std::u16string piece = u"abc \u05E9\u05DC\u05D5\u05DD \u4E16\u754C ";
    std::u16string text;
    while (text.size() + piece.size() <= 1000000) text += piece;
    size_t units = 0, glyphs = 0;
    int32_t runs = 0, reported = 0;
    StringAnalyze(text, PlatformFont{"Arial", 10, 0, 0},
                  [&](std::u16string_view runText, int32_t index, int32_t count, bool,
                      std::unique_ptr<TqzGlyphInfoList>& list) {
                      EXPECT_EQ(index, runs);
                      reported = count;
                      ++runs;
                      units += runText.size();
                      glyphs += list->size();
                  });
    EXPECT_EQ(runs, reported);
    EXPECT_EQ(units, text.size());
    EXPECT_EQ(glyphs, text.size());
    EXPECT_EQ(static_cast<size_t>(runs), text.size() / piece.size() * 3);
}


// Texts mixing scripts, directions, marks, controls and broken surrogates:
// the runs tile the text, each glyph points into its run, and every run's
// font is found again by its name.
TEST(TextShaping, MixedTextsKeepTheirShape) {
    const char16_t alphabet[] = {
        u'a', u'Z', u' ', u'1', u'(', u')', u'.', 0x00E9, 0x0301, 0x05D0, 0x05E9, 0x05B8, 0x0627, 0x0644, 0x064E,
        0x0661, 0x4E16, 0x3001, 0x30C6, 0xAC00, 0x0E01, 0x0915, 0x094D, 0x200D, 0x200F, 0x202B, 0x202C, 0x2067,
        0x2069, 0x0009, 0x00AD, 0xFFFD, 0xD83D, 0xDE00, 0xD800, 0x0378, 0xE000, 0xFEFF};
    const PlatformFont fonts[] = {{"Arial", 10, 0, 0}, {"DejaVu Serif", 10, fsBold, 0}};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int32_t n = 0; n < 200; ++n) {
        std::u16string text;
        const uint32_t length = 1 + next(40);
        for (uint32_t i = 0; i < length; ++i) text += alphabet[next(std::size(alphabet))];
        const PlatformFont& font = fonts[n % 2];
        SCOPED_TRACE(n);
        std::vector<bool> seen(text.size(), false);
        int32_t expectedIndex = 0;
        StringAnalyze(text, font, [&](std::u16string_view runText, int32_t index, int32_t count, bool,
                                      std::unique_ptr<TqzGlyphInfoList>& list) {
            EXPECT_EQ(index, expectedIndex++);
            EXPECT_LT(index, count);
            ASSERT_FALSE(runText.empty());
            const auto offset = static_cast<size_t>(runText.data() - text.data());
            ASSERT_LE(offset + runText.size(), text.size());
            for (size_t i = offset; i < offset + runText.size(); ++i) {
                EXPECT_FALSE(seen[i]);
                seen[i] = true;
            }
            for (const TqzGlyphInfo& glyph : *list) {
                EXPECT_GE(glyph.FCluster, 0);
                EXPECT_LT(glyph.FCluster, static_cast<int32_t>(runText.size()));
            }
            if (!list->empty()) ExpectFontRoundTrips(ShapedRun{std::u16string(runText), index, count, false, *list}, font);
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
    }
}
