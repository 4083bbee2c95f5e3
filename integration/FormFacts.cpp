/*
 * Runs form_facts.py from the directory of QZ_PDF_FACTS_SCRIPT under python3 to list a file's form
 * fields, splitting its output into sorted lines. HavePypdf probes whether pypdf imports.
 */
#include "integration/FormFacts.h"

#include <algorithm>

#include "testing/Tools.h"

namespace qz::integration {

namespace fs = std::filesystem;

std::vector<std::string> FieldsReadBy(const std::string& reader, const fs::path& file) {
    const fs::path script = fs::path(QZ_PDF_FACTS_SCRIPT).parent_path() / "form_facts.py";
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", script.string(), reader, file.string()});
    if (!run.Succeeded()) throw testing::ToolError("form_facts.py " + reader + ": " + run.Describe());
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on newlines. A trailing newline ends the loop with no empty last line, and output
    // without one keeps its final piece: "a\nb" gives "a" and "b".
    while (start < run.out.size()) {
        const size_t end = run.out.find('\n', start);
        lines.push_back(run.out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool HavePypdf() {
    // The static local runs the import probe only on the first call; later calls return the cached
    // answer.
    static const bool have = testing::RunProgram({"/usr/bin/python3", "-c", "import pypdf"}).Succeeded();
    return have;
}

}  // namespace qz::integration
