#pragma once
// The function named Identity: 32 inputs copied to 32 outputs.

#include <memory>

#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDIdentityFunction : public TqzPDFunction {
  public:
    TqzPDIdentityFunction();
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftIdentity; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return true; }
};

}  // namespace qz::content
