/*
 * Builds a form XObject that redraws a widget's normal appearance: the /MK background and border,
 * then text or a mark set in the font and size that /DA gives, clipped inside the border.
 * RemadeContentOf reads a field model and its widget into a TqzRemadeContent (text, mark flag,
 * line mode, quadding), which RemadeAppearance then draws. WidgetIsOn decides whether a check box
 * or radio widget shows its mark, and MarkCharacter gives the character drawn for a selection
 * symbol. When /DR /Font lacks the named font, a standard Type1 font is made; with
 * TqzRemadeFonts::Joined it goes into the document and, under a free name, into /DR /Font, so
 * later widgets reuse it.
 */
#include "forms/fields/RemadeAppearance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "content/writer/PageFrame.h"
#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "platform/CodePage.h"

namespace qz::forms {

namespace {

// What readers draw when /DA names no font, or a font /DR does not hold.
constexpr std::string_view kDefaultDA = "/Helv 0 Tf 0 g";
// The resource name marks are drawn with, as forms name ZapfDingbats.
constexpr std::string_view kMarkFont = "ZaDb";
// A mark's width in ems: ZapfDingbats' check, cross, star and the like are
// all close to this.
constexpr double kMarkWidth = 0.8;
// The largest size an automatic size grows to for text.
constexpr double kMaxAutoSize = 12;

// Non-const view so that a font made below can be entered in /DR /Font; nullptr for a missing or
// non-dictionary object, which lets lookups chain without extra checks.
core::TqzPDDictionary* MutableDict(core::TqzPDBaseObject* object) {
    return object != nullptr && object->IsDict() ? static_cast<core::TqzPDDictionary*>(object) : nullptr;
}

// The entry of the widget, else of the field.
const core::TqzPDBaseObject* Entry(const core::TqzPDDictionary& widget, const core::TqzPDDictionary& field,
                                   std::string_view key) {
    // A key present on the widget wins outright; only a missing key falls through to the field
    // dictionary.
    const core::TqzPDBaseObject* value = widget.LookUp(key);
    return value != nullptr ? value : field.LookUp(key);
}

std::string Num(double value) { return content::ContentNumber(value); }

// Empty for a missing or non-name value, so comparisons with "Off" or "ZapfDingbats" simply fail.
std::string NameOf(const core::TqzPDBaseObject* value) {
    return value != nullptr && value->IsName() ? static_cast<const core::TqzPDName*>(value)->GetValue() : std::string();
}

// A colour array as the operator that sets it (`stroke` for the stroking
// colour); empty for no colour.
std::string ColourOperator(const core::TqzPDBaseObject* value, bool stroke) {
    // Any non-numeric component empties the whole result, and the caller then draws no fill or
    // border; components are clamped to 0..1. Example: [1 0 0] gives "1 0 0 rg" as fill and "1 0 0
    // RG" as stroke, while an array of 2 or 5 numbers, or an empty one, gives nothing.
    if (value == nullptr || !value->IsArray()) return {};
    const auto& array = static_cast<const core::TqzPDArray&>(*value);
    std::string text;
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        double n = 0;
        if (!ReadAnnotNumber(array.Get(i), n)) return {};
        text += Num(std::clamp(n, 0.0, 1.0)) + " ";
    }
    switch (array.GetLength()) {
        case 1: return text + (stroke ? "G" : "g");
        case 3: return text + (stroke ? "RG" : "rg");
        case 4: return text + (stroke ? "K" : "k");
        default: return {};
    }
}

// /BS /W, clamped to 0..100; 1 when /BS is missing or its /W is not a number.
double BorderWidth(const core::TqzPDDictionary& widget) {
    double width = 1;
    if (const core::TqzPDDictionary* bs = AsDict(widget.LookUp("BS"))) {
        if (ReadAnnotNumber(bs->LookUp("W"), width)) return std::clamp(width, 0.0, 100.0);
    }
    return 1;
}

// The tokens of a /DA text split at white space.
std::vector<std::string> Tokens(std::string_view text) {
    // Runs of non-space bytes; "/Helv 0 Tf 0 g" gives the five tokens /Helv, 0, Tf, 0, g, and
    // blank text gives none.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && core::IsSpace(static_cast<uint8_t>(text[i]))) ++i;
        const size_t start = i;
        while (i < text.size() && !core::IsSpace(static_cast<uint8_t>(text[i]))) ++i;
        if (i > start) tokens.emplace_back(text.substr(start, i - start));
    }
    return tokens;
}

std::vector<std::string> Lines(std::string_view text, bool multiLine) {
    // A single-line field keeps its text whole, breaks and all. Otherwise CR LF counts as one
    // break and a trailing break leaves a final empty line: "a\r\nb\n" gives "a", "b", "". Empty
    // text gives one empty line.
    if (!multiLine) return {std::string(text)};
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

std::unique_ptr<core::TqzPDArray> Reals(document::TqzPDBaseDoc& baseDoc, std::initializer_list<double> values) {
    auto array = std::make_unique<core::TqzPDArray>(&baseDoc);
    for (const double v : values) array->Add(std::make_unique<core::TqzPDReal>(v));
    return array;
}

// A simple font of the base 14 for a /DA font the form's resources lack.
std::unique_ptr<core::TqzPDDictionary> StandardFont(document::TqzPDBaseDoc& baseDoc, bool dingbats) {
    auto font = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    font->Add("Type", std::make_unique<core::TqzPDName>("Font"));
    font->Add("Subtype", std::make_unique<core::TqzPDName>("Type1"));
    font->Add("BaseFont", std::make_unique<core::TqzPDName>(dingbats ? "ZapfDingbats" : "Helvetica"));
    // Only Helvetica gets an encoding; ZapfDingbats keeps its built-in one.
    if (!dingbats) font->Add("Encoding", std::make_unique<core::TqzPDName>("WinAnsiEncoding"));
    return font;
}

// The text of a string entry of the widget's /MK, else of the field's.
std::string CaptionEntry(const core::TqzPDDictionary& widget, const core::TqzPDDictionary& field,
                         std::string_view key) {
    // The widget's /MK is tried first; a missing or non-string caption there falls through to the
    // field's.
    for (const core::TqzPDDictionary* holder : {&widget, &field}) {
        const core::TqzPDDictionary* mk = AsDict(holder->LookUp("MK"));
        const core::TqzPDBaseObject* caption = mk != nullptr ? mk->LookUp(key) : nullptr;
        if (caption != nullptr && caption->IsString()) return static_cast<const core::TqzPDString*>(caption)->GetString();
    }
    return {};
}

}  // namespace

std::unique_ptr<core::TqzPDStream> RemadeAppearance(document::TqzPDDocument& document,
                                                    const core::TqzPDDictionary& widget,
                                                    const core::TqzPDDictionary& field,
                                                    const TqzRemadeContent& content, TqzRemadeFonts fonts) {
    document::TqzPDBaseDoc* baseDoc = document.GetBaseDoc();
    std::array<double, 4> rect{};
    const core::TqzPDBaseObject* rectObject = widget.LookUp("Rect");
    // No stream without a base document or a four-number /Rect; the caller owns what is returned,
    // and it is not put in the object table here.
    if (baseDoc == nullptr || rectObject == nullptr || !rectObject->IsArray()) return nullptr;
    const auto& rectArray = static_cast<const core::TqzPDArray&>(*rectObject);
    if (rectArray.GetLength() < 4) return nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        if (!ReadAnnotNumber(rectArray.Get(i), rect[static_cast<size_t>(i)])) return nullptr;
    }
    // fabs accepts corners in either order: [100 700 50 720] gives w 50 and h 20. A zero or NaN
    // extent gives no stream.
    const double w = std::fabs(rect[2] - rect[0]);
    const double h = std::fabs(rect[3] - rect[1]);
    if (!(w > 0) || !(h > 0)) return nullptr;

    document::TqzPDCatalog* catalog = document.GetCatalog();
    const core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    const core::TqzPDDictionary* mk = AsDict(Entry(widget, field, "MK"));
    // An empty operator (no /MK or an unusable colour) means that part is not drawn.
    const std::string background = mk != nullptr ? ColourOperator(mk->LookUp("BG"), false) : std::string();
    const std::string border = mk != nullptr ? ColourOperator(mk->LookUp("BC"), true) : std::string();
    const double bw = BorderWidth(widget);

    // /DA: the field's, else the form's; its font and size.
    const core::TqzPDBaseObject* daObject = Entry(widget, field, "DA");
    // Order: widget, field, the form's /DA, then kDefaultDA.
    if (daObject == nullptr && form != nullptr) daObject = form->LookUp("DA");
    std::string da = daObject != nullptr && daObject->IsString()
                         ? static_cast<const core::TqzPDString*>(daObject)->GetString()
                         : std::string(kDefaultDA);
    std::vector<std::string> tokens = Tokens(da);
    const auto tf = std::find(tokens.begin(), tokens.end(), "Tf");
    // Without a Tf whose font operand is a name, the default is prepended so that its Tf is found
    // first; the rest of the original text is still emitted after it and can set the colour.
    // Example: "0 0 1 rg" becomes "/Helv 0 Tf 0 g 0 0 1 rg", drawn in /Helv at automatic size in
    // blue.
    if (tf == tokens.end() || tf - tokens.begin() < 2 || (tf - 2)->empty() || (tf - 2)->front() != '/') {
        da = std::string(kDefaultDA) + " " + da;
        tokens = Tokens(da);
    }
    // After the check above the first Tf has at least two tokens before it, so tfAt - 2 and tfAt -
    // 1 are in range.
    const auto tfAt = static_cast<size_t>(std::find(tokens.begin(), tokens.end(), "Tf") - tokens.begin());
    // A mark is drawn in ZapfDingbats whatever font /DA names.
    // The name as /DA spells it, #xx escapes and all: the form's font keys
    // hold it decoded, and the stream below spells it again.
    const std::string fontName =
        content.Mark ? std::string(kMarkFont) : core::DecodeName(std::string_view(tokens[tfAt - 2]).substr(1));
    // A non-numeric size counts as 0, meaning automatic. Example: h 20 and bw 1 give inner 18, so
    // text gets min(12, 13.5) = 12 and a mark 14.4.
    double size = core::NumberOfText(tokens[tfAt - 1]).value_or(0);
    size = std::clamp(size, 0.0, 1000.0);
    const double inner = std::max(0.0, h - 2 * bw);
    if (size == 0) size = content.Mark ? inner * 0.8 : std::min(kMaxAutoSize, inner * 0.75);

    // The font resource: the form's of that name, else a standard font.
    core::TqzPDDictionary* formFonts = nullptr;
    if (form != nullptr) {
        if (const core::TqzPDDictionary* dr = AsDict(form->LookUp("DR"))) formFonts = MutableDict(dr->LookUp("Font"));
    }
    // For a mark, a form font under that name whose /BaseFont is not ZapfDingbats is ignored, so
    // the mark characters are drawn in ZapfDingbats.
    core::TqzPDBaseObject* font = formFonts != nullptr ? formFonts->LookUp(fontName) : nullptr;
    if (font != nullptr && font->IsDict() && content.Mark &&
        NameOf(static_cast<const core::TqzPDDictionary*>(font)->LookUp("BaseFont")) != "ZapfDingbats") {
        font = nullptr;
    }
    // A standard font made here and held by the form itself.
    std::unique_ptr<core::TqzPDDictionary> ownFont;
    if (font == nullptr || !font->IsDict()) {
        // Any name containing ZaDb or Dingbats also gets ZapfDingbats, so its character codes keep
        // their glyphs.
        const bool dingbats = content.Mark || fontName.find("ZaDb") != std::string::npos ||
                              fontName.find("Dingbats") != std::string::npos;
        ownFont = StandardFont(*baseDoc, dingbats);
        font = ownFont.get();
        // Joined moves the font into the object table, which leaves ownFont empty, so the
        // resources below refer to it by number; otherwise the new font stays direct inside this
        // stream's resources.
        if (fonts == TqzRemadeFonts::Joined) {
            font = baseDoc->AddNewObject(std::move(ownFont));
            font->SetIsChanged(true);
            // Entered in the form's fonts under the free name /DA gives: the
            // next widget naming it takes this font, not one more copy of it.
            if (formFonts != nullptr && !fontName.empty() && formFonts->LookUp(fontName) == nullptr) {
                formFonts->SetKeyValue(fontName, std::make_unique<core::TqzPDIndirectRef>(font->GetObjNumber(), 0));
                formFonts->SetIsChanged(true);
            }
        }
    }
    platform::PlatformFont measured;
    measured.Name = "Helvetica";
    // font is a dictionary here: either the form's own, checked above, or the one just made.
    if (const std::string baseFont = NameOf(static_cast<const core::TqzPDDictionary*>(font)->LookUp("BaseFont"));
        !baseFont.empty()) {
        measured.Name = baseFont;
    }
    // Text is measured at a whole size of at least 1 and scaled back: size 9.6 is measured at 10
    // and the width multiplied by 0.96. Marks take 0.8 em per byte instead.
    measured.Size = std::max(1, static_cast<int32_t>(std::lround(size)));
    const auto widthOf = [&](const std::string& text) {
        if (content.Mark) return kMarkWidth * size * static_cast<double>(text.size());
        return TextSize(text, measured).Width * kPointsPerPixel * size / measured.Size;
    };

    std::string stream = "q\r\n";
    if (!background.empty()) stream += background + " 0 0 " + Num(w) + " " + Num(h) + " re f\r\n";
    // The stroke is inset by half its width so that it stays inside the box: w 50, h 20 and bw 1
    // give "0.5 0.5 49 19 re S".
    if (!border.empty() && bw > 0) {
        stream += border + " " + Num(bw) + " w " + Num(bw / 2) + " " + Num(bw / 2) + " " + Num(w - bw) + " " +
                  Num(h - bw) + " re S\r\n";
    }
    stream += "Q\r\n";
    if (!content.Text.empty()) {
        // Text sits in /Tx marked content and marks do not. The /DA text is written first and the
        // resolved font and size are then set again, which replaces a size of 0 and, for marks,
        // the font.
        if (!content.Mark) stream += "/Tx BMC\r\n";
        stream += "q " + Num(bw) + " " + Num(bw) + " " + Num(std::max(0.0, w - 2 * bw)) + " " + Num(inner) +
                  " re W n\r\nBT\r\n" + da + "\r\n/" + core::EncodeName(fontName) + " " + Num(size) + " Tf\r\n";
        const std::vector<std::string> lines = Lines(content.Text, content.MultiLine);
        // Readers centre a single line on the box's middle, and start many
        // lines below its top edge.
        double y = lines.size() > 1 ? h - bw - 2 - size * 0.8 : 0.5 * h - 0.4 * size;
        double previousX = 0, previousY = 0;
        for (const std::string& line : lines) {
            const double tw = widthOf(line);
            double x = bw + 2;
            // The left edge is padded by the border plus 2. Marks and quadding 1 are centred on
            // the full width, and quadding 2 is right-aligned with the same padding.
            if (content.Mark || content.Quadding == 1) {
                x = (w - tw) / 2;
            } else if (content.Quadding == 2) {
                x = w - bw - 2 - tw;
            }
            // Td is relative, so each line moves by its difference from the previous line's start.
            stream += Num(x - previousX) + " " + Num(y - previousY) + " Td (" + core::EscapeLiteral(line) + ") Tj\r\n";
            previousX = x;
            previousY = y;
            y -= size * 1.15;
        }
        stream += "ET\r\nQ\r\n";
        if (!content.Mark) stream += "EMC\r\n";
    }

    auto dict = std::make_unique<core::TqzPDDictionary>(baseDoc);
    dict->Add("Type", std::make_unique<core::TqzPDName>("XObject"));
    dict->Add("Subtype", std::make_unique<core::TqzPDName>("Form"));
    // The box is w by h at the origin with no /Matrix, so it maps straight onto the widget's
    // rectangle.
    dict->Add("BBox", Reals(*baseDoc, {0, 0, w, h}));
    auto resources = std::make_unique<core::TqzPDDictionary>(baseDoc);
    auto fontResources = std::make_unique<core::TqzPDDictionary>(baseDoc);
    // A font still owned here is moved in whole; a direct form font is copied, since the form
    // keeps the original; an indirect one is referenced by number with generation 0.
    if (ownFont) {
        fontResources->Add(fontName, std::move(ownFont));
    } else if (font->IsDirect()) {
        fontResources->Add(fontName, core::CopyByKind(*font, baseDoc));
    } else {
        fontResources->Add(fontName, std::make_unique<core::TqzPDIndirectRef>(font->GetObjNumber(), 0));
    }
    resources->Add("Font", std::move(fontResources));
    dict->Add("Resources", std::move(resources));
    // /Length is the byte count of the content just built.
    dict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(stream.size())));
    return std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(std::move(stream)),
                                               std::move(dict));
}

// /AS decides when present: any state but Off is on. Without it, the value must be something other
// than empty or Off and name an entry of /AP /N; for example, value "Yes" with /N holding /Yes is
// on.
bool WidgetIsOn(const core::TqzPDDictionary& widget, const std::string& value) {
    const std::string state = NameOf(widget.LookUp("AS"));
    if (!state.empty()) return state != "Off";
    if (value.empty() || value == "Off") return false;
    const core::TqzPDDictionary* ap = AsDict(widget.LookUp("AP"));
    const core::TqzPDDictionary* normal = ap != nullptr ? AsDict(ap->LookUp("N")) : nullptr;
    return normal != nullptr && normal->LookUp(value) != nullptr;
}

// The character drawn in the mark font for each symbol; a value outside these cases gets u'4'.
char16_t MarkCharacter(TqzSelectionSymbol symbol) {
    switch (symbol) {
        case TqzSelectionSymbol::csCheck: return u'4';
        case TqzSelectionSymbol::csCircle: return u'l';
        case TqzSelectionSymbol::csCross: return u'6';
        case TqzSelectionSymbol::csDiamond: return u'u';
        case TqzSelectionSymbol::csSquare: return u'n';
        case TqzSelectionSymbol::csStar: return u'H';
    }
    return u'4';
}

TqzRemadeContent RemadeContentOf(TqzPDFormField& model, const core::TqzPDDictionary& widget,
                                 const std::string& valueName) {
    TqzRemadeContent content;
    const core::TqzPDDictionary& field = *model.GetDict();
    // Quadding comes from the model's justification, and push buttons override it to centred
    // below.
    content.Quadding = static_cast<int32_t>(model.GetJustification());
    switch (model.GetFormFieldType()) {
        case TqzFormFieldType::ftText: {
            auto& text = static_cast<TqzPDFormTextField&>(model);
            content.Text = platform::Utf16ToCodePage(model.GetValue());
            // A password shows as many stars as it has characters.
            if (text.GetIsPasswordField()) content.Text.assign(content.Text.size(), '*');
            content.MultiLine = text.GetIsMultiLine();
            break;
        }
        case TqzFormFieldType::ftListBox:
        case TqzFormFieldType::ftComboBox:
            content.Text = platform::Utf16ToCodePage(model.GetValue());
            // Choice values are always taken as multi-line, so line breaks in the value start new
            // lines.
            content.MultiLine = true;
            break;
        case TqzFormFieldType::ftCheckBox:
        case TqzFormFieldType::ftRadio: {
            // An off widget leaves the content empty, and only the background and border get
            // drawn.
            if (!WidgetIsOn(widget, valueName)) break;
            content.Mark = true;
            content.Text = CaptionEntry(widget, field, "CA");
            if (content.Text.empty()) {
                const auto symbol = model.GetFormFieldType() == TqzFormFieldType::ftCheckBox
                                        ? static_cast<TqzPDFormCheckBox&>(model).GetSymbol()
                                        : static_cast<TqzPDFormRadioButton&>(model).GetSymbol();
                // Without a /CA caption the mark is the symbol's character, which must fit in one
                // byte to survive the narrowing cast.
                content.Text = std::string(1, static_cast<char>(MarkCharacter(symbol)));
            }
            break;
        }
        case TqzFormFieldType::ftButton:
            content.Text = CaptionEntry(widget, field, "CA");
            content.Quadding = 1;
            break;
        case TqzFormFieldType::ftSignature:
            // A signature field gets no text, so only its background and border are redrawn.
            break;
    }
    return content;
}

}  // namespace qz::forms
