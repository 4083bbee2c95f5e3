#pragma once
// TqzSearchDevice: the output device that collects a page's text for
// searching. The interpreter hands it every shown character (DrawChar, with
// the fonts decoding composite strings); the device works out the
// character's Unicode text from the font and its box on the page from the
// advance, the font size, the font's ascent and descent, the text matrix and
// the CTM, and at EndPage groups the characters into lines (TextLines.h).
// Boxes are in points, y from the top of the page as displayed.
//
// The device borrows the states and fonts it is handed during a call and
// keeps nothing of them; it owns the characters and lines it collected.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/device/PDExportDevice.h"
#include "content/text/CharText.h"
#include "content/text/TextLines.h"

namespace qz::content {

class TqzPDFont;

class TqzSearchDevice : public TqzPDExportDevice {
public:
    TqzSearchDevice();

    void StartPage(int32_t nPage, TqzPDState& State) override;
    void EndPage() override;
    void BeginString(TqzPDState& State, const std::string& Str) override;
    void EndString(TqzPDState& State) override;
    void DrawChar(TqzPDState& State, double X, double Y, double Dx, double Dy, int32_t Code,
                  const std::string& CharName) override;
    // A form's content is part of the page: it is read where it is drawn.
    void DrawFormXObject(TqzPDState& State, TqzPDForm& Form) override;
    // A sequence with /ActualText reads as that text in place of the
    // characters it shows (the outermost one where they nest).
    void BeginMarkedContent(TqzPDState& State, const std::string& Tag,
                            const core::TqzPDDictionary* Properties) override;
    void EndMarkedContent(TqzPDState& State) override;

    // The lines of the page displayed last (empty before any page).
    const TqzTextLines& GetLines() const { return FLines; }
    TqzTextLines& GetLines() { return FLines; }
    int32_t GetPageNumber() const { return FPageNumber; }
    // The characters of the page being displayed, in content order (a
    // character without text is a blank); emptied at EndPage.
    const std::vector<TqzTextChar>& GetChars() const { return FChars; }
    double GetPageHeight() const { return FPageHeight; }
    const TqzLineOptions& GetOptions() const { return FOptions; }
    void SetFormatting(bool value) { FOptions.Formatting = value; }
    void SetTrimSpaces(bool value) { FOptions.TrimSpaces = value; }
    void SetVerticalGlyphLines(bool value) { FOptions.VerticalGlyphLines = value; }
    bool GetTrimSpaces() const { return FOptions.TrimSpaces; }

protected:
    // Called at EndPage once the page's lines are built.
    virtual void PageDone() {}

private:
    // The decoder of `font`, made on its first string of the page.
    const TqzCharText& DecoderFor(TqzPDFont& font);

    // Replaces the characters collected since `first` with one that reads
    // `text`, where they were.
    void ReplaceChars(size_t first, const std::u32string& text);

    // An open marked-content sequence.
    struct MarkedSpan {
        bool Replaces = false;  // it has the /ActualText that counts
        std::u32string Text;
        size_t FirstChar = 0;
    };
    std::vector<MarkedSpan> FMarked;
    // Sequences opened past kMaxMarkedDepth: only counted, so that their
    // ends do not close the ones kept.
    int64_t FMarkedBeyond = 0;
    // By font identity, for the page being displayed: an address could be
    // reused by a font made after one that was freed mid-page.
    std::unordered_map<uint64_t, std::unique_ptr<TqzCharText>> FDecoders;
    // The texts of the characters of the string being shown, in the order
    // DrawChar will receive them.
    std::deque<std::u32string> FPending;
    std::vector<TqzTextChar> FChars;
    TqzTextLines FLines;
    TqzLineOptions FOptions;
    double FPageWidth = 0;
    double FPageHeight = 0;
    int32_t FPageNumber = 0;
};

}  // namespace qz::content
