#pragma once
// TailStream: the bytes of another stream from a given start on, seen as a
// stream of their own: its position 0 is the other stream's `start`. A PDF
// file with bytes before its header (left by mail programs and downloads)
// counts its offsets from the header; reading and updating it through this
// view makes every offset the file's own. It shares the stream it views.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/Streams.h"

namespace qz::platform {

class TailStream final : public Stream {
  public:
    TailStream(std::shared_ptr<Stream> whole, int64_t start);

    int64_t Read(void* buffer, int64_t count) override { return whole_->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override {
        return whole_->Write(buffer, count);
    }
    // Positions before the start are clamped to it, as negative ones are to 0.
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;
    const std::filesystem::path& Path() const override { return whole_->Path(); }

  private:
    std::shared_ptr<Stream> whole_;
    int64_t start_;
};

}  // namespace qz::platform
