#include "content/text/CharText.h"

#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDCMap.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/PDFont.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "platform/CodePage.h"

namespace qz::content {
namespace {

// Latin ligatures read as their letters, as text extractors show them and
// as a search for the word expects.
std::u32string ExpandLigatures(const std::u32string& text) {
    static const char32_t* const kLetters[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"\u017Ft", U"st"};
    std::u32string out;
    for (const char32_t c : text) {
        if (c >= 0xFB00 && c <= 0xFB06) {
            out += kLetters[c - 0xFB00];
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A code taken as the character itself: none for controls, surrogates and
// values past Unicode.
std::u32string CodeAsCharacter(int64_t code) {
    if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x7F && code < 0xA0)) {
        return {};
    }
    return std::u32string(1, static_cast<char32_t>(code));
}

bool NamesIdentityMap(const core::TqzPDDictionary* dict) {
    const core::TqzPDBaseObject* toUnicode = dict != nullptr ? dict->LookUp("ToUnicode") : nullptr;
    if (toUnicode == nullptr || !toUnicode->IsName()) return false;
    const std::string& name = static_cast<const core::TqzPDName*>(toUnicode)->GetValue();
    return name == "Identity-H" || name == "Identity-V" || name == "Identity";
}

}  // namespace

TqzCharText::TqzCharText(TqzPDFont& font) : FFont(font) {
    FZapfDingbats = font.GetName().find("ZapfDingbats") != std::string::npos;
    if (font.IsCIDFont()) {
        FIdentityToUnicode = font.GetToUnicode() == nullptr && NamesIdentityMap(font.GetFontDict());
    } else {
        FFileEncoding = std::make_unique<TqzFileEncoding>(FileEncodingNames(font.GetFontDict()));
    }
}

const TqzProgramCharMap* TqzCharText::Program() const {
    if (!FProgramAsked) {
        FProgramAsked = true;
        FProgram = FFont.GetProgramCharMap();
    }
    return FProgram;
}

std::u32string TqzCharText::Text(const std::string& str, size_t pos, size_t length, const std::string& charName) const {
    if (pos >= str.size()) return {};
    if (length == 0 || length > 4 || pos + length > str.size()) length = 1;
    int64_t code = 0;
    for (size_t i = 0; i < length; ++i) code = (code << 8) | static_cast<uint8_t>(str[pos + i]);

    if (const TqzPDCMapParser* toUnicode = FFont.GetToUnicode(); toUnicode != nullptr) {
        // The entry for a code of this length, else one of any: producers
        // often write a ToUnicode map's codes at another length than the
        // font's.
        std::u32string text = toUnicode->GetText(code, static_cast<int32_t>(length));
        if (!text.empty()) return ExpandLigatures(text);
    }
    return FFont.IsCIDFont() ? CompositeText(code, length) : SimpleText(code, charName);
}

std::u32string TqzCharText::CompositeText(int64_t code, size_t length) const {
    if (FIdentityToUnicode) return CodeAsCharacter(code);
    const auto* composite = dynamic_cast<const TqzPDCIDFont*>(&FFont);
    const TqzPDCMap* cmap = composite != nullptr ? composite->GetCMap() : nullptr;
    if (cmap == nullptr) return {};
    const TqzPDCMapParser* parser = cmap->GetCMapParser();
    // As drawing reads it: single codes first, then ranges.
    const int64_t cid = parser != nullptr ? parser->GetCode(code, static_cast<int32_t>(length)) : code;
    if (cid < 0) return {};
    // A character collection's own CID-to-Unicode map, for fonts that name
    // a predefined CMap and carry no ToUnicode.
    if (const TqzPDCMapParser* ucs = cmap->GetUCSParser()) {
        std::u32string text = ucs->GetText(cid);
        if (!text.empty() && !(text.size() == 1 && text[0] == 0xFFFD)) return ExpandLigatures(text);
    }
    // What the embedded program maps to the glyph the CID selects.
    if (const TqzProgramCharMap* program = Program()) {
        const std::vector<uint16_t>& toGlyph = composite->GetCIDToGID();
        const auto gid = static_cast<uint32_t>(
            static_cast<uint64_t>(cid) < toGlyph.size() ? toGlyph[static_cast<size_t>(cid)] : cid);
        return ExpandLigatures(program->GlyphText(gid));
    }
    // CIDs that nothing names, read as Unicode as they are drawn.
    const bool character = cid >= 0x20 && cid <= 0x10FFFF && (cid < 0xD800 || cid > 0xDFFF);
    if (character && composite->ReadsCIDsAsUnicode()) return std::u32string(1, static_cast<char32_t>(cid));
    return {};
}

std::u32string TqzCharText::SimpleText(int64_t code, const std::string& charName) const {
    const auto byte = static_cast<uint8_t>(code & 0xFF);
    // The file's names first; where it names none, an embedded Type 1 or
    // CFF program's own encoding stands (TeX's math fonts put the full
    // stop at the colon's code); then what the model reads.
    std::string name;
    if (FFileEncoding != nullptr && FFileEncoding->Given[byte] && !FFileEncoding->Names[byte].empty()) {
        name = FFileEncoding->Names[byte];
    } else if (const TqzProgramCharMap* program = Program(); program != nullptr && !program->EncodingNames[byte].empty()) {
        name = program->EncodingNames[byte];
    } else if (!charName.empty()) {
        name = charName;
    } else if (const auto* simple = dynamic_cast<const TqzPD8bitFont*>(&FFont)) {
        name = simple->GetEncoding(byte);
    }
    if (!name.empty()) {
        std::u32string text = GlyphNameText(name, FZapfDingbats);
        if (!text.empty()) return ExpandLigatures(text);
    }
    if (byte < 32) return {};
    return std::u32string(1, platform::CodePageToUnicode(byte));
}

}  // namespace qz::content
