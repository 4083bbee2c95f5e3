// render PAGE.pdf N DPI OUT.png [--type3-each-time]: draws page N
// (1-based) of the file at DPI dots per inch through the page rendering
// device and writes it as PNG, the page's own rotation applied, its crop box
// as the picture, its annotations drawn from their appearances, as pdftoppm
// draws a page. The render comparison and the render benchmark call it
// beside pdftoppm. With --type3-each-time every Type 3 glyph runs its
// procedure instead of being put down from a kept picture, to compare with.
//
// Exits 1 with a message (and leaves no OUT.png) when the file cannot be
// read, the page does not exist or cannot be drawn; 2 on wrong usage. A page
// that asks for more drawing work than the limit allows is written as far
// as it was drawn, with a warning naming the file and the page.

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/ToolInput.h"
#include "content/ContentSetup.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDRendering.h"
#include "content/render/PDImageDevice.h"
#include "content/state/PDState.h"
#include "core/PDRect.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "forms/FormsSetup.h"
#include "platform/Streams.h"

namespace {

namespace content = qz::content;
namespace core = qz::core;
namespace document = qz::document;

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s PAGE.pdf N DPI OUT.png [--type3-each-time]\n", self);
    return 2;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The page as PNG bytes.
std::string RenderPage(const char* self, const char* file, int32_t pageNumber, double dpi, bool type3EachTime) {
    content::RegisterContentFactories();
    qz::forms::RegisterFormsFactories();
    qz::filters::RegisterFilters();
    document::TqzPDDocument doc;
    qz::bench::LoadInput(file, [&] { doc.LoadDocument(file); });
    if (pageNumber < 1 || pageNumber > doc.GetPageCount()) {
        throw std::runtime_error("page " + std::to_string(pageNumber) + " does not exist (the file has " +
                                 std::to_string(doc.GetPageCount()) + " pages)");
    }
    document::TqzPDPage* page = doc.GetPage(pageNumber);
    if (page == nullptr) throw std::runtime_error("page " + std::to_string(pageNumber) + " cannot be read");
    qz::platform::MemoryStream png;
    content::TqzPDImageDevice device(&png, false, false, true);
    device.SetKeepType3Glyphs(!type3EachTime);
    // As pdftoppm draws a page: its crop box, its own rotation, the
    // annotations the screen shows.
    if (!content::DisplayPage(doc, device, pageNumber, dpi, dpi, 0, false, true, false, true)) {
        std::fprintf(stderr, "%s: %s: page %d: %s\n", self, file, pageNumber, content::kPageDrawnInPart);
    }
    if (device.GetCanvas() == nullptr) {
        // A page without contents is a blank page of its size.
        const core::TqzPDRect box = page->GetDisplayBox();
        int32_t rotate = page->GetRotate() % 360;
        if (rotate < 0) rotate += 360;
        content::TqzPDState state(dpi, dpi, rotate, &box);
        device.StartPage(pageNumber, state);
        device.EndPage();
    }
    return png.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "render";
    const bool type3EachTime = argc == 6 && std::string_view(argv[5]) == "--type3-each-time";
    if (argc != 5 && !type3EachTime) return Usage(self);
    int32_t pageNumber = 0;
    double dpi = 0;
    if (!ParseNumber(std::string_view(argv[2]), pageNumber) || !ParseNumber(std::string_view(argv[3]), dpi) ||
        !(dpi > 0) || dpi > 10000) {
        return Usage(self);
    }
    const std::filesystem::path out(argv[4]);
    try {
        const std::string png = RenderPage(self, argv[1], pageNumber, dpi, type3EachTime);
        qz::platform::FileStream file(out, qz::platform::FileMode::Create);
        file.Write(png.data(), static_cast<int64_t>(png.size()));
        file.Flush();
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
        std::fprintf(stderr, "%s: %s\n", self, e.what());
        return 1;
    }
    return 0;
}
