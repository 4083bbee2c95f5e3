// Temporary stand-ins for the writer's stream access until that piece
// lands; removed when it does.
#include <algorithm>
#include <memory>
#include <string>

#include "content/device/PDContentStream.h"
#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDRect.h"
#include "core/PDStream.h"
#include "document/PDPage.h"

namespace qz::content {

document::TqzPDPage& TqzPDContentStream::WriterPage() const {
    auto* page = dynamic_cast<document::TqzPDPage*>(FParentElement);
    if (page == nullptr) throw ExInvalidDrawing("not a page");
    return *page;
}

// Rebuilds the stream rather than writing to it: the whole current body is read, cut to the bytes
// actually read (a negative count gives an empty body), extended by `text`, and wrapped with a
// copy of the old dictionary and the same object and generation numbers.
void TqzPDContentStream::AppendText(std::string_view text) {
    auto* stream = static_cast<core::TqzPDStream*>(FBaseObject);
    // Rewinds first, so the read starts at the body's beginning.
    stream->Reset();
    std::string data(static_cast<size_t>(stream->GetStream()->GetSize()), '\0');
    data.resize(static_cast<size_t>(std::max(0, stream->Read(data, static_cast<uint32_t>(data.size())))));
    data += text;
    auto dict = std::make_unique<core::TqzPDDictionary>(stream->GetParentDoc());
    dict->Assign(*stream->GetDict());
    core::TqzPDStream fresh(std::make_shared<core::TqzMemoryStream>(data), std::move(dict), stream->GetObjNumber(),
                            stream->GetGenNumber());
    stream->Assign(fresh);
}

// Offsets by the box's lower corner, crop box first, then media box; with [10 20 110 220], (0,0)
// becomes (10,20). With neither box, nothing moves.
void TqzPDContentStream::TranslateXY(double& x, double& y) {
    core::TqzPDRect* box = WriterPage().GetCropBox();
    if (box == nullptr) box = WriterPage().GetMediaBox();
    if (box == nullptr) return;
    x += std::min(box->GetLeft(), box->GetRight());
    y += std::min(box->GetTop(), box->GetBottom());
}

}  // namespace qz::content

