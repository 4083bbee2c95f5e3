#include "forms/annotations/AttachmentPath.h"

namespace qz::forms {

namespace {

std::string Shown(std::string_view name) {
    std::string shown;
    for (char c : name) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

ExBadAttachmentName::ExBadAttachmentName(std::string_view name)
    : core::EBrevanto(std::string(kMessage) + "\"" + Shown(name) + "\"") {}

std::string AttachmentBaseName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

std::filesystem::path SafeAttachmentPath(const std::filesystem::path& folder, std::string_view fileName) {
    const std::string base = AttachmentBaseName(fileName);
    // A NUL would cut the name short in the system call; ".", ".." and an
    // empty name would name the folder itself or its parent.
    if (fileName.find('\0') != std::string_view::npos || base.empty() || base == "." || base == "..") {
        throw ExBadAttachmentName(fileName);
    }
    return folder / base;
}

}  // namespace qz::forms
