// The text writer of TqzPDContentStream: text in simple fonts (TextOut),
// in composite fonts from shaped glyphs (TextOutEx), and Unicode text shaped
// run by run (UniCodeTextOut, CallMeForScript).
//
// Every call validates its arguments, then makes or reuses its font
// resource, then builds its whole operator text and appends it once. On a
// rotated page the call's text is drawn in its own frame, "q", a "cm" that
// maps the frame onto the page, the text, "Q", so nothing leaks into what is
// drawn later.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/ContentDocState.h"
#include "content/device/ContentOperands.h"
#include "content/device/PDContentStream.h"
#include "content/fonts/FontProcessor.h"
#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDCIDFont.h"
#include "content/fonts/qzFont.h"
#include "content/writer/PageFrame.h"
#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDRect.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "platform/CodePage.h"
#include "platform/Rounding.h"

namespace qz::content {

// What one UniCodeTextOut gathers while the shaper calls back run by run.
struct TqzTextCall {
    std::string Out;                       // operator text, appended at the end
    const core::TqzPDRect* Clip = nullptr; // clip rectangle of every block, or none
    double Ascent = 0;                     // baseline below the top, in font sizes
    std::string RunFontName;               // the font of the pending stretch
    platform::FontFileRef RunFontFile;
};

namespace {

constexpr std::string_view kTooLongText = "Text to draw is longer than the writer accepts";
constexpr std::string_view kBadFontSize = "Font size out of range";
constexpr std::string_view kBadPosition = "Text position is not a finite number within the page range";
constexpr std::string_view kBadClipRect = "Clip rectangle is not made of finite numbers within the page range";
constexpr std::string_view kNoFontMetrics = "No metrics can be found for the font ";

// The baseline lies the font's ascent below the top given; a font that
// states no usable ascent is taken to rise three quarters of its size.
constexpr double kFallbackAscent = 0.75;
constexpr double kMaxAscent = 2.0;
// Decoration metrics in em for fonts that give none (the standard fonts).
constexpr double kDefaultUnderlinePosition = -0.1;
constexpr double kDefaultUnderlineThickness = 0.05;
// Decoration metrics beyond two em come from a broken font.
constexpr double kMaxDecorationEm = 2.0;

std::string Num(double value) { return ContentNumber(value); }
std::string Fixed3(double value) { return core::FloatToStrFLocale(value, core::TqzFloatFormat::ffFixed, 10, 3); }
std::string Fixed8(double value) { return core::FloatToStrFLocale(value, core::TqzFloatFormat::ffFixed, 18, 8); }

bool InRange(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxDrawingCoordinate; }

void Validate(std::u16string_view text, const TqzFont& font, double x, double y, const core::TqzPDRect* clip) {
    if (static_cast<int64_t>(text.size()) > kMaxWrittenTextUnits) throw ExInvalidDrawing(std::string(kTooLongText));
    const double size = font.GetSize();
    if (!(size >= kMinWrittenFontSize && size <= kMaxWrittenFontSize)) {
        throw ExInvalidDrawing(std::string(kBadFontSize) + ": " + std::to_string(font.GetSize()));
    }
    if (!InRange(x) || !InRange(y)) throw ExInvalidDrawing(std::string(kBadPosition));
    if (clip != nullptr && !(InRange(clip->GetLeft()) && InRange(clip->GetTop()) && InRange(clip->GetRight()) &&
                             InRange(clip->GetBottom()))) {
        throw ExInvalidDrawing(std::string(kBadClipRect));
    }
}

// Cosine and sine of a whole number of degrees, exact at the quarter turns
// so that they are written without a stray "-0.000".
std::pair<double, double> CosSin(int32_t degrees) {
    switch (core::AngleToPositiveAngle360(degrees)) {
        case 0: return {1, 0};
        case 90: return {0, 1};
        case 180: return {-1, 0};
        case 270: return {0, -1};
        default: break;
    }
    const double radians = degrees * std::numbers::pi / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

// One line of text: where it lies in the caller's text, and what is shown.
struct TextLine {
    size_t Start = 0;
    size_t End = 0;
    std::u16string Shown;  // tabs widened, breaks and form feeds gone; not escaped
};

bool IsDropped(char16_t c) { return c == 8 || c == 10 || c == 12 || c == 13; }

std::vector<TextLine> SplitLines(std::u16string_view text) {
    std::vector<TextLine> lines;
    if (text.empty()) return lines;
    TextLine line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 9) {
            line.Shown.append(8, u' ');
        } else if (!IsDropped(c)) {
            line.Shown += c;
        }
        const bool ends = c == 10 || (c == 13 && (i + 1 >= text.size() || text[i + 1] != 10));
        if (ends) {
            line.End = i + 1;
            lines.push_back(std::move(line));
            line = TextLine{};
            line.Start = i + 1;
        }
    }
    line.End = text.size();
    lines.push_back(std::move(line));
    return lines;
}

std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u'(' || c == u')' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

// True when every character has a byte in the simple font's code page.
bool FitsCodePage(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char16_t c) { return c == u'?' || platform::UnicodeToCodePage(c) != '?'; });
}

// The page frame a call writes in. Positions are given from the visible
// lower-left corner; Place turns them into operands.
struct Frame {
    std::string Open;
    std::string Close;
    double Dx = 0;
    double Dy = 0;
    void Place(double& x, double& y) const {
        x += Dx;
        y += Dy;
    }
};

// On a page turned by a quarter turn the frame has its origin at `originX`,
// `originY` (the first baseline) and the page's rotation; otherwise it is the
// page itself, shifted by the box's lower-left corner.
Frame MakeFrame(TqzPDContentStream& cs, double originX, double originY) {
    const TqzPageFrame page = PageFrameOf(cs.WriterPage());
    Frame frame;
    if (page.Rotate == 0) {
        frame.Dx = page.Left;
        frame.Dy = page.Bottom;
        return frame;
    }
    const auto [e, f] = MapPoint(page, originX, originY);
    const auto [c, s] = CosSin(page.Rotate);
    frame.Open = "q\r\n" + Fixed3(c) + " " + Fixed3(s) + " " + Fixed3(0.0 - s) + " " + Fixed3(c) + " " + Fixed3(e) +
                 " " + Fixed3(f) + " cm\r\n";
    frame.Close = "Q\r\n";
    frame.Dx = -originX;
    frame.Dy = -originY;
    return frame;
}

// The clip rectangle (left, top, right, bottom, top the upper edge) as the
// path of a clip, in the frame.
std::string ClipLine(const core::TqzPDRect& clip, const Frame& frame) {
    double x = clip.GetLeft();
    double y = clip.GetBottom();
    frame.Place(x, y);
    return "q " + Num(x) + " " + Num(y) + " " + Num(clip.GetRight() - clip.GetLeft()) + " " +
           Num(clip.GetTop() - clip.GetBottom()) + " re W n\r\n";
}

// A horizontal block: `shown` is the string operand with its delimiters.
std::string Block(const std::string& tag, int32_t size, double tc, double x, double y, const std::string& shown,
                  const core::TqzPDRect* clip, const Frame& frame) {
    std::string out;
    if (clip != nullptr) out += ClipLine(*clip, frame);
    const std::string sizeText = std::to_string(size);
    out += "BT\r\n";
    out += Fixed8(tc) + " Tc\r\n";
    out += "0 Tw 100 Tz " + sizeText + " TL\r\n";
    out += "/" + tag + " " + sizeText + " Tf\r\n";
    out += Num(x) + " " + Num(y) + " Td\r\n";
    out += shown + " Tj\r\n";
    out += clip != nullptr ? "ET Q\r\n" : "ET\r\n";
    return out;
}

std::string RotatedBlock(const std::string& tag, int32_t size, double c, double s, double e, double f,
                         const std::string& shown, const core::TqzPDRect* clip, const Frame& frame) {
    std::string out;
    if (clip != nullptr) out += ClipLine(*clip, frame);
    out += "BT\r\n";
    out += "/" + tag + " " + std::to_string(size) + " Tf\r\n";
    out += Fixed3(c) + " " + Fixed3(s) + " " + Fixed3(0.0 - s) + " " + Fixed3(c) + " " + Fixed3(e) + " " + Fixed3(f) +
           " Tm \r\n";
    out += shown + " Tj\r\n";
    out += clip != nullptr ? "ET Q\r\n" : "ET\r\n";
    return out;
}

// '(' a character, not a literal: GCC 12 warns falsely of a literal copied before a temporary.
std::string LiteralOf(std::u16string_view shown) { return '(' + platform::Utf16ToCodePage(Escape(shown)) + ')'; }

// The font's ascent in em.
double AscentOf(const TqzPDFont& font) {
    const double ascent = font.GetAscent() / 1000.0;
    return ascent > 0 && ascent <= kMaxAscent ? ascent : kFallbackAscent;
}

// Underline and strike-out, in points at the call's size.
struct Decorations {
    double Thickness = 0;
    double Underline = 0;
    double StrikeOut = 0;
};

Decorations DecorationsOf(const TqzPDFont& font, double size) {
    const auto em = [](double value) { return std::clamp(value, -kMaxDecorationEm, kMaxDecorationEm); };
    Decorations d;
    double position = kDefaultUnderlinePosition;
    double thickness = kDefaultUnderlineThickness;
    // The processor gives the underline in font units / 64.
    const TqzFontProcessor* processor = font.GetFontProcessor();
    if (processor != nullptr && font.GetErrorCode() == ErrorCodes::Success && processor->get_UnitsPerEm() > 0 &&
        processor->get_UnderscoreSize() > 0) {
        const double unitsPerEm = processor->get_UnitsPerEm() * 1000.0;
        position = processor->get_UnderscorePosition() * 64.0 / unitsPerEm;
        thickness = processor->get_UnderscoreSize() * 64.0 / unitsPerEm;
    }
    d.Thickness = em(thickness) * size;
    d.Underline = em(position) * size;
    d.StrikeOut = em((font.GetAscent() + font.GetDescent()) / 2000.0) * size;
    return d;
}

std::string DecorationLines(const TqzFont& record, const Decorations& d, double x, double y, double width) {
    std::string out;
    const platform::TColor color = record.GetColor();
    const auto line = [&](double offset) {
        const double at = y + offset + d.Thickness;
        out += core::ColorToPDFColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color)) +
               " RG\r\n";
        out += Num(d.Thickness / 2) + " w\r\n";
        out += Num(x) + " " + Num(at) + " m\r\n";
        out += Num(x + width) + " " + Num(at) + " l\r\n";
        out += "S\r\n";
    };
    if ((record.GetStyle() & platform::fsUnderline) != 0) line(d.Underline);
    if ((record.GetStyle() & platform::fsStrikeOut) != 0) line(d.StrikeOut);
    return out;
}

// ---- font resources ----

// What a written font dictionary depends on besides its size: reused only
// for the same record.
std::string FontKey(std::string_view kind, const TqzFont& record) {
    std::string key(kind);
    key += '\n';
    key += record.GetName();
    key += '\n';
    key += std::to_string(record.GetStyle() & (platform::fsBold | platform::fsItalic));
    key += '\n';
    key += std::to_string(static_cast<int32_t>(record.GetEncoding()));
    key += '\n';
    key += record.GetFileName();
    if (const platform::MemoryStream* stream = record.GetStream(); stream != nullptr) {
        key += "\nstream:" + std::to_string(std::hash<std::string>{}(stream->Bytes()));
    }
    return key;
}

// The font dictionary the writer stored under `key`, when it is still the
// document's and still a font of that subtype.
core::TqzPDDictionary* WrittenFont(document::TqzPDDocument& document, const std::string& key,
                                   std::string_view subtype) {
    TqzContentDocState* state = ContentDocState(document);
    document::TqzPDBaseDoc* baseDoc = document.GetBaseDoc();
    if (state == nullptr || baseDoc == nullptr) return nullptr;
    const auto found = state->WrittenFonts.find(key);
    if (found == state->WrittenFonts.end()) return nullptr;
    core::TqzPDBaseObject* object = baseDoc->GetObject(found->second);
    if (object == nullptr || !object->IsDict()) return nullptr;
    auto* dict = static_cast<core::TqzPDDictionary*>(object);
    const core::TqzPDBaseObject* type = dict->LookUp("Subtype");
    if (type == nullptr || !type->IsName(subtype)) return nullptr;
    return dict;
}

void RememberFont(document::TqzPDDocument& document, const std::string& key, const core::TqzPDBaseObject* dict) {
    if (TqzContentDocState* state = ContentDocState(document); state != nullptr && dict != nullptr) {
        state->WrittenFonts[key] = dict->GetObjNumber();
    }
}

// A font tag the page does not use yet.
std::string FreshFontTag(document::TqzPDPage& page) {
    if (document::TqzPDResource* resource = page.GetResource(); resource != nullptr) {
        return resource->GetResourceName(document::TqzPDResourceType::resFont);
    }
    return document::TqzPDResource(page.GetDocument(), &page, nullptr)
        .GetResourceName(document::TqzPDResourceType::resFont);
}

// The page's tag for the stored font `dict`, adding it to the page (under
// its own /Name when the page does not use that name) when it lacks it.
std::string AttachFont(document::TqzPDPage& page, core::TqzPDDictionary& dict) {
    document::TqzPDResource* resource = page.GetResource();
    const core::TqzPDDictionary* fonts = nullptr;
    if (resource != nullptr && resource->GetDict() != nullptr) {
        const core::TqzPDBaseObject* category = resource->GetDict()->LookUp("Font");
        if (category != nullptr && category->IsDict()) fonts = static_cast<const core::TqzPDDictionary*>(category);
    }
    if (fonts != nullptr) {
        for (int32_t i = 0; i < fonts->GetLength(); ++i) {
            if (fonts->GetValue(i) == &dict) return fonts->GetKey(i);
        }
    }
    std::string tag;
    if (const core::TqzPDBaseObject* name = dict.LookUp("Name"); name != nullptr && name->IsName()) {
        tag = OperandName(name);
    }
    if (tag.empty() || (fonts != nullptr && fonts->LookUp(tag) != nullptr)) tag = FreshFontTag(page);
    page.AddResource(document::TqzPDResourceType::resFont, tag, &dict);
    return tag;
}

// Whether `widths` already holds the font's widths of codes 32 to 255, as
// it does whenever the same font is written again: nothing to rewrite.
bool HoldsWidths(const core::TqzPDArray& widths, TqzPD8bitFont& font) {
    if (widths.GetLength() != 224) return false;
    for (int32_t code = 32; code <= 255; ++code) {
        const core::TqzPDBaseObject* width = widths.Get(code - 32);
        if (width == nullptr || !width->IsInteger() ||
            static_cast<const core::TqzPDInteger*>(width)->GetValue() !=
                platform::RoundHalfEven(font.GetCharWidthInGlyphUnits(code))) {
            return false;
        }
    }
    return true;
}

// The simple font's tag on the page: the writer's own dictionary for the
// same record when there is one (its widths refreshed for codes 32 to 255),
// else a new one.
std::string SimpleFontResource(document::TqzPDPage& page, TqzPD8bitFont& font, const TqzFont& record) {
    document::TqzPDDocument& document = *page.GetDocument();
    const std::string key = FontKey("TrueType", record);
    if (core::TqzPDDictionary* dict = WrittenFont(document, key, "TrueType"); dict != nullptr) {
        if (core::TqzPDBaseObject* widths = dict->LookUp("Widths");
            widths != nullptr && widths->IsArray() && !HoldsWidths(*static_cast<core::TqzPDArray*>(widths), font)) {
            auto fresh = std::make_unique<core::TqzPDArray>(dict->GetParentDoc());
            for (int32_t code = 32; code <= 255; ++code) {
                fresh->Add(std::make_unique<core::TqzPDInteger>(
                    platform::RoundHalfEven(font.GetCharWidthInGlyphUnits(code))));
            }
            dict->SetKeyValue("Widths", std::move(fresh));
            if (const core::TqzPDBaseObject* first = dict->LookUp("FirstChar"); first != nullptr && first->IsInteger()) {
                dict->SetKeyValue("FirstChar", std::make_unique<core::TqzPDInteger>(32));
            }
            if (const core::TqzPDBaseObject* last = dict->LookUp("LastChar"); last != nullptr && last->IsInteger()) {
                dict->SetKeyValue("LastChar", std::make_unique<core::TqzPDInteger>(255));
            }
            dict->SetIsChanged(true);
        }
        return AttachFont(page, *dict);
    }
    const std::string tag = FreshFontTag(page);
    TqzPD8bitFont written(page.GetDocument(), page.GetResource(), record);
    written.SetTag(tag);
    written.CreateFontDict();
    core::TqzPDDictionary* dict = written.GetFontDict();
    page.AddResource(document::TqzPDResourceType::resFont, tag, dict);
    RememberFont(document, key, dict);
    return tag;
}

// The composite font of `record` as the page's resources hold it, with its
// tag; made, or the writer's own dictionary for the same record reused.
TqzPDCIDFont* CompositeFontResource(document::TqzPDPage& page, TqzPDCIDFont& made, const TqzFont& record,
                                    std::string& tag) {
    document::TqzPDDocument& document = *page.GetDocument();
    const std::string key = FontKey("Type0", record);
    if (core::TqzPDDictionary* dict = WrittenFont(document, key, "Type0"); dict != nullptr) {
        tag = AttachFont(page, *dict);
    } else {
        tag = FreshFontTag(page);
        made.SetTag(tag);
        made.CreateFontDict();
        core::TqzPDDictionary* written = made.GetFontDict();
        page.AddResource(document::TqzPDResourceType::resFont, tag, written);
        RememberFont(document, key, written);
    }
    document::TqzPDResource* resource = page.GetResource();
    return resource != nullptr ? dynamic_cast<TqzPDCIDFont*>(resource->LookUpFont(tag)) : nullptr;
}

// The measuring model of `record`'s simple font, kept by the document: it
// reads the font program once however many pages the font is written on.
TqzPD8bitFont& SimpleFontModel(document::TqzPDDocument& document, const TqzFont& record) {
    TqzContentDocState* state = ContentDocState(document);
    if (state == nullptr) throw ExInvalidDrawing(std::string(kNoFontMetrics) + record.GetName());
    std::unique_ptr<core::TqzObject>& kept = state->WriterFontModels[FontKey("TrueType", record)];
    if (auto* model = dynamic_cast<TqzPD8bitFont*>(kept.get())) return *model;
    auto made = std::make_unique<TqzPD8bitFont>(nullptr, nullptr, record);
    TqzPD8bitFont& model = *made;
    kept = std::move(made);
    return model;
}

// ---- the writers ----

std::string SimpleText(TqzPDContentStream& cs, std::u16string_view text, TqzFont& record, double ax, double ay,
                       const core::TqzPDRect* clip, TqzWritingMode mode, int32_t angle) {
    document::TqzPDPage& page = cs.WriterPage();
    TqzPD8bitFont& font = SimpleFontModel(*page.GetDocument(), record);
    if (font.GetErrorCode() != ErrorCodes::Success || font.GetName().empty()) {
        throw ExInvalidDrawing(std::string(kNoFontMetrics) + record.GetName());
    }
    const int32_t size = record.GetSize();
    const platform::PlatformFont platformFont = record.GetPlatformFont();
    const auto [c, s] = CosSin(angle);
    const double drop = AscentOf(font) * size;
    const Frame frame = MakeFrame(cs, ax + drop * s, ay - drop * c);
    const std::string tag = SimpleFontResource(page, font, record);
    if (text.empty()) return {};

    const Decorations decorations = DecorationsOf(font, size);
    const double h = font.GetHeight(platform::Utf16ToCodePage(text), platformFont);
    std::string out = frame.Open;
    if (mode == TqzWritingMode::wmVertical) {
        std::string blocks;
        double x = ax;
        double y = ay - drop;
        for (const char16_t ch : text) {
            double px = x;
            double py = y;
            frame.Place(px, py);
            const std::u16string one(1, ch);
            if (ch != u' ') {
                out += DecorationLines(record, decorations, px, py,
                                       font.GetWidth(platform::Utf16ToCodePage(one), platformFont));
            }
            blocks += Block(tag, size, 0, px, py, LiteralOf(one), clip, frame);
            x += h * s;
            y -= h * c;
        }
        out += blocks;
    } else if (c != 1) {
        double x = ax;
        double y = ay;
        for (const TextLine& line : SplitLines(text)) {
            double e = x + drop * s;
            double f = y - drop * c;
            frame.Place(e, f);
            out += RotatedBlock(tag, size, c, s, e, f, LiteralOf(line.Shown), clip, frame);
            x += h * s;
            y -= h * c;
        }
    } else {
        double y = ay - drop;
        bool first = true;
        for (const TextLine& line : SplitLines(text)) {
            if (!first) y -= size;
            first = false;
            double px = ax;
            double py = y;
            frame.Place(px, py);
            const std::string bytes = platform::Utf16ToCodePage(line.Shown);
            const double tc = font.GetPDFCharSpacing(bytes, platformFont) / 2;
            out += Block(tag, size, tc, px, py, LiteralOf(line.Shown), clip, frame);
            if (!line.Shown.empty()) {
                out += DecorationLines(record, decorations, px, py, font.GetWidth(bytes, platformFont));
            }
        }
    }
    return out + frame.Close;
}

std::string HexOf(std::span<const platform::TqzGlyphInfo* const> glyphs) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (const platform::TqzGlyphInfo* glyph : glyphs) {
        for (int32_t shift = 12; shift >= 0; shift -= 4) out += kDigits[(glyph->FGlyphIndex >> shift) & 15];
    }
    return out + ">";
}

// The glyphs whose cluster starts in [start, end) of the text, in list
// order; glyphs of characters the writer drops are left out.
std::vector<const platform::TqzGlyphInfo*> GlyphsIn(const platform::TqzGlyphInfoList& glyphs,
                                                    std::u16string_view text, size_t start, size_t end,
                                                    bool dropBreaks) {
    std::vector<const platform::TqzGlyphInfo*> out;
    for (const platform::TqzGlyphInfo& glyph : glyphs) {
        if (glyph.FCluster < 0) continue;
        const auto at = static_cast<size_t>(glyph.FCluster);
        if (at < start || at >= end) continue;
        if (dropBreaks && at < text.size() && IsDropped(text[at])) continue;
        out.push_back(&glyph);
    }
    return out;
}

double AdvanceOf(std::span<const platform::TqzGlyphInfo* const> glyphs, int32_t size) {
    double width = 0;
    for (const platform::TqzGlyphInfo* glyph : glyphs) width += glyph->FAdvWidth;
    return width * size / 1000.0;
}

struct PenEnd {
    double X = 0;
    double Y = 0;
};

// Writes `text` in the composite font of `record` from its glyphs at the top
// `ax`, `ay`; returns the operator text and, in `end`, where the next
// stretch starts.
std::string CompositeText(TqzPDContentStream& cs, std::u16string_view text, const TqzFont& record, double ax,
                          double ay, const platform::TqzGlyphInfoList& glyphs, TqzWritingMode mode, int32_t angle,
                          double ascent, const core::TqzPDRect* clip, PenEnd& end) {
    document::TqzPDPage& page = cs.WriterPage();
    TqzPDCIDFont made(page.GetDocument(), page.GetResource(), record);
    if (made.GetErrorCode() != ErrorCodes::Success || made.GetName().empty()) {
        throw ExInvalidDrawing(std::string(kNoFontMetrics) + record.GetName());
    }
    const int32_t size = record.GetSize();
    const platform::PlatformFont platformFont = record.GetPlatformFont();
    const auto [c, s] = CosSin(angle);
    const double drop = (ascent > 0 ? ascent : AscentOf(made)) * size;
    const Frame frame = MakeFrame(cs, ax + drop * s, ay - drop * c);
    std::string tag;
    TqzPDCIDFont* font = CompositeFontResource(page, made, record, tag);
    if (font == nullptr) throw ExInvalidDrawing(std::string(kNoFontMetrics) + record.GetName());

    std::vector<TqzCIDGlyph> recorded;
    recorded.reserve(glyphs.size());
    for (const platform::TqzGlyphInfo& glyph : glyphs) {
        recorded.push_back({glyph.FGlyphIndex, glyph.FAdvWidth, glyph.FCluster});
    }
    font->ProcessUniscribe(text, platformFont, recorded);
    end = {ax, ay};
    if (text.empty()) return {};

    const Decorations decorations = DecorationsOf(made, size);
    const double h = made.GetHeight(platform::Utf16ToCodePage(text), platformFont);
    std::string out = frame.Open;
    if (mode == TqzWritingMode::wmVertical) {
        std::string blocks;
        double x = ax;
        double y = ay - drop;
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t start = i;
            if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ++i;
            const auto mine = GlyphsIn(glyphs, text, start, i + 1, false);
            double px = x;
            double py = y;
            frame.Place(px, py);
            if (text[start] != u' ') out += DecorationLines(record, decorations, px, py, AdvanceOf(mine, size));
            blocks += Block(tag, size, 0, px, py, HexOf(mine), clip, frame);
            x += h * s;
            y -= h * c;
        }
        end = {x, y + drop};
        out += blocks;
    } else {
        const bool level = c == 1;
        double x = ax;
        double y = ay;
        for (const TextLine& line : SplitLines(text)) {
            const auto mine = GlyphsIn(glyphs, text, line.Start, line.End, true);
            const double width = AdvanceOf(mine, size);
            double e = x + drop * s;
            double f = y - drop * c;
            frame.Place(e, f);
            if (level) {
                out += Block(tag, size, 0, e, f, HexOf(mine), clip, frame);
                if (!line.Shown.empty()) out += DecorationLines(record, decorations, e, f, width);
            } else {
                out += RotatedBlock(tag, size, c, s, e, f, HexOf(mine), clip, frame);
            }
            end = {x + width * c, y + width * s};
            const double step = level ? size : h;
            x += step * s;
            y -= step * c;
        }
    }
    return out + frame.Close;
}

uint32_t BigEndian(std::string_view bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void PutBigEndian(std::string& out, uint32_t value) {
    for (int32_t shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Face `index` of a font collection as a font file of its own: readers
// expect one font in a font program, and the glyph indices written are that
// face's. Empty when `bytes` is no collection or does not hold the face.
std::string FaceOfCollection(std::string_view bytes, int32_t index) {
    const size_t size = bytes.size();
    if (size < 12 || bytes.substr(0, 4) != "ttcf" || index < 0) return {};
    const uint32_t faces = BigEndian(bytes, 8, 4);
    const auto face = static_cast<uint32_t>(index);
    if (face >= faces || 12 + 4 * (uint64_t{face} + 1) > size) return {};
    const uint64_t header = BigEndian(bytes, 12 + 4 * size_t{face}, 4);
    if (header + 12 > size) return {};
    const uint32_t tables = BigEndian(bytes, static_cast<size_t>(header) + 4, 2);
    const uint64_t records = header + 12;
    if (records + 16 * uint64_t{tables} > size) return {};
    std::string out(bytes.substr(static_cast<size_t>(header), 12));
    std::string data;
    const uint64_t dataStart = 12 + 16 * uint64_t{tables};
    for (uint32_t t = 0; t < tables; ++t) {
        const auto at = static_cast<size_t>(records + 16 * uint64_t{t});
        const uint64_t offset = BigEndian(bytes, at + 8, 4);
        const uint64_t length = BigEndian(bytes, at + 12, 4);
        if (offset + length > size) return {};
        out.append(bytes.substr(at, 8));  // tag and checksum
        PutBigEndian(out, static_cast<uint32_t>(dataStart + data.size()));
        PutBigEndian(out, static_cast<uint32_t>(length));
        data.append(bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
        data.append((4 - data.size() % 4) % 4, '\0');
    }
    return out + data;
}

// The whole of a font file, empty when it cannot be read or is larger than
// a font program may be.
std::string ReadFontFile(const std::filesystem::path& path) {
    try {
        platform::FileStream file(path, platform::FileMode::OpenRead);
        const int64_t size = file.Size();
        if (size <= 0 || size > kMaxFontProgramSize) return {};
        std::string bytes(static_cast<size_t>(size), '\0');
        return file.Read(bytes.data(), size) == size ? bytes : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// A copy of `caller` that writes the font program the glyphs were shaped
// with (`shaped`; none: the system font of the record): a face of a
// collection is written as a font of its own, and a file other than the one
// the name leads to is named. `name` replaces the record's name when given.
std::unique_ptr<TqzFont> WrittenRecord(const TqzFont& caller, const std::string& name,
                                       const platform::FontFileRef* shaped) {
    auto record = std::make_unique<TqzFont>(name.empty() ? caller.GetName() : name, caller.GetSize(),
                                            caller.GetStyle(), caller.GetColor());
    record->SetEncoding(caller.GetEncoding());
    if (!caller.GetFileName().empty() || caller.GetStream() != nullptr) {
        record->SetFileName(caller.GetFileName());
        if (caller.GetStream() != nullptr) record->SetStream(*caller.GetStream());
        return record;
    }
    const auto system = platform::FindSystemFont(record->GetPlatformFont());
    platform::FontFileRef file;
    if (shaped != nullptr && !shaped->File.empty()) {
        file = *shaped;
    } else if (system.has_value()) {
        file = *system;
    } else {
        return record;
    }
    std::string face;
    std::ifstream probe(file.File, std::ios::binary);
    std::array<char, 4> tag{};
    if (probe.read(tag.data(), 4) && std::string_view(tag.data(), 4) == "ttcf") {
        face = FaceOfCollection(ReadFontFile(file.File), file.Index);
    }
    if (!face.empty()) {
        platform::MemoryStream program(std::move(face));
        record->SetStream(program);
    } else if (!system.has_value() || system->File != file.File) {
        record->SetFileName(file.File.string());
    }
    return record;
}

}  // namespace

std::u16string TqzPDContentStream::StringToEscapeWideString(std::u16string_view Text, int32_t& Count,
                                                           std::vector<std::u16string>& Lines) {
    Lines.clear();
    std::u16string joined;
    for (const TextLine& line : SplitLines(Text)) {
        Lines.push_back(Escape(line.Shown));
        joined += Lines.back();
    }
    Count = static_cast<int32_t>(Lines.size());
    return joined;
}

namespace {

// Makes `call` the stream's call in progress for one scope; the pending
// stretch and the borrowed record are forgotten when it ends, however it ends.
class CallScope {
public:
    CallScope(TqzTextCall*& slot, TqzTextCall& call) : slot_(slot), previous_(slot) { slot_ = &call; }
    ~CallScope() { slot_ = previous_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    TqzTextCall*& slot_;
    TqzTextCall* previous_;
};

}  // namespace

void TqzPDContentStream::TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                 TqzWritingMode AWritingMode, int32_t AAngle) {
    Validate(Text, AFont, AX, AY, nullptr);
    if (!FitsCodePage(Text)) {
        // What the code page cannot hold goes through a composite font:
        // nothing is lost.
        UniCodeTextOut(Text, AFont, AX, AY, AWritingMode, AAngle);
        return;
    }
    const std::string out = SimpleText(*this, Text, AFont, AX, AY, nullptr, AWritingMode, AAngle);
    if (!out.empty()) AppendText(out);
}

void TqzPDContentStream::TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                 core::TqzPDRect& aClipRect, TqzWritingMode AWritingMode, int32_t AAngle) {
    Validate(Text, AFont, AX, AY, &aClipRect);
    if (!FitsCodePage(Text)) {
        TqzTextCall call;
        call.Clip = &aClipRect;
        const CallScope scope(FTextCall, call);
        UniCodeTextOut(Text, AFont, AX, AY, AWritingMode, AAngle);
        return;
    }
    const std::string out = SimpleText(*this, Text, AFont, AX, AY, &aClipRect, AWritingMode, AAngle);
    if (!out.empty()) AppendText(out);
}

void TqzPDContentStream::TextOutEx(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                   bool /*AIsComplex*/, const platform::TqzGlyphInfoList& AGlyphInfoList,
                                   TqzWritingMode AWritingMode, int32_t AAngle) {
    Validate(Text, AFont, AX, AY, nullptr);
    PenEnd end;
    const auto record = WrittenRecord(AFont, {}, nullptr);
    const std::string out =
        CompositeText(*this, Text, *record, AX, AY, AGlyphInfoList, AWritingMode, AAngle, 0, nullptr, end);
    FPageResource = WriterPage().GetResource();
    if (!out.empty()) AppendText(out);
}

void TqzPDContentStream::UniCodeTextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                        TqzWritingMode AWritingMode, int32_t AAngle) {
    Validate(Text, AFont, AX, AY, FTextCall != nullptr ? FTextCall->Clip : nullptr);
    TqzTextCall own;
    TqzTextCall& call = FTextCall != nullptr ? *FTextCall : own;
    const CallScope scope(FTextCall, call);
    struct Reset {
        TqzPDContentStream& cs;
        ~Reset() {
            cs.FSameFontText.clear();
            if (cs.FTempGlyphInfoList) cs.FTempGlyphInfoList->clear();
            cs.FFont = nullptr;
        }
    } reset{*this};
    FWritingMode = AWritingMode;
    FAngle = AAngle;
    FFont = &AFont;
    // Every stretch shares the baseline of the font asked for, whichever
    // font shows it.
    TqzPD8bitFont primary(nullptr, nullptr, AFont);
    call.Ascent = AscentOf(primary);
    // Shaped at 1000 points: the advances come in thousandths of an em.
    platform::PlatformFont shapingFont = AFont.GetPlatformFont();
    shapingFont.Size = 1000;
    const platform::TqzScriptCallback callback = [this](std::u16string_view text, int32_t index, int32_t count,
                                                        bool complex,
                                                        std::unique_ptr<platform::TqzGlyphInfoList>& glyphs) {
        CallMeForScript(text, index, count, complex, glyphs);
    };
    if (AWritingMode == TqzWritingMode::wmVertical) {
        // One column: breaks and form feeds show nothing, tabs are blanks.
        std::u16string column;
        for (const TextLine& line : SplitLines(Text)) column += line.Shown;
        Fx = AX;
        Fy = AY;
        platform::StringAnalyze(column, shapingFont, callback);
    } else {
        // The shaper takes one line at a time; lines follow one another as
        // in a simple font's text.
        const auto [c, s] = CosSin(AAngle);
        double step = AFont.GetSize();
        const std::vector<TextLine> lines = SplitLines(Text);
        if (c != 1 && lines.size() > 1) {
            const double h = primary.GetHeight(platform::Utf16ToCodePage(Text), AFont.GetPlatformFont());
            if (h > 0) step = h;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            Fx = AX + static_cast<double>(i) * step * s;
            Fy = AY - static_cast<double>(i) * step * c;
            platform::StringAnalyze(lines[i].Shown, shapingFont, callback);
        }
    }
    if (!call.Out.empty()) AppendText(call.Out);
    call.Out.clear();
}

void TqzPDContentStream::CallMeForScript(std::u16string_view AText, int32_t ARunIndex, int32_t ARunCount,
                                         bool AIsComplex, std::unique_ptr<platform::TqzGlyphInfoList>& AGlyphInfoList) {
    std::unique_ptr<platform::TqzGlyphInfoList> glyphs = std::move(AGlyphInfoList);
    if (FTextCall == nullptr || FFont == nullptr) return;
    TqzTextCall& call = *FTextCall;
    if (!FTempGlyphInfoList) FTempGlyphInfoList = std::make_unique<platform::TqzGlyphInfoList>();
    const auto writePending = [&]() {
        if (FTempGlyphInfoList->empty()) return;
        const auto record = WrittenRecord(*FFont, call.RunFontName, &call.RunFontFile);
        PenEnd end;
        call.Out += CompositeText(*this, FSameFontText, *record, Fx, Fy, *FTempGlyphInfoList, FWritingMode, FAngle,
                                  call.Ascent, call.Clip, end);
        FPageResource = WriterPage().GetResource();
        Fx = end.X;
        Fy = end.Y;
        FTempGlyphInfoList->clear();
        FSameFontText.clear();
    };
    if (glyphs && !glyphs->empty()) {
        const platform::TqzGlyphInfo& first = glyphs->front();
        const bool sameFont = !FTempGlyphInfoList->empty() && first.FFontName == call.RunFontName &&
                              first.FFontFile.File == call.RunFontFile.File &&
                              first.FFontFile.Index == call.RunFontFile.Index;
        if (!sameFont) {
            writePending();
            call.RunFontName = first.FFontName;
            call.RunFontFile = first.FFontFile;
        }
        // Clusters count from the start of the gathered text.
        const auto offset = static_cast<int32_t>(FSameFontText.size());
        FSameFontText += AText;
        for (platform::TqzGlyphInfo& glyph : *glyphs) {
            glyph.FCluster += offset;
            FTempGlyphInfoList->push_back(std::move(glyph));
        }
    } else {
        // A run without glyphs shows nothing, but its text still takes the
        // place the shaper gave it in the gathered text.
        FSameFontText += AText;
    }
    // The pending stretch is written after the last run even when that run
    // brought no glyphs.
    if (ARunIndex >= ARunCount - 1) writePending();
    (void)AIsComplex;
}

}  // namespace qz::content
