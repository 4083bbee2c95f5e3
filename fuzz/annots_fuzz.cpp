// Annotations of a whole file: every annotation of every page read through
// every getter of its kind, its normal appearance drawn, then one annotation
// of each page removed and the rest read again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PageAnnotations.h"
#include "fuzz/AnnotWalk.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Pages and annotations read from one input at most: enough for any
// fuzz-sized file, few enough that a page tree of thousands of leaves does
// not turn one input into minutes.
constexpr int32_t kMaxPages = 64;
constexpr size_t kMaxAnnotsPerPage = 256;

void ReadAll(qz::document::TqzPDPage& page) {
    std::vector<qz::forms::TqzPDAnnot*> annots = qz::forms::AnnotsOf(page);
    if (annots.size() > kMaxAnnotsPerPage) annots.resize(kMaxAnnotsPerPage);
    for (qz::forms::TqzPDAnnot* annot : annots) qz::fuzz::ReadEverything(*annot);
}

// Reads the page, takes out one annotation (with its pop-up and whatever
// points at it) and reads what is left, and the element of the one that went,
// which its document still holds: nothing may reach freed objects.
void ReadPage(qz::document::TqzPDPage& page, size_t pick) {
    ReadAll(page);
    const std::vector<qz::core::TqzPDElement*>* list = page.GetAnnots();
    if (list == nullptr || list->empty()) return;
    const size_t index = pick % list->size();
    auto* removed = dynamic_cast<qz::forms::TqzPDAnnot*>((*list)[index]);
    qz::forms::TqzPDPageAnnots annots(page);
    qz::fuzz::Guarded([&] { annots.RemoveAnnot(static_cast<int32_t>(index)); });
    ReadAll(page);
    if (removed != nullptr) qz::fuzz::ReadEverything(*removed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qz::fuzz::Setup();
        qz::forms::RegisterFormsFactories();
        return true;
    }();
    (void)ready;
    qz::document::TqzPDDocument doc;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
    } catch (const std::exception&) {
        return 0;  // a clean refusal
    }
    int32_t pages = 0;
    qz::fuzz::Guarded([&] { pages = std::min(doc.GetPageCount(), kMaxPages); });
    for (int32_t n = 1; n <= pages; ++n) {
        qz::fuzz::Guarded([&] {
            // Which annotation goes comes from the input, so that every
            // position is tried.
            if (qz::document::TqzPDPage* page = doc.GetPage(n)) ReadPage(*page, size > 0 ? data[size / 2] : 0);
        });
    }
    return 0;
}
