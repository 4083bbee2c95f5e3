/*
 * Lists installed fonts through fontconfig once and keeps them in a static map keyed by the
 * blank-free full name, so lookups can ignore spacing.
 */
#include "platform/FontList.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/Fonts.h"

namespace qz::platform {

namespace {

std::map<std::string, std::string> ReadFontNames() {
    std::map<std::string, std::string> names;
    // Without a working fontconfig the map is empty, and since it is read only once it stays empty
    // for the process.
    if (!FontconfigReady()) return names;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, nullptr), FcObjectSetDestroy);
    if (!pattern || !objects) return names;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    if (!fonts) return names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* value = nullptr;
        // The full name is preferred; a font with neither a full name nor a family is skipped.
        if (FcPatternGetString(fonts->fonts[i], FC_FULLNAME, 0, &value) != FcResultMatch &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &value) != FcResultMatch) {
            continue;
        }
        const std::string full(reinterpret_cast<const char*>(value));
        std::string key;
        for (const char c : full) {
            if (c != ' ') key.push_back(c);
        }
        // emplace keeps the first font seen for a key, so names differing only in blanks give one
        // entry.
        if (!key.empty()) names.emplace(key, full);
    }
    return names;
}

}  // namespace

const std::map<std::string, std::string>& InstalledFontNames() {
    static const std::map<std::string, std::string> names = ReadFontNames();
    return names;
}

}  // namespace qz::platform
