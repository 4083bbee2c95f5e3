#pragma once
// TqzPDImageStream: unpacks the samples of an image one row at a time from
// the image's decoded data, one byte per sample. Rows start on byte
// boundaries; a byte past the end of the data reads as 255. 16-bit samples
// keep their high byte. The reader borrows the data stream, or the samples
// decoded beforehand that it reads in place of one.

#include <cstdint>
#include <vector>

namespace qz::core {
class TqzPDStream;
class TqzStream;
}

namespace qz::content {

// Samples one row may hold: a row of a 100-megapixel scan in 32 colorants
// fits many times over, while a hostile width times its components cannot
// ask for gigabytes of line buffers.
inline constexpr int64_t kMaxImageRowSamples = int64_t{1} << 24;

class TqzPDImageStream {
  public:
    // `ANoBits` 1, 2, 4, 8 or 16; anything else reads every sample as 0.
    // A row of more than kMaxImageRowSamples samples reads as no samples.
    TqzPDImageStream(core::TqzPDStream* AStream, int32_t ANoBits, int32_t ANoComp, int32_t AWidth);
    // Over 8-bit samples already decoded (JPEG 2000 data is decoded whole).
    TqzPDImageStream(const std::vector<uint8_t>& ASamples, int32_t ANoComp, int32_t AWidth);
    // Over a data stream of its own in place of the image's (JPEG data
    // decoded at a reduced scale), borrowed; Reset rewinds it.
    TqzPDImageStream(core::TqzStream* AData, int32_t ANoBits, int32_t ANoComp, int32_t AWidth);

    // The next row's samples (width × components of them).
    const uint8_t* GetLine();
    // The next row as stored, packed (GetRowBytes() bytes): what the
    // bilevel averaging counts bits of without unpacking them.
    const uint8_t* GetPackedLine();
    // The next pixel's samples into `APix` (components of them); a new row
    // is read when the current one is used up.
    void GetPixel(uint8_t* APix);
    void SkipLine();
    // Reads on past the last row, so that the decoders find the end of
    // their data and free their buffers (a page of hundreds of image strips
    // would otherwise keep a window for each); errors there are no longer
    // the image's and are dropped.
    void Finish();
    // Rewinds the data stream (or the samples).
    void Reset();
    core::TqzPDStream* GetImageStream() const { return FStream; }
    // Rows that reached past the end of the data so far, and the bytes of
    // data read.
    int64_t GetShortRows() const { return FShortRows; }
    int64_t GetBytesRead() const { return FBytesRead; }
    // Bytes of one packed row.
    int64_t GetRowBytes() const { return static_cast<int64_t>(FRaw.size()); }

  private:
    // Reads one packed row into FRaw; bytes past the end become 255.
    void ReadRaw();

    core::TqzPDStream* FStream;
    core::TqzStream* FData = nullptr;
    const std::vector<uint8_t>* FSamples = nullptr;
    size_t FSampleAt = 0;
    int32_t FWidth;
    int32_t FNoComps;
    int32_t FNoBits;
    int64_t FNoVals;
    std::vector<uint8_t> FRaw;
    std::vector<uint8_t> FImageLine;
    int64_t FImgIdx;
    int64_t FShortRows = 0;
    int64_t FBytesRead = 0;
};

}  // namespace qz::content
