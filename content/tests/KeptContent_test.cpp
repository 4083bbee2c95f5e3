// Streams run again on a page replay the operators their earlier run
// parsed: a replay tells the device exactly what lexing the stream does,
// operand kinds, surplus operands, unknown operators and all; streams that
// cannot be replayed (inline images) or would keep too much, operands
// counted by their size, are lexed each time; nothing is kept outside a
// page.

#include "content/device/KeptContent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/device/DrawingBudget.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "content/tests/ContentTestSupport.h"
#include "document/PDBaseDoc.h"

namespace qz::content {
namespace {

using testing::OnePageFile;
using testing::RecordingDevice;
using Lines = std::vector<std::string>;

// The form's content with a Helvetica /F1 and a form /Sub in its resources.
struct FormFile {
    explicit FormFile(const std::string& content) : File("/Contents 4 0 R") {
        File.Builder.SetStream(4, "<< >>", "");
        File.Builder.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 6 0 R >> "
                                  "/XObject << /Sub 7 0 R >> /Properties << /P1 << /Name (p) >> >> >> >>",
                               content);
        File.Builder.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        File.Builder.SetStream(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "3 w");
        File.Load();
        Form = MakeXObject(&File.Document, nullptr, "Fm", File.Document.GetBaseDoc()->GetObject(5), true);
    }

    // What `runs` runs of the form tell the device, each run apart, all
    // within one page's kept content.
    std::vector<Lines> Run(int32_t runs, TqzKeptContent& kept) {
        TqzDrawingBudget budget;
        const TqzPageDrawingScope page(budget);
        const TqzKeptContentScope scope(kept);
        std::vector<Lines> logs;
        for (int32_t i = 0; i < runs; ++i) {
            RecordingDevice device;
            device.InterpretForms = true;
            TqzPDState state(72, 72, 0, nullptr);
            TqzPDContentStream stream(&File.Document, Form.get(), Form->GetBaseObject());
            stream.DispalyObject(device, state, Form->GetResources());
            logs.push_back(device.Log);
        }
        return logs;
    }

    OnePageFile File;
    std::unique_ptr<TqzPDXObject> Form;
};

TEST(KeptContent, ReplaysTellTheDeviceWhatLexingDoes) {
    // Every kind of operand; surplus operands, wrong kinds, unknown and
    // misspelt operators; marked content named and inline; text, a form,
    // a dash array, colours by name.
    const std::string content =
        "q 1 0 0 1 5.5 -2 cm 0.25 g 7 8 0.5 0.5 re f Q\n"
        "1 2 3 4 5 10 20 m 30 40 l /Name 50 60 l (x) 5 l h S\n"
        "[3 1.5] 0.5 d 2 J 1 j 4.25 M 0.75 w 0 0 m 9 9 l S\n"
        "/DeviceRGB cs 0.1 0.2 0.3 sc /DeviceCMYK CS 0 1 0 0 SC 1 2 re f* nonsense 1 2 3 xyz BX unknown EX\n"
        "/OC /P1 BDC /Tag << /MCID 3 >> BDC EMC EMC\n"
        "BT /F1 12 Tf 14 TL 2 Tc 1 Tw 90 Tz 3 Ts 1 Tr 10 20 Td (ab\\(c) Tj [(d) -250 (e) 3.5 <6667>] TJ T* (g) ' "
        "1 2 (h) \" ET\n"
        "/Sub Do 0 0 1 rg 1 1 98 98 re W n 0.5 0.5 0.5 RG 2 2 m 3 3 4 4 5 5 c 6 6 7 7 v 8 8 9 9 y b\n";
    FormFile file(content);
    TqzKeptContent kept;
    const std::vector<Lines> logs = file.Run(4, kept);
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_GT(logs[0].size(), 40u);
    // The first runs lex (the second parses for the page), the rest replay.
    for (size_t i = 1; i < logs.size(); ++i) EXPECT_EQ(logs[i], logs[0]) << "run " << i + 1;
    EXPECT_EQ(kept.Programs(), 2);  // the form and the form it draws
    EXPECT_EQ(kept.Replays(), 4);
}

TEST(KeptContent, StreamsThatCannotBeReplayedAreLexedEachTime) {
    struct Case {
        const char* name;
        std::string content;
    };
    std::string heavy;  // past kMaxKeptProgramBytes as a program
    while (static_cast<int64_t>(heavy.size()) * 6 < kMaxKeptProgramBytes) heavy += "1 1 m\n";
    const Case cases[] = {
        {"inline image", "0.5 g BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI 2 w"},
        {"too large to keep", heavy + "2 w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormFile file(c.content);
        TqzKeptContent kept;
        const std::vector<Lines> logs = file.Run(3, kept);
        EXPECT_EQ(logs[2], logs[0]);
        EXPECT_EQ(logs[0].back(), "UpdateLineWidth 2");
        EXPECT_EQ(kept.Programs(), 0);
        EXPECT_EQ(kept.Replays(), 0);
    }
}

TEST(KeptContent, OperandsAreCountedByTheirSize) {
    // A property list holding text of each shape an operand takes, counted
    // by its size however it nests: with a little text its program is kept
    // and counted at least as large as the text; with `past` bytes of text
    // the program would pass its bound and the stream is lexed at each run
    // (none: not tried).
    struct Case {
        const char* name;
        std::string (*of)(int64_t bytes);
        int64_t past;
    };
    const Case cases[] = {
        {"a string", [](int64_t n) { return "(" + std::string(static_cast<size_t>(n), 'a') + ")"; },
         kMaxKeptProgramBytes + 1},
        {"a hexadecimal string", [](int64_t n) { return "<" + std::string(static_cast<size_t>(n), '6') + ">"; }, 0},
        {"a string deep in arrays and dictionaries",
         [](int64_t n) { return "[[<< /D [(" + std::string(static_cast<size_t>(n), 'a') + ")] >>]]"; },
         kMaxKeptProgramBytes + 1},
        // Each element an object of its own, beside its text.
        {"many short strings",
         [](int64_t n) {
             std::string text = "[";
             while (static_cast<int64_t>(text.size()) < n) text += "(ab) ";
             return text + "]";
         },
         kMaxKeptProgramBytes / 8},
        {"many numbers",
         [](int64_t n) {
             std::string text = "[";
             while (static_cast<int64_t>(text.size()) < n) text += "1 ";
             return text + "]";
         },
         kMaxKeptProgramBytes / 4 + 1},
        {"many keys",
         [](int64_t n) {
             std::string text = "<<";
             for (int64_t k = 0; static_cast<int64_t>(text.size()) < n; ++k) text += " /k" + std::to_string(k) + " 1";
             return text + " >>";
         },
         kMaxKeptProgramBytes / 4},
    };
    constexpr int64_t kLittle = int64_t{64} << 10;
    for (const Case& c : cases) {
        for (const int64_t bytes : {kLittle, c.past}) {
            if (bytes == 0) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bytes) + " bytes");
            FormFile file("/P << /X " + c.of(bytes) + " >> BDC EMC 2 w");
            TqzKeptContent kept;
            const std::vector<Lines> logs = file.Run(3, kept);
            EXPECT_EQ(logs[2], logs[0]);
            if (bytes == kLittle) {
                EXPECT_EQ(kept.Programs(), 1);
                EXPECT_GE(kept.Bytes(), bytes);
            } else {
                EXPECT_EQ(kept.Programs(), 0);
                EXPECT_EQ(kept.Replays(), 0);
            }
        }
    }
}

TEST(KeptContent, NothingIsKeptOutsideAPage) {
    FormFile file("0 0 1 1 re f");
    std::vector<Lines> logs;
    for (int32_t i = 0; i < 3; ++i) {
        RecordingDevice device;
        TqzPDState state(72, 72, 0, nullptr);
        TqzPDContentStream stream(&file.File.Document, file.Form.get(), file.Form->GetBaseObject());
        stream.DispalyObject(device, state, file.Form->GetResources());
        logs.push_back(device.Log);
    }
    EXPECT_EQ(logs[2], logs[0]);
    EXPECT_EQ(CurrentKeptContent(), nullptr);
}

}  // namespace
}  // namespace qz::content
