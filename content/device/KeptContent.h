#pragma once
// TqzKeptContent: the operators of content streams run more than once while
// one page is drawn (a Type 3 glyph's procedure shown at many sizes, a form
// drawn from many places, a pattern's cell), parsed once and kept, so that
// later runs replay them instead of lexing the stream again, as readers keep
// display lists.
//
// One is made for each page drawn (TqzKeptContentScope makes it the current
// one on this thread) and owns what it keeps. A stream's program is found by
// the stream's data, which it holds, so that the address it is found by
// names no other data while the page is drawn; nothing of a program points
// back into the stream or the document, and everything kept ends with the
// page. A stream is kept from its second run on, once its run went through
// whole; a stream with inline images (whose data the handlers read from the
// lexer) or whose program would pass the bounds below is lexed every time.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "core/Stream.h"

namespace qz::core {
class TqzPDBaseObject;
}

namespace qz::content {

// Memory one stream's program may take: a glyph or form of some 200,000
// operators; larger streams are lexed at each run.
inline constexpr int64_t kMaxKeptProgramBytes = int64_t{4} << 20;
// Memory the programs of one page may take together; past it further
// streams are lexed at each run.
inline constexpr int64_t kMaxKeptPageBytes = int64_t{16} << 20;

// One operator of a kept program: its index in the interpreter's table and
// its operands, Count of them from First on, checked already.
struct TqzKeptOperator {
    uint32_t First = 0;
    uint8_t Op = 0;
    uint8_t Count = 0;
};

// An operand: a number held as it was read, or an object kept whole.
struct TqzKeptOperand {
    enum class Kind : uint8_t { Integer, Real, Object };
    union {
        int64_t Integer = 0;
        double Real;
        uint32_t Object;
    };
    Kind Of = Kind::Integer;
};

// What a stream's program takes, as a whole run of the stream counted it.
struct TqzProgramSize {
    int64_t Bytes = 0;
    int64_t Operators = 0;
    int64_t Operands = 0;
    int64_t Objects = 0;
    // Counts an operator of `count` operands, `objects` of them not
    // numbers, which take `objectBytes` kept whole (OperandBytes).
    void Count(int32_t count, int32_t objects, int64_t objectBytes);
};

class TqzKeptProgram {
public:
    TqzKeptProgram();
    // Room made for a program of `size` (within kMaxKeptProgramBytes), so
    // that recording it never holds its vectors twice as they grow.
    explicit TqzKeptProgram(const TqzProgramSize& size);
    ~TqzKeptProgram();
    TqzKeptProgram(const TqzKeptProgram&) = delete;
    TqzKeptProgram& operator=(const TqzKeptProgram&) = delete;

    // Adds operator `op` with `count` operands, taking those that are not
    // numbers; false (the program is to be dropped) past
    // kMaxKeptProgramBytes.
    bool Add(uint8_t op, std::unique_ptr<core::TqzPDBaseObject>* operands, int32_t count);
    // What Add counts for an operator of `count` operands, besides the
    // operands kept whole.
    static int64_t OperatorBytes(int32_t count);
    // What Add counts for an operand that is not a number, kept whole: the
    // object and all it holds (string bytes, elements and entries, as deep
    // as arrays and dictionaries nest).
    static int64_t OperandBytes(const core::TqzPDBaseObject& operand);
    const std::vector<TqzKeptOperator>& Operators() const { return FOperators; }
    // The operands of `op` as objects, valid until the next call (numbers
    // are lent from objects the program reuses: one replay at a time, which
    // the interpreter's refusal of a stream already running ensures).
    core::TqzPDBaseObject* const* OperandsOf(const TqzKeptOperator& op);
    // Memory the program takes, about.
    int64_t Bytes() const { return FBytes; }

private:
    std::vector<TqzKeptOperator> FOperators;
    std::vector<TqzKeptOperand> FOperands;
    std::vector<std::unique_ptr<core::TqzPDBaseObject>> FObjects;
    int64_t FBytes = 0;
    // What OperandsOf lends; as many as an operator takes.
    std::vector<core::TqzPDInteger> FIntegers;
    std::vector<core::TqzPDReal> FReals;
    std::vector<core::TqzPDBaseObject*> FLent;
};

class TqzKeptContent {
public:
    TqzKeptContent() = default;
    TqzKeptContent(const TqzKeptContent&) = delete;
    TqzKeptContent& operator=(const TqzKeptContent&) = delete;

    // What is known of the stream over `data`, counted as one run more.
    struct Entry {
        core::TqzStreamPtr Data;
        int64_t Runs = 0;
        // Lexed every time (inline images, too large, a run that failed).
        bool Refused = false;
        // What its program would take, as its first whole run counted;
        // none before one. A stream whose program would not fit is never
        // recorded.
        std::optional<TqzProgramSize> ProgramSize;
        std::unique_ptr<TqzKeptProgram> Program;
    };
    Entry& Run(const core::TqzStreamPtr& data);
    // Whether a program of `bytes` more fits the page's bound.
    bool Fits(int64_t bytes) const { return bytes <= kMaxKeptPageBytes - FBytes; }
    // Keeps `program` for `entry`'s stream, when it fits.
    void Keep(Entry& entry, std::unique_ptr<TqzKeptProgram> program);
    int64_t Bytes() const { return FBytes; }
    // Programs kept, and runs that replayed one.
    int64_t Programs() const { return FPrograms; }
    int64_t Replays() const { return FReplays; }
    void CountReplay() { ++FReplays; }

private:
    std::unordered_map<const void*, Entry> FEntries;
    int64_t FBytes = 0;
    int64_t FPrograms = 0;
    int64_t FReplays = 0;
};

// Makes `kept` (borrowed; it must outlive the scope) the one on this thread
// until the scope ends.
class TqzKeptContentScope {
public:
    explicit TqzKeptContentScope(TqzKeptContent& kept);
    ~TqzKeptContentScope();
    TqzKeptContentScope(const TqzKeptContentScope&) = delete;
    TqzKeptContentScope& operator=(const TqzKeptContentScope&) = delete;

private:
    TqzKeptContent* FPrevious;
};

// The kept content of the page being drawn on this thread; none outside a
// page.
TqzKeptContent* CurrentKeptContent();

}  // namespace qz::content
