#pragma once
// The component's view of signatures: what a visible signature shows and
// the values of a signature as read from a document. The wrapper of a
// signature field is a form-field kind (FormFieldWrappers.h).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "forms/fields/FieldTypes.h"

namespace qz::component {

// The lines a visible signature shows.
enum class TqzDisplayTextOption : uint8_t { dtoReason, dtoName, dtoDate, dtoLabels, dtoLocation };

class TqzDisplayTextOptions {
public:
    constexpr TqzDisplayTextOptions() = default;
    constexpr TqzDisplayTextOptions(std::initializer_list<TqzDisplayTextOption> members) {
        for (auto m : members) Include(m);
    }
    constexpr bool Contains(TqzDisplayTextOption m) const { return (FBits & Bit(m)) != 0; }
    constexpr void Include(TqzDisplayTextOption m) { FBits = static_cast<uint8_t>(FBits | Bit(m)); }
    constexpr void Exclude(TqzDisplayTextOption m) { FBits = static_cast<uint8_t>(FBits & ~Bit(m)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TqzDisplayTextOptions&) const = default;

private:
    static constexpr uint8_t Bit(TqzDisplayTextOption m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
    uint8_t FBits = 0;
};

// The model's display options for these: member for member, never the logo.
forms::TqzSigDisplayOptions ModelDisplayOptions(TqzDisplayTextOptions options);

using forms::TqzSigSubfilter;

// The values of one signature, copied once from its field.
class TqzPDSignature {
public:
    const std::string& GetAuthor() const { return FAuthor; }
    const std::string& GetContactInfo() const { return FContactInfo; }
    const std::string& GetLocation() const { return FLocation; }
    const std::string& GetReason() const { return FReason; }
    // The signature handler, /Filter.
    const std::string& GetHandler() const { return FHandler; }
    TqzSigSubfilter GetSubFilter() const { return FSubfilter; }
    // Days since 1899-12-30; 0 when the signature names no date.
    double GetDateTime() const { return FDateTime; }

private:
    friend class TqzPDFFormSignature;
    std::string FAuthor;
    std::string FContactInfo;
    std::string FLocation;
    std::string FReason;
    std::string FHandler;
    TqzSigSubfilter FSubfilter = TqzSigSubfilter::sfPkcs7Detached;
    double FDateTime = 0;
};

}  // namespace qz::component
