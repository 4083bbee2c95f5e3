#include "document/PDXFADocument.h"

#include <memory>
#include <string_view>
#include <vector>

#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "platform/CodePage.h"

namespace qz::document {

using platform::XmlNode;

namespace {

// The trees were loaded no deeper than this; edits never deepen them, so
// the recursive walks below stay bounded.
constexpr int32_t kMaxWalkDepth = platform::kMaxXmlDepth + 1;

std::string Utf8(const std::string& text8) { return platform::CodePageToUtf8(text8); }

bool IsFieldLike(const std::string& nodeName) { return nodeName == "field" || nodeName == "exclGroup"; }

// The element name without its namespace prefix.
std::string_view LocalName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

XmlNode TopOf(XmlNode node) {
    for (XmlNode parent = node.Parent(); parent; parent = parent.Parent()) node = parent;
    return node;
}

// The saved document less its declaration and the line breaks around the
// body: the packet as /XFA carries it.
std::string PacketBody(const std::string& saved) {
    size_t begin = 0;
    if (saved.rfind("<?xml", 0) == 0) {
        const size_t close = saved.find('>');
        begin = close == std::string::npos ? 0 : close + 1;
    }
    while (begin < saved.size() && (saved[begin] == '\r' || saved[begin] == '\n')) ++begin;
    size_t end = saved.size();
    while (end > begin && (saved[end - 1] == '\r' || saved[end - 1] == '\n')) --end;
    return saved.substr(begin, end - begin);
}

void GetValueIn(XmlNode node, const std::string& name, std::string& value, int32_t depth) {
    if (depth > kMaxWalkDepth) return;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeName() == name) {
            value = platform::Utf8ToCodePage(child.Text());
            return;
        }
        if (child.HasChildNodes()) GetValueIn(child, name, value, depth + 1);
    }
}

// Calls `act` on the first child named `name` of each list met (searching
// the children of non-matching nodes); true when it acted anywhere.
template <class Act>
bool ForNamedChild(XmlNode node, const std::string& name, const Act& act, int32_t depth) {
    if (depth > kMaxWalkDepth) return false;
    bool acted = false;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.NodeName() == name) {
            act(node, child);
            return true;
        }
        if (child.HasChildNodes()) acted = ForNamedChild(child, name, act, depth + 1) || acted;
    }
    return acted;
}

// Sets `attribute` to `newValue` on the first "field" or "exclGroup" of a
// list whose `attribute` is `value`, searching inside other nodes.
bool SetFieldAttribute(XmlNode node, const std::string& attribute, const std::string& newValue,
                       const std::string& value, int32_t depth) {
    if (depth > kMaxWalkDepth) return false;
    bool changed = false;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (!IsFieldLike(child.NodeName())) {
            if (child.HasChildNodes()) changed = SetFieldAttribute(child, attribute, newValue, value, depth + 1) || changed;
            continue;
        }
        // A field without the attribute never matches, not even the empty text.
        if (child.HasAttribute(attribute) && child.Attribute(attribute) == value) {
            child.SetAttribute(attribute, newValue);
            return true;
        }
    }
    return changed;
}

// A radio group's element is an "exclGroup": it goes like a field's, or
// its removal would leave the group behind.
bool DeleteTemplateField(XmlNode node, const std::string& name, int32_t depth) {
    if (depth > kMaxWalkDepth) return false;
    bool deleted = false;
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (IsFieldLike(child.NodeName())) {
            if (child.HasAttribute("name") && child.Attribute("name") == name) {
                node.RemoveChild(child);
                return true;
            }
            continue;
        }
        if (child.HasChildNodes()) deleted = DeleteTemplateField(child, name, depth + 1) || deleted;
    }
    return deleted;
}

// The first "field" element named `name` in document order.
XmlNode FindTemplateField(XmlNode node, const std::string& name, int32_t depth) {
    if (depth > kMaxWalkDepth) return {};
    for (XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (!child.IsElement()) continue;
        if (child.NodeName() == "field" && child.HasAttribute("name") && child.Attribute("name") == name) return child;
        if (XmlNode found = FindTemplateField(child, name, depth + 1)) return found;
    }
    return {};
}

std::unique_ptr<core::TqzPDIndirectRef> NewStreamObject(TqzPDBaseDoc& baseDoc, const std::string& data) {
    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    auto length = std::make_unique<core::TqzPDInteger>(0);
    length->SetValue(static_cast<int64_t>(data.size()));
    dict->Add("Length", std::move(length));
    auto stream = std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(data), std::move(dict));
    stream->SetIsChanged(true);
    const core::TqzPDBaseObject* added = baseDoc.AddNewObject(std::move(stream));
    return std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0);
}

// Marks the form changed, and the catalog when the form sits in it, so that
// an incremental save writes the new /XFA.
void MarkFormChanged(TqzPDCatalog& catalog, core::TqzPDDictionary& form) {
    form.SetIsChanged(true);
    if (form.IsDirect() && catalog.GetDict() != nullptr) catalog.GetDict()->SetIsChanged(true);
}

bool IsPacketName(const core::TqzPDBaseObject* object, const std::string& name) {
    return object != nullptr && object->IsString() &&
           static_cast<const core::TqzPDString*>(object)->GetBytes() == name;
}

}  // namespace

TqzPDXFADocument::TqzPDXFADocument(TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, AParentElement, nullptr),
      FDocument(AParentDoc) {}

TqzPDXFADocument::TqzPDXFADocument(TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   const std::string& ADataSetStream, const std::string& ATemplateStream)
    : TqzPDXFADocument(AParentDoc, AParentElement) {
    if (!ADataSetStream.empty()) {
        FDataSetDoc.LoadFromBytes(ADataSetStream);
        FDataRootNode = FDataSetDoc.DocumentElement();
    }
    if (!ATemplateStream.empty()) {
        FTemplateDoc.LoadFromBytes(ATemplateStream);
        FTempRootNode = FTemplateDoc.DocumentElement();
    }
}

std::unique_ptr<TqzPDXFADocument> TqzPDXFADocument::FromXdp(TqzPDDocument* AParentDoc,
                                                            core::TqzPDElement* AParentElement,
                                                            const std::string& AXdp) {
    std::unique_ptr<TqzPDXFADocument> xfa(new TqzPDXFADocument(AParentDoc, AParentElement));
    xfa->FSingleStream = true;
    xfa->FTemplateDoc.LoadFromBytes(AXdp);
    const XmlNode root = xfa->FTemplateDoc.DocumentElement();
    for (XmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
        if (!child.IsElement()) continue;
        const std::string name = child.NodeName();
        if (LocalName(name) == "template" && !xfa->FTempRootNode) xfa->FTempRootNode = child;
        if (LocalName(name) == "datasets" && !xfa->FDataRootNode) xfa->FDataRootNode = child;
    }
    return xfa;
}

TqzPDXFADocument::~TqzPDXFADocument() = default;

void TqzPDXFADocument::MarkChanged(XmlNode node) {
    const XmlNode top = TopOf(node);
    if (FTempRootNode && TopOf(FTempRootNode) == top) FTemplateChanged = true;
    if (FDataRootNode && TopOf(FDataRootNode) == top) FDataSetChanged = true;
}

void TqzPDXFADocument::GetNodeValue(XmlNode ARootNode, const std::string& ANodeName, std::string& Value) {
    if (ARootNode) GetValueIn(ARootNode, Utf8(ANodeName), Value, 0);
}

bool TqzPDXFADocument::SetNodeValue(XmlNode ARootNode, const std::string& ANodeName, const std::string& AValue) {
    return SetNodeValueUtf8(ARootNode, ANodeName, Utf8(AValue));
}

bool TqzPDXFADocument::SetNodeValueUtf8(XmlNode ARootNode, const std::string& ANodeName, const std::string& AValue) {
    if (!ARootNode) return false;
    if (!ForNamedChild(ARootNode, Utf8(ANodeName), [&AValue](XmlNode, XmlNode child) { child.SetText(AValue); }, 0))
        return false;
    MarkChanged(ARootNode);
    return true;
}

void TqzPDXFADocument::UpdateNodeAt(XmlNode ARootNode, const std::string& ANodeName,
                                    const std::string& ANewNodeValue, const std::string& ANewNodeName) {
    if (!ARootNode) return;
    const std::string value = Utf8(ANewNodeValue);
    const std::string name = Utf8(ANewNodeName);
    const bool changed = ForNamedChild(
        ARootNode, Utf8(ANodeName),
        [&value, &name](XmlNode parent, XmlNode child) {
            XmlNode added = parent.InsertChildElementBefore(name, child);
            parent.RemoveChild(child);
            added.SetText(value);
        },
        0);
    if (changed) MarkChanged(ARootNode);
}

void TqzPDXFADocument::SetNodeName(XmlNode ARootNode, const std::string& ANodeName, const std::string& ANewNodeName) {
    SetAttributes(ARootNode, "name", ANewNodeName, ANodeName);
}

void TqzPDXFADocument::SetAttributes(XmlNode ARootNode, const std::string& AAttribute, const std::string& ANewValue,
                                     const std::string& AValue) {
    if (ARootNode && SetFieldAttribute(ARootNode, Utf8(AAttribute), Utf8(ANewValue), Utf8(AValue), 0))
        MarkChanged(ARootNode);
}

std::vector<std::string> TqzPDXFADocument::GetFieldItems(const std::string& ANodeName) {
    std::vector<std::string> items;
    const XmlNode field = FTempRootNode ? FindTemplateField(FTempRootNode, Utf8(ANodeName), 0) : XmlNode();
    for (XmlNode child = field ? field.FirstChild() : XmlNode(); child; child = child.NextSibling()) {
        if (!child.IsElement() || child.NodeName() != "items") continue;
        for (XmlNode item = child.FirstChild(); item; item = item.NextSibling()) {
            if (item.IsElement()) items.push_back(platform::Utf8ToCodePage(item.Text()));
        }
        break;
    }
    return items;
}

void TqzPDXFADocument::DeleteNodeInDataSets(XmlNode ARootNode, const std::string& ANodeName) {
    if (!ARootNode) return;
    if (ForNamedChild(ARootNode, Utf8(ANodeName), [](XmlNode parent, XmlNode child) { parent.RemoveChild(child); }, 0))
        MarkChanged(ARootNode);
}

void TqzPDXFADocument::DeleteNodeInTemplate(XmlNode ARootNode, const std::string& ANodeName) {
    if (ARootNode && DeleteTemplateField(ARootNode, Utf8(ANodeName), 0)) MarkChanged(ARootNode);
}

void TqzPDXFADocument::Update() {
    if (FSingleStream) {
        if (FTemplateChanged || FDataSetChanged) UpdateXdpStream();
    } else {
        if (FTemplateChanged) UpdateXFAObj("template", PacketBody(FTemplateDoc.SaveToBytes()));
        if (FDataSetChanged) UpdateXFAObj("datasets", PacketBody(FDataSetDoc.SaveToBytes()));
    }
    FTemplateChanged = false;
    FDataSetChanged = false;
}

void TqzPDXFADocument::UpdateXFAObj(const std::string& name, const std::string& body) {
    TqzPDCatalog* catalog = FDocument != nullptr ? FDocument->GetCatalog() : nullptr;
    core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    core::TqzPDBaseObject* xfa = form != nullptr ? form->LookUp("XFA") : nullptr;
    if (xfa == nullptr || !xfa->IsArray()) return;
    auto* array = static_cast<core::TqzPDArray*>(xfa);
    // The rest of a packet that was split now stands in the first part. The
    // other parts go in one pass: removed one by one, the entries after them
    // would move once for each, and a file may split a packet a million ways.
    const int32_t length = array->GetLength();
    std::vector<bool> isPart(static_cast<size_t>(length), false);
    for (int32_t i = 0; i + 1 < length;) {
        isPart[static_cast<size_t>(i)] = IsPacketName(array->Get(i), name);
        i += isPart[static_cast<size_t>(i)] ? 2 : 1;
    }
    auto& entries = array->GetArray()->Elements();
    std::vector<std::unique_ptr<core::TqzPDBaseObject>> removed;
    bool placed = false;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size();) {
        if (!isPart[i]) {
            entries[kept++] = std::move(entries[i++]);
            continue;
        }
        if (!placed) {
            removed.push_back(std::move(entries[i + 1]));
            entries[i + 1] = NewStreamObject(*FDocument->GetBaseDoc(), body);
            entries[kept++] = std::move(entries[i]);
            entries[kept++] = std::move(entries[i + 1]);
            placed = true;
        } else {
            removed.push_back(std::move(entries[i]));
            removed.push_back(std::move(entries[i + 1]));
        }
        i += 2;
    }
    entries.resize(kept);
    core::DestroyObjects(removed);
    array->SetIsChanged(true);
    MarkFormChanged(*catalog, *form);
}

void TqzPDXFADocument::UpdateXdpStream() {
    TqzPDCatalog* catalog = FDocument != nullptr ? FDocument->GetCatalog() : nullptr;
    core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    const core::TqzPDBaseObject* xfa = form != nullptr ? form->LookUp("XFA") : nullptr;
    // The form's XFA was dropped (or replaced) since it was read.
    if (xfa == nullptr || !xfa->IsStream()) return;
    form->SetKeyValue("XFA", NewStreamObject(*FDocument->GetBaseDoc(), FTemplateDoc.SaveToBytes()));
    MarkFormChanged(*catalog, *form);
}

}  // namespace qz::document
