#pragma once
// TqzPDXRef: the cross-reference of one document: one entry per object number
// (byte offset, or object stream and index), the last object number in use,
// and the state of the section being read or written. The writer fills its
// own table while it saves. Entries are stored sparsely: the slot count only
// records how far the table reaches, so a hostile /Size or object number never
// sizes memory.
//
// A reading table is opened over a file: it finds the newest section through
// "startxref", reads every section along /Prev and /XRefStm, holds the newest
// trailer, and fetches objects by number on demand, by offset or out of an
// object stream. A table that cannot be read is rebuilt once by scanning the
// whole file. It owns the trailer, the repair state, a few parsed object
// streams and what the searches for the end of stream data found; it shares
// the file's byte stream and borrows the document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Limits.h"
#include "core/NumberMap.h"
#include "core/Object.h"
#include "core/PDLexer.h"
#include "core/Stream.h"

namespace qz::core {

class TqzObjectStream;
class TqzParentDocument;
class TqzPDBaseObject;
class TqzPDDictionary;
class TqzPDFFaultTolerance;
class TqzPDParser;
class TqzPDStream;
class TqzStreamEndSearch;

enum class TqzPDXRefEntrytype : uint8_t { xeFree, xeUnCompressed, xeCompressed };

// Held by the million in one table: a plain value, with no virtual table.
class TqzPDXRefEntry {
  public:
    // Offset value of a slot that has not been set yet.
    static constexpr uint32_t kUnset = 0xFFFFFFFF;
    static constexpr uint32_t kMaxGeneration = 65535;

    TqzPDXRefEntry() = default;
    TqzPDXRefEntry(uint32_t offset, uint32_t genNum, TqzPDXRefEntrytype entryType)
        : FEntryType(entryType), FOffset(offset), FGenNum(genNum) {}

    // For xeUnCompressed the offset of the object's header; for xeCompressed
    // the number of the object stream; for xeFree the next free number.
    uint32_t GetOffset() const { return FOffset; }
    void SetOffset(uint32_t offset) { FOffset = offset; }
    // For xeCompressed the index within the object stream.
    uint32_t GetGenNum() const { return FGenNum > kMaxGeneration - 1 ? kMaxGeneration : FGenNum; }
    // The stored generation uncapped: for xeCompressed the index within the
    // object stream, which may pass 65535.
    uint32_t GetStreamIndex() const { return FGenNum; }
    void SetGenNum(uint32_t genNum) { FGenNum = genNum; }
    TqzPDXRefEntrytype GetEntryType() const { return FEntryType; }
    void SetEntryType(TqzPDXRefEntrytype entryType) { FEntryType = entryType; }
    bool IsSet() const { return FOffset != kUnset; }

  private:
    TqzPDXRefEntrytype FEntryType = TqzPDXRefEntrytype::xeFree;
    uint32_t FOffset = kUnset;
    uint32_t FGenNum = kMaxGeneration;
};

// Cross-reference entries by object number, in number order
// (TqzNumberMap): a table of a million entries is set one by one as a merge
// saves, and a hostile number sizes nothing.
class TqzXRefEntries {
  public:
    // The entry of `number`, or none.
    const TqzPDXRefEntry* Find(uint32_t number) const { return FEntries.Find(number); }
    // Sets the entry of `number`, adding it when there is none.
    void Set(uint32_t number, const TqzPDXRefEntry& entry) { FEntries[number] = entry; }
    bool Contains(uint32_t number) const { return FEntries.Contains(number); }
    size_t size() const { return FEntries.Size(); }
    // Visits the entries in number order; `visit(number, entry)` returns false
    // to stop.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        FEntries.ForEach(visit);
    }

  private:
    TqzNumberMap<TqzPDXRefEntry> FEntries;
};

// An object listed by offset in a cross-reference section.
struct TqzListedObject {
    uint32_t number = 0;
    uint32_t offset = 0;
    uint32_t generation = 0;
    auto operator<=>(const TqzListedObject&) const = default;
};

// What the sections of a file say about its encryption besides the newest
// trailer, gathered as they are read: an update must not change how a file
// is encrypted, since everything earlier revisions wrote stays under their
// encryption while every reader decrypts with the newest.
struct TqzEarlierEncryption {
    // A trailer of an earlier section names /Encrypt.
    bool named = false;
    // An earlier revision (a section that a later one's /Prev leads back
    // to) whose trailer names the catalog and no /Encrypt: written plain.
    bool plainRevision = false;
    // The numbers such trailers name as /Encrypt instead: a revision whose
    // number leads to no dictionary was written plain as well.
    std::set<uint32_t> revisionNumbers;
    // More than kMaxEarlierEncryptDictionaries were met; those past the
    // bound are not kept.
    bool overflow = false;
    // Object numbers any trailer, the newest's too, names as /Encrypt.
    std::set<uint32_t> numbers;
    // The direct /Encrypt dictionaries of earlier trailers.
    std::vector<std::unique_ptr<TqzPDDictionary>> direct;
    // Listings of those numbers by offset that a newer section replaced
    // (the newest listing of each is the table's own entry).
    std::set<TqzListedObject> replaced;
    // The first /ID strings of earlier trailers that name /Encrypt: a
    // revision's objects were encrypted under its own identifier.
    std::set<std::string> ids;
};

// The first string of a trailer's /ID, when the trailer gives it directly.
std::optional<std::string> FirstFileIdentifier(const TqzPDDictionary& trailer);

class TqzPDXRef : public TqzObject {
  public:
    // Slots beyond the end that SetEntry adds at once.
    static constexpr uint32_t kGrowth = 1024;

    // The writer's table: empty, over no file.
    TqzPDXRef();
    // A reading table over `stream` (the whole file, a base stream) for
    // `parentDoc`; nothing is read until GenerateTable.
    TqzPDXRef(TqzParentDocument* parentDoc, TqzStreamPtr stream);
    ~TqzPDXRef() override;
    TqzPDXRef(const TqzPDXRef&) = delete;
    TqzPDXRef& operator=(const TqzPDXRef&) = delete;

    // Number of slots (object numbers 0 .. GetSize() - 1).
    uint32_t GetSize() const { return FSize; }
    // The slot's entry; an unset entry for a slot never set or out of range.
    TqzPDXRefEntry GetEntry(uint32_t index) const;
    // The stored entry of a slot, or none.
    const TqzPDXRefEntry* FindEntry(uint32_t index) const;
    // Copies type, offset and generation into the slot, growing the table to
    // index + kGrowth slots when index is beyond its end. An index above
    // kMaxObjectNumber is refused (False) and nothing changes.
    bool SetEntry(uint32_t index, const TqzPDXRefEntry& entry);
    // Appends unset slots until there are `tillCount` (at most kMaxObjectNumber + 1).
    void AddDefaultEntries(uint32_t tillCount);
    // Appends `entry` as the next slot; False when the table is full.
    bool AddEntry(const TqzPDXRefEntry& entry);
    // The slot's type is xeFree (slots never set count as free).
    bool IsEntryFree(uint32_t index) const;
    // The entries set so far, in object-number order; a reading table keeps
    // the free entries of its sections apart (IsEntryFree).
    const TqzXRefEntries& GetEntries() const { return FEntries; }

    uint32_t GetLastObjectNumber() const { return FLastObjectNumber; }
    void SetLastObjectNumber(uint32_t value) { FLastObjectNumber = value; }
    int32_t GetStartObjectNumber() const { return FStartObjectNumber; }
    void SetStartObjectNumber(int32_t value) { FStartObjectNumber = value; }
    uint32_t GetStartXrefValue() const { return FStartXref; }
    void SetStartXrefValue(uint32_t value) { FStartXref = value; }
    bool GetWriteAsStream() const { return FWriteAsStream; }
    // The writer's section names no earlier one: it lists object 0, the
    // head of the free list, as every file's first section does.
    void SetListsFreeListHead(bool value) { FListsFreeListHead = value; }
    void SetWriteAsStream(bool value) { FWriteAsStream = value; }
    bool GetChanged() const { return FChanged; }

    // The writer's table: writes its entries as one cross-reference section
    // at the stream's position and records that offset (PDXRefWrite.cpp).
    // With `streamTrailer`, as a cross-reference stream whose dictionary also
    // carries the trailer entries given there.
    void SaveToStream(TqzStream& stream, const TqzPDDictionary* streamTrailer = nullptr);

    // ---- reading ----
    // Reads every section, newest first; False when any section failed (the
    // table then holds what could be read, or was rebuilt).
    bool GenerateTable();
    // The offset of the newest section, searched once ("startxref" near the
    // end, else the newest table or cross-reference stream at the end:
    // TqzPDFFaultTolerance::FindNewestSection). An empty file raises
    // ExInvalidPDFFile.
    uint32_t GetStartXref();
    // Reads the section at `pos`; True when it names an earlier section,
    // whose offset then replaces `pos`. A section already read is not read
    // again.
    bool Read(uint32_t& pos);
    bool ReadXRefTable(TqzPDParser& parser, uint32_t& pos);
    bool ReadXRefStream(TqzPDStream& stream, uint32_t& pos);
    // Reads `count` entries for objects first .. first + count - 1 from the
    // decoded data of a cross-reference stream, fields `widths` bytes wide.
    bool ReadXRefStreamSection(TqzStream& data, const int64_t (&widths)[3], int64_t count,
                               int64_t first);
    // Object `num` of the file, a new object the caller owns, or an error
    // token when it cannot be read (ExInvalidStream over no file).
    std::unique_ptr<TqzPDBaseObject> Fetch(uint32_t num);
    // Decoded bytes of the object streams held for further reads.
    int64_t GetCachedObjectStreamBytes() const { return FObjectStreamCacheBytes; }
    // Repairs the table: the last "xref" table is read again, then, once per
    // table, the whole file is scanned. A scan that finds no trailer keeps
    // the one held, and raises ExImproperCrossRefTableOrStream when none is.
    void FixPDF();

    // The trailer held (the newest), borrowed; none before one was read.
    TqzPDDictionary* GetTrailorDict() const { return FTrailerDict.get(); }
    TqzParentDocument* GetParentDoc() const { return FParentDoc; }
    const TqzStreamPtr& GetStream() const { return FStream; }
    // Every section read so far followed the format.
    bool GetOk() const { return FOk; }
    // Table subsections read; after a rebuild, the objects the scan found.
    int32_t GetXRefEntriesCount() const { return FXRefEntriesCount; }
    bool IsReconstructed() const;
    // The trailer held was found by the repair, not read where the file's
    // sections said: it may be any revision's, or another file's embedded
    // in this one.
    bool IsTrailerRepaired() const { return FTrailerRepaired; }
    // When the repaired trailer names /Encrypt: the newest older trailer the
    // scan found that names no encryption and whose catalog is there, else
    // none. Borrowed.
    const TqzPDDictionary* GetPlainRepairedTrailer() const { return FPlainTrailerDict.get(); }
    // What the sections besides the newest say of the encryption; after a
    // rebuild, what the trailers the scan found before the one it took
    // say, and the encryption dictionaries it found under the numbers
    // they name.
    const TqzEarlierEncryption& GetEarlierEncryption() const { return FEarlier; }
    // After a rebuild, once the document's encryption is known: the scan
    // runs again when it found object streams it could not read (their
    // data was encrypted), so that the objects packed in them are listed.
    void ListEncryptedPackedObjects();
    // The rebuilt table comes from a scan that found object streams.
    bool ScanFoundObjectStreams() const;
    // The newest section ends where its trailer does, at the end of the
    // file, or an update follows the newest "startxref" found without one
    // of its own: it was cut, and an update must not build on it.
    bool IsNewestSectionCut() const { return FNewestSectionCut; }
    // The trailer held is one the file ends inside, whose last entries (its
    // /ID among them) may be lost; a rebuilt table's is whole unless the
    // scan found no other.
    bool IsTrailerCut() const;
    // Whether an object the table lists, read as stored, may be an
    // encryption dictionary; true as well when the objects pass
    // kEarlierEncryptBytesPerFileByte before all were read.
    bool ListsEncryptionDictionary();
    // Reads each encryption dictionary of earlier revisions once, as stored
    // (nothing decrypted): the direct ones (handed over: they are let go of
    // after), then every listing of a number a trailer names as /Encrypt
    // but the newest trailer's own object, and calls `visit` on each that
    // reads as a dictionary; `visit` returns false to stop. Listings that
    // do not lead to their object are passed over. False when the
    // dictionaries pass kMaxEarlierEncryptDictionaries or
    // kEarlierEncryptBytesPerFileByte: they were not all read.
    bool VisitEarlierEncryptDictionaries(const std::function<bool(const TqzPDDictionary&)>& visit);
    // Whether an earlier revision was written plain: its trailer names the
    // catalog and no /Encrypt, or an /Encrypt number no listing of which
    // reads as a dictionary (a reference to nothing is null). None when the
    // listings pass kEarlierEncryptBytesPerFileByte before all were read.
    std::optional<bool> EarlierRevisionWrittenPlain();
    // Where the data of the file's streams whose /Length is wrong ends,
    // searched for once.
    TqzStreamEndSearch& StreamEnds();
    // Frees the blocks of the file and the decoded object streams kept for
    // the next fetches: a document that will not be read for a while (a
    // merge source whose pages were copied) need not hold them. Fetches
    // still work and read again.
    void ReleaseReadBlocks();
    // Whether object stream `number` is read for the first time: its decoded
    // bytes then count against the file's budget (ChargeObjectStreamBytes).
    bool FirstReadOfObjectStream(uint32_t number) { return FObjectStreamsCounted.insert(number).second; }
    // ExTooManyObjects once the decoded bytes of the file's object streams
    // pass its budget.
    void ChargeObjectStreamBytes(int64_t bytes);

  protected:
    TqzXRefEntries FEntries;
    uint32_t FSize = 0;
    bool FWriteAsStream = false;
    bool FListsFreeListHead = false;
    // Reading: the offset of the newest section; writing: where the section went.
    uint32_t FStartXref = 0;
    bool FChanged = false;
    // Writing: the first number of the section written (0 when reading).
    int32_t FStartObjectNumber = 0;
    uint32_t FLastObjectNumber = 0;

    // ---- reading state ----
    friend class TqzPDFFaultTolerance;

    // The object through its entry (`generation` set to the one it was read
    // under), or none.
    std::unique_ptr<TqzPDBaseObject> FetchEntry(uint32_t num, bool mayRepair, uint32_t& generation);
    // Parses the object at `offset` when its header says "num gen obj";
    // none otherwise.
    std::unique_ptr<TqzPDBaseObject> FetchAt(uint32_t offset, uint32_t num, uint32_t gen);
    // FetchAt with strings decrypted under `key` (empty: as stored), adding
    // to `parsed` the bytes from the header to where the parse ended.
    std::unique_ptr<TqzPDBaseObject> ParseAt(uint32_t offset, uint32_t num, uint32_t gen, std::string_view key,
                                             int64_t& parsed);
    // Object `num` out of the object stream its entry names, or none;
    // `wrongEntry` tells whether the entry named the wrong stream.
    std::unique_ptr<TqzPDBaseObject> FetchPacked(uint32_t num, const TqzPDXRefEntry& entry,
                                                 bool& wrongEntry);
    // Reads the header "N G obj" where `parser` stands (one keyword before
    // it is passed over, for offsets a little short); False when none is.
    static bool ReadHeader(TqzPDParser& parser, uint32_t& number, uint32_t& generation);
    // Whether the in-use line `k` of a subsection labelled `first`, whose
    // first line is object 0's, points at object first + k - 1: the lines
    // then begin at object 0, as some producers write them.
    bool LinesBeginBelowLabel(int64_t first, int64_t k, uint32_t offset);
    // An offset named by /Prev or /XRefStm of `dict`. An entry that is there
    // but names no offset marks the table damaged: the sections it should
    // have led to are missing.
    bool SectionOffset(const TqzPDDictionary& dict, const char* key, uint32_t& offset);
    // Whether the held trailer's /Root names an object the table lists.
    bool RootListed() const;
    // The numbers the table lists in use, in order.
    std::vector<uint32_t> InUseNumbers() const;
    // The parsed object stream of that number, from the cache or made now;
    // none while that stream is itself being fetched.
    TqzObjectStream* GetObjectStream(uint32_t objStreamNum);
    // Drops that stream from the cache, when it is there.
    void ForgetObjectStream(uint32_t objStreamNum);
    // Whether a section already gave `slot` an entry (free ones included).
    bool IsSlotSet(uint32_t slot) const;
    // Stores `entry` in `slot` unless a newer section set it already;
    // False when it was set.
    bool StoreEntry(uint32_t slot, const TqzPDXRefEntry& entry);
    void GrowTo(int64_t count);
    void SetTrailer(std::unique_ptr<TqzPDDictionary> trailer);
    // Notes what the trailer (or cross-reference stream dictionary) of the
    // section at `offset` says of the encryption, then keeps the listings
    // the section replaced of the numbers named as /Encrypt so far. A
    // trailer not `whole` (no "startxref" after it) tells only the
    // /Encrypt it names.
    void NoteSectionTrailer(const TqzPDDictionary& trailer, uint32_t offset, bool newest, bool whole);
    // Keeps an /Encrypt entry: its number, or a copy of an earlier direct
    // dictionary, within kMaxEarlierEncryptDictionaries.
    void KeepEncryptEntry(const TqzPDBaseObject& encrypt, bool newest);
    // Notes that an earlier revision's trailer, naming the catalog, names
    // that number as /Encrypt (after KeepEncryptEntry kept it).
    void KeepRevisionNumber(uint32_t number);
    // A line of the section being read that a newer section listed
    // already: kept for NoteSectionTrailer when it lists another object by
    // offset.
    void NoteReplacedListing(uint32_t slot, const TqzPDXRefEntry& entry);
    // Whether one more can be kept within kMaxEarlierEncryptDictionaries;
    // marks the overflow when not.
    bool RoomForEarlierEncrypt();
    // Every listing by offset of a number trailers name as /Encrypt, the
    // newest trailer's own object left out.
    std::set<TqzListedObject> EarlierEncryptListings() const;
    // Whether a listing of `number` by offset (the table's entry, or one a
    // newer section replaced) reads as a dictionary, as stored. False once
    // `parsed` passes `budget`.
    bool ListedAsDictionary(uint32_t number, int64_t budget, int64_t& parsed);
    int64_t FileSize();
    // A lexer over the file that reads through the table's block cache.
    std::unique_ptr<TqzPDLexer> FileLexer();

    std::unique_ptr<TqzPDFFaultTolerance> FPDFFixer;
    TqzStreamPtr FStream;
    TqzFileBlockCache FBlockCache;
    std::unique_ptr<TqzPDDictionary> FTrailerDict;
    bool FOk = true;
    int32_t FXRefEntriesCount = 0;
    // Parsed object streams, most recently used first, found by number;
    // their decoded bytes are summed in FObjectStreamCacheBytes.
    std::list<std::unique_ptr<TqzObjectStream>> FObjectStreams;
    std::unordered_map<uint32_t, std::list<std::unique_ptr<TqzObjectStream>>::iterator> FObjectStreamIndex;
    int64_t FObjectStreamCacheBytes = 0;
    TqzParentDocument* FParentDoc = nullptr;
    bool FEncrypted = false;
    bool FStartXrefFound = false;
    // Reading: the slots sections marked free, a bit each: free entries
    // carry nothing a reader uses but their precedence over older sections,
    // and long free ranges must cost no memory per entry.
    std::vector<bool> FFreeSlots;
    // Cross-reference stream rows read so far, bounded by the file's size.
    int64_t FStreamRows = 0;
    // Offsets of sections read: a /Prev or /XRefStm chain that comes back to
    // one of them ends there.
    std::set<uint32_t> FSectionsRead;
    // Slots the table section being read marked free: its /XRefStm stream may
    // still give them (hybrid files list packed objects as free).
    std::unordered_set<uint32_t> FHybridFree;
    // Objects being fetched, outermost first: a fetch that needs one of them
    // again (a /Length naming its own object, an object stream inside
    // itself) gives none. Fetches nest at most kMaxFetchDepth deep.
    std::array<uint32_t, kMaxFetchDepth> FFetching{};
    int32_t FFetchDepth = 0;
    bool IsBeingFetched(uint32_t num) const;
    std::unordered_set<uint32_t> FObjectStreamsCounted;
    int64_t FObjectStreamBytes = 0;
    bool FRepairing = false;
    bool FTrailerRepaired = false;
    bool FNewestSectionCut = false;
    // Where the newest "startxref" found stands (-1: none): the revision it
    // ends is whole.
    int64_t FNewestStartXrefAt = -1;
    std::unique_ptr<TqzPDDictionary> FPlainTrailerDict;
    TqzEarlierEncryption FEarlier;
    // Lines of the section being read that newer sections replaced: its
    // trailer, read after them, may name one of their numbers as /Encrypt.
    std::vector<TqzListedObject> FReplacedInSection;
    // The offset of the last section read along /Prev: an earlier one that
    // lies before it was appended to by an update.
    uint32_t FRevisionOffset = 0;
    // A table's /XRefStm stream is being read: it belongs to the table's
    // revision.
    bool FReadingHybridStream = false;
    int64_t FFileSize = -1;
    std::unique_ptr<TqzStreamEndSearch> FStreamEnds;
};

}  // namespace qz::core
