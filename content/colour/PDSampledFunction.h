/*
 * Declares the sampled kind of TqzPDFunction. A private Read takes the function object and its
 * dictionary and holds the per-input sample counts, the encode and decode pairs and the sample
 * table, which the getters expose by index. IsOk returns FOk, and Operations caps its shift at 16
 * inputs so it stays within 64 bits.
 */
#pragma once
// A table of samples read from a stream, interpolated between its points.

#include <algorithm>
#include <memory>

#include "content/colour/PDFunction.h"

namespace qz::content {

class TqzPDSampledFunction : public TqzPDFunction {
  public:
    TqzPDSampledFunction(core::TqzPDBaseObject* AFunctionObj, const core::TqzPDDictionary& ADict);
    std::unique_ptr<TqzPDFunction> Copy() const override;
    TqzFunctionType GetType() const override { return TqzFunctionType::ftSampled; }
    void Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const override;
    bool IsOk() const override { return FOk; }
    // Interpolation reads the 2^m corners around the point for each output.
    int64_t Operations() const override { return (int64_t{1} << std::min(GetInputSize(), 16)) * GetOutputSize() + 1; }

    int32_t GetSampleSize(int32_t index) const;
    double GetEncodingMin(int32_t index) const;
    double GetEncodingMax(int32_t index) const;
    double GetDecodingMin(int32_t index) const;
    double GetDecodingMax(int32_t index) const;
    const TqzArrayOfDouble& GetSamples() const { return FSamples; }

  private:
    bool Read(core::TqzPDBaseObject* functionObj, const core::TqzPDDictionary& dict);

    // One sample count per input dimension, with room for 32 inputs; GetSampleSize reads it by
    // index.
    std::array<int32_t, 32> FSampleSize{};
    Pairs FEncode{};
    Pairs FDecode{};
    TqzArrayOfDouble FSamples;
    int64_t FNSamples = 0;
    bool FOk = false;
};

}  // namespace qz::content
