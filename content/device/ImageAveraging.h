#pragma once
// Images averaged down while their rows are read: the rows of an image
// (packed bits, RGBA pixels, or a byte a pixel) summed band by band into the
// cells of a smaller picture, each cell the mean of the samples it covers,
// so that thin lines keep their share of a cell instead of vanishing
// between picked samples. Only a row of cell sums is held, never the image.
// The averaging borrows the rows it is handed and writes into the caller's
// pixels.

#include <array>
#include <cstdint>
#include <functional>

namespace qz::content {

// The first of `from` samples that cell `t` of `to` cells covers: cell t
// spans [CellStart(t), CellStart(t + 1)), at least one sample when `to` <=
// `from`.
int64_t CellStart(int64_t t, int64_t from, int64_t to);

// The rows of an image of `Width` x `Height` samples. `Next` hands out the
// next row; `Ended` says, before a row is read, whether the data has ended:
// every row from then on reads alike (the readers' 255 bytes), so it is
// summed once and counted for the rest of the image, not read row by row.
struct TqzImageRows {
    int64_t Width = 0, Height = 0;
    std::function<const uint8_t*()> Next;
    std::function<bool()> Ended;
};

// The picture the cells are written into, borrowed: `Width` x `Height`
// cells, no more each way than the image has samples, rows from the top,
// as many bytes a cell as the image's pixels have, or `Stride` bytes
// apart.
struct TqzCellPixels {
    uint8_t* Pixels = nullptr;
    int64_t Width = 0, Height = 0;
    size_t Stride = 0;
};

using TqzRgba = std::array<uint8_t, 4>;

// A bilevel image, rows of packed bits (the first sample in the most
// significant bit, each row whole bytes): each cell counts its 1 bits and
// mixes the pixels `zero` and `one` stand for by those counts, alpha their
// mean and colour their mean weighted by alpha. A `Stride` below 4 keeps
// each mixed pixel's first bytes (its grey, for two opaque greys).
void AverageBits(const TqzImageRows& rows, const TqzRgba& zero, const TqzRgba& one, const TqzCellPixels& cells);

// RGBA rows (not premultiplied): each cell's alpha is the mean of its
// pixels' and its colour their mean weighted by alpha, as a premultiplied
// average gives; `opaque` rows (alpha 255 throughout) are summed without
// the weights. Means are rounded to the nearest level.
void AverageRgba(const TqzImageRows& rows, bool opaque, const TqzCellPixels& cells);

// How the mean of a cell's bytes is rounded to a byte.
enum class TqzMeanRounding : uint8_t { Nearest, Down };

// Rows of `channels` bytes a pixel (a mask's alpha, the samples of an
// image) into as many bytes a cell (the first of the Stride): each byte the
// mean of the cell's bytes in its channel.
void AverageChannels(const TqzImageRows& rows, size_t channels, TqzMeanRounding rounding,
                     const TqzCellPixels& cells);

}  // namespace qz::content
