#pragma once
// Where an attachment is saved: the names that attachments carry come from
// files and are hostile input. Only the last component of a name is used,
// so no name leads outside the folder the caller chose.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/PDBaseExceptions.h"

namespace qz::forms {

// An attachment name that cannot be turned into a file inside the folder.
class ExBadAttachmentName : public core::EBrevanto {
public:
    static constexpr const char* kMessage = "Attachment file name cannot be saved: ";
    // `name` is shown quoted, a NUL byte as "\0".
    explicit ExBadAttachmentName(std::string_view name);
};

// The last component of `fileName`, split on "/" and "\" (both separators,
// whatever the platform): "a/b\c.txt" gives "c.txt". May be empty.
std::string AttachmentBaseName(std::string_view fileName);

// `folder` joined with the base name of `fileName` (UTF-8, as file names in
// interfaces are; convert an 8-bit name with platform::CodePageToUtf8). Raises
// ExBadAttachmentName for a base name that is empty, "." or "..", or for a
// name holding a NUL byte.
std::filesystem::path SafeAttachmentPath(const std::filesystem::path& folder, std::string_view fileName);

}  // namespace qz::forms
