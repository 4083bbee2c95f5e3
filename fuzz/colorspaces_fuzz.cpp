// Colour-space objects: the input is parsed as one object and handed to the
// colour-space factory; a dictionary or stream becomes the profile stream of
// an [/ICCBased ...] array. Every conversion of a few colours taken from the
// input must stay within 0..1 and the initial colour must be finite.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "content/colour/PDColorSpace.h"
#include "core/FileStream.h"
#include "core/PDArray.h"
#include "core/PDBaseObject.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDName.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "core/ParentDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace qz;

void CheckUnit(int64_t value) {
    if (value < 0 || value > content::kColorOne) std::abort();
}

void Exercise(const content::TqzPDColorSpace& space, const uint8_t* data, size_t size) {
    const int32_t comps = space.GetNoOfComps();
    if (comps < 0 || comps > content::ColorMapMaxComps) std::abort();
    content::TqzColor color;
    space.GetDefaultColor(color);
    content::TqzImageDecodeArray low{}, range{};
    space.GetDefaultRanges(low, range, 255);
    // Colours from the input's bytes, spread over the whole fixed-point range.
    for (size_t offset = 0; offset < 4; ++offset) {
        content::TqzColor sample = color;
        for (size_t i = 0; i < static_cast<size_t>(comps) && i < size; ++i) {
            const auto byte = static_cast<int64_t>(data[(i + offset) % size]);
            sample.Comps[i] = (byte - 128) * (content::kMaxColorComponent / 128);
        }
        for (const content::TqzColor& c : {color, sample}) {
            int64_t gray = 0;
            content::TqzRGB rgb;
            content::TqzCMYK cmyk;
            space.GetGray(c, gray);
            space.GetRGB(c, rgb);
            space.GetCMYK(c, cmyk);
            for (int64_t v : {gray, rgb.R, rgb.G, rgb.B, cmyk.C, cmyk.M, cmyk.Y, cmyk.K})
                CheckUnit(v);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    auto stream = std::make_shared<core::TqzFileStream>(fuzz::MemoryFile(data, size), 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), true);
    std::unique_ptr<core::TqzPDBaseObject> object = parser.GetObject();
    if (object == nullptr) return 0;
    if (object->IsDict()) {
        object = std::make_unique<core::TqzPDStream>(
            nullptr, std::unique_ptr<core::TqzPDDictionary>(
                         static_cast<core::TqzPDDictionary*>(object.release())));
    }
    if (object->IsStream()) {
        auto array = std::make_unique<core::TqzPDArray>();
        array->Add(std::make_unique<core::TqzPDName>("ICCBased"));
        array->Add(std::move(object));
        object = std::move(array);
    }
    const std::unique_ptr<content::TqzPDColorSpace> space =
        content::MakeColorSpace(object.get(), "CS0");
    if (space == nullptr) return 0;
    Exercise(*space, data, size);
    Exercise(*space->Copy(), data, size);
    return 0;
}
