#include "content/render/GlyphOutlines.h"

namespace qz::content {

struct TqzGlyphOutlines::Impl {};

TqzGlyphOutlines::TqzGlyphOutlines() : FImpl(std::make_unique<Impl>()) {}
TqzGlyphOutlines::~TqzGlyphOutlines() = default;

const TqzGlyphOutline* TqzGlyphOutlines::Find(TqzPDFont&, uint32_t, const std::string&) { return nullptr; }

}  // namespace qz::content
