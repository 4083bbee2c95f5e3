// The page-content writer's paths, colours and graphics state: each
// operation builds its operator text whole and appends it once.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "content/DecodedBytes.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/writer/PageFrame.h"
#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDRect.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::content {

// Takes the crop box, or the media box when there is none; with neither, Left and Bottom keep
// TqzPageFrame's defaults. Width and Height come from GetPageSize, not from the box. Any rotation
// that is not a multiple of 90 becomes 0, so 45 gives 0, while -90 or 360 pass here and reach
// MapPoint's default case, which does not rotate.
TqzPageFrame PageFrameOf(document::TqzPDPage& page) {
    TqzPageFrame frame;
    const core::TqzPDRect* box = page.GetCropBox();
    if (box == nullptr) box = page.GetMediaBox();
    if (box != nullptr) {
        // The record mirrors [Left Top Right Bottom]: the lower-left corner is
        // the smaller of each pair, whichever order the file gave them in.
        frame.Left = std::min(box->GetLeft(), box->GetRight());
        // Example: a box given as [0 842 595 0] still yields Left 0 and Bottom 0, because each
        // edge is the smaller of its pair.
        frame.Bottom = std::min(box->GetTop(), box->GetBottom());
    }
    const document::TqzPageSize size = page.GetPageSize();
    frame.Width = size.Width;
    frame.Height = size.Height;
    const int32_t rotate = page.GetRotate();
    frame.Rotate = rotate % 90 == 0 ? rotate : 0;
    return frame;
}

// Turns a point given on the visible, turned page into unrotated user space, then shifts it by the
// box's lower-left corner. Example: Rotate 90, Width 595, Left and Bottom 0, point (100, 50) gives
// u = 595 - 50 = 545 and v = 100.
std::pair<double, double> MapPoint(const TqzPageFrame& frame, double x, double y) {
    double u = x;
    double v = y;
    switch (frame.Rotate) {
        case 90: u = frame.Width - y; v = x; break;
        case 180: u = frame.Width - x; v = frame.Height - y; break;
        case 270: u = y; v = frame.Height - x; break;
        default: break;
    }
    return {u + frame.Left, v + frame.Bottom};
}

// Every coordinate and length passes through here before any operator text is built, so NaN,
// infinity or a magnitude above kMaxDrawingCoordinate throws ExInvalidDrawing and nothing reaches
// the stream.
void CheckDrawingNumber(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kMaxDrawingCoordinate) {
        throw ExInvalidDrawing("Drawing coordinate or length out of range");
    }
}

// Every numeric operand in this file is formatted here or by ColorToPDFColor.
std::string ContentNumber(double value) { return core::FloatToStringLocale(value); }

namespace {

std::string Pair(const std::pair<double, double>& point) {
    return ContentNumber(point.first) + " " + ContentNumber(point.second);
}

// A content stream's data can take text appended in place when it is our own
// unfiltered memory, held by nobody else.
core::TqzMemoryStream* AppendableMemory(core::TqzPDStream& stream) {
    // Appending in place needs sole ownership: with a use count above one, another holder of the
    // same buffer would see the new text.
    auto* memory = dynamic_cast<core::TqzMemoryStream*>(stream.GetStream());
    if (memory == nullptr || stream.GetStreamPtr().use_count() != 1) return nullptr;
    // The window must start at 0 and span the whole buffer; otherwise text appended to Bytes would
    // land outside the stream's visible data.
    if (memory->GetStart() != 0 || memory->GetWindowSize() != memory->GetSize()) return nullptr;
    const core::TqzPDDictionary* dict = stream.GetDict();
    // Any /Filter or /DecodeParms means the bytes are encoded, and plain operator text appended to
    // them would not decode.
    if (dict != nullptr && (dict->LookupRefObj("Filter") != nullptr || dict->LookupRefObj("DecodeParms") != nullptr)) {
        return nullptr;
    }
    return memory;
}

// A number object's value; -1 for anything else (no alpha is negative).
double NumberOf(const core::TqzPDBaseObject* object) {
    // The -1 sentinel never equals an alpha from SetOpacity, which lies in 0..1, so a missing or
    // non-number /CA or /ca entry never counts as a match.
    if (object == nullptr) return -1;
    if (object->IsReal()) return static_cast<const core::TqzPDReal*>(object)->GetValue();
    if (object->IsInteger()) return static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    return -1;
}

// Returns null when the resources, the /ExtGState category or the named entry is missing or is not
// a dictionary.
const core::TqzPDDictionary* GStateEntry(document::TqzPDResource& resource, const std::string& name) {
    const core::TqzPDDictionary* resources = resource.GetDict();
    const core::TqzPDBaseObject* category = resources != nullptr ? resources->LookUp("ExtGState") : nullptr;
    if (category == nullptr || !category->IsDict()) return nullptr;
    const core::TqzPDBaseObject* entry = static_cast<const core::TqzPDDictionary*>(category)->LookUp(name);
    return entry != nullptr && entry->IsDict() ? static_cast<const core::TqzPDDictionary*>(entry) : nullptr;
}

}  // namespace

// The parent is either the page itself or a TqzPDContents whose parent is the page; any other
// parent throws.
document::TqzPDPage& TqzPDContentStream::WriterPage() const {
    auto* page = dynamic_cast<document::TqzPDPage*>(FParentElement);
    if (page == nullptr) {
        if (auto* contents = dynamic_cast<TqzPDContents*>(FParentElement)) {
            page = dynamic_cast<document::TqzPDPage*>(contents->GetParentElement());
        }
    }
    if (page == nullptr) throw ExInvalidDrawing("The content stream to draw into belongs to no page");
    return *page;
}

void TqzPDContentStream::AppendText(std::string_view text) {
    // This check comes before the empty-text check, so even an empty append fails on a writer that
    // has no stream.
    if (FBaseObject == nullptr || !FBaseObject->IsStream()) {
        throw ExInvalidDrawing("The content stream to draw into has no stream object");
    }
    if (text.empty()) return;
    auto& stream = static_cast<core::TqzPDStream&>(*FBaseObject);
    // Data that ends inside a token would run into the first operand.
    const auto separated = [text](const std::string& data) {
        return data.empty() || core::IsSpace(static_cast<uint8_t>(data.back())) ? std::string(text)
                                                                                : "\r\n" + std::string(text);
    };
    if (core::TqzMemoryStream* memory = AppendableMemory(stream)) {
        std::string& bytes = memory->Memory().Bytes();
        bytes.append(separated(bytes));
    } else {
        // Filtered, shared or file-backed data: the stream is rewritten
        // decoded with the text after it, so what was there stays readable
        // and nobody else's copy changes.
        std::string data;
        // The decode is capped at kMaxDecodedStreamSize. A failure throws before the stream is
        // touched, so the old data stays as it was.
        if (!AppendDecoded(stream, data, core::kMaxDecodedStreamSize)) {
            throw ExInvalidDrawing("The content stream to draw into cannot be decoded");
        }
        data.append(separated(data));
        std::unique_ptr<core::TqzPDDictionary> dict;
        if (stream.GetDict() != nullptr) {
            // The clone keeps the other entries but drops /Filter and /DecodeParms, since the new
            // data is stored decoded.
            dict.reset(static_cast<core::TqzPDDictionary*>(stream.GetDict()->Clone().release()));
            dict->Remove("Filter");
            dict->Remove("DecodeParms");
        } else {
            dict = std::make_unique<core::TqzPDDictionary>(stream.GetParentDoc());
        }
        // The replacement keeps the object and generation numbers, and Assign writes it into the
        // existing object, so references to this stream still reach it.
        core::TqzPDStream replacement(std::make_shared<core::TqzMemoryStream>(std::move(data)), std::move(dict),
                                      stream.GetObjNumber(), stream.GetGenNumber());
        stream.Assign(replacement);
    }
    stream.SetIsChanged(true);
}

// Only shifts by the box corner, without MapPoint's rotation, unlike the path operators.
void TqzPDContentStream::TranslateXY(double& x, double& y) {
    const TqzPageFrame frame = PageFrameOf(WriterPage());
    x += frame.Left;
    y += frame.Bottom;
}

void TqzPDContentStream::MoveTo(double x, double y) {
    CheckDrawingNumber(x);
    CheckDrawingNumber(y);
    // The frame is recomputed from the page on every call, so a change to the page's boxes or
    // rotation applies to the next operator.
    AppendText(Pair(MapPoint(PageFrameOf(WriterPage()), x, y)) + " m\r\n");
}

void TqzPDContentStream::LineTo(double x, double y) {
    CheckDrawingNumber(x);
    CheckDrawingNumber(y);
    AppendText(Pair(MapPoint(PageFrameOf(WriterPage()), x, y)) + " l\r\n");
}

void TqzPDContentStream::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    // All six values are checked before anything is appended, so one bad value writes nothing at
    // all.
    for (double value : {x1, y1, x2, y2, x3, y3}) CheckDrawingNumber(value);
    const TqzPageFrame frame = PageFrameOf(WriterPage());
    AppendText(Pair(MapPoint(frame, x1, y1)) + " " + Pair(MapPoint(frame, x2, y2)) + " " +
               Pair(MapPoint(frame, x3, y3)) + " c\r\n");
}

// (x1, y1) is the visible top-left corner and (x2, y2) the bottom-right one. Example: Rotate 90,
// Width 595, rectangle (10,100)-(60,40): the corner (10,100) maps to (495,10) with width 60 and
// height 50, which covers u from 495 to 555 and v from 10 to 60.
void TqzPDContentStream::Rectangle(double x1, double y1, double x2, double y2) {
    for (double value : {x1, y1, x2, y2}) CheckDrawingNumber(value);
    const TqzPageFrame frame = PageFrameOf(WriterPage());
    // The corner that becomes the lower-left one and the sides along the
    // page's own axes: a quarter turn exchanges width and height.
    double cornerX = x1, cornerY = y2, width = x2 - x1, height = y1 - y2;
    switch (frame.Rotate) {
        case 90: cornerY = y1; width = y1 - y2; height = x2 - x1; break;
        case 180: cornerX = x2; cornerY = y1; break;
        case 270: cornerX = x2; width = y1 - y2; height = x2 - x1; break;
        default: break;
    }
    AppendText(Pair(MapPoint(frame, cornerX, cornerY)) + " " + ContentNumber(width) + " " +
               ContentNumber(height) + " re\r\n");
}

void TqzPDContentStream::ClosePath() { AppendText("h\r\n"); }
void TqzPDContentStream::StrokePath() { AppendText("S\r\n"); }
void TqzPDContentStream::CloseAndStrokePath() { AppendText("s\r\n"); }
// FEvenOddFillMode switches each fill to its even-odd variant: f*, B* or b*.
void TqzPDContentStream::FillPath() { AppendText(FEvenOddFillMode ? "f*\r\n" : "f\r\n"); }
void TqzPDContentStream::FillAndStrokePath() { AppendText(FEvenOddFillMode ? "B*\r\n" : "B\r\n"); }
void TqzPDContentStream::CloseFillAndStrokePath() { AppendText(FEvenOddFillMode ? "b*\r\n" : "b\r\n"); }
void TqzPDContentStream::EndPath() { AppendText("n\r\n"); }
void TqzPDContentStream::Save() { AppendText("q\r\n"); }
void TqzPDContentStream::Restore() { AppendText("Q\r\n"); }

void TqzPDContentStream::SetPenColor(uint8_t red, uint8_t green, uint8_t blue) {
    AppendText(core::ColorToPDFColor(red, green, blue) + " RG\r\n");
}

void TqzPDContentStream::SetBrushColor(uint8_t red, uint8_t green, uint8_t blue) {
    AppendText(core::ColorToPDFColor(red, green, blue) + " rg\r\n");
}

// Zero is accepted. The sign test runs after the range check, so NaN has already thrown.
void TqzPDContentStream::SetPenWidth(double width) {
    CheckDrawingNumber(width);
    if (width < 0) throw ExInvalidDrawing("Pen width is negative");
    AppendText(ContentNumber(width) + " w\r\n");
}

void TqzPDContentStream::SetTextRenderMode(TTextRenderMode mode) {
    // The enum's integer value is written as the Tr operand as is.
    AppendText(std::to_string(static_cast<int32_t>(mode)) + " Tr\r\n");
}

// An unlisted pen style writes no d operator, only the join and cap. When the join and cap are
// both None as well, the text stays empty and AppendText writes nothing. The text ends in a space,
// so the next append adds no line break.
void TqzPDContentStream::SetDashPattern() {
    std::string text;
    using platform::TPenStyle;
    switch (FPenStyle) {
        case TPenStyle::psSolid: text = "[]0"; break;
        case TPenStyle::psDash: text = "[16 8]0"; break;
        case TPenStyle::psDot: text = "[3 4]0"; break;
        case TPenStyle::psDashDot: text = "[8 4 2 4]0"; break;
        case TPenStyle::psDashDotDot: text = "[8 4 2 4 2 8]0"; break;
        default: break;
    }
    if (!text.empty()) text += " d ";
    // Join codes follow PDF: miter 0, round 1, bevel 2. The cap codes below follow it too: flat 0,
    // round 1, square 2.
    switch (FPenJoinStyle) {
        case TqzPenJoinStyle::pjsBevel: text += "2 j "; break;
        case TqzPenJoinStyle::pjsMiter: text += "0 j "; break;
        case TqzPenJoinStyle::pjsRound: text += "1 j "; break;
        case TqzPenJoinStyle::pjsNone: break;
    }
    switch (FPenCapStyle) {
        case TqzPenCapStyle::pcsRound: text += "1 J "; break;
        case TqzPenCapStyle::pcsSquare: text += "2 J "; break;
        case TqzPenCapStyle::pcsFlat: text += "0 J "; break;
        case TqzPenCapStyle::pcsNone: break;
    }
    AppendText(text);
}

void TqzPDContentStream::SetOpacity(int32_t strokePercent, int32_t fillPercent) {
    // Alphas outside 0..1 are no PDF value: a percentage beyond the ends
    // means fully clear or fully opaque.
    const double stroke = std::clamp(strokePercent, 0, 100) / 100.0;
    const double fill = std::clamp(fillPercent, 0, 100) / 100.0;
    document::TqzPDPage& page = WriterPage();
    document::TqzPDDocument* document = page.GetDocument();
    if (document == nullptr || document->GetBaseDoc() == nullptr || page.GetDict() == nullptr) {
        throw ExInvalidDrawing("The page to draw on belongs to no document");
    }
    document::TqzPDResource* resource = page.GetResource();
    // FPrevGStateTag holds its value from one call to the next. A second SetOpacity(50, 50) finds
    // the same /CA and /ca values under that tag and writes only "/tag gs", without making a new
    // object.
    if (!FPrevGStateTag.empty() && resource != nullptr) {
        // Read from the resource dictionary itself: an entry removed since
        // is not reused through an element kept from before.
        const core::TqzPDDictionary* found = GStateEntry(*resource, FPrevGStateTag);
        // Exact equality works because both sides come from the same clamp and division by 100.0.
        if (found != nullptr && NumberOf(found->LookUp("CA")) == stroke && NumberOf(found->LookUp("ca")) == fill) {
            AppendText("/" + FPrevGStateTag + " gs\r\n");
            return;
        }
    }
    // A new dictionary, also when the one made last is gone: a requested
    // opacity is never dropped.
    document::TqzPDBaseDoc& baseDoc = *document->GetBaseDoc();
    // A page without resources gets an empty /Resources dictionary first, so that a resource name
    // can be chosen and the entry added.
    if (resource == nullptr) {
        page.GetDict()->SetKeyValue("Resources", std::make_unique<core::TqzPDDictionary>(&baseDoc));
        page.GetDict()->SetIsChanged(true);
        resource = page.GetResource();
        if (resource == nullptr) throw ExInvalidDrawing("The page's resources cannot be made");
    }
    const std::string name = resource->GetResourceName(document::TqzPDResourceType::resExtGState);
    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    dict->Add("Type", std::make_unique<core::TqzPDName>("ExtGState"));
    dict->Add("ca", std::make_unique<core::TqzPDReal>(fill));
    dict->Add("CA", std::make_unique<core::TqzPDReal>(stroke));
    // The ExtGState becomes a new object of the document, and the page's resource entry refers to
    // it under the new name.
    core::TqzPDBaseObject* entered = baseDoc.AddNewObject(std::move(dict));
    entered->SetIsChanged(true);
    page.AddResource(document::TqzPDResourceType::resExtGState, name, entered);
    // The tag is remembered so the next call with equal alphas can reuse this dictionary.
    FPrevGStateTag = name;
    AppendText("/" + name + " gs\r\n");
}

void TqzPDContentStream::SetBrushStyle(const platform::TBrush& /*brush*/) {
    // Hatched brushes are not drawn: the brush's colour alone fills.
}

// Maps each hatch style to a fixed tag name; every other style gives an empty string.
std::string TqzPDContentStream::GetPattern(platform::TBrushStyle style) {
    using platform::TBrushStyle;
    switch (style) {
        case TBrushStyle::bsHorizontal: return "PH";
        case TBrushStyle::bsVertical: return "PV";
        case TBrushStyle::bsFDiagonal: return "PFD";
        case TBrushStyle::bsBDiagonal: return "PBD";
        case TBrushStyle::bsCross: return "PC";
        case TBrushStyle::bsDiagCross: return "PDC";
        default: return {};
    }
}

}  // namespace qz::content
