/*
 * Tests the Bitmap and JpegImage readers and the Bitmap writer against outside tools (convert,
 * cjpeg, djpeg) and against bitmap files built byte by byte. Each tool test makes a picture with a
 * fixed seed, writes it in one format, decodes it with both this reader and the tool, and compares
 * the samples. Tool runs a program and returns its output; Load decodes bytes through a
 * MemoryStream; Pixels joins a picture's rows into one string so that pictures compare as strings.
 * BmpFile builds headers for edge cases that the tools will not write.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

using namespace qz::platform;
namespace fs = std::filesystem;

namespace {

// A missing tool is a non-fatal failure and the program still runs; the output is returned even
// when the run failed, so the checks that follow compare whatever came out.
std::string Tool(const std::vector<std::string>& argv) {
    if (!qz::testing::HaveTool(argv[0])) ADD_FAILURE() << argv[0] << " is missing (scripts/deps installs it)";
    const auto result = qz::testing::RunProgram(argv);
    EXPECT_TRUE(result.Succeeded()) << result.Describe();
    return result.out;
}

// The reader is given only the bytes, so it picks the format from the content and not from a file
// name.
Bitmap Load(const std::string& bytes) {
    MemoryStream stream(bytes);
    Bitmap bitmap;
    bitmap.LoadFromStream(stream);
    return bitmap;
}

// Rows are joined top row first, GetRowBytes bytes each, which is how the tools' raw output is
// laid out.
std::string Pixels(const Bitmap& bitmap) {
    std::string out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<size_t>(bitmap.GetRowBytes()));
    return out;
}

// The largest difference of two equally long sample strings.
int32_t MaxDifference(const std::string& a, const std::string& b) {
    int32_t most = 0;
    // Only the common length is compared, so callers check lengths separately (see the size check
    // on the expected samples).
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(int32_t{static_cast<uint8_t>(a[i])} - int32_t{static_cast<uint8_t>(b[i])}));
    return most;
}

void Put32(std::string& s, uint32_t v) {
    // Least significant byte first: 54 becomes 36 00 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A bitmap file with a 40-byte header and the given fields.
std::string BmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& extra,
                    const std::string& pixels) {
    std::string s = "BM";
    // File size: the 14-byte file header plus the 40-byte info header is 54, plus the masks and
    // the pixels.
    Put32(s, static_cast<uint32_t>(54 + extra.size() + pixels.size()));
    Put32(s, 0);
    // The offset of the pixels, just past the headers and any masks.
    Put32(s, static_cast<uint32_t>(54 + extra.size()));
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(width));
    Put32(s, static_cast<uint32_t>(height));
    // One plane, then the bit count as a 16-bit little-endian field.
    s += std::string("\x01\x00", 2);
    s.push_back(static_cast<char>(bits));
    s.push_back(0);
    Put32(s, compression);
    // Image size, the two resolutions, colours used and important colours, all zero.
    for (int i = 0; i < 5; ++i) Put32(s, 0);
    return s + extra + pixels;
}

}  // namespace

// Every format the reader knows gives the pixels an outside decoder gives.
TEST(Bitmap, ReadsWhatOutsideDecodersRead) {
    const qz::testing::TempDir temporary("qz-bitmap");
    const fs::path& dir = temporary.Path();
    const std::string source = (dir / "src.ppm").string();
    // An odd width of 13 gives 39-byte rows, which BMP pads to 40, so row padding is exercised.
    Tool({"convert", "-seed", "3", "-size", "13x7", "plasma:fractal", source});
    struct Case {
        std::string name;
        std::vector<std::string> make;  // convert options between source and name
        int32_t tolerance;              // samples of other depths may round either way
    };
    const std::vector<Case> cases = {
        {"BMP3:bw.bmp", {"-type", "bilevel"}, 0},
        {"BMP3:p4.bmp", {"-colors", "12", "-type", "palette"}, 0},
        {"BMP3:p8.bmp", {"-colors", "100", "-type", "palette", "-compress", "none"}, 0},
        {"BMP3:rgb.bmp", {}, 0},
        {"BMP2:os2.bmp", {}, 0},
        {"rgb565.bmp", {"-define", "bmp:subtype=RGB565"}, 1},
        {"rgb555.bmp", {"-define", "bmp:subtype=RGB555"}, 1},
        {"rgb.png", {"-depth", "8"}, 0},
        {"grey.png", {"-colorspace", "gray", "-depth", "8"}, 0},
        {"PNG8:pal.png", {"-colors", "9"}, 0},
        {"deep.png", {"-depth", "16"}, 1},
        {"grey.pgm", {"-colorspace", "gray", "-depth", "8"}, 0},
        {"bw.pbm", {"-type", "bilevel"}, 0},
        {"rgb.ppm", {"-depth", "8"}, 0},
        {"deep.ppm", {"-depth", "16"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part before ':' selects convert's output format. Without a colon, find gives npos
        // and npos + 1 wraps to 0, so the whole name is kept.
        const std::string file = (dir / c.name.substr(c.name.find(':') + 1)).string();
        std::vector<std::string> argv = {"convert", source};
        argv.insert(argv.end(), c.make.begin(), c.make.end());
        // For example "BMP3:" followed by the path makes convert write that BMP variant.
        argv.push_back(c.name.find(':') != std::string::npos ? c.name.substr(0, c.name.find(':') + 1) + file : file);
        Tool(argv);
        const Bitmap bitmap = Load(ReadFileBytes(file));
        ASSERT_EQ(bitmap.GetWidth(), 13);
        ASSERT_EQ(bitmap.GetHeight(), 7);
        // The reference is the written file decoded by convert, not the source, so palette and
        // depth losses are the same on both sides.
        const std::string expected = Tool({"convert", file, "-depth", "8", "rgb:-"});
        // Palettes, grey and 16-bit samples are all compared as 8-bit RGB triples.
        EXPECT_LE(MaxDifference(Pixels(bitmap.Converted(TPixelFormat::pf24bit)), expected), c.tolerance);
        EXPECT_EQ(expected.size(), 13u * 7u * 3u);
    }
}

TEST(Bitmap, ReadsJpegAsDjpegDecodesIt) {
    const qz::testing::TempDir temporary("qz-bitmap");
    const fs::path& dir = temporary.Path();
    const std::string source = (dir / "src.ppm").string();
    Tool({"convert", "-seed", "4", "-size", "19x11", "plasma:fractal", source});
    const std::vector<std::vector<std::string>> encoders = {
        {"cjpeg", "-outfile", "", source}, {"cjpeg", "-grayscale", "-outfile", "", source},
        {"cjpeg", "-progressive", "-outfile", "", source}};
    // argv is a copy, so the empty placeholder after "-outfile" can be set to the path on each
    // pass.
    for (std::vector<std::string> argv : encoders) {
        SCOPED_TRACE(argv[1]);
        const std::string file = (dir / "x.jpg").string();
        argv[argv.size() - 2] = file;
        Tool(argv);
        const std::string data = ReadFileBytes(file);
        MemoryStream stream(data);
        JpegImage jpeg;
        jpeg.LoadFromStream(stream);
        // JpegImage keeps the file's bytes unchanged.
        EXPECT_EQ(jpeg.GetData(), data);
        EXPECT_EQ(jpeg.GetWidth(), 19);
        EXPECT_EQ(jpeg.GetHeight(), 11);
        const bool grey = argv[1] == "-grayscale";
        EXPECT_EQ(jpeg.GetComponents(), grey ? 1 : 3);
        // djpeg's PNM: the samples follow the header's last newline.
        const std::string pnm = Tool({"djpeg", "-pnm", file});
        // The PNM header's length varies, so the samples are taken as the last width × height ×
        // components bytes.
        const std::string samples = pnm.substr(pnm.size() - (grey ? 19u * 11u : 19u * 11u * 3u));
        EXPECT_EQ(Pixels(jpeg.ToBitmap()), samples);
        EXPECT_EQ(Pixels(Load(data)), samples);
    }
}

TEST(Bitmap, JpegCmykHeaderAndColours) {
    const qz::testing::TempDir temporary("qz-bitmap");
    const fs::path& dir = temporary.Path();
    const std::string file = (dir / "cmyk.jpg").string();
    // Pure red stored as CMYK.
    Tool({"convert", "-size", "8x8", "xc:#FF0000", "-colorspace", "cmyk", file});
    MemoryStream stream(ReadFileBytes(file));
    JpegImage jpeg;
    jpeg.LoadFromStream(stream);
    EXPECT_EQ(jpeg.GetComponents(), 4);
    EXPECT_TRUE(jpeg.GetAdobeInverted());
    const Bitmap rgb = jpeg.ToBitmap();
    // Pixel 4 of row 4 starts at byte 12 (4 × 3); red is near 255 and green and blue are near 0,
    // which allows for rounding in the CMYK conversion.
    EXPECT_GE(rgb.ScanLine(4)[12], 250);
    EXPECT_LE(rgb.ScanLine(4)[13], 5);
    EXPECT_LE(rgb.ScanLine(4)[14], 5);
}

// Rows stored top-down (negative height), a short OS/2 header, and bit
// fields with alpha.
TEST(Bitmap, TopDownRowsAndAlphaBitFields) {
    // Two rows of one 24-bit pixel each, padded to four bytes.
    const std::string topDown =
        BmpFile(1, -2, 24, 0, "", std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8));
    // BMP stores BGR. Top-down, the first stored row is the top, so 01 02 03 reads as 03 02 01 in
    // the first row.
    EXPECT_EQ(Pixels(Load(topDown)), std::string("\x03\x02\x01\x06\x05\x04", 6));
    const std::string bottomUp =
        BmpFile(1, 2, 24, 0, "", std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8));
    // Bottom-up, the first stored row is the bottom one, so the rows come out in reverse order.
    EXPECT_EQ(Pixels(Load(bottomUp)), std::string("\x06\x05\x04\x03\x02\x01", 6));

    // A short OS/2 2.x header: 32-bit sizes in 16 bytes.
    std::string os2 = "BM";
    // File size 34 = 14 + 16 + 4 pixel bytes, offset 30 = 14 + 16, header size 16, width 1, height
    // 1.
    for (uint32_t v : {34u, 0u, 30u, 16u, 1u, 1u}) Put32(os2, v);
    // One plane, 24 bits (0x18), then one BGR pixel padded to four bytes.
    os2 += std::string("\x01\x00\x18\x00\x01\x02\x03\x00", 8);
    EXPECT_EQ(Pixels(Load(os2)), std::string("\x03\x02\x01", 3));

    std::string masks;
    // Four-bit masks for red, green, blue and alpha, in that order.
    for (uint32_t m : {0x0000F000u, 0x00000F00u, 0x000000F0u, 0x0000000Fu}) Put32(masks, m);
    // 16-bit pixels 0xF08F: red 15, green 0, blue 8, alpha 15, with
    // BI_ALPHABITFIELDS.
    const Bitmap alpha = Load(BmpFile(1, 1, 16, 6, masks, std::string("\x8F\xF0\x00\x00", 4)));
    // An alpha mask makes the result 32-bit. Four-bit values scale by 17: 15 becomes 255 and 8
    // becomes 136 (0x88).
    EXPECT_EQ(alpha.GetPixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(Pixels(alpha), std::string("\xFF\x00\x88\xFF", 4));
}

// What the writer makes, an outside reader reads as the same pixels, the
// alpha channel included.
TEST(Bitmap, WritesBitmapFilesOthersRead) {
    const qz::testing::TempDir temporary("qz-bitmap");
    const fs::path& dir = temporary.Path();
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        Bitmap bitmap(5, 3, format);
        // Each byte gets a different value, so swapped channels or reversed rows change the
        // result.
        for (int32_t y = 0; y < 3; ++y)
            for (int64_t i = 0; i < bitmap.GetRowBytes(); ++i)
                bitmap.ScanLine(y)[i] = static_cast<uint8_t>(37 * y + 11 * i + 1);
        MemoryStream stream;
        bitmap.SaveToStream(stream);
        const std::string file = (dir / "out.bmp").string();
        WriteFileBytes(file, stream.Bytes());
        const bool alpha = format == TPixelFormat::pf32bit;
        // convert reads the saved file back as raw RGB or RGBA, and this must equal the bitmap's
        // own rows.
        EXPECT_EQ(Tool({"convert", file, "-depth", "8", alpha ? "rgba:-" : "rgb:-"}), Pixels(bitmap));
        // Saving left the stream at its end, so it is rewound to read back what was written.
        stream.SetPosition(0);
        Bitmap back;
        back.LoadFromStream(stream);
        EXPECT_EQ(back.GetPixelFormat(), format);
        EXPECT_EQ(Pixels(back), Pixels(bitmap));
    }
}

TEST(Bitmap, Conversions) {
    Bitmap rgba(3, 1, TPixelFormat::pf32bit);
    // Three RGBA pixels; the middle one is fully transparent.
    const uint8_t pixels[] = {200, 100, 50, 255, 0, 0, 0, 0, 10, 20, 30, 255};
    std::copy(std::begin(pixels), std::end(pixels), rgba.ScanLine(0));
    // The transparent pixel shows white; grey is the luminance.
    EXPECT_EQ(Pixels(rgba.Converted(TPixelFormat::pf24bit)),
              std::string("\xC8\x64\x32\xFF\xFF\xFF\x0A\x14\x1E", 9));
    // The expected values fit weights of 0.299, 0.587 and 0.114: 200, 100, 50 gives 124 (0x7C) and
    // 10, 20, 30 gives 18 (0x12).
    EXPECT_EQ(Pixels(rgba.Converted(TPixelFormat::pf8bit)), std::string("\x7C\xFF\x12", 3));
    // As this test expects, 1-bit rows give one byte per pixel here, 0 or 255, and only the white
    // pixel is set.
    EXPECT_EQ(Pixels(rgba.Converted(TPixelFormat::pf1bit)), std::string("\x00\xFF\x00", 3));
}

// Data that is no picture, or a picture past the limits, is refused before
// any pixels are allocated.
TEST(Bitmap, RefusesBadAndHugePictures) {
    // At 24 bits, 100000 × 100000 pixels would need 30 GB, so that header must be refused from the
    // header alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"text", "hello, world"},
        {"huge bitmap", BmpFile(100000, 100000, 24, 0, "", "")},
        {"negative width", BmpFile(-5, 5, 24, 0, "", std::string(64, '\0'))},
        {"most negative height", BmpFile(1, INT32_MIN, 24, 0, "", std::string(64, '\0'))},
        {"no pixels", BmpFile(0, 5, 24, 0, "", "")},
        {"truncated rows", BmpFile(4, 4, 24, 0, "", std::string(20, '\0'))},
        {"RLE", BmpFile(1, 1, 8, 1, "", std::string(8, '\0'))},
        {"bits 7", BmpFile(1, 1, 7, 0, "", std::string(8, '\0'))},
        {"huge PPM", "P6\n100000 100000\n255\n"},
        {"PPM number overflow", "P6\n99999999999999999999 1\n255\n"},
        {"truncated PPM", "P6\n4 4\n255\nabc"},
        {"PPM max 0", "P5\n1 1\n0\n\x01"},
        {"bad PNG", "\x89PNG\r\n\x1a\nrubbish"},
        {"bad JPEG", "\xFF\xD8\xFF\xE0rubbish"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Load(bytes), EImageError);
    }
    MemoryStream notJpeg("BM not a jpeg");
    JpegImage jpeg;
    EXPECT_THROW(jpeg.LoadFromStream(notJpeg), EImageError);
    EXPECT_THROW(Bitmap(0, 1, TPixelFormat::pf8bit), EImageError);
    // 65536 × 65536 one-byte pixels would be 4 GiB.
    EXPECT_THROW(Bitmap(1 << 16, 1 << 16, TPixelFormat::pf8bit), EImageError);
}
