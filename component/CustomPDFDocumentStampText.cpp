// The text side of stamping: placeholders in watermark text, line breaks,
// and the tagged text that TextOut writes.

#include <array>
#include <cstdio>
#include <map>
#include <string_view>

#include "component/CustomPDFDocument.h"
#include "component/ExPDFDocument.h"
#include "content/writer/WriterTypes.h"
#include "core/PDFUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace qz::component {

namespace {

// Widens each byte to one UTF-16 unit with no decoding, so it only suits ASCII text such as the
// digits, separators and month names built here.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Copies the text and maps each unit through core::UpperCaseUnit. Placeholders, tag names and
// attribute names and values are compared through this, so those comparisons ignore case.
std::u16string Upper(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) c = core::UpperCaseUnit(c);
    return result;
}

// Pads to at least two digits, so 7 gives "07". Values of three or more digits are written whole.
std::string TwoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Indexed by month minus one in LongDate.
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

// The year is unpadded, while the month and day are two digits each, all joined with hyphens. For
// example, month 3 and day 7 give "-03-07" after the year.
std::string ShortDate(const platform::LocalDateTime& t) {
    return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
}
std::string LongDate(const platform::LocalDateTime& t) {
    // A month outside 1..12 falls back to index 0, so it reads as the first name instead of
    // indexing past the table.
    const size_t month = t.month >= 1 && t.month <= 12 ? static_cast<size_t>(t.month - 1) : 0;
    // The day is unpadded, then the month name, then the year. For example, day 7 of month 3 gives
    // "7 March " followed by the year.
    return std::to_string(t.day) + " " + kMonthNames[month] + " " + std::to_string(t.year);
}
// Hours and minutes, two digits each, joined by a colon. LongTime appends the seconds the same
// way.
std::string ShortTime(const platform::LocalDateTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }
std::string LongTime(const platform::LocalDateTime& t) { return ShortTime(t) + ":" + TwoDigits(t.second); }

}  // namespace

// Fills placeholders in three stages: the page number and page total, then the four clock formats,
// then any remaining <%name%> through OnCalcVariables. Empty text is returned unchanged.
std::u16string TqzCustomPDFDocument::ReplacePlaceHolders(const std::u16string& Text, int32_t PageNo) {
    if (Text.empty()) return Text;
    // PageNo is the caller's page. TotPage is the page count at the moment of the call.
    std::u16string text = core::ReplaceString(Text, u"<%PageNo%>", Ascii(std::to_string(PageNo)));
    text = core::ReplaceString(text, u"<%TotPage%>", Ascii(std::to_string(GetPageCount())));
    using Format = std::string (*)(const platform::LocalDateTime&);
    // Each entry pairs a placeholder with the function that formats the local time for it.
    const std::array<std::pair<std::u16string_view, Format>, 4> dated = {
        {{u"<%ShortDate%>", ShortDate}, {u"<%ShortTime%>", ShortTime}, {u"<%LongDate%>", LongDate},
         {u"<%LongTime%>", LongTime}}};
    for (const auto& [placeholder, format] : dated) {
        // The clock is read only for placeholders whose text appears, compared without case.
        if (Upper(text).find(Upper(placeholder)) == std::u16string::npos) continue;
        // The clock is read again for each placeholder found, so each one formats its own reading.
        text = core::ReplaceString(text, placeholder, Ascii(format(platform::GetClock().LocalNow())));
    }
    // Without a handler, the remaining placeholders stay in the text as written.
    if (!OnCalcVariables) return text;

    // One pass over the text: each name is asked for once (any case), and
    // the values put in are never scanned again, so a value that holds
    // placeholders cannot make the scan run for ever.
    std::map<std::u16string, std::u16string> values;
    // result collects the output, copied marks how much of text is already in it, and from is
    // where the next search for "<%" starts.
    std::u16string result;
    size_t copied = 0;
    size_t from = 0;
    while (true) {
        // With no opener, or no closer after it, the scan ends and the rest is appended after the
        // loop.
        const size_t f = text.find(u"<%", from);
        if (f == std::u16string::npos) break;
        const size_t e = text.find(u"%>", f);
        if (e == std::u16string::npos) break;
        // from moves past this closer before any of the skips below, so each "%>" is looked at
        // once.
        from = e + 2;
        // e can be f + 1 when the text holds "<%>", because the "%" of the opener also begins a
        // closer.
        if (e - f < 3) continue;  // no name between
        // "<%a<%b%>": the inner placeholder is the one to read.
        const size_t inner = text.find(u"<%", f + 2);
        // The outer opener is left as plain text and the scan resumes at the inner one. For
        // example, in "<%a<%b%>" from becomes 3 and the next pass reads the name "b".
        if (inner < e) {
            from = inner;
            continue;
        }
        const std::u16string name = text.substr(f + 2, e - f - 2);
        // These two names are never passed to the handler, and any left at this point stay as
        // text.
        if (name == u"PageNo" || name == u"TotPage") continue;
        // Keys are upper-cased, so "Name" and "NAME" share one handler call and one value. The
        // handler receives the name as first written.
        auto [entry, isNew] = values.try_emplace(Upper(name));
        // The handler fills the mapped value by reference. A new entry starts empty, so a handler
        // that sets nothing makes the placeholder disappear.
        if (isNew) OnCalcVariables(this, name, entry->second, PageNo);
        // Copies the plain text between the previous placeholder and this one.
        result.append(text, copied, f - copied);
        result += entry->second;
        copied = e + 2;
        // The size is checked after each insertion, so handler values that are too large end the
        // call with ExInvalidDrawing instead of returning the text.
        if (static_cast<int64_t>(result.size()) > content::kMaxWrittenTextUnits) {
            throw content::ExInvalidDrawing("The watermark text grew past " +
                                            std::to_string(content::kMaxWrittenTextUnits) +
                                            " characters while its placeholders were replaced");
        }
    }
    // Appends everything after the last replaced placeholder, including any skipped or unclosed
    // markers.
    result.append(text, copied);
    return result;
}

// Splits on CR, LF or CRLF and reports whether any break was seen. For example, "a\r\nb\n" gives
// "a", "b", "" and true. Text without breaks gives one line and false, and empty text gives no
// lines and false.
bool TqzCustomPDFDocument::ProcessControlStrings(std::string_view Text, std::vector<std::string>& Lines) {
    Lines.clear();
    if (Text.empty()) return false;
    bool broken = false;
    std::string line;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        // The CR of a CRLF pair is skipped, so only the LF ends the line and the pair counts as
        // one break.
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            // The string is cleared after the move because a moved-from string holds no guaranteed
            // content.
            Lines.push_back(std::move(line));
            line.clear();
            broken = true;
        } else {
            line += c;
        }
    }
    // The last line is always added, so a trailing break leaves an empty final line.
    Lines.push_back(std::move(line));
    return broken;
}

// ---- tagged text ----

namespace {

// Names are upper-case because HtmlColor compares them with the upper-cased attribute value.
constexpr std::array<std::pair<std::u16string_view, platform::TColor>, 16> kColorNames = {{
    {u"AQUA", 0xFFFF00}, {u"BLACK", 0},          {u"BLUE", 0xFF0000},   {u"FUCHSIA", 0xFF00FF},
    {u"GREEN", 0x8000},  {u"GRAY", 0x808080},    {u"LIME", 0xFF00},     {u"MAROON", 0x80},
    {u"NAVY", 0x800000}, {u"OLIVE", 0x8080},     {u"PURPLE", 0x800080}, {u"RED", 0xFF},
    {u"SILVER", 0xC0C0C0}, {u"TEAL", 0x808000},  {u"WHITE", 0xFFFFFF},  {u"YELLOW", 0xFFFF},
}};

// Matched against the upper-cased CHARSET value. The number found becomes HtmlFont::Charset.
constexpr std::array<std::pair<std::u16string_view, int32_t>, 19> kCharsetNames = {{
    {u"ANSI_CHARSET", 0},         {u"DEFAULT_CHARSET", 1},     {u"SYMBOL_CHARSET", 2},
    {u"MAC_CHARSET", 77},         {u"SHIFTJIS_CHARSET", 128},  {u"HANGEUL_CHARSET", 129},
    {u"JOHAB_CHARSET", 130},      {u"GB2312_CHARSET", 134},    {u"CHINESEBIG5_CHARSET", 136},
    {u"GREEK_CHARSET", 161},      {u"TURKISH_CHARSET", 162},   {u"VIETNAMESE_CHARSET", 163},
    {u"HEBREW_CHARSET", 177},     {u"ARABIC_CHARSET", 178},    {u"BALTIC_CHARSET", 186},
    {u"RUSSIAN_CHARSET", 204},    {u"THAI_CHARSET", 222},      {u"EASTEUROPE_CHARSET", 238},
    {u"OEM_CHARSET", 255},
}};

// #RRGGBB as a platform colour (blue in the high byte); black when it is
// not one.
platform::TColor HtmlColor(std::u16string_view value) {
    // Named colours are tried first, without regard to case.
    const std::u16string upper = Upper(value);
    for (const auto& [name, color] : kColorNames) {
        if (upper == name) return color;
    }
    // part(at) takes up to two units from position at, or nothing when the value is shorter, so a
    // short value yields fewer digits.
    const auto part = [&](size_t at) { return at < value.size() ? value.substr(at, 2) : std::u16string_view(); };
    // Appended in place: a literal before temporaries draws a false over-read warning from GCC 12.
    std::u16string hex = u"$00";
    // Positions 5, 3 and 1 of "#RRGGBB" are taken in that order, swapping the outer pairs. For
    // example, "#102030" becomes "$00302010".
    hex.append(part(5)).append(part(3)).append(part(1));
    int32_t color = 0;
    // A value that does not parse, or parses negative, gives 0.
    return core::TryStrToInt(hex, color) && color >= 0 ? static_cast<platform::TColor>(color) : 0;
}

// One entry of the FONT stack. Each text run copies both fields from the entry on top.
struct HtmlFont {
    platform::PlatformFont Font;
    int32_t Charset = 0;
};

// Every new font starts from these defaults and keeps only the given style, so a nested FONT tag
// does not inherit the enclosing face, size or colour.
HtmlFont StartFont(platform::TFontStyles style) {
    HtmlFont font;
    font.Font.Name = "Arial";
    font.Font.Size = 12;
    font.Font.Color = 0;
    font.Font.Style = style;
    return font;
}

// Only the space counts as a separator inside tags, so tabs and line breaks become part of names
// and values.
bool IsBlank(char16_t c) { return c == u' '; }

// Reads the attributes of a FONT tag from `i` into `font`; `i` ends past
// the closing ">" (or at the end of a text that has none).
void ReadFontAttributes(std::u16string_view s, size_t& i, HtmlFont& font) {
    // The loop reads name=value pairs until ">" or the end of the text. Attributes are applied in
    // the order they appear, and a repeated one overwrites the earlier value.
    const size_t n = s.size();
    while (true) {
        while (i < n && (IsBlank(s[i]) || s[i] == u'"')) ++i;
        // When the text ends inside the tag, i is left at n.
        if (i >= n) return;
        if (s[i] == u'>') {
            ++i;
            return;
        }
        const size_t nameStart = i;
        while (i < n && !IsBlank(s[i]) && s[i] != u'=' && s[i] != u'>') ++i;
        const std::u16string name = Upper(s.substr(nameStart, i - nameStart));
        while (i < n && IsBlank(s[i])) ++i;
        // An attribute without "=" is ignored. The next pass starts at whatever stopped the name,
        // so a ">" there still ends the tag.
        if (i >= n || s[i] != u'=') continue;
        ++i;
        while (i < n && (IsBlank(s[i]) || s[i] == u'"')) ++i;
        const size_t valueStart = i;
        // FACE and CHARSET values run to the next quote and can therefore hold spaces, as in
        // face="Times New Roman". Other values stop at a blank, quote or ">".
        if (name == u"FACE" || name == u"CHARSET") {
            while (i < n && s[i] != u'"') ++i;
        } else {
            while (i < n && !IsBlank(s[i]) && s[i] != u'"' && s[i] != u'>') ++i;
        }
        // A value the text ends in the middle of is not applied.
        if (i >= n) return;
        // The value excludes its closing quote, which the blank-and-quote skip passes over on the
        // next round.
        const std::u16string_view value = s.substr(valueStart, i - valueStart);
        if (name == u"SIZE") {
            int32_t size = 0;
            // A SIZE that is not an integer throws EConvertError, which aborts the whole parse.
            if (!core::TryStrToInt(value, size)) {
                throw platform::EConvertError("'" + platform::Utf16ToUtf8(value) + "' is not a valid integer value");
            }
            font.Font.Size = size;
        } else if (name == u"COLOR") {
            font.Font.Color = HtmlColor(value);
        } else if (name == u"FACE") {
            font.Font.Name = platform::Utf16ToUtf8(value);
        } else if (name == u"CHARSET") {
            const std::u16string upper = Upper(value);
            for (const auto& [charsetName, charset] : kCharsetNames) {
                // A charset name that is not in the table leaves the earlier charset in place.
                if (upper == charsetName) font.Charset = charset;
            }
        }
    }
}

}  // namespace

// Walks the text once, gathering characters into pending and cutting a run at every recognised
// tag, with each run carrying the font on top of the stack. B, I, U and S set or clear a style bit
// on the top font. FONT pushes a font and </FONT> pops one, but never the starting font. Other
// tags stay in the text.
std::vector<TqzHtmlTextRun> ParseHtmlText(std::u16string_view HTMLStr) {
    const std::u16string_view s = HTMLStr;
    const size_t n = s.size();
    // The bottom entry is Arial 12, colour 0, with no style. It is never popped.
    std::vector<HtmlFont> fonts{StartFont(0)};
    std::vector<TqzHtmlTextRun> runs;
    std::u16string pending;
    // Emits pending as one run in the current top font. An empty pending gives no run, so adjacent
    // tags produce no empty runs.
    const auto flush = [&] {
        if (pending.empty()) return;
        runs.push_back({std::move(pending), fonts.back().Font, fonts.back().Charset});
        pending.clear();
    };
    constexpr std::array<std::pair<std::u16string_view, platform::TFontStyles>, 4> kStyleTags = {
        {{u"B", platform::fsBold}, {u"I", platform::fsItalic}, {u"U", platform::fsUnderline},
         {u"S", platform::fsStrikeOut}}};

    size_t i = 0;
    while (i < n) {
        if (s[i] != u'<') {
            pending += s[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < n && !IsBlank(s[end]) && s[end] != u'>') ++end;
        const std::u16string_view tag = s.substr(i, end - i);
        const std::u16string upper = Upper(tag);
        // Requiring more than two units keeps a bare "</" from counting as a closing tag.
        const bool closing = upper.size() > 2 && upper[1] == u'/';
        const std::u16string_view bare = std::u16string_view(upper).substr(closing ? 2 : 1);
        platform::TFontStyles style = 0;
        for (const auto& [name, bit] : kStyleTags) {
            if (bare == name) style = bit;
        }
        const bool isFont = bare == u"FONT";
        // A tag such as "<p>", or a lone "<", is copied as text together with its "<", up to the
        // next "<".
        if (style == 0 && !isFont) {
            // Not ours: written as text up to the next tag.
            size_t next = end;
            while (next < n && s[next] != u'<') ++next;
            pending += s.substr(i, next - i);
            i = next;
            continue;
        }
        // The text gathered so far is cut first, so it keeps the font it was typed in.
        flush();
        // top is used only before the push_back below, which can move the stack's storage.
        HtmlFont& top = fonts.back();
        if (closing) {
            if (isFont) {
                // Extra closing FONT tags are ignored, so the default font always remains.
                if (fonts.size() > 1) fonts.pop_back();
            } else {
                // Only the top font loses the bit. For example, in "<B><FONT>x</B>y</FONT>z", x
                // and z are bold but y is not, because the pushed font copied the bold bit and
                // </B> cleared only that copy.
                top.Font.Style = static_cast<platform::TFontStyles>(top.Font.Style & ~style);
            }
            i = end < n ? end + 1 : n;
        } else if (isFont) {
            // The new font inherits only the current style.
            HtmlFont font = StartFont(top.Font.Style);
            i = end;
            // ReadFontAttributes leaves i just past the tag's ">".
            ReadFontAttributes(s, i, font);
            fonts.push_back(font);
        } else {
            top.Font.Style = static_cast<platform::TFontStyles>(top.Font.Style | style);
            while (end < n && s[end] != u'>') ++end;
            i = end < n ? end + 1 : n;
        }
    }
    // Emits whatever text follows the last tag.
    flush();
    return runs;
}

}  // namespace qz::component
