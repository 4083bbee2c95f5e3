/*
 * Reads an image one row at a time. ReadRaw fills FRaw with one packed row from the sample vector,
 * the own data stream or the PDF stream, checked in that order, and pads a short read with 255.
 * GetLine unpacks that row into FImageLine at one byte per sample. GetPixel walks FImageLine by
 * FNoComps and calls GetLine once FImgIdx reaches FNoVals. GetPackedLine and SkipLine consume a
 * row and mark the unpacked line as used up. The short-row and byte counters accumulate until
 * Reset.
 */
#include "content/colour/PDImageStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/PDStream.h"
#include "core/Stream.h"

namespace qz::content {

namespace {

bool ValidBits(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

}  // namespace

TqzPDImageStream::TqzPDImageStream(core::TqzPDStream* AStream, int32_t ANoBits, int32_t ANoComp,
                                   int32_t AWidth)
    : FStream(AStream),
      FWidth(std::max(AWidth, 0)),
      FNoComps(std::max(ANoComp, 0)),
      FNoBits(ANoBits),
      FNoVals(int64_t{FWidth} * FNoComps) {
    // An oversized row becomes zero samples, so FRaw is empty and GetPixel writes zeros without
    // reading.
    if (FNoVals > kMaxImageRowSamples) FNoVals = 0;
    // An invalid depth sizes the row as 8-bit so each row still consumes data. Width 10 with 3
    // components at 4 bits gives (120 + 7) / 8 = 15 bytes.
    const int64_t bits = ValidBits(FNoBits) ? FNoBits : 8;
    FRaw.resize(static_cast<size_t>((FNoVals * bits + 7) / 8));
    // 1-bit rows unpack whole bytes, so the line is rounded up to 8.
    FImageLine.resize(static_cast<size_t>((FNoVals + 7) / 8 * 8));
    // Starting at FNoVals makes the first GetPixel read a row.
    FImgIdx = FNoVals;
}

TqzPDImageStream::TqzPDImageStream(const std::vector<uint8_t>& ASamples, int32_t ANoComp, int32_t AWidth)
    : TqzPDImageStream(static_cast<core::TqzPDStream*>(nullptr), 8, ANoComp, AWidth) {
    FSamples = &ASamples;
}

TqzPDImageStream::TqzPDImageStream(core::TqzStream* AData, int32_t ANoBits, int32_t ANoComp, int32_t AWidth)
    : TqzPDImageStream(static_cast<core::TqzPDStream*>(nullptr), ANoBits, ANoComp, AWidth) {
    FData = AData;
}

// The vector source copies what remains. Streams are read in chunks of at most 1 MiB until the row
// is full or Read returns 0 or less.
void TqzPDImageStream::ReadRaw() {
    size_t got = 0;
    if (FSamples != nullptr) {
        const size_t at = std::min(FSampleAt, FSamples->size());
        got = std::min(FRaw.size(), FSamples->size() - at);
        std::copy_n(FSamples->data() + at, got, FRaw.data());
        FSampleAt = at + got;
    } else if (FStream != nullptr || FData != nullptr) {
        while (got < FRaw.size()) {
            const auto want = static_cast<uint32_t>(std::min<size_t>(FRaw.size() - got, 1U << 20));
            const int32_t n = FData != nullptr ? FData->Read(FRaw.data() + got, want)
                                               : FStream->Read(FRaw.data() + got, want);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    FBytesRead += static_cast<int64_t>(got);
    // A row that came up short is counted once and its tail set to 255.
    if (got < FRaw.size()) {
        std::fill(FRaw.begin() + static_cast<std::ptrdiff_t>(got), FRaw.end(), uint8_t{255});
        ++FShortRows;
    }
}

const uint8_t* TqzPDImageStream::GetLine() {
    ReadRaw();
    uint8_t* out = FImageLine.data();
    const auto vals = static_cast<size_t>(FNoVals);
    switch (FNoBits) {
        case 1:
            // Every raw byte is unpacked most significant bit first, which writes up to 7 padding
            // samples past FNoVals into the rounded-up FImageLine.
            for (size_t i = 0; i < FRaw.size(); ++i) {
                const uint8_t byte = FRaw[i];
                for (size_t b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<uint8_t>((byte >> (7 - b)) & 1U);
            }
            break;
        case 2:
        case 4: {
            const auto bits = static_cast<uint32_t>(FNoBits);
            const uint32_t mask = (1U << bits) - 1;
            // The accumulator starts empty on every call, so each row begins on a byte boundary.
            // With 4 bits, byte 0xAB yields 0xA and then 0xB.
            uint32_t acc = 0, held = 0;
            size_t at = 0;
            for (size_t i = 0; i < vals; ++i) {
                if (held < bits) {
                    acc = (acc << 8) | (at < FRaw.size() ? FRaw[at++] : 255U);
                    held += 8;
                }
                held -= bits;
                out[i] = static_cast<uint8_t>((acc >> held) & mask);
            }
            break;
        }
        case 8:
            std::memcpy(out, FRaw.data(), vals);
            break;
        case 16:
            // Keeps the first byte of each pair, the high one in PDF's big-endian sample order.
            for (size_t i = 0; i < vals; ++i) out[i] = FRaw[2 * i];
            break;
        default:
            std::fill_n(out, vals, uint8_t{0});
            break;
    }
    FImgIdx = 0;
    return out;
}

// FImageLine is left stale, and FImgIdx at FNoVals keeps GetPixel from reusing it.
const uint8_t* TqzPDImageStream::GetPackedLine() {
    ReadRaw();
    FImgIdx = FNoVals;
    return FRaw.data();
}

void TqzPDImageStream::GetPixel(uint8_t* APix) {
    if (FNoVals == 0) {
        std::fill_n(APix, FNoComps, uint8_t{0});
        return;
    }
    if (FImgIdx >= FNoVals) GetLine();
    std::memcpy(APix, FImageLine.data() + FImgIdx, static_cast<size_t>(FNoComps));
    FImgIdx += FNoComps;
}

void TqzPDImageStream::SkipLine() {
    ReadRaw();
    FImgIdx = FNoVals;
}

void TqzPDImageStream::Finish() {
    // After a short row the data is already exhausted, so nothing is read.
    if (FShortRows > 0) return;
    uint8_t past = 0;
    try {
        if (FData != nullptr) {
            FData->Read(&past, 1);
        } else if (FStream != nullptr) {
            FStream->Read(&past, 1);
        }
    } catch (const std::exception&) {
        // Trailing data the image does not use.
    }
}

// Rewinds whichever sources are set and clears the counters; FImgIdx at FNoVals makes the next
// GetPixel read the first row.
void TqzPDImageStream::Reset() {
    if (FStream != nullptr) FStream->Reset();
    if (FData != nullptr) FData->Reset();
    FSampleAt = 0;
    FImgIdx = FNoVals;
    FShortRows = 0;
    FBytesRead = 0;
}

}  // namespace qz::content
