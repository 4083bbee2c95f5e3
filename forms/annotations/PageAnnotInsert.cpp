// Writing a new annotation into its page: a new indirect dictionary made
// from the annotation object's values, listed in /Annots and in the page's
// annotation list.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/annotations/PageAnnotations.h"
#include "platform/SystemColors.h"

namespace qz::forms {

using page_annots::PagePoints;
using page_annots::PutKey;

namespace {

std::unique_ptr<core::TqzPDName> Name(std::string_view value) {
    return std::make_unique<core::TqzPDName>(std::string(value));
}

std::unique_ptr<core::TqzPDString> Literal(const std::string& value) {
    return std::make_unique<core::TqzPDString>(value, false);
}

std::unique_ptr<core::TqzPDArray> Reals(core::TqzParentDocument* doc, const std::vector<double>& values) {
    auto array = std::make_unique<core::TqzPDArray>(doc);
    for (double value : values) array->Add(std::make_unique<core::TqzPDReal>(value));
    return array;
}

std::unique_ptr<core::TqzPDArray> ColorArray(core::TqzParentDocument* doc, const TqzPDColorValue& color) {
    return Reals(doc, {color.Value[0], color.Value[1], color.Value[2]});
}

// /CA from the held opacity: a value above 1 is a percentage.
double OpacityValue(double opacity) {
    if (!std::isfinite(opacity)) return 1.0;
    const double value = opacity > 1.0 ? opacity / 100.0 : opacity;
    return std::clamp(value, 0.0, 1.0);
}

std::string_view BorderStyleName(TqzAnnotBorderStyle style) {
    switch (style) {
        case TqzAnnotBorderStyle::absSolid: return "S";
        case TqzAnnotBorderStyle::absDashed: return "D";
        case TqzAnnotBorderStyle::absBeveled: return "B";
        case TqzAnnotBorderStyle::absInset: return "I";
        case TqzAnnotBorderStyle::absUnderline: return "U";
    }
    return "";
}

std::string_view MarkUpSubtype(TqzPDAnnotType type) {
    switch (type) {
        case TqzPDAnnotType::annotHighlight: return "Highlight";
        case TqzPDAnnotType::annotUnderline: return "Underline";
        case TqzPDAnnotType::annotSquiggly: return "Squiggly";
        case TqzPDAnnotType::annotStrikeOut: return "StrikeOut";
        default: return "";
    }
}

std::string TwoHexDigits(uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The free text's default style: font, alignment and colour as CSS text.
std::string DefaultStyle(TqzPDFreeTextAnnot& annot) {
    const content::TqzFont& font = annot.GetFont();
    const platform::TFontStyles style = font.GetStyle();
    std::string text = "font:";
    text += (style & platform::fsItalic) != 0 ? "italic " : "normal ";
    text += (style & platform::fsBold) != 0 ? "bold " : "normal ";
    text += std::to_string(font.GetSize()) + "pt " + font.GetName() + ";";
    text += "text-align:";
    switch (annot.GetTextAllign()) {
        case TqzFreeTextAllign::ftLeftJustified: text += "left"; break;
        case TqzFreeTextAllign::ftCentered: text += "center"; break;
        case TqzFreeTextAllign::ftRightJustified: text += "right"; break;
    }
    platform::TColor color = font.GetColor();
    TqzPDPageAnnots::CheckSysColor(color);
    text += ";color:#" + TwoHexDigits(platform::RedOf(color)) + TwoHexDigits(platform::GreenOf(color)) +
            TwoHexDigits(platform::BlueOf(color));
    return text;
}

// The default appearance viewers need to redraw the text: the appearance's
// own font at the record's size, in its colour.
std::string DefaultAppearance(TqzPDFreeTextAnnot& annot) {
    const content::TqzFont& font = annot.GetFont();
    platform::TColor color = font.GetColor();
    TqzPDPageAnnots::CheckSysColor(color);
    using page_annots::Num;
    return "/Helv " + std::to_string(std::max(font.GetSize(), 1)) + " Tf " + Num(platform::RedOf(color) / 255.0) +
           " " + Num(platform::GreenOf(color) / 255.0) + " " + Num(platform::BlueOf(color) / 255.0) + " rg";
}

}  // namespace

// ---- the frame ----

TqzPDPageAnnots::TqzPDPageAnnots(document::TqzPDPage& page) : FPage(page) {}

document::TqzPDBaseDoc& TqzPDPageAnnots::BaseDoc() const {
    document::TqzPDDocument* document = FPage.GetDocument();
    if (document == nullptr || document->GetBaseDoc() == nullptr) throw core::ExBadRootObj();
    return *document->GetBaseDoc();
}

double TqzPDPageAnnots::PageHeight() const { return FPage.GetPageHeight(); }

core::TqzPDDictionary* TqzPDPageAnnots::NewAnnotDict() {
    if (FPage.GetDict() == nullptr) throw document::ExBadPage();
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    core::TqzPDBaseObject* added = baseDoc.AddNewObject(std::make_unique<core::TqzPDDictionary>(&baseDoc));
    added->SetIsChanged(true);
    return static_cast<core::TqzPDDictionary*>(added);
}

void TqzPDPageAnnots::AddToPage(core::TqzPDDictionary& dict, std::vector<core::TqzPDElement*>* list) {
    core::TqzPDDictionary& pageDict = *FPage.GetDict();
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    auto reference = std::make_unique<core::TqzPDIndirectRef>(dict.GetObjNumber(), dict.GetGenNumber());
    core::TqzPDBaseObject* annots = pageDict.LookUp("Annots");
    if (pageDict.LookupRefObj("Annots") == nullptr) {
        auto array = std::make_unique<core::TqzPDArray>(&baseDoc);
        array->Add(std::move(reference));
        pageDict.Add("Annots", std::move(array));
    } else if (annots != nullptr && annots->IsArray()) {
        static_cast<core::TqzPDArray*>(annots)->Add(std::move(reference));
        annots->SetIsChanged(true);
    } else {
        // Whatever stood there is kept, first in the new array.
        auto array = std::make_unique<core::TqzPDArray>(&baseDoc);
        array->Add(pageDict.LookupRefObjClone("Annots"));
        array->Add(std::move(reference));
        PutKey(pageDict, "Annots", std::move(array));
    }
    pageDict.SetIsChanged(true);
    if (list == nullptr) {
        FPage.GetAnnots();
        return;
    }
    if (TqzPDAnnot* element = TqzPDAnnot::MakeAnnot(FPage.GetDocument(), &FPage, &dict)) list->push_back(element);
}

void TqzPDPageAnnots::AddCommonAnnotEntries(TqzPDAnnot& AAnnot, core::TqzPDDictionary& ADict) {
    core::TqzParentDocument* doc = &BaseDoc();
    const double height = PageHeight();
    const core::TqzPDRect* rect = AAnnot.GetRect();
    if (rect == nullptr) throw document::ExBadAnnotation();
    PutKey(ADict, "Rect",
           Reals(doc, {rect->GetLeft(), height - rect->GetTop(), rect->GetRight(), height - rect->GetBottom()}));
    PutKey(ADict, "C", ColorArray(doc, AAnnot.GetColor()));
    PutKey(ADict, "F", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(AAnnot.GetFlags().Bits())));
    PutKey(ADict, "CA", std::make_unique<core::TqzPDReal>(OpacityValue(AAnnot.GetOpacity())));
    PutKey(ADict, "Type", Name("Annot"));
    PutKey(ADict, "T", Literal(AAnnot.GetTitle()));
    PutKey(ADict, "NM", Literal(AAnnot.GetName()));
    PutKey(ADict, "Contents", Literal(AAnnot.GetContents()));
    auto border = std::make_unique<core::TqzPDDictionary>(doc);
    if (AAnnot.GetBorderStyle() == TqzAnnotBorderStyle::absDashed) {
        auto dash = std::make_unique<core::TqzPDArray>(doc);
        dash->Add(std::make_unique<core::TqzPDInteger>(3));
        dash->Add(std::make_unique<core::TqzPDInteger>(2));
        border->Add("D", std::move(dash));
    }
    border->Add("Type", Name("Border"));
    border->Add("S", Name(BorderStyleName(AAnnot.GetBorderStyle())));
    border->Add("W", std::make_unique<core::TqzPDReal>(AAnnot.GetBorderWidth()));
    PutKey(ADict, "BS", std::move(border));
    PutKey(ADict, "AP", CreateAnnotAppearanceDict(AAnnot));
    PutKey(ADict, "M", Literal(page_annots::NowPDFDate()));
}

void TqzPDPageAnnots::CheckSysColor(platform::TColor& Color) {
    if ((Color & 0xFF000000u) == 0xFF000000u) Color = platform::GetSysColor(Color & 0xFFFFFFu);
}

// ---- by class ----

void TqzPDPageAnnots::InsertAnnotation(TqzPDAnnot& Annot) {
    if (auto* attachment = dynamic_cast<TqzPDFileAttachmentAnnot*>(&Annot)) return InsertFileAttachment(*attachment);
    if (auto* line = dynamic_cast<TqzPDLineAnnot*>(&Annot)) return InsertLineAnnot(*line);
    if (auto* circle = dynamic_cast<TqzPDCircleAnnot*>(&Annot)) return InsertCircleAnnot(*circle);
    if (auto* square = dynamic_cast<TqzPDSquareAnnot*>(&Annot)) return InsertSqaureAnnot(*square);
    if (auto* caret = dynamic_cast<TqzPDCaretAnnot*>(&Annot)) return InsertCaretAnnot(*caret);
    if (auto* polyLine = dynamic_cast<TqzPDPolyLineAnnot*>(&Annot)) return InsertPolyLineAnnot(*polyLine);
    if (auto* polygon = dynamic_cast<TqzPDPolygonAnnot*>(&Annot)) return InsertPolygonAnnot(*polygon);
    if (auto* link = dynamic_cast<TqzPDLinkAnnot*>(&Annot)) return InsertLinkAnnot(*link);
    if (auto* stamp = dynamic_cast<TqzPDRubberStampAnnot*>(&Annot)) return InsertStampAnnot(*stamp);
    if (auto* ink = dynamic_cast<TqzPDInkAnnot*>(&Annot)) return InsertInkAnnot(*ink);
    if (auto* note = dynamic_cast<TqzPDTextAnnot*>(&Annot)) return InsertTextAnnot(*note);
    if (auto* freeText = dynamic_cast<TqzPDFreeTextAnnot*>(&Annot)) return InsertFreeTextAnnot(*freeText);
    if (auto* markup = dynamic_cast<TqzPDMarkUpAnnot*>(&Annot)) return InsertMarkUpAnnot(*markup);
}

namespace {

void AddInterior(core::TqzPDDictionary& dict, TqzPDColorValue interior, bool transparent) {
    if (!transparent) dict.Add("IC", ColorArray(dict.GetParentDoc(), interior));
}

void AddBorderEffect(core::TqzPDDictionary& dict, TqzPDBorderEffectAnnot& annot) {
    auto effect = std::make_unique<core::TqzPDDictionary>(dict.GetParentDoc());
    effect->Add("S", Name(annot.GetIsCloudy() ? "C" : "S"));
    effect->Add("I", std::make_unique<core::TqzPDReal>(annot.GetIntensity()));
    dict.Add("BE", std::move(effect));
}

void AddLineEndings(core::TqzPDDictionary& dict, TqzLineStyle beginning, TqzLineStyle ending) {
    auto array = std::make_unique<core::TqzPDArray>(dict.GetParentDoc());
    array->Add(Name(LineStyleName(beginning)));
    array->Add(Name(LineStyleName(ending)));
    dict.Add("LE", std::move(array));
}

}  // namespace

void TqzPDPageAnnots::InsertCaretAnnot(TqzPDCaretAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Caret"));
    AddCommonAnnotEntries(Annot, dict);
    dict.Add("Sy", Name(Annot.GetCaretSymbol() == TqzCaretSymbol::csParagraph ? "P" : "None"));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertCircleAnnot(TqzPDCircleAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Circle"));
    AddCommonAnnotEntries(Annot, dict);
    AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
    AddBorderEffect(dict, Annot);
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertSqaureAnnot(TqzPDSquareAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Square"));
    AddCommonAnnotEntries(Annot, dict);
    AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
    AddBorderEffect(dict, Annot);
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertPolygonAnnot(TqzPDPolygonAnnot& Annot) {
    // The vertex text is read before anything joins the document.
    const std::vector<double> vertices = PagePoints(Annot.GetVertices(), PageHeight());
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Polygon"));
    AddCommonAnnotEntries(Annot, dict);
    AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
    AddBorderEffect(dict, Annot);
    dict.Add("Vertices", Reals(dict.GetParentDoc(), vertices));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertPolyLineAnnot(TqzPDPolyLineAnnot& Annot) {
    const std::vector<double> vertices = PagePoints(Annot.GetVertices(), PageHeight());
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("PolyLine"));
    AddCommonAnnotEntries(Annot, dict);
    AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
    AddLineEndings(dict, Annot.GetLineBeginningStyle(), Annot.GetLineEndingStyle());
    dict.Add("Vertices", Reals(dict.GetParentDoc(), vertices));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertLineAnnot(TqzPDLineAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    const double height = PageHeight();
    dict.Add("Subtype", Name("Line"));
    AddCommonAnnotEntries(Annot, dict);
    AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
    dict.Add("L", Reals(dict.GetParentDoc(),
                        {Annot.GetX1(), height - Annot.GetY1(), Annot.GetX2(), height - Annot.GetY2()}));
    AddLineEndings(dict, Annot.GetLineBeginningStyle(), Annot.GetLineEndingStyle());
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertLinkAnnot(TqzPDLinkAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Link"));
    AddCommonAnnotEntries(Annot, dict);
    dict.Add("H", Name(LinkHighlightName(Annot.GetHighLightType())));
    // A link without an action is a plain frame: no /A.
    if (document::TqzPDAction* action = Annot.GetAction()) dict.Add("A", CreateActionDict(*action));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertStampAnnot(TqzPDRubberStampAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Stamp"));
    AddCommonAnnotEntries(Annot, dict);
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertInkAnnot(TqzPDInkAnnot& Annot) {
    const std::vector<double> points = PagePoints(Annot.GetInkList(), PageHeight());
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Ink"));
    AddCommonAnnotEntries(Annot, dict);
    auto inkList = std::make_unique<core::TqzPDArray>(dict.GetParentDoc());
    inkList->Add(Reals(dict.GetParentDoc(), points));
    dict.Add("InkList", std::move(inkList));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertTextAnnot(TqzPDTextAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("Text"));
    AddCommonAnnotEntries(Annot, dict);
    dict.Add("Open", std::make_unique<core::TqzPDBoolean>(Annot.GetOpen()));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertFreeTextAnnot(TqzPDFreeTextAnnot& Annot) {
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Subtype", Name("FreeText"));
    AddCommonAnnotEntries(Annot, dict);
    dict.Add("Q", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(Annot.GetTextAllign())));
    dict.Add("DS", Literal(DefaultStyle(Annot)));
    dict.Add("DA", Literal(DefaultAppearance(Annot)));
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertMarkUpAnnot(TqzPDMarkUpAnnot& Annot) {
    const std::vector<double> quads = PagePoints(Annot.GetQuadPoints(), PageHeight());
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    if (const std::string_view subtype = MarkUpSubtype(Annot.GetType()); !subtype.empty()) {
        dict.Add("Subtype", Name(subtype));
    }
    AddCommonAnnotEntries(Annot, dict);
    dict.Add("QuadPoints", Reals(dict.GetParentDoc(), quads));
    AddToPage(dict, list);
}

// ---- stubs ----

void TqzPDPageAnnots::AddAnnot(int32_t /*AddAfter*/, TqzPDAnnot* /*Annot*/) {}

TqzPDAnnot* TqzPDPageAnnots::AddNewAnnot(int32_t /*AddAfter*/, TqzPDAnnotType /*AnnotType*/,
                                         const core::TqzPDRect& /*InitialRect*/) {
    return nullptr;
}

TqzPDAnnot* TqzPDPageAnnots::CreateAnnot(TqzPDAnnotType /*AnnotType*/, const core::TqzPDRect& /*InitialLocation*/) {
    return nullptr;
}

}  // namespace qz::forms
