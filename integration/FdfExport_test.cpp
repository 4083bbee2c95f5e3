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
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLatexForm = R"(\documentclass{article}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=given,value={Ann}]{Given}\par
\TextField[name=family,value={Lee}]{Family}\par
\TextField[name=untouched,value={same}]{Same}\par
\CheckBox[name=agree,checked]{Agree}\par
\ChoiceMenu[combo,name=colour,default=green]{Colour}{red,green,blue}\par
\ChoiceMenu[radio,name=pet,default=cat]{Pet}{dog,cat,fish}\par
\PushButton[name=go]{Go}
\end{Form}
\end{document}
)";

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

}  // namespace
}  // namespace qz::integration
