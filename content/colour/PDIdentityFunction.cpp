/*
 * Identity function: input and output counts are both set to their maxima, every domain pair is
 * 0..1, and Transform hands back the input array unchanged; Copy builds a fresh one.
 */
#include "content/colour/PDIdentityFunction.h"

namespace qz::content {

TqzPDIdentityFunction::TqzPDIdentityFunction() {
    FM = FunctionMaxInputs;
    FN = FunctionMaxOutputs;
    for (auto& pair : FDomain) pair = {0.0, 1.0};
}

std::unique_ptr<TqzPDFunction> TqzPDIdentityFunction::Copy() const {
    return std::make_unique<TqzPDIdentityFunction>();
}

void TqzPDIdentityFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    AOutput = AInput;
}

}  // namespace qz::content
