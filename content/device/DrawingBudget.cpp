#include "content/device/DrawingBudget.h"

namespace qz::content {

namespace {

thread_local TqzDrawingBudget* tPageBudget = nullptr;

}  // namespace

TqzPageDrawingScope::TqzPageDrawingScope(TqzDrawingBudget& budget) : FPrevious(tPageBudget) {
    tPageBudget = &budget;
}

TqzPageDrawingScope::~TqzPageDrawingScope() { tPageBudget = FPrevious; }

TqzDrawingBudget* CurrentPageBudget() { return tPageBudget; }

}  // namespace qz::content
