// The colours of image samples in spaces that convert whole pixels: each
// distinct pixel value is converted once (counted by a counting colour
// space), however many pixels the image has, and every pixel still shows
// its own colour.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "content/colour/ImageSampleColours.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDImageColorMap.h"

namespace qz::content {
namespace {

class CountingCMYK final : public TqzPDDeviceCMYKColorSpace {
public:
    void GetRGB(const TqzColor& color, TqzRGB& rgb) const override {
        ++Calls;
        TqzPDDeviceCMYKColorSpace::GetRGB(color, rgb);
    }
    mutable int64_t Calls = 0;
};

// The RGBA bytes of one pixel converted on its own, without any table.
std::array<uint8_t, 4> Direct(const TqzPDImageColorMap& map, const uint8_t* pix) {
    TqzRGB rgb{};
    map.GetRGB(pix, 0, rgb);
    return {ColourToByte(rgb.R), ColourToByte(rgb.G), ColourToByte(rgb.B), 255};
}

TEST(ImageSampleColours, EachPixelValueIsConvertedOnce) {
    struct Case {
        std::string name;
        int32_t bits;
        int32_t values;  // distinct sample values a component takes
        int64_t most;    // conversions allowed
    };
    constexpr size_t kPixels = 1 << 16;
    const std::vector<Case> cases = {
        {"1-bit CMYK: 16 values", 1, 2, 16},
        {"2-bit CMYK: 256 values", 2, 4, 256},
        {"4-bit CMYK: one table entry a value met", 4, 3, 81},
        {"8-bit CMYK: the cache keeps values repeated", 8, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingCMYK space;
        TqzPDImageColorMap map(c.bits, &space, nullptr);
        std::mt19937 random(7);
        std::vector<uint8_t> samples(kPixels * 4);
        const int32_t step = c.bits == 8 ? 255 : 1;
        for (uint8_t& s : samples) s = static_cast<uint8_t>(static_cast<int32_t>(random() % static_cast<uint32_t>(c.values)) * step);
        TqzSampleColours colours(map, space, c.bits, 4);
        std::vector<uint8_t> rgba(kPixels * 4);
        // In rows, as the image is read.
        for (size_t row = 0; row < kPixels; row += 256)
            colours.Pixels(samples.data() + row * 4, 256, rgba.data() + row * 4);
        // Rows as stored give the same pixels without being unpacked.
        if (c.bits < 8) {
            ASSERT_TRUE(colours.ReadsPacked());
            std::vector<uint8_t> packed((samples.size() * static_cast<size_t>(c.bits) + 7) / 8);
            for (size_t i = 0; i < samples.size(); ++i) {
                const size_t bit = i * static_cast<size_t>(c.bits);
                packed[bit / 8] = static_cast<uint8_t>(packed[bit / 8] | samples[i] << (8 - static_cast<size_t>(c.bits) - bit % 8));
            }
            std::vector<uint8_t> fromPacked(kPixels * 4);
            colours.PackedPixels(packed.data(), kPixels, fromPacked.data());
            EXPECT_EQ(fromPacked, rgba);
        }
        EXPECT_LE(space.Calls, c.most);
        EXPECT_EQ(colours.Conversions(), space.Calls);
        for (size_t p = 0; p < kPixels; p += 97) {
            const std::array<uint8_t, 4> want = Direct(map, samples.data() + p * 4);
            ASSERT_EQ(std::vector<uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(p * 4),
                                           rgba.begin() + static_cast<std::ptrdiff_t>(p * 4 + 4)),
                      std::vector<uint8_t>(want.begin(), want.end()))
                << "pixel " << p;
        }
    }
}

TEST(ImageSampleColours, TabledPixelsKeepTheirColourKey) {
    CountingCMYK space;
    TqzPDImageColorMap map(1, &space, nullptr);
    TqzColourKey key;
    key.Present = true;
    key.Min = {1, 0, 0, 0};
    key.Max = {1, 0, 1, 1};
    TqzSampleColours colours(map, space, 1, 4, key);
    // Cyan alone and cyan with black are keyed out; magenta is not.
    const std::array<uint8_t, 12> samples = {1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0};
    std::array<uint8_t, 12> rgba{};
    colours.Pixels(samples.data(), 3, rgba.data());
    EXPECT_EQ(rgba[3], 0);
    EXPECT_EQ(rgba[7], 0);
    EXPECT_EQ(rgba[11], 255);
    EXPECT_GT(rgba[8], rgba[9] + 100) << "magenta";
}

}  // namespace
}  // namespace qz::content
