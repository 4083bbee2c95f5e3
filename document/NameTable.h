#pragma once
// Names, each with a number its owner files with it, for the tables a merge
// of many large files fills with hundreds of thousands of names.
//
// The names are kept end to end in one buffer and found through a table of
// small slots that holds each name's hash, so that a look-up touches a slot
// and, only when the hashes agree, the name; no name is an allocation of its
// own. More names than a slot can number, or more bytes of names than a
// record can place, are refused (ExLimitExceeded).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::document {

class TqzNameTable {
  public:
    size_t Size() const { return FNames.size(); }
    // Makes room for `count` names in all, so that filing them moves no
    // slot; the slots at least double, so that names joining a few at a
    // time move them a few times only.
    void Reserve(size_t count);
    // The number filed with `name`, or null when it is not filed. Valid
    // as long as the table.
    uint32_t* Find(std::string_view name);
    const uint32_t* Find(std::string_view name) const;
    // Files `name` with `value` unless it is filed; the number filed with it
    // either way, and whether it was filed now.
    std::pair<uint32_t*, bool> Insert(std::string_view name, uint32_t value) {
        return Insert(name, HashOf(name), value);
    }
    std::pair<uint32_t*, bool> Insert(std::string_view name, uint32_t hash, uint32_t value);

    // For a caller that looks up many names in turn: a name's hash, and a
    // hint to bring the memory its look-up reads near, some look-ups ahead
    // (a large table misses the cache at every look-up). `stage` 0 asks for
    // the slot, 1 for the name the slot holds, once the slot is near.
    static uint32_t HashOf(std::string_view name);
    void Prefetch(uint32_t hash, int stage) const;

  private:
    // A name as filed: where it stands in FBytes, and its number.
    struct Name {
        uint32_t At = 0;  // FBytes stays below 4 GB (kMaxBytes)
        uint32_t Length = 0;
        uint32_t Value = 0;
    };
    // Bytes of names one table holds; past them a name is refused
    // (ExLimitExceeded), so that a name's place fits its record.
    static constexpr size_t kMaxBytes = 0xFFFFFFFF;
    // A slot of the look-up table: the name's hash, and which name it is
    // (kFree for none). Eight bytes, so that the table, a few slots a name,
    // costs less than the names.
    struct Slot {
        uint32_t Hash = 0;
        uint32_t Index = kFree;
    };
    static constexpr uint32_t kFree = 0xFFFFFFFF;
    // The table is at most three quarters full, so that a look-up ends
    // within a few slots.
    static constexpr size_t kMinSlots = 16;
    static bool Fits(size_t count, size_t slots) { return 4 * count <= 3 * slots; }

    // The slot holding `name`, or the free slot where it would go.
    size_t SlotOf(std::string_view name, uint32_t hash) const;
    std::string_view NameAt(const Name& name) const {
        return std::string_view(FBytes).substr(static_cast<size_t>(name.At), name.Length);
    }

    std::vector<Slot> FSlots;
    // In blocks, not one vector: no room is kept unused for names to come,
    // and filing one moves none.
    std::deque<Name> FNames;
    std::string FBytes;
};

}  // namespace qz::document
