#pragma once
// The platform's system colours: the colour values whose high byte marks
// them as standing for a screen element (button face, window text, ...)
// rather than for red, green and blue. There is no desktop to ask, so each
// index answers the desktop's default colour for that element.

#include <cstdint>

#include "platform/Graphics.h"

namespace qz::platform {

// The screen element indices GetSysColor knows: 0 (scroll bar) to 30 (menu bar).
inline constexpr int32_t kSystemColorCount = 31;

// The default colour of the screen element `index`; black for an index the
// platform does not define, as the desktop answers.
TColor GetSysColor(int64_t index);

}  // namespace qz::platform
