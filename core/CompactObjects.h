#pragma once
// TqzCompactObjects: indirect objects held as a few bytes each instead of as
// trees of value objects, by object number, and made into objects again on
// request. A merge holds hundreds of thousands of copied objects from the
// copy until the save; as objects each costs about a kilobyte in many small
// allocations, in compact form a tenth of that or less.
//
// The compact form is exact: what Expand gives is what was compacted, kind
// for kind, value for value, entry order and changed flags included, with
// the same object and generation number; its containers belong to the
// document given. Stream data is not held as bytes: the compact form keeps
// a share of the stream's data stream, as the stream object did. Only the
// scratch state of a save (written flags, the numbers of enclosing objects)
// is not kept: every save sets it afresh. The form is no file format and
// never leaves the process; it lives and dies with its holder.
//
// Owns the compact bytes and the shares of stream data. Space is kept in
// large blocks; an object forgotten or compacted again leaves its old bytes
// unused until the holder is destroyed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PDBaseObject.h"
#include "core/Stream.h"

namespace qz::core {

class TqzParentDocument;
class TqzCompactSave;

class TqzCompactObjects {
public:
    TqzCompactObjects();
    ~TqzCompactObjects();
    TqzCompactObjects(const TqzCompactObjects&) = delete;
    TqzCompactObjects& operator=(const TqzCompactObjects&) = delete;

    // Keeps `object` (an indirect one) in compact form under its object
    // number, replacing what that number held. False, with nothing changed,
    // for an object the form cannot hold exactly: a token or a value of a
    // class of its own, a container another object shares or that belongs to
    // a document other than `doc`, a value inside another that carries an
    // object number, nesting deeper than kMaxNestingDepth.
    bool Add(const TqzPDBaseObject& object, const TqzParentDocument* doc);
    bool Contains(uint32_t objNumber) const;
    // A new object equal to the one held under that number, its containers
    // belonging to `doc`; none when the number holds none.
    std::unique_ptr<TqzPDBaseObject> Expand(uint32_t objNumber, TqzParentDocument* doc) const;
    // Whether the object held under that number is a dictionary whose entry
    // `key` is the name `name`, read without making the object; none when
    // the number holds none, or when the entry is a reference.
    std::optional<bool> DictEntryIsName(uint32_t objNumber, std::string_view key, std::string_view name) const;
    // A stand-in that writes the array or dictionary held under that number
    // straight from its compact form (TqzCompactSave), references resolved
    // by `doc`; none when the number holds no array or dictionary.
    std::unique_ptr<TqzCompactSave> MakeSave(uint32_t objNumber, TqzParentDocument& doc) const;
    // Forgets what the number held, and its share of stream data.
    void Remove(uint32_t objNumber);
    size_t GetCount() const { return FCount; }
    // The numbers held, ascending.
    std::vector<uint32_t> GetObjectNumbers() const;
    // The bytes the compact forms take, in blocks and in the index.
    size_t GetBytes() const;

private:
    // Where an object's bytes begin, in four bytes (the index holds one for
    // every number it spans): its block in the high bits, its offset in the
    // block in the low kOffsetBits.
    static constexpr uint32_t kOffsetBits = 20;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    struct Place {
        uint32_t Bits = kNone;
        uint32_t Block() const { return Bits >> kOffsetBits; }
        uint32_t Offset() const { return Bits & ((uint32_t{1} << kOffsetBits) - 1); }
    };
    // Objects are appended to blocks of this size (a larger one to a block
    // of its own): few allocations, and no block is moved when another
    // grows. Past kMaxBlocks (4 GB in compact form) objects stay objects.
    static constexpr size_t kBlockSize = size_t{1} << kOffsetBits;
    static constexpr size_t kMaxBlocks = (size_t{1} << (32 - kOffsetBits)) - 1;

    const Place* Find(uint32_t objNumber) const;
    Place& Slot(uint32_t objNumber);
    // The bytes stored at `place` (up to the end of its block).
    std::string_view BytesAt(const Place& place) const;

    // Index by object number from FFirst on: the numbers of copies a merge
    // makes follow one another, so a vector from the first one is dense.
    std::vector<Place> FIndex;
    uint32_t FFirst = 0;
    size_t FCount = 0;
    std::vector<std::string> FBlocks;
    // The data streams of the streams held; an entry is emptied when its
    // stream is forgotten.
    std::vector<TqzStreamPtr> FStreams;
    // Encoding scratch, kept between objects.
    std::string FScratch;
};

// An array or a dictionary held in compact form, standing in for the object
// in a save in full that does not encrypt (GetObjectToWrite of the
// document): it saves as the object made from the form would, its targets
// first, under a new number, in the same text, but reads the compact bytes
// instead of making the object. Its object number is the one it was
// written under once it is written. The bytes are those of the
// TqzCompactObjects that made it, which must outlive it.
class TqzCompactSave final : public TqzPDBaseObject {
public:
    bool SavesInSteps() const override { return true; }
    // The object itself, made from the form.
    std::unique_ptr<TqzPDBaseObject> Clone() const override;

protected:
    TqzSaveStep SaveStep(TqzSaveContext& context, TqzSaveFrame& frame) override;

private:
    friend class TqzCompactObjects;
    TqzCompactSave(std::string_view value, uint32_t objNumber, uint32_t genNumber, bool isDict,
                   TqzParentDocument& doc);

    // The value's bytes, from its tag on.
    std::string_view FValue;
    bool FIsDict;
    TqzParentDocument& FDoc;
};

}  // namespace qz::core
