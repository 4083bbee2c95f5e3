/*
 * Records a content stream's operators and operands once so that later runs can replay them, and
 * keeps those recordings for one page, found by the address of each stream's data. TqzProgramSize
 * tallies a whole run so that TqzKeptProgram can reserve its vectors up front. Add then stores
 * numbers inline in TqzKeptOperand, moves every other operand object into FObjects, and counts
 * bytes with OperatorBytes and OperandBytes. OperandsOf rebuilds an operand array for replay.
 * TqzKeptContent maps data addresses to entries that count runs, and Keep accepts a program only
 * within the page bound; TqzKeptContentScope installs one in a thread-local pointer that
 * CurrentKeptContent reads.
 */
#include "content/device/KeptContent.h"

#include <utility>
#include <vector>

#include "core/PDArray.h"
#include "core/PDBaseObject.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDString.h"

namespace qz::content {

namespace {

// The kept content current on this thread. A scope saves the old value and restores it when it
// ends, so scopes may nest.
thread_local TqzKeptContent* tKeptContent = nullptr;

// What one object kept as an operand, or inside one, takes beside the
// bytes of its text and the slots of its elements: the object, its body
// and their allocations.
constexpr int64_t kKeptObjectBytes = 64;

}  // namespace

void TqzProgramSize::Count(int32_t count, int32_t objects, int64_t objectBytes) {
    // Uses the same OperatorBytes that Add uses, so when objectBytes came from OperandBytes, Bytes
    // here matches what Add later adds up for the same operators.
    Bytes += TqzKeptProgram::OperatorBytes(count) + objectBytes;
    ++Operators;
    Operands += count;
    Objects += objects;
}

TqzKeptProgram::TqzKeptProgram() = default;

TqzKeptProgram::TqzKeptProgram(const TqzProgramSize& size) {
    // An over-large program reserves nothing: Add would return false for it anyway, and reserving
    // the counted sizes would allocate memory only to drop it.
    if (size.Bytes > kMaxKeptProgramBytes) return;
    FOperators.reserve(static_cast<size_t>(size.Operators));
    FOperands.reserve(static_cast<size_t>(size.Operands));
    FObjects.reserve(static_cast<size_t>(size.Objects));
}

// Arrays and dictionaries kept as operands may nest deep: they end without
// recursion.
TqzKeptProgram::~TqzKeptProgram() { core::DestroyObjects(FObjects); }

bool TqzKeptProgram::Add(uint8_t op, std::unique_ptr<core::TqzPDBaseObject>* operands, int32_t count) {
    TqzKeptOperator kept;
    kept.Op = op;
    // Count is narrowed to a byte, so callers must pass at most 255 operands; a larger count would
    // wrap.
    kept.Count = static_cast<uint8_t>(count);
    // Operands are appended contiguously, so this operator's operands are FOperands[First] through
    // FOperands[First + Count - 1], the range OperandsOf reads.
    kept.First = static_cast<uint32_t>(FOperands.size());
    FBytes += OperatorBytes(count);
    for (int32_t i = 0; i < count; ++i) {
        // Integers and reals are only read and stay in the caller's array; every other operand is
        // moved out, which leaves that slot of the caller's array null.
        std::unique_ptr<core::TqzPDBaseObject>& object = operands[i];
        TqzKeptOperand operand;
        if (object->IsInteger()) {
            operand.Integer = static_cast<const core::TqzPDInteger&>(*object).GetValue();
            operand.Of = TqzKeptOperand::Kind::Integer;
        } else if (object->IsReal()) {
            operand.Real = static_cast<const core::TqzPDReal&>(*object).GetValue();
            operand.Of = TqzKeptOperand::Kind::Real;
        } else {
            // The index is taken before push_back, so it names the object about to be appended.
            operand.Object = static_cast<uint32_t>(FObjects.size());
            operand.Of = TqzKeptOperand::Kind::Object;
            FBytes += OperandBytes(*object);
            FObjects.push_back(std::move(object));
        }
        FOperands.push_back(operand);
    }
    FOperators.push_back(kept);
    // False comes only after the operator and its objects are already stored, so the caller must
    // drop the whole program rather than retry the operator.
    return FBytes <= kMaxKeptProgramBytes;
}

int64_t TqzKeptProgram::OperatorBytes(int32_t count) {
    // Example: an operator of 2 operands counts one TqzKeptOperator plus two TqzKeptOperand slots,
    // whatever the operands hold; operands kept whole are added separately.
    return static_cast<int64_t>(sizeof(TqzKeptOperator) + sizeof(TqzKeptOperand) * static_cast<size_t>(count));
}

int64_t TqzKeptProgram::OperandBytes(const core::TqzPDBaseObject& operand) {
    // Walked without recursion: arrays and dictionaries may nest deep. A
    // packed element is its slot alone; one held as an object is walked.
    int64_t bytes = 0;
    std::vector<const core::TqzPDBaseObject*> work{&operand};
    while (!work.empty()) {
        const core::TqzPDBaseObject* object = work.back();
        work.pop_back();
        // Each object walked, the operand itself and every object nested in it, adds
        // kKeptObjectBytes. Example: an unpacked array holding the names A and BC counts 64 plus
        // two element slots, then 64 + 1 and 64 + 2.
        bytes += kKeptObjectBytes;
        if (object->IsString()) {
            bytes += static_cast<int64_t>(static_cast<const core::TqzPDString*>(object)->GetString().size());
        } else if (object->IsName()) {
            bytes += static_cast<int64_t>(static_cast<const core::TqzPDName*>(object)->GetValue().size());
        } else if (object->IsArray()) {
            const core::TqzArray& body = *static_cast<const core::TqzPDArray*>(object)->GetArray();
            // A packed array counts one TqzPackedValue per element, and only values that hold an
            // object are pushed for their own walk.
            if (const core::TqzArray::PackedValues& packed = body.Packed(); !packed.empty()) {
                bytes += static_cast<int64_t>(packed.size() * sizeof(core::TqzPackedValue));
                for (const core::TqzPackedValue& value : packed) {
                    if (const core::TqzPDBaseObject* held = value.Object()) work.push_back(held);
                }
            } else {
                const core::TqzArray::Objects& elements = body.Elements();
                bytes += static_cast<int64_t>(elements.size() * sizeof(core::TqzArray::Objects::value_type));
                for (const auto& element : elements) {
                    if (element) work.push_back(element.get());
                }
            }
        } else if (object->IsDict()) {
            const core::TqzDict& body = *static_cast<const core::TqzPDDictionary*>(object)->GetDict();
            if (const core::TqzDict::PackedEntryList& packed = body.Packed(); !packed.empty()) {
                // Each dictionary entry counts its entry record plus the bytes of its key; values
                // held as objects are walked like array elements.
                for (const auto& [key, value] : packed) {
                    bytes += static_cast<int64_t>(sizeof(core::TqzDict::PackedEntry) + key.size());
                    if (const core::TqzPDBaseObject* held = value.Object()) work.push_back(held);
                }
            } else {
                for (const auto& [key, value] : body.Entries()) {
                    bytes += static_cast<int64_t>(sizeof(core::TqzDict::Entry) + key.size());
                    if (value) work.push_back(value.get());
                }
            }
        }
    }
    return bytes;
}

core::TqzPDBaseObject* const* TqzKeptProgram::OperandsOf(const TqzKeptOperator& op) {
    // Count comes from a byte, so at most 255 slots are ever needed.
    const size_t count = op.Count;
    while (FIntegers.size() < count) FIntegers.emplace_back(0);
    while (FReals.size() < count) FReals.emplace_back(0.0);
    // FIntegers and FReals grow to the largest count seen and never shrink, so slot i is reused by
    // every operator. Growing them may move their elements, which is why lent pointers last only
    // until the next call.
    FLent.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const TqzKeptOperand& operand = FOperands[op.First + i];
        switch (operand.Of) {
            case TqzKeptOperand::Kind::Integer:
                // A number is rebuilt into the reused integer or real object of the same slot,
                // with the value recorded by Add.
                FIntegers[i].SetValue(operand.Integer);
                FLent[i] = &FIntegers[i];
                break;
            case TqzKeptOperand::Kind::Real:
                FReals[i].SetValue(operand.Real);
                FLent[i] = &FReals[i];
                break;
            case TqzKeptOperand::Kind::Object:
                // Objects are lent by raw pointer; the program keeps ownership, and they live as
                // long as the program.
                FLent[i] = FObjects[operand.Object].get();
                break;
        }
    }
    // For an operator with no operands FLent is empty, and data() of an empty vector may be null.
    return FLent.data();
}

TqzKeptContent::Entry& TqzKeptContent::Run(const core::TqzStreamPtr& data) {
    // try_emplace default-constructs an entry only for an address not seen before; a later run of
    // the same data finds the same entry.
    auto [it, added] = FEntries.try_emplace(data.get());
    Entry& entry = it->second;
    if (added) {
        // Held, so that no other data comes to this address while the page
        // is drawn.
        entry.Data = data;
    }
    // Runs counts every call, including the first, so a stream's second run sees Runs equal to 2.
    ++entry.Runs;
    return entry;
}

void TqzKeptContent::Keep(Entry& entry, std::unique_ptr<TqzKeptProgram> program) {
    // A null program or one past the room left on the page marks the entry Refused, and the
    // program is destroyed on return.
    if (!program || !Fits(program->Bytes())) {
        entry.Refused = true;
        return;
    }
    // The page total only grows: entries and their programs stay until this object ends.
    FBytes += program->Bytes();
    ++FPrograms;
    entry.Program = std::move(program);
}

// The previous pointer is saved before it is replaced, so the destructor can put it back.
TqzKeptContentScope::TqzKeptContentScope(TqzKeptContent& kept) : FPrevious(tKeptContent) { tKeptContent = &kept; }

TqzKeptContentScope::~TqzKeptContentScope() { tKeptContent = FPrevious; }

TqzKeptContent* CurrentKeptContent() { return tKeptContent; }

}  // namespace qz::content
