#include "content/colour/JpxSamples.h"

#include <algorithm>
#include <string>
#include <utility>

#include "content/DecodedBytes.h"
#include "content/colour/ImageRaster.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "content/device/PDImage.h"
#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "platform/JpxImage.h"

namespace qz::content {

namespace {

const core::TqzPDBaseObject* Filters(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* filter = dict.LookUp("Filter");
    return filter != nullptr ? filter : dict.LookUp("F");
}

bool EndsInJPX(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* filter = Filters(dict);
    if (filter == nullptr) return false;
    if (filter->IsName()) return filter->IsName("JPXDecode");
    if (!filter->IsArray()) return false;
    const auto& list = static_cast<const core::TqzPDArray&>(*filter);
    const core::TqzPDBaseObject* last = list.GetLength() > 0 ? list.Get(list.GetLength() - 1) : nullptr;
    return last != nullptr && last->IsName("JPXDecode");
}

// The space a picture's own declaration or, failing that, its count of
// colour components gives; none for a count no device space has.
std::unique_ptr<TqzPDColorSpace> SpaceOfData(platform::JpxColourSpace declared, size_t colours) {
    using platform::JpxColourSpace;
    if (declared == JpxColourSpace::Grey && colours >= 1) return std::make_unique<TqzPDDeviceGrayColorSpace>();
    if ((declared == JpxColourSpace::SRGB || declared == JpxColourSpace::SYCC) && colours >= 3)
        return std::make_unique<TqzPDDeviceRGBColorSpace>();
    if (declared == JpxColourSpace::CMYK && colours >= 4) return std::make_unique<TqzPDDeviceCMYKColorSpace>();
    // An ICC profile or no declaration: the count decides; a second
    // component unflagged is most likely opacity.
    switch (colours) {
        case 1:
        case 2: return std::make_unique<TqzPDDeviceGrayColorSpace>();
        case 3: return std::make_unique<TqzPDDeviceRGBColorSpace>();
        case 4: return std::make_unique<TqzPDDeviceCMYKColorSpace>();
        default: return nullptr;
    }
}

}  // namespace

bool NamesJPX(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* filter = Filters(dict);
    if (filter == nullptr) return false;
    if (filter->IsName()) return filter->IsName("JPXDecode");
    if (!filter->IsArray()) return false;
    const auto& list = static_cast<const core::TqzPDArray&>(*filter);
    for (int32_t i = 0; i < list.GetLength(); ++i)
        if (const core::TqzPDBaseObject* name = list.Get(i); name != nullptr && name->IsName("JPXDecode")) return true;
    return false;
}

bool DecodeJpxSamples(TqzPDImage& image, TqzJpxSamples& samples, int32_t width, int32_t height) {
    samples = TqzJpxSamples{};
    core::TqzPDStream* stream = image.GetStream();
    core::TqzPDDictionary* dict = stream != nullptr ? stream->GetDict() : nullptr;
    // An image mask cannot be JPEG 2000 data.
    if (dict == nullptr || !EndsInJPX(*dict) || image.GetImageMask()) return false;
    TqzPDColorSpace* named = image.GetColorSpace();
    const bool indexed = named != nullptr && named->GetMode() == TqzColorSpaceMode::csIndexed;

    // The filter chain hands out the JPEG 2000 data as stored; data that
    // breaks off is decoded as far as it goes.
    std::string data;
    AppendDecoded(*stream, data, core::kMaxDecodedStreamSize);
    if (data.empty()) return false;
    platform::JpxOptions options;
    options.Width = width;
    options.Height = height;
    options.Indices = indexed;
    // Bytes a sample as decoded, as many as the largest image may have.
    options.MaxSamples = kMaxImagePixels;
    platform::JpxImage picture = platform::DecodeJpx(data, options);
    if (int64_t{picture.Width} * picture.Height > kMaxImagePixels) return false;

    std::vector<size_t> colours;
    int64_t opacity = -1;
    for (size_t c = 0; c < picture.Components.size(); ++c) {
        if (picture.Components[c].Channel == platform::JpxChannel::Colour) {
            colours.push_back(c);
        } else if (opacity < 0) {
            opacity = static_cast<int64_t>(c);
        }
    }
    // A space the data has too few components for gives way to the data's.
    TqzPDColorSpace* space = named;
    if (space == nullptr || space->GetNoOfComps() < 1 || static_cast<size_t>(space->GetNoOfComps()) > colours.size()) {
        samples.OwnSpace = indexed ? nullptr : SpaceOfData(picture.ColourSpace, colours.size());
        space = samples.OwnSpace.get();
    }
    if (space == nullptr || space->GetNoOfComps() > ColorMapMaxComps) return false;
    const auto comps = static_cast<size_t>(space->GetNoOfComps());

    // The opacity channel counts only where /SMaskInData asks for it and no
    // /SMask stands in its place; without a channel flagged as opacity it is
    // the component after the colours. Other extra components are dropped.
    const core::TqzPDBaseObject* inData = dict->LookUp("SMaskInData");
    const int64_t smaskInData =
        inData != nullptr && inData->IsInteger() ? static_cast<const core::TqzPDInteger*>(inData)->GetValue() : 0;
    if (smaskInData == 0 || image.GetSoftmask() != nullptr) {
        opacity = -1;
    } else if (opacity < 0 && colours.size() > comps) {
        opacity = static_cast<int64_t>(colours[comps]);
    }
    const bool premultiplied =
        opacity >= 0 && !indexed &&
        (smaskInData == 2 ||
         picture.Components[static_cast<size_t>(opacity)].Channel == platform::JpxChannel::PremultipliedOpacity);

    samples.Width = picture.Width;
    samples.Height = picture.Height;
    samples.Comps = static_cast<int32_t>(comps);
    samples.Space = space;
    samples.Indexed = indexed;
    samples.Reduced = picture.Reduction > 0;
    if (const int32_t depth = picture.Components[colours.front()].Precision; indexed && depth < 8)
        samples.Bits = depth == 1 || depth == 2 || depth == 4 ? depth : 8;
    const size_t pixels = static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height);
    const size_t step = picture.Components.size();
    // Samples that are already what the space wants are taken as they are.
    if (step == comps && opacity < 0) {
        samples.Samples = std::move(picture.Samples);
        return true;
    }
    samples.Samples.resize(pixels * comps);
    if (opacity >= 0) samples.Alpha.resize(pixels);
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* from = picture.Samples.data() + p * step;
        uint8_t* to = samples.Samples.data() + p * comps;
        for (size_t k = 0; k < comps; ++k) to[k] = from[colours[k]];
        if (opacity < 0) continue;
        const uint8_t alpha = from[opacity];
        samples.Alpha[p] = alpha;
        // Colours multiplied by their opacity are divided back out.
        for (size_t k = 0; premultiplied && alpha != 0 && k < comps; ++k)
            to[k] = static_cast<uint8_t>(std::min(255, (to[k] * 255 + alpha / 2) / alpha));
    }
    return true;
}

}  // namespace qz::content
