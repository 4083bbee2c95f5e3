#include "content/text/SearchDevice.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "content/device/PDContentStream.h"
#include "content/device/PDXObject.h"
#include "content/fonts/PDFont.h"
#include "content/state/PDState.h"
#include "core/PDDictionary.h"
#include "core/PDString.h"
#include "document/EmbeddedFiles.h"
#include "platform/CodePage.h"

namespace qz::content {
namespace {

// Ascent and descent (per unit of font size) of a font for character boxes.
// Descriptors that give none, a zero or an absurd value (some set 32768)
// fall back to the usual proportions of a Latin font.
constexpr double kDefaultAscent = 0.95;
constexpr double kDefaultDescent = -0.35;
constexpr double kMaxSaneMetric = 3.0;

void FontExtent(const TqzPDFont* font, double& ascent, double& descent) {
    ascent = kDefaultAscent;
    descent = kDefaultDescent;
    if (font == nullptr) return;
    const double a = std::fabs(font->GetAscent());
    const double d = -std::fabs(font->GetDescent());
    if (a != 0 && a < kMaxSaneMetric) ascent = a;
    if (d != 0 && d > -kMaxSaneMetric) descent = d;
}

bool IsBlank(const std::u32string& text) {
    if (text.size() != 1) return false;
    const char32_t c = text[0];
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0x3000 ||
           (c >= 0x2000 && c <= 0x200A);
}

bool IsFinite(double v) { return std::isfinite(v); }

// Marked-content sequences nest a few levels in real files; deeper ones
// are counted but not kept, so hostile content cannot grow the stack.
constexpr size_t kMaxMarkedDepth = 1024;

// The /ActualText of a property list as code points; false without one.
bool ActualText(const core::TqzPDDictionary* properties, std::u32string& text) {
    const core::TqzPDBaseObject* value = properties != nullptr ? properties->LookUp("ActualText") : nullptr;
    if (value == nullptr || !value->IsString()) return false;
    const std::u16string units =
        platform::Utf8ToUtf16(document::PDFTextToUtf8(static_cast<const core::TqzPDString*>(value)->GetBytes()));
    text.clear();
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        text.push_back(c);
    }
    return true;
}

}  // namespace

TqzSearchDevice::TqzSearchDevice() {
    FUseDrawChar = true;
    FCIDToGIDNeeded = true;
    FUpsideDown = true;
}

void TqzSearchDevice::StartPage(int32_t nPage, TqzPDState& State) {
    TqzPDExportDevice::StartPage(nPage, State);
    FPageNumber = nPage;
    FPageWidth = State.GetPageWidth();
    FPageHeight = State.GetPageHeight();
    FChars.clear();
    FPending.clear();
    FDecoders.clear();
    FMarked.clear();
    FMarkedBeyond = 0;
    freeLines(FLines);
}

void TqzSearchDevice::EndPage() {
    TqzPDExportDevice::EndPage();
    FLines = BuildTextLines(FChars, FOptions);
    FChars.clear();
    FPending.clear();
    FDecoders.clear();
    FMarked.clear();
    FMarkedBeyond = 0;
    PageDone();
}

const TqzCharText& TqzSearchDevice::DecoderFor(TqzPDFont& font) {
    std::unique_ptr<TqzCharText>& decoder = FDecoders[font.GetIdentity()];
    if (decoder == nullptr) decoder = std::make_unique<TqzCharText>(font);
    return *decoder;
}

void TqzSearchDevice::BeginString(TqzPDState& State, const std::string& Str) {
    TqzPDExportDevice::BeginString(State, Str);
    FPending.clear();
    auto* font = dynamic_cast<TqzPDFont*>(State.GetFont());
    if (font == nullptr) return;
    // The same walk as the interpreter's, so that the texts line up with
    // the DrawChar calls that follow: one for every character, code 0
    // included (TeX's symbol fonts put the minus sign there).
    const TqzCharText& decoder = DecoderFor(*font);
    std::string charName;
    size_t position = 0;
    while (position < Str.size()) {
        int32_t nextLen = 1;
        uint32_t code = 0;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        font->GetNextChar(Str, position, nextLen, code, charName, dx, dy, ox, oy);
        const size_t length =
            std::clamp<size_t>(static_cast<size_t>(std::max(nextLen, 1)), 1, Str.size() - position);
        FPending.push_back(decoder.Text(Str, position, length, charName));
        position += length;
    }
}

void TqzSearchDevice::EndString(TqzPDState& State) {
    TqzPDExportDevice::EndString(State);
    FPending.clear();
}

void TqzSearchDevice::DrawFormXObject(TqzPDState& State, TqzPDForm& Form) {
    TqzPDExportDevice::DrawFormXObject(State, Form);
    // A soft mask's content shapes transparency; it shows no text.
    if (FCurrentDrawingIsSMask) return;
    std::unique_ptr<TqzPDState> copy = State.Copy();
    if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
    TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
    // The interpreter refuses a form that draws itself and nesting past its
    // limit. A form whose content breaks ends there, as a page's content
    // does; the page's own text goes on.
    try {
        stream.DispalyObject(*this, *copy, Form.GetResources());
    } catch (const std::exception&) {
    }
}

void TqzSearchDevice::BeginMarkedContent(TqzPDState& State, const std::string& Tag,
                                         const core::TqzPDDictionary* Properties) {
    TqzPDExportDevice::BeginMarkedContent(State, Tag, Properties);
    if (FMarked.size() >= kMaxMarkedDepth) {
        ++FMarkedBeyond;
        return;
    }
    MarkedSpan span;
    span.FirstChar = FChars.size();
    const bool inside = std::any_of(FMarked.begin(), FMarked.end(), [](const MarkedSpan& s) { return s.Replaces; });
    span.Replaces = !inside && ActualText(Properties, span.Text);
    FMarked.push_back(std::move(span));
}

void TqzSearchDevice::EndMarkedContent(TqzPDState& State) {
    TqzPDExportDevice::EndMarkedContent(State);
    if (FMarkedBeyond > 0) {
        --FMarkedBeyond;
        return;
    }
    // An end without a beginning closes nothing.
    if (FMarked.empty()) return;
    const MarkedSpan span = std::move(FMarked.back());
    FMarked.pop_back();
    if (span.Replaces) ReplaceChars(span.FirstChar, span.Text);
}

void TqzSearchDevice::ReplaceChars(size_t first, const std::u32string& text) {
    const auto begin = FChars.begin() + static_cast<std::ptrdiff_t>(std::min(first, FChars.size()));
    const auto shown = std::find_if(begin, FChars.end(), [](const TqzTextChar& c) { return !c.Text.empty(); });
    // Text that shows no glyph has no place on the page.
    if (shown == FChars.end()) return;
    TqzTextChar merged = *shown;
    for (auto it = shown; it != FChars.end(); ++it) {
        if (it->Text.empty()) continue;
        merged.Rect.Left = std::min(merged.Rect.Left, it->Rect.Left);
        merged.Rect.Top = std::min(merged.Rect.Top, it->Rect.Top);
        merged.Rect.Right = std::max(merged.Rect.Right, it->Rect.Right);
        merged.Rect.Bottom = std::max(merged.Rect.Bottom, it->Rect.Bottom);
        if (it->Rot == merged.Rot) merged.AlongEnd = std::max(merged.AlongEnd, it->AlongEnd);
    }
    FChars.erase(begin, FChars.end());
    if (text.empty()) return;
    merged.Text = text;
    FChars.push_back(std::move(merged));
}

void TqzSearchDevice::DrawChar(TqzPDState& State, double X, double Y, double Dx, double Dy, int32_t Code,
                               const std::string& CharName) {
    TqzPDExportDevice::DrawChar(State, X, Y, Dx, Dy, Code, CharName);
    std::u32string text;
    if (!FPending.empty()) {
        text = std::move(FPending.front());
        FPending.pop_front();
    } else if (Code >= 32 && Code <= 0x10FFFF) {
        text = std::u32string(1, static_cast<char32_t>(Code));
    }
    if (text.size() == 1 && text[0] == 0) return;
    if (IsBlank(text)) {
        FChars.push_back(TqzTextChar{});  // a word break
        return;
    }
    if (text.empty()) return;

    const auto* font = dynamic_cast<const TqzPDFont*>(State.GetFont());
    double ascent = 0, descent = 0;
    FontExtent(font, ascent, descent);
    const double size = State.GetFontSize();
    const double rise = State.GetRise();
    const double width = State.GetCurCharW() * State.GetHorizScaling();
    // Text space to the device (y up), then turned upside down: y from the top.
    const core::TqzPDMatrix& m = State.GetTextMatrix();
    const core::TqzPDMatrix& ctm = State.GetCTM();
    const auto toPage = [&](double tx, double ty, double& px, double& py) {
        const double ux = tx * m.FM11 + ty * m.FM21 + m.FDx;
        const double uy = tx * m.FM12 + ty * m.FM22 + m.FDy;
        px = ux * ctm.FM11 + uy * ctm.FM21 + ctm.FDx;
        py = FPageHeight - (ux * ctm.FM12 + uy * ctm.FM22 + ctm.FDy);
    };

    TqzTextChar c;
    c.Text = std::move(text);
    // Horizontal text: the advance along x, ascent above and descent below
    // the baseline. Vertical text: the advance down y, an em wide centred
    // on the origin.
    const bool vertical = font != nullptr && font->WritingMode() == TqzWritingMode::wmVertical;
    const double advance = vertical ? State.GetCurCharW() : 0;
    double xs[4], ys[4];
    if (vertical) {
        const double half = std::fabs(size) / 2;
        toPage(X - half, Y + rise, xs[0], ys[0]);
        toPage(X + half, Y + rise, xs[1], ys[1]);
        toPage(X + half, Y + rise - advance, xs[2], ys[2]);
        toPage(X - half, Y + rise - advance, xs[3], ys[3]);
    } else {
        const double bottom = Y + rise + descent * size;
        const double top = Y + rise + ascent * size;
        toPage(X, bottom, xs[0], ys[0]);
        toPage(X + width, bottom, xs[1], ys[1]);
        toPage(X + width, top, xs[2], ys[2]);
        toPage(X, top, xs[3], ys[3]);
    }
    c.Rect.Left = *std::min_element(xs, xs + 4);
    c.Rect.Right = *std::max_element(xs, xs + 4);
    c.Rect.Top = *std::min_element(ys, ys + 4);
    c.Rect.Bottom = *std::max_element(ys, ys + 4);
    if (!IsFinite(c.Rect.Left) || !IsFinite(c.Rect.Right) || !IsFinite(c.Rect.Top) || !IsFinite(c.Rect.Bottom)) return;
    // Text outside the page is not part of what the page shows.
    if (c.Rect.Right < 0 || c.Rect.Left > FPageWidth || c.Rect.Bottom < 0 || c.Rect.Top > FPageHeight) return;

    // The reading direction in quarter turns, from the glyph's x and y axes
    // on the page (y from the top).
    double ox = 0, oy = 0, ex = 0, ey = 0;
    toPage(X, Y + rise, ox, oy);
    if (vertical) {
        // Vertical text reads along its advance, down the glyphs' y axis.
        double dx = 0, dy = 0;
        toPage(X, Y + rise - 1, dx, dy);
        dx -= ox;
        dy -= oy;
        c.Rot = std::fabs(dx) > std::fabs(dy) ? (dx > 0 ? 0 : 2) : (dy > 0 ? 1 : 3);
        toPage(X, Y + rise - advance, ex, ey);
    } else {
        const core::TqzPDMatrix f = State.GetFontTransMatrix();
        const double m0 = f.FM11, m1 = -f.FM12, m2 = f.FM21, m3 = -f.FM22;
        if (std::fabs(m0 * m3) > std::fabs(m1 * m2)) {
            c.Rot = (m0 > 0 || m3 < 0) ? 0 : 2;
        } else {
            c.Rot = m2 > 0 ? 1 : 3;
        }
        // The glyph ends at its own advance: character and word spacing and
        // text-array adjustments are part of the gap to the next glyph,
        // which is where they show on the page.
        toPage(X + width, Y + rise, ex, ey);
    }
    const auto along = [&](double x, double y) {
        switch (c.Rot) {
            case 1: return y;
            case 2: return -x;
            case 3: return -y;
            default: return x;
        }
    };
    c.OriginX = ox;
    c.OriginY = oy;
    c.Along = along(ox, oy);
    c.AlongEnd = along(ex, ey);
    c.Base = (c.Rot == 0 || c.Rot == 2) ? oy : ox;
    c.FontSize = State.GetTransformedFontSize();
    c.Vertical = vertical;
    FChars.push_back(std::move(c));
}

}  // namespace qz::content
