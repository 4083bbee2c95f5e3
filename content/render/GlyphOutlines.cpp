#include "content/render/GlyphOutlines.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "content/fonts/FontCharNames.h"
#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDCMap.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/PDEncoding.h"
#include "content/fonts/PDFont.h"
#include "content/fonts/TrueTypeCmap.h"
#include "content/render/GlyphSubstitutes.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "platform/Fonts.h"

namespace qz::content {

namespace {

// Outlines are taken at this many pixels an em: FreeType's 26.6 points then
// carry 1/64000 em, far below what any page shows, while the scaled
// loaders apply each program's own font matrix.
constexpr FT_Long kOutlineEm = 1000;
constexpr double kUnitsPerTextUnit = 64.0 * static_cast<double>(kOutlineEm);
// Substitute glyphs are stretched to the file's widths only beyond this
// relative difference, and never beyond these factors: a width of a tenth
// or ten times the glyph's is a broken /Widths array, not a narrow font.
constexpr double kWidthTolerance = 0.02;
constexpr double kMinWidthScale = 0.25;
constexpr double kMaxWidthScale = 4.0;
// Installed faces one font's substitute borrows characters from that it
// lacks itself: a script or two, seldom more; past this the substitute
// shows no more new ones.
constexpr size_t kMaxFallbackFaces = 8;
// Characters a device asks fontconfig to find a face for (a third of a
// millisecond each): a page's stand-ins lack a script or two, whose faces
// once found serve the rest; a file that shows thousands of characters no
// face holds must not make a page take seconds.
constexpr size_t kMaxFallbackSearches = 1024;

// One FreeType face over bytes it owns (or over a file), with the HarfBuzz
// font over it made when a vertical form is first asked for.
struct FontFace {
    std::string Data;
    FT_Face Handle = nullptr;
    hb_font_t* Shaper = nullptr;
    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace() {
        if (Shaper != nullptr) hb_font_destroy(Shaper);
        if (Handle != nullptr) FT_Done_Face(Handle);
    }
};

// The glyph the face's vertical substitutions ('vert', 'vrt2': turned
// brackets and dashes, raised small kana) give the character written top
// to bottom; `horizontal` when it has none.
FT_UInt VerticalForm(FontFace& face, uint32_t unicode, FT_UInt horizontal) {
    // HarfBuzz looks characters up through the face's current map, which
    // the simple-font lookups may have left on another.
    if (FT_Select_Charmap(face.Handle, FT_ENCODING_UNICODE) != 0) return horizontal;
    if (face.Shaper == nullptr) face.Shaper = hb_ft_font_create_referenced(face.Handle);
    hb_buffer_t* buffer = hb_buffer_create();
    const auto character = static_cast<hb_codepoint_t>(unicode);
    hb_buffer_add_utf32(buffer, &character, 1, 0, 1);
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    // No language: HarfBuzz would take the locale's, and the picture would
    // change with the environment; horizontal glyphs come without one too.
    hb_buffer_set_language(buffer, hb_language_from_string("und", -1));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.Shaper, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const FT_UInt vertical = count == 1 ? static_cast<FT_UInt>(glyphs[0].codepoint) : 0;
    hb_buffer_destroy(buffer);
    return vertical != 0 ? vertical : horizontal;
}

bool IsTrueTypeOutlines(FT_Face face) {
    FT_ULong length = 0;
    return FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0;
}

FT_UInt IndexInCmap(FT_Face face, FT_UShort platform, FT_UShort encoding, FT_ULong code) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        if (map->platform_id != platform || map->encoding_id != encoding) continue;
        if (FT_Set_Charmap(face, map) != 0) return 0;
        return FT_Get_Char_Index(face, code);
    }
    return 0;
}

FT_UInt IndexInEncoding(FT_Face face, FT_Encoding encoding, FT_ULong code) {
    if (FT_Select_Charmap(face, encoding) != 0) return 0;
    return FT_Get_Char_Index(face, code);
}

FT_UInt IndexOfName(FT_Face face, const std::string& name) {
    if (name.empty() || !FT_HAS_GLYPH_NAMES(face)) return 0;
    return FT_Get_Name_Index(face, name.c_str());
}

// The code of a glyph name in the Mac OS Roman encoding, or -1.
int32_t MacRomanCode(const std::string& name) {
    for (size_t code = 0; code < MacRomanEncoding.size(); ++code) {
        if (MacRomanEncoding[code] == name) return static_cast<int32_t>(code);
    }
    return -1;
}

// A glyph through a Unicode cmap, the symbol cmap's private-use copies of
// the byte range included.
FT_UInt IndexOfUnicode(FT_Face face, uint32_t unicode) {
    if (unicode == 0) return 0;
    FT_UInt gid = IndexInCmap(face, 3, 1, unicode);
    if (gid == 0) gid = IndexInCmap(face, 3, 10, unicode);
    if (gid == 0) gid = IndexInCmap(face, 0, 3, unicode);
    if (gid == 0) gid = IndexInEncoding(face, FT_ENCODING_UNICODE, unicode);
    return gid;
}

// The glyph a Unicode subtable maps the character to: (3,1), (3,10), then
// those of platform 0.
std::optional<uint32_t> InUnicodeSubtables(const TqzTrueTypeCmap& cmap, uint32_t unicode) {
    if (auto gid = cmap.Lookup(3, 1, unicode)) return gid;
    if (auto gid = cmap.Lookup(3, 10, unicode)) return gid;
    for (size_t i = 0; i < cmap.Subtables().size(); ++i) {
        const TqzCmapSubtable& subtable = cmap.Subtables()[i];
        if (subtable.Platform != 0 || !TqzTrueTypeCmap::IsUnicode(subtable)) continue;
        if (auto gid = cmap.Lookup(i, unicode)) return gid;
    }
    return std::nullopt;
}

// The glyph a byte of a simple font names in a TrueType program, as the
// program's own maps lead: by its glyph name through the Unicode and Mac
// Roman subtables and the glyph names, then by the byte itself through the
// symbol subtable (often at one of its private-use pages), the Mac Roman
// subtable and every other one, codes below 32 included. The first map
// that leads anywhere decides, glyph 0 and glyphs the program lacks
// included; none when no map does.
std::optional<uint32_t> TrueTypeGlyph(const TqzTrueTypeCmap& cmap, FT_Face face, uint32_t byte,
                                      const std::string& name, bool symbolic) {
    if (!name.empty() && !(symbolic && cmap.Has(3, 0))) {
        if (const uint32_t unicode = GetScalarCode(name, false); unicode != 0) {
            if (auto gid = InUnicodeSubtables(cmap, unicode)) return gid;
        }
        if (const int32_t mac = MacRomanCode(name); mac >= 0) {
            if (auto gid = cmap.Lookup(1, 0, static_cast<uint32_t>(mac))) return gid;
        }
        if (const FT_UInt gid = IndexOfName(face, name); gid != 0) return gid;
    }
    for (uint32_t page : {0x0000u, 0xF000u, 0xF100u, 0xF200u}) {
        if (auto gid = cmap.Lookup(3, 0, page | byte)) return gid;
    }
    if (auto gid = cmap.Lookup(1, 0, byte)) return gid;
    for (size_t i = 0; i < cmap.Subtables().size(); ++i) {
        const TqzCmapSubtable& subtable = cmap.Subtables()[i];
        if ((subtable.Platform == 3 || subtable.Platform == 1) && subtable.Encoding == 0) continue;
        if (auto gid = cmap.Lookup(i, byte)) return gid;
    }
    return std::nullopt;
}

// A byte of a simple font that shows no glyph at all.
constexpr FT_UInt kNoGlyph = std::numeric_limits<FT_UInt>::max();

// How the code DrawChar gives reaches a glyph of the face.
enum class CodeKind : uint8_t {
    Byte,        // simple font: through the byte table
    GlyphIndex,  // the code is the glyph index
    CIDKeyed,    // the code is a CID that FreeType maps itself
    CIDMapped,   // the code is a CID mapped through CIDToGlyph
    Unicode,     // the code is Unicode (substitutes of composite fonts)
    None
};

struct CachedGlyph {
    bool Found = false;
    TqzGlyphOutline Outline;
};

struct FontEntry {
    FontFace* Face = nullptr;
    bool Substitute = false;
    CodeKind Kind = CodeKind::None;
    // A substitute: the installed font asked for, and the faces that lend
    // it the characters it lacks.
    platform::PlatformFont Wanted;
    std::vector<FontFace*> Fallbacks;
    // Simple fonts: the byte each (code, name) DrawChar receives stands for,
    // and each byte's glyph; for a substitute, each byte's character.
    std::unordered_map<std::string, uint8_t> ByteOfKey;
    std::array<FT_UInt, 256> GlyphOfByte{};
    std::array<uint32_t, 256> UnicodeOfByte{};
    std::vector<uint16_t> CIDToGlyph;
    // A composite font drawn through a substitute: its ToUnicode map, whose
    // codes DrawChar's CIDs or glyph indices are looked up in.
    const TqzPDCMapParser* ToUnicode = nullptr;
    bool Vertical = false;
    std::unordered_map<std::string, CachedGlyph> Glyphs;
};

std::string KeyOf(uint32_t code, const std::string& name) {
    std::string key(reinterpret_cast<const char*>(&code), sizeof code);
    key += name;
    return key;
}

struct DecomposeState {
    TqzGlyphOutline* Outline;
    double LastX = 0;
    double LastY = 0;
    bool Open = false;
    bool TooLarge = false;

    void Add(char op, std::initializer_list<const FT_Vector*> points) {
        if (Outline->Points.size() / 2 + points.size() > kMaxOutlinePoints) {
            TooLarge = true;
            return;
        }
        Outline->Ops.push_back(op);
        for (const FT_Vector* p : points) {
            Outline->Points.push_back(X(*p));
            Outline->Points.push_back(Y(*p));
        }
    }
    static double X(const FT_Vector& v) { return static_cast<double>(v.x) / kUnitsPerTextUnit; }
    static double Y(const FT_Vector& v) { return static_cast<double>(v.y) / kUnitsPerTextUnit; }
};

DecomposeState& StateOf(void* user) { return *static_cast<DecomposeState*>(user); }

int MoveTo(const FT_Vector* to, void* user) {
    DecomposeState& s = StateOf(user);
    if (s.Open) s.Add('h', {});
    s.Add('m', {to});
    s.Open = true;
    s.LastX = s.X(*to);
    s.LastY = s.Y(*to);
    return s.TooLarge ? 1 : 0;
}

int LineTo(const FT_Vector* to, void* user) {
    DecomposeState& s = StateOf(user);
    s.Add('l', {to});
    s.LastX = s.X(*to);
    s.LastY = s.Y(*to);
    return s.TooLarge ? 1 : 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    DecomposeState& s = StateOf(user);
    // The quadratic as the cubic with the same curve.
    const double cx = s.X(*control), cy = s.Y(*control), x = s.X(*to), y = s.Y(*to);
    if (s.Outline->Points.size() / 2 + 3 > kMaxOutlinePoints) {
        s.TooLarge = true;
        return 1;
    }
    s.Outline->Ops.push_back('c');
    const double points[6] = {s.LastX + 2.0 / 3.0 * (cx - s.LastX), s.LastY + 2.0 / 3.0 * (cy - s.LastY),
                              x + 2.0 / 3.0 * (cx - x),           y + 2.0 / 3.0 * (cy - y),
                              x,                                  y};
    s.Outline->Points.insert(s.Outline->Points.end(), std::begin(points), std::end(points));
    s.LastX = x;
    s.LastY = y;
    return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    DecomposeState& s = StateOf(user);
    s.Add('c', {control1, control2, to});
    s.LastX = s.X(*to);
    s.LastY = s.Y(*to);
    return s.TooLarge ? 1 : 0;
}

// A glyph of some face; Face null for none.
struct GlyphRef {
    FontFace* Face = nullptr;
    FT_UInt Index = 0;
    int32_t Byte = -1;  // the byte it stands for in a simple font, else -1
};

// The glyph's outline in text space for size 1 and its advance; false when
// it cannot be loaded.
bool LoadOutline(FT_Face face, FT_UInt gid, TqzGlyphOutline& outline, double& advance) {
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (static_cast<size_t>(slot->outline.n_points) > kMaxOutlinePoints) return false;
    advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0 / static_cast<double>(kOutlineEm);
    DecomposeState state{&outline};
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    if (FT_Outline_Decompose(&slot->outline, &funcs, &state) != 0 || state.TooLarge) {
        outline = {};
        return false;
    }
    if (state.Open) outline.Ops.push_back('h');
    return true;
}

// Stretches the outline horizontally by `scaleX`.
void Place(TqzGlyphOutline& outline, double scaleX) {
    if (scaleX == 1) return;
    for (size_t i = 0; i < outline.Points.size(); i += 2) outline.Points[i] *= scaleX;
}

}  // namespace

struct TqzGlyphOutlines::Impl {
    FT_Library Library = nullptr;
    std::vector<std::unique_ptr<FontFace>> Faces;
    std::map<std::pair<std::string, int32_t>, FontFace*> SubstituteFaces;
    // By font identity: the address of a font freed in the middle of a page
    // (an appearance's, a soft mask's) is soon another font's.
    std::unordered_map<uint64_t, std::unique_ptr<FontEntry>> Fonts;
    size_t GlyphCount = 0;
    size_t FaceBytes = 0;
    size_t FallbackSearches = 0;

    Impl() {
        if (FT_Init_FreeType(&Library) != 0) Library = nullptr;
    }
    ~Impl() {
        Fonts.clear();
        SubstituteFaces.clear();
        Faces.clear();
        if (Library != nullptr) FT_Done_FreeType(Library);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    FontFace* Prepare(std::unique_ptr<FontFace> face) {
        if (face->Handle == nullptr || face->Handle->num_glyphs <= 0 ||
            FT_Set_Char_Size(face->Handle, kOutlineEm * 64, kOutlineEm * 64, 72, 72) != 0) {
            return nullptr;
        }
        Faces.push_back(std::move(face));
        return Faces.back().get();
    }

    FontFace* OpenProgram(TqzPDFont& font) {
        platform::MemoryStream* program = font.GetEmbeddedFontStream();
        if (program == nullptr || program->Bytes().empty()) return nullptr;
        auto face = std::make_unique<FontFace>();
        face->Data = program->Bytes();
        if (FT_New_Memory_Face(Library, reinterpret_cast<const FT_Byte*>(face->Data.data()),
                               static_cast<FT_Long>(face->Data.size()), 0, &face->Handle) != 0) {
            face->Handle = nullptr;
            return nullptr;
        }
        const size_t bytes = face->Data.size();
        FontFace* opened = Prepare(std::move(face));
        if (opened != nullptr) FaceBytes += bytes;
        return opened;
    }

    FontFace* OpenSubstitute(const platform::PlatformFont& wanted) {
        const std::optional<platform::FontFileRef> file = platform::FindSystemFont(wanted);
        return file ? OpenInstalled(*file) : nullptr;
    }

    FontFace* OpenInstalled(const platform::FontFileRef& file) {
        const auto key = std::make_pair(file.File.string(), file.Index);
        if (const auto it = SubstituteFaces.find(key); it != SubstituteFaces.end()) return it->second;
        auto face = std::make_unique<FontFace>();
        if (FT_New_Face(Library, key.first.c_str(), file.Index, &face->Handle) != 0) face->Handle = nullptr;
        FontFace* opened = Prepare(std::move(face));
        SubstituteFaces.emplace(key, opened);
        return opened;
    }

    std::unique_ptr<FontEntry> MakeEntry(TqzPDFont& font) {
        auto entry = std::make_unique<FontEntry>();
        entry->Face = OpenProgram(font);
        if (entry->Face == nullptr) {
            entry->Wanted = SubstituteFor(font);
            entry->Face = OpenSubstitute(entry->Wanted);
            entry->Substitute = true;
        }
        if (entry->Face == nullptr) return entry;
        if (auto* simple = dynamic_cast<TqzPD8bitFont*>(&font)) {
            SetUpSimple(*simple, *entry);
        } else if (auto* composite = dynamic_cast<TqzPDCIDFont*>(&font)) {
            SetUpComposite(*composite, *entry);
        }
        return entry;
    }

    // The glyph names the file's encoding gives each byte; none where the
    // program's own encoding counts.
    static std::array<std::string, 256> EncodingNames(TqzPD8bitFont& font, const TqzFileEncoding& file,
                                                      bool programEncoding) {
        std::array<std::string, 256> names;
        for (size_t code = 0; code < names.size(); ++code) {
            if (file.Given[code]) {
                names[code] = file.Names[code];
            } else if (!programEncoding) {
                names[code] = font.GetEncoding(static_cast<int32_t>(code));
            }
        }
        return names;
    }

    // What a byte of a simple font over a TrueType program draws: the glyph
    // its maps lead to, nothing for one the program lacks. Where no map
    // leads anywhere it draws glyph 0 (the .notdef), as other readers do,
    // but for a code the file's base encoding names nothing, which readers
    // that map such a font through its characters leave blank.
    static FT_UInt TrueTypeGlyphOfByte(const TqzTrueTypeCmap& cmap, FT_Face face, uint32_t byte,
                                       const std::string& name, bool symbolic, bool givenUnnamed) {
        if (const std::optional<uint32_t> gid = TrueTypeGlyph(cmap, face, byte, name, symbolic)) {
            return *gid < static_cast<uint32_t>(face->num_glyphs) ? static_cast<FT_UInt>(*gid) : kNoGlyph;
        }
        const bool byCharacters =
            cmap.Has(1, 0) || std::any_of(cmap.Subtables().begin(), cmap.Subtables().end(), TqzTrueTypeCmap::IsUnicode);
        return givenUnnamed && byCharacters ? kNoGlyph : 0;
    }

    static void SetUpSimple(TqzPD8bitFont& font, FontEntry& entry) {
        FT_Face face = entry.Face->Handle;
        entry.Kind = CodeKind::Byte;
        const bool trueType = !entry.Substitute && IsTrueTypeOutlines(face);
        const TqzFileEncoding file = FileEncodingNames(font.GetFontDict());
        // An embedded Type 1 or CFF program's own encoding stands where the
        // file names no base encoding.
        const std::array<std::string, 256> names = EncodingNames(font, file, !entry.Substitute && !trueType);
        const bool symbolic = font.IsSymbolic();
        const std::optional<TqzTrueTypeCmap> cmap =
            trueType ? std::optional<TqzTrueTypeCmap>(entry.Face->Data) : std::nullopt;
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const std::string& name = names[byte];
            FT_UInt gid = 0;
            if (cmap) {
                gid = TrueTypeGlyphOfByte(*cmap, face, byte, name, symbolic, file.Given[byte] && name.empty());
            } else {
                gid = IndexOfName(face, name);
                if (gid == 0 && name.empty()) {
                    for (FT_Encoding builtIn : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                                                FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_LATIN_1}) {
                        if (gid == 0) gid = IndexInEncoding(face, builtIn, byte);
                    }
                }
                if (gid == 0 && !name.empty()) gid = IndexOfUnicode(face, GetScalarCode(name, false));
                if (gid == 0 && name.empty() && entry.Substitute) gid = IndexOfUnicode(face, byte);
            }
            entry.GlyphOfByte[byte] = gid;
            if (entry.Substitute) entry.UnicodeOfByte[byte] = name.empty() ? byte : GetScalarCode(name, false);
            // The code and name DrawChar will give for this byte.
            int32_t processed = 1;
            uint32_t code = 0;
            std::string charName;
            double dx = 0, dy = 0, ox = 0, oy = 0;
            const std::string text(1, static_cast<char>(byte));
            font.GetNextChar(text, 0, processed, code, charName, dx, dy, ox, oy);
            if (code == 0 && charName.empty()) code = byte;
            entry.ByteOfKey.emplace(KeyOf(code, charName), static_cast<uint8_t>(byte));
        }
    }

    static void SetUpComposite(TqzPDCIDFont& font, FontEntry& entry) {
        FT_Face face = entry.Face->Handle;
        entry.Vertical = font.WritingMode() == TqzWritingMode::wmVertical;
        if (entry.Substitute) {
            // The code is Unicode when the font has no program; with a
            // program that FreeType refused it is still a CID or glyph
            // index, which only the ToUnicode map can name.
            entry.Kind = CodeKind::Unicode;
            if (font.HasEmbeddedProgram()) {
                entry.ToUnicode = font.GetToUnicode();
            } else if (font.GetToUnicode() == nullptr &&
                       (font.GetCMap() == nullptr || font.GetCMap()->GetUCSParser() == nullptr) &&
                       !font.ReadsCIDsAsUnicode()) {
                // CIDs that name no character are glyphs no other face
                // numbers alike.
                entry.Kind = CodeKind::None;
            }
            return;
        }
        // Without a CMap no code names a CID: nothing is drawn, as in other
        // readers, rather than each byte as a glyph index.
        if (font.GetCMap() == nullptr) return;
        const TqzPDFontType type = font.GetFontType();
        if (type == TqzPDFontType::CIDType2 || type == TqzPDFontType::CIDType2OT ||
            (type == TqzPDFontType::CIDType0COT && !font.GetCIDToGID().empty())) {
            entry.Kind = CodeKind::GlyphIndex;
        } else if (FT_IS_CID_KEYED(face)) {
            entry.Kind = CodeKind::CIDKeyed;
        } else {
            FT_Bool internallyKeyed = 0;
            if (FT_Get_CID_Is_Internally_CID_Keyed(face, &internallyKeyed) == 0 && internallyKeyed) {
                // An OpenType wrapper round a CID-keyed CFF: glyph indices
                // are not CIDs, the CFF charset maps between them.
                entry.Kind = CodeKind::CIDMapped;
                for (FT_Long gid = 0; gid < face->num_glyphs && gid <= 0xFFFF; ++gid) {
                    FT_UInt cid = 0;
                    if (FT_Get_CID_From_Glyph_Index(face, static_cast<FT_UInt>(gid), &cid) != 0 || cid > 0xFFFF) {
                        continue;
                    }
                    if (entry.CIDToGlyph.size() <= cid) entry.CIDToGlyph.resize(cid + 1, 0);
                    entry.CIDToGlyph[cid] = static_cast<uint16_t>(gid);
                }
            } else {
                // A name-keyed program under a CID font: CIDs are its glyph
                // indices.
                entry.Kind = CodeKind::GlyphIndex;
            }
        }
    }

    // The glyph for the code in the font's face; none when there is none.
    static GlyphRef GlyphFor(const FontEntry& entry, uint32_t code, const std::string& charName) {
        GlyphRef glyph{entry.Face};
        FT_Face face = entry.Face->Handle;
        switch (entry.Kind) {
            case CodeKind::Byte: {
                const auto it = entry.ByteOfKey.find(KeyOf(code, charName));
                if (it != entry.ByteOfKey.end()) {
                    glyph.Byte = it->second;
                    glyph.Index = entry.GlyphOfByte[it->second];
                } else {
                    // Not a character of this font's table: the name, else a byte.
                    glyph.Index = IndexOfName(face, charName);
                    if (glyph.Index == 0 && code < 256) glyph.Index = entry.GlyphOfByte[code];
                }
                if (glyph.Index == kNoGlyph) return {};
                return glyph;
            }
            case CodeKind::GlyphIndex:
                // A glyph index the program does not have draws nothing, as
                // in other readers; its glyph 0 is drawn like any other.
                if (code >= static_cast<uint32_t>(face->num_glyphs)) return {};
                glyph.Index = static_cast<FT_UInt>(code);
                return glyph;
            case CodeKind::CIDKeyed:
                glyph.Index = static_cast<FT_UInt>(code);
                return glyph;
            case CodeKind::CIDMapped:
                glyph.Index = code < entry.CIDToGlyph.size() ? entry.CIDToGlyph[code] : 0;
                return glyph;
            case CodeKind::Unicode:
                glyph.Index = IndexOfUnicode(face, UnicodeOf(entry, code));
                return glyph;
            case CodeKind::None: break;
        }
        return {};
    }

    // The character a substitute is asked to show for the code; 0 for none.
    static uint32_t UnicodeOf(const FontEntry& entry, uint32_t code) {
        if (entry.ToUnicode == nullptr) return code;
        const int64_t mapped = entry.ToUnicode->GetCode(code);
        return mapped > 0 && mapped <= 0x10FFFF ? static_cast<uint32_t>(mapped) : 0;
    }

    // The glyph of `unicode` in an installed face other than the
    // substitute: one already lending this font characters, else the one
    // fontconfig matches to the substitute among the faces that hold it.
    GlyphRef FallbackGlyph(FontEntry& entry, uint32_t unicode) {
        if (unicode == 0) return {};
        for (FontFace* face : entry.Fallbacks) {
            if (const FT_UInt gid = IndexOfUnicode(face->Handle, unicode); gid != 0) return {face, gid};
        }
        if (entry.Fallbacks.size() >= kMaxFallbackFaces || FallbackSearches >= kMaxFallbackSearches) return {};
        ++FallbackSearches;
        const std::optional<platform::FontFileRef> file = platform::FindSystemFontWith(entry.Wanted, unicode);
        FontFace* face = file ? OpenInstalled(*file) : nullptr;
        if (face == nullptr || face == entry.Face) return {};
        const FT_UInt gid = IndexOfUnicode(face->Handle, unicode);
        if (gid == 0) return {};
        entry.Fallbacks.push_back(face);
        return {face, gid};
    }

    // The glyph a substitute shows for the code: its own, else a fallback
    // face's; for vertical text its vertical form.
    GlyphRef SubstituteGlyph(FontEntry& entry, uint32_t code, const std::string& charName) {
        GlyphRef glyph = GlyphFor(entry, code, charName);
        uint32_t unicode = 0;
        if (entry.Kind == CodeKind::Unicode) {
            unicode = UnicodeOf(entry, code);
        } else if (entry.Kind == CodeKind::Byte && glyph.Byte >= 0) {
            unicode = entry.UnicodeOfByte[static_cast<size_t>(glyph.Byte)];
        }
        if (glyph.Index == 0 && unicode != 0) {
            const int32_t byte = glyph.Byte;
            glyph = FallbackGlyph(entry, unicode);
            glyph.Byte = byte;
        }
        if (glyph.Index != 0 && entry.Vertical && unicode != 0) {
            glyph.Index = VerticalForm(*glyph.Face, unicode, glyph.Index);
        }
        return glyph;
    }

    const TqzGlyphOutline* Find(TqzPDFont& font, uint32_t code, const std::string& charName) {
        if (Library == nullptr || font.GetFontType() == TqzPDFontType::Type3) return nullptr;
        auto it = Fonts.find(font.GetIdentity());
        if (it == Fonts.end()) {
            if (Fonts.size() >= kMaxCachedFaces || FaceBytes >= kMaxCachedFaceBytes) Clear();
            it = Fonts.emplace(font.GetIdentity(), MakeEntry(font)).first;
        }
        FontEntry& entry = *it->second;
        if (entry.Face == nullptr) return nullptr;
        const std::string key = KeyOf(code, charName);
        if (const auto cached = entry.Glyphs.find(key); cached != entry.Glyphs.end()) {
            return cached->second.Found ? &cached->second.Outline : nullptr;
        }
        if (GlyphCount >= kMaxCachedGlyphs) {
            for (auto& [unused, other] : Fonts) other->Glyphs.clear();
            GlyphCount = 0;
        }
        CachedGlyph glyph;
        const GlyphRef ref = entry.Substitute ? SubstituteGlyph(entry, code, charName) : GlyphFor(entry, code, charName);
        const int32_t byte = ref.Byte;
        double advance = 0;
        // An embedded program's glyph 0 is drawn like any other, as readers
        // draw it: producers' subsets put real glyphs there, and a code the
        // program has no glyph for shows its .notdef. A substitute's glyph
        // 0 is no glyph of the file's.
        const bool drawn = ref.Face != nullptr && (ref.Index != 0 || !entry.Substitute);
        if (drawn && LoadOutline(ref.Face->Handle, ref.Index, glyph.Outline, advance)) {
            glyph.Found = true;
            double scaleX = 1;
            const auto* simple = dynamic_cast<const TqzPD8bitFont*>(&font);
            if (entry.Substitute && simple != nullptr && byte >= 0 && advance > 0) {
                // A stand-in face is stretched to the file's width, so that
                // text fills the room the file gives it.
                const double wanted = simple->GetWidth(byte);
                if (wanted > 0 && std::fabs(wanted / advance - 1) > kWidthTolerance) {
                    scaleX = std::clamp(wanted / advance, kMinWidthScale, kMaxWidthScale);
                }
            }
            Place(glyph.Outline, scaleX);
        }
        ++GlyphCount;
        auto& stored = entry.Glyphs.emplace(key, std::move(glyph)).first->second;
        return stored.Found ? &stored.Outline : nullptr;
    }

    void Clear() {
        Fonts.clear();
        SubstituteFaces.clear();
        Faces.clear();
        GlyphCount = 0;
        FaceBytes = 0;
    }
};

namespace {

struct KeptOutlines : document::TqzKeptByObjects {
    TqzGlyphOutlines Outlines;
};

}  // namespace

TqzGlyphOutlines::TqzGlyphOutlines() : FImpl(std::make_unique<Impl>()) {}
TqzGlyphOutlines::~TqzGlyphOutlines() = default;

TqzGlyphOutlines* TqzGlyphOutlines::Of(document::TqzPDDocument& document) {
    document::TqzPDBaseDoc* base = document.GetBaseDoc();
    return base != nullptr ? &base->Kept<KeptOutlines>().Outlines : nullptr;
}

const TqzGlyphOutline* TqzGlyphOutlines::Find(TqzPDFont& font, uint32_t code, const std::string& charName) {
    return FImpl->Find(font, code, charName);
}

}  // namespace qz::content
