/*
 * Tests that TqzPDReader reads documents built in memory by PdfBuilder and loaded through
 * ReaderDocument. They cover fetching objects by number, objects that are only a reference to
 * another, bytes before the header, trailer copies and loading from files. They also cover
 * TqzPDCollection's ownership of objects and TqzPDElement::Update. Each reader test builds the
 * file bytes, loads them and then checks what the reader reports. That includes the header offset,
 * the offset base and whether the cross-reference table had to be reconstructed.
 */
#include "core/PDReader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Limits.h"
#include "core/PDBaseExceptions.h"
#include "core/PDCollection.h"
#include "core/PDElement.h"
#include "core/PDNull.h"
#include "core/tests/ReadingSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

using namespace qz::core;
using qz::core::testing::Describe;
using qz::core::testing::EnsureFilters;
using qz::core::testing::ReaderDocument;
using qz::core::testing::StreamData;
using qz::testing::MarkerPageContent;
using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;
using qz::testing::WriteOptions;
using qz::testing::XrefForm;

TEST(PDReader, FetchGivesNoneForWhatIsNotThereAndStaysUsable) {
    PdfBuilder b = MinimalDocument(1);
    const int32_t gone = b.Add("(gone)");
    // Object `gone` exists in the first revision and is freed by the second, so the newest section
    // must win and Fetch must give none for it.
    b.NewRevision();
    b.Free(gone);
    ReaderDocument doc;
    doc.Load(b.Write());
    TqzPDReader& reader = doc.Reader();
    // Object 0, the freed object, a number past the table and the largest uint32 must all give
    // nullptr without throwing, and the reader must still work afterwards.
    for (const uint32_t number : {0u, static_cast<uint32_t>(gone), 5000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(reader.Fetch(number), nullptr) << number;
    }
    auto catalog = reader.Fetch(1);
    ASSERT_NE(catalog, nullptr);
    EXPECT_TRUE(catalog->IsDict("Catalog"));
    EXPECT_EQ(catalog->GetObjNumber(), 1u);
    EXPECT_EQ(catalog->GetGenNumber(), 0u);
    // Fetched objects are to be written, and read as unchanged.
    EXPECT_FALSE(catalog->GetIsWritten());
    EXPECT_FALSE(catalog->GetIsChanged());
    // Object 5 holds the first page's content stream; its own dictionary must also read as
    // unchanged after fetching.
    auto content = reader.Fetch(5);
    ASSERT_TRUE(content && content->IsStream());
    EXPECT_FALSE(static_cast<TqzPDStream&>(*content).GetDict()->GetIsChanged());
}

// "5 0 obj 6 0 R endobj" stands for object 6, numbered 5; a chain that
// comes back on itself or ends nowhere reads as none.
TEST(PDReader, AnObjectThatIsAReferenceReadsAsTheObjectItNames) {
    PdfBuilder b = MinimalDocument(1);
    const int32_t dict = b.Add("<< /Title (Named) >>");
    const int32_t stream = b.AddStream("<< >>", "stream data");
    // The inner Add runs first and makes an object holding "dict 0 R"; the outer object holds a
    // reference to that one, so resolving `toDict` takes two steps.
    const int32_t toDict = b.Add(std::to_string(b.Add(std::to_string(dict) + " 0 R")) + " 0 R");
    const int32_t toStream = b.Add(std::to_string(stream) + " 0 R");
    // Numbers are reserved before any content so that the two objects can name each other.
    const int32_t loopA = b.Reserve();
    const int32_t loopB = b.Reserve();
    b.Set(loopA, std::to_string(loopB) + " 0 R");
    b.Set(loopB, std::to_string(loopA) + " 0 R");
    const int32_t self = b.Reserve();
    b.Set(self, std::to_string(self) + " 0 R");
    // Object 900 is not in the file, so this chain ends nowhere.
    const int32_t dangling = b.Add("900 0 R");
    ReaderDocument doc;
    doc.Load(b.Write());

    auto named = doc.Reader().Fetch(static_cast<uint32_t>(toDict));
    ASSERT_TRUE(named && named->IsDict());
    // The result carries the number that was asked for, not the number of the object the chain
    // leads to.
    EXPECT_EQ(named->GetObjNumber(), static_cast<uint32_t>(toDict));
    EXPECT_EQ(Describe(static_cast<TqzPDDictionary&>(*named).LookUp("Title")), "str Named");
    auto data = doc.Reader().Fetch(static_cast<uint32_t>(toStream));
    ASSERT_TRUE(data && data->IsStream());
    EXPECT_EQ(data->GetObjNumber(), static_cast<uint32_t>(toStream));
    EXPECT_EQ(qz::core::testing::StreamData(data.get()), "stream data");
    for (const int32_t none : {loopA, loopB, self, dangling}) {
        EXPECT_EQ(doc.Reader().Fetch(static_cast<uint32_t>(none)), nullptr) << none;
    }
}

// Bytes before the header, as mail programs and downloads leave them: most
// files count their offsets from the header, some from their first byte.
// Either way every section, along /Prev and /XRefStm, and every object
// read where the file says, with no repair.
TEST(PDReader, BytesBeforeTheHeaderCountAsTheFileCountsThem) {
    // 200 bytes plus a newline put the header at offset 201.
    const std::string junk = std::string(200, 'J') + "\n";
    for (const XrefForm form :
         {XrefForm::Table, XrefForm::Stream, XrefForm::ObjectStreams, XrefForm::Hybrid}) {
        for (const bool fromHeader : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(form)) +
                         (fromHeader ? " from the header" : " from byte 0"));
            PdfBuilder b = MinimalDocument(2);
            b.NewRevision();
            b.SetStream(5, "<< >>", MarkerPageContent("NEW", 1));
            WriteOptions options{.form = form};
            (fromHeader ? options.damage.prepend : options.leading) = junk;
            ReaderDocument doc;
            doc.Load(b.Write(options));
            EXPECT_EQ(doc.Reader().GetHeaderOffset(), static_cast<int64_t>(junk.size()));
            EXPECT_EQ(doc.Reader().GetOffsetBase(),
                      fromHeader ? static_cast<int64_t>(junk.size()) : 0);
            const auto pages = doc.Pages();
            ASSERT_EQ(pages.size(), 2u);
            // The first page shows the newer revision's content and the second the original, so
            // both the newest section and the one reached through /Prev were read.
            EXPECT_EQ(StreamData(pages[0]->LookUp("Contents")), MarkerPageContent("NEW", 1));
            EXPECT_EQ(StreamData(pages[1]->LookUp("Contents")), MarkerPageContent("PAGE", 2));
            EXPECT_TRUE(doc.XRef().GetOk());
            // No reconstruction means every offset resolved as written, not through repair.
            EXPECT_FALSE(doc.XRef().IsReconstructed());
        }
    }
}

TEST(PDReader, AHeaderBeginningWithinTheFirst1024BytesIsFoundWhereverItEnds) {
    // A header that begins at byte 1,020 to 1,023 runs past byte 1,024 and
    // is still found; one at 1,024 or later is not (the file is repaired).
    for (size_t junk = 1015; junk <= 1030; ++junk) {
        SCOPED_TRACE(junk);
        PdfBuilder b = MinimalDocument(1);
        ReaderDocument doc;
        // junk − 1 letters plus a newline put the header at exactly byte `junk`; for example 1023
        // bytes before it leaves it found, 1024 does not.
        doc.Load(b.Write({.damage = {.prepend = std::string(junk - 1, 'J') + "\n"}}));
        const bool found = junk < 1024;
        // When no header is found, its offset reads as 0 and the page is still reached through the
        // reconstructed table.
        EXPECT_EQ(doc.Reader().GetHeaderOffset(), found ? static_cast<int64_t>(junk) : 0);
        EXPECT_EQ(doc.XRef().IsReconstructed(), !found);
        EXPECT_EQ(doc.Pages().size(), 1u);
    }
}

TEST(PDReader, TrailerCopiesAreIndependent) {
    ReaderDocument doc;
    doc.Load(MinimalDocument(1).Write());
    // Each GetTrailer call hands out a separate object, so changing one copy reaches neither the
    // other copy nor the document's trailer.
    auto first = doc.Reader().GetTrailer();
    auto second = doc.Reader().GetTrailer();
    ASSERT_TRUE(first && second && first->IsDict());
    EXPECT_NE(first.get(), second.get());
    static_cast<TqzPDDictionary&>(*first).SetKeyValue("Root", std::make_unique<TqzPDNull>());
    EXPECT_EQ(Describe(static_cast<TqzPDDictionary&>(*second).LookupRefObj("Root")), "ref 1 0");
    EXPECT_EQ(Describe(doc.Trailer()->LookupRefObj("Root")), "ref 1 0");
}

TEST(PDReader, NothingLoadedAndLoadingFromFiles) {
    // A reader over no document gives nullptr from Fetch and GetTrailer rather than throwing.
    TqzPDReader empty(nullptr);
    EXPECT_EQ(empty.Fetch(1), nullptr);
    EXPECT_EQ(empty.GetTrailer(), nullptr);

    qz::testing::TempDir dir;
    ReaderDocument doc;
    // A missing file throws ExFileNotFound, and the same reader can still load a real file
    // afterwards.
    EXPECT_THROW(doc.Reader().LoadFromFile(dir.File("missing.pdf")), ExFileNotFound);
    doc.Reader().LoadFromFile(dir.Write("one.pdf", MinimalDocument(2).Write()));
    EXPECT_EQ(doc.Pages().size(), 2u);
}

// Each object is read once and every reference resolves to one instance.
TEST(PDCollection, OwnsItsObjectsAndKeepsReplacedOnesAlive) {
    // Add rejects a null pointer, a default-made null and an object whose number is past the
    // limit; the integers below are built as value, object number, generation.
    TqzPDCollection table(nullptr);
    EXPECT_THROW(table.Add(nullptr), ExInvalidObject);
    EXPECT_THROW(table.Add(std::make_unique<TqzPDNull>()), ExInvalidObject);
    EXPECT_THROW(table.Add(std::make_unique<TqzPDInteger>(1, 0x7FFFFFFF, 0)), ExInvalidObject);

    // Storage follows the objects, not their numbers.
    table.Add(std::make_unique<TqzPDInteger>(1, kMaxObjectNumber, 0));
    EXPECT_NE(table.GetObject(kMaxObjectNumber), nullptr);
    TqzPDBaseObject* first = table.Add(std::make_unique<TqzPDInteger>(1, 5, 0));
    EXPECT_EQ(table.GetObject(5), first);
    EXPECT_EQ(table.GetObject(6), nullptr);
    // A second object under number 5 takes over the lookup; `first` is not destroyed with it.
    TqzPDBaseObject* second = table.Add(std::make_unique<TqzPDInteger>(2, 5, 0));
    EXPECT_EQ(table.GetObject(5), second);
    // The replaced object is still alive for whoever holds it.
    EXPECT_EQ(Describe(first), "int 1");
    // The count is of numbers held, not of calls: three adds under two numbers give 2.
    EXPECT_EQ(table.GetCount(), 2u);

    // An object handed to a container is released first: one owner.
    auto released = table.Release(5);
    EXPECT_EQ(released.get(), second);
    EXPECT_EQ(table.GetObject(5), nullptr);
    // Once released, the number is empty, so a second Release gives nullptr.
    EXPECT_EQ(table.Release(5), nullptr);

    // Deep objects are freed without recursion.
    auto deep = std::make_unique<TqzPDArray>(nullptr, 9, 0);
    TqzPDArray* inner = deep.get();
    for (int i = 0; i < 100000; ++i) {
        auto next = std::make_unique<TqzPDArray>();
        TqzPDArray* raw = next.get();
        // Ownership of `next` moves into `inner`, so the raw pointer is kept to go one level
        // deeper.
        inner->Add(std::move(next));
        inner = raw;
    }
    table.Add(std::move(deep));
}

TEST(PDElement, UpdateOfTheBaseChangesNothing) {
    TqzPDDictionary dict;
    dict.Add("A", std::make_unique<TqzPDInteger>(1));
    // An element over a dictionary, with no document and no owner; Update must leave the
    // dictionary's one key, the base pointer and the changed flag as they were.
    TqzPDElement element(nullptr, nullptr, &dict);
    element.Update();
    EXPECT_EQ(dict.GetLength(), 1);
    EXPECT_EQ(element.GetBaseObject(), &dict);
    EXPECT_FALSE(element.GetIsChanged());
}
