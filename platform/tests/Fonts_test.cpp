/*
 * Checks font lookup against what FreeType reports for the same files: Office family names map to
 * metric-compatible faces, families inside collections come back with their face index, fallback
 * faces hold the character asked for, measured text matches FreeType's own advances and line
 * height, and traits come out right for known faces. The helpers Measure and FamilyOf each start
 * and free their own FreeType library, so nothing is shared between tests or calls.
 */
#include "platform/Fonts.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>

using namespace qz::platform;

namespace {

// Pixel advances and line height of a face at `points` and screen
// resolution, straight from FreeType.
struct DirectMeasure {
    // Sum of each glyph's horizontal advance in 26.6 fixed point, that is 1/64 pixel; the test
    // divides by 64 and rounds to compare with whole pixels.
    int64_t advanceSum = 0;  // 26.6
    int64_t height = 0;      // 26.6
};
// Failures are recorded with EXPECT rather than ASSERT, because ASSERT cannot be used in a
// function that returns a value.
DirectMeasure Measure(const FontFileRef& ref, int32_t points, std::u32string_view text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    DirectMeasure m;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, ref.File.c_str(), ref.Index, &face), 0);
    // A char width of 0 tells FreeType to use the height for both, and points * 64 is the 26.6
    // size: 11 pt gives 704, set at kScreenDpi on both axes.
    FT_Set_Char_Size(face, 0, points * 64, kScreenDpi, kScreenDpi);
    for (const char32_t c : text) {
        EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_DEFAULT), 0);
        m.advanceSum += face->glyph->advance.x;
    }
    // The descender is negative, so ascender minus descender is the full line height in 26.6
    // units.
    m.height = face->size->metrics.ascender - face->size->metrics.descender;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return m;
}

// Returns an empty string when the face cannot be opened, so the comparison in the test fails
// instead of reading a null face.
std::string FamilyOf(const FontFileRef& ref) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string family;
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, ref.File.c_str(), ref.Index, &face) == 0) {
        family = face->family_name;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

}  // namespace

TEST(Fonts, OfficeNamesReachMetricCompatibleFaces) {
    struct Case {
        std::string name;
        TFontStyles style;
        std::string file;
    };
    const Case cases[] = {
        {"Arial", 0, "LiberationSans-Regular.ttf"},
        {"Arial", fsBold | fsItalic, "LiberationSans-BoldItalic.ttf"},
        {"Arial", fsUnderline, "LiberationSans-Regular.ttf"},
        {"Times New Roman", fsItalic, "LiberationSerif-Italic.ttf"},
        {"Courier New", fsBold, "LiberationMono-Bold.ttf"},
    };
    for (const Case& c : cases) {
        const auto ref = FindSystemFont(PlatformFont{c.name, 10, c.style, 0});
        ASSERT_TRUE(ref) << c.name;
        // Underline does not choose a different file: the underlined Arial case expects the same
        // regular file as plain Arial.
        EXPECT_EQ(ref->File.filename(), c.file) << c.name << " " << int{c.style};
        EXPECT_EQ(ref->Index, 0);
    }
}

// A family that lives at a later face of a collection is reported with
// that face, and the face there is the family asked for.
TEST(Fonts, CollectionFaceIndex) {
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans CJK KR", "Noto Serif CJK TC"}) {
        const auto ref = FindSystemFont(PlatformFont{family, 10, 0, 0});
        ASSERT_TRUE(ref) << family;
        EXPECT_EQ(ref->File.extension(), ".ttc");
        // A nonzero index shows the family was found past the first face of the .ttc file.
        EXPECT_NE(ref->Index, 0) << family;
        // Opens the file again at the returned index to confirm that the face there carries
        // exactly the family name asked for.
        EXPECT_EQ(FamilyOf(*ref), family);
    }
}

// The face that lends a font a character it lacks holds that character;
// the font's own face is kept when it has it; characters no face holds and
// controls have none.
TEST(Fonts, FacesThatHoldACharacter) {
    const auto holds = [](const FontFileRef& ref, char32_t c) {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        bool held = false;
        FT_Init_FreeType(&library);
        if (FT_New_Face(library, ref.File.c_str(), ref.Index, &face) == 0) {
            // FT_Get_Char_Index returns 0 when the face has no glyph for the character.
            held = FT_Get_Char_Index(face, c) != 0;
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return held;
    };
    const PlatformFont nimbus{"Nimbus Sans", 10, 0, 0};
    for (const char32_t c : {U'\u024E', U'\u3042', U'\uAC00', U'\u4E2D'}) {
        const auto ref = FindSystemFontWith(nimbus, c);
        ASSERT_TRUE(ref) << static_cast<uint32_t>(c);
        EXPECT_TRUE(holds(*ref, c)) << ref->File << " " << static_cast<uint32_t>(c);
    }
    // 'A' is in the font's own face, so the fallback lookup must return the same file as the plain
    // lookup.
    EXPECT_EQ(FindSystemFontWith(nimbus, U'A')->File, FindSystemFont(nimbus)->File);
    // U+10FFFD is the last usable code point of plane 16, 0x11 and 0x85 are control characters,
    // and 0x110000 lies beyond Unicode's range, so each must give no face.
    for (const char32_t c : {U'\U0010FFFD', U'\u0011', U'\u0085', char32_t{0x110000}}) {
        EXPECT_FALSE(FindSystemFontWith(nimbus, c)) << static_cast<uint32_t>(c);
    }
}

TEST(Fonts, MeasureTextAtScreenResolution) {
    const PlatformFont font{"Arial", 11, 0, 0};
    const auto ref = FindSystemFont(font);
    ASSERT_TRUE(ref);
    const DirectMeasure m = Measure(*ref, 11, U"AV\u20AC");
    const TextExtent e = MeasureText(font, "AV\x80");  // 0x80 is the euro sign in 1252
    // Width must equal the sum of FreeType's advances rounded to pixels; for example, a sum of
    // 1000 in 26.6 is 15.625 px and rounds to 16.
    EXPECT_EQ(e.Width, std::lround(static_cast<double>(m.advanceSum) / 64.0));
    EXPECT_EQ(e.Height, std::lround(static_cast<double>(m.height) / 64.0));
    EXPECT_GT(e.Width, 15);  // two capitals and a euro at 11 pt, 96 dpi
    EXPECT_EQ(MeasureText(font, "").Width, 0);
    // An empty string still has a line height: only the width drops to 0.
    EXPECT_EQ(MeasureText(font, "").Height, e.Height);
    // Twice the size must give nearly twice the width; the integer bound 19/10 allows for
    // rounding, so a width of 20 must be beaten by more than 38.
    EXPECT_GT(MeasureText(PlatformFont{"Arial", 22, 0, 0}, "AV\x80").Width, e.Width * 19 / 10);
}

TEST(Fonts, TraitsOfTheSystemFaces) {
    struct Case {
        std::string name;
        TFontStyles style;
        bool fixed, serif, symbol, italic;
    };
    const Case cases[] = {
        {"Arial", 0, false, false, false, false},
        {"Arial", fsItalic, false, false, false, true},
        {"Times New Roman", 0, false, true, false, false},
        {"Courier New", 0, true, false, false, false},  // Liberation Mono is sans-serif
        {"DejaVu Sans Mono", fsBold, true, false, false, false},
        {"Symbol", 0, false, false, true, false},
        {"Dingbats", 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.style));
        const FontTraits t = GetFontTraits(PlatformFont{c.name, 10, c.style, 0});
        EXPECT_EQ(t.FixedPitch, c.fixed);
        EXPECT_EQ(t.Serif, c.serif);
        EXPECT_EQ(t.SymbolCharset, c.symbol);
        EXPECT_EQ(t.Italic, c.italic);
        // None of the cases is expected to report the script trait.
        EXPECT_FALSE(t.Script);
    }
}
