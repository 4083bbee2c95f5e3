#include "core/PDLexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "core/tests/ReadingSupport.h"
#include "platform/Streams.h"

using namespace qz::core;
using qz::core::testing::Describe;

namespace {

// Every token of `input` up to the first end token, described and joined by " | ".
// Hands out its bytes a few at a time, as a decoder may: a lexer reading
// it meets a block edge every few bytes.
class TrickleStream final : public TqzOneWayStream {
  public:
    explicit TrickleStream(std::string bytes) : FBytes(std::move(bytes)) {}

  protected:
    int32_t Produce(uint8_t* buffer, uint32_t count) override {
        const size_t n = std::min<size_t>({count, 3, FBytes.size() - FAt});
        std::memcpy(buffer, FBytes.data() + FAt, n);
        FAt += n;
        return static_cast<int32_t>(n);
    }

  private:
    std::string FBytes;
    size_t FAt = 0;
};

// The tokens of `input`, read from memory or, trickled, from a stream that
// ends a block every few bytes.
std::string Tokens(const std::string& input, bool trickled = false) {
    TqzPDLexer lexer(trickled ? TqzStreamPtr(std::make_shared<TrickleStream>(input))
                              : TqzStreamPtr(std::make_shared<TqzMemoryStream>(input)));
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        const auto token = lexer.GetObject();
        if (token->IsEOF()) return out;
        if (!out.empty()) out += " | ";
        out += Describe(token.get());
    }
    return out + " ...";
}

struct LexCase {
    const char* input;
    const char* tokens;
};

}  // namespace

TEST(PDLexer, TokensAsTheFormatReadsThem) {
    const std::string longName = "/" + std::string(127, 'n') + "xy";
    const std::string longWord = std::string(128, 'k') + "z";
    const std::vector<LexCase> cases = {
        {"%c\r\n12", "int 12"},
        {"% comment\r12 % to the end", "int 12"},
        {"4294967295", "int 4294967295"},
        {"2147483648", "int 2147483648"},
        {"-1", "int -1"},
        {"5e3", "real 5000"},
        {"5ET", "int 5 | cmd ET"},
        {"1e+x", "int 1 | cmd e+x"},
        {"(a(b)c)", "str a(b)c"},
        {"(a\\)b)", "str a)b"},
        {"(\\101\\60)", "str A0"},
        {"(\\7777)",
         "str \xff"
         "7"},
        {"(x\\\r\ny\\\nz)", "str xyz"},
        {"(\\n\\q)", "str \nq"},
        {"(unterminated", "str unterminated"},
        {"<4 1 >", "hex 41"},
        {"<4Z\t1", "hex 41"},
        {"<<", "cmd <<"},
        {"<< >>", "cmd << | cmd >>"},
        {">", "error"},
        {">a", "error | cmd a"},
        {"{ }", "error | error"},
        {"[1]", "cmd [ | int 1 | cmd ]"},
        {"true True false null", "bool true | cmd True | bool false | null"},
        {"/A#42 / /x", "name AB | name  | name x"},
        {")x", "cmd )x"},
        {"12 0 obj", "int 12 | int 0 | cmd obj"},
        {"\x80\xff", "cmd \x80\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.input), c.tokens) << "input: " << c.input;
    // The byte after the 127th of a keyword is dropped; the rest of the run
    // starts the next token. A name is kept whole up to its own limit, and
    // the rest of a longer run is skipped, not read as a token.
    EXPECT_EQ(Tokens(longWord), "cmd " + std::string(127, 'k') + " | cmd z");
    EXPECT_EQ(Tokens(longName + " 20 Tf"), "name " + std::string(127, 'n') + "xy | int 20 | cmd Tf");
    const std::string hostile = "/" + std::string(TqzPDLexer::kMaxNameLength + 10, 'h') + " 1";
    EXPECT_EQ(Tokens(hostile), "name " + std::string(TqzPDLexer::kMaxNameLength, 'h') + " | int 1");
}

// Every spelling of a number the format has: a sign (+ or -) or none,
// digits before the point, after it, or both, leading zeros. And the runs
// of the bytes numbers are made of that spell none: each is one token, so
// the values after it keep their places; a "-" within a fraction is passed
// over, as readers do.
TEST(PDLexer, EverySpellingOfANumberIsOneToken) {
    const std::vector<LexCase> cases = {
        {"+17", "int 17"},          {"-17", "int -17"},         {"17", "int 17"},
        {"+0", "int 0"},            {"-0", "int 0"},            {"007", "int 7"},
        {"+007", "int 7"},          {"-007", "int -7"},         {"+123.6", "real 123.6"},
        {"-123.6", "real -123.6"},  {"4.", "real 4"},           {"+4.", "real 4"},
        {"-4.", "real -4"},         {".5", "real 0.5"},         {"+.5", "real 0.5"},
        {"-.5", "real -0.5"},       {"0.0", "real 0"},          {"-0.", "real -0"},
        {"+00012.500", "real 12.5"}, {"1.-5", "real 1.5"},      {"-.-5", "real -0.5"},
        {"1.2.3", "bad 1.2.3"},     {"--5", "bad --5"},         {"5-", "bad 5-"},
        {"+-5", "bad +-5"},         {"-+5", "bad -+5"},         {"++5", "bad ++5"},
        {"5+", "bad 5+"},           {".", "bad ."},             {"+", "bad +"},
        {"-", "bad -"},             {"-.", "bad -."},           {"+.", "bad +."},
        {"1..2", "bad 1..2"},       {"1.5.", "bad 1.5."},       {"1-2", "bad 1-2"},
        {"1.5+", "bad 1.5+"},       {"1e5.5", "bad 1e5.5"},     {"2E-3-", "bad 2E-3-"},
        {".-", "bad .-"},           {"+x", "bad + | cmd x"},    {"5ET", "int 5 | cmd ET"},
        {"1e+x", "int 1 | cmd e+x"}, {"-5/N", "int -5 | name N"}, {"+5(s)", "int 5 | str s"},
        {"1.2.3[", "bad 1.2.3 | cmd ["},
    };
    for (const bool trickled : {false, true}) {
        for (const auto& c : cases) {
            // The token stands alone: what follows it is read as itself.
            EXPECT_EQ(Tokens(std::string(c.input) + " 9", trickled), std::string(c.tokens) + " | int 9")
                << c.input << " trickled " << trickled;
        }
        // A malformed run past the longest number text is still one token,
        // which keeps its first bytes and two points that mark the cut:
        // written back, it reads as a malformed token still.
        const std::string ones(TqzPDLexer::kMaxNumberText, '1');
        const std::string cut = "bad " + ones.substr(2) + "..";
        EXPECT_EQ(Tokens(ones + "..1 9", trickled), cut + " | int 9");
        EXPECT_EQ(Tokens(ones + "-1 9", trickled), cut + " | int 9");
        EXPECT_EQ(Tokens(cut.substr(4) + " 9", trickled), cut + " | int 9");
    }
}

// The bytes each string and name form stands for: every escape, every end
// of line inside a literal string, octal escapes of one to three digits,
// balanced parentheses, hexadecimal digits with white space, an odd count
// and other bytes between them, names with "#" escapes. An input that ends
// inside a string or an escape keeps what came before.
TEST(PDLexer, StringAndNameBytes) {
    struct Case {
        std::string input;
        std::string bytes;  // the string's bytes (hexadecimal ones decoded), or the name
        const char* kind;   // "str", "hex" or "name"
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {R"((\n\r\t\b\f\(\)\\))", "\n\r\t\b\f()\\", "str"},
        {R"((\0\12\101\1012\7\08))", "\0\nAA2\a\08"s, "str"},
        {R"((\400\777\3777))", "\0\xff\xff"
                               "7"s,
         "str"},
        {R"((\q\8\ \%))", "q8 %", "str"},
        {"(a\\\nb)", "ab", "str"},
        {"(a\\\r\nb)", "ab", "str"},
        {"(a\\\rb)", "ab", "str"},
        {"(a\\\r\rb)", "a\nb", "str"},
        {"(a\\\n\nb)", "a\nb", "str"},
        {"(a\rb)", "a\nb", "str"},
        {"(a\r\nb)", "a\nb", "str"},
        {"(a\nb)", "a\nb", "str"},
        {"(a\n\rb)", "a\n\nb", "str"},
        {"(a\r\r\nb)", "a\n\nb", "str"},
        {"(\\1\r)", "\x01\n", "str"},
        {"(a(b(c))d)", "a(b(c))d", "str"},
        {"(a\\(b)", "a(b", "str"},
        {"(\x80\xff\x00\x7f)"s, "\x80\xff\x00\x7f"s, "str"},
        {"()", "", "str"},
        {"(ab\\", "ab", "str"},
        {"(ab\\1", "ab\x01", "str"},
        {"(ab\\10", "ab\b", "str"},
        {"(ab\\\r", "ab", "str"},
        {"(a(b)", "a(b)", "str"},
        {"(ab\r", "ab\n", "str"},
        {"<41 42\r\n43\t>", "ABC", "hex"},
        {"<6a6B>", "jk", "hex"},
        {"<414>", "A@", "hex"},
        {"<4z1>", "A", "hex"},
        {"<>", "", "hex"},
        {"<FEFF0041>", "\xfe\xff\x00" "A"s, "hex"},
        {"<414", "A@", "hex"},
        {"<", "", "hex"},
        {"/A#20B", "A B", "name"},
        {"/#2F#28#29", "/()", "name"},
        {"/a#23b", "a#b", "name"},
        {"/A#", "A#", "name"},
        {"/A#4", "A#4", "name"},
        {"/A#zz1", "A#zz1", "name"},
        {"/\x80\xff", "\x80\xff", "name"},
        {"/A(b)", "A", "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        TqzPDLexer lexer(std::make_shared<TqzMemoryStream>(c.input));
        const auto token = lexer.GetObject();
        if (std::string_view(c.kind) == "name") {
            ASSERT_TRUE(token->IsName());
            EXPECT_EQ(static_cast<const TqzPDName&>(*token).GetValue(), c.bytes);
            continue;
        }
        ASSERT_TRUE(token->IsString());
        const auto& string = static_cast<const TqzPDString&>(*token);
        EXPECT_EQ(string.IsHexString(), std::string_view(c.kind) == "hex");
        EXPECT_EQ(::testing::PrintToString(string.GetBytes()), ::testing::PrintToString(c.bytes));
        EXPECT_TRUE(lexer.GetObject()->IsEOF());
    }
}

// Whatever bytes a string or a name holds, the writer's form of it reads
// back as the same bytes.
TEST(PDLexer, WrittenStringsAndNamesReadBackAsTheirBytes) {
    std::string every;
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    for (const std::string& bytes : {every, std::string("\r\n\r\r\n\\\r(\\)((")}) {
        TqzPDLexer lexer(std::make_shared<TqzMemoryStream>('(' + EscapeLiteral(bytes) + ')'));
        const auto token = lexer.GetObject();
        ASSERT_TRUE(token->IsString());
        EXPECT_EQ(static_cast<const TqzPDString&>(*token).GetBytes(), bytes);
    }
    const std::string name = every.substr(1);  // a name holds no NUL
    TqzPDLexer lexer(std::make_shared<TqzMemoryStream>("/" + EncodeName(name)));
    const auto token = lexer.GetObject();
    ASSERT_TRUE(token->IsName());
    EXPECT_EQ(static_cast<const TqzPDName&>(*token).GetValue(), name);
}

// Reals are the nearest double to their decimal text, as a writer that
// prints them back or compares them expects.
TEST(PDLexer, RealsAreTheNearestDouble) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
             {"0.75", 0.75}, {"0.1", 0.1}, {"12.34", 12.34}, {"-3.14159", -3.14159}, {".000001", 0.000001}}) {
        TqzPDLexer lexer(std::make_shared<TqzMemoryStream>(text));
        const auto token = lexer.GetObject();
        ASSERT_TRUE(token->IsReal()) << text;
        EXPECT_EQ(static_cast<const TqzPDReal&>(*token).GetValue(), value) << text;
    }
}

namespace {

// The number a token holds: an integer's value, or a real's with the text
// it keeps (empty when its double holds it).
struct LexedNumber {
    TqzPDToken::Kind kind;
    int64_t integer;
    double real;
    std::string text;
};

}  // namespace

// Every integer of 64 bits is read whole, and every real as the nearest
// double, whatever its digits and wherever a block of the data ends; a
// number that neither holds (an integer past 64 bits, a real out of a
// double's range) keeps its text. An exponent, which the format has not,
// is read as readers that take one read it.
TEST(PDLexer, NumbersKeepTheirValue) {
    using Kind = TqzPDToken::Kind;
    std::vector<std::pair<std::string, LexedNumber>> cases;
    auto integer = [&](const std::string& text, int64_t value) {
        cases.push_back({text, {Kind::Integer, value, 0, ""}});
    };
    auto real = [&](const std::string& text, double value) {
        cases.push_back({text, {Kind::Real, 0, value, ""}});
    };
    // The text kept is the number's digits in full, as the lexer writes them.
    auto kept = [&](const std::string& input, double value, const std::string& text = "") {
        cases.push_back({input, {Kind::Real, 0, value, text.empty() ? input : text}});
    };
    // 2^p - 1, 2^p and 2^p + 1 and their negatives, around 2^31, 2^32, 2^63.
    for (const int p : {31, 32, 63}) {
        for (const int delta : {-1, 0, 1}) {
            const uint64_t magnitude =
                (uint64_t{1} << p) + static_cast<uint64_t>(static_cast<int64_t>(delta));
            for (const bool negative : {false, true}) {
                const std::string text = (negative ? "-" : "") + std::to_string(magnitude);
                const uint64_t largest = (uint64_t{1} << 63) - (negative ? 0 : 1);
                if (magnitude <= largest) {
                    integer(text, negative ? static_cast<int64_t>(0 - magnitude)
                                           : static_cast<int64_t>(magnitude));
                } else {
                    kept(text, (negative ? -1.0 : 1.0) * static_cast<double>(magnitude));
                }
            }
        }
    }
    integer("4294967300", 4294967300);
    integer("-3000000000", -3000000000);
    integer("-0", 0);
    integer("000000000000000000000000000042", 42);
    real("340000000000000000000000000000000000000.0", 3.4e38);
    real("0.0000001234", 0.0000001234);
    real("-0.30000000000000004", -0.30000000000000004);
    real("17976931348623157" + std::string(292, '0') + ".0", std::numeric_limits<double>::max());
    real("0." + std::string(323, '0') + "5", 5e-324);
    real("0." + std::string(300, '0') + "123", 1.23e-301);
    integer("+9223372036854775807", INT64_MAX);
    integer("+00042", 42);
    real("+0.0000001234", 0.0000001234);
    real("1e5", 100000);
    real("1.5E-3", 0.0015);
    real("-2e+2", -200);
    real(".5e1", 5);
    real("+1e5", 100000);
    kept(std::string(400, '9'), std::numeric_limits<double>::max());
    kept("+" + std::string(400, '9'), std::numeric_limits<double>::max(), std::string(400, '9'));
    kept("-" + std::string(400, '1') + ".5", -std::numeric_limits<double>::max());
    kept("0." + std::string(400, '0') + "1", 0);
    // An exponent is read within the format's range of reals.
    constexpr double largest = TqzPDLexer::kLargestExponentReal;
    real("1e38", 1e38);
    real("1.5e-38", 1.5e-38);
    real("1e39", largest);
    real("1e400", largest);
    real("-00012.50e+400", -largest);
    real("1e-39", 0);
    real("-1E-400", -0.0);
    real("1" + std::string(400, '0') + "e-400", 1);
    // A "-" within a fraction is passed over; the text is kept as read.
    kept("000" + std::string(30, '7') + ".-5", 777777777777777777777777777777.5);
    // Past the longest text kept, the nearest double.
    real(std::string(TqzPDLexer::kMaxNumberText, '1') + ".5", std::numeric_limits<double>::max());

    std::string all;
    for (const auto& c : cases) all += c.first + " ";
    const auto file = std::make_shared<qz::platform::MemoryStream>(all);
    for (int source = 0; source < 3; ++source) {
        SCOPED_TRACE(source);
        const TqzStreamPtr stream =
            source == 0 ? TqzStreamPtr(std::make_shared<TqzMemoryStream>(all))
            : source == 1
                ? TqzStreamPtr(std::make_shared<TqzFileStream>(file, 0, file->Size(), false))
                : TqzStreamPtr(std::make_shared<TrickleStream>(all));
        TqzPDLexer lexer(stream);
        TqzPDToken token;
        for (const auto& [input, expected] : cases) {
            SCOPED_TRACE(input.substr(0, 60));
            lexer.Next(token);
            ASSERT_EQ(token.kind, expected.kind);
            if (expected.kind == Kind::Integer) {
                EXPECT_EQ(token.integer, expected.integer);
                continue;
            }
            EXPECT_EQ(token.real, expected.real);
            EXPECT_EQ(std::signbit(token.real), std::signbit(expected.real));
            EXPECT_EQ(token.text, expected.text);
        }
        lexer.Next(token);
        EXPECT_TRUE(token.IsEnd());
    }
}

// An exponent's sign and digits are looked at before the "e" is taken, also
// where a block of the data ends between them: 1e+x is the integer 1 and a
// keyword, whichever byte the block ends after.
TEST(PDLexer, ExponentsAcrossBlockEdges) {
    for (size_t pad = 0; pad < 4; ++pad) {
        const std::string text = std::string(pad, ' ') + "1e+x 2E-5 3e-";
        TqzPDLexer lexer(std::make_shared<TrickleStream>(text));
        std::string out;
        for (auto token = lexer.GetObject(); !token->IsEOF(); token = lexer.GetObject())
            out += Describe(token.get()) + " | ";
        EXPECT_EQ(out, "int 1 | cmd e+x | real 2e-05 | int 3 | cmd e- | ") << pad;
    }
}

TEST(PDLexer, EndTokenAfterTheLastAndOffsets) {
    TqzPDLexer lexer(std::make_shared<TqzMemoryStream>("  abc /n"));
    EXPECT_EQ(Describe(lexer.GetObject().get()), "cmd abc");
    EXPECT_EQ(lexer.GetCurrentObjOffset(), 3);  // just after the token's first byte
    EXPECT_EQ(Describe(lexer.GetObject().get()), "name n");
    EXPECT_EQ(lexer.GetCurrentObjOffset(), 7);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(lexer.GetObject()->IsEOF());
    EXPECT_EQ(lexer.GetCurrentObjOffset(), 7);
}

TEST(PDLexer, SkipToNextLine) {
    TqzPDLexer lexer(std::make_shared<TqzMemoryStream>("a\rb\r\nc\nd"));
    lexer.SkiptoNextLine();  // a lone CR does not end the line
    EXPECT_EQ(lexer.GetChar(), 'c');
    lexer.SkiptoNextLine();
    EXPECT_EQ(lexer.GetChar(), 'd');
    lexer.SkiptoNextLine();
    EXPECT_EQ(lexer.GetChar(), -1);
}

// Positions stay exact across block boundaries, after jumps inside and
// outside the buffered block, and in windows of a file, whose positions are
// absolute.
TEST(PDLexer, BlockBufferKeepsPositionsExact) {
    std::string text;
    std::vector<int64_t> starts;
    for (int i = 0; i < 40000; ++i) {
        starts.push_back(static_cast<int64_t>(text.size()));
        text += "/N" + std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
    }
    auto file = std::make_shared<qz::platform::MemoryStream>(text);
    for (const bool window : {false, true}) {
        const int64_t origin = window ? starts[100] : 0;
        auto stream = std::make_shared<TqzFileStream>(
            file, origin, static_cast<int64_t>(text.size()) - origin, window);
        TqzPDLexer lexer(stream);
        lexer.Reset();
        for (size_t i = window ? 100 : 0; i < starts.size(); ++i) {
            const auto token = lexer.GetObject();
            ASSERT_EQ(Describe(token.get()), "name N" + std::to_string(i));
            ASSERT_EQ(lexer.GetCurrentObjOffset(), starts[i] + 1);
        }
        EXPECT_TRUE(lexer.GetObject()->IsEOF());
        for (const size_t i : {39999u, 5u + (window ? 100u : 0u), 20000u, 20001u, 150u}) {
            lexer.SetPosition(starts[i]);
            EXPECT_EQ(lexer.GetPosition(), starts[i]);
            EXPECT_EQ(Describe(lexer.GetObject().get()), "name N" + std::to_string(i));
        }
    }
}

// Bytes read after a token come from where the lexer stands, not from where
// its raw stream was read ahead to.
TEST(PDLexer, StreamViewReadsThroughTheLexer) {
    auto raw =
        std::make_shared<TqzMemoryStream>(std::string("ID ") + std::string(10000, 'x') + " EI 7");
    TqzPDLexer lexer(raw);
    EXPECT_EQ(Describe(lexer.GetObject().get()), "cmd ID");
    TqzStream* view = lexer.GetStream();
    view->GetChar();
    std::string data(10000, '\0');
    EXPECT_EQ(view->Read(data, 10000), 10000);
    EXPECT_EQ(data, std::string(10000, 'x'));
    EXPECT_EQ(Describe(lexer.GetObject().get()), "cmd EI");
    EXPECT_EQ(Describe(lexer.GetObject().get()), "int 7");
    EXPECT_EQ(view->GetBaseStream(), raw.get());
}
