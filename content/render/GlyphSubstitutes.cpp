#include "content/render/GlyphSubstitutes.h"

#include <algorithm>
#include <cctype>

#include "content/fonts/PDCIDFont.h"
#include "content/fonts/PDFont.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDString.h"

namespace qz::content {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Descriptor flags.
constexpr uint32_t kFixedPitch = 1;
constexpr uint32_t kSerif = 2;
constexpr uint32_t kItalic = 64;
constexpr uint32_t kForceBold = 262144;

}  // namespace

platform::PlatformFont SubstituteFor(std::string_view baseFont, uint32_t flags, bool composite,
                                     std::string_view ordering) {
    // "ABCDEF+Name": a subset's tag says nothing of the face.
    if (baseFont.size() > 7 && baseFont[6] == '+') baseFont.remove_prefix(7);
    const std::string name = Lower(baseFont);
    platform::PlatformFont font;
    font.Size = 12;
    const bool bold = (flags & kForceBold) != 0 || Has(name, "bold") || Has(name, "black") || Has(name, "heavy") ||
                      Has(name, "demi") || Has(name, "semibold");
    const bool italic = (flags & kItalic) != 0 || Has(name, "italic") || Has(name, "oblique");
    font.Style = static_cast<platform::TFontStyles>((bold ? platform::fsBold : 0) | (italic ? platform::fsItalic : 0));
    const bool serif = (flags & kSerif) != 0;
    if (Has(name, "symbol")) {
        font.Name = "Standard Symbols PS";
        font.Style = 0;
    } else if (Has(name, "dingbats")) {
        font.Name = "D050000L";
        font.Style = 0;
    } else if (Has(name, "courier") || Has(name, "mono") || (flags & kFixedPitch) != 0) {
        font.Name = "Nimbus Mono PS";
    } else if (Has(name, "times")) {
        font.Name = "Nimbus Roman";
    } else if (Has(name, "helvetica") || Has(name, "arial")) {
        font.Name = "Nimbus Sans";
    } else if (composite && !ordering.empty() && ordering != "Identity") {
        const char* region = ordering == "Japan1" ? "JP" : ordering == "GB1" ? "SC" : ordering == "CNS1" ? "TC"
                             : ordering == "Korea1" ? "KR" : "JP";
        font.Name = std::string(serif || Has(name, "mincho") || Has(name, "song") || Has(name, "ming")
                                    ? "Noto Serif CJK "
                                    : "Noto Sans CJK ") + region;
    } else {
        font.Name = serif || Has(name, "roman") || Has(name, "serif") ? "Nimbus Roman" : "Nimbus Sans";
    }
    return font;
}

platform::PlatformFont SubstituteFor(const TqzPDFont& font) {
    const auto* composite = dynamic_cast<const TqzPDCIDFont*>(&font);
    return SubstituteFor(font.GetName(), font.GetFlags() | (font.IsBold() ? kForceBold : 0u) |
                                             (font.IsItalic() ? kItalic : 0u),
                         font.IsCIDFont(), composite != nullptr ? composite->GetOrdering() : std::string());
}

}  // namespace qz::content
