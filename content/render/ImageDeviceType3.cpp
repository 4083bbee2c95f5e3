// Type 3 glyphs on the rendering device: a glyph is drawn once for its size,
// turn, sub-pixel position and colour, onto a recording whose ink becomes
// its picture, and the picture is put down wherever the same glyph is shown
// again. A glyph's picture composes over what lies below exactly as its
// paints one by one would (painting over is associative), so only what acts
// on each paint differently (a soft mask, a knockout group, a blend mode)
// sends glyphs back to their procedures.

#include <cairo.h>

#include <cmath>
#include <exception>

#include "content/colour/PDTypes.h"
#include "content/device/PDContentStream.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PDImageDevice.h"
#include "content/render/Type3GlyphCache.h"
#include "content/state/PDState.h"

namespace qz::content {

struct TqzPDImageDevice::GlyphUse {
    bool Fills = false;
    bool Strokes = false;
    // Colours set by the procedure, and images in colours of their own.
    bool SetsColour = false;
    bool OwnColours = false;
    bool Unsafe = false;
};

// Where a glyph lies: the whole pixel of its origin, the origin's fraction
// of a pixel in steps, and the shift that takes the origin to that fraction
// from the pixel's corner.
struct TqzPDImageDevice::GlyphPlace {
    double OriginX = 0, OriginY = 0;
    int32_t PhaseX = 0, PhaseY = 0;
    double ShiftX = 0, ShiftY = 0;
};

namespace {

// Glyph origins farther off than this many pixels are drawn by their
// procedures: picture offsets stay well inside Cairo's fixed-point range.
constexpr double kMaxGlyphOrigin = 1 << 20;

// The whole pixel and the phase step of one coordinate of an origin.
void PlaceAxis(double v, double& whole, int32_t& phase, double& shift) {
    whole = std::floor(v);
    phase = static_cast<int32_t>(std::lround((v - whole) * kType3PhaseSteps));
    if (phase == kType3PhaseSteps) {
        whole += 1;
        phase = 0;
    }
    shift = static_cast<double>(phase) / kType3PhaseSteps - v;
}

bool Finite(double v) { return std::isfinite(v); }

std::array<float, 4> ColourKey(const TqzRGB& rgb, double opacity, bool withColour) {
    if (!withColour) return {0, 0, 0, static_cast<float>(opacity)};
    return {static_cast<float>(ColourUnit(rgb.R)), static_cast<float>(ColourUnit(rgb.G)),
            static_cast<float>(ColourUnit(rgb.B)), static_cast<float>(opacity)};
}

TqzType3Profile ProfileOf(bool unsafe, bool fills, bool strokes, bool ownColours) {
    TqzType3Profile profile;
    profile.Keepable = !unsafe;
    profile.Fills = fills;
    profile.Strokes = strokes;
    // One colour, the text's: any colour fills the glyph's shape.
    profile.Mask = !ownColours && fills != strokes;
    return profile;
}

// The ink of a recording as a picture of whole pixels (a mask, or in
// colour); none for a glyph that draws nothing, a marker for one too large.
TqzType3Picture PictureOf(cairo_surface_t* recording, bool mask) {
    TqzType3Picture picture;
    picture.Mask = mask;
    double x = 0, y = 0, width = 0, height = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &width, &height);
    if (!(width > 0 && height > 0)) return picture;
    const double left = std::floor(x), top = std::floor(y);
    const double w = std::ceil(x + width) - left, h = std::ceil(y + height) - top;
    if (!(w * h <= static_cast<double>(kMaxType3GlyphPixels))) {
        picture.TooLarge = true;
        return picture;
    }
    std::shared_ptr<cairo_surface_t> surface = ShareSurface(cairo_image_surface_create(
        mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_surface(cr, recording, -left, -top);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        picture.TooLarge = true;
        return picture;
    }
    cairo_surface_flush(surface.get());
    picture.Surface = std::move(surface);
    picture.Left = static_cast<int32_t>(left);
    picture.Top = static_cast<int32_t>(top);
    return picture;
}

// The key of a glyph's picture: what the profile says its drawing depends
// on, from the state it is shown in.
TqzType3GlyphKey GlyphKey(const void* procedure, const void* resources, const TqzType3Profile& profile,
                          const TqzPDState& state, const std::array<float, 4>& matrix, int32_t phaseX,
                          int32_t phaseY) {
    TqzType3GlyphKey key;
    key.Procedure = procedure;
    key.Resources = resources;
    key.Matrix = matrix;
    key.PhaseX = phaseX;
    key.PhaseY = phaseY;
    TqzRGB rgb;
    if (profile.Fills) {
        state.GetFillRGB(rgb);
        key.Fill = ColourKey(rgb, Unit(state.GetFillOpacity()), !profile.Mask);
    }
    if (profile.Strokes) {
        state.GetStrokeRGB(rgb);
        key.Stroke = ColourKey(rgb, Unit(state.GetStrokeOpacity()), !profile.Mask);
        key.Line = {static_cast<float>(state.GetLineWidth()), static_cast<float>(state.GetLineCap()),
                    static_cast<float>(state.GetLineJoin()), static_cast<float>(state.GetMiterLimit())};
        const DashPattern dash = DashOf(state);
        for (const double length : dash.Lengths) key.Dash.push_back(static_cast<float>(length));
        if (!key.Dash.empty()) key.Dash.push_back(static_cast<float>(dash.Phase));
    }
    return key;
}

// Every number of the line style a key holds is finite (a NaN would make a
// key that never equals itself).
bool LineStyleFinite(const TqzPDState& state) {
    return Finite(state.GetLineWidth()) && Finite(state.GetMiterLimit()) && DashOf(state).Finite();
}

}  // namespace

int64_t TqzPDImageDevice::GetType3CacheBytes() const { return FKept->Type3 ? FKept->Type3->GetBytes() : 0; }

bool TqzPDImageDevice::MayKeepGlyph(const TqzPDState& State, const Affine& m) const {
    return FKeepType3Glyphs && !FMask && !FKnockout && cairo_get_operator(FCr) == CAIRO_OPERATOR_OVER && !IsPatternColour(State, false) &&
           !IsPatternColour(State, true) && Invertible(m) && std::fabs(m.e) < kMaxGlyphOrigin &&
           std::fabs(m.f) < kMaxGlyphOrigin && LineStyleFinite(State);
}

void TqzPDImageDevice::DrawType3Glyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                      document::TqzPDResource* Resources) {
    // A glyph shown by a glyph being kept depends on the text state.
    if (RefusedInGlyph() || !Ready()) return;
    const Affine m = DeviceMatrix(GlyphState);
    if (!MayKeepGlyph(GlyphState, m)) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    if (!FKept->Type3) FKept->Type3 = std::make_unique<TqzType3GlyphCache>();
    TqzType3GlyphCache& kept = *FKept->Type3;
    const void* procedure = Procedure.GetBaseObject();
    const TqzType3Profile* known = kept.FindProfile(procedure, Resources);
    if (known != nullptr && !known->Keepable) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    GlyphPlace place;
    PlaceAxis(m.e, place.OriginX, place.PhaseX, place.ShiftX);
    PlaceAxis(m.f, place.OriginY, place.PhaseY, place.ShiftY);
    const std::array<float, 4> matrix{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                                      static_cast<float>(m.d)};
    if (known != nullptr) {
        const TqzType3Profile profile = *known;
        const TqzType3GlyphKey key =
            GlyphKey(procedure, Resources, profile, GlyphState, matrix, place.PhaseX, place.PhaseY);
        if (const TqzType3Picture* picture = kept.Find(key)) {
            if (picture->TooLarge) {
                RunGlyph(GlyphState, Procedure, Resources);
            } else {
                PutDownGlyph(GlyphState, *picture, profile, place);
            }
            return;
        }
    }
    GlyphUse use;
    const std::shared_ptr<cairo_surface_t> recording = RecordGlyph(GlyphState, Procedure, Resources, place, use);
    const TqzType3Profile profile =
        ProfileOf(use.Unsafe, use.Fills, use.Strokes, use.SetsColour || use.OwnColours);
    if (known == nullptr) kept.AddProfile(procedure, Resources, profile);
    if (!recording || !profile.Keepable) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    TqzType3Picture picture = PictureOf(recording.get(), profile.Mask);
    const bool tooLarge = picture.TooLarge;
    kept.Add(GlyphKey(procedure, Resources, profile, GlyphState, matrix, place.PhaseX, place.PhaseY), picture);
    if (!tooLarge) {
        PutDownGlyph(GlyphState, picture, profile, place);
        return;
    }
    // The recording, drawn already, goes down as it is.
    DropText();
    cairo_save(FCr);
    cairo_identity_matrix(FCr);
    cairo_set_source_surface(FCr, recording.get(), place.OriginX, place.OriginY);
    cairo_paint(FCr);
    cairo_restore(FCr);
}

void TqzPDImageDevice::RunGlyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                document::TqzPDResource* Resources) {
    ++FCounts.Type3ProceduresRun;
    Procedure.DispalyObject(*this, GlyphState, Resources);
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::RecordGlyph(const TqzPDState& GlyphState,
                                                                TqzPDContentStream& Procedure,
                                                                document::TqzPDResource* Resources,
                                                                const GlyphPlace& place, GlyphUse& use) {
    DropText();
    std::shared_ptr<cairo_surface_t> recording =
        ShareSurface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    // The glyph draws onto the recording as it would onto the target, its
    // origin moved to its phase; the saves it leaves end with the
    // recording's context.
    struct Swap {
        TqzPDImageDevice& device;
        cairo_t* cr;
        Affine base;
        size_t floor;
        ~Swap() {
            cairo_destroy(device.FCr);
            while (device.FLevels.size() > device.FFloor) device.FLevels.pop_back();
            device.FMask.reset();
            device.FFloor = floor;
            device.FBase = base;
            device.FCr = cr;
            device.FGlyphUse = nullptr;
        }
    };
    bool drawn = false;
    {
        Swap swap{*this, FCr, FBase, FFloor};
        FCr = cairo_create(recording.get());
        cairo_set_antialias(FCr, FAntiAliasing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        FBase.e += place.ShiftX;
        FBase.f += place.ShiftY;
        FFloor = FLevels.size();
        FGlyphUse = &use;
        ++FCounts.Type3ProceduresRun;
        // On a copy of the state: the procedure changes the state it is
        // given, which the key and a later run still need as it is.
        const std::unique_ptr<TqzPDState> state = GlyphState.Copy();
        try {
            Procedure.DispalyObject(*this, *state, Resources);
        } catch (const std::exception&) {
            // A bad glyph procedure draws what it could, as when it runs on
            // the target.
        }
        drawn = cairo_status(FCr) == CAIRO_STATUS_SUCCESS;
    }
    if (!drawn) recording.reset();
    return recording;
}

void TqzPDImageDevice::PutDownGlyph(const TqzPDState& State, const TqzType3Picture& picture,
                                    const TqzType3Profile& profile, const GlyphPlace& place) {
    DropText();
    if (!picture.Surface) return;
    ++FCounts.Type3PicturesPutDown;
    const double left = place.OriginX + picture.Left, top = place.OriginY + picture.Top;
    cairo_save(FCr);
    cairo_identity_matrix(FCr);
    if (picture.Mask) {
        // The opacity is in the mask.
        SetColourSource(State, !profile.Fills, 1);
        cairo_mask_surface(FCr, picture.Surface.get(), left, top);
    } else {
        cairo_set_source_surface(FCr, picture.Surface.get(), left, top);
        cairo_paint(FCr);
    }
    cairo_restore(FCr);
}

bool TqzPDImageDevice::GlyphPaint(const TqzPDState& State, bool fill, bool stroke, bool own) {
    if (FGlyphUse == nullptr) return true;
    if (cairo_get_operator(FCr) != CAIRO_OPERATOR_OVER || (fill && IsPatternColour(State, false)) ||
        (stroke && IsPatternColour(State, true))) {
        FGlyphUse->Unsafe = true;
        return false;
    }
    FGlyphUse->Fills = FGlyphUse->Fills || fill;
    FGlyphUse->Strokes = FGlyphUse->Strokes || stroke;
    FGlyphUse->OwnColours = FGlyphUse->OwnColours || own;
    return true;
}

bool TqzPDImageDevice::RefusedInGlyph() {
    if (FGlyphUse == nullptr) return false;
    FGlyphUse->Unsafe = true;
    return true;
}

void TqzPDImageDevice::UpdateFillColorSpace(TqzPDState& /*State*/) {
    if (FGlyphUse != nullptr) FGlyphUse->SetsColour = true;
}

void TqzPDImageDevice::UpdateStrokeColorSpace(TqzPDState& /*State*/) {
    if (FGlyphUse != nullptr) FGlyphUse->SetsColour = true;
}

void TqzPDImageDevice::UpdateFillColor(TqzPDState& /*State*/) {
    if (FGlyphUse != nullptr) FGlyphUse->SetsColour = true;
}

void TqzPDImageDevice::UpdateStrokeColor(TqzPDState& /*State*/) {
    if (FGlyphUse != nullptr) FGlyphUse->SetsColour = true;
}

}  // namespace qz::content
