#pragma once
// TqzPDAnnot: the model element over one annotation dictionary of a page, and
// the base of every annotation kind and of the form fields (widgets).
//
// An annotation is read (MakeAnnot over an existing dictionary, or the
// reading constructor) or new (the parameterless constructor: no
// dictionary, only held values, from which the page-side creation writes a
// dictionary). Getters read the dictionary when there is one and keep what
// they read; setters hold the value and, with a dictionary, write the entry,
// replacing an entry of another kind so that every key stays single.
// Positions handed to callers are in points with y measured down from the
// top of the annotation's page.
//
// Elements made by MakeAnnot are owned by the document's store; new objects
// by their maker. An annotation borrows its dictionary, document, parent
// element and page; it owns its actions, its rectangles and its normal
// appearance.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/PDElement.h"
#include "core/PDRect.h"
#include "document/PDBookmark.h"

namespace qz::core {
class TqzPDArray;
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {
class TqzPDAction;
class TqzPDDate;
class TqzPDDocument;
class TqzPDPage;
}  // namespace qz::document

namespace qz::content {
class TqzPDExportDevice;
}

namespace qz::forms {

class TqzPDAppearanceStream;

using document::TqzPDColorSpaceType;
using document::TqzPDColorValue;

// In /Subtype order; the name is the member less its prefix.
enum class TqzPDAnnotType : uint8_t {
    annotText,
    annotLink,
    annotFreeText,
    annotLine,
    annotSquare,
    annotCircle,
    annotPolygon,
    annotPolyLine,
    annotHighlight,
    annotUnderline,
    annotSquiggly,
    annotStrikeOut,
    annotStamp,
    annotCaret,
    annotInk,
    annotPopup,
    annotFileAttachment,
    annotSound,
    annotMovie,
    annotWidget,
    annotScreen,
    annotPrinterMark,
    annotTrapNet,
    annotWatermark,
    annot3D,
};

// The /Subtype name of a kind ("3D" for annot3D).
std::string_view AnnotTypeName(TqzPDAnnotType type);

// Member n stands for bit 2^n of /F.
enum class TqzPDAnnotFlag : uint8_t {
    afInvisible,
    afHidden,
    afPrint,
    afNoZoom,
    afNoRotate,
    afNoView,
    afReadOnly,
    afLocked,
    afToggleNoView,
    afLockedContents,
};

// A set of flags: its bit pattern is the /F value masked with 0x3FF.
class TqzPDAnnotFlags {
public:
    constexpr TqzPDAnnotFlags() = default;
    constexpr TqzPDAnnotFlags(std::initializer_list<TqzPDAnnotFlag> flags) {
        for (TqzPDAnnotFlag flag : flags) Include(flag);
    }
    static constexpr TqzPDAnnotFlags FromBits(uint32_t bits) {
        TqzPDAnnotFlags flags;
        flags.FBits = static_cast<uint16_t>(bits & kMask);
        return flags;
    }
    constexpr uint32_t Bits() const { return FBits; }
    constexpr bool Contains(TqzPDAnnotFlag flag) const { return (FBits & Bit(flag)) != 0; }
    constexpr void Include(TqzPDAnnotFlag flag) { FBits = static_cast<uint16_t>(FBits | Bit(flag)); }
    constexpr void Exclude(TqzPDAnnotFlag flag) { FBits = static_cast<uint16_t>(FBits & ~Bit(flag)); }
    constexpr bool operator==(const TqzPDAnnotFlags&) const = default;

private:
    static constexpr uint32_t kMask = 0x3FF;
    static constexpr uint16_t Bit(TqzPDAnnotFlag flag) {
        return static_cast<uint16_t>(1u << static_cast<uint32_t>(flag));
    }
    uint16_t FBits = 0;
};

// /BS /S: S, D, B, I, U.
enum class TqzAnnotBorderStyle : uint8_t { absSolid, absDashed, absBeveled, absInset, absUnderline };

// The handler type of the document model's note import (which never calls
// one).
using TqzPDAnnotImportFilterEvent = void (*)(core::TqzObject* Document, core::TqzPDElement* Page,
                                             class TqzPDAnnot* Annot, bool& Cancel);

class TqzPDAnnot : public core::TqzPDElement {
public:
    // Reading: over an existing dictionary. Opacity 100.
    TqzPDAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
               core::TqzPDBaseObject* ABaseObject);
    // New: no dictionary, an empty rectangle (all four -1), border width 1.
    TqzPDAnnot();
    ~TqzPDAnnot() override;
    TqzPDAnnot(const TqzPDAnnot&) = delete;
    TqzPDAnnot& operator=(const TqzPDAnnot&) = delete;

    // The element of `ABaseObject` by its /Subtype (a dictionary without
    // one counts as a widget), kept in the document's store and returned
    // borrowed; none without a document (no store), for no object or an
    // unknown or unsupported kind. A widget gives its form field's element
    // (WidgetField).
    static TqzPDAnnot* MakeAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 core::TqzPDBaseObject* ABaseObject);
    // The field element of a widget dictionary (its own, or its /Parent's),
    // from the catalog's walk of the form; none for a widget of no field,
    // and none when `AParentElement` is a page that lists the field already.
    static TqzPDAnnot* WidgetField(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   core::TqzPDBaseObject* ABaseObject);

    // Writes nothing: the links of the dictionary (/P, a pop-up's /Parent
    // annotation, a widget's /Parent field) are kept as read, and the
    // setters have written their entries already.
    void Update() override {}

    // Draws the normal appearance through `OutDev`; nothing without one.
    void Display(content::TqzPDExportDevice& OutDev, double hDPI, double vDPI);
    // /Type /Annot and /Rect an array.
    bool IsValid() const;
    bool IsCurrentlyVisible(core::TqzObject* /*OCContext*/) const { return false; }
    void RemoveOCMD() {}

    document::TqzPDDocument* GetDocument() const { return FDocument; }
    // The annotation dictionary; none for a new object.
    core::TqzPDDictionary* GetDict() const;
    void SetParentDoc(document::TqzPDDocument* Value);
    void SetParentElement(core::TqzPDElement* Value) { FParentElement = Value; }
    void SetBaseObject(core::TqzPDBaseObject* Value) { FBaseObject = Value; }

    // The normal appearance (made on first call, kept); none without a
    // dictionary.
    TqzPDAppearanceStream* GetNormalAP();
    // Left, Top, Right, Bottom with y down from the page top (the /Rect of
    // a kid on the same page for a field without one); an empty rectangle
    // without either. Owned by the annotation.
    core::TqzPDRect* GetRect();
    // Takes the four values (y down, clamped to kMaxAnnotCoordinate); with a
    // dictionary writes /Rect (in place, or a new array of four reals when
    // there is none that can take them). Rect reads back the values set.
    void SetRect(const core::TqzPDRect& Value);
    // /Contents, /NM: a hexadecimal string is decoded (UTF-16 after FEFF),
    // 8-bit text; new entries are written as FEFF hexadecimal strings.
    const std::string& GetContents();
    void SetContents(const std::string& Value);
    const std::string& GetName();
    void SetName(const std::string& Value);
    // /T decoded as /Contents; ExBadAnnotation when it is not a string. A
    // new /T is a literal string.
    const std::string& GetTitle();
    void SetTitle(const std::string& Value);
    // /M, made on first call; none without a string /M.
    document::TqzPDDate* GetDate();
    // /C: the entry count names the space (none: Transparent, 1: grey, 4:
    // CMYK, otherwise RGB of the first three), components clamped to 0..1.
    // SetColor writes one array of the value's own space.
    TqzPDColorValue GetColor();
    void SetColor(const TqzPDColorValue& Value);
    // /OC when it is an OCMD dictionary (borrowed); none for another
    // dictionary (an optional-content group); ExBadAnnotation when /OC is
    // not a dictionary.
    core::TqzPDDictionary* GetOCMD();
    // The kind its class was made for; a plain annotation element (this
    // class itself) reads it from /Subtype on every call.
    virtual TqzPDAnnotType GetType();
    void SetType(TqzPDAnnotType Value) { FAnnotType = Value; }
    // The action of /A (one, or none), owned.
    std::vector<std::unique_ptr<document::TqzPDAction>>& GetActions();
    // Replaces the held list (the old actions are freed).
    void setActions(std::vector<std::unique_ptr<document::TqzPDAction>> Value);
    // MakeAction over /AA itself (none for a standard /AA), kept.
    document::TqzPDAction* GetAdditionalAction();
    // The page: /P through the document's pages, else (no /P, or one that
    // leads to no page) the parent element when it is a page; none otherwise.
    document::TqzPDPage* GetPage();
    TqzPDAnnotFlags GetFlags();
    void SetFlags(TqzPDAnnotFlags Value);
    TqzAnnotBorderStyle GetBorderStyle();
    void SetBorderStyle(TqzAnnotBorderStyle Value);
    double GetBorderWidth();
    void SetBorderWidth(double Value);
    // Held only: 100 for a read annotation and for a new one (fully
    // opaque); a value above 1 is a percentage when written as /CA.
    double GetOpacity() const { return FOpacity; }
    void SetOpacity(double Value) { FOpacity = Value; }
    int32_t GetRotate();
    void SetRotate(int32_t Value);

protected:
    // The page height used to turn y around: the page's, or 0 without one.
    double PageHeight();
    // Writes `value` under `key`: in place when the entry is of that kind,
    // else replacing it. Nothing without a dictionary.
    void PutEntry(std::string_view key, std::unique_ptr<core::TqzPDBaseObject> value);

    document::TqzPDDocument* FDocument = nullptr;
    std::unique_ptr<core::TqzPDRect> FPDFRect;
    TqzPDColorValue FColor;
    std::unique_ptr<document::TqzPDDate> FDate;
    TqzPDAnnotFlags FFlags;
    std::unique_ptr<core::TqzPDRect> FRect;
    TqzPDAnnotType FAnnotType = TqzPDAnnotType::annotText;
    std::vector<std::unique_ptr<document::TqzPDAction>> FActions;
    bool FActionsRead = false;
    std::unique_ptr<document::TqzPDAction> FAdditionalAction;
    bool FAdditionalActionRead = false;
    std::string FTitle;
    core::TqzPDDictionary* FOCMD = nullptr;
    std::string FContents;
    std::string FName;
    document::TqzPDPage* FPage = nullptr;
    double FBorderWidth = 0;
    TqzAnnotBorderStyle FBorderStyle = TqzAnnotBorderStyle::absSolid;
    double FOpacity = 100.0;
    std::unique_ptr<TqzPDAppearanceStream> FNormalAP;
    int32_t FRotate = 0;
};

// The 8-bit text of a string object (none: empty): a hexadecimal string's
// bytes, and text marked as UTF-16BE (FE FF) or UTF-8 (EF BB BF), in a
// hexadecimal or literal string, converted to the code page.
std::string AnnotTextOf(const core::TqzPDBaseObject* value);
// A number entry (integer or real), clamped to +-kMaxAnnotCoordinate, NaN as
// 0; false (value untouched) for anything else.
bool ReadAnnotNumber(const core::TqzPDBaseObject* value, double& number);
// Coordinates and sizes read from a file beyond this are damage; clamping
// keeps every later conversion (to integers, to text) defined.
inline constexpr double kMaxAnnotCoordinate = 1.0e9;

// The page's annotation list (document::TqzPDPage::GetAnnots) as the
// annotation elements it holds, in order; empty without /Annots or before
// RegisterFormsFactories.
std::vector<TqzPDAnnot*> AnnotsOf(document::TqzPDPage& page);

}  // namespace qz::forms
