/*
 * Turns unpacked image samples into RGBA bytes by one of three routes, chosen once in the
 * constructor. Per-sample tables serve one component or component-wise RGB. A pixel table over
 * every packed value, filled lazily, serves pixels of at most kMaxPixelTableBits bits. A
 * hash-slotted cache serves anything deeper. Every conversion goes through the borrowed colour map
 * and is counted in FConversions, and a present colour key sets alpha 0 from the raw samples.
 */
#include "content/colour/ImageSampleColours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDImageColorMap.h"

namespace qz::content {

namespace {

// Whether the space converts each component on its own like DeviceRGB, so
// that one table per component gives the bytes.
bool IsPlainRGB(const TqzPDColorSpace& space) {
    if (space.GetMode() == TqzColorSpaceMode::csDeviceRGB) return true;
    if (space.GetMode() != TqzColorSpaceMode::csICCBased) return false;
    const TqzPDColorSpace* alt = static_cast<const TqzPDICCBasedColorSpace&>(space).GetAlt();
    return alt != nullptr && alt->GetMode() == TqzColorSpaceMode::csDeviceRGB;
}

void ToBytes(const TqzRGB& rgb, uint8_t* p) {
    p[0] = ColourToByte(rgb.R);
    p[1] = ColourToByte(rgb.G);
    p[2] = ColourToByte(rgb.B);
}

}  // namespace

uint8_t ColourToByte(int64_t c) {
    // Rounds to the nearest byte: 65536 gives (16711680 + 32768) / 65536 = 255, and 32768 gives
    // 8388608 / 65536 = 128.
    return static_cast<uint8_t>((Clip01(c) * 255 + 32768) / 65536);
}

// FOneComp tests the raw count while FComps is clamped to 1..ColorMapMaxComps; FKeyed stops at 4
// because the key holds four ranges.
TqzSampleColours::TqzSampleColours(const TqzPDImageColorMap& map, const TqzPDColorSpace& space, int32_t bits,
                                   int32_t comps, const TqzColourKey& key)
    : FMap(map), FBits(bits), FComps(std::clamp(comps, 1, ColorMapMaxComps)), FOneComp(comps == 1),
      FPlainRGB(comps == 3 && IsPlainRGB(space)), FKey(key), FKeyed(std::min(FComps, 4)) {
    // A 16-bit sample arrives as its high byte, so tables are sized as for 8 bits.
    const int32_t sampleBits = bits == 16 ? 8 : std::clamp(bits, 1, 8);
    if (!FOneComp && !FPlainRGB) {
        // For example, 2-bit CMYK gives 8 bits and 256 entries, 4-bit CMYK gives 16 bits and 65536
        // entries, and 8-bit CMYK gives 32 bits and takes the cache instead.
        if (sampleBits * FComps <= kMaxPixelTableBits) {
            FKeyBits = sampleBits;
            const size_t values = size_t{1} << (sampleBits * FComps);
            FPixelTable.resize(values);
            FPixelFilled.assign(values, 0);
        } else {
            FCache.resize(kColourCacheEntries);
        }
        return;
    }
    const int32_t maxSample = (1 << sampleBits) - 1;
    FTable.resize(static_cast<size_t>(maxSample + 1));
    for (int32_t s = 0; s <= maxSample; ++s) {
        // The value sits in all three slots so one call serves both cases: one component reads
        // slot 0, and component-wise RGB gives entry s's channel c from sample s in channel c.
        const std::array<uint8_t, 3> pix = {static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
        TqzRGB rgb{};
        map.GetRGB(pix.data(), 0, rgb);
        ToBytes(rgb, FTable[static_cast<size_t>(s)].data());
        ++FConversions;
    }
    // Only tables of 256 entries (8- or 16-bit samples) reach TableIsLinear, so its division by
    // the last index never sees zero.
    FLinear = bits >= 8 && !FKey.Present && TableIsLinear();
    FIdentity = FTable.size() == 256 && TableIsIdentity();
}

std::array<uint8_t, 4> TqzSampleColours::Convert(const uint8_t* pix) {
    TqzRGB rgb{};
    FMap.GetRGB(pix, 0, rgb);
    ++FConversions;
    std::array<uint8_t, 4> rgba{};
    ToBytes(rgb, rgba.data());
    rgba[3] = FKey.Present && Keyed(pix) ? 0 : 255;
    return rgba;
}

void TqzSampleColours::Pixel(const uint8_t* pix, uint8_t* out) {
    if (FOneComp) {
        // The index is clamped so a sample above the depth's range takes the last entry instead of
        // reading past the table.
        std::copy_n(FTable[std::min<size_t>(pix[0], FTable.size() - 1)].data(), 3, out);
    } else if (FPlainRGB) {
        for (size_t c = 0; c < 3; ++c) out[c] = FTable[std::min<size_t>(pix[c], FTable.size() - 1)][c];
    } else {
        Pixels(pix, 1, out);
        return;
    }
    out[3] = FKey.Present && Keyed(pix) ? 0 : 255;
}

void TqzSampleColours::Pixels(const uint8_t* samples, size_t count, uint8_t* out, size_t step) {
    if (step == 0) step = static_cast<size_t>(FComps);
    // Other spaces get exactly one of FPixelTable and FCache, and one component or plain RGB gets
    // neither, so the order of these tests only picks that route.
    if (!FPixelTable.empty()) {
        ThroughTable(samples, count, out, step);
    } else if (!FCache.empty()) {
        ThroughCache(samples, count, out, step);
    } else {
        PerSample(samples, count, out, step);
    }
}

// A pixel value's entry, converted the first time the value turns up: its
// samples are the index's fields, the first component's the highest.
const std::array<uint8_t, 4>& TqzSampleColours::TableEntry(uint32_t index) {
    if (FPixelFilled[index] == 0) {
        const auto comps = static_cast<size_t>(FComps);
        const uint32_t mask = (1u << FKeyBits) - 1;
        std::array<uint8_t, ColorMapMaxComps> pix{};
        for (size_t c = 0; c < comps; ++c)
            pix[c] = static_cast<uint8_t>(index >> (static_cast<uint32_t>(FKeyBits) * (comps - 1 - c)) & mask);
        FPixelTable[index] = Convert(pix.data());
        FPixelFilled[index] = 1;
    }
    return FPixelTable[index];
}

void TqzSampleColours::ThroughTable(const uint8_t* samples, size_t count, uint8_t* out, size_t step) {
    const auto comps = static_cast<size_t>(FComps);
    const uint32_t mask = (1u << FKeyBits) - 1;
    for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
        uint32_t index = 0;
        // Masking keeps an out-of-range sample inside the table; the first component lands in the
        // highest bits, as TableEntry expects.
        for (size_t c = 0; c < comps; ++c) index = index << FKeyBits | (samples[c] & mask);
        std::memcpy(out, TableEntry(index).data(), 4);
    }
}

bool TqzSampleColours::ReadsPacked() const {
    const int32_t pixelBits = FBits * FComps;
    // Stored bits then equal the table index, since both put the first component highest; 16-bit
    // samples are excluded because the index holds only their high byte.
    return !FPixelTable.empty() && FBits < 16 && (8 % pixelBits == 0 || pixelBits == 16);
}

// A stored row's pixels are table indices as they stand: a byte holds one,
// two, four or eight of them from its highest bits down, or two bytes one.
void TqzSampleColours::PackedPixels(const uint8_t* packed, size_t count, uint8_t* out) {
    const auto pixelBits = static_cast<uint32_t>(FBits * FComps);
    if (pixelBits == 16) {
        for (size_t i = 0; i < count; ++i, packed += 2, out += 4)
            std::memcpy(out, TableEntry(uint32_t{packed[0]} << 8 | packed[1]).data(), 4);
        return;
    }
    const uint32_t perByte = 8 / pixelBits, mask = (1u << pixelBits) - 1;
    for (size_t i = 0; i < count; ++i, out += 4) {
        // At 2 bits a pixel there are four pixels a byte and the mask is 3; pixel 5 lies in byte 1
        // at shift 8 - 2 * 2 = 4.
        const uint32_t shift = 8 - pixelBits * (static_cast<uint32_t>(i % perByte) + 1);
        std::memcpy(out, TableEntry(uint32_t{packed[i / perByte]} >> shift & mask).data(), 4);
    }
}

// Each pixel's samples hashed to one slot of the cache, converted when the
// slot holds another value.
void TqzSampleColours::ThroughCache(const uint8_t* samples, size_t count, uint8_t* out, size_t step) {
    const auto comps = static_cast<size_t>(FComps);
    for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
        uint32_t hash = 2166136261u;
        for (size_t c = 0; c < comps; ++c) hash = (hash ^ samples[c]) * 16777619u;
        // Folding the high half in matters because the modulus by the cache size keeps only the
        // low bits.
        CachedPixel& slot = FCache[(hash ^ hash >> 16) % FCache.size()];
        // A slot keeps one value, so a different pixel hashing here evicts the old one; the
        // samples themselves are compared to tell them apart.
        if (!slot.Filled || std::memcmp(slot.Samples.data(), samples, comps) != 0) {
            std::copy_n(samples, comps, slot.Samples.data());
            slot.Rgba = Convert(slot.Samples.data());
            slot.Filled = true;
        }
        std::memcpy(out, slot.Rgba.data(), 4);
    }
}

// One component or RGB: the per-sample tables, those of 8-bit samples in
// loops of their own, without a test a pixel.
void TqzSampleColours::PerSample(const uint8_t* samples, size_t count, uint8_t* out, size_t step) {
    // The loops below index FTable by a raw byte and write alpha 255, so they need 256 entries and
    // no key.
    if (FKey.Present || FTable.size() != 256) {
        std::array<uint8_t, ColorMapMaxComps> pix{};
        for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
            // The copy keeps the raw samples for Pixel's key test, which reads pix after out[0..2]
            // are written and would otherwise see colour bytes when pixels are written over their
            // samples.
            std::copy_n(samples, FComps, pix.data());
            Pixel(pix.data(), out);
        }
    } else if (FIdentity && FPlainRGB && samples == out && step == 4) {
        // RGB samples that are their colour's bytes, already in place.
        for (size_t i = 0; i < count; ++i) out[i * 4 + 3] = 255;
    } else if (FIdentity) {
        // Samples that are their colour's bytes: copied, or, where they
        // already lie in the pixels, spread over the three.
        for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
            // All three samples are read before any write, so a pixel whose samples lie where its
            // bytes go is still read whole.
            const uint8_t r = samples[0], g = samples[FOneComp ? 0 : 1], b = samples[FOneComp ? 0 : 2];
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = 255;
        }
    } else if (FOneComp) {
        for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
            const std::array<uint8_t, 3>& rgb = FTable[samples[0]];
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            out[3] = 255;
        }
    } else {
        for (size_t i = 0; i < count; ++i, samples += step, out += 4) {
            const uint8_t r = samples[0], g = samples[1], b = samples[2];
            out[0] = FTable[r][0];
            out[1] = FTable[g][1];
            out[2] = FTable[b][2];
            out[3] = 255;
        }
    }
}

bool TqzSampleColours::TableIsIdentity() const {
    for (size_t v = 0; v < FTable.size(); ++v)
        for (size_t c = 0; c < 3; ++c)
            if (FTable[v][c] != v) return false;
    return true;
}

bool TqzSampleColours::TableIsLinear() const {
    const auto last = static_cast<double>(FTable.size() - 1);
    for (size_t c = 0; c < 3; ++c) {
        const double from = FTable.front()[c], to = FTable.back()[c];
        for (size_t s = 0; s < FTable.size(); ++s) {
            const double line = from + (to - from) * static_cast<double>(s) / last;
            // A component fails when it strays more than one level from the line between its first
            // and last entries: from 0 to 255 the line puts s = 100 at 100, so a stored 102 fails.
            if (std::fabs(FTable[s][c] - line) > 1) return false;
        }
    }
    return true;
}

// Raw samples are compared; 16-bit ones by their high byte.
bool TqzSampleColours::Keyed(const uint8_t* pix) const {
    for (int32_t c = 0; c < FKeyed; ++c) {
        // A 16-bit sample is only its high byte h, so it is widened to h * 257 and tested as the
        // span up to 256 above that; it matches when the span meets [Min, Max]. An 8-bit sample
        // must lie inside the range.
        const double value = FBits == 16 ? pix[c] * 257.0 : pix[c];
        const double high = FBits == 16 ? value + 256.0 : value;
        if (!(value <= FKey.Max[static_cast<size_t>(c)] && high >= FKey.Min[static_cast<size_t>(c)])) return false;
    }
    return true;
}

}  // namespace qz::content
