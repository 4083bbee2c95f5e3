// content_trace FILE.pdf: for each page of FILE.pdf one line
//   page N: paths P, texts T, images I
// counting what the content interpreter hands a device for the page's
// content: P the path paints (each fill and each stroke, so B, b and their
// even-odd forms count twice, as mutool traces them), T the text-showing
// operators (Tj, TJ, ' and "), I the images drawn (image XObjects, inline
// images and image masks). Forms count where they are drawn; what a Type 3
// glyph draws is part of its text. Annotations are not counted. Outside
// checks compare the lines with `mutool trace`. Exits 1 with a message naming
// the file when it cannot be read, 2 on wrong usage.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ToolInput.h"
#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "core/PDMatrix.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"

namespace {

using namespace qz;

// Forms drawn inside forms deeper than this are not followed: a form that
// draws itself would otherwise never end.
constexpr int32_t kMaxFormDepth = 32;

struct PageCounts {
    int32_t Paths = 0;
    int32_t Texts = 0;
    int32_t Images = 0;
};

class TraceCounter : public content::TqzPDExportDevice {
public:
    PageCounts Counts;

    void StartPage(int32_t nPage, content::TqzPDState& State) override {
        content::TqzPDExportDevice::StartPage(nPage, State);
        Counts = {};
        FTextDepth = 0;
    }

    void Fill(content::TqzPDState&) override { CountPath(); }
    void EvenOddFill(content::TqzPDState&) override { CountPath(); }
    void Stroke(content::TqzPDState&) override { CountPath(); }

    // A Type 3 glyph is drawn between these two: its own operators are the
    // text's, not the page's.
    void BeginStringOp(content::TqzPDState&) override {
        if (FTextDepth++ == 0) ++Counts.Texts;
    }
    void EndStringOp(content::TqzPDState&) override {
        if (FTextDepth > 0) --FTextDepth;
    }

    void DrawImage(content::TqzPDState&, content::TqzPDImage&) override {
        if (FTextDepth == 0) ++Counts.Images;
    }

    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        if (FFormDepth >= kMaxFormDepth) return;
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
        const int32_t textDepth = FTextDepth;
        ++FFormDepth;
        try {
            stream.DispalyObject(*this, *copy, Form.GetResources());
        } catch (const std::exception&) {
            // A broken form ends where it breaks, as a page's content does.
        }
        --FFormDepth;
        // A text operator the failure cut short never reported its end.
        FTextDepth = textDepth;
    }

private:
    void CountPath() {
        if (FTextDepth == 0) ++Counts.Paths;
    }

    int32_t FTextDepth = 0;
    int32_t FFormDepth = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf\n", argc > 0 ? argv[0] : "content_trace");
        return 2;
    }
    try {
        filters::RegisterFilters();
        content::RegisterContentFactories();
        document::TqzPDDocument doc;
        qz::bench::LoadInput(argv[1], [&] { doc.LoadDocument(std::filesystem::path(argv[1])); });
        TraceCounter counter;
        for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
            document::TqzPDPage* page = doc.GetPage(n);
            content::TqzPDContents* contents = page != nullptr ? content::GetContents(*page) : nullptr;
            counter.Counts = {};
            // The page number selects the resources the content names; a
            // content stream that breaks ends there, as when it is drawn.
            if (contents != nullptr)
                contents->Display(counter, 72, 72, n, 0, page->GetMediaBox(), page->GetCropBox(), false);
            std::printf("page %d: paths %d, texts %d, images %d\n", n, counter.Counts.Paths, counter.Counts.Texts,
                        counter.Counts.Images);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "content_trace: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
