// The rendering entry points: which box is drawn, how rotations add up,
// which annotations and fields are drawn from their appearances and where.

#include "content/device/PDRendering.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "content/device/PDXObject.h"
#include "content/tests/ContentTestSupport.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDRect.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"

namespace qz::content {
namespace {

using testing::OnePageFile;
using testing::RecordingDevice;

// Logs the rotation and box each page starts with.
class PageDevice : public RecordingDevice {
public:
    void StartPage(int32_t nPage, TqzPDState& State) override {
        Log.push_back("StartPage " + std::to_string(nPage) + " rotate " + std::to_string(State.GetRotate()));
    }
};

// Stands in for the forms layer: the appearance is /AP /N, a stream, drawn
// into /Rect.
class PlainAppearance final : public TqzAnnotAppearance {
public:
    PlainAppearance(document::TqzPDDocument& document, core::TqzPDBaseObject* annot) {
        const core::TqzPDDictionary* dict = document::AsDictionary(annot);
        core::TqzPDBaseObject* rect = dict->LookUp("Rect");
        if (rect != nullptr && rect->IsArray()) Rect = std::make_unique<core::TqzPDRect>(static_cast<core::TqzPDArray*>(rect));
        const core::TqzPDDictionary* ap = document::AsDictionary(dict->LookUp("AP"));
        core::TqzPDBaseObject* normal = ap != nullptr ? ap->LookUp("N") : nullptr;
        if (normal != nullptr && normal->IsStream()) Form = MakeXObject(&document, nullptr, "AP", normal, true);
    }
    core::TqzPDRect* GetDestRect() override { return Rect.get(); }
    TqzPDXObject* GetXObject() override { return Form.get(); }

    std::unique_ptr<core::TqzPDRect> Rect;
    std::unique_ptr<TqzPDXObject> Form;
};

class RenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppearanceMaker() = [this](document::TqzPDDocument& document, document::TqzPDPage&,
                                   core::TqzPDBaseObject* annot,
                                   const std::string& state) -> std::unique_ptr<TqzAnnotAppearance> {
            States.push_back(state);
            return std::make_unique<PlainAppearance>(document, annot);
        };
    }
    void TearDown() override { AppearanceMaker() = nullptr; }

    // A page with content and the given /Annots entries (objects 10 on),
    // each an annotation with an appearance whose form is named by a
    // marker operator.
    static void AddAnnot(OnePageFile& file, int32_t number, const std::string& extra) {
        file.Builder.Set(number, "<< /Type /Annot /Rect [100 200 300 400] " + extra + " /AP << /N " +
                                     std::to_string(number + 50) + " 0 R >> >>");
        file.Builder.SetStream(number + 50, "<< /Subtype /Form /BBox [0 0 200 200] >>",
                               std::to_string(number) + " w");
    }
    static std::vector<std::string> Drawn(RecordingDevice& device) {
        std::vector<std::string> widths;
        for (const auto& line : device.Lines({"UpdateLineWidth"})) widths.push_back(line.substr(16));
        return widths;
    }

    std::vector<std::string> States;
};

// The numbers at the end of a log line, after `prefix`.
std::vector<double> NumbersAfter(const std::string& line, const std::string& prefix) {
    std::vector<double> numbers;
    std::istringstream in(line.substr(line.find(prefix) + prefix.size()));
    for (double value; in >> value;) numbers.push_back(value);
    return numbers;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

TEST_F(RenderingTest, MakeBoxTakesTheWholeBoxOrTheSliceForEachRotation) {
    OnePageFile file("/MediaBox [0 0 600 800] /CropBox [10 20 510 720]");
    file.Load();
    core::TqzPDRect box;
    bool crop = false;
    MakeBox(file.Page(), 72, 72, 0, false, false, 0, 0, -1, 50, box, crop);
    EXPECT_EQ(box.GetLeft(), 10);
    EXPECT_EQ(box.GetBottom(), 720);
    EXPECT_TRUE(crop);
    MakeBox(file.Page(), 72, 72, 0, true, false, 5, 5, 10, -1, box, crop);
    EXPECT_EQ(box.GetRight(), 600);

    // A slice 10 px in, 20 px wide and 30 px high at 144 dpi (half points).
    struct Case {
        int32_t rotate;
        bool upsideDown;
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {0, false, 15, 30, 25, 45},       {0, true, 15, 695, 25, 710},      {90, false, 485, 25, 500, 35},
        {90, true, 20, 25, 35, 35},       {180, false, 495, 695, 505, 710}, {180, true, 495, 30, 505, 45},
        {270, false, 20, 705, 35, 715},   {270, true, 485, 705, 500, 715},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + (c.upsideDown ? " upside down" : ""));
        MakeBox(file.Page(), 144, 144, c.rotate, false, c.upsideDown, 10, 20, 20, 30, box, crop);
        EXPECT_DOUBLE_EQ(box.GetLeft(), c.left);
        EXPECT_DOUBLE_EQ(box.GetTop(), c.top);
        EXPECT_DOUBLE_EQ(box.GetRight(), c.right);
        EXPECT_DOUBLE_EQ(box.GetBottom(), c.bottom);
    }
}

TEST_F(RenderingTest, RotationsAddUpOnceAroundTheCircle) {
    struct Case {
        int32_t pageRotate, rotate, drawn;
    };
    for (const Case c : {Case{180, 270, 90}, Case{0, -90, 270}, Case{90, 0, 90}, Case{270, 90, 0}}) {
        OnePageFile file("/Rotate " + std::to_string(c.pageRotate) + " /Contents 4 0 R");
        file.Builder.SetStream(4, "<< >>", "1 w");
        file.Load();
        PageDevice device;
        Display(file.Page(), device, 72, 72, c.rotate, false, false, false, false);
        EXPECT_EQ(device.Lines({"StartPage"}), std::vector<std::string>{"StartPage 1 rotate " + std::to_string(c.drawn)})
            << c.pageRotate << " + " << c.rotate;
    }
}

TEST_F(RenderingTest, AnnotationsAreDrawnAfterTheContentAsPrintedOrShown) {
    OnePageFile file("/Contents 4 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]");
    file.Builder.SetStream(4, "<< >>", "1 w");
    AddAnnot(file, 10, "/F 4");   // printable
    AddAnnot(file, 11, "/F 6");   // printable but hidden
    AddAnnot(file, 12, "");       // no flags: readers show it too
    AddAnnot(file, 13, "/F 5");   // printable but invisible
    AddAnnot(file, 14, "/F 4 /FT /Sig");
    AddAnnot(file, 15, "/F 36");  // printable but not to be viewed
    file.Load();
    // Printing takes the printable ones, where not-to-be-viewed does not
    // count; the screen shows all that may be viewed.
    RecordingDevice printed;
    printed.InterpretForms = true;
    Display(file.Page(), printed, 72, 72, 0, true, true, false, false);
    EXPECT_EQ(Drawn(printed), (std::vector<std::string>{"1", "10", "14", "15"}));
    RecordingDevice device;
    device.InterpretForms = true;
    Display(file.Page(), device, 72, 72, 0, true, false, false, false);
    EXPECT_EQ(Drawn(device), (std::vector<std::string>{"1", "10", "12", "14"}));
    // At 72 dpi the page state is the identity: the form's box is fitted to
    // the rectangle, here by moving it to the rectangle's corner.
    const auto ctm = device.Lines({"UpdateCTM"});
    ASSERT_FALSE(ctm.empty());
    ExpectNear(NumbersAfter(ctm.front(), "UpdateCTM"), {1, 0, 0, 1, 100, 200});
    // Drawing never writes the annotation back.
    const core::TqzPDDictionary* annot = document::AsDictionary(file.Document.GetBaseDoc()->GetObject(10));
    ASSERT_NE(annot, nullptr);
    const auto* rect = static_cast<const core::TqzPDArray*>(annot->LookUp("Rect"));
    EXPECT_EQ(core::TqzPDRect(const_cast<core::TqzPDArray*>(rect)).GetLeft(), 100);

    // Without annotations only signature fields are drawn, whatever /F says.
    RecordingDevice signOnly;
    signOnly.InterpretForms = true;
    Display(file.Page(), signOnly, 72, 72, 0, false, false, false, false);
    EXPECT_EQ(Drawn(signOnly), (std::vector<std::string>{"1", "14"}));
}

TEST_F(RenderingTest, AppearancesFollowTheResolutionOfThePage) {
    OnePageFile file("/Contents 4 0 R /Annots [10 0 R]");
    file.Builder.SetStream(4, "<< >>", "1 w");
    AddAnnot(file, 10, "/F 4");
    file.Builder.SetStream(60, "<< /Subtype /Form /BBox [0 0 200 200] >>", "0 0 m 10 0 l S");
    file.Load();
    RecordingDevice device;
    device.InterpretForms = true;
    device.LogCTM = true;
    Display(file.Page(), device, 144, 144, 0, true, false, false, false);
    const auto stroke = device.Lines({"Stroke"});
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke.front().substr(0, 20), "Stroke M 0 0 L 10 0 ");
    ExpectNear(NumbersAfter(stroke.front(), "ctm"), {2, 0, 0, 2, 200, 400});
}

TEST_F(RenderingTest, FieldKidsTakeTheFieldsNameValueAndCyclesEnd) {
    OnePageFile file("/Contents 4 0 R /Annots [10 0 R]");
    file.Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
    file.Builder.SetStream(4, "<< >>", "1 w");
    // A field whose kids are itself and three widgets, one listing the
    // field again among its own kids, one in a state of its own.
    file.Builder.Set(10, "<< /FT /Btn /F 4 /V /Yes /Kids [10 0 R 11 0 R 12 0 R 13 0 R] >>");
    AddAnnot(file, 11, "/Parent 10 0 R");
    file.Builder.Set(12, "<< /Kids [10 0 R] >>");
    AddAnnot(file, 13, "/Parent 10 0 R /AS /Off");
    file.Load();
    RecordingDevice device;
    device.InterpretForms = true;
    Display(file.Page(), device, 72, 72, 0, true, false, false, false);
    EXPECT_EQ(Drawn(device), (std::vector<std::string>{"1", "11", "13"}));
    // The widget's own state wins over the field's value.
    EXPECT_EQ(States, (std::vector<std::string>{"Yes", "Off"}));
    EXPECT_EQ(FindInAcroForms(file.Page(), 11), "Yes");
    EXPECT_EQ(FindInAcroForms(file.Page(), 99), "");
}

TEST_F(RenderingTest, TheFirstAnnotsEntryNamingAnAnnotationGivesItsValue) {
    OnePageFile file("/Annots [12 0 R 11 0 R 13 0 R << /V (direct) >>]");
    file.Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>");
    file.Builder.Set(11, "<< /V /Own >>");
    file.Builder.Set(12, "<< /V (First) /Kids [11 0 R] >>");
    file.Builder.Set(13, "<< /V [/Not /Text] >>");
    file.Load();
    EXPECT_EQ(FindInAcroForms(file.Page(), 11), "First");
    EXPECT_EQ(FindInAcroForms(file.Page(), 12), "First");
    EXPECT_EQ(FindInAcroForms(file.Page(), 13), "");
    EXPECT_EQ(FindInAcroForms(file.Page(), core::kDirectObject), "");
    // Without an interactive form no value is looked for.
    OnePageFile plain("/Annots [11 0 R]");
    plain.Builder.Set(11, "<< /V /Own >>");
    plain.Load();
    EXPECT_EQ(FindInAcroForms(plain.Page(), 11), "");
}

TEST_F(RenderingTest, AnnotationsWhoseOptionalContentIsOffAreNotDrawn) {
    OnePageFile file("/Contents 4 0 R /Annots [10 0 R 11 0 R 12 0 R]");
    file.Builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] "
                        "/D << /OFF [20 0 R] >> >> >>");
    file.Builder.Set(20, "<< /Type /OCG /Name (Off) >>");
    file.Builder.Set(21, "<< /Type /OCG /Name (On) >>");
    file.Builder.SetStream(4, "<< >>", "1 w");
    AddAnnot(file, 10, "/OC 20 0 R");
    AddAnnot(file, 11, "/OC 21 0 R");
    AddAnnot(file, 12, "/OC << /Type /OCMD /OCGs [20 0 R] /P /AllOff >>");
    file.Load();
    RecordingDevice device;
    device.InterpretForms = true;
    Display(file.Page(), device, 72, 72, 0, true, false, false, false);
    EXPECT_EQ(Drawn(device), (std::vector<std::string>{"1", "11", "12"}));
}

TEST(AppearanceMatrix, FitsTheTransformedBoxOntoTheRectangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        core::TqzPDRect box;
        core::TqzPDMatrix matrix;
        core::TqzPDRect rect;
        bool fits;
        std::vector<double> placement;
    };
    const Case cases[] = {
        {"box at an offset, moved back by its matrix", {157, 370, 321, 420}, {1, 0, 0, 1, -157, -370},
         {448, 2, 612, 52}, true, {1, 0, 0, 1, 448, 2}},
        {"a large drawing shrunk to a small rectangle", {0, 0, 512, 543}, {}, {300, 550, 428, 685.75}, true,
         {0.25, 0, 0, 0.25, 300, 550}},
        {"a rotating matrix fits the turned box", {0, 0, 140, 14}, {0, 1, -1, 0, 0, 0}, {372, 330, 386, 470},
         true, {1, 0, 0, 1, 386, 330}},
        {"corners given the other way round", {0, 0, 10, 10}, {}, {20, 40, 10, 20}, true, {1, 0, 0, 2, 10, 20}},
        {"a singular matrix", {0, 0, 10, 10}, {1, 0, 1, 0, 0, 0}, {0, 0, 10, 10}, false, {}},
        {"a rectangle of zero size", {0, 0, 10, 10}, {}, {5, 5, 5, 5}, false, {}},
        {"a box of zero size", {3, 3, 3, 9}, {}, {0, 0, 10, 10}, false, {}},
        {"a rectangle of a billion points", {0, 0, 10, 10}, {}, {0, 0, 1e9, 1e9}, true, {1e8, 0, 0, 1e8, 0, 0}},
        {"a box too small to fit", {0, 0, 1e-308, 1e-308}, {}, {0, 0, 1e9, 1e9}, false, {}},
        {"not a number", {0, 0, nan, 10}, {}, {0, 0, 10, 10}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::TqzPDMatrix placement;
        ASSERT_EQ(AppearanceMatrix(c.box, &c.matrix, c.rect, placement), c.fits);
        if (!c.fits) continue;
        ExpectNear({placement.FM11, placement.FM12, placement.FM21, placement.FM22, placement.FDx, placement.FDy},
                   c.placement);
    }
}

// Fails on the first appearance it is given.
class FailingFormDevice : public RecordingDevice {
public:
    void DrawFormXObject(TqzPDState& State, TqzPDForm& Form) override {
        if (!failed) {
            failed = true;
            throw platform::Exception("broken appearance");
        }
        RecordingDevice::DrawFormXObject(State, Form);
    }
    bool failed = false;
};

TEST_F(RenderingTest, AnAppearanceThatFailsIsSkipped) {
    OnePageFile file("/Contents 4 0 R /Annots [10 0 R 11 0 R]");
    file.Builder.SetStream(4, "<< >>", "1 w");
    AddAnnot(file, 10, "/F 4");
    AddAnnot(file, 11, "/F 4");
    file.Load();
    FailingFormDevice device;
    device.InterpretForms = true;
    Display(file.Page(), device, 72, 72, 0, true, true, false, false);
    EXPECT_EQ(Drawn(device), (std::vector<std::string>{"1", "11"}));
    // The failed one's state was restored and the page ended.
    EXPECT_EQ(device.Lines({"SaveState"}).size(), device.Lines({"RestoreState"}).size());
    EXPECT_EQ(device.Log.back(), "EndPage");
}

TEST_F(RenderingTest, PagesWithoutContentShowTheirAnnotationsAndEmptyRangesDrawNothing) {
    OnePageFile file("/Annots [10 0 R]");
    AddAnnot(file, 10, "/F 4");
    file.Load();
    RecordingDevice device;
    device.InterpretForms = true;
    DisplayPage(file.Document, device, 1, 72, 72, 0, true, true, true, true);
    EXPECT_EQ(Drawn(device), std::vector<std::string>{"10"});
    EXPECT_EQ(device.Log.front(), "StartPage 1");
    EXPECT_EQ(device.Log.back(), "EndPage");
    RecordingDevice none;
    DisplayPages(file.Document, none, 3, 2, 72, 72, 0, true, true, true, true);
    EXPECT_TRUE(none.Log.empty());
    EXPECT_THROW(DisplayPage(file.Document, device, 2, 72, 72, 0, true, true, true, true), ExPageNotFound);
}

}  // namespace
}  // namespace qz::content
