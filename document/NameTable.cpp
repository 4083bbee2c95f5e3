#include "document/NameTable.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace qz::document {

uint32_t TqzNameTable::HashOf(std::string_view name) {
    const size_t hash = std::hash<std::string_view>{}(name);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

size_t TqzNameTable::SlotOf(std::string_view name, uint32_t hash) const {
    const size_t mask = FSlots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = FSlots[at];
        if (slot.At == kFree) return at;
        if (slot.Hash == hash && slot.Length == name.size() &&
            std::string_view(FBytes).substr(slot.At, slot.Length) == name) {
            return at;
        }
    }
}

void TqzNameTable::Reserve(size_t count) {
    if (2 * count <= FSlots.size()) return;
    size_t slots = std::max(kMinSlots, FSlots.size());
    while (slots < 2 * std::max(count, 2 * FCount)) slots *= 2;
    std::vector<Slot> old = std::move(FSlots);
    FSlots.assign(slots, Slot{});
    const size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.At == kFree) continue;
        size_t at = slot.Hash & mask;
        while (FSlots[at].At != kFree) at = (at + 1) & mask;
        FSlots[at] = slot;
    }
}

uint64_t* TqzNameTable::Find(std::string_view name) {
    return const_cast<uint64_t*>(std::as_const(*this).Find(name));
}

const uint64_t* TqzNameTable::Find(std::string_view name) const {
    if (FCount == 0) return nullptr;
    const Slot& slot = FSlots[SlotOf(name, HashOf(name))];
    return slot.At == kFree ? nullptr : &slot.Value;
}

void TqzNameTable::Prefetch(uint32_t hash, int stage) const {
    if (FSlots.empty()) return;
    const Slot& slot = FSlots[hash & (FSlots.size() - 1)];
    if (stage == 0) {
        __builtin_prefetch(&slot);
    } else if (slot.At != kFree) {
        __builtin_prefetch(FBytes.data() + slot.At);
    }
}

std::pair<uint64_t*, bool> TqzNameTable::Insert(std::string_view name, uint32_t hash, uint64_t value) {
    Reserve(FCount + 1);
    Slot& slot = FSlots[SlotOf(name, hash)];
    if (slot.At != kFree) return {&slot.Value, false};
    slot.At = FBytes.size();
    slot.Length = static_cast<uint32_t>(name.size());
    slot.Hash = hash;
    slot.Value = value;
    FBytes.append(name);
    ++FCount;
    return {&slot.Value, true};
}

}  // namespace qz::document
