// merge_files [--read-ahead off|large|every] OUT IN...: merges the PDF files
// IN, in order, into OUT through the same function the merge window calls
// (component::MergeFiles: the same component options, outlines included, and
// the same full save). --read-ahead says which files are read ahead on a
// second thread (the window's choice, large, unless given).
// Used by the benchmarks and the corpus check to time and check our merge
// against other tools; exits 1 with the message when the merge fails, 2 on
// wrong usage.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

#include "component/FileMerge.h"
#include "component/PDFDocument.h"

int main(int argc, char** argv) {
    using qz::component::TqzReadAhead;
    TqzReadAhead readAhead = TqzReadAhead::LargeFiles;
    int first = 1;
    if (argc > 2 && std::string_view(argv[1]) == "--read-ahead") {
        const std::string_view mode = argv[2];
        readAhead = mode == "off" ? TqzReadAhead::Off : mode == "every" ? TqzReadAhead::EveryFile : TqzReadAhead::LargeFiles;
        if (mode != "off" && mode != "every" && mode != "large") first = argc;
        first += 2;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--read-ahead off|large|every] OUT IN...\n", argc > 0 ? argv[0] : "merge_files");
        return 2;
    }
    try {
        const std::vector<std::filesystem::path> inputs(argv + first + 1, argv + argc);
        qz::component::TqzPDFDocument document;
        document.SetReadAhead(readAhead);
        qz::component::MergeFiles(document, inputs, argv[first]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "merge_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
