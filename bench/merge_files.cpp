// merge_files OUT IN...: merges the PDF files IN, in order, into OUT through
// the same function the merge window calls (component::MergeFiles: the same
// component options, outlines included, and the same full save).
// Used by the benchmarks and the corpus check to time and check our merge
// against other tools; exits 1 with the message when the merge fails, 2 on
// wrong usage.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "component/FileMerge.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT IN...\n", argc > 0 ? argv[0] : "merge_files");
        return 2;
    }
    try {
        const std::vector<std::filesystem::path> inputs(argv + 2, argv + argc);
        qz::component::MergeFiles(inputs, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "merge_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
