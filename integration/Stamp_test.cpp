// Stamps drawn through the document component, checked by outside readers:
// qpdf's structure check, pdftoppm colour renders where the stamp lies,
// pdfimages' list of the images, and the size the stamp adds per page.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;
using component::TqzPDFDocument;

constexpr int32_t kPages = 500;
constexpr int32_t kDpi = 20;
// What the shared stamp may add to each page: its own small content stream
// and resource entries, never another copy of the font or image.
constexpr double kMaxGrowthPerPage = 1024;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Pages `first`..`last` rendered in colour by pdftoppm.
struct ColourPage {
    int32_t width = 0, height = 0;
    std::string pixels;
    Rgb At(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {static_cast<uint8_t>(pixels[i]), static_cast<uint8_t>(pixels[i + 1]),
                static_cast<uint8_t>(pixels[i + 2])};
    }
    // How many pixels of the central third look like `want` (within 60).
    int32_t CountNearCentre(Rgb want) const {
        int32_t count = 0;
        for (int32_t y = height / 3; y < 2 * height / 3; ++y) {
            for (int32_t x = width / 3; x < 2 * width / 3; ++x) {
                const Rgb p = At(x, y);
                if (std::abs(p.r - want.r) < 60 && std::abs(p.g - want.g) < 60 && std::abs(p.b - want.b) < 60) {
                    ++count;
                }
            }
        }
        return count;
    }
};

ColourPage RenderColour(const fs::path& pdf, int32_t page) {
    const testing::RunResult r =
        testing::RunProgram({"pdftoppm", "-r", std::to_string(kDpi), "-f", std::to_string(page), "-l",
                             std::to_string(page), pdf.string()});
    if (!r.Succeeded()) throw testing::ToolError("pdftoppm: " + r.Describe());
    std::istringstream in(r.out);
    std::string magic;
    int max = 0;
    ColourPage result;
    in >> magic >> result.width >> result.height >> max;
    in.get();
    if (magic != "P6" || max != 255) throw testing::ToolError("pdftoppm did not print a PPM");
    result.pixels = r.out.substr(static_cast<size_t>(in.tellg()));
    if (result.pixels.size() < static_cast<size_t>(result.width) * static_cast<size_t>(result.height) * 3) {
        throw testing::ToolError("pdftoppm printed a short PPM");
    }
    return result;
}

std::string RunOk(const std::vector<std::string>& argv) {
    const testing::RunResult r = testing::RunProgram(argv);
    if (!r.Succeeded()) throw testing::ToolError(argv[0] + ": " + r.Describe());
    return r.out;
}

// The object numbers of the images pdfimages lists, and how many it lists.
std::pair<std::set<std::string>, size_t> ListedImages(const fs::path& pdf, const std::string& encoding) {
    std::istringstream lines(RunOk({"pdfimages", "-list", pdf.string()}));
    std::string line;
    std::set<std::string> objects;
    size_t count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // page num type width height color comp bpc enc interp object ID ...
        if (f.size() < 12 || f[0] == "page" || f[0].find('-') == 0) continue;
        if (f[8] != encoding) continue;
        objects.insert(f[10]);
        ++count;
    }
    return {objects, count};
}

class StampTest : public ::testing::Test {
protected:
    fs::path Source() {
        const fs::path path = dir_.File("in.pdf");
        if (!fs::exists(path)) platform::WriteFileBytes(path, testing::MinimalDocument(kPages, "PAGE").Write());
        return path;
    }
    // Loads the source, lets `stamp` work on it, saves and checks the result.
    fs::path Stamped(const std::string& name, const std::function<void(TqzPDFDocument&)>& stamp) {
        TqzPDFDocument component;
        component.LoadFromFile(Source(), "");
        stamp(component);
        const fs::path out = dir_.File(name);
        component.SaveToFile(out, false, false);
        EXPECT_TRUE(testing::QpdfCheck(out).ok) << testing::QpdfCheck(out).output;
        const double growth =
            static_cast<double>(fs::file_size(out)) - static_cast<double>(fs::file_size(Source()));
        EXPECT_LT(growth / kPages, kMaxGrowthPerPage) << name << " grew by " << growth << " bytes";
        return out;
    }
    testing::TempDir dir_;
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 160, 0};

component::TqzTextWatermarkTemplate BigRedText(bool overlay) {
    component::TqzTextWatermarkTemplate t;
    t.SetText(u"MMM <%PageNo%>");
    platform::PlatformFont font;
    font.Size = 96;
    font.Style = platform::fsBold;
    font.Color = 0x0000FF;
    t.SetFont(font);
    t.SetOverlay(overlay);
    t.SetHorizPos(component::TqzHorizontalPosition::hpCenter);
    t.SetVertPos(component::TqzVerticalPosition::vpMiddle);
    return t;
}

TEST_F(StampTest, TextOverEveryPageOfALargeFile) {
    const fs::path out = Stamped("text.pdf", [](TqzPDFDocument& c) { c.InsertWatermark(BigRedText(true)); });
    for (int32_t page : {1, 2, 250, 499, 500}) {
        EXPECT_GT(RenderColour(out, page).CountNearCentre(kRed), 50) << "page " << page;
    }
    const std::string text = testing::PdfToText(out, 321);
    EXPECT_NE(text.find("MMM 321"), std::string::npos) << text;
    EXPECT_NE(text.find("PAGE-321"), std::string::npos) << text;
}

// A JPEG under the contents: stored once, as its own data, for every page.
TEST_F(StampTest, JpegUnderEveryPageOfALargeFile) {
    const fs::path ppm = dir_.File("green.ppm");
    std::string pixels = "P6\n64 64\n255\n";
    for (int i = 0; i < 64 * 64; ++i) pixels += std::string("\x00\xA0\x00", 3);
    platform::WriteFileBytes(ppm, pixels);
    const std::string jpegData = RunOk({"cjpeg", "-quality", "90", ppm.string()});
    platform::JpegImage jpeg;
    platform::MemoryStream jpegStream(jpegData);
    jpeg.LoadFromStream(jpegStream);

    component::TqzImageWatermarkTemplate image;
    image.SetImage(&jpeg);
    image.SetWidth(300);
    image.SetHeight(300);
    image.SetHorizPos(component::TqzHorizontalPosition::hpCenter);
    image.SetVertPos(component::TqzVerticalPosition::vpMiddle);
    const fs::path out = Stamped("jpeg.pdf", [&](TqzPDFDocument& c) {
        c.SetMeasurementUnit(component::TqzMeasurementUnit::muPoints);
        c.InsertWatermark(image);
    });
    const auto [objects, count] = ListedImages(out, "jpeg");
    EXPECT_EQ(count, static_cast<size_t>(kPages));
    EXPECT_EQ(objects.size(), 1u);
    for (int32_t page : {1, 137, 500}) {
        EXPECT_GT(RenderColour(out, page).CountNearCentre(kGreen), 500) << "page " << page;
    }
    EXPECT_NE(testing::PdfToText(out, 137).find("PAGE-137"), std::string::npos);
}

TEST_F(StampTest, UnderlaysHideUnderContentOverlaysDoNot) {
    TqzPDFDocument c;
    platform::MemoryStream in(testing::MinimalDocument(4, "PAGE").Write());
    c.LoadFromStream(in, "");
    c.SetMeasurementUnit(component::TqzMeasurementUnit::muPoints);
    c.RotatePages("3", component::TqzRotationAngle::raCW90);
    // Pages 1 and 2 get a blue page-wide mask; text under it on 1, over it on 2.
    for (int32_t page : {1, 2}) c.MaskRect(page, {0, 0, 612, 792}, 0xFF0000);
    c.InsertWatermark(BigRedText(false), "1");
    c.InsertWatermark(BigRedText(true), "2,3");
    // A green bitmap over page 4, then a white mask over its middle.
    platform::Bitmap green(40, 40, platform::TPixelFormat::pf24bit);
    for (int32_t row = 0; row < 40; ++row) {
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* p = green.ScanLine(row) + 3 * x;
            p[0] = 0, p[1] = 160, p[2] = 0;
        }
    }
    component::TqzImageWatermarkTemplate image;
    image.SetImage(&green);
    image.SetOverlay(true);
    image.SetWidth(612);
    image.SetHeight(792);
    c.InsertWatermark(image, "4");
    c.MaskRect(4, {0, 250, 612, 550}, 0xFFFFFF);
    const fs::path out = dir_.File("layers.pdf");
    c.SaveToFile(out, false, false);
    EXPECT_TRUE(testing::QpdfCheck(out).ok);

    EXPECT_EQ(RenderColour(out, 1).CountNearCentre(kRed), 0);
    EXPECT_GT(RenderColour(out, 2).CountNearCentre(kRed), 50);
    // Centred on the page as shown, though the page is turned.
    EXPECT_GT(RenderColour(out, 3).CountNearCentre(kRed), 50);
    const ColourPage masked = RenderColour(out, 4);
    EXPECT_EQ(masked.CountNearCentre(kGreen), 0);
    EXPECT_GT(masked.CountNearCentre({255, 255, 255}), 0);
    const Rgb top = masked.At(masked.width / 2, masked.height / 10);
    EXPECT_LT(top.r, 60);
    EXPECT_GT(top.g, 100);
}

}  // namespace
}  // namespace qz::integration
