// JPEG 2000 images: decoded to rasters by the rules PDF sets for them (their
// own size, depth and colour space, /Decode only for palette indices, the
// opacity channel as a soft mask when asked), refused when hostile, and
// drawn on a page as pdftoppm draws them. The fixtures are lossless, so
// every pixel is known.

#include "content/colour/JpxSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/colour/ImageRaster.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/device/PDImage.h"
#include "content/render/PageRender.h"
#include "content/tests/ContentTestSupport.h"
#include "document/PDResource.h"
#include "platform/CairoCanvas.h"
#include "testing/GTestSupport.h"
#include "testing/JpxEncoder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"

namespace qz::content {
namespace {

using qz::testing::EncodeJpx;
using qz::testing::JpxEncoding;
using qz::testing::JpxPlane;

// Every fixture is 4 samples wide and 3 high. The /Width 4 /Height 3 in each image dictionary, the
// expected-pixel loops and the drawing test's x % kW and x / kW all rely on these two sizes.
constexpr int32_t kW = 4, kH = 3;

// One plane of kW x kH samples.
JpxPlane Plane(const std::function<int32_t(int32_t, int32_t)>& sample, int32_t precision = 8) {
    return qz::testing::SampledPlane(kW, kH, sample, precision);
}

// All four sample functions stay within 0..255 for x < 4 and y < 3, so no expected value needs
// clamping. Red reaches 3*60+2 = 182, Green falls to 250-140-3 = 107, Blue runs 100..160, and
// Opacity runs up to (3+2*4)*21 = 231.
int32_t Red(int32_t x, int32_t y) { return x * 60 + y; }
int32_t Green(int32_t x, int32_t y) { return 250 - y * 70 - x; }
int32_t Blue(int32_t x, int32_t) { return x * 20 + 100; }
// Opacity gives each of the 12 pixels its own value, so alpha checks can tell every position
// apart. It is 0 at (0,0), the case the unpremultiply lambda guards.
int32_t Opacity(int32_t x, int32_t y) { return (x + y * kW) * 21; }

// Fixes the size at kW x kH and passes jp2 and space through to the testing helper, with jp2 true
// and space 0 by default.
JpxEncoding Encoding(std::vector<JpxPlane> planes, bool jp2 = true, int32_t space = 0) {
    return qz::testing::JpxOf(kW, kH, std::move(planes), jp2, space);
}

// The one grey plane holds the Red values, so the expected grey pixels repeat Red in all three
// channels.
std::string Grey() { return EncodeJpx(Encoding({Plane(Red)}, true, 2)); }
std::string Rgb(bool jp2 = true) { return EncodeJpx(Encoding({Plane(Red), Plane(Green), Plane(Blue)}, jp2, jp2 ? 1 : 0)); }
// RGB and a fourth component, declared opacity or not.
std::string Rgba(bool flagged) {
    // With flagged false, the fourth plane is neither marked as opacity nor given space 1. Only
    // /SMaskInData then decides whether it becomes alpha, as the "unflagged fourth component" case
    // checks.
    JpxEncoding e = Encoding({Plane(Red), Plane(Green), Plane(Blue), Plane(Opacity)}, flagged, flagged ? 1 : 0);
    e.Planes[3].Opacity = flagged;
    return EncodeJpx(e);
}

// ok holds DecodeImageRaster's result. When the image lookup fails, ok stays false and raster
// stays default, which the refusal test checks as empty RGBA.
struct Raster {
    bool ok = false;
    TqzImageRaster raster;
    // Pixel (x, y) as {r, g, b, a}.
    std::vector<int> At(int32_t x, int32_t y) const {
        // Row-major RGBA, four bytes per pixel and no row padding: pixel (2,1) of a 4-wide raster
        // starts at byte (1*4+2)*4 = 24.
        const uint8_t* p = raster.RGBA.data() + (static_cast<size_t>(y) * static_cast<size_t>(raster.Width) + static_cast<size_t>(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// The raster of image 4 made from `dict` and `data`, beside stream objects
// `extra`.
Raster DecodeWith(const std::string& dict, const std::string& data,
                  const std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>& extra = {}) {
    // The page's resources name /Im as object 4, so the given dict and data become that XObject.
    // The extra streams supply objects a dict refers to, such as /SMask 5 0 R.
    testing::OnePageFile file("/Resources << /XObject << /Im 4 0 R >> >>");
    file.Builder.SetStream(4, dict, data);
    for (const auto& [number, object] : extra) file.Builder.SetStream(number, object.first, object.second);
    // Load comes after every SetStream, so the parsed document holds the image and its extra
    // objects.
    file.Load();
    // The cast gives null when /Im is not an image. EXPECT_NE records the failure, and r.ok stays
    // false rather than dereferencing.
    auto* image = dynamic_cast<TqzPDImage*>(file.Page().GetResource()->LookUpXObject("Im"));
    EXPECT_NE(image, nullptr);
    Raster r;
    if (image != nullptr) r.ok = DecodeImageRaster(*image, r.raster);
    return r;
}

TEST(JpxImages, DecodeByTheirOwnRules) {
    // Left open without >>, so each case appends its own keys and closes the dictionary.
    const std::string head = "<< /Subtype /Image /Width 4 /Height 3 /Filter /JPXDecode ";
    const auto grey = [](int32_t x, int32_t y) { return std::vector<int>{Red(x, y), Red(x, y), Red(x, y), 255}; };
    const auto rgb = [](int32_t x, int32_t y) { return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y), 255}; };
    const auto rgba = [](int32_t x, int32_t y) {
        return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y), Opacity(x, y)};
    };
    // RGB stored multiplied by their opacity, and what dividing gives back.
    JpxEncoding premultiplied = Encoding({Plane([](int32_t x, int32_t y) { return Red(x, y) * Opacity(x, y) / 255; }),
                                          Plane([](int32_t x, int32_t y) { return Green(x, y) * Opacity(x, y) / 255; }),
                                          Plane([](int32_t, int32_t) { return 0; }), Plane(Opacity)});
    // Mirrors the stored integers: c*a/255 truncates, then is multiplied back by 255 and divided
    // by a with rounding, capped at 255. For Red(1,0) = 60 and a = 21, the stored value is
    // 1260/255 = 4, and (4*255+10)/21 gives 49, not 60. At a = 0 the colour is 0.
    const auto unpremultiplied = [](int32_t x, int32_t y) {
        const int a = Opacity(x, y);
        const auto back = [a](int c) { return a == 0 ? 0 : std::min(255, (c * a / 255 * 255 + a / 2) / a); };
        return std::vector<int>{back(Red(x, y)), back(Green(x, y)), 0, a};
    };
    // C, M and Y are zero and K is x*85, so black runs 0, 85, 170, 255 across the four columns.
    JpxEncoding cmyk = Encoding({Plane([](int32_t, int32_t) { return 0; }), Plane([](int32_t, int32_t) { return 0; }),
                                 Plane([](int32_t, int32_t) { return 0; }), Plane([](int32_t x, int32_t) { return x * 85; })},
                                true, 1);
    cmyk.EnumeratedSpace = 12;
    // One 2-bit plane holding x, so the columns carry indices 0 to 3.
    JpxEncoding indices = Encoding({Plane([](int32_t x, int32_t) { return x; }, 2)}, false);
    // Opacity alone in a grey plane; the "JPEG 2000 soft mask" case expects it as alpha under RGB
    // colours.
    const std::string softMask =
        EncodeJpx(Encoding({Plane(Opacity)}, true, 2));
    struct Case {
        std::string name;
        std::string dict;
        std::string data;
        std::function<std::vector<int>(int32_t, int32_t)> expected;
        std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> extra = {};
    };
    // Each case's expected function gives {r, g, b, a} for pixel (x, y), and extra lists the
    // stream objects its dict refers to.
    const std::vector<Case> cases = {
        {"grey, as named", head + "/ColorSpace /DeviceGray /BitsPerComponent 8 >>", Grey(), grey},
        {"grey without /ColorSpace or /BitsPerComponent", head + ">>", Grey(), grey},
        {"a codestream without /ColorSpace is RGB by its count", head + ">>", Rgb(false), rgb},
        {"/BitsPerComponent is the data's own", head + "/ColorSpace /DeviceRGB /BitsPerComponent 1 >>", Rgb(), rgb},
        {"/Decode is ignored", head + "/ColorSpace /DeviceGray /Decode [1 0] >>", Grey(), grey},
        {"an opacity channel without /SMaskInData is dropped", head + ">>", Rgba(true), rgb},
        {"/SMaskInData takes the opacity channel", head + "/SMaskInData 1 >>", Rgba(true), rgba},
        {"/SMaskInData takes an unflagged fourth component", head + "/ColorSpace /DeviceRGB /SMaskInData 1 >>",
         Rgba(false), rgba},
        {"/SMaskInData 2 divides the colours back out", head + "/ColorSpace /DeviceRGB /SMaskInData 2 >>",
         EncodeJpx(premultiplied), unpremultiplied},
        {"an /SMask stands before the opacity channel",
         head + "/SMaskInData 1 /SMask 5 0 R >>", Rgba(true),
         [](int32_t x, int32_t y) { return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y), x == 0 ? 0 : 255}; },
         {{5, {"<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", std::string("\0\xFF\xFF\xFF", 4)}}}},
        {"a JPEG 2000 soft mask", head + "/SMask 5 0 R >>", Rgb(),
         [](int32_t x, int32_t y) { return std::vector<int>{Red(x, y), Green(x, y), Blue(x, y), Opacity(x, y)}; },
         {{5, {"<< /Width 4 /Height 3 /Filter /JPXDecode >>", softMask}}}},
        {"CMYK by the data's declaration", head + ">>", EncodeJpx(cmyk),
         [](int32_t x, int32_t) {
             // Only the black component is set, to x/3, and the expected colour is whatever the
             // CMYK space converts it to.
             TqzColor black;
             black.Comps[3] = DblToCol(x / 3.0);
             TqzRGB converted{};
             TqzPDDeviceCMYKColorSpace().GetRGB(black, converted);
             // Rounds a value on a scale where 65536 is full to a byte: 32768 gives
             // (32768*255+32768)/65536 = 128, and 65536 gives 255.
             const auto byte = [](int64_t c) { return static_cast<int>((Clip01(c) * 255 + 32768) / 65536); };
             return std::vector<int>{byte(converted.R), byte(converted.G), byte(converted.B), 255};
         }},
        {"2-bit palette indices, /Decode applying",
         head + "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>] /Decode [3 0] >>",
         EncodeJpx(indices),
         [](int32_t x, int32_t) {
             // Listed in the order of the /Indexed table's bytes.
             const std::vector<std::vector<int>> palette = {
                 {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
             // /Decode [3 0] maps index sample x to 3-x, so column 0 shows the last entry, white.
             return palette[static_cast<size_t>(3 - x)];
         }},
        {"16-bit grey", head + ">>", EncodeJpx(Encoding({Plane([](int32_t x, int32_t y) { return Red(x, y) * 257; }, 16)})),
         grey},
        {"a named space with more components than the data gives way", head + "/ColorSpace /DeviceRGB >>", Grey(), grey},
        {"Flate around the JPEG 2000 data", head + "/Filter [/FlateDecode /JPXDecode] >>",
         qz::testing::FlateCompress(Rgb()), rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Raster r = DecodeWith(c.dict, c.data, c.extra);
        // ASSERT ends the case before At reads a raster that may be empty or of another size.
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.raster.Width, kW);
        ASSERT_EQ(r.raster.Height, kH);
        // A tolerance of 1 per channel allows rounding differences between the decode and the
        // expected arithmetic.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                for (size_t k = 0; k < 4; ++k)
                    EXPECT_NEAR(r.At(x, y)[k], c.expected(x, y)[k], 1) << "pixel " << x << "," << y << " channel " << k;
    }
}

TEST(JpxImages, UndecodableOnesGiveNoImage) {
    // No /Filter here, so each case picks its own filter chain or /ImageMask key.
    const std::string head = "<< /Subtype /Image /Width 4 /Height 3 ";
    std::string huge = EncodeJpx(Encoding({Plane(Red)}, false));
    // Copies one four-byte pattern into bytes 8 to 11 and 12 to 15 of the encoded data; the result
    // must be refused.
    for (size_t i = 0; i < 4; ++i) huge[8 + i] = huge[12 + i] = static_cast<char>("\x00\x01\x00\x00"[i]);
    JpxEncoding five = Encoding({Plane(Red), Plane(Red), Plane(Red), Plane(Red), Plane(Red)}, false);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + "/ImageMask true /Filter /JPXDecode >>", Grey()},
        {head + "/Filter [/JPXDecode /FlateDecode] >>", qz::testing::FlateCompress(Grey())},
        {head + "/Filter /JPXDecode >>", "not JPEG 2000 data"},
        {head + "/Filter /JPXDecode >>", ""},
        {head + "/Filter /JPXDecode >>", Grey().substr(0, 80)},
        {head + "/Filter /JPXDecode >>", huge},
        // Five colour components and no space to hold them.
        {head + "/Filter /JPXDecode >>", EncodeJpx(five)},
    };
    // Every case must return false and leave RGBA empty, so a refused image yields no partial
    // pixels.
    for (const auto& [dict, data] : cases) {
        const Raster r = DecodeWith(dict, data);
        EXPECT_FALSE(r.ok) << dict << " " << data.size();
        EXPECT_TRUE(r.raster.RGBA.empty());
    }
}

// A page of JPEG 2000 images, each sample a pixel: ours shows the samples,
// and mutool the same. (pdftoppm 22 scales grey and RGB samples to 0.8 of
// their value, and neither draws subsampled chroma as colour.)
TEST(JpxImages, DrawnAsMutoolDrawsThem) {
    QZ_REQUIRE_TOOLS("mutool");
    // Luma is Red and both chroma planes hold 128, so the fourth image is expected to show Red as
    // grey.
    JpxEncoding subsampled = Encoding({Plane(Red), Plane([](int32_t, int32_t) { return 128; }),
                                       Plane([](int32_t, int32_t) { return 128; })},
                                      false);
    for (size_t c = 1; c < 3; ++c) {
        // At 2 x 2 subsampling a 4 x 3 image needs 2 by 2 chroma samples, the last row of blocks
        // half filled, hence four samples.
        subsampled.Planes[c].XSubsampling = subsampled.Planes[c].YSubsampling = 2;
        subsampled.Planes[c].Samples.resize(4);
    }
    // Four images side by side on a red page, 4 x 3 points each.
    testing::OnePageFile file("");
    // A 16 by 3 point MediaBox holds four 4 x 3 images side by side.
    file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 16 3] /Contents 4 0 R "
                        "/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R /D 8 0 R >> >> >>");
    // Fills the page red, then scales the unit square to 4 x 3. Each later "1 0 0 1 1 0 cm" moves
    // one scaled unit, 4 points, placing the images at x 0, 4, 8 and 12.
    file.Builder.SetStream(4, "<< >>", "1 0 0 rg 0 0 16 3 re f 4 0 0 3 0 0 cm /A Do 1 0 0 1 1 0 cm /B Do "
                                       "1 0 0 1 1 0 cm /C Do 1 0 0 1 1 0 cm /D Do");
    const std::string head = "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /Filter /JPXDecode ";
    file.Builder.SetStream(5, head + "/ColorSpace /DeviceGray /BitsPerComponent 8 >>", Grey());
    file.Builder.SetStream(6, head + ">>", Rgb(false));
    file.Builder.SetStream(7, head + "/SMaskInData 1 >>", Rgba(true));
    file.Builder.SetStream(8, head + ">>", EncodeJpx(subsampled));
    qz::testing::TempDir dir("qz-jpx");
    // The file is written to disk for mutool from the same builder that Load then parses for our
    // renderer.
    const auto pdf = dir.Write("page.pdf", file.Builder.Write());
    file.Load();
    platform::CairoCanvas canvas(16, 3, false);
    // Renders page 1 into the 16 x 3 canvas at 72, the same resolution passed to mutool, giving
    // one pixel per point.
    RenderToCanvas(file.Document, &canvas, 1, 16, 3, 72, 72, 0, false, false);
    const qz::testing::RgbImage theirs = qz::testing::RenderPageMutool(pdf, 1, 72);
    ASSERT_EQ(theirs.width, 16);
    ASSERT_EQ(theirs.height, 3);
    // Composites colour c at alpha a over the background with rounding. Red(1,0) = 60 at a = 21
    // over 255 gives (1260+59670+127)/255 = 239.
    const auto over = [](int c, int a, int background) { return (c * a + background * (255 - a) + 127) / 255; };
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t sx = x % kW;
            std::vector<int> want;
            // x / kW picks the image: 0 grey, 1 RGB, 2 RGBA over the red page (255 for R, 0 for G
            // and B), 3 subsampled, expected as grey Red.
            switch (x / kW) {
                case 0: want = {Red(sx, y), Red(sx, y), Red(sx, y)}; break;
                case 1: want = {Red(sx, y), Green(sx, y), Blue(sx, y)}; break;
                case 2: {
                    const int a = Opacity(sx, y);
                    want = {over(Red(sx, y), a, 255), over(Green(sx, y), a, 0), over(Blue(sx, y), a, 0)};
                    break;
                }
                default: want = {Red(sx, y), Red(sx, y), Red(sx, y)}; break;
            }
            const uint32_t ours = canvas.Pixel(x, y), mutool = theirs.At(x, y);
            for (size_t k = 0; k < 3; ++k) {
                // The shift 16-8k takes red, green and blue from the low 24 bits of each packed
                // pixel.
                const int shift = 16 - 8 * static_cast<int>(k);
                EXPECT_NEAR(static_cast<int>(ours >> shift & 0xFF), want[k], 2) << "ours at " << x << "," << y << " " << k;
                // mutool is held to the expected values only for the first three images, x below
                // 12; the subsampled image is checked for ours alone.
                if (x < 3 * kW) {
                    EXPECT_NEAR(static_cast<int>(mutool >> shift & 0xFF), want[k], 2)
                        << "mutool at " << x << "," << y << " " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qz::content
