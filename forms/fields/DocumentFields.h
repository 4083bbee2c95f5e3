#pragma once
// The form-field operations of a whole document model: adding a field to a
// page by its number, finding and removing a page's fields, and finding a
// field by name anywhere in the document. Page numbers are 1-based; a number
// outside the document raises EFieldPageError before anything changes.
//
// Fields handed out are borrowed from the document's store.

#include <cstdint>
#include <string>

namespace qz::document {
class TqzPDDocument;
class TqzPDPage;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFormField;

// Page `pageNumber` of the document; EFieldPageError when there is none.
document::TqzPDPage& FieldPage(document::TqzPDDocument& document, int32_t pageNumber);

// Writes `field` into page `pageNumber` (the caller keeps `field`). A
// signature field whose values name a certificate file marks the document
// to be signed when it is saved.
void AddFormField(document::TqzPDDocument& document, TqzPDFormField& field, int32_t pageNumber);

// The page's field at `position` (1-based) or of partial (else fully
// qualified) name `name`; none when the page has no such field.
TqzPDFormField* GetFormField(document::TqzPDDocument& document, int32_t pageNumber, int32_t position);
TqzPDFormField* GetFormField(document::TqzPDDocument& document, int32_t pageNumber, const std::string& name);
int32_t GetFormFieldCount(document::TqzPDDocument& document, int32_t pageNumber);

// Removes the page's field at `position` or of `name`; nothing when the
// page has none.
void RemoveFormField(document::TqzPDDocument& document, int32_t pageNumber, int32_t position);
void RemoveFormField(document::TqzPDDocument& document, int32_t pageNumber, const std::string& name);

// The first field, in page order, whose partial name is `name`, else the
// first whose fully qualified name is; none when no page has it.
TqzPDFormField* FindFormField(document::TqzPDDocument& document, const std::string& name);

}  // namespace qz::forms
