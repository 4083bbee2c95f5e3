/*
 * Keeps the document's indirect objects by number, each held as an object in FObjects, only in
 * compact form in FCompact, or in both once a compact one has been expanded. Add files an object
 * and drops any compact form under its number. GetObject expands a compact object into FObjects on
 * first request and keeps the compact form, so Recompact can free the expansion again. Counts and
 * number lists include a compact number only when it is not also expanded, so no number counts
 * twice. CountCompact tells FObjects the compact count after each change to FCompact.
 */
#include "core/PDCollection.h"

#include "core/Limits.h"
#include "core/PDBaseExceptions.h"

namespace qz::core {

TqzPDCollection::TqzPDCollection(TqzParentDocument* parentDoc) : FParentDoc(parentDoc) {}

TqzPDCollection::~TqzPDCollection() {
    // Objects may nest deeply; they are taken apart without recursion.
    std::vector<std::unique_ptr<TqzPDBaseObject>> all = std::move(FReplaced);
    FObjects.ForEach([&](uint32_t, Held& object) { all.push_back(std::move(object)); });
    FObjects.Clear();
    DestroyObjects(all);
}

TqzPDBaseObject* TqzPDCollection::Add(std::unique_ptr<TqzPDBaseObject> value) {
    if (!value) throw ExInvalidObject();
    // A direct object has no number to be filed under.
    const uint32_t number = value->GetObjNumber();
    if (value->IsDirect() || number > kMaxObjectNumber) throw ExInvalidObject();
    TqzPDBaseObject* raw = value.get();
    // A compact form under the number stood for the object now replaced.
    ForgetCompact(number);
    Held& held = FObjects[number];
    // The previous occupant moves to FReplaced rather than being freed, so pointers to it handed
    // out earlier stay valid until the table goes.
    if (held && held.get() != raw) FReplaced.push_back(std::move(held));
    held = std::move(value);
    return raw;
}

TqzPDBaseObject* TqzPDCollection::GetObject(uint32_t objectNumber) const {
    if (const Held* held = FObjects.Find(objectNumber)) return held->get();
    // No object and no compact form under the number gives none; otherwise the compact form is
    // expanded and filed, which is why FObjects is mutable.
    if (!FCompact || !FCompact->Contains(objectNumber)) return nullptr;
    auto expanded = FCompact->Expand(objectNumber, FParentDoc);
    TqzPDBaseObject* raw = expanded.get();
    // A failed expansion files nothing, so a later call tries again.
    if (raw != nullptr) FObjects[objectNumber] = std::move(expanded);
    return raw;
}

std::unique_ptr<TqzPDBaseObject> TqzPDCollection::Release(uint32_t objectNumber) {
    std::unique_ptr<TqzPDBaseObject> object;
    // An expanded object is taken out; otherwise a compact one is expanded straight to the caller.
    // Either way the compact form is dropped, so the number holds nothing afterwards.
    if (FObjects.Contains(objectNumber)) {
        object = FObjects.Take(objectNumber);
    } else if (FCompact) {
        object = FCompact->Expand(objectNumber, FParentDoc);
    }
    ForgetCompact(objectNumber);
    return object;
}

size_t TqzPDCollection::GetCount() const {
    size_t count = FObjects.Size();
    if (FCompact) {
        // Compact numbers that are also expanded are already counted in FObjects; IsCompact skips
        // them.
        for (const uint32_t number : FCompact->GetObjectNumbers()) if (IsCompact(number)) ++count;
    }
    return count;
}

std::vector<uint32_t> TqzPDCollection::GetObjectNumbers() const {
    std::vector<uint32_t> numbers;
    numbers.reserve(FObjects.Size() + (FCompact ? FCompact->GetCount() : 0));
    FObjects.ForEach([&](uint32_t number, const Held&) { numbers.push_back(number); });
    if (FCompact) {
        for (const uint32_t number : FCompact->GetObjectNumbers()) {
            if (IsCompact(number)) numbers.push_back(number);
        }
    }
    return numbers;
}

bool TqzPDCollection::Compact(uint32_t objectNumber) {
    Held* held = FObjects.Find(objectNumber);
    if (held == nullptr) return false;
    if (!FCompact) FCompact = std::make_unique<TqzCompactObjects>();
    // When the compact store refuses the object, it stays as it is and no count changes.
    if (!FCompact->Add(**held, FParentDoc)) return false;
    CountCompact();
    // The object is freed only after its compact form is filed and counted.
    DestroyObject(FObjects.Take(objectNumber));
    return true;
}

void TqzPDCollection::ForgetCompact(uint32_t objectNumber) {
    if (!FCompact) return;
    FCompact->Remove(objectNumber);
    CountCompact();
}

void TqzPDCollection::CountCompact() { FObjects.SetCountElsewhere(FCompact->GetCount()); }

bool TqzPDCollection::IsCompact(uint32_t objectNumber) const {
    return FCompact && FCompact->Contains(objectNumber) && !FObjects.Contains(objectNumber);
}

std::optional<bool> TqzPDCollection::CompactDictEntryIsName(uint32_t objectNumber, std::string_view key,
                                                            std::string_view name) const {
    if (!IsCompact(objectNumber)) return std::nullopt;
    return FCompact->DictEntryIsName(objectNumber, key, name);
}

std::unique_ptr<TqzCompactSave> TqzPDCollection::MakeCompactSave(uint32_t objectNumber,
                                                                 TqzParentDocument& doc) const {
    if (!IsCompact(objectNumber)) return nullptr;
    return FCompact->MakeSave(objectNumber, doc);
}

bool TqzPDCollection::Recompact(uint32_t objectNumber) {
    // Only a number with both a compact form and an expansion qualifies; the compact form stays
    // and stands for the object again.
    if (!FCompact || !FCompact->Contains(objectNumber)) return false;
    if (!FObjects.Contains(objectNumber)) return false;
    DestroyObject(FObjects.Take(objectNumber));
    return true;
}

}  // namespace qz::core
