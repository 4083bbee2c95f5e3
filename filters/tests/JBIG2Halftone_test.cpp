#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filters/jbig2/HalftoneRegion.h"
#include "filters/jbig2/PatternDictionary.h"
#include "filters/jbig2/SegmentHeader.h"
#include "filters/tests/JBIG2TestEncoder.h"
#include "filters/tests/JBIG2TestSegments.h"
#include "testing/GTestSupport.h"
#include "testing/Jbig2Encoder.h"

namespace qz::filters::jbig2 {
namespace {

using test::Put16;
using test::Put32;
using test::Put8;
using qz::testing::Jbig2Bitmap;
using qz::testing::Jbig2Combine;
using qz::testing::Jbig2HalftoneOptions;
using qz::testing::Jbig2PageInfo;
using qz::testing::Jbig2PatternOptions;
using qz::testing::Jbig2Placement;
using qz::testing::Jbig2Writer;

using test::Segments;

TqzHalftoneRegion* Halftone(Segments& doc, uint32_t n) { return dynamic_cast<TqzHalftoneRegion*>(doc.Data(n)); }

::testing::AssertionResult SameBitmap(const TqzImageBitmap& got, const Jbig2Bitmap& want) {
    if (got.GetWidth() != want.Width() || got.GetHeight() != want.Height()) {
        return ::testing::AssertionFailure() << "size " << got.GetWidth() << "x" << got.GetHeight() << ", want "
                                             << want.Width() << "x" << want.Height();
    }
    const auto& bytes = got.GetByteArray();
    const Jbig2Bitmap mine = Jbig2Bitmap::FromPackedRows(got.GetWidth(), got.GetHeight(),
                                                         std::string(bytes.begin(), bytes.end()));
    const std::string diff = Jbig2Bitmap::Describe(want, mine);
    if (!diff.empty()) return ::testing::AssertionFailure() << diff;
    return ::testing::AssertionSuccess();
}

// `count` patterns, pattern g about g / (count - 1) black.
std::vector<Jbig2Bitmap> Patterns(int32_t count, int32_t w, int32_t h, uint32_t seed) {
    std::vector<Jbig2Bitmap> p;
    for (int32_t g = 0; g < count; ++g) {
        p.push_back(Jbig2Bitmap::Noise(w, h, seed + static_cast<uint32_t>(g), g * 256 / std::max(1, count - 1)));
    }
    return p;
}

// A gray ramp with noise, every value below `count`.
std::vector<uint32_t> Grays(uint32_t gw, uint32_t gh, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> g;
    for (uint32_t m = 0; m < gh; ++m) {
        for (uint32_t n = 0; n < gw; ++n) {
            const auto ramp = static_cast<int32_t>((m + n) * static_cast<uint32_t>(count) / (gw + gh));
            g.push_back(static_cast<uint32_t>(std::clamp(ramp + static_cast<int32_t>(rng() % 3) - 1, 0, count - 1)));
        }
    }
    return g;
}

// A pattern dictionary header, the coded data left to the caller.
std::string PatternHeader(uint32_t flags, uint32_t pw, uint32_t ph, uint32_t grayMax) {
    std::string s;
    Put8(s, flags);
    Put8(s, pw);
    Put8(s, ph);
    Put32(s, grayMax);
    return s;
}

struct GridFields {
    uint32_t width = 16, height = 16;  // region
    uint32_t flags = 0;
    uint32_t gw = 1, gh = 1;
    int32_t gx = 0, gy = 0;
    uint32_t rx = 256, ry = 0;
};

// A halftone region's region information and header.
std::string HalftoneHeader(const GridFields& f) {
    std::string s = test::RegionInfoBytes(f.width, f.height);
    Put8(s, f.flags);
    Put32(s, f.gw);
    Put32(s, f.gh);
    Put32(s, static_cast<uint32_t>(f.gx));
    Put32(s, static_cast<uint32_t>(f.gy));
    Put16(s, f.rx);
    Put16(s, f.ry);
    return s;
}

TEST(JBIG2Halftone, PatternDictionariesCutTheirCollectiveBitmap) {
    struct Case {
        int32_t count, w, h;
        Jbig2PatternOptions options;
    };
    const std::vector<Case> cases = {
        {4, 4, 4, {0, false}},  {5, 3, 5, {1, false}}, {16, 8, 8, {2, false}}, {2, 1, 1, {3, false}},
        {9, 11, 3, {0, true}},  {1, 6, 2, {0, false}}, {3, 128, 2, {1, false}}, {16, 4, 4, {3, true}},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " patterns " + std::to_string(c.w) + "x" + std::to_string(c.h));
        Jbig2Writer w;
        const auto patterns = Patterns(c.count, c.w, c.h, seed += 20);
        const uint32_t d = w.PatternDictionary(patterns, c.options);
        Segments doc(w.Bytes());
        auto* dict = dynamic_cast<TqzPatternDictionary*>(doc.Data(d));
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(dict->GetHdpWidth(), c.w);
        EXPECT_EQ(dict->GetHdpHeight(), c.h);
        EXPECT_EQ(dict->GetGrayMax(), static_cast<uint32_t>(c.count - 1));
        EXPECT_EQ(dict->GetHdTemplate(), c.options.hdTemplate);
        EXPECT_EQ(dict->IsMMREncoded(), c.options.mmr);
        const auto* got = dict->GetDictionary();
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->size(), patterns.size()) << dict->GetDecodeError();
        for (size_t g = 0; g < patterns.size(); ++g) EXPECT_TRUE(SameBitmap(*(*got)[g], patterns[g])) << "pattern " << g;
        EXPECT_EQ(dict->GetDictionary(), got);  // decoded once
        EXPECT_EQ(dict->GetDictionary()->front(), got->front());
    }
}

struct HalftoneCase {
    const char* name;
    int32_t count, pw, ph;
    Jbig2PatternOptions patterns;
    Jbig2HalftoneOptions halftone;
    uint32_t gw = 12, gh = 9;
};

std::vector<HalftoneCase> HalftoneCases() {
    auto grid = [](int32_t t, bool mmr, uint16_t step) {
        Jbig2HalftoneOptions h;
        h.hTemplate = t;
        h.mmr = mmr;
        h.vectorX = step;
        return h;
    };
    std::vector<HalftoneCase> cases;
    for (int32_t t = 0; t < 4; ++t) cases.push_back({"axis grid", 16, 4, 4, {t, false}, grid(t, false, 4 * 256)});
    cases.push_back({"MMR patterns and planes", 16, 4, 4, {0, true}, grid(0, true, 4 * 256)});
    HalftoneCase rotated{"rotated grid, XOR, 5 patterns", 5, 3, 5, {1, false}, grid(2, false, 3 * 256 + 100)};
    rotated.halftone.gridX = 2 * 256 + 77;
    rotated.halftone.gridY = -3 * 256;
    rotated.halftone.vectorY = 256 + 40;
    rotated.halftone.op = Jbig2Combine::Xor;
    cases.push_back(rotated);
    HalftoneCase twoOverlap{"2 patterns overlapping, AND on default 1", 2, 6, 6, {3, false}, grid(1, false, 5 * 256)};
    twoOverlap.halftone.op = Jbig2Combine::And;
    twoOverlap.halftone.defaultPixel = true;
    cases.push_back(twoOverlap);
    HalftoneCase replaced{"REPLACE, MMR planes, 9 patterns", 9, 5, 3, {2, false}, grid(0, true, 4 * 256 + 128)};
    replaced.halftone.op = Jbig2Combine::Replace;
    cases.push_back(replaced);
    HalftoneCase xnor{"XNOR on default 1, rotated MMR", 7, 4, 4, {0, false}, grid(0, true, 3 * 256)};
    xnor.halftone.op = Jbig2Combine::Xnor;
    xnor.halftone.defaultPixel = true;
    xnor.halftone.vectorY = 2 * 256;
    cases.push_back(xnor);
    HalftoneCase one{"one pattern: no planes at all", 1, 5, 5, {0, false}, grid(0, false, 5 * 256)};
    cases.push_back(one);
    HalftoneCase left{"grid starting a pixel left of the region", 3, 4, 3, {0, false}, grid(0, false, 256)};
    left.halftone.gridX = -256;
    left.gw = 50;
    left.gh = 14;
    cases.push_back(left);
    HalftoneCase skip{"skip: cells outside the region are not coded", 16, 4, 4, {0, false}, grid(0, false, 4 * 256)};
    skip.halftone.enableSkip = true;
    skip.halftone.gridX = -9 * 256;
    skip.halftone.gridY = -2 * 256 - 30;
    skip.gw = 20;
    skip.gh = 14;
    cases.push_back(skip);
    HalftoneCase skipRotated{"skip on a rotated grid, 12 patterns", 12, 5, 5, {1, false}, grid(3, false, 4 * 256)};
    skipRotated.halftone.enableSkip = true;
    skipRotated.halftone.gridX = 10 * 256;
    skipRotated.halftone.gridY = -20 * 256;
    skipRotated.halftone.vectorY = 2 * 256 + 9;
    skipRotated.gw = 18;
    skipRotated.gh = 16;
    cases.push_back(skipRotated);
    // Only the cells that reach into the region are visited: here cells
    // fall off all four sides, in an order REPLACE makes visible.
    HalftoneCase past{"rotated grid past every side, REPLACE, MMR", 6, 4, 4, {0, false}, grid(0, true, 3 * 256 + 50)};
    past.halftone.op = Jbig2Combine::Replace;
    past.halftone.gridX = -6 * 256 - 10;
    past.halftone.gridY = -5 * 256;
    past.halftone.vectorY = 256 + 90;
    past.gw = 24;
    past.gh = 22;
    cases.push_back(past);
    return cases;
}

constexpr int32_t kRegionWidth = 45;
constexpr int32_t kRegionHeight = 38;

// A page holding the case's pattern dictionary and one immediate halftone
// region at (7, 1); returns the region's segment number.
uint32_t WriteHalftone(Jbig2Writer& w, const HalftoneCase& c, uint32_t seed) {
    const auto patterns = Patterns(c.count, c.pw, c.ph, seed);
    const uint32_t d = w.PatternDictionary(patterns, c.patterns);
    Jbig2PageInfo info;
    info.width = kRegionWidth + 7;
    info.height = kRegionHeight + 2;
    w.PageInformation(info);
    return w.HalftoneRegion(d, kRegionWidth, kRegionHeight, c.gw, c.gh, Grays(c.gw, c.gh, c.count, seed + 99),
                            {7, 1}, c.halftone);
}

TEST(JBIG2Halftone, RegionsMatchTheDrawnBitmap) {
    uint32_t seed = 300;
    for (const HalftoneCase& c : HalftoneCases()) {
        SCOPED_TRACE(c.name);
        Jbig2Writer w;
        const uint32_t r = WriteHalftone(w, c, seed += 50);
        Segments doc(w.Bytes());
        TqzHalftoneRegion* region = Halftone(doc, r);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->IsSkipEnabled(), c.halftone.enableSkip);
        EXPECT_EQ(region->IsMMREncoded(), c.halftone.mmr);
        EXPECT_EQ(region->GetTemplate(), c.halftone.hTemplate);
        EXPECT_EQ(region->GetGridWidth(), c.gw);
        EXPECT_EQ(region->GetGridX(), c.halftone.gridX);
        EXPECT_EQ(region->GetRegionY(), c.halftone.vectorY);
        EXPECT_EQ(region->GetRegionInfo()->GetXLocation(), 7);
        EXPECT_EQ(region->GetRegionInfo()->GetYLocation(), 1);
        const TqzBitmapPtr got = region->GetRegionBitmap();
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(SameBitmap(*got, w.RegionBitmap(r)));
        EXPECT_EQ(region->GetRegionBitmap(), got);  // decoded once
    }
}

TEST(JBIG2Halftone, Jbig2decAgreesWithTheDrawnBitmap) {
    // The drawn bitmap is what the tests above compare with; jbig2dec says
    // it is what the streams code (skip included). It fills regions of
    // default pixel 1 wrongly, so those cases are left to the test above.
    QZ_REQUIRE_TOOLS("jbig2dec");
    uint32_t seed = 300;
    for (const HalftoneCase& c : HalftoneCases()) {
        seed += 50;
        if (c.halftone.defaultPixel) continue;
        SCOPED_TRACE(c.name);
        Jbig2Writer w;
        const uint32_t r = WriteHalftone(w, c, seed);
        Jbig2Bitmap page(kRegionWidth + 7, kRegionHeight + 2);
        page.Combine(w.RegionBitmap(r), 7, 1, Jbig2Combine::Or);
        const auto decoded = qz::testing::DecodeWithJbig2dec(w.Bytes());
        ASSERT_TRUE(decoded.ok) << decoded.messages;
        EXPECT_EQ(Jbig2Bitmap::Describe(page, decoded.page), "");
    }
}

TEST(JBIG2Halftone, GrayValuesWithoutAPatternLeaveTheirCellsAlone) {
    // The planes code values 0-3 for a dictionary of 4 patterns; the
    // stream's dictionary (same segment number) has only the first 3.
    const auto patterns = Patterns(4, 4, 4, 70);
    const std::vector<Jbig2Bitmap> three(patterns.begin(), patterns.begin() + 3);
    const std::vector<uint32_t> gray = Grays(10, 8, 4, 71);
    Jbig2HalftoneOptions h;
    h.vectorX = 4 * 256;
    h.defaultPixel = true;
    h.op = Jbig2Combine::Xor;
    Jbig2Writer four;
    const uint32_t d4 = four.PatternDictionary(patterns);
    const uint32_t r = four.HalftoneRegion(d4, 40, 32, 10, 8, gray, {}, h);
    Jbig2Writer short3;
    short3.PatternDictionary(three);
    // The halftone segment is what follows the 4-pattern dictionary.
    Segments fourDoc(four.Bytes());
    const int64_t halftoneStart = fourDoc.ResolveSegment(0, d4)->GetSegmentDataStartOffset() +
                                  fourDoc.ResolveSegment(0, d4)->GetSegmentDataLength();
    Segments doc(short3.Bytes() + four.Bytes().substr(static_cast<size_t>(halftoneStart)));
    Jbig2Bitmap want(40, 32, 1);
    ASSERT_NE(std::count(gray.begin(), gray.end(), 3u), 0);
    for (uint32_t m = 0; m < 8; ++m) {
        for (uint32_t n = 0; n < 10; ++n) {
            const uint32_t g = gray[m * 10 + n];
            if (g < 3) want.Combine(three[g], static_cast<int32_t>(n * 4), static_cast<int32_t>(m * 4), Jbig2Combine::Xor);
        }
    }
    EXPECT_TRUE(SameBitmap(*Halftone(doc, r)->GetRegionBitmap(), want));
}

TEST(JBIG2Halftone, RegionsWithoutPatternsFail) {
    // No referred-to segment, one that names nothing, one that is no
    // pattern dictionary, and dictionaries that decode to no patterns: the
    // number of planes would be log2(0).
    const std::string header = HalftoneHeader({});
    struct Case {
        const char* name;
        std::string dictionaryData;  // empty: no dictionary segment
        std::vector<uint32_t> referred;
    };
    const std::vector<Case> cases = {
        {"no referred-to segment", "", {}},
        {"referred-to number names nothing", "", {7}},
        {"referred-to segment is page information", "", {0}},
        {"GRAYMAX 2^32 - 1", PatternHeader(0, 4, 4, 0xFFFFFFFFu), {0}},
        {"(GRAYMAX + 1) x HDPW past 32 bits", PatternHeader(1, 255, 1, 0x7FFFFFFFu), {0}},
        {"collective bitmap past the limits", PatternHeader(1, 255, 255, 60000), {0}},
        {"HDPW 0", PatternHeader(0, 0, 4, 3), {0}},
        {"HDPH 0", PatternHeader(1, 4, 0, 3), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jbig2Writer w;
        if (!c.dictionaryData.empty()) {
            w.RawSegment(16, {}, c.dictionaryData);
        } else {
            Jbig2PageInfo info;
            info.width = info.height = 16;
            w.PageInformation(info);  // segment 0: not a dictionary
        }
        const uint32_t r = w.RawSegment(22, c.referred, header);
        Segments doc(w.Bytes());
        if (!c.dictionaryData.empty()) {
            auto* dict = dynamic_cast<TqzPatternDictionary*>(doc.Data(0));
            ASSERT_NE(dict, nullptr);
            EXPECT_TRUE(dict->GetDictionary()->empty());
            EXPECT_FALSE(dict->GetDecodeError().empty());
        }
        try {
            Halftone(doc, r)->GetRegionBitmap();
            ADD_FAILURE() << "decoded";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "JBIG2 halftone region has no patterns");
        }
    }
}

TEST(JBIG2Halftone, HostileGridsAreBounded) {
    // One 2x2 pattern: no planes are coded, so the grid alone decides the work.
    Jbig2Writer base;
    const uint32_t d = base.PatternDictionary({Jbig2Bitmap(2, 2, 1)});
    struct Case {
        const char* name;
        GridFields grid;
        const char* error;  // null: decodes; the region then holds `black` pixels
        int64_t black;
    };
    GridFields huge;
    huge.gw = huge.gh = 0xFFFFFFFFu;
    GridFields justOver;
    justOver.gw = 1 << 13;
    justOver.gh = (1 << 13) + 1;
    GridFields farAway;  // m x HRY and n x HRX overflow 32 bits
    farAway.gw = 1;
    farAway.gh = 40000;
    farAway.gx = 0x7FFFFF00;
    farAway.rx = 0xFFFF;
    farAway.ry = 0xFFFF;
    GridFields backIn;  // wraps back into the region only with 32-bit arithmetic
    backIn.gw = 2;
    backIn.gh = 33000;
    backIn.gx = -0x7FFFFFFF;
    backIn.ry = 0xFFFF;
    GridFields piled;  // every cell on the same spot of a small region
    piled.width = piled.height = 4;
    piled.gw = piled.gh = 1000;
    piled.rx = 0;
    GridFields somePiled = piled;  // few enough cells to decode, too many to draw
    somePiled.gw = somePiled.gh = 20;
    GridFields fewPiled = piled;  // a few overlaps are fine
    fewPiled.gw = 8;
    fewPiled.gh = 8;
    GridFields empty;
    empty.gw = 0;
    empty.gh = 100;
    GridFields oneShown;  // every cell's plane pixels cost, shown or not
    oneShown.gw = oneShown.gh = 1 << 12;
    const std::vector<Case> cases = {
        {"2^64 cells", huge, "JBIG2 halftone grid is too large", 0},
        {"one row past the cell limit", justOver, "JBIG2 halftone grid is too large", 0},
        {"coordinates past 32 bits", farAway, nullptr, 0},
        {"coordinates that wrap in 32 bits", backIn, nullptr, 0},
        {"a million cells piled on a 4x4 region", piled, "JBIG2 halftone grid is far larger than its region", 0},
        {"400 cells piled on a 4x4 region", somePiled, "JBIG2 halftone region piles too many patterns on itself", 0},
        {"64 cells piled", fewPiled, nullptr, 4},
        {"no cells", empty, nullptr, 0},
        {"16 M cells, one of them on a 16x16 region", oneShown, "JBIG2 halftone grid is far larger than its region", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jbig2Writer w = base;
        const uint32_t r = w.RawSegment(22, {d}, HalftoneHeader(c.grid));
        Segments doc(w.Bytes());
        try {
            const TqzBitmapPtr b = Halftone(doc, r)->GetRegionBitmap();
            EXPECT_EQ(c.error, nullptr) << "decoded";
            int64_t black = 0;
            for (uint8_t byte : b->GetByteArray()) black += __builtin_popcount(byte);
            EXPECT_EQ(black, c.black);
        } catch (const platform::Exception& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(JBIG2Halftone, TruncatedHeadersRaise) {
    const std::string full = HalftoneHeader({});
    for (size_t keep : {size_t{0}, size_t{10}, size_t{17}, size_t{18}, full.size() - 1}) {
        Jbig2Writer w;
        const uint32_t d = w.PatternDictionary({Jbig2Bitmap(2, 2, 1)});
        const uint32_t r = w.RawSegment(22, {d}, full.substr(0, keep));
        const uint32_t p = w.RawSegment(16, {}, PatternHeader(0, 4, 4, 3).substr(0, keep % 7));
        Segments doc(w.Bytes());
        EXPECT_THROW(doc.Data(r), platform::Exception) << keep;
        EXPECT_THROW(doc.Data(p), platform::Exception) << keep;
    }
}

TEST(JBIG2Halftone, TruncatedAndFlippedDataFailCleanly) {
    // Whatever the damage: a region, or a plain exception; never a crash,
    // a hang or a sanitizer report.
    std::mt19937 rng(5);
    uint32_t seed = 300;
    for (const HalftoneCase& c : HalftoneCases()) {
        Jbig2Writer w;
        WriteHalftone(w, c, seed += 50);
        const std::string good = w.Bytes();
        for (int32_t i = 0; i < 24; ++i) {
            std::string bad = good;
            if (i % 3 != 1) bad.resize(good.size() - 1 - rng() % std::min<size_t>(good.size() - 1, 60));
            if (i % 3 != 0) {
                for (int32_t k = 0; k < 1 + i % 4; ++k) {
                    bad[rng() % bad.size()] ^= static_cast<char>(1u << (rng() % 8));
                }
            }
            try {
                Segments doc(bad);
                doc.DecodeAll();
            } catch (const platform::Exception&) {
            }
        }
    }
}

}  // namespace
}  // namespace qz::filters::jbig2
