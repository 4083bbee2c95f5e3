#pragma once
// TqzNumberMap: values by object number. Real files and merges number their
// objects densely, and a merge looks a million of them up; so values sit in a
// vector indexed by number while the numbers stay within a few times the
// count held, and in an ordered map beyond, so that a hostile number (one
// object at 16 million) sizes nothing. The map's entries move into the vector
// as the count lets it reach them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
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

    // The value of `number`, or none.
    T* Find(uint32_t number) {
        if (number < FDense.size()) return FHas[number] ? &FDense[number] : nullptr;
        if (FSparse.empty()) return nullptr;
        const auto it = FSparse.find(number);
        return it == FSparse.end() ? nullptr : &it->second;
    }
    const T* Find(uint32_t number) const { return const_cast<TqzNumberMap*>(this)->Find(number); }
    bool Contains(uint32_t number) const { return Find(number) != nullptr; }

    // The value of `number`, made (value-initialised) when there is none;
    // and whether it was made.
    std::pair<T*, bool> TryEmplace(uint32_t number) {
        if (number >= FDense.size()) Grow(number);
        if (number < FDense.size()) {
            const bool made = !FHas[number];
            if (made) {
                FHas[number] = 1;
                FDense[number] = T();
                ++FCount;
            }
            return {&FDense[number], made};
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
        if (number < FDense.size()) {
            if (!FHas[number]) return taken;
            FHas[number] = 0;
            taken = std::move(FDense[number]);
            FDense[number] = T();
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
    // held when the room the vector may take is reckoned, so that the ones
    // that come back are found by index, not in the ordered map.
    void SetCountElsewhere(size_t count) { FElsewhere = count; }

    // Visits the values in number order: `visit(number, value)`; a visit
    // that returns false stops it.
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
        std::vector<T>().swap(FDense);
        std::vector<uint8_t>().swap(FHas);
        FSparse.clear();
        FCount = 0;
    }

  private:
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
        for (size_t number = 0; number < map.FDense.size(); ++number) {
            if (map.FHas[number] && !go(static_cast<uint32_t>(number), map.FDense[number])) return;
        }
        for (auto& [number, value] : map.FSparse) {
            if (!go(number, value)) return;
        }
    }

    // Makes the vector reach `number` when the count allows it, doubling
    // its room so that a map filled number after number grows a few times
    // only; what the map held below the new end moves into it.
    void Grow(uint32_t number) {
        const size_t allowed = kMinDenseSlots + kDenseSlotsPerValue * (FCount + FElsewhere + 1);
        if (number >= allowed) return;
        const size_t size = std::min(allowed, std::max<size_t>(size_t{number} + 1, FDense.size() * 2));
        FDense.resize(size);
        FHas.resize(size, 0);
        while (!FSparse.empty() && FSparse.begin()->first < size) {
            const uint32_t moved = FSparse.begin()->first;
            FDense[moved] = std::move(FSparse.begin()->second);
            FHas[moved] = 1;
            FSparse.erase(FSparse.begin());
        }
    }

    std::vector<T> FDense;
    std::vector<uint8_t> FHas;
    std::map<uint32_t, T> FSparse;
    size_t FCount = 0;
    size_t FElsewhere = 0;
};

}  // namespace qz::core
