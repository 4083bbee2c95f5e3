// Document settings in the document component: information, viewer
// preferences, version, layout and mode, XMP metadata and blank pages.

#include "component/ComponentExceptions.h"
#include "component/ExPDFDocument.h"
#include "component/MeasurementUnits.h"
#include "component/PageRange.h"
#include "component/XmpPacket.h"
#include "core/PDDictionary.h"
#include "core/PDFUtils.h"
#include "core/PDString.h"
#include "document/PDCatalog.h"
#include "document/PDDocInfo.h"
#include "document/PDPageTree.h"

namespace qz::component {

// ---- wrappers ----

TqzPDFInfo* TqzCustomPDFDocument::GetDocInfo() {
    if (!HasUsableDocument()) return nullptr;
    // One wrapper for the component's life: a caller that kept it from an
    // earlier document reaches the current one, never a freed one.
    if (FDocInfo == nullptr) FDocInfo = std::make_unique<TqzPDFInfo>();
    FDocInfo->Bind(FPDDoc);
    return FDocInfo.get();
}

TqzPDFViewerPreferences* TqzCustomPDFDocument::GetViewerPreferences() {
    RequireDocument("Viewer preferences");
    if (FViewerPreferences == nullptr) FViewerPreferences = std::make_unique<TqzPDFViewerPreferences>();
    FViewerPreferences->Bind(FPDDoc);
    return FViewerPreferences.get();
}

// ---- version, layout, mode ----

TqzPDFVersion TqzCustomPDFDocument::GetPDFVersion() {
    return HasUsableDocument() ? FromModelVersion(FPDDoc->GetVersion()) : TqzPDFVersion::pvPDF10;
}

void TqzCustomPDFDocument::SetPDFVersion(TqzPDFVersion value) {
    if (!HasUsableDocument() || value > TqzPDFVersion::pvPDF17) return;
    FPDDoc->SetVersion(ToModelVersion(value));
}

TqzPageLayout TqzCustomPDFDocument::GetPageLayout() {
    return HasUsableDocument() ? FromModelLayout(FPDDoc->GetLayoutMode()) : TqzPageLayout::plNone;
}

void TqzCustomPDFDocument::SetPageLayout(TqzPageLayout value) {
    if (HasUsableDocument() && value <= TqzPageLayout::plTwoPageRight) FPDDoc->SetLayoutMode(ToModelLayout(value));
}

TqzPageMode TqzCustomPDFDocument::GetPageMode() {
    return HasUsableDocument() ? FromModelPageMode(FPDDoc->GetPageMode()) : TqzPageMode::pmNone;
}

void TqzCustomPDFDocument::SetPageMode(TqzPageMode value) {
    if (HasUsableDocument() && value <= TqzPageMode::pmUseOC) FPDDoc->SetPageMode(ToModelPageMode(value));
}

// ---- XMP ----

std::string TqzCustomPDFDocument::GetXMLMetaData() {
    TqzPDFInfo* info = GetDocInfo();
    return info != nullptr ? info->GetXMLMetaData() : std::string();
}

std::unique_ptr<platform::XmlDocument> TqzCustomPDFDocument::GetMetaDataXMLDocument() {
    auto document = std::make_unique<platform::XmlDocument>();
    try {
        document->LoadFromBytes(GetXMLMetaData());
    } catch (const std::exception&) {
        throw platform::Exception(kUnableToLoadXml);
    }
    return document;
}

void TqzCustomPDFDocument::SyncMetadataWithInfo() {
    // The catalog's copy of the packet: reading it cannot fail a save.
    const std::shared_ptr<platform::MemoryStream> metadata = FPDDoc->GetCatalog()->GetMetadata();
    if (metadata == nullptr || metadata->Bytes().empty()) return;
    const std::string packet = metadata->Bytes();
    const core::TqzPDDictionary* dict = FPDDoc->GetDocInfo()->GetInfoDict();
    if (dict == nullptr) return;
    // Straight from the dictionary: the model's getters keep what they read
    // before the entries were written.
    const auto bytes = [dict](std::string_view key) {
        const core::TqzPDBaseObject* value = dict->LookUp(key);
        return value != nullptr && value->IsString() ? static_cast<const core::TqzPDString*>(value)->GetBytes()
                                                     : std::string();
    };
    TqzXmpInfoValues values;
    values.Title = InfoTextToUtf8(bytes("Title"));
    values.Author = InfoTextToUtf8(bytes("Author"));
    values.Subject = InfoTextToUtf8(bytes("Subject"));
    values.Keywords = InfoTextToUtf8(bytes("Keywords"));
    values.Creator = InfoTextToUtf8(bytes("Creator"));
    values.Producer = InfoTextToUtf8(bytes("Producer"));
    values.CreateDate = PDFDateToXmpDate(bytes("CreationDate"));
    values.ModifyDate = PDFDateToXmpDate(bytes("ModDate"));
    if (std::optional<std::string> updated = SyncXMPPacket(packet, values)) FPDDoc->SetXMPMetadata(*updated);
}

void TqzExPDFDocument::SetXMLMetadata(const std::string& AXMLMetaData) {
    if (HasUsableDocument()) FPDDoc->SetXMPMetadata(AXMLMetaData);
}

void TqzExPDFDocument::AddCustomPDFInfo(const TqzCustomPDFInfo& CustomDocInfo) {
    if (!HasUsableDocument()) return;
    std::string packet = GetXMLMetaData();
    if (packet.empty()) packet = kEmptyXMPPacket;
    FPDDoc->SetXMPMetadata(UpdateXMPPacket(std::move(packet), CustomDocInfo.FSchema, CustomDocInfo.FName,
                                           CustomDocInfo.FValue));
}

// ---- blank pages ----

void TqzExPDFDocument::InsertBlankPageAt(int32_t APageNumber, double PageWidth, double PageHeight) {
    // A document that was saved (or never loaded) is not built on: the page
    // starts a new one, as on a new component.
    const bool loaded = HasLoadedDocument();
    CheckPageNumber(APageNumber, 1, (loaded ? FPDDoc->GetPageCount() : 0) + 1);
    if (!loaded) StartEmptyDocument();
    const TqzMeasurementUnit unit = GetMeasurementUnit();
    const core::TqzRect mediaBox{0, 0, ConvertToPDFUnit(unit, PageWidth), ConvertToPDFUnit(unit, PageHeight)};
    FPDDoc->GetCatalog()->GetPageTree()->CreatePage(APageNumber, mediaBox);
}

}  // namespace qz::component
