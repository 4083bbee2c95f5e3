#include "forms/signatures/DocumentSignature.h"

#include <memory>

#include "content/fonts/qzFont.h"
#include "core/PDRect.h"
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
    signature.SetVisible(visible);
    AddFormField(document, field, pageNumber);
    return 0;
}

}  // namespace qz::forms
