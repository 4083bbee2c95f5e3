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
#include "document/PDResource.h"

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

}  // namespace

TqzType3GlyphKey TqzPDImageDevice::GlyphKey(const Glyph& glyph, const TqzType3Profile& profile,
                                            const TqzPDState& state, const Affine& m, const GlyphPlace& place) const {
    // A glyph in colour reads the colours it inherits (a colour set by
    // components alone reads the space too); a mask is filled with the
    // text's colour when put down, so only its opacity is in it. Images
    // take the fill opacity, so both opacities count either way.
    uint32_t reads = DrawingReads::kOpacities | DrawingReads::kRenderMode | DrawingReads::kOverprint;
    if (!profile.Mask) reads |= DrawingReads::kFillColour | DrawingReads::kStrokeColour;
    if (profile.Strokes) reads |= DrawingReads::kLineStyle;
    TqzType3GlyphKey key = TqzDrawingInputs::Of(state, reads);
    key.AddObject(glyph.Procedure);
    key.AddObject(glyph.Resources);
    for (const double v : {m.a, m.b, m.c, m.d}) key.Add(v);
    key.Add(place.PhaseX);
    key.Add(place.PhaseY);
    AddTargetInputs(key);
    return key;
}

bool TqzPDImageDevice::MayKeepGlyph(const TqzPDState& State, const Affine& m) const {
    return !FMask && !FKnockout && cairo_get_operator(FCr) == CAIRO_OPERATOR_OVER && !IsPatternColour(State, false) &&
           !IsPatternColour(State, true) && Invertible(m) && std::fabs(m.e) < kMaxGlyphOrigin &&
           std::fabs(m.f) < kMaxGlyphOrigin;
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
    // Whether kept or not, a glyph is drawn alike: recorded at its place and
    // put down as a picture, or, when its drawing depends on more than a key
    // holds, run by its procedure.
    TqzType3GlyphCache* kept = FKept->GlyphsOf(Procedure.GetDocument());
    const Glyph glyph{Procedure.GetBaseObject(), Resources != nullptr ? Resources->GetBaseObject() : nullptr};
    const TqzType3Profile* known = kept != nullptr ? kept->FindProfile(glyph.Procedure, glyph.Resources) : nullptr;
    if (known != nullptr && !known->Keepable) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    GlyphPlace place;
    PlaceAxis(m.e, place.OriginX, place.PhaseX, place.ShiftX);
    PlaceAxis(m.f, place.OriginY, place.PhaseY, place.ShiftY);
    if (known != nullptr) {
        const TqzType3Profile profile = *known;
        const TqzType3GlyphKey key = GlyphKey(glyph, profile, GlyphState, m, place);
        const TqzType3Picture* picture = key.Describable ? kept->Find(key) : nullptr;
        if (picture != nullptr && (!picture->Place || *picture->Place == BoundsPlace())) {
            PutDownGlyph(GlyphState, *picture, profile, place);
            return;
        }
    }
    const BoundsWatch watch = WatchBounds();
    GlyphUse use;
    const std::shared_ptr<cairo_surface_t> recording = RecordGlyph(GlyphState, Procedure, Resources, place, use);
    const TqzType3Profile profile =
        ProfileOf(use.Unsafe, use.Fills, use.Strokes, use.SetsColour || use.OwnColours);
    // A drawing cut short by a bound says nothing of the glyph.
    TqzKeptPlace keptFor;
    const bool keepable = Keepable(watch, keptFor);
    if (kept != nullptr && known == nullptr && keepable && !keptFor) {
        kept->AddProfile(glyph.Procedure, glyph.Resources, profile);
    }
    if (!recording || !profile.Keepable) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    TqzType3Picture picture = PictureOf(recording.get(), profile.Mask);
    if (picture.TooLarge) {
        // The recording goes down as it is, each time the glyph is shown.
        DropText();
        cairo_save(FCr);
        cairo_identity_matrix(FCr);
        cairo_set_source_surface(FCr, recording.get(), place.OriginX, place.OriginY);
        cairo_paint(FCr);
        cairo_restore(FCr);
        return;
    }
    PutDownGlyph(GlyphState, picture, profile, place);
    const TqzType3GlyphKey key = GlyphKey(glyph, profile, GlyphState, m, place);
    picture.Place = keptFor;
    if (kept != nullptr && keepable && key.Describable) kept->Add(key, std::move(picture));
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
