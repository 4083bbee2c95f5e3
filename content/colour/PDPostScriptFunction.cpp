/*
 * Compiles a type 4 calculator program once and runs it for each colour. The constructor reads the
 * stream's text up to kMaxCalculatorCode bytes, splits it into tokens and compiles the outer brace
 * into FProgram, setting FOk only when every token is understood. Transform calls Run, which
 * pushes the clipped inputs, steps through the flat operations on a fixed-size stack of typed
 * values, and clips the top FN values into the ranges. Conditionals become forward jumps with
 * absolute targets, so a run never revisits an operation. If Run fails, Transform writes each
 * range's low end instead.
 */
#include "content/colour/PDPostScriptFunction.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>

#include "content/DecodedBytes.h"
#include "core/PDStream.h"

namespace qz::content {

namespace {

// The program's text may be this long: far beyond a real calculator program.
constexpr int64_t kMaxCalculatorCode = int64_t{1} << 20;

// Codes held in TqzCalcOp::Code. Only the compiler makes opPush, opJump and opJumpIfFalse; every
// other code comes from a name in kNames.
enum Code : uint8_t {
    opPush,
    opJump,
    opJumpIfFalse,
    opAbs,
    opAdd,
    opAtan,
    opCeiling,
    opCos,
    opCvi,
    opCvr,
    opDiv,
    opExp,
    opFloor,
    opIdiv,
    opLn,
    opLog,
    opMod,
    opMul,
    opNeg,
    opRound,
    opSin,
    opSqrt,
    opSub,
    opTruncate,
    opAnd,
    opBitshift,
    opEq,
    opFalse,
    opGe,
    opGt,
    opLe,
    opLt,
    opNe,
    opNot,
    opOr,
    opTrue,
    opXor,
    opCopy,
    opDup,
    opExch,
    opIndex,
    opPop,
    opRoll,
};

struct Name {
    std::string_view Text;
    Code Op;
};
// Searched linearly by Compile. `if` and `ifelse` are not listed because Compile consumes them
// right after the braced bodies.
constexpr Name kNames[] = {
    {"abs", opAbs},
    {"add", opAdd},
    {"atan", opAtan},
    {"ceiling", opCeiling},
    {"cos", opCos},
    {"cvi", opCvi},
    {"cvr", opCvr},
    {"div", opDiv},
    {"exp", opExp},
    {"floor", opFloor},
    {"idiv", opIdiv},
    {"ln", opLn},
    {"log", opLog},
    {"mod", opMod},
    {"mul", opMul},
    {"neg", opNeg},
    {"round", opRound},
    {"sin", opSin},
    {"sqrt", opSqrt},
    {"sub", opSub},
    {"truncate", opTruncate},
    {"and", opAnd},
    {"bitshift", opBitshift},
    {"eq", opEq},
    {"false", opFalse},
    {"ge", opGe},
    {"gt", opGt},
    {"le", opLe},
    {"lt", opLt},
    {"ne", opNe},
    {"not", opNot},
    {"or", opOr},
    {"true", opTrue},
    {"xor", opXor},
    {"copy", opCopy},
    {"dup", opDup},
    {"exch", opExch},
    {"index", opIndex},
    {"pop", opPop},
    {"roll", opRoll},
};

using Op = TqzPDPostScriptFunction::TqzCalcOp;

// The null byte counts as whitespace, so embedded zeros separate tokens like spaces do.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The tokens are views into the text, so FCode must outlive them. Each brace is a token of its
// own, `%` starts a comment that runs to the end of the line, and any other run of characters up
// to whitespace, a brace or `%` is one token. Example: "{2 mul}" gives "{", "2", "mul" and "}".
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (c == '{' || c == '}') {
            tokens.push_back(text.substr(i, 1));
            ++i;
        } else {
            const size_t start = i;
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '{' && text[i] != '}' &&
                   text[i] != '%')
                ++i;
            tokens.push_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

// Turns a literal token into a push. A whole number that fits in int32 stays an integer; anything
// else must parse completely as a finite real. Example: "7" pushes integer 7, while "3000000000"
// and "2.5" push reals. The token is never empty, because Tokens emits no empty runs.
bool Number(std::string_view token, Op& op) {
    const char c = token.front();
    // Only a sign, a point or a digit can start a number; any other token is left for the kNames
    // lookup.
    if (!(c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))) return false;
    const std::string_view digits = c == '+' ? token.substr(1) : token;
    // One sign only: +-5 is no number.
    if (c == '+' && (digits.empty() || digits.front() == '+' || digits.front() == '-')) return false;
    int64_t whole = 0;
    // The integer parse must consume the whole token. "2.5" stops at the point, so it falls
    // through to the real parse.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    if (error == std::errc() && end == digits.data() + digits.size() &&
        whole >= std::numeric_limits<int32_t>::min() &&
        whole <= std::numeric_limits<int32_t>::max()) {
        op = Op{opPush, static_cast<double>(whole), true, 0};
        return true;
    }
    double real = 0;
    auto [rend, rerror] = std::from_chars(digits.data(), digits.data() + digits.size(), real);
    // A real that is out of range, incomplete or not finite is not a number, so its token makes
    // Compile fail.
    if (rerror != std::errc() || rend != digits.data() + digits.size() || !std::isfinite(real))
        return false;
    op = Op{opPush, real, false, 0};
    return true;
}

// Compiles the body after a `{` up to its `}` into `out`, with jumps made
// absolute. False for anything that is not a calculator program.
bool Compile(const std::vector<std::string_view>& tokens, size_t& pos, int32_t depth,
             std::vector<Op>& out) {
    if (depth > kMaxCalculatorNesting) return false;
    while (pos < tokens.size()) {
        // Checked before each token at this level. A nested body's operations count only after
        // they are appended here.
        if (out.size() > static_cast<size_t>(kMaxCalculatorOps)) return false;
        const std::string_view token = tokens[pos++];
        // After `}`, pos stands just past it, which is where the caller looks for `if`, `ifelse`
        // or a second brace.
        if (token == "}") return true;
        if (token == "{") {
            // {then} if, or {then} {else} ifelse.
            std::vector<Op> thenPart;
            if (!Compile(tokens, pos, depth + 1, thenPart)) return false;
            std::vector<Op> elsePart;
            // A brace that follows the first body at once makes that first body the then part of
            // an `ifelse`.
            const bool hasElse = pos < tokens.size() && tokens[pos] == "{";
            if (hasElse) {
                ++pos;
                if (!Compile(tokens, pos, depth + 1, elsePart)) return false;
            }
            // A braced body must be followed by its keyword; a procedure in any other position
            // rejects the program.
            if (pos >= tokens.size() || tokens[pos++] != (hasElse ? "ifelse" : "if")) return false;
            const auto base = static_cast<int32_t>(out.size());
            const auto thenSize = static_cast<int32_t>(thenPart.size());
            const auto elseSize = static_cast<int32_t>(elsePart.size());
            // Layout: a conditional jump at base, then the then part, then (with an else) a jump
            // over the else part, then the else part. Example with base 4, a 3-op then part and a
            // 2-op else part: the jump at 4 targets 9, the then part fills 5 to 7, the jump at 8
            // targets 11, and the else part fills 9 and 10.
            const int32_t thenStart = base + 1;
            const int32_t elseStart = thenStart + thenSize + (hasElse ? 1 : 0);
            out.push_back(Op{opJumpIfFalse, 0, false, elseStart});
            for (Op op : thenPart) {
                // Jump targets inside a nested body count from that body's start, so each is
                // shifted by the place where the body lands here.
                if (op.Code == opJump || op.Code == opJumpIfFalse) op.Target += thenStart;
                out.push_back(op);
            }
            if (hasElse) {
                out.push_back(Op{opJump, 0, false, elseStart + elseSize});
                for (Op op : elsePart) {
                    if (op.Code == opJump || op.Code == opJumpIfFalse) op.Target += elseStart;
                    out.push_back(op);
                }
            }
            continue;
        }
        Op op;
        if (Number(token, op)) {
            out.push_back(op);
            continue;
        }
        bool known = false;
        for (const Name& name : kNames) {
            if (name.Text == token) {
                out.push_back(Op{name.Op, 0, false, 0});
                known = true;
                break;
            }
        }
        // Any token that is neither a brace, a number nor a listed name rejects the whole program.
        if (!known) return false;
    }
    return false;  // no closing brace
}

// One stack entry: the number in V and its kind. Booleans are stored as 1 or 0.
struct Value {
    double V = 0;
    enum Kind : uint8_t { Real, Int, Bool } K = Real;
};

bool FitsInt(double v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Example: integer 2147483647 plus 1 gives 2147483648, which no longer fits int32 and so becomes a
// real.
Value Num(double v, bool integer) {
    return Value{v, integer && FitsInt(v) ? Value::Int : Value::Real};
}

}  // namespace

// FOk stays false unless all of these hold: the object is a stream, Init accepts the dictionary, a
// Range is present, there is at least one input, the text is read and the program compiles. Tokens
// after the outer closing brace are never read.
TqzPDPostScriptFunction::TqzPDPostScriptFunction(core::TqzPDBaseObject* AFunctObj,
                                                 const core::TqzPDDictionary& ADict) {
    if (AFunctObj == nullptr || !AFunctObj->IsStream()) return;
    if (!Init(ADict) || !FHasRange || FM < 1) return;
    if (!AppendDecoded(*static_cast<core::TqzPDStream*>(AFunctObj), FCode, kMaxCalculatorCode))
        return;
    const std::vector<std::string_view> tokens = Tokens(FCode);
    size_t pos = 0;
    if (tokens.empty() || tokens[pos++] != "{") return;
    std::vector<Op> program;
    if (!Compile(tokens, pos, 0, program)) return;
    FProgram = std::move(program);
    FOk = true;
}

std::unique_ptr<TqzPDFunction> TqzPDPostScriptFunction::Copy() const {
    // The compiled program is copied along with the rest, so the copy needs no recompiling.
    return std::make_unique<TqzPDPostScriptFunction>(*this);
}

void TqzPDPostScriptFunction::Transform(const TqzDoubleArray& AInput,
                                        TqzDoubleArray& AOutput) const {
    // A function that did not compile leaves the output untouched.
    if (!FOk) return;
    if (!Run(AInput, AOutput)) {
        for (int32_t i = 0; i < FN; ++i)
            AOutput[static_cast<size_t>(i)] = FRange[static_cast<size_t>(i)][0];
    }
}

bool TqzPDPostScriptFunction::Run(const TqzDoubleArray& input, TqzDoubleArray& output) const {
    // push refuses both overflow and any value that is not finite, so infinity and NaN never enter
    // the stack.
    Value stack[kMaxCalculatorStack];
    int32_t top = 0;  // values on the stack
    auto push = [&](Value v) {
        if (top >= kMaxCalculatorStack || !std::isfinite(v.V)) return false;
        stack[top++] = v;
        return true;
    };
    // The inputs go on first, as reals clipped to the domain; input 0 ends up deepest.
    for (int32_t i = 0; i < FM; ++i) {
        const auto index = static_cast<size_t>(i);
        if (!push(Value{Clip(input[index], FDomain[index][0], FDomain[index][1]), Value::Real}))
            return false;
    }
    const auto size = static_cast<int32_t>(FProgram.size());
    int32_t pc = 0;
    while (pc < size) {
        const Op& op = FProgram[static_cast<size_t>(pc++)];
        // Operands needed by each operation are checked before they are read.
        auto need = [&](int32_t count) { return top >= count; };
        switch (op.Code) {
            case opPush:
                if (!push(Value{op.Value, op.IsInteger ? Value::Int : Value::Real})) return false;
                break;
            case opJump:
                pc = op.Target;
                break;
            case opJumpIfFalse: {
                // The condition must be a boolean. It is popped in both cases; when false, control
                // jumps to the else part or past the then part.
                if (!need(1) || stack[top - 1].K != Value::Bool) return false;
                if (stack[--top].V == 0) pc = op.Target;
                break;
            }
            case opTrue:
            case opFalse:
                if (!push(Value{op.Code == opTrue ? 1.0 : 0.0, Value::Bool})) return false;
                break;
            case opAbs:
            case opNeg:
            case opCeiling:
            case opFloor:
            case opRound:
            case opTruncate:
            case opCvi:
            case opCvr:
            case opSqrt:
            case opSin:
            case opCos:
            case opLn:
            case opLog:
            case opNot: {
                if (!need(1)) return false;
                Value& a = stack[top - 1];
                // not is logical on booleans and bitwise on integers, and fails on reals. Example:
                // 5 not gives -6.
                if (op.Code == opNot) {
                    if (a.K == Value::Bool)
                        a.V = a.V == 0 ? 1 : 0;
                    else if (a.K == Value::Int)
                        a.V = static_cast<double>(~static_cast<int32_t>(a.V));
                    else
                        return false;
                    break;
                }
                // Every other unary operator accepts numbers only.
                if (a.K == Value::Bool) return false;
                const bool integer = a.K == Value::Int;
                switch (op.Code) {
                    case opAbs:
                        // abs and neg keep an integer an integer unless the result leaves int32.
                        // Example: -2147483648 neg gives the real 2147483648.
                        a = Num(std::fabs(a.V), integer);
                        break;
                    case opNeg:
                        a = Num(-a.V, integer);
                        break;
                    // ceiling, floor, round and truncate keep the operand's kind.
                    case opCeiling:
                        a.V = std::ceil(a.V);
                        break;
                    case opFloor:
                        a.V = std::floor(a.V);
                        break;
                    case opRound:
                        // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
                        a.V = std::floor(a.V + 0.5);
                        break;
                    case opTruncate:
                        a.V = std::trunc(a.V);
                        break;
                    case opCvi:
                        // cvi truncates toward zero, so 3.7 gives 3 and -3.7 gives -3. It fails
                        // when the result would leave int32.
                        if (!FitsInt(std::trunc(a.V))) return false;
                        a = Value{std::trunc(a.V), Value::Int};
                        break;
                    case opCvr:
                        a.K = Value::Real;
                        break;
                    case opSqrt:
                        if (a.V < 0) return false;
                        a = Value{std::sqrt(a.V), Value::Real};
                        break;
                    case opSin:
                        // sin and cos take degrees, so 90 sin gives 1.
                        a = Value{std::sin(a.V * std::numbers::pi / 180.0), Value::Real};
                        break;
                    case opCos:
                        a = Value{std::cos(a.V * std::numbers::pi / 180.0), Value::Real};
                        break;
                    case opLn:
                    case opLog:
                        // ln and log fail on zero or negative operands instead of producing a
                        // value that is not finite.
                        if (a.V <= 0) return false;
                        a = Value{op.Code == opLn ? std::log(a.V) : std::log10(a.V), Value::Real};
                        break;
                    default:
                        break;
                }
                break;
            }
            case opAdd:
            case opSub:
            case opMul:
            case opDiv:
            case opIdiv:
            case opMod:
            case opExp:
            case opAtan:
            case opAnd:
            case opOr:
            case opXor:
            case opBitshift:
            case opEq:
            case opNe:
            case opGe:
            case opGt:
            case opLe:
            case opLt: {
                if (!need(2)) return false;
                // b is the top operand and a the one below it; the result overwrites a.
                const Value b = stack[--top];
                Value& a = stack[top - 1];
                const bool ints = a.K == Value::Int && b.K == Value::Int;
                const bool bools = a.K == Value::Bool && b.K == Value::Bool;
                const bool numbers = a.K != Value::Bool && b.K != Value::Bool;
                switch (op.Code) {
                    case opAdd:
                        if (!numbers) return false;
                        // add, sub and mul give an integer only when both operands are integers
                        // and the result fits int32. Example: 3 2.0 add gives the real 5.
                        a = Num(a.V + b.V, ints);
                        break;
                    case opSub:
                        if (!numbers) return false;
                        a = Num(a.V - b.V, ints);
                        break;
                    case opMul:
                        if (!numbers) return false;
                        a = Num(a.V * b.V, ints);
                        break;
                    case opDiv:
                        if (!numbers || b.V == 0) return false;
                        // div always gives a real, so 7 2 div is 3.5.
                        a = Value{a.V / b.V, Value::Real};
                        break;
                    case opIdiv:
                    case opMod: {
                        // idiv and mod need two integers and use C++ truncating division in 64
                        // bits. Example: -7 2 idiv is -3 and -7 2 mod is -1; -2147483648 -1 idiv
                        // becomes the real 2147483648.
                        if (!ints || b.V == 0) return false;
                        const auto x = static_cast<int64_t>(a.V);
                        const auto y = static_cast<int64_t>(b.V);
                        a = Num(static_cast<double>(op.Code == opIdiv ? x / y : x % y), true);
                        break;
                    }
                    case opExp:
                        if (!numbers) return false;
                        a = Value{std::pow(a.V, b.V), Value::Real};
                        if (!std::isfinite(a.V)) return false;
                        break;
                    case opAtan: {
                        // atan takes a numerator and a denominator and gives degrees in [0, 360).
                        // Examples: 1 -1 atan is 135 and -1 0 atan is 270. Two zero operands fail.
                        if (!numbers || (a.V == 0 && b.V == 0)) return false;
                        double angle = std::atan2(a.V, b.V) * 180.0 / std::numbers::pi;
                        if (angle < 0) angle += 360.0;
                        a = Value{angle, Value::Real};
                        break;
                    }
                    case opAnd:
                    case opOr:
                    case opXor: {
                        // These work bitwise on two integers or on two booleans. Booleans are 0 or
                        // 1, so the result is also 0 or 1, and a keeps its kind.
                        if (!ints && !bools) return false;
                        const auto x = static_cast<int32_t>(a.V);
                        const auto y = static_cast<int32_t>(b.V);
                        const int32_t r = op.Code == opAnd  ? (x & y)
                                          : op.Code == opOr ? (x | y)
                                                            : (x ^ y);
                        a.V = static_cast<double>(r);
                        break;
                    }
                    case opBitshift: {
                        if (!ints) return false;
                        // The shift works on the 32-bit pattern: a positive count shifts left and
                        // a negative count shifts right, logically. Example: -8 -1 bitshift gives
                        // 2147483644. A count of 32 or more in either direction gives 0.
                        const auto x = static_cast<uint32_t>(static_cast<int32_t>(a.V));
                        const auto shift = static_cast<int32_t>(b.V);
                        uint32_t r = 0;
                        if (shift >= 0 && shift < 32)
                            r = x << shift;
                        else if (shift < 0 && shift > -32)
                            r = x >> -shift;
                        a.V = static_cast<double>(static_cast<int32_t>(r));
                        break;
                    }
                    case opEq:
                    case opNe: {
                        // Two numbers of any kinds, or two booleans, compare by value, so 1 1.0 eq
                        // is true. A number compared with a boolean fails.
                        if (!numbers && !bools) return false;
                        const bool equal = a.V == b.V;
                        a = Value{(op.Code == opEq) == equal ? 1.0 : 0.0, Value::Bool};
                        break;
                    }
                    default: {  // ge gt le lt
                        if (!numbers) return false;
                        bool r = false;
                        if (op.Code == opGe)
                            r = a.V >= b.V;
                        else if (op.Code == opGt)
                            r = a.V > b.V;
                        else if (op.Code == opLe)
                            r = a.V <= b.V;
                        else
                            r = a.V < b.V;
                        a = Value{r ? 1.0 : 0.0, Value::Bool};
                        break;
                    }
                }
                // Catches a result that is not finite, such as a quotient that overflows to
                // infinity.
                if (!std::isfinite(a.V)) return false;
                break;
            }
            case opDup:
                if (!need(1) || !push(stack[top - 1])) return false;
                break;
            case opPop:
                if (!need(1)) return false;
                --top;
                break;
            case opExch:
                if (!need(2)) return false;
                std::swap(stack[top - 1], stack[top - 2]);
                break;
            case opCopy:
            case opIndex: {
                // The count is popped first and must be an integer. Example of index: on 1 2 3, 2
                // index pushes 1. Example of copy: on 1 2 3, 2 copy leaves 1 2 3 2 3. 0 copy
                // changes nothing.
                if (!need(1) || stack[top - 1].K != Value::Int) return false;
                const auto n = static_cast<int32_t>(stack[--top].V);
                if (op.Code == opIndex) {
                    if (n < 0 || !need(n + 1) || !push(stack[top - 1 - n])) return false;
                } else {
                    if (n < 0 || !need(n) || top + n > kMaxCalculatorStack) return false;
                    for (int32_t k = 0; k < n; ++k) stack[top + k] = stack[top - n + k];
                    top += n;
                }
                break;
            }
            case opRoll: {
                // n j roll rotates the top n values by j places toward the top. Example: on 1 2 3,
                // 3 1 roll leaves 3 1 2.
                if (!need(2) || stack[top - 1].K != Value::Int || stack[top - 2].K != Value::Int)
                    return false;
                const auto j = static_cast<int32_t>(stack[--top].V);
                const auto n = static_cast<int32_t>(stack[--top].V);
                if (n < 0 || !need(n)) return false;
                // 0 j roll only pops its two operands, and this return also avoids computing j %
                // 0.
                if (n == 0) break;
                // j is reduced into [0, n), so a negative j rotates the other way. Example: 3 -1
                // roll gives shift 2, which turns 1 2 3 into 2 3 1.
                const int32_t shift = ((j % n) + n) % n;
                Value moved[kMaxCalculatorStack];
                for (int32_t k = 0; k < n; ++k) moved[(k + shift) % n] = stack[top - n + k];
                for (int32_t k = 0; k < n; ++k) stack[top - n + k] = moved[k];
                break;
            }
            default:
                return false;
        }
    }
    // The results are the top FN values, with the deepest of them going to output 0; anything
    // below them is ignored. Example: FN 2 with stack 5 6 7 gives outputs 6 and 7.
    if (top < FN) return false;
    for (int32_t i = 0; i < FN; ++i) {
        const auto index = static_cast<size_t>(i);
        output[index] = Clip(stack[top - FN + i].V, FRange[index][0], FRange[index][1]);
    }
    return true;
}

}  // namespace qz::content
