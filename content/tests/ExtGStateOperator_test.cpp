// gs hands the device its whole graphics-state dictionary while the
// opacities are applied, and only then.

#include <gtest/gtest.h>

#include "content/tests/ContentTestSupport.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"

namespace qz::content {
namespace {

using testing::OnePageFile;
using testing::RecordingDevice;

class BlendDevice : public RecordingDevice {
public:
    void UpdateFillOpacity(TqzPDState&) override { Log.push_back("UpdateFillOpacity " + Blend()); }
    void Fill(TqzPDState&) override { Log.push_back("Fill " + Blend()); }

private:
    std::string Blend() const {
        if (FCurrentExtGStateDict == nullptr) return "none";
        const core::TqzPDBaseObject* mode = FCurrentExtGStateDict->LookUp("BM");
        return mode != nullptr && mode->IsName() ? static_cast<const core::TqzPDName*>(mode)->GetValue() : "?";
    }
};

TEST(ExtGStateOperator, TheDictionaryReachesTheDeviceWithTheOpacities) {
    OnePageFile file("/Resources << /ExtGState << /M << /BM /Multiply /ca 0.5 >> >> >> /Contents 4 0 R");
    file.Builder.SetStream(4, "<< >>", "/M gs 0 0 5 5 re f");
    file.Load();
    BlendDevice device;
    file.Display(device);
    EXPECT_EQ(device.Lines({"UpdateFillOpacity", "Fill"}),
              (std::vector<std::string>{"UpdateFillOpacity Multiply", "Fill none"}));
}

}  // namespace
}  // namespace qz::content
