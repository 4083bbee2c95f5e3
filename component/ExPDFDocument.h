#pragma once
// TqzExPDFDocument: the component level that adds forms, annotations,
// attachments, signatures, metadata, fonts, page stitching and text output.

#include <functional>
#include <memory>
#include <string>

#include "component/AnnotationWrappers.h"
#include "component/CustomPDFDocument.h"
#include "component/DocumentActions.h"
#include "component/FontWrappers.h"
#include "component/FormField.h"
#include "component/FormFieldWrappers.h"
#include "component/SignatureWrappers.h"
#include "platform/Fonts.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzWideStringList;
}  // namespace qz::core

namespace qz::component {

class TqzExPDFDocument : public TqzCustomPDFDocument {
public:
    // Writes `HTMLStr` at (XPos, YPos) in MeasurementUnit on the pages of
    // the range (every page for the second form), over their contents. Text
    // runs stand side by side on one line; the tags <B>, <I>, <U>, <S> and
    // <FONT SIZE= COLOR= FACE= CHARSET=> and their closing tags change the
    // font (Arial 12 black to start with); any other tag is written as text.
    // The whole text and the range are checked before anything is drawn:
    // platform::EConvertError for a SIZE that is not a number,
    // EInvalidPageError for a bad range, content::ExInvalidDrawing for a
    // run that cannot be drawn. MeasurementUnit is the same afterwards.
    virtual void TextOut(const std::u16string& HTMLStr, const std::string& PageRange, double XPos, double YPos);
    virtual void TextOut(const std::u16string& HTMLStr, double XPos, double YPos);

    // ---- annotations (AnnotationWrappers.h) ----
    // Page numbers outside 1 to the page count raise EInvalidPageError.
    // Wrappers over the annotations of page `PageNum`, in the page's order,
    // widgets left out; none without a document.
    std::unique_ptr<TqzAnnotationList> GetAnnotations(int32_t PageNum);
    // Gives `Annot` the component's MeasurementUnit and writes a copy of it
    // into page `PageNumber` (a go-to link's destination taken from that unit
    // into points on the copy); the caller keeps `Annot`. A plain
    // TqzPDFAnnotation, or a wrapper without model annotation, is not
    // written. Nothing happens without a document. A link whose go-to leads
    // to no page of the document raises EInvalidPageError, writing nothing.
    void InsertAnnotation(TqzPDFAnnotation& Annot, int32_t PageNumber);
    void InsertFileAttachment(TqzPDFFileAttachment& AFile, int32_t PageNumber);
    // Takes annotation `AnnotIndex` (0-based, in the page's annotation list,
    // the order of GetAnnotations) out of the page, with its pop-up;
    // forms::EAnnotIndexError, before any change, for an index outside it.
    void RemoveAnnotation(int32_t PageIndex, int32_t AnnotIndex);
    // The same for the wrapper's annotation; nothing when the page does not
    // hold it.
    void RemoveAnnotation(int32_t PageIndex, TqzPDFAnnotation& AnnotObject);

    // ---- attachments (CustomPDFDocumentAttachments.cpp) ----
    // Asked for the name each file-attachment annotation is saved under:
    // AFileName is the attachment's file name (UTF-8); an empty ANewFileName
    // keeps it. Not assigned by default.
    using TqzChangeAttachmentNameEvent =
        std::function<void(TqzExPDFDocument* Sender, const std::string& AFileName, std::string& ANewFileName)>;
    TqzChangeAttachmentNameEvent OnAttachmentNameChange;
    // The names of the document's embedded files with their file
    // specifications (document::TqzPDDocument::GetEmbeddedFileNames); none
    // without a document.
    std::unique_ptr<core::TqzWideStringList> GetEmbeddedFileNames();
    // Saves the embedded files, then the file of every file-attachment
    // annotation, page by page, into the folder `APathName` (UTF-8). Only
    // the last component of a name is used; a name taken by an existing
    // file gets "_Copy" and a counter (report_Copy1.txt), a name with
    // nothing usable left a number. Errors of the file system pass through;
    // files written before stay. Nothing without a document.
    void SaveFileAttachmentTo(const std::string& APathName);

    // ---- signatures (SignatureWrappers.h, CustomPDFDocumentSign.cpp) ----
    // Adds a signature field named `FieldName` (when empty "Signature", or
    // "Signature_1", "Signature_2", ... when a field has that name) to
    // page `PageNumber`; the document is signed with the PFX file when it is
    // next saved, which is when the certificate is checked (a failure then
    // leaves no output). A visible field that shows the signer's name opens
    // the file now (forms::ExInvalidPassword "Invalid password!" for a file
    // or password that does not open, before anything changes). `FieldBounds` are in
    // MeasurementUnit, y from the page top; all four 0 (the short forms)
    // make an invisible signature. `TimeStamp` in days since 1899-12-30, 0
    // for none. `Font` null: Arial. EInvalidPageError for a page outside
    // the document, before anything changes; nothing without a document.
    void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, double TimeStamp,
                      const std::string& Reason, const std::string& Location, const std::string& ContactInfo,
                      int32_t PageNumber, const std::string& FieldName, const core::TqzRect& FieldBounds,
                      TqzDisplayTextOptions DisplayTextOptions, platform::TColor BackgroundColor,
                      const platform::PlatformFont* Font);
    void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, const std::string& Reason,
                      const std::string& Location, const std::string& ContactInfo, int32_t PageNumber,
                      const std::string& FieldName, const core::TqzRect& FieldBounds,
                      TqzDisplayTextOptions DisplayTextOptions, platform::TColor BackgroundColor,
                      const platform::PlatformFont* Font);
    void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, double TimeStamp,
                      const std::string& Reason, const std::string& Location, const std::string& ContactInfo,
                      int32_t PageNumber, const std::string& FieldName);
    void AddSignature(const std::string& PFXFileName, const std::string& PFXPassword, const std::string& Reason,
                      const std::string& Location, const std::string& ContactInfo, int32_t PageNumber,
                      const std::string& FieldName);
    // The form of the signatures AddSignature adds: sfPkcs7Detached (a
    // detached CMS message with SHA-256) unless set; sfPkcs7Sha1 signs the
    // SHA-1 digest, which validators flag as weak; sfX509RsaSha1 is made as
    // sfPkcs7Detached.
    TqzSigSubfilter GetSignatureSubFilter() const { return FSignatureSubFilter; }
    void SetSignatureSubFilter(TqzSigSubfilter value) { FSignatureSubFilter = value; }
    // The document's counts as its model gives them; 0 and False without a
    // document.
    int32_t GetSignatureCount();
    int32_t GetSignatureFieldCount();
    bool GetIsSigned();
    // The signature fields of the document, each once, in page order, each
    // page's in its field order; then, with page number 0, those of the
    // form that no page shows. Empty without a document.
    std::vector<std::unique_ptr<TqzPDFFormSignature>> GetSignatureFields();

    // ---- metadata (CustomPDFDocumentSettings.cpp) ----
    // Replaces the document's XMP packet by `AXMLMetaData` (UTF-8, stored
    // as it is); nothing without a document.
    void SetXMLMetadata(const std::string& AXMLMetaData);
    // Adds one property to the XMP packet (the empty packet when there is
    // none), escaped so the packet stays well formed; EXmpPropertyError for
    // a name that is not an XML name. Nothing without a document.
    void AddCustomPDFInfo(const TqzCustomPDFInfo& CustomDocInfo);
    // Adds a blank page of PageWidth by PageHeight (in MeasurementUnit) as
    // page APageNumber. A component holding no loaded document starts a new
    // empty one first. EInvalidPageError, before anything changes, for a
    // page number outside 1 to the page count plus one.
    void InsertBlankPageAt(int32_t APageNumber, double PageWidth, double PageHeight);
    // ---- form fields (CustomPDFDocumentForms.cpp, CustomPDFDocumentFlatten.cpp) ----
    // Field numbers as for GetFormFieldCount. Nothing happens, and no field
    // is handed out, without a document.
    //
    // Gives the wrapper the unit muPoints (its rectangle and border width
    // stay as they are) and writes its field into page `APageNumber`; the
    // caller keeps the wrapper. A wrapper without a model field writes
    // nothing; forms::EFieldPageError for a page outside the document.
    void AddFormField(TqzPDFFormField& AFormField, int32_t APageNumber);
    // A new wrapper of the field's kind over field `FieldNo` (its page number
    // set), or none: every failure on the way gives none.
    std::unique_ptr<TqzPDFFormField> GetPDFFormField(int32_t FieldNo);
    // The first field whose partial name matches `FieldName` ignoring case,
    // else the first whose full name does; EFieldNotFound "Field (NAME) does
    // not exist" when none does.
    std::unique_ptr<TqzPDFFormField> GetPDFFormField(const std::string& FieldName);
    // A new single wrapper over field `FieldNo` (its page number set), or
    // none: every failure on the way gives none.
    std::unique_ptr<TqzFormField> GetFormField(int32_t FieldNo);
    // The first field whose partial name matches `FieldName` ignoring case;
    // EFieldNotFound "Field (NAME) does not exist" when none does.
    std::unique_ptr<TqzFormField> GetFormField(const std::string& FieldName);
    // Draws the field into its page as it shows there, then removes it.
    // Hidden fields are removed without drawing. A widget's normal
    // appearance is drawn as it stands; where the form asks readers to remake
    // appearances, text and choice fields are drawn from their value as a
    // new appearance would show it; a field without appearances has its
    // value written as text in its box. MeasurementUnit is the same after.
    void FlattenFormFields(int32_t FieldNo);
    // As above for GetFormField(FieldName) (EFieldNotFound when missing);
    // exactly that field is removed.
    void FlattenFormFields(const std::string& FieldName);
    // Every field of every page of the range, each page's from the last;
    // EInvalidPageError for a bad range before anything changes.
    void FlattenFormFieldsOnPage(const std::string& APageRange);
    // Writes the values of the document's fields as FDF into `AFileName`.
    void ExportFDFDataTo(const std::string& AFileName);

    // ---- document and page actions (CustomPDFDocumentActions.cpp) ----
    // Each does nothing without a loaded document. A go-to action is
    // written as AddDestination prepares it; platform::Exception "Java
    // Script Action required" for an additional action other than
    // JavaScript on an event other than the document's opening, and
    // EInvalidPageError for a go-to to a page the document lacks, both
    // raised before anything is written.
    // The open action becomes the document's /OpenAction, the additional
    // action runs on the holder's event.
    void AddDocumentLevelAction(const TqzPDFDocumentLevelAction& AAction);
    // EInvalidPageError for a page outside the document.
    void AddPageLevelAction(const TqzPDFPageLevelAction& AAction, int32_t APageNo);
    // aatBeforeDocOpen removes the open action.
    void RemoveExistingDocActions(TqzDocActionTriggers ATriggerType);
    // EInvalidPageError for a page outside the document.
    void RemoveExistingPageActions(int32_t APageNo, TqzPageActionTriggers ATriggerType);

    // ---- fonts and stitching (CustomPDFDocumentFonts.cpp, CustomPDFDocumentStitch.cpp) ----
    // The document's fonts (every page's, each font dictionary once), or
    // with a page number that page's; none without a document. The list is
    // made by the first call of either form and every later call of either
    // returns it, whatever page it names, until another document is loaded
    // or the component is reset. EInvalidPageError when the first call names
    // a page the document lacks. The list belongs to the component.
    TqzPDFFontList* GetFontList();
    TqzPDFFontList* GetFontList(int32_t APageNo);
    // Embeds installed TrueType programs into the TrueType fonts the
    // document uses without one (content::EmbedUsedTrueTypeFonts): every such
    // font, or those whose name and bold and italic styles are given.
    // Nothing without a document.
    void EmbedUsedTrueTypeFonts();
    void EmbedUsedTrueTypeFonts(const std::string& AFontName, platform::TFontStyles AFontStyles);
    // The installed font program that stands for `Font` (a single TrueType
    // or OpenType font file), into `Stream` from its start; `Stream` stays
    // unchanged when there is none, it is a collection or another kind of
    // program, or it is larger than a font program may be.
    static void GetTrueTypeFontData(const platform::PlatformFont& Font, platform::MemoryStream& Stream);
    // Draws page `AStitchFromPageNo` over page `AStitchToPageNo`, or beside
    // it (document/PageStitch.h); the from-page stays. EInvalidPageError for
    // a page the document lacks and document::ExStitchError for pages
    // without area or a result beyond 14400 points, both before anything
    // changes. Nothing without a document.
    void Stitch(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);
    void StitchSideBySide(int32_t AStitchToPageNo, int32_t AStitchFromPageNo);

private:
    TqzSigSubfilter FSignatureSubFilter = TqzSigSubfilter::sfPkcs7Detached;
    // Checks both pages of a stitch.
    void CheckStitchPages(int32_t toPage, int32_t fromPage);
    std::unique_ptr<TqzPDFFontList> FFontList;
    // The model the font list was made over: a list of another one is dropped.
    std::weak_ptr<document::TqzPDDocument> FFontListModel;

    // Draws one field into page `field.GetPageNum()` (nothing for a hidden
    // one); the caller removes it.
    void FlattenField(TqzFormField& field);
    // Flattens the widgets page `pageNo` still lists after its fields went:
    // widgets of a field whose name other fields share (some makers write
    // each radio button as a field of the group's name), which the page
    // does not list as fields of their own. With `name`, only the widgets of
    // that partial name under `parent` (the field flattened).
    void FlattenStrayWidgets(int32_t pageNo, const std::string* name = nullptr,
                             const core::TqzPDBaseObject* parent = nullptr);
    // Writes the field's value (a check box's or radio button's mark) as
    // text in its box: for fields without appearances.
    void DrawFieldText(TqzFormField& field, forms::TqzPDFormField& model, document::TqzPDPage& page);
    // Draws a check box's or radio button's mark centred in `widget`.
    void DrawMark(document::TqzPDPage& page, forms::TqzPDFormField& model, const core::TqzPDDictionary& widget,
                  char16_t mark);
    // Writes `text` into the field's box as a text watermark.
    void DrawFieldString(const std::u16string& text, TqzFormField& field, const platform::PlatformFont& font,
                         double l, double t, double rt, double b);
};

// One run of TextOut's tagged text: the text and the font it is written in.
struct TqzHtmlTextRun {
    std::u16string Text;
    platform::PlatformFont Font;
    int32_t Charset = 0;
};
// The runs of `HTMLStr`, in order, as TextOut writes them (empty runs left
// out). A tag or quoted value left open at the end of the text ends there.
// platform::EConvertError for a SIZE that is not a number.
std::vector<TqzHtmlTextRun> ParseHtmlText(std::u16string_view HTMLStr);

}  // namespace qz::component
