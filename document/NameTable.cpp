#include "document/NameTable.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "core/PDBaseExceptions.h"

namespace qz::document {

uint32_t TqzNameTable::HashOf(std::string_view name) {
    const size_t hash = std::hash<std::string_view>{}(name);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

size_t TqzNameTable::SlotOf(std::string_view name, uint32_t hash) const {
    const size_t mask = FSlots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = FSlots[at];
        if (slot.Index == kFree) return at;
        if (slot.Hash != hash) continue;
        const Name& filed = FNames[slot.Index];
        if (filed.Length == name.size() && NameAt(filed) == name) return at;
    }
}

void TqzNameTable::Reserve(size_t count) {
    if (count >= kFree) throw core::ExLimitExceeded("More than " + std::to_string(kFree - 1) + " names in one table");
    if (Fits(count, FSlots.size())) return;
    // Room at least doubles, so that names joining a few at a time move the
    // slots a few times only.
    size_t slots = std::max(kMinSlots, 2 * FSlots.size());
    while (!Fits(count, slots)) slots *= 2;
    std::vector<Slot> old = std::move(FSlots);
    FSlots.assign(slots, Slot{});
    const size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.Index == kFree) continue;
        size_t at = slot.Hash & mask;
        while (FSlots[at].Index != kFree) at = (at + 1) & mask;
        FSlots[at] = slot;
    }
}

uint32_t* TqzNameTable::Find(std::string_view name) {
    return const_cast<uint32_t*>(std::as_const(*this).Find(name));
}

const uint32_t* TqzNameTable::Find(std::string_view name) const {
    if (FNames.empty()) return nullptr;
    const Slot& slot = FSlots[SlotOf(name, HashOf(name))];
    return slot.Index == kFree ? nullptr : &FNames[slot.Index].Value;
}

void TqzNameTable::Prefetch(uint32_t hash, int stage) const {
    if (FSlots.empty()) return;
    const Slot& slot = FSlots[hash & (FSlots.size() - 1)];
    if (stage == 0) {
        __builtin_prefetch(&slot);
    } else if (slot.Index != kFree) {
        __builtin_prefetch(&FNames[slot.Index]);
    }
}

std::pair<uint32_t*, bool> TqzNameTable::Insert(std::string_view name, uint32_t hash, uint32_t value) {
    Reserve(FNames.size() + 1);
    Slot& slot = FSlots[SlotOf(name, hash)];
    if (slot.Index != kFree) return {&FNames[slot.Index].Value, false};
    if (name.size() > kMaxBytes - FBytes.size()) {
        throw core::ExLimitExceeded("More than " + std::to_string(kMaxBytes) + " bytes of names in one table");
    }
    slot = {hash, static_cast<uint32_t>(FNames.size())};
    FNames.push_back({static_cast<uint32_t>(FBytes.size()), static_cast<uint32_t>(name.size()), value});
    FBytes.append(name);
    return {&FNames.back().Value, true};
}

}  // namespace qz::document
