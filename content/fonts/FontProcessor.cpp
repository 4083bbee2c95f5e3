/*
 * Wraps one FreeType face, opened from a font file, from bytes copied out of a stream, or from the
 * bytes of an installed system font, and answers metric, measuring and outline questions about it.
 * Each constructor creates the library and opens the face through OpenFace. The file and
 * system-font constructors also run InitFace, which reads the names, the 1/1000-em metrics, the
 * flags and a width table for codes 32..255. Sizing is lazy: SetSize calls FreeType only when the
 * size differs from faceSize_, and measured advances are kept in FAdvanceCache, which OpenFace
 * clears. Outlines pass from GlyphIndexOf through DecomposeIndex, which turns FreeType's 26.6
 * outline into operation records, then through ShiftAndDraw to the caller's OnDrawChar.
 */
#include "content/fonts/FontProcessor.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "content/device/ContentOperands.h"
#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "platform/Streams.h"

namespace qz::content {

namespace {

// FreeType scales to at most 65535 pixels per em; at 72 dots per inch a
// point is a pixel.
constexpr int32_t kMaxPointSize = 0xFFFF;
// Measured advances kept per processor.
constexpr size_t kMaxCachedAdvances = size_t{1} << 16;

// FT_ERROR_BASE drops any module bits and leaves the low byte that ErrorCodes mirrors, so 0x40
// comes through as OutOfMemory.
ErrorCodes ToErrorCode(FT_Error error) { return static_cast<ErrorCodes>(FT_ERROR_BASE(error) & 0xFF); }

// Rounds half to even, as every rounding here does.
double RoundEven(double value) { return std::nearbyint(value); }

// The value is widened to long long so that the magnitude of INT32_MIN, 2147483648, can be formed
// before SaturatedInt32 gets it.
int32_t AbsoluteSize(int32_t size) { return SaturatedInt32(std::llabs(static_cast<long long>(size))); }

// Code points of UTF-16 text; a lone surrogate stands for itself.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        // A high surrogate is joined only with a low surrogate that follows it at once. For D83D
        // DE00 the code point is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is
        // skipped.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        visit(unit);
    }
}

std::string NameOf(std::u16string_view text) {
    std::string name;
    name.reserve(text.size());
    // Glyph names are looked up as narrow strings, so each unit from 0x80 up becomes '?'.
    for (const char16_t unit : text) name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return name;
}

// Gives the number of x, y pairs that follow an operation record. Walkers step by 1 + 2 * count
// doubles, so a conic record of 5 doubles is passed over as one unit.
size_t PointsOfOperation(double op) {
    if (op == 3) return 2;
    if (op == 4) return 3;
    return 1;
}

// Collects the FT_Outline_Decompose callbacks into a TqzPointsList. Each 26.6 value is divided by
// 64 and y is negated, so a FreeType point at (640, 128) becomes (10, -2).
struct OutlineSink {
    TqzPointsList* points;
    void Add(int32_t op, std::initializer_list<const FT_Vector*> vectors) {
        points->push_back(op);
        for (const FT_Vector* v : vectors) {
            points->push_back(static_cast<double>(v->x) / 64.0);
            points->push_back(-static_cast<double>(v->y) / 64.0);
        }
    }
};

// Each callback returns 0 so that FreeType keeps decomposing. The operation numbers match the
// record layout described in the header.
int MoveTo(const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(1, {to});
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(2, {to});
    return 0;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(3, {control, to});
    return 0;
}
int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(4, {control1, control2, to});
    return 0;
}

}  // namespace

TqzFontProcessor::TqzFontProcessor(const std::filesystem::path& AFileName, int32_t APointSize, int32_t AHorzRes,
                                   int32_t AVertRes, ErrorCodes& errorCode) {
    errorCode = InitLibrary();
    if (errorCode != ErrorCodes::Success) return;
    FFontFileName = AFileName;
    FFontSize = AbsoluteSize(APointSize);
    FHorzRes = AHorzRes;
    FVertRes = AVertRes;
    errorCode = InitFace(0);
}

TqzFontProcessor::TqzFontProcessor(platform::Stream& AStream, int32_t APointSize, int32_t AHorzRes,
                                   int32_t AVertRes, ErrorCodes& errorCode) {
    errorCode = InitLibrary();
    if (errorCode != ErrorCodes::Success) return;
    FFontSize = AbsoluteSize(APointSize);
    FHorzRes = AHorzRes;
    FVertRes = AVertRes;
    try {
        // The reported size is checked before the buffer is allocated, so a negative or oversized
        // stream is refused without copying anything.
        const int64_t size = AStream.Size();
        if (size < 0) {
            errorCode = ErrorCodes::InvalidStreamOperation;
            return;
        }
        if (size > kMaxFontProgramSize) {
            errorCode = ErrorCodes::OutOfMemory;
            return;
        }
        FFontStreamArray.resize(static_cast<size_t>(size));
        AStream.SetPosition(0);
        int64_t done = 0;
        // A read may come back short, so the loop goes on until the full size is in. It stops on a
        // read of 0 or less, and the buffer is then trimmed to the bytes actually read.
        while (done < size) {
            const int64_t got = AStream.Read(FFontStreamArray.data() + done, size - done);
            if (got <= 0) break;
            done += got;
        }
        FFontStreamArray.resize(static_cast<size_t>(done));
    } catch (const platform::Exception&) {
        // Partial bytes are discarded, so the processor never keeps a half-read program.
        FFontStreamArray.clear();
        errorCode = ErrorCodes::InvalidStreamRead;
        return;
    }
    // If no bytes were read, OpenFace takes the empty buffer to mean a file-based face with no
    // file name and reports CannotOpenResource.
    errorCode = OpenFace(0);
}

TqzFontProcessor::TqzFontProcessor(const platform::PlatformFont* aFont, ErrorCodes& ErrorCode) {
    // The code is set in advance, so each early return below, including one for an unmatched font
    // or a file exception, reports InvalidFontObject.
    ErrorCode = ErrorCodes::InvalidFontObject;
    if (aFont == nullptr) return;
    const std::optional<platform::FontFileRef> ref = platform::FindSystemFont(*aFont);
    if (!ref) return;
    try {
        // The file size is checked before reading, so an oversized file is refused with
        // OutOfMemory instead of being loaded.
        if (std::filesystem::file_size(ref->File) > static_cast<uintmax_t>(kMaxFontProgramSize)) {
            ErrorCode = ErrorCodes::OutOfMemory;
            return;
        }
        FFontStreamArray = platform::ReadFileBytes(ref->File);
    } catch (const std::exception&) {
        return;
    }
    if (FFontStreamArray.empty()) return;
    // The library is created only once the bytes are in hand, so every earlier return leaves
    // FlibPtr null and the destructor has nothing to release.
    ErrorCode = InitLibrary();
    if (ErrorCode != ErrorCodes::Success) return;
    FFontSize = AbsoluteSize(aFont->Size);
    ErrorCode = InitFace(ref->Index);
}

TqzFontProcessor::~TqzFontProcessor() {
    // The face is released before the library that owns it.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (FlibPtr != nullptr) FT_Done_FreeType(FlibPtr);
}

ErrorCodes TqzFontProcessor::InitLibrary() {
    if (FT_Init_FreeType(&FlibPtr) != 0) {
        // The pointer stays null on failure, so the destructor never frees a library that was not
        // made.
        FlibPtr = nullptr;
        return ErrorCodes::InvalidLibraryHandle;
    }
    return ErrorCodes::Success;
}

ErrorCodes TqzFontProcessor::OpenFace(int32_t faceIndex) {
    // Reopening drops the old face and resets faceSize_ to -1, so the next SetSize applies its
    // size to the new face. Cached advances belong to the old face and are cleared as well.
    if (face_ != nullptr) {
        FT_Done_Face(face_);
        face_ = nullptr;
        faceSize_ = -1;
    }
    FAdvanceCache.clear();
    if (faceIndex < 0) return ErrorCodes::FaceIndexOutOfBounds;
    // An empty byte buffer means the face is read from FFontFileName. Otherwise FreeType reads
    // FFontStreamArray in place, so that buffer must not change while face_ is open.
    const bool fromFile = FFontStreamArray.empty();
    if (fromFile && FFontFileName.empty()) return ErrorCodes::CannotOpenResource;
    auto open = [&](FT_Long index, FT_Face* face) {
        if (fromFile) return FT_New_Face(FlibPtr, FFontFileName.c_str(), index, face);
        return FT_New_Memory_Face(FlibPtr, reinterpret_cast<const FT_Byte*>(FFontStreamArray.data()),
                                  static_cast<FT_Long>(FFontStreamArray.size()), index, face);
    };
    // A negative index only counts the faces.
    FT_Face probe = nullptr;
    FT_Error error = open(-1, &probe);
    if (error != 0) return ToErrorCode(error);
    // Only the low half of faceIndex is checked against this count. For example, 0x00020001 in a
    // collection of 3 faces checks face 1, and the high half goes on to FreeType.
    const FT_Long faceCount = probe->num_faces;
    FT_Done_Face(probe);
    // The high half of an index names an instance of a variable font.
    if ((faceIndex & 0xFFFF) >= faceCount) return ErrorCodes::FaceIndexOutOfBounds;
    error = open(faceIndex, &face_);
    if (error != 0) {
        face_ = nullptr;
        return ToErrorCode(error);
    }
    return ErrorCodes::Success;
}

ErrorCodes TqzFontProcessor::InitFace(int32_t faceIndex) {
    // Details are cleared before opening, so a failed open leaves empty names and zero metrics
    // rather than those of an earlier face.
    ClearFontDetails();
    const ErrorCodes opened = OpenFace(faceIndex);
    if (opened != ErrorCodes::Success) return opened;
    LoadFontDetails();
    return ErrorCodes::Success;
}

// Only the names, the cache and the ascent, descent, em, leading and underline values are reset;
// the other details keep their earlier values.
void TqzFontProcessor::ClearFontDetails() {
    FFamilyName.clear();
    FAdvanceCache.clear();
    FpsName.clear();
    FstyleName.clear();
    FAscent = FDescent = FunitsPerEm = FLeading = 0;
    FunderscorePosition = FunderscoreSize = 0;
}

void TqzFontProcessor::LoadFontDetails() {
    FT_Face face = face_;
    if (const char* ps = FT_Get_Postscript_Name(face)) FpsName = ps;
    if (face->style_name != nullptr) FstyleName = face->style_name;
    if (face->family_name != nullptr) FFamilyName = face->family_name;
    FFaceCount = SaturatedInt32(face->num_faces);
    FCharMapCount = face->num_charmaps;

    // FunitsPerEm holds units per em over 1000, so metrics come out in 1/1000 em. With 2048 units
    // and an ascender of 1854 the ascent is 1854 / 2.048 = 905.3, kept as 905. Bitmap-only faces
    // keep zeros here, which later turns off the width table and the stem estimate.
    if (FT_IS_SCALABLE(face) && face->units_per_EM != 0) {
        FunitsPerEm = face->units_per_EM / 1000.0;
        const double u = FunitsPerEm;
        FAscent = RoundEven(face->ascender / u);
        FDescent = RoundEven(face->descender / u);
        FMaxWidth = platform::RoundHalfEven(face->max_advance_width / u);
        FBBox = qzRect(RoundEven(static_cast<double>(face->bbox.xMin) / u),
                       RoundEven(static_cast<double>(face->bbox.yMin) / u),
                       RoundEven(static_cast<double>(face->bbox.xMax) / u),
                       RoundEven(static_cast<double>(face->bbox.yMax) / u));
        FLeading = face->height;
        FunderscorePosition = face->underline_position / 64.0;
        FunderscoreSize = face->underline_thickness / 64.0;
    }

    // When no map is selected the first one is taken, so FEncodingType is set whenever the face
    // has any map.
    if (face->charmap == nullptr && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    if (face->charmap != nullptr) FEncodingType = static_cast<int32_t>(face->charmap->encoding);
    FGlyphCount = SaturatedInt32(face->num_glyphs);

    GlyphOutline outline;
    FCapHeight = 0;
    // The 'H' is measured at FFontSize in whole pixels, which are points at 72 dpi. The call also
    // sets the face size and leaves FPreviousGlyphIndex at the glyph it decomposed.
    if (DecomposeAt('H', 0, {}, TGlyphType::qzCharacterCode, FFontSize, outline) == ErrorCodes::Success)
        FCapHeight = static_cast<double>(FCBoxYMax - FCBoxYMin);
    FStemV = 0;
    if (FunitsPerEm > 0) {
        // The stem estimate is the pixel width of the box around '1' divided by FunitsPerEm. When
        // '1' cannot be decomposed it falls back to 15% of the bbox's right edge; xMax 1000 at
        // 1000 units per em gives 150.
        if (DecomposeAt('1', 0, {}, TGlyphType::qzCharacterCode, FFontSize, outline) == ErrorCodes::Success)
            FStemV = RoundEven(static_cast<double>(FCBoxXMax) / FunitsPerEm -
                               static_cast<double>(FCBoxXMin) / FunitsPerEm);
        else
            FStemV = RoundEven(static_cast<double>(face->bbox.xMax) * 0.15 / FunitsPerEm);
    }

    // Type 1 faces carry the angle in their font info, sfnt faces in `post`.
    PS_FontInfoRec info{};
    if (FT_Get_PS_Font_Info(face, &info) == 0) {
        FItalicAngle = SaturatedInt32(info.italic_angle);
    } else if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        // The post table holds the angle as 16.16 fixed point, so -786432 / 65536 gives -12.
        FItalicAngle = platform::RoundHalfEven(static_cast<double>(post->italicAngle) / 65536.0);
    }

    // Bits 2 and 32 are always set. Bit 1 is added for a fixed-width face, 64 for a nonzero italic
    // angle, and 262144 when a Type 1 private dictionary sets force_bold.
    FFlag = 2 | 32;
    if (FT_IS_FIXED_WIDTH(face)) FFlag |= 1;
    // Italic faces lean right, which their angle gives as negative.
    if (FItalicAngle != 0) FFlag |= 64;
    PS_PrivateRec priv{};
    if (FT_Get_PS_Font_Private(face, &priv) == 0 && priv.force_bold != 0) FFlag |= 262144;

    // Widths are built last because they need the FunitsPerEm set above.
    GetGlyphWidths();
}

void TqzFontProcessor::GetGlyphWidths() {
    FFirstCharCode = 32;
    FLastCharCode = 255;
    // FGlyphWidths is indexed by code, so slots 0..31 exist but stay 0.
    FGlyphWidths.assign(32, 0.0);
    if (FunitsPerEm <= 0) return;
    uint32_t glyph = 0;
    // The glyph for the next code is looked up at the end of each pass, so glyph always belongs to
    // code when it is loaded. A failure for code 32 leaves only the 32 zero slots.
    if (SetCharmap(32, glyph) != ErrorCodes::Success) return;
    for (uint32_t code = 32; code <= 255; ++code) {
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE) == 0) {
            FGlyphWidths.resize(code + 1, 0.0);
            // An unscaled load gives the advance in font units. With 2048 units per em, an advance
            // of 1139 becomes 1139 / 2.048 = 556.2, stored as 556.
            FGlyphWidths[code] = RoundEven(static_cast<double>(face_->glyph->metrics.horiAdvance) / FunitsPerEm);
        }
        // A code that no map holds takes glyph 0, the missing glyph.
        SetCharmap(code + 1, glyph);
    }
}

double TqzFontProcessor::GetGlyphWidth(int32_t Code) const {
    // Codes past the end of the vector also give 0.
    if (Code < FFirstCharCode || Code > FLastCharCode || Code < 0) return 0;
    const auto index = static_cast<size_t>(Code);
    return index < FGlyphWidths.size() ? FGlyphWidths[index] : 0;
}

ErrorCodes TqzFontProcessor::SetSize(int32_t pointSize) {
    if (face_ == nullptr) return ErrorCodes::InvalidFaceHandle;
    if (pointSize > kMaxPointSize) return ErrorCodes::InvalidPixelSize;
    // The face keeps its last size, so repeated work at one size calls FreeType only once.
    // kMaxPointSize keeps pointSize * 64 inside FreeType's limit.
    if (pointSize == faceSize_) return ErrorCodes::Success;
    const FT_Error error =
        FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(pointSize) * 64, static_cast<FT_F26Dot6>(pointSize) * 64, 72, 72);
    if (error != 0) {
        // After a failure the size is unknown, so the next call tries again.
        faceSize_ = -1;
        return ToErrorCode(error);
    }
    faceSize_ = pointSize;
    return ErrorCodes::Success;
}

// Tries every map in order and returns the first nonzero glyph index. Each try selects that map on
// the face, so afterwards the selected map is the one that matched, or else the last one.
ErrorCodes TqzFontProcessor::SetCharmap(uint32_t ACharCode, uint32_t& AGlyphIndex) {
    AGlyphIndex = 0;
    if (face_ == nullptr) return ErrorCodes::InvalidFaceHandle;
    if (face_->num_charmaps == 0) {
        if (const FT_Error error = FT_Select_Charmap(face_, FT_ENCODING_UNICODE)) return ToErrorCode(error);
    }
    for (FT_Int i = 0; i < face_->num_charmaps; ++i) {
        if (const FT_Error error = FT_Set_Charmap(face_, face_->charmaps[i])) return ToErrorCode(error);
        const FT_UInt index = FT_Get_Char_Index(face_, ACharCode);
        if (index != 0) {
            AGlyphIndex = index;
            return ErrorCodes::Success;
        }
    }
    return ErrorCodes::NoWindowsCharacterMapFound;
}

ErrorCodes TqzFontProcessor::GetUnicodeGlyph(uint32_t ACodePoint, uint32_t& AGlyphIndex, double& AAdvance) {
    AGlyphIndex = 0;
    AAdvance = 0;
    if (face_ == nullptr) return ErrorCodes::InvalidFaceHandle;
    // The Unicode map is tried first; the search over every map runs only if it gives glyph 0.
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0) AGlyphIndex = FT_Get_Char_Index(face_, ACodePoint);
    ErrorCodes result = ErrorCodes::Success;
    if (AGlyphIndex == 0) result = SetCharmap(ACodePoint, AGlyphIndex);
    // Even after a failed lookup glyph 0 is loaded, so the caller gets the missing glyph's advance
    // together with the lookup error.
    if (const FT_Error error = FT_Load_Glyph(face_, AGlyphIndex, FT_LOAD_NO_SCALE)) return ToErrorCode(error);
    // A face that reports 0 units per em is taken as 1000. With 2048 units, an advance of 1229
    // gives 1229 * 1000 / 2048 = 600.1, rounded to 600.
    const double unitsPerEm = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
    AAdvance = RoundEven(static_cast<double>(face_->glyph->metrics.horiAdvance) * 1000.0 / unitsPerEm);
    return result;
}

double TqzFontProcessor::GetCharSize(uint32_t code, bool vertical) {
    // The key holds the size from bit 33 up, the direction in bit 32 and the code in the low 32
    // bits. Size 12, vertical, code 0x41 gives (12 << 33) | (1 << 32) | 0x41, so a size change
    // misses the cache instead of finding an old value.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(FFontSize)) << 33) |
                         (static_cast<uint64_t>(vertical) << 32) | code;
    if (const auto found = FAdvanceCache.find(key); found != FAdvanceCache.end()) return found->second;
    const double size = MeasureCharSize(code, vertical);
    // A cache of every code point is a few megabytes at most.
    if (FAdvanceCache.size() < kMaxCachedAdvances) FAdvanceCache.emplace(key, size);
    return size;
}

double TqzFontProcessor::MeasureCharSize(uint32_t code, bool vertical) {
    // Measuring goes through SetSize, so advances here are scaled to FFontSize, unlike the
    // unscaled width table.
    if (SetSize(FFontSize) != ErrorCodes::Success) return 0;
    // Text is measured by Unicode: the first map of many faces is Mac
    // Roman, which gives other letters for the codes above 127.
    uint32_t glyph = 0;
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0) glyph = FT_Get_Char_Index(face_, code);
    if (glyph == 0 && SetCharmap(code, glyph) != ErrorCodes::Success) return 0;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0) return 0;
    // The vertical advance is the synthesised one: the slot's advance.y is
    // 0 for a horizontal load.
    const FT_Pos advance = vertical ? face_->glyph->metrics.vertAdvance : face_->glyph->advance.x;
    // Advances are in 26.6 pixels, so 768 becomes 12 points at 72 dpi.
    return RoundEven(static_cast<double>(advance) / 64.0);
}

double TqzFontProcessor::GetTextWidth(std::u16string_view AText) {
    double width = 0;
    // A surrogate pair is measured as one character; a lone surrogate is measured as its own unit
    // value.
    ForEachCodePoint(AText, [&](uint32_t code) { width += GetCharSize(code, false); });
    return width;
}

double TqzFontProcessor::GetTextHeight(std::string_view AText) {
    if (AText.empty()) return 0;
    // Only the first byte counts. It is read as unsigned, so bytes above 127 give codes 128..255
    // rather than negative values.
    return GetCharSize(static_cast<uint8_t>(AText.front()), true);
}

platform::MemoryStream* TqzFontProcessor::GetFontStream() {
    if (FFontStreamArray.empty()) return nullptr;
    // The stream is made on the first request and kept, so later calls return the same
    // processor-owned object.
    if (!FFontStream) FFontStream = std::make_unique<platform::MemoryStream>(FFontStreamArray);
    return FFontStream.get();
}

void TqzFontProcessor::SetUseKerning(bool Value) {
    FUseKerning = Value;
    FKerningValue = 0;
    FPreviousGlyphIndex = 0;
}

ErrorCodes TqzFontProcessor::GlyphIndexOf(uint32_t code, uint32_t index, const std::string& name, TGlyphType type,
                                          uint32_t& glyphIndex) {
    glyphIndex = 0;
    switch (type) {
        case TGlyphType::qzCharacterCode:
            // Character codes go through SetCharmap, so any map, not only Unicode, may supply the
            // glyph.
            return SetCharmap(code, glyphIndex);
        case TGlyphType::qzGlyphIndex:
            // An index is passed through unchecked; one beyond the face shows up later as a
            // FreeType load error.
            glyphIndex = index;
            return ErrorCodes::Success;
        case TGlyphType::qzGlyphName:
            glyphIndex = FT_Get_Name_Index(face_, name.c_str());
            // An unknown name gives glyph 0 and is reported as NoWindowsCharacterMapFound.
            return glyphIndex == 0 ? ErrorCodes::NoWindowsCharacterMapFound : ErrorCodes::Success;
    }
    return ErrorCodes::InvalidArgument;
}

ErrorCodes TqzFontProcessor::DecomposeIndex(uint32_t glyphIndex, GlyphOutline& outline) {
    outline = {};
    // Kerning is a running total. Each pair's horizontal adjustment, converted from 26.6, is added
    // to FKerningValue, and the total shifts this glyph and every later one until SetUseKerning
    // resets it.
    if (FUseKerning && FPreviousGlyphIndex != 0 && glyphIndex != 0) {
        FT_Vector delta{};
        if (const FT_Error error = FT_Get_Kerning(face_, FPreviousGlyphIndex, glyphIndex, FT_KERNING_DEFAULT, &delta))
            return ToErrorCode(error);
        FKerningValue += static_cast<double>(delta.x) / 64.0;
    }
    // The previous glyph is recorded before loading, so it changes even if this glyph then fails.
    FPreviousGlyphIndex = glyphIndex;

    // Outlines are wanted even where a scalable face has bitmaps for this size.
    const FT_Int32 loadFlags = FT_IS_SCALABLE(face_) ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
    if (const FT_Error error = FT_Load_Glyph(face_, glyphIndex, loadFlags)) return ToErrorCode(error);
    FT_Glyph glyph = nullptr;
    // FT_Get_Glyph makes a separate copy of the slot image, which must be released with
    // FT_Done_Glyph on every path below.
    if (const FT_Error error = FT_Get_Glyph(face_->glyph, &glyph)) return ToErrorCode(error);
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return ErrorCodes::NotAnOutlineGlyph;
    }
    FT_BBox box{};
    // Pixel mode gives a grid-fitted box in whole pixels. LoadFontDetails reads these fields for
    // cap height and stem width.
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    FCBoxXMin = box.xMin;
    FCBoxYMin = box.yMin;
    FCBoxXMax = box.xMax;
    FCBoxYMax = box.yMax;

    FT_Outline* source = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    OutlineSink sink{&outline.Points};
    const FT_Error error = FT_Outline_Decompose(source, &funcs, &sink);
    // The flags are read before FT_Done_Glyph frees the outline they belong to.
    const int flags = source->flags;
    FT_Done_Glyph(glyph);
    if (error != 0) {
        outline.Points.clear();
        return ToErrorCode(error);
    }

    if (FKerningValue != 0) {
        // Only x coordinates, at offset 1 + 2 * p within each record, are shifted. A move to x 10
        // with a kerning total of -0.5 ends at 9.5.
        for (size_t i = 0; i < outline.Points.size();) {
            const size_t count = PointsOfOperation(outline.Points[i]);
            for (size_t p = 0; p < count && i + 1 + 2 * p < outline.Points.size(); ++p)
                outline.Points[i + 1 + 2 * p] += FKerningValue;
            i += 1 + 2 * count;
        }
    }
    // The advance comes from face_->glyph, the slot, which is still valid after the copy is freed.
    outline.AdvanceWidth = static_cast<double>(face_->glyph->advance.x) / 64.0;
    outline.AdvanceHeight = static_cast<double>(face_->glyph->advance.y) / 64.0;
    outline.EvenOddFill = (flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
    outline.ReverseFill = (flags & FT_OUTLINE_REVERSE_FILL) != 0;
    return ErrorCodes::Success;
}

ErrorCodes TqzFontProcessor::DecomposeAt(uint32_t code, uint32_t index, const std::string& name, TGlyphType type,
                                         int32_t pointSize, GlyphOutline& outline) {
    outline = {};
    // The size is set first because the glyph is loaded at the face's current size. A negative
    // size is drawn at its magnitude.
    if (const ErrorCodes sized = SetSize(AbsoluteSize(pointSize)); sized != ErrorCodes::Success) return sized;
    uint32_t glyphIndex = 0;
    if (const ErrorCodes found = GlyphIndexOf(code, index, name, type, glyphIndex); found != ErrorCodes::Success)
        return found;
    return DecomposeIndex(glyphIndex, outline);
}

ErrorCodes TqzFontProcessor::DecomposeOutlineGlyph(uint32_t ACharCode, uint32_t AGlyphIndex,
                                                   const std::string& AGlyphName, int32_t APointSize,
                                                   TqzPointsList& AGlyphPoints, double& AdvanceWidth,
                                                   double& AdvanceHeight, bool& EvenOddFill, bool& ReverseFill,
                                                   TGlyphType AGlyphType) {
    GlyphOutline outline;
    const ErrorCodes result = DecomposeAt(ACharCode, AGlyphIndex, AGlyphName, AGlyphType, APointSize, outline);
    AGlyphPoints = std::move(outline.Points);
    // On failure DecomposeAt leaves a cleared outline, so the list is empty, the advances are 0
    // and the flags are false.
    if (result != ErrorCodes::Success) AGlyphPoints.clear();
    AdvanceWidth = outline.AdvanceWidth;
    AdvanceHeight = outline.AdvanceHeight;
    EvenOddFill = outline.EvenOddFill;
    ReverseFill = outline.ReverseFill;
    return result;
}

void TqzFontProcessor::ShiftAndDraw(GlyphOutline& outline, double x, double y, bool moveY,
                                    const TqzOnDrawChar& OnDrawChar) const {
    TqzPointsList& points = outline.Points;
    for (size_t i = 0; i < points.size();) {
        const size_t count = PointsOfOperation(points[i]);
        // The bound requires both coordinates of a pair, so an incomplete record is not shifted. y
        // moves only when moveY is set, because outlines are already relative to the baseline.
        for (size_t p = 0; p < count && i + 2 + 2 * p < points.size(); ++p) {
            points[i + 1 + 2 * p] += x;
            if (moveY) points[i + 2 + 2 * p] += y;
        }
        i += 1 + 2 * count;
    }
    // With no callback the points are still shifted, but nothing is drawn.
    if (OnDrawChar)
        OnDrawChar(points, outline.AdvanceWidth, outline.AdvanceHeight, outline.EvenOddFill, outline.ReverseFill);
}

ErrorCodes TqzFontProcessor::DecomposeOutlineGlyph(std::u16string_view AText, int32_t APointSize, double& X, double Y,
                                                   TGlyphType AGlyphType, const TqzOnDrawChar& OnDrawChar) {
    if (AText.empty()) return ErrorCodes::Success;
    // For indices and names the first UTF-16 unit is used as it is. For character codes, a
    // surrogate pair in the first two units is joined into one code point.
    uint32_t first = AText.front();
    if (AGlyphType == TGlyphType::qzCharacterCode) {
        bool seen = false;
        ForEachCodePoint(AText.substr(0, 2), [&](uint32_t code) {
            if (!seen) first = code;
            seen = true;
        });
    }
    GlyphOutline outline;
    // first is passed as both code and index, and the narrowed text as the name; only the one that
    // AGlyphType selects is used.
    const ErrorCodes result = DecomposeAt(first, first, NameOf(AText), AGlyphType, APointSize, outline);
    if (result != ErrorCodes::Success) return result;
    ShiftAndDraw(outline, X, Y, true, OnDrawChar);
    // Only X moves; AdvanceHeight is not added to Y.
    X += outline.AdvanceWidth;
    return ErrorCodes::Success;
}

ErrorCodes TqzFontProcessor::DecomposeOutlineGlyph(std::u16string_view AText, int32_t APointSize,
                                                   TGlyphType AGlyphType, const TqzOnDrawChar& OnDrawChar) {
    ErrorCodes firstError = ErrorCodes::Success;
    // Each glyph starts at FNextXPos, which then moves by the glyph's width; a failed glyph does
    // not move the pen.
    auto draw = [&](uint32_t code) {
        GlyphOutline outline;
        const ErrorCodes result = DecomposeAt(code, code, NameOf(AText), AGlyphType, APointSize, outline);
        if (result != ErrorCodes::Success) {
            if (firstError == ErrorCodes::Success) firstError = result;
            return;
        }
        ShiftAndDraw(outline, FNextXPos, 0, false, OnDrawChar);
        FNextXPos += outline.AdvanceWidth;
    };
    if (AGlyphType == TGlyphType::qzGlyphName) {
        // With names the whole text is one glyph name, so at most one glyph is drawn.
        if (!AText.empty()) draw(0);
    } else if (AGlyphType == TGlyphType::qzGlyphIndex) {
        // Indices are taken unit by unit, and surrogates are not joined.
        for (const char16_t unit : AText) draw(unit);
    } else {
        ForEachCodePoint(AText, draw);
    }
    return firstError;
}

ErrorCodes TqzFontProcessor::DecomposeOutlineGlyph(std::u16string_view AText, int32_t APointSize, double X, double Y,
                                                   const TqzOnDrawChar& OnDrawChar) {
    ErrorCodes firstError = ErrorCodes::Success;
    // X is a local copy: the pen moves from glyph to glyph, but the caller's X stays unchanged.
    ForEachCodePoint(AText, [&](uint32_t code) {
        GlyphOutline outline;
        const ErrorCodes result = DecomposeAt(code, 0, {}, TGlyphType::qzCharacterCode, APointSize, outline);
        if (result != ErrorCodes::Success) {
            if (firstError == ErrorCodes::Success) firstError = result;
            return;
        }
        ShiftAndDraw(outline, X, Y, true, OnDrawChar);
        X += outline.AdvanceWidth;
    });
    return firstError;
}

}  // namespace qz::content
