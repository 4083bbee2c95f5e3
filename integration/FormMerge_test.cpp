// Forms through merges of whole files, as the merge window does them: two
// files whose fields have the same names, merged either way round, keep
// every field with its value (the second file's top fields renamed), as
// pypdf, pdftk and our own model read them; a file signed by bench/sign
// merges as a source without error, and its copied signature no longer
// verifies in the merged file.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/tests/SigningTestSupport.h"
#include "integration/Fixtures.h"
#include "platform/CodePage.h"
#include "integration/FormFacts.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using integration::FieldsReadBy;
using integration::MergeLikeTheWindow;


// One page with a text field, a check box, a combo box and a text field
// under a parent "person", each with a value.
std::string FormFile(const std::string& marker, const std::string& name, bool agree, const std::string& colour,
                     const std::string& city) {
    testing::PdfBuilder b = testing::MinimalDocument(1, marker);
    // Objects 1 and 4 are overwritten so that the catalog carries the AcroForm and the page lists
    // the widgets. /Fields names only the top fields 100 to 103, so city (104) is reached through
    // its parent.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [100 0 R 101 0 R 102 0 R 103 0 R] "
             "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 110 0 R /ZaDb 111 0 R >> >> >> >>");
    // /Annots lists 104 and not 103: person has no widget of its own, only its kid city does.
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [100 0 R 101 0 R 102 0 R 104 0 R] >>");
    // Each field is merged with its widget annotation, so these keys go into every field
    // dictionary; /P points back at page 4 and /F 4 sets the print flag.
    const std::string widget = " /Type /Annot /Subtype /Widget /P 4 0 R /F 4 ";
    b.Set(100, "<< /FT /Tx /T (name) /V (" + name + ")" + widget + "/Rect [72 700 272 720] >>");
    // /V and /AS take the same state, and each state names one of the two appearance streams 105
    // and 106.
    const std::string state = agree ? "/Yes" : "/Off";
    b.Set(101, "<< /FT /Btn /T (agree) /V " + state + " /AS " + state + widget +
                   "/Rect [72 660 92 680] /AP << /N << /Yes 105 0 R /Off 106 0 R >> >> >>");
    // /Ff 131072 is bit 18, the combo flag, so this choice field is a combo box whose value is
    // expected to be Red or Blue.
    b.Set(102, "<< /FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Blue)] /V (" + colour + ")" + widget +
                   "/Rect [72 620 272 640] >>");
    // person has no /FT and only kids, so readers list its kid alone, under the full name
    // person.city.
    b.Set(103, "<< /T (person) /Kids [104 0 R] >>");
    b.Set(104, "<< /FT /Tx /T (city) /Parent 103 0 R /V (" + city + ")" + widget + "/Rect [72 580 272 600] >>");
    // Both appearance streams are empty forms the size of the 20 by 20 check box.
    b.Set(105, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream");
    b.Set(106, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream");
    // 110 and 111 back the /Helv and /ZaDb names in the AcroForm's /DR; /DA draws field text in
    // Helv.
    b.Set(110, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Set(111, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    return b.Write();
}

// What both readers print for the two forms merged first then second.
std::vector<std::string> Expected(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    // The first file's lines are kept unchanged, because only the second file's fields are
    // renamed.
    std::vector<std::string> all = first;
    for (const std::string& line : second) {
        // The second file's top fields take the first free "_1" name.
        const size_t dot = line.find_first_of(".\t");
        all.push_back(line.substr(0, dot) + "_1" + line.substr(dot));
    }
    // Sorted so that it compares with FieldsReadBy, which sorts its lines too.
    std::sort(all.begin(), all.end());
    return all;
}

// Each test gets a fresh temporary directory, which receives every source it writes and every
// merge output.
class FormMerge : public ::testing::Test {
protected:
    testing::TempDir dir_{"qz-form-merge"};
};

TEST_F(FormMerge, SameNamedFieldsKeepTheirValuesEitherWayRound) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_FORM_READERS();
    const fs::path alice = dir_.Write("alice.pdf", FormFile("A", "Alice", true, "Red", "Oslo"));
    const fs::path bob = dir_.Write("bob.pdf", FormFile("B", "Bob", false, "Blue", "Lima"));
    // Listed in sorted order, as FieldsReadBy returns them, so the vectors compare directly.
    const std::vector<std::string> aliceFields = {"agree\tBtn\tYes", "colour\tCh\tRed", "name\tTx\tAlice",
                                                  "person.city\tTx\tOslo"};
    const std::vector<std::string> bobFields = {"agree\tBtn\tOff", "colour\tCh\tBlue", "name\tTx\tBob",
                                                "person.city\tTx\tLima"};
    // The sources read as written, so that the readers are seen to agree.
    ASSERT_EQ(FieldsReadBy("pypdf", alice), aliceFields);

    // One merge direction: its trace label, the input files in order, and the lines both readers
    // must print.
    struct Order {
        const char* what;
        std::vector<fs::path> inputs;
        std::vector<std::string> expected;
    };
    const std::vector<Order> orders = {
        {"alice then bob", {alice, bob}, Expected(aliceFields, bobFields)},
        {"bob then alice", {bob, alice}, Expected(bobFields, aliceFields)},
    };
    forms::RegisterFormsFactories();
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        // Both orders write the same merged.pdf, so each pass overwrites the previous result
        // before reading it.
        const fs::path merged = dir_.File("merged.pdf");
        MergeLikeTheWindow(order.inputs, merged);
        EXPECT_TRUE(testing::QpdfCheckPasses(merged));
        // Exact equality means no field is lost or added, and each of the second file's renamed
        // fields keeps its own value.
        EXPECT_EQ(FieldsReadBy("pypdf", merged), order.expected);
        EXPECT_EQ(FieldsReadBy("pdftk", merged), order.expected);

        // Our own model finds each field by its full name with its value.
        document::TqzPDDocument doc;
        doc.LoadDocument(merged);
        // Each line splits back into its full name (before the first tab) and its value (after the
        // last tab): "person_1.city\tTx\tOslo" gives person_1.city and Oslo.
        for (const std::string& line : order.expected) {
            const size_t tab = line.find('\t');
            const std::string name = line.substr(0, tab);
            const std::string value = line.substr(line.rfind('\t') + 1);
            forms::TqzPDFormField* field = forms::FindFormField(doc, name);
            // ASSERT ends the test on a missing field, so the dereference below never sees null.
            ASSERT_NE(field, nullptr) << name;
            // GetValue gives UTF-16 text, converted to UTF-8 to compare with the reader's value.
            EXPECT_EQ(platform::Utf16ToUtf8(field->GetValue()), value) << name;
        }
    }
}

// A hyperref form of every kind it makes, with `given` as the text value
// and the other choices as named.
std::string LatexForm(const std::string& given, const std::string& agree, const std::string& colour,
                      const std::string& pet) {
    // `agree` is spliced straight into the option list, so it must be empty or start with a comma,
    // as ",checked" does.
    return R"(\documentclass{article}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=given,value={)" + given + R"(},width=4cm]{Given}\par
\CheckBox[name=agree)" + agree + R"(]{Agree}\par
\ChoiceMenu[combo,name=colour,default=)" + colour + R"(]{Colour}{red,green,blue}\par
\ChoiceMenu[name=size,default=M,height=1cm]{Size}{S,M,L}\par
\ChoiceMenu[radio,name=pet,default=)" + pet + R"(]{Pet}{dog,cat,fish}\par
\end{Form}
\end{document}
)";
}

TEST_F(FormMerge, LatexFormsOfTheSameFieldsMergeEitherWayRound) {
    QZ_REQUIRE_TOOLS("pdflatex", "qpdf");
    QZ_REQUIRE_FORM_READERS();
    const auto compile = [&](const std::string& name, const std::string& source) {
        const fs::path tex = dir_.Write(name + ".tex", source);
        const testing::RunResult run =
            testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                                 "-output-directory=" + dir_.Path().string(), tex.string()});
        // A failed run is recorded with ADD_FAILURE rather than ending the test, and the path it
        // would have written is still returned.
        if (!run.Succeeded()) ADD_FAILURE() << run.Describe();
        return dir_.File(name + ".pdf");
    };
    // The sources differ in text, check box, combo and radio values; size stays at its default M
    // in both.
    const fs::path first = compile("first", LatexForm("Ann Lee", ",checked", "green", "cat"));
    const fs::path second = compile("second", LatexForm("Bo Ek", "", "blue", "fish"));
    forms::RegisterFormsFactories();
    // Each pair is one merge order, with `a` placed first.
    for (const auto& [a, b] : {std::pair{first, second}, std::pair{second, first}}) {
        SCOPED_TRACE(a.filename().string() + " first");
        const fs::path merged = dir_.File("merged.pdf");
        MergeLikeTheWindow({a, b}, merged);
        EXPECT_TRUE(testing::QpdfCheckPasses(merged));
        for (const char* reader : {"pypdf", "pdftk"}) {
            SCOPED_TRACE(reader);
            // Expected is built from each reader's own view of the two sources, so the check holds
            // whatever type or value text a reader prints for hyperref's fields.
            const std::vector<std::string> expected = Expected(FieldsReadBy(reader, a), FieldsReadBy(reader, b));
            // Ten lines are five fields per source: given, agree, colour, size and pet, each
            // listed once.
            ASSERT_EQ(expected.size(), 10U);
            EXPECT_EQ(FieldsReadBy(reader, merged), expected);
        }
        document::TqzPDDocument doc;
        doc.LoadDocument(merged);
        // Names from both sources are present, with the second file's top fields renamed with _1.
        for (const char* name : {"given", "given_1", "pet", "pet_1", "colour_1"}) {
            EXPECT_NE(forms::FindFormField(doc, name), nullptr) << name;
        }
        // given_1 holds the second file's text: "Bo Ek" when first is merged first, "Ann Lee"
        // otherwise.
        EXPECT_EQ(platform::Utf16ToUtf8(forms::FindFormField(doc, "given_1")->GetValue()),
                  a == first ? "Bo Ek" : "Ann Lee");
    }
}

TEST_F(FormMerge, ASignedFileMergesAsASourceAndItsSignatureNoLongerCovers) {
    QZ_REQUIRE_TOOLS("pdfsig", "openssl", "qpdf");
    const fs::path plain = dir_.Write("plain.pdf", FormFile("P", "Plain", true, "Red", "Rome"));
    const fs::path in = dir_.Write("unsigned.pdf", testing::MinimalDocument(1, "S").Write());
    const fs::path signedFile = dir_.File("signed.pdf");
    // The sign tool signs the bare one-page document with the good test certificate and password;
    // the signed output then becomes a merge source.
    const testing::RunResult run = testing::RunProgram({QZ_SIGN_TOOL, in.string(), signedFile.string(),
                                                        forms::testing::PfxFiles::Get().Good(),
                                                        forms::testing::PfxFiles::kPassword});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();

    // Both orders are tried, with the signed file second and then first.
    for (const std::vector<fs::path>& inputs : {std::vector<fs::path>{plain, signedFile},
                                                std::vector<fs::path>{signedFile, plain}}) {
        SCOPED_TRACE(inputs.front().filename().string() + " first");
        const fs::path merged = dir_.File("merged.pdf");
        ASSERT_NO_THROW(MergeLikeTheWindow(inputs, merged));
        EXPECT_TRUE(testing::QpdfCheckPasses(merged));
        // Two pages: one from each single-page source.
        EXPECT_EQ(testing::PdfInfoPages(merged), 2);

        component::TqzPDFDocument doc;
        doc.LoadFromFile(merged, "");
        auto signatures = doc.GetSignatureFields();
        // Exactly one signature field comes through, the one from the signed file, and the model
        // reports it as not valid.
        ASSERT_EQ(signatures.size(), 1U);
        EXPECT_FALSE(signatures[0]->GetIsValid());
        // -nocert skips certificate checks, so a missing "Signature is Valid." line concerns the
        // signed bytes and not trust in the signer.
        const std::string report = testing::RunProgram({"pdfsig", "-nocert", merged.string()}).out;
        EXPECT_EQ(report.find("Signature is Valid."), std::string::npos) << report;
    }
}

}  // namespace
}  // namespace qz
