/*
 * Implements the base form field. It builds the right field kind from a PDF field dictionary or an
 * XFA template node, and it reads and writes the entries that every kind shares. Getters read the
 * dictionary when the field has one and keep the result in a member; they return that member when
 * there is no dictionary or the entry is absent. Setters change the member first, then write the
 * entry, and most call NeedAppearancesRule so that the form's /NeedAppearances becomes true.
 * SetValue is the hub: it writes /V, plus /AS or /I as the kind needs, rebuilds /AP for the other
 * kinds, and copies the value into the XFA datasets. GetDefaultAppearance turns a /DA string into
 * a font record.
 */
#include "forms/fields/PDFormField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "core/Logger.h"
#include "core/PDBaseExceptions.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/PDBookmark.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDXFADocument.h"
#include "forms/fields/FieldAppearance.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/CodePage.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

bool ReadInteger(const TqzPDBaseObject* value, int64_t& number) {
    if (value == nullptr || !value->IsInteger()) return false;
    number = static_cast<const core::TqzPDInteger*>(value)->GetValue();
    return true;
}

bool ReadNumber(const TqzPDBaseObject* value, double& number) {
    if (value == nullptr) return false;
    if (value->IsReal()) {
        number = static_cast<const core::TqzPDReal*>(value)->GetValue();
    } else if (value->IsInteger()) {
        number = static_cast<double>(static_cast<const core::TqzPDInteger*>(value)->GetValue());
    } else {
        return false;
    }
    // A colour component beyond 0..1 (or NaN) would reach the appearance
    // writers as is.
    number = std::isnan(number) ? 0 : std::clamp(number, 0.0, 1.0);
    return true;
}

std::u16string Utf16BE(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // A last lone byte is no code unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Each pair is big-endian; for example, the bytes 00 41 give the unit 0x0041.
        units.push_back(
            static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
    }
    return units;
}

// The flag word as the factory keeps it: the low 32 bits of /Ff.
int32_t FlagWord(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)); }

std::string NameText(const TqzPDBaseObject* value) {
    return value != nullptr && value->IsName() ? static_cast<const core::TqzPDName*>(value)->GetValue() : std::string();
}

// An inheritable entry: the node's own, else the nearest ancestor's through
// /Parent, the climb bounded as the walk down is and stopped by a loop.
const TqzPDBaseObject* Inherited(const TqzPDDictionary* dict, std::string_view key) {
    // `seen` holds every dictionary visited. Meeting one again means a /Parent loop, which gives
    // none rather than climbing forever.
    std::vector<const TqzPDDictionary*> seen;
    // Depth 0 is the node itself, so at most kMaxFieldTreeDepth ancestors are read.
    for (int32_t depth = 0; dict != nullptr && depth <= document::kMaxFieldTreeDepth; ++depth) {
        if (std::find(seen.begin(), seen.end(), dict) != seen.end()) return nullptr;
        seen.push_back(dict);
        if (const TqzPDBaseObject* value = dict->LookUp(key)) return value;
        dict = AsDict(dict->LookUp("Parent"));
    }
    return nullptr;
}

template <class T>
std::unique_ptr<TqzPDFormField> Make(document::TqzPDDocument* doc, core::TqzPDElement* parent,
                                     TqzPDBaseObject* object) {
    return std::make_unique<T>(doc, parent, object);
}

}  // namespace

std::string_view FormFieldTypeName(TqzFormFieldType type) {
    switch (type) {
    case TqzFormFieldType::ftText: return "text";
    case TqzFormFieldType::ftCheckBox: return "checkbox";
    case TqzFormFieldType::ftRadio: return "radio";
    case TqzFormFieldType::ftButton: return "button";
    case TqzFormFieldType::ftSignature: return "signature";
    case TqzFormFieldType::ftListBox: return "listbox";
    case TqzFormFieldType::ftComboBox: return "combobox";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

std::string FieldTextOf(const TqzPDBaseObject* value) {
    // A name's text is taken as is; strings and all other objects go through AnnotTextOf.
    if (value != nullptr && value->IsName()) return NameText(value);
    return AnnotTextOf(value);
}

std::u16string FieldWideTextOf(const TqzPDBaseObject* value) {
    if (value == nullptr) return {};
    if (value->IsName()) return platform::CodePageToUtf16(NameText(value));
    if (!value->IsString()) return {};
    const std::string bytes = static_cast<const core::TqzPDString*>(value)->GetBytes();
    // Only a leading byte-order mark marks UTF-16: FE FF inside 8-bit text
    // are the letters "þÿ".
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        return Utf16BE(std::string_view(bytes).substr(2));
    }
    // A UTF-8 byte-order mark is honoured as well; any other bytes are read through the code page.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return platform::Utf8ToUtf16(std::string_view(bytes).substr(3));
    }
    return platform::CodePageToUtf16(bytes);
}

// ---- construction ----

TqzPDFormField::TqzPDFormField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                               TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject), FFont(std::make_unique<content::TqzFont>()) {
    FAnnotType = TqzPDAnnotType::annotWidget;
}

TqzPDFormField::TqzPDFormField() : FFont(std::make_unique<content::TqzFont>()) {
    FAnnotType = TqzPDAnnotType::annotWidget;
}

TqzPDFormField::~TqzPDFormField() = default;

std::unique_ptr<TqzPDFormField> TqzPDFormField::MakeFormField(document::TqzPDDocument* AParentDoc,
                                                              core::TqzPDElement* AParentElement,
                                                              TqzPDBaseObject* ABaseObject,
                                                              const document::TqzFormFieldVals& FieldRec) {
    // Only a dictionary can be a field; anything else gives none without logging.
    const TqzPDDictionary* dict = AsDict(ABaseObject);
    if (dict == nullptr) return nullptr;
    // /FT and /Ff are both inherited, so a kid widget without them takes its ancestor's kind and
    // flags.
    const TqzPDBaseObject* type = Inherited(dict, "FT");
    if (type == nullptr || !type->IsName()) {
        core::TqzLogger::LogError("Not a Valid Widget Annot type of FormField Type not found");
        return nullptr;
    }
    int64_t read = 0;
    // A missing or non-integer /Ff leaves `read` at 0, which picks a check box for Btn and a list
    // box for Ch.
    ReadInteger(Inherited(dict, "Ff"), read);
    const int32_t ff = FlagWord(read);
    const std::string& name = static_cast<const core::TqzPDName*>(type)->GetValue();
    std::unique_ptr<TqzPDFormField> field;
    TqzFormFieldType kind = TqzFormFieldType::ftText;
    if (name == "Btn") {
        // An all-ones word is a check box: the -1 test comes first.
        if (ff == -1) {
            field = Make<TqzPDFormCheckBox>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftCheckBox;
        } else if ((ff & field_flags::kPushButton) != 0) {
            field = Make<TqzPDFormPushButton>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftButton;
        } else if ((ff & field_flags::kRadio) != 0) {
            field = Make<TqzPDFormRadioButton>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftRadio;
        } else {
            field = Make<TqzPDFormCheckBox>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftCheckBox;
        }
    } else if (name == "Tx") {
        field = Make<TqzPDFormTextField>(AParentDoc, AParentElement, ABaseObject);
        kind = TqzFormFieldType::ftText;
    } else if (name == "Ch") {
        if ((ff & field_flags::kCombo) != 0) {
            field = Make<TqzPDFormComboBox>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftComboBox;
        } else {
            field = Make<TqzPDFormListBox>(AParentDoc, AParentElement, ABaseObject);
            kind = TqzFormFieldType::ftListBox;
        }
    } else if (name == "Sig") {
        field = Make<TqzPDSignatureField>(AParentDoc, AParentElement, ABaseObject);
        kind = TqzFormFieldType::ftSignature;
    } else {
        // An unknown /FT gives none, and unlike a missing /FT it is not logged.
        return nullptr;
    }
    // The kind chosen here overwrites the one the constructor set.
    field->FFieldType = kind;
    field->FFlag = ff;
    // The all-ones word is not read-only, even though bit 1 is set in it.
    field->FIsReadOnly = ff != -1 && (ff & field_flags::kReadOnly) != 0;
    field->FFieldRec = FieldRec;
    return field;
}

namespace {

// The field kind an XFA "ui" child names, if any.
std::optional<TqzFormFieldType> XFAKind(const platform::XmlNode& ui) {
    const std::string name = ui.NodeName();
    if (name == "button") return TqzFormFieldType::ftButton;
    // A checkButton with any other shape or none, or a choiceList with any other open value, names
    // no kind.
    if (name == "checkButton") {
        const std::string shape = ui.Attribute("shape");
        if (shape == "square") return TqzFormFieldType::ftCheckBox;
        if (shape == "round") return TqzFormFieldType::ftRadio;
    } else if (name == "choiceList") {
        const std::string open = ui.Attribute("open");
        if (open == "onEntry") return TqzFormFieldType::ftComboBox;
        if (open == "always") return TqzFormFieldType::ftListBox;
    } else if (name == "textEdit" || name == "passwordEdit") {
        return TqzFormFieldType::ftText;
    }
    return std::nullopt;
}

// Only the kinds that XFAKind can name have a case; every other kind gives none.
std::unique_ptr<TqzPDFormField> NewField(TqzFormFieldType kind, bool password) {
    switch (kind) {
        case TqzFormFieldType::ftButton:
            return std::make_unique<TqzPDFormPushButton>();
        case TqzFormFieldType::ftCheckBox:
            return std::make_unique<TqzPDFormCheckBox>();
        case TqzFormFieldType::ftRadio:
            return std::make_unique<TqzPDFormRadioButton>();
        case TqzFormFieldType::ftComboBox:
            return std::make_unique<TqzPDFormComboBox>();
        case TqzFormFieldType::ftListBox:
            return std::make_unique<TqzPDFormListBox>();
        case TqzFormFieldType::ftText: {
            auto text = std::make_unique<TqzPDFormTextField>();
            if (password) text->SetIsPasswordField(true);
            return text;
        }
        default:
            return nullptr;
    }
}

}  // namespace

std::unique_ptr<TqzPDFormField> TqzPDFormField::MakeFormField(platform::XmlNode AFieldNode,
                                                              const document::TqzFormFieldVals& FieldRec) {
    // Only the last match counts, so the kind is found first and one object
    // made for it.
    if (!AFieldNode) return nullptr;
    std::optional<TqzFormFieldType> kind;
    bool password = false;
    // Every ui child of the field is read, and every known element inside each. The last one found
    // decides both the kind and the password flag. For example, textEdit followed by a checkButton
    // of shape round gives a radio button.
    for (platform::XmlNode ui = AFieldNode.FirstChild(); ui; ui = ui.NextSibling()) {
        if (ui.NodeName() != "ui") continue;
        for (platform::XmlNode child = ui.FirstChild(); child; child = child.NextSibling()) {
            const std::optional<TqzFormFieldType> named = XFAKind(child);
            if (!named) continue;
            kind = named;
            password = child.NodeName() == "passwordEdit";
        }
    }
    // A field whose ui elements name nothing known gives none.
    if (!kind) return nullptr;
    std::unique_ptr<TqzPDFormField> field = NewField(*kind, password);
    if (field == nullptr) return nullptr;
    field->FFieldType = *kind;
    field->FFieldRec = FieldRec;
    return field;
}

// Walks the template depth first with an explicit stack, so deep nesting cannot overflow the call
// stack. Each pending node carries the dotted path of the names above it.
std::vector<std::unique_ptr<TqzPDFormField>> MakeXFAFormFields(platform::XmlNode ATemplateRoot,
                                                               const document::TqzFormFieldVals& FieldRec) {
    struct Pending {
        platform::XmlNode Node;
        int32_t Depth;
        std::string Path;  // the names above, joined by "."
    };
    std::vector<std::unique_ptr<TqzPDFormField>> fields;
    if (!ATemplateRoot) return fields;
    size_t fieldElements = 0;
    // The root starts at depth 0, with the record's field name as the path prefix.
    std::vector<Pending> pending{{ATemplateRoot, 0, FieldRec.FieldName}};
    std::vector<platform::XmlNode> children;
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        // Both limits throw rather than truncate, so a template that breaks them yields no fields
        // at all.
        if (at.Depth > kMaxXFATemplateDepth) {
            throw core::ExLimitExceeded("The XFA template is nested more than " +
                                        std::to_string(kMaxXFATemplateDepth) + " levels deep");
        }
        const std::string name = at.Node.Attribute("name");
        std::string path = at.Path;
        // An unnamed node adds nothing to the path. For example, an unnamed root holding subform a
        // and field b, under prefix P, gives P.a.b.
        if (!name.empty()) path += (path.empty() ? "" : ".") + name;
        if (at.Node.NodeName() == "field") {
            // The count includes field elements that end up making no field.
            if (++fieldElements > kMaxXFAFields) {
                throw core::ExLimitExceeded("The XFA template holds more than " + std::to_string(kMaxXFAFields) +
                                            " fields");
            }
            document::TqzFormFieldVals rec = FieldRec;
            rec.FieldName = path;
            std::unique_ptr<TqzPDFormField> field = TqzPDFormField::MakeFormField(at.Node, rec);
            // A field element whose ui names no kind is dropped, and its children are not walked.
            if (field == nullptr) continue;
            field->SetFieldName(name);
            field->SetFullQualifiedName(path);
            fields.push_back(std::move(field));
            continue;
        }
        // The children buffer is reused on each pass, and only element children are kept.
        children.clear();
        for (platform::XmlNode child = at.Node.FirstChild(); child; child = child.NextSibling()) {
            if (child.IsElement()) children.push_back(child);
        }
        // Children are pushed in reverse, so the first child is popped first and fields come out
        // in document order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, at.Depth + 1, path});
    }
    return fields;
}

// A name without AChar is returned whole; otherwise the part before the first '[' is returned. For
// example, "a[0]" gives "a".
std::string TqzPDFormField::SubStr(const std::string& AStr, char AChar) {
    if (AStr.find(AChar) == std::string::npos) return AStr;
    return AStr.substr(0, AStr.find('['));
}

void TqzPDFormField::SetFont(std::unique_ptr<content::TqzFont> Value) {
    // A null font is ignored, so the field always holds a font.
    if (Value != nullptr) FFont = std::move(Value);
}

// ---- value and names ----

std::u16string TqzPDFormField::GetValue() {
    const TqzPDDictionary* dict = GetDict();
    // /V is inheritable: a named kid without one has its parent's value.
    const TqzPDBaseObject* value = dict != nullptr ? Inherited(dict, "V") : nullptr;
    // With no /V on the field or any ancestor, the held value is returned; SetValue last set it.
    if (value == nullptr) return FValue;
    if (value->IsName() || value->IsString()) {
        FValue = FieldWideTextOf(value);
    } else if (value->IsArray()) {
        const auto& array = static_cast<const TqzPDArray&>(*value);
        FValue.clear();
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            const TqzPDBaseObject* entry = array.Get(i);
            if (entry == nullptr) continue;
            if (entry->IsName()) {
                FValue += FieldWideTextOf(entry);
            } else if (entry->IsString()) {
                FValue += FieldWideTextOf(entry);
                FValue += u'\r';
            }
        }
    }
    return FValue;
}

namespace {

// A text written where a reader takes PDF text: literal when every reader
// reads its bytes alike, else UTF-16 with a byte-order mark.
std::unique_ptr<core::TqzPDString> WideString(const std::u16string& text) {
    return document::MakeTextString(platform::Utf16ToUtf8(text));
}

// Always a hex string of the UTF-16 text; list-box arrays and the default case of SetValue use it.
std::unique_ptr<core::TqzPDString> HexWideString(const std::u16string& text) {
    return std::make_unique<core::TqzPDString>(core::StringToHex(text), true);
}

// Lines ended by CR, LF or CR LF; a last line without an end counts.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(line);
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            line += c;
        }
    }
    // An empty last line is dropped, so "A" CR LF gives one line and an empty text gives none.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The 8-bit name is widened first, and only ASCII A to Z fold. For example, "yes" matches "Yes",
// but accented letters must match exactly.
bool EqualsIgnoreCase(const std::string& a, const std::u16string& b) {
    const std::u16string wide = platform::CodePageToUtf16(a);
    if (wide.size() != b.size()) return false;
    for (size_t i = 0; i < wide.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(wide[i]) != lower(b[i])) return false;
    }
    return true;
}

// The font resource name of a default-appearance string: the name operand
// before Tf.
std::string DAFontTag(const std::string& da) {
    // The tag starts after the last '/' before the first Tf and ends at whitespace or the next
    // '/'. For example, "/Helv 12 Tf 0 g" gives Helv. No Tf, or no '/' before it, gives an empty
    // tag.
    const size_t tf = da.find("Tf");
    const size_t slash = da.rfind('/', tf);
    if (tf == std::string::npos || slash == std::string::npos) return {};
    size_t end = slash + 1;
    while (end < da.size() && da[end] != ' ' && da[end] != '\t' && da[end] != '\r' && da[end] != '\n' &&
           da[end] != '/')
        ++end;
    return da.substr(slash + 1, end - slash - 1);
}

}  // namespace

void TqzPDFormField::SetValue(const std::u16string& AValue) {
    // The held value is set even for a field without a dictionary; in that case only
    // NeedAppearancesRule runs afterwards.
    FValue = AValue;
    TqzPDDictionary* dict = GetDict();
    if (dict != nullptr) {
        switch (FFieldType) {
        case TqzFormFieldType::ftCheckBox: {
            std::string state;
            // Off is always known. Otherwise the gathered state names are matched
            // case-insensitively and the stored spelling wins: "yes" against the /AP /N keys Off
            // and Yes writes /Yes.
            bool known = AValue == u"Off";
            if (known) {
                state = "Off";
            } else if (auto* box = dynamic_cast<TqzPDFormCheckBox*>(this)) {
                for (int32_t i = 0; i < box->GetOptionCount() && !known; ++i) {
                    if (EqualsIgnoreCase(box->GetOption(i), AValue)) {
                        state = box->GetOption(i);
                        known = true;
                    }
                }
            }
            // A value that names no state is kept as /V (nothing the caller
            // gave is lost); /AS names appearances only.
            if (!known) state = platform::Utf16ToCodePage(AValue);
            if (known) PutEntry("AS", std::make_unique<core::TqzPDName>(state));
            PutEntry("V", std::make_unique<core::TqzPDName>(state));
            break;
        }
        // For a radio button only /V changes here; turning the kids on and off is done by
        // SetSelectedItemIndex.
        case TqzFormFieldType::ftRadio:
            PutEntry("V", std::make_unique<core::TqzPDName>(platform::Utf16ToCodePage(AValue)));
            break;
        case TqzFormFieldType::ftComboBox:
            if (auto* box = dynamic_cast<TqzPDFormChoiceBox*>(this)) {
                const int32_t count = box->GetOptionCount();
                bool matched = false;
                for (int32_t i = 0; i < count; ++i) {
                    // The loop does not stop at a match, so with duplicates /I ends at the last
                    // matching index. Both the display text and the export text can match.
                    if (box->GetOptions(i) == AValue || box->GetExportOptions(i) == AValue) {
                        PutEntry("I", std::make_unique<core::TqzPDInteger>(i));
                        matched = true;
                    }
                }
                // An editable combo box takes any text; /V always holds it.
                PutEntry("V", WideString(AValue));
                // An /I left from before is removed when the text matches no option.
                if (!matched && dict->LookupRefObj("I") != nullptr) dict->Remove("I");
            }
            break;
        case TqzFormFieldType::ftListBox:
            if (auto* box = dynamic_cast<TqzPDFormChoiceBox*>(this)) {
                const std::vector<std::u16string> lines = SplitLines(AValue);
                const int32_t count = box->GetOptionCount();
                // Several lines select several options. Each line takes the first option equal to
                // it, lines that match nothing are skipped, and /V and /I become parallel arrays.
                // For example, A CR C with options A, B and C gives /V [A C] and /I [0 2].
                if (lines.size() > 1) {
                    auto values = std::make_unique<TqzPDArray>();
                    auto indices = std::make_unique<TqzPDArray>();
                    for (const std::u16string& line : lines) {
                        for (int32_t i = 0; i < count; ++i) {
                            if (box->GetOptions(i) == line) {
                                values->Add(HexWideString(line));
                                indices->Add(std::make_unique<core::TqzPDInteger>(i));
                                break;
                            }
                        }
                    }
                    PutEntry("V", std::move(values));
                    PutEntry("I", std::move(indices));
                } else {
                    // A single value is written only when it equals an option; otherwise /V and /I
                    // stay as they were.
                    for (int32_t i = 0; i < count; ++i) {
                        if (box->GetOptions(i) == AValue) {
                            PutEntry("V", WideString(AValue));
                            PutEntry("I", std::make_unique<core::TqzPDInteger>(i));
                            break;
                        }
                    }
                }
            }
            break;
        default:
            // Text fields, signatures and push buttons store the value as a hex UTF-16 string.
            PutEntry("V", HexWideString(AValue));
            break;
        }
        // Check boxes and radio buttons switch between existing appearances through /AS. Every
        // other kind gets a freshly built /AP, drawn with the font tag named in the record's /DA.
        if (FFieldType != TqzFormFieldType::ftCheckBox && FFieldType != TqzFormFieldType::ftRadio) {
            std::string fontTag = DAFontTag(FFieldRec.DAValue);
            std::unique_ptr<TqzPDDictionary> appearance = CreateFieldAppDict(*this, fontTag);
            // An empty dictionary is no appearance: the one there stays
            // rather than leaving the widget with none.
            if (appearance != nullptr && appearance->GetLength() > 0) {
                if (dict->LookupRefObj("AP") != nullptr) dict->Remove("AP");
                dict->Add("AP", std::move(appearance));
            }
        }
        // Runs only for a field with a dictionary, after /V and /AP are written.
        SetXFAValue(AValue);
    }
    NeedAppearancesRule();
}

void TqzPDFormField::SetXFAValue(const std::u16string& AValue) {
    document::TqzPDCatalog* catalog = FDocument != nullptr ? FDocument->GetCatalog() : nullptr;
    core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    // With no AcroForm or no /XFA entry, there is nothing to keep in step.
    if (form == nullptr || form->LookupRefObj("XFA") == nullptr) return;
    // XFA readers show the datasets, not /V: the field's data element takes
    // the value. Without one the XFA would show a stale value, so it goes
    // and readers fall back to the form's own fields.
    document::TqzPDXFADocument* xfa = GetXFA();
    // The data node is looked up by the field name, cut before any '['.
    const std::string name = SubStr(GetFieldName(), '[');
    std::string value = platform::Utf16ToUtf8(AValue);
    if (xfa != nullptr && FFieldType == TqzFormFieldType::ftCheckBox) {
        // An XFA check box holds its own on and off values (its first two
        // items, often 1 and 0), not the widget's state names.
        const std::vector<std::string> items = xfa->GetFieldItems(name);
        // Off picks the second item and any other value picks the first. For example, with items 1
        // and 0, Off writes 0.
        if (items.size() >= 2) value = platform::CodePageToUtf8(AValue == u"Off" ? items[1] : items[0]);
    }
    // When the datasets take the value, the XFA stays. With no XFA document or no matching node,
    // the whole XFA is removed from the catalog.
    if (xfa != nullptr && xfa->SetNodeValueUtf8(xfa->GetDataSetRoot(), name, value)) return;
    catalog->RemoveXFA();
}

const std::string& TqzPDFormField::GetDefaultValue() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("DV") : nullptr;
    // Only a string or a name replaces the held default; FieldTextOf turns it into 8-bit text.
    if (value != nullptr && (value->IsString() || value->IsName())) FDefaultValue = FieldTextOf(value);
    return FDefaultValue;
}

void TqzPDFormField::PutText(TqzPDDictionary& dict, const std::string& key, const std::string& text) {
    document::WriteStringEntry(dict, key, text, document::TqzEntryText::Bytes);
}

void TqzPDFormField::SetDefaultValue(const std::string& Value) {
    FDefaultValue = Value;
    if (TqzPDDictionary* dict = GetDict()) PutText(*dict, "DV", Value);
    NeedAppearancesRule();
}

const std::string& TqzPDFormField::GetFieldName() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("T") : nullptr;
    // /T is read only as a string; any other type leaves the held name.
    if (value != nullptr && value->IsString()) FFieldName = FieldTextOf(value);
    return FFieldName;
}

void TqzPDFormField::SetFieldName(const std::string& Value) {
    FFieldName = Value;
    // /T is written as a literal, non-hex string of the given bytes.
    PutEntry("T", std::make_unique<core::TqzPDString>(Value, false));
    NeedAppearancesRule();
}

const std::string& TqzPDFormField::GetAltFieldName() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("TU") : nullptr;
    if (value != nullptr && value->IsString()) FAltFieldName = FieldTextOf(value);
    return FAltFieldName;
}

void TqzPDFormField::SetAltFieldName(const std::string& Value) {
    FAltFieldName = Value;
    if (TqzPDDictionary* dict = GetDict()) PutText(*dict, "TU", Value);
    NeedAppearancesRule();
}

// ---- flags ----

void TqzPDFormField::ChangeFlag(int32_t bit, bool Value, bool write) {
    // Only the held flag word changes unless `write` is set; then /Ff gets the whole word. For
    // example, a word of 0 with kReadOnly set writes /Ff 1.
    FFlag = Value ? (FFlag | bit) : (FFlag & ~bit);
    if (write && GetDict() != nullptr) PutEntry("Ff", std::make_unique<core::TqzPDInteger>(FFlag));
}

bool TqzPDFormField::ReadFlag(int32_t bit, bool& held) const {
    // The held word is read, not /Ff; it comes from MakeFormField or the last ChangeFlag. Without
    // a dictionary, `held` is returned as given.
    if (GetDict() != nullptr) held = (FFlag & bit) != 0;
    return held;
}

void TqzPDFormField::SetIsReadOnly(bool Value) {
    FIsReadOnly = Value;
    if (const TqzPDDictionary* dict = GetDict()) {
        int64_t read = 0;
        // /Ff is read again first, so any other bits changed in the dictionary are kept when the
        // word is written back.
        if (ReadInteger(dict->LookUp("Ff"), read)) FFlag = FlagWord(read);
        ChangeFlag(field_flags::kReadOnly, Value, true);
    }
    NeedAppearancesRule();
}

TqzAcroFieldPreferences TqzPDFormField::GetPreferences() {
    if (GetDict() != nullptr) {
        // Each bit set in the flag word adds its preference to the held set; a clear bit leaves
        // the set as it was.
        if ((FFlag & field_flags::kReadOnly) != 0) FPreferences.Include(TqzAcroFieldPreferencesType::afpdReadOnly);
        if ((FFlag & field_flags::kRequired) != 0) FPreferences.Include(TqzAcroFieldPreferencesType::afpdRequired);
        if ((FFlag & field_flags::kNoExport) != 0) FPreferences.Include(TqzAcroFieldPreferencesType::afpdNoExport);
    }
    return FPreferences;
}

// ---- widget characteristics ----

TqzPDDictionary* TqzPDFormField::OwnMK() {
    TqzPDDictionary* dict = GetDict();
    return dict != nullptr ? AsDict(dict->LookUp("MK")) : nullptr;
}

// Returns the /MK of the first dictionary kid that has one, skipping kids without /MK; a field
// without /Kids gives none.
TqzPDDictionary* TqzPDFormField::GetKids() {
    TqzPDDictionary* dict = GetDict();
    TqzPDArray* kids = dict != nullptr ? AsArray(dict->LookUp("Kids")) : nullptr;
    if (kids == nullptr) return nullptr;
    for (int32_t i = 0; i < kids->GetLength(); ++i) {
        TqzPDDictionary* kid = AsDict(kids->Get(i));
        if (kid == nullptr) continue;
        if (TqzPDDictionary* mk = AsDict(kid->LookUp("MK"))) return mk;
    }
    return nullptr;
}

TqzPDDictionary* TqzPDFormField::EffectiveMK() {
    TqzPDDictionary* own = OwnMK();
    // The field's own /MK wins; the kids are consulted only when it has none.
    return own != nullptr ? own : GetKids();
}

TqzPDDictionary* TqzPDFormField::MakeOwnMK() {
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return nullptr;
    if (TqzPDDictionary* own = OwnMK()) return own;
    // The new /MK is made with the field's document and then looked up again, so the pointer
    // returned is the one the dictionary holds.
    dict->SetKeyValue("MK", std::make_unique<TqzPDDictionary>(dict->GetParentDoc()));
    return AsDict(dict->LookUp("MK"));
}

TqzFieldJustification TqzPDFormField::GetJustification() {
    const TqzPDDictionary* dict = GetDict();
    int64_t q = 0;
    // Only integers 0 to 2 are taken; any other /Q keeps the held justification.
    if (dict != nullptr && ReadInteger(dict->LookUp("Q"), q) && q >= 0 && q <= 2) {
        FJustification = static_cast<TqzFieldJustification>(q);
    }
    return FJustification;
}

void TqzPDFormField::SetJustification(TqzFieldJustification Value) {
    FJustification = Value;
    PutEntry("Q", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(Value)));
    NeedAppearancesRule();
}

TqzPDFormFieldOrientation TqzPDFormField::GetOrientation() {
    if (GetDict() == nullptr) return FOrientation;
    const TqzPDDictionary* mk = EffectiveMK();
    int64_t r = 0;
    // A missing /MK or /R reads as 0. Any angle other than the four right angles, such as /R 45,
    // keeps the held orientation.
    if (mk != nullptr) ReadInteger(mk->LookUp("R"), r);
    switch (r) {
    case 0: return TqzPDFormFieldOrientation::ffo0;
    case 90: return TqzPDFormFieldOrientation::ffo90;
    case 180: return TqzPDFormFieldOrientation::ffo180;
    case 270: return TqzPDFormFieldOrientation::ffo270;
    default: return FOrientation;
    }
}

int32_t TqzPDFormField::GetRotationAngle() {
    const TqzPDDictionary* mk = EffectiveMK();
    int64_t r = 0;
    if (mk != nullptr && ReadInteger(mk->LookUp("R"), r)) {
        // Any angle is one of 0..359; a huge number is no angle beyond that.
        FRotationAngle = static_cast<int32_t>(((r % 360) + 360) % 360);
    }
    return FRotationAngle;
}

void TqzPDFormField::SetRotationAngle(int32_t Value) {
    // Only the held angle changes and /MK /R is not written here, but a new angle marks the field
    // as changed.
    if (Value != FRotationAngle) SetIsChanged(true);
    FRotationAngle = Value;
}

namespace {

// Only arrays of 1, 3 or 4 entries are colours; any other length or type leaves `held` as it was.
void ReadColor(const TqzPDDictionary* mk, const char* key, TqzPDColorValue& held) {
    if (mk == nullptr) return;
    const TqzPDBaseObject* value = mk->LookUp(key);
    if (value == nullptr || !value->IsArray()) return;
    const auto& array = static_cast<const TqzPDArray&>(*value);
    const int32_t length = array.GetLength();
    if (length != 1 && length != 3 && length != 4) return;
    TqzPDColorValue color;
    for (int32_t i = 0; i < length; ++i) {
        double number = 0;
        // An entry that is not a number reads as 0; numbers are clamped to 0 to 1 by ReadNumber.
        ReadNumber(array.Get(i), number);
        color.Value[i] = number;
    }
    if (length == 1) {
        color.ColorSpace = TqzPDColorSpaceType::DeviceGray;
        // The grey value is copied into the next two slots, so it also reads as an RGB triple:
        // [0.5] gives 0.5, 0.5, 0.5.
        color.Value[1] = color.Value[2] = color.Value[0];
    } else {
        color.ColorSpace = length == 3 ? TqzPDColorSpaceType::DeviceRGB : TqzPDColorSpaceType::DeviceCMYK;
    }
    held = color;
}

int32_t ComponentCount(const TqzPDColorValue& color) {
    switch (color.ColorSpace) {
    case TqzPDColorSpaceType::Transparent: return 0;
    case TqzPDColorSpaceType::DeviceGray: return 1;
    case TqzPDColorSpaceType::DeviceRGB: return 3;
    case TqzPDColorSpaceType::DeviceCMYK: return 4;
    }
    // Reached only for a colour space outside the enumeration.
    return 3;
}

}  // namespace

TqzPDColorValue TqzPDFormField::GetBackGroundColor() {
    ReadColor(EffectiveMK(), "BG", FBackGround);
    return FBackGround;
}

TqzPDColorValue TqzPDFormField::GetBorderColor() {
    ReadColor(EffectiveMK(), "BC", FBorderColor);
    return FBorderColor;
}

namespace {

// /MK's colour entry takes the value: an existing array is updated element
// by element and keeps its length; a new one is written in the colour's
// own space (a transparent colour writes an empty array).
void WriteColor(TqzPDDictionary& mk, const char* key, const TqzPDColorValue& value) {
    if (TqzPDArray* array = AsArray(mk.LookUp(key))) {
        // At most four elements are written, and existing reals are changed in place. For example,
        // an RGB colour written over an existing [0] changes only its first component.
        for (int32_t i = 0; i < array->GetLength() && i < 4; ++i) {
            const TqzPDBaseObject* element = array->GetRefObj(i);
            if (element != nullptr && element->IsReal()) {
                static_cast<core::TqzPDReal*>(array->GetRefObj(i))->SetValue(value.Value[i]);
            } else {
                array->SetValue(std::make_unique<core::TqzPDReal>(value.Value[i]), i);
            }
        }
        return;
    }
    auto array = std::make_unique<TqzPDArray>();
    // A transparent colour has no components, which gives the empty array.
    for (int32_t i = 0; i < ComponentCount(value); ++i) array->Add(std::make_unique<core::TqzPDReal>(value.Value[i]));
    document::PutEntry(mk, key, std::move(array));
}

}  // namespace

void TqzPDFormField::SetBackGroundColor(const TqzPDColorValue& Value) {
    FBackGround = Value;
    if (TqzPDDictionary* mk = MakeOwnMK()) WriteColor(*mk, "BG", Value);
}

void TqzPDFormField::SetBorderColor(const TqzPDColorValue& Value) {
    FBorderColor = Value;
    if (TqzPDDictionary* mk = MakeOwnMK()) WriteColor(*mk, "BC", Value);
}

namespace {

bool AbsentOrEmpty(const TqzPDDictionary& mk, const char* key) {
    const TqzPDBaseObject* value = mk.LookUp(key);
    // An empty array counts as no colour; that is the form MakeTransparent writes.
    return value == nullptr || (value->IsArray() && static_cast<const TqzPDArray*>(value)->GetLength() == 0);
}

void MakeTransparent(TqzPDDictionary* mk) {
    if (mk == nullptr) return;
    for (const char* key : {"BG", "BC"}) {
        // Only keys already present are emptied; none are added.
        if (mk->LookupRefObj(key) != nullptr) document::PutEntry(*mk, key, std::make_unique<TqzPDArray>());
    }
}

}  // namespace

bool TqzPDFormField::GetTransparent() {
    if (GetDict() == nullptr) return FTransparent;
    const TqzPDDictionary* mk = EffectiveMK();
    // A field with no /MK anywhere reads as not transparent.
    FTransparent = mk != nullptr && AbsentOrEmpty(*mk, "BG") && AbsentOrEmpty(*mk, "BC");
    return FTransparent;
}

void TqzPDFormField::SetTransparent(bool Value) {
    FTransparent = Value;
    if (Value && GetDict() != nullptr) {
        // A radio button's colours sit on each kid, so the own /MK of every item is emptied; other
        // kinds empty only their own /MK. Setting false changes only the held flag.
        if (auto* radio = dynamic_cast<TqzPDFormRadioButton*>(this)) {
            for (const auto& item : radio->GetRadioItems()) MakeTransparent(item->OwnMK());
        } else {
            MakeTransparent(OwnMK());
        }
    }
    NeedAppearancesRule();
}

// ---- NeedAppearances and XFA ----

namespace {

TqzPDDictionary* AcroFormOf(document::TqzPDDocument* document) {
    if (document == nullptr || document->GetCatalog() == nullptr) return nullptr;
    return document->GetCatalog()->GetAcroFormFieldDict();
}

}  // namespace

bool TqzPDFormField::GetNeedAppearances() {
    if (GetDict() == nullptr) return FNeedAppearences;
    if (const TqzPDDictionary* form = AcroFormOf(FDocument)) {
        const TqzPDBaseObject* value = form->LookUp("NeedAppearances");
        // Only a true boolean sets the held flag; a false or missing entry does not clear it once
        // it is set.
        if (value != nullptr && value->IsBoolean() && static_cast<const core::TqzPDBoolean*>(value)->GetValue()) {
            FNeedAppearences = true;
        }
    }
    return FNeedAppearences;
}

void TqzPDFormField::SetNeedAppearances(bool AValue) {
    FNeedAppearences = AValue;
    // A field without a dictionary only keeps the flag.
    if (GetDict() == nullptr) return;
    if (TqzPDDictionary* form = AcroFormOf(FDocument)) {
        document::PutEntry(*form, "NeedAppearances", std::make_unique<core::TqzPDBoolean>(AValue));
    }
}

void TqzPDFormField::NeedAppearancesRule() {
    // Writes /NeedAppearances true unless it already reads true, so each setter that changes a
    // shown entry asks readers to rebuild appearances.
    if (!GetNeedAppearances()) SetNeedAppearances(true);
}

document::TqzPDXFADocument* TqzPDFormField::GetXFA() {
    // Looked up once per field. Without a dictionary or catalog it stays unread, and the lookup is
    // tried again on the next call.
    if (!FXFARead && GetDict() != nullptr && FDocument != nullptr && FDocument->GetCatalog() != nullptr) {
        FXFADoc = FDocument->GetCatalog()->GetPDXFADoc();
        FXFARead = true;
    }
    return FXFADoc;
}

// ---- default appearance ----

namespace {

// A size beyond this is no text size: it would overflow the integer size
// and every measurement made from it.
constexpr double kMaxDAFontSize = 10000;
// A default-appearance string longer than this is damage: only its start
// is read.
constexpr size_t kMaxDALength = 4096;

bool IsDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' || c == '/' || c == '(' ||
           c == ')' || c == '<' || c == '>' || c == '[' || c == ']';
}

struct DAToken {
    enum Kind { Name, Number, Operator, Other } kind;
    std::string text;
    double number = 0;
};

// Splits a /DA string into names, numbers, operators and other tokens. A delimiter other than '/'
// and whitespace becomes a one-byte Other token, such as "[".
std::vector<DAToken> TokeniseDA(std::string_view da) {
    std::vector<DAToken> tokens;
    size_t i = 0;
    while (i < da.size()) {
        const char c = da[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
            ++i;
            continue;
        }
        if (c == '/') {
            // A name runs to the next delimiter and is kept without its '/'. For example, "/Helv"
            // gives Helv, and a bare "/" gives an empty name.
            size_t end = i + 1;
            while (end < da.size() && !IsDelimiter(da[end])) ++end;
            tokens.push_back({DAToken::Name, std::string(da.substr(i + 1, end - i - 1))});
            i = end;
            continue;
        }
        size_t end = i + 1;
        if (!IsDelimiter(c)) {
            while (end < da.size() && !IsDelimiter(da[end])) ++end;
        }
        std::string text(da.substr(i, end - i));
        i = end;
        // A token of the bytes of numbers that spells none (1.2.3, 5-) is
        // no number, nor an operator.
        const bool numeric = !text.empty() && text.find_first_not_of("+-.0123456789") == std::string::npos;
        // NumberOfText decides whether a token is a number; a numeric-looking token it rejects
        // becomes Other.
        if (const std::optional<double> number = numeric ? core::NumberOfText(text) : std::nullopt) {
            DAToken token{DAToken::Number, text};
            token.number = *number;
            tokens.push_back(token);
        } else if (numeric || IsDelimiter(text[0])) {
            tokens.push_back({DAToken::Other, text});
        } else {
            tokens.push_back({DAToken::Operator, text});
        }
    }
    return tokens;
}

// The name up to its first "," or "-"; Bold and Italic in it add styles.
void ApplyBaseFont(const std::string& baseFont, content::TqzFont& font) {
    // An empty name leaves the font's defaults.
    if (baseFont.empty()) return;
    // For example, "Arial,BoldItalic" gives the name Arial with bold and italic, and
    // "Helvetica-Bold" gives Helvetica with bold.
    font.SetName(baseFont.substr(0, baseFont.find_first_of(",-")));
    platform::TFontStyles style = font.GetStyle();
    if (baseFont.find("Bold") != std::string::npos) style = static_cast<platform::TFontStyles>(style | platform::fsBold);
    if (baseFont.find("Italic") != std::string::npos) {
        style = static_cast<platform::TFontStyles>(style | platform::fsItalic);
    }
    font.SetStyle(style);
}

uint32_t ColorByte(double component) {
    const double clamped = std::isnan(component) ? 0 : std::clamp(component, 0.0, 1.0);
    // For example, 0.5 gives 128.
    return static_cast<uint32_t>(std::lround(clamped * 255));
}

}  // namespace

std::unique_ptr<content::TqzFont> GetDefaultAppearance(const std::string& ADAString, TqzPDBaseObject* AFontDict) {
    auto font = std::make_unique<content::TqzFont>();
    // Only the first kMaxDALength bytes are tokenised.
    const std::vector<DAToken> tokens =
        TokeniseDA(std::string_view(ADAString).substr(0, std::min(ADAString.size(), kMaxDALength)));
    const TqzPDDictionary* fonts = AsDict(AFontDict);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const DAToken& token = tokens[i];
        // Only operators are acted on, each checking the tokens just before it. Unknown operators
        // and misplaced operands are ignored, and a later operator overrides an earlier one.
        if (token.kind != DAToken::Operator) continue;
        if (token.text == "Tf" && i >= 2 && tokens[i - 2].kind == DAToken::Name && tokens[i - 1].kind == DAToken::Number) {
            const std::string& tag = tokens[i - 2].text;
            std::string baseFont;
            if (fonts != nullptr && !tag.empty()) {
                // The tag is looked up in the given font resources to find a /BaseFont name.
                if (const TqzPDDictionary* resource = AsDict(fonts->LookUp(tag))) {
                    baseFont = NameText(resource->LookUp("BaseFont"));
                }
            }
            // A resource missing from /DR still names the font.
            ApplyBaseFont(baseFont.empty() ? tag : baseFont, *font);
            // The record holds the size in screen pixels, which appearances
            // draw at three quarters: so the /DA size in points comes back.
            const double size = std::clamp(tokens[i - 1].number * 4.0 / 3.0, 0.0, kMaxDAFontSize);
            // For example, a /DA size of 9 gives 12 pixels. A size of 0, which is auto size in
            // /DA, or any size below 0.375, rounds to 0 and turns on auto size at 8.
            const auto rounded = static_cast<int32_t>(std::nearbyint(size));
            if (rounded == 0) {
                font->SetAutoSize(true);
                font->SetSize(8);
            } else {
                font->SetSize(rounded);
            }
        } else if (token.text == "rg" && i >= 3 && tokens[i - 1].kind == DAToken::Number &&
                   tokens[i - 2].kind == DAToken::Number && tokens[i - 3].kind == DAToken::Number) {
            // Components pack with red in the low byte, then green, then blue; for example, 1 0 0
            // rg gives 0x0000FF.
            font->SetColor(ColorByte(tokens[i - 3].number) | (ColorByte(tokens[i - 2].number) << 8) |
                           (ColorByte(tokens[i - 1].number) << 16));
        } else if (token.text == "g" && i >= 1 && tokens[i - 1].kind == DAToken::Number) {
            const uint32_t grey = ColorByte(tokens[i - 1].number);
            // One grey byte fills all three channels; for example, 0 g gives black.
            font->SetColor(grey | (grey << 8) | (grey << 16));
        }
    }
    return font;
}

core::TqzPDElement* MakeFieldElement(document::TqzPDDocument& document, core::TqzPDElement* parentElement,
                                     TqzPDBaseObject* fieldDict, const document::TqzFormFieldVals& values) {
    // Gives none when the dictionary names no field kind. Otherwise the field is handed to the
    // document, which takes ownership, and its pointer is returned.
    std::unique_ptr<TqzPDFormField> field = TqzPDFormField::MakeFormField(&document, parentElement, fieldDict, values);
    if (field == nullptr) return nullptr;
    field->SetFullQualifiedName(values.FieldName);
    // The font is built from the record's /DA and font resources and replaces the field's default
    // font.
    field->SetFont(GetDefaultAppearance(values.DAValue, values.FontDict));
    return document.AdoptElement(std::move(field));
}

}  // namespace qz::forms
