/*
 * Converts between the component's and the model's font embedding enums, and names font types from
 * a fixed table. Each font object builds a reader of its own from the given font's tag and base
 * object against the shared model. The font list's lookup is bounds-checked. Every accessor falls
 * back to an empty string, tfeNone or false when no reader was made.
 */
#include "component/FontWrappers.h"

#include <array>

#include "document/PDDocument.h"

namespace qz::component {

// etNone, or any value the cases do not name, falls through to tfeNone.
TqzFontEmbedding ToFontEmbedding(content::TqzPDFFontEmbeddingType value) {
    switch (value) {
        case content::TqzPDFFontEmbeddingType::etFull: return TqzFontEmbedding::tfeFull;
        case content::TqzPDFFontEmbeddingType::etSubset: return TqzFontEmbedding::tfeSubset;
        case content::TqzPDFFontEmbeddingType::etNone: break;
    }
    return TqzFontEmbedding::tfeNone;
}

// The reverse mapping: anything other than full or subset ends as etNone.
content::TqzPDFFontEmbeddingType ToModelEmbedding(TqzFontEmbedding value) {
    switch (value) {
        case TqzFontEmbedding::tfeFull: return content::TqzPDFFontEmbeddingType::etFull;
        case TqzFontEmbedding::tfeSubset: return content::TqzPDFFontEmbeddingType::etSubset;
        case TqzFontEmbedding::tfeNone: break;
    }
    return content::TqzPDFFontEmbeddingType::etNone;
}

std::string_view FontTypeText(content::TqzPDFontType type) {
    static constexpr std::array<std::string_view, 12> kTexts = {
        "UnknowType", "Type1",    "Type1C",    "Type1COT",    "Type3",    "TrueType",
        "TrueTypeOT", "CIDType0", "CIDType0C", "CIDType0COT", "CIDType2", "CIDType2OT"};
    // The enum's underlying value indexes the table directly, so the table must follow the enum's
    // order; index 5 gives "TrueType", while 12 or more, or a negative value wrapped by the cast,
    // gives an empty view.
    const auto index = static_cast<size_t>(type);
    return index < kTexts.size() ? kTexts[index] : std::string_view();
}

TqzPDFFontObject::TqzPDFFontObject(std::shared_ptr<document::TqzPDDocument> model, const content::TqzPDFont& font)
    : FModel(std::move(model)) {
    // Without a model no reader is made, so FPDFont stays null and each getter returns its empty
    // default.
    if (FModel != nullptr) FPDFont = content::MakeFont(FModel.get(), nullptr, font.GetTag(), font.GetBaseObject());
}

TqzPDFFontObject::~TqzPDFFontObject() {
    // The reader reads the model's objects: it goes first.
    FPDFont.reset();
}

std::string TqzPDFFontObject::GetBaseFont() const { return FPDFont ? FPDFont->GetBaseFont() : std::string(); }
std::string TqzPDFFontObject::GetFontName() const { return FPDFont ? FPDFont->GetFontName() : std::string(); }
std::string TqzPDFFontObject::GetEncodingName() const {
    return FPDFont ? FPDFont->GetEncodingName() : std::string();
}
TqzFontEmbedding TqzPDFFontObject::GetEmbeddingType() const {
    return FPDFont ? ToFontEmbedding(FPDFont->GetEmbeddingType()) : TqzFontEmbedding::tfeNone;
}
std::string TqzPDFFontObject::GetFontType() const {
    return FPDFont ? std::string(FontTypeText(FPDFont->GetFontType())) : std::string();
}
bool TqzPDFFontObject::GetIsBold() const { return FPDFont != nullptr && FPDFont->IsBold(); }
bool TqzPDFFontObject::GetIsItalic() const { return FPDFont != nullptr && FPDFont->IsItalic(); }

TqzPDFFontObject* TqzPDFFontList::Get(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

}  // namespace qz::component
