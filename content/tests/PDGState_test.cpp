// Graphics-state parameter dictionaries read through a page's resources:
// alphas, soft masks and the registered maker.

#include "content/state/PDGState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/colour/Transfer.h"
#include "content/fonts/PD8bitFont.h"
#include "core/PDDictionary.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "document/tests/DocumentTestSupport.h"
#include "testing/PdfBuilder.h"

namespace qz::content {
namespace {

TEST(PDGState, ParametersFromResources) {
    RegisterContentFactories();
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState << "
          "/A << /CA 0.5 >> /B << /ca 1 >> /C << /CA (x) /ca /Half >> /D << /SMask /None >> "
          "/E << /SMask << /S /Luminosity /G 5 0 R >> /CA 2 /ca -0.25 >> /F << /SMask 4 0 R /CA 6 "
          "0 R >> "
          "/G [/CA 1] /H << /LW 2.5 /LC 1 /LJ 2 /ML 4 /D [[3 1] 0.5] /Font [7 0 R 12] >> >> >> >>");
    b.Set(4, "<< /S /Alpha /G 5 0 R >>");
    b.SetStream(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "");
    b.Set(6, "0.75");
    b.Set(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    document::TqzPDDocument doc;
    doc.LoadDocument(document::MemoryFile(b.Write()));
    document::TqzPDResource& res = *doc.GetPage(1)->GetResource();

    struct Case {
        const char* name;
        double stroke;
        double fill;
        const char* smaskType;  // /S of the soft mask, none without one
    };
    // /CA and /ca are told apart by case. Alphas outside 0..1 are handed on
    // as they stand.
    const std::vector<Case> cases = {
        {"A", 0.5, -1, nullptr}, {"B", -1, 1, nullptr},         {"C", -1, -1, nullptr},
        {"D", -1, -1, nullptr},  {"E", 2, -0.25, "Luminosity"}, {"F", 0.75, -1, "Alpha"},
        {"G", -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        auto* state = dynamic_cast<TqzPDGState*>(res.LookUpGState(c.name));
        ASSERT_NE(state, nullptr) << c.name;
        EXPECT_TRUE(state->IsName(c.name));
        for (int32_t twice = 0; twice < 2; ++twice) {
            EXPECT_DOUBLE_EQ(state->GetStrokeAlpha(), c.stroke) << c.name;
            EXPECT_DOUBLE_EQ(state->GetNonStrokeAlpha(), c.fill) << c.name;
            core::TqzPDDictionary* smask = state->GetSMask();
            if (c.smaskType == nullptr) {
                EXPECT_EQ(smask, nullptr) << c.name;
                continue;
            }
            ASSERT_NE(smask, nullptr) << c.name;
            ASSERT_NE(smask->LookUp("S"), nullptr);
            EXPECT_TRUE(smask->LookUp("S")->IsName(c.smaskType)) << c.name;
            EXPECT_NE(smask->LookUp("G"), nullptr) << c.name;
        }
        // None of them sets line parameters.
        EXPECT_EQ(state->GetLineWidth(), -1);
        EXPECT_EQ(state->GetLineCap(), -1);
    }
    EXPECT_EQ(res.LookUpGState("Z"), nullptr);

    // Line parameters and the font, read as they stand.
    auto* lines = dynamic_cast<TqzPDGState*>(res.LookUpGState("H"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetLineWidth(), 2.5);
    EXPECT_EQ(lines->GetLineCap(), 1);
    EXPECT_EQ(lines->GetLineJoin(), 2);
    EXPECT_EQ(lines->GetMiterLimit(), 4);
    std::vector<float> dash;
    double phase = 0;
    ASSERT_TRUE(lines->GetLineDash(dash, phase));
    EXPECT_EQ(dash, (std::vector<float>{3, 1}));
    EXPECT_EQ(phase, 0.5);
    double size = 0;
    document::TqzPDFont* font = lines->GetFont(size);
    auto* courier = dynamic_cast<TqzPD8bitFont*>(font);
    ASSERT_NE(courier, nullptr);
    EXPECT_DOUBLE_EQ(courier->GetWidth(65), 0.6);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(lines->GetFont(size), font);
}

// /TR and /TR2 as tables of the device's red, green and blue: a function
// for every component, an array of four (the grey one unused), /TR2 before
// /TR; nothing that leaves colours as they are, and nothing for a value
// that is not a transfer (drawing goes on unadjusted).
TEST(PDGState, TransferFunctions) {
    RegisterContentFactories();
    const std::string invert = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
    const std::string half = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >>";
    struct Case {
        const char* name;
        std::string entries;
        bool present;
        // Each component of 0.2 adjusted; none: no transfer.
        std::vector<double> at02;
    };
    const Case cases[] = {
        {"one function", "/TR " + invert, true, {0.8, 0.8, 0.8}},
        {"four", "/TR [" + invert + " /Identity " + half + " " + invert + "]", true, {0.8, 0.2, 0.1}},
        {"TR2 first", "/TR " + invert + " /TR2 " + half, true, {0.1, 0.1, 0.1}},
        {"TR2 default", "/TR " + invert + " /TR2 /Default", true, {}},
        {"identity", "/TR /Identity", true, {}},
        {"an identity function", "/TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", true, {}},
        {"three functions", "/TR [" + invert + " " + invert + " " + invert + "]", true, {}},
        {"two inputs", "/TR << /FunctionType 2 /Domain [0 1 0 1] /C0 [1] /C1 [0] /N 1 >>", true, {}},
        {"a string", "/TR (x)", true, {}},
        {"none", "/ca 1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz::testing::PdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState << /A << " +
                     c.entries + " >> >> >> >>");
        document::TqzPDDocument doc;
        doc.LoadDocument(document::MemoryFile(b.Write()));
        auto* state = dynamic_cast<TqzPDGState*>(doc.GetPage(1)->GetResource()->LookUpGState("A"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->HasTransfer(), c.present);
        const TqzTransfer* transfer = state->GetTransfer();
        ASSERT_EQ(transfer != nullptr, !c.at02.empty());
        for (size_t k = 0; k < c.at02.size(); ++k) {
            EXPECT_NEAR(transfer->Apply(static_cast<int32_t>(k), 0.2), c.at02[k], 0.01) << k;
        }
        // Made once.
        EXPECT_EQ(state->GetTransfer(), transfer);
    }
}

}  // namespace
}  // namespace qz::content
