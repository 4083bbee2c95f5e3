/*
 * Shared fixtures for the page-side field tests. RefNumbers turns a form array into the object
 * numbers it refers to, and every check of /Fields, /Annots, /Kids and /CO goes through it.
 * PageFieldsTest extends PageAnnotsTest: SetUp registers the forms factories, then opens a
 * one-page document and wraps its page in a TqzPDPageFields. The static builders make unwritten
 * text, radio and calculated fields for a test to add through fields_. The readers return empty
 * values, -1 or "<no dict>" when the /AcroForm dictionary or an entry is absent, so a failing
 * expectation prints instead of crashing.
 */
#pragma once
// What the page-side field tests share: a loaded one-page document with its
// page's field operations, field objects of each kind ready to be written,
// and readers of the form's dictionaries.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "document/PDAction.h"
#include "document/PDCatalog.h"
#include "forms/FormsSetup.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/fields/PageFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/tests/PageAnnotTestSupport.h"
#include "testing/TempDir.h"

namespace qz::forms::testing {

// The object numbers an array refers to, in order (0 for a direct entry).
inline std::vector<uint32_t> RefNumbers(const core::TqzPDArray* array) {
    // A null array, such as a missing key passed through FormArray, gives an empty vector, so
    // tests can compare it with an empty list.
    std::vector<uint32_t> numbers;
    if (array == nullptr) return numbers;
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        // The entry is checked with IsIndirectRef before its number is read, so a direct
        // dictionary in the array counts as 0 and not as some object's number.
        const core::TqzPDBaseObject* entry = array->GetRefObj(i);
        numbers.push_back(entry->IsIndirectRef() ? entry->GetObjNumber() : 0);
    }
    return numbers;
}

class PageFieldsTest : public PageAnnotsTest {
protected:
    // Each call rebuilds fields_ over the page_ that the base Open has just set, so fields_ works
    // on the newest document. The base class is called first because fields_ takes *page_.
    void Open(const std::vector<std::string>& annots = {}, const std::string& page = "",
              const std::string& catalog = "") {
        PageAnnotsTest::Open(annots, page, catalog);
        fields_ = std::make_unique<TqzPDPageFields>(*page_);
    }
    void SetUp() override {
        // A field to be signed reads its signer's name through the signing
        // the forms layer registers.
        RegisterFormsFactories();
        // Every test therefore starts with a document already open and fields_ ready; a test that
        // calls Open again gets a new document in place of this one.
        Open();
    }

    core::TqzPDDictionary* Form() const { return doc_->GetCatalog()->GetAcroFormFieldDict(); }
    // This is null when the catalog has no /AcroForm, the key is absent, or its value is not an
    // array; RefNumbers then yields an empty vector.
    core::TqzPDArray* FormArray(const char* key) const {
        core::TqzPDBaseObject* value = Form() != nullptr ? Form()->LookUp(key) : nullptr;
        return value != nullptr && value->IsArray() ? static_cast<core::TqzPDArray*>(value) : nullptr;
    }
    std::vector<uint32_t> FieldNumbers() const { return RefNumbers(FormArray("Fields")); }
    std::vector<uint32_t> AnnotNumbers() const { return RefNumbers(Annots()); }
    // The dictionary of the field written last (the last /Fields entry).
    core::TqzPDDictionary* LastField() const {
        const std::vector<uint32_t> numbers = FieldNumbers();
        return numbers.empty() ? nullptr : Dict(numbers.back());
    }
    static core::TqzPDDictionary* Sub(core::TqzPDDictionary* dict, const char* key) {
        core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp(key) : nullptr;
        return value != nullptr && value->IsDict() ? static_cast<core::TqzPDDictionary*>(value) : nullptr;
    }
    // Returns -1 when there is no dictionary; otherwise it returns whatever Number makes of the
    // looked-up value.
    static double Int(core::TqzPDDictionary* dict, const char* key) {
        return dict != nullptr ? Number(dict->LookUp(key)) : -1;
    }
    // The "<no dict>" text keeps a missing dictionary apart from one whose entry reads as empty.
    static std::string Text(core::TqzPDDictionary* dict, const char* key) {
        return dict != nullptr ? BytesOf(dict->LookUp(key)) : "<no dict>";
    }
    static std::string NameAt(core::TqzPDDictionary* dict, const char* key) {
        return dict != nullptr ? NameOf(dict->LookUp(key)) : "<no dict>";
    }
    // This is false unless /NeedAppearances is present and is a boolean set to true; a missing
    // form or a value of another type also gives false.
    bool NeedAppearances() const {
        const core::TqzPDBaseObject* value = Form() != nullptr ? Form()->LookUp("NeedAppearances") : nullptr;
        return value != nullptr && value->IsBoolean() && static_cast<const core::TqzPDBoolean*>(value)->GetValue();
    }

    // The rectangle arguments go to TqzPDRect in the order left, top, right, bottom, and every
    // made field gets an 8-point black font.
    template <class Field>
    static std::unique_ptr<Field> Make(const std::string& name, double left, double top, double right,
                                       double bottom) {
        auto field = std::make_unique<Field>();
        field->SetFieldName(name);
        field->SetRect(core::TqzPDRect(left, top, right, bottom));
        field->GetFont().SetSize(8);
        field->GetFont().SetColor(platform::clBlack);
        return field;
    }
    static std::unique_ptr<TqzPDFormTextField> TextField(const std::string& name, const std::u16string& value = u"") {
        auto field = Make<TqzPDFormTextField>(name, 100, 100, 200, 120);
        field->SetValue(value);
        return field;
    }
    // Item i sits at x 100+20i, 12 units square, with value "opt" followed by the digit '1'+i.
    // With two items that gives opt1 at 100..112 and opt2 at 120..132. Values stay single digits
    // only up to nine items.
    static std::unique_ptr<TqzPDFormRadioButton> Radio(const std::string& name, int32_t items) {
        auto radio = Make<TqzPDFormRadioButton>(name, 100, 100, 200, 120);
        for (int32_t i = 0; i < items; ++i) {
            auto item = std::make_unique<TqzPDRadioItem>();
            item->SetRect(core::TqzPDRect(100.0 + 20 * i, 100, 112.0 + 20 * i, 112));
            item->SetValue(u"opt" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
            radio->AddRadioItem(std::move(item));
        }
        return radio;
    }

    // A text field whose value is calculated by a script.
    static std::unique_ptr<TqzPDFormTextField> CalculatedField(const std::string& name) {
        auto field = TextField(name);
        auto action = std::make_unique<document::TqzPDJavaScriptAction>();
        action->SetJavaScript("calc()");
        field->GetActions().push_back(std::move(action));
        field->GetTriggers() = {TqzFormFieldActionTriggers::fftCalculate};
        return field;
    }
    // The document saved in full as `name` in `dir`.
    std::filesystem::path SaveIn(const qz::testing::TempDir& dir, const std::string& name) {
        const std::filesystem::path path = dir.File(name);
        document::TqzPDSaveFlags flags;
        flags.Full = true;
        doc_->SaveDocument(path, flags);
        return path;
    }

    // Rebuilt by each Open. A test that swaps doc_ or page_ by hand must also rebuild this.
    std::unique_ptr<TqzPDPageFields> fields_;
};

}  // namespace qz::forms::testing
