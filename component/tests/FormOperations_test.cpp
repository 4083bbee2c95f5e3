// The component's form-field operations over a two-page form built for the
// case: numbering across pages, lookups by number and by name, values read
// and filled, removal, and flattening (what is drawn, what is not, and that
// exactly the field flattened is gone).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "component/ComponentExceptions.h"
#include "component/FormField.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "platform/Streams.h"

namespace qz::component {
namespace {

// Page 1: text field "a" (1) whose appearance paints its box, check box
// "box" (off, states Yes and Off). Page 2: text field "name" (Hello,
// centred, no appearance), hidden text field "secret", signature field
// "sig", and check box "tick" (on, cross mark, no appearance).
std::string FormDocument() {
    // The builder's numbering is relied on: objects 1, 4 and 6 are overwritten below as catalog
    // and pages, while 2, 3, 5 and 7 are referred to as the page tree, a font and the two content
    // streams.
    testing::PdfBuilder b = testing::MinimalDocument(2, "F");
    // Blue fill of the whole 100 by 20 box; this exact operator string is searched for on page 1
    // after flattening, and the box matches the widget's rectangle so placing it needs only a
    // translation.
    const int32_t paint = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>",
                                      "0 0 1 rg 0 0 100 20 re f");
    // The Yes state fills its square and the Off state is an empty stream, so flattening the box
    // while it is off draws nothing.
    const int32_t yes = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>", "0 0 20 20 re f");
    const int32_t off = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>", "");
    // /F 4 is the print flag and /P points at page 1; the appearance is the blue form above.
    const int32_t a = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (1) /F 4 /Rect [100 700 200 720] "
                            "/P 4 0 R /DA (/Helv 10 Tf 0 g) /AP << /N " +
                            std::to_string(paint) + " 0 R >> >>");
    const int32_t box = b.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Off /AS /Off /F 4 "
                              "/Rect [100 650 120 670] /P 4 0 R /AP << /N << /Yes " +
                              std::to_string(yes) + " 0 R /Off " + std::to_string(off) + " 0 R >> >> >>");
    // /Q 1 centres the value; with no /AP the flattened text has to be built from /DA, and the 100
    // to 300 rectangle puts the centre at x 200, which is checked later.
    const int32_t name = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) /Q 1 /F 4 "
                               "/Rect [100 600 300 620] /P 6 0 R /DA (/Helv 12 Tf 0 g) >>");
    // /F 2 is the hidden flag and no print bit is set, so this field is expected to read as not
    // printable and not to be drawn.
    const int32_t secret = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (Hush) /F 2 "
                                 "/Rect [100 500 300 520] /P 6 0 R /DA (/Helv 12 Tf 0 g) >>");
    // A signature field with no /V; it is listed later as "sig=".
    const int32_t sig = b.Add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /F 4 /Rect [100 400 300 440] "
                              "/P 6 0 R >>");
    // No appearance: the caption "6" from /MK /CA in ZapfDingbats, at size 0 in /DA, is what a
    // flattened check shows.
    const int32_t tick = b.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /V /Yes /F 4 "
                               "/Rect [100 300 120 320] /P 6 0 R /MK << /CA (6) >> /DA (/ZaDb 0 Tf 0 g) >>");
    const auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
    // The /Fields order a, box, name, secret, sig, tick gives the numbers 1 to 6 that every test
    // here uses; it matches the page order too.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(a) + " " + ref(box) + " " + ref(name) +
                 " " + ref(secret) + " " + ref(sig) + " " + ref(tick) +
                 "] /DR << /Font << /Helv 3 0 R >> >> >> >>");
    // Page 1 lists only a and box, so both report page 1.
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" + ref(a) + " " + ref(box) + "] >>");
    b.Set(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 7 0 R /Annots [" + ref(name) + " " + ref(secret) + " " + ref(sig) + " " + ref(tick) +
                 "] >>");
    return b.Write();
}

// An ASSERT inside a void helper returns only from the helper, so a failed load is reported but
// the calling test goes on.
void LoadBytes(TqzPDFDocument& component, const std::string& bytes) {
    platform::MemoryStream stream(bytes);
    ASSERT_TRUE(component.LoadFromStream(stream, ""));
}

std::vector<std::string> Names(TqzPDFDocument& component) {
    std::vector<std::string> names;
    // The count is read again on every pass, so the list follows removals made before the call.
    for (int32_t n = 1; n <= component.GetFormFieldCount(); ++n) names.push_back(component.GetFormFieldName(n));
    return names;
}

// The page's content as qpdf writes it uncompressed.
std::string PageContent(const fs::path& pdf, int32_t page) {
    // --pages copies the one page into an empty file; --qdf without object streams leaves it
    // uncompressed, and --coalesce-contents joins its content streams so that a single search
    // finds operators; "-" sends it to standard output.
    const testing::RunResult content = testing::RunProgram(
        {"qpdf", "--pages", pdf.string(), std::to_string(page), "--", "--empty", "--qdf", "--object-streams=disable",
         "--coalesce-contents", "-"});
    // EXPECT rather than ASSERT: a failed run is reported and the output returned anyway, so the
    // caller's searches then fail too.
    EXPECT_TRUE(content.Succeeded()) << content.Describe();
    return content.out;
}

// pdftotext's box of the first word `word` on `page`: xMin and xMax.
std::pair<double, double> WordSpan(const fs::path& pdf, int32_t page, const std::string& word) {
    // -bbox makes pdftotext write each word as an element carrying its xMin, yMin, xMax and yMax.
    const testing::RunResult run = testing::RunProgram({"pdftotext", "-bbox", "-f", std::to_string(page), "-l",
                                                        std::to_string(page), pdf.string(), "-"});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    // The word's text followed by its closing tag; the first one on the page is taken.
    const std::string key = ">" + word + "</word>";
    const size_t at = run.out.find(key);
    // {-1, -1} when the word is absent, which fails every range check the callers make.
    if (at == std::string::npos) return {-1, -1};
    // Back from the text to the opening tag of that same word, so the attributes read are its own.
    const size_t start = run.out.rfind("<word", at);
    const auto number = [&](const std::string& attribute) {
        const size_t p = run.out.find(attribute + "=\"", start);
        // Skips the attribute name plus `="`; stod stops at the closing quote.
        return std::stod(run.out.substr(p + attribute.size() + 2));
    };
    return {number("xMin"), number("xMax")};
}

// Numbers run from 1 in /Fields order across both pages; lookup by number is quiet when out of
// range, lookup by name throws.
TEST(FormOperations, FieldsAreNumberedAcrossPagesAndFoundByNumberAndName) {
    TqzPDFDocument component;
    // Before any load there are no fields, GetFormField(1) is null and the value list is absent,
    // not empty.
    EXPECT_EQ(component.GetFormFieldCount(), 0);
    EXPECT_EQ(component.GetFormField(1), nullptr);
    EXPECT_FALSE(component.GetFormFieldValues().has_value());
    LoadBytes(component, FormDocument());

    EXPECT_EQ(component.GetFormFieldCount(), 6);
    EXPECT_EQ(Names(component), (std::vector<std::string>{"a", "box", "name", "secret", "sig", "tick"}));
    std::unique_ptr<TqzFormField> fourth = component.GetFormField(4);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->GetFieldName(), "secret");
    EXPECT_EQ(fourth->GetPageNum(), 2);
    // 0, -1 and 7 fall outside 1 to 6: each gives null and an empty name, not an exception.
    for (const int32_t missing : {0, -1, 7}) {
        EXPECT_EQ(component.GetFormField(missing), nullptr) << missing;
        EXPECT_EQ(component.GetFormFieldName(missing), "") << missing;
    }

    // Wrappers ignore case; the index of a name does not.
    std::unique_ptr<TqzFormField> named = component.GetFormField("NAME");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetFieldName(), "name");
    EXPECT_EQ(named->GetPageNum(), 2);
    // A 1-based index for an exact match, and 0 for any other name, such as one in the wrong case.
    EXPECT_EQ(component.GetFieldIndexOf("name"), 3);
    EXPECT_EQ(component.GetFieldIndexOf("NAME"), 0);
    try {
        component.GetFormField("zz");
        ADD_FAILURE() << "no exception";
    } catch (const EFieldNotFound& e) {
        // The message names the missing field in parentheses.
        EXPECT_STREQ(e.what(), "Field (zz) does not exist");
    }

    EXPECT_EQ(component.GetFormFieldType(2), TqzPDFFormFieldType::ftCheckBox);
    EXPECT_EQ(component.GetFormFieldType("sig"), TqzPDFFormFieldType::ftSignature);
    EXPECT_EQ(component.GetFormFieldValue("name"), "Hello");
    // A text field has no list of allowed values, so none is returned.
    EXPECT_FALSE(component.GetFormFieldAllowedValues("a").has_value());
    // Setting a value by an unknown name throws the same not-found exception as the lookup.
    EXPECT_THROW(component.SetFormFieldValue("nothere", "x"), EFieldNotFound);
}

TEST(FormOperations, ValuesAreListedAndFilledByExactName) {
    TqzPDFDocument component;
    LoadBytes(component, FormDocument());
    // Nothing is listed or filled before the fields were counted.
    EXPECT_EQ(component.GetFormFieldValues(), std::vector<std::string>{});
    // Filling before the fields were counted leaves a at its loaded value 1.
    component.SetFormFields({"a=7"});
    EXPECT_EQ(component.GetFormFieldValue(1), "1");

    // The result is discarded: the call is there only to count the fields, after which listing and
    // filling work.
    component.GetFormFieldCount();
    // One "name=value" entry per field in field order; sig has no /V, so its entry ends at the
    // equals sign.
    EXPECT_EQ(component.GetFormFieldValues(),
              (std::vector<std::string>{"a=1", "box=Off", "name=Hello", "secret=Hush", "sig=", "tick=Yes"}));
    // A check box takes only one of its states; the first line of a name
    // gives its value; names are matched exactly.
    component.SetFormFields({"box=Maybe", "a=2", "a=3", "NAME=no"});
    // Maybe is not one of the box's states (Yes, Off), so it stays Off.
    EXPECT_EQ(component.GetFormFieldValue("box"), "Off");
    // Of two entries for a, the first (2) is the one applied.
    EXPECT_EQ(component.GetFormFieldValue("a"), "2");
    // NAME matches no field exactly, so name keeps Hello.
    EXPECT_EQ(component.GetFormFieldValue("name"), "Hello");
    component.SetFormFields({"box=Yes"});
    // Yes is one of its states, so it is taken.
    EXPECT_EQ(component.GetFormFieldValue("box"), "Yes");

    // The list follows the fields as they are, not the count kept.
    component.RemoveFormField("name");
    // Five entries after the removal, without GetFormFieldCount being called again.
    const std::optional<std::vector<std::string>> after = component.GetFormFieldValues();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size(), 5U);
}

TEST(FormOperations, RemovalTakesTheFieldNumberedOrNamed) {
    testing::TempDir dir("qz-form-ops");
    TqzPDFDocument component;
    LoadBytes(component, FormDocument());
    // Number 2 is box.
    component.RemoveFormField(2);
    component.RemoveFormField("secret");
    component.RemoveFormField("SIG");  // no field of that exact name
    // 99 is past the last number; nothing happens and nothing is thrown.
    component.RemoveFormField(99);
    // Only box and secret are gone, and the numbers close up over the gaps.
    EXPECT_EQ(Names(component), (std::vector<std::string>{"a", "name", "sig", "tick"}));

    const fs::path out = dir.File("removed.pdf");
    component.SaveToFile(out, false, false);
    // The saved file has to pass qpdf's structural check.
    EXPECT_TRUE(testing::QpdfCheck(out).ok);
    TqzPDFDocument reread;
    // Loading the saved file again shows that the removals were written out, not only made in
    // memory.
    reread.LoadFromFile(out, "");
    EXPECT_EQ(Names(reread), (std::vector<std::string>{"a", "name", "sig", "tick"}));
}

TEST(FormOperations, FlatteningDrawsWhatTheFieldShowsAndRemovesIt) {
    // The test needs these programs, for page content, text extraction and rendering.
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdftoppm");
    testing::TempDir dir("qz-form-flatten");
    TqzPDFDocument component;
    LoadBytes(component, FormDocument());
    component.SetMeasurementUnit(TqzMeasurementUnit::muInches);

    component.FlattenFormFields(1);          // appearance drawn
    // "Box" in the wrong case still finds box: flattening by name ignores case, unlike removal.
    component.FlattenFormFields("Box");      // off: its empty state
    component.FlattenFormFieldsOnPage("2");  // text, hidden, signature, check mark
    EXPECT_EQ(component.GetMeasurementUnit(), TqzMeasurementUnit::muInches);
    EXPECT_FALSE(component.GetFlag());
    // Every field is gone: a, box, and the four on page 2.
    EXPECT_EQ(Names(component), std::vector<std::string>{});

    const fs::path out = dir.File("flat.pdf");
    component.SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheck(out).ok);
    const std::string page1 = PageContent(out, 1);
    // The appearance's own drawing is copied into page 1's content.
    EXPECT_NE(page1.find("0 0 1 rg 0 0 100 20 re f"), std::string::npos);
    // Scale 1 with an offset of 100 700, since the form's BBox is the same size as the widget's
    // rectangle.
    EXPECT_NE(page1.find("1 0 0 1 100 700 cm"), std::string::npos) << "the form placed on its widget rectangle";
    // No widget annotation is left on page 1.
    EXPECT_EQ(page1.find("/Widget"), std::string::npos) << page1;

    const std::string page2 = PageContent(out, 2);
    EXPECT_NE(page2.find("ZapfDingbats"), std::string::npos);
    // The check mark is drawn as the caption character in a ZapfDingbats font.
    EXPECT_NE(page2.find("(6)"), std::string::npos) << page2;
    // The cross shows in the check box's place (72 dpi: a pixel a point).
    const testing::GrayImage render = testing::RenderPageGray(out, 2, 72);
    int32_t ink = 0;
    // PDF y 300 to 320 becomes rows 472 to 491 (792 minus y); with x 100 to 119 that is the box's
    // 400 pixels.
    for (int32_t y = 792 - 320; y < 792 - 300; ++y) {
        // Row-major index; a pixel darker than 128 counts as ink, and more than 10 of them must be
        // inked.
        for (int32_t x = 100; x < 120; ++x) ink += render.pixels[static_cast<size_t>(y * render.width + x)] < 128;
    }
    EXPECT_GT(ink, 10);
    const std::string text = testing::PdfToText(out, 2);
    EXPECT_NE(text.find("Hello"), std::string::npos);
    EXPECT_EQ(text.find("Hush"), std::string::npos) << "a hidden field is not drawn";
    // Centred in its box from 100 to 300.
    const auto [xMin, xMax] = WordSpan(out, 2, "Hello");
    // The box runs from 100 to 300, so the word's centre must be within 4 points of 200.
    EXPECT_NEAR((xMin + xMax) / 2, 200, 4) << xMin << " " << xMax;
}

TEST(FormOperations, LongValuesOfMultiLineFieldsAreBrokenAtWordsWithinTheBox) {
    QZ_REQUIRE_TOOLS("pdftotext");
    testing::TempDir dir("qz-form-wrap");
    testing::PdfBuilder b = testing::MinimalDocument(1, "W");
    // /Ff 4096 marks the field multi-line; at 10 points, the eight words on one line would be far
    // wider than the 120-point box from 100 to 220.
    const int32_t field = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (notes) "
                                "/V (alpha beta gamma delta epsilon zeta eta theta) /F 4 "
                                "/Rect [100 500 220 600] /P 4 0 R /DA (/Helv 10 Tf 0 g) >>");
    const std::string ref = std::to_string(field) + " 0 R";
    // This AcroForm has no /DR, so the Helv in /DA is named in no form resources.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref + "] >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" + ref + "] >>");
    TqzPDFDocument component;
    LoadBytes(component, b.Write());
    component.FlattenFormFields("notes");
    const fs::path out = dir.File("wrapped.pdf");
    component.SaveToFile(out, false, false);

    // Each word within the box: on one line the text would run past it.
    for (const char* word : {"alpha", "gamma", "epsilon", "theta"}) {
        const auto [xMin, xMax] = WordSpan(out, 1, word);
        EXPECT_GE(xMin, 100) << word;
        // The right bound is 225, which allows 5 points past the box's right edge at 220.
        EXPECT_LE(xMax, 225) << word << " stays in the box";
    }
}

TEST(FormOperations, FlatteningByNameRemovesExactlyTheFieldDrawn) {
    testing::TempDir dir("qz-form-flatten-name");
    TqzPDFDocument component;
    LoadBytes(component, FormDocument());
    // NAME in the wrong case flattens name, and only name.
    component.FlattenFormFields("NAME");
    EXPECT_EQ(Names(component), (std::vector<std::string>{"a", "box", "secret", "sig", "tick"}));
    // An unknown name throws, while an unknown number, as on the next line, is ignored.
    EXPECT_THROW(component.FlattenFormFields("nothere"), EFieldNotFound);
    component.FlattenFormFields(42);  // no such field: nothing
    EXPECT_EQ(component.GetFormFieldCount(), 5);
    // The document has two pages, so page 3 throws and no field is touched: the count stays 5.
    EXPECT_THROW(component.FlattenFormFieldsOnPage("3"), EInvalidPageError);
    EXPECT_EQ(component.GetFormFieldCount(), 5);
}

TEST(FormOperations, DamagedWidgetsAreFlattenedWithoutStoppingThePage) {
    testing::TempDir dir("qz-form-damaged");
    // Each widget carries what a reader cannot place: a matrix that blows
    // its box up beyond any page, a rectangle of no area, a /DA without a
    // font and a size past reason, colours of five components, a normal
    // appearance that is neither a stream nor a state.
    for (const char* remake : {"false", "true"}) {
        testing::PdfBuilder b = testing::MinimalDocument(1, "D");
        // The matrix scales the form by 1e-10.
        const int32_t form = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                         "/Matrix [0.0000000001 0 0 0.0000000001 0 0] >>",
                                         "0 0 m 5 5 l S");
        const int32_t a = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /Rect [10 10 50 30] "
                                "/P 4 0 R /AP << /N " + std::to_string(form) + " 0 R >> /DA (Tf 1e300) >>");
        // The rectangle runs from x 60 to x 60; the caption is a string of escaped backslash and
        // parenthesis characters.
        const int32_t c = b.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /V /Yes /Rect [60 60 60 90] "
                                "/P 4 0 R /MK << /CA (\\\\\\(\\() /BG [1 2 3 4 5] >> /DA (/Nope 9e9 Tf) >>");
        // /N is an empty dictionary; the border width is negative.
        const int32_t t = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (ok) /Rect [100 100 200 120] "
                                "/AP << /N << >> >> "
                                "/P 4 0 R /MK << /BG [1 1 0] /BC [0 0 1] >> /BS << /W -3 >> >>");
        const std::string refs = std::to_string(a) + " 0 R " + std::to_string(c) + " 0 R " + std::to_string(t) + " 0 R";
        b.Set(1, std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [") + refs +
                     "] /NeedAppearances " + remake + " >> >>");
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                 "/Contents 5 0 R /Annots [" + refs + "] >>");
        TqzPDFDocument component;
        LoadBytes(component, b.Write());
        // All three damaged widgets are still counted as fields.
        ASSERT_EQ(component.GetFormFieldCount(), 3) << remake;
        component.FlattenFormFieldsOnPage("1");
        // All three are removed; none of them stops the page.
        EXPECT_EQ(component.GetFormFieldCount(), 0) << remake;
        const fs::path out = dir.File(std::string("damaged-") + remake + ".pdf");
        component.SaveToFile(out, false, false);
        // The output of qpdf's check is printed when it fails.
        EXPECT_TRUE(testing::QpdfCheck(out).ok) << remake << testing::QpdfCheck(out).output;
    }
}

TEST(FormOperations, FlatteningAFieldTakesEveryWidgetOfItsName) {
    // Some makers write each button of a radio group as a field of the
    // group's name; the page lists the group once.
    testing::TempDir dir("qz-form-group");
    testing::PdfBuilder b = testing::MinimalDocument(1, "G");
    std::string refs;
    // /Ff 49152 sets the radio and no-toggle-to-off bits; each of the three buttons is its own
    // top-level field, all named grp.
    for (const char* place : {"100 100 120 120", "130 100 150 120", "160 100 180 120"}) {
        refs += std::to_string(b.Add(std::string("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (grp) "
                                                 "/V /b /F 4 /P 4 0 R /MK << /CA (l) /BC [1 0 0] >> /Rect [") +
                                     place + "] >>")) +
                " 0 R ";
    }
    refs += std::to_string(b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /V (o) /F 4 /P 4 0 R "
                                 "/Rect [100 200 200 220] >>")) +
            " 0 R";
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] /NeedAppearances true >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" + refs + "] >>");
    // The same bytes are loaded fresh for each pass: once flattened by the name in the wrong case,
    // once by grp's number.
    for (const bool byName : {true, false}) {
        TqzPDFDocument component;
        LoadBytes(component, b.Write());
        if (byName) {
            component.FlattenFormFields("GRP");
        } else {
            // The number is that of the first grp field, 1; flattening it still takes the other
            // two.
            component.FlattenFormFields(component.GetFieldIndexOf("grp"));
        }
        // All three grp widgets are gone and only other is left.
        EXPECT_EQ(Names(component), std::vector<std::string>{"other"});
        const fs::path out = dir.File(byName ? "by-name.pdf" : "by-number.pdf");
        component.SaveToFile(out, false, false);
        const std::string page = PageContent(out, 1);
        // "(grp)" is searched for in the page's whole uncompressed output, so no /T of the group
        // remains, while other's widget does.
        EXPECT_EQ(page.find("(grp)"), std::string::npos) << byName;
        EXPECT_NE(page.find("(other)"), std::string::npos) << byName;
    }
}

TEST(FormOperations, KindWrappersAreHandedOutByNumberAndNameAndAddedToPages) {
    testing::TempDir dir("qz-form-kinds");
    TqzPDFDocument component;
    TqzPDFFormTextField unused;
    // With no document loaded, adding does nothing and no field appears.
    component.AddFormField(unused, 1);  // no document: nothing
    EXPECT_EQ(component.GetPDFFormField(1), nullptr);
    LoadBytes(component, FormDocument());

    // The numbers of a, box, sig and tick, with the kind each has to report.
    const std::vector<std::pair<int32_t, TqzPDFFormFieldType>> kinds = {
        {1, TqzPDFFormFieldType::ftText},      {2, TqzPDFFormFieldType::ftCheckBox},
        {5, TqzPDFFormFieldType::ftSignature}, {6, TqzPDFFormFieldType::ftCheckBox}};
    for (const auto& [number, kind] : kinds) {
        std::unique_ptr<TqzPDFFormField> field = component.GetPDFFormField(number);
        ASSERT_NE(field, nullptr) << number;
        EXPECT_EQ(field->GetFieldType(), kind) << number;
        // Numbers 1 and 2 are on page 1, the rest on page 2.
        EXPECT_EQ(field->GetPageNum(), number <= 2 ? 1 : 2) << number;
    }
    EXPECT_EQ(component.GetPDFFormField(0), nullptr);
    EXPECT_EQ(component.GetPDFFormField(7), nullptr);
    // The name is found in any case but reported as stored.
    EXPECT_EQ(component.GetPDFFormField("TICK")->GetFieldName(), "tick");
    // An unknown name throws here too.
    EXPECT_THROW(component.GetPDFFormField("zz"), EFieldNotFound);

    TqzPDFFormTextField added;
    added.SetFieldName("added");
    added.SetRect(core::qzRect(100, 100, 200, 120));
    component.AddFormField(added, 1);
    // A field added to page 1 is numbered after a and box and ahead of page 2's fields, so
    // numbering follows page order.
    EXPECT_EQ(component.GetFieldIndexOf("added"), 3);
    // Six loaded fields and the one added.
    EXPECT_EQ(component.GetFormFieldCount(), 7);
    const fs::path out = dir.File("added.pdf");
    component.SaveToFile(out, false, false);
    TqzPDFDocument reread;
    reread.LoadFromFile(out, "");
    // The added field keeps number 3 after being written and read back.
    EXPECT_EQ(reread.GetFormFieldName(3), "added");
}

TEST(FormOperations, SingleFieldWrapperReadsAndWritesTheModelField) {
    TqzPDFDocument component;
    LoadBytes(component, FormDocument());
    std::unique_ptr<TqzFormField> box = component.GetFormField("box");
    ASSERT_NE(box, nullptr);
    // A check box reports no maximum length and is not multi-line.
    EXPECT_EQ(box->GetMaxLen(), 0);
    EXPECT_FALSE(box->GetMultiLine());
    EXPECT_FALSE(box->GetIsChecked());
    // Setting it checked gives the box its Yes state as its value.
    box->SetIsChecken(true);
    EXPECT_EQ(component.GetFormFieldValue("box"), "Yes");
    EXPECT_EQ(box->GetAllowedValues(), nullptr);
    // The test expects a platform::Exception when Fill is called on a check box with a .pfx path.
    EXPECT_THROW(box->Fill("x.pfx", "", "", "", ""), platform::Exception);

    std::unique_ptr<TqzFormField> secret = component.GetFormField("secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(secret->GetVisible());  // hidden, not invisible
    EXPECT_TRUE(secret->GetAdditionalPreferences().Contains(TqzAdditionalPreference::afpHidden));
    // Making it visible clears the hidden flag.
    secret->SetVisible(true);
    EXPECT_FALSE(secret->GetAdditionalPreferences().Contains(TqzAdditionalPreference::afpHidden));
    // /F 2 carries no print bit, so secret starts out not printable.
    EXPECT_FALSE(secret->GetPrintable());
    secret->SetPrintable(true);
    EXPECT_TRUE(secret->GetPrintable());
    EXPECT_FALSE(secret->GetRequired());
    // Required can be set and cleared again.
    secret->SetRequired(true);
    EXPECT_TRUE(secret->GetRequired());
    secret->SetRequired(false);
    EXPECT_FALSE(secret->GetRequired());

    std::unique_ptr<TqzFormField> name = component.GetFormField("name");
    ASSERT_NE(name, nullptr);
    // /Q 1 reads back as centred.
    EXPECT_EQ(name->GetJustification(), TqzPDFieldJustification::fjCentered);
    // The size given in /DA, 12.
    EXPECT_EQ(name->GetDefaultFont().ActualSize, 12);
    const core::TqzRect rect = name->GetFieldRect();
    EXPECT_DOUBLE_EQ(rect.Left, 100);
    // Top is 172, the page height 792 less the rectangle's upper y of 620, at the default unit.
    EXPECT_DOUBLE_EQ(rect.Top, 792 - 620);
    name->SetFieldValue("Bye");
    // A value written through the wrapper reads back through the component by number 3.
    EXPECT_EQ(component.GetFormFieldValue(3), "Bye");
}

// /DA may spell its font name with #xx escapes; the form's fonts hold the
// name decoded, and the remade text is drawn in that font.
TEST(FormOperations, RemadeTextTakesTheFormFontAnEscapedNameGives) {
    // pdffonts reports which fonts the saved file uses.
    QZ_REQUIRE_TOOLS("pdffonts", "qpdf");
    testing::TempDir dir("qz-form-escaped-font");
    testing::PdfBuilder b = testing::MinimalDocument(1, "E");
    const int32_t courier = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    // /C#6fur is /Cour with its o written as the #6f escape the PDF name syntax allows; Cour is
    // the /DR key of the Courier font.
    const int32_t t = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (mono) /F 4 /Rect [100 600 300 620] "
                            "/P 4 0 R /DA (/C#6fur 10 Tf 0 g) >>");
    const std::string ref = std::to_string(t) + " 0 R";
    // /NeedAppearances true, with the form's only font listed under the key that /DA spells with
    // an escape.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref +
                 "] /NeedAppearances true /DR << /Font << /Cour " + std::to_string(courier) + " 0 R >> >> >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" + ref + "] >>");
    TqzPDFDocument component;
    LoadBytes(component, b.Write());
    component.FlattenFormFieldsOnPage("1");
    const fs::path out = dir.File("escaped.pdf");
    component.SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheck(out).ok) << testing::QpdfCheck(out).output;
    const testing::RunResult fonts = testing::RunProgram({"pdffonts", out.string()});
    ASSERT_TRUE(fonts.Succeeded()) << fonts.Describe();
    // Courier must be among the fonts the flattened page uses.
    EXPECT_NE(fonts.out.find("Courier"), std::string::npos) << fonts.out;
}

// A kid field takes its kind and flags from its parent: the required flag is
// read through the parent and written back without the flags it takes.
TEST(FormOperations, RequiredFlagKeepsWhatAKidTakesFromItsParent) {
    testing::PdfBuilder b = testing::MinimalDocument(1, "F");
    const auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
    // The parent is added empty first, so that the kid can refer to its number; it is filled in
    // below.
    const int32_t parent = b.Add("<< >>");
    // The kid has no /FT and no /Ff of its own.
    const int32_t kid = b.Add("<< /Type /Annot /Subtype /Widget /T (k) /Parent " + ref(parent) +
                              " /V (x) /F 4 /Rect [100 700 300 760] /P 4 0 R /DA (/Helv 10 Tf 0 g) >>");
    // Multi-line and required.
    b.Set(parent, "<< /FT /Tx /T (p) /Ff 4098 /Kids [" + ref(kid) + "] >>");
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(parent) +
                 "] /DR << /Font << /Helv 3 0 R >> >> >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [" + ref(kid) + "] >>");
    TqzPDFDocument component;
    LoadBytes(component, b.Write());
    std::unique_ptr<TqzFormField> field = component.GetFormField("k");
    ASSERT_NE(field, nullptr);
    // Both flags are read through the parent.
    EXPECT_TRUE(field->GetRequired());
    EXPECT_TRUE(field->GetMultiLine());
    field->SetRequired(false);
    // Clearing required is seen at once.
    EXPECT_FALSE(field->GetRequired());

    platform::MemoryStream saved;
    // Saved to memory and read by a second component.
    component.SaveToStream(saved, false);
    TqzPDFDocument reader;
    LoadBytes(reader, saved.Bytes());
    std::unique_ptr<TqzFormField> back = reader.GetFormField("k");
    ASSERT_NE(back, nullptr);
    // Read back, required stays cleared and multi-line is kept, so writing the flag has not
    // dropped the bit the kid takes from its parent.
    EXPECT_FALSE(back->GetRequired());
    EXPECT_TRUE(back->GetMultiLine());
}

}  // namespace
}  // namespace qz::component
