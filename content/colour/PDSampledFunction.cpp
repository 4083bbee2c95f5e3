/*
 * Reads a sampled function (type 0) and evaluates it by interpolating in its table. Read checks
 * the dictionary, reads Size, BitsPerSample, Encode and Decode, then unpacks the stream's
 * bit-packed samples (most significant bits first) into FSamples, scaled to [0, 1]; FOk records
 * whether Read succeeded. Transform maps each clipped input through Encode to a position in the
 * table, interpolates each output there, and maps the result through Decode into Range. The
 * getters return 0 for any index that ValidIndex rejects.
 */
#include "content/colour/PDSampledFunction.h"

#include <array>
#include <cmath>
#include <string>

#include "content/DecodedBytes.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"

namespace qz::content {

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
        // Example: FN 3 with Size [2 2] gives 12 stored values.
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
        // Without Encode, each input's domain maps onto its whole table, from 0 to Size-1.
        for (int32_t i = 0; i < FM; ++i)
            FEncode[static_cast<size_t>(i)] = {0.0, static_cast<double>(FSampleSize[static_cast<size_t>(i)] - 1)};
    } else if (const auto* encode = ArrayOf(encodeObj); encode != nullptr && encode->GetLength() == 2 * FM) {
        if (!ReadPairs(*encode, FM, FEncode)) return false;
    }
    const auto* decodeObj = dict.LookUp("Decode");
    if (decodeObj == nullptr) {
        // Without Decode, Range is used.
        FDecode = FRange;
    } else if (const auto* decode = ArrayOf(decodeObj); decode != nullptr && decode->GetLength() == 2 * FN) {
        if (!ReadPairs(*decode, FN, FDecode)) return false;
    }

    // Samples a short stream does not supply stay 0.
    std::string data;
    // Bytes needed for all samples, rounded up: 12 samples of 4 bits need 6 bytes.
    const int64_t needed = (total * bits + 7) / 8;
    (void)AppendDecoded(*static_cast<core::TqzPDStream*>(functionObj), data, needed);
    FNSamples = total;
    FSamples.assign(static_cast<size_t>(total), 0.0);
    // Raw values are divided by 2^bits-1, so an 8-bit 255 becomes 1.0.
    const double scale = 1.0 / (std::ldexp(1.0, static_cast<int>(bits)) - 1.0);
    size_t pos = 0;
    uint64_t buffer = 0;
    int64_t held = 0;
    for (auto& sample : FSamples) {
        // buffer keeps only the bits not yet used, and whole bytes are added until one sample is
        // held, so at most 39 bits are in use.
        while (held < bits && pos < data.size()) {
            buffer = (buffer << 8) | static_cast<uint8_t>(data[pos++]);
            held += 8;
        }
        // The data has run out, so this sample and all later ones stay 0.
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
        // Example: domain [0 1], Encode [0 4], Size 5 and x 0.3 give e 1.2, which is sample 1 with
        // weight 0.8 and sample 2 with weight 0.2.
        const double x = Clip(AInput[index], FDomain[index][0], FDomain[index][1]);
        const double last = static_cast<double>(FSampleSize[index] - 1);
        const double e =
            Clip(Interpolate(x, FDomain[index][0], FDomain[index][1], FEncode[index][0], FEncode[index][1]), 0.0, last);
        const double low = std::floor(e);
        // base is the slot of output 0 at the lower corner; each input's stride is FN times the
        // sizes of the inputs before it.
        base += static_cast<int64_t>(low) * stride;
        // An input that lands exactly on a sample adds no corner, so only 2^between corners are
        // visited.
        if (e > low) {
            strides[static_cast<size_t>(between)] = stride;
            fractions[static_cast<size_t>(between)] = e - low;
            ++between;
        }
        stride *= FSampleSize[index];
    }
    for (int32_t j = 0; j < FN; ++j) {
        double s = 0.0;
        // Each bit of corner picks the lower or upper neighbour for one in-between input, and the
        // weight is the product of the chosen fractions.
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
        // The weighted sum, which is still in [0, 1], is mapped through Decode and clipped to
        // Range.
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

}  // namespace qz::content
