// Reading a merge's files ahead, on a thread of their own. A merge gives the
// same result whatever the order of its list and whether its files are read
// ahead: the same pages, or the same error naming the same file. The files
// are damaged on purpose, the kind of damage reading ahead could meet
// differently from a file's turn: object streams past the decoding budget,
// used or not, objects found only by the repair scan, and files whose pages
// are fine but whose unused objects are broken. Hostile lists end naming
// their file with no thread left behind; a failure stops the read of the
// next file at its next block.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "core/PDBaseExceptions.h"
#include "core/tests/RawPdf.h"
#include "platform/ReadCancel.h"
#include "platform/Streams.h"
#include "testing/Unprivileged.h"

namespace qz::component {
namespace {

using core::testing::RawPdf;

constexpr const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// Past the decoding budget of a small file's object streams, which is a few
// megabytes whatever its size.
constexpr size_t kPastBudget = size_t{6} << 20;

// A one-page file marked "<marker>-1", laid out by hand: 1 catalog, 2 page
// tree, 3 page, 4 its content, its font wherever the kind puts it. Each
// object's cross-reference row is kept as given (offsets may be wrong on
// purpose) and written in one cross-reference stream.
class LaidFile {
public:
    LaidFile(const std::string& marker, const std::string& fontRef, const std::string& catalogExtra = "")
        : FMarker(marker) {
        Plain(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        Plain(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        Plain(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + fontRef +
                     " >> >> /Contents 4 0 R >>");
        Stream(4, "", testing::MarkerPageContent(marker, 1));
    }
    // An object at its offset; `shift` moves the offset its row gives.
    LaidFile& Plain(int32_t number, const std::string& body, int64_t shift = 0) {
        FRaw.Obj(number, body);
        return SetRow(number, 1, FRaw.Offset(number) + shift);
    }
    LaidFile& Stream(int32_t number, const std::string& dict, const std::string& data, int64_t shift = 0) {
        FRaw.Stream(number, dict, data);
        return SetRow(number, 1, FRaw.Offset(number) + shift);
    }
    // An object stream holding `objects` (number, text), its data followed
    // by `padding` blank bytes, Flate-compressed.
    LaidFile& Packed(int32_t number, const std::vector<std::pair<int32_t, std::string>>& objects,
                     size_t padding = 0, int64_t shift = 0) {
        std::string header;
        std::string body;
        for (const auto& [object, text] : objects) {
            header += std::to_string(object) + " " + std::to_string(body.size()) + " ";
            body += text + "\n";
        }
        const std::string data = header + body + std::string(padding, ' ');
        Stream(number,
               "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + std::to_string(header.size()) +
                   " /Filter /FlateDecode",
               testing::FlateCompress(data), shift);
        for (size_t i = 0; i < objects.size(); ++i)
            FRows[static_cast<uint32_t>(objects[i].first)] =
                RawPdf::Row{2, static_cast<uint32_t>(number), static_cast<uint32_t>(i)};
        return *this;
    }
    // A row for an object packed in `stream`, which the file lays out itself.
    LaidFile& PackedIn(int32_t number, int32_t stream) {
        FRows[static_cast<uint32_t>(number)] = RawPdf::Row{2, static_cast<uint32_t>(stream), 0};
        return *this;
    }
    // The same number again, later in the file and listed nowhere.
    LaidFile& Stray(int32_t number, const std::string& dict, const std::string& data) {
        FRaw.Stream(number, dict, data);
        return *this;
    }
    std::string Finish() {
        const uint32_t xref = FRows.rbegin()->first + 1;
        const int64_t at = FRaw.Size();
        FRows[xref] = RawPdf::Row{1, static_cast<uint32_t>(at), 0};
        // Numbers in between are free: the stream lists every number.
        for (uint32_t number = 0; number < xref; ++number) FRows.try_emplace(number, RawPdf::Row{0, 0, 65535});
        FRaw.XRefStream(static_cast<int32_t>(xref), FRows, "/Size " + std::to_string(xref + 1) + " /Root 1 0 R");
        return FRaw.Finish(at);
    }

private:
    LaidFile& SetRow(int32_t number, int type, int64_t offset) {
        FRows[static_cast<uint32_t>(number)] = RawPdf::Row{type, static_cast<uint32_t>(offset), 0};
        return *this;
    }

    std::string FMarker;
    RawPdf FRaw;
    std::map<uint32_t, RawPdf::Row> FRows;
};

std::string BombStream() {
    // Inflates to 64 MB through two Flate filters, from about a kilobyte.
    return testing::FlateCompress(testing::FlateZeros(uint64_t{64} << 20));
}

struct Kind {
    const char* what;
    std::string bytes;
    // The error it ends a merge with; none for a file whose pages merge.
    const char* error;
};

constexpr const char* kNames = "/Names << /Dests 10 0 R >>";
constexpr const char* kLeaf = "<< /Limits [(x) (x)] /Names [(x) [3 0 R /Fit]] >>";

// Fails when its page is copied: its font is in an object stream past the
// budget.
std::string FontPastBudget() { return LaidFile("X", "31 0 R").Packed(30, {{31, kFont}}, kPastBudget).Finish(); }
// Fails when its named destinations are read, before its page is copied.
std::string NamesPastBudget() {
    return LaidFile("X", "5 0 R", kNames).Plain(5, kFont).Packed(12, {{10, kLeaf}}, kPastBudget).Finish();
}

std::vector<Kind> Kinds() {
    const std::string content = testing::MarkerPageContent("EVIL", 1);
    const std::string names = kNames;
    const std::string leaf = kLeaf;
    return {
        {"a plain file", LaidFile("X", "5 0 R").Plain(5, kFont).Finish(), nullptr},
        {"an object stream nothing uses, inflating far past the budget",
         LaidFile("X", "31 0 R")
             .Stream(20, "/Type /ObjStm /N 1 /First 5 /Filter [/FlateDecode /FlateDecode]", BombStream())
             .PackedIn(21, 20)
             .Packed(30, {{31, kFont}})
             .Finish(),
         nullptr},
        {"an object stream the page uses, inflating past the budget", FontPastBudget(), core::ExTooManyObjects::kMessage},
        {"every offset of the table wrong",
         testing::MinimalDocument(1, "X").Write({.damage = {.shiftOffsets = 3}}), nullptr},
        {"an object stream the page uses, found only by the repair scan",
         LaidFile("X", "31 0 R").Packed(30, {{31, kFont}}, 0, 7).Finish(), nullptr},
        {"an object stream nothing uses at a wrong offset, and a later stray copy of the page's content",
         LaidFile("X", "5 0 R")
             .Plain(5, kFont)
             .Packed(20, {{21, "<< /Unused true >>"}}, 0, 7)
             .Stray(4, "", content)
             .Finish(),
         nullptr},
        {"an object stream nothing uses that does not inflate",
         LaidFile("X", "5 0 R")
             .Plain(5, kFont)
             .Stream(20, "/Type /ObjStm /N 1 /First 5 /Filter /FlateDecode", "these bytes are not Flate data")
             .PackedIn(21, 20)
             .Finish(),
         nullptr},
        {"a node of the named destinations found only by the repair scan",
         LaidFile("X", "5 0 R", names).Plain(5, kFont).Plain(10, "<< /Kids [11 0 R] >>").Plain(11, leaf, 7).Finish(),
         nullptr},
        {"named destinations in an object stream past the budget", NamesPastBudget(), core::ExTooManyObjects::kMessage},
    };
}

// The saved bytes with the parts that name the time of the save left out.
std::string Comparable(const fs::path& pdf) {
    static const std::regex date(R"(/(ModDate|CreationDate) *\([^)]*\))");
    return std::regex_replace(platform::ReadFileBytes(pdf), date, "");
}

struct Outcome {
    bool failed = false;
    std::string source;   // the file the error names
    std::string message;  // its whole text
    int32_t pagesKept = 0;
    std::string bytes;  // of the saved result
    std::vector<std::string> markers;
};

Outcome Merge(const std::vector<std::string>& list, TqzReadAhead readAhead, const fs::path& out) {
    Outcome outcome;
    TqzPDFDocument component;
    component.SetReadAhead(readAhead);
    try {
        component.MergeDocs(list);
    } catch (const EMergeError& e) {
        outcome.failed = true;
        outcome.source = e.Source();
        outcome.message = e.what();
        outcome.pagesKept = component.GetPageCount();
        return outcome;
    }
    try {
        // The first file's objects are read only here.
        component.SaveToFile(out, false, false);
    } catch (const core::ExSourceDataError& e) {
        outcome.failed = true;
        outcome.source = e.Source();
        outcome.message = e.what();
        return outcome;
    }
    outcome.bytes = Comparable(out);
    outcome.markers = PageMarkers(out);
    return outcome;
}

TEST(MergeOrder, EachFileGivesTheSameResultFirstInTheMiddleAndLastWithAndWithoutReadingAhead) {
    QZ_REQUIRE_TOOLS("pdftotext", "pdfinfo");
    const testing::TempDir dir("qz-merge-order");
    // P has a named destination: inserting it reads the names of the file
    // merged into, whose faults are then that file's.
    const fs::path p = dir.Write("p.pdf", LaidFile("P", "5 0 R", "/Names << /Dests 10 0 R >>")
                                              .Plain(5, kFont)
                                              .Plain(10, "<< /Names [(p) [3 0 R /Fit]] >>")
                                              .Finish());
    const fs::path q = WriteMarkedPdf(dir, "q.pdf", 2, "Q");
    const fs::path out = dir.File("out.pdf");
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.what);
        const fs::path x = dir.Write("x.pdf", kind.bytes);
        const std::vector<std::vector<std::string>> lists = {
            Paths({x, p, q}), Paths({p, x, q}), Paths({p, q, x})};
        for (size_t position = 0; position < lists.size(); ++position) {
            SCOPED_TRACE("at " + std::to_string(position + 1));
            const auto& list = lists[position];
            const Outcome inTurn = Merge(list, TqzReadAhead::Off, out);
            const Outcome ahead = Merge(list, TqzReadAhead::EveryFile, out);
            if (kind.error != nullptr) {
                EXPECT_TRUE(inTurn.failed);
                EXPECT_EQ(inTurn.source, x.string());
                EXPECT_EQ(inTurn.message, "Could not merge " + x.string() + ": " + kind.error);
                // The pages of the files before it stay; a first file's
                // objects are read only by the save.
                if (position > 0) {
                    EXPECT_EQ(inTurn.pagesKept, position == 1 ? 1 : 3);
                }
            } else {
                ASSERT_FALSE(inTurn.failed) << inTurn.message;
                std::vector<std::vector<std::string>> parts = {Markers("P", 1), Markers("Q", 2)};
                parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(position), Markers("X", 1));
                EXPECT_EQ(inTurn.markers, Concat({parts[0], parts[1], parts[2]}));
            }
            EXPECT_EQ(ahead.failed, inTurn.failed);
            EXPECT_EQ(ahead.source, inTurn.source);
            EXPECT_EQ(ahead.message, inTurn.message);
            EXPECT_EQ(ahead.pagesKept, inTurn.pagesKept);
            EXPECT_TRUE(ahead.bytes == inTurn.bytes) << "the results differ";
        }
    }
}

// Threads of this process.
size_t ThreadCount() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A merge of `list` that ends with an error, which it returns.
EMergeError FailedMerge(TqzPDFDocument& component, const std::vector<std::string>& list) {
    try {
        component.MergeDocs(list);
    } catch (const EMergeError& e) {
        return e;
    }
    ADD_FAILURE() << "the merge went on";
    return EMergeError("", "");
}

class MergeReadAheadTest : public ::testing::Test {
protected:
    testing::TempDir dir_{"qz-read-ahead"};
    const fs::path a_ = WriteMarkedPdf(dir_, "a.pdf", 1, "A");
    const fs::path b_ = WriteMarkedPdf(dir_, "b.pdf", 2, "B");
    // Fails in its insertion, after its load: its page's font is past the
    // decoding budget.
    const fs::path failing_ = dir_.Write("failing.pdf", FontPastBudget());
};

// Waits for `flag` to be set, polled as nothing else tells; false when the
// bound passed. The bound only keeps a fault from hanging the test, which
// then fails on what was read.
bool AwaitSet(const std::atomic<bool>& flag) {
    constexpr int32_t kPolls = 60'000;
    for (int32_t i = 0; i < kPolls && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// Counts the reads of `next` by the thread that reads ahead and holds its
// `holdAt`-th (none when 0) until that thread is told to stop. The merging
// thread's first read of `before` waits until that read is held, so that
// whatever fails in that file's turn fails during the read of `next`,
// however fast either thread runs.
class ReadWatch final : public platform::ReadObserver {
public:
    ReadWatch(fs::path next, int32_t holdAt, fs::path before = {})
        : next_(std::move(next)), before_(std::move(before)), holdAt_(holdAt) {
        previous_ = platform::SetReadObserver(this);
    }
    ~ReadWatch() override { platform::SetReadObserver(previous_); }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    void BeforeRead(const fs::path& file, const std::atomic<bool>* cancel) override {
        if (cancel == nullptr) {
            if (file == before_ && mergingReads_++ == 0) AwaitSet(held_);
            return;
        }
        if (file != next_ || ++reads_ != holdAt_) return;
        held_ = true;
        heldUntilStopped_ = AwaitSet(*cancel);
    }
    void Cancelled(const fs::path& file) override {
        if (file == next_) ++cancels_;
    }

    int32_t Reads() const { return reads_; }
    int32_t Cancels() const { return cancels_; }
    int32_t MergingReads() const { return mergingReads_; }
    bool HeldUntilStopped() const { return heldUntilStopped_; }

private:
    fs::path next_;
    fs::path before_;
    int32_t holdAt_;
    platform::ReadObserver* previous_ = nullptr;
    std::atomic<int32_t> reads_{0};
    std::atomic<int32_t> cancels_{0};
    std::atomic<int32_t> mergingReads_{0};
    std::atomic<bool> held_{false};
    std::atomic<bool> heldUntilStopped_{false};
};

TEST_F(MergeReadAheadTest, AFailedMergeStopsReadingTheNextFileAndLeavesNoThread) {
    // The file after the failing one takes many reads: its table is lost
    // and the repair scans a long tail.
    std::string tail = testing::MinimalDocument(1, "S").Write();
    for (int i = 0; tail.size() < (size_t{3} << 17); ++i) tail += std::to_string(i) + " 0 R /Name (string) [1 2 3]\n";
    const fs::path next = dir_.Write("long.pdf", tail);
    // Its second read is held until the merge fails.
    constexpr int32_t kHeldRead = 2;
    int32_t readWhole = 0;
    {
        ReadWatch watch(next, 0);
        TqzPDFDocument component;
        component.SetReadAhead(TqzReadAhead::EveryFile);
        component.MergeDocs(Paths({a_, next}));
        EXPECT_EQ(component.GetPageCount(), 2);
        readWhole = watch.Reads();
    }
    ASSERT_GT(readWhole, kHeldRead + 1);

    const size_t threads = ThreadCount();
    ReadWatch watch(next, kHeldRead, failing_);
    TqzPDFDocument component;
    component.SetReadAhead(TqzReadAhead::EveryFile);
    const EMergeError error = FailedMerge(component, Paths({a_, failing_, next}));
    EXPECT_EQ(error.Source(), failing_.string());
    EXPECT_EQ(component.GetPageCount(), 1);
    EXPECT_EQ(ThreadCount(), threads);
    // The failing file's insertion read it, and waited for the read of the
    // next file to be under way.
    EXPECT_GT(watch.MergingReads(), 0);
    // The failure stopped that read: the held read was refused and nothing
    // more of the file was read.
    EXPECT_TRUE(watch.HeldUntilStopped());
    EXPECT_EQ(watch.Cancels(), 1);
    EXPECT_EQ(watch.Reads(), kHeldRead);
}

TEST_F(MergeReadAheadTest, HostileListsEndNamingTheirFileWithNoThreadLeft) {
    // Every file hostile, each kind once.
    std::vector<std::string> hostile;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"notes.pdf", "These are not the bytes of a PDF file.\n"},
             {"empty.pdf", ""},
             {"cut.pdf", testing::MinimalDocument(2, "C").Write().substr(0, 200)},
             {"font-bomb.pdf", FontPastBudget()},
             {"names-bomb.pdf", NamesPastBudget()}}) {
        hostile.push_back(dir_.Write(name, bytes).string());
    }
    hostile.push_back(dir_.File("missing.pdf").string());
    // Ten thousand files, the fifth hostile: the merge ends there.
    std::vector<std::string> many(10000, a_.string());
    many[4] = failing_.string();
    const struct {
        const char* what;
        std::vector<std::string> list;
        std::string named;
        int32_t pagesKept;
    } cases[] = {
        {"every file hostile", hostile, hostile[0], 0},
        {"every file hostile, the last first", std::vector<std::string>(hostile.rbegin(), hostile.rend()),
         hostile.back(), 0},
        {"every file hostile after a good one", Concat({{a_.string()}, hostile}), hostile[0], 1},
        {"ten thousand files", many, failing_.string(), 4},
    };
    for (const auto& c : cases) {
        for (const TqzReadAhead readAhead : {TqzReadAhead::Off, TqzReadAhead::EveryFile}) {
            SCOPED_TRACE(std::string(c.what) + (readAhead == TqzReadAhead::Off ? ", in turn" : ", read ahead"));
            const size_t threads = ThreadCount();
            TqzPDFDocument component;
            component.SetReadAhead(readAhead);
            const EMergeError error = FailedMerge(component, c.list);
            EXPECT_EQ(error.Source(), c.named);
            EXPECT_EQ(std::string(error.what()).rfind("Could not merge " + c.named + ": ", 0), 0u) << error.what();
            EXPECT_EQ(component.GetPageCount(), c.pagesKept);
            EXPECT_EQ(ThreadCount(), threads);
        }
    }
}

TEST_F(MergeReadAheadTest, AFileThatGoesOrChangesBeforeItsTurnIsNamedOrMergedAsItWasRead) {
    // The second file goes, or changes, once the first is loaded: while
    // the second may be being read ahead, or read already. Either it is
    // merged as it was read (its file stays open), or the merge ends
    // naming it; the first file's page stays.
    const std::string other = testing::MinimalDocument(3, "O").Write();
    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
    } changes[] = {
        {"removed", [](const fs::path& path) { fs::remove(path); }},
        {"cut short", [](const fs::path& path) { fs::resize_file(path, 100); }},
        {"replaced by another file", [&](const fs::path& path) {
             const fs::path temporary = path.string() + ".new";
             platform::WriteFileBytes(temporary, other);
             fs::rename(temporary, path);
         }},
        {"overwritten in place", [&](const fs::path& path) { platform::WriteFileBytes(path, other); }},
    };
    for (const auto& change : changes) {
        for (const TqzReadAhead readAhead : {TqzReadAhead::Off, TqzReadAhead::EveryFile}) {
            SCOPED_TRACE(std::string(change.what) + (readAhead == TqzReadAhead::Off ? ", in turn" : ", read ahead"));
            const fs::path second = WriteMarkedPdf(dir_, "second.pdf", 2, "B");
            const size_t threads = ThreadCount();
            TqzPDFDocument component;
            component.SetReadAhead(readAhead);
            component.OnStatusMessage = [&](TqzCustomPDFDocument*, const std::string& status) {
                if (status == "Merging File: a.pdf") change.change(second);
            };
            try {
                component.MergeDocs(Paths({a_, second, b_}));
                // Merged as read: its two pages, or the file that took its
                // name when it was read in its turn.
                const int32_t pages = component.GetPageCount();
                EXPECT_TRUE(pages == 5 || pages == 6) << pages;
                const fs::path out = dir_.File("out.pdf");
                component.SaveToFile(out, false, false);
            } catch (const EMergeError& e) {
                EXPECT_EQ(e.Source(), second.string());
                EXPECT_EQ(component.GetPageCount(), 1);
            } catch (const core::ExSourceDataError& e) {
                // Its stream data, read by the save, was gone.
                EXPECT_EQ(e.Source(), second.string());
            }
            EXPECT_EQ(ThreadCount(), threads);
        }
    }
}

// What `check` returns, run in a child process.
int RunInChild(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return testing::kCannotDropPrivileges;
    if (child == 0) ::_Exit(check());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return testing::kCannotDropPrivileges;
    return WEXITSTATUS(status);
}

// Without a thread for reading ahead the files are read in turn. Creating
// one fails under a limit of one process for the user, which binds only a
// user without rights: the check runs as one.
TEST_F(MergeReadAheadTest, WithoutAThreadTheFilesAreReadInTurn) {
    testing::LetThroughWithoutPrivileges(dir_.Path());
    const auto list = Paths({a_, b_, a_});
    // In a child of its own: the limit stays there.
    const int result = RunInChild([&] {
      return testing::RunWithoutPrivileges([&] {
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 2;
        if (std::thread probe; true) {
            try {
                probe = std::thread([] {});
                probe.join();
                return 3;  // threads can still be made: nothing to check
            } catch (const std::system_error&) {
            }
        }
        try {
            TqzPDFDocument component;
            component.SetReadAhead(TqzReadAhead::EveryFile);
            component.MergeDocs(list);
            return component.GetPageCount() == 4 ? 0 : 4;
        } catch (...) {
            return 5;
        }
      });
    });
    if (result == testing::kCannotDropPrivileges || result == 3) GTEST_SKIP() << "cannot keep this user from making threads";
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace qz::component
