#pragma once
// The component's view of a document's fonts: TqzPDFFontObject over one
// font of the model, and the list the component hands out.
//
// A font object owns a reader of its own over the font's dictionary and
// shares the model it came from, so it stays usable after the pages'
// resource lists were rebuilt (a save does that) or the component loaded
// another document. The component owns the list and the list its objects.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "component/WatermarkTemplates.h"
#include "content/fonts/PDFont.h"

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::component {

// TqzFontEmbedding (WatermarkTemplates.h) and the model's embedding types,
// member for member by name.
TqzFontEmbedding ToFontEmbedding(content::TqzPDFFontEmbeddingType value);
content::TqzPDFFontEmbeddingType ToModelEmbedding(TqzFontEmbedding value);
// "UnknowType", "Type1", ... "CIDType2OT"; empty for a value outside them.
std::string_view FontTypeText(content::TqzPDFontType type);

class TqzPDFFont {
public:
    virtual ~TqzPDFFont() = default;
};

class TqzPDFFontObject : public TqzPDFFont {
public:
    // Reads `font`'s dictionary again with a reader of its own; `model` is
    // the document the dictionary belongs to.
    TqzPDFFontObject(std::shared_ptr<document::TqzPDDocument> model, const content::TqzPDFont& font);
    ~TqzPDFFontObject() override;
    TqzPDFFontObject(const TqzPDFFontObject&) = delete;
    TqzPDFFontObject& operator=(const TqzPDFFontObject&) = delete;

    std::string GetBaseFont() const;
    std::string GetFontName() const;
    std::string GetEncodingName() const;
    TqzFontEmbedding GetEmbeddingType() const;
    std::string GetFontType() const;
    bool GetIsBold() const;
    bool GetIsItalic() const;
    // The reader, none when the dictionary could not be read as a font.
    content::TqzPDFont* GetPDFont() const { return FPDFont.get(); }

private:
    std::shared_ptr<document::TqzPDDocument> FModel;
    std::unique_ptr<content::TqzPDFont> FPDFont;
};

class TqzPDFFontList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // 0-based; none outside the list.
    TqzPDFFontObject* Get(int32_t Index) const;
    void Add(std::unique_ptr<TqzPDFFontObject> item) { FItems.push_back(std::move(item)); }

private:
    std::vector<std::unique_ptr<TqzPDFFontObject>> FItems;
};

}  // namespace qz::component
