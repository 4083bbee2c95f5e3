// Glyph outlines: the input is a font program behind a one-line header,
//   KIND FLAGS\n PROGRAM
// where KIND picks how the program is embedded (1 Type 1 /FontFile, C bare
// CFF /FontFile3 Type1C, O OpenType /FontFile3, T TrueType /FontFile2,
// 2 CID TrueType /FontFile2, 0 CID-keyed CFF /FontFile3 CIDFontType0C,
// S no program: a substitute by the name PROGRAM, V a composite font of
// the Japan1 collection written vertically, without a program: a
// substitute by the name PROGRAM, 3 a Type 3 font whose glyphs A to D all
// run PROGRAM as their procedure, with the font itself in its resources)
// and FLAGS is the descriptor's /Flags. Every code a page
// could show (all bytes, the first CIDs and the highest) is looked up,
// twice, through one outline cache, and each outline's points are checked
// against its operators; a Type 3 font's text is shown on a page by a
// device that runs the glyph procedures.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/fonts/PDFont.h"
#include "content/render/GlyphOutlines.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "fuzz/FuzzSupport.h"
#include "testing/PdfBuilder.h"

namespace {

using namespace qz;

// A point list that does not match its operators is a fault of the outline
// builder; stop loudly so the fuzzer keeps the input.
void Check(const content::TqzGlyphOutline* outline) {
    if (outline == nullptr) return;
    size_t points = 0;
    for (const char op : outline->Ops) points += op == 'c' ? 3 : op == 'h' ? 0 : 1;
    if (points * 2 != outline->Points.size() || points > content::kMaxOutlinePoints) __builtin_trap();
}

void LookUpAll(content::TqzGlyphOutlines& outlines, content::TqzPDFont& font) {
    for (uint32_t code = 0; code < 300; ++code) {
        int32_t processed = 1;
        uint32_t decoded = 0;
        std::string name;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        const std::string text = font.IsCIDFont() ? std::string{static_cast<char>(code >> 8), static_cast<char>(code)}
                                                  : std::string(1, static_cast<char>(code));
        font.GetNextChar(text, 0, processed, decoded, name, dx, dy, ox, oy);
        if (decoded == 0 && name.empty() && !font.IsCIDFont()) decoded = code;
        Check(outlines.Find(font, decoded, name));
        Check(outlines.Find(font, code, "A"));
    }
    for (uint32_t code : {65534u, 65535u, 65536u, 0x10FFFFu, 0xFFFFFFFFu}) Check(outlines.Find(font, code, ""));
}

// Runs glyph procedures and counts what they paint.
class Type3Device : public content::TqzPDExportDevice {
public:
    Type3Device() {
        FUseDrawChar = true;
        FCIDToGIDNeeded = true;
        FInterpretType3Chars = true;
    }
    void Fill(content::TqzPDState&) override { ++Painted; }
    void Stroke(content::TqzPDState&) override { ++Painted; }
    void DrawChar(content::TqzPDState&, double, double, double, double, int32_t, const std::string&) override {
        ++Painted;
    }
    int64_t Painted = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qz::fuzz::Setup();
        content::RegisterContentFactories();
        return true;
    }();
    (void)ready;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos || newline < 1 || newline > 16) return 0;
    const char kind = input[0];
    const std::string flags = std::to_string(std::strtoul(std::string(input.substr(1, newline - 1)).c_str(), nullptr, 10) & 0x7FFFF);
    const std::string program(input.substr(newline + 1));

    const char* fileKey = "FontFile3";
    std::string programDict = "<< /Subtype /Type1C >>";
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Fuzz /FirstChar 0 /LastChar 3 /Widths [500 0 250 "
                       "1000] /Encoding << /Differences [65 /B /space 97 /a /uni20AC /g3] >> /FontDescriptor 5 0 R >>";
    const std::string cid = "<< /Type /Font /Subtype /Type0 /BaseFont /Fuzz /Encoding /Identity-H /DescendantFonts "
                            "[<< /Type /Font /Subtype SUBTYPE /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe) "
                            "/Ordering (Japan1) /Supplement 0 >> /W [1 [500 600]] /FontDescriptor 5 0 R >>] >>";
    switch (kind) {
        case '1': fileKey = "FontFile"; programDict = "<< >>"; break;
        case 'C': break;
        case 'O': programDict = "<< /Subtype /OpenType >>"; break;
        case 'T':
            fileKey = "FontFile2";
            programDict = "<< >>";
            font.replace(font.find("/Type1"), 6, "/TrueType");
            break;
        case '2':
            fileKey = "FontFile2";
            programDict = "<< >>";
            font = cid;
            font.replace(font.find("SUBTYPE"), 7, "/CIDFontType2");
            break;
        case '0':
            programDict = "<< /Subtype /CIDFontType0C >>";
            font = cid;
            font.replace(font.find("SUBTYPE"), 7, "/CIDFontType0");
            break;
        case 'S':
            fileKey = nullptr;
            font.replace(font.find("/Fuzz"), 5, "/" + program.substr(0, 64));
            break;
        case 'V':
            fileKey = nullptr;
            font = cid;
            font.replace(font.find("SUBTYPE"), 7, "/CIDFontType2");
            font.replace(font.find("/Identity-H"), 11, "/UniJIS-UCS2-V");
            font.replace(font.find("/Fuzz"), 5, "/" + program.substr(0, 64));
            break;
        case '3':
            fileKey = nullptr;
            font = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                   "/Resources << /Font << /F1 4 0 R >> >> /CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R /d 6 0 R >> "
                   "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /a /b /c /d 0 /a] >> /FirstChar 0 "
                   "/LastChar 68 /Widths [500] >>";
            break;
        default: return 0;
    }

    testing::PdfBuilder builder;
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >> "
                   "/Contents 7 0 R >>");
    builder.SetStream(7, "<< >>", "BT /F1 12 Tf 2 Tc 3 Tw 50 Tz (ABCD <0041>) Tj [(AB) -500 (CD)] TJ 3 Tr (A) ' ET");
    builder.Set(4, font);
    builder.Set(5, "<< /Type /FontDescriptor /FontName /Fuzz /Flags " + flags +
                       (fileKey != nullptr ? std::string(" /") + fileKey + " 6 0 R" : std::string()) + " >>");
    if (fileKey != nullptr) builder.SetStream(6, programDict, program);
    if (kind == '3') builder.SetStream(6, "<< >>", program);

    document::TqzPDDocument doc;
    try {
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(builder.Write()));
        document::TqzPDPage* page = doc.GetPage(1);
        document::TqzPDResource* resources = page != nullptr ? page->GetResource() : nullptr;
        auto* pdfFont = resources != nullptr ? dynamic_cast<content::TqzPDFont*>(resources->LookUpFont("F1")) : nullptr;
        if (pdfFont == nullptr) return 0;
        if (kind == '3') {
            Type3Device device;
            if (content::TqzPDContents* contents = content::GetContents(*page)) {
                contents->Display(device, 72, 72, 1, 0, page->GetMediaBox(), page->GetCropBox(), false);
            }
            return 0;
        }
        content::TqzGlyphOutlines outlines;
        LookUpAll(outlines, *pdfFont);
        LookUpAll(outlines, *pdfFont);
    } catch (const std::exception&) {
    }
    return 0;
}
