/*
 * Reads and writes composite (Type 0) fonts. The reading constructor follows the Type 0 dictionary
 * to its first descendant and resolves the encoding CMap for the character collection. It then
 * fills the sorted horizontal and vertical width tables and the CID-to-glyph map, which
 * GetNextChar uses to turn shown bytes into CIDs, advances (found by RangeOf) and character codes.
 * The writing side builds the dictionaries in CreateFontDict and records each shown glyph's width
 * and text through RecordText and ProcessUniscribe; Update turns those records into /W and the
 * ToUnicode stream. Records sit in FOwnRecord until the font has an indirect dictionary, and in
 * the document's state, keyed by that dictionary's object number, after it; CreateFontDict moves
 * the former into the latter.
 */
#include "content/fonts/PDCIDFont.h"


#include <algorithm>
#include <cstdio>

#include "content/DecodedBytes.h"
#include "content/device/ContentOperands.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PDCMap.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"

namespace qz::content {

namespace {

// A CID-to-glyph map holds one glyph per 16-bit CID; bytes beyond can never
// be looked up.
constexpr int64_t kMaxCIDToGIDBytes = int64_t{2} * 65536;
// Entries per bfchar or bfrange section of a written ToUnicode map; CMap
// readers may refuse larger sections.
constexpr size_t kMaxCMapSectionEntries = 100;

// The default advance of a written font, until its glyphs' widths are known.
constexpr int32_t kWrittenDefaultWidth = 3240;

// Fixed start of every written ToUnicode map. Its code space of two-byte codes 0000 to FFFF
// matches the two-byte glyph indices that RecordText shows under Identity-H. Update appends the
// bfrange and bfchar sections and then kToUnicodeTail.
const char* const kToUnicodeHead =
    "/CIDInit /ProcSet findresource begin\r\n"
    "12 dict begin\r\n"
    "begincmap\r\n"
    "/CIDSystemInfo <</Registry (Adobe)/Ordering (UCS)/Supplement 0>> def\r\n"
    "/CMapName /Adobe-Identity-UCS def\r\n"
    "/CMapType 2 def\r\n"
    "1 begincodespacerange\r\n"
    "<0000><FFFF>\r\n"
    "endcodespacerange\r\n";
const char* const kToUnicodeTail =
    "endcmap\r\n"
    "CMapName currentdict /CMap defineresource pop\r\n"
    "end end\r\n";

// Four uppercase hex digits of the low 16 bits, so 65 gives "0041". The buffer holds the four
// digits plus the terminator.
std::string Hex4(uint32_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFFu);
    return buffer;
}

// The raw bytes of a string object, with hex strings decoded first. The cast is unchecked, so
// callers must first test IsString.
std::string StringValue(const core::TqzPDBaseObject* object) {
    const auto& string = static_cast<const core::TqzPDString&>(*object);
    return string.IsHexString() ? core::HexToByteArray(string.GetString()) : string.GetString();
}

// The descendant font dictionary of a Type 0 dictionary, or none.
core::TqzPDDictionary* Descendant(const core::TqzPDDictionary& dict) {
    // Only element 0 of /DescendantFonts is used. A missing entry, a value that is not an array,
    // or an empty array gives none.
    core::TqzPDBaseObject* descendants = dict.LookUp("DescendantFonts");
    if (descendants == nullptr || !descendants->IsArray()) return nullptr;
    const auto& array = static_cast<const core::TqzPDArray&>(*descendants);
    return array.GetLength() > 0 ? AsDict(array.Get(0)) : nullptr;
}

// Replaces the data of a stream object in place.
void SetStreamData(core::TqzPDStream& stream, const std::string& data) {
    // The old dictionary is copied without /Filter and /DecodeParms, because the new data is
    // stored unencoded, and /Length is set to its size. The object and generation numbers are
    // kept, so references to this stream still reach it.
    auto dict = std::make_unique<core::TqzPDDictionary>(stream.GetParentDoc());
    if (stream.GetDict() != nullptr) dict->Assign(*stream.GetDict());
    dict->Remove("Filter");
    dict->Remove("DecodeParms");
    dict->SetKeyValue("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(data.size())));
    core::TqzPDStream fresh(std::make_shared<core::TqzMemoryStream>(data), std::move(dict), stream.GetObjNumber(),
                            stream.GetGenNumber());
    stream.Assign(fresh);
    // Flags the stream as changed so that the new data is written out.
    stream.SetIsChanged(true);
}

enum class ProgramKind : uint8_t { None, TrueType, OpenTypeCFF };

// Classifies a program by its first four bytes: 00 01 00 00 or "true" is TrueType, and "OTTO" is
// OpenType with CFF outlines. Data shorter than 12 bytes is too short for a font header and gives
// None. For None, CreateFontDict writes no program.
ProgramKind KindOfProgram(const std::string& bytes) {
    if (bytes.size() < 12) return ProgramKind::None;
    const std::string_view tag(bytes.data(), 4);
    if (tag == std::string_view("\0\1\0\0", 4) || tag == "true") return ProgramKind::TrueType;
    if (tag == "OTTO") return ProgramKind::OpenTypeCFF;
    // Collections are not written: a reader expects one font.
    return ProgramKind::None;
}

}  // namespace

// Pixels at screen resolution converted to points. For example, with a screen DPI of 96, 16 pixels
// give 16 / 96 * 72 = 12 points.
int32_t ConvertPixelToPoints(double Value) { return RoundHalfEven(Value / platform::kScreenDpi * 72.0); }

TqzPDCIDFont::TqzPDCIDFont(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                           core::TqzPDBaseObject* ABaseObject, std::string ATag, std::string AName)
    : TqzPDFont(AParentDoc, AParentElement, ABaseObject, std::move(ATag), std::move(AName)) {
    // Fallback metrics. They stay in place whenever a later step of the constructor returns early.
    FAscent = 0.95;
    FDescent = -0.35;
    FFontBox = std::make_unique<core::TqzPDRect>(0, 0, 0, 0);
    const core::TqzPDDictionary* dict = GetFontDict();
    if (dict == nullptr) return;
    core::TqzPDDictionary* descendant = Descendant(*dict);
    if (descendant == nullptr) return;
    // Only CIDFontType0 and CIDFontType2 descendants are read. Any other subtype returns before
    // the descriptor is read, so FFontType keeps whatever the base constructor set.
    const std::string subtype = OperandName(descendant->LookUp("Subtype"));
    if (subtype == "CIDFontType0") {
        FFontType = TqzPDFontType::CIDType0;
    } else if (subtype == "CIDFontType2") {
        FFontType = TqzPDFontType::CIDType2;
    } else {
        return;
    }
    ReadFontDescriptor(descendant);

    const core::TqzPDDictionary* info = AsDict(descendant->LookUp("CIDSystemInfo"));
    if (info == nullptr) return;
    const core::TqzPDBaseObject* registry = info->LookUp("Registry");
    const core::TqzPDBaseObject* ordering = info->LookUp("Ordering");
    const core::TqzPDBaseObject* supplement = info->LookUp("Supplement");
    // /Ordering is kept even when the rest of /CIDSystemInfo is incomplete, so GetOrdering and
    // ReadsCIDsAsUnicode still see it. Without all three entries no CMap is made, and GetNextChar
    // then returns 0 for every string.
    if (ordering != nullptr && ordering->IsString()) FOrdering = StringValue(ordering);
    if (registry == nullptr || !registry->IsString() || ordering == nullptr || !ordering->IsString() ||
        supplement == nullptr || !supplement->IsInteger()) {
        return;
    }
    // Registry "Adobe" and Ordering "Japan1" give "Adobe-Japan1-UCS2". This name is handed to both
    // CMap makers along with the encoding.
    const std::string collection = StringValue(registry) + "-" + StringValue(ordering) + "-UCS2";

    // An /Encoding stream is an embedded CMap, named "Custom". A name is a predefined CMap loaded
    // from the document's CMap folder, or from ./CMAPS/ when there is no document. Any other value
    // leaves FCMap null, so widths and the glyph map are never read.
    core::TqzPDBaseObject* encoding = dict->LookUp("Encoding");
    if (encoding != nullptr && encoding->IsStream()) {
        FEncodingName = "Custom";
        FCMap = TqzPDCMap::MakeCMapFromStream(*static_cast<core::TqzPDStream*>(encoding), collection, "Custom");
    } else if (encoding != nullptr && encoding->IsName()) {
        FEncodingName = OperandName(encoding);
        const std::string folder = FDocument != nullptr ? FDocument->GetCMapPath() : std::string("./CMAPS/");
        FCMap = TqzPDCMap::MakeCMap(collection, FEncodingName, folder);
    }
    if (FCMap == nullptr) return;

    // Only an integer /DW is taken; a real value keeps the default of 1. Glyph units become text
    // space by dividing by 1000, so /DW 500 gives 0.5.
    if (const core::TqzPDBaseObject* dw = descendant->LookUp("DW"); dw != nullptr && dw->IsInteger()) {
        FWidths.DefWidth = ClampGlyphUnits(OperandNumber(dw)) * 0.001;
    }
    ReadWidths(descendant->LookUp("W"));
    ReadVerticalMetrics(descendant->LookUp("DW2"), descendant->LookUp("W2"));

    if (core::TqzPDBaseObject* map = descendant->LookUp("CIDToGIDMap"); map != nullptr && map->IsStream()) {
        std::string bytes;
        // What lies beyond the last 16-bit CID is of no use; what was read
        // before a decoding error still maps.
        AppendDecoded(*static_cast<core::TqzPDStream*>(map), bytes, kMaxCIDToGIDBytes);
        // CIDs map to big-endian byte pairs. Bytes 00 05 00 09 map CID 0 to glyph 5 and CID 1 to
        // glyph 9. An odd trailing byte is dropped by the i + 1 bound.
        FCIDToGID.reserve(bytes.size() / 2);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            FCIDToGID.push_back(static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                                      static_cast<uint8_t>(bytes[i + 1])));
        }
    }
    // The ToUnicode map is read last. CharacterCode falls back to it for fonts without a program.
    ReadToUnicode(*dict);
}

TqzPDCIDFont::TqzPDCIDFont(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                           const TqzFont& AObject)
    : TqzPDFont(AParentDoc, AParentElement, nullptr, {}, {}) {
    // SetUpWriter fills the writer's state from AObject. The system font file is then embedded
    // only if it is non-empty and no larger than kMaxFontProgramSize.
    SetUpWriter(AObject, false);
    // Other readers show the right glyphs only from the program whose glyph
    // indices were recorded: the system font stands in when none was given.
    if (FEmbeddedFontStream == nullptr && FErrorCode == ErrorCodes::Success) {
        if (const auto file = platform::FindSystemFont(FPlatformFont); file.has_value()) {
            try {
                platform::FileStream stream(file->File, platform::FileMode::OpenRead);
                if (stream.Size() > 0 && stream.Size() <= kMaxFontProgramSize) SetEmbeddedFontStream(stream);
            } catch (const std::exception&) {
                // Unreadable: the font is written without a program.
            }
        }
    }
}

TqzPDCIDFont::~TqzPDCIDFont() = default;

// /W comes in two forms. "first last width" gives one width to a range, and "first [w1 w2 ...]"
// gives consecutive CIDs one width each. For example, [10 12 500 20 [300 400]] gives CIDs 10 to 12
// a width of 0.5, CID 20 a width of 0.3 and CID 21 a width of 0.4.
void TqzPDCIDFont::ReadWidths(const core::TqzPDBaseObject* w) {
    if (w == nullptr || !w->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*w);
    const int32_t length = array.GetLength();
    std::vector<TCIDWidthExcep>& exceps = FWidths.Exceps;
    const auto append = [&exceps](int64_t first, int64_t last, double width) {
        // Negative CIDs name no glyph.
        if (first < 0 || last < 0 || first > UINT32_MAX) return;
        // The last CID is clamped to 32 bits, so a range reaching past UINT32_MAX keeps its lower
        // part.
        exceps.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<int64_t>(last, UINT32_MAX)),
                          ClampGlyphUnits(width) * 0.001});
    };
    int32_t i = 0;
    // Reading stops at kMaxCIDWidthExceptions entries, and a lone trailing element is ignored. An
    // element that starts neither form is skipped on its own, so the walk picks up again at the
    // next integer.
    while (i + 1 < length && exceps.size() < kMaxCIDWidthExceptions) {
        const core::TqzPDBaseObject* first = array.Get(i);
        const core::TqzPDBaseObject* second = array.Get(i + 1);
        const bool firstIsInteger = first != nullptr && first->IsInteger();
        if (firstIsInteger && second != nullptr && second->IsInteger() && i + 2 < length) {
            const core::TqzPDBaseObject* width = array.Get(i + 2);
            if (width != nullptr && width->IsNumber()) {
                append(static_cast<const core::TqzPDInteger*>(first)->GetValue(),
                       static_cast<const core::TqzPDInteger*>(second)->GetValue(), OperandNumber(width));
            }
            // All three elements are consumed even when the width is not a number, so that triple
            // is dropped whole.
            i += 3;
        } else if (firstIsInteger && second != nullptr && second->IsArray()) {
            const auto& inner = static_cast<const core::TqzPDArray&>(*second);
            int64_t cid = static_cast<const core::TqzPDInteger*>(first)->GetValue();
            for (int32_t k = 0; k < inner.GetLength() && exceps.size() < kMaxCIDWidthExceptions; ++k) {
                const core::TqzPDBaseObject* width = inner.Get(k);
                if (width == nullptr || !width->IsNumber()) continue;
                append(cid, cid, OperandNumber(width));
                // The guard stops overflow; CIDs beyond UINT32_MAX are then refused by append.
                if (cid < INT64_MAX) ++cid;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    // Sorted by First for the binary search in RangeOf. The sort is stable, so ranges with equal
    // First keep file order, and RangeOf, which takes the last of them, picks the one read later.
    std::stable_sort(exceps.begin(), exceps.end(),
                     [](const TCIDWidthExcep& a, const TCIDWidthExcep& b) { return a.First < b.First; });
}

void TqzPDCIDFont::ReadVerticalMetrics(const core::TqzPDBaseObject* dw2, const core::TqzPDBaseObject* w2) {
    // A /DW2 that is not two numbers leaves the usual default: glyphs hang
    // 0.88 em above their vertical origin and advance one em down.
    if (dw2 != nullptr && dw2->IsArray()) {
        const auto& pair = static_cast<const core::TqzPDArray&>(*dw2);
        const core::TqzPDBaseObject* vy = pair.Get(0);
        const core::TqzPDBaseObject* w1y = pair.Get(1);
        if (pair.GetLength() == 2 && vy != nullptr && vy->IsNumber() && w1y != nullptr && w1y->IsNumber()) {
            FWidths.DefVY = ClampGlyphUnits(OperandNumber(vy)) * 0.001;
            FWidths.DefW1Y = ClampGlyphUnits(OperandNumber(w1y)) * 0.001;
        }
    }
    if (w2 == nullptr || !w2->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*w2);
    std::vector<TCIDVerticalExcep>& exceps = FWidths.VerticalExceps;
    // Three numbers from `at`, in text space; false when one is missing.
    const auto triple = [](const core::TqzPDArray& from, int32_t at, double (&values)[3]) {
        for (int32_t k = 0; k < 3; ++k) {
            const core::TqzPDBaseObject* value = from.Get(at + k);
            if (value == nullptr || !value->IsNumber()) return false;
            values[k] = ClampGlyphUnits(OperandNumber(value)) * 0.001;
        }
        return true;
    };
    const auto append = [&exceps](int64_t first, int64_t last, const double (&values)[3]) {
        // Unlike /W, a /W2 range whose last CID is below its first is dropped here.
        if (first < 0 || last < first || first > UINT32_MAX) return;
        exceps.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<int64_t>(last, UINT32_MAX)),
                          values[0], values[1], values[2]});
    };
    int32_t i = 0;
    const int32_t length = array.GetLength();
    while (i + 1 < length && exceps.size() < kMaxCIDWidthExceptions) {
        const core::TqzPDBaseObject* first = array.Get(i);
        const core::TqzPDBaseObject* second = array.Get(i + 1);
        if (first == nullptr || !first->IsInteger()) {
            i += 1;
            continue;
        }
        const int64_t cid = static_cast<const core::TqzPDInteger*>(first)->GetValue();
        double values[3] = {};
        if (second != nullptr && second->IsInteger()) {
            // cfirst clast w1y vx vy
            const int64_t last = static_cast<const core::TqzPDInteger*>(second)->GetValue();
            if (triple(array, i + 2, values)) append(cid, last, values);
            // Five elements are consumed (cfirst, clast and three numbers), whether or not the
            // three numbers were valid.
            i += 5;
        } else if (second != nullptr && second->IsArray()) {
            // c [w1y vx vy w1y vx vy ...]
            const auto& inner = static_cast<const core::TqzPDArray&>(*second);
            int64_t next = cid;
            // Elements are taken in groups of three, and an incomplete trailing group is ignored.
            // The CID advances even when a group fails, so later groups keep their own CIDs.
            for (int32_t k = 0; k + 2 < inner.GetLength() && exceps.size() < kMaxCIDWidthExceptions; k += 3) {
                if (triple(inner, k, values)) append(next, next, values);
                if (next < INT64_MAX) ++next;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    std::stable_sort(exceps.begin(), exceps.end(),
                     [](const TCIDVerticalExcep& a, const TCIDVerticalExcep& b) { return a.First < b.First; });
}

namespace {

// The entry of `exceps` (sorted by First) whose range holds the CID; none
// when none does. The range that starts last at or before the CID decides,
// as in other readers: where ranges of a malformed array overlap, one that
// starts later hides the rest of an earlier one, and text is set as they
// set it.
template <typename Excep>
const Excep* RangeOf(const std::vector<Excep>& exceps, uint32_t cid) {
    // upper_bound finds the first range starting after the CID, and stepping back gives the one
    // starting last at or before it. For example, with ranges 10–12 and 11–11, CID 12 lands on
    // 11–11, fails its Last check, and gives none even though 10–12 holds it.
    auto it = std::upper_bound(exceps.begin(), exceps.end(), cid,
                               [](uint32_t value, const Excep& excep) { return value < excep.First; });
    if (it == exceps.begin()) return nullptr;
    --it;
    return cid <= it->Last ? &*it : nullptr;
}

}  // namespace

double TqzPDCIDFont::WidthOf(uint32_t cid, double fallback) const {
    const TCIDWidthExcep* range = RangeOf(FWidths.Exceps, cid);
    // The fallback is used for any CID that no /W range covers.
    return range != nullptr ? range->Width : fallback;
}

TCIDVerticalMetrics TqzPDCIDFont::VerticalMetricsOf(uint32_t cid) const {
    if (const TCIDVerticalExcep* range = RangeOf(FWidths.VerticalExceps, cid)) {
        return {range->W1Y, range->VX, range->VY};
    }
    // Without a /W2 range, the advance and y come from /DW2 and x is half the horizontal width. A
    // CID of width 0.6 gets VX = 0.3.
    return {FWidths.DefW1Y, WidthOf(cid, FWidths.DefWidth) / 2, FWidths.DefVY};
}

TqzWritingMode TqzPDCIDFont::WritingMode() const {
    // A vertical CMap of any name writes vertically, not Identity-V alone.
    if (FEncodingName == "Identity-V" || (FCMap != nullptr && FCMap->GetWMode() == 1)) {
        return TqzWritingMode::wmVertical;
    }
    return TqzWritingMode::wmHorizontal;
}

// Returns 1 after decoding one character, or 0 when there is no CMap or Index is past the end.
// Processed is at least 1 in either case, so callers always move forward.
int32_t TqzPDCIDFont::GetNextChar(const std::string& aStr, size_t Index, int32_t& Processed, uint32_t& Code,
                                  std::string& CharName, double& Dx, double& Dy, double& Ox, double& Oy) {
    CharName.clear();
    Dx = Dy = Ox = Oy = 0;
    Code = 0;
    Processed = 1;
    if (FCMap == nullptr || Index >= aStr.size()) return 0;
    const TqzCMapCode decoded = FCMap->DecodeCode(aStr, Index);
    // The walk must move on whatever the CMap made of the bytes.
    Processed = std::clamp<int32_t>(decoded.Length, 1, static_cast<int32_t>(std::min<size_t>(aStr.size() - Index, 4)));
    // A code the CMap maps to nothing, in its code space or not, is CID 0,
    // the .notdef: drawn and advanced by as CID 0, as the format has it.
    const uint32_t cid = decoded.CID >= 0 && decoded.CID <= UINT32_MAX ? static_cast<uint32_t>(decoded.CID) : 0;
    // Vertical text moves only down the column, by W1Y, and shifts the glyph's origin by VX and
    // VY. Horizontal text moves only by the width.
    if (WritingMode() == TqzWritingMode::wmVertical) {
        const TCIDVerticalMetrics vertical = VerticalMetricsOf(cid);
        Dy = vertical.W1Y;
        Ox = vertical.VX;
        Oy = vertical.VY;
    } else {
        Dx = WidthOf(cid, FWidths.DefWidth);
    }
    Code = CharacterCode(decoded.Code, cid);
    return 1;
}

uint32_t TqzPDCIDFont::CharacterCode(int64_t code, uint32_t cid) const {
    // For example, with a map of [0, 7, 3], CID 1 gives glyph 7 and CID 5 gives glyph 5. A
    // CIDType0 font with a bare CFF program always passes the CID through unchanged.
    if (HasEmbeddedProgram()) {
        // Glyph indices belong to the embedded program; a CID beyond the map
        // is its own glyph index. A TrueType program in an OpenType wrapper
        // is mapped as a bare one.
        const bool mapped = FFontType == TqzPDFontType::CIDType2 || FFontType == TqzPDFontType::CIDType2OT ||
                            FFontType == TqzPDFontType::CIDType0COT;
        return mapped && cid < FCIDToGID.size() ? FCIDToGID[cid] : cid;
    }
    // Without a program a glyph index names nothing: the character is told
    // by its Unicode value, from the collection's map, else from the
    // ToUnicode map of its code, else it stays the CID.
    int64_t unicode = FCMap->UnicodeOfCID(cid);
    if (unicode < 0 && FToUnicode != nullptr) unicode = FToUnicode->GetCode(code);
    return unicode >= 0 && unicode <= UINT32_MAX ? static_cast<uint32_t>(unicode) : cid;
}

bool TqzPDCIDFont::ReadsCIDsAsUnicode() const {
    // An embedded program, a ToUnicode map or a CMap with a UCS parser is a real source of
    // character identity, and each of them rules this reading out.
    if (HasEmbeddedProgram() || FToUnicode != nullptr || (FCMap != nullptr && FCMap->GetUCSParser() != nullptr)) {
        return false;
    }
    return FOrdering != "Japan1" && FOrdering != "GB1" && FOrdering != "CNS1" && FOrdering != "Korea1";
}

double TqzPDCIDFont::GetCharWidth(uint32_t ACharCode) {
    // ACharCode is taken as a CID. A font in vertical mode, or one with no CMap, reports 0 because
    // it has no horizontal advance.
    if (FCMap == nullptr || WritingMode() == TqzWritingMode::wmVertical) return 0;
    return WidthOf(ACharCode, FWidths.DefWidth);
}

// ---- writing ----

void TqzPDCIDFont::CreateFontDict() {
    // Runs at most once, and only for a writer, which has no base object yet, inside a document
    // that has a base document.
    if (FBaseObject != nullptr || FDocument == nullptr || FDocument->GetBaseDoc() == nullptr) return;
    document::TqzPDBaseDoc* baseDoc = FDocument->GetBaseDoc();
    const std::string program = FEmbeddedFontStream != nullptr ? FEmbeddedFontStream->Bytes() : std::string();
    // The program kind picks the descendant's subtype and the descriptor key for the program. A
    // program that is neither kind is not written at all.
    const ProgramKind kind = KindOfProgram(program);

    // Numbered in this order: Type 0 dictionary, descendant, descriptor,
    // ToUnicode stream (then the program).
    auto* type0 = static_cast<core::TqzPDDictionary*>(AddNewObject(std::make_unique<core::TqzPDDictionary>(baseDoc)));
    auto* descendant =
        static_cast<core::TqzPDDictionary*>(AddNewObject(std::make_unique<core::TqzPDDictionary>(baseDoc)));
    auto* descriptor = static_cast<core::TqzPDDictionary*>(AddNewObject(MakeDescriptor()));
    auto toUnicodeDict = std::make_unique<core::TqzPDDictionary>(baseDoc);
    // The ToUnicode stream starts empty with /Length 0 so that the Type 0 dictionary can refer to
    // it now. Update fills it in later.
    toUnicodeDict->Add("Length", std::make_unique<core::TqzPDInteger>(0));
    core::TqzPDBaseObject* toUnicode = AddNewObject(
        std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(), std::move(toUnicodeDict)));
    const auto ref = [](const core::TqzPDBaseObject* object) {
        return std::make_unique<core::TqzPDIndirectRef>(object->GetObjNumber(), 0);
    };

    type0->Add("Type", std::make_unique<core::TqzPDName>("Font"));
    type0->Add("Subtype", std::make_unique<core::TqzPDName>("Type0"));
    type0->Add("Name", std::make_unique<core::TqzPDName>(FTag));
    type0->Add("BaseFont", std::make_unique<core::TqzPDName>(FName));
    // Under Identity-H, each two-byte code is the CID itself. With an /CIDToGIDMap of Identity,
    // that CID is also the glyph index that RecordText writes.
    type0->Add("Encoding", std::make_unique<core::TqzPDName>("Identity-H"));
    auto descendants = std::make_unique<core::TqzPDArray>(baseDoc);
    descendants->Add(ref(descendant));
    type0->Add("DescendantFonts", std::move(descendants));
    type0->Add("ToUnicode", ref(toUnicode));

    descendant->Add("Type", std::make_unique<core::TqzPDName>("Font"));
    // A CFF program makes a CIDFontType0 whose CIDs are its glyph indices.
    descendant->Add("Subtype", std::make_unique<core::TqzPDName>(kind == ProgramKind::OpenTypeCFF ? "CIDFontType0"
                                                                                               : "CIDFontType2"));
    descendant->Add("BaseFont", std::make_unique<core::TqzPDName>(FName));
    // Empty /W and a /DW of kWrittenDefaultWidth are placeholders. Update replaces /W with the
    // recorded widths.
    descendant->Add("W", std::make_unique<core::TqzPDArray>(baseDoc));
    descendant->Add("DW", std::make_unique<core::TqzPDInteger>(kWrittenDefaultWidth));
    // The CID-to-glyph map is written only for CIDFontType2 descendants.
    if (kind != ProgramKind::OpenTypeCFF) descendant->Add("CIDToGIDMap", std::make_unique<core::TqzPDName>("Identity"));
    auto info = std::make_unique<core::TqzPDDictionary>(baseDoc);
    info->Add("Registry", std::make_unique<core::TqzPDString>("Adobe", false));
    info->Add("Ordering", std::make_unique<core::TqzPDString>("Identity", false));
    info->Add("Supplement", std::make_unique<core::TqzPDInteger>(0));
    descendant->Add("CIDSystemInfo", std::move(info));
    descendant->Add("FontDescriptor", ref(descriptor));

    if (kind == ProgramKind::TrueType) {
        WriteFontProgram(*descriptor, "FontFile2", program);
    } else if (kind == ProgramKind::OpenTypeCFF) {
        WriteFontProgram(*descriptor, "FontFile3", program, "OpenType");
    }
    // FBaseObject is set before the merge below, which reaches the document's record through
    // Record() and the font dictionary.
    FBaseObject = type0;
    // Glyphs recorded before the font had a dictionary join the document's.
    if (!FOwnRecord.empty()) {
        // For a glyph index already in the document's record, the merge keeps the document's
        // entry. clear() then discards the leftovers in FOwnRecord.
        Record().merge(FOwnRecord);
        FOwnRecord.clear();
    }
}

const TqzCIDGlyphRecord* TqzPDCIDFont::GetRecord() const {
    // The document's record is keyed by the object number of an indirect font dictionary;
    // otherwise the font's own record is used. Unlike Record(), this creates no entry and returns
    // null when there is none.
    const core::TqzPDDictionary* dict = GetFontDict();
    if (FDocument != nullptr && dict != nullptr && !dict->IsDirect()) {
        const TqzContentDocState* state = FindContentDocState(*FDocument);
        if (state != nullptr) {
            const auto found = state->FontRecordings.find(dict->GetObjNumber());
            return found != state->FontRecordings.end() ? &found->second : nullptr;
        }
    }
    return FOwnRecord.empty() ? nullptr : &FOwnRecord;
}

TqzCIDGlyphRecord& TqzPDCIDFont::Record() {
    const core::TqzPDDictionary* dict = GetFontDict();
    if (FDocument == nullptr || dict == nullptr || dict->IsDirect()) return FOwnRecord;
    // operator[] creates the document's entry for this dictionary on first use, so every font
    // object over the same dictionary shares one record.
    TqzContentDocState* state = ContentDocState(*FDocument);
    if (state == nullptr) return FOwnRecord;  // never replace state of another kind
    return state->FontRecordings[dict->GetObjNumber()];
}

void TqzPDCIDFont::ProcessUniscribe(std::u16string_view AText, const platform::PlatformFont& /*AFont*/,
                                    std::span<const TqzCIDGlyph> ACIDGlyphList) {
    // Cluster starts are gathered first so that each glyph's text can run to the next start. A
    // glyph whose cluster is out of range keeps its width but gets no text.
    if (ACIDGlyphList.empty()) return;
    const auto length = static_cast<int64_t>(AText.size());
    // Cluster starts in text order: a cluster's text runs to the next start.
    std::vector<int64_t> starts;
    starts.reserve(ACIDGlyphList.size());
    for (const TqzCIDGlyph& glyph : ACIDGlyphList) {
        if (glyph.Cluster >= 0 && glyph.Cluster < length) starts.push_back(glyph.Cluster);
    }
    std::sort(starts.begin(), starts.end());
    TqzCIDGlyphRecord& record = Record();
    for (const TqzCIDGlyph& glyph : ACIDGlyphList) {
        // The first recording of a glyph index wins. Later runs never change its width or its
        // text.
        if (record.count(glyph.GlyphIndex) != 0) continue;
        TqzCIDGlyphUse use;
        use.Width = glyph.Advance;
        if (glyph.Cluster >= 0 && glyph.Cluster < length) {
            // For text "ffi" with glyph clusters 0 and 2, the starts are [0, 2]. The glyph at 0
            // ends at 2 and gets "ff"; the glyph at 2 ends at the length, 3, and gets "i".
            const auto next = std::upper_bound(starts.begin(), starts.end(), int64_t{glyph.Cluster});
            const int64_t end = next != starts.end() ? *next : length;
            use.Text = std::u16string(AText.substr(static_cast<size_t>(glyph.Cluster),
                                                   static_cast<size_t>(end - glyph.Cluster)));
        }
        record.emplace(glyph.GlyphIndex, std::move(use));
    }
}

std::string TqzPDCIDFont::RecordText(std::u16string_view AText) {
    platform::MemoryStream* program = GetEmbeddedFontStream();
    if (program == nullptr || program->Bytes().empty()) return {};
    ErrorCodes error = ErrorCodes::Success;
    // The processor is opened over the embedded program at the font's size and screen resolution.
    // If it fails to open, nothing is recorded and nothing is shown.
    TqzFontProcessor processor(*program, FPlatformFont.Size, platform::kScreenDpi, platform::kScreenDpi, error);
    if (error != ErrorCodes::Success) return {};
    std::vector<TqzCIDGlyph> glyphs;
    std::string shown;
    for (size_t i = 0; i < AText.size(); ++i) {
        char32_t codePoint = AText[i];
        const size_t start = i;
        // A high surrogate followed by a low one is joined, so D83D DE00 gives 0x1F600. An
        // unpaired surrogate is looked up as it stands. start keeps the high surrogate's index as
        // the cluster.
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 &&
            AText[i + 1] < 0xE000) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
            ++i;
        }
        uint32_t index = 0;
        double advance = 0;
        processor.GetUnicodeGlyph(codePoint, index, advance);
        // Indices are clamped to 0xFFFF to fit the two-byte codes of Identity-H.
        const auto glyphIndex = static_cast<uint16_t>(std::min<uint32_t>(index, 0xFFFF));
        glyphs.push_back({glyphIndex, RoundHalfEven(advance), static_cast<int32_t>(start)});
        // Each glyph index is written high byte first, matching the two-byte codes in the
        // ToUnicode code space.
        shown += static_cast<char>(glyphIndex >> 8);
        shown += static_cast<char>(glyphIndex & 0xFF);
    }
    ProcessUniscribe(AText, FPlatformFont, glyphs);
    return shown;
}

void TqzPDCIDFont::Update() {
    // The base class updates first; this method then rewrites the ToUnicode data and /W only when
    // glyphs were recorded.
    TqzPDFont::Update();
    const TqzCIDGlyphRecord* record = GetRecord();
    core::TqzPDDictionary* dict = GetFontDict();
    if (record == nullptr || record->empty() || dict == nullptr) return;

    std::string text = kToUnicodeHead;
    std::vector<std::string> ranges;
    std::vector<std::string> chars;
    for (const auto& [glyph, use] : *record) {
        if (use.Text.empty()) continue;
        // '<' a character, not a literal: GCC 12 warns falsely of a literal copied before a temporary.
        if (use.Text.size() == 1) {
            // A single UTF-16 unit becomes a one-glyph bfrange: glyph 0x12 for "A" gives
            // "<0012><0012><0041>". Longer text, such as a surrogate pair or a ligature's cluster,
            // becomes a bfchar with every unit: "<0013> <00660066>".
            ranges.push_back('<' + Hex4(glyph) + "><" + Hex4(glyph) + "><" + Hex4(use.Text[0]) + ">\r\n");
        } else {
            std::string line = '<' + Hex4(glyph) + "> <";
            for (const char16_t unit : use.Text) line += Hex4(unit);
            chars.push_back(line + ">\r\n");
        }
    }
    const auto sections = [&text](const std::vector<std::string>& lines, const char* begin, const char* end) {
        // Lines are split into sections of at most kMaxCMapSectionEntries, so 250 lines give
        // sections of 100, 100 and 50, each headed by its own count.
        for (size_t at = 0; at < lines.size(); at += kMaxCMapSectionEntries) {
            const size_t count = std::min(kMaxCMapSectionEntries, lines.size() - at);
            text += std::to_string(count) + " " + begin + "\r\n";
            for (size_t k = at; k < at + count; ++k) text += lines[k];
            text += std::string(end) + "\r\n";
        }
    };
    sections(ranges, "beginbfrange", "endbfrange");
    sections(chars, "beginbfchar", "endbfchar");
    text += kToUnicodeTail;
    // The map is stored only when /ToUnicode is a stream, as CreateFontDict makes it.
    if (core::TqzPDBaseObject* toUnicode = dict->LookUp("ToUnicode"); toUnicode != nullptr && toUnicode->IsStream()) {
        SetStreamData(*static_cast<core::TqzPDStream*>(toUnicode), text);
    }

    core::TqzPDDictionary* descendant = Descendant(*dict);
    if (descendant == nullptr) return;
    auto w = std::make_unique<core::TqzPDArray>(descendant->GetParentDoc());
    core::TqzPDArray* run = nullptr;
    // The value -2 and the null run make the first glyph always start a run. Glyphs 5, 6 and 9
    // give [5 [w5 w6] 9 [w9]], since runs join only glyph indices that follow one another in the
    // record's iteration.
    int64_t previous = -2;
    for (const auto& [glyph, use] : *record) {
        if (run == nullptr || glyph != previous + 1) {
            w->Add(std::make_unique<core::TqzPDInteger>(int32_t{glyph}));
            w->Add(std::make_unique<core::TqzPDArray>(descendant->GetParentDoc()));
            // Add takes ownership, so the inner array just added is fetched back by its position
            // in order to append widths to it.
            run = static_cast<core::TqzPDArray*>(w->GetRefObj(w->GetLength() - 1));
        }
        run->Add(std::make_unique<core::TqzPDInteger>(use.Width));
        previous = glyph;
    }
    // Replaces the placeholder /W, and flags both dictionaries so that they are written out.
    descendant->SetKeyValue("W", std::move(w));
    descendant->SetIsChanged(true);
    dict->SetIsChanged(true);
}

}  // namespace qz::content
