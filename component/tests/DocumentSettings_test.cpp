// Document information, viewer preferences, version, layout, mode and blank
// pages through the component, read back from the saved file by pikepdf.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "document/PDDocInfo.h"

namespace qz::component {
namespace {

// key TAB value lines: version, PageMode, PageLayout, vp.<key> (true or
// false), info.<key> (the string's bytes in hex), text.<key> (as pikepdf
// decodes it), pages, box.<n> (the media box), xmp (the packet in hex).
constexpr const char* kSettingsFactsScript = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def put(k, v): print('%s\t%s' % (k, v))
put('version', pdf.pdf_version)
r = pdf.Root
for k in ('/PageMode', '/PageLayout'):
    if k in r: put(k[1:], str(r[k])[1:])
vp = r.get('/ViewerPreferences')
if isinstance(vp, pikepdf.Dictionary):
    for k, v in vp.items(): put('vp.' + k[1:], 'true' if bool(v) else 'false')
info = pdf.trailer.get('/Info')
if isinstance(info, pikepdf.Dictionary):
    for k, v in info.items():
        if isinstance(v, pikepdf.String):
            put('info.' + k[1:], bytes(v).hex())
            put('text.' + k[1:], str(v))
put('pages', len(pdf.pages))
for i, p in enumerate(pdf.pages):
    put('box.%d' % (i + 1), ' '.join('%g' % float(x) for x in p.MediaBox))
m = r.get('/Metadata')
if isinstance(m, pikepdf.Stream): put('xmp', m.read_bytes().hex())
)PY";

// Runs the inline pikepdf script with python3 -c and turns its "key TAB value" lines into a map.
std::map<std::string, std::string> SettingsFacts(const fs::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", kSettingsFactsScript, pdf.string()});
    // A failed run throws instead of yielding an empty map. An empty map would make the at()
    // lookups below fail with a less telling error.
    if (!run.Succeeded()) throw testing::ToolError("pikepdf settings facts: " + run.Describe());
    std::map<std::string, std::string> facts;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        // Splits at the first tab only, so a value may contain tabs. A line with no tab is
        // dropped, and a repeated key keeps its last value.
        if (tab != std::string::npos) facts[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return facts;
}

// Produces lowercase hex, two digits per byte, in the form Python's bytes.hex() prints. For
// example, "D:" becomes "443a".
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes of 0x80 and above from becoming negative indexes
        // into kDigits.
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// A one-page document whose /Info holds `infoEntries` ("/Title (x) ...").
fs::path DocumentWithInfo(const testing::TempDir& dir, const std::string& infoEntries) {
    testing::PdfBuilder builder = testing::MinimalDocument(1, "I");
    // Adds the dictionary as a new object and makes it the trailer's /Info.
    builder.SetInfo(builder.Add("<< " + infoEntries + " >>"));
    // Every call writes info.pdf, replacing any earlier one.
    return dir.Write("info.pdf", builder.Write());
}

class DocumentSettings : public ::testing::Test {
protected:
    // Every test in this fixture first requires pikepdf, including those that never read facts
    // from a saved file.
    void SetUp() override { QZ_REQUIRE_PIKEPDF(); }
    testing::TempDir dir_;
};

TEST_F(DocumentSettings, TextsRoundTripAsUtf16WithTheirMark) {
    // The texts grow from plain ASCII to non-ASCII letters and symbols. The last ends with a
    // four-byte UTF-8 sequence, which needs a surrogate pair in UTF-16.
    for (const std::string text : {"Plain", "Ação €", "Ωmega ☃ \xF0\x9D\x84\x9E"}) {
        TqzPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "T"), ""));
        TqzPDFInfo* info = doc.GetDocInfo();
        ASSERT_NE(info, nullptr);
        info->SetTitle(text);
        info->SetAuthor(text + " a");
        info->SetSubject(text + " s");
        info->SetKeywords(text + " k");
        info->SetCreator(text + " c");
        const fs::path out = dir_.File("out.pdf");
        doc.SaveToFile(out, false, false);

        const auto facts = SettingsFacts(out);
        // "feff" is the UTF-16 byte order mark. It is expected even for "Plain", so every text is
        // written as UTF-16.
        EXPECT_EQ(facts.at("info.Title").substr(0, 4), "feff") << text;
        // The text.* facts are pikepdf's own decoding, compared with the UTF-8 string the
        // component was given.
        EXPECT_EQ(facts.at("text.Title"), text);
        EXPECT_EQ(facts.at("text.Author"), text + " a");
        EXPECT_EQ(facts.at("text.Keywords"), text + " k");

        TqzPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromFile(out, ""));
        TqzPDFInfo* back = reread.GetDocInfo();
        EXPECT_EQ(back->GetTitle(), text);
        EXPECT_EQ(back->GetSubject(), text + " s");
        EXPECT_EQ(back->GetCreator(), text + " c");
        // The producer was never set, yet the saved file carries the model's own producer.
        EXPECT_EQ(back->GetProducer(), document::kProducer);
    }
}

TEST_F(DocumentSettings, EightBitEntriesReadThroughTheCodePage) {
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(
        DocumentWithInfo(dir_, "/Title (Caf\\351 \\200) /Author <FEFF00410042> /Producer (Maker 1.0)"), ""));
    TqzPDFInfo* info = doc.GetDocInfo();
    EXPECT_EQ(info->GetTitle(), "Café €");
    EXPECT_EQ(info->GetAuthor(), "AB");
    // The producer read while the model stamped its own.
    EXPECT_EQ(info->GetProducer(), "Maker 1.0");
    // An entry missing from /Info reads as an empty string.
    EXPECT_EQ(info->GetSubject(), "");
}

TEST_F(DocumentSettings, DatesAreWrittenAsGivenAndReadAsTheModelShowsThem) {
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "D"), ""));
    doc.GetDocInfo()->SetCreationDate("D:20210304090507+01'00'");
    doc.GetDocInfo()->SetModDate("D:20221231235958Z");
    const fs::path out = dir_.File("out.pdf");
    doc.SaveToFile(out, false, false);
    const auto facts = SettingsFacts(out);
    // Dates are written byte for byte as given, time zone included.
    EXPECT_EQ(facts.at("info.CreationDate"), Hex("D:20210304090507+01'00'"));
    EXPECT_EQ(facts.at("info.ModDate"), Hex("D:20221231235958Z"));

    TqzPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromFile(out, ""));
    // Read back as day/month/year followed directly by hour:minute:second, unpadded and without
    // the zone. So 2021-03-04 09:05:07 reads as "4/3/20219:5:7".
    EXPECT_EQ(reread.GetDocInfo()->GetCreationDate(), "4/3/20219:5:7");
    EXPECT_EQ(reread.GetDocInfo()->GetModDate(), "31/12/202223:59:58");
}

TEST_F(DocumentSettings, VersionLayoutAndModeReachTheFile) {
    struct Case {
        TqzPDFVersion version;
        TqzPageLayout layout;
        TqzPageMode mode;
        const char* versionText;
        const char* layoutName;
        const char* modeName;
    };
    const Case cases[] = {
        {TqzPDFVersion::pvPDF17, TqzPageLayout::plTwoPageRight, TqzPageMode::pmUseOutlines, "1.7", "TwoPageRight",
         "UseOutlines"},
        {TqzPDFVersion::pvPDF14, TqzPageLayout::plSinglePage, TqzPageMode::pmUseAttachments, "1.4", "SinglePage",
         "UseAttachments"},
        {TqzPDFVersion::pvPDF15, TqzPageLayout::plOneColumn, TqzPageMode::pmUseOC, "1.5", "OneColumn", "UseOC"},
        {TqzPDFVersion::pvPDF16, TqzPageLayout::plTwoColumnLeft, TqzPageMode::pmFullScreen, "1.6", "TwoColumnLeft",
         "FullScreen"},
        {TqzPDFVersion::pvPDF13, TqzPageLayout::plTwoPageLeft, TqzPageMode::pmUseThumbs, "1.3", "TwoPageLeft",
         "UseThumbs"},
    };
    for (const Case& c : cases) {
        TqzPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "V"), ""));
        doc.SetPDFVersion(c.version);
        doc.SetPageLayout(c.layout);
        doc.SetPageMode(c.mode);
        // A value outside the enumeration changes nothing.
        doc.SetPDFVersion(static_cast<TqzPDFVersion>(9));
        EXPECT_EQ(doc.GetPDFVersion(), c.version);
        EXPECT_EQ(doc.GetPageLayout(), c.layout);
        EXPECT_EQ(doc.GetPageMode(), c.mode);
        const fs::path out = dir_.File("out.pdf");
        doc.SaveToFile(out, false, false);
        const auto facts = SettingsFacts(out);
        EXPECT_EQ(facts.at("version"), c.versionText);
        EXPECT_EQ(facts.at("PageLayout"), c.layoutName);
        EXPECT_EQ(facts.at("PageMode"), c.modeName);

        // Reloading shows the names written to the file map back to the same enumeration values.
        TqzPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromFile(out, ""));
        EXPECT_EQ(reread.GetPageMode(), c.mode);
        EXPECT_EQ(reread.GetPageLayout(), c.layout);
        EXPECT_EQ(reread.GetPDFVersion(), c.version);
    }
}

TEST_F(DocumentSettings, ViewerPreferencesAndTheirClone) {
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "P"), ""));
    TqzPDFViewerPreferences* prefs = doc.GetViewerPreferences();
    // Every call returns the same preferences object.
    EXPECT_EQ(doc.GetViewerPreferences(), prefs);
    // The clone is taken before any change, yet each object sees the other's later settings, as
    // the checks after it show. All five settings reach the file.
    const std::unique_ptr<TqzPDFViewerPreferences> clone = prefs->Clone();
    prefs->SetCenterWindow(true);
    prefs->SetDisplayDocTitle(true);
    prefs->SetFitWindow(true);
    clone->SetHideMenubar(true);
    clone->SetHideToolbar(true);
    // A preference set to false is written as an entry with false, not left out.
    clone->SetHideWindowUI(false);
    EXPECT_TRUE(clone->GetCenterWindow());
    EXPECT_TRUE(prefs->GetHideToolbar());
    const fs::path out = dir_.File("out.pdf");
    doc.SaveToFile(out, false, false);
    const auto facts = SettingsFacts(out);
    for (const char* key : {"vp.CenterWindow", "vp.DisplayDocTitle", "vp.FitWindow", "vp.HideMenubar",
                            "vp.HideToolbar"}) {
        EXPECT_EQ(facts.at(key), "true") << key;
    }
    EXPECT_EQ(facts.at("vp.HideWindowUI"), "false");

    TqzPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromFile(out, ""));
    EXPECT_TRUE(reread.GetViewerPreferences()->GetFitWindow());
    EXPECT_FALSE(reread.GetViewerPreferences()->GetHideWindowUI());
}

TEST_F(DocumentSettings, WithoutADocumentNothingIsReadOrWritten) {
    TqzPDFDocument doc;
    EXPECT_EQ(doc.GetDocInfo(), nullptr);
    // Without a document, GetDocInfo returns null but GetViewerPreferences throws.
    EXPECT_THROW(doc.GetViewerPreferences(), ENoDocumentError);
    EXPECT_EQ(doc.GetPDFVersion(), TqzPDFVersion::pvPDF10);
    EXPECT_EQ(doc.GetPageLayout(), TqzPageLayout::plNone);
    EXPECT_EQ(doc.GetPageMode(), TqzPageMode::pmNone);
    // These setters do nothing without a document, so the packet stays empty.
    doc.SetPageMode(TqzPageMode::pmFullScreen);
    doc.SetXMLMetadata("<x/>");
    doc.AddCustomPDFInfo(TqzCustomPDFInfo(TqzCustomInfoSchema::scBasic));
    EXPECT_EQ(doc.GetXMLMetaData(), "");

    // Wrappers kept past the document read nothing and write nothing.
    ASSERT_TRUE(doc.LoadFromFile(DocumentWithInfo(dir_, "/Title (Kept)"), ""));
    TqzPDFInfo* info = doc.GetDocInfo();
    const std::unique_ptr<TqzPDFViewerPreferences> prefs = doc.GetViewerPreferences()->Clone();
    EXPECT_EQ(info->GetTitle(), "Kept");
    // Reset drops the document. The wrapper and clone kept from before then read empty or false,
    // and what is written to them is lost.
    doc.Reset();
    EXPECT_EQ(doc.GetDocInfo(), nullptr);
    EXPECT_EQ(info->GetTitle(), "");
    info->SetTitle("lost");
    prefs->SetFitWindow(true);
    EXPECT_FALSE(prefs->GetFitWindow());
    // The same wrapper follows the next document.
    ASSERT_TRUE(doc.LoadFromFile(DocumentWithInfo(dir_, "/Title (Next)"), ""));
    // GetDocInfo hands back the same wrapper object, now reading the new document.
    EXPECT_EQ(doc.GetDocInfo(), info);
    EXPECT_EQ(info->GetTitle(), "Next");
}

TEST_F(DocumentSettings, BlankPagesInANewAndInALoadedDocument) {
    TqzPDFDocument fresh;
    fresh.SetMeasurementUnit(TqzMeasurementUnit::muMM);
    // A new document has no pages, so only position 1 is valid.
    EXPECT_THROW(fresh.InsertBlankPageAt(2, 210, 297), EInvalidPageError);
    fresh.InsertBlankPageAt(1, 210, 297);
    EXPECT_EQ(fresh.GetPageCount(), 1);
    const fs::path one = dir_.File("one.pdf");
    fresh.SaveToFile(one, false, false);
    EXPECT_TRUE(testing::QpdfCheckPasses(one));
    // 210 x 297 mm is written as a 595.274 x 841.888 point media box.
    EXPECT_EQ(SettingsFacts(one).at("box.1"), "0 0 595.274 841.888");

    // After the save the component holds no loaded document: the next blank
    // page starts a new one rather than building on the written model.
    fresh.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    fresh.InsertBlankPageAt(1, 100, 50);
    EXPECT_EQ(fresh.GetPageCount(), 1);

    TqzPDFDocument doc;
    const fs::path in = WriteMarkedPdf(dir_, "in.pdf", 2, "B");
    ASSERT_TRUE(doc.LoadFromFile(in, ""));
    doc.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    // With two pages, positions 1 to 3 are valid. Position 3 appends after the last page; 0, 4 and
    // -1 throw and add nothing.
    for (const int32_t bad : {0, 4, -1}) {
        EXPECT_THROW(doc.InsertBlankPageAt(bad, 100, 200), EInvalidPageError) << bad;
    }
    EXPECT_EQ(doc.GetPageCount(), 2);
    // Inserting at 2 puts the blank page between B-1 and B-2. With three pages, position 4 then
    // appends at the end.
    doc.InsertBlankPageAt(2, 100, 200);
    doc.InsertBlankPageAt(4, 300, 400);
    const fs::path out = dir_.File("out.pdf");
    doc.SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    const auto facts = SettingsFacts(out);
    EXPECT_EQ(facts.at("pages"), "4");
    EXPECT_EQ(facts.at("box.2"), "0 0 100 200");
    EXPECT_EQ(facts.at("box.4"), "0 0 300 400");
    // pdftotext finds no text on a blank page, so its marker is empty.
    EXPECT_EQ(PageMarkers(out), (std::vector<std::string>{"B-1", "", "B-2", ""}));
}

TEST_F(DocumentSettings, CustomPropertiesBuildThePacket) {
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "X"), ""));
    // A document without a /Metadata stream has an empty packet.
    EXPECT_EQ(doc.GetXMLMetaData(), "");
    TqzCustomPDFInfo title(TqzCustomInfoSchema::scDublinCore);
    title.FName = "title";
    title.FValue = "X";
    doc.AddCustomPDFInfo(title);
    // The first property is applied to the empty packet, so the component's packet must equal
    // UpdateXMPPacket's result for that packet.
    const std::string first = UpdateXMPPacket(std::string(kEmptyXMPPacket), TqzCustomInfoSchema::scDublinCore,
                                              "title", "X");
    EXPECT_EQ(doc.GetXMLMetaData(), first);

    // The second goes before the first, and every edit builds on the last.
    TqzCustomPDFInfo rights(TqzCustomInfoSchema::scDublinCore);
    rights.FName = "rights";
    rights.FValue = "<Ana> & 'Bia'";
    doc.AddCustomPDFInfo(rights);
    const std::string second = doc.GetXMLMetaData();
    // The second property is placed before the first, and <, >, & and ' are escaped as entities.
    EXPECT_NE(second.find("<dc:rights>&lt;Ana&gt; &amp; &apos;Bia&apos;</dc:rights>\r\n<dc:title>X</dc:title>"),
              std::string::npos)
        << second;
    TqzCustomPDFInfo bad;
    bad.FName = "two words";
    // A name with a space is refused and leaves the packet as it was.
    EXPECT_THROW(doc.AddCustomPDFInfo(bad), EXmpPropertyError);
    EXPECT_EQ(doc.GetXMLMetaData(), second);
    EXPECT_EQ(doc.GetMetaDataXMLDocument()->DocumentElement().NodeName(), "x:xmpmeta");

    // Saved (the save adds the information entries to it) and read back as
    // it was written.
    const fs::path out = dir_.File("out.pdf");
    doc.SaveToFile(out, false, false);
    TqzPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromFile(out, ""));
    const std::string saved = reread.GetXMLMetaData();
    EXPECT_NE(saved.find("&lt;Ana&gt; &amp; "), std::string::npos) << saved;
    EXPECT_NE(saved.find("<dc:title>X</dc:title>"), std::string::npos) << saved;
    EXPECT_NO_THROW(reread.GetMetaDataXMLDocument());
    // The packet the component reads back is exactly the /Metadata stream's bytes in the file.
    EXPECT_EQ(SettingsFacts(out).at("xmp"), Hex(saved));

    // A packet read from the file takes two edits in a row.
    TqzCustomPDFInfo one(TqzCustomInfoSchema::scBasic);
    one.FName = "Label";
    one.FValue = "1";
    TqzCustomPDFInfo two(TqzCustomInfoSchema::scBasic);
    two.FName = "Rating";
    two.FValue = "2";
    // Two edits in a row on a packet read from a file must both land, with the scBasic schema
    // using the xmp prefix.
    reread.AddCustomPDFInfo(one);
    reread.AddCustomPDFInfo(two);
    const std::string both = reread.GetXMLMetaData();
    EXPECT_NE(both.find("<xmp:Label>1</xmp:Label>"), std::string::npos) << both;
    EXPECT_NE(both.find("<xmp:Rating>2</xmp:Rating>"), std::string::npos) << both;
}

TEST_F(DocumentSettings, MetadataThatIsNotXmlDoesNotLoad) {
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(WriteMarkedPdf(dir_, "in.pdf", 1, "M"), ""));
    // The only accepted outcome is a platform::Exception with exactly this message. Loading
    // without a throw, or throwing any other type, fails the test.
    const auto expectUnableToLoad = [&doc] {
        try {
            doc.GetMetaDataXMLDocument();
            ADD_FAILURE() << "loaded";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "Unable to Load XML Document.");
        }
    };
    // The document has no packet at all, so there is nothing to load.
    expectUnableToLoad();
    // A packet that is not well-formed XML fails the same way.
    doc.SetXMLMetadata("<x:xmpmeta><rdf:RDF></x:xmpmeta>");
    expectUnableToLoad();
    // The packet is kept as its UTF-8 bytes.
    doc.SetXMLMetadata("<t>Ação Ω</t>");
    EXPECT_EQ(doc.GetXMLMetaData(), "<t>Ação Ω</t>");
    EXPECT_EQ(doc.GetMetaDataXMLDocument()->DocumentElement().Text(), "Ação Ω");
}

}  // namespace
}  // namespace qz::component
