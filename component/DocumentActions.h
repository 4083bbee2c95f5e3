#pragma once
// The holders a caller packs document and page actions into before handing
// them to the component: an action wrapper and the event that runs it. A
// holder borrows its wrappers; the caller owns and frees them.

#include <cstdint>

#include "component/ActionWrappers.h"
#include "document/PDCatalog.h"
#include "document/PDPage.h"

namespace qz::component {

// The page events, member for member the model's TqzPageActionTrigger.
enum class TqzPageActionTriggers : uint8_t { aatBeforePageOpen, aatAfterPageClose };

// The document events, member for member the model's TqzDocActionTrigger.
enum class TqzDocActionTriggers : uint8_t {
    aatBeforeDocClose,
    aatBeforeDocSave,
    aatAfterDocSave,
    aatBeforeDocPrint,
    aatAfterDocPrint,
    aatBeforeDocOpen,
};

document::TqzPageActionTrigger ModelTrigger(TqzPageActionTriggers trigger);
document::TqzDocActionTrigger ModelTrigger(TqzDocActionTriggers trigger);

// An action run when a page opens or closes.
class TqzPDFPageLevelAction {
public:
    TqzPDFPageLevelAction() = default;
    TqzPDFPageLevelAction(TqzPDFAction* AdditionalAction, TqzPageActionTriggers TriggerType)
        : FAdditionalAction(AdditionalAction), FTriggerType(TriggerType) {}
    virtual ~TqzPDFPageLevelAction() = default;

    TqzPDFAction* GetAdditionalAction() const { return FAdditionalAction; }
    void SetAdditionalAction(TqzPDFAction* value) { FAdditionalAction = value; }
    TqzPageActionTriggers GetTriggerType() const { return FTriggerType; }
    void SetTriggerType(TqzPageActionTriggers value) { FTriggerType = value; }

protected:
    TqzPDFAction* FAdditionalAction = nullptr;
    TqzPageActionTriggers FTriggerType = TqzPageActionTriggers::aatBeforePageOpen;
};

// The document's open action and an action run on a document event. Its
// trigger is a document event; the page trigger it inherits is unused.
class TqzPDFDocumentLevelAction : public TqzPDFPageLevelAction {
public:
    TqzPDFDocumentLevelAction() = default;
    TqzPDFDocumentLevelAction(TqzPDFAction* OpenAction, TqzPDFAction* AdditionalAction,
                              TqzDocActionTriggers TriggerType)
        : FOpenAction(OpenAction), FTriggerType(TriggerType) {
        FAdditionalAction = AdditionalAction;
    }

    TqzPDFAction* GetOpenAction() const { return FOpenAction; }
    void SetOpenAction(TqzPDFAction* value) { FOpenAction = value; }
    TqzDocActionTriggers GetTriggerType() const { return FTriggerType; }
    void SetTriggerType(TqzDocActionTriggers value) { FTriggerType = value; }

private:
    TqzPDFAction* FOpenAction = nullptr;
    TqzDocActionTriggers FTriggerType = TqzDocActionTriggers::aatBeforeDocClose;
};

}  // namespace qz::component
