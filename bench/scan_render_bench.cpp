// scan_render_bench [--runs R] [FAX.pdf STRIPS.pdf]: pages of scanned
// documents drawn at 72 and 150 DPI as PNG by our render tool (bench/render),
// `pdftoppm -png` and `mutool draw`, each a child process, all in the same
// run: the processor time (user and system; median of R runs, default 3) and
// the peak resident memory of each, and ours against pdftoppm's. Runs go
// round all pages in turn, so that a slow spell of a shared machine falls on
// every page alike.
//
// The pages:
// - page 1 of FAX.pdf, when given: a 600-dpi bilevel fax image;
// - a 300-dpi colour JPEG filling a letter page (2550 x 3300 samples,
//   quality 85): photo-like samples from make_image_pdf --ppm, coded by
//   cjpeg;
// - page 1 of STRIPS.pdf, when given: a page of 600-dpi RGB strips;
// - a 1200-dpi bilevel letter page (10200 x 13200) of text, Group 4 coded:
//   Ghostscript draws the text, the test suite's MMR coder codes it;
// - the same text at 600 dpi (5100 x 6600) as one JBIG2 generic region,
//   arithmetic-coded with typical prediction by the test suite's JBIG2
//   encoder (Debian packages no JBIG2 encoder).
// The pages made here are kept in the build's bench cache; the pictures go
// to a scratch folder and are removed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "testing/Jbig2Bitmap.h"
#include "testing/Jbig2Coders.h"
#include "testing/Jbig2Encoder.h"

namespace {

namespace fs = std::filesystem;
using qz::bench::RunCost;

struct Page {
    std::string label;
    fs::path file;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void Run(const std::vector<std::string>& args) {
    if (!qz::bench::RunProgram(args).ok) throw std::runtime_error("failed: " + args.front());
}

// A letter page filled by one image whose dictionary holds `entries` (size,
// colour space, depth, filter) and whose data is `data`.
std::string ImagePage(const std::string& entries, const std::string& data) {
    return qz::bench::ImagePagePdf(entries, data, "q 612 0 0 792 0 0 cm /Im1 Do Q\n");
}

// A page of text drawn by Ghostscript at `dpi` in black and white.
qz::testing::Jbig2Bitmap TextBitmap(const fs::path& scratch, int dpi) {
    const fs::path ps = scratch / "text.ps";
    const fs::path pbm = scratch / "text.pbm";
    WriteFile(ps, qz::bench::TextPostScript(1));
    Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pbmraw", "-sPAPERSIZE=letter", "-dFIXEDMEDIA",
         "-r" + std::to_string(dpi), "-o", pbm.string(), ps.string()});
    return qz::testing::Jbig2Bitmap::FromPbm(ReadFile(pbm));
}

std::string JpegPage(const fs::path& scratch) {
    const fs::path ppm = scratch / "photo.ppm";
    const fs::path jpeg = scratch / "photo.jpg";
    Run({qz::bench::SiblingProgram("make_image_pdf").string(), "--ppm", ppm.string(), "7", "2550", "3300"});
    Run({"cjpeg", "-quality", "85", "-outfile", jpeg.string(), ppm.string()});
    return ImagePage("/Width 2550 /Height 3300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                     ReadFile(jpeg));
}

std::string Group4Page(const fs::path& scratch) {
    const qz::testing::Jbig2Bitmap text = TextBitmap(scratch, 1200);
    const std::string w = std::to_string(text.Width()), h = std::to_string(text.Height());
    // The coder's 1 is black, as BlackIs1 false has it in the decoded rows'
    // 0 bits.
    return ImagePage("/Width " + w + " /Height " + h +
                         " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode"
                         " /DecodeParms << /K -1 /Columns " + w + " /Rows " + h + " >>",
                     qz::testing::jbig2::EncodeMmr(text, false));
}

std::string Jbig2Page(const fs::path& scratch) {
    const qz::testing::Jbig2Bitmap text = TextBitmap(scratch, 600);
    qz::testing::Jbig2PageInfo info;
    info.width = static_cast<uint32_t>(text.Width());
    info.height = static_cast<uint32_t>(text.Height());
    info.xResolution = info.yResolution = 23622;  // 600 dpi
    qz::testing::Jbig2Writer writer;
    writer.PageInformation(info);
    qz::testing::Jbig2GenericOptions options;
    options.tpgdon = true;
    writer.GenericRegion(text, {}, options);
    writer.EndOfPage();
    return ImagePage("/Width " + std::to_string(text.Width()) + " /Height " + std::to_string(text.Height()) +
                         " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                     writer.Bytes());
}

// The page `name` from the cache, made by `make` on the first run. It is
// made in a child process: a child started later shares the memory of
// this one until it starts its program, and the kernel counts that memory
// in the child's peak.
fs::path CachedPage(const std::string& name, std::string (*make)(const fs::path&)) {
    const fs::path folder = qz::bench::CacheFolder() / "scan_render";
    const fs::path file = folder / name;
    if (fs::exists(file)) return file;
    fs::create_directories(folder);
    std::fprintf(stderr, "making %s\n", name.c_str());
    const fs::path scratch = qz::bench::ScratchFolder("scan_render_make");
    const RunCost made = qz::bench::RunInChild([&] {
        WriteFile(folder / (name + ".part"), make(scratch));
        fs::rename(folder / (name + ".part"), file);
    });
    if (!made.ok || !fs::exists(file)) throw std::runtime_error("cannot make " + name);
    return file;
}

struct Tool {
    const char* name;
    std::vector<std::string> (*command)(const fs::path& pdf, int dpi, const fs::path& out);
};

std::vector<std::string> Ours(const fs::path& pdf, int dpi, const fs::path& out) {
    return {qz::bench::SiblingProgram("render").string(), pdf.string(), "1", std::to_string(dpi),
            (out.string() + ".png")};
}

std::vector<std::string> Pdftoppm(const fs::path& pdf, int dpi, const fs::path& out) {
    return {"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", "-png", pdf.string(),
            out.string()};
}

std::vector<std::string> Mutool(const fs::path& pdf, int dpi, const fs::path& out) {
    return {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out.string() + ".png", pdf.string(), "1"};
}

const std::vector<Tool> kTools{{"ours", Ours}, {"pdftoppm", Pdftoppm}, {"mutool draw", Mutool}};

void RunOnce(const Tool& tool, const Page& page, int dpi, const fs::path& out, qz::bench::RunSeries& runs) {
    if (runs.Failed()) return;
    runs.Add(qz::bench::RunProgram(tool.command(page.file, dpi, out)));
    std::error_code ignored;
    fs::remove(out.string() + ".png", ignored);
}

std::string Cell(const RunCost& cost) {
    if (!cost.ok) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s, %.0f MB", cost.cpuSeconds, cost.PeakMiB());
    return text;
}

std::string Ratio(double ours, double theirs) {
    if (theirs <= 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours / theirs);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    const std::vector<fs::path> given = qz::bench::RunsAndFiles(argc, argv, runs);
    if (given.size() == 1 || given.size() > 2) {
        std::fprintf(stderr, "usage: %s [--runs R] [FAX.pdf STRIPS.pdf]\n", argc > 0 ? argv[0] : "scan_render_bench");
        return 2;
    }
    std::vector<Page> pages;
    try {
        if (!given.empty()) pages.push_back({"600-dpi bilevel fax, 5100 x 6600 (" + given[0].filename().string() + ")", given[0]});
        pages.push_back({"300-dpi colour JPEG, 2550 x 3300", CachedPage("jpeg-300.pdf", JpegPage)});
        if (!given.empty()) pages.push_back({"600-dpi RGB strips (" + given[1].filename().string() + ")", given[1]});
        pages.push_back({"1200-dpi bilevel letter page, 10200 x 13200, Group 4", CachedPage("g4-1200.pdf", Group4Page)});
        pages.push_back({"600-dpi JBIG2 page, 5100 x 6600, generic region", CachedPage("jbig2-600.pdf", Jbig2Page)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_render_bench: %s\n", e.what());
        return 1;
    }
    const fs::path out = qz::bench::ScratchFolder("scan_render") / "page";
    const std::vector<int> resolutions{72, 150};

    // measured[page][resolution][tool]
    std::vector<std::vector<std::vector<qz::bench::RunSeries>>> measured(
        pages.size(), std::vector<std::vector<qz::bench::RunSeries>>(resolutions.size(),
                                                                    std::vector<qz::bench::RunSeries>(kTools.size())));
    for (int run = 0; run < runs; ++run) {
        for (size_t p = 0; p < pages.size(); ++p) {
            for (size_t r = 0; r < resolutions.size(); ++r) {
                for (size_t t = 0; t < kTools.size(); ++t) RunOnce(kTools[t], pages[p], resolutions[r], out, measured[p][r][t]);
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }

    std::printf("| page | DPI | ours | pdftoppm | mutool draw | ours / pdftoppm: CPU | ours / pdftoppm: memory |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (size_t p = 0; p < pages.size(); ++p) {
        for (size_t r = 0; r < resolutions.size(); ++r) {
            std::vector<RunCost> costs;
            for (size_t t = 0; t < kTools.size(); ++t) costs.push_back(measured[p][r][t].Median());
            const bool both = costs[0].ok && costs[1].ok;
            std::printf("| %s | %d | %s | %s | %s | %s | %s |\n", pages[p].label.c_str(), resolutions[r],
                        Cell(costs[0]).c_str(), Cell(costs[1]).c_str(), Cell(costs[2]).c_str(),
                        both ? Ratio(costs[0].cpuSeconds, costs[1].cpuSeconds).c_str() : "",
                        both ? Ratio(costs[0].PeakMiB(), costs[1].PeakMiB()).c_str() : "");
        }
    }
    return 0;
}
