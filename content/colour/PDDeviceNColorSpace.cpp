/*
 * Parses a DeviceN array into colorant names, an alternate space from MakeColorSpace and a tint
 * function from MakeFunction. Tints convert by running the function and handing its outputs to the
 * alternate. Construction stops at the first malformed part and leaves the later members empty;
 * conversions then fall back to black or zero.
 */
#include "content/colour/PDDeviceNColorSpace.h"

#include <algorithm>

#include "core/PDArray.h"
#include "core/PDName.h"

namespace qz::content {

TqzPDDeviceNColorSpace::TqzPDDeviceNColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    if (baseObject == nullptr || !baseObject->IsArray()) return;
    auto* array = static_cast<core::TqzPDArray*>(baseObject);
    // Four entries without attributes, five with; any other length leaves zero components.
    if (array->GetLength() != 4 && array->GetLength() != 5) return;
    const core::TqzPDBaseObject* names = array->Get(1);
    if (names == nullptr || !names->IsArray()) return;
    const auto* list = static_cast<const core::TqzPDArray*>(names);
    // The count is set before the names are checked, so a non-name entry stops construction with
    // this count kept but with no alternate or function.
    FNoOfComps = std::min(list->GetLength(), ColorMapMaxComps);
    for (int32_t i = 0; i < FNoOfComps; ++i) {
        const core::TqzPDBaseObject* name = list->Get(i);
        if (name == nullptr || !name->IsName()) return;
        FNames[static_cast<size_t>(i)] = static_cast<const core::TqzPDName*>(name)->GetValue();
    }
    FAlt = MakeColorSpace(array->Get(2), {});
    if (FAlt == nullptr) return;
    // Non-marking needs at least one component and every name /None: [/None] qualifies, while []
    // and [/Cyan /None] do not.
    FIsNonMarking = FNoOfComps > 0;
    for (int32_t i = 0; i < FNoOfComps; ++i)
        FIsNonMarking = FIsNonMarking && FNames[static_cast<size_t>(i)] == "None";
    // A missing or invalid function leaves FFunc null; GetRGB then has its own fallback.
    FFunc = MakeFunction(array->Get(3));
}

const std::string& TqzPDDeviceNColorSpace::GetColorantName(int32_t AIndex) const {
    static const std::string none;
    if (AIndex < 0 || AIndex > ColorMapMaxComps) return none;
    return FNames[static_cast<size_t>(AIndex)];
}

TqzColor TqzPDDeviceNColorSpace::AltColor(const TqzColor& color) const {
    TqzColor result;
    if (FFunc == nullptr || FAlt == nullptr) return result;
    TqzDoubleArray in{}, out{};
    for (size_t i = 0; i < static_cast<size_t>(FNoOfComps); ++i) in[i] = ColToDbl(color.Comps[i]);
    FFunc->Transform(in, out);
    // Only as many outputs as both the alternate takes and the function gives are copied. Four
    // outputs into an RGB alternate fill three components, and the rest stay 0.
    const int32_t n =
        std::clamp<int32_t>(std::min(FAlt->GetNoOfComps(), FFunc->GetOutputSize()), 0, ColorMapMaxComps);
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) result.Comps[j] = DblToCol(out[j]);
    return result;
}

void TqzPDDeviceNColorSpace::GetDefaultColor(TqzColor& color) const {
    for (size_t i = 0; i < static_cast<size_t>(FNoOfComps); ++i) color.Comps[i] = kColorOne;
}

void TqzPDDeviceNColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    gray = 0;
    if (FAlt != nullptr) FAlt->GetGray(AltColor(color), gray);
}

void TqzPDDeviceNColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    rgb = {};
    if (FAlt == nullptr) return;
    if (FFunc != nullptr) {
        FAlt->GetRGB(AltColor(color), rgb);
        return;
    }
    // Without a function only a single colorant over a four-component
    // alternate is shown: as that alternate's last component.
    if (FNoOfComps == 1 && FAlt->GetNoOfComps() == 4) {
        TqzColor alt;
        // The other three components stay 0, so a full tint reads as the alternate's fourth
        // component at kColorOne.
        alt.Comps[3] = color.Comps[0];
        FAlt->GetRGB(alt, rgb);
    }
}

void TqzPDDeviceNColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    cmyk = {0, 0, 0, kColorOne};
    if (FAlt != nullptr) FAlt->GetCMYK(AltColor(color), cmyk);
}

std::unique_ptr<TqzPDColorSpace> TqzPDDeviceNColorSpace::Copy() const {
    auto copy = std::make_unique<TqzPDDeviceNColorSpace>(GetBaseObject());
    copy->FIsNonMarking = FIsNonMarking;
    copy->FNames = FNames;
    return copy;
}

}  // namespace qz::content
