/*
 * Renders a page to PNG through the image device, then either draws that PNG onto a Cairo canvas
 * or wraps it as an SVG recording that can be played back later. RenderToCanvas and
 * RenderToMetafile both go through RenderRotatedImage, which always renders at rotation 0 and
 * applies any quarter turn only when it draws onto a canvas. RenderImageToDC does the reverse of
 * RenderToMetafile: PictureOfRecording takes the PNG out of the SVG, and PictureSurface and
 * DrawPicture draw it. After reading a stream, the code moves it back to where the picture starts.
 */
#include "content/render/PageRender.h"


#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "content/device/PDRendering.h"
#include "content/render/PDImageDevice.h"
#include "document/PDDocument.h"
#include "platform/CairoCanvas.h"
#include "platform/FontList.h"
#include "platform/Streams.h"


namespace qz::content {

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// ---- base64, for the picture inside an SVG ----

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each 3 input bytes become 4 characters, and a short final group is padded with '='. For example,
// 4 bytes give one full group and one single-byte group, so the output is 4 + 2 + "==" = 8
// characters.
std::string Base64(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Casting through uint8_t keeps bytes above 0x7F from being sign-extended where char is
        // signed.
        uint32_t chunk = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kBase64[(chunk >> 18) & 63]);
        out.push_back(kBase64[(chunk >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kBase64[(chunk >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kBase64[chunk & 63] : '=');
    }
    return out;
}

// Decodes up to the first character outside the alphabet (padding ends it).
std::string FromBase64(std::string_view text) {
    std::string out;
    uint32_t chunk = 0;
    int32_t bits = 0;
    for (const char c : text) {
        const size_t value = kBase64.find(c);
        if (value == std::string_view::npos) break;
        chunk = (chunk << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((chunk >> bits) & 0xFF));
        }
    }
    return out;
}

// The stream's bytes from `start` on.
std::string ReadAll(platform::Stream& stream, int64_t start = 0) {
    stream.SetPosition(start);
    // Clamped at zero, so a start beyond the end gives an empty string instead of a huge size.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, stream.Size() - start)), '\0');
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// ---- PNG pictures through Cairo ----

struct PngReader {
    // A reference, so the string must outlive the Cairo call that reads through it; at is the next
    // byte to hand out.
    const std::string& data;
    size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Fails instead of copying a short read. The subtraction cannot underflow because at only
    // advances after this check passes.
    if (reader->data.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(reader->data.data() + reader->at, length, out);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Reads four bytes most-significant first; the caller must guarantee that at + 4 is within bytes.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The picture of a PNG; ExNotAPicture when Cairo cannot read it, or when
// its header asks for more pixels than a page may have (checked before
// Cairo allocates them).
SurfacePtr PictureSurface(const std::string& png) {
    // 24 bytes cover the 8-byte signature, the 4-byte chunk length and "IHDR", so the width at
    // offset 16 and the height at offset 20 are both present.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
        throw ExNotAPicture();
    }
    const uint64_t width = BigEndian32(png, 16);
    const uint64_t height = BigEndian32(png, 20);
    // The product is 64-bit, so 70000 × 70000 = 4.9e9 is compared exactly instead of wrapping.
    if (width * height > static_cast<uint64_t>(kMaxRenderPixels)) throw ExNotAPicture();
    PngReader reader{png};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(ReadPng, &reader), cairo_surface_destroy);
    // On failure Cairo returns an error surface, not null, so the status decides; the unique_ptr
    // still destroys that surface when this throws.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw ExNotAPicture();
    return surface;
}

// The quarter turns (clockwise on the screen) of an angle; -1 for an angle
// that is not one of the seven.
int32_t QuarterTurns(int32_t angle) {
    switch (angle) {
        case 0: return 0;
        case 90:
        case -270: return 1;
        case 180:
        case -180: return 2;
        case 270:
        case -90: return 3;
        default: return -1;
    }
}

void FillWhite(platform::CairoCanvas& canvas, uint32_t width, uint32_t height) {
    cairo_t* cr = canvas.Context();
    cairo_save(cr);
    // Resetting the matrix and the clip makes the fill cover device pixels 0..width by 0..height
    // whatever transform the caller set; save/restore puts the caller's state back.
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Draws `picture` turned by `turns` quarter turns and stretched over
// (0, 0, width, height), after shifting the canvas by (-x, -y).
void DrawPicture(platform::CairoCanvas& canvas, cairo_surface_t* picture, int32_t turns, uint32_t width,
                 uint32_t height, double x, double y) {
    const double pw = cairo_image_surface_get_width(picture);
    const double ph = cairo_image_surface_get_height(picture);
    if (pw <= 0 || ph <= 0 || width == 0 || height == 0) return;
    // An odd number of turns swaps the picture's sides, so the box is matched against the turned
    // size.
    const bool sideways = turns % 2 == 1;
    const double turnedW = sideways ? ph : pw;
    const double turnedH = sideways ? pw : ph;
    cairo_t* cr = canvas.Context();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, -x, -y);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    // Example: a 100×200 picture turned once into a 400×200 box has a turned size of 200×100, so
    // the scale is 2 on both axes.
    cairo_scale(cr, width / turnedW, height / turnedH);
    // Rotating about the origin moves the picture into negative coordinates; these shifts, applied
    // before the rotation, bring it back to (0, 0). For one turn, x runs over [-ph, 0] until
    // shifted by ph.
    switch (turns) {
        case 1: cairo_translate(cr, ph, 0); break;
        case 2: cairo_translate(cr, pw, ph); break;
        case 3: cairo_translate(cr, 0, pw); break;
        default: break;
    }
    cairo_rotate(cr, turns * std::numbers::pi / 2);
    cairo_set_source_surface(cr, picture, 0, 0);
    // The picture is almost always scaled, so it is sampled with smoothing instead of the nearest
    // pixel.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

// The SVG size, the viewBox and the image all equal the pixel size, and preserveAspectRatio="none"
// stretches the PNG to exactly fill it.
std::string RecordedPicture(const std::string& png, uint32_t width, uint32_t height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\">\n<image x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64," + Base64(png) + "\"/>\n</svg>\n";
}

std::string PictureOfRecording(const std::string& recording) {
    // The stream may already hold a bare PNG, recognised by its signature prefix.
    if (recording.rfind("\x89PNG", 0) == 0) return recording;
    constexpr std::string_view kData = "data:image/png;base64,";
    const size_t at = recording.find(kData);
    if (at == std::string::npos) return {};
    // Decoding stops at the closing quote, because it is outside the alphabet.
    return FromBase64(std::string_view(recording).substr(at + kData.size()));
}

bool RenderImage(document::TqzPDDocument& document, platform::Stream& aImage, int32_t PageNum, double vDPI,
                 double hDPI, int32_t Rotate, bool AntiAliasing, bool RenderAnnots) {
    TqzPDImageDevice device(&aImage, document.GetUseDualEMFPlus(), false, AntiAliasing);
    device.SetFontList(platform::InstalledFontNames());
    // Annotations and form fields follow the same flag, so printing draws them and display does
    // not.
    const bool whole = DisplayPage(document, device, PageNum, hDPI, vDPI, Rotate, true, true, RenderAnnots, RenderAnnots);
    aImage.SetPosition(0);
    return whole;
}

bool RenderRotatedImage(document::TqzPDDocument& document, platform::CairoCanvas* DC, platform::Stream& Stream,
                        int32_t PageNum, uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                        int32_t ARotationAngle, bool APrinting, bool AntiAliasing) {
    // The stream may already hold data, so the PNG is whatever this call appends after start.
    const int64_t start = Stream.Position();
    const bool whole = RenderImage(document, Stream, PageNum, AyDPI, AxDPI, 0, AntiAliasing, APrinting);
    // If nothing was written, or there is no canvas, the call returns without touching a canvas.
    if (Stream.Size() <= start || DC == nullptr) return whole;
    FillWhite(*DC, AWidth, AHeight);
    const int32_t turns = QuarterTurns(ARotationAngle);
    // An unsupported angle leaves the box filled white with no picture.
    if (turns < 0) return whole;
    // Throws ExNotAPicture if the device's output is not a PNG this module accepts.
    SurfacePtr picture = PictureSurface(ReadAll(Stream, start));
    DrawPicture(*DC, picture.get(), turns, AWidth, AHeight, 0, 0);
    Stream.SetPosition(start);
    return whole;
}

bool RenderToCanvas(document::TqzPDDocument& document, platform::CairoCanvas* DC, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle, bool AntiAliasing,
                    bool APrinting) {
    // The PNG only lives for the duration of the draw.
    platform::MemoryStream picture;
    return RenderRotatedImage(document, DC, picture, APageNum, AWidth, AHeight, AxDPI, AyDPI, ARotationAngle,
                              APrinting, AntiAliasing);
}

bool RenderToMetafile(document::TqzPDDocument& document, platform::Stream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                      bool AntiAliasing, bool APrinting) {
    // The angle reaches only a canvas, and a recording has none.
    (void)ARotationAngle;
    platform::MemoryStream png;
    const bool whole =
        RenderRotatedImage(document, nullptr, png, APageNum, AWidth, AHeight, std::min(AxDPI, kMaxRecordedPictureDPI),
                           std::min(AyDPI, kMaxRecordedPictureDPI), 0, APrinting, AntiAliasing);
    // An empty render writes nothing at all, not even an empty SVG.
    if (png.Size() == 0) return whole;
    AEMFPlusStream.WriteString(RecordedPicture(png.Bytes(), AWidth, AHeight));
    return whole;
}

void RenderImageToDC(platform::Stream& AEMFPlusStream, platform::CairoCanvas& DC, uint32_t width, uint32_t height,
                     uint32_t x, uint32_t y, double /*xDPI*/, double /*yDPI*/, int32_t ARotationAngle,
                     bool /*AntiAliasing*/, bool /*APrinting*/) {
    // Reads the whole stream from position 0, whatever its current position.
    const std::string png = PictureOfRecording(ReadAll(AEMFPlusStream));
    // The stream is rewound before any throw, so it is left at its start on every path.
    AEMFPlusStream.SetPosition(0);
    if (png.empty()) throw ExNotAPicture();
    SurfacePtr picture = PictureSurface(png);
    FillWhite(DC, width, height);
    const int32_t turns = QuarterTurns(ARotationAngle);
    // Only rotation 0 honours the (x, y) shift. Turned pictures are drawn at the origin, and an
    // invalid angle (-1) leaves just the white fill.
    if (turns == 0) {
        DrawPicture(DC, picture.get(), 0, width, height, x, y);
    } else if (turns > 0) {
        DrawPicture(DC, picture.get(), turns, width, height, 0, 0);
    }
}

}  // namespace qz::content
