#pragma once
// Adding a signature field to a document: the field that the next save
// signs with a PFX file. The file is read here only for the signer's name
// a visible field shows; the certificate is checked for signing when the
// document is written.

#include <cstdint>
#include <string>
#include <vector>

#include "forms/annotations/PDAnnot.h"
#include "forms/fields/FieldTypes.h"
#include "platform/Fonts.h"

namespace qz::core {
class TqzPDRect;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::forms {

class TqzPDSignature;
class TqzPDSignatureFields;

// The values of one signature to add.
struct TqzSignatureRequest {
    std::string PFXFileName;
    std::string PFXPassword;
    // 8-bit texts of the signature dictionary and the visible appearance.
    std::string FieldName;
    std::string Reason;
    std::string Location;
    std::string ContactInfo;
    // Days since 1899-12-30, the time as the fraction; 0 for none.
    double DateTime = 0;
    TqzSigDisplayOptions DisplayOptions;
    // The form of the signature; adbe.pkcs7.sha1 only when asked for.
    TqzSigSubfilter Subfilter = TqzSigSubfilter::sfPkcs7Detached;
    TqzPDColorValue BackgroundColor;
    // The appearance's font; "Arial" at the record's defaults when unset.
    platform::PlatformFont Font;
};

// Adds a signature field named `request.FieldName` at `position` (points,
// y from the page top) of page `pageNumber`, visible when the rectangle has
// width and height, and marks the document to be signed with the PFX file
// when it is next saved. Raises what the page's field creation raises (a
// page outside the document; a PFX file or password that does not open
// when the field shows the signer's name) before anything is written.
// Returns 0.
int32_t AddSignature(document::TqzPDDocument& document, int32_t pageNumber, const core::TqzPDRect& position,
                     const TqzSignatureRequest& request);

// The signature fields of the document, each once: page by page, each
// page's in its field order, then those of the form that no page shows, in
// the form's order. Gathered afresh on every call, so that fields added or
// removed since are seen; the fields belong to the document.
TqzPDSignatureFields GetSigFields(document::TqzPDDocument& document);
// The signature values of those fields whose /V is a signature dictionary,
// in the same order; they belong to their fields.
std::vector<TqzPDSignature*> GetSignatures(document::TqzPDDocument& document);

}  // namespace qz::forms
