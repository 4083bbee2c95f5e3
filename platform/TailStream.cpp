/*
 * Shows the shared stream from start_ on, adding start_ to positions and sizes while reads and
 * writes run at the shared stream's own position.
 */
#include "platform/TailStream.h"

#include <algorithm>

namespace qz::platform {

TailStream::TailStream(std::shared_ptr<Stream> whole, int64_t start)
    : whole_(std::move(whole)), start_(std::max<int64_t>(0, start)) {}

int64_t TailStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t at = origin == SeekOrigin::Beginning
                     ? whole_->Seek(start_ + std::max<int64_t>(0, offset), origin)
                     : whole_->Seek(offset, origin);
    // A relative seek that lands before the start is moved to it, so the view never reports a
    // negative position.
    if (at < start_) at = whole_->Seek(start_, SeekOrigin::Beginning);
    return at - start_;
}

int64_t TailStream::Size() {
    return std::max<int64_t>(0, whole_->Size() - start_);
}

void TailStream::SetSize(int64_t size) {
    whole_->SetSize(start_ + std::max<int64_t>(0, size));
}

}  // namespace qz::platform
