#pragma once
// TqzArray: the body of a PDF array: its elements, which it owns, and the
// document through which references among them are resolved (borrowed).
// TqzPDArray: the array object over a body. Clones share the body, so a
// change through one is seen by all; the last holder frees it.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/PDBaseObject.h"

namespace qz::core {

class TqzParentDocument;
class TqzPDIndirectRef;

// One array element as read: a value that needs no object of its own (an
// integer, a real a float holds exactly, a boolean, null, a reference) packed
// into eight bytes, or an object it owns. A parsed array of numbers costs
// eight bytes an element instead of an object each; an element becomes an
// object only when asked for as one.
class TqzPackedValue {
public:
    TqzPackedValue() = default;
    explicit TqzPackedValue(std::unique_ptr<TqzPDBaseObject> object)
        : FBits(reinterpret_cast<uintptr_t>(object.release())) {}
    ~TqzPackedValue() { delete Object(); }
    TqzPackedValue(TqzPackedValue&& other) noexcept : FBits(other.FBits) { other.FBits = 0; }
    TqzPackedValue& operator=(TqzPackedValue&& other) noexcept;
    TqzPackedValue(const TqzPackedValue&) = delete;
    TqzPackedValue& operator=(const TqzPackedValue&) = delete;

    static TqzPackedValue Integer(int32_t value) { return TqzPackedValue(High(static_cast<uint32_t>(value)) | kInteger); }
    static TqzPackedValue Boolean(bool value) { return TqzPackedValue(High(value ? 1u : 0u) | kBoolean); }
    static TqzPackedValue Null() { return TqzPackedValue(kNull); }
    // False when the real or the generation does not fit: it needs an object.
    static bool PackReal(double value, TqzPackedValue& out);
    static bool PackReference(uint32_t objNumber, uint32_t genNumber, TqzPackedValue& out);

    // The object held, borrowed; none while the value is packed.
    TqzPDBaseObject* Object() const {
        return (FBits & kTagMask) == 0 ? reinterpret_cast<TqzPDBaseObject*>(static_cast<uintptr_t>(FBits)) : nullptr;
    }
    bool IsPacked() const { return (FBits & kTagMask) != 0; }
    // A packed reference's target number (IsReference first).
    bool IsReference() const { return (FBits & kTagMask) == kReference; }
    uint32_t GetRefNumber() const { return static_cast<uint32_t>(FBits >> 32); }
    // The value as an object: a packed one is made into one, held from then
    // on, and borrowed like the rest.
    TqzPDBaseObject* Materialize();
    // The value as an object the caller owns; this one is left empty.
    std::unique_ptr<TqzPDBaseObject> Take();
    // A copy: the same packed value, or a clone of the object.
    TqzPackedValue Clone() const {
        if (const TqzPDBaseObject* object = Object()) return TqzPackedValue(object->Clone());
        return TqzPackedValue(FBits);
    }

private:
    explicit TqzPackedValue(uint64_t bits) : FBits(bits) {}
    static uint64_t High(uint32_t value) { return static_cast<uint64_t>(value) << 32; }

    // The low three bits tell a packed value from an object's address,
    // which is aligned to eight; the value itself is in the high 32 bits
    // (a reference's generation in bits 8 to 31).
    static constexpr uint64_t kTagMask = 7;
    static constexpr uint64_t kInteger = 1;
    static constexpr uint64_t kReal = 2;
    static constexpr uint64_t kBoolean = 3;
    static constexpr uint64_t kNull = 4;
    static constexpr uint64_t kReference = 5;
    static constexpr uint32_t kMaxPackedGeneration = 0xFFFFFF;

    uint64_t FBits = 0;
};

class TqzArray : public TqzObject {
public:
    explicit TqzArray(TqzParentDocument* parentDoc = nullptr) : FParentDoc(parentDoc) {}
    ~TqzArray() override;
    TqzArray(const TqzArray&) = delete;
    TqzArray& operator=(const TqzArray&) = delete;

    TqzParentDocument* GetParentDoc() const { return FParentDoc; }
    void SetParentDoc(TqzParentDocument* doc) { FParentDoc = doc; }
    using Objects = std::vector<std::unique_ptr<TqzPDBaseObject>>;
    using PackedValues = std::vector<TqzPackedValue>;

    // The elements as objects; packed ones are made into objects first.
    Objects& Elements() {
        if (FStore.index() != 0) Unpack();
        return std::get<Objects>(FStore);
    }
    const Objects& Elements() const {
        if (FStore.index() != 0) Unpack();
        return std::get<Objects>(FStore);
    }
    size_t Size() const {
        const auto* packed = std::get_if<PackedValues>(&FStore);
        return packed ? packed->size() : std::get<Objects>(FStore).size();
    }
    // The element at `index` (< Size()), borrowed; a packed one is made into
    // an object in its place.
    TqzPDBaseObject* At(size_t index) const {
        auto* packed = std::get_if<PackedValues>(&FStore);
        return packed ? (*packed)[index].Materialize() : std::get<Objects>(FStore)[index].get();
    }
    // The elements while packed (empty once Elements was asked for).
    const PackedValues& Packed() const;
    // Takes `packed` as the elements of this empty array.
    void SetPacked(PackedValues packed);
    // Moves out the objects the elements own (see MoveChildrenTo).
    void MoveObjectsTo(Objects& out);

private:
    void Unpack() const;

    TqzParentDocument* FParentDoc;
    // One vector, of one of two kinds: the packed form as parsed, until
    // some caller asks for the elements as objects. Const readers make
    // values into objects in place: a body is used by one thread at a time
    // (a document is read ahead on another thread and only then handed over).
    mutable std::variant<Objects, PackedValues> FStore;
};

class TqzPDArray : public TqzPDBaseObject {
public:
    // A new empty body of `parentDoc`.
    explicit TqzPDArray(TqzParentDocument* parentDoc = nullptr, uint32_t objNumber = kDirectObject,
                        uint32_t genNumber = kDirectObject);
    // An array object over an existing body.
    explicit TqzPDArray(std::shared_ptr<TqzArray> array, uint32_t objNumber = kDirectObject,
                        uint32_t genNumber = kDirectObject);

    int32_t GetLength() const { return static_cast<int32_t>(FArray->Size()); }
    // The element, borrowed, a reference resolved through the document (none
    // when it cannot be resolved); the reference itself without a document.
    TqzPDBaseObject* Get(int32_t index) const;
    // The stored element, borrowed, references unresolved.
    TqzPDBaseObject* GetRefObj(int32_t index) const;
    // Caller-owned copies of the above, or a new null when there is none.
    std::unique_ptr<TqzPDBaseObject> GetClone(int32_t index) const;
    std::unique_ptr<TqzPDBaseObject> GetRefObjClone(int32_t index) const;
    void Add(std::unique_ptr<TqzPDBaseObject> element);
    // Inserts before `index` (clamped to 0 .. length).
    void Insert(std::unique_ptr<TqzPDBaseObject> element, int32_t index);
    void Remove(int32_t index);
    // Replaces (and frees) the element at `index`; nothing happens out of
    // range. Does not mark the array changed.
    void SetValue(std::unique_ptr<TqzPDBaseObject> element, int32_t index);
    TqzParentDocument* GetParentDoc() const { return FArray->GetParentDoc(); }
    void SetParentDoc(TqzParentDocument* doc) { FArray->SetParentDoc(doc); }
    const std::shared_ptr<TqzArray>& GetArray() const { return FArray; }
    // Appends the target numbers of the references held by the array and by
    // the direct arrays and dictionaries inside it (CollectRefTargets).
    void GetRefTargets(std::vector<uint32_t>& list) const;

    bool IsArray() const override { return true; }
    bool SavesInSteps() const override { return true; }
    // Same numbers and changed flag, over the same body.
    std::unique_ptr<TqzPDBaseObject> Clone() const override;
    // Takes the source's numbers and appends copies of its elements.
    void Assign(const TqzPDBaseObject& source) override;
    void MoveChildrenTo(std::vector<std::unique_ptr<TqzPDBaseObject>>& out) override;

protected:
    TqzSaveStep SaveStep(TqzSaveContext& context, TqzSaveFrame& frame) override;

private:
    uint32_t ChildValidNumber() const { return IsDirect() ? FValidObjectNumber : FObjNumber; }

    std::shared_ptr<TqzArray> FArray;
};

// Appends the target numbers of the references held by `root` (an array or
// dictionary) and by the direct arrays and dictionaries inside it, depth
// first in element order; references a save makes itself (TqzPDOutputRef)
// are left out.
void CollectRefTargets(const TqzPDBaseObject& root, std::vector<uint32_t>& list);

// A new direct value of the same kind as `source` (unresolved), made with
// `parentDoc` where it holds one and assigned from `source`; a token becomes
// null. Nesting deeper than kMaxNestingDepth raises ExLimitExceeded.
std::unique_ptr<TqzPDBaseObject> CopyByKind(const TqzPDBaseObject& source, TqzParentDocument* parentDoc);

// `object` as an array; null when it is none or null.
inline TqzPDArray* AsArray(TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<TqzPDArray*>(object) : nullptr;
}
inline const TqzPDArray* AsArray(const TqzPDBaseObject* object) {
    return object != nullptr && object->IsArray() ? static_cast<const TqzPDArray*>(object) : nullptr;
}

}  // namespace qz::core
