#pragma once
// The button kinds of form fields: the check box, the push button, and the
// radio button with its radio items (one per kid widget). State names are
// the keys of a widget's /AP /N; "Off" is the off state. State names and
// radio items are gathered once per object, on first use.
//
// A radio button owns its radio items; each item borrows its kid
// dictionary and has the radio button as parent element.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/PDFormField.h"

namespace qz::forms {

class TqzPDFormCheckBox : public TqzPDFormField {
public:
    TqzPDFormCheckBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                      core::TqzPDBaseObject* ABaseObject);
    TqzPDFormCheckBox();
    ~TqzPDFormCheckBox() override;

    std::unique_ptr<TqzPDFormField> Clone() override;

    // /V other than Off (an empty value: /AS other than Off).
    bool GetIsChecked();
    // Turns the field and its kids to the first on-state name, or to Off; a
    // field without an on-state name changes only the held value.
    void SetIsChecked(bool Value);
    // The state names of /AP /N of the field, else of its kids, "Off"
    // included, in dictionary order; empty beyond the list.
    std::string GetOption(int32_t Index);
    int32_t GetOptionCount();
    TqzSelectionSymbol GetSymbol();
    // /MK /CA := the symbol's ZapfDingbats character.
    void SetSymbol(TqzSelectionSymbol Value);

private:
    void GatherOptions();

    TqzSelectionSymbol FSymbol = TqzSelectionSymbol::csCheck;
    bool FIsChecked = false;
    std::vector<std::string> FOption;
    bool FOptionGathered = false;
};

class TqzPDFormPushButton : public TqzPDFormField {
public:
    // Reading: captions "Button"; an /A with /Flags 4 (or none) is kept as a
    // submit-form action in GetActions.
    TqzPDFormPushButton(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject);
    TqzPDFormPushButton();
    ~TqzPDFormPushButton() override;

    std::unique_ptr<TqzPDFormField> Clone() override;

    // /MK /CA, /RC, /AC of the field, else of its first kid with /MK.
    const std::string& GetNormalCaption();
    void SetNormalCaption(const std::string& Value);
    const std::string& GetRollOverCaption();
    void SetRollOverCaption(const std::string& Value);
    const std::string& GetDownCaption();
    void SetDownCaption(const std::string& Value);
    // Held only; nothing sets it.
    const std::u16string& getSubmitURL() const { return FSubmitURL; }
    void SetSubmitURL(const std::u16string& /*Value*/) {}

private:
    const std::string& ReadCaption(const char* key, std::string& held);
    void WriteCaption(const char* key, std::string& held, const std::string& Value);

    std::string FNormalCaption;
    std::string FRollOverCaption;
    std::string FDownCaption;
    std::u16string FSubmitURL;
};

class TqzPDRadioItem : public TqzPDFormField {
public:
    TqzPDRadioItem(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                   core::TqzPDBaseObject* ABaseObject);
    TqzPDRadioItem();
    ~TqzPDRadioItem() override;
};

class TqzPDFormRadioButton : public TqzPDFormField {
public:
    TqzPDFormRadioButton(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                         core::TqzPDBaseObject* ABaseObject);
    TqzPDFormRadioButton();
    ~TqzPDFormRadioButton() override;

    std::unique_ptr<TqzPDFormField> Clone() override;

    // The on-state names of the kids, in /Kids order; empty beyond the list.
    // Entries of /Kids that are not dictionaries get no item.
    std::string GetOptions(int32_t Index);
    int32_t GetOptionCount();
    int32_t GetItemCount();
    // None outside the list.
    TqzPDRadioItem* GetRadioItem(int32_t AIndex);
    // The first option equal to the value, else -1.
    int32_t GetSelectedItemIndex();
    // Turns kid Value on and every other kid off.
    void SetSelectedItemIndex(int32_t Value);
    // Item AIndex's /AS := AValue; an on value also becomes /V and /DV.
    void SetOptions(int32_t AIndex, const std::string& AValue);
    // Field flag bit 15 (no toggle to off).
    bool GetAtleastOneSelectedItem();
    void SetAtleastOneSelectedItem(bool Value);
    // Without a dictionary the held symbol (a check for a new button);
    // else a circle unless the first kid's /MK /CA names another symbol.
    TqzSelectionSymbol GetSymbol();
    void SetSymbol(TqzSelectionSymbol Value);
    // Takes the item; its value becomes an option. Returns its index.
    int32_t AddRadioItem(std::unique_ptr<TqzPDRadioItem> ARadioItem);
    // The items, for the page-side writer and MakeTransparent.
    const std::vector<std::unique_ptr<TqzPDRadioItem>>& GetRadioItems();

private:
    void Gather();

    std::vector<std::string> FOptions;
    int32_t FSelectedItemIndex = -1;
    bool FAtleastOneSelectedItem = false;
    TqzSelectionSymbol FSymbol = TqzSelectionSymbol::csCheck;
    std::vector<std::unique_ptr<TqzPDRadioItem>> FRadioItemList;
    bool FGathered = false;
};

// The ZapfDingbats character a symbol writes to /MK /CA.
char SymbolCharacter(TqzSelectionSymbol symbol);

}  // namespace qz::forms
