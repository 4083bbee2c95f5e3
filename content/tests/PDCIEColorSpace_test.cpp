// The calibrated, Lab and ICCBased colour spaces: reading their parameters
// with defaults and fallbacks, conversions with known values, and hostile
// parameters that must neither crash nor leak NaN into colours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "content/colour/PDCalGrayColorSpace.h"
#include "content/colour/PDCalRGBColorSpace.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDLabColorSpace.h"
#include "core/FileStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDName.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "platform/Streams.h"

namespace qz::content {
namespace {

// kOne is the top of every output component in these tests. The expectations are written as
// multiples and fractions of it, so they don't depend on its scale.
constexpr int64_t kOne = kColorOne;
using Mode = TqzColorSpaceMode;

// Parses one PDF object from in-memory text with no parent document and returns whatever GetObject
// yields. The callers either check the result or hand it straight to a colour-space constructor.
std::unique_ptr<core::TqzPDBaseObject> Parse(const std::string& text) {
    auto file = std::make_shared<platform::MemoryStream>(text);
    auto stream = std::make_shared<core::TqzFileStream>(file, 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), false);
    return parser.GetObject();
}

// [/ICCBased stream] whose stream carries the dictionary `dictText`.
std::unique_ptr<core::TqzPDBaseObject> IccArray(const std::string& dictText) {
    // dictText must parse to a dictionary. The EXPECT only records a failure and does not stop the
    // test, and the static_cast below does not check the type. The stream gets a null data source,
    // so only its dictionary is exercised.
    auto dict = Parse(dictText);
    EXPECT_TRUE(dict != nullptr && dict->IsDict()) << dictText;
    auto array = std::make_unique<core::TqzPDArray>();
    array->Add(std::make_unique<core::TqzPDName>("ICCBased"));
    array->Add(std::make_unique<core::TqzPDStream>(
        nullptr, std::unique_ptr<core::TqzPDDictionary>(
                     static_cast<core::TqzPDDictionary*>(dict.release()))));
    return array;
}

// Writes the given values into Comps from index 0 and leaves the rest at TqzColor's default. There
// is no bound check, so callers pass no more values than Comps holds.
TqzColor ColorOf(std::initializer_list<int64_t> comps) {
    TqzColor color;
    size_t i = 0;
    for (int64_t c : comps) color.Comps[i++] = c;
    return color;
}

// The cases show how parameters are read. An empty dictionary gives white 1 1 1, black 0 0 0,
// gamma 1 1 1 and the identity matrix. An entry of the wrong length or type sets that whole
// parameter to zeros rather than to its default. A non-number inside an array of the right length
// reads 0 and leaves its neighbours alone, so [1 (x) 2] gives 1 0 2. With no dictionary in entry
// 1, nothing is defaulted at all.
TEST(PDCIEColorSpace, CalibratedParametersWithDefaultsAndFallbacks) {
    struct Case {
        const char* text;
        std::vector<double> white, black, gamma, matrix;
    };
    const std::vector<double> id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<Case> cases = {
        {"[/CalRGB << >>]", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, id},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /BlackPoint [0.1 0.2 0.3] /Gamma [2.2 1.8 1] "
         "/Matrix [0.4 0.2 0.02 0.4 0.7 0.1 0.2 0.1 0.9] >>]",
         {0.9505, 1, 1.089},
         {0.1, 0.2, 0.3},
         {2.2, 1.8, 1},
         {0.4, 0.2, 0.02, 0.4, 0.7, 0.1, 0.2, 0.1, 0.9}},
        // Wrong lengths and types fall back to zeros; a non-number entry reads 0.
        {"[/CalRGB << /WhitePoint [1 1] /BlackPoint 3 /Gamma [1 2 3 4] /Matrix [1 2 3] >>]",
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 0},
         std::vector<double>(9, 0.0)},
        {"[/CalRGB << /WhitePoint [1 (x) 2] >>]", {1, 0, 2}, {0, 0, 0}, {1, 1, 1}, id},
        // Entry 1 missing or not a dictionary: everything stays 0.
        {"[/CalRGB]", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, std::vector<double>(9, 0.0)},
        {"[/CalRGB 12]", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, std::vector<double>(9, 0.0)},
    };
    for (const Case& c : cases) {
        auto object = Parse(c.text);
        TqzPDCalRGBColorSpace space(object.get());
        EXPECT_EQ((std::vector<double>{space.GetWhiteX(), space.GetWhiteY(), space.GetWhiteZ()}),
                  c.white)
            << c.text;
        EXPECT_EQ((std::vector<double>{space.GetBlackX(), space.GetBlackY(), space.GetBlackZ()}),
                  c.black)
            << c.text;
        EXPECT_EQ((std::vector<double>{space.GetGammaR(), space.GetGammaG(), space.GetGammaB()}),
                  c.gamma)
            << c.text;
        EXPECT_EQ(std::vector<double>(space.GetMatrix().begin(), space.GetMatrix().end()), c.matrix)
            << c.text;
    }

    // CalGray reads only the Y entry of the white point and a single /Gamma number. A name for
    // /Gamma reads 0, and a string in the Y slot reads 0 as it does for CalRGB. Without a
    // dictionary, both values stay 0.
    struct GrayCase {
        const char* text;
        double whiteY, gamma;
    };
    const std::vector<GrayCase> grays = {
        {"[/CalGray << >>]", 1, 1},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", 1, 2.2},
        {"[/CalGray << /Gamma 2 >>]", 1, 2},
        {"[/CalGray << /Gamma /High /WhitePoint [0.9 (1) 1] >>]", 0, 0},
        {"[/CalGray]", 0, 0},
    };
    for (const GrayCase& c : grays) {
        auto object = Parse(c.text);
        TqzPDCalGrayColorSpace space(object.get());
        EXPECT_EQ(space.GetWhiteY(), c.whiteY) << c.text;
        EXPECT_EQ(space.GetGamma(), c.gamma) << c.text;
    }
}

// MakeColorSpace chooses the class from the family name in entry 0 and keeps the tag it is given.
// Copy keeps the mode and points at the same base object but drops the tag. [/ICCBased] with no
// stream still yields a space, with zero components.
TEST(PDCIEColorSpace, FactoryMakesEachFamilyAndCopiesIt) {
    struct Case {
        const char* text;
        Mode mode;
        int32_t comps;
    };
    const std::vector<Case> cases = {
        {"[/CalRGB << >>]", Mode::csCalRGB, 3},
        {"[/CalGray << >>]", Mode::csCalGray, 1},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", Mode::csLab, 3},
        {"[/ICCBased]", Mode::csICCBased, 0},
    };
    for (const Case& c : cases) {
        auto object = Parse(c.text);
        auto space = MakeColorSpace(object.get(), "CS1");
        ASSERT_NE(space, nullptr) << c.text;
        EXPECT_EQ(space->GetMode(), c.mode) << c.text;
        EXPECT_EQ(space->GetNoOfComps(), c.comps) << c.text;
        EXPECT_EQ(space->GetTagName(), "CS1");
        auto copy = space->Copy();
        EXPECT_EQ(copy->GetMode(), c.mode) << c.text;
        EXPECT_EQ(copy->GetTagName(), "") << c.text;
        EXPECT_EQ(copy->GetBaseObject(), object.get()) << c.text;
    }
    // An ICCBased copy must own its alternate. The copy's alternate is a different object from the
    // original's, yet it has the same DeviceRGB mode that /N 3 implies.
    auto icc = IccArray("<< /N 3 /Range [0 1 0 2 0 3] >>");
    auto space = MakeColorSpace(icc.get(), "");
    ASSERT_NE(space, nullptr);
    auto copy = space->Copy();
    auto* iccCopy = dynamic_cast<TqzPDICCBasedColorSpace*>(copy.get());
    ASSERT_NE(iccCopy, nullptr);
    ASSERT_NE(iccCopy->GetAlt(), nullptr);
    EXPECT_NE(iccCopy->GetAlt(), dynamic_cast<TqzPDICCBasedColorSpace*>(space.get())->GetAlt());
    EXPECT_EQ(iccCopy->GetAlt()->GetMode(), Mode::csDeviceRGB);
}

// Each case converts one colour to RGB, gray and CMYK through the factory-made space. CalRGB input
// is clamped per component first: -5 becomes 0 and 2 * kOne becomes kOne. CMYK is then the
// complement of RGB with K at 0, so red gives C 0, M kOne, Y kOne. The CalGray expectations show
// /Gamma 2.2 leaving a quarter gray at a quarter. The gray value then goes to K as kOne minus
// itself, giving 3 * kOne / 4.
TEST(PDCIEColorSpace, ConversionsWithKnownValues) {
    struct Case {
        const char* text;
        TqzColor color;
        TqzRGB rgb;
        int64_t gray;
        TqzCMYK cmyk;
    };
    const char* d65Lab = "[/Lab << /WhitePoint [0.9505 1 1.089] >>]";
    const char* d65Rgb = "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]";
    const std::vector<Case> cases = {
        // Luma weights for gray, DeviceRGB's rules for the rest.
        {d65Rgb, ColorOf({kOne, 0, 0}), {kOne, 0, 0}, 19596, {0, kOne, kOne, 0}},
        {d65Rgb,
         ColorOf({-5, 2 * kOne, kOne / 2}),
         {0, kOne, kOne / 2},
         kOne,
         {kOne, 0, kOne / 2, 0}},
        {"[/CalGray << /Gamma 2.2 >>]",
         ColorOf({kOne / 4}),
         {kOne / 4, kOne / 4, kOne / 4},
         kOne / 4,
         {0, 0, 0, 3 * kOne / 4}},
        {"[/CalGray << >>]", ColorOf({-kOne}), {0, 0, 0}, 0, {0, 0, 0, kOne}},
        // L* 0 is black, L* 100 the white point.
        {d65Lab, ColorOf({0, 0, 0}), {0, 0, 0}, 0, {0, 0, 0, kOne}},
        {d65Lab, ColorOf({100 * kOne, 0, 0}), {kOne, kOne, kOne}, kOne, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto object = Parse(c.text);
        auto space = MakeColorSpace(object.get(), "");
        ASSERT_NE(space, nullptr) << c.text;
        TqzRGB rgb;
        int64_t gray = -1;
        TqzCMYK cmyk;
        space->GetRGB(c.color, rgb);
        space->GetGray(c.color, gray);
        space->GetCMYK(c.color, cmyk);
        // Lab goes through floating point: one unit either way.
        EXPECT_LE(std::abs(rgb.R - c.rgb.R), 1) << c.text;
        EXPECT_LE(std::abs(rgb.G - c.rgb.G), 1) << c.text;
        EXPECT_LE(std::abs(rgb.B - c.rgb.B), 1) << c.text;
        EXPECT_LE(std::abs(gray - c.gray), 1) << c.text;
        EXPECT_LE(std::abs(cmyk.C - c.cmyk.C), 1) << c.text;
        EXPECT_LE(std::abs(cmyk.M - c.cmyk.M), 1) << c.text;
        EXPECT_LE(std::abs(cmyk.Y - c.cmyk.Y), 1) << c.text;
        EXPECT_LE(std::abs(cmyk.K - c.cmyk.K), 1) << c.text;
    }

    // Saturated red in Lab: red dominates, the others nearly vanish.
    auto lab = Parse(d65Lab);
    // Only rough bounds are checked here. L 53, a 80 and b 67 lie inside the default a and b range
    // of -100 to 100, so nothing is clamped before the floating-point path.
    TqzPDLabColorSpace space(lab.get());
    TqzRGB red;
    space.GetRGB(ColorOf({53 * kOne, 80 * kOne, 67 * kOne}), red);
    EXPECT_GT(red.R, 64000);
    EXPECT_LT(red.G, 12000);
    EXPECT_LT(red.B, 12000);
}

// /Range sets the a and b bounds and defaults to -100 100 -100 100 when absent. A range of the
// wrong length or type becomes all zeros. The default colour is L 0, with a and b each moved to
// the nearest point of their range. With [10 20 -30 -5], 0 lies below 10, so a becomes 10 * kOne.
// It also lies above -5, so b becomes -5 * kOne. With [-128 127 0 127], b stays 0 because 0 is its
// lower end.
TEST(PDCIEColorSpace, LabRangesAndDefaultColour) {
    struct Case {
        const char* text;
        std::vector<double> range;  // AMin, AMax, BMin, BMax
        std::vector<int64_t> defaults;
    };
    const std::vector<Case> cases = {
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {-100, 100, -100, 100}, {0, 0, 0}},
        {"[/Lab << /Range [10 20 -30 -5] >>]", {10, 20, -30, -5}, {0, 10 * kOne, -5 * kOne}},
        {"[/Lab << /Range [-128 127 0 127] >>]", {-128, 127, 0, 127}, {0, 0, 0}},
        {"[/Lab << /Range [1 2 3] >>]", {0, 0, 0, 0}, {0, 0, 0}},
        {"[/Lab << /Range (x) >>]", {0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto object = Parse(c.text);
        TqzPDLabColorSpace space(object.get());
        EXPECT_EQ((std::vector<double>{space.GetAMin(), space.GetAMax(), space.GetBMin(),
                                       space.GetBMax()}),
                  c.range)
            << c.text;
        TqzColor color = ColorOf({7, 7, 7});
        space.GetDefaultColor(color);
        EXPECT_EQ((std::vector<int64_t>{color.Comps[0], color.Comps[1], color.Comps[2]}),
                  c.defaults)
            << c.text;
        // Each component gets a decode low and a span. L always gets low 0 and span 100, while a
        // and b get their minimum and max minus min. With [10 20 -30 -5] that is a from 10
        // spanning 10, and b from -30 spanning 25.
        TqzImageDecodeArray low{}, range{};
        space.GetDefaultRanges(low, range, 255);
        EXPECT_EQ((std::vector<double>{low[0], range[0], low[1], range[1], low[2], range[2]}),
                  (std::vector<double>{0, 100, c.range[0], c.range[1] - c.range[0], c.range[2],
                                       c.range[3] - c.range[2]}))
            << c.text;
    }
}

// For every hostile parameter set and every extreme colour, each RGB, gray and CMYK output must
// land in 0..kOne. GetDefaultColor is called only to show that it copes with these parameters.
TEST(PDCIEColorSpace, HostileLabParametersGiveFiniteColours) {
    // A zero or ill-typed white point would divide by zero; huge numbers
    // overflow the intermediate sums.
    const std::vector<std::string> texts = {
        "[/Lab << /WhitePoint [0 0 0] >>]",
        "[/Lab << /WhitePoint (x) >>]",
        "[/Lab << /WhitePoint [1e308 -1e308 1e308] /Range [-1e308 1e308 -1e308 1e308] >>]",
        "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [1e308 -1e308 1e308 -1e308] >>]",
        "[/Lab]",
    };
    // Components at kMaxColorComponent with alternating signs reach both ends of every clamp and
    // the largest intermediate sums.
    const std::vector<TqzColor> colors = {
        ColorOf({0, 0, 0}),
        ColorOf({100 * kOne, 0, 0}),
        ColorOf({kMaxColorComponent, -kMaxColorComponent, kMaxColorComponent}),
        ColorOf({-kMaxColorComponent, kMaxColorComponent, -kMaxColorComponent}),
    };
    for (const std::string& text : texts) {
        auto object = Parse(text);
        auto space = MakeColorSpace(object.get(), "");
        ASSERT_NE(space, nullptr) << text;
        TqzColor initial;
        space->GetDefaultColor(initial);
        for (const TqzColor& color : colors) {
            TqzRGB rgb;
            // gray starts at -1, so a conversion that never writes it fails the lower bound below.
            int64_t gray = -1;
            TqzCMYK cmyk;
            space->GetRGB(color, rgb);
            space->GetGray(color, gray);
            space->GetCMYK(color, cmyk);
            for (int64_t v : {rgb.R, rgb.G, rgb.B, gray, cmyk.C, cmyk.M, cmyk.Y, cmyk.K}) {
                EXPECT_GE(v, 0) << text;
                EXPECT_LE(v, kOne) << text;
            }
        }
    }
    // A zero white point must give black even at L* 100. rgb starts at 1 in each channel, so an
    // output left untouched would show.
    auto zero = Parse("[/Lab << /WhitePoint [0 0 0] >>]");
    TqzRGB rgb{1, 1, 1};
    TqzPDLabColorSpace(zero.get()).GetRGB(ColorOf({100 * kOne, 0, 0}), rgb);
    EXPECT_EQ(rgb.R, 0);
    EXPECT_EQ(rgb.G, 0);
    EXPECT_EQ(rgb.B, 0);
}

// /N 1, 3 and 4 imply DeviceGray, DeviceRGB and DeviceCMYK, and a device-space /Alternate name
// overrides that. A /Range of exactly 2N numbers is used; any other length or type gives 0..1. /N
// 3.9 reads as 3. /N 2 keeps two components with no alternate and zero ranges. A negative,
// non-number or missing /N gives no components, and a huge /N stops at ColorMapMaxComps.
TEST(PDCIEColorSpace, IccBasedAlternateRangesAndDefaults) {
    struct Case {
        const char* dict;
        int32_t comps;
        std::optional<Mode> alt;
        std::vector<double> mins, maxs;
    };
    const std::vector<Case> cases = {
        {"<< /N 3 >>", 3, Mode::csDeviceRGB, {0, 0, 0}, {1, 1, 1}},
        {"<< /N 1 >>", 1, Mode::csDeviceGray, {0}, {1}},
        {"<< /N 4 >>", 4, Mode::csDeviceCMYK, {0, 0, 0, 0}, {1, 1, 1, 1}},
        // The alternate wins over what /N implies.
        {"<< /N 4 /Alternate /DeviceGray >>", 4, Mode::csDeviceGray, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {"<< /N 1 /Range [0 100] >>", 1, Mode::csDeviceGray, {0}, {100}},
        {"<< /N 1 /Range [0 100 5] >>", 1, Mode::csDeviceGray, {0}, {1}},
        {"<< /N 3 /Range [0 1 0 1] >>", 3, Mode::csDeviceRGB, {0, 0, 0}, {1, 1, 1}},
        {"<< /N 3 /Range 7 >>", 3, Mode::csDeviceRGB, {0, 0, 0}, {1, 1, 1}},
        // An alternate that is not a device space or a name: the one /N implies.
        {"<< /N 3 /Alternate /Lab >>", 3, Mode::csDeviceRGB, {0, 0, 0}, {1, 1, 1}},
        {"<< /N 4 /Alternate [/CalRGB << >>] >>",
         4,
         Mode::csDeviceCMYK,
         {0, 0, 0, 0},
         {1, 1, 1, 1}},
        {"<< /N 3.9 >>", 3, Mode::csDeviceRGB, {0, 0, 0}, {1, 1, 1}},
        // No alternate to be had: no ranges either.
        {"<< /N 2 >>", 2, std::nullopt, {0, 0}, {0, 0}},
        {"<< /N -3 >>", 0, std::nullopt, {}, {}},
        {"<< /N /Three /Alternate /DeviceRGB >>", 0, std::nullopt, {}, {}},
        {"<< /Alternate /DeviceRGB >>", 0, Mode::csDeviceRGB, {}, {}},
        {"<< >>", 0, std::nullopt, {}, {}},
        // /N is held to the colour limit.
        {"<< /N 1000000 /Alternate /DeviceCMYK >>", ColorMapMaxComps, Mode::csDeviceCMYK,
         std::vector<double>(ColorMapMaxComps, 0.0), std::vector<double>(ColorMapMaxComps, 1.0)},
    };
    for (const Case& c : cases) {
        auto array = IccArray(c.dict);
        TqzPDICCBasedColorSpace space(array.get());
        EXPECT_EQ(space.GetNoOfComps(), c.comps) << c.dict;
        EXPECT_NE(space.GetICCProfileStream(), nullptr) << c.dict;
        if (c.alt) {
            ASSERT_NE(space.GetAlt(), nullptr) << c.dict;
            EXPECT_EQ(space.GetAlt()->GetMode(), *c.alt) << c.dict;
        } else {
            EXPECT_EQ(space.GetAlt(), nullptr) << c.dict;
        }
        // The default colour is the in-range value nearest zero.
        TqzColor color;
        // Filling with 9 lets the check after the loop tell that GetDefaultColor wrote only the
        // first /N entries.
        color.Comps.fill(9);
        space.GetDefaultColor(color);
        for (size_t i = 0; i < c.mins.size(); ++i) {
            // The expected value is the range end nearest zero. That is the minimum when the whole
            // range is positive, the maximum when it is negative, and 0 otherwise.
            const int64_t expected = c.mins[i] > 0   ? DblToCol(c.mins[i])
                                     : c.maxs[i] < 0 ? DblToCol(c.maxs[i])
                                                     : 0;
            EXPECT_EQ(color.Comps[i], expected) << c.dict << " " << i;
        }
        if (c.mins.size() < color.Comps.size()) {
            EXPECT_EQ(color.Comps[c.mins.size()], 9) << c.dict;  // beyond /N untouched
        }
    }

    // A /Range that keeps the component away from zero gives the nearest end.
    auto shifted = IccArray("<< /N 1 /Range [0.25 1] >>");
    TqzColor color;
    // With [0.25 1] the whole range is positive, so the default is the minimum, a quarter of kOne.
    TqzPDICCBasedColorSpace(shifted.get()).GetDefaultColor(color);
    EXPECT_EQ(color.Comps[0], kOne / 4);
}

// The same four-component colour goes to every space, and each space uses only what its alternate
// needs. /N 3 converts the first three values through DeviceRGB. /N 4 with a DeviceGray alternate
// reads the first value, kOne, as gray and so gives white. Spaces without an alternate give black,
// with K at kOne.
TEST(PDCIEColorSpace, IccBasedConvertsThroughItsAlternateOrPaintsBlack) {
    const TqzColor color = ColorOf({kOne, kOne / 2, 0, kOne / 4});
    struct Case {
        const char* dict;
        TqzRGB rgb;
        int64_t gray;
        TqzCMYK cmyk;
    };
    const std::vector<Case> cases = {
        // DeviceRGB's gray weights: 0.3 + 0.59 / 2 + 0.5 rounded.
        {"<< /N 3 >>", {kOne, kOne / 2, 0}, 38994, {0, kOne / 2, kOne, 0}},
        {"<< /N 4 /Alternate /DeviceGray >>", {kOne, kOne, kOne}, kOne, {0, 0, 0, 0}},
        {"<< /N 2 >>", {0, 0, 0}, 0, {0, 0, 0, kOne}},
        {"<< /N /X >>", {0, 0, 0}, 0, {0, 0, 0, kOne}},
    };
    for (const Case& c : cases) {
        auto array = IccArray(c.dict);
        TqzPDICCBasedColorSpace space(array.get());
        // Outputs start at 7 so that a conversion which writes nothing shows up.
        TqzRGB rgb{7, 7, 7};
        int64_t gray = 7;
        TqzCMYK cmyk{7, 7, 7, 7};
        space.GetRGB(color, rgb);
        space.GetGray(color, gray);
        space.GetCMYK(color, cmyk);
        EXPECT_EQ((std::vector<int64_t>{rgb.R, rgb.G, rgb.B}),
                  (std::vector<int64_t>{c.rgb.R, c.rgb.G, c.rgb.B}))
            << c.dict;
        EXPECT_EQ(gray, c.gray) << c.dict;
        EXPECT_EQ((std::vector<int64_t>{cmyk.C, cmyk.M, cmyk.Y, cmyk.K}),
                  (std::vector<int64_t>{c.cmyk.C, c.cmyk.M, c.cmyk.Y, c.cmyk.K}))
            << c.dict;
    }

    // Decode ranges come from the alternate, or 0 to 1 per component without one.
    auto rgb = IccArray("<< /N 3 >>");
    auto none = IccArray("<< /N 2 >>");
    // /N 3 takes its decode ranges from DeviceRGB. /N 2 has no alternate but still gets low 0 and
    // span 1 for each of its two components, overwriting the 5s.
    for (auto* array : {rgb.get(), none.get()}) {
        TqzPDICCBasedColorSpace space(array);
        TqzImageDecodeArray low{}, range{};
        low.fill(5);
        range.fill(5);
        space.GetDefaultRanges(low, range, 255);
        for (size_t i = 0; i < static_cast<size_t>(space.GetNoOfComps()); ++i) {
            EXPECT_EQ(low[i], 0.0);
            EXPECT_EQ(range[i], 1.0);
        }
    }
    // Entry 1 not a stream: no components, no alternate, black.
    for (const char* text : {"[/ICCBased << /N 3 >>]", "[/ICCBased 5 0 R]", "[/ICCBased]"}) {
        // Entry 1 is a bare dictionary, an unresolved reference or absent. The space then has no
        // profile stream at all, and its RGB output sums to 0.
        auto object = Parse(text);
        TqzPDICCBasedColorSpace space(object.get());
        EXPECT_EQ(space.GetNoOfComps(), 0) << text;
        EXPECT_EQ(space.GetAlt(), nullptr) << text;
        EXPECT_EQ(space.GetICCProfileStream(), nullptr) << text;
        TqzRGB out{7, 7, 7};
        space.GetRGB(color, out);
        EXPECT_EQ(out.R + out.G + out.B, 0) << text;
    }
}

}  // namespace
}  // namespace qz::content
