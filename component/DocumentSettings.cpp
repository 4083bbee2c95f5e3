/*
 * Converts document information texts between UTF-8 and the hexadecimal forms the model stores,
 * and maps the version, layout and page mode enumerations to the model's. It also implements the
 * information and viewer preference wrappers. Each wrapper call first resolves the model's element
 * through the weakly held document, so a wrapper that outlasts its document or a load reads empty
 * and ignores writes. Macros generate the getter and setter pairs, so every text entry and every
 * Boolean preference takes the same path.
 */
#include "component/DocumentSettings.h"

#include "core/Conversions.h"
#include "document/PDDocInfo.h"
#include "document/PDViewerPref.h"
#include "platform/CodePage.h"

namespace qz::component {

namespace {

// The hexadecimal digits the model writes for a text: UTF-16 with its mark.
std::string InfoTextDigits(std::string_view utf8) { return core::StringToHex(platform::Utf8ToUtf16(utf8)); }

// A date is written as the code-page bytes of the text given.
std::string InfoDateDigits(std::string_view utf8) { return core::StringToHex2(platform::Utf8ToCodePage(utf8)); }

}  // namespace

// The raw bytes become hexadecimal digits, which UnicodeHexToString reads back as text before the
// result is converted from UTF-16 to UTF-8.
std::string InfoTextToUtf8(const std::string& bytes) {
    return platform::Utf16ToUtf8(core::UnicodeHexToString(core::StringToHex2(bytes)));
}

// ---- enumerations ----

document::TqzPDVersion ToModelVersion(TqzPDFVersion version) {
    // A plain cast, so it holds only while both enumerations list the versions in the same order;
    // reordering either one mislabels the versions.
    return static_cast<document::TqzPDVersion>(version);
}

TqzPDFVersion FromModelVersion(document::TqzPDVersion version) { return static_cast<TqzPDFVersion>(version); }

document::TqzPDLayoutMode ToModelLayout(TqzPageLayout layout) {
    // Also a cast, with the same rule that the layouts be listed in the same order;
    // FromModelLayout is its inverse.
    return static_cast<document::TqzPDLayoutMode>(layout);
}

TqzPageLayout FromModelLayout(document::TqzPDLayoutMode layout) { return static_cast<TqzPageLayout>(layout); }

document::TqzPDPageMode ToModelPageMode(TqzPageMode mode) {
    using M = document::TqzPDPageMode;
    // Switched rather than cast because the names differ; for example, pmUseOutlines becomes the
    // model's pmUseBookmarks.
    switch (mode) {
        case TqzPageMode::pmNone: return M::pmNone;
        case TqzPageMode::pmUseOutlines: return M::pmUseBookmarks;
        case TqzPageMode::pmUseThumbs: return M::pmUseThumbs;
        case TqzPageMode::pmFullScreen: return M::pmFullScreen;
        case TqzPageMode::pmUseAttachments: return M::pmAttachmentsVisible;
        case TqzPageMode::pmUseOC: return M::pmOCVisible;
    }
    return M::pmNone;
}

TqzPageMode FromModelPageMode(document::TqzPDPageMode mode) {
    using M = document::TqzPDPageMode;
    // Both pmNone and pmUseNone land on pmNone, so reading pmUseNone and writing the result back
    // stores pmNone.
    switch (mode) {
        case M::pmNone:
        case M::pmUseNone: return TqzPageMode::pmNone;
        case M::pmUseBookmarks: return TqzPageMode::pmUseOutlines;
        case M::pmUseThumbs: return TqzPageMode::pmUseThumbs;
        case M::pmFullScreen: return TqzPageMode::pmFullScreen;
        case M::pmAttachmentsVisible: return TqzPageMode::pmUseAttachments;
        case M::pmOCVisible: return TqzPageMode::pmUseOC;
    }
    return TqzPageMode::pmNone;
}

// ---- document information ----

document::TqzPDDocInfo* TqzPDFInfo::FPDInfo() const {
    // Locking the weak reference yields null once the document is freed. A freed or unloaded
    // document gives null, which every getter turns into an empty text and every setter into doing
    // nothing.
    const std::shared_ptr<document::TqzPDDocument> document = FDocument.lock();
    if (document == nullptr || !document->IsLoaded()) return nullptr;
    return document->GetDocInfo();
}

// Getters decode with InfoTextToUtf8, and setters encode as UTF-16 hexadecimal digits; Keywords
// maps to the model's singular GetKeyword and SetKeyword.
#define QZ_INFO_TEXT(Property, ModelGet, ModelSet)                                              \
    std::string TqzPDFInfo::Get##Property() const {                                             \
        document::TqzPDDocInfo* info = FPDInfo();                                               \
        return info != nullptr ? InfoTextToUtf8(info->ModelGet()) : std::string();               \
    }                                                                                           \
    void TqzPDFInfo::Set##Property(std::string_view value) {                                    \
        if (document::TqzPDDocInfo* info = FPDInfo()) info->ModelSet(InfoTextDigits(value));    \
    }

QZ_INFO_TEXT(Title, GetTitle, SetTitle)
QZ_INFO_TEXT(Author, GetAuthor, SetAuthor)
QZ_INFO_TEXT(Subject, GetSubject, SetSubject)
QZ_INFO_TEXT(Keywords, GetKeyword, SetKeyword)
QZ_INFO_TEXT(Creator, GetCreator, SetCreator)
#undef QZ_INFO_TEXT

std::string TqzPDFInfo::GetProducer() const {
    // Producer has a getter only; the macro is not used for it, so no setter exists.
    document::TqzPDDocInfo* info = FPDInfo();
    return info != nullptr ? InfoTextToUtf8(info->GetProducer()) : std::string();
}

std::string TqzPDFInfo::GetCreationDate() const {
    document::TqzPDDocInfo* info = FPDInfo();
    // Dates skip the UTF-16 path: the model's bytes are read as code-page text, and the setter
    // writes code-page bytes back as hexadecimal digits.
    return info != nullptr ? platform::CodePageToUtf8(info->GetCreateDate()) : std::string();
}

void TqzPDFInfo::SetCreationDate(std::string_view value) {
    if (document::TqzPDDocInfo* info = FPDInfo()) info->SetCreateDate(InfoDateDigits(value));
}

std::string TqzPDFInfo::GetModDate() const {
    document::TqzPDDocInfo* info = FPDInfo();
    return info != nullptr ? platform::CodePageToUtf8(info->GetModDate()) : std::string();
}

void TqzPDFInfo::SetModDate(std::string_view value) {
    if (document::TqzPDDocInfo* info = FPDInfo()) info->SetModDate(InfoDateDigits(value));
}

std::string TqzPDFInfo::GetXMLMetaData() const {
    document::TqzPDDocInfo* info = FPDInfo();
    // The XMP packet is returned exactly as the model gives it, with no conversion.
    return info != nullptr ? info->GetXMLMetaData() : std::string();
}

// ---- viewer preferences ----

document::TqzPDViewerPref* TqzPDFViewerPreferences::FPDFViewerPref() const {
    const std::shared_ptr<document::TqzPDDocument> document = FDocument.lock();
    if (document == nullptr || !document->IsLoaded()) return nullptr;
    return document->GetViewerPref();
}

std::unique_ptr<TqzPDFViewerPreferences> TqzPDFViewerPreferences::Clone() const {
    // The copy shares only the weak document reference, so both wrappers read and write the same
    // model element.
    auto copy = std::make_unique<TqzPDFViewerPreferences>();
    copy->FDocument = FDocument;
    return copy;
}

// Each expansion yields a getter that reads false when there is no element and a setter that then
// does nothing.
#define QZ_VIEWER_PREF(Property, ModelGet, ModelSet)                                    \
    bool TqzPDFViewerPreferences::Get##Property() const {                               \
        document::TqzPDViewerPref* pref = FPDFViewerPref();                             \
        return pref != nullptr && pref->ModelGet();                                     \
    }                                                                                   \
    void TqzPDFViewerPreferences::Set##Property(bool value) {                           \
        if (document::TqzPDViewerPref* pref = FPDFViewerPref()) pref->ModelSet(value);  \
    }

QZ_VIEWER_PREF(CenterWindow, GetCenterWindow, SetCenterWindow)
QZ_VIEWER_PREF(DisplayDocTitle, GetDisplayDocTitle, SetDisplayDocTitle)
QZ_VIEWER_PREF(FitWindow, GetFitWindow, SetFitWindow)
QZ_VIEWER_PREF(HideMenubar, GetHideMenuBar, SetHideMenuBar)
QZ_VIEWER_PREF(HideToolbar, GetHideToolBar, SetHideToolBar)
QZ_VIEWER_PREF(HideWindowUI, GetHideWindowUI, SetHideWindowUI)
#undef QZ_VIEWER_PREF

}  // namespace qz::component
