// The texts a visible signature shows and their fitting into its box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/signatures/SignatureAppearance.h"

namespace qz::forms {
namespace {

using Lines = std::vector<std::string>;

TqzSigDisplayOptions Options(std::initializer_list<TqzSigDisplayOption> options) {
    TqzSigDisplayOptions set;
    for (TqzSigDisplayOption option : options) set.Include(option);
    return set;
}

TEST(SignatureAppearanceTest, LinesFollowTheDisplayOptions) {
    TqzSigTextValues values;
    values.Reason = "Approved";
    values.Location = "Lisboa";
    values.PFXFileName = "me.pfx";
    values.PFXPassword = "pw";
    values.DateTime = 46000.5;  // 2025-12-09 12:00:00
    std::string askedFile;
    const TqzSignerNameSource name = [&askedFile](const std::string& file, const std::string& password) {
        askedFile = file + "/" + password;
        return std::string("Ana");
    };
    using O = TqzSigDisplayOption;
    struct Case {
        TqzSigDisplayOptions options;
        Lines lines;
    } cases[] = {
        {TqzSigDisplayOptions::All(),
         {"Digitally signed by: Ana", "Reason: Approved", "Location: Lisboa", "Date: 20251209120000"}},
        {Options({O::sdoReason, O::sdoDate, O::sdoLocation}), {"Approved", "Lisboa", "20251209120000"}},
        {Options({O::sdoLogo, O::sdoLabels}), {}},
        {Options({O::sdoLocation, O::sdoLabels}), {"Location: Lisboa"}},
    };
    for (const Case& c : cases) {
        values.Options = c.options;
        EXPECT_EQ(GetSigText(values, name), c.lines) << c.lines.size();
    }
    EXPECT_EQ(askedFile, "me.pfx/pw");

    values.Options = TqzSigDisplayOptions::All();
    values.SeparatedDate = true;
    EXPECT_EQ(GetSigText(values, name).back(), "Date: 2025.12.09 12:00:00");
    values.DateTime = 0;
    EXPECT_EQ(GetSigText(values, name).back(), "Date: ");
    values.DateTime = 1e300;  // no four-digit year: no date rather than a wrong one
    EXPECT_EQ(GetSigText(values, name).back(), "Date: ");
}

TEST(SignatureAppearanceTest, NameFailuresReachTheCaller) {
    TqzSigTextValues values;
    values.Options = TqzSigDisplayOptions::All();
    const TqzSignerNameSource refuse = [](const std::string&, const std::string&) -> std::string {
        throw std::runtime_error("Invalid password!");
    };
    EXPECT_THROW(GetSigText(values, refuse), std::runtime_error);
}

// 10-point text, 1 pixel a character per point: 10 px = 5.625 points drawn.
TEST(SignatureAppearanceTest, WideLinesAreBrokenOnceAtTheirLastBlank) {
    TqzFixedTextMeasurer measurer(1.0, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    const content::TqzFont font("Arial", 10, 0, 0);
    Lines fitted;
    EXPECT_TRUE(FitTextToWidth({"abcd", "ef"}, font, 23, fitted));
    EXPECT_EQ(fitted, (Lines{"abcd", "ef"}));
    fitted.clear();
    EXPECT_FALSE(FitTextToWidth({"ab  cd ef gh", "xy", "longword"}, font, 23, fitted));
    EXPECT_EQ(fitted, (Lines{"ab  cd ef", "gh", "xy", "", "longword"}));
}

TEST(SignatureAppearanceTest, TallTextMakesTheFontSmaller) {
    TqzFixedTextMeasurer measurer(1.0, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    content::TqzFont font("Arial", 12, 0, 0);
    // Two lines of 12 px (9 points) and a gap of 12.
    EXPECT_TRUE(FitTextToHeight({"a", "b"}, font, 30, 12));
    EXPECT_EQ(font.GetSize(), 12);
    EXPECT_FALSE(FitTextToHeight({"a", "b"}, font, 29, 12));
    EXPECT_EQ(font.GetSize(), 10);
}

TEST(SignatureAppearanceTest, FittingShrinksUntilTheLinesFitOrTheFontIsTiny) {
    TqzFixedTextMeasurer measurer(1.0, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    content::TqzFont font("Arial", 20, 0, 0);
    // At size s "aa bb" is 2.8125 s points wide; broken in two it is
    // 2.5 s high (two lines of 0.75 s and a gap of s).
    Lines fitted = FitSignatureText({"aa bb"}, font, 200, 40);
    EXPECT_EQ(font.GetSize(), 20);
    EXPECT_EQ(fitted, (Lines{"aa bb"}));
    // Too narrow but tall enough for the broken lines.
    fitted = FitSignatureText({"aa bb"}, font, 40, 100);
    EXPECT_EQ(font.GetSize(), 20);
    EXPECT_EQ(fitted, (Lines{"aa", "bb"}));
    // Too narrow and too low for them: smaller until one line fits.
    fitted = FitSignatureText({"aa bb"}, font, 40, 20);
    EXPECT_EQ(font.GetSize(), 12);
    EXPECT_EQ(fitted, (Lines{"aa bb"}));

    // Never fits: stops below 4, and a huge size does not take forever.
    font.SetSize(2000000000);
    FitSignatureText({"aaaaaaaaaaaaaaaaaaaaaaaa", "b"}, font, 5, 5);
    EXPECT_GE(font.GetSize(), 2000000000 - 2 * 512);
    font.SetSize(11);
    FitSignatureText({"aaaaaaaaaaaaaaaaaaaaaaaa", "b"}, font, 5, 5);
    EXPECT_EQ(font.GetSize(), 3);
}

}  // namespace
}  // namespace qz::forms
