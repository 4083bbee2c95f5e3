/*
 * Implements the dictionary value and the entry store behind it. TqzDict holds key/value pairs
 * either packed, where values need not be objects yet, or as a list of owned objects; Unpack and
 * Take turn packed values into objects. TqzPDDictionary reaches its TqzDict through a shared
 * pointer, looks keys up ignoring ASCII case with exact matches preferred, and resolves references
 * through the parent document. Saving runs in phases on TqzSaveContext: numbering, then saving
 * reference targets, then writing each pair. A nested container is handed to the context, and the
 * step resumes at frame.Index.
 */
#include "core/PDDictionary.h"

#include <algorithm>

#include "core/PDArray.h"
#include "core/PDIndirectRef.h"
#include "core/PDName.h"
#include "core/PDNull.h"
#include "core/PDString.h"
#include "core/ParentDocument.h"
#include "core/SaveContext.h"

namespace qz::core {

namespace {

// Folds only A to Z, so keys compare caselessly in ASCII only.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Compares the folded bytes as unsigned, then puts the shorter first: "Type" sorts before "type2"
// because their first four folded bytes match.
bool LessIgnoringCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<uint8_t>(LowerAscii(a[i]));
        const auto cb = static_cast<uint8_t>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

// The strings an encrypted file stores unencrypted: the standard security
// handler's /O and /U, and a signature's /Contents.
bool IsStoredPlain(const TqzPDDictionary& dict, std::string_view key) {
    // /O and /U stay plain only where /Filter is the name Standard; this lookup does not follow
    // references.
    if (key == "O" || key == "U") {
        const TqzPDBaseObject* filter = dict.LookupRefObj("Filter");
        return filter != nullptr && filter->IsName("Standard");
    }
    return key == "Contents" && IsSignatureDictionary(dict);
}

}  // namespace

// ---- TqzDict ----

TqzDict::~TqzDict() {
    // Values are moved out and destroyed without recursion, so a deeply nested dictionary does not
    // exhaust the stack when it goes.
    std::vector<std::unique_ptr<TqzPDBaseObject>> values;
    values.reserve(Size());
    MoveObjectsTo(values);
    DestroyObjects(values);
}

void TqzDict::MoveObjectsTo(std::vector<std::unique_ptr<TqzPDBaseObject>>& out) {
    if (auto* packed = std::get_if<PackedEntryList>(&FStore)) {
        for (auto& entry : *packed) {
            // A value still packed owns no object and goes with the packed list.
            if (!entry.second.IsPacked()) out.push_back(entry.second.Take());
        }
    } else {
        for (auto& entry : std::get<EntryList>(FStore)) out.push_back(std::move(entry.second));
    }
    // Leaves an empty entry list behind, so the store holds nothing afterwards.
    FStore.emplace<EntryList>();
}

const TqzDict::PackedEntryList& TqzDict::Packed() const {
    // A store held as an entry list reads as an empty packed list; Clone uses this to choose which
    // form to copy.
    static const PackedEntryList kNone;
    const auto* packed = std::get_if<PackedEntryList>(&FStore);
    return packed ? *packed : kNone;
}

void TqzDict::SetPacked(PackedEntryList packed) {
    // An empty store takes the packed list whole; otherwise each packed value is made into an
    // object and appended after the existing entries.
    if (Size() == 0) {
        FStore = std::move(packed);
        return;
    }
    auto& entries = Entries();
    entries.reserve(entries.size() + packed.size());
    for (auto& [key, value] : packed) entries.emplace_back(std::move(key), value.Take());
}

void TqzDict::Unpack() const {
    // Changes only the form the entries are held in, so it is const. The packed list is moved out,
    // then each value becomes an object through Take.
    PackedEntryList packed = std::move(std::get<PackedEntryList>(FStore));
    EntryList entries;
    entries.reserve(packed.size());
    for (auto& [key, value] : packed) entries.emplace_back(std::move(key), value.Take());
    FStore = std::move(entries);
}

int32_t TqzDict::Find(std::string_view key) const {
    // An exact match anywhere wins over one that differs in case; both are
    // looked for in one pass, since most keys asked for are absent.
    int32_t caseless = -1;
    // Scans from the last entry back, so an exact match always wins. With keys [type, Type],
    // looking up "type" finds the caseless hit at 1 first, then the exact hit at 0, and returns 0.
    for (size_t i = Size(); i-- > 0;) {
        const std::string& entry = KeyAt(i);
        // The size test rejects most keys before any character is compared.
        if (entry.size() != key.size()) continue;
        if (entry == key) return static_cast<int32_t>(i);
        if (caseless < 0 && EqualIgnoringCase(entry, key)) caseless = static_cast<int32_t>(i);
    }
    return caseless;
}

namespace {

template <typename Entries>
void SortEntries(Entries& entries) {
    // The sort is stable, so keys equal up to case keep their relative order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return LessIgnoringCase(a.first, b.first); });
}

// Sorts `entries` and takes out the one for `key` (see TqzDict::Remove).
template <typename Entries>
typename Entries::value_type::second_type RemoveEntry(Entries& entries, std::string_view key) {
    SortEntries(entries);
    // After sorting, every key equal to `key` up to case lies in [first, last).
    auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                  [](const auto& e, std::string_view k) { return LessIgnoringCase(e.first, k); });
    auto last = first;
    while (last != entries.end() && EqualIgnoringCase(last->first, key)) ++last;
    if (first == last) return {};
    // The exact match is removed when present, otherwise the first caseless one. With no match,
    // nothing is removed, but the entries stay sorted.
    auto victim = first;
    for (auto it = first; it != last; ++it) {
        if (it->first == key) {
            victim = it;
            break;
        }
    }
    auto value = std::move(victim->second);
    entries.erase(victim);
    return value;
}

}  // namespace

void TqzDict::Sort() {
    if (auto* packed = std::get_if<PackedEntryList>(&FStore)) {
        SortEntries(*packed);
    } else {
        SortEntries(std::get<EntryList>(FStore));
    }
}

std::unique_ptr<TqzPDBaseObject> TqzDict::Remove(std::string_view key) {
    // Removal sorts the store as a side effect. A packed value removed is made into an object by
    // Take.
    if (auto* packed = std::get_if<PackedEntryList>(&FStore)) return RemoveEntry(*packed, key).Take();
    return RemoveEntry(std::get<EntryList>(FStore), key);
}

// ---- TqzPDDictionary ----

TqzPDDictionary::TqzPDDictionary(TqzParentDocument* parentDoc, uint32_t objNumber, uint32_t genNumber)
    : TqzPDBaseObject(objNumber, genNumber), FDict(std::make_shared<TqzDict>(parentDoc)) {
    // A new dictionary counts as changed, so an only-changed save writes it.
    FIsChanged = true;
}

TqzPDDictionary::TqzPDDictionary(std::shared_ptr<TqzDict> dict, uint32_t objNumber, uint32_t genNumber)
    : TqzPDBaseObject(objNumber, genNumber), FDict(dict ? std::move(dict) : std::make_shared<TqzDict>()) {
    FIsChanged = true;
}

TqzPDBaseObject* TqzPDDictionary::Resolve(TqzPDBaseObject* value) const {
    // A reference is followed only when a parent document is known; without one, the reference
    // itself comes back.
    if (value && value->IsIndirectRef() && GetParentDoc()) return GetParentDoc()->GetObject(value->GetObjNumber());
    return value;
}

std::string TqzPDDictionary::GetKey(int32_t index) const {
    // An index out of range gives an empty key rather than failing.
    if (index < 0 || index >= GetLength()) return {};
    return FDict->KeyAt(static_cast<size_t>(index));
}

TqzPDBaseObject* TqzPDDictionary::GetValueRefObj(int32_t index) const {
    if (index < 0 || index >= GetLength()) return nullptr;
    return FDict->ValueAt(static_cast<size_t>(index));
}

TqzPDBaseObject* TqzPDDictionary::GetValue(int32_t index) const { return Resolve(GetValueRefObj(index)); }

TqzPDBaseObject* TqzPDDictionary::LookupRefObj(std::string_view key) const {
    const int32_t index = FDict->Find(key);
    return index < 0 ? nullptr : FDict->ValueAt(static_cast<size_t>(index));
}

TqzPDBaseObject* TqzPDDictionary::LookUp(std::string_view key) const { return Resolve(LookupRefObj(key)); }

std::unique_ptr<TqzPDBaseObject> TqzPDDictionary::LookUpClone(std::string_view key) const {
    const TqzPDBaseObject* value = LookUp(key);
    // A missing key gives a new null object, so the caller always receives something it owns.
    return value ? value->Clone() : std::make_unique<TqzPDNull>();
}

std::unique_ptr<TqzPDBaseObject> TqzPDDictionary::LookupRefObjClone(std::string_view key) const {
    const TqzPDBaseObject* value = LookupRefObj(key);
    return value ? value->Clone() : std::make_unique<TqzPDNull>();
}

bool IsSignatureDictionary(const TqzPDDictionary& dict) {
    const TqzPDBaseObject* type = dict.LookupRefObj("Type");
    // /Type /Sig or /DocTimeStamp marks a signature; otherwise any /ByteRange entry does, whatever
    // its value.
    if (type != nullptr && (type->IsName("Sig") || type->IsName("DocTimeStamp"))) return true;
    return dict.LookupRefObj("ByteRange") != nullptr;
}

void TqzPDDictionary::Add(std::string_view key, std::unique_ptr<TqzPDBaseObject> value) {
    if (value) {
        TqzDict::EntryList& entries = FDict->Entries();
        // A quarter more room, not double: a dictionary read whole and given
        // one entry more (a page's /Rotate when copied) is kept by the
        // thousand until the save.
        if (entries.size() == entries.capacity()) entries.reserve(entries.size() + entries.size() / 4 + 1);
        entries.emplace_back(std::string(key), std::move(value));
    }
    // A null value adds nothing but still marks the dictionary changed.
    SetIsChanged(true);
}

void TqzPDDictionary::Add(const TqzPDBaseObject& key, std::unique_ptr<TqzPDBaseObject> value) {
    // Only a name key adds an entry; any other key adds nothing but still marks the dictionary
    // changed.
    if (const auto* name = dynamic_cast<const TqzPDName*>(&key)) {
        Add(name->GetValue(), std::move(value));
        return;
    }
    SetIsChanged(true);
}

void TqzPDDictionary::SetKeyValue(std::string_view key, std::unique_ptr<TqzPDBaseObject> value) {
    const std::string keyText(key);  // `key` may point into the entry removed
    // Removing first keeps one entry per key; the new value then goes to the end of the list.
    Remove(keyText);
    Add(keyText, std::move(value));
}

void TqzPDDictionary::Remove(std::string_view key) {
    // An absent key changes nothing: no sort, and the changed flag stays as it is.
    if (!LookupRefObj(key)) return;
    // The removed value and everything it owns are destroyed without recursion.
    DestroyObject(FDict->Remove(key));
    SetIsChanged(true);
}

void TqzPDDictionary::Remove(const TqzPDBaseObject& key) {
    if (const auto* name = dynamic_cast<const TqzPDName*>(&key)) {
        const std::string text = name->GetValue();
        Remove(text);
    }
    SetIsChanged(true);
}

void TqzPDDictionary::SetKey(int32_t index, std::string_view key) {
    if (index < 0 || index >= GetLength()) return;
    FDict->Entries()[static_cast<size_t>(index)].first = key;
}

std::unique_ptr<TqzPDBaseObject> TqzPDDictionary::SetValue(int32_t index, std::unique_ptr<TqzPDBaseObject> value) {
    // An index out of range or a null value is handed straight back. Otherwise the old value is
    // returned for the caller to own.
    if (index < 0 || index >= GetLength() || !value) return value;
    auto& slot = FDict->Entries()[static_cast<size_t>(index)].second;
    std::unique_ptr<TqzPDBaseObject> previous = std::move(slot);
    slot = std::move(value);
    return previous;
}

void TqzPDDictionary::GetRefTargets(std::vector<uint32_t>& list) const {
    CollectRefTargets(*this, list);
}

const TqzPDBaseObject* TqzPDDictionary::GetType() const {
    const TqzPDBaseObject* type = LookupRefObj("Type");
    return type ? type : LookupRefObj("Types");
}

bool TqzPDDictionary::IsDict(std::string_view dictType) const {
    const TqzPDBaseObject* type = GetType();
    return type && type->IsName(dictType);
}

std::unique_ptr<TqzPDBaseObject> TqzPDDictionary::Clone() const {
    // The guard counts this clone's nesting, since cloning a nested dictionary comes back here;
    // past kMaxNestingDepth it throws ExLimitExceeded.
    TqzNestingGuard guard;
    auto copy = std::make_unique<TqzPDDictionary>(GetParentDoc(), FObjNumber, FGenNumber);
    if (!FDict->Packed().empty()) {
        // Packed values are copied as they are, without making objects.
        std::vector<TqzDict::PackedEntry> entries;
        entries.reserve(FDict->Packed().size());
        for (const auto& [key, value] : FDict->Packed()) entries.emplace_back(key, value.Clone());
        copy->FDict->SetPacked(std::move(entries));
    } else {
        auto& entries = copy->FDict->Entries();
        entries.reserve(FDict->Entries().size());
        for (const auto& [key, value] : FDict->Entries()) entries.emplace_back(key, value->Clone());
    }
    // The copy's entries come out sorted by key ignoring case, whatever the source's order.
    copy->FDict->Sort();
    return copy;
}

void TqzPDDictionary::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    const auto* dict = dynamic_cast<const TqzPDDictionary*>(&source);
    if (!dict) return;
    // Source entries are appended after any entries already here; none are removed first.
    TqzNestingGuard guard;
    const int32_t count = dict->GetLength();
    for (int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        auto copy = CopyByKind(*dict->FDict->ValueAt(index), GetParentDoc());
        FDict->Entries().emplace_back(dict->FDict->KeyAt(index), std::move(copy));
    }
}

void TqzPDDictionary::MoveChildrenTo(std::vector<std::unique_ptr<TqzPDBaseObject>>& out) {
    // A store shared with another holder keeps its values; they go with the last holder.
    if (FDict.use_count() != 1) return;
    FDict->MoveObjectsTo(out);
}

TqzSaveStep TqzPDDictionary::SaveStep(TqzSaveContext& context, TqzSaveFrame& frame) {
    TqzParentDocument* doc = GetParentDoc();
    // Plain mode, used for the trailer's /ID array below, writes strings unencrypted and sets no
    // valid object number on values.
    const bool plain = frame.Mode == TqzSaveMode::Plain;
    switch (frame.Phase) {
        case 0:
            // A page-tree node of the loaded file counts as changed only when
            // an object it refers to is written changed; one made since (as
            // the node put above a lone page while loading) is new in full.
            if (context.OnlyChanged() && IsDict("Pages") &&
                (IsDirect() || !doc || doc->IsStoredInLoadedFile(FObjNumber))) {
                SetIsChanged(false);
            }
            // Phase 0 runs once per save of this dictionary: numbering, then gathering the
            // reference targets.
            if (!IsDirect()) {
                // The number the dictionary had before the save is kept in the frame, since it may
                // be replaced below.
                frame.RememberedNumber = FObjNumber;
                FIsWritten = true;
                if (context.OnlyChanged() && IsDict("Page")) {
                    // A page keeps its number and generation in an incremental
                    // save, so references to it elsewhere in the file still
                    // hold; the entry stands provisionally until it is written.
                    context.RecordEntry(FObjNumber, FGenNumber, TqzPDXRefEntrytype::xeCompressed);
                    frame.TookNumber = false;
                } else {
                    // Any other indirect dictionary gets the next number from the context with
                    // generation 0; TookNumber records which case applied.
                    FObjNumber = context.TakeNewNumber();
                    FGenNumber = 0;
                    frame.TookNumber = true;
                }
            }
            // Targets are gathered only when a document is known and this frame is not a nested
            // value.
            if (doc && !frame.IsValue) GetRefTargets(frame.Targets);
            frame.Phase = 1;
            [[fallthrough]];
        case 1:
            // Phase 1 is re-entered after each target is saved; Child means the context saves one
            // first, then resumes this step.
            if (doc && SaveTargets(context, frame, *doc, *this, ChildValidNumber(), true, *this) ==
                           TqzSaveStep::Child) {
                return TqzSaveStep::Child;
            }
            // When OpenContainer returns false, this step writes nothing more.
            if (!OpenContainer(context, frame, *this, true, "<<")) return TqzSaveStep::Done;
            [[fallthrough]];
        default:
            break;
    }
    // A nested value scheduled by the previous step has now been written; its trailing space is
    // written here on resume.
    if (frame.Pending) {
        context.Write(" ");
        frame.Pending = nullptr;
    }
    const bool encrypts = !plain && doc && doc->EncryptsOutput();
    // frame.Index lives in the frame, so a resume continues with the pair after the nested value.
    while (frame.Index < FDict->Size()) {
        const size_t index = frame.Index++;
        const std::string& key = FDict->KeyAt(index);
        TqzPDBaseObject& value = *FDict->ValueAt(index);
        // A token left by malformed input is no value: the key goes with it,
        // so the pairs after it stay paired.
        if (value.IsToken()) continue;
        context.Write("/");
        context.Write(EncodeName(key));
        context.Write(" ");
        // A changed dictionary marks each of its values changed, so an only-changed save does not
        // skip them.
        if (FIsChanged) value.SetIsChanged(true);
        KeepHeldValueDirect(value);
        if (value.IsIndirectRef()) {
            WriteReference(context, static_cast<const TqzPDIndirectRef&>(value), doc);
        } else if (value.IsString() && encrypts && !IsStoredPlain(*this, key)) {
            WriteEncryptedString(context, static_cast<TqzPDString&>(value), *this, *doc);
        } else if (value.IsArray() && key == "ID") {
            // The trailer's file identifiers stay unencrypted.
            frame.Pending = &value;
            context.Schedule(value, TqzSaveMode::Plain);
            return TqzSaveStep::Child;
        } else {
            // Outside plain mode, each direct value records the number of the object it is written
            // within.
            if (!plain) value.SetValidObjectNumber(ChildValidNumber());
            // A nested container is scheduled and the step returns; a scalar is written at once.
            if (value.IsArray() || value.IsDict() || value.IsStream()) {
                frame.Pending = &value;
                context.Schedule(value, frame.Mode);
                return TqzSaveStep::Child;
            }
            context.SaveScalar(value);
        }
        context.Write(" ");
    }
    // A direct dictionary writes only ">>"; an indirect one also closes its object.
    context.Write(IsDirect() ? ">>" : ">>\r\nendobj\r\n");
    return TqzSaveStep::Done;
}

}  // namespace qz::core
