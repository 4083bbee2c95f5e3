#pragma once
// The document-level rendering operations that make pictures of pages with
// the page rendering device (TqzPDImageDevice): a page's picture in a
// stream, drawn onto a canvas (the desktop's device context here) at any
// quarter-turn, or recorded as a picture to be played later.
//
// The device leaves a PNG of the page in the stream it is given. A
// "recorded picture" (what the desktop kept as an enhanced metafile) is an
// SVG document holding that picture, sized in pixels: what RenderToMetafile
// writes and RenderImageToDC plays. Everything borrows the document,
// streams and canvases it is given.

#include <cstdint>
#include <string>

#include "platform/Exception.h"

namespace qz::platform {
class CairoCanvas;
class Stream;
}  // namespace qz::platform

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::content {

// The picture inside a recorded page: print quality, without the hundreds
// of megabytes a 1200 dpi raster of a large page would take.
inline constexpr double kMaxRecordedPictureDPI = 300;

// A stream that holds no picture this module can play (or one larger than
// a page may be).
class ExNotAPicture : public platform::Exception {
public:
    static constexpr const char* kMessage = "The stream holds no recorded picture";
    ExNotAPicture() : platform::Exception(kMessage) {}
};

// Renders page `PageNum` (1-based) into `aImage` as PNG, from the media box,
// with the page's /Rotate plus `Rotate`; the annotations are drawn when
// `RenderAnnots`, else only signature fields. The stream is left at its start.
// These operations return false when the page's drawing budget ran out and
// the picture shows the page in part (DrawingBudget.h).
bool RenderImage(document::TqzPDDocument& document, platform::Stream& aImage, int32_t PageNum, double vDPI,
                 double hDPI, int32_t Rotate, bool AntiAliasing, bool RenderAnnots);
// Renders the page at rotation 0 into `Stream` and, with a canvas, fills
// (0, 0, AWidth, AHeight) white and draws the picture turned by
// `ARotationAngle` (0, ±90, ±180, ±270; other angles draw nothing) into it.
bool RenderRotatedImage(document::TqzPDDocument& document, platform::CairoCanvas* DC, platform::Stream& Stream,
                        int32_t PageNum, uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                        int32_t ARotationAngle, bool APrinting, bool AntiAliasing);
// RenderRotatedImage through a temporary stream.
bool RenderToCanvas(document::TqzPDDocument& document, platform::CairoCanvas* DC, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle, bool AntiAliasing,
                    bool APrinting);
// Writes the recorded picture of the page (at rotation 0, AWidth by AHeight
// pixels, whatever the angle) into `AEMFPlusStream` from its position; its
// picture is drawn at most at kMaxRecordedPictureDPI.
bool RenderToMetafile(document::TqzPDDocument& document, platform::Stream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                      bool AntiAliasing, bool APrinting);
// Plays the recorded picture in `AEMFPlusStream` (or a PNG) onto `DC`: white
// over (0, 0, width, height), then the picture, shifted by (-x, -y) at
// rotation 0 or turned by the angle, into that box. ExNotAPicture for a
// stream without one.
void RenderImageToDC(platform::Stream& AEMFPlusStream, platform::CairoCanvas& DC, uint32_t width, uint32_t height,
                     uint32_t x, uint32_t y, double xDPI, double yDPI, int32_t ARotationAngle, bool AntiAliasing,
                     bool APrinting);

// The SVG document of a recorded picture holding `png`, declared `width` by
// `height` pixels; and the PNG inside one (or the stream's bytes when they
// are a PNG already), empty when there is none.
std::string RecordedPicture(const std::string& png, uint32_t width, uint32_t height);
std::string PictureOfRecording(const std::string& recording);

}  // namespace qz::content
