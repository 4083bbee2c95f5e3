#pragma once
// The values and limits shared by the page-content writer and the page
// drawing interface: how lines join and end, how text is painted, which
// stream a drawing goes to, how images are stored, and the error raised for
// a drawing that cannot be written.
#include <cstdint>
#include <string>

#include "core/PDFUtils.h"

namespace qz::content {

enum class TqzPenJoinStyle : uint8_t { pjsNone, pjsBevel, pjsMiter, pjsRound };
enum class TqzPenCapStyle : uint8_t { pcsNone, pcsRound, pcsSquare, pcsFlat };
enum class TTextRenderMode : uint8_t { trmFill, trmStroke, trmFillStroke };
enum class TRenderMode : uint8_t { rmUnderLay, rmOverLay };

// How the samples of a written image are stored.
enum class TqzImageOutFormat : uint8_t { iofBMP, iofCCITT3, iofCCITT4 };
// What the caller says the image data is.
enum class TqzOutFormat : uint8_t { ofBMP, ofPPM, ofPBM, ofJPEG };

// Text handed to one drawing call, in UTF-16 units: far beyond any page.
inline constexpr int64_t kMaxWrittenTextUnits = int64_t{1} << 20;
// Font sizes a drawing may use, in points; PDF viewers stop near this.
inline constexpr double kMinWrittenFontSize = 0.01;
inline constexpr double kMaxWrittenFontSize = 16384.0;
// Coordinates and lengths beyond this are no page's (the largest page side
// is 14,400 points even with a user unit).
inline constexpr double kMaxDrawingCoordinate = 1.0e7;

// A drawing call whose arguments cannot be written (text too long, a font
// size or coordinate out of range, an image that is not one). Raised before
// anything is appended, so the page stays as it was.
class ExInvalidDrawing : public core::EPDFException {
public:
    explicit ExInvalidDrawing(const std::string& message) : core::EPDFException(message) {}
};

}  // namespace qz::content
