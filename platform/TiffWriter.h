#pragma once
// TqzTiffProcessor: writes page pictures as TIFF images through libtiff,
// one picture per file or many pages into one file. A picture comes as a
// bitmap file in a stream (as the page images are made); it is written as
// 8-bit RGB, Deflate-compressed, with its resolution.
//
// The processor owns the multi-page file it has open (its stream and the
// libtiff handle) until SaveMultiPageTiff or its destruction, which both
// finish the file with the pages written so far.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace qz::platform {

class TqzTiffProcessor {
public:
    TqzTiffProcessor();
    ~TqzTiffProcessor();
    TqzTiffProcessor(const TqzTiffProcessor&) = delete;
    TqzTiffProcessor& operator=(const TqzTiffProcessor&) = delete;

    // Gets ready for a new run of pages (finishing one still open).
    void InitialiseTiff();
    // One picture as a whole TIFF file, or into `out` from its position.
    // EImageError for a picture that cannot be read or written;
    // EStreamError for a file that cannot be made.
    void CreateSinglePageTiff(Stream& bitmap, const std::filesystem::path& path, int32_t xDPI, int32_t yDPI);
    void CreateSinglePageTiff(Stream& bitmap, Stream& out, int32_t xDPI, int32_t yDPI);
    // Adds the picture as the next page of the multi-page file; `index` 0
    // starts it (the file or stream given then is used for every page).
    // `pageNumber` is recorded in the page's directory.
    void CreateMultiPageTiff(Stream& bitmap, const std::filesystem::path& path, int32_t index, int32_t pageNumber,
                             int32_t xDPI, int32_t yDPI);
    void CreateMultiPageTiff(Stream& bitmap, Stream& out, int32_t index, int32_t pageNumber, int32_t xDPI,
                             int32_t yDPI);
    // Finishes the multi-page file; nothing when none is open.
    void SaveMultiPageTiff();
    // The pages written into the open multi-page file.
    int32_t GetPageCount() const { return FPages; }

    struct Writer;

private:
    void StartMulti(Stream& out, std::unique_ptr<Stream> owned);
    void AddPage(Stream& bitmap, int32_t pageNumber, int32_t xDPI, int32_t yDPI);

    std::unique_ptr<Writer> FMulti;
    int32_t FPages = 0;
};

}  // namespace qz::platform
