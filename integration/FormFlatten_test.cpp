// A form LaTeX made (text fields, a check box, radio buttons, a combo box,
// on two pages) worked on through the component: fields numbered, found,
// filled, removed and exported as outside readers see them; then filled and
// flattened, after which no reader finds a field or a widget and each page
// renders as the filled form did.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "integration/FormFacts.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using component::TqzPDFDocument;

constexpr const char* kLatexForm = R"(\documentclass{article}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=given,value={Ann}]{Given}\par
\TextField[name=family,value={Lee}]{Family}\par
\CheckBox[name=agree,checked]{Agree}\par
\CheckBox[name=spam]{Spam}\par
\ChoiceMenu[combo,name=colour,default=green]{Colour}{red,green,blue}\par
\ChoiceMenu[radio,name=pet,default=cat]{Pet}{dog,cat,fish}\par
\newpage
\TextField[name=notes,value={Second page}]{Notes}\par
\CheckBox[name=late,checked]{Late}
\end{Form}
\end{document}
)";

fs::path MakeForm(const testing::TempDir& dir) {
    const fs::path tex = dir.Write("form.tex", kLatexForm);
    const testing::RunResult latex =
        testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                             "-output-directory=" + dir.Path().string(), tex.string()});
    if (!latex.Succeeded()) throw testing::ToolError("pdflatex: " + latex.Describe());
    return dir.File("form.pdf");
}

std::string NameOf(const std::string& line) { return line.substr(0, line.find('\t')); }

std::set<std::string> NamesReadBy(const std::string& reader, const fs::path& file) {
    std::set<std::string> names;
    for (const std::string& line : FieldsReadBy(reader, file)) names.insert(NameOf(line));
    return names;
}

// The value `reader` gives the field `name`, "" when it lists none.
std::string ValueReadBy(const std::string& reader, const fs::path& file, const std::string& name) {
    for (const std::string& line : FieldsReadBy(reader, file)) {
        if (NameOf(line) == name) return line.substr(line.rfind('\t') + 1);
    }
    return "";
}

// pypdf's count of the form's fields and of the pages' widget annotations.
std::string FieldsAndWidgets(const fs::path& file) {
    const testing::RunResult run = testing::RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys, pypdf\n"
         "r = pypdf.PdfReader(sys.argv[1])\n"
         "form = r.trailer['/Root'].get('/AcroForm')\n"
         "fields = len(form.get_object().get('/Fields', [])) if form is not None else 0\n"
         "widgets = [a.get_object() for p in r.pages for a in (p.get('/Annots') or [])\n"
         "           if a.get_object().get('/Subtype') == '/Widget']\n"
         "print(fields, len(widgets))\n"
         "for w in widgets: print(w.get('/T'), w.get('/Parent', {}).get('/T'), w.get('/Rect'))\n",
         file.string()});
    if (!run.Succeeded()) throw testing::ToolError("pypdf: " + run.Describe());
    return run.out;
}

void Save(TqzPDFDocument& component, const fs::path& path) { component.SaveToFile(path, false, false); }

TEST(FormFlatten, FieldOperationsThroughTheComponentAgreeWithOutsideReaders) {
    QZ_REQUIRE_TOOLS("pdflatex", "qpdf");
    QZ_REQUIRE_FORM_READERS();
    testing::TempDir dir("qz-form-operations");
    const fs::path form = MakeForm(dir);

    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(form, ""));
    // Numbered across both pages; the radio buttons LaTeX writes are three
    // fields of one name, which the readers list once.
    const int32_t count = component.GetFormFieldCount();
    std::set<std::string> names;
    for (int32_t n = 1; n <= count; ++n) names.insert(component.GetFormFieldName(n));
    EXPECT_EQ(names, NamesReadBy("pypdf", form));
    EXPECT_EQ(component.GetFormFieldName(count - 1), "notes");
    EXPECT_EQ(component.GetFormField(count)->GetPageNum(), 2);

    // Found by number and by name.
    const int32_t colour = component.GetFieldIndexOf("colour");
    ASSERT_GT(colour, 0);
    EXPECT_EQ(component.GetFormField(colour)->GetFieldName(), "colour");
    EXPECT_EQ(component.GetFormField("GIVEN")->GetFieldValue(), "Ann");

    // Filled, and one removed.
    component.SetFormFields({"given=Zoe", "colour=blue", "spam=Yes", "agree=Off"});
    component.RemoveFormField("family");
    const fs::path fdf = dir.File("values.fdf");
    component.ExportFDFDataTo(fdf.string());
    const fs::path filled = dir.File("filled.pdf");
    Save(component, filled);
    EXPECT_TRUE(testing::QpdfCheck(filled).ok) << testing::QpdfCheck(filled).output;
    for (const char* reader : {"pypdf", "pdftk"}) {
        EXPECT_EQ(ValueReadBy(reader, filled, "given"), "Zoe") << reader;
        EXPECT_EQ(ValueReadBy(reader, filled, "colour"), "blue") << reader;
        EXPECT_EQ(ValueReadBy(reader, filled, "spam"), "Yes") << reader;
        EXPECT_EQ(ValueReadBy(reader, filled, "agree"), "Off") << reader;
        EXPECT_EQ(NamesReadBy(reader, filled).count("family"), 0U) << reader;
    }

    // The export fills a fresh copy of the form through pdftk.
    const fs::path refilled = dir.File("refilled.pdf");
    const testing::RunResult pdftk =
        testing::RunProgram({"pdftk", form.string(), "fill_form", fdf.string(), "output", refilled.string()});
    ASSERT_TRUE(pdftk.Succeeded()) << pdftk.Describe();
    EXPECT_EQ(ValueReadBy("pdftk", refilled, "given"), "Zoe");
    EXPECT_EQ(ValueReadBy("pdftk", refilled, "colour"), "blue");
}

TEST(FormFlatten, FlattenedFormKeepsNoFieldAndRendersAsTheFilledForm) {
    QZ_REQUIRE_TOOLS("pdflatex", "qpdf", "pdftoppm");
    QZ_REQUIRE_FORM_READERS();
    testing::TempDir dir("qz-form-flatten");
    const fs::path form = MakeForm(dir);

    const fs::path filled = dir.File("filled.pdf");
    {
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(form, ""));
        component.GetFormFieldCount();
        component.SetFormFields({"given=Zoe", "colour=blue", "notes=Flattened text"});
        Save(component, filled);
    }
    const fs::path flat = dir.File("flat.pdf");
    {
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(filled, ""));
        component.FlattenFormFieldsOnPage("");
        EXPECT_EQ(component.GetFormFieldCount(), 0);
        Save(component, flat);
    }

    const testing::QpdfCheckResult check = testing::QpdfCheck(flat);
    EXPECT_TRUE(check.ok) << check.output;
    EXPECT_NE(FieldsAndWidgets(filled), "0 0\n");
    EXPECT_EQ(FieldsAndWidgets(flat), "0 0\n");
    EXPECT_TRUE(FieldsReadBy("pypdf", flat).empty());

    constexpr int32_t kDpi = 72;
    const std::vector<testing::GrayImage> before = testing::RenderPagesGray(filled, kDpi);
    const std::vector<testing::GrayImage> after = testing::RenderPagesGray(flat, kDpi);
    ASSERT_EQ(before.size(), 2U);
    ASSERT_EQ(after.size(), before.size());
    for (size_t page = 0; page < before.size(); ++page) {
        EXPECT_LT(testing::MeanGreyDifference(before[page], after[page]), 1.0) << "page " << page + 1;
    }
    // The values are on the pages now, as page text.
    const std::string text = testing::PdfToText(flat);
    EXPECT_NE(text.find("Zoe"), std::string::npos) << text;
    EXPECT_NE(text.find("Flattened text"), std::string::npos) << text;
}

}  // namespace
}  // namespace qz::integration
