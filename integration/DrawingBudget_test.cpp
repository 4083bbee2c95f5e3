// The page's drawing budget: pages that hold very many small things (Type 3
// glyphs, form uses, annotations) are drawn and read whole, as pdftoppm and
// pdftotext draw and read them; work that a file multiplies (one heavy form
// drawn many times, annotations sharing a tree of forms, forms nested to
// make many runs) stops within the page's budget, counted in what a device
// is asked to do; and a page drawn in part is reported by the library, the
// component and the tools, naming the file and the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "content/ContentSetup.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDRendering.h"
#include "content/device/PDXObject.h"
#include "content/render/MeshPaint.h"
#include "content/render/PDImageDevice.h"
#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"
#include "content/render/ShadingPaint.h"
#include "content/render/StrokePieces.h"
#include "content/state/PDState.h"
#include "document/PDDocument.h"
#include "filters/Registration.h"
#include "forms/FormsSetup.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/RenderCompare.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

#ifndef QZ_RENDER_TOOL
#error "QZ_RENDER_TOOL must name the page render tool"
#endif
#ifndef QZ_TEXT_TOOL
#error "QZ_TEXT_TOOL must name the text tool"
#endif

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using testing::PdfBuilder;

std::string Repeat(const std::string& text, int64_t times) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int64_t i = 0; i < times; ++i) out += text;
    return out;
}

// A one-page file: object 3 the page with `pageExtra`, 4 its content.
PdfBuilder OnePage(const std::string& pageExtra, const std::string& content, double height = 792) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " + std::to_string(static_cast<int>(height)) + "] " +
                 pageExtra + " /Contents 4 0 R >>");
    b.SetStream(4, "<< >>", content, true);
    return b;
}

// ---- pages that hold many small things ----

// Nested Type 3 glyphs: each glyph is built of four glyphs of its font
// shown in place, as fonts that build letters from their parts do.
enum class Dense { Type3Glyphs, NestedType3Glyphs, FormUses, Annotations };

// Things laid 300 a row, 2 pt apart, from the top of a page tall enough
// for them, so that a page cut short leaves its last rows white.
constexpr int32_t kPerRow = 300;

// `n` small squares of one kind, then the words ENDMARK (from a form drawn
// after them) and PAGEMARK (the page's own text).
std::string DensePage(Dense kind, int32_t n) {
    const int32_t rows = (n + kPerRow - 1) / kPerRow;
    const int32_t height = std::max(792, rows * 2 + 60);
    const std::string marks = "/T Do BT /H 10 Tf 300 20 Td (PAGEMARK) Tj ET\n";
    const std::string fonts = "/Font << /H 6 0 R /T3 7 0 R >>";
    std::string content;
    const bool type3 = kind == Dense::Type3Glyphs || kind == Dense::NestedType3Glyphs;
    if (type3) {
        content = "BT /T3 2 Tf 1 0 0 1 6 " + std::to_string(height - 10) + " Tm 2 TL\n";
        for (int32_t done = 0; done < n; done += kPerRow) {
            content += (done > 0 ? "T* (" : "(") + std::string(static_cast<size_t>(std::min(kPerRow, n - done)), 'a') +
                       ") Tj\n";
        }
        content += "ET\n";
    } else if (kind == Dense::FormUses) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = 6 + 2 * (i % kPerRow);
            const int32_t y = height - 10 - 2 * (i / kPerRow);
            content += "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " cm /F Do 1 0 0 1 " +
                       std::to_string(-x) + " " + std::to_string(-y) + " cm\n";
        }
    }
    std::string annots;
    PdfBuilder b;
    if (kind == Dense::Annotations) {
        annots = " /Annots [";
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = 6 + 2 * (i % kPerRow);
            const int32_t y = height - 10 - 2 * (i / kPerRow);
            const int32_t number = 10 + i;
            b.Set(number, "<< /Type /Annot /Subtype /Square /F 4 /Rect [" + std::to_string(x) + " " +
                              std::to_string(y) + " " + std::to_string(x + 2) + " " + std::to_string(y + 2) +
                              "] /AP << /N 5 0 R >> >>");
            annots += " " + std::to_string(number) + " 0 R";
        }
        annots += " ]";
    }
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " + std::to_string(height) +
                 "] /Resources << /XObject << /F 5 0 R /T 8 0 R >> " + fonts + " >> /Contents 4 0 R" + annots +
                 " >>");
    b.SetStream(4, "<< >>", content + marks, true);
    b.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 2 2] >>", "0 0 1.6 1.6 re f\n");
    b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(7, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 9 0 R /b 10 0 R /c 10 0 R /d 10 0 R /e 10 0 R >> "
             "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d /e] >> "
             "/FirstChar 97 /LastChar 101 /Widths [1000 1000 1000 1000 1000] /Resources << /Font << /T3 7 0 R >> >> >>");
    b.SetStream(8, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 100] /Resources << " + fonts + " >> >>",
                "BT /H 10 Tf 100 20 Td (ENDMARK) Tj ET\n");
    if (kind == Dense::NestedType3Glyphs) {
        b.SetStream(9, "<< >>", "1000 0 0 0 800 800 d1 BT /T3 1000 Tf (b) Tj 0 0 Td (c) Tj 0 0 Td (d) Tj 0 0 Td (e) Tj ET\n");
    } else {
        b.SetStream(9, "<< >>", "1000 0 0 0 800 800 d1 0 0 800 800 re f\n");
    }
    b.SetStream(10, "<< >>", "1000 0 0 0 800 800 d1 0 0 800 800 re f\n");
    return b.Write();
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The mean darkness (0..255) of rows [first, last) of a picture.
double BandDarkness(const testing::RgbImage& image, int32_t first, int32_t last) {
    double sum = 0;
    for (int32_t y = first; y < last && y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) sum += 255.0 - static_cast<double>(image.At(x, y) & 0xff);
    }
    return sum / (static_cast<double>(last - first) * image.width);
}

// Drawn at a low resolution to keep the test cheap: 2-pt squares still
// make grey blocks whose means show every row.
constexpr int32_t kDenseDpi = 36;

// The sanitizer build's tools take minutes on a page of 100,000 glyphs on a
// crowded machine: the guard against a hang leaves them that.
constexpr std::chrono::milliseconds kDenseToolTimeout{480'000};

struct DenseCase {
    const char* name;
    Dense kind;
    int32_t count;
};

// Each kind of dense page is a suite of its own, so that each stays far
// inside its time limit and they can run side by side.
void ExpectDrawnAndReadWhole(const DenseCase& c) {
    QZ_REQUIRE_TOOLS("pdftoppm", "pdftotext");
    testing::TempDir dir("qz-dense");
    SCOPED_TRACE(c.name);
    const fs::path pdf = dir.Write(std::string(c.name) + ".pdf", DensePage(c.kind, c.count));
    const fs::path png = dir.File(std::string(c.name) + ".png");
    const testing::RunResult render = testing::RunProgram(
        {QZ_RENDER_TOOL, pdf.string(), "1", std::to_string(kDenseDpi), png.string()}, kDenseToolTimeout);
    ASSERT_TRUE(render.Succeeded()) << render.Describe();
    // The sanitizer build's tools add reports of their own: the tool's
    // words are what is judged.
    EXPECT_EQ(render.err.find(content::kPageDrawnInPart), std::string::npos) << render.err;
    const testing::RgbImage ours = testing::ReadPng(png);
    if (c.kind == Dense::Annotations) {
        // Poppler refuses a page of more than 10,000 annotations as
        // malformed: the last rows must be as dark as the first.
        EXPECT_NEAR(BandDarkness(ours, 10, 40), BandDarkness(ours, 200, 230), 0.1 * BandDarkness(ours, 10, 40));
    } else if (c.kind == Dense::FormUses) {
        const fs::path peer = dir.File(std::string(c.name) + "-pdftoppm");
        const testing::RunResult theirs = testing::RunProgram(
            {"pdftoppm", "-r", std::to_string(kDenseDpi), "-png", "-singlefile", pdf.string(), peer.string()});
        ASSERT_TRUE(theirs.Succeeded()) << theirs.Describe();
        const testing::RenderDifference difference =
            testing::CompareRenders(ours, testing::ReadPng(peer.string() + ".png"));
        EXPECT_LE(difference.mean, testing::kMeanAllowance);
        EXPECT_LE(difference.worstTile, testing::kTileAllowance)
            << "at (" << difference.worstX << "," << difference.worstY << ")";
    } else {
        // Each glyph a square of 0.8 by 0.8 pixels at every pixel of 300
        // a row: the first rows and the last show that share of ink
        // (pdftoppm draws such glyphs as whole pixels, black, mutool
        // near their share). A nested glyph puts four such squares on
        // one another, each covering 0.64 of what the others leave.
        const double cover = c.kind == Dense::NestedType3Glyphs ? 1 - std::pow(1 - 0.64, 4) : 0.64;
        const double share = 255 * cover * kPerRow / ours.width;
        const int32_t lastRow = (c.count / kPerRow) * 2 * kDenseDpi / 72;
        EXPECT_NEAR(BandDarkness(ours, 10, 40), share, 10);
        EXPECT_NEAR(BandDarkness(ours, lastRow - 30, lastRow), share, 10);
    }

    const testing::RunResult text = testing::RunProgram({QZ_TEXT_TOOL, pdf.string()}, kDenseToolTimeout);
    ASSERT_TRUE(text.Succeeded()) << text.Describe();
    EXPECT_EQ(text.err.find(content::kPageDrawnInPart), std::string::npos) << text.err;
    // The words shown after the many things are read. pdftotext keeps
    // at most 50,000 characters of a page, so the glyphs' own text is
    // judged by their count, and it reads no page of 70,000
    // annotations.
    const std::string theirs = testing::PdfToText(pdf, 1);
    for (const char* word : {"ENDMARK", "PAGEMARK"}) {
        EXPECT_EQ(Occurrences(text.out, word), 1u) << word;
        if (c.kind == Dense::FormUses) {
            EXPECT_EQ(Occurrences(theirs, word), 1u) << word;
        }
    }
    const auto glyphs = std::count(text.out.begin(), text.out.end(), 'a');
    EXPECT_EQ(glyphs, c.kind == Dense::Type3Glyphs || c.kind == Dense::NestedType3Glyphs ? c.count : 0);
    EXPECT_LE(std::count(theirs.begin(), theirs.end(), 'a'), glyphs);
}

TEST(DrawingBudgetDenseGlyphs, AreDrawnAndReadWhole) {
    ExpectDrawnAndReadWhole({"Type 3 glyphs", Dense::Type3Glyphs, 100'000});
}

TEST(DrawingBudgetDenseNestedGlyphs, AreDrawnAndReadWhole) {
    ExpectDrawnAndReadWhole({"nested Type 3 glyphs", Dense::NestedType3Glyphs, 70'000});
}

TEST(DrawingBudgetDenseFormUses, AreDrawnAndReadWhole) {
    ExpectDrawnAndReadWhole({"form uses", Dense::FormUses, 100'000});
}

TEST(DrawingBudgetDenseAnnotations, AreDrawnAndReadWhole) {
    ExpectDrawnAndReadWhole({"annotations", Dense::Annotations, 70'000});
}

// ---- work that a file multiplies ----

// Counts what a page asks a device to paint. It draws forms and Type 3
// glyphs by interpreting them, as the page rendering device does, but
// paints nothing, so counting costs little beside the interpretation.
class CountingDevice : public content::TqzPDExportDevice {
public:
    CountingDevice() {
        FInterpretType3Chars = true;
        FUseDrawChar = true;
    }
    int64_t Fills = 0;
    int64_t Forms = 0;

    void Fill(content::TqzPDState& /*State*/) override { ++Fills; }
    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        ++Forms;
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
        stream.DispalyObject(*this, *copy, Form.GetResources());
    }
};

// Forms 1..levels (objects first..), each drawing the next `draws` times
// inside q Q, the last holding `leaf`; returns the first's number.
int32_t FormTree(PdfBuilder& b, int32_t first, int32_t levels, int32_t draws, const std::string& leaf) {
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t number = first + level;
        if (level == levels - 1) {
            b.SetStream(number, form + " >>", leaf, true);
        } else {
            b.SetStream(number, form + " /Resources << /XObject << /N " + std::to_string(number + 1) + " 0 R >> >> >>",
                        Repeat("q /N Do Q\n", draws), true);
        }
    }
    return first;
}

// The shapes of files that ask for minutes of drawing in a few kilobytes.
std::string OneHeavyFormDrawnOften(int64_t formBytes, int32_t draws) {
    const std::string fill = "300 400 0.5 0.5 re f\n";
    PdfBuilder b = OnePage("/Resources << /XObject << /F 5 0 R >> >>", Repeat("/F Do\n", draws));
    b.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>",
                Repeat(fill, formBytes / static_cast<int64_t>(fill.size())), true);
    return b.Write();
}

std::string AnnotationsSharingATree(int32_t annotations) {
    PdfBuilder b = OnePage("/Annots [" + [&] {
        std::string refs;
        for (int32_t i = 0; i < annotations; ++i) refs += " " + std::to_string(100 + i) + " 0 R";
        return refs;
    }() + " ]", "0 g 10 10 20 20 re f\n");
    FormTree(b, 10, 25, 10, "0 0 1 rg 100 100 50 50 re f\n");
    b.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /F 10 0 R >> >> >>",
                "q /F Do Q\n");
    for (int32_t i = 0; i < annotations; ++i) {
        b.Set(100 + i, "<< /Type /Annot /Subtype /Square /F 4 /Rect [" + std::to_string(10 + i % 50 * 10) + " " +
                           std::to_string(10 + i / 50 * 10) + " 600 780] /AP << /N 5 0 R >> >>");
    }
    return b.Write();
}

std::string RunsThroughLevels(int32_t fan, int32_t levels, int32_t leafFills) {
    std::string leaf;
    for (int32_t i = 0; i < leafFills; ++i) {
        leaf += std::to_string(i % 600) + " " + std::to_string(i / 600 % 780) + " 1 1 re f\n";
    }
    PdfBuilder b = OnePage("/Resources << /XObject << /N 10 0 R >> >>", Repeat("/N Do\n", fan));
    FormTree(b, 10, levels - 1, fan, leaf);
    return b.Write();
}

// A Type 3 font whose glyph /a draws a form showing `fan` glyphs /b, whose
// procedure draws a form showing `fan` glyphs /c, a square; the page shows
// `fan` glyphs /a.
std::string Type3GlyphsDrawingFormsOfGlyphs(int32_t fan) {
    const std::string glyphs(static_cast<size_t>(fan), 'b');
    PdfBuilder b = OnePage("/Resources << /Font << /T3 5 0 R >> >>",
                           "BT /T3 20 Tf 100 400 Td (" + std::string(static_cast<size_t>(fan), 'a') + ") Tj ET\n");
    b.Set(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b /c] >> "
             "/FirstChar 97 /LastChar 99 /Widths [1000 1000 1000] "
             "/Resources << /Font << /T3 5 0 R >> /XObject << /F 9 0 R /G 10 0 R >> >> >>");
    b.SetStream(6, "<< >>", "1000 0 0 0 1000 1000 d1 /F Do\n");
    b.SetStream(7, "<< >>", "1000 0 0 0 1000 1000 d1 /G Do\n");
    b.SetStream(8, "<< >>", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f\n");
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /Font << /T3 5 0 R >> >> >>";
    b.SetStream(9, form, "BT /T3 1 Tf (" + glyphs + ") Tj ET\n", true);
    b.SetStream(10, form, "BT /T3 1 Tf (" + std::string(static_cast<size_t>(fan), 'c') + ") Tj ET\n", true);
    return b.Write();
}

// Each file asks for tens of millions of fills or more; the budget lets
// through what it pays for and no more, in the picture and the text alike.
// (Drawn within a quarter of the budget, to keep the test short: the budget
// counts the same work.)
TEST(DrawingBudgetHostileWork, StaysWithinThePagesBudget) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 4;
    content::RegisterContentFactories();
    forms::RegisterFormsFactories();
    filters::RegisterFilters();
    struct Case {
        const char* name;
        std::string file;
        // The least work one fill is charged: its two operators and the
        // bytes of their operands.
        int64_t fillWork;
    };
    const Case cases[] = {
        {"one 100 KB form drawn 65,536 times", OneHeavyFormDrawnOften(100'000, 65'536),
         2 * content::kOperatorWork + 20},
        // Each fill a run of its own.
        {"100 annotations sharing a 25 x 10 tree", AnnotationsSharingATree(100),
         content::kStreamRunWork + 4 * content::kOperatorWork + 64},
        {"65,536 runs of 1,000 fills through 16 levels", RunsThroughLevels(2, 16, 1'000),
         2 * content::kOperatorWork + 8},
        // Each fill a glyph of its own, and its procedure's run.
        {"Type 3 glyphs drawing forms of 1,000 glyphs, 3 levels", Type3GlyphsDrawingFormsOfGlyphs(1'000),
         content::kGlyphWork + content::kStreamRunWork + 3 * content::kOperatorWork + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document::TqzPDDocument doc;
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(c.file));
        content::TqzPDContents* contents = content::GetContents(*doc.GetPage(1));
        ASSERT_NE(contents, nullptr);
        contents->SetWorkLimit(kLimit);
        CountingDevice device;
        EXPECT_FALSE(content::DisplayPage(doc, device, 1, 72, 72, 0, false, true, false, true));
        // Never more than the budget pays for; and as far as it goes, not
        // stopped early: at least half of it went on fills.
        EXPECT_LE(device.Fills, kLimit / (2 * content::kOperatorWork));
        EXPECT_LE(device.Forms, kLimit / content::kStreamRunWork);
        EXPECT_GE(device.Fills, kLimit / c.fillWork / 2);
    }
}

// ---- what painting costs ----

// The rendering device, counting the paints it is asked for while its
// budget still pays (the page's own content goes on asking after it is
// spent, and is refused).
class CountingImageDevice : public content::TqzPDImageDevice {
public:
    CountingImageDevice() : TqzPDImageDevice(nullptr, false, false, true) {}
    int64_t Paints = 0;

    void Fill(content::TqzPDState& State) override {
        Count();
        TqzPDImageDevice::Fill(State);
    }
    void Stroke(content::TqzPDState& State) override {
        Count();
        TqzPDImageDevice::Stroke(State);
    }
    void DoPathShade(content::TqzPDState& State) override {
        Count();
        TqzPDImageDevice::DoPathShade(State);
    }
    void DrawImage(content::TqzPDState& State, content::TqzPDImage& Image) override {
        Count();
        TqzPDImageDevice::DrawImage(State, Image);
    }

private:
    void Count() {
        if (!content::PaintingRefused()) ++Paints;
    }
};

// A letter page whose forms 10.. nest `levels` deep, each drawing the next
// `fan` times, the last holding `leaf` (with `leafResources`): a few bytes
// asking for fan^levels runs of the leaf.
std::string RunsOfALeaf(int32_t fan, int32_t levels, const std::string& leaf, const std::string& leafResources = "") {
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    PdfBuilder b = OnePage("/Resources << /XObject << /N 10 0 R >> >>", Repeat("/N Do\n", fan));
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t number = 10 + level;
        if (level == levels - 1) {
            b.SetStream(number, form + " /Resources << " + leafResources + " >> >>", leaf, true);
        } else {
            b.SetStream(number, form + " /Resources << /XObject << /N " + std::to_string(number + 1) + " 0 R >> >> >>",
                        Repeat("/N Do\n", fan), true);
        }
    }
    return b.Write();
}

struct Painted {
    bool whole = false;
    // The bounds that cut the page (content::BoundFired reads them) and the
    // work it spent.
    uint32_t fired = 0;
    int64_t work = 0;
    int64_t paints = 0;
    int64_t colours = 0;
    int64_t pixels = 0;
    // Mesh shadings' triangles filled and their pixels.
    content::TqzMeshWork mesh;
};

// Draws page 1 of `file` at `dpi` within `limit` work.
Painted PaintWithin(const std::string& file, double dpi, int64_t limit) {
    content::RegisterContentFactories();
    filters::RegisterFilters();
    document::TqzPDDocument doc;
    doc.LoadDocument(std::make_shared<platform::MemoryStream>(file));
    content::TqzPDContents* contents = content::GetContents(*doc.GetPage(1));
    if (contents == nullptr) return {};
    contents->SetWorkLimit(limit);
    CountingImageDevice device;
    Painted painted;
    const int64_t colours = content::ShadingColourEvaluations();
    const content::TqzMeshWork mesh = content::MeshWorkDone();
    painted.whole = content::DisplayPage(doc, device, 1, dpi, dpi, 0, false, true, false, true);
    painted.fired = content::LastPageDrawing().Fired;
    painted.work = content::LastPageDrawing().Work;
    painted.paints = device.Paints;
    painted.colours = content::ShadingColourEvaluations() - colours;
    const content::TqzMeshWork after = content::MeshWorkDone();
    painted.mesh = {after.Pieces - mesh.Pieces, after.Rows - mesh.Rows, after.Pixels - mesh.Pixels};
    painted.pixels = int64_t{device.GetCanvas()->GetWidth()} * device.GetCanvas()->GetHeight();
    return painted;
}

// A page-sized soft mask (a luminosity group of a grey fill and a white
// square), as the resource /M.
const std::string kPageMask =
    "/ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 20 0 R >> >> >>";
void AddPageMask(PdfBuilder& b) {
    b.SetStream(20, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> >>",
                "0.6 g 0 0 612 792 re f 1 g 200 200 212 392 re f\n");
}

// Files of a few kilobytes asking for hours of painting: page-sized fills,
// strokes, images and shadings run from forms many times over, or listed
// in the page's own content (Flate packs a thousand fills into a
// kilobyte). Each stops within the page's budget at any resolution, having
// painted about what the budget pays for, and says so. (Drawn within a
// sixteenth of the budget, to keep the test short: the budget counts the
// same work.)
TEST(DrawingBudgetPaintCosts, PageSizedPaintsStopWithinTheBudgetAtAnyResolution) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 16;
    const std::string fills = Repeat("1 0 0 rg 0 0 612 792 re f 0 0 1 rg 0 0 612 792 re f\n", 500);
    const std::string strokes =
        "300 w 1 j\n" + Repeat("1 0 0 RG 0 0 m 612 792 l 612 0 l 0 792 l S 0 0 1 RG 0 792 m 612 0 l S\n", 500);
    // A 1000 x 1000 grey image over the page, twenty times a run.
    std::string samples;
    for (int32_t i = 0; i < 1000 * 1000; ++i) samples.push_back(static_cast<char>(i % 251));
    PdfBuilder withImage = OnePage("/Resources << /XObject << /N 10 0 R >> >>", Repeat("/N Do\n", 64));
    withImage.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im 11 0 R >> >> >>",
                        Repeat("q 612 0 0 792 0 0 cm /Im Do Q\n", 20), true);
    withImage.SetStream(11, "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 >>",
                        samples, true);
    PdfBuilder imageOnPage = OnePage("/Resources << /XObject << /Im 11 0 R >> >>", Repeat("q 612 0 0 792 0 0 cm /Im Do Q\n", 1280));
    imageOnPage.SetStream(11, "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8 >>",
                          samples, true);
    PdfBuilder maskedOnPage = OnePage("/Resources << " + kPageMask + " >>", Repeat("q /M gs 1 0 0 rg 0 0 612 792 re f Q\n", 2000));
    AddPageMask(maskedOnPage);
    // Each fill under a triangle of its own: Cairo composes every pixel
    // through the clip's coverage too.
    const std::string clippedFills = Repeat("q 0 0 m 612 0 l 306 792 l h W n 1 0 0 rg 0 0 612 792 re f Q\n", 2000);
    struct Case {
        const char* name;
        std::string file;
        // The least and the most work one paint is charged per 1,024 pixels
        // of the page, at 72 and at 300 dpi.
        int64_t least[2];
        int64_t most[2];
    };
    using content::kBlendedPixelWork, content::kSolidPixelWork, content::kStrokePixelWork;
    const Case cases[] = {
        {"4,096 runs of a form of 1,000 page-sized fills", RunsOfALeaf(16, 3, fills),
         {kSolidPixelWork, kSolidPixelWork}, {kSolidPixelWork, kSolidPixelWork}},
        {"page-sized fills at half opacity", RunsOfALeaf(16, 3, "/E gs\n" + fills, "/ExtGState << /E << /ca 0.5 >> >>"),
         {kBlendedPixelWork, kBlendedPixelWork}, {kBlendedPixelWork, kBlendedPixelWork}},
        // Charged at most the pixels of their box, at least those of a band.
        {"300-point-wide strokes", RunsOfALeaf(16, 3, strokes), {kSolidPixelWork, kSolidPixelWork},
         {kStrokePixelWork, kStrokePixelWork}},
        // Decoded for the pixels it lies on at 72 dpi, filtered up at 300.
        {"1,280 page-sized paints of a 1000 x 1000 image", withImage.Write(),
         {kBlendedPixelWork, content::kScaledImagePixelWork}, {kBlendedPixelWork, content::kScaledImagePixelWork}},
        {"5,000 page-sized fills in the page's own content", OnePage("", fills + fills + fills + fills + fills).Write(),
         {kSolidPixelWork, kSolidPixelWork}, {kSolidPixelWork, kSolidPixelWork}},
        {"the page's own fills at half opacity",
         OnePage("/Resources << /ExtGState << /E << /ca 0.5 >> >> >>", "/E gs\n" + fills + fills + fills + fills).Write(),
         {kBlendedPixelWork, kBlendedPixelWork}, {kBlendedPixelWork, kBlendedPixelWork}},
        {"the page's own fills through a page-sized soft mask", maskedOnPage.Write(),
         {content::kMaskedPixelWork, content::kMaskedPixelWork}, {content::kMaskedPixelWork, content::kMaskedPixelWork}},
        {"1,280 paints of the image in the page's own content", imageOnPage.Write(),
         {kBlendedPixelWork, content::kScaledImagePixelWork}, {kBlendedPixelWork, content::kScaledImagePixelWork}},
        {"the page's own fills each under a triangle clip", OnePage("", clippedFills).Write(),
         {kSolidPixelWork + content::kClipPixelWork, kSolidPixelWork + content::kClipPixelWork},
         {kSolidPixelWork + content::kClipPixelWork, kSolidPixelWork + content::kClipPixelWork}},
        {"runs of a form filling the page under a triangle clip",
         RunsOfALeaf(16, 3, "0 0 m 612 0 l 306 792 l h W n\n" + fills),
         {kSolidPixelWork + content::kClipPixelWork, kSolidPixelWork + content::kClipPixelWork},
         {kSolidPixelWork + content::kClipPixelWork, kSolidPixelWork + content::kClipPixelWork}},
    };
    for (const Case& c : cases) {
        for (const size_t at : {0u, 1u}) {
            const double dpi = at == 0 ? 72 : 300;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) + " dpi");
            const Painted painted = PaintWithin(c.file, dpi, kLimit);
            EXPECT_FALSE(painted.whole);
            EXPECT_EQ(painted.fired, 1u << static_cast<uint32_t>(content::TqzDrawingBound::Work));
            const auto perPaint = [&](int64_t perKilopixel) {
                return static_cast<double>(painted.pixels) * static_cast<double>(perKilopixel) / 1024;
            };
            // Never more than the budget pays for, each paint charged its
            // pixels; and as far as it goes: at least a third of that.
            EXPECT_LE(static_cast<double>(painted.paints), kLimit / perPaint(c.least[at]) + 1);
            EXPECT_GE(static_cast<double>(painted.paints), kLimit / perPaint(c.most[at]) / 3);
        }
    }
}

// Transparency groups drawn apart pay for their surfaces, made and cleared
// whatever they paint, and for reading their pictures as they are put
// down: page-sized groups of one small square each, every one its own so
// that none is put down again from what was kept, stop where the budget has
// paid for them, at any resolution; within the page's whole budget they are
// drawn whole.
TEST(DrawingBudgetPaintCosts, GroupsDrawnApartPayForTheirSurfaces) {
    constexpr int32_t kGroups = 40;
    const auto groups = [] {
        std::string names, draws;
        for (int32_t k = 0; k < kGroups; ++k) {
            names += "/G" + std::to_string(k) + " " + std::to_string(10 + k) + " 0 R ";
            draws += "/G" + std::to_string(k) + " Do\n";
        }
        PdfBuilder b = OnePage("/Resources << /ExtGState << /A << /ca 0.5 >> >> /XObject << " + names + ">> >>",
                               "/A gs\n" + draws);
        for (int32_t k = 0; k < kGroups; ++k) {
            b.SetStream(10 + k,
                        "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /I true >> >>",
                        "1 0 0 rg " + std::to_string(10 + 10 * k) + " 10 5 5 re f\n");
        }
        return b.Write();
    };
    const std::string file = groups();
    const Painted whole = PaintWithin(file, 72, content::kMaxPageDrawingWork);
    EXPECT_TRUE(whole.whole);
    EXPECT_EQ(whole.paints, kGroups);
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 1024;
    for (const double dpi : {72.0, 300.0}) {
        SCOPED_TRACE(dpi);
        const Painted painted = PaintWithin(file, dpi, kLimit);
        EXPECT_FALSE(painted.whole);
        EXPECT_EQ(painted.fired, 1u << static_cast<uint32_t>(content::TqzDrawingBound::Work));
        // Each group drawn apart is charged its surface and its putting
        // down at least; a page spent draws none after.
        const double perGroup = static_cast<double>(painted.pixels) *
                                static_cast<double>(content::kGroupSurfacePixelWork + content::kPicturePixelWork) / 1024;
        EXPECT_LE(static_cast<double>(painted.paints), static_cast<double>(kLimit) / perGroup + 1);
        EXPECT_LT(painted.paints, kGroups);
    }
}

// A shading's colours cost its function's operations each: runs of a
// function-based shading, from a form or the page's own content, stop
// where the budget has paid for the colours.
TEST(DrawingBudgetPaintCosts, ShadingRunsStopWhenTheirColoursArePaidFor) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 16;
    // About 30 operations a colour.
    const std::string function = "{ " + Repeat("dup mul sqrt ", 10) + "exch dup mul sqrt dup }";
    const auto file = [&](bool onThePage) {
        PdfBuilder b = onThePage ? OnePage("/Resources << /Shading << /S 11 0 R >> >>", Repeat("q /S sh Q\n", 64), 200)
                                 : OnePage("/Resources << /XObject << /N 10 0 R >> >>", Repeat("/N Do\n", 64), 200);
        b.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 200] /Resources << /Shading << /S 11 0 R >> >> >>",
                    "/S sh\n");
        b.Set(11, "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 200 0 0] /Function 12 0 R >>");
        b.SetStream(12, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", function);
        return b.Write();
    };
    for (const auto& [dpi, onThePage] : {std::pair{72.0, false}, {300.0, false}, {72.0, true}, {300.0, true}}) {
        SCOPED_TRACE(std::to_string(dpi) + (onThePage ? " on the page" : " from a form"));
        const Painted painted = PaintWithin(file(onThePage), dpi, kLimit);
        EXPECT_FALSE(painted.whole);
        const double perColour = 33.0 * content::kShadingOperationWork / 1024;
        EXPECT_LE(static_cast<double>(painted.colours), kLimit / perColour);
        EXPECT_GE(static_cast<double>(painted.colours), kLimit / perColour / 3);
    }
}

// The data of a mesh shading of `count` page-sized pieces over the letter
// page (free-form triangles of `type` 4, or Coons patches of type 6), in
// DeviceRGB, one byte a flag, coordinate and colour component, as
// /Decode [0 612 0 792 0 1 0 1 0 1] reads them.
std::string PageSizedMesh(int32_t type, int32_t count) {
    std::string data;
    const auto put = [&](int32_t x, int32_t y) {
        data.push_back(static_cast<char>(x * 255 / 612));
        data.push_back(static_cast<char>(y * 255 / 792));
    };
    const auto colour = [&](int32_t i) {
        for (const int32_t c : {i % 4 * 60, 255 - i % 4 * 60, 128}) data.push_back(static_cast<char>(c));
    };
    for (int32_t i = 0; i < count; ++i) {
        if (type == 4) {
            const int32_t corners[3][2] = {{0, 0}, {612, 0}, {306, 792}};
            for (int32_t k = 0; k < 3; ++k) {
                data.push_back('\0');
                put(corners[k][0], corners[k][1]);
                colour(i + k);
            }
            continue;
        }
        data.push_back('\0');
        const int32_t points[12][2] = {{0, 0},     {0, 264},   {0, 528},   {0, 792}, {204, 792}, {408, 792},
                                       {612, 792}, {612, 528}, {612, 264}, {612, 0}, {408, 0},   {204, 0}};
        for (const auto& p : points) put(p[0], p[1]);
        for (int32_t k = 0; k < 4; ++k) colour(i + k);
    }
    return data;
}

std::string MeshShadingDict(int32_t type) {
    return "<< /ShadingType " + std::to_string(type) +
           " /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
           "/Decode [0 612 0 792 0 1 0 1 0 1] >>";
}

// A mesh shading of many page-sized pieces drawn from a form many times
// is charged piece by piece, its rows and pixels each: it stops where the
// budget has paid for them, at any resolution, however few pieces a run
// makes.
TEST(DrawingBudgetPaintCosts, MeshShadingsArePaidForPieceByPiece) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 256;
    PdfBuilder b = OnePage("/Resources << /XObject << /N 10 0 R >> >>", Repeat("/N Do\n", 64));
    b.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Shading << /S 11 0 R >> >> >>",
                "/S sh\n");
    b.SetStream(11, MeshShadingDict(6), PageSizedMesh(6, 64), true);
    const std::string file = b.Write();
    for (const double dpi : {72.0, 300.0}) {
        SCOPED_TRACE(dpi);
        const Painted painted = PaintWithin(file, dpi, kLimit);
        EXPECT_FALSE(painted.whole);
        // Never more than the budget pays for, each piece charged its rows
        // and pixels; and as far as it goes: at least a third of that.
        const double work = static_cast<double>(painted.mesh.Pieces * content::kMeshPieceWork) +
                            static_cast<double>(painted.mesh.Rows * content::kMeshRowWork) / 1024 +
                            static_cast<double>(painted.mesh.Pixels * content::kMeshPixelWork) / 1024;
        EXPECT_LE(work, static_cast<double>(kLimit));
        EXPECT_GE(work, static_cast<double>(kLimit) / 3);
    }
}

// In the page's own content a mesh of page-sized pieces is drawn whole;
// one asking for more than kMaxMeshOverdraw times the page's pixels stops
// there, and the tool says so.
TEST(DrawingBudgetPaintCosts, APageMeshIsDrawnWholeOrCutWithTheMessage) {
    struct Case {
        int32_t type, count;
        bool whole;
    };
    const Case cases[] = {{4, 64, true}, {6, 64, true}, {6, 300, false}};
    testing::TempDir dir("qz-mesh");
    constexpr double kDpi = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " x " + std::to_string(c.count));
        PdfBuilder b = OnePage("/Resources << /Shading << /S 10 0 R >> >>", "/S sh\n");
        b.SetStream(10, MeshShadingDict(c.type), PageSizedMesh(c.type, c.count), true);
        const std::string file = b.Write();
        const Painted painted = PaintWithin(file, kDpi, content::kMaxPageDrawingWork);
        EXPECT_EQ(painted.whole, c.whole);
        if (c.type == 4) {
            EXPECT_EQ(painted.mesh.Pieces, c.count);
        }
        EXPECT_LE(static_cast<double>(painted.mesh.Pixels), content::kMaxMeshOverdraw * static_cast<double>(painted.pixels));
        if (c.whole) continue;
        const fs::path pdf = dir.Write("mesh.pdf", file);
        const testing::RunResult render =
            testing::RunProgram({QZ_RENDER_TOOL, pdf.string(), "1", "36", dir.File("mesh.png").string()});
        EXPECT_TRUE(render.Succeeded()) << render.Describe();
        EXPECT_NE(render.err.find(pdf.string() + ": page 1: " + content::kPiecesDrawnInPart), std::string::npos)
            << render.err;
    }
}

// Strokes whose work lies in the pieces Cairo cuts them into, not in their
// pixels: a dash array of a thousand dashes of 0.002 pt and two of a point
// (a diagonal of the page steps over 250,000 dashes and gaps), and a pen a
// million points wide whose round joins each add half of its ten thousand
// vertices or more. From a form drawn many times or in the page's own
// content, each stops within the budget at any resolution, having drawn
// about what it pays for, and says so.
TEST(DrawingBudgetPaintCosts, StrokesStopWhenTheirPiecesArePaidFor) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 16;
    const std::string dashed = "[" + Repeat("0.002 ", 1000) + "1 1] 0 d 1 w 0 0 1 RG\n";
    const std::string diagonals = Repeat("0 0 m 612 792 l S 612 0 m 0 792 l S\n", 4);
    std::string zigzag = "1000000 w 1 J 1 j 0 0 1 RG\n10 10 m";
    for (int32_t i = 1; i < 200; ++i) zigzag += " " + std::to_string(10 + 3 * i) + (i % 2 == 1 ? " 780 l" : " 10 l");
    zigzag += " S\n";
    const auto form = [](const std::string& body, int32_t draws) {
        PdfBuilder b = OnePage("/Resources << /XObject << /F 10 0 R >> >>", Repeat("/F Do\n", draws));
        b.SetStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>", body, true);
        return b.Write();
    };
    struct Case {
        const char* name;
        std::string file;
        // The least work one stroke is charged for its pieces.
        double strokeWork;
    };
    // A diagonal of 1,000.9 pt steps over 1,002 dashes and gaps each 4 pt;
    // a reversal of a pen of n vertices adds n / 2 of them, and a pen a
    // million points wide has more than 9,900 at 72 dpi.
    const double dashes = 1000.9 / 4 * 1002 * static_cast<double>(content::kDashPieceWork);
    const double vertices = 198 * 0.49 * 9900 * static_cast<double>(content::kPenVertexWork) / 1024;
    const Case cases[] = {
        {"dashed diagonals, a form drawn 100 times", form(dashed + diagonals, 100), dashes},
        {"dashed diagonals in the page's own content", OnePage("", dashed + Repeat(diagonals, 25)).Write(), dashes},
        {"a zigzag a million points wide, a form drawn 1,000 times", form(zigzag, 1000), vertices},
        {"the zigzag in the page's own content", OnePage("", Repeat(zigzag, 1000)).Write(), vertices},
    };
    for (const Case& c : cases) {
        for (const double dpi : {72.0, 300.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) + " dpi");
            const Painted painted = PaintWithin(c.file, dpi, kLimit);
            EXPECT_FALSE(painted.whole);
            EXPECT_EQ(painted.fired, 1u << static_cast<uint32_t>(content::TqzDrawingBound::Work));
            EXPECT_GE(painted.paints, 1);
            EXPECT_LE(static_cast<double>(painted.paints), kLimit / c.strokeWork + 1);
        }
    }
}

// Glyphs set upon one another in the page's own content (a kilobyte
// packed), upright or turned: one string of 100,000 (as one fill it took
// seconds and, at a million, 2.6 GB), or a thousand strings of 150 each.
// Cairo's scan of their pieces costs the rows they cross and their crowding
// there; each string, a long one painted in parts, is charged that, so they
// stop within the budget at any resolution. Laid along a line running far
// beyond the page, only the glyphs that can show are painted: the page is
// drawn whole for little.
TEST(DrawingBudgetPaintCosts, StringsArePaidForTheirScan) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 16;
    const auto text = [](const std::string& place, int32_t strings, int32_t glyphs) {
        const std::string shown = "(" + std::string(static_cast<size_t>(glyphs), 'S') + ") Tj\n";
        PdfBuilder b = OnePage("/Resources << /Font << /H 5 0 R >> >>", "BT " + place + "\n" + Repeat(shown, strings) + "ET\n");
        b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        return b.Write();
    };
    const std::string upright = "/H 100 Tf 0.001 Tz 100 100 Td", turned = "/H 100 Tf 0.001 Tz 0.956 0.292 -0.292 0.956 100 100 Tm";
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"one string, upright", text(upright, 1, 100000)},
        {"one string, turned", text(turned, 1, 100000)},
        {"a thousand strings", text("/H 500 Tf 0.001 Tz 10 10 Td", 1000, 150)},
    };
    for (const auto& c : cases) {
        for (const double dpi : {72.0, 300.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) + " dpi");
            const Painted painted = PaintWithin(c.file, dpi, kLimit);
            EXPECT_FALSE(painted.whole);
            EXPECT_EQ(painted.fired, 1u << static_cast<uint32_t>(content::TqzDrawingBound::Work));
        }
    }
    const Painted beyond = PaintWithin(text("/H 10 Tf 10 400 Td", 1, 200000), 300, content::kMaxPageDrawingWork);
    EXPECT_TRUE(beyond.whole);
    EXPECT_LE(beyond.work, content::kMaxPageDrawingWork / 100);
}

// One path of many pieces crossing the same rows, in the page's own
// content (a few kilobytes packed): Cairo's scan pays about the square of
// the pieces crowding a row (100,000 thin triangles took 18 s, as many
// curves over a minute and gigabytes). Each such fill or stroke is charged
// its crowd, so they stop within the budget at any resolution; a path
// along the axes is filled as boxes and pays none (below).
// `bars` upright bars side by side in one fill, each of a height of its own.
std::string Histogram(int32_t bars) {
    std::string path;
    for (int32_t i = 0; i < bars; ++i) {
        path += std::to_string(6 + i * 0.5) + " 6 0.3 " + std::to_string(1 + i * 7919 % bars * 0.7) + " re\n";
    }
    return path + "f\n";
}

TEST(DrawingBudgetPaintCosts, CrowdedPathsArePaidForTheirScan) {
    constexpr int64_t kLimit = content::kMaxPageDrawingWork / 16;
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"thin triangles set upon one another", Repeat("0 0 m 300 700 l 1 0 l h\n", 20000) + "f\n"},
        {"curves set upon one another", Repeat("0 0 m 600 300 0 600 300 700 c 1 0 l h\n", 20000) + "f\n"},
        {"lines stroked as one path", Repeat("0 0 m 300 700 l\n", 20000) + "S\n"},
        // Each path's sweep into boxes walks every bar at each of 1,000
        // heights, however few the boxes it fills.
        {"histograms of 1,000 bars of as many heights", Repeat(Histogram(1000), 40)},
    };
    for (const auto& c : cases) {
        const std::string file = OnePage("", c.content).Write();
        for (const double dpi : {72.0, 300.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) + " dpi");
            const double swept = content::EdgesSwept();
            const Painted painted = PaintWithin(file, dpi, kLimit);
            EXPECT_FALSE(painted.whole);
            EXPECT_EQ(painted.fired, 1u << static_cast<uint32_t>(content::TqzDrawingBound::Work));
            // Once the budget is spent no path is swept for nothing.
            EXPECT_LE((content::EdgesSwept() - swept) * content::kSweepStepWork / 1024, kLimit);
        }
    }
}

// What real pages hold is drawn whole at print resolution with a wide
// margin: the page's own paints are charged too, and never cut a page that
// only lists many things.
TEST(DrawingBudgetPaintCosts, RealPagesAreDrawnWholeWithRoomToSpare) {
    std::string glyphs = "BT /H 2 Tf 2.4 TL 6 786 Td\n";
    for (int32_t line = 0; line < 1000; ++line) glyphs += "(" + std::string(100, 'e') + ") '\n";
    glyphs += "ET\n";
    std::string lines = "BT /H 2 Tf 10 Tz 2.4 TL 6 786 Td\n";
    for (int32_t line = 0; line < 30; ++line) lines += "(" + std::string(3000, 'e') + ") '\n";
    lines += "ET\n";
    std::string bars;
    for (int32_t i = 0; i < 20'000; ++i) bars += std::to_string(6 + i * 0.03) + " 6 0.02 " + std::to_string(100 + i % 10 * 60) + " re\n";
    bars += "f\n";
    // A dense histogram: its bars' tops start 600 bands, each crossing
    // thousands of bars, where the bars fill 20,000 boxes.
    std::string histogram;
    for (int32_t i = 0; i < 20'000; ++i) {
        histogram += std::to_string(6 + i * 0.0288) + " 6 0.02 " + std::to_string(100 + i * 7919 % 600) + " re\n";
    }
    histogram += "f\n";
    std::string chart;
    for (int32_t i = 0; i < 10'000; ++i) {
        const int32_t x = 6 + i % 100 * 6, y = 6 + i / 100 * 7;
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        chart += at + " 4 4 re f " + at + " m " + std::to_string(x + 3) + " " + std::to_string(y + 5) + " l S\n";
    }
    std::string rules = "[3 2] 0 d 0.5 w\n";
    for (int32_t i = 0; i < 2'000; ++i) {
        const std::string y = std::to_string(6 + i % 780);
        rules += "6 " + y + " m 606 " + y + " l S\n";
    }
    std::string circles = "2 w 1 j 1 J\n";
    for (int32_t i = 0; i < 2'000; ++i) {
        const int32_t x = 40 + i % 50 * 11, y = 40 + i / 50 * 18;
        const std::string c = std::to_string(x) + " " + std::to_string(y);
        circles += std::to_string(x - 5) + " " + std::to_string(y) + " m " + std::to_string(x - 5) + " " +
                   std::to_string(y + 3) + " " + std::to_string(x - 3) + " " + std::to_string(y + 5) + " " + c +
                   " c S\n";
    }
    std::string samples;
    for (int32_t i = 0; i < 1275 * 1650; ++i) samples.push_back(static_cast<char>(i % 253));
    PdfBuilder scan = OnePage("/Resources << /XObject << /Im 11 0 R >> >>", "q 612 0 0 792 0 0 cm /Im Do Q\n");
    scan.SetStream(11, "<< /Type /XObject /Subtype /Image /Width 1275 /Height 1650 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 >>",
                   samples, true);
    const std::string font = "/Resources << /Font << /H 5 0 R >> >>";
    const auto withFont = [&](const std::string& content) {
        PdfBuilder b = OnePage(font, content);
        b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        return b.Write();
    };
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"100,000 small glyphs", withFont(glyphs)},
        {"lines of 3,000 glyphs, each one string", withFont(lines)},
        {"a chart of 10,000 small squares and ticks", OnePage("", chart).Write()},
        {"20,000 bars in one path", OnePage("", bars).Write()},
        {"a histogram of 20,000 bars of 600 heights in one path", OnePage("", histogram).Write()},
        {"2,000 dashed rules", OnePage("", rules).Write()},
        {"2,000 round-joined arcs", OnePage("", circles).Write()},
        {"a page-sized scan at 150 dpi", scan.Write()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Painted painted = PaintWithin(c.file, 300, content::kMaxPageDrawingWork);
        EXPECT_TRUE(painted.whole);
        EXPECT_LE(painted.work, content::kMaxPageDrawingWork / 10);
    }
}

// A chart whose 100,000 markers are one Type 3 glyph of 40 paints, each
// shown at a size or turn of its own (so that every one runs its
// procedure), is drawn whole at 72 dpi: the work of 1,000 of them fits a
// hundredth of the budget, and a fiftieth at 300 dpi, where each covers 17
// times the pixels. Turned, each square is filled a row of cells at a time,
// and at 300 dpi it crosses three times the rows: the work says so.
TEST(DrawingBudgetPaintCosts, AChartOfMarkersAtSizesOfTheirOwnIsDrawnWhole) {
    std::string glyph = "1000 0 0 0 1000 1000 d1\n";
    for (int32_t i = 0; i < 40; ++i) {
        glyph += std::to_string(i % 8 * 120) + " " + std::to_string(i / 8 * 190) + " 60 60 re f\n";
    }
    const auto chart = [&glyph](bool turned) {
        std::string text = "BT /T3 1 Tf 0 g\n";
        for (int32_t i = 0; i < 1000; ++i) {
            const double size = turned ? 3.5 : 3 + i * 0.01, turn = turned ? i * 0.0063 : 0;
            const double a = size * std::cos(turn), b = size * std::sin(turn);
            text += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(-b) + " " + std::to_string(a) +
                    " " + std::to_string(10 + i % 40 * 15) + " " + std::to_string(10 + i / 40 * 30) + " Tm (a) Tj\n";
        }
        PdfBuilder pdf = OnePage("/Resources << /Font << /T3 5 0 R >> >>", text + "ET\n");
        pdf.Set(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                   "/LastChar 97 /Widths [1000] >>");
        pdf.SetStream(6, "<< >>", glyph, true);
        return pdf.Write();
    };
    for (const bool turned : {false, true}) {
        const std::string file = chart(turned);
        int64_t at72 = 0;
        for (const double dpi : {72.0, 300.0}) {
            SCOPED_TRACE(std::string(turned ? "turned " : "sized ") + std::to_string(dpi));
            const Painted painted = PaintWithin(file, dpi, content::kMaxPageDrawingWork / (dpi == 72 ? 100 : 50));
            EXPECT_TRUE(painted.whole);
            // Each marker painted once: the first as the glyph is measured.
            EXPECT_EQ(painted.paints, 40 * 1000);
            if (dpi == 72) {
                at72 = painted.work;
            } else if (turned) {
                EXPECT_GT(painted.work, at72 * 6 / 5);
            }
        }
    }
}

// Forms nested as deep as readers draw them are drawn whole; past the
// bound the rest is left out and the page says so.
TEST(DrawingBudgetDepth, ChainsOfFormsAreDrawnAsDeepAsReadersDrawThem) {
    const auto chain = [](int32_t depth) {
        PdfBuilder b = OnePage("/Resources << /XObject << /F 10 0 R >> >>", "/F Do\n");
        for (int32_t k = 0; k < depth; ++k) {
            const std::string square = "0 0 1 rg " + std::to_string(20 + 14 * (k % 40)) + " " +
                                       std::to_string(700 - 14 * (k / 40)) + " 10 10 re f\n";
            const bool last = k + 1 == depth;
            b.SetStream(10 + k,
                        "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792]" +
                            (last ? std::string() : " /Resources << /XObject << /F " + std::to_string(11 + k) + " 0 R >> >>") +
                            " >>",
                        square + (last ? "" : "/F Do\n"));
        }
        return b.Write();
    };
    struct Case {
        int32_t depth;
        int64_t drawn;
        bool whole;
    };
    const Case cases[] = {{40, 40, true}, {content::kMaxDrawNesting, content::kMaxDrawNesting, true},
                          {120, content::kMaxDrawNesting, false}};
    testing::TempDir dir("qz-chain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string file = chain(c.depth);
        const Painted painted = PaintWithin(file, 36, content::kMaxPageDrawingWork);
        EXPECT_EQ(painted.whole, c.whole);
        EXPECT_EQ(painted.paints, c.drawn);
        EXPECT_EQ(painted.fired, c.whole ? 0u : 1u << static_cast<uint32_t>(content::TqzDrawingBound::Nesting));
        // The tool says so, naming the file, the page and the bound.
        const fs::path pdf = dir.Write("chain" + std::to_string(c.depth) + ".pdf", file);
        const testing::RunResult render =
            testing::RunProgram({QZ_RENDER_TOOL, pdf.string(), "1", "36", dir.File("chain.png").string()});
        EXPECT_TRUE(render.Succeeded()) << render.Describe();
        EXPECT_EQ(render.err.find(pdf.string() + ": page 1: " + content::kNestingDrawnInPart) != std::string::npos,
                  !c.whole)
            << render.err;
        EXPECT_EQ(render.err.find(content::kPageDrawnInPart), std::string::npos) << render.err;
    }
}

// ---- a page drawn in part is reported ----

// Page 1 is light; page 2 draws a form of comments, cheap to read but
// charged by its size, more often than the budget pays for (an inline
// image keeps it from being replayed without lexing: it is read anew each
// time).
std::string LightThenCutPage() {
    constexpr int64_t kFormBytes = int64_t{4} << 20;
    const int64_t draws = content::kMaxPageDrawingWork / kFormBytes + 2;
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    const std::string font = "/Font << /H 8 0 R >>";
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + font +
                 " >> /Contents 5 0 R >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /F 7 0 R >> " + font +
                 " >> /Contents 6 0 R >>");
    b.SetStream(5, "<< >>", "BT /H 10 Tf 20 100 Td (LIGHT) Tj ET\n");
    b.SetStream(6, "<< >>", Repeat("/F Do\n", draws) + "BT /H 10 Tf 20 100 Td (AFTER) Tj ET\n");
    const std::string comment = "%" + std::string(1022, 'x') + "\n";
    b.SetStream(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>",
                "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI\n" + Repeat(comment, kFormBytes / static_cast<int64_t>(comment.size())),
                true);
    b.Set(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.Write();
}

TEST(DrawingBudgetWarning, APageDrawnInPartIsReportedNamingTheFileAndThePage) {
    testing::TempDir dir("qz-cut");
    const fs::path pdf = dir.Write("cut.pdf", LightThenCutPage());
    const std::string warning = pdf.string() + ": page 2: " + content::kPageDrawnInPart;

    // The tools write what was drawn and say so, page by page.
    const testing::RunResult light =
        testing::RunProgram({QZ_RENDER_TOOL, pdf.string(), "1", "9", dir.File("1.png").string()});
    EXPECT_TRUE(light.Succeeded()) << light.Describe();
    EXPECT_EQ(light.err.find(content::kPageDrawnInPart), std::string::npos) << light.err;
    const testing::RunResult render =
        testing::RunProgram({QZ_RENDER_TOOL, pdf.string(), "2", "9", dir.File("2.png").string()});
    EXPECT_TRUE(render.Succeeded()) << render.Describe();
    EXPECT_TRUE(fs::exists(dir.File("2.png")));
    EXPECT_EQ(render.err.rfind(std::string(QZ_RENDER_TOOL) + ": " + warning + "\n", 0), 0u) << render.err;
    const testing::RunResult text = testing::RunProgram({QZ_TEXT_TOOL, pdf.string()});
    EXPECT_TRUE(text.Succeeded()) << text.Describe();
    EXPECT_EQ(text.err.rfind("text: " + warning + "\n", 0), 0u) << text.err;
    // The page's own text after the cut is still read.
    EXPECT_NE(text.out.find("LIGHT"), std::string::npos);
    EXPECT_NE(text.out.find("AFTER"), std::string::npos);

    // The component tells its caller of each page drawn in part, from its
    // text and its rendering operations alike.
    component::TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(pdf, ""));
    std::vector<int32_t> cut;
    component.OnPageDrawnInPart = [&](component::TqzCustomPDFDocument*, int32_t page) { cut.push_back(page); };
    component.ExtractText("1-2", false, false);
    component.GetBitmap(1, 9, 9, 0);
    component.GetBitmap(2, 9, 9, 0);
    EXPECT_EQ(cut, (std::vector<int32_t>{2, 2}));
}

}  // namespace
}  // namespace qz::integration
