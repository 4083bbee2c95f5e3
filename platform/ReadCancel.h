#pragma once
// Stopping, from another thread, a thread that reads files on its behalf. A
// thread that reads ahead for another (a merge reading its next file while
// it inserts the one before) installs a flag; once the other thread sets it,
// the reading thread's next read of a file raises EReadCancelled, so that
// its work ends at the next block it reads rather than when it is done.
// Threads without a flag read as always.

#include <atomic>
#include <filesystem>

#include "platform/Exception.h"

namespace qz::platform {

class EReadCancelled : public Exception {
public:
    EReadCancelled() : Exception("Reading was cancelled") {}
};

// Installs `flag` for the calling thread's reads for as long as the object
// lives; the flag is borrowed and must outlive it.
class ReadCancelScope {
public:
    explicit ReadCancelScope(const std::atomic<bool>& flag) noexcept;
    ~ReadCancelScope();
    ReadCancelScope(const ReadCancelScope&) = delete;
    ReadCancelScope& operator=(const ReadCancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Watches the file streams' reads, on the thread that reads: how much a
// reading thread read, and where its cancel stopped it.
class ReadObserver {
public:
    virtual ~ReadObserver() = default;
    // Before each read of `file`, before the flag is looked at; `cancel` is
    // the reading thread's flag, null for a thread without one.
    virtual void BeforeRead(const std::filesystem::path& file, const std::atomic<bool>* cancel) = 0;
    // The read of `file` was refused: its thread's flag was set.
    virtual void Cancelled(const std::filesystem::path& file) = 0;
};

// Installs `observer` (borrowed; none when null) for every thread's reads,
// returning the one it replaces. Change it only while no file is read.
ReadObserver* SetReadObserver(ReadObserver* observer) noexcept;

// Raises EReadCancelled when the calling thread's flag is set. The file
// streams call it before each read of `file`.
void ThrowIfReadCancelled(const std::filesystem::path& file);

}  // namespace qz::platform
