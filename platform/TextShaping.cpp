#include "platform/TextShaping.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/Exception.h"
#include "platform/Rounding.h"

namespace qz::platform {

namespace {

constexpr const char* kNoFontFound = "No font found for ";
constexpr char32_t kReplacementCharacter = 0xFFFD;
// FriBidi counts in int and a HarfBuzz buffer holds fewer than 2^30 glyphs;
// the writer's own limit on a text is far below.
constexpr size_t kMaxShapedUnits = size_t{1} << 28;
// Fonts whose fallback lists a thread keeps; a page asks for a few, and past
// this the lists are sorted again.
constexpr size_t kMaxKeptFallbackLists = 16;

// Decodes UTF-16; an unpaired surrogate stands for U+FFFD, as HarfBuzz reads it.
void DecodeUtf16(std::u16string_view text, std::vector<FriBidiChar>& codePoints, std::vector<int32_t>& unitOf) {
    codePoints.reserve(text.size());
    unitOf.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        unitOf.push_back(static_cast<int32_t>(i));
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            codePoints.push_back(0x10000u + ((static_cast<uint32_t>(unit) - 0xD800u) << 10) +
                                 (static_cast<uint32_t>(text[i + 1]) - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            codePoints.push_back(kReplacementCharacter);
        } else {
            codePoints.push_back(unit);
        }
    }
    unitOf.push_back(static_cast<int32_t>(text.size()));
}

bool IsComplexScript(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_ARABIC: case HB_SCRIPT_SYRIAC: case HB_SCRIPT_THAANA: case HB_SCRIPT_NKO:
        case HB_SCRIPT_MONGOLIAN: case HB_SCRIPT_MANDAIC: case HB_SCRIPT_ADLAM: case HB_SCRIPT_HANIFI_ROHINGYA:
        case HB_SCRIPT_HEBREW: case HB_SCRIPT_DEVANAGARI: case HB_SCRIPT_BENGALI: case HB_SCRIPT_GURMUKHI:
        case HB_SCRIPT_GUJARATI: case HB_SCRIPT_ORIYA: case HB_SCRIPT_TAMIL: case HB_SCRIPT_TELUGU:
        case HB_SCRIPT_KANNADA: case HB_SCRIPT_MALAYALAM: case HB_SCRIPT_SINHALA: case HB_SCRIPT_TIBETAN:
        case HB_SCRIPT_MYANMAR: case HB_SCRIPT_KHMER: case HB_SCRIPT_THAI: case HB_SCRIPT_LAO:
        case HB_SCRIPT_TAI_THAM: case HB_SCRIPT_JAVANESE: case HB_SCRIPT_BALINESE: case HB_SCRIPT_HANGUL:
            return true;
        default:
            return false;
    }
}

// Characters that show nothing of their own (controls, format characters,
// marks and joiners) stay in the font of the character they follow, so that
// a missing control glyph never splits a run or pulls in a fallback font.
bool FollowsNeighbour(hb_unicode_funcs_t* unicode, hb_codepoint_t c, hb_script_t script) {
    if (script == HB_SCRIPT_INHERITED) return true;
    switch (hb_unicode_general_category(unicode, c)) {
        case HB_UNICODE_GENERAL_CATEGORY_CONTROL: case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK: case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

bool IsNeutralScript(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

struct GlyphMetrics {
    int32_t advance = 0;
    std::array<int32_t, 3> abc{};
};

// One font file's face, opened once per call and sized so that HarfBuzz
// works in exact font units.
struct ShapingFace {
    FontFileRef ref;
    std::string family;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    double scale = 1;  // HarfBuzz units per em
    std::unordered_map<hb_codepoint_t, GlyphMetrics> metrics;

    ShapingFace() = default;
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;
    ~ShapingFace() {
        if (font != nullptr) hb_font_destroy(font);  // before the face it reads
        if (face != nullptr) FT_Done_Face(face);
    }

    bool Open(FT_Library library) {
        if (FT_New_Face(library, ref.File.c_str(), ref.Index, &face) != 0) {
            face = nullptr;
            return false;
        }
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
        // One pixel per font unit: unhinted advances come out exact.
        const FT_F26Dot6 size = static_cast<FT_F26Dot6>(face->units_per_EM) * 64;
        if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) return false;
        font = hb_ft_font_create(face, nullptr);
        if (font == nullptr) return false;
        int xScale = 0, yScale = 0;
        hb_font_get_scale(font, &xScale, &yScale);
        if (xScale <= 0) return false;
        scale = static_cast<double>(xScale);
        return true;
    }

    bool Covers(hb_codepoint_t c) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(font, c, &glyph) != 0;
    }

    int32_t ToThousandths(hb_position_t value) const { return RoundHalfEven(value * 1000.0 / scale); }

    // The glyph's own advance and box: the composite font's widths are
    // per glyph, so kerning and mark zeroing of one occurrence stay out.
    const GlyphMetrics& Metrics(hb_codepoint_t glyph) {
        const auto found = metrics.find(glyph);
        if (found != metrics.end()) return found->second;
        GlyphMetrics m;
        const hb_position_t advance = hb_font_get_glyph_h_advance(font, glyph);
        m.advance = ToThousandths(advance);
        hb_glyph_extents_t extents{};
        if (hb_font_get_glyph_extents(font, glyph, &extents) != 0) {
            m.abc[0] = ToThousandths(extents.x_bearing);
            m.abc[1] = ToThousandths(extents.width);
            m.abc[2] = ToThousandths(advance - extents.x_bearing - extents.width);
        } else {
            m.abc[2] = m.advance;
        }
        return metrics.emplace(glyph, m).first->second;
    }
};

struct HbBuffer {
    hb_buffer_t* buffer = hb_buffer_create();
    HbBuffer() = default;
    HbBuffer(const HbBuffer&) = delete;
    HbBuffer& operator=(const HbBuffer&) = delete;
    ~HbBuffer() { hb_buffer_destroy(buffer); }
};

struct FtLibrary {
    FT_Library handle = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
    ~FtLibrary() {
        if (handle != nullptr) FT_Done_FreeType(handle);
    }
};

using SortedFonts = std::shared_ptr<const FcFontSet>;

// Every installed face in fontconfig's order of preference for `font`,
// kept per thread: sorting them all took longer than shaping a page of
// annotations, and each text of a field or an annotation asked again.
SortedFonts SortedFallbacks(const PlatformFont& font) {
    thread_local std::map<std::tuple<std::string, bool, bool>, SortedFonts> kept;
    const auto key = std::make_tuple(font.Name, (font.Style & fsBold) != 0, (font.Style & fsItalic) != 0);
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    SortedFonts sorted;
    if (FcPattern* pattern = NewFontPattern(font)) {
        FcResult result = FcResultNoMatch;
        if (FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
            sorted.reset(set, [](const FcFontSet* s) { FcFontSetDestroy(const_cast<FcFontSet*>(s)); });
        }
        FcPatternDestroy(pattern);
    }
    if (kept.size() >= kMaxKeptFallbackLists) kept.clear();
    kept.emplace(key, sorted);
    return sorted;
}

// The fonts of one call: the caller's (index 0) and the fallbacks chosen,
// each opened once under one FreeType library.
class FontSession {
public:
    explicit FontSession(const PlatformFont& font) : FFont(font) {
        const std::optional<FontFileRef> ref = FindSystemFont(font);
        if (FLibrary.handle == nullptr || !ref || Open(*ref, font.Name) != kPrimary) {
            throw Exception(kNoFontFound + font.Name);
        }
    }
    FontSession(const FontSession&) = delete;
    FontSession& operator=(const FontSession&) = delete;
    ~FontSession() = default;

    static constexpr int32_t kPrimary = 0;
    ShapingFace& Face(int32_t id) { return *FFaces[static_cast<size_t>(id)]; }

    // The font for a character of a script of its own: the caller's when it
    // has the character, else the fallback of the text before when that has
    // it (so runs of one font hold together), else the first fallback that
    // has it, else the caller's, which shows it as its missing glyph.
    int32_t Choose(hb_codepoint_t c, int32_t previous) {
        if (Face(kPrimary).Covers(c)) return kPrimary;
        if (previous > kPrimary && Face(previous).Covers(c)) return previous;
        const auto cached = FChoices.find(c);
        if (cached != FChoices.end()) return cached->second;
        const int32_t chosen = SearchFallbacks(c);
        FChoices.emplace(c, chosen);
        return chosen;
    }

    // The font for a neutral character (blank, digit, punctuation) between
    // the fonts of its neighbours: the one before, else the one after, when
    // it has the character.
    int32_t ChooseNeutral(hb_codepoint_t c, int32_t before, int32_t after) {
        if (before >= 0 && Face(before).Covers(c)) return before;
        if (after >= 0 && Face(after).Covers(c)) return after;
        return Choose(c, -1);
    }

private:
    static constexpr int32_t kUnknown = -1, kUnusable = -2;

    // Opens a face once; returns its id or kUnusable.
    int32_t Open(const FontFileRef& ref, const std::string& family) {
        const auto key = std::make_pair(ref.File.string(), ref.Index);
        const auto known = FOpened.find(key);
        if (known != FOpened.end()) return known->second;
        auto face = std::make_unique<ShapingFace>();
        face->ref = ref;
        face->family = family;
        int32_t id = kUnusable;
        if (face->Open(FLibrary.handle)) {
            id = static_cast<int32_t>(FFaces.size());
            FFaces.push_back(std::move(face));
        }
        FOpened.emplace(key, id);
        return id;
    }

    void LoadFallbacks() {
        FSortedLoaded = true;
        FSorted = SortedFallbacks(FFont);
        if (FSorted != nullptr) FSortedIds.assign(static_cast<size_t>(FSorted->nfont), kUnknown);
    }

    // A fallback is used only under a name that, with the caller's style,
    // leads back to its very face, for the writer finds the font again by
    // that name: a family name, else the face's PostScript name.
    int32_t Resolve(FcPattern* pattern) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return kUnusable;
        int index = 0;
        if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        const FontFileRef ref{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
        const FontFileRef& primary = Face(kPrimary).ref;
        if (ref.File == primary.File && ref.Index == primary.Index) return kUnusable;  // has nothing more
        std::vector<std::string> names;
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            if (name != nullptr) names.emplace_back(reinterpret_cast<const char*>(name));
        }
        if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name != nullptr) {
            names.emplace_back(reinterpret_cast<const char*>(name));
        }
        for (const std::string& candidate : names) {
            PlatformFont named = FFont;
            named.Name = candidate;
            const std::optional<FontFileRef> back = FindSystemFont(named);
            if (back && back->File == ref.File && back->Index == ref.Index) return Open(ref, candidate);
        }
        return kUnusable;
    }

    int32_t SearchFallbacks(hb_codepoint_t c) {
        if (!FSortedLoaded) LoadFallbacks();
        if (FSorted == nullptr) return kPrimary;
        for (int i = 0; i < FSorted->nfont; ++i) {
            int32_t& id = FSortedIds[static_cast<size_t>(i)];
            if (id == kUnusable) continue;
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(FSorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
                charset == nullptr || FcCharSetHasChar(charset, c) == FcFalse) {
                continue;
            }
            if (id == kUnknown) id = Resolve(FSorted->fonts[i]);
            if (id >= 0 && Face(id).Covers(c)) return id;
        }
        return kPrimary;
    }

    PlatformFont FFont;
    FtLibrary FLibrary;  // outlives the faces below
    std::vector<std::unique_ptr<ShapingFace>> FFaces;
    std::map<std::pair<std::string, int32_t>, int32_t> FOpened;
    SortedFonts FSorted;
    bool FSortedLoaded = false;
    std::vector<int32_t> FSortedIds;
    std::unordered_map<hb_codepoint_t, int32_t> FChoices;
};

struct Run {
    size_t first = 0, last = 0;  // code points [first, last)
    FriBidiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    int32_t face = 0;
};

// Common and inherited characters take the script of the characters around
// them, within one embedding level: the one before, or for a leading stretch
// the first one after.
void ResolveScripts(std::vector<hb_script_t>& scripts, const std::vector<FriBidiLevel>& levels) {
    size_t start = 0;
    while (start < scripts.size()) {
        size_t end = start;
        while (end < scripts.size() && levels[end] == levels[start]) ++end;
        hb_script_t current = HB_SCRIPT_INVALID;
        size_t pending = start;
        for (size_t i = start; i < end; ++i) {
            if (IsNeutralScript(scripts[i])) {
                if (current != HB_SCRIPT_INVALID) scripts[i] = current;
                continue;
            }
            current = scripts[i];
            for (; pending < i; ++pending) scripts[pending] = current;
            pending = end;
        }
        if (current == HB_SCRIPT_INVALID) {
            for (size_t i = start; i < end; ++i) scripts[i] = HB_SCRIPT_COMMON;
        }
        start = end;
    }
}

// Runs from logical to visual order: from the highest level down to the
// lowest odd one, every stretch of runs at that level or above is reversed.
std::vector<size_t> VisualOrder(const std::vector<Run>& runs) {
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    FriBidiLevel highest = 0, lowestOdd = std::numeric_limits<FriBidiLevel>::max();
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        if ((run.level & 1) != 0) lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int32_t level = highest; level >= lowestOdd; --level) {
        for (size_t i = 0; i < order.size();) {
            if (runs[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

void StringAnalyze(std::u16string_view AText, const PlatformFont& AFont, const TqzScriptCallback& ACallback) {
    if (AText.empty()) return;
    if (AText.size() > kMaxShapedUnits) throw Exception("Text too long to shape");
    FontSession fonts(AFont);

    std::vector<FriBidiChar> codePoints;
    std::vector<int32_t> unitOf;  // first UTF-16 unit of each code point, then the text's length
    DecodeUtf16(AText, codePoints, unitOf);
    const size_t count = codePoints.size();
    const auto length = static_cast<FriBidiStrIndex>(count);

    std::vector<FriBidiCharType> types(count);
    std::vector<FriBidiBracketType> brackets(count);
    std::vector<FriBidiLevel> levels(count);
    fribidi_get_bidi_types(codePoints.data(), length, types.data());
    fribidi_get_bracket_types(codePoints.data(), length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0 ||
        fribidi_reorder_line(0, types.data(), length, 0, direction, levels.data(), nullptr, nullptr) == 0) {
        throw Exception("Bidirectional analysis failed");
    }

    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(count);
    for (size_t i = 0; i < count; ++i) scripts[i] = hb_unicode_script(unicode, codePoints[i]);
    std::vector<hb_script_t> resolved = scripts;
    ResolveScripts(resolved, levels);

    // Fonts: characters of a script of their own first, then the neutral
    // ones and the marks between them, within one embedding level.
    enum class Kind : uint8_t { Strong, Neutral, Follower };
    std::vector<Kind> kinds(count);
    std::vector<int32_t> faces(count, -1);
    int32_t previousStrong = -1;
    for (size_t i = 0; i < count; ++i) {
        kinds[i] = FollowsNeighbour(unicode, codePoints[i], scripts[i]) ? Kind::Follower
                   : IsNeutralScript(scripts[i])                         ? Kind::Neutral
                                                                         : Kind::Strong;
        if (kinds[i] != Kind::Strong) continue;
        faces[i] = fonts.Choose(codePoints[i], previousStrong);
        previousStrong = faces[i];
    }
    std::vector<int32_t> nextStrong(count, -1);
    for (size_t i = count; i-- > 1;) {
        if (levels[i - 1] == levels[i]) nextStrong[i - 1] = kinds[i] == Kind::Strong ? faces[i] : nextStrong[i];
    }
    int32_t before = -1;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && levels[i] != levels[i - 1]) before = -1;
        if (kinds[i] == Kind::Follower) {
            faces[i] = before >= 0 ? before : nextStrong[i] >= 0 ? nextStrong[i] : FontSession::kPrimary;
        } else if (kinds[i] == Kind::Neutral) {
            faces[i] = fonts.ChooseNeutral(codePoints[i], before, nextStrong[i]);
        }
        before = faces[i];
    }

    std::vector<Run> runs;
    for (size_t i = 0; i < count; ++i) {
        if (runs.empty() || runs.back().level != levels[i] || runs.back().script != resolved[i] ||
            runs.back().face != faces[i]) {
            runs.push_back(Run{i, i, levels[i], resolved[i], faces[i]});
        }
        runs.back().last = i + 1;
    }

    const std::vector<size_t> order = VisualOrder(runs);
    const auto runCount = static_cast<int32_t>(runs.size());
    HbBuffer buffer;
    int32_t position = 0;
    for (int32_t runIndex = 0; runIndex < runCount; ++runIndex) {
        const Run& run = runs[order[static_cast<size_t>(runIndex)]];
        ShapingFace& face = fonts.Face(run.face);
        const int32_t start = unitOf[run.first], end = unitOf[run.last];
        const bool rightToLeft = (run.level & 1) != 0;

        hb_buffer_clear_contents(buffer.buffer);
        hb_buffer_set_direction(buffer.buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer.buffer, run.script);
        // Joiners and other invisible format characters leave no glyph
        // rather than a blank one with the width of a space.
        unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
        if (run.first == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (run.last == count) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer.buffer, static_cast<hb_buffer_flags_t>(flags));
        // The whole text goes in as context so that joining sees across runs.
        hb_buffer_add_utf16(buffer.buffer, reinterpret_cast<const uint16_t*>(AText.data()),
                            static_cast<int>(AText.size()), static_cast<unsigned>(start), end - start);
        hb_shape(face.font, buffer.buffer, nullptr, 0);
        if (hb_buffer_allocation_successful(buffer.buffer) == 0) throw Exception("Out of memory shaping text");

        unsigned glyphCount = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.buffer, &glyphCount);
        auto list = std::make_unique<TqzGlyphInfoList>();
        list->reserve(glyphCount);
        for (unsigned g = 0; g < glyphCount; ++g) {
            const hb_codepoint_t glyph = infos[g].codepoint <= 0xFFFF ? infos[g].codepoint : 0;
            const GlyphMetrics& metrics = face.Metrics(glyph);
            TqzGlyphInfo info;
            info.FGlyphIndex = static_cast<uint16_t>(glyph);
            info.FAdvWidth = metrics.advance;
            info.FABCWidth = metrics.abc;
            info.FPosition = position++;
            info.FCluster = static_cast<int32_t>(infos[g].cluster) - start;
            info.FFontName = face.family;
            info.FFontFile = face.ref;
            list->push_back(std::move(info));
        }
        const bool complex = rightToLeft || IsComplexScript(run.script);
        ACallback(AText.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), runIndex, runCount,
                  complex, list);
    }
}

}  // namespace qz::platform
