// Every annotation kind written into pages through the page's annotation
// operations, saved, checked by qpdf and rendered by pdftoppm: each shows ink
// inside its rectangle and none outside, on an upright page and on one whose
// crop box lies away from the origin.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDRect.h"
#include "document/PDAction.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using forms::TqzPDAnnot;
using forms::TqzPDColorValue;

// Builds a PDF of blank pages and puts one annotation of each kind on each page through
// TqzPDPageAnnots. It then saves the file, runs qpdf over it and renders every page with pdftoppm.
// SourceFile, the insert loop and the render loop all walk pages in one order: every kind on the
// upright layout, then every kind again on the cropped layout. So page n holds kind (n-1) mod the
// kind count, on layout (n-1) / that count. Every factory starts from Framed, which gives all
// annotations the same rectangle, colour, border and print flag, so one pixel window serves every
// kind.
const TqzPDColorValue kRed{document::TqzPDColorSpaceType::DeviceRGB, {1, 0, 0, 0}};
const TqzPDColorValue kBlue{document::TqzPDColorSpaceType::DeviceRGB, {0, 0, 1, 0}};

// The rectangle every annotation takes, y down from the page's top.
constexpr double kLeft = 60, kTop = 60, kRight = 160, kBottom = 140;

// The two page layouts. cropLeft and cropTop are the top-left corner of the box that gets
// rendered: 0,200 for the upright page, and 50,240 for the page whose crop box starts at 50,40.
struct PageKind {
    const char* what;
    std::string boxes;
    double cropLeft, cropTop;  // where the visible box starts, in page space
};

// Both layouts show a 200 by 200 box, which is why the render must be 200 by 200 pixels and why
// the pixel window uses 200 as the page height.
const std::vector<PageKind> kPages = {
    {"upright", "/MediaBox [0 0 200 200]", 0, 200},
    {"crop box off the origin", "/MediaBox [0 0 300 300] /CropBox [50 40 250 240]", 50, 240},
};

// make receives the test's temporary directory, so that kinds needing a file on disk can write one
// there; the other kinds ignore it.
struct Kind {
    const char* what;
    std::function<std::unique_ptr<TqzPDAnnot>(const fs::path& dir)> make;
};

// Gives an annotation the shared rectangle, a red colour, a border width of 2 and only the print
// flag, then hands back the same pointer so each factory can go on setting its own entries.
template <class Annot>
std::unique_ptr<Annot> Framed(std::unique_ptr<Annot> annot) {
    annot->SetRect(core::TqzPDRect(kLeft, kTop, kRight, kBottom));
    annot->SetColor(kRed);
    annot->SetBorderWidth(2);
    annot->SetFlags({forms::TqzPDAnnotFlag::afPrint});
    return annot;
}

// The quad points span x 70 to 150 and y 80 to 110, all inside the 60..160 by 60..140 rectangle,
// so the markup's ink stays inside the window.
std::unique_ptr<TqzPDAnnot> Markup(forms::TqzMarkUpType type) {
    auto markup = Framed(std::make_unique<forms::TqzPDMarkUpAnnot>(type));
    markup->SetQuadPoints(70, 80, 150, 80, 70, 110, 150, 110);
    return markup;
}

// Built once on first call, so the kind order is fixed and the same for SourceFile, the insert
// loop and the render loop.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"square",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDSquareAnnot>());
             a->SetInteriorColor(kBlue);
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"circle",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDCircleAnnot>());
             a->SetInteriorColor(kBlue);
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"polygon",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDPolygonAnnot>());
             // All three vertices lie inside the rectangle, which keeps the outline plus its
             // 2-point border inside the checked window.
             a->SetVertices("70,70,150,70,110,130");
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"polyline",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDPolyLineAnnot>());
             a->SetVertices("70,70,110,130,150,70");
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"line",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDLineAnnot>());
             // The line runs from the lower left (70,130) to the upper right (150,70) in the same
             // y-down numbers as the rectangle.
             a->SetX1(70);
             a->SetY1(130);
             a->SetX2(150);
             a->SetY2(70);
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"stamp", [](const fs::path&) { return std::unique_ptr<TqzPDAnnot>(Framed(std::make_unique<forms::TqzPDRubberStampAnnot>())); }},
        {"caret", [](const fs::path&) { return std::unique_ptr<TqzPDAnnot>(Framed(std::make_unique<forms::TqzPDCaretAnnot>())); }},
        {"free text",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDFreeTextAnnot>());
             // Shows that a newline and parentheses in the contents are accepted when the
             // appearance is written.
             a->SetContents("Hello\nWorld (1)");
             a->GetFont().SetSize(14);
             a->GetFont().SetColor(0x0000FF);
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"ink",
         [](const fs::path&) {
             auto a = Framed(std::make_unique<forms::TqzPDInkAnnot>());
             // A zigzag of five points, all inside the rectangle.
             a->SetInkList("70,130,90,70,110,130,130,70,150,130");
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"highlight", [](const fs::path&) { return Markup(forms::TqzMarkUpType::maHighlight); }},
        {"underline", [](const fs::path&) { return Markup(forms::TqzMarkUpType::maUnderline); }},
        {"squiggly", [](const fs::path&) { return Markup(forms::TqzMarkUpType::maSquiggly); }},
        {"strike-out", [](const fs::path&) { return Markup(forms::TqzMarkUpType::maStrikeOut); }},
        {"text note", [](const fs::path&) { return std::unique_ptr<TqzPDAnnot>(Framed(std::make_unique<forms::TqzPDTextAnnot>())); }},
        {"link",
         [](const fs::path&) {
             // The action outlives the insert only; the link borrows it.
             static document::TqzPDURIAction uri("https://example.com/");
             // The URI action is static, so its address handed to SetAction stays the same on
             // every call.
             auto a = Framed(std::make_unique<forms::TqzPDLinkAnnot>());
             a->SetAction(&uri);
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
        {"file attachment",
         [](const fs::path& dir) {
             const fs::path file = dir / "attached.txt";
             // Rewritten on every call, so the file exists before SetFileName names it.
             std::ofstream(file) << "attached bytes";
             auto a = Framed(std::make_unique<forms::TqzPDFileAttachmentAnnot>());
             a->SetFileName(file.string());
             return std::unique_ptr<TqzPDAnnot>(std::move(a));
         }},
    };
    return kinds;
}

// One page per kind and page layout, kinds first.
std::string SourceFile() {
    // Object 1 is the catalog, object 2 the page tree, and the pages are objects 3 onwards, one
    // per kind and layout.
    testing::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    const size_t count = Kinds().size() * kPages.size();
    std::string kids;
    for (size_t i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
    b.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    // Page i takes layout i / kind count. With 16 kinds, pages 0..15 are upright and 16..31 are
    // cropped, matching the order the test inserts and renders in.
    for (size_t i = 0; i < count; ++i) b.Add("<< /Type /Page /Parent 2 0 R " + kPages[i / Kinds().size()].boxes + " >>");
    return b.Write();
}

// Each kind's annotation must be drawn by its own appearance: some ink inside its rectangle and
// none anywhere else, on both layouts.
TEST(AnnotCreation, EveryKindShowsInkInsideItsRectangleOnly) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftoppm");
    const testing::TempDir dir("qz-annot-creation");
    const fs::path in = dir.Write("in.pdf", SourceFile());
    const fs::path out = dir.File("out.pdf");
    {
        // Factories are registered before loading, so reading the pages back can build annotation
        // objects.
        forms::RegisterFormsFactories();
        document::TqzPDDocument doc;
        doc.LoadDocument(in);
        int32_t number = 1;
        for (size_t layout = 0; layout < kPages.size(); ++layout) {
            for (const Kind& kind : Kinds()) {
                document::TqzPDPage* page = doc.GetPage(number++);
                ASSERT_NE(page, nullptr);
                std::unique_ptr<TqzPDAnnot> annot = kind.make(dir.Path());
                forms::TqzPDPageAnnots(*page).InsertAnnotation(*annot);
                // Each source page starts with no annotations, so after one insert the page must
                // list exactly one.
                ASSERT_EQ(forms::AnnotsOf(*page).size(), 1U) << kind.what;
            }
        }
        doc.SaveDocument(out, document::TqzPDSaveFlags{});
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));

    int32_t number = 1;
    for (const PageKind& layout : kPages) {
        // The rectangle in the render's pixels (72 dpi: one per point).
        const int32_t x0 = static_cast<int32_t>(kLeft - layout.cropLeft);
        const int32_t x1 = static_cast<int32_t>(kRight - layout.cropLeft);
        const int32_t y0 = static_cast<int32_t>(layout.cropTop - (200 - kTop));
        const int32_t y1 = static_cast<int32_t>(layout.cropTop - (200 - kBottom));
        for (const Kind& kind : Kinds()) {
            SCOPED_TRACE(std::string(kind.what) + ", " + layout.what);
            // Pages are rendered in the order they were filled, so number lines up with the kind
            // and layout in the trace.
            const testing::RgbImage image = testing::RenderPageRgb(out, number++, 72);
            ASSERT_EQ(image.width, 200);
            ASSERT_EQ(image.height, 200);
            int32_t inside = 0;
            int32_t outside = 0;
            for (int32_t y = 0; y < image.height; ++y) {
                for (int32_t x = 0; x < image.width; ++x) {
                    const uint32_t rgb = image.At(x, y);
                    // A pixel counts as ink when any channel is below 200, so the red border, the
                    // blue interior and anti-aliased grey all count while white does not.
                    const bool ink = (rgb >> 16 & 0xFF) < 200 || (rgb >> 8 & 0xFF) < 200 || (rgb & 0xFF) < 200;
                    if (!ink) continue;
                    // One pixel of smoothing either side of the edge.
                    if (x >= x0 - 1 && x <= x1 && y >= y0 - 1 && y <= y1) {
                        ++inside;
                    } else {
                        ++outside;
                    }
                }
            }
            // More than 20 ink pixels inside, so a stray dot from a missing appearance does not
            // pass as a drawing.
            EXPECT_GT(inside, 20) << "no ink inside " << x0 << "," << y0 << " - " << x1 << "," << y1;
            EXPECT_EQ(outside, 0);
        }
    }
}

}  // namespace
}  // namespace qz
