#pragma once
// The platform's drawing values as callers of the page drawing interface
// describe them: colours, pens and brushes. Plain values, copied freely.
#include <cstdint>

namespace qz::platform {

// Red in the low byte, then green, then blue.
using TColor = uint32_t;
// "No colour": its three low bytes, taken as red, green and blue, are white.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr uint8_t RedOf(TColor color) { return static_cast<uint8_t>(color & 0xFF); }
inline constexpr uint8_t GreenOf(TColor color) { return static_cast<uint8_t>((color >> 8) & 0xFF); }
inline constexpr uint8_t BlueOf(TColor color) { return static_cast<uint8_t>((color >> 16) & 0xFF); }

enum class TPenStyle : uint8_t {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate
};

enum class TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TPen {
    int32_t Width = 1;  // points
    TColor Color = clBlack;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

}  // namespace qz::platform
