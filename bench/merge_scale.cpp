// merge_scale [--runs R] FILE [FILE...]: how the cost of a merge grows with
// its input. The first FILE is merged 1, 2, 4 and 8 times with itself; then,
// with two or more FILEs, each alone and all of them together, first to last
// and last to first. Each merge runs as a child process through merge_files
// (the window's own merge), beside "qpdf --empty --pages ... --" and
// "mutool merge" on the same inputs, in the same run. Prints, per case, the
// median wall time and the peak resident memory of each tool (peak memory is
// each child's own, from wait4), and for our merge of N copies the time and
// memory against N times one copy. Runs go round all cases in turn.
//
// Give it large real documents (a LaTeX manual with thousands of links and
// named destinations shows what object streams and destinations cost); the
// outputs go to a scratch folder and are removed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using qz::bench::RunCost;
namespace fs = std::filesystem;

struct Tool {
    const char* name;
    // The command that merges `inputs` into `output`.
    std::vector<std::string> (*command)(const std::vector<std::string>& inputs, const std::string& output);
    std::vector<int> accepted;
};

std::vector<std::string> Ours(const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<std::string> args{qz::bench::SiblingProgram("merge_files").string(), output};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

std::vector<std::string> Qpdf(const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<std::string> args{"qpdf", "--empty", "--pages"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back("--");
    args.push_back(output);
    return args;
}

std::vector<std::string> Mutool(const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<std::string> args{"mutool", "merge", "-o", output};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

// qpdf exits 3 when it only warned.
const std::vector<Tool> kTools{{"ours", Ours, {}}, {"qpdf", Qpdf, {3}}, {"mutool", Mutool, {}}};

void RunOnce(const Tool& tool, const std::vector<std::string>& inputs, const fs::path& output,
             qz::bench::RunSeries& runs) {
    if (runs.Failed()) return;
    runs.Add(qz::bench::RunProgram(tool.command(inputs, output.string()), tool.accepted));
    std::error_code ignored;
    fs::remove(output, ignored);
}

struct Row {
    std::string label;
    int copies = 0;  // for N copies of one file; 0 otherwise
    std::vector<RunCost> costs;  // one per tool
};

std::string Cell(const RunCost& cost) {
    if (!cost.ok) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s, %.0f MB", cost.seconds, cost.PeakMiB());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::vector<std::string> files;
    for (const fs::path& file : qz::bench::RunsAndFiles(argc, argv, runs)) files.push_back(file.string());
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--runs R] FILE [FILE...]\n", argc > 0 ? argv[0] : "merge_scale");
        return 2;
    }
    const fs::path output = qz::bench::ScratchFolder("merge_scale") / "out.pdf";

    struct Case {
        std::string label;
        int copies = 0;  // for N copies of one file; 0 otherwise
        std::vector<std::string> inputs;
    };
    std::vector<Case> cases;
    const std::string first = fs::path(files[0]).filename().string();
    for (const int copies : {1, 2, 4, 8}) {
        cases.push_back({first + " x " + std::to_string(copies), copies,
                         std::vector<std::string>(static_cast<size_t>(copies), files[0])});
    }
    if (files.size() > 1) {
        for (const std::string& file : files) cases.push_back({fs::path(file).filename().string() + " alone", 0, {file}});
        cases.push_back({"all " + std::to_string(files.size()) + " files", 0, files});
        cases.push_back({"all " + std::to_string(files.size()) + " files, reversed", 0,
                         std::vector<std::string>(files.rbegin(), files.rend())});
    }

    // Run after run over every case and tool, not all runs of one case at
    // once: a slow spell of a shared machine then falls on every case alike,
    // and the ratios to one copy hold.
    std::vector<std::vector<qz::bench::RunSeries>> measured(cases.size(), std::vector<qz::bench::RunSeries>(kTools.size()));
    for (int run = 0; run < runs; ++run) {
        for (size_t c = 0; c < cases.size(); ++c) {
            for (size_t t = 0; t < kTools.size(); ++t) RunOnce(kTools[t], cases[c].inputs, output, measured[c][t]);
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }
    std::vector<Row> rows;
    for (size_t c = 0; c < cases.size(); ++c) {
        Row row{cases[c].label, cases[c].copies, {}};
        for (size_t t = 0; t < kTools.size(); ++t) row.costs.push_back(measured[c][t].Median());
        std::printf("%-40s", row.label.c_str());
        for (size_t t = 0; t < kTools.size(); ++t) std::printf("  %s %-22s", kTools[t].name, Cell(row.costs[t]).c_str());
        std::printf("\n");
        rows.push_back(std::move(row));
    }

    std::printf("\n| case | ours | qpdf --empty --pages | mutool merge | ours: time / (N x one) | ours: memory / (N x one) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const RunCost& one = rows.front().costs.front();
    for (const Row& row : rows) {
        std::string timeRatio = "";
        std::string memoryRatio = "";
        if (row.copies > 0 && one.ok && row.costs.front().ok && one.seconds > 0 && one.peakKiB > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", row.costs.front().seconds / (row.copies * one.seconds));
            timeRatio = text;
            std::snprintf(text, sizeof text, "%.2f",
                          static_cast<double>(row.costs.front().peakKiB) / (row.copies * static_cast<double>(one.peakKiB)));
            memoryRatio = text;
        }
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.label.c_str(), Cell(row.costs[0]).c_str(),
                    Cell(row.costs[1]).c_str(), Cell(row.costs[2]).c_str(), timeRatio.c_str(), memoryRatio.c_str());
    }
    return 0;
}
