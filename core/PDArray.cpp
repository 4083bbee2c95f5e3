/*
 * Implements array elements that are stored packed into eight bytes, array bodies that hold either
 * packed values or owned objects, the array object over a shared body, its step-by-step save,
 * reference collection and copying by kind. The parser hands a body a whole vector of packed
 * values through SetPacked. At makes single elements into objects in place, while Elements unpacks
 * the whole body. Clones of a TqzPDArray share one body through a shared_ptr, so MoveChildrenTo
 * acts only for the last holder. SaveStep and CollectRefTargets read packed values without
 * unpacking the body. CopyByKind and TqzPDArray::Assign call each other, one level per nested
 * container.
 */
#include "core/PDArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDMalformedNumber.h"
#include "core/PDName.h"
#include "core/PDNull.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/ParentDocument.h"
#include "core/SaveContext.h"

namespace qz::core {

// The self-move check keeps the object from being deleted and then read back; while this value is
// packed, Object() is null and nothing is freed.
TqzPackedValue& TqzPackedValue::operator=(TqzPackedValue&& other) noexcept {
    if (this != &other) {
        delete Object();
        FBits = other.FBits;
        other.FBits = 0;
    }
    return *this;
}

// Written as !(x <= max) so that NaN also fails, because every comparison with NaN is false;
// infinity fails because it exceeds the float maximum.
bool TqzPackedValue::PackReal(double value, TqzPackedValue& out) {
    // Only a value a float holds exactly packs: made into an object again
    // it is the very double that was read.
    if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    const auto narrow = static_cast<float>(value);
    // For example 0.5 packs, but 0.1 narrows to a float that differs from the double 0.1, so it is
    // refused and needs an object.
    if (static_cast<double>(narrow) != value) return false;
    out = TqzPackedValue(High(std::bit_cast<uint32_t>(narrow)) | kReal);
    return true;
}

bool TqzPackedValue::PackReference(uint32_t objNumber, uint32_t genNumber, TqzPackedValue& out) {
    if (genNumber > kMaxPackedGeneration) return false;
    // The generation fills bits 8 to 31, which is why it must fit in 24 bits; for example 12 0 R
    // becomes (12 << 32) | (0 << 8) | 5.
    out = TqzPackedValue(High(objNumber) | (static_cast<uint64_t>(genNumber) << 8) | kReference);
    return true;
}

// Clearing FBits at the end keeps the destructor from deleting the object now handed out. Tag 0
// with zero bits gives an empty pointer.
std::unique_ptr<TqzPDBaseObject> TqzPackedValue::Take() {
    std::unique_ptr<TqzPDBaseObject> object;
    const auto high = static_cast<uint32_t>(FBits >> 32);
    switch (FBits & kTagMask) {
        case 0:
            object.reset(Object());
            break;
        case kInteger:
            // The integer was stored as the uint32_t of its int32_t, so this cast restores the
            // sign: -1 comes back from 0xFFFFFFFF.
            object = std::make_unique<TqzPDInteger>(static_cast<int32_t>(high));
            break;
        case kReal:
            object = std::make_unique<TqzPDReal>(static_cast<double>(std::bit_cast<float>(high)));
            break;
        case kBoolean:
            object = std::make_unique<TqzPDBoolean>(high != 0);
            break;
        case kReference:
            object = std::make_unique<TqzPDIndirectRef>(high, static_cast<uint32_t>((FBits >> 8) & kMaxPackedGeneration));
            break;
        // Tag kNull and the unused tags 6 and 7 all become a new null.
        default:
            object = std::make_unique<TqzPDNull>();
            break;
    }
    FBits = 0;
    return object;
}

TqzPDBaseObject* TqzPackedValue::Materialize() {
    // An object's address is aligned to eight, so storing it leaves the tag bits at 0 and later
    // calls return the same object.
    if (IsPacked()) FBits = reinterpret_cast<uintptr_t>(Take().release());
    return Object();
}

// MoveObjectsTo drops packed scalars, which own nothing, and the owned objects go to
// DestroyObjects rather than being freed by the variant.
TqzArray::~TqzArray() {
    Objects objects;
    MoveObjectsTo(objects);
    DestroyObjects(objects);
}

const TqzArray::PackedValues& TqzArray::Packed() const {
    // A shared empty vector, so callers can iterate even when the elements are objects.
    static const PackedValues kNone;
    const auto* packed = std::get_if<PackedValues>(&FStore);
    return packed ? *packed : kNone;
}

void TqzArray::SetPacked(PackedValues packed) {
    // An empty body takes the vector whole and stays packed. Otherwise each value is made into an
    // object and appended, so the body stays in object form.
    if (Size() == 0) {
        FStore = std::move(packed);
        return;
    }
    auto& elements = Elements();
    elements.reserve(elements.size() + packed.size());
    for (auto& value : packed) elements.push_back(value.Take());
}

void TqzArray::MoveObjectsTo(Objects& out) {
    if (auto* packed = std::get_if<PackedValues>(&FStore)) {
        for (auto& value : *packed) {
            if (!value.IsPacked()) out.push_back(value.Take());
        }
    } else {
        for (auto& element : std::get<Objects>(FStore)) out.push_back(std::move(element));
    }
    // The body is left as an empty object vector, whichever form it had.
    FStore.emplace<Objects>();
}

// This is const because FStore is mutable. Values are taken in order, so each index names the same
// element afterwards.
void TqzArray::Unpack() const {
    PackedValues packed = std::move(std::get<PackedValues>(FStore));
    Objects objects;
    objects.reserve(packed.size());
    for (auto& value : packed) objects.push_back(value.Take());
    FStore = std::move(objects);
}

TqzPDArray::TqzPDArray(TqzParentDocument* parentDoc, uint32_t objNumber, uint32_t genNumber)
    : TqzPDBaseObject(objNumber, genNumber), FArray(std::make_shared<TqzArray>(parentDoc)) {}

TqzPDArray::TqzPDArray(std::shared_ptr<TqzArray> array, uint32_t objNumber, uint32_t genNumber)
    : TqzPDBaseObject(objNumber, genNumber), FArray(array ? std::move(array) : std::make_shared<TqzArray>()) {}

TqzPDBaseObject* TqzPDArray::GetRefObj(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= FArray->Size()) return nullptr;
    return FArray->At(static_cast<size_t>(index));
}

TqzPDBaseObject* TqzPDArray::Get(int32_t index) const {
    TqzPDBaseObject* element = GetRefObj(index);
    // The reference is resolved by object number alone, and the result of GetObject, which may be
    // null, is returned as it is.
    if (element && element->IsIndirectRef() && GetParentDoc()) {
        return GetParentDoc()->GetObject(element->GetObjNumber());
    }
    return element;
}

std::unique_ptr<TqzPDBaseObject> TqzPDArray::GetClone(int32_t index) const {
    const TqzPDBaseObject* element = Get(index);
    return element ? element->Clone() : std::make_unique<TqzPDNull>();
}

std::unique_ptr<TqzPDBaseObject> TqzPDArray::GetRefObjClone(int32_t index) const {
    const TqzPDBaseObject* element = GetRefObj(index);
    return element ? element->Clone() : std::make_unique<TqzPDNull>();
}

void TqzPDArray::Add(std::unique_ptr<TqzPDBaseObject> element) {
    // A null element is not added, but the array is still marked changed.
    if (element) FArray->Elements().push_back(std::move(element));
    SetIsChanged(true);
}

void TqzPDArray::Insert(std::unique_ptr<TqzPDBaseObject> element, int32_t index) {
    auto& elements = FArray->Elements();
    if (element) {
        // For example, with 3 elements an index of 10 appends at 3 and an index of -5 inserts at
        // 0.
        const auto at = static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(elements.size())));
        elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
    }
    SetIsChanged(true);
}

void TqzPDArray::Remove(int32_t index) {
    auto& elements = FArray->Elements();
    if (index >= 0 && static_cast<size_t>(index) < elements.size()) {
        // The element is moved out before the erase, so it is freed through DestroyObject after
        // the vector is consistent again.
        std::unique_ptr<TqzPDBaseObject> removed = std::move(elements[static_cast<size_t>(index)]);
        elements.erase(elements.begin() + index);
        DestroyObject(std::move(removed));
    }
    SetIsChanged(true);
}

void TqzPDArray::SetValue(std::unique_ptr<TqzPDBaseObject> element, int32_t index) {
    auto& elements = FArray->Elements();
    if (!element || index < 0 || static_cast<size_t>(index) >= elements.size()) return;
    std::unique_ptr<TqzPDBaseObject> removed = std::move(elements[static_cast<size_t>(index)]);
    elements[static_cast<size_t>(index)] = std::move(element);
    DestroyObject(std::move(removed));
}

void TqzPDArray::GetRefTargets(std::vector<uint32_t>& list) const { CollectRefTargets(*this, list); }

std::unique_ptr<TqzPDBaseObject> TqzPDArray::Clone() const {
    // The copy shares FArray, so a change made through either one shows in both.
    auto copy = std::make_unique<TqzPDArray>(FArray, FObjNumber, FGenNumber);
    copy->FIsChanged = FIsChanged;
    return copy;
}

void TqzPDArray::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    const auto* array = dynamic_cast<const TqzPDArray*>(&source);
    if (!array) return;
    TqzNestingGuard guard;
    // By index over the length at the start: the source may share this body.
    const int32_t count = array->GetLength();
    for (int32_t i = 0; i < count; ++i) {
        auto copy = CopyByKind(*array->GetRefObj(i), GetParentDoc());
        FArray->Elements().push_back(std::move(copy));
    }
}

void TqzPDArray::MoveChildrenTo(std::vector<std::unique_ptr<TqzPDBaseObject>>& out) {
    // While other clones hold the body, its elements are still in use and stay put.
    if (FArray.use_count() != 1) return;
    FArray->MoveObjectsTo(out);
}

// Resumable: this returns Child when a nested value must be saved first, and is called again with
// the same frame. Phase, Index and Pending record how far it got. An indirect array first swaps
// its number for a new one from the context, keeping the old number in the frame.
TqzSaveStep TqzPDArray::SaveStep(TqzSaveContext& context, TqzSaveFrame& frame) {
    TqzParentDocument* doc = GetParentDoc();
    const bool plain = frame.Mode == TqzSaveMode::Plain;
    switch (frame.Phase) {
        case 0:
            if (!IsDirect()) {
                frame.RememberedNumber = FObjNumber;
                FObjNumber = context.TakeNewNumber();
                FGenNumber = 0;
                FIsWritten = true;
            }
            if (doc && !frame.IsValue) GetRefTargets(frame.Targets);
            frame.Phase = 1;
            [[fallthrough]];
        case 1:
            if (doc && SaveTargets(context, frame, *doc, *this, ChildValidNumber(), false, *this) ==
                           TqzSaveStep::Child) {
                return TqzSaveStep::Child;
            }
            // An unchanged array does not give back the number it took.
            if (!OpenContainer(context, frame, *this, false, "[ ")) return TqzSaveStep::Done;
            [[fallthrough]];
        default:
            break;
    }
    // Pending is the child scheduled on the last call; a separator follows it once it has been
    // written.
    if (frame.Pending) {
        context.Write(" ");
        frame.Pending = nullptr;
    }
    const bool encrypts = !plain && doc && doc->EncryptsOutput();
    const TqzArray::PackedValues& packed = FArray->Packed();
    while (frame.Index < static_cast<size_t>(GetLength())) {
        const size_t index = frame.Index++;
        // A value still packed is written from a passing copy: made into an
        // object in its place it would stay one, and a merge saves millions.
        std::unique_ptr<TqzPDBaseObject> passing =
            index < packed.size() && packed[index].IsPacked() ? packed[index].Clone().Take() : nullptr;
        TqzPDBaseObject& element = passing ? *passing : *GetRefObj(static_cast<int32_t>(index));
        // A token left by malformed input is no value: it is not written.
        if (element.IsToken()) continue;
        if (FIsChanged) element.SetIsChanged(true);
        KeepHeldValueDirect(element);
        if (element.IsIndirectRef()) {
            WriteReference(context, static_cast<const TqzPDIndirectRef&>(element), doc);
        } else if (element.IsString() && encrypts) {
            WriteEncryptedString(context, static_cast<TqzPDString&>(element), *this, *doc);
        } else {
            // The child gets this array's object number, or, for a direct array, the number the
            // array was given itself.
            if (!plain) element.SetValidObjectNumber(ChildValidNumber());
            if (element.IsArray() || element.IsDict() || element.IsStream()) {
                // The index has already moved past this child, so the next call resumes with the
                // element after it.
                frame.Pending = &element;
                context.Schedule(element, frame.Mode);
                return TqzSaveStep::Child;
            }
            context.SaveScalar(element);
        }
        context.Write(" ");
    }
    // A direct array closes only its bracket; an indirect one also ends its object.
    context.Write(IsDirect() ? "]" : "]\r\nendobj\r\n");
    return TqzSaveStep::Done;
}

namespace {

// The stack of CollectRefTargets, kept by the thread between calls: it
// runs for every object saved or copied, and nothing it calls can call it
// again. Capacity beyond this is let go after a call.
// A value still to visit: an object, or a reference held packed.
struct TqzPendingRef {
    const TqzPDBaseObject* Object;
    uint32_t PackedTarget;
    bool IsPacked;
};
// Being thread_local, the stack is reused between calls on a thread without any locking.
thread_local std::vector<TqzPendingRef> tPendingRefs;
constexpr size_t kKeptPendingRefs = 4096;

}  // namespace

// For example [1 0 R << /A 2 0 R >> 3 0 R] appends 1, 2, 3. Indirect containers are not entered:
// only their references count.
void CollectRefTargets(const TqzPDBaseObject& root, std::vector<uint32_t>& list) {
    // Depth first in element order, on an explicit stack of children still to
    // visit (pushed in reverse so the first comes off first).
    std::vector<TqzPendingRef>& pending = tPendingRefs;
    pending.clear();
    // Packed values are read as they are: only references count.
    const auto pushPacked = [&pending](const TqzPackedValue& value) {
        if (value.IsReference()) {
            pending.push_back({nullptr, value.GetRefNumber(), true});
        } else if (const TqzPDBaseObject* object = value.Object()) {
            pending.push_back({object, 0, false});
        }
    };
    const auto pushChildren = [&pending, &pushPacked](const TqzPDBaseObject& container) {
        if (container.IsArray()) {
            const TqzArray& array = *static_cast<const TqzPDArray&>(container).GetArray();
            const auto& packed = array.Packed();
            for (auto it = packed.rbegin(); it != packed.rend(); ++it) pushPacked(*it);
            // Returning here avoids calling Elements(), which would unpack the whole body just to
            // read it.
            if (!packed.empty()) return;
            const auto& elements = array.Elements();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) pending.push_back({it->get(), 0, false});
        } else if (container.IsDict()) {
            const TqzDict& dict = *static_cast<const TqzPDDictionary&>(container).GetDict();
            const auto& packed = dict.Packed();
            for (auto it = packed.rbegin(); it != packed.rend(); ++it) pushPacked(it->second);
            if (!packed.empty()) return;
            const auto& entries = dict.Entries();
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back({it->second.get(), 0, false});
        }
    };
    pushChildren(root);
    while (!pending.empty()) {
        const TqzPendingRef next = pending.back();
        pending.pop_back();
        if (next.IsPacked) {
            list.push_back(next.PackedTarget);
            continue;
        }
        const TqzPDBaseObject* object = next.Object;
        if (!object) continue;
        if (object->IsIndirectRef()) {
            // A reference the save makes names what the save writes itself.
            if (!static_cast<const TqzPDIndirectRef*>(object)->IsOutputRef()) list.push_back(object->GetObjNumber());
        } else if ((object->IsArray() || object->IsDict()) && object->IsDirect() && object != &root) {
            pushChildren(*object);
        }
    }
    // Dropping a large stack keeps one deep object from holding its memory for the life of the
    // thread.
    if (pending.capacity() > kKeptPendingRefs) std::vector<TqzPendingRef>().swap(pending);
}

// An empty value of the matching kind is made, then Assign fills it in; for containers, Assign
// calls back here for each element.
std::unique_ptr<TqzPDBaseObject> CopyByKind(const TqzPDBaseObject& source, TqzParentDocument* parentDoc) {
    std::unique_ptr<TqzPDBaseObject> copy;
    if (source.IsBoolean()) {
        copy = std::make_unique<TqzPDBoolean>(false);
    } else if (source.IsInteger()) {
        copy = std::make_unique<TqzPDInteger>(0);
    } else if (source.IsReal()) {
        // A number kept as its text keeps it in the copy too.
        if (dynamic_cast<const TqzPDNumberText*>(&source)) return source.Clone();
        copy = std::make_unique<TqzPDReal>(0.0);
    } else if (dynamic_cast<const TqzPDMalformedNumber*>(&source)) {
        return source.Clone();
    } else if (source.IsString()) {
        // The hexadecimal flag is kept: digit text written as a literal
        // string would change the string's bytes.
        copy = std::make_unique<TqzPDString>(std::string(),
                                             static_cast<const TqzPDString&>(source).IsHexString());
    } else if (source.IsName()) {
        copy = std::make_unique<TqzPDName>(std::string_view());
    } else if (source.IsIndirectRef()) {
        // These numbers are placeholders; the values come from Assign on the following step.
        copy = std::make_unique<TqzPDIndirectRef>(kDirectObject, kDirectObject);
    } else if (source.IsArray()) {
        copy = std::make_unique<TqzPDArray>(parentDoc);
    } else if (source.IsDict()) {
        copy = std::make_unique<TqzPDDictionary>(parentDoc);
    } else if (source.IsStream()) {
        copy = std::make_unique<TqzPDStream>(parentDoc);
    } else {
        // Null, and tokens that malformed input left in a container.
        return std::make_unique<TqzPDNull>();
    }
    copy->Assign(source);
    return copy;
}

}  // namespace qz::core
