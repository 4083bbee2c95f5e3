#pragma once
// Page labels: the /PageLabels number tree of the catalog, where each range
// of pages, from its first page on, is numbered in one style after a prefix.
// The document model's label operations (TqzPDDocument::GetLabelForPage and
// the rest) read and write it through this module.

#include <cstdint>
#include <string>

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {

// How a range numbers its pages (/S): none (the prefix alone), decimal,
// upper and lower roman, upper and lower letters (A..Z, AA..ZZ, ...).
enum class TqzPDPageLabelStyle : uint8_t { plsNone, plsDecimal, plsRomanUpper, plsRomanLower, plsLettersUpper, plsLettersLower };

// A roman or letter number longer than this is written in decimal digits:
// a hostile /St would otherwise make one label megabytes long.
inline constexpr size_t kMaxLabelNumberChars = 1000;

// The label of the page `pagesIn` pages into the range `range` (a label
// dictionary; none numbers in decimal from 1): its /P prefix (as UTF-8)
// followed by the number /St + pagesIn in the style of /S.
std::string PageLabelText(const core::TqzPDDictionary* range, int64_t pagesIn);

}  // namespace qz::document
