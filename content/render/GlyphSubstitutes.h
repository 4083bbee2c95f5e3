#pragma once
// The installed font that stands for a PDF font without a usable program:
// the standard symbol faces for their families and for fonts whose names
// only a symbol face holds (text in a face that merely has "Symbol" in its
// name stays text); composite fonts of the Adobe CJK collections (or,
// without one, of a usual CJK face's name) go to Noto CJK of their region,
// serif or sans by the name; the standard 14 and their usual aliases to the
// URW base 35 families (metric-compatible); anything else to a serif, sans
// or monospaced URW family by its descriptor flags; bold and italic from
// the name and the flags.

#include <string>
#include <string_view>

#include "platform/Fonts.h"

namespace qz::content {

class TqzPDFont;
struct TqzFileEncoding;

platform::PlatformFont SubstituteFor(const TqzPDFont& font);
// The same from the parts of a font: its /BaseFont (a subset prefix
// allowed), descriptor flags, whether it is composite, its collection's
// /Ordering and the glyph names its file's /Encoding gives (none for a
// composite font).
platform::PlatformFont SubstituteFor(std::string_view baseFont, uint32_t flags, bool composite,
                                     std::string_view ordering, const TqzFileEncoding* names);

}  // namespace qz::content
