#pragma once
// The records of the component's text search: one hit (TqzSearchElement),
// the result list that owns the hits (TqzStringList: each entry a line of
// text with its hit), and the search options.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "component/WatermarkTemplates.h"
#include "core/Object.h"
#include "core/WideStrings.h"

namespace qz::component {

enum class TqzPDFSearchType : uint8_t { stCaseSensitive, stWholeWord, stNone };

// A set of TqzPDFSearchType.
class TqzSearchTypes {
public:
    constexpr TqzSearchTypes() = default;
    constexpr TqzSearchTypes(std::initializer_list<TqzPDFSearchType> members) {
        for (auto m : members) FBits = static_cast<uint8_t>(FBits | Bit(m));
    }
    constexpr bool Contains(TqzPDFSearchType m) const { return (FBits & Bit(m)) != 0; }

private:
    static constexpr uint8_t Bit(TqzPDFSearchType m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
    uint8_t FBits = 0;
};

// One hit: its page, its 1-based position in its line, the line, and its box
// in pixels at 96 per inch, y from the top of the page.
class TqzSearchElement : public core::TqzObject {
public:
    TqzSearchElement(int32_t pageNum, int32_t index, std::u16string line)
        : FIndex(index), FText(std::move(line)), FPageNum(pageNum) {}

    // A new element with the same index, box, line and page number.
    std::unique_ptr<TqzSearchElement> Copy() const {
        auto copy = std::make_unique<TqzSearchElement>(FPageNum, FIndex, FText);
        copy->FRect = FRect;
        return copy;
    }

    int32_t GetIndexToSearchStr() const { return FIndex; }
    const TRect& GetBoundingRect() const { return FRect; }
    const std::u16string& GetLine() const { return FText; }
    int32_t GetPageNum() const { return FPageNum; }
    int32_t GetSearchIndex() const { return FSearchIndex; }

    int32_t FIndex = 0;
    TRect FRect;
    std::u16string FText;
    int32_t FPageNum = 0;
    // The element's index in its result list, set as the search hands it out.
    int32_t FSearchIndex = 0;
};

// Search results: each entry a line with its hit, which the list owns.
class TqzStringList : public core::TqzWideStringList {
public:
    TqzStringList() : core::TqzWideStringList(true) {}
    // The hit of entry `index`; none outside the list or for an entry without one.
    TqzSearchElement* GetElement(int32_t index) const { return dynamic_cast<TqzSearchElement*>(qzGetObject(index)); }
    void AddElement(std::unique_ptr<TqzSearchElement> element) {
        const std::u16string line = element->GetLine();
        AddObject(line, std::unique_ptr<core::TqzObject>(std::move(element)));
    }
};

}  // namespace qz::component
