#pragma once
// TqzPDFFaultTolerance: the repair of a cross-reference that cannot be read:
// finding the last "xref" table, and rebuilding the table by scanning the
// whole file for object headers, object streams and trailers. It belongs to
// one cross-reference table and owns the trailer its scan found.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/PDXRef.h"
#include "core/Stream.h"

namespace qz::core {

class TqzPDDictionary;
class TqzPDStream;
class TqzPDXRef;

// A token of the bytes at the end of a file, cut as the lexer cuts them: white
// space and comments are passed over, "<<" and ">>" are one token, a name is
// its slash and its characters. Strings are not read as such: what stands at
// a file's end is keywords, numbers and dictionaries.
struct TqzTailToken {
    std::string_view text;
    size_t offset = 0;
};
std::vector<TqzTailToken> TailTokens(std::string_view bytes);

// Whether `tail`, the bytes after the newest "startxref" found, holds the
// start of another revision: an object header ("N G obj") followed by an
// object, a table's "xref" followed by a subsection's numbers, or
// "trailer" followed by a dictionary. An update whose end was cut off, its
// "startxref" with it, leaves these after the end marker of the revision
// before it; words in comments and the like leave none.
bool RevisionFollows(std::string_view tail);

// Whether an object's value may be an encryption dictionary: a dictionary
// naming a /Filter and an /O or /U.
bool MayBeEncryptionDictionary(const TqzPDBaseObject& object);

class TqzPDFFaultTolerance : public TqzObject {
  public:
    TqzPDFFaultTolerance();
    ~TqzPDFFaultTolerance() override;

    // 1-based position of the last "xref" keyword (not the end of
    // "startxref") in the last 1024 bytes of the stream (in the whole stream
    // when it is shorter), or 0: the newest table there.
    int64_t FindStartXRef(TqzStream& stream);
    // For a "startxref" that names no offset: where the newest section at
    // the end of the file begins, the later of the last table ("xref" and a
    // subsection) and the last cross-reference stream's header in the last
    // kSectionTail bytes; -1 when neither is there.
    int64_t FindNewestSection(TqzStream& stream);
    // Before a scan of a file whose newest update was cut short: the
    // numbers its intact sections list in use, and where the revision they
    // end ends (its "startxref"). The scan's objects past it replace those
    // numbers only where a trailer after them shows how they were
    // encrypted (a whole trailer or cross-reference stream dictionary, or a
    // trailer the file ends inside whose /Encrypt entry is whole), and only
    // when whole (their "endobj", a stream's "endstream" at its /Length):
    // else the revision before is read as it stands. Objects of other
    // numbers are taken but the one the file ends inside.
    void KeepIntactSections(std::vector<uint32_t> numbers, int64_t tailStart);
    // Scans the whole file: every "N G obj" header (its number glued to a
    // name or keyword a cut left before it too) and every object of the
    // object streams found becomes an entry, the one latest in the file
    // winning for each number (but for KeepIntactSections), unless a whole
    // table after it frees it; a stream whose data does not end at its
    // /Length ends at a header found inside it; of the trailers
    // ("trailer" dictionaries and cross-reference streams' dictionaries)
    // the newest whose catalog was found is kept, else the newest that
    // names one, else the newest, a trailer the file ends inside only when
    // no other names a catalog. Raises the table's last object number to
    // the highest number found. Notes in the table's earlier encryption
    // what the trailers found before the one kept say of the encryption,
    // where the file holds encryption dictionaries under the numbers
    // trailers name, and what the trailer of a cut update read shows.
    void ReConstructXRefTable(TqzStream& stream, TqzPDXRef& xref);

    bool GetIsXRefTableReConstructed() const { return FIsXRefTableReConstructed; }
    void SetIsXRefTableReConstructed(bool value) { FIsXRefTableReConstructed = value; }
    // The trailer the last scan found; the caller takes it.
    std::unique_ptr<TqzPDDictionary> TakeTrailer();
    // When that trailer names /Encrypt: the newest other trailer found whose
    // catalog is there and that names none, or none. The caller takes it.
    std::unique_ptr<TqzPDDictionary> TakePlainTrailer();
    bool HasTrailer() const { return FTrailerDict != nullptr; }
    // Object streams the last scan found, and those of them it could not
    // read (encrypted data reads only once the document's key is known).
    int32_t GetObjectStreamsFound() const { return FObjectStreamsFound; }
    int32_t GetUnreadObjectStreams() const { return FUnreadObjectStreams; }
    // The trailer the scan took is one the file ends inside, which may
    // have lost entries.
    bool GetTrailerCut() const { return FTrailerCut; }

  private:
    struct EncryptionNote;
    struct EncryptionBook;
    struct PendingObject;
    struct Scan;
    // The steps of ReConstructXRefTable: the objects and trailers of the
    // file in order; the objects of the object streams found; the trailer
    // (its index in file order, -1: none); the encryption notes.
    void ScanObjects(TqzStream& stream, TqzPDXRef& xref, Scan& scan);
    void ListPackedObjects(TqzPDXRef& xref, Scan& scan);
    int64_t TakeNewestTrailer(TqzPDXRef& xref, Scan& scan);
    // Fills the table's earlier encryption from the trailers found before
    // the one `taken`, the trailer the file ends inside when objects were
    // taken under it, and the objects that may be encryption dictionaries.
    static void NoteEarlierEncryption(const EncryptionBook& book, int64_t taken, TqzPDXRef& xref);
    // "obj" after two numbers: the header whose value comes next; false
    // when the numbers before it are none.
    static bool NoteHeader(Scan& scan);
    // Takes the object under `header` whose value was read (none: the file
    // ended) into the table, or, in the cut update, holds it until a
    // trailer shows how it was encrypted; False when it is neither.
    bool TakeHeader(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header, const TqzPDBaseObject* value,
                    TqzStream& stream) const;
    // Enters the object under `header`, whose value "endobj" `ended` or
    // not, in the table; False when refused.
    static bool Enter(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header, bool ended);
    // A trailer after the cut update's objects held so far shows how they
    // were encrypted: they are entered.
    static void EnterPending(Scan& scan, TqzPDXRef& xref);
    // For a trailer (or cross-reference stream dictionary) the file ends
    // inside: when it shows how the cut update's objects before it were
    // encrypted (ShowsEncryption), they are entered and what it shows is
    // noted.
    static void NoteEndingTrailer(Scan& scan, TqzPDXRef& xref, const TqzPDDictionary& trailer);
    // A cross-reference stream cut in its data, just taken under `header`,
    // is no object of the document: a save that lists the objects read
    // must not list it.
    void DropCutSection(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header) const;
    // "xref" at `at`: notes the free lines of its table when the table
    // reads whole up to its "trailer".
    static void ReadTableFrees(Scan& scan, TqzPDXRef& xref, TqzStream& stream, int64_t at);
    // The table's trailer was read whole: the objects its free lines free
    // are entered as free.
    static void FreeTableObjects(Scan& scan, TqzPDXRef& xref);
    // A stream whose data does not end where its /Length says (cut short,
    // or /Length wrong) may hold the header of an object written after it
    // was cut: the scan goes on at that header, and the stream, ended by
    // no "endobj", counts as cut.
    static void ResumeAtHeaderInside(Scan& scan, TqzStream& stream, const TqzPDStream& object);
    // Goes on after the data of a stream whose dictionary was lost, or at
    // the header of an object that begins inside it.
    static void SkipLostStream(Scan& scan, TqzPDXRef& xref, TqzStream& stream);
    bool InCutUpdate(int64_t offset) const;
    bool IsIntact(uint32_t number) const;

    std::unique_ptr<TqzPDDictionary> FTrailerDict;
    std::unique_ptr<TqzPDDictionary> FPlainTrailerDict;
    bool FIsXRefTableReConstructed = false;
    int32_t FObjectStreamsFound = 0;
    int32_t FUnreadObjectStreams = 0;
    bool FTrailerCut = false;
    // KeepIntactSections: sorted; -1 when no update was cut.
    std::vector<uint32_t> FIntactNumbers;
    int64_t FTailStart = -1;
};

}  // namespace qz::core
