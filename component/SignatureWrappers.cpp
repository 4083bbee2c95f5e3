#include "component/SignatureWrappers.h"

#include <memory>
#include <utility>

#include "component/FormFieldWrappers.h"
#include "forms/signatures/PDSignatureField.h"

namespace qz::component {

forms::TqzSigDisplayOptions ModelDisplayOptions(TqzDisplayTextOptions options) {
    using forms::TqzSigDisplayOption;
    forms::TqzSigDisplayOptions model;
    const std::pair<TqzDisplayTextOption, TqzSigDisplayOption> pairs[] = {
        {TqzDisplayTextOption::dtoReason, TqzSigDisplayOption::sdoReason},
        {TqzDisplayTextOption::dtoName, TqzSigDisplayOption::sdoName},
        {TqzDisplayTextOption::dtoDate, TqzSigDisplayOption::sdoDate},
        {TqzDisplayTextOption::dtoLabels, TqzSigDisplayOption::sdoLabels},
        {TqzDisplayTextOption::dtoLocation, TqzSigDisplayOption::sdoLocation},
    };
    for (const auto& [option, modelOption] : pairs) {
        if (options.Contains(option)) model.Include(modelOption);
    }
    return model;
}

// ---- the signature kind of the form-field wrappers ----

TqzPDFFormSignature::TqzPDFFormSignature() : TqzPDFFormField(std::make_unique<forms::TqzPDSignatureField>()) {}

TqzPDFFormSignature::TqzPDFFormSignature(forms::TqzPDSignatureField& field, int32_t pageNum)
    : TqzPDFFormField(field, pageNum) {}

forms::TqzPDSignatureField& TqzPDFFormSignature::GetField() const {
    return static_cast<forms::TqzPDSignatureField&>(*FFormField);
}

bool TqzPDFFormSignature::GetIsValid() const {
    return GetField().GetIsValid();
}

const TqzPDSignature& TqzPDFFormSignature::GetSignature() {
    if (!FSignature) {
        const forms::TqzPDSignature& values = GetField().GetSignature();
        FSignature = std::make_unique<TqzPDSignature>();
        FSignature->FAuthor = values.GetAuthor();
        FSignature->FContactInfo = values.GetContactInfo();
        FSignature->FLocation = values.GetLocation();
        FSignature->FReason = values.GetReason();
        FSignature->FHandler = values.GetFilter();
        FSignature->FSubfilter = values.GetSubfilter();
        FSignature->FDateTime = values.GetDateTime();
    }
    return *FSignature;
}

void TqzPDFFormSignature::SetSubFilter(TqzSigSubfilter value) { GetField().GetSignature().SetSubfilter(value); }

void TqzPDFFormSignature::Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
                               const std::string& AReason, const std::string& ALocation,
                               const std::string& AContactInfo) {
    GetField().Fill(APFXFileName, APFXPassword, ADateTime, AReason, ALocation, AContactInfo);
}

}  // namespace qz::component
