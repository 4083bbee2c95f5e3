#pragma once
// TqzOptionalContent: which optional content the document's default
// configuration (/OCProperties /D) hides. Content marked as belonging to an
// optional-content group, or to a membership dictionary over groups, is not
// drawn when the groups it depends on are off, as every reader shows such a
// document when it opens.
//
// It holds only the object numbers of the groups the configuration names;
// the dictionaries it is asked about are borrowed for the call.

#include <cstdint>
#include <unordered_set>

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::content {

// Visibility expressions and memberships nest a level or two in real files;
// one that refers to itself must end.
inline constexpr int32_t kMaxOptionalContentNesting = 16;
// Groups and expression terms looked at for one question: an expression
// naming the same sub-expression many times over would otherwise cost
// exponential time. Past it the content is shown.
inline constexpr int32_t kMaxOptionalContentTerms = 4096;

class TqzOptionalContent {
public:
    // Everything shown.
    TqzOptionalContent() = default;
    // The default configuration of `document`; a document without one, or
    // not loaded, hides nothing.
    explicit TqzOptionalContent(document::TqzPDDocument& document);

    // Whether content marked with `oc` (a group or a membership dictionary,
    // as /OC of an XObject or annotation or the properties of BDC /OC) is
    // hidden. Anything else, and anything that cannot be decided, is shown.
    bool IsHidden(const core::TqzPDBaseObject* oc) const;
    // Whether the document has no configuration, so nothing needs asking.
    // With one, even a configuration that turns no group off hides content
    // whose membership asks for groups that are off (/P /AllOff, /VE /Not).
    bool HidesNothing() const { return !FConfigured; }
    // Whether both hide the same content.
    bool operator==(const TqzOptionalContent& other) const = default;

private:
    bool GroupOn(const core::TqzPDDictionary& group) const;
    // -1 when the budget ran out or the depth was exceeded, else 0 or 1.
    int32_t Visible(const core::TqzPDBaseObject* oc, int32_t depth, int32_t& budget) const;
    int32_t MembershipVisible(const core::TqzPDDictionary& membership, int32_t depth, int32_t& budget) const;
    int32_t ExpressionVisible(const core::TqzPDBaseObject* expression, int32_t depth, int32_t& budget) const;

    // The document has a default configuration.
    bool FConfigured = false;
    // /BaseState /OFF: every group is off unless /ON lists it.
    bool FBaseOff = false;
    std::unordered_set<uint32_t> FOn;
    std::unordered_set<uint32_t> FOff;
};

// The document's configuration, read afresh: a page's display starts with
// it, so that a changed catalog is seen.
const TqzOptionalContent& RefreshOptionalContent(document::TqzPDDocument& document);
// The configuration last read for the document, read on first need.
const TqzOptionalContent& OptionalContentOf(document::TqzPDDocument& document);

}  // namespace qz::content
