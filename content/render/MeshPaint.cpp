#include "content/render/MeshPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "content/colour/PDPattern.h"
#include "content/colour/PDTypes.h"
#include "content/device/DrawingBudget.h"
#include "content/render/GouraudFill.h"
#include "content/render/PaintCost.h"
#include "content/render/ShadingPaint.h"

namespace qz::content {

namespace {

using Rgb = std::array<double, 3>;
// The colour values at one corner: a parametric value, or colour components.
using Values = std::array<double, ColorMapMaxComps>;

thread_local TqzMeshWork meshWork;

struct Point {
    double X = 0;
    double Y = 0;
};
// p[i][j] of a tensor-product patch, i along u and j along v.
using Grid = std::array<std::array<Point, 4>, 4>;
using Cubic = std::array<Point, 4>;

// Where each of the 16 points of a TqzShadingPatch sits in the grid.
constexpr size_t kGridOf[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                   {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};

Grid GridOf(const TqzShadingPatch& patch) {
    Grid g{};
    for (size_t k = 0; k < (patch.HasInner ? 16u : 12u); ++k)
        g[kGridOf[k][0]][kGridOf[k][1]] = {patch.Points[2 * k], patch.Points[2 * k + 1]};
    if (!patch.HasInner) {
        // The inner points that make a tensor-product patch equal the Coons patch.
        const auto inner = [](Point c, Point n1, Point n2, Point f1, Point f2, Point m1, Point m2, Point opposite) {
            return Point{(-4 * c.X + 6 * (n1.X + n2.X) - 2 * (f1.X + f2.X) + 3 * (m1.X + m2.X) - opposite.X) / 9,
                         (-4 * c.Y + 6 * (n1.Y + n2.Y) - 2 * (f1.Y + f2.Y) + 3 * (m1.Y + m2.Y) - opposite.Y) / 9};
        };
        g[1][1] = inner(g[0][0], g[0][1], g[1][0], g[0][3], g[3][0], g[3][1], g[1][3], g[3][3]);
        g[1][2] = inner(g[0][3], g[0][2], g[1][3], g[0][0], g[3][3], g[3][2], g[1][0], g[3][0]);
        g[2][2] = inner(g[3][3], g[3][2], g[2][3], g[3][0], g[0][3], g[2][0], g[0][2], g[0][0]);
        g[2][1] = inner(g[3][0], g[3][1], g[2][0], g[3][3], g[0][0], g[0][1], g[2][3], g[0][3]);
    }
    return g;
}

// Halves a cubic at its middle; the same points whichever way round it is
// given.
void Halve(const Cubic& c, Cubic& low, Cubic& high) {
    const auto mid = [](Point a, Point b) { return Point{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    const Point a = mid(c[0], c[1]), b = mid(c[1], c[2]), d = mid(c[2], c[3]);
    const Point e = mid(a, b), f = mid(b, d);
    const Point m = mid(e, f);
    low = {c[0], a, e, m};
    high = {m, f, d, c[3]};
}

// The cubic's point at s.
Point CubicAt(const Cubic& c, double s) {
    const double a = s, b = 1 - s;
    const double w0 = b * b * b, w3 = a * a * a, w1 = 3 * a * b * b, w2 = 3 * a * a * b;
    return {c[0].X * w0 + c[1].X * w1 + c[2].X * w2 + c[3].X * w3, c[0].Y * w0 + c[1].Y * w1 + c[2].Y * w2 + c[3].Y * w3};
}

double Length(double x, double y) { return std::hypot(x, y); }

// How far a surface bends along one direction, as the largest second
// difference of its control points that way: pieces 1/n of it long stray
// from their chords by at most 3/4 of it over n^2.
double Bend(const Point& a, const Point& b, const Point& c) {
    return Length(a.X + c.X - 2 * b.X, a.Y + c.Y - 2 * b.Y);
}

// The fewest halvings (up to kMaxPatchGridLevel) after which 4^level
// reaches `need`.
int32_t LevelFor(double need) {
    int32_t level = 0;
    double reached = 1;
    while (level < kMaxPatchGridLevel && !(reached >= need)) {
        ++level;
        reached *= 4;
    }
    return level;
}

// The halvings that bring an edge's pieces within kPatchEdgeFlatness of
// it: from how far its inner control points lie off its chord, or past
// its ends along it (the edge's shape; how fast it is run along matters
// only where the colours change, which the inside's bends measure).
int32_t EdgeLevel(const Cubic& edge) {
    const double cx = edge[3].X - edge[0].X, cy = edge[3].Y - edge[0].Y;
    const double chord = Length(cx, cy);
    double off = 0;
    for (size_t i = 1; i < 3; ++i) {
        const double dx = edge[i].X - edge[0].X, dy = edge[i].Y - edge[0].Y;
        if (!(chord > 0)) {
            off = std::max(off, Length(dx, dy));
            continue;
        }
        const double along = (dx * cx + dy * cy) / chord;
        off = std::max({off, std::fabs(dx * cy - dy * cx) / chord, -along, along - chord});
    }
    return LevelFor(0.75 * off / kPatchEdgeFlatness);
}

class MeshPainter {
public:
    MeshPainter(TqzPDShadingPattern& shading, const TqzShadingMesh& mesh, const cairo_matrix_t& toDevice)
        : FShading(shading), FMesh(mesh), FToDevice(toDevice) {}
    ~MeshPainter() {
        if (FSurface != nullptr) cairo_surface_destroy(FSurface);
    }
    MeshPainter(const MeshPainter&) = delete;
    MeshPainter& operator=(const MeshPainter&) = delete;

    // Makes the raster over the part of the clip of `cr` the mesh can
    // reach, and its colour table; false when nothing can show.
    bool Prepare(cairo_t* cr);
    void PaintTriangles();
    void PaintPatches();
    // Paints what was filled through the clip of `cr`.
    void Show(cairo_t* cr);

private:
    // Left out by a bound of the mesh's own: the page says so.
    void Cut() {
        if (!FStopped) MarkDrawnInPart(TqzDrawingBound::Pieces);
        FStopped = true;
    }
    Point ToRaster(double x, double y) const {
        cairo_matrix_transform_point(&FToDevice, &x, &y);
        return {x - FOriginX, y - FOriginY};
    }
    // A corner's channels: a table index, or red, green and blue in 0..255;
    // false when the shading gives it no colour.
    bool Channels(const Values& values, double* channels);
    double Index(double t) const;
    void Triangle(TqzGouraudVertex (&v)[3]);
    bool Pay(int64_t pixels, int64_t rows);
    void Patch(const Grid& g, const Values* v, int32_t depth);
    void Cells(const Grid& g, const Values* v);

    TqzPDShadingPattern& FShading;
    const TqzShadingMesh& FMesh;
    cairo_matrix_t FToDevice;
    bool FParametric = false;
    std::vector<uint32_t> FTable;
    double FLow = 0, FHigh = 0;
    cairo_surface_t* FSurface = nullptr;
    TqzGouraudRaster FRaster{nullptr, 0, 0, 0};
    double FOriginX = 0, FOriginY = 0;
    double FMaxPatchSide = 0;
    int64_t FPixelsLeft = 0;
    int64_t FPieces = 0;
    int64_t FSplitWork = 0;
    int64_t FSplitLimit = 0;
    int64_t FColoursPaid = 0;
    int64_t FPainted = 0;
    bool FStopped = false;
    // The grid of the patch being divided, kept between patches.
    std::vector<TqzGouraudVertex> FGrid;
};

bool MeshPainter::Prepare(cairo_t* cr) {
    const TqzPixelBox clip = ClipBox(cr);
    if (clip.Empty()) return false;
    // The box of every point the mesh is drawn within (a patch lies within
    // its control points).
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    const auto grow = [&](const double* p, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            double x = p[2 * i], y = p[2 * i + 1];
            cairo_matrix_transform_point(&FToDevice, &x, &y);
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    };
    for (const TqzShadingTriangle& triangle : FMesh.Triangles) grow(triangle.Points.data(), 3);
    for (const TqzShadingPatch& patch : FMesh.Patches) grow(patch.Points.data(), patch.HasInner ? 16 : 12);
    // A pixel holds its left and top borders: one on the mesh's right or
    // bottom edge is painted.
    const TqzPixelBox box = {std::max(clip.X0, std::floor(x0)), std::max(clip.Y0, std::floor(y0)),
                             std::min(clip.X1, std::floor(x1) + 1), std::min(clip.Y1, std::floor(y1) + 1)};
    if (box.Empty() || box.X1 - box.X0 > kMaxGouraudRasterSide || box.Y1 - box.Y0 > kMaxGouraudRasterSide)
        return false;
    const auto width = static_cast<int32_t>(box.X1 - box.X0);
    const auto height = static_cast<int32_t>(box.Y1 - box.Y0);
    FOriginX = box.X0;
    FOriginY = box.Y0;
    FColoursPaid = ShadingColourEvaluations();
    FParametric = !FShading.GetFunctions().empty();
    if (FParametric) {
        // The values the mesh spans within the function's domain: values
        // past it take its ends' colours.
        const std::vector<double>& domain = FShading.GetDomainValues();
        const double t0 = domain.size() >= 2 ? domain[0] : 0, t1 = domain.size() >= 2 ? domain[1] : 1;
        FLow = HUGE_VAL;
        FHigh = -HUGE_VAL;
        for (size_t i = 0; i < FMesh.Colors.size(); i += static_cast<size_t>(FMesh.NComps)) {
            FLow = std::min(FLow, FMesh.Colors[i]);
            FHigh = std::max(FHigh, FMesh.Colors[i]);
        }
        FLow = std::clamp(FLow, std::min(t0, t1), std::max(t0, t1));
        FHigh = std::clamp(FHigh, std::min(t0, t1), std::max(t0, t1));
        if (!std::isfinite(FLow) || !std::isfinite(FHigh) || FHigh < FLow) return false;
        // No more colours than the raster has pixels.
        const auto size = static_cast<int32_t>(
            FHigh > FLow ? std::clamp<int64_t>(int64_t{width} * height, 2, kMeshColourTableSize) : 1);
        FTable.resize(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
            const double t = size > 1 ? FLow + (FHigh - FLow) * i / (size - 1) : FLow;
            Rgb rgb{};
            if (!EvaluateShadingColour(FShading, &t, 1, rgb)) return false;
            FTable[static_cast<size_t>(i)] = OpaquePixel(rgb);
        }
    } else if (FShading.HasFunctionEntry()) {
        // A function that could not be made: parametric values are no colour.
        return false;
    }
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(FSurface);
    FRaster = TqzGouraudRaster(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(FSurface)), width, height,
                               cairo_image_surface_get_stride(FSurface) / 4, FParametric ? FTable.data() : nullptr,
                               static_cast<int32_t>(FTable.size()));
    FPixelsLeft = static_cast<int64_t>(kMaxMeshOverdraw * width * height);
    FMaxPatchSide = std::max(2.0 * std::max(width, height), kMinSplitPatchSide);
    FSplitLimit = static_cast<int64_t>(FMesh.Patches.size()) + kMaxPatchSplitWork;
    return FRaster.Usable();
}

double MeshPainter::Index(double t) const {
    if (!(FHigh > FLow)) return 0;
    return std::clamp((t - FLow) / (FHigh - FLow), 0.0, 1.0) * static_cast<double>(FTable.size() - 1);
}

bool MeshPainter::Channels(const Values& values, double* channels) {
    if (FParametric) {
        channels[0] = Index(values[0]);
        return true;
    }
    Rgb rgb{};
    if (!EvaluateShadingColour(FShading, values.data(), FMesh.NComps, rgb)) return false;
    for (size_t k = 0; k < 3; ++k) channels[k] = std::clamp(rgb[k], 0.0, 1.0) * 255;
    return true;
}

// Charges a piece of `pixels` over `rows` (none for one dropped off the
// raster), with the colours made since the last piece; false when the
// budget or a bound refuses it, and the mesh stops.
bool MeshPainter::Pay(int64_t pixels, int64_t rows) {
    if (FStopped) return false;
    if (pixels > FPixelsLeft) {
        Cut();
        return false;
    }
    const int64_t colours = ShadingColourEvaluations() - FColoursPaid;
    FColoursPaid += colours;
    if (!ChargeWork(static_cast<double>(kMeshPieceWork) +
                    static_cast<double>(pixels) * static_cast<double>(kMeshPixelWork) / 1024 +
                    static_cast<double>(rows) * static_cast<double>(kMeshRowWork) / 1024 +
                    ShadingColoursWork(FShading, static_cast<double>(colours)))) {
        FStopped = true;
        return false;
    }
    FPixelsLeft -= pixels;
    return true;
}

void MeshPainter::Triangle(TqzGouraudVertex (&v)[3]) {
    if (FStopped) return;
    if (++FPieces > kMaxMeshPieces) {
        Cut();
        return;
    }
    const double x0 = std::min({v[0].X, v[1].X, v[2].X}), x1 = std::max({v[0].X, v[1].X, v[2].X});
    const double y0 = std::min({v[0].Y, v[1].Y, v[2].Y}), y1 = std::max({v[0].Y, v[1].Y, v[2].Y});
    if (!(x1 >= 0 && y1 >= 0 && x0 <= FRaster.Width() && y0 <= FRaster.Height())) {
        Pay(0, 0);
        return;
    }
    const int64_t pixels = FRaster.Measure(v);
    if (!Pay(pixels, FRaster.MeasuredRows())) return;
    FRaster.FillMeasured();
    FPainted += pixels;
    ++meshWork.Pieces;
    meshWork.Rows += FRaster.MeasuredRows();
    meshWork.Pixels += pixels;
}

void MeshPainter::PaintTriangles() {
    const auto comps = static_cast<size_t>(FMesh.NComps);
    for (const TqzShadingTriangle& triangle : FMesh.Triangles) {
        if (FStopped) return;
        TqzGouraudVertex v[3];
        bool coloured = true;
        for (size_t i = 0; i < 3 && coloured; ++i) {
            const Point p = ToRaster(triangle.Points[2 * i], triangle.Points[2 * i + 1]);
            v[i].X = p.X;
            v[i].Y = p.Y;
            Values values{};
            std::copy_n(FMesh.Colors.begin() + static_cast<std::ptrdiff_t>(triangle.Colors + static_cast<int64_t>(i * comps)),
                        comps, values.begin());
            coloured = std::isfinite(p.X) && std::isfinite(p.Y) && Channels(values, v[i].C);
        }
        if (coloured) Triangle(v);
    }
}

void MeshPainter::PaintPatches() {
    const auto comps = static_cast<size_t>(FMesh.NComps);
    for (const TqzShadingPatch& patch : FMesh.Patches) {
        if (FStopped) return;
        Grid g = GridOf(patch);
        bool finite = true;
        for (auto& row : g) {
            for (Point& p : row) {
                p = ToRaster(p.X, p.Y);
                finite = finite && std::isfinite(p.X) && std::isfinite(p.Y);
            }
        }
        if (!finite) continue;
        Values v[4]{};
        for (size_t k = 0; k < 4; ++k) {
            std::copy_n(FMesh.Colors.begin() + static_cast<std::ptrdiff_t>(patch.Colors + static_cast<int64_t>(k * comps)),
                        comps, v[k].begin());
        }
        Patch(g, v, 0);
    }
}

// A patch (in raster pixels) with the values of its corners p00 p03 p33
// p30: dropped off the raster, halved while far larger than the raster,
// else divided into cells.
void MeshPainter::Patch(const Grid& g, const Values* v, int32_t depth) {
    if (FStopped) return;
    if (++FSplitWork > FSplitLimit) {
        Cut();
        return;
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const auto& row : g) {
        for (const Point& p : row) {
            x0 = std::min(x0, p.X);
            y0 = std::min(y0, p.Y);
            x1 = std::max(x1, p.X);
            y1 = std::max(y1, p.Y);
        }
    }
    if (!(x1 >= 0 && y1 >= 0 && x0 <= FRaster.Width() && y0 <= FRaster.Height())) {
        Pay(0, 0);
        return;
    }
    if (std::max(x1 - x0, y1 - y0) <= FMaxPatchSide || depth >= kMaxPatchSplitDepth) {
        Cells(g, v);
        return;
    }
    // Split along j (each row i), then along i (each column j).
    Grid lowJ{}, highJ{};
    for (size_t i = 0; i < 4; ++i) Halve(g[i], lowJ[i], highJ[i]);
    Grid parts[4]{};  // (low i, low j), (high i, low j), (low i, high j), (high i, high j)
    for (size_t j = 0; j < 4; ++j) {
        for (size_t half = 0; half < 2; ++half) {
            const Grid& source = half == 0 ? lowJ : highJ;
            const Cubic column = {source[0][j], source[1][j], source[2][j], source[3][j]};
            Cubic first{}, second{};
            Halve(column, first, second);
            for (size_t i = 0; i < 4; ++i) {
                parts[2 * half][i][j] = first[i];
                parts[2 * half + 1][i][j] = second[i];
            }
        }
    }
    const int32_t comps = FMesh.NComps;
    // Values at (a along i, b along j), bilinear in the corners.
    const auto at = [&](double a, double b) {
        Values out{};
        for (size_t i = 0; i < static_cast<size_t>(comps); ++i)
            out[i] = v[0][i] * (1 - a) * (1 - b) + v[1][i] * (1 - a) * b + v[2][i] * a * b + v[3][i] * a * (1 - b);
        return out;
    };
    // Where a patch folds over itself, higher v paints over lower, then
    // higher u over lower.
    const double spans[4][2] = {{0, 0}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}};
    for (size_t k = 0; k < 4; ++k) {
        const double a = spans[k][0];
        const double b = spans[k][1];
        const Values sub[4] = {at(a, b), at(a, b + 0.5), at(a + 0.5, b + 0.5), at(a + 0.5, b)};
        Patch(parts[k], sub, depth + 1);
    }
}

// Divides a patch into a grid of 2^levelU x 2^levelV cells, each filled as
// two triangles: fine enough that its edges stray from the cells' sides by
// less than kPatchEdgeFlatness, and that its colours, blended across each
// cell's two triangles, stray from its own by less than a colour step.
void MeshPainter::Cells(const Grid& g, const Values* v) {
    double corner[4][3]{};
    for (size_t k = 0; k < 4; ++k) {
        if (!Channels(v[k], corner[k])) return;
    }
    int32_t levelU = std::max(EdgeLevel({g[0][0], g[1][0], g[2][0], g[3][0]}), EdgeLevel({g[0][3], g[1][3], g[2][3], g[3][3]}));
    int32_t levelV = std::max(EdgeLevel(g[0]), EdgeLevel(g[3]));
    // One colour step: of 0..255, or of the values the table spans.
    const double step = FParametric ? static_cast<double>(FTable.size() - 1) / 255 : 1;
    const int32_t channels = FParametric ? 1 : 3;
    double spread = 0, colourTwist = 0;
    for (int32_t k = 0; k < channels; ++k) {
        const double low = std::min({corner[0][k], corner[1][k], corner[2][k], corner[3][k]});
        const double high = std::max({corner[0][k], corner[1][k], corner[2][k], corner[3][k]});
        spread = std::max(spread, high - low);
        // A cell's two triangles blend its colours linearly, where the patch
        // blends them bilinearly: they part by its twist over the cells.
        colourTwist = std::max(colourTwist, std::fabs(corner[0][k] + corner[2][k] - corner[1][k] - corner[3][k]) / 4);
    }
    // Colours made from blended components stray from the blend of the
    // corners' colours where the colour space is not linear.
    double colourBend = 0;
    const auto comps = static_cast<size_t>(FMesh.NComps);
    if (!FParametric) {
        Values centre{};
        for (size_t i = 0; i < comps; ++i) centre[i] = (v[0][i] + v[1][i] + v[2][i] + v[3][i]) / 4;
        double mid[3]{};
        if (!Channels(centre, mid)) return;
        for (size_t k = 0; k < 3; ++k) {
            colourBend = std::max(colourBend,
                                  std::fabs(mid[k] - (corner[0][k] + corner[1][k] + corner[2][k] + corner[3][k]) / 4));
        }
    }
    double cellsNeeded = std::max(colourTwist, colourBend) / step;
    // Where the colours change, a cell's inside placed off the patch's
    // shows them off their place: by up to a colour step, for colours that
    // change by their spread over the patch's size.
    if (spread > step) {
        double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
        double bendU = 0, bendV = 0, twist = 0;
        for (size_t a = 0; a < 4; ++a) {
            for (size_t b = 0; b < 4; ++b) {
                x0 = std::min(x0, g[a][b].X);
                x1 = std::max(x1, g[a][b].X);
                y0 = std::min(y0, g[a][b].Y);
                y1 = std::max(y1, g[a][b].Y);
                if (b < 2) {
                    bendU = std::max(bendU, Bend(g[b][a], g[b + 1][a], g[b + 2][a]));
                    bendV = std::max(bendV, Bend(g[a][b], g[a][b + 1], g[a][b + 2]));
                }
                if (a < 3 && b < 3) {
                    twist = std::max(twist, Length(g[a + 1][b + 1].X - g[a + 1][b].X - g[a][b + 1].X + g[a][b].X,
                                                   g[a + 1][b + 1].Y - g[a + 1][b].Y - g[a][b + 1].Y + g[a][b].Y));
                }
            }
        }
        const double flatness = kPatchInsideFlatness * std::max(1.0, step * std::max(x1 - x0, y1 - y0) / spread);
        levelU = std::max(levelU, LevelFor(0.75 * bendU / flatness));
        levelV = std::max(levelV, LevelFor(0.75 * bendV / flatness));
        cellsNeeded = std::max(cellsNeeded, 2.25 * twist / flatness);
    }
    while (std::ldexp(1.0, levelU + levelV) < cellsNeeded &&
           (levelU < kMaxPatchGridLevel || levelV < kMaxPatchGridLevel)) {
        if (levelV < levelU ? levelV < kMaxPatchGridLevel : levelU >= kMaxPatchGridLevel) {
            ++levelV;
        } else {
            ++levelU;
        }
    }
    const int32_t nu = 1 << levelU, nv = 1 << levelV;
    FGrid.resize(static_cast<size_t>(nu + 1) * static_cast<size_t>(nv + 1));
    for (int32_t b = 0; b <= nv; ++b) {
        const double s = static_cast<double>(b) / nv;
        Cubic across{};
        for (size_t i = 0; i < 4; ++i) across[i] = CubicAt(g[i], s);
        for (int32_t a = 0; a <= nu; ++a) {
            const double r = static_cast<double>(a) / nu;
            const Point p = CubicAt(across, r);
            TqzGouraudVertex& vertex = FGrid[static_cast<size_t>(b) * static_cast<size_t>(nu + 1) + static_cast<size_t>(a)];
            vertex.X = p.X;
            vertex.Y = p.Y;
            if ((a == 0 || a == nu) && (b == 0 || b == nv)) {
                const size_t k = a == 0 ? (b == 0 ? 0 : 1) : (b == 0 ? 3 : 2);
                std::copy_n(corner[k], 3, vertex.C);
                continue;
            }
            Values blend{};
            for (size_t i = 0; i < comps; ++i) {
                blend[i] = v[0][i] * (1 - r) * (1 - s) + v[1][i] * (1 - r) * s + v[2][i] * r * s + v[3][i] * r * (1 - s);
            }
            if (!Channels(blend, vertex.C)) return;
        }
    }
    for (int32_t b = 0; b < nv && !FStopped; ++b) {
        for (int32_t a = 0; a < nu && !FStopped; ++a) {
            const size_t at = static_cast<size_t>(b) * static_cast<size_t>(nu + 1) + static_cast<size_t>(a);
            const size_t above = at + static_cast<size_t>(nu + 1);
            TqzGouraudVertex first[3] = {FGrid[at], FGrid[at + 1], FGrid[above + 1]};
            TqzGouraudVertex second[3] = {FGrid[at], FGrid[above + 1], FGrid[above]};
            Triangle(first);
            Triangle(second);
        }
    }
}

void MeshPainter::Show(cairo_t* cr) {
    if (FPainted == 0) return;
    cairo_surface_mark_dirty(FSurface);
    cairo_set_source_surface(cr, FSurface, FOriginX, FOriginY);
    cairo_paint(cr);
}

}  // namespace

void PaintMesh(cairo_t* cr, TqzPDShadingPattern& shading, const cairo_matrix_t& toDevice) {
    const TqzShadingMesh& mesh = shading.GetMesh();
    if (mesh.Triangles.empty() && mesh.Patches.empty()) return;
    if (mesh.NComps < 1 || mesh.NComps > ColorMapMaxComps) return;
    MeshPainter painter(shading, mesh, toDevice);
    if (!painter.Prepare(cr)) return;
    painter.PaintTriangles();
    painter.PaintPatches();
    painter.Show(cr);
}

TqzMeshWork MeshWorkDone() { return meshWork; }

}  // namespace qz::content
