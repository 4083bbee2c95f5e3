#include "core/PDReader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/Limits.h"
#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "platform/TailStream.h"

namespace qz::core {

namespace {

// Readers look for the header beginning within a file's first 1024 bytes;
// what comes before it there is passed over.
constexpr int64_t kHeaderSearchBytes = 1024;
constexpr std::string_view kHeaderToken = "%PDF-";

// Where "%PDF-" begins in the first bytes of `file`; 0 when it is not there.
// A header that begins near the end of those bytes runs past them.
int64_t HeaderOffset(platform::Stream& file) {
    constexpr auto kRead = kHeaderSearchBytes + static_cast<int64_t>(kHeaderToken.size()) - 1;
    std::string head(static_cast<size_t>(kRead), '\0');
    file.SetPosition(0);
    head.resize(static_cast<size_t>(std::max<int64_t>(0, file.Read(head.data(), kRead))));
    const size_t at = head.find(kHeaderToken);
    return at == std::string::npos || at >= static_cast<size_t>(kHeaderSearchBytes) ? 0 : static_cast<int64_t>(at);
}

std::shared_ptr<TqzFileStream> ReadingStream(const std::shared_ptr<platform::Stream>& file,
                                             int64_t base) {
    std::shared_ptr<platform::Stream> view = file;
    if (base > 0) view = std::make_shared<platform::TailStream>(file, base);
    return std::make_shared<TqzFileStream>(std::move(view), 0, 0, false);
}

// Whether a cross-reference section begins at `offset` of `stream`: a
// table's "xref", or the header "N G obj" of a cross-reference stream.
bool SectionBeginsAt(const std::shared_ptr<TqzFileStream>& stream, uint32_t offset) {
    if (offset >= stream->GetSize()) return false;
    TqzPDParser parser(static_cast<TqzPDXRef*>(nullptr), std::make_unique<TqzPDLexer>(stream),
                       false, offset);
    if (parser.TakeKeyword("xref")) return true;
    int64_t number = 0;
    int64_t generation = 0;
    return parser.TakeInteger(number) && parser.TakeInteger(generation) &&
           parser.TakeKeyword("obj");
}

// `header` (the bytes before the header of `file`) when the file's offsets
// count from the header: its newest section stands where "startxref" says
// counting from there, or stands neither there nor counting from the file's
// first byte (the file is then repaired from its header on, as other
// readers read it). 0 when it counts from its first byte.
int64_t OffsetBase(const std::shared_ptr<platform::Stream>& file, int64_t header) {
    if (header == 0) return 0;
    const auto fromHeader = ReadingStream(file, header);
    const uint32_t newest = TqzPDXRef(nullptr, fromHeader).GetStartXref();
    if (SectionBeginsAt(fromHeader, newest)) return header;
    return SectionBeginsAt(ReadingStream(file, 0), newest) ? 0 : header;
}

}  // namespace

TqzPDReader::TqzPDReader(TqzParentDocument* parentDoc) : FParentDoc(parentDoc) {}

TqzPDReader::~TqzPDReader() = default;

void TqzPDReader::LoadFromStream(std::shared_ptr<platform::Stream> stream) {
    if (!stream) throw ExInvalidStream();
    // Offsets in the format are 32-bit: a larger file cannot be addressed.
    if (stream->Size() > kMaxFileSize)
        throw ExLimitExceeded("PDF files of 4 GiB and more cannot be read");
    FXRef.reset();
    FFile = std::move(stream);
    FHeaderOffset = HeaderOffset(*FFile);
    FOffsetBase = OffsetBase(FFile, FHeaderOffset);
    FStream = ReadingStream(FFile, FOffsetBase);
    // The table is in place before it is read: reading it may fetch objects
    // (an indirect /Length) through the document and this reader.
    FXRef = std::make_unique<TqzPDXRef>(FParentDoc, FStream);
    FXRef->GenerateTable();
}

void TqzPDReader::LoadFromFile(const std::filesystem::path& fileName) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error)) throw ExFileNotFound();
    std::shared_ptr<platform::Stream> file;
    try {
        file = std::make_shared<platform::FileStream>(fileName, platform::FileMode::OpenRead);
    } catch (const std::exception&) {
        throw ExFileOpenError();
    }
    LoadFromStream(std::move(file));
}

std::unique_ptr<TqzPDBaseObject> TqzPDReader::Fetch(uint32_t objectNumber) {
    if (!FXRef) return nullptr;
    auto object = FXRef->Fetch(objectNumber);
    if (!object || object->IsError()) return nullptr;
    object->SetIsWritten(false);
    return object;
}

std::unique_ptr<TqzPDBaseObject> TqzPDReader::GetTrailer() const {
    if (!FXRef || !FXRef->GetTrailorDict()) return nullptr;
    return FXRef->GetTrailorDict()->Clone();
}

}  // namespace qz::core
