#include "component/MergeReadAhead.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "component/CustomPDFDocument.h"
#include "platform/Memory.h"
#include "platform/ReadCancel.h"

namespace qz::component {

TqzMergeReadAhead::TqzMergeReadAhead(TqzReadAhead mode, Reading reading)
    : FMode(mode), FReading(reading), FArena(platform::ThreadArena()) {}

TqzMergeReadAhead::~TqzMergeReadAhead() { Stop(); }

bool TqzMergeReadAhead::Start(const std::string& path) noexcept {
    if (FMode == TqzReadAhead::Off || FNoThread || FPending) return false;
    if (FMode == TqzReadAhead::LargeFiles) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error || size < static_cast<uintmax_t>(kMinBytes)) return false;
    }
    try {
        // Made here: a component's first making registers what all share.
        auto source = std::make_unique<TqzCustomPDFDocument>();
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        {
            const std::lock_guard lock(FMutex);
            FJobPath = path;
            FJobSource = std::move(source);
            FHasJob = true;
        }
        FWake.notify_all();
        FPending = true;
        return true;
    } catch (const std::system_error&) {
        // No thread: every file is read in its turn.
        FNoThread = true;
    } catch (...) {
    }
    return false;
}

TqzMergeReadAhead::Read TqzMergeReadAhead::Take() {
    if (!FPending) return {};
    FPending = false;
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [this] { return FDone; });
    FDone = false;
    return std::exchange(FResult, {});
}

void TqzMergeReadAhead::Stop() noexcept {
    FMode = TqzReadAhead::Off;
    FPending = false;
    if (!FThread.joinable()) return;
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FCancel = true;
    FWake.notify_all();
    FThread.join();
    // What was being read, read or not, is freed here.
    FJobSource.reset();
    FResult = {};
}

void TqzMergeReadAhead::Run() {
    const platform::ReadCancelScope cancel(FCancel);
    if (FArena) platform::UseArena(*FArena);
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || FHasJob; });
        if (FStopping) return;
        FHasJob = false;
        const std::string path = std::move(FJobPath);
        std::unique_ptr<TqzCustomPDFDocument> source = std::move(FJobSource);
        lock.unlock();
        Read read;
        try {
            read = FReading(path, std::move(source));
        } catch (...) {
            read.Error = std::current_exception();
        }
        lock.lock();
        FResult = std::move(read);
        FDone = true;
        FWake.notify_all();
    }
}

}  // namespace qz::component
