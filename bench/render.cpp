// render PAGE.pdf N DPI OUT.png [--type3-each-time | --draw-each-time] [--work]:
// draws page N (1-based) of the file at DPI dots per inch through the page
// rendering device and writes it as PNG, the page's own rotation applied,
// its crop box as the picture, its annotations drawn from their appearances,
// as pdftoppm draws a page. The render comparison and the render benchmark
// call it beside pdftoppm. N may be a range FIRST-LAST, drawn in one run
// over the document opened once; OUT then holds "%d", which each page's
// number takes. With --type3-each-time every Type 3 glyph runs its procedure
// at each showing instead of being put down from a kept picture; with --draw-each-time
// nothing drawn is kept to be put down again (soft masks, groups, glyphs):
// references to compare with, which must draw the same pixels. With --work
// each page's drawing work is printed on standard error beside the page's
// budget (content/device/DrawingBudget.h).
//
// Exits 1 with a message (and writes no OUT.png, leaving one already
// there as it was) when the file cannot be read, a page does not exist or
// cannot be drawn; 2 on wrong usage. A page
// that a drawing bound cut (it asks for more drawing work than the limit
// allows, nests too deep, ...) is written as far as it was drawn, with a
// warning naming the file, the page and the bound.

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
#include "platform/Memory.h"
#include "platform/Streams.h"

namespace {

namespace content = qz::content;
namespace core = qz::core;
namespace document = qz::document;

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s PAGE.pdf N|FIRST-LAST DPI OUT.png [--type3-each-time | --draw-each-time] [--work]\n",
                 self);
    return 2;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

enum class Keeping { All, NoType3, Nothing };

struct Options {
    Keeping keeping = Keeping::All;
    bool work = false;
};

// The page as PNG bytes.
std::string RenderPage(const char* self, const char* file, document::TqzPDDocument& doc, int32_t pageNumber,
                       double dpi, const Options& options) {
    if (pageNumber < 1 || pageNumber > doc.GetPageCount()) {
        throw std::runtime_error("page " + std::to_string(pageNumber) + " does not exist (the file has " +
                                 std::to_string(doc.GetPageCount()) + " pages)");
    }
    document::TqzPDPage* page = doc.GetPage(pageNumber);
    if (page == nullptr) throw std::runtime_error("page " + std::to_string(pageNumber) + " cannot be read");
    qz::platform::MemoryStream png;
    content::TqzPDImageDevice device(&png, false, false, true);
    device.SetKeepType3Glyphs(options.keeping == Keeping::All);
    device.SetKeepPictures(options.keeping != Keeping::Nothing);
    // As pdftoppm draws a page: its crop box, its own rotation, the
    // annotations the screen shows.
    const bool whole = content::DisplayPage(doc, device, pageNumber, dpi, dpi, 0, false, true, false, true);
    const content::TqzPageDrawingReport drawing = content::LastPageDrawing();
    for (uint32_t i = 0; !whole && i < content::kDrawingBoundCount; ++i) {
        const auto bound = static_cast<content::TqzDrawingBound>(i);
        if (content::BoundFired(drawing.Fired, bound)) {
            std::fprintf(stderr, "%s: %s: page %d: %s\n", self, file, pageNumber, content::DrawnInPartMessage(bound));
        }
    }
    if (options.work) {
        std::fprintf(stderr, "%s: %s: page %d: work %lld of %lld\n", self, file, pageNumber,
                     static_cast<long long>(drawing.Work), static_cast<long long>(content::kMaxPageDrawingWork));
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

// FIRST-LAST or one page number.
bool ParsePages(std::string_view text, int32_t& first, int32_t& last) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        if (!ParseNumber(text, first)) return false;
        last = first;
        return true;
    }
    return ParseNumber(text.substr(0, dash), first) && ParseNumber(text.substr(dash + 1), last) && first <= last;
}

// OUT with "%d" standing for the page's number.
std::filesystem::path PagePath(const std::string& pattern, int32_t page) {
    const size_t at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

void WriteFile(const std::filesystem::path& out, const std::string& png) {
    qz::platform::FileStream file(out, qz::platform::FileMode::Create);
    file.Write(png.data(), static_cast<int64_t>(png.size()));
    file.Flush();
}

}  // namespace

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "render";
    if (argc < 5) return Usage(self);
    Options options;
    for (int i = 5; i < argc; ++i) {
        const std::string_view option(argv[i]);
        if (option == "--work" && !options.work) {
            options.work = true;
        } else if (option == "--type3-each-time" && options.keeping == Keeping::All) {
            options.keeping = Keeping::NoType3;
        } else if (option == "--draw-each-time" && options.keeping == Keeping::All) {
            options.keeping = Keeping::Nothing;
        } else {
            return Usage(self);
        }
    }
    int32_t first = 0, last = 0;
    double dpi = 0;
    const std::string pattern(argv[4]);
    if (!ParsePages(std::string_view(argv[2]), first, last) || !ParseNumber(std::string_view(argv[3]), dpi) ||
        !(dpi > 0) || dpi > 10000 || (first != last && pattern.find("%d") == std::string::npos)) {
        return Usage(self);
    }
    // The picture being written when a failure came, left out whole; a
    // path the run never wrote (an earlier picture, /dev/null) is kept.
    std::filesystem::path writing;
    try {
        content::RegisterContentFactories();
        qz::forms::RegisterFormsReadingFactories();
        qz::filters::RegisterFilters();
        document::TqzPDDocument doc;
        qz::bench::LoadInput(argv[1], [&] { doc.LoadDocument(argv[1]); });
        // The page tree's walk decodes a manual's object streams (hundreds)
        // and lets them go; the allocator would keep those pages for reuse,
        // but drawing asks for other sizes (a page-sized canvas), and a small
        // page peaked 1.7 MB higher with them kept. A merge, which reuses
        // them, is left as it is: given back there, it ran 1.2 times longer.
        doc.GetPageCount();
        qz::platform::ReturnFreedMemory();
        for (int32_t page = first; page <= last; ++page) {
            const std::string png = RenderPage(self, argv[1], doc, page, dpi, options);
            writing = PagePath(pattern, page);
            WriteFile(writing, png);
            writing.clear();
        }
    } catch (const std::exception& e) {
        std::error_code ignored;
        if (!writing.empty()) std::filesystem::remove(writing, ignored);
        std::fprintf(stderr, "%s: %s\n", self, e.what());
        return 1;
    }
    return 0;
}
