// The appearance dictionaries of fields: the states each kind gets, the
// form XObjects around them (box, turn, resources, key order), the font
// resource entered in the page, and values shown after a change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "forms/FormsSetup.h"
#include "forms/fields/FieldAppearance.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/signatures/PKCS7.h"
#include "forms/tests/PageAnnotTestSupport.h"
#include "document/PDResource.h"
#include "platform/Random.h"

namespace qz::forms {
namespace {

using testing::Keys;
using testing::NameOf;
using testing::Numbers;
using testing::StreamData;

const TqzPDColorValue kWhite{TqzPDColorSpaceType::DeviceRGB, {1, 1, 1, 0}};
const TqzPDColorValue kBlack{TqzPDColorSpaceType::DeviceRGB, {0, 0, 0, 0}};
const TqzPDColorValue kYellow{TqzPDColorSpaceType::DeviceRGB, {1, 1, 0, 0}};

class FieldAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A signature's appearance names the signer through the signing
        // the forms layer registers.
        RegisterFormsFactories();
        platform::SetRandomSource(&random_);
        Open();
    }
    void TearDown() override { platform::SetRandomSource(nullptr); }

    void Open(const std::vector<std::string>& annots = {}, const std::string& page = "") {
        doc_ = testing::AnnotDocument(annots, page);
        page_ = doc_->GetPage(1);
        ASSERT_NE(page_, nullptr);
    }
    core::TqzPDBaseObject* Object(uint32_t number) { return doc_->GetBaseDoc()->GetObject(number); }
    // The object an entry of `dict` refers to.
    core::TqzPDBaseObject* Ref(const core::TqzPDDictionary& dict, const std::string& key) {
        const core::TqzPDBaseObject* entry = dict.LookupRefObj(key);
        if (entry == nullptr || !entry->IsIndirectRef()) return nullptr;
        return Object(static_cast<const core::TqzPDIndirectRef*>(entry)->GetObjNumber());
    }
    core::TqzPDDictionary* Sub(const core::TqzPDDictionary& dict, const std::string& key) {
        core::TqzPDBaseObject* entry = dict.LookUp(key);
        return entry != nullptr && entry->IsDict() ? static_cast<core::TqzPDDictionary*>(entry) : nullptr;
    }
    static core::TqzPDDictionary& FormDict(core::TqzPDBaseObject* stream) {
        return *static_cast<core::TqzPDStream*>(stream)->GetDict();
    }
    // The page's font resource `tag`.
    core::TqzPDDictionary* PageFont(const std::string& tag) {
        core::TqzPDDictionary* resources = page_->GetResource()->GetDict();
        core::TqzPDDictionary* fonts = Sub(*resources, "Font");
        if (fonts == nullptr) return nullptr;
        core::TqzPDBaseObject* font = fonts->LookUp(tag);
        return font != nullptr && font->IsDict() ? static_cast<core::TqzPDDictionary*>(font) : nullptr;
    }
    int32_t PageFontCount() {
        document::TqzPDResource* resource = page_->GetResource();
        if (resource == nullptr) return 0;
        core::TqzPDDictionary* fonts = Sub(*resource->GetDict(), "Font");
        return fonts == nullptr ? 0 : fonts->GetLength();
    }
    // A field read from object 4 of the page.
    std::unique_ptr<TqzPDFormField> ReadField() {
        return TqzPDFormField::MakeFormField(doc_.get(), page_, Object(4), document::TqzFormFieldVals{});
    }

    platform::LinearRandom random_{7};
    std::unique_ptr<document::TqzPDDocument> doc_;
    document::TqzPDPage* page_ = nullptr;
};

TEST_F(FieldAppearanceTest, NewCheckBoxGetsOnOffAndAnEmptyDownState) {
    TqzPDFormCheckBox box;
    box.SetRect(core::TqzPDRect(100, 100, 112, 112));
    box.SetBackGroundColor(kWhite);
    box.SetBorderColor(kBlack);
    box.GetFont().SetSize(0);
    box.SetSymbol(TqzSelectionSymbol::csCross);
    std::string tag = "unused";
    std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, box, tag, nullptr);

    EXPECT_EQ(Keys(*ap), (std::vector<std::string>{"N", "D"}));
    core::TqzPDDictionary* normal = Sub(*ap, "N");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(Keys(*normal), (std::vector<std::string>{"Yes", "Off"}));
    EXPECT_EQ(box.GetFont().GetSize(), 16);
    EXPECT_NE(tag, "unused");
    const std::string on = StreamData(Ref(*normal, "Yes"));
    EXPECT_EQ(on.rfind("1 1 1 rg 0 w 0.6 0.6 10 10 re f 0 0 0 RG 1 w 0.5 0.5 11 11 re s q 1 1 10 10 re W n BT /" + tag +
                           " 16 Tf",
                       0),
              0u)
        << on;
    // The box's own symbol, a cross, is the mark.
    EXPECT_NE(on.find("(8) Tj ET Q"), std::string::npos) << on;
    core::TqzPDBaseObject* down = Ref(*ap, "D");
    EXPECT_EQ(StreamData(down), "");
    EXPECT_EQ(testing::Number(FormDict(down).LookUp("Length")), 0);
    // The mark is ZapfDingbats, named in the page's resources and the form's.
    core::TqzPDDictionary* font = PageFont(tag);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(NameOf(font->LookUp("BaseFont")), "ZapfDingbats");
    core::TqzPDDictionary& form = FormDict(Ref(*normal, "Yes"));
    EXPECT_EQ(Keys(form), (std::vector<std::string>{"Subtype", "BBox", "Matrix", "Resources", "Length"}));
    EXPECT_EQ(Keys(*Sub(*Sub(form, "Resources"), "Font")), std::vector<std::string>{tag});
}

// The states of a new field are drawn in its unturned box; /Matrix turns
// them onto the page.
TEST_F(FieldAppearanceTest, NewFieldBoxAndMatrixByOrientation) {
    struct Case {
        TqzPDFormFieldOrientation orientation;
        std::vector<double> matrix;
    } cases[] = {
        {TqzPDFormFieldOrientation::ffo0, {1, 0, 0, 1, 0, 0}},
        {TqzPDFormFieldOrientation::ffo90, {0, 1, -1, 0, 20, 0}},
        {TqzPDFormFieldOrientation::ffo180, {-1, 0, 0, -1, 100, 20}},
        {TqzPDFormFieldOrientation::ffo270, {0, -1, 1, 0, 0, 100}},
    };
    for (const Case& c : cases) {
        TqzPDFormTextField text;
        text.SetRect(core::TqzPDRect(100, 100, 200, 120));
        text.SetOrientation(c.orientation);
        std::string tag;
        std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, text, tag, nullptr);
        core::TqzPDDictionary& form = FormDict(Ref(*ap, "N"));
        EXPECT_EQ(Numbers(form.LookUp("BBox")), (std::vector<double>{0, 0, 100, 20}));
        EXPECT_EQ(Numbers(form.LookUp("Matrix")), c.matrix);
    }
}

TEST_F(FieldAppearanceTest, NewTextFieldStateFollowsMultiline) {
    TqzFixedTextMeasurer measurer(0.5, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    for (bool multiLine : {false, true}) {
        TqzPDFormTextField text;
        text.SetRect(core::TqzPDRect(100, 100, 200, 120));
        text.SetIsMultiLine(multiLine);
        text.GetFont().SetSize(12);
        text.SetValue(u"Olá");
        std::string tag;
        std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, text, tag, nullptr);
        EXPECT_EQ(Keys(*ap), std::vector<std::string>{"N"});
        const std::string content = StreamData(Ref(*ap, "N"));
        // Y = (20 - 12) / 2 + 12 * 3 / 20; multiline: H - size - 2.
        const std::string place = multiLine ? "rg  2 6 Td (Ol\xE1) Tj" : "rg 2 5.8 Td (Ol\xE1) Tj";
        EXPECT_NE(content.find(place), std::string::npos) << content;
    }
}

TEST_F(FieldAppearanceTest, NewRadioItemsOffStatesHaveNoFont) {
    TqzPDFormRadioButton radio;
    radio.SetSymbol(TqzSelectionSymbol::csStar);
    auto item = std::make_unique<TqzPDRadioItem>();
    item->SetRect(core::TqzPDRect(10, 10, 24, 24));
    item->SetValue(u"First");
    item->SetBackGroundColor(kYellow);
    TqzPDRadioItem* held = item.get();
    radio.AddRadioItem(std::move(item));
    std::string tag;
    std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, radio, tag, held);
    EXPECT_EQ(Keys(*ap), (std::vector<std::string>{"N", "D"}));
    for (const char* appearance : {"N", "D"}) {
        core::TqzPDDictionary* states = Sub(*ap, appearance);
        ASSERT_NE(states, nullptr);
        EXPECT_EQ(Keys(*states), (std::vector<std::string>{"First", "Off"}));
        EXPECT_NE(Sub(*Sub(FormDict(Ref(*states, "First")), "Resources"), "Font"), nullptr);
        EXPECT_EQ(Sub(*Sub(FormDict(Ref(*states, "Off")), "Resources"), "Font"), nullptr);
        EXPECT_EQ(StreamData(Ref(*states, "Off")).rfind("1 1 0 rg", 0), 0u);
    }
    // The radio button's symbol is the mark.
    EXPECT_NE(StreamData(Ref(*Sub(*ap, "N"), "First")).find("(H) Tj"), std::string::npos);
}

TEST_F(FieldAppearanceTest, PushButtonCaptionCentredOnlyWhenTheFontOpens) {
    TqzFixedTextMeasurer measurer(0.5, 1.0, "Missing");
    TqzScopedTextMeasurer scoped(measurer);
    for (const char* fontName : {"Arial", "Missing"}) {
        TqzPDFormPushButton button;
        button.SetRect(core::TqzPDRect(0, 0, 100, 20));
        button.SetNormalCaption("OK");
        button.SetRollOverCaption("Go");
        button.SetDownCaption("Now");
        button.GetFont().SetName(fontName);
        button.GetFont().SetSize(12);
        std::string tag;
        std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, button, tag, nullptr);
        EXPECT_EQ(Keys(*ap), (std::vector<std::string>{"N", "D", "R"}));
        const std::string normal = StreamData(Ref(*ap, "N"));
        // Drawn at 9 points: "OK" is 9 pixels, 6.75 points; Y = 20 - (4 + 9).
        const bool opens = std::string(fontName) == "Arial";
        EXPECT_NE(normal.find(opens ? "1 0 0 1 46.625 7 Tm (OK) Tj" : "1 0 0 1 0 0 Tm (OK) Tj"), std::string::npos)
            << normal;
        EXPECT_NE(normal.find("q 4 4 92 12 re W n"), std::string::npos);
        EXPECT_NE(StreamData(Ref(*ap, "D")).find("(Now) Tj"), std::string::npos);
        EXPECT_NE(StreamData(Ref(*ap, "R")).find("(Go) Tj"), std::string::npos);
    }
}

// An existing field turned by /MK /R 90: the page box 100 x 20 is drawn as
// 20 x 100 and turned back.
TEST_F(FieldAppearanceTest, ChangedValueKeepsTheSizeOfTheDefaultAppearance) {
    Open({"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [100 600 200 620] /V (old) >>"});
    std::unique_ptr<TqzPDFormField> field = ReadField();
    ASSERT_NE(field, nullptr);
    for (int32_t points : {9, 10, 11, 12}) {
        field->SetFont(GetDefaultAppearance("/Helv " + std::to_string(points) + " Tf 0 g", nullptr));
        field->SetValue(u"new");
        const std::string content = StreamData(Ref(*Sub(*field->GetDict(), "AP"), "N"));
        EXPECT_NE(content.find(" " + std::to_string(points) + " Tf"), std::string::npos) << content;
    }
}

TEST_F(FieldAppearanceTest, ChangedValueRemakesTheAppearance) {
    Open({"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /P 3 0 R /Rect [100 600 200 620] "
          "/MK << /BG [1 1 0] /BC [0 0 1] >> /V (old) >>"});
    std::unique_ptr<TqzPDFormField> field = ReadField();
    ASSERT_NE(field, nullptr);
    field->SetValue(u"new (1)");
    core::TqzPDDictionary* ap = Sub(*field->GetDict(), "AP");
    ASSERT_NE(ap, nullptr);
    core::TqzPDBaseObject* normal = Ref(*ap, "N");
    const std::string content = StreamData(normal);
    EXPECT_EQ(content.rfind("1 1 0 rg 0 0 100 20 re f 0 0 1 RG 0.5 0.5 99 19 re S /Tx BMC q 1 1 98 18 re W n BT /", 0), 0u)
        << content;
    EXPECT_NE(content.find("(new \\(1\\)) Tj ET Q EMC"), std::string::npos) << content;
    EXPECT_EQ(Numbers(FormDict(normal).LookUp("BBox")), (std::vector<double>{0, 0, 100, 20}));

    // Each change adds a font to the page.
    const int32_t fonts = PageFontCount();
    field->SetValue(u"again");
    EXPECT_EQ(PageFontCount(), fonts + 1);
    EXPECT_NE(StreamData(Ref(*Sub(*field->GetDict(), "AP"), "N")).find("(again) Tj"), std::string::npos);
}

TEST_F(FieldAppearanceTest, ChangedFieldTurnedByNinetyDegrees) {
    Open({"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (c) /P 3 0 R /Rect [100 600 200 620] "
          "/MK << /R 90 >> >>"});
    std::unique_ptr<TqzPDFormField> field = ReadField();
    ASSERT_NE(field, nullptr);
    std::string tag = "Helv";
    std::unique_ptr<core::TqzPDDictionary> ap = CreateFieldAppDict(*field, tag);
    core::TqzPDDictionary& form = FormDict(Ref(*ap, "N"));
    EXPECT_EQ(Numbers(form.LookUp("BBox")), (std::vector<double>{0, 0, 20, 100}));
    EXPECT_EQ(Numbers(form.LookUp("Matrix")), (std::vector<double>{0, 1, -1, 0, 100, 0}));
    EXPECT_NE(tag, "Helv");
    EXPECT_NE(PageFont(tag), nullptr);
}

TEST_F(FieldAppearanceTest, ChangedKindsAndTheirStates) {
    struct Case {
        const char* dict;
        std::vector<std::string> keys;
    } cases[] = {
        {"/FT /Tx", {"N"}},
        {"/FT /Btn /Ff 65536", {"N", "D", "R"}},
        {"/FT /Btn", {"N", "D"}},
        {"/FT /Ch", {"N"}},
        {"/FT /Btn /Ff 32768", {}},
        {"/FT /Sig", {}},
    };
    for (const Case& c : cases) {
        Open({std::string("<< /Type /Annot /Subtype /Widget /T (f) /P 3 0 R /Rect [0 0 50 20] ") + c.dict + " >>"});
        std::unique_ptr<TqzPDFormField> field = ReadField();
        ASSERT_NE(field, nullptr) << c.dict;
        std::string tag;
        EXPECT_EQ(Keys(*CreateFieldAppDict(*field, tag)), c.keys) << c.dict;
    }
}

// A list box shows its selected options one a line; a combo box its value.
TEST_F(FieldAppearanceTest, ChangedChoiceFieldsShowTheirValues) {
    Open({"<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /P 3 0 R /Rect [0 700 100 760] "
          "/Opt [(Red) (Green) (Blue)] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /P 3 0 R /Rect [0 600 100 620] "
          "/Opt [(Red) (Green)] >>"});
    std::unique_ptr<TqzPDFormField> list = ReadField();
    ASSERT_NE(list, nullptr);
    list->GetFont().SetSize(12);
    std::string tag;
    list->SetValue(u"Red\rBlue");
    std::string content = StreamData(Ref(*CreateFieldAppDict(*list, tag), "N"));
    EXPECT_NE(content.find("(Red) Tj 0 -12 TD (Blue) Tj"), std::string::npos) << content;

    std::unique_ptr<TqzPDFormField> combo =
        TqzPDFormField::MakeFormField(doc_.get(), page_, Object(5), document::TqzFormFieldVals{});
    ASSERT_NE(combo, nullptr);
    combo->SetValue(u"Green");
    content = StreamData(Ref(*Sub(*combo->GetDict(), "AP"), "N"));
    EXPECT_NE(content.find("Tm (Green) Tj ET Q EMC"), std::string::npos) << content;
}

TEST_F(FieldAppearanceTest, PasswordsAreShownAsStars) {
    TqzPDFormTextField text;
    text.SetRect(core::TqzPDRect(0, 0, 100, 20));
    text.SetIsPasswordField(true);
    text.SetValue(u"secret");
    std::string tag;
    std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, text, tag, nullptr);
    const std::string content = StreamData(Ref(*ap, "N"));
    EXPECT_NE(content.find("(******) Tj"), std::string::npos) << content;
    EXPECT_EQ(content.find("secret"), std::string::npos);
}

TEST_F(FieldAppearanceTest, FieldsOutsideADocumentKeepTheirAppearance) {
    TqzPDFormTextField detached;
    detached.SetRect(core::TqzPDRect(0, 0, 100, 20));
    std::string tag = "Helv";
    EXPECT_EQ(CreateFieldAppDict(detached, tag)->GetLength(), 0);
    EXPECT_EQ(tag, "Helv");
}

TEST_F(FieldAppearanceTest, SignatureWithoutPFXShowsNoLines) {
    TqzPDSignatureField signature;
    signature.SetRect(core::TqzPDRect(0, 0, 100, 40));
    signature.GetFont().SetSize(12);
    std::string tag;
    std::unique_ptr<core::TqzPDDictionary> ap = CreatePageFieldAppDict(*page_, signature, tag, nullptr);
    EXPECT_EQ(Keys(*ap), std::vector<std::string>{"N"});
    const std::string content = StreamData(Ref(*ap, "N"));
    EXPECT_NE(content.find("BT /" + tag + " 9 Tf"), std::string::npos) << content;
    EXPECT_NE(content.find("1 0 0 1 0 38 Tm 0 -9 TD ET Q"), std::string::npos) << content;
    EXPECT_EQ(content.rfind("q ", 0), 0u);

    // With a PFX file its values show, the date made on a page as 14 digits.
    TqzFixedTextMeasurer measurer(0.1, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    TqzPDSignature& values = signature.GetSignature();
    values.SetPFXFileName("signer.pfx");
    values.SetReason("Approved");
    values.SetDateTime(46000.5);
    TqzSigDisplayOptions shown;
    shown.Include(TqzSigDisplayOption::sdoReason);
    shown.Include(TqzSigDisplayOption::sdoDate);
    values.SetSigDispOptions(shown);
    ap = CreatePageFieldAppDict(*page_, signature, tag, nullptr);
    EXPECT_NE(StreamData(Ref(*ap, "N")).find("TD (Approved) Tj T* (20251209120000) Tj ET Q"), std::string::npos)
        << StreamData(Ref(*ap, "N"));

    // The signer's name needs the PFX file opened: a file that cannot be
    // opened is refused, not shown as a blank name, before anything is added.
    values.SetSigDispOptions(TqzSigDisplayOptions::All());
    values.SetPFXFileName("/nonexistent/signer.pfx");
    const uint32_t last = doc_->GetBaseDoc()->GetLastObjectNumber();
    const int32_t fonts = PageFontCount();
    EXPECT_THROW(CreatePageFieldAppDict(*page_, signature, tag, nullptr), ExInvalidPassword);
    EXPECT_EQ(doc_->GetBaseDoc()->GetLastObjectNumber(), last);
    EXPECT_EQ(PageFontCount(), fonts);
}

TEST_F(FieldAppearanceTest, FilledSignatureShowsItsLinesWithASeparatedDate) {
    TqzFixedTextMeasurer measurer(0.5, 1.0);
    TqzScopedTextMeasurer scoped(measurer);
    Open({"<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /P 3 0 R /Rect [100 600 300 660] >>"});
    std::unique_ptr<TqzPDFormField> field = ReadField();
    auto* signature = dynamic_cast<TqzPDSignatureField*>(field.get());
    ASSERT_NE(signature, nullptr);
    signature->GetFont().SetSize(12);
    TqzSigTextValues values;
    values.PFXFileName = "signer.pfx";
    values.Reason = "Approved :)";
    values.DateTime = 46000.5;
    values.Options.Include(TqzSigDisplayOption::sdoReason);
    values.Options.Include(TqzSigDisplayOption::sdoDate);
    values.Options.Include(TqzSigDisplayOption::sdoLabels);
    std::string tag;
    std::unique_ptr<core::TqzPDDictionary> ap = CreateSignatureAppDict(*signature, tag, values);
    EXPECT_EQ(Keys(*ap), std::vector<std::string>{"N"});
    const std::string content = StreamData(Ref(*ap, "N"));
    EXPECT_NE(content.find("1 0 0 1 0 58 Tm 0 -9 TD (Reason: Approved :\\)) Tj T* (Date: 2025.12.09 12:00:00) Tj ET Q"),
              std::string::npos)
        << content;
    EXPECT_NE(PageFont(tag), nullptr);

    values.Options = TqzSigDisplayOptions::All();
    values.PFXFileName = "/nonexistent/signer.pfx";
    const uint32_t last = doc_->GetBaseDoc()->GetLastObjectNumber();
    EXPECT_THROW(CreateSignatureAppDict(*signature, tag, values), ExInvalidPassword);
    EXPECT_EQ(doc_->GetBaseDoc()->GetLastObjectNumber(), last);
}

TEST_F(FieldAppearanceTest, TransformedRectByOrientation) {
    const core::TqzPDRect rect(100, 200, 150, 220);  // w 50, h 20
    struct Case {
        TqzPDFormFieldOrientation orientation;
        std::vector<double> out;
    } cases[] = {
        {TqzPDFormFieldOrientation::ffo0, {100, 200, 150, 220}},
        {TqzPDFormFieldOrientation::ffo90, {200, 150, 220, 100}},
        {TqzPDFormFieldOrientation::ffo180, {512, 200, 462, 220}},
        {TqzPDFormFieldOrientation::ffo270, {412, 692, 392, 642}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::RectValues(GetTransformedRect(rect, c.orientation, 612, 792)), c.out);
    }
}

}  // namespace
}  // namespace qz::forms
