#pragma once
// The files a document carries: the embedded files of the catalog's
// /EmbeddedFiles name tree and the files of file-attachment annotations, and
// how they are saved into a folder the user chose.
//
// Names of attached files come from the file and are hostile input: a name
// is cut to its last component before it meets the file system, so nothing
// is ever written outside the chosen folder, and a file already there is
// never replaced (the saver picks a free "_Copy" name instead).
//
// The records borrow the document's dictionaries; they live as long as the
// loaded model.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Stream.h"

namespace qz::core {
class TqzPDDictionary;
class TqzPDBaseObject;
}  // namespace qz::core

namespace qz::document {

class TqzPDDocument;

// Longest file name written: the common limit of Linux file systems, in
// bytes of UTF-8.
inline constexpr size_t kMaxSavedNameBytes = 255;
// Largest attached file written: what any stream of the model may decode to.
inline constexpr int64_t kMaxSavedFileBytes = int64_t{1} << 30;

// One attached file of the document.
struct TqzEmbeddedFile {
    // The file name a reader shows (/UF, else /F, else the string that is the
    // specification), UTF-8; may be empty, or hold folders.
    std::string FileName;
    // The name tree key (its bytes) of a name-tree file; empty for an
    // annotation's.
    std::string Key;
    // The file specification (a dictionary, or a string for a name only) and
    // the decoded data of its embedded file stream; both borrowed.
    core::TqzPDBaseObject* Spec = nullptr;
    core::TqzStreamPtr Data;
    // The page (1-based) of a file-attachment annotation; 0 for a name-tree
    // file.
    int32_t Page = 0;
};

// The text of a file specification's name as UTF-8: /UF before /F (newer
// writers put a plain fallback in /F), a string specification as itself.
// UTF-16 with a byte-order mark and UTF-8 with one are decoded, other bytes
// read as PDFDocEncoding.
std::string FileSpecName(const core::TqzPDBaseObject* spec);
// PDF text string bytes as UTF-8, decoded as FileSpecName does.
std::string PDFTextToUtf8(std::string_view bytes);

// The files of /Names /EmbeddedFiles, in tree order, the whole tree walked
// (/Kids included, each node once; core::ExLimitExceeded for a tree deeper
// or larger than a document needs). Entries without an embedded file stream
// are left out. None without a catalog or a tree.
std::vector<TqzEmbeddedFile> ReadEmbeddedFiles(TqzPDDocument& document);
// The files of the file-attachment annotations of page `pageNumber`, in the
// order of /Annots; annotations without an embedded file are left out.
std::vector<TqzEmbeddedFile> ReadAttachedFiles(TqzPDDocument& document, int32_t pageNumber);

// The last component of `name`, split at "/", "\", ":" (a drive) and the
// escaped backslash "#5C"; control bytes become "_"; a name longer than
// kMaxSavedNameBytes is cut before its extension. Empty when nothing usable
// is left: "", "." or "..".
std::string SafeFileName(std::string_view name);

// Writes attached files into one folder, each under a free name of the
// folder. A name taken by an existing file gets "_Copy" and a counter before
// its extension (report.txt, report_Copy1.txt, ...); the counter runs over
// the whole saver and goes on until a free name is found. A name with
// nothing usable left becomes a running number 1, 2, ...
class TqzAttachmentSaver {
public:
    explicit TqzAttachmentSaver(std::filesystem::path folder);

    // Writes `data` (read from its start, in blocks) to a new file named
    // after `name` and returns its path. core::ExLimitExceeded beyond
    // kMaxSavedFileBytes and platform::Exception when the file cannot be
    // created or written; neither leaves a partial file behind.
    std::filesystem::path Save(std::string_view name, core::TqzStream& data);

private:
    // Creates a new, empty file for `name` (never replacing one) and gives
    // its path; `out` receives the open file.
    std::filesystem::path CreateFree(const std::string& name, std::FILE*& out);

    std::filesystem::path FFolder;
    int32_t FCopyCounter = 1;
    int32_t FUnnamedCounter = 1;
};

}  // namespace qz::document
