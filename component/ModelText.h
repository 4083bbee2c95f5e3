#pragma once
// Text between the wrappers, which take and give UTF-8, and the model, which
// holds 8-bit text in the platform's code page.

#include <string>

#include "platform/CodePage.h"

namespace qz::component {

inline std::string ToModelText(const std::string& utf8) { return platform::Utf8ToCodePage(utf8); }
inline std::string FromModelText(const std::string& bytes) { return platform::CodePageToUtf8(bytes); }

}  // namespace qz::component
