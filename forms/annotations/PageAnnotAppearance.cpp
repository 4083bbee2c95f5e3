// The normal appearance of a new annotation: a form XObject over the
// annotation's rectangle whose content draws the annotation's kind in page
// space (its /Matrix moves the rectangle's lower-left corner to the origin).

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/fonts/PDBuiltInFontMap.h"
#include "content/fonts/PDEncoding.h"
#include "content/fonts/qzFont.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDModelException.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/annotations/PageAnnotations.h"

namespace qz::forms {

using page_annots::Num;
using page_annots::PageBoxOf;
using page_annots::PagePoints;
using page_annots::SplitLines;
using page_annots::TqzPageBox;

namespace {

// Each finished content stream ends with this. An appearance with nothing to draw is this line end
// alone: an unknown kind, an ink list with fewer than two points, or a link without a border.
constexpr const char* kLineEnd = "\r\n";
// The resource names the contents use.
constexpr const char* kFontResource = "Helv";
// Names the graphics state that MakeAppearanceForm adds under /ExtGState, only when UsesMultiply
// is set; the highlight content selects it with gs.
constexpr const char* kBlendResource = "GS0";
// The largest side of the note and attachment icons, in points.
constexpr double kIconSize = 20.0;
// A squiggly underline stops adding waves beyond this many (a hostile width
// would otherwise make the content as long as it likes); the waves widen.
constexpr double kMaxSquiggleWaves = 2000.0;
// Font sizes the free-text appearance draws with: a size outside (zero, a
// negative or absurd record) is held to them.
constexpr int32_t kMinFontSize = 1;
// A recorded size of 0 draws at 1, and one of 5000 draws at 1000, through the std::clamp in
// CreateFreeTextAnnotStream.
constexpr int32_t kMaxFontSize = 1000;
// Cubic Bezier handle length for a quarter ellipse, as a share of its radius.
constexpr double kEllipseHandle = 0.5522847498;

// Three numbers as Num formats them, separated by single spaces; the free text uses it for its rg
// operands.
std::string Triple(double a, double b, double c) { return Num(a) + " " + Num(b) + " " + Num(c); }

// An x y pair; every path operand in this file is written through it.
std::string Point(double x, double y) { return Num(x) + " " + Num(y); }

// A colour's components and its operator: grey "g", RGB "rg", CMYK "k"
// (upper case to stroke).
std::string ColorOperands(const TqzPDColorValue& color, bool stroke) {
    // The number of components picks the operator: 1 is grey, 4 is CMYK and any other count falls
    // to RGB.
    const std::vector<double> components = page_annots::ColorComponents(color);
    std::string text;
    for (double component : components) text += Num(component) + " ";
    const char* op = components.size() == 1 ? "g" : components.size() == 4 ? "k" : "rg";
    // Fill operators are lower case. Each result ends in a space, so pieces can be joined without
    // adding separators.
    if (!stroke) return text + op + " ";
    return text + (components.size() == 1 ? "G" : components.size() == 4 ? "K" : "RG") + " ";
}

std::string FillColor(const TqzPDColorValue& color) { return ColorOperands(color, false); }

std::string StrokeColor(const TqzPDColorValue& color) { return ColorOperands(color, true); }

// Border width, dash and stroke colour.
std::string StrokeHead(TqzPDAnnot& annot) {
    // The width from Sane is floored at zero, so a negative border width writes "0 w".
    std::string text = Num(std::max(0.0, page_annots::Sane(annot.GetBorderWidth()))) + " w ";
    // The dashed style sets a 3-on, 2-off dash with phase 0; every other style keeps the default
    // solid line.
    if (annot.GetBorderStyle() == TqzAnnotBorderStyle::absDashed) text += " [3 2] 0 d ";
    // The stroke colour is the annotation's /C colour; fills set their own colour after this head.
    return text + StrokeColor(annot.GetColor());
}

// The interior's fill colour: a grey (equal components) in the grey space
// at its own level.
std::string FillPart(const TqzPDColorValue& interior) {
    const std::vector<double> components = page_annots::ColorComponents(interior);
    // For example, RGB 0.5 0.5 0.5 writes " 0.5 g " instead of an rg triple.
    if (components.size() == 3 && components[0] == components[1] && components[1] == components[2]) {
        return " " + Num(components[0]) + " g ";
    }
    if (components.size() == 1) return " " + Num(components[0]) + " g ";
    // Any other colour uses the operator its component count picks.
    return FillColor(interior);
}

// The polygon's or polyline's path: moveto, then a lineto for each pair.
std::string PolyPath(const std::vector<double>& points) {
    std::string text;
    // The bound i + 1 < size stops at the last whole pair, so a trailing odd number is dropped and
    // an empty list gives an empty path; five numbers give two points.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        text += Point(points[i], points[i + 1]) + (i == 0 ? " m " : " l ");
    }
    return text;
}

// A closed ellipse inside the box, inset by `inset` on every side.
std::string EllipsePath(const TqzPageBox& box, double inset) {
    // The radii are floored at zero, so an inset wider than half a side collapses that axis to the
    // centre instead of turning it inside out.
    const double rx = std::max(0.0, box.Width() / 2 - inset);
    const double ry = std::max(0.0, box.Height() / 2 - inset);
    const double cx = box.Left + box.Width() / 2;
    const double cy = box.Bottom + box.Height() / 2;
    const double kx = rx * kEllipseHandle;
    const double ky = ry * kEllipseHandle;
    // The path starts at the rightmost point. Four quarter curves, each with two handles and an
    // end point, run through the top, left and bottom points and back to the start.
    std::string text = Point(cx + rx, cy) + " m ";
    text += Point(cx + rx, cy + ky) + " " + Point(cx + kx, cy + ry) + " " + Point(cx, cy + ry) + " c ";
    text += Point(cx - kx, cy + ry) + " " + Point(cx - rx, cy + ky) + " " + Point(cx - rx, cy) + " c ";
    text += Point(cx - rx, cy - ky) + " " + Point(cx - kx, cy - ry) + " " + Point(cx, cy - ry) + " c ";
    text += Point(cx + kx, cy - ry) + " " + Point(cx + rx, cy - ky) + " " + Point(cx + rx, cy) + " c ";
    return text;
}

// The square's and the stamp's rectangle: one point inside the box.
struct TqzInsetRect {
    double L, B, R, T;
};
TqzInsetRect InsetByOne(const TqzPageBox& box) {
    // For example, a box from 100 to 200 across gives L 101 and R 199, so callers draw a rectangle
    // 98 points wide.
    return {box.Left + 1, box.Bottom + 1, box.Right - 1, box.Top - 1};
}

// The quads of a markup in page space: groups of eight numbers; the
// rectangle itself when there are none.
struct TqzQuadBox {
    double Left, Bottom, Right, Top;
};
std::vector<TqzQuadBox> MarkupQuads(TqzPDMarkUpAnnot& annot, const TqzPageBox& box, double pageHeight) {
    // The quad points are turned into page space with the page height before their extents are
    // taken.
    const std::vector<double> points = PagePoints(annot.GetQuadPoints(), pageHeight);
    std::vector<TqzQuadBox> quads;
    // Only whole groups of eight numbers make a quad; a shorter remainder is ignored.
    for (size_t i = 0; i + 8 <= points.size(); i += 8) {
        // Each quad starts at its first corner, so the min/max over its four corners gives its
        // bounding box whatever order the corners come in.
        TqzQuadBox quad{points[i], points[i + 1], points[i], points[i + 1]};
        for (size_t k = i; k < i + 8; k += 2) {
            quad.Left = std::min(quad.Left, points[k]);
            quad.Right = std::max(quad.Right, points[k]);
            quad.Bottom = std::min(quad.Bottom, points[k + 1]);
            quad.Top = std::max(quad.Top, points[k + 1]);
        }
        quads.push_back(quad);
    }
    // With no whole quad, the annotation's rectangle stands in, so the markup still draws over its
    // own area.
    if (quads.empty()) quads.push_back({box.Left, box.Bottom, box.Right, box.Top});
    return quads;
}

std::string SquigglyPath(const TqzQuadBox& quad, double lineWidth) {
    const double height = quad.Top - quad.Bottom;
    const double width = quad.Right - quad.Left;
    // The wave step is an eighth of the quad's height, but at least 2 points; a 24-point-tall quad
    // steps by 3.
    double step = std::max(2.0, height / 8);
    // Too many waves widen the step. For example, a width of 10000 with a step of 2 would make
    // 5000 waves, so the step becomes 5.
    if (width / step > kMaxSquiggleWaves) step = width / kMaxSquiggleWaves;
    // The low line sits half a line width above the bottom, so the stroke's lower edge stays on
    // the quad; the high line is one step above it.
    const double low = quad.Bottom + lineWidth / 2;
    const double high = low + step;
    std::string text = Point(quad.Left, low) + " m ";
    bool up = true;
    // Each step flips between high and low. The final segment to the right edge keeps the
    // alternation, and S strokes the whole zigzag.
    for (double x = quad.Left + step; x < quad.Right; x += step, up = !up) {
        text += Point(x, up ? high : low) + " l ";
    }
    text += Point(quad.Right, up ? high : low) + " l S ";
    return text;
}

// The text's width in Helvetica at `size`, WinAnsi bytes.
double HelveticaWidth(const content::TqzBuiltInFont* font, const std::string& text, double size) {
    // Without metrics every width is 0, so centred and right-aligned lines are placed as if they
    // were empty.
    if (font == nullptr) return 0;
    double units = 0;
    for (char c : text) {
        // Each byte is mapped through the WinAnsi table to a glyph and its width is added; a width
        // that is not positive counts as zero.
        const double width = font->GetWidth(content::WinAnsiEncoding[static_cast<uint8_t>(c)]);
        units += width > 0 ? width : 0;
    }
    // Widths are in thousandths of the size: 500 units at 12 points come to 6 points.
    return units * size / 1000.0;
}

// A small icon's square at the box's top-left corner.
struct TqzIconBox {
    double X, Y, Size;
};
TqzIconBox IconBox(const TqzPageBox& box) {
    // The side is the smallest of 20, the box width and the box height, never below 0; a box 15
    // wide and 40 high gives a side of 15.
    const double size = std::max(0.0, std::min({kIconSize, box.Width(), box.Height()}));
    // Y is the square's bottom edge, one side below the top, so the icon hangs from the top-left
    // corner.
    return {box.Left, box.Top - size, size};
}

}  // namespace

// ---- the drawn kinds ----

std::string TqzPDPageAnnots::CreateSquareAnnotStream(TqzPDSquareAnnot& Annot) {
    // A hollow square is only stroked. Otherwise the fill colour follows the stroke head, and B
    // fills and strokes the same rectangle.
    const TqzInsetRect r = InsetByOne(PageBoxOf(Annot, PageHeight()));
    const bool hollow = Annot.GetTransparantInterior();
    std::string text = StrokeHead(Annot);
    if (!hollow) text += FillPart(Annot.GetInteriorColor());
    // The re operator takes x, y, width and height, so the far corner is given as differences.
    text += Point(r.L, r.B) + " " + Point(r.R - r.L, r.T - r.B) + (hollow ? " re S " : " re B ");
    return text + kLineEnd;
}

std::string TqzPDPageAnnots::CreatePolygonAnnotStream(TqzPDPolygonAnnot& Annot) {
    const bool hollow = Annot.GetTransparantInterior();
    std::string text = StrokeHead(Annot);
    if (!hollow) text += FillPart(Annot.GetInteriorColor());
    text += PolyPath(PagePoints(Annot.GetVertices(), PageHeight()));
    // The h operator closes the path back to the first vertex before it is stroked, or filled and
    // stroked.
    return text + (hollow ? " h S " : " h B ");
}

std::string TqzPDPageAnnots::CreatePolyLineAnnotStream(TqzPDPolyLineAnnot& Annot) {
    std::string text = StrokeHead(Annot);
    if (!Annot.GetTransparantInterior()) text += FillPart(Annot.GetInteriorColor());
    text += PolyPath(PagePoints(Annot.GetVertices(), PageHeight()));
    // A polyline's path stays open and is only stroked.
    return text + " S ";
}

std::string TqzPDPageAnnots::CreateLineAnnotStream(TqzPDLineAnnot& Annot) {
    const double height = PageHeight();
    std::string text = StrokeHead(Annot);
    if (!Annot.GetTransparantInterior()) text += FillPart(Annot.GetInteriorColor());
    using page_annots::Sane;
    // The end points are stored top-down and are flipped by the page height: y1 = 100 on a
    // 792-point page becomes 692.
    text += Point(Sane(Annot.GetX1()), Sane(height - Sane(Annot.GetY1()))) + " m " +
            Point(Sane(Annot.GetX2()), Sane(height - Sane(Annot.GetY2()))) + " l S ";
    return text + kLineEnd;
}

std::string TqzPDPageAnnots::CreateStampAnnotStream(TqzPDRubberStampAnnot& Annot) {
    const TqzInsetRect r = InsetByOne(PageBoxOf(Annot, PageHeight()));
    std::string text = StrokeHead(Annot);
    // The stamp draws a frame, then both diagonals, making an X across the inset box.
    text += Point(r.L, r.B) + " " + Point(r.R - r.L, r.T - r.B) + " re S ";
    text += Point(r.L, r.B) + " m " + Point(r.R, r.T) + " l S ";
    text += Point(r.R, r.B) + "  m " + Point(r.L, r.T) + " l S";
    return text + kLineEnd;
}

// ---- the kinds drawn simply ----

std::string TqzPDPageAnnots::CreateCircleAnnotStream(TqzPDCircleAnnot& Annot) {
    const TqzPageBox box = PageBoxOf(Annot, PageHeight());
    const bool hollow = Annot.GetTransparantInterior();
    std::string text = StrokeHead(Annot);
    if (!hollow) text += FillPart(Annot.GetInteriorColor());
    // The ellipse is inset by half the border width so the stroke stays inside the box; a width of
    // 4 insets it by 2.
    text += EllipsePath(box, std::max(0.0, page_annots::Sane(Annot.GetBorderWidth())) / 2);
    return text + (hollow ? "h S" : "h B") + kLineEnd;
}

std::string TqzPDPageAnnots::CreateCaretAnnotStream(TqzPDCaretAnnot& Annot) {
    const TqzPageBox box = PageBoxOf(Annot, PageHeight());
    // The caret is drawn in its colour as a fill. The triangle runs from the bottom corners up to
    // the top centre, and f fills it without a stroke.
    std::string text = FillColor(Annot.GetColor());
    text += Point(box.Left, box.Bottom) + " m " + Point(box.Left + box.Width() / 2, box.Top) + " l " +
            Point(box.Right, box.Bottom) + " l h f";
    return text + kLineEnd;
}

std::string TqzPDPageAnnots::CreateFreeTextAnnotStream(TqzPDFreeTextAnnot& Annot) {
    const TqzPageBox box = PageBoxOf(Annot, PageHeight());
    content::TqzFont& font = Annot.GetFont();
    platform::TColor color = font.GetColor();
    // A system colour is resolved to a real colour before it is split into red, green and blue.
    CheckSysColor(color);
    const double size = std::clamp(font.GetSize(), kMinFontSize, kMaxFontSize);
    const std::unique_ptr<content::TqzBuiltInFont> metrics = content::TqzBuiltInFont::MakeBuiltInFont("Helvetica");
    // The ascent comes from the Helvetica metrics, per 1000 units; 0.75 is used when those metrics
    // cannot be made.
    const double ascent = metrics != nullptr ? metrics->GetAscent() / 1000.0 : 0.75;
    constexpr double kPadding = page_annots::kFreeTextPadding;
    const double leading = size * page_annots::kFreeTextLeading;

    // q plus "re W n" clips the drawing to the box. BT opens text with the Helv resource, which
    // the form declares when UsesFont is set.
    std::string text = "q " + Point(box.Left, box.Bottom) + " " + Point(box.Width(), box.Height()) + " re W n BT /" +
                       kFontResource + " " + Num(size) + " Tf " +
                       Triple(platform::RedOf(color) / 255.0, platform::GreenOf(color) / 255.0,
                              platform::BlueOf(color) / 255.0) +
                       " rg ";
    const TqzFreeTextAllign align = Annot.GetTextAllign();
    // The first baseline is one ascent below the padded top. With the 0.75 fallback and size 12,
    // it lies 9 points plus the padding below the top.
    double baseline = box.Top - kPadding - ascent * size;
    for (const std::string& line : SplitLines(Annot.GetContents())) {
        // Lines wholly below the box are clipped away: leave them out.
        if (baseline + size < box.Bottom) break;
        const double width = HelveticaWidth(metrics.get(), line, size);
        double x = box.Left + kPadding;
        // Centred lines ignore the padding and are centred on the full box width.
        if (align == TqzFreeTextAllign::ftCentered) x = box.Left + (box.Width() - width) / 2;
        if (align == TqzFreeTextAllign::ftRightJustified) x = box.Right - kPadding - width;
        // Each line sets an absolute text matrix, so its position does not depend on the lines
        // before it; the text is escaped by EscapeLiteral.
        text += "1 0 0 1 " + Point(x, baseline) + " Tm (" + core::EscapeLiteral(line) + ") Tj ";
        // Each following line moves down by the leading, which is the size times kFreeTextLeading.
        baseline -= leading;
    }
    // ET ends the text, and Q restores the state saved by q, removing the clip.
    return text + "ET Q" + kLineEnd;
}

std::string TqzPDPageAnnots::CreateInkAnnotStream(TqzPDInkAnnot& Annot) {
    const std::vector<double> points = PagePoints(Annot.GetInkList(), PageHeight());
    // Fewer than four numbers is fewer than two points, so nothing can be stroked.
    if (points.size() < 4) return kLineEnd;
    // Round caps and joins (1 J, 1 j) are set. All ink points are joined as one path and stroked
    // once.
    return StrokeHead(Annot) + "1 J 1 j " + PolyPath(points) + "S" + kLineEnd;
}

std::string TqzPDPageAnnots::CreateMarkupAnnotStream(TqzPDMarkUpAnnot& Annot) {
    const double height = PageHeight();
    const std::vector<TqzQuadBox> quads = MarkupQuads(Annot, PageBoxOf(Annot, height), height);
    const TqzPDColorValue color = Annot.GetColor();
    const TqzPDAnnotType type = Annot.GetType();
    std::string text;
    if (type == TqzPDAnnotType::annotHighlight) {
        // A highlight selects the Multiply state and fills every quad with the colour, so the
        // marked text still shows through.
        text = "/" + std::string(kBlendResource) + " gs " + FillColor(color);
        for (const TqzQuadBox& q : quads) {
            text += Point(q.Left, q.Bottom) + " " + Point(q.Right - q.Left, q.Top - q.Bottom) + " re f ";
        }
        return text + kLineEnd;
    }
    text = StrokeColor(color);
    for (const TqzQuadBox& q : quads) {
        const double quadHeight = q.Top - q.Bottom;
        // The line width is one fourteenth of the quad height, but at least 1: a 28-point quad
        // strokes at 2.
        const double width = std::max(1.0, quadHeight / 14);
        text += Num(width) + " w ";
        if (type == TqzPDAnnotType::annotSquiggly) {
            text += SquigglyPath(q, width);
            continue;
        }
        // A strike-out runs through the middle of the quad; an underline runs one line width above
        // its bottom.
        const double y = type == TqzPDAnnotType::annotStrikeOut ? q.Bottom + quadHeight / 2 : q.Bottom + width;
        text += Point(q.Left, y) + " m " + Point(q.Right, y) + " l S ";
    }
    return text + kLineEnd;
}

std::string TqzPDPageAnnots::CreateTextAnnotStream(TqzPDTextAnnot& Annot) {
    const TqzIconBox icon = IconBox(PageBoxOf(Annot, PageHeight()));
    const double s = icon.Size;
    // The note is filled in the annotation colour and outlined in black at width 1.
    std::string text = FillColor(Annot.GetColor()) + "0 G 1 w ";
    // The square is inset by half a point, so the 1-point border stays within the icon.
    text += Point(icon.X + 0.5, icon.Y + 0.5) + " " + Point(s - 1, s - 1) + " re B ";
    // Three rules at 30, 50 and 70 percent of the height run from 20 to 80 percent of the width;
    // the single S that follows strokes them together.
    for (double share : {0.3, 0.5, 0.7}) {
        text += Point(icon.X + 0.2 * s, icon.Y + share * s) + " m " + Point(icon.X + 0.8 * s, icon.Y + share * s) +
                " l ";
    }
    return text + "S" + kLineEnd;
}

std::string TqzPDPageAnnots::CreateLinkAnnotStream(TqzPDLinkAnnot& Annot) {
    const double width = page_annots::Sane(Annot.GetBorderWidth());
    // The test !(width > 0) also catches NaN. A link without a border draws nothing.
    if (!(width > 0)) return kLineEnd;
    const TqzPageBox box = PageBoxOf(Annot, PageHeight());
    // Half is half the line width, held so the frame fits: width 4 in a 100 by 50 box gives 2, and
    // in a 3 by 3 box gives 1.5, leaving a rectangle of zero size.
    const double half = std::min({width, box.Width(), box.Height()}) / 2;
    return StrokeHead(Annot) + Point(box.Left + half, box.Bottom + half) + " " +
           Point(box.Width() - 2 * half, box.Height() - 2 * half) + " re S" + kLineEnd;
}

std::string TqzPDPageAnnots::CreateFileAttachmentAnnotStream(TqzPDFileAttachmentAnnot& Annot) {
    // A push pin: a round head in the icon colour and a needle.
    const TqzIconBox icon = IconBox(PageBoxOf(Annot, PageHeight()));
    const double s = icon.Size;
    // The pin head occupies 40 to 95 percent of the icon side, in its upper right.
    const TqzPageBox head{icon.X + 0.4 * s, icon.Y + 0.4 * s, icon.X + 0.95 * s, icon.Y + 0.95 * s};
    std::string text = FillColor(Annot.GetIconColor()) + "0 G 1 w " + EllipsePath(head, 0.5) + "h B ";
    // The needle runs from the icon centre down to the lower left, at 10 percent of the side.
    text += Point(icon.X + 0.5 * s, icon.Y + 0.5 * s) + " m " + Point(icon.X + 0.1 * s, icon.Y + 0.1 * s) + " l S";
    return text + kLineEnd;
}

// ---- the form ----

TqzAnnotAppearance TqzPDPageAnnots::BuildAppearance(TqzPDAnnot& AAnnot) {
    TqzAnnotAppearance appearance;
    // The casts are tried in this order and the first that succeeds picks the drawing; any other
    // kind gets an empty content.
    if (auto* line = dynamic_cast<TqzPDLineAnnot*>(&AAnnot)) {
        appearance.Content = CreateLineAnnotStream(*line);
    } else if (auto* stamp = dynamic_cast<TqzPDRubberStampAnnot*>(&AAnnot)) {
        appearance.Content = CreateStampAnnotStream(*stamp);
    } else if (auto* note = dynamic_cast<TqzPDTextAnnot*>(&AAnnot)) {
        appearance.Content = CreateTextAnnotStream(*note);
    } else if (auto* polygon = dynamic_cast<TqzPDPolygonAnnot*>(&AAnnot)) {
        appearance.Content = CreatePolygonAnnotStream(*polygon);
    } else if (auto* freeText = dynamic_cast<TqzPDFreeTextAnnot*>(&AAnnot)) {
        appearance.Content = CreateFreeTextAnnotStream(*freeText);
        // UsesFont makes the form declare the Helv font and the Text procedure set that this
        // content needs.
        appearance.UsesFont = true;
    } else if (auto* circle = dynamic_cast<TqzPDCircleAnnot*>(&AAnnot)) {
        appearance.Content = CreateCircleAnnotStream(*circle);
    } else if (auto* markup = dynamic_cast<TqzPDMarkUpAnnot*>(&AAnnot)) {
        appearance.Content = CreateMarkupAnnotStream(*markup);
        // Only the highlight selects a graphics state, so only it asks for the Multiply state.
        appearance.UsesMultiply = markup->GetType() == TqzPDAnnotType::annotHighlight;
    } else if (auto* polyLine = dynamic_cast<TqzPDPolyLineAnnot*>(&AAnnot)) {
        appearance.Content = CreatePolyLineAnnotStream(*polyLine);
    } else if (auto* link = dynamic_cast<TqzPDLinkAnnot*>(&AAnnot)) {
        appearance.Content = CreateLinkAnnotStream(*link);
    } else if (auto* square = dynamic_cast<TqzPDSquareAnnot*>(&AAnnot)) {
        appearance.Content = CreateSquareAnnotStream(*square);
    } else if (auto* caret = dynamic_cast<TqzPDCaretAnnot*>(&AAnnot)) {
        appearance.Content = CreateCaretAnnotStream(*caret);
    } else if (auto* ink = dynamic_cast<TqzPDInkAnnot*>(&AAnnot)) {
        appearance.Content = CreateInkAnnotStream(*ink);
    } else if (auto* attachment = dynamic_cast<TqzPDFileAttachmentAnnot*>(&AAnnot)) {
        appearance.Content = CreateFileAttachmentAnnotStream(*attachment);
    } else {
        appearance.Content = kLineEnd;
    }
    return appearance;
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageAnnots::CreateNormalAppearence(TqzPDAnnot& AAnnot) {
    // The form joins the document as a new indirect object, with its font as a separate object
    // (JoinFont is true). It is marked changed so it is written, and it is referenced with
    // generation 0.
    core::TqzPDBaseObject* added = BaseDoc().AddNewObject(MakeAppearanceForm(AAnnot, BuildAppearance(AAnnot), true));
    added->SetIsChanged(true);
    return std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0);
}

std::unique_ptr<core::TqzPDStream> TqzPDPageAnnots::MakeAppearanceForm(TqzPDAnnot& AAnnot,
                                                                       TqzAnnotAppearance appearance, bool JoinFont) {
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    const TqzPageBox box = PageBoxOf(AAnnot, PageHeight());

    const auto name = [](const char* value) { return std::make_unique<core::TqzPDName>(value); };
    const auto reals = [&baseDoc](std::initializer_list<double> values) {
        auto array = std::make_unique<core::TqzPDArray>(&baseDoc);
        for (double value : values) array->Add(std::make_unique<core::TqzPDReal>(value));
        return array;
    };

    auto resources = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    auto procSet = std::make_unique<core::TqzPDArray>(&baseDoc);
    procSet->Add(name("PDF"));
    // Text is added to /ProcSet only when the content uses the font.
    if (appearance.UsesFont) procSet->Add(name("Text"));
    resources->Add("ProcSet", std::move(procSet));
    if (appearance.UsesFont) {
        auto font = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        font->Add("Type", name("Font"));
        font->Add("Subtype", name("Type1"));
        font->Add("BaseFont", name("Helvetica"));
        font->Add("Encoding", name("WinAnsiEncoding"));
        auto fonts = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        // With JoinFont, the font dictionary becomes its own indirect object referenced from
        // /Font; otherwise it is stored inline.
        if (JoinFont) {
            core::TqzPDBaseObject* added = baseDoc.AddNewObject(std::move(font));
            added->SetIsChanged(true);
            fonts->Add(kFontResource, std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0));
        } else {
            fonts->Add(kFontResource, std::move(font));
        }
        resources->Add("Font", std::move(fonts));
    }
    if (appearance.UsesMultiply) {
        auto state = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        state->Add("Type", name("ExtGState"));
        state->Add("BM", name("Multiply"));
        auto states = std::make_unique<core::TqzPDDictionary>(&baseDoc);
        states->Add(kBlendResource, std::move(state));
        resources->Add("ExtGState", std::move(states));
    }

    auto dict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    dict->Add("Type", name("XObject"));
    dict->Add("Subtype", name("Form"));
    dict->Add("FormType", std::make_unique<core::TqzPDInteger>(1));
    dict->Add("BBox", reals({box.Left, box.Bottom, box.Right, box.Top}));
    // For example, a rectangle whose lower-left corner is at 100, 200 has that corner mapped to 0,
    // 0 in the form's space.
    dict->Add("Matrix", reals({1, 0, 0, 1, -box.Left, -box.Bottom}));
    dict->Add("Resources", std::move(resources));
    // /Length is taken from the content's size before the content is moved into the stream.
    dict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(appearance.Content.size())));
    auto data = std::make_shared<core::TqzMemoryStream>(std::move(appearance.Content));
    return std::make_unique<core::TqzPDStream>(std::move(data), std::move(dict));
}

std::unique_ptr<core::TqzPDDictionary> TqzPDPageAnnots::CreateAnnotAppearanceDict(TqzPDAnnot& AAnnot) {
    auto dict = std::make_unique<core::TqzPDDictionary>(&BaseDoc());
    // Only the normal appearance (/N) is written.
    dict->Add("N", CreateNormalAppearence(AAnnot));
    return dict;
}

}  // namespace qz::forms
