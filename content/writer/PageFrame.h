#pragma once
// Where drawn content lands on a page: the visible box (crop box, else media
// box, else 612 by 792 points at the origin) and the page's rotation. Every
// position the writer emits goes through MapPoint, so the points of one path
// agree whatever the rotation and wherever the box lies.
#include <cstdint>
#include <string>
#include <utility>

namespace qz::document {
class TqzPDPage;
}

namespace qz::content {

struct TqzPageFrame {
    double Left = 0;    // the box's lower-left corner
    double Bottom = 0;
    double Width = 612;  // the box's sides, unrotated
    double Height = 792;
    // 0, 90, 180 or 270: a /Rotate that is not a multiple of 90 is no
    // rotation a viewer applies, so it counts as 0.
    int32_t Rotate = 0;
};

TqzPageFrame PageFrameOf(document::TqzPDPage& page);

// A position given from the visible lower-left corner of the page as it is
// shown (y upwards) in the unrotated coordinates of the page's content.
std::pair<double, double> MapPoint(const TqzPageFrame& frame, double x, double y);

// ExInvalidDrawing unless `value` is finite and within kMaxDrawingCoordinate.
void CheckDrawingNumber(double value);

// A number as content text: at most six decimals, "." whatever the locale.
std::string ContentNumber(double value);

}  // namespace qz::content
