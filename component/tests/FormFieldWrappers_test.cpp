// The component's form-field wrappers: new kinds as callers make them, and
// wrappers over the fields of documents built for the case. What the model
// holds afterwards is read back through the field's dictionary.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/FormFieldTypes.h"
#include "component/FormFieldWrappers.h"
#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "component/PDFDocument.h"
#include "forms/fields/DocumentFields.h"
#include "forms/tests/FieldTestSupport.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::component {
namespace {

using forms::TqzPDAnnotFlag;
using forms::TqzPDAnnotFlags;
using forms::testing::OneField;
using AP = TqzAdditionalPreference;

// A document field wrapped as a lookup would hand it out.
struct Wrapped {
    // Builds a one-field document from the given dictionary text through OneField and wraps its
    // first field as page 1. Because `one` is declared before `wrapper`, it is constructed first
    // and destroyed last, so the wrapper never outlives the field it refers to.
    explicit Wrapped(const std::string& field, const std::string& form = "", const std::vector<std::string>& extra = {})
        : one(field, form, extra), wrapper(TqzPDFFormField::Wrap(*one.fields.at(0), 1)) {}
    template <class Kind>
    Kind& As() {
        // A reference dynamic_cast throws std::bad_cast when the wrapper is not of the requested
        // kind, so asking for the wrong kind fails the test loudly instead of reading through a
        // null pointer.
        return dynamic_cast<Kind&>(*wrapper);
    }
    // Owns the built document and its fields; the wrapper below only refers to them.
    OneField one;
    std::unique_ptr<TqzPDFFormField> wrapper;
};

// Reads an integer entry straight from the model dictionary. It returns -1 when the key is absent
// or holds another type, so tests can tell a missing entry from any flag value they write.
int64_t IntegerEntry(core::TqzPDDictionary& dict, const char* key) {
    core::TqzPDBaseObject* value = dict.LookUp(key);
    if (value == nullptr || !value->IsInteger()) return -1;
    // The static_cast relies on the IsInteger check just above.
    return static_cast<core::TqzPDInteger*>(value)->GetValue();
}

// Freshly made wrappers report their own kind, own their field and sit on page 0. Wrap picks the
// kind from /FT and /Ff of a read field, does not own that field and keeps the page number it was
// given.
TEST(FormFieldWrappers, KindsAnswerTheirTypeAndLookupsWrapTheModelKind) {
    // An initializer_list only hands out const elements, so move-only unique_ptr pairs cannot be
    // listed directly; the lambda fills the vector with emplace_back instead.
    const std::vector<std::pair<std::unique_ptr<TqzPDFFormField>, TqzPDFFormFieldType>> made = [] {
        std::vector<std::pair<std::unique_ptr<TqzPDFFormField>, TqzPDFFormFieldType>> kinds;
        kinds.emplace_back(std::make_unique<TqzPDFFormTextField>(), TqzPDFFormFieldType::ftText);
        kinds.emplace_back(std::make_unique<TqzPDFFormPushButton>(), TqzPDFFormFieldType::ftButton);
        kinds.emplace_back(std::make_unique<TqzPDFFormCheckBox>(), TqzPDFFormFieldType::ftCheckBox);
        kinds.emplace_back(std::make_unique<TqzPDFFormRadioItem>(), TqzPDFFormFieldType::ftText);
        kinds.emplace_back(std::make_unique<TqzPDFFormRadioButton>(), TqzPDFFormFieldType::ftRadio);
        kinds.emplace_back(std::make_unique<TqzPDFFormComboBox>(), TqzPDFFormFieldType::ftComboBox);
        kinds.emplace_back(std::make_unique<TqzPDFFormListBox>(), TqzPDFFormFieldType::ftListBox);
        kinds.emplace_back(std::make_unique<TqzPDFFormSignature>(), TqzPDFFormFieldType::ftSignature);
        return kinds;
    }();
    for (const auto& [wrapper, type] : made) {
        EXPECT_EQ(wrapper->GetFieldType(), type);
        EXPECT_TRUE(wrapper->GetOwnsFormField());
        EXPECT_EQ(wrapper->GetPageNum(), 0);
    }

    // The /Ff bits split button and choice kinds. 65536 marks a push button and 32768 a radio, and
    // a /Btn with neither is a check box. 131072 marks a combo, and a /Ch without it is a list
    // box.
    const struct {
        const char* dict;
        TqzPDFFormFieldType type;
    } cases[] = {
        {"<< /FT /Tx /T (t) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftText},
        {"<< /FT /Btn /T (c) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftCheckBox},
        {"<< /FT /Btn /Ff 65536 /T (p) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftButton},
        {"<< /FT /Btn /Ff 32768 /T (r) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftRadio},
        {"<< /FT /Ch /Ff 131072 /T (co) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftComboBox},
        {"<< /FT /Ch /T (l) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftListBox},
        {"<< /FT /Sig /T (s) /Rect [0 0 10 10] >>", TqzPDFFormFieldType::ftSignature},
    };
    for (const auto& c : cases) {
        Wrapped w(c.dict);
        EXPECT_EQ(w.wrapper->GetFieldType(), c.type) << c.dict;
        EXPECT_FALSE(w.wrapper->GetOwnsFormField());
        EXPECT_EQ(w.wrapper->GetPageNum(), 1);
        // The wrapper hands back the very field object of the document, not a copy.
        EXPECT_EQ(w.wrapper->GetFormField(), w.one.fields[0]);
    }

    // The plain wrapper has no field: reads are empty, writes are dropped.
    TqzPDFFormField plain;
    plain.SetFieldName("x");
    plain.SetValue("v");
    plain.SetRotationAngle(90);
    EXPECT_EQ(plain.GetFieldName(), "");
    EXPECT_EQ(plain.GetValue(), "");
    EXPECT_EQ(plain.GetRotationAngle(), 0);
}

TEST(FormFieldWrappers, BackgroundAndBorderColoursOfNewAndReadFields) {
    // A new push button shows the system button face, a new list box white.
    EXPECT_EQ(TqzPDFFormPushButton().GetBackgroundColor(), ColorToRGB(clBtnFace));
    // clBtnFace resolves to 0xF0F0F0, the value the background write further down is checked
    // against.
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0u);
    EXPECT_EQ(TqzPDFFormListBox().GetBackgroundColor(), platform::clWhite);

    // Colours are read from the widget's /MK arrays: one entry is grey, three RGB, four CMYK.
    // Results are packed with red in the low byte, so /BG [1 0 0] reads 0x0000FF and /BC [0 0 1]
    // reads 0xFF0000. A grey border of 0.5 gives 127.5, which becomes 0x80 in each byte.
    const struct {
        const char* mk;
        platform::TColor background;
        platform::TColor border;
    } cases[] = {
        // A grey background reads white whatever its level; a grey border
        // reads grey.
        {"/BG [0.2] /BC [0.5]", platform::clWhite, 0x808080},
        {"/BG [1 0 0] /BC [0 0 1]", 0x0000FF, 0xFF0000},
        // CMYK: cyan is green and blue, not red.
        {"/BG [1 0 0 0] /BC [0 0 0 1]", 0xFFFF00, 0x000000},
    };
    for (const auto& c : cases) {
        Wrapped w(std::string("<< /FT /Tx /T (t) /Rect [0 0 10 10] /MK << ") + c.mk + " >> >>");
        EXPECT_EQ(w.wrapper->GetBackgroundColor(), c.background) << c.mk;
        EXPECT_EQ(w.wrapper->GetBorderColor(), c.border) << c.mk;
    }

    // Written as DeviceRGB from the colour's bytes, system colours resolved.
    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] >>");
    // clBtnFace's 0xF0 bytes are written as 240 / 255, about 0.9412, in a three-entry /BG. Reading
    // it back gives the plain 0xF0F0F0 rather than the system colour constant.
    w.wrapper->SetBackgroundColor(clBtnFace);
    w.wrapper->SetBorderColor(0x0080FF);
    // The casts assume SetBackgroundColor created /MK and its /BG array; the length assertion
    // guards the element reads that follow.
    auto& mk = static_cast<core::TqzPDDictionary&>(*w.one.Dict().LookUp("MK"));
    auto& bg = static_cast<core::TqzPDArray&>(*mk.LookUp("BG"));
    ASSERT_EQ(bg.GetLength(), 3);
    ASSERT_TRUE(bg.Get(0)->IsReal());
    EXPECT_NEAR(static_cast<core::TqzPDReal&>(*bg.Get(0)).GetValue(), 240 / 255.0, 1e-4);
    EXPECT_EQ(w.wrapper->GetBorderColor(), 0x0080FFu);
    EXPECT_EQ(w.wrapper->GetBackgroundColor(), 0xF0F0F0u);
}

// Known colours print under their names, including the system colour and clNone. Any other value
// prints as "$" and eight hex digits of the packed value, so 0x0080FF reads "$000080FF".
TEST(FormFieldWrappers, ColourNamesAsThePlatformWritesThem) {
    EXPECT_EQ(ColorToString(platform::clBlack), "clBlack");
    EXPECT_EQ(ColorToString(0x0000FF), "clRed");
    EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
    EXPECT_EQ(ColorToString(platform::clNone), "clNone");
    EXPECT_EQ(ColorToString(0x0080FF), "$000080FF");
}

TEST(FormFieldWrappers, RectangleInPixelsAndMeasurementUnits) {
    // /Rect [72 648 144 720] on a 792-point page: 72..144 points down from
    // the top, 96..192 pixels.
    Wrapped w("<< /FT /Tx /T (t) /P 3 0 R /Rect [72 648 144 720] /BS << /W 2 >> >>");
    core::TqzRect rect = w.wrapper->GetRect();
    // Each coordinate is scaled by 96/72: 72 points times 4/3 is 96 and 144 points is 192, on both
    // axes.
    EXPECT_DOUBLE_EQ(rect.Left, 96);
    EXPECT_DOUBLE_EQ(rect.Top, 96);
    EXPECT_DOUBLE_EQ(rect.Right, 192);
    EXPECT_DOUBLE_EQ(rect.Bottom, 192);
    // A document's field is not moved by the unit.
    w.wrapper->SetMeasurementUnit(TqzMeasurementUnit::muInches);
    // The unit is recorded as set. Yet the rectangle read from the document stays at 192, and /BS
    // /W still reads 2.
    EXPECT_TRUE(w.wrapper->GetIsSetMeasurementUnit());
    EXPECT_DOUBLE_EQ(w.wrapper->GetRect().Right, 192);
    EXPECT_DOUBLE_EQ(w.wrapper->GetBorderAttribute().GetBorderWidth(), 2);

    // A new field: points leave everything as given; inches take the
    // numbers given as inches.
    TqzPDFFormTextField points;
    // With points as the unit, nothing is scaled: the rect and the border width 3 read back
    // exactly as set.
    points.SetRect({10, 20, 30, 40});
    points.GetBorderAttribute().SetBorderWidth(3);
    points.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    rect = points.GetRect();
    EXPECT_NEAR(rect.Left, 10, 1e-9);
    EXPECT_NEAR(rect.Bottom, 40, 1e-9);
    EXPECT_DOUBLE_EQ(points.GetBorderAttribute().GetBorderWidth(), 3);

    TqzPDFFormTextField inches;
    // Inches multiply each given number by 72, so {1, 1, 2, 2} reads 72..144. The border width was
    // never set, so its default of 1 reads 72.
    inches.SetRect({1, 1, 2, 2});
    inches.SetMeasurementUnit(TqzMeasurementUnit::muInches);
    rect = inches.GetRect();
    EXPECT_NEAR(rect.Left, 72, 1e-9);
    EXPECT_NEAR(rect.Top, 72, 1e-9);
    EXPECT_NEAR(rect.Right, 144, 1e-9);
    EXPECT_NEAR(rect.Bottom, 144, 1e-9);
    EXPECT_DOUBLE_EQ(inches.GetBorderAttribute().GetBorderWidth(), 72);
}

// The annotation flag bits are the standard PDF ones: 1 Invisible, 2 Hidden, 4 Print, 8 NoZoom, 16
// NoRotate, 32 NoView, 64 ReadOnly, 128 Locked, 256 ToggleNoView and 512 LockedContents. When bit
// 4 is clear, the read set gains afpNoPrint. Either locked bit alone reads as afpLocked.
TEST(FormFieldWrappers, AdditionalPreferencesAgainstAnnotationFlags) {
    const struct {
        uint32_t bits;
        TqzAdditionalPreferences read;
    } reads[] = {
        {0, {AP::afpNoPrint}},
        {4, {AP::afpPrint}},
        {1 | 2 | 4, {AP::afpInvisible, AP::afpHidden, AP::afpPrint}},
        {8 | 16 | 32 | 64, {AP::afpNoZoom, AP::afpNoRotate, AP::afpNoView, AP::afpReadOnlyAnnots, AP::afpNoPrint}},
        {128 | 256, {AP::afpLocked, AP::afpToggleNoView, AP::afpNoPrint}},
        {512, {AP::afpLocked, AP::afpNoPrint}},
    };
    for (const auto& r : reads) {
        // The sets are compared inside EXPECT_TRUE, and the streamed bits name the failing row.
        EXPECT_TRUE(PreferencesOfFlags(TqzPDAnnotFlags::FromBits(r.bits)) == r.read) << r.bits;
    }
    // The single-class wrapper reads only the locked flag.
    EXPECT_TRUE(PreferencesOfFlags(TqzPDAnnotFlags::FromBits(512), true) == TqzAdditionalPreferences{AP::afpNoPrint});

    // Writing runs the other way, with two exceptions. afpLocked sets both 128 and 512, and
    // afpNoPrint sets nothing, so {afpPrint, afpHidden} gives 4 | 2 = 6.
    const struct {
        TqzAdditionalPreferences set;
        uint32_t bits;
    } writes[] = {
        {{AP::afpNoPrint}, 0},
        {{AP::afpPrint, AP::afpHidden}, 6},
        {{AP::afpLocked}, 128 | 512},
        {{AP::afpInvisible, AP::afpNoZoom, AP::afpNoRotate, AP::afpNoView, AP::afpReadOnlyAnnots, AP::afpToggleNoView},
         1 | 8 | 16 | 32 | 64 | 256},
    };
    for (const auto& w : writes) EXPECT_EQ(FlagsOfPreferences(w.set).Bits(), w.bits) << w.bits;

    // Writing replaces every flag of the widget's /F.
    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] /F 6 >>");
    // /F 6 reads as Hidden (2) plus Print (4). Writing just afpNoView leaves /F at 32, with the
    // Print and Hidden bits cleared.
    EXPECT_TRUE(w.wrapper->GetAdditionalPreferences() == (TqzAdditionalPreferences{AP::afpHidden, AP::afpPrint}));
    w.wrapper->SetAdditionalPreferences({AP::afpNoView});
    EXPECT_EQ(IntegerEntry(w.one.Dict(), "F"), 32);
}

TEST(FormFieldWrappers, PreferencesReachTheFieldFlagsOfADocumentField) {
    // /Ff 4097 is 4096 (multiline) plus 1 (read-only). The other two preference bits are required
    // (2) and no-export (4).
    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] /Ff 4097 >>");
    TqzAcroFieldPreferences preferences = w.wrapper->GetPreferences();
    EXPECT_TRUE(preferences.Has(TqzAcroFieldPreferencesType::afpdReadOnly));
    EXPECT_FALSE(preferences.Has(TqzAcroFieldPreferencesType::afpdRequired));

    preferences.Exclude(TqzAcroFieldPreferencesType::afpdReadOnly);
    preferences.Include(TqzAcroFieldPreferencesType::afpdRequired);
    preferences.Include(TqzAcroFieldPreferencesType::afpdNoExport);
    // SetPreferences touches only bits 1, 2 and 4. Here 4097 loses 1 and gains 2 and 4, giving
    // 4102.
    w.wrapper->SetPreferences(preferences);
    // Other bits (multiline) stay.
    EXPECT_EQ(IntegerEntry(w.one.Dict(), "Ff"), 4096 | 2 | 4);
    EXPECT_FALSE(w.wrapper->GetReadOnly());
    EXPECT_TRUE(w.wrapper->GetPreferences() == preferences);

    // A later flag setter keeps them.
    w.As<TqzPDFFormTextField>().SetIsComb(true);
    // Comb is bit 25, that is 1 << 24, and the setter ORs it into the existing /Ff.
    EXPECT_EQ(IntegerEntry(w.one.Dict(), "Ff"), (1 << 24) | 4096 | 2 | 4);

    // An empty set clears bits 1, 2 and 4 again. Only comb and multiline are left: 16777216 + 4096
    // = 16781312.
    w.wrapper->SetPreferences({});
    EXPECT_EQ(IntegerEntry(w.one.Dict(), "Ff"), (1 << 24) | 4096);
    EXPECT_TRUE(w.wrapper->GetPreferences().Empty());
}

TEST(FormFieldWrappers, RotationOfADocumentFieldIsKept) {
    // Angle and orientation both read /MK /R, so the stored 90 shows as ffo90. Each setter's value
    // is then read back through its own getter.
    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] /MK << /R 90 >> >>");
    EXPECT_EQ(w.wrapper->GetOrientation(), TqzPDFormFieldOrientation::ffo90);
    w.wrapper->SetRotationAngle(180);
    EXPECT_EQ(w.wrapper->GetRotationAngle(), 180);
    w.wrapper->SetOrientation(TqzPDFormFieldOrientation::ffo270);
    EXPECT_EQ(w.wrapper->GetOrientation(), TqzPDFormFieldOrientation::ffo270);

    Wrapped bare("<< /FT /Tx /T (t) /Rect [0 0 10 10] >>");
    // A negative angle is brought into range by adding 360, so -90 reads 270.
    bare.wrapper->SetRotationAngle(-90);
    EXPECT_EQ(bare.wrapper->GetRotationAngle(), 270);
}

TEST(FormFieldWrappers, BorderAttributeBoundAndUnbound) {
    // An attribute not bound to a widget answers defaults: width 1.0 and a solid style.
    TqzBorderAttribute unbound;
    EXPECT_DOUBLE_EQ(unbound.GetBorderWidth(), 1.0);
    EXPECT_EQ(unbound.GetBorderStyle(), TqzAnnotBorderStyle::bsSolid);

    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] /BS << /W 3 /S /D >> >>");
    // Bound to the widget's /BS, /W 3 reads 3 and /S /D reads dashed. Setting the style writes
    // through to the model field at once.
    TqzBorderAttribute& bound = w.wrapper->GetBorderAttribute();
    EXPECT_DOUBLE_EQ(bound.GetBorderWidth(), 3);
    EXPECT_EQ(bound.GetBorderStyle(), TqzAnnotBorderStyle::bsDashed);
    bound.SetBorderStyle(TqzAnnotBorderStyle::bsUnderline);
    EXPECT_EQ(w.one.fields[0]->GetBorderStyle(), forms::TqzAnnotBorderStyle::absUnderline);

    // A given attribute is copied into the widget and kept.
    auto given = std::make_unique<TqzBorderAttribute>();
    given->SetBorderWidth(5);
    given->SetBorderStyle(TqzAnnotBorderStyle::bsInset);
    // Ownership passes in through the unique_ptr. Afterwards the model field reports the given
    // width 5 and the inset style.
    w.wrapper->SetBorderAttribute(std::move(given));
    EXPECT_DOUBLE_EQ(w.one.fields[0]->GetBorderWidth(), 5);
    EXPECT_EQ(w.one.fields[0]->GetBorderStyle(), forms::TqzAnnotBorderStyle::absInset);
}

TEST(FormFieldWrappers, NamesValuesAndFontOfADocumentField) {
    // /Q 1 reads as centred, and the 0 font size in /DA turns on auto-fit.
    Wrapped w("<< /FT /Tx /T (name) /TU (Your name) /V (Ann) /DV (Bob) /DA (/Helv 0 Tf 0 g) /Q 1 "
              "/Rect [0 0 10 10] >>");
    auto& text = w.As<TqzPDFFormTextField>();
    EXPECT_EQ(text.GetFieldName(), "name");
    EXPECT_EQ(text.GetAltFieldName(), "Your name");
    EXPECT_EQ(text.GetQualifiedName(), "name");
    EXPECT_EQ(text.GetValue(), "Ann");
    EXPECT_EQ(text.GetDefaultValue(), "Bob");
    EXPECT_EQ(text.GetJustification(), TqzPDFieldJustification::fjCentered);
    EXPECT_TRUE(text.GetAutoFit());
    // With no /MaxLen entry, the maximum length reads as -1.
    EXPECT_EQ(text.GetMaxLength(), -1);
    // Sized to fit: the record's 8 pixels.
    EXPECT_EQ(text.GetFont().Size, 6);

    // Non-ASCII values and names round trip unchanged through the model.
    text.SetValue("Zoë");
    text.SetFieldName("Straße");
    EXPECT_EQ(text.GetValue(), "Zoë");
    EXPECT_EQ(text.GetFieldName(), "Straße");
    // SetMaxLength writes /MaxLen as an integer entry, which IntegerEntry can read.
    text.SetMaxLength(5);
    EXPECT_EQ(IntegerEntry(w.one.Dict(), "MaxLen"), 5);
    EXPECT_EQ(text.GetMaxLength(), 5);

    platform::PlatformFont font;
    font.Name = "Courier";
    font.Size = 12;
    font.Color = 0x0000FF;
    // The model stores the size scaled by 96/72, so 12 becomes 16. Reading the platform font
    // scales it back: 16 * 72 / 96 = 12. Name and colour round trip.
    text.SetFont(font);
    EXPECT_EQ(w.one.fields[0]->GetFont().GetName(), "Courier");
    EXPECT_EQ(w.one.fields[0]->GetFont().GetSize(), 16);
    EXPECT_EQ(text.GetFont().Size, 12);
    EXPECT_EQ(text.GetFont().Color, 0x0000FFu);
}

TEST(FormFieldWrappers, ActionsAndTriggersStayParallelAndOwnedOnce) {
    // A field's actions and triggers are two lists kept the same length, entry i of one paired
    // with entry i of the other. GetAction, GetTrigger and their setters work on entry 0.
    TqzPDFFormTextField field;
    // No action and no trigger: clear index errors.
    EXPECT_THROW(field.GetAction(), EFieldListIndexError);
    EXPECT_THROW(field.GetTrigger(), EFieldListIndexError);
    EXPECT_THROW(field.SetTrigger(TqzFormFieldActionTriggers::fftFormat), EFieldListIndexError);
    EXPECT_THROW(field.SetAction(std::make_unique<TqzPDFURIAction>()), EFieldListIndexError);

    // Each AddAction appends one action and one trigger together, so after two calls both lists
    // hold two entries.
    auto uri = std::make_unique<TqzPDFURIAction>();
    uri->SetURI("https://example.org/");
    field.AddAction(std::move(uri), TqzFormFieldActionTriggers::fftMouseUp);
    auto script = std::make_unique<TqzPDFJavaScriptAction>();
    script->SetJavaScript("app.beep()");
    field.AddAction(std::move(script), TqzFormFieldActionTriggers::fftCalculate);
    forms::TqzPDFormField& model = *field.GetFormField();
    ASSERT_EQ(model.GetActions().size(), 2u);
    ASSERT_EQ(model.GetTriggers().size(), 2u);
    EXPECT_EQ(model.GetActions()[1]->GetType(), document::TqzPDActionType::actionJavaScript);
    EXPECT_EQ(model.GetTriggers()[1], TqzFormFieldActionTriggers::fftCalculate);
    EXPECT_EQ(field.GetTrigger(), TqzFormFieldActionTriggers::fftMouseUp);
    // SetTrigger rewrites only entry 0, so the calculate trigger stays at entry 1.
    field.SetTrigger(TqzFormFieldActionTriggers::fftOnExit);
    EXPECT_EQ(model.GetTriggers()[0], TqzFormFieldActionTriggers::fftOnExit);

    // Replacing the first action frees the old one once (the sanitizer
    // build sees a double free or a leak).
    field.SetAction(std::make_unique<TqzPDFJavaScriptAction>());
    EXPECT_EQ(model.GetActions()[0]->GetType(), document::TqzPDActionType::actionJavaScript);

    // An action borrowed from elsewhere is refused before anything changes.
    document::TqzPDURIAction elsewhere;
    // The action passed in is built from a document action object. The throw comes before either
    // list is appended to, which is why the count stays 2.
    EXPECT_THROW(field.AddAction(std::make_unique<TqzPDFURIAction>(elsewhere), TqzFormFieldActionTriggers::fftOnEnter),
                 EFieldActionError);
    EXPECT_EQ(model.GetActions().size(), 2u);

    // A read field's /A carries no trigger: an added action keeps its own.
    Wrapped w("<< /FT /Tx /T (t) /Rect [0 0 10 10] /A << /S /URI /URI (https://a.example/) >> >>");
    // GetAction answers the action read from /A, which is entry 0.
    EXPECT_EQ(w.wrapper->GetAction().GetActionType(), document::TqzPDActionType::actionURI);
    w.wrapper->AddAction(std::make_unique<TqzPDFJavaScriptAction>(), TqzFormFieldActionTriggers::fftValidate);
    // The action read from /A also holds a place in the trigger list, so the added action lands at
    // index 1 with fftValidate.
    ASSERT_EQ(w.one.fields[0]->GetTriggers().size(), 2u);
    EXPECT_EQ(w.one.fields[0]->GetTriggers()[1], TqzFormFieldActionTriggers::fftValidate);
}

TEST(FormFieldWrappers, PushButtonActions) {
    // A new push button has no actions. It reports pbaNone and the HTML submit format. Reading the
    // script or URL, or setting the URL, throws an index error.
    TqzPDFFormPushButton button;
    EXPECT_EQ(button.GetAction(), TqzPushButtonAction::pbaNone);
    EXPECT_THROW(button.GetJavaScript(), EFieldListIndexError);
    EXPECT_THROW(button.GetSubmitURL(), EFieldListIndexError);
    EXPECT_THROW(button.SetSubmitURL("https://x.example/"), EFieldListIndexError);
    EXPECT_EQ(button.GetFormSubmitFormat(), TqzFormSubmitFormat::fsfHTML);

    // Setting a script creates the first action. From then on, GetSubmitURL answers "" instead of
    // throwing.
    button.SetJavaScript("this.print()");
    EXPECT_EQ(button.GetAction(), TqzPushButtonAction::pbaJavaScript);
    EXPECT_EQ(button.GetJavaScript(), "this.print()");
    EXPECT_EQ(button.GetSubmitURL(), "");
    // A URL and a format go into a submit action of their own: the script
    // stays as it was.
    button.SetSubmitURL("https://x.example/submit");
    button.SetFormSubmitFormat(TqzFormSubmitFormat::fsfXML);
    auto& actions = button.GetFormField()->GetActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(button.GetJavaScript(), "this.print()");
    // The submit action is looked up by dynamic_cast on the second list entry; a null result means
    // another action type was stored there.
    auto* submit = dynamic_cast<document::TqzPDSubmitFormAction*>(actions[1].get());
    ASSERT_NE(submit, nullptr);
    EXPECT_EQ(submit->GetURL(), "https://x.example/submit");
    EXPECT_EQ(submit->GetFormat(), TqzFormSubmitFormat::fsfXML);

    TqzPDFFormPushButton reset;
    // After pbaReset, a later pbaNone leaves the reset action in place, and the list still holds
    // one action.
    reset.SetAction(TqzPushButtonAction::pbaReset);
    reset.SetAction(TqzPushButtonAction::pbaNone);
    EXPECT_EQ(reset.GetAction(), TqzPushButtonAction::pbaReset);
    EXPECT_EQ(reset.GetFormField()->GetActions().size(), 1u);

    reset.SetNormalCaption("Go");
    EXPECT_EQ(reset.GetNormalCaption(), "Go");
}

TEST(FormFieldWrappers, ListAndComboBoxIndexes) {
    TqzPDFFormListBox list;
    EXPECT_EQ(list.AddItem("One"), 1);
    EXPECT_EQ(list.AddItem("Two"), 2);
    // The option count follows the items added so far.
    EXPECT_EQ(list.GetOptionCount(), 2);
    EXPECT_EQ(list.GetOptions(1), "Two");
    EXPECT_EQ(list.GetOptions(-1), "");
    EXPECT_EQ(list.GetExportOptions(-1), "");
    EXPECT_EQ(list.GetOptions(2), "");
    list.SetSelectedItemIndex(1);
    EXPECT_EQ(list.GetValue(), "Two");
    EXPECT_EQ(list.GetSelectedItemIndex(), 0);
    // Out-of-range indexes throw, and the selected value stays as it was.
    EXPECT_THROW(list.SetSelectedItemIndex(2), EFieldListIndexError);
    EXPECT_THROW(list.SetSelectedItemIndex(-1), EFieldListIndexError);
    EXPECT_EQ(list.GetValue(), "Two");
    list.SetOptions(0, "changed");
    EXPECT_EQ(list.GetOptions(0), "One");

    // /Ff 131072 makes this a combo box. Each /Opt pair is [export display], so GetOptions(1)
    // gives "Two" and GetExportOptions(1) gives "e2". /V holds the export value.
    Wrapped w("<< /FT /Ch /Ff 131072 /T (c) /Rect [0 0 10 10] /Opt [[(e1) (One)] [(e2) (Two)]] /V (e1) >>");
    auto& combo = w.As<TqzPDFFormComboBox>();
    EXPECT_EQ(combo.GetOptionCount(), 2);
    EXPECT_EQ(combo.GetOptions(1), "Two");
    EXPECT_EQ(combo.GetExportOptions(1), "e2");
    EXPECT_THROW(combo.SetSelectedItemIndex(7), EFieldListIndexError);
    EXPECT_EQ(combo.GetValue(), "e1");
}

TEST(FormFieldWrappers, RadioButtonItemsAndSelection) {
    TqzPDFFormRadioButton radio;
    TqzPDFFormRadioItem first;
    first.SetValue("A");
    TqzPDFFormRadioItem second;
    second.SetValue("B");
    // AddItem returns the zero-based position of the newly added item.
    EXPECT_EQ(radio.AddItem(first), 0);
    EXPECT_EQ(radio.AddItem(second), 1);
    // An item already in a radio button is not added twice, and its
    // wrapper holds nothing that the radio button frees.
    EXPECT_EQ(radio.AddItem(first), -1);
    EXPECT_EQ(first.GetFormField(), nullptr);
    EXPECT_EQ(first.GetValue(), "");
    EXPECT_EQ(radio.GetItemCount(), 2);
    EXPECT_EQ(radio.GetOptions(1), "B");
    EXPECT_EQ(radio.GetOptions(5), "");
    // SetSelectedItemIndex accepts 0..count-1, so 2 with two items throws.
    radio.SetSelectedItemIndex(1);
    EXPECT_EQ(radio.GetSelectedItemIndex(), 1);
    EXPECT_THROW(radio.SetSelectedItemIndex(2), EFieldListIndexError);
    // Radio buttons and check boxes both keep the symbol they were given.
    radio.SetSymbol(TqzPDFFormCheckboxSymbol::pfcsStar);
    EXPECT_EQ(radio.GetSymbol(), TqzPDFFormCheckboxSymbol::pfcsStar);

    TqzPDFFormCheckBox box;
    box.SetSymbol(TqzPDFFormCheckboxSymbol::pfcsDiamond);
    EXPECT_EQ(box.GetSymbol(), TqzPDFFormCheckboxSymbol::pfcsDiamond);
}

// Field entries of a saved file as pikepdf reads them, one line a field:
// "NAME V Ff R F Q", "-" for an entry that is absent.
constexpr const char* kFieldEntriesScript = R"PY(
import sys
import pikepdf

pdf = pikepdf.open(sys.argv[1])
for field in pdf.Root.AcroForm.Fields:
    def entry(value):
        if value is None:
            return "-"
        if isinstance(value, pikepdf.Name):
            return str(value)[1:]
        if isinstance(value, pikepdf.String):
            return str(value)
        return str(int(value))
    mk = field.get("/MK")
    print(" ".join([str(field.T), entry(field.get("/V")), entry(field.get("/Ff")),
                    entry(mk.get("/R") if mk is not None else None), entry(field.get("/F")), entry(field.get("/Q"))]))
)PY";

TEST(FormFieldWrappers, WritesToADocumentFieldReachTheSavedFile) {
    QZ_REQUIRE_PIKEPDF();
    // The page holds two widget fields, objects 4 and 5, both pointing at page object 3, and the
    // AcroForm lists both. Object 6 is set to an empty dictionary and serves as the box's
    // appearance for both /Yes and /Off.
    const std::string bytes = forms::testing::AnnotPageBuilder(
                                  {"<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (given) /V (old) /Ff 2 "
                                   "/F 4 /Rect [72 648 144 720] >>",
                                   "<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Btn /T (agree) /V /Off /AS /Off "
                                   "/Rect [72 600 84 612] /AP << /N << /Yes 6 0 R /Off 6 0 R >> >> >>"},
                                  "", "/AcroForm << /Fields [4 0 R 5 0 R] >>")
                                  .Set(6, "<< >>")
                                  .Write();
    TqzPDFDocument component;
    platform::MemoryStream stream(bytes);
    ASSERT_TRUE(component.LoadFromStream(stream, ""));
    {
        // FindFormField looks the field up by its /T name; the assertion stops the test if nothing
        // was found.
        forms::TqzPDFormField* given = forms::FindFormField(*component.GetPDDocument(), "given");
        ASSERT_NE(given, nullptr);
        std::unique_ptr<TqzPDFFormField> text = TqzPDFFormField::Wrap(*given, 1);
        text->SetValue("new");
        TqzAcroFieldPreferences readOnly;
        readOnly.Include(TqzAcroFieldPreferencesType::afpdReadOnly);
        // Only read-only is in the set, so the saved /Ff drops the required bit 2 the file started
        // with and becomes 1.
        text->SetPreferences(readOnly);
        text->SetRotationAngle(90);
        text->SetJustification(TqzPDFieldJustification::fjRightJustified);
        // Print (4) plus NoZoom (8) write /F 12, and right justification saves as /Q 2.
        text->SetAdditionalPreferences({TqzAdditionalPreference::afpPrint, TqzAdditionalPreference::afpNoZoom});

        forms::TqzPDFormField* agree = forms::FindFormField(*component.GetPDDocument(), "agree");
        ASSERT_NE(agree, nullptr);
        std::unique_ptr<TqzPDFFormField> box = TqzPDFFormField::Wrap(*agree, 1);
        // The only on state in the box's /AP /N is /Yes, and checking the box saves /V as Yes.
        dynamic_cast<TqzPDFFormCheckBox&>(*box).SetChecked(true);
    }
    // The wrappers are gone; the document's fields are not.
    testing::TempDir dir("qz-field-wrappers");
    const std::filesystem::path saved = dir.File("saved.pdf");
    component.SaveToFile(saved, false, false);
    // Runs the script over the saved file, which prints one line per field in AcroForm order.
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", kFieldEntriesScript, saved.string()});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    // Each "-" marks an absent entry. The box gains only /V Yes, while the text field reads /V
    // new, /Ff 1, /MK /R 90, /F 12 and /Q 2.
    EXPECT_EQ(run.out, "given new 1 90 12 2\nagree Yes - - - -\n");
}

}  // namespace
}  // namespace qz::component
