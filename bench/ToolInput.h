#pragma once
// How the command-line tools read the PDF file they are given: every tool
// names a file it cannot read in the same words, a missing file and a folder
// with their own words rather than a loader's general failure, anything the
// load refuses (a damaged file, encryption it does not read) with the
// load's message.

#include <exception>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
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

// Raised by tools that work on pages when the loaded input has none: a
// damaged page tree (or one in object streams the repair could not read)
// would otherwise be reported as an empty page range.
inline void RequirePages(const std::filesystem::path& path, int32_t pageCount) {
    if (pageCount <= 0)
        throw std::runtime_error(path.string() +
                                 ": no page of the file can be read (its page tree is missing or damaged)");
}

// `message` of a failure after the input `path` was loaded, named with it
// unless it names that file or another of `named` (a certificate file)
// already.
inline std::string NamingInput(const std::filesystem::path& path, const std::string& message,
                               std::initializer_list<std::string> named = {}) {
    if (message.find(path.string()) != std::string::npos) return message;
    for (const std::string& other : named) {
        if (!other.empty() && message.find(other) != std::string::npos) return message;
    }
    return path.string() + ": " + message;
}

}  // namespace qz::bench
