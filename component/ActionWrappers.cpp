/*
 * Wraps the model's destinations and actions in component objects that either own a model object
 * they created or borrow one handed to them. One shared table converts between the component's
 * destination types and the model's display options. Owning constructors create a fresh model
 * object, then write page, type and rectangle numbers through it; borrowing constructors read what
 * the model already holds. Rectangle numbers and texts are read and written straight through the
 * model object, and the wrappers keep only page numbers of their own. Wrap picks a typed wrapper
 * by the model action's dynamic class.
 */
#include "component/ActionWrappers.h"

#include <array>

#include "component/ModelText.h"
#include "core/PDRect.h"
#include "document/PDPage.h"

namespace qz::component {

namespace {

using document::TqzPageDisplayOptions;
using Option = TqzPageDisplayOptions;

// Indexed by the underlying value of TqzPDFDestinationType, so its order must follow that enum's
// members: dtXYZ (0) maps to FitZoom, dtFitH (2) to FitHeight, dtFitBV (7) to FitBoundingBoxWidth.
// A new enum member needs an entry here and a larger array size.
constexpr std::array<Option, 8> kOptionOfType = {
    Option::FitZoom,        Option::FitAll,         Option::FitHeight,          Option::FitWidth,
    Option::FitRect,        Option::FitBoundingBox, Option::FitBoundingBoxHeight, Option::FitBoundingBoxWidth,
};

// The four numbers of the constructor forms, by type: `topOrLeft` is Top
// for the horizontal fits and Left for the vertical ones.
void SetTopOrLeft(core::TqzPDRect& rect, TqzPDFDestinationType type, double topOrLeft) {
    // The two tests are independent, and any other type leaves the rectangle as it was; e.g.
    // (dtFitH, 72) sets Top to 72 and keeps Left, Right and Bottom.
    if (type == TqzPDFDestinationType::dtFitH) rect.SetTop(topOrLeft);
    if (type == TqzPDFDestinationType::dtFitV) rect.SetLeft(topOrLeft);
}

}  // namespace

// Casts the enum straight to an index with no range check, so the value must be one of the eight
// members; e.g. dtFitR (4) returns kOptionOfType[4], FitRect.
document::TqzPageDisplayOptions DisplayOptionOf(TqzPDFDestinationType type) {
    return kOptionOfType[static_cast<size_t>(type)];
}

// Linear search for the first equal entry, whose index is the type; e.g. FitBoundingBox is found
// at index 5 and gives dtFitB. An option not in the table, None included, gives whenNone.
TqzPDFDestinationType DestinationTypeOf(document::TqzPageDisplayOptions option, TqzPDFDestinationType whenNone) {
    for (size_t i = 0; i < kOptionOfType.size(); ++i) {
        if (kOptionOfType[i] == option) return static_cast<TqzPDFDestinationType>(i);
    }
    return whenNone;
}

// ---- destination ----

TqzPDFDestination::TqzPDFDestination()
    : FOwned(std::make_unique<document::TqzPDDestination>()), FDestination(FOwned.get()) {
    // Numbers not given are 0, not the empty rectangle's -1.
    FDestination->SetRect(0, 0, 0, 0);
}

// Delegating first means the owned destination exists and its rectangle is already zeroed before
// the option is set; the page number stays in the wrapper and is not written to the model
// destination.
TqzPDFDestination::TqzPDFDestination(int32_t PageNo, TqzPDFDestinationType DestinationType) : TqzPDFDestination() {
    FPageNo = PageNo;
    FDestination->SetDisplayOption(DisplayOptionOf(DestinationType));
}

// The delegated form leaves all four numbers at 0, and SetTopOrLeft fills only the one the type
// uses: (3, dtFitV, 50) gives Left 50 and Top, Right, Bottom 0.
TqzPDFDestination::TqzPDFDestination(int32_t PageNo, TqzPDFDestinationType DestinationType, double TopOrLeft)
    : TqzPDFDestination(PageNo, DestinationType) {
    SetTopOrLeft(Rect(), DestinationType, TopOrLeft);
}

TqzPDFDestination::TqzPDFDestination(int32_t PageNo, TqzPDFDestinationType DestinationType, double Left, double Top,
                                     double Zoom)
    : TqzPDFDestination(PageNo, DestinationType) {
    // SetValues takes left, top, right, bottom, so the zoom lands in Right, where GetZoom reads
    // it, and Bottom becomes -1.
    Rect().SetValues(Left, Top, Zoom, -1);
}

TqzPDFDestination::TqzPDFDestination(int32_t PageNo, TqzPDFDestinationType DestinationType, double Left,
                                     double Bottom, double Right, double Top)
    : TqzPDFDestination(PageNo, DestinationType) {
    // The parameters arrive as Left, Bottom, Right, Top but SetValues takes Left, Top, Right,
    // Bottom: (1, dtFitR, 10, 20, 30, 40) stores Left 10, Top 40, Right 30, Bottom 20.
    Rect().SetValues(Left, Top, Right, Bottom);
}

TqzPDFDestination::~TqzPDFDestination() = default;

// Afterwards the wrapper borrows, unless destination was null or its own; a borrowed destination
// must outlive the wrapper, since every number is read and written through FDestination.
void TqzPDFDestination::SetDestination(document::TqzPDDestination* destination) {
    // The borrowed one may be the one owned: keep it alive then.
    if (destination != FOwned.get()) FOwned.reset();
    FDestination = destination;
    if (FDestination == nullptr) {
        // A wrapper always has a destination to read and write.
        FOwned = std::make_unique<document::TqzPDDestination>();
        FDestination = FOwned.get();
    }
}

// Dereferences FDestination without a check, relying on the constructors and SetDestination to
// keep it set.
core::TqzPDRect& TqzPDFDestination::Rect() const { return *FDestination->GetRect(); }

TqzPDFDestinationType TqzPDFDestination::GetDestinationType() const {
    return DestinationTypeOf(FDestination->GetDisplayOption(), TqzPDFDestinationType::dtFit);
}

void TqzPDFDestination::SetDestinationType(TqzPDFDestinationType value) {
    FDestination->SetDisplayOption(DisplayOptionOf(value));
}

double TqzPDFDestination::GetLeft() const { return Rect().GetLeft(); }
double TqzPDFDestination::GetTop() const { return Rect().GetTop(); }
double TqzPDFDestination::GetRight() const { return Rect().GetRight(); }
double TqzPDFDestination::GetBottom() const { return Rect().GetBottom(); }
void TqzPDFDestination::SetLeft(double value) { Rect().SetLeft(value); }
void TqzPDFDestination::SetTop(double value) { Rect().SetTop(value); }
void TqzPDFDestination::SetRight(double value) { Rect().SetRight(value); }
void TqzPDFDestination::SetBottom(double value) { Rect().SetBottom(value); }

// The page given to the copy is the model destination's own GetPage(); FPageNo, held only by the
// wrapper, does not reach it.
std::unique_ptr<document::TqzPDDestination> TqzPDFDestination::CopyModel() const {
    const core::TqzPDRect& rect = Rect();
    return std::make_unique<document::TqzPDDestination>(FDestination->GetDocument(), FDestination->GetPage(),
                                                        FDestination->GetDisplayOption(), &rect);
}

// ---- actions ----

TqzPDFAction::TqzPDFAction(document::TqzPDAction* Action) : FAction(Action) {}

// FAction reads FOwned in the same initialiser list, which works because the header declares
// FOwned first and members are initialised in declaration order.
TqzPDFAction::TqzPDFAction(std::unique_ptr<document::TqzPDAction> owned)
    : FOwned(std::move(owned)), FAction(FOwned.get()) {}

TqzPDFAction::~TqzPDFAction() = default;

document::TqzPDActionType TqzPDFAction::GetActionType() const {
    return FAction != nullptr ? FAction->GetType() : document::TqzPDActionType::actionNone;
}

// The casts are tried in the order written and the first match wins; the returned wrapper borrows
// action, which must outlive it.
std::unique_ptr<TqzPDFAction> TqzPDFAction::Wrap(document::TqzPDAction& action) {
    // By class, not by /S: an action made without its kind's class has
    // none of its operations.
    if (auto* goTo = dynamic_cast<document::TqzPDGoToAction*>(&action))
        return std::make_unique<TqzPDFGoToAction>(*goTo);
    if (auto* remote = dynamic_cast<document::TqzPDGoToRemoteAction*>(&action))
        return std::make_unique<TqzPDFGoToRAction>(*remote);
    if (auto* launch = dynamic_cast<document::TqzPDLaunchAction*>(&action))
        return std::make_unique<TqzPDFLaunchAction>(*launch);
    if (auto* uri = dynamic_cast<document::TqzPDURIAction*>(&action)) return std::make_unique<TqzPDFURIAction>(*uri);
    if (auto* script = dynamic_cast<document::TqzPDJavaScriptAction*>(&action))
        return std::make_unique<TqzPDFJavaScriptAction>(*script);
    // A null result is not an error: the link annotation falls back to a plain TqzPDFAction for
    // kinds not listed here.
    return nullptr;
}

// ---- go-to ----

TqzPDFGoToAction::TqzPDFGoToAction() : TqzPDFGoToAction(std::make_unique<document::TqzPDGoToAction>()) {}

// The default constructors of both the local and the remote kind pass through here, so both get
// the zeroed rectangle; a model action with no destination is left untouched.
TqzPDFGoToAction::TqzPDFGoToAction(std::unique_ptr<document::TqzPDAction> owned) : TqzPDFAction(std::move(owned)) {
    // Numbers not given are 0, not the empty rectangle's -1.
    if (document::TqzPDDestination* destination = Destination()) destination->SetRect(0, 0, 0, 0);
}

// Borrows without touching the model destination's rectangle, unlike the owning form; pageNo only
// fills the wrapper's field.
TqzPDFGoToAction::TqzPDFGoToAction(document::TqzPDAction& borrowed, int32_t pageNo)
    : TqzPDFAction(&borrowed), FPageNo(pageNo) {}

// Delegating to the default constructor makes the wrapper own a new model go-to action before page
// and type are set on it.
TqzPDFGoToAction::TqzPDFGoToAction(int32_t APageNo, TqzPDFDestinationType ADestinationType)
    : TqzPDFGoToAction() {
    FPageNo = APageNo;
    SetDestinationType(ADestinationType);
}

TqzPDFGoToAction::TqzPDFGoToAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ATopOrLeft)
    : TqzPDFGoToAction(APageNo, ADestinationType) {
    if (document::TqzPDDestination* destination = Destination())
        SetTopOrLeft(*destination->GetRect(), ADestinationType, ATopOrLeft);
}

TqzPDFGoToAction::TqzPDFGoToAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ALeft,
                                   double ATop, double AZoom)
    : TqzPDFGoToAction(APageNo, ADestinationType) {
    // SetUp sets the type again and writes the whole rectangle: the zoom goes into Right and
    // Bottom becomes 0, where TqzPDFDestination's matching form writes -1.
    SetUp(ADestinationType, ALeft, ATop, AZoom, 0);
}

TqzPDFGoToAction::TqzPDFGoToAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ALeft,
                                   double ABottom, double ARight, double ATop)
    : TqzPDFGoToAction(APageNo, ADestinationType) {
    // Reordered from the Left, Bottom, Right, Top parameters to SetUp's left, top, right, bottom.
    SetUp(ADestinationType, ALeft, ATop, ARight, ABottom);
}

TqzPDFGoToAction::TqzPDFGoToAction(document::TqzPDGoToAction& action)
    : TqzPDFGoToAction(action, 0) {
    // A destination on a page whose GetPageNum is 4 gives page number 4; a missing destination or
    // page gives 0.
    document::TqzPDDestination* destination = Destination();
    document::TqzPDPage* page = destination != nullptr ? destination->GetPage() : nullptr;
    FPageNo = page != nullptr ? page->GetPageNum() : 0;
}

// Sets the type through SetDestinationType, then replaces all four numbers in one SetRect; without
// a destination both steps do nothing.
void TqzPDFGoToAction::SetUp(TqzPDFDestinationType type, double left, double top, double right, double bottom) {
    SetDestinationType(type);
    if (document::TqzPDDestination* destination = Destination()) destination->SetRect(left, top, right, bottom);
}

document::TqzPDDestination* TqzPDFGoToAction::Destination() const {
    return FAction != nullptr ? FAction->GetDest() : nullptr;
}

TqzPDFDestinationType TqzPDFGoToAction::GetDestinationType() const {
    document::TqzPDDestination* destination = Destination();
    // A missing destination is treated as None, so it also reads as dtXYZ.
    return DestinationTypeOf(destination != nullptr ? destination->GetDisplayOption() : Option::None,
                             TqzPDFDestinationType::dtXYZ);
}

void TqzPDFGoToAction::SetDestinationType(TqzPDFDestinationType value) {
    if (document::TqzPDDestination* destination = Destination()) {
        // Cleared first, so that a destination read from a file takes the
        // new option rather than keeping the one it read.
        destination->SetDisplayOption(Option::None);
        destination->SetDisplayOption(DisplayOptionOf(value));
    }
}

// Takes a pointer to one of TqzPDRect's getters, so all four edge getters share this one null
// check and its 0 default.
double TqzPDFGoToAction::Number(double (core::TqzPDRect::*get)() const) const {
    document::TqzPDDestination* destination = Destination();
    return destination != nullptr ? (destination->GetRect()->*get)() : 0;
}

void TqzPDFGoToAction::SetNumber(void (core::TqzPDRect::*set)(double), double value) {
    if (document::TqzPDDestination* destination = Destination()) (destination->GetRect()->*set)(value);
}

// Each accessor only names the rectangle edge it passes to Number or SetNumber.
double TqzPDFGoToAction::GetLeft() const { return Number(&core::TqzPDRect::GetLeft); }
double TqzPDFGoToAction::GetTop() const { return Number(&core::TqzPDRect::GetTop); }
double TqzPDFGoToAction::GetRight() const { return Number(&core::TqzPDRect::GetRight); }
double TqzPDFGoToAction::GetBottom() const { return Number(&core::TqzPDRect::GetBottom); }
void TqzPDFGoToAction::SetLeft(double value) { SetNumber(&core::TqzPDRect::SetLeft, value); }
void TqzPDFGoToAction::SetTop(double value) { SetNumber(&core::TqzPDRect::SetTop, value); }
void TqzPDFGoToAction::SetRight(double value) { SetNumber(&core::TqzPDRect::SetRight, value); }
void TqzPDFGoToAction::SetBottom(double value) { SetNumber(&core::TqzPDRect::SetBottom, value); }

// ---- remote go-to ----

TqzPDFGoToRAction::TqzPDFGoToRAction() : TqzPDFGoToAction(std::make_unique<document::TqzPDGoToRemoteAction>()) {}

// SetPageNo here is this class's override, so the 1-based number is converted to 0-based and
// written to the remote model action before the type is set.
TqzPDFGoToRAction::TqzPDFGoToRAction(int32_t APageNo, TqzPDFDestinationType ADestinationType)
    : TqzPDFGoToRAction() {
    SetPageNo(APageNo);
    SetDestinationType(ADestinationType);
}

TqzPDFGoToRAction::TqzPDFGoToRAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ATopOrLeft)
    : TqzPDFGoToRAction(APageNo, ADestinationType) {
    if (document::TqzPDDestination* destination = Destination())
        SetTopOrLeft(*destination->GetRect(), ADestinationType, ATopOrLeft);
}

TqzPDFGoToRAction::TqzPDFGoToRAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ALeft,
                                     double ATop, double AZoom)
    : TqzPDFGoToRAction(APageNo, ADestinationType) {
    // Same layout as the local form: the zoom goes into Right and Bottom becomes 0.
    SetUp(ADestinationType, ALeft, ATop, AZoom, 0);
}

TqzPDFGoToRAction::TqzPDFGoToRAction(int32_t APageNo, TqzPDFDestinationType ADestinationType, double ALeft,
                                     double ABottom, double ARight, double ATop)
    : TqzPDFGoToRAction(APageNo, ADestinationType) {
    SetUp(ADestinationType, ALeft, ATop, ARight, ABottom);
}

// Takes the file's 0-based page as it stands, e.g. 0 from the model makes GetPageNo return 1. This
// FPageNo belongs to this class and hides the base's, which stays 0.
TqzPDFGoToRAction::TqzPDFGoToRAction(document::TqzPDGoToRemoteAction& action)
    : TqzPDFGoToAction(action, 0), FPageNo(action.GetPageNum()) {}

// The static_cast relies on FAction holding a remote go-to action, which both the default and the
// borrowing constructor give it.
document::TqzPDGoToRemoteAction& TqzPDFGoToRAction::Remote() const {
    return static_cast<document::TqzPDGoToRemoteAction&>(*FAction);
}

// Stores and writes value - 1: page 1 becomes 0 in the file, and GetPageNo adds the 1 back.
void TqzPDFGoToRAction::SetPageNo(int32_t value) {
    FPageNo = value - 1;
    Remote().SetPageNum(FPageNo);
}

// UTF-8 for the caller and the model's text form underneath, converted in both directions.
std::string TqzPDFGoToRAction::GetFileName() const { return FromModelText(Remote().GetFileName()); }
void TqzPDFGoToRAction::SetFileName(const std::string& value) { Remote().SetFileName(ToModelText(value)); }
bool TqzPDFGoToRAction::GetOpenInNewWindow() const { return Remote().GetOpenInNewWindow(); }
void TqzPDFGoToRAction::SetOpenInNewWindow(bool value) { Remote().SetOpenInNewWindow(value); }

// ---- launch ----

TqzPDFLaunchAction::TqzPDFLaunchAction() : TqzPDFAction(std::make_unique<document::TqzPDLaunchAction>()) {}

TqzPDFLaunchAction::TqzPDFLaunchAction(document::TqzPDLaunchAction& action) : TqzPDFAction(&action) {}

// Same cast rule: both constructors give FAction a launch action.
document::TqzPDLaunchAction& TqzPDFLaunchAction::Launch() const {
    return static_cast<document::TqzPDLaunchAction&>(*FAction);
}

std::string TqzPDFLaunchAction::GetApplicationToLaunch() const {
    return FromModelText(Launch().GetApplicationToLaunch());
}
void TqzPDFLaunchAction::SetApplicationToLaunch(const std::string& value) {
    Launch().SetApplicationToLaunch(ToModelText(value));
}
std::string TqzPDFLaunchAction::GetParameterToApplication() const {
    return FromModelText(Launch().GetApplicationParameter());
}
void TqzPDFLaunchAction::SetParameterToApplication(const std::string& value) {
    Launch().SetApplicationParameter(ToModelText(value));
}
bool TqzPDFLaunchAction::GetOpenInNewWindow() const { return Launch().GetOpenInNewWindow(); }
void TqzPDFLaunchAction::SetOpenInNewWindow(bool value) { Launch().SetOpenInNewWindow(value); }

// Only ltPrint reads as atPrint; every other model value reads as atOpen.
TqzLaunchActionType TqzPDFLaunchAction::GetLaunchActionType() const {
    return Launch().GetLaunchActionType() == document::TqzLaunchActionType::ltPrint ? TqzLaunchActionType::atPrint
                                                                                     : TqzLaunchActionType::atOpen;
}

// Two separate tests, so each known value writes its own model counterpart and nothing else is
// written.
void TqzPDFLaunchAction::SetLaunchActionType(TqzLaunchActionType value) {
    if (value == TqzLaunchActionType::atOpen) Launch().SetLaunchActionType(document::TqzLaunchActionType::ltOpen);
    if (value == TqzLaunchActionType::atPrint) Launch().SetLaunchActionType(document::TqzLaunchActionType::ltPrint);
}

// ---- URI, JavaScript ----

TqzPDFURIAction::TqzPDFURIAction() : TqzPDFAction(std::make_unique<document::TqzPDURIAction>()) {}
TqzPDFURIAction::TqzPDFURIAction(document::TqzPDURIAction& action) : TqzPDFAction(&action) {}

// Casts FAction to the URI kind that both constructors give it.
std::string TqzPDFURIAction::GetURI() const {
    return FromModelText(static_cast<document::TqzPDURIAction&>(*FAction).GetURI());
}
void TqzPDFURIAction::SetURI(const std::string& value) {
    static_cast<document::TqzPDURIAction&>(*FAction).SetURI(ToModelText(value));
}

TqzPDFJavaScriptAction::TqzPDFJavaScriptAction()
    : TqzPDFAction(std::make_unique<document::TqzPDJavaScriptAction>()) {}
TqzPDFJavaScriptAction::TqzPDFJavaScriptAction(document::TqzPDJavaScriptAction& action) : TqzPDFAction(&action) {}

// Casts FAction to the JavaScript kind that both constructors give it.
std::string TqzPDFJavaScriptAction::GetJavaScript() const {
    return FromModelText(static_cast<document::TqzPDJavaScriptAction&>(*FAction).GetJavaScript());
}
void TqzPDFJavaScriptAction::SetJavaScript(const std::string& value) {
    static_cast<document::TqzPDJavaScriptAction&>(*FAction).SetJavaScript(ToModelText(value));
}

}  // namespace qz::component
