#pragma once
// TqzPDContents: a page's /Contents, one content stream or an array of them.
// It hands out the page's content streams as content-stream elements, adds
// streams to the page, and displays the page's whole content on a device.
//
// The page makes and owns it (document::TqzPDPage::GetContents). It borrows
// the /Contents object, the document and the page; it owns its
// content-stream elements.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/PDElement.h"

namespace qz::core {
class TqzPDRect;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
class TqzPDPage;
}  // namespace qz::document

namespace qz::content {

class TqzPDContentStream;
class TqzPDExportDevice;

class TqzPDContents : public core::TqzPDElement {
public:
    // `ABaseObject` is the resolved /Contents value (or none); the parent
    // element is the page.
    TqzPDContents(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                  core::TqzPDBaseObject* ABaseObject);
    ~TqzPDContents() override;
    TqzPDContents(const TqzPDContents&) = delete;
    TqzPDContents& operator=(const TqzPDContents&) = delete;

    // The array's length for an array, else 1 (also when absent).
    int32_t GetStreamCount();
    // The element of stream `Index` (0-based; entries that are not streams
    // are skipped, so indexes count the streams); none past the last.
    TqzPDContentStream* GetStream(int32_t Index);
    // Puts `Stream` (whose stream object is an indirect object of the
    // document) into the page's contents: first, last, or at `Index` (>= 0,
    // clamped to the end). One stream becomes a new indirect array; absent
    // contents take nothing.
    void AddStream(std::unique_ptr<TqzPDContentStream> Stream, bool AtFirst, int32_t Index);
    // A new content stream over the whole content: an array's streams are
    // decoded and joined, each followed by a line end so that tokens never
    // run together across streams.
    std::unique_ptr<TqzPDContentStream> GetCSForRendering();
    // Draws the content: StartPage, a clip to a valid crop box, SaveState,
    // the content, RestoreState, the page's annotations (`RenderAnnots`,
    // those to print when `Printing`, else those shown on screen) or else
    // its signature fields, EndPage (also when a
    // step raises; the exception then passes on). The content and the
    // annotations share one drawing budget (DrawingBudget.h); false when it
    // or another drawing bound left part of the page undrawn
    // (LastPageDrawing names them).
    bool Display(TqzPDExportDevice& ExportDev, double hDPI, double vDPI, int32_t PageNum, int32_t Rotate,
                 core::TqzPDRect* Box, core::TqzPDRect* CropBox, bool RenderAnnots, bool Printing = false);

    document::TqzPDDocument* GetDocument() const { return FDocument; }
    // The drawing work Display allows the page (kMaxPageDrawingWork unless
    // set): a preview may draw less of a heavy page.
    void SetWorkLimit(int64_t limit) { FWorkLimit = limit; }

private:
    void FillStreamList();

    document::TqzPDDocument* FDocument;
    int64_t FWorkLimit;
    bool FListFilled = false;
    std::vector<std::unique_ptr<TqzPDContentStream>> FContentStrmList;
    std::vector<std::unique_ptr<core::TqzPDStream>> FCSObjList;
};

// The page's contents element (made on first need by the page); none for a
// page without /Contents.
TqzPDContents* GetContents(document::TqzPDPage& page);

}  // namespace qz::content
