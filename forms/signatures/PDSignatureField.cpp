#include "forms/signatures/PDSignatureField.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReader.h"
#include "core/SaveContext.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDResource.h"
#include "forms/fields/FieldAppearance.h"
#include "forms/signatures/PKCS7.h"
#include "forms/signatures/SignatureAppearance.h"
#include "forms/signatures/SigningService.h"

namespace qz::forms {

namespace {

// What the writer puts over the placeholder besides the settings' texts:
// "/Type /Sig /Filter /" and " /SubFilter /adbe.pkcs7.sha1" (48), " /Contents<"
// (11), the signature's 15000 digits and ">", and the byte range with four
// 10-digit numbers (47); the placeholder's own "/Veltrano /" and closing blank
// (12) count as room.
constexpr size_t kSignatureTextFixed = 48 + 11 + 15001 + 47 - 12;
// A date: "/M (D:YYYYMMDDHHMMSS)", or its encrypted hexadecimal form.
constexpr size_t kDateText = 21;
constexpr size_t kEncryptedDateText = 4 + 2 * (16 + 32);
// A text: its key, blank and brackets; escaping at most doubles it; an
// encrypted one is hexadecimal with up to 32 bytes of cipher padding.
constexpr size_t kTextKey = 16;
constexpr size_t kCipherPadding = 32;
// The gap between the two byte ranges holds the /Contents string; a signed
// message is a few KiB, so a far larger gap is not a signature's.
constexpr int64_t kMaxContentsGap = int64_t{1} << 20;
// Blocks in which the signed byte ranges are read and digested.
constexpr int64_t kHashBlock = 64 * 1024;
// The SHA-1 digest the signed-data message carries.
constexpr size_t kDigestLength = 20;

// The placeholder's value: a name of blanks written as blanks (an escaped
// blank is three characters, and what the writer leaves over of the room
// must stay white space). It reads back as an empty name.
class TqzPlaceholderName : public core::TqzPDName {
public:
    explicit TqzPlaceholderName(size_t blanks) : core::TqzPDName(std::string_view()) {
        SetName(std::string(blanks, ' '));
    }

protected:
    void WriteText(core::TqzSaveContext& context) override {
        context.Write("/");
        context.Write(GetValue());
    }
};

// Days since 1899-12-30 of a date read from /M.
double DateToDateTime(const core::TqzDate& date) {
    using namespace std::chrono;
    const year_month_day ymd{year{date.Year}, month{date.Month}, day{date.Day}};
    if (!ymd.ok()) return 0;
    const auto whole = (sys_days{ymd} - sys_days{1899y / December / 30}).count();
    const double time = (date.Hour * 3600.0 + date.Minute * 60.0 + date.Second) / 86400.0;
    // Before 1899-12-30 the fraction still counts forwards in the day.
    return static_cast<double>(whole) + (whole < 0 ? -time : time);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

// The bytes of a hexadecimal string "<...>" (white space allowed, an odd
// last digit taken as followed by 0); false for anything else.
bool DecodeHexString(const std::string& text, std::string& bytes) {
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return false;
    bytes.clear();
    int high = -1;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (IsWhite(text[i])) continue;
        const int value = HexValue(text[i]);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + value));
            high = -1;
        }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high * 16));
    return true;
}

// The length of the DER (or BER) element that starts `bytes`: the signed
// message, without the zeros that pad it to the reserved room. The whole
// input when the length is indefinite; 0 when it is not one element.
size_t MessageLength(const std::string& bytes) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x30) return 0;
    const auto first = static_cast<uint8_t>(bytes[1]);
    if (first < 0x80) return bytes.size() >= 2 + size_t{first} ? 2 + size_t{first} : 0;
    if (first == 0x80) return bytes.size();
    const size_t count = first & 0x7F;
    // Four length bytes cover any message that could stand in a file.
    if (count > 4 || bytes.size() < 2 + count) return 0;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(bytes[2 + i]);
    const size_t total = 2 + count + length;
    return total <= bytes.size() ? total : 0;
}

// Reads `count` bytes at `offset` of `file` into the digest; false when the
// file is shorter.
bool DigestRange(platform::Stream& file, int64_t offset, int64_t count, TqzSha1Digest& digest) {
    std::string block;
    file.SetPosition(offset);
    while (count > 0) {
        const int64_t want = std::min(count, kHashBlock);
        block.resize(static_cast<size_t>(want));
        if (file.Read(block.data(), want) != want) return false;
        digest.Update(block.data(), block.size());
        count -= want;
    }
    return true;
}

// The placeholder's blanks: the default room, or more when the settings'
// texts need it.
size_t PlaceholderBlanks(const TqzPDSignature& signature, bool encrypts) {
    size_t needed = kSignatureTextFixed + signature.GetFilter().size() * 3;
    if (signature.GetDateTime() != 0) needed += encrypts ? kEncryptedDateText : kDateText;
    for (const std::string* text : {&signature.GetAuthor(), &signature.GetReason(), &signature.GetLocation(),
                                    &signature.GetContactInfo()}) {
        if (!text->empty()) needed += kTextKey + 2 * (text->size() + (encrypts ? kCipherPadding : 0));
    }
    return std::max(TqzPDSignatureField::kPlaceholderBlanks, needed);
}

}  // namespace

const char* SubfilterName(TqzSigSubfilter value) {
    switch (value) {
        case TqzSigSubfilter::sfX509RsaSha1:
            return "adbe.x509.rsa_sha1";
        case TqzSigSubfilter::sfPkcs7Detached:
            return "adbe.pkcs7.detached";
        case TqzSigSubfilter::sfPkcs7Sha1:
            break;
    }
    return "adbe.pkcs7.sha1";
}

// ---- signature values ----

TqzPDSignature::TqzPDSignature() : core::TqzPDElement(nullptr, nullptr, nullptr) {}

TqzPDSignature::TqzPDSignature(const std::string& author, const std::string& reason, const std::string& location,
                               const std::string& contactInfo, bool certify)
    : TqzPDSignature() {
    FAuthor = author;
    FReason = reason;
    FLocation = location;
    FContactInfo = contactInfo;
    FCertifyDocument = certify;
}

void TqzPDSignature::GetByteOffset(uint32_t& first, uint32_t& second, uint32_t& third, uint32_t& fourth) const {
    first = FOffset1;
    second = FOffset2;
    third = FOffset3;
    fourth = FOffset4;
}

void TqzPDSignature::SetByteOffset(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    FOffset1 = first;
    FOffset2 = second;
    FOffset3 = third;
    FOffset4 = fourth;
}

TqzPDSignature* TqzPDSignatures::GetItem(int32_t index) const {
    return index >= 0 && index < GetCount() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TqzPDSignatureField* TqzPDSignatureFields::GetItem(int32_t index) const {
    return index >= 0 && index < GetCount() ? FItems[static_cast<size_t>(index)] : nullptr;
}

// ---- the field ----

TqzPDSignatureField::TqzPDSignatureField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         core::TqzPDBaseObject* ABaseObject)
    : TqzPDFormField(AParentDoc, AParentElement, ABaseObject) {
    FFieldType = TqzFormFieldType::ftSignature;
}

TqzPDSignatureField::TqzPDSignatureField() { FFieldType = TqzFormFieldType::ftSignature; }

TqzPDSignatureField::~TqzPDSignatureField() = default;

TqzPDSignature& TqzPDSignatureField::GetSignature() {
    if (FSignature) return *FSignature;
    FSignature = std::make_unique<TqzPDSignature>();
    core::TqzPDDictionary* dict = GetDict();
    auto* value = dict ? dynamic_cast<core::TqzPDDictionary*>(dict->LookUp("V")) : nullptr;
    if (!value) return *FSignature;
    TqzPDSignature& s = *FSignature;
    const auto text = [&](const char* key, void (TqzPDSignature::*set)(const std::string&)) {
        const core::TqzPDBaseObject* entry = value->LookUp(key);
        if (entry && entry->IsString()) (s.*set)(FieldTextOf(entry));
    };
    text("Name", &TqzPDSignature::SetAuthor);
    text("Reason", &TqzPDSignature::SetReason);
    text("Location", &TqzPDSignature::SetLocation);
    text("ContactInfo", &TqzPDSignature::SetContactInfo);
    if (const auto* filter = dynamic_cast<const core::TqzPDName*>(value->LookUp("Filter"))) {
        s.SetFilter(filter->GetValue());
    }
    if (const auto* date = dynamic_cast<const core::TqzPDString*>(value->LookUp("M"))) {
        s.SetDateTime(DateToDateTime(core::PDFStringToDate(date->GetBytes())));
    }
    if (const auto* contents = dynamic_cast<const core::TqzPDString*>(value->LookUp("Contents"))) {
        s.SetSignatureContents(contents->GetBytes());
    }
    if (const auto* subfilter = dynamic_cast<const core::TqzPDName*>(value->LookUp("SubFilter"))) {
        for (TqzSigSubfilter kind : {TqzSigSubfilter::sfX509RsaSha1, TqzSigSubfilter::sfPkcs7Detached,
                                     TqzSigSubfilter::sfPkcs7Sha1}) {
            if (subfilter->GetValue() == SubfilterName(kind)) s.SetSubfilter(kind);
        }
    }
    if (const auto* range = dynamic_cast<const core::TqzPDArray*>(value->LookUp("ByteRange"))) {
        uint32_t offsets[4] = {0, 0, 0, 0};
        bool sound = range->GetLength() == 4;
        for (int32_t i = 0; sound && i < 4; ++i) {
            const auto* number = dynamic_cast<const core::TqzPDInteger*>(range->Get(i));
            sound = number && number->GetValue() >= 0 && number->GetValue() <= std::numeric_limits<uint32_t>::max();
            if (sound) offsets[i] = static_cast<uint32_t>(number->GetValue());
        }
        if (sound) s.SetByteOffset(offsets[0], offsets[1], offsets[2], offsets[3]);
        s.SetHasByteRange(sound);
    }
    return s;
}

bool TqzPDSignatureField::GetIsValid() {
    const TqzPDSignature& s = GetSignature();
    // Only the form whose message carries the digest can be checked here.
    if (s.GetSignatureContents().empty() || s.GetSubfilter() != TqzSigSubfilter::sfPkcs7Sha1 ||
        !s.GetHasByteRange()) {
        return false;
    }
    document::TqzPDDocument* doc = GetDocument();
    document::TqzPDBaseDoc* base = doc ? doc->GetBaseDoc() : nullptr;
    core::TqzPDReader* reader = base ? base->GetReader() : nullptr;
    platform::Stream* file = reader ? reader->GetFileStream() : nullptr;
    if (!file) return false;
    uint32_t o1 = 0, o2 = 0, o3 = 0, o4 = 0;
    s.GetByteOffset(o1, o2, o3, o4);
    // The reader goes on reading objects from the same stream.
    const int64_t position = file->Position();
    const bool valid = VerifySignatureBytes(*file, s.GetSignatureContents(), {o1, o2, o3, o4});
    file->SetPosition(position);
    return valid;
}

bool VerifySignatureBytes(platform::Stream& file, const std::string& contents, const std::vector<int64_t>& byteRange) {
    if (byteRange.size() != 4) return false;
    const int64_t size = file.Size();
    const int64_t start = byteRange[0], length1 = byteRange[1], offset2 = byteRange[2], length2 = byteRange[3];
    // Each number is checked against the file size before any sum is made.
    for (int64_t n : byteRange) {
        if (n < 0 || n > size) return false;
    }
    // The first part starts the file; the second follows the gap and stays
    // inside the file.
    if (start != 0 || length1 == 0 || offset2 <= length1 || length2 > size - offset2) return false;
    const int64_t gap = offset2 - length1;
    if (gap > kMaxContentsGap) return false;
    // The gap is exactly the /Contents string.
    std::string gapText(static_cast<size_t>(gap), '\0');
    file.SetPosition(length1);
    if (file.Read(gapText.data(), gap) != gap) return false;
    std::string gapBytes;
    if (!DecodeHexString(gapText, gapBytes) || gapBytes != contents) return false;

    const size_t messageLength = MessageLength(contents);
    if (messageLength == 0) return false;
    std::string digested;
    if (TqzWinCrypt().VerifySignatureValue(contents.substr(0, messageLength), digested) != kDigestLength) {
        return false;
    }
    TqzSha1Digest digest;
    if (!DigestRange(file, start, length1, digest) || !DigestRange(file, offset2, length2, digest)) return false;
    return digest.Final() == digested;
}

namespace {

bool HasArea(const core::TqzPDRect* rect) {
    return rect && rect->GetRight() != rect->GetLeft() && rect->GetBottom() != rect->GetTop();
}

}  // namespace

bool TqzPDSignatureField::GetVisible() {
    if (!FVisibleSet && GetDict()) return HasArea(GetRect());
    return FVisible;
}

const std::string& TqzPDSignatureField::GetNormalCaption() {
    if (core::TqzPDDictionary* mk = OwnMK()) {
        const core::TqzPDBaseObject* caption = mk->LookUp("CA");
        if (caption && caption->IsString()) FNormalCaption = FieldTextOf(caption);
    }
    return FNormalCaption;
}

void TqzPDSignatureField::SetNormalCaption(const std::string& Value) {
    FNormalCaption = Value;
    if (core::TqzPDDictionary* mk = MakeOwnMK()) PutText(*mk, "CA", Value);
}

document::TqzPDResource* TqzPDSignatureField::GetResource() {
    if (FResource) return FResource.get();
    core::TqzPDDictionary* dict = GetDict();
    auto* ap = dict ? dynamic_cast<core::TqzPDDictionary*>(dict->LookUp("AP")) : nullptr;
    auto* normal = ap ? dynamic_cast<core::TqzPDStream*>(ap->LookUp("N")) : nullptr;
    core::TqzPDBaseObject* resources = normal ? normal->GetDict()->LookUp("Resources") : nullptr;
    if (!resources || !resources->IsDict()) return nullptr;
    FResource = std::make_unique<document::TqzPDResource>(GetDocument(), this, resources);
    return FResource.get();
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDSignatureField::CreateSigDictionary(const TqzPDSignature& signature) {
    document::TqzPDDocument* doc = GetDocument();
    document::TqzPDBaseDoc* base = doc ? doc->GetBaseDoc() : nullptr;
    return base ? forms::CreateSigDictionary(*base, signature) : nullptr;
}

std::unique_ptr<core::TqzPDIndirectRef> CreateSigDictionary(document::TqzPDBaseDoc& base,
                                                            const TqzPDSignature& signature) {
    auto* placeholder =
        static_cast<core::TqzPDDictionary*>(base.AddNewObject(std::make_unique<core::TqzPDDictionary>(&base)));
    core::TqzSignature& settings = base.GetSignature();
    settings.Author = signature.GetAuthor();
    settings.ContactInfo = signature.GetContactInfo();
    settings.Location = signature.GetLocation();
    settings.Reason = signature.GetReason();
    settings.Filter = signature.GetFilter();
    settings.PFXFileName = signature.GetPFXFileName();
    settings.PFXPassWord = signature.GetPFXPassword();
    settings.Subfilter = SubfilterName(signature.GetSubfilter());
    settings.DateTime = signature.GetDateTime();
    settings.Visible = signature.GetVisible();
    const size_t blanks = PlaceholderBlanks(signature, base.EncryptsOutput());
    placeholder->Add(kSignaturePlaceholderKey, std::make_unique<TqzPlaceholderName>(blanks));
    return std::make_unique<core::TqzPDIndirectRef>(placeholder->GetObjNumber(), placeholder->GetGenNumber());
}

void TqzPDSignatureField::Fill(const std::string& APFXFileName, const std::string& APFXPassword, double ADateTime,
                               const std::string& AReason, const std::string& ALocation,
                               const std::string& AContactInfo) {
    document::TqzPDDocument* doc = GetDocument();
    document::TqzPDBaseDoc* base = doc ? doc->GetBaseDoc() : nullptr;
    // A document signed before keeps its signature: the next save appends.
    if (base) base->SetIsSigned(doc->GetIsSigned());
    TqzPDSignature& s = GetSignature();
    s.SetPFXFileName(APFXFileName);
    s.SetPFXPassword(APFXPassword);
    s.SetReason(AReason);
    s.SetLocation(ALocation);
    s.SetContactInfo(AContactInfo);
    s.SetDateTime(ADateTime);
    const bool visible = HasArea(GetRect());
    s.SetVisible(visible);
    SetVisible(visible);
    if (base) base->GetSignature().Visible = visible;
    core::TqzPDDictionary* dict = GetDict();
    if (!dict || !base) return;
    if (visible) {
        std::string fontName;
        TqzSigTextValues texts;
        texts.Reason = s.GetReason();
        texts.Location = s.GetLocation();
        texts.PFXFileName = s.GetPFXFileName();
        texts.PFXPassword = s.GetPFXPassword();
        texts.DateTime = s.GetDateTime();
        texts.Options = s.GetSigDispOptions();
        // The signer's name comes from the PFX file: one the password does
        // not open raises here.
        std::unique_ptr<core::TqzPDDictionary> appearance = CreateSignatureAppDict(*this, fontName, texts);
        // An appearance that could not be drawn leaves the one there was.
        if (appearance && appearance->GetLength() > 0) {
            dict->SetKeyValue("AP", std::move(appearance));
            FResource.reset();
        }
    }
    dict->SetKeyValue("V", CreateSigDictionary(s));
    base->SetSignDoc(true);
}

}  // namespace qz::forms
