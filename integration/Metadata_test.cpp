// Document information written through the component, read back from the
// saved file by exiftool and pypdf: the XMP packet says what the
// information dictionary says.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "component/PDFDocument.h"
#include "document/PDDocInfo.h"
#include "document/PDDocument.h"
#include "integration/Fixtures.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

// Lines "reader<TAB>property<TAB>value": exiftool's PDF and XMP groups and
// pypdf's information and XMP readings, lists joined by ", ", keywords by
// blanks, dates as exiftool prints them; then "packet<TAB>head" and "packet<TAB>tail" with
// the packet's first 20 and last 19 bytes.
constexpr const char* kMetadataFactsScript = R"PY(
import json, re, subprocess, sys
import pikepdf, pypdf
path = sys.argv[1]
tags = json.loads(subprocess.run(['exiftool', '-j', '-a', '-G1', path], check=True,
                                 capture_output=True, text=True).stdout)[0]
def text(v):
    if isinstance(v, list): return ', '.join(str(x) for x in v)
    return str(v)
def put(reader, prop, value):
    value = text(value)
    # exiftool splits the dictionary's keywords into a list at blanks and commas.
    if prop == 'Keywords': value = ' '.join(k for k in re.split(r'[,;\s]+', value) if k)
    print('%s\t%s\t%s' % (reader, prop, value.replace('\n', ' ')))
pairs = {'Title': ('PDF:Title', 'XMP-dc:Title'), 'Author': ('PDF:Author', 'XMP-dc:Creator'),
         'Subject': ('PDF:Subject', 'XMP-dc:Description'), 'Keywords': ('PDF:Keywords', 'XMP-pdf:Keywords'),
         'Creator': ('PDF:Creator', 'XMP-xmp:CreatorTool'), 'Producer': ('PDF:Producer', 'XMP-pdf:Producer'),
         'CreateDate': ('PDF:CreateDate', 'XMP-xmp:CreateDate'), 'ModifyDate': ('PDF:ModifyDate', 'XMP-xmp:ModifyDate')}
for prop, (info, xmp) in pairs.items():
    if info in tags: put('exif-info', prop, tags[info])
    if xmp in tags: put('exif-xmp', prop, tags[xmp])
reader = pypdf.PdfReader(path)
meta = reader.metadata
for prop, key in (('Title', '/Title'), ('Author', '/Author'), ('Subject', '/Subject'), ('Keywords', '/Keywords'),
                  ('Creator', '/Creator'), ('Producer', '/Producer')):
    if meta is not None and key in meta: put('pypdf-info', prop, meta[key])
x = reader.xmp_metadata
if x is not None:
    if x.dc_title: put('pypdf-xmp', 'Title', x.dc_title.get('x-default', ''))
    if x.dc_creator: put('pypdf-xmp', 'Author', x.dc_creator)
    if x.dc_description: put('pypdf-xmp', 'Subject', x.dc_description.get('x-default', ''))
    if x.pdf_keywords: put('pypdf-xmp', 'Keywords', x.pdf_keywords)
    if x.xmp_creator_tool: put('pypdf-xmp', 'Creator', x.xmp_creator_tool)
    if x.pdf_producer: put('pypdf-xmp', 'Producer', x.pdf_producer)
packet = pikepdf.open(path).Root.Metadata.read_bytes()
put('packet', 'head', packet[:20].decode('latin-1'))
put('packet', 'tail', packet.rstrip()[-19:].decode('latin-1'))
)PY";

using Facts = std::map<std::string, std::map<std::string, std::string>>;

Facts MetadataFacts(const fs::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", kMetadataFactsScript, pdf.string()});
    if (!run.Succeeded()) throw testing::ToolError("metadata facts: " + run.Describe());
    Facts facts;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        facts[line.substr(0, first)][line.substr(first + 1, second - first - 1)] = line.substr(second + 1);
    }
    return facts;
}

struct MetadataCase {
    const char* name;
    // The fixture loaded, and whether the component first gives it the
    // empty packet (a file without metadata of its own).
    const char* fixture;
    bool startWithEmptyPacket;
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class Metadata : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(Metadata, ExiftoolAndPypdfReadTheSameValuesInBothPlaces) {
    QZ_REQUIRE_TOOLS("exiftool", "qpdf");
    const MetadataCase& c = GetParam();
    testing::TempDir dir;
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(GetFixture(c.fixture).path, ""));
    if (c.startWithEmptyPacket) doc.SetXMLMetadata(std::string(component::kEmptyXMPPacket));

    component::TqzPDFInfo* info = doc.GetDocInfo();
    ASSERT_NE(info, nullptr);
    info->SetTitle("Relatório Ω & <anual>");
    info->SetAuthor("Ana 'A.' Souza");
    info->SetSubject("Contas de 2024");
    info->SetKeywords("contas balanço");
    info->SetCreator("Costurix 5");
    info->SetCreationDate("D:20210304090507+01'00'");
    info->SetModDate("D:20240229235958Z");
    // The wrapper's producer is read only: the model writes it.
    doc.GetPDDocument()->GetDocInfo()->SetProducer("Costurix Producer 5.0");
    const fs::path out = dir.File("out.pdf");
    doc.SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheckPasses(out));

    const std::map<std::string, std::string> expected = {
        {"Title", "Relatório Ω & <anual>"},
        {"Author", "Ana 'A.' Souza"},
        {"Subject", "Contas de 2024"},
        {"Keywords", "contas balanço"},
        {"Creator", "Costurix 5"},
        {"Producer", "Costurix Producer 5.0"},
        {"CreateDate", "2021:03:04 09:05:07+01:00"},
        {"ModifyDate", "2024:02:29 23:59:58Z"},
    };
    Facts facts = MetadataFacts(out);
    for (const auto& [property, value] : expected) {
        EXPECT_EQ(facts["exif-info"][property], value) << property;
        EXPECT_EQ(facts["exif-xmp"][property], value) << property;
        if (property.find("Date") == std::string::npos) {
            EXPECT_EQ(facts["pypdf-info"][property], value) << property;
            EXPECT_EQ(facts["pypdf-xmp"][property], value) << property;
        }
    }
    // Still a packet, wrapped as XMP packets are.
    EXPECT_EQ(facts["packet"]["head"].substr(0, 16), "<?xpacket begin=");
    EXPECT_EQ(facts["packet"]["tail"], "<?xpacket end='w'?>");

    // Saving again without changes keeps them equal.
    component::TqzPDFDocument again;
    ASSERT_TRUE(again.LoadFromFile(out, ""));
    const fs::path second = dir.File("second.pdf");
    again.SaveToFile(second, false, false);
    facts = MetadataFacts(second);
    EXPECT_EQ(facts["exif-xmp"]["Title"], expected.at("Title"));
    EXPECT_EQ(facts["exif-xmp"]["Producer"], facts["exif-info"]["Producer"]);
}

INSTANTIATE_TEST_SUITE_P(Files, Metadata,
                         ::testing::Values(MetadataCase{"GhostscriptPacket", "text", false},
                                           MetadataCase{"EmptyPacket", "content-pdftex", true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qz::integration
