// The JPEG 2000 decoder on data of its own: byte 0 picks the options (bit
// 0: palette indices; bits 1 to 3: a size to reduce towards, 1 to 64
// pixels, or 0 for the full resolution), the rest is a JP2 file or a
// codestream. A picture must hold the samples its size and components
// give, within the limit asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/JpxImage.h"

namespace {

// Samples decoded here at most: fuzz inputs run hundreds a second within a
// few hundred megabytes, far below what the library itself accepts.
constexpr int64_t kMaxFuzzSamples = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qz::platform::JpxOptions options;
    options.Indices = (data[0] & 1) != 0;
    if (const int32_t size3 = (data[0] >> 1) & 7; size3 > 0) options.Width = options.Height = 1 << (size3 - 1);
    options.MaxSamples = kMaxFuzzSamples;
    try {
        const qz::platform::JpxImage image =
            qz::platform::DecodeJpx(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), options);
        const int64_t pixels = int64_t{image.Width} * image.Height;
        const auto comps = static_cast<int64_t>(image.Components.size());
        if (image.Width < 1 || image.Height < 1 || comps < 1 || comps > qz::platform::kMaxJpxComponents ||
            static_cast<int64_t>(image.Samples.size()) != pixels * comps)
            std::abort();
    } catch (const qz::platform::EImageError&) {
        // Refused data: a clean end.
    }
    return 0;
}
