// Form fields removed from a file LaTeX made, by position and by name:
// qpdf finds the saved file sound, pypdf and pdftk read exactly the fields
// left, and nothing in /Fields, the parents' /Kids, the pages' /Annots or
// /CO refers to an object that was left out.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "integration/FormFacts.h"
#include "testing/FormReferences.h"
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
\CheckBox[name=agree,checked]{Agree}\par
\ChoiceMenu[combo,name=colour,default=green]{Colour}{red,green,blue}\par
\ChoiceMenu[radio,name=pet,default=cat]{Pet}{dog,cat,fish}\par
\TextField[name=notes,value={x}]{Notes}
\end{Form}
\end{document}
)";

// The names of the fields a reader lists, in its sorted order.
std::vector<std::string> Names(const std::vector<std::string>& facts) {
    std::vector<std::string> names;
    for (const std::string& line : facts) names.push_back(line.substr(0, line.find('\t')));
    return names;
}

TEST(FieldRemoval, LatexFormKeepsExactlyTheFieldsLeftAndNoDanglingReference) {
    QZ_REQUIRE_TOOLS("pdflatex", "qpdf");
    QZ_REQUIRE_FORM_READERS();
    testing::TempDir dir("qz-field-removal");
    const fs::path tex = dir.Write("form.tex", kLatexForm);
    const testing::RunResult latex =
        testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                             "-output-directory=" + dir.Path().string(), tex.string()});
    ASSERT_TRUE(latex.Succeeded()) << latex.Describe();
    ASSERT_EQ(Names(FieldsReadBy("pypdf", dir.File("form.pdf"))),
              (std::vector<std::string>{"agree", "colour", "family", "given", "notes", "pet"}));

    forms::RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(dir.File("form.pdf"));
    ASSERT_EQ(forms::GetFormFieldCount(doc, 1), 6);
    // By name: a text field and the radio button with its kid widgets; by
    // position: the field now second on the page.
    forms::RemoveFormField(doc, 1, "given");
    forms::RemoveFormField(doc, 1, "pet");
    forms::TqzPDFormField* second = forms::GetFormField(doc, 1, 2);
    ASSERT_NE(second, nullptr);
    const std::string secondName = second->GetFieldName();
    forms::RemoveFormField(doc, 1, 2);
    EXPECT_EQ(forms::GetFormFieldCount(doc, 1), 3);

    const fs::path out = dir.File("removed.pdf");
    document::TqzPDSaveFlags flags;
    flags.Full = true;
    doc.SaveDocument(out, flags);
    EXPECT_TRUE(testing::QpdfCheckPasses(out));

    std::vector<std::string> left = {"agree", "colour", "family", "notes"};
    std::erase(left, secondName);
    ASSERT_EQ(left.size(), 3U) << secondName;
    EXPECT_EQ(Names(FieldsReadBy("pypdf", out)), left);
    EXPECT_EQ(Names(FieldsReadBy("pdftk", out)), left);

    if (!testing::HavePikepdf()) return;
    EXPECT_EQ(testing::FormReferenceFacts(out), "[] 3\n");
}

}  // namespace
}  // namespace qz::integration
