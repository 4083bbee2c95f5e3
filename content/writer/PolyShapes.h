#pragma once
// The point lists of the page drawing interface's point-list shapes: a list
// of shapes drawn as polylines (each with its own pen and brush), a set of
// polygons sharing one pen and brush, and a drawing program of moves, lines
// and curves by operation code. Each holder owns its points, pens and
// brushes as values; the drawing operations only read them.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Object.h"
#include "core/PDFUtils.h"
#include "platform/Graphics.h"

namespace qz::content {

// Points one holder may be sized for: 16 million points are 256 MB of
// coordinates, far past any drawing, and keep a hostile count from
// exhausting memory.
inline constexpr int64_t kMaxPolyShapePoints = int64_t{1} << 24;
// Sides of a regular polygon: beyond this it is a circle at any size a page
// can show.
inline constexpr int32_t kMaxRegularPolygonSides = 1 << 16;

enum class TqzShapeType : uint8_t {
    stLine,
    stRectangle,
    stRoundRect,
    stEllipse,
    stPolygon,
    stPolyLine,
    stArc,
    stChord,
    stPie,
    stPolyBezier
};

class TqzShapeItem : public core::TqzObject {
public:
    // None: the shape has no pen (or brush) at all.
    std::optional<platform::TBrush> FBrush;
    std::optional<platform::TPen> FPen;
    TqzShapeType FShapeType = TqzShapeType::stPolyLine;
    core::TPDPoints FPoints;
    // How many of the points to draw; more than there are draws them all.
    int32_t FNoPoints = 0;

    const core::TPDPoints& GetPoints() const { return FPoints; }
};

class TqzPolyShapeItem : public core::TqzObject {
public:
    std::vector<TqzShapeItem> FShapes;
    bool FFillAlternate = false;

    void SetFillAlternate(bool value) { FFillAlternate = value; }
};

class TqzPolyPolygonItem : public core::TqzObject {
public:
    platform::TBrush FBrush;
    platform::TPen FPen;
    int32_t FNoPoly = 0;
    bool FFillAlternate = false;
    // The number of points of each polygon, and all their points in order.
    std::vector<int32_t> FNoPoints;
    core::TPDPoints FPoints;

    void SetPen(const platform::TPen& pen) { FPen = pen; }
    void SetBrush(const platform::TBrush& brush) { FBrush = brush; }
    void SetFillAlternate(bool value) { FFillAlternate = value; }
    // FNoPoints gets FNoPoly entries (a negative count gives none).
    void SetNoPoints();
    // FPoints gets room for the sum of the counts (negative counts add none).
    void SetPoints();
    // The point at `Position` of all polygons' points; none past the last.
    std::optional<core::TPDPoint> GetPoints(int32_t Position) const;
};

class TqzPolyDrawItem : public core::TqzObject {
public:
    platform::TBrush FBrush;
    platform::TPen FPen;
    int32_t FNoPoints = 0;
    // One code per point: 2 or 3 line, 4 curve through three points, 5
    // nothing, 6 move.
    std::vector<uint8_t> FOperations;
    core::TPDPoints FPoints;

    void SetPen(const platform::TPen& pen) { FPen = pen; }
    void SetBrush(const platform::TBrush& brush) { FBrush = brush; }
    // Both arrays get FNoPoints entries (a negative count gives none).
    void SetPoints();
};

}  // namespace qz::content
