// The image writer's operator text and stored images, on pages of small
// files: exact text for placed, turned and rotated-page images, the image
// dictionaries of each coding, inline images, refused pictures, and one
// stored image for a picture drawn on many pages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/writer/PDPageDrawing.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "filters/Registration.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

// A 4 x 3 bitmap file of distinct colours, and its samples.
platform::Bitmap TestBitmap() {
    // Four pixels of three bytes make 12 bytes per row, a multiple of four, so BMP rows carry no
    // padding and the 3 rows hold 36 sample bytes. Since 20 and 40 are not multiples of 7, 20y +
    // 7i gives every byte a different value, and a misplaced byte changes the compared data.
    platform::Bitmap bitmap(4, 3, platform::TPixelFormat::pf24bit);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t i = 0; i < 12; ++i) bitmap.ScanLine(y)[i] = static_cast<uint8_t>(20 * y + 7 * i);
    return bitmap;
}

// The whole BMP file, header included, as the writer will read it from a stream.
std::string BitmapFile(const platform::Bitmap& bitmap) {
    platform::MemoryStream file;
    bitmap.SaveToStream(file);
    return file.Bytes();
}

// Rows in scan-line order, GetRowBytes bytes each. These are the bytes an uncoded stored or inline
// image is expected to hold: 3 × 12 = 36 for the test bitmap.
std::string Samples(const platform::Bitmap& bitmap) {
    std::string out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<size_t>(bitmap.GetRowBytes()));
    return out;
}

std::string Data(core::TqzPDStream& stream) {
    core::TqzStream* raw = stream.GetStream();
    // Reset rewinds the stream, so it can be read again; Text and DrawnImage read the same page
    // stream many times.
    raw->Reset();
    std::string out;
    uint8_t block[4096];
    // Reads blocks until Read returns zero or less.
    for (int32_t got; (got = raw->Read(block, sizeof block)) > 0;)
        out.append(reinterpret_cast<char*>(block), static_cast<size_t>(got));
    return out;
}

// Pages of a loaded file with the given media box and rotations, each with
// a writer over a new, empty content stream of its own.
class Pages {
public:
    // The catalog and page tree take objects 1 and 2, and page i takes 3 + i, so the Kids list is
    // built while the pages are set. Filters and content factories are registered before loading.
    // The page dictionaries have no Contents entry. Each writer gets a fresh, empty stream added
    // to the document's objects, so Text shows only what that writer wrote.
    explicit Pages(std::vector<int32_t> rotations, const std::string& box = "[0 0 612 792]") {
        filters::RegisterFilters();
        RegisterContentFactories();
        std::string kids;
        for (size_t i = 0; i < rotations.size(); ++i) {
            const int32_t number = static_cast<int32_t>(3 + i);
            kids += std::to_string(number) + " 0 R ";
            Builder.Set(number, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Rotate " +
                                    std::to_string(rotations[i]) + " >>");
        }
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(rotations.size()) + " >>");
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
        document::TqzPDBaseDoc& baseDoc = *Document.GetBaseDoc();
        for (size_t i = 0; i < rotations.size(); ++i) {
            // AddNewObject takes the new stream and hands back the document's object as a base
            // pointer, which is cast back to the stream it was made from.
            auto* stream = static_cast<core::TqzPDStream*>(baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(
                std::make_shared<core::TqzMemoryStream>(""), std::make_unique<core::TqzPDDictionary>(&baseDoc))));
            Streams.push_back(stream);
            Writers.push_back(std::make_unique<TqzPDContentStream>(&Document, Page(static_cast<int32_t>(i)), stream));
        }
    }
    // Page indexes here count from 0; GetPage counts from 1.
    document::TqzPDPage* Page(int32_t index) { return Document.GetPage(index + 1); }
    std::string Text(int32_t index) { return Data(*Streams[static_cast<size_t>(index)]); }
    void Insert(int32_t index, const std::string& file, TqzOutFormat format, bool inLine, double x, double y,
                double w, double h, int32_t angle, TqzImageOutFormat out) {
        platform::MemoryStream stream(file);
        Writers[static_cast<size_t>(index)]->InsertImage(x, y, stream, format, inLine, w, h, angle, out);
    }
    // The page's XObject resources.
    core::TqzPDDictionary* XObjects(int32_t index) {
        document::TqzPDResource* resource = Page(index)->GetResource();
        if (resource == nullptr || resource->GetDict() == nullptr) return nullptr;
        core::TqzPDBaseObject* category = resource->GetDict()->LookUp("XObject");
        return category != nullptr && category->IsDict() ? static_cast<core::TqzPDDictionary*>(category) : nullptr;
    }
    // The image stream the page's content names in its last Do.
    core::TqzPDStream* DrawnImage(int32_t index) {
        // The name lies between the last slash before the last " Do" and that " Do".
        const std::string text = Text(index);
        const size_t slash = text.rfind('/', text.rfind(" Do"));
        const std::string name = text.substr(slash + 1, text.rfind(" Do") - slash - 1);
        core::TqzPDDictionary* xobjects = XObjects(index);
        // Returns nullptr when the page has no XObject dictionary, the name is absent, or the
        // entry is not a stream.
        core::TqzPDBaseObject* image = xobjects != nullptr ? xobjects->LookUp(name) : nullptr;
        return image != nullptr && image->IsStream() ? static_cast<core::TqzPDStream*>(image) : nullptr;
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;
    std::vector<core::TqzPDStream*> Streams;
    std::vector<std::unique_ptr<TqzPDContentStream>> Writers;
};

// The text with the one XObject name replaced by NAME.
std::string Named(std::string text) {
    // Only the first Do's name is replaced, which is enough for texts that draw once, so expected
    // texts need not know the name the writer chose.
    const size_t slash = text.rfind('/', text.find(" Do"));
    if (slash != std::string::npos) text.replace(slash + 1, text.find(" Do") - slash - 1, "NAME");
    return text;
}

// Renders a value for comparison: names with their slash, integers in decimal, and dictionaries
// recursively in stored order. A missing key gives (none) and any other kind gives ?.
std::string Entry(core::TqzPDDictionary& dict, const std::string& key) {
    core::TqzPDBaseObject* value = dict.LookUp(key);
    if (value == nullptr) return "(none)";
    if (value->IsName()) return "/" + static_cast<core::TqzPDName*>(value)->GetValue();
    if (value->IsInteger()) return std::to_string(static_cast<core::TqzPDInteger*>(value)->GetValue());
    if (value->IsDict()) {
        auto* d = static_cast<core::TqzPDDictionary*>(value);
        std::string out = "<<";
        for (int32_t i = 0; i < d->GetLength(); ++i) out += " /" + d->GetKey(i) + " " + Entry(*d, d->GetKey(i));
        return out + " >>";
    }
    return "?";
}

// The page is 612 by 792. The writer takes y as the top edge and puts the lower edge at y − h, so
// 700 − 100 gives 600. On turned pages the first cm moves the origin to (612 − 600, 100) = (12,
// 100) for 90, (612 − 100, 792 − 600) = (512, 192) for 180, and (600, 792 − 100) = (600, 692) for
// 270. The image is then drawn at 0 0 in the turned frame.
TEST(PDContentStreamImages, PlacementText) {
    const std::string file = BitmapFile(TestBitmap());
    struct Case {
        const char* name;
        int32_t rotate;
        double x, y, w, h;
        int32_t angle;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"unrotated", 0, 100, 700, 200, 100, 0,
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 100.000 600.000 cm\r\n/NAME Do\r\nQ\r\n"},
        {"negative sizes are their absolute values", 0, 100, 700, -200, -100, 360,
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 100.000 600.000 cm\r\n/NAME Do\r\nQ\r\n"},
        // The lower edge stays below the page bottom, not mirrored above it.
        {"below the bottom", 0, 10, 50, 200, 100, 0,
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 10.000 -50.000 cm\r\n/NAME Do\r\nQ\r\n"},
        {"turned about the top-left corner", 0, 100, 700, 200, 100, 90,
         "q\r\n0 g 0 G\r\n1 0 0 1 200.000 700.000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n"
         "200.000 0.000 0.000 100.000 0 0 cm\r\n/NAME Do\r\nQ\r\n"},
        // The page turn is framed so that it does not hold for later drawings.
        {"page rotated 90", 90, 100, 700, 200, 100, 0,
         "q\r\n1 0 0 1 12.0000 100.0000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n"
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 0.000 0.000 cm\r\n/NAME Do\r\nQ\r\nQ\r\n"},
        {"page rotated 180", 180, 100, 700, 200, 100, 0,
         "q\r\n1 0 0 1 512.0000 192.0000 cm\r\n-1.000 0.000 0.000 -1.000 0 0 cm\r\n"
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 0.000 0.000 cm\r\n/NAME Do\r\nQ\r\nQ\r\n"},
        {"page rotated 270", 270, 100, 700, 200, 100, 0,
         "q\r\n1 0 0 1 600.0000 692.0000 cm\r\n0.000 -1.000 1.000 0.000 0 0 cm\r\n"
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 0.000 0.000 cm\r\n/NAME Do\r\nQ\r\nQ\r\n"},
        // On a turned page a turned image still turns about its top-left corner.
        {"page rotated 90, image turned 90", 90, 100, 700, 200, 100, 90,
         "q\r\n1 0 0 1 12.0000 100.0000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n"
         "q\r\n0 g 0 G\r\n1 0 0 1 100.000 100.000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n"
         "200.000 0.000 0.000 100.000 0 0 cm\r\n/NAME Do\r\nQ\r\nQ\r\n"},
        // A rotation that is no quarter turn is none.
        {"page rotated 45", 45, 100, 700, 200, 100, 0,
         "q\r\n0 g 0 G\r\n200.000 0.000 0.000 100.000 100.000 600.000 cm\r\n/NAME Do\r\nQ\r\n"},
    };
    // Each case gets a fresh file, so resources and object numbers never carry from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages({c.rotate});
        pages.Insert(0, file, TqzOutFormat::ofBMP, false, c.x, c.y, c.w, c.h, c.angle, TqzImageOutFormat::iofBMP);
        EXPECT_EQ(Named(pages.Text(0)), c.expected);
    }
}

// The box's lower-left corner (50, 20) is added: unturned, 100 + 50 and 600 + 20; on the 90 page,
// 12 + 50 and 100 + 20. The box is still 612 by 792, so nothing else moves.
TEST(PDContentStreamImages, PlacementAddsTheBoxCorner) {
    Pages pages({0, 90}, "[50 20 662 812]");
    const std::string file = BitmapFile(TestBitmap());
    pages.Insert(0, file, TqzOutFormat::ofBMP, false, 100, 700, 200, 100, 0, TqzImageOutFormat::iofBMP);
    EXPECT_NE(pages.Text(0).find("200.000 0.000 0.000 100.000 150.000 620.000 cm"), std::string::npos);
    pages.Insert(1, file, TqzOutFormat::ofBMP, false, 100, 700, 200, 100, 0, TqzImageOutFormat::iofBMP);
    EXPECT_EQ(pages.Text(1).find("q\r\n1 0 0 1 62.0000 120.0000 cm\r\n"), 0u);
}

// Each image is placed at (0, 100) at its pixel size. Uncoded images are 8-bit DeviceRGB with no
// Filter and Length 36. CCITT images are 1-bit DeviceGray with K 0 for iofCCITT3 and −1 for
// iofCCITT4, and Columns and Rows equal the bitmap's 4 by 3.
TEST(PDContentStreamImages, ImageDictionaries) {
    const platform::Bitmap bitmap = TestBitmap();
    const std::string file = BitmapFile(bitmap);
    struct Case {
        TqzImageOutFormat format;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {TqzImageOutFormat::iofBMP, "/XObject /Image /DeviceRGB 4 3 8 (none) (none) 36"},
        {TqzImageOutFormat::iofCCITT3,
         "/XObject /Image /DeviceGray 4 3 1 /CCITTFaxDecode << /K 0 /Columns 4 /Rows 3 >> "},
        {TqzImageOutFormat::iofCCITT4,
         "/XObject /Image /DeviceGray 4 3 1 /CCITTFaxDecode << /K -1 /Columns 4 /Rows 3 >> "},
    };
    for (const Case& c : cases) {
        Pages pages({0});
        pages.Insert(0, file, TqzOutFormat::ofBMP, false, 0, 100, 4, 3, 0, c.format);
        core::TqzPDStream* image = pages.DrawnImage(0);
        ASSERT_NE(image, nullptr);
        core::TqzPDDictionary& d = *image->GetDict();
        std::string described;
        for (const char* key : {"Type", "Subtype", "ColorSpace", "Width", "Height", "BitsPerComponent", "Filter",
                                "DecodeParms"})
            described += Entry(d, key) + " ";
        const std::string data = Data(*image);
        // Only the uncoded case appends Length to the described text; CCITT data is compared with
        // what GetBitmapAsCCITTStream makes of the same bitmap.
        if (c.format == TqzImageOutFormat::iofBMP) {
            described += Entry(d, "Length");
            EXPECT_EQ(data, Samples(bitmap));
        } else {
            EXPECT_EQ(data, TqzPDContentStream::GetBitmapAsCCITTStream(bitmap, c.format)->Bytes());
        }
        EXPECT_EQ(described, c.expected);
        // In every coding, Length matches the number of bytes read back.
        EXPECT_EQ(Entry(d, "Length"), std::to_string(data.size()));
    }
}

TEST(PDContentStreamImages, InlineImagesStateTheirData) {
    const platform::Bitmap bitmap = TestBitmap();
    const std::string file = BitmapFile(bitmap);
    // The lower edge is 100 − 3 = 97, the bitmap being 3 high.
    const std::string place = "q\r\n0 g 0 G\r\n4.000 0.000 0.000 3.000 0.000 97.000 cm\r\n";
    {
        Pages pages({0});
        pages.Insert(0, file, TqzOutFormat::ofBMP, true, 0, 100, 4, 3, 0, TqzImageOutFormat::iofBMP);
        // One blank after ID, then exactly the samples.
        EXPECT_EQ(pages.Text(0),
                  place + "BI\r\n/W 4\r\n/H 3\r\n/CS /RGB\r\n/BPC 8\r\nID " + Samples(bitmap) + "\r\nEI\r\nQ\r\n");
        // An inline image adds no XObject resources to the page.
        EXPECT_EQ(pages.XObjects(0), nullptr);
    }
    for (const auto format : {TqzImageOutFormat::iofCCITT3, TqzImageOutFormat::iofCCITT4}) {
        Pages pages({0});
        pages.Insert(0, file, TqzOutFormat::ofBMP, true, 0, 100, 4, 3, 0, format);
        const std::string k = format == TqzImageOutFormat::iofCCITT3 ? "0" : "-1";
        // The CCITT inline dictionary uses the short keys /G, /CCF and /DP, with the same K values
        // as the stored images.
        EXPECT_EQ(pages.Text(0), place + "BI\r\n/W 4\r\n/H 3\r\n/CS /G\r\n/BPC 1\r\n/F /CCF\r\n/DP <</K " + k +
                                     " /Columns 4 /Rows 3>>\r\nID " +
                                     TqzPDContentStream::GetBitmapAsCCITTStream(bitmap, format)->Bytes() +
                                     "\r\nEI\r\nQ\r\n");
    }
}

// Pictures that cannot be read, sizes that are no picture's and numbers
// that are no position's leave the page as it was.
TEST(PDContentStreamImages, RefusedImagesChangeNothing) {
    const std::string file = BitmapFile(TestBitmap());
    std::string noPixels = file;
    // Byte 18 is the low byte of the BMP width field; width 4 fits in that byte, so zeroing it
    // leaves width 0.
    noPixels[18] = 0;  // width 0
    struct Case {
        const char* name;
        std::string data;
        TqzOutFormat format;
        double x, w;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN position and a width of 1e12 are refused just like unreadable data.
    const std::vector<Case> cases = {
        {"not a picture", "hello", TqzOutFormat::ofBMP, 0, 10},
        {"no pixels", noPixels, TqzOutFormat::ofBMP, 0, 10},
        {"a bitmap said to be JPEG", file, TqzOutFormat::ofJPEG, 0, 10},
        {"a broken JPEG", "\xFF\xD8\xFF\xDB rubbish", TqzOutFormat::ofBMP, 0, 10},
        {"no number", file, TqzOutFormat::ofBMP, nan, 10},
        {"too far", file, TqzOutFormat::ofBMP, 0, 1e12},
    };
    for (const Case& c : cases) {
        // Both the stored-image and the inline paths are tried for every case.
        for (const bool inLine : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inLine ? " inline" : ""));
            Pages pages({0});
            // The last object number taken before the call, so the check after it shows that no
            // object was added, not even an image left unused.
            const int32_t last = pages.Document.GetLastObjectNumber();
            EXPECT_THROW(pages.Insert(0, c.data, c.format, inLine, c.x, 100, c.w, 10, 0, TqzImageOutFormat::iofBMP),
                         ExInvalidDrawing);
            EXPECT_EQ(pages.Text(0), "");
            EXPECT_EQ(pages.XObjects(0), nullptr);
            EXPECT_EQ(pages.Document.GetLastObjectNumber(), last);
        }
    }
}

// A picture drawn on many pages, or twice on one, is stored once; another
// picture, or the same one coded otherwise, is stored apart.
TEST(PDContentStreamImages, IdenticalImagesAreStoredOnce) {
    Pages pages({0, 0});
    const std::string file = BitmapFile(TestBitmap());
    platform::Bitmap other = TestBitmap();
    // Flipping one bit of the first sample makes a picture that differs in a single byte.
    other.ScanLine(0)[0] ^= 1;
    // Returns the image's object number, or 0 when none was found, together with the name from the
    // text's last line that starts with a slash.
    const auto insert = [&](int32_t page, const std::string& data, TqzImageOutFormat format) {
        pages.Insert(page, data, TqzOutFormat::ofBMP, false, 0, 100, 4, 3, 0, format);
        core::TqzPDStream* image = pages.DrawnImage(page);
        EXPECT_NE(image, nullptr);
        const std::string text = pages.Text(page);
        return std::make_pair(image != nullptr ? image->GetObjNumber() : 0u,
                              text.substr(text.rfind("\n/") + 1, text.rfind(" Do") - text.rfind("\n/") - 1));
    };
    const auto first = insert(0, file, TqzImageOutFormat::iofBMP);
    const auto again = insert(0, file, TqzImageOutFormat::iofBMP);
    const auto second = insert(1, file, TqzImageOutFormat::iofBMP);
    // Drawing the same picture twice on one page gives the same name and the same object. On the
    // other page only the object is compared, which is shared.
    EXPECT_EQ(again, first);
    EXPECT_EQ(second.first, first.first);
    EXPECT_EQ(pages.XObjects(0)->GetLength(), 1);
    EXPECT_EQ(pages.XObjects(1)->GetLength(), 1);
    EXPECT_NE(insert(1, BitmapFile(other), TqzImageOutFormat::iofBMP).first, first.first);
    EXPECT_NE(insert(1, file, TqzImageOutFormat::iofCCITT4).first, first.first);
    // Page 1 now names the shared image, the changed picture and the CCITT coding of the first
    // picture: three entries.
    EXPECT_EQ(pages.XObjects(1)->GetLength(), 3);
}

// Through the page drawing interface, a picture that cannot be read opens no
// drawing stream; one that can is placed from the page top.
TEST(PDContentStreamImages, DrawingInterfaceChecksThePictureFirst) {
    Pages pages({0});
    document::TqzPDPage& page = *pages.Page(0);
    // Of(page) gives the page's drawing interface, and GetCurrentCS is the content stream it draws
    // into.
    TqzPDPageDrawing& drawing = TqzPDPageDrawing::Of(page);
    platform::MemoryStream junk("not a picture");
    EXPECT_THROW(drawing.InsertImage(100, 92, junk, TqzOutFormat::ofBMP, false, 200, 100, 0, TqzImageOutFormat::iofBMP),
                 ExInvalidDrawing);
    // After the refused picture there is no current stream and the page has no Contents, so the
    // picture is checked before any stream is opened.
    EXPECT_EQ(drawing.GetCurrentCS(), nullptr);
    EXPECT_EQ(page.GetDict()->LookUp("Contents"), nullptr);

    platform::MemoryStream file(BitmapFile(TestBitmap()));
    // Here y is measured from the page top: 792 − 92 − 100 = 600, the same place that y 700 gives
    // through the writer.
    drawing.InsertImage(100, 92, file, TqzOutFormat::ofBMP, false, 200, 100, 0, TqzImageOutFormat::iofBMP);
    ASSERT_NE(drawing.GetCurrentCS(), nullptr);
    auto* stream = dynamic_cast<core::TqzPDStream*>(drawing.GetCurrentCS()->GetBaseObject());
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(Data(*stream).find("200.000 0.000 0.000 100.000 100.000 600.000 cm\r\n/"), std::string::npos);
}

}  // namespace
}  // namespace qz::content
