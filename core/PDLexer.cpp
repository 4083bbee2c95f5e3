#include "core/PDLexer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PDBoolean.h"
#include "core/PDCommand.h"
#include "core/PDEOF.h"
#include "core/PDError.h"
#include "core/PDInteger.h"
#include "core/PDMalformedNumber.h"
#include "core/PDName.h"
#include "core/PDNull.h"
#include "core/PDReal.h"
#include "core/PDString.h"

namespace qz::core {

namespace {

constexpr std::array<uint8_t, 256> MakeCharClass() {
    std::array<uint8_t, 256> table{};
    for (int c : {0, 9, 10, 12, 13, 32}) table[static_cast<size_t>(c)] = 1;
    for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
        table[static_cast<uint8_t>(c)] = 2;
    return table;
}

// A file read right after a jump (an object fetch) is small, as most objects
// are; consecutive reads double it up to the largest block.
constexpr uint32_t kFirstBlock = 4 * 1024;
constexpr uint32_t kLargestBlock = 64 * 1024;

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The lexer seen as a byte stream, for readers of inline image data and for
// the code that asks the lexer's stream for its base and platform streams.
class TqzLexerView final : public TqzStream {
  public:
    explicit TqzLexerView(TqzPDLexer& lexer) : FLexer(lexer) {}
    using TqzStream::Read;
    using TqzStream::Write;
    int32_t Write(const uint8_t*, uint32_t) override { return 0; }
    int LookChar() override { return FLexer.LookChar(); }
    int GetChar() override { return FLexer.GetChar(); }
    int32_t Read(uint8_t* buffer, uint32_t count) override { return FLexer.Read(buffer, count); }
    int64_t GetPosition() override { return FLexer.GetPosition(); }
    TqzStream* GetBaseStream() override { return FLexer.GetRawStream()->GetBaseStream(); }
    TqzStream* GetUndecodedStream() override { return FLexer.GetRawStream()->GetUndecodedStream(); }
    int64_t GetSize() override { return FLexer.GetRawStream()->GetSize(); }
    void Reset() override { FLexer.Reset(); }
    void SetPosition(int64_t position, SeekOrigin origin) override {
        if (origin == SeekOrigin::Current) position += FLexer.GetPosition();
        if (origin == SeekOrigin::End) position += FLexer.GetRawStream()->GetSize();
        FLexer.SetPosition(position);
    }
    platform::Stream* GetTStream() override { return FLexer.GetRawStream()->GetTStream(); }
    TqzStreamType GetType() override { return FLexer.GetRawStream()->GetType(); }

  private:
    TqzPDLexer& FLexer;
};

}  // namespace

const std::array<uint8_t, 256> kPDFCharClass = MakeCharClass();

std::shared_ptr<const TqzFileBlockCache::Block> TqzFileBlockCache::BlockAt(platform::Stream& file,
                                                                           int64_t position, int64_t limit) {
    if (position < 0 || position >= limit) return nullptr;
    // A file that changed size since (an update appended to it) is read anew.
    if (limit != FLimit) {
        FBlocks.fill(nullptr);
        FLimit = limit;
    }
    for (size_t i = 0; i < FBlocks.size(); ++i) {
        const auto& held = FBlocks[i];
        if (held && position >= held->start && position < held->start + held->size) {
            auto found = held;
            std::rotate(FBlocks.begin(), FBlocks.begin() + static_cast<std::ptrdiff_t>(i),
                        FBlocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return found;
        }
    }
    const int64_t start = position - position % kBlockSize;
    const auto size = static_cast<uint32_t>(std::min<int64_t>(kBlockSize, limit - start));
    auto block = std::make_shared<Block>();
    block->start = start;
    block->bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    file.SetPosition(start);
    const int64_t got = file.Read(block->bytes.get(), size);
    // A short read (the file shrank under us) keeps what came.
    if (got <= position - start) return nullptr;
    block->size = static_cast<uint32_t>(got);
    std::rotate(FBlocks.rbegin(), FBlocks.rbegin() + 1, FBlocks.rend());
    FBlocks[0] = block;
    return block;
}

TqzPDLexer::TqzPDLexer(TqzStreamPtr stream) : FOwned(std::move(stream)), FStream(FOwned.get()) {
    Attach();
}

TqzPDLexer::TqzPDLexer(TqzStream& stream) : FStream(&stream) {
    Attach();
}

TqzPDLexer::~TqzPDLexer() = default;

void TqzPDLexer::Attach() {
    if (!FStream) return;
    // File and memory streams are read where they store their bytes, by
    // absolute position: no copy through their own buffers, and no clash
    // with other readers of the same file.
    if (auto* file = dynamic_cast<TqzFileStream*>(FStream); file && file->GetTStream()) {
        FSource = Source::File;
        FFileStream = file;
        FPlatform = file->GetTStream();
        // A file does not change while it is read; its end is asked once.
        FFileLimit = file->GetLimit();
    } else if (auto* memory = dynamic_cast<TqzMemoryStream*>(FStream)) {
        FSource = Source::Memory;
        FMemoryStream = memory;
    }
    DropBuffer(FSource == Source::Other ? 0 : FStream->GetPosition());
}

void TqzPDLexer::DropBuffer(int64_t position) {
    FData = nullptr;
    FPos = 0;
    FEnd = 0;
    FBlockStart = std::max<int64_t>(0, position);
    FBlockSize = kFirstBlock;
}

int64_t TqzPDLexer::SourceLimit() const {
    if (FSource == Source::File) return FFileLimit;
    return FMemoryStream->GetStart() + FMemoryStream->GetWindowSize();
}

bool TqzPDLexer::Refill() {
    if (!FStream) return false;
    const int64_t next = FBlockStart + static_cast<int64_t>(FEnd);
    if (FSource == Source::Memory) {
        // The whole rest of the window is one block.
        const std::string& bytes = FMemoryStream->Bytes();
        const int64_t limit = std::min<int64_t>(SourceLimit(), static_cast<int64_t>(bytes.size()));
        if (next >= limit) return false;
        FData = reinterpret_cast<const uint8_t*>(bytes.data()) + next;
        FBlockStart = next;
        FPos = 0;
        FEnd = static_cast<uint32_t>(std::min<int64_t>(limit - next, UINT32_MAX));
        return true;
    }
    if (FCache) {
        auto block = FCache->BlockAt(*FPlatform, next, SourceLimit());
        if (!block) return false;
        FCachedBlock = std::move(block);
        FData = FCachedBlock->bytes.get() + (next - FCachedBlock->start);
        FBlockStart = next;
        FPos = 0;
        FEnd = static_cast<uint32_t>(FCachedBlock->start + FCachedBlock->size - next);
        return true;
    }
    int64_t want = FBlockSize;
    if (FSource == Source::File) {
        const int64_t limit = SourceLimit();
        if (next >= limit) return false;
        want = std::min(want, limit - next);
    }
    if (FBuffer.size() < static_cast<size_t>(want)) FBuffer.resize(static_cast<size_t>(FBlockSize));
    int64_t got = 0;
    if (FSource == Source::File) {
        FPlatform->SetPosition(next);
        got = FPlatform->Read(FBuffer.data(), want);
    } else {
        got = FStream->Read(FBuffer.data(), static_cast<uint32_t>(want));
    }
    FBlockSize = std::min(FBlockSize * 2, kLargestBlock);
    if (got <= 0) return false;
    FData = FBuffer.data();
    FBlockStart = next;
    FPos = 0;
    FEnd = static_cast<uint32_t>(got);
    return true;
}

int32_t TqzPDLexer::Read(uint8_t* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (FPos >= FEnd && !Refill()) break;
        const uint32_t n = std::min(count - done, FEnd - FPos);
        std::memcpy(buffer + done, FData + FPos, n);
        FPos += n;
        done += n;
    }
    return static_cast<int32_t>(done);
}

void TqzPDLexer::SetPosition(int64_t position) {
    position = std::max<int64_t>(0, position);
    if (FData && position >= FBlockStart && position <= FBlockStart + static_cast<int64_t>(FEnd)) {
        FPos = static_cast<uint32_t>(position - FBlockStart);
        return;
    }
    if (FSource != Source::Other) {
        DropBuffer(position);
        return;
    }
    // A stream that cannot seek is read again from its start up to `position`.
    if (position < GetPosition()) Reset();
    while (GetPosition() < position) {
        if (FPos >= FEnd && !Refill()) break;
        FPos += static_cast<uint32_t>(std::min<int64_t>(position - GetPosition(), FEnd - FPos));
    }
}

void TqzPDLexer::Reset() {
    if (!FStream) return;
    FStream->Reset();
    if (FSource == Source::File) {
        DropBuffer(FFileStream->GetStart());
    } else if (FSource == Source::Memory) {
        DropBuffer(FMemoryStream->GetStart());
    } else {
        DropBuffer(0);
    }
}

TqzStream* TqzPDLexer::GetStream() {
    if (!FView) FView = std::make_unique<TqzLexerView>(*this);
    return FView.get();
}

void TqzPDLexer::SkiptoNextLine() {
    for (;;) {
        const int c = GetChar();
        if (c < 0 || c == '\n') return;
        if (c == '\r' && LookChar() == '\n') {
            SkipChar();
            return;
        }
    }
}

bool TqzPDLexer::NextIsKeyword(std::string_view word) {
    const int64_t position = GetPosition();
    int c = GetChar();
    while (c >= 0 && kPDFCharClass[static_cast<uint8_t>(c)] == 1) c = GetChar();
    bool match = true;
    for (const char expected : word) {
        if (c != static_cast<uint8_t>(expected)) {
            match = false;
            break;
        }
        c = GetChar();
    }
    // The keyword must end there, not run on into a longer one.
    match = match && (c < 0 || kPDFCharClass[static_cast<uint8_t>(c)] != 0);
    SetPosition(position);
    return match;
}

uint32_t TqzPDLexer::ReadRegular(char* text, uint32_t length) {
    for (;;) {
        const int c = LookChar();
        if (c < 0 || kPDFCharClass[static_cast<uint8_t>(c)] != 0) return length;
        SkipChar();
        // The byte after the longest token is dropped; the run's rest starts
        // the next token.
        if (length == kTokenLength) return length;
        text[length++] = static_cast<char>(c);
    }
}

std::unique_ptr<TqzPDBaseObject> TqzPDToken::MakeObject() const {
    switch (kind) {
        case Kind::Integer:
            return std::make_unique<TqzPDInteger>(integer);
        case Kind::Real:
            if (!text.empty()) return std::make_unique<TqzPDNumberText>(real, text);
            return std::make_unique<TqzPDReal>(real);
        case Kind::Boolean:
            return std::make_unique<TqzPDBoolean>(boolean);
        case Kind::Null:
            return std::make_unique<TqzPDNull>();
        case Kind::Name:
            return TqzPDName::FromDecoded(text);
        case Kind::String:
            return std::make_unique<TqzPDString>(text, false);
        case Kind::HexString:
            return std::make_unique<TqzPDString>(text, true);
        case Kind::Command:
            return std::make_unique<TqzPDCommand>(text);
        case Kind::Error:
            return std::make_unique<TqzPDError>();
        case Kind::MalformedNumber:
            return std::make_unique<TqzPDMalformedNumber>(text);
        case Kind::End:
            break;
    }
    return std::make_unique<TqzPDEOF>();
}

std::unique_ptr<TqzPDBaseObject> TqzPDLexer::GetObject() {
    Next(FToken);
    return FToken.MakeObject();
}

void TqzPDLexer::Next(TqzPDToken& token) {
    int c;
    for (;;) {
        c = GetChar();
        if (c < 0) {
            token.kind = TqzPDToken::Kind::End;
            return;
        }
        if (c == '%') {
            for (;;) {
                const int d = GetChar();
                if (d < 0 || d == '\r' || d == '\n') break;
            }
            continue;
        }
        if (kPDFCharClass[static_cast<uint8_t>(c)] != 1) break;
    }
    FOffset = GetPosition();
    auto command = [&token](std::string_view word) {
        token.kind = TqzPDToken::Kind::Command;
        token.text.assign(word);
    };
    // A delimiter read as a command is one character, once or twice: filled
    // in, as a copy of its literal draws a false overflow warning from GCC 12
    // at -O3.
    auto delimiter = [&token](char symbol, size_t count) {
        token.kind = TqzPDToken::Kind::Command;
        token.text.assign(count, symbol);
    };
    switch (c) {
        case '(':
            ReadLiteralString(token);
            return;
        case '/':
            ReadName(token);
            return;
        case '<':
            if (LookChar() == '<') {
                SkipChar();
                delimiter('<', 2);
                return;
            }
            ReadHexString(token);
            return;
        case '>':
            if (LookChar() == '>') {
                SkipChar();
                delimiter('>', 2);
                return;
            }
            token.kind = TqzPDToken::Kind::Error;
            return;
        case '[':
            delimiter('[', 1);
            return;
        case ']':
            delimiter(']', 1);
            return;
        case '{':
        case '}':
            token.kind = TqzPDToken::Kind::Error;
            return;
        default:
            break;
    }
    if (c == '-' || c == '+' || c == '.' || IsDigit(c)) {
        ReadNumber(c, token);
        return;
    }
    char text[kTokenLength];
    text[0] = static_cast<char>(c);
    const uint32_t length = ReadRegular(text, 1);
    const std::string_view word(text, length);
    if (word == "true" || word == "false") {
        token.kind = TqzPDToken::Kind::Boolean;
        token.boolean = word == "true";
    } else if (word == "null") {
        token.kind = TqzPDToken::Kind::Null;
    } else {
        command(word);
    }
}

void TqzPDLexer::ReadName(TqzPDToken& token) {
    token.kind = TqzPDToken::Kind::Name;
    std::string& name = token.text;
    name.clear();
    // Up to the keyword limit, then on to the longest name kept; the rest of
    // a longer run is passed over.
    for (int c = LookChar(); c >= 0 && kPDFCharClass[static_cast<uint8_t>(c)] == 0; c = LookChar()) {
        SkipChar();
        if (name.size() < kMaxNameLength) name.push_back(static_cast<char>(c));
    }
    if (name.find('#') != std::string::npos) name = DecodeName(name);
}

int TqzPDLexer::PeekAhead(uint32_t ahead) {
    if (FPos + ahead < FEnd) return FData[FPos + ahead];
    if (LookChar() < 0) return -1;
    if (FPos + ahead < FEnd) return FData[FPos + ahead];
    // The byte lies past the block: a memory window is one block, so it is
    // past the data; a file is read there directly; any other stream is read
    // on after the bytes not yet consumed, moved to the front of the buffer.
    if (FSource == Source::Memory) return -1;
    if (FSource == Source::File) {
        const int64_t position = GetPosition() + ahead;
        if (position >= SourceLimit()) return -1;
        uint8_t byte = 0;
        FPlatform->SetPosition(position);
        return FPlatform->Read(&byte, 1) == 1 ? byte : -1;
    }
    const uint32_t rest = FEnd - FPos;
    std::memmove(FBuffer.data(), FData + FPos, rest);
    FBlockStart += FPos;
    FData = FBuffer.data();
    FPos = 0;
    FEnd = rest;
    const int32_t got =
        FStream->Read(FBuffer.data() + rest, static_cast<uint32_t>(FBuffer.size() - rest));
    if (got > 0) FEnd += static_cast<uint32_t>(got);
    return ahead < FEnd ? FData[ahead] : -1;
}

namespace {

// An exponent is read up to this size: past it, any digits are out of a
// double's range either way.
constexpr int64_t kMaxExponent = 100000;
// Digits gathered into an integer before they are held as text: 18 always
// fit in 63 bits.
constexpr uint32_t kMantissaDigits = 18;
// A mantissa up to 2^53 and a power of ten up to 10^22 are exact doubles.
constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
constexpr int64_t kExactPower = 22;
constexpr double kPowersOfTen[kExactPower + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The significant digits of one number as it is read, up to
// TqzPDLexer::kMaxNumberText of them: the number is the digits times
// 10^scale. Digits past those are not held (a non-zero one is kept as a
// last 1, which rounds as all of them together would).
struct NumberDigits {
    static constexpr uint32_t kHeld = TqzPDLexer::kMaxNumberText;

    void Whole(int c) {
        if (count == 0 && c == '0') return;
        if (count < kHeld) {
            digits[count++] = static_cast<char>(c);
            return;
        }
        ++scale;
        Drop(c);
    }
    void Fraction(int c) {
        if (count == 0 && c == '0') {
            --scale;
        } else if (count < kHeld) {
            digits[count++] = static_cast<char>(c);
            --scale;
        } else {
            Drop(c);
        }
    }
    void Drop(int c) {
        cut = true;
        sticky = sticky || c != '0';
    }
    // Holds the significant digits of `mantissa`, digits read so far.
    void Spill(uint64_t mantissa, int64_t mantissaScale) {
        const char* end = mantissa != 0 ? std::to_chars(digits, digits + 20, mantissa).ptr : digits;
        count = static_cast<uint32_t>(end - digits);
        scale = mantissaScale;
    }
    // The whole number, when 64 bits hold it with its sign.
    bool Integer(bool negative, int64_t& value) const {
        uint64_t magnitude = 0;
        // 19 digits and fewer are below 2^64.
        if (cut || count > 19 || scale != 0) return false;
        std::from_chars(digits, digits + count, magnitude);
        if (magnitude > (uint64_t{1} << 63) - (negative ? 0 : 1)) return false;
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }
    // The number times 10^exponent, correctly rounded; False when a double
    // cannot hold it (it then holds the nearest: the largest double, or 0).
    bool Value(int64_t exponent, double& value) {
        value = 0;
        if (count == 0) return true;
        uint32_t used = count;
        int64_t power = scale + exponent;
        if (sticky) {
            digits[used++] = '1';
            --power;
        }
        // Past these the value is out of range whatever the digits.
        power = std::clamp<int64_t>(power, -4 * kMaxExponent, 4 * kMaxExponent);
        digits[used] = 'e';
        const auto end = std::to_chars(digits + used + 1, digits + sizeof digits, power).ptr;
        if (std::from_chars(digits, end, value).ec == std::errc()) return true;
        value = static_cast<int64_t>(count) + power > 0 ? std::numeric_limits<double>::max() : 0.0;
        return false;
    }
    // The number's text in full.
    std::string Text(bool negative) const {
        std::string text = negative ? "-" : "";
        const auto held = static_cast<int64_t>(count);
        if (scale >= 0) {
            text.append(digits, count);
            return text.append(static_cast<size_t>(scale), '0');
        }
        const int64_t whole = held + scale;
        if (whole <= 0) {
            text += "0.";
            text.append(static_cast<size_t>(-whole), '0');
            return text.append(digits, count);
        }
        text.append(digits, static_cast<size_t>(whole));
        text.push_back('.');
        return text.append(digits + whole, static_cast<size_t>(held - whole));
    }

    char digits[kHeld + 32];
    uint32_t count = 0;
    int64_t scale = 0;
    bool cut = false;
    bool sticky = false;
};

}  // namespace

void TqzPDLexer::ReadNumber(int first, TqzPDToken& token) {
    // The token is the whole run of the bytes numbers are made of (digits,
    // ".", "+", "-"), and an exponent where one follows: one value however
    // it is spelled, so that the values after it keep their places. Spelled
    // as the format spells numbers (a sign, digits before or after a point
    // or both) it is that number. A "-" in a fraction is passed over, as in
    // 1.-5 (1.5), as readers do since some producers write one there; the
    // text is kept, so a save writes it back as read. An exponent is read as
    // readers that take one read it, though the format has none: 1e5 is
    // 100000. Any other run is a malformed token holding its text.
    //
    // Most numbers have a few digits: they are gathered into `mantissa` (the
    // number is mantissa x 10^scale), and only a longer run of digits is
    // held as text.
    uint64_t mantissa = 0;
    int64_t scale = 0;
    uint32_t gathered = 0;  // digits in the mantissa, leading zeros too
    bool spilled = false;   // the digits are held in `number` instead
    NumberDigits number;
    const auto digit = [&](int c, bool inFraction) {
        if (!spilled && gathered < kMantissaDigits) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++gathered;
            if (inFraction) --scale;
            return;
        }
        if (!spilled) {
            number.Spill(mantissa, scale);
            spilled = true;
        }
        if (inFraction) {
            number.Fraction(c);
        } else {
            number.Whole(c);
        }
    };
    // The run as read, for a token that keeps it; past kMaxNumberText bytes
    // it is cut. Most numbers keep no text, so the run's bytes stay in the
    // block and are copied out only where a token keeps them, or where the
    // block is about to be replaced.
    std::string& text = token.text;
    text.assign(1, static_cast<char>(first));
    bool textCut = false;
    const auto keepBytes = [&](const uint8_t* bytes, size_t count) {
        const size_t room = kMaxNumberText - std::min<size_t>(text.size(), kMaxNumberText);
        if (count > room) {
            textCut = true;
            count = room;
        }
        text.append(reinterpret_cast<const char*>(bytes), count);
    };
    uint32_t held = FPos;  // where the bytes of the run not yet copied begin
    const auto holdRun = [&] {
        keepBytes(FData + held, FPos - held);
        held = FPos;
    };
    const auto lookInRun = [&]() -> int {
        if (FPos < FEnd) return FData[FPos];
        holdRun();
        const int c = LookChar();
        held = FPos;
        return c;
    };
    const bool negative = first == '-';
    bool point = first == '.';
    bool minusInFraction = false;
    bool malformed = false;
    bool scientific = false;
    uint32_t digits = 0;
    if (IsDigit(first)) {
        digit(first, false);
        ++digits;
    }
    const auto readRun = [&] {
        for (int c = lookInRun(); IsDigit(c) || c == '.' || c == '+' || c == '-'; c = lookInRun()) {
            ++FPos;
            if (scientific) {
                malformed = true;
            } else if (IsDigit(c)) {
                ++digits;
                if (!malformed) digit(c, point);
            } else if (c == '.') {
                malformed = malformed || point;
                point = true;
            } else if (c == '-' && point) {
                minusInFraction = true;
            } else {
                malformed = true;
            }
        }
    };
    readRun();
    int64_t exponent = 0;
    if (const int e = lookInRun(); !malformed && digits > 0 && (e == 'e' || e == 'E')) {
        // Looking ahead may move the block: the run so far is copied first,
        // and the exponent's bytes as they are read.
        holdRun();
        const int next = PeekAhead(1);
        const bool sign = next == '+' || next == '-';
        if (IsDigit(sign ? PeekAhead(2) : next)) {
            scientific = true;
            const auto keep = [&](int c) {
                const auto byte = static_cast<uint8_t>(c);
                keepBytes(&byte, 1);
            };
            keep(GetChar());
            if (sign) keep(GetChar());
            for (int c = LookChar(); IsDigit(c); c = LookChar()) {
                SkipChar();
                keep(c);
                exponent = std::min(exponent * 10 + (c - '0'), kMaxExponent);
            }
            if (next == '-') exponent = -exponent;
            // Bytes of numbers after the exponent make the run no number.
            held = FPos;
            readRun();
        } else {
            held = FPos;
        }
    }
    if (malformed || digits == 0 || minusInFraction) {
        holdRun();
    } else {
        text.clear();
    }
    if (malformed || digits == 0) {
        token.kind = TqzPDToken::Kind::MalformedNumber;
        // A run cut short ends in two points, so that what is written back
        // reads as one malformed token still, not as a number.
        if (textCut) text.replace(text.size() - 2, 2, "..");
        return;
    }
    const bool keepText = minusInFraction && !scientific && !textCut;
    if (!point && !scientific) {
        text.clear();
        if (!spilled) {
            // At most 18 digits: 64 bits hold it.
            token.kind = TqzPDToken::Kind::Integer;
            const auto whole = static_cast<int64_t>(mantissa);
            token.integer = negative ? -whole : whole;
            return;
        }
        if (number.Integer(negative, token.integer)) {
            token.kind = TqzPDToken::Kind::Integer;
            return;
        }
    }
    token.kind = TqzPDToken::Kind::Real;
    if (!keepText) text.clear();
    const int64_t power = scale + exponent;
    double value = 0;
    bool fits = true;
    if (!spilled && mantissa <= kExactMantissa && power >= -kExactPower && power <= kExactPower) {
        // Both exact: one division or product rounds as the decimal would.
        const auto m = static_cast<double>(mantissa);
        value = power < 0 ? m / kPowersOfTen[-power] : m * kPowersOfTen[power];
    } else {
        if (!spilled) number.Spill(mantissa, scale);
        fits = number.Value(exponent, value) && point;
    }
    if (scientific) {
        // Within the format's range, so that a save writes a number of a
        // few dozen digits for the few bytes read.
        if (value > kLargestExponentReal) value = kLargestExponentReal;
        if (value < kSmallestExponentReal) value = 0;
    } else if (!fits && !number.cut && !keepText) {
        // An integer past 64 bits, or a real past a double's range, keeps
        // its text: written back as read, not as the nearest double.
        text = number.Text(negative);
    }
    token.real = negative ? -value : value;
}

void TqzPDLexer::ReadLiteralString(TqzPDToken& token) {
    token.kind = TqzPDToken::Kind::String;
    std::string& bytes = token.text;
    bytes.clear();
    int depth = 1;
    for (;;) {
        int c = GetChar();
        if (c < 0) break;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\r') {
            // An unescaped end of line, CR or CR LF, reads as one LF.
            if (LookChar() == '\n') SkipChar();
            c = '\n';
        } else if (c == '\\') {
            c = GetChar();
            if (c < 0) break;
            switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = 8;
                    break;
                case 'f':
                    c = 12;
                    break;
                case '\n':
                    continue;
                case '\r':
                    // A backslash before any end of line (LF, CR LF or a
                    // lone CR) continues the string on the next line.
                    if (LookChar() == '\n') SkipChar();
                    continue;
                default:
                    if (c >= '0' && c <= '7') {
                        int value = c - '0';
                        for (int k = 0; k < 2 && LookChar() >= '0' && LookChar() <= '7'; ++k) {
                            value = value * 8 + (GetChar() - '0');
                        }
                        c = value & 0xFF;
                    }
                    break;
            }
        }
        bytes.push_back(static_cast<char>(c));
    }
}

void TqzPDLexer::ReadHexString(TqzPDToken& token) {
    token.kind = TqzPDToken::Kind::HexString;
    std::string& digits = token.text;
    digits.clear();
    for (;;) {
        const int c = GetChar();
        if (c < 0 || c == '>') break;
        // Only digits make bytes; other bytes are passed over as white
        // space is, as other readers do, so every user of the string and
        // the writer see the same digits.
        if (!IsHexDigit(c)) continue;
        digits.push_back(static_cast<char>(c));
    }
}

}  // namespace qz::core
