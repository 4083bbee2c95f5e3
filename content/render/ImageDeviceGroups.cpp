// Forms, transparency groups and knockout of the rendering device: the
// parts of a page drawn apart on surfaces of their own and then put down as
// one object.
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
    if (FCurrentExtGStateDict == nullptr || !Ready()) return;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    // The operator is part of Cairo's saved state: Q restores the one before.
    if (!BlendOperator(FCurrentExtGStateDict->LookUp("BM"), op)) return;
    cairo_set_operator(FCr, op);
    if (op != CAIRO_OPERATOR_OVER) ++FKept->BlendModesSet;
}

void TqzPDImageDevice::DrawFormXObject(TqzPDState& State, TqzPDForm& Form) {
    if (FType3->RefusedInGlyph() || !Ready()) return;
    DropText();
    if (FCurrentDrawingIsSMask) {
        DrawSoftMask(State, Form);
        return;
    }
    DrawGroupOrForm(State, Form);
}

std::unique_ptr<TqzPDState> FormState(TqzPDState& State, TqzPDForm& Form) {
    std::unique_ptr<TqzPDState> inner = State.Copy();
    if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) inner->ConcatCTM(*matrix);
    inner->ClearPath();
    return inner;
}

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
        FType3->NoteClip();
        cairo_clip(FCr);
    }
    inner.ClearPath();
}

void TqzPDImageDevice::DrawGroupOrForm(TqzPDState& State, TqzPDForm& Form) {
    // A form without a box of four numbers is not drawn: the box is what
    // says where its content may show. pdftoppm and Ghostscript leave such a
    // form out too; mutool draws it.
    if (Form.GetBBox() == nullptr) return;
    // The save copies the boxes of the clips in force, and the form's box
    // meets each of them.
    if (!ChargeWork(FClips.SaveWork())) return;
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

}  // namespace

void ClipBox(cairo_t* cr, int32_t (&box)[4]) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    // Held to numbers an int takes (the clip lies within the target anyway).
    const double lo[2] = {std::clamp(std::floor(x1), -kMaxPixelCoordinate, kMaxPixelCoordinate),
                          std::clamp(std::floor(y1), -kMaxPixelCoordinate, kMaxPixelCoordinate)};
    const double hi[2] = {std::clamp(std::ceil(x2), lo[0], kMaxPixelCoordinate),
                          std::clamp(std::ceil(y2), lo[1], kMaxPixelCoordinate)};
    for (size_t k = 0; k < 2; ++k) {
        box[k] = static_cast<int32_t>(lo[k]);
        box[k + 2] = static_cast<int32_t>(hi[k]);
    }
}

namespace {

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

int64_t SurfacePixels(cairo_surface_t* surface) {
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
    return int64_t{cairo_image_surface_get_width(surface)} * cairo_image_surface_get_height(surface);
}

void TqzPDImageDevice::CountSurface(cairo_surface_t* surface) { FCounts.SurfacePixelsMade += SurfacePixels(surface); }

template <typename Decide>
bool TqzPDImageDevice::WithinLimits(Decide&& decide) {
    const int64_t spent = FApart.SpentBoundsMet;
    const bool replayed = FApart.Replaying && FApart.Next < FApart.Decisions.size();
    const bool within = replayed ? FApart.Decisions[FApart.Next++] : decide();
    // A group drawn again inside one drawn the first time is part of that
    // first drawing: its decisions are kept again, in their order.
    if (FApart.Recording > 0) FApart.Decisions.push_back(within);
    if (!within) {
        ++FCounts.BoundsMet;
        // The bounds on group depth and live surfaces depend on where the
        // drawing is; those on what the page spent depend on its past.
        if (FApart.SpentBoundsMet == spent) ++FApart.PlaceBoundsMet;
    }
    return within;
}

int64_t TqzPDImageDevice::CanvasWidth() const { return FCanvas ? FCanvas->GetWidth() : 0; }
int64_t TqzPDImageDevice::CanvasHeight() const { return FCanvas ? FCanvas->GetHeight() : 0; }
int64_t TqzPDImageDevice::CanvasPixels() const { return CanvasWidth() * CanvasHeight(); }

bool TqzPDImageDevice::ChargeApart(int64_t pixels, int32_t redraws) {
    // Each group around being drawn the first time for its alpha will draw
    // this again.
    const int32_t repeats = int32_t{1} << std::min(FApart.Recording, kMaxGroupDepth);
    const int64_t budget = std::max(kMinApartPixels, kMaxApartCanvases * CanvasPixels());
    if (pixels > (budget - FApart.ApartPixels) / repeats || redraws > (kMaxGroupRedraws - FApart.GroupRedraws) / repeats) {
        ++FApart.SpentBoundsMet;
        return false;
    }
    FApart.ApartPixels += pixels * repeats;
    FApart.GroupRedraws += redraws * repeats;
    return true;
}

bool TqzPDImageDevice::MayKnockOut(bool inPlace) {
    // Apart: the object's own surface and its shape; over a backdrop, what
    // shows of it too, and under a soft mask the surface drawn through it.
    // Drawn again for the group's alpha, an object put down apart the first
    // time may be put down in place: the decision counts either way, so that
    // both drawings take the same ones.
    const int64_t surfaces = FKnockoutBackdrop || FMask ? 3 : 2;
    return WithinLimits([&] { return inPlace || ChargeApart(ClipPixels(FCr) * surfaces, 0); });
}

// How a transparency group is drawn: its form, the way it is drawn and, when
// apart, the surfaces it takes.
struct TqzPDImageDevice::GroupDrawing {
    enum class Way {
        // Nothing of the group can show.
        Nothing,
        // Its objects drawn straight onto what lies under it, at full
        // opacity: the group put down plainly comes to the same.
        Plainly,
        // Its objects drawn straight onto what lies under it, taking the
        // opacity the group was to have: past the limits.
        Straight,
        // On a surface of its own, then put down as one object.
        Apart,
    };
    TqzPDForm* Form = nullptr;
    document::TqzPDResource* Resources = nullptr;
    Way How = Way::Apart;
    bool Knockout = false;
    cairo_operator_t Blend = CAIRO_OPERATOR_OVER;
    double Alpha = 1;
    // Not isolated: the group's objects are composed with what lies under
    // it. Inside a knockout group that is the knockout group's initial
    // backdrop, which the group as one object is blended with instead.
    bool OnBackdrop = false;
    // Over a backdrop that it blends with or knocks out to, the group keeps
    // a copy of it; blended, it is drawn again alone for its own alpha.
    bool KeepsBackdrop = false;
    bool Alone = false;
    // Pixels of the group's surface and those two.
    int64_t Pixels = 0;
    // Drawn over nothing within the whole pixels of its clip, and kept for
    // being put down again: isolated, or not isolated but blended Normal
    // and not knocking out (see GroupResult).
    bool Keeps = false;
    // A mask's group, not counted against the bounds on groups.
    bool Uncounted = false;
    // The whole pixels of the clip it is drawn within, when it keeps.
    std::array<int32_t, 4> Box{};
    TqzDrawingInputs Key;
    // Found kept: not drawn again.
    std::shared_ptr<cairo_surface_t> Kept;
};

// While a group is drawn apart: the soft mask and knockout in force around
// it are set aside (inside the group both start afresh) and its surfaces
// count against the limits.
class TqzPDImageDevice::GroupScope {
public:
    GroupScope(TqzPDImageDevice& device, int64_t pixels, bool counted)
        : FDevice(device),
          FPixels(counted ? pixels : 0),
          FDepth(counted ? 1 : 0),
          FMask(std::move(device.FMask)),
          FOuterMask(std::move(device.FOuterMask)),
          FKnockout(device.FKnockout),
          FBackdrop(std::move(device.FKnockoutBackdrop)) {
        FDevice.FApart.GroupPixels += FPixels;
        FDevice.FGroupDepth += FDepth;
    }
    ~GroupScope() {
        FDevice.FKnockout = FKnockout;
        FDevice.FKnockoutBackdrop = std::move(FBackdrop);
        FDevice.FMask = std::move(FMask);
        FDevice.FOuterMask = std::move(FOuterMask);
        FDevice.FGroupDepth -= FDepth;
        FDevice.FApart.GroupPixels -= FPixels;
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    TqzPDImageDevice& FDevice;
    int64_t FPixels;
    int32_t FDepth;
    std::shared_ptr<cairo_surface_t> FMask;
    std::shared_ptr<cairo_surface_t> FOuterMask;
    bool FKnockout;
    std::shared_ptr<cairo_surface_t> FBackdrop;
};

void TqzPDImageDevice::DrawGroup(TqzPDState& inner, TqzPDForm& Form, document::TqzPDResource* resources,
                                 bool isolated, bool knockout, double alpha) {
    GroupDrawing group = PlanGroup(inner, Form, resources, isolated, knockout, alpha);
    switch (group.How) {
        case GroupDrawing::Way::Nothing:
            return;
        case GroupDrawing::Way::Plainly:
            // A highlight that multiplies shows the text below.
            inner.SetFillOpacity(1);
            inner.SetStrokeOpacity(1);
            DrawGroupContent(group, inner);
            return;
        case GroupDrawing::Way::Straight: {
            // Its objects go through the mask in force at the Do, and so do
            // those under a mask the group sets (see DrawSoftMask).
            std::shared_ptr<cairo_surface_t> outer = FOuterMask;
            cairo_t* outerCr = FOuterCr;
            FOuterMask = FMask;
            FOuterCr = FCr;
            DrawGroupContent(group, inner);
            FOuterMask = std::move(outer);
            FOuterCr = outerCr;
            return;
        }
        case GroupDrawing::Way::Apart:
            break;
    }
    // The group is one object: put down with the opacity and soft mask in
    // force at the Do; inside it both start afresh.
    inner.SetFillOpacity(1);
    inner.SetStrokeOpacity(1);
    cairo_pattern_t* result = GroupResult(inner, group);
    PutDownGroup(result, group);
    cairo_pattern_destroy(result);
}

TqzPDImageDevice::GroupDrawing TqzPDImageDevice::PlanGroup(const TqzPDState& inner, TqzPDForm& Form,
                                                           document::TqzPDResource* resources, bool isolated,
                                                           bool knockout, double alpha) {
    GroupDrawing group;
    group.Form = &Form;
    group.Resources = resources;
    group.Knockout = knockout;
    group.Blend = cairo_get_operator(FCr);
    group.Alpha = alpha;
    group.OnBackdrop = !isolated && !FKnockout;
    if (group.OnBackdrop && !knockout && group.Blend == CAIRO_OPERATOR_OVER && alpha >= 1 && !FMask) {
        group.How = GroupDrawing::Way::Plainly;
        return group;
    }
    const int64_t area = ClipPixels(FCr);
    if (area <= 0) {
        group.How = GroupDrawing::Way::Nothing;
        return group;
    }
    group.KeepsBackdrop = group.OnBackdrop && (knockout || group.Blend != CAIRO_OPERATOR_OVER);
    group.Alone = group.OnBackdrop && group.Blend != CAIRO_OPERATOR_OVER;
    group.Pixels = area * (1 + (group.KeepsBackdrop ? 1 : 0) + (group.Alone ? 1 : 0));
    // Groups drawn again for their alpha replay the decisions their first
    // drawing took, which a group put down from what was kept never takes.
    group.Keeps = FApart.Recording == 0 && !FApart.Replaying &&
                  (!group.OnBackdrop ||
                   (!group.KeepsBackdrop && !group.Alone && !FKept->BlendingGroups.contains(Form.GetBaseObject())));
    if (group.Keeps) {
        int32_t box[4] = {0, 0, 0, 0};
        ClipBox(FCr, box);
        group.Box = {box[0], box[1], box[2], box[3]};
        group.Key = GroupKey(inner, Form, resources, group.Box, knockout);
        if (FKept->Keeping() && group.Key.Describable) group.Kept = FKept->Groups.Find(group.Key, BoundsPlace());
        if (group.Kept) return group;
    }
    if (!WithinLimits([&] {
            return FGroupDepth < kMaxGroupDepth && group.Pixels <= kMaxGroupPixels - FApart.GroupPixels &&
                   ChargeApart(group.Pixels, group.Alone ? 1 : 0);
        })) {
        group.How = GroupDrawing::Way::Straight;
        return group;
    }
    // Its surfaces are made and cleared whatever it paints; a spent budget
    // makes none.
    if (PaintsCharged() && !ChargePixels(static_cast<double>(group.Pixels), kGroupSurfacePixelWork)) {
        group.How = GroupDrawing::Way::Nothing;
    }
    return group;
}

void TqzPDImageDevice::DrawGroupContent(const GroupDrawing& group, TqzPDState& state) {
    Interpret(group.Form->GetBaseObject(), group.Form->GetDocument(), group.Form, group.Resources, state);
}

cairo_pattern_t* TqzPDImageDevice::DrawGroupApart(TqzPDState& inner, const GroupDrawing& group) {
    // Drawn again for its own alpha, the group starts from the same state.
    const std::unique_ptr<TqzPDState> fresh = group.Alone ? inner.Copy() : nullptr;
    const GroupScope scope(*this, group.Pixels, !group.Uncounted);
    ++FCounts.GroupsDrawnApart;
    // Blend modes set inside a group drawn over nothing act there alone.
    const int64_t blends = FKept->BlendModesSet;
    cairo_save(FCr);
    if (group.Keeps) {
        // Drawn within the whole pixels of its clip, whatever their shape:
        // the clip acts once, when the group is put down, and the same
        // pixels serve wherever the clip differs only in shape.
        const std::array<int32_t, 4>& box = group.Box;
        cairo_identity_matrix(FCr);
        cairo_reset_clip(FCr);
        cairo_rectangle(FCr, box[0], box[1], box[2] - box[0], box[3] - box[1]);
        cairo_clip(FCr);
    }
    const std::shared_ptr<cairo_surface_t> backdrop = PushGroupSurface(group);
    FKnockout = group.Knockout;
    FKnockoutBackdrop = group.Knockout ? backdrop : nullptr;
    const size_t firstDecision = FApart.Decisions.size();
    if (group.Alone) ++FApart.Recording;
    DrawGroupContent(group, inner);
    if (group.Alone) --FApart.Recording;
    // The patterns are placed in pixels.
    cairo_identity_matrix(FCr);
    cairo_pattern_t* result = cairo_pop_group(FCr);
    cairo_restore(FCr);
    if (group.Alone && backdrop) TakeOutBackdrop(result, backdrop.get(), *fresh, group, firstDecision);
    if (FApart.Recording == 0 && !FApart.Replaying) FApart.Decisions.clear();
    if (!group.OnBackdrop) FKept->BlendModesSet = blends;
    return result;
}

cairo_pattern_t* TqzPDImageDevice::GroupResult(TqzPDState& inner, GroupDrawing& group) {
    if (group.Kept) return cairo_pattern_create_for_surface(group.Kept.get());
    if (!group.Keeps) return DrawGroupApart(inner, group);
    // A group not isolated, blended Normal, composes each of its objects
    // over what lies under it; composing over is associative, so drawn
    // over nothing and then put down over that it comes to the same, as
    // long as nothing in it sets another blend mode. One that does is drawn
    // again over its backdrop, and so is that group wherever it is met on
    // the page.
    const std::unique_ptr<TqzPDState> again = group.OnBackdrop ? inner.Copy() : nullptr;
    const int64_t blends = FKept->BlendModesSet;
    const BoundsWatch watch = WatchBounds();
    cairo_pattern_t* result = DrawGroupApart(inner, group);
    if (again && FKept->BlendModesSet != blends) {
        cairo_pattern_destroy(result);
        FKept->BlendingGroups.insert(group.Form->GetBaseObject());
        group.Keeps = false;
        return DrawGroupApart(*again, group);
    }
    KeepGroup(group, result, watch);
    return result;
}

cairo_pattern_t* TqzPDImageDevice::GroupForMask(TqzPDState& inner, TqzPDForm& Form,
                                               document::TqzPDResource* resources, const int32_t (&box)[4]) {
    // As a group met as content is drawn when it keeps: over nothing within
    // the box, so that the one picture serves the group as mask and as
    // content. A mask group that is not isolated blends with the mask's
    // backdrop, so it may be drawn so only while nothing in it blends.
    const TqzPDGroup* kind = Form.GetGroup();
    GroupDrawing group;
    group.Form = &Form;
    group.Resources = resources;
    group.Knockout = kind != nullptr && kind->IsKnockoutGroup();
    group.OnBackdrop = kind == nullptr || !kind->IsIsolatedGroup();
    group.Keeps = true;
    group.Box = {box[0], box[1], box[2], box[3]};
    group.Pixels = int64_t{box[2] - box[0]} * (box[3] - box[1]);
    if (group.Pixels <= 0 || FApart.Recording > 0 || FApart.Replaying ||
        (group.OnBackdrop && FKept->BlendingGroups.contains(Form.GetBaseObject()))) {
        return nullptr;
    }
    group.Key = GroupKey(inner, Form, resources, group.Box, group.Knockout);
    if (FKept->Keeping() && group.Key.Describable) {
        if (std::shared_ptr<cairo_surface_t> kept = FKept->Groups.Find(group.Key, BoundsPlace())) {
            return cairo_pattern_create_for_surface(kept.get());
        }
    }
    // Bounded as a mask's group drawn over its backdrop is: by nesting
    // alone, neither charged nor counted among the groups drawn apart.
    group.Uncounted = true;
    const int64_t blends = FKept->BlendModesSet;
    const BoundsWatch watch = WatchBounds();
    cairo_pattern_t* result = DrawGroupApart(inner, group);
    const bool blended = FKept->BlendModesSet != blends;
    // Blend modes set in a mask's group act there alone.
    FKept->BlendModesSet = blends;
    if (group.OnBackdrop && blended) {
        FKept->BlendingGroups.insert(Form.GetBaseObject());
        cairo_pattern_destroy(result);
        return nullptr;
    }
    KeepGroup(group, result, watch);
    return result;
}

void TqzPDImageDevice::KeepGroup(const GroupDrawing& group, cairo_pattern_t* result, const BoundsWatch& watch) {
    cairo_surface_t* surface = nullptr;
    TqzKeptPlace place;
    if (FKept->Keeping() && group.Key.Describable && Keepable(watch, place) &&
        cairo_status(FCr) == CAIRO_STATUS_SUCCESS && cairo_pattern_get_surface(result, &surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        FKept->Groups.Keep(group.Key, place, nullptr, ShareSurface(cairo_surface_reference(surface)),
                           SurfacePixels(surface), TqzKeptPictures::GroupPixels(CanvasWidth(), CanvasHeight()));
    }
}

std::shared_ptr<cairo_surface_t> TqzPDImageDevice::PushGroupSurface(const GroupDrawing& group) {
    cairo_surface_t* under = cairo_get_group_target(FCr);
    cairo_push_group(FCr);
    cairo_surface_t* surface = cairo_get_group_target(FCr);
    // A mask's group is part of what the mask takes.
    if (group.Uncounted) {
        FCounts.MaskPixelsMade += SurfacePixels(surface);
    } else {
        CountSurface(surface);
    }
    cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    if (!group.OnBackdrop || group.Keeps) return nullptr;
    CopyPixels(under, surface);
    std::shared_ptr<cairo_surface_t> backdrop =
        group.KeepsBackdrop && IsArgbImage(surface) ? CopyOf(surface) : nullptr;
    if (backdrop) CountSurface(backdrop.get());
    if (group.Alone && !backdrop) {
        // Without its copy the backdrop could not be taken out before the
        // group is blended: it is drawn as an isolated one.
        cairo_set_operator(FCr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(FCr);
        cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    }
    return backdrop;
}

void TqzPDImageDevice::TakeOutBackdrop(cairo_pattern_t* result, cairo_surface_t* backdrop, TqzPDState& fresh,
                                       const GroupDrawing& group, size_t firstDecision) {
    // Blended as one object, the group must be without its backdrop: its
    // own alpha comes from drawing it again over nothing, as it was drawn
    // the first time. Inside a group drawn again already, the decisions of
    // both its drawings come in turn from that group's.
    cairo_push_group(FCr);
    CountSurface(cairo_get_group_target(FCr));
    cairo_set_operator(FCr, CAIRO_OPERATOR_OVER);
    FKnockoutBackdrop.reset();
    const bool replays = !FApart.Replaying;
    if (replays) {
        FApart.Replaying = true;
        FApart.Next = firstDecision;
    }
    DrawGroupContent(group, fresh);
    if (replays) FApart.Replaying = false;
    cairo_identity_matrix(FCr);
    cairo_pattern_t* own = cairo_pop_group(FCr);
    cairo_surface_t* resultSurface = nullptr;
    cairo_surface_t* ownSurface = nullptr;
    if (cairo_pattern_get_surface(result, &resultSurface) == CAIRO_STATUS_SUCCESS &&
        cairo_pattern_get_surface(own, &ownSurface) == CAIRO_STATUS_SUCCESS && IsArgbImage(resultSurface) &&
        IsArgbImage(ownSurface)) {
        RemoveBackdrop(resultSurface, backdrop, ownSurface);
    }
    cairo_pattern_destroy(own);
}

void TqzPDImageDevice::PutDownGroup(cairo_pattern_t* result, const GroupDrawing& group) {
    cairo_new_path(FCr);
    cairo_identity_matrix(FCr);
    if (PaintsCharged() &&
        !ChargePixels(ClipBox(FCr).Pixels(),
                      std::max(PixelWork(FCr, group.Alpha, FMask != nullptr, FKnockout), kPicturePixelWork))) {
        return;
    }
    if (group.OnBackdrop && !group.Keeps && group.Blend == CAIRO_OPERATOR_OVER) {
        PutDownOverBackdrop(result, group.Alpha);
    } else if (FMask && !FKnockout && group.Alpha >= 1) {
        // The group is a surface already: it goes through the soft mask
        // without being drawn apart again.
        cairo_set_source(FCr, result);
        MaskSource(FCr, FMask.get(), 0, 0);
    } else {
        cairo_set_source(FCr, result);
        Painted([&](double opacity) { cairo_paint_with_alpha(FCr, opacity); }, group.Alpha, 0, false);
    }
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
            MaskSource(FCr, FMask.get(), 0, 0);
        } else {
            cairo_paint(FCr);
        }
        cairo_set_operator(FCr, CAIRO_OPERATOR_ADD);
        if (FMask) {
            cairo_push_group(FCr);
            cairo_set_source(FCr, result);
            cairo_paint_with_alpha(FCr, alpha);
            cairo_pop_group_to_source(FCr);
            MaskSource(FCr, FMask.get(), 0, 0);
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

void TqzPDImageDevice::KnockOut(cairo_pattern_t* object, double opacity) {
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
    CountSurface(shape.get());
    PixelsToAlpha(surface, shape.get(), [](uint32_t p) { return (p >> 24) != 0 ? 255U : 0U; });
    // The group's surface starts where its device offset says.
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    if (FMask) {
        // The shape's pixels start at the group surface's origin.
        cairo_t* cr = cairo_create(shape.get());
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgb(cr, 0, 0, 0);
        MaskSource(cr, FMask.get(), dx, dy);
        cairo_destroy(cr);
    }
    cairo_pattern_t* replacement = cairo_pattern_reference(object);
    // The opacity the replacement is put down with: the object's own, or
    // none more once the replacement is the object blended already.
    double putDown = opacity;
    if (FKnockoutBackdrop) {
        // Over a backdrop the object shows blended with the group's initial
        // backdrop, not with the objects before it; that, under its shape,
        // is what takes their place.
        const std::shared_ptr<cairo_surface_t> shown =
            ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(shown.get()) == CAIRO_STATUS_SUCCESS) {
            CountSurface(shown.get());
            cairo_surface_set_device_offset(shown.get(), dx, dy);
            cairo_t* cr = cairo_create(shown.get());
            cairo_set_source_surface(cr, FKnockoutBackdrop.get(), 0, 0);
            cairo_paint(cr);
            cairo_set_operator(cr, cairo_get_operator(FCr));
            cairo_set_source(cr, object);
            cairo_paint_with_alpha(cr, opacity);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, shape.get(), -dx, -dy);
            cairo_destroy(cr);
            cairo_pattern_destroy(replacement);
            replacement = cairo_pattern_create_for_surface(shown.get());
            putDown = 1;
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
    cairo_paint_with_alpha(FCr, putDown);
    cairo_restore(FCr);
    cairo_pattern_destroy(replacement);
}

TqzDrawingInputs TqzPDImageDevice::GroupKey(const TqzPDState& inner, TqzPDForm& Form,
                                            document::TqzPDResource* resources, const std::array<int32_t, 4>& box,
                                            bool knockout) const {
    // Groups start at full opacity (see DrawGroup), whatever the state's.
    TqzDrawingInputs key = TqzDrawingInputs::Of(inner, DrawingReads::kEverything & ~DrawingReads::kOpacities);
    // Forms and resources by their objects: the elements over them are made
    // again where a form is met as a soft mask.
    key.AddObject(Form.GetBaseObject());
    key.AddObject(resources != nullptr ? resources->GetBaseObject() : nullptr);
    // Form space and pattern space to the target's pixels, and the whole
    // pixels of the clip it is drawn within.
    const Affine m = DeviceMatrix(inner);
    const Affine p = PatternBase();
    for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f, p.a, p.b, p.c, p.d, p.e, p.f}) key.Add(v);
    for (const int32_t v : box) key.Add(v);
    key.Add(knockout ? 1 : 0);
    AddTargetInputs(key);
    return key;
}

}  // namespace qz::content
