// Writing a new annotation into its page: a new indirect dictionary made
// from the annotation object's values, listed in /Annots and in the page's
// annotation list.

#include <algorithm>
#include <cmath>
#include <functional>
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

using page_annots::Literal;
using page_annots::Name;
using page_annots::PagePoints;
using page_annots::PutKey;

namespace {

// Each value becomes a real in a new array tied to doc.
std::unique_ptr<core::TqzPDArray> Reals(core::TqzParentDocument* doc, const std::vector<double>& values) {
    auto array = std::make_unique<core::TqzPDArray>(doc);
    for (double value : values) array->Add(std::make_unique<core::TqzPDReal>(value));
    return array;
}

std::unique_ptr<core::TqzPDArray> ColorArray(core::TqzParentDocument* doc, const TqzPDColorValue& color) {
    return Reals(doc, page_annots::ColorComponents(color));
}

// /CA from the held opacity: a value above 1 is a percentage.
double OpacityValue(double opacity) {
    // A value that is not finite counts as fully opaque.
    if (!std::isfinite(opacity)) return 1.0;
    // 50 becomes 0.5, 0.4 stays 0.4, 1 stays 1, 150 becomes 1.5 and clamps to 1, and -3 clamps to
    // 0.
    const double value = opacity > 1.0 ? opacity / 100.0 : opacity;
    return std::clamp(value, 0.0, 1.0);
}

std::string_view MarkUpSubtype(TqzPDAnnotType type) {
    switch (type) {
        case TqzPDAnnotType::annotHighlight: return "Highlight";
        case TqzPDAnnotType::annotUnderline: return "Underline";
        case TqzPDAnnotType::annotSquiggly: return "Squiggly";
        case TqzPDAnnotType::annotStrikeOut: return "StrikeOut";
        // Any other type gives an empty name, and WriteAnnot then writes no /Subtype.
        default: return "";
    }
}

std::string TwoHexDigits(uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The high nibble comes first, then the low one: 0xA7 gives "A7".
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The free text's default style: font, alignment and colour as CSS text.
std::string DefaultStyle(TqzPDFreeTextAnnot& annot) {
    const content::TqzFont& font = annot.GetFont();
    const platform::TFontStyles style = font.GetStyle();
    std::string text = "font:";
    // Italic, then weight, each written as "normal" when its flag is absent.
    text += (style & platform::fsItalic) != 0 ? "italic " : "normal ";
    text += (style & platform::fsBold) != 0 ? "bold " : "normal ";
    // The size is printed as the font's integer size, followed by "pt" and the font name.
    text += std::to_string(font.GetSize()) + "pt " + font.GetName() + ";";
    text += "text-align:";
    switch (annot.GetTextAllign()) {
        case TqzFreeTextAllign::ftLeftJustified: text += "left"; break;
        case TqzFreeTextAllign::ftCentered: text += "center"; break;
        case TqzFreeTextAllign::ftRightJustified: text += "right"; break;
    }
    platform::TColor color = font.GetColor();
    TqzPDPageAnnots::CheckSysColor(color);
    // Red 255, green 128 and blue 0 give #FF8000.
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
    // The size is floored at 1, and each channel is scaled to 0..1: 255 gives 1.
    return "/Helv " + std::to_string(std::max(font.GetSize(), 1)) + " Tf " + Num(platform::RedOf(color) / 255.0) +
           " " + Num(platform::GreenOf(color) / 255.0) + " " + Num(platform::BlueOf(color) / 255.0) + " rg";
}

}  // namespace

// ---- the frame ----

TqzPDPageAnnots::TqzPDPageAnnots(document::TqzPDPage& page) : FPage(page) {}

// Every helper that creates objects goes through this method, so a page with no document or base
// document throws ExBadRootObj before anything is added.
document::TqzPDBaseDoc& TqzPDPageAnnots::BaseDoc() const {
    document::TqzPDDocument* document = FPage.GetDocument();
    if (document == nullptr || document->GetBaseDoc() == nullptr) throw core::ExBadRootObj();
    return *document->GetBaseDoc();
}

// The page height flips top-down y values into the document's bottom-up space.
double TqzPDPageAnnots::PageHeight() const { return FPage.GetPageHeight(); }

core::TqzPDDictionary* TqzPDPageAnnots::NewAnnotDict() {
    // The page dictionary is checked before any object is added, so this failure leaves the
    // document unchanged.
    if (FPage.GetDict() == nullptr) throw document::ExBadPage();
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    // A new empty dictionary joins the document as an indirect object marked changed; the document
    // holds the object this pointer refers to.
    core::TqzPDBaseObject* added = baseDoc.AddNewObject(std::make_unique<core::TqzPDDictionary>(&baseDoc));
    added->SetIsChanged(true);
    return static_cast<core::TqzPDDictionary*>(added);
}

void TqzPDPageAnnots::AddToPage(core::TqzPDDictionary& dict, std::vector<core::TqzPDElement*>* list) {
    core::TqzPDDictionary& pageDict = *FPage.GetDict();
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    auto reference = std::make_unique<core::TqzPDIndirectRef>(dict.GetObjNumber(), dict.GetGenNumber());
    core::TqzPDBaseObject* annots = pageDict.LookUp("Annots");
    // With no /Annots at all, a new array holding just the reference is added.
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
    // The page dictionary is marked changed in every case.
    pageDict.SetIsChanged(true);
    if (list == nullptr) {
        FPage.GetAnnots();
        return;
    }
    // MakeAnnot wraps the dictionary; when it gives null, nothing is pushed onto the list.
    if (TqzPDAnnot* element = TqzPDAnnot::MakeAnnot(FPage.GetDocument(), &FPage, &dict)) list->push_back(element);
}

void TqzPDPageAnnots::AddCommonAnnotEntries(TqzPDAnnot& AAnnot, core::TqzPDDictionary& ADict) {
    core::TqzParentDocument* doc = &BaseDoc();
    const double height = PageHeight();
    const core::TqzPDRect* rect = AAnnot.GetRect();
    // A rectangle is required; its absence throws before any entry is written.
    if (rect == nullptr) throw document::ExBadAnnotation();
    using page_annots::Sane;
    // The rectangle's y values are stored top-down and subtracted from the page height: 100 on a
    // 792-point page becomes 692.
    PutKey(ADict, "Rect",
           Reals(doc, {Sane(rect->GetLeft()), Sane(height - Sane(rect->GetTop())), Sane(rect->GetRight()),
                       Sane(height - Sane(rect->GetBottom()))}));
    PutKey(ADict, "C", ColorArray(doc, AAnnot.GetColor()));
    // The flag bits are written as an integer.
    PutKey(ADict, "F", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(AAnnot.GetFlags().Bits())));
    PutKey(ADict, "CA", std::make_unique<core::TqzPDReal>(OpacityValue(AAnnot.GetOpacity())));
    PutKey(ADict, "Type", Name("Annot"));
    PutKey(ADict, "T", Literal(AAnnot.GetTitle()));
    PutKey(ADict, "NM", Literal(AAnnot.GetName()));
    PutKey(ADict, "Contents", Literal(AAnnot.GetContents()));
    PutKey(ADict, "BS", page_annots::BorderDict(doc, AAnnot));
    // The appearance is built from this same annotation; building it adds the form XObject, and
    // for free text the font object, to the document.
    PutKey(ADict, "AP", CreateAnnotAppearanceDict(AAnnot));
    // /M is set to the current moment.
    PutKey(ADict, "M", Literal(page_annots::NowPDFDate()));
}

void TqzPDPageAnnots::CheckSysColor(platform::TColor& Color) {
    // A high byte of all ones marks a system colour index in the low 24 bits, and it is replaced
    // by the colour GetSysColor gives.
    if ((Color & 0xFF000000u) == 0xFF000000u) Color = platform::GetSysColor(Color & 0xFFFFFFu);
}

// ---- by class ----

void TqzPDPageAnnots::InsertAnnotation(TqzPDAnnot& Annot) {
    // The first matching cast picks the writer; an annotation that matches none is not written.
    // File attachments take their own path because they read and embed a file.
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
    // /IC is written only for an interior that is not transparent.
    if (!transparent) dict.Add("IC", ColorArray(dict.GetParentDoc(), interior));
}

void AddBorderEffect(core::TqzPDDictionary& dict, TqzPDBorderEffectAnnot& annot) {
    auto effect = std::make_unique<core::TqzPDDictionary>(dict.GetParentDoc());
    // /S is C for cloudy and S for solid, and /I holds the intensity.
    effect->Add("S", Name(annot.GetIsCloudy() ? "C" : "S"));
    effect->Add("I", std::make_unique<core::TqzPDReal>(annot.GetIntensity()));
    dict.Add("BE", std::move(effect));
}

void AddLineEndings(core::TqzPDDictionary& dict, TqzLineStyle beginning, TqzLineStyle ending) {
    auto array = std::make_unique<core::TqzPDArray>(dict.GetParentDoc());
    // The beginning style comes first and the ending style second.
    array->Add(Name(LineStyleName(beginning)));
    array->Add(Name(LineStyleName(ending)));
    dict.Add("LE", std::move(array));
}

}  // namespace

void TqzPDPageAnnots::WriteAnnot(TqzPDAnnot& annot, std::string_view subtype,
                                 const std::function<void(core::TqzPDDictionary&)>& kindEntries) {
    // The order is fixed: fetch the list, create the dictionary, add the subtype, the common
    // entries and the kind's entries, then list it on the page.
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    // An empty subtype writes no /Subtype.
    if (!subtype.empty()) dict.Add("Subtype", Name(subtype));
    AddCommonAnnotEntries(annot, dict);
    kindEntries(dict);
    AddToPage(dict, list);
}

void TqzPDPageAnnots::InsertCaretAnnot(TqzPDCaretAnnot& Annot) {
    WriteAnnot(Annot, "Caret", [&Annot](core::TqzPDDictionary& dict) {
        // /Sy is P for a paragraph symbol and None otherwise.
        dict.Add("Sy", Name(Annot.GetCaretSymbol() == TqzCaretSymbol::csParagraph ? "P" : "None"));
    });
}

void TqzPDPageAnnots::InsertCircleAnnot(TqzPDCircleAnnot& Annot) {
    WriteAnnot(Annot, "Circle", [&Annot](core::TqzPDDictionary& dict) {
        AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
        AddBorderEffect(dict, Annot);
    });
}

void TqzPDPageAnnots::InsertSqaureAnnot(TqzPDSquareAnnot& Annot) {
    WriteAnnot(Annot, "Square", [&Annot](core::TqzPDDictionary& dict) {
        AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
        AddBorderEffect(dict, Annot);
    });
}

// Point lists are read before anything joins the document, so that a bad
// text leaves it as it was.
void TqzPDPageAnnots::InsertPolygonAnnot(TqzPDPolygonAnnot& Annot) {
    const std::vector<double> vertices = PagePoints(Annot.GetVertices(), PageHeight());
    // The lambda holds vertices by reference; this is safe because WriteAnnot calls it before
    // returning.
    WriteAnnot(Annot, "Polygon", [&Annot, &vertices](core::TqzPDDictionary& dict) {
        AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
        AddBorderEffect(dict, Annot);
        dict.Add("Vertices", Reals(dict.GetParentDoc(), vertices));
    });
}

void TqzPDPageAnnots::InsertPolyLineAnnot(TqzPDPolyLineAnnot& Annot) {
    const std::vector<double> vertices = PagePoints(Annot.GetVertices(), PageHeight());
    WriteAnnot(Annot, "PolyLine", [&Annot, &vertices](core::TqzPDDictionary& dict) {
        AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
        AddLineEndings(dict, Annot.GetLineBeginningStyle(), Annot.GetLineEndingStyle());
        dict.Add("Vertices", Reals(dict.GetParentDoc(), vertices));
    });
}

void TqzPDPageAnnots::InsertLineAnnot(TqzPDLineAnnot& Annot) {
    const double height = PageHeight();
    // The page height is read once and captured by value.
    WriteAnnot(Annot, "Line", [&Annot, height](core::TqzPDDictionary& dict) {
        AddInterior(dict, Annot.GetInteriorColor(), Annot.GetTransparantInterior());
        using page_annots::Sane;
        // /L is flipped like /Rect: each y is subtracted from the page height.
        dict.Add("L", Reals(dict.GetParentDoc(), {Sane(Annot.GetX1()), Sane(height - Sane(Annot.GetY1())),
                                                  Sane(Annot.GetX2()), Sane(height - Sane(Annot.GetY2()))}));
        AddLineEndings(dict, Annot.GetLineBeginningStyle(), Annot.GetLineEndingStyle());
    });
}

void TqzPDPageAnnots::InsertLinkAnnot(TqzPDLinkAnnot& Annot) {
    WriteAnnot(Annot, "Link", [this, &Annot](core::TqzPDDictionary& dict) {
        // The highlight mode is written as the name LinkHighlightName gives.
        dict.Add("H", Name(LinkHighlightName(Annot.GetHighLightType())));
        // A link without an action is a plain frame: no /A.
        if (document::TqzPDAction* action = Annot.GetAction()) dict.Add("A", CreateActionDict(*action));
    });
}

void TqzPDPageAnnots::InsertStampAnnot(TqzPDRubberStampAnnot& Annot) {
    // A stamp needs only the common entries.
    WriteAnnot(Annot, "Stamp", [](core::TqzPDDictionary&) {});
}

void TqzPDPageAnnots::InsertInkAnnot(TqzPDInkAnnot& Annot) {
    const std::vector<double> points = PagePoints(Annot.GetInkList(), PageHeight());
    WriteAnnot(Annot, "Ink", [&points](core::TqzPDDictionary& dict) {
        auto inkList = std::make_unique<core::TqzPDArray>(dict.GetParentDoc());
        // All points go into one inner array, so /InkList holds a single stroke.
        inkList->Add(Reals(dict.GetParentDoc(), points));
        dict.Add("InkList", std::move(inkList));
    });
}

void TqzPDPageAnnots::InsertTextAnnot(TqzPDTextAnnot& Annot) {
    WriteAnnot(Annot, "Text", [&Annot](core::TqzPDDictionary& dict) {
        // /Open records whether the note starts open.
        dict.Add("Open", std::make_unique<core::TqzPDBoolean>(Annot.GetOpen()));
    });
}

void TqzPDPageAnnots::InsertFreeTextAnnot(TqzPDFreeTextAnnot& Annot) {
    WriteAnnot(Annot, "FreeText", [&Annot](core::TqzPDDictionary& dict) {
        // /Q is the alignment's enum value as an integer.
        dict.Add("Q", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(Annot.GetTextAllign())));
        dict.Add("DS", Literal(DefaultStyle(Annot)));
        dict.Add("DA", Literal(DefaultAppearance(Annot)));
    });
}

void TqzPDPageAnnots::InsertMarkUpAnnot(TqzPDMarkUpAnnot& Annot) {
    // The quad points are converted to page space before anything is added.
    const std::vector<double> quads = PagePoints(Annot.GetQuadPoints(), PageHeight());
    WriteAnnot(Annot, MarkUpSubtype(Annot.GetType()), [&quads](core::TqzPDDictionary& dict) {
        dict.Add("QuadPoints", Reals(dict.GetParentDoc(), quads));
    });
}

// ---- adding by position or by kind ----
// An annotation joins a page only written whole, by the insert operations
// above, which know every entry of its kind. Adding one at a position of the
// list, or an empty one of a kind, would leave an annotation without the
// entries readers need: these add nothing and give none.

void TqzPDPageAnnots::AddAnnot(int32_t /*AddAfter*/, TqzPDAnnot* /*Annot*/) {}

TqzPDAnnot* TqzPDPageAnnots::AddNewAnnot(int32_t /*AddAfter*/, TqzPDAnnotType /*AnnotType*/,
                                         const core::TqzPDRect& /*InitialRect*/) {
    return nullptr;
}

TqzPDAnnot* TqzPDPageAnnots::CreateAnnot(TqzPDAnnotType /*AnnotType*/, const core::TqzPDRect& /*InitialLocation*/) {
    return nullptr;
}

}  // namespace qz::forms
