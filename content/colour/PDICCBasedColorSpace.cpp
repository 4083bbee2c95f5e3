/*
 * Reads an ICCBased array's profile stream dictionary for its component count, alternate space and
 * per-component ranges. Colours convert through that alternate; the profile's data is not used.
 * The alternate is a named device space from /Alternate, else the device space that /N implies.
 * When neither exists, conversions give gray 0, RGB black and CMYK full black.
 */
#include "content/colour/PDICCBasedColorSpace.h"

#include <cmath>

#include "content/colour/PDCIEColorSpace.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDStream.h"

namespace qz::content {

namespace {

// Only full device names are recognised; the abbreviations G, RGB and CMYK, which MakeColorSpace
// accepts, return null here.
std::unique_ptr<TqzPDColorSpace> DeviceSpaceNamed(const std::string& name) {
    if (name == "DeviceGray") return std::make_unique<TqzPDDeviceGrayColorSpace>();
    if (name == "DeviceRGB") return std::make_unique<TqzPDDeviceRGBColorSpace>();
    if (name == "DeviceCMYK") return std::make_unique<TqzPDDeviceCMYKColorSpace>();
    return nullptr;
}

// Component counts other than 1, 3 and 4 have no device space.
std::unique_ptr<TqzPDColorSpace> DeviceSpaceFor(int32_t comps) {
    switch (comps) {
        case 1:
            return std::make_unique<TqzPDDeviceGrayColorSpace>();
        case 3:
            return std::make_unique<TqzPDDeviceRGBColorSpace>();
        case 4:
            return std::make_unique<TqzPDDeviceCMYKColorSpace>();
        default:
            return nullptr;
    }
}

// /N as a component count: the integer part, 0 for negatives and NaN, at
// most the colour limit.
int32_t ComponentCount(const core::TqzPDBaseObject* n) {
    // The negated test is what sends NaN to 0, since NaN > 0 is false.
    const double value = std::trunc(CIENumber(n));
    if (!(value > 0)) return 0;
    if (value >= ColorMapMaxComps) return ColorMapMaxComps;
    return static_cast<int32_t>(value);
}

}  // namespace

TqzPDICCBasedColorSpace::TqzPDICCBasedColorSpace(core::TqzPDBaseObject* baseObject)
    : TqzPDColorSpace(baseObject) {
    if (baseObject == nullptr || !baseObject->IsArray()) return;
    auto* array = static_cast<core::TqzPDArray*>(baseObject);
    // The profile must be the second entry and a stream; otherwise the space has no components and
    // no alternate.
    core::TqzPDBaseObject* entry = array->GetLength() > 1 ? array->Get(1) : nullptr;
    if (entry == nullptr || !entry->IsStream()) return;
    FICCProfileStream = static_cast<core::TqzPDStream*>(entry);
    const core::TqzPDDictionary* dict = FICCProfileStream->GetDict();
    if (dict == nullptr) return;

    if (const core::TqzPDBaseObject* n = dict->LookUp("N"); n != nullptr) {
        // A non-numeric /N stops construction with no alternate. A missing /N leaves the count 0,
        // so only a named /Alternate can then supply one.
        if (!n->IsNumber()) return;
        FNoOfComps = ComponentCount(n);
    }
    const core::TqzPDBaseObject* alternate = dict->LookUp("Alternate");
    // A named alternate is used even when its component count differs from /N.
    if (alternate != nullptr && alternate->IsName())
        FAlt = DeviceSpaceNamed(static_cast<const core::TqzPDName*>(alternate)->GetValue());
    // Any other alternate is not one this space converts with; the device
    // space /N implies keeps the colours rather than painting them black.
    if (FAlt == nullptr) FAlt = DeviceSpaceFor(FNoOfComps);
    if (FAlt == nullptr) return;

    // A /Range of any other length than two numbers a component gives 0 to 1.
    const core::TqzPDBaseObject* range = dict->LookUp("Range");
    const auto* ranges = range != nullptr && range->IsArray()
                             ? static_cast<const core::TqzPDArray*>(range)
                             : nullptr;
    // Example: N 3 needs exactly six numbers; five or seven give 0..1 for every component, not
    // just the unpaired one.
    const bool wellFormed = ranges != nullptr && ranges->GetLength() == 2 * FNoOfComps;
    for (int32_t i = 0; i < FNoOfComps; ++i) {
        const auto at = static_cast<size_t>(i);
        FRangeMin[at] = wellFormed ? CIENumber(ranges->Get(2 * i)) : 0.0;
        FRangeMax[at] = wellFormed ? CIENumber(ranges->Get(2 * i + 1)) : 1.0;
    }
}

void TqzPDICCBasedColorSpace::GetDefaultColor(TqzColor& color) const {
    for (size_t i = 0; i < static_cast<size_t>(FNoOfComps); ++i) {
        // The default is the in-range value closest to 0: range [0.2 1] gives DblToCol(0.2), [-1
        // -0.5] gives DblToCol(-0.5), and [-1 1] gives 0.
        if (FRangeMin[i] > 0)
            color.Comps[i] = DblToCol(FRangeMin[i]);
        else if (FRangeMax[i] < 0)
            color.Comps[i] = DblToCol(FRangeMax[i]);
        else
            color.Comps[i] = 0;
    }
}

void TqzPDICCBasedColorSpace::GetDefaultRanges(TqzImageDecodeArray& decodeLow,
                                               TqzImageDecodeArray& decodeRange,
                                               double maxImgPixel) const {
    // Image decode ranges come from the alternate, not from /Range.
    if (FAlt != nullptr)
        FAlt->GetDefaultRanges(decodeLow, decodeRange, maxImgPixel);
    else
        TqzPDColorSpace::GetDefaultRanges(decodeLow, decodeRange, maxImgPixel);
}

void TqzPDICCBasedColorSpace::GetGray(const TqzColor& color, int64_t& gray) const {
    if (FAlt != nullptr)
        FAlt->GetGray(color, gray);
    else
        gray = 0;
}

void TqzPDICCBasedColorSpace::GetRGB(const TqzColor& color, TqzRGB& rgb) const {
    if (FAlt != nullptr)
        FAlt->GetRGB(color, rgb);
    else
        rgb = {0, 0, 0};
}

void TqzPDICCBasedColorSpace::GetCMYK(const TqzColor& color, TqzCMYK& cmyk) const {
    if (FAlt != nullptr)
        FAlt->GetCMYK(color, cmyk);
    else
        cmyk = {0, 0, 0, kColorOne};
}

std::unique_ptr<TqzPDColorSpace> TqzPDICCBasedColorSpace::Copy() const {
    // The space is immutable, so reading the same array again copies it,
    // the alternate made anew.
    return std::make_unique<TqzPDICCBasedColorSpace>(GetBaseObject());
}

}  // namespace qz::content
