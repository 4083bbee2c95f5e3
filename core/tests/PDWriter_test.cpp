/*
 * Tests the document writer and its cross-reference table by building small documents in a fake
 * document, saving them and checking the bytes written. BuildSmallDocument gives a fixed one-page
 * tree under high object numbers, and SaveToMemory runs a writer over it into a memory stream. The
 * checks cover object headers, stream lengths, the trailer and the cross-reference section, which
 * the shared helpers parse and match against object offsets. The table tests drive a
 * cross-reference table directly through its start number, last number and entries. The signing
 * tests add a signature-field placeholder and a fake signing service, then check the signed byte
 * range, the reserved hexadecimal room and that failures leave no partial output.
 */
#include "core/PDWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/tests/FakeWriterDocument.h"
#include "core/tests/WrittenFileCheck.h"
#include "platform/Streams.h"
#include "testing/TempDir.h"

namespace qz::core {
namespace {

using testing::FakeSigningService;
using testing::FakeWriterDocument;
using testing::WrittenSection;

// Every reference these tests build has generation 0, so written references read "N 0 R".
std::unique_ptr<TqzPDIndirectRef> Ref(uint32_t number) { return std::make_unique<TqzPDIndirectRef>(number, 0); }
std::unique_ptr<TqzPDName> Name(const char* name) { return std::make_unique<TqzPDName>(name); }

// Counts matches that may overlap, because each search resumes one byte after the last hit:
// Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A one-page document under deliberately high numbers, so that renumbering
// shows: catalog 10, pages 11, page 12, contents 13, font 14 (referred to
// from the page's resources and from the catalog), information 20.
void BuildSmallDocument(FakeWriterDocument& doc) {
    // The catalog's /Extra points at the font, so the font is reached from two places and must
    // still be written only once.
    TqzPDDictionary* catalog = doc.NewDict(10);
    catalog->Add("Type", Name("Catalog"));
    catalog->Add("Pages", Ref(11));
    catalog->Add("Extra", Ref(14));
    TqzPDDictionary* pages = doc.NewDict(11);
    pages->Add("Type", Name("Pages"));
    auto kids = std::make_unique<TqzPDArray>(&doc);
    kids->Add(Ref(12));
    pages->Add("Kids", std::move(kids));
    pages->Add("Count", std::make_unique<TqzPDInteger>(1));
    TqzPDDictionary* page = doc.NewDict(12);
    page->Add("Type", Name("Page"));
    page->Add("Parent", Ref(11));
    page->Add("Contents", Ref(13));
    auto fonts = std::make_unique<TqzPDDictionary>(&doc);
    fonts->Add("F1", Ref(14));
    auto resources = std::make_unique<TqzPDDictionary>(&doc);
    resources->Add("Font", std::move(fonts));
    page->Add("Resources", std::move(resources));
    auto streamDict = std::make_unique<TqzPDDictionary>(&doc);
    streamDict->Add("Filter", Name("FlateDecode"));
    // The stream's data is the 12 bytes "stored bytes", which is where the expected /Length 12
    // comes from. The FlateDecode filter is only a name here, and the bytes are written as they
    // are.
    doc.Put(std::make_unique<TqzPDStream>(std::make_shared<TqzMemoryStream>(std::string("stored bytes")),
                                          std::move(streamDict), 13, 0));
    TqzPDDictionary* font = doc.NewDict(14);
    font->Add("Type", Name("Font"));
    font->Add("BaseFont", Name("Helvetica"));
    TqzPDDictionary* info = doc.NewDict(20);
    info->Add("Producer", std::make_unique<TqzPDString>("test", false));
    // Root and Info are trailer references, so the writer starts from them and renumbers
    // everything reachable from them.
    doc.SetTrailerRef("Root", 10);
    doc.SetTrailerRef("Info", 20);
    auto id = std::make_unique<TqzPDArray>(&doc);
    // Both /ID strings are hexadecimal (true), so they are written in angle brackets, as the
    // trailer check expects.
    id->Add(std::make_unique<TqzPDString>("0123ABCD", true));
    id->Add(std::make_unique<TqzPDString>("0123ABCD", true));
    doc.GetTrailer()->Add("ID", std::move(id));
}

std::string SaveToMemory(FakeWriterDocument& doc) {
    platform::MemoryStream out;
    TqzPDWriter writer(doc);
    // The writer writes into a memory stream, and its bytes are the whole output.
    writer.SaveDocument(&out);
    return out.Bytes();
}

TEST(PDWriterTest, FullSaveLayout) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    const std::string pdf = SaveToMemory(doc);

    // 19 bytes: the 10-byte version line, a 7-byte comment line holding four non-ASCII bytes, and
    // one empty line.
    EXPECT_EQ(pdf.substr(0, 19), "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n\r\n");
    // Numbers are given in the order writing starts; texts follow the
    // objects they refer to, so the catalog is object 1 and comes last of its
    // tree, and the font reached twice is written once.
    for (int n = 2; n <= 5; ++n) {
        // Objects 2 to 5 make up the catalog's tree and must all appear before object 1, the
        // catalog itself.
        EXPECT_LT(pdf.find(std::to_string(n) + " 0 obj\r\n"), pdf.find("1 0 obj\r\n")) << n;
    }
    // The new numbers follow the order in which writing reached the objects: catalog 1, pages 2,
    // page 3, contents 4, and the font 5, reached first through the page's resources. /Extra then
    // reuses 5.
    EXPECT_NE(pdf.find("1 0 obj\r\n<</Type /Catalog /Pages 2 0 R /Extra 5 0 R >>\r\nendobj\r\n"), std::string::npos);
    EXPECT_EQ(Count(pdf, "/Type /Font"), 1u);
    EXPECT_NE(pdf.find("/F1 5 0 R"), std::string::npos);
    // The stream gains a /Length of 12 after its existing /Filter entry, and its data is copied as
    // it is.
    EXPECT_NE(pdf.find("4 0 obj\r\n<</Filter /FlateDecode /Length 12 >>\r\nstream\r\nstored bytes\r\nendstream"),
              std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\r\n<</Producer (test) >>"), std::string::npos);
    // The information dictionary comes from the trailer after Root, so it gets 6 and is written
    // after the catalog.
    EXPECT_GT(pdf.find("6 0 obj"), pdf.find("1 0 obj"));

    std::vector<WrittenSection> sections;
    ASSERT_TRUE(testing::XRefOffsetsPointAtObjects(pdf, &sections));
    ASSERT_EQ(sections.size(), 1u);
    const WrittenSection& section = sections[0];
    // 31 bytes: "xref" with its line break (6), the subsection header "0 7" (5), and the 20-byte
    // free entry for object 0. That makes 7 entries: object 0 plus the six objects written.
    EXPECT_EQ(pdf.substr(static_cast<size_t>(section.Offset), 31), "xref\r\n0 7\r\n0000000000 65535 f\r\n");
    ASSERT_EQ(section.Lines.size(), 7u);
    for (size_t n = 1; n < 7; ++n) EXPECT_TRUE(section.Lines[n].InUse) << n;
    EXPECT_EQ(section.Size, 7);
    // A full save has no earlier section, so the trailer carries no /Prev.
    EXPECT_FALSE(section.Prev);
    EXPECT_NE(section.Trailer.find("trailer\r\n<</Size 7 /Root 1 0 R /Info 6 0 R /ID [ <0123ABCD> <0123ABCD> ] >>\r\n"),
              std::string::npos)
        << section.Trailer;
    // The file must end with startxref giving the section's own offset, followed by the
    // end-of-file marker.
    const std::string tail = "startxref\r\n" + std::to_string(section.Offset) + "\r\n%%EOF\r\n";
    EXPECT_EQ(pdf.substr(pdf.size() - tail.size()), tail);

    // Every written object carries its new number and is marked written.
    EXPECT_EQ(doc.GetObject(10)->GetObjNumber(), 1u);
    // Object 14, the font, is marked written even though two references reach it.
    EXPECT_TRUE(doc.GetObject(14)->GetIsWritten());
}

TEST(PDWriterTest, OptionsThatNameNoFormStillWriteAWholeFile) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // Empty options give no header, and the writer falls back to version 1.7 while still producing
    // a file whose offsets check out.
    doc.Options() = {};
    const std::string pdf = SaveToMemory(doc);
    EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.7\r\n");
    EXPECT_TRUE(testing::XRefOffsetsPointAtObjects(pdf));

    FakeWriterDocument bare;
    BuildSmallDocument(bare);
    bare.Options().Header = "%PDF-1.3";  // no line break of its own
    // The writer adds the line break itself and then starts the comment line.
    EXPECT_EQ(SaveToMemory(bare).substr(0, 11), "%PDF-1.3\r\n%");
}

TEST(PDWriterTest, FullSaveReplacesWhatTheStreamHeld) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // The stream starts with 100000 bytes of filler, and a full save must drop all of them, not
    // write over them.
    platform::MemoryStream out(std::string(100000, 'x'));
    TqzPDWriter writer(doc);
    writer.SaveDocument(&out);
    // A run of eleven 'x' bytes cannot come from the document itself (only "xref" holds an x), so
    // finding none means no filler survived.
    EXPECT_EQ(out.Bytes().find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(out.Bytes().substr(out.Bytes().size() - 7), "%%EOF\r\n");
}

TEST(PDWriterTest, EncryptionDictionary) {
    // The document's dictionary for the output is referenced from the trailer
    // and written; the one the file was loaded with counts as written.
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // Object 30 plays the encryption dictionary the file was loaded with, and the trailer points
    // at it.
    TqzPDDictionary* loaded = doc.NewDict(30);
    loaded->Add("Filter", Name("Standard"));
    doc.SetTrailerRef("Encrypt", 30);
    TqzPDDictionary* fresh = doc.NewDict(31);
    fresh->Add("Filter", Name("Standard"));
    fresh->Add("O", std::make_unique<TqzPDString>("owner", false));
    // When the document has a dictionary for the output, that one is written and takes the
    // trailer's /Encrypt.
    doc.EncryptionDict = fresh;
    doc.Encrypted = true;
    std::string pdf = SaveToMemory(doc);
    // The fresh dictionary comes after the six objects of the small document, so it is numbered 7.
    EXPECT_NE(pdf.find("7 0 obj\r\n<</Filter /Standard /O (owner) >>"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("/Encrypt 7 0 R"), std::string::npos);
    EXPECT_TRUE(loaded->GetIsWritten());
    // Only one "/Filter /Standard" appears, because the loaded dictionary is marked written and
    // never output.
    EXPECT_EQ(Count(pdf, "/Filter /Standard"), 1u);

    // Without one, the dictionary the file was loaded with is written as it is.
    FakeWriterDocument kept;
    BuildSmallDocument(kept);
    // Without an EncryptionDict, the loaded dictionary is followed from the trailer and renumbered
    // like any other object.
    kept.NewDict(30)->Add("Filter", Name("Standard"));
    kept.SetTrailerRef("Encrypt", 30);
    pdf = SaveToMemory(kept);
    EXPECT_NE(pdf.find("7 0 obj\r\n<</Filter /Standard >>"), std::string::npos);
    EXPECT_NE(pdf.find("/Encrypt 7 0 R"), std::string::npos);
    EXPECT_TRUE(testing::XRefOffsetsPointAtObjects(pdf));
}

TEST(PDWriterTest, DirectTrailerEntries) {
    // A malformed trailer may hold its dictionaries directly: the catalog and
    // the information dictionary become objects, the encryption dictionary
    // stays in the trailer.
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // A copy of the catalog carrying kDirectObject for both numbers is placed straight in the
    // trailer instead of a reference.
    auto catalog = static_cast<TqzPDDictionary&>(*doc.GetObject(10)).Clone();
    catalog->SetObjNumber(kDirectObject);
    catalog->SetGenNumber(kDirectObject);
    doc.GetTrailer()->SetKeyValue("Root", std::move(catalog));
    auto info = std::make_unique<TqzPDDictionary>(&doc);
    info->Add("Title", std::make_unique<TqzPDString>("direct", false));
    doc.GetTrailer()->SetKeyValue("Info", std::move(info));
    auto encrypt = std::make_unique<TqzPDDictionary>(&doc);
    encrypt->Add("Filter", Name("Standard"));
    doc.GetTrailer()->SetKeyValue("Encrypt", std::move(encrypt));
    const std::string pdf = SaveToMemory(doc);
    EXPECT_TRUE(testing::XRefOffsetsPointAtObjects(pdf));
    // The direct catalog becomes object 1. Its keys are written here in alphabetical order, so
    // /Extra reaches the font first and gives it 2, and /Pages gets 3.
    EXPECT_NE(pdf.find("1 0 obj\r\n<</Extra 2 0 R /Pages 3 0 R /Type /Catalog >>"), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\r\n<</Title (direct) >>"), std::string::npos);
    // Root and Info turn into references, while /Encrypt stays a direct dictionary inside the
    // trailer.
    EXPECT_NE(pdf.find("/Root 1 0 R /Info 6 0 R /Encrypt <</Filter /Standard >>"), std::string::npos);
}

// Nothing is written as an object definition inside another: an /ID given
// by reference (its strings too) becomes the direct pair of strings, and
// values a container holds with the number of the object they were copied
// from are written as direct values.
TEST(PDWriterTest, ValuesThatMayBeIndirectAreWrittenInPlaceAsDirectValues) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // Array 30 is the /ID value. Its first string is a reference to object 31, and its second is
    // held directly.
    auto pair = std::make_unique<TqzPDArray>(&doc, 30, 0);
    pair->Add(Ref(31));
    pair->Add(std::make_unique<TqzPDString>("0B", true));
    doc.Put(std::move(pair));
    // String object 31, "0A", is what the /ID's first reference resolves to.
    doc.Put(std::make_unique<TqzPDString>("0A", 31, 0, true));
    doc.SetTrailerRef("ID", 30);
    // Array 40, string 41 and dictionary 42 all carry object numbers, yet they sit inside the
    // catalog as direct values.
    auto copied = std::make_unique<TqzPDArray>(&doc, 40, 0);
    copied->Add(std::make_unique<TqzPDString>("copied", 41, 0, false));
    auto held = std::make_unique<TqzPDDictionary>(&doc, 42, 0);
    held->Add("Copied", std::move(copied));
    static_cast<TqzPDDictionary*>(doc.GetObject(10))->Add("Held", std::move(held));

    const std::string pdf = SaveToMemory(doc);
    std::vector<WrittenSection> sections;
    ASSERT_TRUE(testing::XRefOffsetsPointAtObjects(pdf, &sections));
    // One definition per object the section lists, none inside another.
    EXPECT_EQ(Count(pdf, " 0 obj"), Count(pdf, " 00000 n"));
    // The copied containers come out inline, with their own numbers dropped.
    EXPECT_NE(pdf.find("/Held <</Copied [ (copied) ] >>"), std::string::npos);
    ASSERT_EQ(sections.size(), 1u);
    // The reference inside the /ID is resolved, giving <0A> first and then the direct <0B>.
    EXPECT_NE(sections[0].Trailer.find("/ID [ <0A> <0B> ] >>"), std::string::npos) << sections[0].Trailer;
}

TEST(PDWriterTest, Errors) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    TqzPDWriter writer(doc);
    // A null stream is refused with ExInvalidStream.
    EXPECT_THROW(writer.SaveDocument(static_cast<platform::Stream*>(nullptr)), ExInvalidStream);
    // An empty path is refused with ExInvalidFileName.
    EXPECT_THROW(writer.SaveDocument(std::filesystem::path()), ExInvalidFileName);
    try {
        // A folder that does not exist makes creating the file fail.
        writer.SaveDocument(std::filesystem::path("/nonexistent-folder/out.pdf"));
        FAIL() << "no exception";
    } catch (const ExFileCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("File create error: ", 0), 0u) << e.what();
        // The message must carry something after its fixed prefix, not the prefix alone.
        EXPECT_GT(std::string(e.what()).size(), std::string("File create error: ").size());
    }
}

TEST(PDWriterTest, SavesToAFile) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // The temporary folder gives the file a place to land, and the writer must produce a file
    // whose offsets check out.
    const qz::testing::TempDir dir("qz-writer");
    const std::filesystem::path path = dir.File("saved.pdf");
    TqzPDWriter writer(doc);
    writer.SaveDocument(path);
    const std::string pdf = platform::ReadFileBytes(path);
    EXPECT_TRUE(testing::XRefOffsetsPointAtObjects(pdf));
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
}

// ---- the writer's cross-reference section ----

std::unique_ptr<TqzPDXRef> WriterTable(int32_t start, uint32_t last) {
    // Objects numbered from the start number up to the last number are new in this section.
    // Numbers below the start appear only if they have an entry that is written.
    auto xref = std::make_unique<TqzPDXRef>();
    xref->SetStartObjectNumber(start);
    xref->SetLastObjectNumber(last);
    return xref;
}

TEST(PDXRefWriteTest, IncrementalTableListsRewrittenPagesAndFreesUnusedNumbers) {
    // A free line ends the free list; a section that names no earlier one
    // (an update of a damaged file) lists object 0 as well.
    for (const bool listsHead : {false, true}) {
        SCOPED_TRACE(listsHead);
        const auto table = WriterTable(10, 13);
        TqzPDXRef& xref = *table;
        xref.SetListsFreeListHead(listsHead);
        // Entries 3 and 4 lie below the start number but are uncompressed, so they are listed as
        // the subsection "3 2".
        xref.SetEntry(3, TqzPDXRefEntry(100, 0, TqzPDXRefEntrytype::xeUnCompressed));  // a page rewritten
        xref.SetEntry(4, TqzPDXRefEntry(150, 0, TqzPDXRefEntrytype::xeUnCompressed));  // the next page too
        // A compressed entry is never listed in a table section.
        xref.SetEntry(6, TqzPDXRefEntry(170, 0, TqzPDXRefEntrytype::xeCompressed));    // provisional, not written
        xref.SetEntry(10, TqzPDXRefEntry(200, 0, TqzPDXRefEntrytype::xeUnCompressed));
        xref.SetEntry(12, TqzPDXRefEntry(300, 0, TqzPDXRefEntrytype::xeUnCompressed));
        xref.SetEntry(13, TqzPDXRefEntry(400, 0, TqzPDXRefEntrytype::xeUnCompressed));
        // The 50 leading spaces stand for earlier content, so the section starts at offset 50, and
        // GetStartXrefValue must report exactly that.
        TqzMemoryStream out(std::string(50, ' '));
        out.SetPosition(0, SeekOrigin::End);
        xref.SaveToStream(out);
        EXPECT_EQ(xref.GetStartXrefValue(), 50u);
        // From 10 to 13 every number is listed. Object 11 has no entry, so it becomes a free line
        // pointing back at 0, which ends the free list.
        EXPECT_EQ(out.Bytes().substr(50),
                  std::string("xref\r\n") + (listsHead ? "0 1\r\n0000000000 65535 f\r\n" : "") +
                      "3 2\r\n"
                      "0000000100 00000 n\r\n"
                      "0000000150 00000 n\r\n"
                      "10 4\r\n"
                      "0000000200 00000 n\r\n"
                      "0000000000 65535 f\r\n"
                      "0000000300 00000 n\r\n"
                      "0000000400 00000 n\r\n");
    }
}

TEST(PDXRefWriteTest, SectionWithNothingWrittenListsTheFreeHead) {
    // A last number of 9, below the start of 10, leaves an empty new range, and the only entry is
    // compressed.
    const auto table = WriterTable(10, 9);
    TqzPDXRef& xref = *table;
    xref.SetEntry(3, TqzPDXRefEntry(170, 0, TqzPDXRefEntrytype::xeCompressed));  // an unchanged page
    TqzMemoryStream out;
    xref.SaveToStream(out);
    // With nothing to list, the section still holds the free-list head for object 0, so it is
    // never empty.
    EXPECT_EQ(out.Bytes(), "xref\r\n0 1\r\n0000000000 65535 f\r\n");
}

TEST(PDXRefWriteTest, StreamSectionListsOnlyWrittenObjects) {
    // Passing a trailer makes the table write itself as a cross-reference stream object instead of
    // a table section.
    const auto table = WriterTable(10, 12);
    TqzPDXRef& xref = *table;
    xref.SetEntry(3, TqzPDXRefEntry(100, 0, TqzPDXRefEntrytype::xeUnCompressed));
    xref.SetEntry(6, TqzPDXRefEntry(170, 0, TqzPDXRefEntrytype::xeCompressed));
    xref.SetEntry(10, TqzPDXRefEntry(200, 0, TqzPDXRefEntrytype::xeUnCompressed));
    xref.SetEntry(12, TqzPDXRefEntry(300, 0, TqzPDXRefEntrytype::xeUnCompressed));
    TqzPDDictionary trailer;
    trailer.Add("Root", Ref(1));
    trailer.Add("Prev", std::make_unique<TqzPDInteger>(555));
    TqzMemoryStream out(std::string(500, ' '));
    out.SetPosition(0, SeekOrigin::End);
    xref.SaveToStream(out, &trailer);
    const std::string& bytes = out.Bytes();
    // The stream object takes the number after the last one, 13, and starts at offset 500, right
    // after the filler.
    EXPECT_EQ(bytes.substr(500, 11), "13 0 obj\r\n<");
    WrittenSection section;
    std::string error;
    ASSERT_TRUE(testing::ParseSection(bytes, 500, section, error)) << error;
    // Object 3 on its own, then 10 to 13, which includes the stream object itself. Object 6 is
    // compressed and is left out.
    EXPECT_EQ(section.Subsections, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}, {10, 4}}));
    ASSERT_EQ(section.Lines.size(), 5u);
    EXPECT_TRUE(section.Lines[0].InUse);
    EXPECT_EQ(section.Lines[0].Offset, 100u);
    EXPECT_FALSE(section.Lines[2].InUse);  // 11: a number never used
    EXPECT_EQ(section.Lines[2].Offset, 0u);
    EXPECT_TRUE(section.Lines[4].InUse);  // 13: the stream itself
    EXPECT_EQ(section.Lines[4].Offset, 500u);
    // /Size is the stream's number plus one: 13 + 1 = 14. The /Prev of 555 is carried over from
    // the trailer passed in.
    EXPECT_EQ(section.Size, 14);
    EXPECT_EQ(section.Prev, 555);
    EXPECT_NE(section.Trailer.find("/Root 1 0 R"), std::string::npos);
    // Field widths of 1, 4 and 1 bytes make 6 bytes per entry, and 5 entries times 6 give the
    // /Length of 30.
    EXPECT_NE(section.Trailer.find("/W [ 1 4 1 ]"), std::string::npos);
    EXPECT_NE(section.Trailer.find("/Length 30"), std::string::npos);
    // The value for startxref is the stream object's offset, 500.
    EXPECT_EQ(xref.GetStartXrefValue(), 500u);
}

// ---- signing ----

TEST(PDWriterTest, SigningWithoutSignatureServicesWritesNothing) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    // Signing is asked for, but the document has no signing service.
    doc.SignDoc = true;
    platform::MemoryStream out;
    TqzPDWriter writer(doc);
    try {
        writer.SaveDocument(&out);
        FAIL() << "no exception";
    } catch (const ExUnsupportedFeature& e) {
        EXPECT_STREQ(e.what(), TqzPDWriter::kSigningUnavailable);
    }
    // The refusal comes before anything is written, so the output stays empty.
    EXPECT_EQ(out.Size(), 0);
}

// The small document with a signature field whose /V is a placeholder of
// `fillerDigits` hexadecimal digits.
TqzPDDictionary* AddPlaceholder(FakeWriterDocument& doc, size_t fillerDigits = 16000) {
    // The /V value holds a Veltrano flag and a pad of zero digits, which sets the room a signature
    // has to fit into.
    TqzPDDictionary* value = doc.NewDict(40);
    value->Add("Veltrano", std::make_unique<TqzPDBoolean>(true));
    value->Add("Pad", std::make_unique<TqzPDString>(std::string(fillerDigits, '0'), true));
    TqzPDDictionary* field = doc.NewDict(41);
    field->Add("FT", Name("Sig"));
    field->Add("V", Ref(40));
    auto fields = std::make_unique<TqzPDArray>(&doc);
    fields->Add(Ref(41));
    auto form = std::make_unique<TqzPDDictionary>(&doc);
    form->Add("Fields", std::move(fields));
    // The form is added directly to the catalog, so the field and its value are reached and
    // written during the save.
    static_cast<TqzPDDictionary*>(doc.GetObject(10))->Add("AcroForm", std::move(form));
    return value;
}

// Holds the saved bytes together with the two byte-range offsets that SaveSigned derives from
// them.
struct SignedSave {
    std::string Pdf;
    int64_t B = 0;
    int64_t C = 0;
};

SignedSave SaveSigned(FakeWriterDocument& doc, FakeSigningService& service) {
    doc.SignDoc = true;
    doc.Service = &service;
    SignedSave save;
    save.Pdf = SaveToMemory(doc);
    // "/Contents" is 9 bytes long, so B is the index of the '<' that opens the hexadecimal value,
    // and the first signed range covers bytes 0 to B-1.
    save.B = static_cast<int64_t>(save.Pdf.find("/Contents<")) + 9;
    // The '<', 15000 digits and the '>' take 15002 bytes, so C is the first byte after the '>'.
    save.C = save.B + 15002;
    return save;
}

TEST(PDWriterTest, SignatureFill) {
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    FakeSigningService service;
    service.Placeholder = AddPlaceholder(doc);
    TqzSignature& settings = doc.GetSignature();
    // The filter name is written as given.
    settings.Filter = "Adobe.PPKLite";
    // The name written is that of the form the services make.
    settings.Subfilter = "adbe.x509.rsa_sha1";
    // The '(' has to be escaped so that the rest of the dictionary is not read as part of the
    // string.
    settings.Reason = "ok (final";  // unbalanced: must not swallow what follows
    // The backslash is doubled in the written string.
    settings.Location = "C:\\office";
    settings.DateTime = 45000.5;  // 2023-03-15 12:00
    const SignedSave save = SaveSigned(doc, service);
    const std::string& pdf = save.Pdf;

    // Signing raises the header to version 1.5 and forces a full save.
    EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.5\r\n");
    EXPECT_TRUE(doc.GetSaveOptions().Full);
    const size_t at = pdf.find("<</Type /Sig");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(pdf.substr(at, static_cast<size_t>(save.B) + 1 - at),
              "<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1 /Reason (ok \\(final) "
              "/Location (C:\\\\office)/M (D:20230315120000) /Contents<");
    // The hexadecimal value starts with the 12 digits the fake service returns. The remaining
    // 14988 of the 15000 digits are zero padding (12 + 14988 = 15000).
    EXPECT_EQ(pdf.substr(static_cast<size_t>(save.B) + 1, 12), "30820100ABCD");
    EXPECT_EQ(pdf.substr(static_cast<size_t>(save.B) + 13, 14988), std::string(14988, '0'));
    EXPECT_EQ(pdf[static_cast<size_t>(save.C) - 1], '>');
    // d is the length of the second signed range, which runs from C to the end of the file.
    const int64_t d = static_cast<int64_t>(pdf.size()) - save.C;
    EXPECT_EQ(pdf.substr(static_cast<size_t>(save.C), 64).rfind(
                  "/ByteRange [0 " + std::to_string(save.B) + " " + std::to_string(save.C) + " " +
                      std::to_string(d) + "]",
                  0),
              0u);
    EXPECT_EQ(service.Password, "secret");
    EXPECT_EQ(service.Prepared, 1);
    // The signed bytes are everything but the hexadecimal value and its brackets.
    EXPECT_EQ(service.SignedBytes, pdf.substr(0, static_cast<size_t>(save.B)) + pdf.substr(static_cast<size_t>(save.C)));
    // The filler left after the byte range is blank up to the ">>".
    const size_t rangeEnd = pdf.find(']', static_cast<size_t>(save.C)) + 1;
    // Whatever room is left after the written /ByteRange is filled with spaces, so the object
    // keeps its size and the offsets recorded earlier stay valid.
    const size_t dictEnd = pdf.find(">>\r\nendobj", rangeEnd);
    EXPECT_EQ(pdf.substr(rangeEnd, dictEnd - rangeEnd), std::string(dictEnd - rangeEnd, ' '));
    // Nothing else moved.
    EXPECT_TRUE(testing::XRefOffsetsPointAtObjects(pdf));
}

TEST(PDWriterTest, SignatureTextsOfAnEncryptedFileAreEncrypted) {
    FakeWriterDocument full;
    BuildSmallDocument(full);
    full.Encrypted = true;
    FakeSigningService fullService;
    fullService.Placeholder = AddPlaceholder(full);
    full.GetSignature().Author = "me";
    const SignedSave save = SaveSigned(full, fullService);
    // The expected /Name is the hexadecimal form of a text built from the placeholder's object
    // number, generation 0 and the author.
    const std::string number = std::to_string(fullService.Placeholder->GetObjNumber());
    EXPECT_NE(save.Pdf.find("/Name <" + StringToHex2("{" + number + ",0:me}") + ">"), std::string::npos);
}

TEST(PDWriterTest, SigningFailuresRaise) {
    struct Case {
        const char* name;
        std::string result;
        size_t filler;
        std::string reason;
        bool placeholder;
    };
    // 7501 bytes need 15002 hexadecimal digits, more than the 15000 reserved. A 2000-byte reason
    // overflows the placeholder, and the fourth case uses a pad of 15000 digits against the usual
    // 16000.
    const Case cases[] = {
        {"empty signature", "", 16000, "", true},
        {"signature over 15000 digits", std::string(7501, 'x'), 16000, "", true},
        {"settings that overflow the placeholder", "sig", 16000, std::string(2000, 'r'), true},
        {"placeholder too small", "sig", 15000, "", true},
        {"no placeholder", "sig", 16000, "", false},
    };
    for (const Case& c : cases) {
        FakeWriterDocument doc;
        BuildSmallDocument(doc);
        FakeSigningService service;
        TqzPDDictionary* placeholder = AddPlaceholder(doc, c.filler);
        // In the last case the service is given no placeholder at all.
        if (c.placeholder) service.Placeholder = placeholder;
        service.Result = c.result;
        doc.GetSignature().Reason = c.reason;
        doc.SignDoc = true;
        doc.Service = &service;
        platform::MemoryStream out;
        TqzPDWriter writer(doc);
        try {
            writer.SaveDocument(&out);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EBrevanto& e) {
            // Each of these failures raises an error whose message begins with "Signing failed".
            EXPECT_EQ(std::string(e.what()).rfind("Signing failed", 0), 0u) << c.name << ": " << e.what();
        }
        // No half-signed output is left.
        EXPECT_EQ(out.Size(), 0) << c.name;
    }
}

// Refusals known before the write (the certificate, a signature that cannot
// fit) leave the output untouched; a failure after it leaves the target of a
// file save as it was and no temporary behind.
TEST(PDWriterTest, RefusedSignatureLeavesTheOutputAsItWas) {
    struct Case {
        const char* name;
        std::string prepareError;
        size_t preparedSize;
        std::string result;
        bool writes;  // the failure comes after the file was written
    };
    const Case cases[] = {
        {"certificate refused", "Invalid password!", 0, "sig", false},
        {"signature too long for the room", "", 7501, "sig", false},
        {"signing fails after the write", "", 0, "", true},
    };
    const qz::testing::TempDir dir("qz-signed");
    const std::filesystem::path path = dir.File("signed.pdf");
    for (const Case& c : cases) {
        FakeWriterDocument doc;
        BuildSmallDocument(doc);
        FakeSigningService service;
        // Each case reuses the same target file, and it is set back to "previous" before every
        // file save.
        service.Placeholder = AddPlaceholder(doc);
        service.PrepareError = c.prepareError;
        service.PreparedSize = c.preparedSize;
        service.Result = c.result;
        doc.SignDoc = true;
        doc.Service = &service;

        platform::MemoryStream out;
        // The memory stream already holds data, so the test can see whether a failed save cleared
        // it.
        out.WriteBuffer("previous", 8);
        EXPECT_THROW(TqzPDWriter(doc).SaveDocument(&out), EBrevanto) << c.name;
        // A failure after the write leaves the memory stream empty. A refusal before the write
        // leaves "previous" in place.
        EXPECT_EQ(out.Bytes(), c.writes ? "" : "previous") << c.name;

        platform::WriteFileBytes(path, "previous");
        EXPECT_THROW(TqzPDWriter(doc).SaveDocument(path), EBrevanto) << c.name;
        EXPECT_EQ(platform::ReadFileBytes(path), "previous") << c.name;
        // The file save writes next to the target under kSigningSuffix, and a failure must not
        // leave that file behind.
        EXPECT_FALSE(std::filesystem::exists(path.string() + TqzPDWriter::kSigningSuffix)) << c.name;
    }
    // A signature that succeeds replaces the target.
    FakeWriterDocument doc;
    BuildSmallDocument(doc);
    FakeSigningService service;
    service.Placeholder = AddPlaceholder(doc);
    doc.SignDoc = true;
    doc.Service = &service;
    // With the defaults the fake service accepts the signature, the target is replaced and no
    // suffixed file is left.
    TqzPDWriter(doc).SaveDocument(path);
    const std::string pdf = platform::ReadFileBytes(path);
    EXPECT_NE(pdf.find("/Contents<30820100ABCD"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path.string() + TqzPDWriter::kSigningSuffix));
}

}  // namespace
}  // namespace qz::core
