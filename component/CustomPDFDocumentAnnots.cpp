/*
 * Lists, inserts and removes the annotations of the document's pages. Each public method returns
 * quietly when no usable document is present, and it throws EInvalidPageError through CheckedPage
 * for a page number that resolves to no page. Inserting a link whose action yields a prepared
 * go-to sets that copy on the model link only while the annotation is inserted. File attachments
 * are inserted like any other annotation.
 */
#include <memory>

#include "component/ExPDFDocument.h"
#include "component/PageRange.h"
#include "document/PDAction.h"
#include "document/PDPage.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PageAnnotations.h"

namespace qz::component {

namespace {

// Page `pageNo` of `document`, or EInvalidPageError.
document::TqzPDPage& CheckedPage(TqzCustomPDFDocument& document, int32_t pageNo) {
    document::TqzPDPage* page = document.PageOfNumber(pageNo);
    if (page == nullptr) throw EInvalidPageError::Number(pageNo);
    return *page;
}

}  // namespace

std::unique_ptr<TqzAnnotationList> TqzExPDFDocument::GetAnnotations(int32_t PageNum) {
    if (!HasUsableDocument()) return nullptr;
    document::TqzPDPage& page = CheckedPage(*this, PageNum);
    auto list = std::make_unique<TqzAnnotationList>();
    for (forms::TqzPDAnnot* annot : forms::AnnotsOf(page)) {
        // Annotations that WrapAnnotation gives no wrapper for are skipped, so the list can be
        // shorter than the page's annotations.
        if (auto wrapper = WrapAnnotation(*annot)) list->Add(std::move(wrapper));
    }
    return list;
}

void TqzExPDFDocument::InsertAnnotation(TqzPDFAnnotation& Annot, int32_t PageNumber) {
    if (!HasUsableDocument()) return;
    document::TqzPDPage& page = CheckedPage(*this, PageNumber);
    // The unit is set before the insertable check, so a refused annotation still takes the
    // document's unit.
    Annot.SetMeasurementUnit(GetMeasurementUnit());
    forms::TqzPDAnnot* model = Annot.GetAnnot();
    if (!Annot.IsInsertable() || model == nullptr) return;
    forms::TqzPDPageAnnots pageAnnots(page);

    auto* link = dynamic_cast<TqzPDFLinkAnnotation*>(&Annot);
    auto* modelLink = dynamic_cast<forms::TqzPDLinkAnnot*>(model);
    TqzPDFAction* action = link != nullptr ? link->GetAction() : nullptr;
    std::unique_ptr<document::TqzPDAction> prepared = action != nullptr ? AddCheckedDestination(*action) : nullptr;
    // Non-links, links without an action, and actions for which nothing was prepared are inserted
    // as they stand.
    if (prepared == nullptr || modelLink == nullptr) {
        pageAnnots.InsertAnnotation(*model);
        return;
    }
    // A go-to is written from a copy whose destination is in points on its
    // page; the caller's action is given back to the link afterwards,
    // whatever happens.
    document::TqzPDAction* own = modelLink->GetAction();
    modelLink->SetAction(prepared.get());
    try {
        pageAnnots.InsertAnnotation(*model);
    } catch (...) {
        modelLink->SetAction(own);
        throw;
    }
    modelLink->SetAction(own);
}

void TqzExPDFDocument::InsertFileAttachment(TqzPDFFileAttachment& AFile, int32_t PageNumber) {
    InsertAnnotation(AFile, PageNumber);
}

void TqzExPDFDocument::RemoveAnnotation(int32_t PageIndex, int32_t AnnotIndex) {
    if (!HasUsableDocument()) return;
    // The page is checked first, so a bad page number throws before the annotation index is used.
    forms::TqzPDPageAnnots(CheckedPage(*this, PageIndex)).RemoveAnnot(AnnotIndex);
}

void TqzExPDFDocument::RemoveAnnotation(int32_t PageIndex, TqzPDFAnnotation& AnnotObject) {
    if (!HasUsableDocument()) return;
    document::TqzPDPage& page = CheckedPage(*this, PageIndex);
    // A wrapper without a model annotation removes nothing.
    if (forms::TqzPDAnnot* model = AnnotObject.GetAnnot()) forms::TqzPDPageAnnots(page).RemoveAnnot(*model);
}

}  // namespace qz::component
