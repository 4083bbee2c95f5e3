// Text shown through fonts: each character reaches DrawChar at the current
// point, which then moves by the character's advance with spacing, scaling
// and text-array adjustments applied.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "content/device/DrawingBudget.h"
#include "content/device/PDContents.h"
#include "content/tests/FontTestSupport.h"

namespace qz::content {
namespace {

using testing::FontFile;
using testing::RecordingDevice;

// A symbolic simple font: codes are the bytes; A is 500 wide, B 600, space 250.
const char* const kSimpleFont =
    "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 66 "
    "/Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 500 600] "
    "/FontDescriptor << /Flags 4 >> >>";

std::vector<std::string> Shown(const std::string& font, const std::string& content,
                               const std::string& descendant = {}, bool cidToGid = true) {
    FontFile file(font, content);
    if (!descendant.empty()) file.With(5, descendant);
    RecordingDevice device;
    device.FUseDrawChar = true;
    device.FCIDToGIDNeeded = cidToGid;
    file.Load().Display(device);
    return device.Lines({"DrawChar"});
}

TEST(PDTextOperators, CharactersAdvanceByWidthAndSpacing) {
    struct Case {
        const char* content;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf (AB) Tj ET", {"DrawChar 0 0 5 0 65 ", "DrawChar 5 0 6 0 66 "}},
        {"BT /F1 10 Tf 1 Tc 2 Tw (A B) Tj ET",
         {"DrawChar 0 0 6 0 65 ", "DrawChar 6 0 5.5 0 32 ", "DrawChar 11.5 0 7 0 66 "}},
        {"BT /F1 10 Tf 50 Tz (AB) Tj ET", {"DrawChar 0 0 2.5 0 65 ", "DrawChar 2.5 0 3 0 66 "}},
        // Adjustments are thousandths of the font size, whatever its sign,
        // scaled horizontally as the glyphs are.
        {"BT /F1 -10 Tf 50 Tz [(A) -1000 (B)] TJ ET", {"DrawChar 0 0 -2.5 0 65 ", "DrawChar 2.5 0 -3 0 66 "}},
        {"BT /F1 10 Tf [(A) 1000 (B)] TJ ET", {"DrawChar 0 0 5 0 65 ", "DrawChar -5 0 6 0 66 "}},
        {"BT /F1 10 Tf 20 30 Td (A) ' ET", {"DrawChar 20 30 5 0 65 "}},
        {"BT /F1 +10 Tf +20 +30. Td (A) Tj ET", {"DrawChar 20 30 5 0 65 "}},
        {"BT /F1 +.5e1 Tf +1e1 +3e+1 Td [(A) +1e3 (B)] TJ ET", {"DrawChar 10 30 2.5 0 65 ", "DrawChar 7.5 30 3 0 66 "}},
        // Code 0 is shown as any other, with its width (none here).
        {"BT /F1 10 Tf <00410042> Tj ET",
         {"DrawChar 0 0 0 0 0 ", "DrawChar 0 0 5 0 65 ", "DrawChar 5 0 0 0 0 ", "DrawChar 5 0 6 0 66 "}},
        // Two digits make a byte; an odd last digit is followed by 0.
        {"BT /F1 10 Tf <41 42 4> Tj ET", {"DrawChar 0 0 5 0 65 ", "DrawChar 5 0 6 0 66 ", "DrawChar 11 0 0 0 64 "}},
        {"BT (A) Tj ET", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(kSimpleFont, c.content), c.drawn) << c.content;
}

TEST(PDTextOperators, CompositeAndType3Advances) {
    const std::string composite = "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /ENC /DescendantFonts [5 0 R] >>";
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 1000 /W [32 [500]] /FontDescriptor << /Flags 4 >> >>";
    const auto with = [&](const char* encoding) {
        std::string font = composite;
        font.replace(font.find("ENC"), 3, encoding);
        return font;
    };
    // Word spacing goes with the single-byte code 32 alone: not with a
    // two-byte code of that value ...
    EXPECT_EQ(Shown(with("Identity-H"), "BT /F1 10 Tf 3 Tw <00200041> Tj ET", descendant),
              (std::vector<std::string>{"DrawChar 0 0 5 0 32 ", "DrawChar 5 0 10 0 65 "}));
    // ... but with the byte 32 of a CMap whose codes below 80 take one byte.
    {
        std::string font = with("ENC");
        font.replace(font.find("/ENC"), 4, "6 0 R");
        FontFile file(font, "BT /F1 10 Tf 3 Tw <20 8041 41> Tj ET");
        file.With(5, descendant);
        file.WithStream(6, "<< /Type /CMap >>",
                        "begincmap 2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                        "2 begincidrange <00> <7F> 0 <8000> <80FF> 0 endcidrange endcmap");
        RecordingDevice device;
        device.FUseDrawChar = true;
        device.FCIDToGIDNeeded = true;
        file.Load().Display(device);
        EXPECT_EQ(device.Lines({"DrawChar"}),
                  (std::vector<std::string>{"DrawChar 0 0 8 0 32 ", "DrawChar 8 0 10 0 65 ", "DrawChar 18 0 10 0 65 "}));
    }
    // Vertical text moves down the column by the vertical advance: /DW2's
    // (an em when the font gives none) or /W2's, never by the widths. Td
    // moves the line as for horizontal text, TJ adjustments move down the
    // column, and character spacing adds to the advance as it stands:
    // negative spacing moves further down.
    const std::string metrics = "/DW2 [800 -1200] /W2 [65 [-600 250 700] 66 67 -400 0 0]";
    std::string verticalDescendant = descendant;
    verticalDescendant.replace(verticalDescendant.find("/DW 1000"), 8, "/DW 1000 " + metrics);
    struct Case {
        const char* content;
        const std::string& descendant;
        std::vector<std::string> drawn;
    };
    const Case vertical[] = {
        {"BT /F1 10 Tf 0 -14 Td <00200041> Tj ET", descendant,
         {"DrawChar 0 -14 0 -10 32 ", "DrawChar 0 -24 0 -10 65 "}},
        // T* starts from the line's start, not from where the column ended.
        {"BT /F1 10 Tf 12 TL <0041> Tj T* <0041> Tj ET", descendant,
         {"DrawChar 0 0 0 -10 65 ", "DrawChar 0 -12 0 -10 65 "}},
        {"BT /F1 10 Tf 50 Tz [<0020> 1000 <0041>] TJ ET", descendant,
         {"DrawChar 0 0 0 -10 32 ", "DrawChar 0 -20 0 -10 65 "}},
        {"BT /F1 10 Tf -4 Tc <00410020> Tj ET", descendant,
         {"DrawChar 0 0 0 -14 65 ", "DrawChar 0 -14 0 -14 32 "}},
        {"BT /F1 10 Tf <0020004100420043> Tj ET", verticalDescendant,
         {"DrawChar 0 0 0 -12 32 ", "DrawChar 0 -12 0 -6 65 ", "DrawChar 0 -18 0 -4 66 ", "DrawChar 0 -22 0 -4 67 "}},
    };
    for (const Case& c : vertical) {
        EXPECT_EQ(Shown(with("Identity-V"), c.content, c.descendant), c.drawn) << c.content;
    }
    // A device that takes bytes gets each byte, the advance with the last.
    EXPECT_EQ(Shown(with("Identity-H"), "BT /F1 10 Tf <01410020> Tj ET", descendant, false),
              (std::vector<std::string>{"DrawChar 0 0 0 0 1 ", "DrawChar 0 0 10 0 65 ", "DrawChar 10 0 5 0 32 "}));
    // Type 3 widths are glyph units, taken to text space by the font matrix.
    const std::string type3 =
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 0 500 500] /CharProcs << >> "
        "/Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [500] >>";
    EXPECT_EQ(Shown(type3, "BT /F1 10 Tf (AA) Tj ET"),
              (std::vector<std::string>{"DrawChar 0 0 10 0 97 a", "DrawChar 10 0 10 0 97 a"}));
}

// A Type 3 font: /a is a 100-unit square 1000 wide, /b a 50-unit one 500
// wide; codes 65 and 66 select them, 67 nothing.
const char* const kType3Font =
    "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
    "/CharProcs << /a 5 0 R /b 6 0 R >> /Encoding << /Differences [65 /a /b] >> "
    "/FirstChar 65 /LastChar 67 /Widths [1000 500 700] >>";

// The device calls of `content` shown in kType3Font (or `font`) by a device
// that interprets glyph procedures.
std::vector<std::string> Type3Calls(const std::string& content, const std::vector<std::string>& names,
                                    const std::string& font = kType3Font,
                                    const std::vector<std::pair<int32_t, std::string>>& glyphs = {
                                        {5, "1000 0 d0 0 0 100 100 re f"}, {6, "500 0 d0 0 0 50 50 re f"}}) {
    FontFile file(font, content);
    for (const auto& [number, data] : glyphs) file.WithStream(number, "<< >>", data);
    RecordingDevice device;
    device.FUseDrawChar = true;
    device.FInterpretType3Chars = true;
    file.Load().Display(device);
    return device.Lines(names);
}

TEST(PDTextOperators, Type3GlyphsAreDrawnInGlyphSpace) {
    struct Case {
        const char* content;
        // The glyph matrices, in order.
        std::vector<std::string> glyphs;
    };
    const Case cases[] = {
        // 67 has no glyph: nothing is drawn, but the point moves by its width.
        {"BT /F1 10 Tf 5 2 Td (ACB) Tj ET", {"UpdateCTM 0.01 0 0 0.01 5 2", "UpdateCTM 0.01 0 0 0.01 22 2"}},
        // Spacing is text space, not scaled by the size; scaling squeezes
        // the glyphs and their advances; rise lifts them.
        {"BT /F1 10 Tf 2 Tc 50 Tz 3 Ts (AB) Tj ET",
         {"UpdateCTM 0.005 0 0 0.01 0 3", "UpdateCTM 0.005 0 0 0.01 6 3"}},
        // The next string starts where the last ended, also after an array.
        {"BT /F1 10 Tf (A) Tj [(B) -1000 (A)] TJ (B) Tj ET",
         {"UpdateCTM 0.01 0 0 0.01 0 0", "UpdateCTM 0.01 0 0 0.01 10 0", "UpdateCTM 0.01 0 0 0.01 25 0",
          "UpdateCTM 0.01 0 0 0.01 35 0"}},
        // Word spacing goes with code 32, also when it has no glyph (and no
        // width: it is outside FirstChar to LastChar).
        {"BT /F1 10 Tf 4 Tw 2 0 0 2 0 0 Tm (A B) Tj ET",
         {"UpdateCTM 0.02 0 0 0.02 0 0", "UpdateCTM 0.02 0 0 0.02 28 0"}},
        // Invisible text moves on without drawing.
        {"BT /F1 10 Tf 3 Tr (A) Tj 0 Tr (B) Tj ET", {"UpdateCTM 0.01 0 0 0.01 10 0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Type3Calls(c.content, {"UpdateCTM"}), c.glyphs) << c.content;

    // The glyph's own painting reaches the device inside a saved state, with
    // the glyph's CTM, and strings still bracket it; no DrawChar.
    const std::vector<std::string> calls = Type3Calls("BT /F1 10 Tf (A) Tj ET", {});
    const auto first = std::find(calls.begin(), calls.end(), "BeginString A");
    ASSERT_NE(first, calls.end());
    ASSERT_GE(calls.end() - first, 7);
    EXPECT_EQ(std::vector<std::string>(first, first + 7),
              (std::vector<std::string>{"BeginString A", "SaveState", "UpdateCTM 0.01 0 0 0.01 0 0",
                                        "Fill M 0 0 L 100 0 L 100 100 L 0 100 L 0 0 Z", "EndExGState",
                                        "RestoreState", "EndString"}));
    EXPECT_TRUE(Type3Calls("BT /F1 10 Tf (A) Tj ET", {"DrawChar"}).empty());
}

// A code selects the glyph procedure its name in the file's encoding
// names: /Differences, then a named base encoding, which producers also
// give as the whole /Encoding; where the file names nothing, the font's
// own table (the standard encoding, none for a symbolic font), as text
// export reads the codes.
TEST(PDTextOperators, Type3GlyphsAreNamedByTheFontsEncoding) {
    struct Case {
        const char* entries;
        size_t glyphs;  // of the string "ABa"
    };
    const Case cases[] = {
        {"/Encoding /WinAnsiEncoding", 2},  // a has no procedure: A's is not a's
        {"/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /none] >>", 1},
        {"/Encoding << /Differences [97 /x] >>", 3},
        {"/Encoding << /Differences [65 /none /none] >>", 0},
        {"", 2},
        {"/Encoding /NoSuchEncoding", 2},
        {"/FontDescriptor << /Flags 4 >>", 0},
    };
    for (const Case& c : cases) {
        const std::string font =
            std::string("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                        "/CharProcs << /A 5 0 R /B 6 0 R /x 6 0 R >> /FirstChar 65 /LastChar 97 ") +
            c.entries + " >>";
        EXPECT_EQ(Type3Calls("BT /F1 10 Tf (ABa) Tj ET", {"Fill"}, font).size(), c.glyphs) << c.entries;
    }
}

// A glyph procedure that starts with d1 is a shape painted in the text's
// colour: the colours it sets are ignored. After d0 they count.
TEST(PDTextOperators, Type3ShapeGlyphsKeepTheTextColour) {
    const std::string colours = "1 1 1 rg 0 1 0 RG /DeviceRGB cs 1 0 0 sc 0.5 g 0 0 0 1 K 0 0 100 100 re f";
    const std::vector<std::string> names = {"UpdateFillColor", "UpdateStrokeColor", "Fill"};
    EXPECT_EQ(Type3Calls("BT 0 0 1 rg /F1 10 Tf (A) Tj ET", names, kType3Font,
                         {{5, "1000 0 0 0 100 100 d1 " + colours}}),
              (std::vector<std::string>{"UpdateFillColor 0 0 1", "Fill M 0 0 L 100 0 L 100 100 L 0 100 L 0 0 Z"}));
    EXPECT_EQ(Type3Calls("BT 0 0 1 rg /F1 10 Tf (A) Tj ET", {"UpdateFillColor"}, kType3Font,
                         {{5, "1000 0 d0 " + colours}}),
              (std::vector<std::string>{"UpdateFillColor 0 0 1", "UpdateFillColor 1 1 1", "UpdateFillColor 0 0 0",
                                        "UpdateFillColor 1 0 0", "UpdateFillColor 0.5"}));
    // The text after the glyph is drawn in its own colour again.
    EXPECT_EQ(Type3Calls("BT 0 0 1 rg /F1 10 Tf (AA) Tj ET", {"UpdateFillColor"}, kType3Font,
                         {{5, "1000 0 0 0 100 100 d1 1 1 1 rg 0 0 1 1 re f"}}),
              (std::vector<std::string>{"UpdateFillColor 0 0 1"}));
}

TEST(PDTextOperators, Type3GlyphsShowingTextEnd) {
    // Glyphs that show the font's own text, each other's in a cycle or
    // along a chain, end: each procedure runs at most once on the stack, so
    // a cycle stops where it comes back, and a chain of distinct glyphs is
    // drawn to its end.
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
        "/Resources << /Font << /F1 4 0 R >> >> /CharProcs << /a 5 0 R /b 6 0 R /c 7 0 R /d 8 0 R >> "
        "/Encoding << /Differences [65 /a /b /c /d] >> /FirstChar 65 /LastChar 68 /Widths [1000 1000 1000 1000] >>";
    const auto glyph = [](const char* text) {
        return std::string("1000 0 d0 0 0 1 1 re f BT /F1 1 Tf (") + text + ") Tj ET";
    };
    EXPECT_EQ(Type3Calls("BT /F1 10 Tf (A) Tj ET", {"Fill"}, font,
                         {{5, glyph("BBBBBBBB")}, {6, glyph("AAAAAAAA")}, {7, glyph("")}, {8, glyph("")}})
                  .size(),
              9u);
    EXPECT_EQ(Type3Calls("BT /F1 10 Tf (A) Tj ET", {"Fill"}, font,
                         {{5, glyph("B")}, {6, glyph("C")}, {7, glyph("D")}, {8, glyph("A")}})
                  .size(),
              4u);
}

// The loaded `file` drawn on `device` (which draws glyph procedures and
// forms) with `limit` work for nested streams; whether it was drawn whole.
bool DrawnWithin(FontFile& file, RecordingDevice& device, int64_t limit) {
    file.Load();
    device.FUseDrawChar = true;
    device.FInterpretType3Chars = true;
    device.InterpretForms = true;
    TqzPDContents* contents = file.Contents();
    if (contents == nullptr) return false;
    contents->SetWorkLimit(limit);
    return contents->Display(device, 72, 72, 1, 0, nullptr, file.Page().GetCropBox(), false);
}

// Glyphs drawn from inside a glyph procedure are work the page's budget
// pays for, each at least a run and a glyph's charge: a glyph showing many
// glyphs is drawn whole while the budget lasts, however many it shows, and
// stops, reported, where the budget is spent.
TEST(PDTextOperators, NestedType3GlyphsAreChargedToThePagesBudget) {
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
        "/Resources << /Font << /F1 4 0 R >> >> /CharProcs << /a 5 0 R /b 6 0 R >> "
        "/Encoding << /Differences [65 /a /b] >> /FirstChar 65 /LastChar 66 /Widths [1000 1000] >>";
    // Less than a nested glyph costs: the glyph's charge, the run of its
    // procedure and its three operators.
    constexpr int64_t kPerGlyph = kGlyphWork + kStreamRunWork + 3 * kOperatorWork;
    struct Case {
        const char* name;
        int32_t shownByA;
        int64_t limit;
        bool whole;
    };
    const Case cases[] = {
        // More than any count of nested glyphs a string may show.
        {"many", 70'000, kMaxPageDrawingWork, true},
        {"past the budget", 70'000, 1000 * kPerGlyph, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontFile file(font, "BT /F1 10 Tf (A) Tj ET");
        file.WithStream(5, "<< >>",
                        "1000 0 d0 BT /F1 1 Tf (" + std::string(static_cast<size_t>(c.shownByA), 'B') + ") Tj ET");
        file.WithStream(6, "<< >>", "1000 0 d0 0 0 1 1 re f");
        RecordingDevice device;
        EXPECT_EQ(DrawnWithin(file, device, c.limit), c.whole);
        const auto fills = static_cast<int64_t>(device.Lines({"Fill"}).size());
        if (c.whole) {
            EXPECT_EQ(fills, c.shownByA);
        } else {
            EXPECT_LE(fills, c.limit / (kGlyphWork + kStreamRunWork));
            EXPECT_GE(fills, c.limit / (2 * kPerGlyph));
        }
    }
}

// Glyphs of any font that a form draws are charged too: a form showing a
// long string drawn many times stops where the budget is spent.
TEST(PDTextOperators, GlyphsDrawnByFormsAreChargedToThePagesBudget) {
    constexpr int32_t kDraws = 100, kGlyphs = 1000;
    constexpr int64_t kLimit = 20'000 * kGlyphWork;
    std::string page;
    for (int32_t i = 0; i < kDraws; ++i) page += "/Fm Do\n";
    FontFile file(kSimpleFont, page);
    file.With(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> "
                 "/XObject << /Fm 10 0 R >> >> /Contents 9 0 R >>");
    file.WithStream(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> >> >>",
                    "BT /F1 10 Tf (" + std::string(kGlyphs, 'A') + ") Tj ET");
    RecordingDevice device;
    EXPECT_FALSE(DrawnWithin(file, device, kLimit));
    const auto glyphs = static_cast<int64_t>(device.Lines({"DrawChar"}).size());
    EXPECT_LE(glyphs, kLimit / kGlyphWork);
    EXPECT_GE(glyphs, kLimit / kGlyphWork / 2);
}

}  // namespace
}  // namespace qz::content
