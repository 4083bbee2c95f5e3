#pragma once
// TqzPDDocument: the document model the component drives. It loads a PDF
// from a file or a stream, or makes a blank one-page document, reports the
// file's version and permissions, takes the encryption wanted for the next
// save and saves the model back through its base document. It owns the base
// document, the catalog element (which owns the page tree) and the document
// information element, and the file stream it opened. Whenever the base
// document is replaced, the catalog and information elements made over the
// old one are dropped with it; a load that fails leaves the model unloaded.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Object.h"
#include "core/PDElement.h"
#include "document/ModelEvents.h"
#include "document/PageLabels.h"
#include "filters/EncryptionSettings.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
class TqzWideStringList;
}  // namespace qz::core

namespace qz::document {

class TqzPDAction;
class TqzPDBaseDoc;
class TqzPDBookmark;
class TqzPDCatalog;
class TqzPDDestination;
struct TqzPDOutlineFlag;
struct TqzPDColorValue;
class TqzPDDocInfo;
class TqzPDPage;
struct TqzMergedNames;
class TqzPDViewerPref;
enum class TqzPDLayoutMode : uint8_t;
enum class TqzPDPageMode : uint8_t;
enum class TqzDocActionTrigger : uint8_t;

// The minor version of the "%PDF-1." header.
enum class TqzPDVersion : uint8_t { v10, v11, v12, v13, v14, v15, v16, v17 };

// The flag every page insertion passes along; none acts on it.
enum class TqzPageInsertFlages : uint8_t { InsertBookmarks, InsertThreads, InsertAll };

// What a save is asked to do. The first eight go to the base document's save
// options; the last eight are carried and not read.
struct TqzPDSaveFlags {
    bool Incremental = false;
    bool Full = false;
    bool Copy = false;
    bool Linearize = false;
    bool UniDirectional = false;
    bool KeepModDate = false;
    bool UnCompressed = false;
    bool Compressed = false;
    bool CompressStructureOnly = false;
    bool RemoveASCIIFilters = false;
    bool AddFlate = false;
    bool ReplaceLZW = false;
    bool OptimizeXObjects = false;
    bool OptimizeContentStreams = false;
    bool OptimizeFonts = false;
    bool OptimizeMarkedJBIG2Dictionaries = false;
};

// The permission record passed between the component and the model: the
// rights of a loaded file, and the encryption wanted for the next save.
struct TqzPDPermissions {
    bool Print = false;
    bool PrintHighQuality = false;
    bool ModifyContents = false;
    bool CopyText = false;
    bool ModifyTextAnnots = false;
    bool FillForms = false;
    bool AssmbleDoc = false;
    bool PrintToDigitalCopy = false;
    std::string OwnerPassword;
    std::string UserPassword;
    filters::TqzPDFEncryptionLevel Level = filters::TqzPDFEncryptionLevel::elAES_128Bit;
    bool Enable = false;
};

// A file attached to this document by an annotation inserted here, with the
// /Filespec dictionary made for it, so that a second attachment of the same
// file shares the one embedded copy.
struct TqzFileSpecEntry {
    std::string FileName;
    uint32_t ObjNumber = 0;
    uint16_t GenNumber = 0;
};

enum class TqzPDTrapped : uint8_t { trapFalse, trapTrue, trapUnknown };

enum class TqzPDNameTreeType : uint8_t {
    nttDests,
    nttAppearence,
    nttJavaScript,
    nttPages,
    nttTemplates,
    nttIds,
    nttUrls,
    nttEmbeddedFiles,
    nttAlternatePresentations,
    nttRenditions,
};

// A name tree of the catalog's /Names, by kind. The model never makes one:
// its name-tree operations answer none.
class TqzPDNameTree : public core::TqzPDElement {
public:
    TqzPDNameTree(core::TqzParentDocument* parentDoc, core::TqzPDElement* parentElement,
                  core::TqzPDBaseObject* baseObject, TqzPDNameTreeType treeType)
        : core::TqzPDElement(parentDoc, parentElement, baseObject), FTreeType(treeType) {}
    TqzPDNameTreeType GetTreeType() const { return FTreeType; }

private:
    TqzPDNameTreeType FTreeType;
};


// "%PDF-1." followed by the version digit and CR LF.
std::string GetPDFHeader(TqzPDVersion version);

class TqzPDDocument : public core::TqzObject {
public:
    // Registers the stream filters (idempotent), so every user of the model
    // can load and save.
    TqzPDDocument();
    // Adopts `baseDoc`; nothing else is set.
    explicit TqzPDDocument(std::unique_ptr<TqzPDBaseDoc> baseDoc);
    ~TqzPDDocument() override;
    TqzPDDocument(const TqzPDDocument&) = delete;
    TqzPDDocument& operator=(const TqzPDDocument&) = delete;

    // Drops the base document, catalog, information element and the file
    // stream; the model is unloaded afterwards.
    void CloseDocument();
    // The graphics library needs no start or stop here.
    static void StartGDIPlus(uint32_t& token) { token = 0; }
    static void StopGDIPlus(uint32_t /*token*/) {}

    // ---- loading, new document, saving ----
    // ExFileNotFound, ExFileOpenError; then loads from the opened file.
    void LoadDocument(const std::filesystem::path& fileName, bool repair = false);
    // Loads with the password set by SetPassword. ExPasswordRequired when the
    // file refuses it; ExBadRootObj, ExNoPageTreeObj for a file without a
    // usable catalog. On any failure the model is left unloaded.
    void LoadDocument(std::shared_ptr<platform::Stream> stream, bool repair = false, bool freeStream = false);
    // A blank one-page document whose page has this media box.
    void NewDocument(double left, double top, double right, double bottom);
    // Nothing happens without a loaded document.
    void SaveDocument(platform::Stream& stream, const TqzPDSaveFlags& flags);
    // ExInvalidFileName for an empty name, ExFileCreateError when the file
    // cannot be created.
    void SaveDocument(const std::filesystem::path& fileName, const TqzPDSaveFlags& flags);
    // With `saveChanges` a full save; else a byte copy of the loaded file.
    void CopyToFile(const std::filesystem::path& fileName, bool saveChanges);
    bool IsLoaded() const { return FBaseDoc != nullptr && FCatalog != nullptr; }
    // Lets go of what was read of the file and can be read again: the
    // elements made over it and the objects not changed since they were
    // read. The model stays loaded and reads them again when asked. For a
    // document only read from (a merge source whose pages were copied):
    // whoever still holds one of its elements or objects must not use it
    // afterwards. Nothing happens while names of merges wait to be written.
    void ReleaseParsedObjects();

    // ---- version, permissions, encryption ----
    TqzPDVersion GetPDFVersion();
    TqzPDVersion GetVersion() const { return FVersion; }
    void SetVersion(TqzPDVersion version) { FVersion = version; }
    TqzPDPermissions GetPermission() const { return FPermissions; }
    // The rights of the loaded file (those of the record kept), at the
    // file's own level; not enabled.
    TqzPDPermissions GetPermissions();
    static filters::TqzUserPermissions MapUserpermissions(const TqzPDPermissions& permissions);
    // Records the password; with `wanted.Enable` the next save encrypts
    // anew at `wanted.Level` with its passwords and rights. Without it, a
    // document loaded encrypted is saved with its own encryption.
    void Authorize(const TqzPDPermissions& wanted, const std::string& password);
    bool GetIsEncrypted() const { return FIsEncrypted; }
    void SetIsEncrypted(bool value) { FIsEncrypted = value; }
    bool GetIsOwner() const;
    // The base document; none while unloaded.
    TqzPDBaseDoc* GetBaseDoc() const { return FBaseDoc.get(); }
    // The last object number in use; every new indirect object of the model
    // takes this plus one and stores it back.
    int32_t GetLastObjectNumber() const;
    void SetLastObjectNumber(int32_t value);
    const std::string& GetPassword() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    int32_t GetTries() const { return FTries; }
    void SetTries(int32_t value) { FTries = value; }

    // ---- pages (through the catalog's page tree; ExBadRootObj while unloaded) ----
    TqzPDPage* GetPage(int32_t index);
    int32_t GetPageCount();
    core::TqzPDBaseObject* GetPageBaseObject(int32_t pageNumber);
    TqzPDPage* GetPageByIndRef(core::TqzPDBaseObject* pageRef);
    // Deleting pages also removes what led to them (RemoveDestinationsTo).
    void DeletePage(int32_t pageNumber);
    void DeletePages(int32_t firstPage, int32_t lastPage);
    // After pages went, nothing is left pointing at them: outline items keep
    // their place and title but lose a destination (/Dest, or a go-to /A)
    // that leads to one; link annotations that lead to one are removed from
    // the remaining pages, and so is an /OpenAction; named destinations of
    // them are removed from /Dests and the /Names tree. A destination that
    // gives its page by index is moved to the page's new index. `pages` are
    // the object numbers of the pages gone, `oldIndexes` their 0-based
    // positions before, in ascending order. Names a document does not define
    // are left as they are.
    void RemoveDestinationsTo(const std::unordered_set<uint32_t>& pages, const std::vector<int32_t>& oldIndexes);
    void MovePage(int32_t moveToAfterPage, int32_t pageToMove);
    void ReplacePages(int32_t startPage, TqzPDDocument& sourceDoc, int32_t sourceStartPage,
                      int32_t numOfPages, bool mergeTextAnnots);
    void RequestPages(int32_t startPage, int32_t numOfPages);
    // The same; the handler is kept and not called.
    void RequestPages(int32_t startPage, int32_t numOfPages, const TqzRequestPagesEvent& requestPagesEvent);
    const TqzRequestPagesEvent& GetOnPageRequest() const { return FPageRequestEvent; }
    void SetOnPageRequest(TqzRequestPagesEvent value) { FPageRequestEvent = std::move(value); }
    // Kept for the caller and handed back; the model does not call it.
    const TqzPDAuthorizeDocEvent& GetAuthorizeEvent() const { return FAuthorizeEvent; }
    void SetAuthorizeEvent(TqzPDAuthorizeDocEvent value) { FAuthorizeEvent = std::move(value); }
    void InsertPages(int32_t afterPage, TqzPDDocument& sourceDoc, int32_t sourceStartPage,
                     int32_t numOfPages, TqzPageInsertFlages insertFlags);
    void AppendPages(TqzPDDocument& sourceDoc, int32_t sourceStartPage, int32_t numOfPages,
                     TqzPageInsertFlages insertFlags);
    void MergeDocs(TqzPDDocument& sourceDoc, TqzPageInsertFlages insertFlags);
    // The page tree's StitchPages and StitchPagesSideBySide (PageStitch.h).
    void Stitch(int32_t stitchToPage, int32_t stitchFromPage);
    void StitchPagesSideBySide(int32_t stitchToPage, int32_t stitchFromPage);
    // What merges into this document know of its names between insertions
    // (CatalogMerge), made on first need; owned here until forgotten.
    TqzMergedNames& GetMergedNames();
    bool HasMergedNames() const { return FMergedNames != nullptr; }
    void ForgetMergedNames();
    // Each insertion leaves the document whole: the named destinations and
    // attached files it brings are in the name trees when it returns. While a
    // batch is open they wait (GetMergedNames) and the trees are written once,
    // when the last batch closes with `write` or the document is saved, so
    // that merging many files costs what each brings. While a batch is open
    // a failure reading this document's own file names the file (the merge
    // reads it for what it joins to, and would otherwise name the file being
    // inserted).
    void OpenMergeBatch();
    void CloseMergeBatch(bool write);
    bool InMergeBatch() const { return FMergeBatches > 0; }

    // ---- catalog and document information ----
    // The catalog element; none while unloaded.
    TqzPDCatalog* GetCatalog() const;
    // The outline root, and a new first outline item (TqzPDCatalog).
    TqzPDBookmark* GetBookmarkRoot();
    TqzPDBookmark* CreateBookmarkRoot(const std::string& title, TqzPDDestination* destination,
                                      const TqzPDOutlineFlag& outlineFlag);
    TqzPDBookmark* CreateBookmarkRoot(const std::string& title, TqzPDAction* action,
                                      const TqzPDOutlineFlag& outlineFlag);
    // Document-level actions through the catalog; nothing without one.
    void AddAction(TqzPDAction& action, TqzDocActionTrigger triggerType);
    void RemoveAction(TqzDocActionTrigger triggerType);
    TqzPDLayoutMode GetLayoutMode();
    void SetLayoutMode(TqzPDLayoutMode mode);
    TqzPDPageMode GetPageMode();
    void SetPageMode(TqzPDPageMode mode);
    TqzPDViewerPref* GetViewerPref();
    void SetXMPMetadata(const std::string& metadata);
    // Made on first request over this model and its catalog.
    TqzPDDocInfo* GetDocInfo();
    const std::string& GetFileName() const { return FFileName; }
    const std::string& GetCMapPath() const { return FCMapPath; }
    void SetCMapPath(const std::string& value) { FCMapPath = value; }
    // What the content layer keeps for the whole loaded model (the glyphs
    // recorded for the fonts it wrote); dropped with the model.
    core::TqzObject* GetContentState() const { return FContentState.get(); }
    void SetContentState(std::unique_ptr<core::TqzObject> value) { FContentState = std::move(value); }
    // The one store of the annotation and field elements made over this
    // model's dictionaries: it owns them until the model is dropped, and
    // every list (a page's annotations, the form's fields) only points at
    // them. Returns the element, borrowed.
    core::TqzPDElement* AdoptElement(std::unique_ptr<core::TqzPDElement> element);
    // The files attached by annotations inserted into this model.
    std::vector<TqzFileSpecEntry>& GetFileSpecList() { return FFileSpecList; }
    // Kept for the content layer and the caller; the model's own operations
    // neither fill nor read them.
    std::vector<std::unique_ptr<core::TqzObject>>& GetInlineObjList() { return FInlineObjList; }
    const std::string& GetCMapDict() const { return FCMapDict; }
    void SetCMapDict(const std::string& value) { FCMapDict = value; }
    bool GetEmbedFonts() const { return FEmbedFonts; }
    void SetEmbedFonts(bool value) { FEmbedFonts = value; }
    // One line per font installed on the system: its name without blanks,
    // "=", its name.
    static std::vector<std::string> GetFonts();
    bool GetUseDualEMFPlus() const { return FUseDualEMFPlus; }
    void SetUseDualEMFPlus(bool value) { FUseDualEMFPlus = value; }

    // ---- metadata, FDF and signatures ----
    // The catalog's /Metadata text, kept in FMetadata; empty when there is
    // none or it cannot be read.
    std::string GetXMPMetadata();
    // Writes the field values as an FDF file (the forms layer's export).
    bool ExportToFDF(const std::filesystem::path& fdfDocumentPath);
    int32_t GetSignatureCount();
    int32_t GetSignatureFieldCount();
    bool GetIsSigned();
    // ---- attached files (EmbeddedFiles.cpp) ----
    // A new list of the files of /Names /EmbeddedFiles (the whole tree) that
    // have an embedded stream: each item the file's name (else its tree key,
    // else a running number 1, 2, ...), its object the TqzPDFileSpec, owned
    // by the list. core::ExLimitExceeded for a tree a document never needs.
    std::unique_ptr<core::TqzWideStringList> GetEmbeddedFileNames();
    // Saves those files into the folder `directory` (UTF-8), each under the
    // last component of its name and never over an existing file (see
    // TqzAttachmentSaver). Errors of the file system pass through; files
    // written before stay.
    void SaveEmbeddedFiles(const std::string& directory);
    // The same for the files of every page's file-attachment annotations.
    void SaveAttachments(const std::string& directory);
    // Writes the file of the page's GetAttachment(`attachmentIndex`)
    // (0-based) of page `pageIndex` (1-based) into `stream`, which then holds
    // only it; returns the bytes written, 0 (the stream untouched) when there
    // is no such attachment or it carries no file. core::ExLimitExceeded
    // beyond kMaxSavedFileBytes.
    int64_t SaveAttachments(platform::Stream& stream, int32_t pageIndex, int32_t attachmentIndex);

    // ---- form fields ----
    // The field element of a field or widget dictionary: the field whose
    // dictionary it is, else the field of its /Parent (the catalog's
    // GetAcroFormField); none otherwise, and none while unloaded.
    core::TqzPDElement* GetFormFieldByRef(core::TqzPDBaseObject* fieldOrWidget);
    // Tab order is not modelled: none.
    core::TqzPDElement* GetFormFieldByTabOrder(int32_t /*pageNumber*/, int32_t /*tabOrder*/) { return nullptr; }

    // ---- document information, identifiers, trapping ----
    // The two strings of the trailer's /ID, as stored; both left as they
    // are when the file has none.
    void GetDocID(std::string& instanceId, std::string& permanentId);
    // The information entry `infoKey` (Author, Title, ...; TqzPDDocInfo's
    // GetInfo and SetDocInfo); nothing while unloaded.
    void GetInfo(std::string_view infoKey, std::string& value);
    void SetDocInfo(std::string_view infoKey, const std::string& value);
    // /Trapped of the information dictionary (the name True, False or
    // Unknown, or a Boolean as older writers put it); trapUnknown when absent.
    TqzPDTrapped GetTrapped();
    void SetTrapped(TqzPDTrapped value);

    // ---- open action ----
    // The action of /OpenAction when it is an action dictionary (MakeAction;
    // the caller owns it); none for a destination or without one.
    std::unique_ptr<TqzPDAction> GetOpenAction();
    // /OpenAction := the action's dictionary (the catalog's AddAction).
    void SetOpenAction(TqzPDAction& action);
    void RemoveOpenAction();

    // ---- page labels (PageLabels.cpp; pages 1-based) ----
    // The label of the page; left as it is when the document has no labels
    // for it.
    void GetLabelForPage(int32_t pageNumber, std::string& label);
    // The first page whose label is `label`; 0 when none is.
    int32_t FindPageNumForLabel(const std::string& label);
    // The label dictionary of the range that starts at `firstPage`; none
    // when no range starts there.
    core::TqzPDDictionary* GetPageLabel(int32_t firstPage);
    // A range of labels from `firstPage` on, replacing one that started
    // there: `prefix` (UTF-8) and the numbers from `firstNumber` in `style`.
    // core::ExLimitExceeded for a page outside the document.
    void SetPageLabel(int32_t firstPage, TqzPDPageLabelStyle style, const std::string& prefix,
                      int32_t firstNumber);
    // Removes the range that starts at `firstPage`; its pages then continue
    // the range before them.
    void RemovePageLabel(int32_t firstPage);

    // ---- optional content and threads ----
    // Whether the catalog has /OCProperties, and the number of its /OCGs.
    bool HasOC();
    int32_t GetNumOCGs();
    // Optional content is not flattened here: false, nothing changed.
    bool FlattenOC() const { return false; }
    // The length of the catalog's /Threads array, and its thread
    // dictionaries (0-based; none outside it).
    int32_t GetNumThreads();
    core::TqzPDDictionary* GetThread(int32_t index);

    // ---- operations with a fixed answer: the model has no part that does them ----
    void AddThread() {}
    void RemoveThread(int32_t /*index*/) {}
    void AddThumbnails() {}
    void DeleteThumbs() {}
    void AddWatermarkFromPage(TqzPDDocument& /*sourceDoc*/, int32_t /*sourcePage*/, const std::string& /*pageRange*/) {}
    void AddWatermarkFromText(const std::string& /*text*/, const std::string& /*pageRange*/) {}
    void GetOCGs(std::vector<core::TqzPDDictionary*>& /*groups*/) {}
    void ReplaceOCG(core::TqzPDDictionary* /*oldGroup*/, core::TqzPDDictionary* /*newGroup*/) {}
    core::TqzPDDictionary* GetOCConfig() { return nullptr; }
    core::TqzObject* GetOCContext() { return nullptr; }
    void EnumOCConfigs(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumOCGs(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumColorSpaceResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumProcSetResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumXObjectResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumLoadedFonts(const TqzPDEnumObjectEvent& /*handler*/) {}
    TqzPDNameTree* CreateNameTree(TqzPDNameTreeType /*treeType*/) { return nullptr; }
    TqzPDNameTree* GetNameTree(TqzPDNameTreeType /*treeType*/) { return nullptr; }
    void RemoveNameTree(TqzPDNameTreeType /*treeType*/) {}
    core::TqzObject* CreateTextSelect(int32_t /*pageNumber*/) { return nullptr; }
    // Notes are not carried between documents here: nothing is imported.
    bool ImportNotes(TqzPDDocument& /*sourceDoc*/, const TqzPDColorValue& /*color*/) { return false; }
    bool ImportNotes(TqzPDDocument& /*sourceDoc*/, const TqzPDAnnotImportFilterEvent& /*filter*/) { return false; }
    TqzPDDocument* ExportNotes() { return nullptr; }
    TqzPDDocument* ExportSomeNotes(const TqzPDAnnotImportFilterEvent& /*filter*/) { return nullptr; }
    // XMP properties are the component's (its metadata operations); here
    // outputs stay as they are and nothing is written.
    void GetXMPMetadataProperty(const std::string& /*nameSpace*/, const std::string& /*path*/,
                                std::string& /*value*/) {}
    void SetXMPMetadataProperty(const std::string& /*nameSpace*/, const std::string& /*namespacePrefix*/,
                                const std::string& /*path*/, const std::string& /*value*/) {}
    void GetXMPMetadataArrayItem(const std::string& /*nameSpace*/, const std::string& /*path*/,
                                 int32_t /*index*/, std::string& /*value*/) {}
    void SetXMPMetadataArrayItem(const std::string& /*nameSpace*/, const std::string& /*namespacePrefix*/,
                                 const std::string& /*path*/, int32_t /*index*/, const std::string& /*value*/) {}
    int32_t CountXMPMetadataArrayItems(const std::string& /*nameSpace*/, const std::string& /*path*/) {
        return 0;
    }
    void GetMergedXMPKeywords(std::string& /*keywords*/) {}
    void MergeXMPKeywords() {}

private:
    void LoadFromStream(std::shared_ptr<platform::Stream> stream, bool freeStream);
    // Drops everything made over the base document.
    void DropModel();
    TqzPDCatalog& RequireCatalog() const;
    // The object numbers of the pages, in page order.
    std::vector<uint32_t> PageObjectNumbers();
    // Runs a deletion of pages, then removes what led to the pages it took.
    void DeleteAndPrune(const std::function<void()>& deletion);

    std::unique_ptr<TqzPDBaseDoc> FBaseDoc;
    std::unique_ptr<TqzPDCatalog> FCatalog;
    TqzPDVersion FVersion = TqzPDVersion::v10;
    std::string FFileName;
    std::shared_ptr<platform::Stream> FStream;
    std::unique_ptr<TqzPDDocInfo> FDocInfo;
    bool FFreeStream = false;
    std::string FPassword;
    int32_t FTries = 1;
    TqzPDPermissions FPermissions;
    std::unique_ptr<filters::TqzEncryptionSettings> FUserEncryptionSettings;
    bool FIsEncrypted = false;
    std::string FCMapPath = "./CMAPS/";
    bool FUseDualEMFPlus = true;
    std::shared_ptr<platform::MemoryStream> FBlankDocStrm;
    std::unique_ptr<TqzMergedNames> FMergedNames;
    int32_t FMergeBatches = 0;
    std::unique_ptr<core::TqzObject> FContentState;
    std::vector<std::unique_ptr<core::TqzPDElement>> FElementStore;
    std::vector<TqzFileSpecEntry> FFileSpecList;
    // The last XMP text GetXMPMetadata read.
    std::string FMetadata;
    std::vector<std::unique_ptr<core::TqzObject>> FInlineObjList;
    std::string FCMapDict;
    bool FEmbedFonts = false;
    TqzPDAuthorizeDocEvent FAuthorizeEvent;
    TqzRequestPagesEvent FPageRequestEvent;
};

}  // namespace qz::document
