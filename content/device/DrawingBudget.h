#pragma once
// TqzDrawingBudget: the work one page's drawing may spend in content streams
// run from inside other streams (forms, Type 3 glyph procedures, patterns,
// soft masks) and in the appearance streams of its annotations. A page's own
// content is read once whatever it holds, so it is not charged; what a file
// can multiply (a form drawing a form drawing a form, one form drawn from
// many places) is. Work is counted, not timed, in units of about 26 ns of a
// release build: each stream run costs kStreamRunWork (and kLexedRunWork
// when its stream is read and lexed), each operator it runs kOperatorWork
// plus the bytes lexed for it (kKeptOperatorWork when replayed from what an
// earlier run parsed), each glyph it draws kGlyphWork, and what the device
// paints for it what painting costs: the pixels each paint reaches within
// the clip, an image's samples, a shading's colours (content/render/
// PaintCost.h). So the budget bounds the time a page takes at any
// resolution, whatever its nested streams paint.
//
// TqzPageDrawingScope makes one budget the current one on this thread for as
// long as it lives: the page contents open one around the page's content and
// its annotations, so they share it. A stream drawn outside any page (a form
// drawn on its own) gets an allowance of its own for each outermost stream.
// When the budget is spent, streams still to be run are skipped and the one
// running stops; the page's own content goes on, and the scope tells its
// owner that the page was drawn in part.

#include <cstdint>

namespace qz::content {

// A run of a nested stream: the interpreter, the state copies, the clip to
// a form's box and the device's saves (about 1.2 us a run against 1.4 us a
// fill of 22 bytes lexed, release build at 72 dpi).
inline constexpr int64_t kStreamRunWork = 48;
// A run that reads and lexes its stream (the first runs of a stream on a
// page, and streams not kept): the data read and decoded, the lexer made
// (5 to 10 us).
inline constexpr int64_t kLexedRunWork = 256;
// An operator run inside a nested stream, beside the bytes of its operands.
inline constexpr int64_t kOperatorWork = 16;
// An operator replayed from a stream's kept program (KeptContent.h): run
// without lexing it again (a small fill, two operators, about 1 us).
inline constexpr int64_t kKeptOperatorWork = 20;
// A glyph a nested stream draws, beside the byte or two of its code: one put
// down from a cache (a Type 3 glyph's picture) costs about what lexing and
// painting this many bytes of fills does (1.4 us, release build at 72 dpi),
// so a glyph procedure showing a long string many times pays for it.
inline constexpr int64_t kGlyphWork = 64;
// Work one page may spend in nested streams: at most about 3.5 s of a
// release build at 72 or 300 dpi, so that a page asking for hours stops
// within 5 s; a page of 100,000 small glyphs or form uses spends a
// fifteenth of it, and charts whose markers are one Type 3 glyph at 100,000
// sizes or turns (every one run) are drawn whole.
inline constexpr int64_t kMaxPageDrawingWork = int64_t{264} << 20;

// What the tools say of a page drawn in part, after the file and the page.
inline constexpr const char* kPageDrawnInPart =
    "drawing stopped early: the page asks for more drawing work than the limit allows";

class TqzDrawingBudget {
public:
    explicit TqzDrawingBudget(int64_t limit = kMaxPageDrawingWork) : FLimit(limit) {}

    // Takes `work` from what is left; false, and the budget marked cut,
    // when not that much is left.
    bool Charge(int64_t work) {
        if (work > FLimit - FUsed) {
            FCut = true;
            FSpent = true;
            FUsed = FLimit;
            return false;
        }
        FUsed += work;
        return true;
    }
    // Counts `work` already done; what it takes beyond the limit is refused
    // to the next Charge.
    void Record(int64_t work) { FUsed = work > FLimit - FUsed ? FLimit : FUsed + work; }
    // Something was left out by a bound of its own: the page is drawn in part.
    void MarkCut() { FCut = true; }
    // Some work was refused: the drawing left something out.
    bool Cut() const { return FCut; }
    // The budget itself refused work: whatever is drawn from now on may
    // lack what it asks for, while a cut by a bound of its own leaves the
    // rest of the page as it is.
    bool Spent() const { return FSpent; }
    int64_t Used() const { return FUsed; }
    int64_t Limit() const { return FLimit; }
    void Reset() {
        FUsed = 0;
        FCut = false;
        FSpent = false;
    }

private:
    int64_t FLimit;
    int64_t FUsed = 0;
    bool FCut = false;
    bool FSpent = false;
};

// Makes `budget` (borrowed; it must outlive the scope) the one nested
// streams on this thread charge, until the scope ends and the one before
// it is current again.
class TqzPageDrawingScope {
public:
    explicit TqzPageDrawingScope(TqzDrawingBudget& budget);
    ~TqzPageDrawingScope();
    TqzPageDrawingScope(const TqzPageDrawingScope&) = delete;
    TqzPageDrawingScope& operator=(const TqzPageDrawingScope&) = delete;

private:
    TqzDrawingBudget* FPrevious;
};

// The budget of the page being drawn on this thread; none outside a page.
TqzDrawingBudget* CurrentPageBudget();

// Makes `budget` (borrowed; none for content that is not charged, such as
// the page's own) the one the stream now running on this thread charges,
// until the scope ends: what a device paints for that stream is charged
// there too.
class TqzChargedRunScope {
public:
    explicit TqzChargedRunScope(TqzDrawingBudget* budget);
    ~TqzChargedRunScope();
    TqzChargedRunScope(const TqzChargedRunScope&) = delete;
    TqzChargedRunScope& operator=(const TqzChargedRunScope&) = delete;

private:
    TqzDrawingBudget* FPrevious;
};

// The budget the stream now running charges; none when it is not charged.
TqzDrawingBudget* CurrentRunBudget();

// Charges `work` of painting to the stream now running; false, and nothing
// is to be painted, when its budget is spent. Painting for content that is
// not charged is always allowed.
bool ChargePainting(int64_t work);

// Something was left undrawn by a bound of its own (nesting, live soft
// masks): the page being drawn, or else the budget of the stream running,
// is marked drawn in part.
void MarkDrawnInPart();

}  // namespace qz::content
