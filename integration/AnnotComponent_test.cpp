// Annotations made, removed and merged through the component, judged by
// outside readers: qpdf's structure check, pdftoppm's render (ink inside the
// rectangle, none outside), pikepdf's reading of the dictionaries (link
// targets, pop-ups, appearances) and pdfdetach's copy of an attached file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "component/AnnotationWrappers.h"
#include "component/PDFDocument.h"
#include "component/tests/AnnotFacts.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using component::AnnotFact;
using component::AnnotFacts;
using component::ReadAnnotFacts;
using component::TqzPDFDocument;

// Renders compare at one pixel a point.
constexpr int32_t kDpi = 72;
// Grey levels a renderer's anti-aliasing may move a pixel next to a shape.
constexpr int32_t kInkThreshold = 48;
// Pixels around a rectangle's edge where ink does not count as outside
// (anti-aliasing, rounding of the edge to pixels).
constexpr int32_t kEdgeMargin = 2;

constexpr platform::TColor kRed = 0x0000FF;
constexpr platform::TColor kBlue = 0xFF0000;

// The bytes of a file that an attachment must give back: every byte value,
// and a run long enough to be compressed.
std::string AttachmentBytes() {
    std::string bytes;
    // Multiplying by the odd 37 makes each block of 256 indices hit every byte value once, and i /
    // 256 shifts each block: i = 1 gives 37, while i = 257 gives (9509 + 1) & 0xFF = 38.
    for (int32_t i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
    bytes += std::string(2000, 'z');
    // The length 4 keeps the leading NUL; built from the literal alone, the string would stop
    // there and add nothing.
    bytes += std::string("\0\r\n\xFF", 4);
    return bytes;
}

// Reads in binary, so CR, LF and NUL bytes compare as written; a missing file gives an empty
// string, so the comparison fails rather than throws.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One kind the component makes, filled in and placed on its own page.
struct KindCase {
    const char* name;
    // The 1-based page the kind goes on; the render checks index with page - 1.
    int32_t page;
    // Left, top, right, bottom in points, y down.
    double left, top, right, bottom;
    // Builds the annotation; only the file attachment uses the path.
    std::function<std::unique_ptr<component::TqzPDFAnnotation>(const fs::path& attachment)> make;
};

// Keeps the link actions alive while their links use them.
std::vector<std::unique_ptr<component::TqzPDFAction>>& Actions() {
    // Never cleared, so every pointer handed to SetAction stays valid until the process ends; each
    // call of a link's make adds one more.
    static std::vector<std::unique_ptr<component::TqzPDFAction>> actions;
    return actions;
}

std::vector<KindCase> Kinds() {
    using namespace component;
    // Each kind has its own page, 1 to 8, so a page's annotations and its changed pixels belong to
    // that one kind.
    return {
        {"file attachment", 1, 300, 300, 330, 340,
         [](const fs::path& attachment) {
             auto file = std::make_unique<TqzPDFFileAttachment>();
             file->SetFileName(attachment.string());
             file->SetIconColor(kBlue);
             file->SetContents("attached data");
             return file;
         }},
        {"line", 2, 300, 300, 420, 380,
         [](const fs::path&) {
             auto line = std::make_unique<TqzPDFLineAnnotation>();
             // Endpoints 5 points inside the 300..420 by 300..380 rectangle, in the same y-down
             // points.
             line->qzLine(305, 305, 415, 375);
             line->SetBorderWidth(3);
             line->SetBackgroundColor(kRed);
             return line;
         }},
        {"circle", 3, 300, 300, 420, 380,
         [](const fs::path&) {
             auto circle = std::make_unique<TqzPDFCircleAnnotation>();
             circle->SetBorderWidth(2);
             circle->SetBackgroundColor(kRed);
             circle->SetCircleInteriorColor(0x00FFFF);
             return circle;
         }},
        {"square", 4, 300, 300, 420, 380,
         [](const fs::path&) {
             auto square = std::make_unique<TqzPDFSquareAnnotation>();
             square->SetBorderWidth(2);
             square->SetBackgroundColor(kBlue);
             square->SetInteriorColor(0x808080);
             return square;
         }},
        {"link to page 3", 5, 300, 300, 420, 340,
         [](const fs::path&) {
             auto link = std::make_unique<TqzPDFLinkAnnotation>();
             link->SetBorderWidth(2);
             link->SetBackgroundColor(kRed);
             // Targets page 3 of the document the link is inserted into; the checks read it back
             // as "2" here and as "5" after the merge.
             Actions().push_back(std::make_unique<TqzPDFGoToAction>(3, TqzPDFDestinationType::dtFit));
             link->SetAction(Actions().back().get());
             return link;
         }},
        {"link to a URI", 6, 300, 300, 420, 340,
         [](const fs::path&) {
             auto link = std::make_unique<TqzPDFLinkAnnotation>();
             link->SetBorderWidth(2);
             link->SetBackgroundColor(kBlue);
             auto uri = std::make_unique<TqzPDFURIAction>();
             uri->SetURI("https://example.org/annotations?kind=link");
             Actions().push_back(std::move(uri));
             link->SetAction(Actions().back().get());
             return link;
         }},
        {"text note", 7, 300, 300, 324, 324,
         [](const fs::path&) {
             auto note = std::make_unique<TqzPDFTextAnnotation>();
             note->SetContents("a note");
             note->SetBackgroundColor(0x00FFFF);
             return note;
         }},
        {"free text", 8, 300, 300, 500, 340,
         [](const fs::path&) {
             auto freeText = std::make_unique<TqzPDFFreeTextAnnotation>();
             freeText->SetContents("Free text HERE");
             platform::PlatformFont font;
             font.Name = "Helvetica";
             font.Size = 18;
             freeText->SetFreeTextFont(font);
             freeText->SetBorderColor(kRed);
             return freeText;
         }},
    };
}

// `count` pages marked "<marker>-k", saved to `dir`/`name`.
fs::path MarkedFile(const testing::TempDir& dir, const std::string& name, int32_t count, const std::string& marker) {
    return dir.Write(name, testing::MinimalDocument(count, marker).Write());
}

// Inserts every kind of Kinds() into `component`, each on its page, the
// rectangle given in `unit`.
void InsertEveryKind(TqzPDFDocument& component, const fs::path& attachment, component::TqzMeasurementUnit unit,
                     int32_t pageOffset = 0) {
    component.SetMeasurementUnit(unit);
    // Inches are points / 72, so both units must place every kind at the same spot: left 300 is
    // set as 4.1667 inches and must land back at 300 points.
    const double scale = unit == component::TqzMeasurementUnit::muInches ? 1.0 / 72 : 1.0;
    for (const KindCase& kind : Kinds()) {
        auto annotation = kind.make(attachment);
        if (auto* line = dynamic_cast<component::TqzPDFLineAnnotation*>(annotation.get())) {
            // make gives the line's endpoints in points, so they are scaled like the bounds.
            line->qzLine(line->GetX1() * scale, line->GetY1() * scale, line->GetX2() * scale, line->GetY2() * scale);
        }
        // The width is scaled as well: a 3-point border is set as 3/72 inch.
        annotation->SetBorderWidth(annotation->GetBorderWidth() * scale);
        annotation->SetBounds(kind.left * scale, kind.top * scale, kind.right * scale, kind.bottom * scale);
        component.InsertAnnotation(*annotation, kind.page + pageOffset);
    }
}

// Pixels of `after` that differ from `before` by more than the threshold,
// inside the rectangle and outside it grown by the margin.
struct InkCount {
    int32_t inside = 0;
    int32_t outside = 0;
};
InkCount CountInk(const testing::GrayImage& before, const testing::GrayImage& after, const KindCase& kind) {
    InkCount count;
    for (int32_t y = 0; y < after.height; ++y) {
        for (int32_t x = 0; x < after.width; ++x) {
            // Row-major index, widened to size_t before multiplying so a large image cannot
            // overflow int32_t.
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(after.width) + static_cast<size_t>(x);
            // Widening each byte before subtracting keeps the difference signed; a change of up to
            // 48 levels counts as no ink.
            if (std::abs(int32_t{after.pixels[at]} - int32_t{before.pixels[at]}) <= kInkThreshold) continue;
            const bool within = x >= kind.left && x < kind.right && y >= kind.top && y < kind.bottom;
            // within is the half-open rectangle and beyond is past it grown by kEdgeMargin, so a
            // two-pixel band counts for neither: with right = 420, x = 421 is ignored and x = 422
            // is outside.
            const bool beyond = x < kind.left - kEdgeMargin || x >= kind.right + kEdgeMargin ||
                                y < kind.top - kEdgeMargin || y >= kind.bottom + kEdgeMargin;
            if (within) ++count.inside;
            if (beyond) ++count.outside;
        }
    }
    return count;
}

TEST(AnnotComponent, EveryKindMadeRendersInItsRectangleAndReadsBack) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftoppm", "pdfdetach");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annot-component");
    const std::string data = AttachmentBytes();
    // The attachment is known by its base name in the file, beyond ASCII too.
    fs::create_directories(dir.File("in"));
    // Written under a UTF-8 name, so both the /F name check and pdfdetach's output name below see
    // non-ASCII bytes.
    const fs::path attachment = dir.Write("in/data r\xC3\xA9sum\xC3\xA9.bin", data);
    const fs::path source = MarkedFile(dir, "source.pdf", 8, "K");

    // Both units run the same checks against the same point values, so the saved file must not
    // depend on the unit.
    for (auto unit : {component::TqzMeasurementUnit::muPoints, component::TqzMeasurementUnit::muInches}) {
        SCOPED_TRACE(static_cast<int>(unit));
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(source, ""));
        InsertEveryKind(component, attachment, unit);
        const fs::path out = dir.File("made.pdf");
        component.SaveToFile(out, false, false);
        EXPECT_TRUE(testing::QpdfCheckPasses(out));

        const AnnotFacts facts = ReadAnnotFacts(out);
        // The unchanged source is the baseline, so only what the annotations drew counts as ink.
        const auto before = testing::RenderPagesGray(source, kDpi);
        const auto after = testing::RenderPagesGray(out, kDpi);
        ASSERT_EQ(before.size(), 8u);
        ASSERT_EQ(after.size(), 8u);
        for (const KindCase& kind : Kinds()) {
            SCOPED_TRACE(kind.name);
            const std::vector<AnnotFact> onPage = facts.Of(kind.page);
            ASSERT_EQ(onPage.size(), 1u);
            const AnnotFact& fact = onPage[0];
            // The file's rectangle is y up on a 792-point page, listed left, top, right, bottom:
            // the attachment's 300, 300, 330, 340 is expected as 300, 492, 330, 452.
            EXPECT_EQ(fact.rect, (std::vector<double>{kind.left, 792 - kind.top, kind.right, 792 - kind.bottom}));
            EXPECT_EQ(fact.Value("ap"), "stream");
            const size_t index = static_cast<size_t>(kind.page - 1);
            const InkCount ink = CountInk(before[index], after[index], kind);
            // More than 10 changed pixels shows an appearance was drawn; none beyond the margin
            // shows it stays within its rectangle.
            EXPECT_GT(ink.inside, 10);
            EXPECT_EQ(ink.outside, 0);
        }
        // The go-to's target page 3 is read back as one less, 2.
        EXPECT_EQ(facts.Of(5)[0].Value("goto"), "2");
        EXPECT_EQ(facts.Of(6)[0].Value("uri"), "https://example.org/annotations?kind=link");
        EXPECT_EQ(facts.Of(1)[0].Value("fs"), "data r\xC3\xA9sum\xC3\xA9.bin");
        // The line's y values flip the same way: 792 - 305 = 487 and 792 - 375 = 417.
        EXPECT_EQ(facts.Of(2)[0].Value("l"), "305 487 415 417");

        const fs::path saved = dir.File("detached");
        // Emptied first, so a copy detached in the other unit's pass cannot satisfy the check.
        fs::remove_all(saved);
        fs::create_directories(saved);
        const testing::RunResult detach =
            testing::RunProgram({"pdfdetach", "-saveall", "-o", saved.string(), out.string()});
        ASSERT_TRUE(detach.Succeeded()) << detach.Describe();
        EXPECT_EQ(ReadWhole(saved / "data r\xC3\xA9sum\xC3\xA9.bin"), data);
    }
}

// A page with a highlight whose pop-up is its own annotation, a note and a
// square; objects: the page 4, highlight 8, pop-up 9, note 10, square 11.
std::string PageWithPopup() {
    testing::PdfBuilder b = testing::MinimalDocument(2, "R");
    // Replaces the first page object so that its /Annots lists the four annotations in this order;
    // the removal cases count positions by it.
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [8 0 R 9 0 R 10 0 R 11 0 R] >>");
    b.Set(8, "<< /Type /Annot /Subtype /Highlight /Rect [70 690 200 730] /QuadPoints [70 730 200 730 70 690 200 690] "
             "/C [1 1 0] /Contents (marked) /Popup 9 0 R /P 4 0 R >>");
    b.Set(9, "<< /Type /Annot /Subtype /Popup /Rect [300 600 450 700] /Parent 8 0 R /P 4 0 R >>");
    b.Set(10, "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (note) /P 4 0 R >>");
    b.Set(11, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /Contents (square) /P 4 0 R >>");
    return b.Write();
}

std::vector<std::string> Subtypes(const std::vector<AnnotFact>& annots) {
    std::vector<std::string> names;
    for (const auto& a : annots) names.push_back(a.subtype);
    return names;
}

TEST(AnnotComponent, RemovalLeavesNothingPointingAtWhatWent) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annot-component");
    const fs::path source = dir.Write("popup.pdf", PageWithPopup());
    struct Case {
        const char* what;
        std::function<void(TqzPDFDocument&)> remove;
        std::vector<std::string> left;
        bool highlightKeepsPopup;
    };
    // Position 0 is the highlight and 1 its pop-up; in the last case GetCount() - 1 = 3 picks the
    // square.
    const std::vector<Case> cases = {
        {"the markup by position takes its pop-up along",
         [](TqzPDFDocument& c) { c.RemoveAnnotation(1, 0); }, {"Text", "Square"}, false},
        {"the markup by object takes its pop-up along",
         [](TqzPDFDocument& c) { c.RemoveAnnotation(1, *c.GetAnnotations(1)->GetAnnotation(0)); },
         {"Text", "Square"}, false},
        {"the pop-up alone leaves its markup without /Popup",
         [](TqzPDFDocument& c) { c.RemoveAnnotation(1, 1); }, {"Highlight", "Text", "Square"}, false},
        {"another by object, the markup keeps its pop-up",
         [](TqzPDFDocument& c) {
             auto list = c.GetAnnotations(1);
             c.RemoveAnnotation(1, *list->GetAnnotation(list->GetCount() - 1));
         },
         {"Highlight", "Popup", "Text"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(source, ""));
        c.remove(component);
        const fs::path out = dir.File("removed.pdf");
        component.SaveToFile(out, false, false);
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        const AnnotFacts facts = ReadAnnotFacts(out);
        EXPECT_EQ(Subtypes(facts.Of(1)), c.left);
        // Where no highlight is left the loop checks nothing; otherwise /Popup must be present
        // exactly when the case expects the pop-up kept.
        for (const AnnotFact& a : facts.Of(1, "Highlight")) EXPECT_EQ(a.values.count("popup") == 1, c.highlightKeepsPopup);
    }
}

// ---- merge ----

// A two-page LaTeX file with pdfcomment's markups, note, square, circle and
// free text on page 1, in `dir`/`name`.pdf.
fs::path PdfCommentFile(const testing::TempDir& dir, const std::string& name) {
    const std::string source = R"TEX(\documentclass{article}
\usepackage{xcolor}
\usepackage{pdfcomment}
\begin{document}
\pdfmarkupcomment[markup=Highlight,color=yellow]{Highlighted words here}{On the highlight}

\pdfmarkupcomment[markup=Underline,color=red]{Underlined words}{Under}

\pdfmarkupcomment[markup=StrikeOut,color=blue]{Struck words}{Struck}

\pdfmarkupcomment[markup=Squiggly,color=green]{Squiggly words}{Squiggly}

\pdfcomment[icon=Note,color=blue]{A text note}
\pdfsquarecomment[color=red,width=2cm,height=1cm]{Square}
\pdfcirclecomment[color=blue,width=2cm,height=1cm]{Circle}
\pdffreetextcomment[width=4cm,height=1cm,color=yellow]{Free text}
\newpage
Second page
\end{document}
)TEX";
    const fs::path tex = dir.Write(name + ".tex", source);
    // The markups' positions are known from the second run on.
    for (int run = 0; run < 2; ++run) {
        const testing::RunResult result =
            testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                                 "-output-directory=" + dir.Path().string(), tex.string()});
        // Either run failing stops here with the tool's description, rather than returning a path
        // to a file that may not exist.
        if (!result.Succeeded()) throw testing::ToolError("pdflatex " + name + ": " + result.Describe());
    }
    return dir.File(name + ".pdf");
}

// pdfcomment writes no pop-up annotations: pikepdf gives the highlight one,
// as viewers do when a note is opened.
void AddPopupToHighlight(const fs::path& in, const fs::path& out) {
    // Only the first highlight gets a pop-up, since the loop breaks; the two are linked both ways,
    // and the pop-up is appended to /Annots so it is a page annotation too.
    const char* script = R"PY(
import sys
import pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
for annot in page.obj.Annots:
    if annot.get('/Subtype') == '/Highlight':
        popup = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Popup,
                                                     Rect=[400, 600, 550, 700], Parent=annot, P=page.obj))
        annot.Popup = popup
        page.obj.Annots.append(popup)
        break
pdf.save(sys.argv[2])
)PY";
    // The script goes in as -c text, with the input and output paths as its sys.argv[1] and
    // sys.argv[2].
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", script, in.string(), out.string()});
    if (!run.Succeeded()) throw testing::ToolError("pikepdf pop-up: " + run.Describe());
}

TEST(AnnotComponent, EveryKindSurvivesAMergeAsTheSecondSource) {
    QZ_REQUIRE_TOOLS("qpdf", "pdflatex", "pdfdetach");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annot-component");
    const std::string data = AttachmentBytes();
    const fs::path attachment = dir.Write("merged data.bin", data);

    // The second source: pdfcomment's kinds on page 1, ours on pages 3 to 10.
    const fs::path latex = PdfCommentFile(dir, "comments");
    const fs::path withPopup = dir.File("comments-popup.pdf");
    AddPopupToHighlight(latex, withPopup);
    const fs::path second = dir.File("second.pdf");
    {
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(withPopup, ""));
        const fs::path padding = MarkedFile(dir, "padding.pdf", 8, "M");
        // Appends 8 marked pages after the two LaTeX pages, giving pages 3 to 10, where the page
        // offset of 2 below puts the kinds.
        component.AppendPagesFrom(padding, "1-8");
        InsertEveryKind(component, attachment, component::TqzMeasurementUnit::muPoints, 2);
        component.SaveToFile(second, false, false);
    }
    ASSERT_TRUE(testing::QpdfCheckPasses(second));
    const AnnotFacts expected = ReadAnnotFacts(second);
    // The 4 markups, note, square, circle and free text make 8, and the added pop-up makes 9.
    ASSERT_GE(expected.Of(1).size(), 9u);
    ASSERT_EQ(expected.Of(1, "Popup").size(), 1u);

    // Three pages come first, so source page p becomes merged page p + 3, and merged pages 1 to 3
    // must stay bare.
    const fs::path first = MarkedFile(dir, "first.pdf", 3, "F");
    const fs::path merged = dir.File("merged.pdf");
    {
        TqzPDFDocument component;
        component.MergeDocs(std::vector<std::string>{first.string(), second.string()});
        component.SaveToFile(merged, false, false);
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(merged));
    const AnnotFacts facts = ReadAnnotFacts(merged);
    for (int32_t page = 1; page <= 3; ++page) EXPECT_TRUE(facts.Of(page).empty()) << page;

    // Filled for each matched annotation and used below to confirm that the merged highlight is
    // the copy of the source's.
    std::map<std::string, std::string> objectOfSource;  // source object number -> merged one
    for (int32_t page = 1; page <= 10; ++page) {
        SCOPED_TRACE("source page " + std::to_string(page));
        const std::vector<AnnotFact> want = expected.Of(page);
        const std::vector<AnnotFact> got = facts.Of(page + 3);
        // Same subtypes in the same order, so annotations pair by index.
        ASSERT_EQ(Subtypes(got), Subtypes(want));
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].subtype);
            EXPECT_EQ(got[i].rect, want[i].rect);
            EXPECT_EQ(got[i].Value("ap"), want[i].Value("ap"));
            EXPECT_EQ(got[i].Value("contents"), want[i].Value("contents"));
            objectOfSource[want[i].Value("obj")] = got[i].Value("obj");
        }
    }
    // Our kinds all carry an appearance, and the links still lead where
    // they led: the go-to to the copy of its page.
    for (int32_t page = 3; page <= 10; ++page) EXPECT_EQ(facts.Of(page + 3)[0].Value("ap"), "stream") << page;
    // The link to page 3 sat on source page 7, now merged page 10; its target, source page 3, is
    // now merged page 6, read back as 5.
    EXPECT_EQ(facts.Of(10)[0].Value("goto"), "5");
    EXPECT_EQ(facts.Of(11)[0].Value("uri"), "https://example.org/annotations?kind=link");
    // The pop-up and its markup still point at each other's copies.
    const AnnotFact highlight = facts.Of(4, "Highlight").at(0);
    const AnnotFact popup = facts.Of(4, "Popup").at(0);
    // Each points at the other's merged object, not at the numbers from the source.
    EXPECT_EQ(highlight.Value("popup"), popup.Value("obj"));
    EXPECT_EQ(popup.Value("parent"), highlight.Value("obj"));
    EXPECT_EQ(objectOfSource[expected.Of(1, "Highlight").at(0).Value("obj")], highlight.Value("obj"));

    const fs::path saved = dir.File("detached");
    fs::create_directories(saved);
    // pdfdetach saves under the attachment's own name, with its space kept.
    const testing::RunResult detach = testing::RunProgram({"pdfdetach", "-saveall", "-o", saved.string(), merged.string()});
    ASSERT_TRUE(detach.Succeeded()) << detach.Describe();
    EXPECT_EQ(ReadWhole(saved / "merged data.bin"), data);
}

}  // namespace
}  // namespace qz::integration
