#include "content/render/PDImageDevice.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDFunction.h"
#include "content/device/ContentOperands.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDXObject.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/state/PDState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::content {

namespace {

// Dash patterns whose period is shorter than this many pixels look solid
// and would cut a long path into millions of pieces: they stroke solid.
constexpr double kMinDashPeriodPixels = 0.5;

}  // namespace

TqzPDImageDevice::TqzPDImageDevice(platform::Stream* target, bool /*dualEMFPlus*/, bool /*unused*/,
                                   bool antiAliasing)
    : FTarget(target), FAntiAliasing(antiAliasing) {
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
    FMask.reset();
    FResources.clear();
    FNesting = 0;
    FGroupDepth = 0;
    FGroupPixels = 0;
    FGroupRedraws = 0;
    FKnockout = false;
    FKnockoutBackdrop.reset();
    FTextPending = false;
    FTextClipPending = false;
    FTextClipOps.clear();
    FTextClipPoints.clear();
}

void TqzPDImageDevice::EndPage() {
    if (FCr == nullptr) return;
    DropText();
    while (FLevels.size() > 0) {
        cairo_restore(FCr);
        FLevels.pop_back();
    }
    FMask.reset();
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
    DropText();
    cairo_save(FCr);
    FLevels.push_back(Level{FMask});
}

void TqzPDImageDevice::RestoreState(TqzPDState& /*State*/) {
    if (FCr == nullptr) return;
    DropText();
    // Never below the levels of the target being drawn: an extra restore
    // would put Cairo into an error state.
    if (FLevels.size() <= FFloor) return;
    cairo_restore(FCr);
    FMask = FLevels.back().Mask;
    FLevels.pop_back();
}

void TqzPDImageDevice::ResetDevice(TqzPDState& /*State*/) {
    if (FCr == nullptr) return;
    DropText();
    // An appearance is drawn with a state of the page's own resolution and
    // rotation: the page's base and pattern space again, no soft mask.
    FBase = {1, 0, 0, -1, 0, FPageHeight};
    cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    if (const core::TqzPDMatrix* m = GetDefaultCTM()) {
        FPatternSpace = {m->FM11, m->FM12, m->FM21, m->FM22, m->FDx, m->FDy};
    }
    FMask.reset();
}

// ---- paths ----

void TqzPDImageDevice::AppendPath(const TqzPDState& State) {
    const Affine m = DeviceMatrix(State);
    const TqzPDPath& path = State.GetPath();
    cairo_new_path(FCr);
    auto tx = [&](double x, double y) { return ClampPixel(m.a * x + m.c * y + m.e); };
    auto ty = [&](double x, double y) { return ClampPixel(m.b * x + m.d * y + m.f); };
    for (int32_t s = 0; s < path.GetSubPathCount(); ++s) {
        const TqzPDSubPath* sub = path.GetSubPath(s);
        if (sub == nullptr) continue;
        cairo_move_to(FCr, tx(sub->X(0), sub->Y(0)), ty(sub->X(0), sub->Y(0)));
        int32_t p = 0;
        for (int32_t seg = 0; seg < sub->GetNumPoints(); ++seg) {
            if (sub->Curve(p + 1)) {
                const double x1 = sub->X(p + 1), y1 = sub->Y(p + 1);
                const double x2 = sub->X(p + 2), y2 = sub->Y(p + 2);
                const double x3 = sub->X(p + 3), y3 = sub->Y(p + 3);
                cairo_curve_to(FCr, tx(x1, y1), ty(x1, y1), tx(x2, y2), ty(x2, y2), tx(x3, y3), ty(x3, y3));
                p += 3;
            } else {
                const double x = sub->X(p + 1), y = sub->Y(p + 1);
                cairo_line_to(FCr, tx(x, y), ty(x, y));
                p += 1;
            }
        }
        if (sub->IsClosed()) cairo_close_path(FCr);
    }
}

void TqzPDImageDevice::SetColourSource(const TqzPDState& State, bool stroke) {
    TqzRGB rgb;
    if (stroke) {
        State.GetStrokeRGB(rgb);
    } else {
        State.GetFillRGB(rgb);
    }
    const double alpha = Unit(stroke ? State.GetStrokeOpacity() : State.GetFillOpacity());
    cairo_set_source_rgba(FCr, ColourUnit(rgb.R), ColourUnit(rgb.G), ColourUnit(rgb.B), alpha);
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

void TqzPDImageDevice::SetStrokeStyle(const TqzPDState& State, const Affine& m, bool alongGrid) {
    // Zero-width lines, and thin lines that run along the pixel grid, are
    // drawn one whole pixel wide and sharp, as other renderers do, so
    // hairlines and table rules neither vanish nor fade; other thin lines
    // keep their width and show as faint.
    const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    double width = State.GetLineWidth();
    if (!(width == width) || width < 0) width = 0;
    if (width * scale < 1 && (width == 0 || alongGrid)) {
        width = 1 / scale;
        cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
    }
    cairo_set_line_width(FCr, std::min(width, kMaxPixelCoordinate / scale));
    switch (State.GetLineCap()) {
        case 1: cairo_set_line_cap(FCr, CAIRO_LINE_CAP_ROUND); break;
        case 2: cairo_set_line_cap(FCr, CAIRO_LINE_CAP_SQUARE); break;
        default: cairo_set_line_cap(FCr, CAIRO_LINE_CAP_BUTT); break;
    }
    switch (State.GetLineJoin()) {
        case 1: cairo_set_line_join(FCr, CAIRO_LINE_JOIN_ROUND); break;
        case 2: cairo_set_line_join(FCr, CAIRO_LINE_JOIN_BEVEL); break;
        default: cairo_set_line_join(FCr, CAIRO_LINE_JOIN_MITER); break;
    }
    const double miter = State.GetMiterLimit();
    cairo_set_miter_limit(FCr, miter >= 1 && miter < 1e6 ? miter : (miter >= 1e6 ? 1e6 : 1));

    TqzDashArray dash;
    int32_t count = 0;
    double phase = 0;
    State.GetLineDash(dash, count, phase);
    std::vector<double> dashes;
    double period = 0;
    bool valid = count > 0;
    for (int32_t i = 0; i < count && valid; ++i) {
        const double v = static_cast<double>(dash[static_cast<size_t>(i)]);
        if (!(v >= 0) || !std::isfinite(v)) valid = false;
        dashes.push_back(v);
        period += v;
    }
    if (dashes.size() % 2 == 1) period *= 2;
    if (valid && period * scale >= kMinDashPeriodPixels && std::isfinite(phase)) {
        cairo_set_dash(FCr, dashes.data(), static_cast<int>(dashes.size()), phase);
    } else {
        cairo_set_dash(FCr, nullptr, 0, 0);
    }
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

bool TqzPDImageDevice::AppendSnappedRectangle(const TqzPDState& State) {
    double left = 0, top = 0, right = 0, bottom = 0;
    if (!GridRectangle(State, left, top, right, bottom)) return false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    SnapSide(left, right, x0, x1);
    SnapSide(top, bottom, y0, y1);
    cairo_new_path(FCr);
    cairo_rectangle(FCr, x0, y0, x1 - x0, y1 - y0);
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
    if (FCr == nullptr) return;
    DropText();
    const Affine m = DeviceMatrix(State);
    if (!Invertible(m)) return;
    if (PaintPattern(State, true, false)) return;
    const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    double width = State.GetLineWidth() * scale;
    if (!(width > 0)) width = 0;
    TqzDashArray dash;
    int32_t dashCount = 0;
    double phase = 0;
    State.GetLineDash(dash, dashCount, phase);
    const bool alongGrid = width < 1 && RunsAlongGrid(State, m);
    const bool snapped = alongGrid && dashCount == 0;
    cairo_save(FCr);
    SetColourSource(State, true);
    if (snapped) {
        AppendSnappedLines(State, m, width);
    } else {
        AppendPath(State);
    }
    const double reach = std::max(width, 1.0) * std::max(State.GetMiterLimit(), 1.0);
    Painted(
        [&] {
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
        std::min(reach, kMaxPixelCoordinate));
    cairo_restore(FCr);
}

void TqzPDImageDevice::FillPath(TqzPDState& State, bool evenOdd) {
    if (FCr == nullptr) return;
    DropText();
    if (PaintPattern(State, false, evenOdd)) return;
    cairo_save(FCr);
    SetColourSource(State, false);
    if (!AppendSnappedRectangle(State)) AppendPath(State);
    Painted([&] {
        cairo_set_fill_rule(FCr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(FCr);
    });
    cairo_restore(FCr);
}

void TqzPDImageDevice::Fill(TqzPDState& State) { FillPath(State, false); }
void TqzPDImageDevice::EvenOddFill(TqzPDState& State) { FillPath(State, true); }

void TqzPDImageDevice::ClipPath(TqzPDState& State, bool evenOdd) {
    if (FCr == nullptr) return;
    DropText();
    // A page whose size is not whole pixels covers its last row and column
    // only in part; the canvas takes them in, and a clip to the page's box
    // (or any rectangle reaching into them) must not fade what is drawn
    // there: the canvas's own edge is the clip.
    if (CoversCanvas(State)) return;
    AppendPath(State);
    cairo_set_fill_rule(FCr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(FCr);
    cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
}

void TqzPDImageDevice::Clip(TqzPDState& State) { ClipPath(State, false); }
void TqzPDImageDevice::EvenOddClip(TqzPDState& State) { ClipPath(State, true); }

void TqzPDImageDevice::ClipToStrokePath(TqzPDState& State) {
    if (FCr == nullptr) return;
    DropText();
    // Cairo cannot turn a stroke into a path; the clip takes the stroke's
    // bounding box.
    const Affine m = DeviceMatrix(State);
    if (!Invertible(m)) return;
    AppendPath(State);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(FCr);
    SetMatrix(m);
    SetStrokeStyle(State, m, RunsAlongGrid(State, m));
    cairo_stroke_extents(FCr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(FCr, &x1, &y1);
    cairo_user_to_device(FCr, &x2, &y2);
    cairo_restore(FCr);
    cairo_new_path(FCr);
    cairo_rectangle(FCr, std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
    cairo_clip(FCr);
}

void TqzPDImageDevice::ClearSoftMask(TqzPDState& /*State*/) { FMask.reset(); }

namespace {

// The blend mode a /BM name or array names (the first known one of an
// array); false for none.
bool BlendOperator(const core::TqzPDBaseObject* bm, cairo_operator_t& op) {
    static const std::array<std::pair<std::string_view, cairo_operator_t>, 17> kModes = {{
        {"Normal", CAIRO_OPERATOR_OVER},
        {"Compatible", CAIRO_OPERATOR_OVER},
        {"Multiply", CAIRO_OPERATOR_MULTIPLY},
        {"Screen", CAIRO_OPERATOR_SCREEN},
        {"Overlay", CAIRO_OPERATOR_OVERLAY},
        {"Darken", CAIRO_OPERATOR_DARKEN},
        {"Lighten", CAIRO_OPERATOR_LIGHTEN},
        {"ColorDodge", CAIRO_OPERATOR_COLOR_DODGE},
        {"ColorBurn", CAIRO_OPERATOR_COLOR_BURN},
        {"HardLight", CAIRO_OPERATOR_HARD_LIGHT},
        {"SoftLight", CAIRO_OPERATOR_SOFT_LIGHT},
        {"Difference", CAIRO_OPERATOR_DIFFERENCE},
        {"Exclusion", CAIRO_OPERATOR_EXCLUSION},
        {"Hue", CAIRO_OPERATOR_HSL_HUE},
        {"Saturation", CAIRO_OPERATOR_HSL_SATURATION},
        {"Color", CAIRO_OPERATOR_HSL_COLOR},
        {"Luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
    }};
    auto byName = [&](const core::TqzPDBaseObject* name) {
        if (name == nullptr || !name->IsName()) return false;
        const std::string& value = static_cast<const core::TqzPDName*>(name)->GetValue();
        for (const auto& [mode, cairoOp] : kModes) {
            if (value == mode) {
                op = cairoOp;
                return true;
            }
        }
        return false;
    };
    if (bm == nullptr) return false;
    if (!bm->IsArray()) return byName(bm);
    const auto& array = static_cast<const core::TqzPDArray&>(*bm);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        if (byName(array.Get(i))) return true;
    }
    return false;
}

}  // namespace

void TqzPDImageDevice::UpdateFillOpacity(TqzPDState& /*State*/) {
    if (FCr == nullptr || FCurrentExtGStateDict == nullptr) return;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    // The operator is part of Cairo's saved state: Q restores the one before.
    if (BlendOperator(FCurrentExtGStateDict->LookUp("BM"), op)) cairo_set_operator(FCr, op);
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
    if (stream == nullptr || FNesting >= kMaxDrawNesting) return;
    if (doc != nullptr) FDocument = doc;
    const size_t floor = FFloor;
    FFloor = FLevels.size();
    ++FNesting;
    FResources.push_back(resources);
    TqzPDContentStream content(doc, parent, stream);
    auto unwind = [&] {
        DropText();
        while (FLevels.size() > FFloor) {
            cairo_restore(FCr);
            FMask = FLevels.back().Mask;
            FLevels.pop_back();
        }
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

void TqzPDImageDevice::DrawFormXObject(TqzPDState& State, TqzPDForm& Form) {
    if (FCr == nullptr) return;
    DropText();
    if (FCurrentDrawingIsSMask) {
        DrawSoftMask(State, Form);
        return;
    }
    DrawGroupOrForm(State, Form);
}

namespace {

// The form's state: a copy of the caller's with the form's matrix concatenated.
std::unique_ptr<TqzPDState> FormState(TqzPDState& State, TqzPDForm& Form) {
    std::unique_ptr<TqzPDState> inner = State.Copy();
    if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) inner->ConcatCTM(*matrix);
    inner->ClearPath();
    return inner;
}

}  // namespace

void TqzPDImageDevice::ClipToBBox(TqzPDState& inner, TqzPDForm& Form) {
    core::TqzPDRect* box = Form.GetBBox();
    if (box == nullptr) return;
    inner.MoveTo(box->GetLeft(), box->GetTop());
    inner.LineTo(box->GetRight(), box->GetTop());
    inner.LineTo(box->GetRight(), box->GetBottom());
    inner.LineTo(box->GetLeft(), box->GetBottom());
    inner.ClosePath();
    // As a clip path of the content: one that takes in the canvas's part
    // pixels must not fade them.
    if (!CoversCanvas(inner)) {
        AppendPath(inner);
        cairo_clip(FCr);
    }
    inner.ClearPath();
}

void TqzPDImageDevice::DrawGroupOrForm(TqzPDState& State, TqzPDForm& Form) {
    std::unique_ptr<TqzPDState> inner = FormState(State, Form);
    document::TqzPDResource* resources = Form.GetResources();
    if (resources == nullptr) resources = CurrentResources(Form.GetDocument());
    const Affine patternSpace = FPatternSpace;
    const core::TqzPDMatrix& ctm = inner->GetCTM();
    FPatternSpace = {ctm.FM11, ctm.FM12, ctm.FM21, ctm.FM22, ctm.FDx, ctm.FDy};

    cairo_save(FCr);
    ClipToBBox(*inner, Form);
    TqzPDGroup* group = Form.GetGroup();
    if (group != nullptr && group->GetGroupSubtype() == TGrouptype::transparency) {
        DrawGroup(*inner, Form, resources, group->IsIsolatedGroup(), group->IsKnockoutGroup(),
                  Unit(State.GetFillOpacity()));
    } else {
        Interpret(Form.GetBaseObject(), Form.GetDocument(), &Form, resources, *inner);
    }
    cairo_restore(FCr);
    FPatternSpace = patternSpace;
}

namespace {

// The whole pixels the context's clip reaches (what a group pushed there
// takes): never more than the surface drawn on.
int64_t ClipPixels(cairo_t* cr) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    const double width = std::max(0.0, std::ceil(x2) - std::floor(x1));
    const double height = std::max(0.0, std::ceil(y2) - std::floor(y1));
    return static_cast<int64_t>(width) * static_cast<int64_t>(height);
}

// An image surface is all the pixel work below reads and writes.
bool IsArgbImage(cairo_surface_t* surface) {
    return surface != nullptr && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}

// `to` takes the pixels of `from` where it lies; both in one device space
// (their device offsets place them).
void CopyPixels(cairo_surface_t* from, cairo_surface_t* to) {
    cairo_t* cr = cairo_create(to);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(to);
}

// A copy of an image surface, with its place in device space.
std::shared_ptr<cairo_surface_t> CopyOf(cairo_surface_t* surface) {
    std::shared_ptr<cairo_surface_t> copy =
        ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                cairo_image_surface_get_height(surface)));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    cairo_surface_set_device_offset(copy.get(), dx, dy);
    CopyPixels(surface, copy.get());
    return copy;
}

// A group drawn over a copy of its backdrop `under` holds the backdrop too;
// what the group itself puts down is that result less the backdrop where
// the group's own alpha (that of `alone`, the group drawn over nothing)
// leaves it showing: result - (1 - alpha) x backdrop, premultiplied, with
// the group's alpha. Written into `result`; the three are of one size.
void RemoveBackdrop(cairo_surface_t* result, cairo_surface_t* under, cairo_surface_t* alone) {
    const int32_t width = cairo_image_surface_get_width(result);
    const int32_t height = cairo_image_surface_get_height(result);
    if (cairo_image_surface_get_width(under) != width || cairo_image_surface_get_height(under) != height ||
        cairo_image_surface_get_width(alone) != width || cairo_image_surface_get_height(alone) != height) {
        return;
    }
    cairo_surface_flush(result);
    cairo_surface_flush(under);
    cairo_surface_flush(alone);
    auto row = [](cairo_surface_t* surface, int32_t y) {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                           static_cast<size_t>(y) *
                                               static_cast<size_t>(cairo_image_surface_get_stride(surface)));
    };
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* out = row(result, y);
        const uint32_t* back = row(under, y);
        const uint32_t* own = row(alone, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t alpha = own[x] >> 24;
            if (alpha == 0) {
                out[x] = 0;
                continue;
            }
            uint32_t pixel = alpha << 24;
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                const int32_t p = static_cast<int32_t>((out[x] >> shift) & 0xFF);
                const int32_t b = static_cast<int32_t>((back[x] >> shift) & 0xFF);
                const int32_t q = p - (b * static_cast<int32_t>(255 - alpha) + 127) / 255;
                pixel |= static_cast<uint32_t>(std::clamp(q, 0, static_cast<int32_t>(alpha))) << shift;
            }
            out[x] = pixel;
        }
    }
    cairo_surface_mark_dirty(result);
}

}  // namespace

void TqzPDImageDevice::DrawGroup(TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources,
                                 bool isolated, bool knockout, double alpha) {
    auto content = [&](TqzPDState& state) {
        Interpret(Form.GetBaseObject(), Form.GetDocument(), &Form, resources, state);
    };
    const cairo_operator_t blend = cairo_get_operator(FCr);
    // Not isolated: the group's objects are composed with what lies under
    // it. Inside a knockout group that is the knockout group's initial
    // backdrop, which the group as one object is blended with instead.
    const bool onBackdrop = !isolated && !FKnockout;
    // The group is one object: put down with the opacity and soft mask in
    // force at the Do; inside it both start afresh.
    if (onBackdrop && !knockout && blend == CAIRO_OPERATOR_OVER && alpha >= 1 && !FMask) {
        // Put down plainly at full opacity, such a group comes to its objects
        // drawn straight onto what lies under it: a highlight that
        // multiplies shows the text below.
        inner.SetFillOpacity(1);
        inner.SetStrokeOpacity(1);
        content(inner);
        return;
    }
    const int64_t area = ClipPixels(FCr);
    // Nothing of the group can show.
    if (area <= 0) return;
    // Over a backdrop that it blends with or knocks out to, the group keeps
    // a copy of it; blended, it is drawn again alone for its own alpha.
    const bool keepsBackdrop = onBackdrop && (knockout || blend != CAIRO_OPERATOR_OVER);
    const bool alone = onBackdrop && blend != CAIRO_OPERATOR_OVER;
    // The group's surface and those two.
    const int64_t pixels = area * (1 + (keepsBackdrop ? 1 : 0) + (alone ? 1 : 0));
    if (FGroupDepth >= kMaxGroupDepth || pixels > kMaxGroupPixels - FGroupPixels ||
        (alone && FGroupRedraws >= kMaxGroupRedraws)) {
        // Past the limits the group draws straight onto the one below, its
        // objects taking the opacity it was to have.
        content(inner);
        return;
    }
    inner.SetFillOpacity(1);
    inner.SetStrokeOpacity(1);
    // Drawn again for its own alpha, the group starts from the same state.
    const std::unique_ptr<TqzPDState> fresh = alone ? inner.Copy() : nullptr;
    if (alone) ++FGroupRedraws;
    FGroupPixels += pixels;
    ++FGroupDepth;
    std::shared_ptr<cairo_surface_t> mask = std::move(FMask);
    const bool outerKnockout = FKnockout;
    std::shared_ptr<cairo_surface_t> outerBackdrop = std::move(FKnockoutBackdrop);
    cairo_surface_t* under = cairo_get_group_target(FCr);
    cairo_push_group(FCr);
    cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    std::shared_ptr<cairo_surface_t> backdrop;
    if (onBackdrop) {
        cairo_surface_t* surface = cairo_get_group_target(FCr);
        CopyPixels(under, surface);
        if (keepsBackdrop && IsArgbImage(surface)) backdrop = CopyOf(surface);
        if (alone && !backdrop) {
            // Without its copy the backdrop could not be taken out before
            // the group is blended: it is drawn as an isolated one.
            cairo_set_operator(FCr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(FCr);
            cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
        }
    }
    FKnockout = knockout;
    FKnockoutBackdrop = knockout ? backdrop : nullptr;
    content(inner);
    // The patterns are placed in pixels.
    cairo_identity_matrix(FCr);
    cairo_pattern_t* result = cairo_pop_group(FCr);
    if (alone && backdrop) {
        // Blended as one object, the group must be without its backdrop:
        // its own alpha comes from drawing it again over nothing.
        cairo_push_group(FCr);
        cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
        FKnockoutBackdrop.reset();
        content(*fresh);
        cairo_identity_matrix(FCr);
        cairo_pattern_t* own = cairo_pop_group(FCr);
        cairo_surface_t* resultSurface = nullptr;
        cairo_surface_t* ownSurface = nullptr;
        if (cairo_pattern_get_surface(result, &resultSurface) == CAIRO_STATUS_SUCCESS &&
            cairo_pattern_get_surface(own, &ownSurface) == CAIRO_STATUS_SUCCESS && IsArgbImage(resultSurface) &&
            IsArgbImage(ownSurface)) {
            RemoveBackdrop(resultSurface, backdrop.get(), ownSurface);
        }
        cairo_pattern_destroy(own);
    }
    FKnockout = outerKnockout;
    FKnockoutBackdrop = std::move(outerBackdrop);
    FMask = std::move(mask);
    --FGroupDepth;
    FGroupPixels -= pixels;

    cairo_new_path(FCr);
    cairo_identity_matrix(FCr);
    if (onBackdrop && blend == CAIRO_OPERATOR_OVER) {
        PutDownOverBackdrop(result, alpha);
    } else {
        cairo_set_source(FCr, result);
        Painted([&] { cairo_paint_with_alpha(FCr, alpha); }, 0, false);
    }
    cairo_pattern_destroy(result);
}

void TqzPDImageDevice::PutDownOverBackdrop(cairo_pattern_t* result, double alpha) {
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(result, &surface) != CAIRO_STATUS_SUCCESS) return;
    cairo_save(FCr);
    // The group's surface holds what lay under it too, and the clip's edges
    // are in it already: it is put down over the pixels it covers, drawn or
    // not, and the clip applied again would fade those edges twice.
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    cairo_reset_clip(FCr);
    cairo_rectangle(FCr, -dx, -dy, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_clip(FCr);
    if (alpha >= 1 && !FMask) {
        // It replaces them.
        cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(FCr, result);
        cairo_paint(FCr);
    } else {
        // With Normal blending at opacity k the result is (1 - k) of what
        // lay under plus k of the group's surface (which holds it too), k
        // taken through the soft mask.
        cairo_set_operator(FCr, CAIRO_OPERATOR_DEST_OUT);
        cairo_set_source_rgba(FCr, 0, 0, 0, alpha);
        if (FMask) {
            cairo_mask_surface(FCr, FMask.get(), 0, 0);
        } else {
            cairo_paint(FCr);
        }
        cairo_set_operator(FCr, CAIRO_OPERATOR_ADD);
        if (FMask) {
            cairo_push_group(FCr);
            cairo_set_source(FCr, result);
            cairo_paint_with_alpha(FCr, alpha);
            cairo_pop_group_to_source(FCr);
            cairo_mask_surface(FCr, FMask.get(), 0, 0);
        } else {
            cairo_set_source(FCr, result);
            cairo_paint_with_alpha(FCr, alpha);
        }
    }
    cairo_restore(FCr);
}

namespace {

// Fills the A8 surface `to` from the 32-bit surface `from` of the same size,
// each byte `value` of the pixel under it.
template <typename Value>
void PixelsToAlpha(cairo_surface_t* from, cairo_surface_t* to, Value&& value) {
    const unsigned char* src = cairo_image_surface_get_data(from);
    unsigned char* dst = cairo_image_surface_get_data(to);
    const auto srcStride = static_cast<size_t>(cairo_image_surface_get_stride(from));
    const auto dstStride = static_cast<size_t>(cairo_image_surface_get_stride(to));
    const int32_t width = cairo_image_surface_get_width(to);
    for (int32_t y = 0; y < cairo_image_surface_get_height(to); ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
        unsigned char* out = dst + static_cast<size_t>(y) * dstStride;
        for (int32_t x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(value(in[x]));
    }
    cairo_surface_mark_dirty(to);
}

}  // namespace

void TqzPDImageDevice::KnockOut(cairo_pattern_t* object) {
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(object, &surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return;
    }
    cairo_surface_flush(surface);
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    const std::shared_ptr<cairo_surface_t> shape =
        ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (cairo_surface_status(shape.get()) != CAIRO_STATUS_SUCCESS) return;
    PixelsToAlpha(surface, shape.get(), [](uint32_t p) { return (p >> 24) != 0 ? 255U : 0U; });
    // The group's surface starts where its device offset says.
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    if (FMask) {
        // The mask lies over the whole canvas, from its origin.
        cairo_t* cr = cairo_create(shape.get());
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask_surface(cr, FMask.get(), dx, dy);
        cairo_destroy(cr);
    }
    cairo_pattern_t* replacement = cairo_pattern_reference(object);
    if (FKnockoutBackdrop) {
        // Over a backdrop the object shows blended with the group's initial
        // backdrop, not with the objects before it; that, under its shape,
        // is what takes their place.
        const std::shared_ptr<cairo_surface_t> shown =
            ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(shown.get()) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_set_device_offset(shown.get(), dx, dy);
            cairo_t* cr = cairo_create(shown.get());
            cairo_set_source_surface(cr, FKnockoutBackdrop.get(), 0, 0);
            cairo_paint(cr);
            cairo_set_operator(cr, cairo_get_operator(FCr));
            cairo_set_source(cr, object);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, shape.get(), -dx, -dy);
            cairo_destroy(cr);
            cairo_pattern_destroy(replacement);
            replacement = cairo_pattern_create_for_surface(shown.get());
        }
    }
    // What lies under the shape goes, then the object takes its place.
    cairo_save(FCr);
    cairo_identity_matrix(FCr);
    cairo_set_operator(FCr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_mask_surface(FCr, shape.get(), -dx, -dy);
    cairo_set_operator(FCr, CAIRO_OPERATOR_ADD);
    cairo_set_source(FCr, replacement);
    cairo_paint(FCr);
    cairo_restore(FCr);
    cairo_pattern_destroy(replacement);
}

namespace {

// What a soft-mask dictionary asks for: its kind, the backdrop colour of a
// luminosity mask and the transfer of mask values.
struct SoftMaskParams {
    bool Alpha = false;
    double Backdrop[3] = {0, 0, 0};
    bool HasTransfer = false;
    std::array<uint8_t, 256> Transfer{};
};

// The backdrop of a luminosity mask: /BC in the group's colour space, else
// that space's components all 0 (black in grey and RGB, white in CMYK, as
// readers take it). A space that cannot be made reads /BC by its count of
// components: grey, RGB or CMYK.
void ReadBackdrop(const core::TqzPDDictionary& dict, core::TqzPDBaseObject* groupSpace, double (&backdrop)[3]) {
    const core::TqzPDBaseObject* bc = dict.LookUp("BC");
    const core::TqzPDArray* values = bc != nullptr && bc->IsArray() ? static_cast<const core::TqzPDArray*>(bc) : nullptr;
    std::array<double, 4> c{};
    const int32_t n = values != nullptr ? std::min(values->GetLength(), 4) : 0;
    for (int32_t k = 0; k < n; ++k) c[static_cast<size_t>(k)] = Unit(OperandNumber(values->Get(k)));
    if (std::unique_ptr<TqzPDColorSpace> space = groupSpace != nullptr ? MakeColorSpace(groupSpace, {}) : nullptr;
        space != nullptr && space->GetNoOfComps() >= 1 && space->GetNoOfComps() <= 4 &&
        space->GetMode() != TqzColorSpaceMode::csPattern) {
        TqzColor colour{};
        for (size_t k = 0; k < 4; ++k) colour.Comps[k] = DblToCol(c[k]);
        TqzRGB rgb{};
        space->GetRGB(colour, rgb);
        backdrop[0] = ColourUnit(rgb.R);
        backdrop[1] = ColourUnit(rgb.G);
        backdrop[2] = ColourUnit(rgb.B);
        return;
    }
    if (n == 1) {
        backdrop[0] = backdrop[1] = backdrop[2] = c[0];
    } else if (n == 3) {
        for (size_t k = 0; k < 3; ++k) backdrop[k] = c[k];
    } else if (n == 4) {
        for (size_t k = 0; k < 3; ++k) backdrop[k] = (1 - c[k]) * (1 - c[3]);
    }
}

SoftMaskParams ReadSoftMask(const core::TqzPDDictionary* dict, core::TqzPDBaseObject* groupSpace) {
    SoftMaskParams params;
    if (dict == nullptr) return params;
    if (const core::TqzPDBaseObject* kind = dict->LookUp("S"); kind != nullptr && kind->IsName()) {
        params.Alpha = static_cast<const core::TqzPDName*>(kind)->GetValue() == "Alpha";
    }
    ReadBackdrop(*dict, groupSpace, params.Backdrop);
    if (core::TqzPDBaseObject* tr = dict->LookUp("TR"); tr != nullptr && !tr->IsName()) {
        if (std::unique_ptr<TqzPDFunction> function = MakeFunction(tr)) {
            TqzDoubleArray in{};
            TqzDoubleArray out{};
            for (size_t v = 0; v < 256; ++v) {
                in[0] = static_cast<double>(v) / 255.0;
                function->Transform(in, out);
                params.Transfer[v] = static_cast<uint8_t>(std::lround(Unit(out[0]) * 255.0));
            }
            params.HasTransfer = true;
        }
    }
    return params;
}

}  // namespace

void TqzPDImageDevice::DrawSoftMask(TqzPDState& State, TqzPDForm& Form) {
    // A luminosity mask's group is drawn over its backdrop colour and its
    // luminosity becomes the alpha of what is painted while the mask is in
    // force; an alpha mask's group is drawn over nothing and its coverage is
    // that alpha.
    // Past the limit the mask in force stays.
    if (*FLiveMasks >= kMaxLiveSoftMasks) return;
    TqzPDGroup* group = Form.GetGroup();
    core::TqzPDBaseObject* groupDict = group != nullptr ? group->GetBaseObject() : nullptr;
    core::TqzPDBaseObject* groupSpace =
        groupDict != nullptr && groupDict->IsDict() ? static_cast<core::TqzPDDictionary*>(groupDict)->LookUp("CS")
                                                    : nullptr;
    const SoftMaskParams params = ReadSoftMask(SoftMaskDictionary(), groupSpace);
    const int32_t width = FCanvas->GetWidth();
    const int32_t height = FCanvas->GetHeight();
    const std::shared_ptr<cairo_surface_t> colourHolder = ShareSurface(
        cairo_image_surface_create(params.Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
    cairo_surface_t* colour = colourHolder.get();
    const std::unique_ptr<cairo_t, void (*)(cairo_t*)> crHolder(cairo_create(colour), cairo_destroy);
    cairo_t* cr = crHolder.get();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    if (!params.Alpha) {
        cairo_set_source_rgb(cr, params.Backdrop[0], params.Backdrop[1], params.Backdrop[2]);
        cairo_paint(cr);
    }
    cairo_set_antialias(cr, cairo_get_antialias(FCr));

    std::unique_ptr<TqzPDState> inner = FormState(State, Form);
    inner->SetFillOpacity(1);
    inner->SetStrokeOpacity(1);
    document::TqzPDResource* resources = Form.GetResources();
    if (resources == nullptr) resources = CurrentResources(Form.GetDocument());

    cairo_t* saved = FCr;
    // The mask in force does not act on the drawing of its successor.
    FMask.reset();
    const Affine patternSpace = FPatternSpace;
    const core::TqzPDMatrix& ctm = inner->GetCTM();
    FPatternSpace = {ctm.FM11, ctm.FM12, ctm.FM21, ctm.FM22, ctm.FDx, ctm.FDy};
    FCr = cr;
    const bool knockout = FKnockout;
    FKnockout = false;
    // Forms inside the mask's group are ordinary forms, not masks again.
    const core::TqzPDDictionary* maskDict = FCurrentSMaskDict;
    FCurrentDrawingIsSMask = false;
    FCurrentSMaskDict = nullptr;
    ClipToBBox(*inner, Form);
    Interpret(Form.GetBaseObject(), Form.GetDocument(), &Form, resources, *inner);
    FCurrentDrawingIsSMask = true;
    FCurrentSMaskDict = maskDict;
    FCr = saved;
    FKnockout = knockout;
    FPatternSpace = patternSpace;

    cairo_surface_flush(colour);
    // Counted while alive: the count outlives the device's own members.
    std::shared_ptr<int32_t> live = FLiveMasks;
    std::shared_ptr<cairo_surface_t> alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height),
                                           [live](cairo_surface_t* surface) {
                                               --*live;
                                               cairo_surface_destroy(surface);
                                           });
    ++*live;
    if (cairo_surface_status(alpha.get()) != CAIRO_STATUS_SUCCESS) return;
    PixelsToAlpha(colour, alpha.get(), [&params](uint32_t p) {
        // Luminosity weights 0.30, 0.59, 0.11 in 1/256ths.
        uint32_t value =
            params.Alpha ? p >> 24 : (77 * ((p >> 16) & 0xFF) + 151 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF)) >> 8;
        if (params.HasTransfer) value = params.Transfer[value];
        return value;
    });
    FMask = std::move(alpha);
}

}  // namespace qz::content
