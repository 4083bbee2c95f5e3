#pragma once
// TqzPDPageDrawing: the canvas-like drawing interface of one page. Callers
// give positions in points, x from the page's left edge and y down from its
// top edge; the interface converts y, opens a drawing stream over or under
// the page's content (SetRenderMode), builds circles, ellipses, arcs and
// rounded corners from Bézier curves, picks the painting operator from the
// pen and brush, and keeps the stream's /Length current. The operator text
// comes from the page-content writer (TqzPDContentStream).
//
// The page keeps its drawing interface (Of) so that calls made one after
// another go on writing into the same drawing stream. The interface borrows
// the page; the drawing stream belongs to the page's content list.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "content/fonts/PDFont.h"
#include "content/writer/WriterTypes.h"
#include "core/Object.h"
#include "core/PDFUtils.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzPDRect;
}
namespace qz::document {
class TqzPDPage;
}

namespace qz::content {

class TqzFont;
class TqzPDContentStream;
class TqzPolyDrawItem;
class TqzPolyPolygonItem;
class TqzPolyShapeItem;

// Left, two control values, centre, two control values, right; then top,
// two control values, centre, two control values, bottom (top the larger y).
using TqzEllipseCtrlPoints = std::array<double, 10>;

enum class TqzHAlignment : uint8_t { haLeft, haCenter, haRight };
enum class TqzVAlignment : uint8_t { vaTop, vaCenter, vaBottom };

class TqzPDPageDrawing : public core::TqzObject {
public:
    explicit TqzPDPageDrawing(document::TqzPDPage& page);
    // The page's drawing interface, made on first use and kept by the page.
    static TqzPDPageDrawing& Of(document::TqzPDPage& page);

    document::TqzPDPage& GetPage() const { return FPage; }
    // None until SetRenderMode (or a drawing call that opens one) ran.
    TqzPDContentStream* GetCurrentCS() const { return FCurrentCS; }

    // Stream and coordinates.
    void SetRenderMode(TRenderMode RenderMode);
    // PDF y of a top-down y: the visible page height (the width on pages
    // turned by a quarter) minus AY; below the page it goes negative.
    double GetNativeYPos(double AY);
    void UpdatePDStreamLength();

    // Path primitives; isNative passes y unconverted. Each opens an overlay
    // stream when the page has none yet.
    void MoveTo(double AX, double AY, bool isNative = false);
    void LineTo(double AX, double AY, bool isNative = false);
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, bool isNative = false);
    void Rectangle(double X1, double Y1, double X2, double Y2);
    void ClosePath();
    void StrokePath();
    void FillPath();
    void FillAndStrokePath();
    void CloseAndStrokePath();
    void CloseFillAndStrokePath();
    void EndPath();

    // Graphics state.
    void SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB);
    void SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB);
    void SetPenWidth(double AValue);
    void SetOpacity(int32_t AStrokeValue, int32_t AFillValue);
    void SetTextRenderMode(TTextRenderMode AValue);
    void SetDashPattern(platform::TPenStyle aPenStyle, TqzPenJoinStyle aPenJoinStyle, TqzPenCapStyle aPenCapStyle);
    void SetBrushStyle(const platform::TBrush& aBrush);
    void SetEvenOddFillMode(bool AValue);

    // Text and images.
    void TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY, TqzWritingMode AWritingMode,
                 int32_t AAngle);
    // Clipped to aClipRect, given like every position here (x from the
    // left edge, y down from the top; Top the upper edge); the caller's
    // rectangle is left as it is.
    void TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY, core::TqzPDRect& aClipRect,
                 TqzWritingMode AWritingMode, int32_t AAngle);
    void UniCodeTextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                        TqzWritingMode AWritingMode, int32_t AAngle);
    // Writes through UniCodeTextOut.
    void TextOutU(std::u16string_view Text, TqzFont& AFont, double AX, double AY, TqzWritingMode AWritingMode,
                  int32_t AAngle);
    // Lays the text's lines out inside aClipRect (top-down, as above) by
    // the alignments, each line clipped to the rectangle; AX, AY and the
    // point of rotation are not used, and justified text is written as
    // aligned text.
    void TextOut(std::u16string_view Text, core::TqzPDRect& aClipRect, double AX, double AY, TqzFont& AFont,
                 bool aJustify, bool aJustifyLastLine, double aPointOfRotationX, double aPointOfRotationY,
                 TqzWritingMode AWritingMode, TqzHAlignment aHAlign, TqzVAlignment aVAlign, int32_t AAngle);
    void InsertImage(double AX, double AY, platform::Stream& AStream, TqzOutFormat AImageFormat, bool AInLine,
                     double AWidth, double AHeight, int32_t AAngle, TqzImageOutFormat OutFormat);

    // Shapes.
    void DrawLine(double aX1, double aY1, double aX2, double aY2, const platform::TPen* APen,
                  int32_t aOpacityStroke, int32_t aOpacityFill);
    void DrawLine(double aX1, double aY1, double aX2, double aY2, int32_t aPenWidth, platform::TColor aPenColor,
                  int32_t aOpacityStroke, int32_t aOpacityFill);
    void DrawRectangle(double aX1, double aY1, double aX2, double aY2, const platform::TPen* APen,
                       const platform::TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill);
    void DrawRectangle(double aX1, double aY1, double aX2, double aY2, int32_t aPenWidth,
                       platform::TColor aPenColor, platform::TColor aBrushColor, int32_t aOpacityStroke,
                       int32_t aOpacityFill);
    void DrawRoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3, const platform::TPen* APen,
                       const platform::TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill);
    void DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius, int32_t aPenWidth,
                     platform::TColor aPenColor, platform::TColor aBrushColor, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
    void DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius,
                     const platform::TPen* APen, const platform::TBrush* aBrush, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
    void DrawArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                 const platform::TPen* APen);
    void DrawChord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                   const platform::TPen* APen, const platform::TBrush* aBrush, int32_t aOpacityStroke,
                   int32_t aOpacityFill);
    void DrawPie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                 const platform::TPen* APen, const platform::TBrush* aBrush, int32_t aOpacityStroke,
                 int32_t aOpacityFill);

    // Point-list shapes.
    void DrawPolygon(double aCenterX, double aCenterY, double aSideLength, int32_t aNumOfSides, int32_t aPenWidth,
                     platform::TColor aPenColor, platform::TColor aFillColor, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
    void DrawPolygon(const core::TPDPoints& aCoordinates, int32_t aNumOfSides, int32_t aPenWidth,
                     platform::TColor aPenColor, platform::TColor aFillColor, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
    void DrawPolygon(const core::TPDPoints& aCoordinates, int32_t aNumOfSides,
                     const platform::TPen* APen, const platform::TBrush* aBrush, int32_t aOpacityStroke,
                     int32_t aOpacityFill);
    void DrawPolyline(const platform::TPen* APen, const platform::TBrush* aBrush,
                      const core::TPDPoints& aPoints, int32_t aOpacityStroke, int32_t aOpacityFill);
    void DrawPolyBezier(const core::TPDPoints& aPoints, const platform::TPen* APen);
    void DrawPolyPolygon(const TqzPolyPolygonItem& AObject);
    void DrawPolyPolyline(const TqzPolyShapeItem& AObject, bool IsClosed);
    void PolyDraw(const TqzPolyDrawItem& AObject);

    // Helpers.
    static double CalculateAngle(double XCenter, double YCenter, double X, double Y);
    static double DegreesToRadians(double Degrees);
    static double RadiansToDegrees(double Radians);
    static TqzEllipseCtrlPoints GetEllipseCtrlPts(double PosX1, double PosY1, double PosX2, double PosY2);

    // Sets the page's /Dur to Value.
    void SetDuration(int32_t Value);

private:
    // One drawing call's writer calls, gathered so that every number is
    // checked before anything is written or a stream is opened.
    class TqzDrawingBatch;

    // The current drawing stream, an overlay opened when there is none.
    TqzPDContentStream& Stream();
    // Text in the font's colour at (AX, AY), checked first; `write` gets
    // the stream and the converted y.
    void WriteText(std::u16string_view Text, const TqzFont& AFont, double AX, double AY,
                   const std::function<void(TqzPDContentStream&, double)>& write);

    document::TqzPDPage& FPage;
    TqzPDContentStream* FCurrentCS = nullptr;
};

}  // namespace qz::content
