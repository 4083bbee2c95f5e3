/*
 * Decodes picture files held in memory into Bitmap pixels and writes bitmaps back out as BMP
 * files. LoadFromStream reads the rest of a stream under a size cap and picks a reader by the
 * leading bytes: BMP, PNG, binary PNM or JPEG. Each reader checks the stated size with CheckSize
 * before any pixels are allocated, then fills rows top first through ScanLine. JPEG data goes
 * through RunJpeg twice, a header-only run that is checked before a separate job decodes.
 * JpegImage keeps the coded bytes and decodes them only in ToBitmap, while Converted supplies the
 * RGB and alpha rules that SaveToStream relies on.
 */
#include "platform/Bitmap.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace qz::platform {

namespace {

// The most bytes a picture file is read into memory: the largest bitmap's
// pixels with room for its headers.
constexpr int64_t kMaxPictureFileBytes = kMaxBitmapPixels * 4 + (int64_t{1} << 20);
// Deflate cannot expand data by more than about 1032 to 1; PNG data whose
// stated size would need more than this cannot hold its pixels, and is
// refused before the pixels are allocated.
constexpr int64_t kMaxDeflateRatio = 1100;
// Progressive JPEG data may ask for any number of scans, each a pass over
// the whole picture; real encoders use a dozen.
constexpr int32_t kMaxJpegScans = 500;
// Entries of a palette; a bitmap header may claim more.
constexpr int64_t kMaxPaletteEntries = 256;

// pf1bit stores a whole byte per pixel (0 or 255), not packed bits, so it counts as 1 like pf8bit;
// the trailing return only covers a value outside the enumeration.
int32_t BytesPerPixel(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf8bit: return 1;
        case TPixelFormat::pf24bit: return 3;
        case TPixelFormat::pf32bit: return 4;
    }
    return 3;
}

// Each side is checked before the product so the multiplication stays small: with both sides at
// most 2^27 the product fits in 64 bits. A 20000 by 10000 picture passes each side test, but its
// 2e8 pixels exceed the limit of about 1.34e8.
void CheckSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1) throw EImageError("The picture has no pixels");
    if (width > kMaxBitmapPixels || height > kMaxBitmapPixels || width * height > kMaxBitmapPixels)
        throw EImageError("The picture is too large");
}

// Integer luminance rounded to the nearest value: pure red gives (299 * 255 + 500) / 1000 = 76,
// and white gives 255.
uint8_t Grey(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Onto white: what a transparent pixel shows on a page.
uint8_t OverWhite(uint8_t value, uint8_t alpha) {
    // Blends against 255 with rounding: value 0 at alpha 128 gives (0 + 255 * 127 + 127) / 255 =
    // 127; alpha 255 returns the value unchanged, and alpha 0 gives 255.
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Reads from the stream's current position to its end. The stated remainder is checked first and
// the running total again inside the loop, so a stream whose reads outrun its stated size is still
// capped at kMaxPictureFileBytes (512 MiB plus 1 MiB).
std::string ReadRest(Stream& stream) {
    const int64_t available = stream.Size() - stream.Position();
    if (available > kMaxPictureFileBytes) throw EImageError("The picture file is too large");
    std::string bytes;
    // A position past the end gives a negative remainder; the reservation is then zero rather than
    // a huge unsigned size.
    bytes.reserve(static_cast<size_t>(std::max<int64_t>(available, 0)));
    char block[65536];
    for (int64_t got; (got = stream.Read(block, sizeof block)) > 0;) {
        if (static_cast<int64_t>(bytes.size()) + got > kMaxPictureFileBytes)
            throw EImageError("The picture file is too large");
        bytes.append(block, static_cast<size_t>(got));
    }
    return bytes;
}

// Little-endian 16-bit read; the caller must have checked that both bytes exist. U32 builds on it,
// so the bytes 0x78 0x56 0x34 0x12 read as 0x12345678.
uint32_t U16(const std::string& d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
uint32_t U32(const std::string& d, size_t at) {
    return U16(d, at) | (U16(d, at + 2) << 16);
}

// Compares raw bytes, so magics with high bytes such as 0x89 or 0xFF match exactly.
bool StartsWith(const std::string& data, std::string_view magic) {
    return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

// ---- Bitmap files ----

struct ChannelMask {
    uint32_t Mask = 0;
    int32_t Shift = 0;
    uint64_t Max = 0;

    // Shift is the position of the mask's lowest set bit, and Max is the largest value its bit
    // count can hold: 0x7C00 gives shift 10 and max 31. A zero mask leaves Max at 0, and Of then
    // returns 0 before any division.
    explicit ChannelMask(uint32_t mask) : Mask(mask) {
        if (mask == 0) return;
        Shift = std::countr_zero(mask);
        Max = (uint64_t{1} << std::popcount(mask)) - 1;
    }
    // Bits that are not contiguous still give a value; a malformed mask
    // only spoils colours.
    uint8_t Of(uint32_t pixel) const {
        if (Mask == 0) return 0;
        // Scales the field to 0..255 with rounding: for mask 0x7C00, a field of 16 gives (16 * 255
        // + 15) / 31 = 132 and 31 gives 255. The min keeps a mask with gaps, whose shifted value
        // may exceed Max, inside that range.
        const uint64_t value = std::min<uint64_t>((pixel & Mask) >> Shift, Max);
        return static_cast<uint8_t>((value * 255 + Max / 2) / Max);
    }
};

// Reads an uncompressed or bit-field BMP in any of three header layouts into a top-first 24-bit
// bitmap, or a 32-bit one when some pixel carries alpha. Every offset it reads is checked against
// the data size first.
Bitmap ReadBmp(const std::string& d) {
    constexpr size_t kFileHeader = 14;
    // 26 bytes cover the file header and the OS/2 1.x fields read below; larger headers are
    // covered by the next check, which needs the whole stated header inside the data.
    if (d.size() < kFileHeader + 12) throw EImageError("The bitmap file is truncated");
    const uint64_t pixelOffset = U32(d, 10);
    const uint32_t headerSize = U32(d, kFileHeader);
    if (headerSize < 12 || kFileHeader + uint64_t{headerSize} > d.size())
        throw EImageError("The bitmap header is invalid");
    int64_t width = 0, height = 0;
    uint32_t bitCount = 0, compression = 0, colorsUsed = 0;
    size_t paletteEntryBytes = 4;
    if (headerSize < 16) {
        // The old OS/2 header: 16-bit sizes, three-byte palette entries.
        width = U16(d, 18);
        // The 16-bit height is signed, so a negative value marks a top-down file here as it does
        // for the larger headers.
        height = static_cast<int16_t>(U16(d, 20));
        bitCount = U16(d, 24);
        paletteEntryBytes = 3;
    } else if (headerSize < 40) {
        // A short OS/2 2.x header: the sizes and depth only.
        width = static_cast<int32_t>(U32(d, 18));
        height = static_cast<int32_t>(U32(d, 22));
        bitCount = U16(d, 28);
    } else {
        width = static_cast<int32_t>(U32(d, 18));
        height = static_cast<int32_t>(U32(d, 22));
        bitCount = U16(d, 28);
        compression = U32(d, 30);
        colorsUsed = U32(d, 46);
    }
    // A negative height means rows are stored top first; otherwise the last row in the file is the
    // top of the picture.
    const bool topDown = height < 0;
    height = height < 0 ? -height : height;
    CheckSize(width, height);

    uint32_t masks[4] = {0, 0, 0, 0};
    constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    const size_t masksAt = kFileHeader + 40;
    // Masks are read right after the 40-byte info header whatever its stated size. Four masks are
    // read for the alpha variant or for headers of 56 bytes or more; otherwise the alpha mask
    // stays zero and the picture is read as opaque.
    if (compression == kBitFields || compression == kAlphaBitFields) {
        if (bitCount != 16 && bitCount != 32) throw EImageError("The bitmap's bit fields are invalid");
        const size_t count = compression == kAlphaBitFields || headerSize >= 56 ? 4 : 3;
        if (masksAt + 4 * count > d.size()) throw EImageError("The bitmap file is truncated");
        for (size_t i = 0; i < count; ++i) masks[i] = U32(d, masksAt + 4 * i);
    } else if (compression != kRgb) {
        throw EImageError("Compressed bitmap files are not supported");
    } else if (bitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bitCount == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0xFF000000;
    }

    std::vector<uint8_t> palette;  // red, green, blue per entry
    if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
        // The count is the stated number of colours, or 2^bits when none are stated, then capped
        // at 256 and at what fits between the header and the pixel data (or the file end when the
        // pixel offset is not past the header).
        int64_t entries = colorsUsed == 0 ? (int64_t{1} << bitCount) : int64_t{colorsUsed};
        entries = std::min(entries, kMaxPaletteEntries);
        const uint64_t at = kFileHeader + uint64_t{headerSize};
        // A palette cut short by the pixel data or the file keeps what it has.
        const uint64_t end = std::min<uint64_t>(pixelOffset > at ? pixelOffset : d.size(), d.size());
        const int64_t fit = end > at ? static_cast<int64_t>((end - at) / paletteEntryBytes) : 0;
        entries = std::min(entries, fit);
        // The table always has 256 zeroed entries, so a pixel index past the entries read shows
        // black instead of reading outside the table.
        palette.assign(static_cast<size_t>(kMaxPaletteEntries * 3), 0);
        for (int64_t i = 0; i < entries; ++i) {
            const size_t p = static_cast<size_t>(at + static_cast<uint64_t>(i) * paletteEntryBytes);
            // Entries are stored blue, green, red (plus a reserved byte in four-byte entries) and
            // are turned into red, green, blue here.
            palette[static_cast<size_t>(i) * 3] = static_cast<uint8_t>(d[p + 2]);
            palette[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(d[p + 1]);
            palette[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(d[p]);
        }
    } else if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
        throw EImageError("The bitmap's bits per pixel are not supported");
    }

    // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 =
    // 12 bytes, and 10 pixels at 1 bit take 4.
    const int64_t stride = (width * bitCount + 31) / 32 * 4;
    // The whole pixel area must lie inside the data, so the row reads below need no further bounds
    // checks.
    if (pixelOffset > d.size() || stride * height > static_cast<int64_t>(d.size() - pixelOffset))
        throw EImageError("The bitmap file is truncated");

    // An alpha channel that is zero everywhere is an unused byte, not a
    // transparent picture.
    bool hasAlpha = false;
    const ChannelMask red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // Scans rows until one pixel has a nonzero alpha field; only then is a 32-bit bitmap made.
    if (alpha.Mask != 0) {
        for (int64_t row = 0; row < height && !hasAlpha; ++row) {
            const size_t line = static_cast<size_t>(pixelOffset + static_cast<uint64_t>(row * stride));
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t px = bitCount == 32 ? U32(d, line + static_cast<size_t>(x) * 4)
                                                   : U16(d, line + static_cast<size_t>(x) * 2);
                if ((px & alpha.Mask) != 0) {
                    hasAlpha = true;
                    break;
                }
            }
        }
    }

    Bitmap bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height),
                  hasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    const int32_t outBytes = hasAlpha ? 4 : 3;
    for (int64_t row = 0; row < height; ++row) {
        // Bottom-up files store the top row last, so row 0 of the bitmap comes from file row
        // height - 1.
        const int64_t fileRow = topDown ? row : height - 1 - row;
        const auto* line = reinterpret_cast<const uint8_t*>(d.data()) + pixelOffset + fileRow * stride;
        uint8_t* out = bitmap.ScanLine(static_cast<int32_t>(row));
        for (int64_t x = 0; x < width; ++x, out += outBytes) {
            switch (bitCount) {
                case 1:
                case 4:
                case 8: {
                    const int64_t bit = x * bitCount;
                    // Pixels are packed from the high bits down: at 4 bits, x = 0 takes the high
                    // nibble (shift 8 - 4 - 0 = 4) and x = 1 the low nibble (shift 0).
                    const uint32_t index = (line[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                    std::memcpy(out, &palette[index * 3], 3);
                    break;
                }
                case 24:
                    // 24-bit pixels are stored blue, green, red.
                    out[0] = line[x * 3 + 2], out[1] = line[x * 3 + 1], out[2] = line[x * 3];
                    break;
                default: {
                    // 16-bit and 32-bit pixels are assembled little-endian and then split through
                    // the channel masks.
                    const uint32_t px = bitCount == 32
                                            ? uint32_t{line[x * 4]} | uint32_t{line[x * 4 + 1]} << 8 |
                                                  uint32_t{line[x * 4 + 2]} << 16 | uint32_t{line[x * 4 + 3]} << 24
                                            : uint32_t{line[x * 2]} | uint32_t{line[x * 2 + 1]} << 8;
                    out[0] = red.Of(px), out[1] = green.Of(px), out[2] = blue.Of(px);
                    if (hasAlpha) out[3] = alpha.Of(px);
                }
            }
        }
    }
    return bitmap;
}

// Little-endian writers that SaveToStream uses for the BMP header fields.
void PutU16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// ---- Binary PBM, PGM and PPM ----

class PnmHeader {
public:
    // Holds a reference, so the string must outlive the reader. Parsing starts after the two-byte
    // magic.
    explicit PnmHeader(const std::string& d) : d_(d) {}
    // The next decimal number after blanks and comments.
    int64_t Number() {
        SkipBlanks();
        int64_t value = 0;
        size_t digits = 0;
        while (at_ < d_.size() && d_[at_] >= '0' && d_[at_] <= '9') {
            // At most nine digits keep the value below 10^9, so it cannot overflow and the later
            // size checks see it unchanged.
            if (++digits > 9) throw EImageError("The PNM header's number is too large");
            value = value * 10 + (d_[at_++] - '0');
        }
        if (digits == 0) throw EImageError("The PNM header is invalid");
        return value;
    }
    // The single blank that ends the header.
    size_t DataStart() {
        // The header ends at the character after the last number, which is skipped as the single
        // separator; that character must exist.
        if (at_ >= d_.size()) throw EImageError("The PNM file is truncated");
        return at_ + 1;
    }

private:
    void SkipBlanks() {
        while (at_ < d_.size()) {
            const char c = d_[at_];
            // A comment runs to the end of its line; the line break itself is then skipped as a
            // blank.
            if (c == '#') {
                while (at_ < d_.size() && d_[at_] != '\n' && d_[at_] != '\r') ++at_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at_;
            } else {
                break;
            }
        }
    }

    const std::string& d_;
    size_t at_ = 2;
};

// Reads P4 (bit-packed black and white), P5 (grey) and P6 (RGB) data. The caller has checked the
// magic, so d[1] exists.
Bitmap ReadPnm(const std::string& d) {
    const char kind = d[1];
    PnmHeader header(d);
    const int64_t width = header.Number();
    const int64_t height = header.Number();
    // P4 has no maximum value in its header; its samples are single bits.
    const int64_t maxValue = kind == '4' ? 1 : header.Number();
    if (maxValue < 1 || maxValue > 65535) throw EImageError("The PNM maximum value is invalid");
    CheckSize(width, height);
    const size_t start = header.DataStart();
    // A maximum above 255 means two big-endian bytes per sample.
    const int64_t sampleBytes = maxValue > 255 ? 2 : 1;
    const int64_t channels = kind == '6' ? 3 : 1;
    // P4 rows are packed 8 pixels to a byte and padded to a whole byte, so 10 pixels take 2 bytes.
    const int64_t stride = kind == '4' ? (width + 7) / 8 : width * channels * sampleBytes;
    // The min keeps a start past the end from wrapping the unsigned subtraction; the remainder
    // must hold every row.
    if (stride * height > static_cast<int64_t>(d.size() - std::min(start, d.size())))
        throw EImageError("The PNM file is truncated");

    const TPixelFormat format =
        kind == '4' ? TPixelFormat::pf1bit : kind == '5' ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
    Bitmap bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
    for (int64_t row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const uint8_t*>(d.data()) + start + row * stride;
        uint8_t* out = bitmap.ScanLine(static_cast<int32_t>(row));
        if (kind == '4') {
            // A set bit is black. Bit 7 of the first byte is x = 0: a 1 there gives 0, and a 0
            // gives 255.
            for (int64_t x = 0; x < width; ++x) out[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            continue;
        }
        for (int64_t i = 0; i < width * channels; ++i) {
            const int64_t sample =
                sampleBytes == 2 ? (int64_t{line[i * 2]} << 8 | line[i * 2 + 1]) : int64_t{line[i]};
            // Rescales each sample from 0..maxValue to 0..255 with rounding, clamping samples
            // above the maximum: with maximum 1000, a sample of 500 gives (127500 + 500) / 1000 =
            // 128.
            out[i] = static_cast<uint8_t>((std::min(sample, maxValue) * 255 + maxValue / 2) / maxValue);
        }
    }
    return bitmap;
}

// ---- PNG ----

Bitmap ReadPng(const std::string& d) {
    // Decodes with libpng's simplified API into 8-bit RGB, or RGBA when the file carries any
    // alpha, written straight into the bitmap's rows.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The simplified interface keeps libpng's long jumps inside libpng and
    // reports failure by its result.
    if (!png_image_begin_read_from_memory(&image, d.data(), d.size()))
        throw EImageError(std::string("The PNG data cannot be read: ") + image.message);
    // Frees libpng's state on every path after a successful begin, including the throws below.
    struct Release {
        png_image* Image;
        ~Release() { png_image_free(Image); }
    } release{&image};
    const int64_t width = image.width, height = image.height;
    CheckSize(width, height);
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const int64_t bytes = width * height * (alpha ? 4 : 3);
    // A PNG whose pixel bytes exceed its data length by more than the ratio is refused before the
    // bitmap is allocated: a 10000 by 10000 RGB picture needs 3e8 bytes, so data under 272727
    // bytes is refused.
    if (bytes / kMaxDeflateRatio > static_cast<int64_t>(d.size()))
        throw EImageError("The PNG data is too short for its size");
    // Asking for RGB or RGBA makes libpng turn grey, palette and 16-bit data into 8-bit samples
    // that match pf24bit or pf32bit.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bitmap bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height),
                  alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    // A row stride of 0 lets libpng use width times pixel bytes, which matches the unpadded rows
    // starting at ScanLine(0).
    if (!png_image_finish_read(&image, nullptr, bitmap.ScanLine(0), 0, nullptr))
        throw EImageError(std::string("The PNG data cannot be read: ") + image.message);
    return bitmap;
}

// ---- JPEG ----

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back to the one setjmp of the decode, in a function that
// holds no C++ objects, so nothing is skipped that would need a destructor.
struct JpegJob {
    jpeg_decompress_struct Info{};
    jpeg_error_mgr Errors{};
    jpeg_progress_mgr Progress{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    // Set once jpeg_create_decompress has run, so the destructor destroys only what was created,
    // even after a jump.
    bool Created = false;
    // Out: the header's values, and for a decode the pixels (malloc'd).
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Components = 0;
    int32_t Precision = 0;
    bool Adobe = false;
    // Freed with std::free in the destructor, so callers read it only while the job lives.
    uint8_t* Pixels = nullptr;

    JpegJob() = default;
    JpegJob(const JpegJob&) = delete;
    JpegJob& operator=(const JpegJob&) = delete;
    ~JpegJob() {
        if (Created) jpeg_destroy_decompress(&Info);
        std::free(Pixels);
    }
};

// Formats libjpeg's message into the job and jumps back to RunJpeg's setjmp, which then returns
// false.
extern "C" void JpegErrorExit(j_common_ptr info) {
    auto* job = reinterpret_cast<JpegJob*>(info->client_data);
    (*info->err->format_message)(info, job->Message);
    std::longjmp(job->Jump, 1);
}

// Warnings are dropped; only error_exit ends a decode.
extern "C" void JpegQuiet(j_common_ptr, int) {}

// Called by libjpeg as it works; once the input scan count passes kMaxJpegScans, it ends the
// decode through the same jump.
extern "C" void JpegProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* job = reinterpret_cast<JpegJob*>(info->client_data);
        std::snprintf(job->Message, sizeof job->Message, "too many scans");
        std::longjmp(job->Jump, 1);
    }
}

// Reads the header and, with `decode`, the pixels (grey, RGB or CMYK as
// stored). False with the job's message on failure.
bool RunJpeg(JpegJob* job, const uint8_t* data, size_t size, bool decode) {
    // The error handler is installed before jpeg_create_decompress, so a failure during creation
    // also reaches the jump.
    job->Info.err = jpeg_std_error(&job->Errors);
    job->Errors.error_exit = JpegErrorExit;
    job->Errors.emit_message = JpegQuiet;
    job->Info.client_data = job;
    // A jump lands here and returns false. The job's destructor cleans up, so this function holds
    // no objects of its own.
    if (setjmp(job->Jump)) return false;
    jpeg_create_decompress(&job->Info);
    job->Created = true;
    job->Progress.progress_monitor = JpegProgress;
    job->Info.progress = &job->Progress;
    jpeg_mem_src(&job->Info, data, static_cast<unsigned long>(size));
    // With TRUE, data without an image raises an error through error_exit instead of returning.
    jpeg_read_header(&job->Info, TRUE);
    job->Width = static_cast<int32_t>(job->Info.image_width);
    job->Height = static_cast<int32_t>(job->Info.image_height);
    job->Components = job->Info.num_components;
    job->Precision = job->Info.data_precision;
    job->Adobe = job->Info.saw_Adobe_marker != 0;
    // The header pass stops here; the caller checks size, precision and components before asking
    // for a decode.
    if (!decode) return true;
    const int64_t pixels = int64_t{job->Width} * job->Height;
    // The decode checks the size again itself, since it runs on a fresh job.
    if (job->Width < 1 || job->Height < 1 || pixels > kMaxBitmapPixels) {
        std::snprintf(job->Message, sizeof job->Message, "bad size");
        return false;
    }
    // One component decodes as grey and four as CMYK as stored; anything else becomes RGB, so
    // output_components is 1, 4 or 3.
    job->Info.out_color_space = job->Components == 1 ? JCS_GRAYSCALE : job->Components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&job->Info);
    const size_t stride = static_cast<size_t>(job->Width) * static_cast<size_t>(job->Info.output_components);
    // Allocated with malloc and owned by the job, so a jump out of libjpeg skips no destructor.
    job->Pixels = static_cast<uint8_t*>(std::malloc(stride * static_cast<size_t>(job->Height)));
    if (job->Pixels == nullptr) {
        std::snprintf(job->Message, sizeof job->Message, "out of memory");
        return false;
    }
    // Reads one scanline per call into its place in the buffer; output_scanline advances with each
    // call.
    while (job->Info.output_scanline < job->Info.output_height) {
        JSAMPROW row = job->Pixels + stride * job->Info.output_scanline;
        jpeg_read_scanlines(&job->Info, &row, 1);
    }
    jpeg_finish_decompress(&job->Info);
    return true;
}

// Runs after the header pass: only data with 8-bit samples, 1, 3 or 4 components and a size within
// the limits reaches a full decode.
void CheckJpegHeader(const JpegJob& job) {
    if (job.Precision != 8) throw EImageError("The JPEG data is not 8 bits per sample");
    if (job.Components != 1 && job.Components != 3 && job.Components != 4)
        throw EImageError("The JPEG data has an unsupported number of components");
    CheckSize(job.Width, job.Height);
}

// Two jobs read the same data: the header run is checked before the second run allocates memory
// and decodes.
Bitmap DecodeJpeg(const std::string& data) {
    JpegJob job;
    if (!RunJpeg(&job, reinterpret_cast<const uint8_t*>(data.data()), data.size(), false))
        throw EImageError(std::string("The JPEG data cannot be read: ") + job.Message);
    CheckJpegHeader(job);
    JpegJob decode;
    if (!RunJpeg(&decode, reinterpret_cast<const uint8_t*>(data.data()), data.size(), true))
        throw EImageError(std::string("The JPEG data cannot be read: ") + decode.Message);
    const bool grey = decode.Components == 1;
    Bitmap bitmap(decode.Width, decode.Height, grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    const size_t pixels = static_cast<size_t>(decode.Width) * static_cast<size_t>(decode.Height);
    uint8_t* out = bitmap.ScanLine(0);
    // Grey and RGB output already match the bitmap's unpadded rows and are copied whole.
    if (decode.Components != 4) {
        std::memcpy(out, decode.Pixels, pixels * (grey ? 1 : 3));
        return bitmap;
    }
    // Adobe's CMYK data is stored inverted: 255 means no ink.
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = decode.Pixels + i * 4;
        for (int32_t c = 0; c < 3; ++c) {
            const uint32_t ink = decode.Adobe ? 255u - p[c] : p[c];
            const uint32_t black = decode.Adobe ? 255u - p[3] : p[3];
            // Each colour is (255 - ink) * (255 - black) / 255. In Adobe data, a stored 255 for
            // both the colour and black means no ink and gives 255, which is white.
            out[i * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>((255 - ink) * (255 - black) / 255);
        }
    }
    return bitmap;
}

}  // namespace

// ---- Bitmap ----

Bitmap::Bitmap(int32_t width, int32_t height, TPixelFormat format) : FWidth(width), FHeight(height), FFormat(format) {
    // Throws for sizes outside the limits; the pixels start zeroed.
    CheckSize(width, height);
    FPixels.resize(static_cast<size_t>(int64_t{width} * height * BytesPerPixel(format)));
}

// Copies the pixel vector and the resolution into a new Bitmap.
std::unique_ptr<Graphic> Bitmap::Clone() const { return std::make_unique<Bitmap>(*this); }

int64_t Bitmap::GetRowBytes() const { return int64_t{FWidth} * BytesPerPixel(FFormat); }

// Rows follow one another with no padding, so row r starts at r times GetRowBytes.
uint8_t* Bitmap::ScanLine(int32_t row) {
    if (row < 0 || row >= FHeight) throw EImageError("Scan line index out of range");
    return FPixels.data() + static_cast<size_t>(GetRowBytes() * row);
}

const uint8_t* Bitmap::ScanLine(int32_t row) const {
    if (row < 0 || row >= FHeight) throw EImageError("Scan line index out of range");
    return FPixels.data() + static_cast<size_t>(GetRowBytes() * row);
}

// Passes every pixel through red, green, blue and alpha: grey and 1-bit sources repeat their byte,
// and sources without alpha get 255.
Bitmap Bitmap::Converted(TPixelFormat format) const {
    // A default-made bitmap has no pixels and is refused.
    if (FWidth == 0 || FHeight == 0) throw EImageError("The picture has no pixels");
    // The same format returns a copy, resolution included.
    if (format == FFormat) return *this;
    Bitmap out(FWidth, FHeight, format);
    out.SetPixelsPerMetre(FXPixelsPerMetre, FYPixelsPerMetre);
    const size_t count = static_cast<size_t>(int64_t{FWidth} * FHeight);
    const uint8_t* in = FPixels.data();
    uint8_t* to = out.FPixels.data();
    for (size_t i = 0; i < count; ++i) {
        uint8_t r = 0, g = 0, b = 0, a = 255;
        switch (FFormat) {
            case TPixelFormat::pf1bit:
            case TPixelFormat::pf8bit: r = g = b = in[i]; break;
            case TPixelFormat::pf24bit: r = in[i * 3], g = in[i * 3 + 1], b = in[i * 3 + 2]; break;
            case TPixelFormat::pf32bit: r = in[i * 4], g = in[i * 4 + 1], b = in[i * 4 + 2], a = in[i * 4 + 3]; break;
        }
        // Alpha is flattened onto white only when leaving pf32bit; a 32-bit target keeps it.
        if (FFormat == TPixelFormat::pf32bit && format != TPixelFormat::pf32bit)
            r = OverWhite(r, a), g = OverWhite(g, a), b = OverWhite(b, a);
        switch (format) {
            // 1-bit output thresholds grey at 128: grey 127 becomes black (0), and 128 becomes
            // white (255).
            case TPixelFormat::pf1bit: to[i] = Grey(r, g, b) < 128 ? 0 : 255; break;
            case TPixelFormat::pf8bit: to[i] = Grey(r, g, b); break;
            case TPixelFormat::pf24bit: to[i * 3] = r, to[i * 3 + 1] = g, to[i * 3 + 2] = b; break;
            case TPixelFormat::pf32bit: to[i * 4] = r, to[i * 4 + 1] = g, to[i * 4 + 2] = b, to[i * 4 + 3] = a; break;
        }
    }
    return out;
}

// Writes a bottom-up BMP: 24-bit with the 40-byte header, or for a pf32bit bitmap 32-bit with a
// 108-byte V4 header and bit fields. Grey and 1-bit bitmaps are converted to 24-bit first.
void Bitmap::SaveToStream(Stream& stream) const {
    if (FWidth == 0 || FHeight == 0) throw EImageError("The picture has no pixels");
    const bool alpha = FFormat == TPixelFormat::pf32bit;
    const Bitmap source = Converted(alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    const uint32_t bits = alpha ? 32 : 24;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 12 bytes, and 5 pixels take 16.
    const int64_t stride = (int64_t{FWidth} * bits + 31) / 32 * 4;
    const int64_t imageBytes = stride * FHeight;
    // With alpha, a V4 header names the channels so that readers keep it.
    const uint32_t headerSize = alpha ? 108 : 40;
    const int64_t offset = 14 + headerSize;
    // The file size field is 32-bit, so a file that would exceed its maximum is refused.
    if (offset + imageBytes > std::numeric_limits<uint32_t>::max()) throw EImageError("The picture is too large");
    std::string out;
    out.reserve(static_cast<size_t>(offset + imageBytes));
    out += "BM";
    PutU32(out, static_cast<uint32_t>(offset + imageBytes));
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(offset));
    PutU32(out, headerSize);
    PutU32(out, static_cast<uint32_t>(FWidth));
    PutU32(out, static_cast<uint32_t>(FHeight));
    PutU16(out, 1);
    PutU16(out, bits);
    // Compression 3 (bit fields) is used with alpha, so the four masks below are read; 0 is plain
    // RGB.
    PutU32(out, alpha ? 3 : 0);
    PutU32(out, static_cast<uint32_t>(imageBytes));
    PutU32(out, FXPixelsPerMetre);
    PutU32(out, FYPixelsPerMetre);
    // Colours used and colours important are both zero.
    PutU32(out, 0);
    PutU32(out, 0);
    if (alpha) {
        PutU32(out, 0x00FF0000);
        PutU32(out, 0x0000FF00);
        PutU32(out, 0x000000FF);
        PutU32(out, 0xFF000000);
        PutU32(out, 0x73524742);  // "sRGB"
        // The 48 zero bytes complete the 108-byte header: 40 bytes of fields, 16 of masks, 4 of
        // colour space and 48.
        out.append(36 + 12, '\0');  // end points and gamma, unused for sRGB
    }
    const int32_t bytes = alpha ? 4 : 3;
    // The positive height written above means bottom-up, so the last bitmap row goes first.
    for (int32_t row = FHeight - 1; row >= 0; --row) {
        const uint8_t* line = source.ScanLine(row);
        const size_t start = out.size();
        for (int32_t x = 0; x < FWidth; ++x) {
            const uint8_t* p = line + int64_t{x} * bytes;
            // Pixels are written blue, green, red, then alpha.
            out.push_back(static_cast<char>(p[2]));
            out.push_back(static_cast<char>(p[1]));
            out.push_back(static_cast<char>(p[0]));
            if (alpha) out.push_back(static_cast<char>(p[3]));
        }
        // Zero-pads the row from the bytes written so far up to the stride.
        out.append(static_cast<size_t>(stride) - (out.size() - start), '\0');
    }
    stream.WriteString(out);
}

// Decodes into a separate bitmap and assigns only at the end, so a failure leaves this bitmap
// unchanged. The format is chosen by the leading bytes; formats other than BMP keep the default
// 3780 pixels per metre.
void Bitmap::LoadFromStream(Stream& stream) {
    const std::string data = ReadRest(stream);
    Bitmap loaded;
    if (StartsWith(data, "BM")) {
        loaded = ReadBmp(data);
        // The resolution of a full header; the older ones have none.
        if (data.size() >= 46 && U32(data, 14) >= 40) loaded.SetPixelsPerMetre(U32(data, 38), U32(data, 42));
    } else if (StartsWith(data, "\x89PNG")) {
        loaded = ReadPng(data);
    } else if (data.size() >= 3 && data[0] == 'P' && (data[1] == '4' || data[1] == '5' || data[1] == '6')) {
        // Only P4, P5 and P6 are read, and three bytes are required so that the header reader has
        // data past the magic.
        loaded = ReadPnm(data);
    } else if (StartsWith(data, "\xFF\xD8")) {
        loaded = DecodeJpeg(data);
    } else {
        throw EImageError("The data is not a picture of a known format");
    }
    *this = std::move(loaded);
}

// ---- JpegImage ----

std::unique_ptr<Graphic> JpegImage::Clone() const { return std::make_unique<JpegImage>(*this); }

// Writes back the exact bytes that were loaded, without re-encoding.
void JpegImage::SaveToStream(Stream& stream) const { stream.WriteString(FData); }

// Only the header is decoded. The data is kept as it is once its size, precision and components
// pass, and the members change only after every check.
void JpegImage::LoadFromStream(Stream& stream) {
    std::string data = ReadRest(stream);
    if (!StartsWith(data, "\xFF\xD8")) throw EImageError("The data is not JPEG data");
    JpegJob job;
    if (!RunJpeg(&job, reinterpret_cast<const uint8_t*>(data.data()), data.size(), false))
        throw EImageError(std::string("The JPEG data cannot be read: ") + job.Message);
    CheckJpegHeader(job);
    FData = std::move(data);
    FWidth = job.Width;
    FHeight = job.Height;
    FComponents = job.Components;
    // The inverted flag is set only for four-component data with the Adobe marker.
    FAdobeInverted = job.Components == 4 && job.Adobe;
}

// Decodes the kept data on every call; a JpegImage that was never loaded has empty data and
// throws.
Bitmap JpegImage::ToBitmap() const {
    if (FData.empty()) throw EImageError("The JPEG image holds no data");
    return DecodeJpeg(FData);
}

}  // namespace qz::platform
