#pragma once
// TqzPDBaseDoc: the file-level half of a loaded document. It owns the reader
// of the loaded file (cross-reference and trailer), the object table of every
// indirect object fetched or made, the writer during a save, the save
// options, and the encryption state: the settings read from /Encrypt, the
// security handler that checked the password and decrypts, and the user
// settings a save encrypts with. It keeps the catalog and the encryption
// dictionary out of the table (owned here) and borrows the information
// dictionary. The document model owns one base document per load; every
// container of the object core resolves references through GetObject.
//
// The object table lives until the base document is destroyed: model
// elements borrow objects in it, and objects the model made exist only
// there, so a save never frees it. What a save reads for itself, though (an
// object fetched from the file or expanded from its compact form during the
// save, which no element can hold), it lets go once written: the save keeps
// only the number it was written under, and the object is read again when
// asked for.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Object.h"
#include "core/Stream.h"
#include "core/WriterDocument.h"
#include "filters/EncryptionSettings.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzCompactSave;
class TqzPDBaseObject;
class TqzPDCollection;
class TqzPDDictionary;
class TqzPDReader;
class TqzPDXRef;
class TqzPDWriter;
}  // namespace qz::core

namespace qz::filters {
class DocumentSecurity;
struct EncryptDictionaryValues;
}

namespace qz::document {

using core::TqzPDSaveOptions;
using core::TqzSigCertLevel;
using core::TqzSignature;

// The producer text a base document gives the information dictionary it
// makes for a file without one.
inline constexpr const char* kBaseDocProducer = "Veltrano Brevanto v 4.0";

// What is kept beside a document by the addresses of its objects (the
// models of its fonts, the pictures a renderer made of glyph procedures).
// The document owns it and drops it whenever it lets objects go (a new
// load, objects released or held compact, objects a save read let go
// again), so that no address kept outlives its object or comes to name a
// later one.
class TqzKeptByObjects {
public:
    virtual ~TqzKeptByObjects() = default;
    // Whether it holds what drawing content made (pictures of glyph
    // procedures, and what their drawing was seen to read): that read the
    // entries of resource dictionaries and which optional content shows,
    // so it goes with DropKeptDrawings.
    virtual bool HoldsDrawings() const { return false; }
};

class TqzPDBaseDoc : public core::TqzObject, public core::TqzWriterDocument {
public:
    static constexpr const char* kIncrementalReencryption =
        "An incremental update cannot change the encryption of a file";
    // A file an update of which encrypted anew: what earlier revisions wrote
    // is encrypted otherwise, and no reader decrypts it.
    static constexpr const char* kEncryptionChangedByUpdate =
        "Unsupported encryption: an update of the file changed its encryption, so the objects of its "
        "earlier revisions cannot be decrypted";
    // A file whose revisions name more encryption dictionaries (or larger
    // ones) than are read to compare: refused rather than read unchecked.
    static constexpr const char* kEncryptionUpdatesUnchecked =
        "Unsupported encryption: the updates of the file name more encryption dictionaries, or larger ones, "
        "than are checked, so whether they changed its encryption cannot be told";
    // A file that ends inside its trailer, which names no encryption while
    // the file holds what may be an encryption dictionary: the trailer may
    // have lost its /Encrypt.
    static constexpr const char* kCutTrailerEncryptionUnknown =
        "Unsupported encryption: the file ends inside its trailer, which may have named an encryption dictionary "
        "the file holds, so how its objects were written cannot be told";
    TqzPDBaseDoc();
    ~TqzPDBaseDoc() override;
    TqzPDBaseDoc(const TqzPDBaseDoc&) = delete;
    TqzPDBaseDoc& operator=(const TqzPDBaseDoc&) = delete;

    // ---- loading ----
    // Reads the cross-reference and trailer of `stream` (no body object is
    // fetched) and, for an encrypted file, checks `password` as owner, then
    // as user password: ExInvalidPassword when neither opens it. The stream
    // is shared with the reader for as long as objects are fetched. A second
    // load frees everything the first one read.
    void LoadDocument(std::shared_ptr<platform::Stream> stream, const std::string& password);
    // ExFileNotFound for a missing file, ExFileOpenError when it cannot be
    // opened; then loads from the opened file.
    void LoadDocument(const std::filesystem::path& fileName, const std::string& password);

    // ---- objects ----
    // The indirect object of that number: the catalog, encryption or
    // information dictionary, else the table, else the file (fetched once and
    // filed). None for a number the file does not hold or cannot read.
    core::TqzPDBaseObject* GetObject(uint32_t objNumber) override;
    // As GetObject, but an object not yet in the table is read for the
    // caller alone (`owned`) and not filed.
    core::TqzPDBaseObject* GetObjectForCopy(uint32_t objNumber,
                                            std::unique_ptr<core::TqzPDBaseObject>& owned) override;
    // Enters an indirect object in the table under its object number; the
    // table owns it from now on. Returns it, borrowed.
    core::TqzPDBaseObject* AddToCollection(std::unique_ptr<core::TqzPDBaseObject> object);
    // Gives `object` the next object number (the last plus one) and
    // generation 0 and enters it in the table. Returns it, borrowed.
    core::TqzPDBaseObject* AddNewObject(std::unique_ptr<core::TqzPDBaseObject> object);
    // The object table; none before the first object was added.
    core::TqzPDCollection* GetCollection() const { return FCollection.get(); }
    // Frees the objects of the table that are as the file holds them (not
    // changed) and the reader's caches: they are read again on demand. Only
    // for a document whose model holds none of them (see
    // TqzPDDocument::ReleaseParsedObjects).
    void ReleaseUnchangedObjects();
    // Frees what the reader keeps for the next fetches (blocks of the file,
    // decoded object streams); the table stays and later fetches read
    // again. For a document that reads little of its file for a while, as a
    // merge's target while its sources are copied.
    void ReleaseReadCaches();
    // Holds the objects of the table under these numbers in compact form
    // (TqzPDCollection::Compact) until they are asked for: for objects that
    // no element holds and that nothing changes but through GetObject, as
    // the copies a merge has made of a source. Returns how many were
    // compacted.
    size_t CompactObjects(std::span<const uint32_t> numbers);
    // What of kind T is kept by the addresses of this document's objects
    // (see TqzKeptByObjects): none yet, dropped, or made on first need.
    template <typename T>
    T* FindKept() const {
        for (const auto& kept : FKeptByObjects) {
            if (auto* found = dynamic_cast<T*>(kept.get())) return found;
        }
        return nullptr;
    }
    template <typename T>
    void DropKept() {
        std::erase_if(FKeptByObjects, [](const auto& kept) { return dynamic_cast<T*>(kept.get()) != nullptr; });
    }
    // Drops what is kept of drawings (TqzKeptByObjects::HoldsDrawings): a
    // resource dictionary was written in place, or what optional content
    // shows changed, and the next drawing reads what is there now.
    void DropKeptDrawings() {
        std::erase_if(FKeptByObjects, [](const auto& kept) { return kept->HoldsDrawings(); });
    }
    template <typename T>
    T& Kept() {
        if (T* found = FindKept<T>()) return *found;
        auto made = std::make_unique<T>();
        T& kept = *made;
        FKeptByObjects.push_back(std::move(made));
        return kept;
    }
    core::TqzPDBaseObject* GetObjectToWrite(uint32_t objNumber) override;
    bool IsObjectWritten(uint32_t objNumber) override;
    bool IsStoredInLoadedFile(uint32_t objNumber) override;
    // Whether the document holds that object as an object (read, made or
    // expanded), not compact and not left unread: one a caller may have
    // opened and changed.
    bool HoldsExpanded(uint32_t objNumber) const;
    bool GetWrittenNumber(uint32_t objNumber, uint32_t& writtenNumber, uint32_t& writtenGeneration) override;
    // Lets go of an object this save read for itself, once written.
    void SaveDoneWith(uint32_t objNumber) override;
    // The highest object number in use: the cross-reference's, raised by
    // every object the model makes. New objects take this plus one.
    uint32_t GetLastObjectNumber() const;
    // ExLimitExceeded above core::kMaxObjectNumber.
    void SetLastObjectNumber(uint32_t value);

    // ---- the trailer's dictionaries ----
    // The trailer's /Root: ExBadRootObj "Catalog not found" when missing or
    // not a dictionary, ExNoPageTreeObj "No Page Entry in Catalog" when
    // /Pages is missing or leads to no dictionary. In a file whose
    // cross-reference was rebuilt, a /Pages that names an object the file
    // lacks gets an empty node under that number: the damaged file opens,
    // without pages.
    core::TqzPDDictionary* GetDocRoot() override;
    // The trailer's /Encrypt (as loaded), or none.
    core::TqzPDBaseObject* GetEncrypt() override;
    // The trailer's /Info; made (with /Producer kBaseDocProducer), numbered
    // and referenced from the trailer when the file has none.
    core::TqzPDDictionary* GetDocInfo() override;
    // The trailer, kept here; a full save drops /Prev from it.
    core::TqzPDDictionary* GetTrailer() override;
    // The first object of the file when it is a linearization dictionary.
    core::TqzPDDictionary* GetLinearized();
    // The two strings of the trailer's /ID; left as passed when absent.
    void GetDocID(std::string& instanceId, std::string& permanentId);
    // Sets the trailer's /ID to two hexadecimal strings.
    void SetDocID(const std::string& instanceId, const std::string& permanentId);
    // The catalog's /AcroForm /NeedAppearances, False when missing.
    bool GetNeedAppearance();

    core::TqzPDReader* GetReader() override { return FReader.get(); }
    core::TqzPDWriter* GetWriter() const { return FWriter.get(); }

    // ---- saving ----
    core::TqzPDSaveOptions GetSaveOptions() override { return FSaveOptions; }
    void SetSaveOptions(const core::TqzPDSaveOptions& options) override { FSaveOptions = options; }
    void SetSaveOptions(const std::string& header, bool incremental, bool full, bool copy,
                        bool linearize, bool uniDirectional, bool unCompressed, bool compressed,
                        bool keepModDate);
    // While set, and while the document is written, a failure reading an
    // object of the loaded file raises ExSourceDataError naming the file.
    void SetNameReadFailures(bool value) { FNameReadFailures = value; }
    // Writes the document to `stream` (positioned at its start and empty for
    // a full save). The object table is kept, but for what the save read
    // for itself.
    void SaveDocument(platform::Stream& stream);
    // ExInvalidFileName for an empty name; the file is created (core's
    // ExFileCreateError when it cannot be) and closed after the save.
    void SaveDocument(const std::filesystem::path& fileName);

    // ---- encryption ----
    bool GetIsEncrypted() override { return FIsEncrypted; }
    bool GetIsOwner() const { return FIsOwner; }
    std::string GetPassword() override { return FPassword; }
    // The settings read from /Encrypt; none for an unencrypted file.
    filters::TqzEncryptionSettings* GetEncryptSettings() const { return FEncryptSettings.get(); }
    // The settings after the password check, or those a save encrypts with.
    filters::TqzEncryptionSettings* GetUserEncryptionSettings() const { return FUserEncryptionSettings.get(); }
    // Takes the settings for the next save; none changes nothing.
    void SetUserEncryptionSettings(std::unique_ptr<filters::TqzEncryptionSettings> settings);
    // The rights of `userPermissions` plus those /P grants (the four
    // extended ones only for 16-byte keys).
    filters::TqzUserPermissions GetPermissions(filters::TqzUserPermissions userPermissions);
    bool HasUserEncryptionSettings() override;
    bool IsUserEncryptionEnabled() override;
    std::string EncryptForOutput(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) override;
    // Reading an encrypted file: strings and stream data of its objects
    // decrypted with the key the password gave.
    std::string DecryptString(const std::string& bytes, uint32_t objNumber, uint32_t genNumber) override;
    core::TqzStreamPtr MakeDecryptStream(core::TqzStreamPtr raw, uint32_t objNumber, uint32_t genNumber) override;
    bool IsStreamEncrypted(const core::TqzPDDictionary& streamDict) override;
    std::string EncryptStreamForOutput(const std::string& bytes, const core::TqzPDDictionary* streamDict,
                                       uint32_t objNumber, uint32_t genNumber) override;
    // Encrypts in blocks as it is read: no stream is held whole.
    core::TqzStreamPtr EncryptingStreamForOutput(core::TqzStreamPtr plain, const core::TqzPDDictionary* streamDict,
                                                 uint32_t objNumber, uint32_t genNumber) override;
    core::TqzPDDictionary* GetEncryptionDict() override;

    // ---- signing ----
    bool GetSignDoc() override { return FSignDoc; }
    void SetSignDoc(bool value) { FSignDoc = value; }
    bool GetIsSigned() override { return FSigned; }
    void SetIsSigned(bool value) { FSigned = value; }
    core::TqzSignature& GetSignature() override;
    // The forms layer's, once registered.
    core::TqzSigningService* GetSigningService() override;

    bool GetDocSaved() const { return FDocSaved; }

    // ---- fixed answers ----
    void CloseDocument() {}
    void ForceIntermediateSave() {}
    void SetMaxDocStorage(int32_t /*value*/) {}
    core::TqzPDBaseObject* GetHintTable() { return nullptr; }
    int32_t GetMajorVersion() const { return 0; }
    int32_t GetMinorVersion() const { return 0; }
    bool IsFullCompressed() const { return false; }
    bool IsLinearized() const { return false; }
    bool IsPartialCompressed() const { return false; }

private:
    bool ReadEncryptionDictionary();
    // Raises kEncryptionChangedByUpdate when an update changed the
    // encryption the file is read with (FSecurity, none for a file read
    // unencrypted): an earlier revision was written plain, or encrypted
    // while the newest is not, or an encryption dictionary of an earlier
    // revision does not decrypt alike; kEncryptionUpdatesUnchecked when
    // there are more of those than are read.
    void RefuseChangedEncryption();
    // kEncryptionChangedByUpdate when an earlier revision of the encrypted
    // file was written plain, kEncryptionUpdatesUnchecked when that cannot
    // be told within the bounds.
    void RefuseEarlierPlainRevision(core::TqzPDXRef& xref);
    // For the dropped-encryption check: whether an earlier trailer's
    // /Encrypt leads to a dictionary (on a rebuilt table, to a security
    // handler's).
    bool EarlierRevisionEncrypted(core::TqzPDXRef& xref);
    // Raises kEncryptionChangedByUpdate when the password opened a file
    // with a rebuilt table one of whose earlier revisions was plain.
    void RefuseEncryptionAddedToRepairedFile();
    // Drops the trailer's /Encrypt: the file is read unencrypted.
    void IgnoreEncrypt();
    // After the password failed on a repaired file: takes the scan's older
    // trailer that names no encryption, when there is one and the first page
    // reads as unencrypted data. False leaves the load to fail.
    bool ReadWithPlainTrailer();
    // Whether the first page's first content stream is filtered and decodes
    // to data when read unencrypted.
    bool FirstPageReadsPlain();
    // For a /Pages of `root` that names an object a rebuilt cross-reference
    // lacks: enters an empty page-tree node under that number. False, with
    // nothing changed, for any other /Pages.
    bool StandInForLostPageTree(core::TqzPDDictionary& root);
    // Page-tree levels walked down to the first page; sound trees have a
    // few, and a cycle of /Kids must end.
    static constexpr int32_t kMaxFirstPageDepth = 64;
    // The object of that number when the document holds it already: the
    // catalog, encryption or information dictionary, or the table's.
    core::TqzPDBaseObject* HeldObject(uint32_t objNumber) const;
    // The reader's fetch while the document is written or merged into: a
    // failure names the file read (ExSourceDataError), as one in a stream's
    // data does, since what a merge reads of its first file only then is
    // that file's fault, not the fault of the file being inserted.
    std::unique_ptr<core::TqzPDBaseObject> FetchNamingFile(uint32_t objNumber);
    // Clears the written flags of an earlier save and prepares the
    // encryption of this one.
    void PrepareSave();
    // Prepares and runs the writer; `write` runs it.
    template <class Write>
    void RunSave(Write&& write);
    // An object this save read for itself: let go once written.
    void NoteReadForSave(uint32_t objNumber);
    // Frees the object of that number, or its expanded form when it has a
    // compact one.
    void LetGo(uint32_t objNumber);
    // The dictionaries the document keeps pointers to, which are never let go.
    bool IsKeptApart(const core::TqzPDBaseObject* object) const;
    // After the writer: lets go of what the save read and still holds, and
    // forgets the written numbers.
    void EndSave();
    // The handler that encrypts the data of a stream with that dictionary for
    // the output; none when it is written plain.
    filters::DocumentSecurity* StreamOutputSecurity(const core::TqzPDDictionary* streamDict) const;
    // The trailer's reference number for `key`, 0 when the entry is not a reference.
    uint32_t TrailerRefNumber(const char* key) const;

    std::unique_ptr<core::TqzPDReader> FReader;
    std::unique_ptr<core::TqzPDWriter> FWriter;
    std::unique_ptr<core::TqzPDCollection> FCollection;
    // Dropped before any object they may name is freed.
    std::vector<std::unique_ptr<TqzKeptByObjects>> FKeptByObjects;
    core::TqzPDSaveOptions FSaveOptions;
    // The handler that checked the password and decrypts the file.
    std::unique_ptr<filters::DocumentSecurity> FSecurity;
    // The handler of new user settings for the current save.
    std::unique_ptr<filters::DocumentSecurity> FOutputSecurity;
    std::string FPassword;
    std::unique_ptr<filters::TqzEncryptionSettings> FEncryptSettings;
    std::unique_ptr<filters::TqzEncryptionSettings> FUserEncryptionSettings;
    // FUserEncryptionSettings were handed in for saving (not made by the
    // password check).
    bool FNewUserSettings = false;
    bool FIsOwner = false;
    std::unique_ptr<core::TqzPDDictionary> FTrailer;
    // The trailer was found by the repair of a damaged cross-reference.
    bool FTrailerRepaired = false;
    std::unique_ptr<core::TqzPDBaseObject> FLinearizedObject;
    bool FLinearizedSearched = false;
    // The trailer's /Root object when fetched from the file (owned), and the
    // catalog once found and checked (that object, or a dictionary standing
    // in the trailer itself).
    std::unique_ptr<core::TqzPDBaseObject> FCatalog;
    core::TqzPDDictionary* FRoot = nullptr;
    // Likewise for /Encrypt.
    std::unique_ptr<core::TqzPDBaseObject> FEncrypt;
    core::TqzPDBaseObject* FEncryptObj = nullptr;
    bool FEncryptSearched = false;
    core::TqzPDDictionary* FDocInfo = nullptr;
    uint32_t FDocInfoNum = 0;
    uint32_t FCatalogNum = 0;
    uint32_t FEncryptNum = 0;
    // The encryption dictionary written by the current save, in the table.
    core::TqzPDDictionary* FOutputEncrypt = nullptr;
    bool FIsEncrypted = false;
    // Objects read before the cross-reference is complete are kept here,
    // unfiled: a later fetch reads them from the finished table.
    bool FReaderReady = false;
    std::vector<std::unique_ptr<core::TqzPDBaseObject>> FUnfiled;
    // The highest number in use when there is no reader.
    uint32_t FOwnLastObjectNumber = 0;
    // While the writer runs: per object number, kReadForSave for an object
    // the save read for itself and still holds, the number it was written
    // under once it was let go, 0 for every other number.
    bool FSaving = false;
    bool FNameReadFailures = false;  // SetNameReadFailures
    std::vector<uint32_t> FSaveReads;
    static constexpr uint32_t kReadForSave = 0xFFFFFFFF;
    // Or kWriting for an object a stand-in of FCompactSaves writes from its
    // compact form, until the save is done with it.
    static constexpr uint32_t kWriting = 0xFFFFFFFE;
    std::unordered_map<uint32_t, std::unique_ptr<core::TqzCompactSave>> FCompactSaves;
    std::unique_ptr<core::TqzSignature> FSignature;
    bool FSignDoc = false;
    bool FDocSaved = false;
    bool FSigned = false;
};

}  // namespace qz::document
