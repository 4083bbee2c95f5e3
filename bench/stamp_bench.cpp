// Stamping a text over every page of a 500-page file through the document
// component (bench/stamp), side by side with qpdf laying a one-page stamp
// file over the same pages ("qpdf --overlay STAMP.pdf -- IN.pdf OUT.pdf").
// Both run as child processes, timed on the wall clock from start to exit;
// the stamp file for qpdf is made by bench/stamp itself on a blank page, so
// both sides add the same drawing. A table with the ratio follows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;
using namespace qz;

constexpr int kPages = 500;
constexpr const char* kText = "CONFIDENTIAL";

// `pages` Letter pages of Flate-compressed text sharing one font.
std::string MakeDocument(int pages) {
    std::mt19937 rng(7);
    bench::HandMadePdf pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return bench::FinishTextPages(pdf, rng, font, pages, 55, 750, 612, 792);
}

// One empty Letter page.
std::string MakeBlankPage() {
    bench::HandMadePdf pdf;
    const int contents = pdf.AddStream("", "");
    pdf.Put(2, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) + " 0 R >>");
    pdf.Put(3, "<< /Type /Pages /Count 1 /Kids [2 0 R] >>");
    pdf.Put(4, "<< /Type /Catalog /Pages 3 0 R >>");
    return pdf.Finish(4);
}

fs::path WorkFolder() { return bench::ScratchFolder("stamp-bench"); }

struct Inputs {
    fs::path document;
    fs::path stamp;
};

const Inputs& MadeInputs() {
    static Inputs inputs;
    if (inputs.document.empty()) {
        const fs::path dir = WorkFolder();
        inputs.document = dir / "in.pdf";
        platform::WriteFileBytes(inputs.document, MakeDocument(kPages));
        const fs::path blank = dir / "blank.pdf";
        platform::WriteFileBytes(blank, MakeBlankPage());
        inputs.stamp = dir / "stamp.pdf";
        const bench::RunCost made =
            bench::RunProgram({bench::SiblingProgram("stamp").string(), blank.string(), inputs.stamp.string(), kText});
        if (!made.ok) inputs.stamp.clear();
    }
    return inputs;
}

void Measure(benchmark::State& state, const std::string& tool) {
    const Inputs& inputs = MadeInputs();
    if (inputs.stamp.empty()) {
        state.SkipWithError("bench/stamp could not make the stamp file");
        return;
    }
    const std::string out = (WorkFolder() / (tool + ".pdf")).string();
    const std::vector<std::string> args =
        tool == "ours" ? std::vector<std::string>{bench::SiblingProgram("stamp").string(), inputs.document.string(),
                                                  out, kText}
                       : std::vector<std::string>{"qpdf", "--overlay", inputs.stamp.string(), "--",
                                                  inputs.document.string(), out};
    for (auto _ : state) {
        const bench::RunCost run = bench::RunProgram(args, tool == "qpdf" ? std::vector<int>{3} : std::vector<int>{});
        if (!run.ok) {
            state.SkipWithError((args[0] + " failed or cannot be started").c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["out_KiB"] = static_cast<double>(fs::file_size(out)) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const std::string tool : {"ours", "qpdf"}) {
        benchmark::RegisterBenchmark(("stamp500/" + tool).c_str(), [tool](benchmark::State& s) { Measure(s, tool); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Seconds("stamp500/ours");
    const double qpdf = reporter.Seconds("stamp500/qpdf");
    std::printf("\n%-10s %10s %10s %10s\n", "case", "ours ms", "qpdf ms", "ours/qpdf");
    std::printf("%-10s %10.1f %10.1f %10.2f\n", "500 pages", ours * 1e3, qpdf * 1e3, qpdf > 0 ? ours / qpdf : 0.0);
    benchmark::Shutdown();
    return 0;
}
