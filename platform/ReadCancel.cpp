/*
 * Keeps each thread's cancel flag in a thread-local pointer that ReadCancelScope sets and
 * restores, and one process-wide observer that is swapped atomically; ThrowIfReadCancelled
 * consults both before each read.
 */
#include "platform/ReadCancel.h"

namespace qz::platform {

namespace {

thread_local const std::atomic<bool>* tCancelFlag = nullptr;
std::atomic<ReadObserver*> gObserver{nullptr};

}  // namespace

ReadCancelScope::ReadCancelScope(const std::atomic<bool>& flag) noexcept : previous_(tCancelFlag) {
    tCancelFlag = &flag;
}

// Puts back the enclosing scope's flag, so scopes on one thread must end in reverse order of
// creation.
ReadCancelScope::~ReadCancelScope() { tCancelFlag = previous_; }

ReadObserver* SetReadObserver(ReadObserver* observer) noexcept {
    return gObserver.exchange(observer, std::memory_order_acq_rel);
}

void ThrowIfReadCancelled(const std::filesystem::path& file) {
    const std::atomic<bool>* flag = tCancelFlag;
    ReadObserver* observer = gObserver.load(std::memory_order_acquire);
    if (observer != nullptr) observer->BeforeRead(file, flag);
    if (flag == nullptr || !flag->load(std::memory_order_relaxed)) return;
    if (observer != nullptr) observer->Cancelled(file);
    throw EReadCancelled();
}

}  // namespace qz::platform
