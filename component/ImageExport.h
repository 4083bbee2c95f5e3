#pragma once
// The settings and kinds of the component's page images: which file format
// a page is saved in and how bitmaps and JPEG images are made.

#include <cstdint>

#include "platform/Bitmap.h"

namespace qz::component {

// A page picture in memory: what a bitmap may hold; a 200 by 200 inch page
// at 600 dots per inch (14 billion pixels) is refused before allocation.
inline constexpr int64_t kMaxPagePicturePixels = platform::kMaxBitmapPixels;
inline constexpr const char* kPagePictureTooLarge = "The page picture would be too large";

// The desktop's bitmap pixel formats. A bitmap file keeps 24-bit colour for
// every format but pf32bit (32-bit) and pf1bit (black and white).
enum class TqzBMPPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// jf8Bit writes one grey component.
enum class TqzJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };
// Only how a reader scales the image on display; kept, not written.
enum class TqzJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };

// What a recorded page picture (itEMF) is saved as here: an SVG document.
enum class TqzImageType : uint8_t { itBitmap, itJPEG, itEMF, itSinglePageTIFF, itMultiPageTIFF };

class TqzImageProperties {
public:
    TqzBMPPixelFormat GetBMPpixelformat() const { return FPixelFormat; }
    void SetBMPpixelformat(TqzBMPPixelFormat value) { FPixelFormat = value; }
    bool GetBMPMonochrome() const { return FMonoChrome; }
    void SetBMPMonochrome(bool value) { FMonoChrome = value; }
    TqzJPEGPixelFormat GetJPEGpixelformat() const { return FJPixelFormat; }
    void SetJPEGpixelformat(TqzJPEGPixelFormat value) { FJPixelFormat = value; }
    TqzJPEGScale GetJPEGScale() const { return FScale; }
    void SetJPEGScale(TqzJPEGScale value) { FScale = value; }
    bool GetJPEGSmoothing() const { return FSmoothing; }
    void SetJPEGSmoothing(bool value) { FSmoothing = value; }
    // 0 to 100; 0 keeps the encoder's own quality.
    int32_t GetJPEGCompressionQuality() const { return FCompresssionQuality; }
    void SetJPEGCompressionQuality(int32_t value) { FCompresssionQuality = value; }
    int32_t GetxDPI() const { return FxDPI; }
    void SetxDPI(int32_t value) { FxDPI = value; }
    int32_t GetyDPI() const { return FyDPI; }
    void SetyDPI(int32_t value) { FyDPI = value; }

private:
    TqzBMPPixelFormat FPixelFormat = TqzBMPPixelFormat::pfDevice;
    bool FMonoChrome = false;
    TqzJPEGPixelFormat FJPixelFormat = TqzJPEGPixelFormat::jf24Bit;
    TqzJPEGScale FScale = TqzJPEGScale::jsFullSize;
    bool FSmoothing = false;
    int32_t FCompresssionQuality = 0;
    int32_t FxDPI = 96;
    int32_t FyDPI = 96;
};

}  // namespace qz::component
