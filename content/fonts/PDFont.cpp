/*
 * Reads a PDF font dictionary into a font object and sets up fonts to be written.
 * ReadFontDescriptor picks the embedded program's object number and font type and reads the
 * metrics. It must run before GetEmbeddedFontStream and GetProgramCharMap, which each load their
 * data once and cache it. SetEmbeddedFontStream replaces the program and clears the cached char
 * map. On the writing side, SetUpWriter fills names, flags, metrics and widths, either from
 * built-in tables or from a font processor, and MakeDescriptor and WriteFontProgram turn these
 * into document objects. MakeFont chooses the CID class or the 8-bit class from the dictionary's
 * Subtype.
 */
#include "content/fonts/PDFont.h"

#include <algorithm>
#include <atomic>

#include "content/DecodedBytes.h"
#include "content/device/ContentOperands.h"
#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDCMap.h"
#include "content/fonts/FontCharNames.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PDBuiltInFontMap.h"
#include "content/fonts/PDCMapParser.h"
#include "content/fonts/PDEncoding.h"
#include "content/fonts/PDAdobeGlyphList.h"
#include "content/fonts/qzFont.h"
#include "core/MemoryStream.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "platform/CodePage.h"
#include "core/PDArray.h"
#include "core/PDIndirectRef.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDResource.h"
#include "platform/Streams.h"

namespace qz::content {

namespace {

// A subset font's name starts with a six-letter tag and a plus sign.
constexpr size_t kSubsetTagLength = 6;

// Maps a FontFile3 Subtype to a font type. "OpenType" refines the type already chosen, so CIDType0
// becomes CIDType0COT and a current type not listed stays as it is. For an OpenType subtype
// `taken` stays true even then. Any other unknown subtype sets `taken` false, so the caller takes
// no program from FontFile3.
TqzPDFontType TypeOfFontFile3(std::string_view subtype, TqzPDFontType current, bool& taken) {
    taken = true;
    if (subtype == "Type1") return TqzPDFontType::Type1;
    if (subtype == "Type1C") return TqzPDFontType::Type1C;
    if (subtype == "TrueType") return TqzPDFontType::TrueType;
    if (subtype == "CIDFontType0C") return TqzPDFontType::CIDType0C;
    if (subtype == "OpenType") {
        switch (current) {
            case TqzPDFontType::TrueType: return TqzPDFontType::TrueTypeOT;
            case TqzPDFontType::Type1: return TqzPDFontType::Type1COT;
            case TqzPDFontType::CIDType0: return TqzPDFontType::CIDType0COT;
            case TqzPDFontType::CIDType2: return TqzPDFontType::CIDType2OT;
            default: return current;
        }
    }
    taken = false;
    return current;
}

// Identities start at 1 and are unique across threads. Relaxed order is enough because only the
// distinct value matters, not its ordering against other memory.
uint64_t NextFontIdentity() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int32_t SaturateInt32(int64_t value) { return SaturatedInt32(value); }

// The NaN test comes first because std::clamp compares with less-than, which is false for NaN, so
// NaN would pass through unchanged. Finite values are held to ±kMaxGlyphUnits, and 1e12 becomes
// kMaxGlyphUnits.
double ClampGlyphUnits(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kMaxGlyphUnits, kMaxGlyphUnits);
}

// The name passed in becomes both the current and the original name. Writers may later replace
// FName, but FOrginalName keeps the one read.
TqzPDFont::TqzPDFont(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject, std::string ATag, std::string AName)
    : document::TqzPDFont(AParentDoc, AParentElement, ABaseObject, std::move(ATag)), FIdentity(NextFontIdentity()) {
    FName = AName;
    FOrginalName = std::move(AName);
}

TqzPDFont::~TqzPDFont() = default;

// Null when there is no base object or it is not a dictionary, so callers need not check the kind.
core::TqzPDDictionary* TqzPDFont::GetFontDict() const {
    return FBaseObject != nullptr && FBaseObject->IsDict() ? static_cast<core::TqzPDDictionary*>(FBaseObject)
                                                           : nullptr;
}

// Null when the font has no document, the document has no base document, or the number resolves to
// nothing.
core::TqzPDBaseObject* TqzPDFont::DocumentObject(uint32_t objNumber) const {
    document::TqzPDBaseDoc* baseDoc = FDocument != nullptr ? FDocument->GetBaseDoc() : nullptr;
    return baseDoc != nullptr ? baseDoc->GetObject(objNumber) : nullptr;
}

// The defaults are reset before any early return. A font without a dictionary or descriptor
// therefore ends with flags 2 and MissingWidth 0, not with values left from an earlier read.
void TqzPDFont::ReadFontDescriptor(core::TqzPDDictionary* FontDict) {
    FFlags = 2;
    FMissingWidth = 0;
    if (FontDict == nullptr) return;
    const std::string baseFont = OperandName(FontDict->LookUp("BaseFont"));
    // A subset tag is a '+' at index 6. "ABCDEF+Arial" gives 6 and is a subset. "Arial" gives
    // npos, and "AB+Arial" gives 2, so neither is.
    const bool isSubset = baseFont.find('+') == kSubsetTagLength;
    const core::TqzPDBaseObject* found = FontDict->LookUp("FontDescriptor");
    if (found == nullptr || !found->IsDict()) return;
    const auto& descriptor = static_cast<const core::TqzPDDictionary&>(*found);

    if (const core::TqzPDBaseObject* flags = descriptor.LookUp("Flags"); flags != nullptr && flags->IsInteger()) {
        FFlags = static_cast<uint32_t>(static_cast<const core::TqzPDInteger*>(flags)->GetValue());
    }
    if (const core::TqzPDBaseObject* name = descriptor.LookUp("FontName"); name != nullptr && name->IsName()) {
        FEmbeddedFontName = OperandName(name);
    }

    // Only an indirect reference counts as a font program.
    const auto reference = [&descriptor](std::string_view key) -> uint32_t {
        const core::TqzPDBaseObject* stored = descriptor.LookupRefObj(key);
        return stored != nullptr && stored->IsIndirectRef() ? stored->GetObjNumber() : 0;
    };
    const uint32_t file = reference("FontFile");
    const uint32_t file2 = reference("FontFile2");
    const uint32_t file3 = reference("FontFile3");
    const bool present = file != 0 || file2 != 0 || file3 != 0;
    // FontFile wins. FontFile2 and FontFile3 are taken only while no object number has been
    // chosen, so the first present key in that order decides.
    if (file != 0) {
        FEmbeddedFontObjNumber = file;
        FFontType = TqzPDFontType::Type1;
    }
    if (file2 != 0 && FEmbeddedFontObjNumber == 0) {
        FEmbeddedFontObjNumber = file2;
        // A CID font keeps its CID kind with a TrueType program: CIDType0 becomes CIDType2,
        // CIDType2 stays, and every other type becomes TrueType.
        if (FFontType == TqzPDFontType::CIDType0) {
            FFontType = TqzPDFontType::CIDType2;
        } else if (FFontType != TqzPDFontType::CIDType2) {
            FFontType = TqzPDFontType::TrueType;
        }
    }
    // FontFile3's type comes from its stream's Subtype. The program is taken only when that
    // subtype is recognised (`taken`); otherwise the number stays 0.
    if (file3 != 0 && FEmbeddedFontObjNumber == 0) {
        const core::TqzPDBaseObject* program = descriptor.LookUp("FontFile3");
        if (program != nullptr && program->IsStream()) {
            const core::TqzPDDictionary* dict = static_cast<const core::TqzPDStream*>(program)->GetDict();
            bool taken = false;
            const TqzPDFontType type =
                TypeOfFontFile3(dict != nullptr ? OperandName(dict->LookUp("Subtype")) : "", FFontType, taken);
            if (taken) {
                FFontType = type;
                FEmbeddedFontObjNumber = file3;
            }
        }
    }
    // The embedding kind follows whether any of the three keys held a reference, with the subset
    // tag choosing between subset and full.
    if (present) {
        FEmbeddingType = isSubset ? TqzPDFFontEmbeddingType::etSubset : TqzPDFFontEmbeddingType::etFull;
    } else {
        FEmbeddingType = TqzPDFFontEmbeddingType::etNone;
    }

    if (const core::TqzPDBaseObject* missing = descriptor.LookUp("MissingWidth");
        missing != nullptr && missing->IsNumber()) {
        // Clamped first, then rounded half to even, so 250.5 becomes 250 and 251.5 becomes 252.
        FMissingWidth = RoundHalfEven(ClampGlyphUnits(OperandNumber(missing)));
    }
    if (const core::TqzPDBaseObject* ascent = descriptor.LookUp("Ascent"); ascent != nullptr && ascent->IsNumber()) {
        // Glyph units are thousandths of text space: an Ascent of 880 gives 0.88. A zero keeps the
        // value FAscent already had.
        const double value = ClampGlyphUnits(OperandNumber(ascent)) * 0.001;
        if (value != 0) FAscent = value;
    }
    if (const core::TqzPDBaseObject* descent = descriptor.LookUp("Descent"); descent != nullptr && descent->IsNumber()) {
        const double value = ClampGlyphUnits(OperandNumber(descent)) * 0.001;
        // Descent is always stored as zero or below, so a positive 212 written by mistake becomes
        // -0.212, just as -212 does.
        if (value != 0) FDescent = value > 0 ? -value : value;
    }
    // Entries missing from a short array stay 0. With [0 -200] only left and bottom are set; right
    // and top are 0.
    if (const core::TqzPDBaseObject* box = descriptor.LookUp("FontBBox"); box != nullptr && box->IsArray()) {
        double values[4] = {0, 0, 0, 0};
        const auto& array = static_cast<const core::TqzPDArray&>(*box);
        for (int32_t i = 0; i < 4 && i < array.GetLength(); ++i) {
            values[i] = ClampGlyphUnits(OperandNumber(array.Get(i)));
        }
        FFontBox = std::make_unique<core::TqzPDRect>(values[0], values[1], values[2], values[3]);
    }
}

// Loads at most once. FEmbeddedFontRead is set before the read, so a missing, non-stream or
// over-cap program returns null on every later call without being read again.
platform::MemoryStream* TqzPDFont::GetEmbeddedFontStream() {
    if (FEmbeddedFontStream != nullptr || FEmbeddedFontRead || FEmbeddedFontObjNumber == 0) {
        return FEmbeddedFontStream.get();
    }
    FEmbeddedFontRead = true;
    core::TqzPDBaseObject* program = DocumentObject(FEmbeddedFontObjNumber);
    if (program == nullptr || !program->IsStream()) return nullptr;
    std::string bytes;
    // A program cut short at the cap is no usable font.
    if (!AppendDecoded(*static_cast<core::TqzPDStream*>(program), bytes, kMaxFontProgramSize)) return nullptr;
    FEmbeddedFontStream = std::make_unique<platform::MemoryStream>(std::move(bytes));
    return FEmbeddedFontStream.get();
}

// The flag is set before parsing, so a font whose program cannot be read or parsed keeps a null
// map without a retry. SetEmbeddedFontStream clears the flag.
const TqzProgramCharMap* TqzPDFont::GetProgramCharMap() {
    if (!FProgramCharMapRead) {
        FProgramCharMapRead = true;
        if (const platform::MemoryStream* program = GetEmbeddedFontStream()) {
            FProgramCharMap = ReadProgramCharMap(program->Bytes());
        }
    }
    return FProgramCharMap.get();
}

// Copies at most kMaxFontProgramSize bytes from the start of `AValue`. A short read keeps what was
// read, and a negative result leaves it empty. Setting FEmbeddedFontRead stops
// GetEmbeddedFontStream from loading the document's program over these bytes. Dropping the char
// map makes the next GetProgramCharMap parse the new program.
void TqzPDFont::SetEmbeddedFontStream(platform::Stream& AValue) {
    if (FEmbeddedFontStream == nullptr) FEmbeddedFontStream = std::make_unique<platform::MemoryStream>();
    std::string& bytes = FEmbeddedFontStream->Bytes();
    bytes.clear();
    AValue.Seek(0, platform::SeekOrigin::Beginning);
    const int64_t size = std::min(AValue.Size(), kMaxFontProgramSize);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        const int64_t read = AValue.Read(bytes.data(), size);
        bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    }
    FEmbeddedFontStream->Seek(0, platform::SeekOrigin::Beginning);
    FEmbeddedFontRead = true;
    FProgramCharMap.reset();
    FProgramCharMapRead = false;
}

// Resources found in the font's own dictionary are owned by the font and marked as not inherited.
// When there are none, nothing is cached, so each call looks again until SetResources gives some.
document::TqzPDResource* TqzPDFont::GetResources() {
    if (FResources != nullptr) return FResources;
    const core::TqzPDDictionary* dict = GetFontDict();
    core::TqzPDBaseObject* resources = dict != nullptr ? dict->LookUp("Resources") : nullptr;
    if (resources == nullptr || !resources->IsDict()) return nullptr;
    FOwnedResources = std::make_unique<document::TqzPDResource>(FDocument, this, resources);
    FResources = FOwnedResources.get();
    FResourcesInherited = false;
    return FResources;
}

// Resources given from outside are borrowed, not owned. Any resources built from the font
// dictionary are freed first, so FResources never points at a freed object.
void TqzPDFont::SetResources(document::TqzPDResource* Value) {
    FOwnedResources.reset();
    FResources = Value;
    FResourcesInherited = true;
}

// Decoding stops at kMaxCMapStreamSize. An empty or missing stream leaves FToUnicode as it was.
// The parser gets no search folders, so a `usecmap` in the stream is not followed.
void TqzPDFont::ReadToUnicode(const core::TqzPDDictionary& dict) {
    core::TqzPDBaseObject* toUnicode = dict.LookUp("ToUnicode");
    if (toUnicode == nullptr || !toUnicode->IsStream()) return;
    std::string bytes;
    AppendDecoded(*static_cast<core::TqzPDStream*>(toUnicode), bytes, kMaxCMapStreamSize);
    if (bytes.empty()) return;
    platform::MemoryStream text(std::move(bytes));
    FToUnicode = std::make_unique<TqzPDCMapParser>(text);
}

platform::TextExtent TqzPDFont::TextSize(std::string_view Text, const platform::PlatformFont& AFont) {
    return platform::MeasureText(AFont, Text);
}

// ---- writers ----

namespace {

// Screen pixels to points.
constexpr double kPointsPerPixel = 72.0 / platform::kScreenDpi;

// Any value the switch does not name falls back to WinAnsiEncoding.
std::string_view EncodingNameOf(TqzFontEncoding encoding) {
    switch (encoding) {
        case TqzFontEncoding::feWinAnsiEncoding: return "WinAnsiEncoding";
        case TqzFontEncoding::feMacRomanEncoding: return "MacRomanEncoding";
        case TqzFontEncoding::feMacExpertEncoding: return "MacExpertEncoding";
        case TqzFontEncoding::feStandardEncoding: return "StandardEncoding";
        case TqzFontEncoding::fePDFDocEncoding: return "PDFDocEncoding";
    }
    return "WinAnsiEncoding";
}

// The codes of a written simple font; PDFDocEncoding's text codes are
// WinAnsi's where fonts are concerned.
const TqzEncodingArray& EncodingArrayOf(TqzFontEncoding encoding) {
    switch (encoding) {
        case TqzFontEncoding::feMacRomanEncoding: return MacRomanEncoding;
        case TqzFontEncoding::feMacExpertEncoding: return MacExpertEncoding;
        case TqzFontEncoding::feStandardEncoding: return StandardEncoding;
        default: return WinAnsiEncoding;
    }
}

// Removes only space characters, so "Times New Roman" becomes "TimesNewRoman"; tabs and other
// characters stay.
std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// The whole of a file, none when it cannot be read or is larger than a
// font program may be.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
    try {
        platform::FileStream file(path, platform::FileMode::OpenRead);
        const int64_t size = file.Size();
        if (size <= 0 || size > kMaxFontProgramSize) return false;
        bytes.resize(static_cast<size_t>(size));
        return file.Read(bytes.data(), size) == size;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<core::TqzPDArray> NumberArray(std::initializer_list<double> values) {
    auto array = std::make_unique<core::TqzPDArray>();
    for (const double value : values) array->Add(std::make_unique<core::TqzPDReal>(value));
    return array;
}

}  // namespace

// Exactly one of 4 and 32 is always added. A fixed-pitch serif font with a non-symbol charset
// gives 1 + 2 + 32 = 35.
uint32_t TqzPDFont::GetFontFlag(const platform::PlatformFont& AFont) {
    const platform::FontTraits traits = platform::GetFontTraits(AFont);
    uint32_t flags = 0;
    if (traits.FixedPitch) flags += 1;
    if (traits.Serif) flags += 2;
    flags += traits.SymbolCharset ? 4 : 32;
    if (traits.Script) flags += 8;
    if (traits.Italic) flags += 64;
    return flags;
}

// Uses the font processor only when it was built without error. Otherwise the platform's pixel
// width is scaled by 72 / kScreenDpi to give points.
double TqzPDFont::GetWidth(std::string_view AText, const platform::PlatformFont& AFont) {
    if (FFontProcObj != nullptr && FErrorCode == ErrorCodes::Success) {
        return FFontProcObj->GetTextWidth(platform::CodePageToUtf16(AText));
    }
    return TextSize(AText, AFont).Width * kPointsPerPixel;
}

double TqzPDFont::GetHeight(std::string_view AText, const platform::PlatformFont& AFont) {
    if (FFontProcObj != nullptr && FErrorCode == ErrorCodes::Success) return FFontProcObj->GetTextHeight(AText);
    return TextSize(AText, AFont).Height * kPointsPerPixel;
}

// Codes outside 0..255 have width 0 instead of reading past the 256-entry table.
double TqzPDFont::GetCharWidthInGlyphUnits(int32_t Code) const {
    if (Code < 0 || Code > 255) return 0;
    return FCharWidths[static_cast<size_t>(Code)];
}

// The program is loaded first, from the file or from the stream, and the type is set to TrueType
// whichever path follows. A built-in font then returns early without a font processor, so GetWidth
// and GetHeight fall back to platform measuring for it.
void TqzPDFont::SetUpWriter(const TqzFont& AObject, bool glyphWidths) {
    FPlatformFont = AObject.GetPlatformFont();
    FFontType = TqzPDFontType::TrueType;
    if (!AObject.GetFileName().empty()) {
        std::string bytes;
        if (ReadWholeFile(AObject.GetFileName(), bytes)) {
            platform::MemoryStream program(std::move(bytes));
            SetEmbeddedFontStream(program);
        }
    } else if (platform::MemoryStream* stream = AObject.GetStream(); stream != nullptr) {
        SetEmbeddedFontStream(*stream);
    }
    FFontEncoding = EncodingNameOf(AObject.GetEncoding());

    // The standard tables are used only when the name is listed and MakeBuiltInFont builds it.
    // Otherwise control falls through to the font processor.
    if (std::find(BuiltInFonts.begin(), BuiltInFonts.end(), FPlatformFont.Name) != BuiltInFonts.end()) {
        const auto standard = TqzBuiltInFont::MakeBuiltInFont(FPlatformFont.Name);
        if (standard != nullptr) {
            FName = FPlatformFont.Name;
            FFlags = GetFontFlag(FPlatformFont);
            const TqzEncodingArray& encoding = standard->GetDefaultBaseEnc();
            for (size_t code = 0; code < 256; ++code) FEncoding[code] = std::string(encoding[code]);
            const std::array<double, 4> box = standard->GetBBox();
            FFontBox = std::make_unique<core::TqzPDRect>(box[0], box[1], box[2], box[3]);
            FAscent = standard->GetAscent();
            FDescent = standard->GetDescent();
            FFirstCharCode = 32;
            FLastCharCode = 255;
            for (size_t code = 0; code < 256; ++code) {
                // A code without a glyph is written with no width rather
                // than a negative one.
                const double width = standard->GetWidth(FEncoding[code]);
                FCharWidths[code] = width < 0 ? 0 : width;
            }
            return;
        }
    }

    // A given font file is measured itself: its widths must be the ones
    // written. Otherwise fontconfig's match for the name stands for it.
    if (!AObject.GetFileName().empty()) {
        FFontProcObj = std::make_unique<TqzFontProcessor>(std::filesystem::path(AObject.GetFileName()),
                                                          FPlatformFont.Size, platform::kScreenDpi,
                                                          platform::kScreenDpi, FErrorCode);
    } else {
        FFontProcObj = std::make_unique<TqzFontProcessor>(&FPlatformFont, FErrorCode);
    }
    // On failure the metrics and widths keep their previous values; only the name is set.
    if (FErrorCode != ErrorCodes::Success) {
        // Never a nameless font: the name asked for stands.
        FName = WithoutBlanks(FPlatformFont.Name);
        return;
    }
    const TqzFontProcessor& processor = *FFontProcObj;
    // The name is the PostScript name, else the family name without spaces, else the requested
    // name without spaces.
    FName = processor.get_PostscriptName();
    if (FName.empty()) FName = WithoutBlanks(processor.get_FamilyName());
    if (FName.empty()) FName = WithoutBlanks(FPlatformFont.Name);
    FFlags = processor.get_Flags();
    const TqzRect& box = processor.get_GlobalBBox();
    FFontBox = std::make_unique<core::TqzPDRect>(box.Left, box.Top, box.Right, box.Bottom);
    FItalicAngle = processor.get_ItalicAngle();
    FAscent = processor.get_Ascent();
    FDescent = processor.get_Descent();
    FStemV = processor.get_StemV();
    FUnderscorePosition = processor.get_UnderscorePosition();
    FUnderscoreSize = processor.get_UnderscoreSize();
    // Both codes are held to 0..255, and the last is never before the first. A first code of 300
    // becomes 255, and a last code of 100 then becomes 255 as well.
    FFirstCharCode = std::clamp(processor.get_FirstCharCode(), 0, 255);
    FLastCharCode = std::clamp(processor.get_LastCharCode(), FFirstCharCode, 255);
    FMissingWidth = processor.get_MaxWidth();
    if (glyphWidths) {
        // Each code's width is that of the glyph the written /Encoding names
        // for it; the face's own first map may order its glyphs otherwise.
        const TqzEncodingArray& encoding = EncodingArrayOf(AObject.GetEncoding());
        for (size_t code = 0; code < 256; ++code) {
            // A code with no glyph name, no Unicode value, or a lookup that ends at glyph 0 takes
            // the face's width for that code number instead.
            const uint32_t unicode = encoding[code].empty() ? 0 : GetScalarCode(encoding[code], false);
            uint32_t glyph = 0;
            double advance = 0;
            if (unicode != 0 && FFontProcObj->GetUnicodeGlyph(unicode, glyph, advance) == ErrorCodes::Success &&
                glyph != 0) {
                FCharWidths[code] = advance;
            } else {
                FCharWidths[code] = processor.GetGlyphWidth(static_cast<int32_t>(code));
            }
        }
    }
}

// Null when there is no base document. The entered object is marked changed so that it is written.
core::TqzPDBaseObject* TqzPDFont::AddNewObject(std::unique_ptr<core::TqzPDBaseObject> object) const {
    document::TqzPDBaseDoc* baseDoc = FDocument != nullptr ? FDocument->GetBaseDoc() : nullptr;
    if (baseDoc == nullptr) return nullptr;
    core::TqzPDBaseObject* entered = baseDoc->AddNewObject(std::move(object));
    entered->SetIsChanged(true);
    return entered;
}

// The program is stored as given, so Length and Length1 are both its byte size. Subtype is written
// only when it is non-empty. Without a base document the descriptor is left without the key.
void TqzPDFont::WriteFontProgram(core::TqzPDDictionary& descriptor, std::string_view key, const std::string& program,
                                 std::string_view subtype) const {
    document::TqzPDBaseDoc* baseDoc = FDocument != nullptr ? FDocument->GetBaseDoc() : nullptr;
    auto dict = std::make_unique<core::TqzPDDictionary>(baseDoc);
    const auto size = static_cast<int32_t>(program.size());  // at most kMaxFontProgramSize
    dict->Add("Length1", std::make_unique<core::TqzPDInteger>(size));
    dict->Add("Length", std::make_unique<core::TqzPDInteger>(size));
    if (!subtype.empty()) dict->Add("Subtype", std::make_unique<core::TqzPDName>(std::string(subtype)));
    auto data = std::make_shared<core::TqzMemoryStream>(program);
    core::TqzPDBaseObject* stream = AddNewObject(std::make_unique<core::TqzPDStream>(std::move(data), std::move(dict)));
    if (stream == nullptr) return;
    descriptor.SetKeyValue(key, std::make_unique<core::TqzPDIndirectRef>(stream->GetObjNumber(), 0));
}

// With no bounding box, four zeros are written. The dictionary is built for the base document but
// not entered into it here.
std::unique_ptr<core::TqzPDDictionary> TqzPDFont::MakeDescriptor() const {
    document::TqzPDBaseDoc* baseDoc = FDocument != nullptr ? FDocument->GetBaseDoc() : nullptr;
    auto descriptor = std::make_unique<core::TqzPDDictionary>(baseDoc);
    descriptor->Add("Type", std::make_unique<core::TqzPDName>("FontDescriptor"));
    descriptor->Add("FontName", std::make_unique<core::TqzPDName>(FName));
    descriptor->Add("Flags", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(FFlags)));
    const core::TqzPDRect box = FFontBox != nullptr ? *FFontBox : core::TqzPDRect(0, 0, 0, 0);
    descriptor->Add("FontBBox", NumberArray({box.GetLeft(), box.GetTop(), box.GetRight(), box.GetBottom()}));
    descriptor->Add("ItalicAngle", std::make_unique<core::TqzPDInteger>(FItalicAngle));
    descriptor->Add("Ascent", std::make_unique<core::TqzPDReal>(FAscent));
    descriptor->Add("Descent", std::make_unique<core::TqzPDReal>(FDescent));
    descriptor->Add("StemV", std::make_unique<core::TqzPDReal>(FStemV));
    descriptor->Add("MissingWidth", std::make_unique<core::TqzPDInteger>(FMissingWidth));
    return descriptor;
}

// Null for a non-dictionary or a Subtype that is not a name. Type0 gives a CID font. Every other
// Subtype gives an 8-bit font: MMType1 is read as Type1, and an unlisted one as UnknowType.
std::unique_ptr<TqzPDFont> MakeFont(document::TqzPDDocument* AParentDoc, document::TqzPDResource* AResource,
                                    const std::string& ATag, core::TqzPDBaseObject* AFontDict) {
    if (AFontDict == nullptr || !AFontDict->IsDict()) return nullptr;
    const auto* dict = static_cast<const core::TqzPDDictionary*>(AFontDict);
    const core::TqzPDBaseObject* subtype = dict->LookUp("Subtype");
    if (subtype == nullptr || !subtype->IsName()) return nullptr;
    const std::string kind = OperandName(subtype);
    const std::string name = OperandName(dict->LookUp("BaseFont"));
    if (kind == "Type0") return std::make_unique<TqzPDCIDFont>(AParentDoc, AResource, AFontDict, ATag, name);
    TqzPDFontType type = TqzPDFontType::UnknowType;
    if (kind == "Type1" || kind == "MMType1") {
        type = TqzPDFontType::Type1;
    } else if (kind == "Type1C") {
        type = TqzPDFontType::Type1C;
    } else if (kind == "Type3") {
        type = TqzPDFontType::Type3;
    } else if (kind == "TrueType") {
        type = TqzPDFontType::TrueType;
    }
    return std::make_unique<TqzPD8bitFont>(AParentDoc, AResource, AFontDict, ATag, name, type);
}

}  // namespace qz::content
