#include "content/writer/PolyShapes.h"

#include <algorithm>

#include "content/writer/WriterTypes.h"

namespace qz::content {

namespace {

// Counts come from callers; the arrays they size stay within what a page
// could show, and a count sum never wraps.
size_t SizeFromCount(int64_t count) {
    if (count > kMaxPolyShapePoints) throw ExInvalidDrawing("Too many points for one shape");
    return static_cast<size_t>(std::max<int64_t>(count, 0));
}

}  // namespace

void TqzPolyPolygonItem::SetNoPoints() { FNoPoints.resize(SizeFromCount(FNoPoly)); }

void TqzPolyPolygonItem::SetPoints() {
    int64_t total = 0;
    for (int32_t count : FNoPoints) total += std::max(count, 0);
    FPoints.resize(SizeFromCount(total));
}

std::optional<core::TPDPoint> TqzPolyPolygonItem::GetPoints(int32_t Position) const {
    if (Position < 0 || static_cast<size_t>(Position) >= FPoints.size()) return std::nullopt;
    return FPoints[static_cast<size_t>(Position)];
}

void TqzPolyDrawItem::SetPoints() {
    const size_t size = SizeFromCount(FNoPoints);
    FOperations.resize(size);
    FPoints.resize(size);
}

}  // namespace qz::content
