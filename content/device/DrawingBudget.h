#pragma once
// TqzDrawingBudget: the work one page's drawing may spend. Content streams
// run from inside other streams (forms, Type 3 glyph procedures, patterns,
// soft masks) and the appearance streams of its annotations are charged
// their runs and operators; what a file can multiply (a form drawing a form
// drawing a form, one form drawn from many places) is bounded so. Whatever
// stream asks for it, the page's own content included, each paint is
// charged what the device does for it: the pixels it reaches within the
// clip, an image's samples, a shading's colours, the pieces a stroke is cut
// into (content/render/PaintCost.h): a page of a thousand page-sized fills
// packed into a kilobyte costs what it paints. The page's own operators are
// not charged: they are read once, however many. Work is counted, not
// timed, in units of about 26 ns of a release build: each stream run costs
// kStreamRunWork (and kLexedRunWork when its stream is read and lexed), each
// operator it runs kOperatorWork plus the bytes lexed for it
// (kKeptOperatorWork when replayed from what an earlier run parsed), each
// glyph it draws kGlyphWork. So the budget bounds the time a page takes at
// any resolution, whatever its streams paint.
//
// TqzPageDrawingScope makes one budget the current one on this thread for as
// long as it lives: the page contents open one around the page's content and
// its annotations, so they share it. A stream drawn outside any page (a form
// drawn on its own) gets an allowance of its own for each outermost stream.
// When the budget is spent, streams still to be run are skipped, the one
// running stops and nothing more is painted; the page's own operators go on
// (its text is still read), and the scope tells its owner that the page was
// drawn in part.
//
// Other bounds leave part of a page undrawn too (nesting, live soft masks,
// pattern cells, the drawing library's failures): each marks the budget with
// the bound that fired, so that the tools name it.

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
// Work one page may spend in nested streams and on what it paints: on a
// quiet machine, pages of page-sized paints stop within about 3 s of a
// release build at 72 or 300 dpi, and runs of streams and glyphs within
// 3.5 s, however many hours they ask for (a machine whose other work slows
// it takes half as long again); a page of 100,000 small glyphs or form uses
// spends a fourteenth of it, and charts whose markers are one Type 3 glyph
// at 100,000 sizes or turns (every one run) are drawn whole at 72 dpi, in
// at most 93 % of it. The most any page of a few hundred real files and
// installed manuals spent was 15.2 million at 300 dpi, a sixteenth of it.
inline constexpr int64_t kMaxPageDrawingWork = int64_t{240} << 20;

// The bounds that can leave part of a page undrawn.
enum class TqzDrawingBound : uint32_t {
    // The page's drawing budget.
    Work,
    // Forms, groups, soft masks, patterns and content streams inside one
    // another past their depth.
    Nesting,
    // Soft masks held at once.
    SoftMasks,
    // Pattern cells under one fill.
    PatternCells,
    // Cairo failed an operation and its context could not be replaced.
    DrawingFailures,
    // A path, clip or mesh shading breaking into more pieces than Cairo or
    // the mesh painter is given.
    Pieces,
};
inline constexpr uint32_t kDrawingBoundCount = 6;

// What the tools say of a page drawn in part, after the file and the page:
// the work budget's words, then each other bound's.
inline constexpr const char* kPageDrawnInPart =
    "drawing stopped early: the page asks for more drawing work than the limit allows";
inline constexpr const char* kNestingDrawnInPart =
    "drawn in part: forms, groups, soft masks or patterns nest deeper than the limit allows";
inline constexpr const char* kSoftMasksDrawnInPart =
    "drawn in part: the page holds more soft masks at once than the limit allows";
inline constexpr const char* kPatternCellsDrawnInPart =
    "drawn in part: a pattern asks for more cells than the limit allows";
inline constexpr const char* kDrawingFailuresDrawnInPart =
    "drawn in part: the drawing library failed and what followed could not be drawn";
inline constexpr const char* kPiecesDrawnInPart =
    "drawn in part: a path, clip or mesh shading breaks into more pieces than the limit allows";

// The words for `bound`.
const char* DrawnInPartMessage(TqzDrawingBound bound);

// Whether `bound` is among `fired`, one bit a bound (bit i for the bound of
// value i).
inline bool BoundFired(uint32_t fired, TqzDrawingBound bound) {
    return ((fired >> static_cast<uint32_t>(bound)) & 1) != 0;
}

class TqzDrawingBudget {
public:
    explicit TqzDrawingBudget(int64_t limit = kMaxPageDrawingWork) : FLimit(limit) {}

    // Takes `work` from what is left; false, and the budget marked cut by
    // the work bound, when not that much is left.
    bool Charge(int64_t work) {
        if (work > FLimit - FUsed) {
            MarkCut(TqzDrawingBound::Work);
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
    // Something was left out by `bound`: the page is drawn in part.
    void MarkCut(TqzDrawingBound bound) { FFired |= uint32_t{1} << static_cast<uint32_t>(bound); }
    // Some bound left something out.
    bool Cut() const { return FFired != 0; }
    // The bounds that fired (BoundFired reads them).
    uint32_t Fired() const { return FFired; }
    // The budget itself refused work: whatever is drawn from now on may
    // lack what it asks for, while a cut by a bound of its own leaves the
    // rest of the page as it is.
    bool Spent() const { return FSpent; }
    int64_t Used() const { return FUsed; }
    int64_t Limit() const { return FLimit; }
    void Reset() {
        FUsed = 0;
        FFired = 0;
        FSpent = false;
    }

private:
    int64_t FLimit;
    int64_t FUsed = 0;
    uint32_t FFired = 0;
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
// the stream asked for outside a page) the one what a device paints for the
// stream now running on this thread is charged to, until the scope ends.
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

// Something was left undrawn by `bound`: the page being drawn, or else the
// budget of the stream running, is marked drawn in part.
void MarkDrawnInPart(TqzDrawingBound bound);

// How the last page drawn on this thread ended: the bounds that left part
// of it undrawn (TqzDrawingBudget::Fired) and the work it spent, which the
// tools report.
struct TqzPageDrawingReport {
    uint32_t Fired = 0;
    int64_t Work = 0;
};
TqzPageDrawingReport LastPageDrawing();
// Records `budget` as the last page's drawing on this thread.
void RecordPageDrawing(const TqzDrawingBudget& budget);

}  // namespace qz::content
