#pragma once
// The name an attachment is written into a file under: only the last
// component of the path the caller attached it from, so that the file does
// not carry the caller's folders. Saving attached files into a folder makes
// names safe with document::SafeFileName.

#include <string>
#include <string_view>

namespace qz::forms {

// The last component of `fileName`, split on "/" and "\" (both separators,
// whatever the platform): "a/b\c.txt" gives "c.txt". May be empty.
std::string AttachmentBaseName(std::string_view fileName);

}  // namespace qz::forms
