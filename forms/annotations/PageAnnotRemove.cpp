// Taking an annotation out of its page. Nothing is deleted: the dictionary
// stays in the object table and the writer leaves it out once nothing
// refers to it; so everything that refers to it here goes: its entry in
// /Annots (or in the /Kids array it was found in), its kids' entries, its
// pop-up, a parent's /Popup that points at it, its entry in the form's
// /Fields, and its element in the page's list.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/annotations/PageAnnotations.h"

namespace qz::forms {

namespace {

// Field trees are a few levels deep; a /Kids chain deeper than this (or
// looping back) is a hostile file and is not searched further.
constexpr int32_t kMaxKidsDepth = 32;

// Whether the stored array entry `stored` stands for `target`: the same
// object number for an indirect one, the very object for a direct one (a
// direct dictionary has no number of its own to compare).
bool SameAnnot(const core::TqzPDBaseObject* stored, const core::TqzPDBaseObject* target) {
    if (stored == nullptr || target == nullptr) return false;
    if (stored->IsIndirectRef()) return !target->IsDirect() && stored->GetObjNumber() == target->GetObjNumber();
    return stored == target;
}

core::TqzPDArray* ArrayOf(core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<core::TqzPDArray*>(object) : nullptr;
}

core::TqzPDDictionary* DictOf(core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsDict() ? static_cast<core::TqzPDDictionary*>(object) : nullptr;
}

// Takes entry `index` out of `array`. A direct entry is the annotation
// itself, which elements elsewhere may still point at: it moves into the
// object table, unreferenced (so never written), instead of being freed.
void TakeOut(document::TqzPDBaseDoc* baseDoc, core::TqzPDArray& array, int32_t index) {
    auto& elements = array.GetArray()->Elements();
    const auto at = static_cast<size_t>(index);
    if (baseDoc != nullptr && at < elements.size() && elements[at] != nullptr && !elements[at]->IsIndirectRef()) {
        std::unique_ptr<core::TqzPDBaseObject> entry = std::move(elements[at]);
        elements.erase(elements.begin() + index);
        baseDoc->AddNewObject(std::move(entry));
    } else {
        array.Remove(index);
    }
    array.SetIsChanged(true);
}

// Removes the first entry of `array` that stands for `target`.
bool RemoveFirst(document::TqzPDBaseDoc* baseDoc, core::TqzPDArray* array, const core::TqzPDBaseObject* target) {
    if (array == nullptr) return false;
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        if (SameAnnot(array->GetRefObj(i), target)) {
            TakeOut(baseDoc, *array, i);
            return true;
        }
    }
    return false;
}

// Removes the first element of the page's list over `target`.
void RemoveFromList(std::vector<core::TqzPDElement*>* list, const core::TqzPDBaseObject* target) {
    if (list == nullptr || target == nullptr) return;
    const auto found = std::find_if(list->begin(), list->end(), [target](const core::TqzPDElement* element) {
        const core::TqzPDBaseObject* object = element != nullptr ? element->GetBaseObject() : nullptr;
        if (object == nullptr) return false;
        if (object == target) return true;
        return !object->IsDirect() && !target->IsDirect() && object->GetObjNumber() == target->GetObjNumber();
    });
    if (found != list->end()) list->erase(found);
}

class TqzAnnotRemoval {
public:
    TqzAnnotRemoval(document::TqzPDPage& page, core::TqzPDArray& annots, std::vector<core::TqzPDElement*>* list,
                    core::TqzPDBaseObject& target)
        : FPage(page),
          FBaseDoc(page.GetDocument() != nullptr ? page.GetDocument()->GetBaseDoc() : nullptr),
          FAnnots(annots),
          FList(list),
          FTarget(target) {}

    // Searches `array` from its last entry to its first, going into /Kids;
    // true once the annotation was found and removed.
    bool Search(core::TqzPDArray& array, int32_t depth) {
        if (depth > kMaxKidsDepth || !FSearched.insert(array.GetArray().get()).second) return false;
        for (int32_t i = array.GetLength() - 1; i >= 0; --i) {
            if (SameAnnot(array.GetRefObj(i), &FTarget)) {
                Remove();
                if (&array != &FAnnots) TakeOut(FBaseDoc, array, i);
                return true;
            }
            core::TqzPDDictionary* entry = DictOf(array.Get(i));
            core::TqzPDArray* kids = entry != nullptr ? ArrayOf(entry->LookUp("Kids")) : nullptr;
            if (kids != nullptr && Search(*kids, depth + 1)) return true;
        }
        return false;
    }

private:
    void Remove() {
        // What it points at is gathered first: a direct entry of /Annots is
        // the annotation itself and changes owner as it is taken out.
        core::TqzPDDictionary* dict = DictOf(&FTarget);
        core::TqzPDArray* kids = dict != nullptr ? ArrayOf(dict->LookUp("Kids")) : nullptr;
        core::TqzPDDictionary* popup = dict != nullptr ? DictOf(dict->LookUp("Popup")) : nullptr;
        core::TqzPDDictionary* parent = dict != nullptr ? DictOf(dict->LookUp("Parent")) : nullptr;
        if (kids != nullptr) {
            for (int32_t i = kids->GetLength() - 1; i >= 0; --i) {
                core::TqzPDBaseObject* kid = kids->Get(i);
                if (kid == nullptr || kid == &FTarget) continue;
                RemoveFromList(FList, kid);
                RemoveFirst(FBaseDoc, &FAnnots, kid);
            }
        }
        RemoveFromList(FList, &FTarget);
        RemoveFirst(FBaseDoc, &FAnnots, &FTarget);
        if (dict == nullptr) return;
        // Its pop-up goes with it.
        if (popup != nullptr && popup != dict) {
            RemoveFromList(FList, popup);
            RemoveFirst(FBaseDoc, &FAnnots, popup);
        }
        // A pop-up leaves its parent without /Popup: the parent named by
        // /Parent and any annotation of the page pointing at it.
        DropPopupEntry(parent);
        for (int32_t i = 0; i < FAnnots.GetLength(); ++i) DropPopupEntry(DictOf(FAnnots.Get(i)));
        RemoveFromFields();
    }

    void DropPopupEntry(core::TqzPDDictionary* owner) {
        if (owner == nullptr || owner == &FTarget) return;
        if (SameAnnot(owner->LookupRefObj("Popup"), &FTarget)) {
            owner->Remove("Popup");
            owner->SetIsChanged(true);
        }
    }

    void RemoveFromFields() {
        document::TqzPDDocument* document = FPage.GetDocument();
        document::TqzPDCatalog* catalog = document != nullptr ? document->GetCatalog() : nullptr;
        core::TqzPDDictionary* root = catalog != nullptr ? catalog->GetDict() : nullptr;
        core::TqzPDDictionary* form = root != nullptr ? DictOf(root->LookUp("AcroForm")) : nullptr;
        if (form != nullptr) RemoveFirst(FBaseDoc, ArrayOf(form->LookUp("Fields")), &FTarget);
    }

    document::TqzPDPage& FPage;
    document::TqzPDBaseDoc* FBaseDoc;
    core::TqzPDArray& FAnnots;
    std::vector<core::TqzPDElement*>* FList;
    core::TqzPDBaseObject& FTarget;
    std::unordered_set<const core::TqzArray*> FSearched;
};

void RemoveObject(document::TqzPDPage& page, std::vector<core::TqzPDElement*>* list, core::TqzPDBaseObject* target) {
    core::TqzPDDictionary* pageDict = page.GetDict();
    if (target == nullptr || pageDict == nullptr) return;
    core::TqzPDArray* annots = ArrayOf(pageDict->LookUp("Annots"));
    if (annots == nullptr) return;
    TqzAnnotRemoval removal(page, *annots, list, *target);
    if (removal.Search(*annots, 0)) pageDict->SetIsChanged(true);
}

}  // namespace

EAnnotIndexError::EAnnotIndexError(int32_t index)
    : platform::Exception("List index out of bounds (" + std::to_string(index) + ")") {}

void TqzPDPageAnnots::RemoveAnnot(int32_t AnnotIndex) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    if (list == nullptr || AnnotIndex < 0 || static_cast<size_t>(AnnotIndex) >= list->size()) {
        throw EAnnotIndexError(AnnotIndex);
    }
    core::TqzPDElement* element = (*list)[static_cast<size_t>(AnnotIndex)];
    RemoveObject(FPage, list, element != nullptr ? element->GetBaseObject() : nullptr);
}

void TqzPDPageAnnots::RemoveAnnot(TqzPDAnnot& AnnotObject) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    RemoveObject(FPage, list, AnnotObject.GetBaseObject());
}

}  // namespace qz::forms
