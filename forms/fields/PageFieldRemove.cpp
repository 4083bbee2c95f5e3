// Finding a page's form fields and taking one out of the page and the form.
// Nothing is deleted: the dictionaries stay in the object table and the
// writer leaves them out once nothing refers to them; so everything that
// refers to the field or its widgets goes: its entry in /Fields (or in its
// parent's /Kids), in the calculation order /CO, in the /Annots of every
// page a widget of it lies on, in those pages' annotation lists and in the
// catalog's field list. The field's elements in the form's XFA template
// and data go as well.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDXFADocument.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PageFields.h"

namespace qz::forms {

namespace {

// Field trees are a few levels deep; a /Kids chain deeper than this is a
// hostile file and is not followed further.
constexpr size_t kMaxFieldTreeDepth = 64;
// Objects gathered under one field at most; beyond it the file is hostile.
constexpr size_t kMaxFieldParts = 100000;

core::TqzPDArray* ArrayOf(core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<core::TqzPDArray*>(object) : nullptr;
}

// The identity an entry is compared by: the object number of an indirect
// object, else the object itself.
struct TqzPartSet {
    std::unordered_set<uint32_t> Numbers;
    std::unordered_set<const core::TqzPDBaseObject*> Direct;

    void Insert(const core::TqzPDBaseObject* object) {
        if (object->IsDirect()) {
            Direct.insert(object);
        } else {
            Numbers.insert(object->GetObjNumber());
        }
    }
    // Whether the stored entry `stored` (a reference or a direct object)
    // stands for one of the parts.
    bool Holds(const core::TqzPDBaseObject* stored) const {
        if (stored == nullptr) return false;
        if (stored->IsIndirectRef() || !stored->IsDirect()) return Numbers.count(stored->GetObjNumber()) != 0;
        return Direct.count(stored) != 0;
    }
    size_t Size() const { return Numbers.size() + Direct.size(); }
};

// Takes entry `index` out of `array`. A direct entry is the object itself,
// which elements elsewhere may still point at: it moves into the object
// table, unreferenced (so never written), instead of being freed.
void TakeOut(document::TqzPDBaseDoc& baseDoc, core::TqzPDArray& array, int32_t index) {
    auto& elements = array.GetArray()->Elements();
    const auto at = static_cast<size_t>(index);
    if (at < elements.size() && elements[at] != nullptr && !elements[at]->IsIndirectRef()) {
        std::unique_ptr<core::TqzPDBaseObject> entry = std::move(elements[at]);
        elements.erase(elements.begin() + index);
        baseDoc.AddNewObject(std::move(entry));
    } else {
        array.Remove(index);
    }
    array.SetIsChanged(true);
}

// Takes every entry of `array` that stands for a part out; true when any.
bool TakeOutParts(document::TqzPDBaseDoc& baseDoc, core::TqzPDArray* array, const TqzPartSet& parts) {
    if (array == nullptr) return false;
    bool removed = false;
    for (int32_t i = array->GetLength() - 1; i >= 0; --i) {
        if (parts.Holds(array->GetRefObj(i))) {
            TakeOut(baseDoc, *array, i);
            removed = true;
        }
    }
    return removed;
}

// The field's dictionary and everything under it through /Kids (its
// widgets, its kid fields), each once.
TqzPartSet GatherParts(core::TqzPDDictionary& field) {
    TqzPartSet parts;
    std::vector<std::pair<core::TqzPDDictionary*, size_t>> pending = {{&field, 0}};
    parts.Insert(&field);
    while (!pending.empty() && parts.Size() < kMaxFieldParts) {
        auto [dict, depth] = pending.back();
        pending.pop_back();
        core::TqzPDArray* kids = depth < kMaxFieldTreeDepth ? ArrayOf(dict->LookUp("Kids")) : nullptr;
        if (kids == nullptr) continue;
        for (int32_t i = 0; i < kids->GetLength(); ++i) {
            const core::TqzPDBaseObject* stored = kids->GetRefObj(i);
            core::TqzPDDictionary* kid = document::AsDictionary(kids->Get(i));
            if (kid == nullptr || parts.Holds(stored) || parts.Holds(kid)) continue;
            parts.Insert(kid);
            pending.emplace_back(kid, depth + 1);
        }
    }
    return parts;
}

// Takes the field's entry out of /Fields or the /Kids array of the node that
// holds it, searching the tree without recursion; true when found.
bool TakeOutOfTree(document::TqzPDBaseDoc& baseDoc, core::TqzPDArray& fields, const TqzPartSet& target) {
    std::unordered_set<const core::TqzArray*> searched;
    std::vector<std::pair<core::TqzPDArray*, size_t>> pending = {{&fields, 0}};
    while (!pending.empty()) {
        auto [array, depth] = pending.back();
        pending.pop_back();
        if (!searched.insert(array->GetArray().get()).second) continue;
        for (int32_t i = array->GetLength() - 1; i >= 0; --i) {
            if (target.Holds(array->GetRefObj(i))) {
                TakeOut(baseDoc, *array, i);
                return true;
            }
            core::TqzPDDictionary* node = document::AsDictionary(array->Get(i));
            core::TqzPDArray* kids = node != nullptr && depth < kMaxFieldTreeDepth ? ArrayOf(node->LookUp("Kids")) : nullptr;
            if (kids != nullptr) pending.emplace_back(kids, depth + 1);
        }
    }
    return false;
}

bool ElementIsPart(const core::TqzPDElement* element, const TqzPartSet& parts) {
    const core::TqzPDBaseObject* object = element != nullptr ? element->GetBaseObject() : nullptr;
    return object != nullptr && parts.Holds(object);
}

}  // namespace

// ---- the page's fields ----

std::vector<TqzPDFormField*> TqzPDPageFields::GetFormFields() {
    std::vector<TqzPDFormField*> fields;
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    if (list == nullptr) return fields;
    for (core::TqzPDElement* element : *list) {
        if (auto* field = dynamic_cast<TqzPDFormField*>(element)) fields.push_back(field);
    }
    return fields;
}

int32_t TqzPDPageFields::GetFormFieldCount() { return static_cast<int32_t>(GetFormFields().size()); }

TqzPDFormField* TqzPDPageFields::GetFormField(int32_t position) {
    const std::vector<TqzPDFormField*> fields = GetFormFields();
    if (position < 1 || static_cast<size_t>(position) > fields.size()) return nullptr;
    return fields[static_cast<size_t>(position - 1)];
}

TqzPDFormField* TqzPDPageFields::GetFormField(const std::string& name) {
    const std::vector<TqzPDFormField*> fields = GetFormFields();
    for (TqzPDFormField* field : fields) {
        if (field->GetFieldName() == name) return field;
    }
    for (TqzPDFormField* field : fields) {
        if (field->GetFullQualifiedName() == name) return field;
    }
    return nullptr;
}

// ---- removal ----

void TqzPDPageFields::RemoveFormField(int32_t position) {
    if (TqzPDFormField* field = GetFormField(position)) RemoveFormField(*field);
}

void TqzPDPageFields::RemoveFormField(const std::string& name) {
    if (TqzPDFormField* field = GetFormField(name)) RemoveFormField(*field);
}

void TqzPDPageFields::RemoveFormField(TqzPDFormField& field) {
    core::TqzPDDictionary* dict = document::AsDictionary(field.GetBaseObject());
    document::TqzPDDocument* document = FPage.GetDocument();
    if (dict == nullptr || document == nullptr) return;
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    const TqzPartSet parts = GatherParts(*dict);
    TqzPartSet self;
    self.Insert(dict);

    document::TqzPDCatalog* catalog = document->GetCatalog();
    // The XFA form names the field without the index an XFA-made form adds
    // to its partial name ("name[0]"); its design and its data go with it.
    if (document::TqzPDXFADocument* xfa = field.GetXFA()) {
        const std::string xfaName = TqzPDFormField::SubStr(field.GetFieldName(), '[');
        xfa->DeleteNodeInTemplate(xfa->GetTemplateRoot(), xfaName);
        xfa->DeleteNodeInDataSets(xfa->GetDataSetRoot(), xfaName);
    }
    core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    if (form != nullptr) {
        if (core::TqzPDArray* fields = ArrayOf(form->LookUp("Fields"))) TakeOutOfTree(baseDoc, *fields, self);
        if (TakeOutParts(baseDoc, ArrayOf(form->LookUp("CO")), parts)) form->SetIsChanged(true);
    }

    // This page, and every page a widget names as its own.
    std::vector<document::TqzPDPage*> pages = {&FPage};
    std::unordered_set<uint32_t> seenPages;
    if (FPage.GetDict() != nullptr) seenPages.insert(FPage.GetDict()->GetObjNumber());
    for (uint32_t number : parts.Numbers) {
        core::TqzPDDictionary* part = document::AsDictionary(baseDoc.GetObject(number));
        const core::TqzPDBaseObject* pageRef = part != nullptr ? part->LookupRefObj("P") : nullptr;
        if (pageRef == nullptr || !pageRef->IsIndirectRef() || !seenPages.insert(pageRef->GetObjNumber()).second) {
            continue;
        }
        if (document::TqzPDPage* page = document->GetPageByIndRef(part->LookupRefObj("P"))) pages.push_back(page);
    }
    for (document::TqzPDPage* page : pages) {
        core::TqzPDDictionary* pageDict = page->GetDict();
        if (pageDict != nullptr && TakeOutParts(baseDoc, ArrayOf(pageDict->LookUp("Annots")), parts)) {
            pageDict->SetIsChanged(true);
        }
        if (std::vector<core::TqzPDElement*>* list = page->GetAnnots()) {
            std::erase_if(*list, [&parts](const core::TqzPDElement* element) { return ElementIsPart(element, parts); });
            list->shrink_to_fit();
        }
    }
    if (catalog == nullptr) return;
    // The field and any field below it leave the form's list.
    std::vector<core::TqzPDElement*> gone = {&field};
    for (core::TqzPDElement* element : catalog->GetFormFieldList()) {
        if (element != &field && ElementIsPart(element, parts)) gone.push_back(element);
    }
    for (core::TqzPDElement* element : gone) catalog->RemoveFormFieldElement(element);
}

}  // namespace qz::forms
