// Replays fuzz inputs through one target's entry point without libFuzzer, as
// ctest runs them in the normal build: through the target named first, every
// file named, and every file in every folder named, in name order. Fails on a
// crash or sanitizer report (the process ends), on an input that runs past the
// time limit, and when the process's peak memory passes the ceiling.
//
//   replay TARGET [--seconds N] [--max-rss-mb N] PATH...

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Every target's entry point, each compiled under a name of its own.
#define QZ_REPLAY_TARGET(name) extern "C" int QzReplayEntry_##name(const uint8_t* data, size_t size);
#include "ReplayTargets.inc"
#undef QZ_REPLAY_TARGET

namespace {

using Entry = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Entry entry;
};

#define QZ_REPLAY_TARGET(name) {#name, QzReplayEntry_##name},
constexpr Target kTargets[] = {
#include "ReplayTargets.inc"
};
#undef QZ_REPLAY_TARGET

Entry FindTarget(const std::string& name) {
    for (const Target& target : kTargets) {
        if (name == target.name) return target.entry;
    }
    return nullptr;
}

// The input being run, for the message of a run that takes too long.
char gCurrent[4096];

void OnAlarm(int) {
    const char prefix[] = "replay: input ran past the time limit: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, gCurrent, strlen(gCurrent));
    (void)!write(2, "\n", 1);
    _exit(3);
}

std::vector<std::filesystem::path> Inputs(const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> inputs;
    for (const std::string& path : paths) {
        // A target without regression inputs has no folder for them.
        if (!std::filesystem::exists(path)) continue;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.emplace_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// The process's peak resident memory so far.
long PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

// The sanitizer keeps freed memory for a while to catch late use; with its
// default of 256 MB, thousands of inputs in one process would fill it and
// hide what a single input takes. ASAN_OPTIONS still overrides this.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

int main(int argc, char** argv) {
    const Entry entry = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "usage: replay TARGET [--seconds N] [--max-rss-mb N] PATH...\nno target named %s\n",
                     argc > 1 ? argv[1] : "");
        return 2;
    }
    unsigned seconds = 30;
    long maxRssMb = 0;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "--max-rss-mb" && i + 1 < argc) {
            maxRssMb = std::stol(argv[++i]);
        } else {
            paths.push_back(arg);
        }
    }
    std::signal(SIGALRM, OnAlarm);
    // The ceiling bounds what the inputs make the target hold, not the
    // program's own start-up, which grows with the targets linked in.
    const long startMb = PeakMb();
    const std::vector<std::filesystem::path> inputs = Inputs(paths);
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::snprintf(gCurrent, sizeof gCurrent, "%s", input.c_str());
        // The limit only catches a hang: an input takes milliseconds, and the
        // limit is far above what a busy machine adds to that.
        alarm(seconds);
        entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        alarm(0);
    }
    const long grownMb = PeakMb() - startMb;
    std::printf("replay: %zu inputs, peak memory %ld MiB above the %ld MiB of start-up\n", inputs.size(), grownMb,
                startMb);
    if (maxRssMb > 0 && grownMb > maxRssMb) {
        std::fprintf(stderr, "replay: peak memory %ld MiB above start-up is above the ceiling of %ld MiB\n", grownMb,
                     maxRssMb);
        return 4;
    }
    return inputs.empty() ? 5 : 0;
}
