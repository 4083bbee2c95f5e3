#include "integration/ComponentSaves.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "component/PDFDocument.h"
#include "forms/tests/SigningTestSupport.h"
#include "testing/Regex.h"
#include "testing/Tools.h"

namespace qz::integration {

namespace fs = std::filesystem;

void Sign(const fs::path& in, const fs::path& out) {
    component::TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(in, ""));
    component.SetMeasurementUnit(component::TqzMeasurementUnit::muPoints);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const component::TqzDisplayTextOptions shown{component::TqzDisplayTextOption::dtoReason,
                                                 component::TqzDisplayTextOption::dtoName};
    // Days from 1899-12-30, where signing dates count from.
    component.AddSignature(forms::testing::PfxFiles::Get().Good(),
                           forms::testing::PfxFiles::kPassword, 25569 + now / 86400, "Approved",
                           "Office", "", 1, "", core::TqzRect{20, 20, 220, 80}, shown,
                           platform::clWhite, nullptr);
    component.SaveToFile(out, false, false);
}

void Stamp(const fs::path& in, const fs::path& out, bool incremental) {
    component::TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(in, ""));
    component::TqzTextWatermarkTemplate stamp;
    stamp.SetText(u"STAMPED");
    stamp.SetOverlay(true);
    component.InsertWatermark(stamp);
    component.SaveToFile(out, incremental, false);
}

std::map<std::string, std::string> PdfsigVerdicts(const fs::path& path) {
    std::map<std::string, std::string> verdicts;
    std::istringstream report(testing::RunProgram({"pdfsig", "-nocert", path.string()}).out);
    std::string line, name, coverage;
    const std::string field = "  - Signature Field Name: ";
    const std::string validation = "  - Signature Validation: ";
    while (std::getline(report, line)) {
        if (line.rfind(field, 0) == 0) name = line.substr(field.size());
        if (line == "  - Total document signed") coverage = "whole file";
        if (line == "  - Not total document signed") coverage = "part of file";
        if (line.rfind(validation, 0) != 0) continue;
        const std::string said = line.substr(validation.size());
        const std::string verdict = said == "Signature is Valid." ? "valid"
                                    : said == "Digest Mismatch."  ? "digest mismatch"
                                                                  : "not valid";
        verdicts[name] = verdict + " " + coverage;
    }
    return verdicts;
}

::testing::AssertionResult FreeLinesAreSound(const std::string& pdf) {
    static const testing::Regex freeLine(R"((\d{10}) (\d{5}) f)");
    for (const testing::RegexMatch& line : freeLine.FindAll(pdf)) {
        if (line[1] != "0000000000") return ::testing::AssertionFailure() << "free line " << line[0];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qz::integration
