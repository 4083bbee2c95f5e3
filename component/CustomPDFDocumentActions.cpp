#include <memory>

#include "component/ExPDFDocument.h"
#include "core/PDDictionary.h"
#include "platform/Exception.h"

namespace qz::component {

namespace {

constexpr const char* kJavaScriptRequired = "Java Script Action required";

// What a wrapper's action is written as: a go-to prepared by
// AddDestination (owned here), else the wrapper's own model action; none
// for no wrapper or a wrapper without a model action.
struct PreparedAction {
    std::unique_ptr<document::TqzPDAction> prepared;
    document::TqzPDAction* action = nullptr;
};

PreparedAction Prepare(TqzCustomPDFDocument& component, TqzPDFAction* wrapper) {
    PreparedAction result;
    if (wrapper == nullptr || wrapper->GetAction() == nullptr) return result;
    result.action = wrapper->GetAction();
    // AddDestination works on a copy, so the caller's wrapper can be added
    // again. Without a destination of its own (a named one) the model action
    // is written as it stands.
    if (auto prepared = component.AddCheckedDestination(*wrapper)) {
        result.prepared = std::move(prepared);
        result.action = result.prepared.get();
    }
    return result;
}

bool IsJavaScript(document::TqzPDAction& action) {
    return action.GetType() == document::TqzPDActionType::actionJavaScript &&
           dynamic_cast<document::TqzPDJavaScriptAction*>(&action) != nullptr;
}

}  // namespace

void TqzExPDFDocument::AddDocumentLevelAction(const TqzPDFDocumentLevelAction& AAction) {
    document::TqzPDDocument* model = GetPDDocument();
    if (model == nullptr || !model->IsLoaded()) return;
    // Both actions are checked before either is written, so that a refused
    // additional action leaves no open action behind.
    const PreparedAction open = Prepare(*this, AAction.GetOpenAction());
    const PreparedAction additional = Prepare(*this, AAction.GetAdditionalAction());
    const document::TqzDocActionTrigger trigger = ModelTrigger(AAction.GetTriggerType());
    if (additional.action != nullptr && trigger != document::TqzDocActionTrigger::atBeforeDocOpen &&
        !IsJavaScript(*additional.action)) {
        throw platform::Exception(kJavaScriptRequired);
    }
    if (open.action != nullptr) model->AddAction(*open.action, document::TqzDocActionTrigger::atBeforeDocOpen);
    if (additional.action != nullptr) model->AddAction(*additional.action, trigger);
}

void TqzExPDFDocument::AddPageLevelAction(const TqzPDFPageLevelAction& AAction, int32_t APageNo) {
    document::TqzPDDocument* model = GetPDDocument();
    if (model == nullptr || !model->IsLoaded()) return;
    CheckPageNumber(APageNo, 1, model->GetPageCount());
    // A go-to is prepared as for the document's actions: its page number
    // becomes the page, its numbers points.
    const PreparedAction additional = Prepare(*this, AAction.GetAdditionalAction());
    if (additional.action == nullptr) return;
    model->GetPage(APageNo)->AddAction(*additional.action, ModelTrigger(AAction.GetTriggerType()));
}

void TqzExPDFDocument::RemoveExistingDocActions(TqzDocActionTriggers ATriggerType) {
    document::TqzPDDocument* model = GetPDDocument();
    if (model == nullptr || !model->IsLoaded()) return;
    if (ATriggerType != TqzDocActionTriggers::aatBeforeDocOpen) {
        model->RemoveAction(ModelTrigger(ATriggerType));
        return;
    }
    // The model keeps the open action on removal; the caller asked for it
    // to go, and the open action is the only action of that event.
    core::TqzPDDictionary* catalog = model->GetCatalog()->GetDict();
    if (catalog != nullptr && catalog->LookupRefObj("OpenAction") != nullptr) catalog->Remove("OpenAction");
}

void TqzExPDFDocument::RemoveExistingPageActions(int32_t APageNo, TqzPageActionTriggers ATriggerType) {
    document::TqzPDDocument* model = GetPDDocument();
    if (model == nullptr || !model->IsLoaded()) return;
    CheckPageNumber(APageNo, 1, model->GetPageCount());
    model->GetPage(APageNo)->RemoveAction(ModelTrigger(ATriggerType));
}

}  // namespace qz::component
