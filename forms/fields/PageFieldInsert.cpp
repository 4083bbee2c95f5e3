// Writing a new form field into its page: the field dictionary of its kind
// (with the radio button's kid widgets), its widget entries, its entry in
// the form's /Fields and in the page's /Annots, the form's /DR fonts, and
// the field element read back over what was written.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/FormsFactories.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/fields/FieldAppearance.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/fields/PageFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/CodePage.h"

namespace qz::forms {

using document::AsDictionary;
using document::PutEntry;
using page_annots::Literal;
using page_annots::Name;
using page_annots::Sane;

namespace {

std::unique_ptr<core::TqzPDInteger> Int(int32_t value) { return std::make_unique<core::TqzPDInteger>(value); }

std::unique_ptr<core::TqzPDIndirectRef> RefTo(const core::TqzPDBaseObject& object) {
    return std::make_unique<core::TqzPDIndirectRef>(object.GetObjNumber(), object.GetGenNumber());
}

std::unique_ptr<core::TqzPDArray> Reals(core::TqzParentDocument* doc, const std::vector<double>& values) {
    auto array = std::make_unique<core::TqzPDArray>(doc);
    for (double value : values) array->Add(std::make_unique<core::TqzPDReal>(Sane(value)));
    return array;
}

// /BG and /BC: the first three components (a grey or CMYK colour as it is
// held), none for a transparent colour.
std::unique_ptr<core::TqzPDArray> MKColor(core::TqzParentDocument* doc, const TqzPDColorValue& color) {
    if (color.ColorSpace == document::TqzPDColorSpaceType::Transparent) return Reals(doc, {});
    return Reals(doc, {color.Value[0], color.Value[1], color.Value[2]});
}

// A text as 8-bit text when the code page holds every character of it, else
// as UTF-16 with a byte-order mark, so that no character is lost.
std::unique_ptr<core::TqzPDString> TextString(const std::u16string& text) {
    std::string bytes = platform::Utf16ToCodePage(text);
    if (platform::CodePageToUtf16(bytes) == text) return Literal(bytes);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex = "FEFF";
    for (char16_t unit : text) {
        const auto value = static_cast<uint16_t>(unit);
        for (int shift = 12; shift >= 0; shift -= 4) hex += kDigits[(value >> shift) & 0x0F];
    }
    return std::make_unique<core::TqzPDString>(hex, true);
}

std::string_view TriggerKey(TqzFormFieldActionTriggers trigger) {
    switch (trigger) {
        case TqzFormFieldActionTriggers::fftOnEnter: return "E";
        case TqzFormFieldActionTriggers::fftOnExit: return "X";
        case TqzFormFieldActionTriggers::fftMouseDown: return "D";
        case TqzFormFieldActionTriggers::fftMouseUp: return "U";
        case TqzFormFieldActionTriggers::fftGotFocus: return "Fo";
        case TqzFormFieldActionTriggers::fftLostFocus: return "Bl";
        case TqzFormFieldActionTriggers::fftOnKeyPress: return "K";
        case TqzFormFieldActionTriggers::fftFormat: return "F";
        case TqzFormFieldActionTriggers::fftValidate: return "V";
        case TqzFormFieldActionTriggers::fftCalculate: return "C";
    }
    return "E";
}

// Appends `next` to the /Next of `first`: a second action of one trigger
// runs after the first instead of taking its key twice.
void ChainAction(core::TqzPDDictionary& first, std::unique_ptr<core::TqzPDDictionary> next) {
    core::TqzPDBaseObject* present = first.LookupRefObj("Next");
    if (present == nullptr || present->IsNull()) {
        PutEntry(first, "Next", std::move(next));
        return;
    }
    if (present->IsArray()) {
        static_cast<core::TqzPDArray*>(present)->Add(std::move(next));
        present->SetIsChanged(true);
        return;
    }
    auto chain = std::make_unique<core::TqzPDArray>(first.GetParentDoc());
    chain->Add(first.LookupRefObjClone("Next"));
    chain->Add(std::move(next));
    PutEntry(first, "Next", std::move(chain));
}

// A choice field's /V: each selected item (items of a multiple selection
// end in CR) as its option's export value, several as an array.
std::unique_ptr<core::TqzPDBaseObject> ChoiceValue(
    const std::u16string& value, const std::vector<std::pair<std::u16string, std::u16string>>& options) {
    std::vector<std::u16string> items;
    size_t start = 0;
    while (start < value.size()) {
        const size_t end = std::min(value.find(u'\r', start), value.size());
        items.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    for (std::u16string& item : items) {
        for (const auto& [display, exported] : options) {
            if (item == display && !exported.empty()) {
                item = exported;
                break;
            }
        }
    }
    if (items.size() < 2) return TextString(items.empty() ? std::u16string() : items.front());
    auto array = std::make_unique<core::TqzPDArray>();
    for (const std::u16string& item : items) array->Add(TextString(item));
    return array;
}

TqzPDFormFieldOrientation OrientationOf(int32_t rotate, TqzPDFormFieldOrientation current) {
    switch (rotate) {
        case 0: return TqzPDFormFieldOrientation::ffo0;
        case 90: return TqzPDFormFieldOrientation::ffo90;
        case 180: return TqzPDFormFieldOrientation::ffo180;
        case 270: return TqzPDFormFieldOrientation::ffo270;
        default: return current;
    }
}

int32_t RotationNumber(TqzPDFormFieldOrientation orientation) {
    switch (orientation) {
        case TqzPDFormFieldOrientation::ffo90: return 90;
        case TqzPDFormFieldOrientation::ffo180: return 180;
        case TqzPDFormFieldOrientation::ffo270: return 270;
        case TqzPDFormFieldOrientation::ffo0: break;
    }
    return 0;
}

// A standard 14 font of the form's default resources.
std::unique_ptr<core::TqzPDDictionary> StandardFont(core::TqzParentDocument* doc, std::string_view baseFont,
                                                    bool winAnsi) {
    auto font = std::make_unique<core::TqzPDDictionary>(doc);
    font->Add("Type", Name("Font"));
    font->Add("Subtype", Name("Type1"));
    font->Add("BaseFont", Name(baseFont));
    if (winAnsi) font->Add("Encoding", Name("WinAnsiEncoding"));
    return font;
}

}  // namespace

EFieldPageError::EFieldPageError(int32_t pageNumber)
    : platform::Exception("Invalid page number (" + std::to_string(pageNumber) + ")") {}

TqzPDPageFields::TqzPDPageFields(document::TqzPDPage& page) : FPage(page) {}

document::TqzPDBaseDoc& TqzPDPageFields::BaseDoc() const {
    document::TqzPDDocument* document = FPage.GetDocument();
    if (document == nullptr || document->GetBaseDoc() == nullptr) throw core::ExBadRootObj();
    return *document->GetBaseDoc();
}

// ---- the form ----

void TqzPDPageFields::CheckForm() const {
    if (FPage.GetDict() == nullptr) throw document::ExBadPage();
    core::TqzPDDictionary* root = BaseDoc().GetDocRoot();
    const core::TqzPDBaseObject* stored = root->LookupRefObj("AcroForm");
    if (stored == nullptr || stored->IsNull()) return;
    const core::TqzPDDictionary* form = AsDictionary(root->LookUp("AcroForm"));
    if (form == nullptr) throw EAcroFormError(EAcroFormError::kAcroForm);
    const core::TqzPDBaseObject* fields = form->LookUp("Fields");
    if (fields != nullptr && !fields->IsNull() && !fields->IsArray()) throw EAcroFormError(EAcroFormError::kFields);
    const core::TqzPDBaseObject* resources = form->LookUp("DR");
    if (resources == nullptr || resources->IsNull()) return;
    if (!resources->IsDict()) throw EAcroFormError(EAcroFormError::kResources);
    const core::TqzPDBaseObject* fonts = static_cast<const core::TqzPDDictionary*>(resources)->LookUp("Font");
    if (fonts != nullptr && !fonts->IsNull() && !fonts->IsDict()) throw EAcroFormError(EAcroFormError::kResources);
}

core::TqzPDDictionary& TqzPDPageFields::EnsureAcroForm() {
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    core::TqzPDDictionary* root = baseDoc.GetDocRoot();
    if (core::TqzPDDictionary* form = AsDictionary(root->LookUp("AcroForm"))) return *form;
    core::TqzPDDictionary& form = NewFieldDict();
    PutEntry(*root, "AcroForm", RefTo(form));
    root->SetIsChanged(true);
    return form;
}

core::TqzPDDictionary& TqzPDPageFields::NewFieldDict() {
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    core::TqzPDBaseObject* added = baseDoc.AddNewObject(std::make_unique<core::TqzPDDictionary>(&baseDoc));
    added->SetIsChanged(true);
    return static_cast<core::TqzPDDictionary&>(*added);
}

void TqzPDPageFields::ListInAnnots(const core::TqzPDDictionary& dict) {
    core::TqzPDDictionary& pageDict = *FPage.GetDict();
    core::TqzPDBaseObject* annots = pageDict.LookUp("Annots");
    if (annots != nullptr && annots->IsArray()) {
        static_cast<core::TqzPDArray*>(annots)->Add(RefTo(dict));
        annots->SetIsChanged(true);
    } else {
        auto array = std::make_unique<core::TqzPDArray>(&BaseDoc());
        // Whatever stood there is kept, first in the new array.
        const core::TqzPDBaseObject* stored = pageDict.LookupRefObj("Annots");
        if (stored != nullptr && !stored->IsNull()) array->Add(pageDict.LookupRefObjClone("Annots"));
        array->Add(RefTo(dict));
        PutEntry(pageDict, "Annots", std::move(array));
    }
    pageDict.SetIsChanged(true);
}

void TqzPDPageFields::AddFormField(TqzPDFormField& field) {
    CheckForm();
    // An appearance that shows the signer's name reads it from the
    // certificate file: one that cannot be opened is refused here, before
    // anything is written, not half-way through.
    if (auto* signing = dynamic_cast<TqzPDSignatureField*>(&field)) {
        const TqzPDSignature& values = signing->GetSignature();
        if (!values.GetPFXFileName().empty() && values.GetSigDispOptions().Has(TqzSigDisplayOption::sdoName)) {
            document::SignerNameThroughRegistry(values.GetPFXFileName(), values.GetPFXPassword());
        }
    }
    document::TqzPDDocument* document = FPage.GetDocument();
    document::TqzPDCatalog* catalog = document != nullptr ? document->GetCatalog() : nullptr;
    if (catalog == nullptr) throw core::ExBadRootObj();
    // The form's field list and the page's annotation list are read as they
    // stand before anything is written, so that the new field joins each
    // once, as the element made below.
    catalog->GetFormFieldList();
    FPage.GetAnnots();

    core::TqzPDDictionary& form = EnsureAcroForm();
    field.SetOrientation(OrientationOf(FPage.GetRotate(), field.GetOrientation()));
    auto* signature = dynamic_cast<TqzPDSignatureField*>(&field);
    if (signature != nullptr && form.LookupRefObj("SigFlags") == nullptr) form.Add("SigFlags", Int(3));
    core::TqzPDBaseObject* fieldsObject = form.LookUp("Fields");
    if (fieldsObject == nullptr || !fieldsObject->IsArray()) {
        PutEntry(form, "Fields", std::make_unique<core::TqzPDArray>(&BaseDoc()));
        fieldsObject = form.LookUp("Fields");
    }
    auto& fields = static_cast<core::TqzPDArray&>(*fieldsObject);
    document::WriteBoolEntry(form, "NeedAppearances", true);
    form.SetIsChanged(true);

    std::string fontName;
    std::unique_ptr<core::TqzPDIndirectRef> reference;
    bool radio = false;
    if (auto* button = dynamic_cast<TqzPDFormPushButton*>(&field)) {
        reference = CreatePushButtonDict(*button, fontName);
    } else if (auto* check = dynamic_cast<TqzPDFormCheckBox*>(&field)) {
        reference = CreateCheckBoxDict(*check, fontName);
    } else if (auto* radioButton = dynamic_cast<TqzPDFormRadioButton*>(&field)) {
        radio = true;
        reference = CreateRadioBtnDict(*radioButton, fontName);
    } else if (auto* text = dynamic_cast<TqzPDFormTextField*>(&field)) {
        reference = CreateTextFieldDict(*text, fontName);
    } else if (auto* combo = dynamic_cast<TqzPDFormComboBox*>(&field)) {
        reference = CreateComboBoxDict(*combo, fontName);
    } else if (auto* list = dynamic_cast<TqzPDFormListBox*>(&field)) {
        reference = CreateListBoxDict(*list, fontName);
    } else if (signature != nullptr) {
        // A signed document must not ask viewers to redraw its fields.
        document::WriteBoolEntry(form, "NeedAppearances", false);
        reference = CreateSigFieldDict(*signature, fontName);
    }
    if (reference == nullptr) return;

    core::TqzPDDictionary& dict = static_cast<core::TqzPDDictionary&>(*BaseDoc().GetObject(reference->GetObjNumber()));
    // A field that got a calculation action enters the calculation order.
    if (FCOEntryRequired) {
        FCOEntryRequired = false;
        JoinCalculationOrder(dict);
    }
    fields.Add(std::move(reference));
    fields.SetIsChanged(true);
    if (!radio) ListInAnnots(dict);
    AddFormFonts(fontName);
    BindField(field, dict);
}

void TqzPDPageFields::JoinCalculationOrder(const core::TqzPDDictionary& dict) {
    core::TqzPDDictionary& form = EnsureAcroForm();
    core::TqzPDBaseObject* order = form.LookUp("CO");
    if (order == nullptr || order->IsNull()) {
        auto array = std::make_unique<core::TqzPDArray>(&BaseDoc());
        array->Add(RefTo(dict));
        PutEntry(form, "CO", std::move(array));
    } else if (order->IsArray()) {
        static_cast<core::TqzPDArray*>(order)->Add(RefTo(dict));
        order->SetIsChanged(true);
    }
    form.SetIsChanged(true);
}

void TqzPDPageFields::AddFormFonts(const std::string& fontName) {
    core::TqzPDDictionary& form = EnsureAcroForm();
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    core::TqzPDDictionary* resources = AsDictionary(form.LookUp("DR"));
    if (resources == nullptr) {
        PutEntry(form, "DR", std::make_unique<core::TqzPDDictionary>(&baseDoc));
        resources = AsDictionary(form.LookUp("DR"));
    }
    core::TqzPDDictionary* fonts = AsDictionary(resources->LookUp("Font"));
    if (fonts == nullptr) {
        PutEntry(*resources, "Font", std::make_unique<core::TqzPDDictionary>(&baseDoc));
        fonts = AsDictionary(resources->LookUp("Font"));
    }
    // The appearance's font, from the page's own resources.
    core::TqzPDDictionary* pageResources = AsDictionary(FPage.GetDict()->LookUp("Resources"));
    core::TqzPDDictionary* pageFonts = pageResources != nullptr ? AsDictionary(pageResources->LookUp("Font")) : nullptr;
    if (!fontName.empty() && pageFonts != nullptr && fonts->LookupRefObj(fontName) == nullptr) {
        const core::TqzPDBaseObject* entry = pageFonts->LookupRefObj(fontName);
        if (entry != nullptr) fonts->Add(fontName, pageFonts->LookupRefObjClone(fontName));
    }
    // What a default appearance falls back on, and the marks of check boxes
    // and radio buttons, for viewers that remake appearances.
    const std::pair<std::string_view, std::string_view> standard[] = {{"Helv", "Helvetica"},
                                                                      {"ZaDb", "ZapfDingbats"}};
    for (const auto& [resourceName, baseFont] : standard) {
        if (fonts->LookupRefObj(resourceName) != nullptr) continue;
        core::TqzPDBaseObject* font = baseDoc.AddNewObject(StandardFont(&baseDoc, baseFont, resourceName == "Helv"));
        font->SetIsChanged(true);
        fonts->Add(resourceName, RefTo(*font));
    }
    fonts->SetIsChanged(true);
    resources->SetIsChanged(true);
}

void TqzPDPageFields::BindField(TqzPDFormField& field, core::TqzPDDictionary& dict) {
    document::TqzPDDocument* document = FPage.GetDocument();
    core::TqzPDDictionary& form = EnsureAcroForm();
    core::TqzPDDictionary* resources = AsDictionary(form.LookUp("DR"));
    document::TqzFormFieldVals values;
    values.FieldName = field.GetFieldName();
    document::ReadStringEntry(dict, "DA", values.DAValue);
    values.FontDict = resources != nullptr ? resources->LookUp("Font") : nullptr;
    core::TqzPDElement* element = MakeFieldElement(*document, &FPage, &dict, values);
    if (element == nullptr) return;
    document->GetCatalog()->AddFormFieldElement(element);
    if (std::vector<core::TqzPDElement*>* list = FPage.GetAnnots()) {
        if (std::find(list->begin(), list->end(), element) == list->end()) list->push_back(element);
    }
}

// ---- widget entries ----

core::TqzPDRect TqzPDPageFields::GetWidgetRect(const core::TqzPDRect& rect, TqzPDFormFieldOrientation orientation) {
    // The box the page shows: coordinates are taken from its corner.
    core::TqzPDRect* box = FPage.GetCropBox();
    if (box == nullptr) box = FPage.GetMediaBox();
    const double height = FPage.GetPageHeight();
    double left = 0;
    double bottom = 0;
    double top = height;
    if (box != nullptr) {
        left = Sane(std::min(box->GetLeft(), box->GetRight()));
        bottom = Sane(std::min(box->GetTop(), box->GetBottom()));
        top = Sane(std::max(box->GetTop(), box->GetBottom()));
    }
    if (orientation == TqzPDFormFieldOrientation::ffo0) {
        return {left + Sane(rect.GetLeft()), top - Sane(rect.GetTop()), left + Sane(rect.GetRight()),
                top - Sane(rect.GetBottom())};
    }
    const core::TqzPDRect turned = GetTransformedRect(
        core::TqzPDRect(Sane(rect.GetLeft()), Sane(rect.GetTop()), Sane(rect.GetRight()), Sane(rect.GetBottom())),
        orientation, FPage.GetPageWidth(), height);
    return {left + turned.GetLeft(), bottom + turned.GetTop(), left + turned.GetRight(), bottom + turned.GetBottom()};
}

void TqzPDPageFields::AddCommonWidgetEntries(TqzPDFormField& field, core::TqzPDDictionary& dict) {
    core::TqzParentDocument* doc = &BaseDoc();
    dict.Add("Type", Name("Annot"));
    dict.Add("Subtype", Name("Widget"));
    const core::TqzPDRect* rect = field.GetRect();
    const core::TqzPDRect placed =
        GetWidgetRect(rect != nullptr ? *rect : core::TqzPDRect(0, 0, 0, 0), field.GetOrientation());
    dict.Add("Rect", Reals(doc, {placed.GetLeft(), placed.GetTop(), placed.GetRight(), placed.GetBottom()}));
    dict.Add("BS", page_annots::BorderDict(doc, field));
    if (dynamic_cast<TqzPDRadioItem*>(&field) != nullptr) return;
    dict.Add("T", Literal(field.GetFieldName()));
    dict.Add("TU", Literal(field.GetAltFieldName()));
}

void TqzPDPageFields::SetWidgetFlagBits(TqzPDFormField& field, int32_t& Ff, int32_t& F) {
    namespace ff = field_flags;
    F = 4;
    Ff = 0;
    const TqzAcroFieldPreferences preferences = field.GetPreferences();
    if (preferences.Has(TqzAcroFieldPreferencesType::afpdReadOnly) || field.GetIsReadOnly()) Ff |= ff::kReadOnly;
    if (preferences.Has(TqzAcroFieldPreferencesType::afpdRequired)) Ff |= ff::kRequired;
    if (preferences.Has(TqzAcroFieldPreferencesType::afpdNoExport)) Ff |= ff::kNoExport;
    const auto setIf = [&Ff](bool on, int32_t bit) { Ff = on ? (Ff | bit) : (Ff & ~bit); };
    if (dynamic_cast<TqzPDFormPushButton*>(&field) != nullptr) {
        Ff |= ff::kPushButton;
    } else if (auto* text = dynamic_cast<TqzPDFormTextField*>(&field)) {
        setIf(text->GetIsPasswordField(), ff::kPassword);
        setIf(text->GetIsMultiLine(), ff::kMultiline);
        setIf(text->GetIsFileSelect(), ff::kFileSelect);
        setIf(text->GetIsDoNotSpellCheck(), ff::kDoNotSpellCheck);
        setIf(text->GetIsDoNotScroll(), ff::kDoNotScroll);
        // Comb boxes need a length to divide the width by.
        if (text->GetIsComb() && text->GetMaxLength() > 0) {
            Ff &= ~(ff::kMultiline | ff::kPassword | ff::kFileSelect);
            Ff |= ff::kComb;
        }
    } else if (auto* combo = dynamic_cast<TqzPDFormComboBox*>(&field)) {
        Ff |= ff::kCombo;
        setIf(combo->GetIsSortedList(), ff::kSort);
        setIf(combo->GetIsEditable(), ff::kEdit);
        setIf(combo->GetIsDoNotSpellCheck(), ff::kDoNotSpellCheck);
    } else if (auto* list = dynamic_cast<TqzPDFormListBox*>(&field)) {
        setIf(list->GetIsSortedList(), ff::kSort);
        setIf(list->GetIsMultiSelect(), ff::kMultiSelect);
    }
    // Every flag but locked contents; print always.
    F |= static_cast<int32_t>(field.GetFlags().Bits() & 0x1FFu);
}

void TqzPDPageFields::InsertMKDictEntries(TqzPDFormField& field, core::TqzPDDictionary& mk) {
    core::TqzParentDocument* doc = &BaseDoc();
    if (field.GetTransparent()) {
        mk.Add("BG", Reals(doc, {}));
        document::WriteBoolEntry(EnsureAcroForm(), "NeedAppearances", true);
    } else {
        mk.Add("BG", MKColor(doc, field.GetBackGroundColor()));
    }
    mk.Add("BC", MKColor(doc, field.GetBorderColor()));
    mk.Add("R", Int(RotationNumber(field.GetOrientation())));
    if (auto* button = dynamic_cast<TqzPDFormPushButton*>(&field)) {
        mk.Add("AC", Literal(button->GetDownCaption()));
        mk.Add("RC", Literal(button->GetRollOverCaption()));
        mk.Add("CA", Literal(button->GetNormalCaption()));
    } else if (auto* check = dynamic_cast<TqzPDFormCheckBox*>(&field)) {
        mk.Add("CA", Literal(std::string(1, SymbolCharacter(check->GetSymbol()))));
    }
}

std::string TqzPDPageFields::DefaultAppearanceText(TqzPDFormField& field, const std::string& fontName) {
    const content::TqzFont& font = field.GetFont();
    platform::TColor color = font.GetColor();
    TqzPDPageAnnots::CheckSysColor(color);
    // Halves to even, as every size of the appearances is rounded.
    const double size = std::nearbyint(static_cast<double>(font.GetSize()) * 0.75);
    return "/" + (fontName.empty() ? std::string("Helv") : fontName) + " " +
           core::IntegerToString(static_cast<int64_t>(size)) + " Tf " +
           core::ColorToPDFColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color)) + " rg";
}

void TqzPDPageFields::InsertDADictEntries(TqzPDFormField& field, core::TqzPDDictionary& dict,
                                          const std::string& fontName) {
    dict.Add("DA", Literal(DefaultAppearanceText(field, fontName)));
}

std::unique_ptr<core::TqzPDDictionary> TqzPDPageFields::CreateFormFieldAActionDict(
    const std::vector<std::unique_ptr<document::TqzPDAction>>& actions,
    const std::vector<TqzFormFieldActionTriggers>& triggers) {
    return ActionDict(actions, triggers, 0);
}

std::unique_ptr<core::TqzPDDictionary> TqzPDPageFields::ActionDict(
    const std::vector<std::unique_ptr<document::TqzPDAction>>& actions,
    const std::vector<TqzFormFieldActionTriggers>& triggers, size_t first) {
    auto dict = std::make_unique<core::TqzPDDictionary>(&BaseDoc());
    for (size_t i = first; i < actions.size(); ++i) {
        if (actions[i] == nullptr) continue;
        const TqzFormFieldActionTriggers trigger =
            i < triggers.size() ? triggers[i] : TqzFormFieldActionTriggers::fftOnEnter;
        if (trigger == TqzFormFieldActionTriggers::fftCalculate) FCOEntryRequired = true;
        std::unique_ptr<core::TqzPDDictionary> action = FPage.CreateActionDict(*actions[i]);
        const std::string_view key = TriggerKey(trigger);
        if (core::TqzPDDictionary* earlier = AsDictionary(dict->LookUp(key))) {
            ChainAction(*earlier, std::move(action));
        } else {
            dict->Add(key, std::move(action));
        }
    }
    return dict;
}

void TqzPDPageFields::PutActions(TqzPDFormField& field, core::TqzPDDictionary& dict) {
    std::vector<std::unique_ptr<document::TqzPDAction>>& actions = field.GetActions();
    if (actions.empty()) return;
    dict.Add("AA", CreateFormFieldAActionDict(actions, field.GetTriggers()));
}

void TqzPDPageFields::PutMK(TqzPDFormField& field, core::TqzPDDictionary& dict) {
    auto mk = std::make_unique<core::TqzPDDictionary>(&BaseDoc());
    InsertMKDictEntries(field, *mk);
    dict.Add("MK", std::move(mk));
}

void TqzPDPageFields::PutAppearance(TqzPDFormField& field, core::TqzPDDictionary& dict, std::string& fontName,
                                   TqzPDRadioItem* item) {
    std::unique_ptr<core::TqzPDDictionary> appearance = CreatePageFieldAppDict(FPage, field, fontName, item);
    // No /AP rather than one without a normal appearance.
    if (appearance != nullptr && appearance->GetLength() > 0) dict.Add("AP", std::move(appearance));
}

void TqzPDPageFields::PutFlags(TqzPDFormField& field, core::TqzPDDictionary& dict) {
    int32_t Ff = 0;
    int32_t F = 0;
    SetWidgetFlagBits(field, Ff, F);
    dict.Add("Ff", Int(Ff));
    dict.Add("F", Int(F));
}

// ---- the kinds ----

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreatePushButtonDict(TqzPDFormPushButton& field,
                                                                              std::string& fontName) {
    core::TqzPDDictionary& dict = NewFieldDict();
    AddCommonWidgetEntries(field, dict);
    dict.Add("Q", Int(static_cast<int32_t>(field.GetJustification())));
    dict.Add("FT", Name("Btn"));
    PutFlags(field, dict);
    std::vector<std::unique_ptr<document::TqzPDAction>>& actions = field.GetActions();
    if (!actions.empty() && actions.front() != nullptr) {
        dict.Add("A", FPage.CreateActionDict(*actions.front()));
        // The button's press is its first action; the others keep their
        // triggers in /AA.
        if (actions.size() > 1) dict.Add("AA", ActionDict(actions, field.GetTriggers(), 1));
    }
    PutMK(field, dict);
    dict.Add("H", Name("P"));
    PutAppearance(field, dict, fontName, nullptr);
    InsertDADictEntries(field, dict, fontName);
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateCheckBoxDict(TqzPDFormCheckBox& field,
                                                                            std::string& fontName) {
    core::TqzPDDictionary& dict = NewFieldDict();
    AddCommonWidgetEntries(field, dict);
    dict.Add("Q", Int(static_cast<int32_t>(field.GetJustification())));
    PutFlags(field, dict);
    dict.Add("FT", Name("Btn"));
    PutActions(field, dict);
    dict.Add("H", Name("N"));
    const char* state = field.GetIsChecked() ? "Yes" : "Off";
    dict.Add("V", Name(state));
    dict.Add("AS", Name(state));
    dict.Add("DV", Name(state));
    PutAppearance(field, dict, fontName, nullptr);
    PutMK(field, dict);
    InsertDADictEntries(field, dict, fontName);
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateTextFieldDict(TqzPDFormTextField& field,
                                                                            std::string& fontName) {
    core::TqzPDDictionary& dict = NewFieldDict();
    AddCommonWidgetEntries(field, dict);
    dict.Add("Q", Int(static_cast<int32_t>(field.GetJustification())));
    PutActions(field, dict);
    PutMK(field, dict);
    PutAppearance(field, dict, fontName, nullptr);
    dict.Add("FT", Name("Tx"));
    InsertDADictEntries(field, dict, fontName);
    dict.Add("V", TextString(field.GetValue()));
    dict.Add("DV", Literal(field.GetDefaultValue()));
    if (field.GetMaxLength() > 0) dict.Add("MaxLen", Int(field.GetMaxLength()));
    PutFlags(field, dict);
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateChoiceDict(TqzPDFormField& field,
                                                                         std::string& fontName,
                                                                         const std::u16string& value, bool sorted) {
    auto& choice = static_cast<TqzPDFormChoiceBox&>(field);
    core::TqzPDDictionary& dict = NewFieldDict();
    AddCommonWidgetEntries(field, dict);
    dict.Add("Q", Int(static_cast<int32_t>(field.GetJustification())));
    PutActions(field, dict);
    // Display text and export value of each option; a sorted list is
    // written in order, the value having been chosen already.
    std::vector<std::pair<std::u16string, std::u16string>> options;
    const int32_t count = std::min(choice.GetOptionCount(), kMaxFieldOptions);
    for (int32_t i = 0; i < count; ++i) options.emplace_back(choice.GetOptions(i), choice.GetExportOptions(i));
    if (sorted) {
        std::stable_sort(options.begin(), options.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    auto opt = std::make_unique<core::TqzPDArray>(&BaseDoc());
    for (const auto& [display, exported] : options) {
        if (exported.empty() || exported == display) {
            opt->Add(TextString(display));
        } else {
            auto pair = std::make_unique<core::TqzPDArray>(&BaseDoc());
            pair->Add(TextString(exported));
            pair->Add(TextString(display));
            opt->Add(std::move(pair));
        }
    }
    dict.Add("Opt", std::move(opt));
    dict.Add("FT", Name("Ch"));
    PutMK(field, dict);
    PutAppearance(field, dict, fontName, nullptr);
    InsertDADictEntries(field, dict, fontName);
    dict.Add("V", ChoiceValue(value, options));
    dict.Add("DV", Literal(field.GetDefaultValue()));
    PutFlags(field, dict);
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateComboBoxDict(TqzPDFormComboBox& field,
                                                                           std::string& fontName) {
    // The value set is the selection; without one, the selected option's
    // export value, taken before a sorted list is reordered.
    std::u16string value = field.GetValue();
    const int32_t selected = field.GetSelectedItemIndex();
    if (value.empty() && selected >= 0 && selected < field.GetOptionCount()) value = field.GetExportOptions(selected);
    return CreateChoiceDict(field, fontName, value, field.GetIsSortedList());
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateListBoxDict(TqzPDFormListBox& field,
                                                                          std::string& fontName) {
    return CreateChoiceDict(field, fontName, field.GetValue(), field.GetIsSortedList());
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateSigFieldDict(TqzPDSignatureField& field,
                                                                           std::string& fontName) {
    core::TqzPDDictionary& dict = NewFieldDict();
    AddCommonWidgetEntries(field, dict);
    PutMK(field, dict);
    PutAppearance(field, dict, fontName, nullptr);
    dict.Add("FT", Name("Sig"));
    dict.Add("P", RefTo(*FPage.GetDict()));
    // A field to be signed gets the placeholder the writer fills.
    const TqzPDSignature& signature = field.GetSignature();
    if (!signature.GetPFXFileName().empty()) dict.Add("V", CreateSigDictionary(BaseDoc(), signature));
    PutFlags(field, dict);
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageFields::CreateRadioBtnDict(TqzPDFormRadioButton& field,
                                                                           std::string& fontName) {
    core::TqzPDDictionary& dict = NewFieldDict();
    const std::string& defaultValue = field.GetDefaultValue();
    if (!defaultValue.empty()) dict.Add("DV", Name(defaultValue));
    // The value is the selected item's, whatever the no-toggle-to-off flag.
    const int32_t selected = field.GetSelectedItemIndex();
    const bool hasSelection = selected >= 0 && selected < field.GetItemCount();
    dict.Add("V", Name(hasSelection ? field.GetOptions(selected) : std::string("Off")));
    dict.Add("FT", Name("Btn"));
    dict.Add("T", Literal(field.GetFieldName()));
    dict.Add("TU", Literal(field.GetAltFieldName()));
    for (const std::unique_ptr<TqzPDRadioItem>& item : field.GetRadioItems()) {
        if (item != nullptr) item->SetOrientation(field.GetOrientation());
    }
    const std::unique_ptr<core::TqzPDIndirectRef> self = RefTo(dict);
    dict.Add("Kids", CreateRadioKidsArray(field, fontName, *self));
    dict.Add("F", Int(4));
    int32_t Ff = 0;
    int32_t F = 0;
    SetWidgetFlagBits(field, Ff, F);
    Ff |= field_flags::kRadio;
    if (field.GetAtleastOneSelectedItem()) Ff |= field_flags::kNoToggleToOff;
    dict.Add("Ff", Int(Ff));
    return RefTo(dict);
}

std::unique_ptr<core::TqzPDArray> TqzPDPageFields::CreateRadioKidsArray(TqzPDFormRadioButton& field,
                                                                        std::string& fontName,
                                                                        const core::TqzPDIndirectRef& parent) {
    auto kids = std::make_unique<core::TqzPDArray>(&BaseDoc());
    const int32_t selected = field.GetSelectedItemIndex();
    const std::vector<std::unique_ptr<TqzPDRadioItem>>& items = field.GetRadioItems();
    for (size_t i = 0; i < items.size(); ++i) {
        TqzPDRadioItem* item = items[i].get();
        if (item == nullptr) continue;
        core::TqzPDDictionary& kid = NewFieldDict();
        AddCommonWidgetEntries(*item, kid);
        // Only /F: a widget's /Ff would stand for the field's in readers
        // that merge a kid over its parent, and lose the radio bit.
        int32_t Ff = 0;
        int32_t F = 0;
        SetWidgetFlagBits(field, Ff, F);
        kid.Add("F", Int(F));
        kid.Add("Parent", parent.Clone());
        auto mk = std::make_unique<core::TqzPDDictionary>(&BaseDoc());
        InsertMKDictEntries(*item, *mk);
        mk->Add("CA", Literal(std::string(1, SymbolCharacter(field.GetSymbol()))));
        kid.Add("MK", std::move(mk));
        PutActions(field, kid);
        const bool on = static_cast<int32_t>(i) == selected;
        kid.Add("AS", Name(on ? field.GetOptions(static_cast<int32_t>(i)) : std::string("Off")));
        kid.Add("H", Name("P"));
        PutAppearance(field, kid, fontName, item);
        InsertDADictEntries(field, kid, fontName);
        kids->Add(RefTo(kid));
        ListInAnnots(kid);
    }
    return kids;
}

}  // namespace qz::forms
