// The cmap subtables of TrueType programs, read as they map: glyph 0 and
// glyphs past the program's count as they stand, codes left out as none.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content/fonts/TrueTypeCmap.h"
#include "testing/TrueTypeProgram.h"

namespace qz::content {
namespace {

using qz::testing::BigEndian16;
using qz::testing::BigEndian32;

std::string Program(std::vector<qz::testing::TrueTypeSubtable> subtables) {
    qz::testing::TrueTypeProgramSpec spec;
    spec.Glyphs = {qz::testing::BoxGlyph(), qz::testing::BarGlyph(500, 200)};
    spec.Subtables = std::move(subtables);
    return qz::testing::TrueTypeProgram(spec);
}

constexpr std::optional<uint32_t> kNone = std::nullopt;

TEST(TrueTypeCmap, EveryFormatMapsAsWritten) {
    // Format 2: bytes below 0x80 one-byte codes (glyph = byte + 1 through
    // the array), 0x81 the first byte of two-byte codes 0x8140..0x8142.
    std::string keys;
    for (uint32_t byte = 0; byte < 256; ++byte) keys += BigEndian16(byte == 0x81 ? 8 : 0);
    std::string oneByte, twoByte;
    for (uint32_t code = 0; code < 0x80; ++code) oneByte += BigEndian16(code == 0x30 ? 0 : code + 1);
    twoByte = BigEndian16(7) + BigEndian16(0) + BigEndian16(9);
    // idRangeOffset counts from the field itself: past the second header
    // to the one-byte array, then past that array to the two-byte one.
    const std::string format2 = BigEndian16(2) + BigEndian16(0) + BigEndian16(0) + keys + BigEndian16(0) +
                                BigEndian16(0x80) + BigEndian16(0) + BigEndian16(10) + BigEndian16(0x40) +
                                BigEndian16(3) + BigEndian16(100) + BigEndian16(2 + 0x100);
    const std::string format10 = BigEndian16(10) + BigEndian16(0) + BigEndian32(0) + BigEndian32(0) +
                                 BigEndian32(0x10000) + BigEndian32(2) + BigEndian16(4) + BigEndian16(0);
    const std::string format13 = BigEndian16(13) + BigEndian16(0) + BigEndian32(0) + BigEndian32(0) +
                                 BigEndian32(1) + BigEndian32(0x2000) + BigEndian32(0x20FF) + BigEndian32(6);
    // Format 4: by delta (F020 onto glyph 0, as subsets put a real glyph
    // there) and through a glyph array with a code left out.
    const std::string format4 = qz::testing::CmapFormat4Segments(
        {{0xF020, 0xF021, static_cast<uint16_t>(0x10000 - 0xF020), {}}, {0xF030, 0xF032, 2, {5, 0, 0xFFFE}}});
    const TqzTrueTypeCmap cmap(Program({{0, 3, qz::testing::CmapFormat0({{4, 1}, {0x0B, 2}, {0x41, 40}})},
                                        {3, 0, format4},
                                        {1, 0, qz::testing::CmapFormat6(0x20, {5, 0, 7})},
                                        {3, 10, qz::testing::CmapFormat12({{0x1F600, 9}, {0x1F601, 0}})},
                                        {3, 2, format2 + oneByte + twoByte},
                                        {0, 4, format10},
                                        {0, 6, format13}}));
    ASSERT_EQ(cmap.Subtables().size(), 7u);
    struct Case {
        size_t subtable;
        uint32_t code;
        std::optional<uint32_t> glyph;
    };
    const Case cases[] = {
        {0, 4, 1},         {0, 0x0B, 2},      {0, 0x41, 40},     {0, 0x01, kNone},  {0, 0x104, kNone},
        {1, 0xF020, 0},    {1, 0xF021, 1},    {1, 0xF01F, kNone}, {1, 0xF030, 7},   {1, 0xF031, kNone},
        {1, 0xF032, 0},    {1, 0xF033, kNone}, {1, 0xFFFF, 0},   {1, 0x10000, kNone},
        {2, 0x20, 5},      {2, 0x21, kNone},  {2, 0x22, 7},      {2, 0x23, kNone},  {2, 0x1F, kNone},
        {3, 0x1F600, 9},   {3, 0x1F601, 0},   {3, 0x1F602, kNone},
        {4, 0x41, 0x42},   {4, 0x30, kNone},  {4, 0x81, kNone},  {4, 0x8140, 107}, {4, 0x8141, kNone},
        {4, 0x8143, kNone}, {4, 0x8240, kNone},
        {5, 0x10000, 4},   {5, 0x10001, kNone}, {5, 0xFFFF, kNone},
        {6, 0x2000, 6},    {6, 0x20FF, 6},    {6, 0x2100, kNone},
        {7, 0x41, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmap.Lookup(c.subtable, c.code), c.glyph) << "subtable " << c.subtable << " code " << c.code;
    }
    EXPECT_EQ(cmap.Lookup(3, 0, 0xF021), 1u);
    EXPECT_EQ(cmap.Lookup(3, 1, 0x41), kNone);
    EXPECT_TRUE(cmap.Has(1, 0));
    EXPECT_FALSE(cmap.Has(3, 1));
    const std::vector<bool> unicode = {true, false, false, true, false, true, true};
    for (size_t i = 0; i < unicode.size(); ++i) {
        EXPECT_EQ(TqzTrueTypeCmap::IsUnicode(cmap.Subtables()[i]), unicode[i]) << i;
    }
}

uint32_t Read32(const std::string& data, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
    return value;
}

TEST(TrueTypeCmap, BrokenTablesMapLessAndNeverReadPastTheirEnd) {
    const std::string format4 = qz::testing::CmapFormat4({{0x41, 0x41}, {0x42, 3}});
    // Overlapping segments: the first whose end is at or above the code
    // holds it. Segments out of order: some answer or none.
    const std::string overlapping = qz::testing::CmapFormat4Segments({{0x40, 0x50, 1, {}}, {0x45, 0x60, 2, {}}});
    const std::string backwards =
        qz::testing::CmapFormat4Segments({{0x40, 0x60, 1, {}}, {0x41, 0x45, 2, {}}, {0x10, 0x20, 3, {}}});
    std::string hugeCounts = format4;
    hugeCounts.replace(6, 2, BigEndian16(0xFFFE));  // segCountX2
    const std::string groupsPastTheEnd = BigEndian16(12) + BigEndian16(0) + BigEndian32(0) + BigEndian32(0) +
                                         BigEndian32(0xFFFFFFF0) + BigEndian32(0x41) + BigEndian32(0x41) +
                                         BigEndian32(1);
    // The last subtable: a glyph array one entry long for three codes.
    const std::string shortArray = qz::testing::CmapFormat4Segments({{0x41, 0x43, 0, {1}}});
    const std::string program = Program({{3, 1, qz::testing::CmapFormat4Segments({})},
                                         {3, 1, overlapping},
                                         {3, 1, backwards},
                                         {3, 1, hugeCounts},
                                         {3, 1, BigEndian16(8) + std::string(10, '\0')},
                                         {3, 1, shortArray}});
    const TqzTrueTypeCmap cmap(program);
    ASSERT_EQ(cmap.Subtables().size(), 6u);
    for (uint32_t code : {0x10u, 0x41u, 0x42u, 0x50u, 0xFFFFu, 0x10000u}) {
        EXPECT_EQ(cmap.Lookup(0, code), code == 0xFFFF ? std::optional<uint32_t>(0) : kNone) << code;
        (void)cmap.Lookup(2, code);
        EXPECT_EQ(cmap.Lookup(3, code), kNone) << code;
        EXPECT_EQ(cmap.Lookup(4, code), kNone) << code;
    }
    EXPECT_EQ(cmap.Lookup(1, 0x47), 0x48u);
    EXPECT_EQ(cmap.Lookup(1, 0x55), 0x57u);
    EXPECT_EQ(cmap.Lookup(5, 0x41), 1u);
    EXPECT_EQ(cmap.Lookup(5, 0x42), kNone);
    EXPECT_EQ(cmap.Lookup(5, 0x43), kNone);
    // Groups counted past the table's end: those it holds map.
    const TqzTrueTypeCmap groups(Program({{3, 1, groupsPastTheEnd}}));
    EXPECT_EQ(groups.Lookup(0, 0x41), 1u);
    EXPECT_EQ(groups.Lookup(0, 0x42), kNone);

    // Programs cut anywhere (under the sanitizers: no read out of range).
    for (size_t cut = 0; cut < program.size(); cut += 5) {
        const TqzTrueTypeCmap shorter(std::string_view(program).substr(0, cut));
        for (size_t i = 0; i < shorter.Subtables().size(); ++i) {
            for (uint32_t code : {0x41u, 0x42u, 0xFFFFu}) (void)shorter.Lookup(i, code);
        }
    }
    // The cmap table or its subtable past the program's end; a collection,
    // whose fonts keep their offsets from the file's start; no cmap.
    const std::string single = Program({{3, 1, format4}});
    const size_t record = single.find("cmap");
    ASSERT_NE(record, std::string::npos);
    std::string farTable = single;
    farTable.replace(record + 8, 4, BigEndian32(0xFFFFFF00));
    EXPECT_TRUE(TqzTrueTypeCmap(farTable).Subtables().empty());
    std::string farSubtable = single;
    farSubtable.replace(Read32(single, record + 8) + 8, 4, BigEndian32(0x7FFFFFF0));
    EXPECT_TRUE(TqzTrueTypeCmap(farSubtable).Subtables().empty());
    std::string collection = "ttcf" + BigEndian32(0x10000) + BigEndian32(1) + BigEndian32(16) + single;
    const uint32_t tables = Read32(single, 2) & 0xFFFF;
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t offset = 16 + 12 + 16 * static_cast<size_t>(i) + 8;
        collection.replace(offset, 4, BigEndian32(Read32(collection, offset) + 16));
    }
    EXPECT_EQ(TqzTrueTypeCmap(single).Lookup(3, 1, 0x42), 3u);
    EXPECT_EQ(TqzTrueTypeCmap(collection).Lookup(3, 1, 0x42), 3u);
    qz::testing::TrueTypeProgramSpec none;
    none.Glyphs = {qz::testing::BoxGlyph()};
    none.HasCmap = false;
    EXPECT_TRUE(TqzTrueTypeCmap(qz::testing::TrueTypeProgram(none)).Subtables().empty());
    EXPECT_TRUE(TqzTrueTypeCmap("not a font at all").Subtables().empty());
    EXPECT_TRUE(TqzTrueTypeCmap("").Subtables().empty());
}

}  // namespace
}  // namespace qz::content
