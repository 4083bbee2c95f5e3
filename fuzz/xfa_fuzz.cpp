// XFA packets. An input that starts as a PDF file is loaded: its form's
// /XFA is read, every field is removed (which deletes its XFA elements),
// and the document is saved, writing the changed packets back. Any other
// input is taken as packet text: as template and datasets, and as a whole
// XDP document, with every tree operation run on it and the template's
// fields made.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDXFADocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "fuzz/AnnotWalk.h"
#include "fuzz/FuzzSupport.h"
#include "platform/XmlDocument.h"

namespace {

using qz::document::TqzPDXFADocument;
using qz::fuzz::Guarded;
using qz::platform::XmlNode;

// Names taken from one tree at most, and fields removed from one file.
constexpr size_t kMaxNames = 64;
constexpr int32_t kXfaMaxPages = 8;

// Element names and name attributes of the first level below `root`.
std::vector<std::string> NamesUnder(XmlNode root) {
    std::vector<std::string> names;
    for (XmlNode child = root ? root.FirstChild() : XmlNode(); child && names.size() < kMaxNames;
         child = child.NextSibling()) {
        names.push_back(child.NodeName());
        if (child.IsElement() && child.HasAttribute("name")) names.push_back(child.Attribute("name"));
    }
    return names;
}

void Exercise(TqzPDXFADocument& xfa) {
    const XmlNode tmpl = xfa.GetTemplateRoot();
    const XmlNode data = xfa.GetDataSetRoot();
    std::vector<std::string> names = NamesUnder(tmpl);
    const std::vector<std::string> dataNames = NamesUnder(data);
    names.insert(names.end(), dataNames.begin(), dataNames.end());
    for (const std::string& name : names) {
        std::string value;
        Guarded([&] { xfa.GetNodeValue(data, name, value); });
        Guarded([&] { xfa.SetNodeValue(data, name, value + "x"); });
        Guarded([&] { xfa.SetNodeName(tmpl, name, name + "1"); });
        Guarded([&] { xfa.SetAttributes(tmpl, "name", name, name + "1"); });
        Guarded([&] { xfa.UpdateNodeAt(data, name, "v", "n"); });
        Guarded([&] { xfa.DeleteNodeInTemplate(tmpl, name); });
        Guarded([&] { xfa.DeleteNodeInDataSets(data, name); });
    }
    Guarded([&] { qz::forms::MakeXFAFormFields(tmpl, {}); });
    Guarded([&] { xfa.Update(); });
}

void FuzzPdf(const uint8_t* data, size_t size) {
    qz::document::TqzPDDocument doc;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
    } catch (const std::exception&) {
        return;
    }
    Guarded([&] {
        if (TqzPDXFADocument* xfa = doc.GetCatalog()->GetPDXFADoc()) Exercise(*xfa);
    });
    Guarded([&] {
        const int32_t pages = std::min(doc.GetPageCount(), kXfaMaxPages);
        for (int32_t page = 1; page <= pages; ++page) {
            for (int32_t guard = 0; guard < 64 && qz::forms::GetFormFieldCount(doc, page) > 0; ++guard) {
                qz::forms::RemoveFormField(doc, page, 1);
            }
        }
    });
    Guarded([&] {
        qz::platform::MemoryStream out;
        qz::document::TqzPDSaveFlags flags;
        flags.Full = true;
        doc.SaveDocument(out, flags);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qz::fuzz::Setup();
        qz::forms::RegisterFormsFactories();
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("%PDF", 0) == 0) {
        FuzzPdf(data, size);
        return 0;
    }
    Guarded([&] {
        TqzPDXFADocument xfa(nullptr, nullptr, text, text);
        Exercise(xfa);
    });
    Guarded([&] {
        auto xdp = TqzPDXFADocument::FromXdp(nullptr, nullptr, text);
        Exercise(*xdp);
    });
    return 0;
}
