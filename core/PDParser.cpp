#include "core/PDParser.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/Conversions.h"
#include "core/FilterHooks.h"
#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDCommand.h"
#include "core/PDDictionary.h"
#include "core/PDError.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDNull.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/PDXRef.h"
#include "core/ParentDocument.h"

namespace qz::core {

namespace {

// Bytes read at a time while searching for the end of stream data: a
// little at first, as the end is mostly near, then more.
constexpr uint32_t kFirstSearchBlock = 4 * 1024;
constexpr uint32_t kLargestSearchBlock = 64 * 1024;
constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kEndobj = "endobj";

// The first "endstream" or "endobj" in `bytes` at or after `from` that
// begins before `before`; npos when none does. Every keyword begins with
// "end".
size_t FindEndKeyword(std::string_view bytes, size_t from, size_t before) {
    for (size_t at = bytes.find("end", from); at != std::string_view::npos && at < before;
         at = bytes.find("end", at + 1)) {
        const std::string_view rest = bytes.substr(at);
        if (rest.starts_with(kEndstream) || rest.starts_with(kEndobj)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

int64_t TqzStreamEndSearch::Find(TqzPDLexer& lexer, int64_t from) {
    TqzStream* raw = lexer.GetRawStream();
    const int64_t size = raw ? raw->GetSize() : -1;
    if (size != FSize) {
        FSearched.clear();
        FSize = size;
    }
    auto next = FSearched.upper_bound(from);
    if (next != FSearched.begin()) {
        const auto& [start, found] = *std::prev(next);
        if (found < 0 || from <= found) return found;
    }
    // The search ends where a stretch searched before begins: from there
    // on its answer holds.
    const int64_t stop = next == FSearched.end() ? INT64_MAX : next->first;
    int64_t result = next == FSearched.end() ? -1 : next->second;
    // Nothing past the stretch is read but the bytes that tell whether a
    // keyword begins right before it.
    const int64_t readStop = stop == INT64_MAX ? INT64_MAX : stop + static_cast<int64_t>(kEndstream.size());
    std::string bytes;
    int64_t bytesStart = from;
    uint32_t block = kFirstSearchBlock;
    lexer.SetPosition(from);
    for (;;) {
        const size_t kept = bytes.size();
        const int64_t readFrom = bytesStart + static_cast<int64_t>(kept);
        const auto want = static_cast<uint32_t>(std::clamp<int64_t>(readStop - readFrom, 0, block));
        bytes.resize(kept + want);
        const int32_t got = want > 0 ? lexer.Read(reinterpret_cast<uint8_t*>(bytes.data() + kept), want) : 0;
        bytes.resize(kept + static_cast<size_t>(std::max(got, 0)));
        block = std::min(block * 2, kLargestSearchBlock);
        const bool atEnd = got <= 0;
        // A keyword is only sure once all its bytes are read: at the end of
        // the data, or when it begins early enough in what was read.
        const int64_t sure = atEnd ? static_cast<int64_t>(bytes.size())
                                   : static_cast<int64_t>(bytes.size()) - static_cast<int64_t>(kEndstream.size()) + 1;
        const int64_t limit = std::min(sure, stop - bytesStart);
        const size_t at = FindEndKeyword(bytes, 0, static_cast<size_t>(std::max<int64_t>(limit, 0)));
        if (at != std::string_view::npos) {
            result = bytesStart + static_cast<int64_t>(at);
            break;
        }
        if (atEnd || bytesStart + limit >= stop) break;
        // The bytes a keyword could still begin in stay for the next block.
        const auto drop = static_cast<size_t>(std::max<int64_t>(limit, 0));
        bytes.erase(0, drop);
        bytesStart += static_cast<int64_t>(drop);
    }
    FSearched[from] = result;
    return result;
}

TqzPDParser::TqzPDParser(TqzPDXRef* xref, std::unique_ptr<TqzPDLexer> lexer, bool allowStreams,
                         int64_t start)
    : FXRef(xref),
      FParentDoc(xref ? xref->GetParentDoc() : nullptr),
      FOwnedLexer(std::move(lexer)),
      FLexer(FOwnedLexer.get()),
      FAllowStreams(allowStreams) {
    Init(start);
}

TqzPDParser::TqzPDParser(TqzPDXRef* xref, TqzPDLexer& lexer, bool allowStreams, int64_t start)
    : FXRef(xref),
      FParentDoc(xref ? xref->GetParentDoc() : nullptr),
      FLexer(&lexer),
      FAllowStreams(allowStreams) {
    Init(start);
}

TqzPDParser::TqzPDParser(TqzParentDocument* parentDoc, std::unique_ptr<TqzPDLexer> lexer,
                         bool allowStreams, int64_t start)
    : FXRef(nullptr),
      FParentDoc(parentDoc),
      FOwnedLexer(std::move(lexer)),
      FLexer(FOwnedLexer.get()),
      FAllowStreams(allowStreams) {
    Init(start);
}

TqzPDParser::~TqzPDParser() = default;

void TqzPDParser::Init(int64_t start) {
    if (start == kRewind) {
        FLexer->Reset();
    } else {
        FLexer->SetPosition(start);
    }
    FOffset1 = 0;
    FLexer->Next(FToken1);
    FOffset2 = FLexer->GetCurrentObjOffset();
    FLexer->Next(FToken2);
    FOffset3 = FLexer->GetCurrentObjOffset();
}

void TqzPDParser::RestartAt(int64_t start) {
    FInlineImage = 0;
    Init(start);
}

void TqzPDParser::Shift() {
    // Once ID moves into the current token the bytes after it are image
    // data: placeholders stand in for tokens until the caller has read them.
    if (FInlineImage <= 0 && FToken2.IsCommand("ID")) {
        FLexer->SkipChar();
        FInlineImage = 1;
    } else if (FInlineImage > 0) {
        FInlineImage = FInlineImage == 1 ? 2 : 0;
    }
    FOffset1 = FOffset2;
    FOffset2 = FOffset3;
    // The tokens trade places, and with them their text buffers.
    std::swap(FToken1, FToken2);
    if (FInlineImage <= 0) {
        FLexer->Next(FToken2);
    } else {
        FToken2.kind = TqzPDToken::Kind::Null;
    }
    FOffset3 = FLexer->GetCurrentObjOffset();
}

void TqzPDParser::RestartAfterImage() {
    if (FInlineImage != 2) return;
    FLexer->Next(FToken1);
    FOffset2 = FLexer->GetCurrentObjOffset();
    FLexer->Next(FToken2);
    FOffset3 = FLexer->GetCurrentObjOffset();
    FInlineImage = 0;
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::GetObject(std::string_view fileKey, uint32_t objNum,
                                                        uint32_t genNum) {
    RestartAfterImage();
    return ParseObject(fileKey, objNum, genNum, 0);
}

bool TqzPDParser::TakeInteger(int64_t& value) {
    RestartAfterImage();
    if (!FToken1.IsInteger()) return false;
    const int64_t number = FToken1.integer;
    Shift();
    if (FToken1.IsInteger() && FToken2.IsCommand("R")) {
        Shift();
        Shift();
        return false;
    }
    value = number;
    return true;
}

bool TqzPDParser::TakeKeyword(std::string_view word) {
    RestartAfterImage();
    if (!FToken1.IsCommand(word)) return false;
    Shift();
    return true;
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::ParseObject(std::string_view fileKey, uint32_t objNum,
                                                          uint32_t genNum, int32_t depth) {
    switch (FToken1.kind) {
        case TqzPDToken::Kind::Command:
            if (FToken1.text == "[") return ParseArray(fileKey, objNum, genNum, depth);
            if (FToken1.text == "<<") return ParseDictionary(fileKey, objNum, genNum, depth);
            break;
        case TqzPDToken::Kind::Integer:
            // An integer, or the first of a reference's.
            return ParseElement(fileKey, objNum, genNum, depth).Take();
        case TqzPDToken::Kind::String:
        case TqzPDToken::Kind::HexString:
            if (!fileKey.empty()) return DecryptString(objNum, genNum);
            break;
        default:
            break;
    }
    // Every other token is handed out as an object of its own; the end
    // token stays in place behind it, so every later call gives an end
    // token too.
    auto result = FToken1.MakeObject();
    Shift();
    return result;
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::BigNumber() {
    auto number = FToken1.MakeObject();
    const bool integral = FToken1.text.find_first_of(".eE") == std::string::npos;
    Shift();
    // The number of a reference past 64 bits names no object either.
    if (integral && FToken1.IsInteger() && FToken2.IsCommand("R")) {
        Shift();
        Shift();
        return std::make_unique<TqzPDNull>();
    }
    return number;
}

TqzPackedValue TqzPDParser::ParseElement(std::string_view fileKey, uint32_t objNum, uint32_t genNum,
                                         int32_t depth) {
    // The values a packed element holds are read here as ParseObject reads
    // them, without making an object.
    TqzPackedValue packed;
    switch (FToken1.kind) {
        case TqzPDToken::Kind::Integer: {
            const int64_t value = FToken1.integer;
            Shift();
            if (FToken1.IsInteger() && FToken2.IsCommand("R")) {
                const int64_t generation = FToken1.integer;
                Shift();
                Shift();
                // A number or generation out of range names no object: it
                // reads as a reference to nothing does, as null, and never
                // as another object that its low bits would name.
                if (value < 0 || value > kMaxObjectNumber || generation < 0 ||
                    generation > kMaxGeneration) {
                    return TqzPackedValue::Null();
                }
                const auto number = static_cast<uint32_t>(value);
                const auto generation32 = static_cast<uint32_t>(generation);
                if (TqzPackedValue::PackReference(number, generation32, packed)) return packed;
                return TqzPackedValue(std::make_unique<TqzPDIndirectRef>(number, generation32));
            }
            if (value >= INT32_MIN && value <= INT32_MAX)
                return TqzPackedValue::Integer(static_cast<int32_t>(value));
            return TqzPackedValue(std::make_unique<TqzPDInteger>(value));
        }
        case TqzPDToken::Kind::Real:
            if (!FToken1.text.empty()) return TqzPackedValue(BigNumber());
            if (!TqzPackedValue::PackReal(FToken1.real, packed)) break;
            Shift();
            return packed;
        case TqzPDToken::Kind::Boolean:
            packed = TqzPackedValue::Boolean(FToken1.boolean);
            Shift();
            return packed;
        case TqzPDToken::Kind::Null:
            Shift();
            return TqzPackedValue::Null();
        default:
            break;
    }
    return TqzPackedValue(ParseObject(fileKey, objNum, genNum, depth));
}

namespace {

// The values of the arrays and the entries of the dictionaries being read,
// on stacks shared by every parser of the thread (reads nest: a parser that
// fetches an indirect /Length runs another parser to its end before it goes
// on). Each container is gathered here and moved into storage of its exact
// size: one allocation for its elements instead of one per doubling, and no
// spare capacity held for as long as the object lives.
struct TqzParseScratch {
    std::vector<TqzPackedValue> elements;
    std::vector<TqzDict::PackedEntry> entries;
};
thread_local TqzParseScratch tScratch;

// Scratch capacity kept between reads: one huge container does not leave
// its scratch held by the thread.
constexpr size_t kKeptScratch = 4096;

// One container's stretch of a scratch stack, from its size at the start;
// gives the stack back as it found it, also when reading throws.
template <typename T>
class TqzScratchFrame {
  public:
    explicit TqzScratchFrame(std::vector<T>& stack) : FStack(stack), FBase(stack.size()) {}
    ~TqzScratchFrame() {
        FStack.erase(FStack.begin() + static_cast<std::ptrdiff_t>(FBase), FStack.end());
        if (FBase == 0 && FStack.capacity() > kKeptScratch) std::vector<T>().swap(FStack);
    }
    TqzScratchFrame(const TqzScratchFrame&) = delete;
    TqzScratchFrame& operator=(const TqzScratchFrame&) = delete;

    void Push(T value) { FStack.push_back(std::move(value)); }
    // Moves what this frame gathered into `out`, sized exactly.
    void MoveTo(std::vector<T>& out) {
        const auto first = FStack.begin() + static_cast<std::ptrdiff_t>(FBase);
        out.reserve(out.size() + static_cast<size_t>(FStack.end() - first));
        std::move(first, FStack.end(), std::back_inserter(out));
        FStack.erase(first, FStack.end());
    }

  private:
    std::vector<T>& FStack;
    size_t FBase;
};

}  // namespace

std::unique_ptr<TqzPDBaseObject> TqzPDParser::ParseArray(std::string_view fileKey, uint32_t objNum,
                                                         uint32_t genNum, int32_t depth) {
    if (depth >= kMaxNestingDepth) return SkipTooDeep();
    Shift();
    TqzScratchFrame<TqzPackedValue> elements(tScratch.elements);
    bool any = false;
    auto finish = [&] {
        auto array = std::make_unique<TqzPDArray>(FParentDoc);
        std::vector<TqzPackedValue> packed;
        elements.MoveTo(packed);
        array->GetArray()->SetPacked(std::move(packed));
        // Marked changed as adding elements one by one marks it.
        if (any) array->SetIsChanged(true);
        return array;
    };
    while (!FToken1.IsCommand("]") && !FToken1.IsEnd()) {
        if (AtObjectBoundary()) return finish();
        elements.Push(ParseElement(fileKey, objNum, genNum, depth + 1));
        any = true;
    }
    Shift();
    return finish();
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::ParseDictionary(std::string_view fileKey,
                                                              uint32_t objNum, uint32_t genNum,
                                                              int32_t depth) {
    if (depth >= kMaxNestingDepth) return SkipTooDeep();
    Shift();
    std::unique_ptr<TqzPDDictionary> dict;
    bool boundary = false;
    {
        TqzScratchFrame<TqzDict::PackedEntry> entries(tScratch.entries);
        // A string /Contents is kept as stored until the whole dictionary
        // shows whether it is a signature's, which is never encrypted.
        bool heldContents = false;
        while (!FToken1.IsCommand(">>") && !FToken1.IsEnd()) {
            if (AtObjectBoundary()) {
                boundary = true;
                break;
            }
            if (!FToken1.IsName()) {
                Shift();
                continue;
            }
            // Copied out: the token's buffer is read into again.
            std::string key = FToken1.text;
            Shift();
            if (FToken1.IsEnd() || FToken1.IsError()) break;
            if (AtObjectBoundary()) {
                boundary = true;
                break;
            }
            // A last key without a value holds null: the ">>" ends the
            // dictionary, or it would read on into whatever follows.
            if (FToken1.IsCommand(">>")) {
                entries.Push({std::move(key), TqzPackedValue::Null()});
                break;
            }
            const bool hold = !fileKey.empty() && key == "Contents" && FToken1.IsString();
            heldContents = heldContents || hold;
            auto value = ParseElement(hold ? std::string_view() : fileKey, objNum, genNum, depth + 1);
            entries.Push({std::move(key), std::move(value)});
        }
        dict = std::make_unique<TqzPDDictionary>(FParentDoc);
        std::vector<TqzDict::PackedEntry> packed;
        entries.MoveTo(packed);
        dict->GetDict()->SetPacked(std::move(packed));
        if (heldContents && !IsSignatureDictionary(*dict)) DecryptHeldContents(*dict, objNum, genNum);
    }
    if (boundary) return dict;
    if (FAllowStreams && FToken2.IsCommand("stream")) {
        auto stream = MakeSubStream(std::move(dict), objNum, genNum);
        if (!stream) return std::make_unique<TqzPDError>();
        return stream;
    }
    Shift();
    return dict;
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::SkipTooDeep() {
    // Counted, not recursed into: the value is passed over to its matching
    // close, so the rest of the object around it still reads.
    int64_t open = 0;
    do {
        if (FToken1.IsEnd() || AtObjectBoundary()) break;
        if (FToken1.IsCommand("[") || FToken1.IsCommand("<<")) {
            ++open;
        } else if (FToken1.IsCommand("]") || FToken1.IsCommand(">>")) {
            --open;
        }
        Shift();
    } while (open > 0);
    return std::make_unique<TqzPDNull>();
}

bool TqzPDParser::AtObjectBoundary() {
    if (!FStopAtObjects) return false;
    if (FToken1.IsCommand()) {
        for (const char* keyword : {"obj", "endobj", "endstream", "trailer", "xref", "startxref"}) {
            if (FToken1.text == keyword) return true;
        }
        return false;
    }
    if (!FToken1.IsInteger() || !FToken2.IsInteger() || FInlineImage > 0) return false;
    // Two integers: a header when "obj" follows.
    return FLexer->NextIsKeyword("obj");
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::DecryptString(uint32_t objNum, uint32_t genNum) {
    std::unique_ptr<TqzPDBaseObject> result;
    if (FParentDoc && FParentDoc->GetIsEncrypted()) {
        result = Decrypted(FToken1.text, FToken1.kind == TqzPDToken::Kind::HexString, objNum, genNum);
    } else {
        result = FToken1.MakeObject();
    }
    Shift();
    return result;
}

std::unique_ptr<TqzPDString> TqzPDParser::Decrypted(std::string_view stored, bool isHex, uint32_t objNum,
                                                    uint32_t genNum) {
    // Ciphertext is bytes: hexadecimal digits are converted without any
    // text interpretation.
    const std::string cipher = isHex ? HexToByteArray(stored) : std::string(stored);
    return std::make_unique<TqzPDString>(FParentDoc->DecryptString(cipher, objNum, genNum), false);
}

void TqzPDParser::DecryptHeldContents(TqzPDDictionary& dict, uint32_t objNum, uint32_t genNum) {
    if (!FParentDoc || !FParentDoc->GetIsEncrypted()) return;
    for (int32_t i = 0; i < dict.GetLength(); ++i) {
        const TqzPDBaseObject* value = dict.GetValueRefObj(i);
        if (dict.GetKey(i) != "Contents" || value == nullptr || !value->IsString()) continue;
        const auto& stored = static_cast<const TqzPDString&>(*value);
        dict.SetValue(i, Decrypted(stored.GetString(), stored.IsHexString(), objNum, genNum));
    }
}

int64_t TqzPDParser::SkipStreamLine(int64_t& alternative) {
    alternative = -1;
    for (;;) {
        const int c = FLexer->GetChar();
        if (c < 0 || c == '\n') break;
        if (c != '\r') continue;
        // A lone CR ends the line too, and the data begins right after it.
        // After CR LF, and after CR CR LF (a producer fault), the data may
        // still begin right after the first CR.
        const int64_t afterCR = FLexer->GetPosition();
        const int next = FLexer->GetChar();
        const bool crLF = next == '\n';
        const bool crCRLF = next == '\r' && FLexer->GetChar() == '\n';
        if (crLF || crCRLF) {
            alternative = afterCR;
        } else {
            FLexer->SetPosition(afterCR);
        }
        break;
    }
    return FLexer->GetPosition();
}

bool TqzPDParser::DataEndsAt(int64_t position) {
    FLexer->SetPosition(position);
    // A stream that lacks only its "endstream" ends at its "endobj".
    return FLexer->NextIsKeyword(kEndstream) || FLexer->NextIsKeyword(kEndobj);
}

int64_t TqzPDParser::SearchDataEnd(int64_t start, int64_t& keyword) {
    // One search for all the parsers of a file; a parser reading outside
    // one keeps its own.
    if (!FXRef && !FStreamEnds) FStreamEnds = std::make_unique<TqzStreamEndSearch>();
    TqzStreamEndSearch& search = FXRef ? FXRef->StreamEnds() : *FStreamEnds;
    keyword = search.Find(*FLexer, start);
    if (keyword < 0) return -1;
    // The end of line before the keyword is no part of the data.
    int64_t end = keyword;
    uint8_t before[2] = {0, 0};
    const int64_t from = std::max(start, end - 2);
    FLexer->SetPosition(from);
    const int32_t got = FLexer->Read(before, static_cast<uint32_t>(end - from));
    if (got == end - from && got > 0) {
        const uint8_t last = before[got - 1];
        if (last == '\n') {
            --end;
            if (got == 2 && before[0] == '\r') --end;
        } else if (last == '\r') {
            --end;
        }
    }
    return end;
}

std::unique_ptr<TqzPDBaseObject> TqzPDParser::MakeSubStream(std::unique_ptr<TqzPDDictionary> dict,
                                                            uint32_t objNum, uint32_t genNum) {
    TqzStream* raw = FLexer->GetRawStream();
    if (!raw) return nullptr;
    int64_t alternative = -1;
    int64_t start = SkipStreamLine(alternative);

    int64_t length = -1;
    const TqzPDBaseObject* lengthObject =
        FResolveLength ? dict->LookUp("Length") : dict->LookupRefObj("Length");
    if (lengthObject && lengthObject->IsInteger()) {
        length = static_cast<const TqzPDInteger*>(lengthObject)->GetValue();
    }
    // Lengths are clamped to the stored bytes: a hostile /Length can neither
    // overflow the arithmetic nor reach past the end of the file.
    const int64_t size = raw->GetBaseStream()->GetSize();
    bool ends = length >= 0 && DataEndsAt(start + std::min(length, size - start));
    if (length >= 0 && !ends && alternative >= 0 && DataEndsAt(alternative + length)) {
        // The usual reading of the line end holds unless only the other one
        // makes the data end at "endstream".
        start = alternative;
        ends = true;
    }
    int64_t keyword = -1;
    if (!ends) {
        // No /Length, or one that does not end at "endstream" (too long,
        // too short, or past the end of the file): the data is what stands
        // before the "endstream" that follows, as other readers take it.
        // Only when none follows is a /Length given believed.
        const int64_t end = SearchDataEnd(start, keyword);
        if (end >= 0) length = end - start;
    }
    length = std::clamp<int64_t>(length, 0, std::max<int64_t>(0, size - start));

    FLexer->SetPosition(keyword >= 0 ? keyword : start + length);
    Shift();
    Shift();
    // Past "endstream"; a stream that has none ends at its "endobj".
    if (FToken1.IsCommand("endstream")) Shift();

    // Windows are made of the stored bytes the lexer reads; a decoded stream
    // has none, and its positions are not theirs.
    auto* base = raw->GetBaseStream() == raw ? dynamic_cast<TqzBaseStream*>(raw) : nullptr;
    TqzStreamPtr window = base ? base->MakeSubStream(start, length, true) : nullptr;
    if (window && FDecryptStreams && FParentDoc && FParentDoc->GetIsEncrypted() &&
        (!dict || FParentDoc->IsStreamEncrypted(*dict))) {
        window = FParentDoc->MakeDecryptStream(std::move(window), objNum, genNum);
    }
    const auto& getFilter = FilterHooks().GetFilter;
    if (!getFilter) throw ExUnsupportedFeature("Stream filters are not registered");
    return getFilter(std::move(dict), std::move(window));
}

}  // namespace qz::core
