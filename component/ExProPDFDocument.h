#pragma once
// TqzExProPDFDocument: the component level that adds rendering, image
// export, text search and page elements.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/ExPDFDocument.h"
#include "component/ImageExport.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::platform {
class CairoCanvas;
}  // namespace qz::platform

namespace qz::component {

class TqzExProPDFDocument : public TqzExPDFDocument {
public:
    // ---- page rendering and image export (CustomPDFDocumentRender.cpp) ----
    // Page numbers outside the document raise EInvalidPageError, page ranges
    // as GetPages does; pictures larger than kMaxPagePicturePixels are
    // refused with EImageError before anything is allocated. A canvas is the
    // desktop's device context here; a recorded picture (the desktop's
    // enhanced metafile) is an SVG document.
    //
    // Raised once per page by SaveAsImage with the file name (no folder):
    // the handler may change it, and clears Continue to stop the call.
    using TqzOnSavingEvent =
        std::function<void(TqzCustomPDFDocument* Sender, std::string& FileName, bool& Continue, bool& Skip)>;
    TqzOnSavingEvent OnSaving;

    // Draws the page onto `aDC` in a box of aWidth by aHeight pixels.
    void RenderToDC(platform::CairoCanvas* aDC, uint32_t aWidth, uint32_t aHeight, int32_t aPageNum, double axDPI,
                    double ayDPI, int32_t aRotationAngle, bool aAntiAliasing, bool aForPrinting);
    // Writes the page's recorded picture into `aEMFPlusStream`.
    void RenderToStream(platform::Stream& aEMFPlusStream, int32_t aPageNum, double aWidth, double aHeight,
                        double axDPI, double ayDPI, int32_t aRotationAngle, bool aAntiAliasing, bool aForPrinting);
    // The page at axDPI by ayDPI, turned by the angle, its resolution in the
    // bitmap; owned by the caller.
    std::unique_ptr<platform::Bitmap> GetBitmap(int32_t aPageNumber, int32_t axDPI, int32_t ayDPI,
                                                int32_t aRotationAngle);
    // The page's recorded picture, at its start; owned by the caller.
    std::unique_ptr<platform::MemoryStream> GetMetaFile(int32_t aPageNumber, int32_t axDPI, int32_t ayDPI,
                                                        int32_t aRotationAngle);
    // The page at 72 dpi on the clipboard (platform::EClipboardError without
    // one); with a region, the part at (Left, Top) of Right by Bottom pixels.
    void RenderToClipBoard(int32_t aPageNumber);
    void RenderToClipBoard(int32_t aPageNumber, const TRect& aRegion);
    // Saves each page of the range as an image file in `aLocation` (the
    // current folder when empty), named from the prefix, else the
    // component's FileName, else "Page_"; a multi-page TIFF puts every page
    // into the first page's file. Without properties the defaults are used.
    void SaveAsImage(const std::string& aPageRange, TqzImageType aImagetype, const std::string& aLocation,
                     const std::string& aFileNamePrefix, const TqzImageProperties* aImageProperties);
    // The same images as streams appended to `AOutputStreamList` (one per
    // page, one for a multi-page TIFF); with none the images are dropped.
    void SaveImageAsStream(const std::string& aPageRange, TqzImageType aImagetype,
                           const TqzImageProperties* aImageProperties,
                           std::vector<std::unique_ptr<platform::Stream>>* AOutputStreamList);
    // Kept for callers of the original interface; they do nothing.
    void ActivateLinks(const std::string& /*aPageRange*/) {}
    void ActivateLinks() {}

private:
    // The size of page `pageNumber`'s picture at the resolution; refuses
    // pictures past kMaxPagePicturePixels.
    void PagePictureSize(int32_t pageNumber, double xDPI, double yDPI, int32_t& width, int32_t& height);
};

}  // namespace qz::component
