// The document component's page stitching.

#include "component/ExPDFDocument.h"
#include "component/PageRange.h"
#include "document/PDDocument.h"

namespace qz::component {

// Both numbers must be 1-based and within the current page count. The target page is checked
// first, and the first page out of range raises EInvalidPageError.
void TqzExPDFDocument::CheckStitchPages(int32_t toPage, int32_t fromPage) {
    const int32_t count = FPDDoc->GetPageCount();
    for (int32_t page : {toPage, fromPage}) {
        if (page < 1 || page > count) throw EInvalidPageError::Number(page);
    }
}

// Does nothing without a usable document. Otherwise both pages are checked before the document
// joins them.
void TqzExPDFDocument::Stitch(int32_t AStitchToPageNo, int32_t AStitchFromPageNo) {
    if (!HasUsableDocument()) return;
    CheckStitchPages(AStitchToPageNo, AStitchFromPageNo);
    FPDDoc->Stitch(AStitchToPageNo, AStitchFromPageNo);
}

// Same checks as Stitch, but the document's StitchPagesSideBySide does the joining.
void TqzExPDFDocument::StitchSideBySide(int32_t AStitchToPageNo, int32_t AStitchFromPageNo) {
    if (!HasUsableDocument()) return;
    CheckStitchPages(AStitchToPageNo, AStitchFromPageNo);
    FPDDoc->StitchPagesSideBySide(AStitchToPageNo, AStitchFromPageNo);
}

}  // namespace qz::component
