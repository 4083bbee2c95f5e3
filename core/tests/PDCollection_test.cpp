#include "core/PDCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Limits.h"
#include "core/PDInteger.h"
#include "core/tests/FakeDocument.h"

namespace qz::core {
namespace {

std::unique_ptr<TqzPDInteger> Numbered(uint32_t number) {
    return std::make_unique<TqzPDInteger>(static_cast<int32_t>(number), number, 0);
}

// Whichever way the numbers come (one after another as a merge makes them,
// spread wide as a hostile file gives them, spread first and filled in
// after), every object is found under its number, once, and taking objects
// out leaves the others.
TEST(PDCollection, FindsEveryNumberHoweverTheNumbersCome) {
    std::vector<uint32_t> dense(200000);
    for (uint32_t i = 0; i < dense.size(); ++i) dense[i] = i + 1;
    std::vector<uint32_t> spreadThenDense = {kMaxObjectNumber, 70001, 1 << 20, 300000};
    for (uint32_t n = 1; n <= 400000; n += 3) spreadThenDense.push_back(n);
    // Numbers high above the first ones, as a merge's copies take.
    std::vector<uint32_t> high(80000);
    for (uint32_t i = 0; i < high.size(); ++i) high[i] = 100001 + i;
    const struct {
        const char* name;
        std::vector<uint32_t> numbers;
        bool compact;
    } cases[] = {
        {"dense", dense, false},
        {"spread", {kMaxObjectNumber, 1, kMaxObjectNumber / 2, 65536 * 8, 3}, false},
        {"spread, then filled in below and past them", spreadThenDense, false},
        {"high, compacted, then expanded one by one", high, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDocument doc;
        TqzPDCollection table(&doc);
        for (const uint32_t number : c.numbers) table.Add(Numbered(number));
        if (c.compact) {
            for (const uint32_t number : c.numbers) ASSERT_TRUE(table.Compact(number)) << number;
        }
        EXPECT_EQ(table.GetCount(), c.numbers.size());
        for (const uint32_t number : c.numbers) {
            const TqzPDBaseObject* object = table.GetObject(number);
            ASSERT_NE(object, nullptr) << number;
            EXPECT_EQ(static_cast<const TqzPDInteger*>(object)->GetValue(), static_cast<int32_t>(number));
        }
        std::vector<uint32_t> listed = table.GetObjectNumbers();
        std::vector<uint32_t> expected = c.numbers;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(table.GetObject(kMaxObjectNumber - 1), nullptr);

        const uint32_t first = c.numbers.front();
        EXPECT_NE(table.Release(first), nullptr);
        EXPECT_EQ(table.GetObject(first), nullptr);
        EXPECT_EQ(table.GetCount(), c.numbers.size() - 1);
        table.Add(Numbered(first));
        EXPECT_NE(table.GetObject(first), nullptr);
        EXPECT_EQ(table.GetCount(), c.numbers.size());
    }
}

}  // namespace
}  // namespace qz::core
