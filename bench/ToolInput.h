#pragma once
// What the command-line tools say about an input they cannot read before
// trying to parse it: a missing file and a folder each get their own words,
// so the message says which it is rather than a loader's general failure.

#include <filesystem>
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

}  // namespace qz::bench
