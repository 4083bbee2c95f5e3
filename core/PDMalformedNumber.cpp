/*
 * Assign copies the text only from another malformed number, and a save writes that text back
 * exactly as it was read.
 */
#include "core/PDMalformedNumber.h"

#include "core/SaveContext.h"

namespace qz::core {

void TqzPDMalformedNumber::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    if (const auto* other = dynamic_cast<const TqzPDMalformedNumber*>(&source)) FText = other->FText;
}

void TqzPDMalformedNumber::WriteText(TqzSaveContext& context) { context.Write(FText); }

}  // namespace qz::core
