// Stitching on a hostile file: its first page is stitched over and beside
// its last (and beside itself), the result is saved to memory and loaded
// again. A stitch may be refused with an exception; what was saved must
// read back with the same pages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz::fuzz::Setup();
    qz::document::TqzPDDocument doc;
    int32_t pages = 0;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
        pages = doc.GetPageCount();
    } catch (const std::exception&) {
        return 0;  // a clean refusal
    }
    if (pages < 1) return 0;
    const auto attempt = [](auto&& stitch) {
        try {
            stitch();
        } catch (const std::exception&) {
            // A page of no area, a result too large or content that does
            // not read: refused before anything changed.
        }
    };
    attempt([&] { doc.StitchPagesSideBySide(1, pages); });
    attempt([&] { doc.Stitch(pages, 1); });
    attempt([&] { doc.StitchPagesSideBySide(1, 1); });
    if (doc.GetPageCount() != pages) std::abort();
    auto saved = std::make_shared<qz::platform::MemoryStream>();
    try {
        qz::document::TqzPDSaveFlags flags;
        flags.Full = true;
        doc.SaveDocument(*saved, flags);
    } catch (const std::exception&) {
        return 0;  // the file's own objects refused on writing
    }
    qz::document::TqzPDDocument again;
    try {
        saved->SetPosition(0);
        again.LoadDocument(saved);
        if (again.GetPageCount() != pages) std::abort();
        for (int32_t n = 1; n <= pages; ++n) again.GetPage(n)->GetPageSize();
    } catch (const std::exception&) {
        std::abort();  // what we wrote must read back
    }
    return 0;
}
