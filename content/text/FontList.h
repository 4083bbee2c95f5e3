#pragma once
// The installed font families, for the devices that look fonts up by name.

#include <string>
#include <vector>

namespace qz::content {

// One "name=value" line per installed family (the family name with every
// blank removed, then the family name), sorted by name, each family once.
std::vector<std::string> InstalledFontList();

}  // namespace qz::content
