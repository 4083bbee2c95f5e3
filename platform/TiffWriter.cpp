/*
 * Writes page pictures as TIFF images through libtiff's client-open interface: StreamHandle and
 * the procedures below route libtiff's reads, writes, seeks and size queries to a platform Stream,
 * measured from where writing began. Each picture is loaded from its bitmap stream and converted
 * to 24-bit, then written as one TIFF directory by Writer::WritePage. The single-page calls build
 * a Writer on the stack and close it at once. The multi-page calls keep one Writer in FMulti,
 * start it on index 0 or when none is open, and count pages in FPages until SaveMultiPageTiff or
 * destruction closes it.
 */
#include "platform/TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <string>

namespace qz::platform {

namespace {

// libtiff reaches the platform stream through these; offsets are relative
// to where the TIFF data starts in the stream.
struct StreamHandle {
    Stream* stream;
    // The stream position when the Writer opened. For example, with base 100 a libtiff seek to 8
    // lands at stream position 108 and reports 8, so the TIFF may start anywhere in the stream.
    int64_t base;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* h = static_cast<StreamHandle*>(handle);
    return static_cast<tmsize_t>(h->stream->Read(buffer, static_cast<int64_t>(size)));
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* h = static_cast<StreamHandle*>(handle);
    // libtiff is C code, so an exception from Write is caught here rather than unwinding through
    // it.
    try {
        return static_cast<tmsize_t>(h->stream->Write(buffer, static_cast<int64_t>(size)));
    } catch (const Exception&) {
        return -1;  // libtiff reports the failed write
    }
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* h = static_cast<StreamHandle*>(handle);
    const auto value = static_cast<int64_t>(offset);
    int64_t at = 0;
    switch (whence) {
        // Only absolute seeks add base. Relative and end seeks pass straight through, and the
        // default branch serves SEEK_END.
        case SEEK_SET: at = h->stream->Seek(h->base + value, SeekOrigin::Beginning); break;
        case SEEK_CUR: at = h->stream->Seek(value, SeekOrigin::Current); break;
        default: at = h->stream->Seek(value, SeekOrigin::End); break;
    }
    return static_cast<toff_t>(at - h->base);
}

// The stream's lifetime is not libtiff's: the Writer or the caller owns it, so closing does
// nothing here.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
    auto* h = static_cast<StreamHandle*>(handle);
    // Clamped to 0 for a stream that is shorter than the point where writing began.
    return static_cast<toff_t>(std::max<int64_t>(0, h->stream->Size() - h->base));
}

// Returning 0 tells libtiff no mapping is available, so it reads through ReadProc instead.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

Bitmap ReadPicture(Stream& bitmap) {
    // Rewinds first, so the picture loads whole whatever the stream's earlier position. The
    // conversion to 24-bit matches the three 8-bit samples that WritePage declares.
    bitmap.SetPosition(0);
    Bitmap picture;
    picture.LoadFromStream(bitmap);
    return picture.Converted(TPixelFormat::pf24bit);
}

}  // namespace

// An open TIFF over a stream (owned when the processor opened a file).
struct TqzTiffProcessor::Writer {
    std::unique_ptr<Stream> owned;
    StreamHandle handle{};
    TIFF* tiff = nullptr;

    // libtiff keeps a pointer to `handle`, so a Writer must not move or be copied. The copy
    // operations are deleted, and the processor holds its Writer through unique_ptr.
    Writer(Stream& out, std::unique_ptr<Stream> ownedStream) : owned(std::move(ownedStream)) {
        handle.stream = &out;
        handle.base = out.Position();
        tiff = TIFFClientOpen("page", "w", &handle, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc);
        if (tiff == nullptr) throw EImageError("The TIFF image could not be started");
    }
    ~Writer() { Close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Finishes the file (its last directory); false when libtiff fails.
    bool Close() {
        if (tiff == nullptr) return true;
        // TIFFClose reports nothing, so the flush result is the only success signal. `tiff` is
        // cleared so a second Close, or the one in the destructor, does nothing.
        const bool flushed = TIFFFlush(tiff) == 1;
        TIFFClose(tiff);
        tiff = nullptr;
        if (owned) {
            // Only an owned file is flushed here. For a caller's stream, flushing is left to the
            // caller.
            if (auto* file = dynamic_cast<FileStream*>(owned.get())) file->Flush();
        }
        return flushed;
    }

    void WritePage(const Bitmap& picture, int32_t pageNumber, int32_t xDPI, int32_t yDPI) {
        const auto width = static_cast<uint32_t>(picture.GetWidth());
        const auto height = static_cast<uint32_t>(picture.GetHeight());
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // Passing 0 lets libtiff choose how many rows each strip holds.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // A resolution below 1 is written as 1.
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(std::max(xDPI, 1)));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(std::max(yDPI, 1)));
        // Single pages pass 0 and get no page tags. Otherwise the number is stored from 0, capped
        // at 65535, with total 0: pageNumber 3 is recorded as 2.
        if (pageNumber > 0) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min(pageNumber - 1, 65535)),
                         static_cast<uint16_t>(0));
        }
        for (uint32_t row = 0; row < height; ++row) {
            // TIFFWriteScanline takes a non-const buffer. Rows go in order from the top, as these
            // contiguous, compressed strips require.
            auto* line = const_cast<uint8_t*>(picture.ScanLine(static_cast<int32_t>(row)));
            if (TIFFWriteScanline(tiff, line, row, 0) != 1) throw EImageError("The TIFF image could not be written");
        }
        // Ends this page's directory, so the next WritePage starts a new one.
        if (TIFFWriteDirectory(tiff) != 1) throw EImageError("The TIFF image could not be written");
    }
};

TqzTiffProcessor::TqzTiffProcessor() = default;
TqzTiffProcessor::~TqzTiffProcessor() = default;

void TqzTiffProcessor::InitialiseTiff() {
    SaveMultiPageTiff();
    FPages = 0;
}

void TqzTiffProcessor::CreateSinglePageTiff(Stream& bitmap, const std::filesystem::path& path, int32_t xDPI,
                                            int32_t yDPI) {
    const Bitmap picture = ReadPicture(bitmap);
    FileStream file(path, FileMode::Create);
    // Truncates, so no bytes of an older, longer file remain after the new image.
    file.SetSize(0);
    // Declared after `file`, so the writer is destroyed first and never outlives the stream it
    // writes to.
    Writer writer(file, nullptr);
    writer.WritePage(picture, 0, xDPI, yDPI);
    if (!writer.Close()) throw EImageError("The TIFF image could not be written");
    file.Flush();
}

// Writes from out's current position; base makes the TIFF's offsets relative to it.
void TqzTiffProcessor::CreateSinglePageTiff(Stream& bitmap, Stream& out, int32_t xDPI, int32_t yDPI) {
    const Bitmap picture = ReadPicture(bitmap);
    Writer writer(out, nullptr);
    writer.WritePage(picture, 0, xDPI, yDPI);
    if (!writer.Close()) throw EImageError("The TIFF image could not be written");
}

void TqzTiffProcessor::StartMulti(Stream& out, std::unique_ptr<Stream> owned) {
    // An open file is finished before the new one starts; if that fails, the throw comes before
    // any new writer exists.
    SaveMultiPageTiff();
    FPages = 0;
    FMulti = std::make_unique<Writer>(out, std::move(owned));
}

void TqzTiffProcessor::AddPage(Stream& bitmap, int32_t pageNumber, int32_t xDPI, int32_t yDPI) {
    if (!FMulti) throw EImageError("The TIFF image was not started");
    const Bitmap picture = ReadPicture(bitmap);
    FMulti->WritePage(picture, pageNumber, xDPI, yDPI);
    ++FPages;
}

void TqzTiffProcessor::CreateMultiPageTiff(Stream& bitmap, const std::filesystem::path& path, int32_t index,
                                           int32_t pageNumber, int32_t xDPI, int32_t yDPI) {
    // Any index other than 0 appends to the open writer and ignores `path`. A new file is made
    // only when the run starts or no writer is open.
    if (index == 0 || !FMulti) {
        auto file = std::make_unique<FileStream>(path, FileMode::Create);
        file->SetSize(0);
        // The reference is taken before the move; the FileStream itself stays where it is inside
        // the unique_ptr.
        Stream& out = *file;
        StartMulti(out, std::move(file));
    }
    AddPage(bitmap, pageNumber, xDPI, yDPI);
}

void TqzTiffProcessor::CreateMultiPageTiff(Stream& bitmap, Stream& out, int32_t index, int32_t pageNumber,
                                           int32_t xDPI, int32_t yDPI) {
    // `out` is used only when a run starts; later calls write to the stream given then.
    if (index == 0 || !FMulti) StartMulti(out, nullptr);
    AddPage(bitmap, pageNumber, xDPI, yDPI);
}

void TqzTiffProcessor::SaveMultiPageTiff() {
    if (!FMulti) return;
    // Moved out first, so FMulti is empty even when Close throws. FPages is not reset, so
    // GetPageCount still reports the finished file's pages.
    std::unique_ptr<Writer> writer = std::move(FMulti);
    if (!writer->Close()) throw EImageError("The TIFF image could not be written");
}

}  // namespace qz::platform
