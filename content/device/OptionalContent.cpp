/*
 * Decides whether optional content is hidden under the document's default configuration. The
 * constructor reads /OCProperties /D into a base-state flag and two sets of object numbers taken
 * from /ON and /OFF. IsHidden then walks a group, a membership dictionary or a visibility
 * expression through Visible, MembershipVisible and ExpressionVisible, which share one term budget
 * and a depth count; any undecided result (-1) is shown. RefreshOptionalContent stores the
 * configuration in the document's content state, overwriting it in place and dropping kept
 * drawings when it changed, and OptionalContentOf reuses the stored one.
 */
#include "content/device/OptionalContent.h"

#include <memory>
#include <vector>

#include "content/ContentDocState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"

namespace qz::content {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// The object numbers an /ON or /OFF array names: the stored references are
// read, not the groups.
void CollectGroups(const TqzPDBaseObject* list, std::unordered_set<uint32_t>& into) {
    // A missing or non-array list adds nothing.
    const core::TqzPDArray* array = AsArray(list);
    if (array == nullptr) return;
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        const TqzPDBaseObject* entry = array->GetRefObj(i);
        // Direct dictionaries have no object number and are skipped, so only indirect references
        // to groups count.
        if (entry != nullptr && !entry->IsDirect()) into.insert(entry->GetObjNumber());
    }
}

bool IsMembership(const TqzPDDictionary& dict) {
    const TqzPDBaseObject* type = dict.LookUp("Type");
    // A /Type name decides alone: any name other than OCMD makes it a group, even when it has
    // /OCGs.
    if (type != nullptr && type->IsName()) return type->IsName("OCMD");
    // Without a type, what it holds tells.
    return dict.LookUp("OCGs") != nullptr || dict.LookUp("VE") != nullptr;
}

}  // namespace

TqzOptionalContent::TqzOptionalContent(document::TqzPDDocument& document) {
    // Returning here leaves FConfigured false, so HidesNothing is true and IsHidden answers false
    // at once.
    if (!document.IsLoaded()) return;
    const TqzPDDictionary* catalog = document.GetCatalog()->GetDict();
    const TqzPDDictionary* properties = catalog != nullptr ? document::AsDictionary(catalog->LookUp("OCProperties")) : nullptr;
    const TqzPDDictionary* config = properties != nullptr ? document::AsDictionary(properties->LookUp("D")) : nullptr;
    if (config == nullptr) return;
    FConfigured = true;
    const TqzPDBaseObject* base = config->LookUp("BaseState");
    // Any base state other than the name OFF, including none, leaves groups on unless /OFF lists
    // them.
    FBaseOff = base != nullptr && base->IsName("OFF");
    CollectGroups(config->LookUp("ON"), FOn);
    CollectGroups(config->LookUp("OFF"), FOff);
}

bool TqzOptionalContent::IsHidden(const TqzPDBaseObject* oc) const {
    if (HidesNothing() || oc == nullptr) return false;
    int32_t budget = kMaxOptionalContentTerms;
    // Only a definite 0 hides; -1 from an exhausted budget, too deep a nesting or an unreadable
    // object shows the content. The budget starts at kMaxOptionalContentTerms and every term
    // looked at takes one.
    return Visible(oc, 0, budget) == 0;
}

bool TqzOptionalContent::GroupOn(const TqzPDDictionary& group) const {
    const uint32_t number = group.GetObjNumber();
    // Example: with /BaseState /OFF, indirect group 12 is on only if /ON lists 12, and a direct
    // group is always off; otherwise a direct group is always on and an indirect one is on unless
    // /OFF lists it.
    if (FBaseOff) return !group.IsDirect() && FOn.count(number) != 0;
    return group.IsDirect() || FOff.count(number) == 0;
}

int32_t TqzOptionalContent::Visible(const TqzPDBaseObject* oc, int32_t depth, int32_t& budget) const {
    // The budget is spent before anything is read, so even a rejected object costs one term.
    if (--budget < 0 || depth > kMaxOptionalContentNesting) return -1;
    const TqzPDDictionary* dict = document::AsDictionary(oc);
    if (dict == nullptr) return -1;
    // A membership is looked at one level deeper, so memberships and expressions that refer to one
    // another end at kMaxOptionalContentNesting.
    if (IsMembership(*dict)) return MembershipVisible(*dict, depth + 1, budget);
    return GroupOn(*dict) ? 1 : 0;
}

int32_t TqzOptionalContent::MembershipVisible(const TqzPDDictionary& membership, int32_t depth,
                                              int32_t& budget) const {
    // A visibility expression, when there is one, decides alone.
    if (const TqzPDBaseObject* expression = membership.LookUp("VE"); AsArray(expression) != nullptr) {
        // /VE decides only when it is an array; any other value falls through to /OCGs.
        return ExpressionVisible(expression, depth, budget);
    }
    const TqzPDBaseObject* groups = membership.LookUp("OCGs");
    std::vector<const TqzPDDictionary*> listed;
    // /OCGs may be a single dictionary or an array; array entries that are not dictionaries are
    // skipped.
    if (const TqzPDDictionary* one = document::AsDictionary(groups)) {
        listed.push_back(one);
    } else if (const core::TqzPDArray* array = AsArray(groups)) {
        for (int32_t i = 0; i < array->GetLength(); ++i) {
            if (const TqzPDDictionary* group = document::AsDictionary(array->Get(i))) listed.push_back(group);
        }
    }
    // A membership over no group has no effect.
    if (listed.empty()) return 1;
    const TqzPDBaseObject* policy = membership.LookUp("P");
    // A missing or unrecognised /P gives all = false and wantOff = false, which is AnyOn. Example:
    // /AllOff sets both, so the content shows only when every listed group is off.
    const bool all = policy != nullptr && (policy->IsName("AllOn") || policy->IsName("AllOff"));
    const bool wantOff = policy != nullptr && (policy->IsName("AnyOff") || policy->IsName("AllOff"));
    int32_t matching = 0;
    for (const TqzPDDictionary* group : listed) {
        if (--budget < 0) return -1;
        // The entries are groups: each counts by its own state, never as a
        // membership of its own, so a membership naming itself ends here.
        if (GroupOn(*group) != wantOff) ++matching;
    }
    // Example: three groups with /AnyOff and one of them off gives matching 1, so the content
    // shows.
    const bool visible = all ? matching == static_cast<int32_t>(listed.size()) : matching > 0;
    return visible ? 1 : 0;
}

int32_t TqzOptionalContent::ExpressionVisible(const TqzPDBaseObject* expression, int32_t depth,
                                              int32_t& budget) const {
    // Each expression term spends budget and is checked against the depth limit before it is read.
    if (--budget < 0 || depth > kMaxOptionalContentNesting) return -1;
    const core::TqzPDArray* array = AsArray(expression);
    if (array == nullptr) {
        // A bare dictionary as an operand is read as a group, never as a membership.
        const TqzPDDictionary* group = document::AsDictionary(expression);
        if (group == nullptr) return -1;
        return GroupOn(*group) ? 1 : 0;
    }
    const TqzPDBaseObject* op = array->GetLength() > 0 ? array->Get(0) : nullptr;
    if (op == nullptr || !op->IsName()) return -1;
    // The operator must be the name Not, And or Or; anything else leaves the expression undecided.
    const bool isNot = op->IsName("Not");
    const bool isAnd = op->IsName("And");
    if (!isNot && !isAnd && !op->IsName("Or")) return -1;
    if (isNot) {
        if (array->GetLength() < 2) return -1;
        const int32_t operand = ExpressionVisible(array->Get(1), depth + 1, budget);
        // Not reads only its first operand and turns 1 into 0 and 0 into 1; -1 passes through.
        return operand < 0 ? -1 : 1 - operand;
    }
    // And and Or need at least one operand; an empty one is undecided.
    if (array->GetLength() < 2) return -1;
    for (int32_t i = 1; i < array->GetLength(); ++i) {
        const int32_t operand = ExpressionVisible(array->Get(i), depth + 1, budget);
        if (operand < 0) return -1;
        // And ends at the first hidden operand, Or at the first shown one.
        if (isAnd && operand == 0) return 0;
        if (!isAnd && operand == 1) return 1;
    }
    // Reached only when no operand ended the loop early: And saw only shown operands, Or saw no
    // shown one.
    return isAnd ? 1 : 0;
}

const TqzOptionalContent& RefreshOptionalContent(document::TqzPDDocument& document) {
    // Shared default that hides nothing, returned whenever the document's state cannot hold a
    // configuration.
    static const TqzOptionalContent kShowAll;
    TqzContentDocState* state = ContentDocState(document);
    // Another layer's state in the slot: nothing is kept, nothing hidden.
    if (state == nullptr) return kShowAll;
    // Read into the same object, so that what interpreters hold stays valid.
    if (state->OptionalContent) {
        TqzOptionalContent now(document);
        // What was drawn while other content showed does not hold.
        if (now != *state->OptionalContent) {
            // Drawings kept under the old configuration are dropped only when the new one would
            // hide different content.
            if (document::TqzPDBaseDoc* base = document.GetBaseDoc()) base->DropKeptDrawings();
        }
        *state->OptionalContent = std::move(now);
    } else {
        // The first read creates the object that later refreshes overwrite.
        state->OptionalContent = std::make_unique<TqzOptionalContent>(document);
    }
    return *state->OptionalContent;
}

const TqzOptionalContent& OptionalContentOf(document::TqzPDDocument& document) {
    // Reuses what was read last; only the first need, or a state without one, reads the catalog.
    if (TqzContentDocState* state = ContentDocState(document); state != nullptr && state->OptionalContent) {
        return *state->OptionalContent;
    }
    return RefreshOptionalContent(document);
}

}  // namespace qz::content
