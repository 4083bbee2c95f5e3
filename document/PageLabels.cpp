#include "document/PageLabels.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Conversions.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/EmbeddedFiles.h"
#include "document/NameNumberTree.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "platform/CodePage.h"

namespace qz::document {

namespace {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

constexpr std::array<std::string_view, 6> kStyleNames = {"", "D", "R", "r", "A", "a"};

std::string Roman(int64_t number) {
    static constexpr std::pair<int64_t, const char*> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string text;
    for (const auto& [value, digits] : kDigits) {
        for (; number >= value; number -= value) text += digits;
    }
    return text;
}

// The number in a style; decimal where another style has no form for it
// (0 and below) or its form would pass kMaxLabelNumberChars.
std::string Number(TqzPDPageLabelStyle style, int64_t number) {
    const bool roman = style == TqzPDPageLabelStyle::plsRomanUpper || style == TqzPDPageLabelStyle::plsRomanLower;
    const bool letters =
        style == TqzPDPageLabelStyle::plsLettersUpper || style == TqzPDPageLabelStyle::plsLettersLower;
    const int64_t length = roman ? number / 1000 + 15 : (number - 1) / 26 + 1;
    if ((roman || letters) && (number < 1 || length > static_cast<int64_t>(kMaxLabelNumberChars)))
        return std::to_string(number);
    if (roman) {
        std::string text = Roman(number);
        if (style == TqzPDPageLabelStyle::plsRomanUpper) {
            for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    }
    if (letters) {
        const char first = style == TqzPDPageLabelStyle::plsLettersUpper ? 'A' : 'a';
        return std::string(static_cast<size_t>(length), static_cast<char>(first + (number - 1) % 26));
    }
    if (style == TqzPDPageLabelStyle::plsDecimal) return std::to_string(number);
    return {};
}

TqzPDPageLabelStyle StyleOf(const TqzPDDictionary* range) {
    if (range == nullptr) return TqzPDPageLabelStyle::plsDecimal;
    const std::string* name = NameEntry(*range, "S");
    return static_cast<TqzPDPageLabelStyle>(name != nullptr ? NameIndex(kStyleNames, *name) : 0);
}

// The ranges of /PageLabels that start at a page of the document, by first
// page (0-based), each with its label dictionary (none when it is not one).
std::vector<std::pair<int64_t, const TqzPDDictionary*>> LabelRanges(TqzPDDocument& document) {
    std::vector<std::pair<int64_t, const TqzPDDictionary*>> ranges;
    TqzPDCatalog* catalog = document.GetCatalog();
    TqzPDDictionary* root = catalog != nullptr ? catalog->GetDict() : nullptr;
    if (root == nullptr) return ranges;
    const int32_t pages = document.GetPageCount();
    for (const TqzNumberTreeEntry& entry : ReadNumberTree(root->LookUp("PageLabels"))) {
        if (entry.Key >= 0 && entry.Key < pages) ranges.emplace_back(entry.Key, AsDictionary(entry.Value));
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ranges;
}

// Writes /PageLabels anew: every range of the tree but the one starting at
// `index`, and `label` there when given. A tree left empty goes.
void ReplaceRange(TqzPDDocument& document, int64_t index, std::unique_ptr<TqzPDDictionary> label) {
    TqzPDDictionary* root = document.GetCatalog() != nullptr ? document.GetCatalog()->GetDict() : nullptr;
    if (root == nullptr) throw core::ExBadRootObj();
    TqzOwnedNumberEntries entries;
    for (const TqzNumberTreeEntry& entry : ReadNumberTree(root->LookUp("PageLabels"))) {
        if (entry.Key != index && entry.Value != nullptr) entries.emplace_back(entry.Key, entry.Value->Clone());
    }
    if (label != nullptr) entries.emplace_back(index, std::move(label));
    if (entries.empty()) {
        root->Remove("PageLabels");
    } else {
        root->SetKeyValue("PageLabels", MakeNumberTree(std::move(entries), *document.GetBaseDoc()));
    }
    root->SetIsChanged(true);
}

}  // namespace

std::string PageLabelText(const TqzPDDictionary* range, int64_t pagesIn) {
    std::string prefix;
    int64_t start = 1;
    if (range != nullptr) {
        const TqzPDBaseObject* p = range->LookUp("P");
        if (p != nullptr && p->IsString()) prefix = PDFTextToUtf8(static_cast<const core::TqzPDString*>(p)->GetBytes());
        const TqzPDBaseObject* st = range->LookUp("St");
        if (st != nullptr && st->IsInteger()) start = static_cast<const core::TqzPDInteger*>(st)->GetValue();
    }
    // Start numbers near the integer limits are hostile: clamp the sum.
    constexpr int64_t kLimit = int64_t{1} << 53;
    start = std::clamp<int64_t>(start, -kLimit, kLimit);
    return prefix + Number(StyleOf(range), start + std::clamp<int64_t>(pagesIn, 0, kLimit));
}

// ---- TqzPDDocument ----

void TqzPDDocument::GetLabelForPage(int32_t pageNumber, std::string& label) {
    if (!IsLoaded() || pageNumber < 1 || pageNumber > GetPageCount()) return;
    const auto ranges = LabelRanges(*this);
    const std::pair<int64_t, const TqzPDDictionary*>* found = nullptr;
    for (const auto& range : ranges) {
        if (range.first > pageNumber - 1) break;
        found = &range;
    }
    if (found != nullptr) label = PageLabelText(found->second, pageNumber - 1 - found->first);
}

int32_t TqzPDDocument::FindPageNumForLabel(const std::string& label) {
    if (!IsLoaded()) return 0;
    const auto ranges = LabelRanges(*this);
    const int32_t pages = GetPageCount();
    for (size_t i = 0; i < ranges.size(); ++i) {
        const int64_t end = i + 1 < ranges.size() ? ranges[i + 1].first : pages;
        for (int64_t page = ranges[i].first; page < end; ++page) {
            if (PageLabelText(ranges[i].second, page - ranges[i].first) == label) return static_cast<int32_t>(page + 1);
        }
    }
    return 0;
}

core::TqzPDDictionary* TqzPDDocument::GetPageLabel(int32_t firstPage) {
    if (!IsLoaded()) return nullptr;
    for (const auto& [start, range] : LabelRanges(*this)) {
        if (start == firstPage - 1) return const_cast<TqzPDDictionary*>(range);
    }
    return nullptr;
}

void TqzPDDocument::SetPageLabel(int32_t firstPage, TqzPDPageLabelStyle style, const std::string& prefix,
                                 int32_t firstNumber) {
    if (firstPage < 1 || firstPage > GetPageCount()) throw core::ExLimitExceeded("Page label for a page outside the document");
    auto label = std::make_unique<TqzPDDictionary>(FBaseDoc.get());
    label->Add("Type", std::make_unique<core::TqzPDName>("PageLabel"));
    if (style != TqzPDPageLabelStyle::plsNone)
        label->Add("S", std::make_unique<core::TqzPDName>(std::string(kStyleNames[static_cast<size_t>(style)])));
    if (!prefix.empty())
        label->Add("P", std::make_unique<core::TqzPDString>(core::StringToHex(platform::Utf8ToUtf16(prefix)), true));
    if (firstNumber != 1) label->Add("St", std::make_unique<core::TqzPDInteger>(firstNumber));
    ReplaceRange(*this, firstPage - 1, std::move(label));
}

void TqzPDDocument::RemovePageLabel(int32_t firstPage) {
    if (!IsLoaded() || GetPageLabel(firstPage) == nullptr) return;
    ReplaceRange(*this, firstPage - 1, nullptr);
}

}  // namespace qz::document
