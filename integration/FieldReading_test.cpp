// Form fields read from files other programs made: for every terminal field,
// what the field model reports (full name, kind, value, flags, options,
// widget colours) equals what pypdf's get_fields() reads from the same file
// (form_facts.py details), the values the field-tree walk hands down (/DA,
// /DV, /Ff, /V and the font /DA names) equal what the field takes from
// itself or its nearest ancestor as pypdf reads them (form_facts.py
// inherited), and the fields tool prints the same names, kinds and values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/PDArray.h"
#include "content/fonts/qzFont.h"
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
        if (i > 0) text += ',';
        text += buffer;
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
                if (i > 0) {
                    shown += '|';
                    exported += '|';
                }
                shown += Wide(choice->GetOptions(i));
                exported += Wide(choice->GetExportOptions(i));
            }
        }
        facts.push_back(Escape(platform::CodePageToUtf8(field.GetFullQualifiedName())) + "\t" +
                        std::string(FormFieldTypeName(field.GetFormFieldType())) + "\t" + Wide(field.GetValue()) + "\t" +
                        std::to_string(field.GetFlag()) + "\t" + shown + "\t" + exported + "\t" +
                        Colour(field.GetBackGroundColor()) + "\t" + Colour(field.GetBorderColor()));
    }
    return facts;
}

std::vector<std::string> PypdfInherited(const fs::path& pdf) {
    const testing::RunResult run =
        testing::RunProgram({"/usr/bin/python3", FormFactsScript().string(), "inherited", pdf.string()});
    if (!run.Succeeded()) throw testing::ToolError("form_facts.py: " + run.Describe());
    return Lines(run.out);
}

// Bytes as form_facts.py inherited writes them.
std::string RawEscape(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            text += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
            text += buffer;
        }
    }
    return text;
}

// A font record as "name style size": style b, i, bi or -; size in the
// record's pixels, or "auto".
std::string FontRecordText(const std::string& name, bool bold, bool italic, const std::string& size) {
    const std::string style = bold && italic ? "bi" : bold ? "b" : italic ? "i" : "-";
    return name + " " + style + " " + size;
}

// What the field's font record should hold for the font pypdf's side read
// from /DA ("BaseFont size"): the name up to "," or "-", Bold and Italic from
// the name, the size in screen pixels (4/3 of the points, halves to even),
// a size of 0 meaning sized to fit.
std::string ExpectedFontRecord(const std::string& column) {
    if (column == "-") return "Arial - 8";
    const size_t blank = column.rfind(' ');
    const std::string base = column.substr(0, blank);
    const double points = std::stod(column.substr(blank + 1));
    const auto pixels = static_cast<int64_t>(std::nearbyint(points * 4.0 / 3.0));
    return FontRecordText(base.substr(0, base.find_first_of(",-")), base.find("Bold") != std::string::npos,
                          base.find("Italic") != std::string::npos, pixels == 0 ? "auto" : std::to_string(pixels));
}

// The inherited values the walk handed each terminal field, as pypdf's side
// prints them, the font column as ExpectedFontRecord gives it.
std::vector<std::string> ModelInherited(const fs::path& pdf) {
    filters::RegisterFilters();
    RegisterFormsFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(pdf);
    std::vector<std::string> facts;
    for (core::TqzPDElement* element : doc.GetCatalog()->GetFormFieldList()) {
        auto& field = dynamic_cast<TqzPDFormField&>(*element);
        if (!IsTerminal(field)) continue;
        const document::TqzFormFieldVals& values = field.GetFieldRec();
        const content::TqzFont& font = field.GetFont();
        facts.push_back(Escape(platform::CodePageToUtf8(field.GetFullQualifiedName())) + "\t" +
                        RawEscape(values.DAValue) + "\t" + Wide(field.GetValue()) + "\t" +
                        RawEscape(values.DefaultValue) + "\t" + std::to_string(field.GetFlag()) + "\t" +
                        FontRecordText(font.GetName(), (font.GetStyle() & platform::fsBold) != 0,
                                       (font.GetStyle() & platform::fsItalic) != 0,
                                       font.GetAutoSize() ? "auto" : std::to_string(font.GetSize())));
    }
    return facts;
}

void ExpectInheritedAsPypdf(const fs::path& pdf, size_t atLeast) {
    std::vector<std::string> expected = PypdfInherited(pdf);
    for (std::string& line : expected) {
        const size_t last = line.rfind('\t');
        line = line.substr(0, last + 1) + ExpectedFontRecord(line.substr(last + 1));
    }
    const std::vector<std::string> actual = ModelInherited(pdf);
    ASSERT_GE(expected.size(), atLeast) << pdf;
    ASSERT_EQ(actual.size(), expected.size()) << pdf;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << pdf << " field " << i;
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
                             "-output-directory=" + dir.Path().string(), tex.string()});
    ASSERT_TRUE(result.Succeeded()) << result.Describe();
    ExpectModelReadsAsPypdf(dir.File("form.pdf"), 10);
    ExpectInheritedAsPypdf(dir.File("form.pdf"), 10);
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
    ExpectInheritedAsPypdf(pdf, 6);
}

// Values a field takes from its ancestors: a typed parent whose /DA, /V,
// /DV and /Ff its named kids inherit, one kid overriding /DA with a font of
// the parent's own /DR at a real size, another a bold italic font at size 0
// (sized to fit), and a field whose /DA sets its colour first and names a
// font no /DR has.
std::string InheritingForm() {
    testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R 9 0 R] /DA (/Helv 9 Tf 0 g) "
             "/DR << /Font << /Helv 10 0 R /HeBI 11 0 R >> >> >> >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>");
    b.Set(4, "<< /T (addr) /FT /Tx /Ff 4096 /V (Rua Nova) /DV (Rua) /DA (/Helv 12 Tf 0 0 1 rg) "
             "/DR << /Font << /Cour 12 0 R >> >> /Kids [5 0 R 6 0 R 7 0 R] >>");
    b.Set(5, "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 4 0 R /T (street) /Rect [10 10 200 30] >>");
    b.Set(6, "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 4 0 R /T (town) /DA (/Cour 10.5 Tf 0 g) "
             "/Rect [10 40 200 60] >>");
    b.Set(7, "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 4 0 R /T (zip) /DA (/HeBI 0 Tf 0 g) /Ff 0 "
             "/DV <FEFF0031> /Rect [10 70 200 90] >>");
    b.Set(8, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T (plain) /FT /Tx /DA (0 0 1 rg /Zz 8 Tf) /Rect [10 100 200 120] >>");
    b.Set(9, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T (yes) /FT /Btn /V /On /DV /On /Rect [10 130 20 140] "
             "/AP << /N << /On 13 0 R /Off 13 0 R >> >> >>");
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldItalic >>");
    b.Set(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    b.Set(13, "<< >>");
    return b.Write();
}

TEST(FieldReading, InheritedValuesReadAsPypdfReadsThem) {
    QZ_REQUIRE_PYPDF();
    testing::TempDir dir("qz-field-inherit");
    const fs::path pdf = dir.Write("inherit.pdf", InheritingForm());
    ExpectInheritedAsPypdf(pdf, 5);
    ExpectModelReadsAsPypdf(pdf, 5);
}

}  // namespace
}  // namespace qz::integration
