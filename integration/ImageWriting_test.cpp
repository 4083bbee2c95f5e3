// Images written onto a page come back from an outside reader (poppler's
// pdfimages) with their size, colours and samples: bitmaps as RGB samples,
// black-and-white pictures through both CCITT codings, and JPEG data byte
// for byte; the written file passes qpdf --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using content::TqzImageOutFormat;
using content::TqzOutFormat;
using platform::Bitmap;
using platform::TPixelFormat;

// Runs an outside program and returns its standard output; a missing tool or a failed run is
// recorded as a test failure, but the program is still run and its output, perhaps empty, is still
// returned so the test goes on.
std::string Tool(const std::vector<std::string>& argv) {
    if (!qz::testing::HaveTool(argv[0])) ADD_FAILURE() << argv[0] << " is missing (scripts/deps installs it)";
    const auto result = qz::testing::RunProgram(argv);
    EXPECT_TRUE(result.Succeeded()) << result.Describe();
    return result.out;
}

// Joins every row's GetRowBytes bytes, so two results compare equal only for bitmaps of the same
// size and pixel format; callers convert both sides to pf24bit first.
std::string Pixels(const Bitmap& bitmap) {
    std::string out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<size_t>(bitmap.GetRowBytes()));
    return out;
}

// Reads the file into memory and lets Bitmap::LoadFromStream recognise its format, as with the
// ImageMagick PPM and the PNGs pdfimages writes.
Bitmap LoadFile(const std::filesystem::path& path) {
    platform::MemoryStream stream(platform::ReadFileBytes(path));
    Bitmap bitmap;
    bitmap.LoadFromStream(stream);
    return bitmap;
}

// Gives the bytes SaveToStream produces, which are the data InsertImage receives for the entries
// labelled ofBMP.
std::string BitmapFile(const Bitmap& bitmap) {
    platform::MemoryStream file;
    bitmap.SaveToStream(file);
    return file.Bytes();
}

// One image to write and what pdfimages must report for it.
struct Written {
    std::string name;
    std::string data;
    // How the caller labels the data for InsertImage; for JPEG bytes the label may be wrong, as
    // the grey JPEG entry shows.
    TqzOutFormat format;
    // True puts the image inline in the content stream, false writes it as an image XObject.
    bool inLine;
    // The coding asked for when the picture is written; it has no effect on JPEG data, which keeps
    // its own coding.
    TqzImageOutFormat out;
    std::string list;      // "width height color comp bpc enc" of pdfimages -list
    std::string expected;  // 24-bit samples, or the JPEG file itself
};

TEST(ImageWriting, ImagesComeBackFromPdfimages) {
    qz::testing::TempDir dir;
    Tool({"convert", "-seed", "7", "-size", "13x7", "plasma:fractal", "-depth", "8", dir.File("src.ppm").string()});
    const Bitmap colour = LoadFile(dir.File("src.ppm"));
    Tool({"cjpeg", "-quality", "85", "-outfile", dir.File("rgb.jpg").string(), dir.File("src.ppm").string()});
    Tool({"cjpeg", "-grayscale", "-outfile", dir.File("grey.jpg").string(), dir.File("src.ppm").string()});
    const std::string rgbJpeg = platform::ReadFileBytes(dir.File("rgb.jpg"));
    const std::string greyJpeg = platform::ReadFileBytes(dir.File("grey.jpg"));

    // Black and white with short and long runs, rows starting either colour.
    Bitmap bw(45, 23, TPixelFormat::pf1bit);
    // Fixed seed 5 gives the same picture on every run; each pixel flips colour with odds of 1 in
    // 5, and rows 0, 3, 6 and so on start at 0 while the rest start at 255.
    std::mt19937 random(5);
    for (int32_t y = 0; y < bw.GetHeight(); ++y) {
        uint8_t value = y % 3 == 0 ? 0 : 255;
        for (int32_t x = 0; x < bw.GetWidth(); ++x) {
            if (random() % 5 == 0) value = static_cast<uint8_t>(255 - value);
            bw.ScanLine(y)[x] = value;
        }
    }
    // The expected samples are 24-bit so they compare directly with the pdfimages PNGs once those
    // are converted the same way.
    const std::string colourSamples = Pixels(colour.Converted(TPixelFormat::pf24bit));
    const std::string bwSamples = Pixels(bw.Converted(TPixelFormat::pf24bit));
    const std::vector<Written> images = {
        {"bitmap", BitmapFile(colour), TqzOutFormat::ofBMP, false, TqzImageOutFormat::iofBMP, "13 7 rgb 3 8 image",
         colourSamples},
        {"inline bitmap", BitmapFile(colour), TqzOutFormat::ofBMP, true, TqzImageOutFormat::iofBMP,
         "13 7 rgb 3 8 image", colourSamples},
        {"CCITT /K 0", BitmapFile(bw), TqzOutFormat::ofBMP, false, TqzImageOutFormat::iofCCITT3,
         "45 23 gray 1 1 ccitt", bwSamples},
        {"CCITT /K -1", BitmapFile(bw), TqzOutFormat::ofBMP, false, TqzImageOutFormat::iofCCITT4,
         "45 23 gray 1 1 ccitt", bwSamples},
        {"inline CCITT /K -1", BitmapFile(bw), TqzOutFormat::ofBMP, true, TqzImageOutFormat::iofCCITT4,
         "45 23 gray 1 1 ccitt", bwSamples},
        {"JPEG", rgbJpeg, TqzOutFormat::ofJPEG, false, TqzImageOutFormat::iofBMP, "13 7 rgb 3 8 jpeg", rgbJpeg},
        // JPEG data is recognised whatever the caller says it is.
        {"grey JPEG", greyJpeg, TqzOutFormat::ofBMP, false, TqzImageOutFormat::iofCCITT4, "13 7 gray 1 8 jpeg",
         greyJpeg},
        {"inline JPEG", rgbJpeg, TqzOutFormat::ofJPEG, true, TqzImageOutFormat::iofBMP, "13 7 rgb 3 8 jpeg", rgbJpeg},
    };

    // Both registries are filled before the document is loaded, written or saved.
    filters::RegisterFilters();
    content::RegisterContentFactories();
    qz::testing::PdfBuilder builder;
    // A minimal file of catalog 1, page tree 2 and page 3, the page without /Contents, is built in
    // memory and then loaded.
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    document::TqzPDDocument document;
    document.LoadDocument(std::make_shared<platform::MemoryStream>(builder.Write()));
    document::TqzPDBaseDoc& baseDoc = *document.GetBaseDoc();
    document::TqzPDPage& page = *document.GetPage(1);
    // A new empty stream object is added to the document and referenced as the page's /Contents
    // with generation 0; the writer appends the image operators to it.
    auto* contents = static_cast<core::TqzPDStream*>(baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(
        std::make_shared<core::TqzMemoryStream>(""), std::make_unique<core::TqzPDDictionary>(&baseDoc))));
    page.GetDict()->SetKeyValue("Contents", std::make_unique<core::TqzPDIndirectRef>(contents->GetObjNumber(), 0));
    content::TqzPDContentStream writer(&document, &page, contents);
    for (size_t i = 0; i < images.size(); ++i) {
        platform::MemoryStream stream(images[i].data);
        // Each image sits 60 points below the one before; i = 7 gives y = 360, still inside the
        // 792-point-high MediaBox.
        const double y = 780 - 60 * static_cast<double>(i);
        writer.InsertImage(20, y, stream, images[i].format, images[i].inLine, 52, 28, 0, images[i].out);
    }
    // /Length is set only after every insert, from the final stream size, so it covers all that
    // was written.
    const auto length = static_cast<int32_t>(contents->GetStream()->GetSize());
    contents->GetDict()->SetKeyValue("Length", std::make_unique<core::TqzPDInteger>(length));
    const auto path = dir.File("images.pdf");
    document.SaveDocument(path, document::TqzPDSaveFlags{});
    const auto check = qz::testing::QpdfCheck(path);
    EXPECT_TRUE(check.ok) << check.output;

    // page num type width height color comp bpc enc interp object ID ...
    std::istringstream list(Tool({"pdfimages", "-list", path.string()}));
    // The first two lines of pdfimages -list are the column header and its rule of dashes, not
    // images.
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    for (const Written& image : images) {
        SCOPED_TRACE(image.name);
        // Listing lines are matched to images in insertion order, so a missing image fails here
        // instead of shifting later comparisons.
        ASSERT_TRUE(std::getline(list, line));
        std::istringstream words(line);
        // Splits on whitespace; w[3] to w[8] are width, height, color, comp, bpc and enc, the
        // columns named in the comment above.
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        ASSERT_GE(w.size(), 9u) << line;
        EXPECT_EQ(w[3] + " " + w[4] + " " + w[5] + " " + w[6] + " " + w[7] + " " + w[8], image.list);
    }

    // With -j, JPEG streams are saved as out-NNN.jpg and all other images as out-NNN.png.
    Tool({"pdfimages", "-png", "-j", path.string(), dir.File("out").string()});
    // poppler misreads an inline CCITT image inside a Flate-compressed
    // content stream (Ghostscript and MuPDF read it as written); it reads
    // the same content stored unfiltered by qpdf.
    Tool({"qpdf", "--stream-data=uncompress", path.string(), dir.File("plain.pdf").string()});
    Tool({"pdfimages", "-png", dir.File("plain.pdf").string(), dir.File("plain").string()});
    for (size_t i = 0; i < images.size(); ++i) {
        const Written& image = images[i];
        SCOPED_TRACE(image.name);
        // pdfimages numbers files with three digits: i = 3 gives "003" and i = 12 gives "012";
        // this padding holds up to 99.
        const std::string number = std::string(i < 10 ? "00" : "0") + std::to_string(i);
        if (image.list.ends_with("jpeg")) {
            const std::string jpeg = platform::ReadFileBytes(dir.File("out-" + number + ".jpg"));
            // pdfimages copies an inline image's data with bytes of the
            // content around it; an image XObject's data alone.
            if (image.inLine)
                EXPECT_NE(jpeg.find(image.expected), std::string::npos);
            else
                EXPECT_TRUE(jpeg == image.expected) << jpeg.size() << " bytes for " << image.expected.size();
            continue;
        }
        // Only inline CCITT images are taken from the unfiltered copy; every other non-JPEG image
        // is read from the first extraction.
        const bool plain = image.inLine && image.list.ends_with("ccitt");
        const Bitmap back = LoadFile(dir.File((plain ? "plain-" : "out-") + number + ".png"));
        EXPECT_TRUE(Pixels(back.Converted(TPixelFormat::pf24bit)) == image.expected);
    }
}

}  // namespace
}  // namespace qz::integration
