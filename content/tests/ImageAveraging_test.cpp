// Images averaged down while their rows are read: the cells' means of
// samples whatever the cells' cuts, the rows past the end of the data
// counted without being read, and sums far past 32 bits.

#include "content/device/ImageAveraging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz::content {
namespace {

// Rows of `width` pixels of `channels` bytes taken from `bytes` in turn;
// the data ends after `stored` rows, and every row past it reads as 255
// bytes.
class StoredRows {
public:
    StoredRows(int64_t width, int64_t height, size_t channels, int64_t stored, std::vector<uint8_t> bytes)
        : FWidth(width), FHeight(height), FRowBytes(width * static_cast<int64_t>(channels)), FStored(stored),
          FBytes(std::move(bytes)), FPast(static_cast<size_t>(FRowBytes), 255) {}

    TqzImageRows Rows() {
        return {FWidth, FHeight,
                [this] {
                    const int64_t row = FRead++;
                    return row < FStored ? FBytes.data() + row * FRowBytes : FPast.data();
                },
                [this] { return FRead >= FStored; }};
    }
    int64_t Read() const { return FRead; }

private:
    int64_t FWidth, FHeight, FRowBytes, FStored;
    std::vector<uint8_t> FBytes, FPast;
    int64_t FRead = 0;
};

TEST(ImageAveraging, ChannelsAreTheMeansOfTheirCells) {
    struct Case {
        const char* name;
        int64_t width, height, stored;
        std::vector<uint8_t> bytes;
        size_t channels;
        TqzMeanRounding rounding;
        int64_t cellsWide, cellsHigh;
        std::vector<int> means;
    };
    const std::vector<Case> cases = {
        {"grey 4 x 2 into 2 x 1", 4, 2, 2, {0, 10, 20, 30, 40, 50, 60, 71}, 1, TqzMeanRounding::Nearest, 2, 1, {25, 45}},
        {"rounded down", 4, 2, 2, {0, 10, 20, 30, 40, 50, 60, 71}, 1, TqzMeanRounding::Down, 2, 1, {25, 45}},
        {"uneven cells: 5 into 2", 5, 1, 1, {0, 0, 3, 90, 90}, 1, TqzMeanRounding::Nearest, 2, 1, {0, 61}},
        {"uneven cells rounded down", 5, 1, 1, {0, 0, 3, 90, 90}, 1, TqzMeanRounding::Down, 2, 1, {0, 61}},
        {"three channels", 2, 2, 2, {10, 20, 30, 11, 21, 31, 12, 22, 32, 14, 24, 34}, 3, TqzMeanRounding::Nearest, 1,
         1, {12, 22, 32}},
        {"two channels, no loop of their own", 2, 1, 1, {0, 255, 255, 0}, 2, TqzMeanRounding::Nearest, 1, 1, {128, 128}},
        {"as many cells as samples", 3, 1, 1, {7, 8, 9}, 1, TqzMeanRounding::Nearest, 3, 1, {7, 8, 9}},
        // 600 rows of 255 in one cell: deeper than a band's 16-bit column
        // sums hold, so folded into the cell's sums on the way.
        {"a band deeper than its sums hold", 1, 600, 600, std::vector<uint8_t>(600, 255), 1, TqzMeanRounding::Nearest,
         1, 1, {255}},
        // One stored row of 0 and a thousand rows of 255 past the data.
        {"rows past the data", 2, 1001, 1, {0, 0}, 1, TqzMeanRounding::Down, 1, 1, {254}},
        // 2^25 rows of 255 in one cell: a sum of 8.5 billion, past what 32
        // bits divide.
        {"sums past 32 bits", 1, int64_t{1} << 25, 0, {}, 1, TqzMeanRounding::Nearest, 1, 1, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredRows source(c.width, c.height, c.channels, c.stored, c.bytes);
        std::vector<uint8_t> out(static_cast<size_t>(c.cellsWide * c.cellsHigh) * c.channels, 1);
        AverageChannels(source.Rows(), c.channels, c.rounding, {out.data(), c.cellsWide, c.cellsHigh});
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.means);
        // Rows past the data are counted, not read one by one.
        EXPECT_LE(source.Read(), c.stored + 1);
    }
}

TEST(ImageAveraging, ChannelsGoWhereTheStrideSays) {
    // Grey means into RGBA cells: the first byte of each four, the rest
    // untouched.
    StoredRows source(4, 1, 1, 1, {0, 100, 200, 255});
    std::vector<uint8_t> out(8, 9);
    AverageChannels(source.Rows(), 1, TqzMeanRounding::Nearest, {out.data(), 2, 1, 4});
    EXPECT_EQ(out, (std::vector<uint8_t>{50, 9, 9, 9, 228, 9, 9, 9}));
}

}  // namespace
}  // namespace qz::content
