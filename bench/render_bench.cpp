// Rendering every page of a 100-page text-heavy file (pdfLaTeX) and of a
// 100-page vector-heavy file (Ghostscript) at 150 DPI to PNG files: ours
// (the document opened once and every page rendered through RenderImage, in
// a child process of its own), pdftoppm and mutool draw (one run over all
// pages each, as they are used). Wall clock from start to end of every
// child; pages per second side by side and the ratios follow.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "content/ContentSetup.h"
#include "content/render/PageRender.h"
#include "document/PDDocument.h"
#include "filters/Registration.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;
using namespace qz;

constexpr int kPages = 100;
constexpr int kDpi = 150;

// Words of a made-up language, picked at random: text that hyphenates and
// fills lines like prose does.
std::string Words(std::mt19937& rng, int count) {
    static const char* const syllables[] = {"ka",  "lo", "mi",  "ne",  "tur", "sa",  "vel",
                                            "qui", "do", "ran", "pe",  "fo",  "lis", "mar",
                                            "ten", "u",  "ga",  "bri", "sho", "at"};
    std::uniform_int_distribution<int> pick(0, 19), length(1, 4);
    std::string text;
    for (int w = 0; w < count; ++w) {
        if (w > 0) text += (w % 23 == 0) ? ". " : " ";
        const int n = length(rng);
        for (int s = 0; s < n; ++s) text += syllables[pick(rng)];
    }
    return text + ".";
}

// A LaTeX article of exactly kPages pages: each page a heading, two
// paragraphs of justified text, a line of mathematics and a footnote-size
// paragraph, short enough to fit one page.
std::string TextDocument() {
    std::mt19937 rng(11);
    std::string tex =
        "\\documentclass[10pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n"
        "\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n\\begin{document}\n";
    for (int page = 1; page <= kPages; ++page) {
        tex += "\\section*{Section " + std::to_string(page) + "}\n" + Words(rng, 260) + "\n\n" +
               "\\textit{" + Words(rng, 40) + "} \\textbf{" + Words(rng, 12) + "} " +
               Words(rng, 120) + "\n\n" +
               "\\[ \\sum_{k=1}^{n} \\frac{x_k^2}{1+k} \\le \\int_0^1 e^{-t^2}\\,dt \\]\n" +
               "{\\footnotesize " + Words(rng, 90) + "}\n\\newpage\n";
    }
    return tex + "\\end{document}\n";
}

// PostScript for kPages pages of dense vector art, as drawings and charts
// have it: a fine grid, many small filled curved shapes in colour, short
// polylines of varied width, dashed curves and a line of text.
std::string VectorDocument() {
    std::string ps =
        "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n19 srand\n"
        "/r { rand 1000 mod 1000 div } def\n"
        "/cx { rand 532 mod 40 add } def /cy { rand 712 mod 40 add } def\n"
        "/d { rand 61 mod 30 sub } def\n";
    ps +=
        "/page {\n"
        "  0.85 setgray 0.3 setlinewidth 20 12 592 { dup 20 moveto 772 lineto } for\n"
        "  20 12 772 { 20 exch moveto 572 0 rlineto } for stroke\n"
        "  300 { r r r setrgbcolor cx cy moveto\n"
        "        3 { d d d d d d rcurveto } repeat closepath fill } repeat\n"
        "  300 { r 0.5 mul r 0.5 mul r 0.5 mul setrgbcolor r 2 mul 0.2 add setlinewidth\n"
        "        cx cy moveto 8 { d d rlineto } repeat stroke } repeat\n"
        "  [4 3] 0 setdash 1 setlinewidth 0 0 0.6 setrgbcolor\n"
        "  60 { cx cy moveto d d d d d d rcurveto stroke } repeat [] 0 setdash\n"
        "  /Helvetica findfont 14 scalefont setfont 0 setgray 30 24 moveto (Vector page) show\n"
        "  showpage } def\n";
    ps += std::to_string(kPages) + " { page } repeat\n";
    return ps;
}

struct Inputs {
    fs::path text;
    fs::path vector;
    std::string error;
};

// A cache name that changes with the source the file is made from.
fs::path CachedName(const std::string& stem, const std::string& source) {
    return bench::CacheFolder() /
           (stem + "-" + std::to_string(std::hash<std::string>{}(source)) + ".pdf");
}

const Inputs& MadeInputs() {
    static Inputs inputs = [] {
        Inputs made;
        const std::string tex = TextDocument(), vector = VectorDocument();
        made.text = CachedName("render-text-100", tex);
        if (!fs::exists(made.text)) {
            const fs::path dir = bench::ScratchFolder("render-bench-tex");
            platform::WriteFileBytes(dir / "doc.tex", tex);
            const bench::RunCost run = bench::RunProgram(
                {"pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                 "-output-directory=" + dir.string(), (dir / "doc.tex").string()});
            if (!run.ok)
                made.error = "pdflatex could not make the text file";
            else
                fs::copy_file(dir / "doc.pdf", made.text);
        }
        made.vector = CachedName("render-vector-100", vector);
        if (!fs::exists(made.vector)) {
            const fs::path ps = bench::ScratchFolder("render-bench-ps") / "vector.ps";
            platform::WriteFileBytes(ps, vector);
            if (!bench::MakeWithGhostscript(ps, made.vector))
                made.error = "Ghostscript could not make the vector file";
        }
        return made;
    }();
    return inputs;
}

void Measure(benchmark::State& state, const fs::path& pdf, const std::string& tool) {
    const Inputs& inputs = MadeInputs();
    if (!inputs.error.empty()) {
        state.SkipWithError(inputs.error.c_str());
        return;
    }
    const fs::path out = bench::ScratchFolder("render-bench-" + tool);
    const std::string dpi = std::to_string(kDpi);
    for (auto _ : state) {
        double seconds = 0;
        bool ok = true;
        if (tool == "ours") {
            const bench::RunCost run = bench::RunInChild([&pdf, &out] {
                content::RegisterContentFactories();
                filters::RegisterFilters();
                document::TqzPDDocument document;
                document.LoadDocument(pdf);
                for (int page = 1; page <= kPages; ++page) {
                    platform::MemoryStream png;
                    content::RenderImage(document, png, page, kDpi, kDpi, 0, true, false);
                    fs::path file = out / "p";
                    file += std::to_string(page);
                    file += ".png";
                    platform::WriteFileBytes(file, png.Bytes());
                }
            });
            ok = run.ok;
            seconds = run.seconds;
        } else {
            const std::vector<std::string> args =
                tool == "pdftoppm"
                    ? std::vector<std::string>{"pdftoppm", "-r",         dpi,
                                               "-png",     pdf.string(), (out / "p").string()}
                    : std::vector<std::string>{
                          "mutool",    "draw", "-q", "-r", dpi, "-o", (out / "p%d.png").string(),
                          pdf.string()};
            const bench::RunCost run = bench::RunProgram(args);
            ok = run.ok;
            seconds = run.seconds;
        }
        if (!ok) {
            state.SkipWithError((tool + " failed or cannot be started").c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> tools = {"ours", "pdftoppm", "mutool"};
    const std::map<std::string, fs::path (*)()> cases = {
        {"text", [] { return MadeInputs().text; }},
        {"vector", [] { return MadeInputs().vector; }},
    };
    for (const auto& [name, file] : cases) {
        for (const std::string& tool : tools) {
            auto* pdf = file;
            benchmark::RegisterBenchmark(
                ("render100/" + name + "/" + tool).c_str(),
                [pdf, tool](benchmark::State& s) { Measure(s, pdf(), tool); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\npages per second at %d DPI, %d pages a file\n", kDpi, kPages);
    std::printf("%-8s %10s %10s %10s %14s %12s\n", "file", "ours", "pdftoppm", "mutool",
                "ours/pdftoppm", "ours/mutool");
    for (const auto& [name, file] : cases) {
        auto rate = [&](const std::string& tool) {
            const double s = reporter.Seconds("render100/" + name + "/" + tool);
            return s > 0 ? kPages / s : 0.0;
        };
        const double ours = rate("ours"), poppler = rate("pdftoppm"), mupdf = rate("mutool");
        std::printf("%-8s %10.1f %10.1f %10.1f %14.2f %12.2f\n", name.c_str(), ours, poppler, mupdf,
                    poppler > 0 ? ours / poppler : 0.0, mupdf > 0 ? ours / mupdf : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
