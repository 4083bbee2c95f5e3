/*
 * Parses a type 2 function dictionary with one input and evaluates it per output. Read fixes the
 * output count from /C0, else 1, and every later array must agree with it. FOk records success and
 * gates Transform.
 */
#include "content/colour/PDExponentialFunction.h"

#include <cmath>

#include "core/PDArray.h"
#include "core/PDDictionary.h"

namespace qz::content {

TqzPDExponentialFunction::TqzPDExponentialFunction(core::TqzPDBaseObject* /*AFunctObj*/,
                                                   const core::TqzPDDictionary& ADict) {
    FOk = Read(ADict);
}

bool TqzPDExponentialFunction::Read(const core::TqzPDDictionary& dict) {
    // Init supplies /Domain and the optional /Range; more than one input is refused.
    if (!Init(dict) || FM != 1) return false;
    if (const auto* c0 = ArrayOf(dict.LookUp("C0"))) {
        // With a /Range, C0 must have one entry per range pair.
        if (FHasRange && c0->GetLength() != FN) return false;
        if (c0->GetLength() > FunctionMaxOutputs) return false;
        FN = c0->GetLength();
        for (int32_t i = 0; i < FN; ++i)
            if (!NumberOf(c0->Get(i), FC0[static_cast<size_t>(i)])) return false;
    } else {
        if (FHasRange && FN != 1) return false;
        FN = 1;
        FC0[0] = 0.0;
    }
    if (const auto* c1 = ArrayOf(dict.LookUp("C1"))) {
        // C1 must match the count C0 set; when C1 is absent, it defaults to [1] only for a single
        // output.
        if (c1->GetLength() != FN) return false;
        for (int32_t i = 0; i < FN; ++i)
            if (!NumberOf(c1->Get(i), FC1[static_cast<size_t>(i)])) return false;
    } else {
        if (FN != 1) return false;
        FC1[0] = 1.0;
    }
    return NumberOf(dict.LookUp("N"), FE);
}

void TqzPDExponentialFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    if (!FOk) return;
    // Clip sends a NaN input to the domain minimum.
    const double x = Clip(AInput[0], FDomain[0][0], FDomain[0][1]);
    // A negative base with a fractional exponent, or 0 with a negative one,
    // has no finite power: the output stays at C0.
    double power = std::pow(x, FE);
    // Example: with domain −1..1, N 0.5 and x −1, the power is NaN, so it becomes 0 and each
    // output equals C0.
    if (!std::isfinite(power)) power = 0.0;
    for (int32_t i = 0; i < FN; ++i) {
        const auto index = static_cast<size_t>(i);
        double out = FC0[index] + power * (FC1[index] - FC0[index]);
        if (FHasRange) out = Clip(out, FRange[index][0], FRange[index][1]);
        AOutput[index] = out;
    }
}

std::unique_ptr<TqzPDFunction> TqzPDExponentialFunction::Copy() const {
    return std::make_unique<TqzPDExponentialFunction>();
}

}  // namespace qz::content
