#include "integration/ComponentSaves.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "forms/tests/SigningTestSupport.h"
#include "testing/Regex.h"
#include "testing/Tools.h"

#ifndef QZ_PDF_FACTS_SCRIPT
#error "QZ_PDF_FACTS_SCRIPT must name integration/pdf_facts.py"
#endif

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

std::vector<SavedFacts> ReadSavedFacts(const std::vector<fs::path>& files) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", (fs::path(QZ_PDF_FACTS_SCRIPT).parent_path() / "saved_facts.py").string()};
    for (const fs::path& file : files) argv.push_back(file.string());
    const testing::RunResult run = testing::RunProgram(argv);
    if (!run.Succeeded()) throw testing::ToolError("saved_facts.py: " + run.Describe());
    std::vector<SavedFacts> facts(files.size());
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        size_t index = 0;
        std::string kind;
        words >> index >> kind;
        std::string value;
        std::getline(words >> std::ws, value);
        SavedFacts& f = facts.at(index);
        if (kind == "signature") f.signatures.insert(value);
        if (kind == "title") f.title = value;
        if (kind == "pages") f.pages = std::stoi(value);
        if (kind == "operators") f.operators = std::stoi(value);
        if (kind == "error") f.error = value;
    }
    return facts;
}

void PikepdfJudge::Expect(const fs::path& out, std::vector<fs::path> sources, size_t signatures,
                          std::string what) {
    FExpected.push_back({out, std::move(sources), signatures, std::move(what)});
}

void PikepdfJudge::Check() {
    std::vector<fs::path> files;
    std::map<fs::path, size_t> index;
    auto add = [&](const fs::path& file) {
        if (index.try_emplace(file, files.size()).second) files.push_back(file);
    };
    for (const Expected& e : FExpected) {
        add(e.out);
        for (const fs::path& source : e.sources) add(source);
    }
    if (files.empty()) return;
    const std::vector<SavedFacts> facts = ReadSavedFacts(files);
    for (const Expected& e : FExpected) {
        SCOPED_TRACE(e.what);
        const SavedFacts& out = facts[index.at(e.out)];
        EXPECT_EQ(out.error, "") << e.out;
        int32_t pages = 0;
        for (const fs::path& source : e.sources) {
            const SavedFacts& in = facts[index.at(source)];
            ASSERT_EQ(in.error, "") << source;
            pages += in.pages;
        }
        EXPECT_EQ(out.pages, pages) << e.out;
        EXPECT_EQ(out.signatures.size(), e.signatures) << e.out;
    }
    FExpected.clear();
}

}  // namespace qz::integration
