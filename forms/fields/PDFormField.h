#pragma once
// TqzPDFormField: the model element over one interactive form field, whose
// dictionary is also its widget annotation or the parent of widget kids, and
// the base of every field kind (buttons, text and choice fields, signature
// fields).
//
// A field is read (MakeFormField over a field dictionary, called by the
// catalog's walk of /AcroForm /Fields) or new (the parameterless
// constructors of the kinds: no dictionary, only held values, from which
// the page-side creation writes the dictionaries). Getters of a read field
// re-read their entry on every call and keep what they read; absent or
// malformed entries leave the held value. Setters hold the value and, with a
// dictionary, write the entry and turn /NeedAppearances on.
//
// Fields made by MakeFormField through the document's registry are owned by
// the document's store; the catalog's field list and the pages' annotation
// lists only point at them. A page lists a field once however many of its
// widgets lie on that page (GetRect is that of its first widget there).
// A field borrows its dictionary, document and parent element; it owns its
// font, its actions and the lists of its kind.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/FormsFactories.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/fields/FieldTypes.h"
#include "platform/XmlDocument.h"

namespace qz::core {
class TqzPDArray;
}  // namespace qz::core

namespace qz::content {
class TqzFont;
}  // namespace qz::content

namespace qz::document {
class TqzPDXFADocument;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFormField : public TqzPDAnnot {
public:
    // Reading: over an existing field dictionary; a widget with the default
    // font and no background colour.
    TqzPDFormField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                   core::TqzPDBaseObject* ABaseObject);
    // New: no dictionary, rotation ffo0.
    TqzPDFormField();
    ~TqzPDFormField() override;

    // The field of a field dictionary by its /FT and /Ff (its own, else
    // inherited through /Parent): Btn (check box, push button, radio
    // button), Tx, Ch (combo or list box), Sig; none without /FT (logged) or
    // for another /FT. The caller owns it.
    static std::unique_ptr<TqzPDFormField> MakeFormField(document::TqzPDDocument* AParentDoc,
                                                         core::TqzPDElement* AParentElement,
                                                         core::TqzPDBaseObject* ABaseObject,
                                                         const document::TqzFormFieldVals& FieldRec);
    // A detached field for an XFA template field node, by the children of
    // its "ui" children in order, the last that names a kind deciding:
    // "button" a push button; "checkButton" a check box ("shape" "square")
    // or a radio button ("round"); "choiceList" a combo box ("open"
    // "onEntry") or a list box ("always"); "textEdit" a text field and
    // "passwordEdit" a password text field. None when no child names a
    // kind. The field holds FieldRec; the caller owns it.
    static std::unique_ptr<TqzPDFormField> MakeFormField(platform::XmlNode AFieldNode,
                                                         const document::TqzFormFieldVals& FieldRec);
    // AStr when AChar is not in it, else the text before its first "[" (an
    // XFA index cut off a name).
    static std::string SubStr(const std::string& AStr, char AChar);

    // A new detached field of the same kind; none for kinds without one.
    virtual std::unique_ptr<TqzPDFormField> Clone() { return nullptr; }

    // /V: a name's text, a hexadecimal string's bytes, a literal string with
    // FE FF as UTF-16BE, else its bytes through the code page; the entries of
    // an array, strings each followed by CR.
    std::u16string GetValue();
    // Holds the value; with a dictionary writes /V as the kind needs (/AS for
    // check boxes, /I for choice fields), remakes /AP (CreateFieldAppDict)
    // for kinds other than check boxes and radio buttons and turns
    // /NeedAppearances on. In a form that also has XFA, the field's element
    // in the XFA data takes the value; without one /XFA is removed.
    void SetValue(const std::u16string& AValue);
    const std::string& GetDefaultValue();
    void SetDefaultValue(const std::string& Value);
    // /T and /TU, 8-bit text.
    const std::string& GetFieldName();
    void SetFieldName(const std::string& Value);
    const std::string& GetAltFieldName();
    void SetAltFieldName(const std::string& Value);
    // The dotted name through the parent chain, set by the catalog's walk.
    const std::string& GetFullQualifiedName() const { return FFullQualifiedName; }
    void SetFullQualifiedName(const std::string& Value) { FFullQualifiedName = Value; }

    // The field-flag word (/Ff as the factory read it, then as the flag
    // setters changed it); bits are field_flags::k...
    int32_t GetFlag() const { return FFlag; }
    bool GetIsReadOnly() const { return FIsReadOnly; }
    // Sets or clears bit 1 in the word and /Ff.
    void SetIsReadOnly(bool Value);
    TqzAcroFieldPreferences GetPreferences();
    void SetPreferences(TqzAcroFieldPreferences Value) { FPreferences = Value; }

    // The /MK of the first dictionary of /Kids that has one; none otherwise.
    core::TqzPDDictionary* GetKids();
    TqzFieldJustification GetJustification();
    void SetJustification(TqzFieldJustification Value);
    TqzPDFormFieldOrientation GetOrientation();
    void SetOrientation(TqzPDFormFieldOrientation Value) { FOrientation = Value; }
    int32_t GetRotationAngle();
    void SetRotationAngle(int32_t Value);
    // /MK /BG and /MK /BC of the field, else of its first kid with /MK.
    TqzPDColorValue GetBackGroundColor();
    void SetBackGroundColor(const TqzPDColorValue& Value);
    TqzPDColorValue GetBorderColor();
    void SetBorderColor(const TqzPDColorValue& Value);
    // True when /MK has neither /BG nor /BC (or both are empty).
    bool GetTransparent();
    void SetTransparent(bool Value);
    TqzFormHighlightMode GetHighlightMode() const { return FHighlightMode; }
    void SetHighlightMode(TqzFormHighlightMode Value) { FHighlightMode = Value; }

    // The field font: the default font, or the one the walk read from /DA.
    content::TqzFont& GetFont() { return *FFont; }
    void SetFont(std::unique_ptr<content::TqzFont> Value);
    TqzFormFieldType GetFormFieldType() const { return FFieldType; }
    void SetFormFieldType(TqzFormFieldType Value) { FFieldType = Value; }

    bool GetNeedAppearances();
    void SetNeedAppearances(bool AValue);
    // The document's XFA form, fetched once.
    document::TqzPDXFADocument* GetXFA();

    // The values the walk handed down the tree to this field.
    const document::TqzFormFieldVals& GetFieldRec() const { return FFieldRec; }
    void SetFieldRec(const document::TqzFormFieldVals& Value) { FFieldRec = Value; }
    // The trigger of each action of GetActions, position for position.
    std::vector<TqzFormFieldActionTriggers>& GetTriggers() { return FTriggers; }

protected:
    // The XFA side of SetValue.
    void SetXFAValue(const std::u16string& AValue);
    // The field's own /MK, or none.
    core::TqzPDDictionary* OwnMK();
    // The own /MK, else GetKids.
    core::TqzPDDictionary* EffectiveMK();
    // The own /MK, made when absent; none without a dictionary.
    core::TqzPDDictionary* MakeOwnMK();
    // Sets (or, for false, clears) `bit` in FFlag; writes /Ff when `write`
    // and the field has a dictionary.
    void ChangeFlag(int32_t bit, bool Value, bool write);
    // Reads a flag bit into `held` when the field has a dictionary.
    bool ReadFlag(int32_t bit, bool& held) const;
    // Turns /NeedAppearances on when it is off.
    void NeedAppearancesRule();
    // Writes an 8-bit text under `key` of `dict` (an existing string takes
    // the text, else a new literal string).
    static void PutText(core::TqzPDDictionary& dict, const std::string& key, const std::string& text);

    int32_t FRotationAngle = 0;
    TqzPDColorValue FBorderColor;
    TqzPDColorValue FBackGround;
    TqzFormHighlightMode FHighlightMode = TqzFormHighlightMode::fmNone;
    TqzFormFieldType FFieldType = TqzFormFieldType::ftText;
    std::u16string FValue;
    std::string FDefaultValue;
    std::string FFieldName;
    TqzFieldJustification FJustification = TqzFieldJustification::fjLeftJustified;
    std::string FAltFieldName;
    bool FIsReadOnly = false;
    TqzAcroFieldPreferences FPreferences;
    bool FTransparent = false;
    std::string FFullQualifiedName;
    std::vector<TqzFormFieldActionTriggers> FTriggers;
    document::TqzPDXFADocument* FXFADoc = nullptr;
    bool FXFARead = false;
    TqzPDFormFieldOrientation FOrientation = TqzPDFormFieldOrientation::ffo0;
    bool FNeedAppearences = false;
    int32_t FFlag = 0;
    document::TqzFormFieldVals FFieldRec;
    std::unique_ptr<content::TqzFont> FFont;
};

// The font a default-appearance string names: the font resource's /BaseFont
// from `fontDict` (/DR /Font) when it is there, else the resource name; its
// size (0: auto size, size 8) and its colour (rg or g). Malformed parts are
// skipped: the defaults stand for them.
std::unique_ptr<content::TqzFont> GetDefaultAppearance(const std::string& ADAString, core::TqzPDBaseObject* AFontDict);

// Template elements nested deeper than a loaded XML packet can be
// (platform::kMaxXmlDepth) come only from a tree built to stall the walk.
inline constexpr int32_t kMaxXFATemplateDepth = platform::kMaxXmlDepth;
// Most field elements one template may hold: real forms have a few
// thousand, and each becomes an object of some hundred bytes.
inline constexpr size_t kMaxXFAFields = 100'000;

// The fields of an XFA template: MakeFormField for each "field" element
// below ATemplateRoot, in document order (fields of no kind left out), its
// name the element's "name" and its full name the names of the named
// elements above it and its own, joined by "." after FieldRec's name.
// core::ExLimitExceeded for a template nested deeper than
// kMaxXFATemplateDepth or holding more than kMaxXFAFields fields.
std::vector<std::unique_ptr<TqzPDFormField>> MakeXFAFormFields(platform::XmlNode ATemplateRoot,
                                                               const document::TqzFormFieldVals& FieldRec);

// The element the registry makes for a field dictionary: MakeFormField, its
// fully qualified name from `values`, its font from /DA, kept in the
// document's store.
core::TqzPDElement* MakeFieldElement(document::TqzPDDocument& document, core::TqzPDElement* parentElement,
                                     core::TqzPDBaseObject* fieldDict, const document::TqzFormFieldVals& values);

// A kind's short name: text, checkbox, radio, button, signature, listbox,
// combobox (what the fields tool prints).
std::string_view FormFieldTypeName(TqzFormFieldType type);

// The 8-bit text of a field's /T-like string: hexadecimal strings' bytes,
// UTF-16BE (FE FF) strings through the code page, else unchanged.
std::string FieldTextOf(const core::TqzPDBaseObject* value);
// A value as /V decodes it (see GetValue) for a single string or name.
std::u16string FieldWideTextOf(const core::TqzPDBaseObject* value);

}  // namespace qz::forms
