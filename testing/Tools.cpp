/*
 * Starts outside checking and rendering programs through posix_spawnp, without a shell, collects
 * what they print and turns it into results the tests can use. RunProgram is the only launcher. It
 * builds a private environment, connects standard output and error to pipes, drains both until
 * they close or a deadline passes, then reaps the child. RunOrThrow and QpdfTransform wrap it to
 * raise ToolError on failure. The page, text and stream helpers parse the tools' output, with
 * ParseNetpbm decoding the PGM and PPM rasters from pdftoppm. The only state kept between calls is
 * HaveTool's lookup cache, guarded by a mutex.
 */
#include "testing/Tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/Streams.h"
#include "testing/TempDir.h"

// environ is only read here, to copy the caller's variables into each child's environment.
extern char** environ;

namespace qz::testing {

namespace {

// Closes a descriptor once, however the function that opened it ends.
class Fd {
public:
    // Starts empty (-1), so Close and the destructor do nothing until Reset hands it a descriptor.
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    // Not copyable, because two owners would close the same descriptor twice.
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Any descriptor already held is closed before the new one is taken, so reusing an Fd leaks
    // nothing.
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// O_CLOEXEC keeps both ends out of the spawned program. The child holds only the copies that dup2
// places on descriptors 1 and 2, and dup2 clears the flag on those copies.
void MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw ToolError(std::string("pipe failed: ") + std::strerror(errno));
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
}

// Joins with single spaces and no quoting; it is used only to build failure messages.
std::string JoinArgs(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) {
        if (!s.empty()) s += ' ';
        s += a;
    }
    return s;
}

// Any outcome other than exit status 0 without a timeout, including death by a signal, becomes a
// ToolError carrying the command line, the status and both outputs.
RunResult RunOrThrow(const std::vector<std::string>& argv) {
    RunResult r = RunProgram(argv);
    if (!r.Succeeded()) throw ToolError(JoinArgs(argv) + " failed: " + r.Describe());
    return r;
}

std::string PageArg(int32_t page) { return std::to_string(page); }

// Turns off the Java VM's performance data (pdftk runs on one), which it
// keeps in /tmp/hsperfdata_<user> whatever TMPDIR says.
constexpr const char* kJavaOptions = "-XX:-UsePerfData";

// Ours, with `temporary` (private to one tool run) as the tool's temporary
// folder and, when none is set, its runtime folder: Qt programs otherwise
// make /tmp/runtime-<user>.
std::vector<std::string> ToolEnvironment(const std::filesystem::path& temporary) {
    std::vector<std::string> variables;
    std::string java = kJavaOptions;
    bool runtimeSet = false;
    // Copies every inherited variable except two. TMPDIR is always replaced. JAVA_TOOL_OPTIONS
    // keeps its value and is extended: with JAVA_TOOL_OPTIONS=-Xmx1g the child gets "-Xmx1g
    // -XX:-UsePerfData".
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        // For an entry without '=', find returns npos, so the whole entry is taken as the name.
        const std::string_view name = variable.substr(0, variable.find('='));
        if (name == "TMPDIR") continue;
        if (name == "JAVA_TOOL_OPTIONS") {
            java = std::string(variable.substr(name.size() + 1)) + " " + kJavaOptions;
            continue;
        }
        if (name == "XDG_RUNTIME_DIR") runtimeSet = true;
        variables.emplace_back(variable);
    }
    variables.push_back("TMPDIR=" + temporary.string());
    variables.push_back("JAVA_TOOL_OPTIONS=" + java);
    // An inherited XDG_RUNTIME_DIR is left as it was; only a missing one is pointed at the private
    // folder.
    if (!runtimeSet) variables.push_back("XDG_RUNTIME_DIR=" + temporary.string());
    return variables;
}

}  // namespace

// Status comes first. A timeout is reported ahead of the signal, since a timed-out program is also
// killed. Each output is cut to its first 4000 characters so messages stay readable.
std::string RunResult::Describe() const {
    std::string s;
    if (timedOut) {
        s = "timed out";
    } else if (signal != 0) {
        s = "killed by signal " + std::to_string(signal);
    } else {
        s = "exit status " + std::to_string(exitCode);
    }
    if (!out.empty()) s += "\nstdout:\n" + out.substr(0, 4000);
    if (!err.empty()) s += "\nstderr:\n" + err.substr(0, 4000);
    return s;
}

RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty()) throw ToolError("RunProgram: no program given");
    // Whatever the tool leaves in its temporary folder goes with it.
    const TempDir temporary("qz-tool");
    std::vector<std::string> environment = ToolEnvironment(temporary.Path());
    // `variables` points into the buffers of the strings in `environment`, so `environment` must
    // outlive the posix_spawnp call.
    std::vector<char*> variables;
    variables.reserve(environment.size() + 1);
    for (auto& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);

    Fd outRead, outWrite, errRead, errWrite;
    MakePipe(outRead, outWrite);
    MakePipe(errRead, errWrite);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads it sees end of file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes char* const[], hence the const_cast; the strings in argv outlive the
    // call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // Failure to find or start the program comes back in rc, not errno, and is the one case that
    // throws. A program that starts and then fails is reported in the result instead.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw ToolError("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // The parent's write ends must be closed here. Otherwise the reads below would never see end
    // of file after the child exits, and the loop would run until the timeout.
    outWrite.Close();
    errWrite.Close();

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Both pipes are drained together, so a program filling one pipe while the other sits unread
    // cannot block. The loop ends when both streams close, at the deadline, or on a poll error.
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Past the deadline the child gets SIGKILL; waitpid below then reaps it and records the
        // signal.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (outOpen) fds[n++] = {outRead.Get(), POLLIN, 0};
        if (errOpen) fds[n++] = {errRead.Get(), POLLIN, 0};
        // Waits at most the time left, so the deadline is checked again after every wake-up.
        const int ready = ::poll(fds, n, static_cast<int>(left.count()));
        if (ready < 0) {
            // An interrupted poll is retried. Any other poll error kills the child, so the waitpid
            // below has something that will end.
            if (errno == EINTR) continue;
            ::kill(pid, SIGKILL);
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP and POLLERR count as readable, so the read below returns 0 or an error and
            // that stream gets closed.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const bool isOut = fds[i].fd == outRead.Get();
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            // A positive count is appended to that stream's text. End of file, or a read error
            // other than EINTR, marks the stream closed.
            if (got > 0) {
                (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                (isOut ? outOpen : errOpen) = false;
            }
        }
    }

    int status = 0;
    // Reaping is retried through EINTR; it also collects a child killed above.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timed-out run keeps exitCode at -1 even if the child had exited, so Succeeded stays false.
    // A killed child records its signal, for example 9 for SIGKILL.
    if (WIFEXITED(status) && !result.timedOut) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Results are cached per exact name for the life of the process, under a mutex so concurrent tests
// share one map. A later change to PATH or to the files is not seen.
bool HaveTool(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    std::lock_guard lock(mutex);
    if (auto it = known.find(name); it != known.end()) return it->second;
    bool found = false;
    // A name containing '/' is checked as a path, without any PATH search, matching how
    // posix_spawnp treats such names.
    if (name.find('/') != std::string::npos) {
        found = ::access(name.c_str(), X_OK) == 0;
    } else if (const char* path = std::getenv("PATH")) {
        std::string dirs = path;
        size_t start = 0;
        // Walks PATH one ':'-separated entry at a time. An empty entry, as in "/bin::/usr/bin" or
        // after a trailing ':', means the current folder; the <= lets that trailing empty entry be
        // tried.
        while (!found && start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            if (dir.empty()) dir = ".";
            const std::string candidate = dir + "/" + name;
            // Directories are excluded because X_OK on a directory means it can be searched, not
            // run.
            found = ::access(candidate.c_str(), X_OK) == 0 &&
                    !std::filesystem::is_directory(candidate);
            start = end + 1;
        }
    }
    known[name] = found;
    return found;
}

// Does not throw on a failing check. ok is true only for exit 0, so a file with warnings (exit 3)
// reads as not ok, while exitCode keeps the detail.
QpdfCheckResult QpdfCheck(const std::filesystem::path& path) {
    const RunResult r = RunProgram({"qpdf", "--check", path.string()});
    QpdfCheckResult c;
    c.exitCode = r.exitCode;
    c.ok = r.Succeeded();
    c.output = r.out + r.err;
    if (r.timedOut) c.output += "\n(qpdf timed out)";
    return c;
}

int32_t PdfInfoPages(const std::filesystem::path& path) {
    const RunResult r = RunOrThrow({"pdfinfo", path.string()});
    const std::string key = "\nPages:";
    // Prefixing a newline lets the key also match a Pages line that opens the output.
    const size_t at = ("\n" + r.out).find(key);
    if (at == std::string::npos) throw ToolError("pdfinfo printed no page count:\n" + r.out);
    size_t p = at + key.size() - 1;  // position in r.out (the "\n" prefix cancels)
    while (p < r.out.size() && r.out[p] == ' ') ++p;
    // from_chars does not skip spaces, hence the loop above. For output starting "Pages: 3", at is
    // 0 and p starts at 6, the space, which the loop skips to reach '3'.
    int32_t pages = -1;
    const auto [end, ec] = std::from_chars(r.out.data() + p, r.out.data() + r.out.size(), pages);
    // A missing number, or one too large for int32_t, fails here; text after the digits is
    // ignored.
    if (ec != std::errc()) throw ToolError("pdfinfo page count unreadable:\n" + r.out);
    (void)end;
    return pages;
}

std::string PdfToText(const std::filesystem::path& path, int32_t page) {
    std::vector<std::string> argv = {"pdftotext"};
    // A page of 0 or below leaves out -f and -l, so pdftotext reads every page; the final "-"
    // sends the text to standard output.
    if (page > 0) {
        argv.insert(argv.end(), {"-f", PageArg(page), "-l", PageArg(page)});
    }
    argv.insert(argv.end(), {path.string(), "-"});
    return RunOrThrow(argv).out;
}

namespace {

// Binary PGM (P5, one channel) or PPM (P6, three) images one after another.
template <class Image>
std::vector<Image> ParseNetpbm(const std::string& bytes, const char* magic, int64_t channels) {
    std::vector<Image> images;
    size_t p = 0;
    // Header fields may be separated by any white space, and '#' comments run to the end of the
    // line.
    auto skipSpaceAndComments = [&] {
        while (p < bytes.size()) {
            const char c = bytes[p];
            if (c == '#') {
                while (p < bytes.size() && bytes[p] != '\n') ++p;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++p;
            } else {
                break;
            }
        }
    };
    auto readNumber = [&]() -> int64_t {
        skipSpaceAndComments();
        // Starting at -1 and checking v < 0 rejects a signed number, which from_chars would
        // otherwise accept.
        int64_t v = -1;
        const auto [end, ec] = std::from_chars(bytes.data() + p, bytes.data() + bytes.size(), v);
        if (ec != std::errc() || v < 0) throw ToolError(std::string(magic) + " header unreadable");
        p = static_cast<size_t>(end - bytes.data());
        return v;
    };
    // Far above any low-resolution render; stops a bad header from asking for gigabytes.
    constexpr int64_t kMaxPixels = int64_t{1} << 28;
    // Each pass reads one image. White space between or after images is skipped, so empty or
    // all-space input gives an empty vector.
    while (true) {
        skipSpaceAndComments();
        if (p >= bytes.size()) break;
        // magic is two characters, "P5" or "P6".
        if (bytes.compare(p, 2, magic) != 0) throw ToolError(std::string("not a binary ") + magic + " image");
        p += 2;
        const int64_t w = readNumber(), h = readNumber(), maxval = readNumber();
        // A maxval above 255 means two bytes per sample, so such an image is refused rather than
        // misread.
        if (maxval < 1 || maxval > 255) throw ToolError("images with 16-bit samples are not supported");
        // Width and height are capped one by one before their product is taken, so w * h stays
        // within int64_t: at most 2^28 times 2^28.
        if (w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels) throw ToolError("image too large");
        ++p;  // the single white-space byte before the raster
        // A 10 by 4 P6 image, for example, needs 10 * 4 * 3 = 120 raster bytes.
        const auto size = static_cast<size_t>(w * h * channels);
        // The first test guards the subtraction when the header ran to the very last byte.
        if (p > bytes.size() || bytes.size() - p < size) throw ToolError("raster cut short");
        Image img;
        img.width = static_cast<int32_t>(w);
        img.height = static_cast<int32_t>(h);
        img.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                          bytes.begin() + static_cast<std::ptrdiff_t>(p + size));
        images.push_back(std::move(img));
        p += size;
    }
    return images;
}

}  // namespace

std::vector<GrayImage> ParsePgm(const std::string& bytes) { return ParseNetpbm<GrayImage>(bytes, "P5", 1); }

RgbImage RenderPageRgb(const std::filesystem::path& path, int32_t page, int32_t dpi) {
    // -cropbox sizes the render to the page's crop box.
    std::vector<RgbImage> images = ParseNetpbm<RgbImage>(
        RunOrThrow({"pdftoppm", "-cropbox", "-r", std::to_string(dpi), "-f", PageArg(page), "-l", PageArg(page), path.string()})
            .out,
        "P6", 3);
    // Exactly one image is required; any other count is reported as a tool fault.
    if (images.size() != 1) {
        throw ToolError("pdftoppm gave " + std::to_string(images.size()) + " images for page " +
                        std::to_string(page) + " of " + path.string());
    }
    return std::move(images[0]);
}

std::vector<GrayImage> RenderPagesGray(const std::filesystem::path& path, int32_t dpi,
                                       int32_t first, int32_t last) {
    // Without an output root pdftoppm writes the images to standard output.
    std::vector<std::string> argv = {"pdftoppm", "-gray", "-r", std::to_string(dpi),
                                     "-f", PageArg(first)};
    // A last of 0 leaves out -l, so pdftoppm renders from first to the final page.
    if (last > 0) argv.insert(argv.end(), {"-l", PageArg(last)});
    argv.push_back(path.string());
    return ParsePgm(RunOrThrow(argv).out);
}

GrayImage RenderPageGray(const std::filesystem::path& path, int32_t page, int32_t dpi) {
    std::vector<GrayImage> images = RenderPagesGray(path, dpi, page, page);
    if (images.size() != 1) {
        throw ToolError("pdftoppm gave " + std::to_string(images.size()) + " images for page " +
                        std::to_string(page) + " of " + path.string());
    }
    return std::move(images[0]);
}

double MeanGreyDifference(const GrayImage& a, const GrayImage& b) {
    // Pixels are compared index by index, so both images must share width and height. For example,
    // {10, 200} against {20, 190} gives (10 + 10) / 2 = 10.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        throw std::invalid_argument("renders differ in size: " + std::to_string(a.width) + "x" +
                                    std::to_string(a.height) + " against " +
                                    std::to_string(b.width) + "x" + std::to_string(b.height));
    }
    // Empty images count as equal, which also avoids a division by zero.
    if (a.pixels.empty()) return 0.0;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        sum += static_cast<uint64_t>(a.pixels[i] > b.pixels[i] ? a.pixels[i] - b.pixels[i]
                                                               : b.pixels[i] - a.pixels[i]);
    }
    return static_cast<double>(sum) / static_cast<double>(a.pixels.size());
}

std::string QpdfShowObjectFilteredStream(const std::filesystem::path& path, int32_t objectNumber,
                                         int32_t generation) {
    return RunOrThrow({"qpdf",
                       "--show-object=" + std::to_string(objectNumber) + "," +
                           std::to_string(generation),
                       "--filtered-stream-data", path.string()})
        .out;
}

void MakeWithGhostscript(const std::string& postScript, const std::filesystem::path& outPdf) {
    // The PostScript is written to outPdf with ".ps" appended, for example page.pdf.ps. It is
    // removed only after Ghostscript succeeds, since RunOrThrow throws first.
    std::filesystem::path ps = outPdf;
    ps += ".ps";
    platform::WriteFileBytes(ps, postScript);
    // AutoRotatePages off: a page must keep the orientation its program gave it.
    RunOrThrow({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                "-dAutoRotatePages=/None", "-o", outPdf.string(), ps.string()});
    // Removal errors are ignored; the PDF has already been made.
    std::error_code ignored;
    std::filesystem::remove(ps, ignored);
}

RunResult QpdfTransform(const std::filesystem::path& in, const std::filesystem::path& out,
                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(in.string());
    argv.push_back(out.string());
    RunResult r = RunProgram(argv);
    // Exit 3 (warnings only) passes. A timeout, a signal (exitCode -1) or any other status throws.
    if (r.timedOut || (r.exitCode != 0 && r.exitCode != 3)) {
        throw ToolError(JoinArgs(argv) + " failed: " + r.Describe());
    }
    return r;
}

std::vector<std::string> QpdfEncryptArgs(const std::string& userPassword,
                                         const std::string& ownerPassword, QpdfEncryption level,
                                         const std::vector<std::string>& restrictions) {
    std::vector<std::string> args;
    // Every level except 256-bit AES adds --allow-weak-crypto; the two 128-bit levels differ only
    // in --use-aes.
    switch (level) {
        case QpdfEncryption::Rc4_40:
            args = {"--allow-weak-crypto", "--encrypt", userPassword, ownerPassword, "40"};
            break;
        case QpdfEncryption::Rc4_128:
            args = {"--allow-weak-crypto", "--encrypt", userPassword, ownerPassword, "128",
                    "--use-aes=n"};
            break;
        case QpdfEncryption::Aes128:
            args = {"--allow-weak-crypto", "--encrypt", userPassword, ownerPassword, "128",
                    "--use-aes=y"};
            break;
        case QpdfEncryption::Aes256:
            args = {"--encrypt", userPassword, ownerPassword, "256"};
            break;
    }
    // Restrictions come after the key length so they sit among the encryption options. "--" then
    // closes those options, ahead of the files that QpdfTransform appends.
    args.insert(args.end(), restrictions.begin(), restrictions.end());
    args.push_back("--");
    return args;
}

}  // namespace qz::testing
