/*
 * Records path operators as subpaths of stored points. The path holds a pending move-to, which
 * becomes a subpath only when a line or curve follows. Close adds the closing line, then leaves a
 * pending move-to at the closed subpath's start, so the next segment opens a fresh subpath there.
 * Copies are deep, with one new subpath for each old one.
 */
#include "content/state/PDPath.h"

#include <algorithm>

namespace qz::content {

namespace {

// The message carried by each EPathIndexError raised here.
constexpr const char* kNoCurrentPoint = "List index out of bounds (-1)";

}  // namespace

TqzPDSubPath::TqzPDSubPath(double x1, double y1) {
    // Room for a rectangle, the commonest subpath, in one allocation.
    FPoints.reserve(5);
    FPoints.push_back({x1, y1, false});
}

void TqzPDSubPath::CountSegment() {
    // The first segment is not counted because a lone start point already counts as one: a start,
    // a LineTo and a CurveTo leave FCount at 2.
    if (FIsIncreased) ++FCount;
    FIsIncreased = true;
}

void TqzPDSubPath::LineTo(double x1, double y1) {
    FPoints.push_back({x1, y1, false});
    CountSegment();
}

void TqzPDSubPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    FPoints.push_back({x1, y1, true});
    FPoints.push_back({x2, y2, true});
    FPoints.push_back({x3, y3, false});
    CountSegment();
}

void TqzPDSubPath::ClosePath() {
    const Point& first = FPoints.front();
    // The comparison is exact: a start at (0,0) and a last point at (0,1e-12) still get a closing
    // line.
    if (LastX() != first.X || LastY() != first.Y) LineTo(first.X, first.Y);
    FClosed = true;
}

TqzPDPath::TqzPDPath(bool justMoved, double firstX1, double firstY1,
                     const std::vector<std::unique_ptr<TqzPDSubPath>>& subPathList)
    : FJustMoved(justMoved), FFirstX(firstX1), FFirstY(firstY1) {
    FSubPathList.reserve(subPathList.size());
    for (const auto& subPath : subPathList) FSubPathList.push_back(subPath->Copy());
}

std::unique_ptr<TqzPDPath> TqzPDPath::Copy() const {
    auto copy = std::make_unique<TqzPDPath>(FJustMoved, FFirstX, FFirstY, FSubPathList);
    // Not a constructor parameter, so it is carried over after construction.
    copy->FMovedByClose = FMovedByClose;
    return copy;
}

void TqzPDPath::Clear() {
    FJustMoved = false;
    FMovedByClose = false;
    FFirstX = 0;
    FFirstY = 0;
    FSubPathList.clear();
}

void TqzPDPath::MoveTo(double x, double y) {
    FJustMoved = true;
    FMovedByClose = false;
    FFirstX = x;
    FFirstY = y;
}

TqzPDSubPath& TqzPDPath::SegmentTarget() {
    if (FJustMoved) {
        FSubPathList.push_back(std::make_unique<TqzPDSubPath>(FFirstX, FFirstY));
        FJustMoved = false;
        FMovedByClose = false;
    }
    // There is neither a pending move-to nor a subpath, and nothing has been changed when this
    // throws.
    if (FSubPathList.empty()) throw EPathIndexError(kNoCurrentPoint);
    return *FSubPathList.back();
}

void TqzPDPath::LineTo(double x, double y) {
    SegmentTarget().LineTo(x, y);
}

void TqzPDPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    SegmentTarget().CurveTo(x1, y1, x2, y2, x3, y3);
}

void TqzPDPath::Close() {
    // A second Close straight after the first has nothing to close; going on would turn the
    // pending move-to into a one-point subpath.
    if (FMovedByClose) return;
    TqzPDSubPath& subPath = SegmentTarget();
    // A subpath already back at its start is closed as it is, so that its
    // last corner is joined like the others.
    subPath.ClosePath();
    // What follows a close starts a new subpath at the closed one's start,
    // rather than running on from the closed figure.
    FJustMoved = true;
    FMovedByClose = true;
    FFirstX = subPath.X(0);
    FFirstY = subPath.Y(0);
}

TqzPDSubPath* TqzPDPath::GetSubPath(int32_t index) const {
    if (index < 0 || index >= GetSubPathCount()) return nullptr;
    return FSubPathList[static_cast<size_t>(index)].get();
}

const TqzPDSubPath& TqzPDPath::LastSubPath() const {
    // A pending move-to alone makes IsCurrentPoint true but gives nothing to read here.
    if (FSubPathList.empty()) throw EPathIndexError(kNoCurrentPoint);
    return *FSubPathList.back();
}

}  // namespace qz::content
