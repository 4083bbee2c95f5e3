#include "core/PDFFaultTolerance.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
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

namespace {

// The repair looks for the last table's "xref" in this many last bytes.
constexpr int64_t kXrefTail = 1024;
// The last table or cross-reference stream is looked for in this many last
// bytes when "startxref" names none: an update's section, and a whole
// file's stream of some ten thousand entries, fit.
constexpr int64_t kSectionTail = 64 * 1024;
// Generation numbers stop here; a larger one is no object header.
constexpr int64_t kMaxGenerationNumber = 65535;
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

// Whether an object's value may be an encryption dictionary: what a
// trailer's /Encrypt number is compared by.
bool MayBeEncryptionDictionary(const TqzPDBaseObject& object) {
    if (!object.IsDict()) return false;
    const auto& dict = static_cast<const TqzPDDictionary&>(object);
    return dict.LookupRefObj("Filter") != nullptr &&
           (dict.LookupRefObj("O") != nullptr || dict.LookupRefObj("U") != nullptr);
}

}  // namespace

// What a trailer found by the scan says of the encryption: its /Encrypt
// entry as stored and the first string of its /ID.
struct TqzPDFFaultTolerance::EncryptionNote {
    int64_t index = 0;
    std::unique_ptr<TqzPDBaseObject> encrypt;
    std::optional<std::string> id;
};

TqzPDFFaultTolerance::TqzPDFFaultTolerance() = default;
TqzPDFFaultTolerance::~TqzPDFFaultTolerance() = default;

std::unique_ptr<TqzPDDictionary> TqzPDFFaultTolerance::TakeTrailer() {
    return std::move(FTrailerDict);
}

std::unique_ptr<TqzPDDictionary> TqzPDFFaultTolerance::TakePlainTrailer() {
    return std::move(FPlainTrailerDict);
}

namespace {

// Bytes at the end of a file looked at for the close of its last trailer.
constexpr int64_t kClosingTail = 256;

// Whether the file ends with a dictionary's ">>", after white space and a
// last comment line ("%%EOF"): a trailer cut off ends with anything else.
bool EndsInClosedDictionary(TqzStream& stream) {
    platform::Stream* platformStream = stream.GetTStream();
    if (!platformStream) return true;
    const int64_t from = std::max<int64_t>(0, stream.GetBaseStream()->GetSize() - kClosingTail);
    std::string tail(static_cast<size_t>(kClosingTail), '\0');
    platformStream->SetPosition(from);
    tail.resize(static_cast<size_t>(std::max<int64_t>(0, platformStream->Read(tail.data(), kClosingTail))));
    const auto trim = [&tail] {
        const size_t last = tail.find_last_not_of(std::string_view(" \t\r\n\f\0", 6));
        tail.resize(last == std::string::npos ? 0 : last + 1);
    };
    trim();
    const size_t lineStart = tail.find_last_of("\r\n");
    const size_t line = lineStart == std::string::npos ? 0 : lineStart + 1;
    if (line < tail.size() && tail[line] == '%') {
        tail.resize(line);
        trim();
    }
    return tail.size() >= 2 && tail.compare(tail.size() - 2, 2, ">>") == 0;
}

bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
    return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

bool IsRegular(char c) {
    return !IsWhite(c) && !IsDelimiter(c);
}

bool IsUnsignedInteger(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
        if (tokens[k].text == "xref" && k + 2 < tokens.size() && IsUnsignedInteger(tokens[k + 1].text) &&
            IsUnsignedInteger(tokens[k + 2].text))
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
            if (IsUnsignedInteger(tokens[at - 2].text) && IsUnsignedInteger(tokens[at - 1].text) &&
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
        if (word == "obj" && k >= 2 && IsUnsignedInteger(text(k - 2)) && IsUnsignedInteger(text(k - 1)) &&
            k + 1 < tokens.size() && BeginsObject(text(k + 1)))
            return true;
        if (word == "xref" && IsUnsignedInteger(text(k + 1)) && IsUnsignedInteger(text(k + 2))) return true;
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

void TqzPDFFaultTolerance::ReConstructXRefTable(TqzStream& stream, TqzPDXRef& xref) {
    FIsXRefTableReConstructed = true;
    FTrailerDict.reset();
    xref.FXRefEntriesCount = 0;
    const bool endsClosed = EndsInClosedDictionary(stream);

    // Stream data is passed over by /Length when it is given directly, else
    // by searching "endstream": the offsets an indirect /Length would be
    // fetched through are the ones being repaired.
    auto startParser = [&stream, &xref](int64_t start) {
        auto parser =
            std::make_unique<TqzPDParser>(&xref, std::make_unique<TqzPDLexer>(stream), true, start);
        parser->SetDecryptStreams(false);
        parser->SetResolveLength(false);
        parser->SetStopAtObjects(true);
        return parser;
    };
    std::unique_ptr<TqzPDParser> parser = startParser(TqzPDParser::kRewind);

    ScannedNumber older;
    ScannedNumber newer;
    int64_t header = -1;  // number of the object whose header came last
    TqzListedObject lastHeader;
    // Objects whose value may be an encryption dictionary, where each
    // header stands (bounded as the earlier encryption is).
    std::vector<TqzListedObject> encryptionCandidates;
    bool candidatesOverflow = false;
    bool trailerNext = false;
    // Where the newest header of each number stands, and each object stream.
    std::unordered_map<uint32_t, int64_t> headersFound;
    std::unordered_map<uint32_t, int64_t> objectStreams;
    uint32_t highest = 0;
    int32_t found = 0;

    // Trailers are chosen once the objects are known: the newest (the last
    // incremental update's) whose catalog is there.
    std::vector<ScannedTrailer> withRoot;
    ScannedTrailer lastWithoutRoot;
    int64_t trailersFound = 0;
    // What each trailer says of the encryption, for the check that an
    // update did not change it.
    std::vector<EncryptionNote> notes;
    bool notesOverflow = false;
    int64_t firstPlainWithRoot = -1;
    auto consider = [&](std::unique_ptr<TqzPDDictionary> dict) {
        if (!dict) return;
        const int64_t index = trailersFound++;
        const TqzPDBaseObject* encrypt = dict->LookupRefObj("Encrypt");
        if (encrypt && encrypt->IsNull()) encrypt = nullptr;
        if (encrypt && notes.size() < kMaxEarlierEncryptDictionaries) {
            notes.push_back({index, encrypt->Clone(), FirstFileIdentifier(*dict)});
        } else if (encrypt) {
            notesOverflow = true;
        }
        if (dict->LookupRefObj("Root") == nullptr) {
            lastWithoutRoot = {index, std::move(dict)};
            return;
        }
        if (!encrypt && firstPlainWithRoot < 0) firstPlainWithRoot = index;
        if (withRoot.size() == kTrailerCandidates) withRoot.erase(withRoot.begin());
        withRoot.push_back({index, std::move(dict)});
    };

    std::unique_ptr<TqzPDDictionary> endingTrailer;
    for (;;) {
        auto object = parser->GetObject();
        if (object->IsEOF()) break;
        const int64_t valueOf = header;
        header = -1;
        if (trailerNext) {
            trailerNext = false;
            if (object->IsDict()) {
                std::unique_ptr<TqzPDDictionary> dict(static_cast<TqzPDDictionary*>(object.release()));
                // A trailer the file was cut in may have lost entries,
                // /Encrypt among them: it is taken only when no other leads
                // anywhere.
                if (parser->GetCurrentToken().IsEnd() && !endsClosed) {
                    endingTrailer = std::move(dict);
                } else {
                    consider(std::move(dict));
                }
                older = newer = ScannedNumber();
                continue;
            }
        }
        if (valueOf >= 0 && MayBeEncryptionDictionary(*object)) {
            if (encryptionCandidates.size() < kMaxEarlierEncryptDictionaries) {
                encryptionCandidates.push_back(lastHeader);
            } else {
                candidatesOverflow = true;
            }
        }
        if (object->IsInteger()) {
            older = newer;
            newer = {true, static_cast<TqzPDInteger&>(*object).GetValue(),
                     parser->GetOffset1() - 1};
            continue;
        }
        if (object->IsCommand("obj")) {
            // The two objects right before "obj" are its number and generation.
            if (older.valid && newer.valid && older.value >= 1 && older.value <= kMaxObjectNumber &&
                newer.value >= 0 && newer.value <= kMaxGenerationNumber && older.offset >= 0) {
                const auto number = static_cast<uint32_t>(older.value);
                const TqzPDXRefEntry entry(static_cast<uint32_t>(older.offset),
                                           static_cast<uint32_t>(newer.value),
                                           TqzPDXRefEntrytype::xeUnCompressed);
                if (xref.SetEntry(number, entry)) {
                    headersFound[number] = older.offset;
                    highest = std::max(highest, number);
                    ++found;
                    header = number;
                    lastHeader = {number, entry.GetOffset(), entry.GetGenNum()};
                }
            }
        } else if (object->IsCommand("trailer")) {
            trailerNext = true;
        } else if (object->IsCommand("stream")) {
            // The data of a stream whose dictionary was lost: read as tokens,
            // an unbalanced "(" in it would swallow the objects after it. The
            // scan goes on at its "endstream" (or "endobj"), as for a stream
            // without /Length, through the table's search, which passes over
            // each stretch of the file once however many streams lack it.
            constexpr auto kKeywordLength = static_cast<int64_t>(std::string_view("stream").size());
            const int64_t dataStart = parser->GetOffset1() - 1 + kKeywordLength;
            TqzPDLexer& lexer = parser->GetLexer();
            const int64_t resume = lexer.GetPosition();
            const int64_t end = xref.StreamEnds().Find(lexer, dataStart);
            if (end >= 0) {
                parser = startParser(end);
            } else {
                lexer.SetPosition(resume);
            }
        } else if (object->IsStream()) {
            auto& streamObject = static_cast<TqzPDStream&>(*object);
            const TqzPDDictionary* dict = streamObject.GetDict();
            if (dict && dict->IsDict("XRef")) {
                // Files whose cross-reference is in streams have no "trailer".
                consider(streamObject.SetDict(nullptr));
            } else if (dict && dict->IsDict("ObjStm") && valueOf >= 0) {
                const auto number = static_cast<uint32_t>(valueOf);
                objectStreams[number] = headersFound.at(number);
            }
        }
        older = newer = ScannedNumber();
    }

    if (endingTrailer && withRoot.empty()) consider(std::move(endingTrailer));

    // Objects packed in object streams have no header of their own: the
    // streams found say where they are, in file order, so that a header or
    // a stream of a later update wins over what came before it. Each
    // stream is read through its newest header.
    std::vector<std::pair<int64_t, uint32_t>> streamsInOrder;
    for (const auto& [number, offset] : objectStreams) {
        if (headersFound.at(number) == offset) streamsInOrder.emplace_back(offset, number);
    }
    std::sort(streamsInOrder.begin(), streamsInOrder.end());
    FObjectStreamsFound = static_cast<int32_t>(streamsInOrder.size());
    FUnreadObjectStreams = 0;
    for (const auto& [streamOffset, streamNumber] : streamsInOrder) {
        TqzObjectStream objectStream(xref, streamNumber);
        const auto& numbers = objectStream.GetObjNumbers();
        if (numbers.empty()) ++FUnreadObjectStreams;
        for (size_t index = 0; index < numbers.size(); ++index) {
            const uint32_t number = numbers[index];
            const auto newest = headersFound.find(number);
            if (number == 0 || (newest != headersFound.end() && newest->second > streamOffset))
                continue;
            const TqzPDXRefEntry entry(streamNumber, static_cast<uint32_t>(index),
                                       TqzPDXRefEntrytype::xeCompressed);
            if (xref.SetEntry(number, entry)) {
                highest = std::max(highest, number);
                ++found;
            }
        }
    }

    const auto catalogFound = [&xref](const TqzPDDictionary& trailer) {
        const TqzPDBaseObject* root = trailer.LookupRefObj("Root");
        return root->IsIndirectRef() && !xref.IsEntryFree(root->GetObjNumber());
    };
    int64_t taken = -1;
    auto take = [&](ScannedTrailer& trailer) {
        taken = trailer.index;
        FTrailerDict = std::move(trailer.dict);
    };
    for (auto it = withRoot.rbegin(); it != withRoot.rend() && !FTrailerDict; ++it) {
        if (catalogFound(*it->dict)) take(*it);
    }
    if (!FTrailerDict && !withRoot.empty()) take(withRoot.back());
    if (!FTrailerDict && lastWithoutRoot.dict) take(lastWithoutRoot);
    // When the trailer taken names an encryption, the newest older one
    // that names none is kept aside: a damaged file may carry an update
    // whose encryption nothing of the file was made with.
    FPlainTrailerDict.reset();
    if (FTrailerDict && FTrailerDict->LookupRefObj("Encrypt") != nullptr) {
        for (auto it = withRoot.rbegin(); it != withRoot.rend() && !FPlainTrailerDict; ++it) {
            if (it->dict && it->dict->LookupRefObj("Encrypt") == nullptr && catalogFound(*it->dict))
                FPlainTrailerDict = std::move(it->dict);
        }
    }
    NoteEarlierEncryption(notes, taken, firstPlainWithRoot, encryptionCandidates, xref);
    if (notesOverflow || candidatesOverflow) xref.FEarlier.overflow = true;
    xref.FXRefEntriesCount = found;
    // New objects of the document must not take numbers the file uses.
    xref.FLastObjectNumber = std::max(xref.FLastObjectNumber, highest);
}

}  // namespace qz::core

namespace qz::core {

void TqzPDFFaultTolerance::NoteEarlierEncryption(const std::vector<EncryptionNote>& notes, int64_t taken,
                                                 int64_t firstPlainWithRoot,
                                                 const std::vector<TqzListedObject>& candidates, TqzPDXRef& xref) {
    TqzEarlierEncryption& earlier = xref.FEarlier;
    // Trailers after the one taken lead to no catalog: they are no
    // revision of this file.
    for (const EncryptionNote& note : notes) {
        if (note.index > taken) break;
        const bool newest = note.index == taken;
        if (!newest) earlier.named = true;
        xref.KeepEncryptEntry(*note.encrypt, newest);
        if (!newest && note.id && !earlier.ids.contains(*note.id) && xref.RoomForEarlierEncrypt())
            earlier.ids.insert(*note.id);
    }
    earlier.plainRevision = firstPlainWithRoot >= 0 && firstPlainWithRoot < taken;
    // The newest header of a number is the table's entry, which the check
    // reads as that number's; the others are earlier versions.
    for (const TqzListedObject& candidate : candidates) {
        if (!earlier.numbers.contains(candidate.number)) continue;
        const TqzPDXRefEntry* entry = xref.FindEntry(candidate.number);
        if (entry && entry->GetEntryType() == TqzPDXRefEntrytype::xeUnCompressed &&
            entry->GetOffset() == candidate.offset)
            continue;
        if (!xref.RoomForEarlierEncrypt()) break;
        earlier.replaced.insert(candidate);
    }
}

}  // namespace qz::core
