/*
 * Keeps, per thread, the budget of the page being drawn and the budget the running stream charges,
 * each set by a scope that restores the one before it on exit. Painting charges go to the run
 * budget, cuts go to the page budget first, and a finished page's fired bounds and work are copied
 * into a report.
 */
#include "content/device/DrawingBudget.h"

namespace qz::content {

namespace {

thread_local TqzDrawingBudget* tPageBudget = nullptr;
thread_local TqzDrawingBudget* tRunBudget = nullptr;
thread_local TqzPageDrawingReport tLastPage;

}  // namespace

// Saving the previous pointer lets scopes nest; they must end in reverse order of creation.
TqzPageDrawingScope::TqzPageDrawingScope(TqzDrawingBudget& budget) : FPrevious(tPageBudget) {
    tPageBudget = &budget;
}

TqzPageDrawingScope::~TqzPageDrawingScope() { tPageBudget = FPrevious; }

TqzDrawingBudget* CurrentPageBudget() { return tPageBudget; }

TqzChargedRunScope::TqzChargedRunScope(TqzDrawingBudget* budget) : FPrevious(tRunBudget) { tRunBudget = budget; }

TqzChargedRunScope::~TqzChargedRunScope() { tRunBudget = FPrevious; }

TqzDrawingBudget* CurrentRunBudget() { return tRunBudget; }

// With no run budget, the content is uncharged and painting always goes ahead.
bool ChargePainting(int64_t work) { return tRunBudget == nullptr || tRunBudget->Charge(work); }

void MarkDrawnInPart(TqzDrawingBound bound) {
    // With neither budget set, the mark is dropped.
    if (TqzDrawingBudget* budget = tPageBudget != nullptr ? tPageBudget : tRunBudget) budget->MarkCut(bound);
}

const char* DrawnInPartMessage(TqzDrawingBound bound) {
    switch (bound) {
        case TqzDrawingBound::Work: return kPageDrawnInPart;
        case TqzDrawingBound::Nesting: return kNestingDrawnInPart;
        case TqzDrawingBound::SoftMasks: return kSoftMasksDrawnInPart;
        case TqzDrawingBound::PatternCells: return kPatternCellsDrawnInPart;
        case TqzDrawingBound::DrawingFailures: return kDrawingFailuresDrawnInPart;
        case TqzDrawingBound::Pieces: return kPiecesDrawnInPart;
    }
    // Reached only by a value outside the enum; it falls back to the work bound's words.
    return kPageDrawnInPart;
}

TqzPageDrawingReport LastPageDrawing() { return tLastPage; }

// Only the fired bits and the work used are kept, not the limit.
void RecordPageDrawing(const TqzDrawingBudget& budget) { tLastPage = {budget.Fired(), budget.Used()}; }

}  // namespace qz::content
