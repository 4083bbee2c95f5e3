// The Indexed, Separation and DeviceN colour spaces: their tables and tint
// transforms, and malformed arrays that must stay bounded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/colour/PDDeviceNColorSpace.h"
#include "content/colour/PDIndexedColorSpace.h"
#include "content/colour/PDSeparationColorSpace.h"
#include "content/tests/ParsedObject.h"
#include "core/PDArray.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

// The value that a full component converts to. The tests expect it wherever a channel, ink or tint
// is at 1.
constexpr int64_t kSpecialOne = kColorOne;

// Parses one PDF object from source text. The caller owns the result.
std::unique_ptr<core::TqzPDBaseObject> ParseSpecial(const std::string& text) { return testing::ParseDirectObject(text); }

// Only component 0 is set. It serves as the index for Indexed, the tint for Separation and the
// first ink for DeviceN. For example, Gray(7) asks for index 7.
TqzColor Gray(double x) {
    TqzColor color;
    color.Comps[0] = DblToCol(x);
    return color;
}

TqzRGB RGBOf(const TqzPDColorSpace& space, const TqzColor& color) {
    // Channels start at -1, so a GetRGB call that writes nothing shows up as -1 in the
    // expectations.
    TqzRGB rgb{-1, -1, -1};
    space.GetRGB(color, rgb);
    return rgb;
}

void ExpectRGB(const TqzRGB& rgb, int64_t r, int64_t g, int64_t b, const std::string& what) {
    EXPECT_EQ(rgb.R, r) << what;
    EXPECT_EQ(rgb.G, g) << what;
    EXPECT_EQ(rgb.B, b) << what;
}

// Index 0 takes the first three bytes of the table and index 1 the next three; each entry has as
// many bytes as the base space has components. Indexes outside the table are clamped.
TEST(PDIndexedColorSpace, TablesFromHexLiteralAndShortStrings) {
    // A hival of 1 means two entries, and DeviceRGB gives each entry three bytes, so the table
    // holds 6 bytes. The space inside the hex string is ignored.
    auto array = ParseSpecial("[/Indexed /DeviceRGB 1 <FF0000 00FF00>]");
    auto space = MakeColorSpace(array.get(), {});
    ASSERT_NE(space, nullptr);
    auto& indexed = dynamic_cast<TqzPDIndexedColorSpace&>(*space);
    EXPECT_EQ(indexed.GetNoOfComps(), 1);
    EXPECT_EQ(indexed.GetIndexHigh(), 1);
    // The explicit length of 6 keeps the embedded zero bytes, which would otherwise end a C
    // string.
    EXPECT_EQ(indexed.GetLookup(), std::string("\xFF\0\0\0\xFF\0", 6));
    ExpectRGB(RGBOf(indexed, Gray(0)), kSpecialOne, 0, 0, "index 0");
    ExpectRGB(RGBOf(indexed, Gray(1)), 0, kSpecialOne, 0, "index 1");
    // Indexes outside the table take the nearest entry.
    ExpectRGB(RGBOf(indexed, Gray(7)), 0, kSpecialOne, 0, "index 7");
    // -3 is clamped to index 0, which is red.
    ExpectRGB(RGBOf(indexed, Gray(-3)), kSpecialOne, 0, 0, "index -3");
    TqzColor initial = Gray(5);
    // The default colour is index 0, whatever the colour held before.
    indexed.GetDefaultColor(initial);
    EXPECT_EQ(initial.Comps[0], 0);

    struct Case {
        const char* text;
        std::string lookup;
    };
    // The table has (hival+1) times the base component count bytes. DeviceGray with hival 2 needs
    // 3 bytes, and DeviceRGB with hival 1 needs 6. A string that is too short leaves a zero-filled
    // table of that size. An invalid hival, base or array length leaves the table empty. /I is
    // accepted for /Indexed.
    const std::vector<Case> cases = {
        {"[/I /DeviceGray 2 (abc)]", "abc"},
        {"[/I /DeviceGray 2 (abcdef)]", "abc"},             // extra bytes ignored
        {"[/I /DeviceRGB 1 (abcde)]", std::string(6, '\0')},  // too short: not used
        {"[/I /DeviceGray 1 <4G1 41>]", "AA"},               // a byte that is no digit is passed over
        {"[/I /DeviceGray 1 <41>]", std::string(2, '\0')},
        {"[/I /DeviceGray 256 <00>]", ""},                  // hival past 255: no table
        {"[/I /DeviceGray -1 <00>]", ""},
        {"[/I /DeviceGray 1.0 <0000>]", ""},
        {"[/I /DeviceGray 1 <0000> 5]", ""},                // not four entries
        {"[/I /Unknown 1 <0000>]", ""},
    };
    for (const Case& c : cases) {
        auto object = ParseSpecial(c.text);
        auto made = MakeColorSpace(object.get(), {});
        // Every malformed array in the list still builds an Indexed space rather than null.
        ASSERT_NE(made, nullptr) << c.text;
        const auto& space2 = dynamic_cast<const TqzPDIndexedColorSpace&>(*made);
        EXPECT_EQ(space2.GetLookup(), c.lookup) << c.text;
        // Every index converts without reading outside the table.
        for (double i : {0.0, 1.0, 255.0, 1e9}) {
            int64_t g = -1;
            space2.GetGray(Gray(i), g);
            EXPECT_GE(g, 0) << c.text;
        }
    }
}

TEST(PDIndexedColorSpace, FullRangeIndexOverShortLookupIsBounded) {
    // hival 255 over DeviceRGB needs 256 × 3 = 768 bytes. Only 3 are given, so the table is 768
    // zero bytes and every index gives black.
    auto array = ParseSpecial("[/Indexed /DeviceRGB 255 <102030>]");
    auto space = MakeColorSpace(array.get(), {});
    ASSERT_NE(space, nullptr);
    const auto& indexed = dynamic_cast<const TqzPDIndexedColorSpace&>(*space);
    EXPECT_EQ(indexed.GetLookup().size(), 768U);
    for (int i = 0; i <= 255; ++i) ExpectRGB(RGBOf(indexed, Gray(i)), 0, 0, 0, std::to_string(i));
    // Copy keeps the Indexed mode.
    EXPECT_EQ(indexed.Copy()->GetMode(), TqzColorSpaceMode::csIndexed);
}

TEST(PDIndexedColorSpace, CyclesThroughReferencesEnd) {
    RegisterContentFactories();
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources << /ColorSpace << "
             "/A 4 0 R /B 5 0 R >> >> >>");
    // Object 4 is its own base. Objects 5 and 6 name each other as alternates.
    b.Set(4, "[/Indexed 4 0 R 1 <0000>]");
    b.Set(5, "[/Separation /S 6 0 R 1]");
    b.Set(6, "[/DeviceN [/T] 5 0 R 1]");
    document::TqzPDDocument doc;
    doc.LoadDocument(document::MemoryFile(b.Write()));
    document::TqzPDResource& res = *doc.GetPage(1)->GetResource();
    for (const char* name : {"A", "B"}) {
        auto* space = dynamic_cast<TqzPDColorSpace*>(res.LookUpColorSpace(name));
        ASSERT_NE(space, nullptr) << name;
        int64_t g = -1;
        space->GetGray(Gray(1), g);
        EXPECT_GE(g, 0) << name;
        TqzRGB rgb;
        // Only the return of the call is checked here, not its values.
        space->GetRGB(Gray(1), rgb);
    }
}

TEST(PDSeparationColorSpace, TintTransformAndFallbacks) {
    auto all = ParseSpecial(
        "[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]");
    auto space = MakeColorSpace(all.get(), {});
    ASSERT_NE(space, nullptr);
    const auto& sep = dynamic_cast<const TqzPDSeparationColorSpace&>(*space);
    EXPECT_EQ(sep.GetColorantName(), "All");
    ASSERT_NE(sep.GetFunction(), nullptr);
    EXPECT_FALSE(sep.IsNonMarking());
    int64_t gray = -1;
    sep.GetGray(Gray(1), gray);
    EXPECT_EQ(gray, 0);
    sep.GetGray(Gray(0), gray);
    EXPECT_EQ(gray, kSpecialOne);
    TqzColor initial;
    // The default tint is full (1), not 0.
    sep.GetDefaultColor(initial);
    EXPECT_EQ(initial.Comps[0], kSpecialOne);

    // A calculator function is not run: Black goes to K of the CMYK alternate.
    auto black = ParseSpecial("[/Separation /Black /DeviceCMYK << /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>]");
    auto blackSpace = MakeColorSpace(black.get(), {});
    ASSERT_NE(blackSpace, nullptr);
    EXPECT_EQ(dynamic_cast<TqzPDSeparationColorSpace&>(*blackSpace).GetFunction(), nullptr);
    TqzColor def;
    blackSpace->GetDefaultColor(def);
    EXPECT_EQ(def.Comps[0], 0);
    // The default colour is C = 0 and K full, that is, a full tint on K.
    EXPECT_EQ(def.Comps[3], kSpecialOne);
    TqzColor k;
    k.Comps[3] = DblToCol(0.5);
    TqzRGB expected;
    // The expectation comes from DeviceCMYK itself with K = 0.5, so the test does not depend on
    // how CMYK maps to RGB.
    MakeColorSpace(ParseSpecial("/DeviceCMYK").get(), {})->GetRGB(k, expected);
    const TqzRGB got = RGBOf(*blackSpace, Gray(0.5));
    ExpectRGB(got, expected.R, expected.G, expected.B, "Black at 0.5");

    auto none = ParseSpecial("[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]");
    // A colorant named None is non-marking.
    EXPECT_TRUE(dynamic_cast<TqzPDSeparationColorSpace&>(*MakeColorSpace(none.get(), {})).IsNonMarking());

    // Malformed: no space, or a space without alternate that still converts.
    EXPECT_EQ(MakeColorSpace(ParseSpecial("[/Separation /Spot /NoSuch 1]").get(), {})->GetNoOfComps(), 1);
    auto noAlt = MakeColorSpace(ParseSpecial("[/Separation /Spot /NoSuch 1]").get(), {});
    ExpectRGB(RGBOf(*noAlt, Gray(1)), 0, 0, 0, "no alternate");
    TqzCMYK cmyk{-1, -1, -1, -1};
    noAlt->GetCMYK(Gray(1), cmyk);
    // With no alternate, tint 1 still comes out as black: RGB 0 and K full.
    EXPECT_EQ(cmyk.K, kSpecialOne);
}

TEST(PDDeviceNColorSpace, ComponentsFunctionsAndMalformedArrays) {
    // Two inks over CMYK through an exponential function giving C and M.
    auto array = ParseSpecial(
        "[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
        "/C1 [1 1 0 0] /N 1 >>]");
    auto space = MakeColorSpace(array.get(), {});
    ASSERT_NE(space, nullptr);
    const auto& deviceN = dynamic_cast<const TqzPDDeviceNColorSpace&>(*space);
    EXPECT_EQ(deviceN.GetNoOfComps(), 2);
    EXPECT_EQ(deviceN.GetColorantName(1), "Magenta");
    // A colorant index past the name list gives an empty name.
    EXPECT_EQ(deviceN.GetColorantName(40), "");
    TqzColor def;
    deviceN.GetDefaultColor(def);
    EXPECT_EQ(def.Comps[0], kSpecialOne);
    EXPECT_EQ(def.Comps[1], kSpecialOne);
    TqzCMYK cmyk;
    deviceN.GetCMYK(Gray(1), cmyk);
    EXPECT_EQ(cmyk.C, kSpecialOne);
    EXPECT_EQ(cmyk.M, kSpecialOne);
    EXPECT_EQ(cmyk.K, 0);

    // A three-element array has no tint transform, so the space gets no components and no
    // alternate.
    auto three = MakeColorSpace(ParseSpecial("[/DeviceN [/A] /DeviceGray]").get(), {});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetNoOfComps(), 0);
    EXPECT_EQ(dynamic_cast<TqzPDDeviceNColorSpace&>(*three).GetAlt(), nullptr);

    // A space whose colorants are all None is non-marking.
    auto none = MakeColorSpace(ParseSpecial("[/DeviceN [/None /None] /DeviceGray 1]").get(), {});
    EXPECT_TRUE(dynamic_cast<TqzPDDeviceNColorSpace&>(*none).IsNonMarking());
    // A bad name ends reading: the count stays, nothing else is read.
    auto bad = MakeColorSpace(ParseSpecial("[/DeviceN [/A 2 /B] /DeviceGray 1]").get(), {});
    // The names array holds three entries, so the count stays 3. The non-name 2 stops the reading,
    // and no alternate is taken.
    EXPECT_EQ(bad->GetNoOfComps(), 3);
    EXPECT_EQ(dynamic_cast<TqzPDDeviceNColorSpace&>(*bad).GetAlt(), nullptr);
    // More than 32 names: 32 components.
    std::string names;
    // 40 names are given, but only the first 32 become components.
    for (int i = 0; i < 40; ++i) names += "/N" + std::to_string(i) + " ";
    auto many = MakeColorSpace(ParseSpecial("[/DeviceN [" + names + "] /DeviceGray 1]").get(), {});
    EXPECT_EQ(many->GetNoOfComps(), 32);
    // One ink over CMYK without a function shows as K.
    auto single = MakeColorSpace(ParseSpecial("[/DeviceN [/Black] /DeviceCMYK 1]").get(), {});
    TqzColor k;
    k.Comps[3] = kSpecialOne;
    TqzRGB black;
    MakeColorSpace(ParseSpecial("/DeviceCMYK").get(), {})->GetRGB(k, black);
    ExpectRGB(RGBOf(*single, Gray(1)), black.R, black.G, black.B, "full black");
}

}  // namespace
}  // namespace qz::content
