#include "content/colour/ImageRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDImageColorMap.h"
#include "content/colour/PDImageStream.h"
#include "content/device/PDImage.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"

namespace qz::content {

namespace {

uint8_t ColorToByte(int64_t c) {
    return static_cast<uint8_t>((Clip01(c) * 255 + 32768) / 65536);
}

bool ValidBits(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

core::TqzPDBaseObject* Entry(const core::TqzPDDictionary& dict, std::string_view key, std::string_view alternative) {
    core::TqzPDBaseObject* value = dict.LookUp(key);
    return value != nullptr ? value : dict.LookUp(alternative);
}

// JPEG 2000 data is carried undecoded: such an image cannot be shown.
bool NamesJPX(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* filter = Entry(dict, "Filter", "F");
    if (filter == nullptr) return false;
    if (filter->IsName()) return filter->IsName("JPXDecode");
    if (!filter->IsArray()) return false;
    const auto& list = static_cast<const core::TqzPDArray&>(*filter);
    for (int32_t i = 0; i < list.GetLength(); ++i)
        if (const core::TqzPDBaseObject* name = list.Get(i); name != nullptr && name->IsName("JPXDecode")) return true;
    return false;
}

// Whether an image mask paints where its sample is 1: a /Decode of [1 0].
bool MaskPaintsOnes(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* decode = Entry(dict, "Decode", "D");
    if (decode == nullptr || !decode->IsArray()) return false;
    const core::TqzPDBaseObject* first = static_cast<const core::TqzPDArray*>(decode)->Get(0);
    if (first == nullptr) return false;
    if (first->IsInteger()) return static_cast<const core::TqzPDInteger*>(first)->GetValue() == 1;
    if (first->IsReal()) return static_cast<const core::TqzPDReal*>(first)->GetValue() >= 0.5;
    return false;
}

// Whether the space converts each component on its own like DeviceRGB, so
// that one table per component gives the bytes.
bool IsPlainRGB(const TqzPDColorSpace& space) {
    if (space.GetMode() == TqzColorSpaceMode::csDeviceRGB) return true;
    if (space.GetMode() != TqzColorSpaceMode::csICCBased) return false;
    const TqzPDColorSpace* alt = static_cast<const TqzPDICCBasedColorSpace&>(space).GetAlt();
    return alt != nullptr && alt->GetMode() == TqzColorSpaceMode::csDeviceRGB;
}

// How a decode is asked for: as the image says, or as a mask of another.
enum class As { Image, Stencil, Gray };

// Copies `mask`'s alpha (nearest sample) onto `raster`'s, multiplied in.
void ApplyAlpha(TqzImageRaster& raster, const TqzImageRaster& mask, bool fromGray) {
    const int64_t w = raster.Width, h = raster.Height, mw = mask.Width, mh = mask.Height;
    for (int64_t y = 0; y < h; ++y) {
        const int64_t my = y * mh / h;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t mx = x * mw / w;
            const uint8_t* m = mask.RGBA.data() + static_cast<size_t>((my * mw + mx) * 4);
            const uint32_t a = fromGray ? m[0] : m[3];
            uint8_t& out = raster.RGBA[static_cast<size_t>((y * w + x) * 4 + 3)];
            out = static_cast<uint8_t>((out * a + 127) / 255);
        }
    }
}

bool Decode(TqzPDImage& image, TqzImageRaster& raster, As as);

// Undoes a soft mask's premultiplication by its /Matte colour.
void RemoveMatte(TqzImageRaster& raster, TqzPDImage& image) {
    TqzPDColorSpace* space = image.GetColorSpace();
    if (space == nullptr) return;
    const std::array<double, 32>& matte = image.GetSMaskMatteColour();
    TqzColor color;
    for (size_t i = 0; i < static_cast<size_t>(std::clamp(space->GetNoOfComps(), 0, 32)); ++i)
        color.Comps[i] = DblToCol(matte[i]);
    TqzRGB rgb{};
    space->GetRGB(color, rgb);
    const std::array<double, 3> m = {ColorToByte(rgb.R) * 1.0, ColorToByte(rgb.G) * 1.0, ColorToByte(rgb.B) * 1.0};
    for (size_t at = 0; at < raster.RGBA.size(); at += 4) {
        const double a = raster.RGBA[at + 3];
        if (a == 0) continue;
        for (size_t c = 0; c < 3; ++c) {
            const double value = (raster.RGBA[at + c] - m[c]) * 255.0 / a + m[c];
            raster.RGBA[at + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
        }
    }
}

bool Decode(TqzPDImage& image, TqzImageRaster& raster, As as) {
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    if (dict == nullptr || NamesJPX(*dict)) return false;
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    if (width <= 0 || height <= 0) return false;
    // Checked in 64 bits: both sides come from the file.
    if (int64_t{width} * height > kMaxImagePixels) return false;
    const bool stencil = as == As::Stencil || (as == As::Image && image.GetImageMask());
    int32_t bits = image.GetBitsPerComponent();
    if (stencil && bits == -1) bits = 1;
    if (!ValidBits(bits)) return false;

    TqzPDDeviceGrayColorSpace gray;
    TqzPDColorSpace* space = stencil ? nullptr : image.GetColorSpace();
    if (!stencil && space == nullptr && as == As::Gray) space = &gray;
    if (!stencil && (space == nullptr || space->GetNoOfComps() < 1 || space->GetNoOfComps() > ColorMapMaxComps))
        return false;
    const int32_t comps = stencil ? 1 : space->GetNoOfComps();
    if (int64_t{width} * comps > kMaxImageRowSamples) return false;

    stream->Reset();
    TqzPDImageStream reader(stream, bits, comps, width);
    raster.Width = width;
    raster.Height = height;
    raster.IsStencil = stencil;
    raster.RGBA.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    uint8_t* out = raster.RGBA.data();

    if (stencil) {
        const uint8_t paint = MaskPaintsOnes(*dict) ? 1 : 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* line = reader.GetLine();
            for (int32_t x = 0; x < width; ++x, out += 4) out[3] = line[x] == paint ? 255 : 0;
        }
        return reader.GetBytesRead() > 0;
    }

    const TqzPDImageColorMap map(bits, space, Entry(*dict, "Decode", "D"));
    const int32_t maxSample = bits == 16 ? 255 : (1 << bits) - 1;
    const auto toBytes = [](const TqzRGB& rgb, uint8_t* p) {
        p[0] = ColorToByte(rgb.R);
        p[1] = ColorToByte(rgb.G);
        p[2] = ColorToByte(rgb.B);
    };
    // Per-sample tables where a pixel's colour depends on its samples one
    // by one; the general path asks the space for every pixel.
    std::vector<std::array<uint8_t, 3>> table;
    const bool oneComp = comps == 1, plainRGB = comps == 3 && IsPlainRGB(*space);
    if (oneComp || plainRGB) {
        table.resize(static_cast<size_t>(maxSample + 1));
        for (int32_t s = 0; s <= maxSample; ++s) {
            const std::array<uint8_t, 3> pix = {static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
            TqzRGB rgb{};
            map.GetRGB(pix.data(), 0, rgb);
            toBytes(rgb, table[static_cast<size_t>(s)].data());
        }
    }

    const bool colorKey = image.GetHasColorKeyMask();
    const std::array<double, 4>& keyMin = image.GetColorKeyMin();
    const std::array<double, 4>& keyMax = image.GetColorKeyMax();
    const int32_t keyed = std::min(comps, 4);
    std::array<uint8_t, ColorMapMaxComps> last{};
    std::array<uint8_t, 3> lastRGB{};
    bool haveLast = false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = reader.GetLine();
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t* pix = line + static_cast<size_t>(x) * static_cast<size_t>(comps);
            if (oneComp) {
                std::copy_n(table[std::min<size_t>(pix[0], table.size() - 1)].data(), 3, out);
            } else if (plainRGB) {
                for (size_t c = 0; c < 3; ++c) out[c] = table[std::min<size_t>(pix[c], table.size() - 1)][c];
            } else {
                // Neighbouring pixels often repeat: the last conversion is
                // reused rather than asking the space again.
                if (!haveLast || std::memcmp(last.data(), pix, static_cast<size_t>(comps)) != 0) {
                    TqzRGB rgb{};
                    map.GetRGB(pix, 0, rgb);
                    toBytes(rgb, lastRGB.data());
                    std::memcpy(last.data(), pix, static_cast<size_t>(comps));
                    haveLast = true;
                }
                std::copy_n(lastRGB.data(), 3, out);
            }
            out[3] = 255;
            if (colorKey) {
                // Raw samples are compared; 16-bit ones by their high byte.
                bool inside = true;
                for (int32_t c = 0; c < keyed && inside; ++c) {
                    const double value = bits == 16 ? pix[c] * 257.0 : pix[c];
                    const double high = bits == 16 ? value + 256.0 : value;
                    inside = value <= keyMax[static_cast<size_t>(c)] && high >= keyMin[static_cast<size_t>(c)];
                }
                if (inside) out[3] = 0;
            }
        }
    }
    if (reader.GetBytesRead() == 0) return false;
    if (as != As::Image) return true;

    if (TqzPDImage* mask = image.GetMask(); mask != nullptr) {
        TqzImageRaster stencilRaster;
        if (Decode(*mask, stencilRaster, As::Stencil)) ApplyAlpha(raster, stencilRaster, false);
    }
    if (TqzPDImage* soft = image.GetSoftmask(); soft != nullptr) {
        TqzImageRaster alpha;
        if (Decode(*soft, alpha, As::Gray)) {
            ApplyAlpha(raster, alpha, true);
            if (image.GetIsSMaskMatteColor() && alpha.Width == width && alpha.Height == height)
                RemoveMatte(raster, image);
        }
    }
    return true;
}

}  // namespace

bool DecodeImageRaster(TqzPDImage& image, TqzImageRaster& raster) {
    raster = TqzImageRaster{};
    try {
        if (Decode(image, raster, As::Image)) return true;
    } catch (const std::exception&) {
        // A filter that fails (a corrupt or over-large stream) leaves no image.
    }
    raster = TqzImageRaster{};
    return false;
}

}  // namespace qz::content
