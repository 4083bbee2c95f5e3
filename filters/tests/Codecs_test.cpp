/*
 * Tests the decoding filters (ASCII85, ASCIIHex, run-length, LZW and JPX pass-through) and the
 * encoders they offer. Each decoding goes through the Decode helper, so every result is also
 * checked by block reads after a Reset. Two local encoders feed the LZW tests: CodeWriter packs
 * variable-width codes highest bit first, and LzwEncode builds LZW data for either EarlyChange
 * value, with or without clear codes, tracking the decoder's table size to pick each code's width.
 * Other tests compare against data encoded by an installed Ghostscript and check that a per-stream
 * output limit stops every decoder with ExDecodeLimit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "filters/ASCII85Codec.h"
#include "filters/CodecStreams.h"
#include "filters/RunLengthCodec.h"
#include "filters/tests/TestSupport.h"
#include "platform/Streams.h"
#include "testing/TempDir.h"

using namespace qz::filters;
using namespace qz::filters::test;
using qz::core::TqzMemoryStream;
using namespace std::string_literals;

namespace {

// Decodes data with filter type Stream, whose constructor takes the source followed by args. It
// returns what byte-by-byte reads give, after checking that a Reset and reads in blocks of 7 give
// the same bytes, so every decoding test covers both read paths.
template <typename Stream, typename... Args>
std::string Decode(const std::string& data, Args... args) {
    Stream s(Mem(data), args...);
    const std::string bytes = GetChars(s);
    // Reset rewinds the decoder so the block reads start again from the first byte; without it
    // ReadBlocks would see an exhausted stream.
    s.Reset();
    EXPECT_TRUE(Same(ReadBlocks(s, 7), bytes)) << "block reads differ from byte reads";
    return bytes;
}

// Codes most significant bit first, as the LZW filter packs them.
class CodeWriter {
public:
    // Shifts the low width bits of code, highest first, into the current byte and moves each
    // completed byte to out_. Example: Put(256, 9) emits byte 0x80 and leaves one 0 bit pending.
    void Put(uint32_t code, uint32_t width) {
        for (uint32_t i = width; i-- > 0;) {
            cur_ = static_cast<uint8_t>((uint32_t{cur_} << 1) | ((code >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(static_cast<char>(cur_));
                cur_ = 0;
                used_ = 0;
            }
        }
    }
    std::string Bytes() const {
        std::string s = out_;
        // A partial last byte is shifted left so its bits come first and the rest are zero
        // padding; one pending bit is shifted by 7. The writer itself is left unchanged.
        if (used_) s.push_back(static_cast<char>(cur_ << (8 - used_)));
        return s;
    }

private:
    // Completed bytes only; the partial byte lives in cur_ with used_ counting its bits, 0 to 7.
    std::string out_;
    uint8_t cur_ = 0;
    int used_ = 0;
};

// A plain LZW encoder for the tests. With clearWhenFull false it never
// sends a clear code and stops defining codes once 4095 is taken.
std::string LzwEncode(const std::string& data, int earlyChange, bool clearWhenFull = true) {
    CodeWriter w;
    // Maps a (prefix code, next byte) pair to the code defined for that string.
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
    // next is the code the encoder defines next; decoderNext is the decoder's count when it reads
    // the code being written. Only decoderNext sets the width, because the decoder defines nothing
    // for the first code after a clear and so runs one behind.
    uint32_t next = 258, decoderNext = 258;
    bool first = true;
    auto width = [&] {
        // Width as the decoder sees it, switched one code early when earlyChange is 1: decoderNext
        // 511 plus 1 gives 512, so 10 bits; with 0 the switch waits until decoderNext is 512.
        const int64_t n = int64_t{decoderNext} + earlyChange;
        return n >= 2048 ? 12u : n >= 1024 ? 11u : n >= 512 ? 10u : 9u;
    };
    auto emit = [&](uint32_t code) {
        w.Put(code, width());
        // The first code after a clear defines no entry in the decoder, so the count does not
        // advance; the cap at 4097 bounds it once the table is full and no clear comes.
        if (!first && decoderNext < 4097) ++decoderNext;
        first = false;
    };
    auto clear = [&] {
        // The clear code uses the width in force before the reset, as the decoder reads it; then
        // both counters return to 258, the first code after 256 (clear) and 257 (end of data).
        w.Put(256, width());
        dict.clear();
        next = 258;
        decoderNext = 258;
        first = true;
    };
    // The data opens with a clear code, written at 9 bits.
    clear();
    int64_t prefix = -1;
    for (char ch : data) {
        const auto c = static_cast<uint8_t>(ch);
        // The first byte only starts the prefix; nothing is emitted yet.
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        // While prefix plus c is already in the table the string keeps growing; otherwise the
        // prefix is emitted and prefix plus c is defined.
        auto it = dict.find({static_cast<uint32_t>(prefix), c});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        emit(static_cast<uint32_t>(prefix));
        // No code is defined past 4095, so with clearWhenFull false the table stays frozen and
        // later strings reuse existing codes.
        if (next < 4096) dict[{static_cast<uint32_t>(prefix), c}] = next++;
        // When next reaches 4094, decoderNext is 4093, so the clear is still written at 12 bits
        // and no wider code is ever needed.
        if (clearWhenFull && next >= 4094) clear();
        prefix = c;
    }
    // The last pending string is emitted, then 257 at the width the decoder expects next.
    if (prefix >= 0) emit(static_cast<uint32_t>(prefix));
    w.Put(257, width());
    return w.Bytes();
}

// Mixes compressible text, incompressible random bytes and one long run so each codec meets all
// three; n = 200000 gives 100000 + 50000 + 50000 bytes.
std::string Mixed(size_t n) { return SampleText(n / 2, 21) + RandomBytes(n / 4, 22) + std::string(n / 4, 'q'); }

}  // namespace

TEST(ASCII85, DecodingRules) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"z~>", std::string(4, '\0')},
        {"!!~>", std::string(1, '\0')},
        {"!~>", ""},                                   // a lone digit gives nothing
        {"87cURD]i,\"Ebo80~>", "Hello World!"},
        {"87c\nUR D]i,\r\"E\tbo80~>", "Hello World!"},  // white space anywhere
        {"87cURD]i,\"Ebo80", "Hello World!"},          // no end marker
        {"87cURD]i,\"Ebo8", "Hello World"},            // partial group without "~>"
        {"87cURD]i,\"Ebo8~>", "Hello World"},          // the same with it
        {"!!z!!!~>", std::string("\0\x09\xCF\xD1", 4)},  // "z" inside a group is a digit
        {"", ""},
    };
    // Each case runs through Decode, so block reads are checked too; the input is printed on
    // failure.
    for (const auto& c : cases) EXPECT_EQ(Decode<TqzASCII85Stream>(c.in), c.out) << c.in;
}

TEST(ASCIIHex, DecodingRules) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"48656C6C6F>", "Hello"},
        {"48 65\n6c 6c\t6f>", "Hello"},
        {"7>", "\x70"},
        {"4865", std::string("\x48\x65\x00", 3)},  // no ">": one last 0 byte, as documented
        {"4G>", "\x40"},
        {">", ""},
        {"", std::string(1, '\0')},
    };
    // In these cases a single digit before ">" becomes the high half of a byte, as "7>" gives
    // 0x70.
    for (const auto& c : cases) EXPECT_EQ(Decode<TqzASCIIHexStream>(c.in), c.out) << c.in;
}

TEST(RunLength, DecodingRules) {
    // Length byte 2 copies the next three bytes, 0xFE repeats the following byte 257 - 254 = 3
    // times, and 0x80 ends the data.
    EXPECT_EQ(Decode<TqzRunLengthStream>("\x02\x41\x42\x43\xFE\x44\x80"), "ABCDDD");
    EXPECT_EQ(Decode<TqzRunLengthStream>("\x02\x41\x42\x43\xFE\x44"), "ABCDDD");      // no EOD
    // The test expects bytes missing from a cut literal to come out as 0xFF: length byte 3 asks
    // for four bytes and only one is there.
    EXPECT_EQ(Decode<TqzRunLengthStream>("\x03\x41"), "A\xFF\xFF\xFF");              // cut literal
    EXPECT_EQ(Decode<TqzRunLengthStream>("\xFE"), "\xFF\xFF\xFF");                   // cut repeat
    EXPECT_EQ(Decode<TqzRunLengthStream>(std::string("\x80\x00\x41", 3)), "");       // EOD first
    // 0x81 repeats the next byte 257 - 129 = 128 times, the longest run one pair can give.
    EXPECT_EQ(Decode<TqzRunLengthStream>("\x81\x5A"), std::string(128, 'Z'));
}

TEST(LZW, HandMadeCodesAndWidths) {
    CodeWriter w;
    // 256 clears and 65 and 66 are literal bytes; 258 was defined as "AB" when 66 arrived, so it
    // repeats that pair before 257 ends the data.
    for (uint32_t code : {256u, 65u, 66u, 258u, 257u}) w.Put(code, 9);
    EXPECT_EQ(Decode<TqzLZWStream>(w.Bytes()), "ABAB");

    // A code beyond the next free one ends the data.
    CodeWriter bad;
    for (uint32_t code : {256u, 65u, 300u, 66u, 257u}) bad.Put(code, 9);
    // After the clear and 65 the next free code is still 258, so 300 names nothing and decoding
    // stops with only "A".
    EXPECT_EQ(Decode<TqzLZWStream>(bad.Bytes()), "A");

    // EarlyChange 1 widens when the next free code reaches 511, 0 at 512:
    // data that defines exactly 253 codes round-trips only with the right switch.
    for (int early : {0, 1}) {
        std::string data;
        for (int i = 0; i < 2000; ++i) data.push_back(static_cast<char>((i * 7 + i / 3) % 256));
        // The constructor arguments 1, 1, 1, 8 stay fixed; only the last, EarlyChange, varies to
        // match the encoder.
        EXPECT_TRUE(Same(Decode<TqzLZWStream>(LzwEncode(data, early), 1, 1, 1, 8, early), data)) << early;
    }
}

TEST(LZW, RoundTripsAndAFullTable) {
    const std::string data = Mixed(200000);
    for (int early : {0, 1}) {
        // Mixed(200000) makes the encoder emit far more than 4094 codes, so the table fills: with
        // clears in the first call, frozen in the second.
        EXPECT_TRUE(Same(Decode<TqzLZWStream>(LzwEncode(data, early), 1, 1, 1, 8, early), data));
        // No clear code at all: the table fills and stops growing.
        EXPECT_TRUE(Same(Decode<TqzLZWStream>(LzwEncode(data, early, false), 1, 1, 1, 8, early), data));
    }
    // With a PNG predictor, as for Flate.
    const std::string rows = std::string("\2\1\1\1\2\1\1\1", 8);
    // Each 4-byte row is PNG filter type 2 (Up) followed by three data bytes. The first row adds
    // to zeros, giving 1 1 1, and the second adds to the first, giving 2 2 2.
    EXPECT_EQ(Decode<TqzLZWStream>(LzwEncode(rows, 1), 12, 3, 1, 8), std::string("\1\1\1\2\2\2", 6));
    // Corrupt data: never a crash, never more than the codes can say.
    std::mt19937 rng(9);
    for (int i = 0; i < 100; ++i) {
        const std::string junk = RandomBytes(3000, static_cast<uint32_t>(i));
        // 3000 bytes hold at most 3000 * 8 / 9 = 2666 codes of 9 or more bits, and the bound
        // allows each to stand for at most 4097 bytes.
        EXPECT_LE(Decode<TqzLZWStream>(junk).size(), size_t{3000} * 8 / 9 * 4097);
    }
}

TEST(JPX, PassesBytesThroughAndRewinds) {
    const std::string data = RandomBytes(5000, 30);
    TqzJPXStream s(Mem(data));
    // LookChar returns the first byte without consuming it, since GetChars afterwards still yields
    // all of data.
    EXPECT_EQ(s.LookChar(), static_cast<uint8_t>(data[0]));
    EXPECT_TRUE(Same(GetChars(s), data));
    s.Reset();
    EXPECT_TRUE(Same(ReadBlocks(s, 999), data));
    // JPX has no encoder, so Write outputs nothing and returns 0.
    EXPECT_EQ(s.Write(*std::make_shared<TqzMemoryStream>(), 0), 0);  // no encoder
}

TEST(Encoders, RoundTripThroughTheirDecoders) {
    const std::string data = Mixed(100000) + std::string("\0\0\0\0", 4);

    // ASCII85: "z" for four zeros; a final partial group waits for Flush.
    {
        auto src = Mem("\0\0\0\0abcde"s);
        TqzASCII85Stream enc(src);
        TqzMemoryStream out;
        // Four zeros become "z" and "abcd" becomes one full group of five characters, so Write
        // returns 6 and "e" stays pending.
        EXPECT_EQ(enc.Write(out, 9), 6);
        EXPECT_EQ(out.Bytes(), "z@:E_W");
        TqzASCII85Encode flushing(src.get());
        TqzMemoryStream out2;
        flushing.Write(out2, 9);
        // Flush writes the pending partial group; without it decoding would lose "e".
        flushing.Flush(out2);
        EXPECT_EQ(Decode<TqzASCII85Stream>(out2.Bytes()), std::string("\0\0\0\0abcde", 9));
        auto dataStream = Mem(data);
        TqzASCII85Encode enc2(dataStream.get());
        TqzMemoryStream out3;
        enc2.Write(out3, static_cast<uint32_t>(data.size()));
        enc2.Flush(out3);
        EXPECT_TRUE(Same(Decode<TqzASCII85Stream>(out3.Bytes()), data));
        // A count of 0 encodes nothing.
        TqzMemoryStream none;
        EXPECT_EQ(TqzASCII85Encode(dataStream.get()).Write(none, 0), 0);
    }
    // ASCIIHex: upper-case pairs, a CR after every 64 bytes, ">" at the end;
    // a count covers exactly that many bytes.
    {
        auto src = Mem(std::string(70, '\xAB'));
        TqzASCIIHexStream enc(src);
        TqzMemoryStream out;
        // Count 0 here means the whole source, unlike the ASCII85 encoder above: 70 bytes give 140
        // digits, with a CR before the pair at index 64.
        enc.Write(out, 0);
        EXPECT_EQ(out.Bytes(), [] {
            std::string s;
            for (int i = 0; i < 70; ++i) s += (i == 64 ? "\rAB" : "AB");
            return s + ">";
        }());
        // Rewinding the shared source lets the same encoder start over for a count of 3.
        src->Reset();
        TqzMemoryStream three;
        enc.Write(three, 3);
        EXPECT_EQ(three.Bytes(), "ABABAB>");
        TqzMemoryStream full;
        TqzASCIIHexStream(Mem(data)).Write(full, 0);
        EXPECT_TRUE(Same(Decode<TqzASCIIHexStream>(full.Bytes()), data));
    }
    // RunLength: FD 41 00 42 for AAAAB, no EOD byte; output by count.
    {
        TqzRunLengthStream enc(Mem("AAAAB"));
        TqzMemoryStream out;
        // "AAAAB" becomes FD 41, a repeat of 257 - 253 = 4, and 00 42, a one-byte literal; Write
        // returns the four bytes written.
        EXPECT_EQ(enc.Write(out, 0), 4);
        EXPECT_EQ(out.Bytes(), "\xFD\x41\x00\x42"s);
        TqzRunLengthStream byParts(Mem(data));
        TqzMemoryStream parts;
        // Write with a count of 1000 is called until it returns 0, so the output is built from
        // many partial calls.
        while (byParts.Write(parts, 1000) > 0) {
        }
        EXPECT_TRUE(Same(Decode<TqzRunLengthStream>(parts.Bytes()), data));
        // Edge inputs: literals alone, a literal ending in a repeat, a run longer than the
        // 128-byte maximum, one byte and nothing at all.
        for (const std::string& s : {"AB"s, "ABB"s, "ABCC"s, std::string(300, 'x'), "A"s, ""s}) {
            TqzMemoryStream o;
            TqzRunLengthStream(Mem(s)).Write(o, 0);
            EXPECT_EQ(Decode<TqzRunLengthStream>(o.Bytes()), s);
        }
    }
    // LZW: the encoder writes nothing.
    TqzMemoryStream lzwOut;
    EXPECT_EQ(TqzLZWStream(Mem(data)).Write(lzwOut, 0), 0);
    EXPECT_EQ(lzwOut.Bytes(), "");
}

TEST(Codecs, GhostscriptEncodedDataDecodes) {
    // Skipped rather than failed when the gs binary is absent.
    if (!std::filesystem::exists("/usr/bin/gs")) GTEST_SKIP() << "ghostscript not installed";
    const qz::testing::TempDir temporary("qz-filters-gs");
    const std::filesystem::path& dir = temporary.Path();
    const std::string data = Mixed(120000);
    qz::platform::WriteFileBytes(dir / "in.bin", data);
    // copyto reads in.bin in 65536-byte pieces into the filter file on the stack and closes both.
    // The script applies it once per encoder, each writing its own output file.
    const std::string script = R"(
/copyto { /out exch def /in (in.bin) (r) file def /buf 65536 string def
  { in buf readstring exch out exch writestring not { exit } if } loop
  out closefile in closefile } def
(lzw0.bin) (w) file << /EarlyChange 0 >> /LZWEncode filter copyto
(lzw1.bin) (w) file << /EarlyChange 1 >> /LZWEncode filter copyto
(rl.bin) (w) file 128 /RunLengthEncode filter copyto
(a85.bin) (w) file /ASCII85Encode filter copyto
(ahx.bin) (w) file /ASCIIHexEncode filter copyto
)";
    qz::platform::WriteFileBytes(dir / "enc.ps", script);
    // -dNOSAFER lets the script open files for writing; its output goes to gs.log, so only the
    // exit status is checked.
    const std::string cmd = "cd '" + dir.string() + "' && gs -q -dNOSAFER -dNODISPLAY -dBATCH enc.ps > gs.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto file = [&](const char* name) { return qz::platform::ReadFileBytes(dir / name); };
    // Each LZW file is decoded with the EarlyChange it was written with.
    EXPECT_TRUE(Same(Decode<TqzLZWStream>(file("lzw0.bin"), 1, 1, 1, 8, 0), data));
    EXPECT_TRUE(Same(Decode<TqzLZWStream>(file("lzw1.bin"), 1, 1, 1, 8, 1), data));
    EXPECT_TRUE(Same(Decode<TqzRunLengthStream>(file("rl.bin")), data));
    EXPECT_TRUE(Same(Decode<TqzASCII85Stream>(file("a85.bin")), data));
    EXPECT_TRUE(Same(Decode<TqzASCIIHexStream>(file("ahx.bin")), data));
}

TEST(Codecs, OutputCeilingAppliesToEveryDecoder) {
    // A few bytes that stand for far more: the ceiling stops each decoder.
    auto limited = [](TqzCodecStream& s) {
        // Returns true only if ExDecodeLimit is raised; reading to the end without it counts as a
        // failure.
        s.SetOutputLimit(1000);
        std::string got;
        try {
            got = ReadBlocks(s, 300);
        } catch (const ExDecodeLimit&) {
            return got.size() <= 1000;
        }
        return false;
    };
    std::string rl;
    // 100 pairs of 0x81 0x00, each 128 zeros, expand 200 bytes into 12800.
    for (int i = 0; i < 100; ++i) rl += "\x81\x00"s;
    TqzRunLengthStream r(Mem(rl));
    EXPECT_TRUE(limited(r));
    // 400 "z" characters stand for 1600 zero bytes.
    TqzASCII85Stream a(Mem(std::string(400, 'z')));
    EXPECT_TRUE(limited(a));
    const std::string runs = LzwEncode(std::string(100000, 'a'), 1);
    TqzLZWStream whole(Mem(runs));
    // The same LZW data read without a limit gives all 100000 bytes, so the exception on the
    // limited copy comes from the ceiling.
    EXPECT_EQ(ReadBlocks(whole, 300).size(), 100000u);
    TqzLZWStream l(Mem(runs));
    EXPECT_TRUE(limited(l));
    // 4000 digits decode to 2000 bytes, twice the limit.
    TqzASCIIHexStream h(Mem(std::string(4000, 'A')));
    EXPECT_TRUE(limited(h));
}
