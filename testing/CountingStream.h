#pragma once
// A file in memory that counts the bytes read from it: tests bound what a
// reader costs by the bytes it reads, never by the time it takes.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Streams.h"

namespace qz::testing {

class CountingStream final : public platform::Stream {
public:
    explicit CountingStream(std::string bytes) : file_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t got = file_.Read(buffer, count);
        bytesRead += got;
        return got;
    }
    int64_t Write(const void* buffer, int64_t count) override { return file_.Write(buffer, count); }
    int64_t Seek(int64_t offset, platform::SeekOrigin origin) override { return file_.Seek(offset, origin); }
    int64_t Size() override { return file_.Size(); }
    void SetSize(int64_t size) override { file_.SetSize(size); }

    int64_t bytesRead = 0;

private:
    platform::MemoryStream file_;
};

}  // namespace qz::testing
