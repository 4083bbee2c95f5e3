// Composite fonts: the reader's CMap, widths and glyph map, and the writer's
// dictionaries, embedded program and the glyphs recorded for a save.

#include "content/fonts/PDCIDFont.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include "content/DecodedBytes.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/qzFont.h"
#include "content/tests/FontTestSupport.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDPage.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::content {
namespace {

using testing::Decode;
using testing::FontFile;
using testing::Num;

// A Type 0 font over object 5, its descendant with `descendant` entries.
std::unique_ptr<FontFile> CompositeFile(const std::string& encoding, const std::string& descendant,
                                        const std::string& subtype = "CIDFontType2",
                                        const std::string& descriptor = "<< /Flags 4 >>",
                                        const std::string& ordering = "Identity",
                                        const std::string& type0Extra = "") {
    auto file = std::make_unique<FontFile>("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding " + encoding +
                                           " /DescendantFonts [5 0 R] " + type0Extra + " >>");
    file->With(5, "<< /Type /Font /Subtype /" + subtype +
                     " /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                     ") /Supplement 0 >> /FontDescriptor " + descriptor + " " + descendant + " >>");
    return file;
}

TEST(PDCIDFont, WidthsFromWAndDW) {
    struct Case {
        const char* entries;
        uint32_t cid;
        double width;
    };
    const Case cases[] = {
        {"/W [1 [500 600] 10 20 1000]", 1, 0.5},  {"/W [1 [500 600] 10 20 1000]", 2, 0.6},
        {"/W [1 [500 600] 10 20 1000]", 15, 1},   {"/W [1 [500 600] 10 20 1000]", 21, 1},
        {"/W [5 [500 /x 700]]", 5, 0.5},          {"/W [5 [500 /x 700]]", 6, 0.7},
        {"/DW 500", 7, 0.5},                      {"", 7, 1},
        // A CID beyond 16 bits is not folded onto a small one.
        {"/W [70000 [250] 65537 65537 300]", 4464, 1}, {"/W [70000 [250] 65537 65537 300]", 1, 1},
        {"/W [-5 -1 300 0 [400] 3]", 0, 0.4},     {"/W [2 3]", 2, 1},
        // Ranges that overlap: the one that starts last at or before the CID
        // decides, and where it ends short of the CID the default holds, as
        // other readers set such text.
        {"/W [32 [719] 0 180 719 181 [878]]", 18, 0.719}, {"/W [32 [719] 0 180 719 181 [878]]", 42, 1},
        {"/W [32 [719] 0 180 719 181 [878]]", 32, 0.719}, {"/W [32 [719] 0 180 719 181 [878]]", 181, 0.878},
    };
    for (const Case& c : cases) {
        auto file = CompositeFile("/Identity-H", c.entries);
        TqzPDFont* font = file->Font();
        ASSERT_NE(font, nullptr);
        EXPECT_DOUBLE_EQ(font->GetCharWidth(c.cid), c.width) << c.entries << " cid " << c.cid;
    }
}

TEST(PDCIDFont, VerticalMetricsFromW2AndDW2) {
    // Advance, then the position vector; its x is half the width unless
    // /W2 gives it.
    struct Case {
        const char* entries;
        uint32_t cid;
        TCIDVerticalMetrics expected;
    };
    const Case cases[] = {
        {"", 3, {-1, 0.5, 0.88}},
        {"/W [3 [600]]", 3, {-1, 0.3, 0.88}},
        {"/DW2 [900 -1100]", 3, {-1.1, 0.5, 0.9}},
        {"/W2 [3 [-500 250 700 -600 300 800]]", 4, {-0.6, 0.3, 0.8}},
        {"/W2 [3 [-500 250 700 -600 300 800]]", 5, {-1, 0.5, 0.88}},
        {"/DW2 [800 -900] /W2 [10 20 -400 100 600]", 20, {-0.4, 0.1, 0.6}},
        {"/DW2 [800 -900] /W2 [10 20 -400 100 600]", 21, {-0.9, 0.5, 0.8}},
        // Malformed entries leave the defaults: a /DW2 not of two numbers,
        // a /W2 run with a missing number or ranges that run backwards.
        {"/DW2 [800]", 3, {-1, 0.5, 0.88}},
        {"/DW2 [/a -500]", 3, {-1, 0.5, 0.88}},
        {"/W2 [3 [-500 250]]", 3, {-1, 0.5, 0.88}},
        {"/W2 [5 3 -500 0 0]", 4, {-1, 0.5, 0.88}},
        {"/W2 [-2 [-500 0 0] 3 [-700 /x 0]]", 3, {-1, 0.5, 0.88}},
        {"/W2 (not an array)", 3, {-1, 0.5, 0.88}},
    };
    for (const Case& c : cases) {
        auto file = CompositeFile("/Identity-V", c.entries);
        auto* font = file->Font<TqzPDCIDFont>();
        ASSERT_NE(font, nullptr);
        const TCIDVerticalMetrics got = font->VerticalMetricsOf(c.cid);
        EXPECT_DOUBLE_EQ(got.W1Y, c.expected.W1Y) << c.entries << " cid " << c.cid;
        EXPECT_DOUBLE_EQ(got.VX, c.expected.VX) << c.entries << " cid " << c.cid;
        EXPECT_DOUBLE_EQ(got.VY, c.expected.VY) << c.entries << " cid " << c.cid;
    }
}

TEST(PDCIDFont, WidthExceptionsAreBounded) {
    std::string widths = "/W [0 [";
    for (size_t i = 0; i < kMaxCIDWidthExceptions + 100; ++i) widths += "1 ";
    auto file = CompositeFile("/Identity-H", widths + "] 7 7 500]");
    auto* font = file->Font<TqzPDCIDFont>();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetWidths().Exceps.size(), kMaxCIDWidthExceptions);
}

TEST(PDCIDFont, DecodingThroughCMapAndGlyphMap) {
    // Codes given as CID : name : Dx : Dy. A font with a program gives its
    // glyph indices; one without gives Unicode values where a map names
    // them, its widths still taken by CID.
    const std::string program = "/FontDescriptor << /Flags 4 /FontFile2 7 0 R >>";
    struct Case {
        const char* encoding;
        std::string descendant;
        const char* subtype;
        std::string text;
        const char* decoded;
        bool vertical;
    };
    const Case cases[] = {
        {"/Identity-H", "/W [1 [500]]", "CIDFontType2", std::string("\0\1\0\12", 4), "1::0.5:0 10::1:0", false},
        // Vertical text advances down the column by an em, whatever the
        // widths.
        {"/Identity-V", "/W [1 [500]]", "CIDFontType2", std::string("\0\1\0\12", 4), "1::0:-1 10::0:-1", true},
        // Any vertical CMap writes vertically, not Identity-V alone (A is
        // CID 34 there, given as its Unicode value without a program).
        {"/90ms-RKSJ-V", "/W [1 [500]]", "CIDFontType2", "A", "65::0:-1", true},
        // Half-width "(" is CID 239: its width is found by the CID, not by
        // its Unicode value.
        {"/90ms-RKSJ-H", "/W [231 389 500]", "CIDFontType0", "(", "40::0.5:0", false},
        // A CID beyond the glyph map is its own glyph index.
        {"/Identity-H", "/CIDToGIDMap 6 0 R " + program, "CIDFontType2", std::string("\0\1\0\5", 4),
         "8::1:0 5::1:0", false},
        // Without a program the glyph map names glyphs of nothing at hand.
        {"/Identity-H", "/CIDToGIDMap 6 0 R", "CIDFontType2", std::string("\0\1\0\5", 4), "1::1:0 5::1:0",
         false},
        // A descendant of another kind is not read: nothing decodes.
        {"/Identity-H", "", "CIDFontType0C", std::string("\0\1", 2), "- -", false},
        {"/NoSuchCMap", "", "CIDFontType2", std::string("\0\1", 2), "- -", false},
    };
    for (const Case& c : cases) {
        auto file = CompositeFile(c.encoding, c.descendant, c.subtype);
        file->WithStream(6, "<< >>", std::string("\0\7\0\10\0", 5));
        file->WithStream(7, "<< >>", "not a font program");
        auto* font = file->Font<TqzPDCIDFont>();
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(Decode(*font, c.text), c.decoded) << c.encoding << " " << c.descendant;
        EXPECT_EQ(font->WritingMode() == TqzWritingMode::wmVertical, c.vertical) << c.encoding;
    }
}

TEST(PDCIDFont, ToUnicodeNamesCharactersOfAFontWithoutProgram) {
    // The ToUnicode map is read by character code, not by the CID the
    // encoding gives it (code 1 is CID 5 here), and the width by the CID.
    // A code the CMap does not map is CID 0, with CID 0's width.
    auto file = CompositeFile("9 0 R", "/W [0 [250] 5 [500]]", "CIDFontType2", "<< /Flags 4 >>", "Identity",
                              "/ToUnicode 8 0 R");
    const std::string head = "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange ";
    file->WithStream(8, "<< >>", head + "1 beginbfchar <0001> <0041> endbfchar endcmap");
    file->WithStream(9, "<< /Type /CMap >>", head + "1 begincidrange <0001> <0001> 5 endcidrange endcmap");
    auto* font = file->Font<TqzPDCIDFont>();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Decode(*font, std::string("\0\1\0\2", 4)), "65::0.5:0 0::0.25:0");
}

// ---- writing ----

std::string Text(const core::TqzPDBaseObject* object) {
    if (object == nullptr) return "none";
    if (object->IsInteger()) return std::to_string(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    if (object->IsArray()) {
        const auto& array = static_cast<const core::TqzPDArray&>(*object);
        std::string out = "[";
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            if (i > 0) out += ' ';
            out += Text(array.Get(i));
        }
        return out + "]";
    }
    if (object->IsName()) return "/" + static_cast<const core::TqzPDName*>(object)->GetValue();
    return "?";
}

core::TqzPDDictionary* DictAt(core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsDict() ? static_cast<core::TqzPDDictionary*>(object) : nullptr;
}

core::TqzPDDictionary* DescendantOf(TqzPDFont& font) {
    const core::TqzPDBaseObject* array = font.GetFontDict()->LookUp("DescendantFonts");
    return DictAt(static_cast<const core::TqzPDArray*>(array)->Get(0));
}

std::string ToUnicodeText(TqzPDFont& font) {
    core::TqzPDBaseObject* stream = font.GetFontDict()->LookUp("ToUnicode");
    std::string text;
    if (stream != nullptr && stream->IsStream()) AppendDecoded(*static_cast<core::TqzPDStream*>(stream), text, 1 << 20);
    return text;
}

TqzFont SystemFont() { return TqzFont("Liberation Sans", 12, 0, 0); }

TEST(PDCIDFont, WriterWritesFourObjectsAndTheProgram) {
    document::TqzPDDocument document;
    document.NewDocument(0, 0, 612, 792);
    const int32_t last = document.GetLastObjectNumber();
    TqzPDCIDFont font(&document, nullptr, SystemFont());
    font.SetTag("F7");
    font.CreateFontDict();
    core::TqzPDDictionary* type0 = font.GetFontDict();
    ASSERT_NE(type0, nullptr);
    EXPECT_EQ(static_cast<int32_t>(type0->GetObjNumber()), last + 1);
    EXPECT_EQ(Text(type0->LookUp("Encoding")), "/Identity-H");
    core::TqzPDDictionary* descendant = DescendantOf(font);
    ASSERT_NE(descendant, nullptr);
    EXPECT_EQ(static_cast<int32_t>(descendant->GetObjNumber()), last + 2);
    EXPECT_EQ(Text(descendant->LookUp("Subtype")), "/CIDFontType2");
    EXPECT_EQ(Text(descendant->LookUp("CIDToGIDMap")), "/Identity");
    EXPECT_EQ(Text(descendant->LookUp("W")), "[]");
    core::TqzPDDictionary* descriptor = DictAt(descendant->LookUp("FontDescriptor"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(static_cast<int32_t>(descriptor->GetObjNumber()), last + 3);
    EXPECT_FALSE(font.GetFontName().empty());
    EXPECT_EQ(Text(descriptor->LookUp("FontName")), "/" + font.GetFontName());
    // The whole program of the system font, so that glyph indices are its own.
    const core::TqzPDBaseObject* program = descriptor->LookUp("FontFile2");
    ASSERT_TRUE(program != nullptr && program->IsStream());
    ASSERT_NE(font.GetEmbeddedFontStream(), nullptr);
    EXPECT_EQ(font.GetEmbeddedFontStream()->Bytes().substr(0, 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(ToUnicodeText(font), "");
}

TEST(PDCIDFont, RecordedGlyphsCompleteWidthsAndToUnicode) {
    document::TqzPDDocument document;
    document.NewDocument(0, 0, 612, 792);
    TqzPDCIDFont writer(&document, nullptr, SystemFont());
    writer.CreateFontDict();
    // The font the resources make over the written dictionary records; a
    // second object over it writes what the first recorded.
    auto reader = MakeFont(&document, nullptr, "F1", writer.GetFontDict());
    auto other = MakeFont(&document, nullptr, "F1", writer.GetFontDict());
    auto* recording = dynamic_cast<TqzPDCIDFont*>(reader.get());
    ASSERT_NE(recording, nullptr);
    const platform::PlatformFont platformFont;
    const std::u16string text = u"abcd";
    const TqzCIDGlyph glyphs[] = {{5, 500, 0}, {3, 300, 1}, {4, 400, 2}, {9, 900, 3}, {5, 555, 3}};
    recording->ProcessUniscribe(text, platformFont, glyphs);
    EXPECT_EQ(writer.GetRecord(), recording->GetRecord());
    // A ligature and a character beyond the basic plane, each one glyph;
    // clusters outside the text give no text.
    const TqzCIDGlyph ligature[] = {{7, 700, 0}, {11, 1100, 2}, {12, 1200, 7}, {13, 1300, -1}};
    recording->ProcessUniscribe(u"fi\U0001F600", platformFont, ligature);
    other->Update();

    EXPECT_EQ(Text(DescendantOf(*other)->LookUp("W")), "[3 [300 400 500] 7 [700] 9 [900] 11 [1100 1200 1300]]");
    const std::string cmap = ToUnicodeText(*other);
    EXPECT_NE(cmap.find("1 begincodespacerange\r\n<0000><FFFF>\r\nendcodespacerange\r\n"), std::string::npos);
    EXPECT_NE(cmap.find("4 beginbfrange\r\n<0003><0003><0062>\r\n<0004><0004><0063>\r\n"
                        "<0005><0005><0061>\r\n<0009><0009><0064>\r\nendbfrange\r\n"),
              std::string::npos)
        << cmap;
    EXPECT_NE(cmap.find("2 beginbfchar\r\n<0007> <00660069>\r\n<000B> <D83DDE00>\r\nendbfchar"), std::string::npos)
        << cmap;
    EXPECT_EQ(cmap.find("<000C>"), std::string::npos);
    // A font nothing was recorded on changes nothing.
    auto plain = CompositeFile("/Identity-H", "/W [1 [500]]");
    ASSERT_NE(plain->Font(), nullptr);
    plain->Font()->Update();
    EXPECT_EQ(Text(DescendantOf(*plain->Font())->LookUp("W")), "[1 [500]]");
}

TEST(PDCIDFont, WrittenTextSurvivesTheSaveForOtherReaders) {
    RegisterContentFactories();
    document::TqzPDDocument document;
    document.NewDocument(0, 0, 612, 792);
    document::TqzPDBaseDoc& baseDoc = *document.GetBaseDoc();
    TqzPDCIDFont writer(&document, nullptr, SystemFont());
    writer.CreateFontDict();
    document::TqzPDPage& page = *document.GetPage(1);
    auto fonts = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    fonts->Add("F1", std::make_unique<core::TqzPDIndirectRef>(writer.GetFontDict()->GetObjNumber(), 0));
    auto resources = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    resources->Add("Font", std::move(fonts));
    page.GetDict()->SetKeyValue("Resources", std::move(resources));
    // Glyphs recorded on the resources' own font object, as the page writer
    // will; the save completes that font.
    auto* font = dynamic_cast<TqzPDCIDFont*>(page.GetResource()->LookUpFont("F1"));
    ASSERT_NE(font, nullptr);
    const std::string shown = font->RecordText(u"Hello fonts");
    ASSERT_EQ(shown.size(), 22u);
    std::string hex;
    for (const char c : shown) {
        hex += "0123456789ABCDEF"[static_cast<uint8_t>(c) >> 4];
        hex += "0123456789ABCDEF"[static_cast<uint8_t>(c) & 15];
    }
    core::TqzPDBaseObject* contents = baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(
        std::make_shared<core::TqzMemoryStream>("BT /F1 24 Tf 72 700 Td <" + hex + "> Tj ET"),
        std::make_unique<core::TqzPDDictionary>(&baseDoc)));
    page.GetDict()->SetKeyValue("Contents", std::make_unique<core::TqzPDIndirectRef>(contents->GetObjNumber(), 0));

    qz::testing::TempDir dir;
    const auto path = dir.File("written.pdf");
    document.SaveDocument(path, document::TqzPDSaveFlags{});
    EXPECT_TRUE(qz::testing::QpdfCheck(path).ok) << qz::testing::QpdfCheck(path).output;
    const auto fontsOut = qz::testing::RunProgram({"pdffonts", path.string()});
    ASSERT_TRUE(fontsOut.Succeeded()) << fontsOut.Describe();
    // type "CID TrueType", encoding Identity-H, embedded, not a subset, with a ToUnicode map
    ASSERT_NE(fontsOut.out.find("CID TrueType"), std::string::npos) << fontsOut.out;
    const std::string line = fontsOut.out.substr(fontsOut.out.find("CID TrueType"));
    std::istringstream words(line.substr(0, line.find('\n')));
    std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
    ASSERT_GE(columns.size(), 6u) << fontsOut.out;
    EXPECT_EQ(columns[2], "Identity-H");
    EXPECT_EQ(columns[3], "yes");
    EXPECT_EQ(columns[5], "yes");
    const auto textOut = qz::testing::RunProgram({"pdftotext", path.string(), "-"});
    ASSERT_TRUE(textOut.Succeeded()) << textOut.Describe();
    EXPECT_NE(textOut.out.find("Hello fonts"), std::string::npos) << textOut.out;
}

}  // namespace
}  // namespace qz::content
