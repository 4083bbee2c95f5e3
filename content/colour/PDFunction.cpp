/*
 * Holds the parsing and clipping helpers shared by every function type, plus MakeFunction, which
 * picks the concrete type from /FunctionType. Init reads /Domain and /Range into FM, FN and the
 * pair arrays that subclasses check against. MakeFunction counts nodes built under one top-level
 * call in a TqzFunctionBuild that stitching functions pass back in. It returns only functions
 * whose IsOk holds.
 */
#include "content/colour/PDFunction.h"

#include <array>
#include <cmath>
#include <string>

#include "content/colour/PDExponentialFunction.h"
#include "content/colour/PDIdentityFunction.h"
#include "content/colour/PDPostScriptFunction.h"
#include "content/colour/PDSampledFunction.h"
#include "content/colour/PDStitchingFunction.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"

namespace qz::content {

bool TqzPDFunction::NumberOf(const core::TqzPDBaseObject* object, double& value) {
    // On any failure, value is left as it was; integer and real objects are the only numbers
    // accepted.
    if (object == nullptr) return false;
    if (object->IsInteger()) {
        value = static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
        return true;
    }
    if (object->IsReal()) {
        value = static_cast<const core::TqzPDReal*>(object)->GetValue();
        return true;
    }
    return false;
}

const core::TqzPDArray* TqzPDFunction::ArrayOf(const core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<const core::TqzPDArray*>(object) : nullptr;
}

bool TqzPDFunction::ReadPairs(const core::TqzPDArray& array, int32_t count, Pairs& pairs) {
    // Reads entries 2i and 2i+1 for each pair; callers pass half the array length, so an odd
    // trailing number is ignored.
    for (int32_t i = 0; i < count; ++i) {
        auto& pair = pairs[static_cast<size_t>(i)];
        if (!NumberOf(array.Get(2 * i), pair[0]) || !NumberOf(array.Get(2 * i + 1), pair[1])) return false;
    }
    return true;
}

double TqzPDFunction::Clip(double x, double lo, double hi) {
    // The NaN test comes first because every comparison with NaN is false, and x would otherwise
    // pass through.
    if (std::isnan(x) || x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

bool TqzPDFunction::ValidIndex(int32_t index) {
    return index >= 0 && index < FunctionMaxInputs;
}

TqzPDFunction::TqzPDFunction() = default;

std::unique_ptr<TqzPDFunction> TqzPDFunction::Copy() const {
    return nullptr;
}

void TqzPDFunction::Transform(const TqzDoubleArray& /*AInput*/, TqzDoubleArray& /*AOutput*/) const {}

double TqzPDFunction::GetDomainMin(int32_t index) const {
    return ValidIndex(index) ? FDomain[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDFunction::GetDomainMax(int32_t index) const {
    return ValidIndex(index) ? FDomain[static_cast<size_t>(index)][1] : 0.0;
}

double TqzPDFunction::GetRangeMin(int32_t index) const {
    return ValidIndex(index) ? FRange[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDFunction::GetRangeMax(int32_t index) const {
    return ValidIndex(index) ? FRange[static_cast<size_t>(index)][1] : 0.0;
}

bool TqzPDFunction::Init(const core::TqzPDDictionary& ADict) {
    const auto* domain = ArrayOf(ADict.LookUp("Domain"));
    if (domain == nullptr) return false;
    // Domain [0 1 0 1 5] gives FM 2 and the 5 is ignored; fewer than two numbers gives FM 0 and
    // still succeeds.
    FM = domain->GetLength() / 2;
    if (FM > FunctionMaxInputs || !ReadPairs(*domain, FM, FDomain)) return false;
    // FN and FHasRange are reset so that a missing /Range never keeps values from an earlier Init.
    FN = 0;
    FHasRange = false;
    if (const auto* range = ArrayOf(ADict.LookUp("Range"))) {
        FN = range->GetLength() / 2;
        if (FN > FunctionMaxOutputs || !ReadPairs(*range, FN, FRange)) return false;
        FHasRange = true;
    }
    return true;
}

double TqzPDFunction::Interpolate(double Ax, double AXmin, double AXmax, double AYmin, double AYmax) {
    // The negated test also catches reversed bounds and NaN. Example: Ax 0.25 over 0..1 into
    // 10..20 gives 12.5.
    if (!(AXmax > AXmin)) return 0.0;
    return AYmin + (Ax - AXmin) * (AYmax - AYmin) / (AXmax - AXmin);
}

std::unique_ptr<TqzPDFunction> MakeFunction(core::TqzPDBaseObject* AFuncObj, TqzFunctionBuild* build) {
    if (AFuncObj == nullptr) return nullptr;
    if (AFuncObj->IsName()) {
        if (static_cast<core::TqzPDName*>(AFuncObj)->GetValue() != "Identity") return nullptr;
        return std::make_unique<TqzPDIdentityFunction>();
    }
    const core::TqzPDDictionary* dict = nullptr;
    if (AFuncObj->IsStream())
        dict = static_cast<core::TqzPDStream*>(AFuncObj)->GetDict();
    else if (AFuncObj->IsDict())
        dict = static_cast<core::TqzPDDictionary*>(AFuncObj);
    if (dict == nullptr) return nullptr;
    const auto* type = dict->LookUp("FunctionType");
    if (type == nullptr || !type->IsInteger()) return nullptr;

    TqzFunctionBuild own;
    // Without a caller's record this call is the top level and starts counting from zero.
    TqzFunctionBuild& spent = build != nullptr ? *build : own;
    // The count rises before the type is checked, so even an unsupported type uses up one of the
    // kMaxFunctionNodes slots.
    if (++spent.Made > kMaxFunctionNodes) return nullptr;

    std::unique_ptr<TqzPDFunction> function;
    // These are the dictionary's FunctionType numbers, not TqzFunctionType's: 0 builds what the
    // enum calls ftSampled, which is 1 there, and type 1 is not accepted.
    switch (static_cast<const core::TqzPDInteger*>(type)->GetValue()) {
        case 0:
            function = std::make_unique<TqzPDSampledFunction>(AFuncObj, *dict);
            break;
        case 2:
            function = std::make_unique<TqzPDExponentialFunction>(AFuncObj, *dict);
            break;
        case 3:
            function = std::make_unique<TqzPDStitchingFunction>(AFuncObj, *dict, &spent);
            break;
        case 4:
            function = std::make_unique<TqzPDPostScriptFunction>(AFuncObj, *dict);
            break;
        default:
            return nullptr;
    }
    // An invalid function is dropped here, so callers never hold one whose IsOk is false.
    if (!function->IsOk()) return nullptr;
    return function;
}

}  // namespace qz::content
