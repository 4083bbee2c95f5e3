#include "content/text/TextLines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace qz::content {
namespace {

// A font size fit to divide by: a zero or negative size (hostile or
// degenerate content) measures as one point.
double UsableSize(double fontSize) { return fontSize > 0 && std::isfinite(fontSize) ? fontSize : 1.0; }

// The box between `from` and `to` along the direction `rot`, sliced into
// `count` equal parts; part `index` of them.
TqzCharRect Slice(const TqzCharRect& from, const TqzCharRect& to, int32_t rot, int32_t count, int32_t index) {
    TqzCharRect r;
    const double share0 = static_cast<double>(index) / count;
    const double share1 = static_cast<double>(index + 1) / count;
    const auto between = [&](double a, double b, double s) { return a + (b - a) * s; };
    if (rot == 0 || rot == 2) {
        const double a = rot == 0 ? from.Right : from.Left;
        const double b = rot == 0 ? to.Left : to.Right;
        const double x0 = between(a, b, share0), x1 = between(a, b, share1);
        r.Left = std::min(x0, x1);
        r.Right = std::max(x0, x1);
        r.Top = std::min(from.Top, to.Top);
        r.Bottom = std::max(from.Bottom, to.Bottom);
    } else {
        const double a = rot == 1 ? from.Bottom : from.Top;
        const double b = rot == 1 ? to.Top : to.Bottom;
        const double y0 = between(a, b, share0), y1 = between(a, b, share1);
        r.Top = std::min(y0, y1);
        r.Bottom = std::max(y0, y1);
        r.Left = std::min(from.Left, to.Left);
        r.Right = std::max(from.Right, to.Right);
    }
    return r;
}

// Slice `index` of `count` of one glyph's box, along its reading direction
// (the code points of a ligature share its box).
TqzCharRect GlyphSlice(const TqzCharRect& box, int32_t rot, int32_t count, int32_t index) {
    if (count <= 1) return box;
    TqzCharRect start = box, end = box;
    // A slice between the glyph's own leading and trailing edges.
    if (rot == 0) {
        start.Right = box.Left;
        end.Left = box.Right;
    } else if (rot == 2) {
        start.Left = box.Right;
        end.Right = box.Left;
    } else if (rot == 1) {
        start.Bottom = box.Top;
        end.Top = box.Bottom;
    } else {
        start.Top = box.Bottom;
        end.Bottom = box.Top;
    }
    return Slice(start, end, rot, count, index);
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

int32_t Blanks(double length, double fontSize) {
    const double n = std::round(length / (kBlankWidth * UsableSize(fontSize)));
    if (!(n > 0)) return 0;
    return n > kMaxBlanks ? kMaxBlanks : static_cast<int32_t>(n);
}

struct LineStart {
    double Along = 0;
    double FontSize = 0;
    int32_t Rot = 0;
    bool Glyph = false;  // a line of one vertical glyph: no indent
};

void TrimLine(TqzTextLine& line) {
    size_t first = 0;
    while (first < line.Text.size() && line.Text[first] == u' ') ++first;
    size_t last = line.Text.size();
    while (last > first && line.Text[last - 1] == u' ') --last;
    line.Text = line.Text.substr(first, last - first);
    line.Rects = std::vector<TqzCharRect>(line.Rects.begin() + static_cast<std::ptrdiff_t>(first),
                                          line.Rects.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace

std::u16string CodePointsToUtf16(const std::u32string& text) {
    std::u16string out;
    for (const char32_t cp : text) AppendCodePoint(out, cp);
    return out;
}

TqzTextLines BuildTextLines(const std::vector<TqzTextChar>& chars, const TqzLineOptions& options) {
    TqzTextLines lines;
    std::vector<LineStart> starts;
    const TqzTextChar* prev = nullptr;
    bool space = false;
    for (const TqzTextChar& c : chars) {
        if (c.Text.empty()) {
            space = prev != nullptr;
            continue;
        }
        bool newLine = prev == nullptr || (options.VerticalGlyphLines && (c.Vertical || prev->Vertical));
        if (!newLine) {
            const double size = UsableSize(prev->FontSize);
            newLine = c.Rot != prev->Rot || std::fabs(c.Base - prev->Base) > kLineShift * size ||
                      c.Along < prev->Along - kJumpBack * size;
        }
        if (newLine) {
            lines.emplace_back();
            starts.push_back({c.Along, c.FontSize, c.Rot, options.VerticalGlyphLines && c.Vertical});
        } else {
            const double gap = c.Along - prev->AlongEnd;
            const double size = UsableSize(prev->FontSize);
            if (space || gap > kWordGap * size || gap < -kWordOverlap * size) {
                const int32_t count = options.Formatting ? std::max(1, Blanks(gap, prev->FontSize)) : 1;
                TqzTextLine& line = lines.back();
                for (int32_t i = 0; i < count; ++i) {
                    line.Text.push_back(u' ');
                    line.Rects.push_back(Slice(prev->Rect, c.Rect, c.Rot, count, i));
                }
            }
        }
        TqzTextLine& line = lines.back();
        const auto count = static_cast<int32_t>(c.Text.size());
        for (int32_t i = 0; i < count; ++i) {
            const size_t before = line.Text.size();
            AppendCodePoint(line.Text, c.Text[static_cast<size_t>(i)]);
            const TqzCharRect part = GlyphSlice(c.Rect, c.Rot, count, i);
            for (size_t k = before; k < line.Text.size(); ++k) line.Rects.push_back(part);
        }
        prev = &c;
        space = false;
    }

    if (options.Formatting) {
        // Indents count from the leftmost start of the lines read the same way.
        std::map<int32_t, double> leftmost;
        for (const LineStart& s : starts) {
            if (s.Glyph) continue;
            auto [it, fresh] = leftmost.emplace(s.Rot, s.Along);
            if (!fresh) it->second = std::min(it->second, s.Along);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (starts[i].Glyph) continue;
            const int32_t indent = Blanks(starts[i].Along - leftmost[starts[i].Rot], starts[i].FontSize);
            if (indent == 0 || lines[i].Rects.empty()) continue;
            TqzCharRect at = lines[i].Rects.front();
            at.Right = at.Left;
            lines[i].Text.insert(0, static_cast<size_t>(indent), u' ');
            lines[i].Rects.insert(lines[i].Rects.begin(), static_cast<size_t>(indent), at);
        }
    }
    if (options.TrimSpaces) {
        for (TqzTextLine& line : lines) TrimLine(line);
    }
    return lines;
}

std::u16string linesGetText(const TqzTextLines& lines, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= lines.size()) return {};
    return lines[static_cast<size_t>(index)].Text;
}

bool lineGetCharRect(const TqzTextLines& lines, int32_t line, int32_t charIndex, TqzCharRect& rect) {
    rect = TqzCharRect{};
    if (line < 0 || static_cast<size_t>(line) >= lines.size()) return false;
    const TqzTextLine& l = lines[static_cast<size_t>(line)];
    if (charIndex < 0 || static_cast<size_t>(charIndex) >= l.Rects.size()) return false;
    rect = l.Rects[static_cast<size_t>(charIndex)];
    return true;
}

void freeLines(TqzTextLines& lines) { TqzTextLines().swap(lines); }

}  // namespace qz::content
