// FDF export of a LaTeX form filled through the model: pdftk fills the
// untouched form from the exported file, and pdftk and pypdf then read the
// same values from it as from the form the model saved filled. The values
// hold parentheses, a backslash and text beyond Latin-1.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "integration/FormFacts.h"
#include "integration/LatexForm.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;

const std::string kLatexForm = LatexFormText(R"(\TextField[name=given,value={Ann}]{Given}\par
\TextField[name=family,value={Lee}]{Family}\par
\TextField[name=untouched,value={same}]{Same}\par
\CheckBox[name=agree,checked]{Agree}\par
\ChoiceMenu[combo,name=colour,default=green]{Colour}{red,green,blue}\par
\ChoiceMenu[radio,name=pet,default=cat]{Pet}{dog,cat,fish}\par
\PushButton[name=go]{Go})");

TEST(FdfExport, PdftkFillsTheFormWithTheExportedValues) {
    QZ_REQUIRE_TOOLS("pdflatex", "qpdf");
    QZ_REQUIRE_FORM_READERS();
    testing::TempDir dir("qz-fdf-export");
    fs::path form;
    ASSERT_TRUE(MakeLatexForm(dir, kLatexForm, form));

    forms::RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(form);
    const struct {
        const char* name;
        std::u16string value;
    } fills[] = {
        {"given", u"Ann (the \"first\") \\ more)"},
        {"family", u"Caf\u00E9 \u4E2D\u6587"},
        {"agree", u"Off"},
        {"colour", u"blue"},
        {"pet", u"fish"},
    };
    for (const auto& fill : fills) {
        forms::TqzPDFormField* field = forms::FindFormField(doc, fill.name);
        ASSERT_NE(field, nullptr) << fill.name;
        field->SetValue(fill.value);
    }
    const fs::path fdf = dir.File("values.fdf");
    ASSERT_TRUE(doc.ExportToFDF(fdf));
    const fs::path filled = dir.File("filled.pdf");
    document::TqzPDSaveFlags flags;
    flags.Full = true;
    doc.SaveDocument(filled, flags);

    const fs::path byPdftk = dir.File("by-pdftk.pdf");
    const testing::RunResult fill =
        testing::RunProgram({"pdftk", form.string(), "fill_form", fdf.string(), "output", byPdftk.string()});
    ASSERT_TRUE(fill.Succeeded()) << fill.Describe() << "\n" << platform::ReadFileBytes(fdf);
    EXPECT_TRUE(testing::QpdfCheckPasses(byPdftk));

    for (const char* reader : {"pdftk", "pypdf"}) {
        SCOPED_TRACE(reader);
        const std::vector<std::string> expected = FieldsReadBy(reader, filled);
        EXPECT_EQ(FieldsReadBy(reader, byPdftk), expected) << platform::ReadFileBytes(fdf);
        // The fill really changed the form: the original reads otherwise.
        EXPECT_NE(FieldsReadBy(reader, form), expected);
    }
}

// Fields below a parent: the export names them in full, so pdftk finds them.
TEST(FdfExport, NestedFieldsAreFilledByTheirFullNames) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_FORM_READERS();
    testing::TempDir dir("qz-fdf-nested");
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) "
             "/DR << /Font << /Helv 7 0 R >> >> >> >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R 8 0 R] >>");
    b.Set(4, "<< /T (person) /Kids [5 0 R 6 0 R] >>");
    for (int32_t i : {5, 6}) {
        b.Set(i, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(i == 5 ? "given" : "family") +
                     ") /Parent 4 0 R /P 3 0 R /Rect [10 " + std::to_string(i * 20) + " 200 " +
                     std::to_string(i * 20 + 15) + "] /DA (/Helv 10 Tf 0 g) /V (old) >>");
    }
    b.Set(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // A list box that takes several entries.
    b.Set(8, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (pick) /P 3 0 R /Rect [10 10 200 60] "
             "/DA (/Helv 10 Tf 0 g) /Opt [(a) (b) (c)] /V (b) >>");
    const fs::path form = dir.Write("nested.pdf", b.Write());

    forms::RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(form);
    for (const char* name : {"person.given", "person.family"}) {
        forms::TqzPDFormField* field = forms::FindFormField(doc, name);
        ASSERT_NE(field, nullptr) << name;
        field->SetValue(name[7] == 'g' ? u"Ann" : u"Lee");
    }
    forms::TqzPDFormField* pick = forms::FindFormField(doc, "pick");
    ASSERT_NE(pick, nullptr);
    pick->SetValue(u"a\r\nc");
    const fs::path fdf = dir.File("values.fdf");
    ASSERT_TRUE(doc.ExportToFDF(fdf));
    const fs::path byPdftk = dir.File("by-pdftk.pdf");
    const testing::RunResult fill =
        testing::RunProgram({"pdftk", form.string(), "fill_form", fdf.string(), "output", byPdftk.string()});
    ASSERT_TRUE(fill.Succeeded()) << fill.Describe();
    EXPECT_EQ(FieldsReadBy("pdftk", byPdftk),
              (std::vector<std::string>{"person.family\tTx\tLee", "person.given\tTx\tAnn", "pick\tCh\ta|c"}))
        << platform::ReadFileBytes(fdf);
}

}  // namespace
}  // namespace qz::integration
