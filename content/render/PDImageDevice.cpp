#include "content/render/PDImageDevice.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "content/colour/Transfer.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDContentStream.h"
#include "content/render/CairoLimits.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"
#include "content/render/StrokePieces.h"
#include "content/state/PDState.h"
#include "core/PDDictionary.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::content {

TqzPDImageDevice::TqzPDImageDevice(platform::Stream* target, bool /*dualEMFPlus*/, bool /*unused*/,
                                   bool antiAliasing)
    : FTarget(target),
      FAntiAliasing(antiAliasing),
      FKept(std::make_unique<TqzKeptPictures>()),
      FType3(std::make_unique<TqzType3Painter>(*this)) {
    FUseDrawChar = true;
    FInterpretType3Chars = true;
    FCIDToGIDNeeded = true;
    FUseShadedFill = true;
    FNeedNonText = true;
    FUseDrawForm = true;
    FUseTillingPatternFill = true;
    FUpsideDown = true;
}

TqzPDImageDevice::~TqzPDImageDevice() = default;

void TqzPDImageDevice::SetKeepPictures(bool keep) { FKept->SetKeeping(keep); }
void TqzPDImageDevice::SetKeepType3Glyphs(bool keep) { FKept->SetKeepingGlyphs(keep); }

void TqzPDImageDevice::DrawType3Glyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                      document::TqzPDResource* Resources) {
    FType3->DrawType3Glyph(GlyphState, Procedure, Resources);
}

void TqzPDImageDevice::BeginTextObject(TqzPDState& /*State*/) { FType3->NoteTextObject(); }
void TqzPDImageDevice::UpdateFillColorSpace(TqzPDState& /*State*/) { FType3->NoteColourSet(); }
void TqzPDImageDevice::UpdateStrokeColorSpace(TqzPDState& /*State*/) { FType3->NoteColourSet(); }
void TqzPDImageDevice::UpdateFillColor(TqzPDState& /*State*/) { FType3->NoteColourSet(); }
void TqzPDImageDevice::UpdateStrokeColor(TqzPDState& /*State*/) { FType3->NoteColourSet(); }

void TqzPDImageDevice::AddTargetInputs(TqzDrawingInputs& key) const {
    key.Add(static_cast<double>(cairo_get_antialias(FCr)));
    key.Add(FFineCell ? 1 : 0);
}

TqzBoundsPlace TqzPDImageDevice::BoundsPlace() const {
    return {{FNesting, ContentStreamNesting(), FGroupDepth, FApart.GroupPixels}};
}

TqzPDImageDevice::BoundsWatch TqzPDImageDevice::WatchBounds() const {
    return {FApart.PlaceBoundsMet + ContentStreamsTooDeep(), FApart.SpentBoundsMet + ContentStreamsInThemselves(),
            BoundsPlace()};
}

bool TqzPDImageDevice::Keepable(const BoundsWatch& watch, TqzKeptPlace& place) const {
    const BoundsWatch now = WatchBounds();
    const TqzDrawingBudget* budget = CurrentPageBudget();
    if (now.PastBounds != watch.PastBounds || (budget != nullptr && budget->Spent())) return false;
    place.reset();
    if (now.PlaceBounds != watch.PlaceBounds) place = watch.Place;
    return true;
}

namespace {

// Pixels a side of the canvas has: every partly covered pixel counts, as in
// pdftoppm (an A4 page at 150 dpi is 1241 x 1754); a hair over a whole
// number from rounding errors does not.
int64_t CanvasSide(double size) { return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(size - 1e-6))); }

}  // namespace

void TqzPDImageDevice::CheckRenderSize(double width, double height) {
    const bool sane = width == width && height == height && width < 1e9 && height < 1e9;
    const int64_t w = sane ? CanvasSide(width) : 0;
    const int64_t h = sane ? CanvasSide(height) : 0;
    if (!sane || w > platform::kMaxCanvasSide || h > platform::kMaxCanvasSide || w * h > kMaxRenderPixels) {
        const std::string size = sane ? std::to_string(w) + " x " + std::to_string(h) : std::string("unbounded");
        throw ERenderTooLarge("The page is too large to render at this resolution (" + size +
                              " pixels; the limit is " + std::to_string(kMaxRenderPixels) + " pixels, " +
                              std::to_string(platform::kMaxCanvasSide) + " a side)");
    }
}

// ---- matrices ----

TqzPDImageDevice::Affine TqzPDImageDevice::Multiply(const Affine& first, const Affine& then) {
    return {then.a * first.a + then.c * first.b,        then.b * first.a + then.d * first.b,
            then.a * first.c + then.c * first.d,        then.b * first.c + then.d * first.d,
            then.a * first.e + then.c * first.f + then.e, then.b * first.e + then.d * first.f + then.f};
}

bool TqzPDImageDevice::Invertible(const Affine& m) {
    const double det = m.a * m.d - m.b * m.c;
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(m.e) && std::isfinite(m.f);
}

TqzPDImageDevice::Affine TqzPDImageDevice::DeviceMatrix(const TqzPDState& State) const {
    const core::TqzPDMatrix& m = State.GetCTM();
    return Multiply({m.FM11, m.FM12, m.FM21, m.FM22, m.FDx, m.FDy}, FBase);
}

cairo_matrix_t TqzPDImageDevice::CairoMatrix(const Affine& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

bool TqzPDImageDevice::SetMatrix(const Affine& m) {
    // A singular matrix would put the Cairo context into an error state for
    // good; such a space draws nothing.
    if (!Invertible(m)) {
        cairo_identity_matrix(FCr);
        return false;
    }
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, ClampPixel(m.e), ClampPixel(m.f)};
    cairo_set_matrix(FCr, &cm);
    return true;
}

// ---- pages and the save stack ----

bool TqzPDImageDevice::AtPageLevel() const {
    return FCanvas && FCr == FCanvas->Context() && FNesting == 0 && FGroupDepth == 0;
}

void TqzPDImageDevice::ClipCurrentPath(bool evenOdd) { ClipPath(CopyPixelPath(FCr), evenOdd, nullptr); }

void TqzPDImageDevice::ClipPath(std::shared_ptr<cairo_path_t> given, bool evenOdd, const TqzPathShapes* shapes) {
    // The path as given is what is measured and kept; along the axes it
    // goes to Cairo as the boxes it fills, and of very many pieces it is
    // drawn as a layer (ClipLayers.h).
    // Once the budget is spent nothing more is painted: the clip is not
    // measured, and clips to nothing (below).
    const bool refused = PaintingRefused();
    TqzRectilinearFill fill;
    const bool alongAxes = !refused && RectilinearFill(*given, evenOdd, kMaxPathBoxes, fill);
    const TqzPixelBox within = ClipBox(FCr);
    const TqzClipPieces pieces =
        refused ? TqzClipPieces{} : MeasureClip(*given, alongAxes ? &fill : nullptr, within.Y0, within.Y1);
    const TqzPixelBox layerBox = !refused && TqzClipLayers::Wanted(pieces, alongAxes ? &fill : nullptr) &&
                                         FClipLayers.MayOpen()
                                     ? PathBoxWithinClip(FCr)
                                     : TqzPixelBox{};
    const bool asLayer = !layerBox.Empty();
    const bool tooMany = !asLayer && ((alongAxes && !fill.Swept) || FClips.BoxesWith(pieces) > kMaxClipBoxes);
    if (tooMany) MeetBoxBound();
    bool layered = false;
    const double layWork =
        asLayer ? TqzClipLayers::OpenWork(pieces, layerBox, *given, shapes) : FClips.LayWork(pieces);
    if (refused || tooMany || !ChargeWork(SweepWork(fill.StepsWalked()) + layWork)) {
        // What it would clip to is not drawn: nothing is, until a restore.
        cairo_new_path(FCr);
        given = CopyPixelPath(FCr);
        FClips = {};
    } else if (asLayer &&
               FClipLayers.Open(FCr, *given, alongAxes ? &fill : nullptr, shapes, evenOdd, layerBox, FLevels.size())) {
        layered = true;
        CountSurface(cairo_get_group_target(FCr));
    } else {
        FClips.Add(pieces);
        if (alongAxes && !fill.BoxesAlready) {
            cairo_matrix_t matrix;
            cairo_get_matrix(FCr, &matrix);
            cairo_identity_matrix(FCr);
            LayBoxes(FCr, fill.Boxes);
            cairo_set_matrix(FCr, &matrix);
        }
    }
    // A replaced context lays a layer's clip again as a path.
    if (AtPageLevel() && FPageClips.size() >= kMaxPageClips) {
        FUnkeptClipLevel = std::min(FUnkeptClipLevel, FLevels.size());
    } else if (AtPageLevel()) {
        FPageClips.push_back({FLevels.size(), given, evenOdd});
    }
    FType3->NoteClip();
    if (layered) {
        cairo_new_path(FCr);
        return;
    }
    cairo_set_fill_rule(FCr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(FCr);
    cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
}

void TqzPDImageDevice::MeetBoxBound() {
    ++FCounts.BoundsMet;
    ++FApart.SpentBoundsMet;
    MarkDrawnInPart(TqzDrawingBound::Pieces);
}

bool TqzPDImageDevice::BoxCurrentPath(bool evenOdd, std::shared_ptr<cairo_path_t>* given) {
    // Once the budget is spent nothing is painted, and nothing is swept for
    // it: a page of such paths would go on sweeping each.
    bool paint = !PaintingRefused();
    double steps = 0;
    if (paint && BoxRectilinearPath(FCr, evenOdd, kMaxPathBoxes, given, &steps) == TqzBoxing::TooMany) {
        MeetBoxBound();
        paint = false;
    }
    paint = paint && ChargeWork(SweepWork(steps));
    if (!paint) cairo_new_path(FCr);
    return paint;
}

bool TqzPDImageDevice::Ready() {
    if (FCr == nullptr) return false;
    if (cairo_status(FCr) == CAIRO_STATUS_SUCCESS) return true;
    if (!AtPageLevel() || FPageRenewals >= kMaxPageRenewals || FUnkeptClipLevel != kNoLevel) {
        // What the broken context would draw is left out: the page says so.
        MarkDrawnInPart(TqzDrawingBound::DrawingFailures);
        return false;
    }
    ++FPageRenewals;
    return RenewContext();
}

bool TqzPDImageDevice::RenewContext() {
    ++FCounts.ContextFailures;
    FClipLayers.Forget(FCr);
    FCanvas->Renew();
    FCr = FCanvas->Context();
    cairo_set_antialias(FCr, FAntiAliasing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // The saves and clips in force again, level by level; the clips of a
    // level were made after those of the levels below it.
    size_t level = 0;
    for (const PageClip& clip : FPageClips) {
        for (; level < clip.Level; ++level) cairo_save(FCr);
        cairo_new_path(FCr);
        cairo_append_path(FCr, clip.Path.get());
        BoxRectilinearPath(FCr, clip.EvenOdd, kMaxPathBoxes);
        cairo_set_fill_rule(FCr, clip.EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_clip(FCr);
    }
    for (; level < FLevels.size(); ++level) cairo_save(FCr);
    cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
    return cairo_status(FCr) == CAIRO_STATUS_SUCCESS;
}

void TqzPDImageDevice::SetDefaultCTM(const core::TqzPDMatrix& Matrix) {
    TqzPDExportDevice::SetDefaultCTM(Matrix);
    FPatternSpace = {Matrix.FM11, Matrix.FM12, Matrix.FM21, Matrix.FM22, Matrix.FDx, Matrix.FDy};
}

void TqzPDImageDevice::StartPage(int32_t nPage, TqzPDState& State) {
    FCanvas.reset();
    FCr = nullptr;
    CheckRenderSize(State.GetPageWidth(), State.GetPageHeight());
    const auto width = static_cast<int32_t>(CanvasSide(State.GetPageWidth()));
    const auto height = static_cast<int32_t>(CanvasSide(State.GetPageHeight()));
    // The page is drawn over nothing, as a group of its own, and laid on
    // white paper when it ends: a blend mode where nothing is painted yet
    // (a screened colour on an empty page) shows the colour, not the paper.
    FCanvas = std::make_unique<platform::CairoCanvas>(width, height, true);
    FCr = FCanvas->Context();
    cairo_set_antialias(FCr, FAntiAliasing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    FPageHeight = State.GetPageHeight();
    FBase = {1, 0, 0, -1, 0, FPageHeight};
    const core::TqzPDMatrix& ctm = State.GetCTM();
    FPatternSpace = {ctm.FM11, ctm.FM12, ctm.FM21, ctm.FM22, ctm.FDx, ctm.FDy};
    FPageNum = nPage;
    FShading = nullptr;
    if (FImages) FImages->Clear();
    FLevels.clear();
    FFloor = 0;
    FPageClips.clear();
    FUnkeptClipLevel = kNoLevel;
    FPageRenewals = 0;
    FClips = {};
    FMask.reset();
    FOuterMask.reset();
    FKept->StartPage();
    const int32_t failures = FCounts.ContextFailures;
    FCounts = {};
    FCounts.ContextFailures = failures;
    FResources.clear();
    FNesting = 0;
    FGroupDepth = 0;
    FApart = {};
    FKnockout = false;
    FKnockoutBackdrop.reset();
    FTextPending = false;
    FTextClipPending = false;
    FTextClipTooMany = false;
    FTextClipOps.clear();
    FTextClipPoints.clear();
}

void TqzPDImageDevice::EndPage() {
    if (FCr == nullptr) return;
    DropText();
    // A context left broken by the page's last operation is replaced too:
    // the picture is written whatever one operation did, past the page's
    // bound on replacements too.
    if (cairo_status(FCr) != CAIRO_STATUS_SUCCESS && AtPageLevel()) RenewContext();
    while (FLevels.size() > 0) {
        FClipLayers.CloseFrom(FCr, FLevels.size());
        cairo_restore(FCr);
        FLevels.pop_back();
    }
    FClipLayers.CloseTo(FCr, 0);
    FPageClips.clear();
    FUnkeptClipLevel = kNoLevel;
    FMask.reset();
    FOuterMask.reset();
    FKept->Masks.Clear();
    FKept->Groups.Clear();
    cairo_save(FCr);
    cairo_reset_clip(FCr);
    cairo_identity_matrix(FCr);
    cairo_set_operator(FCr, CAIRO_OPERATOR_DEST_OVER);
    cairo_set_source_rgb(FCr, 1, 1, 1);
    cairo_paint(FCr);
    cairo_restore(FCr);
    FCr = nullptr;
    if (FTarget != nullptr && FCanvas) FCanvas->WritePNG(*FTarget);
}

void TqzPDImageDevice::SaveState(TqzPDState& /*State*/) {
    if (FCr == nullptr) return;
    // The save is counted whether or not the context can draw, so that the
    // restores still match.
    Ready();
    DropText();
    // Each save copies the boxes of the clips in force; past the bound on
    // those copies what follows is clipped away instead.
    const double held = FLevels.empty() ? 0 : FLevels.back().SavedClipBoxes;
    if (!FClips.MaySave(held)) {
        MeetBoxBound();
        cairo_new_path(FCr);
        ClipCurrentPath(false);
        FClips = {};
    } else {
        ChargeWork(FClips.SaveWork());
    }
    cairo_save(FCr);
    FLevels.push_back(Level{FMask, FClips, held + FClips.Boxes()});
}

void TqzPDImageDevice::RestoreState(TqzPDState& /*State*/) {
    if (FCr == nullptr) return;
    DropText();
    // Never below the levels of the target being drawn: an extra restore
    // would put Cairo into an error state.
    if (FLevels.size() <= FFloor) return;
    Ready();
    FClipLayers.CloseFrom(FCr, FLevels.size());
    cairo_restore(FCr);
    FMask = FLevels.back().Mask;
    FClips = FLevels.back().Clips;
    FLevels.pop_back();
    FType3->NoteGlyphRestore();
    while (!FPageClips.empty() && FPageClips.back().Level > FLevels.size()) FPageClips.pop_back();
    if (FUnkeptClipLevel > FLevels.size()) FUnkeptClipLevel = kNoLevel;
}

void TqzPDImageDevice::ResetDevice(TqzPDState& /*State*/) {
    if (!Ready()) return;
    DropText();
    // An appearance is drawn with a state of the page's own resolution and
    // rotation: the page's base and pattern space again, no soft mask.
    FBase = {1, 0, 0, -1, 0, FPageHeight};
    cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    if (const core::TqzPDMatrix* m = GetDefaultCTM()) {
        FPatternSpace = {m->FM11, m->FM12, m->FM21, m->FM22, m->FDx, m->FDy};
    }
    FMask.reset();
    FOuterMask.reset();
}

// ---- paths ----

void TqzPDImageDevice::AppendPath(const TqzPDState& State, TqzPixelBox* box) {
    const Affine m = DeviceMatrix(State);
    const TqzPDPath& path = State.GetPath();
    cairo_new_path(FCr);
    // The box of the points appended, measured only for paths of lines:
    // Cairo measures a curve by its own bounds.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    bool curved = false;
    auto at = [&](const TqzPDSubPath& sub, int32_t i, double& x, double& y) {
        const double ux = sub.X(i), uy = sub.Y(i);
        x = ClampPixel(m.a * ux + m.c * uy + m.e);
        y = ClampPixel(m.b * ux + m.d * uy + m.f);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    };
    double x = 0, y = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr) continue;
        // A closed subpath that came back to its start leaves the last line
        // to Cairo's close, which draws the same one.
        const int32_t last = sub->GetPointCount() - 1;
        const bool back = sub->IsClosed() && last > 0 && sub->X(last) == sub->X(0) && sub->Y(last) == sub->Y(0);
        at(*sub, 0, x, y);
        cairo_move_to(FCr, x, y);
        int32_t p = 0;
        for (int32_t seg = 0; seg < sub->GetNumPoints(); ++seg) {
            if (sub->Curve(p + 1)) {
                curved = true;
                at(*sub, p + 1, x, y);
                at(*sub, p + 2, x2, y2);
                at(*sub, p + 3, x3, y3);
                cairo_curve_to(FCr, x, y, x2, y2, x3, y3);
                p += 3;
            } else {
                if (!(back && p + 1 == last)) {
                    at(*sub, p + 1, x, y);
                    cairo_line_to(FCr, x, y);
                }
                p += 1;
            }
        }
        if (sub->IsClosed()) cairo_close_path(FCr);
    }
    if (box == nullptr) return;
    if (curved) {
        *box = CurrentPathBox(0);
    } else if (!PathBoxWanted() || !(right >= left && bottom >= top)) {
        *box = {};
    } else {
        // As Cairo holds them, in 1/256 of a pixel, and a pixel around for
        // smoothed edges.
        const auto held = [](double v) { return static_cast<double>(CairoFixed(v)) / 256; };
        *box = {std::floor(held(left) - 1), std::floor(held(top) - 1), std::ceil(held(right) + 1),
                std::ceil(held(bottom) + 1)};
    }
}

double TqzPDImageDevice::Opacity(const TqzPDState& State, bool stroke) {
    return Unit(stroke ? State.GetStrokeOpacity() : State.GetFillOpacity());
}

void TqzPDImageDevice::SetColourSource(const TqzPDState& State, bool stroke, double alpha) {
    TqzRGB rgb;
    if (stroke) {
        State.GetStrokeRGB(rgb);
    } else {
        State.GetFillRGB(rgb);
    }
    SetSourceRGB(State, rgb, alpha);
}

void TqzPDImageDevice::SetSourceRGB(const TqzPDState& State, const TqzRGB& rgb, double alpha) {
    double r = ColourUnit(rgb.R), g = ColourUnit(rgb.G), b = ColourUnit(rgb.B);
    if (const TqzTransfer* transfer = State.GetTransfer()) {
        r = transfer->Apply(0, r);
        g = transfer->Apply(1, g);
        b = transfer->Apply(2, b);
    }
    cairo_set_source_rgba(FCr, r, g, b, alpha);
}

bool TqzPDImageDevice::RunsAlongGrid(const TqzPDState& State, const Affine& m) {
    const TqzPDPath& path = State.GetPath();
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr) continue;
        for (int32_t i = 1; i < sub->GetPointCount(); ++i) {
            if (sub->Curve(i)) return false;
            const double dx = sub->X(i) - sub->X(i - 1);
            const double dy = sub->Y(i) - sub->Y(i - 1);
            const double px = m.a * dx + m.c * dy;
            const double py = m.b * dx + m.d * dy;
            if (std::fabs(px) > 0.01 && std::fabs(py) > 0.01) return false;
        }
    }
    return true;
}

double TqzPDImageDevice::StrokeReach(const TqzPDState& State, const Affine& m) {
    // The width as SetStrokeStyle sets it, at least; a matrix stretches it
    // along some direction by at most its longest stretch (more than the
    // root of its determinant, which a skewed or squashed matrix leaves far
    // below the stretch).
    double width = State.GetLineWidth();
    if (!(width == width) || width < 0) width = 0;
    const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    if (scale > 0) width = std::max(width, 1 / scale);
    double stretch = 0, least = 0;
    StretchRange(CairoMatrix(m), stretch, least);
    // Caps and round or bevelled joins stay within the width of the path;
    // a miter reaches out half the width times the miter limit at most.
    const double miter = State.GetLineJoin() == 0 ? std::clamp(State.GetMiterLimit(), 1.0, 1e6) : 1.0;
    const double reach = std::max(width * stretch, 1.0) * miter;
    return reach == reach ? std::min(reach, kMaxPixelCoordinate) : kMaxPixelCoordinate;
}

void TqzPDImageDevice::SetStrokeStyle(const TqzPDState& State, const Affine& m, bool alongGrid) {
    SetCairoStroke(FCr, CairoStroke(State, CairoMatrix(m), alongGrid));
}

DashPattern DashOf(const TqzPDState& state) {
    TqzDashArray dash;
    int32_t count = 0;
    DashPattern pattern;
    state.GetLineDash(dash, count, pattern.Phase);
    const size_t n = std::min(dash.size(), static_cast<size_t>(std::max(count, 0)));
    pattern.Lengths.assign(dash.begin(), dash.begin() + static_cast<std::ptrdiff_t>(n));
    return pattern;
}

namespace {

bool Same(double u, double v) { return std::fabs(u - v) < 1e-6; }

// The share of a pixel a filled rectangle of no width covers: a faint line,
// as light as other renderers show the grids some producers draw so, not a
// solid rule.
constexpr double kEmptyFillCoverage = 0.125;

// The whole pixels a rectangle's side from `lo` to `hi` covers; a side of no
// length keeps to a sliver in the middle of its pixel.
void SnapSide(double lo, double hi, double& a, double& b) {
    const bool empty = Same(lo, hi);
    SnapSpan(lo, hi, a, b);
    if (!empty) return;
    a += (1 - kEmptyFillCoverage) / 2;
    b = a + kEmptyFillCoverage;
}

}  // namespace

bool TqzPDImageDevice::GridRectangle(const TqzPDState& State, double& x0, double& y0, double& x1,
                                     double& y1) const {
    const TqzPDPath& path = State.GetPath();
    if (path.GetSubPathCount() != 1) return false;
    const TqzPDSubPath* sub = path.GetSubPath(0);
    if (sub == nullptr) return false;
    const int32_t n = sub->GetPointCount();
    if (n != 4 && n != 5) return false;
    const Affine m = DeviceMatrix(State);
    double x[5]{}, y[5]{};
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && sub->Curve(i)) return false;
        x[i] = ClampPixel(m.a * sub->X(i) + m.c * sub->Y(i) + m.e);
        y[i] = ClampPixel(m.b * sub->X(i) + m.d * sub->Y(i) + m.f);
    }
    if (n == 5 && (!Same(x[4], x[0]) || !Same(y[4], y[0]))) return false;
    const bool upright = Same(x[0], x[1]) && Same(y[1], y[2]) && Same(x[2], x[3]) && Same(y[3], y[0]);
    const bool across = Same(y[0], y[1]) && Same(x[1], x[2]) && Same(y[2], y[3]) && Same(x[3], x[0]);
    if (!upright && !across) return false;
    x0 = x[0];
    y0 = y[0];
    x1 = x[2];
    y1 = y[2];
    return true;
}

bool TqzPDImageDevice::AppendSnappedRectangle(const TqzPDState& State, TqzPixelBox* box) {
    double left = 0, top = 0, right = 0, bottom = 0;
    if (FFineCell || FType3->InGlyph() || !GridRectangle(State, left, top, right, bottom)) return false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    SnapSide(left, right, x0, x1);
    SnapSide(top, bottom, y0, y1);
    cairo_new_path(FCr);
    cairo_rectangle(FCr, x0, y0, x1 - x0, y1 - y0);
    if (box != nullptr) *box = {std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1)};
    return true;
}

bool TqzPDImageDevice::CoversCanvas(const TqzPDState& State) const {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!FCanvas || !GridRectangle(State, x0, y0, x1, y1)) return false;
    // Only where the target is the canvas or as large (groups on it, soft
    // masks), in the canvas's pixels.
    cairo_surface_t* target = cairo_get_target(FCr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_width(target) != FCanvas->GetWidth() ||
        cairo_image_surface_get_height(target) != FCanvas->GetHeight()) {
        return false;
    }
    // The rectangle touches the last pixel of each side, however little.
    constexpr double kTouch = 1e-3;
    const double width = FCanvas->GetWidth(), height = FCanvas->GetHeight();
    return std::min(x0, x1) <= kTouch && std::min(y0, y1) <= kTouch && std::max(x0, x1) >= width - 1 + kTouch &&
           std::max(y0, y1) >= height - 1 + kTouch;
}

void TqzPDImageDevice::AppendSnappedLines(const TqzPDState& State, const Affine& m, double width) {
    // Each horizontal or vertical segment of a thin line becomes a rectangle
    // of whole pixels; a zero-width line covers the pixels it passes.
    const TqzPDPath& path = State.GetPath();
    const double half = width / 2;
    const double reach = State.GetLineCap() == 0 ? 0 : half;
    cairo_new_path(FCr);
    auto span = [&](double lo, double hi, double grow, double& a, double& b) {
        if (lo > hi) std::swap(lo, hi);
        if (width == 0) {
            a = std::floor(lo);
            b = std::floor(hi) + 1;
        } else {
            SnapSpan(lo - grow, hi + grow, a, b);
        }
    };
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr) continue;
        for (int32_t i = 1; i < sub->GetPointCount(); ++i) {
            const double xa = ClampPixel(m.a * sub->X(i - 1) + m.c * sub->Y(i - 1) + m.e);
            const double ya = ClampPixel(m.b * sub->X(i - 1) + m.d * sub->Y(i - 1) + m.f);
            const double xb = ClampPixel(m.a * sub->X(i) + m.c * sub->Y(i) + m.e);
            const double yb = ClampPixel(m.b * sub->X(i) + m.d * sub->Y(i) + m.f);
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            if (std::fabs(xb - xa) >= std::fabs(yb - ya)) {
                span(xa, xb, reach, x0, x1);
                span(ya, yb, half, y0, y1);
            } else {
                span(xa, xb, half, x0, x1);
                span(ya, yb, reach, y0, y1);
            }
            cairo_rectangle(FCr, x0, y0, x1 - x0, y1 - y0);
        }
    }
}

void TqzPDImageDevice::Stroke(TqzPDState& State) {
    if (!FType3->UncolouredGlyph()) {
        StrokePath(State);
        return;
    }
    // The stroke of a d1 glyph takes the text's fill colour, opacity and
    // pattern, as the glyph's fills do.
    const std::unique_ptr<TqzPDState> shape = State.Copy();
    shape->SetStrokeColorSpace(State.GetFillColorSpace());
    TqzColor fill;
    State.GetFillColor(fill);
    shape->SetStrokeColor(fill);
    shape->SetStrokePattern(State.GetFillPattern());
    shape->SetStrokeOpacity(State.GetFillOpacity());
    StrokePath(*shape);
}

void TqzPDImageDevice::StrokePath(TqzPDState& State) {
    if (!Ready()) return;
    DropText();
    const Affine m = DeviceMatrix(State);
    // A kept d1 glyph that strokes is keyed by the fill colour it shows
    // and the line style it strokes with.
    if (!Invertible(m) || TakeGlyphShape(State, true) || !FType3->GlyphPaint(State, FType3->UncolouredGlyph(), true)) return;
    const double reach = StrokeReach(State, m);
    // The pieces Cairo cuts the stroke into, counted before it does.
    const auto pieceWork = [&](bool alongGrid) {
        return PaintsCharged()
                   ? StrokePieceWork(StrokePieces(State.GetPath(), CairoMatrix(m), CairoStroke(State, CairoMatrix(m), alongGrid)))
                   : 0.0;
    };
    if (IsPatternColour(State, true)) {
        if (ChargePath(State, m, PathBox(State.GetPath(), CairoMatrix(m), reach), reach, Opacity(State, true), true,
                       pieceWork(RunsAlongGrid(State, m)))) {
            PaintPattern(State, true, false);
        }
        return;
    }
    const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    double width = State.GetLineWidth() * scale;
    if (!(width > 0)) width = 0;
    const bool alongGrid = width < 1 && RunsAlongGrid(State, m);
    const bool snapped = alongGrid && DashOf(State).Lengths.empty();
    cairo_save(FCr);
    if (snapped) {
        AppendSnappedLines(State, m, width);
    } else {
        AppendPath(State);
    }
    // Snapped lines are the stroke's own pixels. The pen's outline crosses
    // a row twice where its path crosses it once.
    const double around = snapped ? 0 : reach;
    if (!ChargePath(State, m, CurrentPathBox(around), around, Opacity(State, true), !snapped,
                    snapped ? static_cast<double>(kCairoPaintWork)
                            : pieceWork(alongGrid) + CrowdedScanWork(State, around, 4 * kClipCrowdWork))) {
        cairo_restore(FCr);
        return;
    }
    Painted(
        [&](double alpha) {
            SetColourSource(State, true, alpha);
            if (snapped) {
                cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
                cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
                cairo_fill(FCr);
                return;
            }
            SetMatrix(m);
            SetStrokeStyle(State, m, alongGrid);
            cairo_stroke(FCr);
            cairo_identity_matrix(FCr);
        },
        Opacity(State, true), reach);
    cairo_restore(FCr);
}

void TqzPDImageDevice::FillPath(TqzPDState& State, bool evenOdd) {
    if (!Ready()) return;
    DropText();
    if (TakeGlyphShape(State, false) || !FType3->GlyphPaint(State, true, false)) return;
    const Affine m = DeviceMatrix(State);
    if (IsPatternColour(State, false)) {
        if (ChargePath(State, m, PathBox(State.GetPath(), CairoMatrix(m), 0), 0, Opacity(State, false), true)) {
            PaintPattern(State, false, evenOdd);
        }
        return;
    }
    if (FType3->FillOnGlyphMask(State, m)) return;
    // No save around a fill: every paint sets its own source, and the
    // context's fill rule is the nonzero one between paints (a save and a
    // restore cost as much as filling a small rectangle).
    TqzPixelBox box;
    const bool snapped = AppendSnappedRectangle(State, &box);
    if (!snapped) AppendPath(State, &box);
    if (!snapped && !BoxCurrentPath(evenOdd)) return;
    if (!ChargePath(State, m, box, 0, Opacity(State, false), !snapped,
                    snapped ? static_cast<double>(kCairoPaintWork) : CrowdedScanWork(State, 0, kClipCrowdWork))) {
        cairo_new_path(FCr);
        return;
    }
    Painted(
        [&](double alpha) {
            SetColourSource(State, false, alpha);
            if (evenOdd) cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(FCr);
            if (evenOdd) cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
        },
        Opacity(State, false), 0, true, true);
}

double TqzPDImageDevice::CrowdedScanWork(const TqzPDState& State, double reach, int64_t crowdWork) {
    if (!PaintsCharged() || PaintingRefused()) return 0;
    const TqzPDPath& path = State.GetPath();
    int64_t points = 0;
    for (int32_t s = 0; s < path.GetSubPathCount() && points < kCrowdMeasuredPoints; ++s) {
        points += path.GetSubPath(s)->GetPointCount();
    }
    if (points < kCrowdMeasuredPoints) return 0;
    const std::shared_ptr<cairo_path_t> pixels = CopyPixelPath(FCr);
    if (pixels->status != CAIRO_STATUS_SUCCESS || AlongAxes(*pixels)) return 0;
    return FillScanWork(*pixels, WithinClip(FCr, CurrentPathBox(reach)), crowdWork);
}

bool TqzPDImageDevice::PathBoxWanted() const {
    // Paints are measured for a budget or a glyph's ink only.
    return FType3->KeepingGlyph() || PaintsCharged();
}

TqzPixelBox TqzPDImageDevice::CurrentPathBox(double reach) const {
    if (!PathBoxWanted() || !cairo_has_current_point(FCr)) return {};
    // The context's path is in pixels, its extents kept as it is built.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_path_extents(FCr, &x0, &y0, &x1, &y1);
    if (!(x1 >= x0 && y1 >= y0)) return {};
    const double around = std::min(reach, kMaxPixelCoordinate) + 1;
    return {std::floor(x0 - around), std::floor(y0 - around), std::ceil(x1 + around), std::ceil(y1 + around)};
}

bool TqzPDImageDevice::ChargePath(const TqzPDState& State, const Affine& m, const TqzPixelBox& box, double reach,
                                  double opacity, bool scanned, double extraWork) {
    FType3->NoteGlyphInk(box);
    if (!PaintsCharged()) return true;
    if (PaintingRefused()) return false;
    const TqzPixelBox clip = ClipBox(FCr);
    int64_t perPixel = PixelWork(FCr, opacity, FMask != nullptr, FKnockout);
    if (reach > 0) perPixel = std::max(perPixel, kStrokePixelWork);
    double work = PathPixels(State.GetPath(), CairoMatrix(m), reach, box, clip) * static_cast<double>(perPixel) / 1024;
    if (scanned) work += ScanWork(box, clip);
    return ChargeWork(work + extraWork);
}

void TqzPDImageDevice::Fill(TqzPDState& State) { FillPath(State, false); }
void TqzPDImageDevice::EvenOddFill(TqzPDState& State) { FillPath(State, true); }

void TqzPDImageDevice::ClipPath(TqzPDState& State, bool evenOdd) {
    if (!Ready()) return;
    DropText();
    // A page whose size is not whole pixels covers its last row and column
    // only in part; the canvas takes them in, and a clip to the page's box
    // (or any rectangle reaching into them) must not fade what is drawn
    // there: the canvas's own edge is the clip.
    if (CoversCanvas(State)) return;
    AppendPath(State);
    ClipCurrentPath(evenOdd);
}

void TqzPDImageDevice::Clip(TqzPDState& State) { ClipPath(State, false); }
void TqzPDImageDevice::EvenOddClip(TqzPDState& State) { ClipPath(State, true); }

void TqzPDImageDevice::AppendStrokeBox(const TqzPDState& State, const Affine& m) {
    AppendPath(State);
    // Cairo makes the whole stroke to measure it: its pieces are charged,
    // and without them the box is empty.
    const TqzCairoStroke stroke = CairoStroke(State, CairoMatrix(m), RunsAlongGrid(State, m));
    if (PaintsCharged() && !ChargeWork(StrokePieceWork(StrokePieces(FCr, stroke)))) {
        cairo_new_path(FCr);
        return;
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(FCr);
    SetMatrix(m);
    SetCairoStroke(FCr, stroke);
    cairo_stroke_extents(FCr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(FCr, &x1, &y1);
    cairo_user_to_device(FCr, &x2, &y2);
    cairo_restore(FCr);
    cairo_new_path(FCr);
    cairo_rectangle(FCr, std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
}

void TqzPDImageDevice::ClipToStrokePath(TqzPDState& State) {
    if (!Ready()) return;
    DropText();
    const Affine m = DeviceMatrix(State);
    if (!Invertible(m) || !FType3->GlyphPaint(State, false, true)) return;
    AppendStrokeBox(State, m);
    ClipCurrentPath(false);
}

// ---- nested content ----

document::TqzPDResource* TqzPDImageDevice::CurrentResources(document::TqzPDDocument* doc) {
    if (!FResources.empty()) return FResources.back();
    if (doc == nullptr) doc = FDocument;
    if (doc == nullptr || !doc->IsLoaded() || FPageNum < 1 || FPageNum > doc->GetPageCount()) return nullptr;
    document::TqzPDPage* page = doc->GetPage(FPageNum);
    return page != nullptr ? page->GetResource() : nullptr;
}

void TqzPDImageDevice::Interpret(core::TqzPDBaseObject* stream, document::TqzPDDocument* doc,
                                 core::TqzPDElement* parent, document::TqzPDResource* resources,
                                 TqzPDState& State) {
    if (stream == nullptr) return;
    if (FNesting >= kMaxDrawNesting) {
        ++FCounts.BoundsMet;
        ++FApart.PlaceBoundsMet;
        // Left out: the page says it was drawn in part.
        MarkDrawnInPart(TqzDrawingBound::Nesting);
        return;
    }
    if (doc != nullptr) FDocument = doc;
    const size_t floor = FFloor;
    FFloor = FLevels.size();
    ++FNesting;
    FResources.push_back(resources);
    // The caller's restore takes away the clips the stream lays.
    const TqzClipCost clips = FClips;
    const size_t layers = FClipLayers.Depth();
    TqzPDContentStream content(doc, parent, stream);
    auto unwind = [&] {
        DropText();
        while (FLevels.size() > FFloor) {
            FClipLayers.CloseFrom(FCr, FLevels.size());
            cairo_restore(FCr);
            FMask = FLevels.back().Mask;
            FLevels.pop_back();
        }
        // Those the stream laid at its first level leave with it.
        FClipLayers.CloseTo(FCr, layers);
        FClips = clips;
        FResources.pop_back();
        --FNesting;
        FFloor = floor;
    };
    try {
        content.DispalyObject(*this, State, resources);
    } catch (...) {
        // A broken form ends there; the rest of the page still draws.
        unwind();
        return;
    }
    unwind();
}

}  // namespace qz::content
