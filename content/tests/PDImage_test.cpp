// Image XObjects: their properties, sample unpacking, the colour map, the
// export formats and decoding to rasters, on ordinary and hostile images.

#include "content/device/PDImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "content/colour/ImageRaster.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDImageColorMap.h"
#include "content/colour/PDImageStream.h"
#include "content/tests/ContentTestSupport.h"
#include "content/state/PDState.h"
#include "content/tests/ParsedObject.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/PDResource.h"
#include "filters/PDFilterManager.h"
#include "platform/Bitmap.h"
#include "platform/JpegEncoder.h"
#include "platform/Streams.h"
#include "testing/Jbig2Encoder.h"
#include "testing/JpxEncoder.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

using testing::OnePageFile;

// Parses one PDF object from text into an owned object; the tests use it for colour spaces,
// /Decode arrays and an inline image's dictionary.
std::unique_ptr<core::TqzPDBaseObject> ParseImageObject(const std::string& text) { return testing::ParseDirectObject(text); }

// A page whose resources name image objects Im4, Im5 ... (objects 4, 5 ...).
struct ImageFile {
    // Builds the page from the resource text that Resources makes, so the page names exactly
    // `count` images before any object is set.
    explicit ImageFile(int32_t count) : File(Resources(count)) {}
    // For count 2 this gives "/Im4 4 0 R /Im5 5 0 R " in the XObject dictionary. The page also
    // binds the colour space name /Pal to object 40, so any image naming /Pal needs object 40 set
    // before Load.
    static std::string Resources(int32_t count) {
        std::string names;
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(4 + i);
            names += "/Im" + n + " " + n + " 0 R ";
        }
        return "/Resources << /XObject << " + names + ">> /ColorSpace << /Pal 40 0 R >> >>";
    }
    // Looks the name "Im" + number up through the page's resources and casts the result to an
    // image. EXPECT_NE records a failure tagged with the number, so a test shows which image was
    // missing.
    TqzPDImage& Image(int32_t number) {
        auto* image = dynamic_cast<TqzPDImage*>(
            File.Page().GetResource()->LookUpXObject("Im" + std::to_string(number)));
        EXPECT_NE(image, nullptr) << number;
        return *image;
    }
    // Objects go into File.Builder first; File.Load must come after the last of them is set,
    // because lookups read what was loaded.
    OnePageFile File;
};

// Narrows each int to one char, so values 0 to 255 give one byte each. For example, Bytes({0x1F})
// is a single byte, not the text "31".
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Rewinds before reading, so the result is the whole stream wherever its position was. The
// position then ends at Size().
std::string StreamText(platform::MemoryStream& stream) {
    stream.SetPosition(0);
    std::string out(static_cast<size_t>(stream.Size()), '\0');
    stream.Read(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

// Checks what the image reads from its dictionary, including abbreviated keys, non-integer or
// negative numbers, and a soft mask that names itself.
TEST(PDImage, PropertiesFromTheDictionary) {
    // Six images, Im4 to Im9, one for each object set below.
    ImageFile f(6);
    // 3 x 2 pixels of three 8-bit components: 3 * 2 * 3 = 18 bytes of data.
    f.File.Builder.SetStream(4, "<< /Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                                "/Interpolate true >>", std::string(18, 'x'));
    // Only the abbreviated keys /W, /H and /IM are given, and in a stream object. The checks below
    // expect them to be read all the same.
    f.File.Builder.SetStream(5, "<< /Subtype /Image /W 7 /H 5 /IM true >>", "");
    // Width 2.5 and height /X are not integers. The checks expect 0 and -1 for them, and expect
    // /Pal to resolve through the page's resources.
    f.File.Builder.SetStream(6, "<< /Subtype /Image /Width 2.5 /Height /X /BPC 4 /CS /Pal >>", "");
    // A negative width is expected to read as 0, the same as the non-integer width above.
    f.File.Builder.SetStream(7, "<< /Subtype /Image /Width -1 >>", "");
    f.File.Builder.SetStream(8, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                "/Filter /DCTDecode >>", "");
    // /Mask holds ten numbers, read as five min/max pairs. /SMask points back at object 9 itself.
    f.File.Builder.SetStream(9, "<< /Subtype /Image /Mask [1 2 3 4.5 5 6 7 8 9 10] /SMask 9 0 R >>", "");
    // Two palette entries: red and green.
    f.File.Builder.Set(40, "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    // Load comes after every Set so that all the objects above are present.
    f.File.Load();

    TqzPDImage& rgb = f.Image(4);
    EXPECT_EQ(rgb.GetWidth(), 3);
    EXPECT_EQ(rgb.GetHeight(), 2);
    EXPECT_EQ(rgb.GetBitsPerComponent(), 8);
    EXPECT_FALSE(rgb.GetImageMask());
    ASSERT_NE(rgb.GetColorSpace(), nullptr);
    EXPECT_EQ(rgb.GetColorSpace()->GetMode(), TqzColorSpaceMode::csDeviceRGB);
    EXPECT_FALSE(rgb.GetInterpolate());
    EXPECT_TRUE(rgb.GetColorMap()->IsOk());
    // With no /Filter the image type is expected to be stFile. With /DCTDecode it is stDCT, as
    // object 8 shows below.
    EXPECT_EQ(rgb.GetImageType(), core::TqzStreamType::stFile);
    EXPECT_EQ(rgb.GetAlphaComp(), -1);

    TqzPDImage& mask = f.Image(5);
    EXPECT_EQ(mask.GetWidth(), 7);
    EXPECT_EQ(mask.GetHeight(), 5);
    EXPECT_TRUE(mask.GetImageMask());
    // An image mask with no /BitsPerComponent reports 1 bit per component.
    EXPECT_EQ(mask.GetBitsPerComponent(), 1);

    TqzPDImage& odd = f.Image(6);
    // 2.5 read as a width gives 0, and the name /X gives -1.
    EXPECT_EQ(odd.GetWidth(), 0);
    EXPECT_EQ(odd.GetHeight(), -1);
    EXPECT_EQ(odd.GetBitsPerComponent(), 4);
    // A name the factory does not know comes from the page's resources.
    ASSERT_NE(odd.GetColorSpace(), nullptr);
    EXPECT_EQ(odd.GetColorSpace()->GetMode(), TqzColorSpaceMode::csIndexed);

    EXPECT_EQ(f.Image(7).GetWidth(), 0);
    EXPECT_EQ(f.Image(8).GetImageType(), core::TqzStreamType::stDCT);

    // A soft mask naming itself is read once: masks have no masks.
    TqzPDImage& keyed = f.Image(9);
    // The pairs are (1,2), (3,4.5), (5,6), (7,8), (9,10). So Min[1] is 3, Max[1] is 4.5 and Max[3]
    // is 8, with decimals kept.
    EXPECT_TRUE(keyed.GetHasColorKeyMask());
    EXPECT_EQ(keyed.GetColorKeyMin()[1], 3);
    EXPECT_EQ(keyed.GetColorKeyMax()[1], 4.5);
    EXPECT_EQ(keyed.GetColorKeyMax()[3], 8);
    ASSERT_NE(keyed.GetSoftmask(), nullptr);
    EXPECT_EQ(keyed.GetSoftmask()->GetSoftmask(), nullptr);
    // /Mask here is an array, so it fills the colour key and leaves GetMask null.
    EXPECT_EQ(keyed.GetMask(), nullptr);
}

// Each case unpacks the first row and compares one output byte per sample. Each case also names a
// depth whose sample values are traced in the case's data.
TEST(PDImageStream, UnpacksEveryDepthAndPadsShortData) {
    struct Case {
        int bits, comps, width;
        std::string data;
        std::vector<int> row0;
    };
    // Worked values: 4-bit 0x1F splits into 1 and 15. 2-bit 0x1B is 00 01 10 11, then 0x80 gives
    // 10, which is 2. 16-bit keeps the high byte, so 0x1234 gives 0x12. When 4-bit data runs
    // short, the missing sample reads 15, the top of its range, just as 8-bit reads 255.
    const std::vector<Case> cases = {
        {4, 1, 2, Bytes({0x1F}), {1, 15}},
        {1, 1, 10, Bytes({0xA5, 0xC0}), {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {2, 1, 5, Bytes({0x1B, 0x80}), {0, 1, 2, 3, 2}},
        {8, 3, 1, Bytes({1, 2, 3}), {1, 2, 3}},
        {16, 1, 2, Bytes({0x12, 0x34, 0xAB, 0xCD}), {0x12, 0xAB}},
        {8, 1, 3, Bytes({7}), {7, 255, 255}},  // past the end reads 255
        {4, 1, 3, Bytes({0x12}), {1, 2, 15}},
    };
    for (const Case& c : cases) {
        // An empty dictionary means no filter, so the reader sees the bytes as they are.
        core::TqzPDStream stream(std::make_shared<core::TqzMemoryStream>(c.data),
                                 std::make_unique<core::TqzPDDictionary>());
        // Arguments are bits per component, components per pixel and pixels per row. Together they
        // set how many bits make one row before the next byte boundary.
        TqzPDImageStream reader(&stream, c.bits, c.comps, c.width);
        // Returns one byte per sample, unpacked from the packed row.
        const uint8_t* line = reader.GetLine();
        for (size_t i = 0; i < c.row0.size(); ++i)
            EXPECT_EQ(line[i], c.row0[i]) << c.bits << " bits, sample " << i;
    }
    // Rows start on byte boundaries; pixels come row after row.
    core::TqzPDStream stream(std::make_shared<core::TqzMemoryStream>(Bytes({0x80, 0x40})),
                             std::make_unique<core::TqzPDDictionary>());
    // Two 1-bit pixels per row. Row 0 is 0x80, giving 1 then 0. The other six bits are padding,
    // and row 1 starts at 0x40, giving 0 then 1.
    TqzPDImageStream reader(&stream, 1, 1, 2);
    std::vector<int> pixels;
    for (int i = 0; i < 4; ++i) {
        // Starts at 9 so the check shows that GetPixel wrote 0 or 1 over it.
        uint8_t pix = 9;
        reader.GetPixel(&pix);
        pixels.push_back(pix);
    }
    EXPECT_EQ(pixels, (std::vector<int>{1, 0, 0, 1}));
    // Reset rewinds to the first row. SkipLine then passes row 0, so GetLine returns row 1, whose
    // sample 1 is 1.
    reader.Reset();
    reader.SkipLine();
    EXPECT_EQ(reader.GetLine()[1], 1);
}

// Covers how /Decode flips palette indices, how a /Decode of the wrong length is refused but the
// default ranges still work, and when a map is not OK.
TEST(PDImageColorMap, DecodeRangesIndexedAndMismatches) {
    // Hival 3, with four entries: red, green, blue and white.
    auto palette = MakeColorSpace(
        ParseImageObject("[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]").get(), {});
    ASSERT_NE(palette, nullptr);
    struct Case {
        const char* decode;
        std::vector<int> reds;  // red byte of samples 0..3 through the palette
    };
    const std::vector<Case> cases = {
        {nullptr, {255, 0, 0, 255}},
        {"[0 3]", {255, 0, 0, 255}},
        {"[3 0]", {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        auto decode = c.decode != nullptr ? ParseImageObject(c.decode) : nullptr;
        // 2 bits per component gives samples 0 to 3. For an Indexed space the default range is 0
        // to 2^2 - 1, so "[0 3]" maps the same way as no /Decode.
        TqzPDImageColorMap map(2, palette.get(), decode.get());
        EXPECT_TRUE(map.IsOk());
        std::vector<int> blues;
        for (uint8_t s = 0; s < 4; ++s) {
            TqzRGB rgb;
            map.GetRGB(&s, 0, rgb);
            blues.push_back(static_cast<int>(rgb.B * 255 / kColorOne));
        }
        // Entries 2 and 3 hold blue: samples 2 and 3, or 0 and 1 reversed.
        EXPECT_EQ(blues, c.decode != nullptr && std::string(c.decode) == "[3 0]" ? (std::vector<int>{255, 255, 0, 0})
                                                                                   : (std::vector<int>{0, 0, 255, 255}))
            << (c.decode ? c.decode : "none");
    }

    auto rgb = MakeColorSpace(ParseImageObject("/DeviceRGB").get(), {});
    // DeviceRGB needs six /Decode numbers. Four makes the map not OK.
    auto shortDecode = ParseImageObject("[1 0 0 1]");
    TqzPDImageColorMap mismatch(8, rgb.get(), shortDecode.get());
    EXPECT_FALSE(mismatch.IsOk());
    // Not OK, yet the default ranges still map samples.
    const uint8_t white[3] = {255, 255, 255};
    TqzRGB out;
    // Even so, the default 0 to 1 ranges map 255 to full red, and GetDecodeHigh(0) stays 1.0.
    mismatch.GetRGB(white, 0, out);
    EXPECT_EQ(out.R, kColorOne);
    EXPECT_EQ(mismatch.GetDecodeHigh(0), 1.0);
    // /Decode must be an array; a plain number is refused as well.
    auto notArray = ParseImageObject("5");
    EXPECT_FALSE(TqzPDImageColorMap(8, rgb.get(), notArray.get()).IsOk());
    // 7 is not a depth the map accepts, with or without /Decode.
    EXPECT_FALSE(TqzPDImageColorMap(7, rgb.get(), nullptr).IsOk());
    EXPECT_EQ(TqzPDImageColorMap(8, rgb.get(), nullptr).Copy(), nullptr);

    // A Separation whose function is not run maps through the fallback.
    auto spot = MakeColorSpace(ParseImageObject("[/Separation /Spot /DeviceCMYK 9]").get(), {});
    TqzPDImageColorMap sepMap(8, spot.get(), nullptr);
    const uint8_t full = 255;
    // Set to -1 so that the check shows GetRGB wrote a non-negative red.
    TqzRGB sepRGB{-1, -1, -1};
    sepMap.GetRGB(&full, 0, sepRGB);
    EXPECT_GE(sepRGB.R, 0);
}

// Checks which format SaveToStream picks and what bytes it writes. The JPEG parts need cjpeg on
// the path.
TEST(PDImage, ExportsPbmJpegAndBitmap) {
    ImageFile f(4);
    // 10 x 3 one-bit gray: two bytes a row.
    const std::string bits = Bytes({0xF0, 0x00, 0x0F, 0xC0, 0xAA, 0x40});
    f.File.Builder.SetStream(4, "<< /Subtype /Image /Width 10 /Height 3 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
                             bits);
    // Stays empty without cjpeg, so objects 5 and 6 then hold no JPEG data and the test stops at
    // the skip below.
    std::string jpeg;
    qz::testing::TempDir dir;
    if (qz::testing::HaveTool("cjpeg")) {
        // A 2 x 2 binary PPM whose twelve colour bytes are all 0x80. The inline check at the end
        // relies on that mid grey.
        const auto ppm = dir.Write("in.ppm", "P6\n2 2\n255\n" + std::string(12, '\x80'));
        const auto pgm = dir.Write("in.pgm", "P5\n2 2\n255\n" + std::string(4, '\x80'));
        qz::testing::RunProgram({"cjpeg", "-outfile", dir.File("rgb.jpg").string(), ppm.string()});
        qz::testing::RunProgram({"cjpeg", "-outfile", dir.File("gray.jpg").string(), pgm.string()});
        // Only rgb.jpg is read back. Object 6 therefore holds the same RGB JPEG data under a
        // DeviceGray dictionary.
        std::ifstream in(dir.File("rgb.jpg"), std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Two line-end bytes go before the JPEG data; the JPEG export below is expected to drop them.
    f.File.Builder.SetStream(5, "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                                "/Filter /DCTDecode >>", "\r\n" + jpeg);
    f.File.Builder.SetStream(6, "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                "/Filter /DCTDecode >>", jpeg);
    // Two pixels: red, then blue.
    f.File.Builder.SetStream(7, "<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
                             Bytes({255, 0, 0, 0, 0, 255}));
    f.File.Load();

    platform::MemoryStream pbm;
    // Starts at ofBMP; SaveToStream writes the format it chose back into this variable.
    TqzOutFormat format = TqzOutFormat::ofBMP;
    f.Image(4).SaveToStream(pbm, true, format);
    EXPECT_EQ(format, TqzOutFormat::ofPBM);
    // The stream is expected to be rewound to 0 after saving.
    EXPECT_EQ(pbm.Position(), 0);
    // The header uses \r separators, and every data byte is inverted, padding bits too. 0xF0 0x00
    // become 0x0F 0xFF, and 0xC0 becomes 0x3F. In the PDF data a 1 bit is white, while in PBM a 1
    // bit is black.
    EXPECT_EQ(StreamText(pbm), "P4\r10 3\r" + Bytes({0x0F, 0xFF, 0xF0, 0x3F, 0x55, 0xBF}));

    platform::MemoryStream bmp;
    f.Image(7).SaveToStream(bmp, true, format);
    EXPECT_EQ(format, TqzOutFormat::ofBMP);
    platform::Bitmap back;
    bmp.SetPosition(0);
    // Loads the bitmap back from the start to check its size and first row.
    back.LoadFromStream(bmp);
    ASSERT_EQ(back.GetWidth(), 2);
    EXPECT_EQ(back.ScanLine(0)[0], 255);  // red
    EXPECT_EQ(back.ScanLine(0)[5], 255);  // blue

    // Every check from here on uses JPEG data made by cjpeg.
    if (jpeg.empty()) GTEST_SKIP() << "cjpeg is not installed";
    platform::MemoryStream asJpeg;
    f.Image(5).SaveToStream(asJpeg, true, format);
    EXPECT_EQ(format, TqzOutFormat::ofJPEG);
    // The bytes out match the JPEG file exactly, without the two leading bytes stored in object 5.
    EXPECT_EQ(StreamText(asJpeg), jpeg);  // leading line ends dropped
    platform::MemoryStream notJpeg;
    // With the flag false, even DCT data is written as a bitmap.
    f.Image(5).SaveToStream(notJpeg, false, format);
    EXPECT_EQ(format, TqzOutFormat::ofBMP);
    platform::MemoryStream grayDct;
    // A DCT image under DeviceGray is written as a bitmap even when the flag is true.
    f.Image(6).SaveToStream(grayDct, true, format);
    EXPECT_EQ(format, TqzOutFormat::ofBMP);

    // An inline image, abbreviated keys and all, keeps no JPEG data apart.
    auto dict = ParseImageObject("<< /W 2 /H 2 /BPC 8 /CS /RGB /F /DCT >>");
    // The dictionary is released into a TqzPDDictionary for GetFilter. GetFilter takes both it and
    // the data and returns the filtered image stream.
    auto stream = filters::TqzPDFilterManager::GetFilter(
        std::unique_ptr<core::TqzPDDictionary>(static_cast<core::TqzPDDictionary*>(dict.release())),
        std::make_shared<core::TqzMemoryStream>(jpeg));
    ASSERT_NE(stream, nullptr);
    // No owning objects are passed, only the stream. The checks expect this to make an inline
    // image that reads /W 2 from the abbreviated keys.
    TqzPDImage inlineImage(nullptr, nullptr, std::move(stream));
    EXPECT_TRUE(inlineImage.GetIsInlineImage());
    EXPECT_EQ(inlineImage.GetWidth(), 2);
    platform::MemoryStream inlineOut;
    // The inline DCT image is written as a bitmap, not as JPEG.
    inlineImage.SaveToStream(inlineOut, true, format);
    EXPECT_EQ(format, TqzOutFormat::ofBMP);
    TqzImageRaster raster;
    ASSERT_TRUE(DecodeImageRaster(inlineImage, raster));
    // The JPEG was made from 0x80 samples, so the first red byte is near 128. The tolerance of 2
    // allows for JPEG loss.
    EXPECT_NEAR(raster.RGBA[0], 128, 2);
}

// The raster of one image object made from `dict` and `data`.
struct Decoded {
    // The value DecodeImageRaster returned.
    bool ok = false;
    TqzImageRaster raster;
    // Takes every fourth byte from index 3 on: the alpha of each pixel of the RGBA raster.
    std::vector<int> Alpha() const {
        std::vector<int> out;
        for (size_t i = 3; i < raster.RGBA.size(); i += 4) out.push_back(raster.RGBA[i]);
        return out;
    }
    // Takes byte c of each pixel, so Channel(0) is red. For a grey raster, which has one byte a
    // pixel, only Channel(0) is used, through the raw bytes.
    std::vector<int> Channel(size_t c) const {
        std::vector<int> out;
        for (size_t i = c; i < raster.RGBA.size(); i += 4) out.push_back(raster.RGBA[i]);
        return out;
    }
};

using ExtraObjects = std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>;

// Each call builds a fresh one-image file, so nothing carries over between cases. By default it
// decodes at the image's size, with no bounds and in RGBA form.
Decoded DecodeWith(const std::string& dict, const std::string& data, const ExtraObjects& extra = {},
                   TqzRasterSize size = TqzRasterSize::Image, TqzRasterBounds bounds = {},
                   TqzRasterForm form = TqzRasterForm::Rgba) {
    ImageFile f(1);
    f.File.Builder.SetStream(4, dict, data);
    for (const auto& [number, object] : extra) f.File.Builder.SetStream(number, object.first, object.second);
    // Hival 255 but only 3 lookup bytes. The /Pal case in ColourSpacesDecodeAndDepths relies on
    // this short palette.
    f.File.Builder.Set(40, "[/Indexed /DeviceRGB 255 <102030>]");
    f.File.Load();
    Decoded d;
    // Size, bounds and form all go to the decoder; false leaves the raster as the checks in
    // HostileAndUndecodableImagesGiveFalse expect.
    d.ok = DecodeImageRaster(f.Image(4), d.raster, size, bounds, form);
    return d;
}

// Each case decodes the same image twice: once in plain RGBA and once asking for grey where
// possible. It compares the two, pixel for pixel.
TEST(ImageRaster, BilevelScansDrawnSmallMayTakeAByteAPixel) {
    // 16 x 4 samples, into 4 x 2 cells or at their own size: where asked,
    // one component whose values all give opaque greys, without a mask,
    // gives a byte a pixel, the grey the RGBA raster has; anything else stays
    // RGBA.
    const std::string bilevel = "<< /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 1 ";
    // 16 one-bit samples are 2 bytes a row, so 8 bytes cover 4 rows.
    const std::string data = Bytes({0xF0, 0x0F, 0xFF, 0x00, 0x81, 0x18, 0xAA, 0x55});
    const ExtraObjects softMask = {{5, {"<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
                                        Bytes({255})}}};
    std::string bytes;
    // 192 bytes is 16 * 4 * 3, enough for the RGB case. The grey cases use the first 64. Each byte
    // is i * 53 mod 256.
    for (int32_t i = 0; i < 192; ++i) bytes.push_back(static_cast<char>(i * 53 % 256));
    const std::string eightBit = "<< /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 8 ";
    struct Case {
        const char* name;
        std::string dict;
        ExtraObjects extra;
        TqzRasterBounds bounds;
        bool grey;
        // Picks the 192-byte data instead of the 8 bilevel bytes.
        bool bytesPerSample = false;
    };
    const std::vector<Case> cases = {
        {"grey", bilevel + "/ColorSpace /DeviceGray >>", {}, {4, 2}, true},
        {"8-bit grey", eightBit + "/ColorSpace /DeviceGray >>", {}, {4, 2}, true, true},
        {"8-bit grey inverted", eightBit + "/ColorSpace /DeviceGray /Decode [1 0] >>", {}, {4, 2}, true, true},
        {"8-bit colour", eightBit + "/ColorSpace /DeviceRGB >>", {}, {4, 2}, false, true},
        {"8-bit grey keyed", eightBit + "/ColorSpace /DeviceGray /Mask [0 10] >>", {}, {4, 2}, false, true},
        {"inverted", bilevel + "/ColorSpace /DeviceGray /Decode [1 0] >>", {}, {4, 2}, true},
        {"two greys of a palette", bilevel + "/ColorSpace [/Indexed /DeviceRGB 1 <000000808080>] >>", {}, {4, 2},
         true},
        {"red and white", bilevel + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000FFFFFF>] >>", {}, {4, 2}, false},
        {"soft mask", bilevel + "/ColorSpace /DeviceGray /SMask 5 0 R >>", softMask, {4, 2}, false},
        {"colour key", bilevel + "/ColorSpace /DeviceGray /Mask [0 0] >>", {}, {4, 2}, false},
        {"stencil", "<< /Subtype /Image /Width 16 /Height 4 /ImageMask true >>", {}, {4, 2}, false},
        {"at its own size", bilevel + "/ColorSpace /DeviceGray >>", {}, {16, 4}, true},
        {"8-bit grey at its own size", eightBit + "/ColorSpace /DeviceGray >>", {}, {16, 4}, true, true},
        {"4-bit palette of greys at its own size", "<< /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 4 "
         "/ColorSpace [/Indexed /DeviceGray 15 <00112233445566778899AABBCCDDEEFF>] >>", {}, {16, 4}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& samples = c.bytesPerSample ? bytes : data;
        // The same bounds and data both times; only the form differs.
        const Decoded rgba = DecodeWith(c.dict, samples, c.extra, TqzRasterSize::Finer, c.bounds);
        const Decoded asked =
            DecodeWith(c.dict, samples, c.extra, TqzRasterSize::Finer, c.bounds, TqzRasterForm::GreyWherePossible);
        ASSERT_TRUE(rgba.ok && asked.ok);
        // The RGBA form never reports grey.
        EXPECT_FALSE(rgba.raster.IsGrey);
        EXPECT_EQ(asked.raster.IsGrey, c.grey);
        ASSERT_EQ(asked.raster.Width, rgba.raster.Width);
        ASSERT_EQ(asked.raster.Height, rgba.raster.Height);
        // When grey is not possible, the bytes are expected to match the RGBA form exactly.
        if (!c.grey) {
            EXPECT_EQ(asked.raster.RGBA, rgba.raster.RGBA);
            continue;
        }
        // Grey form holds one byte a pixel. It must equal the RGBA red, with green equal to red
        // and every alpha 255.
        const std::vector<int> greys(asked.raster.RGBA.begin(), asked.raster.RGBA.end());
        EXPECT_EQ(greys, rgba.Channel(0));
        EXPECT_EQ(rgba.Channel(1), rgba.Channel(0));
        EXPECT_EQ(rgba.Alpha(), std::vector<int>(greys.size(), 255));
    }
}

// Each case decodes a one-row image and checks red within 2 and full alpha. The worked values are
// traced in the cases.
TEST(ImageRaster, ColourSpacesDecodeAndDepths) {
    struct Case {
        std::string dict;
        std::string data;
        std::vector<int> red;
    };
    const std::string head = "<< /Subtype /Image /Height 1 ";
    // 1-bit 0xA0 is 1010, inverted by /Decode [1 0] to 0, 255, 0, 255. 16-bit 0x8000 keeps its
    // high byte, 128. 4-bit 0xF0 is 15 then 0, giving 255 and 0. CMYK zeros give white. The
    // Separation function turns tint 1 into grey 0.
    const std::vector<Case> cases = {
        {head + "/Width 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", Bytes({255, 0, 0, 10, 20, 30}), {255, 10}},
        {head + "/Width 4 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0] >>", Bytes({0xA0}), {0, 255, 0, 255}},
        {head + "/Width 2 /BitsPerComponent 16 /ColorSpace /DeviceGray >>", Bytes({0xFF, 0xFF, 0x80, 0x00}), {255, 128}},
        {head + "/Width 2 /BitsPerComponent 4 /ColorSpace /DeviceGray >>", Bytes({0xF0}), {255, 0}},
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK >>", Bytes({0, 0, 0, 0}), {255}},
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 1 <00FF>] >>", Bytes({1}), {255}},
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace [/Separation /All /DeviceGray << /FunctionType 2 "
                "/Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >>",
         Bytes({255}), {0}},
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 "
                "/Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>] >>",
         Bytes({255, 0}), {255}},
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>",
         Bytes({255, 128, 128}), {255}},
        // A /Decode too short for RGB falls back to the default ranges.
        {head + "/Width 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [0 1] >>", Bytes({200, 0, 0}), {200}},
        // Indexed hival 255 over a 3-byte lookup: every entry reads 0.
        {head + "/Width 2 /BitsPerComponent 8 /ColorSpace /Pal >>", Bytes({0, 255}), {0, 0}},
        // A truncated stream: what is missing reads as 255.
        {head + "/Width 3 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", Bytes({7}), {7, 255, 255}},
    };
    // Every case must decode, give one pixel per expected red value and stay opaque, since none
    // has a mask.
    for (const Case& c : cases) {
        const Decoded d = DecodeWith(c.dict, c.data);
        ASSERT_TRUE(d.ok) << c.dict;
        EXPECT_EQ(d.raster.Width, static_cast<int32_t>(c.red.size())) << c.dict;
        EXPECT_FALSE(d.raster.IsStencil);
        const std::vector<int> red = d.Channel(0);
        for (size_t i = 0; i < c.red.size(); ++i) EXPECT_NEAR(red[i], c.red[i], 2) << c.dict << " pixel " << i;
        for (int a : d.Alpha()) EXPECT_EQ(a, 255) << c.dict;
    }
}

// Each dictionary is too large, has a zero width, an unsupported depth, no colour space, or a
// filter that cannot read "garbage data". Each must give false with an empty raster of width 0.
TEST(ImageRaster, HostileAndUndecodableImagesGiveFalse) {
    const std::vector<std::string> dicts = {
        "<< /Subtype /Image /Width 65536 /Height 32768 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
        "<< /Subtype /Image /Width 2147483647 /Height 2147483647 /BitsPerComponent 1 /ImageMask true >>",
        "<< /Subtype /Image /Width 0 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
        // Few pixels, yet rows of 32 million samples.
        "<< /Subtype /Image /Width 8000000 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceCMYK >>",
        "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 7 /ColorSpace /DeviceGray >>",
        "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 32 /ColorSpace /DeviceGray >>",
        "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 >>",
        "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /JPXDecode >>",
        "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /Unknown >>",
        "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode >>",
    };
    // The same garbage data for every dictionary, so only the dictionary decides the failure.
    for (const std::string& dict : dicts) {
        const Decoded d = DecodeWith(dict, "garbage data");
        EXPECT_FALSE(d.ok) << dict;
        EXPECT_TRUE(d.raster.RGBA.empty()) << dict;
        EXPECT_EQ(d.raster.Width, 0) << dict;
    }
}

// Alpha from image masks, colour keys, stencil /Mask, soft masks and a /Matte. Each case lists the
// alpha it expects per pixel.
TEST(ImageRaster, MasksGiveAlpha) {
    const std::string gray4 = "<< /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
    struct Case {
        std::string dict;
        std::string data;
        std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> extra;
        std::vector<int> alpha;
        bool stencil = false;
    };
    // 0x50 is 0101. An image mask paints its 0 samples, so alpha is 255, 0, 255, 0. For the
    // stencil /Mask, 0x40 gives samples 0 and 1, each stretched over two image pixels.
    const std::vector<Case> cases = {
        // An image mask paints its 0 samples; /Decode [1 0] its 1 samples.
        {"<< /Subtype /Image /Width 4 /Height 1 /ImageMask true >>", Bytes({0x50}), {}, {255, 0, 255, 0}, true},
        {"<< /Subtype /Image /Width 4 /Height 1 /ImageMask true /Decode [1 0] >>", Bytes({0x50}), {}, {0, 255, 0, 255},
         true},
        // Colour key: samples 10..20 are not painted.
        {gray4 + "/Mask [10 20] >>", Bytes({9, 10, 20, 21}), {}, {255, 0, 0, 255}},
        // A stencil mask of half the width, scaled up.
        {gray4 + "/Mask 5 0 R >>", Bytes({1, 2, 3, 4}),
         {{5, {"<< /Width 2 /Height 1 /ImageMask true >>", Bytes({0x40})}}}, {255, 255, 0, 0}},
        // A soft mask; the soft mask's own /SMask (itself) is ignored.
        {gray4 + "/SMask 5 0 R >>", Bytes({1, 2, 3, 4}),
         {{5, {"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 5 0 R >>",
               Bytes({0, 100, 200, 255})}}},
         {0, 100, 200, 255}},
        // A mask whose data cannot be read leaves the image opaque.
        {gray4 + "/SMask 5 0 R >>", Bytes({1, 2, 3, 4}),
         {{5, {"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /JPXDecode >>", "x"}}},
         {255, 255, 255, 255}},
    };
    // IsStencil is expected only for the image masks themselves.
    for (const Case& c : cases) {
        const Decoded d = DecodeWith(c.dict, c.data, c.extra);
        ASSERT_TRUE(d.ok) << c.dict;
        EXPECT_EQ(d.raster.IsStencil, c.stencil) << c.dict;
        EXPECT_EQ(d.Alpha(), c.alpha) << c.dict;
    }

    // /Matte: colours premultiplied over white come back unpremultiplied.
    const Decoded matte = DecodeWith(gray4 + "/SMask 5 0 R >>", Bytes({255, 191, 128, 0}),
                                     {{5, {"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                           "/Matte [1] >>",
                                           Bytes({0, 128, 255, 255})}}});
    ASSERT_TRUE(matte.ok);
    EXPECT_EQ(matte.Channel(0)[2], 128);
    EXPECT_NEAR(matte.Channel(0)[1], 128, 2);
}

// Masks of another size than the image are averaged down to the image, or the image is enlarged
// under them.
TEST(ImageRaster, MasksOfAnotherSizeAreResampled) {
    const std::string gray2 = "<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
    // An 8 x 2 mask for a 2 x 1 image: each image pixel covers 4 x 2 mask samples.
    const std::pair<int32_t, std::pair<std::string, std::string>> fine = {
        5, {"<< /Width 8 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
            Bytes({0, 100, 200, 255, 255, 255, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0})}};
    // At the image's size each pixel takes the mean of the 4 x 2 it covers.
    const Decoded mean = DecodeWith(gray2 + "/SMask 5 0 R >>", Bytes({0, 255}), {fine});
    ASSERT_TRUE(mean.ok);
    EXPECT_EQ(mean.Alpha(), (std::vector<int>{119, 63}));
    // Finer: the mask's own size, the image's pixels enlarged under it.
    const Decoded finer = DecodeWith(gray2 + "/SMask 5 0 R >>", Bytes({0, 255}), {fine}, TqzRasterSize::Finer);
    ASSERT_TRUE(finer.ok);
    EXPECT_EQ(finer.raster.Width, 8);
    EXPECT_EQ(finer.raster.Height, 2);
    EXPECT_EQ(finer.Alpha(), (std::vector<int>{0, 100, 200, 255, 255, 255, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0}));
    EXPECT_EQ(finer.Channel(0), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}));

    // A mask of several components is taken by its grey.
    EXPECT_EQ(DecodeWith(gray2 + "/SMask 5 0 R >>", Bytes({0, 255}),
                         {{5, {"<< /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceRGB >>",
                               Bytes({0xFF, 0xF0, 0x00})}}})
                  .Alpha(),
              (std::vector<int>{255, 0}));

    // A /Mask image that is no image mask shows the image where it is 1
    // (after its /Decode); a soft mask overrides /Mask.
    const std::string gray4 = "<< /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
    const std::string greyMask = "<< /Width 4 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray";
    // 0x50 gives 1-bit samples 0, 1, 0, 1; where a sample is 1 the image shows.
    EXPECT_EQ(DecodeWith(gray4 + "/Mask 5 0 R >>", Bytes({1, 2, 3, 4}), {{5, {greyMask + " >>", Bytes({0x50})}}})
                  .Alpha(),
              (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(DecodeWith(gray4 + "/Mask 5 0 R >>", Bytes({1, 2, 3, 4}),
                         {{5, {greyMask + " /Decode [1 0] >>", Bytes({0x50})}}})
                  .Alpha(),
              (std::vector<int>{255, 0, 255, 0}));
    // 0xF0 makes every stencil sample 1, so the stencil alone would hide every pixel. The all-255
    // soft mask is expected to win.
    EXPECT_EQ(DecodeWith(gray4 + "/Mask 5 0 R /SMask 6 0 R >>", Bytes({1, 2, 3, 4}),
                         {{5, {"<< /Width 4 /Height 1 /ImageMask true >>", Bytes({0xF0})}},
                          {6, {"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
                               Bytes({255, 255, 255, 255})}}})
                  .Alpha(),
              (std::vector<int>{255, 255, 255, 255}));
}

// Soft masks far larger than the image, with data that ends almost at once.
TEST(ImageRaster, HugeMasksStayWithinTheLimits) {
    const std::string gray1 = "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
    // A mask of 2^28 samples whose data ends after two bytes: the rows past
    // the end are counted, not read, and the raster grows only to its limit.
    const Decoded huge = DecodeWith(gray1 + "/SMask 5 0 R >>", Bytes({9}),
                                    {{5, {"<< /Width 16384 /Height 16384 /BitsPerComponent 1 /ColorSpace "
                                          "/DeviceGray >>",
                                          Bytes({0, 0})}}},
                                    TqzRasterSize::Finer);
    ASSERT_TRUE(huge.ok);
    // The finer raster is capped at kMaxMaskDetailPixels, yet stays square like the mask.
    EXPECT_LE(int64_t{huge.raster.Width} * huge.raster.Height, kMaxMaskDetailPixels);
    EXPECT_EQ(huge.raster.Width, huge.raster.Height);
    const std::vector<int> alpha = huge.Alpha();
    EXPECT_LT(alpha.front(), 255);  // the sixteen 0 samples, averaged in
    EXPECT_EQ(alpha.back(), 255);
    // Past the samples a mask may have, the image is drawn unmasked.
    const Decoded over = DecodeWith(gray1 + "/SMask 5 0 R >>", Bytes({9}),
                                    {{5, {"<< /Width 40000 /Height 40000 /BitsPerComponent 1 /ColorSpace "
                                          "/DeviceGray >>",
                                          Bytes({0, 0})}}},
                                    TqzRasterSize::Finer);
    ASSERT_TRUE(over.ok);
    EXPECT_EQ(over.raster.Width, 1);
    EXPECT_EQ(over.Alpha(), std::vector<int>{255});
}

// Drawing into bounds averages each cell of source samples. Every case below traces the expected
// numbers.
TEST(ImageRaster, BoundsAverageCellsAsTheRowsAreRead) {
    const std::string head = "<< /Subtype /Image /BitsPerComponent 8 ";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        ExtraObjects extra;
        TqzRasterBounds bounds;
        int32_t width, height;
        std::vector<int> red, alpha;
    };
    // 8 x 2 into 2 x 1: cell 0 is all zeros. Cell 1 holds seven 255s and one 0, and 7 * 255 / 8 =
    // 223.1 gives 223.
    const std::vector<Case> cases = {
        {"grey 8 x 2 into 2 x 1: the mean of each 4 x 2 cell", head + "/Width 8 /Height 2 /ColorSpace /DeviceGray >>",
         Bytes({0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 0}), {}, {2, 1}, 2, 1, {0, 223},
         {255, 255}},
        {"uneven cells: 5 columns into 2", head + "/Width 5 /Height 1 /ColorSpace /DeviceGray >>",
         Bytes({0, 0, 0, 90, 90}), {}, {2, 0}, 2, 1, {0, 60}, {255, 255}},
        {"within the bounds: as it is", head + "/Width 2 /Height 1 /ColorSpace /DeviceGray >>", Bytes({7, 9}), {},
         {4, 4}, 2, 1, {7, 9}, {255, 255}},
        // Colours weighted by alpha: the keyed-out red adds no red.
        {"colour key", head + "/Width 2 /Height 1 /ColorSpace /DeviceRGB /Mask [255 255 0 0 0 0] >>",
         Bytes({255, 0, 0, 0, 0, 255}), {}, {1, 1}, 1, 1, {0}, {128}},
        // A stencil keeps the share of its painted samples: one line of
        // eight, not a picked sample.
        {"stencil", "<< /Subtype /Image /Width 1 /Height 8 /ImageMask true >>", Bytes({0, 128, 128, 128, 128, 128,
                                                                                   128, 128}),
         {}, {1, 1}, 1, 1, {0}, {32}},
        // A mask finer than the image is taken to the bounds, not beyond.
        {"finer soft mask", head + "/Width 1 /Height 1 /ColorSpace /DeviceGray /SMask 5 0 R >>", Bytes({0}),
         {{5, {"<< /Width 4 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
               Bytes({0xF0, 0, 0, 0, 0, 0, 0, 0x10})}}},
         {2, 2}, 2, 2, {0, 0, 0, 0}, {63, 63, 0, 31}},
        // Image and soft mask of one size share their cells, so the /Matte
        // is undone from the averages: the colour weighted by alpha.
        {"matte", head + "/Width 2 /Height 1 /ColorSpace /DeviceGray /SMask 5 0 R >>", Bytes({255, 64}),
         {{5, {"<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [0] >>",
               Bytes({255, 64})}}},
         {1, 1}, 1, 1, {255}, {159}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeWith(c.dict, c.data, c.extra, TqzRasterSize::Finer, c.bounds);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.raster.Width, c.width);
        EXPECT_EQ(d.raster.Height, c.height);
        // Only the case already within its bounds is expected to come back unreduced.
        EXPECT_EQ(d.raster.Reduced, std::string(c.name) != "within the bounds: as it is");
        // A stencil's colour bytes are left out of the check.
        if (!d.raster.IsStencil) {
            EXPECT_EQ(d.Channel(0), c.red);
        }
        EXPECT_EQ(d.Alpha(), c.alpha);
    }

    // A 1-bit mask of 2^21 samples, lines of 2 rows every 64, into 8 x 8:
    // each cell keeps the lines' share (1/32), never one picked row.
    std::string rows;
    for (int32_t y = 0; y < 1024; ++y) rows += std::string(256, y % 64 < 2 ? '\xff' : '\0');
    const Decoded lined = DecodeWith(head + "/Width 1 /Height 1 /ColorSpace /DeviceGray /SMask 5 0 R >>", Bytes({0}),
                                     {{5, {"<< /Width 2048 /Height 1024 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                           "/Filter /FlateDecode >>",
                                           qz::testing::FlateCompress(rows)}}},
                                     TqzRasterSize::Finer, {8, 8});
    ASSERT_TRUE(lined.ok);
    EXPECT_EQ(lined.Alpha(), std::vector<int>(64, 7));
}

// The mean of each cell of the full raster, cells cut as the averaging cuts
// them (cell t spans [t * from / to, (t + 1) * from / to)), colours
// weighted by alpha.
std::vector<int> CellMeans(const TqzImageRaster& full, int32_t width, int32_t height) {
    // Cell t of `to` cells spans [t * from / to, (t + 1) * from / to) in integer steps. For 37
    // columns into 5 the edges are 0, 7, 14, 22, 29 and 37.
    std::vector<int> out;
    const int64_t sw = full.Width, sh = full.Height;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            // Colour sums are weighted by alpha; n counts the samples in the cell.
            uint64_t sums[4] = {}, n = 0;
            for (int64_t sy = y * sh / height; sy < (y + 1) * sh / height; ++sy) {
                for (int64_t sx = x * sw / width; sx < (x + 1) * sw / width; ++sx, ++n) {
                    const uint8_t* p = full.RGBA.data() + (sy * sw + sx) * 4;
                    for (size_t c = 0; c < 3; ++c) sums[c] += uint64_t{p[c]} * p[3];
                    sums[3] += p[3];
                }
            }
            // Each colour is the alpha-weighted mean, rounded. A cell with no alpha at all gives
            // colour 0.
            for (size_t c = 0; c < 3; ++c) out.push_back(sums[3] == 0 ? 0 : static_cast<int>((sums[c] + sums[3] / 2) / sums[3]));
            // Alpha is the plain mean over the cell's n samples, rounded half up.
            out.push_back(static_cast<int>((sums[3] + n / 2) / n));
        }
    }
    return out;
}

// Compares each reduced raster with CellMeans of the full-size decoding of the same random data,
// within 1.
TEST(ImageRaster, ReducedRastersAreTheMeansOfTheFullOnes) {
    // Bilevel images are averaged from their packed bits, others from their
    // pixels: either way each pixel is the mean of its cell of the image at
    // full size, whatever the widths' padding bits and the cells' cuts.
    std::mt19937 rng(11);
    const auto noise = [&](size_t bytes) {
        std::string data(bytes, '\0');
        for (char& b : data) b = static_cast<char>(rng());
        return data;
    };
    const std::string head = "<< /Subtype /Image ";
    struct Case {
        const char* name;
        std::string dict;
        int32_t width, height, bits, comps;
        TqzRasterBounds bounds;
    };
    const std::vector<Case> cases = {
        {"1-bit grey", "/BitsPerComponent 1 /ColorSpace /DeviceGray", 37, 23, 1, 1, {5, 4}},
        {"1-bit grey, /Decode [1 0]", "/BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0]", 64, 9, 1, 1, {7, 2}},
        {"image mask", "/ImageMask true", 37, 23, 1, 1, {5, 4}},
        {"image mask, /Decode [1 0], narrower only", "/ImageMask true /Decode [1 0]", 70, 5, 1, 1, {9, 5}},
        {"1-bit palette of two colours, wide cells", "/BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
         300, 40, 1, 1, {3, 40}},
        {"1-bit colour key", "/BitsPerComponent 1 /ColorSpace /DeviceGray /Mask [1 1]", 45, 17, 1, 1, {4, 3}},
        {"8-bit RGB", "/BitsPerComponent 8 /ColorSpace /DeviceRGB", 13, 11, 8, 3, {4, 3}},
        {"8-bit RGB, colour key", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [0 127 0 255 0 255]", 13, 11, 8, 3,
         {4, 3}},
        {"4-bit grey", "/BitsPerComponent 4 /ColorSpace /DeviceGray", 21, 6, 4, 1, {2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dict = head + "/Width " + std::to_string(c.width) + " /Height " + std::to_string(c.height) +
                                 " " + c.dict + " >>";
        // Padded bytes per row times rows. For example, 37 one-bit samples need 5 bytes a row,
        // times 23 rows is 115.
        const std::string data = noise(static_cast<size_t>((c.width * c.comps * c.bits + 7) / 8 * c.height));
        const Decoded full = DecodeWith(dict, data);
        // The full decoding uses the image size; the reduced one uses Finer with the case's
        // bounds.
        const Decoded reduced = DecodeWith(dict, data, {}, TqzRasterSize::Finer, c.bounds);
        ASSERT_TRUE(full.ok && reduced.ok);
        ASSERT_EQ(reduced.raster.Width, c.bounds.Width);
        ASSERT_EQ(reduced.raster.Height, c.bounds.Height);
        EXPECT_TRUE(reduced.raster.Reduced);
        const std::vector<int> want = CellMeans(full.raster, c.bounds.Width, c.bounds.Height);
        ASSERT_EQ(want.size(), reduced.raster.RGBA.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // A stencil's colour bytes carry nothing.
            if (full.raster.IsStencil && i % 4 != 3) continue;
            EXPECT_NEAR(reduced.raster.RGBA[i], want[i], 1) << "byte " << i;
        }
    }
}

// JPEG data drawn at about 1/8, 1/4 and 1/2 size must match cell means of the full decoding within
// 4.
TEST(ImageRaster, JpegDrawnSmallIsDecodedAtReducedScale) {
    // Smooth colours over 203 x 121 samples; drawn at 1/8, 1/4 and 1/2 of
    // that or a little less, the JPEG data is decoded that much smaller and
    // averaged the rest of the way: the picture of the full decoding, but
    // for cells cut a sample apart.
    platform::Bitmap picture(203, 121, platform::TPixelFormat::pf24bit);
    // Red is 40 + x, green 60 + y and blue 200 - (x + y) / 2. Over 203 x 121 these stay between 39
    // and 242, so no value wraps.
    for (int32_t y = 0; y < 121; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x < 203; ++x) {
            row[x * 3] = static_cast<uint8_t>(40 + x);
            row[x * 3 + 1] = static_cast<uint8_t>(60 + y);
            row[x * 3 + 2] = static_cast<uint8_t>(200 - (x + y) / 2);
        }
    }
    const std::string jpeg = platform::EncodeJpeg(picture, {95, false}).GetData();
    const std::string dict =
        "<< /Subtype /Image /Width 203 /Height 121 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>";
    const Decoded full = DecodeWith(dict, jpeg);
    ASSERT_TRUE(full.ok);
    // 25 x 15, 50 x 30 and 101 x 60 are 203 x 121 divided by 8, 4 and 2, rounded down.
    for (const TqzRasterBounds bounds : {TqzRasterBounds{25, 15}, TqzRasterBounds{50, 30}, TqzRasterBounds{101, 60}}) {
        SCOPED_TRACE(std::to_string(bounds.Width) + " x " + std::to_string(bounds.Height));
        const Decoded reduced = DecodeWith(dict, jpeg, {}, TqzRasterSize::Finer, bounds);
        ASSERT_TRUE(reduced.ok);
        ASSERT_EQ(reduced.raster.Width, bounds.Width);
        ASSERT_EQ(reduced.raster.Height, bounds.Height);
        const std::vector<int> want = CellMeans(full.raster, bounds.Width, bounds.Height);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(reduced.raster.RGBA[i], want[i], 4) << "byte " << i;
    }
}

// Samples whose averaged value stands for another colour must be averaged after conversion to
// colour. Each case expects the mean of the two colours.
TEST(ImageRaster, SamplesWhoseMeansAreNoColourAreAveragedAsColours) {
    // Columns of two samples in turn, drawn at a quarter of their size or
    // less: each pixel is the mean of the two colours, whether the data
    // could be decoded smaller or not. Palette indices, a colour key and a
    // /Decode past the space's range make the mean of samples another
    // colour, so such data is decoded in full and averaged as colours.
    constexpr int32_t n = 64;
    // Alternates the two values sample by sample. With 64 columns, each row starts again on
    // `even`, so the values make columns.
    const auto columns = [](uint8_t even, uint8_t odd) {
        std::vector<uint8_t> samples(static_cast<size_t>(n * n));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 == 0 ? even : odd;
        return samples;
    };
    // JPEG 2000 data with five resolution levels, so smaller decodings are possible.
    const auto jpx = [](const std::vector<uint8_t>& samples, int32_t channels) {
        qz::testing::JpxEncoding e = qz::testing::JpxFromPixels(n, n, channels, samples);
        e.Resolutions = 5;
        return qz::testing::EncodeJpx(e);
    };
    // Copies grey samples into all three channels, or RGB as given, and marks the JPEG grey when
    // there is one channel.
    const auto jpeg = [](const std::vector<uint8_t>& samples, int32_t channels) {
        platform::Bitmap picture(n, n, platform::TPixelFormat::pf24bit);
        for (int32_t y = 0; y < n; ++y) {
            for (int32_t x = 0; x < n; ++x) {
                const uint8_t* s = samples.data() + static_cast<size_t>(y * n + x) * static_cast<size_t>(channels);
                for (int32_t c = 0; c < 3; ++c) picture.ScanLine(y)[x * 3 + c] = s[channels == 3 ? c : 0];
            }
        }
        return platform::EncodeJpeg(picture, {100, channels == 1}).GetData();
    };
    std::vector<uint8_t> blackRed;
    // Alternate pixels are black and red, three bytes each.
    for (size_t i = 0; i < static_cast<size_t>(n * n); ++i) blackRed.insert(blackRed.end(), {uint8_t(i % 2 ? 255 : 0), 0, 0});
    // Indices 0 to 63 black, to 191 green, then red: the mean of the first
    // and the last index is green.
    std::string lookup;
    // 256 entries of three bytes: 0 to 63 black, 64 to 191 green, 192 to 255 red. Samples 0 and
    // 255 are black and red, but their mean index, about 128, is green.
    for (int32_t i = 0; i < 256; ++i) lookup += i < 64 ? std::string(3, '\0') : i < 192 ? std::string("\0\xFF\0", 3) : std::string("\xFF\0\0", 3);
    std::string hexLookup;
    // Two uppercase hex digits per byte, for the palette written between < and > in the
    // dictionary.
    for (const char c : lookup) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(c));
        hexLookup += two;
    }
    const std::string head = "<< /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 ";
    struct Case {
        const char* name;
        std::string dict, data;
        TqzRasterBounds bounds;
        std::vector<int> pixel;  // {r, g, b, a}, every pixel of the raster
    };
    // With /Decode [0 2], 255 maps past 1 and is held at white, so the mean is grey 128. Averaging
    // the samples first, 127.5 would map to 1.0, which is white. The keyed-white case expects
    // black colour at half alpha.
    const std::vector<Case> cases = {
        {"JPEG 2000, palette black, white, red", head + "/Filter /JPXDecode /ColorSpace [/Indexed /DeviceRGB 2 <000000FFFFFFFF0000>] >>",
         jpx(columns(0, 2), 1), {16, 16}, {128, 0, 0, 255}},
        {"JPEG 2000 grey, white keyed out", head + "/Filter /JPXDecode /ColorSpace /DeviceGray /Mask [255 255] >>",
         jpx(columns(0, 255), 1), {16, 16}, {0, 0, 0, 128}},
        {"JPEG 2000 colour", head + "/Filter /JPXDecode /ColorSpace /DeviceRGB >>", jpx(blackRed, 3), {16, 16},
         {128, 0, 0, 255}},
        {"JPEG grey, /Decode past white", head + "/Filter /DCTDecode /ColorSpace /DeviceGray /Decode [0 2] >>",
         jpeg(columns(0, 255), 1), {8, 8}, {128, 128, 128, 255}},
        {"JPEG palette", head + "/Filter /DCTDecode /ColorSpace [/Indexed /DeviceRGB 255 <" + hexLookup + ">] >>",
         jpeg(columns(0, 255), 1), {8, 8}, {128, 0, 0, 255}},
        {"JPEG colour", head + "/Filter /DCTDecode /ColorSpace /DeviceRGB >>", jpeg(blackRed, 3), {8, 8},
         {128, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeWith(c.dict, c.data, {}, TqzRasterSize::Finer, c.bounds);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.raster.Width, c.bounds.Width);
        ASSERT_EQ(d.raster.Height, c.bounds.Height);
        // Finds the byte furthest from the expected pixel, so a single EXPECT reports the worst
        // one.
        size_t worst = 0;
        for (size_t i = 0; i < d.raster.RGBA.size(); ++i) {
            if (std::abs(d.raster.RGBA[i] - c.pixel[i % 4]) > std::abs(d.raster.RGBA[worst] - c.pixel[worst % 4]))
                worst = i;
        }
        EXPECT_NEAR(d.raster.RGBA[worst], c.pixel[worst % 4], 12) << "pixel " << worst / 4 << " byte " << worst % 4;
    }
}

// Each case's data disagrees with its dictionary, or indexes past its palette. The raster must
// still be within 16 x 16 and sized to exactly its pixels.
TEST(ImageRaster, DrawnSmallDespiteHeadersThatLie) {
    // Data whose header says other than its dictionary, or a palette
    // shorter than its indices, drawn at a quarter of its size: a picture
    // within the bounds, what the data holds and white or the palette's
    // last entry beyond, never a read past the data.
    const auto jpeg = [](int32_t width, int32_t height, bool grey) {
        platform::Bitmap picture(width, height, platform::TPixelFormat::pf24bit);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width * 3; ++x) picture.ScanLine(y)[x] = 0;
        return platform::EncodeJpeg(picture, {90, grey}).GetData();
    };
    // JPEG 2000 data where every sample is `sample`, with four resolution levels.
    const auto jpx = [](int32_t width, int32_t height, int32_t channels, uint8_t sample) {
        qz::testing::JpxEncoding e = qz::testing::JpxFromPixels(
            width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width * height * channels), sample));
        e.Resolutions = 4;
        return qz::testing::EncodeJpx(e);
    };
    struct Case {
        const char* name;
        std::string dict, data;
        std::vector<int> first, last;  // {r, g, b} of the first and last pixels
    };
    const std::string head = "<< /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 ";
    // Index 3 and index 1 both read the last entry of a two-entry palette, blue. The JPEG drawn
    // short of its rows is expected black first and white last.
    const std::vector<Case> cases = {
        {"JPEG of 32 x 32 for 64 x 64", head + "/ColorSpace /DeviceGray /Filter /DCTDecode >>", jpeg(32, 32, true),
         {0, 0, 0}, {255, 255, 255}},
        {"grey JPEG for RGB", head + "/ColorSpace /DeviceRGB /Filter /DCTDecode >>", jpeg(64, 64, true), {0, 0, 0},
         {255, 255, 255}},
        {"JPEG 2000 indices past a palette of two", head + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                                                           "/Filter /JPXDecode >>",
         jpx(64, 64, 1, 3), {0, 0, 255}, {0, 0, 255}},
        {"JPEG 2000 of three components under a palette", head + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                                                                "/Filter /JPXDecode >>",
         jpx(64, 64, 3, 1), {0, 0, 255}, {0, 0, 255}},
        {"JPEG 2000 of 32 x 16 named 64 x 64", head + "/ColorSpace /DeviceGray /Filter /JPXDecode >>",
         jpx(32, 16, 1, 0), {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeWith(c.dict, c.data, {}, TqzRasterSize::Finer, {16, 16});
        ASSERT_TRUE(d.ok);
        ASSERT_LE(d.raster.Width, 16);
        ASSERT_LE(d.raster.Height, 16);
        ASSERT_EQ(d.raster.RGBA.size(), static_cast<size_t>(d.raster.Width * d.raster.Height * 4));
        // Byte offset of the last pixel.
        const size_t end = d.raster.RGBA.size() - 4;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(d.raster.RGBA[k], c.first[k], 4) << "first pixel, byte " << k;
            EXPECT_NEAR(d.raster.RGBA[end + k], c.last[k], 4) << "last pixel, byte " << k;
        }
    }
}

// Drawing huge 1-bit scans into small bounds works where decoding them whole is refused. Other
// depths of the same size are refused.
TEST(ImageRaster, DrawingIsBoundByItsRasterAndTheDataItReads) {
    const auto bilevel = [](int32_t width, int32_t height, const std::string& more) {
        return "<< /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
               " /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /FlateDecode " + more + ">>";
    };
    // A 1200-dpi letter scan (134.6 million samples, more than a raster may
    // hold) whose top left quarter is black: drawn at 1/100 of its size,
    // though not exported whole.
    const int32_t width = 10200, height = 13200;
    std::string rows;
    const std::string half = std::string(637, '\0') + std::string(638, '\xff');
    for (int32_t y = 0; y < height; ++y) rows += y < height / 2 ? half : std::string(1275, '\xff');
    const std::string scan = qz::testing::FlateCompress(rows, 1);
    rows.clear();
    // Each of the 102 x 132 cells covers 100 x 100 samples.
    const Decoded drawn = DecodeWith(bilevel(width, height, ""), scan, {}, TqzRasterSize::Finer, {102, 132});
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(drawn.raster.Width, 102);
    EXPECT_EQ(drawn.raster.Height, 132);
    const std::vector<int> grey = drawn.Channel(0);
    // Row 50 is in the top half. Column 49 covers samples 4900 to 4999, all below 5096, so it is
    // black. Column 52 starts at 5200, so it is white. Row 70 is in the bottom half, all white.
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[50 * 102 + 49], 0);
    EXPECT_EQ(grey[50 * 102 + 52], 255);
    EXPECT_EQ(grey[70 * 102 + 10], 255);
    // 134,640,000 samples exceed kMaxImagePixels, so the full-size decoding below is expected to
    // fail.
    EXPECT_GT(int64_t{width} * height, kMaxImagePixels);
    EXPECT_FALSE(DecodeWith(bilevel(width, height, ""), scan).ok);

    // 65535 x 65535 samples whose data ends after four black rows: the rows
    // past the end read white, counted rather than read one by one.
    const Decoded huge = DecodeWith(bilevel(65535, 65535, ""), qz::testing::FlateCompress(std::string(4 * 8192, '\0')),
                                    {}, TqzRasterSize::Finer, {64, 64});
    ASSERT_TRUE(huge.ok);
    const std::vector<int> hugeGrey = huge.Channel(0);
    // Cell 0 spans rows [0, 65535 / 64), which is 1023 rows. 255 * 1019 / 1023 gives 254.
    EXPECT_EQ(hugeGrey[0], 254);  // four rows of the cell's 1023 black
    EXPECT_EQ(hugeGrey[64 * 64 - 1], 255);
    // As many 8-bit RGB samples: more data than a decoder may give, refused
    // before any of it is decoded.
    const Decoded rgb = DecodeWith("<< /Subtype /Image /Width 65535 /Height 65535 /BitsPerComponent 8 /ColorSpace "
                                   "/DeviceRGB /Filter /FlateDecode >>",
                                   qz::testing::FlateZeros(1 << 20), {}, TqzRasterSize::Finer, {64, 64});
    EXPECT_FALSE(rgb.ok);
    EXPECT_TRUE(rgb.raster.RGBA.empty());
    // 2-bit grey: within the data a decoder may give, but more pixels than
    // a drawing converts to colour.
    const Decoded twoBit = DecodeWith("<< /Subtype /Image /Width 65535 /Height 65535 /BitsPerComponent 2 /ColorSpace "
                                      "/DeviceGray /Filter /FlateDecode >>",
                                      qz::testing::FlateZeros(1 << 20), {}, TqzRasterSize::Finer, {64, 64});
    EXPECT_FALSE(twoBit.ok);
}

// A JBIG2 page taller than its coded stripes must come out white below them, whether or not the
// page states its height.
TEST(ImageRaster, JbigPagesLargerThanTheirStripesDrawWhiteBelow) {
    // A black stripe of 16 rows at the top of a 4000 x 24000 page; the page
    // states its height, or leaves it to its stripes while the image states
    // 24000 rows. Either way the rest of the page is white.
    const qz::testing::Jbig2Bitmap black(4000, 16, 1);
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "height stated" : "height from the stripes");
        qz::testing::Jbig2PageInfo info;
        info.width = 4000;
        // Either the page's real height or kJbig2UnknownHeight, leaving the height to the stripes.
        info.height = known ? 24000 : qz::testing::kJbig2UnknownHeight;
        info.striped = true;
        info.maxStripeSize = 16;
        qz::testing::Jbig2Writer writer;
        writer.PageInformation(info);
        writer.GenericRegion(black, {});
        writer.EndOfStripe(15);
        writer.EndOfPage();
        const Decoded d = DecodeWith("<< /Subtype /Image /Width 4000 /Height 24000 /BitsPerComponent 1 /ColorSpace "
                                     "/DeviceGray /Filter /JBIG2Decode >>",
                                     writer.Bytes(), {}, TqzRasterSize::Finer, {40, 240});
        ASSERT_TRUE(d.ok);
        const std::vector<int> grey = d.Channel(0);
        ASSERT_EQ(grey.size(), 40u * 240u);
        // 16 black rows of the cell's 100: 255 * 84 / 100 = 214.2 gives 214.
        EXPECT_EQ(grey[0], 214);  // 16 black rows of the cell's 100
        // Only the first row of cells touches the stripe; every later pixel is white.
        for (size_t i = 40; i < grey.size(); ++i) ASSERT_EQ(grey[i], 255) << i;
    }
}

// DecodeImageColours ignores the soft mask and /Matte, while DecodeImageRaster applies both.
TEST(ImageRaster, ColoursAloneLeaveMasksAndMatteOut) {
    ImageFile f(1);
    f.File.Builder.SetStream(4, "<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                                "/SMask 5 0 R >>",
                             Bytes({14, 200}));
    // Nearly transparent: undoing the matte would make 14 white.
    f.File.Builder.SetStream(5, "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [0] >>",
                             Bytes({4, 255}));
    f.File.Load();
    TqzImageRaster colours, masked;
    // The colours come back as stored, each opaque.
    ASSERT_TRUE(DecodeImageColours(f.Image(4), colours));
    EXPECT_EQ(std::vector<uint8_t>(colours.RGBA.begin(), colours.RGBA.end()),
              (std::vector<uint8_t>{14, 14, 14, 255, 200, 200, 200, 255}));
    ASSERT_TRUE(DecodeImageRaster(f.Image(4), masked));
    // With matte 0, undoing gives 14 / 4 = 3.5, which is held at 255. The alpha is the mask's 4.
    EXPECT_EQ(masked.RGBA[0], 255);
    EXPECT_EQ(masked.RGBA[3], 4);

    // A saved bitmap keeps no alpha, so it keeps the colours as stored too.
    platform::MemoryStream bmp;
    TqzOutFormat format = TqzOutFormat::ofBMP;
    // Saving a bitmap with the flag false keeps the stored 14 rather than the unmatted value.
    f.Image(4).SaveToStream(bmp, false, format);
    platform::Bitmap back;
    bmp.SetPosition(0);
    back.LoadFromStream(bmp);
    ASSERT_EQ(back.GetWidth(), 2);
    EXPECT_EQ(back.ScanLine(0)[0], 14);
}

// A stencil has no colours of its own, so the state set on the image supplies the fill.
TEST(PDImage, SaveToBitmapPaintsStencilsInTheFillColour) {
    ImageFile f(1);
    // 0x40 gives sample 0, painted, and sample 1, not painted.
    f.File.Builder.SetStream(4, "<< /Subtype /Image /Width 2 /Height 1 /ImageMask true >>", Bytes({0x40}));
    f.File.Load();
    TqzPDState state(72, 72, 0, nullptr);
    TqzPDImage& image = f.Image(4);
    // SetState must come before SaveToBitmap so that the fill colour is known.
    image.SetState(&state);
    platform::Bitmap bitmap;
    image.SaveToBitmap(bitmap);
    ASSERT_EQ(bitmap.GetWidth(), 2);
    EXPECT_EQ(bitmap.GetPixelFormat(), platform::TPixelFormat::pf32bit);
    // Byte 3 is the first pixel's alpha, 255 where painted. Byte 7 is the second pixel's alpha, 0.
    EXPECT_EQ(bitmap.ScanLine(0)[3], 255);
    EXPECT_EQ(bitmap.ScanLine(0)[7], 0);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0);  // black fill
}

}  // namespace
}  // namespace qz::content
