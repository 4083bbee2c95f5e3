#pragma once
// A calculator program (function type 4): the stream holds a PostScript
// procedure of arithmetic, comparison, stack and conditional operators. It is
// compiled once into a flat list of operations with jumps for `if` and
// `ifelse`; there are no loops, so a run takes at most one step per
// operation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/colour/PDFunction.h"

namespace qz::content {

// Operations one program may hold: real programs hold a few dozen; a bound
// keeps a hostile stream from costing more than a moment per colour.
inline constexpr int32_t kMaxCalculatorOps = 65536;
// Braces nested deeper than this are refused: compiling recurses per level.
inline constexpr int32_t kMaxCalculatorNesting = 64;
// The operand stack of a run, as PostScript calculators have it.
inline constexpr int32_t kMaxCalculatorStack = 100;

class TqzPDPostScriptFunction : public TqzPDFunction {
  public:
    TqzPDPostScriptFunction() = default;
    TqzPDPostScriptFunction(core::TqzPDBaseObject* AFunctObj, const core::TqzPDDictionary& ADict);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftPostScript; }
    // A run that fails (stack underflow or overflow, a wrong operand, a
    // division by zero, too few results) gives the low end of each range.
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }
    int64_t Operations() const override { return static_cast<int64_t>(FProgram.size()) + 1; }
    // The program's text as read from the stream.
    std::string GetCodeString() const { return FCode; }

    struct TqzCalcOp {
        uint8_t Code = 0;
        double Value = 0;  // the number pushed
        bool IsInteger = false;
        int32_t Target = 0;  // where a jump goes
    };

  private:
    bool Run(const TqzDoubleArray& input, TqzDoubleArray& output) const;

    std::vector<TqzCalcOp> FProgram;
    std::string FCode;
    bool FOk = false;
};

}  // namespace qz::content
