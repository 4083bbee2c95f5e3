#include "core/PDFFaultTolerance.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Limits.h"
#include "core/ObjectStream.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "core/PDXRef.h"

namespace qz::core {

TqzPDFFaultTolerance::TqzPDFFaultTolerance() = default;
TqzPDFFaultTolerance::~TqzPDFFaultTolerance() = default;

std::unique_ptr<TqzPDDictionary> TqzPDFFaultTolerance::TakeTrailer() {
    return std::move(FTrailerDict);
}

std::unique_ptr<TqzPDDictionary> TqzPDFFaultTolerance::TakePlainTrailer() {
    return std::move(FPlainTrailerDict);
}

namespace {

// The repair looks for the last table's "xref" in this many last bytes.
constexpr int64_t kXrefTail = 1024;
// The last table or cross-reference stream is looked for in this many last
// bytes when "startxref" names none: an update's section, and a whole
// file's stream of some ten thousand entries, fit.
constexpr int64_t kSectionTail = 64 * 1024;

bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
    return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

bool IsRegular(char c) {
    return !IsWhite(c) && !IsDelimiter(c);
}

// Generation numbers stop here; a larger one is no object header.
constexpr int64_t kMaxGenerationNumber = 65535;
// Digits an integer token may have and still be read as a number here:
// more would pass any bound it is checked against.
constexpr size_t kIntegerDigits = 18;

// The value of a token spelled as an integer, in every spelling the lexer
// reads as one: digits after an optional sign ("+12", "-0", "007").
std::optional<int64_t> IntegerSpelling(std::string_view text) {
    const bool sign = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = text.substr(sign ? 1 : 0);
    if (digits.empty() || digits.size() > kIntegerDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return text.front() == '-' ? -value : value;
}

// Whether two tokens are an object header's number and generation.
bool IsHeaderNumbers(std::string_view number, std::string_view generation) {
    const std::optional<int64_t> n = IntegerSpelling(number);
    const std::optional<int64_t> g = IntegerSpelling(generation);
    return n && g && *n >= 1 && *n <= int64_t{kMaxObjectNumber} && *g >= 0 && *g <= kMaxGenerationNumber;
}

// Whether two tokens are a table subsection's first number and count.
bool IsSubsectionNumbers(std::string_view first, std::string_view count) {
    const std::optional<int64_t> f = IntegerSpelling(first);
    const std::optional<int64_t> c = IntegerSpelling(count);
    return f && c && *f >= 0 && *c >= 0;
}

// Whether a token can begin an object's value.
bool BeginsObject(std::string_view text) {
    if (text == "<<" || text == "[" || text == "(" || text == "<" || text.front() == '/') return true;
    if (text == "true" || text == "false" || text == "null") return true;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; });
}

// The last `count` bytes of the file and where they begin.
std::pair<int64_t, std::string> ReadTail(TqzStream& stream, int64_t count) {
    platform::Stream* platformStream = stream.GetTStream();
    if (!platformStream) return {0, {}};
    const int64_t from = std::max<int64_t>(0, stream.GetBaseStream()->GetSize() - count);
    std::string tail(static_cast<size_t>(count), '\0');
    platformStream->SetPosition(from);
    tail.resize(static_cast<size_t>(std::max<int64_t>(0, platformStream->Read(tail.data(), count))));
    return {from, std::move(tail)};
}

// Index of the last "xref" token of `tokens` followed by a subsection's two
// numbers, or -1.
int64_t LastTable(const std::vector<TqzTailToken>& tokens) {
    for (size_t k = tokens.size(); k-- > 0;) {
        if (tokens[k].text == "xref" && k + 2 < tokens.size() &&
            IsSubsectionNumbers(tokens[k + 1].text, tokens[k + 2].text))
            return static_cast<int64_t>(k);
    }
    return -1;
}

// Index of the first number of the header "N G obj" of the last dictionary
// of `tokens` that names /XRef, or -1.
int64_t LastStreamSection(const std::vector<TqzTailToken>& tokens) {
    for (size_t k = tokens.size(); k-- > 0;) {
        if (tokens[k].text != "/XRef") continue;
        for (size_t at = k; at-- > 2;) {
            const std::string_view text = tokens[at].text;
            if (text == "endobj" || text == "stream" || text == "endstream") break;
            if (text != "obj") continue;
            if (IsHeaderNumbers(tokens[at - 2].text, tokens[at - 1].text) &&
                tokens[at + 1].text == "<<")
                return static_cast<int64_t>(at - 2);
            break;
        }
    }
    return -1;
}

}  // namespace

std::vector<TqzTailToken> TailTokens(std::string_view bytes) {
    std::vector<TqzTailToken> tokens;
    size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (IsWhite(c)) {
            ++at;
            continue;
        }
        if (c == '%') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            continue;
        }
        const size_t start = at;
        if ((c == '<' || c == '>') && at + 1 < bytes.size() && bytes[at + 1] == c) {
            at += 2;
        } else if (c == '/') {
            ++at;
            while (at < bytes.size() && IsRegular(bytes[at])) ++at;
        } else if (IsDelimiter(c)) {
            ++at;
        } else {
            while (at < bytes.size() && IsRegular(bytes[at])) ++at;
        }
        tokens.push_back({bytes.substr(start, at - start), start});
    }
    return tokens;
}

bool RevisionFollows(std::string_view tail) {
    const std::vector<TqzTailToken> tokens = TailTokens(tail);
    const auto text = [&tokens](size_t k) { return k < tokens.size() ? tokens[k].text : std::string_view(); };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string_view word = tokens[k].text;
        if (word == "obj" && k >= 2 && IsHeaderNumbers(text(k - 2), text(k - 1)) &&
            k + 1 < tokens.size() && BeginsObject(text(k + 1)))
            return true;
        if (word == "xref" && IsSubsectionNumbers(text(k + 1), text(k + 2))) return true;
        if (word == "trailer" && text(k + 1) == "<<") return true;
    }
    return false;
}

int64_t TqzPDFFaultTolerance::FindStartXRef(TqzStream& stream) {
    const auto [from, tail] = ReadTail(stream, kXrefTail);
    // The last table of the tail is the newest one (an update's comes after
    // the table it updates), and "xref" counts as a token of its own, not
    // as the end of "startxref" nor a word of a comment.
    const std::vector<TqzTailToken> tokens = TailTokens(tail);
    for (size_t k = tokens.size(); k-- > 0;) {
        if (tokens[k].text == "xref") return from + static_cast<int64_t>(tokens[k].offset) + 1;
    }
    return 0;
}

int64_t TqzPDFFaultTolerance::FindNewestSection(TqzStream& stream) {
    const auto [from, tail] = ReadTail(stream, kSectionTail);
    const std::vector<TqzTailToken> tokens = TailTokens(tail);
    const int64_t newest = std::max(LastTable(tokens), LastStreamSection(tokens));
    return newest < 0 ? -1 : from + static_cast<int64_t>(tokens[static_cast<size_t>(newest)].offset);
}

namespace {

// Bytes at the end of a file looked at for the close of its last trailer.
constexpr int64_t kClosingTail = 256;
// Bytes read after a stream's data for the "endstream" that ends it.
constexpr int64_t kEndstreamBytes = 32;
// Stream data whose end is not where its /Length says is searched for an
// object header in blocks that grow from the first size to the last, so
// that a header near costs few bytes read; each overlaps the one before by
// more than a header's bytes (two integers of kIntegerDigits and their
// white space).
constexpr int64_t kHeaderSearchFirstBlock = 512;
constexpr int64_t kHeaderSearchBlock = 64 * 1024;
constexpr int64_t kHeaderSearchOverlap = 128;
// Bytes looked at before a trailer's next token for the ">>" that closed it.
constexpr int64_t kClosingLookBack = 64;
// Bytes looked at before an "obj" for a header glued to the bytes before
// it: two integers of kIntegerDigits, a sign each, white space.
constexpr int64_t kGluedHeaderLookBack = 64;
// Trailers naming a catalog that the scan keeps to choose from, newest
// last; an update chain longer than this keeps its newest ones.
constexpr size_t kTrailerCandidates = 16;

// A number the scan saw at the top level, with the offset of its first byte.
struct ScannedNumber {
    bool valid = false;
    int64_t value = 0;
    int64_t offset = 0;
};

// A trailer the scan found, numbered in file order.
struct ScannedTrailer {
    int64_t index = -1;
    std::unique_ptr<TqzPDDictionary> dict;
};

// Whether a trailer the file ends inside shows how its revision was
// encrypted: it holds an /Encrypt entry that another entry follows (the
// last one may have been cut short), or one whose value a cut cannot
// have left half read, a reference or null.
bool ShowsEncryption(const TqzPDDictionary& trailer) {
    const int32_t count = trailer.GetLength();
    for (int32_t i = 0; i < count; ++i) {
        if (trailer.GetKey(i) != "Encrypt") continue;
        const TqzPDBaseObject* value = trailer.GetValueRefObj(i);
        return i + 1 < count || (value && (value->IsIndirectRef() || value->IsNull()));
    }
    return false;
}

// Whether `word` stands at `at` of the file, after white space.
bool KeywordAt(TqzStream& stream, int64_t at, std::string_view word) {
    platform::Stream* platformStream = stream.GetTStream();
    if (!platformStream || at < 0) return false;
    std::string bytes(static_cast<size_t>(kEndstreamBytes), '\0');
    platformStream->SetPosition(at);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(0, platformStream->Read(bytes.data(), kEndstreamBytes))));
    const std::vector<TqzTailToken> tokens = TailTokens(bytes);
    return !tokens.empty() && tokens.front().text == word;
}

// Whether a stream the scan read ends where its /Length says, at its
// "endstream"; with a /Length by reference, which the scan does not
// follow, at the "endstream" its data was searched to.
bool StreamEndsAtItsLength(const TqzPDStream& object, TqzStream& file) {
    TqzStream* data = object.GetStream();
    auto* window = data ? dynamic_cast<TqzBaseStream*>(data->GetUndecodedStream()) : nullptr;
    if (!window) return false;
    const int64_t size = window->GetWindowSize();
    const TqzPDBaseObject* length = object.GetDict() ? object.GetDict()->LookupRefObj("Length") : nullptr;
    if (length && length->IsInteger() && static_cast<const TqzPDInteger*>(length)->GetValue() != size) return false;
    return KeywordAt(file, window->GetStart() + size, "endstream");
}

// Whether "endobj" ends the value the scan just read (an object of no
// value is its "endobj").
bool EndedByEndobj(const TqzPDParser& parser, const TqzPDBaseObject* value) {
    return value && (value->IsCommand("endobj") || parser.GetCurrentToken().IsCommand("endobj"));
}

// Whether the value the scan just read is a whole object's: "endobj"
// ends it, and a stream's data ends at its /Length.
bool ValueIsWhole(const TqzPDParser& parser, const TqzPDBaseObject* value, TqzStream& file) {
    if (!EndedByEndobj(parser, value)) return false;
    return !value->IsStream() || StreamEndsAtItsLength(static_cast<const TqzPDStream&>(*value), file);
}

// The (at most) `count` bytes of the file before `at`; none where the file
// cannot be read.
std::string BytesBefore(TqzStream& file, int64_t at, int64_t count) {
    platform::Stream* platformStream = file.GetTStream();
    if (!platformStream || at <= 0) return {};
    const int64_t from = std::max<int64_t>(0, at - count);
    std::string bytes(static_cast<size_t>(at - from), '\0');
    platformStream->SetPosition(from);
    if (platformStream->Read(bytes.data(), at - from) != at - from) return {};
    return bytes;
}

// Where the header whose "obj" `bytes` end before begins ("N G", its number
// in any spelling of an integer, white space after each), or npos. Its
// number may follow other bytes with no white space between: an update
// appended after one cut short glues its first header to the cut bytes.
size_t HeaderEndingAt(std::string_view bytes) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t k = bytes.size();
    // White space, the generation, white space, the number: backwards.
    const auto skipWhite = [&] {
        const size_t end = k;
        while (k > 0 && IsWhite(bytes[k - 1])) --k;
        return k < end;
    };
    const auto skipInteger = [&] {
        const size_t end = k;
        while (k > 0 && isDigit(bytes[k - 1])) --k;
        if (k == end) return false;
        if (k > 0 && (bytes[k - 1] == '+' || bytes[k - 1] == '-')) --k;
        return true;
    };
    if (!skipWhite() || !skipInteger()) return std::string_view::npos;
    if (!skipWhite() || !skipInteger()) return std::string_view::npos;
    const std::vector<TqzTailToken> tokens = TailTokens(bytes.substr(k));
    if (tokens.size() != 2 || !IsHeaderNumbers(tokens[0].text, tokens[1].text)) return std::string_view::npos;
    return k;
}

// Where the first object header in `bytes` begins, or npos. "obj" at the
// end of `bytes` counts only when `last`: the bytes after it are not known.
size_t HeaderIn(std::string_view bytes, bool last) {
    for (size_t at = bytes.find("obj"); at != std::string_view::npos; at = bytes.find("obj", at + 1)) {
        if (at + 3 < bytes.size() ? IsRegular(bytes[at + 3]) : !last) continue;
        const size_t found = HeaderEndingAt(bytes.substr(0, at));
        if (found != std::string_view::npos) return found;
    }
    return std::string_view::npos;
}

// The number and generation of the header whose "obj" stands at `at` when
// the scan's tokens lost them: glued to what a cut left before it (a name
// or a keyword cut short, "/Le5 0 obj", "stre5 0 obj"), the number was read
// as part of that token. Digits glued to digits tell no number surely.
std::optional<std::pair<ScannedNumber, ScannedNumber>> GluedHeaderBefore(TqzStream& file, int64_t at) {
    const std::string bytes = BytesBefore(file, at, kGluedHeaderLookBack);
    const int64_t from = at - static_cast<int64_t>(bytes.size());
    const size_t k = HeaderEndingAt(bytes);
    if (k == std::string_view::npos || k == 0) return std::nullopt;
    const char before = bytes[k - 1];
    if (IsWhite(before) || (before >= '0' && before <= '9')) return std::nullopt;
    const std::vector<TqzTailToken> tokens = TailTokens(std::string_view(bytes).substr(k));
    const int64_t numberAt = from + static_cast<int64_t>(k);
    return std::make_pair(ScannedNumber{true, *IntegerSpelling(tokens[0].text), numberAt},
                          ScannedNumber{true, *IntegerSpelling(tokens[1].text), numberAt});
}

// Where the first object header between `from` and `to` of the file
// begins, or -1, read through `lexer` (whose position it leaves anywhere).
// Read in blocks that overlap by more than a header's length, so that none
// is missed at a block's edge.
int64_t FindHeaderBetween(TqzPDLexer& lexer, int64_t from, int64_t to) {
    if (from < 0) return -1;
    std::string bytes;
    int64_t block = kHeaderSearchFirstBlock;
    for (int64_t at = from; at < to;) {
        const int64_t count = std::min(block, to - at);
        bytes.resize(static_cast<size_t>(count));
        lexer.SetPosition(at);
        const int32_t got = lexer.Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(count));
        bytes.resize(static_cast<size_t>(std::max(got, 0)));
        const bool last = at + static_cast<int64_t>(bytes.size()) >= to;
        const size_t found = HeaderIn(bytes, last);
        if (found != std::string_view::npos) return at + static_cast<int64_t>(found);
        if (last || bytes.empty()) break;
        at += block - kHeaderSearchOverlap;
        block = std::min(2 * block, kHeaderSearchBlock);
    }
    return -1;
}

// Whether the bytes of the file before `at` end with ">>" (after white
// space): a dictionary closed by its own end, not cut short and run on into
// what follows.
bool ClosedBefore(TqzStream& file, int64_t at) {
    std::string bytes = BytesBefore(file, at, kClosingLookBack);
    while (!bytes.empty() && IsWhite(bytes.back())) bytes.pop_back();
    return bytes.ends_with(">>");
}

// A parser for the scan. Stream data is passed over by /Length when it is
// given directly, else by searching "endstream": the offsets an indirect
// /Length would be fetched through are the ones being repaired.
std::unique_ptr<TqzPDParser> ScanParser(TqzStream& stream, TqzPDXRef& xref, int64_t start) {
    auto parser = std::make_unique<TqzPDParser>(&xref, std::make_unique<TqzPDLexer>(stream), true, start);
    parser->SetDecryptStreams(false);
    parser->SetResolveLength(false);
    parser->SetStopAtObjects(true);
    return parser;
}

// Where the token the scan's parser stands at begins; the file's size at
// its end.
int64_t CurrentTokenAt(const TqzPDParser& parser, TqzStream& file) {
    return parser.GetCurrentToken().IsEnd() ? file.GetBaseStream()->GetSize() : parser.GetOffset2() - 1;
}

// Whether the file ends where the parser stands, or after a "stream"
// keyword cut short there: a stream's dictionary just read was the last
// thing written.
bool EndsBeforeStreamData(const TqzPDParser& parser, TqzStream& file) {
    const TqzPDToken& current = parser.GetCurrentToken();
    if (current.IsEnd()) return true;
    if (!current.IsCommand()) return false;
    const int64_t at = CurrentTokenAt(parser, file);
    const int64_t size = file.GetBaseStream()->GetSize();
    if (size - at > kClosingTail) return false;
    const std::string tail = ReadTail(file, size - at).second;
    const std::vector<TqzTailToken> tokens = TailTokens(tail);
    return tokens.size() == 1 && std::string_view("stream").starts_with(tokens.front().text);
}

// Whether the file ends with a dictionary's ">>", after white space and
// comments ("%%EOF"): a trailer cut off ends with anything else.
bool EndsInClosedDictionary(TqzStream& stream) {
    if (!stream.GetTStream()) return true;
    const std::string tail = ReadTail(stream, kClosingTail).second;
    const std::vector<TqzTailToken> tokens = TailTokens(tail);
    return !tokens.empty() && tokens.back().text == ">>";
}

}  // namespace

// Whether an object's value may be an encryption dictionary: what a
// trailer's /Encrypt number is compared by.
bool MayBeEncryptionDictionary(const TqzPDBaseObject& object) {
    if (!object.IsDict()) return false;
    const auto& dict = static_cast<const TqzPDDictionary&>(object);
    return dict.LookupRefObj("Filter") != nullptr &&
           (dict.LookupRefObj("O") != nullptr || dict.LookupRefObj("U") != nullptr);
}

// What a trailer found by the scan says of the encryption: its /Encrypt
// entry as stored (none: null), the first string of its /ID, and whether
// it names the catalog.
struct TqzPDFFaultTolerance::EncryptionNote {
    int64_t index = 0;
    std::unique_ptr<TqzPDBaseObject> encrypt;
    std::optional<std::string> id;
    bool root = false;
};

// What the scan gathers for the check that no update changed the
// encryption: what each trailer says of it, and where the objects that
// may be encryption dictionaries stand (each list bounded as the earlier
// encryption is).
struct TqzPDFFaultTolerance::EncryptionBook {
    std::vector<EncryptionNote> notes;
    // Index of the first trailer that names a catalog and no /Encrypt; -1: none.
    int64_t firstPlainWithRoot = -1;
    // Headers taken into the table whose value may be an encryption dictionary.
    std::vector<TqzListedObject> candidates;
    // The trailer the file ends inside, when objects of the cut update were
    // taken under the encryption it shows: it is no trailer the scan
    // takes, but it tells how they were written.
    std::optional<EncryptionNote> cutTrailer;
    bool overflow = false;

    // A trailer not `whole` (no "startxref" after it: cut short, maybe
    // run on into bytes appended after it) may have lost its /Encrypt and
    // read its /ID out of other bytes: only an /Encrypt it names is taken.
    static EncryptionNote Note(int64_t index, const TqzPDDictionary& trailer, bool whole) {
        const TqzPDBaseObject* encrypt = trailer.LookupRefObj("Encrypt");
        return {index, encrypt && !encrypt->IsNull() ? encrypt->Clone() : nullptr,
                whole ? FirstFileIdentifier(trailer) : std::nullopt, trailer.LookupRefObj("Root") != nullptr};
    }

    void NoteTrailer(int64_t index, const TqzPDDictionary& trailer, bool whole) {
        EncryptionNote note = Note(index, trailer, whole);
        if (!note.encrypt && whole && note.root && firstPlainWithRoot < 0) firstPlainWithRoot = index;
        if (!note.encrypt) return;
        if (notes.size() < kMaxEarlierEncryptDictionaries) {
            notes.push_back(std::move(note));
        } else {
            overflow = true;
        }
    }

    // The value of the object under `header`, taken into the table.
    void NoteTaken(const TqzListedObject& header, bool mayBeEncryptionDictionary) {
        if (!mayBeEncryptionDictionary) return;
        if (candidates.size() < kMaxEarlierEncryptDictionaries) {
            candidates.push_back(header);
        } else {
            overflow = true;
        }
    }
};

// An object of the update cut short, held until a trailer after it shows
// how that update was encrypted.
struct TqzPDFFaultTolerance::PendingObject {
    TqzListedObject header;
    bool whole = false;
    // The file ends inside its value.
    bool endsFile = false;
    bool objectStream = false;
    bool mayBeEncryptionDictionary = false;
};

// The state of one scan of the file.
struct TqzPDFFaultTolerance::Scan {
    std::unique_ptr<TqzPDParser> parser;
    ScannedNumber older;
    ScannedNumber newer;
    // The header whose value the next object is; number 0: none.
    TqzListedObject header;
    // Whether the last value taken was whole (in the cut update; elsewhere
    // every value counts as whole).
    bool valueWhole = true;
    bool trailerNext = false;
    // Where the newest header taken of each number stands and whether
    // "endobj" ended its value, and each object stream taken, whole or not.
    struct HeaderFound {
        int64_t offset = 0;
        bool ended = false;
    };
    std::unordered_map<uint32_t, HeaderFound> headersFound;
    std::unordered_map<uint32_t, std::pair<int64_t, bool>> objectStreams;
    uint32_t highest = 0;
    int32_t found = 0;
    // The objects of the cut update read since its last trailer, in file
    // order.
    std::vector<PendingObject> pending;
    // The free lines of the table read last, and where its "trailer"
    // stands: once that trailer is whole, its section frees the objects
    // written before the table (gone, though their bytes stay).
    std::vector<TqzListedObject> tableFrees;
    int64_t tableAt = -1;
    int64_t tableTrailerAt = -1;
    // Trailers are chosen once the objects are known.
    std::vector<ScannedTrailer> withRoot;
    ScannedTrailer lastWithoutRoot;
    int64_t trailersFound = 0;
    std::unique_ptr<TqzPDDictionary> endingTrailer;
    // Its index among the trailers when it was considered; -1: it was not.
    int64_t endingIndex = -1;
    EncryptionBook book;

    void Consider(std::unique_ptr<TqzPDDictionary> dict, bool whole) {
        if (!dict) return;
        const int64_t index = trailersFound++;
        book.NoteTrailer(index, *dict, whole);
        if (dict->LookupRefObj("Root") == nullptr) {
            lastWithoutRoot = {index, std::move(dict)};
            return;
        }
        if (withRoot.size() == kTrailerCandidates) withRoot.erase(withRoot.begin());
        withRoot.push_back({index, std::move(dict)});
    }
};

void TqzPDFFaultTolerance::KeepIntactSections(std::vector<uint32_t> numbers, int64_t tailStart) {
    FIntactNumbers = std::move(numbers);
    std::sort(FIntactNumbers.begin(), FIntactNumbers.end());
    FTailStart = tailStart;
}

bool TqzPDFFaultTolerance::InCutUpdate(int64_t offset) const {
    return FTailStart >= 0 && offset > FTailStart;
}

bool TqzPDFFaultTolerance::IsIntact(uint32_t number) const {
    return std::binary_search(FIntactNumbers.begin(), FIntactNumbers.end(), number);
}

void TqzPDFFaultTolerance::ReConstructXRefTable(TqzStream& stream, TqzPDXRef& xref) {
    FIsXRefTableReConstructed = true;
    FTrailerDict.reset();
    xref.FXRefEntriesCount = 0;
    Scan scan;
    ScanObjects(stream, xref, scan);
    ListPackedObjects(xref, scan);
    const int64_t taken = TakeNewestTrailer(xref, scan);
    NoteEarlierEncryption(scan.book, taken, xref);
    xref.FXRefEntriesCount = scan.found;
    // New objects of the document must not take numbers the file uses.
    xref.FLastObjectNumber = std::max(xref.FLastObjectNumber, scan.highest);
}

void TqzPDFFaultTolerance::ScanObjects(TqzStream& stream, TqzPDXRef& xref, Scan& scan) {
    const bool endsClosed = EndsInClosedDictionary(stream);
    scan.parser = ScanParser(stream, xref, TqzPDParser::kRewind);

    for (;;) {
        auto object = scan.parser->GetObject();
        if (object->IsEOF()) break;
        if (object->IsStream()) ResumeAtHeaderInside(scan, stream, static_cast<const TqzPDStream&>(*object));
        const TqzListedObject valueOf = std::exchange(scan.header, TqzListedObject());
        const bool taken = valueOf.number > 0 && TakeHeader(scan, xref, valueOf, object.get(), stream);
        if (scan.trailerNext) {
            scan.trailerNext = false;
            if (object->IsDict()) {
                std::unique_ptr<TqzPDDictionary> dict(static_cast<TqzPDDictionary*>(object.release()));
                // A trailer the file was cut in may have lost entries,
                // /Encrypt among them: it is taken only when no other leads
                // anywhere, and the cut update's objects before it only
                // when what it shows tells how they were encrypted.
                if (scan.parser->GetCurrentToken().IsEnd() && !endsClosed) {
                    NoteEndingTrailer(scan, xref, *dict);
                    scan.endingTrailer = std::move(dict);
                } else {
                    EnterPending(scan, xref);
                    if (ClosedBefore(stream, CurrentTokenAt(*scan.parser, stream))) FreeTableObjects(scan, xref);
                    scan.tableFrees.clear();
                    scan.Consider(std::move(dict), scan.parser->GetCurrentToken().IsCommand("startxref"));
                }
                scan.older = scan.newer = ScannedNumber();
                continue;
            }
        }
        // A cross-reference stream the file ends in before its data: when
        // its dictionary was closed, that dictionary is whole, and tells how
        // the objects before it were encrypted as a whole trailer does.
        if (taken && object->IsDict() && static_cast<TqzPDDictionary&>(*object).IsDict("XRef") &&
            EndsBeforeStreamData(*scan.parser, stream)) {
            if (ClosedBefore(stream, CurrentTokenAt(*scan.parser, stream))) {
                DropCutSection(scan, xref, valueOf);
                EnterPending(scan, xref);
                scan.Consider(std::unique_ptr<TqzPDDictionary>(static_cast<TqzPDDictionary*>(object.release())), true);
                scan.older = scan.newer = ScannedNumber();
                continue;
            }
            NoteEndingTrailer(scan, xref, static_cast<TqzPDDictionary&>(*object));
        }
        if (object->IsInteger()) {
            scan.older = scan.newer;
            scan.newer = {true, static_cast<TqzPDInteger&>(*object).GetValue(), scan.parser->GetOffset1() - 1};
            continue;
        }
        if (object->IsCommand("obj")) {
            if (!NoteHeader(scan)) {
                if (const auto glued = GluedHeaderBefore(stream, scan.parser->GetOffset1() - 1)) {
                    std::tie(scan.older, scan.newer) = *glued;
                    NoteHeader(scan);
                }
            }
        } else if (object->IsCommand("xref")) {
            ReadTableFrees(scan, xref, stream, scan.parser->GetOffset1() - 1);
        } else if (object->IsCommand("trailer")) {
            scan.trailerNext = true;
            if (scan.parser->GetOffset1() - 1 != scan.tableTrailerAt) scan.tableFrees.clear();
        } else if (object->IsCommand("stream")) {
            SkipLostStream(scan, xref, stream);
        } else if (object->IsStream()) {
            auto& streamObject = static_cast<TqzPDStream&>(*object);
            const TqzPDDictionary* dict = streamObject.GetDict();
            if (dict && dict->IsDict("XRef")) {
                // Files whose cross-reference is in streams have no "trailer".
                if (taken && !scan.valueWhole) DropCutSection(scan, xref, valueOf);
                EnterPending(scan, xref);
                scan.Consider(streamObject.SetDict(nullptr), true);
            } else if (dict && dict->IsDict("ObjStm") && taken) {
                if (InCutUpdate(valueOf.offset)) {
                    scan.pending.back().objectStream = true;
                } else {
                    scan.objectStreams[valueOf.number] = {valueOf.offset, scan.valueWhole};
                }
            }
        }
        scan.older = scan.newer = ScannedNumber();
    }
    // A header the file ends after has no value.
    if (scan.header.number > 0) TakeHeader(scan, xref, scan.header, nullptr, stream);
    // Objects of the cut update after its last trailer replace nothing the
    // intact sections list: how they were written cannot be told. Those of
    // other numbers are taken but the one the file ends inside, since the
    // revision before may name them (a table written ahead of objects it
    // does not list). The numbers of all stay taken.
    std::erase_if(scan.pending, [this, &scan](const PendingObject& object) {
        scan.highest = std::max(scan.highest, object.header.number);
        return object.endsFile || IsIntact(object.header.number);
    });
    EnterPending(scan, xref);
    if (scan.endingTrailer && scan.withRoot.empty()) {
        scan.endingIndex = scan.trailersFound;
        scan.Consider(std::move(scan.endingTrailer), false);
    }
}

void TqzPDFFaultTolerance::NoteEndingTrailer(Scan& scan, TqzPDXRef& xref, const TqzPDDictionary& trailer) {
    if (scan.pending.empty() || !ShowsEncryption(trailer)) return;
    scan.book.cutTrailer = EncryptionBook::Note(-1, trailer, false);
    EnterPending(scan, xref);
}

bool TqzPDFFaultTolerance::NoteHeader(Scan& scan) {
    // The two objects right before "obj" are its number and generation.
    const ScannedNumber& number = scan.older;
    const ScannedNumber& generation = scan.newer;
    if (number.valid && generation.valid && number.value >= 1 && number.value <= kMaxObjectNumber &&
        generation.value >= 0 && generation.value <= kMaxGenerationNumber && number.offset >= 0) {
        scan.header = {static_cast<uint32_t>(number.value), static_cast<uint32_t>(number.offset),
                       static_cast<uint32_t>(generation.value)};
        return true;
    }
    return false;
}

bool TqzPDFFaultTolerance::TakeHeader(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header,
                                      const TqzPDBaseObject* value, TqzStream& stream) const {
    const bool mayBeEncryption = value && MayBeEncryptionDictionary(*value);
    if (InCutUpdate(header.offset)) {
        // An update cut short: its objects wait for a trailer after them to
        // show how they were encrypted, and one cut inside never replaces
        // what the intact sections list, so that it takes nothing away.
        const bool whole = ValueIsWhole(*scan.parser, value, stream);
        scan.valueWhole = whole;
        if (!whole && IsIntact(header.number)) return false;
        const bool endsFile = !value || scan.parser->GetCurrentToken().IsEnd();
        scan.pending.push_back({header, whole, endsFile, false, mayBeEncryption});
        return true;
    }
    scan.valueWhole = true;
    // Elsewhere a value that "endobj" does not end (cut short, and what
    // follows it another object's bytes, as where an update cut short had
    // another appended after it) does not replace one that it did.
    const bool ended = EndedByEndobj(*scan.parser, value);
    const auto earlier = scan.headersFound.find(header.number);
    if (!ended && earlier != scan.headersFound.end() && earlier->second.ended) return false;
    if (!Enter(scan, xref, header, ended)) return false;
    scan.book.NoteTaken(header, mayBeEncryption);
    return true;
}

bool TqzPDFFaultTolerance::Enter(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header, bool ended) {
    if (!xref.SetEntry(header.number,
                       TqzPDXRefEntry(header.offset, header.generation, TqzPDXRefEntrytype::xeUnCompressed)))
        return false;
    scan.headersFound[header.number] = {header.offset, ended};
    scan.highest = std::max(scan.highest, header.number);
    ++scan.found;
    return true;
}

void TqzPDFFaultTolerance::EnterPending(Scan& scan, TqzPDXRef& xref) {
    for (const PendingObject& object : scan.pending) {
        if (!Enter(scan, xref, object.header, object.whole)) continue;
        scan.book.NoteTaken(object.header, object.mayBeEncryptionDictionary);
        if (object.objectStream) scan.objectStreams[object.header.number] = {object.header.offset, object.whole};
    }
    scan.pending.clear();
}

void TqzPDFFaultTolerance::DropCutSection(Scan& scan, TqzPDXRef& xref, const TqzListedObject& header) const {
    if (InCutUpdate(header.offset)) {
        scan.pending.pop_back();
    } else {
        xref.SetEntry(header.number, TqzPDXRefEntry(0, header.generation, TqzPDXRefEntrytype::xeFree));
    }
}

void TqzPDFFaultTolerance::ReadTableFrees(Scan& scan, TqzPDXRef& xref, TqzStream& stream, int64_t at) {
    // Read apart from the scan, which goes on over the same bytes: a table
    // cut short and run on into an object's header must leave that header
    // to the scan.
    scan.tableFrees.clear();
    scan.tableAt = at;
    scan.tableTrailerAt = -1;
    const auto parser = ScanParser(stream, xref, at);
    if (!parser->TakeKeyword("xref")) return;
    std::vector<TqzListedObject> frees;
    int64_t first = 0;
    int64_t count = 0;
    while (parser->TakeInteger(first) && parser->TakeInteger(count)) {
        if (first < 0 || count < 0) return;
        // A subsection labelled above 0 whose first line is object 0's (a
        // known fault of some writers) numbers its lines one short: its
        // free lines name no object surely.
        bool numbered = true;
        for (int64_t k = 0; k < count; ++k) {
            int64_t offset = 0;
            int64_t generation = 0;
            if (!parser->TakeInteger(offset) || !parser->TakeInteger(generation)) return;
            if (parser->TakeKeyword("n")) continue;
            if (!parser->TakeKeyword("f")) return;
            if (k == 0 && first > 0 && generation == kMaxGenerationNumber) numbered = false;
            // A first number past any object's cannot be added to.
            if (first > int64_t{kMaxObjectNumber}) continue;
            const int64_t number = first + k;
            if (numbered && number >= 1 && number <= int64_t{kMaxObjectNumber} && generation >= 0 &&
                generation <= kMaxGenerationNumber)
                frees.push_back({static_cast<uint32_t>(number), 0, static_cast<uint32_t>(generation)});
        }
    }
    if (!parser->GetCurrentToken().IsCommand("trailer")) return;
    scan.tableFrees = std::move(frees);
    scan.tableTrailerAt = parser->GetOffset2() - 1;
}

void TqzPDFFaultTolerance::FreeTableObjects(Scan& scan, TqzPDXRef& xref) {
    // A free line frees the object of its number written before the table,
    // as the sections read it. Objects packed in streams are not freed so:
    // a table beside a cross-reference stream lists them as free for
    // readers that know no streams. The header stays noted, so that no
    // older object of the number comes back.
    for (const TqzListedObject& line : scan.tableFrees) {
        const auto found = scan.headersFound.find(line.number);
        const TqzPDXRefEntry* entry = xref.FindEntry(line.number);
        if (found == scan.headersFound.end() || found->second.offset >= scan.tableAt || !entry ||
            entry->GetEntryType() != TqzPDXRefEntrytype::xeUnCompressed)
            continue;
        xref.SetEntry(line.number, TqzPDXRefEntry(0, line.generation, TqzPDXRefEntrytype::xeFree));
    }
    scan.tableFrees.clear();
}

void TqzPDFFaultTolerance::ResumeAtHeaderInside(Scan& scan, TqzStream& stream, const TqzPDStream& object) {
    if (StreamEndsAtItsLength(object, stream)) return;
    TqzStream* data = object.GetStream();
    auto* window = data ? dynamic_cast<TqzBaseStream*>(data->GetUndecodedStream()) : nullptr;
    if (!window) return;
    TqzPDLexer& lexer = scan.parser->GetLexer();
    const int64_t resume = lexer.GetPosition();
    const int64_t header = FindHeaderBetween(lexer, window->GetStart(), CurrentTokenAt(*scan.parser, stream));
    if (header >= 0) {
        scan.parser->RestartAt(header);
    } else {
        lexer.SetPosition(resume);
    }
}

void TqzPDFFaultTolerance::SkipLostStream(Scan& scan, TqzPDXRef& xref, TqzStream& stream) {
    // The data of a stream whose dictionary was lost: read as tokens, an
    // unbalanced "(" in it would swallow the objects after it. The scan goes
    // on at its "endstream" (or "endobj"), as for a stream without /Length,
    // through the table's search, which passes over each stretch of the
    // file once however many streams lack it.
    constexpr auto kKeywordLength = static_cast<int64_t>(std::string_view("stream").size());
    const int64_t dataStart = scan.parser->GetOffset1() - 1 + kKeywordLength;
    TqzPDLexer& lexer = scan.parser->GetLexer();
    const int64_t resume = lexer.GetPosition();
    const int64_t end = xref.StreamEnds().Find(lexer, dataStart);
    // An object written after the stream was cut short begins inside what
    // reads as its data.
    const int64_t header = FindHeaderBetween(lexer, dataStart, end >= 0 ? end : stream.GetBaseStream()->GetSize());
    if (header >= 0) {
        scan.parser->RestartAt(header);
    } else if (end >= 0) {
        scan.parser = ScanParser(stream, xref, end);
    } else {
        lexer.SetPosition(resume);
    }
}

void TqzPDFFaultTolerance::ListPackedObjects(TqzPDXRef& xref, Scan& scan) {
    // Objects packed in object streams have no header of their own: the
    // streams found say where they are, in file order, so that a header or
    // a stream of a later update wins over what came before it. Each
    // stream is read through its newest header.
    struct Found {
        int64_t offset;
        uint32_t number;
        bool whole;
        bool operator<(const Found& other) const { return offset < other.offset; }
    };
    std::vector<Found> streamsInOrder;
    for (const auto& [number, where] : scan.objectStreams) {
        if (scan.headersFound.at(number).offset == where.first) streamsInOrder.push_back({where.first, number, where.second});
    }
    std::sort(streamsInOrder.begin(), streamsInOrder.end());
    FObjectStreamsFound = static_cast<int32_t>(streamsInOrder.size());
    FUnreadObjectStreams = 0;
    for (const Found& stream : streamsInOrder) {
        // One of the cut update that is not whole is not trusted over what
        // the intact sections list.
        const bool inCutUpdate = InCutUpdate(stream.offset);
        TqzObjectStream objectStream(xref, stream.number);
        const auto& numbers = objectStream.GetObjNumbers();
        if (numbers.empty()) ++FUnreadObjectStreams;
        for (size_t index = 0; index < numbers.size(); ++index) {
            const uint32_t number = numbers[index];
            const auto newest = scan.headersFound.find(number);
            if (number == 0 || (newest != scan.headersFound.end() && newest->second.offset > stream.offset)) continue;
            if (inCutUpdate && !stream.whole && IsIntact(number)) continue;
            const TqzPDXRefEntry entry(stream.number, static_cast<uint32_t>(index), TqzPDXRefEntrytype::xeCompressed);
            if (xref.SetEntry(number, entry)) {
                scan.highest = std::max(scan.highest, number);
                ++scan.found;
            }
        }
    }
}

int64_t TqzPDFFaultTolerance::TakeNewestTrailer(TqzPDXRef& xref, Scan& scan) {
    const auto catalogFound = [&xref](const TqzPDDictionary& trailer) {
        const TqzPDBaseObject* root = trailer.LookupRefObj("Root");
        return root->IsIndirectRef() && !xref.IsEntryFree(root->GetObjNumber());
    };
    int64_t taken = -1;
    auto take = [&](ScannedTrailer& trailer) {
        taken = trailer.index;
        FTrailerDict = std::move(trailer.dict);
    };
    for (auto it = scan.withRoot.rbegin(); it != scan.withRoot.rend() && !FTrailerDict; ++it) {
        if (catalogFound(*it->dict)) take(*it);
    }
    if (!FTrailerDict && !scan.withRoot.empty()) take(scan.withRoot.back());
    if (!FTrailerDict && scan.lastWithoutRoot.dict) take(scan.lastWithoutRoot);
    // When the trailer taken names an encryption, the newest older one
    // that names none is kept aside: a damaged file may carry an update
    // whose encryption nothing of the file was made with.
    FPlainTrailerDict.reset();
    if (FTrailerDict && FTrailerDict->LookupRefObj("Encrypt") != nullptr) {
        for (auto it = scan.withRoot.rbegin(); it != scan.withRoot.rend() && !FPlainTrailerDict; ++it) {
            if (it->dict && it->dict->LookupRefObj("Encrypt") == nullptr && catalogFound(*it->dict))
                FPlainTrailerDict = std::move(it->dict);
        }
    }
    FTrailerCut = taken >= 0 && taken == scan.endingIndex;
    return taken;
}

void TqzPDFFaultTolerance::NoteEarlierEncryption(const EncryptionBook& book, int64_t taken, TqzPDXRef& xref) {
    TqzEarlierEncryption& earlier = xref.FEarlier;
    const auto noteEarlier = [&earlier, &xref](const EncryptionNote& note) {
        earlier.named = true;
        xref.KeepEncryptEntry(*note.encrypt, false);
        if (note.root && note.encrypt->IsIndirectRef()) xref.KeepRevisionNumber(note.encrypt->GetObjNumber());
        if (note.id && !earlier.ids.contains(*note.id) && xref.RoomForEarlierEncrypt()) earlier.ids.insert(*note.id);
    };
    // Trailers after the one taken lead to no catalog: they are no
    // revision of this file.
    for (const EncryptionNote& note : book.notes) {
        if (note.index > taken) break;
        if (note.index == taken) {
            xref.KeepEncryptEntry(*note.encrypt, true);
        } else {
            noteEarlier(note);
        }
    }
    earlier.plainRevision = book.firstPlainWithRoot >= 0 && book.firstPlainWithRoot < taken;
    // The trailer the file ends inside, under which objects of the cut
    // update were taken, is one more revision read with the file's key.
    if (book.cutTrailer && book.cutTrailer->encrypt) {
        noteEarlier(*book.cutTrailer);
    } else if (book.cutTrailer) {
        earlier.plainRevision = true;
    }
    // The newest header of a number is the table's entry, which the check
    // reads as that number's; the others are earlier versions.
    for (const TqzListedObject& candidate : book.candidates) {
        if (!earlier.numbers.contains(candidate.number)) continue;
        const TqzPDXRefEntry* entry = xref.FindEntry(candidate.number);
        if (entry && entry->GetEntryType() == TqzPDXRefEntrytype::xeUnCompressed &&
            entry->GetOffset() == candidate.offset)
            continue;
        if (!xref.RoomForEarlierEncrypt()) break;
        earlier.replaced.insert(candidate);
    }
    if (book.overflow) earlier.overflow = true;
}

}  // namespace qz::core
