#include "forms/fields/PDTextChoiceFields.h"

#include <algorithm>
#include <limits>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDString.h"
#include "document/PDBookmark.h"
#include "platform/CodePage.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

bool IsText(const TqzPDBaseObject* value) { return value != nullptr && (value->IsString() || value->IsName()); }

std::unique_ptr<core::TqzPDString> ChoiceTextString(const std::u16string& text) {
    return document::MakeTextString(platform::Utf16ToUtf8(text));
}

std::u16string At(const std::vector<std::u16string>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)]
                                                                   : std::u16string();
}

}  // namespace

// ---- text field ----

TqzPDFormTextField::TqzPDFormTextField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftText;
}

TqzPDFormTextField::TqzPDFormTextField() { FFieldType = TqzFormFieldType::ftText; }

TqzPDFormTextField::~TqzPDFormTextField() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormTextField::Clone() { return std::make_unique<TqzPDFormTextField>(); }

int32_t TqzPDFormTextField::GetMaxLength() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("MaxLen") : nullptr;
    if (value != nullptr && value->IsInteger()) {
        // A negative length is no limit, as is 0.
        const int64_t read = static_cast<const core::TqzPDInteger*>(value)->GetValue();
        FMaxLen = static_cast<int32_t>(std::clamp<int64_t>(read, 0, std::numeric_limits<int32_t>::max()));
    }
    return FMaxLen;
}

void TqzPDFormTextField::SetMaxLength(int32_t Value) {
    FMaxLen = Value;
    PutEntry("MaxLen", std::make_unique<core::TqzPDInteger>(Value));
}

bool TqzPDFormTextField::GetIsMultiLine() { return ReadFlag(field_flags::kMultiline, FIsMultiLine); }
bool TqzPDFormTextField::GetIsPasswordField() { return ReadFlag(field_flags::kPassword, FisPasswordField); }
bool TqzPDFormTextField::GetIsFileSelect() { return ReadFlag(field_flags::kFileSelect, FIsFileSelect); }
bool TqzPDFormTextField::GetIsDoNotSpellCheck() {
    return ReadFlag(field_flags::kDoNotSpellCheck, FIsDoNotSpellCheck);
}
bool TqzPDFormTextField::GetIsDoNotScroll() { return ReadFlag(field_flags::kDoNotScroll, FIsDoNotScroll); }

bool TqzPDFormTextField::GetIsComb() {
    // Comb needs a length to divide the box by.
    if (GetDict() != nullptr) FIsComb = (FFlag & field_flags::kComb) != 0 && GetMaxLength() > 0;
    return FIsComb;
}

void TqzPDFormTextField::SetIsMultiLine(bool Value) {
    FIsMultiLine = Value;
    ChangeFlag(field_flags::kMultiline, Value, true);
}
void TqzPDFormTextField::SetIsPasswordField(bool Value) {
    FisPasswordField = Value;
    ChangeFlag(field_flags::kPassword, Value, true);
}
void TqzPDFormTextField::SetIsFileSelect(bool Value) {
    FIsFileSelect = Value;
    ChangeFlag(field_flags::kFileSelect, Value, true);
}
void TqzPDFormTextField::SetIsDoNotSpellCheck(bool Value) {
    FIsDoNotSpellCheck = Value;
    ChangeFlag(field_flags::kDoNotSpellCheck, Value, true);
}
void TqzPDFormTextField::SetIsDoNotScroll(bool Value) {
    FIsDoNotScroll = Value;
    ChangeFlag(field_flags::kDoNotScroll, Value, true);
}
void TqzPDFormTextField::SetIsComb(bool Value) {
    FIsComb = Value;
    ChangeFlag(field_flags::kComb, Value, true);
}

// ---- choice box ----

TqzPDFormChoiceBox::TqzPDFormChoiceBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {}

TqzPDFormChoiceBox::TqzPDFormChoiceBox() { FGathered = true; }

TqzPDFormChoiceBox::~TqzPDFormChoiceBox() = default;

void TqzPDFormChoiceBox::Gather() {
    if (FGathered) return;
    FGathered = true;
    const TqzPDDictionary* dict = GetDict();
    const TqzPDArray* options = dict != nullptr ? AsArray(dict->LookUp("Opt")) : nullptr;
    if (options == nullptr) return;
    const int32_t length = std::min(options->GetLength(), kMaxFieldOptions);
    for (int32_t i = 0; i < length; ++i) {
        const TqzPDBaseObject* entry = options->Get(i);
        if (entry == nullptr) continue;
        std::u16string display;
        std::u16string exported;
        if (entry->IsArray()) {
            // [export display]; a pair short of its display shows the export
            // value.
            const auto& pair = static_cast<const TqzPDArray&>(*entry);
            const TqzPDBaseObject* first = pair.GetLength() > 0 ? pair.Get(0) : nullptr;
            const TqzPDBaseObject* second = pair.GetLength() > 1 ? pair.Get(1) : nullptr;
            if (!IsText(first)) continue;
            exported = FieldWideTextOf(first);
            display = IsText(second) ? FieldWideTextOf(second) : exported;
        } else if (entry->IsString()) {
            display = exported = FieldWideTextOf(entry);
        } else {
            continue;
        }
        FValueList.push_back(display);
        FExportOptions.push_back(exported);
        FOptIndex.push_back(i);
    }
}

std::u16string TqzPDFormChoiceBox::GetOptions(int32_t Index) {
    Gather();
    return At(FValueList, Index);
}

std::u16string TqzPDFormChoiceBox::GetExportOptions(int32_t Index) {
    Gather();
    return At(FExportOptions, Index);
}

int32_t TqzPDFormChoiceBox::GetOptionCount() {
    Gather();
    return static_cast<int32_t>(FValueList.size());
}

bool TqzPDFormChoiceBox::GetIsMultiSelect() { return ReadFlag(field_flags::kMultiSelect, FIsMultiSelect); }
bool TqzPDFormChoiceBox::GetIsSortedList() { return ReadFlag(field_flags::kSort, FIsSortedList); }
bool TqzPDFormChoiceBox::GetIsDoNotSpellCheck() {
    return ReadFlag(field_flags::kDoNotSpellCheck, FIsDoNotSpellCheck);
}

// Written to /Ff like every other flag, so that the change is saved.
void TqzPDFormChoiceBox::SetIsMultiSelect(bool Value) {
    FIsMultiSelect = Value;
    ChangeFlag(field_flags::kMultiSelect, Value, true);
}
void TqzPDFormChoiceBox::SetIsSortedList(bool Value) {
    FIsSortedList = Value;
    ChangeFlag(field_flags::kSort, Value, true);
}
void TqzPDFormChoiceBox::SetIsDoNotSpellCheck(bool Value) {
    FIsDoNotSpellCheck = Value;
    ChangeFlag(field_flags::kDoNotSpellCheck, Value, true);
}

int32_t TqzPDFormChoiceBox::AddItem(const std::u16string& Item) { return AddItem(Item, Item); }

int32_t TqzPDFormChoiceBox::AddItem(const std::u16string& DisplayValue, const std::u16string& Value) {
    Gather();
    if (TqzPDDictionary* dict = GetDict()) {
        TqzPDArray* options = AsArray(dict->LookUp("Opt"));
        // A field without a list gets one, so the item reaches the file.
        if (options == nullptr) {
            PutEntry("Opt", std::make_unique<TqzPDArray>());
            options = AsArray(dict->LookUp("Opt"));
        }
        if (options != nullptr) {
            auto pair = std::make_unique<TqzPDArray>();
            pair->Add(ChoiceTextString(Value));
            pair->Add(ChoiceTextString(DisplayValue));
            FOptIndex.push_back(options->GetLength());
            options->Add(std::move(pair));
        }
    }
    FValueList.push_back(DisplayValue);
    FExportOptions.push_back(Value);
    FOptions.push_back(DisplayValue);
    return static_cast<int32_t>(FOptions.size());
}

void TqzPDFormChoiceBox::SetOptions(int32_t AIndex, const std::u16string& AValue) {
    Gather();
    if (AIndex < 0 || static_cast<size_t>(AIndex) > FValueList.size()) return;
    const auto index = static_cast<size_t>(AIndex);
    TqzPDDictionary* dict = GetDict();
    TqzPDArray* options = dict != nullptr ? AsArray(dict->LookUp("Opt")) : nullptr;
    if (index == FValueList.size()) {
        if (options != nullptr) {
            FOptIndex.push_back(options->GetLength());
            options->Add(ChoiceTextString(AValue));
        } else if (dict != nullptr) {
            return;
        }
        FValueList.push_back(AValue);
        FExportOptions.push_back(AValue);
        return;
    }
    if (options != nullptr && index < FOptIndex.size()) {
        const int32_t at = FOptIndex[index];
        if (TqzPDArray* pair = AsArray(options->Get(at))) {
            // The item is replaced: both its export value and its text.
            pair->SetValue(ChoiceTextString(AValue), 0);
            if (pair->GetLength() > 1) pair->SetValue(ChoiceTextString(AValue), 1);
        } else {
            options->SetValue(ChoiceTextString(AValue), at);
        }
    } else if (dict != nullptr) {
        return;
    }
    FValueList[index] = AValue;
    FExportOptions[index] = AValue;
}

// ---- combo box and list box ----

TqzPDFormComboBox::TqzPDFormComboBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                     TqzPDBaseObject* ABaseObject)
    : TqzPDFormChoiceBox(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftComboBox;
}

TqzPDFormComboBox::TqzPDFormComboBox() { FFieldType = TqzFormFieldType::ftComboBox; }

TqzPDFormComboBox::~TqzPDFormComboBox() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormComboBox::Clone() { return std::make_unique<TqzPDFormComboBox>(); }

bool TqzPDFormComboBox::GetIsEditable() {
    if ((FFlag & field_flags::kCombo) != 0) FIsEditable = (FFlag & field_flags::kEdit) != 0;
    return FIsEditable;
}

void TqzPDFormComboBox::SetIsEditable(bool Value) {
    FIsEditable = Value;
    ChangeFlag(field_flags::kEdit, Value, true);
}

void TqzPDFormComboBox::SetSelectedItemIndex(int32_t Value) {
    FSelectedItemIndex = Value;
    SetValue(GetOptions(Value));
}

TqzPDFormListBox::TqzPDFormListBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   TqzPDBaseObject* ABaseObject)
    : TqzPDFormChoiceBox(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftListBox;
}

TqzPDFormListBox::TqzPDFormListBox() { FFieldType = TqzFormFieldType::ftListBox; }

TqzPDFormListBox::~TqzPDFormListBox() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormListBox::Clone() { return std::make_unique<TqzPDFormListBox>(); }

}  // namespace qz::forms
