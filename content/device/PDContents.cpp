/*
 * Wraps a page's /Contents, either one stream or an array of them, as a list of content-stream
 * elements. The list is built lazily on first access and kept in array order. AddStream edits the
 * PDF array and that list together, and turns a lone indirect stream into a new indirect array
 * that the page's dictionary points to. For drawing, GetCSForRendering decodes an array's streams
 * and joins them into one in-memory stream without filters, which this object owns. Display runs
 * that stream on a device within a per-page drawing budget, then draws annotations or signature
 * fields, and ends the page and records the budget on both the normal and the exception path.
 */
#include "content/device/PDContents.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "content/DecodedBytes.h"
#include "content/device/DrawingBudget.h"
#include "content/device/KeptContent.h"
#include "content/device/OptionalContent.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDRendering.h"
#include "content/state/PDState.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDRect.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"

namespace qz::content {

// Without a document the base element gets no base document. The work limit starts at
// kMaxPageDrawingWork until SetWorkLimit changes it.
TqzPDContents::TqzPDContents(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                             core::TqzPDBaseObject* ABaseObject)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, AParentElement, ABaseObject),
      FDocument(AParentDoc),
      FWorkLimit(kMaxPageDrawingWork) {}

TqzPDContents::~TqzPDContents() = default;

int32_t TqzPDContents::GetStreamCount() {
    if (FBaseObject != nullptr && FBaseObject->IsArray()) {
        return static_cast<core::TqzPDArray*>(FBaseObject)->GetLength();
    }
    return 1;
}

void TqzPDContents::FillStreamList() {
    if (FListFilled) return;
    // The flag is set before any work, so a contents without a base object fills nothing and is
    // never tried again.
    FListFilled = true;
    if (FBaseObject == nullptr) return;
    if (FBaseObject->IsArray()) {
        const auto& array = static_cast<core::TqzPDArray&>(*FBaseObject);
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            core::TqzPDBaseObject* entry = array.Get(i);
            // Nulls and non-stream entries are dropped, so list positions count streams only: for
            // [s0, 7, s1], GetStream(1) returns the element of s1.
            if (entry != nullptr && entry->IsStream()) {
                FContentStrmList.push_back(std::make_unique<TqzPDContentStream>(FDocument, this, entry));
            }
        }
    } else {
        // A single base object is wrapped without checking that it is a stream.
        FContentStrmList.push_back(std::make_unique<TqzPDContentStream>(FDocument, this, FBaseObject));
    }
}

TqzPDContentStream* TqzPDContents::GetStream(int32_t Index) {
    FillStreamList();
    // Bounded by the list: entries that are not streams are not in it.
    if (Index < 0 || Index >= static_cast<int32_t>(FContentStrmList.size())) return nullptr;
    return FContentStrmList[static_cast<size_t>(Index)].get();
}

void TqzPDContents::AddStream(std::unique_ptr<TqzPDContentStream> Stream, bool AtFirst, int32_t Index) {
    if (!Stream || FBaseObject == nullptr || FDocument == nullptr || FDocument->GetBaseDoc() == nullptr) return;
    const core::TqzPDBaseObject* object = Stream->GetBaseObject();
    // Only an indirect object can be referenced from /Contents, so a direct stream object is
    // refused and nothing changes.
    if (object == nullptr || object->IsDirect()) return;
    auto reference = std::make_unique<core::TqzPDIndirectRef>(object->GetObjNumber(), object->GetGenNumber());
    // The list is filled first, so it always follows the array (an empty
    // array included).
    FillStreamList();

    if (FBaseObject->IsArray()) {
        auto& array = static_cast<core::TqzPDArray&>(*FBaseObject);
        // An explicit Index wins over AtFirst. The array and the list each clamp it to their own
        // length, so Index 9 on a three-stream array appends.
        if (Index >= 0) {
            array.Insert(std::move(reference), std::min(Index, array.GetLength()));
            const size_t at = std::min(static_cast<size_t>(Index), FContentStrmList.size());
            FContentStrmList.insert(FContentStrmList.begin() + static_cast<std::ptrdiff_t>(at), std::move(Stream));
        } else if (AtFirst) {
            array.Insert(std::move(reference), 0);
            FContentStrmList.insert(FContentStrmList.begin(), std::move(Stream));
        } else {
            array.Add(std::move(reference));
            FContentStrmList.push_back(std::move(Stream));
        }
        // The new element is already in the list, so GetStream sees it at once without a refill.
        array.SetIsChanged(true);
        return;
    }
    // From here the contents is one stream, and it must be indirect to be referenced from the new
    // array.
    if (!FBaseObject->IsStream() || FBaseObject->IsDirect()) return;

    auto* page = dynamic_cast<document::TqzPDPage*>(FParentElement);
    core::TqzPDDictionary* pageDict = page != nullptr ? page->GetDict() : nullptr;
    if (pageDict == nullptr) return;
    auto existing = std::make_unique<core::TqzPDIndirectRef>(FBaseObject->GetObjNumber(), FBaseObject->GetGenNumber());
    auto array = std::make_unique<core::TqzPDArray>(FDocument->GetBaseDoc());
    // Any Index other than -1 puts the new stream first, since a two-entry array has no other
    // position. Index 0 or 5 gives [new, old]; AtFirst false with Index -1 gives [old, new].
    const bool first = AtFirst || Index != -1;
    // The old stream is already in the list from FillStreamList, so inserting the new element at
    // the front or back keeps the list in the order of the new array.
    if (first) {
        array->Add(std::move(reference));
        array->Add(std::move(existing));
        FContentStrmList.insert(FContentStrmList.begin(), std::move(Stream));
    } else {
        array->Add(std::move(existing));
        array->Add(std::move(reference));
        FContentStrmList.push_back(std::move(Stream));
    }
    // The array becomes a new indirect object of the document. /Contents is pointed at it and
    // FBaseObject switched to it, so later calls take the array branch above.
    core::TqzPDBaseObject* entered = FDocument->GetBaseDoc()->AddNewObject(std::move(array));
    entered->SetIsChanged(true);
    pageDict->SetKeyValue("Contents", std::make_unique<core::TqzPDIndirectRef>(entered->GetObjNumber(), 0));
    FBaseObject = entered;
}

std::unique_ptr<TqzPDContentStream> TqzPDContents::GetCSForRendering() {
    // A single stream, or none, is interpreted directly, without copying its data.
    if (FBaseObject == nullptr || !FBaseObject->IsArray()) {
        return std::make_unique<TqzPDContentStream>(FDocument, this, FBaseObject);
    }
    const auto& array = static_cast<core::TqzPDArray&>(*FBaseObject);
    std::string joined;
    core::TqzPDStream* last = nullptr;
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        core::TqzPDBaseObject* entry = array.Get(i);
        if (entry == nullptr || !entry->IsStream()) continue;  // not content
        last = static_cast<core::TqzPDStream*>(entry);
        AppendDecoded(*last, joined, core::kMaxDecodedStreamSize);
        // The line end keeps the last token of one stream from merging with the first of the next:
        // "0 0 m" and "10 10 l S" join as "0 0 m\n10 10 l S\n".
        joined.push_back('\n');
    }
    // The data is decoded already: the dictionary keeps no filter.
    std::unique_ptr<core::TqzPDDictionary> dict;
    // The last stream's dictionary is cloned so that its other keys carry over. Without any stream
    // an empty dictionary is used, and the joined data is empty.
    if (last != nullptr && last->GetDict() != nullptr) {
        dict.reset(static_cast<core::TqzPDDictionary*>(last->GetDict()->Clone().release()));
        dict->Remove("Filter");
        dict->Remove("DecodeParms");
    } else {
        dict = std::make_unique<core::TqzPDDictionary>(GetParentDoc());
    }
    auto data = std::make_shared<core::TqzMemoryStream>(std::move(joined));
    // The joined stream is handed on by raw pointer, so FCSObjList keeps it for this object's
    // lifetime; each call adds one more entry.
    FCSObjList.push_back(std::make_unique<core::TqzPDStream>(std::move(data), std::move(dict)));
    return std::make_unique<TqzPDContentStream>(FDocument, this, FCSObjList.back().get());
}

bool TqzPDContents::Display(TqzPDExportDevice& ExportDev, double hDPI, double vDPI, int32_t PageNum, int32_t Rotate,
                            core::TqzPDRect* Box, core::TqzPDRect* CropBox, bool RenderAnnots, bool Printing) {
    // The budget and both scopes are declared before the try block, so they stay alive through the
    // catch path, where the budget is still recorded.
    TqzDrawingBudget budget(FWorkLimit);
    const TqzPageDrawingScope scope(budget);
    TqzKeptContent kept;
    const TqzKeptContentScope keptScope(kept);
    std::unique_ptr<TqzPDContentStream> stream;
    // The page is drawn as the catalog now configures optional content.
    if (FDocument != nullptr) RefreshOptionalContent(*FDocument);
    try {
        stream = GetCSForRendering();
        auto owned = std::make_unique<TqzPDState>(hDPI, vDPI, Rotate, CropBox);
        TqzPDState& state = *owned;
        // The stream takes ownership of the state. The reference `state` stays valid because
        // `stream` is declared outside the try block and outlives it.
        stream->SetOwnedState(std::move(owned));
        ExportDev.StartPage(PageNum, state);
        // A box read from the file mirrors its array and counts as valid too.
        if (CropBox != nullptr && (CropBox->GetIsValid() || CropBox->GetArray() != nullptr)) {
            // The crop box is traced as a closed rectangle and clipped, and the path is cleared so
            // that the content starts with no pending path. The clip is set before SaveState,
            // outside the level restored after the content.
            state.MoveTo(CropBox->GetLeft(), CropBox->GetTop());
            state.LineTo(CropBox->GetRight(), CropBox->GetTop());
            state.LineTo(CropBox->GetRight(), CropBox->GetBottom());
            state.LineTo(CropBox->GetLeft(), CropBox->GetBottom());
            state.ClosePath();
            ExportDev.Clip(state);
            state.ClearPath();
        }
        ExportDev.SaveState(state);
        stream->Display(ExportDev, hDPI, vDPI, PageNum, Rotate, Box, CropBox);
        ExportDev.RestoreState(state);
        // Annotations or signatures are drawn only when the parent element is a page.
        if (auto* page = dynamic_cast<document::TqzPDPage*>(FParentElement)) {
            if (RenderAnnots) {
                content::RenderAnnots(*page, ExportDev, hDPI, vDPI, Rotate, CropBox, Printing);
            } else {
                RenderSign(*page, ExportDev, hDPI, vDPI, Rotate, CropBox);
            }
        }
    } catch (...) {
        // This mirrors the normal end of the page, then rethrows the same exception.
        ExportDev.EndPage();
        RecordPageDrawing(budget);
        throw;
    }
    ExportDev.EndPage();
    RecordPageDrawing(budget);
    // True only when the budget did not cut the drawing.
    return !budget.Cut();
}

// nullptr when the page's contents object is absent or of another type.
TqzPDContents* GetContents(document::TqzPDPage& page) {
    return dynamic_cast<TqzPDContents*>(page.GetContents());
}

}  // namespace qz::content
