#pragma once
// How the command-line tools read the PDF file they are given: every tool
// names a file it cannot read in the same words, a missing file and a folder
// with their own words rather than a loader's general failure, anything the
// load refuses (a damaged file, encryption it does not read) with the
// load's message.

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qz::bench {

// "File Not Found" for a path that names nothing, "is a directory" for a
// folder; empty for anything else (the load then reports its own errors).
inline std::string UnreadableInput(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (path.empty() || !std::filesystem::exists(status)) return "File Not Found";
    if (std::filesystem::is_directory(status)) return "is a directory";
    return {};
}

// Loads the tool's input `path` through `load` (the document's or the
// component's own load of it); raises std::runtime_error "PATH: why" when
// the path names no file (UnreadableInput) or the load fails.
template <class Load>
void LoadInput(const std::filesystem::path& path, Load&& load) {
    std::string why = UnreadableInput(path);
    if (why.empty()) {
        try {
            load();
            return;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    throw std::runtime_error(path.string() + ": " + why);
}

}  // namespace qz::bench
