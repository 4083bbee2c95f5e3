/*
 * Document-level form-field operations. Each page-numbered call first resolves its 1-based number
 * through FieldPage, so a bad number throws EFieldPageError before any page is touched. It then
 * hands the work to a TqzPDPageFields wrapper built over that page. AddFormField also updates the
 * base document's signing flags when the added field is a signature field. FindFormField scans
 * every page in order.
 */
#include "forms/fields/DocumentFields.h"

#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PageFields.h"
#include "forms/signatures/PDSignatureField.h"

namespace qz::forms {

document::TqzPDPage& FieldPage(document::TqzPDDocument& document, int32_t pageNumber) {
    // Only numbers from 1 to the page count reach GetPage. A null page from GetPage inside that
    // range is treated the same as an out-of-range number.
    document::TqzPDPage* page =
        pageNumber >= 1 && pageNumber <= document.GetPageCount() ? document.GetPage(pageNumber) : nullptr;
    // For example, 0, or 5 in a four-page document, both end here.
    if (page == nullptr) throw EFieldPageError(pageNumber);
    return *page;
}

void AddFormField(document::TqzPDDocument& document, TqzPDFormField& field, int32_t pageNumber) {
    document::TqzPDPage& page = FieldPage(document, pageNumber);
    TqzPDPageFields(page).AddFormField(field);
    // Marked once the field is written: a refused field leaves no mark.
    auto* signature = dynamic_cast<TqzPDSignatureField*>(&field);
    // SetIsSigned copies the document's own signed flag for every signature field that is added.
    // SetSignDoc is raised only when the signature names a PFX file, and it is never cleared here.
    if (signature != nullptr && document.GetBaseDoc() != nullptr) {
        if (!signature->GetSignature().GetPFXFileName().empty()) document.GetBaseDoc()->SetSignDoc(true);
        document.GetBaseDoc()->SetIsSigned(document.GetIsSigned());
    }
}

TqzPDFormField* GetFormField(document::TqzPDDocument& document, int32_t pageNumber, int32_t position) {
    return TqzPDPageFields(FieldPage(document, pageNumber)).GetFormField(position);
}

TqzPDFormField* GetFormField(document::TqzPDDocument& document, int32_t pageNumber, const std::string& name) {
    return TqzPDPageFields(FieldPage(document, pageNumber)).GetFormField(name);
}

int32_t GetFormFieldCount(document::TqzPDDocument& document, int32_t pageNumber) {
    return TqzPDPageFields(FieldPage(document, pageNumber)).GetFormFieldCount();
}

void RemoveFormField(document::TqzPDDocument& document, int32_t pageNumber, int32_t position) {
    TqzPDPageFields(FieldPage(document, pageNumber)).RemoveFormField(position);
}

void RemoveFormField(document::TqzPDDocument& document, int32_t pageNumber, const std::string& name) {
    TqzPDPageFields(FieldPage(document, pageNumber)).RemoveFormField(name);
}

TqzPDFormField* FindFormField(document::TqzPDDocument& document, const std::string& name) {
    const int32_t count = document.GetPageCount();
    TqzPDFormField* byFullName = nullptr;
    for (int32_t number = 1; number <= count; ++number) {
        document::TqzPDPage* page = document.GetPage(number);
        // Unlike the page-numbered calls, a page that GetPage returns as null is skipped here
        // rather than raising.
        if (page == nullptr) continue;
        for (TqzPDFormField* field : TqzPDPageFields(*page).GetFormFields()) {
            // A partial-name match returns at once. A fully qualified match is only remembered,
            // first one wins. So a field whose partial name is "name" on page 3 beats a field
            // whose full name is "name" on page 1.
            if (field->GetFieldName() == name) return field;
            if (byFullName == nullptr && field->GetFullQualifiedName() == name) byFullName = field;
        }
    }
    // Null when neither kind of name matched on any page.
    return byFullName;
}

}  // namespace qz::forms
