/*
 * Builds a graphics-state transfer by sampling each function at 256 evenly spaced inputs into a
 * byte table per RGB component. A single function fills all three tables, and an array of four
 * uses its first three. MakeTransfer returns null for names, malformed values and transfers whose
 * tables all map each byte to itself.
 */
#include "content/colour/Transfer.h"

#include <cmath>
#include <vector>

#include "content/colour/PDFunction.h"
#include "core/PDArray.h"
#include "core/PDName.h"

namespace qz::content {

namespace {

// The table of one function sampled at each byte; false when the function
// does not map one number to one.
bool Sample(const TqzPDFunction& function, std::array<uint8_t, 256>& table) {
    const bool identity = function.GetType() == TqzFunctionType::ftIdentity;
    // An identity function is sampled without checking its declared sizes.
    if (!identity && (function.GetInputSize() != 1 || function.GetOutputSize() < 1)) return false;
    TqzDoubleArray in{};
    TqzDoubleArray out{};
    for (size_t i = 0; i < table.size(); ++i) {
        in[0] = static_cast<double>(i) / 255;
        // Reset before each call so that a function which writes nothing gives 0.
        out[0] = 0;
        function.Transform(in, out);
        // Clamped to 0..1 and rounded, so an output of 0.5 stores 128.
        const double v = out[0] > 0 ? (out[0] < 1 ? out[0] : 1) : 0;
        table[i] = static_cast<uint8_t>(std::lround(v * 255));
    }
    return true;
}

bool IsIdentity(const std::array<uint8_t, 256>& table) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] != i) return false;
    }
    return true;
}

}  // namespace

double TqzTransfer::Apply(int32_t k, double value) const {
    const double v = value > 0 ? (value < 1 ? value : 1) : 0;
    // Clamped and rounded to a table index; value 0.5 reads entry 128, then divides it by 255.
    return Table[static_cast<size_t>(k)][static_cast<size_t>(std::lround(v * 255))] / 255.0;
}

std::unique_ptr<TqzTransfer> MakeTransfer(core::TqzPDBaseObject* value) {
    if (value == nullptr || value->IsName()) return nullptr;
    auto transfer = std::make_unique<TqzTransfer>();
    if (value->IsArray()) {
        auto* array = static_cast<core::TqzPDArray*>(value);
        // Four entries are required, but the fourth (grey) is not sampled.
        if (array->GetLength() != 4) return nullptr;
        for (int32_t k = 0; k < 3; ++k) {
            const std::unique_ptr<TqzPDFunction> function = MakeFunction(array->Get(k));
            if (!function || !Sample(*function, transfer->Table[static_cast<size_t>(k)])) return nullptr;
        }
    } else {
        const std::unique_ptr<TqzPDFunction> function = MakeFunction(value);
        if (!function || !Sample(*function, transfer->Table[0])) return nullptr;
        transfer->Table[1] = transfer->Table[2] = transfer->Table[0];
    }
    bool identity = true;
    for (const auto& table : transfer->Table) identity = identity && IsIdentity(table);
    if (identity) return nullptr;
    // Set only on a result that changes colours.
    transfer->Source = value;
    return transfer;
}

}  // namespace qz::content
