/*
 * Builds one table per output component, once per image, that turns each unpacked sample value
 * into a fixed-point colour. Converting a pixel is then a table read followed by GetGray, GetRGB
 * or GetCMYK of the space that converts the result. The constructor settles the bit depth, the
 * largest sample and the /Decode ranges, using the space's default ranges when /Decode is
 * malformed. Only then does it call BuildTables, which reads those ranges. Indexed and Separation
 * spaces fold their palette or tint transform into the tables and record the converting space in
 * FColorSpace2.
 */
#include "content/colour/PDImageColorMap.h"

#include <algorithm>
#include <cmath>

#include "content/colour/PDCIEColorSpace.h"
#include "content/colour/PDIndexedColorSpace.h"
#include "content/colour/PDSeparationColorSpace.h"
#include "core/PDArray.h"

namespace qz::content {

namespace {

// A /Decode entry must be a number; one that is not finite reads as 0.
bool DecodeNumberOf(const core::TqzPDBaseObject* object, double& value) {
    // Anything but a number makes the caller reject the whole /Decode array and use the default
    // ranges.
    if (object == nullptr || !object->IsNumber()) return false;
    value = CIENumber(object);
    return true;
}

}  // namespace

TqzPDImageColorMap::TqzPDImageColorMap(int32_t aBits, TqzPDColorSpace* aColorSpace,
                                       const core::TqzPDBaseObject* aDecodeArray)
    : FBits(aBits == -1 ? 1 : aBits), FColorSpace(aColorSpace) {
    // Any other depth leaves FMaxSample at 1 and the map not OK, but the tables are still built.
    const bool bitsOk = FBits == 1 || FBits == 2 || FBits == 4 || FBits == 8 || FBits == 16;
    // 16-bit samples are unpacked to their high byte, so they decode as 8-bit.
    FMaxSample = bitsOk ? (FBits == 16 ? 255 : (1 << FBits) - 1) : 1;
    // Without a colour space one component is assumed; the count is clamped to
    // 0..ColorMapMaxComps, the bound every per-component loop below relies on.
    FNComps = FColorSpace != nullptr ? std::clamp<int32_t>(FColorSpace->GetNoOfComps(), 0, ColorMapMaxComps) : 1;
    FOk = bitsOk;

    const auto max = static_cast<double>(FMaxSample);
    // Ranges the space gives for this sample depth; without a space, component 0 decodes over
    // 0..1.
    const auto useDefaults = [&] {
        if (FColorSpace != nullptr) {
            FColorSpace->GetDefaultRanges(FDecodeLow, FDecodeRange, max);
        } else {
            FDecodeLow[0] = 0.0;
            FDecodeRange[0] = 1.0;
        }
    };
    // A missing /Decode is normal and keeps the map OK; a non-array or malformed one makes it not
    // OK yet still fills the defaults.
    if (aDecodeArray == nullptr) {
        useDefaults();
    } else if (!aDecodeArray->IsArray()) {
        FOk = false;
        useDefaults();
    } else {
        const auto& decode = static_cast<const core::TqzPDArray&>(*aDecodeArray);
        // Integer division lets one extra trailing entry pass: 7 entries for 3 components gives 3
        // and is accepted.
        bool wellFormed = decode.GetLength() / 2 == FNComps;
        for (int32_t i = 0; wellFormed && i < FNComps; ++i) {
            double low = 0, high = 0;
            // Pairs are stored as low and span, so a reversed pair such as [1 0] gives range -1
            // and inverts the samples.
            wellFormed = DecodeNumberOf(decode.Get(2 * i), low) && DecodeNumberOf(decode.Get(2 * i + 1), high);
            FDecodeLow[static_cast<size_t>(i)] = low;
            FDecodeRange[static_cast<size_t>(i)] = high - low;
        }
        // The defaults overwrite whatever pairs were stored before the bad entry.
        if (!wellFormed) {
            FOk = false;
            useDefaults();
        }
    }
    BuildTables();
}

void TqzPDImageColorMap::BuildTables() {
    const auto m = static_cast<double>(FMaxSample);
    // Indexed: each sample goes through /Decode to a palette index, rounded and clamped to
    // 0..hival, and the entry's bytes are scaled into the base space's ranges. FColorSpace2
    // becomes the base, so conversions skip the index step. Example: 8 bits with decode [0 255]
    // turns sample 3 into index 3.
    if (auto* indexed = dynamic_cast<TqzPDIndexedColorSpace*>(FColorSpace); indexed != nullptr) {
        FColorSpace2 = indexed->GetBase();
        // With no base, FColorSpace2 stays null and FLookUp stays empty, so Lookup copies no
        // components.
        if (FColorSpace2 == nullptr) return;
        FNComps2 = std::clamp<int32_t>(FColorSpace2->GetNoOfComps(), 0, ColorMapMaxComps);
        TqzImageDecodeArray baseLow{}, baseRange{};
        FColorSpace2->GetDefaultRanges(baseLow, baseRange, 255.0);
        const std::string& lookup = indexed->GetLookup();
        const int32_t high = indexed->GetIndexHigh();
        FLookUp.assign(static_cast<size_t>(FNComps2), {});
        for (int32_t i = 0; i <= FMaxSample; ++i) {
            // Adding 0.5 before floor rounds to the nearest index: 2.6 becomes 3, and -1 clamps to
            // 0.
            const double at = std::floor(i * FDecodeRange[0] / m + FDecodeLow[0] + 0.5);
            const auto index = static_cast<size_t>(std::clamp(std::isnan(at) ? 0.0 : at, 0.0,
                                                              static_cast<double>(std::max(high, 0))));
            for (size_t c = 0; c < static_cast<size_t>(FNComps2); ++c) {
                // An entry the table does not hold (an empty or short table)
                // reads as 0.
                const size_t pos = index * static_cast<size_t>(FNComps2) + c;
                const double byte = pos < lookup.size() ? static_cast<uint8_t>(lookup[pos]) : 0.0;
                // A byte of 255 with a base range of 0..1 gives 1.0; a byte of 0 gives the base's
                // low end.
                FLookUp[c][static_cast<size_t>(i)] = DblToCol(byte / 255.0 * baseRange[c] + baseLow[c]);
            }
        }
        return;
    }
    // Separation: each sample's decoded tint is run through AltColor, and the alternate space's
    // fixed-point components are stored directly.
    if (auto* separation = dynamic_cast<TqzPDSeparationColorSpace*>(FColorSpace); separation != nullptr) {
        FColorSpace2 = separation->GetAlt();
        if (FColorSpace2 == nullptr) return;
        FNComps2 = std::clamp<int32_t>(FColorSpace2->GetNoOfComps(), 0, ColorMapMaxComps);
        FLookUp.assign(static_cast<size_t>(FNComps2), {});
        for (int32_t i = 0; i <= FMaxSample; ++i) {
            const TqzColor alt = separation->AltColor(i * FDecodeRange[0] / m + FDecodeLow[0]);
            for (size_t c = 0; c < static_cast<size_t>(FNComps2); ++c) FLookUp[c][static_cast<size_t>(i)] = alt.Comps[c];
        }
        return;
    }
    // Any other space gets one table per own component, with sample i decoding to low +
    // i·range/max. For example, 4 bits with [0 1] maps 15 to 1.0 and 5 to 1/3.
    FLookUp.assign(static_cast<size_t>(FNComps), {});
    for (size_t c = 0; c < static_cast<size_t>(FNComps); ++c)
        for (int32_t i = 0; i <= FMaxSample; ++i)
            FLookUp[c][static_cast<size_t>(i)] = DblToCol(i * FDecodeRange[c] / m + FDecodeLow[c]);
}

// When FColorSpace2 is set, only the first sample indexes every table; otherwise sample c feeds
// table c. Samples are clamped to FMaxSample so a byte above the depth's maximum reads the last
// built entry.
TqzColor TqzPDImageColorMap::Lookup(const uint8_t* pix) const {
    TqzColor color;
    const auto clampSample = [this](uint8_t s) { return static_cast<size_t>(std::min<int32_t>(s, FMaxSample)); };
    if (FColorSpace2 != nullptr) {
        const size_t s = clampSample(pix[0]);
        for (size_t c = 0; c < FLookUp.size(); ++c) color.Comps[c] = FLookUp[c][s];
    } else {
        for (size_t c = 0; c < FLookUp.size(); ++c) color.Comps[c] = FLookUp[c][clampSample(pix[c])];
    }
    return color;
}

// `index` counts samples, not pixels, since pix is line + index.
void TqzPDImageColorMap::GetGray(const uint8_t* line, int32_t index, int64_t& gray) const {
    const uint8_t* pix = line + index;
    if (FColorSpace2 != nullptr) {
        FColorSpace2->GetGray(Lookup(pix), gray);
    } else if (FColorSpace != nullptr) {
        FColorSpace->GetGray(Lookup(pix), gray);
    } else {
        // Without any space, the one decoded component is the gray value itself.
        gray = Lookup(pix).Comps[0];
    }
}

// With neither space set, rgb is left as the caller passed it; GetCMYK below does the same.
void TqzPDImageColorMap::GetRGB(const uint8_t* line, int32_t index, TqzRGB& rgb) const {
    const uint8_t* pix = line + index;
    if (FColorSpace2 != nullptr) {
        FColorSpace2->GetRGB(Lookup(pix), rgb);
    } else if (FColorSpace != nullptr) {
        FColorSpace->GetRGB(Lookup(pix), rgb);
    }
}

void TqzPDImageColorMap::GetCMYK(const uint8_t* line, int32_t index, TqzCMYK& cmyk) const {
    const uint8_t* pix = line + index;
    if (FColorSpace2 != nullptr) {
        FColorSpace2->GetCMYK(Lookup(pix), cmyk);
    } else if (FColorSpace != nullptr) {
        FColorSpace->GetCMYK(Lookup(pix), cmyk);
    }
}

// Decodes straight from the samples, bypassing the tables, the clamping and any Indexed or
// Separation step.
void TqzPDImageColorMap::GetColor(const uint8_t* pix, TqzColor& color) const {
    const auto m = static_cast<double>(FMaxSample);
    for (size_t i = 0; i < static_cast<size_t>(FNComps); ++i)
        color.Comps[i] = DblToCol(pix[i] * FDecodeRange[i] / m + FDecodeLow[i]);
}

// Indexed samples are palette indices, so their mean means nothing. For other spaces, each
// component's decoded interval, in either direction, must lie within the space's default interval:
// a default of 0..1 accepts [1 0] and rejects [0 2].
bool TqzPDImageColorMap::IsProportional() const {
    if (FColorSpace == nullptr || FColorSpace->GetMode() == TqzColorSpaceMode::csIndexed) return false;
    TqzImageDecodeArray low{}, range{};
    FColorSpace->GetDefaultRanges(low, range, static_cast<double>(FMaxSample));
    // Ranges read from the file may be a rounding off the space's own.
    constexpr double slack = 1e-6;
    for (size_t c = 0; c < static_cast<size_t>(FNComps); ++c) {
        const double first = std::min(low[c], low[c] + range[c]), last = std::max(low[c], low[c] + range[c]);
        const double from = FDecodeLow[c], to = FDecodeLow[c] + FDecodeRange[c];
        if (!(std::min(from, to) >= first - slack && std::max(from, to) <= last + slack)) return false;
    }
    return true;
}

// An out-of-range component index reads 0 instead of indexing past the arrays; GetDecodeHigh below
// does the same.
double TqzPDImageColorMap::GetDecodeLow(int32_t i) const {
    if (i < 0 || i >= ColorMapMaxComps) return 0.0;
    return FDecodeLow[static_cast<size_t>(i)];
}

double TqzPDImageColorMap::GetDecodeHigh(int32_t i) const {
    if (i < 0 || i >= ColorMapMaxComps) return 0.0;
    return FDecodeLow[static_cast<size_t>(i)] + FDecodeRange[static_cast<size_t>(i)];
}

}  // namespace qz::content
