#pragma once
// Function objects: m input numbers mapped to n output numbers, for tint
// transforms and shadings. A function is built once from its object and is
// immutable afterwards; it never reports an error, only whether it is valid.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::core {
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
inline constexpr int32_t kMaxFunctionNodes = 256;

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

class TqzPDFunction {
  public:
    TqzPDFunction();
    virtual ~TqzPDFunction() = default;

    virtual std::unique_ptr<TqzPDFunction> Copy() const;
    virtual TqzFunctionType GetType() const { return TqzFunctionType::ftIdentity; }
    // Only the first GetInputSize inputs and GetOutputSize outputs matter.
    virtual void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const;
    // The function was read completely.
    virtual bool IsOk() const { return false; }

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

    int32_t FM = 0;
    int32_t FN = 0;
    Pairs FDomain{};
    Pairs FRange{};
    bool FHasRange = false;
};

// A stream or dictionary with an integer /FunctionType 0, 2 or 3, or the
// name Identity; none for anything else and for a function not valid. The
// caller owns the result.
std::unique_ptr<TqzPDFunction> MakeFunction(core::TqzPDBaseObject* AFuncObj,
                                            TqzFunctionBuild* build = nullptr);

class TqzPDIdentityFunction : public TqzPDFunction {
  public:
    TqzPDIdentityFunction();
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftIdentity; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return true; }
};

class TqzPDSampledFunction : public TqzPDFunction {
  public:
    TqzPDSampledFunction(core::TqzPDBaseObject* AFunctionObj, const core::TqzPDDictionary& ADict);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftSampled; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }

    int32_t GetSampleSize(int32_t index) const;
    double GetEncodingMin(int32_t index) const;
    double GetEncodingMax(int32_t index) const;
    double GetDecodingMin(int32_t index) const;
    double GetDecodingMax(int32_t index) const;
    const TqzArrayOfDouble& GetSamples() const { return FSamples; }

  private:
    bool Read(core::TqzPDBaseObject* functionObj, const core::TqzPDDictionary& dict);

    std::array<int32_t, 32> FSampleSize{};
    Pairs FEncode{};
    Pairs FDecode{};
    TqzArrayOfDouble FSamples;
    int64_t FNSamples = 0;
    bool FOk = false;
};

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
    double FE = 0.0;
    bool FOk = false;
};

class TqzPDStitchingFunction : public TqzPDFunction {
  public:
    TqzPDStitchingFunction() = default;
    TqzPDStitchingFunction(core::TqzPDBaseObject* AFunctObj, const core::TqzPDDictionary& ADict,
                           TqzFunctionBuild* build = nullptr);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftStitching; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }

    int32_t GetNoOfFunctions() const { return FK; }
    const TqzPDFunction* GetFunc(int32_t index) const;
    const TqzArrayOfDouble& GetBounds() const { return FBounds; }
    const TqzArrayOfDouble& GetEncode() const { return FEncode; }

  private:
    bool Read(const core::TqzPDDictionary& dict, TqzFunctionBuild& build);

    std::vector<std::unique_ptr<TqzPDFunction>> FFuncs;
    int32_t FK = 0;
    TqzArrayOfDouble FBounds;
    TqzArrayOfDouble FEncode;
    bool FOk = false;
};

// Calculator programs are not run: such a function is never valid.
class TqzPDPostScriptFunction : public TqzPDFunction {
  public:
    TqzPDPostScriptFunction() = default;
    std::unique_ptr<TqzPDFunction> Copy() const override { return nullptr; }
    TqzFunctionType GetType() const override { return TqzFunctionType::ftPostScript; }
    void Transform(const TqzDoubleArray& /*AInput*/, TqzDoubleArray& /*AOutput*/) const override {}
    bool IsOk() const override { return false; }
    std::string GetCodeString() const { return {}; }
};

}  // namespace qz::content
