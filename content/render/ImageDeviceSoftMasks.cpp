// Soft masks of the rendering device: a mask's group drawn apart over its
// backdrop, its luminosity or alpha made into an alpha mask over the group's
// box, kept for being set again, and taken with the mask of a group drawn
// straight.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDFunction.h"
#include "content/device/ContentOperands.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDXObject.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PDImageDevice.h"
#include "content/render/PaintCost.h"
#include "content/state/PDState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "document/PDResource.h"

namespace qz::content {

// Inside a group drawn straight the mask in force at its Do still acts.
void TqzPDImageDevice::ClearSoftMask(TqzPDState& /*State*/) { FMask = OuterMask(); }

// What a soft-mask dictionary asks for: its kind, the backdrop colour of a
// luminosity mask and the transfer of mask values.
struct SoftMaskParams {
    bool Alpha = false;
    double Backdrop[3] = {0, 0, 0};
    bool HasTransfer = false;
    std::array<uint8_t, 256> Transfer{};

    // The mask's value for a pixel of its group drawn over its backdrop.
    uint32_t Value(uint32_t p) const {
        // Luminosity weights 0.30, 0.59, 0.11 in 1/256ths.
        const uint32_t value =
            Alpha ? p >> 24 : (77 * ((p >> 16) & 0xFF) + 151 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF)) >> 8;
        return HasTransfer ? Transfer[value] : value;
    }
    // The mask's value for a pixel of its group drawn over nothing: that
    // pixel put down over the backdrop.
    uint32_t ValueOver(uint32_t p, uint32_t backdrop, uint32_t backdropValue) const {
        const uint32_t alpha = p >> 24;
        if (Alpha || alpha == 255) return Value(p);
        if (alpha == 0) return backdropValue;
        uint32_t over = 0xFF000000U;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            const uint32_t c = ((p >> shift) & 0xFF) + ((255 - alpha) * ((backdrop >> shift) & 0xFF) + 127) / 255;
            over |= std::min(c, 255U) << shift;
        }
        return Value(over);
    }
    // The backdrop as a pixel of the group's surface (nothing for an alpha
    // mask).
    uint32_t BackdropPixel() const {
        if (Alpha) return 0;
        uint32_t pixel = 0xFF000000U;
        for (size_t k = 0; k < 3; ++k) {
            pixel |= static_cast<uint32_t>(std::lround(Unit(Backdrop[k]) * 255)) << (16 - 8 * k);
        }
        return pixel;
    }
};

namespace {

// Black in a group's colour space: no ink of C, M and Y and full K in a
// space of four subtractive components, every component 0 in the others.
std::array<double, 4> GroupSpaceBlack(const TqzPDColorSpace& space) {
    const TqzColorSpaceMode mode = space.GetMode();
    const bool cmyk = mode == TqzColorSpaceMode::csDeviceCMYK ||
                      (mode == TqzColorSpaceMode::csICCBased && space.GetNoOfComps() == 4);
    return cmyk ? std::array<double, 4>{0, 0, 0, 1} : std::array<double, 4>{};
}

// The backdrop of a luminosity mask: /BC in the group's colour space, else
// black in that space, as /BC giving it draws. A space that cannot be made
// reads /BC by its count of components: grey, RGB or CMYK.
void ReadBackdrop(const core::TqzPDDictionary& dict, core::TqzPDBaseObject* groupSpace, double (&backdrop)[3]) {
    const core::TqzPDBaseObject* bc = dict.LookUp("BC");
    const core::TqzPDArray* values = bc != nullptr && bc->IsArray() ? static_cast<const core::TqzPDArray*>(bc) : nullptr;
    std::array<double, 4> c{};
    const int32_t n = values != nullptr ? std::min(values->GetLength(), 4) : 0;
    for (int32_t k = 0; k < n; ++k) c[static_cast<size_t>(k)] = Unit(OperandNumber(values->Get(k)));
    if (std::unique_ptr<TqzPDColorSpace> space = groupSpace != nullptr ? MakeColorSpace(groupSpace, {}) : nullptr;
        space != nullptr && space->GetNoOfComps() >= 1 && space->GetNoOfComps() <= 4 &&
        space->GetMode() != TqzColorSpaceMode::csPattern) {
        if (n == 0) c = GroupSpaceBlack(*space);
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

// The whole pixels (x0, y0, x1, y1) of the box `rect` under `m` (its space to
// the target's pixels) within the clip of `cr`. A box that is not finite, or
// reaches past the clip, is cut to the clip: the mask is never larger than
// what can be painted through it.
void MaskBox(cairo_t* cr, const core::TqzPDRect& rect, const double (&m)[6], int32_t (&box)[4]) {
    ClipBox(cr, box);
    const double lo[2] = {static_cast<double>(box[0]), static_cast<double>(box[1])};
    const double hi[2] = {static_cast<double>(box[2]), static_cast<double>(box[3])};
    const double xs[2] = {rect.GetLeft(), rect.GetRight()};
    const double ys[2] = {rect.GetBottom(), rect.GetTop()};
    double min[2] = {INFINITY, INFINITY};
    double max[2] = {-INFINITY, -INFINITY};
    bool finite = true;
    for (const double x : xs) {
        for (const double y : ys) {
            const double p[2] = {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
            for (size_t k = 0; k < 2; ++k) {
                finite = finite && std::isfinite(p[k]);
                min[k] = std::min(min[k], p[k]);
                max[k] = std::max(max[k], p[k]);
            }
        }
    }
    if (!finite) return;
    for (size_t k = 0; k < 2; ++k) {
        box[k] = static_cast<int32_t>(std::clamp(std::floor(min[k]), lo[k], hi[k]));
        box[k + 2] = static_cast<int32_t>(std::clamp(std::ceil(max[k]), lo[k], hi[k]));
    }
}

// The image surface `to` filled with `value` of each pixel of `from` where
// they overlap (both placed by their device offsets), with `outside`
// elsewhere.
template <typename Value>
void ToMaskValues(cairo_surface_t* from, cairo_surface_t* to, uint8_t outside, Value&& value) {
    cairo_surface_flush(to);
    if (from == nullptr) {
        unsigned char* data = cairo_image_surface_get_data(to);
        std::fill(data, data + static_cast<size_t>(cairo_image_surface_get_stride(to)) *
                                   static_cast<size_t>(cairo_image_surface_get_height(to)),
                  outside);
        cairo_surface_mark_dirty(to);
        return;
    }
    double fx = 0, fy = 0, tx = 0, ty = 0;
    cairo_surface_get_device_offset(from, &fx, &fy);
    cairo_surface_get_device_offset(to, &tx, &ty);
    // A pixel of `to` lies over this one of `from`, less its own place.
    const int32_t offsetX = static_cast<int32_t>(fx - tx);
    const int32_t offsetY = static_cast<int32_t>(fy - ty);
    cairo_surface_flush(from);
    const unsigned char* src = cairo_image_surface_get_data(from);
    unsigned char* dst = cairo_image_surface_get_data(to);
    const auto srcStride = static_cast<size_t>(cairo_image_surface_get_stride(from));
    const auto dstStride = static_cast<size_t>(cairo_image_surface_get_stride(to));
    const int32_t fromWidth = cairo_image_surface_get_width(from);
    const int32_t fromHeight = cairo_image_surface_get_height(from);
    const int32_t width = cairo_image_surface_get_width(to);
    for (int32_t y = 0; y < cairo_image_surface_get_height(to); ++y) {
        unsigned char* out = dst + static_cast<size_t>(y) * dstStride;
        const int32_t sy = y + offsetY;
        if (sy < 0 || sy >= fromHeight) {
            std::fill(out, out + width, outside);
            continue;
        }
        const auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(sy) * srcStride);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = x + offsetX;
            out[x] = sx >= 0 && sx < fromWidth ? static_cast<unsigned char>(value(in[sx])) : outside;
        }
    }
    cairo_surface_mark_dirty(to);
}

}  // namespace

void TqzPDImageDevice::MaskSource(cairo_t* cr, cairo_surface_t* mask, double x, double y) {
    if (mask == nullptr) return;
    cairo_surface_flush(mask);
    // The border pixel holds the value outside the box: a mask that is not
    // zero there reaches past its surface.
    const unsigned char outside = *cairo_image_surface_get_data(mask);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
    cairo_matrix_t place;
    cairo_matrix_init_translate(&place, -x, -y);
    cairo_pattern_set_matrix(pattern, &place);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, outside != 0 ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::NewMaskSurface(const int32_t (&box)[4]) {
    // Counted while alive: the count outlives the device's own members.
    std::shared_ptr<int32_t> live = FLiveMasks;
    std::shared_ptr<cairo_surface_t> mask(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(box[2] - box[0], 0) + 2,
                                                                     std::max(box[3] - box[1], 0) + 2),
                                          [live](cairo_surface_t* surface) {
                                              --*live;
                                              cairo_surface_destroy(surface);
                                          });
    ++*live;
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    FCounts.MaskPixelsMade += SurfacePixels(mask.get());
    cairo_surface_set_device_offset(mask.get(), 1 - box[0], 1 - box[1]);
    return mask;
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::OuterMask() const {
    // A pattern cell drawn inside the group is a space of its own.
    return FCr == FOuterCr ? FOuterMask : nullptr;
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::TimesMask(const std::shared_ptr<cairo_surface_t>& mask,
                                                             const std::shared_ptr<cairo_surface_t>& outer) {
    // Over the clip, where anything can be painted; the pixel around it
    // holds the product of the two masks' values outside their boxes.
    int32_t box[4] = {0, 0, 0, 0};
    ClipBox(FCr, box);
    std::shared_ptr<cairo_surface_t> product = NewMaskSurface(box);
    if (!product) return nullptr;
    cairo_t* cr = cairo_create(product.get());
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    MaskSource(cr, outer.get(), 0, 0);
    MaskSource(cr, mask.get(), 0, 0);
    cairo_destroy(cr);
    cairo_surface_flush(product.get());
    return product;
}

void TqzPDImageDevice::DrawSoftMask(TqzPDState& State, TqzPDForm& Form) {
    // Past the limit the mask in force stays; so it does when the mask's
    // group has no box, as pdftoppm takes it (mutool and Ghostscript mask
    // everything out instead).
    core::TqzPDRect* bbox = Form.GetBBox();
    if (bbox == nullptr) return;
    std::unique_ptr<TqzPDState> inner = FormState(State, Form);
    const Affine m = DeviceMatrix(*inner);
    const double matrix[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    int32_t box[4] = {0, 0, 0, 0};
    MaskBox(FCr, *bbox, matrix, box);
    const std::shared_ptr<cairo_surface_t> outer = OuterMask();
    document::TqzPDResource* resources = MaskResources(Form);
    const TqzDrawingInputs key = MaskKey(State, Form, resources, m, box, outer.get());
    const bool keeps = FKept->Keeping() && SoftMaskDictionary() != nullptr && key.Describable;
    if (keeps) {
        if (std::shared_ptr<cairo_surface_t> kept = FKept->Masks.Find(key, BoundsPlace())) {
            FMask = std::move(kept);
            return;
        }
    }
    // A mask past the bound is not made: what it would have hidden shows,
    // and the page says it was drawn in part.
    if (*FLiveMasks - FKept->Masks.KeptOnly() >= kMaxLiveSoftMasks) {
        ++FCounts.BoundsMet;
        ++FApart.SpentBoundsMet;
        MarkDrawnInPart(TqzDrawingBound::SoftMasks);
        return;
    }
    // Made, the mask takes a surface and a value for each pixel of its box
    // beside what its group paints; a spent budget makes none.
    const double maskPixels = static_cast<double>(box[2] - box[0]) * static_cast<double>(box[3] - box[1]);
    if (PaintsCharged() && !ChargePixels(std::max(maskPixels, 0.0), kSoftMaskPixelWork)) return;
    const BoundsWatch watch = WatchBounds();
    TqzPDGroup* group = Form.GetGroup();
    core::TqzPDBaseObject* groupDict = group != nullptr ? group->GetBaseObject() : nullptr;
    core::TqzPDBaseObject* groupSpace =
        groupDict != nullptr && groupDict->IsDict() ? static_cast<core::TqzPDDictionary*>(groupDict)->LookUp("CS")
                                                    : nullptr;
    const SoftMaskParams params = ReadSoftMask(SoftMaskDictionary(), groupSpace);
    std::shared_ptr<cairo_surface_t> mask = RenderSoftMask(*inner, Form, resources, params, box);
    if (mask && outer) mask = TimesMask(mask, outer);
    if (!mask) return;
    TqzKeptPlace place;
    if (keeps && Keepable(watch, place)) {
        FKept->Masks.Keep(key, place, outer, mask, SurfacePixels(mask.get()),
                          TqzKeptPictures::MaskPixels(CanvasWidth(), CanvasHeight()));
    }
    FMask = std::move(mask);
}

document::TqzPDResource* TqzPDImageDevice::MaskResources(TqzPDForm& Form) {
    // A group without resources of its own uses its caller's.
    document::TqzPDResource* resources = Form.GetResources();
    return resources != nullptr ? resources : CurrentResources(Form.GetDocument());
}

TqzDrawingInputs TqzPDImageDevice::MaskKey(const TqzPDState& State, TqzPDForm& Form,
                                           document::TqzPDResource* resources, const Affine& m,
                                           const int32_t (&box)[4], const void* outer) const {
    // The mask's group starts at full opacity (see DrawMaskGroup).
    TqzDrawingInputs key = TqzDrawingInputs::Of(State, DrawingReads::kEverything & ~DrawingReads::kOpacities);
    key.AddObject(SoftMaskDictionary());
    key.AddObject(Form.GetBaseObject());
    key.AddObject(resources != nullptr ? resources->GetBaseObject() : nullptr);
    // The mask of a group drawn straight that it is taken with, held while
    // the mask is kept.
    key.AddObject(outer);
    // Mask group space to the target's pixels, and the pixels of its box.
    for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f}) key.Add(v);
    for (const int32_t v : box) key.Add(v);
    AddTargetInputs(key);
    return key;
}

// While a mask's group is drawn: forms inside it are ordinary forms, not
// masks again, and patterns are placed in the group's space.
class TqzPDImageDevice::MaskScope {
public:
    MaskScope(TqzPDImageDevice& device, const TqzPDState& inner)
        : FDevice(device), FMaskDict(device.FCurrentSMaskDict), FPatternSpace(device.FPatternSpace) {
        const core::TqzPDMatrix& ctm = inner.GetCTM();
        FDevice.FPatternSpace = {ctm.FM11, ctm.FM12, ctm.FM21, ctm.FM22, ctm.FDx, ctm.FDy};
        FDevice.FCurrentDrawingIsSMask = false;
        FDevice.FCurrentSMaskDict = nullptr;
        ++FDevice.FCounts.SoftMasksDrawn;
    }
    ~MaskScope() {
        FDevice.FCurrentDrawingIsSMask = true;
        FDevice.FCurrentSMaskDict = FMaskDict;
        FDevice.FPatternSpace = FPatternSpace;
    }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

private:
    TqzPDImageDevice& FDevice;
    const core::TqzPDDictionary* FMaskDict;
    Affine FPatternSpace;
};

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::RenderSoftMask(TqzPDState& inner, TqzPDForm& Form,
                                                                  document::TqzPDResource* resources,
                                                                  const SoftMaskParams& params,
                                                                  const int32_t (&box)[4]) {
    // A luminosity mask's group is drawn over its backdrop colour and its
    // luminosity becomes the alpha of what is painted while the mask is in
    // force; an alpha mask's group is drawn over nothing and its coverage is
    // that alpha. Only the box is drawn: outside it the mask is the
    // backdrop's value. Where drawing the group over nothing comes to the
    // same, it is drawn so, as a group met as content is, and both uses
    // share one drawing.
    inner.SetFillOpacity(1);
    inner.SetStrokeOpacity(1);
    const uint32_t backdrop = params.BackdropPixel();
    // The group is put down over a backdrop of its colour everywhere, so
    // past the box the mask is the backdrop's value through the transfer
    // too (as Ghostscript draws it; pdftoppm and mutool leave it unmapped).
    const auto outside = static_cast<uint8_t>(params.Value(backdrop));
    std::shared_ptr<cairo_surface_t> colour;
    bool overNothing = false;
    // A box of no pixels leaves the backdrop's value everywhere.
    if (box[2] > box[0] && box[3] > box[1]) {
        const MaskScope scope(*this, inner);
        // Each drawing runs the group's content on a state of its own: the
        // content may leave the matrix, clip or colours changed (a Do puts
        // them back), and the box past which the mask is the backdrop's
        // value is placed by the state at the Do.
        const std::unique_ptr<TqzPDState> overNothingState = inner.Copy();
        const std::unique_ptr<TqzPDState> again = inner.Copy();
        if (cairo_pattern_t* group = GroupForMask(*overNothingState, Form, resources, box)) {
            cairo_surface_t* surface = nullptr;
            if (cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS && IsArgbImage(surface)) {
                colour = ShareSurface(cairo_surface_reference(surface));
                overNothing = true;
            }
            cairo_pattern_destroy(group);
        }
        if (!colour) colour = DrawMaskGroup(*again, Form, resources, params, box);
        if (!colour) return nullptr;
    }
    std::shared_ptr<cairo_surface_t> alpha = NewMaskSurface(box);
    if (!alpha) return nullptr;
    if (overNothing) {
        const uint32_t backdropValue = params.Value(backdrop);
        ToMaskValues(colour.get(), alpha.get(), outside, [&params, backdrop, backdropValue](uint32_t p) {
            return params.ValueOver(p, backdrop, backdropValue);
        });
        OutsideBox(alpha.get(), inner, Form, outside);
    } else {
        ToMaskValues(colour.get(), alpha.get(), outside, [&params](uint32_t p) { return params.Value(p); });
    }
    return alpha;
}

void TqzPDImageDevice::OutsideBox(cairo_surface_t* mask, const TqzPDState& inner, TqzPDForm& Form,
                                  uint8_t outside) {
    // The group drawn over nothing was clipped to whole pixels; past the
    // form's box the mask is its outside value, in part where the box's
    // edge crosses a pixel, as the group clipped to its box would give.
    const core::TqzPDRect* bbox = Form.GetBBox();
    if (bbox == nullptr) return;
    const Affine m = DeviceMatrix(inner);
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, cairo_get_antialias(FCr));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    const double xs[4] = {bbox->GetLeft(), bbox->GetRight(), bbox->GetRight(), bbox->GetLeft()};
    const double ys[4] = {bbox->GetBottom(), bbox->GetBottom(), bbox->GetTop(), bbox->GetTop()};
    for (size_t k = 0; k < 4; ++k) {
        const double x = ClampPixel(m.a * xs[k] + m.c * ys[k] + m.e);
        const double y = ClampPixel(m.b * xs[k] + m.d * ys[k] + m.f);
        if (k == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, outside / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::DrawMaskGroup(TqzPDState& inner, TqzPDForm& Form,
                                                                 document::TqzPDResource* resources,
                                                                 const SoftMaskParams& params,
                                                                 const int32_t (&box)[4]) {
    const std::shared_ptr<cairo_surface_t> colour = ShareSurface(cairo_image_surface_create(
        params.Alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, box[2] - box[0], box[3] - box[1]));
    if (cairo_surface_status(colour.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    FCounts.MaskPixelsMade += SurfacePixels(colour.get());
    cairo_surface_set_device_offset(colour.get(), -box[0], -box[1]);
    const std::unique_ptr<cairo_t, void (*)(cairo_t*)> crHolder(cairo_create(colour.get()), cairo_destroy);
    cairo_t* cr = crHolder.get();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (!params.Alpha) {
        cairo_set_source_rgb(cr, params.Backdrop[0], params.Backdrop[1], params.Backdrop[2]);
        cairo_paint(cr);
    }
    cairo_set_antialias(cr, cairo_get_antialias(FCr));

    cairo_t* saved = FCr;
    // The mask in force does not act on the drawing of its successor.
    FMask.reset();
    std::shared_ptr<cairo_surface_t> outer = std::move(FOuterMask);
    const TqzClipCost clips = std::exchange(FClips, {});
    FCr = cr;
    const bool knockout = FKnockout;
    FKnockout = false;
    // Blend modes set in the mask's group act there alone.
    const int64_t blends = FKept->BlendModesSet;
    ClipToBBox(inner, Form);
    Interpret(Form.GetBaseObject(), Form.GetDocument(), &Form, resources, inner);
    FKept->BlendModesSet = blends;
    FCr = saved;
    FClips = clips;
    FKnockout = knockout;
    FOuterMask = std::move(outer);
    cairo_surface_flush(colour.get());
    return colour;
}

}  // namespace qz::content
