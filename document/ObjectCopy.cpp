#include "document/ObjectCopy.h"

#include <span>
#include <string>

#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDNull.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/ParentDocument.h"
#include "document/NameNumberTree.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"

namespace qz::document {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;
using core::TqzPDIndirectRef;
using core::TqzPDStream;

namespace {

// Entries that tie a page to the source's structure: its node in the page
// tree, its article beads and its document part.
bool IsPageStructureKey(std::string_view key) { return key == "Parent" || key == "B" || key == "DPart"; }

// A destination name of the same kind as `like` holding `bytes`.
std::unique_ptr<TqzPDBaseObject> MakeNameLike(const TqzPDBaseObject& like, const std::string& bytes) {
    if (like.IsString()) return std::make_unique<core::TqzPDString>(bytes, false);
    auto name = std::make_unique<core::TqzPDName>("");
    name->SetName(bytes);
    return name;
}

// The data was read through decryption: the stored bytes are not what the
// output may carry.
bool ReadsDecrypted(const core::TqzStreamPtr& data) {
    const core::TqzStreamPtr stored = core::StoredEncodingStream(data);
    return stored && stored->GetType() == core::TqzStreamType::stCrypt;
}

[[noreturn]] void TooDeep() {
    throw core::ExLimitExceeded("Object nested deeper than " + std::to_string(core::kMaxNestingDepth) +
                                " levels");
}

}  // namespace

core::TqzParentDocument* TqzDocumentCopyTarget::GetCopyParentDoc() { return FDocument.GetBaseDoc(); }

uint32_t TqzDocumentCopyTarget::TakeObjectNumber() {
    TqzPDBaseDoc& baseDoc = *FDocument.GetBaseDoc();
    const uint32_t number = baseDoc.GetLastObjectNumber() + 1;
    baseDoc.SetLastObjectNumber(number);  // raises beyond the largest object number
    return number;
}

TqzPDBaseObject* TqzDocumentCopyTarget::AddObject(std::unique_ptr<TqzPDBaseObject> object) {
    TqzPDBaseObject* entered = FDocument.GetBaseDoc()->AddToCollection(std::move(object));
    FEntered.push_back(entered->GetObjNumber());
    return entered;
}

void TqzDocumentCopyTarget::CopyFinished() {
    if (!FCompactCopies || FCompactedUpTo == FEntered.size()) return;
    const std::span<const uint32_t> fresh(FEntered.data() + FCompactedUpTo, FEntered.size() - FCompactedUpTo);
    FCompactedUpTo = FEntered.size();
    FDocument.GetBaseDoc()->CompactObjects(fresh);
}

// One copied container whose contents are still to be copied.
struct TqzObjectCopier::Pending {
    const TqzPDBaseObject* Source;  // a dictionary, an array, or a stream's dictionary
    TqzPDBaseObject* Target;        // its shell in the target
    bool IsStreamDict;
    bool Changed;                   // the changed flag the filled copy takes
    bool Owned;                     // Source was read for the copy alone
    bool Adopted = false;           // Target is Source, turned into its copy in place
};

TqzObjectCopier::TqzObjectCopier(core::TqzParentDocument& source, TqzCopyTarget& target)
    : FSource(source), FTarget(target) {}

TqzObjectCopier::~TqzObjectCopier() = default;

void TqzObjectCopier::MapObject(uint32_t sourceNumber, uint32_t targetNumber) { FMap[sourceNumber] = targetNumber; }

uint32_t TqzObjectCopier::MappedNumber(uint32_t sourceNumber) const {
    const uint32_t* mapped = FMap.Find(sourceNumber);
    return mapped == nullptr ? 0 : *mapped;
}

bool TqzObjectCopier::NeverCopied(const TqzPDBaseObject& object) {
    if (!object.IsDict()) return false;
    const auto& dict = static_cast<const TqzPDDictionary&>(object);
    // Page-tree nodes and the catalog belong to the source's structure;
    // pages are copied only where the caller placed them (MapObject).
    const TqzPDBaseObject* type = dict.GetType();
    return type && (type->IsName("Pages") || type->IsName("Page") || type->IsName("Catalog"));
}

bool TqzObjectCopier::CopiesToNull(const TqzPDBaseObject& object) {
    if (object.IsToken() || object.IsNull() || object.IsIndirectRef()) return true;
    if (NeverCopied(object)) return true;
    if (object.IsDict()) {
        const auto& dict = static_cast<const TqzPDDictionary&>(object);
        // A go-to action whose page is not copied would jump nowhere.
        if (RoleOf(dict, false, false) == DictRole::GoToAction) {
            const TqzPDBaseObject* destination = dict.LookupRefObj("D");
            return destination && IsDeadDestination(*destination);
        }
    }
    return false;
}

TqzObjectCopier::DictRole TqzObjectCopier::RoleOf(const TqzPDDictionary& dict, bool isPage, bool isStreamDict) {
    if (isPage) return DictRole::Page;
    if (isStreamDict) return DictRole::Plain;
    const TqzPDBaseObject* subtype = dict.LookupRefObj("Subtype");
    if (subtype && subtype->IsName("Link")) return DictRole::Link;
    const TqzPDBaseObject* kind = dict.LookupRefObj("S");
    if (!kind || !kind->IsName()) return DictRole::Plain;
    return kind->IsName("GoTo") ? DictRole::GoToAction : DictRole::Action;
}

const TqzPDBaseObject* TqzObjectCopier::Fetch(uint32_t number, bool* owned) {
    if (const auto it = FFetched.find(number); it != FFetched.end()) {
        if (owned) *owned = it->second.Owned;
        return it->second.Object;
    }
    std::unique_ptr<TqzPDBaseObject> read;
    const TqzPDBaseObject* object = FSource.GetObjectForCopy(number, read);
    const bool isOwned = read != nullptr;
    const size_t held = FHeld.size();
    if (read) FHeld.push_back(std::move(read));
    FFetched.emplace(number, Fetched{object, isOwned, held});
    if (owned) *owned = isOwned;
    return object;
}

const TqzPDBaseObject* TqzObjectCopier::Resolve(const TqzPDBaseObject& stored) {
    if (!stored.IsIndirectRef()) return &stored;
    return Fetch(stored.GetObjNumber());
}

uint32_t TqzObjectCopier::PageCopyByIndex(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(FSourcePages.size())) return 0;
    return MappedNumber(FSourcePages[static_cast<size_t>(index)]);
}

bool TqzObjectCopier::IsDeadPage(const TqzPDBaseObject& element) {
    if (element.IsIndirectRef()) {
        const uint32_t number = element.GetObjNumber();
        if (IsMapped(number)) return MappedNumber(number) == 0;
        if (const auto it = FDeadTargets.find(number); it != FDeadTargets.end()) return it->second;
        const TqzPDBaseObject* page = Resolve(element);
        const bool dead = !page || NeverCopied(*page);
        FDeadTargets.emplace(number, dead);
        return dead;
    }
    // A page given by its index, as some producers write local destinations.
    if (element.IsInteger() && !FSourcePages.empty()) {
        return PageCopyByIndex(static_cast<const core::TqzPDInteger&>(element).GetValue()) == 0;
    }
    return false;
}

bool TqzObjectCopier::IsDeadExplicitDestination(const TqzPDBaseObject& destination) {
    const TqzPDBaseObject* array = &destination;
    if (destination.IsDict()) {
        // The dictionary form of a named destination's value.
        const TqzPDBaseObject* inner = static_cast<const TqzPDDictionary&>(destination).LookupRefObj("D");
        array = inner ? Resolve(*inner) : nullptr;
        if (!array) return true;
    }
    if (!array->IsArray()) return false;
    const auto& elements = static_cast<const TqzPDArray&>(*array);
    return elements.GetLength() > 0 && IsDeadPage(*elements.GetRefObj(0));
}

std::pair<TqzObjectCopier::DestinationName*, bool> TqzObjectCopier::DestinationNames::TryEmplace(
    std::string_view name) {
    const auto [index, added] = FIndex.Insert(name, static_cast<uint32_t>(FEntries.size()));
    if (added) FEntries.emplace_back();
    return {&FEntries[static_cast<size_t>(*index)], added};
}

TqzObjectCopier::DestinationName* TqzObjectCopier::DestinationNames::Find(std::string_view name) {
    if (FLast != nullptr && FLastName == name) return FLast;
    const uint32_t* index = FIndex.Find(name);
    if (index == nullptr) return nullptr;
    FLastName = name;
    FLast = &FEntries[static_cast<size_t>(*index)];
    return FLast;
}

TqzObjectCopier::DestinationName* TqzObjectCopier::FindName(const TqzPDBaseObject& name) {
    if (FNames.Empty()) return nullptr;
    if (name.IsName()) return FNames.Find(static_cast<const core::TqzPDName&>(name).GetValue());
    const auto& string = static_cast<const core::TqzPDString&>(name);
    if (!string.IsHexString()) return FNames.Find(string.GetString());
    return FNames.Find(string.GetBytes());
}

bool TqzObjectCopier::IsDeadDestination(const TqzPDBaseObject& stored) {
    const TqzPDBaseObject* destination = Resolve(stored);
    if (!destination) return true;
    if (destination->IsString() || destination->IsName()) {
        // A name the source does not define was broken there already; it is
        // carried as it is.
        DestinationName* found = FindName(*destination);
        if (found == nullptr) return false;
        DestinationName& name = *found;
        if (name.Dead < 0) {
            const TqzPDBaseObject* value = name.Value ? Resolve(*name.Value) : nullptr;
            name.Dead = !value || IsDeadExplicitDestination(*value) ? 1 : 0;
            // A live name's destination is copied while it is read here:
            // the names are copied after the pages, and it would be read
            // from the file again then.
            if (name.Dead == 0 && name.Value->IsIndirectRef() && (value->IsDict() || value->IsArray()))
                name.Copy = Reach(name.Value->GetObjNumber());
        }
        return name.Dead != 0;
    }
    return IsDeadExplicitDestination(*destination);
}

uint32_t TqzObjectCopier::MakeShell(const TqzPDBaseObject& object, bool owned) {
    core::TqzParentDocument* doc = FTarget.GetCopyParentDoc();
    const uint32_t number = FTarget.TakeObjectNumber();
    std::unique_ptr<TqzPDBaseObject> shell;
    Pending pending{&object, nullptr, false, object.GetIsChanged(), owned};
    if (object.IsDict()) {
        shell = std::make_unique<TqzPDDictionary>(doc, number, 0);
        pending.Target = shell.get();
    } else if (object.IsArray()) {
        shell = std::make_unique<TqzPDArray>(doc, number, 0);
        pending.Target = shell.get();
    } else if (object.IsStream()) {
        const auto& stream = static_cast<const TqzPDStream&>(object);
        auto dict = std::make_unique<TqzPDDictionary>(doc);
        pending.Target = dict.get();
        pending.IsStreamDict = true;
        pending.Source = stream.GetDict();
        pending.Changed = stream.GetIsChanged() || (stream.GetDict() && stream.GetDict()->GetIsChanged()) ||
                          ReadsDecrypted(stream.GetStreamPtr());
        // The data stream is shared with the source: nothing is read now.
        shell = std::make_unique<TqzPDStream>(stream.GetStreamPtr(), std::move(dict), number, 0);
    } else {
        shell = object.Clone();
        shell->SetObjNumber(number);
        shell->SetGenNumber(0);
        shell->SetIsChanged(object.GetIsChanged());
    }
    shell->SetIsWritten(false);
    FTarget.AddObject(std::move(shell));
    ++FCopied;
    if (pending.Target && pending.Source) FWork.push_back(pending);
    return number;
}

uint32_t TqzObjectCopier::Reach(uint32_t number) {
    if (const uint32_t* mapped = FMap.Find(number)) return *mapped;
    bool owned = false;
    const TqzPDBaseObject* object = Fetch(number, &owned);
    if (!object || CopiesToNull(*object)) {
        FMap[number] = 0;
        return 0;
    }
    // Recorded before anything the object refers to is reached: a cycle back
    // to it finds this entry.
    const uint32_t copy = owned && (object->IsDict() || object->IsArray()) ? Adopt(number) : MakeShell(*object, owned);
    FMap[number] = copy;
    // Its values move into the copy: asked for again, it is read again.
    if (owned) FFetched.erase(number);
    return copy;
}

uint32_t TqzObjectCopier::Adopt(uint32_t number) {
    const auto fetched = FFetched.find(number);
    std::unique_ptr<TqzPDBaseObject> object = std::move(FHeld[fetched->second.HeldIndex]);
    const uint32_t copy = FTarget.TakeObjectNumber();
    Pending pending{object.get(), object.get(), false, object->GetIsChanged(), true, true};
    object->SetObjNumber(copy);
    object->SetGenNumber(0);
    object->SetIsWritten(false);
    FTarget.AddObject(std::move(object));
    ++FCopied;
    FWork.push_back(pending);
    return copy;
}

void TqzObjectCopier::Retire(std::unique_ptr<TqzPDBaseObject>& slot) {
    if (slot) FHeld.push_back(std::move(slot));
}

void TqzObjectCopier::AdoptEntries(TqzPDDictionary& dict, int32_t depth) {
    if (depth > core::kMaxNestingDepth) TooDeep();
    const DictRole role = RoleOf(dict, false, false);
    dict.SetParentDoc(FTarget.GetCopyParentDoc());
    auto& entries = dict.GetDict()->Entries();
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::unique_ptr<TqzPDBaseObject>& slot = entries[i].second;
        if (!slot) continue;
        const std::string& key = entries[i].first;
        std::unique_ptr<TqzPDBaseObject> value;
        if ((role == DictRole::Link && key == "Dest") || (role == DictRole::GoToAction && key == "D")) {
            // A dead destination is left out; the rest of the link stays.
            if (!IsDeadDestination(*slot)) value = CopyDestination(*slot, depth);
            Retire(slot);
        } else if ((role == DictRole::GoToAction || role == DictRole::Action) && key == "Next") {
            value = CopyNextActions(*slot, depth);
            Retire(slot);
        } else {
            value = AdoptValue(slot, depth);
        }
        if (!value) continue;
        if (kept != i) entries[kept].first = std::move(entries[i].first);
        entries[kept].second = std::move(value);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

void TqzObjectCopier::AdoptElements(TqzPDArray& array, int32_t depth) {
    if (depth > core::kMaxNestingDepth) TooDeep();
    array.SetParentDoc(FTarget.GetCopyParentDoc());
    for (auto& slot : array.GetArray()->Elements()) {
        auto element = AdoptValue(slot, depth);
        // An element that copies to null keeps its place as null.
        slot = element ? std::move(element) : std::make_unique<core::TqzPDNull>();
    }
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::AdoptValue(std::unique_ptr<TqzPDBaseObject>& slot, int32_t depth) {
    if (!slot) return nullptr;
    TqzPDBaseObject& stored = *slot;
    if (stored.IsIndirectRef()) {
        const uint32_t copy = Reach(stored.GetObjNumber());
        if (copy == 0) return nullptr;
        stored.SetObjNumber(copy);
        stored.SetGenNumber(0);
        stored.SetIsChanged(false);
        stored.SetIsWritten(false);
        return std::move(slot);
    }
    if (stored.IsToken()) return nullptr;
    if (stored.IsDict()) {
        if (CopiesToNull(stored)) {
            Retire(slot);
            return nullptr;
        }
        AdoptEntries(static_cast<TqzPDDictionary&>(stored), depth + 1);
        return std::move(slot);
    }
    if (stored.IsArray()) {
        AdoptElements(static_cast<TqzPDArray&>(stored), depth + 1);
        return std::move(slot);
    }
    if (stored.IsStream()) {
        // Made indirect, as CopyDirect does; held until the copy ends.
        const uint32_t copy = ReachStream(stored);
        Retire(slot);
        if (copy == 0) return nullptr;
        return std::make_unique<TqzPDIndirectRef>(copy, 0);
    }
    stored.SetObjNumber(core::kDirectObject);
    stored.SetGenNumber(core::kDirectObject);
    return std::move(slot);
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::CopyValue(std::unique_ptr<TqzPDBaseObject>& slot, int32_t depth,
                                                            bool owned) {
    if (!slot) return nullptr;
    const TqzPDBaseObject& stored = *slot;
    const bool plain = !stored.IsIndirectRef() && !stored.IsToken() && !stored.IsDict() && !stored.IsArray() &&
                       !stored.IsStream();
    if (!owned || !plain) return CopyDirect(stored, depth, owned);
    // Nothing else holds it: the value itself becomes the copy's.
    auto value = std::move(slot);
    value->SetObjNumber(core::kDirectObject);
    value->SetGenNumber(core::kDirectObject);
    return value;
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::CopyDirect(const TqzPDBaseObject& stored, int32_t depth,
                                                             bool owned) {
    if (stored.IsIndirectRef()) {
        const uint32_t copy = Reach(stored.GetObjNumber());
        if (copy == 0) return nullptr;
        return std::make_unique<TqzPDIndirectRef>(copy, 0);
    }
    if (stored.IsToken()) return nullptr;
    if (depth > core::kMaxNestingDepth) TooDeep();
    core::TqzParentDocument* doc = FTarget.GetCopyParentDoc();
    if (stored.IsDict()) {
        if (CopiesToNull(stored)) return nullptr;
        auto dict = std::make_unique<TqzPDDictionary>(doc);
        FillEntries(static_cast<const TqzPDDictionary&>(stored), *dict, depth + 1, false, false, owned);
        dict->SetIsChanged(stored.GetIsChanged());
        return dict;
    }
    if (stored.IsArray()) {
        const auto& source = static_cast<const TqzPDArray&>(stored);
        auto array = std::make_unique<TqzPDArray>(doc);
        CopyElements(*source.GetArray(), *array->GetArray(), depth + 1, owned);
        array->SetIsChanged(stored.GetIsChanged());
        return array;
    }
    if (stored.IsStream()) {
        // A stream stored inside a container is made indirect.
        const uint32_t copy = ReachStream(stored);
        if (copy == 0) return nullptr;
        return std::make_unique<TqzPDIndirectRef>(copy, 0);
    }
    auto copy = stored.Clone();
    copy->SetObjNumber(core::kDirectObject);
    copy->SetGenNumber(core::kDirectObject);
    copy->SetIsChanged(stored.GetIsChanged());
    return copy;
}

void TqzObjectCopier::CopyElements(core::TqzArray& source, core::TqzArray& target, int32_t depth, bool owned) {
    const std::vector<core::TqzPackedValue>& packed = source.Packed();
    if (packed.empty()) {
        auto& elements = target.Elements();
        auto& sourceElements = source.Elements();
        elements.reserve(sourceElements.size());
        for (auto& slot : sourceElements) {
            auto element = CopyValue(slot, depth, owned);
            // An element that copies to null keeps its place as null.
            elements.push_back(element ? std::move(element) : std::make_unique<core::TqzPDNull>());
        }
        return;
    }
    // Read packed, copied packed: the /Annots of a large document's pages
    // and its number arrays would otherwise stand as an object an element,
    // in the source while copied and in the pages kept until the save.
    std::vector<core::TqzPackedValue> copies;
    copies.reserve(packed.size());
    for (const core::TqzPackedValue& value : packed) copies.push_back(CopyPacked(value, depth));
    target.SetPacked(std::move(copies));
}

core::TqzPackedValue TqzObjectCopier::CopyPacked(const core::TqzPackedValue& value, int32_t depth) {
    if (value.IsReference()) {
        const uint32_t copy = Reach(value.GetRefNumber());
        core::TqzPackedValue reference;
        if (copy == 0) return core::TqzPackedValue::Null();
        if (core::TqzPackedValue::PackReference(copy, 0, reference)) return reference;
        return core::TqzPackedValue(std::make_unique<TqzPDIndirectRef>(copy, 0));
    }
    if (value.IsPacked()) return value.Clone();
    auto element = CopyDirect(*value.Object(), depth);
    return element ? core::TqzPackedValue(std::move(element)) : core::TqzPackedValue::Null();
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::CopyDestination(const TqzPDBaseObject& stored, int32_t depth) {
    const TqzPDBaseObject* resolved = stored.IsIndirectRef() ? Resolve(stored) : &stored;
    if (resolved && (resolved->IsString() || resolved->IsName())) {
        if (const DestinationName* found = FindName(*resolved)) return MakeNameLike(*resolved, found->TargetName);
        return CopyDirect(stored, depth);
    }
    auto copy = CopyDirect(stored, depth);
    if (copy && copy->IsArray() && stored.IsArray()) {
        // A page given by its index becomes a reference to the page's copy:
        // its index in the target is not the one it had.
        const auto& source = static_cast<const TqzPDArray&>(stored);
        const TqzPDBaseObject* first = source.GetLength() > 0 ? source.GetRefObj(0) : nullptr;
        if (first && first->IsInteger() && !FSourcePages.empty()) {
            const uint32_t page = PageCopyByIndex(static_cast<const core::TqzPDInteger*>(first)->GetValue());
            if (page != 0) static_cast<TqzPDArray&>(*copy).SetValue(std::make_unique<TqzPDIndirectRef>(page, 0), 0);
        }
    }
    return copy;
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::CopyNextActions(const TqzPDBaseObject& stored, int32_t depth) {
    if (!stored.IsArray()) return CopyDirect(stored, depth);
    if (depth > core::kMaxNestingDepth) TooDeep();
    const auto& source = static_cast<const TqzPDArray&>(stored);
    auto array = std::make_unique<TqzPDArray>(FTarget.GetCopyParentDoc());
    for (int32_t i = 0; i < source.GetLength(); ++i) {
        // A dead action leaves the chain; the others still run in order.
        if (auto action = CopyDirect(*source.GetRefObj(i), depth + 1)) array->Add(std::move(action));
    }
    array->SetIsChanged(stored.GetIsChanged());
    return array;
}

void TqzObjectCopier::FillEntries(const TqzPDDictionary& source, TqzPDDictionary& target, int32_t depth, bool isPage,
                                  bool isStreamDict, bool owned) {
    const DictRole role = RoleOf(source, isPage, isStreamDict);
    auto& entries = target.GetDict()->Entries();
    entries.reserve(entries.size() + static_cast<size_t>(source.GetLength()));
    for (int32_t i = 0; i < source.GetLength(); ++i) {
        const std::string key = source.GetKey(i);
        if (role == DictRole::Page && IsPageStructureKey(key)) continue;
        const TqzPDBaseObject* stored = source.GetValueRefObj(i);
        if (!stored) continue;
        if (isStreamDict && key == "Length" && stored->IsIndirectRef()) {
            // The save writes the length it writes; no object for it.
            std::unique_ptr<TqzPDBaseObject> read;
            const TqzPDBaseObject* length = FSource.GetObjectForCopy(stored->GetObjNumber(), read);
            if (length && length->IsInteger()) {
                auto value = std::make_unique<core::TqzPDInteger>(0);
                value->SetValue(static_cast<const core::TqzPDInteger*>(length)->GetValue());
                entries.emplace_back(key, std::move(value));
            }
            continue;
        }
        std::unique_ptr<TqzPDBaseObject> copy;
        if ((role == DictRole::Link && key == "Dest") || (role == DictRole::GoToAction && key == "D")) {
            // A dead destination is left out; the rest of the link stays.
            if (IsDeadDestination(*stored)) continue;
            copy = CopyDestination(*stored, depth);
        } else if ((role == DictRole::GoToAction || role == DictRole::Action) && key == "Next") {
            copy = CopyNextActions(*stored, depth);
        } else {
            copy = CopyValue(source.GetDict()->Entries()[static_cast<size_t>(i)].second, depth, owned);
        }
        if (copy) entries.emplace_back(key, std::move(copy));
    }
}

void TqzObjectCopier::Drain() {
    while (!FWork.empty()) {
        const Pending item = FWork.back();
        FWork.pop_back();
        if (item.Adopted) {
            if (item.Target->IsDict()) {
                AdoptEntries(static_cast<TqzPDDictionary&>(*item.Target), 0);
            } else {
                AdoptElements(static_cast<TqzPDArray&>(*item.Target), 0);
            }
        } else if (item.Source->IsDict()) {
            auto& target = static_cast<TqzPDDictionary&>(*item.Target);
            FillEntries(static_cast<const TqzPDDictionary&>(*item.Source), target, 0, false, item.IsStreamDict,
                        item.Owned);
        } else {
            const auto& source = static_cast<const TqzPDArray&>(*item.Source);
            CopyElements(*source.GetArray(), *static_cast<TqzPDArray&>(*item.Target).GetArray(), 0, item.Owned);
        }
        item.Target->SetIsChanged(item.Changed);
    }
}

void TqzObjectCopier::Finish() {
    Drain();
    FTarget.CopyFinished();
    // What a copy reads of the source is needed only while it is made: a
    // merge copies every object of a source, and holding them all until
    // the insertion ends doubled its memory. The streams known by their
    // address may be among what is freed: their addresses are forgotten
    // first, so that no later object at the same address passes for them.
    for (const TqzPDBaseObject* stream : FStreamsThisCopy) FSharedDirect.erase(stream);
    FStreamsThisCopy.clear();
    FFetched.clear();
    core::DestroyObjects(FHeld);
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::Copy(const TqzPDBaseObject& stored) {
    auto copy = CopyDirect(stored, 0);
    Finish();
    return copy;
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::Duplicate(const TqzPDBaseObject& object) {
    if (object.IsDirect()) return Copy(object);
    const uint32_t copy = Reach(object.GetObjNumber());
    Finish();
    if (copy == 0) return nullptr;
    return std::make_unique<TqzPDIndirectRef>(copy, 0);
}

uint32_t TqzObjectCopier::ReachStream(const TqzPDBaseObject& stream) {
    if (!FSharedDirect.contains(&stream)) FStreamsThisCopy.push_back(&stream);
    return ReachShared(stream);
}

uint32_t TqzObjectCopier::ReachShared(const TqzPDBaseObject& object) {
    if (const auto it = FSharedDirect.find(&object); it != FSharedDirect.end()) return it->second;
    const uint32_t copy = CopiesToNull(object) ? 0 : MakeShell(object);
    FSharedDirect[&object] = copy;
    return copy;
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::DuplicateShared(const TqzPDBaseObject& object) {
    if (!object.IsDirect()) return Duplicate(object);
    const uint32_t copy = ReachShared(object);
    Finish();
    if (copy == 0) return nullptr;
    return std::make_unique<TqzPDIndirectRef>(copy, 0);
}

std::unique_ptr<TqzPDBaseObject> TqzObjectCopier::CopyDestination(const TqzPDBaseObject& stored) {
    if (IsDeadDestination(stored)) return nullptr;
    auto copy = CopyDestination(stored, 0);
    Finish();
    return copy;
}

void TqzObjectCopier::CopyEntries(const TqzPDDictionary& source, TqzPDDictionary& target, bool isPage) {
    FillEntries(source, target, 0, isPage, false);
    Finish();
}

}  // namespace qz::document
