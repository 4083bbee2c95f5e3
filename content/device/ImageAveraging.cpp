#include "content/device/ImageAveraging.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/CpuClones.h"

namespace qz::content {

namespace {

// The rows of the image averaged into rows of cells: `sumRow(sums)` adds
// the next row's share to each of the `values` sums of a row of cells, and
// `emit(cell, sums, rows)` turns a row of cells' sums, over `rows` image
// rows, into pixels. Once the data has ended, the row read then stands for
// every later one.
template <typename SumRow, typename Emit>
void AverageRows(const TqzImageRows& rows, int64_t cellRows, size_t values, SumRow sumRow, Emit emit) {
    std::vector<uint64_t> sums(values), last(values);
    int64_t read = 0;
    bool settled = false;
    for (int64_t cell = 0; cell < cellRows; ++cell) {
        const int64_t first = CellStart(cell, rows.Height, cellRows), end = CellStart(cell + 1, rows.Height, cellRows);
        std::fill(sums.begin(), sums.end(), 0);
        while (read < end) {
            if (settled) {
                const auto times = static_cast<uint64_t>(end - read);
                for (size_t i = 0; i < values; ++i) sums[i] += times * last[i];
                read = end;
                break;
            }
            if (rows.Ended()) {
                std::fill(last.begin(), last.end(), 0);
                sumRow(last.data());
                for (size_t i = 0; i < values; ++i) sums[i] += last[i];
                settled = true;
            } else {
                sumRow(sums.data());
            }
            ++read;
        }
        emit(cell, sums.data(), end - first);
    }
}

// The columns of the cells of a row: cell x spans [cols[x], cols[x + 1]).
std::vector<int64_t> CellColumns(int64_t from, int64_t to) {
    std::vector<int64_t> cols(static_cast<size_t>(to) + 1);
    for (int64_t x = 0; x <= to; ++x) cols[static_cast<size_t>(x)] = CellStart(x, from, to);
    return cols;
}

// The 1 bits of a word, in plain arithmetic: the build targets processors
// without a population-count instruction, and the library call for it cost
// a tenth of a fax page's drawing.
inline uint64_t Ones(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The 1 bits of each cell (cell x spans bits [cols[x], cols[x + 1])) of a
// packed row (most significant bit first; 8 readable bytes past its last)
// added into `ones`, `popcount` counting the bits of a word.
template <typename Popcount>
[[gnu::always_inline]] inline void CountCells(const uint8_t* row, const std::vector<int64_t>& cols, uint64_t* ones,
                                              Popcount popcount) {
    for (size_t x = 0; x + 1 < cols.size(); ++x) {
        uint64_t count = 0;
        for (int64_t from = cols[x], to = cols[x + 1]; from < to;) {
            uint64_t word;
            std::memcpy(&word, row + (from >> 3), 8);
            const auto skip = static_cast<uint32_t>(from & 7);
            word = __builtin_bswap64(word) << skip;
            const int64_t take = std::min<int64_t>(to - from, 64 - skip);
            word &= ~uint64_t{0} << (64 - take);
            count += popcount(word);
            from += take;
        }
        ones[x] += count;
    }
}

void CountCellsPlain(const uint8_t* row, const std::vector<int64_t>& cols, uint64_t* ones) {
    CountCells(row, cols, ones, Ones);
}

// Where the processor has the instruction, a word's bits are counted by it.
[[gnu::target("popcnt")]] void CountCellsWithInstruction(const uint8_t* row, const std::vector<int64_t>& cols,
                                                        uint64_t* ones) {
    CountCells(row, cols, ones, [](uint64_t x) { return static_cast<uint64_t>(__builtin_popcountll(x)); });
}

using CountCellsFunction = void (*)(const uint8_t*, const std::vector<int64_t>&, uint64_t*);

CountCellsFunction CellCounter() {
    static const CountCellsFunction counter =
        __builtin_cpu_supports("popcnt") ? CountCellsWithInstruction : CountCellsPlain;
    return counter;
}

// The mean of `n0` pixels of `zero` and `n1` of `one` into out[0..3]:
// alpha their mean, colour their mean weighted by alpha.
void MixTwo(const TqzRgba& zero, const TqzRgba& one, uint64_t n0, uint64_t n1, uint8_t* out) {
    const uint64_t w0 = n0 * zero[3], w1 = n1 * one[3], a = w0 + w1, n = n0 + n1;
    for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a == 0 ? 0 : (w0 * zero[c] + w1 * one[c] + a / 2) / a);
    out[3] = static_cast<uint8_t>((a + n / 2) / n);
}

// One RGBA row's pixels added into a row of cells' sums: k = 3 sums a cell
// for opaque rows, else 4, the colours weighted by alpha.
void SumRgba(const uint8_t* line, const std::vector<int64_t>& cols, bool opaque, uint64_t* sums) {
    const size_t k = opaque ? 3 : 4;
    for (size_t x = 0; x + 1 < cols.size(); ++x, sums += k) {
        const uint8_t* p = line + cols[x] * 4;
        const uint8_t* end = line + cols[x + 1] * 4;
        if (opaque) {
            uint64_t r = 0, g = 0, b = 0;
            for (; p < end; p += 4) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
            continue;
        }
        for (; p < end; p += 4) {
            const uint64_t a = p[3];
            sums[0] += p[0] * a;
            sums[1] += p[1] * a;
            sums[2] += p[2] * a;
            sums[3] += a;
        }
    }
}

// Adds a row of bytes into sums, or starts the sums with it; apart, so
// that the compiler knows the two never overlap and takes many bytes at a
// time.
QZ_CPU_CLONES
void AddBytes(uint16_t* __restrict sums, const uint8_t* __restrict bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) sums[i] += bytes[i];
}
QZ_CPU_CLONES
void StartSums(uint16_t* __restrict sums, const uint8_t* __restrict bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) sums[i] = bytes[i];
}

// Division of sums of bytes by one divisor over and over, by a
// multiplication: a division a value cost more than all the rest of the
// averaging. Exact where every sum of n bytes and the rounding's half fits
// 32 bits (the magic number of the 64-bit reciprocal, rounded up, leaves too
// little error to reach the next integer); cells of more samples are
// divided.
class Divider {
public:
    explicit Divider(uint64_t n) : FN(n), FMagic(n > 1 && n <= kMaxMagicSamples ? UINT64_MAX / n + 1 : 0) {}

    uint64_t operator()(uint64_t a) const { return FMagic != 0 ? Multiplied(a) : a / FN; }
    // a / n by the multiplication alone, where Exact().
    uint64_t Multiplied(uint64_t a) const {
        __extension__ using Wide = unsigned __int128;
        return static_cast<uint64_t>((static_cast<Wide>(FMagic) * a) >> 64);
    }
    bool Exact() const { return FMagic != 0; }

    uint64_t Divisor() const { return FN; }

private:
    // Samples whose sum of bytes and half their count stay below 2^32.
    static constexpr uint64_t kMaxMagicSamples = UINT32_MAX / 256;
    uint64_t FN, FMagic;
};

// Where the means of a row of cells go: the cells' columns (`Cols`) and
// the dividers of the cells as wide as the first (`Narrow`) and one wider
// (`Wide`), the only two widths cells cut from samples have; how the means
// are rounded; `Stride` bytes a cell from `Out` on.
struct CellMeans {
    const std::vector<int64_t>& Cols;
    Divider Narrow, Wide;
    TqzMeanRounding Rounding;
    size_t Stride;
    uint8_t* Out;
};

// Sums of sample columns (`Channels` a pixel; 0: `channels`) added into
// the sums of the cells they fall in (`cellOf` each column's).
template <size_t Channels>
void FoldColumns(const uint16_t* columns, const std::vector<uint32_t>& cellOf, size_t channels, uint64_t* cells) {
    const size_t k = Channels != 0 ? Channels : channels;
    if (Channels != 0 && cellOf.size() % 2 == 0 && cellOf.back() + 1 == cellOf.size() / 2) {
        // Cells two columns wide (an image drawn at half its size), in a
        // loop of their own.
        for (size_t x = 0; x < cellOf.size() / 2; ++x, columns += 2 * k, cells += k)
            for (size_t c = 0; c < k; ++c) cells[c] += columns[c] + columns[k + c];
        return;
    }
    for (size_t i = 0; i < cellOf.size(); ++i, columns += k) {
        uint64_t* cell = cells + cellOf[i] * k;
        for (size_t c = 0; c < k; ++c) cell[c] += columns[c];
    }
}

// A row of cells' sums (`Channels` a cell; 0: `channels`) made their means,
// and cleared for the next row of cells.
template <size_t Channels>
void EmitMeans(uint64_t* cells, size_t channels, const CellMeans& means) {
    const size_t k = Channels != 0 ? Channels : channels;
    uint8_t* out = means.Out;
    const int64_t narrow = means.Cols[1] - means.Cols[0];
    const auto count = static_cast<int64_t>(means.Cols.size() - 1);
    const bool uniform = means.Cols.back() - means.Cols.front() == narrow * count;
    for (size_t x = 0; x + 1 < means.Cols.size(); ++x) {
        const Divider& divide = uniform || means.Cols[x + 1] - means.Cols[x] == narrow ? means.Narrow : means.Wide;
        const uint64_t half = means.Rounding == TqzMeanRounding::Nearest ? divide.Divisor() / 2 : 0;
        if (divide.Exact()) {
            for (size_t c = 0; c < k; ++c) out[c] = static_cast<uint8_t>(divide.Multiplied(cells[c] + half));
        } else {
            for (size_t c = 0; c < k; ++c) out[c] = static_cast<uint8_t>(divide(cells[c] + half));
        }
        for (size_t c = 0; c < k; ++c) cells[c] = 0;
        cells += k;
        out += means.Stride;
    }
}

// The samples of a band of rows summed down their columns, a sum a sample
// column and channel, and folded across into the cells' sums once a band
// is done: a row costs an addition a byte, which the compiler runs many
// bytes at a time, instead of a walk over every cell.
class ColumnSums {
public:
    ColumnSums(const std::vector<int64_t>& cols, size_t channels)
        : FChannels(channels), FSums(static_cast<size_t>(cols.back()) * channels, 0),
          FCellOf(static_cast<size_t>(cols.back())) {
        for (size_t x = 0; x + 1 < cols.size(); ++x)
            std::fill(FCellOf.begin() + cols[x], FCellOf.begin() + cols[x + 1], static_cast<uint32_t>(x));
    }

    // Adds a row; a band as deep as the sums can hold is folded into
    // `cells` first.
    void Add(const uint8_t* row, uint64_t* cells) {
        if (FRows == kMaxRows) Fold(cells);
        if (FRows == 0) {
            StartSums(FSums.data(), row, FSums.size());
        } else {
            AddBytes(FSums.data(), row, FSums.size());
        }
        ++FRows;
    }

    // Adds the band into the cells' sums (cell x's channel c at x *
    // channels + c) and starts a new one, whose first row replaces the
    // sums.
    void Fold(uint64_t* cells) {
        if (FRows == 0) return;
        switch (FChannels) {
            case 1: FoldColumns<1>(FSums.data(), FCellOf, FChannels, cells); break;
            case 3: FoldColumns<3>(FSums.data(), FCellOf, FChannels, cells); break;
            case 4: FoldColumns<4>(FSums.data(), FCellOf, FChannels, cells); break;
            default: FoldColumns<0>(FSums.data(), FCellOf, FChannels, cells); break;
        }
        FRows = 0;
    }

    // Folds the band, then makes the cells' sums their means and clears
    // them.
    void Emit(uint64_t* cells, const CellMeans& means) {
        Fold(cells);
        switch (FChannels) {
            case 1: EmitMeans<1>(cells, FChannels, means); break;
            case 3: EmitMeans<3>(cells, FChannels, means); break;
            case 4: EmitMeans<4>(cells, FChannels, means); break;
            default: EmitMeans<0>(cells, FChannels, means); break;
        }
    }

private:
    // Rows a band may have before its 16-bit sums of bytes could overflow
    // (257 x 255 = 65535): sums half as wide as 32 bits keep the row of
    // them small and are added twice as many at a time.
    static constexpr int64_t kMaxRows = 257;
    size_t FChannels;
    std::vector<uint16_t> FSums;
    // The cell each sample column falls in.
    std::vector<uint32_t> FCellOf;
    int64_t FRows = 0;
};

}  // namespace

int64_t CellStart(int64_t t, int64_t from, int64_t to) { return t * from / to; }

void AverageBits(const TqzImageRows& rows, const TqzRgba& zero, const TqzRgba& one, const TqzCellPixels& cells) {
    const int64_t tw = cells.Width;
    const std::vector<int64_t> cols = CellColumns(rows.Width, tw);
    const auto rowBytes = static_cast<size_t>((rows.Width + 7) / 8);
    // Room for the counting to read a word past the last byte.
    std::vector<uint8_t> row(rowBytes + 8, 0);
    const CountCellsFunction countCells = CellCounter();
    const auto sumRow = [&](uint64_t* ones) {
        std::memcpy(row.data(), rows.Next(), rowBytes);
        countCells(row.data(), cols, ones);
    };
    // A cell of fewer than 4 bytes takes the first of its pixel's.
    const size_t bytes = cells.Stride != 0 ? std::min<size_t>(cells.Stride, 4) : 4;
    const size_t step = cells.Stride != 0 ? cells.Stride : 4;
    const auto emit = [&](int64_t cell, const uint64_t* ones, int64_t count) {
        uint8_t* out = cells.Pixels + static_cast<size_t>(cell * tw) * step;
        uint8_t pixel[4];
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x, out += step) {
            const auto n = static_cast<uint64_t>((cols[x + 1] - cols[x]) * count);
            if (bytes == 4) {
                MixTwo(zero, one, n - ones[x], ones[x], out);
                continue;
            }
            MixTwo(zero, one, n - ones[x], ones[x], pixel);
            std::memcpy(out, pixel, bytes);
        }
    };
    AverageRows(rows, cells.Height, static_cast<size_t>(tw), sumRow, emit);
}

void AverageRgba(const TqzImageRows& rows, bool opaque, const TqzCellPixels& cells) {
    const int64_t tw = cells.Width;
    const std::vector<int64_t> cols = CellColumns(rows.Width, tw);
    const size_t k = opaque ? 3 : 4;
    const auto sumRow = [&](uint64_t* sums) { SumRgba(rows.Next(), cols, opaque, sums); };
    const auto emit = [&](int64_t cell, const uint64_t* sums, int64_t count) {
        uint8_t* out = cells.Pixels + cell * tw * 4;
        for (size_t x = 0; x < static_cast<size_t>(tw); ++x, out += 4, sums += k) {
            const auto n = static_cast<uint64_t>((cols[x + 1] - cols[x]) * count);
            const uint64_t a = opaque ? n : sums[3];
            for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a == 0 ? 0 : (sums[c] + a / 2) / a);
            out[3] = opaque ? uint8_t{255} : static_cast<uint8_t>((a + n / 2) / n);
        }
    };
    AverageRows(rows, cells.Height, static_cast<size_t>(tw) * k, sumRow, emit);
}

void AverageChannels(const TqzImageRows& rows, size_t channels, TqzMeanRounding rounding,
                     const TqzCellPixels& cells) {
    const int64_t tw = cells.Width;
    const std::vector<int64_t> cols = CellColumns(rows.Width, tw);
    const size_t values = static_cast<size_t>(tw) * channels;
    const size_t stride = cells.Stride != 0 ? cells.Stride : channels;
    // A cell row's samples summed down their columns first, then across.
    ColumnSums columns(cols, channels);
    std::vector<uint64_t> sums(values);
    // The sums of the row that stands for every later one, once the data
    // has ended.
    std::vector<uint64_t> last;
    int64_t read = 0;
    bool settled = false;
    for (int64_t cell = 0; cell < cells.Height; ++cell) {
        const int64_t first = CellStart(cell, rows.Height, cells.Height);
        const int64_t end = CellStart(cell + 1, rows.Height, cells.Height);
        for (; read < end && !settled; ++read) {
            if (!rows.Ended()) {
                columns.Add(rows.Next(), sums.data());
                continue;
            }
            // The row read now stands for every later one: its sums are
            // kept apart from the band's.
            columns.Fold(sums.data());
            columns.Add(rows.Next(), sums.data());
            last.assign(values, 0);
            columns.Fold(last.data());
            for (size_t i = 0; i < values; ++i) sums[i] += last[i];
            settled = true;
        }
        if (read < end) {
            const auto times = static_cast<uint64_t>(end - read);
            for (size_t i = 0; i < values; ++i) sums[i] += times * last[i];
            read = end;
        }
        const auto depth = static_cast<uint64_t>(end - first), narrow = static_cast<uint64_t>(cols[1] - cols[0]);
        columns.Emit(sums.data(), {cols, Divider(narrow * depth), Divider((narrow + 1) * depth), rounding, stride,
                                   cells.Pixels + static_cast<size_t>(cell * tw) * stride});
    }
}

}  // namespace qz::content
