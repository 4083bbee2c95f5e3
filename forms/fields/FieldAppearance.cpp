#include "forms/fields/FieldAppearance.h"

#include "core/PDDictionary.h"

// Placeholder bodies until the appearance builders land.
namespace qz::forms {

core::TqzPDRect GetTransformedRect(const core::TqzPDRect& rect, TqzPDFormFieldOrientation /*orientation*/,
                                   double /*pageWidth*/, double /*pageHeight*/) {
    return core::TqzPDRect(rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom());
}

std::string AddFieldFont(document::TqzPDPage& /*page*/, const content::TqzFont& /*font*/) { return {}; }

std::unique_ptr<core::TqzPDDictionary> CreatePageFieldAppDict(document::TqzPDPage& /*page*/, TqzPDFormField& /*field*/,
                                                              std::string& /*fontName*/, TqzPDRadioItem* /*radioItem*/) {
    return std::make_unique<core::TqzPDDictionary>();
}

std::unique_ptr<core::TqzPDDictionary> CreateFieldAppDict(TqzPDFormField& /*field*/, std::string& /*fontTag*/) {
    return std::make_unique<core::TqzPDDictionary>();
}

std::unique_ptr<core::TqzPDDictionary> CreateSignatureAppDict(TqzPDSignatureField& /*field*/, std::string& /*fontName*/) {
    return std::make_unique<core::TqzPDDictionary>();
}

}  // namespace qz::forms
