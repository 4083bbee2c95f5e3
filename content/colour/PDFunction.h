#pragma once
// Function objects: m input numbers mapped to n output numbers, for tint
// transforms and shadings. A function is built once from its object and is
// immutable afterwards; it never reports an error, only whether it is valid.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"

namespace qz::core {
class TqzPDArray;
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::content {

inline constexpr int32_t FunctionMaxInputs = 32;
inline constexpr int32_t FunctionMaxOutputs = 32;
inline constexpr int32_t SampledFuncMaxInputs = 16;
// Samples one sampled function may hold (8 bytes each): far beyond any real
// table, small enough that a hostile /Size cannot exhaust memory.
inline constexpr int64_t kMaxFunctionSamples = int64_t{1} << 22;
// Stitching functions nested deeper than this are refused: a function that
// stitches itself through a reference would otherwise recurse without end.
inline constexpr int32_t kMaxFunctionDepth = 16;
// Functions made under one top-level function at most: shared sub-functions
// fanning out level after level would otherwise multiply without bound.
// Smooth gradients from cairo stitch a few hundred pieces; room for many more.
inline constexpr int32_t kMaxFunctionNodes = 4096;

using TqzDoubleArray = std::array<double, 32>;
using TqzArrayOfDouble = std::vector<double>;

enum class TqzFunctionType : int32_t {
    ftIdentity = 0,
    ftSampled = 1,
    ftExponential = 2,
    ftStitching = 3,
    ftPostScript = 4,
};

// What one top-level construction has spent so far.
struct TqzFunctionBuild {
    int32_t Depth = 0;
    int32_t Made = 0;
};

class TqzPDFunction : public core::TqzObject {
  public:
    TqzPDFunction();
    ~TqzPDFunction() override = default;

    virtual std::unique_ptr<TqzPDFunction> Copy() const;
    virtual TqzFunctionType GetType() const { return TqzFunctionType::ftIdentity; }
    // Only the first GetInputSize inputs and GetOutputSize outputs matter.
    virtual void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const;
    // The function was read completely.
    virtual bool IsOk() const { return false; }
    // About how many steps one Transform takes (a calculator's operators,
    // a stitching's pieces down to the one chosen, a table's corners): what
    // evaluating it costs beside others.
    virtual int64_t Operations() const { return 1; }

    int32_t GetInputSize() const { return FM; }
    int32_t GetOutputSize() const { return FN; }
    double GetDomainMin(int32_t index) const;
    double GetDomainMax(int32_t index) const;
    double GetRangeMin(int32_t index) const;
    double GetRangeMax(int32_t index) const;
    bool HasRange() const { return FHasRange; }

    // Reads /Domain and /Range; false when either is malformed.
    bool Init(const core::TqzPDDictionary& ADict);
    // AYmin + (Ax − AXmin)·(AYmax − AYmin)/(AXmax − AXmin), 0 for an empty
    // source interval.
    static double Interpolate(double Ax, double AXmin, double AXmax, double AYmin, double AYmax);

  protected:
    using Pairs = std::array<std::array<double, 2>, 32>;

    // The reading and clipping every function type shares.
    static bool NumberOf(const core::TqzPDBaseObject* object, double& value);
    static const core::TqzPDArray* ArrayOf(const core::TqzPDBaseObject* object);
    // `count` pairs from the array's numbers; false on a non-number.
    static bool ReadPairs(const core::TqzPDArray& array, int32_t count, Pairs& pairs);
    // Clipped to lo..hi without the undefined order of std::clamp; a value
    // that is not a number gives lo, so hostile inputs never reach an index.
    static double Clip(double x, double lo, double hi);
    static bool ValidIndex(int32_t index);

    int32_t FM = 0;
    int32_t FN = 0;
    Pairs FDomain{};
    Pairs FRange{};
    bool FHasRange = false;
};

// A stream or dictionary with an integer /FunctionType 0, 2, 3 or 4, or the
// name Identity; none for anything else and for a function not valid. The
// caller owns the result.
std::unique_ptr<TqzPDFunction> MakeFunction(core::TqzPDBaseObject* AFuncObj,
                                            TqzFunctionBuild* build = nullptr);

}  // namespace qz::content
