// Check boxes, push buttons, radio buttons and their items.

#include "forms/fields/PDButtonFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "forms/tests/FieldTestSupport.h"

namespace qz::forms {
namespace {

using testing::BytesOf;
using testing::OneField;

std::string NameValueOf(const core::TqzPDBaseObject* value) {
    return value != nullptr && value->IsName() ? static_cast<const core::TqzPDName*>(value)->GetValue() : "<none>";
}

// Both states point at object 20, so only the state names under /N matter to these tests.
constexpr const char* kStates = "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >>";

TEST(CheckBox, CheckedStateAndStateNames) {
    struct Case {
        std::string entries;
        bool checked;
    };
    // Each case is checked alone. The last one shows /V decides over /AS when both are present.
    const Case cases[] = {
        {"/V /Yes", true},
        {"/V /Off", false},
        {"/AS /Yes", true},
        {"/AS /Off", false},
        {"/V /Off /AS /Yes", false},
    };
    for (const Case& c : cases) {
        OneField field("<< /FT /Btn /T (c) " + std::string(kStates) + " " + c.entries + " >>");
        EXPECT_EQ(field.As<TqzPDFormCheckBox>().GetIsChecked(), c.checked) << c.entries;
    }
    OneField field("<< /FT /Btn /T (c) " + std::string(kStates) + " >>");
    auto& box = field.As<TqzPDFormCheckBox>();
    // Options are the /N state names in dictionary order, here Yes then Off. An index outside the
    // range, negative included, gives an empty string.
    EXPECT_EQ(box.GetOptionCount(), 2);
    EXPECT_EQ(box.GetOption(0), "Yes");
    EXPECT_EQ(box.GetOption(1), "Off");
    EXPECT_EQ(box.GetOption(5), "");
    EXPECT_EQ(box.GetOption(-1), "");
}

TEST(CheckBox, SetIsCheckedTurnsTheFieldAndItsKids) {
    // The field holds /V and /DV, and its kids 5 and 6 are the widgets carrying /AS.
    OneField field("<< /FT /Btn /T (c) /V /Yes /DV /Yes /Kids [5 0 R 6 0 R] >>", "",
                   {"<< /Parent 4 0 R /AS /Yes " + std::string(kStates) + " >>",
                    "<< /Parent 4 0 R /AS /Yes /AP << /N << /Yes 20 0 R /Off 20 0 R >> >> >>"});
    auto& box = field.As<TqzPDFormCheckBox>();
    // Unchecking writes the name Off into the field's /AS and /V and into each kid's /AS, but
    // leaves /DV as it was.
    box.SetIsChecked(false);
    EXPECT_EQ(NameValueOf(field.Dict().LookUp("AS")), "Off");
    EXPECT_EQ(NameValueOf(field.Dict().LookUp("V")), "Off");
    EXPECT_EQ(NameValueOf(field.Dict().LookUp("DV")), "Yes");
    const auto* kids = static_cast<core::TqzPDArray*>(field.Dict().LookUp("Kids"));
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(NameValueOf(static_cast<core::TqzPDDictionary*>(kids->Get(i))->LookUp("AS")), "Off");
    EXPECT_FALSE(box.GetIsChecked());
    // Checking again finds the on state Yes among the /AP states and writes it back, to the kids
    // as well.
    box.SetIsChecked(true);
    EXPECT_EQ(NameValueOf(field.Dict().LookUp("V")), "Yes");
    EXPECT_EQ(NameValueOf(static_cast<core::TqzPDDictionary*>(kids->Get(1))->LookUp("AS")), "Yes");
    EXPECT_TRUE(box.GetIsChecked());

    // Without an on state nothing is written.
    OneField bare("<< /FT /Btn /T (c) >>");
    bare.As<TqzPDFormCheckBox>().SetIsChecked(true);
    EXPECT_EQ(bare.Dict().LookUp("V"), nullptr);
}

TEST(CheckBox, Symbols) {
    // Both crosses, on the field or its first kid.
    OneField kid("<< /FT /Btn /T (c) /Kids [<< /MK << /CA (6) >> >>] >>");
    // The symbol is read from /MK /CA on the field or on its first kid. The characters 6 and 8
    // both give a cross, and H gives a star.
    EXPECT_EQ(kid.As<TqzPDFormCheckBox>().GetSymbol(), TqzSelectionSymbol::csCross);
    OneField own("<< /FT /Btn /T (c) /MK << /CA (8) >> >>");
    EXPECT_EQ(own.As<TqzPDFormCheckBox>().GetSymbol(), TqzSelectionSymbol::csCross);
    OneField star("<< /FT /Btn /T (c) /Kids [<< /MK << /CA (H) >> >>] >>");
    EXPECT_EQ(star.As<TqzPDFormCheckBox>().GetSymbol(), TqzSelectionSymbol::csStar);
    own.As<TqzPDFormCheckBox>().SetSymbol(TqzSelectionSymbol::csSquare);
    // SetSymbol writes the symbol's character back into /CA. A square is written as n.
    EXPECT_EQ(BytesOf(static_cast<core::TqzPDDictionary*>(own.Dict().LookUp("MK"))->LookUp("CA")), "n");
    EXPECT_EQ(own.As<TqzPDFormCheckBox>().GetSymbol(), TqzSelectionSymbol::csSquare);
    own.As<TqzPDFormCheckBox>().SetSymbol(TqzSelectionSymbol::csCross);
    // A cross is always written as 8, whichever character it was read from.
    EXPECT_EQ(BytesOf(static_cast<core::TqzPDDictionary*>(own.Dict().LookUp("MK"))->LookUp("CA")), "8");
    // A field with no dictionary keeps the symbol in memory and returns it.
    TqzPDFormCheckBox detached;
    detached.SetSymbol(TqzSelectionSymbol::csDiamond);
    EXPECT_EQ(detached.GetSymbol(), TqzSelectionSymbol::csDiamond);
}

TEST(PushButton, CaptionsFromTheFieldOrItsKid) {
    // The captions sit on the kid's /MK: /CA is the normal caption and /RC, a hex string, the
    // rollover caption.
    OneField field("<< /FT /Btn /Ff 65536 /T (p) /Kids [<< /MK << /CA (Go) /RC <4869> >> >>] >>");
    auto& button = field.As<TqzPDFormPushButton>();
    EXPECT_EQ(button.GetNormalCaption(), "Go");
    EXPECT_EQ(button.GetRollOverCaption(), "Hi");
    // With no /AC the down caption falls back to the text Button.
    EXPECT_EQ(button.GetDownCaption(), "Button");
    button.SetDownCaption("Down");
    // The setter writes /AC into an /MK on the field's own dictionary, not into the kid's.
    EXPECT_EQ(BytesOf(static_cast<core::TqzPDDictionary*>(field.Dict().LookUp("MK"))->LookUp("AC")), "Down");
    TqzPDFormPushButton detached;
    // A detached field has an empty rollover caption but still reports Button as its normal
    // caption.
    EXPECT_EQ(detached.GetRollOverCaption(), "");
    EXPECT_EQ(detached.GetNormalCaption(), "Button");
}

TEST(RadioButton, OptionsSelectionAndItems) {
    // The null third kid is passed over, so only kids 5 and 6 become items.
    OneField field("<< /FT /Btn /Ff 32768 /T (r) /V /B /Kids [5 0 R 6 0 R null] >>", "",
                   {"<< /Parent 4 0 R /AS /Off /AP << /N << /A 20 0 R /Off 20 0 R >> >> >>",
                    "<< /Parent 4 0 R /AS /B /MK << /CA (u) >> /AP << /N << /B 20 0 R /Off 20 0 R >> >> >>"});
    auto& radio = field.As<TqzPDFormRadioButton>();
    // Options come from each item's non-Off state under /N, in kid order: A from the first kid, B
    // from the second.
    EXPECT_EQ(radio.GetOptionCount(), 2);
    EXPECT_EQ(radio.GetOptions(0), "A");
    EXPECT_EQ(radio.GetOptions(1), "B");
    EXPECT_EQ(radio.GetItemCount(), 2);
    // Index 2 is past the two items and gives null. Each item points back to the radio button as
    // its parent element.
    EXPECT_EQ(radio.GetRadioItem(2), nullptr);
    EXPECT_EQ(radio.GetRadioItem(1)->GetParentElement(), &radio);
    // /V /B matches the second kid's state, so item 1 is the selected one.
    EXPECT_EQ(radio.GetSelectedItemIndex(), 1);
    // The first kid has no /MK: a circle.
    EXPECT_EQ(radio.GetSymbol(), TqzSelectionSymbol::csCircle);

    // Selecting item 0 sets its /AS to its own state, turns the other kid to Off and writes that
    // state as /V.
    radio.SetSelectedItemIndex(0);
    const auto* kids = static_cast<core::TqzPDArray*>(field.Dict().LookUp("Kids"));
    EXPECT_EQ(NameValueOf(static_cast<core::TqzPDDictionary*>(kids->Get(0))->LookUp("AS")), "A");
    EXPECT_EQ(NameValueOf(static_cast<core::TqzPDDictionary*>(kids->Get(1))->LookUp("AS")), "Off");
    EXPECT_EQ(NameValueOf(field.Dict().LookUp("V")), "A");
    EXPECT_EQ(radio.GetSelectedItemIndex(), 0);

    // The flag starts clear, and its setter both sets and clears it.
    EXPECT_FALSE(radio.GetAtleastOneSelectedItem());
    radio.SetAtleastOneSelectedItem(true);
    EXPECT_TRUE(radio.GetAtleastOneSelectedItem());
    radio.SetAtleastOneSelectedItem(false);
    EXPECT_FALSE(radio.GetAtleastOneSelectedItem());

    TqzPDFormRadioButton detached;
    detached.SetSymbol(TqzSelectionSymbol::csStar);
    EXPECT_EQ(detached.GetSymbol(), TqzSelectionSymbol::csStar);
    auto item = std::make_unique<TqzPDRadioItem>();
    item->SetValue(u"One");
    // An item added to an empty detached button is given index 0, and its value becomes the option
    // text.
    EXPECT_EQ(detached.AddRadioItem(std::move(item)), 0);
    EXPECT_EQ(detached.GetOptions(0), "One");
    EXPECT_EQ(detached.GetItemCount(), 1);
}

}  // namespace
}  // namespace qz::forms
