#pragma once
// TqzPDFDFDocument: writes the values of a document's form fields as an FDF
// file, in one pass: the header, object 1 holding /FDF with the field
// array, the document's version and file name, a trailer and the end
// marker, without a cross-reference table.
//
// It borrows the document. Made over a path, it creates and owns the file;
// made over a stream, it writes into it and owns it only when handed it.

#include <filesystem>
#include <memory>
#include <string>

#include "core/PDElement.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzPDArray;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFDFDocument : public core::TqzPDElement {
public:
    // Writes into `AStream`, which the caller keeps.
    TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, platform::Stream& AStream);
    // Writes into `AStream` and frees it when done.
    TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, std::unique_ptr<platform::Stream> AStream);
    // Writes a new file at the path (an existing one is replaced) when
    // ExportToFDFDocument runs.
    TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, const std::filesystem::path& FDFDocumentPath);
    ~TqzPDFDFDocument() override;
    TqzPDFDFDocument(const TqzPDFDFDocument&) = delete;
    TqzPDFDFDocument& operator=(const TqzPDFDFDocument&) = delete;

    // InitDocument, WriteFDFBody, WriteFDFTriler, FinalizeDocument; true.
    // document::ExFileCreateError ("Error occured when creating the File")
    // when the file cannot be made; a later failure leaves what was written.
    bool ExportToFDFDocument();
    void Update() override {}

    const std::string& GetHeader() const { return FHeader; }

private:
    void InitDocument();
    void WriteFDFBody();
    void WriteFDFTriler();
    void FinalizeDocument();
    // One entry per field of each page in page order, push buttons left
    // out; /T is the field's fully qualified name.
    std::unique_ptr<core::TqzPDArray> CreateFieldsArray();
    // The document's path (UTF-8) for /F and /UF: its file name alone when
    // the FDF file lies in the same folder.
    std::string DocumentPathText() const;
    void Write(const std::string& bytes);

    document::TqzPDDocument* FDocument;
    std::string FHeader;
    bool FIsOwned = false;
    std::unique_ptr<core::TqzPDDictionary> FTrailer;
    std::unique_ptr<core::TqzPDDictionary> FRoot;
    // The /FDF dictionary inside FRoot.
    core::TqzPDDictionary* FBody = nullptr;
    platform::Stream* FStream = nullptr;
    std::unique_ptr<platform::Stream> FOwnedStream;
    std::filesystem::path FFileName;
};

// Writes the document's field values as an FDF file at `path`; true.
bool ExportFieldsToFDF(document::TqzPDDocument& document, const std::filesystem::path& path);

}  // namespace qz::forms
