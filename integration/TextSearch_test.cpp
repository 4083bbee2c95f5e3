// Text search against poppler: every occurrence of a word that pdftotext
// -bbox shows is found on its page, with a box within a point of poppler's.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "integration/TextFixtures.h"
#include "testing/Regex.h"

namespace qz::integration::text {
namespace {

struct Box {
    std::string Word;
    double Left, Top, Right, Bottom;
};

// The word boxes of `page` as pdftotext -bbox gives them, in points.
std::vector<Box> PopplerBoxes(const fs::path& file, int32_t page) {
    const std::string p = std::to_string(page);
    const std::string html = Tool({"pdftotext", "-bbox", "-f", p, "-l", p, file.string(), "-"});
    static const qz::testing::Regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<Box> boxes;
    for (const qz::testing::RegexMatch& m : word.FindAll(html)) {
        boxes.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return boxes;
}

// Letters only (any script): no punctuation that would make the search's
// whole word differ from the extractor's.
bool IsPlainWord(const std::string& w) {
    if (w.size() < 3) return false;
    for (const char c : w) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && !std::isalpha(b)) return false;
    }
    return true;
}

// A point and the rounding of a box to whole pixels at 96 per inch.
constexpr double kTolerance = 1.0 + 0.375;
// Distinct words searched on each page: enough to meet every producer's
// layout, few enough to keep the run short.
constexpr size_t kWordsPerPage = 12;

class TextSearchAgreement : public ::testing::TestWithParam<std::string> {};

TEST_P(TextSearchAgreement, EveryOccurrenceWithItsBox) {
    const fs::path file = FixturePath(GetParam());
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    size_t occurrences = 0;
    for (int32_t page = 1; page <= doc.GetPageCount(); ++page) {
        const std::vector<Box> boxes = PopplerBoxes(file, page);
        std::set<std::string> searched;
        for (const Box& candidate : boxes) {
            if (searched.size() >= kWordsPerPage) break;
            if (!IsPlainWord(candidate.Word) || !searched.insert(candidate.Word).second) continue;
            component::TqzStringList hits;
            doc.SearchInPage(page, platform::Utf8ToUtf16(candidate.Word),
                             {component::TqzPDFSearchType::stCaseSensitive, component::TqzPDFSearchType::stWholeWord},
                             hits);
            for (const Box& expected : boxes) {
                if (expected.Word != candidate.Word) continue;
                ++occurrences;
                bool found = false;
                for (int32_t i = 0; i < hits.GetCount() && !found; ++i) {
                    const component::TRect r = hits.GetElement(i)->GetBoundingRect();
                    found = hits.GetElement(i)->GetPageNum() == page &&
                            std::fabs(r.Left * 0.75 - expected.Left) <= kTolerance &&
                            std::fabs(r.Top * 0.75 - expected.Top) <= kTolerance &&
                            std::fabs(r.Right * 0.75 - expected.Right) <= kTolerance &&
                            std::fabs(r.Bottom * 0.75 - expected.Bottom) <= kTolerance;
                }
                std::string seen;
                for (int32_t i = 0; i < hits.GetCount(); ++i) {
                    const component::TRect r = hits.GetElement(i)->GetBoundingRect();
                    seen += " [" + std::to_string(r.Left * 0.75) + " " + std::to_string(r.Top * 0.75) + " " +
                            std::to_string(r.Right * 0.75) + " " + std::to_string(r.Bottom * 0.75) + "]";
                }
                EXPECT_TRUE(found) << GetParam() << " page " << page << ": \"" << expected.Word << "\" at ["
                                   << expected.Left << " " << expected.Top << " " << expected.Right << " "
                                   << expected.Bottom << "]; ours:" << seen;
            }
        }
    }
    if (occurrences == 0 && !MustShowText(GetParam())) GTEST_SKIP() << "no text to compare";
    EXPECT_GT(occurrences, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextSearchAgreement, ::testing::ValuesIn(SearchFixtureNames()), ParamName);

}  // namespace
}  // namespace qz::integration::text
