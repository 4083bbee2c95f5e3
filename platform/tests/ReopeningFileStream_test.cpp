/*
 * Tests ReopeningFileStream, a read-only file stream that can give its descriptor back and reopen
 * the file later, with the number of held descriptors kept within a shared budget. Each test
 * writes its files into a fixture's temporary folder. Read cancellation is checked through
 * ReadCancelScope, which sets a flag for one thread, and a ReadObserver, ReadLog, which records
 * every read and refusal while it is installed. The low-descriptor test runs in a child process
 * through EXPECT_EXIT, so its lowered open-file limit never reaches the test process.
 */
#include "platform/ReopeningFileStream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/ReadCancel.h"
#include "testing/TempDir.h"

using namespace qz::platform;
namespace fs = std::filesystem;

namespace {

// temporary_ is declared before folder_, so the folder exists before folder_ binds to its path;
// swapping the two members would leave folder_ referring to an unbuilt object.
class ReopeningFileStreamTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    const qz::testing::TempDir temporary_{"qz-reopening"};
    const fs::path& folder_ = temporary_.Path();
};

// Shrinks the buffer to what Read actually returned, so a read that crosses the end gives a
// shorter string and a read past the end gives an empty one.
std::string ReadAt(Stream& stream, int64_t position, int64_t count) {
    std::string bytes(static_cast<size_t>(count), '\0');
    stream.SetPosition(position);
    bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), count)));
    return bytes;
}

TEST_F(ReopeningFileStreamTest, ReadsSeeksAndRefusesWrites) {
    ReopeningFileStream stream(Write("a", "0123456789"));
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(ReadAt(stream, 3, 4), "3456");
    // Asking for 10 bytes at position 8 of a 10-byte file yields only the last 2.
    EXPECT_EQ(ReadAt(stream, 8, 10), "89");
    // Seek returns the new position: 10 - 3 = 7.
    EXPECT_EQ(stream.Seek(-3, SeekOrigin::End), 7);
    EXPECT_EQ(ReadAt(stream, 20, 4), "");
    EXPECT_THROW(stream.Write("x", 1), EStreamError);
    EXPECT_THROW(stream.SetSize(0), EStreamError);
    // After the reads above the stream is holding an open descriptor.
    EXPECT_TRUE(stream.HoldsDescriptor());
}

// What an observer is told, in order, one line a call.
class ReadLog final : public ReadObserver {
public:
    // Installs itself as the observer and keeps whichever was there before; the destructor puts
    // that one back, and copying is deleted so the restore happens exactly once.
    ReadLog() : previous_(SetReadObserver(this)) {}
    ~ReadLog() override { SetReadObserver(previous_); }
    ReadLog(const ReadLog&) = delete;
    ReadLog& operator=(const ReadLog&) = delete;
    // Logs "read <name>", followed by ", no flag" when the reading thread has no cancel flag, ",
    // cancelled" when its flag is set, and nothing more when the flag is clear.
    void BeforeRead(const fs::path& file, const std::atomic<bool>* cancel) override {
        lines.push_back("read " + file.filename().string() +
                        (cancel == nullptr ? ", no flag" : *cancel ? ", cancelled" : ""));
    }
    void Cancelled(const fs::path& file) override { lines.push_back("refused " + file.filename().string()); }
    std::vector<std::string> lines;

private:
    ReadObserver* previous_;
};

TEST_F(ReopeningFileStreamTest, AReadingThreadStopsAtItsNextReadOnceCancelled) {
    const fs::path path = Write("a", "0123456789");
    ReopeningFileStream stream(path);
    FileStream plain(path, FileMode::OpenRead);
    std::atomic<bool> cancel{false};
    ReadLog log;
    std::thread reader([&] {
        // The scope ties the flag to the reader thread only, which is why the main thread's reads
        // after join are logged with no flag.
        const ReadCancelScope scope(cancel);
        EXPECT_EQ(ReadAt(stream, 0, 4), "0123");
        cancel = true;
        EXPECT_THROW(ReadAt(stream, 4, 4), EReadCancelled);
        // A plain FileStream is refused in the same way once the flag is set.
        EXPECT_THROW(ReadAt(plain, 4, 4), EReadCancelled);
    });
    reader.join();
    // Other threads read on.
    EXPECT_EQ(ReadAt(stream, 4, 4), "4567");
    EXPECT_EQ(ReadAt(plain, 4, 4), "4567");
    // Seven lines: one clear read, then a read and a refusal for each of the two cancelled
    // streams, then the main thread's two reads without a flag.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"read a", "read a, cancelled", "refused a", "read a, cancelled",
                                                   "refused a", "read a, no flag", "read a, no flag"}));
}

TEST_F(ReopeningFileStreamTest, AFileCutShortSinceItWasOpenedIsRefusedNamingIt) {
    const fs::path path = Write("cut", std::string(1000, 'x'));
    ReopeningFileStream stream(path);
    EXPECT_EQ(stream.Path(), path);
    // The file shrinks to 600 bytes after the stream was opened; reading within the new length
    // still succeeds, but a read reaching past it must throw an error whose message contains the
    // path.
    fs::resize_file(path, 600);
    EXPECT_EQ(ReadAt(stream, 0, 600), std::string(600, 'x'));
    try {
        ReadAt(stream, 500, 200);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    // Streams in memory have no file to name.
    EXPECT_TRUE(MemoryStream("abc").Path().empty());
}

TEST_F(ReopeningFileStreamTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    // A missing path, a folder and a FIFO must all be refused at construction; opening a FIFO for
    // reading would block until a writer appeared, so the test would hang if the constructor tried
    // it.
    EXPECT_THROW(ReopeningFileStream(folder_ / "missing"), EStreamError);
    EXPECT_THROW(ReopeningFileStream{folder_}, EStreamError);
    const fs::path fifo = folder_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ReopeningFileStream{fifo}, EStreamError);
}

// Runs in a child process with a small limit on open files: many streams
// stay readable, at most the pool's budget hold a descriptor, and a file
// replaced while its stream had let go of its descriptor is refused.
int ManyStreamsUnderALowLimit(const fs::path& folder) {
    // Soft and hard limits both set to 64 descriptors for this child process.
    const rlimit lowered{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 2;
    const int64_t budget = ReopeningFileDescriptorBudget();
    // The budget must be positive and below the limit, leaving descriptors free for other uses.
    if (budget <= 0 || budget >= 64) return 3;
    std::vector<std::unique_ptr<ReopeningFileStream>> streams;
    // 200 streams is far more than 64 descriptors allow, so the streams must share and reopen.
    constexpr int kStreams = 200;
    for (int i = 0; i < kStreams; ++i) {
        const fs::path path = folder / ('f' + std::to_string(i));
        WriteFileBytes(path, "file " + std::to_string(i));
        streams.push_back(std::make_unique<ReopeningFileStream>(path));
    }
    // Two full rounds make every stream reopen its file after having given its descriptor back.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kStreams; ++i) {
            // Each failure returns its own code, so the child's exit status tells which check
            // failed.
            if (ReadAt(*streams[static_cast<size_t>(i)], 0, 100) != "file " + std::to_string(i)) return 4;
        }
    }
    int64_t holding = 0;
    for (const auto& s : streams) holding += s->HoldsDescriptor() ? 1 : 0;
    if (holding > budget) return 5;
    // Stream 0 was read first and has long given its descriptor back.
    if (streams[0]->HoldsDescriptor()) return 6;
    WriteFileBytes(folder / "replacement", "other bytes");
    // rename puts a different file at f0's path; stream 0 must notice that the reopened file is
    // not the one it opened and refuse it.
    fs::rename(folder / "replacement", folder / "f0");
    try {
        ReadAt(*streams[0], 0, 10);
        return 7;
    } catch (const EStreamError&) {
    }
    return 0;
}

TEST_F(ReopeningFileStreamTest, ManyStreamsShareAFewDescriptors) {
    // std::_Exit ends the child with the helper's code and skips destructors and atexit handlers;
    // the empty pattern accepts any output on standard error.
    EXPECT_EXIT(std::_Exit(ManyStreamsUnderALowLimit(folder_)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
