#pragma once
// The handler types the document model's operations take or keep for their
// callers.

#include <cstdint>
#include <functional>
#include <string>

namespace qz::core {
class TqzPDBaseObject;
class TqzPDElement;
}  // namespace qz::core

namespace qz::document {

class TqzPDDocument;

// Called for each object an enumeration meets, until it clears `continueEnum`.
using TqzPDEnumObjectEvent =
    std::function<void(const std::string& name, core::TqzPDBaseObject* object, bool& continueEnum)>;
// Asked of each annotation a notes import meets whether to take it.
using TqzPDAnnotImportFilterEvent = std::function<void(core::TqzPDElement* annot, bool& import)>;
// Kept for the caller who authorises opening a document; the model calls
// neither this nor the next.
using TqzPDAuthorizeDocEvent = std::function<void(TqzPDDocument& document, bool& authorized)>;
// Told of pages read on request.
using TqzRequestPagesEvent = std::function<void(int32_t startPage, int32_t numOfPages)>;

}  // namespace qz::document
