#pragma once
// TqzMergeReadAhead: reads the files of a merge list ahead of their turn, on
// one thread of its own for the whole list and one file at a time: while the
// merging thread inserts a file, the next one is read. What is read ahead is
// what the file's turn reads first, in the same order (see
// TqzCustomPDFDocument::ReadMergeSource), so that the turn goes on from there
// as if it had read it itself: a merge gives the same result with or without
// reading ahead, whatever the order of its list.
//
// A file too small to pay for the hand-over, or any file once no thread can
// be made, is left to be read in its turn. The component a file is read into
// is made by the caller, on its own thread, and handed back with everything
// read; a failure is handed back to be raised in the file's turn.
//
// The reader owns its thread and the file being read. Destroying it, or
// Stop, ends the read under way at its next read of the file and joins the
// thread: a merge that failed does not wait for its next file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qz::component {

class TqzCustomPDFDocument;

// Which files of a merge list are read ahead.
enum class TqzReadAhead : uint8_t {
    Off,         // none: each is read in its turn
    LargeFiles,  // those of TqzMergeReadAhead::kMinBytes or more
    EveryFile,
};

class TqzMergeReadAhead {
public:
    // A file shorter than this is read in its turn: what its turn reads
    // first costs less than handing it to another thread and back. Measured
    // against reading in turn: lists of 1,000 one-page files of 1.5 to
    // 250 KB and 50 short manuals of 38 to 590 KB merged up to a quarter
    // slower when read ahead; four copies of a 7.3 MB manual a few percent
    // faster.
    static constexpr int64_t kMinBytes = int64_t{4} << 20;

    struct Read {
        // Read and ready to insert; none when the file is to be read in its
        // turn (not read ahead, or it asks for a password, which only its
        // turn may ask the handler for).
        std::unique_ptr<TqzCustomPDFDocument> Source;
        std::exception_ptr Error;  // what reading it raised
    };
    // Reads `path` into `source` as its turn would begin.
    using Reading = Read (*)(const std::string& path, std::unique_ptr<TqzCustomPDFDocument> source);

    TqzMergeReadAhead(TqzReadAhead mode, Reading reading);
    ~TqzMergeReadAhead();
    TqzMergeReadAhead(const TqzMergeReadAhead&) = delete;
    TqzMergeReadAhead& operator=(const TqzMergeReadAhead&) = delete;

    // Starts reading `path` (the file whose turn comes next) when that pays
    // and a thread is there or can be made; False when it is left to its
    // turn. Never raises: any failure to start leaves the file to its turn.
    bool Start(const std::string& path) noexcept;
    // The file started last, once read (waiting for it); an empty Read when
    // none was started.
    Read Take();
    // Ends the read under way at its next read of the file, drops its
    // result and joins the thread; nothing more is read ahead.
    void Stop() noexcept;

private:
    void Run();

    TqzReadAhead FMode;
    Reading FReading;
    // The merging thread's allocator heap: the reader takes its memory from
    // there, so that what the merging thread frees is there for it again.
    std::optional<unsigned> FArena;
    std::thread FThread;
    bool FNoThread = false;
    bool FPending = false;  // a file was started and not taken yet

    std::mutex FMutex;
    std::condition_variable FWake;
    // Guarded by FMutex.
    bool FStopping = false;
    std::string FJobPath;
    std::unique_ptr<TqzCustomPDFDocument> FJobSource;
    bool FHasJob = false;
    bool FDone = false;
    Read FResult;
    // Read by the reading thread's file reads (platform::ReadCancelScope).
    std::atomic<bool> FCancel{false};
};

}  // namespace qz::component
