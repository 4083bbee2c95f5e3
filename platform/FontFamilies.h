#pragma once
// Whether an installed face truly stands for a font asked for by name, as
// opposed to being the system's last resort for a name it does not know.

#include <string_view>

#include "platform/Fonts.h"

namespace qz::platform {

// True when `family` is the family `font` names or one that fontconfig's
// configuration binds to it (the metric-compatible stand-ins for the usual
// office fonts); letters compared without regard to case, blanks ignored.
// Generic fallbacks (the weakly bound families) do not count.
bool FamilyStandsFor(const PlatformFont& font, std::string_view family);

}  // namespace qz::platform
