#pragma once
// TqzPDImageDevice: the page rendering device. The interpreter drives it
// like any output device; it draws what it is told onto a Cairo canvas:
// paths (filled, stroked, clipped), colours through the state's colour
// spaces, opacities, form XObjects with their matrix and bounding box,
// transparency groups and soft masks, images, text through glyph outlines,
// shadings and tiling patterns. At EndPage it writes the page as PNG into
// its target stream (when it has one) and keeps the canvas for GetCanvas.
//
// The device borrows the target stream, states, forms, images and fonts it
// is handed; it owns its canvas, its glyph outlines, what it keeps of the
// page's drawing to put down again (KeptPictures.h) and the soft-mask and
// image surfaces it makes.
//
// Size: a page larger than kMaxRenderPixels (or wider or taller than Cairo
// can address) is refused with ERenderTooLarge at StartPage; nothing is
// drawn or written then. Refusing, rather than drawing smaller, keeps the
// picture's size what the caller asked for or tells them plainly.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/colour/PDTypes.h"
#include "content/device/PDExportDevice.h"
#include "content/render/ClipCost.h"
#include "content/render/ClipLayers.h"
#include "content/render/DrawingInputs.h"
#include "platform/CairoCanvas.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
class TqzPDElement;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
class TqzPDResource;
}  // namespace qz::document

namespace qz::content {

class TqzGlyphOutlines;
class TqzKeptPictures;
class TqzPDPattern;
class TqzType3Painter;
struct TqzPixelBox;
struct SoftMaskParams;

// Pixels one rendered page may have: an A3 page at 600 dots per inch
// (70 megapixels) fits, a 200-inch poster at 600 dots per inch does not;
// 4 bytes a pixel, so at most 512 MiB for the canvas.
inline constexpr int64_t kMaxRenderPixels = int64_t{1} << 27;
// Form XObjects, groups, soft masks and pattern cells drawn inside one
// another: as deep as pdftoppm draws forms; the interpreter refuses cycles
// and the budget bounds the work, this bounds plain depth. A deeper one is
// left out and the page marked drawn in part.
inline constexpr int32_t kMaxDrawNesting = 100;

// Transparency groups drawn apart inside one another, each on a surface of
// its own as large as the clip; deeper groups draw straight onto the one
// below, so a hostile nest cannot take gigabytes.
inline constexpr int32_t kMaxGroupDepth = 8;
// Pixels of the group surfaces alive at once (a group's own, the copy of
// what lies under it and its alpha drawn alone): 1 GiB at 4 bytes a pixel,
// a few page-sized groups at print resolution. A group that would pass it
// draws straight onto the one below.
inline constexpr int64_t kMaxGroupPixels = int64_t{1} << 28;
// Groups of a page drawn a second time for their own alpha (blended, not
// isolated): each nested one doubles the drawing of what it holds, so past
// this they draw straight onto the one below.
inline constexpr int32_t kMaxGroupRedraws = 64;
// Soft masks held at once by the state (the one in force and those saved by
// q), each at most as large as the clip; past it a new mask is not made and
// the one in force stays.
inline constexpr int32_t kMaxLiveSoftMasks = 16;
// Pixels of the surfaces one page may make to draw groups and the objects
// of knockout groups apart, in canvases of the page: a page of dozens of
// page-sized groups (and any number of small ones) draws as it should, one
// of thousands ends in seconds, at any resolution. Past it groups draw
// straight onto the one below, and the objects of knockout groups are
// composed as in any group. An object drawn apart only for its soft mask is
// not charged: its surface takes in no more than its painting does.
inline constexpr int64_t kMaxApartCanvases = 64;
// The same bound never below this many pixels, so that a thumbnail draws
// what a larger picture of the page does.
inline constexpr int64_t kMinApartPixels = int64_t{1} << 22;
// Contexts one page may replace after Cairo failed an operation: each
// replacement may copy the whole canvas and lays every clip in force again,
// so a page of thousands of failing operations would take minutes. Past it
// the page draws nothing more; its picture is still written.
inline constexpr int32_t kMaxPageRenewals = 16;
// Clips of the page's own level kept (each as a copy of its path) to be
// laid again when the context is replaced: a real page has a few hundred in
// force at once, a hostile one millions, far more memory than its content
// stream. Past it the context is not replaced until restores drop the clips
// that were not kept, as drawing without them would paint outside them.
inline constexpr size_t kMaxPageClips = 4096;
// Outline items of a string's glyphs filled or stroked at once: a string is
// painted in parts of about this many, as a clip's mask is made in batches
// (kClipLayerBatchItems), Cairo's scan of pieces crowding its rows costing
// the square of their number (a packed page showing a million glyphs in one
// string took 21 s and 2.6 GB as one fill). Glyphs of two parts that
// overlap compose as those of two strings do.
inline constexpr size_t kTextPartItems = kClipLayerBatchItems;
// A string's part of at least this many items is measured for its scan as
// a clip's mask is (its curves flattened, its crowd band by band); a
// shorter one by the rows its glyphs cross, which it adds as it goes.
inline constexpr size_t kTextMeasuredItems = 4096;
// Paths of at least this many points, not along the axes, are measured for
// the pieces crowding their rows, which Cairo's scan pays about the square
// of (100,000 thin triangles set upon one another in one fill of a 6 KB
// page took 18 s, as many curves over a minute and gigabytes): fewer cost
// a few tens of nanoseconds a row however they crowd.
inline constexpr int32_t kCrowdMeasuredPoints = 64;

// What the device counts of its drawing, for tests and tools to read.
struct TqzRenderCounts {
    // Drawing operations Cairo failed (putting the page's context into an
    // error state) since the device was made; the pages went on without
    // them (see kMaxPageRenewals).
    int32_t ContextFailures = 0;
    // The rest on the page being drawn so far. Pixels of all the surfaces
    // made for transparency groups, for the objects of knockout groups and
    // for soft-masked objects: what drawing them apart has cost.
    int64_t SurfacePixelsMade = 0;
    // Type 3 glyph procedures interpreted (a glyph put down from its kept
    // picture runs none), and kept pictures put down.
    int64_t Type3ProceduresRun = 0;
    int64_t Type3PicturesPutDown = 0;
    // Soft masks drawn (a mask set again is not drawn again), and the
    // pixels of the surfaces they took.
    int32_t SoftMasksDrawn = 0;
    int64_t MaskPixelsMade = 0;
    // Transparency groups whose content was drawn apart (a group put down
    // again from what was kept is not drawn again).
    int32_t GroupsDrawnApart = 0;
    // Times a bound left something out: content nested too deep, groups,
    // knockout objects and soft masks past their bounds. A drawing that met
    // one is not kept, as its picture depends on where it was drawn.
    int64_t BoundsMet = 0;
};

// A page too large to render at the asked resolution.
class ERenderTooLarge : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class TqzPDImageDevice : public TqzPDExportDevice {
public:
    // Draws into `target` (the page as PNG at EndPage; nothing when null).
    // The EMF+ setting and the third flag are accepted and ignored: the
    // picture is always a bitmap. `antiAliasing` smooths edges of paths,
    // text and images.
    TqzPDImageDevice(platform::Stream* target, bool dualEMFPlus, bool unused, bool antiAliasing);
    ~TqzPDImageDevice() override;

    // The document's fonts (name without blanks to full name), kept.
    void SetFontList(std::map<std::string, std::string> fonts) { FFontList = std::move(fonts); }
    const std::map<std::string, std::string>& GetFontList() const { return FFontList; }
    // After EndPage: the page's pixels, white background; none before a page
    // was drawn.
    const platform::CairoCanvas* GetCanvas() const { return FCanvas.get(); }
    // Soft masks alive now (the one in force and those saved with it).
    int32_t GetLiveSoftMasks() const { return *FLiveMasks; }
    // Pixels of the transparency-group surfaces alive now.
    int64_t GetGroupPixels() const { return FApart.GroupPixels; }
    const TqzRenderCounts& GetCounts() const { return FCounts; }
    int32_t GetContextFailures() const { return FCounts.ContextFailures; }
    int64_t GetSurfacePixelsMade() const { return FCounts.SurfacePixelsMade; }
    int64_t GetType3ProceduresRun() const { return FCounts.Type3ProceduresRun; }
    int64_t GetType3PicturesPutDown() const { return FCounts.Type3PicturesPutDown; }
    int32_t GetSoftMasksDrawn() const { return FCounts.SoftMasksDrawn; }
    int64_t GetMaskPixelsMade() const { return FCounts.MaskPixelsMade; }
    int32_t GetGroupsDrawnApart() const { return FCounts.GroupsDrawnApart; }
    // Clips of very many pieces drawn as layers (ClipLayers.h), or as paths.
    void SetClipLayers(bool layers) { FClipLayers.SetEnabled(layers); }
    int64_t GetClipLayersOpened() const { return FClipLayers.Opened(); }
    // Whether what is drawn is kept and put down again where it is met
    // again (the default: soft masks, groups and Type 3 glyphs), or each
    // drawing made anew, as a reference to compare with: the pictures are
    // the same either way.
    void SetKeepPictures(bool keep);
    // The same for Type 3 glyphs alone: each shown glyph runs its procedure.
    void SetKeepType3Glyphs(bool keep);
    // ERenderTooLarge unless a canvas of width × height pixels is allowed.
    static void CheckRenderSize(double width, double height);

    void SetDefaultCTM(const core::TqzPDMatrix& Matrix) override;
    void StartPage(int32_t nPage, TqzPDState& State) override;
    void EndPage() override;
    void SaveState(TqzPDState& State) override;
    void RestoreState(TqzPDState& State) override;
    void ResetDevice(TqzPDState& State) override;

    void Stroke(TqzPDState& State) override;
    void Fill(TqzPDState& State) override;
    void EvenOddFill(TqzPDState& State) override;
    void Clip(TqzPDState& State) override;
    void EvenOddClip(TqzPDState& State) override;
    void ClipToStrokePath(TqzPDState& State) override;
    void ClearSoftMask(TqzPDState& State) override;
    // A gs's /BM (when the interpreter hands its dictionary over) becomes
    // the Cairo operator of what is painted until the Q that pops it.
    void UpdateFillOpacity(TqzPDState& State) override;

    void ProcessShadingPattern(TqzPDState& State, TqzPDShadingPattern* AshadingPattern,
                               const core::TqzPDMatrix& ACTM, bool IsSCN) override;
    void DoPathShade(TqzPDState& State) override;

    void BeginStringOp(TqzPDState& State) override;
    void EndStringOp(TqzPDState& State) override;
    void BeginString(TqzPDState& State, const std::string& Str) override;
    void EndString(TqzPDState& State) override;
    void DrawChar(TqzPDState& State, double X, double Y, double Dx, double Dy, int32_t Code,
                  const std::string& CharName) override;
    void BeginTextObject(TqzPDState& State) override;
    void EndTextObject(TqzPDState& State) override;
    // A glyph is drawn once for its size, turn, sub-pixel position, colours
    // and line style, and its picture put down again for the same glyph,
    // where its procedure's drawing depends on nothing else; any other
    // glyph runs its procedure each time.
    void DrawType3Glyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                        document::TqzPDResource* Resources) override;
    // Colours set by a glyph procedure being kept make its picture one in
    // colour.
    void UpdateFillColorSpace(TqzPDState& State) override;
    void UpdateStrokeColorSpace(TqzPDState& State) override;
    void UpdateFillColor(TqzPDState& State) override;
    void UpdateStrokeColor(TqzPDState& State) override;

    void DrawImage(TqzPDState& State, TqzPDImage& Image) override;
    void DrawFormXObject(TqzPDState& State, TqzPDForm& Form) override;

private:
    // The bounds met so far, those of the interpreter among them, and
    // where drawing is: taken when a drawing starts.
    struct BoundsWatch {
        // Bounds decided by where the drawing is (nesting, groups drawn
        // apart and their pixels), and those decided by what the page did
        // before (its spent bounds, streams drawn inside themselves).
        int64_t PlaceBounds = 0;
        int64_t PastBounds = 0;
        TqzBoundsPlace Place;
    };
    struct Level;
    struct Target;
    struct ImageCache;
    struct GroupDrawing;
    class GroupScope;

    class MaskScope;
    struct PageClip;
    // Type 3 glyphs are drawn by a painter of their own, which draws with
    // this device's context and budget.
    friend class TqzType3Painter;

    // The matrix from the state's user space to the current target's pixels.
    struct Affine {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    };
    static cairo_matrix_t CairoMatrix(const Affine& m);
    Affine DeviceMatrix(const TqzPDState& State) const;
    static Affine Multiply(const Affine& first, const Affine& then);
    static bool Invertible(const Affine& m);
    // Sets the context's matrix to `m`; false (and identity) when singular.
    bool SetMatrix(const Affine& m);

    // Whether drawing can go on. Cairo puts a context into an error state
    // for good when an operation fails; at the page's own level the context
    // is then replaced, keeping the page's pixels, saves and clips (one
    // failed operation never empties the rest of the page), while inside a
    // form, group or pattern cell nothing more is drawn until it returns
    // there.
    bool Ready();
    // Puts a fresh context with the page's saves and clips in place of the
    // canvas's broken one; whether it can draw.
    bool RenewContext();
    // Drawing straight onto the page's canvas, outside any form, group,
    // pattern cell or soft mask: where Ready can replace the context.
    bool AtPageLevel() const;
    // Clips the context to its current path (by the even-odd rule when
    // `evenOdd`); a clip of the page's own level is remembered for Ready.
    void ClipCurrentPath(bool evenOdd);
    // Clips the context to `given`, its current path in pixels; `shapes`,
    // when given, divides it into shapes joined as a clipping text mode's
    // glyphs are.
    void ClipPath(std::shared_ptr<cairo_path_t> given, bool evenOdd, const TqzPathShapes* shapes);
    // A bound on the boxes clips and paths make left something out: the
    // page is drawn in part, and what met it is not kept.
    void MeetBoxBound();
    // Hands the current path (in pixels) to Cairo as the boxes it fills
    // when it runs along the axes, the sweep charged; `given` as for
    // BoxRectilinearPath. False, the path dropped, when it fills too many
    // boxes or the budget is spent.
    bool BoxCurrentPath(bool evenOdd, std::shared_ptr<cairo_path_t>* given = nullptr);

    // The state's path as the context's current path, in pixels; with
    // `box`, the box CurrentPathBox(0) gives for it.
    void AppendPath(const TqzPDState& State, TqzPixelBox* box = nullptr);
    // A path that is one rectangle along the pixel grid as a rectangle of
    // whole pixels, whose box goes to `box` when given; false (nothing
    // appended) for any other path.
    bool AppendSnappedRectangle(const TqzPDState& State, TqzPixelBox* box = nullptr);
    // The segments of a thin line along the grid (`width` in pixels) as
    // rectangles of whole pixels.
    void AppendSnappedLines(const TqzPDState& State, const Affine& m, double width);
    // The box a stroke of the state's path covers (under `m`) as the
    // context's current path: Cairo cannot turn a stroke into a path.
    void AppendStrokeBox(const TqzPDState& State, const Affine& m);
    void StrokePath(TqzPDState& State);
    // `alongGrid`: the path stroked runs along the pixel grid (the glyph
    // outlines of stroked text never count as such).
    void SetStrokeStyle(const TqzPDState& State, const Affine& m, bool alongGrid);
    // How far, in pixels, a stroke of the state's path may reach past the
    // path under `m` (at least one pixel, at most kMaxPixelCoordinate).
    static double StrokeReach(const TqzPDState& State, const Affine& m);
    // Every segment of the state's path is a horizontal or vertical line
    // on the canvas.
    static bool RunsAlongGrid(const TqzPDState& State, const Affine& m);
    void FillPath(TqzPDState& State, bool evenOdd);
    // Charges filling (`reach` 0) or stroking the state's path under `m`,
    // whose pixels lie in `box`, at `opacity` to the budget of the stream
    // asking for it (PaintCost.h), `scanned` when Cairo scan-converts it
    // (it is not a rectangle on whole pixels), with `extraWork` beside:
    // the pieces a stroke is cut into (StrokePieces.h), or Cairo's own
    // work for a paint whose scan is not charged; false when the budget is
    // spent and nothing is to be painted.
    bool ChargePath(const TqzPDState& State, const Affine& m, const TqzPixelBox& box, double reach, double opacity,
                    bool scanned, double extraWork = 0);
    // The pixels the context's current path (in pixels) reaches, grown by
    // `reach` and a pixel for smoothed edges; none when neither a budget
    // nor a glyph's ink asks for it.
    TqzPixelBox CurrentPathBox(double reach) const;
    // Whether paths are measured at all: for a budget or a glyph's ink.
    bool PathBoxWanted() const;
    void ClipPath(TqzPDState& State, bool evenOdd);
    // Runs `draw(alpha)` once, through the current soft mask when there is
    // one; the context's current path (grown by `margin` pixels) bounds it.
    // `draw` paints at the constant opacity `alpha` it is handed: the
    // object's own `opacity`. In a knockout group a draw that is not
    // `bounded` by the current path (it paints a surface or group) knocks
    // out through KnockOut; it is then handed full opacity, as its shape
    // must not fade with it, and KnockOut applies `opacity`. `fillsPath`:
    // what `draw` covers is the fill of the current path.
    template <typename Draw>
    void Painted(Draw&& draw, double opacity, double margin = 0, bool bounded = true, bool fillsPath = false);
    // Painted without the knockout: `draw` through the soft mask.
    template <typename Draw>
    void Masked(Draw&& draw, double margin);
    // The constant opacity of fills (or strokes).
    static double Opacity(const TqzPDState& State, bool stroke);
    // Sets the source to the fill (or stroke) colour at opacity `alpha`.
    void SetColourSource(const TqzPDState& State, bool stroke, double alpha);
    // Sets the source to `rgb` at opacity `alpha`, through the state's
    // transfer.
    void SetSourceRGB(const TqzPDState& State, const TqzRGB& rgb, double alpha);
    // Paints what `draw` paints through the state's transfer: apart, its
    // pixels adjusted, then put down (simply drawn without a transfer).
    void ThroughTransfer(const TqzPDState& State, const std::function<void()>& draw);
    // Paints the fill (or stroke) of the state's path, or of the context's
    // current path when `pathReady`, when its colour is a pattern; false
    // when the colour is not a pattern (nothing was done).
    bool PaintPattern(TqzPDState& State, bool stroke, bool evenOdd, bool pathReady = false);
    // Whether the fill (or stroke) colour is a pattern.
    static bool IsPatternColour(const TqzPDState& State, bool stroke);
    // Paints the fill (or stroke) colour's pattern over the context's current
    // path (`fillPath`) or over the whole clip; nothing when the colour names
    // no usable pattern.
    void PatternOver(TqzPDState& State, bool stroke, bool evenOdd, bool fillPath);
    // The pattern space of the content being drawn to canvas pixels.
    Affine PatternBase() const { return Multiply(FPatternSpace, FBase); }

    // Nested drawing of a content stream (forms, soft masks, pattern cells).
    void Interpret(core::TqzPDBaseObject* stream, document::TqzPDDocument* doc, core::TqzPDElement* parent,
                   document::TqzPDResource* resources, TqzPDState& State);
    document::TqzPDResource* CurrentResources(document::TqzPDDocument* doc);
    // Sets the soft mask of the gs being applied, whose group is `Form`:
    // the one kept from an earlier gs when it is the same, else drawn.
    void DrawSoftMask(TqzPDState& State, TqzPDForm& Form);
    // The mask of `Form` (in its state `inner`) drawn over the pixels `box`
    // (x0, y0, x1, y1) of the current target; none when it cannot be made.
    std::shared_ptr<cairo_surface_t> RenderSoftMask(TqzPDState& inner, TqzPDForm& Form,
                                                    document::TqzPDResource* resources, const SoftMaskParams& params,
                                                    const int32_t (&box)[4]);
    // The mask's group drawn over its backdrop on a surface of the pixels
    // `box`; none when it cannot be made.
    std::shared_ptr<cairo_surface_t> DrawMaskGroup(TqzPDState& inner, TqzPDForm& Form,
                                                   document::TqzPDResource* resources, const SoftMaskParams& params,
                                                   const int32_t (&box)[4]);
    // The resources a mask's group is drawn with: its own, else its
    // caller's.
    document::TqzPDResource* MaskResources(TqzPDForm& Form);
    // The key of a soft mask set in `State` (see DrawingInputs.h): what its
    // group's drawing reads, its dictionary, group and resources, the outer
    // mask it is taken with, the matrix `m` and its box in pixels.
    TqzDrawingInputs MaskKey(const TqzPDState& State, TqzPDForm& Form, document::TqzPDResource* resources,
                             const Affine& m, const int32_t (&box)[4], const void* outer) const;
    // Sets the part of `mask` past the box of the mask's group `Form` (in
    // its state `inner`) to the value `outside`.
    void OutsideBox(cairo_surface_t* mask, const TqzPDState& inner, TqzPDForm& Form, uint8_t outside);
    // An A8 mask surface over the pixels `box` and one around them.
    std::shared_ptr<cairo_surface_t> NewMaskSurface(const int32_t (&box)[4]);
    // The mask in force at the Do of the group being drawn straight, when
    // drawing is on that group's context; masks set there are taken with it.
    std::shared_ptr<cairo_surface_t> OuterMask() const;
    // `mask` times `outer` over the clip; none when it cannot be made.
    std::shared_ptr<cairo_surface_t> TimesMask(const std::shared_ptr<cairo_surface_t>& mask,
                                               const std::shared_ptr<cairo_surface_t>& outer);
    // Masks `cr`'s source with the soft mask `mask`; the target's pixel
    // (X, Y) is (X + x, Y + y) in `cr`'s device space.
    static void MaskSource(cairo_t* cr, cairo_surface_t* mask, double x, double y);
    // The /SMask dictionary of the gs being applied, when the interpreter
    // hands it over.
    const core::TqzPDDictionary* SoftMaskDictionary() const { return FCurrentSMaskDict; }
    void DrawGroupOrForm(TqzPDState& State, TqzPDForm& Form);
    // A transparency group: its objects drawn on a surface of their own,
    // over a clear backdrop (isolated) or over a copy of what lies under
    // the group (not isolated), then put down as one object with the blend
    // mode, opacity and soft mask in force at the Do. `inner` is the form's
    // state, clipped to its box.
    void DrawGroup(TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources, bool isolated,
                   bool knockout, double alpha);
    // How the group is to be drawn, from the blend mode, opacity, soft mask
    // and clip in force and the limits.
    GroupDrawing PlanGroup(const TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources,
                           bool isolated, bool knockout, double alpha);
    // The key of a group drawn over nothing within the whole pixels `box`
    // (see DrawingInputs.h): what its content reads of its state `inner`,
    // its form and resources, its matrix and pattern space, and knockout.
    TqzDrawingInputs GroupKey(const TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources,
                              const std::array<int32_t, 4>& box, bool knockout) const;
    void DrawGroupContent(const GroupDrawing& group, TqzPDState& state);
    // The group on a surface of its own: the one kept when found, else
    // drawn (and kept when it may be); the caller destroys it.
    cairo_pattern_t* GroupResult(TqzPDState& inner, GroupDrawing& group);
    // The group drawn on a surface of its own; the caller destroys it.
    cairo_pattern_t* DrawGroupApart(TqzPDState& inner, const GroupDrawing& group);
    // Keeps `result`, the group drawn over nothing, when its drawing,
    // watched from `watch`, may be kept (see Keepable).
    void KeepGroup(const GroupDrawing& group, cairo_pattern_t* result, const BoundsWatch& watch);
    // The group of a soft mask (`Form`, in its state `inner`) drawn over
    // nothing within the pixels `box` and kept as a group met as content
    // is, when that comes to the same as drawing it over the mask's
    // backdrop; none otherwise, and past the limits on groups. The caller
    // destroys it.
    cairo_pattern_t* GroupForMask(TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources,
                                  const int32_t (&box)[4]);
    // Pushes the group's surface, holding a copy of what lies under it when
    // the group is not isolated; returns the copy of that backdrop the group
    // keeps, if any.
    std::shared_ptr<cairo_surface_t> PushGroupSurface(const GroupDrawing& group);
    // Takes `backdrop` out of `result`, the group drawn over it, with the
    // group's own alpha from drawing it again in `fresh` over nothing; the
    // decisions on the limits its first drawing took start at
    // `firstDecision`.
    void TakeOutBackdrop(cairo_pattern_t* result, cairo_surface_t* backdrop, TqzPDState& fresh,
                         const GroupDrawing& group, size_t firstDecision);
    // Puts down `result` with the blend mode, opacity and soft mask in force.
    void PutDownGroup(cairo_pattern_t* result, const GroupDrawing& group);
    // Puts down `result`, a group drawn with Normal blending over a copy of
    // what lies under it, at opacity `alpha` through the soft mask in force.
    void PutDownOverBackdrop(cairo_pattern_t* result, double alpha);
    // Puts `object` (a group just popped, in canvas pixels, drawn at full
    // opacity) onto a knockout group at `opacity`: it replaces what lies
    // under its shape (wherever it has any alpha) instead of being composed
    // over it, so that at opacity 0 it leaves the group's initial backdrop
    // there. Under a soft mask the shape is taken through the mask, as
    // other readers do: a half-covering mask replaces half of what lies
    // below. In a group that is not isolated the object (drawn without the
    // mask) is first blended, with the blend mode in force, with the
    // group's initial backdrop, and that replaces what lies under the
    // shape.
    void KnockOut(cairo_pattern_t* object, double opacity);
    // Adds the pixels of a surface just made for drawing apart to
    // GetSurfacePixelsMade.
    void CountSurface(cairo_surface_t* surface);
    // A decision on the limits: what `decide` says, unless the group being
    // drawn is drawn again; then what was decided at this point the first
    // time.
    template <typename Decide>
    bool WithinLimits(Decide&& decide);
    // Whether surfaces of `pixels` more and `redraws` more groups drawn
    // again for their alpha stay within the bounds of this page
    // (kMaxApartCanvases, kMaxGroupRedraws); charged when they do.
    bool ChargeApart(int64_t pixels, int32_t redraws);
    // Pixels of the page's canvas, and its sides; none before a page.
    int64_t CanvasPixels() const;
    int64_t CanvasWidth() const;
    int64_t CanvasHeight() const;
    // Whether the object about to be painted in a knockout group may knock
    // out: in place, or apart on surfaces as large as the clip within the
    // bound.
    bool MayKnockOut(bool inPlace);
    // A path that is one rectangle along the pixel grid, in pixels (not
    // snapped); false for any other path.
    bool GridRectangle(const TqzPDState& State, double& x0, double& y0, double& x1, double& y1) const;
    // The path is a rectangle that takes in every pixel of the canvas.
    bool CoversCanvas(const TqzPDState& State) const;
    // Clips to the form's box in the form's state `inner`.
    void ClipToBBox(TqzPDState& inner, TqzPDForm& Form);
    // One cell of a tiling pattern: its content onto `cell`, whose matrix
    // takes pattern space to the cell's pixels.
    void DrawPatternCell(TqzPDPattern& pattern, cairo_t* cell, bool fine);

    // Adds to a key what a drawing reads of the target beside the state:
    // its anti-aliasing and whether it is a fine pattern cell.
    void AddTargetInputs(TqzDrawingInputs& key) const;
    BoundsWatch WatchBounds() const;
    TqzBoundsPlace BoundsPlace() const;
    // Whether a drawing watched from `watch` may be kept: not when it met a
    // bound decided by what the page did before or the page's drawing
    // budget is spent; else with `place` none, or where alone it may be put
    // down again when it met a bound decided by where it was drawn.
    bool Keepable(const BoundsWatch& watch, TqzKeptPlace& place) const;
    // While a glyph of a clipping text mode is drawn: adds the shape the
    // state's path fills (or the box its stroke covers) to the text's clip;
    // true when the mode only clips, so nothing is to be painted. False
    // otherwise.
    bool TakeGlyphShape(const TqzPDState& State, bool stroke);
    // The same for the context's current path (in pixels).
    bool TakeGlyphShape();

    // Text: glyphs of a string gather into one path, painted when the
    // string ends. Anything else drawn first (a Type 3 glyph's procedure)
    // or a string cut short by an error drops what was gathered.
    void PaintText(TqzPDState& state);
    void DropText();
    // Whether a glyph of outline points `pts` (text space) put on the page
    // by `m` can show within FTextReach.
    bool GlyphMayShow(const Affine& m, const std::vector<double>& pts) const;
    // Work of scanning the current path (appended from the state's, when
    // that has kCrowdMeasuredPoints or more) over its rows, grown by
    // `reach`, within the clip: its pieces crowding them cost `crowdWork`
    // per 1,048,576 pairs a row. None for a path along the axes, which
    // Cairo fills as boxes.
    double CrowdedScanWork(const TqzPDState& State, double reach, int64_t crowdWork);
    // Adds the context's current path (in pixels) to the glyphs of the
    // text object's clip.
    void AddPathToTextClip();
    // Whether a glyph of `items` outline items joins the text clip; past
    // kMaxTextClipItems none does, and what was gathered is let go.
    bool GatherForTextClip(size_t items);

    platform::Stream* FTarget;
    bool FAntiAliasing;
    std::map<std::string, std::string> FFontList;
    std::unique_ptr<platform::CairoCanvas> FCanvas;
    cairo_t* FCr = nullptr;
    // Page user space after the CTM (y up) to canvas pixels (y down).
    Affine FBase;
    // The default space of the content being drawn (the page's, a form's,
    // a pattern cell's) in the space FBase takes to pixels: patterns are
    // placed in it.
    Affine FPatternSpace;
    double FPageHeight = 0;
    int32_t FPageNum = 0;
    document::TqzPDDocument* FDocument = nullptr;
    std::vector<document::TqzPDResource*> FResources;
    int32_t FNesting = 0;
    int32_t FGroupDepth = 0;
    // Drawing straight into a knockout group: each object replaces what is
    // under it (paths do so through Cairo's SOURCE operator, objects that
    // paint a surface through KnockOut).
    bool FKnockout = false;
    // Drawing into a pattern cell finer than the device's pixels: fills keep
    // their exact shape, their cover averaged down later, instead of being
    // snapped out to whole pixels of the cell.
    bool FFineCell = false;
    // The initial backdrop of the knockout group being drawn when it is not
    // isolated (in the group surface's pixels), else none.
    std::shared_ptr<cairo_surface_t> FKnockoutBackdrop;
    // What drawing apart has taken of the page's bounds.
    struct ApartCharges {
        // Pixels of the group surfaces alive (see kMaxGroupPixels).
        int64_t GroupPixels = 0;
        // Groups of this page drawn again for their alpha (see
        // kMaxGroupRedraws) and pixels of the surfaces drawing apart will
        // take (see kMaxApartCanvases), both counted when decided.
        int32_t GroupRedraws = 0;
        int64_t ApartPixels = 0;
        // The decisions on the limits taken while groups are drawn the
        // first time, replayed when they are drawn again for their alpha:
        // the counts have moved on meanwhile, and two drawings that disagree
        // would take out a backdrop that was never put in.
        std::vector<bool> Decisions;
        // Groups in their first drawing, whose decisions are kept.
        int32_t Recording = 0;
        bool Replaying = false;
        size_t Next = 0;
        // Bounds met that are decided by where a drawing is, and those
        // decided by what the page spent (see Keepable).
        int64_t PlaceBoundsMet = 0;
        int64_t SpentBoundsMet = 0;
    };
    ApartCharges FApart;
    TqzRenderCounts FCounts;
    // Soft masks alive (see kMaxLiveSoftMasks); shared with their deleters.
    std::shared_ptr<int32_t> FLiveMasks = std::make_shared<int32_t>(0);

    // One entry per SaveState on the current target; FFloor marks where the
    // levels of the target being drawn start.
    std::vector<Level> FLevels;
    size_t FFloor = 0;
    // The clips made at the page's own level that are in force, oldest first.
    std::vector<PageClip> FPageClips;
    // The lowest save level holding a page clip not kept (see
    // kMaxPageClips); kNoLevel when every one is.
    static constexpr size_t kNoLevel = static_cast<size_t>(-1);
    size_t FUnkeptClipLevel = kNoLevel;
    // Contexts replaced on this page (see kMaxPageRenewals).
    int32_t FPageRenewals = 0;
    // What the clips laid by content on the current target cost each paint
    // and save (ClipCost.h); the levels keep it with the saves.
    TqzClipCost FClips;
    // Clips of very many pieces drawn as layers, open on the targets.
    TqzClipLayers FClipLayers;
    // The current soft mask (alpha in the target's pixels), shared with the
    // levels that saved it. It covers its box and one pixel around it, which
    // holds the mask's value everywhere outside the box.
    std::shared_ptr<cairo_surface_t> FMask;
    // The mask in force at the Do of the group being drawn straight (past
    // the limits on groups), which the masks it sets are taken with.
    std::shared_ptr<cairo_surface_t> FOuterMask;
    cairo_t* FOuterCr = nullptr;
    // Soft masks, groups and Type 3 glyphs kept for being put down again.
    std::unique_ptr<TqzKeptPictures> FKept;

    // A shading handed over by the sh operator, painted at DoPathShade.
    TqzPDShadingPattern* FShading = nullptr;
    core::TqzPDMatrix FShadingCTM;

    std::unique_ptr<TqzGlyphOutlines> FGlyphs;
    bool FTextPending = false;
    int32_t FTextMode = 0;
    // Outline items of the string's path not yet painted, the rows they
    // cross, and the pixels its glyphs can show on (the clip's box, grown
    // by the stroke's reach): a glyph wholly outside adds nothing to its
    // paint or its clip.
    size_t FTextPathItems = 0;
    double FTextCrossed = 0;
    TqzPixelBox FTextReach;
    // A glyph of the string was put down turned off the axes.
    bool FTextTurned = false;
    // Glyph outlines of clipping text modes, in pixels, until the text
    // object ends; each glyph's begins with 'g'.
    std::vector<double> FTextClipPoints;
    std::vector<char> FTextClipOps;
    bool FTextClipPending = false;
    // The glyphs passed kMaxTextClipItems: the clip is none of them.
    bool FTextClipTooMany = false;

    std::unique_ptr<ImageCache> FImages;

    std::unique_ptr<TqzType3Painter> FType3;
};

}  // namespace qz::content
