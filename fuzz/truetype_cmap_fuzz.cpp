// TrueType cmaps: the input is a font program (an sfnt or a collection)
// whose cmap table is read; every subtable is asked for each byte, the
// symbol pages, the Basic Multilingual Plane's ends and codes beyond it,
// as the glyph look-up of simple and composite fonts asks them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/fonts/TrueTypeCmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using qz::content::TqzTrueTypeCmap;
    const TqzTrueTypeCmap cmap(std::string_view(reinterpret_cast<const char*>(data), size));
    for (size_t i = 0; i < cmap.Subtables().size(); ++i) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (uint32_t page : {0x0000u, 0xF000u, 0xF100u, 0xF200u}) (void)cmap.Lookup(i, page | byte);
        }
        for (uint32_t code : {0xFFFEu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu, 0xFFFFFFFFu}) (void)cmap.Lookup(i, code);
        (void)TqzTrueTypeCmap::IsUnicode(cmap.Subtables()[i]);
    }
    for (uint32_t code : {0x20u, 0x41u, 0xF041u}) (void)cmap.Lookup(3, 1, code), (void)cmap.Lookup(1, 0, code);
    return 0;
}
