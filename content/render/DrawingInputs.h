#pragma once
// TqzDrawingInputs: what a drawing reads of the graphics state it starts in,
// the one description that the rendering device's kept pictures (soft
// masks, transparency groups, Type 3 glyphs) are keyed by: a picture is put
// down again only where drawing it anew would read the same.
//
// It holds values, and of objects only their identities as the document's
// objects, by address: the objects that colour spaces, patterns, fonts and
// transfer functions were made from, which live while the document holds
// them (kept pictures that outlive a page are dropped whenever the document
// lets objects go).
// Never the address of a colour space or element, which a Q or the end of a
// form can free while a picture is kept: two spaces made from one object
// read alike, and a space made by an operator (`g`, `rg`, `k`) is read by
// its kind alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qz::content {

class TqzPDState;

// What of the state a drawing reads, in parts.
namespace DrawingReads {
// Components, colour space and pattern of the fill and the stroke colours.
inline constexpr uint32_t kFillColour = 1U << 0;
inline constexpr uint32_t kStrokeColour = 1U << 1;
// The constant opacities of fills (and images) and of strokes.
inline constexpr uint32_t kOpacities = 1U << 2;
// Width, cap, join, miter limit, dash pattern, flatness, stroke adjustment.
inline constexpr uint32_t kLineStyle = 1U << 3;
// Font, size and text matrix.
inline constexpr uint32_t kText = 1U << 4;
inline constexpr uint32_t kRenderMode = 1U << 5;
inline constexpr uint32_t kOverprint = 1U << 6;
// The transfer function every colour painted passes through.
inline constexpr uint32_t kTransfer = 1U << 7;
// Character and word spacing, horizontal scaling, leading and rise: what
// places text shown in a text object of the drawing's own.
inline constexpr uint32_t kTextSpacing = 1U << 8;
inline constexpr uint32_t kEverything = (1U << 9) - 1;
}  // namespace DrawingReads

struct TqzDrawingInputs {
    // Numbers by their bits, NaN and -0 made one so that equal readings are
    // equal keys.
    std::vector<uint64_t> Numbers;
    // Identities of the document's objects read.
    std::vector<const void*> Objects;
    // Something read has no identity that outlives a kept picture (a colour
    // space made without an object, other than the device spaces): such a
    // drawing is not kept.
    bool Describable = true;

    // The parts `reads` (DrawingReads) of `state`.
    static TqzDrawingInputs Of(const TqzPDState& state, uint32_t reads);
    // Further values a cache adds from the device (matrix, box, ...).
    void Add(double value);
    void AddObject(const void* object) { Objects.push_back(object); }

    size_t Hash() const;
    bool operator==(const TqzDrawingInputs&) const = default;
};

struct TqzDrawingInputsHash {
    size_t operator()(const TqzDrawingInputs& inputs) const { return inputs.Hash(); }
};

// Where a drawing is made, as far as the bounds it may meet are decided by
// where: how deep in streams and in groups drawn apart it is drawn, and the
// pixels those groups take. A drawing that met such a bound draws alike
// only in the same place.
struct TqzBoundsPlace {
    std::array<int64_t, 4> Values{};
    bool operator==(const TqzBoundsPlace&) const = default;
};
// The place a kept drawing may be put down again in alone; none for one
// that may be put down anywhere.
using TqzKeptPlace = std::optional<TqzBoundsPlace>;

}  // namespace qz::content
