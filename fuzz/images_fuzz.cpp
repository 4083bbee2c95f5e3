// Image decoding: the input is an image XObject's dictionary, then (after a
// line "stream") its data as stored. The image sits on a page whose file
// also holds a palette, a stencil mask, a soft mask, a JBIG2 globals stream
// and a fine 1-bit soft mask that the dictionary may name (5 0 R to 9 0 R).
// The image is decoded to a raster at its own size, at the finer size of
// its mask, within small bounds and as its colours alone, exported and made
// a bitmap; a raster must have the size its dimensions and bounds give,
// within the pixel limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "content/ContentSetup.h"
#include "content/colour/ImageRaster.h"
#include "content/device/PDImage.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace {

using namespace qz;

// Pixels decoded here at most: fuzz inputs run thousands a second within a
// few hundred megabytes, far below what the library itself accepts.
constexpr int64_t kImagesMaxPixels = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::Setup();
        content::RegisterContentFactories();
        return true;
    }();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\nstream\n");
    const std::string dict = input.substr(0, split);
    const std::string bytes = split == std::string::npos ? std::string() : input.substr(split + 8);

    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im 4 0 R >> "
             "/ColorSpace << /Pal 5 0 R >> >> >>");
    b.SetRawStream(4, dict.find("<<") == std::string::npos ? "<< >>" : dict, bytes);
    b.Set(5, "[/Indexed /DeviceRGB 255 <102030>]");
    b.SetStream(6, "<< /Width 3 /Height 2 /ImageMask true >>", std::string("\x40\x00\x80\x00", 4));
    b.SetStream(7, "<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 7 0 R /Matte [0.5] >>",
                std::string("\x00\x40\x80\xFF", 4));
    b.SetStream(8, "<< >>", std::string("\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x00", 11));
    // A soft mask finer than most images, for the resampling.
    b.SetStream(9, "<< /Width 40 /Height 3 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
                std::string("\xF0\x0F\xAA\x55\xFF\x00\x81\x42\x24\x18\x3C\xC3\x99\x66\xE7", 15));

    document::TqzPDDocument doc;
    try {
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(b.Write()));
        document::TqzPDPage* page = doc.GetPage(1);
        if (page == nullptr || page->GetResource() == nullptr) return 0;
        auto* image = dynamic_cast<content::TqzPDImage*>(page->GetResource()->LookUpXObject("Im"));
        if (image == nullptr) return 0;
        if (int64_t{image->GetWidth()} * image->GetHeight() > kImagesMaxPixels) return 0;
        content::TqzImageRaster raster;
        if (content::DecodeImageRaster(*image, raster)) {
            const int64_t pixels = int64_t{raster.Width} * raster.Height;
            if (raster.Width <= 0 || raster.Height <= 0 || pixels > content::kMaxImagePixels ||
                raster.RGBA.size() != static_cast<size_t>(pixels) * 4)
                std::abort();
        } else if (!raster.RGBA.empty()) {
            std::abort();
        }
        // Drawn, a mask finer than its image keeps its detail, within the limit.
        content::TqzImageRaster finer;
        if (content::DecodeImageRaster(*image, finer, content::TqzRasterSize::Finer)) {
            const int64_t pixels = int64_t{finer.Width} * finer.Height;
            const int64_t own = int64_t{image->GetWidth()} * image->GetHeight();
            if (pixels > std::max(own, content::kMaxMaskDetailPixels) ||
                finer.RGBA.size() != static_cast<size_t>(pixels) * 4)
                std::abort();
        }
        // Drawn far smaller than its samples, it is averaged down to bounds
        // taken from the input, never past them.
        const content::TqzRasterBounds bounds{1 + static_cast<int32_t>(size % 7), 1 + static_cast<int32_t>(size % 5)};
        content::TqzImageRaster reduced;
        if (content::DecodeImageRaster(*image, reduced, content::TqzRasterSize::Finer, bounds)) {
            if (reduced.Width <= 0 || reduced.Height <= 0 || reduced.Width > bounds.Width ||
                reduced.Height > bounds.Height ||
                reduced.RGBA.size() != static_cast<size_t>(reduced.Width) * static_cast<size_t>(reduced.Height) * 4)
                std::abort();
            // Asked for greys, a byte a pixel where it may: the RGBA raster's
            // greys, else that raster itself.
            content::TqzImageRaster grey;
            if (!content::DecodeImageRaster(*image, grey, content::TqzRasterSize::Finer, bounds,
                                            content::TqzRasterForm::GreyWherePossible) ||
                grey.Width != reduced.Width || grey.Height != reduced.Height)
                std::abort();
            if (!grey.IsGrey && grey.RGBA != reduced.RGBA) std::abort();
            for (size_t i = 0; grey.IsGrey && i < grey.RGBA.size(); ++i) {
                if (grey.RGBA.size() * 4 != reduced.RGBA.size() || grey.RGBA[i] != reduced.RGBA[i * 4] ||
                    reduced.RGBA[i * 4 + 3] != 255)
                    std::abort();
            }
        }
        // Its colours alone come at the raster's own size: the dictionary's,
        // or for JPEG 2000 data the size the data gives.
        content::TqzImageRaster colours;
        if (content::DecodeImageColours(*image, colours) &&
            (colours.RGBA.size() != static_cast<size_t>(colours.Width) * static_cast<size_t>(colours.Height) * 4 ||
             (!raster.RGBA.empty() && (colours.Width != raster.Width || colours.Height != raster.Height))))
            std::abort();
        platform::MemoryStream out;
        content::TqzOutFormat format = content::TqzOutFormat::ofBMP;
        try {
            image->SaveToStream(out, true, format);
        } catch (const std::exception&) {
        }
        platform::Bitmap bitmap;
        try {
            image->SaveToBitmap(bitmap);
        } catch (const std::exception&) {
        }
    } catch (const std::exception&) {
    }
    return 0;
}
