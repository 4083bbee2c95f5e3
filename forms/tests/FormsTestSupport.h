#pragma once
// Small helpers shared by the forms tests: a loaded document made from
// PdfBuilder text with the forms factories registered, a one-page document
// whose page lists given annotation dictionaries, the page's annotation
// elements, and a device that logs what an appearance draws.

#include <memory>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDXObject.h"
#include "content/state/PDPath.h"
#include "content/state/PDState.h"
#include "core/PDBaseObject.h"
#include "core/PDDictionary.h"
#include "core/PDRect.h"
#include "core/PDString.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "forms/annotations/PDAnnot.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::forms::testing {

// A loaded document over a copy of `bytes`, the forms factories registered.
inline std::unique_ptr<document::TqzPDDocument> LoadForms(const std::string& bytes) {
    RegisterFormsFactories();
    auto doc = std::make_unique<document::TqzPDDocument>();
    doc->LoadDocument(std::make_shared<platform::MemoryStream>(bytes));
    return doc;
}

// One page (object 3, `page` entries, 612 x 792 unless `page` gives a
// /MediaBox) under the page tree 2 and the catalog 1 (with `catalog`
// entries). The page's /Annots lists `annots`, objects 4, 5, ... in order;
// their text may refer to the page as 3 0 R. More objects can be added to
// the builder before writing (numbers after the annotations).
inline qz::testing::PdfBuilder AnnotPageBuilder(const std::vector<std::string>& annots, const std::string& page = "",
                                                const std::string& catalog = "") {
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string list;
    for (size_t i = 0; i < annots.size(); ++i) list += std::to_string(4 + i) + " 0 R ";
    const std::string box = page.find("/MediaBox") == std::string::npos ? "/MediaBox [0 0 612 792] " : "";
    b.Set(3, "<< /Type /Page /Parent 2 0 R " + box + page + (annots.empty() ? "" : " /Annots [" + list + "]") + " >>");
    for (size_t i = 0; i < annots.size(); ++i) b.Set(static_cast<int32_t>(4 + i), annots[i]);
    return b;
}

inline std::unique_ptr<document::TqzPDDocument> AnnotDocument(const std::vector<std::string>& annots,
                                                              const std::string& page = "",
                                                              const std::string& catalog = "") {
    return LoadForms(AnnotPageBuilder(annots, page, catalog).Write());
}

// The annotation elements of page `number` (1-based).
inline std::vector<TqzPDAnnot*> PageAnnots(document::TqzPDDocument& doc, int32_t number = 1) {
    return AnnotsOf(*doc.GetPage(number));
}

// The bytes a string object stands for; "<not a string>" otherwise.
inline std::string BytesOf(const core::TqzPDBaseObject* object) {
    if (object == nullptr || !object->IsString()) return "<not a string>";
    return static_cast<const core::TqzPDString*>(object)->GetBytes();
}

// The four values of a rectangle, for comparisons.
inline std::vector<double> RectValues(const core::TqzPDRect& rect) {
    return {rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom()};
}

// Logs the device calls an appearance makes ("StartPage 1", "DrawForm",
// "Fill 3", "Stroke 1" with the path's subpath count, "EndForm",
// "EndPage") and draws forms as a renderer would: through DispalyObject
// with a copy of the state and the form's resources.
class FormRecordingDevice : public content::TqzPDExportDevice {
public:
    std::vector<std::string> Log;
    // The state's CTM at StartPage.
    core::TqzPDMatrix StartCTM;

    void StartPage(int32_t nPage, content::TqzPDState& State) override {
        Log.push_back("StartPage " + std::to_string(nPage));
        StartCTM = State.GetCTM();
    }
    void EndPage() override { Log.push_back("EndPage"); }
    void Fill(content::TqzPDState& State) override { Log.push_back("Fill " + Count(State)); }
    void Stroke(content::TqzPDState& State) override { Log.push_back("Stroke " + Count(State)); }
    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        Log.push_back("DrawForm");
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream content(Form.GetDocument(), &Form, Form.GetBaseObject());
        content.DispalyObject(*this, *copy, Form.GetResources());
        Log.push_back("EndForm");
    }

private:
    static std::string Count(content::TqzPDState& State) {
        return std::to_string(State.GetPath().GetSubPathCount());
    }
};

}  // namespace qz::forms::testing
