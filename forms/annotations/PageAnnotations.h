#pragma once
// TqzPDPageAnnots: the annotation operations of one page — writing a new
// annotation (its dictionary, its normal appearance, its action or embedded
// file) into the page, and taking an annotation out of it. The page lives
// below the forms layer, so these operations sit in a class made over it.
//
// It borrows the page (and through it the document). The caller keeps the
// annotation objects it hands in; a written annotation is read back through
// a new element that the document's store owns and the page's list points
// at. Positions taken from annotation objects have y measured down from the
// page top; everything written has PDF's y up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/PDRect.h"
#include "forms/annotations/PDAnnot.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"

namespace qz::core {
class TqzPDDictionary;
class TqzPDIndirectRef;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {
class TqzPDAction;
class TqzPDBaseDoc;
class TqzPDPage;
}  // namespace qz::document

namespace qz::forms {

class TqzPDCaretAnnot;
class TqzPDCircleAnnot;
class TqzPDFileAttachmentAnnot;
class TqzPDFreeTextAnnot;
class TqzPDInkAnnot;
class TqzPDLineAnnot;
class TqzPDLinkAnnot;
class TqzPDMarkUpAnnot;
class TqzPDPolyLineAnnot;
class TqzPDPolygonAnnot;
class TqzPDRubberStampAnnot;
class TqzPDSquareAnnot;
class TqzPDTextAnnot;

// An annotation index outside the page's list: "List index out of bounds (n)".
class EAnnotIndexError : public platform::Exception {
public:
    explicit EAnnotIndexError(int32_t index);
};

// An attachment whose file cannot be embedded (unreadable, or larger than the
// decoded-stream limit); raised before anything joins the document.
class EAttachmentError : public platform::Exception {
public:
    using Exception::Exception;
};

// An appearance's content, in page space, and what it draws with beyond
// plain paths.
struct TqzAnnotAppearance {
    std::string Content;
    bool UsesFont = false;      // /Helv, Helvetica in WinAnsiEncoding
    bool UsesMultiply = false;  // /GS0, blend mode Multiply
};

class TqzPDPageAnnots {
public:
    explicit TqzPDPageAnnots(document::TqzPDPage& page);

    document::TqzPDPage& GetPage() const { return FPage; }

    // ---- creation ----
    // Writes `Annot` into the page by its class (file attachment, line,
    // circle, square, caret, polyline, polygon, link, stamp, ink, text, free
    // text, markup); an annotation of any other class writes nothing.
    void InsertAnnotation(TqzPDAnnot& Annot);
    void InsertFileAttachment(TqzPDFileAttachmentAnnot& Annot);
    void InsertLineAnnot(TqzPDLineAnnot& Annot);
    void InsertCircleAnnot(TqzPDCircleAnnot& Annot);
    void InsertSqaureAnnot(TqzPDSquareAnnot& Annot);
    void InsertCaretAnnot(TqzPDCaretAnnot& Annot);
    void InsertPolyLineAnnot(TqzPDPolyLineAnnot& Annot);
    void InsertPolygonAnnot(TqzPDPolygonAnnot& Annot);
    void InsertLinkAnnot(TqzPDLinkAnnot& Annot);
    void InsertStampAnnot(TqzPDRubberStampAnnot& Annot);
    void InsertInkAnnot(TqzPDInkAnnot& Annot);
    void InsertTextAnnot(TqzPDTextAnnot& Annot);
    void InsertFreeTextAnnot(TqzPDFreeTextAnnot& Annot);
    void InsertMarkUpAnnot(TqzPDMarkUpAnnot& Annot);

    // /Rect, /C, /F, /CA, /Type, /T, /NM, /Contents, /BS, /AP, /M.
    void AddCommonAnnotEntries(TqzPDAnnot& AAnnot, core::TqzPDDictionary& ADict);
    // A system colour (high byte 0xFF, index in the low byte) becomes the
    // colour it stands for; any other colour is left.
    static void CheckSysColor(platform::TColor& Color);

    // Add nothing and give none: an annotation joins a page only written
    // whole, by the insert operations above.
    void AddAnnot(int32_t AddAfter, TqzPDAnnot* Annot);
    TqzPDAnnot* AddNewAnnot(int32_t AddAfter, TqzPDAnnotType AnnotType, const core::TqzPDRect& InitialRect);
    TqzPDAnnot* CreateAnnot(TqzPDAnnotType AnnotType, const core::TqzPDRect& InitialLocation);

    // ---- appearance ----
    // A new direct dictionary << /N ref >> for the annotation's appearance.
    std::unique_ptr<core::TqzPDDictionary> CreateAnnotAppearanceDict(TqzPDAnnot& AAnnot);
    // A new form XObject joined to the document, drawing the annotation
    // inside its rectangle; the reference to it.
    std::unique_ptr<core::TqzPDIndirectRef> CreateNormalAppearence(TqzPDAnnot& AAnnot);
    // The appearance content of `AAnnot`, by its class, and the resources it
    // draws with.
    TqzAnnotAppearance BuildAppearance(TqzPDAnnot& AAnnot);
    // A new form XObject over the annotation's rectangle holding
    // `Appearance`, not joined to the document. With `JoinFont` the font it
    // names is a new object of the document, else a direct dictionary in
    // its resources (a form made only to be drawn changes nothing).
    std::unique_ptr<core::TqzPDStream> MakeAppearanceForm(TqzPDAnnot& AAnnot, TqzAnnotAppearance Appearance,
                                                          bool JoinFont);
    // The content text of each kind's appearance, in page space.
    std::string CreateSquareAnnotStream(TqzPDSquareAnnot& Annot);
    std::string CreatePolygonAnnotStream(TqzPDPolygonAnnot& Annot);
    std::string CreatePolyLineAnnotStream(TqzPDPolyLineAnnot& Annot);
    std::string CreateLineAnnotStream(TqzPDLineAnnot& Annot);
    std::string CreateStampAnnotStream(TqzPDRubberStampAnnot& Annot);
    std::string CreateCircleAnnotStream(TqzPDCircleAnnot& Annot);
    std::string CreateCaretAnnotStream(TqzPDCaretAnnot& Annot);
    std::string CreateFreeTextAnnotStream(TqzPDFreeTextAnnot& Annot);
    std::string CreateInkAnnotStream(TqzPDInkAnnot& Annot);
    std::string CreateMarkupAnnotStream(TqzPDMarkUpAnnot& Annot);
    std::string CreateTextAnnotStream(TqzPDTextAnnot& Annot);
    std::string CreateLinkAnnotStream(TqzPDLinkAnnot& Annot);
    std::string CreateFileAttachmentAnnotStream(TqzPDFileAttachmentAnnot& Annot);

    // ---- actions and files ----
    // The action as a new direct dictionary (document::CreateActionDict).
    std::unique_ptr<core::TqzPDDictionary> CreateActionDict(document::TqzPDAction& Action);
    // A new /Filespec dictionary with the attachment's file embedded; the
    // reference to it. EAttachmentError, with nothing joined, for a file that
    // cannot be read or is too large.
    std::unique_ptr<core::TqzPDIndirectRef> CreateFileSpec(TqzPDFileAttachmentAnnot& FileAttachment);

    // ---- removal ----
    // Takes the annotation at `AnnotIndex` of the page's list out of the page
    // (with its kids, its pop-up and its form-field entry). EAnnotIndexError,
    // before any change, for an index outside the list.
    void RemoveAnnot(int32_t AnnotIndex);
    // The same for the annotation with this object's dictionary; nothing
    // when the page does not hold it.
    void RemoveAnnot(TqzPDAnnot& AnnotObject);

private:
    // The page height that turns y around.
    double PageHeight() const;
    // The page's document; ExBadRootObj without one.
    document::TqzPDBaseDoc& BaseDoc() const;
    // The frame every insert shares: a new dictionary with /Subtype (none
    // when empty), the common entries, then the kind's, listed in the page.
    void WriteAnnot(TqzPDAnnot& annot, std::string_view subtype,
                    const std::function<void(core::TqzPDDictionary&)>& kindEntries);
    // A new annotation dictionary joined to the document (next object number).
    core::TqzPDDictionary* NewAnnotDict();
    // A new /Filespec dictionary holding `bytes` as the embedded file named
    // by the base name of `fileName`; the reference to it.
    std::unique_ptr<core::TqzPDIndirectRef> EmbedFile(const std::string& fileName, std::string bytes);
    // Lists `dict` in /Annots, and in `list` (the page's annotation list as
    // it was before the insert) or, without one, in the list built anew.
    void AddToPage(core::TqzPDDictionary& dict, std::vector<core::TqzPDElement*>* list);

    document::TqzPDPage& FPage;
};

}  // namespace qz::forms
