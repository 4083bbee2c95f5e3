// Flattening form fields: each field is drawn into its page as it shows
// there, then taken out of the page and the form. The lookups that hand out
// field wrappers, and the adding of a wrapper's field, live here too.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "component/ComponentExceptions.h"
#include "component/ExPDFDocument.h"
#include "component/MeasurementUnits.h"
#include "content/fonts/qzFont.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDRendering.h"
#include "content/writer/PDPageDrawing.h"
#include "content/writer/PageFrame.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDFUtils.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/fields/PageFields.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "forms/fields/RemadeAppearance.h"
#include "platform/CodePage.h"

namespace qz::component {

namespace {

using Pref = TqzAdditionalPreference;

// Annotation flag bits a widget is not shown with.
constexpr int64_t kInvisibleFlag = 1;
constexpr int64_t kHiddenFlag = 2;

std::string NameEntry(const core::TqzPDDictionary& dict, std::string_view key) {
    const core::TqzPDBaseObject* object = dict.LookUp(key);
    return object != nullptr && object->IsName() ? static_cast<const core::TqzPDName*>(object)->GetValue()
                                                 : std::string();
}

// `count` numbers of an array entry; false when it is not such an array.
template <size_t N>
bool Numbers(const core::TqzPDDictionary& dict, std::string_view key, std::array<double, N>& out) {
    const core::TqzPDBaseObject* object = dict.LookUp(key);
    if (object == nullptr || !object->IsArray()) return false;
    const auto& array = static_cast<const core::TqzPDArray&>(*object);
    if (array.GetLength() < static_cast<int32_t>(N)) return false;
    for (size_t i = 0; i < N; ++i) {
        if (!forms::ReadAnnotNumber(array.Get(static_cast<int32_t>(i)), out[i])) return false;
    }
    return true;
}

bool Shown(const core::TqzPDDictionary& widget) {
    const core::TqzPDBaseObject* flags = widget.LookUp("F");
    if (flags == nullptr || !flags->IsInteger()) return true;
    const int64_t bits = static_cast<const core::TqzPDInteger*>(flags)->GetValue();
    return (bits & (kInvisibleFlag | kHiddenFlag)) == 0;
}

// The widgets of the field that lie on `page`: its widget kids listed in
// the page's /Annots (or naming the page), else the field itself.
std::vector<core::TqzPDDictionary*> WidgetsOnPage(core::TqzPDDictionary& field, document::TqzPDPage& page) {
    std::vector<core::TqzPDDictionary*> widgets;
    core::TqzPDBaseObject* kids = field.LookUp("Kids");
    if (kids != nullptr && kids->IsArray() && static_cast<const core::TqzPDArray&>(*kids).GetLength() > 0) {
        // The page's annotations are read only for a field with kids, and
        // sorted once: a file may give a field as many kids as its page has
        // annotations, and a scan of the list per kid would be quadratic.
        std::vector<uint32_t> listed;
        if (core::TqzPDDictionary* pageDict = page.GetDict()) {
            const core::TqzPDBaseObject* annots = pageDict->LookUp("Annots");
            if (annots != nullptr && annots->IsArray()) {
                const auto& array = static_cast<const core::TqzPDArray&>(*annots);
                for (int32_t i = 0; i < array.GetLength(); ++i) {
                    if (const core::TqzPDBaseObject* annot = array.Get(i); annot != nullptr && !annot->IsDirect())
                        listed.push_back(annot->GetObjNumber());
                }
            }
        }
        std::sort(listed.begin(), listed.end());
        const core::TqzPDBaseObject* pageObject = page.GetBaseObject();
        const auto onPage = [&](const core::TqzPDDictionary& widget) {
            if (!widget.IsDirect() && std::binary_search(listed.begin(), listed.end(), widget.GetObjNumber()))
                return true;
            const core::TqzPDBaseObject* named = widget.LookUp("P");
            return named != nullptr && pageObject != nullptr && named->GetObjNumber() == pageObject->GetObjNumber();
        };
        const auto& array = static_cast<const core::TqzPDArray&>(*kids);
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            core::TqzPDDictionary* kid = AsDict(array.Get(i));
            if (kid != nullptr && kid->LookUp("Rect") != nullptr && kid->LookUp("T") == nullptr && onPage(*kid))
                widgets.push_back(kid);
        }
    }
    if (widgets.empty() && field.LookUp("Rect") != nullptr) widgets.push_back(&field);
    return widgets;
}

// The stream the widget shows: /AP /N, or its entry for the widget's state.
core::TqzPDStream* NormalAppearance(core::TqzPDDictionary& widget, const std::string& value) {
    core::TqzPDDictionary* ap = AsDict(widget.LookUp("AP"));
    if (ap == nullptr) return nullptr;
    core::TqzPDBaseObject* normal = ap->LookUp("N");
    if (normal != nullptr && normal->IsStream()) return static_cast<core::TqzPDStream*>(normal);
    core::TqzPDDictionary* states = AsDict(normal);
    if (states == nullptr) return nullptr;
    std::string state = NameEntry(widget, "AS");
    if (state.empty()) state = value;
    if (state.empty()) return nullptr;
    core::TqzPDBaseObject* chosen = states->LookUp(state);
    return chosen != nullptr && chosen->IsStream() ? static_cast<core::TqzPDStream*>(chosen) : nullptr;
}

bool HasAppearance(const core::TqzPDDictionary* widget) {
    core::TqzPDDictionary* ap = AsDict(widget->LookUp("AP"));
    return ap != nullptr && ap->LookUp("N") != nullptr;
}

// Draws `form` into `page` so that its box, as its matrix places it, fills
// the widget's rectangle, as readers show an appearance. False (nothing
// drawn) for a form or rectangle without area.
bool DrawForm(document::TqzPDPage& page, core::TqzPDStream& form, const core::TqzPDDictionary& widget,
              bool& opened) {
    std::array<double, 4> rect{};
    std::array<double, 4> box{};
    core::TqzPDDictionary* formDict = form.GetDict();
    if (formDict == nullptr || !Numbers(widget, "Rect", rect) || !Numbers(*formDict, "BBox", box)) return false;
    std::array<double, 6> m{1, 0, 0, 1, 0, 0};
    if (!Numbers(*formDict, "Matrix", m)) m = {1, 0, 0, 1, 0, 0};
    const core::TqzPDMatrix matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    core::TqzPDMatrix placement;
    if (!content::AppearanceMatrix(core::TqzPDRect(box[0], box[1], box[2], box[3]), &matrix,
                                   core::TqzPDRect(rect[0], rect[1], rect[2], rect[3]), placement)) {
        return false;
    }
    const double a = placement.FM11;
    const double d = placement.FM22;
    // A box or matrix that puts the form out of any page's reach is damage:
    // that widget is not drawn.
    try {
        for (const double n : {a, d, placement.FDx, placement.FDy}) content::CheckDrawingNumber(n);
    } catch (const content::ExInvalidDrawing&) {
        return false;
    }

    document::TqzPDDocument* document = page.GetDocument();
    document::TqzPDBaseDoc* baseDoc = document != nullptr ? document->GetBaseDoc() : nullptr;
    if (baseDoc == nullptr) return false;
    core::TqzPDBaseObject* stored = &form;
    // A resource stream must be an object of its own.
    if (form.IsDirect()) stored = baseDoc->AddNewObject(form.Clone());
    document::TqzPDResource* resource = page.GetResource();
    const std::string name =
        resource != nullptr ? resource->GetResourceName(document::TqzPDResourceType::resXObject)
                            : std::string(document::ResourceNamePrefix(document::TqzPDResourceType::resXObject)) + "0";
    page.AddResource(document::TqzPDResourceType::resXObject, name, stored);

    content::TqzPDPageDrawing& drawing = content::TqzPDPageDrawing::Of(page);
    if (!opened) {
        drawing.SetRenderMode(content::TRenderMode::rmOverLay);
        opened = true;
    }
    drawing.GetCurrentCS()->AppendText("q\r\n" + content::ContentNumber(a) + " 0 0 " + content::ContentNumber(d) +
                                       " " + content::ContentNumber(placement.FDx) + " " +
                                       content::ContentNumber(placement.FDy) + " cm\r\n/" + name +
                                       " Do\r\nQ\r\n");
    drawing.UpdatePDStreamLength();
    return true;
}

// The remade appearance as an object of the document, as flattening draws
// it from the page; none for a widget without a rectangle of some area.
core::TqzPDStream* JoinedRemadeAppearance(document::TqzPDDocument& document, const core::TqzPDDictionary& widget,
                                          const core::TqzPDDictionary& field, const forms::TqzRemadeContent& content) {
    std::unique_ptr<core::TqzPDStream> form =
        forms::RemadeAppearance(document, widget, field, content, forms::TqzRemadeFonts::Joined);
    document::TqzPDBaseDoc* baseDoc = document.GetBaseDoc();
    if (form == nullptr || baseDoc == nullptr) return nullptr;
    core::TqzPDBaseObject* entered = baseDoc->AddNewObject(std::move(form));
    entered->SetIsChanged(true);
    return static_cast<core::TqzPDStream*>(entered);
}

// Ends flattening with the text-watermark offset off: left on, it would
// shift every later text watermark.
struct FlagReset {
    bool& flag;
    ~FlagReset() { flag = false; }
};

struct UnitRestore {
    TqzCustomPDFDocument& component;
    TqzMeasurementUnit unit;
    ~UnitRestore() { component.SetMeasurementUnit(unit); }
};

bool IsBreakCharacter(char16_t c) {
    const auto low = static_cast<char>(c & 0xFF);
    return low == ' ' || low == ',' || low == '-' || low == '.' || low == ':' || low == ';';
}

// Width in points of `text` in `font`.
double TextWidth(std::u16string_view text, const platform::PlatformFont& font) {
    return forms::TextSize(platform::Utf16ToCodePage(text), font).Width * forms::kPointsPerPixel;
}

// `text` broken into lines no wider than `width` at the break characters,
// with at most `breaks` line breaks; what does not fit is left out.
std::u16string WrapText(std::u16string_view text, double width, int32_t breaks, platform::PlatformFont font) {
    font.Size -= 2;
    const auto charWidth = [&font](char16_t c) {
        return static_cast<double>(forms::TextSize(platform::Utf16ToCodePage(std::u16string_view(&c, 1)), font).Width);
    };
    std::u16string result;
    std::u16string segment;
    double run = 0;
    int32_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        run += charWidth(c);
        segment += c;
        if (c == u'\r') {
            result += segment;
            segment.clear();
            run = 0;
            if (++count > breaks) break;
        } else if (IsBreakCharacter(c)) {
            result += segment;
            segment.clear();
        }
        if (run >= width) {
            run = 0;
            if (i + 1 >= text.size() || !IsBreakCharacter(text[i + 1])) {
                for (const char16_t s : segment) run += charWidth(s);
            }
            if (count >= breaks) break;
            ++count;
            result += u"\r\n";
            result += segment;
            segment.clear();
        }
    }
    result += segment;
    return result;
}

// Names compared ignoring case.
std::u16string Folded(std::u16string text) {
    for (char16_t& c : text) c = core::UpperCaseUnit(c);
    return text;
}

}  // namespace

// ---- lookups ----

std::unique_ptr<TqzFormField> TqzExPDFDocument::GetFormField(int32_t FieldNo) {
    try {
        int32_t page = 0, position = 0;
        if (!LocateField(FieldNo, page, position)) return nullptr;
        forms::TqzPDFormField* model = forms::GetFormField(*FPDDoc, page, position);
        if (model == nullptr) return nullptr;
        auto field = std::make_unique<TqzFormField>();
        field->SetFormField(model);
        field->SetPageNum(page);
        return field;
    } catch (const std::exception&) {
        // A lookup by number answers none for whatever it cannot reach.
        return nullptr;
    }
}

void TqzExPDFDocument::AddFormField(TqzPDFFormField& AFormField, int32_t APageNumber) {
    if (!HasLoadedDocument()) return;
    AFormField.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    if (forms::TqzPDFormField* field = AFormField.GetFormField()) forms::AddFormField(*FPDDoc, *field, APageNumber);
}

std::unique_ptr<TqzPDFFormField> TqzExPDFDocument::GetPDFFormField(int32_t FieldNo) {
    try {
        int32_t page = 0, position = 0;
        if (!LocateField(FieldNo, page, position)) return nullptr;
        forms::TqzPDFormField* model = forms::GetFormField(*FPDDoc, page, position);
        return model != nullptr ? TqzPDFFormField::Wrap(*model, page) : nullptr;
    } catch (const std::exception&) {
        // A lookup by number answers none for whatever it cannot reach.
        return nullptr;
    }
}

namespace {

// The first field, in number order, that `match` accepts, and its page;
// each page's list is read once, where a lookup by number walks every page
// before it again.
template <class Match>
std::pair<forms::TqzPDFormField*, int32_t> FirstField(document::TqzPDDocument& document, Match&& match) {
    const int32_t pages = document.GetPageCount();
    for (int32_t p = 1; p <= pages; ++p) {
        for (forms::TqzPDFormField* field : forms::TqzPDPageFields(forms::FieldPage(document, p)).GetFormFields()) {
            if (field != nullptr && match(*field)) return {field, p};
        }
    }
    return {nullptr, 0};
}

bool SameName(const std::string& modelText, const std::u16string& wanted) {
    return Folded(platform::Utf8ToUtf16(platform::CodePageToUtf8(modelText))) == wanted;
}

}  // namespace

std::unique_ptr<TqzPDFFormField> TqzExPDFDocument::GetPDFFormField(const std::string& FieldName) {
    const std::u16string wanted = Folded(platform::Utf8ToUtf16(FieldName));
    if (HasLoadedDocument()) {
        for (const bool fullName : {false, true}) {
            const auto [model, page] = FirstField(*FPDDoc, [&](forms::TqzPDFormField& field) {
                return SameName(fullName ? field.GetFullQualifiedName() : field.GetFieldName(), wanted);
            });
            if (model != nullptr) return TqzPDFFormField::Wrap(*model, page);
        }
    }
    throw EFieldNotFound(FieldName);
}

std::unique_ptr<TqzFormField> TqzExPDFDocument::GetFormField(const std::string& FieldName) {
    const std::u16string wanted = Folded(platform::Utf8ToUtf16(FieldName));
    if (HasLoadedDocument()) {
        const auto [model, page] = FirstField(
            *FPDDoc, [&](forms::TqzPDFormField& field) { return SameName(field.GetFieldName(), wanted); });
        if (model != nullptr) {
            auto field = std::make_unique<TqzFormField>();
            field->SetFormField(model);
            field->SetPageNum(page);
            return field;
        }
    }
    throw EFieldNotFound(FieldName);
}

// ---- flattening ----

void TqzExPDFDocument::FlattenFormFields(int32_t FieldNo) {
    std::unique_ptr<TqzFormField> field = GetFormField(FieldNo);
    if (field == nullptr) {
        RemoveFormField(FieldNo);
        return;
    }
    FlattenField(*field);
    const std::string name = field->GetFormField()->GetFieldName();
    const core::TqzPDBaseObject* parent = field->GetFormField()->GetDict()->LookUp("Parent");
    RemoveFormField(FieldNo);
    FlattenStrayWidgets(field->GetPageNum(), &name, parent);
}

void TqzExPDFDocument::FlattenFormFields(const std::string& FieldName) {
    std::unique_ptr<TqzFormField> field = GetFormField(FieldName);
    FlattenField(*field);
    const std::string name = field->GetFormField()->GetFieldName();
    const core::TqzPDBaseObject* parent = field->GetFormField()->GetDict()->LookUp("Parent");
    // The field drawn, by its place: the name was matched ignoring case, and
    // another field may bear it exactly.
    const int32_t page = field->GetPageNum();
    for (int32_t i = forms::GetFormFieldCount(*FPDDoc, page); i >= 1; --i) {
        if (forms::GetFormField(*FPDDoc, page, i) == field->GetFormField()) {
            forms::RemoveFormField(*FPDDoc, page, i);
            break;
        }
    }
    FlattenStrayWidgets(page, &name, parent);
}

void TqzExPDFDocument::FlattenFormFieldsOnPage(const std::string& APageRange) {
    if (!HasLoadedDocument()) return;
    const TqzPageNumbers pages = GetPages(APageRange, GetPageCount());
    for (const int32_t page : pages) {
        for (int32_t i = forms::GetFormFieldCount(*FPDDoc, page); i >= 1; --i) {
            TqzFormField field;
            field.SetPageNum(page);
            field.SetFormField(forms::GetFormField(*FPDDoc, page, i));
            if (field.GetFormField() == nullptr) continue;
            FlattenField(field);
            forms::RemoveFormField(*FPDDoc, page, i);
        }
        FlattenStrayWidgets(page);
    }
}

void TqzExPDFDocument::FlattenStrayWidgets(int32_t pageNo, const std::string* name,
                                           const core::TqzPDBaseObject* parent) {
    document::TqzPDPage& page = StampPage(pageNo);
    core::TqzPDDictionary* pageDict = page.GetDict();
    core::TqzPDBaseObject* annots = pageDict != nullptr ? pageDict->LookUp("Annots") : nullptr;
    if (annots == nullptr || !annots->IsArray()) return;
    std::vector<core::TqzPDDictionary*> widgets;
    const auto& array = static_cast<const core::TqzPDArray&>(*annots);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        core::TqzPDDictionary* annot = AsDict(array.Get(i));
        if (annot == nullptr || NameEntry(*annot, "Subtype") != "Widget") continue;
        // With a name, only the widgets of that field: its name, its parent.
        if (name != nullptr &&
            (forms::FieldTextOf(annot->LookUp("T")) != *name || annot->LookUp("Parent") != parent)) {
            continue;
        }
        widgets.push_back(annot);
    }
    document::TqzPDCatalog* catalog = FPDDoc->GetCatalog();
    core::TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    core::TqzPDDictionary* resources = form != nullptr ? AsDict(form->LookUp("DR")) : nullptr;
    for (auto widget = widgets.rbegin(); widget != widgets.rend(); ++widget) {
        core::TqzPDDictionary& dict = **widget;
        document::TqzFormFieldVals values;
        values.FieldName = forms::FieldTextOf(dict.LookUp("T"));
        const core::TqzPDDictionary* above = AsDict(dict.LookUp("Parent"));
        const core::TqzPDBaseObject* da = dict.LookUp("DA");
        if (da == nullptr && above != nullptr) da = above->LookUp("DA");
        if (da == nullptr && form != nullptr) da = form->LookUp("DA");
        values.DAValue = forms::FieldTextOf(da);
        values.FontDict = resources != nullptr ? resources->LookUp("Font") : nullptr;
        auto* model = dynamic_cast<forms::TqzPDFormField*>(forms::MakeFieldElement(*FPDDoc, &page, &dict, values));
        if (model == nullptr) continue;
        TqzFormField field;
        field.SetPageNum(pageNo);
        field.SetFormField(model);
        FlattenField(field);
        forms::TqzPDPageFields(page).RemoveFormField(*model);
    }
}

void TqzExPDFDocument::FlattenField(TqzFormField& field) {
    FFlag = false;
    const FlagReset reset{FFlag};
    forms::TqzPDFormField* model = field.GetFormField();
    if (model == nullptr) return;
    const TqzAdditionalPreferences preferences = field.GetAdditionalPreferences();
    if (!field.GetVisible() || preferences.Contains(Pref::afpHidden)) return;
    document::TqzPDPage& page = StampPage(field.GetPageNum());
    core::TqzPDDictionary* dict = model->GetDict();
    if (dict == nullptr) return;

    const forms::TqzFormFieldType type = model->GetFormFieldType();
    const std::vector<core::TqzPDDictionary*> widgets = WidgetsOnPage(*dict, page);
    const bool remade = model->GetNeedAppearances();
    const std::string value = NameEntry(*dict, "V");
    bool opened = false;
    if (remade && type != forms::TqzFormFieldType::ftSignature) {
        // Readers draw such a form from the values: so is the page.
        for (core::TqzPDDictionary* widget : widgets) {
            if (!Shown(*widget)) continue;
            const forms::TqzRemadeContent content = forms::RemadeContentOf(*model, *widget, value);
            if (core::TqzPDStream* form = JoinedRemadeAppearance(*FPDDoc, *widget, *dict, content))
                DrawForm(page, *form, *widget, opened);
        }
        return;
    }
    // What the widgets show as they stand (a signature's whatever the form
    // asks of the others).
    if (std::any_of(widgets.begin(), widgets.end(), HasAppearance)) {
        for (core::TqzPDDictionary* widget : widgets) {
            if (!Shown(*widget)) continue;
            if (core::TqzPDStream* form = NormalAppearance(*widget, value)) DrawForm(page, *form, *widget, opened);
        }
        return;
    }
    DrawFieldText(field, *model, page);
}

void TqzExPDFDocument::DrawFieldText(TqzFormField& field, forms::TqzPDFormField& model, document::TqzPDPage& page) {
    const int32_t pageNo = field.GetPageNum();
    const std::u16string value = model.GetValue();
    // Positions for the drawing interface are taken from the visible box's
    // corner; the widget's are the page's own.
    const content::TqzPageFrame frame = content::PageFrameOf(page);
    const double c = frame.Bottom;
    const double H = GetPageSize(pageNo, TqzMeasurementUnit::muPixels).Height;
    const core::TqzPDRect& r = *model.GetRect();
    const double l = r.GetLeft() - frame.Left;
    const double rt = r.GetRight() - frame.Left;
    if (r.GetTop() > H) FFlag = true;
    const double t = FFlag ? std::round(H - r.GetTop()) : r.GetTop() + c;
    FFlag = false;
    if (r.GetBottom() > H) FFlag = true;
    const double b = FFlag ? H - r.GetBottom() : r.GetBottom() + c;

    const TqzFontInfo& info = field.GetDefaultFont();
    platform::PlatformFont font;
    font.Name = info.Name;
    font.Size = static_cast<int32_t>(std::lround(info.ActualSize));
    font.Color = model.GetFont().GetColor();
    font.Style = model.GetFont().GetStyle();
    // An automatic size (0) is drawn at 8 points.
    if (font.Size == 0) font.Size = 8;

    switch (model.GetFormFieldType()) {
        case forms::TqzFormFieldType::ftText: {
            const double w = std::abs(l - rt);
            const double h = std::abs(t - b);
            // The platform's font height: negative for a size in points.
            const double fontHeight = -static_cast<double>(font.Size) * platform::kScreenDpi / 72.0;
            const auto lines = static_cast<int32_t>(std::abs(std::lround(fontHeight != 0 ? h / fontHeight : 0)));
            if (TextWidth(value, font) > w && field.GetMultiLine()) {
                DrawFieldString(WrapText(value, w, lines, font), field, font, l, t, rt, b);
            } else {
                DrawFieldString(value, field, font, l, t, rt, b);
            }
            break;
        }
        case forms::TqzFormFieldType::ftCheckBox: {
            auto& box = static_cast<forms::TqzPDFormCheckBox&>(model);
            if (!box.GetIsChecked()) break;
            DrawMark(page, model, *model.GetDict(), forms::MarkCharacter(box.GetSymbol()));
            break;
        }
        case forms::TqzFormFieldType::ftRadio: {
            auto& radio = static_cast<forms::TqzPDFormRadioButton&>(model);
            if (value.empty() || !radio.GetAtleastOneSelectedItem()) break;
            core::TqzPDDictionary* widget = nullptr;
            if (forms::TqzPDRadioItem* item = radio.GetRadioItem(radio.GetSelectedItemIndex())) {
                widget = item->GetDict();
            } else {
                // A button that is its own widget shows its mark only when
                // the value is its on state; every button of a group would
                // otherwise show one.
                core::TqzPDDictionary* dict = model.GetDict();
                if (dict == nullptr || !forms::WidgetIsOn(*dict, NameEntry(*dict, "V"))) break;
                widget = dict;
            }
            if (widget != nullptr) DrawMark(page, model, *widget, forms::MarkCharacter(radio.GetSymbol()));
            break;
        }
        case forms::TqzFormFieldType::ftButton: {
            auto& button = static_cast<forms::TqzPDFormPushButton&>(model);
            DrawFieldString(platform::CodePageToUtf16(button.GetNormalCaption()), field, font, l, t, rt, b);
            break;
        }
        case forms::TqzFormFieldType::ftListBox:
        case forms::TqzFormFieldType::ftComboBox:
            DrawFieldString(value, field, font, l, t, rt, b);
            break;
        case forms::TqzFormFieldType::ftSignature:
            break;
    }
}

void TqzExPDFDocument::DrawMark(document::TqzPDPage& page, forms::TqzPDFormField& model,
                                const core::TqzPDDictionary& widget, char16_t mark) {
    // Marks go as a form in the base-14 ZapfDingbats with its own encoding:
    // as text in a font written from a platform face its codes would name
    // glyphs ZapfDingbats does not have, and nothing would show.
    forms::TqzRemadeContent content;
    content.Mark = true;
    content.Text = std::string(1, static_cast<char>(mark));
    const core::TqzPDDictionary* field = model.GetDict();
    if (field == nullptr) return;
    bool opened = false;
    if (core::TqzPDStream* form = JoinedRemadeAppearance(*FPDDoc, widget, *field, content))
        DrawForm(page, *form, widget, opened);
}

void TqzExPDFDocument::DrawFieldString(const std::u16string& text, TqzFormField& field,
                                       const platform::PlatformFont& font, double l, double t, double rt, double b) {
    if (text.empty()) return;
    TqzTextWatermarkTemplate mark;
    mark.SetOverlay(true);
    mark.SetOpacityStroke(100);
    mark.SetText(text);
    const double width = TextWidth(text, font);
    switch (field.GetJustification()) {
        case TqzPDFieldJustification::fjRightJustified:
            mark.SetX(rt - width - 2);
            break;
        case TqzPDFieldJustification::fjLeftJustified:
            mark.SetX(l + 2);
            break;
        case TqzPDFieldJustification::fjCentered:
            mark.SetX(l + ((rt - l) - width) / 2);
            break;
    }
    const int32_t rotation = GetPageRotate(field.GetPageNum());
    double corner = t;
    if (rotation == 0 || rotation == 180) {
        corner = t > b ? std::abs(b) : std::abs(t);
    } else if (rotation == 90 || rotation == 270) {
        corner = std::abs(t);
    }
    mark.SetY(corner + static_cast<double>(font.Size) / 2 - 1);
    mark.SetFont(font);

    const UnitRestore restore{*this, GetMeasurementUnit()};
    SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    if (field.GetVisible() && !field.GetAdditionalPreferences().Contains(Pref::afpHidden)) {
        InsertWatermark(mark, std::to_string(field.GetPageNum()));
    }
}

void TqzExPDFDocument::ExportFDFDataTo(const std::string& AFileName) {
    if (!HasLoadedDocument()) return;
    FPDDoc->ExportToFDF(std::filesystem::path(AFileName));
}

}  // namespace qz::component
