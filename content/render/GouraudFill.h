#pragma once
// Filling Gouraud-shaded triangles into a raster of opaque pixels: the
// pieces mesh shadings are painted in. A pixel is painted when any part of
// it (its left and top borders included, its right and bottom ones not)
// lies inside the triangle, as shapes are scan-converted without
// smoothing, so triangles that share an edge leave no seam between them
// (the pixels along it are painted by both, in the same colours). Its
// colour is the triangle's colours blended at its centre (held to the
// corners' colours), stepped along each row without a division or a
// colour conversion: three channels of 0..255, or an index into a table of
// colours made once for the whole mesh.
//
// The raster borrows the pixels (a Cairo ARGB32 surface's) and the colour
// table; it owns only what it keeps of the triangle last measured.

#include <cstdint>
#include <utility>
#include <vector>

namespace qz::content {

// Widest and tallest raster filled: Cairo's image surfaces are no larger,
// and the fixed-point steps along a row stay exact to a colour step over it.
inline constexpr int32_t kMaxGouraudRasterSide = 32767;
// Longest colour table: its indices stay within 16.16 fixed point.
inline constexpr int32_t kMaxGouraudTableSize = 4096;

// A corner: its place in raster pixels (pixel x's centre at x + 0.5) and
// its channels (red, green, blue in 0..255; or a table index in C[0]).
struct TqzGouraudVertex {
    double X = 0;
    double Y = 0;
    double C[3] = {0, 0, 0};
};

class TqzGouraudRaster {
public:
    // `pixels` of `width` x `height` (each at most kMaxGouraudRasterSide),
    // `stride` pixels from one row to the next. With `table` (of
    // `tableSize` opaque pixels, 1 to kMaxGouraudTableSize) a triangle's C[0] is an index into it;
    // otherwise its channels are red, green and blue.
    TqzGouraudRaster(uint32_t* pixels, int32_t width, int32_t height, int32_t stride, const uint32_t* table = nullptr,
                     int32_t tableSize = 0);

    // Whether the raster can be filled (its sizes within bounds).
    bool Usable() const { return FPixels != nullptr; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Finds the pixels the triangle paints (work on its rows alone, no
    // pixel touched) and keeps them for FillMeasured; their number.
    int64_t Measure(const TqzGouraudVertex (&v)[3]);
    // The rows the triangle last measured spans within the raster.
    int64_t MeasuredRows() const { return static_cast<int64_t>(FSpans.size()); }
    // Paints the triangle last measured.
    void FillMeasured();
    // Measures and paints the triangle; the pixels painted.
    int64_t Fill(const TqzGouraudVertex (&v)[3]) {
        const int64_t pixels = Measure(v);
        FillMeasured();
        return pixels;
    }

private:
    uint32_t* FPixels = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FStride = 0;
    const uint32_t* FTable = nullptr;
    int32_t FTableSize = 0;
    // The triangle last measured and its pixels, row by row from
    // FFirstRow: first and end of each.
    TqzGouraudVertex FMeasured[3];
    int32_t FFirstRow = 0;
    std::vector<std::pair<int32_t, int32_t>> FSpans;
};

}  // namespace qz::content
