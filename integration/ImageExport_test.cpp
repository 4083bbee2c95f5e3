// Image export: the images tool writes every image a file draws, and
// pdfimages -png, reading the same file, writes the same samples. The
// fixtures are made at test time: PNG and JPEG files by ImageMagick placed
// by pdfLaTeX (16-bit, alpha, palette, RGB and CMYK JPEG), CCITT images and
// masks by Ghostscript, and the remaining colour spaces, depths, /Decode,
// colour keys, JPEG 2000 and JBIG2 with globals by the PDF builder.

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/Jbig2Encoder.h"
#include "testing/JpxEncoder.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using testing::RunProgram;
using testing::RunResult;

struct RgbImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string error;
};

// 8-bit RGB samples of a PNG file; 16-bit files are read as stored (libpng
// would otherwise take them as linear light and gamma-encode them) and
// rounded to 8 bits.
RgbImage ReadPng(const fs::path& path) {
    RgbImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) {
        out.error = image.message;
        return out;
    }
    const bool sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = sixteen ? PNG_FORMAT_LINEAR_RGB : PNG_FORMAT_RGB;
    out.width = static_cast<int32_t>(image.width);
    out.height = static_cast<int32_t>(image.height);
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) out.error = image.message;
    if (!sixteen) {
        out.rgb = std::move(buffer);
        return out;
    }
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        uint16_t v = 0;
        std::memcpy(&v, buffer.data() + i, 2);
        out.rgb.push_back(static_cast<uint8_t>((v + 128) / 257));
    }
    return out;
}

// pdfimages -list: the type (image, smask, mask, stencil), colour space
// and encoding of each image number.
struct Listed {
    std::string type, color, encoding;
};
std::map<int, Listed> ListImages(const fs::path& pdf) {
    std::map<int, Listed> kinds;
    const RunResult r = RunProgram({"pdfimages", "-list", pdf.string()});
    for (const std::string& line : Lines(r.out)) {
        std::vector<std::string> words;
        size_t at = 0;
        while (at < line.size()) {
            const size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            const size_t end = line.find(' ', start);
            words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            at = end == std::string::npos ? line.size() : end;
        }
        if (words.size() < 9 || words[0].find_first_not_of("0123456789") != std::string::npos) continue;
        kinds[std::atoi(words[1].c_str())] = {words[2], words[5], words[8]};
    }
    return kinds;
}

// Runs both tools on `pdf` and compares every image they write; JPEG data
// may differ by 2 per sample between decoders, everything else by 1 (the
// rounding of colour conversions), except Lab: our Lab space keeps its
// square-root gamma where poppler uses the sRGB curve, some 10 apart.
void ExpectSameImagesAsPdfimages(const fs::path& pdf, const testing::TempDir& dir, size_t expectedCount) {
    const fs::path ours = dir.File("ours"), theirs = dir.File("theirs"), jpegs = dir.File("jpegs");
    fs::create_directories(theirs);
    fs::create_directories(jpegs);
    const RunResult run = RunProgram({QZ_IMAGES_TOOL, pdf.string(), ours.string()});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    ASSERT_TRUE(RunProgram({"pdfimages", "-png", pdf.string(), (theirs / "img").string()}).Succeeded());
    ASSERT_TRUE(RunProgram({"pdfimages", "-j", pdf.string(), (jpegs / "img").string()}).Succeeded());
    const auto kinds = ListImages(pdf);
    ASSERT_EQ(kinds.size(), expectedCount) << pdf;

    for (const auto& [number, kind] : kinds) {
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d", number);
        SCOPED_TRACE(std::string(name) + " " + kind.type + " " + kind.color + " " + kind.encoding);
        const RgbImage a = ReadPng(ours / (std::string(name) + ".png"));
        const RgbImage b = ReadPng(theirs / (std::string(name) + ".png"));
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(b.error, "");
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        const int tolerance = kind.color == "lab" ? 12 : kind.encoding == "jpeg" ? 2 : 1;
        size_t bad = 0, first = a.rgb.size();
        for (size_t i = 0; i < a.rgb.size(); ++i) {
            if (std::abs(int(a.rgb[i]) - int(b.rgb[i])) > tolerance) {
                if (bad++ == 0) first = i;
            }
        }
        EXPECT_EQ(bad, 0U) << "first at pixel " << first / 3 << ": ours " << int(a.rgb[first]) << ", pdfimages "
                           << int(b.rgb[first]);
        // JPEG data pdfimages passes through is ours byte for byte.
        const fs::path jpg = jpegs / (std::string(name) + ".jpg");
        if (fs::exists(jpg)) {
            EXPECT_EQ(platform::ReadFileBytes(ours / (std::string(name) + ".jpg")), platform::ReadFileBytes(jpg));
        } else {
            EXPECT_FALSE(fs::exists(ours / (std::string(name) + ".jpg")));
        }
    }
}

TEST(ImageExport, PngAndJpegPlacedByLatex) {
    QZ_REQUIRE_TOOLS("convert", "pdflatex", "pdfimages");
    testing::TempDir dir("qz-image-latex");
    const std::vector<std::vector<std::string>> sources = {
        // Full-scale 16-bit samples are avoided: pdfimages writes 65535 as 0.
        {"-size", "16x8", "gradient:#EE1100-#1100EE", "rgb16.png"},
        {"-size", "24x10", "gradient:red-blue", "-quality", "90", "rgb.jpg"},
        {"-size", "24x10", "gradient:cyan-yellow", "-colorspace", "CMYK", "-quality", "90", "cmyk.jpg"},
        {"-size", "16x8", "gradient:white-black", "-depth", "8", "-alpha", "set", "-channel", "A", "-evaluate",
         "set", "50%", "+channel", "alpha.png"},
        {"-size", "16x8", "gradient:red-blue", "-colors", "4", "-type", "Palette", "PNG8:pal.png"},
        {"-size", "16x8", "gradient:#EEEEEE-#111111", "gray16.png"},
    };
    std::string body;
    for (const auto& args : sources) {
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.back() = dir.File(args.back()).string();
        if (argv.back().find("PNG8:") != std::string::npos) argv.back() = "PNG8:" + dir.File("pal.png").string();
        ASSERT_TRUE(RunProgram(argv).Succeeded()) << args.back();
        const std::string file = args.back().substr(args.back().find(':') + 1);
        body += "\\includegraphics{" + file + "}\n";
    }
    dir.Write("t.tex", "\\documentclass{article}\\usepackage{graphicx}\\pagestyle{empty}\n\\begin{document}\n" +
                           body + "\\end{document}\n");
    const RunResult tex = RunProgram({"pdflatex", "-interaction=batchmode", "-output-directory", dir.Path().string(),
                                      dir.File("t.tex").string()});
    ASSERT_TRUE(tex.Succeeded()) << tex.Describe();
    // Six images and the alpha image's soft mask.
    ExpectSameImagesAsPdfimages(dir.File("t.pdf"), dir, 7);
}

TEST(ImageExport, CcittImagesAndMasksFromGhostscript) {
    QZ_REQUIRE_TOOLS("gs", "pdfimages");
    testing::TempDir dir("qz-image-gs");
    const std::string data8x4 = std::string("FF0000") + "00FF00" + "0000FF" + "FFFFFF";
    std::string rgb;
    for (int i = 0; i < 8; ++i) rgb += data8x4;
    dir.Write("m.ps",
              "%!PS\n<< /PageSize [200 100] >> setpagedevice 1 0 0 setrgbcolor\n"
              "gsave 10 10 translate 40 20 scale 64 32 true [64 0 0 -32 0 32]\n"
              " {<F00FF00FF00FF00F 0FF00FF00FF00FF0 FFFF0000FFFF0000 0000FFFF0000FFFF>} imagemask grestore\n"
              "gsave 60 10 translate 40 20 scale 64 32 1 [64 0 0 -32 0 32]\n"
              " {<FF00FF00AAAA5555 00FF00FF5555AAAA 123456789ABCDEF0 0F0F0F0FF0F0F0F0>} image grestore\n"
              // A second page: its images are named from its own resources.
              "showpage\n"
              "gsave 110 10 translate 40 20 scale /DeviceRGB setcolorspace\n"
              "<< /ImageType 3 /InterleaveType 3\n"
              " /DataDict << /ImageType 1 /Width 8 /Height 4 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]\n"
              "  /ImageMatrix [8 0 0 -4 0 4] /DataSource {<" + rgb + ">} >>\n"
              " /MaskDict << /ImageType 1 /Width 16 /Height 8 /BitsPerComponent 1 /Decode [0 1]\n"
              "  /ImageMatrix [16 0 0 -8 0 8] /DataSource {<FF00FF00FF00FF000F0F0F0F0F0F0F0F>} >> >> image\n"
              "grestore showpage\n");
    // Images stay objects of their own: poppler misreads inline CCITT data.
    const RunResult gs = RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                     "-dMaxInlineImageSize=0", "-o", dir.File("m.pdf").string(),
                                     dir.File("m.ps").string()});
    ASSERT_TRUE(gs.Succeeded()) << gs.Describe();
    // A stencil and a 1-bit image; on page 2 an image with its stencil mask.
    ExpectSameImagesAsPdfimages(dir.File("m.pdf"), dir, 4);
}

TEST(ImageExport, ColourSpacesDepthsAndFiltersMadeByHand) {
    QZ_REQUIRE_TOOLS("pdfimages");
    testing::TempDir dir("qz-image-hand");
    testing::PdfBuilder b;
    std::vector<std::string> images;
    const auto image = [&](const std::string& dict, const std::string& data) {
        images.push_back(std::to_string(b.AddStream("<< /Type /XObject /Subtype /Image " + dict + " >>", data, true)));
    };
    // Indexed at 2 bits; Separation and DeviceN through their functions.
    image("/Width 4 /Height 2 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>]",
          std::string("\x1B\xE4", 2));
    image("/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 "
          "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0.5 0.1] /N 1 >>]",
          std::string("\x00\x55\xAA\xFF", 4));
    const int32_t sampled = b.AddStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [2 2] "
                                        "/BitsPerSample 8 >>",
                                        std::string("\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\x80\x00\xFF\xFF\x80\x00", 16));
    image("/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/Cyan /Spot] /DeviceCMYK " +
              std::to_string(sampled) + " 0 R]",
          std::string("\x00\x00\xFF\x00\xFF\xFF", 6));
    // ICC-based over an unusable profile: both readers use the alternate.
    const int32_t profile = b.AddStream("<< /N 3 /Alternate /DeviceRGB >>", "not a profile");
    image("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased " + std::to_string(profile) + " 0 R]",
          std::string("\x10\x80\xF0\xF0\x80\x10", 6));
    // Lab colours inside the sRGB gamut.
    image("/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] "
          "/Range [-100 100 -100 100] >>]",
          std::string("\xFF\x80\x80\x80\x99\x5A\xBF\x66\xB3", 9));
    // 16 bits, an inverted /Decode, a colour key, 4-bit gray.
    image("/Width 2 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB",
          std::string("\xFE\x00\x80\x00\x00\x00\x12\x34\x56\x78\x9A\xBC", 12));
    image("/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [1 0]",
          std::string("\x00\x40\xC0\xFF", 4));
    image("/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Mask [0 10]",
          std::string("\x00\x40\xC0\xFF", 4));
    image("/Width 5 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceGray", std::string("\x0F\x7A\x30", 3));
    // JPEG 2000, lossless: grey in a JP2 file; RGB in a codestream, without
    // /ColorSpace; 12-bit grey.
    std::vector<uint8_t> samples;
    for (int i = 0; i < 4 * 3 * 3; ++i) samples.push_back(static_cast<uint8_t>(i * 53 % 256));
    testing::JpxEncoding grey = testing::JpxFromPixels(4, 3, 1, {samples.begin(), samples.begin() + 12});
    grey.ColourSpace = 2;
    testing::JpxEncoding rgb = testing::JpxFromPixels(4, 3, 3, samples);
    rgb.Jp2 = false;
    rgb.ColourTransform = true;
    testing::JpxEncoding deep = grey;
    deep.Planes[0].Precision = 12;
    for (int32_t& v : deep.Planes[0].Samples) v = v * 16 + 9;
    for (const testing::JpxEncoding& e : {grey, rgb, deep}) {
        images.push_back(std::to_string(
            b.AddStream("<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /Filter /JPXDecode >>", testing::EncodeJpx(e))));
    }
    // JBIG2 with a globals stream.
    const testing::Jbig2Bitmap text = testing::Jbig2Bitmap::TextLike(40, 20, 7);
    testing::Jbig2Writer w;
    w.SetGlobal(true);
    w.UserTable({0, {{1, 2}, {2, 4}}, 3, 3, false, 0});
    w.SetGlobal(false);
    testing::Jbig2PageInfo info;
    info.width = 40;
    info.height = 20;
    w.PageInformation(info);
    w.GenericRegion(text, {}, {2, true, false, false, {}});
    w.EndOfPage();
    const int32_t globals = b.AddStream("<< >>", w.GlobalBytes());
    images.push_back(std::to_string(
        b.AddStream("<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /BitsPerComponent 1 /ColorSpace "
                    "/DeviceGray /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
                        std::to_string(globals) + " 0 R >> >>",
                    w.Bytes())));

    std::string content, names;
    for (size_t i = 0; i < images.size(); ++i) {
        content += "q 20 0 0 10 " + std::to_string(10 + 25 * i) + " 10 cm /Im" + std::to_string(i) + " Do Q\n";
        names += "/Im" + std::to_string(i) + " " + images[i] + " 0 R ";
    }
    const int32_t contents = b.AddStream("<< >>", content);
    const int32_t page = b.Reserve();
    const int32_t pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 400 40] /Contents " +
                    std::to_string(contents) + " 0 R /Resources << /XObject << " + names + ">> >> >>");
    b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    platform::WriteFileBytes(dir.File("h.pdf"), b.Write());
    ExpectSameImagesAsPdfimages(dir.File("h.pdf"), dir, images.size());
}

}  // namespace
}  // namespace qz::integration

namespace qz::integration {
namespace {

// Indexed and Separation images drawn through the renderer: each image
// sample covers a block of 25 pixels, whose centre must be the colour
// pdftoppm gives it (block edges depend on each renderer's filtering).
TEST(ImageExport, RenderedSpecialSpacesMatchPdftoppm) {
    QZ_REQUIRE_TOOLS("pdftoppm");
    testing::TempDir dir("qz-image-render");
    testing::PdfBuilder b;
    const int32_t indexed = b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 2 "
        "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] >>",
        std::string("\x1B\xE4", 2));
    const int32_t separation = b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Separation /Spot "
        "/DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0.5 0.1] /N 1 >>] >>",
        std::string("\x00\x55\xAA\xFF\xFF\xAA\x55\x00", 8));
    const int32_t contents = b.AddStream("<< >>", "q 100 0 0 50 0 0 cm /A Do Q q 100 0 0 50 100 0 cm /B Do Q");
    const int32_t page = b.Reserve();
    const int32_t pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 50] /Contents " +
                    std::to_string(contents) + " 0 R /Resources << /XObject << /A " + std::to_string(indexed) +
                    " 0 R /B " + std::to_string(separation) + " 0 R >> >> >>");
    b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path pdf = dir.File("r.pdf");
    platform::WriteFileBytes(pdf, b.Write());

    const RunResult ours = RunProgram({QZ_RENDER_TOOL, pdf.string(), "1", "72", dir.File("ours.png").string()});
    ASSERT_TRUE(ours.Succeeded()) << ours.Describe();
    // A page the file lacks is refused, and the picture already there kept.
    const std::string drawn = platform::ReadFileBytes(dir.File("ours.png"));
    EXPECT_EQ(RunProgram({QZ_RENDER_TOOL, pdf.string(), "2", "72", dir.File("ours.png").string()}).exitCode, 1);
    EXPECT_EQ(platform::ReadFileBytes(dir.File("ours.png")), drawn);
    ASSERT_TRUE(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf.string(), dir.File("theirs").string()})
                    .Succeeded());
    const RgbImage a = ReadPng(dir.File("ours.png"));
    const RgbImage t = ReadPng(dir.File("theirs.png"));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(a.width, 200);
    ASSERT_EQ(a.height, 50);
    ASSERT_EQ(t.width, a.width);
    ASSERT_EQ(t.height, a.height);
    for (int32_t y = 12; y < 50; y += 25) {
        for (int32_t x = 12; x < 200; x += 25) {
            const size_t at = (static_cast<size_t>(y) * 200 + static_cast<size_t>(x)) * 3;
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(a.rgb[at + c], t.rgb[at + c], 2) << "pixel " << x << "," << y << " channel " << c;
        }
    }
}

}  // namespace
}  // namespace qz::integration
