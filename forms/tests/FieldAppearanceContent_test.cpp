// The content texts of field appearance states: the exact templates of
// each kind, colours of every space, escaped values, line breaking and the
// cases where nothing may be drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/FieldAppearanceContent.h"
#include "forms/fields/FieldTextMeasure.h"
#include "testing/CommaLocale.h"

namespace qz::forms::field_content {
namespace {

using document::TqzPDColorSpaceType;

TqzPDColorValue Rgb(double r, double g, double b) { return {TqzPDColorSpaceType::DeviceRGB, {r, g, b, 0}}; }

TqzStateStyle Style(TqzPDColorValue background, TqzPDColorValue border, int32_t size = 12) {
    TqzStateStyle style;
    style.Background = background;
    style.Border = border;
    style.FontTag = "F1";
    style.FontSize = size;
    style.FontColor = 0x0000FF;  // red
    return style;
}

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FieldAppearanceContentTest, PushButtonFillsBevelsAndClipsTheCaption) {
    const std::string expected =
        "0.75 0.75 0.75 rg 0 0 100 20 re f 0 0 0 RG 0 w 1 1 98 18 re s 1 g 2 2 m 2 18 l 98 18 l 96 16 l 4 16 l "
        "4 4 l f 0.502 g 98 18 m 98 2 l 2 2 l 4 4 l 96 4 l 96 16 l f q 4 4 92 12 re W n BT /F1 9 Tf "
        "1.0000 0.0000 0.0000 rg  1 0 0 1 30 5.5 Tm (OK) Tj ET Q";
    const TqzStateStyle style = Style(Rgb(0.75, 0.75, 0.75), Rgb(0, 0, 0));
    EXPECT_EQ(PushButtonContent(30, 5.5, 100, 20, style, "OK"), expected);
    // Whatever the locale's decimal separator.
    qz::testing::CommaLocale locale;
    ASSERT_FALSE(locale.Name().empty());
    EXPECT_EQ(PushButtonContent(30, 5.5, 100, 20, style, "OK"), expected) << locale.Name();
}

TEST(FieldAppearanceContentTest, CheckBoxStates) {
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0), 16);
    const std::string on = CheckBoxContent(12, 12, style, kStateNormal, '4', "16");
    EXPECT_EQ(on,
              "1 1 1 rg 0 w 0.6 0.6 10 10 re f 0 0 0 RG 1 w 0.5 0.5 11 11 re s q 1 1 10 10 re W n BT /F1 16 Tf "
              "1.0000 0.0000 0.0000 rg  1 0 0 1 0.77 1.405 Tm (4) Tj ET Q");
    EXPECT_EQ(CheckBoxContent(12, 12, style, kStateRollover, '4', "16"),
              "1 1 1 rg 0 w 0.6 0.6 10 10 re f 0 0 0 RG 1 w 0.5 0.5 11 11 re s");
    EXPECT_EQ(CheckBoxContent(12, 12, style, kStateDown, '4', "16"), "");
    EXPECT_EQ(CheckBoxContent(12, 12, style, 7, '4', "16"), "");
}

TEST(FieldAppearanceContentTest, RadioItemPressedStatesFillTheBoxAndStrokeBlack) {
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 1), 12);
    EXPECT_EQ(RadioItemContent(14, 14, style, kStateNormal, 'l', true),
              "1 1 1 rg 0 w 0.6 0.6 12 12 re f 0 0 1 RG 0 0 14 14 re f 0 G 1 w 0.5 0.5 13 13 re s q 1 1 12 12 re W n "
              "BT /F1 12 Tf 1.0000 0.0000 0.0000 rg  1 0 0 1 0.77 1.405 Tm (l) Tj ET Q");
    EXPECT_EQ(RadioItemContent(14, 14, style, kStateRollover, 'l', true),
              "1 1 1 rg 0 w 0.6 0.6 12 12 re f 0 0 1 RG 0 0 14 14 re f 0 G 1 w 0.5 0.5 13 13 re s");
    EXPECT_EQ(RadioItemContent(14, 14, style, kStateNormal, 'l', false),
              CheckBoxContent(14, 14, style, kStateNormal, 'l', "12"));
    EXPECT_EQ(RadioItemContent(14, 14, style, kStateDown, 'l', true), "");
}

TEST(FieldAppearanceContentTest, NewTextFieldPlacesItsValueByState) {
    const TqzStateStyle style = Style(Rgb(1, 1, 0), Rgb(0, 0, 1), 12);
    const std::string head =
        "1 1 0 rg 0 0 100 20 re f 0 0 1 RG 0.5 0.5 99 19 re S /Tx BMC q 1 1 98 18 re W n BT /F1 9 Tf "
        "1.0000 0.0000 0.0000 rg ";
    EXPECT_EQ(PageTextFieldContent(5.8, 100, 20, style, kStateRollover, "abc"),
              head + "2 5.8 Td (abc) Tj ET Q EMC");
    EXPECT_EQ(PageTextFieldContent(5.8, 100, 20, style, kStateNormal, "abc"), head + " 2 6 Td (abc) Tj ET Q EMC");
    // Multiline: one line a row while they fit in the height of 40.
    EXPECT_EQ(PageTextFieldContent(5.8, 100, 40, style, kStateNormal, "a\rb\r\nc\nd"),
              "1 1 0 rg 0 0 100 40 re f 0 0 1 RG 0.5 0.5 99 39 re S /Tx BMC q 1 1 98 38 re W n BT /F1 9 Tf "
              "1.0000 0.0000 0.0000 rg  2 26 Td (a) Tj 0 -12 Td (b) Tj 0 -12 Td (c) Tj ET Q EMC");
}

TEST(FieldAppearanceContentTest, NewChoiceBoxIsSunkenWithItsValue) {
    EXPECT_EQ(PageChoiceContent(50, 20, Style(Rgb(1, 1, 1), Rgb(0, 0, 0)), "One"),
              "1 1 1 rg 0 0 50 20 re f 0 0 0 RG 1 w 0.5 0.5 49 19 re s 0.502 g 1 1 m 1 19 l 49 19 l 48 18 l 2 18 l "
              "2 2 l f 0.7529 g 49 19 m 49 1 l 1 1 l 2 2 l 48 2 l 48 18 l f /Tx BMC q 2 2 46 16 re W n BT /F1 9 Tf "
              "1.0000 0.0000 0.0000 rg  1 0 0 1 4 4.59 Tm (One) Tj ET Q EMC");
    EXPECT_EQ(ComboBoxContent(50, 20, Style(Rgb(1, 1, 1), Rgb(0, 0, 0)), "One"),
              "1 1 1 rg 0 0 50 20 re f /Tx BMC q 2 2 46 16 re W n BT /F1 9 Tf 1.0000 0.0000 0.0000 rg  "
              "1 0 0 1 4 4.59 Tm (One) Tj ET Q EMC");
}

// A changed text field: a black or missing border turns white, and a white
// (or missing) background draws neither background nor border.
TEST(FieldAppearanceContentTest, ChangedTextFieldBoxByColours) {
    const TqzPDColorValue none;
    struct Case {
        TqzPDColorValue background, border;
        std::string head;
    } cases[] = {
        {Rgb(1, 1, 0), Rgb(0, 0, 0), "1 1 0 rg 0 0 100 20 re f 1 1 1 RG 0.5 0.5 99 19 re S /Tx BMC"},
        {Rgb(1, 1, 0), Rgb(0, 0, 1), "1 1 0 rg 0 0 100 20 re f 0 0 1 RG 0.5 0.5 99 19 re S /Tx BMC"},
        {Rgb(1, 1, 1), Rgb(0, 0, 1), "/Tx BMC q 1 1 98 18 re W n"},
        {Rgb(0, 0, 0), Rgb(0, 0, 1), "/Tx BMC q 1 1 98 18 re W n"},
        {none, none, "/Tx BMC q 1 1 98 18 re W n"},
    };
    const platform::PlatformFont font;
    for (const Case& c : cases) {
        const std::string content = TextFieldContent(100, 20, Style(c.background, c.border), kStateRollover, "v", font);
        EXPECT_TRUE(StartsWith(content, c.head)) << content;
        EXPECT_TRUE(EndsWith(content, "rg  2 6 Td (v) Tj ET Q EMC")) << content;
    }
}

TEST(FieldAppearanceContentTest, ChangedMultilineFieldWritesTheLinesThatFit) {
    TqzFixedTextMeasurer measurer(0.5, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    platform::PlatformFont font;
    font.Size = 12;
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0), 12);
    // Too low for one line of 12.
    EXPECT_TRUE(EndsWith(TextFieldContent(100, 10, style, kStateNormal, "abc", font), "rg  2 -4 TD ET Q EMC"));
    // Two lines by CR; a third would pass the height of 30.
    EXPECT_TRUE(EndsWith(TextFieldContent(100, 30, style, kStateNormal, "one\rtwo\rthree", font),
                         "rg  2 16 TD (one) Tj 0 -12 TD (two) Tj 0 -12 TD ET Q EMC"));
    // Broken by width: 5 pixels a character, lines up to 40 - 8/3.
    EXPECT_TRUE(EndsWith(TextFieldContent(40, 40, style, kStateNormal, "hello world foo", font),
                         "(hello ) Tj 0 -12 TD (world ) Tj 0 -12 TD (foo) Tj ET Q EMC"));
}

TEST(FieldAppearanceContentTest, LineBreaksFallAfterSeparatorsOrInsideLongWords) {
    TqzFixedTextMeasurer measurer(0.5, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    platform::PlatformFont font;
    font.Size = 12;  // measured at 10: 5 pixels a character
    struct Case {
        const char* value;
        double width;
        const char* broken;
    } cases[] = {
        {"hello world foo", 37.3, "hello \r\nworld \r\nfoo"},
        {"abcd", 20, "abcd"},
        {"ab", -1, "a\r\nb"},
        {"a,b;c:d.e-f", 20, "a,b;\r\nc:d.\r\ne-f"},
        {"abcdefghij", 20, "abcd\r\nefgh\r\nij"},
        {"ab\rcd", 100, "ab\rcd"},
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(InsertLineBreakByWidth(c.value, c.width, font), c.broken) << c.value;
}

// 12-point fields draw at 9 points: with the fixed measurer "abcd" is
// 18 pixels, 13.5 points wide; one character 4 pixels (4.5 rounded), 3
// points, centred in a 25-point cell at 11.
TEST(FieldAppearanceContentTest, OneLineValuesFollowJustificationAndCombCells) {
    TqzFixedTextMeasurer measurer(0.5, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    using J = TqzFieldJustification;
    struct Case {
        J justification;
        int32_t cells;
        std::string text, choice;
    } cases[] = {
        {J::fjLeftJustified, 0, "rg 2 5 Td (abcd) Tj ET", "1 0 0 1 4 4.59 Tm"},
        {J::fjCentered, 0, "rg 43.25 5 Td (abcd) Tj ET", "1 0 0 1 43.25 4.59 Tm"},
        {J::fjRightJustified, 0, "rg 84.5 5 Td (abcd) Tj ET", "1 0 0 1 82.5 4.59 Tm"},
        {J::fjCentered, 4, "rg 11 5 Td (a) Tj 25 0 Td (b) Tj 25 0 Td (c) Tj 25 0 Td (d) Tj ET", ""},
    };
    for (const Case& c : cases) {
        TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0));
        style.Justification = c.justification;
        style.CombCells = c.cells;
        const std::string text = PageTextFieldContent(5, 100, 20, style, kStateRollover, "abcd");
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        if (c.choice.empty()) continue;
        const std::string choice = PageChoiceContent(100, 20, style, "abcd");
        EXPECT_NE(choice.find(c.choice), std::string::npos) << choice;
    }
}

TEST(FieldAppearanceContentTest, ValuesAndCaptionsAreEscaped) {
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0));
    const std::string escaped = "(a\\(b\\)\\\\c\\r) Tj";
    EXPECT_NE(PageTextFieldContent(5, 100, 20, style, kStateRollover, "a(b)\\c\r").find(escaped), std::string::npos);
    EXPECT_NE(PushButtonContent(0, 0, 100, 20, style, "a(b)\\c\r").find(escaped), std::string::npos);
    EXPECT_NE(ComboBoxContent(100, 20, style, "a(b)\\c\r").find(escaped), std::string::npos);
    EXPECT_NE(SignatureContent(100, 20, 20, style, {"a(b)\\c\r"}).find(escaped), std::string::npos);
}

TEST(FieldAppearanceContentTest, ColoursAreWrittenInTheirOwnSpace) {
    EXPECT_EQ(Paint({TqzPDColorSpaceType::DeviceGray, {0.5, 0, 0, 0}}, false), "0.5 g");
    EXPECT_EQ(Paint({TqzPDColorSpaceType::DeviceCMYK, {0, 0.25, 1, 0.1}}, true), "0 0.25 1 0.1 K");
    EXPECT_EQ(Paint(Rgb(1, 0.5, 0), true), "1 0.5 0 RG");
    EXPECT_EQ(Paint({}, false), "");
    // No colour paints nothing: no black box over the page.
    const TqzPDColorValue none;
    EXPECT_TRUE(StartsWith(PushButtonContent(0, 0, 100, 20, Style(none, none), "x"), "1 g 2 2 m"));
    EXPECT_TRUE(StartsWith(CheckBoxContent(12, 12, Style(none, none), kStateNormal, '4', "12"), "q 1 1 10 10 re W n"));
    // A system colour as font colour: window text is black.
    TqzStateStyle system = Style(none, none);
    system.FontColor = 0xFF000008u;
    EXPECT_NE(ComboBoxContent(50, 20, system, "x").find("0.0000 0.0000 0.0000 rg"), std::string::npos);
}

TEST(FieldAppearanceContentTest, SignatureTextIsSavedAndRestoredAsAPair) {
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0), 12);
    EXPECT_EQ(SignatureContent(100, 40, 40, style, {}),
              "q 1 1 1 rg 0 0 100 40 re f 0 0 0 RG  BT /F1 9 Tf 1.0000 0.0000 0.0000 rg  1 0 0 1 0 38 Tm 0 -9 TD ET Q");
    EXPECT_TRUE(EndsWith(SignatureContent(100, 40, 40, style, {"one", "", "two"}),
                         "0 -9 TD (one) Tj T* (two) Tj ET Q"));
}

TEST(FieldAppearanceContentTest, HugeFontSizesStayFinite) {
    const TqzStateStyle style = Style(Rgb(1, 1, 1), Rgb(0, 0, 0), 2147483647);
    const std::string content = PageTextFieldContent(0, 100, 20, style, kStateNormal, "x");
    EXPECT_NE(content.find("/F1 7500 Tf"), std::string::npos) << content;
    EXPECT_NE(content.find(" 2 -9982 Td"), std::string::npos) << content;
    platform::PlatformFont tiny;
    tiny.Size = -2147483647 - 1;
    const std::string lowest = TextFieldContent(100, 20, Style(Rgb(1, 1, 1), Rgb(0, 0, 0), tiny.Size), kStateNormal,
                                                "a b", tiny);
    EXPECT_NE(lowest.find("/F1 -7500 Tf"), std::string::npos) << lowest;
}

}  // namespace
}  // namespace qz::forms::field_content
