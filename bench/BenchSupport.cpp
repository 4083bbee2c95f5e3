/*
 * Helpers for benchmarks. RunProgram and RunInChild start work in a child process, and Finish
 * reaps it with wait4 to get wall time, CPU time and peak resident size; RunSeries keeps repeated
 * runs and reports their medians. Scratch and cache folders are made on demand. HandMadePdf builds
 * PDF text object by object and records byte offsets for the xref table, which FinishTextPages and
 * ImagePagePdf use to make test inputs. RecordingReporter stores benchmark times by base name
 * while still printing to the console.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace qz::bench {

namespace fs = std::filesystem;

#ifndef QZ_BENCH_CACHE
#define QZ_BENCH_CACHE "bench-cache"
#endif

namespace {

// The Stopwatch is started by the caller before spawn or fork, so the seconds include process
// start-up. On Linux ru_maxrss is in kilobytes.
RunCost Finish(pid_t pid, const Stopwatch& clock, const std::vector<int>& accepted) {
    RunCost cost;
    int status = 0;
    rusage usage{};
    // If wait4 fails or returns another pid, the cost is returned as default-constructed.
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.seconds = clock.Seconds();
    cost.peakKiB = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal leaves exitCode and ok at their defaults.
    if (WIFEXITED(status)) {
        cost.exitCode = WEXITSTATUS(status);
        // Exit 0 is always accepted, and accepted lists extra codes: with accepted {3}, exit 3
        // also counts as ok.
        cost.ok = cost.exitCode == 0 || std::find(accepted.begin(), accepted.end(), cost.exitCode) != accepted.end();
    }
    return cost;
}

// Only the first character is checked, so "1" and "10" both keep the folders.
bool Keeping() {
    for (const char* name : {"QZ_BENCH_KEEP", "QZ_MERGE_BENCH_KEEP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value == '1') return true;
    }
    return false;
}

// Removes the scratch folders when the program ends normally (children
// measured by RunInChild leave through _exit and remove nothing).
class ScratchFolders {
public:
    // Runs at static destruction, so only when the process exits normally.
    ~ScratchFolders() {
        const bool keep = Keeping();
        for (const auto& folder : folders_) {
            if (keep) {
                std::printf("inputs kept in %s\n", folder.c_str());
            } else {
                std::error_code ignored;
                fs::remove_all(folder, ignored);
            }
        }
    }
    fs::path Make(const std::string& name) {
        const std::lock_guard lock(mutex_);
        // The pid in the name keeps concurrent runs apart, and the same name asked twice in one
        // process gives the same folder, created once.
        const fs::path folder = fs::temp_directory_path() / ("qz-" + name + "-" + std::to_string(::getpid()));
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
            fs::create_directories(folder);
            folders_.push_back(folder);
        }
        return folder;
    }

private:
    std::mutex mutex_;
    std::vector<fs::path> folders_;
};

ScratchFolders& Scratch() {
    static ScratchFolders folders;
    return folders;
}

}  // namespace

// The argv pointers point into args, which outlives the spawn. The child's stdout and stderr go to
// /dev/null, and an empty args or a failed spawn gives a default cost.
RunCost RunProgram(const std::vector<std::string>& args, const std::vector<int>& accepted) {
    if (args.empty()) return {};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const Stopwatch clock;
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and passes this process's environment on.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    return Finish(pid, clock, accepted);
}

RunCost RunInChild(const std::function<void()>& work) {
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const Stopwatch clock;
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        int code = 0;
        try {
            work();
        } catch (...) {
            code = 1;
        }
        // _exit skips static destructors, so the child removes no scratch folders. A thrown
        // exception becomes exit 1, which Finish reports as not ok.
        _exit(code);
    }
    return Finish(pid, clock, {});
}

// The first failing run freezes the series: its cost is kept and later runs are ignored. The peak
// is the largest over all runs.
void RunSeries::Add(const RunCost& cost) {
    if (failed_) return;
    if (!cost.ok) {
        failed_ = true;
        cost_ = cost;
        return;
    }
    wall_.push_back(cost.seconds);
    cpu_.push_back(cost.cpuSeconds);
    cost_.ok = true;
    cost_.peakKiB = std::max(cost_.peakKiB, cost.peakKiB);
}

RunCost RunSeries::Median() const {
    if (failed_ || wall_.empty()) return cost_;
    // The values are taken by copy so the stored order stays. With an even count the upper middle
    // wins: {1,2,3,4} gives index 2, so 3.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    RunCost cost = cost_;
    cost.seconds = median(wall_);
    // Wall and CPU medians are taken apart and may come from different runs.
    cost.cpuSeconds = median(cpu_);
    return cost;
}

fs::path CacheFolder() {
    static const fs::path folder = [] {
        // The path is relative to the working directory unless QZ_BENCH_CACHE is given as
        // absolute.
        fs::path path = QZ_BENCH_CACHE;
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

fs::path ScratchFolder(const std::string& name) { return Scratch().Make(name); }

std::vector<fs::path> RunsAndFiles(int argc, char** argv, int& runs) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            // A non-numeric count makes atoi return 0, which becomes 1. A trailing "--runs" with
            // nothing after it is taken as a file.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(fs::absolute(arg));
        }
    }
    return files;
}

fs::path SiblingProgram(const std::string& name) {
    std::error_code error;
    // On error self is empty and the result is just the bare name.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path() / name;
}

std::string Deflate(const std::string& data, int level) {
    // compressBound sizes the buffer for the worst case, and resize trims it to the zlib stream's
    // actual length.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
              level);
    out.resize(size);
    return out;
}

void HandMadePdf::Put(int number, const std::string& body) {
    const auto index = static_cast<size_t>(number);
    // Object numbers index offsets_. Gaps stay 0 and become free entries in the xref.
    if (offsets_.size() <= index) offsets_.resize(index + 1, 0);
    offsets_[index] = pdf_.size();
    pdf_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

void HandMadePdf::PutStream(int number, const std::string& dict, const std::string& data) {
    Put(number, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

int HandMadePdf::Add(const std::string& body) {
    const int number = NextNumber();
    Put(number, body);
    return number;
}

int HandMadePdf::AddStream(const std::string& dict, const std::string& data) {
    const int number = NextNumber();
    PutStream(number, dict, data);
    return number;
}

std::string HandMadePdf::Finish(int root) {
    const size_t xref = pdf_.size();
    // The xref starts at object 0, the head of the free list, so /Size counts it too.
    pdf_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < offsets_.size(); ++i) {
        char line[32];
        if (offsets_[i] == 0) {
            std::snprintf(line, sizeof line, "0000000000 00001 f \n");
        } else {
            // Each entry is exactly 20 bytes: offset 15 gives "0000000015 00000 n \n".
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets_[i]);
        }
        pdf_ += line;
    }
    pdf_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) +
            " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf_;
}

std::string FinishTextPages(HandMadePdf& pdf, std::mt19937& rng, int font, int pages, int lines, int top, int width,
                            int height) {
    // Each page adds a contents stream and then a page object, so the Pages node comes after them.
    // If NextNumber is 2 and pages is 3, objects 2 to 7 are used and Pages is 8.
    const int pagesObj = pdf.NextNumber() + 2 * pages;
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        std::string text = "BT /F1 10 Tf 50 " + std::to_string(top) + " Td 12 TL\n";
        for (int line = 0; line < lines; ++line) {
            text += "(";
            // The words come from rng, so a seeded rng gives the same text again. The ' operator
            // moves down the 12-point leading before each line.
            for (int w = 0; w < 12; ++w) text += "word" + std::to_string(rng() % 1000) + " ";
            text += ") '\n";
        }
        text += "ET\n";
        const int contents = pdf.AddStream("/Filter /FlateDecode", Deflate(text));
        const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pagesObj) + " 0 R /MediaBox [0 0 " +
                                 std::to_string(width) + " " + std::to_string(height) + "] /Resources << /Font << /F1 " +
                                 std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.Add("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    const int catalog = pdf.Add("<< /Type /Catalog /Pages " + std::to_string(pagesObj) + " 0 R >>");
    return pdf.Finish(catalog);
}

std::string ImagePagePdf(const std::string& entries, const std::string& data, const std::string& content) {
    HandMadePdf pdf;
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image " + entries, data);
    const int contents = pdf.AddStream("", content);
    // The Pages and Page numbers are reserved by hand so that each can name the other before
    // either is written.
    const int pages = pdf.NextNumber();
    const int page = pages + 1;
    pdf.Put(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.Put(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                      " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " + std::to_string(image) +
                      " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>");
    return pdf.Finish(pdf.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

std::string TextPostScript(int pages) {
    std::string ps = "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
    ps += "1 1 " + std::to_string(pages) + " { /n exch def\n";
    ps += "  0 1 40 { /l exch def 60 760 l 17 mul sub moveto (Page ) show n 8 string cvs show\n";
    ps += "    (, line ) show l 4 string cvs show (: lorem ipsum dolor sit amet, consectetur) show } for\n";
    ps += "  showpage } for\n";
    return ps;
}

// Ghostscript's pdfwrite turns the PostScript into a PDF. Its output is discarded, and only exit 0
// counts as success.
bool MakeWithGhostscript(const fs::path& ps, const fs::path& pdf) {
    return RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf.string(),
                       ps.string()})
        .ok;
}

namespace {

// Strips argument suffixes: "BM_Merge/iterations:5/manual_time" becomes "BM_Merge".
std::string BaseName(std::string name) {
    for (const char* suffix : {"/iterations:", "/manual_time", "/real_time"}) {
        const size_t at = name.find(suffix);
        if (at != std::string::npos) name.erase(at);
    }
    return name;
}

bool IsSpreadAggregate(const std::string& name) {
    for (const char* suffix : {"_mean", "_stddev", "_cv"}) {
        if (name.find(suffix) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
        const std::string full = run.benchmark_name();
        // Errored runs and the mean, stddev and cv aggregates are skipped. Median aggregates keep
        // their suffix in the name.
        if (run.error_occurred || run.iterations <= 0 || IsSpreadAggregate(full)) continue;
        const std::string name = BaseName(full);
        // Dividing by the unit multiplier gives seconds. A later run with the same base name
        // overwrites an earlier one.
        seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const auto rate = run.counters.find("bytes_per_second");
        if (rate != run.counters.end()) bytesPerSecond[name] = rate->second.value;
    }
    // All runs, including the skipped ones, still reach the console.
    ConsoleReporter::ReportRuns(runs);
}

double RecordingReporter::Seconds(const std::string& name) const {
    const auto it = seconds.find(name);
    // A name never recorded reads as 0.0.
    return it != seconds.end() ? it->second : 0.0;
}

}  // namespace qz::bench
