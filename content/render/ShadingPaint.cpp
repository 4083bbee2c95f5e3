#include "content/render/ShadingPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "content/colour/PDPattern.h"
#include "content/colour/PDTypes.h"
#include "content/render/CairoLimits.h"
#include "content/render/MeshPaint.h"

namespace qz::content {

namespace {

using Rgb = std::array<double, 3>;

cairo_matrix_t CairoMatrix(const core::TqzPDMatrix& m) {
    cairo_matrix_t out;
    cairo_matrix_init(&out, m.FM11, m.FM12, m.FM21, m.FM22, m.FDx, m.FDy);
    return out;
}

// The area the clip leaves on the device, as whole pixels; false when empty.
bool DeviceClip(cairo_t* cr, double& x0, double& y0, double& x1, double& y1) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_restore(cr);
    x0 = std::floor(x0);
    y0 = std::floor(y0);
    x1 = std::ceil(x1);
    y1 = std::ceil(y1);
    return x1 > x0 && y1 > y0;
}

void DomainOf(TqzPDShadingPattern& shading, double& t0, double& t1) {
    const std::vector<double>& domain = shading.GetDomainValues();
    t0 = domain.size() >= 2 ? domain[0] : 0;
    t1 = domain.size() >= 2 ? domain[1] : 1;
}

// Whether an axial or radial shading goes on past its start and its end.
void ExtendOf(TqzPDShadingPattern& shading, bool& start, bool& end) {
    const std::vector<bool>& extend = shading.GetExtend();
    start = !extend.empty() && extend[0];
    end = extend.size() > 1 && extend[1];
}

thread_local int64_t colourEvaluations = 0;

// Paints the device pixels of the box x0..x1 x y0..y1 (whole pixels, within
// the clip) with the pixel `pixelAt` gives the shading-space point under
// each pixel's centre; pixels it gives none stay bare. Larger boxes are
// sampled more coarsely and scaled up.
template <typename PixelAt>
void PaintSampled(cairo_t* cr, const cairo_matrix_t& toDevice, double x0, double y0, double x1, double y1,
                  PixelAt&& pixelAt) {
    if (!(x1 > x0 && y1 > y0)) return;
    const double scale =
        std::min({1.0, kMaxFunctionShadingSide / (x1 - x0), kMaxFunctionShadingSide / (y1 - y0)});
    const int width = std::max(1, static_cast<int>(std::ceil((x1 - x0) * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil((y1 - y0) * scale)));
    cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(raster) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(raster);
        return;
    }
    cairo_matrix_t fromDevice = toDevice;
    cairo_matrix_invert(&fromDevice);
    cairo_surface_flush(raster);
    unsigned char* pixels = cairo_image_surface_get_data(raster);
    const int stride = cairo_image_surface_get_stride(raster);
    for (int py = 0; py < height; ++py) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(py) * stride);
        for (int px = 0; px < width; ++px) {
            double u = x0 + (px + 0.5) / scale;
            double v = y0 + (py + 0.5) / scale;
            cairo_matrix_transform_point(&fromDevice, &u, &v);
            uint32_t pixel = 0;
            row[px] = pixelAt(u, v, pixel) ? pixel : 0;
        }
    }
    cairo_surface_mark_dirty(raster);
    // Device pixels onto the raster's: moved to the box's corner and scaled
    // down, so the pattern's matrix never stretches.
    cairo_pattern_t* source = cairo_pattern_create_for_surface(raster);
    cairo_matrix_t toRaster;
    cairo_matrix_init_translate(&toRaster, -x0, -y0);
    cairo_matrix_t scaling;
    cairo_matrix_init_scale(&scaling, scale, scale);
    cairo_matrix_multiply(&toRaster, &toRaster, &scaling);
    cairo_pattern_set_matrix(source, &toRaster);
    cairo_set_source(cr, source);
    cairo_paint(cr);
    cairo_pattern_destroy(source);
    cairo_surface_destroy(raster);
}

// ---- axial and radial ----

// A colour change between neighbouring samples that is a jump, not a ramp.
constexpr double kGradientJump = 0.1;
// Halvings that narrow a jump down to far below a device pixel.
constexpr int32_t kGradientJumpHalvings = 12;

double MaxDifference(const Rgb& a, const Rgb& b) {
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// Colour stops of the shading's function from 0 to 1 along `gradient`,
// which is set to extend as the shading asks; false when a colour cannot be
// had (nothing is to be painted then).
bool AddStops(cairo_pattern_t* gradient, TqzPDShadingPattern& shading) {
    double t0 = 0;
    double t1 = 1;
    DomainOf(shading, t0, t1);
    bool extendStart = false, extendEnd = false;
    ExtendOf(shading, extendStart, extendEnd);
    // Cairo extends both ends or neither. One end alone is extended by
    // padding with a transparent stop on the other side, placed at the same
    // offset as the end so that nothing fades in.
    if (extendEnd && !extendStart) cairo_pattern_add_color_stop_rgba(gradient, 0, 0, 0, 0, 0);
    bool ok = true;
    const auto colorAt = [&](double s, Rgb& rgb) {
        const double t = t0 + s * (t1 - t0);
        return EvaluateShadingColour(shading, &t, 1, rgb);
    };
    Rgb previous{};
    int32_t refinements = 0;
    for (int32_t i = 0; i < kShadingGradientStops && ok; ++i) {
        const double s = static_cast<double>(i) / (kShadingGradientStops - 1);
        Rgb rgb{};
        ok = colorAt(s, rgb);
        if (!ok) break;
        // A jump between two samples (a stitched band edge) is narrowed
        // down, so that it stays sharp rather than blending over a step.
        if (i > 0 && MaxDifference(previous, rgb) > kGradientJump && refinements < kShadingGradientStops) {
            ++refinements;
            double low = static_cast<double>(i - 1) / (kShadingGradientStops - 1);
            double high = s;
            Rgb lowColor = previous;
            Rgb highColor = rgb;
            for (int32_t k = 0; k < kGradientJumpHalvings && ok; ++k) {
                const double mid = (low + high) / 2;
                Rgb midColor{};
                ok = colorAt(mid, midColor);
                if (MaxDifference(lowColor, midColor) >= MaxDifference(midColor, highColor)) {
                    high = mid;
                    highColor = midColor;
                } else {
                    low = mid;
                    lowColor = midColor;
                }
            }
            cairo_pattern_add_color_stop_rgb(gradient, low, lowColor[0], lowColor[1], lowColor[2]);
            cairo_pattern_add_color_stop_rgb(gradient, high, highColor[0], highColor[1], highColor[2]);
        }
        cairo_pattern_add_color_stop_rgb(gradient, s, rgb[0], rgb[1], rgb[2]);
        previous = rgb;
    }
    if (extendStart && !extendEnd) cairo_pattern_add_color_stop_rgba(gradient, 1, 0, 0, 0, 0);
    cairo_pattern_set_extend(gradient, extendStart || extendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return ok;
}

// Paints `gradient` (taken over) with the shading's colours.
void PaintGradient(cairo_t* cr, cairo_pattern_t* gradient, TqzPDShadingPattern& shading) {
    if (AddStops(gradient, shading)) {
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(gradient);
}

// The first `count` coordinates of the shading, all finite; false when it
// has fewer or any is not.
bool FiniteCoords(TqzPDShadingPattern& shading, int32_t count) {
    if (shading.GetCoordsCount() < count) return false;
    const TqzDoubleArray& c = shading.GetCoords();
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(c[static_cast<size_t>(i)])) return false;
    }
    return true;
}

// Axes shorter than this on the device, in pixels, are widened to it about
// their middle: pixman holds a gradient's ends to 1/65536 of a pixel, so a
// span this long keeps its direction to a fraction of a percent, and a band
// edge moves by far less than a pixel.
constexpr double kMinAxisSpan = 1.0 / 256;

// An axial shading's axis on the device, as the ends (x0 y0 x1 y1) of a
// linear gradient with the device's own matrix: the shading's parallel
// bands stay parallel under any matrix that keeps them apart, however flat,
// so only their direction and spacing need placing. The start is slid along
// its band to beside (centreX, centreY), so that the gradient's coordinates
// stay small where it shows. False when the matrix lays the bands onto one
// line.
bool DeviceAxis(const cairo_matrix_t& toDevice, const TqzDoubleArray& c, double centreX, double centreY,
                std::array<double, 4>& axis) {
    double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    cairo_matrix_transform_point(&toDevice, &x0, &y0);
    cairo_matrix_transform_point(&toDevice, &x1, &y1);
    // A band runs across the axis in shading space.
    double bandX = c[1] - c[3], bandY = c[2] - c[0];
    cairo_matrix_transform_distance(&toDevice, &bandX, &bandY);
    const double length = std::hypot(bandX, bandY);
    if (!(length > 0) || !std::isfinite(length)) return false;
    bandX /= length;
    bandY /= length;
    const double normalX = -bandY, normalY = bandX;
    const double along = (centreX - x0) * bandX + (centreY - y0) * bandY;
    double startX = x0 + along * bandX, startY = y0 + along * bandY;
    double across = (x1 - x0) * normalX + (y1 - y0) * normalY;
    if (std::fabs(across) < kMinAxisSpan) {
        const double middle = across / 2;
        across = std::copysign(kMinAxisSpan, across);
        startX += (middle - across / 2) * normalX;
        startY += (middle - across / 2) * normalY;
    }
    axis = {startX, startY, startX + across * normalX, startY + across * normalY};
    return std::all_of(axis.begin(), axis.end(), [](double v) { return std::isfinite(v); });
}

void PaintAxial(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice) {
    if (!FiniteCoords(shading, 4)) return;
    const TqzDoubleArray& c = shading.GetCoords();
    // Two equal points make no shading.
    if (c[0] == c[2] && c[1] == c[3]) return;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::array<double, 4> axis{};
    if (!DeviceClip(cr, x0, y0, x1, y1) || !DeviceAxis(toDevice, c, (x0 + x1) / 2, (y0 + y1) / 2, axis)) return;
    PaintGradient(cr, cairo_pattern_create_linear(axis[0], axis[1], axis[2], axis[3]), shading);
}

// How many times more a radial shading's space may be stretched one way
// than the other and still go to Cairo as a gradient: scaled so that it
// stretches least by one, its pattern matrix then keeps its shortest entries
// to pixman's fixed point within a fraction of a percent. Flatter ones are
// sampled pixel by pixel.
constexpr double kMaxGradientAnisotropy = 64;
// Largest coordinate of the circles handed to Cairo: past 16383 Cairo
// rescales them by a factor of its own, which would undo the tangency kept
// below.
constexpr double kMaxRadialFrameCoordinate = 8192;
// Pixman holds a radial gradient's circles in 16.16 fixed point.
constexpr double kPixmanFixedOne = 65536;
// Relative difference below which the distance between the centres and the
// difference of the radii are the same number written twice: the start
// circle touches the end circle from inside.
constexpr double kTangentTolerance = 1e-9;

// The parameter of the last circle of a radial shading (coordinates `c`)
// through the point (u, v): the largest s whose circle, of a radius not
// below zero, passes through it, within 0..1 or past an extended end; false
// where none does.
bool RadialParameter(const TqzDoubleArray& c, bool extendStart, bool extendEnd, double u, double v, double& s) {
    const double cx = c[3] - c[0], cy = c[4] - c[1], dr = c[5] - c[2];
    const double px = u - c[0], py = v - c[1];
    // |p - s cd| = r0 + s dr, squared: a s^2 - 2 b s + k = 0.
    const double a = cx * cx + cy * cy - dr * dr;
    const double b = px * cx + py * cy + c[2] * dr;
    const double k = px * px + py * py - c[2] * c[2];
    const auto fits = [&](double t) {
        return std::isfinite(t) && c[2] + t * dr >= 0 && (t >= 0 || extendStart) && (t <= 1 || extendEnd);
    };
    if (a == 0) {
        s = k / (2 * b);
        return b != 0 && fits(s);
    }
    const double discriminant = b * b - a * k;
    if (discriminant < 0) return false;
    const double root = std::sqrt(discriminant);
    const double first = (b + root) / a, second = (b - root) / a;
    for (const double t : {std::max(first, second), std::min(first, second)}) {
        if (fits(t)) {
            s = t;
            return true;
        }
    }
    return false;
}

// The shading's colours at evenly spaced parameters from 0 to 1, as opaque
// Cairo pixels: sampled once for a whole raster, whatever its size.
bool ColourTable(TqzPDShadingPattern& shading, std::vector<uint32_t>& table) {
    double t0 = 0;
    double t1 = 1;
    DomainOf(shading, t0, t1);
    table.resize(static_cast<size_t>(kRadialTableSize));
    for (int32_t i = 0; i < kRadialTableSize; ++i) {
        const double t = t0 + (t1 - t0) * i / (kRadialTableSize - 1);
        Rgb rgb{};
        if (!EvaluateShadingColour(shading, &t, 1, rgb)) return false;
        table[static_cast<size_t>(i)] = OpaquePixel(rgb);
    }
    return true;
}

void PaintRadialSampled(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!DeviceClip(cr, x0, y0, x1, y1)) return;
    std::vector<uint32_t> table;
    if (!ColourTable(shading, table)) return;
    const TqzDoubleArray& c = shading.GetCoords();
    bool extendStart = false, extendEnd = false;
    ExtendOf(shading, extendStart, extendEnd);
    PaintSampled(cr, toDevice, x0, y0, x1, y1, [&](double u, double v, uint32_t& pixel) {
        double s = 0;
        if (!RadialParameter(c, extendStart, extendEnd, u, v, s)) return false;
        pixel = table[static_cast<size_t>(std::lround(std::clamp(s, 0.0, 1.0) * (kRadialTableSize - 1)))];
        return true;
    });
}

// A fixed-point number of pixman's.
double ToPixmanFixed(double v) { return std::round(v * kPixmanFixedOne) / kPixmanFixedOne; }

// The circles of a radial shading as Cairo is handed them: the start centre
// at the origin, the end centre on the x axis at `Distance`, in units of
// `Scale` shading units, all on pixman's fixed-point grid. Pixman tells a
// start circle that touches the end circle from inside (the gradient a
// cone whose edge passes through the start) by an exact zero computed from
// these numbers; rounded independently, a tangent pair would land a hair
// inside or outside, which paints the whole plane or none of the cone in
// the end colour. So the tangency the file states is kept exactly, and a
// pair that is not tangent stays on its side.
struct RadialFrame {
    double Distance = 0, R0 = 0, R1 = 0;
    cairo_matrix_t FromShading{};
};

RadialFrame FrameOf(const TqzDoubleArray& c, double scale) {
    const double dx = c[3] - c[0], dy = c[4] - c[1];
    const double distance = std::hypot(dx, dy);
    const double spread = std::fabs(c[5] - c[2]);
    const double largest = std::max({distance, c[2], c[5]});
    if (largest * scale > kMaxRadialFrameCoordinate) scale = kMaxRadialFrameCoordinate / largest;
    RadialFrame frame;
    frame.R0 = ToPixmanFixed(c[2] * scale);
    frame.R1 = ToPixmanFixed(c[5] * scale);
    frame.Distance = ToPixmanFixed(distance * scale);
    const double fixedSpread = std::fabs(frame.R1 - frame.R0);
    if (std::fabs(distance - spread) <= kTangentTolerance * std::max(distance, spread)) {
        frame.Distance = fixedSpread;
    } else if (frame.Distance == fixedSpread) {
        frame.Distance += (distance > spread ? 1 : -1) / kPixmanFixedOne;
    }
    const double ux = distance > 0 ? dx / distance : 1, uy = distance > 0 ? dy / distance : 0;
    cairo_matrix_init_translate(&frame.FromShading, -c[0], -c[1]);
    cairo_matrix_t turn;
    cairo_matrix_init(&turn, ux * scale, -uy * scale, uy * scale, ux * scale, 0, 0);
    cairo_matrix_multiply(&frame.FromShading, &frame.FromShading, &turn);
    return frame;
}

void PaintRadial(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice) {
    if (!FiniteCoords(shading, 6)) return;
    const TqzDoubleArray& c = shading.GetCoords();
    // Negative radii make no circle; two equal points make no shading.
    if (c[2] < 0 || c[5] < 0 || (c[2] == 0 && c[5] == 0)) return;
    double most = 0, least = 0;
    StretchRange(toDevice, most, least);
    if (most > least * kMaxGradientAnisotropy) {
        PaintRadialSampled(cr, shading, toDevice);
        return;
    }
    // Scaled by `least`, the frame's pattern matrix shrinks nowhere and
    // stretches by at most kMaxGradientAnisotropy.
    const RadialFrame frame = FrameOf(c, least);
    cairo_pattern_t* gradient = cairo_pattern_create_radial(0, 0, frame.R0, frame.Distance, 0, frame.R1);
    cairo_matrix_t toPattern = toDevice;
    cairo_matrix_invert(&toPattern);
    cairo_matrix_multiply(&toPattern, &toPattern, &frame.FromShading);
    cairo_pattern_set_matrix(gradient, &toPattern);
    PaintGradient(cr, gradient, shading);
}

// ---- function-based ----

void PaintFunctionBased(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& shadingToDevice) {
    const std::vector<double>& values = shading.GetDomainValues();
    // A function-based shading's domain is x0 x1 y0 y1, by default the unit square.
    double domain[4] = {0, 1, 0, 1};
    if (values.size() >= 4) std::copy_n(values.begin(), 4, domain);
    for (const double v : domain) {
        if (!std::isfinite(v)) return;
    }
    if (domain[0] == domain[1] || domain[2] == domain[3]) return;
    const cairo_matrix_t toShading = CairoMatrix(shading.GetDomainMatrix());
    if (!IsUsableMatrix(toShading)) return;
    cairo_matrix_t toDevice;
    cairo_matrix_multiply(&toDevice, &toShading, &shadingToDevice);
    if (!IsUsableMatrix(toDevice)) return;
    // The domain's corners on the device, met with the clip.
    double minX = HUGE_VAL;
    double minY = HUGE_VAL;
    double maxX = -HUGE_VAL;
    double maxY = -HUGE_VAL;
    for (const double u : {domain[0], domain[1]}) {
        for (const double v : {domain[2], domain[3]}) {
            double x = u;
            double y = v;
            cairo_matrix_transform_point(&toDevice, &x, &y);
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    double cx0 = 0;
    double cy0 = 0;
    double cx1 = 0;
    double cy1 = 0;
    if (!DeviceClip(cr, cx0, cy0, cx1, cy1)) return;
    const double lowU = std::min(domain[0], domain[1]);
    const double highU = std::max(domain[0], domain[1]);
    const double lowV = std::min(domain[2], domain[3]);
    const double highV = std::max(domain[2], domain[3]);
    PaintSampled(cr, toDevice, std::max(std::floor(minX), cx0), std::max(std::floor(minY), cy0),
                 std::min(std::ceil(maxX), cx1), std::min(std::ceil(maxY), cy1), [&](double u, double v, uint32_t& pixel) {
                     if (u < lowU || u > highU || v < lowV || v > highV) return false;
                     const double point[2] = {u, v};
                     Rgb rgb{};
                     if (!EvaluateShadingColour(shading, point, 2, rgb)) return false;
                     pixel = OpaquePixel(rgb);
                     return true;
                 });
}

// Clips to the shading's /BBox, in shading space.
void ClipToShadingBox(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice) {
    std::array<double, 4> box{};
    if (!shading.GetShadingBBox(box) || !std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); }))
        return;
    ClipToBox(cr, toDevice, box[0], box[1], box[2], box[3]);
}

}  // namespace

int64_t ShadingColourEvaluations() { return colourEvaluations; }

bool EvaluateShadingColour(TqzPDShadingPattern& shading, const double* values, int32_t count,
                           std::array<double, 3>& rgb) {
    ++colourEvaluations;
    return shading.ColorToRGB(values, count, rgb);
}

uint32_t OpaquePixel(const std::array<double, 3>& rgb) {
    const auto channel = [](double c) { return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return 0xFF000000u | channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
}

void PaintShading(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice, bool fillPath,
                  bool evenOdd) {
    if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    cairo_save(cr);
    // Painted in device pixels: the matrix places the shading's own space
    // here and never reaches Cairo as the context's or a pattern's matrix as
    // it stands.
    cairo_identity_matrix(cr);
    if (fillPath) {
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
        // The background covers the filled area the shading leaves bare.
        if (const std::vector<double>* background = shading.GetBackground()) {
            Rgb rgb{};
            if (shading.SpaceToRGB(background->data(), static_cast<int32_t>(background->size()), rgb)) {
                cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
                cairo_paint(cr);
            }
        }
    } else {
        cairo_new_path(cr);
    }
    // A singular matrix lays the whole shading onto a line: nothing shows.
    if (IsUsableMatrix(toDevice)) {
        ClipToShadingBox(cr, shading, toDevice);
        switch (shading.GetShadingPatternType()) {
            case TqzShadingPatternType::ptSHADING_TYPE_1_FUNCTION_BASED:
                PaintFunctionBased(cr, shading, toDevice);
                break;
            case TqzShadingPatternType::ptSHADING_TYPE_2_AXIAL:
                PaintAxial(cr, shading, toDevice);
                break;
            case TqzShadingPatternType::ptSHADING_TYPE_3_RADIAL:
                PaintRadial(cr, shading, toDevice);
                break;
            default:
                PaintMesh(cr, shading, toDevice);
                break;
        }
    }
    cairo_restore(cr);
}

}  // namespace qz::content
