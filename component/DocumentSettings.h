#pragma once
// The document-level settings the component hands out: the document
// information wrapper, the viewer preference wrapper, the custom XMP
// property record, and the enumerations of version, page layout and page
// mode with their mappings to the model's.
//
// The wrappers borrow the model's elements through the model itself (held
// weakly), so a wrapper kept past a new load or the component's end reads
// nothing and writes nothing instead of reaching freed elements.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "component/XmpPacket.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"

namespace qz::document {
class TqzPDDocInfo;
class TqzPDViewerPref;
}  // namespace qz::document

namespace qz::component {

enum class TqzPDFVersion : uint8_t { pvPDF10, pvPDF11, pvPDF12, pvPDF13, pvPDF14, pvPDF15, pvPDF16, pvPDF17 };

enum class TqzPageLayout : uint8_t {
    plNone,
    plSinglePage,
    plOneColumn,
    plTwoColumnLeft,
    plTwoColumnRight,
    plTwoPageLeft,
    plTwoPageRight,
};

enum class TqzPageMode : uint8_t { pmNone, pmUseOutlines, pmUseThumbs, pmFullScreen, pmUseAttachments, pmUseOC };

document::TqzPDVersion ToModelVersion(TqzPDFVersion version);
TqzPDFVersion FromModelVersion(document::TqzPDVersion version);
document::TqzPDLayoutMode ToModelLayout(TqzPageLayout layout);
TqzPageLayout FromModelLayout(document::TqzPDLayoutMode layout);
document::TqzPDPageMode ToModelPageMode(TqzPageMode mode);
// The model's pmUseNone reads as pmNone.
TqzPageMode FromModelPageMode(document::TqzPDPageMode mode);

// An information entry's bytes as UTF-8: UTF-16 after its mark, else 8-bit
// code-page text.
std::string InfoTextToUtf8(const std::string& bytes);

// The document information of a model. Texts are UTF-8. Read: an entry
// starting with the UTF-16 mark is UTF-16, any other is 8-bit code-page
// text. Written: the five texts as UTF-16 with its mark, the dates as the
// 8-bit code-page bytes of the text given, all as hexadecimal strings. The
// model caches what it reads, so a text read before it is written keeps
// reading as before.
class TqzPDFInfo {
public:
    // Over no document: empty texts, writes ignored.
    TqzPDFInfo() = default;
    explicit TqzPDFInfo(const std::shared_ptr<document::TqzPDDocument>& document) : FDocument(document) {}
    // Now over `document`'s information.
    void Bind(const std::shared_ptr<document::TqzPDDocument>& document) { FDocument = document; }

    std::string GetTitle() const;
    void SetTitle(std::string_view value);
    std::string GetAuthor() const;
    void SetAuthor(std::string_view value);
    std::string GetSubject() const;
    void SetSubject(std::string_view value);
    std::string GetKeywords() const;
    void SetKeywords(std::string_view value);
    std::string GetCreator() const;
    void SetCreator(std::string_view value);
    std::string GetProducer() const;
    // As the model gives them ("4/3/20219:5:7" for 4 March 2021 09:05:07).
    std::string GetCreationDate() const;
    void SetCreationDate(std::string_view value);
    std::string GetModDate() const;
    void SetModDate(std::string_view value);
    // The document's XMP packet; empty without one.
    std::string GetXMLMetaData() const;

private:
    // The model's information element; none without a loaded document.
    document::TqzPDDocInfo* FPDInfo() const;
    std::weak_ptr<document::TqzPDDocument> FDocument;
};

// The six Boolean viewer preferences of a model, read and written through
// its viewer preference element (which caches what it reads).
class TqzPDFViewerPreferences {
public:
    // Over no element: False, writes ignored.
    TqzPDFViewerPreferences() = default;
    explicit TqzPDFViewerPreferences(const std::shared_ptr<document::TqzPDDocument>& document)
        : FDocument(document) {}
    void Bind(const std::shared_ptr<document::TqzPDDocument>& document) { FDocument = document; }
    // A new wrapper over the same element; the caller owns it.
    std::unique_ptr<TqzPDFViewerPreferences> Clone() const;

    bool GetCenterWindow() const;
    void SetCenterWindow(bool value);
    bool GetDisplayDocTitle() const;
    void SetDisplayDocTitle(bool value);
    bool GetFitWindow() const;
    void SetFitWindow(bool value);
    bool GetHideMenubar() const;
    void SetHideMenubar(bool value);
    bool GetHideToolbar() const;
    void SetHideToolbar(bool value);
    bool GetHideWindowUI() const;
    void SetHideWindowUI(bool value);

private:
    document::TqzPDViewerPref* FPDFViewerPref() const;
    std::weak_ptr<document::TqzPDDocument> FDocument;
};

// One custom property to add to the XMP packet. FURI is kept for callers
// and not used.
class TqzCustomPDFInfo {
public:
    TqzCustomPDFInfo() = default;
    explicit TqzCustomPDFInfo(TqzCustomInfoSchema schema) : FSchema(schema) {}

    TqzCustomInfoSchema FSchema = TqzCustomInfoSchema::scAdobePDF;
    std::string FURI;
    std::string FName;
    std::string FValue;
};

}  // namespace qz::component
