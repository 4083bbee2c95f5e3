#pragma once
// The enumerations of the form-field model that the field kinds, the
// page-side writers, the appearance builders and the signatures share.

#include <cstdint>

namespace qz::forms {

enum class TqzFormFieldType : uint8_t { ftText, ftCheckBox, ftRadio, ftButton, ftSignature, ftListBox, ftComboBox };

// /Q 0, 1, 2.
enum class TqzFieldJustification : uint8_t { fjLeftJustified, fjCentered, fjRightJustified };

enum class TqzFormHighlightMode : uint8_t { fmNone, fmInvert, fmOutline, fmPush, fmToggle };

// The widget's rotation, /MK /R 0, 90, 180, 270.
enum class TqzPDFormFieldOrientation : uint8_t { ffo0, ffo90, ffo180, ffo270 };

// The ZapfDingbats mark of check boxes and radio buttons.
enum class TqzSelectionSymbol : uint8_t { csCheck, csCircle, csCross, csDiamond, csSquare, csStar };

// Field flag bits 1 to 3.
enum class TqzAcroFieldPreferencesType : uint8_t { afpdReadOnly, afpdRequired, afpdNoExport };

class TqzAcroFieldPreferences {
public:
    bool Has(TqzAcroFieldPreferencesType value) const { return (FBits & Bit(value)) != 0; }
    void Include(TqzAcroFieldPreferencesType value) { FBits |= Bit(value); }
    void Exclude(TqzAcroFieldPreferencesType value) { FBits &= static_cast<uint8_t>(~Bit(value)); }
    bool Empty() const { return FBits == 0; }
    bool operator==(const TqzAcroFieldPreferences& other) const { return FBits == other.FBits; }

private:
    static uint8_t Bit(TqzAcroFieldPreferencesType value) { return static_cast<uint8_t>(1u << static_cast<unsigned>(value)); }
    uint8_t FBits = 0;
};

// The events of a field's /AA, in the order of their keys E X D U Fo Bl K F V C.
enum class TqzFormFieldActionTriggers : uint8_t {
    fftOnEnter,
    fftOnExit,
    fftMouseDown,
    fftMouseUp,
    fftGotFocus,
    fftLostFocus,
    fftOnKeyPress,
    fftFormat,
    fftValidate,
    fftCalculate
};

// The /SubFilter of a signature: adbe.x509.rsa_sha1, adbe.pkcs7.detached,
// adbe.pkcs7.sha1.
enum class TqzSigSubfilter : uint8_t { sfX509RsaSha1, sfPkcs7Detached, sfPkcs7Sha1 };

// The lines a visible signature shows.
enum class TqzSigDisplayOption : uint8_t { sdoReason, sdoName, sdoDate, sdoLogo, sdoLabels, sdoLocation };

class TqzSigDisplayOptions {
public:
    static TqzSigDisplayOptions All() {
        TqzSigDisplayOptions all;
        all.FBits = 0x3F;
        return all;
    }
    bool Has(TqzSigDisplayOption value) const { return (FBits & Bit(value)) != 0; }
    void Include(TqzSigDisplayOption value) { FBits |= Bit(value); }
    void Exclude(TqzSigDisplayOption value) { FBits &= static_cast<uint8_t>(~Bit(value)); }
    bool Empty() const { return FBits == 0; }
    bool operator==(const TqzSigDisplayOptions& other) const { return FBits == other.FBits; }

private:
    static uint8_t Bit(TqzSigDisplayOption value) { return static_cast<uint8_t>(1u << static_cast<unsigned>(value)); }
    uint8_t FBits = 0;
};

}  // namespace qz::forms

namespace qz::forms::field_flags {

// The bits of a field's /Ff word that the field kinds read and write; the
// comment gives the bit's number (bit n is 2^(n-1)).
inline constexpr int32_t kReadOnly = 1 << 0;          // 1
inline constexpr int32_t kRequired = 1 << 1;          // 2
inline constexpr int32_t kNoExport = 1 << 2;          // 3
inline constexpr int32_t kMultiline = 1 << 12;        // 13
inline constexpr int32_t kPassword = 1 << 13;         // 14
inline constexpr int32_t kNoToggleToOff = 1 << 14;    // 15
inline constexpr int32_t kRadio = 1 << 15;            // 16
inline constexpr int32_t kPushButton = 1 << 16;       // 17
inline constexpr int32_t kCombo = 1 << 17;            // 18
inline constexpr int32_t kEdit = 1 << 18;             // 19
inline constexpr int32_t kSort = 1 << 19;             // 20
inline constexpr int32_t kFileSelect = 1 << 20;       // 21
inline constexpr int32_t kMultiSelect = 1 << 21;      // 22
inline constexpr int32_t kDoNotSpellCheck = 1 << 22;  // 23
inline constexpr int32_t kDoNotScroll = 1 << 23;      // 24
inline constexpr int32_t kComb = 1 << 24;             // 25

}  // namespace qz::forms::field_flags
