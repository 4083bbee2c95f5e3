// Attached files of a whole file: the embedded files' name tree and the
// file-attachment annotations listed, their names made safe, and each file
// saved into a scratch folder. No input may crash, hang, or place a file
// anywhere but directly in that folder.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/MemoryStream.h"
#include "core/WideStrings.h"
#include "document/EmbeddedFiles.h"
#include "document/PDDocument.h"
#include "fuzz/FuzzSupport.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Pages whose annotations are read from one input at most, as the other
// whole-file targets bound them.
constexpr int32_t kEmbeddedMaxPages = 64;
// Files saved from one input at most: each costs a file on disk.
constexpr size_t kMaxSavedFiles = 64;

// <private temporary folder>/parent/out: the files go into out, and parent
// must never hold anything else. Removed when the process ends.
struct ScratchFolder {
    qz::testing::TempDir Root{"qz-embedded-fuzz"};
    fs::path Parent = Root.Path() / "parent";
    ScratchFolder() { fs::create_directories(Parent / "out"); }
};

const fs::path& Parent() {
    static const ScratchFolder folder;
    return folder.Parent;
}

// Runs `read`; a clean refusal (an exception) is an answer too.
template <class Read>
void GuardedEmbeddedRead(Read&& read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

void CheckName(const std::string& name) {
    const std::string safe = qz::document::SafeFileName(name);
    if (safe.find_first_of("/\\") != std::string::npos || safe == "." || safe == ".." ||
        safe.size() > qz::document::kMaxSavedNameBytes || safe.find('\0') != std::string::npos) {
        std::abort();
    }
}

void Save(qz::document::TqzAttachmentSaver& saver, const qz::document::TqzEmbeddedFile& file, size_t& saved) {
    CheckName(file.FileName);
    if (saved++ >= kMaxSavedFiles) return;
    // The data bounded first, so that a bomb costs no more than the ceiling.
    file.Data->Reset();
    std::string bytes(qz::fuzz::kMaxReadPerStream, '\0');
    uint64_t total = 0;
    while (total < bytes.size()) {
        const int32_t got = file.Data->Read(reinterpret_cast<uint8_t*>(bytes.data() + total),
                                            static_cast<uint32_t>(std::min<uint64_t>(4096, bytes.size() - total)));
        if (got <= 0) break;
        total += static_cast<uint64_t>(got);
    }
    bytes.resize(total);
    qz::core::TqzMemoryStream data(std::move(bytes));
    const fs::path path = saver.Save(file.FileName, data);
    if (path.parent_path() != Parent() / "out") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz::fuzz::Setup();
    const fs::path& parent = Parent();
    qz::document::TqzPDDocument doc;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
    } catch (const std::exception&) {
        return 0;  // a clean refusal
    }
    qz::document::TqzAttachmentSaver saver(parent / "out");
    size_t saved = 0;
    GuardedEmbeddedRead([&] {
        const std::unique_ptr<qz::core::TqzWideStringList> names = doc.GetEmbeddedFileNames();
        for (int32_t i = 0; i < names->GetCount(); ++i) (void)names->Get(i);
        for (const qz::document::TqzEmbeddedFile& file : qz::document::ReadEmbeddedFiles(doc)) {
            GuardedEmbeddedRead([&] { Save(saver, file, saved); });
        }
    });
    int32_t pages = 0;
    GuardedEmbeddedRead([&] { pages = std::min(doc.GetPageCount(), kEmbeddedMaxPages); });
    for (int32_t n = 1; n <= pages; ++n) {
        GuardedEmbeddedRead([&] {
            for (const qz::document::TqzEmbeddedFile& file : qz::document::ReadAttachedFiles(doc, n)) {
                GuardedEmbeddedRead([&] { Save(saver, file, saved); });
            }
        });
    }
    GuardedEmbeddedRead([&] { (void)doc.GetXMPMetadata(); });
    // Nothing beside the folder; the folder emptied for the next input.
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename() != "out") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(parent / "out")) fs::remove_all(entry.path());
    return 0;
}
