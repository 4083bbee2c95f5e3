#pragma once
// The appearance streams of form fields: the states a new field is written
// with on a page, a field's own appearance remade after its value changes,
// and the visible appearance of a signature field being filled. Each state
// is a new form XObject entered in the document; the dictionaries returned
// are direct and point at them.
//
// Positions of field objects have y measured down from the page top.

#include <memory>
#include <string>

#include "core/PDRect.h"
#include "forms/fields/FieldTypes.h"
#include "forms/signatures/SignatureAppearance.h"

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::content {
class TqzFont;
}  // namespace qz::content

namespace qz::document {
class TqzPDPage;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFormField;
class TqzPDRadioItem;
class TqzPDSignatureField;

// The widget rectangle as the widget's rotation lays it on a page of the
// given size (both in points, y from the top).
core::TqzPDRect GetTransformedRect(const core::TqzPDRect& rect, TqzPDFormFieldOrientation orientation,
                                   double pageWidth, double pageHeight);

// A new simple font made from `font`, added to the page's resources (made
// when the page has none) under a new name; returns that name, empty for a
// page outside any document.
std::string AddFieldFont(document::TqzPDPage& page, const content::TqzFont& font);

// The /AP written with a new field on `page`: the states its kind has, for
// `radioItem` when one is given. `fontName` receives the font resource name
// the states use.
std::unique_ptr<core::TqzPDDictionary> CreatePageFieldAppDict(document::TqzPDPage& page, TqzPDFormField& field,
                                                              std::string& fontName, TqzPDRadioItem* radioItem);

// The field's own /AP remade from its current value (after SetValue); an
// empty dictionary (keep the /AP there is) for kinds whose appearance does
// not follow the value and for a field outside a document.
std::unique_ptr<core::TqzPDDictionary> CreateFieldAppDict(TqzPDFormField& field, std::string& fontTag);

// The /AP of a signature field being filled: /N only, drawn from the
// field's own rectangle, its lines from the field's signature values. An
// empty dictionary for a field outside a document or without a rectangle.
std::unique_ptr<core::TqzPDDictionary> CreateSignatureAppDict(TqzPDSignatureField& field, std::string& fontName);
// As above with the texts from `values` (the signer's name is read from
// the PFX file they name: ExInvalidPassword when it cannot be opened); the
// date is written year.month.day hour:minute:second.
std::unique_ptr<core::TqzPDDictionary> CreateSignatureAppDict(TqzPDSignatureField& field, std::string& fontName,
                                                              const TqzSigTextValues& values);

}  // namespace qz::forms
