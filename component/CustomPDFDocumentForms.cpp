// The component's operations on the fields of the loaded document's form:
// numbering, finding, filling and removing fields.

#include <string_view>
#include <unordered_map>

#include "component/ComponentExceptions.h"
#include "component/CustomPDFDocument.h"
#include "component/FormField.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PageFields.h"
#include "platform/CodePage.h"

namespace qz::component {

namespace {

// The field's partial name as UTF-8.
std::string NameOf(forms::TqzPDFormField& field) { return platform::CodePageToUtf8(field.GetFieldName()); }

// The text before the first "=" of a line, and the text after it (the whole
// line and nothing for a line without one).
std::string_view LineName(std::string_view line) { return line.substr(0, line.find('=')); }
std::string_view LineValue(std::string_view line) {
    const size_t at = line.find('=');
    return at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
}

// Calls `visit(field)` for every field of the document in number order
// until it returns true; the field's number is its call's count.
template <class Visit>
void ForEachField(document::TqzPDDocument& document, Visit&& visit) {
    const int32_t pages = document.GetPageCount();
    for (int32_t p = 1; p <= pages; ++p) {
        // The page's list once: a lookup by position builds it again each
        // time, which makes a page of many fields quadratic.
        for (forms::TqzPDFormField* field : forms::TqzPDPageFields(forms::FieldPage(document, p)).GetFormFields()) {
            if (visit(field)) return;
        }
    }
}

}  // namespace

bool TqzCustomPDFDocument::LocateField(int32_t FieldNo, int32_t& page, int32_t& position) {
    if (!HasLoadedDocument() || FieldNo < 1) return false;
    int32_t before = 0;
    const int32_t pages = FPDDoc->GetPageCount();
    for (int32_t p = 1; p <= pages; ++p) {
        const int32_t count = forms::GetFormFieldCount(*FPDDoc, p);
        if (FieldNo <= before + count) {
            page = p;
            position = FieldNo - before;
            return true;
        }
        before += count;
    }
    return false;
}

forms::TqzPDFormField* TqzCustomPDFDocument::FieldOfNumber(int32_t FieldNo) {
    int32_t page = 0, position = 0;
    if (!LocateField(FieldNo, page, position)) return nullptr;
    return forms::GetFormField(*FPDDoc, page, position);
}

forms::TqzPDFormField* TqzCustomPDFDocument::FieldOfName(const std::string& FieldName) {
    if (!HasLoadedDocument()) return nullptr;
    const std::string name = platform::Utf8ToCodePage(FieldName);
    forms::TqzPDFormField* found = nullptr;
    ForEachField(*FPDDoc, [&](forms::TqzPDFormField* field) {
        if (field != nullptr && field->GetFieldName() == name) found = field;
        return found != nullptr;
    });
    return found;
}

int32_t TqzCustomPDFDocument::GetFormFieldCount() {
    if (!HasLoadedDocument()) return 0;
    int32_t count = 0;
    const int32_t pages = FPDDoc->GetPageCount();
    for (int32_t p = 1; p <= pages; ++p) count += forms::GetFormFieldCount(*FPDDoc, p);
    FFormFieldCount = count;
    return count;
}

int32_t TqzCustomPDFDocument::GetFieldIndexOf(const std::string& FieldName) {
    if (!HasLoadedDocument()) return 0;
    const std::string name = platform::Utf8ToCodePage(FieldName);
    int32_t number = 0;
    bool found = false;
    ForEachField(*FPDDoc, [&](forms::TqzPDFormField* field) {
        ++number;
        found = field != nullptr && field->GetFieldName() == name;
        return found;
    });
    return found ? number : 0;
}

std::optional<std::vector<std::string>> TqzCustomPDFDocument::GetFormFieldValues() {
    if (!HasLoadedDocument()) return std::nullopt;
    std::vector<std::string> lines;
    if (FFormFieldCount == 0) return lines;
    // The fields as they are now: the kept count goes stale when fields are
    // added, removed or flattened, and a line per field is what is asked for.
    ForEachField(*FPDDoc, [&](forms::TqzPDFormField* field) {
        if (field != nullptr) lines.push_back(NameOf(*field) + "=" + platform::Utf16ToUtf8(field->GetValue()));
        return false;
    });
    return lines;
}

void TqzCustomPDFDocument::SetFormFields(const std::vector<std::string>& Data) {
    if (!HasLoadedDocument() || FFormFieldCount == 0) return;
    // The value of the first line with a name, as a list of name=value
    // pairs reads; the lines are read once and the fields walked once.
    std::unordered_map<std::string, std::string_view> values;
    for (const std::string& line : Data) values.try_emplace(platform::Utf8ToCodePage(LineName(line)), LineValue(line));
    ForEachField(*FPDDoc, [&](forms::TqzPDFormField* field) {
        if (field == nullptr) return false;
        const auto found = values.find(field->GetFieldName());
        if (found == values.end()) return false;
        const std::string_view value = found->second;
        if (auto* box = dynamic_cast<forms::TqzPDFormCheckBox*>(field)) {
            // A check box takes only one of its states. Off is one whether
            // or not the box has an appearance for it (many files draw
            // nothing for Off and give it none).
            const std::string state = platform::Utf8ToCodePage(value);
            const bool known =
                state == "Off" || (!state.empty() && (state == box->GetOption(0) || state == box->GetOption(1)));
            if (!known) return false;
        }
        field->SetValue(platform::Utf8ToUtf16(value));
        return false;
    });
}

void TqzCustomPDFDocument::RemoveFormField(int32_t FieldNo) {
    int32_t page = 0, position = 0;
    if (!LocateField(FieldNo, page, position)) return;
    forms::RemoveFormField(*FPDDoc, page, position);
}

void TqzCustomPDFDocument::RemoveFormField(const std::string& FieldName) {
    if (!HasLoadedDocument()) return;
    const std::string name = platform::Utf8ToCodePage(FieldName);
    const int32_t pages = FPDDoc->GetPageCount();
    for (int32_t p = 1; p <= pages; ++p) {
        const std::vector<forms::TqzPDFormField*> fields =
            forms::TqzPDPageFields(forms::FieldPage(*FPDDoc, p)).GetFormFields();
        for (size_t i = fields.size(); i >= 1; --i) {
            forms::TqzPDFormField* field = fields[i - 1];
            if (field == nullptr || field->GetFieldName() != name) continue;
            // The field found, by its place: a removal by name could take
            // another field of the same name on the page.
            forms::RemoveFormField(*FPDDoc, p, static_cast<int32_t>(i));
            return;
        }
    }
}

// ---- single fields ----
//
// These answer from the field itself: a getter that answered nothing, or a
// setter that kept nothing, would report success for a field that exists.

std::string TqzCustomPDFDocument::GetFormFieldName(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr ? NameOf(*field) : std::string();
}

std::string TqzCustomPDFDocument::GetFormFieldValue(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr ? platform::Utf16ToUtf8(field->GetValue()) : std::string();
}

std::string TqzCustomPDFDocument::GetFormFieldValue(const std::string& FieldName) {
    forms::TqzPDFormField* field = FieldOfName(FieldName);
    return field != nullptr ? platform::Utf16ToUtf8(field->GetValue()) : std::string();
}

std::string TqzCustomPDFDocument::GetFormFieldDescription(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr ? platform::CodePageToUtf8(field->GetAltFieldName()) : std::string();
}

std::string TqzCustomPDFDocument::GetFormFieldDescription(const std::string& FieldName) {
    forms::TqzPDFormField* field = FieldOfName(FieldName);
    return field != nullptr ? platform::CodePageToUtf8(field->GetAltFieldName()) : std::string();
}

std::optional<std::vector<std::string>> TqzCustomPDFDocument::GetFormFieldAllowedValues(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr ? FieldOptions(*field) : std::nullopt;
}

std::optional<std::vector<std::string>> TqzCustomPDFDocument::GetFormFieldAllowedValues(
    const std::string& FieldName) {
    forms::TqzPDFormField* field = FieldOfName(FieldName);
    return field != nullptr ? FieldOptions(*field) : std::nullopt;
}

TqzPDFFormFieldType TqzCustomPDFDocument::GetFormFieldType(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr ? ComponentFieldType(field->GetFormFieldType()) : TqzPDFFormFieldType::ftText;
}

TqzPDFFormFieldType TqzCustomPDFDocument::GetFormFieldType(const std::string& FieldName) {
    forms::TqzPDFormField* field = FieldOfName(FieldName);
    return field != nullptr ? ComponentFieldType(field->GetFormFieldType()) : TqzPDFFormFieldType::ftText;
}

bool TqzCustomPDFDocument::IsFormFieldReadOnly(int32_t FieldNo) {
    forms::TqzPDFormField* field = FieldOfNumber(FieldNo);
    return field != nullptr && field->GetIsReadOnly();
}

bool TqzCustomPDFDocument::IsFormFieldReadOnly(const std::string& FieldName) {
    forms::TqzPDFormField* field = FieldOfName(FieldName);
    return field != nullptr && field->GetIsReadOnly();
}

namespace {

forms::TqzPDFormField& Found(forms::TqzPDFormField* field, const std::string& name) {
    if (field == nullptr) throw EFieldNotFound(name);
    return *field;
}

}  // namespace

void TqzCustomPDFDocument::SetFormFieldValue(int32_t FieldNo, const std::string& Value) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfNumber(FieldNo), std::to_string(FieldNo)).SetValue(platform::Utf8ToUtf16(Value));
}

void TqzCustomPDFDocument::SetFormFieldValue(const std::string& FieldName, const std::string& Value) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfName(FieldName), FieldName).SetValue(platform::Utf8ToUtf16(Value));
}

void TqzCustomPDFDocument::RenameFormField(int32_t FieldNo, const std::string& NewName) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfNumber(FieldNo), std::to_string(FieldNo)).SetFieldName(platform::Utf8ToCodePage(NewName));
}

void TqzCustomPDFDocument::RenameFormField(const std::string& FieldName, const std::string& NewName) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfName(FieldName), FieldName).SetFieldName(platform::Utf8ToCodePage(NewName));
}

void TqzCustomPDFDocument::SetFormFieldReadOnly(int32_t FieldNo, bool Value) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfNumber(FieldNo), std::to_string(FieldNo)).SetIsReadOnly(Value);
}

void TqzCustomPDFDocument::SetFormFieldReadOnly(const std::string& FieldName, bool Value) {
    if (!HasLoadedDocument()) return;
    Found(FieldOfName(FieldName), FieldName).SetIsReadOnly(Value);
}

}  // namespace qz::component
