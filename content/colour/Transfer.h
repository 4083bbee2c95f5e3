#pragma once
// A transfer function of the graphics state (/TR or /TR2 of an ExtGState):
// the adjustment a device makes to each colour component before it is
// painted, held as a table of 256 entries per component of the device's
// RGB. Immutable once made; the graphics-state dictionary that sets it owns
// it, and the states it is in force in borrow it.

#include <array>
#include <cstdint>
#include <memory>

namespace qz::core {
class TqzPDBaseObject;
}

namespace qz::content {

struct TqzTransfer {
    // Red, green, blue.
    std::array<std::array<uint8_t, 256>, 3> Table{};
    // The document's object it was made from: what pictures drawn under it
    // and kept are keyed by.
    const void* Source = nullptr;

    // Component `k` (0 red, 1 green, 2 blue) of a colour, 0..1, adjusted.
    double Apply(int32_t k, double value) const;
    // A byte of component `k` adjusted.
    uint8_t Apply(int32_t k, uint8_t value) const { return Table[static_cast<size_t>(k)][value]; }
};

// The transfer that a /TR or /TR2 value sets: one function for every
// component, an array of four (red, green, blue, and grey, which an RGB
// device does not use), or the names /Identity and /Default (TR2's device
// default), which leave colours as they are. Null for a transfer that
// changes nothing and for a value that is none of these (drawing goes on
// unadjusted). Each function takes one input to one output.
std::unique_ptr<TqzTransfer> MakeTransfer(core::TqzPDBaseObject* value);

}  // namespace qz::content
