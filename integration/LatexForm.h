#pragma once
// A form made by pdflatex (hyperref's Form environment) for the tests that
// read, fill and change real tool-made forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {

// A one-page LaTeX document whose Form environment holds `fields`.
inline std::string LatexFormText(const std::string& fields) {
    return "\\documentclass{article}\n\\usepackage{hyperref}\n\\begin{document}\n\\begin{Form}\n" + fields +
           "\n\\end{Form}\n\\end{document}\n";
}

// Writes `tex` to form.tex in `dir` and runs pdflatex on it; the path of
// form.pdf, or a failed assertion with pdflatex's report.
inline ::testing::AssertionResult MakeLatexForm(const qz::testing::TempDir& dir, const std::string& tex,
                                               std::filesystem::path& pdf) {
    const std::filesystem::path source = dir.Write("form.tex", tex);
    const qz::testing::RunResult latex =
        qz::testing::RunProgram({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                                 "-output-directory=" + dir.Path().string(), source.string()});
    if (!latex.Succeeded()) return ::testing::AssertionFailure() << latex.Describe();
    pdf = dir.File("form.pdf");
    return ::testing::AssertionSuccess();
}

}  // namespace qz::integration
