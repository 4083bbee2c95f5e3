/*
 * Supplies the conversions the form-field wrappers apply between model and component values. These
 * cover field kinds, justification and border style, annotation flags versus the preference set,
 * the /Ff word, the border attribute's bound and unbound storage, and colours. Flags and
 * preferences are translated through the single kOneToOne table in both directions, with print and
 * locked handled separately on each side. Colours go to the model as DeviceRGB through ColorToRGB
 * and ColorValueOf, and come back through ColorOfValue, which converts grey and CMYK spaces;
 * BackgroundColorOfValue wraps it for backgrounds.
 */
#include "component/FormFieldTypes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "forms/fields/PDFormField.h"
#include "platform/Rounding.h"
#include "platform/SystemColors.h"

namespace qz::component {

using forms::TqzPDAnnotFlag;
using forms::TqzPDAnnotFlags;
using AP = TqzAdditionalPreference;

TqzPDFFormFieldType ComponentFieldType(forms::TqzFormFieldType type) {
    // Members are matched by name rather than by ordinal, because the component enumeration has
    // ftChoice between ftSignature and ftListBox.
    switch (type) {
        case forms::TqzFormFieldType::ftText: return TqzPDFFormFieldType::ftText;
        case forms::TqzFormFieldType::ftCheckBox: return TqzPDFFormFieldType::ftCheckBox;
        case forms::TqzFormFieldType::ftRadio: return TqzPDFFormFieldType::ftRadio;
        case forms::TqzFormFieldType::ftButton: return TqzPDFFormFieldType::ftButton;
        case forms::TqzFormFieldType::ftSignature: return TqzPDFFormFieldType::ftSignature;
        case forms::TqzFormFieldType::ftListBox: return TqzPDFFormFieldType::ftListBox;
        case forms::TqzFormFieldType::ftComboBox: return TqzPDFFormFieldType::ftComboBox;
    }
    // This is reached only for a value outside the listed enumerators, which then reads as a text
    // field.
    return TqzPDFFormFieldType::ftText;
}

TqzPDFieldJustification ComponentJustification(forms::TqzFieldJustification value) {
    // The plain cast relies on both enumerations listing left, centred and right in the same
    // order.
    return static_cast<TqzPDFieldJustification>(value);
}
forms::TqzFieldJustification ModelJustification(TqzPDFieldJustification value) {
    return static_cast<forms::TqzFieldJustification>(value);
}

namespace {

// The flags that map one to one onto a preference.
constexpr std::array<std::pair<TqzPDAnnotFlag, AP>, 8> kOneToOne = {{
    {TqzPDAnnotFlag::afInvisible, AP::afpInvisible},
    {TqzPDAnnotFlag::afHidden, AP::afpHidden},
    {TqzPDAnnotFlag::afNoZoom, AP::afpNoZoom},
    {TqzPDAnnotFlag::afNoRotate, AP::afpNoRotate},
    {TqzPDAnnotFlag::afNoView, AP::afpNoView},
    {TqzPDAnnotFlag::afReadOnly, AP::afpReadOnlyAnnots},
    {TqzPDAnnotFlag::afLocked, AP::afpLocked},
    {TqzPDAnnotFlag::afToggleNoView, AP::afpToggleNoView},
}};

}  // namespace

// afpPrint and afpNoPrint come out mutually exclusive: exactly one is always set. For example,
// flags {afPrint, afLockedContents} read as {afpPrint} when ignoreLockedContents is true, and as
// {afpPrint, afpLocked} when it is false.
TqzAdditionalPreferences PreferencesOfFlags(TqzPDAnnotFlags flags, bool ignoreLockedContents) {
    TqzAdditionalPreferences preferences;
    for (const auto& [flag, preference] : kOneToOne)
        if (flags.Contains(flag)) preferences.Include(preference);
    preferences.Include(flags.Contains(TqzPDAnnotFlag::afPrint) ? AP::afpPrint : AP::afpNoPrint);
    if (!ignoreLockedContents && flags.Contains(TqzPDAnnotFlag::afLockedContents)) preferences.Include(AP::afpLocked);
    return preferences;
}

TqzPDAnnotFlags FlagsOfPreferences(TqzAdditionalPreferences preferences) {
    TqzPDAnnotFlags flags;
    for (const auto& [flag, preference] : kOneToOne)
        if (preferences.Contains(preference)) flags.Include(flag);
    // afpNoPrint needs no branch, because leaving afPrint out already expresses it.
    if (preferences.Contains(AP::afpPrint)) flags.Include(TqzPDAnnotFlag::afPrint);
    // afpLocked has already produced afLocked through the table. Adding afLockedContents means a
    // locked field stays locked under either reading of ignoreLockedContents.
    if (preferences.Contains(AP::afpLocked)) flags.Include(TqzPDAnnotFlag::afLockedContents);
    return flags;
}

TqzAdditionalPreferences GetAdditionalPreferences(forms::TqzPDFormField* field, bool ignoreLockedContents) {
    if (field == nullptr) return {};
    return PreferencesOfFlags(field->GetFlags(), ignoreLockedContents);
}

void SetAdditionalPreferences(forms::TqzPDFormField* field, TqzAdditionalPreferences preferences) {
    // The flag set is replaced wholesale, so any flag the preference set cannot express is not
    // preserved by this write.
    if (field != nullptr) field->SetFlags(FlagsOfPreferences(preferences));
}

int32_t OwnFieldFlags(const core::TqzPDDictionary& dict, int32_t inherited) {
    const core::TqzPDBaseObject* word = dict.LookUp("Ff");
    // A missing /Ff, or one that is not an integer, gives back the inherited word unchanged.
    if (word == nullptr || !word->IsInteger()) return inherited;
    // The mask and the unsigned step keep all 32 bits, so a word with bit 31 set comes back as a
    // negative int32 rather than being clamped.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<const core::TqzPDInteger*>(word)->GetValue() & 0xFFFFFFFF));
}

forms::TqzAnnotBorderStyle ModelBorderStyle(TqzAnnotBorderStyle value) {
    return static_cast<forms::TqzAnnotBorderStyle>(value);
}
TqzAnnotBorderStyle ComponentBorderStyle(forms::TqzAnnotBorderStyle value) {
    return static_cast<TqzAnnotBorderStyle>(value);
}

double TqzBorderAttribute::GetBorderWidth() const {
    // Once bound, the held FBorderWidth is neither read nor updated. It keeps its initial 1.0
    // while the model field carries the real width.
    return FFormField != nullptr ? FFormField->GetBorderWidth() : FBorderWidth;
}
void TqzBorderAttribute::SetBorderWidth(double value) {
    if (FFormField != nullptr)
        FFormField->SetBorderWidth(value);
    else
        FBorderWidth = value;
}
TqzAnnotBorderStyle TqzBorderAttribute::GetBorderStyle() const {
    // Style follows the same rule as width: the model field when bound, the held value otherwise.
    return FFormField != nullptr ? ComponentBorderStyle(FFormField->GetBorderStyle()) : FBorderStyle;
}
void TqzBorderAttribute::SetBorderStyle(TqzAnnotBorderStyle value) {
    if (FFormField != nullptr)
        FFormField->SetBorderStyle(ModelBorderStyle(value));
    else
        FBorderStyle = value;
}

namespace {

struct ColorName {
    platform::TColor Color;
    const char* Name;
};

// The platform's colour identifiers: the sixteen standard colours, four
// more, the system colours and the two special values.
constexpr std::array<ColorName, 52> kColorNames = {{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {kSystemColorBit | 0, "clScrollBar"},
    {kSystemColorBit | 1, "clBackground"},
    {kSystemColorBit | 2, "clActiveCaption"},
    {kSystemColorBit | 3, "clInactiveCaption"},
    {kSystemColorBit | 4, "clMenu"},
    {kSystemColorBit | 5, "clWindow"},
    {kSystemColorBit | 6, "clWindowFrame"},
    {kSystemColorBit | 7, "clMenuText"},
    {kSystemColorBit | 8, "clWindowText"},
    {kSystemColorBit | 9, "clCaptionText"},
    {kSystemColorBit | 10, "clActiveBorder"},
    {kSystemColorBit | 11, "clInactiveBorder"},
    {kSystemColorBit | 12, "clAppWorkSpace"},
    {kSystemColorBit | 13, "clHighlight"},
    {kSystemColorBit | 14, "clHighlightText"},
    {kSystemColorBit | 15, "clBtnFace"},
    {kSystemColorBit | 16, "clBtnShadow"},
    {kSystemColorBit | 17, "clGrayText"},
    {kSystemColorBit | 18, "clBtnText"},
    {kSystemColorBit | 19, "clInactiveCaptionText"},
    {kSystemColorBit | 20, "clBtnHighlight"},
    {kSystemColorBit | 21, "cl3DDkShadow"},
    {kSystemColorBit | 22, "cl3DLight"},
    {kSystemColorBit | 23, "clInfoText"},
    {kSystemColorBit | 24, "clInfoBk"},
    {kSystemColorBit | 26, "clHotLight"},
    {kSystemColorBit | 27, "clGradientActiveCaption"},
    {kSystemColorBit | 28, "clGradientInactiveCaption"},
    {kSystemColorBit | 29, "clMenuHighlight"},
    {kSystemColorBit | 30, "clMenuBar"},
    {platform::clNone, "clNone"},
    {0x20000000, "clDefault"},
}};

uint8_t ComponentByte(double value) {
    // Out-of-range components clamp to a byte. For example, 1.2 × 255 = 306 becomes 255, and a
    // negative product becomes 0; exact halves round to even.
    return static_cast<uint8_t>(std::clamp(platform::RoundHalfEven(value * 255.0), 0, 255));
}

}  // namespace

platform::TColor ColorToRGB(platform::TColor color) {
    if ((color & kSystemColorBit) == 0) return color;
    // Only the low byte indexes the system colour, so any bits between it and the high bit are
    // ignored.
    return platform::GetSysColor(color & 0xFFu);
}

std::string ColorToString(platform::TColor color) {
    // The first entry with an equal value wins.
    for (const ColorName& entry : kColorNames)
        if (entry.Color == color) return entry.Name;
    char text[16];
    // For example, 0x00123456 prints as "$00123456", always eight digits in upper case.
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
    return text;
}

document::TqzPDColorValue ColorValueOf(platform::TColor color) {
    const platform::TColor rgb = ColorToRGB(color);
    document::TqzPDColorValue value;
    value.ColorSpace = document::TqzPDColorSpaceType::DeviceRGB;
    value.Value[0] = platform::RedOf(rgb) / 255.0;
    value.Value[1] = platform::GreenOf(rgb) / 255.0;
    value.Value[2] = platform::BlueOf(rgb) / 255.0;
    // The fourth slot has no meaning in DeviceRGB and is zeroed.
    value.Value[3] = 0;
    return value;
}

platform::TColor ColorOfValue(const document::TqzPDColorValue& value) {
    const double* v = value.Value;
    double red = v[0], green = v[1], blue = v[2];
    // Taking the first three components whatever the space would read a
    // grey 0.5 as dark red and a CMYK colour's C, M, Y as red, green, blue.
    switch (value.ColorSpace) {
        // For example, grey 0.5 gives 0.5 × 255 = 127.5, which rounds half-even to 128 on each
        // channel, producing 0x808080.
        case document::TqzPDColorSpaceType::DeviceGray: green = blue = red; break;
        case document::TqzPDColorSpaceType::DeviceCMYK:
            // For example, C=1, M=0, Y=0, K=0 gives red 0, green 1 and blue 1. The result is
            // 0xFFFF00, with blue in the high byte.
            red = (1 - v[0]) * (1 - v[3]);
            green = (1 - v[1]) * (1 - v[3]);
            blue = (1 - v[2]) * (1 - v[3]);
            break;
        case document::TqzPDColorSpaceType::Transparent:
        case document::TqzPDColorSpaceType::DeviceRGB: break;
    }
    // Red sits in the low byte and blue in the third, matching the layout kColorNames uses.
    return static_cast<platform::TColor>(ComponentByte(red)) | static_cast<platform::TColor>(ComponentByte(green)) << 8 |
           static_cast<platform::TColor>(ComponentByte(blue)) << 16;
}

platform::TColor BackgroundColorOfValue(const document::TqzPDColorValue& value) {
    // A grey background reads as white whatever its level; every other space goes through the
    // normal conversion.
    if (value.ColorSpace == document::TqzPDColorSpaceType::DeviceGray) return platform::clWhite;
    return ColorOfValue(value);
}

}  // namespace qz::component
