#include "core/PDCollection.h"

#include <algorithm>

#include "core/Limits.h"
#include "core/PDBaseExceptions.h"

namespace qz::core {

TqzPDCollection::TqzPDCollection(TqzParentDocument* parentDoc) : FParentDoc(parentDoc) {}

TqzPDCollection::~TqzPDCollection() {
    // Objects may nest deeply; they are taken apart without recursion.
    std::vector<std::unique_ptr<TqzPDBaseObject>> all = std::move(FReplaced);
    for (Held& object : FDense) {
        if (object) all.push_back(std::move(object));
    }
    for (auto& [number, object] : FSparse) all.push_back(std::move(object));
    FDense.clear();
    FSparse.clear();
    DestroyObjects(all);
}

TqzPDCollection::Held* TqzPDCollection::Find(uint32_t objectNumber) const {
    if (objectNumber < FDense.size()) return FDense[objectNumber] ? &FDense[objectNumber] : nullptr;
    if (FSparse.empty()) return nullptr;
    const auto it = FSparse.find(objectNumber);
    return it == FSparse.end() ? nullptr : &it->second;
}

TqzPDCollection::Held& TqzPDCollection::Place(uint32_t objectNumber) const {
    if (objectNumber >= FDense.size()) {
        const size_t allowed = kMinDenseSlots + kDenseSlotsPerObject * (FHeldCount + 1);
        if (objectNumber >= allowed) {
            Held& slot = FSparse[objectNumber];
            if (!slot) ++FHeldCount;
            return slot;
        }
        // Room doubles, within what the count allows, so that a table
        // filled number after number grows a few times only.
        FDense.resize(std::min(allowed, std::max<size_t>(size_t{objectNumber} + 1, FDense.size() * 2)));
        // Numbers the vector now reaches leave the map.
        while (!FSparse.empty() && FSparse.begin()->first < FDense.size()) {
            FDense[FSparse.begin()->first] = std::move(FSparse.begin()->second);
            FSparse.erase(FSparse.begin());
        }
    }
    Held& slot = FDense[objectNumber];
    if (!slot) ++FHeldCount;
    return slot;
}

TqzPDCollection::Held TqzPDCollection::Take(uint32_t objectNumber) {
    Held taken;
    if (objectNumber < FDense.size()) {
        taken = std::move(FDense[objectNumber]);
    } else if (const auto it = FSparse.find(objectNumber); it != FSparse.end()) {
        taken = std::move(it->second);
        FSparse.erase(it);
    }
    if (taken) --FHeldCount;
    return taken;
}

TqzPDBaseObject* TqzPDCollection::Add(std::unique_ptr<TqzPDBaseObject> value) {
    if (!value) throw ExInvalidObject();
    // A direct object has no number to be filed under.
    const uint32_t number = value->GetObjNumber();
    if (value->IsDirect() || number > kMaxObjectNumber) throw ExInvalidObject();
    TqzPDBaseObject* raw = value.get();
    // A compact form under the number stood for the object now replaced.
    if (FCompact) FCompact->Remove(number);
    Held* held = Find(number);
    if (held != nullptr) {
        if (held->get() != raw) FReplaced.push_back(std::move(*held));
        *held = std::move(value);
    } else {
        Place(number) = std::move(value);
    }
    return raw;
}

TqzPDBaseObject* TqzPDCollection::GetObject(uint32_t objectNumber) const {
    if (const Held* held = Find(objectNumber)) return held->get();
    if (!FCompact || !FCompact->Contains(objectNumber)) return nullptr;
    auto expanded = FCompact->Expand(objectNumber, FParentDoc);
    TqzPDBaseObject* raw = expanded.get();
    if (raw != nullptr) Place(objectNumber) = std::move(expanded);
    return raw;
}

std::unique_ptr<TqzPDBaseObject> TqzPDCollection::Release(uint32_t objectNumber) {
    std::unique_ptr<TqzPDBaseObject> object;
    if (Find(objectNumber) != nullptr) {
        object = Take(objectNumber);
    } else if (FCompact) {
        object = FCompact->Expand(objectNumber, FParentDoc);
    }
    if (FCompact) FCompact->Remove(objectNumber);
    return object;
}

size_t TqzPDCollection::GetCount() const {
    size_t count = FHeldCount;
    if (FCompact) {
        for (const uint32_t number : FCompact->GetObjectNumbers()) if (IsCompact(number)) ++count;
    }
    return count;
}

std::vector<uint32_t> TqzPDCollection::GetObjectNumbers() const {
    std::vector<uint32_t> numbers;
    numbers.reserve(FHeldCount + (FCompact ? FCompact->GetCount() : 0));
    for (size_t number = 0; number < FDense.size(); ++number) {
        if (FDense[number]) numbers.push_back(static_cast<uint32_t>(number));
    }
    for (const auto& entry : FSparse) numbers.push_back(entry.first);
    if (FCompact) {
        for (const uint32_t number : FCompact->GetObjectNumbers()) {
            if (IsCompact(number)) numbers.push_back(number);
        }
    }
    return numbers;
}

bool TqzPDCollection::Compact(uint32_t objectNumber) {
    Held* held = Find(objectNumber);
    if (held == nullptr) return false;
    if (!FCompact) FCompact = std::make_unique<TqzCompactObjects>();
    if (!FCompact->Add(**held, FParentDoc)) return false;
    std::vector<std::unique_ptr<TqzPDBaseObject>> freed;
    freed.push_back(Take(objectNumber));
    DestroyObjects(freed);
    return true;
}

bool TqzPDCollection::IsCompact(uint32_t objectNumber) const {
    return FCompact && FCompact->Contains(objectNumber) && Find(objectNumber) == nullptr;
}

std::optional<bool> TqzPDCollection::CompactDictEntryIsName(uint32_t objectNumber, std::string_view key,
                                                            std::string_view name) const {
    if (!IsCompact(objectNumber)) return std::nullopt;
    return FCompact->DictEntryIsName(objectNumber, key, name);
}

bool TqzPDCollection::Recompact(uint32_t objectNumber) {
    if (!FCompact || !FCompact->Contains(objectNumber)) return false;
    Held* held = Find(objectNumber);
    if (held == nullptr) return false;
    std::vector<std::unique_ptr<TqzPDBaseObject>> freed;
    freed.push_back(Take(objectNumber));
    DestroyObjects(freed);
    return true;
}

}  // namespace qz::core
