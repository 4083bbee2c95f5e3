// Colour spaces: the fixed-point helpers, the device-space conversions on
// ordinary and hostile components, the factory, and the resource look-up
// through the registered maker.

#include "content/colour/PDColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "content/colour/PDPatternColorSpace.h"
#include "core/FileStream.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

// The expectations below treat components as fixed point with 16 fraction bits: DblToCol(0.5) is
// 32768 and ColToDbl(98304) is 1.5, so one is 65536.
constexpr int64_t kColourOne = kColorOne;
// The two ends of int64_t serve as hostile components that the conversions must take without
// wrapping or overflowing.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One direct object parsed from PDF syntax.
std::unique_ptr<core::TqzPDBaseObject> ParseColourSpace(const std::string& text) {
    auto file = std::make_shared<platform::MemoryStream>(text);
    auto stream = std::make_shared<core::TqzFileStream>(file, 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), false);
    return parser.GetObject();
}

// Sets the leading components in the order given; later slots keep whatever TqzColor's
// construction leaves, so tests that inspect unused slots pass all five values, as the defaults
// test does with sevens.
TqzColor ColourOf(std::initializer_list<int64_t> comps) {
    TqzColor color;
    size_t i = 0;
    for (int64_t c : comps) color.Comps[i++] = c;
    return color;
}

// 0.99999999 × 65536 is 65535.9993, which truncates to 65535. Magnitudes past the range,
// infinities included, saturate at kMaxColorComponent and keep their sign, while NaN becomes 0.
TEST(PDColorSpace, FixedPointHelpersSaturateHostileNumbers) {
    struct Case {
        double x;
        int64_t col;
    };
    const std::vector<Case> cases = {
        {0.5, 32768},
        {-0.5, -32768},
        {1.0, kColourOne},
        {0.99999999, 65535},  // truncated, not rounded
        {-0.99999999, -65535},
        {1e300, kMaxColorComponent},
        {-1e300, -kMaxColorComponent},
        {kInf, kMaxColorComponent},
        {-kInf, -kMaxColorComponent},
        {kNaN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DblToCol(c.x), c.col) << c.x;
    EXPECT_DOUBLE_EQ(ColToDbl(98304), 1.5);

    // The integer Clip01 holds a component to [0, kColourOne], so 70000 becomes 65536, even kMin
    // becomes 0, and values inside the range pass unchanged.
    EXPECT_EQ(Clip01(int64_t{-1}), 0);
    EXPECT_EQ(Clip01(int64_t{70000}), kColourOne);
    EXPECT_EQ(Clip01(kMin), 0);
    EXPECT_EQ(Clip01(int64_t{1234}), 1234);
    EXPECT_EQ(Clip01(-0.25), 0.0);
    EXPECT_EQ(Clip01(7.0), 1.0);
    // The double Clip01 sends NaN to 1.0, whereas DblToCol sends it to 0.
    EXPECT_EQ(Clip01(kNaN), 1.0);
    EXPECT_EQ(Clip01(0.25), 0.25);
}

// One colour's results in all three device spaces, compared field by field.
struct Converted {
    int64_t gray;
    TqzRGB rgb;
    TqzCMYK cmyk;
};

Converted Convert(const TqzPDColorSpace& space, const TqzColor& color) {
    // Every field starts at -1, which no clipped result can equal, so a conversion that leaves its
    // output unwritten fails the comparison instead of passing by chance on zero.
    Converted out{-1, {-1, -1, -1}, {-1, -1, -1, -1}};
    space.GetGray(color, out.gray);
    space.GetRGB(color, out.rgb);
    space.GetCMYK(color, out.cmyk);
    return out;
}

// In the table, red weighs 0.3 in the gray of an RGB colour: 0.3 × 65536 = 19660.8 gives 19661,
// and 0.3 × 70000 = 21000 before clipping. Gray g goes to CMYK as K = one − g. RGB goes to CMYK
// with K the least of one − R, one − G and one − B, taken away from C, M and Y, so 16384 on each
// gives {0, 0, 0, 49152}. Device CMYK blends corner colours, so full black reads {8998, 7969,
// 8224} and not zero.
TEST(PDColorSpace, DeviceSpaceConversions) {
    const TqzPDDeviceGrayColorSpace gray;
    const TqzPDDeviceRGBColorSpace rgb;
    const TqzPDDeviceCMYKColorSpace cmyk;
    struct Case {
        const char* what;
        const TqzPDColorSpace* space;
        TqzColor color;
        Converted expected;
    };
    const std::vector<Case> cases = {
        {"gray half", &gray, ColourOf({32768}), {32768, {32768, 32768, 32768}, {0, 0, 0, 32768}}},
        {"gray above one clips", &gray, ColourOf({70000}), {kColourOne, {kColourOne, kColourOne, kColourOne}, {0, 0, 0, 0}}},
        {"gray below zero clips", &gray, ColourOf({-5}), {0, {0, 0, 0}, {0, 0, 0, kColourOne}}},
        {"rgb white", &rgb, ColourOf({kColourOne, kColourOne, kColourOne}), {kColourOne, {kColourOne, kColourOne, kColourOne}, {0, 0, 0, 0}}},
        {"rgb red", &rgb, ColourOf({kColourOne, 0, 0}), {19661, {kColourOne, 0, 0}, {0, kColourOne, kColourOne, 0}}},
        // Gray is weighed from the components as they stand; only the result
        // is clipped.
        {"rgb above one", &rgb, ColourOf({70000, 0, 0}), {21000, {kColourOne, 0, 0}, {0, kColourOne, kColourOne, 0}}},
        {"rgb gray",
         &rgb,
         ColourOf({16384, 16384, 16384}),
         {16384, {16384, 16384, 16384}, {0, 0, 0, 49152}}},
        {"cmyk none", &cmyk, ColourOf({0, 0, 0, 0}), {kColourOne, {kColourOne, kColourOne, kColourOne}, {0, 0, 0, 0}}},
        {"cmyk black", &cmyk, ColourOf({0, 0, 0, kColourOne}), {0, {8998, 7969, 8224}, {0, 0, 0, kColourOne}}},
        {"cmyk all",
         &cmyk,
         ColourOf({kColourOne, kColourOne, kColourOne, kColourOne}),
         {0, {0, 0, 0}, {kColourOne, kColourOne, kColourOne, kColourOne}}},
        {"cmyk cyan", &cmyk, ColourOf({kColourOne, 0, 0, 0}), {45876, {0, 44459, 61426}, {kColourOne, 0, 0, 0}}},
        {"cmyk magenta",
         &cmyk,
         ColourOf({0, kColourOne, 0, 0}),
         {26870, {60653, 0, 35979}, {0, kColourOne, 0, 0}}},
        {"cmyk yellow",
         &cmyk,
         ColourOf({0, 0, kColourOne, 0}),
         {58328, {kColourOne, 62193, 0}, {0, 0, kColourOne, 0}}},
        {"cmyk cyan magenta black",
         &cmyk,
         ColourOf({kColourOne, kColourOne, 0, kColourOne}),
         {0, {0, 0, 511}, {kColourOne, kColourOne, 0, kColourOne}}},
        // Inputs beyond the cube are not clipped before blending: only the
        // results are.
        {"cmyk beyond the cube",
         &cmyk,
         ColourOf({-kColourOne, 0, 0, 0}),
         {kColourOne, {kColourOne, kColourOne, kColourOne}, {0, 0, 0, 0}}},
        // Components at the ends of 64 bits must neither overflow nor
        // convert out of range.
        {"gray extreme high", &gray, ColourOf({kMax}), {kColourOne, {kColourOne, kColourOne, kColourOne}, {0, 0, 0, 0}}},
        {"gray extreme low", &gray, ColourOf({kMin}), {0, {0, 0, 0}, {0, 0, 0, kColourOne}}},
        {"rgb extremes",
         &rgb,
         ColourOf({kMin, kMax, kMin}),
         {kColourOne, {0, kColourOne, 0}, {kColourOne, 0, kColourOne, 0}}},
        {"cmyk extremes",
         &cmyk,
         ColourOf({kMax, kMin, kMax, kMin}),
         {kColourOne, {0, kColourOne, kColourOne}, {kColourOne, 0, kColourOne, 0}}},
    };
    // Each channel is checked on its own and tagged with the case name, so a failure names the
    // case and the channel.
    for (const Case& c : cases) {
        const Converted got = Convert(*c.space, c.color);
        EXPECT_EQ(got.gray, c.expected.gray) << c.what;
        EXPECT_EQ(got.rgb.R, c.expected.rgb.R) << c.what;
        EXPECT_EQ(got.rgb.G, c.expected.rgb.G) << c.what;
        EXPECT_EQ(got.rgb.B, c.expected.rgb.B) << c.what;
        EXPECT_EQ(got.cmyk.C, c.expected.cmyk.C) << c.what;
        EXPECT_EQ(got.cmyk.M, c.expected.cmyk.M) << c.what;
        EXPECT_EQ(got.cmyk.Y, c.expected.cmyk.Y) << c.what;
        EXPECT_EQ(got.cmyk.K, c.expected.cmyk.K) << c.what;
    }
}

// The ten red values are the corners with some red; the other six corners add none. Dividing the
// sum by 16 and scaling by 65536 gives the expected mean, and the tolerance of 1 allows for
// truncation of the fixed-point result.
TEST(PDColorSpace, CmykInsideTheCubeBlendsTheCorners) {
    // At the centre every corner weighs 1/16, so each result is the mean of
    // that channel over the sixteen corners.
    const TqzPDDeviceCMYKColorSpace cmyk;
    TqzRGB centre;
    cmyk.GetRGB(ColourOf({32768, 32768, 32768, 32768}), centre);
    const double red =
        1 + 0.1373 + 1 + 0.1098 + 0.9255 + 0.1412 + 0.9294 + 0.1333 + 0.1804 + 0.2118;
    EXPECT_NEAR(static_cast<double>(centre.R), red / 16 * 65536, 1.0);
    // Between white and full cyan the result moves along the edge.
    TqzRGB half;
    // At half cyan, R lies halfway between white's 65536 and full cyan's 0, giving exactly 32768.
    // G lies halfway between 65536 and 0.6784 × 65536.
    cmyk.GetRGB(ColourOf({32768, 0, 0, 0}), half);
    EXPECT_EQ(half.R, 32768);
    EXPECT_NEAR(static_cast<double>(half.G), (1 + 0.6784) / 2 * 65536, 1.0);
}

// Each device space resets only its own components. Gray and RGB go to zero, and CMYK to no ink
// with K at one, which is black. Slots past the component count, and every slot for Pattern, keep
// the sevens they started with.
TEST(PDColorSpace, ComponentsModesAndDefaults) {
    const TqzPDDeviceGrayColorSpace gray;
    const TqzPDDeviceRGBColorSpace rgb;
    const TqzPDDeviceCMYKColorSpace cmyk;
    const TqzPDPatternColorSpace pattern(nullptr);
    struct Case {
        const TqzPDColorSpace* space;
        int32_t comps;
        TqzColorSpaceMode mode;
        std::vector<int64_t> defaults;
    };
    const std::vector<Case> cases = {
        {&gray, 1, TqzColorSpaceMode::csDeviceGray, {0, 7, 7, 7, 7}},
        {&rgb, 3, TqzColorSpaceMode::csDeviceRGB, {0, 0, 0, 7, 7}},
        {&cmyk, 4, TqzColorSpaceMode::csDeviceCMYK, {0, 0, 0, kColourOne, 7}},
        {&pattern, 0, TqzColorSpaceMode::csPattern, {7, 7, 7, 7, 7}},  // left untouched
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.space->GetNoOfComps(), c.comps);
        EXPECT_EQ(c.space->GetMode(), c.mode);
        TqzColor color = ColourOf({7, 7, 7, 7, 7});
        c.space->GetDefaultColor(color);
        for (size_t i = 0; i < c.defaults.size(); ++i)
            EXPECT_EQ(color.Comps[i], c.defaults[i]) << c.comps;
        // Both arrays start at 9, so the check shows that only the first GetNoOfComps entries get
        // low 0 and range 1, and Pattern, with no components, gets none.
        TqzImageDecodeArray low{};
        TqzImageDecodeArray range{};
        low.fill(9);
        range.fill(9);
        c.space->GetDefaultRanges(low, range, 255);
        for (size_t i = 0; i < 5; ++i) {
            const bool used = i < static_cast<size_t>(c.comps);
            EXPECT_EQ(low[i], used ? 0.0 : 9.0);
            EXPECT_EQ(range[i], used ? 1.0 : 9.0);
        }
        // A copy must come back non-null with the same mode as its source.
        auto copy = c.space->Copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetMode(), c.mode);
    }
    // The Pattern space paints through its pattern: every colour reads black.
    const Converted black = Convert(pattern, ColourOf({kColourOne, kColourOne, kColourOne}));
    EXPECT_EQ(black.gray, 0);
    EXPECT_EQ(black.rgb.R + black.rgb.G + black.rgb.B, 0);
    EXPECT_EQ(black.cmyk.K, kColourOne);
    // A Pattern space made with nullptr reports no underlying space.
    EXPECT_EQ(pattern.GetUnder(), nullptr);
}

// Names match exactly, case included, and short family names such as /G, /RGB and /I are accepted.
// A bare /Pattern or /Indexed name gives nullptr. In an array the first element picks the family,
// so operands after /DeviceRGB are ignored. An empty array, an array whose first element is no
// name, and objects that are neither name nor array all give nullptr.
TEST(PDColorSpace, FactoryByNameAndFamily) {
    using SpaceMode = TqzColorSpaceMode;
    struct Case {
        const char* text;
        std::optional<SpaceMode> mode;
    };
    const std::vector<Case> cases = {
        {"/DeviceGray", SpaceMode::csDeviceGray},
        {"/G", SpaceMode::csDeviceGray},
        {"/DeviceRGB", SpaceMode::csDeviceRGB},
        {"/RGB", SpaceMode::csDeviceRGB},
        {"/DeviceCMYK", SpaceMode::csDeviceCMYK},
        {"/CMYK", SpaceMode::csDeviceCMYK},
        {"/Pattern", std::nullopt},  // the interpreter makes a bare Pattern space itself
        {"/Indexed", std::nullopt},
        {"/devicegray", std::nullopt},
        {"[/G]", SpaceMode::csDeviceGray},
        {"[/DeviceRGB 1 2]", SpaceMode::csDeviceRGB},
        {"[/CMYK]", SpaceMode::csDeviceCMYK},
        {"[/Pattern]", SpaceMode::csPattern},
        {"[/Pattern /DeviceRGB]", SpaceMode::csPattern},
        {"[/I /DeviceRGB 1 <000000FFFFFF>]", SpaceMode::csIndexed},
        {"[/ICCBased 5 0 R]", SpaceMode::csICCBased},
        {"[/Separation /Spot /DeviceCMYK 7 0 R]", SpaceMode::csSeparation},
        {"[/DeviceN [/Spot] /DeviceCMYK 7 0 R]", SpaceMode::csDeviceN},
        {"[/Unknown]", std::nullopt},
        {"[]", std::nullopt},
        {"[1 /DeviceGray]", std::nullopt},
        {"[[/DeviceGray]]", std::nullopt},
        {"(DeviceGray)", std::nullopt},
        {"<< /DeviceGray 1 >>", std::nullopt},
        {"12", std::nullopt},
    };
    for (const Case& c : cases) {
        auto object = ParseColourSpace(c.text);
        ASSERT_NE(object, nullptr) << c.text;
        // CS7 becomes the space's tag name, and IsName compares it with case.
        auto space = MakeColorSpace(object.get(), "CS7");
        if (!c.mode) {
            EXPECT_EQ(space, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(space, nullptr) << c.text;
        EXPECT_EQ(space->GetMode(), *c.mode) << c.text;
        EXPECT_TRUE(space->IsName("CS7")) << c.text;
        EXPECT_FALSE(space->IsName("cs7")) << c.text;
        EXPECT_EQ(space->GetTagName(), "CS7");
        // Device spaces keep no array; the others keep the one they were made from.
        const bool device = *c.mode == SpaceMode::csDeviceGray || *c.mode == SpaceMode::csDeviceRGB ||
                            *c.mode == SpaceMode::csDeviceCMYK;
        // Pointer equality: non-device spaces refer to the very object parsed above, which the
        // test keeps alive through object.
        EXPECT_EQ(space->GetBaseObject(), device ? nullptr : object.get()) << c.text;
        // A copy carries no tag name.
        EXPECT_EQ(space->Copy()->GetTagName(), "") << c.text;
    }
    // A null object gives no space.
    EXPECT_EQ(MakeColorSpace(nullptr, "CS1"), nullptr);
}

// RegisterContentFactories runs before loading so the resource builds its colour spaces through
// the content maker.
TEST(PDColorSpace, ResourceLookUpGivesContentSpaces) {
    RegisterContentFactories();
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ColorSpace << "
          "/CS0 [/Pattern] /CS1 /DeviceCMYK /CS2 4 0 R /CS3 [5 0 R] /CS4 /Lab >> >> >>");
    // Object 4 makes CS2 an indirect array. Object 5 makes CS3 an array whose family name sits
    // behind a reference.
    b.Set(4, "[/DeviceRGB]");
    b.Set(5, "/G");
    document::TqzPDDocument doc;
    doc.LoadDocument(document::MemoryFile(b.Write()));
    // GetPage counts pages from 1.
    document::TqzPDResource& res = *doc.GetPage(1)->GetResource();
    struct Case {
        const char* name;
        std::optional<TqzColorSpaceMode> mode;
    };
    const std::vector<Case> cases = {
        {"CS0", TqzColorSpaceMode::csPattern},
        {"CS1", TqzColorSpaceMode::csDeviceCMYK},
        {"CS2", TqzColorSpaceMode::csDeviceRGB},   // through a reference
        {"CS3", TqzColorSpaceMode::csDeviceGray},  // family name behind a reference
        {"CS4", std::nullopt},
        {"CS9", std::nullopt},
    };
    for (const Case& c : cases) {
        // LookUpColorSpace returns a more general type, so dynamic_cast gives nullptr both for a
        // missing entry and for anything that is not a colour space.
        auto* space = dynamic_cast<TqzPDColorSpace*>(res.LookUpColorSpace(c.name));
        if (!c.mode) {
            EXPECT_EQ(space, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(space, nullptr) << c.name;
        EXPECT_EQ(space->GetMode(), *c.mode) << c.name;
        // The resource key becomes the tag name.
        EXPECT_EQ(space->GetTagName(), c.name);
    }
}

}  // namespace
}  // namespace qz::content
