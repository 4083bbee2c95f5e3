// The component's page rendering and image export: pictures of pages on a
// canvas, as bitmaps, recorded pictures, on the clipboard, and saved as
// BMP, JPEG, SVG or TIFF files or streams.

#include "component/ExProPDFDocument.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "component/PageRange.h"
#include "content/render/PDImageDevice.h"
#include "content/render/PageRender.h"
#include "core/PDRect.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "platform/CairoCanvas.h"
#include "platform/Clipboard.h"
#include "platform/JpegEncoder.h"
#include "platform/Rounding.h"
#include "platform/TiffWriter.h"

namespace qz::component {

// The build fails if the largest picture allowed here could ever exceed what the render device
// draws, so any size PagePictureSize accepts can be rendered.
static_assert(kMaxPagePicturePixels <= content::kMaxRenderPixels, "the device must draw every picture allowed here");

namespace {

// The quality a JPEG image is written with when the properties leave it.
constexpr int32_t kDefaultJpegQuality = 90;
// Recorded pictures are made at this resolution for files and streams.
constexpr int32_t kRecordedPictureDPI = 1200;

// Both TIFF kinds share ".tiff", and itEMF is saved as ".svg"; a value outside the listed cases
// falls through to the empty string.
const char* Extension(TqzImageType type) {
    switch (type) {
        case TqzImageType::itBitmap: return ".bmp";
        case TqzImageType::itJPEG: return ".jpeg";
        case TqzImageType::itEMF: return ".svg";
        case TqzImageType::itSinglePageTIFF:
        case TqzImageType::itMultiPageTIFF: return ".tiff";
    }
    return "";
}

// Pixels per metre of a resolution in dots per inch, as bitmap files keep it.
uint32_t PixelsPerMetre(int32_t dpi) {
    // 39.370079 is inches per metre. At 72 dpi, 72 × 39.370079 = 2834.65, which rounds to 2835 and
    // becomes 2836 with the added 1. Negative input is clamped at 0 before the cast.
    return static_cast<uint32_t>(std::max(0, platform::RoundHalfEven(dpi * 39.370079) + 1));
}

// Lengths are compared first, so std::equal never reads past the end of b. Each char is cast to
// unsigned char because std::tolower is undefined for negative values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The file's name without its folder (a name written with Windows folders
// loses them too), every ".pdf" (any case) removed and blanks trimmed.
std::string BaseName(const std::string& fileName) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    // For example, "C:\in\Book.PDF" becomes "Book.PDF".
    std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
    // After an erase, `at` stays where it is, so back-to-back extensions all go. For "a.pdf.pdf",
    // both erasures happen at position 1 and leave "a".
    for (size_t at = 0; at + 4 <= name.size();) {
        if (EqualsIgnoringCase(std::string_view(name).substr(at, 4), ".pdf")) {
            name.erase(at, 4);
        } else {
            ++at;
        }
    }
    // Only the space character is trimmed. An empty name, or one of spaces only, gives the empty
    // string.
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// Page 2 with prefix "scan" as JPEG gives "scan_2.jpeg". With no prefix and file "/in/Book.pdf", a
// bitmap gives "Book_Page_2.bmp". A multi-page TIFF gives "Book.tiff" for every page. With neither
// a prefix nor a file name, it gives "Page_2.bmp" or "TEMP_2.tiff". A file name that trims to
// nothing gives "_Page_2.bmp".
std::string PageFileName(TqzImageType type, const std::string& prefix, const std::string& fileName, int32_t page) {
    const std::string number = std::to_string(page);
    const std::string extension = Extension(type);
    if (prefix.empty() && !fileName.empty()) {
        if (type == TqzImageType::itMultiPageTIFF) return BaseName(fileName) + extension;
        return BaseName(fileName) + "_Page_" + number + extension;
    }
    if (!prefix.empty()) return prefix + "_" + number + extension;
    if (type == TqzImageType::itMultiPageTIFF) return "TEMP_" + number + extension;
    return "Page_" + number + extension;
}

// The bitmap as the properties ask: black and white, 32-bit, or 24-bit
// colour for every other format (no palette is written).
platform::Bitmap ForBitmapFile(const platform::Bitmap& bitmap, const TqzImageProperties& properties) {
    // The monochrome flag wins over any pixel format. Formats other than 1-bit and 32-bit end up
    // as 24-bit.
    if (properties.GetBMPMonochrome() || properties.GetBMPpixelformat() == TqzBMPPixelFormat::pf1bit) {
        return bitmap.Converted(platform::TPixelFormat::pf1bit);
    }
    if (properties.GetBMPpixelformat() == TqzBMPPixelFormat::pf32bit) {
        return bitmap.Converted(platform::TPixelFormat::pf32bit);
    }
    return bitmap.Converted(platform::TPixelFormat::pf24bit);
}

platform::JpegImage ForJpegFile(const platform::Bitmap& bitmap, const TqzImageProperties& properties) {
    platform::JpegOptions options;
    // A quality of 0 counts as unset and becomes 90. Any other value is handed to the encoder as
    // it is.
    if (properties.GetJPEGCompressionQuality() != 0) options.Quality = properties.GetJPEGCompressionQuality();
    else options.Quality = kDefaultJpegQuality;
    // Only the 8-bit JPEG format selects grayscale; every other format encodes in colour.
    options.Grayscale = properties.GetJPEGpixelformat() == TqzJPEGPixelFormat::jf8Bit;
    return platform::EncodeJpeg(bitmap, options);
}

// A bitmap or JPEG file of the page's bitmap into `out`.
void SavePicture(const platform::Bitmap& bitmap, TqzImageType type, const TqzImageProperties& properties,
                 platform::Stream& out) {
    // Every type other than JPEG is written as a bitmap file; callers in this file reach it only
    // for bitmap and JPEG.
    if (type == TqzImageType::itJPEG) {
        ForJpegFile(bitmap, properties).SaveToStream(out);
    } else {
        ForBitmapFile(bitmap, properties).SaveToStream(out);
    }
}

// The page's BMP bytes in memory, rewound to 0 so the TIFF processor reads them from the start.
std::unique_ptr<platform::MemoryStream> BitmapFile(const platform::Bitmap& bitmap) {
    auto stream = std::make_unique<platform::MemoryStream>();
    bitmap.SaveToStream(*stream);
    stream->SetPosition(0);
    return stream;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    platform::FileStream file(path, platform::FileMode::Create);
    // Any bytes already in the file are dropped, so a longer earlier file with the same name
    // leaves no tail.
    file.SetSize(0);
    file.WriteString(bytes);
    file.Flush();
}

// The canvas's pixels as a 24-bit bitmap.
platform::Bitmap CanvasBitmap(const platform::CairoCanvas& canvas) {
    // The bitmap is 24-bit to match ReadRGBRow, which fills each scanline with 3 bytes per pixel.
    platform::Bitmap bitmap(canvas.GetWidth(), canvas.GetHeight(), platform::TPixelFormat::pf24bit);
    for (int32_t row = 0; row < canvas.GetHeight(); ++row) canvas.ReadRGBRow(row, bitmap.ScanLine(row));
    return bitmap;
}

}  // namespace

// Sizes are in points, 72 to the inch. A 612 × 792 box at 150 dpi is 1275 × 1650 pixels; with
// Rotate 90 or 270, the sides swap to 1650 × 1275.
void TqzExProPDFDocument::PagePictureSize(int32_t pageNumber, double xDPI, double yDPI, int32_t& width,
                                          int32_t& height) {
    CheckPageNumber(pageNumber, 1, GetPageCount());
    // The picture is of the page as it is drawn: its display box, turned.
    document::TqzPDPage& page = *GetPDDocument()->GetPage(pageNumber);
    const core::TqzPDRect shown = page.GetDisplayBox();
    const bool quarterTurn = page.GetRotate() % 180 == 90;
    const double across = shown.GetRight() - shown.GetLeft(), down = shown.GetBottom() - shown.GetTop();
    const double w = xDPI / 72 * (quarterTurn ? down : across);
    const double h = yDPI / 72 * (quarterTurn ? across : down);
    // Checked in doubles, before any rounding or allocation.
    if (!(w >= 0.5 && h >= 0.5) || w * h > static_cast<double>(kMaxPagePicturePixels) ||
        w > platform::kMaxCanvasSide || h > platform::kMaxCanvasSide) {
        // This is also reached for NaN sizes, since every comparison with NaN is false and the
        // negated test then passes. A side under 0.5 would round to 0 pixels.
        throw platform::EImageError(std::string(kPagePictureTooLarge));
    }
    // Only exact halves go to the even neighbour: 1274.5 gives 1274 and 1275.5 gives 1276.
    width = platform::RoundHalfEven(w);
    height = platform::RoundHalfEven(h);
}

// The page number is checked first. The canvas renderer draws at the given pixel size and
// resolutions, and its result is handed to PageDrawn for that page.
void TqzExProPDFDocument::RenderToDC(platform::CairoCanvas* aDC, uint32_t aWidth, uint32_t aHeight, int32_t aPageNum,
                                     double axDPI, double ayDPI, int32_t aRotationAngle, bool aAntiAliasing,
                                     bool aForPrinting) {
    CheckPageNumber(aPageNum, 1, GetPageCount());
    PageDrawn(aPageNum, content::RenderToCanvas(*GetPDDocument(), aDC, aPageNum, aWidth, aHeight, axDPI, ayDPI,
                                                aRotationAngle, aAntiAliasing, aForPrinting));
}

// At 72 dpi one pixel is one point. The size comes from PagePictureSize, so an oversized page
// throws before anything is drawn. The text precision argument is ignored.
void TqzExProPDFDocument::RenderToCanvas(int32_t PageNo, platform::CairoCanvas& ACanvas,
                                         TqzTextOutputPrecision /*aTextPrecision*/, int32_t RotationAngle) {
    int32_t width = 0;
    int32_t height = 0;
    PagePictureSize(PageNo, 72, 72, width, height);
    RenderToDC(&ACanvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), PageNo, 72, 72, RotationAngle,
               true, false);
}

void TqzExProPDFDocument::RenderToStream(platform::Stream& aEMFPlusStream, int32_t aPageNum, double aWidth,
                                         double aHeight, double axDPI, double ayDPI, int32_t aRotationAngle,
                                         bool aAntiAliasing, bool aForPrinting) {
    CheckPageNumber(aPageNum, 1, GetPageCount());
    // Fractional sizes round half-to-even and negatives become 0, so 612.5 gives 612 and -3 gives
    // 0.
    const auto side = [](double value) { return static_cast<uint32_t>(std::max(0, platform::RoundHalfEven(value))); };
    PageDrawn(aPageNum, content::RenderToMetafile(*GetPDDocument(), aEMFPlusStream, aPageNum, side(aWidth),
                                                  side(aHeight), axDPI, ayDPI, aRotationAngle, aAntiAliasing,
                                                  aForPrinting));
}

// The canvas is sized by PagePictureSize, drawn with anti-aliasing and the printing flag set, then
// copied into a 24-bit bitmap that carries both resolutions.
std::unique_ptr<platform::Bitmap> TqzExProPDFDocument::GetBitmap(int32_t aPageNumber, int32_t axDPI, int32_t ayDPI,
                                                                 int32_t aRotationAngle) {
    int32_t width = 0;
    int32_t height = 0;
    PagePictureSize(aPageNumber, axDPI, ayDPI, width, height);
    platform::CairoCanvas canvas(width, height, false);
    RenderToDC(&canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), aPageNumber, axDPI, ayDPI,
               aRotationAngle, true, true);
    auto bitmap = std::make_unique<platform::Bitmap>(CanvasBitmap(canvas));
    // Each axis keeps its own resolution, the whole 32-bit value.
    bitmap->SetPixelsPerMetre(PixelsPerMetre(axDPI), PixelsPerMetre(ayDPI));
    return bitmap;
}

std::unique_ptr<platform::MemoryStream> TqzExProPDFDocument::GetMetaFile(int32_t aPageNumber, int32_t axDPI,
                                                                         int32_t ayDPI, int32_t aRotationAngle) {
    CheckPageNumber(aPageNumber, 1, GetPageCount());
    // The size comes from GetPageSize in pixels rather than from PagePictureSize. At 1200 dpi a
    // width of 612 becomes 1200 / 72 × 612 = 10200.
    const TqzPageSize size = GetPageSize(aPageNumber, TqzMeasurementUnit::muPixels);
    auto stream = std::make_unique<platform::MemoryStream>();
    RenderToStream(*stream, aPageNumber, platform::RoundHalfEven(axDPI / 72.0 * size.Width),
                   platform::RoundHalfEven(ayDPI / 72.0 * size.Height),
                   axDPI, ayDPI, aRotationAngle, true, true);
    // The stream is rewound so the caller, and SaveAsImage's file write, get every byte from the
    // start.
    stream->SetPosition(0);
    return stream;
}

void TqzExProPDFDocument::RenderToClipBoard(int32_t aPageNumber) {
    // The clipboard is obtained before any drawing. The page is always drawn unrotated at 72 dpi.
    platform::Clipboard& clipboard = platform::RequireClipboard();
    int32_t width = 0;
    int32_t height = 0;
    PagePictureSize(aPageNumber, 72, 72, width, height);
    platform::CairoCanvas canvas(width, height, false);
    RenderToDC(&canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), aPageNumber, 72, 72, 0, true,
               false);
    clipboard.SetBitmap(CanvasBitmap(canvas));
}

void TqzExProPDFDocument::RenderToClipBoard(int32_t aPageNumber, const TRect& aRegion) {
    platform::Clipboard& clipboard = platform::RequireClipboard();
    int32_t width = 0;
    int32_t height = 0;
    PagePictureSize(aPageNumber, 72, 72, width, height);
    // Checked before the canvas is made; the 64-bit product cannot overflow. Right and Bottom must
    // be at least 1.
    if (aRegion.Right < 1 || aRegion.Bottom < 1 ||
        int64_t{aRegion.Right} * aRegion.Bottom > kMaxPagePicturePixels) {
        throw platform::EImageError(std::string(kPagePictureTooLarge));
    }
    platform::CairoCanvas canvas(width, height, false);
    RenderToDC(&canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), aPageNumber, 72, 72, 0, true,
               false);
    // The region's Right and Bottom are its width and height; what lies
    // outside the page is white.
    platform::Bitmap part(aRegion.Right, aRegion.Bottom, platform::TPixelFormat::pf24bit);
    // This buffer holds one canvas row at 3 bytes per pixel and is reused for every row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < aRegion.Bottom; ++y) {
        uint8_t* out = part.ScanLine(y);
        // The whole scanline, padding included, starts white. Rows and columns that miss the page
        // keep that white.
        std::fill_n(out, static_cast<size_t>(part.GetRowBytes()), uint8_t{255});
        const int64_t sourceY = int64_t{aRegion.Top} + y;
        if (sourceY < 0 || sourceY >= height) continue;
        canvas.ReadRGBRow(static_cast<int32_t>(sourceY), row.data());
        for (int32_t x = 0; x < aRegion.Right; ++x) {
            // With Left at -10, the first 10 columns stay white and column 10 takes page column 0.
            const int64_t sourceX = int64_t{aRegion.Left} + x;
            if (sourceX < 0 || sourceX >= width) continue;
            std::copy_n(row.data() + sourceX * 3, 3, out + int64_t{x} * 3);
        }
    }
    clipboard.SetBitmap(part);
}

// A null properties pointer uses defaults. For each page in the range, a name and picture are
// made, OnSaving may stop the run, and the file is written into the folder. A multi-page TIFF is
// finished once at the end, or when the run is stopped.
void TqzExProPDFDocument::SaveAsImage(const std::string& aPageRange, TqzImageType aImagetype,
                                      const std::string& aLocation, const std::string& aFileNamePrefix,
                                      const TqzImageProperties* aImageProperties) {
    const TqzImageProperties defaults;
    const TqzImageProperties& properties = aImageProperties != nullptr ? *aImageProperties : defaults;
    bool Continue = true;
    bool Skip = false;
    const TqzPageNumbers pages = GetPages(aPageRange, GetPageCount());
    // An empty location means the current working directory at the time of the call.
    const std::filesystem::path folder = aLocation.empty() ? std::filesystem::current_path() : std::filesystem::path(aLocation);
    const int32_t xDPI = properties.GetxDPI();
    const int32_t yDPI = properties.GetyDPI();
    platform::TqzTiffProcessor tiff;
    if (aImagetype == TqzImageType::itSinglePageTIFF || aImagetype == TqzImageType::itMultiPageTIFF) {
        tiff.InitialiseTiff();
    }
    int32_t index = 0;
    for (const int32_t page : pages) {
        std::string name = PageFileName(aImagetype, aFileNamePrefix, GetFileName(), page);
        // The page's picture, made before the handler is asked.
        std::unique_ptr<platform::Bitmap> bitmap;
        std::unique_ptr<platform::MemoryStream> stream;
        // Recorded pictures always use 1200 dpi, whatever resolutions the properties hold.
        if (aImagetype == TqzImageType::itEMF) {
            stream = GetMetaFile(page, kRecordedPictureDPI, kRecordedPictureDPI, 0);
        } else {
            bitmap = GetBitmap(page, xDPI, yDPI, 0);
            if (aImagetype == TqzImageType::itSinglePageTIFF || aImagetype == TqzImageType::itMultiPageTIFF) {
                // For TIFF, the page is kept only as BMP bytes, and the bitmap is freed so a
                // single copy is held.
                stream = BitmapFile(*bitmap);
                bitmap.reset();
            }
        }
        // Continue and Skip are declared once outside the loop, so the handler sees the values
        // left by earlier pages.
        if (OnSaving) OnSaving(this, name, Continue, Skip);
        if (!Continue) {
            // The pages already in a multi-page file stay readable.
            tiff.SaveMultiPageTiff();
            return;
        }
        // If name is an absolute path, std::filesystem's operator/ yields name alone and the
        // folder is ignored.
        const std::filesystem::path path = folder / name;
        switch (aImagetype) {
            case TqzImageType::itBitmap:
            case TqzImageType::itJPEG: {
                platform::MemoryStream file;
                SavePicture(*bitmap, aImagetype, properties, file);
                WriteFile(path, file.Bytes());
                break;
            }
            case TqzImageType::itEMF: WriteFile(path, stream->Bytes()); break;
            case TqzImageType::itSinglePageTIFF: tiff.CreateSinglePageTiff(*stream, path, xDPI, yDPI); break;
            case TqzImageType::itMultiPageTIFF:
                // index is 0 for the first page handed over. page is the document's page number.
                tiff.CreateMultiPageTiff(*stream, path, index, page, xDPI, yDPI);
                break;
        }
        // The count rises for every page written, so for a multi-page TIFF it equals the page's
        // position in the file.
        ++index;
    }
    if (aImagetype == TqzImageType::itMultiPageTIFF) tiff.SaveMultiPageTiff();
}

void TqzExProPDFDocument::SaveImageAsStream(const std::string& aPageRange, TqzImageType aImagetype,
                                            const TqzImageProperties* aImageProperties,
                                            std::vector<std::unique_ptr<platform::Stream>>* AOutputStreamList) {
    const TqzImageProperties defaults;
    const TqzImageProperties& properties = aImageProperties != nullptr ? *aImageProperties : defaults;
    std::vector<std::unique_ptr<platform::Stream>> ownList;
    // Without a caller's list, the streams collect in ownList, which is destroyed when the call
    // returns.
    std::vector<std::unique_ptr<platform::Stream>>& list = AOutputStreamList != nullptr ? *AOutputStreamList : ownList;
    const TqzPageNumbers pages = GetPages(aPageRange, GetPageCount());
    const int32_t xDPI = properties.GetxDPI();
    const int32_t yDPI = properties.GetyDPI();
    platform::TqzTiffProcessor tiff;
    tiff.InitialiseTiff();
    platform::Stream* multi = nullptr;
    int32_t index = 0;
    for (const int32_t page : pages) {
        // Recorded pictures are added straight to the list and do not advance index.
        if (aImagetype == TqzImageType::itEMF) {
            list.push_back(GetMetaFile(page, kRecordedPictureDPI, kRecordedPictureDPI, 0));
            continue;
        }
        const std::unique_ptr<platform::Bitmap> bitmap = GetBitmap(page, xDPI, yDPI, 0);
        switch (aImagetype) {
            case TqzImageType::itBitmap:
            case TqzImageType::itJPEG: {
                auto out = std::make_unique<platform::MemoryStream>();
                SavePicture(*bitmap, aImagetype, properties, *out);
                out->SetPosition(0);
                list.push_back(std::move(out));
                break;
            }
            case TqzImageType::itSinglePageTIFF: {
                auto out = std::make_unique<platform::MemoryStream>();
                // The temporary BMP stream lives until the end of this statement, long enough for
                // the processor to read it.
                tiff.CreateSinglePageTiff(*BitmapFile(*bitmap), *out, xDPI, yDPI);
                out->SetPosition(0);
                list.push_back(std::move(out));
                break;
            }
            case TqzImageType::itMultiPageTIFF: {
                if (multi == nullptr) {
                    list.push_back(std::make_unique<platform::MemoryStream>());
                    // The first multi-page page adds one stream, and later pages go into it. The
                    // pointer stays valid when the vector grows, since the unique_ptr's object
                    // does not move.
                    multi = list.back().get();
                }
                tiff.CreateMultiPageTiff(*BitmapFile(*bitmap), *multi, index, page, xDPI, yDPI);
                break;
            }
            case TqzImageType::itEMF: break;
        }
        ++index;
    }
    // The TIFF is finished and rewound only if at least one multi-page page was written.
    if (multi != nullptr) {
        tiff.SaveMultiPageTiff();
        multi->SetPosition(0);
    }
}

}  // namespace qz::component
