#include "document/EmbeddedFiles.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/FilterStream.h"
#include "core/PDDictionary.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/WideStrings.h"
#include "document/DictEntries.h"
#include "document/NameNumberTree.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDFileSpec.h"
#include "document/PDPage.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace qz::document {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// Bytes copied from an embedded stream to the file at a time.
constexpr int32_t kSaveBlock = 64 * 1024;
// Longest extension kept when a long name is cut: longer "extensions" are
// part of the name.
constexpr size_t kMaxKeptExtensionBytes = 16;

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F and 0x80-0xA0.
constexpr std::array<char16_t, 8> kPdfDocLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char16_t, 33> kPdfDocHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string StringBytes(const TqzPDBaseObject* object) {
    return object != nullptr && object->IsString() ? static_cast<const core::TqzPDString*>(object)->GetBytes()
                                                  : std::string();
}

// The embedded file stream of a specification: /EF /F, else /EF /UF (some
// writers fill only the Unicode one).
core::TqzStreamPtr EmbeddedData(TqzPDBaseObject* spec) {
    const TqzPDDictionary* dict = AsDictionary(spec);
    const TqzPDDictionary* files = dict != nullptr ? AsDictionary(dict->LookUp("EF")) : nullptr;
    if (files == nullptr) return nullptr;
    for (const char* key : {"F", "UF"}) {
        const TqzPDBaseObject* file = files->LookUp(key);
        if (file != nullptr && file->IsStream()) return static_cast<const core::TqzPDStream*>(file)->GetStreamPtr();
    }
    return nullptr;
}

bool IsUtf8Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// At most `limit` bytes of `text`, not cutting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && IsUtf8Continuation(text[end])) --end;
    return text.substr(0, end);
}

// Replaces every "#5C" (either case): the escaped backslash of a name that
// a Windows writer took from a path.
std::string UnescapeBackslashes(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#' && i + 2 < name.size() && name[i + 1] == '5' && (name[i + 2] == 'C' || name[i + 2] == 'c')) {
            out += '\\';
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Copies `data` from its start to `write` in blocks; returns the bytes
// copied. core::ExLimitExceeded beyond kMaxSavedFileBytes, before the block
// that passes it is written.
template <class Write>
int64_t CopyFileData(core::TqzStream& data, std::string_view shownName, Write write) {
    // Its data would read as empty: an empty file would pass for it.
    if (core::ReadsThroughUndecodedFilter(data)) {
        throw core::ExUnsupportedFeature("The attached file " + std::string(shownName) +
                                         "is stored with a filter this system cannot decode and is not saved");
    }
    data.Reset();
    std::vector<uint8_t> block(kSaveBlock);
    int64_t total = 0;
    for (;;) {
        const int32_t read = data.Read(block.data(), kSaveBlock);
        if (read <= 0) return total;
        total += read;
        if (total > kMaxSavedFileBytes) {
            throw core::ExLimitExceeded("The attached file " + std::string(shownName) + "is larger than " +
                                        std::to_string(kMaxSavedFileBytes) + " bytes and is not saved");
        }
        write(block.data(), read);
    }
}

TqzPDBaseObject* Resolved(TqzPDDocument& document, const TqzPDBaseObject* stored) {
    auto* value = const_cast<TqzPDBaseObject*>(stored);
    if (value == nullptr || !value->IsIndirectRef()) return value;
    TqzPDBaseDoc* baseDoc = document.GetBaseDoc();
    return baseDoc != nullptr ? baseDoc->GetObject(value->GetObjNumber()) : nullptr;
}

}  // namespace

std::string PDFTextToUtf8(std::string_view bytes) {
    if (StartsWith(bytes, "\xFE\xFF")) {
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]));
        return platform::Utf16ToUtf8(units);
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    std::u16string units;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x18 && byte <= 0x1F) {
            units += kPdfDocLow[byte - 0x18];
        } else if (byte >= 0x80 && byte <= 0xA0) {
            units += kPdfDocHigh[byte - 0x80];
        } else {
            units += static_cast<char16_t>(byte);
        }
    }
    return platform::Utf16ToUtf8(units);
}

std::string FileSpecName(const TqzPDBaseObject* spec) {
    if (spec == nullptr) return {};
    if (spec->IsString()) return PDFTextToUtf8(StringBytes(spec));
    const TqzPDDictionary* dict = AsDictionary(spec);
    if (dict == nullptr) return {};
    for (const char* key : {"UF", "F", "Unix", "DOS", "Mac"}) {
        const TqzPDBaseObject* name = dict->LookUp(key);
        if (name != nullptr && name->IsString()) return PDFTextToUtf8(StringBytes(name));
    }
    return {};
}

std::vector<TqzEmbeddedFile> ReadEmbeddedFiles(TqzPDDocument& document) {
    std::vector<TqzEmbeddedFile> files;
    TqzPDCatalog* catalog = document.GetCatalog();
    const TqzPDDictionary* root = catalog != nullptr ? catalog->GetDict() : nullptr;
    const TqzPDDictionary* names = root != nullptr ? AsDictionary(root->LookUp("Names")) : nullptr;
    if (names == nullptr) return files;
    // Keys of any kind: a file under a broken key is still the user's file.
    for (const auto& [key, value] : ReadNameTreePairs(names->LookUp("EmbeddedFiles"))) {
        TqzPDBaseObject* spec = Resolved(document, value);
        core::TqzStreamPtr data = EmbeddedData(spec);
        if (data == nullptr) continue;
        files.push_back({FileSpecName(spec), NameText(key).value_or(""), spec, std::move(data), 0});
    }
    return files;
}

std::vector<TqzEmbeddedFile> ReadAttachedFiles(TqzPDDocument& document, int32_t pageNumber) {
    std::vector<TqzEmbeddedFile> files;
    TqzPDPage* page = document.GetPage(pageNumber);
    const TqzPDDictionary* pageDict = page != nullptr ? page->GetDict() : nullptr;
    const TqzPDBaseObject* annotsObject = pageDict != nullptr ? pageDict->LookUp("Annots") : nullptr;
    if (annotsObject == nullptr || !annotsObject->IsArray()) return files;
    const auto& annots = static_cast<const TqzPDArray&>(*annotsObject);
    for (int32_t i = 0; i < annots.GetLength(); ++i) {
        const TqzPDDictionary* annot = AsDictionary(annots.Get(i));
        const std::string* subtype = annot != nullptr ? NameEntry(*annot, "Subtype") : nullptr;
        if (subtype == nullptr || *subtype != "FileAttachment") continue;
        TqzPDBaseObject* spec = annot->LookUp("FS");
        core::TqzStreamPtr data = EmbeddedData(spec);
        if (data == nullptr) continue;
        files.push_back({FileSpecName(spec), {}, spec, std::move(data), pageNumber});
    }
    return files;
}

std::string SafeFileName(std::string_view name) {
    std::string base = UnescapeBackslashes(name);
    if (const size_t cut = base.find_last_of("/\\:"); cut != std::string::npos) base.erase(0, cut + 1);
    // Control bytes (NUL cuts a name short in the system call) are no part
    // of a name a user would type.
    for (char& c : base) {
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '_';
    }
    if (base == "." || base == "..") return {};
    if (base.size() > kMaxSavedNameBytes) {
        const size_t dot = base.rfind('.');
        const std::string extension =
            dot != std::string::npos && dot > 0 && base.size() - dot <= kMaxKeptExtensionBytes ? base.substr(dot)
                                                                                               : std::string();
        base = std::string(CutUtf8(base, kMaxSavedNameBytes - extension.size())) + extension;
    }
    return base;
}

TqzAttachmentSaver::TqzAttachmentSaver(std::filesystem::path folder) : FFolder(std::move(folder)) {}

std::filesystem::path TqzAttachmentSaver::CreateFree(const std::string& name, std::FILE*& out) {
    std::string base = SafeFileName(name);
    if (base.empty()) base = std::to_string(FUnnamedCounter++);
    std::filesystem::path path = FFolder / std::filesystem::path(std::u8string(base.begin(), base.end()));
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (;;) {
        // "x": created new or not at all, so an existing file (or a link put
        // in its place) is never written through.
        out = std::fopen(path.c_str(), "wbx");
        if (out != nullptr) return path;
        if (errno != EEXIST) {
            throw platform::EStreamError("Cannot create the file \"" + path.string() + "\": " + std::strerror(errno));
        }
        // The stem gives way, so that a long name still fits with its tail.
        const std::string tail = "_Copy" + std::to_string(FCopyCounter++) + extension;
        const size_t room = kMaxSavedNameBytes > tail.size() ? kMaxSavedNameBytes - tail.size() : 0;
        const std::string copy = std::string(CutUtf8(stem, room)) + tail;
        path = FFolder / std::filesystem::path(std::u8string(copy.begin(), copy.end()));
    }
}

std::filesystem::path TqzAttachmentSaver::Save(std::string_view name, core::TqzStream& data) {
    std::FILE* file = nullptr;
    const std::filesystem::path path = CreateFree(std::string(name), file);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    try {
        // '"' a character, not a literal: GCC 12 warns falsely of a literal copied before a temporary.
        CopyFileData(data, '"' + path.filename().string() + "\" ", [&](const uint8_t* bytes, int32_t count) {
            if (std::fwrite(bytes, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
                throw platform::EStreamError("Cannot write the file \"" + path.string() + "\": " +
                                             std::strerror(errno));
            }
        });
        if (std::fflush(file) != 0) {
            throw platform::EStreamError("Cannot write the file \"" + path.string() + "\": " + std::strerror(errno));
        }
    } catch (...) {
        // A partial copy would pass for the file: leave nothing behind.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    return path;
}

// ---- TqzPDDocument ----

namespace {

// The name a name-tree file is listed and saved under: its file name, else
// its tree key; empty when neither is usable, for the caller's number.
std::string TreeFileName(const TqzEmbeddedFile& file, bool forSaving) {
    std::string name = forSaving ? SafeFileName(file.FileName) : file.FileName;
    if (name.empty()) name = forSaving ? SafeFileName(PDFTextToUtf8(file.Key)) : PDFTextToUtf8(file.Key);
    return name;
}

}  // namespace

std::unique_ptr<core::TqzWideStringList> TqzPDDocument::GetEmbeddedFileNames() {
    auto list = std::make_unique<core::TqzWideStringList>(true);
    int32_t unnamed = 1;
    for (const TqzEmbeddedFile& file : ReadEmbeddedFiles(*this)) {
        std::string name = TreeFileName(file, false);
        if (name.empty()) name = std::to_string(unnamed++);
        list->AddObject(platform::Utf8ToUtf16(name), std::make_unique<TqzPDFileSpec>(file.Spec));
    }
    return list;
}

void TqzPDDocument::SaveEmbeddedFiles(const std::string& directory) {
    TqzAttachmentSaver saver{std::filesystem::path(std::u8string(directory.begin(), directory.end()))};
    for (const TqzEmbeddedFile& file : ReadEmbeddedFiles(*this)) saver.Save(TreeFileName(file, true), *file.Data);
}

void TqzPDDocument::SaveAttachments(const std::string& directory) {
    TqzAttachmentSaver saver{std::filesystem::path(std::u8string(directory.begin(), directory.end()))};
    for (int32_t page = 1; page <= GetPageCount(); ++page) {
        for (const TqzEmbeddedFile& file : ReadAttachedFiles(*this, page)) saver.Save(file.FileName, *file.Data);
    }
}

int64_t TqzPDDocument::SaveAttachments(platform::Stream& stream, int32_t pageIndex, int32_t attachmentIndex) {
    if (pageIndex < 1 || pageIndex > GetPageCount() || attachmentIndex < 0) return 0;
    const core::TqzPDElement* annot = GetPage(pageIndex)->GetAttachment(attachmentIndex);
    const TqzPDDictionary* dict = annot != nullptr ? AsDictionary(annot->GetBaseObject()) : nullptr;
    const core::TqzStreamPtr file = dict != nullptr ? EmbeddedData(dict->LookUp("FS")) : nullptr;
    if (file == nullptr) return 0;
    core::TqzStream& data = *file;
    int64_t total = 0;
    try {
        stream.SetPosition(0);
        total = CopyFileData(data, "", [&stream](const uint8_t* bytes, int32_t count) { stream.WriteBuffer(bytes, count); });
        // What the stream held beyond the file would pass for part of it.
        stream.SetSize(total);
    } catch (...) {
        // A partial copy would pass for the file.
        stream.SetSize(0);
        throw;
    }
    return total;
}

}  // namespace qz::document
