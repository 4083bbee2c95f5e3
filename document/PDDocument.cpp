/*
 * Builds the document model over a parsed PDF: a file, a stream or a generated blank one-page
 * template is loaded into a base document, and a catalog and an information object are built over
 * its root. The catalog, document information and adopted elements borrow the base document's
 * objects, so they are always released before it. Saving writes through the base document, going
 * through a temporary file when the target is the file still being read or when signing. Page
 * deletions compare page object numbers before and after, then prune outline items, link
 * annotations, the open action and named destinations that led to removed pages. The file also
 * maps permissions, reads metadata, optional content and threads, and counts signature fields.
 */
#include "document/PDDocument.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>
#include <unistd.h>

#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReader.h"
#include "document/CatalogMerge.h"
#include "document/DictEntries.h"
#include "document/FormsFactories.h"
#include "document/NameNumberTree.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/PDBookmark.h"
#include "document/PDCatalog.h"
#include "document/PDDocInfo.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "document/PDPageInsertion.h"
#include "document/PDPageTree.h"
#include "document/PDViewerPref.h"
#include "filters/Registration.h"
#include "platform/FontList.h"

namespace qz::document {

namespace {

using filters::TqzUserPermissions;
using filters::TqzUserPermissionsType;

// The blank one-page document NewDocument starts from. The producer and the
// blank line in the page leave room that the model's own writes never need;
// the cross-reference is computed from the text, so its offsets are exact.
std::string BlankDocumentTemplate() {
    // Objects use CRLF line ends so that byte counts are fixed and the offsets computed below are
    // exact.
    const std::string eol = "\r\n";
    const std::string objects[] = {
        "1 0 obj" + eol + "<<" + eol + "/Type /Catalog" + eol + "/Pages 3 0 R" + eol + ">>" + eol + "endobj" + eol,
        "2 0 obj" + eol + "<<" + eol + "/Producer (" + std::string(50, ' ') + ")" + eol + ">>" + eol + "endobj" +
            eol,
        "3 0 obj" + eol + "<<" + eol + "/Type /Pages" + eol + "/Count 1" + eol + "/Kids [ 4 0 R ]" + eol + ">>" +
            eol + "endobj" + eol,
        "4 0 obj" + eol + "<<" + eol + "/Contents [ 5 0 R ]" + eol + std::string(25, ' ') + eol + "/Type /Page" +
            eol + "/Parent 3 0 R" + eol + ">>" + eol + "endobj" + eol,
        "5 0 obj" + eol + "<<" + eol + "/Length 3" + eol + ">>" + eol + "stream" + eol + " " + eol + eol +
            "endstream" + eol + "endobj" + eol,
    };
    // The header lines come first, so the offset of the first object is the length of this text.
    std::string text = "%PDF-1.4" + eol + "%\xE2\xE3\xCF\xD3" + eol + eol;
    // "0 6" covers the free entry 0 plus the five objects, which matches /Size 6 in the trailer.
    std::string table = "xref" + eol + "0 6" + eol + "0000000000 65535 f" + eol;
    for (const std::string& object : objects) {
        char line[32];
        // The offset is taken before the object is appended, so each entry points at the start of
        // its "N 0 obj" line. The zero-padded ten-digit field keeps every entry the same width; an
        // offset of 123 becomes "0000000123 00000 n".
        std::snprintf(line, sizeof line, "%010zu 00000 n", text.size());
        table += line + eol;
        text += object + eol;
    }
    // startxref has to give the byte position of the "xref" keyword, which is the length of all
    // the text before the table.
    const size_t xref = text.size();
    text += table + "trailer" + eol + "<<" + eol + "/Size 6" + eol + "/Root 1 0 R" + eol + "/Info 2 0 R" + eol +
            ">>" + eol + "startxref" + eol + std::to_string(xref) + eol + "%%EOF";
    return text;
}


// Creates (or replaces) the output file; the model's own creation error.
std::unique_ptr<platform::FileStream> CreateOutput(const std::filesystem::path& fileName) {
    try {
        // Create mode replaces an existing file. A platform stream error is rethrown as the
        // model's creation error with the same message.
        return std::make_unique<platform::FileStream>(fileName, platform::FileMode::Create);
    } catch (const platform::EStreamError& e) {
        throw ExFileCreateError(e.what());
    }
}

// Removes what leads to pages that went (TqzPDDocument::RemoveDestinationsTo).
class DestinationPruner {
public:
    // All three references must outlive the pruner. The sets are only read, except that page
    // indexes inside destination arrays are rewritten in place. FOldIndexes must be sorted
    // ascending for the lower_bound in IsDead.
    DestinationPruner(TqzPDDocument& document, const std::unordered_set<uint32_t>& pages,
                      const std::vector<int32_t>& oldIndexes)
        : FDocument(document), FPages(pages), FOldIndexes(oldIndexes), FNames(document) {}

    void PruneOutline();
    void PruneLinks();
    void PruneOpenAction();
    void PruneNames();

private:
    // Whether a destination as stored (an array, a dictionary with /D, a
    // name or a string) leads to a page that went. A page given by index
    // that stays is moved to its new index. Names the document does not
    // define, and values of other kinds, lead nowhere known: left as they are.
    bool IsDead(core::TqzPDBaseObject* destination);

    // Used for the catalog, the page list and the base document when the name tree is rebuilt.
    TqzPDDocument& FDocument;
    // Object numbers of page objects that no longer appear in the page tree.
    const std::unordered_set<uint32_t>& FPages;
    // Zero-based positions, in the old page order, that were removed.
    const std::vector<int32_t>& FOldIndexes;
    // Resolves named and string destinations to their explicit arrays.
    TqzNamedDestinations FNames;
    // Arrays whose page index was moved already (a named value is shared).
    std::unordered_set<const core::TqzPDArray*> FMoved;
};

// A page given by reference is dead only if its object number is in FPages. A page given by index
// is dead if its old index was removed; otherwise it is shifted down by the number of removed
// indexes below it. With removed indexes {1, 3}: index 3 is dead, index 4 becomes 2, index 2
// becomes 1, and index 0 stays. FMoved ensures that an array reached several times is shifted only
// once.
bool DestinationPruner::IsDead(core::TqzPDBaseObject* destination) {
    core::TqzPDArray* array = FNames.Explicit(destination);
    if (array == nullptr || array->GetLength() == 0) return false;
    core::TqzPDBaseObject* page = array->GetRefObj(0);
    // A reference to a page that remains is left alone, because its object still exists.
    if (page->IsIndirectRef()) return FPages.count(page->GetObjNumber()) != 0;
    if (!page->IsInteger()) return false;
    auto& index = static_cast<core::TqzPDInteger&>(*page);
    const int64_t old = index.GetValue();
    const auto before = std::lower_bound(FOldIndexes.begin(), FOldIndexes.end(), old);
    if (before != FOldIndexes.end() && *before == old) return true;
    // When the lower bound is at the beginning, no removed index lies below this one, so there is
    // nothing to shift.
    if (before != FOldIndexes.begin() && FMoved.insert(array).second) {
        index.SetValue(old - (before - FOldIndexes.begin()));
        array->SetIsChanged(true);
    }
    return false;
}

// Walks the outline with an explicit stack rather than recursion, visiting each item's siblings
// and children. Items whose target is dead lose only the target; the item itself and its children
// stay in place.
void DestinationPruner::PruneOutline() {
    TqzPDCatalog& catalog = *FDocument.GetCatalog();
    core::TqzPDDictionary* dict = catalog.GetDict();
    // A root the model has already made is preferred. GetBookmarkRoot is called only when the
    // catalog really holds an /Outlines dictionary.
    TqzPDBookmark* root = catalog.GetMadeBookmarkRoot();
    // A document without outlines is given none.
    if (root == nullptr && (dict == nullptr || AsDictionary(dict->LookUp("Outlines")) == nullptr)) return;
    if (root == nullptr) root = catalog.GetBookmarkRoot();
    std::vector<TqzPDBookmark*> work{root};
    while (!work.empty()) {
        TqzPDBookmark* item = work.back();
        work.pop_back();
        core::TqzPDDictionary* itemDict = item->GetDict();
        core::TqzPDBaseObject* target = itemDict != nullptr ? TargetOf(*itemDict) : nullptr;
        if (target != nullptr && IsDead(target)) item->RemoveTarget();
        if (TqzPDBookmark* next = item->GetNext()) work.push_back(next);
        if (TqzPDBookmark* child = item->GetFirstChild()) work.push_back(child);
    }
}

// Pages are taken after the deletion, so only annotations of remaining pages are examined. Only
// /Link annotations are removed; other annotations stay even if they have a target.
void DestinationPruner::PruneLinks() {
    for (int32_t n = 1; n <= FDocument.GetPageCount(); ++n) {
        TqzPDPage* page = FDocument.GetPage(n);
        core::TqzPDDictionary* dict = page != nullptr ? page->GetDict() : nullptr;
        core::TqzPDBaseObject* stored = dict != nullptr ? dict->LookUp("Annots") : nullptr;
        if (stored == nullptr || !stored->IsArray()) continue;
        auto& annots = static_cast<core::TqzPDArray&>(*stored);
        bool removed = false;
        // Runs from the end so that removing entry i leaves the indexes of the entries still to
        // visit unchanged.
        for (int32_t i = annots.GetLength(); i-- > 0;) {
            core::TqzPDDictionary* annot = AsDictionary(annots.Get(i));
            const core::TqzPDBaseObject* subtype = annot != nullptr ? annot->LookUp("Subtype") : nullptr;
            if (subtype == nullptr || !subtype->IsName("Link")) continue;
            core::TqzPDBaseObject* target = TargetOf(*annot);
            if (target == nullptr || !IsDead(target)) continue;
            // What else still reaches the link (a structure tree) must not
            // reach the page through it.
            annot->Remove("Dest");
            annot->Remove("A");
            // Only this page's /Annots entry is removed; the annotation object itself remains for
            // any other holder.
            annots.Remove(i);
            removed = true;
        }
        if (removed) {
            annots.SetIsChanged(true);
            dict->SetIsChanged(true);
            // The page's list of annotation objects is read again.
            page->FreeResources();
        }
    }
}

// /OpenAction may be a destination array or an action dictionary. For a dictionary, only a GoTo
// action's /D is judged, so other action kinds are never removed. The catalog is not marked as
// changed here.
void DestinationPruner::PruneOpenAction() {
    core::TqzPDDictionary* catalog = FDocument.GetCatalog()->GetDict();
    core::TqzPDBaseObject* open = catalog != nullptr ? catalog->LookUp("OpenAction") : nullptr;
    if (open == nullptr) return;
    core::TqzPDBaseObject* target = catalog->LookupRefObj("OpenAction");
    if (core::TqzPDDictionary* action = AsDictionary(open)) {
        const core::TqzPDBaseObject* kind = action->LookUp("S");
        // Any action kind other than GoTo clears the target, so that action is kept.
        target = kind != nullptr && kind->IsName("GoTo") ? action->LookupRefObj("D") : nullptr;
    }
    if (target != nullptr && IsDead(target)) catalog->Remove("OpenAction");
}

// Handles both the old /Dests dictionary in the catalog and the /Names /Dests name tree. For the
// dictionary, dead entries are erased in place; for the tree, it is rebuilt only when some entry
// is dead.
void DestinationPruner::PruneNames() {
    core::TqzPDDictionary* catalog = FDocument.GetCatalog()->GetDict();
    if (catalog == nullptr) return;
    if (core::TqzPDDictionary* dests = AsDictionary(catalog->LookUp("Dests"))) {
        // Entries are erased straight from the underlying dictionary storage, so the change is
        // recorded only by the SetIsChanged call below.
        auto& entries = dests->GetDict()->Entries();
        const size_t count = entries.size();
        std::erase_if(entries, [&](const core::TqzDict::Entry& entry) { return IsDead(entry.second.get()); });
        if (entries.size() != count) dests->SetIsChanged(true);
    }
    core::TqzPDDictionary* names = AsDictionary(catalog->LookUp("Names"));
    if (names == nullptr) return;
    try {
        bool dead = false;
        for (const TqzNameTreeEntry& entry : ReadNameTree(names->LookUp("Dests")))
            dead = IsDead(const_cast<core::TqzPDBaseObject*>(entry.Value)) || dead;
        if (!dead) return;
        // The tree is taken as owned entries, filtered, and written back as a new tree built with
        // the base document.
        TqzOwnedNameEntries kept = TakeNameTree(names->LookUp("Dests"));
        std::erase_if(kept, [&](const auto& entry) { return IsDead(entry.second.get()); });
        names->SetKeyValue("Dests", MakeNameTree(std::move(kept), *FDocument.GetBaseDoc()));
    } catch (const core::ExLimitExceeded&) {
        // A tree beyond the limits is read by no one here; it is left as it is.
    }
}

// The error_code overload does not throw: a path that does not exist yields false, and so does an
// empty path on either side. Files are compared by identity, not by spelling, so two paths naming
// the same file match.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
}

}  // namespace

// The minor version digit is the enumeration value added to '0'. A value of 7 gives
// "%PDF-1.7\r\n", so only single-digit values produce a well-formed header.
std::string GetPDFHeader(TqzPDVersion version) {
    return std::string("%PDF-1.") + static_cast<char>('0' + static_cast<int>(version)) + "\r\n";
}

// Filters are registered before any stream can be decoded; LoadFromStream registers them again as
// well.
TqzPDDocument::TqzPDDocument() { filters::RegisterFilters(); }

TqzPDDocument::TqzPDDocument(std::unique_ptr<TqzPDBaseDoc> baseDoc) : FBaseDoc(std::move(baseDoc)) {
    filters::RegisterFilters();
}

TqzPDDocument::~TqzPDDocument() { CloseDocument(); }

// Created lazily on first use. While it exists, ReleaseParsedObjects does nothing.
TqzMergedNames& TqzPDDocument::GetMergedNames() {
    if (FMergedNames == nullptr) FMergedNames = std::make_unique<TqzMergedNames>();
    return *FMergedNames;
}

void TqzPDDocument::ForgetMergedNames() { FMergedNames.reset(); }

// Batches nest through a counter. Only the first opening switches the base document into the
// name-read-failures mode, and only the last closing switches it back.
void TqzPDDocument::OpenMergeBatch() {
    if (FMergeBatches++ == 0 && GetBaseDoc() != nullptr) GetBaseDoc()->SetNameReadFailures(true);
}

// The counter never drops below zero. With two Opens, the first Close(true) only decrements and
// returns without writing; the second writes the merged names.
void TqzPDDocument::CloseMergeBatch(bool write) {
    if (FMergeBatches > 0) --FMergeBatches;
    if (FMergeBatches > 0) return;
    // A destructor guard, so the name-read-failures mode is switched off even if WriteMergedNames
    // throws.
    struct EndNaming {
        TqzPDBaseDoc* baseDoc;
        ~EndNaming() {
            if (baseDoc != nullptr) baseDoc->SetNameReadFailures(false);
        }
    } endNaming{GetBaseDoc()};
    if (write) WriteMergedNames(*this);
}

void TqzPDDocument::DropModel() {
    // Elements first: they borrow objects of the base document and its pages.
    FElementStore.clear();
    FFileSpecList.clear();
    FContentState.reset();
    FMergedNames.reset();
    FDocInfo.reset();
    FCatalog.reset();
    FBaseDoc.reset();
}

void TqzPDDocument::ReleaseParsedObjects() {
    // Does nothing when nothing is loaded or when merged names or an open batch may still point at
    // parsed objects.
    if (!IsLoaded() || FMergedNames != nullptr || FMergeBatches > 0) return;
    // The root is taken before the catalog that holds it is released, and the new catalog is built
    // over it afterwards.
    core::TqzPDDictionary* root = FBaseDoc->GetDocRoot();
    // Elements first: they borrow the objects about to go.
    FElementStore.clear();
    FContentState.reset();
    FDocInfo.reset();
    FCatalog.reset();
    // Only unchanged objects are released, so edits not yet saved stay in memory.
    FBaseDoc->ReleaseUnchangedObjects();
    FCatalog = std::make_unique<TqzPDCatalog>(this, nullptr, root);
    FDocInfo = std::make_unique<TqzPDDocInfo>(this, FCatalog.get());
}

// The document takes ownership. The returned pointer stays valid until DropModel or
// ReleaseParsedObjects clears the store. A null element is ignored and returns null.
core::TqzPDElement* TqzPDDocument::AdoptElement(std::unique_ptr<core::TqzPDElement> element) {
    if (element == nullptr) return nullptr;
    FElementStore.push_back(std::move(element));
    return FElementStore.back().get();
}

void TqzPDDocument::CloseDocument() {
    DropModel();
    // The stream is dropped after the model, because the base document may still read from it
    // while it is being torn down.
    FStream.reset();
    FBlankDocStrm.reset();
}

// ---- loading, new document, saving ----

void TqzPDDocument::LoadDocument(const std::filesystem::path& fileName, bool /*repair*/) {
    // The repair flag is ignored. A missing path, a directory or a stat error all raise
    // ExFileNotFound, without throwing a filesystem error.
    FStream.reset();
    std::error_code error;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) throw core::ExFileNotFound();
    // Recorded before opening; SaveDocument and CopyToFile compare against it to detect a write
    // over the loaded file.
    FFileName = fileName.string();
    std::shared_ptr<platform::Stream> file;
    try {
        file = std::make_shared<platform::FileStream>(fileName, platform::FileMode::OpenRead);
    } catch (const platform::EStreamError&) {
        throw core::ExFileOpenError();
    }
    LoadFromStream(std::move(file), true);
}

// Unlike loading from a path, the caller decides through freeStream whether the stream is to be
// freed with the document.
void TqzPDDocument::LoadDocument(std::shared_ptr<platform::Stream> stream, bool /*repair*/, bool freeStream) {
    LoadFromStream(std::move(stream), freeStream);
}

void TqzPDDocument::LoadFromStream(std::shared_ptr<platform::Stream> stream, bool freeStream) {
    filters::RegisterFilters();
    FFreeStream = freeStream;
    // Whatever happens below, nothing made over the previous base document
    // survives it.
    DropModel();
    // The stream is kept for reading the header version and for CopyToFile.
    FStream = stream;
    // The base document is built locally, so FBaseDoc stays null if parsing throws.
    auto baseDoc = std::make_unique<TqzPDBaseDoc>();
    try {
        baseDoc->LoadDocument(std::move(stream), FPassword);
    } catch (const core::ExInvalidPassword&) {
        // A wrong or missing password surfaces as the model's password-required error. The
        // previous model has already been dropped at this point.
        throw ExPasswordRequired();
    }
    FBaseDoc = std::move(baseDoc);
    try {
        FIsEncrypted = FBaseDoc->GetIsEncrypted();
        // Permissions are only computed for encrypted files; otherwise FPermissions keeps its
        // earlier value.
        if (FIsEncrypted) FPermissions = GetPermissions();
        core::TqzPDDictionary* root = FBaseDoc->GetDocRoot();
        FCatalog = std::make_unique<TqzPDCatalog>(this, nullptr, root);
        FDocInfo = std::make_unique<TqzPDDocInfo>(this, FCatalog.get());
        GetPDFVersion();
    } catch (...) {
        // Any failure here drops the whole model again, leaving a document that is not loaded
        // rather than one that is half built.
        DropModel();
        throw;
    }
}

void TqzPDDocument::NewDocument(double left, double top, double right, double bottom) {
    // The template is built once and its stream is reused. The position is reset on every call
    // because the previous load moved it.
    if (FBlankDocStrm == nullptr) FBlankDocStrm = std::make_shared<platform::MemoryStream>(BlankDocumentTemplate());
    FBlankDocStrm->SetPosition(0);
    // Clearing the file name ensures that saving a new document never goes through the
    // temporary-file path.
    FFileName.clear();
    // freeStream is false because the document keeps the cached template stream.
    LoadFromStream(FBlankDocStrm, false);
    // The template has exactly one page, so page 1 always exists here.
    GetPage(1)->SetMediaBox(left, top, right, bottom);
}

void TqzPDDocument::SaveDocument(platform::Stream& stream, const TqzPDSaveFlags& flags) {
    // Saving with nothing loaded writes nothing and raises no error.
    if (FBaseDoc == nullptr || FCatalog == nullptr) return;
    FCatalog->RemovePerms();
    FBaseDoc->SetSaveOptions(GetPDFHeader(FVersion), flags.Incremental, flags.Full, flags.Copy, flags.Linearize,
                             flags.UniDirectional, flags.UnCompressed, flags.Compressed, flags.KeepModDate);
    // Pending merged names are written into the catalog before it is updated and serialized.
    WriteMergedNames(*this);
    // A full save writes a sound page tree whatever the file held (a wrong
    // /Count, a cycle, a misnamed page); an update leaves an unread tree alone.
    if (!flags.Incremental) FCatalog->ReadPageTree();
    FCatalog->Update();
    // The base document gets its own copy: the model keeps what Authorize
    // made for the saves after a reload.
    if (FUserEncryptionSettings != nullptr) {
        // The copy is made on every save, so FUserEncryptionSettings survives a reload and applies
        // to later saves too.
        FBaseDoc->SetUserEncryptionSettings(std::make_unique<filters::TqzEncryptionSettings>(*FUserEncryptionSettings));
    }
    FBaseDoc->SaveDocument(stream);
}

void TqzPDDocument::SaveDocument(const std::filesystem::path& fileName, const TqzPDSaveFlags& flags) {
    if (fileName.empty()) throw core::ExInvalidFileName();
    // A signed file is written beside the target too: a refused signature
    // leaves the target as it was.
    const bool signing = FBaseDoc != nullptr && FBaseDoc->GetSignDoc();
    // When the target is neither the loaded file nor being signed, the output is written directly
    // to it.
    if (!signing && !SameFile(fileName, FFileName)) {
        auto file = CreateOutput(fileName);
        SaveDocument(*file, flags);
        file->Flush();
        return;
    }
    // The loaded file is still read while the new one is written: write
    // beside it and put the result in its place at the end.
    std::filesystem::path temporary = fileName;
    // The process id goes into the name; saving "out.pdf" in process 4242 writes
    // "out.pdf.saving-4242" first.
    temporary += ".saving-" + std::to_string(::getpid());
    try {
        {
            // The inner block closes the output file before the rename.
            auto file = CreateOutput(temporary);
            SaveDocument(*file, flags);
            file->Flush();
        }
        // rename replaces the target in one step, so the target is either the old file or the
        // complete new one.
        std::filesystem::rename(temporary, fileName);
    } catch (...) {
        // Cleanup errors are ignored so that the original exception is the one rethrown.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

// With saveChanges set, this is a full save to the path. Without it, the loaded bytes are copied
// unchanged, and in-memory edits are not included.
void TqzPDDocument::CopyToFile(const std::filesystem::path& fileName, bool saveChanges) {
    if (saveChanges) {
        TqzPDSaveFlags flags;
        flags.Full = true;
        SaveDocument(fileName, flags);
        return;
    }
    if (fileName.empty()) throw core::ExInvalidFileName();
    // A copy onto the loaded file itself is that file already.
    if (SameFile(fileName, FFileName)) return;
    // When no stream is loaded, an empty file is still created.
    auto file = CreateOutput(fileName);
    if (FStream != nullptr) {
        // The read position is restored afterwards, because the base document reads the same
        // stream.
        const int64_t position = FStream->Position();
        FStream->SetPosition(0);
        file->CopyFrom(*FStream, FStream->Size());
        FStream->SetPosition(position);
    }
    file->Flush();
}

// ---- version, permissions, encryption ----

TqzPDVersion TqzPDDocument::GetPDFVersion() {
    // Without a stream the last known version is returned unchanged.
    if (FStream == nullptr) return FVersion;
    const int64_t position = FStream->Position();
    uint8_t digit = 0;
    // The digit of "%PDF-1.x", wherever the header begins.
    const core::TqzPDReader* reader = FBaseDoc != nullptr ? FBaseDoc->GetReader() : nullptr;
    // "%PDF-1." is seven characters long, so the minor digit is at header offset plus 7. The
    // header offset accounts for bytes before "%PDF".
    FStream->SetPosition((reader != nullptr ? reader->GetHeaderOffset() : 0) + 7);
    const int64_t read = FStream->Read(&digit, 1);
    FStream->SetPosition(position);
    // Only digits '0' through '7' are accepted; any other byte or a short read keeps the previous
    // FVersion.
    if (read == 1 && digit >= '0' && digit <= '7') FVersion = static_cast<TqzPDVersion>(digit - '0');
    return FVersion;
}

// Each permission flag maps to one user permission. PrintToDigitalCopy maps to AllowAccessibility.
// Enable, Level and the passwords are not part of the result.
filters::TqzUserPermissions TqzPDDocument::MapUserpermissions(const TqzPDPermissions& permissions) {
    TqzUserPermissions result;
    if (permissions.Print) result.Include(TqzUserPermissionsType::AllowPrint);
    if (permissions.PrintHighQuality) result.Include(TqzUserPermissionsType::AllowHighResPrint);
    if (permissions.ModifyContents) result.Include(TqzUserPermissionsType::AllowModify);
    if (permissions.CopyText) result.Include(TqzUserPermissionsType::AllowCopy);
    if (permissions.ModifyTextAnnots) result.Include(TqzUserPermissionsType::AllowAnnotation);
    if (permissions.FillForms) result.Include(TqzUserPermissionsType::AllowFormFill);
    if (permissions.AssmbleDoc) result.Include(TqzUserPermissionsType::AllowDocAssembly);
    if (permissions.PrintToDigitalCopy) result.Include(TqzUserPermissionsType::AllowAccessibility);
    return result;
}

TqzPDPermissions TqzPDDocument::GetPermissions() {
    TqzPDPermissions result;
    // The 40-bit RC4 level is the default when the file carries no encryption settings or nothing
    // is loaded.
    result.Level = filters::TqzPDFEncryptionLevel::elRC4_40Bit;
    if (FBaseDoc == nullptr) return result;
    // The file's own level: a save that keeps its encryption keeps it.
    if (const filters::TqzEncryptionSettings* read = FBaseDoc->GetEncryptSettings()) result.Level = read->Level();
    // The base document combines the file's rights with those requested through FPermissions, and
    // the result is mapped back flag by flag.
    const TqzUserPermissions rights = FBaseDoc->GetPermissions(MapUserpermissions(FPermissions));
    result.Print = rights.Contains(TqzUserPermissionsType::AllowPrint);
    result.PrintHighQuality = rights.Contains(TqzUserPermissionsType::AllowHighResPrint);
    result.ModifyContents = rights.Contains(TqzUserPermissionsType::AllowModify);
    result.CopyText = rights.Contains(TqzUserPermissionsType::AllowCopy);
    result.ModifyTextAnnots = rights.Contains(TqzUserPermissionsType::AllowAnnotation);
    result.FillForms = rights.Contains(TqzUserPermissionsType::AllowFormFill);
    result.AssmbleDoc = rights.Contains(TqzUserPermissionsType::AllowDocAssembly);
    result.PrintToDigitalCopy = rights.Contains(TqzUserPermissionsType::AllowAccessibility);
    return result;
}

// The password is always stored and used by the next load. New encryption settings are made only
// when Enable is set, and they take effect at the next save, not on the loaded document.
void TqzPDDocument::Authorize(const TqzPDPermissions& wanted, const std::string& password) {
    FPassword = password;
    if (!wanted.Enable) return;
    auto settings = std::make_unique<filters::TqzEncryptionSettings>();
    settings->SetEnabled(true);
    settings->SetOwnerPassword(wanted.OwnerPassword);
    settings->SetUserPassword(wanted.UserPassword);
    settings->SetLevel(wanted.Level);
    settings->SetUserPermissions(MapUserpermissions(wanted));
    FPermissions.Level = wanted.Level;
    FUserEncryptionSettings = std::move(settings);
}

bool TqzPDDocument::GetIsOwner() const { return FBaseDoc != nullptr && FBaseDoc->GetIsOwner(); }

int32_t TqzPDDocument::GetLastObjectNumber() const {
    return FBaseDoc != nullptr ? static_cast<int32_t>(FBaseDoc->GetLastObjectNumber()) : 0;
}

void TqzPDDocument::SetLastObjectNumber(int32_t value) {
    if (FBaseDoc == nullptr) throw core::ExBadRootObj();
    // Negative values are rejected before the cast to unsigned, which would otherwise turn them
    // into huge object numbers.
    if (value < 0) throw core::ExLimitExceeded("Object numbers are never negative");
    FBaseDoc->SetLastObjectNumber(static_cast<uint32_t>(value));
}

// ---- pages ----

TqzPDCatalog& TqzPDDocument::RequireCatalog() const {
    // Every page and catalog accessor goes through this, so calling them on a document that is not
    // loaded raises ExBadRootObj instead of dereferencing null.
    if (FCatalog == nullptr) throw core::ExBadRootObj();
    return *FCatalog;
}

TqzPDCatalog* TqzPDDocument::GetCatalog() const { return FCatalog.get(); }

// Page numbers are handed to the page tree as they are; their base and range checks belong to the
// tree.
TqzPDPage* TqzPDDocument::GetPage(int32_t index) { return RequireCatalog().GetPageTree()->GetPage(index); }

int32_t TqzPDDocument::GetPageCount() { return RequireCatalog().GetPageTree()->GetCount(); }

core::TqzPDBaseObject* TqzPDDocument::GetPageBaseObject(int32_t pageNumber) {
    return RequireCatalog().GetPageTree()->GetPageBaseObject(pageNumber);
}

TqzPDPage* TqzPDDocument::GetPageByIndRef(core::TqzPDBaseObject* pageRef) {
    return RequireCatalog().GetPageTree()->GetPageByIndRef(pageRef);
}

void TqzPDDocument::DeletePage(int32_t pageNumber) {
    TqzPDPageTree& tree = *RequireCatalog().GetPageTree();
    DeleteAndPrune([&] { tree.DeletePage(pageNumber); });
}

void TqzPDDocument::DeletePages(int32_t firstPage, int32_t lastPage) {
    TqzPDPageTree& tree = *RequireCatalog().GetPageTree();
    DeleteAndPrune([&] { tree.DeletePages(firstPage, lastPage); });
}

// One entry per page in tree order, using page numbers from 1 to the count. The same object number
// can appear twice when a page object is listed twice.
std::vector<uint32_t> TqzPDDocument::PageObjectNumbers() {
    TqzPDPageTree& tree = *RequireCatalog().GetPageTree();
    std::vector<uint32_t> numbers;
    numbers.reserve(static_cast<size_t>(tree.GetCount()));
    for (int32_t n = 1; n <= tree.GetCount(); ++n) numbers.push_back(tree.GetPageObjectNumber(n));
    return numbers;
}

// Compares the page object numbers before and after the deletion. With [10, 11, 12, 13] and page 2
// deleted, the after list is [10, 12, 13]; the walk matches 10, misses 11 (old index 1, gone
// because 11 is not kept), then matches 12 and 13. With [10, 11, 10] and the last page deleted,
// old index 2 is recorded but 10 is not gone.
void TqzPDDocument::DeleteAndPrune(const std::function<void()>& deletion) {
    const std::vector<uint32_t> before = PageObjectNumbers();
    deletion();
    const std::vector<uint32_t> after = PageObjectNumbers();
    // An equal count means nothing was removed, so there is nothing to prune.
    if (after.size() == before.size()) return;
    // A page object listed twice is gone only when no listing is left.
    const std::unordered_set<uint32_t> kept(after.begin(), after.end());
    std::unordered_set<uint32_t> gone;
    std::vector<int32_t> oldIndexes;
    size_t next = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        // Pages keep their order, so the remaining ones match in turn.
        if (next < after.size() && after[next] == before[i]) {
            ++next;
            continue;
        }
        oldIndexes.push_back(static_cast<int32_t>(i));
        // An object number of 0 is never treated as a gone page.
        if (before[i] != 0 && kept.count(before[i]) == 0) gone.insert(before[i]);
    }
    RemoveDestinationsTo(gone, oldIndexes);
}

void TqzPDDocument::MovePage(int32_t moveToAfterPage, int32_t pageToMove) {
    RequireCatalog().GetPageTree()->MovePage(moveToAfterPage, pageToMove);
}

void TqzPDDocument::ReplacePages(int32_t startPage, TqzPDDocument& sourceDoc, int32_t sourceStartPage,
                                 int32_t numOfPages, bool /*mergeTextAnnots*/) {
    // The range is inclusive: start 3 with 2 pages deletes pages 3 and 4, then inserts the source
    // pages after page 2. The merge-annotations flag is ignored. The deletion also prunes
    // destinations that led to the replaced pages.
    DeletePages(startPage, startPage + numOfPages - 1);
    InsertPages(startPage - 1, sourceDoc, sourceStartPage, numOfPages, TqzPageInsertFlages::InsertAll);
}

void TqzPDDocument::RequestPages(int32_t startPage, int32_t numOfPages) {
    RequireCatalog().GetPageTree()->RequestPages(startPage, numOfPages);
}

void TqzPDDocument::RequestPages(int32_t startPage, int32_t numOfPages, const TqzRequestPagesEvent& requestPagesEvent) {
    // The event is stored before the request, so the page tree can call it during this request.
    FPageRequestEvent = requestPagesEvent;
    RequestPages(startPage, numOfPages);
}

void TqzPDDocument::InsertPages(int32_t afterPage, TqzPDDocument& sourceDoc, int32_t sourceStartPage,
                                int32_t numOfPages, TqzPageInsertFlages insertFlags) {
    // Called only for its check, so a document that is not loaded throws before the insertion
    // starts.
    RequireCatalog();
    InsertDocumentPages(*this, afterPage, sourceDoc, sourceStartPage, numOfPages, insertFlags);
}

void TqzPDDocument::AppendPages(TqzPDDocument& sourceDoc, int32_t sourceStartPage, int32_t numOfPages,
                                TqzPageInsertFlages insertFlags) {
    // Inserting after the current last page appends the pages.
    InsertPages(GetPageCount(), sourceDoc, sourceStartPage, numOfPages, insertFlags);
}

void TqzPDDocument::MergeDocs(TqzPDDocument& sourceDoc, TqzPageInsertFlages insertFlags) {
    // All of the source document's pages are appended, starting at its page 1.
    InsertPages(GetPageCount(), sourceDoc, 1, sourceDoc.GetPageCount(), insertFlags);
}

void TqzPDDocument::Stitch(int32_t stitchToPage, int32_t stitchFromPage) {
    RequireCatalog().GetPageTree()->StitchPages(stitchToPage, stitchFromPage);
}

void TqzPDDocument::StitchPagesSideBySide(int32_t stitchToPage, int32_t stitchFromPage) {
    RequireCatalog().GetPageTree()->StitchPagesSideBySide(stitchToPage, stitchFromPage);
}

void TqzPDDocument::RemoveDestinationsTo(const std::unordered_set<uint32_t>& pages,
                                         const std::vector<int32_t>& oldIndexes) {
    // Does nothing when no page was removed or when nothing is loaded.
    if ((pages.empty() && oldIndexes.empty()) || !IsLoaded()) return;
    DestinationPruner pruner(*this, pages, oldIndexes);
    // The pruners run in this order, and all of them share the pruner's FMoved set, so each array
    // is shifted only once.
    pruner.PruneOutline();
    pruner.PruneLinks();
    pruner.PruneOpenAction();
    // Last: the outline and the links are judged by the names as they were.
    pruner.PruneNames();
}

// ---- catalog and document information ----

TqzPDBookmark* TqzPDDocument::GetBookmarkRoot() { return RequireCatalog().GetBookmarkRoot(); }

TqzPDBookmark* TqzPDDocument::CreateBookmarkRoot(const std::string& title, TqzPDDestination* destination,
                                                 const TqzPDOutlineFlag& outlineFlag) {
    return RequireCatalog().CreateNewBookmark(title, destination, outlineFlag);
}

TqzPDBookmark* TqzPDDocument::CreateBookmarkRoot(const std::string& title, TqzPDAction* action,
                                                 const TqzPDOutlineFlag& outlineFlag) {
    return RequireCatalog().CreateNewBookmark(title, action, outlineFlag);
}

void TqzPDDocument::AddAction(TqzPDAction& action, TqzDocActionTrigger triggerType) {
    // Both action calls are silently skipped when no catalog is loaded, unlike SetOpenAction,
    // which throws.
    if (FCatalog != nullptr) FCatalog->AddAction(action, triggerType);
}

void TqzPDDocument::RemoveAction(TqzDocActionTrigger triggerType) {
    if (FCatalog != nullptr) FCatalog->RemoveAction(triggerType);
}

TqzPDLayoutMode TqzPDDocument::GetLayoutMode() { return RequireCatalog().GetPageLayout(); }
void TqzPDDocument::SetLayoutMode(TqzPDLayoutMode mode) { RequireCatalog().SetPageLayout(mode); }
TqzPDPageMode TqzPDDocument::GetPageMode() { return RequireCatalog().GetPageMode(); }
void TqzPDDocument::SetPageMode(TqzPDPageMode mode) { RequireCatalog().SetPageMode(mode); }
TqzPDViewerPref* TqzPDDocument::GetViewerPref() { return RequireCatalog().GetViewerPref(); }
void TqzPDDocument::SetXMPMetadata(const std::string& metadata) { RequireCatalog().SetXMPMetadata(metadata); }

TqzPDDocInfo* TqzPDDocument::GetDocInfo() {
    // Built lazily over the catalog, which must exist.
    if (FDocInfo == nullptr) FDocInfo = std::make_unique<TqzPDDocInfo>(this, &RequireCatalog());
    return FDocInfo.get();
}

std::vector<std::string> TqzPDDocument::GetFonts() {
    std::vector<std::string> lines;
    // Each line has the form "key=name", for example "Arial=Arial Regular" for an installed font.
    for (const auto& [key, name] : platform::InstalledFontNames()) lines.push_back(key + "=" + name);
    return lines;
}

// ---- form fields, information, open action, optional content, threads ----

core::TqzPDElement* TqzPDDocument::GetFormFieldByRef(core::TqzPDBaseObject* fieldOrWidget) {
    // A null catalog or a null reference yields null instead of an exception.
    if (FCatalog == nullptr || fieldOrWidget == nullptr) return nullptr;
    return FCatalog->GetAcroFormField(fieldOrWidget);
}

void TqzPDDocument::GetDocID(std::string& instanceId, std::string& permanentId) {
    if (FBaseDoc != nullptr) FBaseDoc->GetDocID(instanceId, permanentId);
}

void TqzPDDocument::GetInfo(std::string_view infoKey, std::string& value) {
    // With nothing loaded, value is left untouched.
    if (IsLoaded()) GetDocInfo()->GetInfo(infoKey, value);
}

void TqzPDDocument::SetDocInfo(std::string_view infoKey, const std::string& value) {
    // Unlike GetInfo, this throws when nothing is loaded, because GetDocInfo requires the catalog.
    GetDocInfo()->SetDocInfo(infoKey, value);
}

namespace {

// The order must match the TqzPDTrapped enumeration values, because GetTrapped casts the index and
// SetTrapped indexes by the value.
constexpr std::array<std::string_view, 3> kTrappedNames = {"False", "True", "Unknown"};

}  // namespace

TqzPDTrapped TqzPDDocument::GetTrapped() {
    core::TqzPDDictionary* info = FBaseDoc != nullptr ? FBaseDoc->GetDocInfo() : nullptr;
    const core::TqzPDBaseObject* value = info != nullptr ? info->LookUp("Trapped") : nullptr;
    // A missing entry or missing information dictionary reads as unknown.
    if (value == nullptr) return TqzPDTrapped::trapUnknown;
    // A Boolean written by older tools is still read as true or false.
    if (value->IsBoolean())
        return static_cast<const core::TqzPDBoolean*>(value)->GetValue() ? TqzPDTrapped::trapTrue
                                                                          : TqzPDTrapped::trapFalse;
    for (size_t i = 0; i < kTrappedNames.size(); ++i) {
        if (value->IsName(kTrappedNames[i])) return static_cast<TqzPDTrapped>(i);
    }
    // Names outside the three, and values of any other type, read as unknown.
    return TqzPDTrapped::trapUnknown;
}

void TqzPDDocument::SetTrapped(TqzPDTrapped value) {
    core::TqzPDDictionary* info = FBaseDoc != nullptr ? FBaseDoc->GetDocInfo() : nullptr;
    if (info == nullptr) throw core::ExBadRootObj();
    // A Boolean of an older writer gives way to the name the format asks for.
    PutEntry(*info, "Trapped",
             std::make_unique<core::TqzPDName>(std::string(kTrappedNames[static_cast<size_t>(value)])));
    info->SetIsChanged(true);
}

// Only a dictionary action is returned; an open action given as a destination array yields null.
std::unique_ptr<TqzPDAction> TqzPDDocument::GetOpenAction() {
    core::TqzPDDictionary* catalog = FCatalog != nullptr ? FCatalog->GetDict() : nullptr;
    core::TqzPDBaseObject* open = catalog != nullptr ? catalog->LookUp("OpenAction") : nullptr;
    if (AsDictionary(open) == nullptr) return nullptr;
    return TqzPDAction::MakeAction(this, FCatalog.get(), open);
}

void TqzPDDocument::SetOpenAction(TqzPDAction& action) {
    // The document-open trigger stores the action as the catalog's /OpenAction.
    RequireCatalog().AddAction(action, TqzDocActionTrigger::atBeforeDocOpen);
}

void TqzPDDocument::RemoveOpenAction() {
    core::TqzPDDictionary* catalog = FCatalog != nullptr ? FCatalog->GetDict() : nullptr;
    // Nothing is marked as changed when there is no open action to remove.
    if (catalog == nullptr || catalog->LookupRefObj("OpenAction") == nullptr) return;
    catalog->Remove("OpenAction");
    catalog->SetIsChanged(true);
}

namespace {

// An empty key means the array sits directly under owner: ("Threads", "") reads /Threads, while
// ("OCProperties", "OCGs") reads /OCProperties /OCGs. Anything that is not an array yields null.
const core::TqzPDArray* CatalogArray(TqzPDCatalog* catalog, std::string_view owner, std::string_view key) {
    core::TqzPDDictionary* root = catalog != nullptr ? catalog->GetDict() : nullptr;
    core::TqzPDBaseObject* holder = root != nullptr ? root->LookUp(owner) : nullptr;
    if (!key.empty()) {
        core::TqzPDDictionary* dict = AsDictionary(holder);
        holder = dict != nullptr ? dict->LookUp(key) : nullptr;
    }
    return holder != nullptr && holder->IsArray() ? static_cast<const core::TqzPDArray*>(holder) : nullptr;
}

}  // namespace

// True only when /OCProperties is a dictionary, whether or not it lists any groups.
bool TqzPDDocument::HasOC() {
    core::TqzPDDictionary* catalog = FCatalog != nullptr ? FCatalog->GetDict() : nullptr;
    return catalog != nullptr && AsDictionary(catalog->LookUp("OCProperties")) != nullptr;
}

int32_t TqzPDDocument::GetNumOCGs() {
    const core::TqzPDArray* groups = CatalogArray(FCatalog.get(), "OCProperties", "OCGs");
    return groups != nullptr ? groups->GetLength() : 0;
}

int32_t TqzPDDocument::GetNumThreads() {
    const core::TqzPDArray* threads = CatalogArray(FCatalog.get(), "Threads", "");
    return threads != nullptr ? threads->GetLength() : 0;
}

// The index is zero-based. Out-of-range indexes and entries that are not dictionaries both yield
// null.
core::TqzPDDictionary* TqzPDDocument::GetThread(int32_t index) {
    const core::TqzPDArray* threads = CatalogArray(FCatalog.get(), "Threads", "");
    if (threads == nullptr || index < 0 || index >= threads->GetLength()) return nullptr;
    return AsDictionary(threads->Get(index));
}

// ---- services of later subsystems ----

std::string TqzPDDocument::GetXMPMetadata() {
    // The bytes read are also cached in FMetadata, and the cache is not cleared when the metadata
    // is missing.
    std::string result;
    try {
        TqzPDCatalog* catalog = GetCatalog();
        const std::shared_ptr<platform::MemoryStream> metadata = catalog != nullptr ? catalog->GetMetadata() : nullptr;
        if (metadata != nullptr) {
            FMetadata = metadata->Bytes();
            result = FMetadata;
        }
    } catch (const std::exception&) {
        // Metadata is a description of the file, not its content: a stream
        // that does not decode reads as none.
        result.clear();
    }
    return result;
}
// Returns whatever the registered exporter reports.
bool TqzPDDocument::ExportToFDF(const std::filesystem::path& fdfDocumentPath) {
    // The field values are read by the forms layer, which fills the registry.
    return ExportFDFThroughRegistry(*this, fdfDocumentPath);
}

namespace {

using core::TqzPDArray;
using core::TqzPDDictionary;

// Field trees are a few levels deep; deeper /Kids chains are hostile and are
// not followed.
constexpr size_t kMaxSignatureTreeDepth = 64;

// What the form's signature fields hold, counted afresh on every call so
// that fields added or removed since are seen.
struct TqzSignatureTally {
    // Terminal signature fields, with or without a value.
    int32_t Fields = 0;
    // Terminal signature fields whose value, own or inherited, is a dictionary.
    int32_t Signatures = 0;
    // Set when any counted signature value has a non-empty /Contents string.
    bool Signed = false;
};

bool IsNameObject(const core::TqzPDBaseObject* object, std::string_view name) {
    return object != nullptr && object->IsName(name);
}

// Walks /AcroForm /Fields without recursion, each node once, each field's
// type and value inherited from its parents when it has none of its own.
// A terminal field is a node none of whose kids has a /T: its kids are its
// widgets.
TqzSignatureTally TallySignatures(TqzPDCatalog* catalog) {
    // Returns all zeros when there is no form or /Fields is not an array.
    TqzSignatureTally tally;
    TqzPDDictionary* form = catalog != nullptr ? catalog->GetAcroFormFieldDict() : nullptr;
    const core::TqzPDBaseObject* fields = form != nullptr ? form->LookUp("Fields") : nullptr;
    if (fields == nullptr || !fields->IsArray()) return tally;
    // The type and value stored in a node are already resolved against its parents, so a kid needs
    // only its parent node to inherit them.
    struct Node {
        TqzPDDictionary* Dict;
        bool Signature;
        TqzPDDictionary* Value;
        size_t Depth;
    };
    std::vector<Node> pending;
    std::unordered_set<const core::TqzDict*> seen;
    // Entries are pushed in reverse so they are popped in array order. The seen set makes a
    // dictionary reached twice, or through a cycle, count once. Below the top level, only kids
    // with /T are pushed; kids without it are widgets.
    const auto push = [&pending, &seen](const TqzPDArray& array, const Node* parent, bool fieldsOnly) {
        for (int32_t i = array.GetLength() - 1; i >= 0; --i) {
            TqzPDDictionary* dict = AsDictionary(array.Get(i));
            if (dict == nullptr || (fieldsOnly && dict->LookupRefObj("T") == nullptr)) continue;
            if (!seen.insert(dict->GetDict().get()).second) continue;
            const core::TqzPDBaseObject* type = dict->LookUp("FT");
            // /FT is inherited only when absent. An own /FT that is not /Sig makes the field a
            // non-signature field even under a signature parent.
            const bool signature = type != nullptr ? IsNameObject(type, "Sig") : parent != nullptr && parent->Signature;
            TqzPDDictionary* value = AsDictionary(dict->LookUp("V"));
            // /V is inherited only when the field has no /V at all. A field whose own /V is not a
            // dictionary keeps a null value.
            if (value == nullptr && dict->LookupRefObj("V") == nullptr && parent != nullptr) value = parent->Value;
            pending.push_back({dict, signature, value, parent != nullptr ? parent->Depth + 1 : 0});
        }
    };
    // Top-level entries are pushed even without /T, since every entry of /Fields is a field.
    push(static_cast<const TqzPDArray&>(*fields), nullptr, false);
    while (!pending.empty()) {
        const Node node = pending.back();
        pending.pop_back();
        const core::TqzPDBaseObject* kidsObject = node.Dict->LookUp("Kids");
        bool hasKidFields = false;
        // At the depth cap, a node's kids are not followed and the node is judged as terminal.
        if (kidsObject != nullptr && kidsObject->IsArray() && node.Depth < kMaxSignatureTreeDepth) {
            const auto& kids = static_cast<const TqzPDArray&>(*kidsObject);
            for (int32_t i = 0; i < kids.GetLength() && !hasKidFields; ++i) {
                const TqzPDDictionary* kid = AsDictionary(kids.Get(i));
                hasKidFields = kid != nullptr && kid->LookupRefObj("T") != nullptr;
            }
            if (hasKidFields) push(kids, &node, true);
        }
        // A node with field kids is not terminal, so only its descendants are counted;
        // non-signature fields are skipped.
        if (hasKidFields || !node.Signature) continue;
        ++tally.Fields;
        if (node.Value == nullptr) continue;
        ++tally.Signatures;
        const core::TqzPDBaseObject* contents = node.Value->LookUp("Contents");
        // Example: a field with /FT /Sig and a /V dictionary with a non-empty /Contents adds one
        // to Fields and one to Signatures, and sets Signed.
        if (contents != nullptr && contents->IsString() && !StringText(*contents).empty()) tally.Signed = true;
    }
    return tally;
}

}  // namespace

// The number of signatures: signature fields whose value is a signature
// dictionary.
int32_t TqzPDDocument::GetSignatureCount() { return TallySignatures(GetCatalog()).Signatures; }
// Counts terminal signature fields, signed or not, walking the form afresh on each call.
int32_t TqzPDDocument::GetSignatureFieldCount() { return TallySignatures(GetCatalog()).Fields; }
// Some signature holds signed contents.
bool TqzPDDocument::GetIsSigned() { return TallySignatures(GetCatalog()).Signed; }

}  // namespace qz::document
