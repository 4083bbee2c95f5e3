#pragma once
// The text field and the choice fields (combo box and list box over the
// shared choice box). Option lists are read from /Opt once per object, on
// first use, bounded by kMaxFieldOptions; afterwards only AddItem and
// SetOptions change them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/PDFormField.h"

namespace qz::forms {

// A choice list longer than this is damage or an attack: the entries after
// it are not read.
inline constexpr int32_t kMaxFieldOptions = 65536;

class TqzPDFormTextField : public TqzPDFormField {
public:
    TqzPDFormTextField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
    TqzPDFormTextField();
    ~TqzPDFormTextField() override;

    std::unique_ptr<TqzPDFormField> Clone() override;

    // /MaxLen; 0 means no limit, as does a negative /MaxLen in a file.
    int32_t GetMaxLength();
    void SetMaxLength(int32_t Value);
    bool GetIsMultiLine();
    void SetIsMultiLine(bool Value);
    bool GetIsPasswordField();
    void SetIsPasswordField(bool Value);
    bool GetIsFileSelect();
    void SetIsFileSelect(bool Value);
    bool GetIsDoNotSpellCheck();
    void SetIsDoNotSpellCheck(bool Value);
    bool GetIsDoNotScroll();
    void SetIsDoNotScroll(bool Value);
    // Bit 25 with a /MaxLen above 0.
    bool GetIsComb();
    void SetIsComb(bool Value);

private:
    bool FisPasswordField = false;
    bool FIsMultiLine = false;
    bool FIsComb = false;
    int32_t FMaxLen = 0;
    bool FIsFileSelect = false;
    bool FIsDoNotSpellCheck = false;
    bool FIsDoNotScroll = false;
};

class TqzPDFormChoiceBox : public TqzPDFormField {
public:
    TqzPDFormChoiceBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
    TqzPDFormChoiceBox();
    ~TqzPDFormChoiceBox() override;

    // The display text of /Opt entry Index (the second element of a pair);
    // empty beyond the list.
    std::u16string GetOptions(int32_t Index);
    // The export value (the first element of a pair, else the entry).
    std::u16string GetExportOptions(int32_t Index);
    int32_t GetOptionCount();
    // The /Ff bits 22, 20 and 23; a setter writes /Ff of a read field.
    bool GetIsMultiSelect();
    void SetIsMultiSelect(bool Value);
    bool GetIsSortedList();
    void SetIsSortedList(bool Value);
    bool GetIsDoNotSpellCheck();
    void SetIsDoNotSpellCheck(bool Value);
    // Appends [Item Item] to /Opt; returns the item's position among the
    // added items plus one.
    int32_t AddItem(const std::u16string& Item);
    // Appends [Value DisplayValue] to /Opt.
    int32_t AddItem(const std::u16string& DisplayValue, const std::u16string& Value);
    // Replaces entry AIndex's export value (or the entry), or appends at the
    // end of /Opt.
    void SetOptions(int32_t AIndex, const std::u16string& AValue);
    // The items added through AddItem since the object was made.
    const std::vector<std::u16string>& GetAddedItems() const { return FOptions; }

protected:
    void Gather();

    bool FIsSortedList = false;
    bool FIsMultiSelect = false;
    bool FIsDoNotSpellCheck = false;
    std::vector<std::u16string> FValueList;
    std::vector<std::u16string> FExportOptions;
    std::vector<std::u16string> FOptions;
    // The /Opt position of each entry of FValueList: entries of other kinds
    // are skipped, so positions can differ.
    std::vector<int32_t> FOptIndex;
    bool FGathered = false;
};

class TqzPDFormComboBox : public TqzPDFormChoiceBox {
public:
    TqzPDFormComboBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                      core::TqzPDBaseObject* ABaseObject);
    TqzPDFormComboBox();
    ~TqzPDFormComboBox() override;

    std::unique_ptr<TqzPDFormField> Clone() override;

    // Bit 19, read only when bit 18 (combo) is set.
    bool GetIsEditable();
    void SetIsEditable(bool Value);
    int32_t GetSelectedItemIndex() const { return FSelectedItemIndex; }
    // The value := option Value (empty outside the list).
    void SetSelectedItemIndex(int32_t Value);

private:
    int32_t FSelectedItemIndex = 0;
    bool FIsEditable = false;
};

class TqzPDFormListBox : public TqzPDFormChoiceBox {
public:
    TqzPDFormListBox(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject);
    TqzPDFormListBox();
    ~TqzPDFormListBox() override;

    std::unique_ptr<TqzPDFormField> Clone() override;
};

}  // namespace qz::forms
