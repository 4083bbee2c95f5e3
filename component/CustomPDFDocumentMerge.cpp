// Merging documents in the document component.

#include <exception>
#include <limits>
#include <utility>

#include "component/ComponentExceptions.h"
#include "component/CustomPDFDocument.h"
#include "core/PDBaseExceptions.h"
#include "core/PDReader.h"
#include "core/PDXRef.h"
#include "document/CatalogMerge.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"

namespace qz::component {

namespace {

// A list longer than a page number can count is refused before anything is
// loaded; progress and page positions are 32-bit.
constexpr size_t kMaxMergeListSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string EntryName(size_t index) { return "list entry " + std::to_string(index + 1); }

// Keeps a model's merge batch open while a list of files is inserted, so that
// names are written into its trees once; a failure closes it without writing
// (the next save writes what waits).
class MergeBatch {
public:
    explicit MergeBatch(document::TqzPDDocument& model) : FModel(model) { FModel.OpenMergeBatch(); }
    ~MergeBatch() {
        if (FOpen) FModel.CloseMergeBatch(false);
    }
    MergeBatch(const MergeBatch&) = delete;
    MergeBatch& operator=(const MergeBatch&) = delete;
    void Close() {
        FOpen = false;
        FModel.CloseMergeBatch(true);
    }

private:
    document::TqzPDDocument& FModel;
    bool FOpen = true;
};

// Counts the outline root once a merge ends, also when a source ends it
// with an exception: the items merged before it stay.
template <class Recount>
class OutlineRecount {
public:
    explicit OutlineRecount(Recount recount) : FRecount(std::move(recount)) {}
    ~OutlineRecount() {
        try {
            FRecount();
        } catch (...) {
            // Only the count of visible items is left as it was.
        }
    }
    OutlineRecount(const OutlineRecount&) = delete;
    OutlineRecount& operator=(const OutlineRecount&) = delete;

private:
    Recount FRecount;
};

}  // namespace

void TqzCustomPDFDocument::RequirePagesOfRepairedFile() {
    if (GetPageCount() > 0) return;
    core::TqzPDReader* reader = FPDDoc->GetBaseDoc()->GetReader();
    core::TqzPDXRef* xref = reader != nullptr ? reader->GetXRef() : nullptr;
    if (xref != nullptr && xref->IsReconstructed()) throw ENoPageFound();
}

void TqzCustomPDFDocument::RequireOtherComponent(const TqzCustomPDFDocument& other) const {
    if (&other == this) throw platform::Exception("A component cannot be merged into itself");
    other.RequireDocument("Merging a component");
}

template <class Step>
void TqzCustomPDFDocument::MergeSource(const std::string& source, Step&& step) {
    try {
        step();
    } catch (const EMergeError&) {
        throw;
    } catch (const core::ExSourceDataError& e) {
        // A file read for the merge, other than this source, failed: the
        // error names that file.
        std::throw_with_nested(EMergeError(e.Source(), e.Cause()));
    } catch (const std::exception& e) {
        std::throw_with_nested(EMergeError(source, e.what()));
    }
}

TqzCustomPDFDocument& TqzCustomPDFDocument::NewMergeSource(std::unique_ptr<TqzCustomPDFDocument> read) {
    // Kept whatever happens next: pages inserted before a failure share its
    // stream data.
    auto source = read != nullptr ? std::move(read) : std::make_unique<TqzCustomPDFDocument>();
    source->OnPassword = OnPassword;
    FMergeObjectList.push_back(std::move(source));
    return *FMergeObjectList.back();
}

void TqzCustomPDFDocument::ReleaseInsertedSource(TqzCustomPDFDocument& source) {
    // Its pages are copied, and each copied stream holds its own share of the
    // file it reads (and its own key): nothing of the source's model is read
    // again. Its object table, cross-reference table, caches and buffers go
    // now, not with the merge: each of a thousand sources, or each copy of a
    // large one, would hold them until the save.
    source.FPDDoc->CloseDocument();
    source.FStream.reset();
    source.FIsLoaded = false;
}

void TqzCustomPDFDocument::ReleaseOwnReads() {
    // Between insertions this document reads little of its own file (until
    // the save reads it in order): the decoded object streams its page tree
    // and names were read through would stand beside every source's.
    if (FPDDoc != nullptr && FPDDoc->GetBaseDoc() != nullptr) FPDDoc->GetBaseDoc()->ReleaseReadCaches();
}

TqzMergeReadAhead::Read TqzCustomPDFDocument::ReadMergeSource(const std::string& path,
                                                              std::unique_ptr<TqzCustomPDFDocument> source) {
    TqzMergeReadAhead::Read read;
    try {
        // Without a handler, a file that asks for a password throws.
        if (source->LoadFromFile(path, "")) {
            source->RequirePagesOfRepairedFile();
            // The object streams decoded to read the page tree are kept for
            // the insertion, which reads the pages' objects from them again
            // (a few megabytes for a large file, where decoding them twice
            // cost a merge of eight copies 4 per cent of its time). Its named
            // destinations are read in its turn: read ahead, a large file's
            // parsed tree stood beside the one being inserted.
            read.Source = std::move(source);
        }
    } catch (const document::ExPasswordRequired&) {
    } catch (...) {
        read.Error = std::current_exception();
    }
    return read;
}

void TqzCustomPDFDocument::TakeOverModel(TqzCustomPDFDocument& other, bool shared) {
    FPDDoc = other.FPDDoc;
    FStream = other.FStream;
    FSharedDocumentObj = shared;
    if (!shared) {
        // A temporary component gives its model up: this component owns it.
        other.FPDDoc.reset();
        other.FStream.reset();
        other.FIsLoaded = false;
    }
    FHash = 0;
    FIsLoaded = true;
}

void TqzCustomPDFDocument::MergeDocs(const std::vector<std::string>& docList) {
    if (docList.empty()) return;
    if (docList.size() > kMaxMergeListSize) throw core::ExLimitExceeded("Too many documents to merge");
    const auto count = static_cast<int32_t>(docList.size());

    Model();
    const int32_t first = !FIsLoaded || !HasUsableDocument() ? 1 : 0;
    // Each file is read while the one before it is loaded or inserted: the
    // two share nothing, and a large file's reading is a good part of its
    // merge.
    TqzMergeReadAhead reader(FReadAhead, &ReadMergeSource);
    if (first < count) reader.Start(docList[static_cast<size_t>(first)]);
    if (first == 1) {
        MergeSource(docList[0], [&] {
            // A handler that gave up leaves nothing to merge into.
            if (!LoadFromFile(docList[0], "")) throw document::ExPasswordRequired();
            RequirePagesOfRepairedFile();
        });
    }
    Status(FormatStatus(kStatusMergingFile, FileNamePart(docList[0])));
    Progress(TqzOperation::opMerge, 1, count);
    if (first < count) ReleaseOwnReads();

    OutlineRecount recount([this] { RecountOutlineRoot(); });
    MergeBatch batch(*FPDDoc);
    // Ends first when a file fails: the failure does not wait for the next
    // file's read, which stops.
    const struct StopReading {
        TqzMergeReadAhead& reader;
        ~StopReading() { reader.Stop(); }
    } stopReading{reader};
    for (int32_t i = first; i < count; ++i) {
        const std::string& path = docList[static_cast<size_t>(i)];
        Status(FormatStatus(kStatusMergingFile, FileNamePart(path)));
        MergeSource(path, [&] {
            TqzMergeReadAhead::Read read = reader.Take();
            const bool wasRead = read.Source != nullptr;
            TqzCustomPDFDocument& source = NewMergeSource(std::move(read.Source));
            if (read.Error) std::rethrow_exception(read.Error);
            if (i + 1 < count) reader.Start(docList[static_cast<size_t>(i) + 1]);
            if (!wasRead) {
                if (!source.LoadFromFile(path, "")) throw document::ExPasswordRequired();
                source.RequirePagesOfRepairedFile();
            }
            InsertSource(source, GetPageCount(), source.GetFileName());
            ReleaseInsertedSource(source);
            ReleaseOwnReads();
        });
        Progress(TqzOperation::opMerge, i + 1, count);
    }
    batch.Close();
    Status(FormatStatus(kStatusDocumentsMerged, std::to_string(count)));
}

void TqzCustomPDFDocument::MergeDocs(const std::vector<TqzMergeEntry>& docList) {
    if (docList.empty()) return;
    if (docList.size() > kMaxMergeListSize) throw core::ExLimitExceeded("Too many documents to merge");
    const auto count = static_cast<int32_t>(docList.size());

    Model();
    size_t taken = 1;
    if (!FIsLoaded || !HasUsableDocument()) {
        const size_t last = docList.size() - 1;
        const TqzMergeEntry& entry = docList[last];
        if (auto* stream = std::get_if<platform::Stream*>(&entry); stream != nullptr && *stream != nullptr) {
            MergeSource(EntryName(last), [&] {
                if (LoadFromStream(**stream, "")) RequirePagesOfRepairedFile();
            });
            taken = 2;
        } else if (auto* other = std::get_if<TqzCustomPDFDocument*>(&entry); other != nullptr && *other != nullptr) {
            MergeSource(EntryName(last), [&] {
                RequireOtherComponent(**other);
                Reset();
                TakeOverModel(**other, true);
            });
            taken = 2;
        }
    }
    Status(FormatStatus(kStatusMergingFile, ""));
    Progress(TqzOperation::opMerge, 1, count);

    OutlineRecount recount([this] { RecountOutlineRoot(); });
    for (size_t index = docList.size() - taken + 1; index-- > 0;) {
        const TqzMergeEntry& entry = docList[index];
        Status(FormatStatus(kStatusMergingFile, ""));
        bool inserted = false;
        MergeSource(EntryName(index), [&] {
            if (auto* other = std::get_if<TqzCustomPDFDocument*>(&entry); other != nullptr && *other != nullptr) {
                RequireOtherComponent(**other);
                if (FIsLoaded && HasUsableDocument()) {
                    InsertSource(**other, 0, (*other)->GetFileName());
                } else {
                    Reset();
                    TakeOverModel(**other, true);
                }
                return;
            }
            auto* stream = std::get_if<platform::Stream*>(&entry);
            if (stream == nullptr || *stream == nullptr) return;
            // Held here until it is known whether its model becomes this
            // component's own (then it is dropped, empty) or is read from.
            auto source = std::make_unique<TqzCustomPDFDocument>();
            source->OnPassword = OnPassword;
            // A source whose password handler gave up is skipped.
            if (!source->LoadFromStream(**stream, "")) return;
            source->RequirePagesOfRepairedFile();
            if (!FIsLoaded || !HasUsableDocument()) {
                Reset();
                TakeOverModel(*source, false);
                return;
            }
            TqzCustomPDFDocument& kept = *source;
            FMergeObjectList.push_back(std::move(source));
            InsertSource(kept, 0, "");
            ReleaseInsertedSource(kept);
            ReleaseOwnReads();
            inserted = true;
        });
        if (inserted) Progress(TqzOperation::opMerge, static_cast<int32_t>(index) + 1, count);
    }
    Status(FormatStatus(kStatusDocumentsMerged, std::to_string(count)));
}

}  // namespace qz::component
