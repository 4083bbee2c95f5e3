// text FILE.pdf: the text of every page of FILE, read through the document
// component's text export, as UTF-8 lines with a form feed after each page
// (the layout of pdftotext). Exits 1 with the message when FILE cannot be
// read, 2 on wrong usage. A page that a drawing bound cut (it asks for more
// drawing work than the limit allows, nests too deep, ...) gives the text
// read as far as it went, with a warning naming the file, the page and the
// bound.

#include <cstdio>
#include <exception>
#include <string>

#include "bench/ToolInput.h"
#include "component/PDFDocument.h"
#include "content/device/DrawingBudget.h"
#include "platform/CodePage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf\n", argc > 0 ? argv[0] : "text");
        return 2;
    }
    try {
        qz::component::TqzPDFDocument component;
        component.OnPageDrawnInPart = [&](qz::component::TqzCustomPDFDocument*, int32_t page) {
            // Told right after the page is drawn, on the thread that drew it.
            const uint32_t fired = qz::content::LastPageDrawing().Fired;
            for (uint32_t i = 0; i < qz::content::kDrawingBoundCount; ++i) {
                const auto bound = static_cast<qz::content::TqzDrawingBound>(i);
                if (qz::content::BoundFired(fired, bound)) {
                    std::fprintf(stderr, "text: %s: page %d: %s\n", argv[1], page,
                                 qz::content::DrawnInPartMessage(bound));
                }
            }
        };
        qz::bench::LoadInput(argv[1], [&] { component.LoadFromFile(argv[1], ""); });
        std::string out;
        const int32_t pages = component.GetPageCount();
        for (int32_t page = 1; page <= pages; ++page) {
            auto lines = component.ExtractTextFromPage(page, false);
            for (int32_t i = 0; lines != nullptr && i < lines->GetCount(); ++i) {
                out += qz::platform::Utf16ToUtf8(lines->Get(i));
                out += '\n';
            }
            out += '\f';
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "text: %s\n", e.what());
        return 1;
    }
    return 0;
}
