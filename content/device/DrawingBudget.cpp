#include "content/device/DrawingBudget.h"

namespace qz::content {

namespace {

thread_local TqzDrawingBudget* tPageBudget = nullptr;
thread_local TqzDrawingBudget* tRunBudget = nullptr;

}  // namespace

TqzPageDrawingScope::TqzPageDrawingScope(TqzDrawingBudget& budget) : FPrevious(tPageBudget) {
    tPageBudget = &budget;
}

TqzPageDrawingScope::~TqzPageDrawingScope() { tPageBudget = FPrevious; }

TqzDrawingBudget* CurrentPageBudget() { return tPageBudget; }

TqzChargedRunScope::TqzChargedRunScope(TqzDrawingBudget* budget) : FPrevious(tRunBudget) { tRunBudget = budget; }

TqzChargedRunScope::~TqzChargedRunScope() { tRunBudget = FPrevious; }

TqzDrawingBudget* CurrentRunBudget() { return tRunBudget; }

bool ChargePainting(int64_t work) { return tRunBudget == nullptr || tRunBudget->Charge(work); }

void MarkDrawnInPart() {
    if (TqzDrawingBudget* budget = tPageBudget != nullptr ? tPageBudget : tRunBudget) budget->MarkCut();
}

}  // namespace qz::content
