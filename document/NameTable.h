#pragma once
// Names, each with a number its owner files with it, for the tables a merge
// of many large files fills with hundreds of thousands of names.
//
// The names are kept end to end in one buffer and found through a table of
// fixed-size slots that holds each name's hash, so that a look-up touches a
// slot and, only when the hashes agree, the name; no name is an allocation
// of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::document {

class TqzNameTable {
  public:
    size_t Size() const { return FCount; }
    // Makes room for `count` names in all, so that filing them moves no
    // slot; room at least doubles, so that names joining a few at a time
    // move the table a few times only.
    void Reserve(size_t count);
    // The number filed with `name`, or null when it is not filed. Valid
    // until a name is filed that needs more room than was reserved.
    uint64_t* Find(std::string_view name);
    const uint64_t* Find(std::string_view name) const;
    // Files `name` with `value` unless it is filed; the number filed with it
    // either way, and whether it was filed now.
    std::pair<uint64_t*, bool> Insert(std::string_view name, uint64_t value) {
        return Insert(name, HashOf(name), value);
    }
    std::pair<uint64_t*, bool> Insert(std::string_view name, uint32_t hash, uint64_t value);

    // For a caller that looks up many names in turn: a name's hash, and a
    // hint to bring the memory its look-up reads near, some look-ups ahead
    // (a large table misses the cache at every look-up). `stage` 0 asks for
    // the slot, 1 for the name the slot holds, once the slot is near.
    static uint32_t HashOf(std::string_view name);
    void Prefetch(uint32_t hash, int stage) const;

  private:
    struct Slot {
        uint64_t At = kFree;  // where the name starts in FBytes
        uint32_t Length = 0;  // a name comes from one file, below 4 GB
        uint32_t Hash = 0;
        uint64_t Value = 0;
    };
    static constexpr uint64_t kFree = ~uint64_t{0};
    // The table is at most half full, so that a look-up ends within a few
    // slots.
    static constexpr size_t kMinSlots = 16;

    // The slot holding `name`, or the free slot where it would go.
    size_t SlotOf(std::string_view name, uint32_t hash) const;

    std::vector<Slot> FSlots;
    std::string FBytes;
    size_t FCount = 0;
};

}  // namespace qz::document
