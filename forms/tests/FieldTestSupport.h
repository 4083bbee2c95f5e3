#pragma once
// A one-page document whose form lists given field dictionaries (objects
// 4, 5, ... also listed as the page's widgets), and its field elements.

#include <memory>
#include <string>
#include <vector>

#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "forms/fields/PDFormField.h"
#include "forms/tests/FormsTestSupport.h"

namespace qz::forms::testing {

// `extra` objects are set after the fields (numbers 4 + fields.size() on).
inline std::unique_ptr<document::TqzPDDocument> FieldDocument(const std::vector<std::string>& fields,
                                                              const std::string& form = "",
                                                              const std::vector<std::string>& extra = {}) {
    std::string list;
    for (size_t i = 0; i < fields.size(); ++i) list += std::to_string(4 + i) + " 0 R ";
    auto b = AnnotPageBuilder(fields, "", "/AcroForm << /Fields [" + list + "] " + form + " >>");
    for (size_t i = 0; i < extra.size(); ++i) b.Set(static_cast<int32_t>(4 + fields.size() + i), extra[i]);
    return LoadForms(b.Write());
}

inline std::vector<TqzPDFormField*> Fields(document::TqzPDDocument& doc) {
    std::vector<TqzPDFormField*> fields;
    for (core::TqzPDElement* element : doc.GetCatalog()->GetFormFieldList()) {
        fields.push_back(dynamic_cast<TqzPDFormField*>(element));
    }
    return fields;
}

// The one field of a document made from `field`.
struct OneField {
    explicit OneField(const std::string& field, const std::string& form = "",
                      const std::vector<std::string>& extra = {})
        : doc(FieldDocument({field}, form, extra)), fields(Fields(*doc)) {}
    template <class T = TqzPDFormField>
    T& As() {
        return dynamic_cast<T&>(*fields.at(0));
    }
    core::TqzPDDictionary& Dict() { return *fields.at(0)->GetDict(); }
    core::TqzPDDictionary& Form() { return *doc->GetCatalog()->GetAcroFormFieldDict(); }
    std::unique_ptr<document::TqzPDDocument> doc;
    std::vector<TqzPDFormField*> fields;
};

}  // namespace qz::forms::testing
