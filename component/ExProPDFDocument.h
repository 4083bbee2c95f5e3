#pragma once
// TqzExProPDFDocument: the component level that adds rendering, image
// export, text search and page elements.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/EnumElementsDev.h"
#include "component/ExPDFDocument.h"
#include "component/ImageExport.h"
#include "component/SearchElement.h"
#include "core/WideStrings.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::platform {
class CairoCanvas;
}  // namespace qz::platform

namespace qz::content {
class TqzPDExportDevice;
}  // namespace qz::content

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
    // Raised for each page that a rendering, image, text, search or element
    // operation drew in part: the page asked for more drawing work than the
    // limit allows (content::kMaxPageDrawingWork), and the picture or text
    // holds what was drawn before it stopped.
    using TqzOnPageDrawnInPartEvent = std::function<void(TqzCustomPDFDocument* Sender, int32_t PageNum)>;
    TqzOnPageDrawnInPartEvent OnPageDrawnInPart;

    // Draws the page onto `aDC` in a box of aWidth by aHeight pixels.
    void RenderToDC(platform::CairoCanvas* aDC, uint32_t aWidth, uint32_t aHeight, int32_t aPageNum, double axDPI,
                    double ayDPI, int32_t aRotationAngle, bool aAntiAliasing, bool aForPrinting);
    // Draws the page onto the canvas at 72 dpi, the canvas's size being the
    // page's in points; `aTextPrecision` is not used.
    void RenderToCanvas(int32_t PageNo, platform::CairoCanvas& ACanvas, TqzTextOutputPrecision aTextPrecision,
                        int32_t RotationAngle);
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
    // Links are active as they are: loads, merges and saves keep every link
    // annotation's action and destination, so there is nothing to turn on
    // and these change nothing.
    void ActivateLinks(const std::string& /*aPageRange*/) {}
    void ActivateLinks() {}

    // ---- text export, text search and page elements (CustomPDFDocumentText.cpp) ----
    // Pages are read in content order and measured in points on the page as
    // displayed (its crop box, turned by its rotation). Page numbers outside
    // the document raise EInvalidPageError; ranges are checked before any
    // page is read. Results hold UTF-16 text.
    // Called with the list, the page number and Continue set; clearing
    // Continue stops the search.
    using TqzSearchEvent =
        std::function<void(TqzExProPDFDocument* Sender, TqzStringList& List, int32_t PageNum, bool& Continue)>;
    // The installed fonts, one "name without blanks=name" line each.
    std::vector<std::string> GetFonts();
    // The page's text lines; none without a document. `WysiwygSpacing` turns
    // gaps and indents into blanks in proportion.
    std::unique_ptr<core::TqzWideStringList> ExtractTextFromPage(int32_t PageNo, bool WysiwygSpacing);
    // The lines of every page of the range, in order; with `PageBreak` a
    // line of one form feed follows each page. None without a document.
    std::unique_ptr<core::TqzWideStringList> ExtractText(const std::string& FromPages, bool WysiwygSpacing,
                                                         bool PageBreak);
    std::unique_ptr<core::TqzWideStringList> ExtractText(int32_t FromPage, int32_t ToPage, bool WysiwygSpacing,
                                                         bool PageBreak);
    std::unique_ptr<core::TqzWideStringList> ExtractText(const std::string& APageRange, bool PageBreak);
    // Writes the lines of the range, formatted, into `FileName` (UTF-16LE,
    // CR LF after each line), "Page n" before each page with `PageBreak`.
    // Nothing is written without a document.
    void SaveAsText(const std::filesystem::path& FileName, const std::string& APageRange, bool PageBreak,
                    bool ATrimSpaces);
    std::unique_ptr<core::TqzWideStringList> ExtractTextFormatted(int32_t APageNo);
    // Appends the hits of `Asearchtext` on the page to `SearchList`. A whole
    // word has no letter or digit right before or after it.
    void SearchInPage(int32_t PageNum, const std::u16string& Asearchtext, TqzSearchTypes AOptions,
                      TqzStringList& SearchList);
    // The first hit on page `PageNum`, or with 0 on the first page from page
    // 1 that has one; none without a hit. The element belongs to the
    // component and stays valid until the next SearchFirst, SearchNext or
    // Reset of the search.
    TqzSearchElement* SearchFirst(const std::u16string& Asearchtext, TqzSearchTypes AOptions, int32_t PageNum);
    // The hit after `aCurrentSearchElement`; on the next page when it was the
    // last of its page, where a page without hits gives a placeholder with
    // an empty line; none past the last page or before a SearchFirst.
    TqzSearchElement* SearchNext(const TqzSearchElement* aCurrentSearchElement);
    void SearchAll(const std::u16string& Asearchtext, TqzSearchTypes AOptions, const TqzSearchEvent& SearchEvent,
                   int32_t StartPage);
    void SearchAll(const std::u16string& Asearchtext, TqzSearchTypes AOptions, TqzStringList& SearchList,
                   int32_t StartPage);
    void SearchAll(const std::vector<std::u16string>& AsearchTextList, TqzSearchTypes AOptions,
                   TqzStringList& SearchList, int32_t StartPage);
    // Paints every hit white and writes `AReplaceHTMLText` there (through
    // MaskRect and TextOut, in pixels whatever the MeasurementUnit); the old
    // text stays in the content beneath. The number of hits replaced.
    int32_t SearchAndReplace(const std::u16string& Asearchtext, const std::u16string& AReplaceHTMLText,
                             int32_t AStartPage, TqzSearchTypes ASearchOptions);
    // The text of each line inside `aRegion` (pixels at 96 per inch, y from
    // the top), with its box.
    void GetText(int32_t PageNum, const TRect& aRegion, TqzStringList& AResultList);
    // Hands each text run and image of the page, as a new element in `aMUnit`,
    // to the callback.
    void EnumPageElements(int32_t aPageNumber, TqzElementTypes aElementTypes, TqzMeasurementUnit aMUnit,
                          TqzPDFTextType TextType, const TqzEnumPageElementCallBack& CallBackEvent);
    // A new list of the page's elements, kept by the component until the next
    // call (and returned borrowed).
    TqzPDFPageElementList* GetPageElements(int32_t APageNo, TqzElementTypes ElementTypes, TqzMeasurementUnit MMUnit);
private:
    // Runs page `PageNo` through `device` at 72 dpi, with the annotations a
    // reader shows when `WithAnnots`.
    void DisplayPageText(content::TqzPDExportDevice& device, int32_t PageNo, bool WithAnnots = true);
    // Tells OnPageDrawnInPart of page `PageNo` unless it was drawn `whole`.
    void PageDrawn(int32_t PageNo, bool whole);
    // Page `PageNo` of the loaded document, or EInvalidPageError.
    void CheckTextPage(int32_t PageNo);
    void RenewSearchList();
    std::unique_ptr<TqzStringList> FSearchList;
    std::u16string FSearchStr;
    TqzSearchTypes FSearchOptions;
    int32_t FCurrentSearchPage = 0;
    std::unique_ptr<TqzPDFPageElementList> FPageElementList;
    std::vector<std::string> FFontList;
    bool FFontListMade = false;
    // ---- end of text export, text search and page elements ----

    // The size of page `pageNumber`'s picture at the resolution; refuses
    // pictures past kMaxPagePicturePixels.
    void PagePictureSize(int32_t pageNumber, double xDPI, double yDPI, int32_t& width, int32_t& height);
};

}  // namespace qz::component
