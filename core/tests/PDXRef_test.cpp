#include "core/PDXRef.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/PDBaseExceptions.h"
#include "core/tests/RawPdf.h"
#include "core/tests/ReadingSupport.h"
#include "testing/PdfBuilder.h"

using namespace qz::core;
using qz::core::testing::Describe;
using qz::core::testing::RawPdf;
using qz::core::testing::ReaderDocument;
using qz::core::testing::StreamData;
using qz::testing::Damage;
using qz::testing::FlateCompress;
using qz::testing::MarkerPageContent;
using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;
using qz::testing::PdfFile;
using qz::testing::TableStart;
using qz::testing::WriteOptions;
using qz::testing::XrefForm;

namespace {

struct FormCase {
    const char* name;
    WriteOptions options;
};

std::vector<FormCase> SoundForms() {
    return {
        {"table", {}},
        {"table starting at 1", {.tableStart = TableStart::One}},
        {"table labelled 1 whose lines start at 0", {.tableStart = TableStart::OneLabelZeroLines}},
        {"table in subsections of 2", {.subsectionSize = 2}},
        {"xref stream", {.form = XrefForm::Stream}},
        {"xref stream with /Index, wide /W, predictor",
         {.form = XrefForm::Stream, .useIndex = true, .widths = {1, 4, 2}, .predictor = true}},
        {"xref stream uncompressed, no type field",
         {.form = XrefForm::Stream, .widths = {0, 3, 1}, .flateStructure = false}},
        {"object streams", {.form = XrefForm::ObjectStreams, .objectsPerStream = 2}},
        {"object streams, one stream", {.form = XrefForm::ObjectStreams}},
        {"hybrid", {.form = XrefForm::Hybrid}},
        {"hybrid, packed objects free in table",
         {.form = XrefForm::Hybrid, .hybridFreeEntries = true}},
        {"linearized", {.form = XrefForm::Linearized}},
    };
}

// Every page of a MinimalDocument is reached and shows its own content.
void ExpectPages(ReaderDocument& doc, int32_t pages, const std::string& marker = "PAGE") {
    const auto found = doc.Pages();
    ASSERT_EQ(static_cast<int32_t>(found.size()), pages);
    for (int32_t k = 1; k <= pages; ++k) {
        TqzPDDictionary* page = found[static_cast<size_t>(k - 1)];
        EXPECT_EQ(StreamData(page->LookUp("Contents")), MarkerPageContent(marker, k))
            << "page " << k;
    }
}

// Every object the file holds fetches as a value.
void ExpectEveryObject(ReaderDocument& doc, const PdfFile& file) {
    for (const auto& [number, offset] : file.offsets) {
        EXPECT_NE(doc.Reader().Fetch(static_cast<uint32_t>(number)), nullptr)
            << "object " << number;
    }
    for (const auto& [number, where] : file.packed) {
        EXPECT_NE(doc.Reader().Fetch(static_cast<uint32_t>(number)), nullptr)
            << "packed object " << number;
    }
}

// The bytes with the last "startxref" section rewritten as `tail`.
std::string WithTail(const std::string& bytes, const std::string& tail) {
    return bytes.substr(0, bytes.rfind("startxref")) + tail;
}

}  // namespace

TEST(PDXRef, EveryFormOpensWithoutRepairAndEveryObjectFetches) {
    for (const auto& form : SoundForms()) {
        SCOPED_TRACE(form.name);
        const PdfFile file = MinimalDocument(3, "PAGE", true).Build(form.options);
        ReaderDocument doc;
        doc.Load(file.bytes);
        EXPECT_FALSE(doc.XRef().IsReconstructed());
        EXPECT_TRUE(doc.XRef().GetOk());
        EXPECT_EQ(doc.XRef().GetWriteAsStream(), form.options.form != XrefForm::Table &&
                                                     form.options.form != XrefForm::Linearized);
        ExpectPages(doc, 3);
        ExpectEveryObject(doc, file);
        EXPECT_EQ(doc.Reader().Fetch(0), nullptr);
        EXPECT_EQ(doc.Reader().Fetch(10000), nullptr);
    }
}

// A first subsection labelled "1 n" may list objects from 1, or (a producer
// fault) begin with object 0's line; the header its first object's line
// points at tells which, in every form and revision, without a repair.
TEST(PDXRef, TableNumberingFollowsTheHeaders) {
    struct Case {
        const char* name;
        WriteOptions options;
        bool update;
    };
    const std::vector<Case> cases = {
        {"labelled 1, lines from 0", {.tableStart = TableStart::OneLabelZeroLines}, false},
        {"labelled 1, lines from 0, in subsections",
         {.tableStart = TableStart::OneLabelZeroLines, .subsectionSize = 4}, false},
        {"labelled 1, lines from 0, updated", {.tableStart = TableStart::OneLabelZeroLines}, true},
        {"labelled 1, lines from 0, hybrid",
         {.form = XrefForm::Hybrid, .tableStart = TableStart::OneLabelZeroLines}, false},
        {"lines from 1", {.tableStart = TableStart::One}, false},
        {"lines from 1, updated", {.tableStart = TableStart::One}, true},
        {"lines from 1, hybrid", {.form = XrefForm::Hybrid, .tableStart = TableStart::One}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = MinimalDocument(3);
        if (c.update) {
            b.NewRevision();
            b.SetStream(7, "<< >>", MarkerPageContent("PAGE", 2));
        }
        const PdfFile file = b.Build(c.options);
        ReaderDocument doc;
        doc.Load(file.bytes);
        ExpectPages(doc, 3);
        ExpectEveryObject(doc, file);
        EXPECT_EQ(doc.Reader().Fetch(0), nullptr);
        EXPECT_FALSE(doc.XRef().IsReconstructed());
    }
}

// Table lines that lead to other objects than their numbers (swapped,
// pointing at another object, an overlong offset that wraps to another
// place) are caught by the header check, and objects that no line lists
// are missed; either way the table is rebuilt.
TEST(PDXRef, LinesLeadingToOtherObjectsAreRebuilt) {
    const PdfFile plain = MinimalDocument(3).Build();
    const size_t table = plain.bytes.find("xref\n");
    auto line = [&](int32_t number) {
        char text[32];
        std::snprintf(text, sizeof text, "%010lld 00000 n",
                      static_cast<long long>(plain.offsets.at(number)));
        return std::string(text);
    };
    auto replaced = [&](std::vector<std::pair<std::string, std::string>> edits) {
        std::string bytes = plain.bytes;
        for (const auto& [from, to] : edits) {
            const size_t at = bytes.find(from, table);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) bytes.replace(at, from.size(), to);
        }
        return bytes;
    };
    // Objects 4 and 5 (the first page and its content) left out.
    const size_t firstLine = plain.bytes.find("0 10\n", table);
    const size_t line4 = plain.bytes.find(line(4), table);
    const size_t line6 = plain.bytes.find(line(6), table);
    std::string leftOut = plain.bytes;
    leftOut.replace(line4, line6 - line4, "6 4\n");
    leftOut.replace(firstLine, 5, "0 4\n");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"two objects left out", leftOut},
        {"two pages swapped", replaced({{line(4), "@"}, {line(6), line(4)}, {"@", line(6)}})},
        {"the catalog's line at the page tree", replaced({{line(1), line(2)}})},
        {"an overlong offset", replaced({{line(4), "00000004294967296 3 n"}})},
        {"an overlong offset, no type", replaced({{line(4) + " ", "00000004294967296 3"}})},
        {"the catalog's overlong offset", replaced({{line(1), "00000004294967296 3 n"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(c.bytes);
        ExpectPages(doc, 3);
        EXPECT_TRUE(doc.XRef().IsReconstructed());
    }
}

TEST(PDXRef, IncrementalUpdatesNewestWins) {
    const std::vector<std::pair<XrefForm, XrefForm>> chains = {
        {XrefForm::Table, XrefForm::Table},
        {XrefForm::Stream, XrefForm::Stream},
        {XrefForm::ObjectStreams, XrefForm::ObjectStreams},
        {XrefForm::Table, XrefForm::Stream},
        {XrefForm::Hybrid, XrefForm::Hybrid},
        {XrefForm::Linearized, XrefForm::Table},
    };
    for (const auto& [base, update] : chains) {
        SCOPED_TRACE(std::to_string(static_cast<int>(base)) + " then " +
                     std::to_string(static_cast<int>(update)));
        PdfBuilder b = MinimalDocument(2);
        const int32_t extra = b.Add("(extra)");
        b.NewRevision({.form = update});
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        b.Free(extra);
        b.TrailerExtra("/Revision 2");
        const PdfFile file = b.Build({.form = base});
        ReaderDocument doc;
        doc.Load(file.bytes);
        EXPECT_FALSE(doc.XRef().IsReconstructed());
        ASSERT_NE(doc.Trailer(), nullptr);
        EXPECT_EQ(Describe(doc.Trailer()->LookUp("Revision")), "int 2");
        EXPECT_EQ(StreamData(doc.GetObject(static_cast<uint32_t>(file.Number(5)))),
                  MarkerPageContent("NEW", 1));
        EXPECT_EQ(doc.Reader().Fetch(static_cast<uint32_t>(file.Number(extra))), nullptr);
        EXPECT_EQ(StreamData(doc.GetObject(static_cast<uint32_t>(file.Number(7)))),
                  MarkerPageContent("PAGE", 2));
        EXPECT_FALSE(doc.XRef().IsReconstructed());
    }
}

// "startxref" is searched from the end: the last of two in the window (an
// update's) counts; a number that is not alone on its line gives way to the
// first "xref" of the last 1024 bytes; the keyword is found in any case.
TEST(PDXRef, FindingTheNewestSection) {
    const PdfFile file = MinimalDocument(1).Build();
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"two in the window",
         "%" + file.bytes + "startxref\n" + std::to_string(file.startxref + 1) + "\n%%EOF\n",
         static_cast<uint32_t>(file.startxref + 1)},
        {"number on the keyword's line",
         WithTail(file.bytes, "startxref " + std::to_string(file.startxref) + " %%EOF\n"),
         static_cast<uint32_t>(file.sections.back())},
        {"upper case",
         WithTail(file.bytes, "STARTXREF\n" + std::to_string(file.startxref) + "\n%%EOF\n"),
         static_cast<uint32_t>(file.startxref)},
        {"far from the end",
         WithTail(file.bytes, "startxref\n" + std::to_string(file.startxref) + "\n%%EOF\n" +
                                  std::string(5000, ' ')),
         static_cast<uint32_t>(file.startxref)},
    };
    for (const auto& c : cases) {
        ReaderDocument doc;
        doc.Load(c.bytes);
        EXPECT_EQ(doc.XRef().GetStartXref(), c.expected) << c.name;
        EXPECT_FALSE(doc.XRef().IsReconstructed()) << c.name;
        ExpectPages(doc, 1);
    }
}

// Offsets two bytes short and a "startxref" one byte into "xref" (as some
// producers write) are tolerated without a repair.
TEST(PDXRef, OffsetsSlightlyShortAreTolerated) {
    const PdfFile plain = MinimalDocument(2).Build();
    const std::string bytes = MinimalDocument(2).Write(
        {.damage = {.startxref = plain.startxref + 1, .shiftOffsets = -2}});
    ReaderDocument doc;
    doc.Load(bytes);
    ExpectPages(doc, 2);
    EXPECT_FALSE(doc.XRef().IsReconstructed());
}

TEST(PDXRef, DamagedFilesOpenByTheRepairScan) {
    const PdfFile plain = MinimalDocument(3).Build();
    const PdfFile packed = MinimalDocument(3).Build({.form = XrefForm::Stream});
    const int64_t intoAnObject = plain.offsets.at(4) + 5;
    auto at = [&](const std::string& text) {
        return static_cast<int64_t>(plain.bytes.find(text));
    };
    struct Case {
        const char* name;
        WriteOptions options;
    };
    const std::vector<Case> cases = {
        {"wrong startxref", {.damage = {.startxref = 3}}},
        {"startxref into an object", {.damage = {.startxref = intoAnObject}}},
        {"startxref beyond the file", {.damage = {.startxref = 99999999}}},
        // Neither a table nor a cross-reference stream at startxref.
        {"startxref at a page", {.damage = {.startxref = plain.offsets.at(4)}}},
        {"startxref at a content stream", {.damage = {.startxref = plain.offsets.at(5)}}},
        {"startxref at the trailer", {.damage = {.startxref = at("trailer")}}},
        {"startxref at endobj", {.damage = {.startxref = at("endobj")}}},
        {"startxref at a name", {.damage = {.startxref = at("/Type")}}},
        {"startxref at a content stream, xref streams",
         {.form = XrefForm::Stream, .damage = {.startxref = packed.offsets.at(5)}}},
        {"offsets shifted", {.damage = {.shiftOffsets = 3}}},
        {"offsets shifted, xref stream", {.form = XrefForm::Stream, .damage = {.shiftOffsets = 5}}},
        {"xref streams only, wrong startxref",
         {.form = XrefForm::Stream, .damage = {.startxref = 7}}},
        {"object streams, wrong startxref",
         {.form = XrefForm::ObjectStreams, .damage = {.startxref = 7}}},
        {"object streams, offsets shifted",
         {.form = XrefForm::ObjectStreams, .damage = {.shiftOffsets = 4}}},
        {"no trailer, xref stream present",
         {.form = XrefForm::Hybrid, .damage = {.dropTrailer = true}}},
        {"garbage before the header, wrong startxref", {.damage = {.startxref = 3, .prepend = "garbage\n"}}},
        // Object 0's line, labelled 1, frees no catalog; nor do the free
        // lines a hybrid table gives its packed objects.
        {"table labelled 1 whose lines start at 0, wrong startxref",
         {.tableStart = TableStart::OneLabelZeroLines, .damage = {.startxref = 3}}},
        {"hybrid, packed objects free in table, wrong startxref",
         {.form = XrefForm::Hybrid, .hybridFreeEntries = true, .damage = {.startxref = 3}}},
        {"bytes injected",
         {.damage = {.inject = {{plain.offsets.at(5), "\n% injected comment\n"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(MinimalDocument(3).Write(c.options));
        ASSERT_NE(doc.Trailer(), nullptr);
        ExpectPages(doc, 3);
        EXPECT_TRUE(doc.XRef().IsReconstructed());
        EXPECT_GE(doc.XRef().GetLastObjectNumber(), 9u);
    }
}

// The rebuild takes the newest trailer and, for each number, the newest
// header: an incrementally updated file keeps its last update.
TEST(PDXRef, RebuildKeepsTheLastUpdate) {
    for (const XrefForm form : {XrefForm::Table, XrefForm::Stream}) {
        PdfBuilder b = MinimalDocument(2);
        b.TrailerExtra("/Revision 1");
        b.NewRevision();
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        b.TrailerExtra("/Revision 2");
        ReaderDocument doc;
        doc.Load(b.Write({.form = form, .damage = {.startxref = 1}}));
        EXPECT_TRUE(doc.XRef().IsReconstructed());
        EXPECT_EQ(Describe(doc.Trailer()->LookUp("Revision")), "int 2");
        EXPECT_EQ(StreamData(doc.GetObject(5)), MarkerPageContent("NEW", 1));
    }
}

// An update cut before its "startxref" leaves the newest "startxref" found
// leading to the revision before it: the scan reads the update's objects
// only once a trailer after them shows how they were encrypted (a whole
// trailer, or one the file ends inside whose /Encrypt entry another entry
// follows), and reads the revision before as it stands until then; an
// object cut inside never replaces the one that revision lists. Bytes
// after an end marker that start no revision change nothing.
TEST(PDXRef, AnUpdateCutBeforeItsStartxrefIsReadByTheScan) {
    for (const XrefForm form : {XrefForm::Table, XrefForm::Stream}) {
        SCOPED_TRACE(form == XrefForm::Table ? "table" : "stream");
        PdfBuilder b = MinimalDocument(2);
        b.TrailerExtra("/Revision 1");
        b.NewRevision();
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        b.TrailerExtra("/Encrypt 99 0 R /Revision 2");
        const PdfFile file = b.Build({.form = form});
        const auto section = static_cast<size_t>(file.sections.back());
        const auto update = static_cast<size_t>(file.offsets.at(5));
        const size_t keyword = file.bytes.rfind("startxref");
        const size_t encrypt = file.bytes.rfind("/Encrypt 99");
        const std::string older = MarkerPageContent("PAGE", 1);
        const std::string newer = MarkerPageContent("NEW", 1);
        const struct {
            const char* name;
            std::string bytes;
            bool cut;
            const char* revision;  // of the trailer taken
            const std::string& content;
        } cases[] = {
            {"after the new object's header", file.bytes.substr(0, update + 8), false, "int 1", older},
            {"inside the new object's dictionary", file.bytes.substr(0, update + 12), true, "int 1", older},
            {"inside the new object's data", file.bytes.substr(0, file.bytes.find("NEW", update)), true, "int 1",
             older},
            {"inside the new object's endobj", file.bytes.substr(0, file.bytes.find("endobj", update) + 4), true,
             "int 1", older},
            {"after the update's objects", file.bytes.substr(0, section), true, "int 1", older},
            {"inside the update's section", file.bytes.substr(0, section + 20), true, "int 1", older},
            {"inside the trailer's /Encrypt", file.bytes.substr(0, encrypt + 13), true, "int 1", older},
            {"inside the trailer, after its /Encrypt", file.bytes.substr(0, file.bytes.rfind("/Revision 2") + 4), true,
             "int 1", newer},
            {"before the update's startxref", file.bytes.substr(0, keyword), true, "int 2", newer},
            {"words after the end marker", file.bytes + "objects 1 obj xrefs\n", false, "int 2", newer},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ReaderDocument doc;
            doc.Load(c.bytes);
            EXPECT_EQ(doc.XRef().IsReconstructed(), c.cut);
            EXPECT_EQ(StreamData(doc.GetObject(5)), c.content);
            EXPECT_EQ(doc.Pages().size(), 2u);
            EXPECT_EQ(Describe(doc.Trailer()->LookUp("Revision")), c.revision);
            // The trailer taken is whole, /ID and all, wherever the update was cut.
            EXPECT_FALSE(doc.XRef().IsTrailerCut());
        }
    }
}

// Two updates, the first cut short and the second appended after it whole
// (offsets counted as if the first were whole, so that the scan reads the
// file): the newest object of each number that "endobj" ends is read, one
// revision's whole, never a mix. An object cut short and run on into the
// second update's bytes does not replace what the revision before holds;
// the second update's header, glued to the cut bytes or not, in any
// spelling, is found (inside a stream's data the stream ends there) and its
// object read. Digits glued to digits hide which number the header has.
TEST(PDXRef, AnUpdateAfterOneCutShortIsReadByItsWholeObjects) {
    PdfBuilder b = MinimalDocument(1);
    b.NewRevision();
    b.SetStream(5, "<< >>", MarkerPageContent("MID", 1));
    const std::string mid = b.Write();
    b.NewRevision();
    b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
    const std::string last = b.Write().substr(mid.size());
    const size_t midObject = mid.rfind("5 0 obj");
    const size_t midData = mid.find("stream\n", midObject) + 7;
    const struct {
        const char* name;
        size_t keep;  // bytes of the second revision kept
        const char* content;
    } cases[] = {
        {"cut inside a name of its object's dictionary", midObject + 14, "NEW"},
        {"cut after a name's slash", mid.find("/", midObject) + 1, "NEW"},
        {"cut inside its stream keyword", mid.find("stream", midObject) + 4, "NEW"},
        {"cut inside a number, which the next header's number runs on", mid.find("/Length", midObject) + 9,
         "PAGE"},
        {"cut after its object's dictionary", mid.find(">>", midObject) + 2, "NEW"},
        {"cut right after its stream keyword", midData, "NEW"},
        {"cut inside its data, a string left open", mid.find("MID", midData) + 1, "NEW"},
        {"cut inside its data, between two words", mid.find(" ", midData), "NEW"},
        {"cut inside its endstream", mid.find("endstream", midData) + 8, "NEW"},
        {"cut inside its trailer", mid.rfind("/ID"), "NEW"},
        {"cut in its end marker, whose line runs on into the next header", mid.size() - 2, "MID"},
    };
    // Respelled in as many bytes, so that no offset moves.
    const std::string header = "5 0 obj\n<< /";
    const size_t lastHeader = last.find(header);
    for (const char* spelling : {"5 0 obj\n<< /", "+5 0 obj\n<</", "5 +0 obj\n<</", "05 0 obj\n<</"}) {
        SCOPED_TRACE(spelling);
        const std::string respelled = last.substr(0, lastHeader) + spelling + last.substr(lastHeader + header.size());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ReaderDocument doc;
            doc.Load(mid.substr(0, c.keep) + respelled);
            EXPECT_EQ(StreamData(doc.GetObject(5)), MarkerPageContent(c.content, 1));
        }
    }
}

// An update by cross-reference stream cut after the stream's dictionary
// closed: the update's objects all stand before it, and the dictionary
// tells whole how they were written (here: plain), as a whole trailer
// does, so the update is read. Cut inside the dictionary, it tells
// nothing sure, and the revision before is read.
TEST(PDXRef, AnUpdateByStreamCutAfterItsDictionaryIsRead) {
    PdfBuilder b = MinimalDocument(1);
    b.TrailerExtra("/Revision 1");
    b.NewRevision();
    b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
    b.TrailerExtra("/Revision 2");
    const PdfFile file = b.Build({.form = XrefForm::Stream});
    const size_t closed = file.bytes.find(">>\nstream", static_cast<size_t>(file.sections.back())) + 2;
    const auto section = static_cast<uint32_t>(std::stoul(file.bytes.substr(static_cast<size_t>(file.sections.back()), 8)));
    const struct {
        const char* name;
        size_t keep;
        const char* revision;
    } cases[] = {
        {"inside the dictionary", closed - 1, "int 1"},
        {"right after the dictionary", closed, "int 2"},
        {"inside the stream keyword", closed + 4, "int 2"},
        {"after the stream keyword", closed + 8, "int 2"},
        {"inside the data", closed + 10, "int 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(file.bytes.substr(0, c.keep));
        EXPECT_TRUE(doc.XRef().IsReconstructed());
        EXPECT_EQ(Describe(doc.Trailer()->LookUp("Revision")), c.revision);
        EXPECT_EQ(StreamData(doc.GetObject(5)),
                  MarkerPageContent(std::string(c.revision) == "int 2" ? "NEW" : "PAGE", 1));
        EXPECT_FALSE(doc.XRef().IsTrailerCut());
        // The cut stream is no object a save could list.
        EXPECT_TRUE(doc.XRef().IsEntryFree(section));
    }
}

// A whole section's free lines free the objects written before it, though
// their bytes stay in the file: where an update that frees one was cut in
// its end marker, the scan reads the object as gone once the update's
// trailer is closed, as the file's sections read it when whole, and as
// the revision before holds it until then.
TEST(PDXRef, TheScanTakesTheFreeLinesOfAWholeSection) {
    PdfBuilder b = MinimalDocument(1);
    const int32_t gone = b.Add("<< /Gone true >>");
    b.NewRevision();
    b.Free(gone);
    b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
    const std::string file = b.Write();
    const size_t table = file.rfind("\nxref\n") + 1;
    const size_t trailer = file.rfind("trailer");
    const size_t keyword = file.rfind("startxref");
    const struct {
        const char* name;
        size_t keep;
        bool freed;
    } cases[] = {
        {"inside the update's table", file.find(" f", table), false},
        {"inside the update's trailer", file.find("/Root", trailer), false},
        {"right after the trailer's close", file.find(">>", trailer) + 2, true},
        {"inside startxref", keyword + 5, true},
        {"inside startxref's number", keyword + 11, true},
        {"whole", file.size(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(file.substr(0, c.keep));
        EXPECT_EQ(doc.XRef().IsReconstructed(), c.keep < file.size());
        EXPECT_EQ(StreamData(doc.GetObject(5)), MarkerPageContent(c.freed ? "NEW" : "PAGE", 1));
        EXPECT_EQ(Describe(doc.GetObject(static_cast<uint32_t>(gone))), c.freed ? "none" : "dict 1");
        EXPECT_EQ(doc.Pages().size(), 1u);
    }
}

// A section numbered from past any object (up to the largest integer), in
// a table or a cross-reference stream, is no section and frees nothing in
// the scan: its numbers are never added past their range.
TEST(PDXRef, SectionsNumberedPastAnyObjectAreNone) {
    const std::string file = MinimalDocument(1).Write();
    for (const char* first : {"2147483648", "9223372036854775806"}) {
        SCOPED_TRACE(first);
        ReaderDocument doc;
        doc.Load(file + "xref\n" + first + " 3\n0000000000 00001 f \n0000000000 00001 f \n0000000000 00001 f \n" +
                 "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n");
        EXPECT_TRUE(doc.XRef().IsReconstructed());
        EXPECT_EQ(doc.Pages().size(), 1u);
    }
    // The same numbers in a cross-reference stream's /Index.
    const std::string streamSection = "9 0 obj\n<< /Type /XRef /Size 10 /W [1 1 1] /Index [9223372036854775806 3] "
                                      "/Root 1 0 R /Length 3 >>\nstream\n\x01\x01\x01\nendstream\nendobj\n";
    ReaderDocument doc;
    doc.Load(file + streamSection + "startxref\n" + std::to_string(file.size()) + "\n%%EOF\n");
    EXPECT_EQ(doc.Pages().size(), 1u);
}

// What stands after the last end marker starts a revision only when it is
// one: words of comments, words that hold a keyword, and a header or a
// table keyword with nothing after it leave the file read through its
// sections (a file with object streams read through the scan could not be
// signed).
TEST(PDXRef, WordsAfterTheEndMarkerStartNoRevision) {
    const std::string sound = MinimalDocument(2).Write({.form = XrefForm::ObjectStreams});
    const struct {
        const char* tail;
        bool revision;
    } cases[] = {
        {"% second_xref_offset=1234\n", false},
        {"% see trailer\n", false},
        {"% 7 0 obj << >> xref 0 1 trailer << >>\n", false},
        {"x_xref_y trailer_z 7 0 obj_\n", false},
        {"7 0 obj\n", false},
        {"xref\n", false},
        {"trailer\n", false},
        {"99 0 obj\n<< /Type /Page", true},
        {"+99 +0 obj\n<< /Type /Page", true},
        {"099 -0 obj\n<< /Type /Page", true},
        {"-99 0 obj\n<< /Type /Page", false},
        {"99 +-0 obj\n<< /Type /Page", false},
        {"xref\n0 1\n", true},
        {"xref\n+0 +1\n", true},
        {"trailer\n<< /Size 3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        ReaderDocument doc;
        doc.Load(sound + c.tail);
        EXPECT_EQ(doc.XRef().IsReconstructed(), c.revision);
        EXPECT_EQ(doc.XRef().IsNewestSectionCut(), c.revision);
        ExpectPages(doc, 2);
    }
}

// A "startxref" that lost its number (0, nothing, a word) leads to the
// newest section whether it is a table or a cross-reference stream.
TEST(PDXRef, AStartxrefWithoutItsNumberLeadsToTheNewestSection) {
    for (const XrefForm form : {XrefForm::Table, XrefForm::Stream}) {
        SCOPED_TRACE(form == XrefForm::Table ? "table" : "stream");
        PdfBuilder b = MinimalDocument(1);
        b.TrailerExtra("/Revision 1");
        b.NewRevision();
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        b.TrailerExtra("/Revision 2");
        const PdfFile file = b.Build({.form = form});
        const std::string upToKeyword = file.bytes.substr(0, file.bytes.rfind("startxref") + 10);
        for (const char* ending : {"0\n%%EOF\n", "%%EOF\n", "junk\n%%EOF\n"}) {
            SCOPED_TRACE(ending);
            ReaderDocument doc;
            doc.Load(upToKeyword + ending);
            EXPECT_FALSE(doc.XRef().IsReconstructed());
            EXPECT_EQ(doc.XRef().GetStartXref(), static_cast<uint32_t>(file.sections.back()));
            EXPECT_EQ(Describe(doc.Trailer()->LookUp("Revision")), "int 2");
            EXPECT_EQ(StreamData(doc.GetObject(5)), MarkerPageContent("NEW", 1));
        }
    }
}

// The rebuild goes by file order: an object packed in an update's object
// stream wins over its older header; and of the trailers found, the newest
// whose catalog is in the file is taken.
TEST(PDXRef, RebuildTakesTheNewestObjectsAndAPresentCatalog) {
    PdfBuilder b = MinimalDocument(2);
    b.NewRevision({.form = XrefForm::ObjectStreams});
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 5 0 R "
             "/Resources << /Font << /F1 3 0 R >> >> >>");
    ReaderDocument doc;
    doc.Load(b.Write({.damage = {.startxref = 1,
                                 .append = "trailer\n<< /Size 3 /Root 77 0 R >>\n"}}));
    EXPECT_TRUE(doc.XRef().IsReconstructed());
    ASSERT_EQ(doc.Pages().size(), 2u);
    EXPECT_EQ(Describe(doc.Pages()[0]->LookUp("Rotate")), "int 90");
    EXPECT_EQ(StreamData(doc.Pages()[1]->LookUp("Contents")), MarkerPageContent("PAGE", 2));
}

// After a rebuild the last object number covers every object found, so new
// objects cannot take a number the file uses.
TEST(PDXRef, RebuildRaisesTheLastObjectNumber) {
    RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    raw.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    raw.Obj(900, "(far)");
    raw.Raw("trailer\n<< /Size 3 /Root 1 0 R >>\n");
    ReaderDocument doc;
    doc.Load(raw.Finish(5));
    EXPECT_TRUE(doc.XRef().IsReconstructed());
    EXPECT_EQ(doc.XRef().GetLastObjectNumber(), 900u);
    EXPECT_EQ(Describe(doc.GetObject(900)), "str far");
}

// A repair during a fetch keeps the trailer held when the scan finds none
// (here an unbalanced string hides the end of the file from the scan).
TEST(PDXRef, FetchTimeRepairKeepsTheTrailer) {
    PdfBuilder b = MinimalDocument(2);
    b.Add("(unbalanced");
    ReaderDocument doc;
    doc.Load(b.Write({.damage = {.shiftOffsets = 3}}));
    EXPECT_FALSE(doc.XRef().IsReconstructed());
    ExpectPages(doc, 2);
    EXPECT_TRUE(doc.XRef().IsReconstructed());
    EXPECT_NE(doc.Trailer(), nullptr);
}

// An object lost with an older section that failed is found by the scan.
TEST(PDXRef, ObjectsOfAFailedSectionAreFoundByTheScan) {
    PdfBuilder b = MinimalDocument(2);
    b.NewRevision();
    b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
    std::string bytes = b.Write({.subsectionSize = 3});
    const size_t table = bytes.find("xref\n");
    const size_t line = bytes.find(" n", bytes.find("\n6 ", table));
    ASSERT_NE(line, std::string::npos);
    bytes[line + 1] = 'x';  // a line ending in neither n nor f
    ReaderDocument doc;
    doc.Load(bytes);
    EXPECT_FALSE(doc.XRef().GetOk());
    EXPECT_FALSE(doc.XRef().IsReconstructed());
    ASSERT_EQ(doc.Pages().size(), 2u);
    EXPECT_EQ(StreamData(doc.Pages()[0]->LookUp("Contents")), MarkerPageContent("NEW", 1));
    EXPECT_EQ(StreamData(doc.Pages()[1]->LookUp("Contents")), MarkerPageContent("PAGE", 2));
    EXPECT_TRUE(doc.XRef().IsReconstructed());
}

// Pages that no section the reader reaches lists are found by the scan:
// written after the end marker of a section that lists the catalog alone, or
// behind a "startxref" of 2^32, whose fallback takes the newest table of the
// file's tail (an older one lists the pages free).
TEST(PDXRef, PagesNoSectionListsAreFoundByTheScan) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t pages;
    };
    const Case cases[] = {
        {"pages after the end marker",
         qz::testing::CatalogFirstDocument(5).Write({.damage = {.objectsAfterEnd = true}}), 5},
        {"startxref of 2^32", qz::testing::CatalogFirstDocument(1).Write({.damage = {.startxref = int64_t{1} << 32}}),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(c.bytes);
        ExpectPages(doc, c.pages);
    }
}

// A stream whose /Length, direct or by reference, is too long, too short
// or beyond the end of the file holds the data up to its "endstream", both
// when fetched through the table and when the table is rebuilt; the objects
// after it read as they stand.
TEST(PDXRef, StreamsWithWrongLengthsEndAtTheirEndstream) {
    RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    raw.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    raw.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents [4 0 R 6 0 R 8 0 R 10 0 R] >>");
    raw.Obj(4, "<< /Length 5 0 R >>\nstream\nq 1 0 0 1 0 0 cm\nendstream");
    raw.Obj(5, "9999");
    raw.Obj(6, "<< /Length 7 0 R >>\r\nstream\r\n0.5 g\r\nendstream");
    raw.Obj(7, "1");
    raw.Obj(8, "<< /Length 400 >>\nstream\nBT ET\nendstream");
    raw.Obj(9, "(nine)");
    raw.Obj(10, "<< /Length 99999999 >>\nstream\nQ\nendstream");
    const int64_t table = raw.Table("/Root 1 0 R");
    for (const bool repaired : {false, true}) {
        SCOPED_TRACE(repaired ? "rebuilt" : "through the table");
        ReaderDocument doc;
        doc.Load(raw.Finish(repaired ? 1 : table));
        const auto pages = doc.Pages();
        ASSERT_EQ(pages.size(), 1u);
        const auto* contents = pages[0]->LookUp("Contents");
        ASSERT_EQ(Describe(contents), "array 4");
        std::vector<std::string> data;
        for (int32_t i = 0; i < 4; ++i)
            data.push_back(StreamData(static_cast<const TqzPDArray*>(contents)->Get(i)));
        EXPECT_EQ(data, (std::vector<std::string>{"q 1 0 0 1 0 0 cm", "0.5 g", "BT ET", "Q"}));
        EXPECT_EQ(Describe(doc.GetObject(9)), "str nine");
        EXPECT_EQ(Describe(doc.GetObject(7)), "int 1");
        EXPECT_EQ(doc.XRef().IsReconstructed(), repaired);
    }
}

// The catalog's entry points at "%%EOF" and the content stream's /Length
// runs over the header of the page tree, as a damaged producer wrote them:
// the fetch of the catalog sends the reader to the scan, which passes over
// the stream at its "endstream" and so finds the page tree.
TEST(PDXRef, EntryAtTheWrongPlaceIsFoundByTheScanPastAStreamOfWrongLength) {
    RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 3 0 R >>");
    raw.Obj(2, "<< /Length 53 >>\nstream\ntoString\nendstream");
    raw.Obj(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    raw.Obj(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Contents 2 0 R >>");
    const int64_t table = raw.Table("/Root 1 0 R");
    std::string bytes = raw.Finish(table);
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n", static_cast<long long>(raw.Offset(1)));
    char wrong[32];
    std::snprintf(wrong, sizeof wrong, "%010lld 00000 n", static_cast<long long>(bytes.rfind("%%EOF")));
    bytes.replace(bytes.find(line, static_cast<size_t>(table)), std::strlen(line), wrong);

    ReaderDocument doc;
    doc.Load(bytes);
    EXPECT_FALSE(doc.XRef().IsReconstructed());
    const auto pages = doc.Pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(StreamData(pages[0]->LookUp("Contents")), "toString");
    EXPECT_TRUE(doc.XRef().IsReconstructed());
}

TEST(PDXRef, UnrepairableFilesRaise) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "Invalid PDF Document"},
        {"not a PDF", "Hello, this is plain text and no PDF at all.\n",
         "Improper Cross reference Table or Stream"},
        {"no trailer anywhere",
         MinimalDocument(1).Write({.damage = {.startxref = 3, .dropTrailer = true}}),
         "Improper Cross reference Table or Stream"},
        {"cut in half", MinimalDocument(3).Write({.damage = {.truncateAt = 0.5}}),
         "Improper Cross reference Table or Stream"},
    };
    for (const auto& c : cases) {
        ReaderDocument doc;
        try {
            doc.Load(c.bytes);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EBrevanto& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

// Loops in the chain of sections end at the first section met again.
TEST(PDXRef, SectionLoopsAreCut) {
    struct Case {
        const char* name;
        WriteOptions options;
    };
    const std::vector<Case> cases = {
        {"/Prev loop, tables", {.damage = {.prevLoop = true}}},
        {"/Prev loop, streams", {.form = XrefForm::Stream, .damage = {.prevLoop = true}}},
        {"/XRefStm loop", {.form = XrefForm::Hybrid, .damage = {.xrefStmLoop = true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = MinimalDocument(2);
        b.NewRevision();
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        ReaderDocument doc;
        doc.Load(b.Write(c.options));
        EXPECT_EQ(StreamData(doc.GetObject(5)), MarkerPageContent("NEW", 1));
        EXPECT_EQ(doc.Pages().size(), 2u);
    }
}

// The data of a stream whose object header was lost is passed over, not
// read as tokens: an unbalanced "(" in it would swallow every object after it.
TEST(PDXRef, RebuildPassesOverTheDataOfAStreamWithoutHeader) {
    RawPdf raw;
    raw.Raw("/Filter /FlateDecode >>\nstream\n( unbalanced \x80\x81\nendstream\nendobj\n");
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    raw.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    raw.Raw("trailer\n<< /Size 3 /Root 1 0 R >>\n");
    ReaderDocument doc;
    doc.Load(raw.Finish(5));
    EXPECT_TRUE(doc.XRef().IsReconstructed());
    ASSERT_NE(doc.Trailer(), nullptr);
    EXPECT_EQ(Describe(doc.Trailer()->LookUp("Root")), Describe(doc.GetObject(1)));
    EXPECT_EQ(doc.XRef().GetLastObjectNumber(), 2u);
}

// A fetched object ends where its object ends: a last key without a value
// holds null, and neither a missing ">>" nor a missing "endobj" lets the
// next object's entries join it.
TEST(PDXRef, FetchedObjectEndsAtItsEnd) {
    RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    raw.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    raw.Obj(3, "<< /A 1 /B >>");
    raw.Obj(5, "<< /C 2");
    raw.Obj(6, "<< /D 3 >>");
    raw.Unended(7, "[1 2");
    raw.Unended(8, "<< /E 4 /F");
    raw.Obj(9, "(nine)");
    const int64_t table = raw.Table("/Root 1 0 R");
    for (const bool repaired : {false, true}) {
        SCOPED_TRACE(repaired ? "rebuilt" : "through the table");
        ReaderDocument doc;
        doc.Load(raw.Finish(repaired ? 1 : table));
        auto three = doc.Reader().Fetch(3);
        ASSERT_EQ(Describe(three.get()), "dict 2");
        EXPECT_EQ(Describe(static_cast<TqzPDDictionary&>(*three).LookUp("B")), "null");
        EXPECT_EQ(Describe(doc.Reader().Fetch(5).get()), "dict 1");
        EXPECT_EQ(Describe(doc.Reader().Fetch(6).get()), "dict 1");
        EXPECT_EQ(Describe(doc.Reader().Fetch(7).get()), "array 2");
        EXPECT_EQ(Describe(doc.Reader().Fetch(8).get()), "dict 1");
        EXPECT_EQ(Describe(doc.Reader().Fetch(9).get()), "str nine");
    }
}

// A /Prev or /XRefStm that names no section (not an integer, outside the
// file) loses the older sections: the objects only they listed are found
// by the scan, and the update's objects stay the newest.
TEST(PDXRef, DamagedPrevOpensByTheScan) {
    struct Case {
        const char* name;
        XrefForm form;
        const char* key;
        std::string value;  // "%" stands for the true offset
    };
    const std::vector<Case> cases = {
        {"/Prev in an array", XrefForm::Table, "/Prev ", "[%]"},
        {"/Prev a real", XrefForm::Table, "/Prev ", "%.0"},
        {"/Prev beyond the file", XrefForm::Table, "/Prev ", "99999999"},
        {"/Prev negative", XrefForm::Table, "/Prev ", "-5"},
        {"/Prev in an array, xref streams", XrefForm::Stream, "/Prev ", "[%]"},
        {"/XRefStm in an array", XrefForm::Hybrid, "/XRefStm ", "[%]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = MinimalDocument(3);
        b.NewRevision();
        b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
        std::string bytes = b.Write({.form = c.form});
        const size_t key = bytes.rfind(c.key);
        ASSERT_NE(key, std::string::npos);
        const size_t from = key + std::strlen(c.key);
        const size_t to = bytes.find_first_of(" />", from);
        std::string value = c.value;
        if (const size_t mark = value.find('%'); mark != std::string::npos)
            value.replace(mark, 1, bytes.substr(from, to - from));
        bytes.replace(from, to - from, value);
        ReaderDocument doc;
        doc.Load(bytes);
        const auto pages = doc.Pages();
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(StreamData(pages[0]->LookUp("Contents")), MarkerPageContent("NEW", 1));
        EXPECT_EQ(StreamData(pages[2]->LookUp("Contents")), MarkerPageContent("PAGE", 3));
        EXPECT_FALSE(doc.XRef().GetOk());
    }
}

// An object stream whose header lists the stream itself keeps its other
// objects; an entry placing an object stream inside itself is corrected by
// the scan.
TEST(PDXRef, ObjectStreamListingItself) {
    RawPdf raw;
    std::string body = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string self = "(me)";
    const std::string pages = "<< /Type /Pages /Kids [] /Count 0 >>";
    const std::string header = "1 0 5 " + std::to_string(body.size() + 1) + " 2 " +
                               std::to_string(body.size() + self.size() + 2) + "\n";
    body += " " + self + " " + pages;
    raw.Stream(5, "/Type /ObjStm /N 3 /First " + std::to_string(header.size()), header + body);
    using Row = RawPdf::Row;
    for (const bool entryInsideItself : {false, true}) {
        SCOPED_TRACE(entryInsideItself ? "entry inside itself" : "entry at its offset");
        RawPdf file = raw;
        const int64_t at = file.Size();
        const std::map<uint32_t, Row> rows = {
            {0, Row{0, 0, 65535}},
            {1, Row{2, 5, 0}},
            {2, Row{2, 5, 2}},
            {5, entryInsideItself ? Row{2, 5, 1} : Row{1, static_cast<uint32_t>(raw.Offset(5)), 0}},
            {6, Row{1, static_cast<uint32_t>(at), 0}},
        };
        file.XRefStream(6, rows, "/Size 7 /Root 1 0 R /Index [0 3 5 2]");
        ReaderDocument doc;
        doc.Load(file.Finish(at));
        ASSERT_NE(doc.Root(), nullptr);
        EXPECT_TRUE(doc.Root()->IsDict("Catalog"));
        EXPECT_EQ(Describe(doc.Root()->LookUp("Pages")), "dict 3");
        EXPECT_EQ(Describe(doc.GetObject(5)), "stream");
        EXPECT_EQ(doc.XRef().IsReconstructed(), entryInsideItself);
    }
}

namespace {

// Objects 1 to 3 of the file, a catalog, its empty page tree and a string,
// stored in object stream 5 under `header` (its pairs) and /N `count`; the
// cross-reference stream gives them `indexes` in the stream.
const std::string kStreamedOne = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kStreamedTwo = "<< /Type /Pages /Kids [] /Count 0 >>";
const std::string kStreamedAt2 = std::to_string(kStreamedOne.size() + 1);
const std::string kStreamedAt3 = std::to_string(kStreamedOne.size() + kStreamedTwo.size() + 2);

std::string ThreeStreamedObjects(const std::string& pairs, int32_t count, const std::array<uint32_t, 3>& indexes) {
    const std::string header = pairs + "\n";
    RawPdf raw;
    raw.Stream(5, "/Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(header.size()),
               header + kStreamedOne + " " + kStreamedTwo + " (three)");
    using Row = RawPdf::Row;
    const int64_t at = raw.Size();
    raw.XRefStream(6,
                   {{0, Row{0, 0, 65535}},
                    {1, Row{2, 5, indexes[0]}},
                    {2, Row{2, 5, indexes[1]}},
                    {3, Row{2, 5, indexes[2]}},
                    {5, Row{1, static_cast<uint32_t>(raw.Offset(5)), 0}},
                    {6, Row{1, static_cast<uint32_t>(at), 0}}},
                   "/Size 7 /Root 1 0 R /Index [0 4 5 2]");
    return raw.Finish(at);
}

}  // namespace

// Object stream headers that bend the rules keep every object they do
// list: a /N larger than the pairs, offsets out of order, a pair naming no
// object of the stream, a cross-reference index that does not match, and
// pairs between other blanks, around a comment or with leading zeros.
TEST(PDXRef, ObjectStreamHeadersThatBendTheRules) {
    const std::string& at2 = kStreamedAt2;
    const std::string& at3 = kStreamedAt3;
    struct Case {
        const char* name;
        std::string header;
        int32_t count;
        std::array<uint32_t, 3> indexes;  // of objects 1, 2, 3 in the cross-reference
    };
    const std::vector<Case> cases = {
        {"/N larger than the pairs", "1 0 2 " + at2 + " 3 " + at3, 9, {0, 1, 2}},
        {"offsets out of order", "2 " + at2 + " 1 0 3 " + at3, 3, {1, 0, 2}},
        {"a pair naming no object", "1 0 99999999999 4 2 " + at2 + " 3 " + at3, 4, {0, 2, 3}},
        {"a pair past the data", "1 0 7 99999 2 " + at2 + " 3 " + at3, 4, {0, 2, 3}},
        {"indexes that do not match", "1 0 2 " + at2 + " 3 " + at3, 3, {0, 7, 1}},
        {"blanks of every kind", std::string("\t1\0000\r\n2\f", 8) + at2 + "  3 " + at3 + " \r", 3, {0, 1, 2}},
        {"a comment between pairs", "1 0 % the catalog\n2 " + at2 + " 3 " + at3, 3, {0, 1, 2}},
        {"numbers of many leading zeros", "0000000000000000001 0 2 " + at2 + " 3 " + at3, 3, {0, 1, 2}},
        {"numbers with a plus sign", "+1 +0 +2 +" + at2 + " 3 " + at3, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderDocument doc;
        doc.Load(ThreeStreamedObjects(c.header, c.count, c.indexes));
        ASSERT_NE(doc.Root(), nullptr);
        EXPECT_EQ(Describe(doc.Root()->LookUp("Pages")), "dict 3");
        EXPECT_EQ(Describe(doc.GetObject(3)), "str three");
        EXPECT_FALSE(doc.XRef().IsReconstructed());
    }
}

// An object stream whose objects have all been read is let go: whoever
// fetched them keeps them or has copied them, and a large file's streams
// would otherwise stand decoded beside the objects. One asked for again is
// decoded again.
TEST(PDXRef, AnObjectStreamReadOutIsLetGo) {
    ReaderDocument doc;
    doc.Load(ThreeStreamedObjects("1 0 2 " + kStreamedAt2 + " 3 " + kStreamedAt3, 3, {0, 1, 2}));
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(Describe(doc.GetObject(2)), "dict 3");
    EXPECT_GT(doc.XRef().GetCachedObjectStreamBytes(), 0);
    EXPECT_EQ(Describe(doc.GetObject(3)), "str three");
    EXPECT_EQ(doc.XRef().GetCachedObjectStreamBytes(), 0);
    const auto again = doc.XRef().Fetch(2);
    EXPECT_EQ(Describe(again.get()), "dict 3");
    EXPECT_GT(doc.XRef().GetCachedObjectStreamBytes(), 0);
}

// A large object stream: tens of thousands of objects, one of them under a
// number past the largest accepted, an indirect /Length, and indexes past
// what the cross-reference stream's two-byte field holds. The catalog and
// every object are found; only the number out of range is left out.
TEST(PDXRef, LargeObjectStream) {
    constexpr int32_t kObjects = 70000;
    constexpr uint32_t kFirst = 100000;
    constexpr uint32_t kOutOfRange = 20000000;
    const uint32_t streamNumber = kFirst + kObjects;
    const uint32_t lengthNumber = streamNumber + 1;
    const uint32_t xrefNumber = streamNumber + 2;
    auto number = [&](int32_t i) {
        return i == kObjects / 2 ? kOutOfRange : kFirst + static_cast<uint32_t>(i);
    };
    std::string header;
    std::string body;
    for (int32_t i = 0; i < kObjects; ++i) {
        header += std::to_string(number(i)) + " " + std::to_string(body.size()) + " ";
        // Appended, not joined: a literal before a temporary draws a false
        // bounds warning from GCC 12 at -O3.
        if (i == 0) {
            body.append("<< /Type /Catalog /Pages ").append(std::to_string(kFirst + 1)).append(" 0 R >>");
        } else if (i == 1) {
            body += "<< /Type /Pages /Kids [" + std::to_string(kFirst + kObjects - 1) +
                    " 0 R] /Count 1 >>";
        } else if (i == kObjects - 1) {
            body.append("<< /Type /Page /Parent ").append(std::to_string(kFirst + 1)).append(
                " 0 R /MediaBox [0 0 612 792] >>");
        } else {
            body += "<< /N " + std::to_string(i) + " >>";
        }
        body += "\n";
    }
    const std::string data = FlateCompress(header + body);
    RawPdf raw;
    raw.Obj(static_cast<int32_t>(streamNumber),
            "<< /Type /ObjStm /N " + std::to_string(kObjects) + " /First " +
                std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                std::to_string(lengthNumber) + " 0 R >>\nstream\n" + data + "\nendstream");
    raw.Obj(static_cast<int32_t>(lengthNumber), std::to_string(data.size()));
    using Row = RawPdf::Row;
    std::map<uint32_t, Row> rows = {{0, Row{0, 0, 65535}}};
    for (int32_t i = 0; i < kObjects; ++i) {
        if (number(i) != kOutOfRange)
            rows[number(i)] = Row{2, streamNumber, static_cast<uint32_t>(i) & 0xFFFF};
    }
    rows[kFirst + kObjects / 2] = Row{0, 0, 0};
    rows[streamNumber] = Row{1, static_cast<uint32_t>(raw.Offset(static_cast<int32_t>(streamNumber))), 0};
    rows[lengthNumber] = Row{1, static_cast<uint32_t>(raw.Offset(static_cast<int32_t>(lengthNumber))), 0};
    const int64_t at = raw.Size();
    rows[xrefNumber] = Row{1, static_cast<uint32_t>(at), 0};
    raw.XRefStream(static_cast<int32_t>(xrefNumber), rows,
                   "/Size " + std::to_string(xrefNumber + 1) + " /Root " + std::to_string(kFirst) +
                       " 0 R /Index [0 1 " + std::to_string(kFirst) + " " +
                       std::to_string(kObjects + 3) + "]");
    ReaderDocument doc;
    doc.Load(raw.Finish(at));
    ASSERT_NE(doc.Root(), nullptr);
    ASSERT_EQ(doc.Pages().size(), 1u);
    for (const int32_t i : {2, 7000, kObjects / 2 - 1, kObjects / 2 + 1, 65535, 65536, 69998}) {
        EXPECT_EQ(Describe(static_cast<TqzPDDictionary*>(doc.GetObject(number(i)))->LookUp("N")),
                  "int " + std::to_string(i));
    }
    EXPECT_EQ(doc.GetObject(kFirst + kObjects / 2), nullptr);
    EXPECT_FALSE(doc.XRef().IsReconstructed());
}

// Entries come back by number and in number order, whether the numbers are
// dense or spread wide; a number far past the others costs no slots for the
// numbers between (the table turns to a map) and loses nothing set before.
TEST(XRefEntries, DenseAndSpreadNumbersKeepEveryEntryInOrder) {
    const std::vector<std::vector<uint32_t>> cases = {
        {1, 2, 3, 2},                      // dense, one set twice
        {5, 0, 60000, 3},                  // sparse but within the room every table has
        {1, 2, kMaxObjectNumber, 3, 900},  // one far number: spread
        {kMaxObjectNumber, 7, 6},          // spread from the first
    };
    for (const auto& numbers : cases) {
        TqzXRefEntries entries;
        std::map<uint32_t, uint32_t> expected;
        for (const uint32_t number : numbers) {
            entries.Set(number, TqzPDXRefEntry(number * 10 + 1, 0, TqzPDXRefEntrytype::xeUnCompressed));
            expected[number] = number * 10 + 1;
        }
        EXPECT_EQ(entries.size(), expected.size());
        for (const auto& [number, offset] : expected) {
            const TqzPDXRefEntry* found = entries.Find(number);
            ASSERT_NE(found, nullptr) << number;
            EXPECT_EQ(found->GetOffset(), offset);
        }
        EXPECT_EQ(entries.Find(4), nullptr);
        std::vector<uint32_t> visited;
        entries.ForEach([&visited](uint32_t number, const TqzPDXRefEntry&) {
            visited.push_back(number);
            return true;
        });
        std::vector<uint32_t> ordered;
        for (const auto& entry : expected) ordered.push_back(entry.first);
        EXPECT_EQ(visited, ordered);
    }
}
