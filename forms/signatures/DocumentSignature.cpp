#include "forms/signatures/DocumentSignature.h"

#include <memory>
#include <unordered_set>

#include "content/fonts/qzFont.h"
#include "core/PDDictionary.h"
#include "core/PDRect.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "forms/fields/DocumentFields.h"
#include "forms/signatures/PDSignatureField.h"

namespace qz::forms {

int32_t AddSignature(document::TqzPDDocument& document, int32_t pageNumber, const core::TqzPDRect& position,
                     const TqzSignatureRequest& request) {
    TqzPDSignatureField field;
    field.SetFieldName(request.FieldName);
    field.SetRect(position);
    // A rectangle without width or height cannot show anything.
    const bool visible =
        position.GetRight() != position.GetLeft() && position.GetBottom() != position.GetTop();
    field.SetVisible(visible);
    field.SetBackGroundColor(request.BackgroundColor);
    const platform::PlatformFont& font = request.Font;
    field.SetFont(std::make_unique<content::TqzFont>(font.Name, font.Size, font.Style, font.Color));

    TqzPDSignature& signature = field.GetSignature();
    signature.SetReason(request.Reason);
    signature.SetLocation(request.Location);
    signature.SetContactInfo(request.ContactInfo);
    signature.SetPFXFileName(request.PFXFileName);
    signature.SetPFXPassword(request.PFXPassword);
    signature.SetDateTime(request.DateTime);
    signature.SetSigDispOptions(request.DisplayOptions);
    signature.SetSubfilter(request.Subfilter);
    signature.SetVisible(visible);
    AddFormField(document, field, pageNumber);
    return 0;
}

TqzPDSignatureFields GetSigFields(document::TqzPDDocument& document) {
    TqzPDSignatureFields fields;
    std::unordered_set<const TqzPDSignatureField*> listed;
    const auto add = [&fields, &listed](TqzPDSignatureField* field) {
        if (field != nullptr && listed.insert(field).second) fields.Add(field);
    };
    for (int32_t page = 1; page <= document.GetPageCount(); ++page) {
        const int32_t count = GetFormFieldCount(document, page);
        for (int32_t i = 1; i <= count; ++i) add(dynamic_cast<TqzPDSignatureField*>(GetFormField(document, page, i)));
    }
    // A field that no page shows (listed only in the form, or whose widget a
    // later revision took off its page) still holds its signature. The
    // form's walk visits each node once and stops at a depth limit.
    if (document::TqzPDCatalog* catalog = document.GetCatalog()) {
        catalog->RefreshFormFields();
        for (core::TqzPDElement* element : catalog->GetFormFieldList()) {
            add(dynamic_cast<TqzPDSignatureField*>(element));
        }
    }
    return fields;
}

std::vector<TqzPDSignature*> GetSignatures(document::TqzPDDocument& document) {
    std::vector<TqzPDSignature*> signatures;
    const TqzPDSignatureFields fields = GetSigFields(document);
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        TqzPDSignatureField* field = fields.GetItem(i);
        const core::TqzPDDictionary* dict = field->GetDict();
        const core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("V") : nullptr;
        if (value != nullptr && value->IsDict()) signatures.push_back(&field->GetSignature());
    }
    return signatures;
}

}  // namespace qz::forms
