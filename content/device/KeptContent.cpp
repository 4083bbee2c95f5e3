#include "content/device/KeptContent.h"

#include <utility>

#include "core/PDBaseObject.h"

namespace qz::content {

namespace {

thread_local TqzKeptContent* tKeptContent = nullptr;

// Names, strings, arrays and dictionaries kept as operands: their size is
// not known without walking them; a fixed share stands for it, and the
// stream's own size bounds how many there are.
constexpr int64_t kObjectOperandBytes = 64;

}  // namespace

void TqzProgramSize::Count(int32_t count, int32_t objects) {
    Bytes += TqzKeptProgram::OperatorBytes(count, objects);
    ++Operators;
    Operands += count;
    Objects += objects;
}

TqzKeptProgram::TqzKeptProgram() = default;

TqzKeptProgram::TqzKeptProgram(const TqzProgramSize& size) {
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
    kept.Count = static_cast<uint8_t>(count);
    kept.First = static_cast<uint32_t>(FOperands.size());
    FBytes += OperatorBytes(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<core::TqzPDBaseObject>& object = operands[i];
        TqzKeptOperand operand;
        if (object->IsInteger()) {
            operand.Integer = static_cast<const core::TqzPDInteger&>(*object).GetValue();
            operand.Of = TqzKeptOperand::Kind::Integer;
        } else if (object->IsReal()) {
            operand.Real = static_cast<const core::TqzPDReal&>(*object).GetValue();
            operand.Of = TqzKeptOperand::Kind::Real;
        } else {
            operand.Object = static_cast<uint32_t>(FObjects.size());
            operand.Of = TqzKeptOperand::Kind::Object;
            FObjects.push_back(std::move(object));
            FBytes += kObjectOperandBytes;
        }
        FOperands.push_back(operand);
    }
    FOperators.push_back(kept);
    return FBytes <= kMaxKeptProgramBytes;
}

int64_t TqzKeptProgram::OperatorBytes(int32_t count, int32_t objects) {
    return static_cast<int64_t>(sizeof(TqzKeptOperator) + sizeof(TqzKeptOperand) * static_cast<size_t>(count)) +
           kObjectOperandBytes * objects;
}

core::TqzPDBaseObject* const* TqzKeptProgram::OperandsOf(const TqzKeptOperator& op) {
    const size_t count = op.Count;
    while (FIntegers.size() < count) FIntegers.emplace_back(0);
    while (FReals.size() < count) FReals.emplace_back(0.0);
    FLent.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const TqzKeptOperand& operand = FOperands[op.First + i];
        switch (operand.Of) {
            case TqzKeptOperand::Kind::Integer:
                FIntegers[i].SetValue(operand.Integer);
                FLent[i] = &FIntegers[i];
                break;
            case TqzKeptOperand::Kind::Real:
                FReals[i].SetValue(operand.Real);
                FLent[i] = &FReals[i];
                break;
            case TqzKeptOperand::Kind::Object:
                FLent[i] = FObjects[operand.Object].get();
                break;
        }
    }
    return FLent.data();
}

TqzKeptContent::Entry& TqzKeptContent::Run(const core::TqzStreamPtr& data) {
    auto [it, added] = FEntries.try_emplace(data.get());
    Entry& entry = it->second;
    if (added) {
        // Held, so that no other data comes to this address while the page
        // is drawn.
        entry.Data = data;
    }
    ++entry.Runs;
    return entry;
}

void TqzKeptContent::Keep(Entry& entry, std::unique_ptr<TqzKeptProgram> program) {
    if (!program || !Fits(program->Bytes())) {
        entry.Refused = true;
        return;
    }
    FBytes += program->Bytes();
    ++FPrograms;
    entry.Program = std::move(program);
}

TqzKeptContentScope::TqzKeptContentScope(TqzKeptContent& kept) : FPrevious(tKeptContent) { tKeptContent = &kept; }

TqzKeptContentScope::~TqzKeptContentScope() { tKeptContent = FPrevious; }

TqzKeptContent* CurrentKeptContent() { return tKeptContent; }

}  // namespace qz::content
