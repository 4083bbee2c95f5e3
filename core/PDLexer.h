#pragma once
// TqzPDLexer: turns the bytes of a byte stream into PDF tokens, one per
// GetObject: values for numbers, names, strings, true, false and null;
// commands for delimiters and other keywords; an end token at the end of the
// data; error tokens for the few bytes that can start nothing. It never
// raises on bad input.
//
// The lexer reads its stream through a block buffer of its own (or, for the
// lexers of one cross-reference table, through blocks they share) and keeps
// the position itself, so a token costs no virtual call per byte. Positions are
// those of the stream: absolute in the file (or memory) for file and memory
// streams and their windows, counted from the start of the data for any other
// stream. Whoever reads bytes after a token (inline image data) reads them
// through the lexer (GetChar, Read, or the stream view GetStream gives), never
// from the raw stream, which the lexer has read ahead of.
//
// The lexer shares ownership of its stream when given a shared pointer, and
// only borrows it when given a reference.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"
#include "core/PDBaseObject.h"
#include "core/Stream.h"

namespace qz::platform {
class Stream;
}

namespace qz::core {

class TqzFileStream;
class TqzMemoryStream;

// Recently read blocks of one file, shared by the lexers that fetch objects
// from it one after another: most objects are small and near the last one,
// so a run of fetches costs one file read per block instead of one per
// object. The owner (the cross-reference table) keeps it as long as it reads
// the file; each lexer holds the block it is reading, so a nested fetch that
// replaces a block never pulls bytes from under the lexer that reads it.
class TqzFileBlockCache {
  public:
    // Blocks are aligned to their size: objects close together share one.
    static constexpr uint32_t kBlockSize = 16 * 1024;
    // Blocks kept: a fetch that jumps back (a stream's indirect /Length
    // written after it) still finds the block it came from.
    static constexpr size_t kBlocks = 2;

    struct Block {
        int64_t start = 0;
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    // The block holding `position` of `file`, which ends at `limit`; read
    // when not held. None at or past the end, or when nothing can be read.
    std::shared_ptr<const Block> BlockAt(platform::Stream& file, int64_t position, int64_t limit);
    // Lets the blocks go (lexers reading one keep it); later reads refill.
    void Clear() { FBlocks.fill(nullptr); }

  private:
    std::array<std::shared_ptr<const Block>, kBlocks> FBlocks;  // most recent first
    int64_t FLimit = -1;  // the file's end when the blocks were read
};

// The class of each byte value: 0 regular, 1 white space (NUL TAB LF FF CR
// SPACE), 2 delimiter (% ( ) / < > [ ] { }).
extern const std::array<uint8_t, 256> kPDFCharClass;

// One token held by value: the parser reads tokens without making an object
// of each (most are delimiters, keywords, dictionary keys and the numbers of
// references, which become no object of their own), and makes objects only
// of the values it keeps. The text buffer is reused from token to token.
class TqzPDToken {
  public:
    enum class Kind : uint8_t {
        Integer, Real, Boolean, Null, Name, String, HexString, Command, Error, End, MalformedNumber
    };

    Kind kind = Kind::End;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    // A name's decoded text, a literal string's bytes, a hexadecimal
    // string's digits, a keyword, a malformed number's bytes; for a real,
    // empty, or the text of a number that no integer or double holds, or of
    // one that other readers read otherwise (TqzPDNumberText), its value in
    // `real` the nearest double.
    std::string text;

    bool IsInteger() const { return kind == Kind::Integer; }
    bool IsName() const { return kind == Kind::Name; }
    bool IsString() const { return kind == Kind::String || kind == Kind::HexString; }
    bool IsCommand() const { return kind == Kind::Command; }
    bool IsCommand(std::string_view word) const { return kind == Kind::Command && text == word; }
    bool IsError() const { return kind == Kind::Error; }
    bool IsEnd() const { return kind == Kind::End; }
    // A new object standing for the token (a command, error or end token
    // for those kinds), which the caller owns.
    std::unique_ptr<TqzPDBaseObject> MakeObject() const;
};

class TqzPDLexer : public TqzObject {
  public:
    // Longest keyword kept; a longer run is cut (see GetObject).
    static constexpr uint32_t kTokenLength = 127;
    // Longest number text kept for a number that no integer or double
    // holds, or a malformed one (written back as read): far past any number
    // a producer writes (a double's longest exact form has some 770
    // digits); the value of a longer run is the nearest double, and a
    // longer malformed run keeps its first bytes, marked as cut.
    static constexpr uint32_t kMaxNumberText = 4096;
    // A number written with an exponent (no spelling of the format, but
    // some producers write one) is read within the largest real and the
    // smallest above zero that the format gives readers (those of 32-bit
    // floats): a save writes it in a few dozen digits, never in the hundreds
    // or thousands that 1e4000 or 1e-300 would take.
    static constexpr double kLargestExponentReal = 3.4028234663852886e38;
    static constexpr double kSmallestExponentReal = 1.1754943508222875e-38;
    // Longest name kept. Producers write longer names than the keyword
    // limit (a font named by a sentence), and only the whole name matches
    // the resource it names; a run past this is hostile: its rest is
    // skipped, never read as a token of its own.
    static constexpr uint32_t kMaxNameLength = 65535;

    explicit TqzPDLexer(TqzStreamPtr stream);
    explicit TqzPDLexer(TqzStream& stream);
    ~TqzPDLexer() override;
    TqzPDLexer(const TqzPDLexer&) = delete;
    TqzPDLexer& operator=(const TqzPDLexer&) = delete;

    // The next token, a new object that the caller owns; an end token at the
    // end of the data and on every call after it.
    std::unique_ptr<TqzPDBaseObject> GetObject();
    // The next token into `token`, as GetObject reads it, making no object.
    void Next(TqzPDToken& token);

    int LookChar() {
        if (FPos < FEnd) return FData[FPos];
        return Refill() ? FData[FPos] : -1;
    }
    int GetChar() {
        if (FPos < FEnd) return FData[FPos++];
        return Refill() ? FData[FPos++] : -1;
    }
    void SkipChar() { GetChar(); }
    // Reads up to `count` bytes at the lexer's position; returns how many.
    int32_t Read(uint8_t* buffer, uint32_t count);
    // Consumes bytes up to and including the next LF, or the next CR with an
    // LF right after it, or to the end of the data.
    void SkiptoNextLine();
    // Whether the next token, after white space, is the keyword `word`;
    // nothing is consumed.
    bool NextIsKeyword(std::string_view word);

    int64_t GetPosition() const { return FBlockStart + static_cast<int64_t>(FPos); }
    // Moves to `position` (see the header for what positions mean).
    void SetPosition(int64_t position);
    // Rewinds to the start of the stream's data.
    void Reset();
    // The position just after the first byte of the last token (not changed
    // by an end token).
    int64_t GetCurrentObjOffset() const { return FOffset; }

    // Reads a file stream's bytes through `cache` (borrowed; it must outlive
    // the lexer). Call before the first token.
    void SetBlockCache(TqzFileBlockCache* cache) { FCache = FSource == Source::File ? cache : nullptr; }

    // A stream view that reads through this lexer: its position is the
    // lexer's, and bytes read from it are consumed from the lexer. Its base
    // and platform streams are the raw stream's.
    TqzStream* GetStream();
    // The stream being read.
    TqzStream* GetRawStream() const { return FStream; }

  private:
    enum class Source : uint8_t { File, Memory, Other };

    void Attach();
    bool Refill();
    void DropBuffer(int64_t position);
    int64_t SourceLimit() const;
    // Reads the run of regular bytes that continues a keyword or name into
    // `text`, already holding `length` bytes; returns the new length.
    uint32_t ReadRegular(char* text, uint32_t length);
    void ReadName(TqzPDToken& token);
    void ReadNumber(int first, TqzPDToken& token);
    // The byte `ahead` places after the next one (0: the next), consuming
    // nothing; -1 past the end of the data.
    int PeekAhead(uint32_t ahead);
    void ReadLiteralString(TqzPDToken& token);
    void ReadHexString(TqzPDToken& token);

    TqzStreamPtr FOwned;
    TqzStream* FStream;
    Source FSource = Source::Other;
    TqzFileStream* FFileStream = nullptr;
    TqzMemoryStream* FMemoryStream = nullptr;
    platform::Stream* FPlatform = nullptr;
    int64_t FFileLimit = 0;

    const uint8_t* FData = nullptr;  // the current block
    uint32_t FPos = 0;               // next byte in the block
    uint32_t FEnd = 0;               // bytes in the block
    int64_t FBlockStart = 0;         // position of FData[0]
    uint32_t FBlockSize = 0;         // size of the next file read
    std::vector<uint8_t> FBuffer;    // the block for file and other streams
    TqzFileBlockCache* FCache = nullptr;
    std::shared_ptr<const TqzFileBlockCache::Block> FCachedBlock;  // what FData points into
    int64_t FOffset = 0;
    std::unique_ptr<TqzStream> FView;
    TqzPDToken FToken;  // what GetObject reads into
};

}  // namespace qz::core
