// The JBIG2 filter end to end: streams of the test encoder decode to the
// page it drew, bit for bit, and to what jbig2dec makes of them; bad data
// gives an error or a partial page, never more.

#include "filters/JBIG2Stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "filters/CodecDecode.h"
#include "filters/jbig2/SegmentHeader.h"
#include "testing/GTestSupport.h"
#include "testing/Jbig2Encoder.h"

namespace qz::filters {
namespace {

using testing::Jbig2Bitmap;
using testing::Jbig2Combine;
using testing::Jbig2PageInfo;
using testing::Jbig2Placement;
using testing::Jbig2RegionUse;
using testing::Jbig2Writer;

std::shared_ptr<TqzJBIG2Stream> MakeStream(const std::string& page, const std::string& globals = {}) {
    return std::make_shared<TqzJBIG2Stream>(std::make_shared<core::TqzMemoryStream>(page),
                                            globals.empty() ? nullptr : std::make_shared<core::TqzMemoryStream>(globals));
}

// What our filter makes of the streams, as JBIG2 pixels (1 black).
Jbig2Bitmap Ours(const std::string& page, const std::string& globals = {}) {
    auto s = MakeStream(page, globals);
    std::string bytes;
    uint8_t block[777];
    for (int32_t got; (got = s->Read(block, sizeof block)) > 0;) {
        for (int32_t i = 0; i < got; ++i) bytes.push_back(static_cast<char>(~block[i]));
    }
    const auto& bitmap = s->GetJBIG2Decoder()->GetPageBitmap();
    // Padding bits come out white (set) and are cleared back by the inversion.
    return Jbig2Bitmap::FromPackedRows(bitmap->GetWidth(), bitmap->GetHeight(), bytes);
}

Jbig2PageInfo Page(uint32_t w, uint32_t h) {
    Jbig2PageInfo p;
    p.width = w;
    p.height = h;
    return p;
}

// Ours gives `expected`, and so does jbig2dec unless it cannot check it.
::testing::AssertionResult Decodes(const Jbig2Writer& w, const Jbig2Bitmap& expected, bool jbig2dec = true) {
    if (jbig2dec) {
        const auto r = testing::DecodeWithJbig2dec(w.Bytes(), w.GlobalBytes());
        if (!r.ok) return ::testing::AssertionFailure() << "jbig2dec failed: " << r.messages;
        const std::string diff = Jbig2Bitmap::Describe(expected, r.page);
        if (!diff.empty()) return ::testing::AssertionFailure() << "jbig2dec: " << diff;
    }
    Jbig2Bitmap ours;
    try {
        ours = Ours(w.Bytes(), w.GlobalBytes());
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "ours raised: " << e.what();
    }
    const std::string diff = Jbig2Bitmap::Describe(expected, ours);
    if (!diff.empty()) return ::testing::AssertionFailure() << "ours: " << diff;
    return ::testing::AssertionSuccess();
}

// The fixture decodes, in ours and in jbig2dec unless it cannot check it,
// to the same pixels as the same picture coded plainly: one generic region
// on a page of its size.
::testing::AssertionResult SameAsPlain(const Jbig2Writer& w, const Jbig2Bitmap& picture, bool jbig2dec = true) {
    Jbig2Writer plain;
    plain.PageInformation(Page(static_cast<uint32_t>(picture.Width()), static_cast<uint32_t>(picture.Height())));
    plain.GenericRegion(picture, {});
    plain.EndOfPage();
    const Jbig2Bitmap plainPage = Ours(plain.Bytes());
    if (!(plainPage == picture)) return ::testing::AssertionFailure() << "plain: " << Jbig2Bitmap::Describe(picture, plainPage);
    return Decodes(w, plainPage, jbig2dec);
}

TEST(JBIG2Stream, GenericRegionPagesMatchJbig2dec) {
    QZ_REQUIRE_TOOLS("jbig2dec");
    const Jbig2Bitmap text = Jbig2Bitmap::TextLike(67, 41, 11);
    for (int32_t t = 0; t < 4; ++t) {
        for (int32_t mode = 0; mode < 3; ++mode) {  // plain, TPGDON, MMR
            SCOPED_TRACE("template " + std::to_string(t) + " mode " + std::to_string(mode));
            Jbig2Writer w;
            w.PageInformation(Page(67, 41));
            w.GenericRegion(text, {}, {t, mode == 1, mode == 2, false, {}});
            w.EndOfPage();
            EXPECT_TRUE(Decodes(w, text));
        }
    }
}

TEST(JBIG2Stream, RegionsCombineOnThePage) {
    QZ_REQUIRE_TOOLS("jbig2dec");
    const Jbig2Bitmap a = Jbig2Bitmap::Noise(40, 20, 1, 100);
    const Jbig2Bitmap b = Jbig2Bitmap::TextLike(30, 16, 2);
    struct Case {
        const char* name;
        bool defaultPixel;
        bool override;
        Jbig2Combine pageOp;
        Jbig2Placement first, second;
    };
    const std::vector<Case> cases = {
        {"region at (16, 8)", false, false, Jbig2Combine::Or, {16, 8}, {100, 100}},
        {"past the right and bottom edge", false, false, Jbig2Combine::Or, {50, 30}, {60, 28}},
        {"override AND, XOR", true, true, Jbig2Combine::Or, {3, 2, Jbig2Combine::And}, {10, 9, Jbig2Combine::Xor}},
        {"override XNOR, REPLACE", false, true, Jbig2Combine::Or, {0, 0, Jbig2Combine::Xnor},
         {20, 12, Jbig2Combine::Replace}},
        {"page operator XOR", true, false, Jbig2Combine::Xor, {5, 5, Jbig2Combine::Xor}, {9, 7, Jbig2Combine::Xor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jbig2PageInfo info = Page(72, 40);
        info.defaultPixel = c.defaultPixel;
        info.operatorOverrideAllowed = c.override;
        info.defaultOperator = c.pageOp;
        Jbig2Writer w;
        w.PageInformation(info);
        Jbig2Bitmap page(72, 40, c.defaultPixel ? 1 : 0);
        w.GenericRegion(a, c.first, {1, false, false, false, {}});
        page.Combine(a, c.first.x, c.first.y, c.first.op);
        if (c.second.x < 72) {
            w.GenericRegion(b, c.second, {0, false, true, false, {}});
            page.Combine(b, c.second.x, c.second.y, c.second.op);
        }
        w.EndOfPage();
        EXPECT_TRUE(Decodes(w, page));
    }
}

TEST(JBIG2Stream, RefinementRegions) {
    QZ_REQUIRE_TOOLS("jbig2dec");
    const Jbig2Bitmap base = Jbig2Bitmap::TextLike(36, 20, 4);
    Jbig2Bitmap target = base;
    for (int32_t i = 0; i < 30; ++i) target.Set((i * 7) % 36, (i * 5) % 20, 1);
    for (int32_t t = 0; t < 2; ++t) {
        for (bool tpgron : {false, true}) {
            SCOPED_TRACE(std::to_string(t) + (tpgron ? " TPGRON" : ""));
            testing::Jbig2RefinementOptions options;
            options.grTemplate = t;
            options.tpgron = tpgron;
            // Of an intermediate region, placed at (4, 6); jbig2dec does not
            // decode intermediate generic regions, so the drawn page decides.
            Jbig2Writer w;
            w.PageInformation(Page(48, 30));
            const uint32_t ref = w.GenericRegion(base, {0, 0, Jbig2Combine::Or, Jbig2RegionUse::Intermediate});
            w.RefinementRegion(target, ref, {4, 6}, options);
            w.EndOfPage();
            Jbig2Bitmap page(48, 30);
            page.Combine(target, 4, 6, Jbig2Combine::Or);
            EXPECT_TRUE(Decodes(w, page, false));
            // Of the page itself, at (0, 0), after a generic region.
            Jbig2Writer p;
            Jbig2PageInfo info = Page(36, 20);
            info.operatorOverrideAllowed = true;
            p.PageInformation(info);
            p.GenericRegion(base, {});
            p.PageRefinementRegion(target, base, {0, 0, Jbig2Combine::Replace}, options);
            p.EndOfPage();
            EXPECT_TRUE(Decodes(p, target, t == 0 || !tpgron));
        }
    }
}

TEST(JBIG2Stream, StripedPages) {
    QZ_REQUIRE_TOOLS("jbig2dec");
    const Jbig2Bitmap top = Jbig2Bitmap::Noise(50, 16, 3, 70);
    const Jbig2Bitmap left = Jbig2Bitmap::TextLike(20, 8, 5);
    const Jbig2Bitmap right = Jbig2Bitmap::TextLike(24, 10, 6);
    for (bool known : {true, false}) {
        for (bool stripedFlag : {true, false}) {
            if (known && !stripedFlag) continue;
            SCOPED_TRACE(std::string(known ? "known" : "unknown") + (stripedFlag ? "" : " height, not striped"));
            Jbig2PageInfo info = Page(50, known ? 30 : testing::kJbig2UnknownHeight);
            info.striped = stripedFlag;
            info.maxStripeSize = 16;
            Jbig2Writer w;
            w.PageInformation(info);
            w.GenericRegion(top, {0, 0});
            w.EndOfStripe(15);
            // Two regions of one stripe, each at its own row.
            w.GenericRegion(left, {2, 16});
            w.GenericRegion(right, {26, 19});
            w.EndOfStripe(29);
            w.EndOfPage();
            Jbig2Bitmap page(50, 30);
            page.Combine(top, 0, 0, Jbig2Combine::Or);
            page.Combine(left, 2, 16, Jbig2Combine::Or);
            page.Combine(right, 26, 19, Jbig2Combine::Or);
            // jbig2dec ends pages of unknown height at their lowest region.
            EXPECT_TRUE(Decodes(w, page, known));
        }
    }
}

TEST(JBIG2Stream, PagesOfUnknownHeightGrowToWhatTheirStripesGive) {
    QZ_REQUIRE_TOOLS("jbig2dec");
    // A picture in three stripes, each one region: the page's height is not
    // stored but given by the ends of stripe, by the regions where no end
    // comes, or by a region's own data where its height is not stored
    // either (its data ends with an end sequence and its row count).
    const Jbig2Bitmap picture = Jbig2Bitmap::TextLike(53, 46, 70);
    struct Stripe {
        int32_t top, height;
    };
    const std::vector<Stripe> stripes{{0, 16}, {16, 12}, {28, 18}};
    struct Case {
        const char* name;
        bool endLastStripe;     // an end of stripe after the last region
        int32_t unknownLength;  // regions of unknown length: 0 none, 1 arithmetic, 2 MMR
        uint32_t statedHeight;  // what those state as their height
    };
    const std::vector<Case> cases{
        {"ends of stripe", true, 0, 0},
        {"the last stripe ended by its region", false, 0, 0},
        {"regions of unknown height, arithmetic", true, 1, testing::kJbig2UnknownHeight},
        {"regions of unknown height, MMR", false, 2, testing::kJbig2UnknownHeight},
        {"regions of unknown length stating more rows", true, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jbig2PageInfo info = Page(53, testing::kJbig2UnknownHeight);
        info.striped = true;
        info.maxStripeSize = 18;
        Jbig2Writer w;
        w.PageInformation(info);
        for (size_t i = 0; i < stripes.size(); ++i) {
            testing::Jbig2GenericOptions o;
            o.tpgdon = true;
            o.mmr = c.unknownLength == 2;
            o.mmrEndOfBlock = o.mmr;
            o.unknownLength = c.unknownLength != 0;
            o.statedHeight = c.statedHeight;
            w.GenericRegion(picture.Crop(0, stripes[i].top, 53, stripes[i].height), {0, stripes[i].top}, o);
            if (i + 1 < stripes.size() || c.endLastStripe) {
                w.EndOfStripe(static_cast<uint32_t>(stripes[i].top + stripes[i].height - 1));
            }
        }
        w.EndOfPage();
        EXPECT_TRUE(SameAsPlain(w, picture));
    }

    // On a page of known height, a region of unknown length may state more
    // rows than the page has; its row count says how many it holds.
    for (const bool mmr : {false, true}) {
        Jbig2Writer w;
        w.PageInformation(Page(53, 46));
        testing::Jbig2GenericOptions o;
        o.mmr = mmr;
        o.unknownLength = true;
        o.statedHeight = 60;
        w.GenericRegion(picture, {}, o);
        w.EndOfPage();
        EXPECT_TRUE(SameAsPlain(w, picture)) << (mmr ? "MMR" : "arithmetic");
    }
}

TEST(JBIG2Stream, ArithmeticDataThatEndsEarlyReadsOnAsOnes) {
    // Regions whose coded data stops as early as a decoder that reads 0xFF
    // bytes past its end allows: no end marker, no trailing 1 bits. The
    // segment after each still starts where its header says.
    const Jbig2Bitmap picture = Jbig2Bitmap::TextLike(61, 40, 90);
    for (int32_t t = 0; t < 4; ++t) {
        for (const bool tpgdon : {false, true}) {
            SCOPED_TRACE("template " + std::to_string(t) + (tpgdon ? " TPGDON" : ""));
            Jbig2Writer w, full;
            for (Jbig2Writer* writer : {&w, &full}) {
                writer->PageInformation(Page(61, 40));
                for (int32_t top : {0, 20}) {
                    testing::Jbig2GenericOptions o;
                    o.gbTemplate = t;
                    o.tpgdon = tpgdon;
                    o.shortEnd = writer == &w;
                    writer->GenericRegion(picture.Crop(0, top, 61, 20), {0, top}, o);
                }
                writer->EndOfPage();
            }
            EXPECT_LT(w.Bytes().size(), full.Bytes().size());
            EXPECT_TRUE(SameAsPlain(w, picture, false));
        }
    }
    // A region of two coded bytes and the end marker, of the same two
    // bytes alone, or of none, whatever its size, decodes from 1 bits for
    // the rest; another region, XOR-ed over it, makes the picture of it (as
    // producers that strip every byte they can do). jbig2dec reads the
    // first as ours does; the end of the data it reads otherwise (not as
    // the marker it stands for), and no data it refuses.
    const Jbig2Bitmap large = Jbig2Bitmap::TextLike(240, 200, 92);
    for (const std::string& bytes : {std::string("\x5A\xC3\xFF\xAC"), std::string("\x5A\xC3"), std::string()}) {
        for (const bool tpgdon : {false, true}) {
            SCOPED_TRACE(std::to_string(bytes.size()) + " bytes" + (tpgdon ? ", TPGDON" : ""));
            Jbig2PageInfo info = Page(240, 200);
            info.defaultOperator = Jbig2Combine::Xor;
            Jbig2Writer w;
            w.PageInformation(info);
            testing::Jbig2GenericOptions o;
            o.tpgdon = tpgdon;
            Jbig2Bitmap rest = w.RegionBitmap(w.GenericRegionOf(bytes, 240, 200, {0, 0, Jbig2Combine::Xor}, o));
            rest.Combine(large, 0, 0, Jbig2Combine::Xor);
            w.GenericRegion(rest, {0, 0, Jbig2Combine::Xor});
            w.EndOfPage();
            EXPECT_TRUE(SameAsPlain(w, large, bytes.size() == 4 && testing::HaveTool("jbig2dec")));
        }
    }
}

TEST(JBIG2Stream, DictionariesTakeOverRetainedContexts) {
    // A dictionary in the globals keeps its bitmap contexts as they end; two
    // page dictionaries each take them over as the keeper left them, the
    // second untouched by what the first made of them. With refinement the
    // contexts kept are the refinement ones: every symbol then refines an
    // imported one, changed a little. Neither jbig2dec nor poppler takes
    // contexts over.
    auto changed = [](const Jbig2Bitmap& b, int32_t k) {
        Jbig2Bitmap out = b;
        out.Set(k % b.Width(), k % b.Height(), 1);
        out.Set(b.Width() - 1 - k % b.Width(), b.Height() - 1, 0);
        return out;
    };
    for (const bool refine : {false, true}) {
        SCOPED_TRACE(refine ? "refinement contexts" : "generic contexts");
        std::vector<Jbig2Bitmap> glyphs;
        for (uint32_t i = 0; i < 15; ++i) {
            glyphs.push_back(Jbig2Bitmap::Glyph(6 + static_cast<int32_t>(i % 5), 9 + static_cast<int32_t>(i / 5), 40 + i));
        }
        // Dictionary d's symbol i: glyph 5d + i, or a change of the
        // dictionary's import i.
        auto dictionary = [&](Jbig2Writer& w, int32_t d, const std::vector<Jbig2Bitmap>& imported,
                              testing::Jbig2SymbolDictOptions o) {
            std::vector<testing::Jbig2NewSymbol> symbols;
            for (int32_t i = 0; i < 5; ++i) {
                testing::Jbig2NewSymbol sym{glyphs[static_cast<size_t>(5 * d + i)], {}};
                if (refine) {
                    sym.bitmap = changed(imported[static_cast<size_t>(i)], d + i);
                    sym.parts.resize(1);
                    sym.parts[0].symbol = i;
                }
                symbols.push_back(sym);
            }
            o.refineAggregate = refine;
            return w.SymbolDictionary(symbols, o);
        };
        Jbig2Writer w;
        w.SetGlobal(true);
        testing::Jbig2SymbolDictOptions keep;
        keep.sdTemplate = refine ? 0 : 2;
        keep.retainContexts = true;
        if (refine) keep.imports = {w.SymbolDictionary(std::vector<Jbig2Bitmap>(glyphs.begin(), glyphs.begin() + 5))};
        const uint32_t keeper =
            dictionary(w, 0, refine ? w.Exported(keep.imports[0]) : std::vector<Jbig2Bitmap>{}, keep);
        w.SetGlobal(false);
        w.PageInformation(Page(90, 26));
        testing::Jbig2SymbolDictOptions take = keep;
        take.retainContexts = false;
        take.reuseContexts = true;
        take.imports = {keeper};
        const uint32_t b = dictionary(w, 1, w.Exported(keeper), take);
        const uint32_t c = dictionary(w, 2, w.Exported(keeper), take);
        std::vector<Jbig2Bitmap> seen = w.Exported(b);
        seen.insert(seen.end(), w.Exported(c).begin(), w.Exported(c).end());
        std::vector<testing::Jbig2TextInstance> instances;
        Jbig2Bitmap picture(90, 26);
        for (int32_t i = 0; i < 10; ++i) {
            testing::Jbig2TextInstance in;
            in.symbol = i;
            in.x = 2 + 9 * i;
            in.y = 2 + 12 * (i % 2);
            instances.push_back(in);
            picture.Combine(seen[static_cast<size_t>(i)], in.x, in.y, Jbig2Combine::Or);
        }
        w.TextRegion({b, c}, 90, 26, instances, {});
        w.EndOfPage();
        EXPECT_TRUE(SameAsPlain(w, picture, false));
    }
}

TEST(JBIG2Stream, GlobalsInASeparateStream) {
    const Jbig2Bitmap g1 = Jbig2Bitmap::Glyph(7, 9, 1), g2 = Jbig2Bitmap::Glyph(6, 9, 2);
    Jbig2Writer w;
    w.SetGlobal(true);
    const uint32_t dict = w.SymbolDictionary(std::vector<Jbig2Bitmap>{g1, g2});
    w.SetGlobal(false);
    w.PageInformation(Page(40, 20));
    std::vector<testing::Jbig2TextInstance> instances(3);
    const int32_t at[3][3] = {{0, 2, 3}, {1, 12, 5}, {0, 25, 9}};
    for (size_t i = 0; i < 3; ++i) {
        instances[i].symbol = at[i][0];
        instances[i].x = at[i][1];
        instances[i].y = at[i][2];
    }
    w.TextRegion({dict}, 40, 20, instances, {});
    w.EndOfPage();
    Jbig2Bitmap page(40, 20);
    page.Combine(g1, 2, 3, Jbig2Combine::Or);
    page.Combine(g2, 12, 5, Jbig2Combine::Or);
    page.Combine(g1, 25, 9, Jbig2Combine::Or);
    if (jbig2::MakeSegmentData(0) && jbig2::MakeSegmentData(6)) {
        EXPECT_TRUE(Decodes(w, page, testing::HaveTool("jbig2dec")));
        // Without the globals the text region has no symbols.
        EXPECT_THROW(Ours(w.Bytes()), std::exception);
    } else {
        // Until this build decodes text regions, the page says so.
        try {
            Ours(w.Bytes(), w.GlobalBytes());
            ADD_FAILURE() << "a text region without a decoder passed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be decoded"), std::string::npos) << e.what();
        }
    }
}

TEST(JBIG2Stream, ReadsInvertedBytesAndResets) {
    // Row 0 all white, row 1 all black, 16 pixels wide.
    Jbig2Bitmap b(16, 2);
    for (int32_t x = 0; x < 16; ++x) b.Set(x, 1, 1);
    Jbig2Writer w;
    w.PageInformation(Page(16, 2));
    w.GenericRegion(b, {});
    auto s = MakeStream(w.Bytes());
    EXPECT_EQ(s->GetType(), core::TqzStreamType::stJBIG2);
    EXPECT_EQ(s->LookChar(), 255);  // white is 255, not the end
    for (int expected : {255, 255, 0, 0}) EXPECT_EQ(s->GetChar(), expected);
    EXPECT_EQ(s->LookChar(), -1);
    EXPECT_EQ(s->GetChar(), -1);
    const jbig2::TqzImageBitmap* decoded = s->GetJBIG2Decoder()->GetPageBitmap().get();
    s->Reset();
    uint8_t block[8];
    ASSERT_EQ(s->Read(block, sizeof block), 4);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(s->GetJBIG2Decoder()->GetPageBitmap().get(), decoded);  // not decoded again

    // Default pixel 1 and no region: all black, every byte 0.
    Jbig2Writer black;
    Jbig2PageInfo info = Page(20, 3);
    info.defaultPixel = true;
    black.PageInformation(info);
    black.EndOfPage();
    EXPECT_EQ(Ours(black.Bytes()), Jbig2Bitmap(20, 3, 1));

    // A stream without a decoder is empty.
    TqzJBIG2Stream bare(std::make_shared<core::TqzMemoryStream>(w.Bytes()));
    EXPECT_EQ(bare.GetChar(), -1);
    EXPECT_FALSE(bare.HasDecoder());
}

TEST(JBIG2Stream, AFileHeaderInFrontIsSkipped) {
    Jbig2Writer w;
    w.PageInformation(Page(67, 41));
    w.GenericRegion(Jbig2Bitmap::TextLike(67, 41, 5), {});
    w.EndOfPage();
    w.EndOfFile();
    const Jbig2Bitmap plain = Ours(w.Bytes());
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case cases[] = {
        {"sequential, one page", testing::Jbig2File(w.Bytes(), true, 1)},
        {"sequential, pages unknown", testing::Jbig2File(w.Bytes(), true, -1)},
        {"random access: all headers, then all data", testing::Jbig2File(w.Bytes(), false, 1)},
        {"random access, pages unknown", testing::Jbig2File(w.Bytes(), false, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jbig2Bitmap ours;
        ASSERT_NO_THROW(ours = Ours(c.stream));
        EXPECT_EQ(Jbig2Bitmap::Describe(plain, ours), "");
    }
    // A file header with nothing, or half a page count, after it holds no
    // page: a plain error, as for an empty stream.
    const std::string header = testing::Jbig2File("", false, 1);
    for (size_t keep : {header.size(), size_t{11}, size_t{9}, size_t{8}}) {
        EXPECT_THROW(Ours(header.substr(0, keep)), std::exception) << keep;
    }
}

TEST(JBIG2Stream, NothingIsReadUntilTheFirstRead) {
    Jbig2Writer w;
    w.PageInformation(Page(16, 2));
    w.GenericRegion(Jbig2Bitmap(16, 2, 1), {});
    // A globals stream that cannot be read: making the filter (as every
    // load does) succeeds; reading fails, every time.
    struct Unreadable final : core::TqzOneWayStream {
        int32_t Produce(uint8_t*, uint32_t) override { throw core::ExInvalidStream(); }
    };
    std::shared_ptr<TqzJBIG2Stream> s;
    ASSERT_NO_THROW(s = std::make_shared<TqzJBIG2Stream>(std::make_shared<core::TqzMemoryStream>(w.Bytes()),
                                                         std::make_shared<Unreadable>()));
    EXPECT_THROW(s->GetChar(), std::exception);
    EXPECT_THROW(s->LookChar(), std::exception);
    // A page stream with no page, and a page without page information.
    for (const std::string& data : {std::string(), std::string("\x00\x00\x00\x00\x26\x00\x01\x00\x00\x00\x00", 11)}) {
        auto bad = MakeStream(data);
        EXPECT_THROW(bad->GetChar(), platform::Exception);
    }
}

TEST(JBIG2Stream, HostilePageSizesAreBounded) {
    struct Case {
        uint32_t w, h;
        bool striped;
    };
    // Too large for the output ceiling, or the bitmap limits; an unknown
    // height without end of stripe is no page at all.
    for (const Case& c : {Case{0x40000000u, 0x40000000u, false}, Case{100000, 100000, false},
                          Case{0x7FFFFFFFu, testing::kJbig2UnknownHeight, false}}) {
        Jbig2PageInfo info = Page(c.w, c.h);
        info.striped = c.striped;
        Jbig2Writer w;
        w.PageInformation(info);
        w.EndOfStripe(0x7FFFFFF0u);
        auto s = MakeStream(w.Bytes());
        s->SetOutputLimit(1 << 20);
        EXPECT_THROW(s->GetChar(), std::exception) << c.w << "x" << c.h;
    }
    Jbig2Writer w;
    w.PageInformation(Page(4000, 4000));
    auto s = MakeStream(w.Bytes());
    s->SetOutputLimit(1000);
    EXPECT_THROW(s->GetChar(), ExDecodeLimit);

    // A stripe's end cuts a page of unknown height short, under a region of
    // two million rows (MMR, no data): the region is larger than any page the
    // ceiling allows and is refused before it is decoded.
    Jbig2Writer striped;
    Jbig2PageInfo info = Page(64, testing::kJbig2UnknownHeight);
    info.striped = true;
    info.maxStripeSize = 16;
    striped.PageInformation(info);
    striped.RawSegment(38, {}, std::string("\0\0\0\x40\0\x1E\x84\x80\0\0\0\0\0\0\0\0\0\x01", 18));
    striped.EndOfStripe(9);
    auto tall = MakeStream(striped.Bytes());
    tall->SetOutputLimit(1 << 20);
    EXPECT_THROW(tall->GetChar(), ExDecodeLimit);

    // Nor does a page of unknown height grow without bound where a
    // region's row count claims a billion rows, or its data never ends and
    // it claims rows without end.
    Jbig2Writer unknown;
    unknown.PageInformation(info);
    testing::Jbig2GenericOptions o;
    o.unknownLength = true;
    o.statedHeight = testing::kJbig2UnknownHeight;
    unknown.GenericRegion(Jbig2Bitmap::TextLike(64, 40, 1), {}, o);
    std::string billion = unknown.Bytes();
    billion.replace(billion.size() - 4, 4, std::string("\x40\0\0\0", 4));
    for (const std::string& data : {billion, unknown.Bytes().substr(0, unknown.Bytes().size() - 8)}) {
        auto endless = MakeStream(data);
        endless->SetOutputLimit(1 << 20);
        EXPECT_THROW(endless->GetChar(), ExDecodeLimit);
    }
}

TEST(JBIG2Stream, CutAndDamagedStreamsFailCleanly) {
    // Boundaries of the segments as the writer adds them.
    Jbig2Writer w;
    std::vector<size_t> cuts;
    Jbig2PageInfo info = Page(60, 40);
    info.operatorOverrideAllowed = true;
    w.PageInformation(info);
    cuts.push_back(w.Bytes().size());
    const Jbig2Bitmap first = Jbig2Bitmap::TextLike(60, 20, 8);
    w.GenericRegion(first, {0, 0}, {0, true, false, false, {}});
    cuts.push_back(w.Bytes().size());
    const uint32_t ref = w.GenericRegion(Jbig2Bitmap::Noise(30, 15, 2), {0, 0, Jbig2Combine::Or,
                                                                           Jbig2RegionUse::Intermediate});
    cuts.push_back(w.Bytes().size());
    w.RefinementRegion(Jbig2Bitmap::Noise(30, 15, 3), ref, {40, 30, Jbig2Combine::Xor});
    cuts.push_back(w.Bytes().size());
    w.GenericRegion(Jbig2Bitmap::Noise(33, 12, 4), {5, 25}, {2, false, true, false, {}});
    cuts.push_back(w.Bytes().size());
    w.EndOfPage();
    const std::string data = w.Bytes();

    // Cut after the first region: the page with that region alone.
    Jbig2Bitmap partial(60, 40);
    partial.Combine(first, 0, 0, Jbig2Combine::Or);
    EXPECT_EQ(Ours(data.substr(0, cuts[1])), partial);

    std::mt19937 random(5);
    std::vector<std::string> inputs;
    for (size_t c : cuts) inputs.push_back(data.substr(0, c));
    for (size_t i = 0; i < data.size(); i += 3) inputs.push_back(data.substr(0, i));
    for (int32_t i = 0; i < 300; ++i) {
        std::string d = data;
        for (int32_t f = 0; f < 1 + i % 4; ++f) d[random() % d.size()] ^= static_cast<char>(1 << (random() % 8));
        inputs.push_back(d);
    }
    for (const std::string& input : inputs) {
        auto s = MakeStream(input);
        s->SetOutputLimit(1 << 20);
        try {
            uint8_t block[256];
            while (s->Read(block, sizeof block) > 0) {
            }
        } catch (const std::exception&) {
        }
    }
}

}  // namespace
}  // namespace qz::filters
