#pragma once
// TqzNumberMap: values by object number. Real files and merges number their
// objects densely, and a merge looks a million of them up; so values sit in
// pages indexed by number while the numbers stay within a few times the
// count held, and in an ordered map beyond, so that a hostile number (one
// object at 16 million) sizes nothing. The map's entries move into pages as
// the count lets them reach them.
//
// A page is made when a number first reaches it and freed once its last
// value is taken: a table filled a million numbers long never moves what it
// holds to grow, and one whose values leave it for another form (a merge's
// objects made compact) gives back their room.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qz::core {

template <class T>
class TqzNumberMap {
  public:
    // Slots kept by number for any map, however few values it holds, and
    // slots allowed per value held beyond them.
    static constexpr size_t kMinDenseSlots = size_t{1} << 16;
    static constexpr size_t kDenseSlotsPerValue = 4;
    // Numbers a page holds.
    static constexpr uint32_t kPageBits = 10;
    static constexpr uint32_t kPageSlots = uint32_t{1} << kPageBits;

    // The value of `number`, or none.
    T* Find(uint32_t number) {
        if (number < FDenseEnd) {
            Page* page = FPages[number >> kPageBits].get();
            const uint32_t slot = number & (kPageSlots - 1);
            return page != nullptr && page->Has(slot) ? page->At(slot) : nullptr;
        }
        if (FSparse.empty()) return nullptr;
        const auto it = FSparse.find(number);
        return it == FSparse.end() ? nullptr : &it->second;
    }
    const T* Find(uint32_t number) const { return const_cast<TqzNumberMap*>(this)->Find(number); }
    bool Contains(uint32_t number) const { return Find(number) != nullptr; }

    // The value of `number`, made (value-initialised) when there is none;
    // and whether it was made.
    std::pair<T*, bool> TryEmplace(uint32_t number) {
        if (number >= FDenseEnd) Grow(number);
        if (number < FDenseEnd) {
            Page& page = PageOf(number);
            const uint32_t slot = number & (kPageSlots - 1);
            const bool made = !page.Has(slot);
            if (made) {
                page.Make(slot);
                ++FCount;
            }
            return {page.At(slot), made};
        }
        const auto [it, made] = FSparse.try_emplace(number);
        if (made) ++FCount;
        return {&it->second, made};
    }
    T& operator[](uint32_t number) { return *TryEmplace(number).first; }

    // Takes the value of `number` out; a value-initialised one when there is
    // none.
    T Take(uint32_t number) {
        T taken{};
        if (number < FDenseEnd) {
            std::unique_ptr<Page>& page = FPages[number >> kPageBits];
            const uint32_t slot = number & (kPageSlots - 1);
            if (page == nullptr || !page->Has(slot)) return taken;
            taken = std::move(*page->At(slot));
            if (page->Destroy(slot)) {
                // An emptied page is as made: kept for the next one wanted,
                // as a table filled and emptied by turns would make and free
                // one a value.
                if (FSpare == nullptr) FSpare = std::move(page);
                page.reset();
            }
        } else {
            const auto it = FSparse.find(number);
            if (it == FSparse.end()) return taken;
            taken = std::move(it->second);
            FSparse.erase(it);
        }
        --FCount;
        return taken;
    }

    size_t Size() const { return FCount; }

    // Values the owner keeps elsewhere under numbers of this map (a table
    // whose objects leave it for another form and come back): counted as
    // held when the room the pages may take is reckoned, so that the ones
    // that come back are found by index, not in the ordered map.
    void SetCountElsewhere(size_t count) { FElsewhere = count; }

    // Visits the values in number order: `visit(number, value)`; a visit
    // that returns false stops it. A visit may take out the value it visits.
    template <class Visit>
    void ForEach(Visit&& visit) {
        VisitAll(*this, visit);
    }
    template <class Visit>
    void ForEach(Visit&& visit) const {
        VisitAll(*this, visit);
    }

    // Empties the map; its room goes too.
    void Clear() {
        std::vector<std::unique_ptr<Page>>().swap(FPages);
        FSpare.reset();
        FSparse.clear();
        FDenseEnd = 0;
        FCount = 0;
    }

  private:
    // Only the values held are made: a page costs its making and its end
    // what it holds, not its thousand slots (a merge of a thousand small
    // files makes and ends a few pages for each).
    struct Page {
        static constexpr uint32_t kWords = kPageSlots / 64;

        alignas(T) unsigned char storage[sizeof(T) * kPageSlots];
        std::array<uint64_t, kWords> has{};
        uint32_t count = 0;

        // Leaves the storage as it is: no slot holds a value yet.
        Page() {}  // NOLINT(modernize-use-equals-default)
        ~Page() {
            for (uint32_t word = 0; word < kWords; ++word) {
                for (uint64_t bits = has[word]; bits != 0; bits &= bits - 1) {
                    At(word * 64 + static_cast<uint32_t>(std::countr_zero(bits)))->~T();
                }
            }
        }
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

        T* At(uint32_t slot) { return std::launder(reinterpret_cast<T*>(storage + sizeof(T) * slot)); }
        const T* At(uint32_t slot) const {
            return std::launder(reinterpret_cast<const T*>(storage + sizeof(T) * slot));
        }
        bool Has(uint32_t slot) const { return (has[slot / 64] >> (slot % 64) & 1) != 0; }
        // Makes the value of an empty slot, value-initialised.
        T* Make(uint32_t slot) {
            T* value = ::new (static_cast<void*>(storage + sizeof(T) * slot)) T();
            has[slot / 64] |= uint64_t{1} << (slot % 64);
            ++count;
            return value;
        }
        // Ends the value of a slot; whether the page is empty now.
        bool Destroy(uint32_t slot) {
            At(slot)->~T();
            has[slot / 64] &= ~(uint64_t{1} << (slot % 64));
            return --count == 0;
        }
    };

    Page& PageOf(uint32_t number) {
        std::unique_ptr<Page>& page = FPages[number >> kPageBits];
        if (page == nullptr) page = FSpare != nullptr ? std::move(FSpare) : std::make_unique<Page>();
        return *page;
    }

    // A visit may take the value it visits, the last of its page too, so
    // each step looks the page up again and the ordered map's next entry is
    // found before the visit.
    template <class Map, class Visit>
    static void VisitAll(Map& map, Visit& visit) {
        const auto go = [&visit](uint32_t number, auto& value) {
            if constexpr (std::is_same_v<decltype(visit(number, value)), bool>) {
                return visit(number, value);
            } else {
                visit(number, value);
                return true;
            }
        };
        for (size_t index = 0; index < map.FPages.size(); ++index) {
            for (uint32_t word = 0; word < Page::kWords && map.FPages[index] != nullptr; ++word) {
                for (uint64_t bits = map.FPages[index]->has[word]; bits != 0; bits &= bits - 1) {
                    const uint32_t slot = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
                    if (!go(static_cast<uint32_t>((index << kPageBits) | slot), *map.FPages[index]->At(slot))) return;
                    if (map.FPages[index] == nullptr) break;
                }
            }
        }
        for (auto it = map.FSparse.begin(); it != map.FSparse.end();) {
            auto& [number, value] = *it++;
            if (!go(number, value)) return;
        }
    }

    // Lets pages reach `number` when the count allows it, doubling the
    // numbers they may reach so that the index of pages grows a few times
    // only; what the ordered map held below the new end moves into pages.
    void Grow(uint32_t number) {
        const size_t allowed = kMinDenseSlots + kDenseSlotsPerValue * (FCount + FElsewhere + 1);
        if (number >= allowed) return;
        const size_t end = std::min(allowed, std::max<size_t>(size_t{number} + 1, FDenseEnd * 2));
        const size_t newEnd = std::min<size_t>((end + kPageSlots - 1) & ~size_t{kPageSlots - 1}, size_t{UINT32_MAX} + 1);
        // What may fail to allocate comes first, so that a map that could
        // not grow still finds every value it holds.
        FPages.resize(newEnd >> kPageBits);
        for (auto it = FSparse.begin(); it != FSparse.end() && it->first < newEnd; ++it) PageOf(it->first);
        FDenseEnd = newEnd;
        while (!FSparse.empty() && FSparse.begin()->first < FDenseEnd) {
            const uint32_t moved = FSparse.begin()->first;
            *PageOf(moved).Make(moved & (kPageSlots - 1)) = std::move(FSparse.begin()->second);
            FSparse.erase(FSparse.begin());
        }
    }

    // Pages by number >> kPageBits, none where no value is held; numbers
    // below FDenseEnd go to pages.
    std::vector<std::unique_ptr<Page>> FPages;
    size_t FDenseEnd = 0;
    // The last page emptied, if any.
    std::unique_ptr<Page> FSpare;
    std::map<uint32_t, T> FSparse;
    size_t FCount = 0;
    size_t FElsewhere = 0;
};

}  // namespace qz::core
