/*
 * Implements TqzFormField's properties as direct pass-throughs to the borrowed model field
 * FFormField. Each getter converts the model value (code-page names, UTF-16 values, pixel font
 * sizes, colour values, annotation flags) to the component's form, and each setter converts back
 * and writes at once. Properties that belong to one kind of field find that kind with
 * dynamic_cast, and other kinds read 0, false or "" and ignore writes. The font, the border
 * attribute and the allowed-values list are refreshed into storage the wrapper owns, so a returned
 * reference or pointer reflects the model only as of that read. The required flag is written to
 * both the model's preferences and the dictionary's /Ff word.
 */
#include "component/FormField.h"

#include <algorithm>
#include <cmath>

#include "content/fonts/qzFont.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "document/PDAction.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace qz::component {

namespace {

using Pref = TqzAdditionalPreference;

// Names, default values, alternate names and URLs cross between the platform code page and UTF-8
// here. Field values and list-box options use the UTF-16 converters instead.
std::string Utf8(const std::string& bytes) { return platform::CodePageToUtf8(bytes); }
std::string Bytes(const std::string& utf8) { return platform::Utf8ToCodePage(utf8); }

// The field's first action when it submits the form.
document::TqzPDSubmitFormAction* SubmitAction(forms::TqzPDFormField* field) {
    // Only the first action is examined. A field whose submit action is second or later reads as
    // having none, and the dynamic_cast gives null for any other action type.
    if (field == nullptr) return nullptr;
    auto& actions = field->GetActions();
    if (actions.empty() || actions.front() == nullptr) return nullptr;
    return dynamic_cast<document::TqzPDSubmitFormAction*>(actions.front().get());
}

}  // namespace

// A choice box with no options yields an empty vector rather than nullopt, so callers can tell "a
// choice field with nothing in it" from "a kind without options". Choice boxes are checked first,
// and their options are UTF-16, while radio on-state names are code-page text.
std::optional<std::vector<std::string>> FieldOptions(forms::TqzPDFormField& field) {
    std::vector<std::string> options;
    if (auto* choice = dynamic_cast<forms::TqzPDFormChoiceBox*>(&field)) {
        const int32_t count = choice->GetOptionCount();
        for (int32_t i = 0; i < count; ++i) options.push_back(platform::Utf16ToUtf8(choice->GetOptions(i)));
        return options;
    }
    if (auto* radio = dynamic_cast<forms::TqzPDFormRadioButton*>(&field)) {
        const int32_t count = radio->GetOptionCount();
        for (int32_t i = 0; i < count; ++i) options.push_back(Utf8(radio->GetOptions(i)));
        return options;
    }
    return std::nullopt;
}

// Without a model field this returns "" rather than throwing, as every reader in this file does.
std::string TqzFormField::GetFieldName() const { return FFormField ? Utf8(FFormField->GetFieldName()) : ""; }

void TqzFormField::SetFieldName(const std::string& value) {
    if (FFormField) FFormField->SetFieldName(Bytes(value));
}

std::string TqzFormField::GetQualifiedName() const {
    return FFormField ? Utf8(FFormField->GetFullQualifiedName()) : "";
}

std::string TqzFormField::GetDefaultValue() const { return FFormField ? Utf8(FFormField->GetDefaultValue()) : ""; }

void TqzFormField::SetDefaultValue(const std::string& value) {
    if (FFormField) FFormField->SetDefaultValue(Bytes(value));
}

std::string TqzFormField::GetFieldValue() const {
    // The value goes through UTF-16, unlike the name and the default value, so characters outside
    // the code page survive a read.
    return FFormField ? platform::Utf16ToUtf8(FFormField->GetValue()) : "";
}

void TqzFormField::SetFieldValue(const std::string& value) {
    if (FFormField) FFormField->SetValue(platform::Utf8ToUtf16(value));
}

std::string TqzFormField::GetFieldDescription() const {
    return FFormField ? Utf8(FFormField->GetAltFieldName()) : "";
}

void TqzFormField::SetFieldDescription(const std::string& value) {
    if (FFormField) FFormField->SetAltFieldName(Bytes(value));
}

TqzPDFFormFieldType TqzFormField::GetFieldType() const {
    // A missing model field also reports ftText, so callers cannot tell it from a real text field
    // by type alone.
    return FFormField ? ComponentFieldType(FFormField->GetFormFieldType()) : TqzPDFFormFieldType::ftText;
}

// ---- text fields ----

int32_t TqzFormField::GetMaxLen() const {
    // A field of any kind other than a text field answers 0, the same as a text field with no
    // maximum set.
    auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField);
    return text ? text->GetMaxLength() : 0;
}

void TqzFormField::SetMaxLen(int32_t value) {
    if (auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField)) text->SetMaxLength(value);
}

bool TqzFormField::GetIsComb() const {
    auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField);
    return text && text->GetIsComb();
}

void TqzFormField::SetIsComb(bool value) {
    if (auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField)) text->SetIsComb(value);
}

bool TqzFormField::GetMultiLine() const {
    auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField);
    return text && text->GetIsMultiLine();
}

void TqzFormField::SetMultiLine(bool value) {
    if (auto* text = dynamic_cast<forms::TqzPDFormTextField*>(FFormField)) text->SetIsMultiLine(value);
}

// ---- options ----

int32_t TqzFormField::GetOptionCount() const {
    // This counts the radio button's items, and each index below it can be passed to GetOptions.
    auto* radio = dynamic_cast<forms::TqzPDFormRadioButton*>(FFormField);
    return radio ? radio->GetItemCount() : 0;
}

std::string TqzFormField::GetOptions(int32_t Index) const {
    auto* radio = dynamic_cast<forms::TqzPDFormRadioButton*>(FFormField);
    return radio ? Utf8(radio->GetOptions(Index)) : "";
}

const std::vector<std::string>* TqzFormField::GetAllowedValues() {
    // The list is cleared first, so a wrapper that has lost its field, or one whose field has no
    // options, answers nullptr rather than the previous list. The returned pointer stays valid
    // only until the next call.
    FAllowedValues.reset();
    if (FFormField) FAllowedValues = FieldOptions(*FFormField);
    return FAllowedValues ? &*FAllowedValues : nullptr;
}

void TqzFormField::SetAllowedValues(const std::vector<std::string>& values) {
    // The held list is replaced only when a previous GetAllowedValues produced one. Otherwise the
    // cache stays empty, and the next read rebuilds it from the model anyway.
    if (FAllowedValues) FAllowedValues = values;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        // Line i goes to option i of the field. A field that is neither a choice box nor a radio
        // button takes none of them.
        if (auto* choice = dynamic_cast<forms::TqzPDFormChoiceBox*>(FFormField)) {
            choice->SetOptions(index, platform::Utf8ToUtf16(values[i]));
        } else if (auto* radio = dynamic_cast<forms::TqzPDFormRadioButton*>(FFormField)) {
            radio->SetOptions(index, Bytes(values[i]));
        }
    }
}

// ---- appearance ----

const TqzFontInfo& TqzFormField::GetDefaultFont() {
    if (FFormField) {
        const content::TqzFont& font = FFormField->GetFont();
        FDefaultFont.Name = font.GetName();
        // The model holds the size in screen pixels; callers (and the
        // flattening, which draws with it) need the size in points, and an
        // automatic size reads 0 as in /DA.
        FDefaultFont.ActualSize = font.GetAutoSize() ? 0.0 : font.GetSize() * 72.0 / platform::kScreenDpi;
        // The colour is stored as text: an identifier such as "clBlack" when the colour is in the
        // name table, else "$" and eight hex digits.
        FDefaultFont.Color = ColorToString(font.GetColor());
    }
    return FDefaultFont;
}

TqzPDFieldJustification TqzFormField::GetJustification() const {
    return FFormField ? ComponentJustification(FFormField->GetJustification())
                      : TqzPDFieldJustification::fjLeftJustified;
}

void TqzFormField::SetJustification(TqzPDFieldJustification value) {
    if (FFormField) FFormField->SetJustification(ModelJustification(value));
}

bool TqzFormField::GetReadOnly() const { return FFormField && FFormField->GetIsReadOnly(); }

void TqzFormField::SetReadOnly(bool value) {
    if (FFormField) FFormField->SetIsReadOnly(value);
}

bool TqzFormField::GetTransparent() const { return FFormField && FFormField->GetTransparent(); }

void TqzFormField::SetTransparent(bool value) {
    if (FFormField) FFormField->SetTransparent(value);
}

TqzPDFormFieldOrientation TqzFormField::GetOrientation() const {
    return FFormField ? FFormField->GetOrientation() : TqzPDFormFieldOrientation::ffo0;
}

// ---- flags ----

bool TqzFormField::GetVisible() const { return !GetAdditionalPreferences().Contains(Pref::afpInvisible); }

// The whole preference set is read, edited and written back, so flags other than these two pass
// through the preference-to-flag mapping unchanged. Reading checks afpInvisible alone, but both
// flags are kept in step here.
void TqzFormField::SetVisible(bool value) {
    TqzAdditionalPreferences preferences = GetAdditionalPreferences();
    if (value) {
        preferences.Exclude(Pref::afpInvisible);
        preferences.Exclude(Pref::afpHidden);
    } else {
        preferences.Include(Pref::afpInvisible);
        preferences.Include(Pref::afpHidden);
    }
    SetAdditionalPreferences(preferences);
}

bool TqzFormField::GetPrintable() const { return GetAdditionalPreferences().Contains(Pref::afpPrint); }

// Exactly one of afpPrint and afpNoPrint is left set. Only afpPrint produces a flag on writing, so
// False simply clears afPrint.
void TqzFormField::SetPrintable(bool value) {
    TqzAdditionalPreferences preferences = GetAdditionalPreferences();
    if (value) {
        preferences.Include(Pref::afpPrint);
        preferences.Exclude(Pref::afpNoPrint);
    } else {
        preferences.Exclude(Pref::afpPrint);
        preferences.Include(Pref::afpNoPrint);
    }
    SetAdditionalPreferences(preferences);
}

bool TqzFormField::GetRequired() const {
    if (FFormField == nullptr) return false;
    // The field's own /Ff word takes precedence. When the dictionary has none, the model's flag
    // word, inherited through /Parent, is tested, and the preferences are consulted only when
    // there is no dictionary at all.
    if (const core::TqzPDDictionary* dict = FFormField->GetDict()) {
        return (OwnFieldFlags(*dict, FFormField->GetFlag()) & forms::field_flags::kRequired) != 0;
    }
    return FFormField->GetPreferences().Has(TqzAcroFieldPreferencesType::afpdRequired);
}

void TqzFormField::SetRequired(bool value) {
    if (FFormField == nullptr) return;
    TqzAcroFieldPreferences preferences = FFormField->GetPreferences();
    if (value) {
        preferences.Include(TqzAcroFieldPreferencesType::afpdRequired);
    } else {
        preferences.Exclude(TqzAcroFieldPreferencesType::afpdRequired);
    }
    FFormField->SetPreferences(preferences);
    // The model only holds its preferences: a field read from a file keeps
    // the flag in /Ff, which is where a save and every reader look.
    if (core::TqzPDDictionary* dict = FFormField->GetDict()) {
        // OwnFieldFlags keeps every other bit of the word, including those the field inherits, so
        // only the required bit changes. For example, a word holding some other bit plus kRequired
        // keeps that other bit when the flag is cleared.
        int32_t word = OwnFieldFlags(*dict, FFormField->GetFlag());
        word = value ? (word | forms::field_flags::kRequired) : (word & ~forms::field_flags::kRequired);
        dict->SetKeyValue("Ff", std::make_unique<core::TqzPDInteger>(word));
        // Marking the dictionary changed is what makes a later save write out the new /Ff.
        dict->SetIsChanged(true);
    }
}

std::string TqzFormField::GetSubmitURL() const {
    document::TqzPDSubmitFormAction* action = SubmitAction(FFormField);
    return action ? Utf8(action->GetURL()) : "";
}

void TqzFormField::SetSubmitURL(const std::string& value) {
    // With no submit action first in the field's action list, the URL is silently dropped.
    if (document::TqzPDSubmitFormAction* action = SubmitAction(FFormField)) action->SetURL(Bytes(value));
}

core::TqzRect TqzFormField::GetFieldRect() const {
    if (FFormField == nullptr) return {};
    const core::TqzPDRect* rect = FFormField->GetRect();
    // The model rectangle's left, top, right and bottom are copied in that order. Without a field,
    // the result is a default rectangle.
    return core::qzRect(rect->GetLeft(), rect->GetTop(), rect->GetRight(), rect->GetBottom());
}

TqzAdditionalPreferences TqzFormField::GetAdditionalPreferences() const {
    // Passing true makes afLockedContents alone read as unlocked, so afpLocked reflects only
    // afLocked.
    return component::GetAdditionalPreferences(FFormField, true);
}

void TqzFormField::SetAdditionalPreferences(TqzAdditionalPreferences value) {
    component::SetAdditionalPreferences(FFormField, value);
}

platform::TColor TqzFormField::GetBackgroundColor() const {
    // This uses ColorOfValue rather than BackgroundColorOfValue, so a grey background reads as its
    // grey level. A missing field reads as 0.
    return FFormField ? ColorOfValue(FFormField->GetBackGroundColor()) : 0;
}

void TqzFormField::SetBackgroundColor(platform::TColor value) {
    // The background is always written as DeviceRGB, with system colours resolved to their current
    // screen colour first.
    if (FFormField) FFormField->SetBackGroundColor(ColorValueOf(value));
}

const TqzBorderAttribute& TqzFormField::GetBorderAttribute() {
    if (FFormField) {
        // FBorderAttribute is default-constructed and unbound, so these calls store plain values
        // in it rather than writing back to the model.
        FBorderAttribute.SetBorderWidth(FFormField->GetBorderWidth());
        FBorderAttribute.SetBorderStyle(ComponentBorderStyle(FFormField->GetBorderStyle()));
    }
    return FBorderAttribute;
}

void TqzFormField::SetBorderAttribute(const TqzBorderAttribute& value) {
    if (FFormField == nullptr) return;
    // The values are read through the given attribute's getters. If that attribute is bound to
    // some field, that field's current width and style are the ones copied.
    FFormField->SetBorderWidth(value.GetBorderWidth());
    FFormField->SetBorderStyle(ModelBorderStyle(value.GetBorderStyle()));
}

// ---- check boxes and signatures ----

bool TqzFormField::GetIsChecked() const {
    // Any kind other than a check box reads false.
    auto* box = dynamic_cast<forms::TqzPDFormCheckBox*>(FFormField);
    return box && box->GetIsChecked();
}

void TqzFormField::SetIsChecken(bool Value) {
    if (auto* box = dynamic_cast<forms::TqzPDFormCheckBox*>(FFormField)) box->SetIsChecked(Value);
}

namespace {

forms::TqzPDSignatureField& SignatureField(forms::TqzPDFormField* field) {
    // The cast fails for every model kind except a signature field, so both Fill overloads throw
    // before touching the field.
    auto* signature = dynamic_cast<forms::TqzPDSignatureField*>(field);
    // Signing values handed to another kind of field would be lost unseen.
    if (signature == nullptr) throw platform::Exception("The form field is not a signature field");
    return *signature;
}

}  // namespace

void TqzFormField::Fill(const std::string& APFXFileName, const std::string& APFXPassword, const std::string& AReason,
                        const std::string& ALocation, const std::string& AContactInfo) {
    SignatureField(FFormField).Fill(APFXFileName, APFXPassword, AReason, ALocation, AContactInfo);
}

void TqzFormField::Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
                        const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo) {
    // This overload differs only in forwarding an explicit signing time, ADateTime, to the
    // signature field.
    SignatureField(FFormField).Fill(APFXFileName, APFXPassword, ADateTime, AReason, ALocation, AContactInfo);
}

}  // namespace qz::component
