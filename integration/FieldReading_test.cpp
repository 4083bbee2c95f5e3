// Form fields read from files other programs made: for every terminal field,
// what the field model reports (full name, kind, value, flags, options,
// widget colours) equals what pypdf's get_fields() reads from the same file
// (form_facts.py details), and the fields tool prints the same names, kinds and
// values.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "filters/Registration.h"
#include "forms/FormsSetup.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "integration/Fixtures.h"
#include "integration/FormFacts.h"
#include "platform/CodePage.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using namespace qz::forms;

fs::path FormFactsScript() { return fs::path(QZ_PDF_FACTS_SCRIPT).parent_path() / "form_facts.py"; }

#define QZ_REQUIRE_PYPDF()                                                                   \
    do {                                                                                     \
        if (!HavePypdf()) {                                                                  \
            if (::qz::testing::MissingToolsMustFail()) FAIL() << "python3-pypdf is missing"; \
            GTEST_SKIP() << "python3-pypdf is not installed";                                \
        }                                                                                    \
    } while (false)

std::vector<std::string> PypdfFacts(const fs::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", FormFactsScript().string(), "details", pdf.string()});
    if (!run.Succeeded()) throw testing::ToolError("form_facts.py: " + run.Describe());
    return Lines(run.out);
}

// As form_facts.py details writes text.
std::string Escape(const std::string& utf8) {
    std::string text;
    for (const char c : utf8) {
        switch (c) {
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        default: text += c;
        }
    }
    return text;
}

std::string Wide(const std::u16string& text) { return Escape(platform::Utf16ToUtf8(text)); }

std::string Colour(const TqzPDColorValue& colour) {
    int count = 0;
    switch (colour.ColorSpace) {
    case TqzPDColorSpaceType::Transparent: return "-";
    case TqzPDColorSpaceType::DeviceGray: count = 1; break;
    case TqzPDColorSpaceType::DeviceRGB: count = 3; break;
    case TqzPDColorSpaceType::DeviceCMYK: count = 4; break;
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", colour.Value[i]);
        text += (i > 0 ? "," : "") + std::string(buffer);
    }
    return text;
}


bool IsTerminal(TqzPDFormField& field) {
    const core::TqzPDBaseObject* kids = field.GetDict()->LookUp("Kids");
    if (kids == nullptr || !kids->IsArray()) return true;
    const auto& array = static_cast<const core::TqzPDArray&>(*kids);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const core::TqzPDBaseObject* kid = array.Get(i);
        if (kid != nullptr && kid->IsDict() && static_cast<const core::TqzPDDictionary*>(kid)->LookUp("T") != nullptr) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> ModelFacts(const fs::path& pdf) {
    filters::RegisterFilters();
    RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(pdf);
    std::vector<std::string> facts;
    for (core::TqzPDElement* element : doc.GetCatalog()->GetFormFieldList()) {
        auto& field = dynamic_cast<TqzPDFormField&>(*element);
        if (!IsTerminal(field)) continue;
        std::string shown;
        std::string exported;
        if (auto* choice = dynamic_cast<TqzPDFormChoiceBox*>(&field)) {
            for (int32_t i = 0; i < choice->GetOptionCount(); ++i) {
                shown += (i > 0 ? "|" : "") + Wide(choice->GetOptions(i));
                exported += (i > 0 ? "|" : "") + Wide(choice->GetExportOptions(i));
            }
        }
        facts.push_back(Escape(platform::CodePageToUtf8(field.GetFullQualifiedName())) + "\t" +
                        std::string(FormFieldTypeName(field.GetFormFieldType())) + "\t" + Wide(field.GetValue()) + "\t" +
                        std::to_string(field.GetFlag()) + "\t" + shown + "\t" + exported + "\t" +
                        Colour(field.GetBackGroundColor()) + "\t" + Colour(field.GetBorderColor()));
    }
    return facts;
}

// The first three columns of pypdf's facts: what the fields tool prints.
std::vector<std::string> ToolColumns(const std::vector<std::string>& facts) {
    std::vector<std::string> columns;
    for (const std::string& line : facts) {
        const size_t second = line.find('\t', line.find('\t') + 1);
        columns.push_back(line.substr(0, line.find('\t', second + 1)));
    }
    return columns;
}

void ExpectModelReadsAsPypdf(const fs::path& pdf, size_t atLeast) {
    const std::vector<std::string> expected = PypdfFacts(pdf);
    const std::vector<std::string> actual = ModelFacts(pdf);
    ASSERT_GE(expected.size(), atLeast) << pdf;
    ASSERT_EQ(actual.size(), expected.size()) << pdf;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << pdf << " field " << i;

    const testing::RunResult tool = testing::RunProgram({QZ_FIELDS_TOOL, pdf.string()});
    ASSERT_TRUE(tool.Succeeded()) << tool.Describe();
    EXPECT_EQ(Lines(tool.out), ToolColumns(expected)) << pdf;
}

// Every kind hyperref makes, with values, flags, options and colours.
constexpr const char* kLatexForm = R"(\documentclass{article}
\usepackage{xcolor}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=given,value={Ann Lee},width=4cm,backgroundcolor={1 1 0},bordercolor={0 0 1}]{Given}\par
\TextField[name=notes,multiline=true,height=2cm,value={x},readonly]{Notes}\par
\TextField[name=secret,password=true,maxlen=8]{Secret}\par
\CheckBox[name=agree,checked]{Agree}\par
\CheckBox[name=spam,backgroundcolor={[gray]{0.5}},bordercolor={[cmyk]{0,0,0,1}}]{Spam}\par
\ChoiceMenu[combo,name=colour,default=green]{Colour}{red,green=g,blue}\par
\ChoiceMenu[combo,edit,name=city,value={Porto}]{City}{Lisboa,Porto}\par
\ChoiceMenu[name=size,default=M,height=1cm]{Size}{S,M,L}\par
\ChoiceMenu[radio,name=pet,default=cat]{Pet}{dog,cat,fish}\par
\PushButton[name=go,onclick={app.alert('hi')}]{Go}
\end{Form}
\end{document}
)";

TEST(FieldReading, LatexFormReadsAsPypdfReadsIt) {
    QZ_REQUIRE_TOOLS("pdflatex");
    QZ_REQUIRE_PYPDF();
    testing::TempDir dir("qz-field-latex");
    const fs::path tex = dir.Write("form.tex", kLatexForm);
    const testing::RunResult result =
        testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                             "-output-directory=" + dir.Path().string(), tex.string()},
                            std::chrono::seconds(120));
    ASSERT_TRUE(result.Succeeded()) << result.Describe();
    ExpectModelReadsAsPypdf(dir.File("form.pdf"), 10);
}

// A field tree as other producers write it: names through parents (one in
// UTF-16 with a lower-case byte-order mark), a radio group whose widgets are
// kids with their own /MK, a multiple choice, grey and CMYK colours, a
// signature field, UTF-16 and 8-bit values (bytes that read alike in
// Windows-1252, which the model takes 8-bit text in, and in PDFDocEncoding,
// which pypdf applies).
std::string HandmadeForm() {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R 10 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) >> >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 9 0 R 11 0 R 12 0 R] >>");
    b.Set(4, "<< /T (person) /Kids [5 0 R 6 0 R 7 0 R] >>");
    b.Set(5, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /T <feff006e0061006d0065> /FT /Tx /V (caf\\351) "
             "/Rect [10 10 100 30] /MK << /BG [0.5] /BC [0 0 0 1] >> >>");
    b.Set(6, "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /T (tags) /FT /Ch /Ff 2097152 "
             "/Opt [[(a) (Alpha)] (b) [(c) <4365>]] /V [(a) (c)] /Rect [10 40 100 90] >>");
    b.Set(7, "<< /Parent 4 0 R /T (ok) /FT /Btn /Ff 3 /V /On /AP << /N << /On 13 0 R /Off 13 0 R >> >> >>");
    b.Set(8, "<< /T (choice) /FT /Btn /Ff 49152 /V /B /Kids [9 0 R 11 0 R] >>");
    b.Set(9, "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /Rect [10 100 20 110] /MK << /BG [1 0 0] >> "
             "/AP << /N << /A 13 0 R /Off 13 0 R >> >> >>");
    b.Set(11, "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /B /Rect [30 100 40 110] "
              "/AP << /N << /B 13 0 R /Off 13 0 R >> >> >>");
    b.Set(10, "<< /T (sig) /FT /Sig >>");
    b.Set(12, "<< /Type /Annot /Subtype /Widget /T (note) /FT /Tx /V <FEFF00680069000D004C> /Ff 4096 "
              "/Rect [10 120 100 140] >>");
    b.Set(13, "<< >>");
    return b.Write();
}

TEST(FieldReading, HandmadeTreeReadsAsPypdfReadsIt) {
    QZ_REQUIRE_PYPDF();
    testing::TempDir dir("qz-field-tree");
    const fs::path pdf = dir.Write("tree.pdf", HandmadeForm());
    ExpectModelReadsAsPypdf(pdf, 6);
}

}  // namespace
}  // namespace qz::integration
