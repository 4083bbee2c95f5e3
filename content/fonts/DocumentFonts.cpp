#include "content/fonts/DocumentFonts.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "content/ContentDocState.h"
#include "content/ContentSetup.h"
#include "content/colour/PDPattern.h"
#include "content/device/PDXObject.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PD8bitFont.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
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

// Forms, patterns and Type 3 fonts nest resources in resources; real files
// go a few levels deep, a hostile one could loop (the visited set stops
// that) or nest without end.
constexpr int32_t kMaxResourceDepth = 32;

// The appearance an annotation shows: its normal one, of the current
// state (/AS) where it has several.
core::TqzPDBaseObject* NormalAppearance(const core::TqzPDBaseObject* annot) {
    const core::TqzPDDictionary* dict = AsDict(annot);
    const core::TqzPDDictionary* ap = dict != nullptr ? AsDict(dict->LookUp("AP")) : nullptr;
    core::TqzPDBaseObject* normal = ap != nullptr ? ap->LookUp("N") : nullptr;
    if (normal == nullptr || normal->IsStream()) return normal;
    const core::TqzPDDictionary* states = AsDict(normal);
    const std::string* state = dict->LookUp("AS") != nullptr && dict->LookUp("AS")->IsName()
                                   ? &static_cast<const core::TqzPDName*>(dict->LookUp("AS"))->GetValue()
                                   : nullptr;
    if (states == nullptr || state == nullptr) return nullptr;
    core::TqzPDBaseObject* chosen = states->LookUp(*state);
    return chosen != nullptr && chosen->IsStream() ? chosen : nullptr;
}

// Every font the pages can draw, each once, in the order they are met:
// a page's own fonts, those its forms and patterns use (nested ones
// included), the fonts of Type 3 glyphs, then the fonts of its
// annotations' appearances.
class DocumentFontWalk {
public:
    explicit DocumentFontWalk(document::TqzPDDocument& document) : FDocument(document) {}

    void Page(document::TqzPDPage& page) {
        Resources(page.GetResource(), 0);
        const core::TqzPDDictionary* dict = page.GetDict();
        const core::TqzPDBaseObject* annots = dict != nullptr ? dict->LookUp("Annots") : nullptr;
        if (annots == nullptr || !annots->IsArray()) return;
        const auto& array = static_cast<const core::TqzPDArray&>(*annots);
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            if (TqzPDForm* form = AppearanceForm(NormalAppearance(array.Get(i)))) Resources(form->GetResources(), 1);
        }
    }

    std::vector<TqzPDFont*> Fonts;

private:
    void Resources(document::TqzPDResource* resource, int32_t depth) {
        if (resource == nullptr || depth > kMaxResourceDepth) return;
        const core::TqzPDDictionary* dict = resource->GetDict();
        if (dict == nullptr || !FSeenResources.insert(dict).second) return;
        if (const std::vector<document::TqzPDFont*>* list = resource->GetFontList()) {
            // A copy: reading a Type 3 font's resources must not disturb
            // the list being walked.
            const std::vector<document::TqzPDFont*> fonts = *list;
            for (document::TqzPDFont* element : fonts) Font(dynamic_cast<TqzPDFont*>(element), depth);
        }
        for (int32_t i = 0; i < resource->GetXObjectCount(); ++i) {
            if (auto* form = dynamic_cast<TqzPDForm*>(resource->GetXObject(i))) Resources(form->GetResources(), depth + 1);
        }
        const core::TqzPDDictionary* patterns = AsDict(dict->LookUp("Pattern"));
        for (int32_t i = 0; patterns != nullptr && i < patterns->GetLength(); ++i) {
            if (auto* pattern = dynamic_cast<TqzPDPattern*>(resource->LookUpPattern(patterns->GetKey(i), 1))) {
                Resources(pattern->GetResources(), depth + 1);
            }
        }
    }

    void Font(TqzPDFont* font, int32_t depth) {
        if (font == nullptr) return;
        // Pages and forms sharing one font dictionary share the font.
        const void* key = font->GetBaseObject() != nullptr ? static_cast<const void*>(font->GetBaseObject()) : font;
        if (!FSeenFonts.insert(key).second) return;
        Fonts.push_back(font);
        if (font->GetFontType() == TqzPDFontType::Type3) Resources(font->GetResources(), depth + 1);
    }

    // The form over an appearance stream, kept with the document so that
    // the fonts its resources hold live on with the model.
    TqzPDForm* AppearanceForm(core::TqzPDBaseObject* stream) {
        if (stream == nullptr || stream->IsDirect()) return nullptr;
        TqzContentDocState* state = ContentDocState(FDocument);
        if (state == nullptr) return nullptr;
        const uint64_t key = (uint64_t{stream->GetObjNumber()} << 32) | stream->GetGenNumber();
        std::unique_ptr<core::TqzObject>& kept = state->AppearanceForms[key];
        // An appearance made anew since is another object under the number.
        auto* form = dynamic_cast<TqzPDForm*>(kept.get());
        if (form == nullptr || form->GetBaseObject() != stream) {
            kept = MakeXObject(&FDocument, nullptr, "AP", stream, true);
            form = dynamic_cast<TqzPDForm*>(kept.get());
        }
        return form;
    }

    document::TqzPDDocument& FDocument;
    std::unordered_set<const void*> FSeenResources;
    std::unordered_set<const void*> FSeenFonts;
};

}  // namespace

const std::vector<document::TqzPDFont*>* GetFontList(document::TqzPDDocument& ADocument, int32_t APageNo) {
    RegisterContentFactories();
    if (APageNo < 1 || APageNo > PageCount(ADocument)) return nullptr;
    document::TqzPDPage* page = ADocument.GetPage(APageNo);
    document::TqzPDResource* resource = page != nullptr ? page->GetResource() : nullptr;
    return resource != nullptr ? resource->GetFontList() : nullptr;
}

std::vector<TqzPDFont*> GetFontList(document::TqzPDDocument& ADocument) {
    RegisterContentFactories();
    DocumentFontWalk walk(ADocument);
    const int32_t count = PageCount(ADocument);
    for (int32_t n = 1; n <= count; ++n) {
        if (document::TqzPDPage* page = ADocument.GetPage(n)) walk.Page(*page);
    }
    return walk.Fonts;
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

TqzPDFontType EmbeddedProgramFontType(TqzPDFont& AFont) {
    const TqzPDFontType own = AFont.GetFontType();
    const platform::MemoryStream* stream = AFont.HasEmbeddedProgram() ? AFont.GetEmbeddedFontStream() : nullptr;
    if (stream == nullptr) return own;
    const std::string& program = stream->Bytes();
    const bool composite = AFont.IsCIDFont();
    const std::string_view head(program.data(), std::min<size_t>(program.size(), 16));
    if (IsTrueTypeOutlineProgram(program) || head.starts_with("ttcf")) {
        return composite ? TqzPDFontType::CIDType2 : TqzPDFontType::TrueType;
    }
    if (head.starts_with("OTTO")) return composite ? TqzPDFontType::CIDType0COT : TqzPDFontType::Type1COT;
    // A CFF header: major version 1, then its own size (4 or more).
    constexpr size_t kCffHeaderSize = 4;
    if (head.size() >= kCffHeaderSize && head[0] == 1 && static_cast<uint8_t>(head[2]) >= kCffHeaderSize) {
        return composite ? TqzPDFontType::CIDType0C : TqzPDFontType::Type1C;
    }
    // A Type 1 program as text, or in the segments of a PFB file.
    if (head.starts_with("%!PS-AdobeFont") || head.starts_with("%!FontType1") || head.starts_with("\x80\x01")) {
        return composite ? TqzPDFontType::UnknowType : TqzPDFontType::Type1;
    }
    return own;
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
