// Functions: the factory's choices, a table of evaluations per function
// type, and hostile objects that must give none or a bounded result.

#include "content/colour/PDFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/colour/PDPostScriptFunction.h"
#include "content/colour/PDStitchingFunction.h"
#include "content/tests/ContentTestSupport.h"
#include "core/FileStream.h"
#include "core/PDBaseObject.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "document/PDBaseDoc.h"
#include "filters/Registration.h"
#include "platform/Streams.h"

namespace qz::content {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One direct object, streams allowed, parsed from PDF syntax.
std::unique_ptr<core::TqzPDBaseObject> ParseFunctionObject(const std::string& text) {
    filters::RegisterFilters();
    auto file = std::make_shared<platform::MemoryStream>(text);
    auto stream = std::make_shared<core::TqzFileStream>(file, 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), true);
    return parser.GetObject();
}

// A stream object whose data is `data`.
std::string StreamOf(const std::string& dict, const std::string& data) {
    return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

const std::string kSquare = "<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2>>";
const std::string kLinear = "<</FunctionType 2 /Domain [0 1] /N 1>>";

double Eval(const TqzPDFunction& function, double x, size_t output = 0) {
    TqzDoubleArray in{};
    TqzDoubleArray out{};
    in[0] = x;
    in[1] = 0.25;  // the second input of two-input functions
    function.Transform(in, out);
    return out[output];
}

TEST(PDFunction, FactoryGivesNoneForWhatIsNotAValidFunction) {
    const std::vector<std::string> cases = {
        "<</Domain [0 1] /N 1>>",                                  // no /FunctionType
        "<</FunctionType 1 /Domain [0 1] /N 1>>",                  // no such type
        "<</FunctionType 2.0 /Domain [0 1] /N 1>>",                // real type
        "[" + kSquare + "]",                                       // array of functions
        "/Other",                                                  // a name other than Identity
        "<</FunctionType 4 /Domain [0 1] /Range [0 1]>>",          // calculator without a program
        "<</FunctionType 2 /Domain [0] /N 1>>",                    // domain without a pair
        "<</FunctionType 2 /Domain [0 1 0 1] /N 1>>",              // two inputs
        "<</FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1>>",  // C1 shorter than C0
        "<</FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1>>",   // range wants two outputs
        "<</FunctionType 2 /Domain [0 1] /C0 [/a] /N 1>>",           // not a number
        "<</FunctionType 2 /Domain [0 1]>>",                         // no exponent
        "<</FunctionType 2 /Domain [0 (x)] /N 1>>",                  // domain entry not a number
        "<</FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8>>",  // not a stream
        "<</FunctionType 3 /Domain [0 1] /Functions [" + kSquare + " " + kSquare +
            "] /Bounds [0.5] /Encode [0 1 0]>>",  // short Encode
        "<</FunctionType 3 /Domain [0 1] /Functions [" + kSquare + " " + kSquare +
            "] /Encode [0 1 0 1]>>",  // no Bounds
        "<</FunctionType 3 /Domain [0 1] /Functions [" + kSquare + " /Other] /Bounds [0.5] /Encode [0 1 0 1]>>",
        "<</FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode []>>",
    };
    for (const auto& text : cases) {
        auto object = ParseFunctionObject(text);
        EXPECT_EQ(MakeFunction(object.get()), nullptr) << text;
    }
    EXPECT_EQ(MakeFunction(nullptr), nullptr);
}

TEST(PDFunction, IdentityCopiesAllInputs) {
    auto object = ParseFunctionObject("/Identity");
    auto function = MakeFunction(object.get());
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->GetType(), TqzFunctionType::ftIdentity);
    EXPECT_EQ(function->GetInputSize(), 32);
    EXPECT_EQ(function->GetOutputSize(), 32);
    TqzDoubleArray in{};
    TqzDoubleArray out{};
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i) * 1.5;
    function->Copy()->Transform(in, out);
    EXPECT_EQ(out, in);
}

TEST(PDFunction, ExponentialEvaluations) {
    struct Case {
        std::string text;
        double x;
        size_t output;
        double expected;
    };
    const std::vector<Case> cases = {
        {kSquare, 0.5, 0, 0.25},
        {kSquare, 2.0, 0, 1.0},  // clipped to the domain
        {kSquare, -1.0, 0, 0.0},
        {"<</FunctionType 2 /Domain [0 1] /N 2>>", 0.5, 0, 0.25},
        {"<</FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1>>", 0.25, 0, 0.75},
        {"<</FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 1>>", 0.25, 1, 0.25},
        {"<</FunctionType 2 /Domain [0 1] /Range [0 0.5] /N 1>>", 0.75, 0, 0.5},  // clipped to the range
        {"<</FunctionType 2 /Domain [-1 1] /N 0.5>>", -1.0, 0, 0.0},  // no real power: C0
        {"<</FunctionType 2 /Domain [0 1] /N -1>>", 0.0, 0, 0.0},     // infinite power: C0
        {kSquare, kNaN, 0, 0.0},
        {kSquare, kInf, 0, 1.0},
    };
    for (const auto& c : cases) {
        auto object = ParseFunctionObject(c.text);
        auto function = MakeFunction(object.get());
        ASSERT_NE(function, nullptr) << c.text;
        EXPECT_EQ(function->GetType(), TqzFunctionType::ftExponential);
        EXPECT_DOUBLE_EQ(Eval(*function, c.x, c.output), c.expected) << c.text << " at " << c.x;
    }
    auto object = ParseFunctionObject(kSquare);
    EXPECT_FALSE(MakeFunction(object.get())->Copy()->IsOk());
}

TEST(PDFunction, SampledReadsAndInterpolatesSamples) {
    struct Case {
        std::string dict;
        std::string data;
        double x;
        size_t output;
        double expected;
    };
    const std::string bytes8 = "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8";
    const std::vector<Case> cases = {
        {bytes8, std::string("\x00\xFF", 2), 0.75, 0, 0.75},
        {bytes8, std::string("\x00\xFF", 2), 1.5, 0, 1.0},
        {bytes8, std::string("\x00\xFF", 2), kNaN, 0, 0.0},
        {bytes8, std::string("\x00", 1), 1.0, 0, 0.0},  // short data: the missing sample is 0
        {bytes8 + " /Decode [1 0]", std::string("\x00\xFF", 2), 0.25, 0, 0.75},
        {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 16", std::string("\x00\x00\xFF\xFF", 4), 0.5, 0,
         0.5},
        {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 4", "\x1F", 0.0, 0, 1.0 / 15},
        {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 4", "\x1F", 1.0, 0, 1.0},
        {"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8",
         std::string("\x00\xFF\xFF\x00", 4), 1.0, 1, 0.0},
        // two inputs, the table giving the second: the first varies fastest
        {"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
         std::string("\x00\x00\xFF\xFF", 4), 0.9, 0, 0.25},
    };
    for (const auto& c : cases) {
        auto object = ParseFunctionObject(StreamOf(c.dict, c.data));
        auto function = MakeFunction(object.get());
        ASSERT_NE(function, nullptr) << c.dict;
        EXPECT_EQ(function->GetType(), TqzFunctionType::ftSampled);
        EXPECT_DOUBLE_EQ(Eval(*function, c.x, c.output), c.expected) << c.dict << " at " << c.x;
        EXPECT_DOUBLE_EQ(Eval(*function->Copy(), c.x, c.output), c.expected);
    }
}

TEST(PDFunction, SampledRefusesHostileSizesAndBits) {
    const std::vector<std::string> dicts = {
        "/Size [65536 32768] /BitsPerSample 8 /Domain [0 1 0 1] /Range [0 1]",  // 2^31 samples
        "/Size [4294967296] /BitsPerSample 8 /Domain [0 1] /Range [0 1]",
        "/Size [0] /BitsPerSample 8 /Domain [0 1] /Range [0 1]",
        "/Size [-2] /BitsPerSample 8 /Domain [0 1] /Range [0 1]",
        "/Size [2 2] /BitsPerSample 8 /Domain [0 1] /Range [0 1]",  // one input, two sizes
        "/Size [2] /BitsPerSample 0 /Domain [0 1] /Range [0 1]",
        "/Size [2] /BitsPerSample 33 /Domain [0 1] /Range [0 1]",
        "/Size [2] /Domain [0 1] /Range [0 1]",
        "/Size [2] /BitsPerSample 8 /Domain [0 1]",  // no range
        "/Size [2] /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Encode [0 /x]",
    };
    for (const auto& dict : dicts) {
        auto object = ParseFunctionObject(StreamOf("/FunctionType 0 " + dict, "\x00\xFF"));
        EXPECT_EQ(MakeFunction(object.get()), nullptr) << dict;
    }
}

TEST(PDFunction, StitchingPicksTheSubFunctionAndEncodes) {
    const std::string pair = "<</FunctionType 3 /Domain [0 1] /Functions [" + kLinear + " " + kSquare +
                             "] /Bounds [0.5] /Encode [0 1 0 1]>>";
    const std::string single = "<</FunctionType 3 /Domain [0 1] /Functions [" + kLinear +
                               "] /Bounds [] /Encode [1 0]>>";
    // A light gradient: reversed, it must stay light.
    const std::string pale = "<</FunctionType 3 /Domain [0 1] /Functions [<</FunctionType 2 /Domain [0 1] /C0 [0.8] "
                             "/C1 [1] /N 1>>] /Bounds [] /Encode [1 0]>>";
    struct Case {
        const std::string* text;
        double x;
        double expected;
    };
    const std::vector<Case> cases = {
        {&pair, 0.25, 0.5},   // first at 0.5
        {&pair, 0.75, 0.25},  // second at 0.5
        {&pair, 0.5, 1.0},    // a bound takes the lower function, at its end
        {&pair, kNaN, 0.0},
        {&pair, -kInf, 0.0},
        {&single, 0.25, 0.75},  // reversed encoding runs the input backwards
        {&pale, 0.25, 0.95},
        {&pale, 1.0, 0.8},
    };
    for (const auto& c : cases) {
        auto object = ParseFunctionObject(*c.text);
        auto function = MakeFunction(object.get());
        ASSERT_NE(function, nullptr) << *c.text;
        EXPECT_EQ(function->GetType(), TqzFunctionType::ftStitching);
        EXPECT_DOUBLE_EQ(Eval(*function, c.x), c.expected) << *c.text << " at " << c.x;
    }
    auto object = ParseFunctionObject(pair);
    auto function = MakeFunction(object.get());
    const auto& stitching = static_cast<const TqzPDStitchingFunction&>(*function);
    EXPECT_EQ(stitching.GetNoOfFunctions(), 2);
    EXPECT_NE(stitching.GetFunc(1), nullptr);
    EXPECT_EQ(stitching.GetFunc(2), nullptr);
    EXPECT_FALSE(function->Copy()->IsOk());
}

TEST(PDFunction, NestingIsBounded) {
    // Stitching within stitching: up to the depth limit it stands, beyond
    // it the whole function is refused instead of recursing on.
    const auto nested = [](int32_t depth) {
        std::string text = kLinear;
        for (int32_t i = 0; i < depth; ++i)
            text = "<</FunctionType 3 /Domain [0 1] /Functions [" + text + "] /Bounds [] /Encode [0 1]>>";
        return text;
    };
    auto within = ParseFunctionObject(nested(kMaxFunctionDepth));
    auto function = MakeFunction(within.get());
    ASSERT_NE(function, nullptr);
    EXPECT_DOUBLE_EQ(Eval(*function, 0.25), 0.25);
    auto beyond = ParseFunctionObject(nested(kMaxFunctionDepth + 1));
    EXPECT_EQ(MakeFunction(beyond.get()), nullptr);

    // Wide fan-out runs into the count of functions made.
    std::string wide = "<</FunctionType 3 /Domain [0 1] /Functions [";
    std::string bounds;
    std::string encode;
    for (int32_t i = 0; i < kMaxFunctionNodes; ++i) {
        wide += kLinear + " ";
        if (i > 0) bounds += "0.5 ";
        encode += "0 1 ";
    }
    wide += "] /Bounds [" + bounds + "] /Encode [" + encode + "]>>";
    auto tooWide = ParseFunctionObject(wide);
    EXPECT_EQ(MakeFunction(tooWide.get()), nullptr);
}

TEST(PDFunction, FunctionStitchingItselfIsRefused) {
    // Object 4 stitches itself, object 5 reaches 4 through object 6: both
    // recurse only down to the depth limit and give none; object 7 shares
    // one sub-function twice and stands.
    testing::OnePageFile file("");
    const std::string tail = "/Domain [0 1] /Bounds [] /Encode [0 1]>>";
    file.Builder.Set(4, "<</FunctionType 3 /Functions [4 0 R] " + tail);
    file.Builder.Set(5, "<</FunctionType 3 /Functions [6 0 R] " + tail);
    file.Builder.Set(6, "<</FunctionType 3 /Functions [5 0 R] " + tail);
    file.Builder.Set(7, "<</FunctionType 3 /Functions [8 0 R 8 0 R] /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]>>");
    file.Builder.Set(8, kSquare);
    file.Load();
    auto* doc = file.Document.GetBaseDoc();
    EXPECT_EQ(MakeFunction(doc->GetObject(4)), nullptr);
    EXPECT_EQ(MakeFunction(doc->GetObject(5)), nullptr);
    auto shared = MakeFunction(doc->GetObject(7));
    ASSERT_NE(shared, nullptr);
    EXPECT_DOUBLE_EQ(Eval(*shared, 0.75), 0.25);
}

}  // namespace
}  // namespace qz::content

namespace qz::content {
namespace {

// A calculator over one input x (or x and 0.25) with one output in 0..100.
std::unique_ptr<TqzPDFunction> Calculator(const std::string& program, const std::string& domain = "[0 1]") {
    static std::vector<std::unique_ptr<core::TqzPDBaseObject>> kept;
    kept.push_back(ParseFunctionObject(StreamOf("/FunctionType 4 /Domain " + domain + " /Range [-100 100]", program)));
    return MakeFunction(kept.back().get());
}

TEST(PDFunction, CalculatorProgramsEvaluate) {
    struct Case {
        const char* program;
        double x;
        double expected;
    };
    const Case cases[] = {
        {"{2 mul 1 add}", 0.5, 2.0},
        {"{dup mul}", 0.5, 0.25},
        {"{0.5 gt {10} {20} ifelse}", 0.75, 10.0},
        {"{0.5 gt {10} {20} ifelse}", 0.25, 20.0},
        {"{dup 0.5 lt {pop 7} if}", 0.25, 7.0},
        {"{dup 0.5 lt {pop 7} if}", 0.75, 0.75},
        {"{1 exch sub}", 0.25, 0.75},
        {"{2 3 3 1 roll pop pop}", 0.5, 3.0},  // x 2 3 -> 3 x 2
        {"{pop 7 3 idiv}", 0, 2.0},
        {"{pop 7 3 mod}", 0, 1.0},
        {"{pop 90 sin}", 0, 1.0},
        {"{pop 1 1 atan}", 0, 45.0},
        {"{pop 2 10 exp}", 0, 100.0},  // clipped at the range's 100
        {"{pop 1 4 bitshift}", 0, 16.0},
        {"{pop true false xor {5} {6} ifelse}", 0, 5.0},
        {"{pop 2.6 round 2.4 truncate add cvi}", 0, 5.0},
        {"{% a comment\n 1 2 copy add add add}", 0.0, 2.0},  // x 1 x 1
        {"{0 index add}", 0.5, 1.0},
        // Every spelling of a number: a sign or none, a point at either end.
        {"{pop +2 -.5 add +.25 add 4. add}", 0, 5.75},
        {"{pop +1.5e1 -007 add}", 0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto function = Calculator(c.program);
        ASSERT_NE(function, nullptr);
        EXPECT_NEAR(Eval(*function, c.x), c.expected, 1e-9);
    }
    // A copy evaluates as its original.
    auto function = Calculator("{2 mul}");
    ASSERT_NE(function, nullptr);
    EXPECT_DOUBLE_EQ(Eval(*function->Copy(), 0.5), 1.0);
}

TEST(PDFunction, CalculatorFaultsAreBounded) {
    // Programs that are not calculator programs give none.
    const std::vector<std::string> badPrograms = {"2 mul",          "{2 mul",       "{2 foo}",
                                                  "{1 {2} ifelse}", "{{1} {2} if}", std::string(200, '{') + std::string(200, '}'),
                                                  "{+-5 add}",      "{--5 add}",    "{5- add}", "{1.2.3 add}", "{+ add}"};
    for (const std::string& program : badPrograms) {
        SCOPED_TRACE(program);
        EXPECT_EQ(Calculator(program), nullptr);
    }
    // Runs that fail give the low end of the range, never a crash.
    for (const char* program : {"{pop pop}", "{0 div}", "{pop 1 0 idiv}", "{-1 sqrt}", "{0 ln}", "{pop}",
                                "{1 2 add {3} if}", "{100 copy}", "{dup 200 index}", "{pop 1000 -1 roll}"}) {
        SCOPED_TRACE(program);
        auto function = Calculator(program);
        ASSERT_NE(function, nullptr);
        EXPECT_DOUBLE_EQ(Eval(*function, 0.5), -100.0);
    }
    // The operand stack holds at most its limit.
    std::string deep = "{";
    for (int32_t i = 0; i < kMaxCalculatorStack + 1; ++i) deep += "1 ";
    auto overflow = Calculator(deep + "}");
    ASSERT_NE(overflow, nullptr);
    EXPECT_DOUBLE_EQ(Eval(*overflow, 0.5), -100.0);
}

}  // namespace
}  // namespace qz::content
