#pragma once
// TqzPDSignatureField: the form field of a signature (/FT /Sig), whose /V
// is the signature dictionary.

#include <memory>

#include "forms/fields/PDFormField.h"

namespace qz::forms {

class TqzPDSignatureField : public TqzPDFormField {
public:
    TqzPDSignatureField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject)
        : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
        FFieldType = TqzFormFieldType::ftSignature;
    }
    TqzPDSignatureField() { FFieldType = TqzFormFieldType::ftSignature; }

    std::unique_ptr<TqzPDFormField> Clone() override { return std::make_unique<TqzPDSignatureField>(); }
};

}  // namespace qz::forms
