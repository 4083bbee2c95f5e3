#include "forms/annotations/RenderedAppearance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDRendering.h"
#include "content/device/PDXObject.h"
#include "content/fonts/qzFont.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/EmbeddedFiles.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "forms/annotations/PDAppearanceStream.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/RemadeAppearance.h"
#include "platform/CodePage.h"
#include "platform/TextShaping.h"

namespace qz::forms {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// Points of an ink stroke or a markup's quads, and strokes of one ink
// annotation, drawn at most: beyond, the rest is left out rather than let
// a hostile list make the content as long as it likes.
constexpr size_t kMaxDrawnPoints = 100000;
constexpr int32_t kMaxDrawnPieces = 1000;
// The border a drawn kind gets when neither /BS nor /Border gives one.
constexpr double kDefaultBorderWidth = 1;

std::string NameOf(const TqzPDBaseObject* object) {
    return object != nullptr && object->IsName() ? static_cast<const core::TqzPDName*>(object)->GetValue()
                                                 : std::string();
}

// The numbers of an array entry; entries that are not numbers are skipped.
std::vector<double> Numbers(const TqzPDBaseObject* object, size_t most) {
    std::vector<double> numbers;
    const core::TqzPDArray* array = AsArray(object);
    if (array == nullptr) return numbers;
    for (int32_t i = 0; i < array->GetLength() && numbers.size() < most; ++i) {
        double n = 0;
        if (ReadAnnotNumber(array->Get(i), n) && std::isfinite(n)) numbers.push_back(n);
    }
    return numbers;
}

// Drawn from the annotation's own entries: holds what it made.
class MadeAppearance final : public content::TqzAnnotAppearance {
public:
    MadeAppearance(document::TqzPDDocument& document, std::unique_ptr<core::TqzPDStream> stream,
                   const core::TqzPDRect& rect)
        : FStream(std::move(stream)),
          FRect(std::make_unique<core::TqzPDRect>(rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom())),
          FForm(content::MakeXObject(&document, nullptr, "", FStream.get(), true)) {}
    core::TqzPDRect* GetDestRect() override { return FRect.get(); }
    content::TqzPDXObject* GetXObject() override { return FForm.get(); }

private:
    std::unique_ptr<core::TqzPDStream> FStream;
    std::unique_ptr<core::TqzPDRect> FRect;
    std::unique_ptr<content::TqzPDXObject> FForm;
};

// The annotation's own appearance, as stored.
class StoredAppearance final : public content::TqzAnnotAppearance {
public:
    StoredAppearance(document::TqzPDDocument& document, TqzPDBaseObject* annot, const std::string& state)
        : FStream(&document, annot, state) {}
    core::TqzPDRect* GetDestRect() override { return FStream.GetDestRect(); }
    content::TqzPDXObject* GetXObject() override { return FStream.GetXObject(); }

private:
    TqzPDAppearanceStream FStream;
};

// /Rect in page space (y up), its corners in either order; false without
// four numbers.
bool RectOf(const TqzPDDictionary& dict, core::TqzPDRect& rect) {
    const std::vector<double> r = Numbers(dict.LookUp("Rect"), 4);
    if (r.size() < 4) return false;
    rect = core::TqzPDRect(r[0], r[1], r[2], r[3]);
    return true;
}

// ---- widgets ----

bool IsWidget(const TqzPDDictionary& dict) {
    const TqzPDBaseObject* subtype = dict.LookUp("Subtype");
    return subtype == nullptr || !subtype->IsName() || subtype->IsName("Widget");
}

// The widget as a reader remaking appearances shows its field's value;
// none for a widget of no field, or of a signature field.
std::unique_ptr<content::TqzAnnotAppearance> RemadeWidget(document::TqzPDDocument& document,
                                                          TqzPDDictionary& widget) {
    document::TqzPDCatalog* catalog = document.GetCatalog();
    auto* field = dynamic_cast<TqzPDFormField*>(catalog != nullptr ? catalog->GetAcroFormField(&widget) : nullptr);
    const TqzPDDictionary* fieldDict = field != nullptr ? field->GetDict() : nullptr;
    core::TqzPDRect rect;
    if (fieldDict == nullptr || field->GetFormFieldType() == TqzFormFieldType::ftSignature || !RectOf(widget, rect))
        return nullptr;
    const TqzRemadeContent content = RemadeContentOf(*field, widget, NameOf(fieldDict->LookUp("V")));
    std::unique_ptr<core::TqzPDStream> stream =
        RemadeAppearance(document, widget, *fieldDict, content, TqzRemadeFonts::Detached);
    if (stream == nullptr) return nullptr;
    return std::make_unique<MadeAppearance>(document, std::move(stream), rect);
}

// ---- annotations without an appearance ----

// A text string's text: UTF-16 or UTF-8 after a byte-order mark, else
// PDFDocEncoding; empty for anything but a string.
std::u16string TextStringOf(const TqzPDBaseObject* object) {
    if (object == nullptr || !object->IsString()) return {};
    return platform::Utf8ToUtf16(document::PDFTextToUtf8(static_cast<const core::TqzPDString&>(*object).GetBytes()));
}

bool FitsCodePage(std::u16string_view text) {
    return platform::CodePageToUtf16(platform::Utf16ToCodePage(text)) == text;
}

// A colour array: one number grey, three RGB, four CMYK; anything else
// leaves the kind's default.
bool ColorOf(const TqzPDBaseObject* object, TqzPDColorValue& color) {
    const std::vector<double> c = Numbers(object, 4);
    if (c.size() != 1 && c.size() != 3 && c.size() != 4) return false;
    color = TqzPDColorValue{};
    color.ColorSpace = c.size() == 1   ? document::TqzPDColorSpaceType::DeviceGray
                       : c.size() == 3 ? document::TqzPDColorSpaceType::DeviceRGB
                                       : document::TqzPDColorSpaceType::DeviceCMYK;
    for (size_t i = 0; i < c.size(); ++i) color.Value[i] = std::clamp(c[i], 0.0, 1.0);
    return true;
}

// The border: /BS /W and /S, else /Border [h v width dash].
void TakeBorder(const TqzPDDictionary& dict, TqzPDAnnot& annot, double fallback) {
    double width = fallback;
    bool dashed = false;
    if (const TqzPDDictionary* bs = document::AsDictionary(dict.LookUp("BS"))) {
        double w = 0;
        if (ReadAnnotNumber(bs->LookUp("W"), w)) width = w;
        dashed = bs->LookUp("S") != nullptr && bs->LookUp("S")->IsName("D");
    } else if (const core::TqzPDArray* border = AsArray(dict.LookUp("Border"))) {
        double w = 0;
        if (border->GetLength() >= 3 && ReadAnnotNumber(border->Get(2), w)) width = w;
        dashed = border->GetLength() >= 4 && AsArray(border->Get(3)) != nullptr;
    }
    annot.SetBorderWidth(std::isfinite(width) ? std::max(0.0, width) : fallback);
    if (dashed) annot.SetBorderStyle(TqzAnnotBorderStyle::absDashed);
}

// Comma text of points with every y measured from the page top, as the
// page-side makers take point lists.
std::string TopDownPoints(const std::vector<double>& points, double pageHeight) {
    std::string text;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        if (!text.empty()) text += ",";
        text += page_annots::Num(points[i]) + "," + page_annots::Num(pageHeight - points[i + 1]);
    }
    return text;
}

// The pieces of an ink list (its strokes) or of quad points (its quads), as
// top-down comma text each.
std::vector<std::string> InkStrokes(const TqzPDDictionary& dict, double pageHeight) {
    std::vector<std::string> strokes;
    const core::TqzPDArray* list = AsArray(dict.LookUp("InkList"));
    if (list == nullptr) return strokes;
    for (int32_t i = 0; i < list->GetLength() && static_cast<int32_t>(strokes.size()) < kMaxDrawnPieces; ++i) {
        strokes.push_back(TopDownPoints(Numbers(list->Get(i), kMaxDrawnPoints), pageHeight));
    }
    return strokes;
}

std::unique_ptr<TqzPDMarkUpAnnot> MarkupOf(const std::string& subtype) {
    if (subtype == "Highlight") return std::make_unique<TqzPDMarkUpAnnot>(TqzMarkUpType::maHighlight);
    if (subtype == "Underline") return std::make_unique<TqzPDMarkUpAnnot>(TqzMarkUpType::maUnderline);
    if (subtype == "Squiggly") return std::make_unique<TqzPDMarkUpAnnot>(TqzMarkUpType::maSquiggly);
    if (subtype == "StrikeOut") return std::make_unique<TqzPDMarkUpAnnot>(TqzMarkUpType::maStrikeOut);
    return nullptr;
}

// A new (detached) annotation object of the dictionary's kind holding the
// entries its page-side maker draws, y measured from the page top as new
// objects hold them; none for a kind readers draw nothing for.
std::unique_ptr<TqzPDAnnot> DetachedAnnot(const TqzPDDictionary& dict, double pageHeight) {
    const std::string subtype = NameOf(dict.LookUp("Subtype"));
    TqzPDColorValue interior;
    const bool filled = ColorOf(dict.LookUp("IC"), interior);
    std::unique_ptr<TqzPDAnnot> annot;
    if (subtype == "Square" || subtype == "Circle" || subtype == "Polygon") {
        std::unique_ptr<TqzPDBorderEffectAnnot> shape;
        if (subtype == "Square") shape = std::make_unique<TqzPDSquareAnnot>();
        if (subtype == "Circle") shape = std::make_unique<TqzPDCircleAnnot>();
        if (subtype == "Polygon") {
            auto polygon = std::make_unique<TqzPDPolygonAnnot>();
            polygon->SetVertices(TopDownPoints(Numbers(dict.LookUp("Vertices"), kMaxDrawnPoints), pageHeight));
            shape = std::move(polygon);
        }
        if (filled) shape->SetInteriorColor(interior);
        shape->SetTransparantInterior(!filled);
        annot = std::move(shape);
    } else if (subtype == "PolyLine") {
        auto line = std::make_unique<TqzPDPolyLineAnnot>();
        line->SetVertices(TopDownPoints(Numbers(dict.LookUp("Vertices"), kMaxDrawnPoints), pageHeight));
        line->SetTransparantInterior(true);
        annot = std::move(line);
    } else if (subtype == "Line") {
        const std::vector<double> l = Numbers(dict.LookUp("L"), 4);
        if (l.size() < 4) return nullptr;
        auto line = std::make_unique<TqzPDLineAnnot>();
        line->SetX1(l[0]);
        line->SetY1(pageHeight - l[1]);
        line->SetX2(l[2]);
        line->SetY2(pageHeight - l[3]);
        line->SetTransparantInterior(true);
        annot = std::move(line);
    } else if (subtype == "Ink") {
        annot = std::make_unique<TqzPDInkAnnot>();
    } else if (auto markup = MarkupOf(subtype)) {
        annot = std::move(markup);
    } else if (subtype == "FreeText") {
        auto text = std::make_unique<TqzPDFreeTextAnnot>();
        // What the code page cannot hold is drawn from the text itself
        // (DrawnWithoutAppearance); a '?' stands for it here.
        text->SetContents(platform::Utf16ToCodePage(TextStringOf(dict.LookUp("Contents"))));
        int64_t quadding = 0;
        if (const TqzPDBaseObject* q = dict.LookUp("Q"); q != nullptr && q->IsInteger()) {
            quadding = static_cast<const core::TqzPDInteger*>(q)->GetValue();
        }
        text->SetTextAllign(quadding == 1   ? TqzFreeTextAllign::ftCentered
                            : quadding == 2 ? TqzFreeTextAllign::ftRightJustified
                                            : TqzFreeTextAllign::ftLeftJustified);
        std::string da;
        document::ReadStringEntry(dict, "DA", da);
        const std::unique_ptr<content::TqzFont> font = GetDefaultAppearance(da, nullptr);
        // The record holds screen pixels; the maker draws points.
        text->GetFont().SetSize(std::max(1, static_cast<int32_t>(std::lround(font->GetSize() * 0.75))));
        text->GetFont().SetColor(font->GetColor());
        annot = std::move(text);
    } else if (subtype == "Stamp") {
        annot = std::make_unique<TqzPDRubberStampAnnot>();
    } else if (subtype == "Text") {
        annot = std::make_unique<TqzPDTextAnnot>();
    } else if (subtype == "Caret") {
        annot = std::make_unique<TqzPDCaretAnnot>();
    } else if (subtype == "FileAttachment") {
        auto attachment = std::make_unique<TqzPDFileAttachmentAnnot>();
        TqzPDColorValue icon;
        if (ColorOf(dict.LookUp("C"), icon)) attachment->SetIconColor(icon);
        annot = std::move(attachment);
    } else if (subtype == "Link") {
        // A link shows only a border it is given a colour for.
        if (AsArray(dict.LookUp("C")) == nullptr) return nullptr;
        annot = std::make_unique<TqzPDLinkAnnot>();
    } else {
        return nullptr;
    }
    core::TqzPDRect rect;
    if (!RectOf(dict, rect)) return nullptr;
    annot->SetRect(core::TqzPDRect(rect.GetLeft(), pageHeight - rect.GetTop(), rect.GetRight(),
                                   pageHeight - rect.GetBottom()));
    TqzPDColorValue color;
    if (ColorOf(dict.LookUp("C"), color)) annot->SetColor(color);
    TakeBorder(dict, *annot, kDefaultBorderWidth);
    return annot;
}

// The content of a kind drawn in pieces (the strokes of ink, the quads of a
// markup): one maker call per piece, joined.
bool PiecewiseContent(TqzPDPageAnnots& makers, TqzPDAnnot& annot, const TqzPDDictionary& dict, double pageHeight,
                      TqzAnnotAppearance& appearance) {
    if (auto* ink = dynamic_cast<TqzPDInkAnnot*>(&annot)) {
        for (const std::string& stroke : InkStrokes(dict, pageHeight)) {
            ink->SetInkList(stroke);
            appearance.Content += makers.BuildAppearance(*ink).Content;
        }
        return true;
    }
    auto* markup = dynamic_cast<TqzPDMarkUpAnnot*>(&annot);
    if (markup == nullptr) return false;
    const std::vector<double> points = Numbers(dict.LookUp("QuadPoints"), kMaxDrawnPoints);
    // Without quads the rectangle is the one quad.
    if (points.size() < 8) {
        appearance = makers.BuildAppearance(*markup);
        return true;
    }
    for (size_t i = 0; i + 8 <= points.size() && i / 8 < static_cast<size_t>(kMaxDrawnPieces); i += 8) {
        const auto y = [&](size_t k) { return pageHeight - points[i + k]; };
        markup->SetQuadPoints(points[i], y(1), points[i + 2], y(3), points[i + 4], y(5), points[i + 6], y(7));
        TqzAnnotAppearance piece = makers.BuildAppearance(*markup);
        appearance.Content += piece.Content;
        appearance.UsesMultiply = appearance.UsesMultiply || piece.UsesMultiply;
    }
    return true;
}

// The width of a line of text shaped in `font` at `size` points.
double ShapedWidth(std::u16string_view line, const content::TqzFont& font, double size) {
    platform::PlatformFont shaping = font.GetPlatformFont();
    // Shaped at 1000 points: the advances come in thousandths of an em.
    shaping.Size = 1000;
    double units = 0;
    platform::StringAnalyze(line, shaping,
                            [&units](std::u16string_view, int32_t, int32_t, bool,
                                     std::unique_ptr<platform::TqzGlyphInfoList>& glyphs) {
                                if (!glyphs) return;
                                for (const platform::TqzGlyphInfo& glyph : *glyphs) units += glyph.FAdvWidth;
                            });
    return units * size / 1000;
}

// Free text holding characters the code page lacks, written as text is
// written onto pages: shaped, in composite fonts made from the installed
// fonts that hold its glyphs. The fonts need objects of their own (the
// program, the widths), so the form and its fonts live in a one-page
// scratch document the appearance owns: the file drawn is left as it was.
class WrittenTextAppearance final : public content::TqzAnnotAppearance {
public:
    explicit WrittenTextAppearance(const core::TqzPDRect& rect)
        : FRect(std::make_unique<core::TqzPDRect>(rect.GetLeft(), rect.GetTop(), rect.GetRight(),
                                                  rect.GetBottom())) {}
    core::TqzPDRect* GetDestRect() override { return FRect.get(); }
    content::TqzPDXObject* GetXObject() override { return FForm.get(); }

    // Writes the text's lines into the box as the free-text maker sets
    // them; false when the box has no area or the text cannot be written.
    bool Write(std::u16string_view text, TqzPDFreeTextAnnot& annot) {
        const double width = std::fabs(FRect->GetRight() - FRect->GetLeft());
        const double height = std::fabs(FRect->GetBottom() - FRect->GetTop());
        if (!(width > 0) || !(height > 0)) return false;
        content::RegisterContentFactories();
        FScratch.NewDocument(0, 0, width, height);
        document::TqzPDPage* page = FScratch.GetPage(1);
        document::TqzPDBaseDoc* baseDoc = FScratch.GetBaseDoc();
        if (page == nullptr || baseDoc == nullptr) return false;

        platform::TColor color = annot.GetFont().GetColor();
        TqzPDPageAnnots::CheckSysColor(color);
        const int32_t size = std::clamp(annot.GetFont().GetSize(), 1, 1000);
        content::TqzFont font("Helvetica", size, 0, color);
        using page_annots::Num;
        std::string head = "q 0 0 " + Num(width) + " " + Num(height) + " re W n " +
                           Num(platform::RedOf(color) / 255.0) + " " + Num(platform::GreenOf(color) / 255.0) + " " +
                           Num(platform::BlueOf(color) / 255.0) + " rg\r\n";
        auto dict = std::make_unique<core::TqzPDDictionary>(baseDoc);
        dict->Add("Type", std::make_unique<core::TqzPDName>("XObject"));
        dict->Add("Subtype", std::make_unique<core::TqzPDName>("Form"));
        auto box = std::make_unique<core::TqzPDArray>(baseDoc);
        for (double v : {0.0, 0.0, width, height}) box->Add(std::make_unique<core::TqzPDReal>(v));
        dict->Add("BBox", std::move(box));
        auto* form = static_cast<core::TqzPDStream*>(baseDoc->AddNewObject(std::make_unique<core::TqzPDStream>(
            std::make_shared<core::TqzMemoryStream>(std::move(head)), std::move(dict))));

        const TqzFreeTextAllign align = annot.GetTextAllign();
        const double padding = page_annots::kFreeTextPadding;
        content::TqzPDContentStream writer(&FScratch, page, form);
        double top = height - padding;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = start;
            while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
            const std::u16string_view line = text.substr(start, end - start);
            start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
            // Lines wholly below the box are clipped away: leave them out.
            if (top < 0) break;
            if (!line.empty()) {
                double x = padding;
                if (align != TqzFreeTextAllign::ftLeftJustified) {
                    const double lineWidth = ShapedWidth(line, font, size);
                    x = align == TqzFreeTextAllign::ftCentered ? (width - lineWidth) / 2
                                                               : width - padding - lineWidth;
                }
                writer.UniCodeTextOut(line, font, x, top, content::TqzWritingMode::wmHorizontal, 0);
            }
            top -= size * page_annots::kFreeTextLeading;
        }
        writer.AppendText("Q\r\n");
        // The fonts' widths and maps of the glyphs written, then the page's
        // font resources as the form's own.
        document::TqzPDResource* resource = page->GetResource();
        if (resource == nullptr || resource->GetDict() == nullptr) return false;
        resource->Update();
        form->GetDict()->SetKeyValue("Resources", core::CopyByKind(*resource->GetDict(), baseDoc));
        FForm = content::MakeXObject(&FScratch, nullptr, "", form, true);
        return FForm != nullptr;
    }

private:
    // Declared first: the form and the fonts it draws with are its objects.
    document::TqzPDDocument FScratch;
    std::unique_ptr<core::TqzPDRect> FRect;
    std::unique_ptr<content::TqzPDXObject> FForm;
};

std::unique_ptr<content::TqzAnnotAppearance> WrittenFreeText(std::u16string_view text, TqzPDFreeTextAnnot& annot,
                                                             const core::TqzPDRect& rect) {
    auto appearance = std::make_unique<WrittenTextAppearance>(rect);
    try {
        if (appearance->Write(text, annot)) return appearance;
    } catch (const std::exception&) {
        // No font found for it, or a text past the writer's limits: the
        // code-page drawing stands.
    }
    return nullptr;
}

// The annotation's constant opacity /CA, clamped to [0, 1]; 1 without a
// number.
double OpacityOf(const TqzPDDictionary& dict) {
    double opacity = 1;
    if (!ReadAnnotNumber(dict.LookUp("CA"), opacity) || !std::isfinite(opacity)) return 1;
    return std::clamp(opacity, 0.0, 1.0);
}

// A graphics state of the made form setting the annotation's opacity for
// strokes and fills alike, as readers drawing an annotation from its
// entries apply /CA; its content sets it first.
constexpr const char* kOpacityResource = "GSca";

void AddOpacityState(core::TqzPDStream& form, double opacity) {
    auto* resources = document::AsDictionary(form.GetDict()->LookUp("Resources"));
    if (resources == nullptr) return;
    core::TqzParentDocument* baseDoc = form.GetDict()->GetParentDoc();
    if (document::AsDictionary(resources->LookUp("ExtGState")) == nullptr)
        resources->SetKeyValue("ExtGState", std::make_unique<TqzPDDictionary>(baseDoc));
    auto state = std::make_unique<TqzPDDictionary>(baseDoc);
    state->Add("Type", std::make_unique<core::TqzPDName>("ExtGState"));
    state->Add("CA", std::make_unique<core::TqzPDReal>(opacity));
    state->Add("ca", std::make_unique<core::TqzPDReal>(opacity));
    document::AsDictionary(resources->LookUp("ExtGState"))->Add(kOpacityResource, std::move(state));
}

std::unique_ptr<content::TqzAnnotAppearance> DrawnWithoutAppearance(document::TqzPDDocument& document,
                                                                    document::TqzPDPage& page,
                                                                    const TqzPDDictionary& dict) {
    const double pageHeight = page.GetPageHeight();
    std::unique_ptr<TqzPDAnnot> annot = DetachedAnnot(dict, pageHeight);
    core::TqzPDRect rect;
    if (annot == nullptr || !RectOf(dict, rect)) return nullptr;
    if (auto* freeText = dynamic_cast<TqzPDFreeTextAnnot*>(annot.get())) {
        const std::u16string text = TextStringOf(dict.LookUp("Contents"));
        if (!FitsCodePage(text)) {
            if (auto written = WrittenFreeText(text, *freeText, rect)) return written;
        }
    }
    TqzPDPageAnnots makers(page);
    TqzAnnotAppearance appearance;
    if (!PiecewiseContent(makers, *annot, dict, pageHeight, appearance)) appearance = makers.BuildAppearance(*annot);
    const double opacity = OpacityOf(dict);
    if (opacity < 1) {
        std::string content = "/";
        content.append(kOpacityResource).append(" gs\r\n").append(appearance.Content);
        appearance.Content = std::move(content);
    }
    std::unique_ptr<core::TqzPDStream> stream = makers.MakeAppearanceForm(*annot, std::move(appearance), false);
    if (opacity < 1 && stream != nullptr) AddOpacityState(*stream, opacity);
    return std::make_unique<MadeAppearance>(document, std::move(stream), rect);
}

}  // namespace

std::unique_ptr<content::TqzAnnotAppearance> MakeRenderedAppearance(document::TqzPDDocument& document,
                                                                    document::TqzPDPage& page,
                                                                    core::TqzPDBaseObject* annot,
                                                                    const std::string& state) {
    TqzPDDictionary* dict = document::AsDictionary(annot);
    if (dict == nullptr) return nullptr;
    auto stored = std::make_unique<StoredAppearance>(document, annot, state);
    const bool hasOwn = stored->GetXObject() != nullptr;
    if (IsWidget(*dict)) {
        document::TqzPDBaseDoc* baseDoc = document.GetBaseDoc();
        const bool remake = !hasOwn || (baseDoc != nullptr && document.IsLoaded() && baseDoc->GetNeedAppearance());
        if (remake) {
            if (auto remade = RemadeWidget(document, *dict)) return remade;
        }
        return stored;
    }
    if (hasOwn) return stored;
    return DrawnWithoutAppearance(document, page, *dict);
}

}  // namespace qz::forms
