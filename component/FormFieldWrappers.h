#pragma once
// The component's form-field wrappers: TqzPDFFormField and one kind per
// field kind. Every property reads or writes the model field at once;
// texts are UTF-8 here and the model's 8-bit code page there; rectangles
// are in screen pixels here and points (y down from the page top) there.
//
// Ownership. A kind made with its parameterless constructor owns the new,
// unattached model field it made; adding it to a page writes the page's own
// copy, so the caller keeps the wrapper and frees it whenever it likes. A
// wrapper made by Wrap over a document's field borrows that field and never
// frees it: it is used only while that document is loaded. A wrapper owns
// its font, its border attribute and the action wrapper it holds.
//
// Actions. A model action handed to a field (AddAction, SetAction, the push
// button's Action) moves into the field's action list, which owns it; the
// action wrapper stays with the field wrapper and from then on borrows it.

#include <cstdint>
#include <memory>
#include <string>

#include "component/ActionWrappers.h"
#include "component/ComponentTypes.h"
#include "component/FormFieldTypes.h"
#include "component/SignatureWrappers.h"
#include "core/PDFUtils.h"
#include "document/PDAction.h"
#include "platform/Exception.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"

namespace qz::forms {
class TqzPDFormCheckBox;
class TqzPDFormChoiceBox;
class TqzPDFormComboBox;
class TqzPDFormField;
class TqzPDFormListBox;
class TqzPDFormPushButton;
class TqzPDFormRadioButton;
class TqzPDFormTextField;
class TqzPDRadioItem;
class TqzPDSignatureField;
}  // namespace qz::forms

namespace qz::component {

// An index outside a field's action or trigger list, or outside a radio
// button's items: "List index out of bounds (n)".
class EFieldListIndexError : public platform::Exception {
public:
    explicit EFieldListIndexError(int64_t index);
};

// An action wrapper that borrows its model action (one that belongs to
// another object) cannot be handed to a field.
class EFieldActionError : public platform::Exception {
public:
    static constexpr const char* kMessage = "The action belongs to another object and cannot be added to a field";
    EFieldActionError() : platform::Exception(kMessage) {}
};

class TqzPDFFormField {
public:
    // No model field: names and values read empty, setters do nothing.
    TqzPDFFormField();
    virtual ~TqzPDFFormField();
    TqzPDFFormField(const TqzPDFFormField&) = delete;
    TqzPDFFormField& operator=(const TqzPDFFormField&) = delete;

    // A wrapper of the field's kind over a document's field, borrowing it;
    // `pageNum` is the field's page, 1-based.
    static std::unique_ptr<TqzPDFFormField> Wrap(forms::TqzPDFormField& field, int32_t pageNum);

    virtual TqzPDFFormFieldType GetFieldType() const { return TqzPDFFormFieldType::ftText; }
    // On a field the wrapper made: the rectangle and border width given so
    // far are taken as lengths in `u` and turned into points (muPoints
    // changes nothing). On a document's field only the unit is kept, so
    // that the document's field is not moved.
    virtual void SetMeasurementUnit(TqzMeasurementUnit u);
    TqzMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
    bool GetIsSetMeasurementUnit() const { return FIsSetMeasurementUnit; }

    // The model field; none for the plain wrapper.
    forms::TqzPDFormField* GetFormField() const { return FFormField; }
    // The wrapper made its model field and frees it.
    bool GetOwnsFormField() const { return FOwned != nullptr; }

    std::string GetValue() const;
    // Nothing for a document's signature field, whose value is its
    // signature (Fill prepares a new one).
    void SetValue(const std::string& value);
    std::string GetFieldValue() const { return GetValue(); }
    std::string GetDefaultValue() const;
    void SetDefaultValue(const std::string& value);
    // /T.
    std::string GetFieldName() const;
    void SetFieldName(const std::string& value);
    // /TU.
    std::string GetAltFieldName() const;
    void SetAltFieldName(const std::string& value);
    // The dotted full name the field tree gave the field.
    std::string GetQualifiedName() const;

    // The wrapper's own font, refreshed from the model font first. The size
    // is in points here and in screen pixels in the model's record.
    const platform::PlatformFont& GetFont();
    void SetFont(const platform::PlatformFont& value);

    // Read-only, required and no-export; other members are dropped on write.
    TqzAcroFieldPreferences GetPreferences() const;
    void SetPreferences(TqzAcroFieldPreferences value);
    TqzAdditionalPreferences GetAdditionalPreferences() const;
    void SetAdditionalPreferences(TqzAdditionalPreferences value);

    // Written as DeviceRGB (system colours resolved); read as red, green and
    // blue of the model colour, a grey background reading white.
    platform::TColor GetBorderColor() const;
    void SetBorderColor(platform::TColor value);
    platform::TColor GetBackgroundColor() const;
    void SetBackgroundColor(platform::TColor value);
    TqzPDFieldJustification GetJustification() const;
    void SetJustification(TqzPDFieldJustification value);
    // In pixels.
    core::TqzRect GetRect() const;
    void SetRect(const core::TqzRect& value);
    bool GetTransparent() const;
    void SetTransparent(bool value);
    // Bound to the model field, made on first read. A given attribute
    // becomes the wrapper's and its width and style are written.
    TqzBorderAttribute& GetBorderAttribute();
    void SetBorderAttribute(std::unique_ptr<TqzBorderAttribute> value);
    bool GetReadOnly() const;
    void SetReadOnly(bool value);
    int32_t GetPageNum() const { return FPageNum; }
    TqzPDFormFieldOrientation GetOrientation() const;
    void SetOrientation(TqzPDFormFieldOrientation value);
    int32_t GetRotationAngle() const;
    void SetRotationAngle(int32_t value);

    // A wrapper over the field's first action, made on first read;
    // EFieldListIndexError when the field has no action.
    TqzPDFAction& GetAction();
    // The given action replaces the field's first one (the replaced model
    // action is freed); EFieldListIndexError when the field has none.
    void SetAction(std::unique_ptr<TqzPDFAction> value);
    // The first trigger; EFieldListIndexError when the field has none.
    TqzFormFieldActionTriggers GetTrigger() const;
    // Replaces the first trigger; EFieldListIndexError when the field has none.
    void SetTrigger(TqzFormFieldActionTriggers value);
    // Appends the action and its trigger to the field's parallel lists.
    // EFieldActionError for a wrapper that borrows its model action.
    void AddAction(std::unique_ptr<TqzPDFAction> AAction, TqzFormFieldActionTriggers ATrigger);

protected:
    // Owns `owned`, a new model field of a kind.
    explicit TqzPDFFormField(std::unique_ptr<forms::TqzPDFormField> owned);
    // Borrows a document's field.
    TqzPDFFormField(forms::TqzPDFormField& field, int32_t pageNum);

    // Moves the wrapper's model action into the field's action list.
    static std::unique_ptr<document::TqzPDAction> TakeModelAction(TqzPDFAction& action);

    TqzMeasurementUnit FMeasurementUnit = TqzMeasurementUnit::muPixels;
    platform::PlatformFont FFont;
    int32_t FPageNum = 0;
    std::unique_ptr<TqzBorderAttribute> FBorderAttribute;
    std::unique_ptr<forms::TqzPDFormField> FOwned;
    forms::TqzPDFormField* FFormField = nullptr;
    std::unique_ptr<TqzPDFAction> FAction;
    bool FIsSetMeasurementUnit = false;
};

class TqzPDFFormTextField : public TqzPDFFormField {
public:
    TqzPDFFormTextField();
    TqzPDFFormTextField(forms::TqzPDFormTextField& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftText; }

    bool GetIsMultiline() const;
    void SetIsMultiline(bool value);
    bool GetIsPassword() const;
    void SetIsPassword(bool value);
    bool GetIsFileSelect() const;
    void SetIsFileSelect(bool value);
    bool GetIsDoNotSpellCheck() const;
    void SetIsDoNotSpellCheck(bool value);
    bool GetIsDoNotScroll() const;
    void SetIsDoNotScroll(bool value);
    bool GetIsComb() const;
    void SetIsComb(bool value);
    // -1 when the field sets no limit; a value below 1 removes the limit.
    int32_t GetMaxLength() const;
    void SetMaxLength(int32_t value);
    // The field font is sized to fit (a /DA size of 0).
    bool GetAutoFit() const;

private:
    forms::TqzPDFormTextField& Model() const;
};

// What a push button does when pressed.
enum class TqzPushButtonAction : uint8_t { pbaNone, pbaSubmit, pbaReset, pbaJavaScript };
using TqzFormSubmitFormat = document::TqzFormSubmitFormat;

class TqzPDFFormPushButton : public TqzPDFFormField {
public:
    // The background is the system button face.
    TqzPDFFormPushButton();
    TqzPDFFormPushButton(forms::TqzPDFormPushButton& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftButton; }

    std::string GetNormalCaption() const;
    void SetNormalCaption(const std::string& value);
    std::string GetRolloverCaption() const;
    void SetRolloverCaption(const std::string& value);
    std::string GetDownCaption() const;
    void SetDownCaption(const std::string& value);

    // The kind of the button's held action, else of its first action;
    // pbaNone without either.
    TqzPushButtonAction GetAction() const;
    // A new submit-form, reset-form or JavaScript action appended to the
    // field's actions and held; pbaNone does nothing.
    void SetAction(TqzPushButtonAction value);
    // The script or URL of the field's first action when it is of that
    // kind, else empty; EFieldListIndexError when the field has no action.
    std::string GetJavaScript();
    // Sets the script of the first action when it is a JavaScript action,
    // else of the field's first JavaScript action, else of a new one.
    void SetJavaScript(const std::string& value);
    std::string GetSubmitURL();
    // Sets the URL of the first action when it submits the form, else of
    // the field's first submit-form action, else of a new one;
    // EFieldListIndexError when the field has no action.
    void SetSubmitURL(const std::string& value);
    // The format of the first action when it submits the form, else fsfHTML.
    TqzFormSubmitFormat GetFormSubmitFormat() const;
    // Sets the format of the first action when it submits the form, else
    // of the field's first submit-form action, else of a new one.
    void SetFormSubmitFormat(TqzFormSubmitFormat value);

private:
    forms::TqzPDFormPushButton& Model() const;
    // The field's first action becomes the held one; false when it has none.
    bool HoldFirstAction();
    void HoldFirstActionOrFail();
    // The held action while the field's list still holds it.
    document::TqzPDAction* HeldAction() const;
    // The held action when it is of class Kind, else the field's first
    // action of that class, else a new one (`kind`); held.
    template <class Kind>
    Kind* HeldOfKind(TqzPushButtonAction kind);

    document::TqzPDAction* FPushButtonAction = nullptr;
};

// The mark of check boxes and radio buttons.
enum class TqzPDFFormCheckboxSymbol : uint8_t { pfcsCheck, pfcsCircle, pfcsCross, pfcsDiamond, pfcsSquare, pfcsStar };

class TqzPDFFormCheckBox : public TqzPDFFormField {
public:
    TqzPDFFormCheckBox();
    TqzPDFFormCheckBox(forms::TqzPDFormCheckBox& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftCheckBox; }

    bool GetChecked() const;
    void SetChecked(bool value);
    TqzPDFFormCheckboxSymbol GetSymbol() const;
    void SetSymbol(TqzPDFFormCheckboxSymbol value);

private:
    forms::TqzPDFormCheckBox& Model() const;
};

// One button of a radio group, made to be added to a radio button.
class TqzPDFFormRadioItem : public TqzPDFFormField {
public:
    TqzPDFFormRadioItem();
    TqzPDFFormRadioItem(forms::TqzPDRadioItem& field, int32_t pageNum);

    // Hands the model item to a radio button; the wrapper is then left
    // without a field (reads empty, writes nothing). None when it was
    // handed over before or wraps a document's item.
    std::unique_ptr<forms::TqzPDRadioItem> TakeItem();
};

class TqzPDFFormRadioButton : public TqzPDFFormField {
public:
    TqzPDFFormRadioButton();
    TqzPDFFormRadioButton(forms::TqzPDFormRadioButton& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftRadio; }

    // Moves the item's model button into this radio button (set the item's
    // properties first: the item wrapper lets go of it). Returns the item's
    // index. An item already given to a radio button, or one of a
    // document, adds nothing and answers -1.
    int32_t AddItem(TqzPDFFormRadioItem& RadioItem);
    int32_t GetItemCount() const;
    int32_t GetOptionCount() const;
    // The item's on-state name; empty outside the list.
    std::string GetOptions(int32_t Index) const;
    // -1 when none is on.
    int32_t GetSelectedItemIndex() const;
    // EFieldListIndexError outside the items.
    void SetSelectedItemIndex(int32_t value);
    bool GetAtleastOneSelectedItem() const;
    void SetAtleastOneSelectedItem(bool value);
    TqzPDFFormCheckboxSymbol GetSymbol() const;
    void SetSymbol(TqzPDFFormCheckboxSymbol value);

private:
    forms::TqzPDFormRadioButton& Model() const;
};

// What the combo box and the list box share.
class TqzPDFFormChoiceField : public TqzPDFFormField {
public:
    // Appends the item as its own display text and export value; returns
    // the number of items added so far.
    int32_t AddItem(const std::string& Item);
    int32_t GetOptionCount() const;
    // The display text of option Index; empty outside the list.
    virtual std::string GetOptions(int32_t Index) const;
    // The export value of option Index; empty outside the list.
    virtual std::string GetExportOptions(int32_t Index) const;
    bool GetIsSortList() const;
    void SetIsSortList(bool value);

protected:
    using TqzPDFFormField::TqzPDFFormField;
    forms::TqzPDFormChoiceBox& Choice() const;
};

class TqzPDFFormComboBox : public TqzPDFFormChoiceField {
public:
    TqzPDFFormComboBox();
    TqzPDFFormComboBox(forms::TqzPDFormComboBox& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftComboBox; }

    bool GetIsEditable() const;
    void SetIsEditable(bool value);
    int32_t GetSelectedItemIndex() const;
    // The value becomes option `value`; EFieldListIndexError outside the
    // options.
    void SetSelectedItemIndex(int32_t value);

private:
    forms::TqzPDFormComboBox& Model() const;
};

class TqzPDFFormListBox : public TqzPDFFormChoiceField {
public:
    // The background is white.
    TqzPDFFormListBox();
    TqzPDFFormListBox(forms::TqzPDFormListBox& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftListBox; }

    bool GetIsMultiSelect() const;
    void SetIsMultiSelect(bool value);
    // Always 0: a list box's selection is its value.
    int32_t GetSelectedItemIndex() const { return 0; }
    // The value becomes option `value`; EFieldListIndexError outside the
    // options.
    void SetSelectedItemIndex(int32_t value);
    // Does nothing: a list box's options are added with AddItem.
    void SetOptions(int32_t /*Index*/, const std::string& /*Value*/) {}

private:
    forms::TqzPDFormListBox& Model() const;
};

class TqzPDFFormSignature : public TqzPDFFormField {
public:
    TqzPDFFormSignature();
    TqzPDFFormSignature(forms::TqzPDSignatureField& field, int32_t pageNum);

    TqzPDFFormFieldType GetFieldType() const override { return TqzPDFFormFieldType::ftSignature; }

    // The signature verifies over the bytes its byte range names (see the
    // model field's GetIsValid); False for a field without a signature.
    bool GetIsValid() const;
    // Made on first read and kept.
    const TqzPDSignature& GetSignature();
    // Prepares the field to be signed with the PFX file when the document
    // is next saved (the model field's Fill): `ADateTime` in days since
    // 1899-12-30 (0: none). The file and password are checked at the save.
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
              const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo);
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, const std::string& AReason,
              const std::string& ALocation, const std::string& AContactInfo) {
        Fill(APFXFileName, APFXPassword, 0, AReason, ALocation, AContactInfo);
    }
    // Asks for the form of the signature the next Fill prepares; without
    // it, sfPkcs7Detached (see TqzExPDFDocument::SetSignatureSubFilter).
    void SetSubFilter(TqzSigSubfilter value);
    forms::TqzPDSignatureField& GetField() const;

private:
    std::unique_ptr<TqzPDSignature> FSignature;
};

}  // namespace qz::component
