// Text on the rendering device: every glyph's outline is added to one path
// per string (a long string's in parts), which is filled, stroked or kept
// for clipping by the text rendering mode when the string ends (or before
// anything else is drawn). A glyph wholly outside the clip is left out.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "content/fonts/PDFont.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PDImageDevice.h"
#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"
#include "content/render/StrokePieces.h"
#include "content/state/PDState.h"

namespace qz::content {

namespace {

// Text rendering modes as the Tr operator numbers them.
bool ModeFills(int32_t mode) { return mode == 0 || mode == 2 || mode == 4 || mode == 6; }
bool ModeStrokes(int32_t mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }
bool ModeClips(int32_t mode) { return mode >= 4; }

}  // namespace

void TqzPDImageDevice::BeginStringOp(TqzPDState& /*State*/) {}

void TqzPDImageDevice::EndStringOp(TqzPDState& /*State*/) { DropText(); }

void TqzPDImageDevice::BeginString(TqzPDState& State, const std::string& /*Str*/) {
    // Text within a glyph being kept: its Type 3 glyphs are drawn into the
    // picture one by one; no other text is.
    if (FType3->KeepingGlyph()) {
        FType3->NoteGlyphText(State);
        return;
    }
    if (!Ready()) return;
    DropText();
    const double render = State.GetRender();
    FTextMode = render >= 0 && render <= 7 ? static_cast<int32_t>(render) : 0;
    cairo_new_path(FCr);
    FTextPending = true;
    FTextPathItems = 0;
    FTextCrossed = 0;
    FTextTurned = false;
    FTextReach = ClipBox(FCr);
    if (ModeStrokes(FTextMode)) {
        const double reach = StrokeReach(State, DeviceMatrix(State));
        FTextReach = {FTextReach.X0 - reach, FTextReach.Y0 - reach, FTextReach.X1 + reach, FTextReach.Y1 + reach};
    }
    if (ModeClips(FTextMode)) FTextClipPending = true;
}

void TqzPDImageDevice::EndString(TqzPDState& State) { PaintText(State); }

void TqzPDImageDevice::DrawChar(TqzPDState& State, double X, double Y, double /*Dx*/, double /*Dy*/, int32_t Code,
                                const std::string& CharName) {
    if (FCr == nullptr || !FTextPending || FTextMode == 3 || PaintingRefused()) return;
    auto* font = dynamic_cast<TqzPDFont*>(State.GetFont());
    // Type 3 glyphs are drawn by their own procedures.
    if (font == nullptr || font->GetFontType() == TqzPDFontType::Type3) return;
    TqzGlyphOutlines* outlines = font->GetDocument() != nullptr ? TqzGlyphOutlines::Of(*font->GetDocument()) : nullptr;
    if (outlines == nullptr) {
        if (!FGlyphs) FGlyphs = std::make_unique<TqzGlyphOutlines>();
        outlines = FGlyphs.get();
    }
    const TqzGlyphOutline* outline = outlines->Find(*font, static_cast<uint32_t>(Code), CharName);
    if (outline == nullptr || outline->Ops.empty()) return;
    const double size = State.GetFontSize();
    const double scaleX = size * State.GetHorizScaling();
    const core::TqzPDMatrix& tm = State.GetTextMatrix();
    // A vertical glyph hangs from the current point by its position vector.
    const double originX = X - State.GetCurCharVX() * scaleX;
    const double originY = Y + State.GetRise() - State.GetCurCharVY() * size;
    const Affine m = Multiply(Multiply({scaleX, 0, 0, size, originX, originY},
                                       {tm.FM11, tm.FM12, tm.FM21, tm.FM22, tm.FDx, tm.FDy}),
                              DeviceMatrix(State));
    if (!Invertible(m)) return;
    const std::vector<double>& pts = outline->Points;
    if (!GlyphMayShow(m, pts)) return;
    const bool clip = ModeClips(FTextMode) && GatherForTextClip(outline->Ops.size());
    // A string only clipping is never painted: its path is not made.
    const bool paints = ModeFills(FTextMode) || ModeStrokes(FTextMode);
    if (!clip && !paints) return;
    size_t p = 0;
    auto point = [&](double& x, double& y) {
        const double gx = pts[p], gy = pts[p + 1];
        p += 2;
        x = ClampPixel(m.a * gx + m.c * gy + m.e);
        y = ClampPixel(m.b * gx + m.d * gy + m.f);
        if (clip) {
            FTextClipPoints.push_back(x);
            FTextClipPoints.push_back(y);
        }
    };
    if (clip) FTextClipOps.push_back('g');
    // The rows its pieces cross (their control polygons', closed) within
    // the clip, which the scan of the string pays for: Cairo leaves the
    // rows outside unscanned.
    double crossed = 0, startY = 0, lastY = 0;
    const auto to = [&](double y) {
        const double top = std::max(y, FTextReach.Y0), bottom = std::max(lastY, FTextReach.Y0);
        crossed += std::fabs(std::min(top, FTextReach.Y1) - std::min(bottom, FTextReach.Y1));
        lastY = y;
    };
    for (char op : outline->Ops) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
        const size_t need = op == 'c' ? 6 : (op == 'h' ? 0 : 2);
        if (p + need > pts.size()) break;
        if (clip) FTextClipOps.push_back(op);
        switch (op) {
            case 'm':
                point(x1, y1);
                to(startY);
                startY = lastY = y1;
                if (paints) cairo_move_to(FCr, x1, y1);
                break;
            case 'l':
                point(x1, y1);
                to(y1);
                if (paints) cairo_line_to(FCr, x1, y1);
                break;
            case 'c':
                point(x1, y1);
                point(x2, y2);
                point(x3, y3);
                to(y1);
                to(y2);
                to(y3);
                if (paints) cairo_curve_to(FCr, x1, y1, x2, y2, x3, y3);
                break;
            case 'h':
                to(startY);
                if (paints) cairo_close_path(FCr);
                break;
            default: break;
        }
    }
    if (!paints) return;
    to(startY);
    FTextTurned = FTextTurned || ((m.b != 0 || m.c != 0) && (m.a != 0 || m.d != 0));
    FTextPathItems += outline->Ops.size();
    FTextCrossed += crossed;
    if (FTextPathItems >= kTextPartItems) {
        PaintText(State);
        FTextPending = FCr != nullptr;
    }
}

bool TqzPDImageDevice::GlyphMayShow(const Affine& m, const std::vector<double>& pts) const {
    // The outline lies within the box of its points; a smoothed edge
    // touches a pixel beyond.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (size_t p = 0; p + 1 < pts.size(); p += 2) {
        const double x = ClampPixel(m.a * pts[p] + m.c * pts[p + 1] + m.e);
        const double y = ClampPixel(m.b * pts[p] + m.d * pts[p + 1] + m.f);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    return x1 + 1 > FTextReach.X0 && x0 - 1 < FTextReach.X1 && y1 + 1 > FTextReach.Y0 && y0 - 1 < FTextReach.Y1;
}

bool TqzPDImageDevice::GatherForTextClip(size_t items) {
    if (!FTextClipTooMany && FTextClipOps.size() + items + 1 > kMaxTextClipItems) {
        FTextClipTooMany = true;
        FTextClipOps.clear();
        FTextClipPoints.clear();
        FTextClipOps.shrink_to_fit();
        FTextClipPoints.shrink_to_fit();
    }
    return !FTextClipTooMany;
}

void TqzPDImageDevice::AddPathToTextClip() {
    cairo_matrix_t matrix;
    cairo_get_matrix(FCr, &matrix);
    cairo_identity_matrix(FCr);
    cairo_path_t* path = cairo_copy_path(FCr);
    cairo_set_matrix(FCr, &matrix);
    if (path->status != CAIRO_STATUS_SUCCESS || !GatherForTextClip(static_cast<size_t>(path->num_data))) {
        cairo_path_destroy(path);
        return;
    }
    FTextClipOps.push_back('g');
    for (int32_t i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* item = &path->data[i];
        int32_t points = 1;
        switch (item->header.type) {
            case CAIRO_PATH_MOVE_TO: FTextClipOps.push_back('m'); break;
            case CAIRO_PATH_LINE_TO: FTextClipOps.push_back('l'); break;
            case CAIRO_PATH_CURVE_TO: FTextClipOps.push_back('c'); points = 3; break;
            case CAIRO_PATH_CLOSE_PATH: FTextClipOps.push_back('h'); points = 0; break;
        }
        for (int32_t k = 1; k <= points; ++k) {
            FTextClipPoints.push_back(item[k].point.x);
            FTextClipPoints.push_back(item[k].point.y);
        }
    }
    cairo_path_destroy(path);
}

bool TqzPDImageDevice::TakeGlyphShape(const TqzPDState& State, bool stroke) {
    if (!FType3->GlyphClips()) return false;
    if (stroke) {
        AppendStrokeBox(State, DeviceMatrix(State));
    } else {
        AppendPath(State);
    }
    const bool onlyClips = TakeGlyphShape();
    cairo_new_path(FCr);
    return onlyClips;
}

bool TqzPDImageDevice::TakeGlyphShape() {
    if (!FType3->GlyphClips()) return false;
    // The glyphs' shapes join as one path filled by the nonzero rule, as
    // outlines of other fonts do; a shape the glyph fills by the even-odd
    // rule loses its holes there.
    AddPathToTextClip();
    return !FType3->GlyphPaints();
}

void TqzPDImageDevice::DropText() {
    if (!FTextPending) return;
    FTextPending = false;
    if (FCr != nullptr) cairo_new_path(FCr);
}

void TqzPDImageDevice::PaintText(TqzPDState& state) {
    if (!FTextPending) return;
    FTextPending = false;
    const auto items = static_cast<double>(FTextPathItems);
    const double crossed = FTextCrossed;
    FTextPathItems = 0;
    FTextCrossed = 0;
    if (!Ready()) return;
    const bool fill = ModeFills(FTextMode);
    const bool stroke = ModeStrokes(FTextMode);
    // The string's glyphs are charged by the box they take within the clip,
    // the pieces their outlines' stroke is cut into, and the scan of their
    // pieces (crowding its rows as evenly as they cross them: at least as
    // much as they do).
    const auto charge = [&] {
        const TqzPixelBox box = PathBoxWithinClip(FCr);
        const int64_t perPixel = PixelWork(FCr, Opacity(state, !fill), FMask != nullptr, FKnockout);
        const Affine m = DeviceMatrix(state);
        const double pieces =
            stroke && Invertible(m) ? StrokePieceWork(StrokePieces(FCr, CairoStroke(state, CairoMatrix(m), false))) : 0;
        const int64_t crowdWork = FTextTurned ? kTurnedCrowdWork : kClipCrowdWork;
        const double crowd = crossed * crossed / std::max(box.Y1 - box.Y0, 1.0);
        const double scan = ScanWork(box, box) + (items >= static_cast<double>(kTextMeasuredItems)
                                                      ? FillScanWork(*CopyPixelPath(FCr), box, crowdWork)
                                                      : ScanOnceWork(items, crossed, crowd, crowdWork));
        return ChargeWork(box.Pixels() * static_cast<double>(perPixel) / 1024 + scan + pieces);
    };
    if ((!fill && !stroke) || (PaintsCharged() && (PaintingRefused() || !charge()))) {
        cairo_new_path(FCr);
        return;
    }
    if (fill && PaintPattern(state, false, false, true)) {
        if (!stroke) {
            cairo_new_path(FCr);
            return;
        }
    } else if (fill) {
        // Glyphs along the axes fill as boxes; a stroke after strokes their
        // outlines.
        std::shared_ptr<cairo_path_t> outlines;
        if (!BoxCurrentPath(false, &outlines)) return;
        cairo_save(FCr);
        cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_WINDING);
        Painted(
            [&](double alpha) {
                SetColourSource(state, false, alpha);
                cairo_fill_preserve(FCr);
            },
            Opacity(state, false), 0, true, true);
        cairo_restore(FCr);
        if (outlines && stroke) {
            cairo_new_path(FCr);
            cairo_append_path(FCr, outlines.get());
        }
    }
    if (stroke) {
        const Affine m = DeviceMatrix(state);
        if (Invertible(m) && !PaintPattern(state, true, false, true)) {
            cairo_save(FCr);
            Painted(
                [&](double alpha) {
                    SetColourSource(state, true, alpha);
                    SetMatrix(m);
                    SetStrokeStyle(state, m, false);
                    cairo_stroke_preserve(FCr);
                    cairo_identity_matrix(FCr);
                },
                Opacity(state, true), StrokeReach(state, m));
            cairo_restore(FCr);
        }
    }
    cairo_new_path(FCr);
}

void TqzPDImageDevice::EndTextObject(TqzPDState& /*State*/) {
    if (!Ready()) return;
    DropText();
    if (!FTextClipPending) return;
    FTextClipPending = false;
    if (FTextClipTooMany) {
        FTextClipTooMany = false;
        MeetBoxBound();
        cairo_new_path(FCr);
        ClipCurrentPath(false);
        return;
    }
    // The glyphs of clipping modes, gathered over the text object, become
    // one clip (an empty one when no glyph was shown), each glyph a shape
    // of its own: a clip of very many is made a batch of glyphs at a time
    // (ClipLayers.h).
    std::vector<cairo_path_data_t> items;
    TqzPathShapes shapes;
    const auto takeGlyph = [&] {
        const std::shared_ptr<cairo_path_t> glyph = CopyPixelPath(FCr);
        if (glyph->status == CAIRO_STATUS_SUCCESS && glyph->num_data > 0) {
            shapes.push_back(static_cast<int32_t>(items.size()));
            items.insert(items.end(), glyph->data, glyph->data + glyph->num_data);
        }
        cairo_new_path(FCr);
    };
    cairo_new_path(FCr);
    size_t p = 0;
    const std::vector<double>& pts = FTextClipPoints;
    for (char op : FTextClipOps) {
        switch (op) {
            case 'g': takeGlyph(); break;
            case 'm': cairo_move_to(FCr, pts[p], pts[p + 1]); p += 2; break;
            case 'l': cairo_line_to(FCr, pts[p], pts[p + 1]); p += 2; break;
            case 'c':
                cairo_curve_to(FCr, pts[p], pts[p + 1], pts[p + 2], pts[p + 3], pts[p + 4], pts[p + 5]);
                p += 6;
                break;
            case 'h': cairo_close_path(FCr); break;
            default: break;
        }
    }
    takeGlyph();
    auto held = std::make_shared<std::vector<cairo_path_data_t>>(std::move(items));
    std::shared_ptr<cairo_path_t> given(
        new cairo_path_t{CAIRO_STATUS_SUCCESS, held->data(), static_cast<int>(held->size())},
        [held](cairo_path_t* path) { delete path; });
    cairo_matrix_t matrix;
    cairo_get_matrix(FCr, &matrix);
    cairo_identity_matrix(FCr);
    cairo_append_path(FCr, given.get());
    cairo_set_matrix(FCr, &matrix);
    ClipPath(std::move(given), false, &shapes);
    FTextClipOps.clear();
    FTextClipPoints.clear();
}

}  // namespace qz::content
