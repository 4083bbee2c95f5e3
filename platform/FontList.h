#pragma once
// The fonts installed for the desktop, by name, as fontconfig lists them.

#include <map>
#include <string>

namespace qz::platform {

// One entry per installed font: key the full name with every blank
// removed, value the full name (the family when the font has no full
// name). Read from fontconfig on first call and kept.
const std::map<std::string, std::string>& InstalledFontNames();

}  // namespace qz::platform
