#pragma once
// TqzPDPageFields: the form-field operations of one page — writing a new
// field (its field and widget dictionaries, its entry in the form's /Fields
// and in the page's /Annots, the form's /DR fonts), finding the page's
// fields, and taking a field out of the page and the form. The page lives
// below the forms layer, so these operations sit in a class made over it.
//
// It borrows the page (and through it the document). The caller keeps the
// field object it hands in; a written field is read back through a new
// element that the document's store owns and that the catalog's field list
// and the page's annotation list point at. Positions taken from field
// objects have y measured down from the page top; everything written has
// PDF's y up.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PDRect.h"
#include "forms/fields/FieldTypes.h"
#include "platform/Exception.h"

namespace qz::core {
class TqzPDArray;
class TqzPDDictionary;
class TqzPDIndirectRef;
}  // namespace qz::core

namespace qz::document {
class TqzPDAction;
class TqzPDBaseDoc;
class TqzPDPage;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFormCheckBox;
class TqzPDFormComboBox;
class TqzPDFormField;
class TqzPDFormListBox;
class TqzPDFormPushButton;
class TqzPDFormRadioButton;
class TqzPDFormTextField;
class TqzPDRadioItem;
class TqzPDSignatureField;

// The document's /AcroForm, or its /Fields, /DR or /DR /Font, is of another
// kind than a form needs; raised before anything is written.
class EAcroFormError : public platform::Exception {
public:
    using Exception::Exception;
    static constexpr const char* kAcroForm = "The document's /AcroForm is not a dictionary";
    static constexpr const char* kFields = "The form's /Fields is not an array";
    static constexpr const char* kResources = "The form's /DR or its /Font is not a dictionary";
};

// A page number outside the document: "Invalid page number (n)".
class EFieldPageError : public platform::Exception {
public:
    explicit EFieldPageError(int32_t pageNumber);
};

class TqzPDPageFields {
public:
    explicit TqzPDPageFields(document::TqzPDPage& page);

    document::TqzPDPage& GetPage() const { return FPage; }

    // ---- creation ----
    // Writes `field` into the page by its kind (push button, check box,
    // radio button with its items, text field, combo box, list box,
    // signature field) and joins it to the form, made when the document has
    // none. A field of another class changes nothing. EAcroFormError before
    // any change when the form's entries are of the wrong kind.
    void AddFormField(TqzPDFormField& field);

    // /Type, /Subtype, /Rect (turned by the field's orientation and placed
    // in the page's visible box), /BS and, except for radio items, /T, /TU.
    void AddCommonWidgetEntries(TqzPDFormField& field, core::TqzPDDictionary& dict);
    // The field's rectangle (y down) as a /Rect in page space, placed by the
    // widget's orientation on the page's visible box.
    core::TqzPDRect GetWidgetRect(const core::TqzPDRect& rect, TqzPDFormFieldOrientation orientation);

    // The field dictionary of each kind, new in the document; `fontName`
    // receives the font resource name its appearance uses.
    std::unique_ptr<core::TqzPDIndirectRef> CreatePushButtonDict(TqzPDFormPushButton& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateCheckBoxDict(TqzPDFormCheckBox& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateRadioBtnDict(TqzPDFormRadioButton& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateTextFieldDict(TqzPDFormTextField& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateComboBoxDict(TqzPDFormComboBox& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateListBoxDict(TqzPDFormListBox& field, std::string& fontName);
    std::unique_ptr<core::TqzPDIndirectRef> CreateSigFieldDict(TqzPDSignatureField& field, std::string& fontName);
    // The kid widgets of a radio button, each listed in the page's /Annots;
    // the array of references to them.
    std::unique_ptr<core::TqzPDArray> CreateRadioKidsArray(TqzPDFormRadioButton& field, std::string& fontName,
                                                           const core::TqzPDIndirectRef& parent);

    // The field's /AA: each action under its trigger's key (E when the
    // trigger list is shorter). A second action of a trigger is chained to
    // the first through /Next, so that none is lost.
    std::unique_ptr<core::TqzPDDictionary> CreateFormFieldAActionDict(
        const std::vector<std::unique_ptr<document::TqzPDAction>>& actions,
        const std::vector<TqzFormFieldActionTriggers>& triggers);
    // /Ff from the field's preferences and kind; /F from its annotation
    // flags, print always set.
    static void SetWidgetFlagBits(TqzPDFormField& field, int32_t& Ff, int32_t& F);
    // /BG, /BC, /R and the captions or mark of the field's kind.
    void InsertMKDictEntries(TqzPDFormField& field, core::TqzPDDictionary& mk);
    // /DA: the font resource (/Helv when the appearance named none), the
    // font's size at 3/4 and its colour.
    void InsertDADictEntries(TqzPDFormField& field, core::TqzPDDictionary& dict, const std::string& fontName);
    // The /DA text of `field` over `fontName`.
    static std::string DefaultAppearanceText(TqzPDFormField& field, const std::string& fontName);

    // ---- the page's fields ----
    // The fields among the page's annotation elements, in annotation order.
    std::vector<TqzPDFormField*> GetFormFields();
    int32_t GetFormFieldCount();
    // 1-based; none outside the page's fields.
    TqzPDFormField* GetFormField(int32_t position);
    // The first field whose partial name is `name`, else the first whose
    // fully qualified name is; none when no field of the page has it.
    TqzPDFormField* GetFormField(const std::string& name);

    // ---- removal ----
    // Takes the field out of the form's /Fields (or its parent's /Kids),
    // the calculation order /CO, the /Annots of every page its widgets lie
    // on, the page's annotation list and the catalog's field list, and its
    // elements in the XFA template and data (when the form has XFA). Nothing
    // is deleted: unreferenced, the dictionaries are not written. A position
    // or name the page does not have changes nothing.
    void RemoveFormField(int32_t position);
    void RemoveFormField(const std::string& name);
    void RemoveFormField(TqzPDFormField& field);

private:
    document::TqzPDBaseDoc& BaseDoc() const;
    // The document's /AcroForm, made (indirect, with /Fields) when absent;
    // EAcroFormError for one of the wrong kind.
    core::TqzPDDictionary& EnsureAcroForm();
    // Checks what AddFormField will touch, before anything changes.
    void CheckForm() const;
    // A new indirect dictionary in the document.
    core::TqzPDDictionary& NewFieldDict();
    // Appends a reference to `dict` to the page's /Annots.
    void ListInAnnots(const core::TqzPDDictionary& dict);
    // /AA, /MK, /AP, /DA, /Ff, /F written as each builder needs.
    void PutActions(TqzPDFormField& field, core::TqzPDDictionary& dict);
    // /AA from the actions from `first` on.
    std::unique_ptr<core::TqzPDDictionary> ActionDict(
        const std::vector<std::unique_ptr<document::TqzPDAction>>& actions,
        const std::vector<TqzFormFieldActionTriggers>& triggers, size_t first);
    void PutMK(TqzPDFormField& field, core::TqzPDDictionary& dict);
    void PutAppearance(TqzPDFormField& field, core::TqzPDDictionary& dict, std::string& fontName,
                       TqzPDRadioItem* item);
    void PutFlags(TqzPDFormField& field, core::TqzPDDictionary& dict);
    // The choice fields' shared entries; /V from `value`.
    std::unique_ptr<core::TqzPDIndirectRef> CreateChoiceDict(TqzPDFormField& field, std::string& fontName,
                                                             const std::u16string& value, bool sorted);
    // Enters `dict` in the form's calculation order.
    void JoinCalculationOrder(const core::TqzPDDictionary& dict);
    // /DR /Font gets the appearance's font from the page, and /Helv and
    // /ZaDb for viewers that remake appearances.
    void AddFormFonts(const std::string& fontName);
    // The document's field element over the new dictionary, listed in the
    // catalog and the page.
    void BindField(TqzPDFormField& field, core::TqzPDDictionary& dict);

    document::TqzPDPage& FPage;
    // Set when /AA got a calculation; the field then enters /CO.
    bool FCOEntryRequired = false;
};

}  // namespace qz::forms
