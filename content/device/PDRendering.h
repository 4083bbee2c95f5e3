#pragma once
// The rendering entry points of the page and document models: they pick the
// box to draw, let the page's contents interpret its content on a device,
// and draw the page's printable annotations or its signature fields from
// their appearance streams. The page and document models live below this
// layer, so these are free functions taking the page or the document.
//
// Appearance streams are found by the forms layer (above this one): it
// registers a maker at start-up (AppearanceMaker); until then annotations
// draw nothing. Everything here borrows the page, document and device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/PDBaseExceptions.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDMatrix;
class TqzPDRect;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
class TqzPDPage;
}  // namespace qz::document

namespace qz::content {

class TqzPDExportDevice;
class TqzPDXObject;

// A page number outside the document.
QZ_FIXED_MESSAGE_EXCEPTION(ExPageNotFound, core::EBrevanto, "Page not found");

// The normal appearance of one annotation or widget: the form drawn for it
// and the rectangle (/Rect, y up) it goes into. Owns what it made.
class TqzAnnotAppearance {
public:
    virtual ~TqzAnnotAppearance() = default;
    // None without a /Rect array.
    virtual core::TqzPDRect* GetDestRect() = 0;
    // None when the annotation has no appearance for `state`.
    virtual TqzPDXObject* GetXObject() = 0;
};

// Makes the appearance of `annot` (a resolved annotation dictionary on
// `page`) for the appearance state `state` (empty: the annotation's /AS
// decides).
using TqzAppearanceMaker = std::function<std::unique_ptr<TqzAnnotAppearance>(
    document::TqzPDDocument& document, document::TqzPDPage& page, core::TqzPDBaseObject* annot,
    const std::string& state)>;
// The process-wide maker, empty until the forms layer fills it.
TqzAppearanceMaker& AppearanceMaker();

// /Kids of annotations and fields nest a few levels; a cycle through /Kids
// must not exhaust the stack.
inline constexpr int32_t kMaxAppearanceNesting = 32;

// Where an appearance goes: the matrix that fits the form's `BBox`, as its
// own `Matrix` (none: the identity) transforms it, onto the annotation's
// `Rect` (either corner order), to be applied after the form's matrix.
// False, and nothing to draw, for a box, matrix or rectangle without area or
// a fit that is not finite.
bool AppearanceMatrix(const core::TqzPDRect& BBox, const core::TqzPDMatrix* Matrix, const core::TqzPDRect& Rect,
                      core::TqzPDMatrix& Placement);

// ---- page level ----

// DisplaySlice with all four slice values -1.
bool Display(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
             bool RenderAnnots, bool Printing, bool Crop, bool UseMediaBox);
// Draws the page (or the slice of it in device pixels) on `OutDev` when the
// device accepts it: rotation is `Rotate` plus the page's /Rotate, the
// content is clipped to the page's display box (its crop box within its media
// box; the page model says how missing and empty boxes fall back), then the
// annotations (`RenderAnnots`, those to print when `Printing`) or the
// signature fields are drawn. A page without contents is drawn blank with
// its annotations. False when the page's drawing budget or another drawing
// bound left part of the page undrawn (LastPageDrawing in DrawingBudget.h
// names them; the device refusing the page is not that).
bool DisplaySlice(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                  bool RenderAnnots, bool Printing, int32_t SliceX, int32_t SliceY, int32_t SliceW, int32_t SliceH,
                  bool Crop, bool UseMediaBox);
// The page box to draw into `Box`: the whole media box (`UseMediaBox`) or
// display box without a slice (SliceW or SliceH negative), else the part of it
// the slice covers for that rotation; `Crop` is set when the whole crop box
// is taken.
void MakeBox(document::TqzPDPage& page, double hDPI, double vDPI, int32_t Rotate, bool UseMediaBox, bool UpsideDown,
             int32_t SliceX, int32_t SliceY, int32_t SliceW, int32_t SliceH, core::TqzPDRect& Box, bool& Crop);
// The field value that chooses the appearance state of annotation `ObjNum`:
// /V (a string's bytes or a name) of the first /Annots entry that is that
// object or has it among its /Kids; empty without an interactive form.
std::string FindInAcroForms(document::TqzPDPage& page, uint32_t ObjNum);
// Draws the annotations of /Annots: when `Printing`, those whose /F sets the
// print flag; else, as a reader shows the page, all but those not to be
// viewed. Never those flagged invisible or hidden, or whose optional content
// (/OC) is off.
void RenderAnnots(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                  core::TqzPDRect* PageRect, bool Printing = false);
// Draws the signature fields (/FT /Sig) of /Annots.
void RenderSign(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                core::TqzPDRect* PageRect);
// Draws one annotation or field (or the kids of a field) from its
// appearance, in its own appearance state (/AS) or else `Value`, fitted to
// its /Rect; hidden and invisible ones, those not to be viewed (as the
// screen shows a page) and those whose optional content is off are
// skipped, and so is an appearance whose drawing fails.
// The state it draws with maps the appearance onto the page as the page's
// content is mapped (`hDPI`, `vDPI`, `Rotate`, `PageRect`).
void RenderField(document::TqzPDPage& page, core::TqzPDBaseObject* annotBaseObject, const std::string& Value,
                 TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate, core::TqzPDRect* PageRect);

// ---- document level ----

// The page's Display, then its resources freed when it inherits nothing;
// false when the page was drawn in part. ExPageNotFound for a page outside
// the document.
bool DisplayPage(document::TqzPDDocument& document, TqzPDExportDevice& ExportDev, int32_t PageNum, double hDPI,
                 double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots);
// DisplayPage for each page from FirstPage to LastPage; none when LastPage
// is below FirstPage.
void DisplayPages(document::TqzPDDocument& document, TqzPDExportDevice& ExportDev, int32_t FirstPage,
                  int32_t LastPage, double hDPI, double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop,
                  bool Printing, bool RenderAnnots);
// Offered beside the page's DisplaySlice; does nothing (slices are drawn
// through the page).
void DisplaySlice(document::TqzPDDocument& document, TqzPDExportDevice& ExportDev, int32_t PageNum, double hDPI,
                  double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots,
                  int32_t SliceX, int32_t SliceY, int32_t SliceW, int32_t SliceH);

}  // namespace qz::content
