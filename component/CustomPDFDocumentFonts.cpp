// The document component's font list, embedding of installed TrueType
// programs, and the installed program of a platform font.

#include <filesystem>

#include "component/ExPDFDocument.h"
#include "component/PageRange.h"
#include "content/fonts/DocumentFonts.h"
#include "content/fonts/FontProcessor.h"
#include "document/PDDocument.h"

namespace qz::component {

namespace {

// A single sfnt font: TrueType or CFF outlines, not a collection.
bool IsSingleSfnt(const std::string& program) {
    // The sfnt header takes 12 bytes, so shorter data cannot be a font, and this check keeps the
    // 4-byte tag read in range.
    constexpr size_t kSfntHeaderSize = 12;
    if (program.size() < kSfntHeaderSize) return false;
    const std::string_view tag(program.data(), 4);
    // Any other tag, a collection's included, gives false.
    return content::IsTrueTypeOutlineProgram(program) || tag == "OTTO";
}

}  // namespace

TqzPDFFontList* TqzExPDFDocument::GetFontList() {
    if (!HasUsableDocument()) return nullptr;
    // The cached list is reused only while the weakly held model still locks to the current
    // document; a replaced or freed document makes it rebuild.
    if (FFontList != nullptr && FFontListModel.lock() == FPDDoc) return FFontList.get();
    auto list = std::make_unique<TqzPDFFontList>();
    for (content::TqzPDFont* font : content::GetFontList(*FPDDoc)) {
        list->Add(std::make_unique<TqzPDFFontObject>(FPDDoc, *font));
    }
    FFontList = std::move(list);
    // The list records the document it was built from without keeping that document alive.
    FFontListModel = FPDDoc;
    return FFontList.get();
}

TqzPDFFontList* TqzExPDFDocument::GetFontList(int32_t APageNo) {
    if (!HasUsableDocument()) return nullptr;
    if (FFontList != nullptr && FFontListModel.lock() == FPDDoc) return FFontList.get();
    // Pages count from 1, so with 10 pages both 0 and 11 throw.
    if (APageNo < 1 || APageNo > FPDDoc->GetPageCount()) throw EInvalidPageError::Number(APageNo);
    auto list = std::make_unique<TqzPDFFontList>();
    // A null result means the page has no font list, and an empty list is cached and returned.
    if (const std::vector<document::TqzPDFont*>* fonts = content::GetFontList(*FPDDoc, APageNo)) {
        for (document::TqzPDFont* element : *fonts) {
            // Only elements that are content fonts get wrapped; others are skipped.
            if (const auto* font = dynamic_cast<const content::TqzPDFont*>(element)) {
                list->Add(std::make_unique<TqzPDFFontObject>(FPDDoc, *font));
            }
        }
    }
    FFontList = std::move(list);
    FFontListModel = FPDDoc;
    return FFontList.get();
}

void TqzExPDFDocument::EmbedUsedTrueTypeFonts() {
    if (!HasUsableDocument()) return;
    content::EmbedUsedTrueTypeFonts(*FPDDoc);
}

void TqzExPDFDocument::EmbedUsedTrueTypeFonts(const std::string& AFontName, platform::TFontStyles AFontStyles) {
    if (!HasUsableDocument()) return;
    content::EmbedUsedTrueTypeFonts(*FPDDoc, AFontName, AFontStyles, content::TqzPDFFontEmbeddingType::etFull);
}

void TqzExPDFDocument::GetTrueTypeFontData(const platform::PlatformFont& Font, platform::MemoryStream& Stream) {
    // A font with no installed file leaves the stream as it was.
    const std::optional<platform::FontFileRef> ref = platform::FindSystemFont(Font);
    if (!ref) return;
    std::string program;
    try {
        // The size is checked before reading, so an oversized file is never loaded; file_size
        // errors land in the catch below.
        if (std::filesystem::file_size(ref->File) > static_cast<uintmax_t>(content::kMaxFontProgramSize)) return;
        program = platform::ReadFileBytes(ref->File);
    } catch (const std::exception&) {
        // An installed file that cannot be read gives no program.
        return;
    }
    if (!IsSingleSfnt(program)) return;
    Stream.Bytes() = std::move(program);
    // Rewinding lets readers start at the sfnt header.
    Stream.Seek(0, platform::SeekOrigin::Beginning);
}

}  // namespace qz::component
