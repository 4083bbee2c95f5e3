/*
 * Writes an object graph to an output stream through a gather buffer, so Position() is the
 * stream's position plus the bytes still gathered, and cross-reference offsets are taken from it.
 * RunSteps keeps a stack of TqzSaveFrame. When a step calls Schedule and returns, the scheduled
 * object gets a frame of its own. Once that frame is popped, the parent's step runs again with the
 * same frame. Containers call SaveTargets first, then OpenContainer, and write their references
 * with WriteReference. New numbers and entries go into the writer's TqzPDXRef.
 */
#include "core/SaveContext.h"

#include <algorithm>
#include <limits>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDBaseExceptions.h"
#include "core/PDIndirectRef.h"
#include "core/PDString.h"
#include "core/ParentDocument.h"

namespace qz::core {

void TqzSaveContext::WriteThrough(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Stream::Write takes a 32-bit count, so the view is cut into pieces of at most 2^30
        // bytes: 2^30 + 10 bytes go as 2^30, then 10.
        const auto chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, size_t{1} << 30));
        FStream.Write(reinterpret_cast<const uint8_t*>(bytes.data() + done), chunk);
        done += chunk;
    }
}

void TqzSaveContext::Flush() {
    // Cleared even when the write fails: the bytes are not offered again.
    struct Clear {
        std::string& bytes;
        ~Clear() { bytes.clear(); }
    } clear{FGathered};
    WriteThrough(FGathered);
}

void TqzSaveContext::Write(std::string_view bytes) {
    // FWritten counts every byte handed in, whether it has reached the stream yet or not.
    FWritten += static_cast<int64_t>(bytes.size());
    // Gathered bytes are flushed before anything is written through, so the output keeps its
    // order. With 60 KiB gathered, a 10 KiB write flushes the 60 and gathers the 10; a 70 KiB
    // write flushes the 60 and goes straight through.
    if (FGathered.size() + bytes.size() > kGatherSize) {
        Flush();
        // Large blocks (stream data made in memory) go straight through.
        if (bytes.size() >= kGatherSize) {
            WriteThrough(bytes);
            return;
        }
    }
    // Reserved once; clear() in Flush keeps the capacity, so later appends do not reallocate.
    if (FGathered.capacity() < kGatherSize) FGathered.reserve(kGatherSize);
    FGathered.append(bytes);
}

int64_t TqzSaveContext::Position() const {
    return FStream.GetPosition() + static_cast<int64_t>(FGathered.size());
}

void TqzSaveContext::RewindTo(int64_t position) {
    const int64_t flushed = FStream.GetPosition();
    // FWritten drops by the bytes discarded. With the stream at 100 and 20 gathered (Position
    // 120), rewinding to 110 resizes the gathered bytes to 10 and lowers FWritten by 10. Rewinding
    // to 90 clears them, seeks to 90, cuts the platform stream when there is one, and lowers
    // FWritten by 30.
    FWritten -= Position() - position;
    if (position >= flushed) {
        FGathered.resize(static_cast<size_t>(position - flushed));
        return;
    }
    FGathered.clear();
    FStream.SetPosition(position, SeekOrigin::Beginning);
    if (platform::Stream* output = FStream.GetTStream()) output->SetSize(position);
}

uint8_t* TqzSaveContext::Block() {
    // Made on first use and not zero-filled; the same block serves the whole save.
    if (!FBlock) FBlock = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
    return FBlock.get();
}

std::string TqzSaveContext::TakeBuffer() {
    std::string buffer = std::move(FSpareBuffer);
    // Reset explicitly so the spare is empty rather than in a moved-from state; clear() keeps the
    // capacity taken over.
    FSpareBuffer = std::string();
    buffer.clear();
    return buffer;
}

void TqzSaveContext::GiveBackBuffer(std::string&& buffer) {
    // A buffer that held a whole large stream (a direct one) is let go.
    if (buffer.capacity() > FSpareBuffer.capacity() && buffer.capacity() <= kMaxSpareBuffer) {
        FSpareBuffer = std::move(buffer);
    }
}

uint32_t TqzSaveContext::TakeNewNumber() {
    const uint32_t last = FXRef.GetLastObjectNumber();
    // Checked before the table changes, so a failure leaves the last number as it was.
    if (last >= kMaxObjectNumber) {
        throw ExLimitExceeded("Too many objects to number: the limit is " + IntegerToString(kMaxObjectNumber));
    }
    FXRef.SetLastObjectNumber(last + 1);
    return last + 1;
}

void TqzSaveContext::GiveBackNumber() {
    const uint32_t last = FXRef.GetLastObjectNumber();
    // Lowering by one undoes only the latest TakeNewNumber; zero stays zero.
    if (last > 0) FXRef.SetLastObjectNumber(last - 1);
}

void TqzSaveContext::RecordEntry(uint32_t objNumber, uint32_t genNumber, TqzPDXRefEntrytype type) {
    // Must run before WriteHeader so the offset points at "N G obj". Offsets at or above the
    // 32-bit maximum are refused.
    const int64_t position = Position();
    if (position < 0 || position >= int64_t{std::numeric_limits<uint32_t>::max()}) {
        throw ExLimitExceeded("Output beyond 4 GB: cross-reference offsets are 32-bit");
    }
    FXRef.SetEntry(objNumber, TqzPDXRefEntry(static_cast<uint32_t>(position), genNumber, type));
}

void TqzSaveContext::WriteHeader(uint32_t objNumber, uint32_t genNumber) {
    Write(IntegerToString(objNumber) + " " + IntegerToString(genNumber) + " obj\r\n");
}

void TqzSaveContext::Schedule(TqzPDBaseObject& object, TqzSaveMode mode) {
    // Only recorded here; RunSteps pushes the frame after the step returns, and only the last
    // object scheduled by a step counts.
    FScheduled = &object;
    FScheduledMode = mode;
}

void TqzSaveContext::SaveScalar(TqzPDBaseObject& object) {
    // A fresh frame with no targets; the step's result is not used.
    TqzSaveFrame frame;
    frame.Object = &object;
    object.SaveStep(*this, frame);
}

void TqzSaveContext::Run(TqzPDBaseObject& root, TqzSaveMode mode) {
    try {
        RunSteps(root, mode);
    } catch (...) {
        // What was written before the failure reaches the stream, as it
        // would have unbuffered; the failure is what the caller hears of.
        try {
            Flush();
        } catch (...) {
        }
        throw;
    }
    Flush();
}

void TqzSaveContext::RunSteps(TqzPDBaseObject& root, TqzSaveMode mode) {
    // Only frames above `base` are run, so the loop stops at the frames that were already on the
    // stack.
    const size_t base = FFrames.size();
    // A frame's list of targets is handed on to the next frame: one per
    // object saved would cost an allocation each.
    const auto push = [this](TqzPDBaseObject* object, TqzSaveMode frameMode, bool isValue) {
        TqzSaveFrame frame;
        frame.Object = object;
        frame.Mode = frameMode;
        frame.IsValue = isValue;
        if (!FSpareTargets.empty()) {
            frame.Targets = std::move(FSpareTargets.back());
            FSpareTargets.pop_back();
        }
        FFrames.push_back(std::move(frame));
    };
    push(&root, mode, false);
    while (FFrames.size() > base) {
        // Cleared before each step so that an object scheduled by an earlier step is not pushed
        // again.
        FScheduled = nullptr;
        TqzSaveFrame& frame = FFrames.back();
        const TqzSaveStep step = frame.Object->SaveStep(*this, frame);
        // A step that returns anything but Done without scheduling is treated as finished and
        // popped.
        if (step == TqzSaveStep::Done || !FScheduled) {
            frame.Targets.clear();
            // The list is emptied but keeps its capacity for the next frame; a list whose capacity
            // is above kKeptTargets is dropped.
            if (frame.Targets.capacity() <= kKeptTargets) FSpareTargets.push_back(std::move(frame.Targets));
            FFrames.pop_back();
        } else {
            // Targets are indirect objects; a direct object scheduled is a
            // value of the one being saved.
            push(FScheduled, FScheduledMode, FScheduled->IsDirect());
        }
    }
}

bool OpenContainer(TqzSaveContext& context, TqzSaveFrame& frame, TqzPDBaseObject& container, bool giveBackNumber,
                   std::string_view opener) {
    // In an incremental save an unchanged container writes nothing. An indirect one gets its
    // remembered number back, and the writer's number goes back only when this frame took one.
    if (context.OnlyChanged() && !container.GetIsChanged()) {
        if (!container.IsDirect()) {
            container.SetObjNumber(frame.RememberedNumber);
            if (giveBackNumber && frame.TookNumber) context.GiveBackNumber();
        }
        return false;
    }
    if (!container.IsDirect()) {
        context.RecordEntry(container.GetObjNumber(), container.GetGenNumber(), TqzPDXRefEntrytype::xeUnCompressed);
        context.WriteHeader(container.GetObjNumber(), container.GetGenNumber());
    }
    context.Write(opener);
    // Phase 2 with Index 0 starts the walk over the container's values.
    frame.Phase = 2;
    frame.Index = 0;
    frame.Pending = nullptr;
    return true;
}

TqzSaveStep SaveTargets(TqzSaveContext& context, TqzSaveFrame& frame, TqzParentDocument& doc,
                        const TqzPDBaseObject& container, uint32_t validNumber, bool includeNullTargets,
                        TqzPDBaseObject& markChanged) {
    // On re-entry after a scheduled target finishes, its changed state is passed to markChanged
    // before the walk goes on.
    if (frame.Pending) {
        if (frame.Pending->GetIsChanged()) markChanged.SetIsChanged(true);
        frame.Pending = nullptr;
        // Nothing of this save refers to the target any more; a later
        // reference asks the document for its number.
        if (frame.PendingTarget != 0) doc.SaveDoneWith(frame.PendingTarget);
        frame.PendingTarget = 0;
    }
    const bool plain = frame.Mode == TqzSaveMode::Plain;
    // A target written in full and unencrypted is written as it stands.
    const bool writesAsStored = !context.OnlyChanged() && !doc.EncryptsOutput();
    while (frame.Index < frame.Targets.size()) {
        // Index moves past the target before it may be scheduled, so the resumed step starts at
        // the next one.
        const uint32_t number = frame.Targets[frame.Index++];
        if (doc.IsObjectWritten(number)) continue;
        TqzPDBaseObject* target = writesAsStored ? doc.GetObjectToWrite(number) : doc.GetObject(number);
        // Missing objects, and tokens, are skipped; nulls are skipped unless includeNullTargets is
        // set.
        if (!target || (target->IsNull() && !includeNullTargets) || target->IsToken()) continue;
        if (!plain) target->SetValidObjectNumber(validNumber);
        // An encrypted string target is written here directly rather than through its own save
        // step.
        if (target->IsString() && !plain && doc.EncryptsOutput()) {
            WriteEncryptedString(context, static_cast<TqzPDString&>(*target), container, doc);
            if (target->GetIsChanged()) markChanged.SetIsChanged(true);
            doc.SaveDoneWith(number);
            continue;
        }
        // Objects that save in steps are scheduled, and the function returns Child; scalars are
        // saved inline.
        if (target->SavesInSteps()) {
            frame.Pending = target;
            frame.PendingTarget = number;
            context.Schedule(*target, frame.Mode);
            return TqzSaveStep::Child;
        }
        context.SaveScalar(*target);
        if (target->GetIsChanged()) markChanged.SetIsChanged(true);
        doc.SaveDoneWith(number);
    }
    return TqzSaveStep::Done;
}

void KeepHeldValueDirect(TqzPDBaseObject& value) {
    // Numbers that are already direct, references and streams are left alone; anything else gets
    // kDirectObject as number and generation.
    if (value.IsDirect() || value.IsIndirectRef() || value.IsStream()) return;
    value.SetObjNumber(kDirectObject);
    value.SetGenNumber(kDirectObject);
}

void WriteReference(TqzSaveContext& context, const TqzPDIndirectRef& ref, TqzParentDocument* doc) {
    // An output ref always has generation 0 and is never looked up in the document.
    if (ref.IsOutputRef()) {
        context.Write(IntegerToString(ref.GetObjNumber()) + " 0 R");
        return;
    }
    WriteReference(context, ref.GetObjNumber(), ref.GetGenNumber(), doc);
}

void WriteReference(TqzSaveContext& context, uint32_t number, uint32_t generation, TqzParentDocument* doc) {
    uint32_t writtenNumber = 0;
    uint32_t writtenGeneration = 0;
    // A number written in this save wins. Otherwise a full save with a document writes null, and
    // an incremental save, or a call without a document, keeps the old number.
    if (doc && doc->GetWrittenNumber(number, writtenNumber, writtenGeneration)) {
        context.Write(IntegerToString(writtenNumber) + " " + IntegerToString(writtenGeneration) + " R");
        return;
    }
    if (doc && !context.OnlyChanged()) {
        context.Write("null");
        return;
    }
    // An object left as it stands in the file keeps its generation too.
    context.Write(IntegerToString(number) + " " + IntegerToString(generation) + " R");
}

bool TqzParentDocument::GetWrittenNumber(uint32_t objNumber, uint32_t& writtenNumber, uint32_t& writtenGeneration) {
    if (!IsObjectWritten(objNumber)) return false;
    const TqzPDBaseObject* target = GetObject(objNumber);
    // A missing or direct object has no written number to report, even when it is marked written.
    if (!target || target->IsDirect()) return false;
    writtenNumber = target->GetObjNumber();
    writtenGeneration = target->GetGenNumber();
    return true;
}

void WriteEncryptedString(TqzSaveContext& context, TqzPDString& string, const TqzPDBaseObject& container,
                          TqzParentDocument& doc) {
    // Unchanged strings are skipped in an incremental save.
    if (context.OnlyChanged() && !string.GetIsChanged()) return;
    // An empty string is written as the encryption of nothing: it reads
    // back empty, not as a blank.
    const bool indirect = !string.IsDirect();
    uint32_t keyNumber;
    uint32_t keyGeneration = 0;
    // Key choice: an indirect string gets a new number with generation 0; a direct string in an
    // indirect container uses that container's number and generation; one in a direct container
    // uses the container's valid number with generation 0.
    if (indirect) {
        string.SetObjNumber(context.TakeNewNumber());
        string.SetGenNumber(0);
        context.RecordEntry(string.GetObjNumber(), 0, TqzPDXRefEntrytype::xeUnCompressed);
        context.WriteHeader(string.GetObjNumber(), 0);
        keyNumber = string.GetObjNumber();
    } else if (!container.IsDirect()) {
        keyNumber = container.GetObjNumber();
        keyGeneration = container.GetGenNumber();
    } else {
        keyNumber = container.GetValidObjectNumber();
    }
    // Marked written before it is encrypted and written out.
    string.SetIsWritten(true);
    const std::string encrypted = doc.EncryptForOutput(string.GetBytes(), keyNumber, keyGeneration);
    context.Write("<");
    context.Write(StringToHex2(encrypted));
    context.Write(">");
    if (indirect) context.Write("\r\nendobj\r\n");
}

}  // namespace qz::core
