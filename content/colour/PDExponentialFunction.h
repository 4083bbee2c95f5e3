/*
 * Valid only when built from a dictionary that Read accepts. The default constructor leaves FOk
 * false, so such an instance reports IsOk false and its Transform writes nothing.
 */
#pragma once
// C0 + x^N·(C1 − C0) for one input.

#include <memory>

#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDExponentialFunction : public TqzPDFunction {
  public:
    TqzPDExponentialFunction() = default;
    TqzPDExponentialFunction(core::TqzPDBaseObject* AFunctObj, const core::TqzPDDictionary& ADict);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftExponential; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }

    const TqzDoubleArray& GetC0() const { return FC0; }
    const TqzDoubleArray& GetC1() const { return FC1; }
    double GetE() const { return FE; }

  private:
    bool Read(const core::TqzPDDictionary& dict);

    TqzDoubleArray FC0{};
    TqzDoubleArray FC1{};
    // The exponent /N, which may be fractional or negative.
    double FE = 0.0;
    bool FOk = false;
};

}  // namespace qz::content
