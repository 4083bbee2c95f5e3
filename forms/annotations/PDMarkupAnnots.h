#pragma once
// The annotation kinds that mark up text or carry a note, a link or a file:
// the text markups (highlight, underline, squiggly, strike-out), caret, text
// note, free text, rubber stamp, link and file attachment. As for every
// annotation, getters read the dictionary when there is one and keep what
// they read; setters hold the value and, with a dictionary, write the entry
// (replacing an entry of another kind). New objects only hold values, from
// which the page-side creation writes a dictionary.
//
// Objects read over a dictionary are owned by the document's store (see
// TqzPDAnnot::MakeAnnot); new ones by their maker. What each kind owns beyond
// the base class is said at the class.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Limits.h"
#include "forms/annotations/PDAnnot.h"

namespace qz::platform {
class Stream;
}

namespace qz::content {
class TqzFont;
}

namespace qz::document {
class TqzPDAction;
class TqzPDDestination;
class TqzPDFileSpec;
}  // namespace qz::document

namespace qz::forms {

// The kind given to a new markup object.
enum class TqzMarkUpType : uint8_t { maHighlight, maUnderline, maSquiggly, maStrikeOut };
// annotHighlight ... annotStrikeOut.
TqzPDAnnotType MarkUpAnnotType(TqzMarkUpType type);

// /Sy P, /Sy None.
enum class TqzCaretSymbol : uint8_t { csParagraph, csNone };
// /Name Graph, Paperclip, PushPin, Tag.
enum class TqzFileAttachmentIcon : uint8_t { faGraph, faPaperclip, faPushPin, faTag };
std::string_view FileAttachmentIconName(TqzFileAttachmentIcon icon);
// /H I, O, P, N.
enum class TqzLinkHighlightType : uint8_t { lhInvert, lhOutline, lhPush, lhNone };
std::string_view LinkHighlightName(TqzLinkHighlightType type);
// /IT FreeTextCallout, FreeTextTypeWriter; ftNone writes an empty name.
enum class TqzFreeTextIntent : uint8_t { ftCallout, ftTypeWriter, ftNone };
// /Q 0, 1, 2.
enum class TqzFreeTextAllign : uint8_t { ftLeftJustified, ftCentered, ftRightJustified };
// The standard stamp icons; the /Name of each is the member less "ri".
enum class TqzRubberStampIcon : uint8_t {
    riApproved,
    riExperimental,
    riNotApproved,
    riAsIs,
    riExpired,
    riNotForPublicRelease,
    riConfidential,
    riFinal,
    riSold,
    riDepartmental,
    riForComment,
    riTopSecret,
    riDraft,
    riForPublicRelease,
};
std::string_view RubberStampIconName(TqzRubberStampIcon icon);
// The icon a /Name stands for, compared exactly; false for any other.
bool RubberStampIconFromName(std::string_view name, TqzRubberStampIcon& icon);

// Highlight, underline, squiggly and strike-out: the marked text's quad
// points. Used through its four kinds for read dictionaries; a new object
// is made with its kind.
class TqzPDMarkUpAnnot : public TqzPDAnnot {
public:
    // New, of the given kind.
    explicit TqzPDMarkUpAnnot(TqzMarkUpType AMarkupType);

    // The text SetQuadPoints was given (y down, as the caller gave it); with
    // nothing set, /QuadPoints of a read dictionary as stored (y up) — the
    // same asymmetry as a polygon's vertices.
    std::string GetQuadPoints();
    // The four corners, y measured from the page top. Held as comma text of
    // the eight numbers; with /QuadPoints an array, its first eight entries
    // (as far as it has them) take x and page height minus y as reals.
    // /QuadPoints is never made here.
    void SetQuadPoints(double AFX1, double AFY1, double AFX2, double AFY2, double AFX3, double AFY3, double AFX4,
                       double AFY4);

protected:
    TqzPDMarkUpAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType);

private:
    std::string FQuadPoints;
};

class TqzPDHighlightAnnot : public TqzPDMarkUpAnnot {
public:
    TqzPDHighlightAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject);
};

class TqzPDUnderlineAnnot : public TqzPDMarkUpAnnot {
public:
    TqzPDUnderlineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject);
};

class TqzPDSquigglyAnnot : public TqzPDMarkUpAnnot {
public:
    TqzPDSquigglyAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
};

class TqzPDStrikeOutAnnot : public TqzPDMarkUpAnnot {
public:
    TqzPDStrikeOutAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject);
};

class TqzPDCaretAnnot : public TqzPDAnnot {
public:
    TqzPDCaretAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                    core::TqzPDBaseObject* ABaseObject);
    TqzPDCaretAnnot();

    // /Sy P gives csParagraph; anything else leaves the held symbol.
    TqzCaretSymbol GetCaretSymbol();
    void SetCaretSymbol(TqzCaretSymbol Value);

private:
    TqzCaretSymbol FSymbol = TqzCaretSymbol::csNone;
};

// A note. /Open, /State and /StateModel are read on every call; a present
// entry of the wrong kind raises ExBadAnnotation.
class TqzPDTextAnnot : public TqzPDAnnot {
public:
    TqzPDTextAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                   core::TqzPDBaseObject* ABaseObject);
    TqzPDTextAnnot();

    bool GetOpen();
    void setOpen(bool Value);
    // The stored text unchanged.
    std::string GetState();
    // An existing string takes the text (a hexadecimal one in its
    // hexadecimal form); a new entry is a FEFF hexadecimal string.
    void SetState(const std::string& Value);
    std::string GetStateModel();
    void SetStateModel(const std::string& Value);

private:
    bool FOpen = false;
    std::string FState;
    std::string FStateModel;
};

// Owns its font record (made with the object; /DA is not read).
class TqzPDFreeTextAnnot : public TqzPDAnnot {
public:
    TqzPDFreeTextAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
    TqzPDFreeTextAnnot();
    ~TqzPDFreeTextAnnot() override;

    // /IT FreeTextCallout or FreeTextTypeWriter; anything else leaves the
    // held value. The setter adds a missing /IT and renames a name /IT.
    TqzFreeTextIntent GetIntent();
    void SetIntent(TqzFreeTextIntent Value);
    // An integer /Q of 1 or 2; anything else leaves the held value. The
    // setter writes 0, 1 or 2 into a missing or integer /Q.
    TqzFreeTextAllign GetTextAllign();
    void SetTextAllign(TqzFreeTextAllign Value);
    content::TqzFont& GetFont() { return *FFont; }

private:
    std::unique_ptr<content::TqzFont> FFont;
    TqzFreeTextIntent FIntent = TqzFreeTextIntent::ftNone;
    TqzFreeTextAllign FTextAllign = TqzFreeTextAllign::ftLeftJustified;
};

// /Name is the stamp's icon. A new stamp shows Draft, as does a read one
// without /Name.
class TqzPDRubberStampAnnot : public TqzPDAnnot {
public:
    TqzPDRubberStampAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                          core::TqzPDBaseObject* ABaseObject);
    TqzPDRubberStampAnnot();

    // /Name when it names a standard icon, else the held icon.
    TqzRubberStampIcon GetIconName();
    // Holds the icon and writes its name as /Name (the stamp name follows).
    void SetIconName(TqzRubberStampIcon Value);
    // /Name as a name (any name, custom ones included), read while the held
    // name is empty, then kept.
    const std::string& GetStampName();
    void SetStampName(const std::string& Value);

private:
    TqzRubberStampIcon FIconName = TqzRubberStampIcon::riDraft;
    std::string FStampName;
};

// Ownership: the action made from /A belongs to the link (made once, on the
// first GetAction, and kept); an action given to SetAction is BORROWED: the
// caller (the component's wrapper) keeps it alive while the link uses it,
// and it takes precedence over the one read. The destination made from /Dest
// belongs to the link.
class TqzPDLinkAnnot : public TqzPDAnnot {
public:
    TqzPDLinkAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                   core::TqzPDBaseObject* ABaseObject);
    TqzPDLinkAnnot();
    ~TqzPDLinkAnnot() override;

    // The action set, else the one of /A (a dictionary), else none.
    document::TqzPDAction* GetAction();
    // Holds `Value` (borrowed; none clears it); writes nothing.
    void SetAction(document::TqzPDAction* Value) { FAction = Value; }
    // Made on first use from a /Dest array; none for a named destination.
    document::TqzPDDestination* GetDestination();
    // /H N, I, O or P; anything else leaves the held value.
    TqzLinkHighlightType GetHighLightType();
    void SetHighLightType(TqzLinkHighlightType Value);

private:
    TqzLinkHighlightType FHighLightType = TqzLinkHighlightType::lhInvert;
    document::TqzPDAction* FAction = nullptr;
    std::unique_ptr<document::TqzPDAction> FReadAction;
    bool FActionRead = false;
    std::unique_ptr<document::TqzPDDestination> FDestination;
    bool FDestinationRead = false;
};

// Owns its /FS element (TqzPDFileSpec): for a new object an empty one (no
// object) whose file name is the full path of the file on disk that the
// page-side creation embeds; for a read one the element over /FS, made on
// first need.
class TqzPDFileAttachmentAnnot : public TqzPDAnnot {
public:
    TqzPDFileAttachmentAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                             core::TqzPDBaseObject* ABaseObject);
    // New: icon PushPin, icon colour DeviceRGB 1, 0, 0.
    TqzPDFileAttachmentAnnot();
    ~TqzPDFileAttachmentAnnot() override;

    // Read: /FS's /UF, else its /F (or a string /FS itself), as 8-bit
    // text; empty without /FS. New: the name (path) set.
    std::string GetFileName();
    // New: the held /FS element's name (the path the page-side
    // creation reads). Read: writes the base name (after the last "/" or
    // "\") into /F, and into /UF when there is one.
    void SetFileName(const std::string& Value);
    // /Subj as stored, read while the held subject is empty; the setter only
    // holds.
    const std::string& GetSubject();
    void SetSubject(const std::string& Value) { FSubject = Value; }
    // /T as stored, read while the held author is empty. The setter writes
    // /T (an existing string in place, else a FEFF hexadecimal string).
    const std::string& GetAuthor();
    void SetAuthor(const std::string& Value);
    // Held only.
    const std::string& GetAttachmentName() const { return FAttachName; }
    void SetAttachmentName(const std::string& Value) { FAttachName = Value; }
    // /C (three components, DeviceRGB once read), read on every call.
    TqzPDColorValue GetIconColor();
    // Holds the colour and writes /C (added when missing).
    void SetIconColor(const TqzPDColorValue& Value);
    // /Name Graph, PushPin, Paperclip or Tag; anything else leaves the held
    // icon.
    TqzFileAttachmentIcon GetAttachmentIcon();
    void SetAttachmentIcon(TqzFileAttachmentIcon Value);
    // The /FS element (owned); none for a read one without /FS.
    document::TqzPDFileSpec* GetFileSpec();

    // Writes the embedded file's data, decoded, into `AStream` from position
    // 0 (bytes of `AStream` beyond the written length stay) and returns the
    // number of bytes written: 0, writing nothing, without /FS or an
    // embedded stream. Data longer than `limit` bytes is
    // refused with core::ExLimitExceeded, and `AStream` is then emptied so
    // that no truncated copy passes for the file.
    int64_t SaveToStream(platform::Stream& AStream, int64_t limit = core::kMaxDecodedStreamSize);

private:
    TqzPDColorValue FIconColor;
    std::string FSubject;
    std::string FAuthor;
    std::string FAttachName;
    TqzFileAttachmentIcon FFileAttachmentIcon = TqzFileAttachmentIcon::faGraph;
    std::unique_ptr<document::TqzPDFileSpec> FFileSpec;
    bool FFileSpecRead = false;
};

}  // namespace qz::forms
