#include "document/PDCatalog.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>
#include <string_view>

#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/MemoryStream.h"
#include "document/PDAction.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDBookmark.h"
#include "document/PDDestination.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPageTree.h"
#include "document/PDViewerPref.h"
#include "document/PDXFADocument.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/XmlDocument.h"

namespace qz::document {

namespace {

constexpr std::array<std::string_view, 7> kLayoutNames = {
    "", "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
constexpr std::array<std::string_view, 7> kModeNames = {
    "", "UseNone", "UseThumbs", "UseOutlines", "FullScreen", "UseOC", "UseAttachments"};
// The message of a document action other than the open action that is not a
// script.
constexpr const char* kJavaScriptRequired = "Java Script Action required";
constexpr std::array<std::string_view, 6> kTriggerKeys = {"WC", "WS", "DS", "WP", "DP", ""};

// The index of the name `value` in `names` (the empty first entry excluded);
// 0 when it is not there.
template <size_t N>
size_t FindName(const core::TqzPDBaseObject* value, const std::array<std::string_view, N>& names) {
    if (value == nullptr || !value->IsName()) return 0;
    return NameIndex(names, static_cast<const core::TqzPDName*>(value)->GetValue());
}

std::unique_ptr<core::TqzPDIndirectRef> Reference(const core::TqzPDBaseObject& object) {
    return std::make_unique<core::TqzPDIndirectRef>(object.GetObjNumber(), object.GetGenNumber());
}

void PutName(core::TqzPDDictionary& dict, std::string_view key, std::string_view name) {
    auto value = std::make_unique<core::TqzPDName>("");
    value->SetName(name);
    PutEntry(dict, key, std::move(value));
}

}  // namespace

TqzPDCatalog::TqzPDCatalog(TqzPDDocument* document, core::TqzPDElement* parentElement,
                           core::TqzPDBaseObject* baseObject)
    : core::TqzPDElement(document != nullptr ? document->GetBaseDoc() : nullptr, parentElement, baseObject),
      FDocument(document) {}

TqzPDCatalog::~TqzPDCatalog() {
    FViewerPref.reset();
    FPageTree.reset();
    FBookmarkRoot.reset();
    FPDXFADoc.reset();
}

core::TqzPDDictionary* TqzPDCatalog::GetDict() const { return AsDict(FBaseObject); }

void TqzPDCatalog::Update() {
    if (FPageTree != nullptr) FPageTree->Update();
    if (FViewerPref != nullptr) FViewerPref->Update();
    if (FPDXFADoc != nullptr) FPDXFADoc->Update();
}

TqzPDPageTree* TqzPDCatalog::GetPageTree() {
    if (FPageTree == nullptr) {
        core::TqzPDDictionary* dict = GetDict();
        core::TqzPDDictionary* pages = dict != nullptr ? AsDict(dict->LookUp("Pages")) : nullptr;
        if (pages == nullptr) throw core::ExNoPageTreeObj();
        FPageTree = std::make_unique<TqzPDPageTree>(FDocument, this, pages);
    }
    return FPageTree.get();
}

void TqzPDCatalog::ReadPageTree() {
    core::TqzPDDictionary* dict = GetDict();
    if (FPageTree == nullptr && (dict == nullptr || AsDict(dict->LookUp("Pages")) == nullptr)) return;
    GetPageTree()->RequestPages(1, 0);
}

TqzPDPage* TqzPDCatalog::GetPage(int32_t pageNumber) { return GetPageTree()->GetPage(pageNumber); }

TqzPDViewerPref* TqzPDCatalog::GetViewerPref() {
    if (FViewerPref == nullptr) {
        core::TqzPDDictionary* dict = GetDict();
        core::TqzPDDictionary* prefs = dict != nullptr ? AsDict(dict->LookUp("ViewerPreferences")) : nullptr;
        if (prefs == nullptr && dict != nullptr) {
            // The preferences always get a dictionary to write into; an entry
            // of another kind is replaced by it.
            auto added = std::make_unique<core::TqzPDDictionary>(FDocument->GetBaseDoc());
            prefs = added.get();
            if (dict->LookupRefObj("ViewerPreferences") == nullptr) {
                dict->Add("ViewerPreferences", std::move(added));
            } else {
                dict->SetKeyValue("ViewerPreferences", std::move(added));
            }
        }
        FViewerPref = std::make_unique<TqzPDViewerPref>(FDocument, this, prefs);
    }
    return FViewerPref.get();
}

TqzPDLayoutMode TqzPDCatalog::GetPageLayout() {
    if (FPageLayout == TqzPDLayoutMode::lmNone) {
        if (core::TqzPDDictionary* dict = GetDict()) {
            FPageLayout = static_cast<TqzPDLayoutMode>(FindName(dict->LookUp("PageLayout"), kLayoutNames));
        }
    }
    return FPageLayout;
}

void TqzPDCatalog::SetPageLayout(TqzPDLayoutMode value) {
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    FPageLayout = value;
    PutName(*dict, "PageLayout", kLayoutNames[static_cast<size_t>(value)]);
}

TqzPDPageMode TqzPDCatalog::GetPageMode() {
    if (FPageMode == TqzPDPageMode::pmNone) {
        if (core::TqzPDDictionary* dict = GetDict()) {
            FPageMode = static_cast<TqzPDPageMode>(FindName(dict->LookUp("PageMode"), kModeNames));
        }
    }
    return FPageMode;
}

void TqzPDCatalog::SetPageMode(TqzPDPageMode value) {
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    FPageMode = value;
    PutName(*dict, "PageMode", kModeNames[static_cast<size_t>(value)]);
}

void TqzPDCatalog::AddAction(TqzPDAction& action, TqzDocActionTrigger triggerType) {
    if (triggerType == TqzDocActionTrigger::atBeforeDocOpen) {
        if (core::TqzPDDictionary* dict = GetDict()) dict->SetKeyValue("OpenAction", CreateActionDict(action));
        return;
    }
    auto* script = dynamic_cast<TqzPDJavaScriptAction*>(&action);
    if (script == nullptr || action.GetType() != TqzPDActionType::actionJavaScript) {
        throw platform::Exception(kJavaScriptRequired);
    }
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    auto entry = std::make_unique<core::TqzPDDictionary>(FDocument->GetBaseDoc());
    entry->Add("S", std::make_unique<core::TqzPDName>("JavaScript"));
    entry->Add("JS", std::make_unique<core::TqzPDString>(script->GetJavaScript(), false));
    const std::string_view key = kTriggerKeys[static_cast<size_t>(triggerType)];
    if (core::TqzPDDictionary* actions = AsDict(dict->LookUp("AA"))) {
        actions->SetKeyValue(key, std::move(entry));
        return;
    }
    auto actions = std::make_unique<core::TqzPDDictionary>(FDocument->GetBaseDoc());
    actions->Add(key, std::move(entry));
    dict->SetKeyValue("AA", std::move(actions));
}

std::unique_ptr<core::TqzPDDictionary> TqzPDCatalog::CreateActionDict(TqzPDAction& action) {
    return document::CreateActionDict(action, *FDocument);
}

std::unique_ptr<core::TqzPDArray> TqzPDCatalog::CreateDestArray(TqzPDDestination& destination) {
    return document::CreateDestArray(destination, TqzDestYAxis::AsStored);
}

void TqzPDCatalog::RemoveAction(TqzDocActionTrigger triggerType) {
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr || triggerType == TqzDocActionTrigger::atBeforeDocOpen) return;
    core::TqzPDDictionary* actions = AsDict(dict->LookUp("AA"));
    if (actions == nullptr) return;
    const std::string_view key = kTriggerKeys[static_cast<size_t>(triggerType)];
    if (actions->LookupRefObj(key) != nullptr) actions->Remove(key);
}

void TqzPDCatalog::RemovePerms() {
    core::TqzPDDictionary* dict = GetDict();
    if (dict != nullptr && dict->LookupRefObj("Perms") != nullptr) dict->Remove("Perms");
}

core::TqzPDDictionary* TqzPDCatalog::GetAcroFormFieldDict() {
    // Looked up again while absent: a merge may add the form later.
    if (FAcroFormFields == nullptr) {
        core::TqzPDDictionary* dict = GetDict();
        FAcroFormFields = dict != nullptr ? AsDict(dict->LookUp("AcroForm")) : nullptr;
    }
    return FAcroFormFields;
}

void TqzPDCatalog::RemoveXFA() {
    // Looked up afresh: the form may have been added since the first look.
    core::TqzPDDictionary* dict = GetDict();
    core::TqzPDDictionary* form = dict != nullptr ? AsDict(dict->LookUp("AcroForm")) : nullptr;
    if (form != nullptr && form->LookupRefObj("XFA") != nullptr) form->Remove("XFA");
}

namespace {

constexpr uint32_t kPacketBlock = 64 * 1024;

// Appends the decoded data of `object` (when it is a stream) to `out`, in
// blocks read through `block` (kPacketBlock bytes, made once for all the
// entries of /XFA, which the file may list by the million); a packet beyond
// the XML size limit is refused before it is held.
bool AppendPacket(core::TqzPDBaseObject* object, std::string& out, std::string& block) {
    if (object == nullptr || !object->IsStream()) return false;
    auto* stream = static_cast<core::TqzPDStream*>(object);
    if (stream->GetStream() == nullptr) return false;
    stream->Reset();
    for (;;) {
        const int32_t got = stream->Read(reinterpret_cast<uint8_t*>(block.data()), kPacketBlock);
        if (got <= 0) break;
        if (static_cast<int64_t>(out.size()) + got > platform::kMaxXmlBytes) {
            throw platform::EXmlError(platform::kXmlTooLargeMessage);
        }
        out.append(block, 0, static_cast<size_t>(got));
    }
    stream->Reset();
    return true;
}

}  // namespace

std::shared_ptr<platform::MemoryStream> TqzPDCatalog::GetMetadata() {
    if (FMetadata != nullptr) return FMetadata;
    core::TqzPDDictionary* dict = GetDict();
    core::TqzPDBaseObject* metadata = dict != nullptr ? dict->LookUp("Metadata") : nullptr;
    // Metadata of another kind than a stream is not metadata.
    if (metadata == nullptr || !metadata->IsStream()) return nullptr;
    auto* stream = static_cast<core::TqzPDStream*>(metadata);
    // Bounded like any XML packet: a compressed stream can decode to
    // gigabytes, and every save that keeps the packet in step reads it.
    std::string bytes;
    std::string block(kPacketBlock, '\0');
    AppendPacket(stream, bytes, block);
    auto copy = std::make_shared<platform::MemoryStream>();
    copy->WriteString(bytes);
    FMetadata = copy;
    return FMetadata;
}

void TqzPDCatalog::SetXMPMetadata(const std::string& metadata) {
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    TqzPDBaseDoc* baseDoc = FDocument->GetBaseDoc();
    auto streamDict = std::make_unique<core::TqzPDDictionary>(baseDoc);
    streamDict->Add("Type", std::make_unique<core::TqzPDName>("Metadata"));
    streamDict->Add("Subtype", std::make_unique<core::TqzPDName>("XML"));
    auto length = std::make_unique<core::TqzPDInteger>(0);
    length->SetValue(static_cast<int64_t>(metadata.size()));
    streamDict->Add("Length", std::move(length));
    auto stream = std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(metadata),
                                                      std::move(streamDict));
    stream->SetIsChanged(true);
    core::TqzPDBaseObject* added = baseDoc->AddNewObject(std::move(stream));
    dict->SetKeyValue("Metadata", std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0));
    // The copy of the old packet goes: an edit read after this one must build
    // on this packet, or the two edits would lose the first.
    FMetadata.reset();
}

// ---- outline ----

TqzPDBookmark* TqzPDCatalog::GetBookmarkRoot() {
    if (FBookmarkRoot != nullptr) return FBookmarkRoot.get();
    core::TqzPDDictionary* dict = GetDict();
    core::TqzPDDictionary* outlines = dict != nullptr ? IndirectDict(FDocument, *dict, "Outlines") : nullptr;
    if (outlines == nullptr) {
        // An /Outlines of another kind holds no outline: it is replaced.
        TqzPDBaseDoc* baseDoc = FDocument->GetBaseDoc();
        outlines = static_cast<core::TqzPDDictionary*>(
            baseDoc->AddNewObject(std::make_unique<core::TqzPDDictionary>(baseDoc)));
        if (dict != nullptr) dict->SetKeyValue("Outlines", Reference(*outlines));
    }
    FBookmarkRoot = std::make_unique<TqzPDBookmark>(FDocument, nullptr, outlines);
    return FBookmarkRoot.get();
}

TqzPDBookmark* TqzPDCatalog::InsertNewBookmark(const std::string& title, TqzPDDestination* destination,
                                               const TqzPDOutlineFlag& outlineFlag, TqzPDAction* action) {
    core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return FBookmarkRoot.get();
    if (AsDict(dict->LookUp("Outlines")) != nullptr) return GetBookmarkRoot();
    TqzPDBaseDoc* baseDoc = FDocument->GetBaseDoc();
    auto* item = static_cast<core::TqzPDDictionary*>(
        baseDoc->AddNewObject(std::make_unique<core::TqzPDDictionary>(baseDoc)));
    item->Add("Title", MakeTextString(title));
    item->Add("F", std::make_unique<core::TqzPDInteger>((outlineFlag.Bold ? 2 : 0) + (outlineFlag.Italic ? 1 : 0)));
    WriteOutlineTarget(*item, destination, action);
    auto* outlines = static_cast<core::TqzPDDictionary*>(
        baseDoc->AddNewObject(std::make_unique<core::TqzPDDictionary>(baseDoc)));
    outlines->Add("First", Reference(*item));
    outlines->Add("Last", Reference(*item));
    outlines->Add("Count", std::make_unique<core::TqzPDInteger>(1));
    // Every outline item names its parent; readers that walk up need it.
    item->Add("Parent", Reference(*outlines));
    dict->SetKeyValue("Outlines", Reference(*outlines));
    FBookmarkRoot = std::make_unique<TqzPDBookmark>(FDocument, this, item);
    return FBookmarkRoot.get();
}

void TqzPDCatalog::WriteOutlineTarget(core::TqzPDDictionary& item, TqzPDDestination* destination,
                                      TqzPDAction* action) {
    if (destination != nullptr) {
        if (destination->GetDisplayOption() != TqzPageDisplayOptions::None) {
            item.Add("Dest", CreateDestArray(*destination));
        }
    } else if (action != nullptr) {
        item.Add("A", CreateActionDict(*action));
    }
}

// ---- form fields ----

namespace {

struct FieldNode {
    core::TqzPDBaseObject* Object;
    TqzFormFieldVals Values;
    int32_t Depth;
    // An ancestor has its own /FT, which a named node without one inherits.
    bool InheritsType;
};

// A field's partial name or default value as 8-bit text: UTF-16 (after
// FE FF, as hexadecimal digits of either case or as bytes) and UTF-8 (after
// EF BB BF) through the code page; other strings as their bytes.
std::string FieldNameText(const core::TqzPDBaseObject& string) {
    const std::string bytes = static_cast<const core::TqzPDString&>(string).GetBytes();
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                                  static_cast<uint8_t>(bytes[i + 1])));
        }
        return platform::Utf16ToCodePage(units);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return platform::Utf8ToCodePage(std::string_view(bytes).substr(3));
    }
    return bytes;
}

// The length of the form's /Fields array; -1 without one.
int32_t FieldsLength(const core::TqzPDDictionary* form) {
    const core::TqzPDBaseObject* fields = form != nullptr ? form->LookUp("Fields") : nullptr;
    return fields != nullptr && fields->IsArray() ? static_cast<const core::TqzPDArray*>(fields)->GetLength() : -1;
}

bool IsIndirect(const core::TqzPDBaseObject* object) {
    return object != nullptr && object->GetObjNumber() != core::kDirectObject;
}

}  // namespace

void TqzPDCatalog::ProcessAcroFormField(core::TqzPDDictionary* acroFormDict) {
    // A walk again keeps the elements already made (pages and callers hold
    // them) and makes elements only for dictionaries new to the form.
    std::unordered_map<const core::TqzPDBaseObject*, core::TqzPDElement*> made;
    for (core::TqzPDElement* field : FFormFieldList) made.emplace(field->GetBaseObject(), field);
    FFormFieldsWalked = true;
    FFormFieldList.clear();
    FFieldIndex.clear();
    FFieldIndexSize = 0;
    FWalkedFieldsLength = FieldsLength(acroFormDict);
    if (acroFormDict == nullptr) return;
    TqzFormFieldVals formValues;
    if (core::TqzPDDictionary* resources = AsDict(acroFormDict->LookUp("DR"))) {
        formValues.FontDict = resources->LookUp("Font");
    }
    ReadStringEntry(*acroFormDict, "DA", formValues.DAValue);
    const core::TqzPDBaseObject* fields = acroFormDict->LookUp("Fields");
    // /Fields of another kind lists no field.
    if (fields == nullptr || !fields->IsArray()) return;
    const auto& roots = static_cast<const core::TqzPDArray&>(*fields);

    // Depth first in document order, without recursion: a /Kids chain of any
    // length costs heap, not stack.
    std::vector<FieldNode> pending;
    for (int32_t i = roots.GetLength() - 1; i >= 0; --i) pending.push_back({roots.Get(i), formValues, 0, false});
    std::unordered_set<const core::TqzPDBaseObject*> visited;
    while (!pending.empty()) {
        FieldNode node = std::move(pending.back());
        pending.pop_back();
        core::TqzPDDictionary* dict = AsDict(node.Object);
        if (dict == nullptr || node.Depth > kMaxFieldTreeDepth) continue;
        // Each object once: a kid that names an ancestor would loop.
        if (!visited.insert(dict).second) continue;
        TqzFormFieldVals& values = node.Values;
        const core::TqzPDBaseObject* flags = dict->LookUp("F");
        if (flags != nullptr && flags->IsInteger()) {
            values.FFlag = static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<const core::TqzPDInteger*>(flags)->GetValue() & 0xFFFFFFFF));
        }
        // The default value as 8-bit text however it is written: a UTF-16
        // string read the same as a hexadecimal or a literal string, and a
        // name (the usual default of a button) as its text.
        const core::TqzPDBaseObject* defaultValue = dict->LookUp("DV");
        if (defaultValue != nullptr && defaultValue->IsString()) {
            values.DefaultValue = FieldNameText(*defaultValue);
        } else if (defaultValue != nullptr && defaultValue->IsName()) {
            values.DefaultValue = static_cast<const core::TqzPDName*>(defaultValue)->GetValue();
        }
        ReadStringEntry(*dict, "DA", values.DAValue);
        if (core::TqzPDDictionary* resources = AsDict(dict->LookUp("DR"))) {
            if (core::TqzPDBaseObject* fonts = resources->LookUp("Font")) values.FontDict = fonts;
        }
        const core::TqzPDBaseObject* partial = dict->LookUp("T");
        if (partial != nullptr && partial->IsString()) {
            const std::string name = FieldNameText(*partial);
            values.FieldName = values.FieldName.empty() ? name : values.FieldName + "." + name;
        }
        // A named node under a typed ancestor is a field of that type too
        // (its value and widgets are its own), not only nodes that carry /FT.
        const bool ownType = dict->LookupRefObj("FT") != nullptr;
        if (ownType || (node.InheritsType && partial != nullptr && partial->IsString())) {
            const auto known = made.find(dict);
            core::TqzPDElement* field =
                known != made.end() ? known->second : MakeFormFieldElement(*FDocument, this, dict, values);
            if (field != nullptr) FFormFieldList.push_back(field);
        }
        const core::TqzPDBaseObject* kids = dict->LookUp("Kids");
        if (kids == nullptr || !kids->IsArray() || node.Depth >= kMaxFieldTreeDepth) continue;
        const auto& array = static_cast<const core::TqzPDArray&>(*kids);
        for (int32_t i = array.GetLength() - 1; i >= 0; --i) {
            core::TqzPDBaseObject* kid = array.Get(i);
            if (kid != nullptr && kid->IsDict() && !visited.contains(kid)) {
                pending.push_back({kid, values, node.Depth + 1, node.InheritsType || ownType});
            }
        }
    }
}

std::vector<core::TqzPDElement*>& TqzPDCatalog::GetFormFieldList() {
    if (!FFormFieldsWalked) ProcessAcroFormField(GetAcroFormFieldDict());
    return FFormFieldList;
}

core::TqzPDElement* TqzPDCatalog::GetAcroFormField(core::TqzPDBaseObject* formFieldObj) {
    if (formFieldObj == nullptr) return nullptr;
    const std::vector<core::TqzPDElement*>& fields = GetFormFieldList();
    if (FFieldIndexSize != fields.size()) {
        FFieldIndex.clear();
        for (core::TqzPDElement* field : fields) {
            const core::TqzPDBaseObject* object = field->GetBaseObject();
            if (IsIndirect(object)) FFieldIndex.emplace(object->GetObjNumber(), field);
        }
        FFieldIndexSize = fields.size();
    }
    const auto byObject = [&](const core::TqzPDBaseObject* object) -> core::TqzPDElement* {
        if (object == nullptr) return nullptr;
        if (IsIndirect(object)) {
            const auto found = FFieldIndex.find(object->GetObjNumber());
            return found != FFieldIndex.end() ? found->second : nullptr;
        }
        // A direct field dictionary has no number: it is found by identity.
        for (core::TqzPDElement* field : fields) {
            if (field->GetBaseObject() == object) return field;
        }
        return nullptr;
    };
    if (core::TqzPDElement* field = byObject(formFieldObj)) return field;
    const core::TqzPDDictionary* dict = AsDict(formFieldObj);
    if (core::TqzPDElement* field = dict != nullptr ? byObject(dict->LookUp("Parent")) : nullptr) return field;
    // Fields joined to the form since the walk (a merge appends them to
    // /Fields): the form is walked again once for them.
    if (!RefreshFormFields()) return nullptr;
    return GetAcroFormField(formFieldObj);
}

bool TqzPDCatalog::RefreshFormFields() {
    core::TqzPDDictionary* form = GetAcroFormFieldDict();
    if (FFormFieldsWalked && FieldsLength(form) == FWalkedFieldsLength) return false;
    ProcessAcroFormField(form);
    return true;
}

TqzPDXFADocument* TqzPDCatalog::GetPDXFADoc() {
    if (FPDXFADoc != nullptr) return FPDXFADoc.get();
    // An XFA form that could not be read is left as it stands, and not read again.
    if (!FXFAError.empty()) return nullptr;
    core::TqzPDDictionary* form = GetAcroFormFieldDict();
    if (form == nullptr) return nullptr;
    core::TqzPDBaseObject* xfa = form->LookUp("XFA");
    if (xfa == nullptr) return nullptr;
    try {
        std::string block(kPacketBlock, '\0');
        if (xfa->IsStream()) {
            // The whole XDP document in one stream.
            std::string xdp;
            if (!AppendPacket(xfa, xdp, block)) return nullptr;
            FPDXFADoc = TqzPDXFADocument::FromXdp(FDocument, this, xdp);
        } else if (xfa->IsArray()) {
            // Name and stream pairs; a packet split over entries of one name is joined.
            auto* array = static_cast<core::TqzPDArray*>(xfa);
            std::string templateText;
            std::string dataSetText;
            bool any = false;
            for (int32_t i = 0; i + 1 < array->GetLength(); ++i) {
                const core::TqzPDBaseObject* name = array->Get(i);
                if (name == nullptr || !name->IsString()) continue;
                const std::string packet = static_cast<const core::TqzPDString*>(name)->GetBytes();
                if (packet == "template") {
                    any = AppendPacket(array->Get(i + 1), templateText, block) || any;
                } else if (packet == "datasets") {
                    any = AppendPacket(array->Get(i + 1), dataSetText, block) || any;
                }
            }
            if (!any) return nullptr;
            FPDXFADoc = std::make_unique<TqzPDXFADocument>(FDocument, this, dataSetText, templateText);
        }
    } catch (const platform::Exception& e) {
        FXFAError = e.what();
        FPDXFADoc.reset();
    }
    return FPDXFADoc.get();
}

void TqzPDCatalog::AddFormFieldElement(core::TqzPDElement* element) {
    std::vector<core::TqzPDElement*>& list = GetFormFieldList();
    if (element != nullptr && std::find(list.begin(), list.end(), element) == list.end()) list.push_back(element);
    // The lookup index is made anew from the list on its next use.
    FFieldIndex.clear();
    FFieldIndexSize = 0;
}

void TqzPDCatalog::RemoveFormFieldElement(core::TqzPDElement* element) {
    std::erase(GetFormFieldList(), element);
    FFieldIndex.clear();
    FFieldIndexSize = 0;
}

}  // namespace qz::document
