// Numbers keep their value through every save: every spelling the format
// has (signs, a point at either end, leading zeros), integers past 32 bits
// and up to the ends of 64, reals of any size and of any number of digits,
// an exponent (read as the readers that take one read it, within the
// format's range of reals), a number past what any integer or double holds;
// a reference to an object number past the table's range names nothing.
// Each output is read back by qpdf. An update leaves the objects it does
// not rewrite as the input had them, so the numbers qpdf cannot read in the
// input are saved only in full. A malformed number is one value, written
// back so that qpdf reads the output's as it reads the input's.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "integration/ComponentSaves.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;

const std::string kNines(400, '9');

// The entries the fixture's page and document information hold: the
// number's text in the file, and the JSON text qpdf must show of the output
// (compared as a number; a real as the same double). qpdf itself cannot
// read the last two in the input (an exponent, an integer past 64 bits),
// nor the reference /Ref that NumberEntries adds with them.
struct Entry {
    const char* key;
    std::string text;
    std::string expected;
    bool readInInput = true;
};

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {"BigInt", "4294967300", "4294967300"},
        {"NegInt", "-3000000000", "-3000000000"},
        {"BigReal", "340000000000000000000000000000000000000.0", "3.4e38"},
        {"SmallReal", "0.0000001234", "0.0000001234"},
        {"Third", "0.3333333333333333", "0.3333333333333333"},
        {"P31", "2147483648", "2147483648"},
        {"N31", "-2147483649", "-2147483649"},
        {"P63", "9223372036854775807", "9223372036854775807"},
        {"N63", "-9223372036854775808", "-9223372036854775808"},
        {"Plus", "+17", "17"},
        {"PlusReal", "+123.6", "123.6"},
        {"NegFraction", "-.5", "-0.5"},
        {"PlusFraction", "+.5", "0.5"},
        {"EndPoint", "4.", "4"},
        {"NegZero", "-0", "0"},
        {"NegZeroReal", "-0.", "0"},
        {"RealZero", "0.0", "0"},
        {"Zeros", "+007.50", "7.5"},
        {"Digits", "0.1234567890123456789012345678901234567890", "0.12345678901234568"},
        {"Exp", "1e5", "100000", false},
        {"Huge", "1e4000", "340282346638528860000000000000000000000", false},
        {"Tiny", "-1e-400", "0", false},
        {"Long", kNines, kNines + ".0", false},
    };
    return entries;
}

constexpr int32_t kManyExponents = 1000;

// The entries; those qpdf cannot read in the input only when `all`.
std::string NumberEntries(bool all) {
    std::string text;
    for (const Entry& e : Entries()) {
        if (all || e.readInInput) text += " /" + std::string(e.key) + " " + e.text;
    }
    if (!all) return text;
    // Object 4 is the page itself: a reference past 32 bits must not reach
    // it (qpdf warns of it in the input). Many exponents, written out in
    // full, would make a huge file.
    text += " /Ref 4294967300 0 R /Many [";
    for (int32_t i = 0; i < kManyExponents; ++i) text += "1e4000 ";
    return text + "]";
}

// The media box the fixture's page has, and the values qpdf must read of it.
constexpr const char* kBox = "[+0 -.0 +300. 200.5]";
const std::vector<std::string> kBoxRead = {"0", "0", "300", "200.5"};

// A one-page file whose page and document information hold the entries.
std::string NumbersFixture(bool all) {
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
    const std::string page = std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + kBox +
                             " /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >>";
    b.Set(4, page + NumberEntries(all) + " >>");
    const int32_t info = b.Add("<< /Title (Numbers)" + NumberEntries(all) + " >>");
    b.SetInfo(info);
    return b.Write();
}

// The elements of each array qpdf's JSON shows under `key`, as shown.
std::vector<std::vector<std::string>> ArraysOf(const std::string& json, const std::string& key) {
    std::vector<std::vector<std::string>> arrays;
    for (const auto& found : qz::testing::Regex("\"/" + key + "\": \\[([^\\]]*)\\]").FindAll(json)) {
        arrays.emplace_back();
        for (const auto& m : qz::testing::Regex("[^,\\s][^,\\n]*").FindAll(found[1])) arrays.back().push_back(m[0]);
    }
    return arrays;
}

bool SameNumber(const std::string& shown, const std::string& expected) {
    if (shown == expected) return true;
    double a = 0;
    double b = 0;
    // qpdf shows a real as the input spelled it, a plus sign too.
    const size_t sign = !shown.empty() && shown[0] == '+' ? 1 : 0;
    const auto ra = std::from_chars(shown.data() + sign, shown.data() + shown.size(), a);
    const auto rb = std::from_chars(expected.data(), expected.data() + expected.size(), b);
    return ra.ec == std::errc() && rb.ec == std::errc() && ra.ptr == shown.data() + shown.size() &&
           a == b;
}

// Each entry (of those `all` says) as qpdf's JSON of `pdf` shows it,
// wherever it stands, against the value expected; /Ref is no reference.
::testing::AssertionResult QpdfReadsTheNumbers(const fs::path& pdf, bool all) {
    const qz::testing::RunResult run = qz::testing::RunProgram({"qpdf", "--json", pdf.string()});
    if (run.exitCode != 0) return ::testing::AssertionFailure() << run.Describe();
    for (const Entry& e : Entries()) {
        if (!all && !e.readInInput) continue;
        const auto found =
            qz::testing::Regex("\"/" + std::string(e.key) + "\": ([^,\\n]*)").FindAll(run.out);
        if (found.empty()) return ::testing::AssertionFailure() << "no /" << e.key;
        for (const auto& m : found) {
            if (!SameNumber(m[1], e.expected))
                return ::testing::AssertionFailure()
                       << "/" << e.key << " reads " << m[1].substr(0, 80);
        }
    }
    for (const auto& m : qz::testing::Regex("\"/Ref\": ([^,\\n]*)").FindAll(run.out)) {
        if (m[1] != "null") return ::testing::AssertionFailure() << "/Ref reads " << m[1];
    }
    // The page's box, among those of the pages merged with it.
    for (const std::vector<std::string>& box : ArraysOf(run.out, "MediaBox")) {
        bool same = box.size() == kBoxRead.size();
        for (size_t i = 0; same && i < box.size(); ++i) same = SameNumber(box[i], kBoxRead[i]);
        if (same) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no /MediaBox reads " << kBox;
}

struct Save {
    const char* name;
    std::function<void(const fs::path& in, const fs::path& out)> run;
    // Writes every object anew: an update leaves the input's own bytes,
    // which qpdf reads as it reads the input.
    bool rewritesAll;
};

// Every save: in full, as an update, merged (the second file's objects go
// through the merge's compact form), stamped and signed.
std::vector<Save> EverySave(const fs::path& other) {
    return {
        {"full save",
         [](const fs::path& from, const fs::path& to) {
             TqzPDFDocument component;
             ASSERT_TRUE(component.LoadFromFile(from, ""));
             component.SaveToFile(to, false, false);
         },
         true},
        {"incremental save",
         [](const fs::path& from, const fs::path& to) {
             TqzPDFDocument component;
             ASSERT_TRUE(component.LoadFromFile(from, ""));
             component.GetDocInfo()->SetTitle("Updated");
             component.SaveToFile(to, true, false);
         },
         false},
        {"merged first", [other](const fs::path& from, const fs::path& to) { MergeLikeTheWindow({from, other}, to); },
         true},
        {"merged second", [other](const fs::path& from, const fs::path& to) { MergeLikeTheWindow({other, from}, to); },
         true},
        {"stamped", [](const fs::path& from, const fs::path& to) { Stamp(from, to, false); }, true},
        {"stamped as an update", [](const fs::path& from, const fs::path& to) { Stamp(from, to, true); }, false},
        {"signed", [](const fs::path& from, const fs::path& to) { Sign(from, to); }, false},
    };
}

TEST(NumberValues, EverySaveKeepsEveryNumber) {
    QZ_REQUIRE_TOOLS("qpdf", "pdfsig");
    qz::testing::TempDir dir;
    const fs::path readable = dir.File("numbers.pdf");
    platform::WriteFileBytes(readable, NumbersFixture(false));
    const fs::path all = dir.File("all numbers.pdf");
    platform::WriteFileBytes(all, NumbersFixture(true));
    ASSERT_TRUE(QpdfReadsTheNumbers(readable, false));
    const fs::path other = GetFixture("text").path;
    for (const Save& save : EverySave(other)) {
        for (const bool withAll : {false, true}) {
            if (withAll && !save.rewritesAll) continue;
            SCOPED_TRACE(std::string(save.name) + (withAll ? ", every number" : ""));
            const fs::path out = dir.File(std::string(save.name) + (withAll ? " all" : "") + ".pdf");
            save.run(withAll ? all : readable, out);
            ASSERT_TRUE(fs::exists(out));
            EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
            EXPECT_TRUE(QpdfReadsTheNumbers(out, withAll));
            // No number is written much longer than it was read: each
            // 1e4000 (in the page and the information) takes some forty
            // digits, not four thousand.
            EXPECT_LT(fs::file_size(out), fs::file_size(withAll ? all : readable) + fs::file_size(other) +
                                              2 * kManyExponents * 64);
        }
    }
}

// Runs of the bytes of numbers that spell none: qpdf reads each as one
// value (a string of its text, with a warning), as a dictionary's value and
// in an array; every save leaves each one value that qpdf reads as it reads
// the input's, and the values after them in their places. qpdf gives up on
// an object after a few such tokens: each object holds two.
TEST(NumberValues, MalformedNumbersStayOneValueEach) {
    QZ_REQUIRE_TOOLS("qpdf", "pdfsig");
    const std::vector<std::string> malformed = {"1.2.3", "--5", "5-", "+-5", ".", "+", "-", "1..2", "-.", "1.-5"};
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
    std::string holders;
    for (size_t i = 0; i < malformed.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string& bad = malformed[i];
        holders += " " + std::to_string(b.Add("<< /V" + n + " " + bad + " /W" + n + " " + n + " /A" + n + " [" + bad +
                                              " " + n + "] >>")) +
                   " 0 R";
    }
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R"
             " /Resources << /Font << /F1 3 0 R >> >> /Bad [" + holders + "] >>");
    qz::testing::TempDir dir;
    const fs::path in = dir.File("malformed.pdf");
    platform::WriteFileBytes(in, b.Write());
    // What qpdf reads of the entries of a file, each as its JSON shows it.
    const auto read = [&malformed](const fs::path& pdf) {
        const qz::testing::RunResult run = qz::testing::RunProgram({"qpdf", "--json", pdf.string()});
        std::vector<std::string> values;
        for (size_t i = 0; i < malformed.size(); ++i) {
            const std::string n = std::to_string(i);
            for (const std::string& key : {"V" + n, "W" + n}) {
                const auto found = qz::testing::Regex("\"/" + key + "\": ([^,\\n]*)").FindAll(run.out);
                values.push_back(key + " " + (found.empty() ? "none" : found[0][1]));
            }
            const auto arrays = ArraysOf(run.out, "A" + n);
            std::string array = "A" + n;
            for (const std::string& value : arrays.empty() ? std::vector<std::string>() : arrays[0])
                array += " " + value;
            values.push_back(array);
        }
        return values;
    };
    const std::vector<std::string> expected = read(in);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i].find("none"), std::string::npos) << expected[i];
        // Each array holds the malformed token and the index after it.
        if (i % 3 == 2) {
            ASSERT_EQ(std::count(expected[i].begin(), expected[i].end(), ' '), 2) << expected[i];
        }
    }
    for (const Save& save : EverySave(GetFixture("text").path)) {
        SCOPED_TRACE(save.name);
        const fs::path out = dir.File(std::string(save.name) + ".pdf");
        save.run(in, out);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(read(out), expected);
    }
}

}  // namespace
}  // namespace qz::integration
