#include "content/fonts/DocumentFonts.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_set>

#include "content/ContentSetup.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PD8bitFont.h"
#include "core/PDDictionary.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "platform/FontFamilies.h"
#include "platform/Streams.h"

namespace qz::content {

namespace {

// Removes the first occurrence of `word` in `text`, case ignored.
void RemoveFirst(std::string& text, std::string_view word) {
    const auto equal = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    const auto at = std::search(text.begin(), text.end(), word.begin(), word.end(), equal);
    if (at != text.end()) text.erase(at, at + static_cast<std::ptrdiff_t>(word.size()));
}

int32_t PageCount(document::TqzPDDocument& document) {
    return document.GetCatalog() != nullptr ? document.GetPageCount() : 0;
}

}  // namespace

const std::vector<document::TqzPDFont*>* GetFontList(document::TqzPDDocument& ADocument, int32_t APageNo) {
    RegisterContentFactories();
    if (APageNo < 1 || APageNo > PageCount(ADocument)) return nullptr;
    document::TqzPDPage* page = ADocument.GetPage(APageNo);
    document::TqzPDResource* resource = page != nullptr ? page->GetResource() : nullptr;
    return resource != nullptr ? resource->GetFontList() : nullptr;
}

std::vector<TqzPDFont*> GetFontList(document::TqzPDDocument& ADocument) {
    std::vector<TqzPDFont*> fonts;
    std::unordered_set<const core::TqzPDBaseObject*> seen;
    const int32_t count = PageCount(ADocument);
    for (int32_t n = 1; n <= count; ++n) {
        const std::vector<document::TqzPDFont*>* list = GetFontList(ADocument, n);
        if (list == nullptr) continue;
        for (document::TqzPDFont* element : *list) {
            auto* font = dynamic_cast<TqzPDFont*>(element);
            if (font == nullptr) continue;
            // Pages sharing one font dictionary share the font.
            if (font->GetBaseObject() != nullptr && !seen.insert(font->GetBaseObject()).second) continue;
            fonts.push_back(font);
        }
    }
    return fonts;
}

void EnumFonts(document::TqzPDDocument& ADocument, int32_t FirstPage, int32_t LastPage,
               const TqzPDEnumFontEvent& AHandler) {
    if (!AHandler) return;
    bool goOn = true;
    // Bounded by the document, so that a range to the largest integer does
    // not count through pages that are not there.
    const int32_t first = std::max(FirstPage, 1);
    const int32_t last = std::min(LastPage, PageCount(ADocument));
    for (int32_t n = first; n <= last && goOn; ++n) {
        const std::vector<document::TqzPDFont*>* list = GetFontList(ADocument, n);
        if (list == nullptr) continue;
        // A copy: the handler may make the page read its resources again.
        const std::vector<document::TqzPDFont*> fonts = *list;
        for (document::TqzPDFont* element : fonts) {
            if (!goOn) break;
            auto* font = dynamic_cast<TqzPDFont*>(element);
            if (font == nullptr) continue;
            AHandler(*font, font->GetFontName(), goOn);
        }
    }
}

platform::PlatformFont PlatformFontFor(const TqzPDFont& AFont) {
    std::string name;
    for (const char c : AFont.GetFontName()) {
        if (c != ' ' && c != '-' && c != ',') name.push_back(c);
    }
    RemoveFirst(name, "Bold");
    RemoveFirst(name, "Italic");
    platform::PlatformFont font;
    font.Name = name;
    // Both styles when the font has both: a bold-italic font given the
    // upright bold program would draw upright.
    font.Style = 0;
    if (AFont.IsItalic()) font.Style |= platform::fsItalic;
    if (AFont.IsBold()) font.Style |= platform::fsBold;
    return font;
}

bool IsTrueTypeOutlineProgram(const std::string& program) {
    // The sfnt header: a version and the table count; collections ("ttcf")
    // and CFF outlines ("OTTO") do not belong in /FontFile2.
    constexpr size_t kSfntHeaderSize = 12;
    if (program.size() < kSfntHeaderSize) return false;
    const std::string_view tag(program.data(), 4);
    return tag == std::string_view("\0\1\0\0", 4) || tag == "true";
}

int32_t EmbedUsedTrueTypeFonts(document::TqzPDDocument& ADocument, const std::string& AFontName,
                               platform::TFontStyles AFontStyles, TqzPDFFontEmbeddingType AEmbedType) {
    if (AEmbedType == TqzPDFFontEmbeddingType::etNone) return 0;
    const platform::TFontStyles wantedStyles = AFontStyles & (platform::fsBold | platform::fsItalic);
    int32_t embedded = 0;
    for (TqzPDFont* font : GetFontList(ADocument)) {
        if (font->GetFontType() != TqzPDFontType::TrueType) continue;
        if (font->HasEmbeddedProgram() || font->GetEmbeddedFontStream() != nullptr) continue;
        const platform::PlatformFont wanted = PlatformFontFor(*font);
        const bool chosen = (wanted.Name == AFontName && wanted.Style == wantedStyles) ||
                            (AFontName.empty() && wantedStyles == 0);
        if (!chosen) continue;
        auto* simple = dynamic_cast<TqzPD8bitFont*>(font);
        core::TqzPDBaseObject* base = font->GetBaseObject();
        if (simple == nullptr || base == nullptr || !base->IsDict()) continue;
        core::TqzPDBaseObject* descriptor = static_cast<core::TqzPDDictionary*>(base)->LookUp("FontDescriptor");
        if (descriptor == nullptr || !descriptor->IsDict()) continue;
        ErrorCodes error = ErrorCodes::Success;
        TqzFontProcessor processor(&wanted, error);
        if (error != ErrorCodes::Success) continue;
        platform::MemoryStream* program = processor.GetFontStream();
        if (program == nullptr || AEmbedType != TqzPDFFontEmbeddingType::etFull) continue;
        if (!IsTrueTypeOutlineProgram(program->Bytes())) continue;
        if (!platform::FamilyStandsFor(wanted, processor.get_FamilyName())) continue;
        auto& descriptorDict = static_cast<core::TqzPDDictionary&>(*descriptor);
        simple->EmbedFontFile(descriptorDict, *program);
        descriptorDict.SetIsChanged(true);
        ++embedded;
    }
    return embedded;
}

int32_t EmbedUsedTrueTypeFonts(document::TqzPDDocument& ADocument) {
    return EmbedUsedTrueTypeFonts(ADocument, "", 0, TqzPDFFontEmbeddingType::etFull);
}

}  // namespace qz::content
