/*
 * Reads and writes the state of check boxes, push buttons and radio buttons in their field
 * dictionaries. State names are the keys of /AP /N. A check box collects them once into FOption,
 * and a radio button turns its kid widgets into radio items and their non-Off names into FOptions,
 * both on first use. Most getters read the dictionary when there is one and fall back to the held
 * member otherwise. Setters update the member first and then write /AS, /V, /DV or /MK entries.
 * SymbolOf and SymbolCharacter map selection symbols to ZapfDingbats characters in each direction.
 */
#include "forms/fields/PDButtonFields.h"

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "platform/CodePage.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// A radio group with more kids than this is damage or an attack: the kids
// after it get no item.
constexpr int32_t kMaxRadioItems = 65536;

// The /AP /N dictionary of a widget; none without one.
TqzPDDictionary* NormalStates(TqzPDDictionary* widget) {
    // A widget without /AP, or with an /AP whose /N is no dictionary, gives none.
    TqzPDDictionary* ap = widget != nullptr ? AsDict(widget->LookUp("AP")) : nullptr;
    return ap != nullptr ? AsDict(ap->LookUp("N")) : nullptr;
}

const std::string* NameOf(const TqzPDBaseObject* value) {
    // Points into the name object, so the pointer is valid only while that object lives. Any
    // non-name gives none, so callers can test for absence.
    return value != nullptr && value->IsName() ? &static_cast<const core::TqzPDName*>(value)->GetValue() : nullptr;
}

// The symbol a /MK /CA string names; false when it names none. Both
// ZapfDingbats crosses, "6" and "8", read as the cross.
bool SymbolOf(const TqzPDDictionary* mk, TqzSelectionSymbol& symbol) {
    // /CA must be a string. A missing or other-typed entry leaves `symbol` untouched, so the
    // caller's default stands.
    const TqzPDBaseObject* ca = mk != nullptr ? mk->LookUp("CA") : nullptr;
    if (ca == nullptr || !ca->IsString()) return false;
    const std::string text = static_cast<const core::TqzPDString*>(ca)->GetBytes();
    if (text == "4") symbol = TqzSelectionSymbol::csCheck;
    else if (text == "l") symbol = TqzSelectionSymbol::csCircle;
    else if (text == "6" || text == "8") symbol = TqzSelectionSymbol::csCross;
    else if (text == "n") symbol = TqzSelectionSymbol::csSquare;
    else if (text == "H") symbol = TqzSelectionSymbol::csStar;
    else if (text == "u") symbol = TqzSelectionSymbol::csDiamond;
    else return false;
    return true;
}

// The dictionaries of /Kids, in order.
std::vector<TqzPDDictionary*> KidDicts(TqzPDDictionary* dict) {
    // Entries of /Kids that are not dictionaries are skipped, so indexes into this list need not
    // match positions in /Kids.
    std::vector<TqzPDDictionary*> kids;
    TqzPDArray* array = dict != nullptr ? AsArray(dict->LookUp("Kids")) : nullptr;
    if (array == nullptr) return kids;
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        if (TqzPDDictionary* kid = AsDict(array->Get(i))) kids.push_back(kid);
    }
    return kids;
}

void PutName(TqzPDDictionary& dict, const char* key, const std::string& name) {
    document::PutEntry(dict, key, std::make_unique<core::TqzPDName>(name));
}

}  // namespace

char SymbolCharacter(TqzSelectionSymbol symbol) {
    switch (symbol) {
    case TqzSelectionSymbol::csCheck: return '4';
    case TqzSelectionSymbol::csCircle: return 'l';
    // The cross the appearances draw, so /MK and /AP agree.
    case TqzSelectionSymbol::csCross: return '8';
    case TqzSelectionSymbol::csDiamond: return 'u';
    case TqzSelectionSymbol::csSquare: return 'n';
    case TqzSelectionSymbol::csStar: return 'H';
    }
    // Reached only for a value outside the enumeration; it falls back to the check.
    return '4';
}

// ---- check box ----

TqzPDFormCheckBox::TqzPDFormCheckBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                     TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftCheckBox;
}

TqzPDFormCheckBox::TqzPDFormCheckBox() {
    FFieldType = TqzFormFieldType::ftCheckBox;
    // A field made without a dictionary has no /AP to read, so gathering is marked done and the
    // name list stays empty.
    FOptionGathered = true;
}

TqzPDFormCheckBox::~TqzPDFormCheckBox() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormCheckBox::Clone() { return std::make_unique<TqzPDFormCheckBox>(); }

bool TqzPDFormCheckBox::GetIsChecked() {
    TqzPDDictionary* dict = GetDict();
    // Without a dictionary the held state is the answer.
    if (dict == nullptr) return FIsChecked;
    // GetValue climbs /Parent for /V, so a kid takes its parent's value. Only when that value is
    // empty does /AS decide. If neither exists, the state held from before stays.
    const std::u16string value = GetValue();
    if (!value.empty()) {
        // Any value other than Off counts as checked, for example /V /Yes or /V /1.
        FIsChecked = value != u"Off";
    } else if (const std::string* state = NameOf(dict->LookUp("AS"))) {
        FIsChecked = *state != "Off";
    }
    return FIsChecked;
}

void TqzPDFormCheckBox::GatherOptions() {
    // The flag is set before reading, so a field without a dictionary, or a second call, never
    // adds the names twice.
    if (FOptionGathered) return;
    FOptionGathered = true;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    const auto addKeys = [this](const TqzPDDictionary* states) {
        if (states == nullptr) return;
        for (int32_t i = 0; i < states->GetLength(); ++i) FOption.push_back(states->GetKey(i));
    };
    // A field with its own /AP is its own widget. Only its names count, and its kids are not read.
    if (AsDict(dict->LookUp("AP")) != nullptr) {
        addKeys(NormalStates(dict));
        return;
    }
    // Otherwise the names of every kid are appended in kid order, duplicates included. For
    // example, two kids with /Yes and /Off give Yes, Off, Yes, Off.
    for (TqzPDDictionary* kid : KidDicts(dict)) addKeys(NormalStates(kid));
}

std::string TqzPDFormCheckBox::GetOption(int32_t Index) {
    GatherOptions();
    // A negative or too-large index gives an empty name rather than failing.
    return Index >= 0 && static_cast<size_t>(Index) < FOption.size() ? FOption[static_cast<size_t>(Index)]
                                                                      : std::string();
}

int32_t TqzPDFormCheckBox::GetOptionCount() {
    GatherOptions();
    return static_cast<int32_t>(FOption.size());
}

TqzSelectionSymbol TqzPDFormCheckBox::GetSymbol() {
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return FSymbol;
    // A field with /Kids takes the symbol from the /MK of its first dictionary kid. If /Kids holds
    // no dictionary, the held symbol is returned unchanged.
    if (dict->LookUp("Kids") != nullptr) {
        const std::vector<TqzPDDictionary*> kids = KidDicts(dict);
        if (!kids.empty()) SymbolOf(AsDict(kids.front()->LookUp("MK")), FSymbol);
    } else {
        // With no /MK of its own, the field keeps its held symbol.
        SymbolOf(OwnMK(), FSymbol);
    }
    return FSymbol;
}

void TqzPDFormCheckBox::SetIsChecked(bool Value) {
    FIsChecked = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    // Checking looks for the first gathered name that is not Off; unchecking always writes Off.
    std::string state = "Off";
    if (Value) {
        state.clear();
        // GetOptionCount and GetOption each call GatherOptions, which returns at once after the
        // first gathering.
        for (int32_t i = 0; i < GetOptionCount(); ++i) {
            if (GetOption(i) != "Off") {
                state = GetOption(i);
                break;
            }
        }
        // With no on-state name there is nothing to turn on. /AS, /V and the held value stay as
        // they were, and only FIsChecked changes.
        if (state.empty()) return;
        PutName(*dict, "AS", state);
        PutName(*dict, "V", state);
        PutName(*dict, "DV", state);
    } else {
        // Unchecking writes only /AS here; /V becomes Off through SetValue below.
        PutName(*dict, "AS", state);
    }
    // SetValue writes /V again, and /AS too when the name is a known state, through its field-type
    // switch. It also updates any XFA data and raises NeedAppearances.
    SetValue(platform::CodePageToUtf16(state));
    // A kid is changed only on the keys it already carries, so no key is added to a kid that
    // lacked it.
    for (TqzPDDictionary* kid : KidDicts(dict)) {
        for (const char* key : {"AS", "V", "DV"}) {
            if (kid->LookupRefObj(key) != nullptr) PutName(*kid, key, state);
        }
    }
}

void TqzPDFormCheckBox::SetSymbol(TqzSelectionSymbol Value) {
    FSymbol = Value;
    // MakeOwnMK adds an empty /MK when the field has none. Without a dictionary, only the held
    // symbol changes.
    if (TqzPDDictionary* mk = MakeOwnMK()) PutText(*mk, "CA", std::string(1, SymbolCharacter(Value)));
}

// ---- push button ----

TqzPDFormPushButton::TqzPDFormPushButton(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject),
      FNormalCaption("Button"),
      FRollOverCaption("Button"),
      FDownCaption("Button") {
    FFieldType = TqzFormFieldType::ftButton;
}

TqzPDFormPushButton::TqzPDFormPushButton() : FNormalCaption("Button"), FDownCaption("Button") {
    FFieldType = TqzFormFieldType::ftButton;
}

TqzPDFormPushButton::~TqzPDFormPushButton() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormPushButton::Clone() { return std::make_unique<TqzPDFormPushButton>(); }

const std::string& TqzPDFormPushButton::ReadCaption(const char* key, std::string& held) {
    const TqzPDDictionary* mk = EffectiveMK();
    const TqzPDBaseObject* value = mk != nullptr ? mk->LookUp(key) : nullptr;
    // Only a string entry replaces the held caption; otherwise the caption last held, or the
    // default, is returned. EffectiveMK reads the field's own /MK, else the first kid's.
    if (value != nullptr && value->IsString()) held = FieldTextOf(value);
    return held;
}

void TqzPDFormPushButton::WriteCaption(const char* key, std::string& held, const std::string& Value) {
    held = Value;
    // The caption is written to the field's own /MK, created if needed, even when the caption was
    // read from a kid's.
    if (TqzPDDictionary* mk = MakeOwnMK()) PutText(*mk, key, Value);
}

const std::string& TqzPDFormPushButton::GetNormalCaption() { return ReadCaption("CA", FNormalCaption); }
void TqzPDFormPushButton::SetNormalCaption(const std::string& Value) { WriteCaption("CA", FNormalCaption, Value); }
const std::string& TqzPDFormPushButton::GetRollOverCaption() { return ReadCaption("RC", FRollOverCaption); }
void TqzPDFormPushButton::SetRollOverCaption(const std::string& Value) {
    WriteCaption("RC", FRollOverCaption, Value);
}
const std::string& TqzPDFormPushButton::GetDownCaption() { return ReadCaption("AC", FDownCaption); }
void TqzPDFormPushButton::SetDownCaption(const std::string& Value) { WriteCaption("AC", FDownCaption, Value); }

// ---- radio item and radio button ----

TqzPDRadioItem::TqzPDRadioItem(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                               TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftRadio;
}

TqzPDRadioItem::TqzPDRadioItem() { FFieldType = TqzFormFieldType::ftRadio; }

TqzPDRadioItem::~TqzPDRadioItem() = default;

TqzPDFormRadioButton::TqzPDFormRadioButton(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                           TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftRadio;
}

TqzPDFormRadioButton::TqzPDFormRadioButton() {
    FFieldType = TqzFormFieldType::ftRadio;
    // A new radio button has no /Kids to read; its items come only from AddRadioItem.
    FGathered = true;
}

TqzPDFormRadioButton::~TqzPDFormRadioButton() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormRadioButton::Clone() { return std::make_unique<TqzPDFormRadioButton>(); }

void TqzPDFormRadioButton::Gather() {
    if (FGathered) return;
    // The flag is set first, so a button without a dictionary or /Kids is never scanned again.
    FGathered = true;
    TqzPDDictionary* dict = GetDict();
    TqzPDArray* kids = dict != nullptr ? AsArray(dict->LookUp("Kids")) : nullptr;
    if (kids == nullptr) return;
    // Kids past kMaxRadioItems are not read, which bounds both the item list and the option list.
    for (int32_t i = 0; i < kids->GetLength() && i < kMaxRadioItems; ++i) {
        TqzPDBaseObject* kid = kids->Get(i);
        // Only a dictionary can be a widget.
        if (AsDict(kid) == nullptr) continue;
        // Each item borrows the kid object and has this button as its parent element; the list
        // owns the items.
        FRadioItemList.push_back(std::make_unique<TqzPDRadioItem>(FDocument, this, kid));
        // Every name other than Off is appended, so a kid with two on-names adds two options and a
        // kid with none adds none. Option indexes then stop matching item indexes. For example,
        // kids with names {A, Off}, {Off} and {B, Off} give items 0 to 2 but the options A and B.
        if (const TqzPDDictionary* states = NormalStates(AsDict(kid))) {
            for (int32_t k = 0; k < states->GetLength(); ++k) {
                if (states->GetKey(k) != "Off") FOptions.push_back(states->GetKey(k));
            }
        }
    }
}

std::string TqzPDFormRadioButton::GetOptions(int32_t Index) {
    Gather();
    return Index >= 0 && static_cast<size_t>(Index) < FOptions.size() ? FOptions[static_cast<size_t>(Index)]
                                                                       : std::string();
}

int32_t TqzPDFormRadioButton::GetOptionCount() {
    Gather();
    return static_cast<int32_t>(FOptions.size());
}

int32_t TqzPDFormRadioButton::GetItemCount() {
    Gather();
    return static_cast<int32_t>(FRadioItemList.size());
}

TqzPDRadioItem* TqzPDFormRadioButton::GetRadioItem(int32_t AIndex) {
    Gather();
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= FRadioItemList.size()) return nullptr;
    return FRadioItemList[static_cast<size_t>(AIndex)].get();
}

const std::vector<std::unique_ptr<TqzPDRadioItem>>& TqzPDFormRadioButton::GetRadioItems() {
    Gather();
    return FRadioItemList;
}

int32_t TqzPDFormRadioButton::GetSelectedItemIndex() {
    // The value is converted to 8-bit text to compare with the option names. The first match wins,
    // so with duplicate names the earlier index is reported.
    const std::string value = platform::Utf16ToCodePage(GetValue());
    // Reset on each call, so a value that names no option gives -1.
    FSelectedItemIndex = -1;
    for (int32_t i = 0; i < GetOptionCount(); ++i) {
        if (GetOptions(i) == value) {
            FSelectedItemIndex = i;
            break;
        }
    }
    return FSelectedItemIndex;
}

void TqzPDFormRadioButton::SetSelectedItemIndex(int32_t Value) {
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) {
        // A new button holds the choice as its value until it is written.
        FSelectedItemIndex = Value;
        // A negative or out-of-range Value stores Off as the value. For example, 1 with options A
        // and B stores B.
        FValue = Value >= 0 && Value < GetOptionCount() ? platform::CodePageToUtf16(GetOptions(Value)) : u"Off";
        return;
    }
    Gather();
    // Every item is visited. SetOptions writes /AS on each, and only the chosen item also writes
    // /V and /DV.
    for (int32_t i = 0; i < GetItemCount(); ++i) {
        // Each kid turns on under its own on-state name, so kids with
        // several names or none do not shift the others.
        std::string on = GetOptions(i);
        // The first non-Off key of the kid's own /AP /N overrides the option at i. In the Gather
        // example, option 1 would otherwise be the name of kid 2.
        if (const TqzPDDictionary* states = NormalStates(AsDict(FRadioItemList[static_cast<size_t>(i)]->GetDict()))) {
            for (int32_t k = 0; k < states->GetLength(); ++k) {
                if (states->GetKey(k) != "Off") {
                    on = states->GetKey(k);
                    break;
                }
            }
        }
        // A Value outside 0 to count-1 turns every kid off without touching /V.
        SetOptions(i, i == Value ? on : std::string("Off"));
    }
    FSelectedItemIndex = Value;
}

void TqzPDFormRadioButton::SetOptions(int32_t AIndex, const std::string& AValue) {
    Gather();
    TqzPDDictionary* dict = GetDict();
    TqzPDRadioItem* item = GetRadioItem(AIndex);
    TqzPDDictionary* kid = item != nullptr ? item->GetDict() : nullptr;
    // A kid without /AS is left alone, as are an item beyond the list and a field without a
    // dictionary.
    if (dict == nullptr || kid == nullptr || kid->LookupRefObj("AS") == nullptr) return;
    const std::string* state = NameOf(kid->LookUp("AS"));
    // /AS is rewritten only when it differs from AValue or is not a name.
    if (state == nullptr || *state != AValue) PutName(*kid, "AS", AValue);
    // Off never reaches /V or /DV, so turning a kid off leaves the field's value as it was.
    if (AValue != "Off") {
        PutName(*dict, "V", AValue);
        PutName(*dict, "DV", AValue);
    }
}

bool TqzPDFormRadioButton::GetAtleastOneSelectedItem() {
    // With a dictionary, ReadFlag reports the kNoToggleToOff bit of the flag word held from /Ff;
    // without one it reports the held bool.
    return ReadFlag(field_flags::kNoToggleToOff, FAtleastOneSelectedItem);
}

void TqzPDFormRadioButton::SetAtleastOneSelectedItem(bool Value) {
    FAtleastOneSelectedItem = Value;
    // ChangeFlag updates the held flag word and writes the whole word back to /Ff.
    if (GetDict() != nullptr) ChangeFlag(field_flags::kNoToggleToOff, Value, true);
}

TqzSelectionSymbol TqzPDFormRadioButton::GetSymbol() {
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return FSymbol;
    // A button with a dictionary defaults to a circle, while a new button holds a check.
    TqzSelectionSymbol symbol = TqzSelectionSymbol::csCircle;
    const std::vector<TqzPDDictionary*> kids = KidDicts(dict);
    if (!kids.empty()) SymbolOf(AsDict(kids.front()->LookUp("MK")), symbol);
    FSymbol = symbol;
    return FSymbol;
}

void TqzPDFormRadioButton::SetSymbol(TqzSelectionSymbol Value) {
    FSymbol = Value;
    if (TqzPDDictionary* mk = MakeOwnMK()) PutText(*mk, "CA", std::string(1, SymbolCharacter(Value)));
}

int32_t TqzPDFormRadioButton::AddRadioItem(std::unique_ptr<TqzPDRadioItem> ARadioItem) {
    if (ARadioItem == nullptr) return -1;
    // The item's value becomes its option name in 8-bit text, so an item with an empty value adds
    // an empty option.
    FOptions.push_back(platform::Utf16ToCodePage(ARadioItem->GetValue()));
    FRadioItemList.push_back(std::move(ARadioItem));
    // The index is a position in the item list, which can differ from the option index when
    // gathered kids had zero or several on-names.
    return static_cast<int32_t>(FRadioItemList.size()) - 1;
}

}  // namespace qz::forms
