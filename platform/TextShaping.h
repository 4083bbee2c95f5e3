#pragma once
// Text shaping: splits a Unicode text into runs of one direction, script
// and font, in visual order, and shapes each run with HarfBuzz in the
// caller's font or, for characters that font lacks, in a fallback font that
// fontconfig chooses. Bidirectional text is ordered with FriBidi.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Fonts.h"

namespace qz::platform {

// One shaped glyph.
struct TqzGlyphInfo {
    uint16_t FGlyphIndex = 0;  // glyph index in the run's font
    int32_t FAdvWidth = 0;     // advance in 1/1000 em
    std::array<int32_t, 3> FABCWidth{};  // left bearing, ink width, right bearing, 1/1000 em
    int32_t FPosition = 0;     // running number within the whole text
    // Index in the run's text of the first UTF-16 unit of the glyph's
    // cluster (runs in right-to-left order list glyphs right to left).
    int32_t FCluster = 0;
    // The family of the font that shaped the run (perhaps a fallback); with
    // the caller's style, FindSystemFont gives back FFontFile for it.
    std::string FFontName;
    FontFileRef FFontFile;
};
using TqzGlyphInfoList = std::vector<TqzGlyphInfo>;

// Called once per run, in visual order: the run's text, its index from 0,
// the number of runs, whether it needed complex shaping (right to left or a
// script that joins or reorders), and its glyphs, which the callee may take.
using TqzScriptCallback = std::function<void(std::u16string_view AText, int32_t ARunIndex, int32_t ARunCount,
                                             bool AIsComplex, std::unique_ptr<TqzGlyphInfoList>& AGlyphInfoList)>;

// Shapes `AText` (one paragraph; line breaks are the caller's) in `AFont`'s
// family and style and calls `ACallback` per run. An empty text calls
// nothing. Raises Exception when no font at all can be found.
void StringAnalyze(std::u16string_view AText, const PlatformFont& AFont, const TqzScriptCallback& ACallback);

}  // namespace qz::platform
