/*
 * Reads and writes the shape-specific entries of annotation dictionaries: interior colour /IC,
 * line endings /LE, /Vertices, the line /L, leader lines /LL and the border effect /BE. The free
 * helpers at the top turn point lists into comma text and back, and write numbers into existing
 * arrays in place; the annotation classes reach them through the shared TqzPDShapeAnnot readers
 * and writers. Each setter first stores the value in a held field, often passed by reference, and
 * writes the dictionary only when GetDict gives one, marking the edited array or dictionary and
 * the annotation dictionary changed. Getters prefer the dictionary and fall back to the held
 * field, and y values of /Vertices and /L are flipped with PageHeight.
 */
#include "forms/annotations/PDShapeAnnots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "document/DictEntries.h"
#include "platform/Exception.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// The order must match TqzLineStyle's members: LineStyleName indexes this table by the enum value,
// and LineStyleFromName casts the found index back to the enum.
constexpr std::array<std::string_view, 10> kLineStyleNames = {
    "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "None", "Butt", "ROpenArrow", "RClosedArrow", "Slash",
};

// Any byte up to and including space counts as blank, so tabs and newlines also separate items and
// force quoting. The unsigned cast keeps bytes 0x80 and above, which are negative as char, from
// counting as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Gives null for a null dictionary, a missing key or an entry that is not an array, so callers
// test a single pointer.
TqzPDArray* ArrayEntry(const TqzPDDictionary* dict, std::string_view key) {
    if (dict == nullptr) return nullptr;
    TqzPDBaseObject* entry = dict->LookUp(key);
    return entry != nullptr && entry->IsArray() ? static_cast<TqzPDArray*>(entry) : nullptr;
}

TqzPDDictionary* DictEntry(const TqzPDDictionary* dict, std::string_view key) {
    if (dict == nullptr) return nullptr;
    TqzPDBaseObject* entry = dict->LookUp(key);
    return entry != nullptr && entry->IsDict() ? static_cast<TqzPDDictionary*>(entry) : nullptr;
}

std::unique_ptr<core::TqzPDName> ShapeName(std::string_view text) {
    auto name = std::make_unique<core::TqzPDName>("");
    name->SetName(text);
    return name;
}

// Marks the edited array or dictionary and its enclosing dictionary as changed; a null `dict`
// marks only the container.
void MarkChanged(TqzPDBaseObject& container, TqzPDDictionary* dict) {
    container.SetIsChanged(true);
    if (dict != nullptr) dict->SetIsChanged(true);
}

}  // namespace

// ---- names and comma text ----

std::string_view LineStyleName(TqzLineStyle style) {
    return document::NameAt(kLineStyleNames, static_cast<size_t>(style));
}

// This is a linear search with exact comparison. `style` is written only on a match, so an unknown
// name leaves the caller's value as it was.
bool LineStyleFromName(std::string_view name, TqzLineStyle& style) {
    for (size_t i = 0; i < kLineStyleNames.size(); ++i) {
        if (kLineStyleNames[i] == name) {
            style = static_cast<TqzLineStyle>(i);
            return true;
        }
    }
    return false;
}

// For example, {"1", "a b", ""} gives 1,"a b","" and the item say "hi" becomes "say ""hi""".
std::string JoinCommaText(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        const std::string& item = items[i];
        // An empty item is quoted so that it comes back as an item from SplitCommaText instead of
        // vanishing.
        bool quote = item.empty();
        for (char c : item) quote = quote || IsBlank(c) || c == ',' || c == '"';
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// Trace: ` 1, 2 3,"a""b",` gives 1, 2, 3, a"b and a final empty item. An empty or all-blank text
// gives no items.
std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (p < n && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        // An unclosed quote takes the rest of the text. Text right after a closing quote, such as
        // "a"b, starts a new item (b).
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    // A doubled quote inside a quoted item stands for one quote character and does
                    // not end the item.
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // An unquoted item runs to the next blank or comma, so at a comma it is empty; this is
            // how ",," yields an empty item.
            const size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        // Blanks, then at most one comma, end an item. Blanks alone also separate, so "1 2" gives
        // two items.
        if (p < n && text[p] == ',') {
            ++p;
            // A comma at the very end still closes an (empty) item.
            if (p == n) items.emplace_back();
            skipBlanks();
        }
    }
    return items;
}

// Every item must convert to a finite number, otherwise EConvertError names that item; nothing
// partial reaches the caller.
std::vector<double> CommaTextNumbers(std::string_view text) {
    std::vector<double> numbers;
    for (const std::string& item : SplitCommaText(text)) {
        const double value = core::StringToFloatLocale(item);
        if (!std::isfinite(value)) throw platform::EConvertError("'" + item + "' is not a valid floating point value");
        numbers.push_back(value);
    }
    return numbers;
}

// ---- entry helpers ----


std::string NumberArrayCommaText(const TqzPDArray& array) {
    std::vector<std::string> items;
    // Null and non-number entries are dropped, so item positions need not match array indices.
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const TqzPDBaseObject* entry = array.Get(i);
        if (entry == nullptr) continue;
        if (entry->IsInteger()) {
            items.push_back(core::IntegerToString(static_cast<const core::TqzPDInteger*>(entry)->GetValue()));
        } else if (entry->IsReal()) {
            items.push_back(core::FloatToStringLocale(static_cast<const core::TqzPDReal*>(entry)->GetValue()));
        }
    }
    return JoinCommaText(items);
}

// Example: in [1 2.5 /X], index 0 replaces the integer with a real 1→value, index 1 updates the
// real in place, and index 2 is left unless `replaceOther` is set. An out-of-range index or a
// skipped entry returns before the array is marked.
void WriteArrayNumber(TqzPDArray& array, int32_t index, double value, bool replaceOther) {
    if (index < 0 || index >= array.GetLength()) return;
    TqzPDBaseObject* entry = array.Get(index);
    if (entry != nullptr && entry->IsReal()) {
        static_cast<core::TqzPDReal*>(entry)->SetValue(value);
        entry->SetIsChanged(true);
    } else if ((entry != nullptr && entry->IsInteger()) || replaceOther) {
        array.SetValue(std::make_unique<core::TqzPDReal>(value), index);
    } else {
        return;
    }
    array.SetIsChanged(true);
}

namespace {

// The entry count names the space, as for /C: none is Transparent (no
// colour, not black), one a grey (kept in all three components, so that
// readers of three components see it), four CMYK, else RGB. Components are
// clamped to 0..1.
void ReadColorArray(const TqzPDBaseObject* entry, TqzPDColorValue& color) {
    if (entry == nullptr || !entry->IsArray()) return;
    const auto& array = static_cast<const TqzPDArray&>(*entry);
    // Lengths 2, 3 and 5 or more all fall through to RGB and read entries 0 to 2 only.
    int32_t count = 3;
    switch (array.GetLength()) {
        case 0:
            color.ColorSpace = TqzPDColorSpaceType::Transparent;
            return;
        case 1:
            color.ColorSpace = TqzPDColorSpaceType::DeviceGray;
            count = 1;
            break;
        case 4:
            color.ColorSpace = TqzPDColorSpaceType::DeviceCMYK;
            count = 4;
            break;
        default:
            color.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
            break;
    }
    for (int32_t i = 0; i < count; ++i) {
        double component = 0;
        // A component that does not read as a number keeps its previous value; a stored 1.4 is
        // held as 1.0.
        if (ReadAnnotNumber(array.Get(i), component)) color.Value[i] = std::clamp(component, 0.0, 1.0);
    }
    if (count == 1) color.Value[1] = color.Value[2] = color.Value[0];
}

// Only Value[0..2] are written, whatever the colour space; the space itself is not stored. A
// longer existing array keeps its later entries.
void WriteColorEntry(TqzPDDictionary& dict, std::string_view key, const TqzPDColorValue& color) {
    if (TqzPDArray* array = ArrayEntry(&dict, key)) {
        for (int32_t i = 0; i < 3; ++i) {
            if (i < array->GetLength()) {
                // `replaceOther` is true, so a name or other non-number in the colour array is
                // overwritten rather than kept.
                WriteArrayNumber(*array, i, color.Value[i], true);
            } else {
                array->Add(std::make_unique<core::TqzPDReal>(color.Value[i]));
            }
        }
        MarkChanged(*array, &dict);
        return;
    }
    // When /IC is missing or is not an array, a new array of three reals is built and stored under
    // `key`.
    auto array = std::make_unique<TqzPDArray>(dict.GetParentDoc());
    for (int32_t i = 0; i < 3; ++i) array->Add(std::make_unique<core::TqzPDReal>(color.Value[i]));
    document::PutEntry(dict, key, std::move(array));
}

}  // namespace

// ---- the shared shape ----

TqzPDShapeAnnot::TqzPDShapeAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = AType;
}

TqzPDShapeAnnot::TqzPDShapeAnnot(TqzPDAnnotType AType) {
    FAnnotType = AType;
    // Only the components are set; the colour space stays at the TqzPDColorValue default.
    FInteriorColor.Value[0] = FInteriorColor.Value[1] = FInteriorColor.Value[2] = 1.0;
}

TqzPDColorValue TqzPDShapeAnnot::ReadInteriorColor() {
    // /IC is read on every call and overwrites the held colour, so a later call without a
    // dictionary returns the last colour read.
    if (TqzPDDictionary* dict = GetDict()) ReadColorArray(dict->LookUp("IC"), FInteriorColor);
    return FInteriorColor;
}

void TqzPDShapeAnnot::WriteInteriorColor(const TqzPDColorValue& Value) {
    FInteriorColor = Value;
    if (TqzPDDictionary* dict = GetDict()) WriteColorEntry(*dict, "IC", Value);
}

TqzLineStyle TqzPDShapeAnnot::ReadLineStyle(int32_t index, TqzLineStyle& held) {
    // Once the held style is laNone, /LE is no longer consulted. A new line annotation starts at
    // laNone, so it reports None without reading.
    if (held == TqzLineStyle::laNone) return held;
    if (TqzPDArray* endings = ArrayEntry(GetDict(), "LE")) {
        const TqzPDBaseObject* entry = endings->Get(index);
        if (entry != nullptr && entry->IsName()) {
            // An unrecognised name leaves `held` as it was, so the getter returns the earlier
            // value.
            LineStyleFromName(static_cast<const core::TqzPDName*>(entry)->GetValue(), held);
        }
    }
    return held;
}

void TqzPDShapeAnnot::WriteLineStyle(int32_t index, TqzLineStyle Value, TqzLineStyle& held) {
    // The held style changes even when no dictionary is written or /LE is too short.
    held = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    const std::string_view name = LineStyleName(Value);
    if (TqzPDArray* endings = ArrayEntry(dict, "LE")) {
        // An /LE shorter than index+1 is left untouched rather than lengthened.
        if (index >= endings->GetLength()) return;
        TqzPDBaseObject* entry = endings->Get(index);
        if (entry != nullptr && entry->IsName()) {
            static_cast<core::TqzPDName*>(entry)->SetName(name);
            entry->SetIsChanged(true);
        } else {
            endings->SetValue(ShapeName(name), index);
        }
        MarkChanged(*endings, dict);
        return;
    }
    auto endings = std::make_unique<TqzPDArray>(dict->GetParentDoc());
    // A new /LE always has two names, and the other end is None whatever its held style. Setting
    // the ending to Circle gives [/None /Circle].
    endings->Add(ShapeName(index == 0 ? name : LineStyleName(TqzLineStyle::laNone)));
    endings->Add(ShapeName(index == 0 ? LineStyleName(TqzLineStyle::laNone) : name));
    document::PutEntry(*dict, "LE", std::move(endings));
}

std::string TqzPDShapeAnnot::ReadVertices(std::vector<std::string>& held) {
    if (TqzPDArray* vertices = ArrayEntry(GetDict(), "Vertices")) {
        // The stored numbers are turned into comma text and split back into items, replacing the
        // held list.
        held = SplitCommaText(NumberArrayCommaText(*vertices));
    }
    return JoinCommaText(held);
}

void TqzPDShapeAnnot::WriteVertices(const std::string& AVertices, std::vector<std::string>& held) {
    TqzPDDictionary* dict = GetDict();
    TqzPDArray* vertices = ArrayEntry(dict, "Vertices");
    // Every item is checked before anything is held or written, so a text
    // that is not a point list changes nothing.
    const std::vector<double> numbers = vertices != nullptr ? CommaTextNumbers(AVertices) : std::vector<double>();
    held = SplitCommaText(AVertices);
    if (vertices == nullptr) return;
    // Example with page height 792: "100,700" writes 100 and 92 into entries 0 and 1.
    const double height = PageHeight();
    // Only the overlap is written: extra numbers are ignored and surplus array entries keep their
    // old values.
    const auto count = static_cast<int32_t>(std::min<size_t>(numbers.size(), static_cast<size_t>(vertices->GetLength())));
    for (int32_t i = 0; i < count; ++i) {
        const double value = numbers[static_cast<size_t>(i)];
        // `replaceOther` is false, so a non-number entry in /Vertices is skipped.
        WriteArrayNumber(*vertices, i, i % 2 == 0 ? value : height - value, false);
    }
    // The array and dictionary are marked whenever at least one number was attempted, even if
    // every entry was skipped.
    if (count > 0) MarkChanged(*vertices, dict);
}

// ---- square, circle, polygon: the border effect ----

TqzPDBorderEffectAnnot::TqzPDBorderEffectAnnot(document::TqzPDDocument* AParentDoc,
                                               core::TqzPDElement* AParentElement,
                                               core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType)
    : TqzPDShapeAnnot(AParentDoc, AParentElement, ABaseObject, AType), FIntensity(-1.0) {}

// FIntensity keeps its member default 0 here, not the -1 that makes GetIntensity read /BE.
TqzPDBorderEffectAnnot::TqzPDBorderEffectAnnot(TqzPDAnnotType AType) : TqzPDShapeAnnot(AType) {}

// The returned pointer is not owned by the caller: an existing /BE stays with the annotation
// dictionary, and a new one is handed to it through PutEntry.
TqzPDDictionary* TqzPDBorderEffectAnnot::BorderEffect(bool add) {
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return nullptr;
    if (TqzPDDictionary* effect = DictEntry(dict, "BE")) return effect;
    if (!add) return nullptr;
    auto effect = std::make_unique<TqzPDDictionary>(dict->GetParentDoc());
    // The raw pointer is taken before the move, because ownership then passes to the dictionary.
    TqzPDDictionary* made = effect.get();
    document::PutEntry(*dict, "BE", std::move(effect));
    return made;
}

double TqzPDBorderEffectAnnot::GetIntensity() {
    // -1 means not yet read. Once the held value is anything else, including a value set through
    // SetIntensity, it is returned without touching /BE.
    if (FIntensity == -1.0) {
        if (TqzPDDictionary* effect = BorderEffect(false)) ReadAnnotNumber(effect->LookUp("I"), FIntensity);
    }
    return FIntensity;
}

void TqzPDBorderEffectAnnot::SetIntensity(double Value) {
    FIntensity = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    // This is checked before BorderEffect(true), which would create /BE, so `made` tells whether
    // this call made it.
    const bool made = DictEntry(dict, "BE") == nullptr;
    TqzPDDictionary* effect = BorderEffect(true);
    TqzPDBaseObject* intensity = effect->LookUp("I");
    // An integer or other /I is replaced by a real through PutEntry; only the in-place update
    // marks here.
    if (intensity != nullptr && intensity->IsReal()) {
        static_cast<core::TqzPDReal*>(intensity)->SetValue(Value);
        intensity->SetIsChanged(true);
        MarkChanged(*effect, dict);
    } else {
        document::PutEntry(*effect, "I", std::make_unique<core::TqzPDReal>(Value));
    }
    // Only a /BE created in this very call, and only for a square, gets /CA 0.
    if (made && FAnnotType == TqzPDAnnotType::annotSquare) effect->Add("CA", std::make_unique<core::TqzPDReal>(0.0));
}

// /BE is read on each call but can only turn the held flag on. /S /S after a held true still
// returns true.
bool TqzPDBorderEffectAnnot::GetIsCloudy() {
    if (TqzPDDictionary* effect = BorderEffect(false)) {
        const TqzPDBaseObject* style = effect->LookUp("S");
        if (style != nullptr && style->IsName("C")) FIsCloudy = true;
    }
    return FIsCloudy;
}

void TqzPDBorderEffectAnnot::SetIsCloudy(bool Value) {
    FIsCloudy = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    TqzPDDictionary* effect = BorderEffect(true);
    // The name written is C for cloudy and S otherwise.
    document::WriteNameEntry(*effect, "S", Value ? "C" : "S");
    dict->SetIsChanged(true);
}

// Each kind passes its fixed annotation type. The read constructors wrap ABaseObject; the
// parameterless ones only hold values.
TqzPDSquareAnnot::TqzPDSquareAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   core::TqzPDBaseObject* ABaseObject)
    : TqzPDBorderEffectAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotSquare) {}

TqzPDSquareAnnot::TqzPDSquareAnnot() : TqzPDBorderEffectAnnot(TqzPDAnnotType::annotSquare) {}

TqzPDCircleAnnot::TqzPDCircleAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   core::TqzPDBaseObject* ABaseObject)
    : TqzPDBorderEffectAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotCircle) {}

TqzPDCircleAnnot::TqzPDCircleAnnot() : TqzPDBorderEffectAnnot(TqzPDAnnotType::annotCircle) {}

TqzPDPolygonAnnot::TqzPDPolygonAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                     core::TqzPDBaseObject* ABaseObject)
    : TqzPDBorderEffectAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotPolygon) {}

TqzPDPolygonAnnot::TqzPDPolygonAnnot() : TqzPDBorderEffectAnnot(TqzPDAnnotType::annotPolygon) {}

TqzPDPolyLineAnnot::TqzPDPolyLineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       core::TqzPDBaseObject* ABaseObject)
    : TqzPDShapeAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotPolyLine) {}

TqzPDPolyLineAnnot::TqzPDPolyLineAnnot() : TqzPDShapeAnnot(TqzPDAnnotType::annotPolyLine) {}

// ---- line ----

TqzPDLineAnnot::TqzPDLineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                               core::TqzPDBaseObject* ABaseObject)
    : TqzPDShapeAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotLine), FLeaderLines(-1.0) {}

// Both endings start at laNone, which also stops ReadLineStyle from reading /LE for this object.
TqzPDLineAnnot::TqzPDLineAnnot()
    : TqzPDShapeAnnot(TqzPDAnnotType::annotLine),
      FLineBeginningStyle(TqzLineStyle::laNone),
      FLineEndingStyle(TqzLineStyle::laNone) {
    SetBorderStyle(TqzAnnotBorderStyle::absSolid);
}

// Example with page height 792 and /L [50 700 300 700]: GetY1 returns 92 and the held FY1 is not
// updated.
double TqzPDLineAnnot::ReadCoordinate(int32_t index, double& held) {
    if (TqzPDArray* line = ArrayEntry(GetDict(), "L")) {
        double value = 0;
        // If the entry is missing or is not a number, the held coordinate is returned instead.
        if (ReadAnnotNumber(line->Get(index), value)) return index % 2 == 0 ? value : PageHeight() - value;
    }
    return held;
}

void TqzPDLineAnnot::WriteCoordinate(int32_t index, double Value, double& held) {
    held = Value;
    TqzPDDictionary* dict = GetDict();
    TqzPDArray* line = ArrayEntry(dict, "L");
    // The held value is kept even when /L is absent or too short; an index outside /L writes
    // nothing.
    if (line == nullptr || index >= line->GetLength()) return;
    WriteArrayNumber(*line, index, index % 2 == 0 ? Value : PageHeight() - Value, false);
    // `dict` is non-null here, because /L was found in it.
    dict->SetIsChanged(true);
}

double TqzPDLineAnnot::GetLeaderLines() {
    // Integers count as well as reals: /LL 15 is as common as /LL 15.0.
    if (FLeaderLines == -1.0) {
        if (TqzPDDictionary* dict = GetDict()) ReadAnnotNumber(dict->LookUp("LL"), FLeaderLines);
    }
    return FLeaderLines;
}

// ---- ink ----

TqzPDInkAnnot::TqzPDInkAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                             core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    // The type is set in the body because FAnnotType belongs to the base class.
    FAnnotType = TqzPDAnnotType::annotInk;
}

TqzPDInkAnnot::TqzPDInkAnnot() { FAnnotType = TqzPDAnnotType::annotInk; }

}  // namespace qz::forms
