/*
 * Declares the stitching function. The default constructor makes an empty function that is not ok.
 * The full constructor reads the dictionary and may share a TqzFunctionBuild with an enclosing
 * build. The getters expose the pieces, their bounds and their encode pairs, and FFuncs owns the
 * pieces.
 */
#pragma once
// One input split into subdomains, each handed to its own function.

#include <memory>
#include <vector>

#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDStitchingFunction : public TqzPDFunction {
  public:
    TqzPDStitchingFunction() = default;
    TqzPDStitchingFunction(core::TqzPDBaseObject* AFunctObj, const core::TqzPDDictionary& ADict,
                           TqzFunctionBuild* build = nullptr);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftStitching; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }
    int64_t Operations() const override;

    int32_t GetNoOfFunctions() const { return FK; }
    const TqzPDFunction* GetFunc(int32_t index) const;
    const TqzArrayOfDouble& GetBounds() const { return FBounds; }
    const TqzArrayOfDouble& GetEncode() const { return FEncode; }

  private:
    bool Read(const core::TqzPDDictionary& dict, TqzFunctionBuild& build);

    std::vector<std::unique_ptr<TqzPDFunction>> FFuncs;
    int32_t FK = 0;
    // The inner boundaries between the subdomains of the pieces.
    TqzArrayOfDouble FBounds;
    // Two numbers per piece: the range its input is mapped onto.
    TqzArrayOfDouble FEncode;
    bool FOk = false;
};

}  // namespace qz::content
