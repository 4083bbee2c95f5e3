/*
 * Gathers the parts of a graphics state that a drawing reads, chosen by a DrawingReads mask, into
 * two flat lists. Numbers holds each value's bit pattern and Objects holds object identities.
 * Objects are compared by the address of their base object, not by content. Hash folds both lists
 * into one value. Describable turns false when a colour space has parameters but no object to
 * identify it.
 */
#include "content/render/DrawingInputs.h"

#include <bit>
#include <cmath>
#include <functional>

#include "content/colour/PDColorSpace.h"
#include "content/colour/Transfer.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/state/PDState.h"
#include "document/ContentFactories.h"

namespace qz::content {

namespace {

// Folds `value` into `seed`; the seed's own shifts make the result depend on order, so the same
// values in another order mix differently.
void Mix(size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Two elements over one base object read alike; no element reads as null.
const void* ObjectOf(const core::TqzPDElement* element) {
    return element != nullptr ? static_cast<const void*>(element->GetBaseObject()) : nullptr;
}

// A colour: its components, its space by kind and object, its pattern.
void AddColour(TqzDrawingInputs& inputs, const TqzColor& colour, const TqzPDColorSpace* space,
               const document::TqzPDPattern* pattern) {
    for (const int64_t component : colour.Comps) inputs.Add(static_cast<double>(component));
    // A missing space still adds a kind and an object, so the entries after it keep their places.
    if (space == nullptr) {
        inputs.Add(-1);
        inputs.AddObject(nullptr);
    } else {
        const TqzColorSpaceMode mode = space->GetMode();
        inputs.Add(static_cast<double>(mode));
        // The device spaces have no parameters: any two read alike.
        const bool plain = mode == TqzColorSpaceMode::csDeviceGray || mode == TqzColorSpaceMode::csDeviceRGB ||
                           mode == TqzColorSpaceMode::csDeviceCMYK;
        const void* object = plain ? nullptr : ObjectOf(space);
        // Such a space cannot be told from another of its kind, so the inputs are marked as not
        // describable; a pattern space is spared, since its pattern is added next.
        if (!plain && object == nullptr && mode != TqzColorSpaceMode::csPattern) inputs.Describable = false;
        inputs.AddObject(object);
    }
    // Added even when null, so each colour always adds the same number of objects.
    inputs.AddObject(ObjectOf(pattern));
}

}  // namespace

void TqzDrawingInputs::Add(double value) {
    if (value == 0) value = 0;  // -0 reads as 0
    // Every NaN maps to all ones, so NaNs of any payload read alike.
    Numbers.push_back(std::isnan(value) ? ~uint64_t{0} : std::bit_cast<uint64_t>(value));
}

TqzDrawingInputs TqzDrawingInputs::Of(const TqzPDState& state, uint32_t reads) {
    TqzDrawingInputs inputs;
    // The mask comes first, so states read under different masks differ at their first number.
    inputs.Add(static_cast<double>(reads));
    TqzColor colour{};
    if (reads & DrawingReads::kFillColour) {
        state.GetFillColor(colour);
        AddColour(inputs, colour, state.GetFillColorSpace(), state.GetFillPattern());
    }
    if (reads & DrawingReads::kStrokeColour) {
        state.GetStrokeColor(colour);
        AddColour(inputs, colour, state.GetStrokeColorSpace(), state.GetStrokePattern());
    }
    if (reads & DrawingReads::kOpacities) {
        inputs.Add(state.GetFillOpacity());
        inputs.Add(state.GetStrokeOpacity());
    }
    if (reads & DrawingReads::kLineStyle) {
        for (const double v : {state.GetLineWidth(), static_cast<double>(state.GetLineCap()),
                               static_cast<double>(state.GetLineJoin()), state.GetMiterLimit(), state.GetFlatness(),
                               state.GetStrokeAdjust() ? 1.0 : 0.0}) {
            inputs.Add(v);
        }
        const DashPattern dash = DashOf(state);
        inputs.Add(dash.Phase);
        // The count keeps groups apart: without it, dash {2} followed by font size 3 would read as
        // dash {2, 3} and the next number.
        inputs.Add(static_cast<double>(dash.Lengths.size()));
        for (const double length : dash.Lengths) inputs.Add(length);
    }
    if (reads & DrawingReads::kText) {
        const core::TqzPDMatrix& text = state.GetTextMatrix();
        for (const double v : {state.GetFontSize(), text.FM11, text.FM12, text.FM21, text.FM22, text.FDx, text.FDy}) {
            inputs.Add(v);
        }
        inputs.AddObject(ObjectOf(state.GetFont()));
    }
    if (reads & DrawingReads::kTextSpacing) {
        for (const double v : {state.GetCharSpace(), state.GetWordSpace(), state.GetHorizScaling(), state.GetLeading(),
                               state.GetRise()}) {
            inputs.Add(v);
        }
    }
    if (reads & DrawingReads::kRenderMode) inputs.Add(state.GetRender());
    if (reads & DrawingReads::kOverprint) {
        inputs.Add(state.GetFillOverprint() ? 1 : 0);
        inputs.Add(state.GetStrokeOverPrint() ? 1 : 0);
    }
    if (reads & DrawingReads::kTransfer) {
        const TqzTransfer* transfer = state.GetTransfer();
        inputs.AddObject(transfer != nullptr ? transfer->Source : nullptr);
    }
    return inputs;
}

size_t TqzDrawingInputs::Hash() const {
    // Starting from the count, lists that differ only in trailing values still seed differently.
    size_t seed = Numbers.size();
    for (const uint64_t bits : Numbers) Mix(seed, static_cast<size_t>(bits));
    for (const void* object : Objects) Mix(seed, std::hash<const void*>{}(object));
    return seed;
}

}  // namespace qz::content
