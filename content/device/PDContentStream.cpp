/*
 * Interprets PDF content streams: each operator is lexed with its operands, found by name in a
 * fixed operator table, checked against that entry's operand kinds and sent to a member handler
 * that updates the graphics state and paints through the export device. Display runs a page's own
 * content, and DispalyObject runs a nested form on a caller's state. Both go through ParseStream,
 * which either replays a program kept from an earlier run of the same stream on the page, or lexes
 * the data while counting or recording that program. For the length of each run, ActiveStream
 * keeps a thread-local set of active streams and a nesting depth that stop self-drawing and
 * overdeep streams. A drawing budget, charged per operator and per lexed byte, can end a run
 * early, and each run unwinds its saved states down to a base state before it returns.
 */
#include "content/device/PDContentStream.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <unordered_set>

#include "content/colour/PDTypes.h"
#include "content/device/DrawingBudget.h"
#include "content/device/KeptContent.h"
#include "content/device/PDExportDevice.h"
#include "content/state/PDState.h"
#include "core/PDCommand.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"

namespace qz::content {

namespace {

using A = TqzArgCheck;
using P = TqzPDContentStream;

// The streams being interpreted on this thread, by their data, and how deep.
thread_local std::unordered_set<const void*> tActiveStreams;
// Number of streams entered and not yet left on this thread; ActiveStream raises it on entry and
// lowers it in its destructor.
thread_local int32_t tNesting = 0;
// These two counters only grow, across every page drawn on this thread.
thread_local int64_t tStreamsTooDeep = 0;
thread_local int64_t tStreamsInThemselves = 0;
// The allowance of streams drawn outside any page, renewed at each outermost
// stream.
thread_local TqzDrawingBudget tLooseBudget;

// Marks a stream as being interpreted for as long as it lives, and charges
// its run to the page's budget unless it is the page's own content; what
// devices paint meanwhile is charged there too, for the page's own content
// as well.
class ActiveStream {
public:
    // The depth and budget are read before this stream adds to them, so tNesting here counts only
    // the enclosing streams.
    ActiveStream(const void* key, bool pageContent) : FKey(key) {
        TqzDrawingBudget* page = CurrentPageBudget();
        // Outside a page, only the outermost stream renews the loose allowance, so streams nested
        // under it share what is left.
        if (page == nullptr && tNesting == 0) tLooseBudget.Reset();
        // The page's own content, and outside a page the outermost stream
        // the caller asked for, are read once whatever they hold.
        const bool charged = tNesting > 0 || (!pageContent && page != nullptr);
        // Outside a page, every stream in the nest charges the one thread-local loose budget.
        TqzDrawingBudget& budget = page != nullptr ? *page : tLooseBudget;
        // A stream that draws itself is drawn once, as every reader does;
        // one nested too deep is left out, and the page says so.
        if (tActiveStreams.count(key) != 0) {
            ++tStreamsInThemselves;
            return;
        }
        // With the limit at N, streams at depths 0 to N are entered and the next one down is cut.
        if (tNesting > kMaxContentNesting) {
            ++tStreamsTooDeep;
            budget.MarkCut(TqzDrawingBound::Nesting);
            return;
        }
        // If the fixed cost of a run cannot be charged, FEntered stays false: the caller draws
        // nothing and the destructor undoes nothing.
        if (charged && !budget.Charge(kStreamRunWork)) return;
        tActiveStreams.insert(key);
        FEntered = true;
        // FCharge is set only for charged runs, so Charge() returns null for page content, and
        // ParseStream then neither charges operators nor uses kept content.
        if (charged) FCharge = &budget;
        // The page's own operators are read once, but what it paints is
        // charged as any stream's paints are.
        FRun.emplace(charged ? &budget : page);
        ++tNesting;
    }
    // Only an entered stream leaves the set and lowers the depth; the run scope in FRun ends
    // afterwards, as the members are destroyed.
    ~ActiveStream() {
        if (!FEntered) return;
        tActiveStreams.erase(FKey);
        --tNesting;
    }
    ActiveStream(const ActiveStream&) = delete;
    ActiveStream& operator=(const ActiveStream&) = delete;
    bool Entered() const { return FEntered; }
    // The budget the run's operators are charged to; none for a page's own
    // content.
    TqzDrawingBudget* Charge() const { return FCharge; }

private:
    // The stream's data pointer, or the content-stream object itself when a page has no stream
    // data, used as the key in tActiveStreams.
    const void* FKey;
    bool FEntered = false;
    TqzDrawingBudget* FCharge = nullptr;
    std::optional<TqzChargedRunScope> FRun;
};

}  // namespace

// These accessors read the calling thread's counters only.
int32_t ContentStreamNesting() { return tNesting; }
int64_t ContentStreamsTooDeep() { return tStreamsTooDeep; }
int64_t ContentStreamsInThemselves() { return tStreamsInThemselves; }

struct TqzOperatorTableBuilder {
    // Checks are filled in order from kinds and the rest are left acNone, which CheckArg rejects,
    // so the kinds must cover every operand the operator may be given.
    static TqzOperator Entry(std::string_view op, int32_t count, std::initializer_list<TqzArgCheck> kinds,
                             TqzOperationFunc handler) {
        TqzOperator entry;
        entry.Op = op;
        entry.NumArgs = count;
        entry.Checks.fill(TqzArgCheck::acNone);
        size_t i = 0;
        for (TqzArgCheck kind : kinds) entry.Checks[i++] = kind;
        entry.Operation = handler;
        return entry;
    }
    // A negative count means a variable number of operands up to its magnitude (see ExecuteOp);
    // for example scn at -33 takes at most 33 operands, each checked as acSCN.
    static TqzOperator Repeat(std::string_view op, int32_t count, TqzArgCheck kind, size_t times,
                              TqzOperationFunc handler) {
        TqzOperator entry = Entry(op, count, {}, handler);
        for (size_t i = 0; i < times; ++i) entry.Checks[i] = kind;
        return entry;
    }

    // An entry's position is its identity: OperatorIndex builds its name lookup from these
    // positions, and kept programs store the index and replay through the same table. Separate
    // names may share one handler, as f and F do.
    static std::array<TqzOperator, NUMOPS> Build() {
        return {{
            Entry("'", 1, {A::acString}, &P::OpMoveShowText),
            Entry("\"", 3, {A::acNumber, A::acNumber, A::acString}, &P::OpMoveSetShowText),
            Entry("b", 0, {}, &P::OpCloseFillStroke),
            Entry("B", 0, {}, &P::OpFillStroke),
            Entry("b*", 0, {}, &P::OpCloseEOFillStroke),
            Entry("B*", 0, {}, &P::OpEOFillStroke),
            Entry("BDC", 2, {A::acName, A::acProps}, &P::OpBeginMarkedContent),
            Entry("BI", 0, {}, &P::OpBeginImage),
            Entry("BMC", 1, {A::acName}, &P::OpBeginMarkedContent),
            Entry("BT", 0, {}, &P::OpBeginText),
            Entry("BX", 0, {}, &P::OpBeginIgnoreUndef),
            Repeat("c", 6, A::acNumber, 6, &P::OpCurveTo),
            Repeat("cm", 6, A::acNumber, 6, &P::OpConcat),
            Entry("cs", 1, {A::acName}, &P::OpSetFillColorSpace),
            Entry("CS", 1, {A::acName}, &P::OpSetStrokeColorSpace),
            Entry("d", 2, {A::acArray, A::acNumber}, &P::OpSetDash),
            Repeat("d0", 2, A::acNumber, 2, &P::OpSetCharWidth),
            Repeat("d1", 6, A::acNumber, 6, &P::OpSetCacheDevice),
            Entry("Do", 1, {A::acName}, &P::OpXObject),
            Entry("DP", 2, {A::acName, A::acProps}, &P::OpMarkPoint),
            Entry("EI", 0, {}, &P::OpEndImage),
            Entry("EMC", 0, {}, &P::OpEndMarkedContent),
            Entry("ET", 0, {}, &P::OpEndText),
            Entry("EX", 0, {}, &P::OpEndIgnoreUndef),
            Entry("f", 0, {}, &P::OpFill),
            Entry("F", 0, {}, &P::OpFill),
            Entry("f*", 0, {}, &P::OpEOFill),
            Entry("g", 1, {A::acNumber}, &P::OpSetFillGray),
            Entry("G", 1, {A::acNumber}, &P::OpSetStrokeGray),
            Entry("gs", 1, {A::acName}, &P::OpSetExtGState),
            Entry("h", 0, {}, &P::OpClosePath),
            Entry("i", 1, {A::acNumber}, &P::OpSetFlat),
            Entry("ID", 0, {}, &P::OpImageData),
            Entry("j", 1, {A::acInteger}, &P::OpSetLineJoin),
            Entry("J", 1, {A::acInteger}, &P::OpSetLineCap),
            Repeat("k", 4, A::acNumber, 4, &P::OpSetFillCMYKColor),
            Repeat("K", 4, A::acNumber, 4, &P::OpSetStrokeCMYKColor),
            Repeat("l", 2, A::acNumber, 2, &P::OpLineTo),
            Repeat("m", 2, A::acNumber, 2, &P::OpMoveTo),
            Entry("M", 1, {A::acNumber}, &P::OpSetMiterLimit),
            Entry("MP", 1, {A::acName}, &P::OpMarkPoint),
            Entry("n", 0, {}, &P::OpEndPath),
            Entry("q", 0, {}, &P::OpSave),
            Entry("Q", 0, {}, &P::OpRestore),
            Repeat("re", 4, A::acNumber, 4, &P::OpRectangle),
            Repeat("rg", 3, A::acNumber, 3, &P::OpSetFillRGBColor),
            Repeat("RG", 3, A::acNumber, 3, &P::OpSetStrokeRGBColor),
            Entry("ri", 1, {A::acName}, &P::OpSetRenderingIntent),
            Entry("s", 0, {}, &P::OpCloseStroke),
            Entry("S", 0, {}, &P::OpStroke),
            Repeat("sc", -4, A::acNumber, 4, &P::OpSetFillColor),
            Repeat("SC", -4, A::acNumber, 4, &P::OpSetStrokeColor),
            Repeat("scn", -33, A::acSCN, 33, &P::OpSetFillColorN),
            Repeat("SCN", -33, A::acSCN, 33, &P::OpSetStrokeColorN),
            Entry("sh", 1, {A::acName}, &P::OpShFill),
            Entry("T*", 0, {}, &P::OpTextNextLine),
            Entry("Tc", 1, {A::acNumber}, &P::OpSetCharSpacing),
            Repeat("Td", 2, A::acNumber, 2, &P::OpTextMove),
            Repeat("TD", 2, A::acNumber, 2, &P::OpTextMoveSet),
            Entry("Tf", 2, {A::acName, A::acNumber}, &P::OpSetFont),
            Entry("Tj", 1, {A::acString}, &P::OpShowText),
            Entry("TJ", 1, {A::acArray}, &P::OpShowSpaceText),
            Entry("TL", 1, {A::acNumber}, &P::OpSetTextLeading),
            Repeat("Tm", 6, A::acNumber, 6, &P::OpSetTextMatrix),
            Entry("Tr", 1, {A::acInteger}, &P::OpSetTextRender),
            Entry("Ts", 1, {A::acNumber}, &P::OpSetTextRise),
            Entry("Tw", 1, {A::acNumber}, &P::OpSetWordSpacing),
            Entry("Tz", 1, {A::acNumber}, &P::OpSetHorizScaling),
            Repeat("v", 4, A::acNumber, 4, &P::OpCurveTo1),
            Entry("w", 1, {A::acNumber}, &P::OpSetLineWidth),
            Entry("W", 0, {}, &P::OpClip),
            Entry("W*", 0, {}, &P::OpEOClip),
            Repeat("y", 4, A::acNumber, 4, &P::OpCurveTo2),
        }};
    }
};

// The table is built once, on first use, as a function-local static.
const std::array<TqzOperator, NUMOPS>& TqzPDContentStream::OperatorTable() {
    static const std::array<TqzOperator, NUMOPS> table = TqzOperatorTableBuilder::Build();
    return table;
}

// The base document is taken from the parent document and is null when there is none.
TqzPDContentStream::TqzPDContentStream(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       core::TqzPDBaseObject* ABaseObject)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, AParentElement, ABaseObject),
      FDocument(AParentDoc) {}

TqzPDContentStream::~TqzPDContentStream() {
    // States pushed by an interpretation that did not finish.
    UnwindStates(false);
}

// States left on the stack by an earlier run are dropped without telling any device, so the stack
// never points into a state that is about to be replaced.
void TqzPDContentStream::SetOwnedState(std::unique_ptr<TqzPDState> state) {
    UnwindStates(false);
    FOwnedState = std::move(state);
    FBaseState = FState = FOwnedState.get();
}

// The clone is built only from the same document, parent and base object; no run state, graphics
// state or parser carries over.
std::unique_ptr<TqzPDContentStream> TqzPDContentStream::Clone() const {
    return std::make_unique<TqzPDContentStream>(FDocument, FParentElement, FBaseObject);
}

void TqzPDContentStream::InitOpTable() { FOpTable = &OperatorTable(); }

// When the name is unknown, false is returned and Operator is left untouched.
bool TqzPDContentStream::FindOperator(std::string_view Name, TqzOperator& Operator) const {
    const int32_t index = OperatorIndex(Name);
    if (index < 0) return false;
    Operator = (FOpTable != nullptr ? *FOpTable : OperatorTable())[static_cast<size_t>(index)];
    return true;
}

namespace {

// Operator names of one to three characters, each found by its characters
// packed into one number in a table of open slots: a lookup for every
// operator of every stream drawn, where a search among the names compared
// them seven times.
class TqzOperatorNames {
public:
    // Slots are filled by linear probing. A key of 0 marks an empty slot, and every packed name is
    // nonzero because its length is packed in.
    explicit TqzOperatorNames(const std::array<TqzOperator, NUMOPS>& table) {
        for (size_t i = 0; i < table.size(); ++i) {
            const uint32_t key = Packed(table[i].Op);
            size_t slot = SlotOf(key);
            while (FSlots[slot].Key != 0) slot = (slot + 1) % kSlots;
            FSlots[slot] = {key, static_cast<int32_t>(i)};
        }
    }
    // The index of `name`, -1 when it is none of the names held.
    int32_t Find(std::string_view name) const {
        // A name that is empty or longer than three characters packs to 0 and is rejected here, so
        // it never matches an empty slot.
        const uint32_t key = Packed(name);
        if (key == 0) return -1;
        // Probing stops at the matching key or at the first empty slot, which must follow the
        // name's run of occupied slots if the name was never inserted.
        for (size_t slot = SlotOf(key);; slot = (slot + 1) % kSlots) {
            if (FSlots[slot].Key == key) return FSlots[slot].Index;
            if (FSlots[slot].Key == 0) return -1;
        }
    }

private:
    static constexpr size_t kSlots = 256;  // more than three times the names
    struct Slot {
        uint32_t Key = 0;
        int32_t Index = -1;
    };
    // The characters of a name of one to three, with its length; 0 for
    // any other.
    static uint32_t Packed(std::string_view name) {
        // For example, "cm" packs as 2, then 0x263, then 0x2636D. The leading length keeps names
        // that differ only by leading zero bytes apart.
        if (name.empty() || name.size() > 3) return 0;
        uint32_t key = static_cast<uint32_t>(name.size());
        for (const char c : name) key = key << 8 | static_cast<unsigned char>(c);
        return key;
    }
    // Multiplicative hashing: the product wraps modulo 2^32 in uint32_t arithmetic, and its top 8
    // bits pick one of the 256 slots.
    static size_t SlotOf(uint32_t key) { return (key * 2654435761U) >> 24; }

    std::array<Slot, kSlots> FSlots{};
};

}  // namespace

int32_t TqzPDContentStream::OperatorIndex(std::string_view Name) const {
    // Every table holds the operators at the same places.
    static const TqzOperatorNames names(OperatorTable());
    return names.Find(Name);
}

// A null operand always fails. acProps accepts a dictionary or a name, and acSCN accepts numbers
// or a name, so a colour operand list may end with a pattern name.
bool TqzPDContentStream::CheckArg(const core::TqzPDBaseObject* Obj, TqzArgCheck Kind) {
    if (Obj == nullptr) return false;
    switch (Kind) {
        case TqzArgCheck::acBoolean: return Obj->IsBoolean();
        case TqzArgCheck::acInteger: return Obj->IsInteger();
        case TqzArgCheck::acNumber: return Obj->IsNumber();
        case TqzArgCheck::acString: return Obj->IsString();
        case TqzArgCheck::acName: return Obj->IsName();
        case TqzArgCheck::acArray: return Obj->IsArray();
        case TqzArgCheck::acProps: return Obj->IsDict() || Obj->IsName();
        case TqzArgCheck::acSCN: return Obj->IsNumber() || Obj->IsName();
        case TqzArgCheck::acNone: return false;
    }
    return false;
}

// All components are set to zero, whatever number the colour space uses.
void TqzPDContentStream::InitColorObject(TqzColor& Color) { Color.Comps.fill(0); }

// Every page-level setting is stored on the object before the run, so the handlers can read it.
// The page resource stays null unless the document is loaded and PageNum is within 1 to the page
// count.
void TqzPDContentStream::Display(TqzPDExportDevice& AExportDev, double hDPI, double vDPI, int32_t PageNum,
                                 int32_t Rotate, core::TqzPDRect* Box, core::TqzPDRect* CropBox) {
    FExportDev = &AExportDev;
    FhDPI = hDPI;
    FvDPI = vDPI;
    FRotate = Rotate;
    FBox = Box;
    FCropBox = CropBox;
    FPageNum = PageNum;
    InitOpTable();
    FPageResource = nullptr;
    if (FDocument != nullptr && FDocument->IsLoaded() && PageNum >= 1 && PageNum <= FDocument->GetPageCount()) {
        if (document::TqzPDPage* page = FDocument->GetPage(PageNum)) FPageResource = page->GetResource();
    }
    // A state already installed by SetOwnedState is reused; a new one is built from the DPI,
    // rotation and crop box only when none is owned.
    if (FBaseState == nullptr || FOwnedState == nullptr) {
        UnwindStates(false);
        FOwnedState = std::make_unique<TqzPDState>(hDPI, vDPI, Rotate, CropBox);
        FBaseState = FState = FOwnedState.get();
    }
    FState->SetPageNumber(PageNum);
    // The CTM at the start of the run is kept as the base matrix and handed to the device as its
    // default, before any operator changes it.
    FBaseMatrix = FState->GetCTM();
    AExportDev.SetDefaultCTM(FState->GetCTM());
    AExportDev.UpdateAll(*FState);

    // Bad content ends this stream's interpretation, never the page's.
    try {
        // The page key is the stream's data, so a form that points back to the same data is caught
        // as drawing itself.
        const auto* stream = FBaseObject != nullptr && FBaseObject->IsStream()
                                 ? static_cast<core::TqzPDStream*>(FBaseObject)
                                 : nullptr;
        ActiveStream active(stream != nullptr ? static_cast<const void*>(stream->GetStream()) : this, true);
        if (active.Entered()) ParseStream(nullptr);
    } catch (const std::exception&) {
    }
    // The parser is dropped whether or not the run threw, so no lexer outlives the run.
    FParser.reset();
    // Leftover saves are first unwound through the device, so it sees a restore for each one. If
    // that throws, the rest are popped silently, leaving the state stack empty either way.
    try {
        UnwindStates(true);
    } catch (const std::exception&) {
        UnwindStates(false);
    }
}

// Unlike Display, this draws on the caller's state and rethrows any failure after cleaning up. An
// inactive or empty stream returns without touching the device or the state.
void TqzPDContentStream::DispalyObject(TqzPDExportDevice& AExportDev, TqzPDState& aState,
                                       document::TqzPDResource* AResources) {
    const core::TqzPDStream* stream =
        FBaseObject != nullptr && FBaseObject->IsStream() ? static_cast<core::TqzPDStream*>(FBaseObject) : nullptr;
    if (stream == nullptr || stream->GetStream() == nullptr) return;
    // A form drawing itself, directly or through others, is drawn once.
    ActiveStream active(stream->GetStream(), false);
    if (!active.Entered()) return;

    // The caller's state becomes both base and current, so any owned state is dropped first and
    // the stack cannot hold copies of a state this object no longer uses.
    UnwindStates(false);
    FOwnedState.reset();
    FPageResource = AResources;
    FBaseState = FState = &aState;
    FExportDev = &AExportDev;
    InitOpTable();
    try {
        // Active.Charge() is null only for a run that is not charged, and then no budget is
        // charged and no kept content is used.
        ParseStream(active.Charge());
    } catch (...) {
        FParser.reset();
        UnwindStates(false);
        FBaseState = FState = nullptr;
        throw;
    }
    FParser.reset();
    try {
        UnwindStates(true);
    } catch (...) {
        UnwindStates(false);
        FBaseState = FState = nullptr;
        throw;
    }
    // The caller's state is forgotten here, so a later call on this object cannot touch it.
    FBaseState = FState = nullptr;
    // The clip mode that the last W or W* left pending is passed on to the device for the caller
    // to use.
    AExportDev.FClipLeftByForm = FClip;
}

void TqzPDContentStream::ParseStream(TqzDrawingBudget* charge) {
    if (FBaseObject == nullptr || !FBaseObject->IsStream()) return;
    auto* stream = static_cast<core::TqzPDStream*>(FBaseObject);
    if (stream->GetStreamPtr() == nullptr) return;
    // Per-run fields are reset, so nothing from an earlier run's marked content, optional content
    // or clip carries into this one.
    FUpdateLevel = 0;
    FClip = TqzClip::clipNone;
    FMarkedDepth = 0;
    FHiddenFrom = 0;
    FOptionalContent = nullptr;
    FUncolouredGlyph = false;
    FCharge = charge;
    // The page's own content is read once; a nested stream run again on
    // this page replays what its earlier run parsed.
    TqzKeptContent* kept = charge != nullptr ? CurrentKeptContent() : nullptr;
    TqzKeptContent::Entry* entry = kept != nullptr ? &kept->Run(stream->GetStreamPtr()) : nullptr;
    std::unique_ptr<TqzKeptProgram> recording;
    try {
        if (entry != nullptr && entry->Program) {
            kept->CountReplay();
            ReplayProgram(*entry->Program);
        } else {
            // A program is recorded at a stream's second run, when its first
            // showed it fits: a megabyte glyph is not recorded to be dropped.
            if (entry != nullptr && !entry->Refused && entry->ProgramSize) {
                const int64_t bytes = entry->ProgramSize->Bytes;
                // An oversized program is refused once and for all. Otherwise recording starts
                // only once the entry reports two or more runs.
                if (bytes > kMaxKeptProgramBytes || !kept->Fits(bytes)) {
                    entry->Refused = true;
                } else if (entry->Runs >= 2) {
                    recording = std::make_unique<TqzKeptProgram>(*entry->ProgramSize);
                }
            }
            // A run that cannot pay the lexing cost is skipped whole, and FCharge is cleared as on
            // a normal exit.
            if (charge != nullptr && !charge->Charge(kLexedRunWork)) {
                FCharge = nullptr;
                return;
            }
            auto lexer = std::make_unique<core::TqzPDLexer>(stream->GetStreamPtr());
            // The parser reads ahead as it is made: the data's work is
            // counted from here (a stream stored in the file is read where
            // it lies there).
            FParseStart = lexer->GetPosition();
            // The starting position is read before the parser exists, so bytes it reads ahead
            // while being constructed are still charged.
            FParser = std::make_unique<core::TqzPDParser>(GetParentDoc(), std::move(lexer), false);
            FRecording = recording.get();
            FRecordingDropped = false;
            // Counting happens only while no size is known and the entry has not been refused,
            // which covers the entry's earlier runs.
            FCountingProgram = entry != nullptr && !entry->Refused && !entry->ProgramSize;
            FProgramSize = {};
            const bool whole = StartContentParsing();
            FRecording = nullptr;
            // The size is stored only after a whole run, since a run the budget cut counted only
            // part of the program.
            if (FCountingProgram && whole) entry->ProgramSize = FProgramSize;
            FCountingProgram = false;
            // A run the budget stopped parsed part of the stream: the next
            // one tries again.
            if (recording && FRecordingDropped) entry->Refused = true;
            if (recording && whole && !FRecordingDropped) kept->Keep(*entry, std::move(recording));
        }
    } catch (...) {
        FCharge = nullptr;
        FRecording = nullptr;
        FCountingProgram = false;
        if (recording) entry->Refused = true;
        throw;
    }
    FCharge = nullptr;
}

// The last count operands pushed, in push order: with FArgsStart 0, NumArgs 6 and count 4, index 0
// maps to Args[2] and index 3 to Args[5].
std::unique_ptr<core::TqzPDBaseObject>& TqzPDContentStream::OperandOf(int32_t count, int32_t i) {
    return Args[static_cast<size_t>((FArgsStart + NumArgs - count + i) % kKeptArgs)];
}

// Integers and reals add only to the operand count; each other operand also counts as an object,
// with its kept size in bytes.
void TqzPDContentStream::CountProgram(int32_t count) {
    int32_t objects = 0;
    int64_t objectBytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const core::TqzPDBaseObject& operand = *OperandOf(count, i);
        if (operand.IsInteger() || operand.IsReal()) continue;
        ++objects;
        objectBytes += TqzKeptProgram::OperandBytes(operand);
    }
    FProgramSize.Count(count, objects, objectBytes);
}

// The glyph's first seven tokens are read with a lexer of its own that leaves FParser alone. A box
// is returned only when six numbers are followed by d1, with the corners sorted: both "0 0 10 -2
// 500 700 d1" and "0 0 500 700 10 -2 d1" give {10, -2, 500, 700}.
std::optional<std::array<double, 4>> TqzPDContentStream::DeclaredGlyphBox() const {
    if (FBaseObject == nullptr || !FBaseObject->IsStream()) return std::nullopt;
    const auto* stream = static_cast<const core::TqzPDStream*>(FBaseObject);
    if (stream->GetStreamPtr() == nullptr) return std::nullopt;
    core::TqzPDLexer lexer(stream->GetStreamPtr());
    core::TqzPDToken token;
    std::array<double, 6> operands{};
    for (size_t i = 0; i <= operands.size(); ++i) {
        lexer.Next(token);
        if (i == operands.size()) break;
        if (token.kind == core::TqzPDToken::Kind::Integer) {
            operands[i] = static_cast<double>(token.integer);
        } else if (token.kind == core::TqzPDToken::Kind::Real) {
            operands[i] = token.real;
        } else {
            return std::nullopt;
        }
    }
    if (!token.IsCommand("d1")) return std::nullopt;
    return std::array<double, 4>{std::min(operands[2], operands[4]), std::min(operands[3], operands[5]),
                                 std::max(operands[2], operands[4]), std::max(operands[3], operands[5])};
}

// Returns false only when the budget ran out before the end. Operands are pushed until an operator
// arrives, then ExecuteOp runs it and the operands are cleared whether or not it ran.
bool TqzPDContentStream::StartContentParsing() {
    // Where the lexer was at the last operator charged.
    int64_t charged = FParseStart;
    bool whole = true;
    for (;;) {
        std::unique_ptr<core::TqzPDBaseObject> object = FParser->GetObject();
        if (object->IsEOF()) break;
        if (object->IsCommand()) {
            if (FCharge != nullptr) {
                const int64_t at = FParser->GetPosition();
                // A spent budget ends the run here; what it drew stays.
                if (!FCharge->Charge(kOperatorWork + std::max<int64_t>(at - charged, 0))) {
                    whole = false;
                    break;
                }
                charged = at;
            }
            const auto& command = static_cast<const core::TqzPDCommand&>(*object);
            // Inline image data is read from the lexer by the handler.
            const bool inlineImage = (FRecording != nullptr || FCountingProgram) && command.Value() == "BI";
            // An inline image cannot be kept, so recording is dropped, and counting sets the size
            // just past the limit so the next run refuses the entry.
            if (FRecording != nullptr && inlineImage) FRecordingDropped = true;
            if (FCountingProgram && inlineImage) FProgramSize.Bytes = kMaxKeptProgramBytes + 1;
            int32_t count = 0;
            // When the operator is unknown or its operands fail their checks, the index is -1 and
            // the operator is neither counted nor recorded.
            const int32_t index = ExecuteOp(command, count);
            if (index >= 0 && FCountingProgram) CountProgram(count);
            if (index >= 0 && FRecording != nullptr && !FRecordingDropped) {
                std::array<std::unique_ptr<core::TqzPDBaseObject>, MAXARGS> taken;
                // Operands are moved out of the argument ring into the recording; ClearArgs then
                // resets only the emptied pointers.
                for (int32_t i = 0; i < count; ++i) taken[static_cast<size_t>(i)] = std::move(OperandOf(count, i));
                if (!FRecording->Add(static_cast<uint8_t>(index), taken.data(), count)) FRecordingDropped = true;
            }
            ClearArgs();
        } else {
            PushArg(std::move(object));
        }
    }
    // Bytes after the last operator (operands, comments) were lexed too.
    if (FCharge != nullptr) FCharge->Record(std::max<int64_t>(FParser->GetPosition() - charged, 0));
    ClearArgs();
    return whole;
}

// Kept operators are not lexed, so only the fixed cost per operator is charged. The handlers
// receive the program's own operands, which stay with the program.
bool TqzPDContentStream::ReplayProgram(TqzKeptProgram& program) {
    const auto& table = FOpTable != nullptr ? *FOpTable : OperatorTable();
    for (const TqzKeptOperator& op : program.Operators()) {
        // A spent budget ends the run here, as when the stream is lexed.
        if (FCharge != nullptr && !FCharge->Charge(kKeptOperatorWork)) return false;
        (this->*table[op.Op].Operation)(program.OperandsOf(op), op.Count);
    }
    return true;
}

// The arguments form a ring of kKeptArgs slots. Once the ring is full, each new operand overwrites
// the oldest and FArgsStart moves past it, so the newest kKeptArgs remain.
void TqzPDContentStream::PushArg(std::unique_ptr<core::TqzPDBaseObject> object) {
    if (NumArgs < kKeptArgs) {
        Args[static_cast<size_t>((FArgsStart + NumArgs++) % kKeptArgs)] = std::move(object);
        return;
    }
    Args[static_cast<size_t>(FArgsStart)] = std::move(object);
    FArgsStart = (FArgsStart + 1) % kKeptArgs;
}

// FArgsStart goes back to zero, so the next operator's operands start at Args[0].
void TqzPDContentStream::ClearArgs() {
    for (int32_t i = 0; i < NumArgs; ++i) Args[static_cast<size_t>((FArgsStart + i) % kKeptArgs)].reset();
    NumArgs = 0;
    FArgsStart = 0;
}

// A fixed count needs at least that many operands and takes the topmost of them; a variable count
// takes as many as are present, up to its limit. Any failed check returns -1 before the handler
// runs.
int32_t TqzPDContentStream::ExecuteOp(const core::TqzPDCommand& Command, int32_t& count) {
    const int32_t index = OperatorIndex(Command.Value());
    if (index < 0) return -1;
    const TqzOperator& op = (FOpTable != nullptr ? *FOpTable : OperatorTable())[static_cast<size_t>(index)];
    // Operators take their operands from the top of the stack: surplus
    // ones below them are dropped.
    count = NumArgs;
    if (op.NumArgs >= 0) {
        if (count < op.NumArgs) return -1;
        count = op.NumArgs;
    } else {
        count = std::min(count, -op.NumArgs);
    }
    std::array<core::TqzPDBaseObject*, MAXARGS> args{};
    for (int32_t i = 0; i < count; ++i) {
        args[static_cast<size_t>(i)] = OperandOf(count, i).get();
        if (!CheckArg(args[static_cast<size_t>(i)], op.Checks[static_cast<size_t>(i)])) return -1;
    }
    (this->*op.Operation)(args.data(), count);
    return index;
}

void TqzPDContentStream::SaveState() {
    // A save past the depth limit is only counted, so the matching Q can skip it and later Qs
    // still pair with the saves that were made.
    if (static_cast<int64_t>(FSavedStates.size()) >= kMaxSaveDepth) {
        ++FIgnoredSaves;
        return;
    }
    FExportDev->SaveState(*FState);
    // The device is told before the copy is pushed, and the copy becomes the state that later
    // operators change.
    FSavedStates.push_back(FState->Copy());
    FState = FSavedStates.back().get();
}

void TqzPDContentStream::RestoreState() {
    // Ignored saves were the innermost ones, so the first Qs after them consume the count before
    // any real state is popped.
    if (FIgnoredSaves > 0) {
        --FIgnoredSaves;
        return;
    }
    // The state this stream started from is the caller's (or the page's):
    // an unbalanced Q leaves it in place.
    if (FSavedStates.empty()) return;
    // The device ends the current state's extended graphics state before the pop, then restores to
    // the state below.
    FExportDev->EndExGState(*FState);
    PopState();
    FExportDev->RestoreState(*FState);
}

void TqzPDContentStream::PopState() {
    std::unique_ptr<TqzPDState> top = std::move(FSavedStates.back());
    FSavedStates.pop_back();
    // When the last saved state is popped, the state below is the base state.
    TqzPDState* below = FSavedStates.empty() ? FBaseState : FSavedStates.back().get();
    // The path and the current and line positions go back down; nothing else.
    below->SetPath(top->GetPath().Copy());
    below->SetCurX(top->GetCurX());
    below->SetCurY(top->GetCurY());
    below->SetLineX(top->GetLineX());
    below->SetLineY(top->GetLineY());
    FState = below;
}

// With tellDevice, each level goes through RestoreState so the device sees every restore.
// Otherwise the levels are popped silently, and path and position are not copied down.
void TqzPDContentStream::UnwindStates(bool tellDevice) {
    // Clearing the ignored count first makes every RestoreState call below pop a real level.
    FIgnoredSaves = 0;
    while (!FSavedStates.empty()) {
        if (tellDevice && FExportDev != nullptr) {
            RestoreState();
        } else {
            FSavedStates.pop_back();
            FState = FSavedStates.empty() ? FBaseState : FSavedStates.back().get();
        }
    }
}

}  // namespace qz::content
