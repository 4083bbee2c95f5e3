// Page rendering: the input is a page's content stream, drawn by the Cairo
// rendering device on a small canvas with resources that reach every kind
// of drawing (transparency groups isolated or not, knocking out or not,
// nested in one another and as soft masks, blend modes, a form that draws
// itself, images with a soft mask and as a stencil, soft masks of both
// kinds, tiling patterns (turned, overlapping, nested) and shading patterns,
// transfer functions, a shading, a font, a Type 3 font whose
// glyphs are kept as pictures or draw what cannot be (forms, shadings, text
// of their own font), show Type 3 text of a font of their own, or are the
// input itself, optional content that is on and off, by group and by
// membership). A drawing operation that
// puts Cairo into an error state counts as a finding, though the device goes
// on with the page: the operation itself is lost.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/render/PDImageDevice.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "fuzz/FuzzSupport.h"
#include "testing/PdfBuilder.h"

namespace {

using namespace qz;

testing::PdfBuilder RenderPageAround() {
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [16 0 R 17 0 R] /D << /OFF [16 0 R] >> >> >>");  // 1
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                                           // 2
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R /Contents 33 0 R >>");  // 3
    b.Add("<< /XObject << /Fm 5 0 R /Im 6 0 R /Mk 7 0 R /Gr 8 0 R /Ho 18 0 R"                       // 4
          " /Gn 19 0 R /Gk 20 0 R /Gd 21 0 R /Ge 22 0 R /Gf 23 0 R >>"
          " /Properties << /Off 16 0 R /On 17 0 R /All << /Type /OCMD /OCGs [16 0 R 17 0 R] /P /AllOn >>"
          " /Ve << /Type /OCMD /VE [/Or 16 0 R [/Not 17 0 R]] >> >>"
          " /ExtGState << /GL 9 0 R /GA 10 0 R /GN << /SMask /None /ca 1 >>"
          " /GM 24 0 R /GB 25 0 R /GD 26 0 R /GS 27 0 R"
          " /GT << /TR [<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> /Identity /Identity /Identity] >>"
          " /GI << /TR2 /Default >> >>"
          " /Pattern << /P1 11 0 R /P2 12 0 R /Sh 13 0 R /P3 34 0 R >> /Shading << /S0 14 0 R >>"
          " /ColorSpace << /PC [/Pattern /DeviceRGB] >>"
          " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /T3 28 0 R /U 36 0 R >> >>");
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [0.5 0 0 0.5 10 10]"  // 5
                " /Resources << /XObject << /Fm 5 0 R /Im 6 0 R >> >> >>",
                "q 0 0 m 50 50 l S 1 0 0 rg 0 0 25 25 re f /Im Do /Fm Do Q");
    b.AddStream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8"        // 6
                " /ColorSpace /DeviceRGB /SMask 15 0 R >>",
                std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    b.AddStream("<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true"            // 7
                " /BitsPerComponent 1 >>",
                std::string("\xaa\x55", 2));
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200]"                            // 8
                " /Group << /S /Transparency /I true /K true >> /Resources 4 0 R >>",
                "0 0 1 rg 0 0 100 100 re f /GL gs 1 0 0 rg 50 50 100 100 re f");
    b.Add("<< /Type /ExtGState /CA 0.5 /ca 0.25 /SMask << /S /Luminosity /G 8 0 R /BC [0.5] >> >>");  // 9
    b.Add("<< /Type /ExtGState /SMask << /S /Alpha /G 5 0 R"                                      // 10
          " /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >>");
    b.AddStream("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10]"   // 11
                " /XStep 10 /YStep 10 /Resources 4 0 R >>",
                "1 0 0 rg 0 0 5 5 re f /P1 scn /Fm Do");
    b.AddStream("<< /Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4]"     // 12
                " /XStep 6 /YStep 6 /Matrix [1 1 -1 1 0 0] /Resources << >> >>",
                "0 0 2 2 re f");
    b.Add("<< /Type /Pattern /PatternType 2 /Shading 14 0 R /Matrix [2 0 0 2 0 0] >>");          // 13
    b.Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true]"      // 14
          " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    b.AddStream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8"        // 15
                " /ColorSpace /DeviceGray >>",
                std::string("\x00\x80\xc0\xff", 4));
    b.Add("<< /Type /OCG /Name (Off) >>");                                                        // 16
    b.Add("<< /Type /OCG /Name (On) >>");                                                         // 17
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC 16 0 R >>",               // 18
                "0 0 50 50 re f");
    // Groups that are not isolated, on a box of part pixels, blending and
    // drawing a knockout group.
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [5.5 5.5 150.3 150.3]"                    // 19
                " /Group << /S /Transparency >> /Resources 4 0 R >>",
                "0 1 1 rg 10 10 80 80 re f /GM gs 1 1 0 rg 40 40 80 80 re f /Gk Do");
    // A knockout group that is not isolated, with an object of every kind,
    // blended and masked, and a chain of groups inside.
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200]"                            // 20
                " /Group << /S /Transparency /K true >> /Resources 4 0 R >>",
                "1 0 0 rg 20 20 100 100 re f /GM gs 0 0 1 rg 60 60 100 100 re f 8 w 1 j 0 1 0 RG"
                " 10 150 m 190 150 l S BT /F1 30 Tf 2 Tr 20 30 Td (Ko) Tj ET q 40 0 0 40 100 20 cm /Im Do Q"
                " /GS gs /Pattern cs /Sh scn 120 120 50 50 re f q 0 0 100 50 re W n /S0 sh Q /Gd Do");
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 180 180]"                            // 21
                " /Group << /S /Transparency >> /Resources 4 0 R >>",
                "0.5 g 0 0 90 90 re f /GB gs /Ge Do");
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 160 160]"                            // 22
                " /Group << /S /Transparency /K true >> /Resources 4 0 R >>",
                "0 0 1 rg 30 30 60 60 re f /GD gs 1 0 1 rg 50 50 60 60 re f /GM gs /Gf Do");
    b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 140 140]"                            // 23
                " /Group << /S /Transparency >> /Resources 4 0 R >>",
                "/GA gs 0 1 0 rg 0 0 70 70 re f /GM gs /Gr Do");
    b.Add("<< /Type /ExtGState /BM /Multiply /ca 0.7 >>");                                       // 24
    b.Add("<< /Type /ExtGState /BM [/Unknown /Screen] >>");                                      // 25
    b.Add("<< /Type /ExtGState /BM /Darken /CA 0.5 /ca 0.5 >>");                                 // 26
    b.Add("<< /Type /ExtGState /SMask << /S /Alpha /G 19 0 R >> /BM /Multiply >>");             // 27
    b.Add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"  // 28
          " /CharProcs << /a 29 0 R /b 30 0 R /c 31 0 R /d 32 0 R /e 33 0 R /f 35 0 R >>"
          " /Encoding << /Type /Encoding /Differences [97 /a /b /c /d /e /f] >> /FirstChar 97 /LastChar 102"
          " /Widths [1000 600 800 1000 1000 1000] /Resources 4 0 R >>");
    b.AddStream("<< >>", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f 0 0 1 rg 20 w 0 0 m 900 900 l S");  // 29
    b.AddStream("<< >>", "600 0 d0 1 0 0 rg 0 0 500 500 re f /GA gs q 40 0 0 40 10 10 cm /Mk Do /Im Do Q");  // 30
    b.AddStream("<< >>", "800 0 0 0 800 800 d1 /Fm Do q 0 0 500 500 re W n /S0 sh Q");               // 31
    b.AddStream("<< >>", "1000 0 d0 BT /T3 500 Tf (abcd) Tj ET /GM gs 0 0 900 900 re f");          // 32
    b.Reserve();                                                                                  // 33: the input
    // Turned far enough that its cells are put down as copies.
    b.AddStream("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [-2 -2 12 12]"  // 34
                " /XStep 10 /YStep 10 /Matrix [2 1 -1 2 0 0] /Resources 4 0 R >>",
                "0 0 1 RG 0 0 m 10 10 l S 1 0 0 rg 2 5 2 2 re f /P2 scn 6 0 2 2 re f /Im Do");
    b.AddStream("<< >>", "1000 0 0 0 1000 1000 d1 BT /U 300 Tf 0 100 Td (ab) Tj 0 400 Td (ba) ' ET");  // 35
    b.Add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"  // 36
          " /CharProcs << /a 29 0 R /b 31 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >>"
          " /FirstChar 97 /LastChar 98 /Widths [900 900] /Resources << >> >>");
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testing::PdfBuilder around = [] {
        qz::fuzz::Setup();
        content::RegisterContentFactories();
        return RenderPageAround();
    }();
    testing::PdfBuilder builder = around;
    builder.SetStream(33, "<< >>", std::string(reinterpret_cast<const char*>(data), size));

    document::TqzPDDocument doc;
    try {
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(builder.Write()));
    } catch (const std::exception&) {
        return 0;
    }
    document::TqzPDPage* page = doc.GetPage(1);
    content::TqzPDContents* contents = page != nullptr ? content::GetContents(*page) : nullptr;
    if (contents == nullptr) return 0;
    // 18 dots per inch: a 50 x 50 canvas keeps each input fast.
    content::TqzPDImageDevice device(nullptr, false, false, true);
    try {
        contents->Display(device, 18, 18, 1, 0, nullptr, page->GetMediaBox(), false);
    } catch (const std::exception&) {
    }
    const platform::CairoCanvas* canvas = device.GetCanvas();
    if (device.GetContextFailures() > 0) std::abort();
    if (canvas != nullptr && cairo_status(canvas->Context()) != CAIRO_STATUS_SUCCESS) std::abort();
    return 0;
}
