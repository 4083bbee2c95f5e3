#pragma once
// Text pages for the text export and search checks, made at test time with
// pdfLaTeX, LuaLaTeX, Ghostscript and pdftocairo and cached under the build
// tree by a hash of their source; and what poppler and MuPDF read from them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "integration/Fixtures.h"
#include "integration/RenderFixtures.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration::text {

namespace fs = std::filesystem;

// `count` words of English-like prose, the same for the same seed, with a
// full stop now and then.
inline std::string Prose(int32_t count, uint32_t seed) {
    static const char* const kWords[] = {
        "river",   "stone",    "garden",  "window",  "paper",    "silver",   "morning", "letter",  "harbour",
        "journey", "lantern",  "meadow",  "winter",  "orchard",  "kitchen",  "village", "thunder", "mirror",
        "candle",  "forest",   "bridge",  "pocket",  "shadow",   "compass",  "basket",  "feather", "ladder",
        "saddle",  "thimble",  "quarry",  "pepper",  "marble",   "cottage",  "lighthouse", "market", "violin",
        "the",     "and",      "of",      "to",      "in",       "with",     "under",   "over",    "beside",
        "quickly", "quietly",  "gently",  "brightly", "slowly",  "found",    "carried", "painted", "opened",
        "closed",  "followed", "watched", "measured", "borrowed", "counted", "seven",   "eleven",  "twenty"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    std::string out;
    uint32_t state = seed * 2654435761u + 12345u;
    for (int32_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        if (!out.empty()) out += ' ';
        out += kWords[(state >> 8) % kCount];
        if ((state >> 20) % 11 == 0) out += '.';
    }
    return out;
}

inline std::string Hash(const std::string& text) {
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ULL;
    }
    std::ostringstream s;
    s << std::hex << hash;
    return s.str();
}

// The cached file for `recipe`, made by `make(folder, out)` on first use in
// this build tree (in a scratch folder, then moved in place whole, so that
// test processes running side by side never read a half-made file).
inline fs::path Cached(const std::string& name, const std::string& recipe,
                       const std::function<void(const fs::path& folder, const fs::path& out)>& make) {
    const fs::path folder = fs::path(QZ_INTEGRATION_CACHE_DIR) / "text";
    fs::create_directories(folder);
    const fs::path path = folder / (name + "-" + Hash(recipe) + ".pdf");
    if (fs::exists(path)) return path;
    testing::TempDir scratch;
    const fs::path made = scratch.File("out.pdf");
    make(scratch.Path(), made);
    const fs::path staged = folder / (name + "." + std::to_string(::getpid()) + ".tmp");
    fs::copy_file(made, staged, fs::copy_options::overwrite_existing);
    fs::rename(staged, path);
    return path;
}

inline void RunOrFail(const std::vector<std::string>& argv) {
    const testing::RunResult r = testing::RunProgram(argv);
    if (!r.Succeeded()) throw testing::ToolError(argv[0] + " failed: " + r.Describe());
}

inline fs::path Tex(const std::string& name, const std::string& engine, const std::string& source) {
    return Cached(name, engine + "\n" + source, [&](const fs::path& folder, const fs::path& out) {
        platform::WriteFileBytes(folder / "doc.tex", source);
        RunOrFail({engine, "-interaction=nonstopmode", "-halt-on-error", "-output-directory=" + folder.string(),
                   (folder / "doc.tex").string()});
        fs::rename(folder / "doc.pdf", out);
    });
}

// Two pages in two columns, with a heading, in content order.
inline std::string ColumnsTex(bool luatex) {
    std::string tex = "\\documentclass[twocolumn]{article}\n";
    if (!luatex) tex += "\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n";
    tex += "\\begin{document}\n\\section{Measured rivers}\n";
    for (uint32_t p = 0; p < 9; ++p) tex += Prose(110, p) + "\n\n";
    tex += "\\end{document}\n";
    return tex;
}

// A page turned a quarter, and a page with a paragraph turned on it.
inline std::string TurnedTex() {
    return "\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n\\pdfpageattr{/Rotate 90}\n" +
           Prose(120, 40) + "\n\n" + Prose(80, 41) + "\n\\clearpage\n\\pdfpageattr{}\n" + Prose(60, 42) +
           "\n\n\\rotatebox{90}{\\parbox{8cm}{" + Prose(30, 43) + "}}\n\n" + Prose(40, 44) + "\n\\end{document}\n";
}

inline std::string PsString(const std::string& text) {
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// Standard fonts in several sizes, lines of two columns side by side, and
// text turned a quarter.
inline std::string TextPostScript() {
    std::string ps = "%!PS\n";
    const char* const fonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold"};
    uint32_t seed = 100;
    for (int page = 0; page < 2; ++page) {
        double y = 740;
        for (int line = 0; line < 24; ++line, y -= 26) {
            const char* font = fonts[line % 4];
            const int size = 9 + line % 3;
            ps += '/' + std::string(font) + " findfont " + std::to_string(size) + " scalefont setfont\n";
            ps += "60 " + std::to_string(static_cast<int>(y)) + " moveto " + PsString(Prose(7, seed++)) + " show\n";
            ps += "320 " + std::to_string(static_cast<int>(y)) + " moveto " + PsString(Prose(6, seed++)) + " show\n";
        }
        ps += "/Helvetica findfont 11 scalefont setfont gsave 570 200 translate 90 rotate 0 0 moveto " +
              PsString(Prose(8, seed++)) + " show grestore\n";
        ps += "showpage\n";
    }
    return ps;
}

// Every text fixture: own files, and those of the suite whose text both
// outside readers take. (Boxes of Type 3 fonts, in fonts-type3 and
// render-patterns, are not compared: poppler guesses their size from the
// width of some letter.)
inline const std::vector<std::string>& FixtureNames() {
    static const std::vector<std::string> names = {
        "columns-pdftex", "columns-luatex", "columns-cairo", "turned-pdftex", "text-gs",
        "fonts-pdftex",   "fonts-lmodern",  "fonts-luatex",  "fonts-gs",      "fonts-cairo-gs",
        "fonts-cairo-luatex", "content-pdftex", "content-gs", "content-cairo", "content-luatex", "content-svg",
        "fonts-cjk", "fonts-cmaps", "fonts-type3"};
    return names;
}

// Those and the rendering fixtures (most of which show text too: pages
// without any are skipped), but for one whose words are all field values,
// which the text export leaves out with the rest of the annotations.
inline std::vector<std::string> ExportFixtureNames() {
    std::vector<std::string> names = FixtureNames();
    for (const std::string& name : RenderFixtureNames()) {
        if (name == "render-remade-fields") continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

inline bool MustShowText(const std::string& name) {
    return std::find(FixtureNames().begin(), FixtureNames().end(), name) != FixtureNames().end();
}

inline std::vector<std::string> SearchFixtureNames() {
    std::vector<std::string> names = ExportFixtureNames();
    std::erase_if(names, [](const std::string& name) { return name == "fonts-type3" || name == "render-patterns"; });
    return names;
}

// A fixture's name as a test name.
inline std::string ParamName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

inline fs::path FixturePath(const std::string& name) {
    if (name == "columns-pdftex") return Tex(name, "pdflatex", ColumnsTex(false));
    if (name == "columns-luatex") return Tex(name, "lualatex", ColumnsTex(true));
    if (name == "turned-pdftex") return Tex(name, "pdflatex", TurnedTex());
    if (name == "columns-cairo") {
        const fs::path base = FixturePath("columns-pdftex");
        return Cached(name, "pdftocairo -pdf\n" + base.filename().string(), [&](const fs::path&, const fs::path& out) {
            RunOrFail({"pdftocairo", "-pdf", base.string(), out.string()});
        });
    }
    if (name == "text-gs") {
        return Cached(name, "gs\n" + TextPostScript(),
                      [](const fs::path&, const fs::path& out) { testing::MakeWithGhostscript(TextPostScript(), out); });
    }
    return GetFixture(name).path;
}

// The whitespace-separated words of UTF-8 text.
inline std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Our text of page `page` (1-based), one UTF-8 line per line.
inline std::string OurPageText(component::TqzPDFDocument& doc, int32_t page) {
    std::string out;
    auto lines = doc.ExtractTextFromPage(page, false);
    for (int32_t i = 0; lines != nullptr && i < lines->GetCount(); ++i) {
        out += platform::Utf16ToUtf8(lines->Get(i)) + "\n";
    }
    return out;
}

inline std::string Tool(const std::vector<std::string>& argv) {
    const testing::RunResult r = testing::RunProgram(argv);
    if (!r.Succeeded()) throw testing::ToolError(argv[0] + " failed: " + r.Describe());
    return r.out;
}

}  // namespace qz::integration::text
