/*
 * Implements the Separation colour space. The constructor parses the four-entry array into a
 * colorant name, an alternate space and an optional tint transform. Each conversion turns the
 * single tint into an alternate-space colour and hands it to the alternate. FromOutputs runs the
 * tint transform and keeps no more outputs than the alternate has components. Without a function,
 * a Black colorant puts the tint into component 3 of the alternate's default colour. When there is
 * no alternate, each conversion returns its fixed fallback.
 */
#include "content/colour/PDSeparationColorSpace.h"

#include <algorithm>

#include "core/PDArray.h"
#include "core/PDName.h"

namespace qz::content {

namespace {

bool IsProcessColorant(const std::string& name) {
    return name == "Black" || name == "Cyan" || name == "Magenta" || name == "Yellow";
}

// The alternate's components from the function's outputs; outputs the
// function does not give stay 0.
TqzColor FromOutputs(const TqzPDFunction* function, const TqzPDColorSpace& alt, double tint) {
    TqzColor result;
    if (function == nullptr) return result;
    TqzDoubleArray in{}, out{};
    in[0] = tint;
    function->Transform(in, out);
    // Clamped to ColorMapMaxComps so result.Comps is not overrun; an alternate of 3 components
    // with a 4-output function copies 3 values.
    const int32_t n = std::clamp<int32_t>(std::min(alt.GetNoOfComps(), function->GetOutputSize()), 0,
                                          ColorMapMaxComps);
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) result.Comps[j] = DblToCol(out[j]);
    return result;
}

}  // namespace

TqzPDSeparationColorSpace::TqzPDSeparationColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    if (baseObject == nullptr || !baseObject->IsArray()) return;
    auto* array = static_cast<core::TqzPDArray*>(baseObject);
    if (array->GetLength() != 4) return;
    const core::TqzPDBaseObject* name = array->Get(1);
    if (name == nullptr || !name->IsName()) return;
    FName = static_cast<const core::TqzPDName*>(name)->GetValue();
    FAlt = MakeColorSpace(array->Get(2), {});
    if (FAlt == nullptr) return;
    // Reached only with a valid name and alternate; the earlier returns leave FFunc null and
    // FIsNonMarking false.
    FIsNonMarking = FName == "None";
    FFunc = MakeFunction(array->Get(3));
}

TqzColor TqzPDSeparationColorSpace::AltColor(double tint) const {
    TqzColor result;
    if (FAlt == nullptr) return result;
    if (FFunc != nullptr) return FromOutputs(FFunc.get(), *FAlt, tint);
    FAlt->GetDefaultColor(result);
    // With no function, only a Black colorant carries the tint, into component 3; other names get
    // the alternate's default colour unchanged.
    if (FName == "Black") result.Comps[3] = DblToCol(tint);
    return result;
}

void TqzPDSeparationColorSpace::GetDefaultColor(TqzColor& color) const {
    // Only a process colorant with no function over a DeviceCMYK alternate starts from the
    // alternate's default; every other case sets component 0 to full tint and leaves the rest as
    // passed in.
    if (FFunc == nullptr && IsProcessColorant(FName) && FAlt != nullptr &&
        FAlt->GetMode() == TqzColorSpaceMode::csDeviceCMYK) {
        FAlt->GetDefaultColor(color);
        return;
    }
    color.Comps[0] = kColorOne;
}

void TqzPDSeparationColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    gray = 0;
    if (FAlt == nullptr) return;
    // When FFunc is null, FromOutputs returns a default-constructed colour, so unlike GetRGB there
    // is no Black special case here.
    FAlt->GetGray(FromOutputs(FFunc.get(), *FAlt, ColToDbl(color.Comps[0])), gray);
}

void TqzPDSeparationColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    rgb = {};
    if (FAlt == nullptr) return;
    if (FFunc == nullptr) {
        // The tint is carried over unchanged, not read as a 0..1 number.
        TqzColor alt;
        FAlt->GetDefaultColor(alt);
        if (FName == "Black") alt.Comps[3] = color.Comps[0];
        FAlt->GetRGB(alt, rgb);
        return;
    }
    FAlt->GetRGB(FromOutputs(FFunc.get(), *FAlt, ColToDbl(color.Comps[0])), rgb);
}

void TqzPDSeparationColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    cmyk = {0, 0, 0, kColorOne};
    if (FAlt == nullptr) return;
    // Preset to 0, 0, 0, kColorOne so that a missing alternate still leaves a defined value.
    FAlt->GetCMYK(FromOutputs(FFunc.get(), *FAlt, ColToDbl(color.Comps[0])), cmyk);
}

std::unique_ptr<TqzPDColorSpace> TqzPDSeparationColorSpace::Copy() const {
    // Rebuilds from the borrowed base array, so the copy parses its name, alternate and function
    // again instead of sharing them.
    return std::make_unique<TqzPDSeparationColorSpace>(GetBaseObject());
}

}  // namespace qz::content
