// Annotations read from files other programs made: for every annotation of
// every page, what the model reports equals what pikepdf reads from the same
// dictionary (annot_facts.py prints both the fixture and the facts). And
// files that hold no sound annotation list: each annotation is skipped or
// read, never a crash or a hang.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "content/device/PDXObject.h"
#include "core/PDDictionary.h"
#include "document/PDAction.h"
#include "document/PDDestination.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "forms/FormsSetup.h"
#include "fuzz/AnnotWalk.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDAppearanceStream.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDMediaAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "integration/Fixtures.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using namespace qz::forms;

// Checks that the annotation model reads files made by other programs the same way pikepdf does,
// and that it survives files with broken annotation lists. RunFacts drives annot_facts.py, either
// to write a fixture or to print one tab-separated line per annotation. ModelFacts builds the same
// lines from the model, through Num, Escape, Colour, CommaNumbers, LinkTarget and Extra, so any
// formatting change must be matched in the script. ExpectModelReadsAsPikepdf compares the two
// lists line by line. The last test builds malformed pages with PageWithAnnots and reads every
// annotation, removing the first one and reading again. RegisterAll must run before any document
// is loaded.
fs::path AnnotFactsScript() { return fs::path(QZ_PDF_FACTS_SCRIPT).parent_path() / "annot_facts.py"; }

std::vector<std::string> RunFacts(const std::vector<std::string>& args) {
    // The interpreter is called by absolute path with the script as its first argument, and the
    // caller's arguments follow the script path.
    std::vector<std::string> argv = {"/usr/bin/python3", AnnotFactsScript().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::RunResult run = testing::RunProgram(argv);
    // A failing script run becomes a ToolError carrying the run's description, so a broken script
    // is reported rather than compared as empty output.
    if (!run.Succeeded()) throw testing::ToolError("annot_facts.py: " + run.Describe());
    return Lines(run.out);
}

// Filters must be registered so compressed streams such as appearances can be decoded, and form
// factories so annotation objects can be built. Both are needed before LoadDocument.
void RegisterAll() {
    filters::RegisterFilters();
    RegisterFormsFactories();
}

// As annot_facts.py writes them: three decimals, no negative zero.
std::string Num(double value) {
    // Three decimals. A small negative value such as -0.0004 prints as "-0.000", which is
    // rewritten to "0.000" so the sign of zero never causes a mismatch.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    const std::string text = buffer;
    return text == "-0.000" ? "0.000" : text;
}

std::string Escape(const std::string& raw) {
    std::string text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII passes through unchanged; any other byte becomes \x with two hex digits.
        // The backslash is escaped too (to \x5c), so an escape in the output can never come from
        // the input; a newline becomes \x0a.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            text += buffer;
        }
    }
    return text;
}

std::string Colour(const TqzPDColorValue& colour) {
    // Transparent prints "-", gray prints "G" plus one number, and CMYK prints "CMYK" plus four
    // numbers. RGB, and any value not listed in the switch, prints three bare numbers.
    switch (colour.ColorSpace) {
        case TqzPDColorSpaceType::Transparent: return "-";
        case TqzPDColorSpaceType::DeviceGray: return "G " + Num(colour.Value[0]);
        case TqzPDColorSpaceType::DeviceCMYK:
            return "CMYK " + Num(colour.Value[0]) + " " + Num(colour.Value[1]) + " " + Num(colour.Value[2]) + " " +
                   Num(colour.Value[3]);
        case TqzPDColorSpaceType::DeviceRGB: break;
    }
    return Num(colour.Value[0]) + " " + Num(colour.Value[1]) + " " + Num(colour.Value[2]);
}

std::string CommaNumbers(const std::string& commaText) {
    // No text at all prints "-" so it differs from a list that parses to nothing. Otherwise each
    // parsed number is reprinted through Num: "70,70,150" becomes "70.000,70.000,150.000".
    if (commaText.empty()) return "-";
    std::string text;
    for (const double value : CommaTextNumbers(commaText)) text += (text.empty() ? "" : ",") + Num(value);
    return text;
}

std::string LinkTarget(document::TqzPDDocument& doc, TqzPDLinkAnnot& link) {
    document::TqzPDAction* action = link.GetAction();
    if (action == nullptr) return "-";
    // URI actions are recognised by their class, and other non-GoTo actions print only their type
    // name.
    if (auto* uri = dynamic_cast<document::TqzPDURIAction*>(action)) return "URI " + Escape(uri->GetURI());
    if (action->GetType() != document::TqzPDActionType::actionGoTo) {
        return std::string(document::ActionTypeName(action->GetType()));
    }
    // A GoTo resolves to a page number by comparing the destination's page pointer with each page
    // in turn. "GoTo named" means no page could be reached through a destination, and "GoTo none"
    // means a page was reached that is not in the document's page list.
    document::TqzPDDestination* destination = action->GetDest();
    document::TqzPDPage* page = destination != nullptr ? destination->GetPage() : nullptr;
    if (page == nullptr) return "GoTo named";
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
        if (doc.GetPage(n) == page) return "GoTo " + std::to_string(n);
    }
    return "GoTo none";
}

// The kind's own entries, as annot_facts.py names them.
std::string Extra(document::TqzPDDocument& doc, TqzPDAnnot& annot, double height) {
    // Facts are appended in a fixed order and joined with ";" (example: ic=…;l=…), so that order
    // is part of the compared line. An annotation that matches several casts gets each of their
    // facts in this order, which is why the polyline's ic comes before its vertices.
    std::vector<std::string> facts;
    if (auto* square = dynamic_cast<TqzPDBorderEffectAnnot*>(&annot)) {
        facts.push_back("ic=" + Colour(square->GetInteriorColor()));
    }
    if (auto* polyLine = dynamic_cast<TqzPDPolyLineAnnot*>(&annot)) {
        facts.push_back("ic=" + Colour(polyLine->GetInteriorColor()));
    }
    if (auto* line = dynamic_cast<TqzPDLineAnnot*>(&annot)) {
        facts.push_back("ic=" + Colour(line->GetInteriorColor()));
        // Back to the stored y-up numbers.
        facts.push_back("l=" + Num(line->GetX1()) + "," + Num(height - line->GetY1()) + "," + Num(line->GetX2()) +
                        "," + Num(height - line->GetY2()));
    }
    if (auto* polygon = dynamic_cast<TqzPDPolygonAnnot*>(&annot)) {
        facts.push_back("vertices=" + CommaNumbers(polygon->GetVertices()));
    }
    if (auto* polyLine = dynamic_cast<TqzPDPolyLineAnnot*>(&annot)) {
        facts.push_back("vertices=" + CommaNumbers(polyLine->GetVertices()));
    }
    if (auto* markup = dynamic_cast<TqzPDMarkUpAnnot*>(&annot)) {
        facts.push_back("quads=" + CommaNumbers(markup->GetQuadPoints()));
    }
    if (auto* stamp = dynamic_cast<TqzPDRubberStampAnnot*>(&annot)) {
        const std::string& name = stamp->GetStampName();
        // A stamp without a name prints "-", matching how the script prints a missing entry.
        facts.push_back("icon=" + (name.empty() ? std::string("-") : name));
    }
    if (auto* attachment = dynamic_cast<TqzPDFileAttachmentAnnot*>(&annot)) {
        facts.push_back("icon=" + std::string(FileAttachmentIconName(attachment->GetAttachmentIcon())));
    }
    if (auto* sound = dynamic_cast<TqzPDSoundAnnot*>(&annot)) {
        facts.push_back(std::string("icon=") + (sound->GetIconName() == TqzSoundAnnotIcon::siMic ? "Mic" : "Speaker"));
    }
    if (auto* caret = dynamic_cast<TqzPDCaretAnnot*>(&annot)) {
        facts.push_back(std::string("symbol=") + (caret->GetCaretSymbol() == TqzCaretSymbol::csParagraph ? "P" : "None"));
    }
    // The file name comes after the icon, as a separate fact, so the attachment's two facts keep
    // the script's order.
    if (auto* attachment = dynamic_cast<TqzPDFileAttachmentAnnot*>(&annot)) {
        facts.push_back("file=" + Escape(attachment->GetFileName()));
    }
    if (auto* link = dynamic_cast<TqzPDLinkAnnot*>(&annot)) facts.push_back("target=" + LinkTarget(doc, *link));
    if (auto* popup = dynamic_cast<TqzPDPopUpAnnot*>(&annot)) {
        facts.push_back(std::string("open=") + (popup->GetIsOpen() ? "true" : "false"));
    }
    std::string text;
    for (const std::string& fact : facts) text += (text.empty() ? "" : ";") + fact;
    return text;
}

// Every annotation of every page as the model reports it, in the lines
// annot_facts.py prints.
std::vector<std::string> ModelFacts(const fs::path& pdf) {
    RegisterAll();
    document::TqzPDDocument doc;
    doc.LoadDocument(pdf);
    std::vector<std::string> lines;
    // Indexed by the border-style enum's value, so this order must follow that enum's order.
    static constexpr const char* kBorderStyles[] = {"S", "D", "B", "I", "U"};
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
        document::TqzPDPage& page = *doc.GetPage(n);
        // Taken per page, because every y flip in this page's lines uses this page's height.
        const double height = page.GetPageHeight();
        for (TqzPDAnnot* annot : AnnotsOf(page)) {
            std::string title;
            try {
                title = Escape(annot->GetTitle());
            } catch (const document::ExBadAnnotation&) {
                title = "!";
            }
            // The rectangle back in y-up numbers, lower-left corner first.
            const core::TqzPDRect& rect = *annot->GetRect();
            // Lower-left corner first: on a 792-point page, top 60 and bottom 140 become y-up 652
            // and 732.
            const std::string rectText = Num(rect.GetLeft()) + "," + Num(height - rect.GetBottom()) + "," +
                                         Num(rect.GetRight()) + "," + Num(height - rect.GetTop());
            TqzPDAppearanceStream* appearance = annot->GetNormalAP();
            // Counted as drawable only when a normal appearance exists and its XObject is a form.
            // An appearance pointing at an image or at nothing prints "-".
            const bool drawable =
                appearance != nullptr && dynamic_cast<content::TqzPDForm*>(appearance->GetXObject()) != nullptr;
            // Column order of the script's output, joined with tabs: page, subtype, flag bits,
            // border style, border width, colour, rectangle, contents, title, name, appearance,
            // kind facts.
            const std::vector<std::string> fields = {
                std::to_string(n),
                std::string(AnnotTypeName(annot->GetType())),
                std::to_string(annot->GetFlags().Bits()),
                kBorderStyles[static_cast<size_t>(annot->GetBorderStyle())],
                Num(annot->GetBorderWidth()),
                Colour(annot->GetColor()),
                rectText,
                Escape(annot->GetContents()),
                title,
                Escape(annot->GetName()),
                drawable ? "ap" : "-",
                Extra(doc, *annot, height),
            };
            std::string line;
            for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
            lines.push_back(line);
        }
    }
    return lines;
}

void ExpectModelReadsAsPikepdf(const fs::path& pdf, size_t atLeast) {
    const std::vector<std::string> expected = RunFacts({"facts", pdf.string()});
    const std::vector<std::string> actual = ModelFacts(pdf);
    // The minimum count keeps a run where both sides find nothing from passing as a match.
    ASSERT_GE(expected.size(), atLeast) << pdf;
    // Counts are asserted first so that the indexed loop below stays in range for both lists.
    ASSERT_EQ(actual.size(), expected.size()) << pdf;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << pdf << " annotation " << i;
}

// A page of every kind pdfcomment makes (with its options), then links and
// attachments made by hyperref and attachfile2.
constexpr const char* kLatexAnnotations = R"(\documentclass{article}
\usepackage{xcolor}
\usepackage{hyperref}
\usepackage{pdfcomment}
\usepackage{attachfile2}
\begin{document}
\section{One}\label{one}
\pdfcomment[icon=Note,author=Ann,subject=Sub,color=red]{A text note}
\pdffreetextcomment[subject={FT},width=5cm,height=1cm,color=yellow,opacity=0.5]{Free text here}

\pdfsquarecomment[color=blue,icolor=green,linewidth=2pt,author=Sq,width=2cm,height=1cm]{Square note}
\pdfcirclecomment[color=red,linewidth=1pt,width=1cm,height=1cm]{Circle note}

\pdflinecomment[type=line,color=blue,linewidth=1pt,line={100 300 180 320},lineend=OpenArrow]{Line note}
\pdflinecomment[type=polygon,color=red,icolor=yellow,linewidth=1pt,line={100 400 150 400 125 440}]{Polygon}
\pdflinecomment[type=polyline,color=green,linewidth=1pt,line={200 400 230 430 260 400}]{Polyline}

\pdfmarkupcomment[markup=Highlight,color=yellow]{Highlighted words}{HL note}
\pdfmarkupcomment[markup=Underline,color=red]{Underlined words}{UL note}
\pdfmarkupcomment[markup=Squiggly,color=green]{Squiggly words}{SQ note}
\pdfmarkupcomment[markup=StrikeOut,color=blue]{Struck words}{SO note}
\newpage
See \ref{one}, \href{https://example.org/x}{a web link} and \hyperlink{page.1}{page one}.
\attachfile[icon=Paperclip,color=0 0 1,description={Attached}]{note.txt}
\textattachfile{note.txt}{as text}
\end{document}
)";

TEST(AnnotReading, LatexAnnotationsReadAsPikepdfReadsThem) {
    QZ_REQUIRE_TOOLS("pdflatex");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annot-latex");
    dir.Write("note.txt", "hello attachment\n");
    const fs::path tex = dir.Write("annots.tex", kLatexAnnotations);
    // pdflatex runs twice so the \ref and page links resolve on the second pass. batchmode with
    // halt-on-error makes a bad run end with a failure instead of waiting for input.
    for (int run = 0; run < 2; ++run) {
        const testing::RunResult result =
            testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                                 "-output-directory=" + dir.Path().string(), tex.string()});
        ASSERT_TRUE(result.Succeeded()) << result.Describe();
    }
    // The file must yield at least 16 annotations, or the comparison is not covering the kinds the
    // source asks for.
    ExpectModelReadsAsPikepdf(dir.File("annots.pdf"), 16);
}

TEST(AnnotReading, PikepdfMadeKindsAndOddEntriesReadAsPikepdfReadsThem) {
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-annot-pikepdf");
    const fs::path pdf = dir.File("kinds.pdf");
    // The script writes its own fixture of kinds and unusual entries, then reads the same file
    // back as the expected facts.
    RunFacts({"fixture", pdf.string()});
    ExpectModelReadsAsPikepdf(pdf, 17);
}

// One page whose /Annots is `annots`, objects 4 and on being `objects`.
std::string PageWithAnnots(const std::string& annots, const std::vector<std::string>& objects) {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>");
    int32_t number = 4;
    for (const std::string& object : objects) {
        const auto stream = object.find("stream\n");
        if (stream == std::string::npos) {
            b.Set(number, object);
        } else {
            const std::string data = object.substr(stream + 7);
            b.SetStream(number, object.substr(0, stream), data);
        }
        ++number;
    }
    return b.Write();
}

// Every case must load, list the expected number of annotations, read every field without crashing
// or hanging and give finite rectangle numbers. After the first annotation is removed, both the
// remaining ones and the removed one must still read.
TEST(AnnotReading, BadAnnotationListsAreSkippedOrReadWithoutHarm) {
    RegisterAll();
    // The form names object 5 as its own XObject /X and then draws /X. In the case that uses it,
    // it is object 5, so drawing it would recurse forever without a nesting limit.
    const std::string selfDrawing =
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >> >>stream\n"
        "/X Do";
    struct Case {
        const char* what;
        std::string file;
        // The expected count: in the no-dictionaries case only 5 0 R is an annotation dictionary
        // (4 0 R is 42, 99 0 R does not exist), and an /Annots that is not an array gives none.
        size_t annots;  // in the page's list
    };
    const std::vector<Case> cases = {
        {"/Annots a number", PageWithAnnots("5", {}), 0},
        {"/Annots a dictionary", PageWithAnnots("<< /Subtype /Text /Rect [0 0 1 1] >>", {}), 0},
        {"/Annots a reference to a name", PageWithAnnots("4 0 R", {"/NotAnArray"}), 0},
        {"entries that are no dictionaries",
         PageWithAnnots("[1 null /Text (text) [0 0 1 1] 99 0 R 4 0 R 5 0 R]",
                        {"42", "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>"}),
         1},
        {"a pop-up whose parent is itself",
         PageWithAnnots("[4 0 R]", {"<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 4 0 R /Popup 4 0 R >>"}),
         1},
        {"two pop-ups each other's parent",
         PageWithAnnots("[4 0 R 5 0 R]", {"<< /Subtype /Popup /Rect [0 0 1 1] /Parent 5 0 R >>",
                                          "<< /Subtype /Popup /Rect [0 0 1 1] /Parent 4 0 R >>"}),
         2},
        {"an appearance that draws itself",
         PageWithAnnots("[4 0 R]", {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
                                    selfDrawing}),
         1},
        {"hostile numbers",
         PageWithAnnots(
             "[4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]",
             {"<< /Type /Annot /Subtype /Line /Rect [1e308 -1e308 1e999 -1e999] /F 99999999999999999999 /BS << /W "
              "1e400 /S /D >> /C [1e308 -1e308 1e999] /IC [1e309 2 3] /L [1e308 -1e308 1e309 -1e309] /Rotate "
              "99999999999 >>",
              "<< /Type /Annot /Subtype /Polygon /Rect [0 0 1 1] /Vertices [1e308 1e309 -1e309 (x) /y 5] /F -1 >>",
              "<< /Type /Annot /Subtype /Highlight /Rect [0 0 1 1] /QuadPoints [1e400 -1e400 1 2 3] >>",
              "<< /Type /Annot /Subtype /FreeText /Rect [0 0] /Q 99999999999 /Contents <FEFF00> /NM <ABC> /M "
              "(D:99999999999999999999) >>",
              "<< /Type /Annot /Subtype /Sound /Rect [0 0 1 1] /Sound << /R 1e400 /C 99999999999 /B -5 >> >>"}),
         5},
    };
    for (const Case& c : cases) {
        document::TqzPDDocument doc;
        // Loaded from memory, so the malformed bytes never touch the disk.
        doc.LoadDocument(std::make_shared<platform::MemoryStream>(c.file));
        std::vector<TqzPDAnnot*> annots = AnnotsOf(*doc.GetPage(1));
        EXPECT_EQ(annots.size(), c.annots) << c.what;
        for (TqzPDAnnot* annot : annots) {
            // Runs the same field formatting used for the fact lines, with a page height of 792 to
            // match PageWithAnnots; the result is thrown away.
            fuzz::Guarded([&] { Extra(doc, *annot, 792); });
            const int32_t forms = fuzz::ReadEverything(*annot);
            // The self-drawing appearance must stop at the content nesting limit. At most one form
            // per level plus the top one may be read.
            EXPECT_LE(forms, content::kMaxContentNesting + 1) << c.what;
            const core::TqzPDRect& rect = *annot->GetRect();
            // Infinite or overflowing numbers in /Rect, such as 1e999, must not come out of the
            // model as non-finite values.
            for (const double value : {rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom()}) {
                EXPECT_TRUE(std::isfinite(value)) << c.what;
            }
        }
        // Taking the first one out leaves a list the rest can still be read
        // from, the removed element included.
        if (annots.empty()) continue;
        // annots still holds the pointers taken before the removal, so annots.front() below refers
        // to the annotation just removed.
        TqzPDPageAnnots(*doc.GetPage(1)).RemoveAnnot(0);
        const std::vector<TqzPDAnnot*> left = AnnotsOf(*doc.GetPage(1));
        EXPECT_LT(left.size(), annots.size()) << c.what;
        for (TqzPDAnnot* annot : left) fuzz::ReadEverything(*annot);
        fuzz::ReadEverything(*annots.front());
    }
}

}  // namespace
}  // namespace qz::integration
