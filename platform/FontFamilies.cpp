/*
 * Matches a requested family against a font: by folded name first, then through the families that
 * fontconfig's substitution binds into the font's pattern.
 */
#include "platform/FontFamilies.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <string>

namespace qz::platform {

namespace {

// Lowercases and drops spaces, so "Times New Roman" folds to "timesnewroman"; each byte goes
// through unsigned char so tolower stays defined.
std::string Folded(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c == ' ') continue;
        folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return folded;
}

}  // namespace

bool FamilyStandsFor(const PlatformFont& font, std::string_view family) {
    const std::string wanted = Folded(family);
    if (wanted.empty()) return false;
    if (Folded(font.Name) == wanted) return true;
    FcPattern* pattern = NewFontPattern(font);
    if (pattern == nullptr) return false;
    bool found = false;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; !found && FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (binding == FcValueBindingWeak || value.type != FcTypeString) continue;
        found = Folded(reinterpret_cast<const char*>(value.u.s)) == wanted;
    }
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace qz::platform
