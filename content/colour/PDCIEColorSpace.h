#pragma once
// Reading the parameter dictionaries that the calibrated and Lab spaces
// share. Numbers that are not finite read as 0 so that no later conversion
// sees NaN or infinity from a file.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "content/colour/PDTypes.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::content {

// Entry 1 of a colour-space array when it is a dictionary, else none.
core::TqzPDDictionary* CIEParamDict(core::TqzPDBaseObject* array);
// An integer or real as a double; anything else, and a number that is not
// finite, gives 0.
double CIENumber(const core::TqzPDBaseObject* object);
// None when `key` is absent; for an array of exactly `count` entries its
// numbers; for anything else `count` zeros.
std::optional<std::vector<double>> CIENumbers(const core::TqzPDDictionary* dict,
                                              std::string_view key, size_t count);
// White and black points with their defaults (white 1, 1, 1; black 0, 0, 0).
struct TqzCIEPoints {
    double WhiteX = 0, WhiteY = 0, WhiteZ = 0;
    double BlackX = 0, BlackY = 0, BlackZ = 0;
};
TqzCIEPoints ReadCIEPoints(const core::TqzPDDictionary* dict);
// Gray from RGB with the luma weights 0.299, 0.587, 0.114, rounded.
int64_t CIELumaGray(const TqzRGB& rgb);

}  // namespace qz::content
