#pragma once
// Stopping, from another thread, a thread that reads files on its behalf. A
// thread that reads ahead for another (a merge reading its next file while
// it inserts the one before) installs a flag; once the other thread sets it,
// the reading thread's next read of a file raises EReadCancelled, so that
// its work ends at the next block it reads rather than when it is done.
// Threads without a flag read as always.

#include <atomic>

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

// Raises EReadCancelled when the calling thread's flag is set. The file
// streams call it before each read.
void ThrowIfReadCancelled();

}  // namespace qz::platform
