/*
 * Lists installed font families through fontconfig. The first family name of every face goes into
 * a sorted set, so each family appears once. Each family then becomes a line of the name with its
 * spaces removed, "=", and the name. If fontconfig fails to initialise, the list is empty.
 */
#include "content/text/FontList.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>

namespace qz::content {

std::vector<std::string> InstalledFontList() {
    std::set<std::string> families;
    if (FcInit() == FcTrue) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        // An empty pattern matches every installed face, and only the family property is fetched
        // for each.
        FcFontSet* set = (pattern != nullptr && objects != nullptr) ? FcFontList(nullptr, pattern, objects) : nullptr;
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // The first family name of a face is its own; further ones are
            // translations.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
                families.insert(reinterpret_cast<const char*>(family));
            }
        }
        if (set != nullptr) FcFontSetDestroy(set);
        if (objects != nullptr) FcObjectSetDestroy(objects);
        if (pattern != nullptr) FcPatternDestroy(pattern);
    }
    std::vector<std::string> lines;
    lines.reserve(families.size());
    for (const std::string& family : families) {
        std::string key = family;
        // Only plain spaces are removed: "DejaVu Sans" gives the line "DejaVuSans=DejaVu Sans".
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        lines.push_back(key + "=" + family);
    }
    return lines;
}

}  // namespace qz::content
