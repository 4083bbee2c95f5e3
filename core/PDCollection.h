#pragma once
// TqzPDCollection: the document's table of indirect objects by object number,
// so that each object is read from the file at most once and every reference
// to it resolves to the same instance. Memory follows the objects held,
// never a size or number read from the file (TqzNumberMap).
//
// The table owns every object in it. An object stays under the number it had
// when added (a save renumbers objects, not slots). An object that is to
// become a direct value of a container is taken out with Release first, so
// that it always has exactly one owner. An object replaced by a later Add
// under the same number stays alive, owned by the table, until the table is
// destroyed: whoever still holds it must not be left with a dangling pointer.
//
// An object may also be held in compact form (TqzCompactObjects): a few bytes
// instead of a tree of value objects, for the many objects a merge copies and
// nothing changes again until the save. GetObject expands it into an object
// of the table as it was and keeps the compact form, so that the one who
// asked for it, knowing that no one holds it and nothing changed it, can let
// the object go again (Recompact).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/CompactObjects.h"
#include "core/NumberMap.h"
#include "core/Object.h"
#include "core/PDBaseObject.h"

namespace qz::core {

class TqzParentDocument;

class TqzPDCollection : public TqzObject {
  public:
    explicit TqzPDCollection(TqzParentDocument* parentDoc);
    ~TqzPDCollection() override;
    TqzPDCollection(const TqzPDCollection&) = delete;
    TqzPDCollection& operator=(const TqzPDCollection&) = delete;

    // Files `value` under its object number and returns it (borrowed). No
    // object, and a direct one (which has no number), raise ExInvalidObject;
    // so does a number above kMaxObjectNumber.
    TqzPDBaseObject* Add(std::unique_ptr<TqzPDBaseObject> value);
    // The object filed under that number, borrowed, or none. One held in
    // compact form is expanded first (and stays expanded).
    TqzPDBaseObject* GetObject(uint32_t objectNumber) const;
    // Takes the object filed under that number out of the table; the caller
    // becomes its owner. None when the number holds nothing.
    std::unique_ptr<TqzPDBaseObject> Release(uint32_t objectNumber);
    // Number of objects filed, compact or not.
    size_t GetCount() const;
    // The numbers filed, compact or not, in no particular order.
    std::vector<uint32_t> GetObjectNumbers() const;

    // Holds the object filed under that number in compact form from now on:
    // it is freed, and whoever still holds it must not use it again. False,
    // with the object left as it is, when it cannot be held so (see
    // TqzCompactObjects::Add) or the number holds nothing.
    bool Compact(uint32_t objectNumber);
    // Whether that number holds an object in compact form only, not expanded.
    bool IsCompact(uint32_t objectNumber) const;
    // For a look at an object held in compact form only, without making it:
    // whether it is a dictionary whose entry `key` is the name `name`. None
    // for a number that holds no such object (or holds it expanded), and
    // when the entry is a reference.
    std::optional<bool> CompactDictEntryIsName(uint32_t objectNumber, std::string_view key,
                                               std::string_view name) const;
    // Frees the expanded object of a compact one again, its compact form
    // standing for it: for the one who had GetObject expand it, once no one
    // holds it, and only when it has not changed since in any way that
    // matters to later readers. False when the number holds no expanded
    // compact object.
    bool Recompact(uint32_t objectNumber);
    // For a save that writes the array or dictionary held under that number
    // in compact form only: a stand-in that writes it from that form
    // (TqzCompactObjects::MakeSave). None for any other number.
    std::unique_ptr<TqzCompactSave> MakeCompactSave(uint32_t objectNumber, TqzParentDocument& doc) const;
    TqzParentDocument* GetParentDoc() const { return FParentDoc; }

  private:
    using Held = std::unique_ptr<TqzPDBaseObject>;

    // Drops the compact form under the number, if any.
    void ForgetCompact(uint32_t objectNumber);
    // Tells FObjects how many objects the compact form holds for it.
    void CountCompact();

    // Objects as objects (not compact, or expanded). Expanding a compact
    // object changes how the table holds it, not what it holds: GetObject
    // stays a query.
    mutable TqzNumberMap<Held> FObjects;
    // Objects in compact form; those also held as objects are expanded.
    std::unique_ptr<TqzCompactObjects> FCompact;
    // Objects replaced under their number, kept alive for their holders.
    std::vector<std::unique_ptr<TqzPDBaseObject>> FReplaced;
    TqzParentDocument* FParentDoc;
};

}  // namespace qz::core
