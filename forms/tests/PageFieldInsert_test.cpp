// Writing form fields into a page: the form made or joined, the dictionaries
// of every kind, widget placement on plain and cropped pages, flags, /MK,
// /DA, actions, the element read back, and forms of the wrong kind refused
// before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/PDBoolean.h"
#include "document/DictEntries.h"
#include "document/PDAction.h"
#include "forms/fields/DocumentFields.h"
#include "forms/signatures/PKCS7.h"
#include "forms/tests/PageFieldTestSupport.h"
#include "forms/tests/SigningTestSupport.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

using testing::Keys;
using testing::Numbers;
using testing::RefNumbers;

// Fixture for the field-insertion tests. It adds a reader of the font resource name at the head of
// a field's /DA string.
class FieldInsert : public testing::PageFieldsTest {
protected:
    // The font resource name /DA starts with.
    static std::string DAFont(core::TqzPDDictionary* dict) {
        const std::string da = Text(dict, "DA");
        // For "/Helv 6 Tf ..." the first space is at 5, so substr(1, 4) gives "Helv". A /DA that
        // is empty, one character long or without a leading slash gives "".
        return da.size() > 1 && da[0] == '/' ? da.substr(1, da.find(' ') - 1) : "";
    }
};

TEST_F(FieldInsert, FirstFieldMakesTheFormAndLaterOnesJoinIt) {
    ASSERT_EQ(Form(), nullptr);
    auto first = TextField("name", u"Ann");
    // The fixture starts with no /AcroForm, and adding the first field creates one.
    fields_->AddFormField(*first);
    ASSERT_NE(Form(), nullptr);
    // The form is an indirect object of its own, referred to by the catalog.
    EXPECT_TRUE(doc_->GetCatalog()->GetDict()->LookupRefObj("AcroForm")->IsIndirectRef());
    // A form made this way asks viewers to build appearances (/NeedAppearances true).
    EXPECT_TRUE(NeedAppearances());
    auto second = TextField("city", u"Porto");
    fields_->AddFormField(*second);

    const std::vector<uint32_t> fields = FieldNumbers();
    ASSERT_EQ(fields.size(), 2U);
    // A text field is written as one dictionary that is both the form's field and the page's
    // widget, so the same object numbers appear in /Fields and /Annots.
    EXPECT_EQ(AnnotNumbers(), fields);
    core::TqzPDDictionary* dict = Dict(fields[0]);
    // The widget keys come first and the field keys after, in exactly this order.
    EXPECT_EQ(Keys(*dict), (std::vector<std::string>{"Type", "Subtype", "Rect", "BS", "T", "TU", "Q", "MK", "AP", "FT",
                                                     "DA", "V", "DV", "Ff", "F"}));
    EXPECT_EQ(Text(dict, "T"), "name");
    EXPECT_EQ(Text(dict, "V"), "Ann");
    EXPECT_EQ(NameAt(dict, "FT"), "Tx");
    // The appearance's font at 3/4 of 8 points, entered in the form's
    // resources beside Helvetica and ZapfDingbats.
    core::TqzPDDictionary* fonts = Sub(Sub(Form(), "DR"), "Font");
    ASSERT_NE(fonts, nullptr);
    const std::string font = DAFont(dict);
    // 3/4 of 8 points is 6. Black is written as three zero components with four decimals each.
    EXPECT_EQ(Text(dict, "DA"), "/" + font + " 6 Tf 0.0000 0.0000 0.0000 rg");
    EXPECT_NE(Sub(fonts, font.c_str()), nullptr) << font;
    EXPECT_EQ(NameAt(Sub(fonts, "Helv"), "BaseFont"), "Helvetica");
    EXPECT_EQ(NameAt(Sub(fonts, "ZaDb"), "BaseFont"), "ZapfDingbats");

    // The fields read back as elements of the page and of the catalog.
    EXPECT_EQ(fields_->GetFormFieldCount(), 2);
    // Fields are found by name (/T) or by 1-based position. Position 3 of two fields gives null.
    TqzPDFormField* city = fields_->GetFormField("city");
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->GetValue(), u"Porto");
    EXPECT_EQ(city, fields_->GetFormField(2));
    EXPECT_EQ(fields_->GetFormField(3), nullptr);
    const auto& list = doc_->GetCatalog()->GetFormFieldList();
    // The catalog's field list holds the same element the page returned, exactly once.
    EXPECT_EQ(std::count(list.begin(), list.end(), city), 1);
}

TEST_F(FieldInsert, TextOutsideTheCodePageIsKeptAsUnicode) {
    // Greek letters and an accented letter are written as a string value and read back unchanged.
    auto field = TextField("greek", u"\u03B1\u03B2 caf\u00E9");
    fields_->AddFormField(*field);
    const core::TqzPDBaseObject* value = LastField()->LookUp("V");
    ASSERT_TRUE(value->IsString());
    EXPECT_EQ(fields_->GetFormField("greek")->GetValue(), u"\u03B1\u03B2 caf\u00E9");
}

TEST_F(FieldInsert, WidgetRectanglesArePlacedInThePageShownBox) {
    struct Case {
        std::string page;
        std::vector<double> rect;
        double rotation;
    };
    // 100..200 across, 100..120 down from the top of a 612 x 792 page.
    const std::vector<Case> cases = {
        {"", {100, 692, 200, 672}, 0},
        // A crop box moves the shown page's corner: y from its top edge.
        {"/CropBox [10 20 600 780]", {110, 680, 210, 660}, 0},
        {"/MediaBox [0 0 612 792] /CropBox [600 780 10 20]", {110, 680, 210, 660}, 0},
        // Turned pages: the rectangle as the turned page shows it.
        {"/Rotate 90", {100, 200, 120, 100}, 90},
        {"/Rotate 180", {512, 100, 412, 120}, 180},
        {"/Rotate 270", {512, 692, 492, 592}, 270},
        {"/Rotate 90 /CropBox [10 20 602 782]", {110, 220, 130, 120}, 90},
    };
    // On the plain page, 792 - 100 = 692 and 792 - 120 = 672. The crop box [10 20 600 780] adds 10
    // across and measures from 780, giving 110..210 and 680..660, and reversed corners give the
    // same. At 180 degrees 612 - 100 = 512 and 612 - 200 = 412; at 270, 792 - 200 = 592. Each case
    // also writes the page rotation into /MK /R.
    for (const Case& c : cases) {
        Open({}, c.page);
        auto field = TextField("t");
        fields_->AddFormField(*field);
        EXPECT_EQ(Numbers(LastField()->LookUp("Rect")), c.rect) << c.page;
        EXPECT_EQ(Int(Sub(LastField(), "MK"), "R"), c.rotation) << c.page;
    }
}

TEST_F(FieldInsert, RadioButtonWritesOneParentAndItsKidWidgets) {
    // Each pass opens a fresh document, so the two settings never share a form.
    for (bool atLeastOne : {true, false}) {
        Open();
        auto radio = Radio("size", 3);
        radio->SetAtleastOneSelectedItem(atLeastOne);
        radio->SetSymbol(TqzSelectionSymbol::csStar);
        radio->SetValue(u"opt2");
        fields_->AddFormField(*radio);

        const std::vector<uint32_t> fields = FieldNumbers();
        ASSERT_EQ(fields.size(), 1U);
        core::TqzPDDictionary* parent = Dict(fields[0]);
        // 32768 is the radio bit. Requiring at least one selected item adds the no-toggle-to-off
        // bit 16384, for 49152 in all.
        EXPECT_EQ(Int(parent, "Ff"), atLeastOne ? 49152 : 32768);
        // The field's value is the selected item's, with or without the
        // no-toggle-to-off flag.
        EXPECT_EQ(NameAt(parent, "V"), "opt2");
        // The parent carries no /Subtype: it is a field, not a widget.
        EXPECT_EQ(parent->LookupRefObj("Subtype"), nullptr);
        const std::vector<uint32_t> kids = RefNumbers(static_cast<core::TqzPDArray*>(parent->LookUp("Kids")));
        ASSERT_EQ(kids.size(), 3U);
        // The kids are the page's widgets; the parent is not among them.
        EXPECT_EQ(AnnotNumbers(), kids);
        // Only the selected kid's appearance state is its own option name; the others are Off.
        const std::vector<std::string> states = {"Off", "opt2", "Off"};
        for (size_t i = 0; i < kids.size(); ++i) {
            core::TqzPDDictionary* kid = Dict(kids[i]);
            EXPECT_EQ(kid->LookupRefObj("Parent")->GetObjNumber(), fields[0]);
            EXPECT_EQ(NameAt(kid, "AS"), states[i]);
            // The star symbol is written as the caption H on every kid.
            EXPECT_EQ(Text(Sub(kid, "MK"), "CA"), "H");
            EXPECT_EQ(kid->LookupRefObj("T"), nullptr);
            // No /Ff of its own to hide the parent's radio bit.
            EXPECT_EQ(kid->LookupRefObj("Ff"), nullptr);
            // Kids sit 20 points apart from x = 100, each 12 points square, spanning 692..680.
            const double left = 100.0 + 20.0 * static_cast<double>(i);
            EXPECT_EQ(Numbers(kid->LookUp("Rect")), (std::vector<double>{left, 692, left + 12, 680}));
        }
        // One element over the parent, on the page and in the form.
        ASSERT_EQ(fields_->GetFormFieldCount(), 1);
        // Only the parent counts: one field, of radio type.
        EXPECT_EQ(fields_->GetFormField(1)->GetFormFieldType(), TqzFormFieldType::ftRadio);
    }

    // A selection made by index before the button is written is kept.
    Open();
    auto radio = Radio("size", 3);
    // Index 2 is the third item, so both the written value and the third kid's state are opt3.
    radio->SetSelectedItemIndex(2);
    EXPECT_EQ(radio->GetSelectedItemIndex(), 2);
    fields_->AddFormField(*radio);
    core::TqzPDDictionary* parent = Dict(FieldNumbers().at(0));
    EXPECT_EQ(NameAt(parent, "V"), "opt3");
    EXPECT_EQ(NameAt(Dict(RefNumbers(static_cast<core::TqzPDArray*>(parent->LookUp("Kids"))).at(2)), "AS"), "opt3");
}

TEST_F(FieldInsert, FlagsFollowTheKindAndItsSettings) {
    namespace ff = field_flags;
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TqzPDFormField>()> make;
        int32_t Ff;
        int32_t F;
    };
    // Ff is the expected field-flags integer and F the annotation flags. 4 is the PDF print bit
    // and appears in every case.
    const std::vector<Case> cases = {
        {"check box", [] { return Make<TqzPDFormCheckBox>("c", 0, 0, 10, 10); }, 0, 4},
        {"hidden, read-only check box",
         [] {
             auto box = Make<TqzPDFormCheckBox>("c", 0, 0, 10, 10);
             // Hidden (2) plus print (4) gives F = 6; the locked-contents flag adds nothing to F.
             // Read-only sets kReadOnly in Ff.
             box->SetFlags({TqzPDAnnotFlag::afHidden, TqzPDAnnotFlag::afLockedContents});
             box->SetIsReadOnly(true);
             return box;
         },
         ff::kReadOnly, 6},
        {"push button", [] { return Make<TqzPDFormPushButton>("p", 0, 0, 10, 10); }, ff::kPushButton, 4},
        {"comb without length keeps its other bits",
         [] {
             auto text = Make<TqzPDFormTextField>("t", 0, 0, 10, 10);
             text->SetIsMultiLine(true);
             text->SetIsPasswordField(true);
             // Comb is set without a maximum length, so no comb bit is written, and multiline and
             // password survive.
             text->SetIsComb(true);
             return text;
         },
         ff::kMultiline | ff::kPassword, 4},
        {"comb with a length",
         [] {
             auto text = Make<TqzPDFormTextField>("t", 0, 0, 10, 10);
             text->SetIsMultiLine(true);
             text->SetIsPasswordField(true);
             text->SetMaxLength(5);
             // With a maximum length of 5 the comb is accepted and Ff holds only the comb bit:
             // multiline and password are dropped.
             text->SetIsComb(true);
             return text;
         },
         ff::kComb, 4},
        {"sorted editable combo",
         [] {
             auto combo = Make<TqzPDFormComboBox>("c", 0, 0, 10, 10);
             combo->SetIsSortedList(true);
             combo->SetIsEditable(true);
             return combo;
         },
         ff::kCombo | ff::kSort | ff::kEdit, 4},
        {"multi-select list",
         [] {
             auto list = Make<TqzPDFormListBox>("l", 0, 0, 10, 10);
             list->SetIsMultiSelect(true);
             return list;
         },
         ff::kMultiSelect, 4},
    };
    for (const Case& c : cases) {
        Open();
        // Each case builds its field afresh and writes it onto a newly opened document.
        std::unique_ptr<TqzPDFormField> field = c.make();
        fields_->AddFormField(*field);
        EXPECT_EQ(Int(LastField(), "Ff"), c.Ff) << c.what;
        EXPECT_EQ(Int(LastField(), "F"), c.F) << c.what;
    }
}

TEST_F(FieldInsert, AppearanceCharacteristicsAndDefaultAppearance) {
    auto box = Make<TqzPDFormCheckBox>("agree", 0, 0, 12, 12);
    box->SetSymbol(TqzSelectionSymbol::csCross);
    box->SetIsChecked(true);
    box->SetBackGroundColor({TqzPDColorSpaceType::DeviceRGB, {1, 1, 0.5, 0}});
    box->GetFont().SetSize(11);
    box->GetFont().SetColor(0x0000FF);  // red
    // The colour's low byte carries red, so /DA ends with 1.0000 0.0000 0.0000 rg.
    fields_->AddFormField(*box);
    core::TqzPDDictionary* dict = LastField();
    EXPECT_EQ(Text(Sub(dict, "MK"), "CA"), "8");
    // Of the four components given for DeviceRGB, only three are written.
    EXPECT_EQ(Numbers(Sub(dict, "MK")->LookUp("BG")), (std::vector<double>{1, 1, 0.5}));
    // A checked box writes the same on-state name, Yes, as value, appearance state and default
    // value.
    for (const char* key : {"V", "AS", "DV"}) EXPECT_EQ(NameAt(dict, key), "Yes") << key;
    // 11 * 0.75 = 8.25 rounds to 8.
    EXPECT_EQ(Text(dict, "DA"), "/" + DAFont(dict) + " 8 Tf 1.0000 0.0000 0.0000 rg");

    auto button = Make<TqzPDFormPushButton>("go", 0, 0, 40, 20);
    button->SetNormalCaption("Go");
    button->SetRollOverCaption("Go!");
    button->SetDownCaption("Going");
    button->SetTransparent(true);
    // Clearing /NeedAppearances on the form the check box made shows that adding the button sets
    // it back to true.
    document::WriteBoolEntry(*Form(), "NeedAppearances", false);
    fields_->AddFormField(*button);
    core::TqzPDDictionary* mk = Sub(LastField(), "MK");
    // Transparency still writes a /BG key, holding an empty array. The rollover caption goes in
    // /RC beside /CA and /AC.
    EXPECT_EQ(Keys(*mk), (std::vector<std::string>{"BG", "BC", "R", "AC", "RC", "CA"}));
    EXPECT_EQ(Text(mk, "CA"), "Go");
    EXPECT_EQ(Text(mk, "AC"), "Going");
    EXPECT_TRUE(Numbers(mk->LookUp("BG")).empty());
    EXPECT_TRUE(NeedAppearances());
}

TEST_F(FieldInsert, ChoiceFieldsWriteTheirOptionsAndValue) {
    // A sorted combo box's value is the option selected before sorting.
    auto combo = Make<TqzPDFormComboBox>("fruit", 0, 0, 80, 20);
    combo->AddItem(u"pear");
    combo->AddItem(u"apple");
    combo->AddItem(u"Fig", u"fig-code");
    combo->SetSelectedItemIndex(0);
    // Sorting is asked for only after index 0 (pear) is selected. The value stays pear even though
    // pear moves to the end.
    combo->SetIsSortedList(true);
    fields_->AddFormField(*combo);
    core::TqzPDDictionary* dict = LastField();
    auto* options = static_cast<core::TqzPDArray*>(dict->LookUp("Opt"));
    // The capital F of Fig puts it before the lowercase apple and pear, which fits a code-unit
    // comparison of the shown text.
    ASSERT_EQ(options->GetLength(), 3);
    EXPECT_TRUE(options->Get(0)->IsArray());  // [fig-code Fig] sorts first
    EXPECT_EQ(testing::BytesOf(options->Get(1)), "apple");
    EXPECT_EQ(testing::BytesOf(options->Get(2)), "pear");
    EXPECT_EQ(Text(dict, "V"), "pear");
    EXPECT_EQ(NameAt(dict, "FT"), "Ch");

    // The value is written as the options' export values; a multiple
    // selection as an array.
    auto list = Make<TqzPDFormListBox>("pick", 0, 30, 80, 90);
    list->AddItem(u"one");
    list->AddItem(u"Two", u"2");
    list->SetValue(u"Two");
    fields_->AddFormField(*list);
    // The value is given as the shown text Two and written as its export value 2.
    EXPECT_EQ(Text(LastField(), "V"), "2");
    EXPECT_EQ(Int(LastField(), "Ff"), 0);
    // The same list is switched to multi-select and added again, which writes a second field.
    list->SetIsMultiSelect(true);
    // Items are separated by carriage returns. The trailing one yields no empty third item, so /V
    // gets two entries, with Two mapped to 2.
    list->SetValue(u"one\rTwo\r");
    fields_->AddFormField(*list);
    auto* values = static_cast<core::TqzPDArray*>(LastField()->LookUp("V"));
    ASSERT_TRUE(values != nullptr && values->IsArray());
    ASSERT_EQ(values->GetLength(), 2);
    EXPECT_EQ(testing::BytesOf(values->Get(0)), "one");
    EXPECT_EQ(testing::BytesOf(values->Get(1)), "2");
}

TEST_F(FieldInsert, ActionsGoUnderTheirTriggersAndCalculationsJoinTheOrder) {
    auto field = TextField("total");
    for (const char* script : {"a()", "b()", "c()"}) {
        auto action = std::make_unique<document::TqzPDJavaScriptAction>();
        action->SetJavaScript(script);
        field->GetActions().push_back(std::move(action));
    }
    // Two triggers for three actions: the last falls back to "enter", and
    // the second action of that trigger follows the first through /Next.
    field->GetTriggers() = {TqzFormFieldActionTriggers::fftCalculate, TqzFormFieldActionTriggers::fftOnEnter};
    // Triggers pair with actions by position: calculate takes a(), enter takes b(), and c() has no
    // trigger of its own.
    fields_->AddFormField(*field);
    core::TqzPDDictionary* actions = Sub(LastField(), "AA");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(Keys(*actions), (std::vector<std::string>{"C", "E"}));
    EXPECT_EQ(Text(Sub(actions, "C"), "JS"), "a()");
    EXPECT_EQ(Text(Sub(actions, "E"), "JS"), "b()");
    EXPECT_EQ(Text(Sub(Sub(actions, "E"), "Next"), "JS"), "c()");
    // The form's /CO calculation order lists the one field that has a calculate action.
    EXPECT_EQ(RefNumbers(FormArray("CO")), FieldNumbers());

    // A field without a calculation stays out of the order.
    auto plain = TextField("plain");
    fields_->AddFormField(*plain);
    // The plain field has no actions, so /CO still has a single entry.
    EXPECT_EQ(RefNumbers(FormArray("CO")).size(), 1U);
}

TEST_F(FieldInsert, SignatureFieldsSetSignatureFlagsOnce) {
    // One pass starts with no form, the other with a form that already has /SigFlags 1.
    for (const std::string catalog : {"", "/AcroForm << /Fields [] /SigFlags 1 >>"}) {
        Open({}, "", catalog);
        auto signature = Make<TqzPDSignatureField>("sig", 0, 0, 100, 40);
        fields_->AddFormField(*signature);
        // A form made by the signature field gets 3, while an existing value of 1 is left as it
        // is.
        EXPECT_EQ(Int(Form(), "SigFlags"), catalog.empty() ? 3 : 1);
        EXPECT_FALSE(NeedAppearances());
        EXPECT_EQ(NameAt(LastField(), "FT"), "Sig");
        // /P refers to object 3, the number the test expects for the page.
        EXPECT_EQ(LastField()->LookupRefObj("P")->GetObjNumber(), 3U);
        EXPECT_EQ(doc_->GetSignatureFieldCount(), 1);
        // An unsigned signature field counts as a field but not as a signature, and the document
        // is not signed.
        EXPECT_EQ(doc_->GetSignatureCount(), 0);
        EXPECT_FALSE(doc_->GetIsSigned());
    }
}

TEST_F(FieldInsert, FieldToBeSignedGetsThePlaceholderAndMarksTheDocument) {
    // Skipped unless the openssl tool is present.
    QZ_REQUIRE_TOOLS("openssl");
    const std::string pfx = testing::PfxFiles::Get().Good();
    auto signature = Make<TqzPDSignatureField>("approval", 0, 0, 200, 60);
    signature->GetSignature().SetPFXFileName(pfx);
    // A certificate file that cannot be opened is refused before any change.
    const uint32_t last = LastNumber();
    // A wrong password and an empty one must both fail with ExInvalidPassword.
    for (const char* password : {"wrong", ""}) {
        signature->GetSignature().SetPFXPassword(password);
        EXPECT_THROW(AddFormField(*doc_, *signature, 1), ExInvalidPassword) << password;
        // After each refusal no object number was used, no form was made and the document was not
        // marked for signing.
        EXPECT_EQ(LastNumber(), last);
        EXPECT_EQ(Form(), nullptr);
        EXPECT_FALSE(doc_->GetBaseDoc()->GetSignDoc());
    }
    signature->GetSignature().SetPFXPassword(testing::PfxFiles::kPassword);
    // With the right password the field is written through the document-level call on page 1.
    AddFormField(*doc_, *signature, 1);
    core::TqzPDBaseObject* value = LastField()->LookupRefObj("V");
    ASSERT_NE(value, nullptr);
    // /V is a reference to a separate dictionary, the placeholder, which the test recognises by
    // its /Veltrano key.
    ASSERT_TRUE(value->IsIndirectRef());
    EXPECT_NE(Dict(value->GetObjNumber())->LookupRefObj("Veltrano"), nullptr);
    // The document is now marked for signing with this certificate path. It counts one signature
    // but is not yet signed.
    EXPECT_TRUE(doc_->GetBaseDoc()->GetSignDoc());
    EXPECT_EQ(doc_->GetBaseDoc()->GetSignature().PFXFileName, pfx);
    EXPECT_EQ(doc_->GetSignatureCount(), 1);
    EXPECT_FALSE(doc_->GetIsSigned());
}

TEST_F(FieldInsert, FormsOfTheWrongKindAreRefusedBeforeAnyChange) {
    // In turn: an /AcroForm that is a number, one that is an array, /Fields that is not an array,
    // /DR that is not a dictionary, and a /Font resource that is an array.
    const std::vector<std::string> catalogs = {
        "/AcroForm 7",
        "/AcroForm [1 2]",
        "/AcroForm << /Fields 5 >>",
        "/AcroForm << /Fields [] /DR 3 >>",
        "/AcroForm << /Fields [] /DR << /Font [1] >> >>",
    };
    for (const std::string& catalog : catalogs) {
        Open({}, "", catalog);
        const uint32_t last = LastNumber();
        auto field = TextField("t");
        EXPECT_THROW(fields_->AddFormField(*field), EAcroFormError) << catalog;
        // The refusal comes before anything is written: no new object number and no /Annots on the
        // page.
        EXPECT_EQ(LastNumber(), last) << catalog;
        EXPECT_EQ(PageDict().LookupRefObj("Annots"), nullptr) << catalog;
    }
}

TEST_F(FieldInsert, DocumentLevelCallsRefuseBadPageNumbers) {
    auto field = TextField("t");
    // Page numbers are 1-based and the document has one page, so 0, -1 and 2 are all out of range.
    for (int32_t page : {0, -1, 2}) {
        try {
            AddFormField(*doc_, *field, page);
            ADD_FAILURE() << page;
        } catch (const EFieldPageError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid page number (" + std::to_string(page) + ")");
        }
        // Removal through the document refuses the same page numbers.
        EXPECT_THROW(RemoveFormField(*doc_, page, 1), EFieldPageError);
    }
    // None of the refused calls made a form.
    EXPECT_EQ(Form(), nullptr);
    AddFormField(*doc_, *field, 1);
    // After a valid add, lookup by name and lookup by page and position find the same element. An
    // unknown name gives null.
    EXPECT_EQ(FindFormField(*doc_, "t"), GetFormField(*doc_, 1, 1));
    EXPECT_EQ(FindFormField(*doc_, "none"), nullptr);
}

// Every kind written, saved and read by outside tools: qpdf finds the file
// sound and pypdf reads each field's name and value.
TEST_F(FieldInsert, EveryKindSavedPassesQpdfAndReadsBackInPypdf) {
    // Skipped unless qpdf is present.
    QZ_REQUIRE_TOOLS("qpdf");
    auto text = TextField("name", u"Ann");
    auto check = Make<TqzPDFormCheckBox>("agree", 0, 200, 12, 212);
    check->SetIsChecked(true);
    auto radio = Radio("size", 2);
    radio->SetValue(u"opt1");
    auto combo = Make<TqzPDFormComboBox>("fruit", 0, 300, 80, 320);
    combo->AddItem(u"apple");
    combo->AddItem(u"pear");
    combo->SetSelectedItemIndex(1);
    auto list = Make<TqzPDFormListBox>("pick", 100, 300, 180, 360);
    list->AddItem(u"one");
    list->SetValue(u"one");
    auto button = Make<TqzPDFormPushButton>("go", 0, 400, 40, 420);
    auto signature = Make<TqzPDSignatureField>("sig", 0, 500, 100, 540);
    // All seven kinds are added, one after another, to the fixture's single page.
    for (TqzPDFormField* field : std::vector<TqzPDFormField*>{text.get(), check.get(), radio.get(), combo.get(),
                                                              list.get(), button.get(), signature.get()}) {
        fields_->AddFormField(*field);
    }
    qz::testing::TempDir dir;
    const std::filesystem::path path = SaveIn(dir, "fields.pdf");
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(path));
    // If python3 cannot import pypdf, the test ends after the qpdf check.
    if (!qz::testing::RunProgram({"/usr/bin/python3", "-c", "import pypdf"}).Succeeded()) return;
    // Prints each field, sorted by name, with its /FT and /V, so the expected text is in name
    // order.
    const std::string script =
        "import sys, pypdf\n"
        "for name, f in sorted(pypdf.PdfReader(sys.argv[1]).get_fields().items()):\n"
        "    print(name, f.get('/FT'), f.get('/V'))\n";
    const qz::testing::RunResult result =
        qz::testing::RunProgram({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_TRUE(result.Succeeded()) << result.Describe();
    // Button states print as names with a slash and text and choice values as plain strings. The
    // push button and the unsigned signature have no value.
    EXPECT_EQ(result.out,
              "agree /Btn /Yes\n"
              "fruit /Ch pear\n"
              "go /Btn None\n"
              "name /Tx Ann\n"
              "pick /Ch one\n"
              "sig /Sig None\n"
              "size /Btn /opt1\n");
}

}  // namespace
}  // namespace qz::forms
