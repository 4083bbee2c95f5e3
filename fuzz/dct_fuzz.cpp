// The DCT decoder on data of its own: byte 0 gives the ColorTransform
// parameter (-1, 0, 1 or 2, its low two bits) and the scale (1, 2, 4 or 8,
// the next two), the rest is the JPEG data. Read in odd-sized blocks and,
// for a short prefix, byte by byte, so both read paths run; the samples
// must number what the reported size gives, or fewer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "core/MemoryStream.h"
#include "filters/CodecStreams.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Far above what fuzz-sized data decodes to, except for the images whose
// headers claim huge sizes, which the ceiling is there for.
constexpr int64_t kDctOutputLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qz::fuzz::Setup();
    const int32_t colorTransform = static_cast<int32_t>(data[0] % 4) - 1;
    const int32_t scale = 1 << ((data[0] >> 2) % 4);
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        qz::filters::TqzDCTStream stream(std::make_shared<qz::core::TqzMemoryStream>(body), colorTransform);
        stream.SetOutputLimit(kDctOutputLimit);
        stream.Decoder().SetScale(scale);
        stream.Reset();
        const qz::filters::TqzDCTDecode& decoder = stream.Decoder();
        const int64_t samples = int64_t{decoder.OutWidth()} * decoder.OutHeight() * decoder.NumComps();
        if (decoder.OutWidth() != (decoder.Width() + scale - 1) / scale) std::abort();
        int64_t total = 0;
        for (int i = 0; i < 100 && stream.LookChar() >= 0; ++i, ++total) stream.GetChar();
        uint8_t block[4099];
        for (int32_t got; total < kDctOutputLimit && (got = stream.Read(block, sizeof block)) > 0;) total += got;
        if (total > samples) std::abort();
    } catch (const std::exception&) {
        // Refused data: a clean end.
    }
    return 0;
}
