/*
 * Reads and writes one annotation dictionary through getters that cache and setters that write
 * entries. Getters look entries up on demand and check their kind. They clamp numbers to
 * kMaxAnnotCoordinate and keep the result in held fields, which setters overwrite before writing
 * the entry through PutEntry. Rectangles are turned between the file's bottom-up y and the
 * caller's top-down y with the height of the page found by GetPage. Text entries pass through
 * AnnotTextOf. An object without a dictionary works on its held fields alone.
 */
#include "forms/annotations/PDAnnot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "content/device/PDExportDevice.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/DictEntries.h"
#include "document/PDDocInfo.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "forms/annotations/PDAppearanceStream.h"
#include "platform/CodePage.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// Indexed by TqzPDAnnotType's value, so the order must stay that of the enum: GetType maps a name
// to its position and AnnotTypeName maps back.
constexpr std::array<std::string_view, 25> kSubtypeNames = {
    "Text",      "Link",   "FreeText", "Line",  "Square", "Circle",         "Polygon", "PolyLine", "Highlight",
    "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink",          "Popup",   "FileAttachment",
    "Sound",     "Movie",  "Widget",   "Screen", "PrinterMark", "TrapNet", "Watermark", "3D",
};

// Indexed by TqzAnnotBorderStyle the same way: absDashed is position 1, so /S /D reads as
// absDashed.
constexpr std::array<std::string_view, 5> kBorderStyleNames = {"S", "D", "B", "I", "U"};

// Joins each byte pair high byte first into one code unit before converting: the bytes 00 41 give
// the unit 0x0041.
std::string Utf16BytesToCodePage(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // A last lone byte is no code unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
    }
    return platform::Utf16ToCodePage(units);
}

// substr clamps to the view's length, so bytes shorter than the prefix simply compare unequal.
bool HasPrefix(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

std::unique_ptr<core::TqzPDReal> Real(double value) { return std::make_unique<core::TqzPDReal>(value); }

// NaN would pass through std::clamp unchanged, so it becomes 0 first; infinities clamp to the
// bounds.
double ClampCoordinate(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kMaxAnnotCoordinate, kMaxAnnotCoordinate);
}

// A rectangle array that takes four values in place: four direct numbers.
// Anything else (short, a reference or a string among them) would drop some.
bool HoldsFourNumbers(const TqzPDArray* array) {
    // With fewer than four entries, indices 0 to 3 cannot all be written in place.
    if (array == nullptr || array->GetLength() < 4) return false;
    for (int32_t i = 0; i < 4; ++i) {
        const TqzPDBaseObject* entry = array->GetRefObj(i);
        if (entry == nullptr || !entry->IsNumber()) return false;
    }
    return true;
}

// Example: a /Rotate of 5000000000 becomes 2147483647 rather than wrapping in the narrowing cast.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

}  // namespace

// A value beyond the table gives an empty view rather than reading past its end.
std::string_view AnnotTypeName(TqzPDAnnotType type) {
    const auto index = static_cast<size_t>(type);
    return index < kSubtypeNames.size() ? kSubtypeNames[index] : std::string_view{};
}

std::string AnnotTextOf(const TqzPDBaseObject* value) {
    if (value == nullptr || !value->IsString()) return {};
    const auto& string = static_cast<const core::TqzPDString&>(*value);
    // The bytes the string stands for: hexadecimal digits are decoded here
    // once (an odd count ends with a high digit, as PDF reads it).
    const std::string bytes = string.GetBytes();
    // The two-byte mark is stripped before the pairs are joined, so it never becomes a code unit.
    if (HasPrefix(bytes, "\xFE\xFF")) return Utf16BytesToCodePage(std::string_view(bytes).substr(2));
    // The three-byte mark is stripped likewise; any other bytes come back as they are, with no
    // conversion.
    if (HasPrefix(bytes, "\xEF\xBB\xBF")) return platform::Utf8ToCodePage(std::string_view(bytes).substr(3));
    return bytes;
}

// Integers are widened to double before clamping, so a 64-bit value beyond the limit comes back as
// plus or minus kMaxAnnotCoordinate.
bool ReadAnnotNumber(const TqzPDBaseObject* value, double& number) {
    if (value == nullptr) return false;
    if (value->IsInteger()) {
        number = ClampCoordinate(static_cast<double>(static_cast<const core::TqzPDInteger*>(value)->GetValue()));
        return true;
    }
    if (value->IsReal()) {
        number = ClampCoordinate(static_cast<const core::TqzPDReal*>(value)->GetValue());
        return true;
    }
    return false;
}

// ---- construction ----

TqzPDAnnot::TqzPDAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       TqzPDBaseObject* ABaseObject)
    : core::TqzPDElement(AParentDoc ? AParentDoc->GetBaseDoc() : nullptr, AParentElement, ABaseObject),
      FDocument(AParentDoc) {}

// Unlike the reading constructor, this one makes FRect at once and sets width 1. A read annotation
// has no FRect until GetRect, and its width stays 0 until a /BS /W is read.
TqzPDAnnot::TqzPDAnnot()
    : core::TqzPDElement(nullptr, nullptr, nullptr), FRect(std::make_unique<core::TqzPDRect>()), FBorderWidth(1.0) {}

TqzPDAnnot::~TqzPDAnnot() = default;

TqzPDDictionary* TqzPDAnnot::GetDict() const {
    // A base object that is not a dictionary counts as none, so every getter and setter that needs
    // entries falls back to held values.
    return FBaseObject != nullptr && FBaseObject->IsDict() ? static_cast<TqzPDDictionary*>(FBaseObject) : nullptr;
}

void TqzPDAnnot::SetParentDoc(document::TqzPDDocument* Value) {
    FDocument = Value;
    // The element's base document must follow the new document, as the reading constructor derives
    // it.
    FParentDoc = Value ? Value->GetBaseDoc() : nullptr;
}

bool TqzPDAnnot::IsValid() const {
    const TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return false;
    const TqzPDBaseObject* type = dict->LookUp("Type");
    const TqzPDBaseObject* rect = dict->LookUp("Rect");
    // A /Type with another name, or a /Rect of another kind, fails the check.
    return type != nullptr && type->IsName("Annot") && rect != nullptr && rect->IsArray();
}

void TqzPDAnnot::PutEntry(std::string_view key, std::unique_ptr<TqzPDBaseObject> value) {
    if (TqzPDDictionary* dict = GetDict()) document::PutEntry(*dict, key, std::move(value));
}

// ---- appearance ----

TqzPDAppearanceStream* TqzPDAnnot::GetNormalAP() {
    // Made once and kept: a later SetBaseObject does not rebuild it.
    if (!FNormalAP && GetDict() != nullptr) {
        FNormalAP = std::make_unique<TqzPDAppearanceStream>(FDocument, FBaseObject);
    }
    return FNormalAP.get();
}

void TqzPDAnnot::Display(content::TqzPDExportDevice& OutDev, double hDPI, double vDPI) {
    TqzPDAppearanceStream* appearance = GetNormalAP();
    if (appearance == nullptr) return;
    // Only a form XObject can be drawn this way; any other appearance object draws nothing.
    auto* form = dynamic_cast<content::TqzPDForm*>(appearance->GetXObject());
    if (form == nullptr) return;
    // The state is sized from the form's bounding box. Its matrix keeps the DPI scaling but loses
    // its translation, so the form is drawn at the origin of a one-page output.
    auto state = std::make_unique<content::TqzPDState>(hDPI, vDPI, 0, form->GetBBox());
    core::TqzPDMatrix ctm = state->GetCTM();
    ctm.FDx = 0;
    ctm.FDy = 0;
    state->SetCTM(ctm);
    OutDev.StartPage(1, *state);
    OutDev.DrawFormXObject(*state, *form);
    OutDev.EndPage();
}

// ---- rectangle ----

double TqzPDAnnot::PageHeight() {
    document::TqzPDPage* page = GetPage();
    // Clamped like every coordinate, so the subtractions in GetRect and SetRect stay in range.
    return page != nullptr ? ClampCoordinate(page->GetPageHeight()) : 0.0;
}

core::TqzPDRect* TqzPDAnnot::GetRect() {
    TqzPDDictionary* dict = GetDict();
    // Rebuilt only while no valid rectangle is held; once one is read, later calls return it
    // without looking at /Rect again.
    if (dict != nullptr && (!FRect || !FRect->GetIsValid())) {
        TqzPDArray* found = nullptr;
        if (TqzPDBaseObject* rect = dict->LookUp("Rect"); rect != nullptr && rect->IsArray()) {
            found = static_cast<TqzPDArray*>(rect);
        } else if (TqzPDBaseObject* kids = dict->LookUp("Kids"); kids != nullptr && kids->IsArray()) {
            // A field without /Rect takes the rectangle of its last widget
            // on this annotation's page (or of one that names no page).
            const auto& array = static_cast<const TqzPDArray&>(*kids);
            document::TqzPDPage* page = GetPage();
            const TqzPDBaseObject* pageObject = page ? page->GetBaseObject() : nullptr;
            // Walks backwards and stops at the first match, so the last qualifying kid wins. Kids
            // that are not dictionaries, or have no array /Rect, are passed over.
            for (int32_t i = array.GetLength() - 1; i >= 0 && found == nullptr; --i) {
                TqzPDBaseObject* kid = array.Get(i);
                if (kid == nullptr || !kid->IsDict()) continue;
                const auto& kidDict = static_cast<const TqzPDDictionary&>(*kid);
                // A kid with /P is kept only when it names this page's object number; when this
                // annotation has no page, every kid with /P is skipped.
                if (const TqzPDBaseObject* kidPage = kidDict.LookupRefObj("P")) {
                    if (pageObject == nullptr || kidPage->GetObjNumber() != pageObject->GetObjNumber()) continue;
                }
                TqzPDBaseObject* kidRect = kidDict.LookUp("Rect");
                if (kidRect != nullptr && kidRect->IsArray()) found = static_cast<TqzPDArray*>(kidRect);
            }
        }
        if (found != nullptr) {
            FPDFRect = std::make_unique<core::TqzPDRect>(found);
            const double height = PageHeight();
            // Any two opposite corners make a rectangle, and most files give
            // the lower one first: the top is the higher edge, whichever
            // entry holds it.
            const double x1 = ClampCoordinate(FPDFRect->GetLeft());
            const double y1 = ClampCoordinate(FPDFRect->GetTop());
            const double x2 = ClampCoordinate(FPDFRect->GetRight());
            const double y2 = ClampCoordinate(FPDFRect->GetBottom());
            // Example: page height 792 and /Rect [100 700 200 750] give Left 100, Top 42, Right
            // 200, Bottom 92, whatever order the file gives the corners in.
            FRect = std::make_unique<core::TqzPDRect>(std::min(x1, x2), height - std::max(y1, y2), std::max(x1, x2),
                                                      height - std::min(y1, y2));
        }
    }
    // Without a dictionary or any usable /Rect, the result is a default rectangle, never null.
    if (!FRect) FRect = std::make_unique<core::TqzPDRect>();
    return FRect.get();
}

void TqzPDAnnot::SetRect(const core::TqzPDRect& Value) {
    // Clamped once here, so the held rectangle and the written one agree.
    const double left = ClampCoordinate(Value.GetLeft());
    const double top = ClampCoordinate(Value.GetTop());
    const double right = ClampCoordinate(Value.GetRight());
    const double bottom = ClampCoordinate(Value.GetBottom());
    if (TqzPDDictionary* dict = GetDict()) {
        // The mirror comes from reading; a dictionary without a /Rect that
        // can take the values gets a new one, so the value set is never
        // only held.
        if (!FPDFRect || FPDFRect->GetArray() == nullptr) GetRect();
        if (!FPDFRect || !HoldsFourNumbers(FPDFRect->GetArray())) {
            auto array = std::make_unique<TqzPDArray>(dict->GetParentDoc());
            // Placeholders only: SetValues below overwrites all four.
            for (int i = 0; i < 4; ++i) array->Add(Real(0));
            TqzPDArray* stored = array.get();
            PutEntry("Rect", std::move(array));
            // The pointer is taken before the move, so the mirror points at the array just put
            // under /Rect.
            FPDFRect = std::make_unique<core::TqzPDRect>(stored);
        }
        // The same height as reading, so a value set reads back unchanged
        // (also without a page, where the height is 0).
        const double height = PageHeight();
        // Example: Top 42 and Bottom 92 on a 792-high page are written as y 750 and 700, which
        // GetRect turns back into 42 and 92.
        FPDFRect->SetValues(left, height - top, right, height - bottom);
    } else {
        FPDFRect = std::make_unique<core::TqzPDRect>(left, top, right, bottom);
    }
    // Replacing FRect makes the next GetRect return these values without rereading /Rect.
    FRect = std::make_unique<core::TqzPDRect>(left, top, right, bottom);
}

// ---- text entries ----

namespace {

// Reads `key` into `held` while it is empty; a string entry only.
void ReadTextEntry(const TqzPDDictionary* dict, std::string_view key, std::string& held) {
    // A non-empty held value is never reread, so a setter's value wins over the file; an empty one
    // is looked up again on each call.
    if (dict == nullptr || !held.empty()) return;
    const TqzPDBaseObject* value = dict->LookUp(key);
    // An entry of another kind leaves the held value empty.
    if (value != nullptr && value->IsString()) held = AnnotTextOf(value);
}

}  // namespace

const std::string& TqzPDAnnot::GetContents() {
    ReadTextEntry(GetDict(), "Contents", FContents);
    return FContents;
}

const std::string& TqzPDAnnot::GetName() {
    ReadTextEntry(GetDict(), "NM", FName);
    return FName;
}

const std::string& TqzPDAnnot::GetTitle() {
    TqzPDDictionary* dict = GetDict();
    if (dict != nullptr && FTitle.empty()) {
        const TqzPDBaseObject* value = dict->LookUp("T");
        // Checked before reading, so a damaged /T throws rather than reading as empty. The check
        // runs only while nothing is held, so after SetTitle it does not throw.
        if (value != nullptr && !value->IsString()) throw document::ExBadAnnotation();
        ReadTextEntry(dict, "T", FTitle);
    }
    return FTitle;
}

void TqzPDAnnot::SetContents(const std::string& Value) {
    // Held first, so GetContents returns it with or without a dictionary.
    FContents = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteStringEntry(*dict, "Contents", Value, document::TqzEntryText::Text);
}

void TqzPDAnnot::SetName(const std::string& Value) {
    FName = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteStringEntry(*dict, "NM", Value, document::TqzEntryText::Text);
}

void TqzPDAnnot::SetTitle(const std::string& Value) {
    FTitle = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteStringEntry(*dict, "T", Value, document::TqzEntryText::Bytes);
}

document::TqzPDDate* TqzPDAnnot::GetDate() {
    // Made once from a string /M; without one nothing is held and the next call looks again.
    if (!FDate) {
        const TqzPDDictionary* dict = GetDict();
        const TqzPDBaseObject* value = dict ? dict->LookUp("M") : nullptr;
        if (value != nullptr && value->IsString()) FDate = std::make_unique<document::TqzPDDate>(AnnotTextOf(value));
    }
    return FDate.get();
}

// ---- colour, flags, border, rotation, kind ----

TqzPDColorValue TqzPDAnnot::GetColor() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict ? dict->LookUp("C") : nullptr;
    // Without an array /C, the held colour is returned unchanged: the default for a new object, or
    // the last value set or read.
    if (value == nullptr || !value->IsArray()) return FColor;
    const auto& array = static_cast<const TqzPDArray&>(*value);
    // The entry count names the colour space: none (transparent), grey,
    // RGB, CMYK; other counts are read as RGB.
    const int32_t length = array.GetLength();
    int32_t count = 3;
    // Example: /C [0.5] gives DeviceGray with Value[0] 0.5; /C [1 0 0] gives DeviceRGB red.
    switch (length) {
        case 0: FColor.ColorSpace = TqzPDColorSpaceType::Transparent; count = 0; break;
        case 1: FColor.ColorSpace = TqzPDColorSpaceType::DeviceGray; count = 1; break;
        case 4: FColor.ColorSpace = TqzPDColorSpaceType::DeviceCMYK; count = 4; break;
        default: FColor.ColorSpace = TqzPDColorSpaceType::DeviceRGB; break;
    }
    for (int32_t i = 0; i < count; ++i) {
        double component = 0;
        // A non-number entry leaves that component as held; a number outside 0 to 1 is clamped, so
        // 1.5 reads as 1.
        if (ReadAnnotNumber(array.Get(i), component)) FColor.Value[i] = std::clamp(component, 0.0, 1.0);
    }
    return FColor;
}

void TqzPDAnnot::SetColor(const TqzPDColorValue& Value) {
    FColor = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    int32_t count = 3;
    // The count of 3 stands unless the space is one of the three other kinds.
    switch (Value.ColorSpace) {
        case TqzPDColorSpaceType::Transparent: count = 0; break;
        case TqzPDColorSpaceType::DeviceGray: count = 1; break;
        case TqzPDColorSpaceType::DeviceCMYK: count = 4; break;
        case TqzPDColorSpaceType::DeviceRGB: break;
    }
    auto array = std::make_unique<TqzPDArray>(dict->GetParentDoc());
    for (int32_t i = 0; i < count; ++i) {
        // NaN becomes 0 before clamping, since std::clamp would pass it through.
        const double component = std::isnan(Value.Value[i]) ? 0.0 : std::clamp(Value.Value[i], 0.0, 1.0);
        array->Add(Real(component));
    }
    // PutEntry replaces the whole /C, so a colour with fewer components drops the old extra
    // entries.
    PutEntry("C", std::move(array));
}

TqzPDAnnotFlags TqzPDAnnot::GetFlags() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict ? dict->LookUp("F") : nullptr;
    if (value != nullptr && value->IsInteger()) {
        const int64_t bits = static_cast<const core::TqzPDInteger*>(value)->GetValue();
        // Only the low ten bits are kept: /F 1028 reads as 4, the print flag alone.
        FFlags = TqzPDAnnotFlags::FromBits(static_cast<uint32_t>(bits & 0x3FF));
    }
    return FFlags;
}

void TqzPDAnnot::SetFlags(TqzPDAnnotFlags Value) {
    FFlags = Value;
    // Bits() is masked to ten bits, so the int32 cast cannot overflow.
    PutEntry("F", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(Value.Bits())));
}

TqzAnnotBorderStyle TqzPDAnnot::GetBorderStyle() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* bs = dict ? dict->LookUp("BS") : nullptr;
    const TqzPDBaseObject* style = bs && bs->IsDict() ? static_cast<const TqzPDDictionary*>(bs)->LookUp("S") : nullptr;
    if (style != nullptr && style->IsName()) {
        const std::string& name = static_cast<const core::TqzPDName*>(style)->GetValue();
        for (size_t i = 0; i < kBorderStyleNames.size(); ++i) {
            // A name not in the table leaves the held style unchanged.
            if (name == kBorderStyleNames[i]) FBorderStyle = static_cast<TqzAnnotBorderStyle>(i);
        }
    }
    return FBorderStyle;
}

double TqzPDAnnot::GetBorderWidth() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* bs = dict ? dict->LookUp("BS") : nullptr;
    // ReadAnnotNumber changes the held width only for a number, clamped; otherwise the last held
    // or default width is returned.
    if (bs != nullptr && bs->IsDict()) ReadAnnotNumber(static_cast<const TqzPDDictionary*>(bs)->LookUp("W"), FBorderWidth);
    return FBorderWidth;
}

namespace {

// /BS of `dict`, made (a new direct dictionary) when missing or of another
// kind.
TqzPDDictionary* BorderDict(TqzPDDictionary& dict, const std::function<void(std::unique_ptr<TqzPDBaseObject>)>& put) {
    TqzPDBaseObject* bs = dict.LookUp("BS");
    // An existing /BS dictionary is edited in place and keeps its other entries.
    if (bs != nullptr && bs->IsDict()) return static_cast<TqzPDDictionary*>(bs);
    auto made = std::make_unique<TqzPDDictionary>(dict.GetParentDoc());
    TqzPDDictionary* stored = made.get();
    // The pointer is taken before the move hands the new dictionary to the caller's put.
    put(std::move(made));
    return stored;
}


}  // namespace

void TqzPDAnnot::SetBorderStyle(TqzAnnotBorderStyle Value) {
    FBorderStyle = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    TqzPDDictionary* bs = BorderDict(*dict, [this](std::unique_ptr<TqzPDBaseObject> made) { PutEntry("BS", std::move(made)); });
    // The enum value indexes kBorderStyleNames directly, so the two must keep the same order.
    document::PutEntry(*bs, "S", std::make_unique<core::TqzPDName>(std::string(kBorderStyleNames[static_cast<size_t>(Value)])));
}

void TqzPDAnnot::SetBorderWidth(double Value) {
    // The width is held as given but written clamped, so GetBorderWidth, which rereads /BS /W, may
    // return the clamped value.
    FBorderWidth = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    TqzPDDictionary* bs = BorderDict(*dict, [this](std::unique_ptr<TqzPDBaseObject> made) { PutEntry("BS", std::move(made)); });
    document::PutEntry(*bs, "W", Real(ClampCoordinate(Value)));
}

int32_t TqzPDAnnot::GetRotate() {
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict ? dict->LookUp("Rotate") : nullptr;
    if (value != nullptr && value->IsInteger()) {
        // Read on every call, so a changed /Rotate shows at once; a non-integer entry keeps the
        // held value.
        FRotate = ClampToInt32(static_cast<const core::TqzPDInteger*>(value)->GetValue());
    }
    return FRotate;
}

void TqzPDAnnot::SetRotate(int32_t Value) {
    FRotate = Value;
    PutEntry("Rotate", std::make_unique<core::TqzPDInteger>(Value));
}

TqzPDAnnotType TqzPDAnnot::GetType() {
    // A kind's own class fixes its kind; only a plain annotation element
    // takes it from /Subtype.
    if (typeid(*this) != typeid(TqzPDAnnot)) return FAnnotType;
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict ? dict->LookUp("Subtype") : nullptr;
    if (value != nullptr && value->IsName()) {
        const std::string& name = static_cast<const core::TqzPDName*>(value)->GetValue();
        for (size_t i = 0; i < kSubtypeNames.size(); ++i) {
            // An unknown name keeps the held kind, which is annotText for an element never
            // matched.
            if (name == kSubtypeNames[i]) FAnnotType = static_cast<TqzPDAnnotType>(i);
        }
    }
    return FAnnotType;
}

// ---- optional content, page, actions ----

TqzPDDictionary* TqzPDAnnot::GetOCMD() {
    if (FOCMD == nullptr) {
        const TqzPDDictionary* dict = GetDict();
        TqzPDBaseObject* value = dict ? dict->LookUp("OC") : nullptr;
        if (value == nullptr) return nullptr;
        // An optional-content group is as valid here as a membership
        // dictionary; it is simply not one. Only a non-dictionary is damage.
        if (!value->IsDict()) throw document::ExBadAnnotation();
        const TqzPDBaseObject* type = static_cast<TqzPDDictionary*>(value)->LookUp("Type");
        // Only an OCMD is cached, so for a group this returns none and looks /OC up again on each
        // call.
        if (type != nullptr && type->IsName("OCMD")) FOCMD = static_cast<TqzPDDictionary*>(value);
    }
    return FOCMD;
}

document::TqzPDPage* TqzPDAnnot::GetPage() {
    // Kept once found; a null result is searched for again on the next call.
    if (FPage != nullptr) return FPage;
    const TqzPDDictionary* dict = GetDict();
    TqzPDBaseObject* pageRef = dict ? dict->LookupRefObj("P") : nullptr;
    // /P is resolved only through a loaded document; otherwise the parent element is tried.
    if (pageRef != nullptr && FDocument != nullptr && FDocument->IsLoaded()) {
        FPage = FDocument->GetPageByIndRef(pageRef);
    }
    // A /P that leads to no page of the document leaves the page the
    // annotation is listed on.
    if (FPage == nullptr) FPage = dynamic_cast<document::TqzPDPage*>(FParentElement);
    return FPage;
}

std::vector<std::unique_ptr<document::TqzPDAction>>& TqzPDAnnot::GetActions() {
    // The read flag is set only when /A exists, so an annotation without one looks again on later
    // calls.
    if (!FActionsRead) {
        const TqzPDDictionary* dict = GetDict();
        TqzPDBaseObject* value = dict ? dict->LookUp("A") : nullptr;
        if (value != nullptr) {
            FActionsRead = true;
            // An /A that MakeAction cannot turn into an action leaves the list empty but marked
            // read.
            if (auto action = document::TqzPDAction::MakeAction(FDocument, this, value)) {
                FActions.push_back(std::move(action));
            }
        }
    }
    return FActions;
}

void TqzPDAnnot::setActions(std::vector<std::unique_ptr<document::TqzPDAction>> Value) {
    FActions = std::move(Value);
    // Marking it read keeps a later GetActions from appending /A to the list just set.
    FActionsRead = true;
}

document::TqzPDAction* TqzPDAnnot::GetAdditionalAction() {
    if (!FAdditionalActionRead) {
        const TqzPDDictionary* dict = GetDict();
        TqzPDBaseObject* value = dict ? dict->LookUp("AA") : nullptr;
        if (value != nullptr) {
            FAdditionalActionRead = true;
            // Kept even when MakeAction gives none, so /AA is not parsed again.
            FAdditionalAction = document::TqzPDAction::MakeAction(FDocument, this, value);
        }
    }
    return FAdditionalAction.get();
}

// ---- the page's list ----

std::vector<TqzPDAnnot*> AnnotsOf(document::TqzPDPage& page) {
    std::vector<TqzPDAnnot*> annots;
    std::vector<core::TqzPDElement*>* list = page.GetAnnots();
    // A page without an annotation list gives an empty vector.
    if (list == nullptr) return annots;
    annots.reserve(list->size());
    for (core::TqzPDElement* element : *list) {
        // Elements of other classes are skipped, so the result can be shorter than the page's
        // list.
        if (auto* annot = dynamic_cast<TqzPDAnnot*>(element)) annots.push_back(annot);
    }
    return annots;
}

}  // namespace qz::forms
