#pragma once
// TqzPDSignatureField: the form field of a signature (/FT /Sig), whose /V
// is the signature dictionary; TqzPDSignature: the values of one signature,
// read from that dictionary or set before signing. Filling a field gives it a
// visible appearance and a placeholder signature dictionary that reserves
// room in the file, and marks the document for signing; the writer then
// overwrites the placeholder with the real dictionary and the signature.
//
// A field owns its signature values (made on first use) and its appearance
// resources; it borrows its dictionary and document like every field.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/PDElement.h"
#include "core/WriterDocument.h"
#include "forms/fields/PDFormField.h"
#include "forms/signatures/SignatureCheck.h"

namespace qz::core {
class TqzPDIndirectRef;
}  // namespace qz::core

namespace qz::document {
class TqzPDBaseDoc;
class TqzPDResource;
}  // namespace qz::document

namespace qz::platform {
class Stream;
}  // namespace qz::platform

namespace qz::forms {

// The /SubFilter name of a signature format.
const char* SubfilterName(TqzSigSubfilter value);

class TqzPDSignature : public core::TqzPDElement {
public:
    static constexpr const char* kDefaultFilter = "Adobe.PPKLite";
    // New signatures are detached CMS messages with SHA-256: the SHA-1 of
    // adbe.pkcs7.sha1 is open to chosen-prefix collisions, and validators
    // flag it.
    static constexpr TqzSigSubfilter kDefaultSubfilter = TqzSigSubfilter::sfPkcs7Detached;

    // Filter "Adobe.PPKLite", sfPkcs7Detached, clFillFormFields, every
    // display option; everything else empty, 0 or false.
    TqzPDSignature();
    TqzPDSignature(const std::string& author, const std::string& reason, const std::string& location,
                   const std::string& contactInfo, bool certify);

    // 8-bit texts: /Name, /ContactInfo, /Location, /Reason.
    const std::string& GetAuthor() const { return FAuthor; }
    void SetAuthor(const std::string& value) { FAuthor = value; }
    const std::string& GetContactInfo() const { return FContactInfo; }
    void SetContactInfo(const std::string& value) { FContactInfo = value; }
    const std::string& GetLocation() const { return FLocation; }
    void SetLocation(const std::string& value) { FLocation = value; }
    const std::string& GetReason() const { return FReason; }
    void SetReason(const std::string& value) { FReason = value; }
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    bool GetCertifyDocument() const { return FCertifyDocument; }
    void SetCertifyDocument(bool value) { FCertifyDocument = value; }
    // The handler, /Filter.
    const std::string& GetFilter() const { return FFilter; }
    void SetFilter(const std::string& value) { FFilter = value; }
    // The form, as read or as asked for; sfX509RsaSha1 is signed as
    // sfPkcs7Detached (a bare RSA signature over SHA-1 is not made).
    TqzSigSubfilter GetSubfilter() const { return FSubfilter; }
    // Asks for the form of the next signature made with these values.
    void SetSubfilter(TqzSigSubfilter value) {
        FSubfilter = value;
        FSubfilterChosen = true;
    }
    // The form was asked for with SetSubfilter, not only read.
    bool GetSubfilterChosen() const { return FSubfilterChosen; }
    // The /SubFilter name of a signature dictionary: kept as read, and the
    // form it names taken when it is one of TqzSigSubfilter's.
    void ReadSubfilter(const std::string& name);
    // The /SubFilter name as read; empty when none was.
    const std::string& GetSubfilterName() const { return FSubfilterName; }
    core::TqzSigCertLevel GetCerificationLevel() const { return FCerificationLevel; }
    void SetCerificationLevel(core::TqzSigCertLevel value) { FCerificationLevel = value; }
    const std::string& GetPFXPassword() const { return FPFXPassword; }
    void SetPFXPassword(const std::string& value) { FPFXPassword = value; }
    // The PFX file that signs; signing happens only when it is not empty.
    const std::string& GetPFXFileName() const { return FPFXFileName; }
    void SetPFXFileName(const std::string& value) { FPFXFileName = value; }
    // Days since 1899-12-30, the time as the fraction; 0 for none.
    double GetDateTime() const { return FDateTime; }
    void SetDateTime(double value) { FDateTime = value; }
    // The four numbers of /ByteRange.
    void GetByteOffset(uint32_t& first, uint32_t& second, uint32_t& third, uint32_t& fourth) const;
    void SetByteOffset(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
    TqzSigDisplayOptions GetSigDispOptions() const { return FSigDispOptions; }
    void SetSigDispOptions(TqzSigDisplayOptions value) { FSigDispOptions = value; }
    // The bytes of /Contents as read (the decoded string).
    const std::string& GetSignatureContents() const { return FSignatureContents; }
    void SetSignatureContents(const std::string& value) { FSignatureContents = value; }
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }

    // The /ByteRange read had exactly four numbers that fit 32 bits; a
    // signature without a sound range never verifies.
    bool GetHasByteRange() const { return FHasByteRange; }
    void SetHasByteRange(bool value) { FHasByteRange = value; }

private:
    std::string FAuthor;
    std::string FContactInfo;
    std::string FLocation;
    std::string FReason;
    std::string FName;
    bool FCertifyDocument = false;
    std::string FFilter = kDefaultFilter;
    TqzSigSubfilter FSubfilter = kDefaultSubfilter;
    bool FSubfilterChosen = false;
    std::string FSubfilterName;
    core::TqzSigCertLevel FCerificationLevel = core::TqzSigCertLevel::clFillFormFields;
    std::string FPFXPassword;
    std::string FPFXFileName;
    double FDateTime = 0;
    uint32_t FOffset1 = 0;
    uint32_t FOffset2 = 0;
    uint32_t FOffset3 = 0;
    uint32_t FOffset4 = 0;
    TqzSigDisplayOptions FSigDispOptions = TqzSigDisplayOptions::All();
    std::string FSignatureContents;
    bool FVisible = false;
    bool FHasByteRange = false;
};

// A list of signature values, owned.
class TqzPDSignatures {
public:
    void Add(std::unique_ptr<TqzPDSignature> item) { FItems.push_back(std::move(item)); }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // None out of range.
    TqzPDSignature* GetItem(int32_t index) const;

private:
    std::vector<std::unique_ptr<TqzPDSignature>> FItems;
};

class TqzPDSignatureField;

// How signatures are checked, which the forms layer's signing set-up
// (RegisterFormsFactories) registers: a program that only reads and draws
// registers none, and leaves the cryptography out; its signatures then
// read as not valid, saying why.
using TqzSignatureChecker = std::function<TqzSignatureCheck(
    platform::Stream& file, const std::string& subFilter, const std::string& contents,
    const std::vector<int64_t>& byteRange)>;
TqzSignatureChecker& SignatureChecker();

// A list of signature fields, borrowed from the document's store.
class TqzPDSignatureFields {
public:
    void Add(TqzPDSignatureField* item) { FItems.push_back(item); }
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // None out of range.
    TqzPDSignatureField* GetItem(int32_t index) const;

private:
    std::vector<TqzPDSignatureField*> FItems;
};

class TqzPDSignatureField : public TqzPDFormField {
public:
    // The blanks of the placeholder's name: room for the signature
    // dictionary's texts, the 15000 digits of the signature and the byte
    // range. Longer texts get a longer placeholder.
    static constexpr size_t kPlaceholderBlanks = 15500;

    TqzPDSignatureField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject);
    // A new field for a page: no dictionary.
    TqzPDSignatureField();
    ~TqzPDSignatureField() override;

    // A new, empty signature field; nothing is copied.
    std::unique_ptr<TqzPDFormField> Clone() override { return std::make_unique<TqzPDSignatureField>(); }

    // Prepares signing: the signature values (PFX file, password, date,
    // reason, location, contact info), the visible appearance when the field
    // has a rectangle with width and height, a new placeholder as /V, and the
    // document marked for signing. The PFX file is read when the document is
    // saved. ADateTime as TqzPDSignature::GetDateTime, 0 for none.
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
              const std::string& AReason, const std::string& ALocation, const std::string& AContactInfo);
    void Fill(const std::string& APFXFileName, const std::string& APFXPassword, const std::string& AReason,
              const std::string& ALocation, const std::string& AContactInfo) {
        Fill(APFXFileName, APFXPassword, 0, AReason, ALocation, AContactInfo);
    }

    // The signature values, made on first use: the defaults, then what the
    // field's /V dictionary holds. Later calls give the same object.
    TqzPDSignature& GetSignature();
    // True only when CheckSignature finds the signature valid: the message
    // in /Contents verifies with the certificate it carries and signs the
    // digest of the two /ByteRange parts of the loaded file, and those parts
    // start the file and leave out exactly the /Contents string. Trust in
    // the signer is not judged; bytes added after the second part (a later
    // update) are reported by CheckSignature, not here.
    bool GetIsValid();
    // The full verdict, with the reason and whether the signature covers
    // the whole file.
    TqzSignatureCheck CheckSignature();

    // /MK /CA.
    const std::string& GetNormalCaption();
    void SetNormalCaption(const std::string& Value);
    // As set (or by Fill); a field read from a file that was not given a
    // value is visible when its rectangle has width and height.
    bool GetVisible();
    void SetVisible(bool Value) {
        FVisible = Value;
        FVisibleSet = true;
    }

    // The resources of the field's normal appearance (/AP /N /Resources),
    // made on first use; none when /AP /N is not a stream with resources.
    document::TqzPDResource* GetResource();

    // A new placeholder signature dictionary: an indirect object of the
    // document with the one entry /Veltrano, a name of blanks; the
    // signature values are copied into the document's signing settings.
    // Returns a reference to it; none without a document.
    std::unique_ptr<core::TqzPDIndirectRef> CreateSigDictionary(const TqzPDSignature& signature);

private:
    std::string FNormalCaption;
    bool FVisible = false;
    bool FVisibleSet = false;
    bool FIsBlank = false;
    std::unique_ptr<TqzPDSignature> FSignature;
    std::unique_ptr<document::TqzPDResource> FResource;
};

// A new placeholder signature dictionary entered in `base` (the field's
// CreateSigDictionary), for callers that hold a field without a document.
std::unique_ptr<core::TqzPDIndirectRef> CreateSigDictionary(document::TqzPDBaseDoc& base,
                                                            const TqzPDSignature& signature);

}  // namespace qz::forms
