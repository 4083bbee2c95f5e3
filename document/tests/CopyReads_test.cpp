// What page insertion reads from a source: objects read only to be copied
// are not filed in the source's table (a merge keeps every source until it
// saves), while what the table already holds, edits included, is what gets
// copied. And what the target holds of the copies: a merge keeps them in
// compact form until the save.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PDBoolean.h"
#include "core/PDCollection.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "document/ObjectCopy.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDPageInsertion.h"
#include "document/PDResource.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

using qz::testing::MinimalDocument;

std::shared_ptr<platform::Stream> Memory(const std::string& bytes) {
    return std::make_shared<platform::MemoryStream>(bytes);
}

uint32_t ContentsNumber(TqzPDDocument& doc, int32_t page) {
    const core::TqzPDBaseObject* contents = doc.GetPage(page)->GetDict()->LookupRefObj("Contents");
    return contents != nullptr && contents->IsIndirectRef() ? contents->GetObjNumber() : 0;
}

core::TqzPDStream* CopiedContents(TqzPDDocument& doc, int32_t page) {
    return dynamic_cast<core::TqzPDStream*>(doc.GetPage(page)->GetDict()->LookUp("Contents"));
}

TEST(CopyReads, CopiedObjectsStayOutOfTheSourceTable) {
    TqzPDDocument target;
    target.LoadDocument(Memory(MinimalDocument(1, "T").Write()), false);
    TqzPDDocument source;
    source.LoadDocument(Memory(MinimalDocument(3, "S").Write()), false);
    std::vector<uint32_t> contents;
    for (int32_t n = 1; n <= 3; ++n) contents.push_back(ContentsNumber(source, n));

    target.InsertPages(1, source, 1, 3, TqzPageInsertFlages::InsertAll);
    ASSERT_EQ(target.GetPageCount(), 4);
    const core::TqzPDCollection* table = source.GetBaseDoc()->GetCollection();
    for (int32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(contents[static_cast<size_t>(n - 1)], 0u);
        EXPECT_EQ(table->GetObject(contents[static_cast<size_t>(n - 1)]), nullptr);
        core::TqzPDStream* copy = CopiedContents(target, n + 1);
        ASSERT_NE(copy, nullptr);
        copy->Reset();
        std::string data;
        for (int c; (c = copy->GetChar()) >= 0;) data.push_back(static_cast<char>(c));
        EXPECT_NE(data.find("S-" + std::to_string(n)), std::string::npos) << data;
    }
    // The source still answers for the objects it let go.
    EXPECT_NE(source.GetBaseDoc()->GetObject(contents[0]), nullptr);
}

TEST(CopyReads, WhatTheSourceTableHoldsIsCopied) {
    TqzPDDocument target;
    target.LoadDocument(Memory(MinimalDocument(1, "T").Write()), false);
    TqzPDDocument source;
    source.LoadDocument(Memory(MinimalDocument(1, "S").Write()), false);
    auto* held = dynamic_cast<core::TqzPDStream*>(source.GetBaseDoc()->GetObject(ContentsNumber(source, 1)));
    ASSERT_NE(held, nullptr);
    held->GetDict()->SetKeyValue("Edited", std::make_unique<core::TqzPDBoolean>(true));

    target.InsertPages(1, source, 1, 1, TqzPageInsertFlages::InsertAll);
    core::TqzPDStream* copy = CopiedContents(target, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetDict()->LookUp("Edited"), nullptr);
}

TEST(CopyReads, ReleasedSourceReadsAgainAndKeepsItsEdits) {
    TqzPDDocument target;
    target.LoadDocument(Memory(MinimalDocument(1, "T").Write()), false);
    TqzPDDocument source;
    source.LoadDocument(Memory(MinimalDocument(3, "S").Write()), false);
    const uint32_t page = source.GetPage(1)->GetDict()->GetObjNumber();
    const uint32_t edited = ContentsNumber(source, 2);
    auto* held = dynamic_cast<core::TqzPDStream*>(source.GetBaseDoc()->GetObject(edited));
    ASSERT_NE(held, nullptr);
    held->GetDict()->SetKeyValue("Edited", std::make_unique<core::TqzPDBoolean>(true));
    target.InsertPages(1, source, 1, 3, TqzPageInsertFlages::InsertAll);

    source.ReleaseParsedObjects();
    const core::TqzPDCollection* table = source.GetBaseDoc()->GetCollection();
    // What the file holds is let go; an edit cannot be read again, so it stays.
    EXPECT_EQ(table->GetObject(page), nullptr);
    ASSERT_NE(table->GetObject(edited), nullptr);
    EXPECT_NE(static_cast<core::TqzPDStream*>(table->GetObject(edited))->GetDict()->LookUp("Edited"), nullptr);
    // The model reads its pages again, and the target still reads the
    // source's stream data when it is saved.
    ASSERT_EQ(source.GetPageCount(), 3);
    EXPECT_EQ(source.GetPage(1)->GetDict()->GetObjNumber(), page);
    platform::MemoryStream saved;
    TqzPDSaveFlags full;
    full.Full = true;
    target.SaveDocument(saved, full);
    TqzPDDocument reread;
    reread.LoadDocument(Memory(saved.Bytes()), false);
    ASSERT_EQ(reread.GetPageCount(), 4);
    for (int32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        core::TqzPDStream* contents = CopiedContents(reread, n + 1);
        ASSERT_NE(contents, nullptr);
        contents->Reset();
        std::string data;
        for (int c; (c = contents->GetChar()) >= 0;) data.push_back(static_cast<char>(c));
        EXPECT_NE(data.find("S-" + std::to_string(n)), std::string::npos) << data;
    }
}

// Two pages sharing resources with a font and a form XObject; links by
// name, by go-to action and to a web address; a text field whose widget
// names its page; reals, strings and names of every sort.
std::string RichSource() {
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> /AcroForm << /Fields [30 0 R] >> >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300.5 400.25] /Resources 5 0 R /Contents 6 0 R "
             "/Annots [10 0 R 11 0 R 31 0 R] >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources 5 0 R /Contents 7 0 R "
             "/Annots [12 0 R] /Rotate 90 >>");
    b.Set(5, "<< /Font << /F1 8 0 R >> /XObject << /X1 9 0 R >> /ProcSet [/PDF /Text] >>");
    b.SetStream(6, "<< >>", "BT /F1 12 Tf 10 10 Td (one) Tj ET /X1 Do", true);
    b.SetStream(7, "<< >>", "BT /F1 12 Tf 10 10 Td (two) Tj ET", false);
    b.Set(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.SetStream(9, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 0 m 10 10 l S", false);
    b.Set(10, "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30.75] /Dest (chapter\\(1\\)) /Border [0 0 1] >>");
    b.Set(11, "<< /Type /Annot /Subtype /Link /Rect [10 40 50 60] /A << /S /GoTo /D [4 0 R /XYZ null 400 -0.5] >> >>");
    b.Set(12, "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /A << /S /URI /URI (http://example.com/a b) >> "
              "/P 4 0 R >>");
    b.Set(20, "<< /Names [(chapter\\(1\\)) 21 0 R] >>");
    b.Set(21, "<< /D [3 0 R /Fit] >>");
    b.Set(30, "<< /FT /Tx /T <FEFF00E9> /Kids [31 0 R] /V (caf\\351) /DA (/Helv 0 Tf 0 g) >>");
    b.Set(31, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [100 100 200 120.125] /P 3 0 R /F 4 "
              "/MK << /BG [1 0.5 0.25] >> /Name#20With#23Hash /X >>");
    return b.Write();
}

// The copies a merge holds in compact form are saved as they would have
// been, in a first save and in a second. A page of the copies and its
// resources, which a caller holds across the saves, stay good; what a save
// expanded goes back to its compact form.
TEST(CopyReads, CompactCopiesSaveAsTheCopiesWere) {
    const std::string targetBytes = MinimalDocument(1, "T").Write();
    const std::string sourceBytes = RichSource();
    TqzPDSaveFlags full;
    full.Full = true;
    const auto merge = [&](bool compact) {
        SCOPED_TRACE(compact ? "compact" : "parsed");
        TqzPDDocument target;
        target.LoadDocument(Memory(targetBytes), false);
        TqzPDDocument source;
        source.LoadDocument(Memory(sourceBytes), false);
        TqzDocumentCopyTarget copyTarget(target);
        TqzObjectCopier copier(*source.GetBaseDoc(), copyTarget);
        EXPECT_EQ(InsertDocumentPages(target, 1, source, 1, 2, copier), 2);
        const std::vector<uint32_t> copies = copyTarget.TakeEntered();
        EXPECT_GE(copies.size(), 10u);
        TqzPDBaseDoc& base = *target.GetBaseDoc();
        if (compact) {
            EXPECT_EQ(base.CompactObjects(copies), copies.size());
            for (const uint32_t number : copies) EXPECT_TRUE(base.GetCollection()->IsCompact(number)) << number;
        }
        TqzPDPage* page = target.GetPage(2);
        TqzPDResource* resources = page->GetResource();
        EXPECT_NE(resources, nullptr);
        const uint32_t contents = ContentsNumber(target, 2);
        // Saved objects carry their new numbers; the table knows them by these.
        const uint32_t held = resources ? resources->GetBaseObject()->GetObjNumber() : 0;
        std::vector<std::string> saves;
        for (int32_t save = 0; save < 2; ++save) {
            platform::MemoryStream saved;
            target.SaveDocument(saved, full);
            saves.push_back(saved.Bytes());
            EXPECT_TRUE(page->GetDict()->LookUp("Type")->IsName("Page"));
            const core::TqzPDBaseObject* fonts = resources ? resources->GetDict()->LookUp("Font") : nullptr;
            EXPECT_TRUE(fonts != nullptr && fonts->IsDict());
            if (compact) {
                EXPECT_TRUE(base.GetCollection()->IsCompact(contents));
                EXPECT_FALSE(base.GetCollection()->IsCompact(held));
            }
        }
        return saves;
    };
    const std::vector<std::string> parsed = merge(false);
    const std::vector<std::string> compact = merge(true);
    ASSERT_EQ(compact.size(), parsed.size());
    for (size_t save = 0; save < parsed.size(); ++save) {
        ASSERT_FALSE(parsed[save].empty());
        EXPECT_TRUE(compact[save] == parsed[save]) << "compact copies changed what save " << save << " wrote";
    }
}

}  // namespace
}  // namespace qz::document
