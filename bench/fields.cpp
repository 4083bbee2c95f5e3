// fields FILE.pdf: every terminal form field of FILE.pdf as the field model
// reads it, one line each: full name TAB kind TAB value, in UTF-8. Kinds:
// text, checkbox, radio, button, signature, listbox, combobox. In names and
// values a backslash, TAB, CR and LF are written \\, \t, \r, \n, so that a
// line is always one field (the entries of a multiple choice end with CR).
// Outside checks compare it with other readers. Exits 1 with a message when
// the file cannot be read, 2 on wrong usage.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bench/ToolInput.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/PDFormField.h"
#include "platform/CodePage.h"

namespace {

std::string Escaped(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

// A field whose kids include fields (dictionaries with a name of their own)
// is no terminal field: its kids are listed.
bool IsTerminal(qz::forms::TqzPDFormField& field) {
    const qz::core::TqzPDDictionary* dict = field.GetDict();
    const qz::core::TqzPDBaseObject* kids = dict != nullptr ? dict->LookUp("Kids") : nullptr;
    if (kids == nullptr || !kids->IsArray()) return true;
    const auto& array = static_cast<const qz::core::TqzPDArray&>(*kids);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const qz::core::TqzPDBaseObject* kid = array.Get(i);
        if (kid != nullptr && kid->IsDict() && static_cast<const qz::core::TqzPDDictionary*>(kid)->LookUp("T") != nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf\n", argc > 0 ? argv[0] : "fields");
        return 2;
    }
    try {
        qz::forms::RegisterFormsFactories();
        qz::document::TqzPDDocument doc;
        qz::bench::LoadInput(argv[1], [&] { doc.LoadDocument(argv[1]); });
        qz::document::TqzPDCatalog* catalog = doc.GetCatalog();
        if (catalog == nullptr) return 0;
        for (qz::core::TqzPDElement* element : catalog->GetFormFieldList()) {
            auto* field = dynamic_cast<qz::forms::TqzPDFormField*>(element);
            if (field == nullptr || !IsTerminal(*field)) continue;
            const std::string name = Escaped(qz::platform::CodePageToUtf8(field->GetFullQualifiedName()));
            const std::string value = Escaped(qz::platform::Utf16ToUtf8(field->GetValue()));
            // Written whole: a value may hold NUL characters.
            const std::string line =
                name + "\t" + std::string(qz::forms::FormFieldTypeName(field->GetFormFieldType())) + "\t" + value + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "fields: cannot write the list\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "fields: %s\n", e.what());
        return 1;
    }
    return 0;
}
