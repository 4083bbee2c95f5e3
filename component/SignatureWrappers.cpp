#include "component/SignatureWrappers.h"

#include <utility>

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

std::string TqzPDFFormSignature::GetFieldName() const {
    return FField.GetFieldName();
}

bool TqzPDFFormSignature::GetIsValid() const {
    return FField.GetIsValid();
}

const TqzPDSignature& TqzPDFFormSignature::GetSignature() {
    if (!FSignature) {
        const forms::TqzPDSignature& values = FField.GetSignature();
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

void TqzPDFFormSignature::Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
                               const std::string& AReason, const std::string& ALocation,
                               const std::string& AContactInfo) {
    FField.Fill(APFXFileName, APFXPassword, ADateTime, AReason, ALocation, AContactInfo);
}

}  // namespace qz::component
