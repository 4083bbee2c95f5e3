// scn with patterns and sh with shadings, as the interpreter hands them to
// the device.

#include <gtest/gtest.h>

#include "content/colour/PDPattern.h"
#include "content/tests/ContentTestSupport.h"

namespace qz::content {
namespace {

using testing::Num;
using testing::OnePageFile;
using testing::RecordingDevice;

// Logs the fill pattern each fill and shading step sees.
class PatternDevice : public RecordingDevice {
public:
    // Only fills and shading steps are overridden; every other call is still logged by
    // RecordingDevice.
    void Fill(TqzPDState& State) override { Log.push_back("Fill " + PatternText(State)); }
    void DoPathShade(TqzPDState& State) override { Log.push_back("DoPathShade " + PatternText(State)); }

private:
    static std::string PatternText(const TqzPDState& state) {
        // A fill state without a pattern logs "colour", as after "g" or an unknown pattern name.
        auto* pattern = dynamic_cast<TqzPDPattern*>(state.GetFillPattern());
        if (pattern == nullptr) return "colour";
        // Components are fixed point with 65536 as 1.0, so "0.5 /P0 scn" logs as P0 0.5.
        return pattern->GetTag() + " " + Num(static_cast<double>(pattern->FFillColor.Comps[0]) / 65536.0) +
               (pattern->FIsInnerPattern ? " inner" : "");
    }
};

TEST(PatternOperators, ScnColoursThePatternAndShPaintsWithoutKeepingTheShading) {
    OnePageFile file("/Resources << /Pattern << /P0 5 0 R >> /Shading << /Sh0 6 0 R >>"
                     " /ColorSpace << /CS0 [/Pattern /DeviceGray] >> >> /Contents 4 0 R");
    // Expected in order: the fill with P0; sh; a fill still using P0, since sh does not keep the
    // shading; "/Nope scn" giving a plain colour; "1 g" replacing P0; "/Missing sh" logging
    // nothing.
    file.Builder.SetStream(4, "<< >>",
                           "/CS0 cs 0.5 /P0 scn 0 0 10 10 re f /Sh0 sh 0 0 10 10 re f "
                           "/Nope scn 0 0 1 1 re f /P0 scn 1 g 0 0 1 1 re f /Missing sh");
    // An uncoloured tiling pattern (PaintType 2) takes its colour from the scn operand, read in
    // the DeviceGray space under CS0.
    file.Builder.SetStream(5, "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 >>",
                           "0 0 5 5 re f");
    file.Builder.Set(6, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2"
                        " /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    file.Load();
    PatternDevice device;
    file.Display(device);
    // The filter keeps only the fill and shading lines, in the order the interpreter made the
    // calls.
    EXPECT_EQ(device.Lines({"Fill", "ProcessShadingPattern", "DoPathShade"}),
              (std::vector<std::string>{"Fill P0 0.5", "ProcessShadingPattern", "DoPathShade Sh0 0",
                                        "Fill P0 0.5", "Fill colour", "Fill colour"}));
}

}  // namespace
}  // namespace qz::content
