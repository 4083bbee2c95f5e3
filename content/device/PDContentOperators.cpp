// The interpreter's handlers for paths, painting, clipping, the graphics
// state, colours, XObjects, shadings, inline images and marked content.

#include <algorithm>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "content/colour/PDPattern.h"
#include "content/colour/PDPatternColorSpace.h"
#include "content/device/ContentOperands.h"
#include "content/device/OptionalContent.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDImage.h"
#include "content/device/PDXObject.h"
#include "content/state/PDGState.h"
#include "content/state/PDState.h"
#include "core/FilterHooks.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "document/DictEntries.h"
#include "document/PDResource.h"

namespace qz::content {

using core::TqzPDBaseObject;

// ---- paths ----

void TqzPDContentStream::OpMoveTo(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // Operands are indexed directly: the handler expects the interpreter to supply the operator's
    // full operand count. m needs no current point, since it starts a new subpath.
    FState->MoveTo(OperandNumber(Operands[0]), OperandNumber(Operands[1]));
}

void TqzPDContentStream::OpLineTo(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // A lineto with no current point is ignored.
    if (!FState->GetIsCurrentPoint()) return;
    FState->LineTo(OperandNumber(Operands[0]), OperandNumber(Operands[1]));
}

void TqzPDContentStream::OpCurveTo(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!FState->GetIsCurrentPoint()) return;
    FState->CurveTo(OperandNumber(Operands[0]), OperandNumber(Operands[1]), OperandNumber(Operands[2]), OperandNumber(Operands[3]),
                    OperandNumber(Operands[4]), OperandNumber(Operands[5]));
}

void TqzPDContentStream::OpCurveTo1(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!FState->GetIsCurrentPoint()) return;
    // v: the first control point is the current point.
    FState->CurveTo(FState->GetCurX(), FState->GetCurY(), OperandNumber(Operands[0]), OperandNumber(Operands[1]),
                    OperandNumber(Operands[2]), OperandNumber(Operands[3]));
}

void TqzPDContentStream::OpCurveTo2(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!FState->GetIsCurrentPoint()) return;
    // y: the second control point is the end point. Example: 1 2 3 4 y calls CurveTo(1, 2, 3, 4,
    // 3, 4).
    const double x3 = OperandNumber(Operands[2]);
    const double y3 = OperandNumber(Operands[3]);
    FState->CurveTo(OperandNumber(Operands[0]), OperandNumber(Operands[1]), x3, y3, x3, y3);
}

void TqzPDContentStream::OpClosePath(TqzPDBaseObject* const* /*Operands*/, int32_t /*Count*/) {
    if (!FState->GetIsCurrentPoint()) return;
    FState->ClosePath();
}

void TqzPDContentStream::OpRectangle(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    const double x = OperandNumber(Operands[0]);
    const double y = OperandNumber(Operands[1]);
    // Sizes stay as given: widening thin rectangles to one unit would draw
    // every hairline rule (0.4 pt table rules) two and a half times too
    // thick; devices give thin shapes their minimum width themselves.
    const double w = OperandNumber(Operands[2]);
    const double h = OperandNumber(Operands[3]);
    // re is a closed subpath of its own: a move, three lines and a close, so a negative width or
    // height only reverses the direction of the corners.
    FState->MoveTo(x, y);
    FState->LineTo(x + w, y);
    FState->LineTo(x + w, y + h);
    FState->LineTo(x, y + h);
    FState->ClosePath();
}

// ---- painting and clipping ----

void TqzPDContentStream::DoEndPath() {
    // The pending clip is applied only while a current point exists, and the clip mode is reset
    // either way.
    if (FState->GetIsCurrentPoint()) {
        if (FClip == TqzClip::clipNormal) {
            FExportDev->Clip(*FState);
        } else if (FClip == TqzClip::clipEO) {
            FExportDev->EvenOddClip(*FState);
        }
    }
    FClip = TqzClip::clipNone;
    FState->ClearPath();
}

void TqzPDContentStream::PaintPath(bool close, bool fill, bool evenOdd, bool stroke) {
    // Without a current point nothing happens, and a pending clip waits.
    if (!FState->GetIsCurrentPoint()) return;
    // Painting needs segments, not just a current point, and is skipped while Hidden() reports
    // true; the path still ends below, so a pending clip applies even to hidden content.
    if (FState->GetIsCurrentPath() && !Hidden()) {
        // Closing comes first, so both the fill and the stroke include the closing segment.
        if (close) FState->ClosePath();
        if (fill) {
            if (evenOdd) {
                FExportDev->EvenOddFill(*FState);
            } else {
                FExportDev->Fill(*FState);
            }
        }
        // The stroke is drawn after the fill, so it lies on top of the fill's edge.
        if (stroke) FExportDev->Stroke(*FState);
    }
    DoEndPath();
}

// The flags are close, fill, even-odd, stroke, in that order; each painting operator is one
// combination.
void TqzPDContentStream::OpStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(false, false, false, true); }
void TqzPDContentStream::OpCloseStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(true, false, false, true); }
void TqzPDContentStream::OpFill(TqzPDBaseObject* const*, int32_t) { PaintPath(false, true, false, false); }
void TqzPDContentStream::OpEOFill(TqzPDBaseObject* const*, int32_t) { PaintPath(false, true, true, false); }
void TqzPDContentStream::OpFillStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(false, true, false, true); }
void TqzPDContentStream::OpEOFillStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(false, true, true, true); }
void TqzPDContentStream::OpCloseFillStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(true, true, false, true); }
void TqzPDContentStream::OpCloseEOFillStroke(TqzPDBaseObject* const*, int32_t) { PaintPath(true, true, true, true); }
// n paints nothing, but PaintPath still ends the path, which applies a clip set by W or W*.
void TqzPDContentStream::OpEndPath(TqzPDBaseObject* const*, int32_t) { PaintPath(false, false, false, false); }
// W and W* only record the clip rule; it takes effect at the next painting operator, through
// DoEndPath.
void TqzPDContentStream::OpClip(TqzPDBaseObject* const*, int32_t) { FClip = TqzClip::clipNormal; }
void TqzPDContentStream::OpEOClip(TqzPDBaseObject* const*, int32_t) { FClip = TqzClip::clipEO; }

// ---- graphics state ----

void TqzPDContentStream::OpSave(TqzPDBaseObject* const*, int32_t) { SaveState(); }
void TqzPDContentStream::OpRestore(TqzPDBaseObject* const*, int32_t) { RestoreState(); }

void TqzPDContentStream::OpConcat(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    const core::TqzPDMatrix matrix(OperandNumber(Operands[0]), OperandNumber(Operands[1]), OperandNumber(Operands[2]),
                                   OperandNumber(Operands[3]), OperandNumber(Operands[4]), OperandNumber(Operands[5]));
    // The state's matrix is updated before the device is told, so the device reads the new matrix
    // together with the factor applied.
    FState->ConcatCTM(matrix);
    FExportDev->UpdateCTM(*FState, matrix);
    // Every matrix change marks the font as changed.
    FFontChanged = true;
}

void TqzPDContentStream::OpSetLineWidth(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetLineWidth(OperandNumber(Operands[0]));
    FExportDev->UpdateLineWidth(*FState);
}

void TqzPDContentStream::OpSetLineCap(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // The operand is read as an integer and passed through SaturatedInt32 before it reaches the
    // state.
    FState->SetLineCap(SaturatedInt32(static_cast<const core::TqzPDInteger*>(Operands[0])->GetValue()));
    FExportDev->UpdateLineCap(*FState);
}

void TqzPDContentStream::OpSetLineJoin(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetLineJoin(SaturatedInt32(static_cast<const core::TqzPDInteger*>(Operands[0])->GetValue()));
    FExportDev->UpdateLineJoin(*FState);
}

void TqzPDContentStream::OpSetMiterLimit(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetMiterLimit(OperandNumber(Operands[0]));
    FExportDev->UpdateMiterLimit(*FState);
}

void TqzPDContentStream::OpSetFlat(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetFlatness(OperandNumber(Operands[0]));
    FExportDev->UpdateFlatness(*FState);
}

void TqzPDContentStream::OpSetDash(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // Operand 0 is read as the dash array and operand 1 as the phase; the length passed is that of
    // the converted array.
    const TqzDashArray dash = DashLengths(static_cast<const core::TqzPDArray&>(*Operands[0]));
    FState->SetLineDash(dash, static_cast<int32_t>(dash.size()), OperandNumber(Operands[1]));
    FExportDev->UpdateLineDash(*FState);
}

void TqzPDContentStream::OpSetExtGState(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // The device is told the previous state ends before the lookup, so it is told even when the
    // name is not found.
    FExportDev->EndExGState(*FState);
    if (FPageResource == nullptr) return;
    // A name the resources do not resolve to a graphics state is ignored.
    auto* gState = dynamic_cast<TqzPDGState*>(FPageResource->LookUpGState(OperandName(Operands[0])));
    if (gState == nullptr) return;
    {
        // The device may read the rest of the dictionary (/BM) while it
        // takes the opacities.
        FExportDev->FCurrentExtGStateDict = document::AsDictionary(gState->GetBaseObject());
        // The destructor clears the device's dictionary pointer when the block ends, even through
        // an exception, so the pointer never outlives this call.
        struct ClearDict {
            TqzPDExportDevice& device;
            ~ClearDict() { device.FCurrentExtGStateDict = nullptr; }
        } clearDict{*FExportDev};
        const double strokeAlpha = gState->GetStrokeAlpha();
        // -1 means the entry is absent: the state keeps its opacity, but the device is told either
        // way.
        if (strokeAlpha != -1) FState->SetStrokeOpacity(strokeAlpha);
        FExportDev->UpdateStrokeOpacity(*FState);
        const double fillAlpha = gState->GetNonStrokeAlpha();
        if (fillAlpha != -1) FState->SetFillOpacity(fillAlpha);
        FExportDev->UpdateFillOpacity(*FState);
    }
    // Lines and font are applied after the block, when the device no longer sees the dictionary.
    ApplyGStateLines(*gState);
    ApplyGStateFont(*gState);
    // Devices read the transfer from the state where they paint.
    if (gState->HasTransfer()) FState->SetTransfer(gState->GetTransfer());

    const core::TqzPDDictionary* mask = gState->GetSMask();
    // With no mask dictionary, only an explicit /SMask /None clears the mask in force; an absent
    // entry leaves it.
    if (mask == nullptr) {
        // /SMask /None ends the soft mask in force.
        const core::TqzPDDictionary* dict = document::AsDictionary(gState->GetBaseObject());
        const core::TqzPDBaseObject* entry = dict != nullptr ? dict->LookUp("SMask") : nullptr;
        if (entry != nullptr && entry->IsName("None")) FExportDev->ClearSoftMask(*FState);
        return;
    }
    core::TqzPDBaseObject* group = mask->LookUp("G");
    // A mask without /G leaves the mask in force unchanged.
    if (group == nullptr) return;
    // The form lives only for the device's call.
    std::unique_ptr<TqzPDXObject> xObject = MakeXObject(FDocument, FPageResource, "Tag", group);
    auto* form = dynamic_cast<TqzPDForm*>(xObject.get());
    // A /G that is not a form is ignored.
    if (form == nullptr) return;
    FExportDev->FCurrentDrawingIsSMask = true;
    FExportDev->FCurrentSMaskDict = mask;
    // Cleared again, also after an exception, so that later forms are not
    // taken for soft masks.
    {
        struct ClearMask {
            TqzPDExportDevice& device;
            ~ClearMask() {
                device.FCurrentDrawingIsSMask = false;
                device.FCurrentSMaskDict = nullptr;
            }
        } clearMask{*FExportDev};
        FExportDev->DrawFormXObject(*FState, *form);
    }
    // Runs after the mask form was drawn and both device flags were cleared again.
    FExportDev->UpdateExGStateforGroup(*FState);
}

void TqzPDContentStream::ApplyGStateLines(const TqzPDGState& GState) {
    // Negative values mean the entry is absent; each present one is set and reported. Example: /LW
    // 0.5 sets a width of 0.5, and with no /LW the width stays as it was.
    if (const double width = GState.GetLineWidth(); width >= 0) {
        FState->SetLineWidth(width);
        FExportDev->UpdateLineWidth(*FState);
    }
    if (const int32_t cap = GState.GetLineCap(); cap >= 0) {
        FState->SetLineCap(cap);
        FExportDev->UpdateLineCap(*FState);
    }
    if (const int32_t join = GState.GetLineJoin(); join >= 0) {
        FState->SetLineJoin(join);
        FExportDev->UpdateLineJoin(*FState);
    }
    if (const double limit = GState.GetMiterLimit(); limit >= 0) {
        FState->SetMiterLimit(limit);
        FExportDev->UpdateMiterLimit(*FState);
    }
    TqzDashArray dash;
    double phase = 0;
    // A dash is applied only when the graphics state reports one, together with its phase.
    if (GState.GetLineDash(dash, phase)) {
        FState->SetLineDash(dash, static_cast<int32_t>(dash.size()), phase);
        FExportDev->UpdateLineDash(*FState);
    }
}

void TqzPDContentStream::ApplyGStateFont(TqzPDGState& GState) {
    double size = 0;
    document::TqzPDFont* font = GState.GetFont(size);
    // A font entry selects the font at its size, as Tf would; with none the text state stays.
    if (font != nullptr) SelectFont(font, size);
}

// ri is accepted and ignored.
void TqzPDContentStream::OpSetRenderingIntent(TqzPDBaseObject* const*, int32_t) {}

// ---- colour ----

void TqzPDContentStream::ColorFromArgs(TqzPDBaseObject* const* Operands, int32_t Count, TqzColor& Color) const {
    // Components beyond ColorMapMaxComps are dropped; the ones not given keep the values
    // InitColorObject set.
    InitColorObject(Color);
    const int32_t count = std::min(Count, ColorMapMaxComps);
    for (int32_t i = 0; i < count; ++i) Color.Comps[static_cast<size_t>(i)] = OperandComponent(Operands[i]);
}

void TqzPDContentStream::SetFillSpace(std::unique_ptr<TqzPDColorSpace> owned, TqzPDColorSpace* borrowed) {
    // An owned space passes its ownership to the state; otherwise the state gets the borrowed
    // pointer, which the resources own.
    if (owned) {
        FState->SetFillColorSpace(std::move(owned));
    } else {
        FState->SetFillColorSpace(borrowed);
    }
}

void TqzPDContentStream::SetStrokeSpace(std::unique_ptr<TqzPDColorSpace> owned, TqzPDColorSpace* borrowed) {
    if (owned) {
        FState->SetStrokeColorSpace(std::move(owned));
    } else {
        FState->SetStrokeColorSpace(borrowed);
    }
}

namespace {

bool IsPatternSpace(const TqzPDColorSpace* space) {
    return space != nullptr && space->GetMode() == TqzColorSpaceMode::csPattern;
}

// More operands than the space has components: the colour is the last ones,
// the top of the operand stack.
void TopComponents(const TqzPDColorSpace* space, TqzPDBaseObject* const*& operands, int32_t& count) {
    // Example: a space of 3 components given 5 operands skips the first 2 and keeps 3. With as
    // many operands or fewer, or a space reporting no components, nothing changes.
    if (space == nullptr) return;
    const int32_t comps = space->GetNoOfComps();
    if (comps <= 0 || count <= comps) return;
    operands += count - comps;
    count = comps;
}

}  // namespace

// g, rg, k and their stroking twins: a new device space of their own and the
// operands as its colour; only the fill side drops its pattern.
void TqzPDContentStream::SetDeviceColor(bool fill, std::unique_ptr<TqzPDColorSpace> space,
                                        TqzPDBaseObject* const* Operands, int32_t Count) {
    // Inside a glyph procedure that began with d1, colour operators change nothing.
    if (FUncolouredGlyph) return;
    TqzColor color;
    ColorFromArgs(Operands, Count, color);
    if (fill) {
        // Only the fill side clears its pattern here; the stroke pattern stays as it was.
        FState->SetFillPattern(nullptr);
        SetFillSpace(std::move(space), nullptr);
        FExportDev->UpdateFillColorSpace(*FState);
        FState->SetFillColor(color);
        FExportDev->UpdateFillColor(*FState);
    } else {
        SetStrokeSpace(std::move(space), nullptr);
        FExportDev->UpdateStrokeColorSpace(*FState);
        FState->SetStrokeColor(color);
        FExportDev->UpdateStrokeColor(*FState);
    }
}

void TqzPDContentStream::OpSetFillGray(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(true, std::make_unique<TqzPDDeviceGrayColorSpace>(), Operands, Count);
}

void TqzPDContentStream::OpSetFillRGBColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(true, std::make_unique<TqzPDDeviceRGBColorSpace>(), Operands, Count);
}

void TqzPDContentStream::OpSetFillCMYKColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(true, std::make_unique<TqzPDDeviceCMYKColorSpace>(), Operands, Count);
}

void TqzPDContentStream::OpSetStrokeGray(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(false, std::make_unique<TqzPDDeviceGrayColorSpace>(), Operands, Count);
}

void TqzPDContentStream::OpSetStrokeRGBColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(false, std::make_unique<TqzPDDeviceRGBColorSpace>(), Operands, Count);
}

void TqzPDContentStream::OpSetStrokeCMYKColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    SetDeviceColor(false, std::make_unique<TqzPDDeviceCMYKColorSpace>(), Operands, Count);
}

TqzPDColorSpace* TqzPDContentStream::ColorSpaceByName(const std::string& name,
                                                      std::unique_ptr<TqzPDColorSpace>& owned) const {
    if (FPageResource != nullptr) {
        // A resource of this name is found first, before the device names below.
        if (auto* found = dynamic_cast<TqzPDColorSpace*>(FPageResource->LookUpColorSpace(name))) return found;
    }
    if (name == "DeviceRGB") {
        owned = std::make_unique<TqzPDDeviceRGBColorSpace>();
    } else if (name == "DeviceGray") {
        owned = std::make_unique<TqzPDDeviceGrayColorSpace>();
    } else if (name == "DeviceCMYK") {
        owned = std::make_unique<TqzPDDeviceCMYKColorSpace>();
    } else if (name == "Pattern") {
        // The Pattern space made here has no underlying space.
        owned = std::make_unique<TqzPDPatternColorSpace>(nullptr);
    }
    // An unknown name leaves owned empty and returns null, which the callers ignore.
    return owned.get();
}

void TqzPDContentStream::OpSetFillColorSpace(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (FUncolouredGlyph) return;
    std::unique_ptr<TqzPDColorSpace> owned;
    TqzPDColorSpace* space = ColorSpaceByName(OperandName(Operands[0]), owned);
    if (space == nullptr) return;
    // Moving the owned pointer does not move the space itself, so space still points to it, now
    // owned by the state.
    SetFillSpace(std::move(owned), space);
    FExportDev->UpdateFillColorSpace(*FState);
    TqzColor color;
    InitColorObject(color);
    // The default colour is computed for every space, but on the fill side a pattern space leaves
    // the fill colour unchanged.
    space->GetDefaultColor(color);
    if (IsPatternSpace(space)) return;
    FState->SetFillColor(color);
    FExportDev->UpdateFillColor(*FState);
}

void TqzPDContentStream::OpSetStrokeColorSpace(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (FUncolouredGlyph) return;
    std::unique_ptr<TqzPDColorSpace> owned;
    TqzPDColorSpace* space = ColorSpaceByName(OperandName(Operands[0]), owned);
    if (space == nullptr) return;
    SetStrokeSpace(std::move(owned), space);
    FExportDev->UpdateStrokeColorSpace(*FState);
    TqzColor color;
    InitColorObject(color);
    // Unlike the fill side, the stroke side sets the default colour for a pattern space too.
    space->GetDefaultColor(color);
    FState->SetStrokeColor(color);
    FExportDev->UpdateStrokeColor(*FState);
}

void TqzPDContentStream::OpSetFillColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    if (FUncolouredGlyph) return;
    // Surplus operands are dropped, but fewer than the space's components are still taken as the
    // colour.
    TopComponents(FState->GetFillColorSpace(), Operands, Count);
    FState->SetFillPattern(nullptr);
    TqzColor color;
    ColorFromArgs(Operands, Count, color);
    FState->SetFillColor(color);
    FExportDev->UpdateFillColor(*FState);
}

void TqzPDContentStream::OpSetStrokeColor(TqzPDBaseObject* const* Operands, int32_t Count) {
    if (FUncolouredGlyph) return;
    const TqzPDColorSpace* space = FState->GetStrokeColorSpace();
    TopComponents(space, Operands, Count);
    // After the trim, a count that differs from the space's components leaves the stroke colour
    // unchanged.
    if (space != nullptr && Count != space->GetNoOfComps()) return;
    FState->SetStrokePattern(nullptr);
    TqzColor color;
    ColorFromArgs(Operands, Count, color);
    FState->SetStrokeColor(color);
    FExportDev->UpdateStrokeColor(*FState);
}

void TqzPDContentStream::OpSetFillColorN(TqzPDBaseObject* const* Operands, int32_t Count) {
    if (FUncolouredGlyph) return;
    const TqzPDColorSpace* space = FState->GetFillColorSpace();
    if (IsPatternSpace(space)) {
        TqzPDPattern* pattern = nullptr;
        // The pattern's name is the last operand; with no page resources or no name, no pattern is
        // found.
        if (Count >= 1 && FPageResource != nullptr && Operands[Count - 1]->IsName()) {
            pattern = dynamic_cast<TqzPDPattern*>(FPageResource->LookUpPattern(OperandName(Operands[Count - 1]), 1));
        }
        if (pattern != nullptr) {
            // The components before the name colour an uncoloured pattern;
            // they are the state's fill colour too, as SCN makes them the
            // stroke colour, for devices that read the colour from the state.
            if (Count > 1) {
                // Example: 0.5 /P1 scn gives the pattern 0.5 as its fill colour and makes 0.5 the
                // state's fill colour too.
                ColorFromArgs(Operands, Count - 1, pattern->FFillColor);
                FState->SetFillColor(pattern->FFillColor);
            }
            // The pattern is marked as inner when this stream itself draws a pattern's content.
            pattern->FIsInnerPattern = FIsPatternStream;
        }
        // A name that is not found sets no pattern, which clears the previous one.
        FState->SetFillPattern(pattern);
        return;
    }
    FState->SetFillPattern(nullptr);
    TopComponents(space, Operands, Count);
    // Outside a pattern space, a count that does not match the space's components leaves the
    // colour as it was, though the pattern was already cleared.
    if (space != nullptr && Count != space->GetNoOfComps()) return;
    TqzColor color;
    ColorFromArgs(Operands, Count, color);
    FState->SetFillColor(color);
    FExportDev->UpdateFillColor(*FState);
}

void TqzPDContentStream::OpSetStrokeColorN(TqzPDBaseObject* const* Operands, int32_t Count) {
    if (FUncolouredGlyph) return;
    const TqzPDColorSpace* space = FState->GetStrokeColorSpace();
    if (IsPatternSpace(space)) {
        if (Count > 1) {
            const TqzPDColorSpace* under = static_cast<const TqzPDPatternColorSpace*>(space)->GetUnder();
            // Components need the underlying space's count plus one for the name, else the whole
            // operator is ignored, pattern included. Example: over DeviceRGB, 4 operands are
            // needed.
            if (under == nullptr || Count != under->GetNoOfComps() + 1) return;
            TqzColor color;
            ColorFromArgs(Operands, Count - 1, color);
            FState->SetStrokeColor(color);
            FExportDev->UpdateStrokeColor(*FState);
        }
        if (Count >= 1 && FPageResource != nullptr && Operands[Count - 1]->IsName()) {
            if (auto* pattern = FPageResource->LookUpPattern(OperandName(Operands[Count - 1]), 1)) {
                // The stroke pattern changes only when one is found; unlike the fill side, an
                // unknown name keeps the previous pattern.
                FState->SetStrokePattern(pattern);
            }
        }
        return;
    }
    TopComponents(space, Operands, Count);
    if (space != nullptr && Count != space->GetNoOfComps()) return;
    FState->SetStrokePattern(nullptr);
    TqzColor color;
    ColorFromArgs(Operands, Count, color);
    FState->SetStrokeColor(color);
    FExportDev->UpdateStrokeColor(*FState);
}

// ---- XObjects and shadings ----

void TqzPDContentStream::OpXObject(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // Nothing is drawn without page resources or while Hidden() reports true.
    if (FPageResource == nullptr || Hidden()) return;
    auto* xObject = dynamic_cast<TqzPDXObject*>(FPageResource->LookUpXObject(OperandName(Operands[0])));
    if (xObject == nullptr) return;
    const TqzPDBaseObject* object = xObject->GetBaseObject();
    if (object != nullptr && object->IsStream()) {
        const core::TqzPDDictionary* dict = static_cast<const core::TqzPDStream*>(object)->GetDict();
        // The XObject's own /OC may hide it even where the surrounding content shows.
        if (dict != nullptr && IsHiddenContent(dict->LookUp("OC"))) return;
    }
    // The device draws a form itself, calling DispalyObject back if it
    // wants its content.
    if (xObject->GetSubType() == TqzXObjectType::xtImage) {
        if (auto* image = dynamic_cast<TqzPDImage*>(xObject)) FExportDev->DrawImage(*FState, *image);
    } else if (auto* form = dynamic_cast<TqzPDForm*>(xObject)) {
        // The device may leave a pending clip while it draws the form; resetting the field first
        // means only a clip from this form is taken over as this stream's pending clip.
        FExportDev->FClipLeftByForm = TqzClip::clipNone;
        FExportDev->DrawFormXObject(*FState, *form);
        if (FExportDev->FClipLeftByForm != TqzClip::clipNone) FClip = FExportDev->FClipLeftByForm;
        FExportDev->FClipLeftByForm = TqzClip::clipNone;
    }
}

void TqzPDContentStream::OpShFill(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (FPageResource == nullptr || Hidden()) return;
    auto* shading = dynamic_cast<TqzPDShadingPattern*>(FPageResource->LookUpPattern(OperandName(Operands[0])));
    if (shading == nullptr) return;
    // The shading is drawn under the current matrix.
    FExportDev->ProcessShadingPattern(*FState, shading, FState->GetCTM(), false);
    // The shading is the fill pattern only while it is painted: sh leaves
    // the current colour as it was, so a later fill does not paint with it.
    document::TqzPDPattern* previous = FState->GetFillPattern();
    FState->SetFillPattern(shading);
    struct RestorePattern {
        TqzPDState& state;
        document::TqzPDPattern* pattern;
        ~RestorePattern() { state.SetFillPattern(pattern); }
    } restore{*FState, previous};
    FExportDev->DoPathShade(*FState);
}

// ---- inline images ----

namespace {

// The PDF white-space bytes: NUL, tab, line feed, form feed, carriage return and space.
bool IsWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool IsDelimiterOrWhite(int c) {
    // A negative value, the end of data, counts as a delimiter, so EI at the very end closes the
    // image.
    return c < 0 || IsWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '/' || c == '%';
}

const core::TqzPDBaseObject* Entry(const core::TqzPDDictionary& dict, std::string_view longKey,
                                   std::string_view shortKey) {
    // The full key wins over its abbreviation when both are present.
    const core::TqzPDBaseObject* value = dict.LookUp(longKey);
    return value != nullptr ? value : dict.LookUp(shortKey);
}

// The byte count of unfiltered image data, or -1 when it cannot be told
// (filtered data, a colour space named in the resources, missing sizes).
int64_t ExpectedImageBytes(const core::TqzPDDictionary& dict) {
    // Filtered data ends where its filter says, not at a size told from the dictionary.
    if (Entry(dict, "Filter", "F") != nullptr) return -1;
    const core::TqzPDBaseObject* width = Entry(dict, "Width", "W");
    const core::TqzPDBaseObject* height = Entry(dict, "Height", "H");
    if (width == nullptr || height == nullptr || !width->IsInteger() || !height->IsInteger()) return -1;
    const core::TqzPDBaseObject* mask = Entry(dict, "ImageMask", "IM");
    // An image mask is 1 bit of 1 component per sample, whatever /BPC or /CS say.
    const bool isMask = mask != nullptr && mask->IsBoolean() && static_cast<const core::TqzPDBoolean*>(mask)->GetValue();
    int64_t bits = 1;
    int64_t comps = 1;
    if (!isMask) {
        const core::TqzPDBaseObject* bpc = Entry(dict, "BitsPerComponent", "BPC");
        if (bpc == nullptr || !bpc->IsInteger()) return -1;
        bits = static_cast<const core::TqzPDInteger*>(bpc)->GetValue();
        const core::TqzPDBaseObject* space = Entry(dict, "ColorSpace", "CS");
        if (space == nullptr) return -1;
        if (space->IsName("DeviceGray") || space->IsName("G")) {
            comps = 1;
        } else if (space->IsName("DeviceRGB") || space->IsName("RGB")) {
            comps = 3;
        } else if (space->IsName("DeviceCMYK") || space->IsName("CMYK")) {
            comps = 4;
        } else if (space->IsArray() && static_cast<const core::TqzPDArray*>(space)->GetLength() > 0 &&
                   (static_cast<const core::TqzPDArray*>(space)->Get(0)->IsName("Indexed") ||
                    static_cast<const core::TqzPDArray*>(space)->Get(0)->IsName("I"))) {
            // An indexed image holds one index per sample.
            comps = 1;
        } else {
            return -1;
        }
    }
    const int64_t w = static_cast<const core::TqzPDInteger*>(width)->GetValue();
    const int64_t h = static_cast<const core::TqzPDInteger*>(height)->GetValue();
    // Widths and heights up to 2^24 and at most 16 bits keep w * comps * bits well within 64 bits.
    if (w <= 0 || h <= 0 || bits <= 0 || bits > 16 || w > (int64_t{1} << 24) || h > (int64_t{1} << 24)) return -1;
    // Each row is padded to whole bytes. Example: width 10, DeviceRGB, 8 bits: (240 + 7) / 8 = 30
    // bytes per row, and height 2 gives 60; a 10-pixel mask row is (10 + 7) / 8 = 2 bytes.
    const int64_t rowBytes = (w * comps * bits + 7) / 8;
    return rowBytes * h;
}

}  // namespace

std::string TqzPDContentStream::ReadInlineImageData(const core::TqzPDBaseObject* dictObject) {
    // Binary data may hold "EI" anywhere. Unfiltered data has a known size
    // and ends after it; otherwise EI counts only between white space (or
    // the end of ASCII data) and a delimiter, white space or the end.
    const auto& dict = static_cast<const core::TqzPDDictionary&>(*dictObject);
    const int64_t expected = ExpectedImageBytes(dict);
    core::TqzPDLexer& lexer = FParser->GetLexer();
    std::string data;
    int64_t count = 0;  // bytes read so far, kept or not
    // previous starts as a space, so EI at the very start of the data counts as at a boundary.
    int previous = ' ';
    for (;;) {
        const int c = lexer.GetChar();
        // The end of the stream returns the data read so far without an EI.
        if (c < 0) return data;
        const bool boundary = IsWhite(previous) || previous == '>' || count == expected;
        // With a known size, E is taken as the start of EI only once that many bytes were read.
        if (c == 'E' && boundary && lexer.LookChar() == 'I' && (expected < 0 || count >= expected)) {
            lexer.GetChar();
            if (IsDelimiterOrWhite(lexer.LookChar())) {
                // The white space before EI belongs to the operator.
                if (expected >= 0) {
                    // With a known size, bytes read past it, the white space before EI among them,
                    // are cut off.
                    if (static_cast<int64_t>(data.size()) > expected) data.resize(static_cast<size_t>(expected));
                } else if (!data.empty() && IsWhite(previous)) {
                    // With an unknown size only one white-space byte before EI is dropped.
                    data.pop_back();
                }
                return data;
            }
            // Not the end: both bytes are data.
            for (const int b : {c, static_cast<int>('I')}) {
                // Bytes past kMaxInlineImageBytes are counted but not kept, so count still tracks
                // the position that the expected size is compared against.
                if (count < kMaxInlineImageBytes) data.push_back(static_cast<char>(b));
                ++count;
            }
            // previous becomes I, which is not white space, so an E right after it starts EI only
            // when count equals the expected size.
            previous = 'I';
            continue;
        }
        if (count < kMaxInlineImageBytes) data.push_back(static_cast<char>(c));
        ++count;
        previous = c;
    }
}

core::TqzPDElement* TqzPDContentStream::ImageParentElement() const {
    // A page's content belongs to its contents list; the image to the page.
    if (dynamic_cast<const TqzPDContents*>(FParentElement) != nullptr) return FParentElement->GetParentElement();
    return FParentElement;
}

void TqzPDContentStream::OpBeginImage(TqzPDBaseObject* const* /*Operands*/, int32_t /*Count*/) {
    // The dictionary is built here and later owned by the image's stream.
    auto dict = std::make_unique<core::TqzPDDictionary>(GetParentDoc());
    bool ended = false;
    for (;;) {
        std::unique_ptr<TqzPDBaseObject> key = FParser->GetObject();
        // The end of data where a key was due ends the operator with no image and no data read.
        if (key->IsEOF()) return;  // no image
        if (key->IsCommand("ID")) break;
        // A key that is not a name is skipped on its own; the object after it is read as the next
        // key.
        if (!key->IsName()) continue;
        std::unique_ptr<TqzPDBaseObject> value = FParser->GetObject();
        // ID where a value was due drops the last key and starts the data.
        if (value->IsCommand("ID")) break;
        if (value->IsEOF() || value->IsError()) {
            // An error still reads the data; only the end of data skips it.
            ended = value->IsEOF();
            break;
        }
        dict->Add(static_cast<const core::TqzPDName&>(*key).GetValue(), std::move(value));
    }
    // The data is read even for hidden content, so the lexer stands past EI for the operators that
    // follow.
    std::string data = ended ? std::string() : ReadInlineImageData(dict.get());
    // Hidden data is read past all the same.
    if (Hidden()) return;

    auto raw = std::make_shared<core::TqzMemoryStream>(std::move(data));
    std::unique_ptr<core::TqzPDStream> stream;
    const auto& getFilter = core::FilterHooks().GetFilter;
    // Filters are applied only through the hook; without one the data is drawn as read.
    if (getFilter && (dict->LookUp("Filter") != nullptr || dict->LookUp("F") != nullptr)) {
        stream = getFilter(std::move(dict), raw);
    } else {
        stream = std::make_unique<core::TqzPDStream>(raw, std::move(dict));
    }
    if (!stream) return;  // a malformed filter entry
    // The image keeps its data, so it stays valid after the device call.
    TqzPDImage image(FDocument, ImageParentElement(), std::move(stream));
    FExportDev->DrawImage(*FState, image);
}

// ID and EI are consumed by BI's own reading, so these handlers do nothing.
void TqzPDContentStream::OpImageData(TqzPDBaseObject* const*, int32_t) {}
void TqzPDContentStream::OpEndImage(TqzPDBaseObject* const*, int32_t) {}

// ---- compatibility, marked content, glyph metrics ----

void TqzPDContentStream::OpBeginIgnoreUndef(TqzPDBaseObject* const*, int32_t) { ++FIgnoreUndef; }

void TqzPDContentStream::OpEndIgnoreUndef(TqzPDBaseObject* const*, int32_t) {
    // An EX without a BX is ignored, so the count never goes below zero.
    if (FIgnoreUndef > 0) --FIgnoreUndef;
}

bool TqzPDContentStream::IsHiddenContent(const TqzPDBaseObject* oc) {
    if (oc == nullptr || FDocument == nullptr) return false;
    // The configuration is fetched on first need and kept for the rest of this stream.
    if (FOptionalContent == nullptr) FOptionalContent = &OptionalContentOf(*FDocument);
    return FOptionalContent->IsHidden(oc);
}

// BDC and BMC: one more section open, told to the device; BDC /OC opens a
// hidden one when its content is off (sections inside a hidden one stay
// hidden with it).
void TqzPDContentStream::OpBeginMarkedContent(TqzPDBaseObject* const* Operands, int32_t Count) {
    const core::TqzPDDictionary* properties = MarkedContentProperties(Operands, Count);
    // The device is told of every section before the depth changes, hidden ones included.
    FExportDev->BeginMarkedContent(*FState, OperandName(Operands[0]), properties);
    ++FMarkedDepth;
    // Only the outermost hidden section is recorded. Example: a hidden BDC /OC at depth 2 sets
    // FHiddenFrom to 2; a BDC at depth 3 is not checked, its EMC leaves the content hidden, and
    // the EMC at depth 2 clears it.
    if (FHiddenFrom == 0 && Operands[0]->IsName("OC") && IsHiddenContent(properties)) FHiddenFrom = FMarkedDepth;
}

void TqzPDContentStream::OpMarkPoint(TqzPDBaseObject* const*, int32_t) {}

void TqzPDContentStream::OpEndMarkedContent(TqzPDBaseObject* const*, int32_t) {
    // The device is told of every EMC, even one without its BDC.
    FExportDev->EndMarkedContent(*FState);
    // An EMC without its BDC closes nothing.
    if (FMarkedDepth > 0) {
        if (FMarkedDepth == FHiddenFrom) FHiddenFrom = 0;
        --FMarkedDepth;
    }
}

const core::TqzPDDictionary* TqzPDContentStream::MarkedContentProperties(TqzPDBaseObject* const* Operands,
                                                                        int32_t Count) const {
    if (Count < 2) return nullptr;
    // The properties may be a dictionary given inline, or a name looked up in the resources'
    // /Properties; anything else gives none.
    if (Operands[1]->IsDict()) return static_cast<const core::TqzPDDictionary*>(Operands[1]);
    if (FPageResource == nullptr || FPageResource->GetDict() == nullptr) return nullptr;
    const core::TqzPDBaseObject* properties = FPageResource->GetDict()->LookUp("Properties");
    if (properties == nullptr || !properties->IsDict()) return nullptr;
    const core::TqzPDBaseObject* list =
        static_cast<const core::TqzPDDictionary*>(properties)->LookUp(OperandName(Operands[1]));
    return list != nullptr && list->IsDict() ? static_cast<const core::TqzPDDictionary*>(list) : nullptr;
}

void TqzPDContentStream::OpSetCharWidth(TqzPDBaseObject* const*, int32_t) {}

// A glyph procedure that begins with d1 describes a shape only: it is
// painted in the colour of the text that shows it, and the colours it sets
// itself are ignored (producers write white fills there that would hide it).
void TqzPDContentStream::OpSetCacheDevice(TqzPDBaseObject* const*, int32_t) {
    // d1 makes a glyph uncoloured only during a nested call.
    if (FIsNestedCall) FUncolouredGlyph = true;
}

}  // namespace qz::content
