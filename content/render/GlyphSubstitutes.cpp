#include "content/render/GlyphSubstitutes.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "content/fonts/FontCharNames.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDBuiltInFontMap.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDEncoding.h"
#include "content/fonts/PDFont.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDString.h"

namespace qz::content {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Descriptor flags.
constexpr uint32_t kFixedPitch = 1;
constexpr uint32_t kSerif = 2;
constexpr uint32_t kItalic = 64;
constexpr uint32_t kForceBold = 262144;

// The Noto CJK region of a character collection's /Ordering; none for
// other collections.
const char* RegionOfOrdering(std::string_view ordering) {
    if (ordering == "Japan1") return "JP";
    if (ordering == "GB1") return "SC";
    if (ordering == "CNS1") return "TC";
    if (ordering == "Korea1" || ordering == "KR") return "KR";
    return nullptr;
}

// The name without the blanks, hyphens and underscores that producers put
// in different places ("MS-Gothic", "MS Gothic", "MSGothic").
std::string Squeezed(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c != ' ' && c != '-' && c != '_') out.push_back(c);
    }
    return out;
}

// The region of the usual CJK faces, by their squeezed lower-case names,
// for fonts that give no collection (Identity ones); none for other names.
const char* RegionOfName(const std::string& name) {
    static const std::pair<const char*, const char*> kFaces[] = {
        {"msgothic", "JP"},  {"mspgothic", "JP"}, {"msuigothic", "JP"}, {"msmincho", "JP"}, {"mspmincho", "JP"},
        {"gothicbbb", "JP"}, {"meiryo", "JP"},    {"heisei", "JP"},     {"ryumin", "JP"},   {"kozmin", "JP"},
        {"kozgo", "JP"},     {"hiragino", "JP"},  {"yugothic", "JP"},   {"yumincho", "JP"}, {"simsun", "SC"},
        {"simhei", "SC"},    {"stsong", "SC"},    {"stheiti", "SC"},    {"stkaiti", "SC"},  {"stfangsong", "SC"},
        {"fangsong", "SC"},  {"kaiti", "SC"},     {"yahei", "SC"},      {"mingliu", "TC"},  {"msung", "TC"},
        {"mhei", "TC"},      {"jhenghei", "TC"},  {"dfkai", "TC"},      {"batang", "KR"},   {"gulim", "KR"},
        {"dotum", "KR"},     {"gungsuh", "KR"},   {"malgun", "KR"},     {"myeongjo", "KR"}, {"hygothic", "KR"}};
    const std::string squeezed = Squeezed(name);
    for (const auto& [face, region] : kFaces) {
        if (Has(squeezed, face)) return region;
    }
    return nullptr;
}

// Whether a CJK face's name says serif (Mincho, Song, Ming, Batang); sans
// (Gothic, Hei, Gulim) otherwise. The descriptor's serif flag does not
// count: CJK producers set it on their Gothic faces too. Japanese names
// also come in Shift-JIS or UTF-8 (MS Mincho in kanji).
bool CJKSerif(const std::string& name) {
    const std::string squeezed = Squeezed(name);
    for (const char* serif : {"mincho", "simsun", "song", "sung", "ming", "batang", "myeongjo", "gungsuh", "kai",
                              "serif", "\x96\xBE\x92\xA9", "\xE6\x98\x8E\xE6\x9C\x9D"}) {
        if (Has(squeezed, serif)) return true;
    }
    return false;
}

bool Names(const TqzEncodingArray& table, const std::string& name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// Whether a font needs the symbol face whose own encoding is `faceTable`
// rather than a text face. A font of the standard face's family reads its
// codes as that face does, whatever encoding the file names (other
// readers show its glyphs, not Latin letters). A face that merely has the
// word in its name ("SegoeUISymbol", "OpenSymbol") is text: a Symbol
// stand-in would turn its Latin names into Greek. It needs the face only
// for names the file gives that the face alone holds and that name no
// character (dingbats' a1 to a191), since a text face finds the others'
// characters in the faces that lend it what it lacks.
bool NeedsSymbolFace(const TqzEncodingArray& faceTable, bool standardFamily, const TqzFileEncoding* names) {
    if (standardFamily) return true;
    if (names == nullptr) return false;
    for (size_t code = 0; code < names->Names.size(); ++code) {
        const std::string& name = names->Names[code];
        if (!names->Given[code] || name.empty() || !Names(faceTable, name) || GetScalarCode(name, false) != 0) {
            continue;
        }
        if (!Names(StandardEncoding, name) && !Names(WinAnsiEncoding, name) && !Names(MacRomanEncoding, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

platform::PlatformFont SubstituteFor(std::string_view baseFont, uint32_t flags, bool composite,
                                     std::string_view ordering, const TqzFileEncoding* names) {
    // "ABCDEF+Name": a subset's tag says nothing of the face.
    if (baseFont.size() > 7 && baseFont[6] == '+') baseFont.remove_prefix(7);
    const std::string name = Lower(baseFont);
    platform::PlatformFont font;
    font.Size = 12;
    const bool bold = (flags & kForceBold) != 0 || Has(name, "bold") || Has(name, "black") || Has(name, "heavy") ||
                      Has(name, "demi") || Has(name, "semibold");
    const bool italic = (flags & kItalic) != 0 || Has(name, "italic") || Has(name, "oblique");
    font.Style = static_cast<platform::TFontStyles>((bold ? platform::fsBold : 0) | (italic ? platform::fsItalic : 0));
    const bool serif = (flags & kSerif) != 0;
    // A CJK collection decides before the flags: its faces are fixed pitch
    // and often flagged serif, yet only a CJK face holds their glyphs.
    const char* region = composite ? RegionOfOrdering(ordering) : nullptr;
    if (region == nullptr && composite) region = RegionOfName(name);
    const TqzSymbolFamily family = SymbolFamilyOf(baseFont);
    if (Has(name, "symbol") && NeedsSymbolFace(SymbolEncoding, family == TqzSymbolFamily::Symbol, names)) {
        font.Name = "Standard Symbols PS";
        font.Style = 0;
    } else if (Has(name, "dingbats") &&
               NeedsSymbolFace(ZapfDingbatsEncoding, family == TqzSymbolFamily::ZapfDingbats, names)) {
        font.Name = "D050000L";
        font.Style = 0;
    } else if (region != nullptr) {
        font.Name = std::string(CJKSerif(name) ? "Noto Serif CJK " : "Noto Sans CJK ") + region;
        // CJK faces have no italic; a slanted stand-in would be some other
        // family.
        font.Style = static_cast<platform::TFontStyles>(font.Style & platform::fsBold);
    } else if (Has(name, "courier") || Has(name, "mono") || (flags & kFixedPitch) != 0) {
        font.Name = "Nimbus Mono PS";
    } else if (Has(name, "times")) {
        font.Name = "Nimbus Roman";
    } else if (Has(name, "helvetica") || Has(name, "arial")) {
        font.Name = "Nimbus Sans";
    } else {
        font.Name = serif || Has(name, "roman") || Has(name, "serif") ? "Nimbus Roman" : "Nimbus Sans";
    }
    return font;
}

platform::PlatformFont SubstituteFor(const TqzPDFont& font) {
    const auto* composite = dynamic_cast<const TqzPDCIDFont*>(&font);
    // A composite font's codes are CIDs: they never read a symbol face's
    // encoding.
    std::unique_ptr<TqzFileEncoding> names;
    if (!font.IsCIDFont()) names = std::make_unique<TqzFileEncoding>(FileEncodingNames(font.GetFontDict()));
    return SubstituteFor(font.GetName(),
                         font.GetFlags() | (font.IsBold() ? kForceBold : 0u) | (font.IsItalic() ? kItalic : 0u),
                         font.IsCIDFont(), composite != nullptr ? composite->GetOrdering() : std::string(),
                         names.get());
}

}  // namespace qz::content
