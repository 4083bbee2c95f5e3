// The page drawing interface's text and images: thin forwards to the
// page-content writer, which does the writing. Each checks what it can
// before the drawing stream is opened; whatever the writer appended before
// it failed is cut back.

#include <algorithm>
#include <string>
#include <vector>

#include "content/device/PDContentStream.h"
#include "content/fonts/qzFont.h"
#include "content/writer/DrawingBatch.h"
#include "content/writer/PDPageDrawing.h"
#include "content/writer/WrittenImage.h"
#include "core/PDRect.h"
#include "platform/CodePage.h"
#include "platform/Fonts.h"

namespace qz::content {

namespace {

void CheckText(std::u16string_view text, const TqzFont& font) {
    if (static_cast<int64_t>(text.size()) > kMaxWrittenTextUnits) throw ExInvalidDrawing("Text too long to draw");
    const double size = font.GetSize();
    if (!(size >= kMinWrittenFontSize && size <= kMaxWrittenFontSize)) {
        throw ExInvalidDrawing("Font size out of range");
    }
}

// Lines end at CR LF, CR or LF.
std::vector<std::u16string_view> SplitAtLineEnds(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    return lines;
}

}  // namespace

void TqzPDPageDrawing::WriteText(std::u16string_view Text, const TqzFont& AFont, double AX, double AY,
                                 const std::function<void(TqzPDContentStream&, double)>& write) {
    CheckText(Text, AFont);
    TqzDrawingBatch batch(*this);
    const double y = batch.NativeY(AY);
    batch.Check(AX);
    batch.Check(y);
    batch.BrushColor(AFont.GetColor());
    batch.Call([&write, y](TqzPDContentStream& cs) { write(cs, y); });
    batch.Run();
}

void TqzPDPageDrawing::TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                               TqzWritingMode AWritingMode, int32_t AAngle) {
    WriteText(Text, AFont, AX, AY, [&](TqzPDContentStream& cs, double y) {
        cs.TextOut(Text, AFont, AX, y, AWritingMode, AAngle);
    });
}

void TqzPDPageDrawing::TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                               core::TqzPDRect& aClipRect, TqzWritingMode AWritingMode, int32_t AAngle) {
    CheckText(Text, AFont);
    TqzDrawingBatch batch(*this);
    const double y = batch.NativeY(AY);
    core::TqzPDRect clip(aClipRect.GetLeft(), batch.NativeY(aClipRect.GetTop()), aClipRect.GetRight(),
                         batch.NativeY(aClipRect.GetBottom()));
    for (double value : {AX, y, clip.GetLeft(), clip.GetTop(), clip.GetRight(), clip.GetBottom()}) batch.Check(value);
    // Clipped text is in the font's colour like any other.
    batch.BrushColor(AFont.GetColor());
    batch.Call([&, y](TqzPDContentStream& cs) { cs.TextOut(Text, AFont, AX, y, clip, AWritingMode, AAngle); });
    batch.Run();
}

void TqzPDPageDrawing::UniCodeTextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                      TqzWritingMode AWritingMode, int32_t AAngle) {
    WriteText(Text, AFont, AX, AY, [&](TqzPDContentStream& cs, double y) {
        cs.UniCodeTextOut(Text, AFont, AX, y, AWritingMode, AAngle);
    });
}

void TqzPDPageDrawing::TextOutU(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                                TqzWritingMode AWritingMode, int32_t AAngle) {
    UniCodeTextOut(Text, AFont, AX, AY, AWritingMode, AAngle);
}

void TqzPDPageDrawing::TextOut(std::u16string_view Text, core::TqzPDRect& aClipRect, double /*AX*/, double /*AY*/,
                               TqzFont& AFont, bool /*aJustify*/, bool /*aJustifyLastLine*/,
                               double /*aPointOfRotationX*/, double /*aPointOfRotationY*/,
                               TqzWritingMode AWritingMode, TqzHAlignment aHAlign, TqzVAlignment aVAlign,
                               int32_t AAngle) {
    CheckText(Text, AFont);
    const double left = std::min(aClipRect.GetLeft(), aClipRect.GetRight());
    const double right = std::max(aClipRect.GetLeft(), aClipRect.GetRight());
    const double top = std::min(aClipRect.GetTop(), aClipRect.GetBottom());
    const double bottom = std::max(aClipRect.GetTop(), aClipRect.GetBottom());
    const double size = AFont.GetSize();
    const std::vector<std::u16string_view> lines = SplitAtLineEnds(Text);
    // Lines follow one another a font size apart, as the writer sets them.
    const double height = static_cast<double>(lines.size()) * size;
    double lineTop = top;
    if (aVAlign == TqzVAlignment::vaCenter) lineTop = top + (bottom - top - height) / 2;
    if (aVAlign == TqzVAlignment::vaBottom) lineTop = bottom - height;

    TqzDrawingBatch batch(*this);
    const core::TqzPDRect clip(left, batch.NativeY(top), right, batch.NativeY(bottom));
    for (double value : {left, right, clip.GetTop(), clip.GetBottom()}) batch.Check(value);
    batch.BrushColor(AFont.GetColor());
    const platform::PlatformFont font = AFont.GetPlatformFont();
    for (std::u16string_view line : lines) {
        const double y = batch.NativeY(lineTop);
        lineTop += size;
        if (line.empty()) continue;
        const double width =
            platform::MeasureText(font, platform::Utf16ToCodePage(line)).Width * 72.0 / platform::kScreenDpi;
        double x = left;
        if (aHAlign == TqzHAlignment::haCenter) x = left + (right - left - width) / 2;
        if (aHAlign == TqzHAlignment::haRight) x = right - width;
        batch.Check(x);
        batch.Check(y);
        batch.Call([&, line, x, y, clip](TqzPDContentStream& cs) {
            core::TqzPDRect lineClip = clip;
            cs.TextOut(line, AFont, x, y, lineClip, AWritingMode, AAngle);
        });
    }
    batch.Run();
}

void TqzPDPageDrawing::InsertImage(double AX, double AY, platform::Stream& AStream, TqzOutFormat AImageFormat,
                                   bool AInLine, double AWidth, double AHeight, int32_t AAngle,
                                   TqzImageOutFormat OutFormat) {
    TqzDrawingBatch batch(*this);
    const double y = batch.NativeY(AY);
    for (double value : {AX, y, AWidth, AHeight}) batch.Check(value);
    CheckImageData(AStream, AImageFormat);
    batch.Call([&, y](TqzPDContentStream& cs) {
        cs.InsertImage(AX, y, AStream, AImageFormat, AInLine, AWidth, AHeight, AAngle, OutFormat);
    });
    batch.Run();
}

}  // namespace qz::content
