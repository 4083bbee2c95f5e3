#pragma once
// TqzPDReal: a PDF real. A real read from a file is written back so that it
// reads as the same double (RealToText).
// TqzPDNumberText: a number no integer or double holds (an integer past 64
// bits, a real past a double's range, as broken or hostile files write
// them), or one spelled as some producers misspell numbers (1.-5, which
// readers read as 1.5): read as the nearest real, and written back as the
// text it was read as while its value is not changed, so a save leaves it as
// it found it.

#include <string>

#include "core/PDBaseObject.h"

namespace qz::core {

class TqzPDReal : public TqzPDBaseObject {
public:
    explicit TqzPDReal(double value) : FValue(value) {}
    TqzPDReal(double value, uint32_t objNumber, uint32_t genNumber)
        : TqzPDBaseObject(objNumber, genNumber), FValue(value) {}

    double GetValue() const { return FValue; }
    void SetValue(double value) { FValue = value; }

    bool IsReal() const override { return true; }
    std::unique_ptr<TqzPDBaseObject> Clone() const override {
        return std::make_unique<TqzPDReal>(FValue, FObjNumber, FGenNumber);
    }
    void Assign(const TqzPDBaseObject& source) override;

protected:
    void WriteText(TqzSaveContext& context) override;

private:
    double FValue;
};

class TqzPDNumberText final : public TqzPDReal {
public:
    TqzPDNumberText(double value, std::string text, uint32_t objNumber = kDirectObject,
                    uint32_t genNumber = kDirectObject)
        : TqzPDReal(value, objNumber, genNumber), FText(std::move(text)), FReadValue(value) {}

    const std::string& GetText() const { return FText; }
    std::unique_ptr<TqzPDBaseObject> Clone() const override;

protected:
    void WriteText(TqzSaveContext& context) override;

private:
    std::string FText;
    // The value the text was read as: once the value changes, the text no
    // longer stands for it.
    double FReadValue;
};

}  // namespace qz::core
