#include "content/writer/CCITTEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "core/MemoryStream.h"
#include "filters/CodecStreams.h"

using namespace qz::content;

namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
        out.push_back(kHex[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

std::string Encode(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, bool twoDimensional) {
    return EncodeCCITTFax(pixels.data(), width, width, height, twoDimensional);
}

// What the filters' decoder makes of the data: one byte per pixel, 0 black.
std::vector<uint8_t> Decode(const std::string& data, int32_t k, int32_t width, int32_t height) {
    qz::filters::TqzCCITTStream stream(std::make_shared<qz::core::TqzMemoryStream>(data), k, false, false, width,
                                       height, true, false);
    stream.Reset();
    const size_t rowBytes = static_cast<size_t>(width + 7) / 8;
    std::string packed(rowBytes * static_cast<size_t>(height), '\0');
    const int32_t got = stream.Read(reinterpret_cast<uint8_t*>(packed.data()), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(got, static_cast<int32_t>(packed.size()));
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back((static_cast<uint8_t>(packed[rowBytes * static_cast<size_t>(y) + static_cast<size_t>(x / 8)]) >>
                              (7 - x % 8)) & 1
                                 ? 255
                                 : 0);
    return pixels;
}

}  // namespace

TEST(CCITTEncoder, ExactBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pixels;
        int32_t width, height;
        bool twoDimensional;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"one white pixel, 1-D", {255}, 1, 1, false, "1C"},
        {"one black pixel, 1-D", {0}, 1, 1, false, "35 40"},
        {"one white pixel, 2-D", {255}, 1, 1, true, "80 08 00 80"},
        {"no rows, 2-D", {}, 1, 0, true, "00 10 01"},
        {"no rows, 1-D", {}, 1, 0, false, ""},
        // The extended make-up code for 2560, then the terminating code for 40.
        {"white run 2600", std::vector<uint8_t>(2600, 255), 2600, 1, false, "01 F2 90"},
        // The make-up code for 1792, then the terminating code for 8.
        {"white run 1800", std::vector<uint8_t>(1800, 255), 1800, 1, false, "01 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Encode(c.pixels, c.width, c.height, c.twoDimensional)), c.expected);
    }
}

// Random pictures of short and long runs, rows starting either colour, come
// back bit for bit through the filters' decoder in both codings.
TEST(CCITTEncoder, DecodesBackBitExact) {
    std::mt19937 random(19);
    for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{37, 23}, {1, 5}, {3000, 4}, {64, 64}}) {
        for (int32_t round = 0; round < 3; ++round) {
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
            uint8_t colour = round == 1 ? 0 : 255;
            for (size_t i = 0; i < pixels.size(); ++i) {
                // Runs of 1 to a few thousand, and rows that repeat the row above.
                const int32_t pick = static_cast<int32_t>(random() % 100);
                if (pick < 30 + round * 30) colour = static_cast<uint8_t>(255 - colour);
                if (i >= static_cast<size_t>(width) && pick % 7 == 0) colour = pixels[i - static_cast<size_t>(width)];
                pixels[i] = colour;
            }
            if (width == 3000) std::fill(pixels.begin(), pixels.begin() + 2900, 0);
            for (const bool twoDimensional : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " round " +
                             std::to_string(round) + (twoDimensional ? " 2-D" : " 1-D"));
                const std::string data = Encode(pixels, width, height, twoDimensional);
                EXPECT_EQ(Decode(data, twoDimensional ? -1 : 0, width, height), pixels);
            }
        }
    }
}

// A colour picture is reduced to black and white by the bitmap's own
// conversion: dark grey is black in both codings.
TEST(CCITTEncoder, BitmapStreamsUseTheBlackAndWhiteConversion) {
    qz::platform::Bitmap bitmap(3, 1, qz::platform::TPixelFormat::pf24bit);
    const uint8_t rgb[] = {20, 20, 20, 250, 250, 250, 0, 0, 0};
    std::copy(std::begin(rgb), std::end(rgb), bitmap.ScanLine(0));
    const std::vector<uint8_t> bw = {0, 255, 0};
    for (const auto format : {TqzImageOutFormat::iofCCITT3, TqzImageOutFormat::iofCCITT4}) {
        auto stream = TqzPDContentStream::GetBitmapAsCCITTStream(bitmap, format);
        EXPECT_EQ(stream->Bytes(), Encode(bw, 3, 1, format == TqzImageOutFormat::iofCCITT4));
        EXPECT_EQ(stream->Position(), 0);
    }
}
