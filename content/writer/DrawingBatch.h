#pragma once
// The writer calls of one drawing call, gathered first: every number is
// checked before anything is written, so a call that fails leaves the page
// as it was (no drawing stream opened, no operator appended). Positions are
// top-down unless given as native (PDF y); they are converted as they are
// gathered.
#include <functional>
#include <string>
#include <vector>

#include "content/writer/PDPageDrawing.h"

namespace qz::content {

class TqzPDPageDrawing::TqzDrawingBatch {
public:
    explicit TqzDrawingBatch(TqzPDPageDrawing& drawing) : FDrawing(drawing) {}

    void MoveTo(double x, double y, bool native = false);
    void LineTo(double x, double y, bool native = false);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3, bool native = false);
    // Opposite corners, top-down.
    void Rectangle(double x1, double y1, double x2, double y2);
    void ClosePath();
    void StrokePath();
    void FillPath();
    void FillAndStrokePath();
    void CloseAndStrokePath();
    void CloseFillAndStrokePath();
    void EndPath();

    void PenColor(platform::TColor color);
    void PenColor(uint8_t red, uint8_t green, uint8_t blue);
    void BrushColor(platform::TColor color);
    void BrushColor(uint8_t red, uint8_t green, uint8_t blue);
    void PenWidth(double width);
    void Opacity(int32_t strokePercent, int32_t fillPercent);
    void TextRenderMode(TTextRenderMode mode);
    void DashPattern(platform::TPenStyle style, TqzPenJoinStyle join, TqzPenCapStyle cap);
    void EvenOddFillMode(bool value);

    // Any other writer call, and numbers it will write that are to be
    // checked with the rest.
    void Call(std::function<void(TqzPDContentStream&)> call) { Add(std::move(call)); }
    void Check(double value) { FNumbers.push_back(value); }
    // Converts a top-down y as the path calls do.
    double NativeY(double y) const { return Native(y, false); }

    // Path calls so far (painting excluded).
    int32_t PathCalls() const { return FPathCalls; }

    // Checks everything gathered, opens an overlay when the page has no
    // drawing stream, and writes the calls; on a failure while writing the
    // stream's data is cut back to what it was.
    void Run();

private:
    double Native(double y, bool native) const { return native ? y : FDrawing.GetNativeYPos(y); }
    void Add(std::function<void(TqzPDContentStream&)> call) { FCalls.push_back(std::move(call)); }

    TqzPDPageDrawing& FDrawing;
    std::vector<double> FNumbers;
    std::string FError;
    std::vector<std::function<void(TqzPDContentStream&)>> FCalls;
    int32_t FPathCalls = 0;
};

}  // namespace qz::content
