// Soft masks, transparency groups and Type 3 glyphs kept to be put down
// again: each page is drawn with the kept pictures and again with none kept,
// and the two must be the same pixels; where pdftoppm and mutool agree on a
// page, ours is what pdftoppm draws. Glyph pictures are kept for their
// document from page to page, and go when the document lets its objects go.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContents.h"
#include "content/render/PDImageDevice.h"
#include "content/render/Type3GlyphCache.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

// The glyphs of the Type 3 font /T3 (glyph space 0..1000, shown at 40 pt
// unless said): a picture of an RGB image, a fill in a colour set by
// components alone in the space it inherits, a mask of two fills in the
// text's colour, fills in colours of its own, a stroke in the text's stroke
// colour; then glyphs showing glyphs of the font /U: in a d1 glyph, text in
// a font and text object of its own; a d1 glyph in a d0 glyph that strokes
// in the text's stroke colour; text after its text object ended at a Q;
// text in the font it is shown in.
const std::vector<std::pair<char, std::string>> kGlyphs = {
    {'a', "1000 0 d0 q 800 0 0 800 100 100 cm /Im0 Do Q"},
    {'b', "1000 0 d0 0.5 sc 100 100 800 800 re f"},
    {'c', "1000 0 0 0 1000 1000 d1 100 100 800 800 re f 300 300 600 600 re f"},
    {'d', "1000 0 d0 1 0 0 rg 100 100 600 600 re f /Half gs 0 0 1 rg 300 300 600 600 re f"},
    {'e', "1000 0 0 0 1000 1000 d1 60 w 500 100 m 900 500 l 500 900 l 100 500 l h S"},
    {'f', "1000 0 0 0 1000 1000 d1 BT /U 400 Tf 50 100 Td (aa) Tj 0 450 Td ( a) Tj ET"},
    {'g', "1000 0 d0 60 w 100 100 800 800 re S BT /U 400 Tf 250 250 Td (a) Tj ET"},
    {'h', "1000 0 0 0 1000 1000 d1 q BT /U 400 Tf 50 100 Td ET Q /U 400 Tf (a) Tj"},
    {'i', "1000 0 0 0 1000 1000 d1 BT 40 0 0 40 100 100 Tm (c) Tj ET"},
};

std::string Repeat(const std::string& text, int32_t times) {
    std::string out;
    for (int32_t i = 0; i < times; ++i) out += text;
    return out;
}

// The glyphs' procedures are objects from this number on.
constexpr int32_t kFirstGlyph = 40;

// A glyph of a font made from bitmaps, as TeX's are: its box, then its
// samples as a 1-bit image mask of `w` x `h` samples placed at `x0`, `y0` of
// glyph space (a block with a ring and a stem cut out of it, so that its
// samples reach every edge of the box).
std::string BitmapGlyph(int w, int h, int x0, int y0, int stem) {
    std::string samples;
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        for (int b = 0; b < rowBytes; ++b) {
            int byte = 0;
            for (int i = 0; i < 8; ++i) {
                const int x = b * 8 + i;
                const double dx = (2.0 * x - w) / w, dy = (2.0 * y - h) / h;
                const bool cut = x < w && ((dx * dx + dy * dy > 0.3 && dx * dx + dy * dy < 1) ||
                                           std::abs(x - w / 3 - stem) < 3);
                byte = (byte << 1) | (cut ? 0 : 1);
            }
            samples += static_cast<char>(byte);
        }
    }
    char head[160];
    std::snprintf(head, sizeof head, "%d 0 %d %d %d %d d1 q %d 0 0 %d %d %d cm BI /W %d /H %d /IM true /BPC 1 /D [1 0] ID ",
                  w + 6, x0, y0, x0 + w, y0 + h, w, h, x0, y0, w, h);
    return head + samples + " EI Q";
}

// Four lines of the bitmap font /B at text sizes TeX uses, two by two
// alike, shown with kerning from fractional places (`layout` moves them):
// glyphs whose samples begin on their origin, met at one phase of a pixel
// in places far apart.
std::string BitmapLines(int layout) {
    const double sizes[] = {9.96, 11.955, 17.2154, 10.95, 14.346};
    std::string text = "BT ";
    for (int i = 0; i < 4; ++i) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "/B %.4f Tf 1 0 0 1 %.4f %.4f Tm [(jkl) -120.5 (jj) 33.3 (kl) -7 (ljk) 250 (jl)] TJ ",
                      sizes[(i / 2 + layout) % 5], 3.37 + 0.29 * i + layout * 0.113, 4.5047 + 25 * i - layout * 0.0131);
        text += line;
    }
    return text + "ET";
}

const std::string kGroup = "/Type /XObject /Subtype /Form /Group << /S /Transparency /I true >>";

// A 200 x 100 page with `content` over the resources every row shares.
std::string PageFile(const std::string& content) {
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources <<"
          " /Font << /T3 5 0 R /T4 29 0 R /B 31 0 R >>"
          " /ColorSpace << /Sep [/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 0 0]"
          " /C1 [0 0 0] /N 1 >>] >>"
          " /ExtGState << /A << /ca 0.3 >> /Half << /ca 0.5 >> /M << /BM /Multiply >>"
          " /SM << /SMask << /S /Luminosity /G 16 0 R >> >> /SW << /SMask << /S /Luminosity /G 23 0 R >> >>"
          " /GS1 24 0 R"
          " /TR << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>"
          " /OP << /OP true /op true /OPM 1 >> >>"
          " /XObject << /G 14 0 R /K 15 0 R /F2 19 0 R /N 21 0 R /Im0 18 0 R >> >> >>");
    b.SetStream(4, "<< >>", content);
    std::string procs, names;
    for (size_t i = 0; i < kGlyphs.size(); ++i) {
        const std::string object = std::to_string(kFirstGlyph + i);
        b.SetStream(kFirstGlyph + static_cast<int32_t>(i), "<< >>", kGlyphs[i].second);
        procs += std::string("/") + kGlyphs[i].first + " " + object + " 0 R ";
        names += std::string("/") + kGlyphs[i].first + " ";
    }
    b.Set(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
             " /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [97 " + names +
                 "] >> /FirstChar 97 /LastChar 105 /Widths [1000 1000 1000 1000 1000 1000 1000 1000 1000]"
                 " /Resources 28 0 R >>");
    b.Set(28, "<< /XObject << /Im0 12 0 R >> /ExtGState << /Half << /ca 0.5 >> >> /Font << /U 25 0 R >> >>");
    // The glyph i of /T3 in a font of other glyphs that shares its resources.
    b.Set(29, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
              " /CharProcs << /c 30 0 R /i " + std::to_string(kFirstGlyph + 8) + " 0 R >>"
              " /Encoding << /Type /Encoding /Differences [99 /c 105 /i] >> /FirstChar 99 /LastChar 105"
              " /Widths [1000 0 0 0 0 0 1000] /Resources 28 0 R >>");
    b.SetStream(30, "<< >>", "1000 0 0 0 1000 1000 d1 400 0 200 1000 re f");
    b.Set(25, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
              " /CharProcs << /a 26 0 R /b 27 0 R >> /Encoding << /Type /Encoding /Differences [32 /a 97 /a /b] >>"
              " /FirstChar 32 /LastChar 98 /Widths [900 " + Repeat("0 ", 64) + "900 900] /Resources << >> >>");
    b.SetStream(26, "<< >>", "1000 0 0 0 1000 1000 d1 100 100 700 700 re f");
    b.Set(31, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.00996 0 0 0.00996 0 0] /FontBBox [-2 -15 68 101]"
              " /CharProcs << /j 32 0 R /k 33 0 R /l 34 0 R >> /Encoding << /Type /Encoding /Differences [106 /j /k /l] >>"
              " /FirstChar 106 /LastChar 108 /Widths [46 43 71] /Resources << >> >>");
    b.SetStream(32, "<< >>", BitmapGlyph(40, 60, 0, 0, 0));
    b.SetStream(33, "<< >>", BitmapGlyph(37, 59, -2, -15, 1));
    b.SetStream(34, "<< >>", BitmapGlyph(65, 101, 3, 0, 2));
    b.SetStream(27, "<< >>", "1000 0 d0 0 0 1 rg 100 100 700 700 re f");
    b.SetStream(12, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
                std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12));
    // Isolated: a square in the colour it inherits, set by components in
    // the space it inherits, and a blue one.
    b.SetStream(14, "<< " + kGroup + " /BBox [0 0 60 60] >>", "0.5 sc 10 10 30 30 re f 0 0 1 rg 20 20 30 30 re f");
    b.SetStream(15,
                "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency /K true >>"
                " /Resources << /ExtGState << /Half << /ca 0.5 >> >> >> >>",
                "/Half gs 1 0 0 rg 5 5 30 30 re f 0 0 1 rg 15 15 30 30 re f");
    // Luminosity masks: one of a colour set by components in the space
    // inherited, one white over the left half.
    b.SetStream(16, "<< " + kGroup + " /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceRGB >> >>",
                "0.5 sc 0 0 200 100 re f");
    b.SetStream(23, "<< " + kGroup + " /BBox [0 0 200 100] >>", "1 g 0 0 100 100 re f");
    // A mask whose group has no resources: it draws the /Im0 of whoever
    // sets it, white on the page, black in the form /F2.
    b.SetStream(17, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceRGB >> >>",
                "q 200 0 0 100 0 0 cm /Im0 Do Q");
    b.Set(24, "<< /Type /ExtGState /SMask << /S /Luminosity /G 17 0 R >> >>");
    b.SetStream(18, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                std::string("\xFF", 1));
    b.SetStream(19,
                "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /ExtGState << /GS1 24 0 R >>"
                " /XObject << /Im0 20 0 R >> >> >>",
                "q /GS1 gs 0 0 1 rg 110 10 40 40 re f Q");
    b.SetStream(20, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                std::string("\x00", 1));
    // Not isolated, with the caller's resources: a group and glyphs.
    b.SetStream(21, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Group << /S /Transparency >> >>",
                "q 0.5 0 0 0.5 0 0 cm /G Do Q BT /T3 20 Tf 1 0 0 1 30 5 Tm (cd) Tj ET");
    return b.Write();
}

// Glyph `code` at `size` points with its origin at (x, y), after `setup`.
std::string Show(double x, double y, char code, const std::string& setup = "", double size = 40) {
    return "q " + setup + " BT /T3 " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(x) + " " +
           std::to_string(y) + " Tm (" + std::string(1, code) + ") Tj ET Q\n";
}

struct Drawn {
    std::unique_ptr<document::TqzPDDocument> Document = std::make_unique<document::TqzPDDocument>();
    platform::MemoryStream Png;
    std::unique_ptr<TqzPDImageDevice> Device = std::make_unique<TqzPDImageDevice>(&Png, false, false, true);
};

// Page 1 of `pdf` drawn at `dpi`, keeping pictures or not.
std::unique_ptr<Drawn> Draw(const std::string& pdf, double dpi, bool keep) {
    RegisterContentFactories();
    filters::RegisterFilters();
    auto drawn = std::make_unique<Drawn>();
    drawn->Device->SetKeepPictures(keep);
    drawn->Document->LoadDocument(std::make_shared<platform::MemoryStream>(pdf));
    document::TqzPDPage& page = *drawn->Document->GetPage(1);
    TqzPDContents* contents = GetContents(page);
    EXPECT_NE(contents, nullptr);
    if (contents != nullptr) contents->Display(*drawn->Device, dpi, dpi, 1, 0, nullptr, page.GetMediaBox(), false);
    EXPECT_NE(drawn->Device->GetCanvas(), nullptr);
    return drawn;
}

::testing::AssertionResult SamePixels(const platform::CairoCanvas& a, const platform::CairoCanvas& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X kept, %06X drawn each time", x, y,
                              a.Pixel(x, y), b.Pixel(x, y));
                return ::testing::AssertionFailure() << text;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool NearChannels(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

struct KeptRow {
    const char* what;
    std::string content;
    // Pixels (at 72 dpi, from the top left) where pdftoppm and mutool agree.
    std::vector<std::pair<int32_t, int32_t>> agreed;
    std::vector<double> dpis = {72, 150};
};

TEST(KeptPictures, AreThePicturesDrawingMakes) {
    const std::string yellow = "1 1 0 rg 0 0 200 100 re f\n";
    std::string modes;
    for (int32_t mode = 0; mode < 8; ++mode) {
        const std::string x = std::to_string(5 + 24 * mode);
        modes += "q 0 0 1 rg 1 0 0 RG 2 w " + std::to_string(mode) + " Tr BT /T3 20 Tf 1 0 0 1 " + x +
                 " 60 Tm (c) Tj 1 0 0 1 " + x + " 20 Tm (d) Tj ET 0 1 0 rg " + x + " 55 20 10 re f Q\n";
    }
    std::string nested, unkept;
    const std::vector<std::string> spacings = {"", "5 Tc", "60 Tz", "4 Ts", "300 Tw", "2 Tc 120 Tz 3 Ts -20 Tw"};
    for (size_t i = 0; i < spacings.size(); ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            const double x = 4.3 + 64 * j, y = 3.6 + 16 * static_cast<double>(i);
            nested += Show(x, y, 'f', spacings[i], 14);
            unkept += Show(x, y, "ghi"[i % 3], spacings[i], 14);
        }
    }
    // The glyph i in the other font that holds it: its text in the font it
    // is shown in shows another glyph.
    for (int32_t j = 0; j < 3; ++j) {
        std::string show = Show(36.3 + 64 * j, 3.6, 'i', spacings[2], 14);
        show.replace(show.find("/T3"), 3, "/T4");
        unkept += show;
    }
    const std::string underState = Show(10.3, 55.6, 'c') + Show(60.3, 55.6, 'd') + Show(110, 55.6, 'e', "1 0 0 RG") +
                                   "q 1 0 0 1 0.5 0.25 cm /G Do Q q /SW gs 0 0 1 rg 60 0 60 50 re f Q\n";
    const std::vector<KeptRow> rows = {
        {"an image glyph at full opacity, then at 0.3",
         Show(10, 30, 'a') + Show(60, 30, 'a', "/A gs") + Show(110, 30, 'a', "/A gs"), {{30, 50}, {80, 50}, {130, 50}}},
        {"an image glyph at 0.3, then at full opacity",
         Show(10, 30, 'a', "/A gs") + Show(60, 30, 'a') + Show(110, 30, 'a'), {{30, 50}, {80, 50}, {130, 50}}},
        {"a d1 glyph's overlapping fills at partial opacity, shown twice alike",
         Show(10, 30, 'c', "/A gs 1 0 0 rg") + Show(60, 30, 'c', "/A gs 1 0 0 rg"),
         {{34, 46}, {16, 50}, {84, 46}, {66, 50}}},
        {"a glyph's colour by components, under grey then a separation",
         Show(10, 30, 'b', "/DeviceGray cs 0 sc") + Show(60, 30, 'b', "/Sep cs 1 sc") +
             Show(110, 30, 'b', "/Sep cs 1 sc"),
         {{30, 50}, {80, 50}, {130, 50}}},
        {"a glyph's colour by components, under a separation then grey",
         Show(10, 30, 'b', "/Sep cs 1 sc") + Show(60, 30, 'b', "/DeviceGray cs 0 sc") +
             Show(110, 30, 'b', "/DeviceGray cs 0 sc"),
         {{30, 50}, {80, 50}, {130, 50}}},
        {"a mask drawing its caller's image, set by the page then a form",
         "q /GS1 gs 0 0 1 rg 10 10 40 40 re f Q /F2 Do", {{30, 70}, {130, 70}}},
        {"a group in two spaces each freed at Q", "q 0 0 0 rg /G Do Q q 0 g /G Do Q", {{15, 85}, {45, 65}}},
        {"a group in two spaces both alive", "0 0 0 rg /G Do 0 g /G Do", {{15, 85}, {45, 65}}},
        {"a mask in two spaces each freed at Q",
         "q 0 0 0 rg /SM gs 0 0 1 rg 10 10 40 40 re f Q q 0 g /SM gs 0 0 1 rg 60 10 40 40 re f Q", {}},
        {"a mask in two spaces both alive",
         "0 0 0 rg /SM gs 0 0 1 rg 10 10 40 40 re f 0 g /SM gs 0 0 1 rg 60 10 40 40 re f", {}},
        {"glyphs under other colours, opacities and line styles at fractional offsets",
         Show(10.3, 60.6, 'c', "1 0 0 rg") + Show(50.3, 60.6, 'c', "0 1 0 rg") + Show(90.55, 60.15, 'c', "/A gs") +
             Show(10.3, 10.6, 'd', "0 g") + Show(50.3, 10.6, 'd', "1 0 0 rg") + Show(90.3, 10.6, 'd', "/A gs") +
             Show(130.3, 60.6, 'e', "0 0 1 RG") + Show(160.3, 60.6, 'e', "2 w 0 1 0 RG") +
             Show(130.3, 10.6, 'e', "[3 2] 0 d 1 0 0 RG") + Show(160.3, 10.6, 'e', "0 0 1 RG"),
         {}},
        {"a group under blend modes, soft masks, clips and fractional offsets",
         yellow + "q 1 0 0 1 0.37 0.61 cm /G Do Q q 1 0 0 1 60.37 0.61 cm /M gs /G Do Q"
                  " q /SW gs 1 0 0 1 120.37 0.61 cm /G Do Q q 0 0 m 100 100 l 0 100 l h W n 1 0 0 1 0.37 40.61 cm /G Do Q"
                  " q 1 0 0 1 60.37 40.61 cm 1 0 0 rg /G Do Q q 1 0 0 1 120.37 40.61 cm /A gs /G Do Q",
         {}},
        {"knockout and nested groups met again",
         yellow + "/K Do q 1 0 0 1 50.5 0 cm /K Do Q /N Do q 1 0 0 1 100 50 cm /N Do Q"
                  " q /A gs 1 0 0 1 100.25 0 cm /N Do Q q /M gs 1 0 0 1 0 50.5 cm /N Do Q",
         {}},
        {"masks set again under other colours and clips",
         "q /SW gs 1 0 0 rg 0 0 200 50 re f Q q 10 10 80 80 re W n /SW gs 0 0 1 rg 0 50 200 50 re f Q"
         " q /SW gs 0 1 0 rg 150 0 50 100 re f Q q 0.2 g /SM gs 0 0 1 rg 0 0 100 100 re f Q"
         " q 0.8 g /SM gs 0 0 1 rg 100 0 100 100 re f Q",
         {}},
        {"glyphs in every rendering mode", modes, {}},
        {"glyphs showing glyphs under the spacing and scaling they inherit, three times each", nested, {}},
        {"glyphs showing glyphs whose pictures would read more than their keys", unkept, {}},
        // mutool refuses Type 3 text within Type 3 glyphs; a d1 glyph takes
        // the colour in force, as pdftoppm draws it.
        {"a d1 glyph in the fill colour within a d0 glyph's stroke in the stroke colour",
         Show(20, 20, 'g', "1 0 0 RG 0 0 1 rg", 60) + Show(80, 20, 'g', "1 0 0 RG 0 0 1 rg", 60) +
             Show(140, 20, 'g', "1 0 0 RG 0 0 1 rg", 60),
         {{26, 50}, {46, 54}, {86, 50}, {106, 54}}},
        {"under a transfer function and without", "q /TR gs " + underState + "Q\n" + underState, {}},
        {"under overprint and without", "q /OP gs 0 0 0 1 k " + underState + "Q\n0 0 0 1 k " + underState, {}},
        {"spaces made and freed at every use",
         Repeat("q /Sep cs 1 sc /G Do Q q 0 g /G Do Q q /Sep cs 0.5 sc /G Do Q ", 20) +
             Repeat(Show(100, 30, 'b', "/Sep cs 1 sc") + Show(100, 30, 'b', "0 g"), 20),
         {}},
        // Each layout met the rounding at these resolutions.
        {"bitmap glyphs in kerned text, one layout", BitmapLines(6), {}, {72, 100}},
        {"bitmap glyphs in kerned text, another layout", BitmapLines(67), {}, {150, 300}},
        {"hostile numbers",
         "q -5 w [1e30 -1] 0 d 1 0 0 RG " + Show(10, 10, 'e') + "Q " + Show(60, 60, 'c', "", -40) +
             Show(0, 0, 'c', "", 1e30) + Show(1e30, -1e30, 'c') + Show(100.5, 10, 'e', "1e30 w") +
             " q 1e-9 0 0 1e-9 0 0 cm /G Do Q q 1e9 0 0 1e9 -1e9 -1e9 cm /G Do Q q 0 0 1e9 1e9 re W n /G Do Q"
             " q 1e308 1e308 1e308 1e308 0 0 cm /G Do Q q 1e30 0 0 1e30 0 0 cm /SW gs 0 0 1 rg 0 0 1 1 re f Q"
             " q 1e-9 0 0 1e-9 0 0 cm /SW gs 0 0 1 rg 0 0 1e12 1e12 re f Q",
         {}},
    };
    const bool peers = qz::testing::HaveTool("pdftoppm");
    const qz::testing::TempDir dir("qz-kept");
    for (const KeptRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string pdf = PageFile(row.content);
        for (const double dpi : row.dpis) {
            SCOPED_TRACE(dpi);
            const std::unique_ptr<Drawn> kept = Draw(pdf, dpi, true);
            const std::unique_ptr<Drawn> fresh = Draw(pdf, dpi, false);
            EXPECT_TRUE(SamePixels(*kept->Device->GetCanvas(), *fresh->Device->GetCanvas()));
        }
        if (!peers || row.agreed.empty()) continue;
        const qz::testing::RgbImage reference = qz::testing::RenderPageRgb(dir.Write("row.pdf", pdf), 1, 72);
        const std::unique_ptr<Drawn> ours = Draw(pdf, 72, true);
        for (const auto& [x, y] : row.agreed) {
            const uint32_t want = reference.At(x, y);
            const uint32_t got = ours->Device->GetCanvas()->Pixel(x, y);
            EXPECT_TRUE(NearChannels(got, want, 8)) << "at " << x << ", " << y << std::hex << ": ours " << got
                                            << ", pdftoppm " << want;
        }
    }
}

// A shape used thousands of times in colour spaces made for each use and
// freed at its Q is drawn once for each space it reads (a glyph, measured
// once, onto the picture of its first showing, which its second keeps).
TEST(KeptPictures, SpacesMadeAndFreedAtEachUseShareOnePicture) {
    const std::string content =
        Repeat("q /Sep cs 1 sc /G Do Q q 0 g /G Do Q ", 5000) +
        Repeat(Show(100, 30, 'b', "/Sep cs 1 sc") + Show(100, 30, 'b', "/DeviceGray cs 0 sc"), 5000);
    const std::unique_ptr<Drawn> drawn = Draw(PageFile(content), 72, true);
    EXPECT_EQ(drawn->Device->GetGroupsDrawnApart(), 2);
    EXPECT_EQ(drawn->Device->GetType3ProceduresRun(), 3);
}

// One glyph shown on every page of a file, each page drawn by a device of
// its own: its procedure runs on the first page only (onto the picture of
// its first showing, which its second keeps), until the document lets its
// objects go.
TEST(KeptPictures, GlyphPicturesAreKeptForTheDocument) {
    RegisterContentFactories();
    filters::RegisterFilters();
    constexpr int32_t kPages = 5;
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int32_t i = 0; i < kPages; ++i) kids += std::to_string(10 + i) + " 0 R ";
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    b.SetStream(3, "<< >>", "BT /T3 20 Tf 1 0 0 1 10 10 Tm (cccc) Tj ET");
    b.Set(4, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
             " /CharProcs << /c 5 0 R >> /Encoding << /Differences [99 /c] >> /FirstChar 99 /LastChar 99"
             " /Widths [1000] /Resources << >> >>");
    b.SetStream(5, "<< >>", kGlyphs[2].second);
    for (int32_t i = 0; i < kPages; ++i) {
        b.Set(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents 3 0 R"
                      " /Resources << /Font << /T3 4 0 R >> >> >>");
    }
    document::TqzPDDocument doc;
    doc.LoadDocument(std::make_shared<platform::MemoryStream>(b.Write()));
    const auto draw = [&](int32_t n, bool keep) {
        platform::MemoryStream png;
        auto device = std::make_unique<TqzPDImageDevice>(&png, false, false, true);
        device->SetKeepPictures(keep);
        document::TqzPDPage& page = *doc.GetPage(n);
        GetContents(page)->Display(*device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
        return device;
    };
    const std::unique_ptr<TqzPDImageDevice> reference = draw(1, false);
    for (int32_t n = 1; n <= kPages; ++n) {
        SCOPED_TRACE(n);
        const std::unique_ptr<TqzPDImageDevice> device = draw(n, true);
        EXPECT_EQ(device->GetType3ProceduresRun(), n == 1 ? 1 : 0);
        EXPECT_EQ(device->GetType3PicturesPutDown(), 4);
        EXPECT_TRUE(SamePixels(*device->GetCanvas(), *reference->GetCanvas()));
    }
    ASSERT_NE(TqzType3GlyphCache::KeptBy(doc), nullptr);
    doc.ReleaseParsedObjects();
    EXPECT_EQ(TqzType3GlyphCache::KeptBy(doc), nullptr);
    EXPECT_EQ(draw(2, true)->GetType3ProceduresRun(), 1);
}

}  // namespace
}  // namespace qz::content
