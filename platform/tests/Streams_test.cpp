/*
 * Tests the in-memory and file streams, Stream::CopyFrom, and TailStream, a view that starts at an
 * offset into a shared stream and counts positions, sizes and writes from there. FileStream is
 * checked for buffered writes that reads and Size still see, 64-bit positions, and errors raised
 * at open.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/Exception.h"
#include "platform/TailStream.h"
#include "testing/TempDir.h"

using namespace qz::platform;
namespace fs = std::filesystem;

TEST(MemoryStream, ReadWriteSeek) {
    MemoryStream m;
    m.WriteString("hello world");
    EXPECT_EQ(m.Size(), 11);
    // Seeking 5 back from the end of 11 bytes lands at 6.
    EXPECT_EQ(m.Seek(-5, SeekOrigin::End), 6);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    // At the end Read returns 0 rather than throwing.
    EXPECT_EQ(m.Read(buf, 8), 0);
    m.SetPosition(0);
    // Writing at position 0 overwrites in place: the size stays 11.
    m.WriteString("J");
    EXPECT_EQ(m.Bytes(), "Jello world");
    // A seek before the start is clamped to 0.
    EXPECT_EQ(m.Seek(-100, SeekOrigin::Current), 0);
}

TEST(FileStream, WritesAreBufferedButVisibleToReadsAndSize) {
    const qz::testing::TempDir dir("qz-platform");
    const fs::path p = dir.File("buffered");
    {
        // Position and Size count bytes still in the write buffer, and reading at 9995 sees them;
        // the overwrite with "X" reaches disk when the stream is destroyed at the end of this
        // scope.
        FileStream f(p, FileMode::Create);
        for (int i = 0; i < 1000; ++i) f.WriteString("0123456789");
        EXPECT_EQ(f.Position(), 10000);
        EXPECT_EQ(f.Size(), 10000);
        f.SetPosition(9995);
        char buf[5];
        f.ReadBuffer(buf, 5);
        EXPECT_EQ(std::string(buf, 5), "56789");
        f.SetPosition(0);
        f.WriteString("X");
    }
    // Read only after the scope has closed the stream, so every buffered byte has been written.
    const std::string bytes = ReadFileBytes(p);
    EXPECT_EQ(bytes.size(), 10000u);
    EXPECT_EQ(bytes.substr(0, 3), "X12");
}

TEST(FileStream, LargeWriteAndPositionsBeyond4GiBArithmetic) {
    const qz::testing::TempDir dir("qz-platform");
    const fs::path p = dir.File("large");
    {
        FileStream f(p, FileMode::Create);
        std::string big(1 << 20, 'a');
        f.WriteString(big);
        EXPECT_EQ(f.Size(), 1 << 20);
        // Positions are 64-bit: seeking far past the end is allowed and reads nothing.
        EXPECT_EQ(f.Seek(int64_t{5} << 32, SeekOrigin::Beginning), int64_t{5} << 32);
        char c;
        EXPECT_EQ(f.Read(&c, 1), 0);
    }
}

TEST(FileStream, MissingFileAndDirectoryRaise) {
    const qz::testing::TempDir dir("qz-platform");
    EXPECT_THROW(FileStream(dir.File("does-not-exist"), FileMode::OpenRead), EStreamError);
    EXPECT_THROW(FileStream(dir.Path(), FileMode::OpenRead), EStreamError);
    try {
        // Creating a file inside a folder that does not exist must throw an Exception whose
        // message contains "Cannot create file".
        FileStream(dir.File("nope") / "inner.pdf", FileMode::Create);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos);
    }
}

TEST(Stream, CopyFromWholeSourceWithZero) {
    MemoryStream src("abcdef");
    src.SetPosition(3);
    MemoryStream dst;
    // A count of 0 copies the whole source from its start, ignoring position 3, and returns 6.
    EXPECT_EQ(dst.CopyFrom(src, 0), 6);
    EXPECT_EQ(dst.Bytes(), "abcdef");
    src.SetPosition(2);
    MemoryStream part;
    // A nonzero count copies from the current position: 2 bytes from position 2 give "cd".
    EXPECT_EQ(part.CopyFrom(src, 2), 2);
    EXPECT_EQ(part.Bytes(), "cd");
    // Asking for more than remains must throw.
    EXPECT_THROW(part.CopyFrom(src, 50), EStreamError);
}

// Position 0 of the view is the whole stream's start: seeks, sizes and
// writes are counted from there, and nothing before it is reached.
TEST(TailStream, CountsFromItsStart) {
    auto whole = std::make_shared<MemoryStream>(std::string("JUNK\n%PDF-1.4 body"));
    // Offset 5 skips "JUNK\n", so the view is the 13 bytes left of 18.
    TailStream tail(whole, 5);
    EXPECT_EQ(tail.Size(), 13);
    EXPECT_EQ(tail.Seek(0, SeekOrigin::Beginning), 0);
    char buf[8] = {};
    EXPECT_EQ(tail.Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "%PDF-");
    EXPECT_EQ(tail.Position(), 5);
    // Clamping stops at the view's start, not at the start of the whole stream.
    EXPECT_EQ(tail.Seek(-100, SeekOrigin::Current), 0);
    EXPECT_EQ(tail.Seek(-100, SeekOrigin::End), 0);
    // 13 - 4 = 9.
    EXPECT_EQ(tail.Seek(-4, SeekOrigin::End), 9);
    EXPECT_EQ(tail.Seek(0, SeekOrigin::End), 13);
    // Written at the view's end, 13, so the view grows to 17 and the whole stream to 22.
    tail.WriteString(" end");
    EXPECT_EQ(tail.Size(), 17);
    // The view is cut to 8 bytes, which cuts the whole stream to 5 + 8 = 13.
    tail.SetSize(8);
    EXPECT_EQ(whole->Bytes(), "JUNK\n%PDF-1.4");
}
