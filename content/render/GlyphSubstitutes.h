#pragma once
// The installed font that stands for a PDF font without a usable program:
// composite fonts of the Adobe CJK collections (or, without one, of a usual
// CJK face's name) go to Noto CJK of their region, serif or sans by the
// name; the standard 14 and their usual aliases to the
// URW base 35 families (metric-compatible); anything else to a serif, sans
// or monospaced URW family by its descriptor flags; bold and italic from
// the name and the flags.

#include <string>
#include <string_view>

#include "platform/Fonts.h"

namespace qz::content {

class TqzPDFont;

platform::PlatformFont SubstituteFor(const TqzPDFont& font);
// The same from the parts of a font: its /BaseFont (a subset prefix
// allowed), descriptor flags, whether it is composite and its collection's
// /Ordering.
platform::PlatformFont SubstituteFor(std::string_view baseFont, uint32_t flags, bool composite,
                                     std::string_view ordering);

}  // namespace qz::content
