#pragma once
// TqzType3Painter: draws the glyphs of Type 3 fonts for the rendering
// device. A glyph is drawn once for its size, turn, sub-pixel position and
// colour, onto a surface that becomes its picture, and the picture is put
// down wherever the same glyph is shown again; a glyph whose drawing reads
// more of the page than a picture's key holds runs its procedure each time.
//
// The painter is a member of the device it draws for and holds that device
// by reference: it draws with the device's context, charges the device's
// budget and keeps its pictures in the device's TqzKeptPictures. It owns
// only what it notes of the glyph being drawn, which the device asks and
// tells it about while the glyph's procedure paints.

#include <cstddef>

#include "content/render/DrawingInputs.h"
#include "content/render/PDImageDevice.h"

namespace qz::content {

class TqzType3GlyphCache;
struct TqzPixelBox;
struct TqzType3Picture;
struct TqzType3Profile;

class TqzType3Painter {
    // The glyph whose procedure is being drawn, and how its text mode
    // treats its shapes.
    struct GlyphRun;

public:
    explicit TqzType3Painter(TqzPDImageDevice& device) : FDevice(device) {}
    TqzType3Painter(const TqzType3Painter&) = delete;
    TqzType3Painter& operator=(const TqzType3Painter&) = delete;

    // A glyph is drawn once for its size, turn, sub-pixel position, colours
    // and line style, and its picture put down again for the same glyph,
    // where its procedure's drawing depends on nothing else; any other
    // glyph runs its procedure each time.
    void DrawType3Glyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources);

    // A glyph's procedure is being drawn, kept or not (outside the pattern
    // cells it paints with): its rectangles keep their exact shape.
    bool InGlyph() const { return FGlyphRun != nullptr; }
    // The glyph being drawn is shown in a clipping text mode: its shapes
    // join the text's clip; `GlyphPaints`: the mode paints them too.
    bool GlyphClips() const;
    bool GlyphPaints() const;
    // A d1 glyph is being drawn: a shape, its strokes in the text's fill
    // colour too.
    bool UncolouredGlyph() const;
    // A glyph is being measured or drawn to be kept.
    bool KeepingGlyph() const { return FGlyphUse != nullptr; }

    // While a glyph is drawn to be kept: notes a paint with the fill and/or
    // stroke colour; false (nothing is to be painted, the glyph is not kept)
    // when the paint depends on more than a picture's key holds.
    // `own`: it paints colours of its own (an image).
    bool GlyphPaint(const TqzPDState& State, bool fill, bool stroke, bool own = false);
    // While a glyph is measured or drawn to be kept: notes the pixels a
    // paint of it reaches.
    void NoteGlyphInk(const TqzPixelBox& box);
    // While a d1 glyph's mask is drawn: fills the state's path under `m`
    // on it ourselves when it is one upright rectangle or one small convex
    // polygon and nothing but the mask's own edges bounds it (BoxFill.h);
    // false, with nothing done, when Cairo is to fill it.
    bool FillOnGlyphMask(const TqzPDState& State, const TqzPDImageDevice::Affine& m);
    // A clip is set on the target: while a glyph is drawn, its fills go
    // through Cairo from now on.
    void NoteClip();
    // While a glyph is drawn to be kept: true (the glyph is not kept) for
    // drawing that depends on the page (forms, groups, soft masks,
    // shadings); false otherwise and when no glyph is being kept.
    bool RefusedInGlyph();
    // Text shown while a glyph is drawn to be kept: kept only when it reads
    // nothing beyond the picture's key (see GlyphTextKept).
    void NoteGlyphText(const TqzPDState& State);
    // A text object begins while a glyph is drawn to be kept.
    void NoteTextObject();
    // A restore while a glyph is drawn ends the glyph's text object as far
    // as keeping goes when it goes below the level the object began at.
    void NoteGlyphRestore();
    // Colours set by a glyph procedure being kept make its picture one in
    // colour.
    void NoteColourSet();

    // While a pattern cell is drawn: the glyph filling with the pattern
    // does not make the cell's content its own; the one being drawn comes
    // back after.
    class OutsideGlyph {
    public:
        explicit OutsideGlyph(TqzType3Painter& painter) : FPainter(painter), FSaved(painter.FGlyphRun) {
            painter.FGlyphRun = nullptr;
        }
        ~OutsideGlyph() { FPainter.FGlyphRun = FSaved; }
        OutsideGlyph(const OutsideGlyph&) = delete;
        OutsideGlyph& operator=(const OutsideGlyph&) = delete;

    private:
        TqzType3Painter& FPainter;
        const GlyphRun* FSaved;
    };

private:
    using Affine = TqzPDImageDevice::Affine;
    using BoundsWatch = TqzPDImageDevice::BoundsWatch;
    struct GlyphUse;
    struct GlyphPlace;
    // A glyph procedure and its resources, by their objects.
    struct Glyph {
        const void* Procedure = nullptr;
        const void* Resources = nullptr;
    };
    struct GlyphTarget;

    // Whether a glyph in this state, under `m` (glyph space to pixels), may
    // be kept or put down from a picture: nothing the page has in force
    // (soft mask, knockout, blend mode, pattern colours, a transfer) acts
    // on its drawing differently from a picture's.
    bool MayKeepGlyph(const TqzPDState& State, const Affine& m) const;
    // The key of a glyph's picture: what its profile says the drawing reads
    // of the state, and what places the glyph on the target.
    TqzDrawingInputs GlyphKey(const Glyph& glyph, const TqzType3Profile& profile, const TqzPDState& state,
                              const Affine& m, const GlyphPlace& place) const;
    // Interprets the glyph procedure straight onto the target.
    void RunGlyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources);
    // Interprets the glyph procedure painting nothing, with its origin at
    // its phase; notes in `use` what it did and the pixels (from the
    // origin's pixel) its paints reach.
    void MeasureGlyph(const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources,
                      const GlyphPlace& place, GlyphUse& use);
    // Draws the glyph's picture (a mask, or in colour) straight onto a
    // surface of `box` (pixels from the origin's pixel); false, and no
    // picture, when it did what a picture cannot hold, painted outside the
    // box or Cairo failed.
    // `use` notes what the glyph did.
    bool DrawPicture(const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources,
                     const GlyphPlace& place, bool mask, const TqzPixelBox& box, TqzType3Picture& picture,
                     GlyphUse& use);
    // A d1 glyph met the first time, measured as it is drawn: its mask
    // drawn onto the box its d1 declares, its profile learnt from that one
    // run and kept in `kept`. Drawn: `picture` is this showing's; Learnt:
    // the glyph is not kept, is no mask or painted outside the box, and
    // its picture is drawn as for a glyph met before. None, with nothing
    // kept, when the glyph declares no box that a picture can take or met
    // a bound: it is then measured apart.
    enum class FirstPicture { None, Drawn, Learnt };
    // The profile of what a glyph's run noted in `use`, its ink drawn on a
    // surface whose corner lies at `left`, `top` from the origin's pixel.
    static TqzType3Profile ProfileOfUse(const GlyphUse& use, double left, double top, const GlyphPlace& place,
                                        const Affine& m);
    FirstPicture DrawFirstPicture(const TqzPDState& GlyphState, TqzPDContentStream& Procedure,
                                  document::TqzPDResource* Resources, const Glyph& glyph, const GlyphPlace& place,
                                  const Affine& m, TqzType3GlyphCache& kept, TqzType3Profile& profile,
                                  TqzType3Picture& picture);
    // Measures what a glyph met the first time does and where it inks, and
    // keeps that as its profile in `kept`; false when a bound cut the
    // measure short.
    bool ProfileGlyph(const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources,
                      const Glyph& glyph, const GlyphPlace& place, const Affine& m, TqzType3GlyphCache& kept,
                      TqzType3Profile& profile);
    // The picture of a glyph whose profile is known, for `place` under `m`:
    // onto the box its ink takes there, measured again when the profile's
    // box is too coarse; false when it cannot be kept this time.
    bool MakePicture(const TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources,
                     const GlyphPlace& place, const Affine& m, const TqzType3Profile& profile,
                     TqzType3Picture& picture);
    // Puts a glyph's picture down at `place`: a mask filled with the text's
    // colour (the one the profile says it paints with), or as it is.
    void PutDownGlyph(const TqzPDState& State, const TqzType3Picture& picture, const TqzType3Profile& profile,
                      const GlyphPlace& place);
    // Whether a picture may be put down where the device now draws: one
    // drawn where a bound cut what it drew is only that place's.
    bool DrawnHere(const TqzType3Picture& picture) const;
    // Before the glyph's mask is first written to without Cairo.
    void LayOnGlyphMask();
    // While a glyph is drawn to be kept: whether text it shows in the
    // state's font reads only what the picture's key holds (a Type 3 font
    // it set, in a text object of its own, filled); glyphs of such text are
    // drawn by their procedures into the picture, and other text makes the
    // glyph one that is not kept.
    bool GlyphTextKept(const TqzPDState& State) const;
    void RunGlyphInGlyph(TqzPDState& GlyphState, TqzPDContentStream& Procedure, document::TqzPDResource* Resources);

    TqzPDImageDevice& FDevice;
    // What the glyph being drawn to be kept has done; none otherwise.
    GlyphUse* FGlyphUse = nullptr;
    // The Type 3 glyph whose procedure is being drawn, kept or not; none
    // otherwise (and inside the pattern cells it paints with).
    const GlyphRun* FGlyphRun = nullptr;
};

}  // namespace qz::content
