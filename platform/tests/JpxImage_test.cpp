#include "platform/JpxImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "testing/JpxEncoder.h"

using namespace qz::platform;
using qz::testing::EncodeJpx;
using qz::testing::JpxEncoding;
using qz::testing::JpxOf;
using qz::testing::JpxPlane;
using qz::testing::SampledPlane;

namespace {

// A bare codestream of 8 x 8 grey samples, whose image size marker tests
// then rewrite: the marker starts at byte 2 (Xsiz at 8, tiles at 24).
std::string SmallCodestream() {
    return EncodeJpx(JpxOf(8, 8, {SampledPlane(8, 8, [](int32_t x, int32_t y) { return x * 30 + y; })}, false));
}

void Put32(std::string& data, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) data[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

// Lossless data gives back every sample, brought to 8 bits, with the
// colour space and channels the file declares.
TEST(JpxImage, DecodesSamplesOfEveryKind) {
    const auto gradient = [](int32_t x, int32_t y) { return (x * 37 + y * 11) % 256; };
    struct Case {
        std::string name;
        JpxEncoding encoding;
        JpxColourSpace space;
        // The byte expected for component c of pixel (x, y).
        std::function<int32_t(int32_t c, int32_t x, int32_t y)> expected;
        JpxChannel lastChannel = JpxChannel::Colour;
    };
    JpxEncoding rgba = JpxOf(5, 3, {SampledPlane(5, 3, gradient), SampledPlane(5, 3, [](int32_t x, int32_t) { return x * 50; }),
                                       SampledPlane(5, 3, [](int32_t, int32_t y) { return 255 - y; }),
                                       SampledPlane(5, 3, [](int32_t x, int32_t y) { return (x + y) * 20; })},
                                true, 1);
    rgba.Planes[3].Opacity = true;
    JpxEncoding mct = JpxOf(6, 4, {SampledPlane(6, 4, gradient), SampledPlane(6, 4, [](int32_t x, int32_t) { return x * 40; }),
                                      SampledPlane(6, 4, [](int32_t, int32_t y) { return y * 60; })},
                               false);
    mct.ColourTransform = true;
    JpxEncoding cmyk = JpxOf(2, 2, {SampledPlane(2, 2, gradient), SampledPlane(2, 2, gradient), SampledPlane(2, 2, gradient),
                                       SampledPlane(2, 2, [](int32_t x, int32_t) { return x * 200; })},
                                true, 1);
    cmyk.EnumeratedSpace = 12;
    const std::vector<Case> cases = {
        {"grey JP2", JpxOf(7, 5, {SampledPlane(7, 5, gradient)}, true, 2), JpxColourSpace::Grey,
         [&](int32_t, int32_t x, int32_t y) { return gradient(x, y); }},
        {"RGB codestream with the colour transform", mct, JpxColourSpace::Unknown,
         [&](int32_t c, int32_t x, int32_t y) { return c == 0 ? gradient(x, y) : c == 1 ? x * 40 : y * 60; }},
        {"RGB with an opacity channel", rgba, JpxColourSpace::SRGB,
         [&](int32_t c, int32_t x, int32_t y) {
             return c == 0 ? gradient(x, y) : c == 1 ? x * 50 : c == 2 ? 255 - y : (x + y) * 20;
         },
         JpxChannel::Opacity},
        {"CMYK JP2", cmyk, JpxColourSpace::CMYK,
         [&](int32_t c, int32_t x, int32_t y) { return c < 3 ? gradient(x, y) : x * 200; }},
        {"16-bit grey, scaled", JpxOf(4, 1, {SampledPlane(4, 1, [](int32_t x, int32_t) { return x * 21845; }, 16)}),
         JpxColourSpace::Unknown, [](int32_t, int32_t x, int32_t) { return x * 85; }},
        {"4-bit grey, scaled", JpxOf(16, 1, {SampledPlane(16, 1, [](int32_t x, int32_t) { return x; }, 4)}, false),
         JpxColourSpace::Unknown, [](int32_t, int32_t x, int32_t) { return x * 17; }},
        {"signed 8-bit, shifted up",
         JpxOf(4, 1, {SampledPlane(4, 1, [](int32_t x, int32_t) { return x * 80 - 128; }, 8, true)}, false),
         JpxColourSpace::Unknown, [](int32_t, int32_t x, int32_t) { return x * 80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JpxImage image = DecodeJpx(EncodeJpx(c.encoding));
        ASSERT_EQ(image.Width, c.encoding.Width);
        ASSERT_EQ(image.Height, c.encoding.Height);
        EXPECT_EQ(image.Reduction, 0);
        EXPECT_EQ(image.ColourSpace, c.space);
        const auto comps = static_cast<int32_t>(c.encoding.Planes.size());
        ASSERT_EQ(static_cast<int32_t>(image.Components.size()), comps);
        EXPECT_EQ(image.Components[0].Precision, c.encoding.Planes[0].Precision);
        EXPECT_EQ(image.Components[0].Signed, c.encoding.Planes[0].Signed);
        EXPECT_EQ(image.Components.back().Channel, c.lastChannel);
        ASSERT_EQ(image.Samples.size(), static_cast<size_t>(image.Width * image.Height * comps));
        for (int32_t y = 0; y < image.Height; ++y)
            for (int32_t x = 0; x < image.Width; ++x)
                for (int32_t k = 0; k < comps; ++k)
                    ASSERT_EQ(image.Samples[static_cast<size_t>((y * image.Width + x) * comps + k)], c.expected(k, x, y))
                        << "pixel " << x << "," << y << " component " << k;
    }
}

// A codestream whose chroma is coarser than its luminance is sYCC: the
// chroma is repeated over the pixels it covers and the pixels become RGB.
TEST(JpxImage, SubsampledChromaBecomesRgb) {
    const auto luma = [](int32_t x, int32_t y) { return 40 + x * 20 + y * 5; };
    const auto cr = [](int32_t x, int32_t y) { return 128 + (x + 2 * y) * 20; };
    JpxEncoding e = JpxOf(6, 4, {SampledPlane(6, 4, luma), SampledPlane(3, 2, [](int32_t, int32_t) { return 100; }), SampledPlane(3, 2, cr)},
                             false);
    for (size_t c = 1; c < 3; ++c) e.Planes[c].XSubsampling = e.Planes[c].YSubsampling = 2;
    const JpxImage image = DecodeJpx(EncodeJpx(e));
    ASSERT_EQ(image.Width, 6);
    ASSERT_EQ(image.Height, 4);
    EXPECT_EQ(image.ColourSpace, JpxColourSpace::SYCC);
    EXPECT_EQ(image.Components[1].XSubsampling, 2);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const double Y = luma(x, y), Cb = 100 - 128, Cr = cr(x / 2, y / 2) - 128;
            const double rgb[3] = {Y + 1.402 * Cr, Y - 0.344136 * Cb - 0.714136 * Cr, Y + 1.772 * Cb};
            for (int32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(image.Samples[static_cast<size_t>((y * 6 + x) * 3 + c)], std::clamp(rgb[c], 0.0, 255.0), 1.0)
                    << x << "," << y << " " << c;
            }
        }
    }
}

// Asked for a smaller size, the data is decoded at the coarsest resolution
// still as large; beyond the sample limit at a coarser one, or not at all.
TEST(JpxImage, DecodesAtAReducedResolution) {
    JpxEncoding e = JpxOf(64, 48, {SampledPlane(64, 48, [](int32_t x, int32_t) { return x < 32 ? 30 : 220; })});
    e.Resolutions = 4;
    const std::string data = EncodeJpx(e);
    struct Case {
        int32_t width, height;
        int64_t maxSamples;
        int32_t reduction;
    } const cases[] = {
        {0, 0, kMaxJpxSamples, 0}, {16, 12, kMaxJpxSamples, 2}, {17, 5, kMaxJpxSamples, 1},
        {1, 1, kMaxJpxSamples, 3},  // no more levels than the data has
        {0, 0, 64 * 48 / 4, 1},     {0, 0, 48, 3},
    };
    for (const Case& c : cases) {
        JpxOptions options;
        options.Width = c.width;
        options.Height = c.height;
        options.MaxSamples = c.maxSamples;
        const JpxImage image = DecodeJpx(data, options);
        EXPECT_EQ(image.Reduction, c.reduction) << c.width << " " << c.maxSamples;
        EXPECT_EQ(image.Width, 64 >> c.reduction);
        EXPECT_EQ(image.Height, 48 >> c.reduction);
        EXPECT_EQ(image.FullWidth, 64);
        // The halves keep their grey away from the edge between them.
        EXPECT_EQ(image.Samples.front(), 30);
        EXPECT_EQ(image.Samples.back(), 220);
    }
    JpxOptions tiny;
    tiny.MaxSamples = 47;
    EXPECT_THROW(DecodeJpx(data, tiny), EImageError);
}

// Palette indices keep their full resolution, whatever size is asked for:
// a lower one holds means of indices, which name other colours. Where only
// a lower one fits the limit, the picture is refused.
TEST(JpxImage, PaletteIndicesAreDecodedAtTheirOwnResolution) {
    JpxEncoding e = JpxOf(64, 48, {SampledPlane(64, 48, [](int32_t x, int32_t) { return x % 2 == 0 ? 0 : 2; })});
    e.Resolutions = 4;
    const std::string data = EncodeJpx(e);
    JpxOptions options;
    options.Indices = true;
    options.Width = 8;
    options.Height = 6;
    const JpxImage image = DecodeJpx(data, options);
    EXPECT_EQ(image.Reduction, 0);
    ASSERT_EQ(image.Width, 64);
    ASSERT_EQ(image.Samples.size(), size_t{64 * 48});
    for (size_t i = 0; i < image.Samples.size(); ++i) ASSERT_EQ(image.Samples[i], i % 2 == 0 ? 0 : 2) << i;
    options.MaxSamples = 64 * 48 / 2;
    EXPECT_THROW(DecodeJpx(data, options), EImageError);
}

// Bad and hostile data gives EImageError before anything large is made,
// or what could be decoded; OpenJPEG's complaints stay off the standard
// error.
TEST(JpxImage, RefusesBadAndHostileData) {
    const std::string small = SmallCodestream();
    const auto with = [&](std::initializer_list<std::pair<size_t, uint32_t>> changes) {
        std::string data = small;
        for (const auto& [at, value] : changes) Put32(data, at, value);
        return data;
    };
    std::string components = small.substr(0, 40) + std::string("\x00\x41", 2);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"not JPEG 2000", "GIF89a"},
        {"a JP2 signature and nothing more", std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12)},
        {"a cut image size marker", small.substr(0, 20)},
        {"65 components", components + std::string(65 * 3, '\x07')},
        {"8 x 3 billion pixels", with({{12, 3000000000U}})},
        {"80 million x 8 pixels and no lower resolution", with({{8, 80000000}, {24, 80000000}})},
        {"100000 tiles of 1 x 8", with({{8, 100000}, {24, 1}})},
        {"no tile height", with({{28, 0}})},
        {"a header and no data", small.substr(0, 60)},
        // Cut short, yet far too little data for its size to decode leniently.
        {"4000 x 4000 pixels from 180 bytes", with({{8, 4000}, {12, 4000}, {24, 4000}, {28, 4000}})},
    };
    for (const auto& [name, data] : refused) {
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(DecodeJpx(data), EImageError) << name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
    }
    // Without its end marker a codestream decodes whole; cut shorter it
    // decodes to what it holds; damaged, it decodes or is refused.
    const JpxImage whole = DecodeJpx(small);
    EXPECT_EQ(DecodeJpx(small.substr(0, small.size() - 2)).Samples, whole.Samples);
    EXPECT_EQ(DecodeJpx(small.substr(0, small.size() * 3 / 4)).Samples.size(), whole.Samples.size());
    std::string damaged = small;
    for (size_t i = damaged.size() / 2; i < damaged.size() - 2; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    ::testing::internal::CaptureStderr();
    try {
        EXPECT_EQ(DecodeJpx(damaged).Samples.size(), whole.Samples.size());
    } catch (const EImageError&) {
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
