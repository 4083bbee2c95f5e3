#pragma once
// TqzFormField: the older single wrapper the component hands out for a form
// field of any kind (GetFormField) and flattens. Every property reads or
// writes the model field at once; texts are UTF-8 (names and the default
// value stand in the file as 8-bit text).
//
// The wrapper borrows the document's model field (never frees it) and owns
// its font description, its border attribute and the allowed-values list.
// Without a model field, reads answer empty, 0 or False and writes do
// nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/FormFieldTypes.h"
#include "core/PDFUtils.h"

namespace qz::forms {
class TqzPDFormField;
}  // namespace qz::forms

namespace qz::component {

// The option texts of a list box, combo box (display texts) or radio button
// (on-state names); none for other kinds.
std::optional<std::vector<std::string>> FieldOptions(forms::TqzPDFormField& field);

class TqzFormField {
public:
    TqzFormField() = default;
    TqzFormField(const TqzFormField&) = delete;
    TqzFormField& operator=(const TqzFormField&) = delete;

    // The page of the field, 1-based (set by the component's lookups).
    int32_t GetPageNum() const { return FPageNum; }
    void SetPageNum(int32_t value) { FPageNum = value; }
    forms::TqzPDFormField* GetFormField() const { return FFormField; }
    void SetFormField(forms::TqzPDFormField* value) { FFormField = value; }

    std::string GetFieldName() const;
    void SetFieldName(const std::string& value);
    // The dotted full name.
    std::string GetQualifiedName() const;
    std::string GetDefaultValue() const;
    void SetDefaultValue(const std::string& value);
    std::string GetFieldValue() const;
    void SetFieldValue(const std::string& value);
    // The alternate name (/TU).
    std::string GetFieldDescription() const;
    void SetFieldDescription(const std::string& value);
    TqzPDFFormFieldType GetFieldType() const;

    // Text fields only: others read 0 or False and ignore writes.
    int32_t GetMaxLen() const;
    void SetMaxLen(int32_t value);
    bool GetIsComb() const;
    void SetIsComb(bool value);
    bool GetMultiLine() const;
    void SetMultiLine(bool value);

    // Radio buttons only: their items and on-state names; others 0 and "".
    int32_t GetOptionCount() const;
    std::string GetOptions(int32_t Index) const;
    void SetOptions(int32_t /*AIndex*/, const std::string& /*AValue*/) {}

    // The option texts of a list box, combo box or radio button, remade on
    // each read and kept by the wrapper until the next; none for other
    // kinds. Writing sets option i of such a field to line i.
    const std::vector<std::string>* GetAllowedValues();
    void SetAllowedValues(const std::vector<std::string>& values);

    // The field font, refreshed from the model on each read.
    const TqzFontInfo& GetDefaultFont();
    TqzPDFieldJustification GetJustification() const;
    void SetJustification(TqzPDFieldJustification value);
    bool GetReadOnly() const;
    void SetReadOnly(bool value);
    bool GetTransparent() const;
    void SetTransparent(bool value);
    TqzPDFormFieldOrientation GetOrientation() const;

    // Not afpInvisible; writing True clears afpInvisible and afpHidden,
    // writing False sets both.
    bool GetVisible() const;
    void SetVisible(bool value);
    // afpPrint; writing sets one of afpPrint and afpNoPrint.
    bool GetPrintable() const;
    void SetPrintable(bool value);
    bool GetRequired() const;
    void SetRequired(bool value);
    // The URL of the field's first action when that submits the form; "" and
    // no change otherwise.
    std::string GetSubmitURL() const;
    void SetSubmitURL(const std::string& value);
    // The widget rectangle in points, y down from the page top.
    core::TqzRect GetFieldRect() const;
    // The annotation flags as a set; reading ignores locked contents.
    TqzAdditionalPreferences GetAdditionalPreferences() const;
    void SetAdditionalPreferences(TqzAdditionalPreferences value);
    // Gray and CMYK backgrounds read as the RGB colour they show.
    platform::TColor GetBackgroundColor() const;
    void SetBackgroundColor(platform::TColor value);
    // Reading copies the widget's border width and style into the held
    // attribute; writing copies the given one's into the widget.
    const TqzBorderAttribute& GetBorderAttribute();
    void SetBorderAttribute(const TqzBorderAttribute& value);

    // A check box's state; nothing for other kinds.
    bool GetIsChecked() const;
    void SetIsChecken(bool Value);

    // Have the signature field sign with the PFX file when the document is
    // saved; platform::Exception for a field of another kind. `ADateTime` in
    // days since 1899-12-30.
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, const std::string& AReason,
              const std::string& ALocation, const std::string& AContactInfo);
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
              const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo);

private:
    int32_t FPageNum = 0;
    TqzBorderAttribute FBorderAttribute;
    TqzFontInfo FDefaultFont;
    std::optional<std::vector<std::string>> FAllowedValues;
    forms::TqzPDFormField* FFormField = nullptr;
};

}  // namespace qz::component
