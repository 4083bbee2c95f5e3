/*
 * Adds digital signatures and reads back the signature state of the loaded document for
 * TqzExPDFDocument. The three shorter AddSignature overloads all funnel into the full one. That
 * overload turns its arguments into a forms::TqzSignatureRequest plus a field rectangle in PDF
 * points, and hands both to forms::AddSignature. The query methods answer 0, false or an empty
 * list when there is no usable document. GetSignatureFields walks the pages in order and then adds
 * the fields no page shows, listing each field once.
 */
#include <memory>
#include <string>
#include <unordered_set>

#include "component/ExPDFDocument.h"
#include "component/MeasurementUnits.h"
#include "component/PageRange.h"
#include "core/PDRect.h"
#include "document/PDPage.h"
#include "forms/fields/DocumentFields.h"
#include "forms/signatures/DocumentSignature.h"
#include "forms/signatures/PDSignatureField.h"

namespace qz::component {

namespace {

constexpr const char* kDefaultSignatureName = "Signature";

// "Signature", or "Signature_1", "Signature_2", ... when a field has the
// name: two signature fields of one name would be one field to a reader,
// and one signature would hide the other.
std::string FreeSignatureName(document::TqzPDDocument& model) {
    std::string name = kDefaultSignatureName;
    // The loop stops at the first name FindFormField does not find. With "Signature" and
    // "Signature_1" taken, n reaches 2 and "Signature_2" is returned.
    for (int32_t n = 1; forms::FindFormField(model, name) != nullptr; ++n)
        name = std::string(kDefaultSignatureName) + "_" + std::to_string(n);
    return name;
}

}  // namespace

// Does nothing without a usable document. A page number PageOfNumber cannot resolve throws
// EInvalidPageError before any request is built, so nothing is added to the document.
void TqzExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, double TimeStamp,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber, const std::string& FieldName,
                                    const core::TqzRect& FieldBounds, TqzDisplayTextOptions DisplayTextOptions,
                                    platform::TColor BackgroundColor, const platform::PlatformFont* Font) {
    if (!HasUsableDocument()) return;
    document::TqzPDPage* page = PageOfNumber(PageNumber);
    if (page == nullptr) throw EInvalidPageError::Number(PageNumber);

    forms::TqzSignatureRequest request;
    request.PFXFileName = PFXFileName;
    request.PFXPassword = PFXPassword;
    // An empty FieldName gets a name no existing field uses. A given name is passed on unchanged.
    request.FieldName = FieldName.empty() ? FreeSignatureName(*GetPDDocument()) : FieldName;
    request.Reason = Reason;
    request.Location = Location;
    request.ContactInfo = ContactInfo;
    request.DateTime = TimeStamp;
    request.DisplayOptions = ModelDisplayOptions(DisplayTextOptions);
    request.Subfilter = FSignatureSubFilter;
    request.BackgroundColor.ColorSpace = document::TqzPDColorSpaceType::DeviceRGB;
    // TColor channels of 0..255 become DeviceRGB components of 0..1: a channel of 255 gives 1.0
    // and 128 gives about 0.502.
    request.BackgroundColor.Value[0] = platform::RedOf(BackgroundColor) / 255.0;
    request.BackgroundColor.Value[1] = platform::GreenOf(BackgroundColor) / 255.0;
    request.BackgroundColor.Value[2] = platform::BlueOf(BackgroundColor) / 255.0;
    // With a null Font, request.Font stays as the request was constructed.
    if (Font != nullptr) request.Font = *Font;

    const TqzMeasurementUnit unit = GetMeasurementUnit();
    core::TqzPDRect position;
    // Only an all-zero FieldBounds counts as no rectangle. Any nonzero side, even in a zero-width
    // box such as Left = Right = 10, is taken as given and converted from the document's
    // measurement unit into PDF points.
    if (FieldBounds.Left != 0 || FieldBounds.Top != 0 || FieldBounds.Right != 0 || FieldBounds.Bottom != 0) {
        position.SetValues(ConvertToPDFUnit(unit, FieldBounds.Left), ConvertToPDFUnit(unit, FieldBounds.Top),
                           ConvertToPDFUnit(unit, FieldBounds.Right), ConvertToPDFUnit(unit, FieldBounds.Bottom));
    } else {
        // No width: invisible, at the foot of the page. The rectangle is in
        // points, so the page height is too, whatever the unit.
        const double height = page->GetPageHeight();
        position.SetValues(0, height, 0, height);
    }
    // The page was resolved above, so PageNumber names a real page here.
    forms::AddSignature(*GetPDDocument(), PageNumber, position, request);
}

void TqzExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber, const std::string& FieldName,
                                    const core::TqzRect& FieldBounds, TqzDisplayTextOptions DisplayTextOptions,
                                    platform::TColor BackgroundColor, const platform::PlatformFont* Font) {
    // A TimeStamp of 0 is passed on as the request's DateTime; how 0 is read is left to
    // forms::AddSignature.
    AddSignature(PFXFileName, PFXPassword, 0, Reason, Location, ContactInfo, PageNumber, FieldName, FieldBounds,
                 DisplayTextOptions, BackgroundColor, Font);
}

void TqzExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, double TimeStamp,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber, const std::string& FieldName) {
    // Empty bounds, default display options, a white background and no font lead the full overload
    // into its invisible-signature branch.
    AddSignature(PFXFileName, PFXPassword, TimeStamp, Reason, Location, ContactInfo, PageNumber, FieldName,
                 core::TqzRect{}, TqzDisplayTextOptions{}, platform::clWhite, nullptr);
}

void TqzExPDFDocument::AddSignature(const std::string& PFXFileName, const std::string& PFXPassword,
                                    const std::string& Reason, const std::string& Location,
                                    const std::string& ContactInfo, int32_t PageNumber, const std::string& FieldName) {
    AddSignature(PFXFileName, PFXPassword, 0, Reason, Location, ContactInfo, PageNumber, FieldName);
}

// Each of these queries answers 0 or false without calling GetPDDocument when there is no usable
// document.
int32_t TqzExPDFDocument::GetSignatureCount() {
    return HasUsableDocument() ? GetPDDocument()->GetSignatureCount() : 0;
}

int32_t TqzExPDFDocument::GetSignatureFieldCount() {
    return HasUsableDocument() ? GetPDDocument()->GetSignatureFieldCount() : 0;
}

bool TqzExPDFDocument::GetIsSigned() {
    return HasUsableDocument() && GetPDDocument()->GetIsSigned();
}

// Pages are walked from 1 to GetPageCount and fields from 1 to count on each. A field shown on
// several pages is listed once, with the first page it appears on, because the set of listed
// pointers rejects repeats.
std::vector<std::unique_ptr<TqzPDFFormSignature>> TqzExPDFDocument::GetSignatureFields() {
    std::vector<std::unique_ptr<TqzPDFFormSignature>> fields;
    if (!HasUsableDocument()) return fields;
    document::TqzPDDocument& model = *GetPDDocument();
    std::unordered_set<const forms::TqzPDSignatureField*> listed;
    for (int32_t page = 1; page <= model.GetPageCount(); ++page) {
        const int32_t count = forms::GetFormFieldCount(model, page);
        for (int32_t i = 1; i <= count; ++i) {
            // Only signature fields pass the dynamic_cast; any other form field gives null and is
            // skipped.
            auto* field = dynamic_cast<forms::TqzPDSignatureField*>(forms::GetFormField(model, page, i));
            if (field != nullptr && listed.insert(field).second)
                fields.push_back(std::make_unique<TqzPDFFormSignature>(*field, page));
        }
    }
    // The fields no page shows come after, on page 0.
    const forms::TqzPDSignatureFields all = forms::GetSigFields(model);
    // GetSigFields can return fields already listed from the pages. The same set keeps those out,
    // so only fields that no page showed get page 0.
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        forms::TqzPDSignatureField* field = all.GetItem(i);
        if (listed.insert(field).second) fields.push_back(std::make_unique<TqzPDFFormSignature>(*field, 0));
    }
    return fields;
}

}  // namespace qz::component
