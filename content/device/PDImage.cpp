/*
 * Wraps an image stream and answers its dictionary entries lazily: each getter reads its key (or
 * the short inline-image key) once and caches it in a field where -1 or null means not yet read.
 * Masks are resolved together by ReadMasks on the first call of any mask getter. It creates child
 * TqzPDImage objects for /Mask and /SMask streams, and those children are barred from reading
 * masks of their own. The export paths decode samples into an RGBA raster through
 * DecodeImageRaster or DecodeImageColours and copy it into a platform bitmap, or skip decoding to
 * copy stored JPEG bytes or write a PBM. The state set with SetState supplies a stencil's fill
 * colour and is handed on to a /Mask image.
 */
#include "content/device/PDImage.h"

#include <algorithm>
#include <cstdio>

#include "content/colour/ImageRaster.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDImageColorMap.h"
#include "content/colour/PDImageStream.h"
#include "content/state/PDState.h"
#include "core/FilterStream.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::content {

namespace {

// Reads a PDF number as a double, whether integer or real; any other object, or none, gives the
// fallback, so a malformed /Mask or /Matte entry reads as 0.
double NumberOr(const core::TqzPDBaseObject* object, double fallback) {
    if (object == nullptr) return fallback;
    if (object->IsInteger()) return static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    if (object->IsReal()) return static_cast<const core::TqzPDReal*>(object)->GetValue();
    return fallback;
}

// Clamps a 64-bit dictionary integer into int32 range instead of wrapping: a /Width of 5000000000
// becomes 2147483647, not a negative value.
int32_t Saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Scales a colour component to a byte; adding 32768 before dividing by 65536 rounds to the nearest
// byte instead of truncating.
uint8_t ColorToByte(int64_t c) {
    return static_cast<uint8_t>((Clip01(c) * 255 + 32768) / 65536);
}

// Bytes the export copies at a time.
constexpr uint32_t kCopyBlock = 1U << 16;

}  // namespace

// Wraps a stream found in resources without owning it; the sub-type marks it as an image XObject.
TqzPDImage::TqzPDImage(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AResourceElement,
                       core::TqzPDBaseObject* ABaseObject)
    : TqzPDXObject(AParentDoc, AResourceElement, ABaseObject) {
    SetSubType(TqzXObjectType::xtImage);
}

// The base receives stream.get() before FOwnedStream takes the pointer, which holds because the
// base is initialised before any member; the image then keeps its stream alive for its whole life.
TqzPDImage::TqzPDImage(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AResourceElement,
                       std::unique_ptr<core::TqzPDStream> stream)
    : TqzPDXObject(AParentDoc, AResourceElement, stream.get()),
      FOwnedStream(std::move(stream)),
      FIsInlineImage(true) {
    SetSubType(TqzXObjectType::xtImage);
}

TqzPDImage::~TqzPDImage() = default;

// Null when the wrapped object is absent or not a stream, so every dictionary getter below falls
// back to its not-found result.
core::TqzPDStream* TqzPDImage::GetStream() const {
    if (FBaseObject == nullptr || !FBaseObject->IsStream()) return nullptr;
    return static_cast<core::TqzPDStream*>(FBaseObject);
}

core::TqzPDDictionary* TqzPDImage::ImageDict() const {
    core::TqzPDStream* stream = GetStream();
    return stream != nullptr ? stream->GetDict() : nullptr;
}

core::TqzPDBaseObject* TqzPDImage::Entry(std::string_view key, std::string_view alternative) const {
    core::TqzPDDictionary* dict = ImageDict();
    if (dict == nullptr) return nullptr;
    core::TqzPDBaseObject* value = dict->LookUp(key);
    // The full key wins; the short inline-image key is tried only when the full one is absent.
    return value != nullptr ? value : dict->LookUp(alternative);
}

int32_t TqzPDImage::GetWidth() {
    // -1 means not read yet. A non-integer /Width returns 0 without being cached, so it is read
    // again on the next call.
    if (FWidth == -1) {
        const core::TqzPDBaseObject* value = Entry("Width", "W");
        if (value == nullptr) return -1;
        if (!value->IsInteger()) return 0;
        FWidth = Saturated(static_cast<const core::TqzPDInteger*>(value)->GetValue());
        // A stored -1 would look unread and be fetched on every call, so it is kept as 0 instead.
        if (FWidth == -1) FWidth = 0;
    }
    return FWidth;
}

int32_t TqzPDImage::GetHeight() {
    if (FHeight == -1) {
        const core::TqzPDBaseObject* value = Entry("Height", "H");
        if (value == nullptr || !value->IsInteger()) return -1;
        FHeight = Saturated(static_cast<const core::TqzPDInteger*>(value)->GetValue());
    }
    return FHeight;
}

int32_t TqzPDImage::GetBitsPerComponent() {
    if (FBitsPerComponent == -1) {
        const core::TqzPDBaseObject* value = Entry("BitsPerComponent", "BPC");
        if (value != nullptr && value->IsInteger())
            FBitsPerComponent = Saturated(static_cast<const core::TqzPDInteger*>(value)->GetValue());
        // Without a usable /BitsPerComponent an image mask is taken as 1 bit; any other image
        // stays at -1 and is looked up again on each call.
        if (FBitsPerComponent == -1 && GetImageMask()) FBitsPerComponent = 1;
    }
    return FBitsPerComponent;
}

bool TqzPDImage::GetImageMask() {
    if (FImageMask == -1) {
        const core::TqzPDBaseObject* value = Entry("ImageMask", "IM");
        // Stored as 1 or 0 so that -1 stays free to mean not yet read; anything but a true boolean
        // counts as false.
        FImageMask = value != nullptr && value->IsBoolean() &&
                             static_cast<const core::TqzPDBoolean*>(value)->GetValue()
                         ? 1
                         : 0;
    }
    return FImageMask == 1;
}

TqzPDColorSpace* TqzPDImage::GetColorSpace() {
    if (FColorSpace) return FColorSpace.get();
    core::TqzPDBaseObject* value = Entry("ColorSpace", "CS");
    if (value == nullptr) return nullptr;
    // The factory is tried only once; when it fails, later calls skip it and go straight to the
    // resource lookup below.
    if (!FColorSpaceRead) {
        FColorSpaceRead = true;
        FColorSpace = MakeColorSpace(value, {});
        if (FColorSpace) return FColorSpace.get();
    }
    if (!value->IsName()) return nullptr;
    const std::string& name = static_cast<const core::TqzPDName*>(value)->GetValue();
    // The parent element is either a resource dictionary or a page, whose resources are used
    // instead; the space found there belongs to the resources and is looked up anew on every call.
    document::TqzPDResource* resources = dynamic_cast<document::TqzPDResource*>(FParentElement);
    if (resources == nullptr) {
        if (auto* page = dynamic_cast<document::TqzPDPage*>(FParentElement)) resources = page->GetResource();
    }
    if (resources == nullptr) return nullptr;
    return dynamic_cast<TqzPDColorSpace*>(resources->LookUpColorSpace(name));
}

TqzPDImageColorMap* TqzPDImage::GetColorMap() {
    // Built from the values at the first call; a later SetBitsPerComponent or a different colour
    // space does not rebuild it.
    if (!FColorMap)
        FColorMap = std::make_unique<TqzPDImageColorMap>(GetBitsPerComponent(), GetColorSpace(), Entry("Decode", "D"));
    return FColorMap.get();
}

void TqzPDImage::ReadMasks() {
    // Reads /Mask and /SMask once for every mask getter; the flag is set before any work, so a
    // throw further down still leaves it set.
    if (FMasksRead) return;
    FMasksRead = true;
    // A mask's own masks are not read: an image naming itself (or another
    // naming it back) would otherwise recurse.
    if (FIsMaskImage) return;
    core::TqzPDDictionary* dict = ImageDict();
    if (dict == nullptr) return;
    core::TqzPDBaseObject* mask = dict->LookUp("Mask");
    if (mask != nullptr && mask->IsStream()) {
        FMask = std::make_unique<TqzPDImage>(FDocument, FParentElement, mask);
        FMask->FIsMaskImage = true;
        // The stencil mask shares this image's state, so its own SaveToBitmap can paint the fill
        // colour.
        FMask->FState = FState;
    } else if (mask != nullptr && mask->IsArray()) {
        FHasColorKeyMask = true;
        const auto& ranges = static_cast<const core::TqzPDArray&>(*mask);
        // Entries are read as min,max pairs, one pair per component, at most four pairs: [10 20 30
        // 40] gives components 0 and 1 the ranges 10..20 and 30..40, and components without a pair
        // keep 0..0.
        for (int32_t i = 0; i < 4 && 2 * i + 1 < ranges.GetLength(); ++i) {
            FColorKeyMin[static_cast<size_t>(i)] = NumberOr(ranges.Get(2 * i), 0.0);
            FColorKeyMax[static_cast<size_t>(i)] = NumberOr(ranges.Get(2 * i + 1), 0.0);
        }
    }
    core::TqzPDBaseObject* soft = dict->LookUp("SMask");
    if (soft != nullptr && soft->IsStream()) {
        FSoftMask = std::make_unique<TqzPDImage>(FDocument, FParentElement, soft);
        FSoftMask->FIsMaskImage = true;
        FSoftMaskStream = static_cast<core::TqzPDStream*>(soft);
        try {
            // Rewinds the soft mask so that GetAlphaComp reads from its first byte.
            FSoftMaskStream->Reset();
        } catch (const std::exception&) {
            // A soft mask whose data cannot be read gives no alpha bytes.
        }
        core::TqzPDDictionary* softDict = FSoftMaskStream->GetDict();
        const core::TqzPDBaseObject* matte = softDict != nullptr ? softDict->LookUp("Matte") : nullptr;
        if (matte != nullptr && matte->IsArray()) {
            const auto& values = static_cast<const core::TqzPDArray&>(*matte);
            FIsSMaskMatteColor = true;
            // At most 32 /Matte components are kept; they are stored in the soft mask image and
            // copied to this one, so both report the same colour.
            for (int32_t i = 0; i < std::min<int32_t>(values.GetLength(), 32); ++i)
                FSoftMask->FSMaskMatteColour[static_cast<size_t>(i)] = NumberOr(values.Get(i), 0.0);
            FSMaskMatteColour = FSoftMask->FSMaskMatteColour;
        }
    }
}

TqzPDImage* TqzPDImage::GetMask() {
    ReadMasks();
    return FMask.get();
}

TqzPDImage* TqzPDImage::GetSoftmask() {
    ReadMasks();
    return FSoftMask.get();
}

bool TqzPDImage::GetHasColorKeyMask() {
    ReadMasks();
    return FHasColorKeyMask;
}

const std::array<double, 4>& TqzPDImage::GetColorKeyMin() {
    ReadMasks();
    return FColorKeyMin;
}

const std::array<double, 4>& TqzPDImage::GetColorKeyMax() {
    ReadMasks();
    return FColorKeyMax;
}

bool TqzPDImage::GetIsSMaskMatteColor() {
    ReadMasks();
    return FIsSMaskMatteColor;
}

core::TqzStreamType TqzPDImage::GetImageType() const {
    core::TqzPDStream* stream = GetStream();
    if (stream == nullptr || stream->GetStream() == nullptr) return core::TqzStreamType::stWeird;
    return stream->GetStream()->GetType();
}

int32_t TqzPDImage::GetAlphaComp() {
    ReadMasks();
    if (FSoftMaskStream == nullptr) return -1;
    // Each call consumes one byte of the soft mask's data, starting where ReadMasks rewound it.
    return FSoftMaskStream->GetChar();
}

core::TqzPDStream* TqzPDImage::GetMaskImage() {
    TqzPDImage* mask = GetMask();
    core::TqzPDStream* stream = mask != nullptr ? mask->GetStream() : nullptr;
    // Rewound on every call, so each caller reads the mask data from its start.
    if (stream != nullptr) stream->Reset();
    return stream;
}

void TqzPDImage::SaveToBitmap(platform::Bitmap& OutBitmap) {
    TqzImageRaster raster;
    // Decoding fills an RGBA raster of four bytes per pixel; on failure OutBitmap is left
    // untouched, because it is assigned only at the end.
    if (!DecodeImageRaster(*this, raster)) throw platform::EImageError("The image cannot be decoded");
    platform::Bitmap bitmap(raster.Width, raster.Height, platform::TPixelFormat::pf32bit);
    TqzRGB fill{};
    // An image mask with no state keeps the zero-initialised fill colour.
    if (raster.IsStencil && FState != nullptr) FState->GetFillRGB(fill);
    const uint8_t fillBytes[3] = {ColorToByte(fill.R), ColorToByte(fill.G), ColorToByte(fill.B)};
    const size_t rowBytes = static_cast<size_t>(raster.Width) * 4;
    for (int32_t y = 0; y < raster.Height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        const uint8_t* from = raster.RGBA.data() + static_cast<size_t>(y) * rowBytes;
        std::copy_n(from, rowBytes, row);
        // A stencil keeps the raster's fourth byte of each pixel and replaces the other three with
        // the fill colour.
        if (raster.IsStencil)
            for (size_t x = 0; x < rowBytes; x += 4) std::copy_n(fillBytes, 3, row + x);
    }
    OutBitmap = std::move(bitmap);
}

void TqzPDImage::WriteBitmapFile(platform::Stream& Stream, bool twentyFourBit) {
    // The bitmap keeps no alpha: its colours are written as stored, a soft
    // mask's /Matte not undone (dividing by a near-zero alpha would turn dark
    // samples white).
    TqzImageRaster raster;
    if (!DecodeImageColours(*this, raster)) throw platform::EImageError("The image cannot be decoded");
    // Not for an image without /BitsPerComponent (JPEG 2000 data has its own depth).
    const bool grey = !twentyFourBit && GetBitsPerComponent() == 1 && !GetImageMask() &&
                      (GetColorSpace() == nullptr || GetColorSpace()->GetNoOfComps() == 1);
    platform::Bitmap bitmap(raster.Width, raster.Height,
                            grey ? platform::TPixelFormat::pf8bit : platform::TPixelFormat::pf24bit);
    for (int32_t y = 0; y < raster.Height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        const uint8_t* from = raster.RGBA.data() + static_cast<size_t>(y) * static_cast<size_t>(raster.Width) * 4;
        for (int32_t x = 0; x < raster.Width; ++x, from += 4) {
            if (grey) {
                *row++ = from[0];
            } else {
                *row++ = from[0];
                *row++ = from[1];
                *row++ = from[2];
            }
        }
    }
    // The file is written from the start of the stream.
    Stream.SetPosition(0);
    bitmap.SaveToStream(Stream);
}

void TqzPDImage::SaveToStream(platform::Stream& Stream) {
    // A missing /Width writes nothing; a width of 0 still goes on to decoding.
    if (GetWidth() == -1) return;
    WriteBitmapFile(Stream, false);
}

bool TqzPDImage::SaveJpegData(platform::Stream& Stream) {
    core::TqzPDStream* stream = GetStream();
    if (stream == nullptr || GetImageType() != core::TqzStreamType::stDCT) return false;
    // The bytes under the DCT filter: the JPEG data as stored.
    auto* filter = dynamic_cast<core::TqzFilterStream*>(stream->GetStream());
    core::TqzStream* jpeg = filter != nullptr ? filter->GetNextStream() : nullptr;
    if (jpeg == nullptr) return false;
    jpeg->Reset();
    std::vector<uint8_t> block(kCopyBlock);
    bool started = false;
    for (;;) {
        const int32_t n = jpeg->Read(block.data(), kCopyBlock);
        // A read of zero or a negative count ends the copy; the result is true even if no byte was
        // written.
        if (n <= 0) break;
        size_t from = 0;
        // Leading line ends are not part of the JPEG data.
        while (!started && from < static_cast<size_t>(n) && (block[from] == '\r' || block[from] == '\n')) ++from;
        // started persists across blocks, so a first block made only of line ends is dropped whole
        // and stripping goes on in the next block.
        if (from < static_cast<size_t>(n)) started = true;
        Stream.Write(block.data() + from, static_cast<int64_t>(static_cast<size_t>(n) - from));
    }
    return true;
}

void TqzPDImage::SaveToStream(platform::Stream& Stream, bool JpegAsJpeg, TqzOutFormat& OutFormat) {
    core::TqzPDStream* stream = GetStream();
    TqzPDColorSpace* space = GetColorSpace();
    const int32_t comps = space != nullptr ? space->GetNoOfComps() : 1;
    const int32_t bits = GetBitsPerComponent();
    // Pass-through applies only to a DCT image that is 1-bit or has three components; a non-inline
    // image whose JPEG bytes cannot be reached falls through to the PBM or bitmap paths.
    const bool passThrough = JpegAsJpeg && (bits == 1 || comps == 3) && GetImageType() == core::TqzStreamType::stDCT;
    // An inline image's JPEG data is not kept apart: it becomes a bitmap.
    if (passThrough && !FIsInlineImage && SaveJpegData(Stream)) {
        Stream.SetPosition(0);
        OutFormat = TqzOutFormat::ofJPEG;
        return;
    }
    if (passThrough && FIsInlineImage) {
        WriteBitmapFile(Stream, true);
        Stream.SetPosition(0);
        OutFormat = TqzOutFormat::ofBMP;
        return;
    }
    // JPEG 2000 data is no row of bits, whatever /BitsPerComponent says.
    if (bits == 1 && comps == 1 && stream != nullptr && GetWidth() > 0 && GetHeight() > 0 &&
        GetImageType() != core::TqzStreamType::stJPX) {
        const int32_t width = GetWidth(), height = GetHeight();
        // The product is formed in 64 bits, so a large width times height cannot overflow before
        // the limit check.
        if (int64_t{width} * height > kMaxImagePixels) throw platform::EImageError("The image is too large");
        char header[64];
        // A binary PBM header with carriage returns as separators: a 10 by 3 image gives P4\r10
        // 3\r, then three rows.
        const int length = std::snprintf(header, sizeof header, "P4\r%d %d\r", width, height);
        Stream.SetPosition(0);
        Stream.Write(header, length);
        stream->Reset();
        // Rows are padded to whole bytes: a width of 10 needs (10+7)/8 = 2 bytes.
        const auto rowBytes = static_cast<size_t>((width + 7) / 8);
        std::vector<uint8_t> row(rowBytes);
        // Read as packed rows: the data as decoded, each byte inverted.
        TqzPDImageStream packed(stream, 8, 1, static_cast<int32_t>(rowBytes));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* line = packed.GetLine();
            // PBM uses 1 for black, so each decoded byte is inverted, including the padding bits
            // of the last byte.
            for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~line[i]);
            Stream.Write(row.data(), static_cast<int64_t>(rowBytes));
        }
        Stream.SetPosition(0);
        OutFormat = TqzOutFormat::ofPBM;
        return;
    }
    // Every other image, including DCT data when JpegAsJpeg is false, becomes a 24-bit bitmap
    // file.
    WriteBitmapFile(Stream, true);
    Stream.SetPosition(0);
    OutFormat = TqzOutFormat::ofBMP;
}

}  // namespace qz::content
