#pragma once
// The document-level data that copied pages depend on, carried from a
// source's catalog into the target's with the copier that copied the pages,
// so that every reference lands on the same copies: form fields, named
// destinations, optional content and page labels. The target keeps its own
// catalog; what a source brings is added beside it, renamed where names
// collide, so that every page links, fills and shows as in its source.
//
// TqzCatalogMerge borrows both documents and the copier for the length of
// one insertion and owns only its plan of destination names.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/NameNumberTree.h"
#include "document/NameTable.h"
#include "document/ObjectCopy.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {

class TqzPDDocument;

// Field hierarchies nest a few levels; a longer /Parent chain is a loop or
// built to stall the walk.
inline constexpr int32_t kMaxFieldDepth = 100;

// `base` followed by "_1", "_2", ... (the first that `taken` lacks); a
// UTF-16 text string takes the suffix in UTF-16.
std::string UniqueName(const std::string& base, const std::unordered_set<std::string>& taken);

// Names in use, each base remembering the suffix to try next, so that the
// k-th clash of one name (every file of a folder has "page.1") costs one
// look-up rather than k.
class TqzNameSet {
  public:
    bool Contains(std::string_view name) const { return FNames.Find(name) != nullptr; }
    void Add(std::string_view name) { FNames.Insert(name, 1); }
    size_t Size() const { return FNames.Size(); }
    // Makes room for `count` names in all, so that taking them moves none.
    void Reserve(size_t count) { FNames.Reserve(count); }
    // `name` when it is free, else the first free name UniqueName would
    // give; taken either way.
    std::string Take(const std::string& name) { return Take(name, TqzNameTable::HashOf(name)); }
    // Takes each of `names` in turn, as Take would.
    std::vector<std::string> TakeEach(const std::vector<std::string_view>& names);

  private:
    std::string Take(std::string_view name, uint32_t hash);

    TqzNameTable FNames;  // each name with the suffix to try first
};

// What the merges into one document know of its names between insertions,
// so that each insertion costs what it brings, not what the document holds
// by then: the names in use, and the named destinations and attached files
// added but not yet written into the document's name trees. The document
// owns it (TqzPDDocument::GetMergedNames); WriteMergedNames writes the
// trees and forgets it, which every save does first, and so must any code
// that reads or changes the trees or the form's /Fields outside a merge.
// Entries gathered for a name tree until it is made, in the order added. A
// merge of large files gathers hundreds of thousands of named destinations,
// nearly all references to their copies: the names are kept end to end in
// one buffer and a reference as its number, not as a string and an object
// each; any other value is kept as it is.
class TqzGatheredNames {
  public:
    void Add(std::string_view name, std::unique_ptr<core::TqzPDBaseObject> value);
    bool Empty() const { return FEntries.empty(); }
    // Calls `name` with each name gathered, in the order added.
    void ForEachName(const std::function<void(std::string_view)>& name) const;
    size_t Size() const { return FEntries.size(); }
    // Entry `index`'s name, and its value, equal to the one added: taken
    // once.
    std::string_view NameAt(size_t index) const {
        const Entry& entry = FEntries[index];
        return std::string_view(FBytes).substr(entry.At, entry.Length);
    }
    std::unique_ptr<core::TqzPDBaseObject> TakeValueAt(size_t index);
    // Empties the gathering.
    void Clear();

  private:
    static constexpr uint32_t kKept = 0xFFFFFFFF;
    // Bytes of names gathered at most, so that a name's place fits its
    // entry; past them a name is refused (ExLimitExceeded).
    static constexpr size_t kMaxBytes = 0xFFFFFFFF;
    struct Entry {
        uint32_t At = 0;  // where the name starts in FBytes
        uint32_t Length = 0;
        // The reference's numbers; kKept in RefNumber for a value kept as
        // it is, RefGeneration then its place in FKept.
        uint32_t RefNumber = kKept;
        uint32_t RefGeneration = 0;
    };
    std::string FBytes;
    // In blocks: no room is kept unused for entries to come.
    std::deque<Entry> FEntries;
    std::vector<std::unique_ptr<core::TqzPDBaseObject>> FKept;
};

struct TqzMergedNames {
    bool DestinationsRead = false;
    TqzNameSet Destinations;  // of the name tree and the /Dests dictionary
    TqzGatheredNames AddedDestinations;
    bool FilesRead = false;
    TqzNameSet Files;
    TqzGatheredNames AddedFiles;
    bool FieldsRead = false;
    TqzNameSet FieldNames;  // of the top fields listed in /Fields
    std::unordered_set<uint32_t> ListedFields;

    // Lets the names in use go, to be read again when next needed: from the
    // trees, the form, and what waits to be written.
    void ForgetNamesInUse();
};

// Writes what merges added into `document`'s name trees, and forgets what
// they knew of its names.
void WriteMergedNames(TqzPDDocument& document);

// The widgets on `pages` (page dictionaries of `target`, copied from
// `source` with `copier`): the top field of each joins the target's
// /AcroForm /Fields once. A top field named like one already there is
// renamed, so that both keep their values. What the source's form gives its
// fields goes with them: its /DA and /Q to the target's form where it has
// none, else to each joined field that lacks them, its calculation order
// after the target's, and its /DR resources join the target's without
// replacing any.
void JoinFormFields(TqzPDDocument& target, TqzPDDocument& source, TqzObjectCopier& copier,
                    const std::vector<core::TqzPDDictionary*>& pages);

class TqzCatalogMerge {
  public:
    TqzCatalogMerge(TqzPDDocument& target, TqzPDDocument& source, TqzObjectCopier& copier);

    // Before the pages are copied: every named destination of the source
    // gets its name in the target (renamed when the target has it), and the
    // copier learns them, so that links are renamed as they are copied.
    void PlanDestinationNames();
    // After the pages: the source's live named destinations join the
    // target's name tree (or its /Dests dictionary, for old-style names).
    void MergeNamedDestinations();
    // The source's optional content groups join the target's, each on or
    // off by default as in the source; its order, radio-button groups,
    // locked groups and auto-state rules join the target's.
    void MergeOptionalContent();
    // Page labels after `count` source pages from `sourceStartPage` went
    // after page `afterPage` of a target that had `targetPages` pages: each
    // part is numbered as in its document, a document without labels from
    // its first page's number, and the target's pages after the inserted
    // block go on as before.
    void MergePageLabels(int32_t afterPage, int32_t sourceStartPage, int32_t count,
                         int32_t targetPages);
    // /NeedAppearances true in either form stays true.
    void MergeNeedAppearances();
    // The source's attached files join the target's, each under its own
    // name, renamed where the target has that name.
    void MergeEmbeddedFiles();

  private:
    // A run of pages numbered by one label dictionary (none: decimal), the
    // run's first page counting `Offset` pages into it.
    struct LabelRange {
        const core::TqzPDBaseObject* Value = nullptr;
        int64_t Offset = 0;
    };
    using LabelRanges = std::vector<std::pair<int64_t, LabelRange>>;

    // The copy of `value`, a value of named destination `name` in the
    // source; none when it leads to a page not copied.
    std::unique_ptr<core::TqzPDBaseObject> CopyOfValue(const TqzObjectCopier::DestinationName& name,
                                                       const core::TqzPDBaseObject& value);
    // The ranges of a document's /PageLabels that start at one of its
    // `pages` pages, by first page.
    static LabelRanges ReadLabelRanges(TqzPDDocument& document, int32_t pages);
    // The target's runs while it has no labels (MarkUnlabelledRanges).
    LabelRanges UnlabelledRanges(int32_t afterPage, int32_t count, int32_t targetPages);
    // A new direct label dictionary of the target for the page `pagesIn`
    // pages into `range`.
    std::unique_ptr<core::TqzPDDictionary> LabelFor(const LabelRange& range, int64_t pagesIn,
                                                    bool fromSource);
    // Records on the target's pages where runs numbered from 1 (or from a
    // partial range's first page) begin, while no document has labels.
    void MarkUnlabelledRanges(int32_t afterPage, int32_t sourceStartPage, int32_t count,
                              int32_t targetPages);

    TqzPDDocument& FTarget;
    TqzPDDocument& FSource;
    TqzObjectCopier& FCopier;
    std::vector<TqzNameTreeEntry> FSourceTreeNames;
    std::vector<TqzNameTreeEntry> FSourceDictNames;
    // The copier's entry for each name of FSourceTreeNames and
    // FSourceDictNames, in the same order: its name in the target, and
    // where the merge entered it already (a name is entered once in each).
    std::vector<TqzObjectCopier::DestinationName*> FTreeTargets;
    std::vector<TqzObjectCopier::DestinationName*> FDictTargets;
};

}  // namespace qz::document
