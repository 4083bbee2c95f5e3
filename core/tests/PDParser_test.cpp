#include "core/PDParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/tests/RawPdf.h"
#include "core/tests/ReadingSupport.h"
#include "testing/PdfBuilder.h"

using namespace qz::core;
using qz::core::testing::Describe;
using qz::core::testing::EnsureFilters;
using qz::core::testing::ReaderDocument;
using qz::core::testing::StreamData;

namespace {

std::unique_ptr<TqzPDParser> ParserOver(const std::string& text, TqzParentDocument* doc = nullptr,
                                        bool allowStreams = true) {
    EnsureFilters();
    auto file = std::make_shared<qz::platform::MemoryStream>(text);
    auto stream = std::make_shared<TqzFileStream>(file, 0, 0, false);
    return std::make_unique<TqzPDParser>(doc, std::make_unique<TqzPDLexer>(stream), allowStreams);
}

// Every object of `text`, described and joined by " | ".
std::string Objects(const std::string& text) {
    auto parser = ParserOver(text);
    std::string out;
    for (int i = 0; i < 100; ++i) {
        auto object = parser->GetObject();
        if (object->IsEOF()) return out;
        if (!out.empty()) out += " | ";
        out += Describe(object.get());
    }
    return out + " ...";
}

std::string Entry(const TqzPDBaseObject& dict, const char* key) {
    return Describe(static_cast<const TqzPDDictionary&>(dict).LookupRefObj(key));
}

}  // namespace

TEST(PDParser, ValuesReferencesAndContainerQuirks) {
    EXPECT_EQ(Objects("12 0 R"), "ref 12 0");
    EXPECT_EQ(Objects("12 0 obj"), "int 12 | int 0 | cmd obj");
    EXPECT_EQ(Objects("[1 2 R] [1 [2] 3"), "array 1 | array 3");
    EXPECT_EQ(Objects("] >> endobj"), "cmd ] | cmd >> | cmd endobj");
    // A reference's numbers may carry a plus sign; a malformed number is one
    // value wherever it stands.
    EXPECT_EQ(Objects("+12 +0 R"), "ref 12 0");
    EXPECT_EQ(Objects("[1 1.2.3 2 --5 3 5-] 7"), "array 6 | int 7");
    EXPECT_EQ(Objects("<< /A 5- /B +.5 /C . /D 1 >>"), "dict 4");

    auto parser = ParserOver("<< /A 1 /B >> /C 2 >> << 5 /A 1 >> << /K");
    auto first = parser->GetObject();
    // A last key without a value holds null, and ">>" ends the dictionary.
    EXPECT_EQ(Describe(first.get()), "dict 2");
    EXPECT_EQ(Entry(*first, "A"), "int 1");
    EXPECT_EQ(Entry(*first, "B"), "null");
    EXPECT_EQ(Describe(parser->GetObject().get()), "name C");
    EXPECT_EQ(Describe(parser->GetObject().get()), "int 2");
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd >>");
    auto second = parser->GetObject();
    EXPECT_EQ(Describe(second.get()), "dict 1");
    EXPECT_EQ(Entry(*second, "A"), "int 1");
    // A key at the end of the data is lost.
    EXPECT_EQ(Describe(parser->GetObject().get()), "dict 0");
    EXPECT_TRUE(parser->GetObject()->IsEOF());
    EXPECT_TRUE(parser->GetObject()->IsEOF());
}

// Integers are read whole to 64 bits, inside containers too; a reference
// whose number or generation lies past the table's range names nothing (it
// reads as null, as a reference to no object does), never the object its
// low bits would name.
TEST(PDParser, WideIntegersAndReferencesPastTheRange) {
    auto parser = ParserOver(
        "[4294967300 0 R -1 0 R 5 4294967296 R 5 -1 R 16777216 0 R 16777215 65535 R 5 65536 R "
        "99999999999999999999 0 R 4294967300 -5000000000 99999999999999999999 1e400] "
        "<< /A 4294967300 0 R /B 4294967300 /C 9223372036854775807 >> 4294967300 0 R");
    const auto array = parser->GetObject();
    ASSERT_TRUE(array->IsArray());
    const auto& a = static_cast<const TqzPDArray&>(*array);
    const std::vector<std::string> expected = {"null",           "null",
                                               "null",           "null",
                                               "null",           "ref 16777215 65535",
                                               "null",           "null",
                                               "int 4294967300", "int -5000000000",
                                               "real 1e+20",     "real 3.40282e+38"};
    ASSERT_EQ(a.GetLength(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < a.GetLength(); ++i)
        EXPECT_EQ(Describe(a.GetRefObj(i)), expected[static_cast<size_t>(i)]) << i;
    const auto dict = parser->GetObject();
    EXPECT_EQ(Entry(*dict, "A"), "null");
    EXPECT_EQ(Entry(*dict, "B"), "int 4294967300");
    EXPECT_EQ(Entry(*dict, "C"), "int 9223372036854775807");
    EXPECT_EQ(Describe(parser->GetObject().get()), "null");
    EXPECT_TRUE(parser->GetObject()->IsEOF());
}

// An object's header whose number or generation lies past the range is the
// header of no object: the one its low 32 bits would name is not read there.
TEST(PDParser, HeadersPastTheRangeNameNoObject) {
    for (const std::string header : {"4294967300 0 obj", "4 4294967296 obj", "-4294967292 0 obj"}) {
        SCOPED_TRACE(header);
        std::string pdf = "%PDF-1.7\n";
        const size_t catalog = pdf.size();
        pdf += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
        const size_t wrong = pdf.size();
        pdf += header + "\n(wrong)\nendobj\n";
        const size_t table = pdf.size();
        char line[32];
        pdf += "xref\n0 5\n0000000000 65535 f\r\n";
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", catalog);
        pdf += line;
        pdf += "0000000000 00001 f\r\n0000000000 00001 f\r\n";
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", wrong);
        pdf += line;
        pdf +=
            "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
        ReaderDocument doc;
        doc.Load(pdf);
        const auto object = doc.Reader().Fetch(4);
        EXPECT_FALSE(object && object->IsString()) << Describe(object.get());
    }
}

// A value nested deeper than the limit reads as null, passed over without
// recursing; the rest of the object, and what follows it, reads as usual.
TEST(PDParser, TooDeepValueReadsAsNull) {
    struct Case {
        const char* open;
        const char* close;
    };
    for (const Case c : {Case{"[", "]"}, Case{"<< /K ", ">>"}}) {
        SCOPED_TRACE(c.open);
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += c.open;
        for (int i = 0; i < 100000; ++i) deep += c.close;
        auto parser = ParserOver("<< /Type /Page /Deep " + deep + " /Contents 4 0 R >> 7 obj");
        auto page = parser->GetObject();
        ASSERT_EQ(Describe(page.get()), "dict 3");
        EXPECT_EQ(Entry(*page, "Contents"), "ref 4 0");
        // Containers down to the limit are kept; the one below it is null.
        TqzPDBaseObject* value = static_cast<TqzPDDictionary&>(*page).LookUp("Deep");
        int32_t depth = 1;
        for (; value && (value->IsArray() || value->IsDict()); ++depth) {
            value = value->IsArray() ? static_cast<TqzPDArray*>(value)->Get(0)
                                     : static_cast<TqzPDDictionary*>(value)->LookUp("K");
        }
        EXPECT_EQ(depth, kMaxNestingDepth);
        EXPECT_EQ(Describe(value), "null");
        EXPECT_EQ(Describe(parser->GetObject().get()), "int 7");
        EXPECT_EQ(Describe(parser->GetObject().get()), "cmd obj");
    }
    std::string atLimit(static_cast<size_t>(kMaxNestingDepth - 1), '[');
    EXPECT_EQ(Describe(ParserOver("[" + atLimit + "]")->GetObject().get()), "array 1");
    // Unbalanced: passed over to the end of the data.
    EXPECT_EQ(Describe(ParserOver(atLimit + "[[[ 1")->GetObject().get()), "array 1");
}

// The window is /Length long when "endstream" follows it; otherwise (no
// /Length, one too long, too short or past the end of the file) it runs to
// the line end before the "endstream" that follows, or before "endobj"
// when the stream has no "endstream"; only when neither follows is /Length
// believed, clamped to the file.
TEST(PDParser, StreamDataWindows) {
    struct Case {
        std::string dict;
        std::string data;
        std::string decoded;
        const char* next;
    };
    const std::string data = "0123456789";
    const std::string tail = "\r\nendstream\r\nendobj 5";
    const std::vector<Case> cases = {
        {"<< /Length 10 >>", data, data, "cmd endobj"},
        {"<< /Length 4 >>", data, data, "cmd endobj"},
        {"<< /Length 11 >>", data, data + "\r", "cmd endobj"},
        {"<< /Length 30 >>", data, data, "cmd endobj"},
        {"<< >>", data, data, "cmd endobj"},
        {"<< /Length -4 >>", data, data, "cmd endobj"},
        {"<< /Length 2147483647 >>", data, data, "cmd endobj"},
        {"<< /Length (x) >>", data, data, "cmd endobj"},
        // Data that holds "end" but no keyword, longer than one search block.
        {"<< /Length 3 >>", "end" + std::string(70000, 'x') + "endo", "end" + std::string(70000, 'x') + "endo",
         "cmd endobj"},
    };
    for (const auto& c : cases) {
        auto parser = ParserOver(c.dict + " stream\r\n" + c.data + tail);
        auto object = parser->GetObject();
        ASSERT_TRUE(object->IsStream()) << c.dict;
        EXPECT_EQ(StreamData(object.get()), c.decoded) << c.dict;
        EXPECT_EQ(Describe(parser->GetObject().get()), c.next) << c.dict;
    }
    // The data begins after the line end of "stream": LF, CR LF, a CR
    // alone, or CR CR LF as some producers write; right after the first CR
    // of the last two only when /Length says so.
    struct LineCase {
        const char* name;
        std::string text;
        std::string decoded;
    };
    const std::vector<LineCase> lines = {
        {"LF", "<< /Length 4 >> stream\nabcd\nendstream", "abcd"},
        {"CR LF", "<< /Length 4 >> stream\r\nabcd\r\nendstream", "abcd"},
        {"blanks, CR LF", "<< /Length 4 >> stream  \r\nabcd\r\nendstream", "abcd"},
        {"lone CR", "<< /Length 5 >> stream\rab\ncd\rendstream", "ab\ncd"},
        {"lone CR, no /Length", "<< >> stream\rab\ncd\nendstream", "ab\ncd"},
        {"lone CR, data begins with LF", "<< /Length 4 >> stream\r\nabcendstream", "\nabc"},
        {"CR LF, ambiguous", "<< /Length 4 >> stream\r\nabc\rendstream", "abc\r"},
        {"CR CR LF", "<< /Length 4 >> stream\r\r\nabcd\r\nendstream", "abcd"},
        {"CR CR LF, no /Length", "<< >> stream\r\r\nabcd\r\nendstream", "abcd"},
        {"lone CR, data begins with CR LF", "<< /Length 4 >> stream\r\r\nabendstream", "\r\nab"},
    };
    for (const auto& c : lines) {
        auto object = ParserOver(c.text)->GetObject();
        EXPECT_EQ(StreamData(object.get()), c.decoded) << c.name;
    }
    // A stream without "endstream" ends before its "endobj", whatever end of
    // line precedes it; without either, /Length is taken as it stands.
    const std::vector<LineCase> unended = {
        {"LF endobj", "<< /Length 2 >> stream\nabcd\nendobj 7", "abcd"},
        {"CR endobj", "<< /Length 99 >> stream\nabcd\rendobj 7", "abcd"},
        {"CR LF endobj", "<< >> stream\nabcd\r\nendobj 7", "abcd"},
        {"right /Length over data holding endobj, endobj", "<< /Length 10 >> stream\nx endobj y\nendobj 7",
         "x endobj y"},
        {"nothing after", "<< /Length 2 >> stream\nabcd", "ab"},
        {"nothing after, too long", "<< /Length 99 >> stream\nabcd", "abcd"},
        {"nothing after, no /Length", "<< >> stream\nabcd", ""},
    };
    for (const auto& c : unended) {
        auto parser = ParserOver(c.text);
        auto object = parser->GetObject();
        EXPECT_EQ(StreamData(object.get()), c.decoded) << c.name;
        if (std::string_view(c.name).ends_with("endobj")) {
            EXPECT_EQ(Describe(parser->GetObject().get()), "cmd endobj") << c.name;
            EXPECT_EQ(Describe(parser->GetObject().get()), "int 7") << c.name;
        }
    }
    // Flate data after a lone CR inflates.
    const std::string packed = qz::testing::FlateCompress("q 1 0 0 1 0 0 cm Q");
    auto flate = ParserOver("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                            " >> stream\r" + packed + "\rendstream")
                     ->GetObject();
    EXPECT_EQ(StreamData(flate.get()), "q 1 0 0 1 0 0 cm Q");

    // Without streams allowed the dictionary comes back alone.
    auto parser = ParserOver("<< /Length 10 >> stream\r\n" + data + tail, nullptr, false);
    EXPECT_EQ(Describe(parser->GetObject().get()), "dict 1");
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd stream");
}

// The search for the end of stream data gives the first "endstream" or
// "endobj" at or after where it starts, whatever searches came before it
// and in whatever order: what it remembers never changes an answer.
TEST(PDParser, StreamEndSearchRemembersWithoutChangingAnswers) {
    std::string text(200000, 'x');
    for (const size_t at : {10u, 65530u, 65536u + 9u, 131070u, 150000u}) text.replace(at, 6, "endobj");
    text.replace(100000, 9, "endstream");
    text.replace(180000, 3, "end");  // a prefix only
    auto truth = [&](int64_t from) -> int64_t {
        for (size_t at = text.find("end", static_cast<size_t>(from)); at != std::string::npos;
             at = text.find("end", at + 1)) {
            if (text.compare(at, 6, "endobj") == 0 || text.compare(at, 9, "endstream") == 0)
                return static_cast<int64_t>(at);
        }
        return -1;
    };
    const std::vector<int64_t> order = {150001, 0,      199990, 65531, 11,     100000, 99999, 131071,
                                        65536,  131070, 180000, 12,    160000, 65539,  2,     150000};
    TqzStreamEndSearch search;
    TqzPDLexer lexer(std::make_shared<TqzMemoryStream>(text));
    for (const int64_t from : order) EXPECT_EQ(search.Find(lexer, from), truth(from)) << "from " << from;
    for (const int64_t from : order) EXPECT_EQ(search.Find(lexer, from), truth(from)) << "again from " << from;
}

TEST(PDParser, FiltersOfStreamsAndMalformedFilterEntries) {
    auto parser = ParserOver(
        "<< /Length 7 /Filter /ASCIIHexDecode >> stream\n414243>\nendstream "
        "<< /DecodeParms << /Columns 4 >> /Length 3 >> stream\nabc\nendstream 9");
    EXPECT_EQ(StreamData(parser->GetObject().get()), "ABC");
    EXPECT_TRUE(parser->GetObject()->IsError());
    EXPECT_EQ(Describe(parser->GetObject().get()), "int 9");
}

TEST(PDParser, EncryptedStringsAndStreams) {
    ReaderDocument doc;
    doc.Encrypted = true;
    const std::string text = "[(abc) <616263>] << /Length 3 >> stream\nxyz\nendstream";
    auto parser = ParserOver(text, &doc);
    // Without a key strings stay as read; stream data is decrypted anyway.
    auto array = parser->GetObject();
    EXPECT_EQ(Describe(static_cast<TqzPDArray&>(*array).GetRefObj(0)), "str abc");
    EXPECT_EQ(Describe(static_cast<TqzPDArray&>(*array).GetRefObj(1)), "hex 616263");
    EXPECT_EQ(StreamData(parser->GetObject().get()), "zyx");

    parser = ParserOver(text, &doc);
    array = parser->GetObject("key", 7, 2);
    // With a key both come back decrypted for their object, as literal strings.
    EXPECT_EQ(Describe(static_cast<TqzPDArray&>(*array).GetRefObj(0)), "str [7,2]ABC");
    EXPECT_EQ(Describe(static_cast<TqzPDArray&>(*array).GetRefObj(1)), "str [7,2]ABC");

    doc.Encrypted = false;
    parser = ParserOver(text, &doc);
    array = parser->GetObject("key", 7, 2);
    EXPECT_EQ(Describe(static_cast<TqzPDArray&>(*array).GetRefObj(1)), "hex 616263");
}

// After ID the parser stops lexing; the caller reads the image data from the
// parser's stream, and the next object is the token after the data.
TEST(PDParser, InlineImageData) {
    auto parser = ParserOver("BI /W 4 /H 1 ID \x01\x02)(<<\x03 EI Q", nullptr, false);
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd BI");
    EXPECT_EQ(Describe(parser->GetObject().get()), "name W");
    EXPECT_EQ(Describe(parser->GetObject().get()), "int 4");
    EXPECT_EQ(Describe(parser->GetObject().get()), "name H");
    EXPECT_EQ(Describe(parser->GetObject().get()), "int 1");
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd ID");
    std::string image(6, '\0');
    EXPECT_EQ(parser->GetStream()->Read(image, 6), 6);
    EXPECT_EQ(image, "\x01\x02)(<<");
    parser->GetStream()->GetChar();
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd EI");
    EXPECT_EQ(Describe(parser->GetObject().get()), "cmd Q");
}

// Containers being read stay whole while the read fetches another object
// (an indirect /Length) that is itself made of containers: the nested read
// neither takes nor leaves values in them.
TEST(PDParser, ContainersStayWholeAcrossNestedFetches) {
    qz::core::testing::RawPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog >>");
    // A /Length that is no integer: the data ends at its "endstream".
    pdf.Obj(2, "<< /Kids [1 [2 3] << /N [4] >>] /Other (x) >>");
    pdf.Obj(3, "[ /A [ 5 6 ] << /K 7 /S << /Length 2 0 R >> stream\nabc\nendstream >> /B 8 ] ");
    const std::string file = pdf.Finish(pdf.Table("/Root 1 0 R"));
    ReaderDocument doc;
    doc.Load(file);
    auto object = doc.Reader().Fetch(3);
    ASSERT_TRUE(object && object->IsArray());
    auto& array = static_cast<TqzPDArray&>(*object);
    ASSERT_EQ(array.GetLength(), 5);
    EXPECT_EQ(Describe(array.GetRefObj(0)), "name A");
    EXPECT_EQ(Describe(array.GetRefObj(1)), "array 2");
    EXPECT_EQ(Describe(array.GetRefObj(3)), "name B");
    EXPECT_EQ(Describe(array.GetRefObj(4)), "int 8");
    ASSERT_TRUE(array.GetRefObj(2)->IsDict());
    auto& dict = static_cast<TqzPDDictionary&>(*array.GetRefObj(2));
    ASSERT_EQ(dict.GetLength(), 2);
    EXPECT_EQ(Entry(dict, "K"), "int 7");
    EXPECT_EQ(StreamData(dict.LookupRefObj("S")), "abc");
    // The object named by /Length was read whole too.
    auto length = doc.Reader().Fetch(2);
    ASSERT_TRUE(length && length->IsDict());
    EXPECT_EQ(static_cast<TqzPDDictionary&>(*length).GetLength(), 2);
}
