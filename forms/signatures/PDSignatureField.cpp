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
#include "forms/signatures/SignatureAppearance.h"
#include "forms/signatures/SigningService.h"

namespace qz::forms {

namespace {

constexpr const char* kNotInAFile = "the signature's document was not loaded from a file";
constexpr const char* kNoChecker = "signatures are not checked: the forms layer's signing is not set up";

// What the writer puts over the placeholder besides the settings' texts:
// "/Type /Sig /Filter /" and " /SubFilter /adbe.pkcs7.detached" (52, the
// longest name written), " /Contents<" (11), the signature's 15000 digits
// and ">", and the byte range with four 10-digit numbers (47); the
// placeholder's own "/Veltrano /" and closing blank (12) count as room.
constexpr size_t kSignatureTextFixed = 52 + 11 + 15001 + 47 - 12;
// A date: "/M (D:YYYYMMDDHHMMSS)", or its encrypted hexadecimal form.
constexpr size_t kDateText = 21;
constexpr size_t kEncryptedDateText = 4 + 2 * (16 + 32);
// A text: its key, blank and brackets; escaping at most doubles it; an
// encrypted one is hexadecimal with up to 32 bytes of cipher padding.
constexpr size_t kTextKey = 16;
constexpr size_t kCipherPadding = 32;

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

void TqzPDSignature::ReadSubfilter(const std::string& name) {
    FSubfilterName = name;
    for (TqzSigSubfilter kind : {TqzSigSubfilter::sfX509RsaSha1, TqzSigSubfilter::sfPkcs7Detached,
                                 TqzSigSubfilter::sfPkcs7Sha1}) {
        if (name == SubfilterName(kind)) FSubfilter = kind;
    }
}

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
        s.ReadSubfilter(subfilter->GetValue());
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

TqzSignatureChecker& SignatureChecker() {
    static TqzSignatureChecker checker;
    return checker;
}

bool TqzPDSignatureField::GetIsValid() { return CheckSignature().Verdict == TqzSignatureVerdict::svValid; }

TqzSignatureCheck TqzPDSignatureField::CheckSignature() {
    const TqzPDSignature& s = GetSignature();
    document::TqzPDDocument* doc = GetDocument();
    document::TqzPDBaseDoc* base = doc ? doc->GetBaseDoc() : nullptr;
    core::TqzPDReader* reader = base ? base->GetReader() : nullptr;
    platform::Stream* file = reader ? reader->GetFileStream() : nullptr;
    if (!file) {
        TqzSignatureCheck none;
        none.Reason = kNotInAFile;
        return none;
    }
    std::vector<int64_t> byteRange;
    if (s.GetHasByteRange()) {
        uint32_t o1 = 0, o2 = 0, o3 = 0, o4 = 0;
        s.GetByteOffset(o1, o2, o3, o4);
        byteRange = {o1, o2, o3, o4};
    }
    // The reader goes on reading objects from the same stream.
    const int64_t position = file->Position();
    const TqzSignatureChecker& checker = SignatureChecker();
    if (!checker) {
        TqzSignatureCheck none;
        none.Reason = kNoChecker;
        return none;
    }
    TqzSignatureCheck check = checker(*file, s.GetSubfilterName(), s.GetSignatureContents(), byteRange);
    file->SetPosition(position);
    return check;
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
    // A new signature takes the safe form unless its form was asked for;
    // the form an earlier signature of the field had does not carry over.
    if (!s.GetSubfilterChosen()) s.SetSubfilter(TqzPDSignature::kDefaultSubfilter);
    const bool visible = HasArea(GetRect());
    s.SetVisible(visible);
    SetVisible(visible);
    if (base) base->GetSignature().Visible = visible;
    core::TqzPDDictionary* dict = GetDict();
    if (!dict || !base) return;
    if (visible) {
        std::string fontName;
        const TqzSigTextValues texts = SigTextValuesOf(s);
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
