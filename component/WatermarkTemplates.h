#pragma once
// Watermark templates: plain descriptions of what the component stamps on
// pages (text, an image, a line, a rectangle, a circle, an ellipse, a
// regular polygon, a Bézier curve). The caller makes, fills, passes and
// frees them; the component keeps no reference. Each template owns its font,
// its image and its points.

#include <cstdint>
#include <memory>
#include <string>

#include "component/ComponentTypes.h"
#include "content/fonts/PDFont.h"
#include "content/fonts/qzFont.h"
#include "content/writer/WriterTypes.h"
#include "core/PDFUtils.h"
#include "platform/Bitmap.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"

namespace qz::component {

enum class TqzHorizontalPosition : uint8_t { hpLeft, hpCenter, hpRight, hpCustom };
enum class TqzVerticalPosition : uint8_t { vpTop, vpMiddle, vpBottom, vpCustom };
enum class TqzFontEmbedding : uint8_t { tfeNone, tfeSubset, tfeFull };
enum class TqzRenderMode : uint8_t { rmFill, rmStroke, rmFillStroke };
using TqzWrtMode = content::TqzWritingMode;
enum class TqzImageWatermarkOutputFormat : uint8_t { iwoBMP, iwoCCITT3, iwoCCITT4 };

// Sent to the linked controls when MaskRect changed a page.
inline constexpr uint32_t kPageMaskedMessage = 0xBF35;

// A rectangle in whole units of the component's MeasurementUnit.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// An image template was given a graphic that is neither a bitmap nor a JPEG
// image.
class EUnsupportedImageError : public core::EPDFException {
public:
    static constexpr const char* kFormat = "Unsupported image format (%s)";
    explicit EUnsupportedImageError(const std::string& message) : core::EPDFException(message) {}
};

class TqzWatermarkTemplate {
public:
    virtual ~TqzWatermarkTemplate() = default;
    const std::string& GetName() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }

private:
    std::string FName;
};

// A template placed on the page by position, alignment and angle.
class TqzCustomWatermarkTemplate : public TqzWatermarkTemplate {
public:
    int32_t GetAngle() const { return FAngle; }
    void SetAngle(int32_t value) { FAngle = value; }
    bool GetOverlay() const { return FOverlay; }
    void SetOverlay(bool value) { FOverlay = value; }
    double GetX() const { return FX; }
    void SetX(double value) { FX = value; }
    double GetY() const { return FY; }
    void SetY(double value) { FY = value; }
    TqzHorizontalPosition GetHorizPos() const { return FHorizPos; }
    void SetHorizPos(TqzHorizontalPosition value) { FHorizPos = value; }
    TqzVerticalPosition GetVertPos() const { return FVertPos; }
    void SetVertPos(TqzVerticalPosition value) { FVertPos = value; }

    // The top-left position, in points from the page's top-left corner, of
    // something `width` by `height` points on a page `pageWidth` by
    // `pageHeight` points, as HorizPos and VertPos place it at `angle`
    // degrees; custom positions are X and Y in `unit`.
    void GetXY(double pageWidth, double pageHeight, double& X, double& Y, double width, double height,
               TqzMeasurementUnit unit, int32_t angle) const;

private:
    int32_t FAngle = 0;
    bool FOverlay = false;
    double FX = 0;
    double FY = 0;
    TqzHorizontalPosition FHorizPos = TqzHorizontalPosition::hpCustom;
    TqzVerticalPosition FVertPos = TqzVerticalPosition::vpCustom;
};

class TqzTextWatermarkTemplate : public TqzCustomWatermarkTemplate {
public:
    const std::u16string& GetText() const { return FText; }
    void SetText(std::u16string value) { FText = std::move(value); }
    const platform::PlatformFont& GetFont() const { return FFont; }
    // Copies the attributes of `value`.
    void SetFont(const platform::PlatformFont& value) { FFont = value; }
    content::TqzFontEncoding GetFontEncoding() const { return FFontEncoding; }
    void SetFontEncoding(content::TqzFontEncoding value) { FFontEncoding = value; }
    TqzFontEmbedding GetEmbedTrueTypeFonts() const { return FEmbedTrueTypeFonts; }
    void SetEmbedTrueTypeFonts(TqzFontEmbedding value) { FEmbedTrueTypeFonts = value; }
    platform::TColor GetStrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(platform::TColor value) { FStrokeColor = value; }
    TqzRenderMode GetRenderMode() const { return FRenderMode; }
    void SetRenderMode(TqzRenderMode value) { FRenderMode = value; }
    TqzWrtMode GetWritingMode() const { return FWritingMode; }
    void SetWritingMode(TqzWrtMode value) { FWritingMode = value; }
    int32_t GetOpacityStroke() const { return FStrokeOpacity; }
    void SetOpacityStroke(int32_t value) { FStrokeOpacity = value; }

private:
    std::u16string FText;
    platform::PlatformFont FFont;
    content::TqzFontEncoding FFontEncoding = content::TqzFontEncoding::feWinAnsiEncoding;
    TqzFontEmbedding FEmbedTrueTypeFonts = TqzFontEmbedding::tfeNone;
    platform::TColor FStrokeColor = 0;
    TqzRenderMode FRenderMode = TqzRenderMode::rmFill;
    TqzWrtMode FWritingMode = TqzWrtMode::wmHorizontal;
    int32_t FStrokeOpacity = 100;
};

class TqzImageWatermarkTemplate : public TqzCustomWatermarkTemplate {
public:
    // 0: the image's own size.
    double GetWidth() const { return FWidth; }
    void SetWidth(double value) { FWidth = value; }
    double GetHeight() const { return FHeight; }
    void SetHeight(double value) { FHeight = value; }
    int32_t GetOpacityFill() const { return FFillOpacity; }
    void SetOpacityFill(int32_t value) { FFillOpacity = value; }
    // None until SetImage.
    const platform::Graphic* GetImage() const { return FImage.get(); }
    // Holds a copy of a bitmap or JPEG image (none for null);
    // EUnsupportedImageError for any other graphic.
    void SetImage(const platform::Graphic* value);
    // Kept for callers; the stamp takes the format from the image itself.
    content::TqzOutFormat GetImageFormat() const { return FImageFormat; }
    void SetImageFormat(content::TqzOutFormat value) { FImageFormat = value; }
    bool GetInLine() const { return FInLine; }
    void SetInLine(bool value) { FInLine = value; }
    TqzImageWatermarkOutputFormat GetOutputImageFormat() const { return FOutImageFormat; }
    void SetOutputImageFormat(TqzImageWatermarkOutputFormat value) { FOutImageFormat = value; }

private:
    double FWidth = 0;
    double FHeight = 0;
    int32_t FFillOpacity = 100;
    std::unique_ptr<platform::Graphic> FImage;
    content::TqzOutFormat FImageFormat = content::TqzOutFormat::ofBMP;
    bool FInLine = false;
    TqzImageWatermarkOutputFormat FOutImageFormat = TqzImageWatermarkOutputFormat::iwoBMP;
};

// Shapes are always drawn over the page contents; the pen width is in points.
class TqzShapeWatermark : public TqzWatermarkTemplate {
public:
    platform::TColor GetStrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(platform::TColor value) { FStrokeColor = value; }
    double GetPenWidth() const { return FPenWidth; }
    void SetPenWidth(double value) { FPenWidth = value; }
    int32_t GetOpacityStroke() const { return FStrokeOpacity; }
    void SetOpacityStroke(int32_t value) { FStrokeOpacity = value; }

private:
    platform::TColor FStrokeColor = 0;
    double FPenWidth = 1.0;
    int32_t FStrokeOpacity = 100;
};

class TqzOpenShapeWatermark : public TqzShapeWatermark {
public:
    core::TqzPoint& InitialPoint() { return FInitialPoint; }
    const core::TqzPoint& InitialPoint() const { return FInitialPoint; }
    core::TqzPoint& EndPoint() { return FEndPoint; }
    const core::TqzPoint& EndPoint() const { return FEndPoint; }

private:
    core::TqzPoint FInitialPoint;
    core::TqzPoint FEndPoint;
};

class TqzLineWatermarkTemplate : public TqzOpenShapeWatermark {};

class TqzCurveWaterMarkTemplate : public TqzOpenShapeWatermark {
public:
    core::TqzPoint& FirstControlPoint() { return FFirstControlPoint; }
    const core::TqzPoint& FirstControlPoint() const { return FFirstControlPoint; }
    core::TqzPoint& SecondControlPoint() { return FSecondControlPoint; }
    const core::TqzPoint& SecondControlPoint() const { return FSecondControlPoint; }

private:
    core::TqzPoint FFirstControlPoint;
    core::TqzPoint FSecondControlPoint;
};

class TqzClosedShapeWatermark : public TqzShapeWatermark {
public:
    platform::TColor GetFillcolor() const { return FFillcolor; }
    void SetFillcolor(platform::TColor value) { FFillcolor = value; }
    int32_t GetOpacityFill() const { return FFillOpacity; }
    void SetOpacityFill(int32_t value) { FFillOpacity = value; }

private:
    platform::TColor FFillcolor = platform::clNone;
    int32_t FFillOpacity = 100;
};

// Two opposite corners.
class TqzRectangleWatermarkTemplate : public TqzClosedShapeWatermark {
public:
    core::TqzPoint& InitialPoint() { return FInitialPoint; }
    const core::TqzPoint& InitialPoint() const { return FInitialPoint; }
    core::TqzPoint& EndPoint() { return FEndPoint; }
    const core::TqzPoint& EndPoint() const { return FEndPoint; }

private:
    core::TqzPoint FInitialPoint;
    core::TqzPoint FEndPoint;
};

class TqzCircleWaterMarkTemplate : public TqzClosedShapeWatermark {
public:
    double GetRadius() const { return FRadius; }
    void SetRadius(double value) { FRadius = value; }
    core::TqzPoint& Center() { return FCenter; }
    const core::TqzPoint& Center() const { return FCenter; }

private:
    double FRadius = 0;
    core::TqzPoint FCenter;
};

class TqzEllipseWaterMarkTemplate : public TqzClosedShapeWatermark {
public:
    core::TqzPoint& Center() { return FCenter; }
    const core::TqzPoint& Center() const { return FCenter; }
    // Horizontal and vertical radius.
    double GetMajorRadius() const { return FMajorRadius; }
    void SetMajorRadius(double value) { FMajorRadius = value; }
    double GetMinorRadius() const { return FMinorRadius; }
    void SetMinorRadius(double value) { FMinorRadius = value; }

private:
    core::TqzPoint FCenter;
    double FMajorRadius = 0;
    double FMinorRadius = 0;
};

// A regular polygon with one vertex straight above its centre.
class TqzPolygonWatermark : public TqzClosedShapeWatermark {
public:
    core::TqzPoint& Center() { return FCenter; }
    const core::TqzPoint& Center() const { return FCenter; }
    int32_t GetNoOfSides() const { return FNoOfSides; }
    void SetNoOfSides(int32_t value) { FNoOfSides = value; }
    double GetSideLength() const { return FSideLength; }
    void SetSideLength(double value) { FSideLength = value; }

private:
    core::TqzPoint FCenter;
    int32_t FNoOfSides = 0;
    double FSideLength = 0;
};

}  // namespace qz::component
