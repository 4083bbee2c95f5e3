#include "content/colour/PDFunction.h"

#include <array>
#include <cmath>
#include <string>

#include "content/DecodedBytes.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"

namespace qz::content {

namespace {

bool NumberOf(const core::TqzPDBaseObject* object, double& value) {
    if (object == nullptr) return false;
    if (object->IsInteger()) {
        value = static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
        return true;
    }
    if (object->IsReal()) {
        value = static_cast<const core::TqzPDReal*>(object)->GetValue();
        return true;
    }
    return false;
}

const core::TqzPDArray* ArrayOf(const core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<const core::TqzPDArray*>(object) : nullptr;
}

// `count` pairs from the array's numbers; false on a non-number.
template <typename PairsT>
bool ReadPairs(const core::TqzPDArray& array, int32_t count, PairsT& pairs) {
    for (int32_t i = 0; i < count; ++i) {
        auto& pair = pairs[static_cast<size_t>(i)];
        if (!NumberOf(array.Get(2 * i), pair[0]) || !NumberOf(array.Get(2 * i + 1), pair[1])) return false;
    }
    return true;
}

// Clipped to lo..hi without the undefined order of std::clamp; a value that
// is not a number gives lo, so hostile inputs never reach an index.
double Clip(double x, double lo, double hi) {
    if (std::isnan(x) || x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

bool ValidIndex(int32_t index) {
    return index >= 0 && index < FunctionMaxInputs;
}

}  // namespace

TqzPDFunction::TqzPDFunction() = default;

std::unique_ptr<TqzPDFunction> TqzPDFunction::Copy() const {
    return nullptr;
}

void TqzPDFunction::Transform(const TqzDoubleArray& /*AInput*/, TqzDoubleArray& /*AOutput*/) const {}

double TqzPDFunction::GetDomainMin(int32_t index) const {
    return ValidIndex(index) ? FDomain[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDFunction::GetDomainMax(int32_t index) const {
    return ValidIndex(index) ? FDomain[static_cast<size_t>(index)][1] : 0.0;
}

double TqzPDFunction::GetRangeMin(int32_t index) const {
    return ValidIndex(index) ? FRange[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDFunction::GetRangeMax(int32_t index) const {
    return ValidIndex(index) ? FRange[static_cast<size_t>(index)][1] : 0.0;
}

bool TqzPDFunction::Init(const core::TqzPDDictionary& ADict) {
    const auto* domain = ArrayOf(ADict.LookUp("Domain"));
    if (domain == nullptr) return false;
    FM = domain->GetLength() / 2;
    if (FM > FunctionMaxInputs || !ReadPairs(*domain, FM, FDomain)) return false;
    FN = 0;
    FHasRange = false;
    if (const auto* range = ArrayOf(ADict.LookUp("Range"))) {
        FN = range->GetLength() / 2;
        if (FN > FunctionMaxOutputs || !ReadPairs(*range, FN, FRange)) return false;
        FHasRange = true;
    }
    return true;
}

double TqzPDFunction::Interpolate(double Ax, double AXmin, double AXmax, double AYmin, double AYmax) {
    if (!(AXmax > AXmin)) return 0.0;
    return AYmin + (Ax - AXmin) * (AYmax - AYmin) / (AXmax - AXmin);
}

std::unique_ptr<TqzPDFunction> MakeFunction(core::TqzPDBaseObject* AFuncObj, TqzFunctionBuild* build) {
    if (AFuncObj == nullptr) return nullptr;
    if (AFuncObj->IsName()) {
        if (static_cast<core::TqzPDName*>(AFuncObj)->GetValue() != "Identity") return nullptr;
        return std::make_unique<TqzPDIdentityFunction>();
    }
    const core::TqzPDDictionary* dict = nullptr;
    if (AFuncObj->IsStream())
        dict = static_cast<core::TqzPDStream*>(AFuncObj)->GetDict();
    else if (AFuncObj->IsDict())
        dict = static_cast<core::TqzPDDictionary*>(AFuncObj);
    if (dict == nullptr) return nullptr;
    const auto* type = dict->LookUp("FunctionType");
    if (type == nullptr || !type->IsInteger()) return nullptr;

    TqzFunctionBuild own;
    TqzFunctionBuild& spent = build != nullptr ? *build : own;
    if (++spent.Made > kMaxFunctionNodes) return nullptr;

    std::unique_ptr<TqzPDFunction> function;
    switch (static_cast<const core::TqzPDInteger*>(type)->GetValue()) {
        case 0:
            function = std::make_unique<TqzPDSampledFunction>(AFuncObj, *dict);
            break;
        case 2:
            function = std::make_unique<TqzPDExponentialFunction>(AFuncObj, *dict);
            break;
        case 3:
            function = std::make_unique<TqzPDStitchingFunction>(AFuncObj, *dict, &spent);
            break;
        case 4:
            function = std::make_unique<TqzPDPostScriptFunction>();
            break;
        default:
            return nullptr;
    }
    if (!function->IsOk()) return nullptr;
    return function;
}

// ---- identity

TqzPDIdentityFunction::TqzPDIdentityFunction() {
    FM = FunctionMaxInputs;
    FN = FunctionMaxOutputs;
    for (auto& pair : FDomain) pair = {0.0, 1.0};
}

std::unique_ptr<TqzPDFunction> TqzPDIdentityFunction::Copy() const {
    return std::make_unique<TqzPDIdentityFunction>();
}

void TqzPDIdentityFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    AOutput = AInput;
}

// ---- sampled

TqzPDSampledFunction::TqzPDSampledFunction(core::TqzPDBaseObject* AFunctionObj,
                                           const core::TqzPDDictionary& ADict) {
    FOk = Read(AFunctionObj, ADict);
}

bool TqzPDSampledFunction::Read(core::TqzPDBaseObject* functionObj, const core::TqzPDDictionary& dict) {
    if (!Init(dict) || !FHasRange || FM > SampledFuncMaxInputs || functionObj == nullptr ||
        !functionObj->IsStream())
        return false;
    const auto* size = ArrayOf(dict.LookUp("Size"));
    if (size == nullptr || size->GetLength() != FM) return false;
    // Counted in 64 bits and bounded before anything is allocated; an empty
    // input would leave no sample to read at all.
    int64_t total = FN;
    for (int32_t i = 0; i < FM; ++i) {
        const auto* entry = size->Get(i);
        if (entry == nullptr || !entry->IsInteger()) return false;
        const int64_t count = static_cast<const core::TqzPDInteger*>(entry)->GetValue();
        if (count < 1 || count > kMaxFunctionSamples) return false;
        FSampleSize[static_cast<size_t>(i)] = static_cast<int32_t>(count);
        total *= count;
        if (total > kMaxFunctionSamples) return false;
    }
    const auto* bitsObj = dict.LookUp("BitsPerSample");
    if (bitsObj == nullptr || !bitsObj->IsInteger()) return false;
    const int64_t bits = static_cast<const core::TqzPDInteger*>(bitsObj)->GetValue();
    // No bits would divide by zero; more than 32 would overflow the reader.
    if (bits < 1 || bits > 32) return false;

    const auto* encodeObj = dict.LookUp("Encode");
    if (encodeObj == nullptr) {
        for (int32_t i = 0; i < FM; ++i)
            FEncode[static_cast<size_t>(i)] = {0.0, static_cast<double>(FSampleSize[static_cast<size_t>(i)] - 1)};
    } else if (const auto* encode = ArrayOf(encodeObj); encode != nullptr && encode->GetLength() == 2 * FM) {
        if (!ReadPairs(*encode, FM, FEncode)) return false;
    }
    const auto* decodeObj = dict.LookUp("Decode");
    if (decodeObj == nullptr) {
        FDecode = FRange;
    } else if (const auto* decode = ArrayOf(decodeObj); decode != nullptr && decode->GetLength() == 2 * FN) {
        if (!ReadPairs(*decode, FN, FDecode)) return false;
    }

    // Samples a short stream does not supply stay 0.
    std::string data;
    const int64_t needed = (total * bits + 7) / 8;
    (void)AppendDecoded(*static_cast<core::TqzPDStream*>(functionObj), data, needed);
    FNSamples = total;
    FSamples.assign(static_cast<size_t>(total), 0.0);
    const double scale = 1.0 / (std::ldexp(1.0, static_cast<int>(bits)) - 1.0);
    size_t pos = 0;
    uint64_t buffer = 0;
    int64_t held = 0;
    for (auto& sample : FSamples) {
        while (held < bits && pos < data.size()) {
            buffer = (buffer << 8) | static_cast<uint8_t>(data[pos++]);
            held += 8;
        }
        if (held < bits) break;
        held -= bits;
        const uint64_t value = (buffer >> held) & ((uint64_t{1} << bits) - 1);
        buffer &= (uint64_t{1} << held) - 1;
        sample = static_cast<double>(value) * scale;
    }
    return true;
}

void TqzPDSampledFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    if (!FOk) return;
    // Multilinear interpolation over the m inputs, the first input varying
    // fastest in the table; only the inputs that fall between two samples
    // spread over a second corner.
    int64_t base = 0;
    int64_t stride = FN;
    std::array<int64_t, 32> strides{};
    std::array<double, 32> fractions{};
    int32_t between = 0;
    for (int32_t p = 0; p < FM; ++p) {
        const auto index = static_cast<size_t>(p);
        const double x = Clip(AInput[index], FDomain[index][0], FDomain[index][1]);
        const double last = static_cast<double>(FSampleSize[index] - 1);
        const double e =
            Clip(Interpolate(x, FDomain[index][0], FDomain[index][1], FEncode[index][0], FEncode[index][1]), 0.0, last);
        const double low = std::floor(e);
        base += static_cast<int64_t>(low) * stride;
        if (e > low) {
            strides[static_cast<size_t>(between)] = stride;
            fractions[static_cast<size_t>(between)] = e - low;
            ++between;
        }
        stride *= FSampleSize[index];
    }
    for (int32_t j = 0; j < FN; ++j) {
        double s = 0.0;
        for (uint32_t corner = 0; corner < (1u << between); ++corner) {
            double weight = 1.0;
            int64_t slot = base + j;
            for (int32_t b = 0; b < between; ++b) {
                const auto bi = static_cast<size_t>(b);
                const bool upper = (corner >> b & 1u) != 0;
                weight *= upper ? fractions[bi] : 1.0 - fractions[bi];
                if (upper) slot += strides[bi];
            }
            if (slot >= 0 && slot < FNSamples) s += weight * FSamples[static_cast<size_t>(slot)];
        }
        const auto& decode = FDecode[static_cast<size_t>(j)];
        const auto& range = FRange[static_cast<size_t>(j)];
        AOutput[static_cast<size_t>(j)] = Clip(Interpolate(s, 0.0, 1.0, decode[0], decode[1]), range[0], range[1]);
    }
}

std::unique_ptr<TqzPDFunction> TqzPDSampledFunction::Copy() const {
    return std::make_unique<TqzPDSampledFunction>(*this);
}

int32_t TqzPDSampledFunction::GetSampleSize(int32_t index) const {
    return ValidIndex(index) ? FSampleSize[static_cast<size_t>(index)] : 0;
}

double TqzPDSampledFunction::GetEncodingMin(int32_t index) const {
    return ValidIndex(index) ? FEncode[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDSampledFunction::GetEncodingMax(int32_t index) const {
    return ValidIndex(index) ? FEncode[static_cast<size_t>(index)][1] : 0.0;
}

double TqzPDSampledFunction::GetDecodingMin(int32_t index) const {
    return ValidIndex(index) ? FDecode[static_cast<size_t>(index)][0] : 0.0;
}

double TqzPDSampledFunction::GetDecodingMax(int32_t index) const {
    return ValidIndex(index) ? FDecode[static_cast<size_t>(index)][1] : 0.0;
}

// ---- exponential

TqzPDExponentialFunction::TqzPDExponentialFunction(core::TqzPDBaseObject* /*AFunctObj*/,
                                                   const core::TqzPDDictionary& ADict) {
    FOk = Read(ADict);
}

bool TqzPDExponentialFunction::Read(const core::TqzPDDictionary& dict) {
    if (!Init(dict) || FM != 1) return false;
    if (const auto* c0 = ArrayOf(dict.LookUp("C0"))) {
        if (FHasRange && c0->GetLength() != FN) return false;
        if (c0->GetLength() > FunctionMaxOutputs) return false;
        FN = c0->GetLength();
        for (int32_t i = 0; i < FN; ++i)
            if (!NumberOf(c0->Get(i), FC0[static_cast<size_t>(i)])) return false;
    } else {
        if (FHasRange && FN != 1) return false;
        FN = 1;
        FC0[0] = 0.0;
    }
    if (const auto* c1 = ArrayOf(dict.LookUp("C1"))) {
        if (c1->GetLength() != FN) return false;
        for (int32_t i = 0; i < FN; ++i)
            if (!NumberOf(c1->Get(i), FC1[static_cast<size_t>(i)])) return false;
    } else {
        if (FN != 1) return false;
        FC1[0] = 1.0;
    }
    return NumberOf(dict.LookUp("N"), FE);
}

void TqzPDExponentialFunction::Transform(const TqzDoubleArray& AInput, TqzDoubleArray& AOutput) const {
    if (!FOk) return;
    const double x = Clip(AInput[0], FDomain[0][0], FDomain[0][1]);
    // A negative base with a fractional exponent, or 0 with a negative one,
    // has no finite power: the output stays at C0.
    double power = std::pow(x, FE);
    if (!std::isfinite(power)) power = 0.0;
    for (int32_t i = 0; i < FN; ++i) {
        const auto index = static_cast<size_t>(i);
        double out = FC0[index] + power * (FC1[index] - FC0[index]);
        if (FHasRange) out = Clip(out, FRange[index][0], FRange[index][1]);
        AOutput[index] = out;
    }
}

std::unique_ptr<TqzPDFunction> TqzPDExponentialFunction::Copy() const {
    return std::make_unique<TqzPDExponentialFunction>();
}

// ---- stitching

TqzPDStitchingFunction::TqzPDStitchingFunction(core::TqzPDBaseObject* /*AFunctObj*/,
                                               const core::TqzPDDictionary& ADict, TqzFunctionBuild* build) {
    TqzFunctionBuild own;
    TqzFunctionBuild& spent = build != nullptr ? *build : own;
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
        if (i > 0 && (function->GetInputSize() != 1 || function->GetOutputSize() != FN)) return false;
        FN = function->GetOutputSize();
        FFuncs.push_back(std::move(function));
    }
    const auto* bounds = ArrayOf(dict.LookUp("Bounds"));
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
    if (FK == 1) {
        FFuncs[0]->Transform(AInput, AOutput);
        if (FEncode[0] > FEncode[1])
            for (int32_t i = 0; i < FN; ++i) AOutput[static_cast<size_t>(i)] = FEncode[0] - AOutput[static_cast<size_t>(i)];
        return;
    }
    const double x = AInput[0];
    int32_t i = 0;
    while (i < FK - 1 && !(x <= FBounds[static_cast<size_t>(i)])) ++i;
    const double low = i == 0 ? FDomain[0][0] : FBounds[static_cast<size_t>(i - 1)];
    const double high = i == FK - 1 ? FDomain[0][1] : FBounds[static_cast<size_t>(i)];
    TqzDoubleArray input{};
    input[0] = Interpolate(x, low, high, FEncode[static_cast<size_t>(2 * i)], FEncode[static_cast<size_t>(2 * i + 1)]);
    FFuncs[static_cast<size_t>(i)]->Transform(input, AOutput);
}

std::unique_ptr<TqzPDFunction> TqzPDStitchingFunction::Copy() const {
    return std::make_unique<TqzPDStitchingFunction>();
}

const TqzPDFunction* TqzPDStitchingFunction::GetFunc(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(FFuncs.size()) ? FFuncs[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

}  // namespace qz::content
