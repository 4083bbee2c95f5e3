/*
 * Keeps what follows the last separator; a path without one comes back whole.
 */
#include "forms/annotations/AttachmentPath.h"

namespace qz::forms {

std::string AttachmentBaseName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

}  // namespace qz::forms
