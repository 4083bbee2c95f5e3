#pragma once
// The component's view of signatures: what a visible signature shows, the
// values of a signature as read from a document, and the wrapper of a
// signature field. A wrapper borrows the document's model field and is
// usable while the component holds that document.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "forms/fields/FieldTypes.h"

namespace qz::forms {
class TqzPDSignatureField;
}  // namespace qz::forms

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
    TqzSigSubfilter FSubfilter = TqzSigSubfilter::sfPkcs7Sha1;
    double FDateTime = 0;
};

// A signature field of the loaded document.
class TqzPDFFormSignature {
public:
    TqzPDFFormSignature(forms::TqzPDSignatureField& field, int32_t pageNum) : FField(field), FPageNum(pageNum) {}

    forms::TqzFormFieldType GetFieldType() const { return forms::TqzFormFieldType::ftSignature; }
    // The partial name /T.
    std::string GetFieldName() const;
    // The page the field lies on, 1-based.
    int32_t GetPageNum() const { return FPageNum; }
    // The signature verifies over the bytes its byte range names (see the
    // model field's GetIsValid); False for a field without a signature.
    bool GetIsValid() const;
    // Made on first read and kept.
    const TqzPDSignature& GetSignature();
    // Prepares the field to be signed with the PFX file when the document
    // is next saved (the model field's Fill): 8-bit texts, `ADateTime` in
    // days since 1899-12-30 (0: none). The file and password are checked at
    // the save.
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
              const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo);
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, const std::string& AReason,
              const std::string& ALocation, const std::string& AContactInfo) {
        Fill(APFXFileName, APFXPassword, 0, AReason, ALocation, AContactInfo);
    }
    forms::TqzPDSignatureField& GetField() const { return FField; }

private:
    forms::TqzPDSignatureField& FField;
    int32_t FPageNum;
    std::unique_ptr<TqzPDSignature> FSignature;
};

}  // namespace qz::component
