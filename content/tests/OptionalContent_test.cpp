// Optional content the document's default configuration turns off: which
// groups and memberships are hidden, and what the interpreter leaves undrawn
// (and still does) inside hidden content.

#include "content/device/OptionalContent.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "content/tests/ContentTestSupport.h"
#include "core/PDArray.h"
#include "document/PDBaseDoc.h"

namespace qz::content {
namespace {

using testing::OnePageFile;
using testing::RecordingDevice;

// Group A is object 20, group B object 21; `config` is /OCProperties /D.
void SetGroups(OnePageFile& file, const std::string& config) {
    file.Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] /D " + config +
                            " >> >>");
    file.Builder.Set(20, "<< /Type /OCG /Name (A) >>");
    file.Builder.Set(21, "<< /Type /OCG /Name (B) >>");
}

TEST(OptionalContent, GroupsAndMembershipsFollowTheDefaultConfiguration) {
    struct Case {
        const char* oc;  // object 30
        bool hiddenAllOn;
        bool hiddenAOff;  // A off, B on
    };
    const Case cases[] = {
        {"20 0 R", false, true},
        {"<< /Type /OCMD /OCGs [21 0 R] >>", false, false},
        {"<< /Type /OCMD /OCGs [20 0 R 21 0 R] >>", false, false},
        {"<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AllOn >>", false, true},
        {"<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AnyOff >>", true, false},
        {"<< /Type /OCMD /OCGs 20 0 R /P /AnyOn >>", false, true},
        {"<< /Type /OCMD /OCGs [20 0 R] /P /AllOff >>", true, false},
        {"<< /Type /OCMD /OCGs [20 0 R 21 0 R] /P /AllOff >>", true, true},
        {"<< /Type /OCMD >>", false, false},  // over no group: no effect
        {"<< /Type /OCMD /OCGs [21 0 R] /VE [/Not 20 0 R] >>", true, false},
        {"<< /Type /OCMD /VE [/And 20 0 R 21 0 R] >>", false, true},
        {"<< /Type /OCMD /OCGs [21 0 R] /VE [/And 21 0 R [/Not 21 0 R]] >>", true, true},
        {"<< /Type /OCMD /VE [/Or 20 0 R [/And 21 0 R [/Not 20 0 R]]] >>", false, false},
        {"<< /Type /OCMD /VE [/Or [/Not 20 0 R] [/Not 21 0 R]] >>", true, false},
        {"<< /OCGs [20 0 R] >>", false, true},  // no /Type: a membership by what it holds
        {"<< /Type /OCMD /VE [/Xor 20 0 R] >>", false, false},  // what cannot be decided is shown
    };
    struct Config {
        const char* d;
        bool aOff;
    };
    // Every group on however the configuration says it, then A off either
    // way.
    const Config configs[] = {
        {"<< >>", false},
        {"<< /Order [20 0 R 21 0 R] /OFF [] >>", false},
        {"<< /BaseState /OFF /ON [20 0 R 21 0 R] >>", false},
        {"<< /OFF [20 0 R] >>", true},
        {"<< /BaseState /OFF /ON [21 0 R] >>", true},
    };
    for (const Config& config : configs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(config.d) + " " + c.oc);
            OnePageFile file("");
            SetGroups(file, config.d);
            file.Builder.Set(30, std::string("[") + c.oc + "]");
            file.Load();
            const TqzOptionalContent visibility(file.Document);
            const auto* holder = static_cast<const core::TqzPDArray*>(file.Document.GetBaseDoc()->GetObject(30));
            EXPECT_EQ(visibility.IsHidden(holder->Get(0)), config.aOff ? c.hiddenAOff : c.hiddenAllOn);
        }
    }
    // Without a configuration nothing is hidden, whatever a membership asks.
    OnePageFile plain("");
    plain.Builder.Set(20, "<< /Type /OCG /Name (A) >>");
    plain.Builder.Set(30, "<< /Type /OCMD /OCGs [20 0 R] /P /AllOff >>");
    plain.Load();
    EXPECT_TRUE(TqzOptionalContent(plain.Document).HidesNothing());
    EXPECT_FALSE(TqzOptionalContent(plain.Document).IsHidden(plain.Document.GetBaseDoc()->GetObject(20)));
    EXPECT_FALSE(TqzOptionalContent(plain.Document).IsHidden(plain.Document.GetBaseDoc()->GetObject(30)));
}

TEST(OptionalContent, MembershipsThatReferToThemselvesEnd) {
    OnePageFile file("");
    SetGroups(file, "<< /OFF [20 0 R] >>");
    // An expression holding itself, a membership listing itself as a group,
    // and expressions whose terms repeat eight times a level, fourteen
    // levels deep: far too many to look at, all shown.
    file.Builder.Set(30, "<< /Type /OCMD /VE 31 0 R >>");
    file.Builder.Set(31, "[/And 31 0 R 21 0 R]");
    file.Builder.Set(32, "<< /Type /OCMD /OCGs [32 0 R 20 0 R] /P /AllOn >>");
    constexpr int32_t kLevels = 14;
    for (int32_t level = 0; level < kLevels; ++level) {
        const std::string next = (level + 1 < kLevels ? std::to_string(41 + level) : std::string("20")) + " 0 R ";
        std::string terms;
        for (int32_t i = 0; i < 8; ++i) terms += next;
        file.Builder.Set(40 + level, "[/Or " + terms + "]");
    }
    file.Builder.Set(33, "<< /Type /OCMD /VE 40 0 R >>");
    file.Load();
    const TqzOptionalContent visibility(file.Document);
    document::TqzPDBaseDoc& doc = *file.Document.GetBaseDoc();
    EXPECT_FALSE(visibility.IsHidden(doc.GetObject(30)));
    // Itself counts as a group that is on; group A is off.
    EXPECT_TRUE(visibility.IsHidden(doc.GetObject(32)));
    EXPECT_FALSE(visibility.IsHidden(doc.GetObject(33)));
}

TEST(OptionalContent, HiddenContentIsNotPaintedButStillChangesTheState) {
    OnePageFile file(
        "/Contents 4 0 R /Resources << /Properties << /Off 20 0 R /On 21 0 R >> /XObject << /Hid 5 0 R /Shown 6 0 R "
        ">> /Font << /F1 7 0 R >> >>");
    SetGroups(file, "<< /OFF [20 0 R] >>");
    file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC 20 0 R >>", "");
    file.Builder.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC 21 0 R >>", "");
    file.Builder.Set(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    file.Builder.SetStream(4, "<< >>",
                           "/OC /Off BDC 1 1 1 1 re f 0 0 50 50 re W n /Tag BMC 2 2 2 2 re f EMC "
                           "BT /F1 10 Tf (a) Tj ET /Hid Do EMC "
                           "BT /F1 10 Tf (b) Tj ET 3 3 3 3 re f "
                           "/OC /On BDC 4 4 4 4 re f EMC "
                           "/OC << /Type /OCMD /OCGs [20 0 R] /P /AllOff >> BDC 5 5 5 5 re f EMC "
                           "EMC EMC 6 6 6 6 re f /Shown Do /Hid Do");
    file.Load();
    RecordingDevice device;
    device.FUseDrawChar = true;
    file.Display(device);
    std::vector<std::string> fills;
    for (const std::string& line : device.Lines({"Fill"})) fills.push_back(line.substr(7, 3));
    EXPECT_EQ(fills, (std::vector<std::string>{"3 3", "4 4", "5 5", "6 6"}));
    // The clip inside the hidden section still applies.
    EXPECT_EQ(device.Lines({"Clip M 0 0 L 50 0"}).size(), 1u);
    // Only the second string is drawn, and only the shown form; the text of
    // a second text object starts afresh, so b is at 0.
    const std::vector<std::string> chars = device.Lines({"DrawChar"});
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars.front().substr(0, 12), "DrawChar 0 0");
    EXPECT_EQ(device.Lines({"DrawFormXObject"}), std::vector<std::string>{"DrawFormXObject Shown"});
}

TEST(OptionalContent, MembershipsAskingForOffGroupsHideWhenEveryGroupIsOn) {
    // A scan with a text layer over it: the layer's images are marked with
    // a membership shown only while its group is off, and nothing is off.
    OnePageFile file("/Contents 4 0 R /Resources << /Properties << /Ocr 22 0 R >> /XObject << /Im 5 0 R >> >>");
    SetGroups(file, "<< /Order [20 0 R 21 0 R] >>");
    file.Builder.Set(22, "<< /Type /OCMD /OCGs [20 0 R] /P /AllOff >>");
    file.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /OC 22 0 R >>", "");
    file.Builder.SetStream(4, "<< >>", "/OC /Ocr BDC 1 1 1 1 re f EMC 2 2 2 2 re f /Im Do");
    file.Load();
    RecordingDevice device;
    file.Display(device);
    std::vector<std::string> fills;
    for (const std::string& line : device.Lines({"Fill"})) fills.push_back(line.substr(7, 3));
    EXPECT_EQ(fills, (std::vector<std::string>{"2 2"}));
    EXPECT_TRUE(device.Lines({"DrawFormXObject"}).empty());
}

TEST(OptionalContent, HiddenTextStillMovesTheTextOn) {
    OnePageFile file("/Contents 4 0 R /Resources << /Properties << /Off 20 0 R >> /Font << /F1 7 0 R >> >>");
    SetGroups(file, "<< /OFF [20 0 R] >>");
    file.Builder.Set(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    file.Builder.SetStream(4, "<< >>", "BT /F1 10 Tf /OC /Off BDC (a) Tj EMC (b) Tj ET");
    file.Load();
    RecordingDevice device;
    device.FUseDrawChar = true;
    file.Display(device);
    const std::vector<std::string> chars = device.Lines({"DrawChar"});
    ASSERT_EQ(chars.size(), 1u);
    // b follows the hidden a (556 thousandths of 10 points).
    std::istringstream fields(chars.front().substr(9));
    double x = 0, y = 0;
    fields >> x >> y;
    EXPECT_NEAR(x, 5.56, 1e-9);
    EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace qz::content
