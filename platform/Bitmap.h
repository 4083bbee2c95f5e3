#pragma once
// The platform's pictures: a bitmap of pixels in memory, and a JPEG image
// kept as its coded data. Both read from and save to streams; a JPEG image
// decodes to a bitmap on request. Pixel rows run from the top.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace qz::platform {

// Pixels a picture may have: a 40-megapixel photo has room, a hostile
// header asking for gigabytes does not.
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 27;

// A picture that cannot be read or made (bad data, no pixels, too large).
class EImageError : public Exception {
public:
    using Exception::Exception;
};

enum class TPixelFormat : uint8_t {
    pf1bit,   // one byte per pixel: 0 black, 255 white
    pf8bit,   // one grey byte per pixel
    pf24bit,  // red, green, blue bytes per pixel
    pf32bit   // red, green, blue, alpha bytes per pixel
};

class Graphic {
public:
    virtual ~Graphic() = default;
    // The class name error messages give ("TBitmap", "TJPEGImage").
    virtual std::string ClassName() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual std::unique_ptr<Graphic> Clone() const = 0;
    // A bitmap file for a bitmap, the JPEG data for a JPEG image.
    virtual void SaveToStream(Stream& stream) const = 0;
    virtual void LoadFromStream(Stream& stream) = 0;
};

class Bitmap final : public Graphic {
public:
    Bitmap() = default;
    // EImageError for a side below 1 or more than kMaxBitmapPixels pixels.
    Bitmap(int32_t width, int32_t height, TPixelFormat format);

    std::string ClassName() const override { return "TBitmap"; }
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }
    TPixelFormat GetPixelFormat() const { return FFormat; }
    std::unique_ptr<Graphic> Clone() const override;
    // A 24-bit bitmap file (32-bit when the bitmap has alpha).
    void SaveToStream(Stream& stream) const override;
    // A bitmap file (1, 4, 8, 16, 24 or 32 bits, uncompressed or with bit
    // fields, rows either way up), a PNG, a binary PPM or PBM, or a JPEG;
    // EImageError for anything else or a picture past the limits.
    void LoadFromStream(Stream& stream) override;

    // Bytes of one row: width times the bytes of a pixel, no padding.
    int64_t GetRowBytes() const;
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;
    // A copy in another format: grey is the luminance (0.299, 0.587,
    // 0.114); 1-bit is grey below 128 for black; alpha is dropped onto
    // white and added opaque.
    Bitmap Converted(TPixelFormat format) const;
    // The resolution a bitmap file records, in pixels per metre (3780 is
    // 96 dots per inch); kept through conversions, read and written with
    // bitmap files.
    uint32_t GetXPixelsPerMetre() const { return FXPixelsPerMetre; }
    uint32_t GetYPixelsPerMetre() const { return FYPixelsPerMetre; }
    void SetPixelsPerMetre(uint32_t x, uint32_t y) {
        FXPixelsPerMetre = x;
        FYPixelsPerMetre = y;
    }

private:
    uint32_t FXPixelsPerMetre = 3780;
    uint32_t FYPixelsPerMetre = 3780;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FFormat = TPixelFormat::pf24bit;
    std::vector<uint8_t> FPixels;
};

class JpegImage final : public Graphic {
public:
    std::string ClassName() const override { return "TJPEGImage"; }
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }
    // 1 (grey), 3 (YCbCr or RGB) or 4 (CMYK, Adobe-inverted when
    // GetAdobeInverted).
    int32_t GetComponents() const { return FComponents; }
    bool GetAdobeInverted() const { return FAdobeInverted; }
    std::unique_ptr<Graphic> Clone() const override;
    void SaveToStream(Stream& stream) const override;
    // Takes the whole stream as JPEG data after checking its header (size,
    // components, 8-bit precision); EImageError when it is not JPEG data.
    void LoadFromStream(Stream& stream) override;
    const std::string& GetData() const { return FData; }
    // The decoded picture, 24-bit (grey for 1 component).
    Bitmap ToBitmap() const;

private:
    std::string FData;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FComponents = 0;
    bool FAdobeInverted = false;
};

}  // namespace qz::platform
