// The platform's picture readers on data of their own: the bitmap reader
// with every format it knows (bitmap files, PNG, PBM/PGM/PPM, JPEG), and the
// JPEG image's header check with its decode. What is read must also go
// through the conversions and the bitmap writer, and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/Bitmap.h"

namespace {

using qz::platform::Bitmap;
using qz::platform::MemoryStream;
using qz::platform::TPixelFormat;

// Pictures decoded per input at most: a few bytes of JPEG can state a
// picture of many megapixels, which takes long to decode but is no fault.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

void CheckBitmap(const Bitmap& bitmap) {
    if (int64_t{bitmap.GetWidth()} * bitmap.GetHeight() > kMaxFuzzPixels) return;
    const Bitmap bw = bitmap.Converted(TPixelFormat::pf1bit);
    const Bitmap grey = bitmap.Converted(TPixelFormat::pf8bit);
    (void)bw;
    (void)grey;
    // Written and read again, a bitmap keeps its pixels.
    const Bitmap rgb = bitmap.Converted(TPixelFormat::pf24bit);
    MemoryStream file;
    rgb.SaveToStream(file);
    file.SetPosition(0);
    Bitmap back;
    back.LoadFromStream(file);
    if (back.GetWidth() != rgb.GetWidth() || back.GetHeight() != rgb.GetHeight()) std::abort();
    for (int32_t y = 0; y < rgb.GetHeight(); ++y)
        if (std::string(reinterpret_cast<const char*>(rgb.ScanLine(y)), static_cast<size_t>(rgb.GetRowBytes())) !=
            std::string(reinterpret_cast<const char*>(back.ScanLine(y)), static_cast<size_t>(back.GetRowBytes())))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    try {
        if (jpeg) {
            MemoryStream stream(bytes);
            qz::platform::JpegImage image;
            image.LoadFromStream(stream);
            if (int64_t{image.GetWidth()} * image.GetHeight() > kMaxFuzzPixels) return 0;
            CheckBitmap(image.ToBitmap());
        }
        MemoryStream stream(bytes);
        Bitmap bitmap;
        bitmap.LoadFromStream(stream);
        CheckBitmap(bitmap);
    } catch (const std::exception&) {
        // Refused data: a clean end.
    }
    return 0;
}
