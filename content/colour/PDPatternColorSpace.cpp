#include "content/colour/PDPatternColorSpace.h"

#include "core/PDArray.h"

namespace qz::content {

TqzPDPatternColorSpace::TqzPDPatternColorSpace(core::TqzPDBaseObject* baseObject) : TqzPDColorSpace(baseObject) {
    if (baseObject == nullptr || !baseObject->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*baseObject);
    if (array.GetLength() < 2) return;
    // The factory bounds the nesting of spaces within spaces.
    FUnder = MakeColorSpace(array.Get(1), "");
    // A pattern space (or another without components) cannot colour a cell.
    if (FUnder && FUnder->GetNoOfComps() < 1) FUnder.reset();
}

TqzPDPatternColorSpace::~TqzPDPatternColorSpace() = default;

void TqzPDPatternColorSpace::GetGray(const TqzColor& /*color*/, int64_t& gray) const {
    gray = 0;
}

void TqzPDPatternColorSpace::GetRGB(const TqzColor& /*color*/, TqzRGB& rgb) const {
    rgb = {0, 0, 0};
}

void TqzPDPatternColorSpace::GetCMYK(const TqzColor& /*color*/, TqzCMYK& cmyk) const {
    cmyk = {0, 0, 0, kColorOne};
}

std::unique_ptr<TqzPDColorSpace> TqzPDPatternColorSpace::Copy() const {
    return std::make_unique<TqzPDPatternColorSpace>(FBaseObject);
}

}  // namespace qz::content
