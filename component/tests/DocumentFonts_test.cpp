// The component's font list and font embedding: one list for either form of
// GetFontList until another document is loaded, font objects that outlive a
// save, embedded programs that pdffonts reports, and the installed program
// of a platform font.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "component/PageRange.h"
#include "component/tests/ComponentTestSupport.h"
#include "platform/Streams.h"

namespace qz::component {
namespace {

// Page 1 uses Arial (TrueType, no program) as /F1 and Helvetica as /F2;
// page 2 uses Arial again.
std::string FontDocument() {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 300 200] >>");
    b.Set(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths [" +
                 [] {
                     std::string w;
                     for (int c = 32; c <= 126; ++c) w += "600 ";
                     return w;
                 }() +
                 "] /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>");
    b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(7, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1006] "
             "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>");
    b.Set(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 11 0 R >>");
    b.SetStream(11, "<< >>", "BT /F1 18 Tf 20 150 Td (Arial text) Tj /F2 18 Tf 0 -40 Td (Helvetica) Tj ET");
    b.Set(12, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 13 0 R >>");
    b.SetStream(13, "<< >>", "BT /F1 18 Tf 20 150 Td (Second page) Tj ET");
    return b.Write();
}

class DocumentFontsTest : public ::testing::Test {
protected:
    testing::TempDir dir_{"qz-component-fonts"};
};

TEST_F(DocumentFontsTest, OneListForEitherFormUntilAnotherDocumentIsLoaded) {
    TqzPDFDocument doc;
    EXPECT_EQ(doc.GetFontList(), nullptr);
    const fs::path file = dir_.Write("fonts.pdf", FontDocument());
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    EXPECT_THROW(doc.GetFontList(3), EInvalidPageError);
    TqzPDFFontList* list = doc.GetFontList(2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    // Any later call, of either form, gives that list.
    EXPECT_EQ(doc.GetFontList(), list);
    EXPECT_EQ(doc.GetFontList(1), list);
    EXPECT_EQ(list->Get(1), nullptr);
    EXPECT_EQ(list->Get(-1), nullptr);

    // A save rebuilds the pages' font lists; the objects read on.
    doc.SaveToFile(dir_.File("saved.pdf"), false, false);
    TqzPDFFontObject& arial = *list->Get(0);
    EXPECT_EQ(arial.GetFontName(), "Arial");
    EXPECT_EQ(arial.GetBaseFont(), "Arial");
    EXPECT_EQ(arial.GetFontType(), "TrueType");
    EXPECT_EQ(arial.GetEmbeddingType(), TqzFontEmbedding::tfeNone);
    EXPECT_FALSE(arial.GetIsBold());

    // After a new load the list is the new document's.
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    list = doc.GetFontList();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->Get(1)->GetFontType(), "Type1");
    EXPECT_EQ(FontTypeText(content::TqzPDFontType::CIDType2OT), "CIDType2OT");
    EXPECT_EQ(FontTypeText(static_cast<content::TqzPDFontType>(200)), "");
}

// Whether pdffonts lists Arial as an embedded TrueType font of `pdf`.
bool ArialEmbedded(const fs::path& pdf) {
    const testing::RunResult fonts = testing::RunProgram({"pdffonts", pdf.string()});
    EXPECT_TRUE(fonts.Succeeded()) << fonts.Describe();
    // name type encoding emb sub uni object ID
    std::istringstream lines(fonts.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Arial ", 0) == 0 && line.find("TrueType") != std::string::npos) {
            return line.find(" yes ") != std::string::npos;
        }
    }
    ADD_FAILURE() << "pdffonts lists no Arial:\n" << fonts.out;
    return false;
}

TEST_F(DocumentFontsTest, EmbeddedTrueTypeProgramIsReportedByPdffonts) {
    QZ_REQUIRE_TOOLS("pdffonts", "pdftotext");
    TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(dir_.Write("fonts.pdf", FontDocument()), ""));
    // Arial is not bold: a call for bold Arial leaves it.
    doc.EmbedUsedTrueTypeFonts("Arial", platform::fsBold);
    doc.SaveToFile(dir_.File("bold.pdf"), false, false);
    EXPECT_FALSE(ArialEmbedded(dir_.File("bold.pdf")));
    doc.EmbedUsedTrueTypeFonts("Arial", 0);
    const fs::path out = dir_.File("embedded.pdf");
    doc.SaveToFile(out, false, false);
    EXPECT_TRUE(ArialEmbedded(out));
    EXPECT_NE(testing::PdfToText(out, 1).find("Arial text"), std::string::npos);

    TqzPDFDocument empty;
    EXPECT_NO_THROW(empty.EmbedUsedTrueTypeFonts());
}

TEST_F(DocumentFontsTest, TrueTypeFontDataIsTheInstalledProgram) {
    platform::MemoryStream stream;
    platform::PlatformFont arial;
    arial.Name = "Arial";
    TqzPDFDocument::GetTrueTypeFontData(arial, stream);
    ASSERT_GT(stream.Size(), 1000);
    EXPECT_EQ(stream.Bytes().substr(0, 4), std::string("\0\1\0\0", 4));
    const std::optional<platform::FontFileRef> installed = platform::FindSystemFont(arial);
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(stream.Bytes(), platform::ReadFileBytes(installed->File));
}

}  // namespace
}  // namespace qz::component
