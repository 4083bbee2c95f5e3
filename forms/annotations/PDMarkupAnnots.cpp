/*
 * Implements the markup-style annotations: text markups, caret, text note, free text, rubber
 * stamp, link and file attachment. Most properties follow one pattern: the getter reads the entry
 * from the annotation dictionary when there is one and caches it in a field, and otherwise keeps
 * the field's current value. The setter stores the field and writes the entry only when a
 * dictionary exists, so objects built without a dictionary hold values in fields alone. Enum
 * values map to names through tables whose entry 0 stands for none, so enum value k is table index
 * k+1. Link actions, destinations and file specs are read once and kept, and SaveToStream copies
 * an embedded file in blocks under a size limit.
 */
#include "forms/annotations/PDMarkupAnnots.h"

#include <array>
#include <exception>
#include <vector>

#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/PDAction.h"
#include "document/PDDestination.h"
#include "document/PDFileSpec.h"
#include "document/PDModelException.h"
#include "forms/annotations/AttachmentPath.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "platform/Streams.h"

namespace qz::forms {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// Entry 0 of each table stands for none (see document::NameIndex).
constexpr std::array<std::string_view, 5> kFileAttachmentIconNames = {"", "Graph", "Paperclip", "PushPin", "Tag"};
constexpr std::array<std::string_view, 5> kLinkHighlightNames = {"", "I", "O", "P", "N"};
// Order must match TqzRubberStampIcon: table index k+1 is enum value k in both directions, so
// reordering shifts every mapping.
constexpr std::array<std::string_view, 15> kRubberStampIconNames = {
    "",           "Approved",     "Experimental", "NotApproved",  "AsIs",       "Expired",
    "NotForPublicRelease",        "Confidential", "Final",        "Sold",       "Departmental",
    "ForComment", "TopSecret",    "Draft",        "ForPublicRelease",
};
constexpr std::array<std::string_view, 3> kFreeTextIntentNames = {"", "FreeTextCallout", "FreeTextTypeWriter"};

// Decoded blocks of an attached file are copied this many bytes at a time.
constexpr uint32_t kCopyBlock = 64 * 1024;

// The member whose name `dict`'s `key` holds, as an index into `names`
// (0 when the entry is not a name of the table).
template <size_t N>
size_t NamedMember(const TqzPDDictionary* dict, std::string_view key, const std::array<std::string_view, N>& names) {
    // No dictionary, or a key that is absent or not a known name, gives 0, and callers then keep
    // their cached value.
    if (dict == nullptr) return 0;
    const std::string* name = document::NameEntry(*dict, key);
    return name != nullptr ? document::NameIndex(names, *name) : 0;
}

// The text of a string entry (a hexadecimal or UTF-16 string decoded); false
// when the entry is missing or of another kind.
bool TextEntry(const TqzPDDictionary* dict, std::string_view key, std::string& value) {
    return dict != nullptr && document::ReadStringEntry(*dict, key, value);
}

// For a note's entries: a present entry that is not a string is refused.
bool RequiredTextEntry(const TqzPDDictionary* dict, std::string_view key, std::string& value) {
    // A missing entry returns false and leaves `value` untouched.
    if (dict == nullptr) return false;
    const TqzPDBaseObject* entry = dict->LookUp(key);
    if (entry == nullptr) return false;
    // Unlike TextEntry, a present entry of the wrong kind throws ExBadAnnotation instead of being
    // ignored.
    if (!entry->IsString()) throw document::ExBadAnnotation();
    value = document::StringText(*entry);
    return true;
}

}  // namespace

// annotHighlight is returned for maHighlight and for any value outside the listed cases.
TqzPDAnnotType MarkUpAnnotType(TqzMarkUpType type) {
    switch (type) {
        case TqzMarkUpType::maUnderline:
            return TqzPDAnnotType::annotUnderline;
        case TqzMarkUpType::maSquiggly:
            return TqzPDAnnotType::annotSquiggly;
        case TqzMarkUpType::maStrikeOut:
            return TqzPDAnnotType::annotStrikeOut;
        case TqzMarkUpType::maHighlight:
            break;
    }
    return TqzPDAnnotType::annotHighlight;
}

std::string_view FileAttachmentIconName(TqzFileAttachmentIcon icon) {
    // The +1 skips the "none" entry at index 0; enum value 0 gives "Graph".
    return document::NameAt(kFileAttachmentIconNames, static_cast<size_t>(icon) + 1);
}

std::string_view LinkHighlightName(TqzLinkHighlightType type) {
    return document::NameAt(kLinkHighlightNames, static_cast<size_t>(type) + 1);
}

std::string_view RubberStampIconName(TqzRubberStampIcon icon) {
    return document::NameAt(kRubberStampIconNames, static_cast<size_t>(icon) + 1);
}

bool RubberStampIconFromName(std::string_view name, TqzRubberStampIcon& icon) {
    // Example: "Draft" is at index 13 and becomes enum value 12.
    const size_t index = document::NameIndex(kRubberStampIconNames, name);
    // An unknown name returns false and leaves `icon` as it was.
    if (index == 0) return false;
    icon = static_cast<TqzRubberStampIcon>(index - 1);
    return true;
}

// ---- text markups ----

TqzPDMarkUpAnnot::TqzPDMarkUpAnnot(TqzMarkUpType AMarkupType) { FAnnotType = MarkUpAnnotType(AMarkupType); }

TqzPDMarkUpAnnot::TqzPDMarkUpAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = AType;
}

std::string TqzPDMarkUpAnnot::GetQuadPoints() {
    // A value set through SetQuadPoints wins over the dictionary. The dictionary's array is turned
    // into comma text on each call and is not cached.
    if (!FQuadPoints.empty()) return FQuadPoints;
    if (TqzPDDictionary* dict = GetDict()) {
        const TqzPDBaseObject* points = dict->LookUp("QuadPoints");
        if (points != nullptr && points->IsArray()) return NumberArrayCommaText(static_cast<const TqzPDArray&>(*points));
    }
    return FQuadPoints;
}

void TqzPDMarkUpAnnot::SetQuadPoints(double AFX1, double AFY1, double AFX2, double AFY2, double AFX3, double AFY3,
                                     double AFX4, double AFY4) {
    const std::array<double, 8> corners = {AFX1, AFY1, AFX2, AFY2, AFX3, AFY3, AFX4, AFY4};
    std::vector<std::string> items;
    // The cached text uses locale number formatting, while the dictionary receives the numbers
    // themselves.
    for (double value : corners) items.push_back(core::FloatToStringLocale(value));
    FQuadPoints = JoinCommaText(items);
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    TqzPDBaseObject* points = dict->LookUp("QuadPoints");
    // Only an existing /QuadPoints array is updated; none is created, so a dictionary without one
    // keeps only the cached text.
    if (points == nullptr || !points->IsArray()) return;
    const double height = PageHeight();
    // Even indices are x values and are written as given. Odd indices are y values, flipped
    // against the page height: with height 792, y 100 is stored as 692.
    for (int32_t i = 0; i < 8; ++i) {
        const double value = corners[static_cast<size_t>(i)];
        WriteArrayNumber(static_cast<TqzPDArray&>(*points), i, i % 2 == 0 ? value : height - value, true);
    }
    // The dictionary is marked changed so the edit is kept when the document is written.
    dict->SetIsChanged(true);
}

TqzPDHighlightAnnot::TqzPDHighlightAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         core::TqzPDBaseObject* ABaseObject)
    : TqzPDMarkUpAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotHighlight) {}

TqzPDUnderlineAnnot::TqzPDUnderlineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         core::TqzPDBaseObject* ABaseObject)
    : TqzPDMarkUpAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotUnderline) {}

TqzPDSquigglyAnnot::TqzPDSquigglyAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       core::TqzPDBaseObject* ABaseObject)
    : TqzPDMarkUpAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotSquiggly) {}

TqzPDStrikeOutAnnot::TqzPDStrikeOutAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         core::TqzPDBaseObject* ABaseObject)
    : TqzPDMarkUpAnnot(AParentDoc, AParentElement, ABaseObject, TqzPDAnnotType::annotStrikeOut) {}

// ---- caret ----

TqzPDCaretAnnot::TqzPDCaretAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotCaret;
}

TqzPDCaretAnnot::TqzPDCaretAnnot() { FAnnotType = TqzPDAnnotType::annotCaret; }

TqzCaretSymbol TqzPDCaretAnnot::GetCaretSymbol() {
    if (TqzPDDictionary* dict = GetDict()) {
        if (const std::string* symbol = document::NameEntry(*dict, "Sy")) {
            // Only "P" and "None" change FSymbol; any other name leaves the cached symbol.
            if (*symbol == "P") FSymbol = TqzCaretSymbol::csParagraph;
            if (*symbol == "None") FSymbol = TqzCaretSymbol::csNone;
        }
    }
    return FSymbol;
}

void TqzPDCaretAnnot::SetCaretSymbol(TqzCaretSymbol Value) {
    FSymbol = Value;
    if (TqzPDDictionary* dict = GetDict()) {
        // Every value other than csParagraph is written as "None".
        document::WriteNameEntry(*dict, "Sy", Value == TqzCaretSymbol::csParagraph ? "P" : "None");
    }
}

// ---- text note ----

TqzPDTextAnnot::TqzPDTextAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                               core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotText;
}

TqzPDTextAnnot::TqzPDTextAnnot() { FAnnotType = TqzPDAnnotType::annotText; }

bool TqzPDTextAnnot::GetOpen() {
    if (TqzPDDictionary* dict = GetDict()) {
        const TqzPDBaseObject* open = dict->LookUp("Open");
        // A present /Open that cannot be read as a boolean throws; a missing one keeps FOpen.
        if (open != nullptr && !document::ReadBoolEntry(*dict, "Open", FOpen)) throw document::ExBadAnnotation();
    }
    return FOpen;
}

void TqzPDTextAnnot::setOpen(bool Value) {
    FOpen = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteBoolEntry(*dict, "Open", Value);
}

std::string TqzPDTextAnnot::GetState() {
    // FState is overwritten only when /State is present, and a non-string /State throws.
    RequiredTextEntry(GetDict(), "State", FState);
    return FState;
}

void TqzPDTextAnnot::SetState(const std::string& Value) {
    FState = Value;
    if (TqzPDDictionary* dict = GetDict()) {
        document::WriteStringEntry(*dict, "State", Value, document::TqzEntryText::Text);
    }
}

std::string TqzPDTextAnnot::GetStateModel() {
    // Same rule as GetState: a missing entry keeps the cached value, and a wrong kind throws.
    RequiredTextEntry(GetDict(), "StateModel", FStateModel);
    return FStateModel;
}

void TqzPDTextAnnot::SetStateModel(const std::string& Value) {
    FStateModel = Value;
    if (TqzPDDictionary* dict = GetDict()) {
        document::WriteStringEntry(*dict, "StateModel", Value, document::TqzEntryText::Text);
    }
}

// ---- free text ----

TqzPDFreeTextAnnot::TqzPDFreeTextAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject), FFont(std::make_unique<content::TqzFont>()) {
    FAnnotType = TqzPDAnnotType::annotFreeText;
}

// Objects built without a dictionary also get their own font.
TqzPDFreeTextAnnot::TqzPDFreeTextAnnot() : FFont(std::make_unique<content::TqzFont>()) {
    FAnnotType = TqzPDAnnotType::annotFreeText;
}

TqzPDFreeTextAnnot::~TqzPDFreeTextAnnot() = default;

TqzFreeTextIntent TqzPDFreeTextAnnot::GetIntent() {
    // FIntent changes only when /IT names a known intent.
    const size_t index = NamedMember(GetDict(), "IT", kFreeTextIntentNames);
    if (index != 0) FIntent = static_cast<TqzFreeTextIntent>(index - 1);
    return FIntent;
}

void TqzPDFreeTextAnnot::SetIntent(TqzFreeTextIntent Value) {
    FIntent = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    // No intent is no /IT: an empty name would be an intent no reader knows.
    if (Value == TqzFreeTextIntent::ftNone) {
        // /IT is removed only when present, so clearing an already absent intent changes nothing.
        if (dict->LookupRefObj("IT") != nullptr) dict->Remove("IT");
        return;
    }
    // Each other intent is written as its table name at enum value + 1.
    document::WriteNameEntry(*dict, "IT", document::NameAt(kFreeTextIntentNames, static_cast<size_t>(Value) + 1));
}

TqzFreeTextAllign TqzPDFreeTextAnnot::GetTextAllign() {
    if (TqzPDDictionary* dict = GetDict()) {
        const TqzPDBaseObject* quadding = dict->LookUp("Q");
        if (quadding != nullptr && quadding->IsInteger()) {
            const int64_t value = static_cast<const core::TqzPDInteger*>(quadding)->GetValue();
            // /Q values outside 0 to 2 are ignored; /Q 5 keeps the cached alignment.
            if (value >= 0 && value <= 2) FTextAllign = static_cast<TqzFreeTextAllign>(value);
        }
    }
    return FTextAllign;
}

void TqzPDFreeTextAnnot::SetTextAllign(TqzFreeTextAllign Value) {
    FTextAllign = Value;
    TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    const auto number = static_cast<int32_t>(Value);
    TqzPDBaseObject* quadding = dict->LookUp("Q");
    // An existing integer /Q is changed in place, and both it and the dictionary are marked
    // changed.
    if (quadding != nullptr && quadding->IsInteger()) {
        static_cast<core::TqzPDInteger*>(quadding)->SetValue(number);
        quadding->SetIsChanged(true);
        dict->SetIsChanged(true);
        return;
    }
    // With no /Q, or one that is not an integer, a new integer entry is put under "Q".
    document::PutEntry(*dict, "Q", std::make_unique<core::TqzPDInteger>(number));
}

// ---- rubber stamp ----

TqzPDRubberStampAnnot::TqzPDRubberStampAnnot(document::TqzPDDocument* AParentDoc,
                                             core::TqzPDElement* AParentElement, core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotStamp;
}

TqzPDRubberStampAnnot::TqzPDRubberStampAnnot() { FAnnotType = TqzPDAnnotType::annotStamp; }

TqzRubberStampIcon TqzPDRubberStampAnnot::GetIconName() {
    if (TqzPDDictionary* dict = GetDict()) {
        // An unknown stamp name leaves FIconName unchanged, since RubberStampIconFromName only
        // writes on a match.
        if (const std::string* name = document::NameEntry(*dict, "Name")) RubberStampIconFromName(*name, FIconName);
    }
    return FIconName;
}

void TqzPDRubberStampAnnot::SetIconName(TqzRubberStampIcon Value) {
    FIconName = Value;
    // SetStampName writes /Name and derives FIconName again from that same name.
    SetStampName(std::string(RubberStampIconName(Value)));
}

const std::string& TqzPDRubberStampAnnot::GetStampName() {
    // /Name is read only while the cache is empty; once a name is set or read, it is kept.
    if (FStampName.empty()) {
        if (TqzPDDictionary* dict = GetDict()) {
            if (const std::string* name = document::NameEntry(*dict, "Name")) FStampName = *name;
        }
    }
    return FStampName;
}

void TqzPDRubberStampAnnot::SetStampName(const std::string& Value) {
    FStampName = Value;
    // A custom name outside the table keeps the previous FIconName while still being written as
    // /Name.
    RubberStampIconFromName(Value, FIconName);
    if (TqzPDDictionary* dict = GetDict()) document::WriteNameEntry(*dict, "Name", Value);
}

// ---- link ----

TqzPDLinkAnnot::TqzPDLinkAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                               core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotLink;
}

TqzPDLinkAnnot::TqzPDLinkAnnot() { FAnnotType = TqzPDAnnotType::annotLink; }

TqzPDLinkAnnot::~TqzPDLinkAnnot() = default;

document::TqzPDAction* TqzPDLinkAnnot::GetAction() {
    // A non-null FAction is returned before the dictionary is consulted.
    if (FAction != nullptr) return FAction;
    if (!FActionRead) {
        TqzPDDictionary* dict = GetDict();
        if (dict == nullptr) return nullptr;
        // FActionRead is set only after a dictionary is found, so an annotation without one checks
        // again on every call. After a read, a missing or non-dictionary /A gives null without
        // being read again.
        FActionRead = true;
        TqzPDBaseObject* action = dict->LookUp("A");
        if (action != nullptr && action->IsDict()) {
            FReadAction = document::TqzPDAction::MakeAction(FDocument, this, action);
        }
    }
    return FReadAction.get();
}

document::TqzPDDestination* TqzPDLinkAnnot::GetDestination() {
    if (!FDestinationRead) {
        TqzPDDictionary* dict = GetDict();
        if (dict == nullptr) return nullptr;
        // Same read-once rule as GetAction. Only an array /Dest is wrapped; any other kind gives
        // null for good.
        FDestinationRead = true;
        TqzPDBaseObject* destination = dict->LookUp("Dest");
        if (destination != nullptr && destination->IsArray()) {
            FDestination = std::make_unique<document::TqzPDDestination>(FDocument, this, destination);
        }
    }
    return FDestination.get();
}

TqzLinkHighlightType TqzPDLinkAnnot::GetHighLightType() {
    const size_t index = NamedMember(GetDict(), "H", kLinkHighlightNames);
    // FHighLightType changes only when /H names a known mode.
    if (index != 0) FHighLightType = static_cast<TqzLinkHighlightType>(index - 1);
    return FHighLightType;
}

void TqzPDLinkAnnot::SetHighLightType(TqzLinkHighlightType Value) {
    FHighLightType = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteNameEntry(*dict, "H", LinkHighlightName(Value));
}

// ---- file attachment ----

TqzPDFileAttachmentAnnot::TqzPDFileAttachmentAnnot(document::TqzPDDocument* AParentDoc,
                                                   core::TqzPDElement* AParentElement,
                                                   core::TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotFileAttachment;
}

// The default icon is PushPin, with the first DeviceRGB component set to 1. FFileSpecRead starts
// true, so an annotation made without a dictionary keeps its own empty spec and never looks for
// /FS.
TqzPDFileAttachmentAnnot::TqzPDFileAttachmentAnnot()
    : FFileAttachmentIcon(TqzFileAttachmentIcon::faPushPin),
      FFileSpec(std::make_unique<document::TqzPDFileSpec>()),
      FFileSpecRead(true) {
    FAnnotType = TqzPDAnnotType::annotFileAttachment;
    FIconColor.ColorSpace = TqzPDColorSpaceType::DeviceRGB;
    FIconColor.Value[0] = 1.0;
}

TqzPDFileAttachmentAnnot::~TqzPDFileAttachmentAnnot() = default;

document::TqzPDFileSpec* TqzPDFileAttachmentAnnot::GetFileSpec() {
    if (!FFileSpecRead) {
        TqzPDDictionary* dict = GetDict();
        if (dict == nullptr) return nullptr;
        FFileSpecRead = true;
        TqzPDBaseObject* spec = dict->LookUp("FS");
        // /FS may be a dictionary or a string. Anything else leaves FFileSpec as it was, which is
        // null for an annotation read from a dictionary.
        if (spec != nullptr && (spec->IsDict() || spec->IsString())) {
            FFileSpec = std::make_unique<document::TqzPDFileSpec>(spec);
        }
    }
    return FFileSpec.get();
}

std::string TqzPDFileAttachmentAnnot::GetFileName() {
    document::TqzPDFileSpec* spec = GetFileSpec();
    if (spec == nullptr) return {};
    TqzPDBaseObject* object = spec->GetBaseObject();
    // A spec with no base object lives in memory and keeps its own name.
    if (object == nullptr) return spec->GetFileName();
    // A string spec is the file name itself.
    if (object->IsString()) return document::StringText(*object);
    // The Unicode name first: /F of a newer file is often a plain fallback.
    std::string name;
    if (const TqzPDDictionary* specDict = spec->GetDict()) {
        // /UF is tried first and /F second; with neither, the name is empty.
        if (!TextEntry(specDict, "UF", name)) TextEntry(specDict, "F", name);
    }
    return name;
}

void TqzPDFileAttachmentAnnot::SetFileName(const std::string& Value) {
    document::TqzPDFileSpec* spec = GetFileSpec();
    if (spec == nullptr) return;
    // An in-memory spec takes the value as given, folders included.
    if (spec->GetBaseObject() == nullptr) {
        spec->SetFileName(Value);
        return;
    }
    // A name written into the file never carries the writer's folders.
    const std::string base = AttachmentBaseName(Value);
    if (TqzPDDictionary* specDict = spec->GetDict()) {
        // /F is written as bytes. /UF is rewritten as text only when it is already present, so a
        // spec without /UF does not gain one.
        document::WriteStringEntry(*specDict, "F", base, document::TqzEntryText::Bytes);
        if (specDict->LookUp("UF") != nullptr) {
            document::WriteStringEntry(*specDict, "UF", base, document::TqzEntryText::Text);
        }
        return;
    }
    // A string spec has no dictionary and takes the base name through SetFileName.
    spec->SetFileName(base);
}

const std::string& TqzPDFileAttachmentAnnot::GetSubject() {
    // The subject is read while the cache is empty, so an entry that is missing or empty is looked
    // up again on each call.
    if (FSubject.empty()) TextEntry(GetDict(), "Subj", FSubject);
    return FSubject;
}

const std::string& TqzPDFileAttachmentAnnot::GetAuthor() {
    if (FAuthor.empty()) TextEntry(GetDict(), "T", FAuthor);
    return FAuthor;
}

void TqzPDFileAttachmentAnnot::SetAuthor(const std::string& Value) {
    FAuthor = Value;
    if (TqzPDDictionary* dict = GetDict()) {
        document::WriteStringEntry(*dict, "T", Value, document::TqzEntryText::Text);
    }
}

TqzPDColorValue TqzPDFileAttachmentAnnot::GetIconColor() {
    // The icon colour is the annotation's colour /C.
    if (TqzPDDictionary* dict = GetDict()) {
        const TqzPDBaseObject* colour = dict->LookUp("C");
        // Only an array /C replaces the cached colour, which is read through GetColor.
        if (colour != nullptr && colour->IsArray()) FIconColor = GetColor();
    }
    return FIconColor;
}

void TqzPDFileAttachmentAnnot::SetIconColor(const TqzPDColorValue& Value) {
    FIconColor = Value;
    // Without a dictionary only the cached colour changes.
    if (GetDict() != nullptr) SetColor(Value);
}

TqzFileAttachmentIcon TqzPDFileAttachmentAnnot::GetAttachmentIcon() {
    const size_t index = NamedMember(GetDict(), "Name", kFileAttachmentIconNames);
    // FFileAttachmentIcon changes only when /Name is one of the table's icons.
    if (index != 0) FFileAttachmentIcon = static_cast<TqzFileAttachmentIcon>(index - 1);
    return FFileAttachmentIcon;
}

void TqzPDFileAttachmentAnnot::SetAttachmentIcon(TqzFileAttachmentIcon Value) {
    FFileAttachmentIcon = Value;
    if (TqzPDDictionary* dict = GetDict()) document::WriteNameEntry(*dict, "Name", FileAttachmentIconName(Value));
}

// Copies the embedded file into AStream from position 0 and returns the bytes written. The result
// is 0 when there is no spec or no embedded stream.
int64_t TqzPDFileAttachmentAnnot::SaveToStream(platform::Stream& AStream, int64_t limit) {
    document::TqzPDFileSpec* spec = GetFileSpec();
    if (spec == nullptr) return 0;
    const core::TqzStreamPtr data = spec->GetEmbeddedFileStream();
    if (data == nullptr) return 0;
    int64_t total = 0;
    try {
        // Rewinding the decoded stream makes each save start at the file's first byte.
        data->Reset();
        AStream.SetPosition(0);
        std::vector<uint8_t> block(kCopyBlock);
        for (;;) {
            const int32_t read = data->Read(block.data(), kCopyBlock);
            // A read of zero or fewer bytes ends the copy.
            if (read <= 0) break;
            // The limit is checked before each write. With limit 100000, the first 65536-byte
            // block is written; a second full block would exceed the 34464 bytes left, so it
            // throws.
            if (read > limit - total) {
                throw core::ExLimitExceeded("The attached file is larger than " + core::IntegerToString(limit) +
                                            " bytes and is not saved");
            }
            AStream.WriteBuffer(block.data(), read);
            total += read;
        }
    } catch (const std::exception&) {
        // A partial copy would pass for the file: leave nothing behind.
        AStream.SetSize(0);
        // After the stream is emptied, the original exception reaches the caller unchanged.
        throw;
    }
    return total;
}

}  // namespace qz::forms
