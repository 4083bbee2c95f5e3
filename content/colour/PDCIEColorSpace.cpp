/*
 * Reads the white and black points from the dictionary of a CIE-based colour-space array, turning
 * malformed numbers into 0 or a default, and gives a luma gray for an RGB colour. ReadCIEPoints
 * builds on CIENumbers, which reads each entry through CIENumber.
 */
#include "content/colour/PDCIEColorSpace.h"

#include <cmath>

#include "content/colour/PDColorSpace.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"

namespace qz::content {

core::TqzPDDictionary* CIEParamDict(core::TqzPDBaseObject* array) {
    if (array == nullptr || !array->IsArray()) return nullptr;
    auto* items = static_cast<core::TqzPDArray*>(array);
    // Entry 0 is the space's family name, and the parameters follow as entry 1.
    core::TqzPDBaseObject* entry = items->GetLength() > 1 ? items->Get(1) : nullptr;
    if (entry == nullptr || !entry->IsDict()) return nullptr;
    return static_cast<core::TqzPDDictionary*>(entry);
}

double CIENumber(const core::TqzPDBaseObject* object) {
    if (object == nullptr) return 0.0;
    double value = 0.0;
    if (object->IsInteger())
        value = static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    else if (object->IsReal())
        value = static_cast<const core::TqzPDReal*>(object)->GetValue();
    return std::isfinite(value) ? value : 0.0;
}

std::optional<std::vector<double>> CIENumbers(const core::TqzPDDictionary* dict,
                                              std::string_view key, size_t count) {
    core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp(key) : nullptr;
    if (value == nullptr) return std::nullopt;
    std::vector<double> numbers(count, 0.0);
    // A key that is present but malformed gives zeros rather than none, so ReadCIEPoints' defaults
    // apply only when the key is absent: /WhitePoint [1 1] reads as 0, 0, 0.
    if (!value->IsArray()) return numbers;
    auto* array = static_cast<core::TqzPDArray*>(value);
    if (static_cast<size_t>(array->GetLength()) != count) return numbers;
    for (size_t i = 0; i < count; ++i) numbers[i] = CIENumber(array->Get(static_cast<int32_t>(i)));
    return numbers;
}

TqzCIEPoints ReadCIEPoints(const core::TqzPDDictionary* dict) {
    TqzCIEPoints points;
    const std::vector<double> white =
        CIENumbers(dict, "WhitePoint", 3).value_or(std::vector<double>(3, 1.0));
    const std::vector<double> black =
        CIENumbers(dict, "BlackPoint", 3).value_or(std::vector<double>(3, 0.0));
    points.WhiteX = white[0];
    points.WhiteY = white[1];
    points.WhiteZ = white[2];
    points.BlackX = black[0];
    points.BlackY = black[1];
    points.BlackZ = black[2];
    return points;
}

int64_t CIELumaGray(const TqzRGB& rgb) {
    const double r = static_cast<double>(rgb.R);
    const double g = static_cast<double>(rgb.G);
    const double b = static_cast<double>(rgb.B);
    // The weights add up to 1, so equal r, g and b keep that level before rounding and clipping.
    return Clip01(RoundToCol(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
}

}  // namespace qz::content
