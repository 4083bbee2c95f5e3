#pragma once
// TqzPDPage: the model element of one page. It wraps the page dictionary and
// hands out, each made on first need and kept, the page's boxes, rotation,
// resources, annotation objects and contents element; it writes the page
// back on save, and it copies a page of another document into itself (page
// insertion).
//
// The page tree makes and owns the page elements. A page borrows its
// dictionary, document and tree; it owns its rectangles, its resource element,
// the additional actions it read, its contents element (made by the content
// layer's maker) and its inherited property (which shares the properties of
// the nodes above it). Drawing a page and making annotations and fields on it
// belong to the content and forms layers, which stand above this one: the
// page reaches them through the makers they register (ContentFactories.h,
// FormsFactories.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PDElement.h"
#include "core/PDRect.h"
#include "document/ModelEvents.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDDictionary;
class TqzPDMatrix;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {

class TqzObjectCopier;
class TqzPDAction;
class TqzPDDocument;
class TqzPDInheritedProperty;
// A page box narrower or lower than this many points shows nothing a reader
// would call a page (a box of zeros, or one corner given twice): it is
// passed over for the next box, as readers do.
inline constexpr double kMinShownBoxSide = 1.0;

class TqzPDPageTree;
class TqzPDResource;
enum class TqzInheritedKey : uint8_t;
enum class TqzPDResourceType : uint8_t;

// A page's width and height in points.
struct TqzPageSize {
    double Width = 0;
    double Height = 0;
};

enum class TqzPageActionTrigger : uint8_t { atBeforePageOpen, atAfterPageClose };

enum class TqzPDTransitionEffect : uint8_t {
    teNone,
    teSplitHorizontalInward,
    teSplitHorizontalOutward,
    teSplitVerticalInward,
    teSplitVerticalOutward,
    teBlindsHorizontal,
    teBlindsVertical,
    teBoxInward,
    teBoxOutward,
    teWipeLeftToRight,
    teWipeBottomToTop,
    teWipeRightToLeft,
    teWipeTopToBottom,
    teDissolve,
    teGlitterLeftToRight,
    teGlitterTopToBottom,
    teGlitterTopLeftToBottomRight,
};

class TqzPDPage : public core::TqzPDElement {
public:
    // `pageDict` may be none (a page whose dictionary comes later).
    TqzPDPage(TqzPDDocument* document, core::TqzPDElement* parentElement, core::TqzPDBaseObject* pageDict);
    ~TqzPDPage() override;
    TqzPDPage(const TqzPDPage&) = delete;
    TqzPDPage& operator=(const TqzPDPage&) = delete;

    // Marks the page changed, writes its resources back, points /Parent at
    // the page tree's root and leaves out of its /Contents array what names
    // no content (null, or an object the document does not hold).
    void Update() override;
    void FreeResources();

    TqzPDDocument* GetDocument() const { return FDocument; }
    core::TqzPDDictionary* GetDict() const;
    int32_t GetPageNum() const { return FPageNum; }
    void SetPageNum(int32_t value) { FPageNum = value; }
    TqzPDInheritedProperty* GetInheritedProperty() const { return FInheritedProp.get(); }
    void SetInheritedProperty(std::shared_ptr<TqzPDInheritedProperty> property);

    // Own box (kept), else the inherited one (not kept; the inherited flag
    // set); none when neither exists. ExBadPage for an own box that is not
    // an array.
    core::TqzPDRect* GetMediaBox();
    core::TqzPDRect* GetCropBox();
    // Own box, else an empty rectangle (all four -1). ExBadPage as above.
    core::TqzPDRect* GetBleedBox();
    core::TqzPDRect* GetTrimBox();
    // Sets the kept rectangle, or gives the page its own box of four reals.
    void SetMediaBox(double left, double top, double right, double bottom);
    void SetCropBox(double left, double top, double right, double bottom);
    bool IsInheritedMediaBox() const { return FIsInheritedMediaBox; }
    bool IsInheritedCropBox() const { return FIsInheritedCropBox; }
    // Own /Rotate, else the inherited rotation, in 0 to 359.
    int32_t GetRotate();
    // /Rotate := value mod 360, the sign kept.
    void SetRotate(int32_t value);
    // The crop box's size, else the media box's, else 612 by 792.
    TqzPageSize GetPageSize();
    // The page as readers show it, for drawing: the crop box clipped to the
    // media box, each normalised (left <= right, top <= bottom); the media
    // box when the crop box is missing, unusable or outside it; US Letter
    // (0 0 612 792) when the page has no usable media box. A box is unusable
    // when it is not an array or spans less than kMinShownBoxSide on a side.
    // Reads the boxes, never changes them, so what is saved stays as stored.
    core::TqzPDRect GetDisplayBox();
    // The media box as GetDisplayBox takes it: normalised, or US Letter.
    core::TqzPDRect GetDisplayMediaBox();
    double GetPageWidth() { return GetPageSize().Width; }
    double GetPageHeight() { return GetPageSize().Height; }

    // The page's own resources (element made on first need, kept), else the
    // inherited ones; none when neither exists.
    TqzPDResource* GetResource();
    // Enters `resObject` under `resName` in the resource category of
    // `resType` (ExtGState, ColorSpace, XObject or Font; other types raise
    // core::ExUnsupportedFeature), making the page's own /Resources when it has none.
    void AddResource(TqzPDResourceType resType, const std::string& resName, core::TqzPDBaseObject* resObject);

    // The annotation elements of /Annots (MakeAnnot of the forms layer), in
    // order, made on first need; none without /Annots. An indirect
    // annotation listed twice appears once, direct ones are never merged,
    // entries that are not dictionaries or have no class are left out. The
    // list points at elements of the document's store; the forms layer
    // appends and removes entries as it inserts and removes annotations.
    std::vector<core::TqzPDElement*>* GetAnnots();
    // The file-attachment annotations among GetAnnots (their dictionary's
    // /Subtype is /FileAttachment), in annotation order, whether or not they
    // carry a file; read afresh on each call, so annotations inserted or
    // removed since count.
    int32_t GetAttachmentCount();
    // The index-th of them (0-based); none when the index is not below the
    // count.
    core::TqzPDElement* GetAttachment(int32_t index);
    // The page's contents element (the content layer's), made on first need
    // and kept; none without /Contents or before that layer's maker is
    // registered.
    core::TqzPDElement* GetContents();
    // Drops the contents element and the drawing state after /Contents was
    // replaced, so that both are made again over the new entry.
    void ForgetContents();
    // What the content layer keeps for the page between drawing calls (its
    // current drawing stream); owned, made by that layer.
    core::TqzObject* GetDrawingState() const { return FDrawingState.get(); }
    void SetDrawingState(std::unique_ptr<core::TqzObject> value) { FDrawingState = std::move(value); }

    // /Dur: an integer or a real; 0 without one; ExBadPage otherwise.
    double GetDuration();
    // /Dur and /Trans, replacing earlier ones.
    void SetPageTransitionEffect(TqzPDTransitionEffect effect, float duration);
    // A new direct transition dictionary.
    std::unique_ptr<core::TqzPDDictionary> GetTransitionDict(TqzPDTransitionEffect effect, double duration);
    // The page's additional action for the trigger (/AA /O or /C), made by
    // MakeAction on first need and kept; none when absent or not an action.
    TqzPDAction* GetAction(TqzPageActionTrigger trigger);
    // Both additional actions that exist, open before close.
    std::vector<TqzPDAction*> GetActions();
    // /AA's /O or /C := CreateActionDict(action), /AA added when missing.
    void AddAction(TqzPDAction& action, TqzPageActionTrigger trigger);
    // A new direct action dictionary written from `action`.
    std::unique_ptr<core::TqzPDDictionary> CreateActionDict(TqzPDAction& action);
    // Removes /O or /C from an /AA dictionary.
    void RemoveAction(TqzPageActionTrigger trigger);
    // A new indirect image stream (8-bit RGB, unfiltered) as /Thumb.
    void AddThumbnail(const std::string& imageData, double imageWidth, double imageHeight);

    // Copies the source page (of another document, or this one) into this
    // page, whose dictionary must exist: the page dictionary and everything
    // it reaches, then the attributes the source inherited that the copy
    // lacks (media box, crop box, resources). `copier` records what was
    // copied, so that objects shared between pages are copied once; the
    // caller joins the page's fields to the form (JoinFormFields).
    void Assign(TqzPDPage& page, TqzObjectCopier& copier);
    // The same with a copier of its own (this page's document as target);
    // the fields of the page's widgets join the target's form.
    void Assign(TqzPDPage& page);
    // Where the document has no page labels yet, the number this page's run
    // of pages begins with (an inserted document's first page, or the page
    // after it); 0 when the page just follows the one before. A later
    // insertion that brings labels numbers the runs from it.
    int32_t GetLabelRangeStart() const { return FLabelRangeStart; }
    void SetLabelRangeStart(int32_t first) { FLabelRangeStart = first; }

    // Operations the page model has no part for: no effect.
    void ReplaceContents(core::TqzPDBaseObject* /*newContents*/) {}
    void GetDefaultCTM(core::TqzPDMatrix& /*matrix*/) {}
    void EnumColorSpaceResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumFontResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumProcSetResources(const TqzPDEnumObjectEvent& /*handler*/) {}
    void EnumXObjectResources(const TqzPDEnumObjectEvent& /*handler*/) {}

    // A copy of `source` (an object of another document) in this page's
    // document: a reference to the copy for an indirect object.
    std::unique_ptr<core::TqzPDBaseObject> DuplicateObject(core::TqzPDBaseObject* source);

private:
    // Drops the action read for the trigger, before its entry changes.
    void ForgetAction(TqzPageActionTrigger trigger);
    core::TqzPDRect* OwnOrInheritedBox(const char* key, std::unique_ptr<core::TqzPDRect>& own, bool& inherited,
                                       bool media);
    core::TqzPDRect* OwnBoxOrEmpty(const char* key, std::unique_ptr<core::TqzPDRect>& own);
    void SetBox(const char* key, std::unique_ptr<core::TqzPDRect>& own, bool& inherited, double left, double top,
                double right, double bottom);
    // The attribute in force for this page, as stored (possibly a
    // reference), from its own dictionary up: its inherited property, or its
    // /Parent chain when it has none.
    core::TqzPDBaseObject* InheritedStored(TqzInheritedKey key);

    TqzPDDocument* FDocument;
    std::unique_ptr<core::TqzPDRect> FMediaBox;
    std::unique_ptr<core::TqzPDRect> FCropBox;
    std::unique_ptr<core::TqzPDRect> FBleedBox;
    std::unique_ptr<core::TqzPDRect> FTrimBox;
    std::unique_ptr<TqzPDResource> FResource;
    std::shared_ptr<TqzPDInheritedProperty> FInheritedProp;
    // The additional actions read, by trigger; kept until the page is freed.
    std::unique_ptr<TqzPDAction> FAdditionalAction[2];
    bool FAdditionalActionRead[2] = {false, false};
    bool FHasAnnots = false;
    std::vector<core::TqzPDElement*> FAnnots;
    std::unique_ptr<core::TqzPDElement> FContents;
    std::unique_ptr<core::TqzObject> FDrawingState;
    int32_t FPageNum = 0;
    int32_t FLabelRangeStart = 0;
    bool FIsInheritedMediaBox = false;
    bool FIsInheritedCropBox = false;
};

}  // namespace qz::document
