#pragma once
// The types both form-field wrapper families of the component share: the
// component's field kinds, the border attribute, the annotation-flag set as
// callers see it, the justification, orientation and trigger enumerations,
// the font description, and the colour helpers that translate between
// platform colours and the model's colour values.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "component/AnnotationWrappers.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/fields/FieldTypes.h"
#include "platform/Graphics.h"

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::forms {
class TqzPDFormField;
}  // namespace qz::forms

namespace qz::component {

// The component's field kinds; ftChoice is never handed out.
enum class TqzPDFFormFieldType : uint8_t {
    ftText,
    ftCheckBox,
    ftRadio,
    ftButton,
    ftSignature,
    ftChoice,
    ftListBox,
    ftComboBox
};

// The component's kind of a model field kind, member for member by name.
TqzPDFFormFieldType ComponentFieldType(forms::TqzFormFieldType type);

// Read-only, required and no-export: the model's set as it stands.
using TqzAcroFieldPreferences = forms::TqzAcroFieldPreferences;
using TqzAcroFieldPreferencesType = forms::TqzAcroFieldPreferencesType;
// The widget's rotation.
using TqzPDFormFieldOrientation = forms::TqzPDFormFieldOrientation;
// Stored as their ordinals 0 to 9 in a field's trigger list.
using TqzFormFieldActionTriggers = forms::TqzFormFieldActionTriggers;

// The quadding /Q 0, 1, 2.
enum class TqzPDFieldJustification : uint8_t { fjLeftJustified, fjCentered, fjRightJustified };

TqzPDFieldJustification ComponentJustification(forms::TqzFieldJustification value);
forms::TqzFieldJustification ModelJustification(TqzPDFieldJustification value);

// The annotation flags of a field's widget as callers set them.
enum class TqzAdditionalPreference : uint8_t {
    afpInvisible,
    afpHidden,
    afpPrint,
    afpNoPrint,
    afpNoZoom,
    afpNoRotate,
    afpNoView,
    afpReadOnlyAnnots,
    afpLocked,
    afpToggleNoView
};

class TqzAdditionalPreferences {
public:
    constexpr TqzAdditionalPreferences() = default;
    constexpr TqzAdditionalPreferences(std::initializer_list<TqzAdditionalPreference> members) {
        for (auto m : members) Include(m);
    }
    constexpr bool Contains(TqzAdditionalPreference m) const { return (FBits & Bit(m)) != 0; }
    constexpr void Include(TqzAdditionalPreference m) { FBits = static_cast<uint16_t>(FBits | Bit(m)); }
    constexpr void Exclude(TqzAdditionalPreference m) { FBits = static_cast<uint16_t>(FBits & ~Bit(m)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TqzAdditionalPreferences&) const = default;

private:
    static constexpr uint16_t Bit(TqzAdditionalPreference m) {
        return static_cast<uint16_t>(1u << static_cast<unsigned>(m));
    }
    uint16_t FBits = 0;
};

// What the model's annotation flags read as: afPrint gives afpPrint, its
// absence afpNoPrint; afLocked and afLockedContents both give afpLocked,
// unless `ignoreLockedContents` (the single-class field wrapper reads only
// afLocked).
TqzAdditionalPreferences PreferencesOfFlags(forms::TqzPDAnnotFlags flags, bool ignoreLockedContents = false);
// The flags a set writes: all ten replaced. afpNoPrint writes nothing (no
// afPrint is its meaning); afpLocked writes afLocked and afLockedContents.
forms::TqzPDAnnotFlags FlagsOfPreferences(TqzAdditionalPreferences preferences);
// The same two through a model field; nothing is written without one.
TqzAdditionalPreferences GetAdditionalPreferences(forms::TqzPDFormField* field, bool ignoreLockedContents = false);
void SetAdditionalPreferences(forms::TqzPDFormField* field, TqzAdditionalPreferences preferences);

// The field's own /Ff word, all 32 bits; `inherited` (the model's word, read
// through /Parent) without one, so that a word written back keeps the kind
// and flags the field takes from its ancestors.
int32_t OwnFieldFlags(const core::TqzPDDictionary& dict, int32_t inherited);

// The border of a field's widget. Unbound (parameterless constructor) the
// two properties are plain values; bound to a model field they read and
// write that field's border width and style, and the held values play no
// part. A bound attribute borrows its field.
class TqzBorderAttribute {
public:
    TqzBorderAttribute() = default;
    explicit TqzBorderAttribute(forms::TqzPDFormField* AFormField) : FFormField(AFormField) {}

    double GetBorderWidth() const;
    void SetBorderWidth(double value);
    TqzAnnotBorderStyle GetBorderStyle() const;
    void SetBorderStyle(TqzAnnotBorderStyle value);
    forms::TqzPDFormField* GetFormField() const { return FFormField; }

private:
    double FBorderWidth = 1.0;
    TqzAnnotBorderStyle FBorderStyle = TqzAnnotBorderStyle::bsSolid;
    forms::TqzPDFormField* FFormField = nullptr;
};

forms::TqzAnnotBorderStyle ModelBorderStyle(TqzAnnotBorderStyle value);
TqzAnnotBorderStyle ComponentBorderStyle(forms::TqzAnnotBorderStyle value);

// A field's font as the component describes it.
struct TqzFontInfo {
    std::string Name;
    // The platform's text of the colour: "clBlack", "clRed", ... or "$00BBGGRR".
    std::string Color;
    double ActualSize = 0;
};

// Platform colours whose high bit is set stand for a system colour (the low
// byte its index).
inline constexpr platform::TColor kSystemColorBit = 0x80000000u;
// The system colour of a button's face, index 15.
inline constexpr platform::TColor clBtnFace = kSystemColorBit | 15u;

// The colour's red, green and blue, a system colour resolved to its screen
// colour; clNone and clDefault answer their own bytes.
platform::TColor ColorToRGB(platform::TColor color);
// The platform's identifier of a colour ("clBlack", "clBtnFace", ...) or,
// for a colour without one, "$" and eight hexadecimal digits.
std::string ColorToString(platform::TColor color);
// DeviceRGB with the colour's red, green and blue bytes over 255; system
// colours resolved first.
document::TqzPDColorValue ColorValueOf(platform::TColor color);
// A model colour as red, green and blue, each times 255 and rounded
// (clamped to a byte): grey g as g, g, g; CMYK converted; otherwise the
// first three components.
platform::TColor ColorOfValue(const document::TqzPDColorValue& value);
// A field background as read: white for a DeviceGray colour, else ColorOfValue.
platform::TColor BackgroundColorOfValue(const document::TqzPDColorValue& value);

}  // namespace qz::component
