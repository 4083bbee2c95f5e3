#include "document/PDBaseDoc.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDBoolean.h"
#include "core/PDCollection.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDLexer.h"
#include "core/PDName.h"
#include "core/PDParser.h"
#include "core/PDReader.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/PDWriter.h"
#include "core/PDXRef.h"
#include "document/FormsFactories.h"
#include "filters/CryptStream.h"
#include "filters/DocumentSecurity.h"

namespace qz::document {

namespace {

// Clears the written flag of `object` and of the direct values inside it, so
// that a later save writes it again.
// `pending` is scratch, kept by the caller across objects.
void ClearWritten(core::TqzPDBaseObject* object, std::vector<core::TqzPDBaseObject*>& pending) {
    if (object == nullptr) return;
    pending.assign(1, object);
    while (!pending.empty()) {
        core::TqzPDBaseObject* current = pending.back();
        pending.pop_back();
        current->SetIsWritten(false);
        // A value still packed has no flag to clear: it is left packed.
        const auto push = [&pending](core::TqzPDBaseObject* value) {
            if (value && value->IsDirect()) pending.push_back(value);
        };
        if (current->IsArray()) {
            const core::TqzArray& array = *static_cast<core::TqzPDArray*>(current)->GetArray();
            for (const auto& value : array.Packed()) push(value.Object());
            if (array.Packed().empty()) {
                for (const auto& element : array.Elements()) push(element.get());
            }
        } else if (current->IsDict()) {
            const core::TqzDict& dict = *static_cast<core::TqzPDDictionary*>(current)->GetDict();
            for (const auto& entry : dict.Packed()) push(entry.second.Object());
            if (dict.Packed().empty()) {
                for (const auto& entry : dict.Entries()) push(entry.second.get());
            }
        } else if (current->IsStream()) {
            if (auto* dict = static_cast<core::TqzPDStream*>(current)->GetDict()) pending.push_back(dict);
        }
    }
}

// Whether a file read with the encryption dictionary `dict` decrypts as
// with `newest`; a dictionary no handler here reads does not.
bool DecryptsAlike(const filters::DocumentSecurity& newest, const core::TqzPDDictionary& dict,
                   const core::TqzPDBaseObject* id) {
    try {
        return newest.DecryptsAlike(*filters::DocumentSecurity::FromDictionary(dict, id));
    } catch (const core::ExUnsupportedFeature&) {
        return false;
    } catch (const core::ExInvalidPDFFile&) {
        return false;
    }
}

}  // namespace

TqzPDBaseDoc::TqzPDBaseDoc() = default;

TqzPDBaseDoc::~TqzPDBaseDoc() {
    // The table first: its objects may share data with the reader's file.
    FLinearizedObject.reset();
    FCollection.reset();
    FUnfiled.clear();
    FWriter.reset();
    FReader.reset();
    FEncrypt.reset();
    FTrailer.reset();
    FCatalog.reset();
}

// ---- loading ----

void TqzPDBaseDoc::LoadDocument(std::shared_ptr<platform::Stream> stream, const std::string& password) {
    if (stream == nullptr) throw core::ExInvalidStream();
    // Nothing read from an earlier load survives a new one.
    FKeptByObjects.clear();
    FLinearizedObject.reset();
    FLinearizedSearched = false;
    FCollection.reset();
    FUnfiled.clear();
    FCatalog.reset();
    FRoot = nullptr;
    FCatalogNum = 0;
    FEncrypt.reset();
    FEncryptObj = nullptr;
    FEncryptSearched = false;
    FEncryptNum = 0;
    FDocInfo = nullptr;
    FDocInfoNum = 0;
    FTrailer.reset();
    FSecurity.reset();
    FEncryptSettings.reset();
    FIsEncrypted = false;
    FIsOwner = false;
    FUserEncryptionSettings.reset();
    FNewUserSettings = false;
    FReader.reset();
    FReaderReady = false;
    FReader = std::make_unique<core::TqzPDReader>(this);
    FReader->LoadFromStream(std::move(stream));
    FReaderReady = true;

    std::unique_ptr<core::TqzPDBaseObject> trailer = FReader->GetTrailer();
    if (trailer != nullptr && trailer->IsDict()) {
        FTrailer.reset(static_cast<core::TqzPDDictionary*>(trailer.release()));
    } else {
        // No trailer: the catalog cannot be found, which GetDocRoot reports.
        FTrailer = std::make_unique<core::TqzPDDictionary>(this);
    }
    FTrailer->SetParentDoc(this);
    FTrailerRepaired = FReader->GetXRef() != nullptr && FReader->GetXRef()->IsTrailerRepaired();

    if (!FEncryptSearched) GetEncrypt();
    FIsEncrypted = ReadEncryptionDictionary();
    if (!FIsEncrypted) return;

    FUserEncryptionSettings = std::make_unique<filters::TqzEncryptionSettings>();
    FUserEncryptionSettings->SetAlgorithm(FEncryptSettings->Algorithm());
    FUserEncryptionSettings->SetLevel(FEncryptSettings->Level());
    if (!FSecurity->CheckPassword(*FUserEncryptionSettings, password)) {
        FUserEncryptionSettings.reset();
        if (ReadWithPlainTrailer()) return;
        throw core::ExInvalidPassword();
    }
    RefuseEncryptionAddedToRepairedFile();
    // Objects packed in encrypted object streams are found only now.
    if (core::TqzPDXRef* xref = FReader->GetXRef()) xref->ListEncryptedPackedObjects();
    // The check settles a key length the file left out.
    FSecurity->FillFileSettings(*FEncryptSettings);
    FIsOwner = FUserEncryptionSettings->IsOwner();
    FPassword = password;
}

void TqzPDBaseDoc::LoadDocument(const std::filesystem::path& fileName, const std::string& password) {
    std::error_code error;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) throw core::ExFileNotFound();
    std::shared_ptr<platform::Stream> file;
    try {
        file = std::make_shared<platform::FileStream>(fileName, platform::FileMode::OpenRead);
    } catch (const platform::EStreamError&) {
        throw core::ExFileOpenError();
    }
    LoadDocument(std::move(file), password);
}

bool TqzPDBaseDoc::ReadEncryptionDictionary() {
    core::TqzPDDictionary* dict = AsDict(FEncryptObj);
    if (FTrailerRepaired &&
        (dict == nullptr || !filters::DocumentSecurity::IsKnownHandlerDictionary(*dict))) {
        // The repair may have found an older revision's trailer, or one of a
        // file embedded in this one: an /Encrypt that leads to no security
        // handler's dictionary does not encrypt this file. Earlier
        // revisions that were encrypted are not read so.
        IgnoreEncrypt();
        RefuseChangedEncryption();
        return false;
    }
    if (FEncryptObj == nullptr) {
        RefuseChangedEncryption();
        return false;
    }
    if (dict == nullptr) throw core::ExUnsupportedFeature("Unsupported encryption: /Encrypt is not a dictionary");
    FSecurity = filters::DocumentSecurity::FromDictionary(*dict, FTrailer->LookUp("ID"));
    RefuseChangedEncryption();
    FEncryptSettings = std::make_unique<filters::TqzEncryptionSettings>();
    FSecurity->FillFileSettings(*FEncryptSettings);
    return true;
}

void TqzPDBaseDoc::RefuseChangedEncryption() {
    core::TqzPDXRef* xref = FReader->GetXRef();
    if (xref == nullptr) return;
    const core::TqzEarlierEncryption& earlier = xref->GetEarlierEncryption();
    if (FSecurity == nullptr) {
        // Encryption dropped: what earlier revisions wrote stays encrypted.
        if (earlier.named && EarlierRevisionEncrypted(*xref))
            throw core::ExUnsupportedFeature(kEncryptionChangedByUpdate);
        // A trailer the file ends inside may have lost its /Encrypt.
        if (xref->IsTrailerCut() && xref->ListsEncryptionDictionary())
            throw core::ExUnsupportedFeature(kCutTrailerEncryptionUnknown);
        return;
    }
    // Encryption added: what earlier revisions wrote was never encrypted.
    // Of a rebuilt table, told once the password opened the file
    // (RefuseEncryptionAddedToRepairedFile): an encryption no password
    // opens may be a leftover that encrypts nothing.
    if (!xref->IsReconstructed()) RefuseEarlierPlainRevision(*xref);
    // An earlier revision under another file identifier was encrypted
    // with another key, whatever its dictionary says.
    for (const std::string& earlierId : earlier.ids) {
        if (earlierId != FSecurity->GetFileID()) throw core::ExUnsupportedFeature(kEncryptionChangedByUpdate);
    }
    const core::TqzPDBaseObject* id = FTrailer->LookUp("ID");
    bool alike = true;
    const bool read = xref->VisitEarlierEncryptDictionaries([&](const core::TqzPDDictionary& dict) {
        alike = DecryptsAlike(*FSecurity, dict, id);
        return alike;
    });
    if (!alike) throw core::ExUnsupportedFeature(kEncryptionChangedByUpdate);
    if (!read) throw core::ExUnsupportedFeature(kEncryptionUpdatesUnchecked);
}

void TqzPDBaseDoc::RefuseEarlierPlainRevision(core::TqzPDXRef& xref) {
    const std::optional<bool> plain = xref.EarlierRevisionWrittenPlain();
    if (!plain) throw core::ExUnsupportedFeature(kEncryptionUpdatesUnchecked);
    if (*plain) throw core::ExUnsupportedFeature(kEncryptionChangedByUpdate);
}

bool TqzPDBaseDoc::EarlierRevisionEncrypted(core::TqzPDXRef& xref) {
    // An earlier /Encrypt that leads to nothing, or to no dictionary, is
    // none. The scan's trailers may be another file's, embedded in this
    // one, or name objects that are gone: of a rebuilt table, only a
    // security handler's dictionary among them tells that an earlier
    // revision was encrypted.
    const bool rebuilt = xref.IsReconstructed();
    bool known = false;
    const bool read = xref.VisitEarlierEncryptDictionaries([&known, rebuilt](const core::TqzPDDictionary& dict) {
        known = !rebuilt || filters::DocumentSecurity::IsKnownHandlerDictionary(dict);
        return !known;
    });
    if (!known && !read) throw core::ExUnsupportedFeature(kEncryptionUpdatesUnchecked);
    return known;
}

void TqzPDBaseDoc::RefuseEncryptionAddedToRepairedFile() {
    core::TqzPDXRef* xref = FReader->GetXRef();
    if (xref != nullptr && xref->IsReconstructed()) RefuseEarlierPlainRevision(*xref);
}

void TqzPDBaseDoc::IgnoreEncrypt() {
    FTrailer->Remove("Encrypt");
    // What the trailer named is an ordinary object of the file, filed under
    // the number it was read for.
    if (FEncrypt != nullptr) {
        if (FEncrypt->IsDirect()) {
            FEncrypt->SetObjNumber(FEncryptNum);
            FEncrypt->SetGenNumber(0);
        }
        AddToCollection(std::move(FEncrypt));
    }
    FEncryptObj = nullptr;
    FEncryptNum = 0;
}

bool TqzPDBaseDoc::ReadWithPlainTrailer() {
    // A repaired file whose newest trailer names an encryption the password
    // does not open, while an older trailer names none: when its first page
    // reads as unencrypted data, that encryption is a leftover no object of
    // the file was encrypted with (qpdf reads such a file by its first
    // trailer too), and the file is read as the older trailer has it.
    const core::TqzPDXRef* xref = FReader != nullptr ? FReader->GetXRef() : nullptr;
    const core::TqzPDDictionary* plain = xref != nullptr ? xref->GetPlainRepairedTrailer() : nullptr;
    if (!FTrailerRepaired || plain == nullptr) return false;
    IgnoreEncrypt();
    FSecurity.reset();
    FEncryptSettings.reset();
    FIsEncrypted = false;
    FTrailer.reset(static_cast<core::TqzPDDictionary*>(plain->Clone().release()));
    FTrailer->SetParentDoc(this);
    return FirstPageReadsPlain();
}

bool TqzPDBaseDoc::FirstPageReadsPlain() {
    core::TqzPDDictionary* node = AsDict(FTrailer->LookUp("Root"));
    node = node != nullptr ? AsDict(node->LookUp("Pages")) : nullptr;
    for (int32_t depth = 0; node != nullptr && depth < kMaxFirstPageDepth; ++depth) {
        const core::TqzPDBaseObject* kids = node->LookUp("Kids");
        if (kids == nullptr || !kids->IsArray()) break;
        node = AsDict(static_cast<const core::TqzPDArray*>(kids)->Get(0));
    }
    if (node == nullptr) return false;
    core::TqzPDBaseObject* contents = node->LookUp("Contents");
    if (contents != nullptr && contents->IsArray()) contents = static_cast<core::TqzPDArray*>(contents)->Get(0);
    if (contents == nullptr || !contents->IsStream()) return false;
    auto* stream = static_cast<core::TqzPDStream*>(contents);
    // Only filtered data tells: ciphertext fails a decoder's first check
    // (Flate's header), while unfiltered bytes read as something either way.
    if (stream->GetDict() == nullptr || stream->GetDict()->LookUp("Filter") == nullptr) return false;
    stream->Reset();
    uint8_t first = 0;
    const bool decodes = stream->Read(&first, 1) == 1;
    stream->Reset();
    return decodes;
}

// ---- objects ----

uint32_t TqzPDBaseDoc::TrailerRefNumber(const char* key) const {
    if (FTrailer == nullptr) return 0;
    const core::TqzPDBaseObject* stored = FTrailer->LookupRefObj(key);
    return stored != nullptr && stored->IsIndirectRef() ? stored->GetObjNumber() : 0;
}

core::TqzPDBaseObject* TqzPDBaseDoc::HeldObject(uint32_t objNumber) const {
    if (FCatalog != nullptr && objNumber == FCatalogNum) return FCatalog.get();
    if (FEncrypt != nullptr && objNumber == FEncryptNum) return FEncrypt.get();
    if (FDocInfo != nullptr && objNumber == FDocInfoNum) return FDocInfo;
    if (FCollection != nullptr) {
        core::TqzPDBaseObject* stored = FCollection->GetObject(objNumber);
        if (stored != nullptr && !stored->IsError()) return stored;
    }
    return nullptr;
}

bool TqzPDBaseDoc::HoldsExpanded(uint32_t objNumber) const {
    if (FCollection != nullptr && FCollection->IsCompact(objNumber)) return false;
    return HeldObject(objNumber) != nullptr;
}

std::unique_ptr<core::TqzPDBaseObject> TqzPDBaseDoc::FetchNamingFile(uint32_t objNumber) {
    try {
        return FReader->Fetch(objNumber);
    } catch (...) {
        const platform::Stream* file = FReader->GetFileStream();
        core::RethrowNamingFile(file != nullptr ? file->Path().string() : std::string());
    }
}

core::TqzPDBaseObject* TqzPDBaseDoc::GetObject(uint32_t objNumber) {
    // Object 0 is always the head of the free list.
    if (objNumber == 0) return nullptr;
    // Expanded for the save alone: it goes back to its compact form once written.
    if (FSaving && FCollection != nullptr && FCollection->IsCompact(objNumber)) NoteReadForSave(objNumber);
    if (core::TqzPDBaseObject* held = HeldObject(objNumber)) return held;
    if (FReader == nullptr) return nullptr;

    std::unique_ptr<core::TqzPDBaseObject> fetched = FSaving || FNameReadFailures ? FetchNamingFile(objNumber) : FReader->Fetch(objNumber);
    if (fetched == nullptr || fetched->IsError()) return nullptr;
    core::TqzPDBaseObject* result = fetched.get();
    if (!FReaderReady) {
        // Read while the cross-reference is still being built: kept alive but
        // not filed, so a later fetch reads it from the finished table.
        FUnfiled.push_back(std::move(fetched));
        return result;
    }
    // Only the trailer's own /Root and /Encrypt objects are kept apart.
    if (objNumber == TrailerRefNumber("Root")) {
        FCatalog = std::move(fetched);
        FCatalogNum = objNumber;
        return result;
    }
    if (objNumber == TrailerRefNumber("Encrypt")) {
        FEncrypt = std::move(fetched);
        FEncryptNum = objNumber;
        return result;
    }
    if (result->IsDirect()) {
        // Filed under the number it was asked for, which the table needs.
        result->SetObjNumber(objNumber);
        result->SetGenNumber(0);
    }
    AddToCollection(std::move(fetched));
    if (FSaving) NoteReadForSave(objNumber);
    return result;
}

core::TqzPDBaseObject* TqzPDBaseDoc::GetObjectForCopy(uint32_t objNumber,
                                                      std::unique_ptr<core::TqzPDBaseObject>& owned) {
    if (objNumber == 0) return nullptr;
    if (core::TqzPDBaseObject* held = HeldObject(objNumber)) return held;
    // Objects the document keeps apart, and reads before the table is
    // complete, go the usual way.
    if (FReader == nullptr || !FReaderReady || objNumber == TrailerRefNumber("Root") ||
        objNumber == TrailerRefNumber("Encrypt")) {
        return GetObject(objNumber);
    }
    // A failure names the file as GetObject's would.
    std::unique_ptr<core::TqzPDBaseObject> fetched =
        FSaving || FNameReadFailures ? FetchNamingFile(objNumber) : FReader->Fetch(objNumber);
    if (fetched == nullptr || fetched->IsError()) return nullptr;
    if (fetched->IsDirect()) {
        // Numbered as GetObject would file it.
        fetched->SetObjNumber(objNumber);
        fetched->SetGenNumber(0);
    }
    owned = std::move(fetched);
    return owned.get();
}

void TqzPDBaseDoc::ReleaseReadCaches() {
    if (FReader == nullptr) return;
    if (core::TqzPDXRef* xref = FReader->GetXRef()) xref->ReleaseReadBlocks();
}

void TqzPDBaseDoc::ReleaseUnchangedObjects() {
    FKeptByObjects.clear();
    ReleaseReadCaches();
    if (FCollection == nullptr) return;
    std::vector<std::unique_ptr<core::TqzPDBaseObject>> released;
    for (const uint32_t number : FCollection->GetObjectNumbers()) {
        // A compact object cannot be read again from the file.
        if (FCollection->IsCompact(number)) continue;
        const core::TqzPDBaseObject* object = FCollection->GetObject(number);
        if (object == nullptr || object == FDocInfo || object->GetIsChanged()) continue;
        if (object->IsStream()) {
            const core::TqzPDDictionary* dict = static_cast<const core::TqzPDStream*>(object)->GetDict();
            if (dict != nullptr && dict->GetIsChanged()) continue;
        }
        released.push_back(FCollection->Release(number));
    }
    core::DestroyObjects(released);
}

size_t TqzPDBaseDoc::CompactObjects(std::span<const uint32_t> numbers) {
    FKeptByObjects.clear();
    if (FCollection == nullptr) return 0;
    size_t compacted = 0;
    for (const uint32_t number : numbers) {
        if (FCollection->IsCompact(number)) continue;
        const core::TqzPDBaseObject* object = FCollection->GetObject(number);
        if (object == nullptr || IsKeptApart(object)) continue;
        if (FCollection->Compact(number)) ++compacted;
    }
    return compacted;
}

bool TqzPDBaseDoc::IsKeptApart(const core::TqzPDBaseObject* object) const {
    return object == FDocInfo || object == FRoot || object == FEncryptObj || object == FOutputEncrypt;
}

core::TqzPDBaseObject* TqzPDBaseDoc::GetObjectToWrite(uint32_t objNumber) {
    // An array or dictionary held compact is written from that form: made
    // into an object it would be written once and let go.
    if (FSaving && FCollection != nullptr && objNumber != 0) {
        if (std::unique_ptr<core::TqzCompactSave> save = FCollection->MakeCompactSave(objNumber, *this)) {
            if (objNumber >= FSaveReads.size()) FSaveReads.resize(size_t{objNumber} + 1, 0);
            FSaveReads[objNumber] = kWriting;
            auto& held = FCompactSaves[objNumber];
            held = std::move(save);
            return held.get();
        }
    }
    return GetObject(objNumber);
}

void TqzPDBaseDoc::NoteReadForSave(uint32_t objNumber) {
    if (objNumber >= FSaveReads.size()) FSaveReads.resize(size_t{objNumber} + 1, 0);
    // One let go and read again keeps the number it was written under.
    if (FSaveReads[objNumber] == 0) FSaveReads[objNumber] = kReadForSave;
}

void TqzPDBaseDoc::LetGo(uint32_t objNumber) {
    FKeptByObjects.clear();
    if (FCollection->Recompact(objNumber)) return;
    core::DestroyObject(FCollection->Release(objNumber));
}

void TqzPDBaseDoc::SaveDoneWith(uint32_t objNumber) {
    if (!FSaving || objNumber >= FSaveReads.size()) return;
    if (FSaveReads[objNumber] == kWriting) {
        const auto it = FCompactSaves.find(objNumber);
        FSaveReads[objNumber] = it != FCompactSaves.end() && it->second->GetIsWritten() ? it->second->GetObjNumber() : 0;
        if (it != FCompactSaves.end()) FCompactSaves.erase(it);
        return;
    }
    if (FSaveReads[objNumber] != kReadForSave) return;
    const core::TqzPDBaseObject* object = FCollection != nullptr ? FCollection->GetObject(objNumber) : nullptr;
    // Kept where its written number alone would not tell references what
    // it was written under.
    if (object == nullptr || IsKeptApart(object) || !object->GetIsWritten() || object->IsDirect() ||
        object->GetGenNumber() != 0) {
        return;
    }
    FSaveReads[objNumber] = object->GetObjNumber();
    LetGo(objNumber);
}

void TqzPDBaseDoc::EndSave() {
    FSaving = false;
    FCompactSaves.clear();
    const std::vector<uint32_t> reads = std::move(FSaveReads);
    FSaveReads = {};
    if (FCollection == nullptr) return;
    // What the save read and did not let go (read for a look-up, or not
    // written) goes too: no element can hold it.
    for (uint32_t number = 0; number < reads.size(); ++number) {
        if (reads[number] == 0 || FCollection->IsCompact(number)) continue;
        const core::TqzPDBaseObject* object = FCollection->GetObject(number);
        if (object != nullptr && !IsKeptApart(object)) LetGo(number);
    }
}

core::TqzPDBaseObject* TqzPDBaseDoc::AddToCollection(std::unique_ptr<core::TqzPDBaseObject> object) {
    if (object == nullptr) throw core::ExInvalidObject();
    if (FCollection == nullptr) {
        FCollection = std::make_unique<core::TqzPDCollection>(this);
    }
    core::TqzPDBaseObject* result = object.get();
    FCollection->Add(std::move(object));
    return result;
}

core::TqzPDBaseObject* TqzPDBaseDoc::AddNewObject(std::unique_ptr<core::TqzPDBaseObject> object) {
    if (object == nullptr) throw core::ExInvalidObject();
    const uint32_t number = GetLastObjectNumber() + 1;
    SetLastObjectNumber(number);
    object->SetObjNumber(number);
    object->SetGenNumber(0);
    return AddToCollection(std::move(object));
}

bool TqzPDBaseDoc::IsObjectWritten(uint32_t objNumber) {
    if (objNumber == 0) return false;
    if (objNumber < FSaveReads.size() && FSaveReads[objNumber] != 0 && FSaveReads[objNumber] != kReadForSave) {
        // Or being written by its stand-in, which took its number at once.
        return true;
    }
    if (FCatalog != nullptr && objNumber == FCatalogNum) return FCatalog->GetIsWritten();
    if (FEncrypt != nullptr && objNumber == FEncryptNum) return FEncrypt->GetIsWritten();
    if (FDocInfo != nullptr && objNumber == FDocInfoNum) return FDocInfo->GetIsWritten();
    // A compact object is not written: it would have been expanded.
    if (FCollection == nullptr || FCollection->IsCompact(objNumber)) return false;
    const core::TqzPDBaseObject* stored = FCollection->GetObject(objNumber);
    return stored != nullptr && stored->GetIsWritten();
}

bool TqzPDBaseDoc::IsStoredInLoadedFile(uint32_t objNumber) {
    const core::TqzPDXRef* xref = FReader ? FReader->GetXRef() : nullptr;
    return xref != nullptr && objNumber != 0 && !xref->IsEntryFree(objNumber);
}

bool TqzPDBaseDoc::GetWrittenNumber(uint32_t objNumber, uint32_t& writtenNumber, uint32_t& writtenGeneration) {
    if (objNumber < FSaveReads.size() && FSaveReads[objNumber] == kWriting) {
        // Named by what it refers to while its stand-in writes it.
        const auto it = FCompactSaves.find(objNumber);
        if (it == FCompactSaves.end() || !it->second->GetIsWritten()) return false;
        writtenNumber = it->second->GetObjNumber();
        writtenGeneration = 0;
        return true;
    }
    if (objNumber < FSaveReads.size() && FSaveReads[objNumber] != 0 && FSaveReads[objNumber] != kReadForSave) {
        writtenNumber = FSaveReads[objNumber];
        writtenGeneration = 0;
        return true;
    }
    return TqzParentDocument::GetWrittenNumber(objNumber, writtenNumber, writtenGeneration);
}

uint32_t TqzPDBaseDoc::GetLastObjectNumber() const {
    if (FReader != nullptr && FReader->GetXRef() != nullptr) return FReader->GetXRef()->GetLastObjectNumber();
    return FOwnLastObjectNumber;
}

void TqzPDBaseDoc::SetLastObjectNumber(uint32_t value) {
    if (value > core::kMaxObjectNumber) {
        throw core::ExLimitExceeded("Too many objects: the highest object number allowed is " +
                                    core::IntegerToString(core::kMaxObjectNumber));
    }
    if (FReader != nullptr && FReader->GetXRef() != nullptr) {
        FReader->GetXRef()->SetLastObjectNumber(value);
    } else {
        FOwnLastObjectNumber = value;
    }
}

// ---- the trailer's dictionaries ----

core::TqzPDDictionary* TqzPDBaseDoc::GetDocRoot() {
    if (FRoot != nullptr) return FRoot;
    if (FTrailer == nullptr) throw core::ExBadRootObj();
    core::TqzPDDictionary* root = AsDict(FTrailer->LookUp("Root"));
    if (root == nullptr) throw core::ExBadRootObj();
    // A /Pages that leads to no dictionary gives no page tree either.
    if (AsDict(root->LookUp("Pages")) == nullptr && !StandInForLostPageTree(*root)) {
        throw core::ExNoPageTreeObj();
    }
    FRoot = root;
    return FRoot;
}

bool TqzPDBaseDoc::StandInForLostPageTree(core::TqzPDDictionary& root) {
    const core::TqzPDBaseObject* stored = root.LookupRefObj("Pages");
    core::TqzPDXRef* xref = FReader != nullptr ? FReader->GetXRef() : nullptr;
    if (stored == nullptr || !stored->IsIndirectRef() || xref == nullptr || !xref->IsReconstructed()) return false;
    const uint32_t number = stored->GetObjNumber();
    if (number == 0 || GetObject(number) != nullptr) return false;
    // An empty node under the lost number, so that the pages that name it
    // as their parent name a node again; the document has no page, as other
    // readers show it, and a merge refuses it as a repaired file of none.
    auto node = std::make_unique<core::TqzPDDictionary>(this);
    node->Add("Type", std::make_unique<core::TqzPDName>("Pages"));
    node->Add("Kids", std::make_unique<core::TqzPDArray>(static_cast<core::TqzParentDocument*>(this)));
    node->Add("Count", std::make_unique<core::TqzPDInteger>(0));
    node->SetObjNumber(number);
    node->SetGenNumber(stored->GetGenNumber());
    node->SetIsChanged(true);
    AddToCollection(std::move(node));
    return true;
}

core::TqzPDBaseObject* TqzPDBaseDoc::GetEncrypt() {
    if (FEncryptSearched) return FEncryptObj;
    if (FTrailer == nullptr) return nullptr;
    FEncryptSearched = true;
    core::TqzPDBaseObject* encrypt = FTrailer->LookUp("Encrypt");
    if (encrypt == nullptr || encrypt->IsNull()) return nullptr;
    FEncryptObj = encrypt;
    return FEncryptObj;
}

core::TqzPDDictionary* TqzPDBaseDoc::GetDocInfo() {
    if (FDocInfo != nullptr) return FDocInfo;
    if (FTrailer == nullptr) return nullptr;
    if (core::TqzPDDictionary* info = AsDict(FTrailer->LookUp("Info"))) {
        FDocInfo = info;
        FDocInfoNum = TrailerRefNumber("Info");
        // A creation date written in hexadecimal form is kept as the literal
        // string of its bytes.
        const int32_t index = info->GetDict()->Find("CreationDate");
        if (index >= 0) {
            const core::TqzPDBaseObject* date = info->GetValue(index);
            if (date != nullptr && date->IsString() && static_cast<const core::TqzPDString*>(date)->IsHexString()) {
                const std::string bytes = static_cast<const core::TqzPDString*>(date)->GetBytes();
                info->SetValue(index, std::make_unique<core::TqzPDString>(bytes, false));
                info->SetIsChanged(true);
            }
        }
        return FDocInfo;
    }
    auto info = std::make_unique<core::TqzPDDictionary>(this);
    info->Add("Producer", std::make_unique<core::TqzPDString>(kBaseDocProducer, false));
    core::TqzPDBaseObject* added = AddNewObject(std::move(info));
    FDocInfo = static_cast<core::TqzPDDictionary*>(added);
    FDocInfoNum = added->GetObjNumber();
    FTrailer->SetKeyValue("Info", std::make_unique<core::TqzPDIndirectRef>(FDocInfoNum, 0));
    return FDocInfo;
}

core::TqzPDDictionary* TqzPDBaseDoc::GetTrailer() {
    if (FTrailer != nullptr && FSaveOptions.Full) FTrailer->Remove("Prev");
    return FTrailer.get();
}

core::TqzPDDictionary* TqzPDBaseDoc::GetLinearized() {
    if (FLinearizedSearched || FReader == nullptr) return AsDict(FLinearizedObject.get());
    FLinearizedSearched = true;
    if (FReader->GetStream() == nullptr) return nullptr;
    // A window of its own over the file, so the reader's position is kept.
    core::TqzStreamPtr stream = FReader->GetStream()->MakeSubStream(0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), false);
    // The first "N G obj" followed by a dictionary; only that one is looked at.
    std::unique_ptr<core::TqzPDBaseObject> previous2;
    std::unique_ptr<core::TqzPDBaseObject> previous1;
    for (;;) {
        std::unique_ptr<core::TqzPDBaseObject> token = parser.GetObject();
        if (token->IsEOF()) return nullptr;
        if (token->IsCommand("obj") && previous1 && previous2 && previous1->IsInteger() && previous2->IsInteger()) {
            std::unique_ptr<core::TqzPDBaseObject> object = parser.GetObject();
            if (!object->IsDict()) return nullptr;
            if (static_cast<core::TqzPDDictionary*>(object.get())->LookupRefObj("Linearized") == nullptr) return nullptr;
            FLinearizedObject = std::move(object);
            return AsDict(FLinearizedObject.get());
        }
        previous2 = std::move(previous1);
        previous1 = std::move(token);
    }
}

void TqzPDBaseDoc::GetDocID(std::string& instanceId, std::string& permanentId) {
    if (FTrailer == nullptr) return;
    const core::TqzPDBaseObject* id = FTrailer->LookUp("ID");
    if (id == nullptr || !id->IsArray()) return;
    const auto* array = static_cast<const core::TqzPDArray*>(id);
    if (const core::TqzPDBaseObject* first = array->Get(0); first != nullptr && first->IsString()) {
        instanceId = static_cast<const core::TqzPDString*>(first)->GetString();
    }
    if (const core::TqzPDBaseObject* second = array->Get(1); second != nullptr && second->IsString()) {
        permanentId = static_cast<const core::TqzPDString*>(second)->GetString();
    }
}

void TqzPDBaseDoc::SetDocID(const std::string& instanceId, const std::string& permanentId) {
    if (FTrailer == nullptr) return;
    // A new array in the trailer itself, whatever /ID held: the output's key
    // is made with these strings, so one left in a malformed /ID (too short,
    // not an array, another object's by reference) would make the file
    // unreadable.
    auto array = std::make_unique<core::TqzPDArray>(this);
    array->Add(std::make_unique<core::TqzPDString>(instanceId, true));
    array->Add(std::make_unique<core::TqzPDString>(permanentId, true));
    FTrailer->SetKeyValue("ID", std::move(array));
}

bool TqzPDBaseDoc::GetNeedAppearance() {
    core::TqzPDDictionary* acroForm = AsDict(GetDocRoot()->LookUp("AcroForm"));
    if (acroForm == nullptr) return false;
    const core::TqzPDBaseObject* need = acroForm->LookUp("NeedAppearances");
    return need != nullptr && need->IsBoolean() && static_cast<const core::TqzPDBoolean*>(need)->GetValue();
}

// ---- saving ----

void TqzPDBaseDoc::SetSaveOptions(const std::string& header, bool incremental, bool full, bool copy,
                                  bool linearize, bool uniDirectional, bool unCompressed, bool compressed,
                                  bool keepModDate) {
    FSaveOptions.Header = header;
    FSaveOptions.Incremental = incremental;
    FSaveOptions.Full = full;
    FSaveOptions.Copy = copy;
    FSaveOptions.Linearize = linearize;
    FSaveOptions.UniDirectional = uniDirectional;
    FSaveOptions.UnCompressed = unCompressed;
    FSaveOptions.Compressed = compressed;
    FSaveOptions.KeepModDate = keepModDate;
}

void TqzPDBaseDoc::PrepareSave() {
    // Every object is written again by this save: the flags of an earlier
    // save would make the writer skip them.
    std::vector<core::TqzPDBaseObject*> pending;
    for (core::TqzPDBaseObject* object :
         std::initializer_list<core::TqzPDBaseObject*>{FCatalog.get(), FRoot, FEncrypt.get(), FEncryptObj, FDocInfo})
        ClearWritten(object, pending);
    if (FCollection != nullptr) {
        for (const uint32_t number : FCollection->GetObjectNumbers()) {
            // A compact object comes back unwritten.
            if (!FCollection->IsCompact(number)) ClearWritten(FCollection->GetObject(number), pending);
        }
    }

    FOutputSecurity.reset();
    FOutputEncrypt = nullptr;
    if (!FNewUserSettings || FUserEncryptionSettings == nullptr || !FUserEncryptionSettings->Enabled()) return;
    // The objects an update leaves alone stay as the file holds them (under
    // its key, or plain): under a new dictionary no reader could read them.
    if (core::TqzPDWriter::WritesIncrementally(*this)) throw core::ExUnsupportedFeature(kIncrementalReencryption);
    std::string creationDate;
    if (core::TqzPDDictionary* info = GetDocInfo()) {
        const core::TqzPDBaseObject* date = info->LookUp("CreationDate");
        if (date != nullptr && date->IsString()) creationDate = static_cast<const core::TqzPDString*>(date)->GetBytes();
    }
    FOutputSecurity = filters::DocumentSecurity::ForOutput(*FUserEncryptionSettings, creationDate);
    auto dict = FOutputSecurity->MakeEncryptDictionary(this);
    FOutputEncrypt = static_cast<core::TqzPDDictionary*>(AddNewObject(std::move(dict)));
    const std::string id = core::StringToHex2(FOutputSecurity->GetFileID());
    SetDocID(id, id);
}

template <class Write>
void TqzPDBaseDoc::RunSave(Write&& write) {
    PrepareSave();
    FWriter = std::make_unique<core::TqzPDWriter>(*this);
    FSaving = true;
    try {
        write(*FWriter);
    } catch (...) {
        FWriter.reset();
        EndSave();
        throw;
    }
    FWriter.reset();
    EndSave();
    FDocSaved = true;
}

void TqzPDBaseDoc::SaveDocument(platform::Stream& stream) {
    RunSave([&](core::TqzPDWriter& writer) { writer.SaveDocument(&stream); });
}

void TqzPDBaseDoc::SaveDocument(const std::filesystem::path& fileName) {
    if (fileName.empty()) throw core::ExInvalidFileName();
    // The writer makes the file: a signed one only once its signature is
    // sure, so that a refused signature leaves the target as it was.
    RunSave([&](core::TqzPDWriter& writer) { writer.SaveDocument(fileName); });
}

// ---- encryption ----

void TqzPDBaseDoc::SetUserEncryptionSettings(std::unique_ptr<filters::TqzEncryptionSettings> settings) {
    if (settings == nullptr) return;
    FUserEncryptionSettings = std::move(settings);
    FNewUserSettings = true;
}

filters::TqzUserPermissions TqzPDBaseDoc::GetPermissions(filters::TqzUserPermissions userPermissions) {
    using filters::TqzUserPermissionsType;
    if (FEncryptSettings == nullptr) return userPermissions;
    filters::TqzUserPermissions result = FEncryptSettings->UserPermissions();
    const auto raw = static_cast<uint32_t>(FEncryptSettings->Permission());
    const auto grant = [&](uint32_t bit, TqzUserPermissionsType right) {
        if ((raw & (1u << (bit - 1))) != 0 || userPermissions.Contains(right)) result.Include(right);
    };
    grant(3, TqzUserPermissionsType::AllowPrint);
    grant(4, TqzUserPermissionsType::AllowModify);
    grant(5, TqzUserPermissionsType::AllowCopy);
    grant(6, TqzUserPermissionsType::AllowAnnotation);
    if (filters::KeyLength(FEncryptSettings->Level()) == 16) {
        grant(9, TqzUserPermissionsType::AllowFormFill);
        grant(10, TqzUserPermissionsType::AllowAccessibility);
        grant(11, TqzUserPermissionsType::AllowDocAssembly);
        grant(12, TqzUserPermissionsType::AllowHighResPrint);
    }
    FEncryptSettings->SetUserPermissions(result);
    return result;
}

bool TqzPDBaseDoc::HasUserEncryptionSettings() { return FNewUserSettings && FUserEncryptionSettings != nullptr; }

bool TqzPDBaseDoc::IsUserEncryptionEnabled() {
    return HasUserEncryptionSettings() && FUserEncryptionSettings->Enabled();
}

std::string TqzPDBaseDoc::EncryptForOutput(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) {
    if (FOutputSecurity != nullptr) return FOutputSecurity->EncryptString(bytes, objNumber, genNumber);
    if (FIsEncrypted && FSecurity != nullptr) return FSecurity->EncryptString(bytes, objNumber, genNumber);
    return bytes;
}

bool TqzPDBaseDoc::IsStreamEncrypted(const core::TqzPDDictionary& streamDict) {
    return FSecurity == nullptr || FSecurity->IsStreamEncrypted(streamDict);
}

filters::DocumentSecurity* TqzPDBaseDoc::StreamOutputSecurity(const core::TqzPDDictionary* streamDict) const {
    filters::DocumentSecurity* security = FOutputSecurity != nullptr ? FOutputSecurity.get()
                                          : (FIsEncrypted ? FSecurity.get() : nullptr);
    if (security == nullptr) return nullptr;
    if (streamDict != nullptr && !security->IsStreamEncrypted(*streamDict)) return nullptr;
    return security;
}

std::string TqzPDBaseDoc::EncryptStreamForOutput(const std::string& bytes, const core::TqzPDDictionary* streamDict,
                                                 uint32_t objNumber, uint32_t genNumber) {
    filters::DocumentSecurity* security = StreamOutputSecurity(streamDict);
    return security == nullptr ? bytes : security->EncryptStreamData(bytes, objNumber, genNumber);
}

core::TqzStreamPtr TqzPDBaseDoc::EncryptingStreamForOutput(core::TqzStreamPtr plain,
                                                           const core::TqzPDDictionary* streamDict,
                                                           uint32_t objNumber, uint32_t genNumber) {
    filters::DocumentSecurity* security = StreamOutputSecurity(streamDict);
    if (security == nullptr || security->StreamMethod() == filters::CryptMethod::Identity) return plain;
    const filters::CryptMethod method = security->StreamMethod();
    return std::make_shared<filters::TqzEncryptingStream>(
        std::move(plain), method, filters::ObjectKey(security->GetFileKey(), method, objNumber, genNumber));
}

std::string TqzPDBaseDoc::DecryptString(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) {
    // The encryption dictionary itself is never encrypted.
    if (FSecurity == nullptr || (FEncryptNum != 0 && objNumber == FEncryptNum)) return bytes;
    return FSecurity->DecryptString(bytes, objNumber, genNumber);
}

core::TqzStreamPtr TqzPDBaseDoc::MakeDecryptStream(core::TqzStreamPtr raw, uint32_t objNumber, uint32_t genNumber) {
    if (FSecurity == nullptr) return raw;
    return FSecurity->MakeDecryptStream(std::move(raw), objNumber, genNumber);
}

core::TqzPDDictionary* TqzPDBaseDoc::GetEncryptionDict() {
    if (FOutputEncrypt != nullptr) return FOutputEncrypt;
    if (!FIsEncrypted || FSecurity == nullptr) return nullptr;
    core::TqzPDDictionary* loaded = AsDict(FEncryptObj);
    if (loaded == nullptr) return nullptr;
    // An update goes on under the file's own dictionary, as it stands: the
    // objects it leaves alone are read with it.
    if (core::TqzPDWriter::WritesIncrementally(*this)) return loaded;
    // A full save writes the values the file is read and written with (the
    // same /O, /U, /P, revision, key length and crypt filters), each entry
    // consistent with the others, as an indirect object.
    FOutputEncrypt = static_cast<core::TqzPDDictionary*>(AddNewObject(FSecurity->MakeEncryptDictionary(this)));
    return FOutputEncrypt;
}

// ---- signing ----

core::TqzSigningService* TqzPDBaseDoc::GetSigningService() { return RegisteredSigningService(); }

core::TqzSignature& TqzPDBaseDoc::GetSignature() {
    if (FSignature == nullptr) FSignature = std::make_unique<core::TqzSignature>();
    return *FSignature;
}

}  // namespace qz::document
