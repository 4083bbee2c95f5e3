/*
 * Gathers what a font says its character codes are, for reading text. FileEncodingNames fills a
 * 256-entry table from the font dictionary's /Encoding: first a named base encoding, then
 * /Differences written over it. ReadProgramCharMap opens the embedded program bytes with FreeType.
 * It takes the glyph names of the program's own Adobe encoding and, for each glyph, a character
 * from its Unicode cmap, falling back to the text spelled by the glyph's name. GlyphText then
 * answers by glyph index, preferring the cmap character. Each call makes its own FreeType library
 * and face and releases them when it returns.
 */
#include "content/fonts/FontCharNames.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <utility>

#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDEncoding.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"

namespace qz::content {

namespace {

// Codes a Unicode cmap is walked through: all of Unicode once, so that a
// broken table cannot keep the walk going.
constexpr uint32_t kMaxCmapCodes = 0x110000;
// FreeType's glyph names fit this buffer; longer ones are cut and then
// name nothing.
constexpr size_t kGlyphNameBuffer = 256;

// Only these four base encodings are known; any other name gives none, so FileEncodingNames then
// marks only the codes /Differences sets.
const TqzEncodingArray* NamedEncoding(const std::string& name) {
    if (name == "WinAnsiEncoding") return &WinAnsiEncoding;
    if (name == "MacRomanEncoding") return &MacRomanEncoding;
    if (name == "MacExpertEncoding") return &MacExpertEncoding;
    if (name == "StandardEncoding") return &StandardEncoding;
    return nullptr;
}

// A missing or non-name object gives an empty string, so callers can pass LookUp results without
// checking them.
std::string NameOf(const core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsName() ? static_cast<const core::TqzPDName*>(object)->GetValue()
                                                 : std::string();
}

// Calls `give(code, name)` for each entry of a /Differences array, in order.
template <typename Give>
void WalkDifferences(const core::TqzPDBaseObject* differences, Give give) {
    if (differences == nullptr || !differences->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*differences);
    // Names before the first code take none.
    int64_t code = -1;
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const core::TqzPDBaseObject* element = array.Get(i);
        if (element == nullptr) continue;
        if (element->IsInteger()) {
            code = static_cast<const core::TqzPDInteger*>(element)->GetValue();
        } else if (element->IsName() && code >= 0) {
            // Codes of 256 or more still advance the count but give nothing, which keeps the
            // 256-entry arrays in bounds.
            if (code < 256) give(static_cast<size_t>(code), static_cast<const core::TqzPDName*>(element)->GetValue());
            ++code;
        }
    }
}

void ApplyDifferences(const core::TqzPDBaseObject* differences, TqzFileEncoding& encoding) {
    WalkDifferences(differences, [&encoding](size_t code, const std::string& name) {
        encoding.Names[code] = name;
        encoding.Given[code] = true;
    });
}

// The /Encoding dictionary of a font and the name of its base encoding.
std::pair<const core::TqzPDDictionary*, std::string> EncodingEntry(const core::TqzPDDictionary* fontDict) {
    const core::TqzPDBaseObject* entry = fontDict != nullptr ? fontDict->LookUp("Encoding") : nullptr;
    // /Encoding is either a name or a dictionary; only the dictionary form carries /BaseEncoding
    // and /Differences.
    const auto* dict = entry != nullptr && entry->IsDict() ? static_cast<const core::TqzPDDictionary*>(entry) : nullptr;
    return {dict, dict != nullptr ? NameOf(dict->LookUp("BaseEncoding")) : NameOf(entry)};
}

class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& program) {
        // On failure the pointers stay null, so the destructor frees only what was made and Get
        // reports a face that could not be opened.
        if (FT_Init_FreeType(&FLibrary) != 0) {
            FLibrary = nullptr;
            return;
        }
        // FreeType reads the bytes in place, so `program` must outlive the face;
        // ReadProgramCharMap holds it for the face's whole life.
        if (FT_New_Memory_Face(FLibrary, reinterpret_cast<const FT_Byte*>(program.data()),
                               static_cast<FT_Long>(program.size()), 0, &FFace) != 0) {
            FFace = nullptr;
        }
    }
    ~FreeTypeFace() {
        if (FFace != nullptr) FT_Done_Face(FFace);
        if (FLibrary != nullptr) FT_Done_FreeType(FLibrary);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    FT_Face Get() const { return FFace; }

private:
    FT_Library FLibrary = nullptr;
    FT_Face FFace = nullptr;
};

std::string GlyphName(FT_Face face, FT_UInt gid) {
    char buffer[kGlyphNameBuffer] = {};
    if (FT_Get_Glyph_Name(face, gid, buffer, sizeof buffer) != 0) return {};
    // strnlen keeps the length within the buffer even if no terminator is found.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// The names of a Type 1 or CFF program's own encoding, the one FreeType
// offers as an Adobe charmap.
void ReadEncodingNames(FT_Face face, TqzProgramCharMap& map) {
    if (!FT_HAS_GLYPH_NAMES(face)) return;
    // Only the first of these charmaps the face offers is read; the return below stops after it.
    for (const FT_Encoding encoding : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                                       FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_LATIN_1}) {
        if (FT_Select_Charmap(face, encoding) != 0) continue;
        for (FT_ULong code = 0; code < map.EncodingNames.size(); ++code) {
            const FT_UInt gid = FT_Get_Char_Index(face, code);
            if (gid == 0) continue;
            std::string name = GlyphName(face, gid);
            // Codes mapped to .notdef keep an empty name.
            if (name != ".notdef") map.EncodingNames[code] = std::move(name);
        }
        return;
    }
}

void ReadGlyphUnicodes(FT_Face face, TqzProgramCharMap& map) {
    // A negative count gives zero; a count of 70000 gives 65536 entries, and glyphs beyond that
    // are never recorded.
    const size_t glyphs = std::min<size_t>(static_cast<size_t>(std::max<FT_Long>(face->num_glyphs, 0)),
                                           kMaxProgramGlyphs);
    map.GlyphUnicodes.assign(glyphs, 0);
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FT_UInt gid = 0;
        FT_ULong code = FT_Get_First_Char(face, &gid);
        // An empty charmap yields glyph 0 at once and ends the loop; the step cap bounds the walk
        // even if the table keeps yielding glyphs.
        for (uint32_t steps = 0; gid != 0 && steps < kMaxCmapCodes; ++steps) {
            // The first code kept for a glyph wins. If 0x41 and 0x391 both reach glyph 5, glyph 5
            // keeps 0x41.
            if (gid < glyphs && map.GlyphUnicodes[gid] == 0 && code <= 0x10FFFF) {
                map.GlyphUnicodes[gid] = static_cast<char32_t>(code);
            }
            code = FT_Get_Next_Char(face, code, &gid);
        }
    }
    if (!FT_HAS_GLYPH_NAMES(face)) return;
    // Glyph 0 is skipped, and a glyph with a cmap character gets no name text.
    for (FT_UInt gid = 1; gid < glyphs; ++gid) {
        if (map.GlyphUnicodes[gid] != 0) continue;
        std::u32string text = GlyphNameText(GlyphName(face, gid), false);
        if (!text.empty()) map.GlyphNameTexts.emplace(gid, std::move(text));
    }
}

}  // namespace

TqzFileEncoding FileEncodingNames(const core::TqzPDDictionary* fontDict) {
    TqzFileEncoding encoding;
    const auto [dict, baseName] = EncodingEntry(fontDict);
    // A known base sets Given for all 256 codes, even those whose base name is empty.
    if (const TqzEncodingArray* base = NamedEncoding(baseName)) {
        for (size_t code = 0; code < encoding.Names.size(); ++code) {
            encoding.Names[code] = std::string(base->at(code));
            encoding.Given[code] = true;
        }
    }
    // /Differences comes after the base, so its names override.
    if (dict != nullptr) ApplyDifferences(dict->LookUp("Differences"), encoding);
    return encoding;
}

std::u32string TqzProgramCharMap::GlyphText(uint32_t gid) const {
    // The cmap character comes first; name text is used only where the cmap gave 0.
    if (gid < GlyphUnicodes.size() && GlyphUnicodes[gid] != 0) return std::u32string(1, GlyphUnicodes[gid]);
    const auto found = GlyphNameTexts.find(gid);
    return found != GlyphNameTexts.end() ? found->second : std::u32string();
}

std::unique_ptr<TqzProgramCharMap> ReadProgramCharMap(const std::string& program) {
    // An empty program gives none without starting FreeType.
    if (program.empty()) return nullptr;
    const FreeTypeFace face(program);
    if (face.Get() == nullptr) return nullptr;
    auto map = std::make_unique<TqzProgramCharMap>();
    ReadEncodingNames(face.Get(), *map);
    ReadGlyphUnicodes(face.Get(), *map);
    return map;
}

}  // namespace qz::content
