#include <filesystem>
#include <memory>
#include <string>

#include "component/ExPDFDocument.h"
#include "core/WideStrings.h"
#include "document/EmbeddedFiles.h"
#include "document/PDDocument.h"

namespace qz::component {

std::unique_ptr<core::TqzWideStringList> TqzExPDFDocument::GetEmbeddedFileNames() {
    if (!HasUsableDocument()) return nullptr;
    return GetPDDocument()->GetEmbeddedFileNames();
}

void TqzExPDFDocument::SaveFileAttachmentTo(const std::string& APathName) {
    if (!HasUsableDocument()) return;
    document::TqzPDDocument& model = *GetPDDocument();
    model.SaveEmbeddedFiles(APathName);
    // One saver for the whole call: its "_Copy" counter runs across pages.
    document::TqzAttachmentSaver saver{std::filesystem::path(std::u8string(APathName.begin(), APathName.end()))};
    for (int32_t page = 1; page <= model.GetPageCount(); ++page) {
        for (const document::TqzEmbeddedFile& file : document::ReadAttachedFiles(model, page)) {
            std::string newName;
            if (OnAttachmentNameChange) OnAttachmentNameChange(this, file.FileName, newName);
            // The handler's name is cut to its last component as well.
            saver.Save(newName.empty() ? file.FileName : newName, *file.Data);
        }
    }
}

}  // namespace qz::component
