#include "content/ContentDocState.h"

#include <memory>

#include "document/PDDocument.h"

namespace qz::content {

TqzContentDocState* ContentDocState(document::TqzPDDocument& document) {
    if (auto* state = dynamic_cast<TqzContentDocState*>(document.GetContentState())) return state;
    if (document.GetContentState() != nullptr) return nullptr;
    auto made = std::make_unique<TqzContentDocState>();
    TqzContentDocState* state = made.get();
    document.SetContentState(std::move(made));
    return state;
}

const TqzContentDocState* FindContentDocState(const document::TqzPDDocument& document) {
    return dynamic_cast<const TqzContentDocState*>(document.GetContentState());
}

}  // namespace qz::content
