/*
 * Tests the catalog wrapper against one-page files built in memory. Each test calls Load with
 * extra catalog entries, which reloads the shared document and returns its catalog, then checks
 * getters, setters and what a full save writes. Root reads the live catalog dictionary, so setters
 * can be checked before any save. SaveText does a full save into a temporary folder and returns
 * the bytes for text search. A later Load replaces the loaded file, so each test takes fresh
 * references after it.
 */
#include "document/PDCatalog.h"

#include <gtest/gtest.h>

#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDViewerPref.h"
#include "document/tests/DocumentTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::document {
namespace {

// A one-page document whose catalog carries `extra` entries.
std::string WithCatalog(const std::string& extra) {
    // Object 1 of the builder's minimal document is overwritten as the catalog. `extra` is pasted
    // in raw, so it must be valid dictionary syntax such as "/PageMode /UseThumbs"; an empty
    // string leaves a plain catalog.
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R " + extra + " >>");
    return b.Write();
}

class CatalogTest : public ::testing::Test {
protected:
    // Loads from memory, not from disk, and returns the catalog of the document just loaded.
    TqzPDCatalog& Load(const std::string& extra) {
        doc_.LoadDocument(MemoryFile(WithCatalog(extra)));
        return *doc_.GetCatalog();
    }
    // Goes through the current catalog on every call, so after a second Load it sees the new
    // file's dictionary.
    core::TqzPDDictionary& Root() { return *doc_.GetCatalog()->GetDict(); }
    std::string SaveText() {
        qz::testing::TempDir dir("qz-catalog");
        TqzPDSaveFlags flags;
        // A full save rewrites the whole file, so changed catalog entries show up as plain text in
        // the output.
        flags.Full = true;
        doc_.SaveDocument(dir.File("out.pdf"), flags);
        return platform::ReadFileBytes(dir.File("out.pdf"));
    }

    TqzPDDocument doc_;
};

TEST_F(CatalogTest, LayoutAndModeNames) {
    TqzPDCatalog& catalog = Load("/PageLayout /OneColumn /PageMode /UseThumbs");
    EXPECT_EQ(catalog.GetPageLayout(), TqzPDLayoutMode::lmOneColumn);
    EXPECT_EQ(catalog.GetPageMode(), TqzPDPageMode::pmUseThumbs);
    catalog.SetPageMode(TqzPDPageMode::pmUseBookmarks);
    catalog.SetPageLayout(TqzPDLayoutMode::lmTwoPageRight);
    // The model's bookmarks mode is written under the file's name UseOutlines. The setters change
    // the dictionary at once, before any save.
    EXPECT_TRUE(Root().LookUp("PageMode")->IsName("UseOutlines"));
    EXPECT_TRUE(Root().LookUp("PageLayout")->IsName("TwoPageRight"));
    EXPECT_EQ(catalog.GetPageMode(), TqzPDPageMode::pmUseBookmarks);

    TqzPDCatalog& other = Load("/PageLayout /Sideways /PageMode /usethumbs");
    // Matching is exact: the unknown layout Sideways and the lower-case usethumbs both read as
    // None.
    EXPECT_EQ(other.GetPageLayout(), TqzPDLayoutMode::lmNone);
    EXPECT_EQ(other.GetPageMode(), TqzPDPageMode::pmNone);
    // Setting None still writes the key, as a name whose text is empty, rather than removing it.
    other.SetPageLayout(TqzPDLayoutMode::lmNone);
    const auto* written = Root().LookUp("PageLayout");
    ASSERT_TRUE(written->IsName());
    EXPECT_EQ(static_cast<const core::TqzPDName*>(written)->GetValue(), "");
}

TEST_F(CatalogTest, ViewerPreferencesReadCachedAndWriteDirectly) {
    TqzPDCatalog& catalog = Load("/ViewerPreferences << /CenterWindow true /FitWindow false /HideToolbar 1 >>");
    TqzPDViewerPref& prefs = *catalog.GetViewerPref();
    // Only a true boolean counts as true.
    EXPECT_FALSE(prefs.GetFitWindow());
    EXPECT_TRUE(prefs.GetCenterWindow());
    EXPECT_FALSE(prefs.GetHideToolBar());  // an integer is not true
    prefs.SetFitWindow(true);
    prefs.SetHideMenuBar(true);
    EXPECT_FALSE(prefs.GetFitWindow());  // cached before the setter
    EXPECT_TRUE(prefs.GetHideMenuBar());
    // The setters wrote the dictionary directly, so the saved file holds the new values even
    // though the getter still reports the cached one. The file key is spelled HideMenubar, unlike
    // the method name.
    const std::string saved = SaveText();
    EXPECT_NE(saved.find("/FitWindow true"), std::string::npos);
    EXPECT_NE(saved.find("/HideMenubar true"), std::string::npos);

    TqzPDCatalog& bare = Load("");
    TqzPDViewerPref& added = *bare.GetViewerPref();
    // Asking for the preferences of a catalog that has none adds a ViewerPreferences dictionary to
    // the catalog at once.
    EXPECT_NE(Root().LookUp("ViewerPreferences"), nullptr);
    added.SetDisplayDocTitle(true);
    EXPECT_NE(SaveText().find("/ViewerPreferences <</DisplayDocTitle true >>"), std::string::npos);
}

TEST_F(CatalogTest, SaveDropsPermsAndActionsAreRemovedByTrigger) {
    TqzPDCatalog& catalog = Load("/Perms << /DocMDP 9 >> /AA << /WC << /S /JavaScript /JS (a) >> "
                                 "/WP << /S /JavaScript /JS (b) >> >> /OpenAction << /S /JavaScript /JS (c) >>");
    // Removing the print trigger deletes /WP from /AA. The open trigger has no entry in this file,
    // so /WC and /OpenAction both remain.
    catalog.RemoveAction(TqzDocActionTrigger::atBeforeDocPrint);
    catalog.RemoveAction(TqzDocActionTrigger::atBeforeDocOpen);
    // The full save leaves /Perms out of the output even though nothing removed it from the model.
    const std::string saved = SaveText();
    EXPECT_EQ(saved.find("/Perms"), std::string::npos);
    EXPECT_EQ(saved.find("/WP"), std::string::npos);
    EXPECT_NE(saved.find("/WC"), std::string::npos);
    EXPECT_NE(saved.find("/OpenAction"), std::string::npos);
}

TEST_F(CatalogTest, MetadataIsCopiedAndWrittenAsANewStream) {
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
    const int32_t meta = b.AddStream("<< /Type /Metadata /Subtype /XML >>", "<x:xmpmeta>old</x:xmpmeta>", true);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + std::to_string(meta) + " 0 R >>");
    doc_.LoadDocument(MemoryFile(b.Write()));
    TqzPDCatalog& catalog = *doc_.GetCatalog();
    // GetMetadata returns an owned copy of the stream's bytes and keeps it, so a second call gives
    // the same pointer.
    const auto copy = catalog.GetMetadata();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Bytes(), "<x:xmpmeta>old</x:xmpmeta>");
    EXPECT_EQ(catalog.GetMetadata(), copy);

    // The new packet replaces the old one. The expected /Length 26 is 11 bytes of opening tag, 3
    // of text and 12 of closing tag.
    catalog.SetXMPMetadata("<x:xmpmeta>new</x:xmpmeta>");
    const std::string saved = SaveText();
    // Metadata is written as it is, uncompressed.
    EXPECT_NE(saved.find("/Type /Metadata /Subtype /XML /Length 26 >>\r\nstream\r\n<x:xmpmeta>new</x:xmpmeta>"),
              std::string::npos)
        << saved;
    // The old packet's text is gone from the whole output, not only from the metadata stream.
    EXPECT_EQ(saved.find("old</x:xmpmeta>"), std::string::npos);
    // The next reader sees the new packet, so two edits in a row both stay.
    EXPECT_EQ(catalog.GetMetadata()->Bytes(), "<x:xmpmeta>new</x:xmpmeta>");

    // A plain number where a stream reference belongs yields no metadata rather than an error.
    TqzPDCatalog& none = Load("/Metadata 5");
    EXPECT_EQ(none.GetMetadata(), nullptr);
}

TEST_F(CatalogTest, FormsAndOutlinesAreNotPretended) {
    TqzPDCatalog& plain = Load("");
    // Without an AcroForm entry, no form dictionary and no XFA document are made up.
    EXPECT_EQ(plain.GetAcroFormFieldDict(), nullptr);
    EXPECT_EQ(plain.GetPDXFADoc(), nullptr);
    // A form added later (by a merge) is found.
    Root().Add("AcroForm", std::make_unique<core::TqzPDDictionary>(doc_.GetBaseDoc()));
    // The form dictionary is looked up anew on each call, so an entry added to the catalog after
    // loading is found.
    EXPECT_NE(plain.GetAcroFormFieldDict(), nullptr);
    TqzPDCatalog& xfaStream = Load("/AcroForm << /Fields [] /XFA 3 0 R >>");
    EXPECT_NE(xfaStream.GetAcroFormFieldDict(), nullptr);
    // An XFA entry that is a single reference rather than an array of packets gives no XFA
    // document.
    EXPECT_EQ(xfaStream.GetPDXFADoc(), nullptr);
    TqzPDCatalog& xfa = Load("/AcroForm << /Fields [] /XFA [(template) 3 0 R] >>");
    // Packet names followed by no stream hold no packets.
    EXPECT_EQ(xfa.GetPDXFADoc(), nullptr);
    EXPECT_EQ(xfa.GetAcroFormField(nullptr), nullptr);
    // RemoveXFA deletes the XFA key, which is checked through the form dictionary itself.
    xfa.RemoveXFA();
    EXPECT_EQ(xfa.GetAcroFormFieldDict()->LookupRefObj("XFA"), nullptr);
}

}  // namespace
}  // namespace qz::document
