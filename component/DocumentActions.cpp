/*
 * Translates the component's page and document action events into the model's trigger
 * enumerations. Each switch maps members by name. A value outside the component enumeration, which
 * only a cast can produce, leaves the switch and gets the model's first event.
 */
#include "component/DocumentActions.h"

namespace qz::component {

document::TqzPageActionTrigger ModelTrigger(TqzPageActionTriggers trigger) {
    switch (trigger) {
        case TqzPageActionTriggers::aatBeforePageOpen: return document::TqzPageActionTrigger::atBeforePageOpen;
        case TqzPageActionTriggers::aatAfterPageClose: return document::TqzPageActionTrigger::atAfterPageClose;
    }
    // Reached only for a value that no case names; such a value is treated as before-page-open.
    return document::TqzPageActionTrigger::atBeforePageOpen;
}

document::TqzDocActionTrigger ModelTrigger(TqzDocActionTriggers trigger) {
    using Model = document::TqzDocActionTrigger;
    switch (trigger) {
        case TqzDocActionTriggers::aatBeforeDocClose: return Model::atBeforeDocClose;
        case TqzDocActionTriggers::aatBeforeDocSave: return Model::atBeforeDocSave;
        case TqzDocActionTriggers::aatAfterDocSave: return Model::atAfterDocSave;
        case TqzDocActionTriggers::aatBeforeDocPrint: return Model::atBeforeDocPrint;
        case TqzDocActionTriggers::aatAfterDocPrint: return Model::atAfterDocPrint;
        case TqzDocActionTriggers::aatBeforeDocOpen: return Model::atBeforeDocOpen;
    }
    return Model::atBeforeDocClose;
}

}  // namespace qz::component
