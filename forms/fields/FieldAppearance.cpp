/*
 * Builds the appearance dictionaries of form-field widgets: their /N, /D and /R states, each
 * written as a form XObject added to the base document. TqzPageStates draws a field newly placed
 * on a page, and TqzFieldStates redraws an existing field after its value changed.
 * CreateSignatureAppDict draws a visible signature. Each of the three makes one font resource
 * through MakeStateFont, and the two state classes reuse that tag for all of a field's states. The
 * drawing operators come from the field_content helpers, and WriteFormObject wraps them with a
 * BBox, a rotation Matrix and resources. The font tag is returned to the caller through a
 * reference parameter.
 */
#include "forms/fields/FieldAppearance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/fonts/PD8bitFont.h"
#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/FormsFactories.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "forms/fields/FieldAppearanceContent.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/signatures/PDSignatureField.h"
#include "forms/signatures/SignatureAppearance.h"
#include "platform/CodePage.h"
#include "platform/Rounding.h"

namespace qz::forms {

using field_content::kStateDown;
using field_content::kStateNormal;
using field_content::kStateRollover;
using field_content::TqzStateStyle;

namespace {

// The font of an empty field-font name.
constexpr const char* kDefaultFieldFont = "Arial";
// Check boxes drawn with font size 0 (auto size) use this size.
constexpr int32_t kCheckBoxAutoSize = 16;
// The name of a check box's on state when it has none yet.
constexpr const char* kDefaultOnState = "Yes";

// A font resource the states of one appearance dictionary draw with.
struct TqzStateFont {
    // The resource name the content streams select the font by.
    std::string Tag;
    // Zero when no font dictionary was made. WriteFormObject then leaves /Font out of the form's
    // resources.
    uint32_t ObjNumber = 0;
};

// A font name not used by the page's fonts (any name, without a page).
std::string FreshFontTag(document::TqzPDDocument& document, document::TqzPDPage* page) {
    // Asking the page's own resource gives a name that does not clash with its fonts. A page
    // without a resource, and a null page, fall through to a temporary resource built for this
    // call.
    if (page != nullptr) {
        if (document::TqzPDResource* resource = page->GetResource(); resource != nullptr) {
            return resource->GetResourceName(document::TqzPDResourceType::resFont);
        }
    }
    return document::TqzPDResource(&document, page, nullptr).GetResourceName(document::TqzPDResourceType::resFont);
}

// A new font resource for the states: the field font as a simple font, or
// ZapfDingbats for the marks of check boxes and radio items. Entered in the
// page's /Resources /Font (made when the page has none) so that the page's
// /DA can name it; a field without a page keeps it in its forms alone.
TqzStateFont MakeStateFont(document::TqzPDDocument& document, document::TqzPDPage* page, const content::TqzFont& font,
                           bool marks) {
    // Requires a base document. Every caller in this file checks for one before reaching here.
    document::TqzPDBaseDoc& baseDoc = *document.GetBaseDoc();
    TqzStateFont made;
    made.Tag = FreshFontTag(document, page);
    core::TqzPDBaseObject* dict = nullptr;
    // Marks use a fixed Type1 ZapfDingbats dictionary, added as a new object of the base document.
    if (marks) {
        auto dingbats = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        dingbats->Add("Type", std::make_unique<core::TqzPDName>("Font"));
        dingbats->Add("Subtype", std::make_unique<core::TqzPDName>("Type1"));
        dingbats->Add("BaseFont", std::make_unique<core::TqzPDName>("ZapfDingbats"));
        dict = baseDoc.AddNewObject(std::move(dingbats));
    } else {
        // Otherwise the field font is written as an 8-bit font under the fresh tag. The dictionary
        // it produces is taken back from GetFontDict.
        content::TqzPD8bitFont written(&document, page != nullptr ? page->GetResource() : nullptr, font);
        written.SetTag(made.Tag);
        written.CreateFontDict();
        dict = written.GetFontDict();
    }
    // With no dictionary, the tag is still returned, but with ObjNumber 0 and nothing entered in
    // the page.
    if (dict == nullptr) return made;
    dict->SetIsChanged(true);
    made.ObjNumber = dict->GetObjNumber();
    // The page's resources receive the same tag the states will draw with.
    if (page != nullptr) page->AddResource(document::TqzPDResourceType::resFont, made.Tag, dict);
    return made;
}

// An array of reals in the given order, owned by the base document, e.g. {0, 0, bw, bh} for a
// BBox.
std::unique_ptr<core::TqzPDArray> Reals(document::TqzPDBaseDoc& baseDoc, std::initializer_list<double> values) {
    auto array = std::make_unique<core::TqzPDArray>(&baseDoc);
    for (double value : values) array->Add(std::make_unique<core::TqzPDReal>(value));
    return array;
}

// A form XObject of `content` over a box `bw` by `bh`, turned onto the
// page by the widget's rotation; its font only when `font` is given.
std::unique_ptr<core::TqzPDIndirectRef> WriteFormObject(document::TqzPDBaseDoc& baseDoc, double bw, double bh,
                                                         TqzPDFormFieldOrientation orientation,
                                                         const TqzStateFont* font, std::string content) {
    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    dict->Add("Subtype", std::make_unique<core::TqzPDName>("Form"));
    dict->Add("BBox", Reals(baseDoc, {0, 0, bw, bh}));
    // Each matrix maps the bw by bh box back onto the origin. For ffo90, [0 1 -1 0 bh 0] sends (x,
    // y) to (bh - y, x), so the box lands at x 0..bh, y 0..bw. For ffo180, (x, y) goes to (bw - x,
    // bh - y). For ffo270, (x, y) goes to (y, bw - x).
    switch (orientation) {
        case TqzPDFormFieldOrientation::ffo90: dict->Add("Matrix", Reals(baseDoc, {0, 1, -1, 0, bh, 0})); break;
        case TqzPDFormFieldOrientation::ffo180: dict->Add("Matrix", Reals(baseDoc, {-1, 0, 0, -1, bw, bh})); break;
        case TqzPDFormFieldOrientation::ffo270: dict->Add("Matrix", Reals(baseDoc, {0, -1, 1, 0, 0, bw})); break;
        case TqzPDFormFieldOrientation::ffo0: dict->Add("Matrix", Reals(baseDoc, {1, 0, 0, 1, 0, 0})); break;
    }
    auto resources = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    auto procSet = std::make_unique<core::TqzPDArray>(&baseDoc);
    procSet->Add(std::make_unique<core::TqzPDName>("PDF"));
    procSet->Add(std::make_unique<core::TqzPDName>("Text"));
    resources->Add("ProcSet", std::move(procSet));
    // Only a font that produced an object is listed, referenced as object ObjNumber with
    // generation 0.
    if (font != nullptr && font->ObjNumber != 0) {
        auto fonts = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        fonts->Add(font->Tag, std::make_unique<core::TqzPDIndirectRef>(font->ObjNumber, 0));
        resources->Add("Font", std::move(fonts));
    }
    dict->Add("Resources", std::move(resources));
    // Length is the byte size of the content as given; no filter is applied here.
    dict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(content.size())));
    auto data = std::make_shared<core::TqzMemoryStream>(std::move(content));
    // The stream joins the base document as a new object, is flagged changed, and is returned as a
    // reference for the appearance dictionary.
    core::TqzPDBaseObject* added =
        baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(std::move(data), std::move(dict)));
    added->SetIsChanged(true);
    return std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0);
}

bool Rotated(TqzPDFormFieldOrientation orientation) {
    return orientation == TqzPDFormFieldOrientation::ffo90 || orientation == TqzPDFormFieldOrientation::ffo270;
}

// The box a field's states are drawn in: the rectangle as it lies on the
// page, its sides swapped for a widget turned by 90 or 270 degrees.
struct TqzFormBox {
    double W = 0;
    double H = 0;
};
// fabs accepts either top/bottom order. For example, left 10, right 110, top 20, bottom 50 gives W
// 100 and H 30; turned by 90 degrees that becomes W 30, H 100.
TqzFormBox FormBoxOf(const core::TqzPDRect& pageRect, TqzPDFormFieldOrientation orientation) {
    const double w = std::fabs(pageRect.GetRight() - pageRect.GetLeft());
    const double h = std::fabs(pageRect.GetBottom() - pageRect.GetTop());
    return Rotated(orientation) ? TqzFormBox{h, w} : TqzFormBox{w, h};
}

// What the states of `field` are drawn with; the colours of `colours` (a
// radio item's own, else the field's).
TqzStateStyle StyleOf(TqzPDFormField& colours, TqzPDFormField& field, const content::TqzFont& font,
                      const std::string& tag) {
    // Justification, comb cells and font come from `field`; only the two colours come from
    // `colours`.
    TqzStateStyle style;
    style.Justification = field.GetJustification();
    // Comb cells apply only to single-line, non-password comb text fields. A negative maximum
    // length becomes 0 cells.
    if (auto* text = dynamic_cast<TqzPDFormTextField*>(&field);
        text != nullptr && text->GetIsComb() && !text->GetIsMultiLine() && !text->GetIsPasswordField()) {
        style.CombCells = std::max(0, text->GetMaxLength());
    }
    style.Background = colours.GetBackGroundColor();
    style.Border = colours.GetBorderColor();
    style.FontTag = tag;
    style.FontSize = font.GetSize();
    style.FontColor = font.GetColor();
    style.Font = font.GetPlatformFont();
    return style;
}

// The field font, named Arial when it has no name.
content::TqzFont& FieldFont(TqzPDFormField& field) {
    // The name is set on the field's own font, so it stays after this call.
    content::TqzFont& font = field.GetFont();
    if (font.GetName().empty()) font.SetName(kDefaultFieldFont);
    return font;
}

// A value as the field shows it: password fields show one "*" for each
// character rather than the password itself.
std::string ShownValue(TqzPDFormField& field) {
    // The stars count bytes of the code-page form, not UTF-16 units.
    const std::string value = platform::Utf16ToCodePage(field.GetValue());
    if (auto* text = dynamic_cast<TqzPDFormTextField*>(&field); text != nullptr && text->GetIsPasswordField()) {
        return std::string(value.size(), '*');
    }
    return value;
}

// Any state other than rollover or down takes the normal caption.
const std::string& CaptionOf(TqzPDFormPushButton& button, int32_t state) {
    if (state == kStateRollover) return button.GetRollOverCaption();
    if (state == kStateDown) return button.GetDownCaption();
    return button.GetNormalCaption();
}

// A push button's state with its caption centred in the box when the font
// can be measured, else at the box's corner.
std::string PushButtonState(TqzPDFormPushButton& button, const TqzStateStyle& style, const content::TqzFont& font,
                            const TqzFormBox& box, int32_t state) {
    // States other than the three button states draw nothing.
    if (state != kStateNormal && state != kStateRollover && state != kStateDown) return {};
    const std::string& caption = CaptionOf(button, state);
    double x = 0;
    double y = 0;
    const platform::PlatformFont platformFont = font.GetPlatformFont();
    // Without a measurable font, x and y stay 0 and the caption sits at the box's corner.
    if (CanMeasureFont(platformFont)) {
        // Measured at the size the caption is drawn with, in points.
        platform::PlatformFont drawn = platformFont;
        drawn.Size = field_content::DrawnSize(font.GetSize());
        // The width comes back in pixels and is turned into points to match the box.
        const double width = TextSize(caption, drawn).Width * kPointsPerPixel;
        const double size = font.GetSize();
        x = (box.W - width) / 2;
        // For a box 20 high and size 12: floor(|20 - 12| / 2) = 4, plus 12 * 0.75 = 9, so y = 20 -
        // 13 = 7.
        y = box.H - (std::floor(std::fabs(box.H - size) / 2) + size * 0.75);
    }
    return field_content::PushButtonContent(x, y, box.W, box.H, style, caption);
}

// The on-state name of a check box: its own when it has one.
std::string OnStateName(TqzPDFormField& field) {
    // The first option that is non-empty and not "Off" wins. Fields that are not check boxes, or
    // have no dictionary, always get "Yes".
    if (auto* check = dynamic_cast<TqzPDFormCheckBox*>(&field); check != nullptr && check->GetDict() != nullptr) {
        for (int32_t i = 0; i < check->GetOptionCount(); ++i) {
            std::string option = check->GetOption(i);
            if (!option.empty() && option != "Off") return option;
        }
    }
    return kDefaultOnState;
}

// The ZapfDingbats character an appearance draws for a symbol (a cross is
// the ballot "8" here, as the widgets' /MK /CA of new fields name it).
char MarkCharacter(TqzSelectionSymbol symbol) {
    // Any symbol without its own case, csCheck included, draws '4'.
    switch (symbol) {
        case TqzSelectionSymbol::csCircle: return 'l';
        case TqzSelectionSymbol::csCross: return '8';
        case TqzSelectionSymbol::csDiamond: return 'u';
        case TqzSelectionSymbol::csSquare: return 'n';
        case TqzSelectionSymbol::csStar: return 'H';
        case TqzSelectionSymbol::csCheck: break;
    }
    return '4';
}

char CheckSymbol(TqzPDFormField& field) {
    // Fields that are not check boxes draw the csCheck character.
    if (auto* check = dynamic_cast<TqzPDFormCheckBox*>(&field)) return MarkCharacter(check->GetSymbol());
    return MarkCharacter(TqzSelectionSymbol::csCheck);
}

// The values a signature field shows.
TqzSigTextValues SignatureTextValuesOf(TqzPDSignatureField& field) { return SigTextValuesOf(field.GetSignature()); }

// A visible signature's lines: none without a PFX file to name the signer
// from. Read before anything is added to the document, as reading the
// name may fail.
std::vector<std::string> SignatureLines(const TqzSigTextValues& values) {
    if (values.PFXFileName.empty()) return {};
    return GetSigText(values, document::SignerNameThroughRegistry);
}

// A visible signature: its lines fitted into the box, the font made
// smaller as they need.
std::string SignatureContentOf(content::TqzFont& font, const TqzStateStyle& style, const TqzFormBox& box,
                               const std::vector<std::string>& lines) {
    // The box is rounded half-even to whole points for fitting, e.g. 100.5 to 100 and 101.5 to
    // 102. The unrounded sizes are still used for drawing.
    const int32_t width = platform::RoundHalfEven(box.W);
    const int32_t height = platform::RoundHalfEven(box.H);
    const std::vector<std::string> fitted = FitSignatureText(lines, font, width, height);
    TqzStateStyle drawn = style;
    // The style was built before fitting, so it takes the font size FitSignatureText left on the
    // font.
    drawn.FontSize = font.GetSize();
    return field_content::SignatureContent(box.W, box.H, height, drawn, fitted);
}

// ---- the states of a new field on a page ----

class TqzPageStates {
public:
    // The base document is only reached through page.GetDocument() here, so CreatePageFieldAppDict
    // must check it first.
    TqzPageStates(document::TqzPDPage& page, TqzPDFormField& field, TqzPDRadioItem* item)
        : FDocument(*page.GetDocument()), FPage(page), FField(field), FItem(item) {
        if (auto* signature = dynamic_cast<TqzPDSignatureField*>(&field)) {
            // Reading the lines here, before any State call, means a failure throws before a font
            // or form object is added.
            FSignatureLines = SignatureLines(SignatureTextValuesOf(*signature));
        }
    }

    // `state` selects what Content draws. `down` is passed only to radio items.
    std::unique_ptr<core::TqzPDIndirectRef> State(int32_t state, bool down) {
        content::TqzFont& font = FieldFont(FField);
        const bool marks = dynamic_cast<TqzPDFormCheckBox*>(&FField) != nullptr ||
                           dynamic_cast<TqzPDFormRadioButton*>(&FField) != nullptr;
        // A zero size on a check box is replaced on the field's own font, so the field keeps 16
        // afterwards.
        if (dynamic_cast<TqzPDFormCheckBox*>(&FField) != nullptr && font.GetSize() == 0) {
            font.SetSize(kCheckBoxAutoSize);
        }
        // The font is made on the first call only, and every later state of this field shares its
        // tag and object.
        if (FFont.Tag.empty()) FFont = MakeStateFont(FDocument, &FPage, font, marks);
        const TqzPDFormFieldOrientation orientation = FField.GetOrientation();
        // A radio item is drawn in its own rectangle, not its field's.
        const core::TqzPDRect& rect = FItem != nullptr ? *FItem->GetRect() : *FField.GetRect();
        // The rectangle a new field is given is the unturned box.
        const TqzFormBox box = FormBoxOf(rect, TqzPDFormFieldOrientation::ffo0);
        const TqzStateStyle style = StyleOf(FItem != nullptr ? *FItem : FField, FField, font, FFont.Tag);
        std::string content = Content(font, style, box, state, down);
        // A radio item's font is listed only in its normal (on) state. Its rollover (Off) and down
        // states are written without /Font resources.
        const bool withFont = FItem == nullptr || state == kStateNormal;
        return WriteFormObject(*FDocument.GetBaseDoc(), box.W, box.H, orientation, withFont ? &FFont : nullptr,
                               std::move(content));
    }
    const std::string& FontTag() const { return FFont.Tag; }

private:
    std::string Content(const content::TqzFont& font, const TqzStateStyle& style, const TqzFormBox& box,
                        int32_t state, bool down) {
        if (auto* button = dynamic_cast<TqzPDFormPushButton*>(&FField)) {
            return PushButtonState(*button, style, font, box, state);
        }
        if (dynamic_cast<TqzPDFormCheckBox*>(&FField) != nullptr) {
            // New check boxes pass the size as an integer string, while TqzFieldStates passes
            // ScaledSize of it.
            return field_content::CheckBoxContent(box.W, box.H, style, state, CheckSymbol(FField),
                                                  core::IntegerToString(font.GetSize()));
        }
        if (auto* radio = dynamic_cast<TqzPDFormRadioButton*>(&FField)) {
            return field_content::RadioItemContent(box.W, box.H, style, state, MarkCharacter(radio->GetSymbol()),
                                                   down);
        }
        if (dynamic_cast<TqzPDFormTextField*>(&FField) != nullptr) {
            const double size = font.GetSize();
            // For example, H 20 and size 10 give (20 - 10) / 2 + 10 * 3 / 20 = 5 + 1.5 = 6.5.
            const double y = (box.H - std::fabs(size)) / 2 + size * 3 / 20;
            return field_content::PageTextFieldContent(y, box.W, box.H, style, state, ShownValue(FField));
        }
        if (dynamic_cast<TqzPDFormChoiceBox*>(&FField) != nullptr) {
            return field_content::PageChoiceContent(box.W, box.H, style, ShownValue(FField));
        }
        if (auto* signature = dynamic_cast<TqzPDSignatureField*>(&FField)) {
            return SignatureState(*signature, style, box);
        }
        // Any other field type gets an empty content stream.
        return {};
    }

    std::string SignatureState(TqzPDSignatureField& signature, const TqzStateStyle& style, const TqzFormBox& box) {
        return SignatureContentOf(signature.GetFont(), style, box, FSignatureLines);
    }

    document::TqzPDDocument& FDocument;
    document::TqzPDPage& FPage;
    TqzPDFormField& FField;
    TqzPDRadioItem* FItem;
    TqzStateFont FFont;
    std::vector<std::string> FSignatureLines;
};

// ---- the states of an existing field remade after its value changed ----

class TqzFieldStates {
public:
    // Works from the field's own document and page, so it serves fields already placed.
    TqzFieldStates(document::TqzPDDocument& document, TqzPDFormField& field) : FDocument(document), FField(field) {}

    std::unique_ptr<core::TqzPDIndirectRef> State(int32_t state) {
        content::TqzFont& font = FieldFont(FField);
        // Only check boxes use ZapfDingbats here. Radio and signature fields draw nothing in this
        // class, and CreateFieldAppDict never asks it for them.
        const bool check = FField.GetFormFieldType() == TqzFormFieldType::ftCheckBox;
        if (check && font.GetSize() == 0) font.SetSize(kCheckBoxAutoSize);
        if (FFont.Tag.empty()) FFont = MakeStateFont(FDocument, FField.GetPage(), font, check);
        const TqzPDFormFieldOrientation orientation = FField.GetOrientation();
        // Unlike new fields, the stored rectangle is the turned one, so its sides are swapped for
        // 90 and 270 degrees.
        const TqzFormBox box = FormBoxOf(*FField.GetRect(), orientation);
        const TqzStateStyle style = StyleOf(FField, FField, font, FFont.Tag);
        std::string content;
        switch (FField.GetFormFieldType()) {
            case TqzFormFieldType::ftText:
            case TqzFormFieldType::ftListBox:
                // List boxes are drawn with the text-field content, with the platform font passed
                // for measuring.
                content = field_content::TextFieldContent(box.W, box.H, style, state, ShownValue(FField),
                                                          font.GetPlatformFont());
                break;
            case TqzFormFieldType::ftCheckBox:
                content = field_content::CheckBoxContent(box.W, box.H, style, state, CheckSymbol(FField),
                                                         field_content::ScaledSize(font.GetSize()));
                break;
            case TqzFormFieldType::ftButton:
                if (auto* button = dynamic_cast<TqzPDFormPushButton*>(&FField)) {
                    content = PushButtonState(*button, style, font, box, state);
                }
                break;
            case TqzFormFieldType::ftComboBox:
                content = field_content::ComboBoxContent(box.W, box.H, style, ShownValue(FField));
                break;
            case TqzFormFieldType::ftRadio:
            case TqzFormFieldType::ftSignature: break;
        }
        // The font is always offered. WriteFormObject lists it only when MakeStateFont produced an
        // object.
        return WriteFormObject(*FDocument.GetBaseDoc(), box.W, box.H, orientation, &FFont, std::move(content));
    }
    const std::string& FontTag() const { return FFont.Tag; }

private:
    document::TqzPDDocument& FDocument;
    TqzPDFormField& FField;
    TqzStateFont FFont;
};

}  // namespace

// Rectangles are built as (left, top, right, bottom). w and h keep their signs, so an inverted
// rectangle stays inverted.
core::TqzPDRect GetTransformedRect(const core::TqzPDRect& rect, TqzPDFormFieldOrientation orientation,
                                   double pageWidth, double pageHeight) {
    const double l = rect.GetLeft();
    const double t = rect.GetTop();
    const double r = rect.GetRight();
    const double b = rect.GetBottom();
    const double w = r - l;
    const double h = b - t;
    switch (orientation) {
        // For left 10, top 20, right 110, bottom 50, the result is left 20, top 110, right 50,
        // bottom 10.
        case TqzPDFormFieldOrientation::ffo90: return core::TqzPDRect(t, l + w, t + h, l);
        // The turned box keeps its width: it spans PW - L back to PW - L - w.
        case TqzPDFormFieldOrientation::ffo180: return core::TqzPDRect(pageWidth - l, t, pageWidth - l - w, t + h);
        case TqzPDFormFieldOrientation::ffo270:
            // For the same rectangle on a 600 by 800 page: PW - t = 580, PH - l = 790, 600 - 20 -
            // 30 = 550, and 800 - 10 - 100 = 690.
            return core::TqzPDRect(std::fabs(pageWidth - t), std::fabs(pageHeight - l), std::fabs(pageWidth - t - h),
                                   std::fabs(pageHeight - l - w));
        case TqzPDFormFieldOrientation::ffo0: break;
    }
    return core::TqzPDRect(l, t, r, b);
}

// Empty when the page has no document or base document. Otherwise a fresh simple-font resource is
// entered in the page and its tag is returned.
std::string AddFieldFont(document::TqzPDPage& page, const content::TqzFont& font) {
    if (page.GetDocument() == nullptr || page.GetDocument()->GetBaseDoc() == nullptr) return {};
    return MakeStateFont(*page.GetDocument(), &page, font, false).Tag;
}

std::unique_ptr<core::TqzPDDictionary> CreatePageFieldAppDict(document::TqzPDPage& page, TqzPDFormField& field,
                                                              std::string& fontName, TqzPDRadioItem* radioItem) {
    document::TqzPDDocument* document = page.GetDocument();
    // This empty dictionary has no base document, and fontName is left as the caller passed it.
    if (document == nullptr || document->GetBaseDoc() == nullptr) return std::make_unique<core::TqzPDDictionary>();
    document::TqzPDBaseDoc& baseDoc = *document->GetBaseDoc();
    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    TqzPageStates states(page, field, radioItem);
    // The mark fields' on state is drawn as kStateNormal and "Off" as kStateRollover. The on state
    // is added first, so it is the call that makes the font.
    const auto pair = [&](const std::string& on, bool down) {
        auto both = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        both->Add(on, states.State(kStateNormal, down));
        both->Add("Off", states.State(kStateRollover, down));
        return both;
    };
    switch (field.GetFormFieldType()) {
        case TqzFormFieldType::ftButton:
            // Push buttons get all three states, each drawn with its own caption.
            dict->Add("N", states.State(kStateNormal, false));
            dict->Add("D", states.State(kStateDown, false));
            dict->Add("R", states.State(kStateRollover, false));
            break;
        case TqzFormFieldType::ftText: {
            auto* text = dynamic_cast<TqzPDFormTextField*>(&field);
            const bool multiLine = text != nullptr && text->GetIsMultiLine();
            // Single-line text draws its /N with kStateRollover, and multi-line text with
            // kStateNormal.
            dict->Add("N", states.State(multiLine ? kStateNormal : kStateRollover, false));
            break;
        }
        case TqzFormFieldType::ftListBox:
        case TqzFormFieldType::ftSignature:
        // Signatures take TqzPageStates' signature path, using the lines read in its constructor.
        case TqzFormFieldType::ftComboBox: dict->Add("N", states.State(kStateNormal, false)); break;
        case TqzFormFieldType::ftCheckBox:
            // A check box's /D is a single stream, not an on/Off pair.
            dict->Add("N", pair(OnStateName(field), false));
            dict->Add("D", states.State(kStateDown, false));
            break;
        case TqzFormFieldType::ftRadio: {
            // A radio field without an item gets an empty dictionary, and no font is made.
            if (radioItem == nullptr) break;
            std::string on = platform::Utf16ToCodePage(radioItem->GetValue());
            // The on-state name is the item's value in the code page, "Yes" when empty.
            if (on.empty()) on = kDefaultOnState;
            dict->Add("N", pair(on, false));
            // The /D pair differs from /N only by passing `down` to RadioItemContent.
            dict->Add("D", pair(on, true));
            break;
        }
    }
    // fontName is overwritten only when a font was made.
    if (!states.FontTag().empty()) fontName = states.FontTag();
    return dict;
}

std::unique_ptr<core::TqzPDDictionary> CreateFieldAppDict(TqzPDFormField& field, std::string& fontTag) {
    document::TqzPDDocument* document = field.GetDocument();
    // A detached field has nowhere to keep its states: it keeps what it has.
    if (document == nullptr || document->GetBaseDoc() == nullptr || field.GetRect() == nullptr) {
        return std::make_unique<core::TqzPDDictionary>();
    }
    document::TqzPDBaseDoc& baseDoc = *document->GetBaseDoc();
    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    TqzFieldStates states(*document, field);
    // Radio and signature fields get an empty dictionary and leave fontTag unchanged.
    switch (field.GetFormFieldType()) {
        case TqzFormFieldType::ftButton:
            dict->Add("N", states.State(kStateNormal));
            dict->Add("D", states.State(kStateDown));
            dict->Add("R", states.State(kStateRollover));
            break;
        case TqzFormFieldType::ftText: {
            auto* text = dynamic_cast<TqzPDFormTextField*>(&field);
            const bool multiLine = text != nullptr && text->GetIsMultiLine();
            dict->Add("N", states.State(multiLine ? kStateNormal : kStateRollover));
            break;
        }
        case TqzFormFieldType::ftListBox:
        case TqzFormFieldType::ftComboBox: dict->Add("N", states.State(kStateNormal)); break;
        case TqzFormFieldType::ftCheckBox: {
            auto both = std::make_unique<core::TqzPDDictionary>(&baseDoc);
            // The on state comes first, so its call makes the font shared by Off and /D.
            both->Add(OnStateName(field), states.State(kStateNormal));
            both->Add("Off", states.State(kStateRollover));
            dict->Add("N", std::move(both));
            dict->Add("D", states.State(kStateDown));
            break;
        }
        case TqzFormFieldType::ftRadio:
        case TqzFormFieldType::ftSignature: break;
    }
    if (!states.FontTag().empty()) fontTag = states.FontTag();
    return dict;
}

std::unique_ptr<core::TqzPDDictionary> CreateSignatureAppDict(TqzPDSignatureField& field, std::string& fontName,
                                                              const TqzSigTextValues& values) {
    document::TqzPDDocument* document = field.GetDocument();
    // A signature without a document, base document or rectangle gets an empty dictionary and
    // leaves fontName as it was.
    if (document == nullptr || document->GetBaseDoc() == nullptr || field.GetRect() == nullptr) {
        return std::make_unique<core::TqzPDDictionary>();
    }
    // A filled field's own appearance writes its date with separators.
    TqzSigTextValues shown = values;
    shown.SeparatedDate = true;
    // Lines are read before MakeStateFont, so a failure reading the signer's name leaves the
    // document unchanged.
    const std::vector<std::string> lines = SignatureLines(shown);
    content::TqzFont& font = FieldFont(field);
    // Each call makes a new simple-font object, rather than reusing one from an earlier call.
    const TqzStateFont made = MakeStateFont(*document, field.GetPage(), font, false);
    const TqzPDFormFieldOrientation orientation = field.GetOrientation();
    const TqzFormBox box = FormBoxOf(*field.GetRect(), orientation);
    std::string content = SignatureContentOf(font, StyleOf(field, field, font, made.Tag), box, lines);
    auto dict = std::make_unique<core::TqzPDDictionary>(document->GetBaseDoc());
    // Only a normal appearance is written for a signature.
    dict->Add("N", WriteFormObject(*document->GetBaseDoc(), box.W, box.H, orientation, &made, std::move(content)));
    if (!made.Tag.empty()) fontName = made.Tag;
    return dict;
}

std::unique_ptr<core::TqzPDDictionary> CreateSignatureAppDict(TqzPDSignatureField& field, std::string& fontName) {
    // Takes the shown values from the field's own signature.
    return CreateSignatureAppDict(field, fontName, SignatureTextValuesOf(field));
}

}  // namespace qz::forms
