#include "content/text/CharText.h"

#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDCMap.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/PDFont.h"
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

}  // namespace

std::u32string CharacterText(const TqzPDFont& font, const std::string& str, size_t pos, size_t length,
                             const std::string& charName) {
    if (pos >= str.size()) return {};
    if (length == 0 || length > 4 || pos + length > str.size()) length = 1;
    int64_t code = 0;
    for (size_t i = 0; i < length; ++i) code = (code << 8) | static_cast<uint8_t>(str[pos + i]);

    if (const TqzPDCMapParser* toUnicode = font.GetToUnicode(); toUnicode != nullptr) {
        std::u32string text = toUnicode->GetText(code);
        if (!text.empty()) return ExpandLigatures(text);
    }
    if (font.IsCIDFont()) {
        const auto* composite = dynamic_cast<const TqzPDCIDFont*>(&font);
        const TqzPDCMap* cmap = composite != nullptr ? composite->GetCMap() : nullptr;
        if (cmap == nullptr) return {};
        const int64_t cid = cmap->GetCMapParser() != nullptr ? cmap->GetCMapParser()->GetCID(code) : code;
        if (cid < 0) return {};
        // A character collection's own CID-to-Unicode map, for fonts that
        // name a predefined CMap and carry no ToUnicode.
        if (const TqzPDCMapParser* ucs = cmap->GetUCSParser(); ucs != nullptr) {
            std::u32string text = ucs->GetText(cid);
            if (text.size() == 1 && text[0] == 0xFFFD) return {};
            return ExpandLigatures(text);
        }
        // CIDs that nothing names, read as Unicode as they are drawn.
        const bool character = cid >= 0x20 && cid <= 0x10FFFF && (cid < 0xD800 || cid > 0xDFFF);
        if (character && composite->ReadsCIDsAsUnicode()) return std::u32string(1, static_cast<char32_t>(cid));
        return {};
    }

    const bool zapf = font.GetName().find("ZapfDingbats") != std::string::npos;
    std::string name = charName;
    const auto* simple = dynamic_cast<const TqzPD8bitFont*>(&font);
    if (name.empty() && simple != nullptr) name = simple->GetEncoding(static_cast<int32_t>(code & 0xFF));
    if (!name.empty()) {
        if (const uint32_t unicode = GetScalarCode(name, zapf); unicode != 0) {
            return ExpandLigatures(std::u32string(1, unicode));
        }
    }
    const auto byte = static_cast<uint8_t>(code & 0xFF);
    if (byte < 32) return {};
    return std::u32string(1, platform::CodePageToUnicode(byte));
}

}  // namespace qz::content
