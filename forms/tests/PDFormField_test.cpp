// The field base: the factory's choice of kind, value and name decoding,
// widget characteristics, flags, NeedAppearances, the default-appearance
// font and how pages list fields.

#include "forms/fields/PDFormField.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "document/PDBaseDoc.h"
#include "document/PDXFADocument.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/tests/FieldTestSupport.h"
#include "platform/XmlDocument.h"

namespace qz::forms {
namespace {

using testing::BytesOf;
using testing::FieldDocument;
using testing::Fields;
using testing::OneField;

TEST(FormFieldFactory, KindFollowsTypeAndFlags) {
    struct Case {
        const char* entries;
        TqzFormFieldType type;
        bool readOnly;
    };
    // The /Ff numbers are PDF field-flag bits: 65536 push button, 32768 radio, 1 read-only, 131072
    // combo. 98304 sets both button bits and still gives a push button. 32769 and 131073 add
    // read-only. A negative /Ff reads as no flags at all.
    const Case cases[] = {
        {"/FT /Btn /Ff -1", TqzFormFieldType::ftCheckBox, false},
        {"/FT /Btn", TqzFormFieldType::ftCheckBox, false},
        {"/FT /Btn /Ff 65536", TqzFormFieldType::ftButton, false},
        {"/FT /Btn /Ff 98304", TqzFormFieldType::ftButton, false},
        {"/FT /Btn /Ff 32769", TqzFormFieldType::ftRadio, true},
        {"/FT /Tx /Ff 4096", TqzFormFieldType::ftText, false},
        {"/FT /Ch /Ff 131073", TqzFormFieldType::ftComboBox, true},
        {"/FT /Ch", TqzFormFieldType::ftListBox, false},
        {"/FT /Sig", TqzFormFieldType::ftSignature, false},
    };
    std::vector<std::string> dicts;
    // Every case gets the same name and rectangle, so only the type and flags differ.
    for (const Case& c : cases) dicts.push_back(std::string("<< /T (f) ") + c.entries + " /Rect [0 0 9 9] >>");
    // No /FT, and an /FT of no kind: no field.
    dicts.push_back("<< /T (none) /Rect [0 0 9 9] >>");
    // /Text is not a field type, unlike /Tx, so this dictionary is dropped just like the one with
    // no /FT.
    dicts.push_back("<< /T (bad) /FT /Text >>");
    auto doc = FieldDocument(dicts);
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    // The two rejected dictionaries come last, so the remaining fields line up index for index
    // with the cases.
    ASSERT_EQ(fields.size(), std::size(cases));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(cases[i].entries);
        ASSERT_NE(fields[i], nullptr);
        EXPECT_EQ(fields[i]->GetFormFieldType(), cases[i].type);
        EXPECT_EQ(fields[i]->GetIsReadOnly(), cases[i].readOnly);
        // Every kind, signature included, reports itself as a widget annotation.
        EXPECT_EQ(fields[i]->GetType(), TqzPDAnnotType::annotWidget);
        // Each kind's Clone is a detached field of the same kind.
        std::unique_ptr<TqzPDFormField> clone = fields[i]->Clone();
        ASSERT_NE(clone, nullptr);
        // typeid of the dereferenced pointer compares dynamic types, so the clone must be the same
        // derived class.
        EXPECT_EQ(typeid(*clone), typeid(*fields[i]));
        EXPECT_EQ(clone->GetDict(), nullptr);
    }
}

// The XFA factory: the children of the "ui" children decide, the last that
// names a kind winning; a node naming none gives no field.
TEST(FormFieldFactory, XfaFieldNodesGiveDetachedFieldsOfTheirKind) {
    struct Case {
        const char* ui;
        const std::type_info* kind;  // none: no field
        TqzFormFieldType type;
    };
    const Case cases[] = {
        {"<ui><button/></ui>", &typeid(TqzPDFormPushButton), TqzFormFieldType::ftButton},
        {"<ui><checkButton shape=\"square\"/></ui>", &typeid(TqzPDFormCheckBox), TqzFormFieldType::ftCheckBox},
        {"<ui><checkButton shape=\"round\"/></ui>", &typeid(TqzPDFormRadioButton), TqzFormFieldType::ftRadio},
        {"<ui><checkButton/></ui>", nullptr, {}},
        {"<ui><choiceList open=\"onEntry\"/></ui>", &typeid(TqzPDFormComboBox), TqzFormFieldType::ftComboBox},
        {"<ui><choiceList open=\"always\"/></ui>", &typeid(TqzPDFormListBox), TqzFormFieldType::ftListBox},
        {"<ui><choiceList open=\"userControl\"/></ui>", nullptr, {}},
        {"<ui><textEdit/></ui>", &typeid(TqzPDFormTextField), TqzFormFieldType::ftText},
        {"<ui><passwordEdit/></ui>", &typeid(TqzPDFormTextField), TqzFormFieldType::ftText},
        // The last match wins, across "ui" elements too; misses in between
        // change nothing.
        {"<ui><button/><checkButton shape=\"round\"/><imageEdit/></ui>", &typeid(TqzPDFormRadioButton),
         TqzFormFieldType::ftRadio},
        {"<ui><button/></ui><ui><choiceList open=\"always\"/></ui>", &typeid(TqzPDFormListBox),
         TqzFormFieldType::ftListBox},
        // Case counts, and a kind outside "ui" is not the field's.
        {"<ui><Button/></ui><button/>", nullptr, {}},
        {"", nullptr, {}},
    };
    // The same record goes to every case and must come back unchanged through GetFieldRec.
    document::TqzFormFieldVals rec;
    rec.FieldName = "form.page";
    rec.FFlag = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui);
        platform::XmlDocument xml;
        // Each ui fragment is wrapped in a named field element, and that element is the node
        // handed to the factory.
        xml.LoadFromBytes(std::string("<field name=\"f\">") + c.ui + "</field>");
        const std::unique_ptr<TqzPDFormField> field = TqzPDFormField::MakeFormField(xml.DocumentElement(), rec);
        if (c.kind == nullptr) {
            EXPECT_EQ(field, nullptr);
            continue;
        }
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(typeid(*field), *c.kind);
        EXPECT_EQ(field->GetFormFieldType(), c.type);
        EXPECT_EQ(field->GetDict(), nullptr);
        EXPECT_EQ(field->GetFieldRec().FieldName, "form.page");
        EXPECT_EQ(field->GetFieldRec().FFlag, 4);
        // Only text fields are checked for the password flag, which must be set exactly when the
        // ui held passwordEdit.
        if (auto* text = dynamic_cast<TqzPDFormTextField*>(field.get())) {
            EXPECT_EQ(text->GetIsPasswordField(), std::string(c.ui).find("password") != std::string::npos);
        }
    }
    // A null node gives no field rather than failing.
    EXPECT_EQ(TqzPDFormField::MakeFormField(platform::XmlNode(), rec), nullptr);
}

// A template's fields in document order with their dotted names; templates
// that nest beyond any loaded packet or hold more fields than any form are
// refused with a clear error, not walked.
TEST(FormFieldFactory, XfaTemplateFieldsAndItsLimits) {
    platform::XmlDocument xml;
    xml.LoadFromBytes(
        "<template><subform name=\"form1\"><subform name=\"page\">"
        "<field name=\"first\"><ui><textEdit/></ui></field>"
        "<draw name=\"label\"/>"
        "<exclGroup name=\"choice\"><field name=\"yes\"><ui><checkButton shape=\"round\"/></ui></field></exclGroup>"
        "<field name=\"picture\"><ui><imageEdit/></ui></field>"
        "</subform><field name=\"ok\"><ui><button/></ui></field></subform></template>");
    document::TqzFormFieldVals rec;
    // The draw element and the imageEdit field give no field. Each subform's name becomes a dotted
    // prefix, and the exclGroup adds its name to the field inside it, so ok, after the nested
    // page, is form1.ok.
    const auto fields = MakeXFAFormFields(xml.DocumentElement(), rec);
    std::vector<std::string> seen;
    for (const auto& field : fields)
        seen.push_back(field->GetFullQualifiedName() + " " + field->GetFieldName() + " " +
                       std::string(FormFieldTypeName(field->GetFormFieldType())));
    EXPECT_EQ(seen, (std::vector<std::string>{"form1.page.first first text", "form1.page.choice.yes yes radio",
                                              "form1.ok ok button"}));
    // A null template gives an empty list.
    EXPECT_TRUE(MakeXFAFormFields(platform::XmlNode(), rec).empty());

    // Deeper than any loaded packet: only a tree built in memory gets there.
    platform::XmlDocument deep;
    platform::XmlNode node = deep.CreateDocumentElement("template");
    // The loop runs kMaxXFATemplateDepth plus one times, nesting one level past the limit, so the
    // walk throws instead of going deeper.
    for (int32_t i = 0; i <= kMaxXFATemplateDepth; ++i) node = node.AppendChildElement("subform");
    EXPECT_THROW(MakeXFAFormFields(deep.DocumentElement(), rec), core::ExLimitExceeded);

    std::string many = "<template>";
    // One field element more than kMaxXFAFields. These fields have no name or ui and would make no
    // field, yet the count alone trips the limit.
    for (size_t i = 0; i <= kMaxXFAFields; ++i) many += "<field/>";
    platform::XmlDocument crowded;
    crowded.LoadFromBytes(many + "</template>");
    EXPECT_THROW(MakeXFAFormFields(crowded.DocumentElement(), rec), core::ExLimitExceeded);
}

// The document finds a field by its own dictionary or by a widget of it.
TEST(FormFieldFactory, TheDocumentFindsAFieldByItsDictionaryOrAWidget) {
    // Field 4 is a text field, with kid 5 as its widget.
    auto doc = FieldDocument({"<< /FT /Tx /T (t) /Kids [5 0 R] >>"}, "",
                             {"<< /Subtype /Widget /Parent 4 0 R /Rect [0 0 9 9] >>"});
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 1u);
    document::TqzPDBaseDoc& base = *doc->GetBaseDoc();
    // The field's dictionary and its widget's dictionary both map to the same field object. Any
    // other dictionary, or null, gives null.
    EXPECT_EQ(doc->GetFormFieldByRef(base.GetObject(4)), fields[0]);
    EXPECT_EQ(doc->GetFormFieldByRef(base.GetObject(5)), fields[0]);
    EXPECT_EQ(doc->GetFormFieldByRef(doc->GetCatalog()->GetDict()), nullptr);
    EXPECT_EQ(doc->GetFormFieldByRef(nullptr), nullptr);
}

TEST(FormFieldFactory, TypeAndFlagsAreInheritedThroughParents) {
    // Kid a has no /FT or /Ff and takes both from its parent. Kid b overrides /Ff with 0, so it
    // inherits /Ch without the combo bit. Object 7 names itself as /Parent.
    auto doc = FieldDocument({"<< /T (p) /FT /Ch /Ff 131073 /Kids [5 0 R 6 0 R] >>"}, "",
                             {"<< /T (a) /Parent 4 0 R /V (x) >>", "<< /T (b) /Parent 4 0 R /Ff 0 >>",
                              "<< /T (loop) /Parent 7 0 R >>"});
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 3u);
    // The qualified name joins the parent's /T and the kid's with a dot.
    EXPECT_EQ(fields[1]->GetFullQualifiedName(), "p.a");
    EXPECT_EQ(fields[1]->GetFormFieldType(), TqzFormFieldType::ftComboBox);
    // 131073 carries the read-only bit beside the combo bit, and that inherited bit shows on the
    // kid.
    EXPECT_TRUE(fields[1]->GetIsReadOnly());
    EXPECT_EQ(fields[1]->GetValue(), u"x");
    EXPECT_EQ(fields[2]->GetFormFieldType(), TqzFormFieldType::ftListBox);
    // A /Parent loop without /FT anywhere gives no field.
    auto* self = static_cast<core::TqzPDDictionary*>(doc->GetBaseDoc()->GetObject(7));
    // The search for /FT follows /Parent. A dictionary that is its own parent must end with no
    // field instead of looping.
    EXPECT_EQ(TqzPDFormField::MakeFormField(doc.get(), nullptr, self, {}), nullptr);
}

TEST(FormFieldValue, EveryFormOfVIsDecoded) {
    struct Case {
        std::string v;
        std::u16string value;
    };
    using namespace std::string_literals;
    // A name gives its text. Hex and literal strings are decoded: FE FF at the start means
    // UTF-16BE, and other bytes are read as PDFDocEncoding, where 0x80 is the euro sign. An array
    // is joined with carriage returns, taking names as well as strings and skipping the number.
    const Case cases[] = {
        {"/Yes", u"Yes"},
        {"<414243>", u"ABC"},
        {"<FEFF00E9004B>", u"\u00E9K"},
        {"(\xFE\xFF\x00h\x00i)"s, u"hi"},
        // FE FF inside 8-bit text are the letters, not a byte-order mark.
        {"(a\xFE\xFF)", u"a\u00FE\u00FF"},
        {"(caf\xE9 \x80)", u"caf\u00E9 \u20AC"},
        {"[(a) (b) /c 5]", u"a\rb\rc"},
    };
    for (const Case& c : cases) {
        OneField field("<< /FT /Tx /T (f) /V " + c.v + " >>");
        EXPECT_EQ(field.As().GetValue(), c.value) << c.v;
    }
    // A /V of another kind leaves the held value.
    OneField other("<< /FT /Tx /T (f) /V 5 >>");
    EXPECT_EQ(other.As().GetValue(), u"");
}

TEST(FormFieldNames, NamesDefaultsAndTheFontOfTheDefaultAppearance) {
    // The parent has the UTF-16 name and /DV but no /FT, so only its kid, object 6, becomes a
    // field. The form's /DA and /DR are the fallbacks, and object 5 is the /Helv font resource.
    auto doc = FieldDocument({"<< /T <FEFF00C9> /TU <416C74> /DV (d) /Kids [6 0 R] >>"},
                             "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >>",
                             {"<< /Type /Font /BaseFont /Helvetica-BoldOblique >>",
                              "<< /T (kid) /FT /Tx /Parent 4 0 R /DA (/Cour 11 Tf 1 0 0 rg) >>"});
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 1u);
    TqzPDFormField& kid = *fields[0];
    // The parent's name comes back as the single byte 0xC9, joined to the kid's by a dot.
    EXPECT_EQ(kid.GetFullQualifiedName(), "\xC9.kid");
    EXPECT_EQ(kid.GetFieldName(), "kid");
    // A font resource missing from /DR still names the font.
    EXPECT_EQ(kid.GetFont().GetName(), "Cour");
    EXPECT_EQ(kid.GetFont().GetSize(), 15);  // 11 points as screen pixels
    // The colour packs red into the low byte: rg operands of 1 0 0 give 0x0000FF. The size above
    // is 11 × 96 / 72 = 14.67, rounded to 15.
    EXPECT_EQ(kid.GetFont().GetColor(), 0x0000FFu);

    OneField parent("<< /T <FEFF00C9> /TU <416C74> /DV (d) /FT /Tx >>",
                    "/DA (/Helv 0 Tf 0.5 g) /DR << /Font << /Helv 5 0 R >> >>",
                    {"<< /Type /Font /BaseFont /Helvetica-BoldOblique >>"});
    TqzPDFormField& field = parent.As();
    EXPECT_EQ(field.GetFieldName(), "\xC9");
    EXPECT_EQ(field.GetAltFieldName(), "Alt");
    EXPECT_EQ(field.GetDefaultValue(), "d");
    const content::TqzFont& font = field.GetFont();
    // From Helvetica-BoldOblique only the name Helvetica and a style of exactly bold are taken.
    EXPECT_EQ(font.GetName(), "Helvetica");
    EXPECT_EQ(font.GetStyle(), platform::fsBold);
    EXPECT_TRUE(font.GetAutoSize());
    // A /DA size of 0 turns on automatic sizing, and GetSize then reports 8.
    EXPECT_EQ(font.GetSize(), 8);
    // 0.5 g gives 0.5 × 255 = 127.5, rounded to 0x80 in each of the three bytes.
    EXPECT_EQ(font.GetColor(), 0x808080u);

    field.SetFieldName("new");
    field.SetAltFieldName("alt");
    // The new name is written to /T as plain bytes. The alternate name goes to /TU in a form
    // FieldTextOf reads back.
    EXPECT_EQ(BytesOf(parent.Dict().LookUp("T")), "new");
    EXPECT_EQ(FieldTextOf(parent.Dict().LookUp("TU")), "alt");
    EXPECT_EQ(field.GetFieldName(), "new");
}

TEST(FormFieldNames, MalformedDefaultAppearancesKeepTheDefaults) {
    // Missing operands, the overflowing 1e999, stray signs and repeated dots all leave the default
    // font: a positive size and black.
    for (const char* da : {"", "Tf", "12 Tf", "/F Tf", "/F x Tf", "/F 1e999 Tf", "/F -5 Tf rg g", "((((", "/F 3 4 5",
                           "/F 1.2.3 Tf", "/F --5 Tf 5- g", "/F - Tf . . . rg"}) {
        const std::unique_ptr<content::TqzFont> font = GetDefaultAppearance(da, nullptr);
        EXPECT_EQ(font->GetSize() > 0, true) << da;
        EXPECT_EQ(font->GetColor(), 0u) << da;
    }
    // An oversized point size ends at a size of 10000.
    EXPECT_EQ(GetDefaultAppearance("/F 1000000000 Tf", nullptr)->GetSize(), 10000);
    // Every spelling of a number the format has.
    const std::unique_ptr<content::TqzFont> withSigns = GetDefaultAppearance("/F +12. Tf +.5 g", nullptr);
    // +12. is 12 points, which is 16 pixels at 96/72.
    EXPECT_EQ(withSigns->GetSize(), 16);
    // +.5 g is half grey, 0x808080.
    EXPECT_EQ(withSigns->GetColor(), 0x808080u);
    // SubStr keeps the text before the first given character, or all of it when the character is
    // absent.
    EXPECT_EQ(TqzPDFormField::SubStr("name[0]", '['), "name");
    EXPECT_EQ(TqzPDFormField::SubStr("name", '['), "name");
}

TEST(FormFieldWidget, ColoursRotationAndTransparency) {
    OneField grey("<< /FT /Tx /T (f) /MK << /BG [0.5] /BC [1 0 0] >> >>");
    // A one-element /BG is DeviceGray, with its value copied to all three components.
    TqzPDColorValue bg = grey.As().GetBackGroundColor();
    EXPECT_EQ(bg.ColorSpace, TqzPDColorSpaceType::DeviceGray);
    EXPECT_EQ((std::vector<double>{bg.Value[0], bg.Value[1], bg.Value[2]}), (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(grey.As().GetBorderColor().ColorSpace, TqzPDColorSpaceType::DeviceRGB);
    EXPECT_FALSE(grey.As().GetTransparent());
    grey.As().SetTransparent(true);
    EXPECT_TRUE(grey.As().GetTransparent());

    // /BG [] leaves the held colour; a two-element array is updated in place.
    OneField partial("<< /FT /Tx /T (f) /MK << /BG [] /BC [1 0] >> >>");
    // An empty /BG leaves the colour space at its held value, Transparent.
    EXPECT_EQ(partial.As().GetBackGroundColor().ColorSpace, TqzPDColorSpaceType::Transparent);
    TqzPDColorValue red;
    red.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
    red.Value[0] = 0.25;
    red.Value[1] = 0.75;
    red.Value[2] = 1;
    partial.As().SetBorderColor(red);
    partial.As().SetBackGroundColor(red);
    const auto* mk = static_cast<core::TqzPDDictionary*>(partial.Dict().LookUp("MK"));
    const auto* bc = static_cast<core::TqzPDArray*>(mk->LookUp("BC"));
    // The two-element /BC keeps its length, and element 1 takes the green value 0.75.
    ASSERT_EQ(bc->GetLength(), 2);
    EXPECT_EQ(static_cast<core::TqzPDReal*>(bc->Get(1))->GetValue(), 0.75);
    // The empty /BG stays empty after the setter.
    EXPECT_EQ(static_cast<core::TqzPDArray*>(mk->LookUp("BG"))->GetLength(), 0);

    // A field without /MK gets one; the colour written in its own space.
    OneField bare("<< /FT /Tx /T (f) >>");
    // A bare field gets a new /MK, and the written colour reads back.
    bare.As().SetBackGroundColor(red);
    EXPECT_EQ(bare.As().GetBackGroundColor().Value[1], 0.75);

    struct Case {
        const char* mk;
        TqzPDFormFieldOrientation orientation;
        int32_t angle;
    };
    // GetRotationAngle reports /R as read, with -90 reading as 270. Only 90 and 270 give their own
    // orientation here; 45 and -90 give ffo0. In the third case the kid after the integer 5
    // supplies 270.
    const Case cases[] = {
        {"/MK << /R 90 >>", TqzPDFormFieldOrientation::ffo90, 90},
        // Without /R on its own /MK the field is upright, whatever its kid says.
        {"/MK << >> /Kids [<< /MK << /R 90 >> >>]", TqzPDFormFieldOrientation::ffo0, 0},
        {"/Kids [5 << /MK << /R 270 >> >>]", TqzPDFormFieldOrientation::ffo270, 270},
        {"/MK << /R 45 >>", TqzPDFormFieldOrientation::ffo0, 45},
        {"/MK << /R -90 >>", TqzPDFormFieldOrientation::ffo0, 270},
    };
    for (const Case& c : cases) {
        OneField field(std::string("<< /FT /Tx /T (f) ") + c.mk + " >>");
        EXPECT_EQ(field.As().GetOrientation(), c.orientation) << c.mk;
        EXPECT_EQ(field.As().GetRotationAngle(), c.angle) << c.mk;
    }
}

TEST(FormFieldFlags, SettersSetAndClearTheirBitsAndTurnAppearancesOn) {
    // /Ff 6 holds the Required and NoExport bits, and /Q 1 is centred. The form starts with
    // NeedAppearances false.
    OneField field("<< /FT /Tx /T (f) /Ff 6 /Q 1 >>", "/NeedAppearances false");
    TqzPDFormField& f = field.As();
    EXPECT_TRUE(f.GetPreferences().Has(TqzAcroFieldPreferencesType::afpdRequired));
    EXPECT_TRUE(f.GetPreferences().Has(TqzAcroFieldPreferencesType::afpdNoExport));
    EXPECT_EQ(f.GetJustification(), TqzFieldJustification::fjCentered);
    EXPECT_FALSE(f.GetNeedAppearances());
    f.SetIsReadOnly(true);
    // Setting read-only ORs in bit 1, so 6 becomes 7, and the form's NeedAppearances is switched
    // on.
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(field.Dict().LookUp("Ff"))->GetValue(), 7);
    EXPECT_TRUE(f.GetNeedAppearances());
    EXPECT_TRUE(static_cast<core::TqzPDBoolean*>(field.Form().LookUp("NeedAppearances"))->GetValue());
    // False clears the bit: a flag can be undone.
    f.SetIsReadOnly(false);
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(field.Dict().LookUp("Ff"))->GetValue(), 6);
    EXPECT_FALSE(f.GetIsReadOnly());
    f.SetJustification(TqzFieldJustification::fjRightJustified);
    // Right justification is written as /Q 2.
    EXPECT_EQ(static_cast<core::TqzPDInteger*>(field.Dict().LookUp("Q"))->GetValue(), 2);
}

TEST(FormFieldValue, SetValueWritesWhatEachKindNeeds) {
    // The five fields are a text field, a check box, a list box, a combo box with the edit bit
    // (131072 plus 262144 is 393216) and a radio group. The /XFA holds a template but no datasets.
    auto doc = FieldDocument(
        {"<< /FT /Tx /T (t) >>",
         "<< /FT /Btn /T (c) /AP << /N << /Yes 9 0 R /Off 9 0 R >> >> /AS /Off >>",
         "<< /FT /Ch /T (l) /Opt [(a) (b) (c)] >>",
         "<< /FT /Ch /Ff 393216 /T (k) /Opt [[(x) (Ex)] (y)] >>",
         "<< /FT /Btn /Ff 32768 /T (r) >>"},
        "/XFA [(template) 10 0 R]", {"<< >>", "<< >>"});
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 5u);
    const auto entry = [&](size_t field, const char* key) { return fields[field]->GetDict()->LookUp(key); };
    const auto name = [&](size_t field, const char* key) {
        const core::TqzPDBaseObject* value = entry(field, key);
        return value != nullptr && value->IsName() ? static_cast<const core::TqzPDName*>(value)->GetValue()
                                                   : std::string("<none>");
    };

    fields[0]->SetValue(u"h\u00E9\u4E2D");
    // /V holds UTF-16BE text after FE FF, and GetString shows each unit as four hex digits.
    EXPECT_EQ(static_cast<const core::TqzPDString*>(entry(0, "V"))->GetString(), "FEFF006800E94E2D");
    EXPECT_EQ(fields[0]->GetValue(), u"h\u00E9\u4E2D");

    // Check boxes match state names ignoring case; a value of no state is
    // still kept as /V.
    fields[1]->SetValue(u"yes");
    EXPECT_EQ(name(1, "AS"), "Yes");
    EXPECT_EQ(name(1, "V"), "Yes");
    fields[1]->SetValue(u"Maybe");
    EXPECT_EQ(name(1, "AS"), "Yes");
    EXPECT_EQ(name(1, "V"), "Maybe");

    // The list box splits the value on CR LF and LF. x is not an option and is dropped, leaving a
    // and c, with /I holding their indices 0 and 2. GetValue ends each value with a carriage
    // return.
    fields[2]->SetValue(u"a\r\nx\nc");
    const auto* values = static_cast<const core::TqzPDArray*>(entry(2, "V"));
    const auto* indices = static_cast<const core::TqzPDArray*>(entry(2, "I"));
    ASSERT_EQ(values->GetLength(), 2);
    EXPECT_EQ(static_cast<const core::TqzPDString*>(values->Get(1))->GetString(), "FEFF0063");
    EXPECT_EQ(static_cast<const core::TqzPDInteger*>(indices->Get(1))->GetValue(), 2);
    EXPECT_EQ(fields[2]->GetValue(), u"a\rc\r");
    fields[2]->SetValue(u"b");
    // A single choice is written as a plain string and a plain integer /I, not as arrays.
    EXPECT_EQ(BytesOf(entry(2, "V")), "b");
    EXPECT_EQ(static_cast<const core::TqzPDInteger*>(entry(2, "I"))->GetValue(), 1);

    // A combo box matches display or export text; an editable one keeps any
    // text, without a stale /I.
    fields[3]->SetValue(u"x");
    // x is the export text of the first option, so /I is 0.
    EXPECT_EQ(BytesOf(entry(3, "V")), "x");
    EXPECT_EQ(static_cast<const core::TqzPDInteger*>(entry(3, "I"))->GetValue(), 0);
    fields[3]->SetValue(u"typed");
    EXPECT_EQ(BytesOf(entry(3, "V")), "typed");
    EXPECT_EQ(entry(3, "I"), nullptr);

    // A radio value is written as a name.
    fields[4]->SetValue(u"On");
    EXPECT_EQ(name(4, "V"), "On");

    auto* form = doc->GetCatalog()->GetAcroFormFieldDict();
    // After these values NeedAppearances is true in the form dictionary.
    EXPECT_TRUE(static_cast<core::TqzPDBoolean*>(form->LookUp("NeedAppearances"))->GetValue());
    // Its XFA holds no data element for the field (no packet at all here):
    // the stale XFA goes.
    EXPECT_EQ(form->LookUp("XFA"), nullptr);
}

TEST(FormFieldValue, SetValueRemakesTheAppearanceOnlyWhenOneIsMade) {
    auto doc = FieldDocument({"<< /FT /Tx /T (t) /P 3 0 R /Rect [10 10 110 30] /DA (/Helv 10 Tf 0 g) /AP << /N 6 0 R >> >>",
                              "<< /FT /Sig /T (s) /P 3 0 R /Rect [10 40 110 60] /AP << /N 6 0 R >> >>"},
                             "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                             {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>"});
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 2u);
    const auto normal = [&](size_t i) {
        const auto* ap = static_cast<core::TqzPDDictionary*>(fields[i]->GetDict()->LookUp("AP"));
        // Gives null when the field has no /AP.
        return ap != nullptr ? ap->LookupRefObj("N") : nullptr;
    };
    // The text field has /DA and a resource font for /Helv, so SetValue builds a new normal
    // appearance in place of the reference to 6.
    fields[0]->SetValue(u"new value");
    ASSERT_NE(normal(0), nullptr);
    EXPECT_FALSE(normal(0)->IsIndirectRef() && normal(0)->GetObjNumber() == 6) << "a new appearance replaces the old";
    // No appearance is made for a signature field's value: the old one stays.
    fields[1]->SetValue(u"x");
    ASSERT_NE(normal(1), nullptr);
    EXPECT_EQ(normal(1)->GetObjNumber(), 6u);
}

TEST(FormFieldPage, AFieldIsListedOncePerPageAtItsFirstWidget) {
    // A radio group with two widgets on the page and a text field whose
    // widget is its own dictionary; a widget of no field gets nothing.
    auto b = testing::AnnotPageBuilder(
        {"<< /Subtype /Widget /Parent 8 0 R /Rect [10 10 20 20] >>",
         "<< /Subtype /Widget /Parent 8 0 R /Rect [30 10 40 20] >>",
         "<< /Subtype /Widget /FT /Tx /T (t) /Rect [50 700 90 720] >>",
         "<< /Subtype /Widget /FT /Tx /T (orphan) /Rect [0 0 1 1] >>"},
        "", "/AcroForm << /Fields [8 0 R 6 0 R] >>");
    // Object 8 is the radio group with widgets 4 and 5. Object 6 is a text field that is its own
    // widget, and 7 is a widget left out of /Fields.
    b.Set(8, "<< /FT /Btn /Ff 32768 /T (r) /Kids [4 0 R 5 0 R] >>");
    auto doc = testing::LoadForms(b.Write());
    const std::vector<TqzPDAnnot*> annots = testing::PageAnnots(*doc);
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    // The page lists two entries: the radio group once, at its first widget, then the text field.
    // The orphan does not appear.
    ASSERT_EQ(annots.size(), 2u);
    // The page entries are the same field objects the form holds, compared by pointer.
    EXPECT_EQ(annots[0], fields[0]);
    EXPECT_EQ(annots[1], fields[1]);
    EXPECT_EQ(fields[1]->GetPage(), doc->GetPage(1));
    // The rectangle is flipped to a y that grows down from the page top: 720 and 700 become 72 and
    // 92.
    EXPECT_EQ(testing::RectValues(*fields[1]->GetRect()), (std::vector<double>{50, 72, 90, 92}));
    EXPECT_EQ(fields[0]->GetPage(), doc->GetPage(1));
}

// A form that also carries XFA: the value reaches the field's data element,
// in any script; a field the data does not hold takes the stale XFA away.
TEST(FormFieldValue, SetValueReachesTheXfaDataOrDropsTheXfa) {
    // The field names carry a [0] suffix, yet the value reaches the plain name element in the
    // data.
    auto b = testing::AnnotPageBuilder({"<< /FT /Tx /T (name[0]) /V (Ann) /Rect [0 0 9 9] >>",
                                        "<< /FT /Btn /T (agree[0]) /V /Off /Rect [0 9 9 18] >>",
                                        "<< /FT /Tx /T (other) /Rect [0 18 9 27] >>"});
    // The template's items give the check box agree its on and off values, 1 and 0.
    const int32_t tmpl = b.AddStream("<< >>",
                                     "<template><subform><field name=\"agree\"><ui><checkButton/></ui><items>"
                                     "<integer>1</integer><integer>0</integer></items></field></subform></template>");
    const int32_t data = b.AddStream(
        "<< >>", "<xfa:datasets><xfa:data><form1><name>Ann</name><agree>0</agree></form1></xfa:data></xfa:datasets>",
        true);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /XFA [(template) " +
                 std::to_string(tmpl) + " 0 R (datasets) " + std::to_string(data) + " 0 R] >> >>");
    auto doc = testing::LoadForms(b.Write());
    const std::vector<TqzPDFormField*> fields = Fields(*doc);
    ASSERT_EQ(fields.size(), 3u);
    fields[0]->SetValue(u"B\u00E9 \u4E2D");
    core::TqzPDDictionary* form = doc->GetCatalog()->GetAcroFormFieldDict();
    ASSERT_NE(form->LookUp("XFA"), nullptr);
    document::TqzPDXFADocument* xfa = doc->GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr);
    // datasets, then data, then form1: the record whose children are the field elements.
    const platform::XmlNode record = xfa->GetDataSetRoot().FirstChild().FirstChild();
    // The value is stored as UTF-8 text.
    EXPECT_EQ(record.FirstChild().Text(), "B\xC3\xA9 \xE4\xB8\xAD");
    // Only the datasets are marked changed; the template is not.
    EXPECT_TRUE(xfa->GetDataSetChanged());
    EXPECT_FALSE(xfa->GetTemplateChanged());
    // A check box takes the XFA field's own on and off values.
    fields[1]->SetValue(u"Yes");
    // Yes maps to the template's first item, 1, and Off to the second, 0.
    EXPECT_EQ(record.ChildAt(1).Text(), "1");
    fields[1]->SetValue(u"Off");
    EXPECT_EQ(record.ChildAt(1).Text(), "0");
    // other has no data element, so the whole /XFA entry is removed.
    fields[2]->SetValue(u"x");
    EXPECT_EQ(form->LookUp("XFA"), nullptr);
}

}  // namespace
}  // namespace qz::forms
