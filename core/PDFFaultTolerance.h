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
    // Scans the whole file: every "N G obj" header and every object of the
    // object streams found becomes an entry, the one latest in the file
    // winning for each number; of the trailers ("trailer" dictionaries and
    // cross-reference streams' dictionaries) the newest whose catalog was
    // found is kept, else the newest that names one, else the newest.
    // Raises the table's last object number to the highest number found.
    // Notes in the table's earlier encryption what the trailers found
    // before the one kept say of the encryption, and where the file holds
    // encryption dictionaries under the numbers trailers name.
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

  private:
    struct EncryptionNote;
    // Fills the table's earlier encryption from the notes of the trailers
    // found before the one taken (`taken`, their index in file order): the
    // /Encrypt entries they name and their /ID, whether a plain trailer
    // naming a catalog came before (`firstPlainWithRoot`, -1: none), and
    // every other header under a number a trailer names as /Encrypt of
    // the `candidates` (objects that may be encryption dictionaries).
    static void NoteEarlierEncryption(const std::vector<EncryptionNote>& notes, int64_t taken,
                                      int64_t firstPlainWithRoot, const std::vector<TqzListedObject>& candidates,
                                      TqzPDXRef& xref);

    std::unique_ptr<TqzPDDictionary> FTrailerDict;
    std::unique_ptr<TqzPDDictionary> FPlainTrailerDict;
    bool FIsXRefTableReConstructed = false;
    int32_t FObjectStreamsFound = 0;
    int32_t FUnreadObjectStreams = 0;
};

}  // namespace qz::core
