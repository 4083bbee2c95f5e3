/*
 * Parses [/Indexed base hival lookup] into an owned base space and a table of n·(hival+1) bytes,
 * where n is the base's component count. The table may come from a stream, a hex string or a
 * literal string. Conversions map the index to a base colour through MapColorToBase and then ask
 * the base space. A malformed array returns early, leaving the base null or the table empty or
 * zero-filled. Each conversion starts from a fixed fallback (gray 0, RGB zeros, CMYK black), so it
 * always writes a colour.
 */
#include "content/colour/PDIndexedColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/DecodedBytes.h"
#include "core/PDArray.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"
#include "core/PDString.h"

namespace qz::content {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// NUL counts as white space here along with the usual separators.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

}  // namespace

TqzPDIndexedColorSpace::TqzPDIndexedColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    if (baseObject == nullptr || !baseObject->IsArray()) return;
    auto* array = static_cast<core::TqzPDArray*>(baseObject);
    // Only an array of exactly four entries is parsed; every failed step below returns early.
    if (array->GetLength() != 4) return;
    FBase = MakeColorSpace(array->Get(1), {});
    if (FBase == nullptr) return;
    const core::TqzPDBaseObject* high = array->Get(2);
    if (high == nullptr || !high->IsInteger()) return;
    const int64_t hival = static_cast<const core::TqzPDInteger*>(high)->GetValue();
    // Kept as read (saturated) even when out of range; the table then stays
    // empty and every lookup checks its size.
    FIndexHigh = static_cast<int32_t>(std::clamp<int64_t>(hival, INT32_MIN, INT32_MAX));
    if (hival < 0 || hival > kMaxIndexHigh) return;

    const auto n = static_cast<size_t>(std::clamp<int32_t>(FBase->GetNoOfComps(), 0, ColorMapMaxComps));
    // For example, an RGB base with hival 255 gives 3 × 256 = 768 bytes.
    const size_t size = n * static_cast<size_t>(FIndexHigh + 1);
    // Entries the data does not supply stay 0.
    FLookup.assign(size, '\0');
    core::TqzPDBaseObject* lookup = array->Get(3);
    if (lookup == nullptr) return;
    if (lookup->IsStream()) {
        std::string data;
        AppendDecoded(*static_cast<core::TqzPDStream*>(lookup), data, static_cast<int64_t>(size));
        // Decoded data shorter than the table leaves the rest 0; any excess is cut at the table
        // size.
        std::copy_n(data.begin(), std::min(data.size(), size), FLookup.begin());
    } else if (lookup->IsString()) {
        const auto* text = static_cast<const core::TqzPDString*>(lookup);
        FIndexArray = text->GetString();
        // White space is dropped before the digits are paired; a pair with a non-hex digit gives a
        // 0 byte, and a table that is too short stays all zeros.
        if (text->IsHexString()) {
            std::string digits;
            digits.reserve(FIndexArray.size());
            for (char c : FIndexArray)
                if (!IsWhite(c)) digits.push_back(c);
            if (digits.size() < 2 * size) return;  // too short: not used
            for (size_t i = 0; i < size; ++i) {
                const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
                FLookup[i] = hi < 0 || lo < 0 ? '\0' : static_cast<char>(hi * 16 + lo);
            }
        } else if (FIndexArray.size() >= size) {
            std::copy_n(FIndexArray.begin(), size, FLookup.begin());
        }
    }
}

TqzColor TqzPDIndexedColorSpace::MapColorToBase(const TqzColor& color, const TqzColor& baseColor) const {
    TqzColor result = baseColor;
    if (FBase == nullptr) return result;
    const int32_t n = std::clamp<int32_t>(FBase->GetNoOfComps(), 0, ColorMapMaxComps);
    // These checks repeat the constructor's rules, so a table of the wrong size never gets indexed
    // and the base's default colour is returned instead.
    if (FIndexHigh < 0 || FIndexHigh > kMaxIndexHigh || n == 0 ||
        FLookup.size() < static_cast<size_t>(n) * static_cast<size_t>(FIndexHigh + 1)) {
        FBase->GetDefaultColor(result);
        return result;
    }
    TqzImageDecodeArray low{}, range{};
    FBase->GetDefaultRanges(low, range, FIndexHigh);
    // Colours outside the table take the nearest entry.
    const double index = std::floor(ColToDbl(color.Comps[0]) + 0.5);
    // NaN reads as index 0, and indices beyond hival take the last entry: 300 with hival 255
    // becomes 255.
    const auto e = static_cast<size_t>(std::clamp(std::isnan(index) ? 0.0 : index, 0.0, double(FIndexHigh)));
    for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        const auto byte = static_cast<uint8_t>(FLookup[e * static_cast<size_t>(n) + j]);
        result.Comps[j] = DblToCol(low[j] + byte / 255.0 * range[j]);
    }
    return result;
}

// The default colour is index 0.
void TqzPDIndexedColorSpace::GetDefaultColor(TqzColor& color) const { color.Comps[0] = 0; }

// By default samples decode to indices 0..maxImgPixel, which is 0..255 for 8-bit samples.
void TqzPDIndexedColorSpace::GetDefaultRanges(TqzImageDecodeArray& decodeLow, TqzImageDecodeArray& decodeRange,
                                              double maxImgPixel) const {
    decodeLow[0] = 0.0;
    decodeRange[0] = maxImgPixel;
}

void TqzPDIndexedColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    gray = 0;
    if (FBase != nullptr) FBase->GetGray(MapColorToBase(color, TqzColor{}), gray);
}

void TqzPDIndexedColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    rgb = {};
    if (FBase != nullptr) FBase->GetRGB(MapColorToBase(color, TqzColor{}), rgb);
}

void TqzPDIndexedColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    cmyk = {0, 0, 0, kColorOne};
    if (FBase != nullptr) FBase->GetCMYK(MapColorToBase(color, TqzColor{}), cmyk);
}

// The copy is reparsed from the same borrowed array, building a new base space, and then takes
// this table.
std::unique_ptr<TqzPDColorSpace> TqzPDIndexedColorSpace::Copy() const {
    auto copy = std::make_unique<TqzPDIndexedColorSpace>(GetBaseObject());
    copy->FLookup = FLookup;
    return copy;
}

}  // namespace qz::content
