// Page pictures through the component: bitmaps with their resolution, image
// files in every format read back by outside tools, file names, the saving
// event, the clipboard and the size limit.

#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "component/ExProPDFDocument.h"
#include "integration/Fixtures.h"
#include "platform/CairoCanvas.h"
#include "platform/Clipboard.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::component {
namespace {

namespace fs = std::filesystem;
using integration::FolderEntries;
using integration::Lines;

// Two A4 pages: a red square 1 inch in from the top left corner of page 1.
fs::path MakeA4Pdf(const testing::TempDir& dir) {
    const std::string source =
        "\\documentclass[a4paper]{article}\n\\usepackage{color}\n\\pagestyle{empty}\n\\begin{document}\n"
        "\\noindent\\textcolor{red}{\\rule{2in}{2in}}\n\\newpage\nSecond page\n\\end{document}\n";
    const fs::path tex = dir.Write("page.tex", source);
    const testing::RunResult result =
        testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                             "-output-directory=" + dir.Path().string(), tex.string()});
    if (!result.Succeeded()) throw testing::ToolError("pdflatex: " + result.Describe());
    return dir.File("page.pdf");
}

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

std::string ReadFile(const fs::path& path) {
    platform::FileStream file(path, platform::FileMode::OpenRead);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// "WIDTHxHEIGHT" of each picture in the file, as ImageMagick reads it.
std::vector<std::string> Identify(const fs::path& path) {
    const testing::RunResult result = testing::RunProgram({"identify", "-format", "%wx%h\\n", path.string()});
    EXPECT_TRUE(result.Succeeded()) << result.Describe();
    return Lines(result.out);
}

class MemoryClipboard final : public platform::Clipboard {
public:
    void SetBitmap(const platform::Bitmap& picture) override { Picture = picture; }
    platform::Bitmap Picture;
};

class PageRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = MakeA4Pdf(dir);
        // The component's FileName names the images.
        report = dir.File("Report.PDF");
        fs::copy_file(source, report);
        ASSERT_TRUE(doc.LoadFromFile(report, ""));
        out = dir.File("out");
        fs::create_directories(out);
    }

    testing::TempDir dir;
    fs::path source, report, out;
    TqzExProPDFDocument doc;
};

TEST_F(PageRenderTest, BitmapOfA4At150DpiHasItsSizeResolutionAndPixels) {
    const std::unique_ptr<platform::Bitmap> bitmap = doc.GetBitmap(1, 150, 150, 0);
    ASSERT_EQ(bitmap->GetWidth(), 1240);
    ASSERT_EQ(bitmap->GetHeight(), 1754);
    platform::MemoryStream file;
    bitmap->SaveToStream(file);
    EXPECT_EQ(U32At(file.Bytes(), 38), 5907u);
    EXPECT_EQ(U32At(file.Bytes(), 42), 5907u);
    // The red square lies about 1.5 to 3.5 inches in: its middle is red, the
    // margin white.
    const uint8_t* inside = bitmap->ScanLine(330) + 330 * 3;
    EXPECT_GT(inside[0], 200);
    EXPECT_LT(inside[1], 60);
    const uint8_t* margin = bitmap->ScanLine(20) + 20 * 3;
    EXPECT_EQ(margin[0] + margin[1] + margin[2], 3 * 255);
}

TEST_F(PageRenderTest, SaveAsImageNamesFilesFromFileNamePrefixOrPage) {
    doc.SaveAsImage("1-2", TqzImageType::itBitmap, out.string(), "", nullptr);
    EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"Report_Page_1.bmp", "Report_Page_2.bmp"}));
    // 96 dpi by default: A4 is 794 by 1123 pixels.
    EXPECT_EQ(Identify(out / "Report_Page_1.bmp"), std::vector<std::string>{"794x1123"});

    const fs::path scan = dir.File("scan");
    fs::create_directories(scan);
    doc.SaveAsImage("1-2", TqzImageType::itBitmap, scan.string(), "scan", nullptr);
    EXPECT_EQ(FolderEntries(scan), (std::vector<std::string>{"scan_1.bmp", "scan_2.bmp"}));

    // Loaded from a stream, the component has no file name.
    TqzExProPDFDocument fromStream;
    platform::MemoryStream bytes(ReadFile(source));
    ASSERT_TRUE(fromStream.LoadFromStream(bytes, ""));
    const fs::path plain = dir.File("plain");
    fs::create_directories(plain);
    fromStream.SaveAsImage("2", TqzImageType::itBitmap, plain.string(), "", nullptr);
    EXPECT_EQ(FolderEntries(plain), std::vector<std::string>{"Page_2.bmp"});
}

TEST_F(PageRenderTest, JpegTiffAndRecordedPicturesAreReadBackByOutsideTools) {
    TqzImageProperties properties;
    properties.SetxDPI(72);
    properties.SetyDPI(72);
    doc.SaveAsImage("1", TqzImageType::itJPEG, out.string(), "p", &properties);
    EXPECT_EQ(ReadFile(out / "p_1.jpeg").substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Identify(out / "p_1.jpeg"), std::vector<std::string>{"595x842"});

    doc.SaveAsImage("1-2", TqzImageType::itSinglePageTIFF, out.string(), "s", &properties);
    EXPECT_EQ(Identify(out / "s_2.tiff"), std::vector<std::string>{"595x842"});

    // Every page goes into one file, the first page's.
    doc.SaveAsImage("1-2", TqzImageType::itMultiPageTIFF, out.string(), "m", &properties);
    EXPECT_TRUE(fs::exists(out / "m_1.tiff"));
    EXPECT_FALSE(fs::exists(out / "m_2.tiff"));
    EXPECT_EQ(Identify(out / "m_1.tiff"), (std::vector<std::string>{"595x842", "595x842"}));
    const testing::RunResult info = testing::RunProgram({"tiffinfo", (out / "m_1.tiff").string()});
    EXPECT_TRUE(info.Succeeded()) << info.Describe();
    EXPECT_NE(info.out.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info.out;

    doc.SaveAsImage("1", TqzImageType::itEMF, out.string(), "r", nullptr);
    const std::string svg = ReadFile(out / "r_1.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("data:image/png;base64,"), std::string::npos);

    // Streams: one per page, one for a multi-page TIFF.
    std::vector<std::unique_ptr<platform::Stream>> streams;
    doc.SaveImageAsStream("1-2", TqzImageType::itJPEG, &properties, &streams);
    doc.SaveImageAsStream("1-2", TqzImageType::itMultiPageTIFF, &properties, &streams);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(static_cast<platform::MemoryStream&>(*streams[1]).Bytes().substr(0, 2), "\xFF\xD8");
    const fs::path tiff = dir.Write("streamed.tiff", static_cast<platform::MemoryStream&>(*streams[2]).Bytes());
    EXPECT_EQ(Identify(tiff).size(), 2u);
}

TEST_F(PageRenderTest, OnSavingRenamesOrStops) {
    std::vector<std::string> asked;
    doc.OnSaving = [&](TqzCustomPDFDocument*, std::string& FileName, bool& Continue, bool&) {
        asked.push_back(FileName);
        if (FileName == "Report_Page_2.bmp") {
            Continue = false;
        } else {
            FileName = "first.bmp";
        }
    };
    doc.SaveAsImage("1-2", TqzImageType::itBitmap, out.string(), "", nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"Report_Page_1.bmp", "Report_Page_2.bmp"}));
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"first.bmp"});

    // Stopped on the first page: nothing written, a multi-page TIFF neither.
    const fs::path none = dir.File("none");
    fs::create_directories(none);
    doc.OnSaving = [](TqzCustomPDFDocument*, std::string&, bool& Continue, bool&) { Continue = false; };
    doc.SaveAsImage("1-2", TqzImageType::itMultiPageTIFF, none.string(), "", nullptr);
    EXPECT_TRUE(FolderEntries(none).empty());

    // Stopped on the second: the first page stays a readable TIFF.
    int32_t calls = 0;
    doc.OnSaving = [&](TqzCustomPDFDocument*, std::string&, bool& Continue, bool&) { Continue = ++calls < 2; };
    doc.SaveAsImage("1-2", TqzImageType::itMultiPageTIFF, none.string(), "", nullptr);
    EXPECT_EQ(Identify(none / "Report.tiff").size(), 1u);
}

TEST_F(PageRenderTest, ClipboardTakesThePageOrARegion) {
    EXPECT_THROW(doc.RenderToClipBoard(1), platform::EClipboardError);
    MemoryClipboard clipboard;
    platform::SetClipboard(&clipboard);
    doc.RenderToClipBoard(1);
    EXPECT_EQ(clipboard.Picture.GetWidth(), 595);
    EXPECT_EQ(clipboard.Picture.GetHeight(), 842);
    doc.RenderToClipBoard(1, TRect{10, 20, 100, 50});
    EXPECT_EQ(clipboard.Picture.GetWidth(), 100);
    EXPECT_EQ(clipboard.Picture.GetHeight(), 50);
    platform::SetClipboard(nullptr);
}

TEST_F(PageRenderTest, HugePagesAndMissingPagesAreRefusedBeforeDrawing) {
    // 200 by 200 inches.
    qz::testing::PdfBuilder builder;
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >>");
    TqzExProPDFDocument huge;
    platform::MemoryStream bytes(builder.Write());
    ASSERT_TRUE(huge.LoadFromStream(bytes, ""));
    try {
        huge.GetBitmap(1, 600, 600, 0);
        FAIL() << "no error";
    } catch (const platform::EImageError& error) {
        EXPECT_STREQ(error.what(), kPagePictureTooLarge);
    }
    EXPECT_THROW(doc.GetBitmap(3, 72, 72, 0), EInvalidPageError);
    EXPECT_THROW(doc.SaveAsImage("1-5", TqzImageType::itBitmap, out.string(), "", nullptr), EInvalidPageError);
    EXPECT_TRUE(FolderEntries(out).empty());
}

// A page's picture is the page as drawn: its crop box within its media box
// (US Letter without a usable one), turned by its rotation, and the page
// keeps its boxes as stored.
TEST(PageRenderBoxes, PicturesTakeTheDisplayedBox) {
    struct Case {
        const char* boxes;
        int32_t width, height;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 306 396] /CropBox [0 0 612 792]", 306, 396},
        {"/MediaBox [0 0 306 396] /CropBox [0 0 612 792] /Rotate 90", 396, 306},
        {"", 612, 792},
        {"/MediaBox [0 0 0 0]", 612, 792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxes);
        qz::testing::PdfBuilder builder;
        builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.Set(3, std::string("<< /Type /Page /Parent 2 0 R /Contents 4 0 R ") + c.boxes + " >>");
        builder.SetStream(4, "<< >>", "1 0 0 rg 0 0 50 50 re f");
        TqzExProPDFDocument doc;
        platform::MemoryStream bytes(builder.Write());
        ASSERT_TRUE(doc.LoadFromStream(bytes, ""));
        const std::unique_ptr<platform::Bitmap> bitmap = doc.GetBitmap(1, 72, 72, 0);
        EXPECT_EQ(bitmap->GetWidth(), c.width);
        EXPECT_EQ(bitmap->GetHeight(), c.height);
    }
}

// Annotations on a page of 200 by 100 points: a printable green square, a
// hidden red one and a blue signature field without flags, drawn through
// the forms layer's appearances.
TEST(PageRenderAnnotations, PrintingDrawsPrintableAnnotationsTheScreenSignatureFields) {
    qz::testing::PdfBuilder builder;
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /SigFlags 1 >> >>");
    builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R"
                   " /Annots [5 0 R 6 0 R 7 0 R] >>");
    builder.SetStream(4, "<< >>", "");
    const auto square = [](const std::string& flags, const std::string& rect, int32_t appearance) {
        return "<< /Type /Annot /Subtype /Square " + flags + " /Rect [" + rect + "] /AP << /N " +
               std::to_string(appearance) + " 0 R >> >>";
    };
    builder.Set(5, square("/F 4", "10 10 50 50", 8));
    builder.Set(6, square("/F 6", "60 10 100 50", 9));
    builder.Set(7, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig) /Rect [110 10 150 50] /AP << /N 10 0 R >> >>");
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] >>";
    builder.SetStream(8, form, "0 1 0 rg 0 0 40 40 re f");
    builder.SetStream(9, form, "1 0 0 rg 0 0 40 40 re f");
    builder.SetStream(10, form, "0 0 1 rg 0 0 40 40 re f");
    TqzExProPDFDocument doc;
    platform::MemoryStream bytes(builder.Write());
    ASSERT_TRUE(doc.LoadFromStream(bytes, ""));

    // Pixel (x, y) from the page's top left, as 0xRRGGBB.
    const auto pixel = [](const platform::Bitmap& bitmap, int32_t x, int32_t y) {
        const uint8_t* p = bitmap.ScanLine(y) + x * 3;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    };
    const std::unique_ptr<platform::Bitmap> printed = doc.GetBitmap(1, 72, 72, 0);
    EXPECT_EQ(pixel(*printed, 30, 70), 0x00FF00u);
    EXPECT_EQ(pixel(*printed, 80, 70), 0xFFFFFFu);
    // Printing draws by the print flag alone, which the signature lacks.
    EXPECT_EQ(pixel(*printed, 130, 70), 0xFFFFFFu);

    platform::CairoCanvas screen(200, 100, false);
    doc.RenderToCanvas(1, screen, TqzTextOutputPrecision::tpDefault, 0);
    EXPECT_EQ(screen.Pixel(30, 70), 0xFFFFFFu);
    EXPECT_EQ(screen.Pixel(80, 70), 0xFFFFFFu);
    EXPECT_EQ(screen.Pixel(130, 70), 0x0000FFu);
    // Drawing leaves the document as it was.
    EXPECT_EQ(doc.GetPageCount(), 1);
}

}  // namespace
}  // namespace qz::component
