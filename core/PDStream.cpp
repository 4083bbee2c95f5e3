/*
 * Implements a PDF stream object: plain reads that pass through to its data stream, and a save
 * that runs in steps. SaveStep is called again and again with the same TqzSaveFrame, which holds
 * all the state for one save: the byte source, its known size, the bytes held back, the copied
 * output dictionary and the number of any /Length object. Phase 0 takes the new object number and
 * gathers referenced objects, and phase 1 writes them. PrepareData then picks the source and
 * BeginData settles /Length before it schedules the dictionary. Phase 2 (FinishData) writes the
 * data. A decode limit hit at any stage falls back to the stored bytes, rewinding what was already
 * written.
 */
#include "core/PDStream.h"

#include <vector>

#include "core/Conversions.h"
#include "core/FilterHooks.h"
#include "core/FilterStream.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/ParentDocument.h"
#include "core/SaveContext.h"

namespace qz::core {

namespace {

// Data written anew is held until it ends or passes this size: a stream that
// ends within it is written with a direct /Length, as it always was; a longer
// one goes on to the output as it is made, its /Length an indirect object
// written right after it.
constexpr size_t kHeldDataLimit = size_t{1} << 20;

// What the links of a filter chain above the stored data do.
struct ChainState {
    bool decodes = false;      // some link decodes data
    bool undecodable = false;  // some link cannot be decoded here
};

// Walks down from the outermost link through filter streams and stops at a decryption link or at
// the first link that is not a filter, where the stored data begins. Image codecs and stWeird are
// always undecodable; any other filter counts as decoding only if it has a decoder. Both flags can
// be set at once, as with Flate over DCT.
ChainState InspectChain(TqzStream* data) {
    ChainState state;
    for (TqzStream* link = data; link;) {
        if (link->GetType() == TqzStreamType::stCrypt) break;  // stored data from here down
        auto* filter = dynamic_cast<TqzFilterStream*>(link);
        if (!filter) break;
        switch (link->GetType()) {
            case TqzStreamType::stDCT:
            case TqzStreamType::stJBIG2:
            case TqzStreamType::stJPX:
            case TqzStreamType::stCCITTFax:
            case TqzStreamType::stWeird:
                state.undecodable = true;
                break;
            default:
                if (filter->HasDecoder()) {
                    state.decodes = true;
                } else {
                    state.undecodable = true;
                }
        }
        link = filter->GetNextStream();
    }
    return state;
}

// Callers see one failure type for any std::exception from Reset; an exception not derived from
// std::exception passes through unchanged.
void ResetStream(TqzStream& stream) {
    try {
        stream.Reset();
    } catch (const std::exception&) {
        throw ExInvalidStream();
    }
}

// The file the stored bytes under `data` come from; empty when they are
// in memory.
std::string SourcePath(TqzStream* data) {
    // A null anywhere along the way (no data, no base stream, no platform stream) gives the empty
    // path.
    TqzStream* base = data ? data->GetBaseStream() : nullptr;
    const platform::Stream* stored = base ? base->GetTStream() : nullptr;
    return stored ? stored->Path().string() : std::string();
}

// Rethrows the failure being handled, named with the file the stream's
// data comes from when it has one.
[[noreturn]] void RethrowNamingSource(TqzStream* data) { RethrowNamingFile(SourcePath(data)); }

// Null or non-name objects give false, and so does an empty list.
bool IsAnyName(const TqzPDBaseObject* object, std::initializer_list<std::string_view> names) {
    if (!object || !object->IsName()) return false;
    for (std::string_view name : names) {
        if (object->IsName(name)) return true;
    }
    return false;
}

}  // namespace

// Must be called inside a catch handler, since the bare throw rethrows the exception in flight. An
// ExSourceDataError passes unchanged, so a file is never named twice. Other std exceptions are
// wrapped with the original nested, unless the path is empty.
void RethrowNamingFile(const std::string& path) {
    try {
        throw;
    } catch (const ExSourceDataError&) {
        throw;
    } catch (const std::exception& e) {
        if (path.empty()) throw;
        std::throw_with_nested(ExSourceDataError(path, e.what()));
    }
}

// Returns null only for null input, or when a filter link has no next stream.
TqzStreamPtr StoredEncodingStream(const TqzStreamPtr& data) {
    TqzStreamPtr link = data;
    while (link) {
        if (link->GetType() == TqzStreamType::stCrypt) return link;
        const auto* filter = dynamic_cast<const TqzFilterStream*>(link.get());
        if (!filter) return link;
        link = filter->GetNextStreamPtr();
    }
    return link;
}

TqzPDStream::TqzPDStream(TqzParentDocument* parentDoc) : FParentDoc(parentDoc) {}

TqzPDStream::TqzPDStream(TqzStreamPtr stream, std::unique_ptr<TqzPDDictionary> dict, uint32_t objNumber,
                         uint32_t genNumber)
    : TqzPDBaseObject(objNumber, genNumber), FStream(std::move(stream)), FDict(std::move(dict)) {}

TqzPDStream::~TqzPDStream() = default;

// After the swap `dict` holds the previous dictionary, possibly null, and that is what the caller
// receives.
std::unique_ptr<TqzPDDictionary> TqzPDStream::SetDict(std::unique_ptr<TqzPDDictionary> dict) {
    std::swap(FDict, dict);
    return dict;
}

TqzParentDocument* TqzPDStream::GetParentDoc() const {
    if (FParentDoc) return FParentDoc;
    return FDict ? FDict->GetParentDoc() : nullptr;
}

bool TqzPDStream::Isof(std::string_view dictType) const { return FDict && FDict->IsDict(dictType); }

int TqzPDStream::LookChar() { return FStream ? FStream->LookChar() : -1; }
int TqzPDStream::GetChar() { return FStream ? FStream->GetChar() : -1; }
int32_t TqzPDStream::Read(uint8_t* buffer, uint32_t count) { return FStream ? FStream->Read(buffer, count) : 0; }
int32_t TqzPDStream::Read(std::string& buffer, uint32_t count) { return FStream ? FStream->Read(buffer, count) : 0; }

// The buffer starts zero-filled, so any bytes the data stream's ReadLine leaves unfilled come back
// as NUL. A count of zero or less returns empty without touching the stream.
std::string TqzPDStream::ReadLine(int32_t count) {
    if (count <= 0) return {};
    std::vector<uint8_t> line(static_cast<size_t>(count), 0);
    if (FStream) FStream->ReadLine(line, count);
    return std::string(line.begin(), line.end());
}

void TqzPDStream::Reset() {
    if (FStream) ResetStream(*FStream);
}

int64_t TqzPDStream::GetPosition() { return FStream ? FStream->GetPosition() : 0; }

void TqzPDStream::SetPosition(int64_t offset, SeekOrigin origin) {
    if (FStream) FStream->SetPosition(offset, origin);
}

int32_t TqzPDStream::Write(const std::string& buffer) { return FStream ? FStream->Write(buffer) : 0; }
int32_t TqzPDStream::Write(const uint8_t* buffer, uint32_t count) { return FStream ? FStream->Write(buffer, count) : 0; }

void TqzPDStream::Close() {
    if (FStream) FStream->Close();
}

// A filter chain is not a TqzBaseStream, so a decoded stream reports 0 here.
int64_t TqzPDStream::GetStart() {
    auto* base = dynamic_cast<TqzBaseStream*>(FStream.get());
    return base ? base->GetStart() : 0;
}

// Built with the default numbers, so the new object is direct; null when FStream is not a base
// stream or the base refuses the window.
std::unique_ptr<TqzPDStream> TqzPDStream::MakeSubStream(int64_t start, int64_t length, bool limited,
                                                         std::unique_ptr<TqzPDDictionary> dict) {
    auto* base = dynamic_cast<TqzBaseStream*>(FStream.get());
    if (!base) return nullptr;
    TqzStreamPtr window = base->MakeSubStream(start, length, limited);
    if (!window) return nullptr;
    return std::make_unique<TqzPDStream>(std::move(window), std::move(dict));
}

void TqzPDStream::MoveStart(int64_t delta) {
    if (auto* base = dynamic_cast<TqzBaseStream*>(FStream.get())) base->MoveStart(delta);
}

// The shared data pointer is copied, so both objects read the same chain; FIsChanged is not
// carried over.
std::unique_ptr<TqzPDBaseObject> TqzPDStream::Clone() const {
    std::unique_ptr<TqzPDDictionary> dict;
    if (FDict) dict.reset(static_cast<TqzPDDictionary*>(FDict->Clone().release()));
    auto copy = std::make_unique<TqzPDStream>(FStream, std::move(dict), FObjNumber, FGenNumber);
    copy->FParentDoc = FParentDoc;
    return copy;
}

// The base Assign copies the numbers first. A source that is not a stream leaves FStream and FDict
// as they were.
void TqzPDStream::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    const auto* stream = dynamic_cast<const TqzPDStream*>(&source);
    if (!stream) return;
    // The stored bytes, decrypted when they were read encrypted: the raw base
    // stream of an encrypted file would carry the source's encryption along.
    FStream = StoredEncodingStream(stream->FStream);
    // The new dictionary belongs to this object's document, not the source's; a source with no
    // dictionary leaves an empty one.
    FDict = std::make_unique<TqzPDDictionary>(FParentDoc);
    if (stream->FDict) FDict->Assign(*stream->FDict);
}

// Afterwards this stream has no dictionary.
void TqzPDStream::MoveChildrenTo(std::vector<std::unique_ptr<TqzPDBaseObject>>& out) {
    if (FDict) out.push_back(std::move(FDict));
}

// One copy per save frame: later calls return the same copy, so changes add up, and FDict itself
// is never edited by saving. Requires FDict to be non-null.
TqzPDDictionary& TqzPDStream::OutputDict(TqzSaveFrame& frame) {
    if (!frame.OutputDict) {
        // Assign keeps the keys in their order; Clone would sort them.
        auto copy = std::make_unique<TqzPDDictionary>(FDict->GetParentDoc());
        copy->Assign(*FDict);
        frame.OutputDict = std::move(copy);
    }
    return static_cast<TqzPDDictionary&>(*frame.OutputDict);
}

// Reads the dictionary that will be written. When it already holds the same integer (/Length 120,
// length 120), no copy is made. /Length 100 with length 120 copies the dictionary and sets 120.
void TqzPDStream::SetLength(TqzSaveFrame& frame, int64_t length) {
    if (!FDict) return;
    TqzPDDictionary& dict = frame.OutputDict ? static_cast<TqzPDDictionary&>(*frame.OutputDict) : *FDict;
    const TqzPDBaseObject* current = dict.LookUp("Length");
    if (current && current->IsInteger() && static_cast<const TqzPDInteger*>(current)->GetValue() == length) return;
    auto value = std::make_unique<TqzPDInteger>(0);
    value->SetValue(length);
    OutputDict(frame).SetKeyValue("Length", std::move(value));
}

// The reset makes reading start at the first stored byte. Decodes=false marks that a limit error
// can't be cured by falling back. A base stream's window size gives a known length, while a
// decryption link leaves -1, so BeginData must count the bytes.
void TqzPDStream::TakeStored(TqzSaveFrame& frame, TqzStreamPtr source) {
    ResetStream(*source);
    frame.Decodes = false;
    frame.SourceSize = -1;
    if (auto* base = dynamic_cast<TqzBaseStream*>(source.get())) frame.SourceSize = base->GetWindowSize();
    frame.Source = std::move(source);
}

void TqzPDStream::Encode(TqzSaveFrame& frame) {
    const TqzPDBaseObject* filter = FDict ? FDict->LookUp("Filter") : nullptr;
    // A lone filter name keeps CCITT data too; in a filter array only JBIG2, JPX and JBIG2Globals
    // force keeping.
    bool keep = IsAnyName(filter, {"CCITTFaxDecode", "JBIG2Decode", "JPXDecode", "JBIG2Globals"});
    if (filter && filter->IsArray()) {
        const auto& filters = static_cast<const TqzPDArray&>(*filter);
        for (int32_t i = 0; i < filters.GetLength() && !keep; ++i) {
            keep = IsAnyName(filters.Get(i), {"JBIG2Decode", "JPXDecode", "JBIG2Globals"});
        }
    }
    const ChainState chain = InspectChain(FStream.get());
    // The stored encoding is kept when the data cannot be decoded here, is
    // Flate or CCITT data already, must keep an image codec, or was never
    // decoded (a plain stream whose /Filter describes its bytes). Decoding
    // and writing it "as read" would leave /Filter describing other bytes.
    const bool stored = chain.undecodable || keep || IsAnyName(filter, {"FlateDecode"}) ||
                        (filter && !chain.decodes);
    if (stored) {
        if (TqzStreamPtr source = StoredEncodingStream(FStream)) TakeStored(frame, std::move(source));
        return;
    }
    // Decoded path: Decodes=true lets a later limit error fall back to the stored bytes, and the
    // size is unknown until the output is read.
    ResetStream(*FStream);
    frame.Source = FStream;
    frame.SourceSize = -1;
    frame.Decodes = true;
    const TqzPDBaseObject* type = FDict ? FDict->LookUp("Type") : nullptr;
    if (IsAnyName(type, {"Metadata"})) {
        // Metadata is written decoded, so it must not claim a filter.
        TqzPDDictionary& out = OutputDict(frame);
        out.Remove("Filter");
        out.Remove("DecodeParms");
        out.Remove("DP");
        return;
    }
    // The registered encoder wraps the decoded stream, so compression happens as the bytes are
    // read.
    const auto& flate = FilterHooks().FlateEncoder;
    if (!flate) throw ExInvalidStream("Invalid Stream: no Flate encoder is registered");
    frame.Source = flate(FStream);
    if (FDict) {
        TqzPDDictionary& out = OutputDict(frame);
        out.SetKeyValue("Filter", std::make_unique<TqzPDName>("FlateDecode"));
        // Parameters of the filters just removed no longer apply.
        out.Remove("DecodeParms");
        out.Remove("DP");
    }
}

// Leaves the frame alone when there is no document or it doesn't encrypt output. An indirect
// stream uses its own numbers, which by now are the ones taken in phase 0. The size is cleared
// only when a new stream was wrapped around the source, since the ciphertext length can differ
// from the window size.
void TqzPDStream::EncryptForOutput(TqzSaveFrame& frame) {
    TqzParentDocument* doc = GetParentDoc();
    if (!doc || !doc->EncryptsOutput()) return;
    // A stream without data is written as the encryption of nothing.
    if (!frame.Source) frame.Source = std::make_shared<TqzMemoryStream>();
    const uint32_t number = IsDirect() ? FValidObjectNumber : FObjNumber;
    const uint32_t generation = IsDirect() ? 0 : FGenNumber;
    TqzStreamPtr encrypted = doc->EncryptingStreamForOutput(frame.Source, FDict.get(), number, generation);
    if (encrypted != frame.Source) frame.SourceSize = -1;
    frame.Source = std::move(encrypted);
}

// Drops every dictionary change (Flate /Filter, removed /DecodeParms) because the stored bytes
// match the original /Filter, then applies output encryption again.
void TqzPDStream::FallBackToStored(TqzSaveFrame& frame) {
    frame.OutputDict.reset();
    frame.Source.reset();
    TqzStreamPtr stored = StoredEncodingStream(FStream);
    if (stored) TakeStored(frame, std::move(stored));
    EncryptForOutput(frame);
}

// Each call starts from a cleared frame, so retries and fallbacks never see stale state.
void TqzPDStream::PrepareData(TqzSaveFrame& frame) {
    TqzParentDocument* doc = GetParentDoc();
    const bool loadedEncrypted = doc && doc->GetIsEncrypted();
    const bool hasSettings = doc && doc->HasUserEncryptionSettings();
    frame.Source.reset();
    frame.SourceSize = -1;
    frame.Decodes = false;
    frame.OutputDict.reset();
    try {
        if (FStream && !FIsChanged && FDict && FDict->LookupRefObj("Filter") && !loadedEncrypted && !hasSettings) {
            // Unchanged and filtered: the stored bytes go to the output untouched.
            if (TqzStream* base = FStream->GetBaseStream()) TakeStored(frame, TqzStreamPtr(FStream, base));
            return;
        }
        if (FStream) Encode(frame);
        EncryptForOutput(frame);
    } catch (const ExLimitExceeded&) {
        // Without decoding there is nothing smaller to fall back to, so the limit error is
        // reported with the file name.
        if (!frame.Decodes) RethrowNamingSource(FStream.get());
        FallBackToStored(frame);
    } catch (...) {
        RethrowNamingSource(FStream.get());
    }
    // Reached on every path except the untouched copy, which returns before this line.
    SetIsChanged(true);
}

// A limit error while decoding is rethrown as it is, so ReadHeld's and FinishData's callers can
// fall back; every other failure names the source file.
int32_t TqzPDStream::ReadData(TqzSaveFrame& frame, uint8_t* buffer, uint32_t count) {
    try {
        return frame.Source->Read(buffer, count);
    } catch (const ExLimitExceeded&) {
        // Decoded data too large: the caller falls back to the stored bytes.
        if (frame.Decodes) throw;
        RethrowNamingSource(FStream.get());
    } catch (...) {
        RethrowNamingSource(FStream.get());
    }
}

// The test is <=, so reading stops only once the held bytes pass the limit, overshooting by up to
// one block; with npos the loop can end only at the end of data.
bool TqzPDStream::ReadHeld(TqzSaveContext& context, TqzSaveFrame& frame, size_t limit) {
    uint8_t* const block = context.Block();
    while (frame.Held.size() <= limit) {
        const int32_t got = ReadData(frame, block, TqzSaveContext::kBlockSize);
        if (got <= 0) return true;
        frame.Held.append(reinterpret_cast<const char*>(block), static_cast<size_t>(got));
    }
    return false;
}

// The loop runs again only after a fallback, which is why DictStart and the held bytes are reset
// at the top of each pass.
TqzSaveStep TqzPDStream::BeginData(TqzSaveContext& context, TqzSaveFrame& frame) {
    frame.Held = context.TakeBuffer();
    for (;;) {
        frame.DictStart = context.Position();
        frame.Held.clear();
        frame.LengthNumber = 0;
        // A known size or an empty source needs nothing held: FinishData streams it after the
        // dictionary.
        if (!frame.Source || frame.SourceSize >= 0) break;
        // A direct stream stands inside another object: its /Length cannot
        // follow it, so it is held whole.
        const size_t limit = IsDirect() ? std::string::npos : kHeldDataLimit;
        bool ended = false;
        try {
            ended = ReadHeld(context, frame, limit);
        } catch (const ExLimitExceeded&) {
            FallBackToStored(frame);
            continue;
        }
        // The data passed the limit, so /Length becomes a reference to an object numbered now and
        // written after endstream.
        if (!ended) frame.LengthNumber = context.TakeNewNumber();
        break;
    }
    // With a known window size that size is written; otherwise the held bytes are the whole data.
    int64_t length = static_cast<int64_t>(frame.Held.size());
    if (frame.SourceSize >= 0) length = frame.SourceSize;
    if (frame.LengthNumber != 0) {
        if (FDict) OutputDict(frame).SetKeyValue("Length", std::make_unique<TqzPDOutputRef>(frame.LengthNumber));
    } else {
        SetLength(frame, length);
    }
    // Phase 2 makes the next SaveStep, after the dictionary child is written, go to FinishData.
    frame.Phase = 2;
    if (FDict) {
        TqzPDDictionary& dict = frame.OutputDict ? static_cast<TqzPDDictionary&>(*frame.OutputDict) : *FDict;
        if (frame.Mode != TqzSaveMode::Plain) dict.SetValidObjectNumber(ChildValidNumber());
        dict.SetIsChanged(true);  // it is written whenever the stream is
        frame.Pending = &dict;
        context.Schedule(dict, frame.Mode);
        return TqzSaveStep::Child;
    }
    // With no dictionary, a minimal one carrying just /Length is written inline.
    context.Write("<</Length " +
                  (frame.LengthNumber != 0 ? IntegerToString(frame.LengthNumber) + " 0 R" : IntegerToString(length)) +
                  " >>");
    return FinishData(context, frame);
}

// The held bytes go out first and the buffer returns to the context. The source is read again only
// when its size was known or it passed the hold limit; otherwise it was already read to its end.
TqzSaveStep TqzPDStream::FinishData(TqzSaveContext& context, TqzSaveFrame& frame) {
    context.Write("\r\nstream\r\n");
    context.Write(frame.Held);
    auto written = static_cast<int64_t>(frame.Held.size());
    context.GiveBackBuffer(std::move(frame.Held));
    frame.Held = std::string();
    if (frame.Source && (frame.SourceSize >= 0 || frame.LengthNumber != 0)) {
        uint8_t* const block = context.Block();
        try {
            for (int32_t got; (got = ReadData(frame, block, TqzSaveContext::kBlockSize)) > 0;) {
                context.Write(std::string_view(reinterpret_cast<const char*>(block), static_cast<size_t>(got)));
                written += got;
            }
        } catch (const ExLimitExceeded&) {
            // Too large to decode after all: what was written of it goes,
            // and the stored bytes are written instead.
            context.RewindTo(frame.DictStart);
            if (frame.LengthNumber != 0 && context.XRef().GetLastObjectNumber() == frame.LengthNumber) {
                context.GiveBackNumber();
            }
            FallBackToStored(frame);
            return BeginData(context, frame);
        }
    }
    // Checked only when /Length was written ahead from the window size; a counted length can't
    // differ.
    if (frame.SourceSize >= 0 && written != frame.SourceSize) {
        // The stored bytes ended before the length written for them.
        const std::string path = SourcePath(FStream.get());
        if (path.empty()) throw ExInvalidStream();
        throw ExSourceDataError(path, ExInvalidStream::kMessage);
    }
    // A direct stream stands inside another object, so it gets no endobj.
    context.Write(IsDirect() ? "\r\nendstream" : "\r\nendstream\r\nendobj\r\n");
    // The /Length object holds the count of bytes actually written, for example 3000000 for a 3 MB
    // stream.
    if (frame.LengthNumber != 0) {
        context.RecordEntry(frame.LengthNumber, 0, TqzPDXRefEntrytype::xeUnCompressed);
        context.WriteHeader(frame.LengthNumber, 0);
        context.Write(IntegerToString(written) + "\r\nendobj\r\n");
    }
    frame.Source.reset();
    return TqzSaveStep::Done;
}

// Phase 0 runs once; phase 1 may return Child repeatedly while referenced objects are written, and
// is re-entered until SaveTargets asks for no more.
TqzSaveStep TqzPDStream::SaveStep(TqzSaveContext& context, TqzSaveFrame& frame) {
    TqzParentDocument* doc = GetParentDoc();
    switch (frame.Phase) {
        case 0:
            if (!IsDirect()) {
                frame.RememberedNumber = FObjNumber;
                FObjNumber = context.TakeNewNumber();
                FGenNumber = 0;
                FIsWritten = true;
                frame.TookNumber = true;
            }
            if (doc && FDict) FDict->GetRefTargets(frame.Targets);
            frame.Phase = 1;
            [[fallthrough]];
        case 1: {
            TqzPDBaseObject& markChanged = FDict ? static_cast<TqzPDBaseObject&>(*FDict) : *this;
            if (doc && SaveTargets(context, frame, *doc, *this, ChildValidNumber(), true, markChanged) ==
                           TqzSaveStep::Child) {
                return TqzSaveStep::Child;
            }
            frame.Targets.clear();
            // A changed dictionary counts as a changed stream.
            if (FDict) FIsChanged = FDict->GetIsChanged();
            // When only changed objects are written, an unchanged stream gets its old number back
            // and returns the one it took.
            if (context.OnlyChanged() && !FIsChanged) {
                if (!IsDirect()) {
                    FObjNumber = frame.RememberedNumber;
                    if (frame.TookNumber) context.GiveBackNumber();
                }
                return TqzSaveStep::Done;
            }
            if (!IsDirect()) {
                context.RecordEntry(FObjNumber, FGenNumber, TqzPDXRefEntrytype::xeUnCompressed);
                context.WriteHeader(FObjNumber, FGenNumber);
            }
            PrepareData(frame);
            return BeginData(context, frame);
        }
        default:
            return FinishData(context, frame);
    }
}

}  // namespace qz::core
