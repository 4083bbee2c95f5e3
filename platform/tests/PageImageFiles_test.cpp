// The files page pictures are saved as: TIFF pages (one or many per file)
// read back by libtiff, JPEG images read back by libjpeg, and the
// resolution a bitmap file keeps.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>

#include "platform/Bitmap.h"
#include "platform/JpegEncoder.h"
#include "platform/TiffWriter.h"
#include "testing/TempDir.h"

namespace qz::platform {
namespace {

// A 2x2-block checker of red and blue, `width` by `height`.
Bitmap Checker(int32_t width, int32_t height) {
    Bitmap bitmap(width, height, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + x * 3;
            const bool red = ((x / 2) + (y / 2)) % 2 == 0;
            p[0] = red ? 255 : 0;
            p[1] = 0;
            p[2] = red ? 0 : 255;
        }
    }
    return bitmap;
}

std::string BitmapFile(const Bitmap& bitmap) {
    MemoryStream file;
    bitmap.SaveToStream(file);
    return file.Bytes();
}

struct TiffPage {
    uint32_t width = 0, height = 0;
    float xResolution = 0;
    uint32_t firstPixel = 0;  // ABGR as libtiff reads it
};

std::vector<TiffPage> ReadTiff(const std::filesystem::path& path) {
    std::vector<TiffPage> pages;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return pages;
    do {
        TiffPage page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        std::vector<uint32_t> raster(static_cast<size_t>(page.width) * page.height);
        if (TIFFReadRGBAImageOriented(tiff, page.width, page.height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
            page.firstPixel = raster[0];
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return pages;
}

TEST(PageImageFiles, TiffPagesAloneOrManyToAFileOrStream) {
    testing::TempDir dir;
    TqzTiffProcessor tiff;
    tiff.InitialiseTiff();
    MemoryStream first(BitmapFile(Checker(6, 4)));
    MemoryStream second(BitmapFile(Checker(3, 5)));

    tiff.CreateSinglePageTiff(first, dir.File("one.tiff"), 150, 150);
    std::vector<TiffPage> pages = ReadTiff(dir.File("one.tiff"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 6u);
    EXPECT_EQ(pages[0].height, 4u);
    EXPECT_EQ(pages[0].xResolution, 150.0f);
    EXPECT_EQ(pages[0].firstPixel, 0xFF0000FFu);  // opaque red

    // Later pages go into the file the first one started, whatever path
    // they name.
    tiff.CreateMultiPageTiff(first, dir.File("many.tiff"), 0, 1, 96, 96);
    tiff.CreateMultiPageTiff(second, dir.File("other.tiff"), 1, 2, 96, 96);
    EXPECT_EQ(tiff.GetPageCount(), 2);
    tiff.SaveMultiPageTiff();
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.tiff")));
    pages = ReadTiff(dir.File("many.tiff"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].width, 3u);
    EXPECT_EQ(pages[1].height, 5u);

    // Into a stream after bytes already there; an unfinished run is
    // finished by the processor's end.
    MemoryStream out;
    out.WriteString("head");
    {
        TqzTiffProcessor streamed;
        streamed.CreateMultiPageTiff(first, out, 0, 1, 72, 72);
    }
    ASSERT_GT(out.Size(), 4);
    EXPECT_EQ(out.Bytes().substr(0, 4), "head");
    pages = ReadTiff(dir.Write("streamed.tiff", out.Bytes().substr(4)));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 6u);

    MemoryStream notAPicture(std::string("not a picture"));
    EXPECT_THROW(tiff.CreateSinglePageTiff(notAPicture, dir.File("bad.tiff"), 96, 96), EImageError);
}

TEST(PageImageFiles, JpegKeepsSizeColourAndResolution) {
    Bitmap bitmap = Checker(64, 32);
    bitmap.SetPixelsPerMetre(5907, 5907);
    const JpegImage colour = EncodeJpeg(bitmap, {});
    EXPECT_EQ(colour.GetWidth(), 64);
    EXPECT_EQ(colour.GetHeight(), 32);
    EXPECT_EQ(colour.GetComponents(), 3);
    // JFIF density in dots per inch: 150.
    const std::string& data = colour.GetData();
    ASSERT_GT(data.size(), 18u);
    EXPECT_EQ(data.substr(6, 4), "JFIF");
    EXPECT_EQ(data[13], 1);
    EXPECT_EQ((static_cast<uint8_t>(data[14]) << 8) | static_cast<uint8_t>(data[15]), 150);
    const Bitmap decoded = colour.ToBitmap();
    EXPECT_GT(decoded.ScanLine(0)[0], 150);  // red corner stays red
    EXPECT_LT(decoded.ScanLine(0)[2], 100);

    const JpegImage grey = EncodeJpeg(bitmap, {.Quality = 50, .Grayscale = true});
    EXPECT_EQ(grey.GetComponents(), 1);
    EXPECT_LT(grey.GetData().size(), colour.GetData().size());
    EXPECT_THROW(EncodeJpeg(Bitmap(), {}), EImageError);
}

TEST(PageImageFiles, BitmapFilesKeepTheirResolution) {
    Bitmap bitmap = Checker(4, 4);
    bitmap.SetPixelsPerMetre(94489, 3780);  // 2400 by 96 dpi: past 16 bits
    MemoryStream file(BitmapFile(bitmap.Converted(TPixelFormat::pf1bit)));
    Bitmap read;
    read.LoadFromStream(file);
    EXPECT_EQ(read.GetXPixelsPerMetre(), 94489u);
    EXPECT_EQ(read.GetYPixelsPerMetre(), 3780u);
}

}  // namespace
}  // namespace qz::platform
