// Text collection: the input is a page's content stream, shown with a
// standard font, a simple font with /Differences and a ToUnicode map, a
// composite Identity-H font and a vertical one whose codes are characters,
// with a property list of /ActualText; the text devices measure every
// character, group the page's lines and the export formats them.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/text/SearchDevice.h"
#include "content/text/TextExport.h"
#include "core/WideStrings.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "fuzz/FuzzSupport.h"
#include "testing/PdfBuilder.h"

namespace {

using namespace qz;

testing::PdfBuilder TextPageAround() {
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Builds the seven objects every run shares; the references assume objects are numbered in the
    // order they are added, so the page's /Contents 8 0 R is the stream each run adds after them.
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Resources 4 0 R /Contents 8 0 R >>");
    // F2's /Differences puts three glyph names at codes 1 to 3, and F4 reuses descendant font 7
    // under /Identity-V, with a name rather than a stream as its /ToUnicode.
    b.Add("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
          " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /fi /ffl /uni00E9] >>"
          " /ToUnicode 5 0 R >> /F3 6 0 R /F4 << /Type /Font /Subtype /Type0 /BaseFont /Mincho"
          " /Encoding /Identity-V /DescendantFonts [7 0 R] /ToUnicode /Identity-H >> >>"
          " /Properties << /P1 << /ActualText <FEFFD83DDE00> >> >> >>");
    // The ToUnicode map shared by F2 and F3: a one-byte code space, two single codes each mapped
    // to four bytes, and a range of 17 codes, <60> to <70>, mapped to consecutive values from
    // <0030>.
    b.AddStream("<< >>",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                "1 begincodespacerange <00> <FF> endcodespacerange\n"
                "2 beginbfchar <41> <00410301> <42> <D83DDE00> endbfchar\n"
                "1 beginbfrange <60> <70> <0030> endbfrange\nendcmap end end");
    b.Add("<< /Type /Font /Subtype /Type0 /BaseFont /Noto /Encoding /Identity-H /DescendantFonts [7 0 R]"
          " /ToUnicode 5 0 R >>");
    // Widths: CIDs 1 and 2 get 500 and 600, CIDs 100 to 200 all get 700, and any other CID gets
    // the /DW of 1000.
    b.Add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Noto /CIDSystemInfo << /Registry (Adobe)"
          " /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [500 600] 100 200 700] >>");
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process, with setup and factory registration done before the first run; each
    // run copies it, so one input's stream never carries into the next.
    static const testing::PdfBuilder around = [] {
        qz::fuzz::Setup();
        content::RegisterContentFactories();
        return TextPageAround();
    }();
    testing::PdfBuilder builder = around;
    builder.AddStream("<< >>", std::string(reinterpret_cast<const char*>(data), size));

    document::TqzPDDocument doc;
    try {
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(builder.Write()));
    } catch (const std::exception&) {
        return 0;
    }
    document::TqzPDPage* page = doc.GetPage(1);
    // An input can leave the page without readable contents; nothing is then measured.
    content::TqzPDContents* contents = page != nullptr ? content::GetContents(*page) : nullptr;
    if (contents == nullptr) return 0;
    core::TqzWideStringList list;
    content::TqzTextExport device(list, true);
    device.SetTrimSpaces(true);
    try {
        // A throw partway through the stream is swallowed, so the lines gathered up to it are
        // still checked below.
        contents->Display(device, 72, 72, 1, 90, page->GetMediaBox(), page->GetCropBox(), false);
    } catch (const std::exception&) {
    }
    // Every line's characters have boxes.
    const content::TqzTextLines& lines = device.GetLines();
    for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
        content::TqzCharRect r;
        const auto count = static_cast<int32_t>(content::linesGetText(lines, k).size());
        for (int32_t i = 0; i < count; ++i) {
            // Each index below the length of a line's text must have a rectangle, so a text longer
            // than its boxes traps.
            if (!content::lineGetCharRect(lines, k, i, r)) __builtin_trap();
        }
    }
    return 0;
}
