// The page drawing interface's shapes: lines, rectangles, rounded
// rectangles, ellipses, arcs, chords and pies, and the point-list shapes.
// Every shape writes its settings first, then its path, then one painting
// operator: settings inside a path object are not allowed in PDF content.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "content/writer/DrawingBatch.h"
#include "content/writer/PDPageDrawing.h"
#include "content/writer/PolyShapes.h"

namespace qz::content {

namespace {

using platform::TBrush;
using platform::TBrushStyle;
using platform::TColor;
using platform::TPen;
using platform::TPenStyle;

// A pen counts as visible only when one is given and its style is not psClear; its width is not
// looked at here, unlike the first-shape check in DrawPolyPolyline.
bool Visible(const TPen* pen) { return pen != nullptr && pen->Style != TPenStyle::psClear; }
bool Visible(const TBrush* brush) { return brush != nullptr && brush->Style != TBrushStyle::bsClear; }

// The batch type is the drawing interface's own; these take it as it comes.
// Shapes set a pen's colour and width in one order or the other; the dash
// always follows.
enum class PenOrder : uint8_t { ColourFirst, WidthFirst };

// With no pen nothing is written, so the stream keeps whatever pen an earlier drawing set.
// ColourFirst writes colour, width, dash; WidthFirst writes width, colour, dash. The dash always
// goes without a join or cap style.
template <class Batch>
void PenSettings(Batch& batch, const TPen* pen, PenOrder order) {
    if (pen == nullptr) return;
    if (order == PenOrder::ColourFirst) batch.PenColor(pen->Color);
    batch.PenWidth(pen->Width);
    if (order == PenOrder::WidthFirst) batch.PenColor(pen->Color);
    batch.DashPattern(pen->Style, TqzPenJoinStyle::pjsNone, TqzPenCapStyle::pcsNone);
}

// Only the colour is written; the brush's style only decides, through Visible, whether the shape
// is filled.
template <class Batch>
void BrushColour(Batch& batch, const TBrush* brush) {
    if (brush != nullptr) batch.BrushColor(brush->Color);
}

// Fill and stroke by what is visible. With neither, `strokeAnyway` strokes;
// otherwise the path is ended unpainted, so that it is not left open for a
// later painting operator to paint.
template <class Batch>
void Paint(Batch& batch, bool pen, bool brush, bool strokeAnyway) {
    // For example, a psClear pen with a bsSolid brush gives FillPath; a null pen with a null brush
    // gives EndPath unless strokeAnyway is set.
    if (pen && brush) {
        batch.FillAndStrokePath();
    } else if (pen) {
        batch.StrokePath();
    } else if (brush) {
        batch.FillPath();
    } else if (strokeAnyway) {
        batch.StrokePath();
    } else {
        batch.EndPath();
    }
}

// Four Bézier curves from the top, clockwise on the page, in top-down
// coordinates.
template <class Batch>
void EllipsePath(Batch& batch, double cx, double cy, double a, double b) {
    // The usual four-segment Bézier circle factor, 4/3·(√2−1): control points sit this fraction of
    // the radius along the tangent.
    constexpr double kappa = 0.5522847498;
    // Every y here goes through the batch's conversion, because isNative is left false. For
    // cx=100, cy=100, a=50, b=30, the first curve's control points are (127.6, 130) and (150,
    // 116.6), and it ends at (150, 100).
    batch.MoveTo(cx, cy + b);
    batch.CurveTo(cx + a * kappa, cy + b, cx + a, cy + b * kappa, cx + a, cy);
    batch.CurveTo(cx + a, cy - b * kappa, cx + a * kappa, cy - b, cx, cy - b);
    batch.CurveTo(cx - a * kappa, cy - b, cx - a, cy - b * kappa, cx - a, cy);
    batch.CurveTo(cx - a, cy + b * kappa, cx - a * kappa, cy + b, cx, cy + b);
}

// Arc leaves the path open, Chord closes it with a straight line back to the start, and Pie runs
// it through the centre.
enum class ArcKind : uint8_t { Arc, Chord, Pie };

// Rejects NaN, infinities and magnitudes above kMaxDrawingCoordinate by throwing ExInvalidDrawing;
// every caller does this before Run, so the throw comes before the batch writes anything.
void CheckArguments(std::initializer_list<double> values) {
    for (double value : values) {
        if (!std::isfinite(value) || std::fabs(value) > kMaxDrawingCoordinate) {
            throw ExInvalidDrawing("Drawing coordinate or length out of range");
        }
    }
}

// The points of the first `count` of `points` (at least the first, at most
// all of them).
size_t PointCount(const core::TPDPoints& points, int64_t count) {
    // The points must not be empty, and the callers check this first. For 4 points, a count of 10
    // gives 4, and a count of 0 or −5 gives 1.
    return static_cast<size_t>(std::clamp<int64_t>(count, 1, static_cast<int64_t>(points.size())));
}

// The colour overloads of the ellipse and the polygons: width, opacity, both
// colours (clNone written as white) and the even-odd rule.
template <class Batch>
void ColourSettings(Batch& batch, int32_t penWidth, TColor penColor, TColor fillColor, int32_t opacityStroke,
                    int32_t opacityFill) {
    // Both colours are written even when a shape will not use them; the callers choose the
    // painting operator from clNone separately. The even-odd rule is always switched on.
    batch.PenWidth(penWidth);
    batch.Opacity(opacityStroke, opacityFill);
    batch.PenColor(penColor);
    batch.BrushColor(fillColor);
    batch.EvenOddFillMode(true);
}

// The first `count` points, closed by a line back to the first.
template <class Batch>
void PolygonPath(Batch& batch, const core::TPDPoints& points, size_t count) {
    // Closed with an explicit line rather than ClosePath. With a count of 1 the path is a move and
    // a zero-length line back to the same point.
    batch.MoveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < count; ++i) batch.LineTo(points[i].X, points[i].Y);
    batch.LineTo(points[0].X, points[0].Y);
}

}  // namespace

// ---- lines and rectangles ----

void TqzPDPageDrawing::DrawLine(double aX1, double aY1, double aX2, double aY2, const TPen* APen,
                                int32_t aOpacityStroke, int32_t aOpacityFill) {
    // Calls only gather in the batch; nothing reaches the stream until Run.
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::ColourFirst);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.MoveTo(aX1, aY1);
    batch.LineTo(aX2, aY2);
    // A null or psClear pen ends the path unpainted, although a psClear pen's settings were still
    // written.
    if (Visible(APen)) {
        batch.StrokePath();
    } else {
        batch.EndPath();
    }
    batch.Run();
}

// Always strokes, whatever the colour; the width is a whole number here.
void TqzPDPageDrawing::DrawLine(double aX1, double aY1, double aX2, double aY2, int32_t aPenWidth, TColor aPenColor,
                                int32_t aOpacityStroke, int32_t aOpacityFill) {
    TqzDrawingBatch batch(*this);
    batch.PenColor(aPenColor);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.PenWidth(aPenWidth);
    batch.MoveTo(aX1, aY1);
    batch.LineTo(aX2, aY2);
    batch.StrokePath();
    batch.Run();
}

// strokeAnyway is false, so with neither a visible pen nor a visible brush the rectangle is ended
// unpainted.
void TqzPDPageDrawing::DrawRectangle(double aX1, double aY1, double aX2, double aY2, const TPen* APen,
                                     const TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill) {
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::ColourFirst);
    BrushColour(batch, aBrush);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.Rectangle(aX1, aY1, aX2, aY2);
    Paint(batch, Visible(APen), Visible(aBrush), false);
    batch.Run();
}

// Always fills and strokes, even when a colour is clNone, and leaves the fill rule as the stream
// has it.
void TqzPDPageDrawing::DrawRectangle(double aX1, double aY1, double aX2, double aY2, int32_t aPenWidth,
                                     TColor aPenColor, TColor aBrushColor, int32_t aOpacityStroke,
                                     int32_t aOpacityFill) {
    TqzDrawingBatch batch(*this);
    batch.PenColor(aPenColor);
    batch.BrushColor(aBrushColor);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.PenWidth(aPenWidth);
    batch.Rectangle(aX1, aY1, aX2, aY2);
    batch.FillAndStrokePath();
    batch.Run();
}

// X3 and Y3 are the width and height of the corner ellipse: the top-left corner's box runs from
// (X1, Y1) to (X1+X3, Y1+Y3), and its right and bottom halves are shifted by dx and dy for the
// other corners.
void TqzPDPageDrawing::DrawRoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                     const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                                     int32_t aOpacityFill) {
    CheckArguments({X1, Y1, X2, Y2, X3, Y3});
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::ColourFirst);
    BrushColour(batch, aBrush);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.EvenOddFillMode(true);
    // A corner larger than the side is cut to the side plus one.
    if (std::fabs(Y2 - Y1) < Y3) Y3 = std::fabs(Y2 - Y1) + 1;
    // For X1=0, X2=100 and X3=150, X3 becomes 101 and dx below becomes −1.
    if (std::fabs(X2 - X1) < X3) X3 = std::fabs(X2 - X1) + 1;
    // Ellipse points in PDF y: e[0], e[2], e[4] are left, centre and right x; e[5], e[7], e[9] are
    // top, centre and bottom y. Subtracting dy therefore moves a point down the page.
    const TqzEllipseCtrlPoints e = GetEllipseCtrlPts(X1, GetNativeYPos(Y1), X1 + X3, GetNativeYPos(Y1 + Y3));
    const double dx = X2 - X1 - X3;
    const double dy = Y2 - Y1 - Y3;
    // The points are already converted by GetNativeYPos, so passing them as top-down y would
    // convert them a second time.
    constexpr bool native = true;
    // Goes round from the top of the top-left corner: top edge, top-right quarter, right edge,
    // bottom-right, bottom edge, bottom-left, left edge, top-left. For (0,0)-(100,50) with X3=20
    // and Y3=10 on a page of height H: dx=80 and dy=40, the path starts at (10, H), and the bottom
    // edge lies at H−10−40 = H−50.
    batch.MoveTo(e[2], e[5], native);
    batch.LineTo(e[2] + dx, e[5], native);
    batch.CurveTo(e[3] + dx, e[5], e[4] + dx, e[6], e[4] + dx, e[7], native);
    batch.LineTo(e[4] + dx, e[7] - dy, native);
    batch.CurveTo(e[4] + dx, e[8] - dy, e[3] + dx, e[9] - dy, e[2] + dx, e[9] - dy, native);
    batch.LineTo(e[2], e[9] - dy, native);
    batch.CurveTo(e[1], e[9] - dy, e[0], e[8] - dy, e[0], e[7] - dy, native);
    batch.LineTo(e[0], e[7], native);
    batch.CurveTo(e[0], e[6], e[1], e[5], e[2], e[5], native);
    // With neither a visible pen nor a visible brush it still strokes, using whatever pen the
    // stream already has.
    Paint(batch, Visible(APen), Visible(aBrush), true);
    batch.Run();
}

// ---- ellipses and arcs ----

void TqzPDPageDrawing::DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius,
                                   int32_t aPenWidth, TColor aPenColor, TColor aBrushColor, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
    // The major radius is always the horizontal one and the minor the vertical one, whichever is
    // larger.
    TqzDrawingBatch batch(*this);
    ColourSettings(batch, aPenWidth, aPenColor, aBrushColor, aOpacityStroke, aOpacityFill);
    EllipsePath(batch, aCenterX, aCenterY, aMajorRadius, aMinorRadius);
    // A clNone pen with a red brush only fills; with both clNone the ellipse is still stroked.
    Paint(batch, aPenColor != platform::clNone, aBrushColor != platform::clNone, true);
    batch.Run();
}

void TqzPDPageDrawing::DrawEllipse(double aCenterX, double aCenterY, double aMajorRadius, double aMinorRadius,
                                   const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
    // Opacity goes first here. strokeAnyway is false, so with no visible pen or brush the ellipse
    // is ended unpainted.
    TqzDrawingBatch batch(*this);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    PenSettings(batch, APen, PenOrder::WidthFirst);
    BrushColour(batch, aBrush);
    batch.EvenOddFillMode(true);
    EllipsePath(batch, aCenterX, aCenterY, aMajorRadius, aMinorRadius);
    Paint(batch, Visible(APen), Visible(aBrush), false);
    batch.Run();
}

namespace {

// The arc of the ellipse in the box (X1, Y1)-(X2, Y2) from the direction of
// (X3, Y3) to that of (X4, Y4), counter-clockwise, all y already PDF y.
template <class Batch>
void ArcPath(Batch& batch, ArcKind kind, double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
             double Y4) {
    constexpr bool native = true;
    // The centre and radii do not depend on which corner of the box comes first.
    const double xc = (X1 + X2) / 2;
    const double yc = (Y1 + Y2) / 2;
    const double rx = std::fabs(X1 - X2) / 2;
    const double ry = std::fabs(Y1 - Y2) / 2;
    // at(θ) is the ellipse point at θ+180 degrees, so the 180 added here brings it back to the
    // angle CalculateAngle returned.
    double alpha = TqzPDPageDrawing::CalculateAngle(xc, yc, X3, Y3) + 180;
    double beta = TqzPDPageDrawing::CalculateAngle(xc, yc, X4, Y4) + 180;
    // Both lie in 180..540, so this adds 360 at most once.
    while (beta <= alpha) beta += 360;
    const auto at = [&](double degrees) {
        const double r = TqzPDPageDrawing::DegreesToRadians(degrees);
        return std::pair{xc - rx * std::cos(r), yc - ry * std::sin(r)};
    };
    const auto start = at(alpha);
    batch.MoveTo(start.first, start.second, native);
    if (kind == ArcKind::Pie) {
        // The spoke from the start to the centre is its own subpath; the move back starts the arc
        // again, and the final line to the centre closes the wedge on the other side.
        batch.LineTo(xc, yc, native);
        batch.MoveTo(start.first, start.second, native);
    }
    // Standard cubic fit of an elliptic arc with half-sweep h: cp = 4/3·(1−cos h)/sin h. For 90
    // degrees, h is 45 degrees and cp ≈ 0.5523, the same factor as kappa.
    const auto segment = [&](double fromDegrees, double toDegrees) {
        const double a = TqzPDPageDrawing::DegreesToRadians(fromDegrees);
        const double b = TqzPDPageDrawing::DegreesToRadians(toDegrees);
        const double h = (b - a) / 2;
        const double cp = 4.0 / 3.0 * (1 - std::cos(h)) / std::sin(h);
        batch.CurveTo(xc - rx * (std::cos(a) - cp * std::sin(a)), yc - ry * (std::sin(a) + cp * std::cos(a)),
                      xc - rx * (std::cos(b) + cp * std::sin(b)), yc - ry * (std::sin(b) - cp * std::cos(b)),
                      xc - rx * std::cos(b), yc - ry * std::sin(b), native);
    };
    // Pieces are at most 90 degrees to keep the fit close: a 260-degree sweep becomes 90, 90 and
    // 80.
    while (beta - alpha > 90) {
        segment(alpha, alpha + 90);
        alpha += 90;
    }
    // The remainder is above zero and at most 90; the check keeps out a zero-length piece, whose
    // sin(h) would be zero in cp.
    if (alpha != beta) segment(alpha, beta);
    if (kind == ArcKind::Chord) batch.LineTo(start.first, start.second, native);
    if (kind == ArcKind::Pie) batch.LineTo(xc, yc, native);
}

}  // namespace

// Stroked whatever the pen; no brush or opacity is written. Every y is converted before ArcPath,
// which takes PDF y.
void TqzPDPageDrawing::DrawArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                               const TPen* APen) {
    CheckArguments({X1, Y1, X2, Y2, X3, Y3, X4, Y4});
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::WidthFirst);
    ArcPath(batch, ArcKind::Arc, X1, GetNativeYPos(Y1), X2, GetNativeYPos(Y2), X3, GetNativeYPos(Y3), X4,
            GetNativeYPos(Y4));
    batch.StrokePath();
    batch.Run();
}

namespace {

// Chord and pie: the arc closed and painted by pen and brush.
template <class Batch>
void FilledArc(Batch& batch, TqzPDPageDrawing& drawing, ArcKind kind, const std::array<double, 8>& box,
               const TPen* pen, const TBrush* brush, int32_t opacityStroke, int32_t opacityFill) {
    // The batch is already made, but checking before Run means a bad value writes nothing.
    for (double value : box) CheckArguments({value});
    PenSettings(batch, pen, PenOrder::WidthFirst);
    BrushColour(batch, brush);
    batch.Opacity(opacityStroke, opacityFill);
    batch.EvenOddFillMode(true);
    ArcPath(batch, kind, box[0], drawing.GetNativeYPos(box[1]), box[2], drawing.GetNativeYPos(box[3]), box[4],
            drawing.GetNativeYPos(box[5]), box[6], drawing.GetNativeYPos(box[7]));
    // strokeAnyway is true, so a chord or pie with no visible pen or brush is stroked with the
    // stream's current pen.
    Paint(batch, Visible(pen), Visible(brush), true);
}

}  // namespace

// The eight values go into FilledArc's box in the order they are given.
void TqzPDPageDrawing::DrawChord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                 double Y4, const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke,
                                 int32_t aOpacityFill) {
    TqzDrawingBatch batch(*this);
    FilledArc(batch, *this, ArcKind::Chord, {X1, Y1, X2, Y2, X3, Y3, X4, Y4}, APen, aBrush, aOpacityStroke,
              aOpacityFill);
    batch.Run();
}

// Same as DrawChord except for the Pie path, which runs through the centre.
void TqzPDPageDrawing::DrawPie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                               const TPen* APen, const TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill) {
    TqzDrawingBatch batch(*this);
    FilledArc(batch, *this, ArcKind::Pie, {X1, Y1, X2, Y2, X3, Y3, X4, Y4}, APen, aBrush, aOpacityStroke,
              aOpacityFill);
    batch.Run();
}

// ---- point-list shapes ----

void TqzPDPageDrawing::DrawPolygon(double aCenterX, double aCenterY, double aSideLength, int32_t aNumOfSides,
                                   int32_t aPenWidth, TColor aPenColor, TColor aFillColor, int32_t aOpacityStroke,
                                   int32_t aOpacityFill) {
    // The side count is checked before anything else, so std::sin(π/sides) below is never zero.
    if (aNumOfSides < 3) throw ExInvalidDrawing("A regular polygon needs at least three sides");
    if (aNumOfSides > kMaxRegularPolygonSides) throw ExInvalidDrawing("Too many sides for a regular polygon");
    CheckArguments({aCenterX, aCenterY, aSideLength});
    TqzDrawingBatch batch(*this);
    ColourSettings(batch, aPenWidth, aPenColor, aFillColor, aOpacityStroke, aOpacityFill);
    const double sides = aNumOfSides;
    // Circumradius from side length: s / (2·sin(π/n)). For side 10 and 4 sides it is 5/sin(45°) ≈
    // 7.07.
    const double radius = aSideLength / 2 / std::sin(std::numbers::pi / sides);
    const auto vertex = [&](int32_t i) {
        // Vertex 0 is straight above the centre, because y is subtracted in top-down coordinates.
        // A square of side 10 at (50,50) gets (50, 42.93), (42.93, 50), (50, 57.07) and (57.07,
        // 50): a diamond.
        const double theta = 2 * std::numbers::pi * i / sides + std::numbers::pi / 2;
        return std::pair{aCenterX + radius * std::cos(theta), aCenterY - radius * std::sin(theta)};
    };
    const auto first = vertex(0);
    batch.MoveTo(first.first, first.second);
    for (int32_t i = 1; i < aNumOfSides; ++i) {
        const auto point = vertex(i);
        batch.LineTo(point.first, point.second);
    }
    batch.LineTo(first.first, first.second);
    Paint(batch, aPenColor != platform::clNone, aFillColor != platform::clNone, true);
    batch.Run();
}

// aNumOfSides only picks how many of the points are used, clamped by PointCount.
void TqzPDPageDrawing::DrawPolygon(const core::TPDPoints& aCoordinates, int32_t aNumOfSides, int32_t aPenWidth,
                                   TColor aPenColor, TColor aFillColor, int32_t aOpacityStroke, int32_t aOpacityFill) {
    if (aCoordinates.empty()) throw ExInvalidDrawing("Empty polygon");
    TqzDrawingBatch batch(*this);
    ColourSettings(batch, aPenWidth, aPenColor, aFillColor, aOpacityStroke, aOpacityFill);
    PolygonPath(batch, aCoordinates, PointCount(aCoordinates, aNumOfSides));
    Paint(batch, aPenColor != platform::clNone, aFillColor != platform::clNone, true);
    batch.Run();
}

// strokeAnyway is false here, unlike the colour overload, so a polygon with nothing visible is
// ended unpainted.
void TqzPDPageDrawing::DrawPolygon(const core::TPDPoints& aCoordinates, int32_t aNumOfSides, const TPen* APen,
                                   const TBrush* aBrush, int32_t aOpacityStroke, int32_t aOpacityFill) {
    if (aCoordinates.empty()) throw ExInvalidDrawing("Empty polygon");
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::WidthFirst);
    BrushColour(batch, aBrush);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.EvenOddFillMode(true);
    PolygonPath(batch, aCoordinates, PointCount(aCoordinates, aNumOfSides));
    Paint(batch, Visible(APen), Visible(aBrush), false);
    batch.Run();
}

// The path is left open; a fill closes it implicitly, as PDF filling does.
void TqzPDPageDrawing::DrawPolyline(const TPen* APen, const TBrush* aBrush, const core::TPDPoints& aPoints,
                                    int32_t aOpacityStroke, int32_t aOpacityFill) {
    if (aPoints.empty()) throw ExInvalidDrawing("Empty polyline");
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::WidthFirst);
    BrushColour(batch, aBrush);
    batch.Opacity(aOpacityStroke, aOpacityFill);
    batch.EvenOddFillMode(true);
    batch.MoveTo(aPoints[0].X, aPoints[0].Y);
    for (size_t i = 1; i < aPoints.size(); ++i) batch.LineTo(aPoints[i].X, aPoints[i].Y);
    Paint(batch, Visible(APen), Visible(aBrush), true);
    batch.Run();
}

void TqzPDPageDrawing::DrawPolyBezier(const core::TPDPoints& aPoints, const TPen* APen) {
    if (aPoints.empty()) throw ExInvalidDrawing("Empty Bezier chain");
    TqzDrawingBatch batch(*this);
    PenSettings(batch, APen, PenOrder::WidthFirst);
    batch.MoveTo(aPoints[0].X, aPoints[0].Y);
    // Points past the last full group of three are not drawn.
    const size_t last = (aPoints.size() - 1) / 3 * 3;
    for (size_t i = 1; i + 2 <= last; i += 3) {
        batch.CurveTo(aPoints[i].X, aPoints[i].Y, aPoints[i + 1].X, aPoints[i + 1].Y, aPoints[i + 2].X,
                      aPoints[i + 2].Y);
    }
    batch.StrokePath();
    batch.Run();
}

// FNoPoints splits FPoints into consecutive polygons, each closed by a line back to its first
// point.
void TqzPDPageDrawing::DrawPolyPolygon(const TqzPolyPolygonItem& AObject) {
    TqzDrawingBatch batch(*this);
    PenSettings(batch, &AObject.FPen, PenOrder::WidthFirst);
    BrushColour(batch, &AObject.FBrush);
    // The item's own fill rule, whatever an earlier shape left on the stream.
    batch.EvenOddFillMode(AObject.FFillAlternate);
    const core::TPDPoints& points = AObject.FPoints;
    size_t start = 0;
    for (int32_t declared : AObject.FNoPoints) {
        // Counts are the caller's: a polygon ends with the points there are.
        const size_t count = std::min(static_cast<size_t>(std::max(declared, 0)), points.size() - start);
        if (count == 0) continue;
        batch.MoveTo(points[start].X, points[start].Y);
        for (size_t i = start + 1; i < start + count; ++i) batch.LineTo(points[i].X, points[i].Y);
        batch.LineTo(points[start].X, points[start].Y);
        start += count;
    }
    // Returning without Run writes nothing, not even the settings already gathered.
    if (batch.PathCalls() == 0) return;
    const bool pen = Visible(&AObject.FPen);
    const bool brush = Visible(&AObject.FBrush);
    // Without a visible brush the polygons are stroked even if the pen is invisible.
    if (brush) {
        Paint(batch, pen, brush, true);
    } else {
        batch.StrokePath();
    }
    batch.Run();
}

// Each shape writes its own settings and its own painting operator, so each is a separate path
// object.
void TqzPDPageDrawing::DrawPolyPolyline(const TqzPolyShapeItem& AObject, bool IsClosed) {
    if (AObject.FShapes.empty()) return;
    // The first shape decides whether the list is drawn at all; a shape
    // without a pen has an invisible one.
    const TqzShapeItem& first = AObject.FShapes.front();
    // Unlike Visible, this also treats a zero width as not showing.
    const bool firstPenShows = first.FPen && first.FPen->Width != 0 && first.FPen->Style != TPenStyle::psClear;
    if (!firstPenShows) {
        const bool firstBrushShows = first.FBrush && first.FBrush->Style != TBrushStyle::bsClear;
        // A first shape with no showing pen lets the list be drawn only when the list is closed
        // and that shape's brush shows.
        if (!IsClosed || !firstBrushShows) return;
    }
    TqzDrawingBatch batch(*this);
    for (const TqzShapeItem& shape : AObject.FShapes) {
        const core::TPDPoints& points = shape.GetPoints();
        if (points.empty() || shape.FNoPoints <= 0) continue;
        // A shape without a pen writes no pen settings, so it is painted with the pen the stream
        // already has.
        const TPen* pen = shape.FPen ? &*shape.FPen : nullptr;
        const TBrush* brush = shape.FBrush ? &*shape.FBrush : nullptr;
        PenSettings(batch, pen, PenOrder::WidthFirst);
        BrushColour(batch, brush);
        batch.EvenOddFillMode(AObject.FFillAlternate);
        const size_t count = PointCount(points, shape.FNoPoints);
        batch.MoveTo(points[0].X, points[0].Y);
        for (size_t i = 1; i < count; ++i) batch.LineTo(points[i].X, points[i].Y);
        if (IsClosed) batch.LineTo(points[0].X, points[0].Y);
        Paint(batch, Visible(pen), Visible(brush), true);
    }
    // Reached when every shape was skipped; nothing is written then.
    if (batch.PathCalls() == 0) return;
    batch.Run();
}

void TqzPDPageDrawing::PolyDraw(const TqzPolyDrawItem& AObject) {
    const core::TPDPoints& points = AObject.FPoints;
    // Only as many entries are read as the declared count, the points and the operation codes all
    // allow.
    const size_t count = std::min({static_cast<size_t>(std::max(AObject.FNoPoints, 0)), points.size(),
                                   AObject.FOperations.size()});
    TqzDrawingBatch batch(*this);
    bool open = false;
    for (size_t i = 0; i < count;) {
        const core::TPDPoint& p = points[i];
        switch (AObject.FOperations[i]) {
            case 2:
            case 3:
                // Without a current point a line can only begin one.
                if (open) {
                    // Codes 2 and 3 both draw a line.
                    batch.LineTo(p.X, p.Y);
                } else {
                    batch.MoveTo(p.X, p.Y);
                }
                open = true;
                ++i;
                break;
            case 4:
                // A curve needs three points; one cut short by the end of
                // the points is not drawn.
                if (i + 2 >= count) {
                    i = count;
                    break;
                }
                // Without a current point the curve first moves to its own first control point.
                if (!open) batch.MoveTo(p.X, p.Y);
                batch.CurveTo(p.X, p.Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X, points[i + 2].Y);
                open = true;
                i += 3;
                break;
            case 6:
                // Code 6 always begins a new subpath at the point.
                batch.MoveTo(p.X, p.Y);
                open = true;
                ++i;
                break;
            default:
                // 5 draws nothing; codes that are none of these are skipped.
                ++i;
                break;
        }
    }
    // Every path that was built is stroked, never filled.
    if (batch.PathCalls() == 0) return;
    batch.StrokePath();
    batch.Run();
}

}  // namespace qz::content
