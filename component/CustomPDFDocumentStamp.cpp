// Stamping: watermark templates drawn onto pages, masked areas, thumbnails
// and tagged text. Every stamp is planned for all its pages first (range,
// template, each page's text and position checked), then drawn: a stamp that
// cannot be drawn leaves every page as it was.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "component/CustomPDFDocument.h"
#include "component/ExPDFDocument.h"
#include "component/FormFieldTypes.h"
#include "component/MeasurementUnits.h"
#include "content/fonts/PD8bitFont.h"
#include "content/writer/PDPageDrawing.h"
#include "document/PDPage.h"
#include "platform/CodePage.h"

namespace qz::component {

namespace {

using content::ExInvalidDrawing;
using content::TqzPDPageDrawing;

// More sides than this draw a circle with more bytes than any page needs.
constexpr int32_t kMaxPolygonSides = 100000;
// Bézier control distance that makes four curves a circle.
constexpr double kCircleControl = 0.5522847498;

// Used only to put a value into error messages. %g keeps even 1e+300 short, and 64 bytes hold any
// double in that form.
std::string Number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// `value` when it is a finite coordinate or length a page can hold.
double Checked(double value, const char* what) {
    // NaN and infinities fail isfinite, and any finite value beyond kMaxDrawingCoordinate in
    // either sign also throws. Because this runs while planning, a bad value stops the stamp
    // before any page is drawn.
    if (!std::isfinite(value) || std::fabs(value) > content::kMaxDrawingCoordinate) {
        throw ExInvalidDrawing(std::string("The stamp's ") + what + " (" + Number(value) +
                               ") is not a coordinate on a page");
    }
    return value;
}

void CheckFontSize(int32_t size) {
    // Checked before any font record is made, so a size outside the writer's limits aborts the
    // whole stamp.
    if (size < content::kMinWrittenFontSize || size > content::kMaxWrittenFontSize) {
        throw ExInvalidDrawing("The stamp's font size (" + std::to_string(size) + ") is out of range");
    }
}

void CheckTextLength(const std::u16string& text) {
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // twice.
    if (static_cast<int64_t>(text.size()) > content::kMaxWrittenTextUnits) {
        throw ExInvalidDrawing("The stamp's text has " + std::to_string(text.size()) + " characters, more than " +
                               std::to_string(content::kMaxWrittenTextUnits));
    }
}

// C++ % keeps the sign of the dividend, so -90 % 360 is -90. Adding 360 and taking % again gives
// 270, and 450 gives 90.
int32_t NormalRotation(int32_t rotate) { return ((rotate % 360) + 360) % 360; }

// The page's visible width and height, as the page is shown.
document::TqzPageSize ShownSize(document::TqzPDPage& page) {
    document::TqzPageSize size = page.GetPageSize();
    const int32_t rotate = NormalRotation(page.GetRotate());
    // A 612 x 792 page rotated by 90 or 270 degrees is treated as 792 x 612 for placement.
    if (rotate == 90 || rotate == 270) std::swap(size.Width, size.Height);
    return size;
}

// Each stamp's stream starts fully opaque inside its own q/Q frame, so full
// opacity needs no graphics-state object of its own on every page.
void SetOpacity(TqzPDPageDrawing& d, int32_t stroke, int32_t fill) {
    // The call is skipped only when both values are at least 100. A stroke of 100 with a fill of
    // 50 still sets both.
    if (stroke >= 100 && fill >= 100) return;
    d.SetOpacity(stroke, fill);
}

void SetPen(TqzPDPageDrawing& d, platform::TColor c) {
    d.SetPenColor(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c));
}
void SetBrush(TqzPDPageDrawing& d, platform::TColor c) {
    d.SetBrushColor(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c));
}

// rmFill, and any value outside the three named cases, falls out of the switch to fill.
content::TTextRenderMode TextRenderMode(TqzRenderMode mode) {
    switch (mode) {
        case TqzRenderMode::rmStroke: return content::TTextRenderMode::trmStroke;
        case TqzRenderMode::rmFillStroke: return content::TTextRenderMode::trmFillStroke;
        case TqzRenderMode::rmFill: break;
    }
    return content::TTextRenderMode::trmFill;
}

// iwoBMP, and any value outside the named cases, maps to iofBMP.
content::TqzImageOutFormat ImageOutFormat(TqzImageWatermarkOutputFormat format) {
    switch (format) {
        case TqzImageWatermarkOutputFormat::iwoCCITT3: return content::TqzImageOutFormat::iofCCITT3;
        case TqzImageWatermarkOutputFormat::iwoCCITT4: return content::TqzImageOutFormat::iofCCITT4;
        case TqzImageWatermarkOutputFormat::iwoBMP: break;
    }
    return content::TqzImageOutFormat::iofBMP;
}

// The installed font program of the system font standing for `font`; empty
// when there is none.
std::string TrueTypeFontData(const platform::PlatformFont& font) {
    // A file that cannot be opened also yields an empty string, because the stream iterators then
    // read nothing. The caller treats an empty result as no font program.
    const std::optional<platform::FontFileRef> file = platform::FindSystemFont(font);
    if (!file) return {};
    std::ifstream in(file->File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ShapePoint {
    double X = 0;
    double Y = 0;
};

// Both coordinates go through the unit conversion and then Checked, so a value that looks small in
// the document's unit still throws if it is too large in points.
ShapePoint Converted(TqzMeasurementUnit unit, const core::TqzPoint& p, const char* what) {
    return {Checked(ConvertToPDFUnit(unit, p.FX), what), Checked(ConvertToPDFUnit(unit, p.FY), what)};
}

// Pen, brush and opacity of a shape, checked.
struct ShapeStyle {
    platform::TColor Stroke = 0;
    // Fill stays clNone for every shape that is not a TqzClosedShapeWatermark.
    platform::TColor Fill = platform::clNone;
    double PenWidth = 1;
    int32_t StrokeOpacity = 100;
    int32_t FillOpacity = 100;
};

ShapeStyle StyleOf(const TqzShapeWatermark& shape) {
    ShapeStyle style;
    style.Stroke = shape.GetStrokeColor();
    style.PenWidth = Checked(shape.GetPenWidth(), "pen width");
    // Checked has already ruled out NaN, so this comparison catches every negative width.
    if (style.PenWidth < 0) throw ExInvalidDrawing("The stamp's pen width (" + Number(style.PenWidth) + ") is negative");
    style.StrokeOpacity = shape.GetOpacityStroke();
    // Only closed shapes carry a fill colour and a fill opacity; open shapes keep clNone and 100.
    if (const auto* closed = dynamic_cast<const TqzClosedShapeWatermark*>(&shape)) {
        style.Fill = closed->GetFillcolor();
        style.FillOpacity = closed->GetOpacityFill();
    }
    return style;
}

// A closed path (circle, ellipse, polygon) in points from the page's top.
struct ClosedPath {
    ShapePoint Start;
    // Each entry is one cubic Bézier segment that continues from the previous segment's end point.
    std::vector<std::array<ShapePoint, 3>> Curves;  // control, control, end
    std::vector<ShapePoint> Lines;
};

ClosedPath EllipsePath(ShapePoint c, double rx, double ry) {
    const double k = kCircleControl;
    ClosedPath path;
    path.Start = {c.X, c.Y + ry};
    path.Curves = {{{{c.X + k * rx, c.Y + ry}, {c.X + rx, c.Y + k * ry}, {c.X + rx, c.Y}}},
                   {{{c.X + rx, c.Y - k * ry}, {c.X + k * rx, c.Y - ry}, {c.X, c.Y - ry}}},
                   {{{c.X - k * rx, c.Y - ry}, {c.X - rx, c.Y - k * ry}, {c.X - rx, c.Y}}},
                   {{{c.X - rx, c.Y + k * ry}, {c.X - k * rx, c.Y + ry}, {c.X, c.Y + ry}}}};
    return path;
}

ClosedPath PolygonPath(ShapePoint c, int32_t sides, double sideLength) {
    // Fewer than three sides cannot enclose an area. The upper bound caps how many points Lines
    // can hold.
    if (sides < 3 || sides > kMaxPolygonSides) {
        throw ExInvalidDrawing("A polygon stamp needs 3 to " + std::to_string(kMaxPolygonSides) + " sides, not " +
                               std::to_string(sides));
    }
    const double pi = std::acos(-1.0);
    // Each side subtends 2π/n at the centre, so the circumradius is s / (2 sin(π/n)). A square
    // with sides of 10 gets r = 10 / (2 × 0.7071) ≈ 7.07.
    const double radius = sideLength / 2 / std::sin(pi / sides);
    const auto vertex = [&](int32_t i) {
        // Vertex 0 sits at angle π/2 and y is subtracted, so it lies at (c.X, c.Y - radius). The
        // following vertices step by 2π/n.
        const double theta = 2 * pi * i / sides + pi / 2;
        return ShapePoint{c.X + radius * std::cos(theta), c.Y - radius * std::sin(theta)};
    };
    ClosedPath path;
    path.Start = vertex(0);
    for (int32_t i = 1; i < sides; ++i) path.Lines.push_back(vertex(i));
    // The last line returns to the start, so the outline closes without a separate close operator.
    path.Lines.push_back(path.Start);
    return path;
}

// This runs on the finished path because derived points, such as the centre plus a radius or a
// control point, can leave the coordinate range even when every input was in range.
void CheckPath(const ClosedPath& path) {
    const auto check = [](const ShapePoint& p) {
        Checked(p.X, "point");
        Checked(p.Y, "point");
    };
    check(path.Start);
    for (const auto& curve : path.Curves) std::for_each(curve.begin(), curve.end(), check);
    std::for_each(path.Lines.begin(), path.Lines.end(), check);
}

// Pen and brush first, then the path, then the painting operator that the
// colours set call for.
void PaintClosed(TqzPDPageDrawing& d, const ClosedPath& path, const ShapeStyle& s) {
    d.SetPenWidth(s.PenWidth);
    SetOpacity(d, s.StrokeOpacity, s.FillOpacity);
    SetPen(d, s.Stroke);
    SetBrush(d, s.Fill);
    d.SetEvenOddFillMode(true);
    d.MoveTo(path.Start.X, path.Start.Y);
    for (const auto& curve : path.Curves) {
        d.CurveTo(curve[0].X, curve[0].Y, curve[1].X, curve[1].Y, curve[2].X, curve[2].Y);
    }
    for (const ShapePoint& p : path.Lines) d.LineTo(p.X, p.Y);
    // If only the fill is set, the path is only filled. If both are set, it is filled and stroked.
    // Every case without a fill is stroked.
    const bool strokeSet = s.Stroke != platform::clNone;
    const bool fillSet = s.Fill != platform::clNone;
    if (strokeSet && fillSet) {
        d.FillAndStrokePath();
    } else if (fillSet) {
        d.FillPath();
    } else {
        d.StrokePath();
    }
}

// The drawing of a shape on one page, in points.
using ShapeDraw = std::function<void(TqzPDPageDrawing&)>;

// Every unit conversion and range check runs here, once per template, so a bad template throws
// before any page is visited; the returned function only draws. An empty function means the
// template is none of the shapes handled here.
ShapeDraw PlanShape(const TqzShapeWatermark& shape, TqzMeasurementUnit unit) {
    const ShapeStyle s = StyleOf(shape);
    if (const auto* line = dynamic_cast<const TqzLineWatermarkTemplate*>(&shape)) {
        const ShapePoint a = Converted(unit, line->InitialPoint(), "point");
        const ShapePoint b = Converted(unit, line->EndPoint(), "point");
        return [s, a, b](TqzPDPageDrawing& d) {
            SetPen(d, s.Stroke);
            SetOpacity(d, s.StrokeOpacity, 100);
            d.SetPenWidth(s.PenWidth);
            d.MoveTo(a.X, a.Y);
            d.LineTo(b.X, b.Y);
            d.StrokePath();
        };
    }
    if (const auto* curve = dynamic_cast<const TqzCurveWaterMarkTemplate*>(&shape)) {
        const ShapePoint a = Converted(unit, curve->InitialPoint(), "point");
        const ShapePoint b = Converted(unit, curve->EndPoint(), "point");
        const core::TqzPoint& first = curve->FirstControlPoint();
        const core::TqzPoint& second = curve->SecondControlPoint();
        // A control point at (0,0) counts as not given. A missing first control becomes the start
        // point, and a missing second becomes the end point when the first was given.
        const bool firstGiven = first.FX != 0 || first.FY != 0;
        const ShapePoint c1 = firstGiven ? Converted(unit, first, "point") : a;
        const bool secondGiven = second.FX != 0 || second.FY != 0;
        const ShapePoint c2 = firstGiven && !secondGiven ? b : Converted(unit, second, "point");
        return [s, a, b, c1, c2](TqzPDPageDrawing& d) {
            d.SetPenWidth(s.PenWidth);
            SetOpacity(d, s.StrokeOpacity, 100);
            SetPen(d, s.Stroke);
            d.MoveTo(a.X, a.Y);
            d.CurveTo(c1.X, c1.Y, c2.X, c2.Y, b.X, b.Y);
            d.StrokePath();
        };
    }
    if (const auto* rect = dynamic_cast<const TqzRectangleWatermarkTemplate*>(&shape)) {
        const ShapePoint a = Converted(unit, rect->InitialPoint(), "point");
        const ShapePoint b = Converted(unit, rect->EndPoint(), "point");
        // The rectangle always ends with FillAndStrokePath. Unlike the closed paths, it has no
        // choice of operator based on clNone.
        return [s, a, b](TqzPDPageDrawing& d) {
            SetPen(d, s.Stroke);
            SetBrush(d, s.Fill);
            SetOpacity(d, s.StrokeOpacity, s.FillOpacity);
            d.SetPenWidth(s.PenWidth);
            d.Rectangle(a.X, a.Y, b.X, b.Y);
            d.FillAndStrokePath();
        };
    }
    // Circles, ellipses and polygons share one route: a ClosedPath, then CheckPath, then
    // PaintClosed.
    ClosedPath path;
    if (const auto* circle = dynamic_cast<const TqzCircleWaterMarkTemplate*>(&shape)) {
        const double r = Checked(ConvertToPDFUnit(unit, circle->GetRadius()), "radius");
        path = EllipsePath(Converted(unit, circle->Center(), "centre"), r, r);
    } else if (const auto* ellipse = dynamic_cast<const TqzEllipseWaterMarkTemplate*>(&shape)) {
        path = EllipsePath(Converted(unit, ellipse->Center(), "centre"),
                           Checked(ConvertToPDFUnit(unit, ellipse->GetMajorRadius()), "radius"),
                           Checked(ConvertToPDFUnit(unit, ellipse->GetMinorRadius()), "radius"));
    } else if (const auto* polygon = dynamic_cast<const TqzPolygonWatermark*>(&shape)) {
        path = PolygonPath(Converted(unit, polygon->Center(), "centre"), polygon->GetNoOfSides(),
                           Checked(ConvertToPDFUnit(unit, polygon->GetSideLength()), "side length"));
    } else {
        return {};
    }
    CheckPath(path);
    // The style and the path are captured by value, so the drawing does not read the template
    // after planning.
    return [s, path = std::move(path)](TqzPDPageDrawing& d) { PaintClosed(d, path, s); };
}

}  // namespace

// ---- planning ----

document::TqzPDPage& TqzCustomPDFDocument::StampPage(int32_t pageNo) {
    // The number is range-checked against 1..GetPageCount first; a null page from FPDDoc still
    // throws EInvalidPageError.
    CheckPageNumber(pageNo, 1, GetPageCount());
    document::TqzPDPage* page = FPDDoc->GetPage(pageNo);
    if (page == nullptr) throw EInvalidPageError::Number(pageNo);
    return *page;
}

// The template's type picks the planner; a template that is none of text, image or shape adds no
// steps. shapeOverlay affects only shapes, since text and image take their overlay setting from
// the template.
void TqzCustomPDFDocument::PlanStamp(const TqzWatermarkTemplate& Template, const TqzPageNumbers& pages,
                                     bool shapeOverlay, std::vector<TqzStampStep>& steps) {
    if (const auto* text = dynamic_cast<const TqzTextWatermarkTemplate*>(&Template)) {
        PlanText(*text, pages, steps);
    } else if (const auto* image = dynamic_cast<const TqzImageWatermarkTemplate*>(&Template)) {
        PlanImage(*image, pages, steps);
    } else if (const auto* shape = dynamic_cast<const TqzShapeWatermark*>(&Template)) {
        ShapeDraw draw = PlanShape(*shape, FMeasurementUnit);
        if (!draw) return;
        // Steps go into a separate list and are appended only after every page number has passed
        // StampPage, so a bad page in the range leaves steps as it was.
        std::vector<TqzStampStep> planned;
        for (const int32_t number : pages) {
            document::TqzPDPage* page = &StampPage(number);
            // Each step captures the page pointer, the shared drawing and the overlay flag by
            // value; it switches the render mode only when overlay was asked for.
            planned.emplace_back([page, draw, shapeOverlay] {
                TqzPDPageDrawing& d = TqzPDPageDrawing::Of(*page);
                if (shapeOverlay) d.SetRenderMode(content::TRenderMode::rmOverLay);
                draw(d);
            });
        }
        steps.insert(steps.end(), planned.begin(), planned.end());
    }
}

void TqzCustomPDFDocument::PlanText(const TqzTextWatermarkTemplate& Template, const TqzPageNumbers& pages,
                                    std::vector<TqzStampStep>& steps) {
    const platform::PlatformFont& font = Template.GetFont();
    CheckFontSize(font.Size);
    CheckTextLength(Template.GetText());
    // One font record is shared by every page's step through the shared_ptr, so its encoding and
    // embedded program are set once.
    auto record = std::make_shared<content::TqzFont>(font.Name, font.Size, font.Style, font.Color);
    record->SetEncoding(Template.GetFontEncoding());
    if (Template.GetEmbedTrueTypeFonts() == TqzFontEmbedding::tfeFull) {
        platform::MemoryStream program(TrueTypeFontData(font));
        // An empty program, as when no system font file is found, leaves the record without a
        // stream.
        if (program.Size() > 0) record->SetStream(program);
    }
    // The font and length checks above have already run, so a bad template throws even when the
    // range is empty.
    if (pages.empty()) return;
    // One measuring font serves every page: the font is the same on each.
    auto measure = std::make_unique<content::TqzPD8bitFont>(FPDDoc.get(), &StampPage(pages.front()), *record);

    std::vector<TqzStampStep> planned;
    std::string measuredText;
    double width = 0, height = 0;
    bool measured = false;
    for (const int32_t number : pages) {
        document::TqzPDPage* page = &StampPage(number);
        // Placeholders are filled for each page, so the text can differ from page to page. Its
        // length is checked again because replacement can make it longer.
        std::u16string text = ReplacePlaceHolders(Template.GetText(), number);
        CheckTextLength(text);
        const std::string text8 = platform::Utf16ToCodePage(text);
        // Measuring is redone only when the converted text differs from the last measured text, so
        // a range whose pages all give the same text is measured once.
        if (!measured || text8 != measuredText) {
            std::vector<std::string> lines;
            // With control strings, the width is that of the widest line. In both cases the height
            // is one line's height times the number of lines, or times 1 when there are none.
            if (ProcessControlStrings(text8, lines)) {
                width = 0;
                for (const std::string& line : lines) width = std::max(width, measure->GetWidth(line, font));
            } else {
                width = measure->GetWidth(text8, font);
            }
            height = measure->GetHeight(text8, font) * static_cast<double>(std::max<size_t>(lines.size(), 1));
            measuredText = text8;
            measured = true;
        }
        const document::TqzPageSize size = ShownSize(*page);
        double x = 0, y = 0;
        // With FFlag set, the template's X and Y are used with fixed offsets of 20 and 18; the
        // page size and the measured size are not used.
        if (FFlag) {
            x = Template.GetX() + 20;
            y = Template.GetY() + 18;
        } else {
            // Otherwise GetXY places the text block on the page as it is shown, using the measured
            // width and height, the unit and the angle.
            Template.GetXY(size.Width, size.Height, x, y, width, height, FMeasurementUnit, Template.GetAngle());
        }
        // The position is checked while planning, so no page is touched when any page's position
        // is out of range.
        Checked(x, "position");
        Checked(y, "position");
        // The step captures this page's text and position and copies of the template's settings,
        // so it does not read the template when it runs.
        planned.emplace_back([page, record, text = std::move(text), x, y, overlay = Template.GetOverlay(),
                              stroke = Template.GetStrokeColor(), opacity = Template.GetOpacityStroke(),
                              mode = TextRenderMode(Template.GetRenderMode()), writing = Template.GetWritingMode(),
                              angle = Template.GetAngle()] {
            TqzPDPageDrawing& d = TqzPDPageDrawing::Of(*page);
            d.SetRenderMode(overlay ? content::TRenderMode::rmOverLay : content::TRenderMode::rmUnderLay);
            SetPen(d, stroke);
            SetBrush(d, record->GetColor());
            SetOpacity(d, opacity, opacity);
            d.SetTextRenderMode(mode);
            d.TextOut(text, *record, x, y, writing, angle);
        });
    }
    // The measuring font is stored only after every page was planned; it stays alive in
    // FFontResourceList beyond this call.
    FFontResourceList.push_back(std::move(measure));
    steps.insert(steps.end(), planned.begin(), planned.end());
}

void TqzCustomPDFDocument::PlanImage(const TqzImageWatermarkTemplate& Template, const TqzPageNumbers& pages,
                                     std::vector<TqzStampStep>& steps) {
    const platform::Graphic* image = Template.GetImage();
    // A missing image, or one with a zero width or height, throws while planning.
    if (image == nullptr) throw ExInvalidDrawing("The image stamp has no image");
    if (image->GetWidth() < 1 || image->GetHeight() < 1) {
        throw ExInvalidDrawing("The stamp's image has no pixels (" + std::to_string(image->GetWidth()) + " x " +
                               std::to_string(image->GetHeight()) + ")");
    }
    // The data goes as what the image is: JPEG data as it is, a bitmap as a
    // bitmap file; the format the template names is not trusted.
    auto data = std::make_shared<std::string>();
    content::TqzOutFormat format = content::TqzOutFormat::ofBMP;
    // A JpegImage goes through as its own JPEG bytes; any other graphic is saved to a stream and
    // sent as BMP data.
    if (const auto* jpeg = dynamic_cast<const platform::JpegImage*>(image)) {
        *data = jpeg->GetData();
        format = content::TqzOutFormat::ofJPEG;
    } else {
        platform::MemoryStream stream;
        image->SaveToStream(stream);
        *data = std::move(stream.Bytes());
    }
    // A template width of 0 means the image's own pixel width, converted as pixels; any other
    // width is read in the document's unit. The height follows the same rule.
    const double width = Checked(Template.GetWidth() != 0 ? ConvertToPDFUnit(FMeasurementUnit, Template.GetWidth())
                                                          : ConvertToPDFUnit(TqzMeasurementUnit::muPixels,
                                                                             image->GetWidth()),
                                 "image width");
    const double height =
        Checked(Template.GetHeight() != 0 ? ConvertToPDFUnit(FMeasurementUnit, Template.GetHeight())
                                          : ConvertToPDFUnit(TqzMeasurementUnit::muPixels, image->GetHeight()),
                "image height");

    std::vector<TqzStampStep> planned;
    for (const int32_t number : pages) {
        document::TqzPDPage* page = &StampPage(number);
        const document::TqzPageSize size = ShownSize(*page);
        double x = 0, y = 0;
        Template.GetXY(size.Width, size.Height, x, y, width, height, FMeasurementUnit, Template.GetAngle());
        Checked(x, "position");
        Checked(y, "position");
        // All steps share the encoded data through one shared_ptr instead of each holding a copy
        // of the bytes.
        planned.emplace_back([page, data, format, x, y, width, height, overlay = Template.GetOverlay(),
                              opacity = Template.GetOpacityFill(), inLine = Template.GetInLine(),
                              angle = Template.GetAngle(), out = ImageOutFormat(Template.GetOutputImageFormat())] {
            TqzPDPageDrawing& d = TqzPDPageDrawing::Of(*page);
            d.SetRenderMode(overlay ? content::TRenderMode::rmOverLay : content::TRenderMode::rmUnderLay);
            SetOpacity(d, 100, opacity);
            // A fresh stream is made for each step, so every page reads the data from its
            // beginning.
            platform::MemoryStream stream(*data);
            d.InsertImage(x, y, stream, format, inLine, width, height, angle, out);
        });
    }
    steps.insert(steps.end(), planned.begin(), planned.end());
}

// ---- stamping ----

void TqzCustomPDFDocument::InsertWatermark(const TqzWatermarkTemplate& Template) {
    // For a document of 5 pages the range is "1-5".
    InsertWatermark(Template, "1-" + std::to_string(GetPageCount()));
}

void TqzCustomPDFDocument::InsertWatermark(const TqzWatermarkTemplate& Template, const std::string& PageRange) {
    // Without a loaded document nothing is planned. Otherwise every step is planned before the
    // first one runs, so a failed plan draws on no page.
    if (!HasLoadedDocument()) return;
    const TqzPageNumbers pages = GetPages(PageRange, GetPageCount());
    std::vector<TqzStampStep> steps;
    // true: shapes stamped through this entry are drawn as overlays.
    PlanStamp(Template, pages, true, steps);
    for (const TqzStampStep& step : steps) step();
}

// Single-page stamps pass false, so shapes keep the drawing's current render mode; text and image
// still use their template's overlay setting.
void TqzCustomPDFDocument::StampOne(const TqzWatermarkTemplate& Template, int32_t PageNo) {
    if (!HasLoadedDocument()) return;
    std::vector<TqzStampStep> steps;
    PlanStamp(Template, {PageNo}, false, steps);
    for (const TqzStampStep& step : steps) step();
}

// Each typed entry goes through StampOne; the overloads differ only in the template type they
// accept.
void TqzCustomPDFDocument::AddTextWaterMark(const TqzTextWatermarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddImageWaterMark(const TqzImageWatermarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddLineWaterMark(const TqzLineWatermarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddRectangleWaterMark(const TqzRectangleWatermarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddCircleWaterMark(const TqzCircleWaterMarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddEllipseWaterMark(const TqzEllipseWaterMarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddPolygonWaterMark(const TqzPolygonWatermark& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}
void TqzCustomPDFDocument::AddCurveWaterMark(const TqzCurveWaterMarkTemplate& Template, int32_t PageNo) {
    StampOne(Template, PageNo);
}

void TqzCustomPDFDocument::MaskRect(int32_t PageNo, const TRect& Rect, platform::TColor Color) {
    // Without a document there is no page to check the number against, and
    // marks grown from an unchecked number could ask for any memory.
    if (!HasLoadedDocument()) return;
    document::TqzPDPage& page = StampPage(PageNo);
    // All four sides are converted and checked before the page's drawing is touched.
    const double left = Checked(ConvertToPDFUnit(FMeasurementUnit, Rect.Left), "rectangle");
    const double top = Checked(ConvertToPDFUnit(FMeasurementUnit, Rect.Top), "rectangle");
    const double right = Checked(ConvertToPDFUnit(FMeasurementUnit, Rect.Right), "rectangle");
    const double bottom = Checked(ConvertToPDFUnit(FMeasurementUnit, Rect.Bottom), "rectangle");
    TqzPDPageDrawing& d = TqzPDPageDrawing::Of(page);
    d.SetRenderMode(content::TRenderMode::rmOverLay);
    SetBrush(d, ColorToRGB(Color));
    d.Rectangle(left, top, right, bottom);
    d.FillPath();
    // FNeedsRedraw is indexed by page number and grows on demand. Masking page 7 when the vector
    // holds 3 entries resizes it to 8; this method never sets entry 0.
    if (FNeedsRedraw.size() <= static_cast<size_t>(PageNo)) FNeedsRedraw.resize(static_cast<size_t>(PageNo) + 1);
    FNeedsRedraw[static_cast<size_t>(PageNo)] = true;
    // The change notice is sent after the drawing and the redraw flag are in place.
    DoDocumentChanged(kPageMaskedMessage);
}

void TqzCustomPDFDocument::AddThumbnail(int32_t Page, const platform::Graphic* Image) {
    if (!HasLoadedDocument()) return;
    document::TqzPDPage& page = StampPage(Page);
    platform::Bitmap pixels;
    // Only bitmaps and JPEGs are accepted. Both are converted to 24-bit pixels, so each pixel
    // gives three 8-bit samples.
    if (const auto* bitmap = dynamic_cast<const platform::Bitmap*>(Image)) {
        if (bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1) throw ExInvalidDrawing("The thumbnail has no pixels");
        pixels = bitmap->Converted(platform::TPixelFormat::pf24bit);
    } else if (const auto* jpeg = dynamic_cast<const platform::JpegImage*>(Image)) {
        if (jpeg->GetWidth() < 1 || jpeg->GetHeight() < 1) throw ExInvalidDrawing("The thumbnail has no pixels");
        pixels = jpeg->ToBitmap().Converted(platform::TPixelFormat::pf24bit);
    } else {
        throw ExInvalidDrawing("A thumbnail must be a bitmap or a JPEG image");
    }
    // The thumbnail stream holds 8-bit RGB samples, rows from the top.
    std::string samples;
    const auto rowBytes = static_cast<size_t>(pixels.GetRowBytes());
    samples.reserve(rowBytes * static_cast<size_t>(pixels.GetHeight()));
    // Rows are appended from row 0 upward, in ScanLine order, with rowBytes taken from each row.
    for (int32_t row = 0; row < pixels.GetHeight(); ++row) {
        const uint8_t* line = pixels.ScanLine(row);
        samples.append(reinterpret_cast<const char*>(line), rowBytes);
    }
    page.AddThumbnail(samples, pixels.GetWidth(), pixels.GetHeight());
}

void TqzCustomPDFDocument::AddThumbnail(const std::vector<const platform::Graphic*>& Images) {
    // Images[i] goes to page i + 1. Each page number passes StampPage, so with more images than
    // pages the first one past the end throws after the earlier thumbnails were added.
    for (size_t i = 0; i < Images.size(); ++i) AddThumbnail(static_cast<int32_t>(i) + 1, Images[i]);
}

// ---- tagged text ----

void TqzExPDFDocument::TextOut(const std::u16string& HTMLStr, const std::string& PageRange, double XPos,
                               double YPos) {
    // The document's unit is saved here, and Restore's destructor puts it back on every exit,
    // including early returns and exceptions. This is needed because the method switches
    // FMeasurementUnit to pixels for the planning below.
    const TqzMeasurementUnit kept = FMeasurementUnit;
    struct Restore {
        TqzMeasurementUnit& unit;
        TqzMeasurementUnit value;
        ~Restore() { unit = value; }
    } restore{FMeasurementUnit, kept};

    // The positions are converted into pixels, because the run templates are read in pixels once
    // the unit is switched: first to PDF units, then from points to pixels.
    if (kept != TqzMeasurementUnit::muPixels) {
        XPos = core::PointsToPixels(ConvertToPDFUnit(kept, XPos));
        YPos = core::PointsToPixels(ConvertToPDFUnit(kept, YPos));
    }
    FMeasurementUnit = TqzMeasurementUnit::muPixels;
    const std::vector<TqzHtmlTextRun> runs = ParseHtmlText(HTMLStr);
    // The unit is already switched at this point; Restore puts it back on this return too.
    if (runs.empty() || !HasLoadedDocument()) return;
    const TqzPageNumbers pages = GetPages(PageRange, GetPageCount());

    TqzTextWatermarkTemplate run;
    run.SetX(XPos);
    run.SetY(YPos);
    run.SetRenderMode(TqzRenderMode::rmFill);
    run.SetOverlay(true);
    run.SetHorizPos(TqzHorizontalPosition::hpCustom);
    run.SetVertPos(TqzVerticalPosition::vpCustom);
    std::vector<TqzStampStep> steps;
    // With the runs "Hello" and "World", the second run's X is the first run's X plus the width of
    // "Hello" in the first run's font. Each run is planned on every page of the range.
    for (const TqzHtmlTextRun& next : runs) {
        // Each run starts where the one before it ended.
        if (!run.GetText().empty()) {
            run.SetX(run.GetX() +
                     content::TqzPDFont::TextSize(platform::Utf16ToCodePage(run.GetText()), run.GetFont()).Width);
        }
        run.SetFont(next.Font);
        run.SetText(next.Text);
        PlanStamp(run, pages, true, steps);
    }
    // Every run on every page is planned before any is drawn.
    for (const TqzStampStep& step : steps) step();
}

void TqzExPDFDocument::TextOut(const std::u16string& HTMLStr, double XPos, double YPos) {
    TextOut(HTMLStr, "1-" + std::to_string(GetPageCount()), XPos, YPos);
}

}  // namespace qz::component
