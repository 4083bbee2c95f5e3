#pragma once
// TqzPDMalformedNumber: a token made of the bytes numbers are made of that
// spells no number (1.2.3, --5, 5-, +-5, 1..2, a sign or a point alone).
// It is no number, as the format has none there: whoever asks for one finds
// none. It stands as one value, so that the values after it keep their
// places in an array, a dictionary or a content-stream operator's operands,
// and a save writes it back as read, so that every reader reads the output
// as it read the input.

#include <string>

#include "core/PDBaseObject.h"

namespace qz::core {

class TqzPDMalformedNumber final : public TqzPDBaseObject {
public:
    explicit TqzPDMalformedNumber(std::string text, uint32_t objNumber = kDirectObject,
                                  uint32_t genNumber = kDirectObject)
        : TqzPDBaseObject(objNumber, genNumber), FText(std::move(text)) {}

    const std::string& GetText() const { return FText; }
    std::unique_ptr<TqzPDBaseObject> Clone() const override {
        return std::make_unique<TqzPDMalformedNumber>(FText, FObjNumber, FGenNumber);
    }
    void Assign(const TqzPDBaseObject& source) override;

protected:
    void WriteText(TqzSaveContext& context) override;

private:
    std::string FText;
};

}  // namespace qz::core
