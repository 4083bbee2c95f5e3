/*
 * Decodes zlib-wrapped deflate data into a sliding output window and hands it to readers on
 * demand, optionally through a row predictor. Reset checks the two-byte zlib header and borrows a
 * window. Produce slides the window and calls Decode, which steps a small state machine through
 * block headers, stored blocks and Huffman-coded blocks until 96 KiB of output sit in the window;
 * the readers copy from FReadPos up to FOutPos. The bit buffer is filled least significant bit
 * first, and the Huffman tables are indexed by reversed codes, so the low bits of the buffer pick
 * an entry directly. Malformed data quietly ends the output at the last good byte, while a cut by
 * Allowance raises ExDecodeLimit.
 */
#include "filters/FlateDecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace qz::filters {

namespace {

// Deflate's history reaches back 32 KiB.
constexpr uint32_t kHistory = 32768;
// Output decoded per step before the reader takes it.
constexpr uint32_t kChunk = 65536;
// The longest match. A match that starts just below kOutLimit may write this far past it, which is
// why the window has this much slack.
constexpr uint32_t kMaxMatch = 258;
// Decoding stops at this offset. After each slide, the first kHistory bytes hold the history, so
// each step yields up to kChunk new bytes.
constexpr uint32_t kOutLimit = kHistory + kChunk;
constexpr uint32_t kWindowSize = kOutLimit + kMaxMatch;
// First-level index widths: most codes resolve in one lookup.
constexpr uint32_t kLitRootBits = 10;
constexpr uint32_t kDistRootBits = 8;

// Kinds of table entry. A symbol entry holds a decoded symbol and its code length. A link entry
// holds, in its symbol field, the offset of a second-level table in codes, and, in its length
// field, that table's index width.
constexpr uint8_t kSymbol = 0;
constexpr uint8_t kLink = 1;  // and 2: empty, the default of a table entry

// The base and extra bit count of a length or distance symbol: its value is first plus the next
// `bits` bits of the stream.
struct DecodeRec {
    uint16_t bits;
    uint16_t first;
};

// Length symbols 257..287; 286 and 287 (reachable through the fixed code)
// decode as length 258.
constexpr DecodeRec kLengthDecode[31] = {
    {0, 3},  {0, 4},  {0, 5},  {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},
    {1, 11}, {1, 13}, {1, 15}, {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},
    {3, 35}, {3, 43}, {3, 51}, {3, 59},  {4, 67},  {4, 83},  {4, 99},  {4, 115},
    {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}, {0, 258}, {0, 258}};

// Distance symbols 0..29. Symbol 29 with 13 extra bits reaches 24577 + 8191 = 32768, the whole
// history.
constexpr DecodeRec kDistDecode[30] = {
    {0, 1},     {0, 2},     {0, 3},      {0, 4},      {1, 5},      {1, 7},
    {2, 9},     {2, 13},    {3, 17},     {3, 25},     {4, 33},     {4, 49},
    {5, 65},    {5, 97},    {6, 129},    {6, 193},    {7, 257},    {7, 385},
    {8, 513},   {8, 769},   {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577}};

// The order in which code-length code lengths are sent.
constexpr uint8_t kCodeLenCodeMap[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                         11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reverses the low `length` bits, so that Reverse(0b110, 3) is 0b011. Huffman codes arrive most
// significant bit first in a stream read least significant bit first, so the tables are indexed by
// reversed codes.
uint32_t Reverse(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// The fixed literal/length and distance codes of block type 1. They are built once, on first use,
// as a function-local static, and shared by every decoder.
struct FixedTables {
    TqzFlateHuffManTab lit;
    TqzFlateHuffManTab dist;
    FixedTables() {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        lit.Build(lengths, 288, 9);
        std::fill(lengths, lengths + 32, 5);
        dist.Build(lengths, 32, 5);
        // Distance codes 30 and 31 exist in the fixed code but mean nothing.
        for (auto& c : dist.codes)
            if (c.kind == kSymbol && c.symbol >= 30) c = TqzFlateCode{};
    }
};

const FixedTables& Fixed() {
    static const FixedTables tables;
    return tables;
}

}  // namespace

// Builds a canonical Huffman lookup table from per-symbol code lengths, where 0 means unused and
// 15 is the longest. It returns false only for an over-subscribed set. An incomplete set still
// builds, and its unassigned entries stay empty, so DecodeSymbol rejects them.
bool TqzFlateHuffManTab::Build(const uint8_t* lengths, uint32_t count, uint32_t maxRootBits) {
    uint32_t counts[16] = {};
    uint32_t maxLen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ++counts[lengths[i]];
        maxLen = std::max<uint32_t>(maxLen, lengths[i]);
    }
    counts[0] = 0;
    // Kraft check: left counts the codes still free at each length. Below zero, more codes were
    // asked for than exist.
    int64_t left = 1;
    for (uint32_t len = 1; len <= 15; ++len) {
        left = (left << 1) - counts[len];
        if (left < 0) return false;
    }
    // The first canonical code of each length. For the lengths {2,1,3,3}, next[1]=0, next[2]=2 and
    // next[3]=6, so the four symbols get 10, 0, 110 and 111.
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (uint32_t len = 1; len <= 15; ++len) {
        code = (code + counts[len - 1]) << 1;
        next[len] = code;
    }
    // The root is as wide as the longest code but no wider than maxRootBits, and at least 1 bit,
    // even when every length is 0.
    rootBits = std::clamp<uint32_t>(maxLen, 1, maxRootBits);
    rootMask = (1u << rootBits) - 1;
    codes.assign(size_t{1} << rootBits, TqzFlateCode{});

    if (maxLen > rootBits) {
        // Size each second-level table by the longest code under its prefix.
        std::vector<uint8_t> longest(size_t{1} << rootBits, 0);
        // probe repeats, on a copy, the code assignment of the fill loop below, leaving next
        // untouched for that loop.
        uint32_t probe[16];
        std::copy(next, next + 16, probe);
        for (uint32_t s = 0; s < count; ++s) {
            const uint32_t len = lengths[s];
            if (len <= rootBits) continue;
            // Codes that share their first rootBits reversed bits share one second-level table.
            // That table is sized 2^(longest - rootBits).
            const uint32_t prefix = Reverse(probe[len]++, len) & rootMask;
            longest[prefix] = static_cast<uint8_t>(std::max<uint32_t>(longest[prefix], len));
        }
        for (uint32_t p = 0; p <= rootMask; ++p) {
            if (!longest[p]) continue;
            const uint32_t bits = longest[p] - rootBits;
            // The offset is stored in 16 bits, so the whole table must stay below 65536 entries.
            codes[p] = TqzFlateCode{static_cast<uint16_t>(codes.size()), static_cast<uint8_t>(bits), kLink};
            codes.resize(codes.size() + (size_t{1} << bits));
        }
    }
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t len = lengths[s];
        if (len == 0) continue;
        const uint32_t rev = Reverse(next[len]++, len);
        const TqzFlateCode entry{static_cast<uint16_t>(s), static_cast<uint8_t>(len), kSymbol};
        if (len <= rootBits) {
            // A short code fills every root entry whose low len bits equal it, whatever bits
            // follow; a 3-bit code in a 10-bit root fills 128 entries.
            for (uint32_t i = rev; i <= rootMask; i += 1u << len) codes[i] = entry;
        } else {
            // A long code goes into its prefix's second-level table. It is indexed by the bits
            // after the root and again repeated over the bits it does not use.
            const TqzFlateCode link = codes[rev & rootMask];
            const uint32_t size = 1u << link.length;
            for (uint32_t i = rev >> rootBits; i < size; i += 1u << (len - rootBits))
                codes[link.symbol + i] = entry;
        }
    }
    return true;
}

// The per-decoder working memory, moved as one unit so that a spare can be reused. lengths holds
// up to 288 literal/length lengths plus 30 distance lengths.
struct TqzFlateDecode::Window {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kWindowSize]};
    TqzFlateHuffManTab lit;
    TqzFlateHuffManTab dist;
    TqzFlateHuffManTab codeLen;
    uint8_t lengths[320] = {};
};

// A predictor other than 1 gets this decoder as its raw source. If it reports not ok, it is
// dropped and the data is returned as decoded.
TqzFlateDecode::TqzFlateDecode(core::TqzStream* stream, int32_t predictor, int32_t columns,
                               int32_t colors, int32_t bits)
    : FInput(stream) {
    if (predictor != 1) {
        FStreamPred = std::make_unique<TqzStreamPredictor>(static_cast<TqzRawSource*>(this), predictor, colors, columns, bits);
        if (!FStreamPred->IsOk()) FStreamPred.reset();
    }
}

TqzFlateDecode::~TqzFlateDecode() { LetGoOfWindow(); }

// One spare window per thread is kept between decoders. Decoding many streams in a row then reuses
// it rather than allocating a new one each time.
std::unique_ptr<TqzFlateDecode::Window>& TqzFlateDecode::SpareWindow() {
    thread_local std::unique_ptr<Window> spare;
    return spare;
}

// Gives the window to the thread's spare when that is empty, and frees it otherwise. FWin is
// cleared first.
void TqzFlateDecode::LetGoOfWindow() {
    FWin = nullptr;
    if (!FWindow) return;
    std::unique_ptr<Window>& spare = SpareWindow();
    if (!spare) spare = std::move(FWindow);
    FWindow.reset();
}

// Restarts decoding from the first input byte. The mode stays Done until the header passes, so a
// missing or unsupported header yields empty output.
void TqzFlateDecode::Reset() {
    FStarted = true;
    FInput.Restart();
    FReadPos = FOutPos = 0;
    FCodeBuffer = 0;
    FCodeSize = 0;
    FBlockLength = 0;
    FFinal = false;
    ResetCount();
    FLitCodeTable = FDistCodeTable = nullptr;
    FMode = Mode::Done;
    if (FStreamPred) FStreamPred->Reset();

    const int cmf = FInput.Next();
    const int flg = FInput.Next();
    if (cmf < 0 || flg < 0) return;
    // Only method 8 (deflate) is accepted, with a 16-bit header value that is a multiple of 31
    // (0x78 0x9C is 30876 = 31 × 996) and no preset dictionary (bit 0x20 of the flag byte).
    if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return;
    if (!FWindow) FWindow = std::move(SpareWindow());
    if (!FWindow) {
        try {
            FWindow = std::make_unique<Window>();
        } catch (const std::bad_alloc&) {
            // Allocation failure surfaces as the stream layer's out-of-memory exception.
            throw core::streams::ExOutofMemory();
        }
    }
    FWin = FWindow->bytes.get();
    FMode = Mode::Header;
}

// Decoding begins lazily, on the first read.
void TqzFlateDecode::Start() {
    if (!FStarted) Reset();
}

void TqzFlateDecode::ReleaseBuffers() {
    LetGoOfWindow();
    FReadPos = FOutPos = 0;
    FInput.Release();
}

// Reads or peeks one byte. `raw` bypasses the predictor and gives the decoded bytes themselves.
int TqzFlateDecode::SlowChar(bool consume, bool raw) {
    Start();
    if (FStreamPred && !raw) return consume ? FStreamPred->ReadChar() : FStreamPred->LookChar();
    while (FReadPos >= FOutPos)
        if (!Produce()) return -1;
    return consume ? FWin[FReadPos++] : FWin[FReadPos];
}

int32_t TqzFlateDecode::Read(uint8_t* buffer, uint32_t count) {
    Start();
    if (FStreamPred) return FStreamPred->Read(buffer, count);
    return ReadRaw(buffer, count);
}

// Copies decoded bytes out of the window and produces more whenever the reader catches up. It
// returns fewer than count only at the end of the data or at the ceiling.
int32_t TqzFlateDecode::ReadRaw(uint8_t* buffer, uint32_t count) {
    Start();
    uint32_t done = 0;
    while (done < count) {
        if (FReadPos >= FOutPos) {
            // The bytes up to the ceiling go out first; the next read raises.
            if (FLimitHit && done > 0) break;
            if (!Produce()) break;
        }
        const uint32_t n = std::min(count - done, FOutPos - FReadPos);
        std::memcpy(buffer + done, FWin + FReadPos, n);
        FReadPos += n;
        done += n;
    }
    return static_cast<int32_t>(done);
}

// Decodes at least one new byte into the window and returns true. At the end of the data it
// releases the window and the input and returns false. Both callers call it only once every byte
// up to FOutPos has been read.
bool TqzFlateDecode::Produce() {
    for (;;) {
        // Once the ceiling is hit, every further request raises instead of reporting the end of
        // the data.
        if (FLimitHit) throw ExDecodeLimit();
        if (FMode == Mode::Done) {
            ReleaseBuffers();
            return false;
        }
        // Slide: the newest 32 KiB become the history at the window's start. FOutPos may stand up
        // to 257 bytes past kOutLimit; at 98400, bytes 65632..98399 move to 0..32767.
        if (FOutPos >= kOutLimit) {
            std::memmove(FWin, FWin + FOutPos - kHistory, kHistory);
            FOutPos = FReadPos = kHistory;
        }
        const uint32_t start = FOutPos;
        Decode();
        const uint32_t produced = FOutPos - start;
        // A step that produced nothing, such as a block header, an empty block or the end, loops
        // again. At the end, the check above then returns false.
        if (produced == 0) continue;
        // The bytes beyond what Allowance grants are cut off and the ceiling is marked. A grant of
        // 0 therefore raises on the next pass.
        const int64_t allowed = Allowance(produced);
        if (allowed < produced) {
            FOutPos = start + static_cast<uint32_t>(allowed);
            FLimitHit = true;
        }
        FProduced += allowed;
        if (allowed > 0) return true;
    }
}

// Runs the block state machine until the window reaches kOutLimit or the data ends. A coded block
// stopped by the limit stays in Mode::Coded and resumes on the next call.
void TqzFlateDecode::Decode() {
    while (FOutPos < kOutLimit) {
        switch (FMode) {
            case Mode::Header:
                if (!StartBlock()) {
                    FMode = Mode::Done;
                    return;
                }
                break;
            case Mode::Stored:
                CopyStored();
                break;
            case Mode::Coded: {
                const int r = DecodeCoded();
                if (r < 0) {
                    FMode = Mode::Done;
                    return;
                }
                if (r > 0) FMode = FFinal ? Mode::Done : Mode::Header;
                break;
            }
            case Mode::Done:
                return;
        }
        if (FMode == Mode::Done) return;
    }
}

// Tops the bit buffer up to more than 56 bits, or to everything that remains of the input.
void TqzFlateDecode::NeedBits() {
    if (FCodeSize > 56) return;
    // Fast path: one little-endian 64-bit load, counting whole bytes only. With 20 bits held, n is
    // 5, and 60 bits are held afterwards.
    if (FInput.Available() >= 8) {
        uint64_t word;
        std::memcpy(&word, FInput.Data(), 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // Bits above the counted ones hold the next bytes as they will be
        // counted later, so or-ing them in again changes nothing.
        FCodeBuffer |= word << FCodeSize;
        const uint32_t n = (63 - FCodeSize) >> 3;
        FInput.Consume(n);
        FCodeSize += n * 8;
        return;
    }
    // Near the end of the input, bytes are added one at a time, and fewer than 57 bits may be held
    // afterwards.
    while (FCodeSize <= 56) {
        const int c = FInput.Next();
        if (c < 0) break;
        FCodeBuffer |= static_cast<uint64_t>(c) << FCodeSize;
        FCodeSize += 8;
    }
}

// Takes n bits, least significant first. It returns false, consuming nothing, when fewer than n
// bits remain.
bool TqzFlateDecode::GetBits(uint32_t n, uint32_t& value) {
    if (FCodeSize < n) NeedBits();
    if (FCodeSize < n) return false;
    value = static_cast<uint32_t>(FCodeBuffer & ((uint64_t{1} << n) - 1));
    FCodeBuffer >>= n;
    FCodeSize -= n;
    return true;
}

int TqzFlateDecode::DecodeSymbol(const TqzFlateHuffManTab& table) {
    // A code is taken as soon as the bits held cover it: near the end of
    // data (a missing checksum) the last short codes still decode.
    TqzFlateCode e = table.codes[FCodeBuffer & table.rootMask];
    if (e.kind == kLink)
        e = table.codes[e.symbol + ((FCodeBuffer >> table.rootBits) & ((1u << e.length) - 1))];
    // An empty entry, meaning a code the table does not assign, or a code longer than the bits
    // actually held, is an error.
    if (e.kind != kSymbol || e.length > FCodeSize) return -1;
    FCodeBuffer >>= e.length;
    FCodeSize -= e.length;
    return e.symbol;
}

// Reads the 3-bit block header: bit 0 marks the last block, and the next two bits pick stored,
// fixed or dynamic. Type 3 is refused.
bool TqzFlateDecode::StartBlock() {
    uint32_t header;
    if (!GetBits(3, header)) return false;
    if (header & 1) FFinal = true;
    switch (header >> 1) {
        case 0: {
            // Stored: back to whole bytes; the bytes already taken into the
            // bit buffer go back to the input.
            FCodeSize -= FCodeSize & 7;
            // With 21 bits held, the 5 bits of the partial byte are dropped and 2 whole bytes are
            // unread.
            FInput.Unread(FCodeSize >> 3);
            FCodeBuffer = 0;
            FCodeSize = 0;
            // LEN comes first, little-endian, so 0x34 0x12 gives a block of 4660 bytes; NLEN
            // follows.
            const int b0 = FInput.Next(), b1 = FInput.Next(), b2 = FInput.Next(), b3 = FInput.Next();
            if (b0 < 0 || b1 < 0 || b2 < 0 || b3 < 0) return false;
            FBlockLength = static_cast<uint32_t>(b0 | (b1 << 8));  // NLEN is not checked
            FMode = Mode::Stored;
            return true;
        }
        case 1:
            FLitCodeTable = &Fixed().lit;
            FDistCodeTable = &Fixed().dist;
            FMode = Mode::Coded;
            return true;
        case 2:
            if (!ReadDynamicCodes()) return false;
            FLitCodeTable = &FWindow->lit;
            FDistCodeTable = &FWindow->dist;
            FMode = Mode::Coded;
            return true;
        default:
            return false;
    }
}

// Reads a dynamic block's code definitions: the three counts, then the code-length code in
// kCodeLenCodeMap order. The literal/length and distance lengths then arrive as one run-length
// coded sequence, so a repeat may cross from one into the other.
bool TqzFlateDecode::ReadDynamicCodes() {
    uint32_t hlit, hdist, hclen;
    if (!GetBits(5, hlit) || !GetBits(5, hdist) || !GetBits(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    // More than 30 distance codes are refused.
    if (hlit > 288 || hdist > 30) return false;
    uint8_t codeLenLengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!GetBits(3, v)) return false;
        codeLenLengths[kCodeLenCodeMap[i]] = static_cast<uint8_t>(v);
    }
    Window& w = *FWindow;
    // Code-length codes are at most 7 bits long, so a 7-bit root holds them with no second-level
    // tables.
    if (!w.codeLen.Build(codeLenLengths, 19, 7)) return false;
    const uint32_t total = hlit + hdist;
    uint32_t n = 0;
    uint8_t previous = 0;
    while (n < total) {
        NeedBits();
        const int sym = DecodeSymbol(w.codeLen);
        if (sym < 0) return false;
        if (sym < 16) {
            previous = static_cast<uint8_t>(sym);
            w.lengths[n++] = previous;
            continue;
        }
        uint32_t extra, repeat;
        uint8_t value = 0;
        // 16 repeats the previous length 3..6 times, and before any length it repeats 0. 17 and 18
        // write 3..10 and 11..138 zeros and make 0 the value a later 16 repeats.
        if (sym == 16) {
            if (!GetBits(2, extra)) return false;
            repeat = 3 + extra;
            value = previous;
        } else if (sym == 17) {
            if (!GetBits(3, extra)) return false;
            repeat = 3 + extra;
            previous = 0;
        } else {
            if (!GetBits(7, extra)) return false;
            repeat = 11 + extra;
            previous = 0;
        }
        // A run past the declared count of lengths is refused.
        if (n + repeat > total) return false;
        std::memset(w.lengths + n, value, repeat);
        n += repeat;
    }
    // Both tables come from one array: the first hlit lengths, then hdist more.
    return w.lit.Build(w.lengths, hlit, kLitRootBits) &&
           w.dist.Build(w.lengths + hlit, hdist, kDistRootBits);
}

// Decodes literals and matches straight into the window through a local offset, which is stored
// back in every case. It returns 1 at the end of a block, 0 when kOutLimit stops it mid-block, and
// -1 for a bad or truncated code.
int TqzFlateDecode::DecodeCoded() {
    const TqzFlateHuffManTab& lit = *FLitCodeTable;
    const TqzFlateHuffManTab& dist = *FDistCodeTable;
    uint8_t* const win = FWin;
    uint32_t out = FOutPos;
    int result = 0;
    while (out < kOutLimit) {
        // One refill covers a whole step: 15 + 5 + 15 + 13 bits at most.
        NeedBits();
        const int sym = DecodeSymbol(lit);
        if (sym < 0) {
            result = -1;
            break;
        }
        if (sym < 256) {
            win[out++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == 256) {
            result = 1;
            break;
        }
        // Symbols 257..287 index kLengthDecode. Symbol 265 maps to {1, 11}, so one extra bit gives
        // a length of 11 or 12.
        const DecodeRec& lr = kLengthDecode[sym - 257];
        if (FCodeSize < lr.bits) {
            result = -1;
            break;
        }
        const uint32_t length = lr.first + static_cast<uint32_t>(FCodeBuffer & ((1u << lr.bits) - 1));
        FCodeBuffer >>= lr.bits;
        FCodeSize -= lr.bits;
        const int dsym = DecodeSymbol(dist);
        // The fixed distance table has no entries for 30 and 31, so only a dynamic table can yield
        // those symbols here.
        if (dsym < 0 || dsym >= 30) {
            result = -1;
            break;
        }
        const DecodeRec& dr = kDistDecode[dsym];
        if (FCodeSize < dr.bits) {
            result = -1;
            break;
        }
        const uint32_t distance = dr.first + static_cast<uint32_t>(FCodeBuffer & ((1u << dr.bits) - 1));
        FCodeBuffer >>= dr.bits;
        FCodeSize -= dr.bits;
        // A distance before the first byte of output refers to nothing.
        if (distance > out) {
            result = -1;
            break;
        }
        uint8_t* dst = win + out;
        const uint8_t* src = dst - distance;
        // Copies that do not overlap use memcpy, and a distance of 1 is a run of one byte.
        // Otherwise the source overlaps the bytes being written, so the copy goes one byte at a
        // time; after "ab", distance 2 with length 5 gives "ababa".
        if (distance >= length) {
            std::memcpy(dst, src, length);
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
        }
        out += length;
    }
    FOutPos = out;
    return result;
}

// Copies a stored block from the input buffer as far as the block, the buffered input and the
// window allow. A block stopped by kOutLimit resumes on the next call.
void TqzFlateDecode::CopyStored() {
    while (FBlockLength > 0 && FOutPos < kOutLimit) {
        if (FInput.Available() == 0 && !FInput.Fill()) {
            // The data ends inside the block: what was stored is kept.
            FMode = Mode::Done;
            return;
        }
        const uint32_t n = std::min({FBlockLength, FInput.Available(), kOutLimit - FOutPos});
        std::memcpy(FWin + FOutPos, FInput.Data(), n);
        FInput.Consume(n);
        FOutPos += n;
        FBlockLength -= n;
    }
    if (FBlockLength == 0) FMode = FFinal ? Mode::Done : Mode::Header;
}

}  // namespace qz::filters
