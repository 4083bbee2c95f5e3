#pragma once
// TqzPDImage: an image XObject, or an inline image of a content stream. It
// answers the image's properties from its stream dictionary (each read on
// first use and kept), and turns its samples into platform bitmaps or
// exports them to a stream.
//
// An image found in resources borrows its stream like every XObject. An
// inline image owns the stream object made from its data, so it stays valid
// for as long as the image lives. The image owns the colour space, colour
// map, mask and soft-mask images it made; the graphics state is borrowed.
// Mask and soft-mask images never have masks of their own, so an image
// that names itself as its mask cannot recurse.

#include <array>
#include <cstdint>
#include <memory>

#include "content/device/PDXObject.h"
#include "content/writer/WriterTypes.h"
#include "core/Stream.h"

namespace qz::core {
class TqzPDStream;
}  // namespace qz::core

namespace qz::platform {
class Bitmap;
class Stream;
}  // namespace qz::platform

namespace qz::content {

class TqzPDColorSpace;
class TqzPDImageColorMap;
class TqzPDState;

enum class TqzIntentType : uint8_t {
    itAbsoluteColorimetric,
    itRelativeColorimetric,
    itSaturation,
    itPerceptual
};

class TqzPDImage : public TqzPDXObject {
public:
    TqzPDImage(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AResourceElement,
               core::TqzPDBaseObject* ABaseObject);
    // An inline image over `stream`, which it keeps.
    TqzPDImage(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AResourceElement,
               std::unique_ptr<core::TqzPDStream> stream);
    ~TqzPDImage() override;

    // /Width (else /W): -1 when missing or the image is not a stream, 0 when
    // not an integer.
    int32_t GetWidth();
    // /Height (else /H): -1 when missing, not an integer or not a stream.
    int32_t GetHeight();
    // /BitsPerComponent (else /BPC); 1 for an image mask without one; -1
    // when unknown.
    int32_t GetBitsPerComponent();
    bool GetImageMask();
    // From /ColorSpace (else /CS), kept; a name the factory does not know is
    // looked up in the parent's resources (that space is not kept here).
    TqzPDColorSpace* GetColorSpace();
    // Made once from the bits, the colour space and /Decode (else /D).
    TqzPDImageColorMap* GetColorMap();
    // The image of a /Mask stream; none otherwise.
    TqzPDImage* GetMask();
    // The image of /SMask; none otherwise.
    TqzPDImage* GetSoftmask();
    bool GetHasColorKeyMask();
    // Minimum and maximum of components 0 to 3 of a /Mask array.
    const std::array<double, 4>& GetColorKeyMin();
    const std::array<double, 4>& GetColorKeyMax();
    // Whether the soft mask has /Matte, and its components.
    bool GetIsSMaskMatteColor();
    const std::array<double, 32>& GetSMaskMatteColour() const { return FSMaskMatteColour; }
    bool GetIsInlineImage() const { return FIsInlineImage; }
    bool GetIsInline() const { return FIsInlineImage; }
    void SetIsInline(bool Value) { FIsInlineImage = Value; }
    void SetIsInlineImage(bool Value) { FIsInlineImage = Value; }
    TqzIntentType GetIntentType() const { return FIntentType; }
    void SetIntentType(TqzIntentType Value) { FIntentType = Value; }
    bool GetInterpolate() const { return false; }
    void SetInterpolate(bool) {}
    void SetImageMask(bool) {}
    void SetWidth(int32_t Value) { FWidth = Value; }
    void SetHeigth(int32_t Value) { FHeight = Value; }
    void SetBitsPerComponent(int32_t Value) { FBitsPerComponent = Value; }
    void SetState(TqzPDState* Value) { FState = Value; }
    TqzPDState* GetState() const { return FState; }
    // The type of the outermost filter of the data; stWeird for an image
    // that is not a stream.
    core::TqzStreamType GetImageType() const;
    // The soft mask's next data byte, -1 without one.
    int32_t GetAlphaComp();
    // The mask's data stream, rewound; none without a /Mask stream.
    core::TqzPDStream* GetMaskImage();
    // The wrapped stream; none when the image wraps something else.
    core::TqzPDStream* GetStream() const;
    // Whether this image is another's mask or soft mask.
    bool GetIsMaskImage() const { return FIsMaskImage; }

    // Fills `OutBitmap` (32 bits per pixel) with the image, alpha from its
    // masks; an image mask paints the state's fill colour. EImageError
    // when the image cannot be decoded.
    void SaveToBitmap(platform::Bitmap& OutBitmap);
    // Writes the image as a bitmap file (8-bit grey for 1-bit one-component
    // images); nothing for an image without a width.
    void SaveToStream(platform::Stream& Stream);
    // Exports the image: the JPEG data as stored (DCT images of one bit or
    // three components, when JpegAsJpeg), a PBM file (1-bit one-component
    // images), else a 24-bit bitmap file; reports which. The stream is left
    // at position 0.
    void SaveToStream(platform::Stream& Stream, bool JpegAsJpeg, TqzOutFormat& OutFormat);
    // Writes the JPEG data of a DCT image as stored (leading line ends
    // dropped), whatever its components; false, writing nothing, for an
    // image whose outermost filter is not DCT.
    bool SaveJpegData(platform::Stream& Stream);

private:
    core::TqzPDDictionary* ImageDict() const;
    // The first of `key` and `alternative` present in the dictionary.
    core::TqzPDBaseObject* Entry(std::string_view key, std::string_view alternative) const;
    void ReadMasks();
    void WriteBitmapFile(platform::Stream& Stream, bool twentyFourBit);

    std::unique_ptr<core::TqzPDStream> FOwnedStream;
    int32_t FWidth = -1;
    int32_t FHeight = -1;
    int32_t FBitsPerComponent = -1;
    int32_t FImageMask = -1;
    bool FHasImageMask = false;
    std::unique_ptr<TqzPDColorSpace> FColorSpace;
    bool FColorSpaceRead = false;
    std::unique_ptr<TqzPDImageColorMap> FColorMap;
    TqzIntentType FIntentType = TqzIntentType::itRelativeColorimetric;
    TqzPDState* FState = nullptr;
    std::unique_ptr<TqzPDImage> FSoftMask;
    core::TqzPDStream* FSoftMaskStream = nullptr;
    bool FIsInlineImage = false;
    std::unique_ptr<TqzPDImage> FMask;
    bool FHasColorKeyMask = false;
    bool FMasksRead = false;
    bool FIsMaskImage = false;
    std::array<double, 4> FColorKeyMin{};
    std::array<double, 4> FColorKeyMax{};
    std::array<double, 32> FSMaskMatteColour{};
    bool FIsSMaskMatteColor = false;
};

}  // namespace qz::content
