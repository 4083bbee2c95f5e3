#pragma once
// Page stitching: the content of one page of a document (the from-page) is
// drawn on another page of the same document (the to-page), over the
// to-page's own content or beside it. Both work on the pages' dictionaries:
// the to-page gets a new /Contents array that lists a stream saving the
// graphics state, its own streams, a stream restoring the state and placing
// the from-page, and then the from-page's streams; the from-page's resources
// are entered in the to-page's resources. The from-page is left as it was.
//
// When a resource name of the from-page stands for another object on the
// to-page, entering it would make the to-page's own content draw with the
// from-page's resource. The from-page's content is then wrapped in a form
// XObject that carries the from-page's resources, and the to-page draws that
// instead, so that both pages keep their own names.
//
// Everything is read and checked before the first change: a stitch either
// happens whole or raises ExStitchError and leaves the document as it was.

#include <cstdint>
#include <optional>
#include <string>

#include "core/PDBaseExceptions.h"

namespace qz::document {

class TqzPDPage;

// The largest page side readers are required to display; a stitched page
// beyond it would not open everywhere.
inline constexpr double kMaxStitchedPageSize = 14400;
// Box coordinates beyond this are not those of a real page and would lose
// the precision the placement needs.
inline constexpr double kMaxStitchCoordinate = 1e7;
// The content wrapped for a from-page whose names collide is held whole in
// memory; a page's content beyond this is not a page's.
inline constexpr int64_t kMaxStitchedContentSize = int64_t{256} << 20;

class ExStitchError : public core::EBrevanto {
public:
    static constexpr const char* kNoArea = "A page to stitch has no area";
    static constexpr const char* kTooLarge = "The stitched page would be larger than 14400 points";
    static constexpr const char* kBadBox = "A page to stitch has a box out of range";
    static constexpr const char* kContentTooLarge = "The content of the page to stitch is too large";
    static constexpr const char* kUnreadableContent = "The content of the page to stitch cannot be read";
    using core::EBrevanto::EBrevanto;
};

// A box as its array gives it: Left, Top, Right, Bottom are entries 0 to 3.
struct TqzStitchBox {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What the side-by-side placement works out for two pages: the to-page's
// boxes afterwards and the two texts framing its own content.
struct TqzSideBySidePlan {
    TqzStitchBox MediaBox;
    std::optional<TqzStitchBox> CropBox;
    std::string Opening;
    std::string Closing;
};

// The placement of a from-page with media box `fromMedia` (crop box
// `fromCrop`) and rotation `fromRotate` beside a to-page with `toMedia`,
// `toCrop` and `toRotate`, the rotations in 0 to 359. Both pages show
// upright as each shows alone, the from-page right of the to-page, top edges
// level. The fixed texts of the usual placement are kept wherever they place
// the pages so; every other case is placed by the general rule: the to-page's
// content stays, its box grows by the from-page's displayed width on the
// side shown right and, when the from-page is taller, below.
// Rotations that are not multiples of 90 count as 0, as readers show them.
TqzSideBySidePlan PlanSideBySide(const TqzStitchBox& toMedia, const std::optional<TqzStitchBox>& toCrop,
                                 int32_t toRotate, const TqzStitchBox& fromMedia,
                                 const std::optional<TqzStitchBox>& fromCrop, int32_t fromRotate);

// Enters the resources of `fromPage` in those of `toPage` under the same
// names: fonts, graphics states, colour spaces and XObjects through the
// page's AddResource, patterns, shadings and marked-content properties
// directly. A name the to-page already uses is left as it is.
void CopyPageResources(TqzPDPage& fromPage, TqzPDPage& toPage);

// The from-page's content over the to-page's. When the to-page is narrower,
// it takes the from-page's media box (and its visible box as crop box when
// it has a crop box). Both pages must belong to the same document.
void StitchPageOnto(TqzPDPage& toPage, TqzPDPage& fromPage);
// The from-page beside the to-page, as PlanSideBySide places it.
void StitchPageBeside(TqzPDPage& toPage, TqzPDPage& fromPage);

}  // namespace qz::document
