// Type 3 glyphs kept as pictures by the rendering device: the procedures run
// once for glyphs that look alike, the pictures put down match drawing each
// glyph's procedure in place, and the kept pictures stay within their bytes.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDContents.h"
#include "content/render/PDImageDevice.h"
#include "content/render/Type3GlyphCache.h"
#include "content/tests/ParsedObject.h"
#include "core/PDDictionary.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

// The glyphs of the test font, each a procedure and what it draws in glyph
// space (a d1 glyph's colour operators do nothing).
struct Glyph {
    std::string Name;
    std::string Procedure;
    std::string Drawing;
};

const std::string kMaskBits("\xF0\x0F\xF0\x0F\xFF\x00\xC3\x3C", 8);

const std::vector<Glyph> kGlyphs = {
    // Overlapping fills in the text's colour; its own colour is ignored.
    {"a", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f 0 0 1 rg 300 300 200 200 re f",
     "100 100 800 800 re f 300 300 200 200 re f"},
    // Colours of its own, the second half transparent over the first.
    {"b", "1000 0 d0 1 0 0 rg 100 100 600 600 re f /Half gs 0 0 1 rg 300 300 600 600 re f",
     "1 0 0 rg 100 100 600 600 re f /Half gs 0 0 1 rg 300 300 600 600 re f"},
    // A stroke, in the text's fill colour as all a d1 glyph paints.
    {"c", "1000 0 0 0 1000 1000 d1 60 w 500 100 m 900 500 l 500 900 l 100 500 l h S",
     "60 w 500 100 m 900 500 l 500 900 l 100 500 l h S"},
    // A bitmap glyph: an image mask, as TeX's fonts draw theirs.
    {"d", "1000 0 0 0 1000 1000 d1 q 800 0 0 800 100 100 cm BI /IM true /W 8 /H 8 /BPC 1 ID " + kMaskBits + " EI Q",
     "q 800 0 0 800 100 100 cm BI /IM true /W 8 /H 8 /BPC 1 ID " + kMaskBits + " EI Q"},
    // A form: its drawing may depend on the page, so it is never kept.
    {"e", "1000 0 0 0 1000 1000 d1 /Fm Do", "/Fm Do"},
    // A curve, filled by the even-odd rule.
    {"f", "1000 0 0 0 1000 1000 d1 100 500 m 100 1000 900 1000 900 500 c 900 0 100 0 100 500 c 300 300 400 400 re f*",
     "100 500 m 100 1000 900 1000 900 500 c 900 0 100 0 100 500 c 300 300 400 400 re f*"},
    // A shading, never kept either.
    {"g", "1000 0 0 0 1000 1000 d1 q 100 100 800 800 re W n /Sh sh Q", "q 100 100 800 800 re W n /Sh sh Q"},
};

const std::string kFontResources =
    "<< /ExtGState << /Half << /ca 0.5 >> >> /XObject << /Fm 20 0 R >> /Shading << /Sh 21 0 R >> >>";

// A one-page file with the test font as /F and `content` on a 200 x 100 page.
class GlyphFile {
public:
    explicit GlyphFile(const std::string& content) {
        RegisterContentFactories();
        filters::RegisterFilters();
        Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        Builder.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F 5 0 R >>"
                       " /ExtGState << /Half << /ca 0.5 >> >> /XObject << /Fm 20 0 R >>"
                       " /Shading << /Sh 21 0 R >> >> /Contents 4 0 R >>");
        Builder.SetStream(4, "<< >>", content);
        std::string procs, names;
        for (size_t i = 0; i < kGlyphs.size(); ++i) {
            const int32_t object = 6 + static_cast<int32_t>(i);
            procs += "/" + kGlyphs[i].Name + " " + std::to_string(object) + " 0 R ";
            names += "/" + kGlyphs[i].Name + " ";
            Builder.SetStream(object, "<< >>", kGlyphs[i].Procedure);
        }
        Builder.Set(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
                       " /CharProcs << " + procs + ">> /Encoding << /Type /Encoding /Differences [97 " + names +
                           "] >> /FirstChar 97 /LastChar " + std::to_string(96 + kGlyphs.size()) + " /Widths [" +
                           WidthList() + "] /Resources " +
                           kFontResources + " >>");
        Builder.SetStream(20, "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] >>",
                          "200 200 600 600 re f");
        Builder.Set(21, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1000 0]"
                        " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    }

    static std::string WidthList() {
        std::string widths;
        for (size_t i = 0; i < kGlyphs.size(); ++i) widths += "1000 ";
        return widths;
    }

    const platform::CairoCanvas& Render(double dpi = 72) {
        Document.LoadDocument(std::make_shared<platform::MemoryStream>(Builder.Write()));
        document::TqzPDPage& page = *Document.GetPage(1);
        TqzPDContents* contents = GetContents(page);
        EXPECT_NE(contents, nullptr);
        contents->Display(Device, dpi, dpi, 1, 0, nullptr, page.GetMediaBox(), false);
        EXPECT_NE(Device.GetCanvas(), nullptr);
        return *Device.GetCanvas();
    }

    qz::testing::PdfBuilder Builder;
    document::TqzPDDocument Document;
    platform::MemoryStream Png;
    TqzPDImageDevice Device{&Png, false, false, true};
};

// One glyph shown: which, at what size, turned how, where, in what colours.
struct Show {
    char Code;
    double Size;
    double Cos, Sin;
    double X, Y;
    std::string Colour;
    // The colours the plain drawing of a d1 glyph that strokes sets: its
    // strokes take the fill colour. None: Colour.
    std::string DrawnColour = "";
};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

std::string TextOf(const Show& s) {
    return "q " + s.Colour + " BT /F " + Number(s.Size) + " Tf " + Number(s.Cos) + " " + Number(s.Sin) + " " +
           Number(-s.Sin) + " " + Number(s.Cos) + " " + Number(s.X) + " " + Number(s.Y) + " Tm (" +
           std::string(1, s.Code) + ") Tj ET Q\n";
}

// The same glyph drawn as plain content under its glyph matrix.
std::string DrawingOf(const Show& s) {
    const double k = s.Size / 1000;
    const Glyph& glyph = kGlyphs[static_cast<size_t>(s.Code - 'a')];
    return "q " + (s.DrawnColour.empty() ? s.Colour : s.DrawnColour) + " " + Number(k * s.Cos) + " " + Number(k * s.Sin) + " " + Number(-k * s.Sin) + " " +
           Number(k * s.Cos) + " " + Number(s.X) + " " + Number(s.Y) + " cm " + glyph.Drawing + " Q\n";
}

// The largest difference of any channel between two canvases of one size.
int MaxDifference(const platform::CairoCanvas& a, const platform::CairoCanvas& b) {
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetHeight(), b.GetHeight());
    const std::vector<uint8_t> pa = a.RGBPixels(), pb = b.RGBPixels();
    int most = 0;
    for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) most = std::max(most, std::abs(pa[i] - pb[i]));
    return most;
}

// The largest difference of any channel between the means of blocks of
// 4 x 4 pixels of two canvases of one size.
double MaxBlockDifference(const platform::CairoCanvas& a, const platform::CairoCanvas& b) {
    constexpr int32_t kBlock = 4;
    const std::vector<uint8_t> pa = a.RGBPixels(), pb = b.RGBPixels();
    const int32_t width = a.GetWidth();
    double most = 0;
    for (int32_t by = 0; by + kBlock <= a.GetHeight(); by += kBlock) {
        for (int32_t bx = 0; bx + kBlock <= width; bx += kBlock) {
            for (size_t k = 0; k < 3; ++k) {
                int sum = 0;
                for (int32_t y = by; y < by + kBlock; ++y) {
                    for (int32_t x = bx; x < bx + kBlock; ++x) {
                        const size_t i = static_cast<size_t>(y * width + x) * 3 + k;
                        sum += pa[i] - pb[i];
                    }
                }
                most = std::max(most, std::abs(sum) / double{kBlock * kBlock});
            }
        }
    }
    return most;
}

int64_t InkPixels(const platform::CairoCanvas& canvas) {
    int64_t ink = 0;
    for (int32_t y = 0; y < canvas.GetHeight(); ++y) {
        for (int32_t x = 0; x < canvas.GetWidth(); ++x) ink += canvas.Pixel(x, y) != 0xFFFFFF ? 1 : 0;
    }
    return ink;
}

TEST(Type3GlyphCache, PicturesMatchTheProceduresDrawnInPlace) {
    // Each glyph at several sizes, turns and colours, several of them twice
    // (the second from its picture), under a clip that cuts some; origins
    // on quarter pixels, where a picture lies exactly where its procedure
    // draws. The bitmap's rows span whole pixels: where a row's edge meets
    // a pixel's centre, the sample taken may differ with the offset.
    const std::vector<Show> shows = {
        {'a', 30, 1, 0, 5.25, 60, "1 0 0 rg"},        {'a', 30, 1, 0, 45.25, 60, "0 0.5 0 rg"},
        {'a', 13.7, 1, 0, 80.5, 62.75, "0 0 1 rg"},   {'a', 30, 0.8, 0.6, 120, 55.5, "0.2 g"},
        {'b', 25, 1, 0, 5.75, 20, "0 g"},             {'b', 25, 1, 0, 35.75, 20, "0 1 0 rg"},
        {'b', 40, 0.6, -0.8, 150.25, 50, "0 g"},      {'c', 28, 1, 0, 70, 20.5, "0 0 1 RG 1 0 0 rg", "1 0 0 RG"},
        {'c', 28, 1, 0, 100, 20.5, "0 1 0 RG", "0 G"},       {'d', 30, 1, 0, 130, 10, "0 0 1 rg"},
        {'d', 30, 1, 0, 162, 10, "1 0 0 rg"},         {'e', 20, 1, 0, 172.5, 70, "0 0 1 rg"},
        {'f', 36, 1, 0, -10.25, 40, "0.3 0.3 0.9 rg"}, {'f', 36, 1, 0, 185.25, 80, "0.3 0.3 0.9 rg"},
        {'g', 20, 1, 0, 150, 75, "0 g"},
    };
    std::string text = "10 5 180 85 re W n\n", drawing = text;
    for (const Show& s : shows) {
        text += TextOf(s);
        drawing += DrawingOf(s);
    }
    for (const double dpi : {72.0, 144.0}) {
        SCOPED_TRACE(dpi);
        GlyphFile glyphs(text), run(text), paths(drawing);
        run.Device.SetKeepType3Glyphs(false);
        const auto& shown = glyphs.Render(dpi);
        const auto& inPlace = run.Render(dpi);
        const auto& drawn = paths.Render(dpi);
        EXPECT_LE(MaxDifference(shown, inPlace), 6);
        // The procedures draw what they hold in glyph space; the edges of
        // their rectangles keep their places, where the page's snap to
        // whole pixels.
        EXPECT_LE(MaxBlockDifference(inPlace, drawn), 40);
        EXPECT_GT(InkPixels(shown), 2000 * (dpi / 72) * (dpi / 72));
        // No glyph is shown a third time alike: each showing ran its
        // procedure once, onto a picture of its own, but a second showing
        // alike, which keeps the picture of the first: the masks /a, /c
        // and /d, and at 144 dpi /f, whose showings both lie on half
        // pixels. A d1 glyph is measured as its first picture is drawn, on
        // the box it declares; the d0 /b is measured apart, and so is the
        // stroke of /c, which reaches past its box. The form's and the
        // shading's glyphs, measured once, ran each time.
        EXPECT_EQ(glyphs.Device.GetType3ProceduresRun(), 15 + 4 - (dpi == 72 ? 3 : 4));
    }
}

TEST(Type3GlyphCache, ProceduresRunOnceForGlyphsThatLookAlike) {
    // A row of glyphs a whole pixel apart in two text colours; what a glyph's
    // procedure paints decides how often it runs. A glyph alike is drawn
    // onto a picture where it is first shown, which is kept when it is
    // shown again and put down from then on.
    struct Case {
        std::string Name;
        char Code;
        // Before the text, and the glyph's advance in points.
        std::string Setup;
        double Advance;
        int64_t Runs;
    };
    constexpr int32_t kShown = 400;
    const std::vector<Case> cases = {
        // One mask for both colours, measured as its first picture is drawn.
        {"mask", 'a', "", 2, 1},
        {"image mask", 'd', "", 2, 1},
        // A picture in colour for each text colour it depends on, after a
        // measure.
        {"own colours", 'b', "", 2, 1 + 2},
        // Four quarter-pixel phases of a 1.25-point advance.
        {"phases", 'a', "", 1.25, 4},
        // Drawn once, painting nothing, to learn it cannot be kept, then
        // drawn every time.
        {"form", 'e', "", 2, 1 + 2 * kShown},
        {"shading", 'g', "", 2, 1 + 2 * kShown},
        // Under a soft mask every glyph composes through it alone.
        {"soft mask", 'a', "/SM gs ", 2, 2 * kShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string row;
        for (int32_t i = 0; i < kShown; ++i) row += c.Code;
        const std::string content = c.Setup + "BT /F 10 Tf " + Number(c.Advance - 10) +
                                    " Tc 1 0 0 1 0 50 Tm 1 0 0 rg (" + row + ") Tj 0 0 1 rg (" + row + ") Tj ET";
        GlyphFile file(content);
        file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F 5 0 R >>"
                            " /ExtGState << /SM << /SMask << /S /Alpha /G 20 0 R >> >> >> >> /Contents 4 0 R >>");
        file.Render();
        EXPECT_EQ(file.Device.GetType3ProceduresRun(), c.Runs);
    }
}

TEST(Type3GlyphCache, KeptPicturesStayWithinTheirBytes) {
    // A glyph shown twice at each of 600 sizes, most of them larger than
    // the page: the pictures would take about 46 MB; the oldest go. Glyphs
    // too large to keep run their procedures each time they are shown.
    std::string content = "BT 1 0 0 1 0 0 Tm ";
    for (int32_t size = 1; size <= 600; ++size) content += "/F " + std::to_string(size) + " Tf (aa) Tj ";
    content += "/F 700 Tf (aa) Tj ET";
    GlyphFile file(content);
    file.Render();
    const TqzType3GlyphCache* kept = TqzType3GlyphCache::KeptBy(file.Document);
    ASSERT_NE(kept, nullptr);
    EXPECT_LE(kept->GetBytes(), kMaxType3CacheBytes);
    EXPECT_GT(kept->GetBytes(), kMaxType3CacheBytes / 2);
    // Each size drawn once, onto the picture of its first showing, which its
    // second keeps; the 433 sizes larger than the page measured at their
    // size first; the largest, too large for a picture, run straight again
    // at its second showing.
    EXPECT_EQ(file.Device.GetType3ProceduresRun(), 601 + 433 + 1);
}

// Glyphs a glyph shows: a glyph showing text in a font it sets is kept as
// one picture with what it shows; one showing text in the font it is shown
// in runs each time, the glyphs it shows put down from their kept pictures,
// each charged to the page's budget: a few are drawn whole wherever the
// glyph is shown, thousands shown many times stop where the budget is spent.
TEST(Type3GlyphCache, GlyphsShownByAGlyphAreChargedWhenPutDown) {
    struct Case {
        const char* name;
        bool ownFont;
        int32_t shownByA;
        int64_t limit;
        bool whole;
    };
    constexpr int32_t kShown = 1000;
    constexpr int64_t kSmallLimit = int64_t{1} << 20;
    const Case cases[] = {
        {"a few in a font of its own", true, 10, kMaxPageDrawingWork, true},
        {"a few in the font shown in", false, 10, kMaxPageDrawingWork, true},
        {"thousands in the font shown in", false, 1000, kSmallLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphFile file("BT /F 10 Tf 1 0 0 1 0 50 Tm (" + std::string(kShown, 'a') + ") Tj ET");
        file.Builder.Set(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
                            " /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >>"
                            " /FirstChar 97 /LastChar 98 /Widths [100 1000] /Resources << /Font << /F 5 0 R >> >> >>");
        const std::string font = c.ownFont ? "/F 100 Tf" : "100 0 0 100 0 0 Tm";
        file.Builder.SetStream(6, "<< >>", "1000 0 0 0 1000 1000 d1 BT " + font + " (" +
                                               std::string(static_cast<size_t>(c.shownByA), 'b') + ") Tj ET");
        file.Builder.SetStream(7, "<< >>", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
        file.Document.LoadDocument(std::make_shared<platform::MemoryStream>(file.Builder.Write()));
        document::TqzPDPage& page = *file.Document.GetPage(1);
        TqzPDContents* contents = GetContents(page);
        ASSERT_NE(contents, nullptr);
        contents->SetWorkLimit(c.limit);
        EXPECT_EQ(contents->Display(file.Device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false), c.whole);
        const int64_t putDown = file.Device.GetType3PicturesPutDown();
        if (c.whole && c.ownFont) {
            // /a is drawn at its first showing (measured as it is drawn,
            // running its ten /b), kept at its second; then put down.
            EXPECT_EQ(file.Device.GetType3ProceduresRun(), 1 + c.shownByA);
            EXPECT_EQ(putDown, kShown);
        } else if (c.whole) {
            // /b runs onto a picture at its first showing, kept at its
            // second; /a is drawn once to learn it is not kept, then runs
            // each time.
            EXPECT_EQ(file.Device.GetType3ProceduresRun(), 1 + kShown + 1);
            EXPECT_EQ(putDown, int64_t{kShown} * c.shownByA);
        } else {
            EXPECT_LE(putDown, c.limit / kGlyphWork);
            EXPECT_GE(putDown, c.limit / kGlyphWork / 4);
        }
    }
}

// Pictures and profiles are what drawing read of the resources and of
// which optional content shows: a resource dictionary written in place, or
// a changed configuration, leaves the next page drawn as a device that
// keeps nothing draws it.
TEST(Type3GlyphCache, PicturesGoWhenWhatTheyReadIsWritten) {
    struct Case {
        const char* what;
        std::string procedure;
        void (*edit)(document::TqzPDDocument&);
    };
    const Case cases[] = {
        {"a colour space of the resources replaced", "1000 0 d0 /CS0 cs 1 sc 100 100 800 800 re f",
         [](document::TqzPDDocument& document) {
             document::TqzPDResource* resources = document.GetPage(1)->GetResource();
             auto* spaces = static_cast<core::TqzPDDictionary*>(resources->GetDict()->LookUp("ColorSpace"));
             spaces->SetKeyValue("CS0", qz::content::testing::ParseDirectObject("[/Indexed /DeviceRGB 1 <FF000000FF00>]"));
             resources->Update();
         }},
        {"optional content turned off", "1000 0 d0 0 0 1 rg /OC /L BDC 100 100 800 800 re f EMC",
         [](document::TqzPDDocument& document) {
             auto* catalog = static_cast<core::TqzPDDictionary*>(document.GetBaseDoc()->GetObject(1));
             auto* properties = static_cast<core::TqzPDDictionary*>(catalog->LookUp("OCProperties"));
             properties->SetKeyValue("D", qz::content::testing::ParseDirectObject("<< /OFF [30 0 R] >>"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Glyphs without resources of their own read the page's.
        GlyphFile file("BT /F 20 Tf 1 0 0 1 10 40 Tm (aaaaaaa) Tj ET");
        file.Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [30 0 R] /D << >> >> >>");
        file.Builder.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F 5 0 R >>"
                            " /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF00000000FF>] >>"
                            " /Properties << /L 30 0 R >> >> /Contents 4 0 R >>");
        file.Builder.Set(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
                            " /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >>"
                            " /FirstChar 97 /LastChar 97 /Widths [1000] >>");
        file.Builder.SetStream(6, "<< >>", c.procedure);
        file.Builder.Set(30, "<< /Type /OCG /Name (L) >>");
        const std::vector<uint8_t> before = file.Render().RGBPixels();
        ASSERT_NE(TqzType3GlyphCache::KeptBy(file.Document), nullptr);
        EXPECT_GT(TqzType3GlyphCache::KeptBy(file.Document)->GetCount(), 0u);
        c.edit(file.Document);
        document::TqzPDPage& page = *file.Document.GetPage(1);
        TqzPDContents* contents = GetContents(page);
        ASSERT_NE(contents, nullptr);
        contents->Display(file.Device, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
        platform::MemoryStream png;
        TqzPDImageDevice plain{&png, false, false, true};
        plain.SetKeepPictures(false);
        contents->Display(plain, 72, 72, 1, 0, nullptr, page.GetMediaBox(), false);
        ASSERT_NE(plain.GetCanvas(), nullptr);
        EXPECT_EQ(MaxDifference(*file.Device.GetCanvas(), *plain.GetCanvas()), 0);
        EXPECT_NE(plain.GetCanvas()->RGBPixels(), before);
    }
}

}  // namespace
}  // namespace qz::content
