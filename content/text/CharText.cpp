#include "content/text/CharText.h"

#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/PDFont.h"
#include "platform/CodePage.h"

namespace qz::content {

std::u32string CharacterText(const TqzPDFont& font, const std::string& str, size_t pos, size_t length,
                             const std::string& charName) {
    if (pos >= str.size()) return {};
    if (length == 0 || length > 4 || pos + length > str.size()) length = 1;
    int64_t code = 0;
    for (size_t i = 0; i < length; ++i) code = (code << 8) | static_cast<uint8_t>(str[pos + i]);

    if (const TqzPDCMapParser* toUnicode = font.GetToUnicode(); toUnicode != nullptr) {
        std::u32string text = toUnicode->GetText(code);
        if (!text.empty()) return text;
    }
    if (font.IsCIDFont()) return {};

    const bool zapf = font.GetName().find("ZapfDingbats") != std::string::npos;
    std::string name = charName;
    const auto* simple = dynamic_cast<const TqzPD8bitFont*>(&font);
    if (name.empty() && simple != nullptr) name = simple->GetEncoding(static_cast<int32_t>(code & 0xFF));
    if (!name.empty()) {
        if (const uint32_t unicode = GetScalarCode(name, zapf); unicode != 0) {
            // Latin ligature glyphs read as their letters, as extractors show them.
            static const char32_t* const kLigatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"\u017Ft", U"st"};
            if (unicode >= 0xFB00 && unicode <= 0xFB06) return kLigatures[unicode - 0xFB00];
            return std::u32string(1, unicode);
        }
    }
    const auto byte = static_cast<uint8_t>(code & 0xFF);
    if (byte < 32) return {};
    return std::u32string(1, platform::CodePageToUnicode(byte));
}

}  // namespace qz::content
