#include "core/PDWriter.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReader.h"
#include "core/PDString.h"
#include "platform/TailStream.h"

namespace qz::core {

namespace {

// Written when the document gives no header; every feature the writer
// produces is within this version.
constexpr const char* kDefaultHeader = "%PDF-1.7\r\n";
// The binary comment line after the header: "%" and four bytes above 127,
// so that transfer programs treat the file as binary.
constexpr const char* kBinaryComment = "%\xE2\xE3\xCF\xD3\r\n";
// The end-of-file marker is looked for in this many last bytes of the
// loaded file.
constexpr int64_t kEOFSearchBytes = 24;
// How far after a placeholder's "<<" its dictionary may end: the signature
// text, the reserved digits and the byte range, with ample room.
constexpr int64_t kMaxPlaceholderBytes = 1 << 20;

// A non-owning handle on a stream the caller keeps.
std::shared_ptr<platform::Stream> Borrow(platform::Stream* stream) {
    return std::shared_ptr<platform::Stream>(stream, [](platform::Stream*) {});
}

bool HasCRLF(const std::string& text) { return text.find("\r\n") != std::string::npos; }

TqzDate DateTimeToDate(double value) {
    TqzDate date;
    if (!SerialDateToDate(value, date)) throw EBrevanto("Signing date out of range");
    return date;
}

// Whether an update can name the loaded file's newest section as /Prev:
// not when the table was rebuilt by the scan, nor when that section was cut
// short inside its trailer.
bool BuildsOnLoadedSections(const TqzPDXRef& xref) {
    return !xref.IsReconstructed() && !xref.IsNewestSectionCut();
}

// Whether the table lists objects packed in object streams, or the scan
// that rebuilt it found object streams.
bool HoldsPackedObjects(const TqzPDXRef& xref) {
    if (xref.ScanFoundObjectStreams()) return true;
    bool packed = false;
    xref.GetEntries().ForEach([&packed](uint32_t, const TqzPDXRefEntry& entry) {
        packed = entry.GetEntryType() == TqzPDXRefEntrytype::xeCompressed;
        return !packed;
    });
    return packed;
}

// The trailer's /ID as a new direct array of two strings, or none when it
// gives no string to keep.
std::unique_ptr<TqzPDArray> FileIdentifiers(const TqzPDDictionary* trailer) {
    // Looked up through the document: an /ID given by reference (or whose
    // strings are) is written as the direct array of two strings that
    // readers take from a trailer, never as an object of its own there.
    const TqzPDBaseObject* id = trailer ? trailer->LookUp("ID") : nullptr;
    if (!id || !id->IsArray()) return nullptr;
    const auto* ids = static_cast<const TqzPDArray*>(id);
    const TqzPDBaseObject* first = ids->Get(0);
    if (!first || !first->IsString()) return nullptr;
    // Of a malformed array the first string is kept, since an encrypted
    // file's key was made with it; a lone one stands for both.
    const TqzPDBaseObject* second = ids->Get(1);
    if (!second || !second->IsString()) second = first;
    auto out = std::make_unique<TqzPDArray>();
    for (const TqzPDBaseObject* string : {first, second}) {
        const auto& value = static_cast<const TqzPDString&>(*string);
        out->Add(std::make_unique<TqzPDString>(value.GetString(), value.IsHexString()));
    }
    return out;
}

}  // namespace

TqzPDWriter::TqzPDWriter(TqzWriterDocument& parentDoc) : FEOFBytes("%%EOF"), FParentDoc(parentDoc) {}

TqzPDWriter::~TqzPDWriter() = default;

TqzPDDictionary* TqzPDWriter::GetEncryptionDict() { return FParentDoc.GetEncryptionDict(); }

void TqzPDWriter::WriteBytes(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, size_t{1} << 30));
        FStream->Write(reinterpret_cast<const uint8_t*>(bytes.data() + done), chunk);
        done += chunk;
    }
}

std::string TqzPDWriter::ReadOutput(int64_t offset, int64_t count) {
    std::string bytes;
    if (count <= 0) return bytes;
    bytes.resize(static_cast<size_t>(count));
    FFile->SetPosition(offset);
    const int64_t got = FFile->Read(bytes.data(), count);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return bytes;
}

void TqzPDWriter::WriteOutputAt(int64_t offset, const std::string& bytes) {
    FFile->SetPosition(offset);
    FFile->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TqzPDWriter::SaveDocument(const std::filesystem::path& fileName) {
    if (fileName.empty()) throw ExInvalidFileName();
    // A signed file is checked first, then written beside the target and
    // moved over it once it is complete: a refused or failed signature leaves
    // the target as it was, and an update may be written over the file it
    // reads from.
    const bool signing = FParentDoc.GetSignDoc();
    if (signing) PrepareSignature();
    std::filesystem::path target = fileName;
    if (signing) target += kSigningSuffix;
    std::unique_ptr<platform::FileStream> file;
    try {
        file = std::make_unique<platform::FileStream>(target, platform::FileMode::Create);
    } catch (const platform::EStreamError& e) {
        throw ExFileCreateError(e.what());
    }
    if (!signing) {
        SaveDocument(file.get());
        file->Flush();
        return;
    }
    std::error_code ignored;
    try {
        SaveDocument(file.get());
        file->Flush();
        file.reset();
    } catch (...) {
        file.reset();
        std::filesystem::remove(target, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(target, fileName, error);
    if (error) {
        std::filesystem::remove(target, ignored);
        throw ExFileCreateError(error.message());
    }
}

void TqzPDWriter::PrepareSignature() {
    if (FPrepared) return;
    TqzSigningService* service = FParentDoc.GetSigningService();
    if (!service) throw ExUnsupportedFeature(kSigningUnavailable);
    const size_t size = service->PrepareSigning(FParentDoc.GetSignature());
    if (size > kSignatureHexDigits / 2) throw EBrevanto(SignatureTooLongMessage(size * 2));
    FPrepared = true;
}

std::string TqzPDWriter::SignatureTooLongMessage(size_t digits) {
    return "Signing failed: the signature with its certificate chain needs " +
           IntegerToString(static_cast<int64_t>(digits)) + " hexadecimal digits, more than the " +
           IntegerToString(kSignatureHexDigits) + " reserved for it";
}

void TqzPDWriter::SaveDocument(platform::Stream* stream) {
    if (!stream) throw ExInvalidStream();
    if (!FParentDoc.GetSignDoc()) {
        WriteDocument(stream, false);
        return;
    }
    // Everything that can refuse the signature is checked before any byte
    // is written.
    PrepareSignature();
    TqzPDReader* reader = FParentDoc.GetReader();
    const bool inPlace = reader && reader->GetFileStream() == stream;
    const int64_t sizeBefore = stream->Size();
    try {
        WriteDocument(stream, true);
    } catch (...) {
        // No half-signed output: an update in place goes back to the loaded
        // file, any other output is left empty.
        try {
            stream->SetSize(inPlace ? sizeBefore : 0);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

bool TqzPDWriter::WritesIncrementally(TqzWriterDocument& doc) {
    // The first save writes the placeholder in full; later ones append.
    if (doc.GetSignDoc()) return doc.GetIsSigned();
    return doc.GetSaveOptions().Incremental;
}

void TqzPDWriter::WriteDocument(platform::Stream* stream, bool signing) {
    FFile = stream;
    FStream = std::make_unique<TqzFileStream>(Borrow(stream), 0, 0, false);
    FOffsetBase = 0;
    FXRef = std::make_unique<TqzPDXRef>();
    FEOFBytes = "%%EOF";
    TqzPDXRef* readerXRef = LoadedXRef();
    if (readerXRef) FXRef->AddDefaultEntries(readerXRef->GetSize());

    if (signing) {
        TqzPDSaveOptions options;
        options.Header = "%PDF-1.5\r\n";
        options.Incremental = WritesIncrementally(FParentDoc);
        options.Full = !options.Incremental;
        options.UniDirectional = true;
        options.Compressed = true;
        options.KeepModDate = true;
        FParentDoc.SetSaveOptions(options);
    }
    const TqzPDSaveOptions options = FParentDoc.GetSaveOptions();
    const bool incremental = options.Incremental;
    if (incremental) {
        InitIncremental();
    } else {
        // A save that asks for neither form is written in full: only that
        // makes a complete file.
        InitFull();
    }

    TqzPDDictionary* root = FParentDoc.GetDocRoot();
    if (!root) throw ExBadRootObj();
    TqzPDDictionary* info = FParentDoc.GetDocInfo();
    // The catalog and the information dictionary are referenced from the
    // trailer, so they must be indirect objects; a direct one (possible in a
    // malformed file) is written under a new number.
    for (TqzPDDictionary* dict : {root, info}) {
        if (dict && dict->IsDirect()) {
            dict->SetObjNumber(0);
            dict->SetGenNumber(0);
            dict->SetIsChanged(true);
        }
    }
    root->SaveToStream(*FStream, incremental, *FXRef);
    if (info) info->SaveToStream(*FStream, incremental, *FXRef);

    TqzPDDictionary* trailer = FParentDoc.GetTrailer();
    TqzPDBaseObject* encrypt = FParentDoc.GetEncrypt();
    if (TqzPDDictionary* encryptionDict = GetEncryptionDict()) {
        if (trailer && !encryptionDict->IsDirect()) {
            trailer->SetKeyValue("Encrypt", std::make_unique<TqzPDIndirectRef>(encryptionDict->GetObjNumber(),
                                                                               encryptionDict->GetGenNumber()));
        }
        // A direct dictionary goes into the trailer itself.
        if (!encryptionDict->IsDirect()) encryptionDict->SaveToStream(*FStream, incremental, *FXRef);
        if (encrypt && encrypt != encryptionDict) encrypt->SetIsWritten(true);
    } else if (encrypt && !encrypt->IsDirect()) {
        encrypt->SaveToStream(*FStream, incremental, *FXRef);
    }

    WriteSection(incremental, signing, trailer, root);
    WriteBytes("startxref\r\n" + IntegerToString(FXRef->GetStartXrefValue()) + "\r\n" + FEOFBytes);
    if (signing) WriteSignature();
    if (auto* file = dynamic_cast<platform::FileStream*>(FFile)) file->Flush();
}

void TqzPDWriter::WriteSection(bool incremental, bool signing, TqzPDDictionary* trailer, TqzPDDictionary* root) {
    TqzPDXRef* readerXRef = LoadedXRef();
    if (incremental && readerXRef && !BuildsOnLoadedSections(*readerXRef)) {
        ListLoadedObjects(*readerXRef);
        FXRef->SetListsFreeListHead(true);
    }
    // A signed update of a file whose sections are streams goes on in that
    // form; the stream's dictionary then serves as the trailer.
    if (readerXRef && readerXRef->GetWriteAsStream()) FXRef->SetWriteAsStream(true);
    if (FXRef->GetWriteAsStream() && signing && incremental) {
        auto entries = MakeTrailerEntries(incremental, trailer, root);
        if (auto prev = PrevEntry(incremental)) entries->Add("Prev", std::move(prev));
        FXRef->SaveToStream(*FStream, entries.get());
    } else {
        FXRef->SaveToStream(*FStream);
        WriteTrailer(incremental, trailer, root);
    }
}

std::unique_ptr<TqzPDInteger> TqzPDWriter::PrevEntry(bool incremental) {
    TqzPDXRef* readerXRef = LoadedXRef();
    // A file read through the repair scan, or cut inside its last trailer,
    // has no section an update could build on: the update's section lists
    // all its objects instead.
    if (!incremental || !readerXRef || !BuildsOnLoadedSections(*readerXRef)) return nullptr;
    auto prev = std::make_unique<TqzPDInteger>(0);
    prev->SetValue(readerXRef->GetStartXref());
    return prev;
}

void TqzPDWriter::ListLoadedObjects(const TqzPDXRef& loaded) {
    loaded.GetEntries().ForEach([this](uint32_t number, const TqzPDXRefEntry& entry) {
        // Pages not written stand in the table provisionally, as packed.
        const TqzPDXRefEntry* written = FXRef->FindEntry(number);
        if (entry.GetEntryType() == TqzPDXRefEntrytype::xeUnCompressed &&
            (!written || written->GetEntryType() != TqzPDXRefEntrytype::xeUnCompressed)) {
            FXRef->SetEntry(number, entry);
        }
        return true;
    });
}

TqzPDXRef* TqzPDWriter::LoadedXRef() const {
    TqzPDReader* reader = FParentDoc.GetReader();
    return reader ? reader->GetXRef() : nullptr;
}

void TqzPDWriter::InitFull() {
    TqzPDReader* reader = FParentDoc.GetReader();
    // Objects not yet read would be overwritten before they are copied.
    if (reader && reader->GetFileStream() == FFile) throw EBrevanto(kOverwritesLoadedFile);
    if (FFile && FFile->Size() > 0) FFile->SetSize(0);
    FStream->SetPosition(0, SeekOrigin::Beginning);
    std::string header = FParentDoc.GetSaveOptions().Header;
    if (header.empty()) header = kDefaultHeader;
    // The binary comment must start a line of its own.
    if (header.back() != '\n' && header.back() != '\r') header += "\r\n";
    WriteBytes(header);
    WriteBytes(kBinaryComment);
    FXRef->SetStartObjectNumber(0);
    FXRef->SetLastObjectNumber(0);
    if (!HasCRLF(FEOFBytes)) {
        WriteBytes("\r\n");
        FEOFBytes = "%%EOF\r\n";
    }
}

void TqzPDWriter::InitIncremental() {
    TqzPDReader* reader = FParentDoc.GetReader();
    TqzPDXRef* readerXRef = reader ? reader->GetXRef() : nullptr;
    platform::Stream* loaded = reader ? reader->GetFileStream() : nullptr;
    if (!readerXRef || !loaded) throw EBrevanto(kNoLoadedFile);
    if (!BuildsOnLoadedSections(*readerXRef) && HoldsPackedObjects(*readerXRef)) {
        const std::string path = loaded->Path().string();
        throw EBrevanto(path.empty() ? std::string(kRebuiltPackedUpdate) : path + ": " + kRebuiltPackedUpdate);
    }
    if (loaded == FFile) {
        // Updating the loaded file in place: its bytes are already there.
        FStream->SetPosition(0, SeekOrigin::End);
    } else {
        if (FFile->Size() > 0) FFile->SetSize(0);
        FStream->SetPosition(0, SeekOrigin::Beginning);
        TqzFileStream source(Borrow(loaded), 0, 0, false);
        FStream->CopyAll(source);
    }
    const int64_t size = FStream->GetPosition();
    const int64_t tailStart = std::max<int64_t>(0, size - kEOFSearchBytes);
    const std::string tail = ReadOutput(tailStart, size - tailStart);
    FStream->SetPosition(size, SeekOrigin::Beginning);
    CountOffsetsFrom(reader->GetOffsetBase());
    const size_t marker = tail.find("%%EOF");
    FEOFBytes = marker == std::string::npos || marker == 0 ? "%%EOF" : tail.substr(marker);
    if (!HasCRLF(FEOFBytes)) {
        WriteBytes("\r\n");
        FEOFBytes = "%%EOF\r\n";
    }
    FXRef->SetStartObjectNumber(static_cast<int32_t>(readerXRef->GetLastObjectNumber() + 1));
    FXRef->SetLastObjectNumber(readerXRef->GetLastObjectNumber());
}

void TqzPDWriter::CountOffsetsFrom(int64_t base) {
    FOffsetBase = base;
    if (base == 0) return;
    FStream = std::make_unique<TqzFileStream>(
        std::make_shared<platform::TailStream>(Borrow(FFile), base), 0, 0, false);
    FStream->SetPosition(0, SeekOrigin::End);
}

std::unique_ptr<TqzPDDictionary> TqzPDWriter::MakeTrailerEntries(bool incremental, TqzPDDictionary* trailer,
                                                                 TqzPDDictionary* root) {
    auto out = std::make_unique<TqzPDDictionary>();
    for (const char* key : {"Root", "Info", "Encrypt"}) {
        // The catalog is the one just written, whatever the trailer holds.
        TqzPDBaseObject* stored = trailer ? trailer->LookupRefObj(key) : nullptr;
        TqzPDBaseObject* target = std::string_view(key) == "Root" ? root : stored;
        if (stored && stored->IsIndirectRef() && target == stored) target = FParentDoc.GetObject(stored->GetObjNumber());
        // Each names a dictionary; anything else (a stream, a number, a
        // reference to nothing) has no place there.
        if (!target || !target->IsDict()) continue;
        if (target->IsDirect()) {
            // Only the encryption dictionary may stand in the trailer itself.
            if (std::string_view(key) == "Encrypt") out->Add(key, target->Clone());
            continue;
        }
        // In a full save every number is new: an object not written in it
        // has no number in the new file.
        if (!incremental && !target->GetIsWritten()) continue;
        out->Add(key, std::make_unique<TqzPDIndirectRef>(target->GetObjNumber(), target->GetGenNumber()));
    }
    // A trailer cut short may have lost part of its /ID: only an encrypted
    // file's, which the password opened with it, is known to be whole. The
    // newest complete trailer's, read past an update cut short, is.
    const TqzPDXRef* loaded = LoadedXRef();
    const bool idWhole = !loaded || !loaded->IsTrailerCut() || FParentDoc.GetIsEncrypted();
    if (auto id = idWhole ? FileIdentifiers(trailer) : nullptr) out->Add("ID", std::move(id));
    return out;
}

void TqzPDWriter::WriteTrailer(bool incremental, TqzPDDictionary* trailer, TqzPDDictionary* root) {
    WriteBytes("trailer\r\n");
    TqzPDDictionary dict;
    auto size = std::make_unique<TqzPDInteger>(0);
    size->SetValue(int64_t{FXRef->GetLastObjectNumber()} + 1);
    dict.Add("Size", std::move(size));
    if (auto prev = PrevEntry(incremental)) dict.Add("Prev", std::move(prev));
    const auto entries = MakeTrailerEntries(incremental, trailer, root);
    for (int32_t i = 0; i < entries->GetLength(); ++i) {
        dict.Add(entries->GetKey(i), entries->GetValueRefObj(i)->Clone());
    }
    dict.SaveToStream(*FStream, incremental, *FXRef);
    WriteBytes("\r\n");
}

// ---- signature fill ----

uint32_t TqzPDWriter::GetSigDictOffset() {
    TqzSigningService* service = FParentDoc.GetSigningService();
    if (!service) return 0;
    uint32_t number = 0;
    uint32_t generation = 0;
    if (!service->FindSignatureDictionary(*FFile, FParentDoc.GetPassword(), number, generation)) return 0;
    // Only a dictionary written in this save has a known place.
    const TqzPDXRefEntry* entry = FXRef->FindEntry(number);
    if (!entry || entry->GetEntryType() != TqzPDXRefEntrytype::xeUnCompressed) return 0;
    const std::string head = IntegerToString(number) + " " + IntegerToString(generation) + " obj\r\n<<";
    // The byte range counts from the file's first byte, whatever its
    // sections count from.
    const int64_t object = int64_t{entry->GetOffset()} + FOffsetBase;
    if (ReadOutput(object, static_cast<int64_t>(head.size())) != head) return 0;
    const int64_t offset = object + static_cast<int64_t>(head.size());
    // The dictionary ends with the ">>" before its "endobj".
    const std::string body = ReadOutput(offset, kMaxPlaceholderBytes);
    const size_t end = body.find(">>\r\nendobj");
    if (end == std::string::npos) return 0;
    FSigObjNumber = number;
    FSigGenNumber = generation;
    FSigDictEnd = offset + static_cast<int64_t>(end);
    return static_cast<uint32_t>(offset);
}

std::string TqzPDWriter::SignatureText(uint32_t objNumber, uint32_t genNumber) {
    const TqzSignature& signature = FParentDoc.GetSignature();
    const bool encrypts = FParentDoc.EncryptsOutput();
    // Settings are text of the caller's: written as strings that read back as
    // exactly that text, encrypted like every string of an encrypted file.
    auto string = [&](const std::string& text) {
        std::string out(1, encrypts ? '<' : '(');
        out += encrypts ? StringToHex2(FParentDoc.EncryptForOutput(text, objNumber, genNumber)) : EscapeLiteral(text);
        out += encrypts ? '>' : ')';
        return out;
    };
    // The name of the form the services make, which is not always the one
    // the settings ask for.
    TqzSigningService* service = FParentDoc.GetSigningService();
    if (!service) throw ExUnsupportedFeature(kSigningUnavailable);
    std::string text = "/Type /Sig /Filter /" + EncodeName(signature.Filter) +
                       " /SubFilter /" + EncodeName(service->SubFilter(signature));
    if (!signature.Author.empty()) text += " /Name " + string(signature.Author);
    if (!signature.Reason.empty()) text += " /Reason " + string(signature.Reason);
    if (!signature.Location.empty()) text += " /Location " + string(signature.Location);
    if (!signature.ContactInfo.empty()) text += " /ContactInfo " + string(signature.ContactInfo);
    if (signature.DateTime != 0) text += "/M " + string(DateToPDFString(DateTimeToDate(signature.DateTime)));
    text += " /Contents<";
    return text;
}

void TqzPDWriter::WriteSignature() {
    const uint32_t offset = GetSigDictOffset();
    // Saving a document marked for signing without signing it would report
    // success for a file whose signature is an empty placeholder.
    if (offset == 0) throw EBrevanto("Signing failed: the written file holds no signature placeholder");
    const std::string text = SignatureText(FSigObjNumber, FSigGenNumber);
    const int64_t b = int64_t{offset} + static_cast<int64_t>(text.size()) - 1;
    const int64_t c = b + kSignatureHexDigits + 2;
    const int64_t size = FFile->Size();
    const int64_t d = size - c;
    const std::string byteRange = "/ByteRange [0 " + IntegerToString(b) + " " + IntegerToString(c) + " " +
                                  IntegerToString(d) + "]";
    // Everything written must fit in the placeholder, before its ">>".
    if (c + static_cast<int64_t>(byteRange.size()) > FSigDictEnd || d < 0 ||
        c > int64_t{std::numeric_limits<uint32_t>::max()}) {
        throw EBrevanto("Signing failed: the signature settings do not fit in the signature placeholder");
    }
    WriteOutputAt(offset, text);
    // Whatever the placeholder held after the byte range becomes blanks, so
    // the dictionary reads the same however its filler was written.
    WriteOutputAt(c, byteRange + std::string(static_cast<size_t>(FSigDictEnd - c) - byteRange.size(), ' '));
    WriteSignatureContents(0, static_cast<uint32_t>(b), static_cast<uint32_t>(d), static_cast<uint32_t>(c));
}

void TqzPDWriter::WriteSignatureContents(uint32_t start, uint32_t length1, uint32_t length2, uint32_t offset2) {
    TqzSigningService* service = FParentDoc.GetSigningService();
    if (!service) throw ExUnsupportedFeature(kSigningUnavailable);
    std::string signedBytes;
    try {
        signedBytes.reserve(size_t{length1} + length2);
    } catch (const std::bad_alloc&) {
        throw ExOutOfMemory();
    }
    signedBytes += ReadOutput(start, length1);
    signedBytes += ReadOutput(offset2, length2);
    if (signedBytes.size() != size_t{length1} + length2) throw EBrevanto("Signing failed: the written file is short");
    const std::string message = service->Sign(signedBytes, FParentDoc.GetSignature());
    if (message.empty()) throw EBrevanto("Signing failed: the signature services made no signature");
    std::string hex = GetHexOfStr(message, message.size());
    if (hex.size() > kSignatureHexDigits) {
        throw EBrevanto(SignatureTooLongMessage(hex.size()));
    }
    hex.append(kSignatureHexDigits - hex.size(), '0');
    hex += ">";
    WriteOutputAt(int64_t{start} + length1 + 1, hex);
    if (auto* file = dynamic_cast<platform::FileStream*>(FFile)) file->Flush();
}

}  // namespace qz::core
