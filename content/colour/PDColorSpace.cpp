/*
 * Converts colour values between doubles and the integer component scale built on kColorOne,
 * supplies the base space's defaults, and builds concrete spaces with MakeColorSpace. The factory
 * classifies a name, or an array by its first name, then constructs the matching class and stamps
 * the tag name on it. Spaces that nest others, such as DeviceN for its alternate, call
 * MakeColorSpace again, so a per-thread depth counter bounds the recursion.
 */
#include "content/colour/PDColorSpace.h"

#include <algorithm>
#include <cmath>

#include "content/colour/PDCalGrayColorSpace.h"
#include "content/colour/PDCalRGBColorSpace.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceNColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "content/colour/PDICCBasedColorSpace.h"
#include "content/colour/PDIndexedColorSpace.h"
#include "content/colour/PDLabColorSpace.h"
#include "content/colour/PDPatternColorSpace.h"
#include "content/colour/PDSeparationColorSpace.h"
#include "core/PDArray.h"
#include "core/PDName.h"

namespace qz::content {

namespace {

// Truncates toward zero after clamping to ±kMaxColorComponent, so an infinity saturates instead of
// overflowing the cast; NaN becomes 0.
int64_t SaturateToCol(double x) {
    if (std::isnan(x)) return 0;
    constexpr auto limit = static_cast<double>(kMaxColorComponent);
    if (x >= limit) return kMaxColorComponent;
    if (x <= -limit) return -kMaxColorComponent;
    return static_cast<int64_t>(x);
}

// Spaces nested inside spaces (an Indexed base, a Separation alternate)
// deeper than this are refused: an array that reaches itself through a
// reference would otherwise recurse without end.
constexpr int32_t kMaxColorSpaceDepth = 8;

enum class SpaceFamily { None, Gray, RGB, CMYK, Pattern, CalRGB, CalGray, Lab, ICCBased, Indexed, Separation, DeviceN };

// Only the three device families, with their abbreviations, are accepted as a bare name; every
// other family needs the array form, so a bare /CalRGB gives None.
SpaceFamily FamilyOfName(const std::string& name, bool inArray) {
    if (name == "DeviceGray" || name == "G") return SpaceFamily::Gray;
    if (name == "DeviceRGB" || name == "RGB") return SpaceFamily::RGB;
    if (name == "DeviceCMYK" || name == "CMYK") return SpaceFamily::CMYK;
    // A bare /Pattern name is the interpreter's to make; only the array form
    // is a resource.
    if (!inArray) return SpaceFamily::None;
    if (name == "Pattern") return SpaceFamily::Pattern;
    if (name == "CalRGB") return SpaceFamily::CalRGB;
    if (name == "CalGray") return SpaceFamily::CalGray;
    if (name == "Lab") return SpaceFamily::Lab;
    if (name == "ICCBased") return SpaceFamily::ICCBased;
    if (name == "Indexed" || name == "I") return SpaceFamily::Indexed;
    if (name == "Separation") return SpaceFamily::Separation;
    if (name == "DeviceN") return SpaceFamily::DeviceN;
    return SpaceFamily::None;
}

}  // namespace

int64_t DblToCol(double x) {
    // Scales a 0..1 fraction onto the integer scale: 0.5 gives half of kColorOne, truncated.
    // Out-of-range doubles saturate rather than wrap.
    return SaturateToCol(x * static_cast<double>(kColorOne));
}

double ColToDbl(int64_t c) {
    return static_cast<double>(c) / static_cast<double>(kColorOne);
}

int64_t Clip01(int64_t c) {
    return std::clamp<int64_t>(c, 0, kColorOne);
}

double Clip01(double x) {
    if (std::isnan(x)) return 1.0;
    return std::clamp(x, 0.0, 1.0);
}

int64_t RoundToCol(double x) {
    // Rounds with the current floating-point rounding mode (to nearest by default) before
    // saturating, where DblToCol truncates.
    return SaturateToCol(std::nearbyint(x));
}

TqzPDColorSpace::TqzPDColorSpace(core::TqzPDBaseObject* baseObject, std::string tagName)
    : document::TqzPDColorSpace(nullptr, nullptr, baseObject, std::move(tagName)) {}

// Leaves the colour untouched; spaces with a meaningful initial colour override this.
void TqzPDColorSpace::GetDefaultColor(TqzColor& /*color*/) const {}

void TqzPDColorSpace::GetDefaultRanges(TqzImageDecodeArray& decodeLow,
                                       TqzImageDecodeArray& decodeRange,
                                       double /*maxImgPixel*/) const {
    // The count is clamped to 0..ColorMapMaxComps before it bounds the loop; maxImgPixel is not
    // used here.
    const auto count =
        static_cast<size_t>(std::clamp<int32_t>(GetNoOfComps(), 0, ColorMapMaxComps));
    for (size_t i = 0; i < count; ++i) {
        decodeLow[i] = 0.0;
        decodeRange[i] = 1.0;
    }
}

std::unique_ptr<TqzPDColorSpace> MakeColorSpace(core::TqzPDBaseObject* baseObject,
                                                const std::string& tagName) {
    if (baseObject == nullptr) return nullptr;
    // Only this thread's construction nests, so a per-thread count suffices.
    static thread_local int32_t depth = 0;
    // The check runs before Nesting is built, so a refused call does not raise the count. Eight
    // calls can be active in one chain; the ninth gets nullptr.
    if (depth >= kMaxColorSpaceDepth) return nullptr;
    // The destructor lowers the count on every exit, the early nullptr return for None included.
    struct Nesting {
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    } nesting;
    SpaceFamily family = SpaceFamily::None;
    if (baseObject->IsName()) {
        family = FamilyOfName(static_cast<core::TqzPDName*>(baseObject)->GetValue(), false);
    } else if (baseObject->IsArray()) {
        auto* array = static_cast<core::TqzPDArray*>(baseObject);
        // An empty array, or one starting with a non-name, leaves the family None.
        core::TqzPDBaseObject* first = array->GetLength() > 0 ? array->Get(0) : nullptr;
        if (first != nullptr && first->IsName())
            family = FamilyOfName(static_cast<core::TqzPDName*>(first)->GetValue(), true);
    }
    std::unique_ptr<TqzPDColorSpace> space;
    switch (family) {
        case SpaceFamily::Gray:
            // Device spaces are built without the object, so a /G or /RGB abbreviation yields the
            // same space as the full name.
            space = std::make_unique<TqzPDDeviceGrayColorSpace>();
            break;
        case SpaceFamily::RGB:
            space = std::make_unique<TqzPDDeviceRGBColorSpace>();
            break;
        case SpaceFamily::CMYK:
            space = std::make_unique<TqzPDDeviceCMYKColorSpace>();
            break;
        case SpaceFamily::Pattern:
            space = std::make_unique<TqzPDPatternColorSpace>(baseObject);
            break;
        case SpaceFamily::CalRGB:
            space = std::make_unique<TqzPDCalRGBColorSpace>(baseObject);
            break;
        case SpaceFamily::CalGray:
            space = std::make_unique<TqzPDCalGrayColorSpace>(baseObject);
            break;
        case SpaceFamily::Lab:
            space = std::make_unique<TqzPDLabColorSpace>(baseObject);
            break;
        case SpaceFamily::ICCBased:
            space = std::make_unique<TqzPDICCBasedColorSpace>(baseObject);
            break;
        case SpaceFamily::Indexed:
            space = std::make_unique<TqzPDIndexedColorSpace>(baseObject);
            break;
        case SpaceFamily::Separation:
            space = std::make_unique<TqzPDSeparationColorSpace>(baseObject);
            break;
        case SpaceFamily::DeviceN:
            space = std::make_unique<TqzPDDeviceNColorSpace>(baseObject);
            break;
        case SpaceFamily::None:
            return nullptr;
    }
    // Every built space, device ones included, carries the caller's tag name.
    space->SetTagName(tagName);
    return space;
}

}  // namespace qz::content
