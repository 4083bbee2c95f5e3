// Images, shadings and patterns on the rendering device.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "content/colour/ImageRaster.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDPattern.h"
#include "content/colour/PDPatternColorSpace.h"
#include "content/colour/Transfer.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDImage.h"
#include "content/render/CairoLimits.h"
#include "content/render/ImageDeviceInternal.h"
#include "content/render/PDImageDevice.h"
#include "content/render/PaintCost.h"
#include "content/render/RectilinearBoxes.h"
#include "content/render/ShadingPaint.h"
#include "content/render/TilingPaint.h"
#include "content/state/PDState.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDMatrix.h"
#include "core/PDStream.h"


namespace qz::content {

namespace {

// Frees the pixels a surface was made over, with the surface.
void FreePixels(void* pixels) { delete static_cast<std::vector<uint8_t>*>(pixels); }
cairo_user_data_key_t kPixelsKey;

// A grey raster's rows padded to `stride` bytes, in place (moved from the
// last, each to or past where it was).
void PadGreyRows(TqzImageRaster& raster, size_t stride) {
    const auto w = static_cast<size_t>(raster.Width);
    raster.RGBA.resize(stride * static_cast<size_t>(raster.Height));
    uint8_t* data = raster.RGBA.data();
    for (size_t y = static_cast<size_t>(raster.Height); y-- > 1 && stride != w;)
        std::memmove(data + y * stride, data + y * w, w);
}

// An RGBA raster's rows as Cairo's premultiplied ARGB (or, for a stencil,
// A8 alpha) rows `stride` bytes apart, in place: each row starts at or
// before its RGBA row.
void CairoRows(TqzImageRaster& raster, size_t stride) {
    const auto w = static_cast<size_t>(raster.Width);
    uint8_t* data = raster.RGBA.data();
    for (size_t y = 0; y < static_cast<size_t>(raster.Height); ++y) {
        const uint8_t* in = data + y * w * 4;
        uint8_t* row = data + y * stride;
        if (raster.IsStencil) {
            for (size_t x = 0; x < w; ++x) row[x] = in[x * 4 + 3];
            continue;
        }
        for (size_t x = 0; x < w; ++x, in += 4) {
            const uint32_t r = in[0], g = in[1], b = in[2], a = in[3];
            uint32_t pixel = 0xFF000000u | (r << 16) | (g << 8) | b;
            if (a != 255) {
                // Premultiplied, rounded: (c * a + 127) / 255.
                const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
                pixel = (a << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
            }
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
}

// The surface of a decoded raster: premultiplied ARGB, or A8 for a stencil
// (its alpha) or a grey raster (its greys), made in place in the raster's
// own pixels, which the surface takes over: the picture of a scan is held
// once, not a second time beside its raster.
std::shared_ptr<cairo_surface_t> RasterSurface(TqzImageRaster& raster) {
    const int32_t width = raster.Width, height = raster.Height;
    const cairo_format_t format = raster.IsStencil || raster.IsGrey ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0) return nullptr;
    if (raster.IsGrey) {
        PadGreyRows(raster, static_cast<size_t>(stride));
    } else if (static_cast<size_t>(stride) <= static_cast<size_t>(width) * 4) {
        CairoRows(raster, static_cast<size_t>(stride));
    } else {
        return nullptr;
    }
    auto* pixels = new std::vector<uint8_t>(std::move(raster.RGBA));
    std::shared_ptr<cairo_surface_t> surface =
        ShareSurface(cairo_image_surface_create_for_data(pixels->data(), format, width, height, stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface.get(), &kPixelsKey, pixels, FreePixels) != CAIRO_STATUS_SUCCESS) {
        surface.reset();
        delete pixels;
        return nullptr;
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Samples an image keeps per device pixel it covers, each way, when it
// lies across the pixel grid: a finer one is averaged down while it is
// decoded (so that thin lines keep their share of ink), and Cairo's filter
// only smooths the last step.
constexpr double kMaxSamplesPerPixel = 2;
// Cairo's image surfaces have at most this many pixels each way.
constexpr int32_t kMaxSurfaceSide = 32767;

// The most pixels an image's raster needs along a side that spans `span`
// device pixels.
int32_t RasterBound(double span) {
    const double bound = std::ceil(kMaxSamplesPerPixel * std::max(span, 1.0));
    return bound < kMaxSurfaceSide ? static_cast<int32_t>(bound) : kMaxSurfaceSide;
}

// A side of whole pixels as a raster bound.
int32_t PixelBound(double pixels) {
    return pixels < kMaxSurfaceSide ? std::max(1, static_cast<int32_t>(pixels)) : kMaxSurfaceSide;
}

// Where an image along the grid (upright or turned a quarter) lands: the
// whole pixels it covers, and the matrix (a, b, c, d, e, f) that takes its
// unit square onto exactly them, each side still running the way it ran.
// Drawn so, a raster averaged to that many pixels is copied one to one, as
// other renderers place scans.
struct GridPlace {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double onto[6] = {};
};

// Images cover every pixel they touch, so that the strips of a banded scan
// meet without a row squeezed between them; image masks, mostly the glyphs
// of bitmap fonts, take the nearest pixel edges, which keeps strokes as
// thin as other renderers draw them.
GridPlace PlaceOnGrid(double a, double b, double c, double d, double e, double f, bool upright, bool mask) {
    const auto span = mask ? SnapSpan : CoverSpan;
    GridPlace g;
    span(ClampPixel(e), ClampPixel(a + c + e), g.x0, g.x1);
    span(ClampPixel(f), ClampPixel(b + d + f), g.y0, g.y1);
    const double w = g.x1 - g.x0, h = g.y1 - g.y0;
    // The image's x axis runs along the device's x (upright) or its y.
    const double ax = upright ? a : c, ay = upright ? d : b;
    const double along = ax > 0 ? w : -w, down = ay > 0 ? h : -h;
    g.onto[upright ? 0 : 2] = along;
    g.onto[upright ? 3 : 1] = down;
    g.onto[4] = ax > 0 ? g.x0 : g.x1;
    g.onto[5] = ay > 0 ? g.y0 : g.y1;
    return g;
}

// Whether a cached raster of `width` x `height`, made within `made` (when
// it was reduced), suits a drawing within `wanted`: not averaged to fewer
// pixels than are wanted now (the picture would blur), not so fine that
// Cairo's filter skips samples.
bool CachedFits(int64_t width, int64_t height, bool reduced, TqzRasterBounds made, TqzRasterBounds wanted) {
    if (width > 2 * int64_t{wanted.Width} || height > 2 * int64_t{wanted.Height}) return false;
    return !reduced || (made.Width >= wanted.Width && made.Height >= wanted.Height);
}

// As pdftoppm scales images: shrunk ones are averaged; enlarged ones are
// interpolated while they grow less than four times each way (`sx`, `sy`:
// pixels per sample), and shown as blocks beyond that (unless they ask for
// /Interpolate); enlarged stencil masks always as blocks.
cairo_filter_t ImageFilter(double sx, double sy, bool stencil, bool interpolate) {
    if (sx < 1 || sy < 1) return CAIRO_FILTER_GOOD;
    if (stencil || (!interpolate && (sx >= 4 || sy >= 4))) return CAIRO_FILTER_NEAREST;
    return CAIRO_FILTER_BILINEAR;
}

bool ReadsInterpolated(TqzPDImage& Image) {
    core::TqzPDDictionary* dict = Image.GetDict();
    if (dict == nullptr) return false;
    const core::TqzPDBaseObject* interpolate = dict->LookUp("Interpolate");
    if (interpolate == nullptr) interpolate = dict->LookUp("I");
    return interpolate != nullptr && interpolate->IsBoolean() &&
           static_cast<const core::TqzPDBoolean*>(interpolate)->GetValue();
}

// Columns [left, left + width) of rows [top, top + rows) of a grey raster's
// surface as opaque ARGB.
std::shared_ptr<cairo_surface_t> GreyAsArgb(cairo_surface_t* grey, int32_t left, int32_t top, int32_t width,
                                            int32_t rows) {
    std::shared_ptr<cairo_surface_t> argb = ShareSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows));
    if (cairo_surface_status(argb.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(argb.get());
    const unsigned char* from = cairo_image_surface_get_data(grey);
    const auto fromStride = static_cast<size_t>(cairo_image_surface_get_stride(grey));
    unsigned char* to = cairo_image_surface_get_data(argb.get());
    const auto toStride = static_cast<size_t>(cairo_image_surface_get_stride(argb.get()));
    for (size_t y = 0; y < static_cast<size_t>(rows); ++y) {
        const unsigned char* in = from + (static_cast<size_t>(top) + y) * fromStride + static_cast<size_t>(left);
        auto* out = reinterpret_cast<uint32_t*>(to + y * toStride);
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) out[x] = 0xFF000000u | in[x] * 0x010101u;
    }
    cairo_surface_mark_dirty(argb.get());
    return argb;
}

// Pixels of a grey raster made ARGB at once while it is painted in bands.
constexpr int64_t kGreyBandBytes = int64_t{256} << 10;

// Paints a grey raster's surface where `whole` lays it, on device pixels one
// to one (`toDevice` takes its pixels there), a band of rows at a time made
// ARGB and clipped to the whole pixels its rows cover: each pixel is
// painted once, as by the whole raster made ARGB. Only the part under the
// clip is made: a raster drawn again and again into a small clip costs
// what it shows.
void PaintGreyBands(cairo_t* cr, cairo_surface_t* grey, cairo_pattern_t* whole, const core::TqzPDMatrix& toDevice,
                    double alpha) {
    const int32_t width = cairo_image_surface_get_width(grey), height = cairo_image_surface_get_height(grey);
    cairo_matrix_t matrix;
    cairo_pattern_get_matrix(whole, &matrix);
    // The raster's pixels under the clip's extents.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const auto& [cx, cy] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        double x = cx, y = cy;
        cairo_matrix_transform_point(&matrix, &x, &y);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const auto within = [](double v, int32_t side) { return static_cast<int32_t>(std::clamp(v, 0.0, double(side))); };
    const int32_t firstColumn = within(std::floor(left), width), endColumn = within(std::ceil(right), width);
    const int32_t firstRow = within(std::floor(top), height), endRow = within(std::ceil(bottom), height);
    const int32_t columns = endColumn - firstColumn;
    if (columns <= 0 || endRow <= firstRow) return;
    const auto rows = static_cast<int32_t>(std::clamp<int64_t>(kGreyBandBytes / (int64_t{columns} * 4), 1, height));
    for (int32_t first = firstRow; first < endRow; first += rows) {
        const int32_t count = std::min(rows, endRow - first);
        const std::shared_ptr<cairo_surface_t> band = GreyAsArgb(grey, firstColumn, first, columns, count);
        if (!band) return;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(band.get());
        cairo_matrix_t shift, onBand;
        cairo_matrix_init_translate(&shift, -firstColumn, -first);
        cairo_matrix_multiply(&onBand, &matrix, &shift);
        cairo_pattern_set_matrix(pattern, &onBand);
        cairo_pattern_set_extend(pattern, cairo_pattern_get_extend(whole));
        cairo_pattern_set_filter(pattern, cairo_pattern_get_filter(whole));
        const auto [bx0, by0, bx1, by1] =
            core::TransformedBox(toDevice, {static_cast<double>(firstColumn), static_cast<double>(first),
                                            static_cast<double>(endColumn), static_cast<double>(first + count)});
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, std::round(bx0), std::round(by0), std::round(bx1) - std::round(bx0),
                        std::round(by1) - std::round(by0));
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
    }
}

// What an image's raster is kept under: its stream; an inline image is
// not kept.
const void* KeyOf(TqzPDImage& Image) {
    return Image.GetIsInline() ? nullptr : static_cast<const void*>(Image.GetStream());
}

int64_t SurfacePixels(const std::shared_ptr<cairo_surface_t>& surface) {
    return int64_t{cairo_image_surface_get_width(surface.get())} * cairo_image_surface_get_height(surface.get());
}

// Adjusts the colours of an ARGB32 (or RGB24) surface's pixels, in place,
// through `transfer`: each colour as painted, before its coverage weighs it.
void TransferPixels(cairo_surface_t* surface, const TqzTransfer& transfer) {
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = row[x];
            const uint32_t alpha = format == CAIRO_FORMAT_RGB24 ? 255 : pixel >> 24;
            if (alpha == 0) continue;
            uint32_t out = format == CAIRO_FORMAT_RGB24 ? 0 : alpha << 24;
            for (int32_t k = 0; k < 3; ++k) {
                // Red is the highest of the colour bytes.
                const auto shift = static_cast<uint32_t>(16 - 8 * k);
                const uint32_t premultiplied = pixel >> shift & 0xFFu;
                const auto straight = static_cast<uint8_t>(std::min<uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
                out |= (static_cast<uint32_t>(transfer.Apply(k, straight)) * alpha + 127) / 255 << shift;
            }
            row[x] = out;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// A copy of an image's surface with its colours through `transfer`; the
// cached surface stays as decoded.
std::shared_ptr<cairo_surface_t> TransferredCopy(cairo_surface_t* surface, const TqzTransfer& transfer) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    std::shared_ptr<cairo_surface_t> copy =
        ShareSurface(cairo_image_surface_create(cairo_image_surface_get_format(surface), width, height));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(copy.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    TransferPixels(copy.get(), transfer);
    return copy;
}

}  // namespace

void TqzPDImageDevice::ThroughTransfer(const TqzPDState& State, const std::function<void()>& draw) {
    const TqzTransfer* transfer = State.GetTransfer();
    if (transfer == nullptr) {
        draw();
        return;
    }
    cairo_push_group(FCr);
    draw();
    cairo_pattern_t* drawn = cairo_pop_group(FCr);
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(drawn, &surface) == CAIRO_STATUS_SUCCESS) TransferPixels(surface, *transfer);
    cairo_save(FCr);
    cairo_set_source(FCr, drawn);
    cairo_paint(FCr);
    cairo_restore(FCr);
    cairo_pattern_destroy(drawn);
}

bool TqzPDImageDevice::ImageCache::Take(TqzPDImage& Image, const TqzRasterBounds& bounds, TqzRasterForm form,
                                        Entry& entry) {
    const void* key = KeyOf(Image);
    auto found = key != nullptr ? Entries.find(key) : Entries.end();
    if (found != Entries.end()) {
        const Entry& e = found->second;
        if (CachedFits(cairo_image_surface_get_width(e.Surface.get()), cairo_image_surface_get_height(e.Surface.get()),
                       e.Reduced, {e.BoundWidth, e.BoundHeight}, bounds)) {
            entry = e;
            return true;
        }
    }
    // Decoding reads every sample, however small the image is drawn.
    const double samples = static_cast<double>(Image.GetWidth()) * static_cast<double>(Image.GetHeight());
    if (!ChargePixels(samples, kImageSampleWork)) return false;
    TqzImageRaster raster;
    if (!DecodeImageRaster(Image, raster, TqzRasterSize::Finer, bounds, form) ||
        raster.Width < 1 || raster.Height < 1 ||
        raster.RGBA.size() < static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) *
                                 (raster.IsGrey ? 1 : 4)) {
        return false;
    }
    entry.Surface = RasterSurface(raster);
    if (!entry.Surface) return false;
    entry.Stencil = raster.IsStencil;
    entry.Grey = raster.IsGrey;
    entry.Fresh = true;
    entry.Reduced = raster.Reduced;
    entry.BoundWidth = bounds.Width;
    entry.BoundHeight = bounds.Height;
    entry.Interpolate = ReadsInterpolated(Image);
    // The raster made for this size replaces one made for another.
    const bool drawnBefore = found != Entries.end() || (key != nullptr && DrawnOnce.erase(key) > 0);
    if (found != Entries.end()) {
        Pixels -= SurfacePixels(found->second.Surface);
        Entries.erase(found);
    }
    const int64_t pixels = SurfacePixels(entry.Surface);
    const int64_t room = drawnBefore ? kMaxCachedPixels : kKeptAtFirstDrawingPixels;
    if (key != nullptr && Pixels + pixels > room) {
        if (!drawnBefore) DrawnOnce.insert(key);
    } else if (key != nullptr) {
        Entries[key] = entry;
        Entries[key].Fresh = false;
        Pixels += pixels;
    }
    return true;
}

void TqzPDImageDevice::ImageCache::KeepInstead(TqzPDImage& Image, const std::shared_ptr<cairo_surface_t>& grey,
                                               const std::shared_ptr<cairo_surface_t>& argb) {
    const void* key = KeyOf(Image);
    const auto found = key != nullptr ? Entries.find(key) : Entries.end();
    if (found == Entries.end() || found->second.Surface != grey) return;
    found->second.Surface = argb;
    found->second.Grey = false;
}

namespace {

// The soft mask in force, set aside for a scope and put back after.
struct MaskSetAside {
    std::shared_ptr<cairo_surface_t>& Slot;
    std::shared_ptr<cairo_surface_t> Saved;
    ~MaskSetAside() {
        if (Saved) Slot = std::move(Saved);
    }
};

}  // namespace

void TqzPDImageDevice::DrawImage(TqzPDState& State, TqzPDImage& Image) {
    if (!Ready()) return;
    DropText();
    // An image with a soft mask of its own takes that one in place of the
    // soft mask in the graphics state.
    const MaskSetAside aside{FMask, FMask && !Image.GetImageMask() && Image.GetSoftmask() != nullptr
                                        ? std::move(FMask)
                                        : nullptr};
    const Affine m = DeviceMatrix(State);
    if (!Invertible(m)) return;
    if (!FImages) FImages = std::make_unique<ImageCache>();

    const bool upright = std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9;
    const bool turned = std::fabs(m.a) < 1e-9 && std::fabs(m.d) < 1e-9;
    const bool alongGrid = upright || turned;
    const GridPlace grid = alongGrid ? PlaceOnGrid(m.a, m.b, m.c, m.d, m.e, m.f, upright, Image.GetImageMask())
                                         : GridPlace{};
    // The device pixels the image's sides span bound the samples worth
    // decoding: an image finer than its place is averaged down while it is
    // read, along the grid to exactly the pixels it covers.
    TqzRasterBounds bounds{RasterBound(std::hypot(m.a, m.b)), RasterBound(std::hypot(m.c, m.d))};
    if (alongGrid) {
        const double across = grid.x1 - grid.x0, down = grid.y1 - grid.y0;
        bounds = {PixelBound(upright ? across : down), PixelBound(upright ? down : across)};
    }
    // Greys, a byte a pixel, where the raster will lie on the pixels one to
    // one (no finer than the image): elsewhere it would be made ARGB whole
    // as it is drawn, and held twice.
    const TqzRasterForm form = alongGrid && Image.GetWidth() >= bounds.Width && Image.GetHeight() >= bounds.Height
                                   ? TqzRasterForm::GreyWherePossible
                                   : TqzRasterForm::Rgba;
    ImageCache::Entry entry;
    if (!FImages->Take(Image, bounds, form, entry)) return;
    if (!FType3->GlyphPaint(State, entry.Stencil, false, !entry.Stencil)) return;
    // The unit square the image fills, and a pixel around it.
    const auto [x0, y0, x1, y1] = core::TransformedBox({m.a, m.b, m.c, m.d, m.e, m.f}, {0, 0, 1, 1});
    FType3->NoteGlyphInk({std::floor(x0) - 1, std::floor(y0) - 1, std::ceil(x1) + 1, std::ceil(y1) + 1});

    cairo_surface_t* surface = entry.Surface.get();
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    // Its samples are put on every pixel it covers: as they are when decoded
    // for the pixels they lie on, else filtered.
    const double across = grid.x1 - grid.x0, down = grid.y1 - grid.y0;
    const bool onPixels = alongGrid && static_cast<double>(width) == (upright ? across : down) &&
                          static_cast<double>(height) == (upright ? down : across);
    const TqzTransfer* transfer = entry.Stencil ? nullptr : State.GetTransfer();
    // A grey raster drawn once, on pixels one to one, is painted in bands;
    // drawn again, filtered or through a transfer, it is made ARGB whole
    // and kept so.
    const bool inBands = entry.Grey && entry.Fresh && onPixels && transfer == nullptr;
    // Image samples (rows from the top) onto the unit square of user space,
    // which lies on the pixels it covers when it runs along the grid.
    const Affine place = alongGrid ? Affine{grid.onto[0], grid.onto[1], grid.onto[2], grid.onto[3], grid.onto[4], grid.onto[5]} : m;
    const Affine toDevice = Multiply({1.0 / width, 0, 0, -1.0 / height, 0, 1}, place);
    if (!Invertible(toDevice)) return;

    cairo_save(FCr);
    cairo_new_path(FCr);
    if (alongGrid) {
        // An image along the grid covers whole pixels.
        cairo_rectangle(FCr, grid.x0, grid.y0, grid.x1 - grid.x0, grid.y1 - grid.y0);
    } else {
        auto corner = [&](double x, double y, bool first) {
            const double px = ClampPixel(m.a * x + m.c * y + m.e);
            const double py = ClampPixel(m.b * x + m.d * y + m.f);
            if (first) {
                cairo_move_to(FCr, px, py);
            } else {
                cairo_line_to(FCr, px, py);
            }
        };
        corner(0, 0, true);
        corner(1, 0, false);
        corner(1, 1, false);
        corner(0, 1, false);
        cairo_close_path(FCr);
    }
    // In a clipping glyph the image's place joins the clip (of an image
    // mask too: its samples are not traced).
    if (TakeGlyphShape()) {
        cairo_restore(FCr);
        return;
    }
    cairo_clip(FCr);
    const int64_t perPixel = std::max(onPixels ? kBlendedPixelWork : kScaledImagePixelWork,
                                      PixelWork(FCr, Opacity(State, false), FMask != nullptr, FKnockout));
    if (PaintsCharged() && !ChargePixels(ClipBox(FCr).Pixels(), perPixel)) {
        cairo_restore(FCr);
        return;
    }
    // Made once the paint is paid for.
    std::shared_ptr<cairo_surface_t> argb, transferred;
    if (entry.Grey && !inBands) {
        argb = GreyAsArgb(surface, 0, 0, width, height);
        if (argb) FImages->KeepInstead(Image, entry.Surface, argb);
        surface = argb.get();
    }
    if (transfer != nullptr && surface != nullptr) {
        transferred = TransferredCopy(surface, *transfer);
        surface = transferred.get();
    }
    if (surface == nullptr) {
        cairo_restore(FCr);
        return;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // Samples squeezed far below a pixel (a nearly flat matrix) are widened
    // to a sliver Cairo can take; the image stays clipped to its own place,
    // so nothing shows beyond it.
    cairo_matrix_t pm = Thickened(CairoMatrix(toDevice), 1 / kMaxPatternScale);
    cairo_matrix_invert(&pm);
    cairo_pattern_set_matrix(pattern, &pm);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, ImageFilter(std::hypot(toDevice.a, toDevice.b), std::hypot(toDevice.c, toDevice.d),
                                                  entry.Stencil, entry.Interpolate));
    const bool patterned = entry.Stencil && IsPatternColour(State, false);
    Painted([&](double alpha) {
        if (patterned) {
            // A stencil filled with a pattern or shading: the pattern over
            // the image's rectangle, through the stencil.
            cairo_push_group(FCr);
            cairo_push_group(FCr);
            PatternOver(State, false, false, false);
            cairo_pop_group_to_source(FCr);
            cairo_mask(FCr, pattern);
            cairo_pop_group_to_source(FCr);
            cairo_paint_with_alpha(FCr, alpha);
        } else if (entry.Stencil) {
            SetColourSource(State, false, alpha);
            cairo_mask(FCr, pattern);
        } else if (inBands) {
            PaintGreyBands(FCr, surface, pattern,
                           {toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.e, toDevice.f}, alpha);
        } else {
            cairo_set_source(FCr, pattern);
            cairo_paint_with_alpha(FCr, alpha);
        }
    }, Opacity(State, false), 0, entry.Stencil && !patterned);
    cairo_restore(FCr);
    cairo_pattern_destroy(pattern);
}

// ---- shadings and patterns ----

void TqzPDImageDevice::ProcessShadingPattern(TqzPDState& /*State*/, TqzPDShadingPattern* AshadingPattern,
                                             const core::TqzPDMatrix& ACTM, bool /*IsSCN*/) {
    FShading = AshadingPattern;
    FShadingCTM = ACTM;
}

void TqzPDImageDevice::DoPathShade(TqzPDState& State) {
    if (!Ready()) return;
    DropText();
    TqzPDShadingPattern* shading = FShading;
    FShading = nullptr;
    if (shading == nullptr || FType3->RefusedInGlyph()) return;
    const core::TqzPDMatrix& c = FShadingCTM;
    // The shading fills the clip whatever the matrix, which only places the
    // shading's own space.
    const Affine m = Multiply({c.FM11, c.FM12, c.FM21, c.FM22, c.FDx, c.FDy}, FBase);
    if (PaintsCharged()) {
        const TqzPixelBox clip = ClipBox(FCr);
        if (!ChargePixels(clip.Pixels(), PixelWork(FCr, Opacity(State, false), FMask != nullptr, FKnockout)) ||
            !ChargeWork(ShadingColourWork(*shading, clip))) {
            return;
        }
    }
    cairo_save(FCr);
    // No path bounds it.
    cairo_new_path(FCr);
    Painted([&](double alpha) {
        if (alpha < 1) cairo_push_group(FCr);
        ThroughTransfer(State, [&] { PaintShading(FCr, *shading, CairoMatrix(m), false, false); });
        if (alpha < 1) {
            cairo_pop_group_to_source(FCr);
            cairo_paint_with_alpha(FCr, alpha);
        }
    }, Opacity(State, false), 0, false);
    cairo_restore(FCr);
}

bool TqzPDImageDevice::IsPatternColour(const TqzPDState& State, bool stroke) {
    const TqzPDColorSpace* space = stroke ? State.GetStrokeColorSpace() : State.GetFillColorSpace();
    return space != nullptr && space->GetMode() == TqzColorSpaceMode::csPattern;
}

void TqzPDImageDevice::PatternOver(TqzPDState& State, bool stroke, bool evenOdd, bool fillPath) {
    document::TqzPDPattern* chosen = stroke ? State.GetStrokePattern() : State.GetFillPattern();
    // A pattern colour without a usable pattern paints nothing.
    auto* pattern = dynamic_cast<TqzPDPattern*>(chosen);
    if (pattern == nullptr) return;
    Affine matrix{};
    if (const core::TqzPDMatrix* pm = pattern->GetMatrix()) {
        matrix = {pm->FM11, pm->FM12, pm->FM21, pm->FM22, pm->FDx, pm->FDy};
    }
    const Affine toDevice = Multiply(matrix, PatternBase());
    if (auto* shading = dynamic_cast<TqzPDShadingPattern*>(pattern)) {
        // Its pixels are charged with the path or paint it fills.
        if (PaintsCharged() &&
            !ChargeWork(ShadingColourWork(*shading, fillPath ? PathBoxWithinClip(FCr) : ClipBox(FCr)))) {
            return;
        }
        ThroughTransfer(State, [&] { PaintShading(FCr, *shading, CairoMatrix(toDevice), fillPath, evenOdd); });
        return;
    }
    auto* tiling = dynamic_cast<TqzPDTilingPattern*>(pattern);
    if (tiling == nullptr || !Invertible(toDevice)) return;
    if (!fillPath) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(FCr, &x1, &y1, &x2, &y2);
        cairo_new_path(FCr);
        cairo_rectangle(FCr, x1, y1, x2 - x1, y2 - y1);
    }
    if (tiling->GetPaintType() == 2) {
        // scn keeps an uncoloured fill pattern's colour on the pattern, SCN
        // the stroke's in the state.
        TqzRGB rgb;
        TqzColor colour = pattern->FFillColor;
        if (stroke) State.GetStrokeColor(colour);
        // The colour is in the pattern space's underlying space.
        const TqzPDColorSpace* space = stroke ? State.GetStrokeColorSpace() : State.GetFillColorSpace();
        const auto* patternSpace = dynamic_cast<const TqzPDPatternColorSpace*>(space);
        if (const TqzPDColorSpace* under = patternSpace != nullptr ? patternSpace->GetUnder() : nullptr) {
            under->GetRGB(colour, rgb);
        } else {
            rgb = {colour.Comps[0], colour.Comps[1], colour.Comps[2]};
        }
        SetSourceRGB(State, rgb, 1);
    }
    const core::TqzPDMatrix patternToDevice(toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.e, toDevice.f);
    const auto paint = [&] {
        PaintTiling(FCr, *tiling, patternToDevice,
                    TqzCellDrawer([&](cairo_t* cell, bool fine) { DrawPatternCell(*pattern, cell, fine); }), evenOdd);
    };
    // An uncoloured cell's colour went through the transfer already.
    if (tiling->GetPaintType() == 2) {
        paint();
    } else {
        ThroughTransfer(State, paint);
    }
}

bool TqzPDImageDevice::PaintPattern(TqzPDState& State, bool stroke, bool evenOdd, bool pathReady) {
    if (!IsPatternColour(State, stroke)) return false;
    const Affine m = DeviceMatrix(State);
    cairo_save(FCr);
    // The path, set first, bounds what is drawn apart under a soft mask or
    // in a knockout group.
    if (!pathReady) AppendPath(State);
    // A fill along the axes goes to Cairo as boxes; the path as given
    // comes back for what is done with it after.
    std::shared_ptr<cairo_path_t> given;
    if (!stroke && !BoxCurrentPath(evenOdd, &given)) {
        cairo_restore(FCr);
        return true;
    }
    Painted([&](double alpha) {
        if (alpha < 1) cairo_push_group(FCr);
        if (stroke) {
            // The pattern painted over the clip becomes the stroke's source;
            // painting it takes the path, which is set again.
            cairo_path_t* path = cairo_copy_path(FCr);
            cairo_push_group(FCr);
            PatternOver(State, stroke, evenOdd, false);
            cairo_pop_group_to_source(FCr);
            cairo_new_path(FCr);
            cairo_append_path(FCr, path);
            cairo_path_destroy(path);
            if (SetMatrix(m)) {
                SetStrokeStyle(State, m, !pathReady && RunsAlongGrid(State, m));
                cairo_stroke_preserve(FCr);
            }
            cairo_identity_matrix(FCr);
        } else {
            PatternOver(State, stroke, evenOdd, true);
        }
        if (alpha < 1) {
            cairo_pop_group_to_source(FCr);
            cairo_paint_with_alpha(FCr, alpha);
        }
    }, Opacity(State, stroke), stroke ? StrokeReach(State, m) : 0, false);
    cairo_restore(FCr);
    if (!pathReady || given) cairo_new_path(FCr);
    if (pathReady && given) cairo_append_path(FCr, given.get());
    return true;
}

void TqzPDImageDevice::DrawPatternCell(TqzPDPattern& pattern, cairo_t* cell, bool fine) {
    TqzPDContentStream* content = pattern.GetContent();
    if (content == nullptr || cell == nullptr) return;
    // The cell's content in pattern space: the cell's own matrix takes it
    // to the cell's pixels; no soft mask of the page acts inside it.
    TqzPDState state(72, 72, 0, nullptr);
    state.SetCTM(core::TqzPDMatrix());
    cairo_matrix_t cm;
    cairo_get_matrix(cell, &cm);
    cairo_identity_matrix(cell);
    cairo_t* savedCr = FCr;
    const Affine savedBase = FBase;
    const Affine savedSpace = FPatternSpace;
    std::shared_ptr<cairo_surface_t> savedMask = std::move(FMask);
    const bool savedKnockout = FKnockout;
    const bool savedFine = FFineCell;
    // A glyph filling with a pattern does not make the cell's content its
    // own: the cell is drawn in its own pixels.
    const TqzType3Painter::OutsideGlyph outside(*FType3);
    // The cell's context has no clip of the content's.
    const TqzClipCost clips = std::exchange(FClips, {});
    FCr = cell;
    FKnockout = false;
    FFineCell = fine;
    FBase = {cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
    FPatternSpace = {};
    Interpret(content->GetBaseObject(), content->GetDocument(), &pattern, pattern.GetResources(), state);
    FKnockout = savedKnockout;
    FFineCell = savedFine;
    FCr = savedCr;
    FClips = clips;
    FBase = savedBase;
    FPatternSpace = savedSpace;
    FMask = std::move(savedMask);
    cairo_set_matrix(cell, &cm);
}

}  // namespace qz::content
