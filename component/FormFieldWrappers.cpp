#include "component/FormFieldWrappers.h"

#include <algorithm>
#include <utility>

#include "component/MeasurementUnits.h"
#include "component/ModelText.h"
#include "content/fonts/qzFont.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDRect.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/Rounding.h"

namespace qz::component {

namespace {

bool InList(int32_t index, int32_t count) { return index >= 0 && index < count; }

// The model's font record holds its size in screen pixels (appearances draw
// it at three quarters); the platform font holds points.
constexpr double kPointsPerFontPixel = 0.75;

// The model's selection symbols are the component's, member for member.
forms::TqzSelectionSymbol ModelSymbol(TqzPDFFormCheckboxSymbol value) {
    return static_cast<forms::TqzSelectionSymbol>(value);
}
TqzPDFFormCheckboxSymbol ComponentSymbol(forms::TqzSelectionSymbol value) {
    return static_cast<TqzPDFFormCheckboxSymbol>(value);
}

}  // namespace

EFieldListIndexError::EFieldListIndexError(int64_t index)
    : platform::Exception("List index out of bounds (" + std::to_string(index) + ")") {}

// ---- TqzPDFFormField ----

TqzPDFFormField::TqzPDFFormField() = default;

TqzPDFFormField::TqzPDFFormField(std::unique_ptr<forms::TqzPDFormField> owned)
    : FOwned(std::move(owned)), FFormField(FOwned.get()) {}

TqzPDFFormField::TqzPDFFormField(forms::TqzPDFormField& field, int32_t pageNum)
    : FPageNum(pageNum), FFormField(&field) {}

// The action wrapper goes first: it may borrow a model action of the field.
TqzPDFFormField::~TqzPDFFormField() { FAction.reset(); }

std::unique_ptr<TqzPDFFormField> TqzPDFFormField::Wrap(forms::TqzPDFormField& field, int32_t pageNum) {
    if (auto* f = dynamic_cast<forms::TqzPDFormPushButton*>(&field))
        return std::make_unique<TqzPDFFormPushButton>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDFormCheckBox*>(&field))
        return std::make_unique<TqzPDFFormCheckBox>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDFormRadioButton*>(&field))
        return std::make_unique<TqzPDFFormRadioButton>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDRadioItem*>(&field))
        return std::make_unique<TqzPDFFormRadioItem>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDFormTextField*>(&field))
        return std::make_unique<TqzPDFFormTextField>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDFormComboBox*>(&field))
        return std::make_unique<TqzPDFFormComboBox>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDFormListBox*>(&field))
        return std::make_unique<TqzPDFFormListBox>(*f, pageNum);
    if (auto* f = dynamic_cast<forms::TqzPDSignatureField*>(&field))
        return std::make_unique<TqzPDFFormSignature>(*f, pageNum);
    return std::unique_ptr<TqzPDFFormField>(new TqzPDFFormField(field, pageNum));
}

void TqzPDFFormField::SetMeasurementUnit(TqzMeasurementUnit u) {
    FMeasurementUnit = u;
    // Only a field the wrapper made takes its numbers in the new unit: a
    // document's field would be moved and resized by it.
    if (FOwned != nullptr) {
        if (FFormField->GetRect()->GetIsValid()) {
            const core::TqzRect rect = GetRect();
            SetRect({ConvertToPDFUnit(u, rect.Left), ConvertToPDFUnit(u, rect.Top), ConvertToPDFUnit(u, rect.Right),
                     ConvertToPDFUnit(u, rect.Bottom)});
        }
        // The widget's own width: a border attribute the caller handed in
        // is not bound to it.
        const double width = ConvertToPDFUnit(u, FFormField->GetBorderWidth());
        FFormField->SetBorderWidth(width);
        if (FBorderAttribute && FBorderAttribute->GetFormField() == nullptr) FBorderAttribute->SetBorderWidth(width);
    }
    FIsSetMeasurementUnit = true;
}

std::string TqzPDFFormField::GetValue() const {
    return FFormField != nullptr ? platform::Utf16ToUtf8(FFormField->GetValue()) : std::string();
}
void TqzPDFFormField::SetValue(const std::string& value) {
    if (FFormField == nullptr) return;
    // A signature field's /V is its signature dictionary: text written over
    // it would throw the signature away.
    if (FFormField->GetDict() != nullptr && dynamic_cast<forms::TqzPDSignatureField*>(FFormField) != nullptr) return;
    FFormField->SetValue(platform::Utf8ToUtf16(value));
}
std::string TqzPDFFormField::GetDefaultValue() const {
    return FFormField != nullptr ? FromModelText(FFormField->GetDefaultValue()) : std::string();
}
void TqzPDFFormField::SetDefaultValue(const std::string& value) {
    if (FFormField != nullptr) FFormField->SetDefaultValue(ToModelText(value));
}
std::string TqzPDFFormField::GetFieldName() const {
    return FFormField != nullptr ? FromModelText(FFormField->GetFieldName()) : std::string();
}
void TqzPDFFormField::SetFieldName(const std::string& value) {
    if (FFormField != nullptr) FFormField->SetFieldName(ToModelText(value));
}
std::string TqzPDFFormField::GetAltFieldName() const {
    return FFormField != nullptr ? FromModelText(FFormField->GetAltFieldName()) : std::string();
}
void TqzPDFFormField::SetAltFieldName(const std::string& value) {
    if (FFormField != nullptr) FFormField->SetAltFieldName(ToModelText(value));
}
std::string TqzPDFFormField::GetQualifiedName() const {
    return FFormField != nullptr ? FromModelText(FFormField->GetFullQualifiedName()) : std::string();
}

const platform::PlatformFont& TqzPDFFormField::GetFont() {
    if (FFormField != nullptr) {
        const content::TqzFont& font = FFormField->GetFont();
        FFont.Name = FromModelText(font.GetName());
        FFont.Style = font.GetStyle();
        FFont.Size = platform::RoundHalfEven(font.GetSize() * kPointsPerFontPixel);
        FFont.Color = font.GetColor();
    }
    return FFont;
}
void TqzPDFFormField::SetFont(const platform::PlatformFont& value) {
    FFont = value;
    if (FFormField == nullptr) return;
    content::TqzFont& font = FFormField->GetFont();
    font.SetName(ToModelText(value.Name));
    font.SetStyle(value.Style);
    font.SetSize(platform::RoundHalfEven(value.Size / kPointsPerFontPixel));
    font.SetColor(value.Color);
}

namespace {

constexpr std::pair<TqzAcroFieldPreferencesType, int32_t> kPreferenceBits[] = {
    {TqzAcroFieldPreferencesType::afpdReadOnly, forms::field_flags::kReadOnly},
    {TqzAcroFieldPreferencesType::afpdRequired, forms::field_flags::kRequired},
    {TqzAcroFieldPreferencesType::afpdNoExport, forms::field_flags::kNoExport},
};

}  // namespace

TqzAcroFieldPreferences TqzPDFFormField::GetPreferences() const {
    if (FFormField == nullptr) return {};
    const core::TqzPDDictionary* dict = FFormField->GetDict();
    if (dict == nullptr) return FFormField->GetPreferences();
    TqzAcroFieldPreferences preferences;
    const int32_t word = OwnFieldFlags(*dict, FFormField->GetFlag());
    for (const auto& [member, bit] : kPreferenceBits)
        if ((word & bit) != 0) preferences.Include(member);
    return preferences;
}

void TqzPDFFormField::SetPreferences(TqzAcroFieldPreferences value) {
    if (FFormField == nullptr) return;
    FFormField->SetPreferences(value);
    core::TqzPDDictionary* dict = FFormField->GetDict();
    if (dict == nullptr) return;
    // The model only holds the set: a document's field keeps its flags in
    // /Ff, where a save and every reader look. The read-only setter comes
    // last: it reloads the model's flag word from /Ff, so later flag
    // setters keep these bits.
    int32_t word = OwnFieldFlags(*dict, FFormField->GetFlag());
    for (const auto& [member, bit] : kPreferenceBits) word = value.Has(member) ? (word | bit) : (word & ~bit);
    dict->SetKeyValue("Ff", std::make_unique<core::TqzPDInteger>(word));
    dict->SetIsChanged(true);
    FFormField->SetIsReadOnly(value.Has(TqzAcroFieldPreferencesType::afpdReadOnly));
}
TqzAdditionalPreferences TqzPDFFormField::GetAdditionalPreferences() const {
    return component::GetAdditionalPreferences(FFormField);
}
void TqzPDFFormField::SetAdditionalPreferences(TqzAdditionalPreferences value) {
    component::SetAdditionalPreferences(FFormField, value);
}

platform::TColor TqzPDFFormField::GetBorderColor() const {
    return FFormField != nullptr ? ColorOfValue(FFormField->GetBorderColor()) : platform::clBlack;
}
void TqzPDFFormField::SetBorderColor(platform::TColor value) {
    if (FFormField != nullptr) FFormField->SetBorderColor(ColorValueOf(value));
}
platform::TColor TqzPDFFormField::GetBackgroundColor() const {
    return FFormField != nullptr ? BackgroundColorOfValue(FFormField->GetBackGroundColor()) : platform::clWhite;
}
void TqzPDFFormField::SetBackgroundColor(platform::TColor value) {
    if (FFormField != nullptr) FFormField->SetBackGroundColor(ColorValueOf(value));
}

TqzPDFieldJustification TqzPDFFormField::GetJustification() const {
    return FFormField != nullptr ? ComponentJustification(FFormField->GetJustification())
                                 : TqzPDFieldJustification::fjLeftJustified;
}
void TqzPDFFormField::SetJustification(TqzPDFieldJustification value) {
    if (FFormField != nullptr) FFormField->SetJustification(ModelJustification(value));
}

core::TqzRect TqzPDFFormField::GetRect() const {
    if (FFormField == nullptr) return {};
    const core::TqzPDRect* rect = FFormField->GetRect();
    if (rect == nullptr) return {};
    constexpr TqzMeasurementUnit px = TqzMeasurementUnit::muPixels;
    return {ConvertToMU(px, rect->GetLeft()), ConvertToMU(px, rect->GetTop()), ConvertToMU(px, rect->GetRight()),
            ConvertToMU(px, rect->GetBottom())};
}
void TqzPDFFormField::SetRect(const core::TqzRect& value) {
    if (FFormField == nullptr || FFormField->GetRect() == nullptr) return;
    constexpr TqzMeasurementUnit px = TqzMeasurementUnit::muPixels;
    FFormField->SetRect(core::TqzPDRect(ConvertToPDFUnit(px, value.Left), ConvertToPDFUnit(px, value.Top),
                                        ConvertToPDFUnit(px, value.Right), ConvertToPDFUnit(px, value.Bottom)));
}

bool TqzPDFFormField::GetTransparent() const { return FFormField != nullptr && FFormField->GetTransparent(); }
void TqzPDFFormField::SetTransparent(bool value) {
    if (FFormField != nullptr) FFormField->SetTransparent(value);
}

TqzBorderAttribute& TqzPDFFormField::GetBorderAttribute() {
    if (!FBorderAttribute) FBorderAttribute = std::make_unique<TqzBorderAttribute>(FFormField);
    return *FBorderAttribute;
}
void TqzPDFFormField::SetBorderAttribute(std::unique_ptr<TqzBorderAttribute> value) {
    if (!value) return;
    if (FFormField != nullptr) {
        FFormField->SetBorderWidth(value->GetBorderWidth());
        FFormField->SetBorderStyle(ModelBorderStyle(value->GetBorderStyle()));
    }
    FBorderAttribute = std::move(value);
}

bool TqzPDFFormField::GetReadOnly() const { return FFormField != nullptr && FFormField->GetIsReadOnly(); }
void TqzPDFFormField::SetReadOnly(bool value) {
    if (FFormField != nullptr) FFormField->SetIsReadOnly(value);
}
namespace {

// The model holds a new rotation only, and reads /MK /R again on the next
// read: a document's field gets the angle written into its own /MK.
void WriteRotation(forms::TqzPDFormField& field, int32_t angle) {
    core::TqzPDDictionary* dict = field.GetDict();
    if (dict == nullptr) return;
    core::TqzPDBaseObject* found = dict->LookUp("MK");
    auto* mk = found != nullptr && found->IsDict() ? static_cast<core::TqzPDDictionary*>(found) : nullptr;
    if (mk == nullptr) {
        auto made = std::make_unique<core::TqzPDDictionary>(dict->GetParentDoc());
        mk = made.get();
        dict->SetKeyValue("MK", std::move(made));
    }
    mk->SetKeyValue("R", std::make_unique<core::TqzPDInteger>(((angle % 360) + 360) % 360));
    mk->SetIsChanged(true);
    dict->SetIsChanged(true);
}

}  // namespace

TqzPDFormFieldOrientation TqzPDFFormField::GetOrientation() const {
    return FFormField != nullptr ? FFormField->GetOrientation() : TqzPDFormFieldOrientation::ffo0;
}
void TqzPDFFormField::SetOrientation(TqzPDFormFieldOrientation value) {
    if (FFormField == nullptr) return;
    FFormField->SetOrientation(value);
    WriteRotation(*FFormField, 90 * static_cast<int32_t>(value));
}
int32_t TqzPDFFormField::GetRotationAngle() const {
    return FFormField != nullptr ? FFormField->GetRotationAngle() : 0;
}
void TqzPDFFormField::SetRotationAngle(int32_t value) {
    if (FFormField == nullptr) return;
    FFormField->SetRotationAngle(value);
    WriteRotation(*FFormField, value);
}

std::unique_ptr<document::TqzPDAction> TqzPDFFormField::TakeModelAction(TqzPDFAction& action) {
    if (!action.GetToFree()) throw EFieldActionError();
    return action.ReleaseAction();
}

TqzPDFAction& TqzPDFFormField::GetAction() {
    if (!FAction) {
        if (FFormField == nullptr || FFormField->GetActions().empty()) throw EFieldListIndexError(0);
        document::TqzPDAction& first = *FFormField->GetActions().front();
        FAction = TqzPDFAction::Wrap(first);
        if (!FAction) FAction = std::make_unique<TqzPDFAction>(&first);
    }
    return *FAction;
}

void TqzPDFFormField::SetAction(std::unique_ptr<TqzPDFAction> value) {
    if (!value) return;
    if (FFormField == nullptr || FFormField->GetActions().empty()) throw EFieldListIndexError(0);
    std::unique_ptr<document::TqzPDAction> model = TakeModelAction(*value);
    // The held wrapper may borrow the action being replaced: let it go first.
    FAction = std::move(value);
    FFormField->GetActions().front() = std::move(model);
}

TqzFormFieldActionTriggers TqzPDFFormField::GetTrigger() const {
    if (FFormField == nullptr || FFormField->GetTriggers().empty()) throw EFieldListIndexError(0);
    return FFormField->GetTriggers().front();
}
void TqzPDFFormField::SetTrigger(TqzFormFieldActionTriggers value) {
    if (FFormField == nullptr || FFormField->GetTriggers().empty()) throw EFieldListIndexError(0);
    FFormField->GetTriggers().front() = value;
}

void TqzPDFFormField::AddAction(std::unique_ptr<TqzPDFAction> AAction, TqzFormFieldActionTriggers ATrigger) {
    if (!AAction) return;
    if (FFormField != nullptr) {
        std::unique_ptr<document::TqzPDAction> model = TakeModelAction(*AAction);
        auto& actions = FFormField->GetActions();
        auto& triggers = FFormField->GetTriggers();
        // Entry i of one list belongs to entry i of the other: actions read
        // from /A carry no trigger, so they are given the first one.
        if (triggers.size() < actions.size()) triggers.resize(actions.size(), TqzFormFieldActionTriggers::fftOnEnter);
        actions.push_back(std::move(model));
        triggers.push_back(ATrigger);
    }
    FAction = std::move(AAction);
}

// ---- text field ----

TqzPDFFormTextField::TqzPDFFormTextField() : TqzPDFFormField(std::make_unique<forms::TqzPDFormTextField>()) {}
TqzPDFFormTextField::TqzPDFFormTextField(forms::TqzPDFormTextField& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}
forms::TqzPDFormTextField& TqzPDFFormTextField::Model() const {
    return static_cast<forms::TqzPDFormTextField&>(*FFormField);
}

bool TqzPDFFormTextField::GetIsMultiline() const { return Model().GetIsMultiLine(); }
void TqzPDFFormTextField::SetIsMultiline(bool value) { Model().SetIsMultiLine(value); }
bool TqzPDFFormTextField::GetIsPassword() const { return Model().GetIsPasswordField(); }
void TqzPDFFormTextField::SetIsPassword(bool value) { Model().SetIsPasswordField(value); }
bool TqzPDFFormTextField::GetIsFileSelect() const { return Model().GetIsFileSelect(); }
void TqzPDFFormTextField::SetIsFileSelect(bool value) { Model().SetIsFileSelect(value); }
bool TqzPDFFormTextField::GetIsDoNotSpellCheck() const { return Model().GetIsDoNotSpellCheck(); }
void TqzPDFFormTextField::SetIsDoNotSpellCheck(bool value) { Model().SetIsDoNotSpellCheck(value); }
bool TqzPDFFormTextField::GetIsDoNotScroll() const { return Model().GetIsDoNotScroll(); }
void TqzPDFFormTextField::SetIsDoNotScroll(bool value) { Model().SetIsDoNotScroll(value); }
bool TqzPDFFormTextField::GetIsComb() const { return Model().GetIsComb(); }
void TqzPDFFormTextField::SetIsComb(bool value) { Model().SetIsComb(value); }
int32_t TqzPDFFormTextField::GetMaxLength() const {
    const int32_t length = Model().GetMaxLength();
    return length > 0 ? length : -1;
}
void TqzPDFFormTextField::SetMaxLength(int32_t value) { Model().SetMaxLength(std::max(value, 0)); }
bool TqzPDFFormTextField::GetAutoFit() const { return Model().GetFont().GetAutoSize(); }

// ---- push button ----

TqzPDFFormPushButton::TqzPDFFormPushButton() : TqzPDFFormField(std::make_unique<forms::TqzPDFormPushButton>()) {
    SetBackgroundColor(clBtnFace);
}
TqzPDFFormPushButton::TqzPDFFormPushButton(forms::TqzPDFormPushButton& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}
forms::TqzPDFormPushButton& TqzPDFFormPushButton::Model() const {
    return static_cast<forms::TqzPDFormPushButton&>(*FFormField);
}

std::string TqzPDFFormPushButton::GetNormalCaption() const { return FromModelText(Model().GetNormalCaption()); }
void TqzPDFFormPushButton::SetNormalCaption(const std::string& value) { Model().SetNormalCaption(ToModelText(value)); }
std::string TqzPDFFormPushButton::GetRolloverCaption() const { return FromModelText(Model().GetRollOverCaption()); }
void TqzPDFFormPushButton::SetRolloverCaption(const std::string& value) {
    Model().SetRollOverCaption(ToModelText(value));
}
std::string TqzPDFFormPushButton::GetDownCaption() const { return FromModelText(Model().GetDownCaption()); }
void TqzPDFFormPushButton::SetDownCaption(const std::string& value) { Model().SetDownCaption(ToModelText(value)); }

document::TqzPDAction* TqzPDFFormPushButton::HeldAction() const {
    // The field's list owns the actions, and another setter may have
    // replaced the one held: only an action still in the list is used.
    if (FPushButtonAction == nullptr) return nullptr;
    for (const auto& action : Model().GetActions())
        if (action.get() == FPushButtonAction) return FPushButtonAction;
    return nullptr;
}

bool TqzPDFFormPushButton::HoldFirstAction() {
    auto& actions = Model().GetActions();
    if (actions.empty()) return false;
    FPushButtonAction = actions.front().get();
    return true;
}

void TqzPDFFormPushButton::HoldFirstActionOrFail() {
    if (!HoldFirstAction()) throw EFieldListIndexError(0);
}

TqzPushButtonAction TqzPDFFormPushButton::GetAction() const {
    document::TqzPDAction* held = HeldAction();
    // A button read from a file has its first action before anything holds
    // one: it is not a button without action.
    if (held == nullptr && !Model().GetActions().empty()) held = Model().GetActions().front().get();
    if (held == nullptr) return TqzPushButtonAction::pbaNone;
    switch (held->GetType()) {
        case document::TqzPDActionType::actionSubmitForm: return TqzPushButtonAction::pbaSubmit;
        case document::TqzPDActionType::actionResetForm: return TqzPushButtonAction::pbaReset;
        case document::TqzPDActionType::actionJavaScript: return TqzPushButtonAction::pbaJavaScript;
        default: return TqzPushButtonAction::pbaNone;
    }
}

void TqzPDFFormPushButton::SetAction(TqzPushButtonAction value) {
    document::TqzPDActionType type = document::TqzPDActionType::actionNone;
    switch (value) {
        case TqzPushButtonAction::pbaNone: return;
        case TqzPushButtonAction::pbaSubmit: type = document::TqzPDActionType::actionSubmitForm; break;
        case TqzPushButtonAction::pbaReset: type = document::TqzPDActionType::actionResetForm; break;
        case TqzPushButtonAction::pbaJavaScript: type = document::TqzPDActionType::actionJavaScript; break;
    }
    std::unique_ptr<document::TqzPDAction> action = document::TqzPDAction::MakeAction(FFormField->GetDocument(), FFormField, type);
    if (!action) return;
    action->SetActionType(type);
    FPushButtonAction = action.get();
    Model().GetActions().push_back(std::move(action));
}

namespace {

template <class Kind>
Kind* As(document::TqzPDAction* action) {
    return dynamic_cast<Kind*>(action);
}

}  // namespace

std::string TqzPDFFormPushButton::GetJavaScript() {
    HoldFirstActionOrFail();
    auto* script = As<document::TqzPDJavaScriptAction>(FPushButtonAction);
    return script != nullptr ? FromModelText(script->GetJavaScript()) : std::string();
}

template <class Kind>
Kind* TqzPDFFormPushButton::HeldOfKind(TqzPushButtonAction kind) {
    if (As<Kind>(HeldAction()) == nullptr) {
        // A first action of another kind keeps its own content: the value
        // goes into the field's first action of the kind, else a new one.
        for (const auto& action : Model().GetActions()) {
            if (As<Kind>(action.get()) != nullptr) {
                FPushButtonAction = action.get();
                return As<Kind>(FPushButtonAction);
            }
        }
        SetAction(kind);
    }
    return As<Kind>(HeldAction());
}

void TqzPDFFormPushButton::SetJavaScript(const std::string& value) {
    HoldFirstAction();
    if (auto* script = HeldOfKind<document::TqzPDJavaScriptAction>(TqzPushButtonAction::pbaJavaScript))
        script->SetJavaScript(ToModelText(value));
}

std::string TqzPDFFormPushButton::GetSubmitURL() {
    HoldFirstActionOrFail();
    auto* submit = As<document::TqzPDSubmitFormAction>(FPushButtonAction);
    return submit != nullptr ? FromModelText(submit->GetURL()) : std::string();
}

void TqzPDFFormPushButton::SetSubmitURL(const std::string& value) {
    GetSubmitURL();
    if (auto* submit = HeldOfKind<document::TqzPDSubmitFormAction>(TqzPushButtonAction::pbaSubmit)) submit->SetURL(ToModelText(value));
}

TqzFormSubmitFormat TqzPDFFormPushButton::GetFormSubmitFormat() const {
    const auto& actions = Model().GetActions();
    if (actions.empty()) return TqzFormSubmitFormat::fsfHTML;
    auto* submit = As<document::TqzPDSubmitFormAction>(actions.front().get());
    return submit != nullptr ? submit->GetFormat() : TqzFormSubmitFormat::fsfHTML;
}

void TqzPDFFormPushButton::SetFormSubmitFormat(TqzFormSubmitFormat value) {
    HoldFirstAction();
    if (auto* submit = HeldOfKind<document::TqzPDSubmitFormAction>(TqzPushButtonAction::pbaSubmit)) submit->SetFormat(value);
}

// ---- check box ----

TqzPDFFormCheckBox::TqzPDFFormCheckBox() : TqzPDFFormField(std::make_unique<forms::TqzPDFormCheckBox>()) {}
TqzPDFFormCheckBox::TqzPDFFormCheckBox(forms::TqzPDFormCheckBox& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}
forms::TqzPDFormCheckBox& TqzPDFFormCheckBox::Model() const {
    return static_cast<forms::TqzPDFormCheckBox&>(*FFormField);
}
bool TqzPDFFormCheckBox::GetChecked() const { return Model().GetIsChecked(); }
void TqzPDFFormCheckBox::SetChecked(bool value) { Model().SetIsChecked(value); }
TqzPDFFormCheckboxSymbol TqzPDFFormCheckBox::GetSymbol() const { return ComponentSymbol(Model().GetSymbol()); }
void TqzPDFFormCheckBox::SetSymbol(TqzPDFFormCheckboxSymbol value) { Model().SetSymbol(ModelSymbol(value)); }

// ---- radio item and radio button ----

TqzPDFFormRadioItem::TqzPDFFormRadioItem() : TqzPDFFormField(std::make_unique<forms::TqzPDRadioItem>()) {}
TqzPDFFormRadioItem::TqzPDFFormRadioItem(forms::TqzPDRadioItem& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}

std::unique_ptr<forms::TqzPDRadioItem> TqzPDFFormRadioItem::TakeItem() {
    if (!FOwned) return nullptr;
    // The radio button owns the item from now on and may go first: the
    // wrapper keeps no pointer that could outlive it.
    FFormField = nullptr;
    return std::unique_ptr<forms::TqzPDRadioItem>(static_cast<forms::TqzPDRadioItem*>(FOwned.release()));
}

TqzPDFFormRadioButton::TqzPDFFormRadioButton() : TqzPDFFormField(std::make_unique<forms::TqzPDFormRadioButton>()) {}
TqzPDFFormRadioButton::TqzPDFFormRadioButton(forms::TqzPDFormRadioButton& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}
forms::TqzPDFormRadioButton& TqzPDFFormRadioButton::Model() const {
    return static_cast<forms::TqzPDFormRadioButton&>(*FFormField);
}

int32_t TqzPDFFormRadioButton::AddItem(TqzPDFFormRadioItem& RadioItem) {
    std::unique_ptr<forms::TqzPDRadioItem> item = RadioItem.TakeItem();
    if (!item) return -1;
    return Model().AddRadioItem(std::move(item));
}
int32_t TqzPDFFormRadioButton::GetItemCount() const { return Model().GetItemCount(); }
int32_t TqzPDFFormRadioButton::GetOptionCount() const { return Model().GetOptionCount(); }
std::string TqzPDFFormRadioButton::GetOptions(int32_t Index) const { return FromModelText(Model().GetOptions(Index)); }
int32_t TqzPDFFormRadioButton::GetSelectedItemIndex() const { return Model().GetSelectedItemIndex(); }
void TqzPDFFormRadioButton::SetSelectedItemIndex(int32_t value) {
    // -1 turns every button off.
    if (value != -1 && !InList(value, std::max(GetItemCount(), GetOptionCount()))) throw EFieldListIndexError(value);
    Model().SetSelectedItemIndex(value);
}
bool TqzPDFFormRadioButton::GetAtleastOneSelectedItem() const { return Model().GetAtleastOneSelectedItem(); }
void TqzPDFFormRadioButton::SetAtleastOneSelectedItem(bool value) { Model().SetAtleastOneSelectedItem(value); }
TqzPDFFormCheckboxSymbol TqzPDFFormRadioButton::GetSymbol() const { return ComponentSymbol(Model().GetSymbol()); }
void TqzPDFFormRadioButton::SetSymbol(TqzPDFFormCheckboxSymbol value) { Model().SetSymbol(ModelSymbol(value)); }

// ---- choice fields ----

forms::TqzPDFormChoiceBox& TqzPDFFormChoiceField::Choice() const {
    return static_cast<forms::TqzPDFormChoiceBox&>(*FFormField);
}
int32_t TqzPDFFormChoiceField::AddItem(const std::string& Item) { return Choice().AddItem(platform::Utf8ToUtf16(Item)); }
int32_t TqzPDFFormChoiceField::GetOptionCount() const { return Choice().GetOptionCount(); }
std::string TqzPDFFormChoiceField::GetOptions(int32_t Index) const {
    if (!InList(Index, GetOptionCount())) return {};
    return platform::Utf16ToUtf8(Choice().GetOptions(Index));
}
std::string TqzPDFFormChoiceField::GetExportOptions(int32_t Index) const {
    if (!InList(Index, GetOptionCount())) return {};
    return platform::Utf16ToUtf8(Choice().GetExportOptions(Index));
}
bool TqzPDFFormChoiceField::GetIsSortList() const { return Choice().GetIsSortedList(); }
void TqzPDFFormChoiceField::SetIsSortList(bool value) { Choice().SetIsSortedList(value); }

TqzPDFFormComboBox::TqzPDFFormComboBox() : TqzPDFFormChoiceField(std::make_unique<forms::TqzPDFormComboBox>()) {}
TqzPDFFormComboBox::TqzPDFFormComboBox(forms::TqzPDFormComboBox& field, int32_t pageNum)
    : TqzPDFFormChoiceField(field, pageNum) {}
forms::TqzPDFormComboBox& TqzPDFFormComboBox::Model() const {
    return static_cast<forms::TqzPDFormComboBox&>(*FFormField);
}
bool TqzPDFFormComboBox::GetIsEditable() const { return Model().GetIsEditable(); }
void TqzPDFFormComboBox::SetIsEditable(bool value) { Model().SetIsEditable(value); }
int32_t TqzPDFFormComboBox::GetSelectedItemIndex() const { return Model().GetSelectedItemIndex(); }
void TqzPDFFormComboBox::SetSelectedItemIndex(int32_t value) {
    // The model would empty the value for an index outside the options.
    if (!InList(value, GetOptionCount())) throw EFieldListIndexError(value);
    Model().SetSelectedItemIndex(value);
}

TqzPDFFormListBox::TqzPDFFormListBox() : TqzPDFFormChoiceField(std::make_unique<forms::TqzPDFormListBox>()) {
    SetBackgroundColor(platform::clWhite);
}
TqzPDFFormListBox::TqzPDFFormListBox(forms::TqzPDFormListBox& field, int32_t pageNum)
    : TqzPDFFormChoiceField(field, pageNum) {}
forms::TqzPDFormListBox& TqzPDFFormListBox::Model() const {
    return static_cast<forms::TqzPDFormListBox&>(*FFormField);
}
bool TqzPDFFormListBox::GetIsMultiSelect() const { return Model().GetIsMultiSelect(); }
void TqzPDFFormListBox::SetIsMultiSelect(bool value) { Model().SetIsMultiSelect(value); }
void TqzPDFFormListBox::SetSelectedItemIndex(int32_t value) {
    if (!InList(value, GetOptionCount())) throw EFieldListIndexError(value);
    Model().SetValue(Model().GetOptions(value));
}

}  // namespace qz::component
