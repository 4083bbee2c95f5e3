#pragma once
// A calculator program, kept only as a function that is not valid.

#include <memory>
#include <string>

#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDPostScriptFunction : public TqzPDFunction {
  public:
    TqzPDPostScriptFunction() = default;
    std::unique_ptr<TqzPDFunction> Copy() const override { return nullptr; }
    TqzFunctionType GetType() const override { return TqzFunctionType::ftPostScript; }
    void Transform(const TqzDoubleArray& /*AInput*/, TqzDoubleArray& /*AOutput*/) const override {}
    bool IsOk() const override { return false; }
    // Always empty: the program is not kept.
    std::string GetCodeString() const;
};

}  // namespace qz::content
