#include "platform/ReadCancel.h"

namespace qz::platform {

namespace {

thread_local const std::atomic<bool>* tCancelFlag = nullptr;

}  // namespace

ReadCancelScope::ReadCancelScope(const std::atomic<bool>& flag) noexcept : previous_(tCancelFlag) {
    tCancelFlag = &flag;
}

ReadCancelScope::~ReadCancelScope() { tCancelFlag = previous_; }

void ThrowIfReadCancelled() {
    if (tCancelFlag != nullptr && tCancelFlag->load(std::memory_order_relaxed)) throw EReadCancelled();
}

}  // namespace qz::platform
