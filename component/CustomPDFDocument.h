#pragma once
// TqzCustomPDFDocument: the non-visual document component through which an
// application loads, merges and saves PDF documents. It wraps one document
// model, made on first need.
//
// Ownership. The component owns (shares, when it took the model over from
// another component) its document model; the stream it loaded from (a file
// opened for reading, or its own memory copy of a caller's stream); the
// output file while saving; and the temporary components that hold the
// sources of a merge. Merged pages share stream data with those sources, so
// they live until Reset, the next load or destruction, also after a save:
// a second save of the same document reads them again. Linked controls,
// the settings dialog and the opener are borrowed and must outlive the
// component (or be unregistered / replaced first).
//
// States. No model; a model without a document (after Reset or a load that
// failed or was given up); loaded. Every operation that needs a document
// checks for one with a catalog, and every load first releases everything
// the previous document left.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "component/ActionWrappers.h"
#include "component/ComponentServices.h"
#include "component/ComponentTypes.h"
#include "component/DocumentSettings.h"
#include "component/FormFieldTypes.h"
#include "component/MergeReadAhead.h"
#include "component/OutlineWrappers.h"
#include "component/PDFBaseComponent.h"
#include "component/PageRange.h"
#include "component/PageTypes.h"
#include "component/WatermarkTemplates.h"
#include "content/fonts/PD8bitFont.h"
#include "core/PDFUtils.h"
#include "document/PDDocument.h"
#include "filters/EncryptionSettings.h"
#include "platform/Streams.h"
#include "platform/XmlDocument.h"

namespace qz::document {
class TqzObjectCopier;
}  // namespace qz::document

namespace qz::forms {
class TqzPDFormField;
}  // namespace qz::forms

namespace qz::component {

using TqzPDFEncryptionSettings = filters::published::TqzPDFEncryptionSettings;

class TqzCustomPDFDocument;

// One entry of the object-list form of MergeDocs: a stream holding a PDF
// file, another component, or anything else (skipped). Borrowed.
using TqzMergeEntry = std::variant<std::monostate, platform::Stream*, TqzCustomPDFDocument*>;

class TqzCustomPDFDocument : public TqzPDFBaseComponent {
public:
    // ---- events (raised only when assigned) ----
    using TqzOperationProgressEvent =
        std::function<void(TqzCustomPDFDocument* sender, TqzOperation operation, int32_t currentCount,
                           int32_t totalCount)>;
    using TqzStatusMessageEvent = std::function<void(TqzCustomPDFDocument* sender, const std::string& statMsg)>;
    using TqzIOProgressEvent = std::function<void(TqzCustomPDFDocument* sender, int32_t percentage)>;
    using TqzWarningEvent = std::function<void(TqzCustomPDFDocument* sender, const std::string& warning)>;
    using TqzPasswordEvent =
        std::function<void(TqzCustomPDFDocument* sender, std::string& password, bool& continueLoading, int32_t tries)>;
    using TqzNotifyEvent = std::function<void(TqzCustomPDFDocument* sender)>;
    using TqzRenameFieldEvent =
        std::function<void(TqzCustomPDFDocument* sender, const std::string& oldFieldName, std::string& newFieldName,
                           int32_t pageNumber, bool& rename)>;

    TqzOperationProgressEvent OnOperationProgress;
    TqzStatusMessageEvent OnStatusMessage;
    TqzIOProgressEvent OnIOProgress;  // never raised
    TqzWarningEvent OnWarning;        // never raised
    TqzRenameFieldEvent OnRenameField;  // never raised
    TqzPasswordEvent OnPassword;
    TqzNotifyEvent OnBeginRead;
    TqzNotifyEvent OnEndRead;

    // A component with its default properties, no model and no document.
    TqzCustomPDFDocument();
    // Tells the linked controls (kDocumentSavedMessage), then frees the
    // model, the merge sources and the streams.
    ~TqzCustomPDFDocument() override;

    // ---- core ----
    // Releases the document, its streams and merge sources; keeps the
    // properties, events, linked controls and the Encryption settings.
    void Reset();
    // Duplicates allowed; the control is borrowed.
    void RegisterLinkedControl(TqzLinkedControl* control);
    // Removes the control's first entry; EListError when it has none.
    void UnRegisterLinkedControl(TqzLinkedControl* control);
    // Tells every linked control, the last registered first.
    void DoDocumentChanged(uint32_t message);
    // MurmurHash2 of the loaded stream, computed once per load; 0 unloaded.
    uint32_t GetDocumentHash();
    // The model's CMap folder; the default one while there is no model.
    std::string GetCMapPath() const;
    void SetCMapPath(const std::string& value);
    // The save chooses how what it writes is compressed: streams written
    // anew are Flate-compressed, unchanged encoded streams are copied as they
    // are. A choice made here would have nothing to act on: these change
    // nothing.
    void CompressDocument(TqzCompressionFilter /*compressionType*/, TqzCompressionLevel /*compressionLevel*/) {}
    void DecompressDocument() {}

    // ---- loading ----
    // EFileNotFound (before anything changes) when the file does not exist;
    // otherwise releases the earlier document and loads the file, which stays
    // open for reading. True when loaded, False when the password handler
    // gave up. Without a handler a refused password raises the model's
    // ExPasswordRequired; after any exception the component holds no document.
    bool LoadFromFile(const std::filesystem::path& fileName, const std::string& password);
    // As LoadFromFile, from a copy of the whole of `stream` (from its start):
    // the caller's stream is not used again.
    bool LoadFromStream(platform::Stream& stream, const std::string& password);
    // Asks the password handler when `forDocOpen`, counts the attempt, and
    // copies the Encryption settings into the permission record used on save.
    void Authorize(bool forDocOpen);
    // After loading an encrypted file, the Encryption settings report its
    // level and rights (and, to its owner, its passwords). A save keeps the
    // file's own encryption (its handler values, key and identifier) while
    // they stay so or are turned off; settings changed after the load
    // encrypt the output anew as asked (a full save only).
    bool KeepsFileEncryption() const;

    // ---- merging ----
    // Merges the PDF files named in `docList`, in list order, after the
    // pages already loaded; an unloaded component loads the first file
    // itself. A source that cannot be loaded or inserted ends the merge with
    // EMergeError naming it (the cause nested); the pages merged before it
    // stay. An empty list does nothing. With moIncludeOutlines the outline
    // of every merged file follows its pages (see OnBookmarkMerge).
    void MergeDocs(const std::vector<std::string>& docList);
    // The object-list form: entries are merged from the last to the first,
    // each before the pages already there, so the result is in list order
    // followed by the component's own earlier pages; with moIncludeOutlines
    // so are the outline items.
    void MergeDocs(const std::vector<TqzMergeEntry>& docList);
    // Which files the file-name form reads ahead, on a thread of its own,
    // while the file before is inserted (LargeFiles unless set). The result
    // is the same whichever.
    TqzReadAhead GetReadAhead() const { return FReadAhead; }
    void SetReadAhead(TqzReadAhead value) { FReadAhead = value; }

    // ---- saving ----
    // Writes the document to a new file beside `fileName` and puts it in
    // place only when complete (an existing file is left as it was after any
    // failure or a cancelled settings dialog). ENoDocumentError without a
    // document; EFileOpenError "Could not create file" when the folder cannot
    // take the file. With `autoReload` the saved file is loaded again.
    void SaveToFile(const std::filesystem::path& fileName, bool aIncremental, bool autoReload);
    void SaveToFile(const std::filesystem::path& fileName, TqzNeedAppearanceState needAppearance);
    void SaveToStream(platform::Stream& stream, bool aIncremental);
    void SaveToStream(platform::Stream& stream, TqzNeedAppearanceState needAppearance);
    // Writes the document back to the file it was loaded from (or, with
    // `autoReload`, reloads a stream-loaded one from its saved form).
    void SaveChanges(bool autoReload);
    // The core of every save into a stream; False when the settings dialog
    // was cancelled (nothing written).
    bool SaveDoc(platform::Stream& stream, const document::TqzPDSaveFlags& flags);
    // Shows the settings dialog; its modal result.
    int32_t InvokeSetupDialog();

    // ---- pages ----
    // The model's page count while loaded, else 0.
    int32_t GetPageCount();
    // Page ranges are texts for GetPages (PageRange.h). Every operation
    // parses its range and checks its page numbers before it changes
    // anything: a bad one raises EInvalidPageError and leaves every document
    // as it was. Those that change this document raise ENoDocumentError
    // while it holds none (never loaded, reset, or saved).
    //
    // Deletes the listed pages: each once, whatever the order or repeats of
    // the list; "%d pages deleted" with their number.
    void DeletePages(const std::string& pageRange);
    // Moves page `pageToMove` so that it becomes page `moveToPageNumber`.
    void MovePage(int32_t pageToMove, int32_t moveToPageNumber);
    // Sets (does not add to) the rotation of the listed pages.
    void RotatePages(const std::string& pageRange, TqzRotationAngle angle);
    // Empties `document` and gives it copies of the listed pages of this
    // one, in list order. The copies hold the stream data they share with
    // this document: either component may go first.
    void ExtractPagesTo(TqzCustomPDFDocument& document, const std::string& pageRange);
    // The same into a new file, written at once.
    void ExtractPagesTo(const std::filesystem::path& fileName, const std::string& pageRange);
    // Appends copies of the listed pages of `document`, or of a file (kept
    // open until the next save). A component without a document starts from
    // an empty one.
    void AppendPagesFrom(TqzCustomPDFDocument& document, const std::string& pageRange);
    void AppendPagesFrom(const std::filesystem::path& fileName, const std::string& pageRange);
    // Inserts copies of the listed pages, in list order, after page
    // `insertAfterPage` (0: in front); sources kept as for AppendPagesFrom.
    void InsertPagesFrom(TqzCustomPDFDocument& document, const std::string& pages, int32_t insertAfterPage);
    void InsertPagesFrom(const std::filesystem::path& fileName, const std::string& pages, int32_t insertAfterPage);
    // Page geometry. Page numbers outside 1 to the page count raise
    // EInvalidPageError; without a document the getters give zeros (the
    // rotation -1). A page without the box gives a zero rectangle.
    core::TqzRect GetPageMediaBox(int32_t pageNo);
    core::TqzRect GetPageMediaBox(TqzMeasurementUnit unit, int32_t pageNo);
    core::TqzRect GetPageCropBox(int32_t pageNo, TqzMeasurementUnit unit);
    // In degrees, 0 to 359.
    int32_t GetPageRotate(int32_t pageNo);
    // The visible size (crop box, else media box, else Letter), width and
    // height swapped on pages turned a quarter.
    TqzPageSize GetPageSize(int32_t pageNo, TqzMeasurementUnit unit);
    // Rectangles in MeasurementUnit. A page without the box is given one.
    void SetPageCropBox(const std::string& pageRange, const core::TqzRect& cropRect);
    void SetPageMediaBox(const std::string& pageRange, const core::TqzRect& pageRect);
    // `duration` in seconds.
    void SetPageTransitionEffect(const std::string& pageRange, float duration, TqzTransitionEffect effect);

    // ---- outlines (OutlineWrappers.h) ----
    // Raised for each merged source while MergeOptions holds
    // moIncludeOutlines, before its outline is merged. The handler may change
    // the four: a non-empty title puts the source's outline under one new
    // top-level item with that title, action (a go-to action's page number
    // is a page of that source) and attribute. Whatever the two pointers
    // hold afterwards is the component's and freed after the source.
    using TqzBookmarkMergeEvent =
        std::function<void(TqzCustomPDFDocument* sender, std::string& FileName, std::string& BookmarkTitle,
                           std::unique_ptr<TqzPDFAction>& PDFAction,
                           std::unique_ptr<TqzBookmarkAttribute>& BookMarkAttribute)>;
    TqzBookmarkMergeEvent OnBookmarkMerge;

    // The wrapper of the outline root, kept until the document changes;
    // none without a document. A document without outline gets an empty one.
    TqzPDFOutline* GetBookmarkRoot();
    // The first item titled `ATitle` (ignoring case), depth first from the
    // root as far as `ADepth` reaches.
    TqzPDFOutline* GetBookmark(const std::string& ATitle, TqzBookmarkTraversalDepth ADepth);
    // Every title, depth first, each item before its children; one entry of
    // a single blank when the outline has no item.
    std::vector<std::string> GetBookMarkAsString();
    // The outline as plain nodes; one node titled with a single blank when it
    // has no item.
    std::vector<TqzBookmarkNode> GetBookMarks();
    // What a go-to action is written as: a new model action whose
    // destination has the action's numbers in points (the zoom of dtXYZ
    // kept) and, for a local one, the page of its page number. The caller's
    // action is left as it is, so adding it again gives the same. None for
    // other kinds, without a document, and for a page that does not exist.
    std::unique_ptr<document::TqzPDAction> AddDestination(TqzPDFAction& Action);
    // AddDestination for an action about to be written into the document: a
    // local go-to whose page the document lacks raises EInvalidPageError,
    // since it would be written leading nowhere.
    std::unique_ptr<document::TqzPDAction> AddCheckedDestination(TqzPDFAction& Action);
    // An outline item is removed through its wrapper (TqzPDFOutline's
    // DeleteChild, DeleteNext and DeletePrev); this form names no item and
    // removes nothing.
    void RemoveBookmark() {}
    // Page `pageNo` of the document; none outside it or without a document.
    document::TqzPDPage* PageOfNumber(int32_t pageNo);

    // ---- stamping (WatermarkTemplates.h) ----
    // Asked for the value of every placeholder <%Name%> of a watermark text
    // other than the built-in ones; Value starts empty.
    using TqzOnCalcVariablesEvent = std::function<void(TqzCustomPDFDocument* sender, const std::u16string& Variable,
                                                       std::u16string& Value, int32_t PageNo)>;
    TqzOnCalcVariablesEvent OnCalcVariables;

    // Stamps the template on each listed page, in the order of the range
    // (every page for the first form). Without a document nothing happens.
    // The range, the template and every page's placement are checked first:
    // EInvalidPageError for a bad range, content::ExInvalidDrawing for a
    // template that cannot be drawn (no image, a font size or coordinate out
    // of range, text too long, fewer than 3 polygon sides); then no page
    // has changed. Shapes are drawn over the page contents.
    void InsertWatermark(const TqzWatermarkTemplate& Template);
    void InsertWatermark(const TqzWatermarkTemplate& Template, const std::string& PageRange);
    // One template on one page, checked as above; EInvalidPageError for a
    // page that does not exist. Shapes go into the page's current drawing
    // stream (an overlay when it has none).
    void AddTextWaterMark(const TqzTextWatermarkTemplate& Template, int32_t PageNo);
    void AddImageWaterMark(const TqzImageWatermarkTemplate& Template, int32_t PageNo);
    void AddLineWaterMark(const TqzLineWatermarkTemplate& Template, int32_t PageNo);
    void AddRectangleWaterMark(const TqzRectangleWatermarkTemplate& Template, int32_t PageNo);
    void AddCircleWaterMark(const TqzCircleWaterMarkTemplate& Template, int32_t PageNo);
    void AddEllipseWaterMark(const TqzEllipseWaterMarkTemplate& Template, int32_t PageNo);
    void AddPolygonWaterMark(const TqzPolygonWatermark& Template, int32_t PageNo);
    void AddCurveWaterMark(const TqzCurveWaterMarkTemplate& Template, int32_t PageNo);
    // `Text` with <%PageNo%>, <%TotPage%>, <%ShortDate%>, <%ShortTime%>,
    // <%LongDate%> and <%LongTime%> replaced (any case) for page `PageNo`,
    // then every other placeholder by what OnCalcVariables gives for it.
    // Dates are "yyyy-mm-dd" and "d Month yyyy", times "hh:nn" and
    // "hh:nn:ss", from the platform clock.
    std::u16string ReplacePlaceHolders(const std::u16string& Text, int32_t PageNo);
    // Splits 8-bit text at line feeds, carriage returns and CR LF pairs;
    // True when it held one. The last line is kept even when empty; an
    // empty text gives no lines.
    static bool ProcessControlStrings(std::string_view Text, std::vector<std::string>& Lines);
    // Paints `Rect` (in MeasurementUnit) of page `PageNo` with `Color`
    // (system colours resolved) over its contents and marks the page for
    // redrawing. EInvalidPageError for a page that does not exist; nothing
    // happens without a document.
    void MaskRect(int32_t PageNo, const TRect& Rect, platform::TColor Color);
    // Gives page `Page` a thumbnail of a bitmap or JPEG image (its RGB
    // samples); EInvalidPageError for a page that does not exist, and
    // content::ExInvalidDrawing for a graphic of another kind or without
    // pixels. Nothing happens without a document.
    void AddThumbnail(int32_t Page, const platform::Graphic* Image);
    // Item i becomes the thumbnail of page i + 1; stops at the first error.
    void AddThumbnail(const std::vector<const platform::Graphic*>& Images);
    // The pages marked for redrawing (index = page number); only grows.
    const std::vector<bool>& GetNeedsRedraw() const { return FNeedsRedraw; }
    bool GetFlag() const { return FFlag; }
    void SetFlag(bool value) { FFlag = value; }

    // ---- document settings (DocumentSettings.h, CustomPDFDocumentSettings.cpp) ----
    // The information wrapper over the document; none without one. The
    // same wrapper is handed out until the component ends, following each
    // new document.
    TqzPDFInfo* GetDocInfo();
    // The viewer preference wrapper, kept likewise; ENoDocumentError
    // without a document.
    TqzPDFViewerPreferences* GetViewerPreferences();
    // Without a document the getters give the first member and the setters
    // do nothing; a version outside the enumeration is ignored.
    TqzPDFVersion GetPDFVersion();
    void SetPDFVersion(TqzPDFVersion value);
    TqzPageLayout GetPageLayout();
    void SetPageLayout(TqzPageLayout value);
    TqzPageMode GetPageMode();
    void SetPageMode(TqzPageMode value);
    // The XMP packet (UTF-8 as stored); empty without a document or packet.
    std::string GetXMLMetaData();
    // A new XML document loaded from GetXMLMetaData, the caller's;
    // platform::Exception kUnableToLoadXml when it does not load (no packet,
    // or one that is not well-formed XML).
    std::unique_ptr<platform::XmlDocument> GetMetaDataXMLDocument();
    // ---- form fields (CustomPDFDocumentForms.cpp) ----
    // Field numbers count the fields of the whole document from 1: those of
    // page 1 in the page's field order, then page 2's, and so on. Names are
    // partial names (/T) as UTF-8 text, compared exactly; values are UTF-8.
    // Without a document each does nothing and answers 0, empty or none.
    //
    // Counts the fields of every page and keeps the count until Reset.
    int32_t GetFormFieldCount();
    // The number of the first field named `FieldName`; 0 when none is.
    int32_t GetFieldIndexOf(const std::string& FieldName);
    // One "name=value" line per field, in number order, once
    // GetFormFieldCount has counted a field; before that an empty list.
    // None without a document.
    std::optional<std::vector<std::string>> GetFormFieldValues();
    // For each "name=value" line, sets every field of that name to the value
    // of the first line with the name; a check box takes only one of its
    // two states. Acts once GetFormFieldCount has counted a field.
    void SetFormFields(const std::vector<std::string>& Data);
    // Removes field `FieldNo`; nothing when there is no such field.
    void RemoveFormField(int32_t FieldNo);
    // Removes the first field named `FieldName`, pages from the first, each
    // page's fields from the last; nothing when none is.
    void RemoveFormField(const std::string& FieldName);
    // The field's partial name, value and alternate name (/TU); empty when
    // there is no such field.
    std::string GetFormFieldName(int32_t FieldNo);
    std::string GetFormFieldValue(int32_t FieldNo);
    std::string GetFormFieldValue(const std::string& FieldName);
    std::string GetFormFieldDescription(int32_t FieldNo);
    std::string GetFormFieldDescription(const std::string& FieldName);
    // The option texts of a list box, combo box or radio button; none for
    // other kinds and missing fields.
    std::optional<std::vector<std::string>> GetFormFieldAllowedValues(int32_t FieldNo);
    std::optional<std::vector<std::string>> GetFormFieldAllowedValues(const std::string& FieldName);
    // The field's kind (ftText for a missing field) and read-only flag
    // (False for a missing field).
    TqzPDFFormFieldType GetFormFieldType(int32_t FieldNo);
    TqzPDFFormFieldType GetFormFieldType(const std::string& FieldName);
    bool IsFormFieldReadOnly(int32_t FieldNo);
    bool IsFormFieldReadOnly(const std::string& FieldName);
    // Set the field's value, partial name or read-only flag; EFieldNotFound
    // when there is no such field. OnRenameField is not raised.
    void SetFormFieldValue(int32_t FieldNo, const std::string& Value);
    void SetFormFieldValue(const std::string& FieldName, const std::string& Value);
    void RenameFormField(int32_t FieldNo, const std::string& NewName);
    void RenameFormField(const std::string& FieldName, const std::string& NewName);
    void SetFormFieldReadOnly(int32_t FieldNo, bool Value);
    void SetFormFieldReadOnly(const std::string& FieldName, bool Value);

    // ---- properties ----
    bool GetOpenAfterSave() const { return FOpenAfterSave; }
    void SetOpenAfterSave(bool value) { FOpenAfterSave = value; }
    TqzMergeOptions GetMergeOptions() const { return FMergeOptions; }
    void SetMergeOptions(TqzMergeOptions value) { FMergeOptions = value; }
    TqzMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
    void SetMeasurementUnit(TqzMeasurementUnit value) { FMeasurementUnit = value; }
    bool GetIsLoaded() const { return FIsLoaded; }
    bool GetIsEncrypted() const { return FIsEncrypted; }
    const std::string& GetFileName() const { return FFilename; }
    // A non-empty name is stored and loaded with an empty password; an empty
    // one only clears the name.
    void SetFileName(const std::string& value);
    int64_t GetFileSize() const { return FFileSize; }
    const std::string& GetWorkFileName() const { return FWorkFilename; }
    void SetWorkFileName(const std::string& value) { FWorkFilename = value; }
    // The model's owner flag while loaded, else False.
    bool GetIsOwner() const;
    TqzPDFEncryptionSettings& GetEncryption() { return FEncryption; }
    const TqzPDFEncryptionSettings& GetEncryption() const { return FEncryption; }
    bool GetEMailAfterSave() const { return FEmailAfterSave; }
    void SetEMailAfterSave(bool value) { FEmailAfterSave = value; }
    TqzEMailInfo& GetEMailInfo() { return FEmailInfo; }
    // Copies the given settings.
    void SetEMailInfo(const TqzEMailInfo& value) { FEmailInfo = value; }
    bool GetShowSetupDialog() const { return FShowSetupDialog; }
    void SetShowSetupDialog(bool value) { FShowSetupDialog = value; }

    // ---- replaceable services (borrowed; null restores the default) ----
    void SetSettingsDialog(TqzSettingsDialog* dialog) { FSetupDialog = dialog; }
    void SetDocumentOpener(TqzDocumentOpener* opener) { FOpener = opener; }

    // ---- inspection ----
    // The model; none before an operation needed one.
    document::TqzPDDocument* GetPDDocument() const { return FPDDoc.get(); }
    // The temporary components holding merge sources.
    int32_t GetMergeObjectCount() const { return static_cast<int32_t>(FMergeObjectList.size()); }
    // The permission record the next save passes to the model.
    const document::TqzPDPermissions& GetPermissions() const { return FPermissions; }

private:
    // The model, made when missing.
    document::TqzPDDocument& Model();
    // A model that holds a document with a catalog.
    bool HasUsableDocument() const;
    // ENoDocumentError naming `operation` unless HasUsableDocument.
    void RequireDocument(const char* operation) const;
    // Loads FStream into the model, asking the password handler while it
    // lets the component try again. Releases FStream on any exception.
    bool LoadLoadedStream(const std::string& password);
    // Takes over another component's model (and its loaded stream).
    void TakeOverModel(TqzCustomPDFDocument& other, bool shared);
    // Runs one source of a merge; any failure becomes EMergeError naming it.
    template <class Step>
    void MergeSource(const std::string& source, Step&& step);
    // A new source component, or `read` (read ahead), kept with this one.
    TqzCustomPDFDocument& NewMergeSource(std::unique_ptr<TqzCustomPDFDocument> read = nullptr);
    // Lets go of the model of a merge source of our own once its pages are
    // inserted; the component stays in FMergeObjectList, empty.
    static void ReleaseInsertedSource(TqzCustomPDFDocument& source);
    // Lets go of what this document's reader keeps of its own file.
    void ReleaseOwnReads();
    // Reads `path` into `source` as a merge source's turn begins, on a
    // reading thread (TqzMergeReadAhead): the load (its cross-reference table
    // and page tree) and the check for pages, as its turn reads them first.
    // Without a password handler, a file that asks for a password is handed
    // back unread.
    static TqzMergeReadAhead::Read ReadMergeSource(const std::string& path,
                                                   std::unique_ptr<TqzCustomPDFDocument> source);
    // A component entry of a merge must be another one, holding a document.
    void RequireOtherComponent(const TqzCustomPDFDocument& other) const;
    // Raises ENoPageFound when the loaded file opened only through the repair
    // scan and no page was found.
    void RequirePagesOfRepairedFile();
    // Steps of a save into `stream` up to the model's write; False when the
    // settings dialog was cancelled.
    bool WriteDocument(platform::Stream& stream, const document::TqzPDSaveFlags& flags);
    // What follows every successful save.
    void FinishSave();
    static document::TqzPDSaveFlags SaveFlags(bool aIncremental);

    void Status(const std::string& text);
    void Progress(TqzOperation operation, int32_t current, int32_t total);

    // ---- outlines ----
    friend class TqzPDFOutline;
    struct OutlineCopy;
    // A document with a catalog to hold an outline.
    bool HasOutlineDocument() const { return HasUsableDocument(); }
    // `action` (go-to kind) prepared as AddDestination describes, leading to
    // `page` when it is a local one.
    std::unique_ptr<document::TqzPDAction> PreparedGoTo(TqzPDFGoToAction& action, document::TqzPDPage* page);
    // Inserts every page of `source` after page `afterPage`; with
    // moIncludeOutlines its outline follows (MergeBookMark), its event
    // naming `fileName`.
    void InsertSource(TqzCustomPDFDocument& source, int32_t afterPage, const std::string& fileName);
    // Copies TempDoc's outline into this one: its top-level items after the
    // existing ones (before them when `inFront`), or under one new item
    // titled `Title` when that is not empty. `copier` copied its pages.
    void MergeBookMark(TqzCustomPDFDocument& TempDoc, const std::string& Title, TqzPDFAction* APDFAction,
                       const TqzBookmarkAttribute* ABookmarkAttribute, document::TqzObjectCopier& copier,
                       bool inFront);
    // Copies the item chain from `Source` with its subtrees under `Target`
    // (before `copy`'s anchor when it has one); returns how many items of
    // the copy are visible under it.
    int64_t CreateTree(document::TqzPDBookmark& Source, TqzPDFOutline& Target, OutlineCopy& copy);
    // The entries of the source item `from` that the copy `to` takes: style,
    // colour and its target on the copied pages.
    static void CopyOutlineEntries(const core::TqzPDDictionary& from, core::TqzPDDictionary& to, OutlineCopy& copy);
    // The copy in this document of page `pageNo` of `source`, made by
    // `copier`; none when it was not copied.
    document::TqzPDPage* CopyOfSourcePage(TqzCustomPDFDocument& source, int32_t pageNo,
                                          document::TqzObjectCopier& copier);
    // /Count of the outline root, its visible items, after a merge added
    // items to it.
    void RecountOutlineRoot();

    std::unique_ptr<TqzPDFOutline> FOutlines;
    // The model FOutlines wraps: wrappers of another model are dropped.
    std::weak_ptr<document::TqzPDDocument> FOutlinesModel;
    // A merge added top-level items since the root was last counted.
    bool FOutlineRootStale = false;

    // Declared before the model: destroyed after it, since the merged model
    // shares their stream data.
    std::vector<std::unique_ptr<TqzCustomPDFDocument>> FMergeObjectList;
    std::shared_ptr<platform::Stream> FStream;

    // ---- pages: the sources of file appends and inserts (until the next
    // save, Reset, load or destruction), the template of an empty document,
    // and helpers ----
    std::vector<std::unique_ptr<TqzCustomPDFDocument>> FAppendPagesObjList;
    std::vector<std::unique_ptr<TqzCustomPDFDocument>> FInsertDocObjList;
    std::unique_ptr<platform::MemoryStream> FBlankDoc;
    // Loaded, with a catalog: what GetPageCount counts.
    bool HasLoadedDocument() const;
    // The model, or ENoDocumentError naming `operation`.
    document::TqzPDDocument& RequireLoadedDocument(const char* operation);
    // Loads the one-page template and deletes its page.
    void StartEmptyDocument();
    // A component holding `fileName`, asking this one's password handler.
    std::unique_ptr<TqzCustomPDFDocument> LoadPageSource(const std::filesystem::path& fileName);
    // Copies the listed pages of `source` after page `afterPage`, in list
    // order, reporting each listed page as `operation` progress of `reporter`.
    void CopyPages(document::TqzPDDocument& source, const TqzPageNumbers& pages, int32_t afterPage,
                   TqzCustomPDFDocument& reporter, TqzOperation operation);
    // Parses the range, then applies `change` to each listed page.
    template <class Change>
    void ChangePages(const char* operation, const std::string& pageRange, Change&& change);

    bool FSharedDocumentObj = false;
    TqzReadAhead FReadAhead = TqzReadAhead::LargeFiles;
    bool FAutoReload = false;
    std::vector<TqzLinkedControl*> FLinkedControls;
    uint32_t FHash = 0;
    bool FOpenAfterSave = false;
    TqzMergeOptions FMergeOptions;
    TqzMeasurementUnit FMeasurementUnit = TqzMeasurementUnit::muPixels;
    std::string FFilename;
    std::string FWorkFilename;
    bool FIsEncrypted = false;
    bool FIsLoaded = false;
    int64_t FFileSize = 0;
    TqzPDFEncryptionSettings FEncryption;
    // The Encryption settings as the load of an encrypted file reported them.
    std::optional<TqzPDFEncryptionSettings> FLoadedEncryption;
    // Fills the Encryption settings from the loaded encrypted file.
    void ReportFileEncryption(document::TqzPDDocument& model);
    TqzEMailInfo FEmailInfo;
    bool FEmailAfterSave = false;
    int32_t FFormFieldCount = 0;
    TqzSettingsDialog* FSetupDialog = nullptr;
    bool FShowSetupDialog = false;
    document::TqzPDPermissions FPermissions;
    std::string FPassword;
    int32_t FTries = 0;
    bool FContinue = true;
    bool FLoadedFromFile = false;
    std::string FOutputFilename;
    TqzDocumentOpener* FOpener = nullptr;

    std::shared_ptr<document::TqzPDDocument> FPDDoc;

    // ---- document settings ----
    // Before a save: where the document has an XMP packet, its title,
    // author, subject, keywords, creator, producer and dates are made those
    // of the information dictionary, so readers of either see the same.
    void SyncMetadataWithInfo();
    std::unique_ptr<TqzPDFInfo> FDocInfo;
    std::unique_ptr<TqzPDFViewerPreferences> FViewerPreferences;
    // ---- form fields ----
    // Where field `FieldNo` lies: its page and its position there (1-based);
    // False when no field has that number.
    bool LocateField(int32_t FieldNo, int32_t& page, int32_t& position);
    // Field `FieldNo`, or the first field of partial name `FieldName`; none
    // when there is none or no document.
    forms::TqzPDFormField* FieldOfNumber(int32_t FieldNo);
    forms::TqzPDFormField* FieldOfName(const std::string& FieldName);

    // ---- stamping ----
    friend class TqzExPDFDocument;
    // One page's part of a stamp, checked and ready to draw.
    using TqzStampStep = std::function<void()>;
    // Checks `Template` for `pages` (every placement included) and adds the
    // drawing of each page, in order, to `steps`; raises before adding any.
    void PlanStamp(const TqzWatermarkTemplate& Template, const TqzPageNumbers& pages, bool shapeOverlay,
                   std::vector<TqzStampStep>& steps);
    void PlanText(const TqzTextWatermarkTemplate& Template, const TqzPageNumbers& pages,
                  std::vector<TqzStampStep>& steps);
    void PlanImage(const TqzImageWatermarkTemplate& Template, const TqzPageNumbers& pages,
                   std::vector<TqzStampStep>& steps);
    // The page to stamp, EInvalidPageError when there is none.
    document::TqzPDPage& StampPage(int32_t pageNo);
    void StampOne(const TqzWatermarkTemplate& Template, int32_t PageNo);

    // The simple fonts made to measure text watermarks.
    std::vector<std::unique_ptr<content::TqzPD8bitFont>> FFontResourceList;
    std::vector<bool> FNeedsRedraw;
    // Text watermarks go to their X and Y plus (20, 18), unconverted.
    bool FFlag = false;
};

}  // namespace qz::component
