/*
 * Puts component wrappers over the model's annotations and converts what crosses between them:
 * lengths through an optional measurement unit, texts between UTF-8 and the model's text form, and
 * colours between the model's colour values and the platform's packed colour. The base wrapper
 * either owns a model annotation it created or borrows one of the document. Each kind-specific
 * wrapper reaches its model class through a Model() cast of the shared FAnnot pointer. Getters
 * return fixed defaults and setters do nothing when there is no model annotation. The link wrapper
 * caches wrappers for its action and destination, and WrapAnnotation picks a wrapper by the model
 * annotation's dynamic class.
 */
#include "component/AnnotationWrappers.h"

#include <algorithm>
#include <iterator>

#include "component/MeasurementUnits.h"
#include "component/ModelText.h"
#include "content/fonts/qzFont.h"
#include "document/PDDestination.h"
#include "document/PDPage.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "platform/Rounding.h"

namespace qz::component {

namespace {

using document::TqzPDColorSpaceType;
using document::TqzPDColorValue;

// A colour component (0 to 1, but read from a file) as a byte.
uint8_t ComponentByte(double value) {
    // Scales to 0..255, rounds half to even, then clamps: 0.5 gives 127.5, rounded to 128; -0.2
    // gives -51, clamped to 0; 1.3 gives 331.5, clamped to 255.
    return static_cast<uint8_t>(std::clamp(platform::RoundHalfEven(value * 255.0), 0, 255));
}

// The colour's components as red, green and blue, whatever its space; the
// components of a transparent value as they stand (a new shape's interior
// is transparent white until written).
platform::TColor RgbOf(const TqzPDColorValue& color) {
    // Components are read by position, so the array must hold as many as the space uses: one for
    // gray, four for CMYK, three otherwise.
    const double* v = color.Value;
    switch (color.ColorSpace) {
        case TqzPDColorSpaceType::DeviceGray:
            return RGBColor(ComponentByte(v[0]), ComponentByte(v[0]), ComponentByte(v[0]));
        // Each channel is (1 - ink) * (1 - black): cyan 0, magenta 1, yellow 0, black 0.5 gives
        // 0.5, 0 and 0.5, so bytes 128, 0 and 128.
        case TqzPDColorSpaceType::DeviceCMYK:
            return RGBColor(ComponentByte((1 - v[0]) * (1 - v[3])), ComponentByte((1 - v[1]) * (1 - v[3])),
                            ComponentByte((1 - v[2]) * (1 - v[3])));
        case TqzPDColorSpaceType::Transparent:
        case TqzPDColorSpaceType::DeviceRGB: break;
    }
    return RGBColor(ComponentByte(v[0]), ComponentByte(v[1]), ComponentByte(v[2]));
}

// An annotation's colour (/C): none when it has none.
platform::TColor PlatformColor(const TqzPDColorValue& color) {
    return color.ColorSpace == TqzPDColorSpaceType::Transparent ? platform::clNone : RgbOf(color);
}

// DeviceRGB from the colour's bytes; the no-colour value as a transparent
// one (its bytes would read as white).
TqzPDColorValue ModelColor(platform::TColor color) {
    TqzPDColorValue value;
    if (color == platform::clNone) return value;
    value.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
    // Each byte is divided by 255: red 255, green 51, blue 0 becomes 1.0, 0.2, 0.0, and RgbOf
    // turns it back into the same bytes.
    value.Value[0] = platform::RedOf(color) / 255.0;
    value.Value[1] = platform::GreenOf(color) / 255.0;
    value.Value[2] = platform::BlueOf(color) / 255.0;
    return value;
}

// The interior colour of a shape: none when it is marked transparent, or
// when a read annotation has no /IC (the model then holds a transparent
// value).
platform::TColor InteriorColorOf(forms::TqzPDShapeAnnot& shape, const TqzPDColorValue& color) {
    // The transparent mark wins over any stored colour. A new shape (no dictionary) holding a
    // transparent value still goes on to RgbOf.
    if (shape.GetTransparantInterior()) return platform::clNone;
    if (shape.GetDict() != nullptr && color.ColorSpace == TqzPDColorSpaceType::Transparent) return platform::clNone;
    return RgbOf(color);
}

// Writes an interior colour: the no-colour value marks the interior
// transparent and writes no colour (it would read as white); any other
// colour clears that mark, so the colour set is the one written.
template <class Shape>
void SetInteriorColorOf(Shape& shape, platform::TColor color) {
    if (color == platform::clNone) {
        shape.SetTransparantInterior(true);
        return;
    }
    shape.SetTransparantInterior(false);
    shape.SetInteriorColor(ModelColor(color));
}

// The component's enumerations share their members' order with the model's.
template <class To, class From>
To SameMember(From value) {
    return static_cast<To>(static_cast<uint8_t>(value));
}

// Indexed by the model's highlight member: lhInvert, lhOutline, lhPush and lhNone at 0 to 3 map to
// laInvert, laOutline, laPush and laNoHighLight.
constexpr TqzLinkHighlightType kHighlightOfModel[] = {
    TqzLinkHighlightType::laInvert, TqzLinkHighlightType::laOutline, TqzLinkHighlightType::laPush,
    TqzLinkHighlightType::laNoHighLight};
// The inverse table, indexed by the component's member; both tables must keep the same four
// positions.
constexpr forms::TqzLinkHighlightType kModelHighlight[] = {
    forms::TqzLinkHighlightType::lhInvert, forms::TqzLinkHighlightType::lhOutline,
    forms::TqzLinkHighlightType::lhPush, forms::TqzLinkHighlightType::lhNone};

}  // namespace

// The message is kFormat filled with the index as decimal text, e.g. "7" for index 7.
EAnnotationIndexError::EAnnotationIndexError(int32_t index)
    : platform::Exception(FormatStatus(kFormat, std::to_string(index))) {}

// ---- any annotation ----

TqzPDFAnnotation::TqzPDFAnnotation() = default;

// Borrows: FOwned stays empty, and FAnnotIsExternal marks the annotation as one of the document.
TqzPDFAnnotation::TqzPDFAnnotation(forms::TqzPDAnnot* AObject) : FAnnot(AObject), FAnnotIsExternal(true) {}

// Takes a freshly made model annotation; each kind-specific default constructor passes its own
// here.
TqzPDFAnnotation::TqzPDFAnnotation(std::unique_ptr<forms::TqzPDAnnot> owned)
    : FOwned(std::move(owned)), FAnnot(FOwned.get()) {}

TqzPDFAnnotation::~TqzPDFAnnotation() = default;

// Model numbers are points; once a unit is set, a stored 72 is returned as ConvertToMU's value for
// 72 in that unit. With no unit, numbers pass through unchanged, and LengthIn mirrors this for
// writes.
double TqzPDFAnnotation::LengthOut(double points) const {
    return FIsSetMeasurementUnit ? ConvertToMU(FMeasurementUnit, points) : points;
}

double TqzPDFAnnotation::LengthIn(double value) const {
    return FIsSetMeasurementUnit ? ConvertToPDFUnit(FMeasurementUnit, value) : value;
}

void TqzPDFAnnotation::SetMeasurementUnit(TqzMeasurementUnit u) {
    // Only the first unit given to a new annotation says what its stored
    // numbers were: converting again, or converting an annotation of the
    // document, would rescale it.
    if (ConvertsStoredValues() && FAnnot != nullptr) {
        core::TqzPDRect* rect = FAnnot->GetRect();
        // An invalid rectangle is left as it is rather than converted.
        if (rect != nullptr && rect->GetIsValid()) {
            FAnnot->SetRect(core::TqzPDRect(ConvertToPDFUnit(u, rect->GetLeft()), ConvertToPDFUnit(u, rect->GetTop()),
                                            ConvertToPDFUnit(u, rect->GetRight()),
                                            ConvertToPDFUnit(u, rect->GetBottom())));
        }
        // The model's default width is in points already: only a width the
        // caller gave is in the unit.
        if (FBorderWidthGiven) FAnnot->SetBorderWidth(ConvertToPDFUnit(u, FAnnot->GetBorderWidth()));
    }
    // Recorded after any conversion and on every call, so later reads and writes use the latest
    // unit even when stored numbers were not rescaled.
    FMeasurementUnit = u;
    FIsSetMeasurementUnit = true;
}

TqzPDAnnotType TqzPDFAnnotation::GetAnnotType() const {
    // With no model annotation the type reads as annotText.
    return FAnnot != nullptr ? FAnnot->GetType() : TqzPDAnnotType::annotText;
}

// Texts are converted from the model's form to UTF-8 here and back in the setters; with no
// annotation the getters give an empty string and the setters do nothing.
std::string TqzPDFAnnotation::GetContents() const {
    return FAnnot != nullptr ? FromModelText(FAnnot->GetContents()) : std::string();
}
void TqzPDFAnnotation::SetContents(const std::string& value) {
    if (FAnnot != nullptr) FAnnot->SetContents(ToModelText(value));
}

std::string TqzPDFAnnotation::GetAnnotTitle() const {
    return FAnnot != nullptr ? FromModelText(FAnnot->GetTitle()) : std::string();
}
void TqzPDFAnnotation::SetAnnotTitle(const std::string& value) {
    if (FAnnot != nullptr) FAnnot->SetTitle(ToModelText(value));
}

std::string TqzPDFAnnotation::GetName() const {
    return FAnnot != nullptr ? FromModelText(FAnnot->GetName()) : std::string();
}
void TqzPDFAnnotation::SetName(const std::string& value) {
    if (FAnnot != nullptr) FAnnot->SetName(ToModelText(value));
}

// Reads the edge in points and converts it out; no annotation or no rectangle reads 0.
double TqzPDFAnnotation::RectValue(Edge edge) const {
    const core::TqzPDRect* rect = FAnnot != nullptr ? FAnnot->GetRect() : nullptr;
    if (rect == nullptr) return 0;
    switch (edge) {
        case Edge::Left: return LengthOut(rect->GetLeft());
        case Edge::Top: return LengthOut(rect->GetTop());
        case Edge::Right: return LengthOut(rect->GetRight());
        case Edge::Bottom: return LengthOut(rect->GetBottom());
    }
    return 0;
}

// Takes points, because the public setters convert with LengthIn before calling. Only the chosen
// edge changes; the other three come from the clone.
void TqzPDFAnnotation::SetRectValue(Edge edge, double points) {
    core::TqzPDRect* rect = FAnnot != nullptr ? FAnnot->GetRect() : nullptr;
    if (rect == nullptr) return;
    // Through SetRect: it writes /Rect of a read annotation with y turned
    // around, which setting the handed-out copy would not.
    core::TqzPDRect value = rect->Clone();
    switch (edge) {
        case Edge::Left: value.SetLeft(points); break;
        case Edge::Top: value.SetTop(points); break;
        case Edge::Right: value.SetRight(points); break;
        case Edge::Bottom: value.SetBottom(points); break;
    }
    FAnnot->SetRect(value);
}

double TqzPDFAnnotation::GetRectLeft() const { return RectValue(Edge::Left); }
double TqzPDFAnnotation::GetRectTop() const { return RectValue(Edge::Top); }
double TqzPDFAnnotation::GetRectRight() const { return RectValue(Edge::Right); }
double TqzPDFAnnotation::GetRectBottom() const { return RectValue(Edge::Bottom); }
void TqzPDFAnnotation::SetRectLeft(double value) { SetRectValue(Edge::Left, LengthIn(value)); }
void TqzPDFAnnotation::SetRectTop(double value) { SetRectValue(Edge::Top, LengthIn(value)); }
void TqzPDFAnnotation::SetRectRight(double value) { SetRectValue(Edge::Right, LengthIn(value)); }
void TqzPDFAnnotation::SetRectBottom(double value) { SetRectValue(Edge::Bottom, LengthIn(value)); }

// All four edges are converted and written in one SetRect; with no rectangle nothing is written.
void TqzPDFAnnotation::SetBounds(double Left, double Top, double Right, double Bottom) {
    if (FAnnot == nullptr || FAnnot->GetRect() == nullptr) return;
    FAnnot->SetRect(core::TqzPDRect(LengthIn(Left), LengthIn(Top), LengthIn(Right), LengthIn(Bottom)));
}

double TqzPDFAnnotation::GetBorderWidth() const {
    return FAnnot != nullptr ? LengthOut(FAnnot->GetBorderWidth()) : 0;
}
// FBorderWidthGiven tells SetMeasurementUnit that the stored width came from the caller in the
// unit, so a later unit converts it.
void TqzPDFAnnotation::SetBorderWidth(double value) {
    if (FAnnot == nullptr) return;
    FAnnot->SetBorderWidth(LengthIn(value));
    FBorderWidthGiven = true;
}

TqzAnnotBorderStyle TqzPDFAnnotation::GetBorderStyle() const {
    // No annotation reads as bsSolid; the members map by position through SameMember.
    return FAnnot != nullptr ? SameMember<TqzAnnotBorderStyle>(FAnnot->GetBorderStyle()) : TqzAnnotBorderStyle::bsSolid;
}
void TqzPDFAnnotation::SetBorderStyle(TqzAnnotBorderStyle value) {
    if (FAnnot != nullptr) FAnnot->SetBorderStyle(SameMember<forms::TqzAnnotBorderStyle>(value));
}

platform::TColor TqzPDFAnnotation::GetBackgroundColor() const {
    // The annotation's /C colour; with no annotation, clBlack.
    return FAnnot != nullptr ? PlatformColor(FAnnot->GetColor()) : platform::clBlack;
}
void TqzPDFAnnotation::SetBackgroundColor(platform::TColor value) {
    if (FAnnot != nullptr) FAnnot->SetColor(ModelColor(value));
}

// With no annotation, opacity and rotation both read 0.
double TqzPDFAnnotation::GetOpacity() const { return FAnnot != nullptr ? FAnnot->GetOpacity() : 0; }
void TqzPDFAnnotation::SetOpacity(double value) {
    if (FAnnot != nullptr) FAnnot->SetOpacity(value);
}

int32_t TqzPDFAnnotation::GetRotate() const { return FAnnot != nullptr ? FAnnot->GetRotate() : 0; }
void TqzPDFAnnotation::SetRotate(int32_t value) {
    if (FAnnot != nullptr) FAnnot->SetRotate(value);
}

// ---- file attachment ----

TqzPDFFileAttachment::TqzPDFFileAttachment()
    : TqzPDFAnnotation(std::make_unique<forms::TqzPDFileAttachmentAnnot>()) {}
TqzPDFFileAttachment::TqzPDFFileAttachment(forms::TqzPDFileAttachmentAnnot* AObject) : TqzPDFAnnotation(AObject) {}

// The cast relies on FAnnot being an attachment, which both constructors give it; every other
// kind's Model() keeps the same rule.
forms::TqzPDFileAttachmentAnnot* TqzPDFFileAttachment::Model() const {
    return static_cast<forms::TqzPDFileAttachmentAnnot*>(FAnnot);
}

// A new attachment's name is the path of the file to embed, opened as it
// stands (UTF-8 here); a read one's is the 8-bit text of its dictionary.
std::string TqzPDFFileAttachment::GetFileName() const {
    if (Model() == nullptr) return {};
    return Model()->GetDict() == nullptr ? Model()->GetFileName() : FromModelText(Model()->GetFileName());
}
void TqzPDFFileAttachment::SetFileName(const std::string& value) {
    if (Model() == nullptr) return;
    // The same test on write: a new attachment stores the UTF-8 path unconverted so the file can
    // be opened, and a read one stores the converted text.
    Model()->SetFileName(Model()->GetDict() == nullptr ? value : ToModelText(value));
}
std::string TqzPDFFileAttachment::GetAttachmentName() const {
    return Model() != nullptr ? FromModelText(Model()->GetAttachmentName()) : std::string();
}
void TqzPDFFileAttachment::SetAttachmentName(const std::string& value) {
    if (Model() != nullptr) Model()->SetAttachmentName(ToModelText(value));
}
// faPushPin when there is no annotation.
TqzFileAttachmentIcon TqzPDFFileAttachment::GetFileAttachmentIcon() const {
    return Model() != nullptr ? SameMember<TqzFileAttachmentIcon>(Model()->GetAttachmentIcon())
                              : TqzFileAttachmentIcon::faPushPin;
}
void TqzPDFFileAttachment::SetFileAttachmentIcon(TqzFileAttachmentIcon value) {
    if (Model() != nullptr) Model()->SetAttachmentIcon(SameMember<forms::TqzFileAttachmentIcon>(value));
}
platform::TColor TqzPDFFileAttachment::GetIconColor() const {
    return Model() != nullptr ? PlatformColor(Model()->GetIconColor()) : platform::clBlack;
}
void TqzPDFFileAttachment::SetIconColor(platform::TColor value) {
    if (Model() != nullptr) Model()->SetIconColor(ModelColor(value));
}
// Delegates to the model; with no model nothing is written to Stream.
void TqzPDFFileAttachment::SaveToStream(platform::Stream& Stream) const {
    if (Model() != nullptr) Model()->SaveToStream(Stream);
}

// ---- line ----

TqzPDFLineAnnotation::TqzPDFLineAnnotation() : TqzPDFAnnotation(std::make_unique<forms::TqzPDLineAnnot>()) {}
TqzPDFLineAnnotation::TqzPDFLineAnnotation(forms::TqzPDLineAnnot* AObject) : TqzPDFAnnotation(AObject) {}

forms::TqzPDLineAnnot* TqzPDFLineAnnotation::Model() const { return static_cast<forms::TqzPDLineAnnot*>(FAnnot); }

// The endpoints are converted here under the same ConvertsStoredValues check, made before the base
// call records the unit; the base then converts the rectangle and any width the caller gave.
void TqzPDFLineAnnotation::SetMeasurementUnit(TqzMeasurementUnit u) {
    if (ConvertsStoredValues() && Model() != nullptr) {
        forms::TqzPDLineAnnot& line = *Model();
        line.SetX1(ConvertToPDFUnit(u, line.GetX1()));
        line.SetY1(ConvertToPDFUnit(u, line.GetY1()));
        line.SetX2(ConvertToPDFUnit(u, line.GetX2()));
        line.SetY2(ConvertToPDFUnit(u, line.GetY2()));
    }
    TqzPDFAnnotation::SetMeasurementUnit(u);
}

// Endpoints are stored in points and converted out and in like the rectangle edges.
double TqzPDFLineAnnotation::GetX1() const { return Model() != nullptr ? LengthOut(Model()->GetX1()) : 0; }
double TqzPDFLineAnnotation::GetY1() const { return Model() != nullptr ? LengthOut(Model()->GetY1()) : 0; }
double TqzPDFLineAnnotation::GetX2() const { return Model() != nullptr ? LengthOut(Model()->GetX2()) : 0; }
double TqzPDFLineAnnotation::GetY2() const { return Model() != nullptr ? LengthOut(Model()->GetY2()) : 0; }
void TqzPDFLineAnnotation::SetX1(double value) {
    if (Model() != nullptr) Model()->SetX1(LengthIn(value));
}
void TqzPDFLineAnnotation::SetY1(double value) {
    if (Model() != nullptr) Model()->SetY1(LengthIn(value));
}
void TqzPDFLineAnnotation::SetX2(double value) {
    if (Model() != nullptr) Model()->SetX2(LengthIn(value));
}
void TqzPDFLineAnnotation::SetY2(double value) {
    if (Model() != nullptr) Model()->SetY2(LengthIn(value));
}
// Each coordinate goes through its own setter, so each is converted with LengthIn.
void TqzPDFLineAnnotation::qzLine(double XX1, double YY1, double XX2, double YY2) {
    SetX1(XX1);
    SetY1(YY1);
    SetX2(XX2);
    SetY2(YY2);
}
TqzLineStyle TqzPDFLineAnnotation::GetLineBeginingStyle() const {
    return Model() != nullptr ? Model()->GetLineBeginningStyle() : TqzLineStyle::laNone;
}
void TqzPDFLineAnnotation::SetLineBeginingStyle(TqzLineStyle value) {
    if (Model() != nullptr) Model()->SetLineBeginningStyle(value);
}
TqzLineStyle TqzPDFLineAnnotation::GetLineEndingStyle() const {
    return Model() != nullptr ? Model()->GetLineEndingStyle() : TqzLineStyle::laNone;
}
void TqzPDFLineAnnotation::SetLineEndingStyle(TqzLineStyle value) {
    if (Model() != nullptr) Model()->SetLineEndingStyle(value);
}
// clNone both with no annotation and with a transparent interior.
platform::TColor TqzPDFLineAnnotation::GetLineInteriorColor() const {
    return Model() != nullptr ? InteriorColorOf(*Model(), Model()->GetInteriorColor()) : platform::clNone;
}
void TqzPDFLineAnnotation::SetLineInteriorColor(platform::TColor value) {
    if (Model() != nullptr) SetInteriorColorOf(*Model(), value);
}

// ---- circle and square ----

TqzPDFCircleAnnotation::TqzPDFCircleAnnotation() : TqzPDFAnnotation(std::make_unique<forms::TqzPDCircleAnnot>()) {}
TqzPDFCircleAnnotation::TqzPDFCircleAnnotation(forms::TqzPDCircleAnnot* AObject) : TqzPDFAnnotation(AObject) {}

forms::TqzPDCircleAnnot* TqzPDFCircleAnnotation::Model() const {
    return static_cast<forms::TqzPDCircleAnnot*>(FAnnot);
}
platform::TColor TqzPDFCircleAnnotation::GetCircleInteriorColor() const {
    return Model() != nullptr ? InteriorColorOf(*Model(), Model()->GetInteriorColor()) : platform::clNone;
}
void TqzPDFCircleAnnotation::SetCircleInteriorColor(platform::TColor value) {
    if (Model() != nullptr) SetInteriorColorOf(*Model(), value);
}
// False with no annotation, as intensity reads 0.
bool TqzPDFCircleAnnotation::GetIsCloudy() const { return Model() != nullptr && Model()->GetIsCloudy(); }
void TqzPDFCircleAnnotation::SetIsCloudy(bool value) {
    if (Model() != nullptr) Model()->SetIsCloudy(value);
}
double TqzPDFCircleAnnotation::GetIntensity() const { return Model() != nullptr ? Model()->GetIntensity() : 0; }
void TqzPDFCircleAnnotation::SetIntensity(double value) {
    if (Model() != nullptr) Model()->SetIntensity(value);
}

TqzPDFSquareAnnotation::TqzPDFSquareAnnotation() : TqzPDFAnnotation(std::make_unique<forms::TqzPDSquareAnnot>()) {}
TqzPDFSquareAnnotation::TqzPDFSquareAnnotation(forms::TqzPDSquareAnnot* AObject) : TqzPDFAnnotation(AObject) {}

forms::TqzPDSquareAnnot* TqzPDFSquareAnnotation::Model() const {
    return static_cast<forms::TqzPDSquareAnnot*>(FAnnot);
}
platform::TColor TqzPDFSquareAnnotation::GetInteriorColor() const {
    // With no annotation this returns the fixed 0xFFFF, not the clNone the circle and line give.
    return Model() != nullptr ? InteriorColorOf(*Model(), Model()->GetInteriorColor()) : platform::TColor{0xFFFF};
}
void TqzPDFSquareAnnotation::SetInteriorColor(platform::TColor value) {
    if (Model() != nullptr) SetInteriorColorOf(*Model(), value);
}
bool TqzPDFSquareAnnotation::GetIsCloudy() const { return Model() != nullptr && Model()->GetIsCloudy(); }
void TqzPDFSquareAnnotation::SetIsCloudy(bool value) {
    if (Model() != nullptr) Model()->SetIsCloudy(value);
}
double TqzPDFSquareAnnotation::GetIntensity() const { return Model() != nullptr ? Model()->GetIntensity() : 0; }
void TqzPDFSquareAnnotation::SetIntensity(double value) {
    if (Model() != nullptr) Model()->SetIntensity(value);
}

// ---- link ----

TqzPDFLinkAnnotation::TqzPDFLinkAnnotation() : TqzPDFAnnotation(std::make_unique<forms::TqzPDLinkAnnot>()) {}
TqzPDFLinkAnnotation::TqzPDFLinkAnnotation(forms::TqzPDLinkAnnot* AObject) : TqzPDFAnnotation(AObject) {}

// Clears only while the link still holds the exact action given through SetAction; an action read
// from the file or set some other way is left in place.
TqzPDFLinkAnnotation::~TqzPDFLinkAnnotation() {
    // A link of the document outlives this wrapper: it must not keep
    // borrowing the action of a wrapper that may go before it.
    if (Model() != nullptr && FGivenAction != nullptr && Model()->GetAction() == FGivenAction)
        Model()->SetAction(nullptr);
}

forms::TqzPDLinkAnnot* TqzPDFLinkAnnotation::Model() const { return static_cast<forms::TqzPDLinkAnnot*>(FAnnot); }

// Without a model annotation, returns what SetAction last stored. Otherwise a cached wrapper is
// reused while it wraps the link's current model action; if the action has changed, a fresh
// wrapper replaces the cached one.
TqzPDFAction* TqzPDFLinkAnnotation::GetAction() {
    if (Model() == nullptr) return FLinkAction;
    document::TqzPDAction* action = Model()->GetAction();
    if (action == nullptr) return nullptr;
    if (FLinkAction != nullptr && FLinkAction->GetAction() == action) return FLinkAction;
    // A wrapper of the action's own kind, borrowing it: the link owns what
    // it read from /A.
    FOwnedAction = TqzPDFAction::Wrap(*action);
    // A kind that Wrap does not know still gets a plain wrapper, so a link with any action returns
    // non-null.
    if (FOwnedAction == nullptr) FOwnedAction = std::make_unique<TqzPDFAction>(action);
    FLinkAction = FOwnedAction.get();
    return FLinkAction;
}

// The caller keeps the wrapper; the link's model gets only its model action as a pointer, and null
// clears it. A wrapper made by GetAction is dropped here.
void TqzPDFLinkAnnotation::SetAction(TqzPDFAction* value) {
    FLinkAction = value;
    FOwnedAction.reset();
    FGivenAction = value != nullptr ? value->GetAction() : nullptr;
    if (Model() != nullptr) Model()->SetAction(FGivenAction);
}

// Built once and cached: later calls return the same wrapper even if the model's destination
// changes. It takes only the page number, with dtXYZ, Left 0, Top 0 and zoom 100; no destination
// or page gives null and is tried again on the next call.
TqzPDFDestination* TqzPDFLinkAnnotation::GetDestination() {
    if (FDestination != nullptr || Model() == nullptr) return FDestination.get();
    document::TqzPDDestination* destination = Model()->GetDestination();
    document::TqzPDPage* page = destination != nullptr ? destination->GetPage() : nullptr;
    if (page != nullptr)
        FDestination = std::make_unique<TqzPDFDestination>(page->GetPageNum(), TqzPDFDestinationType::dtXYZ, 0, 0, 100);
    return FDestination.get();
}

TqzLinkHighlightType TqzPDFLinkAnnotation::GetLinkHighlightType() const {
    if (Model() == nullptr) return TqzLinkHighlightType::laInvert;
    // A model value past the table, e.g. index 4, reads as laInvert.
    const auto index = static_cast<size_t>(Model()->GetHighLightType());
    return index < std::size(kHighlightOfModel) ? kHighlightOfModel[index] : TqzLinkHighlightType::laInvert;
}
void TqzPDFLinkAnnotation::SetLinkHighlightType(TqzLinkHighlightType value) {
    const auto index = static_cast<size_t>(value);
    // An out-of-range component value is ignored.
    if (Model() != nullptr && index < std::size(kModelHighlight)) Model()->SetHighLightType(kModelHighlight[index]);
}

// ---- text ----

TqzPDFTextAnnotation::TqzPDFTextAnnotation() : TqzPDFAnnotation(std::make_unique<forms::TqzPDTextAnnot>()) {}
TqzPDFTextAnnotation::TqzPDFTextAnnotation(forms::TqzPDTextAnnot* AObject) : TqzPDFAnnotation(AObject) {}

forms::TqzPDTextAnnot* TqzPDFTextAnnotation::Model() const { return static_cast<forms::TqzPDTextAnnot*>(FAnnot); }

bool TqzPDFTextAnnotation::GetOpen() const { return Model() != nullptr && Model()->GetOpen(); }
void TqzPDFTextAnnotation::SetOpen(bool value) {
    if (Model() != nullptr) Model()->setOpen(value);
}

TqzAnnotationFlag TqzPDFTextAnnotation::GetAnnotationFlag() const {
    if (Model() == nullptr) return TqzAnnotationFlag::annotInvisible;
    const forms::TqzPDAnnotFlags flags = Model()->GetFlags();
    // Walks members 0 up to annotReadOnly and returns the first one set, so the lowest-numbered
    // flag wins; no annotation, or none of them set, gives annotInvisible.
    for (uint8_t member = 0; member <= static_cast<uint8_t>(TqzAnnotationFlag::annotReadOnly); ++member) {
        if (flags.Contains(static_cast<forms::TqzPDAnnotFlag>(member))) return static_cast<TqzAnnotationFlag>(member);
    }
    return TqzAnnotationFlag::annotInvisible;
}
void TqzPDFTextAnnotation::SetAnnotationFlag(TqzAnnotationFlag value) {
    if (Model() == nullptr) return;
    forms::TqzPDAnnotFlags flags = Model()->GetFlags();
    // Adds the flag without removing others: set member 3, then member 1, and both stay set, with
    // GetAnnotationFlag returning member 1 whichever order they came in.
    flags.Include(SameMember<forms::TqzPDAnnotFlag>(value));
    Model()->SetFlags(flags);
}

// ---- free text ----

TqzPDFFreeTextAnnotation::TqzPDFFreeTextAnnotation()
    : TqzPDFAnnotation(std::make_unique<forms::TqzPDFreeTextAnnot>()) {}
TqzPDFFreeTextAnnotation::TqzPDFFreeTextAnnotation(forms::TqzPDFreeTextAnnot* AObject) : TqzPDFAnnotation(AObject) {}

forms::TqzPDFreeTextAnnot* TqzPDFFreeTextAnnotation::Model() const {
    return static_cast<forms::TqzPDFreeTextAnnot*>(FAnnot);
}
// Border and background are both the /C colour, so setting one changes the other.
platform::TColor TqzPDFFreeTextAnnotation::GetBorderColor() const { return GetBackgroundColor(); }
void TqzPDFFreeTextAnnotation::SetBorderColor(platform::TColor value) { SetBackgroundColor(value); }
TqzFreeTextAllignment TqzPDFFreeTextAnnotation::GetFreeTextAllignment() const {
    return Model() != nullptr ? SameMember<TqzFreeTextAllignment>(Model()->GetTextAllign())
                              : TqzFreeTextAllignment::ftaLeftJustified;
}
void TqzPDFFreeTextAnnotation::SetFreeTextAllignment(TqzFreeTextAllignment value) {
    if (Model() != nullptr) Model()->SetTextAllign(SameMember<forms::TqzFreeTextAllign>(value));
}
platform::PlatformFont TqzPDFFreeTextAnnotation::GetFreeTextFont() const {
    if (Model() == nullptr) return {};
    // Only the name needs converting; no annotation gives a default-constructed font.
    platform::PlatformFont font = Model()->GetFont().GetPlatformFont();
    font.Name = FromModelText(font.Name);
    return font;
}
void TqzPDFFreeTextAnnotation::SetFreeTextFont(const platform::PlatformFont& value) {
    if (Model() == nullptr) return;
    // Writes name (converted), size, colour and style into the model's own font object in place.
    content::TqzFont& font = Model()->GetFont();
    font.SetName(ToModelText(value.Name));
    font.SetSize(value.Size);
    font.SetColor(value.Color);
    font.SetStyle(value.Style);
}

// ---- list ----

TqzPDFAnnotation* TqzAnnotationList::GetAnnotation(int32_t I) const {
    // Valid indices run from 0 to GetCount() - 1: with three items, 3 or -1 throws
    // EAnnotationIndexError. The list keeps ownership of the returned wrapper.
    if (I < 0 || I >= GetCount()) throw EAnnotationIndexError(I);
    return FItems[static_cast<size_t>(I)].get();
}

std::unique_ptr<TqzPDFAnnotation> WrapAnnotation(forms::TqzPDAnnot& annot) {
    // By class, not by /Subtype: a wrapper reaches its kind's operations.
    if (auto* text = dynamic_cast<forms::TqzPDTextAnnot*>(&annot)) return std::make_unique<TqzPDFTextAnnotation>(text);
    if (auto* link = dynamic_cast<forms::TqzPDLinkAnnot*>(&annot)) return std::make_unique<TqzPDFLinkAnnotation>(link);
    if (auto* freeText = dynamic_cast<forms::TqzPDFreeTextAnnot*>(&annot))
        return std::make_unique<TqzPDFFreeTextAnnotation>(freeText);
    if (auto* line = dynamic_cast<forms::TqzPDLineAnnot*>(&annot)) return std::make_unique<TqzPDFLineAnnotation>(line);
    if (auto* square = dynamic_cast<forms::TqzPDSquareAnnot*>(&annot))
        return std::make_unique<TqzPDFSquareAnnotation>(square);
    if (auto* circle = dynamic_cast<forms::TqzPDCircleAnnot*>(&annot))
        return std::make_unique<TqzPDFCircleAnnotation>(circle);
    if (auto* file = dynamic_cast<forms::TqzPDFileAttachmentAnnot*>(&annot))
        return std::make_unique<TqzPDFFileAttachment>(file);
    // Widgets get no wrapper; any other kind not matched above gets the base wrapper, which
    // borrows annot.
    if (annot.GetType() == TqzPDAnnotType::annotWidget) return nullptr;
    return std::make_unique<TqzPDFAnnotation>(&annot);
}

}  // namespace qz::component
