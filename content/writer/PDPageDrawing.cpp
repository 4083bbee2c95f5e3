// The page drawing interface: its drawing stream, the y conversion, the path
// primitives and the graphics-state setters.

#include "content/writer/PDPageDrawing.h"

#include <cmath>
#include <memory>
#include <string>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/writer/DrawingBatch.h"
#include "content/writer/PageFrame.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"

namespace qz::content {

namespace {

// The drawing stream's data size, for cutting back a call that failed.
int64_t DataSize(TqzPDContentStream* stream) {
    // Returns -1 when there is no stream or its data is not held in memory. CutBack treats -1 as
    // "nothing to restore".
    if (stream == nullptr || stream->GetBaseObject() == nullptr || !stream->GetBaseObject()->IsStream()) return -1;
    auto* memory = dynamic_cast<core::TqzMemoryStream*>(
        static_cast<core::TqzPDStream*>(stream->GetBaseObject())->GetStream());
    return memory != nullptr ? memory->GetSize() : -1;
}

// Only ever shrinks the in-memory bytes back to a size recorded earlier. For example, 120 bytes
// before a call and 150 after it failed are resized to 120. A negative size or a larger recorded
// size leaves the data untouched.
void CutBack(TqzPDContentStream* stream, int64_t size) {
    if (size < 0 || stream == nullptr || stream->GetBaseObject() == nullptr) return;
    auto* memory = dynamic_cast<core::TqzMemoryStream*>(
        static_cast<core::TqzPDStream*>(stream->GetBaseObject())->GetStream());
    if (memory != nullptr && memory->GetSize() > size) memory->Memory().Bytes().resize(static_cast<size_t>(size));
}

}  // namespace

TqzPDPageDrawing::TqzPDPageDrawing(document::TqzPDPage& page) : FPage(page) {}

// Returns the drawing already held as the page's drawing state. Otherwise it makes a new one,
// gives the page ownership and returns a reference, which stays valid only while the page keeps
// that state.
TqzPDPageDrawing& TqzPDPageDrawing::Of(document::TqzPDPage& page) {
    if (auto* drawing = dynamic_cast<TqzPDPageDrawing*>(page.GetDrawingState())) return *drawing;
    // The page's contents and resources are made through the content
    // layer's makers, which drawing cannot do without.
    RegisterContentFactories();
    auto made = std::make_unique<TqzPDPageDrawing>(page);
    // The reference is taken before the move, because once moved `made` is null.
    TqzPDPageDrawing& drawing = *made;
    page.SetDrawingState(std::move(made));
    return drawing;
}

// ---- stream and coordinates ----

void TqzPDPageDrawing::SetRenderMode(TRenderMode RenderMode) {
    core::TqzPDDictionary* pageDict = FPage.GetDict();
    document::TqzPDDocument* document = FPage.GetDocument();
    // Thrown before any state changes, so a page without a dictionary or document is left as it
    // was.
    if (pageDict == nullptr || document == nullptr || document->GetBaseDoc() == nullptr) {
        throw ExInvalidDrawing("The page to draw on has no dictionary or document");
    }
    document::TqzPDBaseDoc& baseDoc = *document->GetBaseDoc();
    // Checked before anything changes: contents that are neither an array
    // nor a stream cannot take the drawing.
    TqzPDContents* contents = GetContents(FPage);
    if (contents != nullptr) {
        const core::TqzPDBaseObject* base = contents->GetBaseObject();
        // An array is accepted, and so is an indirect stream. A direct stream, or any other
        // object, is rejected before FCurrentCS or the page is changed.
        if (base == nullptr || !(base->IsArray() || (base->IsStream() && !base->IsDirect()))) {
            throw ExInvalidDrawing("The page's /Contents is neither an array nor a stream");
        }
    }
    // FCurrentCS stays null until every stream has been added. If any step below throws, the next
    // Stream() call runs SetRenderMode again rather than using a half-built stream.
    FCurrentCS = nullptr;
    if (contents == nullptr) {
        // With no /Contents, an empty array is set so that GetContents can wrap it. The dictionary
        // is flagged as changed so the new key is written.
        pageDict->SetKeyValue("Contents", std::make_unique<core::TqzPDArray>(&baseDoc));
        pageDict->SetIsChanged(true);
        contents = GetContents(FPage);
        if (contents == nullptr) throw ExInvalidDrawing("The page's contents cannot be made");
    }

    // Each stream is a new indirect object whose /Length is the byte count of its starting text,
    // for example 3 for "q\r\n". It is flagged as changed and wrapped as a content stream of this
    // page.
    const auto makeStream = [&](const std::string& text) {
        auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        dict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(text.size())));
        core::TqzPDBaseObject* entered = baseDoc.AddNewObject(
            std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(text), std::move(dict)));
        entered->SetIsChanged(true);
        return std::make_unique<TqzPDContentStream>(document, &FPage, entered);
    };
    auto drawingStream = makeStream("\r\n");
    // The raw pointer is kept before ownership of the drawing stream moves into the contents. It
    // becomes FCurrentCS only at the end.
    TqzPDContentStream* drawing = drawingStream.get();
    constexpr int32_t kLast = -1;
    // Underlay puts q, drawing and Q at positions 0 to 2, and q at 3, ahead of a closing Q passed
    // at kLast. The drawing is thus bracketed by its own save and restore of the graphics state.
    if (RenderMode == TRenderMode::rmUnderLay) {
        contents->AddStream(makeStream("q\r\n"), true, 0);
        contents->AddStream(std::move(drawingStream), false, 1);
        contents->AddStream(makeStream("Q\r\n"), false, 2);
        contents->AddStream(makeStream("q\r\n"), false, 3);
        contents->AddStream(makeStream("Q\r\n"), false, kLast);
    } else {
        // Overlay puts only the first q at position 0. Q, q, drawing and Q all go at kLast, so the
        // drawing gets its own q…Q pair separate from the q…Q pair around the earlier content.
        contents->AddStream(makeStream("q\r\n"), true, 0);
        contents->AddStream(makeStream("Q\r\n"), false, kLast);
        contents->AddStream(makeStream("q\r\n"), false, kLast);
        contents->AddStream(std::move(drawingStream), false, kLast);
        contents->AddStream(makeStream("Q\r\n"), false, kLast);
    }
    FCurrentCS = drawing;
}

// Converts a top-down y into PDF's bottom-up y. For a page 792 high, AY 100 gives 692. With
// rotation 90 or 270 the frame width serves as the height. A zero height yields 0 for every AY.
double TqzPDPageDrawing::GetNativeYPos(double AY) {
    const TqzPageFrame frame = PageFrameOf(FPage);
    const double height = frame.Rotate == 90 || frame.Rotate == 270 ? frame.Width : frame.Height;
    if (height == 0) return 0;
    return height - AY;
}

// Rewrites /Length from the real byte count after operators were appended. It does nothing if
// there is no current stream, or if that stream lacks a dictionary or data.
void TqzPDPageDrawing::UpdatePDStreamLength() {
    if (FCurrentCS == nullptr || FCurrentCS->GetBaseObject() == nullptr || !FCurrentCS->GetBaseObject()->IsStream()) {
        return;
    }
    auto& stream = static_cast<core::TqzPDStream&>(*FCurrentCS->GetBaseObject());
    if (stream.GetDict() == nullptr || stream.GetStream() == nullptr) return;
    stream.GetDict()->SetKeyValue("Length", std::make_unique<core::TqzPDInteger>(
                                                static_cast<int32_t>(stream.GetStream()->GetSize())));
}

// The first use without an earlier SetRenderMode creates an overlay drawing stream.
TqzPDContentStream& TqzPDPageDrawing::Stream() {
    if (FCurrentCS == nullptr) SetRenderMode(TRenderMode::rmOverLay);
    return *FCurrentCS;
}

// ---- the gathered calls ----

void TqzPDPageDrawing::TqzDrawingBatch::MoveTo(double x, double y, bool native) {
    // y is converted before it is stored, so the number checked in Run and the value later written
    // are the same.
    y = Native(y, native);
    // Every numeric argument is gathered here so that Run can check them all before anything
    // reaches the stream.
    FNumbers.insert(FNumbers.end(), {x, y});
    ++FPathCalls;
    Add([x, y](TqzPDContentStream& cs) { cs.MoveTo(x, y); });
}

void TqzPDPageDrawing::TqzDrawingBatch::LineTo(double x, double y, bool native) {
    y = Native(y, native);
    FNumbers.insert(FNumbers.end(), {x, y});
    ++FPathCalls;
    Add([x, y](TqzPDContentStream& cs) { cs.LineTo(x, y); });
}

void TqzPDPageDrawing::TqzDrawingBatch::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3,
                                                bool native) {
    y1 = Native(y1, native);
    y2 = Native(y2, native);
    y3 = Native(y3, native);
    FNumbers.insert(FNumbers.end(), {x1, y1, x2, y2, x3, y3});
    ++FPathCalls;
    // [=] captures the already converted copies, not the original arguments.
    Add([=](TqzPDContentStream& cs) { cs.CurveTo(x1, y1, x2, y2, x3, y3); });
}

void TqzPDPageDrawing::TqzDrawingBatch::Rectangle(double x1, double y1, double x2, double y2) {
    // Rectangle always passes false, so both of its y values are always converted.
    y1 = Native(y1, false);
    y2 = Native(y2, false);
    FNumbers.insert(FNumbers.end(), {x1, y1, x2, y2});
    ++FPathCalls;
    Add([=](TqzPDContentStream& cs) { cs.Rectangle(x1, y1, x2, y2); });
}

void TqzPDPageDrawing::TqzDrawingBatch::ClosePath() {
    // ClosePath counts as a path call; the painting operators below do not.
    ++FPathCalls;
    Add([](TqzPDContentStream& cs) { cs.ClosePath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::StrokePath() {
    Add([](TqzPDContentStream& cs) { cs.StrokePath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::FillPath() {
    Add([](TqzPDContentStream& cs) { cs.FillPath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::FillAndStrokePath() {
    Add([](TqzPDContentStream& cs) { cs.FillAndStrokePath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::CloseAndStrokePath() {
    Add([](TqzPDContentStream& cs) { cs.CloseAndStrokePath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::CloseFillAndStrokePath() {
    Add([](TqzPDContentStream& cs) { cs.CloseFillAndStrokePath(); });
}
void TqzPDPageDrawing::TqzDrawingBatch::EndPath() {
    Add([](TqzPDContentStream& cs) { cs.EndPath(); });
}

void TqzPDPageDrawing::TqzDrawingBatch::PenColor(platform::TColor color) {
    // The color is split into its red, green and blue bytes and recorded as the three-byte form.
    PenColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color));
}
void TqzPDPageDrawing::TqzDrawingBatch::PenColor(uint8_t red, uint8_t green, uint8_t blue) {
    Add([=](TqzPDContentStream& cs) { cs.SetPenColor(red, green, blue); });
}
void TqzPDPageDrawing::TqzDrawingBatch::BrushColor(platform::TColor color) {
    BrushColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color));
}
void TqzPDPageDrawing::TqzDrawingBatch::BrushColor(uint8_t red, uint8_t green, uint8_t blue) {
    Add([=](TqzPDContentStream& cs) { cs.SetBrushColor(red, green, blue); });
}

void TqzPDPageDrawing::TqzDrawingBatch::PenWidth(double width) {
    FNumbers.push_back(width);
    // A negative width does not throw here. It is kept in FError, and Run throws before the stream
    // is touched.
    if (width < 0) FError = "Pen width is negative";
    Add([width](TqzPDContentStream& cs) { cs.SetPenWidth(width); });
}

void TqzPDPageDrawing::TqzDrawingBatch::Opacity(int32_t strokePercent, int32_t fillPercent) {
    Add([=](TqzPDContentStream& cs) { cs.SetOpacity(strokePercent, fillPercent); });
}

void TqzPDPageDrawing::TqzDrawingBatch::TextRenderMode(TTextRenderMode mode) {
    Add([mode](TqzPDContentStream& cs) { cs.SetTextRenderMode(mode); });
}

void TqzPDPageDrawing::TqzDrawingBatch::DashPattern(platform::TPenStyle style, TqzPenJoinStyle join,
                                                    TqzPenCapStyle cap) {
    Add([=](TqzPDContentStream& cs) {
        // The three style fields must be set on the stream before SetDashPattern runs, since they
        // take effect only at run time.
        cs.FPenStyle = style;
        cs.FPenJoinStyle = join;
        cs.FPenCapStyle = cap;
        cs.SetDashPattern();
    });
}

void TqzPDPageDrawing::TqzDrawingBatch::EvenOddFillMode(bool value) {
    // Only sets the stream's flag and adds no bytes. Run saves and restores this flag if a later
    // call throws.
    Add([value](TqzPDContentStream& cs) { cs.FEvenOddFillMode = value; });
}

void TqzPDPageDrawing::TqzDrawingBatch::Run() {
    // All numbers and any recorded error are checked before Stream() is reached. Bad input
    // therefore fails without creating or changing a stream.
    for (double value : FNumbers) CheckDrawingNumber(value);
    if (!FError.empty()) throw ExInvalidDrawing(FError);
    TqzPDContentStream& stream = FDrawing.Stream();
    // The data size and fill mode are saved first. A call that throws partway leaves no
    // half-written operators, and /Length matches the truncated data before the exception is
    // rethrown.
    const int64_t before = DataSize(&stream);
    const bool evenOdd = stream.FEvenOddFillMode;
    try {
        for (const auto& call : FCalls) call(stream);
    } catch (...) {
        CutBack(&stream, before);
        stream.FEvenOddFillMode = evenOdd;
        FDrawing.UpdatePDStreamLength();
        throw;
    }
    FDrawing.UpdatePDStreamLength();
}

// ---- path primitives ----

void TqzPDPageDrawing::MoveTo(double AX, double AY, bool isNative) {
    // Each public primitive runs as a one-call batch, so it gets the same number checks and
    // cut-back on failure.
    TqzDrawingBatch batch(*this);
    batch.MoveTo(AX, AY, isNative);
    batch.Run();
}

void TqzPDPageDrawing::LineTo(double AX, double AY, bool isNative) {
    TqzDrawingBatch batch(*this);
    batch.LineTo(AX, AY, isNative);
    batch.Run();
}

void TqzPDPageDrawing::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3, bool isNative) {
    TqzDrawingBatch batch(*this);
    batch.CurveTo(X1, Y1, X2, Y2, X3, Y3, isNative);
    batch.Run();
}

void TqzPDPageDrawing::Rectangle(double X1, double Y1, double X2, double Y2) {
    TqzDrawingBatch batch(*this);
    batch.Rectangle(X1, Y1, X2, Y2);
    batch.Run();
}

// Defines the argument-free path operators, each as a one-call batch.
#define QZ_DRAWING_FORWARD(Name)             \
    void TqzPDPageDrawing::Name() {          \
        TqzDrawingBatch batch(*this);        \
        batch.Name();                        \
        batch.Run();                         \
    }
QZ_DRAWING_FORWARD(ClosePath)
QZ_DRAWING_FORWARD(StrokePath)
QZ_DRAWING_FORWARD(FillPath)
QZ_DRAWING_FORWARD(FillAndStrokePath)
QZ_DRAWING_FORWARD(CloseAndStrokePath)
QZ_DRAWING_FORWARD(CloseFillAndStrokePath)
QZ_DRAWING_FORWARD(EndPath)
#undef QZ_DRAWING_FORWARD

// ---- graphics state ----

void TqzPDPageDrawing::SetPenColor(uint8_t AR, uint8_t AG, uint8_t AB) {
    TqzDrawingBatch batch(*this);
    batch.PenColor(AR, AG, AB);
    batch.Run();
}

void TqzPDPageDrawing::SetBrushColor(uint8_t AR, uint8_t AG, uint8_t AB) {
    TqzDrawingBatch batch(*this);
    batch.BrushColor(AR, AG, AB);
    batch.Run();
}

void TqzPDPageDrawing::SetPenWidth(double AValue) {
    TqzDrawingBatch batch(*this);
    batch.PenWidth(AValue);
    batch.Run();
}

void TqzPDPageDrawing::SetOpacity(int32_t AStrokeValue, int32_t AFillValue) {
    TqzDrawingBatch batch(*this);
    batch.Opacity(AStrokeValue, AFillValue);
    batch.Run();
}

void TqzPDPageDrawing::SetTextRenderMode(TTextRenderMode AValue) {
    TqzDrawingBatch batch(*this);
    batch.TextRenderMode(AValue);
    batch.Run();
}

void TqzPDPageDrawing::SetDashPattern(platform::TPenStyle aPenStyle, TqzPenJoinStyle aPenJoinStyle,
                                      TqzPenCapStyle aPenCapStyle) {
    TqzDrawingBatch batch(*this);
    batch.DashPattern(aPenStyle, aPenJoinStyle, aPenCapStyle);
    batch.Run();
}

// SetBrushStyle goes straight to the stream, without number checks or cut-back.
void TqzPDPageDrawing::SetBrushStyle(const platform::TBrush& aBrush) { Stream().SetBrushStyle(aBrush); }

// Sets the flag directly, creating the drawing stream first if none exists yet.
void TqzPDPageDrawing::SetEvenOddFillMode(bool AValue) { Stream().FEvenOddFillMode = AValue; }

// ---- helpers ----

double TqzPDPageDrawing::CalculateAngle(double XCenter, double YCenter, double X, double Y) {
    // Gives the angle in degrees of (X, Y) around the center, in the range [0, 360).
    const double dx = X - XCenter;
    const double dy = Y - YCenter;
    if (X > XCenter) {
        // Points right of the center: for (1,1) around (0,0), atan gives 45, plus 360 is 405,
        // which wraps to 45. For (1,-1) the result is 315.
        double angle = RadiansToDegrees(std::atan(dy / dx)) + 360;
        if (angle >= 360) angle -= 360;
        return angle;
    }
    // Points left of the center: for (-1,1), -45 + 180 gives 135.
    if (X < XCenter) return RadiansToDegrees(std::atan(dy / dx)) + 180;
    // When X equals XCenter, dx is zero, so no division is done. The result is 90 above the center
    // and 270 otherwise, including the center itself.
    return Y > YCenter ? 90 : 270;
}

// The factor is pi/180.
double TqzPDPageDrawing::DegreesToRadians(double Degrees) { return Degrees * 0.017453292519943295; }

// The factor is 180/pi.
double TqzPDPageDrawing::RadiansToDegrees(double Radians) { return Radians * 57.29577951308232; }

TqzEllipseCtrlPoints TqzPDPageDrawing::GetEllipseCtrlPts(double PosX1, double PosY1, double PosX2, double PosY2) {
    // k ≈ 0.5523 is the usual factor for approximating a quarter ellipse with one cubic Bézier
    // curve.
    const double k = (std::sqrt(2.0) - 1) * 4 / 3;
    const double left = PosX1 < PosX2 ? PosX1 : PosX2;
    const double right = PosX1 > PosX2 ? PosX1 : PosX2;
    const double top = PosY1 > PosY2 ? PosY1 : PosY2;
    const double bottom = PosY1 < PosY2 ? PosY1 : PosY2;
    const double cx = (PosX1 + PosX2) / 2;
    const double cy = (PosY1 + PosY2) / 2;
    // Returns five x values from left to right and five y values from top to bottom, in any corner
    // order. For (0,0) and (100,50), x is 0, 22.4, 50, 77.6, 100 and y is 50, 38.8, 25, 11.2, 0.
    return {left, cx - (cx - left) * k, cx, cx + (cx - left) * k, right,
            top,  cy - (cy - top) * k,  cy, cy + (cy - top) * k,  bottom};
}

// Writes Value unchecked as the page's /Dur entry. A page without a dictionary is skipped
// silently.
void TqzPDPageDrawing::SetDuration(int32_t Value) {
    core::TqzPDDictionary* dict = FPage.GetDict();
    if (dict == nullptr) return;
    dict->SetKeyValue("Dur", std::make_unique<core::TqzPDInteger>(Value));
    dict->SetIsChanged(true);
}

}  // namespace qz::content
