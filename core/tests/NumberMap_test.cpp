#include "core/NumberMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Limits.h"

namespace qz::core {
namespace {

// A value of 0 is a value: a copier records "copies to null" as 0 and must
// tell it from "not reached". Values stay under their numbers when the map's
// entries move into its vector, and ForEach gives them in number order.
TEST(NumberMap, KeepsEveryValueAndTellsZeroFromAbsent) {
    TqzNumberMap<uint32_t> map;
    map[kMaxObjectNumber] = 0;
    map[200000] = 7;
    for (uint32_t n = 1; n <= 300000; n += 2) map[n] = n;
    EXPECT_TRUE(map.Contains(kMaxObjectNumber));
    EXPECT_EQ(*map.Find(kMaxObjectNumber), 0u);
    EXPECT_EQ(*map.Find(200000), 7u);
    EXPECT_EQ(*map.Find(299999), 299999u);
    EXPECT_FALSE(map.Contains(2));
    EXPECT_FALSE(map.Contains(kMaxObjectNumber - 1));
    EXPECT_EQ(map.Size(), 150000u + 2u);

    EXPECT_FALSE(map.TryEmplace(200000).second);
    EXPECT_EQ(map.Take(200000), 7u);
    EXPECT_FALSE(map.Contains(200000));
    EXPECT_EQ(map.Take(200000), 0u);
    EXPECT_EQ(map.Size(), 150000u + 1u);

    std::vector<uint32_t> order;
    map.ForEach([&](uint32_t number, uint32_t&) { order.push_back(number); });
    ASSERT_EQ(order.size(), map.Size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.back(), kMaxObjectNumber);
}

// A visit may take what it visits, down to the last value of the map: each
// value is visited once and the map is empty and usable after.
TEST(NumberMap, AVisitMayTakeWhatItVisits) {
    TqzNumberMap<uint32_t> map;
    for (uint32_t n = 0; n < 5000; n += 3) map[n] = n + 1;
    map[kMaxObjectNumber] = 1;
    size_t visited = 0;
    map.ForEach([&](uint32_t number, uint32_t& value) {
        ++visited;
        const uint32_t was = value;
        EXPECT_EQ(map.Take(number), was);
    });
    EXPECT_EQ(visited, 1667u + 1u);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_FALSE(map.Contains(3));
    map[3] = 9;
    EXPECT_EQ(*map.Find(3), 9u);
}

}  // namespace
}  // namespace qz::core
