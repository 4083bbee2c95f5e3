/*
 * Implements the stitching function. The constructor reads a one-input dictionary's subfunctions,
 * bounds and encode pairs, counting nesting in a TqzFunctionBuild it may share with its parent.
 * Transform picks the piece whose subdomain holds the input, maps the input through that piece's
 * encode pair and runs it. If reading fails, FOk stays false and the pieces are dropped, so
 * Transform leaves the output untouched.
 */
#include "content/colour/PDStitchingFunction.h"

#include <algorithm>

#include "core/PDArray.h"
#include "core/PDDictionary.h"

namespace qz::content {

TqzPDStitchingFunction::TqzPDStitchingFunction(core::TqzPDBaseObject* /*AFunctObj*/,
                                               const core::TqzPDDictionary& ADict, TqzFunctionBuild* build) {
    TqzFunctionBuild own;
    // A nested build passes its own TqzFunctionBuild so depth adds up across levels; a top-level
    // call counts from a fresh one.
    TqzFunctionBuild& spent = build != nullptr ? *build : own;
    // Refused at kMaxFunctionDepth, which bounds nesting. Depth is restored after Read so sibling
    // pieces start at the same level.
    if (spent.Depth >= kMaxFunctionDepth) return;
    ++spent.Depth;
    FOk = Read(ADict, spent);
    --spent.Depth;
    if (!FOk) FFuncs.clear();
}

bool TqzPDStitchingFunction::Read(const core::TqzPDDictionary& dict, TqzFunctionBuild& build) {
    if (!Init(dict) || FM != 1) return false;
    const auto* functions = ArrayOf(dict.LookUp("Functions"));
    if (functions == nullptr || functions->GetLength() < 1) return false;
    FK = functions->GetLength();
    for (int32_t i = 0; i < FK; ++i) {
        auto function = MakeFunction(functions->Get(i), &build);
        if (function == nullptr) return false;
        // Pieces after the first must take one input and give as many outputs as the first, since
        // FN is taken from the first.
        if (i > 0 && (function->GetInputSize() != 1 || function->GetOutputSize() != FN)) return false;
        FN = function->GetOutputSize();
        FFuncs.push_back(std::move(function));
    }
    const auto* bounds = ArrayOf(dict.LookUp("Bounds"));
    // K pieces need K-1 bounds and 2K encode numbers; 3 functions need 2 bounds and 6 encode
    // values.
    if (bounds == nullptr || bounds->GetLength() != FK - 1) return false;
    FBounds.assign(static_cast<size_t>(FK - 1), 0.0);
    for (int32_t i = 0; i < FK - 1; ++i)
        if (!NumberOf(bounds->Get(i), FBounds[static_cast<size_t>(i)])) return false;
    const auto* encode = ArrayOf(dict.LookUp("Encode"));
    if (encode == nullptr || encode->GetLength() != 2 * FK) return false;
    FEncode.assign(static_cast<size_t>(2 * FK), 0.0);
    for (int32_t i = 0; i < 2 * FK; ++i)
        if (!NumberOf(encode->Get(i), FEncode[static_cast<size_t>(i)])) return false;
    return true;
}

void TqzPDStitchingFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    if (!FOk) return;
    // One function is encoded like any other: a reversed /Encode runs its
    // input backwards (the gradients of stamps), it does not turn the output
    // over.
    const double x = AInput[0];
    // The first bound not below x picks the piece. With bounds 0.3 and 0.7, x 0.5 picks piece 1
    // and x 0.3 picks piece 0. A NaN x fails every test and falls to the last piece.
    int32_t i = 0;
    while (i < FK - 1 && !(x <= FBounds[static_cast<size_t>(i)])) ++i;
    // Piece i spans from the previous bound, or the domain start, to its own bound, or the domain
    // end.
    const double low = i == 0 ? FDomain[0][0] : FBounds[static_cast<size_t>(i - 1)];
    const double high = i == FK - 1 ? FDomain[0][1] : FBounds[static_cast<size_t>(i)];
    TqzDoubleArray input{};
    input[0] = Interpolate(x, low, high, FEncode[static_cast<size_t>(2 * i)], FEncode[static_cast<size_t>(2 * i + 1)]);
    FFuncs[static_cast<size_t>(i)]->Transform(input, AOutput);
}

std::unique_ptr<TqzPDFunction> TqzPDStitchingFunction::Copy() const {
    return std::make_unique<TqzPDStitchingFunction>();
}

int64_t TqzPDStitchingFunction::Operations() const {
    // One piece runs for an input; the dearest stands for any.
    int64_t most = 0;
    for (const auto& function : FFuncs) {
        if (function) most = std::max(most, function->Operations());
    }
    return most + 1;
}

const TqzPDFunction* TqzPDStitchingFunction::GetFunc(int32_t index) const {
    // An index out of range gives null.
    return index >= 0 && index < static_cast<int32_t>(FFuncs.size()) ? FFuncs[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

}  // namespace qz::content
