#include "core/PDReal.h"

#include <cstring>

#include "core/Conversions.h"
#include "core/SaveContext.h"

namespace qz::core {

void TqzPDReal::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    if (const auto* r = dynamic_cast<const TqzPDReal*>(&source)) FValue = r->FValue;
}

void TqzPDReal::WriteText(TqzSaveContext& context) { context.Write(RealToText(FValue)); }

std::unique_ptr<TqzPDBaseObject> TqzPDNumberText::Clone() const {
    auto clone = std::make_unique<TqzPDNumberText>(FReadValue, FText, FObjNumber, FGenNumber);
    clone->SetValue(GetValue());
    return clone;
}

void TqzPDNumberText::WriteText(TqzSaveContext& context) {
    const double value = GetValue();
    // Bit for bit: a value set to the other zero is a change too.
    if (std::memcmp(&value, &FReadValue, sizeof value) == 0) {
        // Digits alone would read as an integer past 64 bits, which readers
        // wrap or refuse: with a point they read as the real they can only be.
        context.Write(FText);
        if (FText.find('.') == std::string::npos) context.Write(".0");
        return;
    }
    TqzPDReal::WriteText(context);
}

}  // namespace qz::core
