// A glyph's picture composes over what lies below exactly as its
// paints one by one would (painting over is associative), so only what acts
// on each paint differently (a soft mask, a knockout group, a blend mode)
// sends glyphs back to their procedures.
//
// The first time a procedure is met it runs once painting nothing, to learn
// what it depends on and where it inks (in glyph space); each picture is
// then drawn straight onto a surface of that box at its own size, so that a
// glyph of a megabyte of paints takes no more memory than its pixels.

#include "content/render/Type3Painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "content/colour/PDTypes.h"
#include "content/device/PDContentStream.h"
#include "content/fonts/PDFont.h"
#include "content/render/BoxFill.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PaintCost.h"
#include "content/render/Type3GlyphCache.h"
#include "content/state/PDState.h"
#include "core/PDMatrix.h"
#include "document/PDResource.h"

namespace qz::content {

namespace {

constexpr size_t kNoTextObject = SIZE_MAX;

}  // namespace

// A Type 3 glyph whose procedure is being drawn: rectangles in it keep
// their exact shape (glyphs are small, and snapping their pieces out to
// whole pixels darkens them), and a d1 glyph strokes in the fill colour.
// Shown in a clipping text mode, the shapes it paints join the text's clip,
// and are painted only when the mode paints.
struct TqzType3Painter::GlyphRun {
    const TqzPDContentStream* Procedure = nullptr;
    bool Clips = false;
    bool Paints = true;
};

struct TqzType3Painter::GlyphUse {
    bool Fills = false;
    bool Strokes = false;
    // Paints of d1 glyphs (in the text's fill colour, whatever they paint)
    // and of d0 ones; a glyph showing glyphs may hold both.
    bool Uncoloured = false;
    bool Coloured = false;
    // Colours set by the procedure, and images in colours of their own.
    bool SetsColour = false;
    bool OwnColours = false;
    bool Unsafe = false;
    // The font the glyph is shown in. Text the glyph shows is kept only in
    // another font, set within the glyph, and in a text object the glyph
    // began at save level `TextLevel` (it reads nothing of where the text
    // around the glyph stands then).
    const void* StartFont = nullptr;
    size_t TextLevel = kNoTextObject;
    bool ShowsText = false;
    // The pixels its paints reach, on the surface drawn on.
    TqzPixelBox Ink{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // The mask a d1 glyph is drawn on, its upright rectangles filled there
    // by us until a clip is set; whether any was.
    cairo_surface_t* Mask = nullptr;
    bool Clipped = false;
    bool Laid = false;
};

// Where a glyph lies: the whole pixel of its origin and the origin's
// fraction of a pixel in steps.
struct TqzType3Painter::GlyphPlace {
    double OriginX = 0, OriginY = 0;
    int32_t PhaseX = 0, PhaseY = 0;
};

namespace {

// The glyph being run for a scope; the one run before comes back after.
template <class Run>
struct RunScope {
    Run*& Slot;
    Run* Saved;
    ~RunScope() { Slot = Saved; }
};

// Glyph origins farther off than this many pixels are drawn by their
// procedures: picture offsets stay well inside Cairo's fixed-point range.
constexpr double kMaxGlyphOrigin = 1 << 20;

// The whole pixel and the phase step of one coordinate of an origin.
void PlaceAxis(double v, double& whole, int32_t& phase) {
    whole = std::floor(v);
    phase = static_cast<int32_t>(std::lround((v - whole) * kType3PhaseSteps));
    if (phase == kType3PhaseSteps) {
        whole += 1;
        phase = 0;
    }
}

// Pixels a picture's box takes beyond the ink measured at another size: a
// pixel for smoothed edges, and one for what keeps a pixel wide at any size
// (hairlines, rectangles put on whole pixels).
constexpr double kGlyphInkMargin = 2;

// The glyph-space box of `ink` (pixels from the origin's pixel, the origin
// at its phase), under a glyph matrix whose linear part is a, b, c, d.
std::array<double, 4> GlyphSpaceBox(const TqzPixelBox& ink, double a, double b, double c, double d, double phaseX,
                                    double phaseY) {
    const double det = a * d - b * c;
    std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const double x : {ink.X0, ink.X1}) {
        for (const double y : {ink.Y0, ink.Y1}) {
            const double u = x - phaseX, v = y - phaseY;
            const double gx = (d * u - c * v) / det, gy = (a * v - b * u) / det;
            box = {std::min(box[0], gx), std::min(box[1], gy), std::max(box[2], gx), std::max(box[3], gy)};
        }
    }
    return box;
}

// The whole pixels from the origin's pixel that the glyph-space box takes
// under a, b, c, d with the origin at its phase, with the margin.
TqzPixelBox PixelBoxOf(const std::array<double, 4>& glyph, double a, double b, double c, double d, double phaseX,
                       double phaseY) {
    const auto [x0, y0, x1, y1] = core::TransformedBox({a, b, c, d, phaseX, phaseY}, glyph);
    return {std::floor(x0) - kGlyphInkMargin, std::floor(y0) - kGlyphInkMargin, std::ceil(x1) + kGlyphInkMargin,
            std::ceil(y1) + kGlyphInkMargin};
}

// Larger pictures cost about what their procedure does and would fill the
// cache, and ones far from their origin pass the offsets a picture is put
// down at: such a glyph runs its procedure each time.
bool FitsPicture(const TqzPixelBox& box) {
    return box.Pixels() <= static_cast<double>(kMaxType3GlyphPixels) && std::fabs(box.X0) < kMaxGlyphOrigin &&
           std::fabs(box.Y0) < kMaxGlyphOrigin;
}

double Phase(int32_t steps) { return static_cast<double>(steps) / kType3PhaseSteps; }

// A box of ink measured at this very size, with the margin: an edge on a
// half pixel may snap to the other side once the glyph is moved onto its
// picture's surface.
TqzPixelBox WithMargin(const TqzPixelBox& ink) {
    return {ink.X0 - kGlyphInkMargin, ink.Y0 - kGlyphInkMargin, ink.X1 + kGlyphInkMargin, ink.Y1 + kGlyphInkMargin};
}

// Text rendering modes 4 to 7 add the glyphs to the clip; 7 paints nothing.
bool ModeClips(double mode) { return mode >= 4 && mode <= 7; }

TqzType3Profile ProfileOf(bool unsafe, bool fills, bool strokes, bool ownColours, bool uncoloured) {
    TqzType3Profile profile;
    profile.Keepable = !unsafe;
    profile.Fills = fills;
    profile.Strokes = strokes;
    // One colour, the text's: any colour fills the glyph's shape (a d1
    // glyph's strokes too take the fill colour).
    profile.Mask = !ownColours && (fills != strokes || uncoloured);
    return profile;
}

}  // namespace

TqzType3GlyphKey TqzType3Painter::GlyphKey(const Glyph& glyph, const TqzType3Profile& profile,
                                            const TqzPDState& state, const Affine& m, const GlyphPlace& place) const {
    // A glyph in colour reads the colours it inherits (a colour set by
    // components alone reads the space too); a mask is filled with the
    // text's colour when put down (through the transfer then in force), so
    // only its opacity is in it. Images take the fill opacity, so both
    // opacities count either way.
    uint32_t reads = DrawingReads::kOpacities | DrawingReads::kRenderMode | DrawingReads::kOverprint;
    if (!profile.Mask) reads |= DrawingReads::kFillColour | DrawingReads::kStrokeColour | DrawingReads::kTransfer;
    if (profile.Strokes) reads |= DrawingReads::kLineStyle;
    if (profile.ShowsText) reads |= DrawingReads::kTextSpacing;
    TqzType3GlyphKey key = TqzDrawingInputs::Of(state, reads);
    key.AddObject(glyph.Procedure);
    key.AddObject(glyph.Resources);
    for (const double v : {m.a, m.b, m.c, m.d}) key.Add(v);
    key.Add(place.PhaseX);
    key.Add(place.PhaseY);
    FDevice.AddTargetInputs(key);
    return key;
}

bool TqzType3Painter::UncolouredGlyph() const {
    return FGlyphRun != nullptr && FGlyphRun->Procedure->IsUncolouredGlyph();
}

bool TqzType3Painter::GlyphClips() const { return FGlyphRun != nullptr && FGlyphRun->Clips; }

bool TqzType3Painter::GlyphPaints() const { return FGlyphRun == nullptr || FGlyphRun->Paints; }

bool TqzType3Painter::MayKeepGlyph(const TqzPDState& State, const Affine& m) const {
    return !FDevice.FMask && !FDevice.FKnockout && cairo_get_operator(FDevice.FCr) == CAIRO_OPERATOR_OVER &&
           !FDevice.IsPatternColour(State, false) && !FDevice.IsPatternColour(State, true) &&
           FDevice.Invertible(m) && std::fabs(m.e) < kMaxGlyphOrigin && std::fabs(m.f) < kMaxGlyphOrigin;
}

void TqzType3Painter::DrawType3Glyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                      document::TqzPDResource* Resources) {
    if (!FDevice.Ready()) return;
    if (FGlyphUse != nullptr) {
        RunGlyphInGlyph(GlyphState, Procedure, Resources);
        return;
    }
    const double mode = GlyphState.GetRender();
    const GlyphRun run{&Procedure, ModeClips(mode), mode != 7};
    const RunScope<const GlyphRun> scope{FGlyphRun, FGlyphRun};
    FGlyphRun = &run;
    const Affine m = FDevice.DeviceMatrix(GlyphState);
    // The shapes of a clipping glyph join the clip in the target's pixels.
    if (run.Clips || !MayKeepGlyph(GlyphState, m)) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    GlyphPlace place;
    PlaceAxis(m.e, place.OriginX, place.PhaseX);
    PlaceAxis(m.f, place.OriginY, place.PhaseY);
    // With keeping off, a glyph is measured and drawn at each showing as it
    // is the first time, and nothing of it stays.
    TqzType3GlyphCache unkept;
    TqzType3GlyphCache* kept = FDevice.FKept->GlyphsOf(Procedure.GetDocument());
    const bool keeping = kept != nullptr;
    if (!keeping) kept = &unkept;
    const Glyph glyph{Procedure.GetBaseObject(), Resources != nullptr ? Resources->GetBaseObject() : nullptr};
    TqzType3Profile profile;
    TqzType3Picture made;
    const TqzType3Profile* known = kept->FindProfile(glyph.Procedure, glyph.Resources);
    // Drawn, when this showing's picture was drawn as the glyph was measured.
    const FirstPicture first = known != nullptr ? FirstPicture::None
                                                : DrawFirstPicture(GlyphState, Procedure, Resources, glyph, place, m,
                                                                   *kept, profile, made);
    if (known != nullptr) {
        profile = *known;
    } else if (first == FirstPicture::None && !ProfileGlyph(GlyphState, Procedure, Resources, glyph, place, m, *kept,
                                                            profile)) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    if (!profile.Keepable) {
        RunGlyph(GlyphState, Procedure, Resources);
        return;
    }
    const TqzType3GlyphKey key = GlyphKey(glyph, profile, GlyphState, m, place);
    if (first == FirstPicture::Drawn) {
        // Seen and held, so that its next showing keeps this picture.
        if (keeping && key.Describable && !kept->SeenBefore(key)) kept->HoldShownOnce(key, made);
        PutDownGlyph(GlyphState, made, profile, place);
        return;
    }
    const TqzType3Picture* picture = key.Describable ? kept->Find(key) : nullptr;
    if (picture != nullptr && !DrawnHere(*picture)) picture = nullptr;
    if (picture == nullptr) {
        // Every showing is put down from a picture, so that a glyph shown
        // once is the very pixels of one shown again (a d1 glyph's fills
        // cover as one mask); only one shown again is worth keeping, so that
        // a chart of markers at thousands of sizes keeps nothing.
        const bool keep = keeping && key.Describable && kept->SeenBefore(key);
        if (keep && !ChargeWork(kGlyphPictureWork)) return;
        std::optional<TqzType3Picture> held = keep ? kept->TakeShownOnce(key) : std::nullopt;
        if (held && DrawnHere(*held)) {
            made = std::move(*held);
        } else {
            const BoundsWatch watch = FDevice.WatchBounds();
            TqzKeptPlace keptFor;
            if (!MakePicture(GlyphState, Procedure, Resources, place, m, profile, made) ||
                !FDevice.Keepable(watch, keptFor)) {
                // A picture cut short by a bound says nothing of the glyph.
                RunGlyph(GlyphState, Procedure, Resources);
                return;
            }
            made.Place = keptFor;
            if (keeping && key.Describable && !keep) kept->HoldShownOnce(key, made);
        }
        if (keep) kept->Add(key, made);
        picture = &made;
    }
    if (picture->TooLarge) {
        RunGlyph(GlyphState, Procedure, Resources);
    } else {
        PutDownGlyph(GlyphState, *picture, profile, place);
    }
}

bool TqzType3Painter::DrawnHere(const TqzType3Picture& picture) const {
    return !picture.Place || *picture.Place == FDevice.BoundsPlace();
}

bool TqzType3Painter::ProfileGlyph(const TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                    document::TqzPDResource* Resources, const Glyph& glyph, const GlyphPlace& place,
                                    const Affine& m, TqzType3GlyphCache& kept, TqzType3Profile& profile) {
    const BoundsWatch watch = FDevice.WatchBounds();
    GlyphUse use;
    MeasureGlyph(GlyphState, Procedure, Resources, place, use);
    profile = ProfileOfUse(use, 0, 0, place, m);
    // A measure cut short by a bound says nothing of the glyph.
    TqzKeptPlace keptFor;
    if (!FDevice.Keepable(watch, keptFor) || keptFor) return false;
    kept.AddProfile(glyph.Procedure, glyph.Resources, profile);
    return true;
}

TqzType3Profile TqzType3Painter::ProfileOfUse(const GlyphUse& use, double left, double top,
                                               const GlyphPlace& place, const Affine& m) {
    TqzType3Profile profile =
        ProfileOf(use.Unsafe, use.Fills, use.Strokes, use.SetsColour || use.OwnColours, use.Uncoloured);
    profile.ShowsText = use.ShowsText;
    profile.Inks = !use.Ink.Empty();
    if (profile.Inks) {
        const TqzPixelBox ink{use.Ink.X0 + left, use.Ink.Y0 + top, use.Ink.X1 + left, use.Ink.Y1 + top};
        profile.Ink = GlyphSpaceBox(ink, m.a, m.b, m.c, m.d, Phase(place.PhaseX), Phase(place.PhaseY));
    }
    return profile;
}

TqzType3Painter::FirstPicture TqzType3Painter::DrawFirstPicture(
    const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources,
    const Glyph& glyph, const GlyphPlace& place, const Affine& m, TqzType3GlyphCache& kept, TqzType3Profile& profile,
    TqzType3Picture& picture) {
    const std::optional<std::array<double, 4>> declared = Procedure.DeclaredGlyphBox();
    if (!declared || !std::all_of(declared->begin(), declared->end(), [](double v) { return std::isfinite(v); })) {
        return FirstPicture::None;
    }
    const TqzPixelBox box = PixelBoxOf(*declared, m.a, m.b, m.c, m.d, Phase(place.PhaseX), Phase(place.PhaseY));
    if (!FitsPicture(box)) return FirstPicture::None;
    const BoundsWatch watch = FDevice.WatchBounds();
    GlyphUse use;
    const bool drawn = DrawPicture(GlyphState, Procedure, Resources, place, true, box, picture, use);
    // A run cut short by a bound says nothing of the glyph.
    TqzKeptPlace keptFor;
    if (!FDevice.Keepable(watch, keptFor) || keptFor) return FirstPicture::None;
    profile = ProfileOfUse(use, box.X0, box.Y0, place, m);
    kept.AddProfile(glyph.Procedure, glyph.Resources, profile);
    return drawn && profile.Keepable && profile.Mask ? FirstPicture::Drawn : FirstPicture::Learnt;
}

void TqzType3Painter::RunGlyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                document::TqzPDResource* Resources) {
    ++FDevice.FCounts.Type3ProceduresRun;
    Procedure.DispalyObject(FDevice, GlyphState, Resources);
}

bool TqzType3Painter::GlyphTextKept(const TqzPDState& State) const {
    const auto* font = dynamic_cast<const TqzPDFont*>(State.GetFont());
    return font != nullptr && font->GetFontType() == TqzPDFontType::Type3 && State.GetFont() != FGlyphUse->StartFont &&
           FGlyphUse->TextLevel != kNoTextObject && State.GetRender() == 0;
}

void TqzType3Painter::RunGlyphInGlyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                       document::TqzPDResource* Resources) {
    // A glyph already not kept needs nothing more of the glyphs it shows.
    NoteGlyphText(GlyphState);
    if (FGlyphUse->Unsafe) return;
    const GlyphRun run{&Procedure, false, true};
    const RunScope<const GlyphRun> scope{FGlyphRun, FGlyphRun};
    FGlyphRun = &run;
    RunGlyph(GlyphState, Procedure, Resources);
}

void TqzType3Painter::NoteGlyphText(const TqzPDState& State) {
    if (GlyphTextKept(State)) {
        FGlyphUse->ShowsText = true;
    } else {
        FGlyphUse->Unsafe = true;
    }
}

void TqzType3Painter::NoteTextObject() {
    if (FGlyphUse != nullptr) FGlyphUse->TextLevel = FDevice.FLevels.size();
}

void TqzType3Painter::NoteGlyphRestore() {
    if (FGlyphUse != nullptr && FGlyphUse->TextLevel != kNoTextObject &&
        FGlyphUse->TextLevel > FDevice.FLevels.size()) {
        FGlyphUse->TextLevel = kNoTextObject;
    }
}

bool TqzType3Painter::MakePicture(const TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                   document::TqzPDResource* Resources, const GlyphPlace& place, const Affine& m,
                                   const TqzType3Profile& profile, TqzType3Picture& picture) {
    picture = {};
    picture.Mask = profile.Mask;
    if (!profile.Inks) return true;
    // The ink measured at this very size; false when the glyph does what a
    // picture cannot hold this time.
    const auto measure = [&](TqzPixelBox& box) {
        GlyphUse use;
        MeasureGlyph(GlyphState, Procedure, Resources, place, use);
        box = use.Ink.Empty() ? TqzPixelBox{} : WithMargin(use.Ink);
        return !use.Unsafe;
    };
    // Measured at another size, a thin glyph's box may be far too coarse
    // here, and one that reached past it here is measured again.
    TqzPixelBox box = PixelBoxOf(profile.Ink, m.a, m.b, m.c, m.d, Phase(place.PhaseX), Phase(place.PhaseY));
    bool measured = false;
    if (!FitsPicture(box)) {
        if (!measure(box)) return false;
        measured = true;
    }
    for (;;) {
        if (box.Empty()) return true;
        if (!FitsPicture(box)) {
            picture.TooLarge = true;
            return true;
        }
        GlyphUse use;
        if (DrawPicture(GlyphState, Procedure, Resources, place, profile.Mask, box, picture, use)) return true;
        if (measured || !measure(box)) return false;
        measured = true;
    }
}

// Draws with the device's context on `target`, the glyph's origin at
// `originX`, `originY` of its pixels, noting what the glyph does in `use`;
// the saves the glyph leaves end with the context.
//
// The glyph is drawn from its origin, never from where the page puts it:
// its state's matrix loses its translation and the target's base takes the
// origin's place exactly. Placed by sums over the page's coordinates, an
// edge on the origin (a bitmap glyph's image on its baseline, at a phase
// of half a pixel) would land a rounding error either side of the half
// pixel that image and rectangle edges snap at, and the same glyph would
// make two pictures at two places.
struct TqzType3Painter::GlyphTarget {
    GlyphTarget(TqzType3Painter& painter, cairo_surface_t* target, double originX, double originY, GlyphUse& use)
        : Painter(painter), Device(painter.FDevice), Cr(Device.FCr), Base(Device.FBase), Floor(Device.FFloor),
          Clips(std::exchange(Device.FClips, {})), Layers(Device.FClipLayers.Depth()) {
        Device.FCr = cairo_create(target);
        cairo_set_antialias(Device.FCr, Device.FAntiAliasing ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        Device.FBase.e = originX;
        Device.FBase.f = originY;
        Device.FFloor = Device.FLevels.size();
        Painter.FGlyphUse = &use;
    }
    ~GlyphTarget() {
        // The layers the procedure left open are put down first, level by
        // level, as restores would.
        while (Device.FLevels.size() > Device.FFloor) {
            Device.FClipLayers.CloseFrom(Device.FCr, Device.FLevels.size());
            cairo_restore(Device.FCr);
            Device.FLevels.pop_back();
        }
        Device.FClipLayers.CloseTo(Device.FCr, Layers);
        cairo_destroy(Device.FCr);
        Device.FMask.reset();
        Device.FFloor = Floor;
        Device.FBase = Base;
        Device.FCr = Cr;
        Device.FClips = Clips;
        Painter.FGlyphUse = nullptr;
    }
    GlyphTarget(const GlyphTarget&) = delete;
    GlyphTarget& operator=(const GlyphTarget&) = delete;

    // Runs the procedure on a copy of the state: the procedure changes the
    // state it is given, which the key and a later run still need as it
    // is. Whether Cairo drew all it was asked to.
    bool Run(const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources) {
        const std::unique_ptr<TqzPDState> state = GlyphState.Copy();
        const core::TqzPDMatrix& ctm = GlyphState.GetCTM();
        state->SetCTM({ctm.FM11, ctm.FM12, ctm.FM21, ctm.FM22, 0, 0});
        Painter.FGlyphUse->StartFont = GlyphState.GetFont();
        try {
            Procedure.DispalyObject(Device, *state, Resources);
        } catch (const std::exception&) {
            // A bad glyph procedure draws what it could, as when it runs on
            // the target.
        }
        return cairo_status(Device.FCr) == CAIRO_STATUS_SUCCESS;
    }

    TqzType3Painter& Painter;
    TqzPDImageDevice& Device;
    cairo_t* Cr;
    Affine Base;
    size_t Floor;
    TqzClipCost Clips;
    size_t Layers;
};

void TqzType3Painter::MeasureGlyph(const TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                    document::TqzPDResource* Resources, const GlyphPlace& place, GlyphUse& use) {
    FDevice.DropText();
    // A context whose clip is empty: paints reach nothing, and cost no
    // pixels, while their boxes are noted.
    const std::shared_ptr<cairo_surface_t> nowhere = ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    GlyphTarget target(*this, nowhere.get(), Phase(place.PhaseX), Phase(place.PhaseY), use);
    cairo_new_path(FDevice.FCr);
    cairo_rectangle(FDevice.FCr, 0, 0, 0, 0);
    cairo_clip(FDevice.FCr);
    ++FDevice.FCounts.Type3ProceduresRun;
    target.Run(GlyphState, Procedure, Resources);
}

bool TqzType3Painter::DrawPicture(const TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                   document::TqzPDResource* Resources, const GlyphPlace& place, bool mask,
                                   const TqzPixelBox& box, TqzType3Picture& picture, GlyphUse& use) {
    FDevice.DropText();
    const int width = static_cast<int>(box.X1 - box.X0), height = static_cast<int>(box.Y1 - box.Y0);
    std::shared_ptr<cairo_surface_t> surface =
        ShareSurface(cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    // A d1 glyph is one shape: its paints cover at full strength, and the
    // text's opacity is applied once as the shape is put down.
    std::unique_ptr<TqzPDState> opaque;
    if (mask) {
        opaque = GlyphState.Copy();
        opaque->SetFillOpacity(1);
        opaque->SetStrokeOpacity(1);
    }
    use = {};
    if (mask) use.Mask = surface.get();
    bool drawn = false;
    {
        GlyphTarget target(*this, surface.get(), Phase(place.PhaseX) - box.X0, Phase(place.PhaseY) - box.Y0, use);
        ++FDevice.FCounts.Type3ProceduresRun;
        drawn = target.Run(opaque ? *opaque : GlyphState, Procedure, Resources);
    }
    if (use.Laid) cairo_surface_mark_dirty(surface.get());
    const bool within =
        use.Ink.Empty() || (use.Ink.X0 >= 0 && use.Ink.Y0 >= 0 && use.Ink.X1 <= width && use.Ink.Y1 <= height);
    if (!drawn || use.Unsafe || !within) return false;
    cairo_surface_flush(surface.get());
    picture.Surface = std::move(surface);
    picture.Mask = mask;
    picture.Left = static_cast<int32_t>(box.X0);
    picture.Top = static_cast<int32_t>(box.Y0);
    return true;
}

void TqzType3Painter::NoteGlyphInk(const TqzPixelBox& box) {
    if (FGlyphUse == nullptr || box.Empty()) return;
    TqzPixelBox& ink = FGlyphUse->Ink;
    ink = {std::min(ink.X0, box.X0), std::min(ink.Y0, box.Y0), std::max(ink.X1, box.X1), std::max(ink.Y1, box.Y1)};
}

void TqzType3Painter::PutDownGlyph(const TqzPDState& State, const TqzType3Picture& picture,
                                    const TqzType3Profile& profile, const GlyphPlace& place) {
    FDevice.DropText();
    if (!picture.Surface) return;
    const double left = place.OriginX + picture.Left, top = place.OriginY + picture.Top;
    const TqzPixelBox box{left, top, left + cairo_image_surface_get_width(picture.Surface.get()),
                          top + cairo_image_surface_get_height(picture.Surface.get())};
    if (PaintsCharged() &&
        !ChargeWork(WithinClip(FDevice.FCr, box).Pixels() * static_cast<double>(kBlendedPixelWork) / 1024 +
                    static_cast<double>(kCairoPaintWork))) {
        return;
    }
    if (PaintsCharged() && !ChargeWork(FDevice.FClips.PaintWork(box.Y0, box.Y1))) return;
    ++FDevice.FCounts.Type3PicturesPutDown;
    cairo_save(FDevice.FCr);
    cairo_identity_matrix(FDevice.FCr);
    if (picture.Mask) {
        // A d1 glyph's strokes too take the text's fill opacity.
        FDevice.SetColourSource(State, !profile.Fills, FDevice.Opacity(State, false));
        cairo_mask_surface(FDevice.FCr, picture.Surface.get(), left, top);
    } else {
        cairo_set_source_surface(FDevice.FCr, picture.Surface.get(), left, top);
        cairo_paint(FDevice.FCr);
    }
    cairo_restore(FDevice.FCr);
}

bool TqzType3Painter::GlyphPaint(const TqzPDState& State, bool fill, bool stroke, bool own) {
    if (FGlyphUse == nullptr) return true;
    if (cairo_get_operator(FDevice.FCr) != CAIRO_OPERATOR_OVER || (fill && FDevice.IsPatternColour(State, false)) ||
        (stroke && FDevice.IsPatternColour(State, true))) {
        FGlyphUse->Unsafe = true;
        return false;
    }
    // A picture is one mask or one coloured picture, not both.
    const bool uncoloured = UncolouredGlyph();
    if (uncoloured ? FGlyphUse->Coloured : FGlyphUse->Uncoloured) {
        FGlyphUse->Unsafe = true;
        return false;
    }
    FGlyphUse->Uncoloured = FGlyphUse->Uncoloured || uncoloured;
    FGlyphUse->Coloured = FGlyphUse->Coloured || !uncoloured;
    FGlyphUse->Fills = FGlyphUse->Fills || fill;
    FGlyphUse->Strokes = FGlyphUse->Strokes || stroke;
    FGlyphUse->OwnColours = FGlyphUse->OwnColours || own;
    return true;
}

bool TqzType3Painter::FillOnGlyphMask(const TqzPDState& State, const Affine& m) {
    // Only where Cairo would lay the shape at full strength on the mask
    // itself: no clip, soft mask or knockout, and smoothed edges.
    if (FGlyphUse == nullptr || FGlyphUse->Mask == nullptr || FGlyphUse->Clipped || FDevice.FMask ||
        FDevice.FKnockout || FDevice.Opacity(State, false) < 1 ||
        cairo_get_group_target(FDevice.FCr) != FGlyphUse->Mask ||
        cairo_get_antialias(FDevice.FCr) != CAIRO_ANTIALIAS_DEFAULT) {
        return false;
    }
    const cairo_matrix_t toDevice = FDevice.CairoMatrix(m);
    TqzFixedBox box;
    TqzFixedPolygon polygon;
    if (UprightBox(State.GetPath(), toDevice, box)) {
        box = box.OntoCells();
        if (FDevice.ChargePath(State, m, box.Around(), 0, 1, false) &&
            ChargePixels(static_cast<double>(box.PixelsLaidOneByOne()), kBoxPixelWork)) {
            LayOnGlyphMask();
            FillBoxOnMask(FGlyphUse->Mask, box);
        }
        return true;
    }
    if (!ConvexPolygon(State.GetPath(), toDevice, polygon)) return false;
    const TqzFixedPolygon spread = polygon.Spread(kGlyphHalfCell);
    if (!spread.Within(cairo_image_surface_get_width(FGlyphUse->Mask),
                       cairo_image_surface_get_height(FGlyphUse->Mask))) {
        return false;
    }
    // Charged for its pixels and the rows of cells the filler walks.
    if (FDevice.ChargePath(State, m, spread.Bounds.Around(), 0, 1, false) &&
        ChargeWork(static_cast<double>(kMaskPolygonWork) +
                   static_cast<double>(spread.CellRows()) * static_cast<double>(kMaskPolygonCellRowWork) / 1024)) {
        LayOnGlyphMask();
        FillPolygonOnMask(FGlyphUse->Mask, spread);
    }
    return true;
}

void TqzType3Painter::LayOnGlyphMask() {
    if (!FGlyphUse->Laid) cairo_surface_flush(FGlyphUse->Mask);
    FGlyphUse->Laid = true;
}

void TqzType3Painter::NoteClip() {
    if (FGlyphUse != nullptr) FGlyphUse->Clipped = true;
}

bool TqzType3Painter::RefusedInGlyph() {
    if (FGlyphUse == nullptr) return false;
    FGlyphUse->Unsafe = true;
    return true;
}

void TqzType3Painter::NoteColourSet() {
    if (FGlyphUse != nullptr) FGlyphUse->SetsColour = true;
}

}  // namespace qz::content
