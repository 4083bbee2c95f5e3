// The rendering entry points over a whole file: every page displayed with
// its annotations as the screen shows them and as printed, then with its
// signature fields only, and a few slices, on a device that draws forms
// inside one another as a renderer does. Hostile /Annots, /Kids, appearance
// dictionaries and optional-content memberships must end.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "content/device/PDContentStream.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDRendering.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "core/PDMatrix.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace qz;

// Pages drawn from one input at most: a page tree of thousands of leaves
// must not turn one input into minutes.
constexpr int32_t kDisplayMaxPages = 16;

class DisplayFormFollowingDevice : public content::TqzPDExportDevice {
public:
    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
        stream.DispalyObject(*this, *copy, Form.GetResources());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qz::fuzz::Setup();
        forms::RegisterFormsFactories();
        return true;
    }();
    (void)ready;
    document::TqzPDDocument doc;
    int32_t pages = 0;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
        pages = std::min(doc.GetPageCount(), kDisplayMaxPages);
    } catch (const std::exception&) {
        return 0;
    }
    DisplayFormFollowingDevice device;
    for (int32_t number = 1; number <= pages; ++number) {
        try {
            // As the screen shows the page, then as printed.
            content::DisplayPage(doc, device, number, 72, 72, 90, false, true, false, true);
            content::DisplayPage(doc, device, number, 72, 72, 0, false, true, true, true);
        } catch (const std::exception&) {
        }
        try {
            document::TqzPDPage* page = doc.GetPage(number);
            if (page == nullptr) continue;
            content::DisplaySlice(*page, device, 150, 75, -90, false, false, 10, 20, 30, 40, false, true);
            content::Display(*page, device, 36, 36, 180, false, false, false, false);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
