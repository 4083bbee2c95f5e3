#pragma once
// The component's wrappers over the model's annotations: what callers build
// to put a new annotation on a page, and what GetAnnotations hands out over
// a page's existing ones. They translate platform colours and fonts into the
// model's colour values and font records, UTF-8 text into the model's 8-bit
// text, and lengths in the component's measurement unit into points.
//
// Ownership. A wrapper made with a kind's parameterless constructor owns the
// new, unattached model annotation it made (inserting it writes a copy into
// the page: the caller keeps its wrapper). A wrapper made over an existing
// model annotation is external: the annotation belongs to the document's
// store and the wrapper never frees it, so it is used only while that
// document is loaded (not after Reset, another load or the component's
// end). TqzAnnotationList owns its wrappers.
//
// Lengths. Before a measurement unit is set, the rectangle, border width and
// line points are read and written as the model holds them (points, y down
// from the page top). The first unit set on a wrapper that owns its
// annotation takes the values given so far as lengths in that unit and
// turns them into points (a border width never given stays the model's
// default); from then on, and on external wrappers at once,
// the unit only changes how values are read and written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component/ActionWrappers.h"
#include "component/ComponentTypes.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "platform/Exception.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qz::forms {
class TqzPDCircleAnnot;
class TqzPDFileAttachmentAnnot;
class TqzPDFreeTextAnnot;
class TqzPDLineAnnot;
class TqzPDLinkAnnot;
class TqzPDSquareAnnot;
class TqzPDTextAnnot;
}  // namespace qz::forms

namespace qz::component {

// The model's kinds, member for member.
using TqzPDAnnotType = forms::TqzPDAnnotType;

enum class TqzAnnotBorderStyle : uint8_t { bsSolid, bsDashed, bsBeveled, bsInset, bsUnderline };
// The model's ten line endings: the first six are the ones a caller picks
// from, the last four what a read annotation may hold.
using TqzLineStyle = forms::TqzLineStyle;
enum class TqzFileAttachmentIcon : uint8_t { faGraph, faPaperclip, faPushPin, faTag };
enum class TqzFreeTextAllignment : uint8_t { ftaLeftJustified, ftaCentered, ftaRightJustified };
enum class TqzLinkHighlightType : uint8_t { laInvert, laOutline, laPush, laNoHighLight };
// Member n stands for annotation flag bit 2^n.
enum class TqzAnnotationFlag : uint8_t {
    annotInvisible,
    annotHidden,
    annotPrint,
    annotNoZoom,
    annotNoRotate,
    annotNoView,
    annotReadOnly,
};

// A wrapper list index that is not in the list.
class EAnnotationIndexError : public platform::Exception {
public:
    static constexpr const char* kFormat = "List index out of bounds (%d)";
    explicit EAnnotationIndexError(int32_t index);
};

// Any annotation. The plain wrapper is also what GetAnnotations gives for a
// kind the component has no wrapper of; InsertAnnotation does not insert it.
class TqzPDFAnnotation {
public:
    // No model annotation: every getter reads 0 or empty, setters do nothing.
    TqzPDFAnnotation();
    // External: wraps `AObject` (may be none) without owning it.
    explicit TqzPDFAnnotation(forms::TqzPDAnnot* AObject);
    virtual ~TqzPDFAnnotation();
    TqzPDFAnnotation(const TqzPDFAnnotation&) = delete;
    TqzPDFAnnotation& operator=(const TqzPDFAnnotation&) = delete;

    virtual void SetMeasurementUnit(TqzMeasurementUnit u);
    TqzMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
    bool GetIsSetMeasurementUnit() const { return FIsSetMeasurementUnit; }

    forms::TqzPDAnnot* GetAnnot() const { return FAnnot; }
    bool GetAnnotIsExternal() const { return FAnnotIsExternal; }
    // Whether InsertAnnotation writes this kind into a page.
    virtual bool IsInsertable() const { return false; }

    // annotText (the first member) without a model annotation.
    TqzPDAnnotType GetAnnotType() const;
    std::string GetContents() const;
    void SetContents(const std::string& value);
    // /T, the title a viewer shows as the author.
    std::string GetAnnotTitle() const;
    void SetAnnotTitle(const std::string& value);
    // /NM.
    std::string GetName() const;
    void SetName(const std::string& value);

    // The rectangle, y down from the page top.
    double GetRectLeft() const;
    double GetRectTop() const;
    double GetRectRight() const;
    double GetRectBottom() const;
    void SetRectLeft(double value);
    void SetRectTop(double value);
    void SetRectRight(double value);
    void SetRectBottom(double value);
    void SetBounds(double Left, double Top, double Right, double Bottom);

    double GetBorderWidth() const;
    void SetBorderWidth(double value);
    TqzAnnotBorderStyle GetBorderStyle() const;
    void SetBorderStyle(TqzAnnotBorderStyle value);
    // /C: clNone for none. Written as DeviceRGB from the colour's bytes, the
    // no-colour value as none.
    platform::TColor GetBackgroundColor() const;
    void SetBackgroundColor(platform::TColor value);
    // Passed to the model as given: 0 to 1, or a percentage above 1.
    double GetOpacity() const;
    void SetOpacity(double value);
    int32_t GetRotate() const;
    void SetRotate(int32_t value);

protected:
    // Owns `owned`, a new model annotation.
    explicit TqzPDFAnnotation(std::unique_ptr<forms::TqzPDAnnot> owned);

    // A stored length as handed out / a given length as stored, by the
    // unit's state.
    double LengthOut(double points) const;
    double LengthIn(double value) const;
    // Whether the first unit set turns the stored values into points.
    bool ConvertsStoredValues() const { return !FAnnotIsExternal && !FIsSetMeasurementUnit; }

    TqzMeasurementUnit FMeasurementUnit = TqzMeasurementUnit::muPoints;
    int32_t FPageNo = 0;
    std::unique_ptr<forms::TqzPDAnnot> FOwned;
    forms::TqzPDAnnot* FAnnot = nullptr;
    bool FAnnotIsExternal = false;
    bool FIsSetMeasurementUnit = false;

private:
    enum class Edge : uint8_t { Left, Top, Right, Bottom };
    bool FBorderWidthGiven = false;
    double RectValue(Edge edge) const;
    void SetRectValue(Edge edge, double points);
};

class TqzPDFFileAttachment : public TqzPDFAnnotation {
public:
    TqzPDFFileAttachment();
    explicit TqzPDFFileAttachment(forms::TqzPDFileAttachmentAnnot* AObject);
    bool IsInsertable() const override { return true; }

    // The file to attach (a path, read when the annotation is inserted), or
    // the name of the attached file of a read one.
    std::string GetFileName() const;
    void SetFileName(const std::string& value);
    std::string GetAttachmentName() const;
    void SetAttachmentName(const std::string& value);
    TqzFileAttachmentIcon GetFileAttachmentIcon() const;
    void SetFileAttachmentIcon(TqzFileAttachmentIcon value);
    platform::TColor GetIconColor() const;
    void SetIconColor(platform::TColor value);
    // The embedded file's data into `Stream` from its start; nothing without
    // a model annotation or an embedded file.
    void SaveToStream(platform::Stream& Stream) const;

private:
    forms::TqzPDFileAttachmentAnnot* Model() const;
};

class TqzPDFLineAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFLineAnnotation();
    explicit TqzPDFLineAnnotation(forms::TqzPDLineAnnot* AObject);
    bool IsInsertable() const override { return true; }
    // Also turns the four points into points the first time.
    void SetMeasurementUnit(TqzMeasurementUnit u) override;

    // The end points, y down from the page top.
    double GetX1() const;
    double GetY1() const;
    double GetX2() const;
    double GetY2() const;
    void SetX1(double value);
    void SetY1(double value);
    void SetX2(double value);
    void SetY2(double value);
    void qzLine(double XX1, double YY1, double XX2, double YY2);
    TqzLineStyle GetLineBeginingStyle() const;
    void SetLineBeginingStyle(TqzLineStyle value);
    TqzLineStyle GetLineEndingStyle() const;
    void SetLineEndingStyle(TqzLineStyle value);
    // /IC; clNone for (and makes) a transparent interior.
    platform::TColor GetLineInteriorColor() const;
    void SetLineInteriorColor(platform::TColor value);

private:
    forms::TqzPDLineAnnot* Model() const;
};

class TqzPDFCircleAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFCircleAnnotation();
    explicit TqzPDFCircleAnnotation(forms::TqzPDCircleAnnot* AObject);
    bool IsInsertable() const override { return true; }

    platform::TColor GetCircleInteriorColor() const;
    void SetCircleInteriorColor(platform::TColor value);
    bool GetIsCloudy() const;
    void SetIsCloudy(bool value);
    double GetIntensity() const;
    void SetIntensity(double value);

private:
    forms::TqzPDCircleAnnot* Model() const;
};

class TqzPDFSquareAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFSquareAnnotation();
    explicit TqzPDFSquareAnnotation(forms::TqzPDSquareAnnot* AObject);
    bool IsInsertable() const override { return true; }

    // 0xFFFF without a model annotation.
    platform::TColor GetInteriorColor() const;
    void SetInteriorColor(platform::TColor value);
    bool GetIsCloudy() const;
    void SetIsCloudy(bool value);
    double GetIntensity() const;
    void SetIntensity(double value);

private:
    forms::TqzPDSquareAnnot* Model() const;
};

class TqzPDFLinkAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFLinkAnnotation();
    explicit TqzPDFLinkAnnotation(forms::TqzPDLinkAnnot* AObject);
    ~TqzPDFLinkAnnotation() override;
    bool IsInsertable() const override { return true; }

    // The link's action as a wrapper of its kind (a plain one for kinds the
    // component has no wrapper of), or the wrapper last given; none when
    // the link has no action. A wrapper made here borrows the model action
    // and lives until the link's action changes or this wrapper goes.
    TqzPDFAction* GetAction();
    // `value` (borrowed: it must outlive this wrapper or the next
    // SetAction) becomes the link's action, the one a new link is written
    // with; none drops it. A link of the document holds it only while this
    // wrapper lives: its /A is not rewritten.
    void SetAction(TqzPDFAction* value);
    // Made once, when the link's /Dest leads to a page of the document: that
    // page, dtXYZ at 0, 0, zoom 100. Owned by this wrapper.
    TqzPDFDestination* GetDestination();
    TqzLinkHighlightType GetLinkHighlightType() const;
    void SetLinkHighlightType(TqzLinkHighlightType value);

private:
    forms::TqzPDLinkAnnot* Model() const;

    std::unique_ptr<TqzPDFDestination> FDestination;
    // The wrapper given to SetAction, or the one made over the model's.
    TqzPDFAction* FLinkAction = nullptr;
    std::unique_ptr<TqzPDFAction> FOwnedAction;
    // The model action of the wrapper given to SetAction.
    document::TqzPDAction* FGivenAction = nullptr;
};

class TqzPDFTextAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFTextAnnotation();
    explicit TqzPDFTextAnnotation(forms::TqzPDTextAnnot* AObject);
    bool IsInsertable() const override { return true; }

    bool GetOpen() const;
    void SetOpen(bool value);
    // The first flag, in member order, that is set; annotInvisible when
    // none is. Writing adds the flag and clears none.
    TqzAnnotationFlag GetAnnotationFlag() const;
    void SetAnnotationFlag(TqzAnnotationFlag value);
    // Kept for callers; nothing reads them.
    int32_t GetBorderHorizontalCornerRadius() const { return FHorizontalCorner; }
    void SetBorderHorizontalCornerRadius(int32_t value) { FHorizontalCorner = value; }
    int32_t GetBorderVerticalCornerRadius() const { return FVerticalCorner; }
    void SetBorderVerticalCornerRadius(int32_t value) { FVerticalCorner = value; }

private:
    forms::TqzPDTextAnnot* Model() const;

    int32_t FVerticalCorner = 0;
    int32_t FHorizontalCorner = 0;
};

class TqzPDFFreeTextAnnotation : public TqzPDFAnnotation {
public:
    TqzPDFFreeTextAnnotation();
    explicit TqzPDFFreeTextAnnotation(forms::TqzPDFreeTextAnnot* AObject);
    bool IsInsertable() const override { return true; }

    // /C, as BackgroundColor.
    platform::TColor GetBorderColor() const;
    void SetBorderColor(platform::TColor value);
    TqzFreeTextAllignment GetFreeTextAllignment() const;
    void SetFreeTextAllignment(TqzFreeTextAllignment value);
    // The model's font record as a platform font (the default platform font
    // without a model annotation); writing sets the record's name, size,
    // colour and style.
    platform::PlatformFont GetFreeTextFont() const;
    void SetFreeTextFont(const platform::PlatformFont& value);

private:
    forms::TqzPDFreeTextAnnot* Model() const;
};

// The wrappers of one page's annotations, owned, in the page's order.
class TqzAnnotationList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // EAnnotationIndexError outside 0 to Count - 1.
    TqzPDFAnnotation* GetAnnotation(int32_t I) const;
    void Add(std::unique_ptr<TqzPDFAnnotation> item) { FItems.push_back(std::move(item)); }

private:
    std::vector<std::unique_ptr<TqzPDFAnnotation>> FItems;
};

// The wrapper of the kind of `annot`, external; a plain one for kinds the
// component has no wrapper of; none for a widget.
std::unique_ptr<TqzPDFAnnotation> WrapAnnotation(forms::TqzPDAnnot& annot);

}  // namespace qz::component
