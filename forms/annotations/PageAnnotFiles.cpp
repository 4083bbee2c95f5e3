// The action of a new link and the embedded file of a new file attachment.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/annotations/AttachmentPath.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PageAnnotSupport.h"
#include "forms/annotations/PageAnnotations.h"
#include "platform/CodePage.h"

namespace qz::forms {

using page_annots::Name;
using page_annots::PutKey;
using page_annots::ReadAttachmentFile;

namespace {

// The test is bytewise: any byte at or above 0x80, such as part of a UTF-8 sequence, makes the
// name non-ASCII.
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// /F and /UF from the base name (UTF-8, as file names in interfaces are):
// /F in the 8-bit code page, /UF, beyond ASCII, as Unicode text.
std::unique_ptr<core::TqzPDString> FileNameString(const std::string& name, bool unicode) {
    // An ASCII name is written as the same literal string in both /F and /UF.
    if (IsAscii(name)) return page_annots::Literal(name);
    // For /UF, the UTF-8 name is converted to UTF-16 and written as a hex string.
    if (unicode) return std::make_unique<core::TqzPDString>(core::StringToHex(platform::Utf8ToUtf16(name)), true);
    return page_annots::Literal(platform::Utf8ToCodePage(name));
}

}  // namespace

std::string page_annots::ReadAttachmentFile(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    std::error_code error;
    // An empty name, or a path that is not a regular file (including when the query itself fails),
    // is refused before anything is opened.
    if (fileName.empty() || !std::filesystem::is_regular_file(path, error)) {
        throw EAttachmentError("The file to attach cannot be read: \"" + fileName + "\"");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // An error while reading the size, or a size above kMaxDecodedStreamSize, is refused.
    if (error || size > static_cast<std::uintmax_t>(core::kMaxDecodedStreamSize)) {
        throw EAttachmentError("The file to attach is larger than " + std::to_string(core::kMaxDecodedStreamSize) +
                               " bytes: \"" + fileName + "\"");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EAttachmentError("The file to attach cannot be read: \"" + fileName + "\"");
    // The buffer is sized to the reported file size and filled in one read.
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than the reported size means the file shrank. A file that grew is read only up
    // to the size found earlier.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        throw EAttachmentError("The file to attach changed while it was read: \"" + fileName + "\"");
    }
    return bytes;
}

std::unique_ptr<core::TqzPDDictionary> TqzPDPageAnnots::CreateActionDict(document::TqzPDAction& Action) {
    document::TqzPDDocument* document = FPage.GetDocument();
    // Building an action needs the document; a page without one throws ExBadRootObj.
    if (document == nullptr) throw core::ExBadRootObj();
    return document::CreateActionDict(Action, *document);
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageAnnots::CreateFileSpec(TqzPDFileAttachmentAnnot& FileAttachment) {
    const std::string fileName = FileAttachment.GetFileName();
    // The file is read whole before EmbedFile adds anything, so a failed read changes nothing.
    std::string bytes = ReadAttachmentFile(fileName);
    return EmbedFile(fileName, std::move(bytes));
}

std::unique_ptr<core::TqzPDIndirectRef> TqzPDPageAnnots::EmbedFile(const std::string& fileName, std::string bytes) {
    document::TqzPDBaseDoc& baseDoc = BaseDoc();
    const std::string baseName = AttachmentBaseName(fileName);
    const std::string now = page_annots::NowPDFDate();
    // Within int32_t: the size was held to the decoded-stream limit.
    const auto size = static_cast<int32_t>(bytes.size());

    // The spec dictionary is added first and filled through this pointer. The embedded stream is
    // added after it, and its reference goes into /EF last.
    core::TqzPDBaseObject* spec = baseDoc.AddNewObject(std::make_unique<core::TqzPDDictionary>(&baseDoc));
    spec->SetIsChanged(true);
    auto& specDict = static_cast<core::TqzPDDictionary&>(*spec);
    specDict.Add("Type", Name("Filespec"));
    // /F holds the code-page form of the base name and /UF the Unicode form.
    specDict.Add("F", FileNameString(baseName, false));
    specDict.Add("UF", FileNameString(baseName, true));

    auto params = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    // The creation and modification dates are the same moment.
    params->Add("CreationDate", std::make_unique<core::TqzPDString>(now, false));
    params->Add("ModDate", std::make_unique<core::TqzPDString>(now, false));
    params->Add("Size", std::make_unique<core::TqzPDInteger>(size));
    auto streamDict = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    streamDict->Add("Length", std::make_unique<core::TqzPDInteger>(size));
    streamDict->Add("Params", std::move(params));
    auto data = std::make_shared<core::TqzMemoryStream>(std::move(bytes));
    core::TqzPDBaseObject* embedded =
        baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(std::move(data), std::move(streamDict)));
    embedded->SetIsChanged(true);

    auto files = std::make_unique<core::TqzPDDictionary>(&baseDoc);
    // /EF's /F entry points to the embedded stream object.
    files->Add("F", std::make_unique<core::TqzPDIndirectRef>(embedded->GetObjNumber(), 0));
    specDict.Add("EF", std::move(files));
    return std::make_unique<core::TqzPDIndirectRef>(spec->GetObjNumber(), 0);
}

void TqzPDPageAnnots::InsertFileAttachment(TqzPDFileAttachmentAnnot& Annot) {
    document::TqzPDDocument* document = FPage.GetDocument();
    if (document == nullptr) throw core::ExBadRootObj();
    const std::string fileName = Annot.GetFileName();
    std::vector<document::TqzFileSpecEntry>& specs = document->GetFileSpecList();
    // A file already embedded in this document under the exact same path string is shared rather
    // than read again.
    const auto known = std::find_if(specs.begin(), specs.end(),
                                    [&fileName](const document::TqzFileSpecEntry& entry) {
                                        return entry.FileName == fileName;
                                    });
    // The file is read whole before anything joins the document, so that a
    // refused file leaves the document as it was.
    std::string bytes;
    if (known == specs.end()) bytes = ReadAttachmentFile(fileName);
    // The matching entry is copied, so it no longer depends on the iterator into the list that may
    // grow below.
    const std::optional<document::TqzFileSpecEntry> shared =
        known != specs.end() ? std::optional<document::TqzFileSpecEntry>(*known) : std::nullopt;

    // The page's annotation list is fetched before the new dictionary is added.
    std::vector<core::TqzPDElement*>* list = FPage.GetAnnots();
    core::TqzPDDictionary& dict = *NewAnnotDict();
    dict.Add("Type", Name("Annot"));
    dict.Add("Subtype", Name("FileAttachment"));
    // The icon colour is written onto the annotation itself, so the common entries write it as /C.
    Annot.SetColor(Annot.GetIconColor());
    dict.Add("Name", Name(FileAttachmentIconName(Annot.GetAttachmentIcon())));
    AddCommonAnnotEntries(Annot, dict);
    // The subject is written as a hex string.
    PutKey(dict, "Subj", core::TqzPDString::CreateForHex(Annot.GetSubject()));
    // One /T: the author when there is one, else the title written above.
    if (const std::string& author = Annot.GetAuthor(); !author.empty()) {
        PutKey(dict, "T", core::TqzPDString::CreateForHex(author));
    }
    if (shared) {
        PutKey(dict, "FS", std::make_unique<core::TqzPDIndirectRef>(shared->ObjNumber, shared->GenNumber));
    } else {
        std::unique_ptr<core::TqzPDIndirectRef> spec = EmbedFile(fileName, std::move(bytes));
        // The new spec is recorded under this path, so a later attachment of the same file refers
        // to it.
        specs.push_back({fileName, spec->GetObjNumber(), static_cast<uint16_t>(spec->GetGenNumber())});
        PutKey(dict, "FS", std::move(spec));
    }
    // /F keeps the caller's flags (written with the common entries).
    AddToPage(dict, list);
}

}  // namespace qz::forms
